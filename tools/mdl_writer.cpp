#include "mdl_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mdl {

namespace {

void PutInt(std::vector<uint8_t> &out, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutFloat(std::vector<uint8_t> &out, float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    PutInt(out, v);
}

// Skin of two colours: the trim colour frames each 8-texel cell, so the faces show their shape.
std::vector<uint8_t> CellSkin(int w, int h, uint8_t colour, uint8_t trim) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, colour);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (x % 8 == 0 || y % 8 == 0) px[static_cast<size_t>(y) * w + x] = trim;
    return px;
}

} // namespace

std::vector<uint8_t> Write(const Model &m) {
    if (m.skins.empty() || m.frames.empty() || m.skinWidth <= 0 || m.skinHeight <= 0) return {};
    const size_t numverts = m.frames[0].verts.size();
    if (numverts == 0 || m.st.size() != numverts) return {};
    for (const auto &skin : m.skins)
        if (skin.size() != static_cast<size_t>(m.skinWidth) * m.skinHeight) return {};
    for (const Frame &f : m.frames)
        if (f.verts.size() != numverts) return {};
    for (const auto &t : m.tris)
        for (int32_t v : t)
            if (v < 0 || static_cast<size_t>(v) >= numverts) return {};

    // Bounds over every frame give the packing scale shared by all poses.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    float radius = 0;
    for (const Frame &f : m.frames)
        for (const auto &v : f.verts) {
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
            radius = std::max(radius, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        }
    float scale[3];
    for (int k = 0; k < 3; k++)
        scale[k] = hi[k] > lo[k] ? (hi[k] - lo[k]) / 255.0f : 1.0f;
    auto pack = [&](float v, int k) {
        long q = std::lround((v - lo[k]) / scale[k]);
        return static_cast<uint8_t>(std::clamp(q, 0L, 255L));
    };

    std::vector<uint8_t> out;
    out.insert(out.end(), {'V', 'O', 'P', 'O'});
    PutInt(out, kVersion);
    for (float s : scale)
        PutFloat(out, s);
    for (float o : lo)
        PutFloat(out, o);
    PutFloat(out, radius);
    for (float e : m.eye)
        PutFloat(out, e);
    PutInt(out, static_cast<int32_t>(m.skins.size()));
    PutInt(out, m.skinWidth);
    PutInt(out, m.skinHeight);
    PutInt(out, static_cast<int32_t>(numverts));
    PutInt(out, static_cast<int32_t>(m.tris.size()));
    PutInt(out, static_cast<int32_t>(m.frames.size()));
    PutInt(out, 0); // synctype: synchronised
    PutInt(out, m.flags);
    // The size field is a rough average triangle area; the loaders only scale it.
    PutFloat(out, static_cast<float>(m.skinWidth * m.skinHeight) /
                      static_cast<float>(std::max<size_t>(1, m.tris.size())));

    for (const auto &skin : m.skins) {
        PutInt(out, 0);
        out.insert(out.end(), skin.begin(), skin.end());
    }
    for (const auto &st : m.st) {
        PutInt(out, 0); // not on the seam
        PutInt(out, st[0]);
        PutInt(out, st[1]);
    }
    for (const auto &t : m.tris) {
        PutInt(out, 1); // front facing
        for (int32_t v : t)
            PutInt(out, v);
    }
    for (const Frame &f : m.frames) {
        PutInt(out, 0);
        uint8_t bmin[3] = {255, 255, 255}, bmax[3] = {0, 0, 0};
        std::vector<uint8_t> packed;
        for (const auto &v : f.verts) {
            for (int k = 0; k < 3; k++) {
                uint8_t b = pack(v[k], k);
                bmin[k] = std::min(bmin[k], b);
                bmax[k] = std::max(bmax[k], b);
                packed.push_back(b);
            }
            packed.push_back(0); // normal index
        }
        out.insert(out.end(), {bmin[0], bmin[1], bmin[2], 0, bmax[0], bmax[1], bmax[2], 0});
        char name[16] = {};
        std::strncpy(name, f.name.c_str(), 15);
        out.insert(out.end(), name, name + 16);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

Model Box(const std::array<float, 3> &lo, const std::array<float, 3> &hi, uint8_t colour, uint8_t trim) {
    Model m;
    m.skinWidth = 32;
    m.skinHeight = 32;
    m.skins.push_back(CellSkin(32, 32, colour, trim));
    Frame f;
    f.name = "box";
    // Corner i has x from bit 0, y from bit 1, z from bit 2.
    for (int i = 0; i < 8; i++) {
        f.verts.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
        m.st.push_back({(i & 1) ? 31 : 0, ((i & 2) ? 16 : 0) + ((i & 4) ? 15 : 0)});
    }
    m.frames.push_back(f);
    // Two triangles per side, wound the same way seen from outside.
    const int32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads) {
        m.tris.push_back({q[0], q[1], q[2]});
        m.tris.push_back({q[0], q[2], q[3]});
    }
    m.eye = {0, 0, hi[2] - 8};
    return m;
}

Model Diamond(float xlo, float xhi, float halfWidth, uint8_t colour, uint8_t trim) {
    Model m;
    m.skinWidth = 16;
    m.skinHeight = 16;
    m.skins.push_back(CellSkin(16, 16, colour, trim));
    Frame f;
    f.name = "diamond";
    float mid = (xlo + xhi) / 2;
    f.verts = {{xlo, 0, 0},         {xhi, 0, 0},          {mid, halfWidth, 0},
               {mid, 0, halfWidth}, {mid, -halfWidth, 0}, {mid, 0, -halfWidth}};
    m.st = {{0, 8}, {15, 8}, {8, 0}, {8, 4}, {8, 15}, {8, 11}};
    m.frames.push_back(f);
    for (int32_t i = 0; i < 4; i++) {
        int32_t a = 2 + i, b = 2 + (i + 1) % 4;
        m.tris.push_back({0, b, a});
        m.tris.push_back({1, a, b});
    }
    return m;
}

} // namespace mdl
