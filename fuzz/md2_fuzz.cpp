// MD2 loader: any file either loads or stops with an error, never reading outside its bytes; a model
// that loads has a command list, triangles and frames that stay inside its cache block.
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Walks the list as the drawer does, every listed vertex of every frame.
static void Walk(Model *m) {
    const Z2Model *h = static_cast<const Z2Model *>(Mod_Extradata(m));
    const byte *base = reinterpret_cast<const byte *>(h);
    unsigned sum = 0;
    for (int f = 0; f < h->numframes; f++) {
        const Z2Frame *fr = Z2_Frame(h, f);
        if (reinterpret_cast<const byte *>(Z2_FrameVerts(fr) + h->numverts) > base + h->ofs_end) abort();
        if (std::strlen(fr->name) > 15) abort();
        for (int v = 0; v < h->numverts; v++)
            sum += Z2_FrameVerts(fr)[v].v[0];
    }
    for (int t = 0; t < h->numtris; t++)
        for (int k = 0; k < 3; k++)
            if (Z2_Triangles(h)[t].vertex[k] < 0 || Z2_Triangles(h)[t].vertex[k] >= h->numverts) abort();
    const int32_t *cmd = Z2_Commands(h);
    const int32_t *end = reinterpret_cast<const int32_t *>(base + h->ofs_end);
    for (int n; (n = *cmd++) != 0;) {
        n = n < 0 ? -n : n;
        for (int k = 0; k < n; k++, cmd += 3) {
            if (cmd + 3 > end) abort();
            if (cmd[2] < 0 || cmd[2] >= h->numverts) abort();
        }
        if (cmd >= end) abort();
    }
    volatile unsigned keep = sum;
    (void)keep;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(64 << 20);
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1; // no GL: textures are only numbered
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
        Model *m = Mod_NameSlot("progs/fuzz.md2");
        m->pendingload = 0;
        Mod_LoadZ2Model(m, copy, (int)size);
        Walk(m);
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    host_inError = 0;
    free(copy);
    return 0;
}
