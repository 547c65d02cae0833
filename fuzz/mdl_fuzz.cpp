// Alias model (MDL) loader: any file either loads or stops with an error, never reading outside its
// bytes; a model that loads has a command list and poses that stay inside its cache block.
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Walks the list as the drawer does, every listed vertex of every pose.
static void Walk(Model *m) {
    const AliasHeader *h = static_cast<const AliasHeader *>(Mod_Extradata(m));
    for (int f = 0; f < h->numframes; f++) {
        Mod_AliasFrameName(m, f);
        if (h->frames[f].firstpose < 0 || h->frames[f].firstpose + h->frames[f].numposes > h->numposes)
            abort();
    }
    const int32_t *cmd = reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(h) + h->commands);
    int listed = 0;
    for (int n; (n = *cmd++) != 0;) {
        n = n < 0 ? -n : n;
        if (n < 3) abort();
        cmd += 2 * n;
        listed += n;
    }
    if (listed != h->numorder) abort();
    unsigned sum = 0;
    const byte *poses = reinterpret_cast<const byte *>(h) + h->posedata;
    for (size_t i = 0; i < (size_t)h->numposes * h->numorder * sizeof(AliasVertex); i++)
        sum += poses[i];
    const size_t skinbytes = (size_t)h->skinwidth * h->skinheight;
    for (int s = 0; s < h->numskins && skinbytes; s++)
        sum += reinterpret_cast<const byte *>(h)[h->texels[s] + skinbytes - 1];
    volatile unsigned keep = sum;
    (void)keep;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(64 << 20);
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1; // no GL: textures are only numbered, and recoverable errors are fatal
        Memory_Init(block.data(), (int)block.size());
        Mod_Init();
    }
    if (size > (8u << 20)) return 0;
    Mod_ClearAll();
    gl_textures.clear();

    // A block of exactly the input's size, so any over-read is caught.
    byte *copy = (byte *)malloc(size ? size : 1);
    memcpy(copy, data, size);
    try {
        Model *m = Mod_NameSlot("progs/fuzz.mdl");
        m->pendingload = 0;
        Mod_LoadMdl(m, copy, (int)size);
        Walk(m);
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    host_inError = 0;
    free(copy);
    return 0;
}
