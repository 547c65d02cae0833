// The driver of the model loaders' fuzz targets: an engine with memory and the model table but no
// GL (textures are only numbered and recoverable errors are fatal), the input in a block of its exact
// size so that any over-read is caught, the loader, then a walk of what loaded.
#pragma once
#include "core.h"
#include "render.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzzmodel {

inline void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

using Loader = void (*)(Model *model, const byte *buffer, int length);

inline int Run(const uint8_t *data, size_t size, const char *name, Loader load,
               void (*walk)(Model *, const uint8_t *, size_t)) {
    static std::vector<byte> block(64 << 20);
    static int mark;
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1;
        Memory_Init(block.data(), (int)block.size());
        Mod_Init();
        mark = Hunk_LowMark();
    }
    if (size > (8u << 20)) return 0;
    Mod_ClearAll();
    Hunk_FreeToLowMark(mark);
    gl_textures.clear();

    byte *copy = (byte *)malloc(size ? size : 1);
    memcpy(copy, data, size);
    try {
        Model *m = Mod_NameSlot(name);
        m->pendingload = 0;
        load(m, copy, (int)size);
        walk(m, data, size);
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    host_inError = 0;
    free(copy);
    return 0;
}

} // namespace fuzzmodel
