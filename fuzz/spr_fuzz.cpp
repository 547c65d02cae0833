// Sprite loader: any file either loads or stops with an error, never reading outside its bytes; a
// sprite that loads gives a picture for every frame number and time.
#include "client.h"
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(64 << 20);
    static int mark;
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1; // no GL: textures are only numbered, and recoverable errors are fatal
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
        Model *m = Mod_NameSlot("progs/fuzz.spr");
        m->pendingload = 0;
        Mod_LoadSpriteModel(m, copy, (int)size);
        ClientEntity e = {};
        e.model = m;
        const double times[] = {0, 0.05, 1.3, -2.5, 1e6};
        for (int f = -1; f < m->numframes + 2; f++)
            for (double t : times) {
                e.frame = f;
                e.syncbase = size ? data[size - 1] / 64.0f : 0;
                cl.time = t;
                const SpriteFrame *p = R_PickSpriteFrame(&e);
                if (!p || p->width < 1 || p->height < 1) abort();
            }
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    host_inError = 0;
    free(copy);
    return 0;
}
