// Sprite model writer.
//
// Layout, little-endian: a 36-byte header ("VOSP", version 1, type, bounding radius, width, height,
// numframes, beamlength, synctype), then per frame a type word: 0 and one picture, or 1, a count,
// count intervals (the time each picture ends within the cycle) and count pictures. A picture is
// origin x, origin y (its top-left corner from the centre, y up), width, height and width x height
// palette indices row by row from the top.
#pragma once
#include <cstdint>
#include <vector>

namespace spr {

constexpr int kHeaderSize = 36;
constexpr int32_t kVersion = 1;
constexpr int32_t kOriented = 3;

struct Picture {
    int32_t originX = 0, originY = 0; // top-left corner from the centre, y up
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // width x height
};

struct Frame {
    std::vector<Picture> pictures; // one for a single frame
    std::vector<float> intervals;  // a group's end times, one per picture; empty: a single frame
};

struct Sprite {
    int32_t type = 2;              // facing the view
    int32_t width = 0, height = 0; // 0: the largest picture's
    int32_t synctype = 0;
    float beamlength = 0;
    std::vector<Frame> frames;
};

// A picture of one colour centred on the sprite's origin.
Picture Solid(int width, int height, uint8_t colour);

// The file bytes; empty when a picture's pixel count does not match its size, a single frame does
// not hold exactly one picture or a group's intervals do not match its pictures.
std::vector<uint8_t> Write(const Sprite &sprite);

} // namespace spr
