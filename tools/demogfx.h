// The demo game's generated 2D pictures: the lumps of "gfx.wad" and the loose "gfx/*.lmp"
// pictures, drawn from simple shapes and the console font in the generated palette.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace demogfx {

struct Picture {
    std::string name; // lump name, or the path of a loose picture
    int width, height;
    std::vector<uint8_t> pixels; // palette indices, 255 transparent
};

// A small drawing surface for building pictures.
struct Canvas {
    int width, height;
    std::vector<uint8_t> pixels;
    Canvas(int w, int h, int fill = 255);
    void Set(int x, int y, int c);
    void Fill(int x, int y, int w, int h, int c);
    void Frame(int x, int y, int w, int h, int light, int dark); // a bevelled edge
    void Disc(int cx, int cy, int r, int c);
    // Text in the console font, each glyph pixel drawn as a scale x scale block.
    void Text(int x, int y, const std::string &text, int c, int scale = 1);
    static int TextWidth(const std::string &text, int scale = 1) { return (int)text.size() * 8 * scale; }
    Picture ToPicture(const std::string &name) const;
};

// Every picture lump of "gfx.wad" (the font lump "conchars" is not a picture lump).
std::vector<Picture> WadPictures();
// The loose pictures under "gfx/" that the engine loads by path (the menus' among them).
std::vector<Picture> LoosePictures();
// The pictures of the menu pages.
std::vector<Picture> MenuPictures();
// The complete "gfx.wad" image: "conchars" and every picture of WadPictures().
std::vector<uint8_t> GfxWad();

} // namespace demogfx
