/*
 * Builds location text: At scales a point to eighths and rounds it, so 10.3 becomes 82, and Write
 * prints one line per entry.
 */
#include "loc_writer.h"

#include <cmath>

namespace loc {

std::string Write(const std::vector<Entry> &entries, const std::string &eol) {
    std::string text;
    for (const Entry &e : entries)
        text +=
            std::to_string(e.x) + " " + std::to_string(e.y) + " " + std::to_string(e.z) + " " + e.name + eol;
    return text;
}

Entry At(float x, float y, float z, const std::string &name) {
    return {std::llround(x * 8.0), std::llround(y * 8.0), std::llround(z * 8.0), name};
}

} // namespace loc
