// Alias model (MDL) writer and the simple meshes of the demo game.
//
// Layout, little-endian: an 84-byte header ("VOPO", version 6, scale[3], scale_origin[3], bounding
// radius, eye position[3], numskins, skinwidth, skinheight, numverts, numtris, numframes, synctype,
// flags, size), the skins (type 0 and skinwidth x skinheight palette bytes each), the texture
// vertices (onseam, s, t), the triangles (facesfront, three vertex indices), then the frames (type 0
// and a pose each: bboxmin, bboxmax, a 16-byte name, numverts packed vertices x, y, z, normal index).
// Vertex positions are packed into bytes: position = byte x scale + scale_origin.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mdl {

constexpr int kHeaderSize = 84;
constexpr int32_t kVersion = 6;

struct Frame {
    std::string name;                        // at most 15 characters
    std::vector<std::array<float, 3>> verts; // one position per model vertex
};

struct Model {
    int skinWidth = 0, skinHeight = 0;
    std::vector<std::vector<uint8_t>> skins; // palette indices, skinWidth x skinHeight each
    std::vector<std::array<int32_t, 2>> st;  // texture vertex (s, t) per model vertex
    std::vector<std::array<int32_t, 3>> tris;
    std::vector<Frame> frames;
    std::array<float, 3> eye = {0, 0, 0};
    int32_t flags = 0;
    int32_t synctype = 0;
    std::vector<int32_t> onseam;     // per texture vertex; empty: none on the seam
    std::vector<int32_t> facesfront; // per triangle; empty: all face the front
    // Groups, in order: 0 writes the next skin (frame) alone, n > 0 the next n as one group whose
    // pictures (poses) each last `interval` seconds. Empty: every skin (frame) alone.
    std::vector<int> skinGroups, frameGroups;
    float interval = 0.1f;
};

// The engine's vertex normal directions: index 0 .. kNumNormals - 1 on a golden-angle spiral.
constexpr int kNumNormals = 162;
std::array<float, 3> Normal(int index);

// The file bytes; empty when the model is inconsistent (no skin, no frame, a skin of the wrong size,
// a frame or texture vertex count that differs from the first frame's, a triangle index out of range,
// groups that do not add up to the skins or frames). Each pose vertex gets the normal index nearest to
// the mean of its triangles' normals in that pose.
std::vector<uint8_t> Write(const Model &model);

// Meshes with one frame and one skin of two colours (palette indices): a box from lo to hi, and a
// diamond (an octahedron) with its tips at lo and hi on the x axis and the middle ring of the given
// half-width.
Model Box(const std::array<float, 3> &lo, const std::array<float, 3> &hi, uint8_t colour, uint8_t trim);
Model Diamond(float xlo, float xhi, float halfWidth, uint8_t colour, uint8_t trim);

} // namespace mdl
