/*
 * Serialises a model into MD3 bytes, builds a box surface and locates surfaces in a finished file.
 * Write works in one pass: it appends zero placeholders for offsets and has SetInt fill them in
 * once each section's position is known. Offsets in the file header count from the start of the
 * file, those in a surface header from the start of that surface. SurfaceOffset relies on this
 * when it steps from one surface to the next.
 */
#include "le_bytes.h"
#include "md3_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace md3 {

namespace {

using le::PutFloat;
using le::PutInt;
using le::PutName;
using le::PutShort;

// Overwrites four existing bytes, lowest first, and never grows the buffer, so the placeholder
// must already have been appended.
void SetInt(std::vector<uint8_t> &out, size_t pos, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        out[pos + i] = static_cast<uint8_t>(u >> (8 * i));
}

// A read past the end throws through at(). The top byte is made unsigned before its shift, since
// shifting it as an int could reach the sign bit.
int32_t GetInt(const std::vector<uint8_t> &b, size_t pos) {
    return static_cast<int32_t>(b.at(pos) | b.at(pos + 1) << 8 | b.at(pos + 2) << 16 |
                                static_cast<uint32_t>(b.at(pos + 3)) << 24);
}

const char kIdent[4] = {'V', 'O', 'P', '3'};

} // namespace

std::vector<uint8_t> Write(const Model &m) {
    // Starts at 1, so even a model without surfaces gets one frame record; otherwise the surface
    // with the most frames decides.
    size_t numframes = 1;
    for (const Surface &s : m.surfaces)
        numframes = std::max(numframes, s.frames.size());

    std::vector<uint8_t> out;
    for (char c : kIdent)
        out.push_back(static_cast<uint8_t>(c));
    PutInt(out, kVersion);
    PutName(out, m.name, 64);
    PutInt(out, m.flags);
    PutInt(out, static_cast<int32_t>(numframes));
    PutInt(out, 0); // tags
    PutInt(out, static_cast<int32_t>(m.surfaces.size()));
    PutInt(out, 0); // skins
    // Four placeholders, at +0 for frames, +4 for tags, +8 for surfaces and +12 for the end of the
    // file.
    const size_t ofsFields = out.size();
    for (int i = 0; i < 4; i++)
        PutInt(out, 0);

    SetInt(out, ofsFields, static_cast<int32_t>(out.size()));
    for (size_t f = 0; f < numframes; f++) {
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        bool any = false;
        for (const Surface &s : m.surfaces) {
            // A surface with fewer frames adds nothing to the later bounds; a frame without
            // vertices keeps a zero box.
            if (f >= s.frames.size()) continue;
            for (const auto &v : s.frames[f])
                for (int k = 0; k < 3; k++) {
                    lo[k] = any ? std::min(lo[k], v[k]) : v[k];
                    hi[k] = any ? std::max(hi[k], v[k]) : v[k];
                    // Set only after z, so that the first vertex seeds all three axes. Setting it
                    // at x would compare y and z with the initial zeros.
                    if (k == 2) any = true;
                }
        }
        // Takes the farther side on each axis, which gives the box corner farthest from the
        // origin: x from -3 to 1, y from 0 to 4 and z 0 give 9 + 16, so a radius of 5.
        float r = 0;
        for (int k = 0; k < 3; k++)
            r += std::max(lo[k] * lo[k], hi[k] * hi[k]);
        for (float v : lo)
            PutFloat(out, v);
        for (float v : hi)
            PutFloat(out, v);
        for (int k = 0; k < 3; k++)
            PutFloat(out, 0);
        PutFloat(out, std::sqrt(r));
        PutName(out, f < m.frameNames.size() ? m.frameNames[f] : "", 16);
    }
    SetInt(out, ofsFields + 4, static_cast<int32_t>(out.size())); // tags: none
    SetInt(out, ofsFields + 8, static_cast<int32_t>(out.size()));

    for (const Surface &s : m.surfaces) {
        const size_t start = out.size();
        for (char c : kIdent)
            out.push_back(static_cast<uint8_t>(c));
        PutName(out, s.name, 64);
        PutInt(out, 0);
        PutInt(out, static_cast<int32_t>(s.frames.size()));
        PutInt(out, static_cast<int32_t>(s.shaders.size()));
        PutInt(out, static_cast<int32_t>(s.st.size()));
        PutInt(out, static_cast<int32_t>(s.tris.size()));
        // Five placeholders relative to start: triangles, shaders, texture coordinates, vertices,
        // end. Shaders are written before triangles, so +4 is filled in before +0.
        const size_t fields = out.size();
        for (int i = 0; i < 5; i++)
            PutInt(out, 0);
        SetInt(out, fields + 4, static_cast<int32_t>(out.size() - start));
        for (size_t i = 0; i < s.shaders.size(); i++) {
            PutName(out, s.shaders[i], 64);
            PutInt(out, static_cast<int32_t>(i));
        }
        SetInt(out, fields, static_cast<int32_t>(out.size() - start));
        for (const auto &t : s.tris)
            for (int32_t v : t)
                PutInt(out, v);
        SetInt(out, fields + 8, static_cast<int32_t>(out.size() - start));
        for (const auto &st : s.st) {
            PutFloat(out, st[0]);
            PutFloat(out, st[1]);
        }
        SetInt(out, fields + 12, static_cast<int32_t>(out.size() - start));
        for (const auto &frame : s.frames)
            for (const auto &v : frame) {
                // Positions are stored in steps of 1/64: 1.5 becomes 96. Values beyond the 16-bit
                // range, from -512 to just under 512 units, are clamped instead of wrapping round.
                for (int k = 0; k < 3; k++)
                    PutShort(out, static_cast<int>(std::clamp(std::round(v[k] * 64), -32768.0f, 32767.0f)));
                PutShort(out, 0);
            }
        // The surface's end is also its length, and so the distance to the next surface.
        SetInt(out, fields + 16, static_cast<int32_t>(out.size() - start));
    }
    SetInt(out, ofsFields + 12, static_cast<int32_t>(out.size()));
    return out;
}

// Each step adds the current surface's length. An index equal to the number of surfaces gives the
// end of the last one.
size_t SurfaceOffset(const std::vector<uint8_t> &file, int index) {
    size_t at = static_cast<size_t>(GetInt(file, kOfsSurfaces));
    for (int i = 0; i < index; i++)
        at += static_cast<size_t>(GetInt(file, at + kSurfOfsEnd));
    return at;
}

Surface Box(const std::string &name, const std::string &shader, const std::array<float, 3> &lo,
            const std::array<float, 3> &hi) {
    Surface s;
    s.name = name;
    s.shaders = {shader};
    std::vector<std::array<float, 3>> frame;
    for (int i = 0; i < 8; i++) {
        frame.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
        // Texture coordinates are fractions of the image here, taken from the x and y bits alone,
        // so the lower and upper corners share them.
        s.st.push_back({i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f});
    }
    s.frames.push_back(frame);
    // Each quad lists its corners counter-clockwise as seen from outside when lo is below hi;
    // reordering them would turn faces inward.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads) {
        s.tris.push_back({q[0], q[1], q[2]});
        s.tris.push_back({q[0], q[2], q[3]});
    }
    return s;
}

} // namespace md3
