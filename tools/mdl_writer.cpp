/*
 * Turns an in-memory alias model into the bytes of an MDL file, and builds two simple meshes to
 * feed it. Write refuses an inconsistent model before it emits a byte, then measures the bounds
 * over all frames, since the header's scale and origin come first and every pose is packed with
 * them. Skins, texture vertices, triangles and frames follow in that fixed order, each appended to
 * one growing buffer. Normals are not part of the model: they are worked out per pose from the
 * triangles, so the winding of a mesh decides which way its shading faces.
 */
#include "le_bytes.h"
#include "mdl_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mdl {

namespace {

using le::PutFloat;
using le::PutInt;

// Skin of two colours: the trim colour frames each 8-texel cell, so the faces show their shape.
std::vector<uint8_t> CellSkin(int w, int h, uint8_t colour, uint8_t trim) {
    // Lines fall on x or y = 0, 8, 16 and so on; the right and bottom edges get none, as 31 and 15
    // are not multiples of 8.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h, colour);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (x % 8 == 0 || y % 8 == 0) px[static_cast<size_t>(y) * w + x] = trim;
    // The loader floods the skin's background from the top-left texel; colour 0 there is the
    // engine's replacement colour, which leaves the skin as drawn.
    px[0] = 0;
    return px;
}

} // namespace

// Each index takes the middle of one of kNumNormals equal slices of z, so index 0 has z = 1 -
// 1/162, about 0.994, and index 161 about -0.994; neither pole is hit exactly. An index out of
// range gives straight up instead of failing.
std::array<float, 3> Normal(int index) {
    if (index < 0 || index >= kNumNormals) return {0, 0, 1};
    const double z = 1 - (2.0 * index + 1) / kNumNormals;
    const double r = std::sqrt(std::max(0.0, 1 - z * z));
    const double phi = index * 2.39996322972865332;
    return {static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)),
            static_cast<float>(z)};
}

namespace {

// The normal index of each vertex of one pose: the nearest direction to its triangles' mean normal.
std::vector<uint8_t> NormalIndices(const Model &m, const Frame &f) {
    // Cross products are summed unnormalised, so a large triangle weighs more than a small one.
    // The sum is not divided either, because its length does not change which direction has the
    // largest dot product. The triangle indices are used unchecked here; Write has tested them by
    // then.
    std::vector<std::array<float, 3>> sum(f.verts.size(), {0, 0, 0});
    for (const auto &t : m.tris) {
        const auto &a = f.verts[t[0]], &b = f.verts[t[1]], &c = f.verts[t[2]];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (int32_t i : t)
            for (int k = 0; k < 3; k++)
                sum[i][k] += n[k];
    }
    std::vector<uint8_t> out;
    for (const auto &n : sum) {
        // A vertex in no triangle has a zero sum, so every dot product is 0 and index 0 is kept.
        // On a tie the lower index wins.
        int best = 0;
        float bestDot = -1e30f;
        for (int i = 0; i < kNumNormals; i++) {
            const auto d = Normal(i);
            const float dot = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
            if (dot > bestDot) {
                bestDot = dot;
                best = i;
            }
        }
        out.push_back(static_cast<uint8_t>(best));
    }
    return out;
}

// Group sizes as written: an empty list is every item alone; 0 is one item alone.
bool GroupsFit(const std::vector<int> &groups, size_t items) {
    // For example {0, 3, 0} takes 1 + 3 + 1 = 5 items, so it fits five frames and no other number.
    size_t total = 0;
    for (int g : groups) {
        if (g < 0) return false;
        total += g == 0 ? 1 : static_cast<size_t>(g);
    }
    return groups.empty() || total == items;
}

// Spells out the empty shorthand, so the header counts and the writing loops need no special case:
// three items become {0, 0, 0}.
std::vector<int> Groups(const std::vector<int> &groups, size_t items) {
    return groups.empty() ? std::vector<int>(items, 0) : groups;
}

} // namespace

std::vector<uint8_t> Write(const Model &m) {
    if (m.skins.empty() || m.frames.empty() || m.skinWidth <= 0 || m.skinHeight <= 0) return {};
    // The first frame sets the vertex count that the texture vertices and all other frames must
    // match; it exists because the line above refused an empty list.
    const size_t numverts = m.frames[0].verts.size();
    if (numverts == 0 || m.st.size() != numverts) return {};
    if (!m.onseam.empty() && m.onseam.size() != numverts) return {};
    if (!m.facesfront.empty() && m.facesfront.size() != m.tris.size()) return {};
    if (!GroupsFit(m.skinGroups, m.skins.size()) || !GroupsFit(m.frameGroups, m.frames.size())) return {};
    for (const auto &skin : m.skins)
        if (skin.size() != static_cast<size_t>(m.skinWidth) * m.skinHeight) return {};
    for (const Frame &f : m.frames)
        if (f.verts.size() != numverts) return {};
    // NormalIndices reads vertices by these indices without a check, so a bad one has to be
    // refused here.
    for (const auto &t : m.tris)
        for (int32_t v : t)
            if (v < 0 || static_cast<size_t>(v) >= numverts) return {};
    const std::vector<int> skinGroups = Groups(m.skinGroups, m.skins.size());
    const std::vector<int> frameGroups = Groups(m.frameGroups, m.frames.size());

    // Bounds over every frame give the packing scale shared by all poses.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    // Measured from the model's origin, not from the middle of its bounds.
    float radius = 0;
    for (const Frame &f : m.frames)
        for (const auto &v : f.verts) {
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
            radius = std::max(radius, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        }
    // With z from -24 to 32 the scale is 56 / 255, about 0.22; z = 0 packs to byte 109 and unpacks
    // to about -0.06. An axis on which all vertices agree gets scale 1, which avoids a division by
    // zero and packs each of them to 0.
    float scale[3];
    for (int k = 0; k < 3; k++)
        scale[k] = hi[k] > lo[k] ? (hi[k] - lo[k]) / 255.0f : 1.0f;
    auto pack = [&](float v, int k) {
        long q = std::lround((v - lo[k]) / scale[k]);
        // The clamp comes before the cast, which would otherwise wrap a value just past either
        // end.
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
    // Counts groups, not pictures: five skins grouped as {0, 3, 0} give 3 here. The frame count
    // below works the same way.
    PutInt(out, static_cast<int32_t>(skinGroups.size()));
    PutInt(out, m.skinWidth);
    PutInt(out, m.skinHeight);
    PutInt(out, static_cast<int32_t>(numverts));
    PutInt(out, static_cast<int32_t>(m.tris.size()));
    PutInt(out, static_cast<int32_t>(frameGroups.size()));
    PutInt(out, m.synctype);
    PutInt(out, m.flags);
    // The size field is a rough average triangle area; the loaders only scale it.
    PutFloat(out, static_cast<float>(m.skinWidth * m.skinHeight) /
                      static_cast<float>(std::max<size_t>(1, m.tris.size())));

    // Runs on across groups, as the groups only say how many of the next skins they take.
    size_t next = 0;
    for (int g : skinGroups) {
        PutInt(out, g == 0 ? 0 : 1);
        const int count = g == 0 ? 1 : g;
        // A group puts its picture count and one time per picture before the pixels. The times are
        // running end times, not durations: an interval of 0.1 and three pictures give 0.1, 0.2
        // and 0.3.
        if (g != 0) {
            PutInt(out, g);
            for (int j = 0; j < g; j++)
                PutFloat(out, m.interval * (j + 1));
        }
        for (int j = 0; j < count; j++, next++)
            out.insert(out.end(), m.skins[next].begin(), m.skins[next].end());
    }
    for (size_t i = 0; i < numverts; i++) {
        PutInt(out, m.onseam.empty() ? 0 : m.onseam[i]);
        PutInt(out, m.st[i][0]);
        PutInt(out, m.st[i][1]);
    }
    for (size_t i = 0; i < m.tris.size(); i++) {
        PutInt(out, m.facesfront.empty() ? 1 : m.facesfront[i]);
        for (int32_t v : m.tris[i])
            PutInt(out, v);
    }

    // A pose: its box, name and packed vertices; the box is returned for a group's box.
    auto pose = [&](const Frame &f, std::vector<uint8_t> &dest, uint8_t bmin[3], uint8_t bmax[3]) {
        // The vertices are held back because the box precedes them in the record and is known only
        // after all are packed. The caller must start bmin at 255 and bmax at 0, or the box comes
        // out wrong.
        std::vector<uint8_t> packed;
        const std::vector<uint8_t> normals = NormalIndices(m, f);
        for (size_t i = 0; i < f.verts.size(); i++) {
            for (int k = 0; k < 3; k++) {
                uint8_t b = pack(f.verts[i][k], k);
                bmin[k] = std::min(bmin[k], b);
                bmax[k] = std::max(bmax[k], b);
                packed.push_back(b);
            }
            packed.push_back(normals[i]);
        }
        // Each corner takes four bytes, as a packed vertex does, with 0 in the place of the normal
        // index.
        dest.insert(dest.end(), {bmin[0], bmin[1], bmin[2], 0, bmax[0], bmax[1], bmax[2], 0});
        char name[16] = {};
        // Copies at most 15 characters into a zeroed array, so a longer name is cut and still ends
        // in NUL.
        std::strncpy(name, f.name.c_str(), 15);
        dest.insert(dest.end(), name, name + 16);
        dest.insert(dest.end(), packed.begin(), packed.end());
    };
    // The counter last ran over the skins and must start again for the frames.
    next = 0;
    for (int g : frameGroups) {
        if (g == 0) {
            PutInt(out, 0);
            uint8_t bmin[3] = {255, 255, 255}, bmax[3] = {0, 0, 0};
            pose(m.frames[next++], out, bmin, bmax);
            continue;
        }
        // The poses go to a buffer of their own, since the group's box, which spans them all, and
        // its times are written ahead of them.
        std::vector<uint8_t> poses;
        uint8_t gmin[3] = {255, 255, 255}, gmax[3] = {0, 0, 0};
        for (int j = 0; j < g; j++) {
            uint8_t bmin[3] = {255, 255, 255}, bmax[3] = {0, 0, 0};
            pose(m.frames[next++], poses, bmin, bmax);
            for (int k = 0; k < 3; k++) {
                gmin[k] = std::min(gmin[k], bmin[k]);
                gmax[k] = std::max(gmax[k], bmax[k]);
            }
        }
        PutInt(out, 1);
        PutInt(out, g);
        out.insert(out.end(), {gmin[0], gmin[1], gmin[2], 0, gmax[0], gmax[1], gmax[2], 0});
        for (int j = 0; j < g; j++)
            PutFloat(out, m.interval * (j + 1));
        out.insert(out.end(), poses.begin(), poses.end());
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
        // Corner 5 is binary 101, so it has the high x, low y and high z, with texture vertex (31,
        // 15). The sides share these eight vertices, so a corner's normal blends the sides that
        // meet there.
        f.verts.push_back({(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]});
        m.st.push_back({(i & 1) ? 31 : 0, ((i & 2) ? 16 : 0) + ((i & 4) ? 15 : 0)});
    }
    m.frames.push_back(f);
    // Two triangles per side, wound the same way seen from outside.
    const int32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Each quad is split along the diagonal from its first to its third corner. With lo below hi
    // the cross product in NormalIndices points outwards for all six; reversing a quad would turn
    // its normals inwards.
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
    // Vertices 0 and 1 are the tips; 2 to 5 go round the middle ring in order, which the loop
    // below relies on.
    f.verts = {{xlo, 0, 0},         {xhi, 0, 0},          {mid, halfWidth, 0},
               {mid, 0, halfWidth}, {mid, -halfWidth, 0}, {mid, 0, -halfWidth}};
    m.st = {{0, 8}, {15, 8}, {8, 0}, {8, 4}, {8, 15}, {8, 11}};
    m.frames.push_back(f);
    // Each step joins one ring edge to both tips, eight triangles in all. The modulo closes the
    // ring: i = 3 gives a = 5 and b = 2. The edge is taken in opposite directions for the two tips
    // so that both triangles face outwards.
    for (int32_t i = 0; i < 4; i++) {
        int32_t a = 2 + i, b = 2 + (i + 1) % 4;
        m.tris.push_back({0, b, a});
        m.tris.push_back({1, a, b});
    }
    return m;
}

} // namespace mdl
