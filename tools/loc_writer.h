// Location-file writer: the text that names places of a map for the chat macros.
//
// One entry a line: three integers x, y and z in eighths of a map unit, each followed by a space,
// then the name up to the line end. Lines that begin with "//" are comments.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace loc {

struct Entry {
    int64_t x, y, z; // eighths of a map unit
    std::string name;
};

// The lines of the entries, each ended by `eol` ("\n" or "\r\n").
std::string Write(const std::vector<Entry> &entries, const std::string &eol = "\n");

// An entry at a point in map units (each coordinate times 8).
Entry At(float x, float y, float z, const std::string &name);

} // namespace loc
