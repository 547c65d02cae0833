// PACK directory reader: any bytes either open as an archive whose every entry lies inside the
// file, or stop with the fatal message of a broken archive.
#include "core.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "scratch_dir.h"

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(8 << 20);
    static int mark = -1;
    static std::string path = FuzzScratchDir("pack_fuzz") + "/f.pak";
    if (mark < 0) {
        sys_fatalHook = ThrowFatal;
        Memory_Init(block.data(), (int)block.size());
        mark = Hunk_LowMark();
    }
    Hunk_FreeToLowMark(mark);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    try {
        PackArchive *pack = COM_OpenPack(path.c_str());
        if (pack) {
            for (int i = 0; i < pack->numfiles; i++) {
                const PackEntry &e = pack->files[i];
                if (e.filepos < 0 || e.filelen < 0 || (size_t)e.filepos + (size_t)e.filelen > size ||
                    e.name[55] && e.name[56])
                    __builtin_trap();
            }
            Sys_CloseFile(pack->handle);
        }
    } catch (const SysFatalException &) {
    }
    return 0;
}
