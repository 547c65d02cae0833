// WAD2 reader: any "gfx.wad" either loads with every lump and picture inside the file, or stops
// with a fatal message.
#include "core.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "scratch_dir.h"

// Writes each input to gfx.wad in a scratch directory on the search path, loads it by name and
// compares the resulting lump table with the input's size. Fatal errors count as a rejection; a
// broken rule traps.
static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(16 << 20);
    static int mark = -1;
    static std::string dir = FuzzScratchDir("wad2_fuzz");
    if (mark < 0) {
        sys_fatalHook = ThrowFatal;
        Memory_Init(block.data(), (int)block.size());
        COM_AddSearchDirectory(dir.c_str());
        mark = Hunk_LowMark();
    }
    // Drops what the previous input left on the hunk; the set-up's own allocations below the mark
    // stay.
    Hunk_FreeToLowMark(mark);
    FILE *f = fopen((dir + "/gfx.wad").c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    try {
        W_LoadWadFile("gfx.wad");
        for (int i = 0; i < wad_numlumps; i++) {
            const WadLumpInfo &l = wad_lumps[i];
            if (l.filepos < 0 || l.disksize < 0 || (size_t)l.filepos + (size_t)l.disksize > size)
                __builtin_trap();
            if (l.type == 'B') {
                int32_t wh[2];
                memcpy(wh, wad_base + l.filepos, sizeof(wh));
                // The sides are multiplied in 64 bits, so large ones cannot wrap; a 4 by 4 picture
                // needs 8 + 16 = 24 bytes.
                if (wh[0] < 0 || wh[1] < 0 || 8 + (int64_t)wh[0] * wh[1] > l.disksize) __builtin_trap();
            }
            // The extra byte terminates a name that fills all 16.
            char name[17] = {};
            memcpy(name, l.name, 16);
            if (name[0] && W_GetLumpinfo(name) == nullptr) __builtin_trap();
        }
    } catch (const SysFatalException &) {
    }
    return 0;
}
