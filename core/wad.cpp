// WAD2 picture file and WAD3 texture files.
#include "core.h"

byte *wad_base;

void W_LoadWadFile(const char *) {}
WadLumpInfo *W_GetLumpinfo(const char *) {
    return nullptr;
}
void *W_GetLumpData(const char *) {
    return nullptr;
}
void W_LoadTextureWadFile(const char *, int) {}
byte *W_GetTexture(const char *) {
    return nullptr;
}
byte *W_MiptexToRGBA(const MipTexture *, int) {
    return nullptr;
}
void W_NormalizeLumpName(char *out, const char *in) {
    int i = 0;
    for (; i < 15 && in[i]; i++)
        out[i] = (in[i] >= 'A' && in[i] <= 'Z') ? in[i] + 32 : in[i];
    out[i] = 0;
}
