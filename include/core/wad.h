// WAD2 picture file and WAD3 texture files.
#pragma once
#include "core/types.h"

struct WadLumpInfo {
    int filepos;
    int disksize;
    int size;
    char type;
    char compression;
    char pad1, pad2;
    char name[16];
};

extern byte *wad_base;

void W_LoadWadFile(const char *filename);
WadLumpInfo *W_GetLumpinfo(const char *name);
void *W_GetLumpData(const char *name); // the lump's data, its size checked against the file
void W_LoadTextureWadFile(const char *filename, int complain);
byte *W_GetTexture(const char *name);
struct MipTexture;
byte *W_MiptexToRGBA(const MipTexture *mt, int size);
void W_NormalizeLumpName(char *out, const char *in);
