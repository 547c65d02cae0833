// MD3 models: multi-surface vertex models loaded into one cache block with float vertices and one
// texture table per surface, filled from the surfaces' shader names and from the ".skin" text files
// beside the model.
#pragma once
#include "core.h"
#include <string>
#include <vector>

struct Model;

enum {
    MD3_HEADER_BYTES = 108,
    MD3_FRAME_BYTES = 56,
    MD3_SURFACE_BYTES = 108,
    MD3_SHADER_BYTES = 68,
    MD3_VERTEX_BYTES = 8,
    MD3_NAME_BYTES = 64,
    MD3_MAX_SKINFILES = 16,
    // Larger blocks are refused: the float vertices grow with frames times vertices.
    MD3_MAX_BLOCK = 32 << 20,
    MD3_MAX_SKINFILE_BYTES = 1 << 16,
    MD3_MAX_SKINPATH = 256, // longer texture paths in a skin file are left out
};

struct MD3Frame {
    float mins[3], maxs[3], origin[3], radius;
    char name[16]; // always terminated
};

// One surface of the cache block; its offsets are bytes from the start of the block.
struct MD3Surface {
    char name[MD3_NAME_BYTES]; // always terminated
    int32_t flags;
    int32_t numframes, numverts, numtris;
    int32_t numskins;  // the model's skin count: one texture per skin
    int32_t ofs_tris;  // numtris x 3 vertex indices, each below numverts
    int32_t ofs_st;    // numverts x (s, t)
    int32_t ofs_skins; // numskins GL numbers, 0 for none
    int32_t ofs_verts; // numframes x numverts x (x, y, z), in model units
};

// The cache block: this header, the frames, the surface records, then each surface's data.
struct MD3Model {
    int32_t version;
    char name[MD3_NAME_BYTES];
    int32_t flags;
    int32_t numframes, numtags, numsurfaces;
    int32_t numskins; // skin files found beside the model, at least 1
    int32_t ofs_frames, ofs_surfaces, ofs_end;
};

inline const MD3Frame *MD3_Frames(const MD3Model *h) {
    return reinterpret_cast<const MD3Frame *>(reinterpret_cast<const byte *>(h) + h->ofs_frames);
}
inline const MD3Surface *MD3_Surfaces(const MD3Model *h) {
    return reinterpret_cast<const MD3Surface *>(reinterpret_cast<const byte *>(h) + h->ofs_surfaces);
}
template <typename T> inline const T *MD3_At(const MD3Model *h, int32_t offset) {
    return reinterpret_cast<const T *>(reinterpret_cast<const byte *>(h) + offset);
}

// Lists at most `maximum` files matching a pattern with one '*' through the search path, each name
// a new zone string (the caller frees them with Z_Free); returns the count.
int Mod_FindSkinFiles(const char *pattern, char **out, int maximum, int withdir);

// One "surface,path" line of a skin file.
struct MD3SkinLine {
    std::string surface, path;
};
// The lines of a skin file's text: each line up to its first ',' names a surface, the rest up to the
// line's end (without a carriage return) is a texture path. Lines without ',' and lines too long for
// a surface name or a path are left out.
std::vector<MD3SkinLine> Mod_ParseSkinFile(const byte *text, int length);

void Mod_LoadMD3Model(Model *model, const byte *buffer, int length);
