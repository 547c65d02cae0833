// Image file writers for fixtures and game content: TGA (types 2 and 10), PCX (8-bit RLE with a
// trailing palette), PNG and JPEG (through libpng and libjpeg, into memory).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace image {

// TGA true colour from top-to-bottom RGBA pixels, written bottom-up as the engine reads it.
// bits 24 or 32; rle selects type 10, whose packets run on across row ends.
std::vector<uint8_t> WriteTGA(int width, int height, const uint8_t *rgba, int bits, bool rle);

// PCX version 5, 8 bits, one plane, from top-to-bottom palette indices and a 768-byte palette.
std::vector<uint8_t> WritePCX(int width, int height, const uint8_t *indices, const uint8_t *palette);

// PNG of the given colour type (PNG_COLOR_TYPE_*) and bit depth from packed rows as libpng takes
// them (rowBytes each). palette: 3 bytes per entry for palette images; trns: alpha per palette entry.
struct PngSpec {
    int width = 0, height = 0;
    int colorType = 6; // RGBA
    int bitDepth = 8;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> trns;
};
std::vector<uint8_t> WritePNG(const PngSpec &spec);
std::vector<uint8_t> WritePNGRGBA(int width, int height, const uint8_t *rgba);

// JPEG baseline from interleaved samples: components 1 (grey), 3 (RGB) or 4 (CMYK).
std::vector<uint8_t> WriteJPEG(int width, int height, const uint8_t *samples, int components, int quality);

} // namespace image
