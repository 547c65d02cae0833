// Alias models (MDL): the loader into one cache block of poses and a strip-and-fan command list and
// the skins; and the built-in table of model names that every loader applies.
#pragma once
#include "core.h"
#include <vector>

struct Model;

enum {
    ALIAS_VERSION = 6,
    ALIAS_HEADER_BYTES = 84,
    MAX_ALIAS_SKINS = 1024,
    MAX_ALIAS_SKINHEIGHT = 1024, // exclusive limits, as the refusal messages show them
    MAX_ALIAS_SKINWIDTH = 8192,
    MAX_ALIAS_VERTS = 4096,
    MAX_ALIAS_TRIS = 8192,
    MAX_ALIAS_FRAMES = 2048,
    // A cache block larger than this is refused: the pose data grows with poses times list length.
    MAX_ALIAS_BLOCK = 16 << 20,
};

// One packed vertex of a pose: x, y, z in the model's scale and a normal index.
struct AliasVertex {
    byte v[3];
    byte normal;
};

struct AliasFrame {
    int32_t firstpose;
    int32_t numposes;
    float interval; // a group's first interval; every pose of a group lasts as long
    AliasVertex bboxmin, bboxmax;
    char name[16]; // always terminated
};

// The cache block of an MDL model: this header, then the skin images, the poses and the command
// list at the offsets (bytes from the start of the header) it gives. Offsets, not pointers, since the
// cache may move a block.
struct AliasHeader {
    int32_t externalskin; // 1 when the last single skin came from an external image
    float scale[3], scale_origin[3], radius, eye[3];
    int32_t numskins, skinwidth, skinheight, numverts, numtris, numframes;
    float size;
    int32_t numposes;
    int32_t numorder; // vertices in the command list
    int32_t posedata; // numposes x numorder AliasVertex, in command-list order
    int32_t commands; // 32-bit words: a count, then |count| times s and t as floats; 0 ends
    int32_t skintex[MAX_ALIAS_SKINS][4];
    int32_t fbtex[MAX_ALIAS_SKINS][4]; // 0: no fullbright layer
    int32_t texels[MAX_ALIAS_SKINS];   // each skin's first 8-bit image
    AliasFrame frames[1];              // numframes of them
};

// The directions of the vertex normal indices a model file may use (0 .. ALIAS_NUMNORMALS - 1).
constexpr int ALIAS_NUMNORMALS = 162;
void Mod_AliasNormal(int index, float out[3]);
void Mod_LoadMdl(Model *model, const byte *buffer, int length);
void Mod_SetNameProperties(Model *model);
// The name of an alias model's frame (empty when the model has none).
const char *Mod_AliasFrameName(Model *model, int frame);
// The breadth-first background fill of an 8-bit skin from its top-left pixel.
void Mod_FillSkinBackground(byte *pixels, int width, int height);

// The greedy strip-and-fan list of a triangle mesh: for tests and the loader. Triangles give three
// vertex indices each; facesfront and onseam decide the seam shift of the texture coordinates.
struct AliasMesh {
    int numverts, numtris, skinwidth, skinheight;
    const int32_t (*st)[3];   // onseam, s, t per vertex
    const int32_t (*tris)[4]; // facesfront, v0, v1, v2 per triangle
};
// Fills `commands` (32-bit words, ended by 0) and `order` (the vertex index of each listed vertex).
void Mod_BuildStripsAndFans(const AliasMesh &mesh, std::vector<int32_t> &commands,
                            std::vector<int32_t> &order);
