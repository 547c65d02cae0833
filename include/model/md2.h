// MD2 models: the loader into one cache block (header, skin texture numbers, triangles, frames and
// the strip-and-fan command list).
#pragma once
#include "core.h"

struct Model;

enum {
    Z2_VERSION = 8,
    Z2_HEADER_BYTES = 68, // 17 little-endian words
    Z2_SKIN_NAME_BYTES = 64,
    Z2_FRAME_HEADER_BYTES = 40, // scale[3], translate[3], name[16]
    Z2_MAX_SKINS = 32,
    Z2_MAX_TRIS = 4096,
    Z2_MAX_VERTS = 2048,
    Z2_MAX_FRAMES = 1024,
    // The end offset plus this must stay below Z2_MAX_BLOCK.
    Z2_BLOCK_EXTRA = 4164,
    Z2_MAX_BLOCK = 4300800,
};

struct Z2Vertex {
    byte v[3];
    byte normal;
};

struct Z2Triangle {
    int16_t vertex[3];
    int16_t st[3];
};

// One frame of the cache block; its numverts vertices follow it.
struct Z2Frame {
    float scale[3];
    float translate[3];
    char name[16]; // always terminated
};

// The cache block: this header, then the triangles, the frames (framesize bytes apart) and the
// command list at the offsets (bytes from the start of the header) it gives. Offsets, not pointers,
// since the cache may move a block. Every count and index in it was checked at load.
struct Z2Model {
    int32_t skinwidth, skinheight;
    int32_t framesize; // bytes per frame in the block: the frame header and numverts vertices
    int32_t numskins, numverts, numst, numtris;
    int32_t numcmds; // words of the command list, its ending 0 included
    int32_t numframes;
    int32_t ofs_tris, ofs_frames, ofs_cmds, ofs_end;
    int32_t skins[Z2_MAX_SKINS]; // GL numbers, 0 when no image was found
};

inline const Z2Frame *Z2_Frame(const Z2Model *h, int frame) {
    return reinterpret_cast<const Z2Frame *>(reinterpret_cast<const byte *>(h) + h->ofs_frames +
                                             (size_t)frame * h->framesize);
}
inline const Z2Vertex *Z2_FrameVerts(const Z2Frame *f) {
    return reinterpret_cast<const Z2Vertex *>(f + 1);
}
// Words: a count n (n > 0 a strip, n < 0 a fan of |n| vertices, 0 the end), then per vertex s and t
// as floats and a vertex index.
inline const int32_t *Z2_Commands(const Z2Model *h) {
    return reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(h) + h->ofs_cmds);
}
inline const Z2Triangle *Z2_Triangles(const Z2Model *h) {
    return reinterpret_cast<const Z2Triangle *>(reinterpret_cast<const byte *>(h) + h->ofs_tris);
}

void Mod_LoadZ2Model(Model *model, const byte *buffer, int length);
