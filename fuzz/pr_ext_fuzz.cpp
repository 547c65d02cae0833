// The two text readers of the extension builtins over arbitrary bytes: the formatted float scan
// (text and format both from the program) and the section/key search of a file. Neither may read
// outside its input, write more than three floats or hang.
#include "server.h"
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input holds up to four texts separated by zero bytes: text, format (or section), key.
    std::string input(reinterpret_cast<const char *>(data), size);
    std::string parts[3];
    size_t at = 0;
    for (int i = 0; i < 3 && at <= input.size(); i++) {
        size_t end = input.find('\0', at);
        if (end == std::string::npos) end = input.size();
        parts[i] = input.substr(at, end - at);
        at = end + 1;
    }
    float out[4] = {0, 0, 0, 1234.5f};
    PR_ScanFloats(parts[0].c_str(), parts[1].c_str(), out);
    if (out[3] != 1234.5f) __builtin_trap();
    std::string found = PR_FindSectionKey(parts[0], parts[1].c_str(), parts[2].c_str());
    if (found.size() > 127) __builtin_trap();
    return 0;
}
