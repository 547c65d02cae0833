// Feeds arbitrary bytes to the TGA reader, copied into storage of exactly their size so that any
// read past the end is caught. A decoded image must be the size it reports.
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sys_fatalHook = ThrowFatal;
    // The largest pictures only cost time here: their decoding is the same loop.
    if (size >= 18 && (size_t)(data[12] | data[13] << 8) * (data[14] | data[15] << 8) > (1u << 16)) return 0;
    std::vector<uint8_t> file(data, data + size);
    int width = 0, height = 0;
    try {
        byte *image = Image_DecodeTGA(file.data(), file.size(), "fuzz", &width, &height);
        if (image) {
            if (width < 1 || height < 1 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) std::abort();
            // Touch every byte so a short block shows up.
            volatile unsigned sum = 0;
            for (size_t i = 0; i < (size_t)width * height * 4; i++)
                sum = sum + image[i];
            std::free(image);
        }
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    return 0;
}
