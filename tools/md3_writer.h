// MD3 model writer for fixtures.
//
// Layout, little-endian, offsets relative to the start of the record that holds them: a 108-byte
// header ("VOP3", version, a 64-byte name, flags, numframes, numtags, numsurfaces, numskins, the
// offsets of the frames, tags and surfaces, and of the end), the frames (mins[3], maxs[3],
// origin[3], radius, a 16-byte name), then the surfaces. A surface: a 108-byte header ("VOP3", a
// 64-byte name, flags, numframes, numshaders, numverts, numtriangles, the offsets of the triangles,
// shaders, texture coordinates and vertices, and of its end), the shaders (a 64-byte name and an
// index), the triangles (three vertex indices), the texture coordinates (s, t as floats) and
// numframes x numverts vertices (x, y, z as 16-bit in units of 1/64, a 16-bit packed normal).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace md3 {

constexpr int kHeaderSize = 108;
constexpr int kSurfaceHeaderSize = 108;
constexpr int kFrameSize = 56;
constexpr int32_t kVersion = 15;

// Byte offsets of header words, for tests that change one.
enum HeaderField {
    kNumFrames = 76,
    kNumSurfaces = 84,
    kOfsFrames = 92,
    kOfsSurfaces = 100,
    kOfsEnd = 104,
};
enum SurfaceField {
    kSurfNumFrames = 72,
    kSurfNumShaders = 76,
    kSurfNumVerts = 80,
    kSurfNumTris = 84,
    kSurfOfsTris = 88,
    kSurfOfsShaders = 92,
    kSurfOfsSt = 96,
    kSurfOfsVerts = 100,
    kSurfOfsEnd = 104,
};

struct Surface {
    std::string name;                                      // at most 63 characters
    std::vector<std::string> shaders;                      // usually one texture path
    std::vector<std::array<float, 2>> st;                  // per vertex
    std::vector<std::array<int32_t, 3>> tris;              // vertex indices
    std::vector<std::vector<std::array<float, 3>>> frames; // per frame, one position per vertex
};

struct Model {
    std::string name = "model";
    int32_t flags = 0;
    std::vector<std::string> frameNames; // empty names when shorter than the surfaces' frames
    std::vector<Surface> surfaces;
};

// The file bytes. The frame records cover every surface's vertices in that frame; the frame count is
// the largest of the surfaces' frame counts (at least 1).
std::vector<uint8_t> Write(const Model &model);

// Byte offset of surface `index` in a file Write made.
size_t SurfaceOffset(const std::vector<uint8_t> &file, int index);

// A box surface from lo to hi with one frame and one shader.
Surface Box(const std::string &name, const std::string &shader, const std::array<float, 3> &lo,
            const std::array<float, 3> &hi);

} // namespace md3
