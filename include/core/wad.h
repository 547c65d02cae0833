// WAD2 picture file and WAD3 texture files.
#pragma once
#include "core/types.h"

// One directory entry of a WAD file; in memory the names are normalised (W_NormalizeLumpName).
struct WadLumpInfo {
    int filepos;
    int disksize;
    int size;
    char type;
    char compression;
    char pad1, pad2;
    char name[16];
};

// A WAD3 texture lump or a texture inside a version-30 map, in file layout (little-endian).
struct MipTexture {
    char name[16];
    uint32_t width, height;
    uint32_t offsets[4]; // of the four mip levels, from the lump's start
};
static_assert(sizeof(MipTexture) == 40, "MipTexture is a file record");

enum { WAD3_MAX_LUMPS = 16384, WAD_MAX_TEXTURE_SIZE = 4096 };

extern byte *wad_base;
extern int wad_numlumps;
extern WadLumpInfo *wad_lumps;
// The size of the last picture an image or texture reader returned.
extern int last_image_width, last_image_height;

void W_LoadWadFile(const char *filename);
WadLumpInfo *W_GetLumpinfo(const char *name); // fatal when the lump is missing
// The lump's data (wad_base + filepos); its range, and for a picture lump its width * height,
// were checked against the file at load.
void *W_GetLumpData(const char *name);
void W_LoadTextureWadFile(const char *filename, int complain);
// RGBA pixels (malloc: the caller frees) or null; the size goes to last_image_width/height.
byte *W_GetTexture(const char *name);
// `mt` is the raw lump, `size` the bytes available from it; every field is checked against it.
// RGBA pixels (malloc: the caller frees) or null when the texture is corrupt or has no pixels.
byte *W_MiptexToRGBA(const MipTexture *mt, int size);
// Closes every WAD3 stream and empties the texture table (tests and fuzzing build many tables).
void W_ResetTextureWads();
// Writes exactly 16 bytes: at most 16 characters lower-cased, the rest zero (not always
// terminated).
void W_NormalizeLumpName(char *out, const char *in);
