// Skin-file lines: any text gives lines whose surface names and paths fit their limits, never reading
// outside the text.
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A block of exactly the input's size, so any over-read is caught.
    byte *copy = (byte *)malloc(size ? size : 1);
    memcpy(copy, data, size);
    for (const MD3SkinLine &l : Mod_ParseSkinFile(copy, (int)size)) {
        if (l.surface.size() >= MD3_NAME_BYTES || l.path.size() >= MD3_MAX_SKINPATH) abort();
        if (l.surface.find('\n') != std::string::npos || l.path.find('\n') != std::string::npos) abort();
        if (l.surface.find(',') != std::string::npos) abort();
    }
    free(copy);
    return 0;
}
