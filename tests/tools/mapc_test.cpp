// The map compiler's output checked against the file format itself: every lump and index, the render
// tree and the clip hulls against the source brushes, light sample counts, visibility rows and the
// coloured-light file.
#include "mapc.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <sstream>

namespace {

using mapc::BspFile;

// One "brush" line of the source: an axis-aligned box with its contents word. The entity number
// counts opening braces from 0, so worldspawn is entity 0.
struct TBrush {
    int entity = 0;
    std::string contents;
    double mins[3], maxs[3];
};

// Brushes of a source text, with the index of the entity that holds each.
std::vector<TBrush> SourceBrushes(const std::string &text) {
    std::vector<TBrush> out;
    std::istringstream in(text);
    std::string line;
    // Starting at -1 makes the first opening brace entity 0.
    int entity = -1;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string first;
        if (!(ls >> first)) continue;
        if (first == "{") ++entity;
        // A line counts as a brush only when "brush" is its first word. The texture name after the
        // six numbers is left unread, because the geometry checks have no use for it.
        if (first != "brush") continue;
        TBrush b;
        b.entity = entity;
        ls >> b.contents;
        for (double &v : b.mins)
            ls >> v;
        for (double &v : b.maxs)
            ls >> v;
        out.push_back(b);
    }
    return out;
}

// Model number of each entity that has brushes, as the compiler numbers them.
std::vector<int> EntityModels(const std::vector<TBrush> &brushes) {
    // An entity gets its model number at its first brush, in source order, and one without brushes
    // keeps -1. Brushes of entities 0, 0, 2 give {0, -1, 1}. Entities after the last one with a
    // brush have no slot at all, so index this only with the entity of a brush.
    std::vector<int> model;
    int next = 0;
    for (const TBrush &b : brushes) {
        if (b.entity >= int(model.size())) model.resize(b.entity + 1, -1);
        if (model[b.entity] < 0) model[b.entity] = next++;
    }
    return model;
}

// A positive margin shrinks the box, a negative one would grow it. The comparison is strict, so a
// point lying exactly on a face counts as outside even with margin 0.
bool Inside(const double p[3], const double mins[3], const double maxs[3], double margin) {
    for (int a = 0; a < 3; ++a)
        if (p[a] <= mins[a] + margin || p[a] >= maxs[a] - margin) return false;
    return true;
}
// True in a thin shell on both sides of the box's surface: inside the grown box but not inside the
// shrunk one. For a side at 8 and margin 0.05, 7.97 and 8.03 are near, 7.9 and 8.1 are not.
bool NearBox(const double p[3], const double mins[3], const double maxs[3], double margin) {
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = mins[a] - margin;
        hi[a] = maxs[a] + margin;
    }
    return Inside(p, lo, hi, 0) && !Inside(p, mins, maxs, margin);
}

// An unknown word gives 0, which lies outside the -6 to -1 range that CheckStructure allows for
// leaves, so it cannot pass for real contents.
int ContentsOf(const std::string &name) {
    if (name == "solid") return mapc::kContentsSolid;
    if (name == "water") return mapc::kContentsWater;
    if (name == "slime") return mapc::kContentsSlime;
    if (name == "lava") return mapc::kContentsLava;
    if (name == "sky") return mapc::kContentsSky;
    return 0;
}

// Signed distance, positive on the side the normal points to. For the axial types 0 to 2 it is a
// single subtraction, which lets CheckStructure compare a face's vertices with exactly 0. The
// checked at() turns a bad plane index into an exception instead of a stray read.
double PlaneDistance(const BspFile &b, int plane, const double p[3]) {
    const mapc::BspPlane &pl = b.planes.at(plane);
    if (pl.type < 3) return p[pl.type] - pl.dist;
    return p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2] - pl.dist;
}

// Contents at a point of hull 0 (the render tree) from a node, as the engine's walk goes.
int Hull0Contents(const BspFile &b, int node, const double p[3]) {
    // The guard ends the walk on a tree that loops, and the 0 returned then matches no valid
    // contents.
    for (int guard = 0; guard < 100000; ++guard) {
        const mapc::BspNode &n = b.nodes.at(node);
        // A point exactly on the plane takes child 0, the front. A negative child names a leaf as
        // -1 - c, so -1 is leaf 0 and -3 is leaf 2.
        int c = n.children[PlaneDistance(b, n.plane, p) < 0 ? 1 : 0];
        if (c < 0) return b.leaves.at(-1 - c).contents;
        node = c;
    }
    return 0;
}
// The same descent as Hull0Contents, but it yields the leaf's index, needed for visibility rows
// and face lists. It gives -1 when the guard runs out, so callers test for a result above 0, which
// also rules out the shared solid leaf 0.
int Hull0Leaf(const BspFile &b, int node, const double p[3]) {
    for (int guard = 0; guard < 100000; ++guard) {
        const mapc::BspNode &n = b.nodes.at(node);
        int c = n.children[PlaneDistance(b, n.plane, p) < 0 ? 1 : 0];
        if (c < 0) return -1 - c;
        node = c;
    }
    return -1;
}
// Clip trees have no leaves: a negative child is the contents value itself, so the walk returns it
// undecoded. If the guard runs out the result is still a node number, 0 or more, and equals no
// contents value.
int ClipContents(const BspFile &b, int node, const double p[3]) {
    for (int guard = 0; guard < 100000 && node >= 0; ++guard) {
        const mapc::BspClipnode &n = b.clipnodes.at(node);
        node = n.children[PlaneDistance(b, n.plane, p) < 0 ? 1 : 0];
    }
    return node;
}

// The extent of a moving box around its own origin. A clip hull is the set of brushes grown by
// such a box, so that the box can be traced as a single point.
struct HullBox {
    double mins[3], maxs[3];
};
// Hull 0 has no size, so growing a brush by it changes nothing and the same sampling code serves
// the render tree. The fourth entry of version 29 repeats hull 1, in step with the head node check
// in CheckStructure.
HullBox Hull(int version, int h) {
    static const HullBox v29[4] = {{{0, 0, 0}, {0, 0, 0}},
                                   {{-16, -16, -24}, {16, 16, 32}},
                                   {{-32, -32, -24}, {32, 32, 64}},
                                   {{-16, -16, -24}, {16, 16, 32}}};
    static const HullBox v30[4] = {{{0, 0, 0}, {0, 0, 0}},
                                   {{-16, -16, -36}, {16, 16, 36}},
                                   {{-32, -32, -32}, {32, 32, 32}},
                                   {{-16, -16, -18}, {16, 16, 18}}};
    return version == 30 ? v30[h] : v29[h];
}

// A surfedge's sign gives the direction in which its edge is walked: 5 runs from edges[10] to
// edges[11], and -5 from edges[11] to edges[10]. Widening to 64 bits before the negation keeps the
// most negative 32-bit value from overflowing.
int EdgeStart(const BspFile &b, int32_t e) {
    return e >= 0 ? b.edges.at(size_t(e) * 2) : b.edges.at(size_t(-int64_t(e)) * 2 + 1);
}
int EdgeEnd(const BspFile &b, int32_t e) {
    return e >= 0 ? b.edges.at(size_t(e) * 2 + 1) : b.edges.at(size_t(-int64_t(e)) * 2);
}

// Style slots fill from the front and 255 marks the first free one. The count multiplies a face's
// light data, since each style in use has a full set of samples.
int StyleCount(const mapc::BspFace &f) {
    int n = 0;
    while (n < 4 && f.styles[n] != 255)
        ++n;
    return n;
}

// Expanded visibility row of a leaf, as the engine expands it (row length from the world's visleafs).
std::vector<uint8_t> ExpandRow(const BspFile &b, int leaf, bool &overrun) {
    // Rows are run-length coded: a non-zero byte stands for itself, a zero byte is followed by the
    // number of zero bytes it replaces. With 20 visleafs a row is (20 + 7) / 8 = 3 bytes, so 05 00
    // 02 expands to 05 00 00.
    int visleafs = b.models.at(0).visleafs;
    size_t len = (size_t(visleafs) + 7) / 8;
    std::vector<uint8_t> row;
    overrun = false;
    int ofs = b.leaves.at(leaf).visofs;
    // No row means that everything is visible, which is how a map compiled without visibility
    // passes the row checks.
    if (ofs < 0) return std::vector<uint8_t>(len, 0xff);
    size_t i = size_t(ofs);
    while (row.size() < len) {
        if (i >= b.visibility.size()) {
            overrun = true;
            break;
        }
        uint8_t c = b.visibility[i++];
        if (c) {
            row.push_back(c);
            continue;
        }
        if (i >= b.visibility.size()) {
            overrun = true;
            break;
        }
        uint8_t n = b.visibility[i++];
        // A run of length zero adds nothing to the row, so it is reported as an overrun just like
        // data that stops too early.
        if (n == 0) {
            overrun = true;
            break;
        }
        row.insert(row.end(), n, 0);
    }
    return row;
}

// Every count, index and range of the file, and the shape of its trees.
void CheckStructure(const BspFile &b, int version, const std::vector<uint8_t> &lit) {
    // The ASSERT macros return from this function alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The order matters: counts and indices are proved
    // first, because the tree walks, winding and visibility checks below index the arrays without
    // bounds tests.
    ASSERT_EQ(b.version, version);
    ASSERT_FALSE(b.models.empty());
    ASSERT_FALSE(b.nodes.empty());
    ASSERT_FALSE(b.leaves.empty());
    const int numVerts = int(b.vertices.size() / 3), numEdges = int(b.edges.size() / 2);
    // Brushes are boxes, so each plane is axial with a positive unit normal. A face looking the
    // other way uses the same plane with side 1 rather than a plane of its own.
    for (const mapc::BspPlane &p : b.planes) {
        ASSERT_GE(p.type, 0);
        ASSERT_LE(p.type, 2);
        for (int a = 0; a < 3; ++a)
            ASSERT_EQ(p.normal[a], a == p.type ? 1.0f : 0.0f);
    }
    for (uint16_t v : b.edges)
        ASSERT_LT(v, numVerts);
    for (int32_t e : b.surfedges) {
        // Zero has no sign, so a surfedge could not say that edge 0 is walked backwards.
        ASSERT_NE(e, 0) << "edge 0 is never referenced";
        ASSERT_LT(std::abs(int64_t(e)), numEdges);
    }
    ASSERT_TRUE(b.textures.size() > 0);
    for (const mapc::BspTexinfo &t : b.texinfo) {
        ASSERT_GE(t.miptex, 0);
        ASSERT_LT(t.miptex, int(b.textures.size()));
    }
    // Faces: closed loops on their planes, extents within the engine's limits, light within the lump.
    const size_t bytesPerSample = version == 30 ? 3 : 1;
    // Byte offset and length of each lit face's samples, gathered here and checked after the loop
    // for gaps and overlaps.
    std::vector<std::pair<int, int>> lightRanges;
    size_t samples = 0;
    for (size_t fi = 0; fi < b.faces.size(); ++fi) {
        const mapc::BspFace &f = b.faces[fi];
        SCOPED_TRACE("face " + std::to_string(fi));
        ASSERT_GE(f.plane, 0);
        ASSERT_LT(f.plane, int(b.planes.size()));
        ASSERT_TRUE(f.side == 0 || f.side == 1);
        ASSERT_GE(f.numedges, 3);
        ASSERT_LE(f.numedges, 64);
        ASSERT_GE(f.firstedge, 0);
        ASSERT_LE(size_t(f.firstedge) + f.numedges, b.surfedges.size());
        ASSERT_GE(f.texinfo, 0);
        ASSERT_LT(f.texinfo, int(b.texinfo.size()));
        for (int i = 0; i < f.numedges; ++i) {
            // The modulo pairs the last edge with the first, so the loop has to close on itself.
            int32_t e = b.surfedges[f.firstedge + i], next = b.surfedges[f.firstedge + (i + 1) % f.numedges];
            ASSERT_EQ(EdgeEnd(b, e), EdgeStart(b, next)) << "edges do not form a closed loop";
            int v = EdgeStart(b, e);
            double p[3] = {b.vertices[v * 3], b.vertices[v * 3 + 1], b.vertices[v * 3 + 2]};
            // Exact equality is a fair demand on an axial plane: the distance is one coordinate
            // minus dist, with no rounded products in between.
            ASSERT_EQ(PlaneDistance(b, f.plane, p), 0.0) << "vertex off the face's plane";
        }
        int mins[2], ext[2];
        mapc::FaceExtents(b, f, mins, ext);
        const mapc::BspTexinfo &ti = b.texinfo[f.texinfo];
        const std::string &tex = b.textures[ti.miptex].name;
        // Sky and "*" liquid surfaces carry no light samples. They still had to meet the 4096
        // extent limit, but leave the loop before the sample limits and the light ranges.
        bool special = tex.rfind("sky", 0) == 0 || tex[0] == '*';
        ASSERT_LT(ext[0], 4096);
        ASSERT_LT(ext[1], 4096);
        if (special) {
            EXPECT_EQ(f.lightofs, -1);
            EXPECT_EQ(ti.flags & 1, 1);
            continue;
        }
        // The engine's light accumulation holds 18 x 18 samples.
        ASSERT_LE(ext[0] / 16 + 1, 18);
        // Samples lie 16 texture units apart with one at both ends, so an extent of 256 needs 17
        // and 272 needs the full 18.
        ASSERT_LE(ext[1] / 16 + 1, 18);
        ASSERT_GE(StyleCount(f), 1) << "a lit face without light styles";
        ASSERT_GE(f.lightofs, 0);
        // Extents of 128 by 64 with two styles give 9 * 5 * 2 = 90 samples, which is 90 bytes in
        // version 29 and 270 in version 30.
        size_t count = size_t(ext[0] / 16 + 1) * (ext[1] / 16 + 1) * StyleCount(f);
        // In version 30 a sample is a colour triple, so a face has to start on a multiple of
        // three.
        ASSERT_EQ(f.lightofs % int(bytesPerSample), 0);
        ASSERT_LE(size_t(f.lightofs) + count * bytesPerSample, b.lighting.size());
        lightRanges.emplace_back(f.lightofs, int(count * bytesPerSample));
        samples += count;
    }
    // The light ranges of the faces tile the lump exactly.
    std::sort(lightRanges.begin(), lightRanges.end());
    // After sorting, each range must start where the last one ended. Shared samples show up as a
    // start below this position and unused bytes as one above it. The comparison with the lump
    // size afterwards catches spare bytes at the end.
    size_t at = 0;
    for (auto [ofs, len] : lightRanges) {
        ASSERT_EQ(size_t(ofs), at) << "light ranges overlap or leave a gap";
        at += size_t(len);
    }
    ASSERT_EQ(at, b.lighting.size());
    if (version == 29) {
        // The coloured file is an 8-byte header, of four letters and a little-endian version, then
        // three bytes per sample in the order of the lighting lump. The colour of lighting byte i
        // therefore starts at 8 + 3 * i, which the light test relies on.
        ASSERT_EQ(lit.size(), 8 + 3 * samples);
        ASSERT_EQ(std::memcmp(lit.data(), "ZLIT", 4), 0);
        ASSERT_EQ(lit[4] | lit[5] << 8 | lit[6] << 16 | lit[7] << 24, 1);
    } else {
        ASSERT_TRUE(lit.empty());
    }

    for (int16_t m : b.marksurfaces) {
        ASSERT_GE(m, 0);
        ASSERT_LT(m, int(b.faces.size()));
    }
    // Leaf 0 is the solid leaf that trees share, and child value -1 leads to it.
    ASSERT_EQ(b.leaves[0].contents, mapc::kContentsSolid);
    for (const mapc::BspLeaf &l : b.leaves) {
        ASSERT_LE(l.contents, -1);
        ASSERT_GE(l.contents, -6);
        ASSERT_GE(l.firstmarksurface, 0);
        ASSERT_GE(l.nummarksurfaces, 0);
        ASSERT_LE(size_t(l.firstmarksurface) + l.nummarksurfaces, b.marksurfaces.size());
        // -1 stands for a leaf without a visibility row. Another value has to start inside the
        // lump.
        ASSERT_GE(l.visofs, -1);
        ASSERT_LT(l.visofs, int(b.visibility.size()) + (l.visofs == -1 ? 1 : 0));
        for (int a = 0; a < 3; ++a)
            ASSERT_LE(l.mins[a], l.maxs[a]);
    }
    for (const mapc::BspNode &n : b.nodes) {
        ASSERT_GE(n.plane, 0);
        ASSERT_LT(n.plane, int(b.planes.size()));
        for (int16_t c : n.children) {
            // One field holds two kinds of index: 0 and up is a node, below that is leaf -1 - c.
            if (c >= 0)
                ASSERT_LT(c, int(b.nodes.size()));
            else
                ASSERT_LT(-1 - c, int(b.leaves.size()));
        }
        ASSERT_LE(size_t(n.firstface) + n.numfaces, b.faces.size());
    }
    for (const mapc::BspClipnode &c : b.clipnodes) {
        ASSERT_GE(c.plane, 0);
        ASSERT_LT(c.plane, int(b.planes.size()));
        // Clip children below 0 are contents, and just empty and solid may occur: liquids do not
        // stop a moving box, and sky counts as solid.
        for (int16_t ch : c.children) {
            if (ch >= 0)
                ASSERT_LT(ch, int(b.clipnodes.size()));
            else
                ASSERT_TRUE(ch == mapc::kContentsEmpty || ch == mapc::kContentsSolid);
        }
    }
    // Trees: every model's render tree and clip trees reach each node once (no sharing, no cycle).
    std::vector<int> nodeOwner(b.nodes.size(), -1), clipOwner(b.clipnodes.size(), -1);
    // In the three owner arrays -1 means not reached yet. The walks below use them both to spot
    // sharing and, at the end, to find faces that no node claimed.
    std::vector<int> faceOwner(b.faces.size(), -1);
    for (size_t mi = 0; mi < b.models.size(); ++mi) {
        const mapc::BspModel &m = b.models[mi];
        SCOPED_TRACE("model " + std::to_string(mi));
        ASSERT_GE(m.headnode[0], 0);
        ASSERT_LT(m.headnode[0], int(b.nodes.size()));
        ASSERT_GE(m.firstface, 0);
        ASSERT_LE(size_t(m.firstface) + m.numfaces, b.faces.size());
        // A depth-first walk on an explicit stack. A node is tested and marked when popped, so a
        // cycle runs into a marked node and fails the assertion instead of looping for ever.
        std::vector<int> stack{m.headnode[0]};
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            ASSERT_EQ(nodeOwner[n], -1) << "node " << n << " reached twice";
            nodeOwner[n] = int(mi);
            const mapc::BspNode &node = b.nodes[n];
            for (int f = node.firstface; f < node.firstface + node.numfaces; ++f) {
                ASSERT_EQ(faceOwner[f], -1) << "face on two nodes";
                faceOwner[f] = int(mi);
                ASSERT_GE(f, m.firstface);
                ASSERT_LT(f, m.firstface + m.numfaces);
                // The node's plane is the face's plane, so which way the face looks is left to its
                // side field alone.
                ASSERT_EQ(b.faces[f].plane, node.plane) << "face on a node of another plane";
            }
            for (int16_t c : node.children)
                if (c >= 0) stack.push_back(c);
        }
        int lastHull = version == 30 ? 3 : 2;
        for (int h = 1; h <= 3; ++h) {
            ASSERT_GE(m.headnode[h], 0);
            ASSERT_LT(m.headnode[h], int(b.clipnodes.size()));
            // Version 29 has two clip trees per model and its fourth head node is an alias of hull
            // 1. Walking it would reach those clip nodes a second time and fail, so the equality
            // is checked instead.
            if (h > lastHull) {
                EXPECT_EQ(m.headnode[h], m.headnode[1]) << "version 29 repeats hull 1 for the fourth hull";
                continue;
            }
            std::vector<int> cs{m.headnode[h]};
            while (!cs.empty()) {
                int n = cs.back();
                cs.pop_back();
                ASSERT_EQ(clipOwner[n], -1) << "clip node " << n << " reached twice";
                // The mark is distinct for each model and hull, for example 2 * 4 + 1 = 9 for hull
                // 1 of model 2. A clip node shared between hulls is therefore caught as well as
                // one shared between models.
                clipOwner[n] = int(mi * 4 + h);
                for (int16_t c : b.clipnodes[n].children)
                    if (c >= 0) cs.push_back(c);
            }
        }
    }
    // The walk showed that no face sits on two nodes. This shows that none was left out, so
    // together each face belongs to exactly one node.
    for (size_t f = 0; f < b.faces.size(); ++f)
        ASSERT_NE(faceOwner[f], -1) << "face " << f << " on no node";
    // Bounds: a node holds its faces and its children (the renderer culls whole subtrees by them).
    for (const mapc::BspNode &n : b.nodes) {
        for (int f = n.firstface; f < n.firstface + n.numfaces; ++f)
            for (int i = 0; i < b.faces[f].numedges; ++i) {
                int v = EdgeStart(b, b.surfedges[b.faces[f].firstedge + i]);
                for (int a = 0; a < 3; ++a) {
                    ASSERT_GE(b.vertices[v * 3 + a], n.mins[a]);
                    ASSERT_LE(b.vertices[v * 3 + a], n.maxs[a]);
                }
            }
        for (int16_t c : n.children) {
            if (c == -1) continue; // the shared solid leaf has no bounds of its own
            const int16_t *cmin = c >= 0 ? b.nodes[c].mins : b.leaves[-1 - c].mins;
            const int16_t *cmax = c >= 0 ? b.nodes[c].maxs : b.leaves[-1 - c].maxs;
            for (int a = 0; a < 3; ++a) {
                ASSERT_GE(cmin[a], n.mins[a]);
                ASSERT_LE(cmax[a], n.maxs[a]);
            }
        }
    }
    // Winding: clockwise seen from the side a face looks at (its plane normal, negated for side 1); and
    // the open leaf just in front of a world face lists it.
    for (int fi = b.models[0].firstface; fi < b.models[0].firstface + b.models[0].numfaces; ++fi) {
        const mapc::BspFace &f = b.faces[fi];
        // The normal is summed over all edges and the centre is the average of the corners. The
        // centre of a convex face lies inside it, which makes it a good place to probe from.
        double normal[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
        for (int i = 0; i < f.numedges; ++i) {
            int v0 = EdgeStart(b, b.surfedges[f.firstedge + i]);
            int v1 = EdgeStart(b, b.surfedges[f.firstedge + (i + 1) % f.numedges]);
            const float *p = &b.vertices[v0 * 3], *q = &b.vertices[v1 * 3];
            // Newell's sum adds a term per edge, so corners in the middle of a straight side do no
            // harm, where the cross product of two such edges would be zero. Its length is twice
            // the area: a 16 by 16 square wound clockwise seen from above gives z = -512.
            normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
            normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
            normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
            for (int a = 0; a < 3; ++a)
                centre[a] += p[a] / f.numedges;
        }
        const mapc::BspPlane &pl = b.planes[f.plane];
        // A face of side 1 looks against its plane's normal, so the sign is turned before the
        // winding is judged and before stepping off the surface.
        double facing = f.side ? -1.0 : 1.0;
        double dot =
            (normal[0] * pl.normal[0] + normal[1] * pl.normal[1] + normal[2] * pl.normal[2]) * facing;
        ASSERT_LT(dot, 0) << "face " << fi << " is wound counter-clockwise seen from its front";
        // Half a unit off the surface is enough to leave the plane and small enough to stay in the
        // leaf that touches the face.
        for (int a = 0; a < 3; ++a)
            centre[a] += pl.normal[a] * facing * 0.5;
        int leaf = Hull0Leaf(b, b.models[0].headnode[0], centre);
        // This rejects the solid leaf 0 and also the -1 of a walk that gave up, before the index
        // is used.
        ASSERT_GT(leaf, 0) << "face " << fi << " looks into solid";
        const mapc::BspLeaf &l = b.leaves[leaf];
        bool listed = false;
        for (int k = l.firstmarksurface; k < l.firstmarksurface + l.nummarksurfaces; ++k)
            listed = listed || b.marksurfaces[k] == fi;
        ASSERT_TRUE(listed) << "face " << fi << " not listed by the leaf in front of it";
    }
    // No T-junctions: no corner of a model's faces lies inside an edge of another of its faces.
    for (const mapc::BspModel &m : b.models) {
        // Exact float triples are enough to merge corners, since neighbouring faces have to meet
        // at equal coordinates for the surface to be tight.
        std::set<std::array<float, 3>> corners;
        for (int fi = m.firstface; fi < m.firstface + m.numfaces; ++fi)
            for (int i = 0; i < b.faces[fi].numedges; ++i) {
                int v = EdgeStart(b, b.surfedges[b.faces[fi].firstedge + i]);
                corners.insert({b.vertices[v * 3], b.vertices[v * 3 + 1], b.vertices[v * 3 + 2]});
            }
        for (int fi = m.firstface; fi < m.firstface + m.numfaces; ++fi) {
            const mapc::BspFace &f = b.faces[fi];
            for (int i = 0; i < f.numedges; ++i) {
                int32_t e = b.surfedges[f.firstedge + i];
                const float *p = &b.vertices[EdgeStart(b, e) * 3], *q = &b.vertices[EdgeEnd(b, e) * 3];
                for (const auto &c : corners) {
                    // Edges run along one axis. "same" counts the two fixed axes on which the
                    // corner agrees and "inside" the running axis with the corner strictly between
                    // the ends. For an edge from (0,0,0) to (64,0,0), corner (32,0,0) gives 2 and
                    // 1, a T-junction. An end point gives inside 0, so shared corners pass.
                    int inside = 0, same = 0;
                    for (int a = 0; a < 3; ++a) {
                        if (p[a] == q[a])
                            same += c[a] == p[a];
                        else
                            inside += c[a] > std::min(p[a], q[a]) && c[a] < std::max(p[a], q[a]);
                    }
                    ASSERT_FALSE(same == 2 && inside == 1) << "T-junction on face " << fi;
                }
            }
        }
    }
    // Visibility rows decode within the lump; each leaf sees itself; seeing is mutual.
    const int visleafs = b.models[0].visleafs;
    ASSERT_GE(visleafs, 1);
    ASSERT_LT(visleafs, int(b.leaves.size()));
    // Indexed by leaf number. Slot 0 stays empty, because the solid leaf has no row.
    std::vector<std::vector<uint8_t>> rows(visleafs + 1);
    for (int l = 1; l <= visleafs; ++l) {
        bool overrun = false;
        rows[l] = ExpandRow(b, l, overrun);
        // This has to come before the bit tests: a row cut short by an overrun has fewer bytes
        // than they read.
        ASSERT_FALSE(overrun) << "leaf " << l;
        // Bits start at leaf 1, since leaf 0 has none. Leaf 10 is bit index 9, which is bit 1 of
        // byte 1.
        ASSERT_TRUE(rows[l][(l - 1) >> 3] & (1 << ((l - 1) & 7))) << "leaf " << l << " does not see itself";
    }
    for (int i = 1; i <= visleafs; ++i)
        for (int j = 1; j <= visleafs; ++j)
            ASSERT_EQ(bool(rows[i][(j - 1) >> 3] & (1 << ((j - 1) & 7))),
                      bool(rows[j][(i - 1) >> 3] & (1 << ((i - 1) & 7))));
    // Textures: 16-aligned sizes, pixels inside the entry; version 30 carries its palette.
    for (const mapc::BspMiptex &t : b.textures) {
        ASSERT_TRUE(t.present);
        ASSERT_EQ(t.width % 16, 0u);
        ASSERT_EQ(t.height % 16, 0u);
        // Offset 0 marks a texture that is only named and keeps its pixels in a WAD file, so there
        // is no data to measure.
        if (t.offsets[0] == 0) continue;
        for (int m = 0; m < 4; ++m)
            ASSERT_LE(size_t(t.offsets[m]) + (t.width >> m) * (t.height >> m), t.bytes.size());
        // Four mip levels, each a quarter of the one before, take 1 + 1/4 + 1/16 + 1/64 = 85/64 of
        // the full size: 5440 bytes for 64 by 64.
        size_t pixels = size_t(t.width) * t.height * 85 / 64;
        if (version == 30) {
            // After the pixels come a two-byte colour count and 256 palette entries of three
            // bytes, 768 in all.
            ASSERT_GE(t.bytes.size(), t.offsets[0] + pixels + 2 + 768);
            EXPECT_EQ(t.bytes[t.offsets[0] + pixels] | t.bytes[t.offsets[0] + pixels + 1] << 8, 256);
        }
    }
}

// The source travels with its result so that CheckAgainstBrushes can work out the expected
// contents from the text instead of from compiler output.
struct Compiled {
    std::string source;
    BspFile bsp;
    std::vector<uint8_t> lit;
};

// Parsing goes through the serialised bytes, so the tests see what a reader of the file would see.
// The checks are EXPECTs because a fatal assertion cannot be used in a function that returns a
// value. After a failure the caller still gets a Compiled, and its own checks then report further
// errors.
Compiled CompileText(const std::string &text, const mapc::Options &opt) {
    Compiled c;
    c.source = text;
    mapc::Result r = mapc::Compile(text, opt);
    EXPECT_TRUE(r.ok) << r.error;
    std::string err;
    EXPECT_TRUE(mapc::ReadBsp(r.bsp, c.bsp, err)) << err;
    c.lit = r.lit;
    return c;
}

std::vector<uint8_t> Bytes(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ReadFile gives empty text for a file it cannot open, and the compiler answers that with "no
// entities", so a wrong path shows up as a compile error.
std::string DemoMapSource() {
    return testsupport::ReadFile(std::string(SARDOVIN_SOURCE_DIR) + "/demo/maps/test1.map");
}

// A sealed box room with random pillars, a water and a lava block, and two lights.
std::string RandomMap(uint32_t seed) {
    // The seed fixes the map on every platform: the generator's sequence is laid down by the
    // standard, and the modulo below stands in for the library distributions, whose results may
    // differ between implementations.
    std::mt19937 rng(seed);
    // Both ends are included, so rnd(8, 200) picks from 193 values.
    auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    std::ostringstream m;
    m << "{\n\"classname\" \"worldspawn\"\n";
    m << "brush solid -528 -528 -16 528 528 0 floor\n";
    m << "brush solid -528 -528 320 528 528 336 ceiling\n";
    m << "brush solid -528 -528 0 -512 528 320 wall\n";
    m << "brush solid 512 -528 0 528 528 320 wall\n";
    m << "brush solid -528 -528 0 528 -512 320 wall\n";
    m << "brush solid -528 512 0 528 528 320 wall\n";
    // The three "solid" entries make solid blocks the larger part: with 14 blocks taken in turn
    // that is 8 solid and 2 of each liquid.
    const char *kinds[] = {"solid", "solid", "solid", "water", "lava", "slime"};
    for (int i = 0; i < 14; ++i) {
        int x = rnd(-500, 400), y = rnd(-500, 400), z = rnd(0, 200);
        int sx = rnd(8, 200), sy = rnd(8, 200), sz = rnd(8, 120);
        // Keep the player's corner free so that the map stays sealed around it.
        if (x < -380 && y < -380) x += 200;
        std::string k = kinds[i % 6];
        // Far corners are clipped to the room's inner walls and ceiling. Near corners reach at
        // most 400, 400 and 200, so the clipping cannot turn a box inside out. Liquids get "*"
        // names, which sends their faces through the unlit branch of CheckStructure.
        m << "brush " << k << " " << x << " " << y << " " << z << " " << std::min(x + sx, 512) << " "
          << std::min(y + sy, 512) << " " << std::min(z + sz, 320) << " "
          << (k == "solid" ? "block" + std::to_string(i % 3) : "*" + k) << "\n";
    }
    // A submodel with one solid and one water brush. The water must appear in its render tree and
    // be absent from its clip hulls, and the submodel's trees must not share nodes with the
    // world's.
    m << "}\n{\n\"classname\" \"func_wall\"\nbrush solid 100 100 40 164 132 200 plat\n";
    m << "brush water 100 140 40 164 172 80 *water\n}\n";
    m << "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-480 -480 40\"\n}\n";
    m << "{\n\"classname\" \"light\"\n\"origin\" \"0 0 300\"\n\"light\" \"500\"\n}\n";
    // The second light has its own style and colour, so faces within its reach can carry more than
    // one set of samples.
    m << "{\n\"classname\" \"light\"\n\"origin\" \"-300 300 100\"\n\"light\" \"300\"\n\"style\" \"5\"\n"
         "\"_color\" \"255 128 0\"\n}\n";
    return m.str();
}

// Sampled points: inside brushes they are solid (or the brush's liquid or sky) and in open space empty,
// in the render tree and in each clip hull against the brushes grown by the hull's box.
void CheckAgainstBrushes(const Compiled &c, int version,
                         const std::vector<std::array<double, 6>> &openBoxes) {
    const BspFile &b = c.bsp;
    std::vector<TBrush> brushes = SourceBrushes(c.source);
    std::vector<int> models = EntityModels(brushes);
    // Model numbers run from 0 without gaps, so the highest plus one is their count. Entries of
    // -1, for entities without brushes, do not affect the maximum.
    ASSERT_EQ(b.models.size(), size_t(*std::max_element(models.begin(), models.end()) + 1));
    // A fixed seed makes a failure repeat at the same point.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int lastHull = version == 30 ? 3 : 2;
    int checkedSolid = 0, checkedOpen = 0;
    for (size_t mi = 0; mi < b.models.size(); ++mi) {
        std::vector<const TBrush *> mine;
        for (const TBrush &br : brushes)
            if (models[br.entity] == int(mi)) mine.push_back(&br);
        const mapc::BspModel &m = b.models[mi];
        for (int h = 0; h <= lastHull; ++h) {
            HullBox hb = Hull(version, h);
            SCOPED_TRACE("model " + std::to_string(mi) + " hull " + std::to_string(h));
            for (int i = 0; i < 4000; ++i) {
                double p[3];
                // Points alternate between two sources, so that both solid and open space are well
                // covered even when the brushes fill a small part of the map.
                bool fromBrush = i % 2 == 0;
                if (fromBrush) { // a point inside (or grown around) one of the model's brushes
                    const TBrush &br = *mine[rng() % mine.size()];
                    for (int a = 0; a < 3; ++a) {
                        // A moving box touches a brush when its origin lies in the brush grown by
                        // the mirrored box, hence maxs is taken from the low side and mins from
                        // the high side. With hull 1 of version 29 a floor topped at 0 grows to
                        // 24, the height of a standing player's origin.
                        double lo = br.mins[a] - hb.maxs[a], hi = br.maxs[a] - hb.mins[a];
                        // The range is 8 units wider on both sides, so points just outside the
                        // brush are tried too.
                        p[a] = lo - 8 + unit(rng) * (hi - lo + 16);
                    }
                } else if (mi == 0) {
                    const auto &box = openBoxes[rng() % openBoxes.size()];
                    for (int a = 0; a < 3; ++a)
                        p[a] = box[a] + unit(rng) * (box[a + 3] - box[a]);
                } else {
                    // A submodel has no sealed room around it. The space beside its brushes is
                    // simply empty, so points are drawn from its bounds plus 80 units on each
                    // side.
                    for (int a = 0; a < 3; ++a)
                        p[a] = m.mins[a] - 80 + unit(rng) * (m.maxs[a] - m.mins[a] + 160);
                }
                // Expected contents from the brushes; skip points too close to a boundary.
                int expected = mapc::kContentsEmpty;
                bool nearEdge = false;
                for (const TBrush *br : mine) {
                    int k = ContentsOf(br->contents);
                    // Liquids do not block movement, so they do not exist in clip hulls. Sky does
                    // block, and is turned into solid below.
                    if (h > 0 && k != mapc::kContentsSolid && k != mapc::kContentsSky) continue;
                    double lo[3], hi[3];
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = br->mins[a] - hb.maxs[a];
                        hi[a] = br->maxs[a] - hb.mins[a];
                    }
                    // A point this close to any brush is dropped, even if another brush would
                    // decide its contents. The comparison here is strict while the tree puts
                    // points on a plane in front, so the two need not agree at a boundary.
                    if (NearBox(p, lo, hi, 0.05)) nearEdge = true;
                    if (!Inside(p, lo, hi, 0.05)) continue;
                    if (h > 0) k = mapc::kContentsSolid;
                    // Where brushes overlap the strongest contents win. The table is indexed by
                    // the negated value and ranks solid first, then sky, lava, slime, water and
                    // empty. A block standing in water is thus expected to be solid inside.
                    static const int prio[7] = {0, 0, 5, 1, 2, 3, 4};
                    if (prio[-k] > prio[-expected]) expected = k;
                }
                if (nearEdge) continue;
                // A world point that no brush covers may still lie beyond the outer walls, where a
                // sealed map is filled solid. Empty is expected only inside the listed open boxes.
                if (mi == 0 && expected == mapc::kContentsEmpty) {
                    bool open = false;
                    for (const auto &box : openBoxes) {
                        const double lo[3] = {box[0], box[1], box[2]}, hi[3] = {box[3], box[4], box[5]};
                        open = open || Inside(p, lo, hi, 0.05);
                    }
                    if (!open) continue; // outside the sealed rooms
                }
                int got = h == 0 ? Hull0Contents(b, m.headnode[0], p) : ClipContents(b, m.headnode[h], p);
                ASSERT_EQ(got, expected) << "at " << p[0] << " " << p[1] << " " << p[2];
                (expected == mapc::kContentsEmpty ? checkedOpen : checkedSolid)++;
            }
        }
    }
    // Many points are skipped above. These floors make sure that enough were really compared for a
    // pass to mean something.
    EXPECT_GT(checkedOpen, 1000);
    EXPECT_GT(checkedSolid, 1000);
}

// Open space of the demo map, each box as minimum x, y, z and then maximum x, y, z. The second
// lies below floor level and holds the pool, and the fourth, from y 256 to 272, joins the first to
// the third. Brushes standing inside a box do no harm, because the sampling looks at the brushes
// first.
const std::vector<std::array<double, 6>> kDemoOpen = {{-256, -256, 0, 256, 256, 256},
                                                      {-128, -128, -64, 0, 0, 0},
                                                      {-96, 272, 0, 96, 400, 128},
                                                      {-32, 256, 0, 32, 272, 112}};
// The inside of the walls that RandomMap builds, pillars and liquids included. It has to follow
// any change to those walls.
const std::vector<std::array<double, 6>> kRandomOpen = {{-512, -512, 0, 512, 512, 320}};

// Visibility never hides what is there: for random pairs of open points whose segment crosses no
// solid, the first point's leaf sees the second's.
void CheckVisConservative(const BspFile &b, const std::vector<std::array<double, 6>> &openBoxes) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int head = b.models[0].headnode[0];
    // Draws until a point is not in solid, so points in liquids count as open. After 100 misses it
    // gives up and the caller skips the pair.
    auto randomOpen = [&](double p[3]) {
        for (int tries = 0; tries < 100; ++tries) {
            const auto &box = openBoxes[rng() % openBoxes.size()];
            for (int a = 0; a < 3; ++a)
                p[a] = box[a] + unit(rng) * (box[a + 3] - box[a]);
            if (Hull0Contents(b, head, p) != mapc::kContentsSolid) return true;
        }
        return false;
    };
    int tested = 0;
    for (int i = 0; i < 2000; ++i) {
        double p[3], q[3];
        if (!randomOpen(p) || !randomOpen(q)) continue;
        double len = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                               (q[2] - p[2]) * (q[2] - p[2]));
        // Samples end up less than one unit apart: a distance of 10.4 is cut into 11 steps. The
        // added one also prevents a division by zero when both points coincide.
        int steps = int(len) + 1; // walls are at least 8 units thick
        bool clear = true;
        for (int k = 0; k <= steps && clear; ++k) {
            double x[3];
            for (int a = 0; a < 3; ++a)
                x[a] = p[a] + (q[a] - p[a]) * k / steps;
            // One solid sample is enough to drop the pair. Liquids let the line through, so a view
            // across a water surface has to be in the rows too.
            clear = Hull0Contents(b, head, x) != mapc::kContentsSolid;
        }
        if (!clear) continue;
        int lp = Hull0Leaf(b, head, p), lq = Hull0Leaf(b, head, q);
        bool overrun;
        std::vector<uint8_t> row = ExpandRow(b, lp, overrun);
        // One direction is enough, because CheckStructure has already shown that the rows are
        // mutual. Neither point is in solid, so lq - 1 is a valid bit index.
        ASSERT_TRUE(row[(lq - 1) >> 3] & (1 << ((lq - 1) & 7)))
            << "leaf " << lp << " at " << p[0] << " " << p[1] << " " << p[2] << " does not see leaf " << lq
            << " at " << q[0] << " " << q[1] << " " << q[2];
        ++tested;
    }
    // If nearly all pairs were blocked the loop would prove nothing, so a minimum number of clear
    // lines is required.
    EXPECT_GT(tested, 300);
}

// One compile set-up. With demo set the map comes from the source tree and seed is ignored,
// otherwise RandomMap builds it from the seed.
struct StructureCase {
    const char *name;
    bool demo;
    uint32_t seed;
    int version;
    bool vis;
    bool wad;
};

// GoogleTest finds this by argument lookup and shows the case name in its messages. Without it the
// struct would be printed as raw bytes.
void PrintTo(const StructureCase &c, std::ostream *os) {
    *os << c.name;
}

class MapStructure : public ::testing::TestWithParam<StructureCase> {};

TEST_P(MapStructure, LumpsIndicesHullsAndLight) {
    const StructureCase &tc = GetParam();
    mapc::Options opt;
    opt.version = tc.version;
    opt.vis = tc.vis;
    opt.wadTextures = tc.wad;
    Compiled c = CompileText(tc.demo ? DemoMapSource() : RandomMap(tc.seed), opt);
    // Structure goes first, because the later checks follow trees and rows that it has proved to
    // be in range. The wrapper ends the test at a fatal failure inside the helper, where going on
    // would just add misleading errors.
    ASSERT_NO_FATAL_FAILURE(CheckStructure(c.bsp, tc.version, c.lit));
    ASSERT_NO_FATAL_FAILURE(CheckAgainstBrushes(c, tc.version, tc.demo ? kDemoOpen : kRandomOpen));
    if (tc.vis) {
        ASSERT_NO_FATAL_FAILURE(CheckVisConservative(c.bsp, tc.demo ? kDemoOpen : kRandomOpen));
    } else {
        EXPECT_TRUE(c.bsp.visibility.empty());
        for (const mapc::BspLeaf &l : c.bsp.leaves)
            EXPECT_EQ(l.visofs, -1);
    }
    for (const mapc::BspMiptex &t : c.bsp.textures) {
        // A texture entry has a 40-byte header: a 16-byte name, width, height and four offsets. A
        // named-only texture is that header with offset 0, while an embedded one starts its pixels
        // right behind it.
        if (tc.wad) {
            EXPECT_EQ(t.offsets[0], 0u) << "a WAD3 texture is named only";
            EXPECT_EQ(t.bytes.size(), 40u);
        } else {
            EXPECT_EQ(t.offsets[0], 40u);
        }
    }
}

// Both versions run on both map sources, with visibility off once for each source. GoogleTest
// allows just letters, digits and underscores in these names, which is why they hold no dashes.
INSTANTIATE_TEST_SUITE_P(Maps, MapStructure,
                         ::testing::Values(StructureCase{"demo29", true, 0, 29, true, false},
                                           StructureCase{"demo30", true, 0, 30, true, false},
                                           StructureCase{"demo29novis", true, 0, 29, false, false},
                                           StructureCase{"demo30wad", true, 0, 30, true, true},
                                           StructureCase{"random29a", false, 1, 29, true, false},
                                           StructureCase{"random29b", false, 2, 29, false, false},
                                           StructureCase{"random30", false, 3, 30, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every open point of the world lies in a leaf that lists faces; the underwater leaf's contents and the
// door submodel's entity key come through.
TEST(MapCompiler, DemoMapContentsAndEntities) {
    Compiled c = CompileText(DemoMapSource(), mapc::Options());
    const BspFile &b = c.bsp;
    ASSERT_EQ(b.models.size(), 2u);
    // Probe points in the pool below the floor, in the middle of the main room, and above its
    // 256-unit ceiling where the sky brush is.
    double inWater[3] = {-64, -64, -32}, inAir[3] = {0, 0, 100}, inSky[3] = {0, 0, 270};
    EXPECT_EQ(Hull0Contents(b, b.models[0].headnode[0], inWater), mapc::kContentsWater);
    EXPECT_EQ(Hull0Contents(b, b.models[0].headnode[0], inAir), mapc::kContentsEmpty);
    EXPECT_EQ(Hull0Contents(b, b.models[0].headnode[0], inSky), mapc::kContentsSky);
    // Sealed: the void outside the walls is solid in every hull.
    double outside[3] = {1000, 1000, 100};
    EXPECT_EQ(Hull0Contents(b, b.models[0].headnode[0], outside), mapc::kContentsSolid);
    EXPECT_EQ(ClipContents(b, b.models[0].headnode[1], outside), mapc::kContentsSolid);
    // The step is 18 high: a standing player's hull point (origin 24 above the feet) is clear just above it.
    double onStep[3] = {192, 0, 18 + 24 + 0.5}, inStep[3] = {192, 0, 18 + 24 - 0.5};
    // The clip hull already contains the player's size, so the boundary for the origin is 18 + 24
    // = 42. The probes at 42.5 and 41.5 lie half a unit to either side.
    EXPECT_EQ(ClipContents(b, b.models[0].headnode[1], onStep), mapc::kContentsEmpty);
    EXPECT_EQ(ClipContents(b, b.models[0].headnode[1], inStep), mapc::kContentsSolid);
    // The compiler adds the "model" key behind the entity's own keys. "*1" is how the door entity
    // finds submodel 1.
    EXPECT_NE(b.entities.find("\"classname\" \"func_door\"\n\"angle\" \"-1\"\n\"speed\" \"100\"\n\"lip\" "
                              "\"8\"\n\"model\" \"*1\""),
              std::string::npos);
    // Position 2 is right behind "{" and a line feed, so worldspawn is the first entity and
    // classname its first key. The lump must also end in a zero byte, since it is read as a C
    // string.
    EXPECT_EQ(b.entities.find("\"classname\" \"worldspawn\""), 2u);
    EXPECT_EQ(b.entities.back(), '\0');
    // Each face is listed by some open leaf, and the faces seen from the water leaf include the pool.
    std::set<int> listed(b.marksurfaces.begin(), b.marksurfaces.end());
    for (int f = b.models[0].firstface; f < b.models[0].firstface + b.models[0].numfaces; ++f)
        EXPECT_TRUE(listed.count(f)) << "world face " << f << " in no leaf";
    int waterLeaf = Hull0Leaf(b, b.models[0].headnode[0], inWater);
    ASSERT_GT(waterLeaf, 0);
    EXPECT_GT(b.leaves[waterLeaf].nummarksurfaces, 0);
    // Ambient sound levels: water near the pool, wind under the sky window, both fading with distance.
    double abovePool[3] = {-64, -64, 20}, underSky[3] = {0, 0, 240}, closet[3] = {0, 380, 40};
    const mapc::BspLeaf &pool = b.leaves[Hull0Leaf(b, b.models[0].headnode[0], abovePool)];
    const mapc::BspLeaf &window = b.leaves[Hull0Leaf(b, b.models[0].headnode[0], underSky)];
    const mapc::BspLeaf &back = b.leaves[Hull0Leaf(b, b.models[0].headnode[0], closet)];
    // The levels are compared loosely, a high floor near the source and a lower value in the far
    // closet, so the falloff can be tuned without touching this test.
    EXPECT_GT(pool.ambient[0], 150);
    EXPECT_GT(window.ambient[1], 150);
    EXPECT_LT(back.ambient[0], pool.ambient[0]);
    EXPECT_LT(back.ambient[1], window.ambient[1]);
    // The bitwise or is zero only if both levels are.
    EXPECT_EQ(pool.ambient[2] | pool.ambient[3], 0) << "no slime or lava in the map";
    // Submodel 1 is the door, bounded by its brush.
    EXPECT_EQ(b.models[1].mins[0], -32);
    // Bounds come from the door's own brush. Visleafs are counted for the world alone, so a
    // submodel has 0.
    EXPECT_EQ(b.models[1].maxs[1], 270);
    EXPECT_EQ(b.models[1].visleafs, 0);
}

// Light: a sample in the open under a light is bright, one shadowed by a slab is not, and the .lit's
// colour follows the light's colour.
TEST(MapCompiler, LightFollowsDistanceShadowAndColour) {
    // The slab spans x 64 to 192 at height 96 to 112, between the light at (128, 0, 200) and the
    // floor below it. The rotating model is built around x 2000 and moved by its origin: 2000 -
    // 2120 = -120, so it stands inside the room.
    std::string map = "{\n\"classname\" \"worldspawn\"\n"
                      "brush solid -272 -272 -16 272 272 0 floor\n"
                      "brush solid -272 -272 256 272 272 272 floor\n"
                      "brush solid -272 -272 0 -256 272 256 floor\n"
                      "brush solid 256 -272 0 272 272 256 floor\n"
                      "brush solid -272 -272 0 272 -256 256 floor\n"
                      "brush solid -272 256 0 272 272 256 floor\n"
                      "brush solid 64 -64 96 192 64 112 slab\n"
                      "}\n"
                      // A model built far away, placed by its origin under the light.
                      "{\n\"classname\" \"func_rotating\"\n\"origin\" \"-2120 0 0\"\n"
                      "brush solid 1992 -8 56 2008 8 72 rot\n}\n"
                      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n"
                      "{\n\"classname\" \"light\"\n\"origin\" \"128 0 200\"\n\"light\" \"600\"\n\"_color\" "
                      "\"1 0.25 0\"\n}\n";
    Compiled c = CompileText(map, mapc::Options());
    const BspFile &b = c.bsp;
    // Sample value of the upward floor face (plane z = 0) at a point.
    auto floorSample = [&](double x, double y, int channel) -> int {
        for (const mapc::BspFace &f : b.faces) {
            const mapc::BspPlane &pl = b.planes[f.plane];
            // Other faces are passed over: walls, the slab's sides, the floor's underside and
            // anything without light samples.
            if (pl.type != 2 || pl.dist != 0 || f.side != 0 || f.lightofs < 0) continue;
            // Floor pieces are rectangles, cut along the axes, so their bounding box is enough to
            // decide whether the point lies on them.
            double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
            for (int i = 0; i < f.numedges; ++i) {
                int v = EdgeStart(b, b.surfedges[f.firstedge + i]);
                for (int a = 0; a < 2; ++a) {
                    lo[a] = std::min(lo[a], double(b.vertices[v * 3 + a]));
                    hi[a] = std::max(hi[a], double(b.vertices[v * 3 + a]));
                }
            }
            if (x < lo[0] || x > hi[0] || y < lo[1] || y > hi[1]) continue;
            int mins[2], ext[2];
            mapc::FaceExtents(b, f, mins, ext);
            const mapc::BspTexinfo &t = b.texinfo[f.texinfo];
            // Texture coordinates of the point. The z term is left out because the floor lies at z
            // = 0.
            double s = x * t.vecs[0][0] + y * t.vecs[0][1] + t.vecs[0][3];
            double tt = x * t.vecs[1][0] + y * t.vecs[1][1] + t.vecs[1][3];
            // Samples are 16 units apart from the face's minimum, so this rounds to the nearest
            // one. At 50 units along s it is sample 3.
            int i = int(std::lround((s - mins[0]) / 16)), j = int(std::lround((tt - mins[1]) / 16));
            // Samples are stored in rows along s. With an extent of 256 a row has 17 samples, so
            // column 3 of row 2 is number 2 * 17 + 3 = 37. This reads the first style's set, which
            // comes first.
            size_t idx = size_t(f.lightofs) + size_t(j) * (ext[0] / 16 + 1) + i;
            // A negative channel asks for the grey value in the map itself. 0 to 2 pick red, green
            // or blue from the .lit data, which has the same sample order.
            if (channel < 0) return b.lighting.at(idx);
            return c.lit.at(8 + idx * 3 + channel);
        }
        // ADD_FAILURE records the error without returning, which a lambda with a result needs. The
        // -1 that follows lies outside the range of real samples.
        ADD_FAILURE() << "no floor face at " << x << " " << y;
        return -1;
    };
    // The ray from the light to (-120, 0) comes down to the slab's top height of 112 at about x
    // 19, well clear of the slab's edge at 64. The point (128, 0) is straight below the light with
    // the slab in between. The third point is in a far corner.
    int lit = floorSample(-120, 0, -1), shadow = floorSample(128, 0, -1), far = floorSample(-240, -240, -1);
    EXPECT_GT(lit, 80);
    EXPECT_LT(shadow, 5) << "the slab casts no shadow";
    EXPECT_GT(lit, far);
    // The light is four times as strong in red as in green. Asking for three times plus 10 leaves
    // room for rounding.
    EXPECT_GT(floorSample(-120, 0, 0), 3 * floorSample(-120, 0, 1) + 10) << "red light";
    EXPECT_EQ(floorSample(-120, 0, 2), 0) << "no blue in the light";
    EXPECT_EQ(floorSample(-120, 0, -1), floorSample(-120, 0, 0)) << "grey light keeps the brightest channel";
    // The placed model's top is lit where the model stands, not where its brushes were built.
    ASSERT_EQ(b.models.size(), 2u);
    int topLight = -1;
    for (int fi = b.models[1].firstface; fi < b.models[1].firstface + b.models[1].numfaces; ++fi) {
        const mapc::BspFace &f = b.faces[fi];
        // Picks the upward face at the height of the brush's top. The origin moves the model along
        // x only, so its height in model coordinates is still 72.
        if (b.planes[f.plane].type != 2 || b.planes[f.plane].dist != 72 || f.side != 0) continue;
        int mins[2], ext[2];
        mapc::FaceExtents(b, f, mins, ext);
        // Takes the brightest of the first style's samples, so one in shadow or at the rim does
        // not matter.
        for (int k = 0; k < (ext[0] / 16 + 1) * (ext[1] / 16 + 1); ++k)
            topLight = std::max<int>(topLight, b.lighting.at(f.lightofs + k));
    }
    EXPECT_GT(topLight, 40);
}

// Rooms A and B are joined only through openings into a corridor north of a block between them: A sees
// the corridor through its opening, never B.
TEST(MapCompiler, VisibilitySeparatesRoomsAroundACorner) {
    // Both rooms lie south of y 0, and each has one passage north, from y 0 to 256, along the
    // block. A straight line leaving room A that way is still heading north when it reaches the
    // corridor, so it cannot come back south into room B.
    std::string map = "{\n\"classname\" \"worldspawn\"\n"
                      "brush solid -528 -528 -16 528 528 0 f\n"
                      "brush solid -528 -528 128 528 528 144 f\n"
                      "brush solid -528 -528 0 -512 528 128 f\n"
                      "brush solid 512 -528 0 528 528 128 f\n"
                      "brush solid -528 -528 0 528 -512 128 f\n"
                      "brush solid -528 512 0 528 528 128 f\n"
                      "brush solid -256 -512 0 256 256 128 f\n" // the block between the rooms
                      "brush solid -512 0 0 -320 256 128 f\n"   // room A's north wall, opening x -320..-256
                      "brush solid 320 0 0 512 256 128 f\n"     // room B's north wall, opening x 256..320
                      "}\n"
                      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-400 -400 24\"\n}\n"
                      "{\n\"classname\" \"light\"\n\"origin\" \"0 450 64\"\n}\n";
    Compiled c = CompileText(map, mapc::Options());
    const BspFile &b = c.bsp;
    ASSERT_NO_FATAL_FAILURE(CheckStructure(b, 29, c.lit));
    // All probes are at half the room's height, clear of floor and ceiling.
    auto leafAt = [&](double x, double y) {
        double p[3] = {x, y, 64};
        return Hull0Leaf(b, b.models[0].headnode[0], p);
    };
    auto sees = [&](int from, int to) {
        bool overrun;
        std::vector<uint8_t> row = ExpandRow(b, from, overrun);
        return bool(row[(to - 1) >> 3] & (1 << ((to - 1) & 7)));
    };
    int roomA = leafAt(-400, -400), roomB = leafAt(400, -400), corridorA = leafAt(-400, 400);
    int corridorMid = leafAt(0, 400);
    // The solid leaf and a failed walk are ruled out first, since "to - 1" has to be a valid bit
    // index in sees.
    for (int l : {roomA, roomB, corridorA, corridorMid})
        ASSERT_GT(l, 0);
    // If both points fell into one leaf, the view through the opening would hold trivially and
    // prove nothing.
    ASSERT_NE(roomA, corridorA);
    EXPECT_FALSE(sees(roomA, roomB)) << "room B seen from room A";
    EXPECT_TRUE(sees(roomA, corridorA)) << "the corridor behind the opening is not seen from room A";
    // The middle of the corridor does see room B, so the separation above is not just a room that
    // nobody sees.
    EXPECT_TRUE(sees(corridorMid, roomB));
}

// Source errors name the line and the fault.
TEST(MapCompiler, SourceErrors) {
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "no entities"},
        {"{\n\"classname\" \"light\"\n}\n", "line 1: first entity must be worldspawn"},
        {"{\n\"classname\" \"worldspawn\"\n}\n", "line 1: worldspawn has no brushes"},
        {"{\n\"classname\" \"worldspawn\"\nbrush rock 0 0 0 8 8 8 t\n}\n",
         "line 3: unknown contents 'rock' (solid, water, slime, lava or sky)"},
        {"{\n\"classname\" \"worldspawn\"\nbrush solid 0 0 0 8 0 8 t\n}\n", "line 3: brush has min >= max"},
        {"{\n\"classname\" \"worldspawn\"\nbrush solid 0 0 0 8 8 99999 t\n}\n",
         "line 3: coordinate 99999 out of range"},
        {"{\n\"classname\" \"worldspawn\"\nbrush solid 0 0 0 8 8 8.5 t\n}\n",
         "line 3: expected an integer, got '8.5'"},
        {"{\n\"classname\" \"worldspawn\"\nbrush solid 0 0 0 8 8 8 abcdefghijklmnop\n}\n",
         "line 3: texture name 'abcdefghijklmnop' must have 1 to 15 characters"},
        {"{\n\"classname\" \"worldspawn\"\nbrush solid 0 0 0 8 8 8 t\n", "line 1: unexpected end of file"},
        {"{\n\"classname\" \"worldspawn\n}\n", "line 2: unterminated quoted text"},
        {"{\n\"classname\" \"worldspawn\"\nbrush solid 0 0 0 8 8 8 t\n}\n{\n\"classname\" "
         "\"light\"\n\"style\" \"300\"\n\"origin\" \"0 0 0\"\n}\n",
         "line 5: light style must be 0..254"},
    };
    for (const Case &tc : cases) {
        mapc::Result r = mapc::Compile(tc.text, mapc::Options());
        EXPECT_FALSE(r.ok) << tc.text;
        // The whole message is compared, so a change of wording in the compiler has to be made
        // here too.
        EXPECT_EQ(r.error, tc.error) << tc.text;
    }
    // The source is valid here, so the error can come from the version alone.
    mapc::Options bad;
    bad.version = 31;
    EXPECT_EQ(mapc::Compile("{\n\"classname\" \"worldspawn\"\nbrush solid 0 0 0 8 8 8 t\n}\n", bad).error,
              "version must be 29 or 30");
}

// Any white space separates tokens (a vertical tab once stalled the tokenizer).
TEST(MapCompiler, AnyWhiteSpaceSeparatesTokens) {
    // The text holds no line feed, so a brush has to be complete after its texture name and not at
    // the end of a line.
    mapc::Result r =
        mapc::Compile("{\f\"classname\"\v\"worldspawn\"\vbrush\fsolid 0 0 0 8 8 8 t\v}", mapc::Options());
    EXPECT_TRUE(r.ok) << r.error;
}

// A map that is not sealed keeps its outside empty and its outward faces.
TEST(MapCompiler, LeakKeepsOutsideEmpty) {
    // A single slab in the void with the player's start above it, so nothing encloses the start.
    std::string map = "{\n\"classname\" \"worldspawn\"\nbrush solid -64 -64 -16 64 64 0 ground\n}\n"
                      "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n";
    mapc::Result r = mapc::Compile(map, mapc::Options());
    ASSERT_TRUE(r.ok) << r.error;
    // A leak is reported beside a successful result. It is not an error, and a usable map still
    // comes out.
    EXPECT_TRUE(r.leaked);
    BspFile b;
    std::string err;
    ASSERT_TRUE(mapc::ReadBsp(r.bsp, b, err)) << err;
    // All six sides of the slab border on empty space and have to stay. In a sealed map the sides
    // turned to the outside would border on solid instead.
    EXPECT_EQ(b.faces.size(), 6u);
    double above[3] = {0, 0, 10}, below[3] = {0, 0, -100}, in[3] = {0, 0, -8};
    EXPECT_EQ(Hull0Contents(b, b.models[0].headnode[0], above), mapc::kContentsEmpty);
    EXPECT_EQ(Hull0Contents(b, b.models[0].headnode[0], below), mapc::kContentsEmpty);
    EXPECT_EQ(Hull0Contents(b, b.models[0].headnode[0], in), mapc::kContentsSolid);
}

// The reader refuses what the engine's loader refuses: a lump of a wrong size, a lump outside the file.
TEST(MapCompiler, ReaderRefusesBadLumps) {
    mapc::Result r = mapc::Compile(DemoMapSource(), mapc::Options());
    ASSERT_TRUE(r.ok);
    BspFile b;
    std::string err;
    std::vector<uint8_t> bad = r.bsp;
    // The header is a 4-byte version and then 8 bytes per lump, offset before length, both
    // little-endian. These four bytes are the length. A plane takes 20 bytes, so 30 is not a whole
    // number of planes.
    bad[4 + 8 * mapc::kLumpPlanes + 4] = 30; // planes lump of 30 bytes
    bad[4 + 8 * mapc::kLumpPlanes + 5] = 0;
    bad[4 + 8 * mapc::kLumpPlanes + 6] = 0;
    bad[4 + 8 * mapc::kLumpPlanes + 7] = 0;
    EXPECT_FALSE(mapc::ReadBsp(bad, b, err));
    // Each case starts from the good file again, so one fault at a time is tested.
    bad = r.bsp;
    // This sets the top byte of the lump's offset, which puts it near two thousand million, far
    // beyond the file.
    bad[4 + 8 * mapc::kLumpModels + 3] = 0x7f; // offset far past the end
    EXPECT_FALSE(mapc::ReadBsp(bad, b, err));
    // Fifty bytes end in the middle of the lump table, so the reader has to check the header's
    // size before it reads the table.
    bad.resize(50);
    EXPECT_FALSE(mapc::ReadBsp(bad, b, err));
}

// The front end writes the map and, for version 29, the ".lit" beside it; the build's demo maps are the
// same files.
TEST(MapCompiler, FrontEndAndDemoFiles) {
    testsupport::TempDir dir;
    std::string exe = std::string(SARDOVIN_BINARY_DIR) + "/tools/sardovin-mapc";
    std::string src = std::string(SARDOVIN_SOURCE_DIR) + "/demo/maps/test1.map";
    // The .lit name is not an argument. The program derives it from the map's name, and the
    // comparison further down reads it from there.
    testsupport::RunResult run = testsupport::RunCommand(exe + " " + src + " " + dir.file("t.bsp"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = testsupport::RunCommand(exe + " -v30 -novis " + src + " " + dir.file("t30.bsp"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // ReadFile returns empty text for a file that does not exist, so this holds when version 30
    // writes no .lit.
    EXPECT_EQ(testsupport::ReadFile(dir.file("t30.lit")), "");
    mapc::Result r = mapc::Compile(DemoMapSource(), mapc::Options());
    // Byte equality between the program, a compile in this process and the build's own files
    // demands a deterministic compiler: the same source and options must give the same bytes on
    // each run.
    EXPECT_EQ(Bytes(testsupport::ReadFile(dir.file("t.bsp"))), r.bsp);
    EXPECT_EQ(Bytes(testsupport::ReadFile(dir.file("t.lit"))), r.lit);
    std::string demo = std::string(SARDOVIN_BINARY_DIR) + "/demo/vo1/maps/";
    EXPECT_EQ(Bytes(testsupport::ReadFile(demo + "test1.bsp")), r.bsp);
    EXPECT_EQ(Bytes(testsupport::ReadFile(demo + "test1.lit")), r.lit);
    mapc::Options v30;
    v30.version = 30;
    EXPECT_EQ(Bytes(testsupport::ReadFile(demo + "test1_v30.bsp")), mapc::Compile(DemoMapSource(), v30).bsp);
    // A source that cannot be read has to give exit code 1 and a message. RunCommand joins error
    // output to normal output, so the text is found wherever it was printed.
    run = testsupport::RunCommand(exe + " " + dir.file("missing.map") + " " + dir.file("x.bsp"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("cannot read"), std::string::npos);
    EXPECT_EQ(mapc::LitFileName("maps/test1.bsp"), "maps/test1.lit");
    // The file name is cut at its first dot, not its last, so "x.y.bsp" becomes "x.lit". Dots in
    // the directory part are left alone.
    EXPECT_EQ(mapc::LitFileName("a.dir/x.y.bsp"), "a.dir/x.lit");
}

} // namespace

namespace {

// The mean colour of a texture's pixels through the map palette, and its hue in degrees.
struct MeanColour {
    // Channel means on the palette's 0 to 255 scale.
    double r = 0, g = 0, b = 0;
    // The hue of the usual colour wheel, red at 0, green at 120 and blue at 240. For (200, 100,
    // 50) the spread is 150 and the hue (100 - 50) / 150 * 60 = 20 degrees. Pure grey has no hue
    // and gives -1, so check the saturation before comparing hues.
    double Hue() const {
        double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
        if (d <= 0) return -1;
        double h = mx == r ? std::fmod((g - b) / d, 6.0) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
        h *= 60;
        // fmod keeps the sign, so a red leaning to blue comes out negative: (200, 50, 100) gives
        // -20 and is turned into 340.
        return h < 0 ? h + 360 : h;
    }
    // 0 for grey and 1 for a colour that lacks one channel: (200, 100, 50) gives 1 - 50 / 200 =
    // 0.75. Black is taken as 0 to avoid a division by zero.
    double Saturation() const {
        return std::max({r, g, b}) > 0 ? 1 - std::min({r, g, b}) / std::max({r, g, b}) : 0;
    }
};

// The pixels are palette indices, so each one is looked up as three bytes before averaging.
// Averaging the indices themselves would mean nothing.
MeanColour MeanOf(const std::string &name) {
    std::vector<uint8_t> pal = mapc::MapPalette(), px = mapc::TexturePixels(name, 64, 64);
    MeanColour m;
    for (uint8_t i : px) {
        m.r += pal[i * 3];
        m.g += pal[i * 3 + 1];
        m.b += pal[i * 3 + 2];
    }
    m.r /= px.size();
    m.g /= px.size();
    m.b /= px.size();
    return m;
}

// Hue is a circle, so the shorter way round counts: 350 and 10 are 20 degrees apart, not 340.
double HueDistance(double a, double b) {
    double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

} // namespace

// A texture's colour follows the words of its name, whatever else the name holds: brick, stone and
// metal differ in hue, the first word found decides, and a name without any is plain grey.
TEST(MapCompiler, TextureColoursFollowTheirNames) {
    MeanColour brick = MeanOf("brick1"), stone = MeanOf("stone1"), metal = MeanOf("metal1");
    // Saturation is tested first, because the hue of a nearly grey texture is unstable and the
    // comparisons below would be chance.
    for (const MeanColour *c : {&brick, &stone, &metal})
        ASSERT_GT(c->Saturation(), 0.15) << "a coloured texture";
    EXPECT_GT(HueDistance(brick.Hue(), stone.Hue()), 25) << brick.Hue() << " vs " << stone.Hue();
    EXPECT_GT(HueDistance(brick.Hue(), metal.Hue()), 90) << brick.Hue() << " vs " << metal.Hue();
    EXPECT_GT(HueDistance(stone.Hue(), metal.Hue()), 90) << stone.Hue() << " vs " << metal.Hue();
    EXPECT_GT(metal.b, metal.r) << "metal is a cool colour";
    EXPECT_GT(brick.r, brick.b * 1.5) << "brick is red";
    // Other names: the same word, the same colour; the first word of the name decides.
    EXPECT_NEAR(MeanOf("old_brick_7").Hue(), brick.Hue(), 5);
    EXPECT_NEAR(MeanOf("stonefloor").Hue(), stone.Hue(), 5);
    EXPECT_NEAR(MeanOf("metalwall").Hue(), metal.Hue(), 5);
    EXPECT_GT(MeanOf("grass1").g, MeanOf("grass1").r) << "grass is green";
    EXPECT_GT(MeanOf("wood1").r, MeanOf("wood1").b * 1.5) << "wood is brown";
    // None of these names contains a material word, so they have to fall back to grey. Saturation
    // is tested instead of hue, which grey does not have.
    for (const char *plain : {"xyzzy", "a", "q1"}) {
        MeanColour c = MeanOf(plain);
        EXPECT_LT(c.Saturation(), 0.02) << plain << " is grey";
    }
    // Names that differ only in their number used to land on any colour (pink and purple among them).
    for (const char *name : {"brick2", "brick3", "brick9"})
        EXPECT_NEAR(MeanOf(name).Hue(), brick.Hue(), 5) << name;
}
