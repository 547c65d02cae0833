// Map compiler: turns a text list of axis-aligned brushes and entities into a BSP file of version 29
// (with its coloured-light ".lit" companion) or version 30.
//
// Source format
// -------------
// The file is a sequence of entities. Tokens are separated by white space; "//" starts a comment that
// runs to the end of the line; a token in double quotes may hold spaces.
//
//   {                                  an entity starts
//     "classname" "worldspawn"         key/value pairs, both quoted
//     "message" "The test room"
//     brush solid  -256 -256 -16  256 256 0  floor1
//     brush solid  -256 -256 0  -240 256 128  wall1  +z=trim1 -x=wall2
//     brush water  -64 -64 -48  64 64 -16  *water1
//   }
//   {
//     "classname" "light"
//     "origin" "0 0 96"
//     "light" "300"                    intensity, default 300; light reaches that many units
//     "style" "0"                      light style 0..254, default 0
//     "_color" "1 0.8 0.6"             optional colour (0..1, or 0..255 when a value exceeds 1)
//   }
//
// A brush is `brush CONTENTS minx miny minz maxx maxy maxz TEXTURE [FACE=TEXTURE ...]`: CONTENTS is one
// of solid, water, slime, lava, sky; the six numbers are integer corners (min < max on every axis,
// |value| <= 16384); TEXTURE names the texture of every face (at most 15 characters, stored in lower
// case) and each FACE=TEXTURE (FACE one of -x +x -y +y -z +z) overrides the face on that side. Liquid
// textures should begin with '*' and sky textures with "sky" so that the engine draws them as such.
//
// The first entity is the world; it must be "worldspawn" and hold at least one brush. Every later
// entity with brushes becomes submodel "*1", "*2", ... in file order and gets the "model" key. Its
// brushes are in the model's own space: with an "origin" key the engine places the model there (a
// rotating model is built around 0 0 0), and its faces are lit where they will be. The worldspawn key
// "light" gives the minimum (ambient) light level of the world.
//
// Light: every entity whose classname begins "light" and that has an "origin" is a point light; a
// sample gets (intensity - distance) scaled by how squarely it faces the light, when nothing solid or
// sky lies between them. Stored samples are half that level, since the engine's normal light style
// doubles them. Version 29 stores the brightest channel in the map and the colours in the ".lit".
//
// Version 30 stores each texture with its own palette, or with Options::wadTextures only the name
// (the worldspawn "wad" key then names the WAD3 files the engine opens). Textures whose names begin
// "sky" are 256 x 128, all others 64 x 64, with pixels drawn from the name.
//
// Space outside the world is filled solid when the map is sealed: when no point entity can be reached
// from outside through open or liquid space. A map with a leak (or no point entities) keeps its
// outside empty, and its outward faces are kept.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mapc {

struct Options {
    int version = 29;         // 29 or 30
    bool vis = true;          // leaf-to-leaf visibility rows; false leaves the lump empty (all visible)
    bool wadTextures = false; // version 30: name-only texture entries, pixels come from WAD3 files
    bool verbose = false;     // statistics and warnings in Result::log
};

struct Result {
    bool ok = false;
    std::string error;        // "line N: ..." for source errors
    std::vector<uint8_t> bsp; // the map file
    std::vector<uint8_t> lit; // version 29: the ".lit" file (magic "ZLIT", version 1, RGB samples)
    std::string log;          // statistics and warnings when Options::verbose
    bool leaked = false;      // outside space was left empty
};

Result Compile(const std::string &mapText, const Options &options);

// Name of the coloured-light file that the engine looks for beside a map file: the base name cut at
// its first '.', then ".lit".
std::string LitFileName(const std::string &bspPath);

// The 256-colour palette the compiler stores with version-30 textures and assumes for version 29.
std::vector<uint8_t> MapPalette();

// Procedural pixels of a texture (indices into the palette), width x height.
std::vector<uint8_t> TexturePixels(const std::string &name, int width, int height);

// ----- Reading a BSP file back (for tests and other tools) -----

enum : int32_t {
    kContentsEmpty = -1,
    kContentsSolid = -2,
    kContentsWater = -3,
    kContentsSlime = -4,
    kContentsLava = -5,
    kContentsSky = -6,
};

enum Lump : int {
    kLumpEntities,
    kLumpPlanes,
    kLumpTextures,
    kLumpVertices,
    kLumpVisibility,
    kLumpNodes,
    kLumpTexinfo,
    kLumpFaces,
    kLumpLighting,
    kLumpClipnodes,
    kLumpLeaves,
    kLumpMarksurfaces,
    kLumpEdges,
    kLumpSurfedges,
    kLumpModels,
    kNumLumps
};

struct BspPlane {
    float normal[3];
    float dist;
    int32_t type;
};
struct BspTexinfo {
    float vecs[2][4];
    int32_t miptex;
    int32_t flags;
};
struct BspFace {
    int16_t plane, side;
    int32_t firstedge;
    int16_t numedges, texinfo;
    uint8_t styles[4];
    int32_t lightofs;
};
struct BspNode {
    int32_t plane;
    int16_t children[2];
    int16_t mins[3], maxs[3];
    uint16_t firstface, numfaces;
};
struct BspLeaf {
    int32_t contents, visofs;
    int16_t mins[3], maxs[3];
    int16_t firstmarksurface, nummarksurfaces;
    uint8_t ambient[4];
};
struct BspClipnode {
    int32_t plane;
    int16_t children[2];
};
struct BspModel {
    float mins[3], maxs[3], origin[3];
    int32_t headnode[4];
    int32_t visleafs, firstface, numfaces;
};
struct BspMiptex {
    bool present = false; // false for an offset of -1
    std::string name;
    uint32_t width = 0, height = 0;
    uint32_t offsets[4] = {0, 0, 0, 0};
    std::vector<uint8_t> bytes; // the entry from its header up to the next entry or the lump's end
};

struct BspFile {
    int32_t version = 0;
    uint32_t lumpOffset[kNumLumps] = {}, lumpLength[kNumLumps] = {};
    std::string entities;
    std::vector<BspPlane> planes;
    std::vector<BspMiptex> textures;
    std::vector<float> vertices; // 3 per vertex
    std::vector<uint8_t> visibility;
    std::vector<BspNode> nodes;
    std::vector<BspTexinfo> texinfo;
    std::vector<BspFace> faces;
    std::vector<uint8_t> lighting;
    std::vector<BspClipnode> clipnodes;
    std::vector<BspLeaf> leaves;
    std::vector<int16_t> marksurfaces;
    std::vector<uint16_t> edges; // 2 per edge
    std::vector<int32_t> surfedges;
    std::vector<BspModel> models;
};

// Decodes the header and every lump; false (with a message) for a short file, a lump outside the file
// or a lump length that is not a whole number of records. Indices are not checked here.
bool ReadBsp(const std::vector<uint8_t> &data, BspFile &out, std::string &error);

// Texture extents exactly as the engine's loader computes them: texturemins and extents per axis.
void FaceExtents(const BspFile &bsp, const BspFace &face, int texturemins[2], int extents[2]);

} // namespace mapc
