// The generated console font "conchars": 128 x 128 palette indices, 16 x 16 glyphs of 8 x 8
// (glyph c in column c & 15, row c >> 4). Index 0 is the background, which the engine turns
// transparent.
//
// Glyphs 32-126 are ASCII in light grey; 11 is the cursor block, 13 the insert cursor bar, 12 a
// marker arrow, 16 and 17 heavy brackets, 18-27 yellow digits, 28 a dot, 29-31 the pieces of a
// separator line. Glyphs 128-255 repeat 0-127 in gold (the alternate text colour), except
// 128-131, the pieces of the menu slider (left end, track, right end, thumb).
#pragma once
#include <cstdint>
#include <vector>

namespace font {

enum { kSize = 128, kCell = 8 };

std::vector<uint8_t> Conchars();

// The 8 rows of glyph c as bit masks (bit 7 = leftmost column); false for an empty glyph.
bool GlyphRows(int c, uint8_t rows[8]);

} // namespace font
