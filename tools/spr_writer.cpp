/*
 * Turns a sprite held in memory into the bytes of a sprite model file. Write goes over the frames
 * twice: the first pass checks every picture and gathers the overall size and bounding radius, the
 * second emits the header and the frames. The header precedes the pictures but depends on them, so
 * the measuring has to come first. Solid makes a picture that already meets the size check.
 */
#include "le_bytes.h"
#include "spr_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace spr {

namespace {

using le::PutFloat;
using le::PutInt;

void PutPicture(std::vector<uint8_t> &out, const Picture &p) {
    PutInt(out, p.originX);
    PutInt(out, p.originY);
    PutInt(out, p.width);
    PutInt(out, p.height);
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
}

} // namespace

Picture Solid(int width, int height, uint8_t colour) {
    Picture p;
    p.width = width;
    p.height = height;
    // Integer division truncates toward zero: a 5 x 5 picture gets origin (-2, 2), a 64 x 32 one
    // (-32, 16).
    p.originX = -width / 2;
    p.originY = height / 2;
    p.pixels.assign(static_cast<size_t>(width) * height, colour);
    return p;
}

std::vector<uint8_t> Write(const Sprite &s) {
    int32_t width = s.width, height = s.height;
    float radius = 0;
    for (const Frame &f : s.frames) {
        const bool group = !f.intervals.empty();
        // Later code relies on this check: pictures[0] exists for a single frame, and a group's
        // one count serves both its intervals and its pictures.
        if ((!group && f.pictures.size() != 1) || (group && f.intervals.size() != f.pictures.size()))
            return {};
        for (const Picture &p : f.pictures) {
            if (p.width < 0 || p.height < 0 || p.pixels.size() != static_cast<size_t>(p.width) * p.height)
                return {};
            if (!s.width) width = std::max(width, p.width);
            if (!s.height) height = std::max(height, p.height);
            // Half the diagonal of the largest picture: 64 x 48 gives 80 / 2 = 40. A size set on
            // the sprite does not change it.
            radius =
                std::max(radius, std::sqrt(static_cast<float>(p.width * p.width + p.height * p.height)) / 2);
        }
    }
    std::vector<uint8_t> out;
    out.insert(out.end(), {'V', 'O', 'S', 'P'});
    PutInt(out, kVersion);
    PutInt(out, s.type);
    PutFloat(out, radius);
    PutInt(out, width);
    PutInt(out, height);
    PutInt(out, static_cast<int32_t>(s.frames.size()));
    PutFloat(out, s.beamlength);
    PutInt(out, s.synctype);
    for (const Frame &f : s.frames) {
        if (f.intervals.empty()) {
            PutInt(out, 0);
            PutPicture(out, f.pictures[0]);
            continue;
        }
        // A frame with even one interval is written as a group.
        PutInt(out, 1);
        PutInt(out, static_cast<int32_t>(f.pictures.size()));
        for (float i : f.intervals)
            PutFloat(out, i);
        for (const Picture &p : f.pictures)
            PutPicture(out, p);
    }
    return out;
}

} // namespace spr
