// WAD2 and WAD3 writers and the mip-texture builder.
#include "wad.h"
#include "pack.h"
#include <algorithm>
#include <cstring>

namespace wad {

// Lumps are laid out first and the directory last, once each position is known. The contents of
// out are replaced, and after a failure they are incomplete, so they count only when the result is
// true. The error pointer may be null.
bool Build(int version, const std::vector<Lump> &lumps, std::vector<uint8_t> *out, std::string *error) {
    std::vector<uint8_t> &img = *out;
    img.assign(kHeaderSize, 0);
    memcpy(img.data(), version == 3 ? "WAD3" : "WAD2", 4);
    std::vector<uint32_t> positions;
    for (const Lump &l : lumps) {
        if (l.name.empty() || l.name.size() > kNameSize) {
            if (error) *error = "lump name must have 1 to 16 characters: \"" + l.name + "\"";
            return false;
        }
        // Alignment counts from the file start: a 5-byte lump at 12 ends at 17, so the next one
        // starts at 20.
        while (img.size() % 4)
            img.push_back(0);
        positions.push_back((uint32_t)img.size());
        img.insert(img.end(), l.data.begin(), l.data.end());
    }
    while (img.size() % 4)
        img.push_back(0);
    uint32_t dirofs = (uint32_t)img.size();
    for (size_t i = 0; i < lumps.size(); i++) {
        pack::PutLE32(img, positions[i]);
        pack::PutLE32(img, (uint32_t)lumps[i].data.size());
        // Both size fields hold the same number because the data is stored uncompressed.
        pack::PutLE32(img, (uint32_t)lumps[i].data.size());
        img.push_back((uint8_t)lumps[i].type);
        img.push_back(0); // no compression
        img.push_back(0);
        img.push_back(0);
        // The zeroed buffer supplies the padding. A 16-character name fills the field and leaves
        // no terminating NUL.
        uint8_t name[kNameSize] = {};
        memcpy(name, lumps[i].name.data(), lumps[i].name.size());
        img.insert(img.end(), name, name + kNameSize);
    }
    // Fills the two header slots that were zeroed at the start. With no lumps the directory offset
    // is 12, right after the header.
    pack::SetLE32(img, 4, (uint32_t)lumps.size());
    pack::SetLE32(img, 8, dirofs);
    return true;
}

bool Write(const std::string &path, int version, const std::vector<Lump> &lumps, std::string *error) {
    std::vector<uint8_t> img;
    // Building in memory first means a bad lump name never touches the file on disk.
    if (!Build(version, lumps, &img, error)) return false;
    if (!pack::WriteFileBytes(path, img)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::vector<uint8_t> Picture(int width, int height, const std::vector<uint8_t> &pixels) {
    std::vector<uint8_t> out;
    pack::PutLE32(out, (uint32_t)width);
    pack::PutLE32(out, (uint32_t)height);
    size_t n = (size_t)width * height;
    out.insert(out.end(), pixels.begin(), pixels.begin() + (long)std::min(n, pixels.size()));
    // Missing pixels become index 0 and surplus ones were dropped above, so the length always
    // agrees with the stored size: 4 x 2 gives 16 bytes.
    out.resize(8 + n, 0);
    return out;
}

std::vector<uint8_t> MipTexture(const std::string &name, int width, int height,
                                const std::vector<uint8_t> &pixels, const std::vector<uint8_t> &palette768) {
    std::vector<uint8_t> out(kMipHeaderSize, 0);
    // Copying at most 15 of the 16 name bytes keeps a terminating NUL.
    memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 15));
    pack::SetLE32(out, 16, (uint32_t)width);
    pack::SetLE32(out, 20, (uint32_t)height);
    for (int level = 0; level < 4; level++) {
        // Must be read before the level's texels are appended, as the current size is where they
        // start. A 16 x 16 texture gets offsets 40, 296, 360 and 376.
        pack::SetLE32(out, 24 + 4 * level, (uint32_t)out.size());
        int step = 1 << level;
        for (int y = 0; y < (height >> level); y++)
            for (int x = 0; x < (width >> level); x++) {
                // Each level samples the full-size image directly: at level 2, texel (1, 1) comes
                // from (4, 4).
                size_t i = (size_t)(y * step) * width + (size_t)(x * step);
                out.push_back(i < pixels.size() ? pixels[i] : 0);
            }
    }
    // The four levels fill w * h * 85 / 64 bytes exactly only for sizes that are multiples of 8;
    // the reader looks for the palette there, so pad to it.
    out.resize(kMipHeaderSize + (size_t)width * height * 85 / 64, 0);
    // The count 256 as a little-endian 16-bit value: low byte 0, high byte 1.
    out.push_back(0);
    out.push_back(1); // 256 colours
    for (int i = 0; i < 768; i++)
        out.push_back(i < (int)palette768.size() ? palette768[i] : 0);
    return out;
}

} // namespace wad
