// MD2 loader: any file either loads or stops with an error, never reading outside its bytes; a model
// that loads has a command list, triangles and frames that stay inside its cache block.
#include "model_fuzz.h"
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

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
    return fuzzmodel::Run(data, size, "progs/fuzz.md2", Mod_LoadZ2Model,
                          [](Model *m, const uint8_t *, size_t) { Walk(m); });
}
