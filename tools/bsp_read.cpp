// Decodes a BSP file into its lumps, record by record, for checks by tests and tools.
#include "mapc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mapc {
namespace {

// Cursor over little-endian bytes that it does not own. The reads do not test pos against size, so
// the caller must prove the range long enough first.
struct Reader {
    const uint8_t *p;
    size_t size, pos = 0;
    uint32_t U32() {
        // Each byte is widened to 32 bits before its shift, since a high byte shifted by 24 would
        // not fit an int. Bytes 01 02 00 00 give 513, whatever the host's byte order.
        uint32_t v = uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 8 | uint32_t(p[pos + 2]) << 16 |
                     uint32_t(p[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint16_t U16() {
        uint16_t v = static_cast<uint16_t>(p[pos] | p[pos + 1] << 8);
        pos += 2;
        return v;
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    float F32() {
        uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

} // namespace

// Checks the header, the lump bounds and the record sizes before decoding, so the loops over
// fixed-size records need no tests of their own. A false return leaves out partly filled and a
// reason in error; success leaves error as it was.
bool ReadBsp(const std::vector<uint8_t> &data, BspFile &out, std::string &error) {
    out = BspFile();
    const size_t headerSize = 4 + 8 * kNumLumps;
    if (data.size() < headerSize) {
        error = "file shorter than its header";
        return false;
    }
    Reader h{data.data(), data.size()};
    out.version = h.I32();
    for (int l = 0; l < kNumLumps; ++l) {
        out.lumpOffset[l] = h.U32();
        out.lumpLength[l] = h.U32();
        // The sum is taken in 64 bits: offset 0xFFFFFFFF plus length 2 would wrap to 1 in 32 bits
        // and pass.
        if (uint64_t(out.lumpOffset[l]) + out.lumpLength[l] > data.size()) {
            error = "lump " + std::to_string(l) + " lies outside the file";
            return false;
        }
    }
    // Bytes per record on disk, in lump order. An entry must equal the sum of the reads in its
    // loop, such as 4 + 2 * 2 = 8 for a clipnode. Size 1 marks lumps taken as plain bytes, which
    // pass the remainder test at any length.
    static const size_t recordSize[kNumLumps] = {1, 20, 1, 12, 1, 24, 40, 20, 1, 8, 28, 2, 4, 4, 64};
    for (int l = 0; l < kNumLumps; ++l)
        if (out.lumpLength[l] % recordSize[l]) {
            error = "lump " + std::to_string(l) + " length is not a whole number of records";
            return false;
        }
    auto lump = [&](int l) { return Reader{data.data() + out.lumpOffset[l], out.lumpLength[l]}; };
    auto count = [&](int l) { return out.lumpLength[l] / recordSize[l]; };

    out.entities.assign(reinterpret_cast<const char *>(data.data()) + out.lumpOffset[kLumpEntities],
                        out.lumpLength[kLumpEntities]);
    {
        Reader r = lump(kLumpPlanes);
        out.planes.resize(count(kLumpPlanes));
        for (BspPlane &p : out.planes) {
            for (float &n : p.normal)
                n = r.F32();
            p.dist = r.F32();
            p.type = r.I32();
        }
    }
    {
        Reader r = lump(kLumpVertices);
        // Three floats per vertex in one flat array: vertex i starts at i * 3, which is how
        // FaceExtents finds it.
        out.vertices.resize(count(kLumpVertices) * 3);
        for (float &v : out.vertices)
            v = r.F32();
    }
    out.visibility.assign(data.begin() + out.lumpOffset[kLumpVisibility],
                          data.begin() + out.lumpOffset[kLumpVisibility] + out.lumpLength[kLumpVisibility]);
    out.lighting.assign(data.begin() + out.lumpOffset[kLumpLighting],
                        data.begin() + out.lumpOffset[kLumpLighting] + out.lumpLength[kLumpLighting]);
    {
        Reader r = lump(kLumpNodes);
        out.nodes.resize(count(kLumpNodes));
        for (BspNode &n : out.nodes) {
            n.plane = r.I32();
            for (int16_t &c : n.children)
                c = r.I16();
            for (int16_t &m : n.mins)
                m = r.I16();
            for (int16_t &m : n.maxs)
                m = r.I16();
            n.firstface = r.U16();
            n.numfaces = r.U16();
        }
    }
    {
        Reader r = lump(kLumpTexinfo);
        out.texinfo.resize(count(kLumpTexinfo));
        for (BspTexinfo &t : out.texinfo) {
            for (auto &row : t.vecs)
                for (float &v : row)
                    v = r.F32();
            t.miptex = r.I32();
            t.flags = r.I32();
        }
    }
    {
        Reader r = lump(kLumpFaces);
        out.faces.resize(count(kLumpFaces));
        for (BspFace &f : out.faces) {
            f.plane = r.I16();
            f.side = r.I16();
            f.firstedge = r.I32();
            f.numedges = r.I16();
            f.texinfo = r.I16();
            // Reader has no byte read, so pos is stepped by hand; without that, lightofs would
            // start on the style bytes.
            for (uint8_t &s : f.styles)
                s = r.p[r.pos++];
            f.lightofs = r.I32();
        }
    }
    {
        Reader r = lump(kLumpClipnodes);
        out.clipnodes.resize(count(kLumpClipnodes));
        for (BspClipnode &c : out.clipnodes) {
            c.plane = r.I32();
            for (int16_t &ch : c.children)
                ch = r.I16();
        }
    }
    {
        Reader r = lump(kLumpLeaves);
        out.leaves.resize(count(kLumpLeaves));
        for (BspLeaf &l : out.leaves) {
            l.contents = r.I32();
            l.visofs = r.I32();
            for (int16_t &m : l.mins)
                m = r.I16();
            for (int16_t &m : l.maxs)
                m = r.I16();
            l.firstmarksurface = r.I16();
            l.nummarksurfaces = r.I16();
            for (uint8_t &a : l.ambient)
                a = r.p[r.pos++];
        }
    }
    {
        Reader r = lump(kLumpMarksurfaces);
        out.marksurfaces.resize(count(kLumpMarksurfaces));
        for (int16_t &m : out.marksurfaces)
            m = r.I16();
    }
    {
        Reader r = lump(kLumpEdges);
        out.edges.resize(count(kLumpEdges) * 2);
        for (uint16_t &e : out.edges)
            e = r.U16();
    }
    {
        Reader r = lump(kLumpSurfedges);
        out.surfedges.resize(count(kLumpSurfedges));
        for (int32_t &e : out.surfedges)
            e = r.I32();
    }
    {
        Reader r = lump(kLumpModels);
        out.models.resize(count(kLumpModels));
        for (BspModel &m : out.models) {
            for (float &v : m.mins)
                v = r.F32();
            for (float &v : m.maxs)
                v = r.F32();
            for (float &v : m.origin)
                v = r.F32();
            for (int32_t &hn : m.headnode)
                hn = r.I32();
            m.visleafs = r.I32();
            m.firstface = r.I32();
            m.numfaces = r.I32();
        }
    }
    // An empty texture lump is accepted and leaves the list empty. Otherwise the lump holds a
    // count, that many offsets, and entries found by their offset from the lump's start.
    if (out.lumpLength[kLumpTextures] > 0) {
        Reader r = lump(kLumpTextures);
        if (r.size < 4) {
            error = "texture lump too short";
            return false;
        }
        int32_t n = r.I32();
        // Limits the count by the lump's size before anything is allocated from it: 3 textures
        // need 3 * 4 + 4 = 16 bytes.
        if (n < 0 || uint64_t(n) * 4 + 4 > r.size) {
            error = "bad texture count";
            return false;
        }
        std::vector<int32_t> offsets(n);
        for (int32_t &o : offsets)
            o = r.I32();
        out.textures.resize(n);
        for (int32_t i = 0; i < n; ++i) {
            // An offset of -1 is an empty slot. It keeps its place in the list, so the textures
            // after it keep their numbers.
            if (offsets[i] == -1) continue;
            if (offsets[i] < 0 || uint64_t(offsets[i]) + 40 > r.size) {
                error = "texture entry outside the lump";
                return false;
            }
            // The entry runs to the next entry that starts after it, or to the lump's end.
            size_t end = r.size;
            // Offsets may be in any order, so the whole list is scanned. With 20, 100 and 60 in a
            // 200-byte lump, the entry at 20 ends at 60 and the one at 100 ends at 200.
            for (int32_t o : offsets)
                if (o > offsets[i] && size_t(o) < end) end = size_t(o);
            BspMiptex &t = out.textures[i];
            t.present = true;
            Reader e{r.p + offsets[i], end - size_t(offsets[i])};
            // The 17th byte stays zero, so a name that fills all 16 bytes still ends.
            char name[17] = {};
            std::memcpy(name, e.p, 16);
            t.name = name;
            e.pos = 16;
            t.width = e.U32();
            t.height = e.U32();
            for (uint32_t &o : t.offsets)
                o = e.U32();
            t.bytes.assign(e.p, e.p + e.size);
        }
    }
    return true;
}

// Projects a face's corners onto its texture axes and widens the result to whole 16-unit steps. An
// index outside its list throws std::out_of_range from at().
void FaceExtents(const BspFile &bsp, const BspFace &face, int texturemins[2], int extents[2]) {
    const BspTexinfo &tex = bsp.texinfo.at(face.texinfo);
    float mins[2] = {99999, 99999}, maxs[2] = {-99999, -99999};
    for (int i = 0; i < face.numedges; ++i) {
        int32_t e = bsp.surfedges.at(face.firstedge + i);
        // The sign of a surfedge gives its direction: 5 takes edges[10], the first vertex, and -5
        // takes edges[11], the second. One vertex per edge is enough, as the next edge starts
        // where this one ends. Negating in 64 bits also covers the lowest int32, which has no
        // positive twin.
        int v = e >= 0 ? bsp.edges.at(size_t(e) * 2) : bsp.edges.at(size_t(-int64_t(e)) * 2 + 1);
        const float *p = &bsp.vertices.at(size_t(v) * 3);
        for (int k = 0; k < 2; ++k) {
            float val =
                p[0] * tex.vecs[k][0] + p[1] * tex.vecs[k][1] + p[2] * tex.vecs[k][2] + tex.vecs[k][3];
            mins[k] = std::min(mins[k], val);
            maxs[k] = std::max(maxs[k], val);
        }
    }
    for (int k = 0; k < 2; ++k) {
        // floor and ceil round outwards, also below zero. A span of -5 to 40 gives bmin -1 and
        // bmax 3, so texturemins is -16 and extents is 64.
        int bmin = static_cast<int>(std::floor(mins[k] / 16));
        int bmax = static_cast<int>(std::ceil(maxs[k] / 16));
        texturemins[k] = bmin * 16;
        extents[k] = (bmax - bmin) * 16;
    }
}

} // namespace mapc
