// WAD3 reader and mip-texture conversion: any file merges only the lumps that lie inside it, and
// any texture converts or gives null without reading outside its bytes.
#include "core.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "scratch_dir.h"

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(8 << 20);
    static bool started;
    static std::string dir = FuzzScratchDir("wad3_fuzz");
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        Memory_Init(block.data(), (int)block.size());
        COM_AddSearchDirectory(dir.c_str());
    }

    // The bytes as one texture, in a block of exactly their size so any over-read is caught.
    byte *copy = (byte *)malloc(size ? size : 1);
    memcpy(copy, data, size);
    free(W_MiptexToRGBA((const MipTexture *)copy, (int)size));
    free(copy);

    // The bytes as a WAD3 file; every name it holds is then fetched.
    W_ResetTextureWads();
    FILE *f = fopen((dir + "/t.wad").c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    try {
        W_LoadTextureWadFile("t.wad", 0);
        if (size >= 12) {
            int32_t n, ofs;
            memcpy(&n, data + 4, 4);
            memcpy(&ofs, data + 8, 4);
            for (int64_t i = 0;
                 n > 0 && n <= 16384 && ofs >= 0 && i < n && (int64_t)ofs + 32 * (i + 1) <= (int64_t)size;
                 i++) {
                char name[17] = {};
                memcpy(name, data + ofs + 32 * i + 16, 16);
                free(W_GetTexture(name));
            }
        }
    } catch (const SysFatalException &) {
    }
    return 0;
}
