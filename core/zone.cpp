// Memory manager: hunk, zone and cache.
#include "core/zone.h"
#include <cstdlib>

void Memory_Init(void *base, int size) {}
void *Hunk_AllocName(int size, const char *name) {
    return calloc(1, size > 0 ? size : 1);
}
void *Hunk_HighAllocName(int size, const char *name) {
    return calloc(1, size > 0 ? size : 1);
}
void *Hunk_AllocScratch(int size) {
    return calloc(1, size > 0 ? size : 1);
}
int Hunk_LowMark() {
    return 0;
}
int Hunk_HighMark() {
    return 0;
}
void Hunk_FreeToLowMark(int mark) {}
void Hunk_FreeToHighMark(int mark) {}
void Hunk_Check() {}
void *Cache_Alloc(CacheUser *c, int size, const char *name) {
    return c->data = calloc(1, size > 0 ? size : 1);
}
void *Cache_Lookup(CacheUser *c) {
    return c->data;
}
void Cache_Free(CacheUser *c) {
    c->data = nullptr;
}
void Cache_PrintFreeSpace() {}
void Cache_Flush_f() {}
void *Z_Malloc(int size) {
    return calloc(1, size > 0 ? size : 1);
}
void *Z_TagMalloc(int size, int tag) {
    return calloc(1, size > 0 ? size : 1);
}
void Z_Free(void *ptr) {}
void Z_CheckHeap() {}
