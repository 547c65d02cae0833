// PACK archive writer and reader (".pak" and ".tpak" share the format).
//
// Layout, little-endian: a 12-byte header ("PACK", directory offset, directory length), the file
// data, then the directory of 64-byte entries (56-byte NUL-padded name, position, length).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

enum { kHeaderSize = 12, kEntrySize = 64, kNameSize = 56, kMaxFiles = 2048 };

struct Entry {
    std::string name; // at most 55 characters
    std::vector<uint8_t> data;
};

// The archive image; false (with a message) for a name that does not fit. The count limit of the
// engine is not enforced here so tests can build oversized archives.
bool Build(const std::vector<Entry> &entries, std::vector<uint8_t> *out, std::string *error);
bool Write(const std::string &path, const std::vector<Entry> &entries, std::string *error);

// Reads an archive image back, every field checked against the image size.
bool Read(const std::vector<uint8_t> &image, std::vector<Entry> *entries, std::string *error);

// Whole-file helpers shared by the tools.
bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *out);
bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &data);

void PutLE32(std::vector<uint8_t> &out, uint32_t v);
void SetLE32(std::vector<uint8_t> &out, size_t at, uint32_t v);
uint32_t GetLE32(const uint8_t *p);

} // namespace pack
