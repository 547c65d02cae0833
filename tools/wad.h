// WAD2 and WAD3 writers and the mip-texture builder.
//
// Layout, little-endian: a 12-byte header ("WAD2" or "WAD3", lump count, directory offset), the
// lump data (each lump starts on a 4-byte boundary), then the directory of 32-byte entries
// (position, size on disk, size, type, compression, two pad bytes, 16-byte NUL-padded name).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wad {

enum { kHeaderSize = 12, kEntrySize = 32, kNameSize = 16, kMipHeaderSize = 40 };

enum LumpType : char {
    kTypePalette = '@',
    kTypeQpic = 'B',   // picture: width, height, width * height palette indices
    kTypeMipTex = 'C', // WAD3 texture
    kTypeRaw = 'D',    // raw bytes (the console font)
};

struct Lump {
    std::string name; // at most 16 characters
    char type;
    std::vector<uint8_t> data;
};

// version 2 or 3. False (with a message) for a name longer than 16 characters.
bool Build(int version, const std::vector<Lump> &lumps, std::vector<uint8_t> *out, std::string *error);
bool Write(const std::string &path, int version, const std::vector<Lump> &lumps, std::string *error);

// A picture lump (also the format of loose ".lmp" pictures).
std::vector<uint8_t> Picture(int width, int height, const std::vector<uint8_t> &pixels);

// A WAD3 texture: the 40-byte header, four mip levels (each halving the previous one by taking
// every other texel), a 2-byte colour count of 256 and the 768-byte palette. The name is stored
// as given (at most 15 characters).
std::vector<uint8_t> MipTexture(const std::string &name, int width, int height,
                                const std::vector<uint8_t> &pixels, const std::vector<uint8_t> &palette768);

} // namespace wad
