/*
 * Serialises an in-memory model into MD2 bytes and builds a box model that can be passed straight
 * to the writer. Write rejects inconsistent models, computes the section offsets from the element
 * counts, then appends the header and the sections. The offsets are right only while the sizes and
 * the append order agree, so a layout change has to touch both places. TriangleStrips supplies the
 * command list when the model brings none.
 */
#include "le_bytes.h"
#include "md2_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace md2 {

namespace {

using le::PutFloat;
using le::PutInt;
using le::PutName;
using le::PutShort;

// The command list mixes floats and integers in one vector of words, so the float's bits are
// copied unchanged: 1.0f becomes 0x3F800000.
int32_t FloatWord(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

} // namespace

// Each triangle takes ten words, a count and three groups of s, t and vertex, so 12 triangles give
// 121 words with the closing 0. A bad texture-coordinate index makes at() throw.
std::vector<int32_t> TriangleStrips(const Model &m) {
    std::vector<int32_t> cmds;
    for (const Triangle &t : m.tris) {
        cmds.push_back(3);
        for (int k = 0; k < 3; k++) {
            const auto &st = m.st.at(static_cast<size_t>(t.st[k]));
            // The half texel aims at the texel's centre: on a skin 64 wide, texel 0 maps to
            // 0.0078125 and texel 63 to 0.9921875.
            cmds.push_back(FloatWord((st[0] + 0.5f) / m.skinWidth));
            cmds.push_back(FloatWord((st[1] + 0.5f) / m.skinHeight));
            cmds.push_back(t.v[k]);
        }
    }
    cmds.push_back(0);
    return cmds;
}

std::vector<uint8_t> Write(const Model &m) {
    if (m.frames.empty()) return {};
    const size_t numverts = m.frames[0].verts.size();
    // The packing loop below indexes positions and normals up to numverts without checking, so
    // every frame has to match the first one here.
    for (const Frame &f : m.frames)
        if (f.verts.size() != numverts || (!f.normals.empty() && f.normals.size() != numverts)) return {};
    // This runs before TriangleStrips, so a bad index gives an empty result instead of an
    // exception.
    for (const Triangle &t : m.tris)
        for (int k = 0; k < 3; k++)
            if (t.v[k] < 0 || static_cast<size_t>(t.v[k]) >= numverts || t.st[k] < 0 ||
                static_cast<size_t>(t.st[k]) >= m.st.size())
                return {};
    const std::vector<int32_t> cmds = m.commands.empty() ? TriangleStrips(m) : m.commands;

    // 40 bytes are the scale (12), the translation (12) and the name (16). The model from Box has
    // 72-byte frames, with texture coordinates at 68, triangles at 100, frames at 244, commands at
    // 316 and the end at 800.
    const int32_t framesize = 40 + 4 * static_cast<int32_t>(numverts);
    const int32_t ofsSkins = kHeaderSize;
    const int32_t ofsSt = ofsSkins + 64 * static_cast<int32_t>(m.skins.size());
    const int32_t ofsTris = ofsSt + 4 * static_cast<int32_t>(m.st.size());
    const int32_t ofsFrames = ofsTris + 12 * static_cast<int32_t>(m.tris.size());
    const int32_t ofsCmds = ofsFrames + framesize * static_cast<int32_t>(m.frames.size());
    const int32_t ofsEnd = ofsCmds + 4 * static_cast<int32_t>(cmds.size());

    std::vector<uint8_t> out;
    const char ident[4] = {'V', 'O', 'P', '2'};
    out.insert(out.end(), ident, ident + 4);
    PutInt(out, kVersion);
    PutInt(out, m.skinWidth);
    PutInt(out, m.skinHeight);
    PutInt(out, framesize);
    PutInt(out, static_cast<int32_t>(m.skins.size()));
    PutInt(out, static_cast<int32_t>(numverts));
    PutInt(out, static_cast<int32_t>(m.st.size()));
    PutInt(out, static_cast<int32_t>(m.tris.size()));
    PutInt(out, static_cast<int32_t>(cmds.size()));
    PutInt(out, static_cast<int32_t>(m.frames.size()));
    for (int32_t ofs : {ofsSkins, ofsSt, ofsTris, ofsFrames, ofsCmds, ofsEnd})
        PutInt(out, ofs);

    for (const std::string &s : m.skins)
        PutName(out, s, 64);
    for (const auto &st : m.st) {
        PutShort(out, st[0]);
        PutShort(out, st[1]);
    }
    for (const Triangle &t : m.tris) {
        for (int k = 0; k < 3; k++)
            PutShort(out, t.v[k]);
        for (int k = 0; k < 3; k++)
            PutShort(out, t.st[k]);
    }
    for (const Frame &f : m.frames) {
        std::array<float, 3> lo = {0, 0, 0}, hi = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            // Starting from the first vertex keeps the origin out of the bounds when the model
            // lies away from it.
            lo[k] = hi[k] = numverts ? f.verts[0][k] : 0;
            for (const auto &v : f.verts) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
        float scale[3];
        for (int k = 0; k < 3; k++)
            scale[k] = hi[k] > lo[k] ? (hi[k] - lo[k]) / 255.0f : 1.0f;
        for (int k = 0; k < 3; k++)
            PutFloat(out, scale[k]);
        for (int k = 0; k < 3; k++)
            PutFloat(out, lo[k]);
        PutName(out, f.name, 16);
        for (size_t i = 0; i < numverts; i++) {
            for (int k = 0; k < 3; k++) {
                // With lo 0 and hi 510 the scale is 2, so 101 gives 50.5, is stored as 51 and
                // decodes to 102. The clamp keeps float error from leaving the byte range.
                const float q = std::round((f.verts[i][k] - lo[k]) / scale[k]);
                out.push_back(static_cast<uint8_t>(std::clamp(q, 0.0f, 255.0f)));
            }
            out.push_back(f.normals.empty() ? 0 : f.normals[i]);
        }
    }
    for (int32_t w : cmds)
        PutInt(out, w);
    return out;
}

Model Box(const std::array<float, 3> &lo, const std::array<float, 3> &hi) {
    Model m;
    Frame f;
    f.name = "box";
    // Vertex i has bit 0 for x, bit 1 for y, bit 2 for z set at the high corner.
    for (int i = 0; i < 8; i++) {
        f.verts.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
        // Height plays no part, so vertices i and i + 4 share a texel position.
        m.st.push_back({i & 1 ? m.skinWidth - 1 : 0, i & 2 ? m.skinHeight - 1 : 0});
    }
    m.frames.push_back(f);
    // Corners run counter-clockwise seen from outside, provided lo is below hi. Both triangles of
    // a quad start at its first corner and share the diagonal to the third, which keeps that
    // winding.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads) {
        m.tris.push_back({{q[0], q[1], q[2]}, {q[0], q[1], q[2]}});
        m.tris.push_back({{q[0], q[2], q[3]}, {q[0], q[2], q[3]}});
    }
    return m;
}

} // namespace md2
