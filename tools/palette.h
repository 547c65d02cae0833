// The game's generated 256-colour palette and its colormap lump.
//
// Palette layout: 16 ramps of 16 colours. Ramps 0-7 run from dark to light, ramps 8-13 from light
// to dark (the player-colour translation reverses rows 128 and above to match), ramps 14 and 15
// (indices 224-255) are the fullbright colours that lighting never darkens. Index 255 is the
// transparent colour of pictures and fence textures.
//
// Colormap ("gfx/colormap.lmp"): 64 rows of 256 palette indices, then one byte holding the number
// of fullbright colours (32). Row r is the palette seen at light level r: row 0 is twice as
// bright, row 32 the palette itself, row 63 nearly black; fullbright colours and index 255 map to
// themselves in every row.
#pragma once
#include <cstdint>
#include <vector>

namespace palette {

enum { kColors = 256, kColormapRows = 64, kFirstFullbright = 224, kTransparent = 255 };

// Ramp bases used by the generated pictures.
enum Ramp : int {
    kGrey = 0,
    kBrown = 16,
    kSky = 32,
    kGreen = 48,
    kRed = 64,
    kOrange = 80,
    kGold = 96,
    kSkin = 112,
    kPurple = 128, // light to dark from here on
    kMagenta = 144,
    kTan = 160,
    kMoss = 176,
    kYellow = 192,
    kBlue = 208,
    kFire = 224, // fullbright
    kGlow = 240, // fullbright
};

// 768 bytes: red, green, blue per index.
std::vector<uint8_t> GamePalette();

// 64 * 256 + 1 bytes as described above, for the given 768-byte palette.
std::vector<uint8_t> Colormap(const std::vector<uint8_t> &palette);

// The index in [first, last] whose colour is nearest (squared distance) to (r, g, b).
int Nearest(const std::vector<uint8_t> &palette, int r, int g, int b, int first = 0,
            int last = kFirstFullbright - 1);

// Index of shade `s` (0 darkest .. 15 lightest) of the ramp starting at `ramp`, whatever the
// ramp's direction.
int Shade(int ramp, int s);

} // namespace palette
