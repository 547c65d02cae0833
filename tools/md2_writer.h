// MD2 model writer for fixtures.
//
// Layout, little-endian: a 68-byte header of 17 words ("VOP2", version 8, skinwidth, skinheight,
// framesize, numskins, numverts, numst, numtris, numcmds, numframes, then the offsets of the skins,
// texture coordinates, triangles, frames and command list, and of the end), the skin names (64 bytes
// each), the texture coordinates (s, t as 16-bit), the triangles (three vertex and three texture
// coordinate indices, 16-bit), the frames (scale[3], translate[3], a 16-byte name, numverts packed
// vertices x, y, z, normal index) and the command list (a count n, n > 0 a strip and n < 0 a fan of
// |n| vertices, each s and t as floats and a vertex index; 0 ends the list).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace md2 {

constexpr int kHeaderSize = 68;
constexpr int32_t kVersion = 8;

// Byte offsets of the header words, for tests that change one.
enum HeaderField {
    kIdent = 0,
    kVersionField = 4,
    kSkinWidth = 8,
    kSkinHeight = 12,
    kFrameSize = 16,
    kNumSkins = 20,
    kNumVerts = 24,
    kNumSt = 28,
    kNumTris = 32,
    kNumCmds = 36,
    kNumFrames = 40,
    kOfsSkins = 44,
    kOfsSt = 48,
    kOfsTris = 52,
    kOfsFrames = 56,
    kOfsCmds = 60,
    kOfsEnd = 64,
};

struct Frame {
    std::string name;                        // at most 15 characters
    std::vector<std::array<float, 3>> verts; // one position per model vertex
    std::vector<uint8_t> normals;            // per vertex; empty: all 0
};

struct Triangle {
    std::array<int, 3> v;  // vertex indices
    std::array<int, 3> st; // texture-coordinate indices
};

struct Model {
    int skinWidth = 64, skinHeight = 64;
    std::vector<std::string> skins;     // image paths, at most 63 characters
    std::vector<std::array<int, 2>> st; // texture coordinates in texels
    std::vector<Triangle> tris;
    std::vector<Frame> frames;
    // Command-list words as written; empty: one strip of three per triangle, then 0.
    std::vector<int32_t> commands;
};

// The file bytes; empty when the model is inconsistent (no frame, frames of different vertex counts,
// an index out of range). Each frame's positions are packed into bytes over its own bounds.
std::vector<uint8_t> Write(const Model &model);

// The command list Write makes by default: a strip of three per triangle.
std::vector<int32_t> TriangleStrips(const Model &model);

// A box from lo to hi: 8 vertices, 12 triangles, one frame, texture coordinates over the skin.
Model Box(const std::array<float, 3> &lo, const std::array<float, 3> &hi);

} // namespace md2
