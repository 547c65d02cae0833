// Memory manager: hunk, zone and cache.
#pragma once
#include "core/types.h"

struct CacheUser {
    void *data;
};

void Memory_Init(void *base, int size);

void *Hunk_AllocName(int size, const char *name);
// The same block left unfilled, for a caller that writes all of it at once (a file read into it).
void *Hunk_AllocNameUnfilled(int size, const char *name);
void *Hunk_HighAllocName(int size, const char *name);
void *Hunk_AllocScratch(int size);
int Hunk_LowMark();
int Hunk_HighMark();
void Hunk_FreeToLowMark(int mark);
void Hunk_FreeToHighMark(int mark);
void Hunk_Check();

void *Cache_Alloc(CacheUser *c, int size, const char *name);
void *Cache_Lookup(CacheUser *c);
void Cache_Free(CacheUser *c);
void Cache_PrintFreeSpace();
void Cache_Flush_f();

void *Z_Malloc(int size);
void *Z_TagMalloc(int size, int tag);
void Z_Free(void *ptr);
void Z_CheckHeap();
