// Alias model (MDL) loader: any file either loads or stops with an error, never reading outside its
// bytes; a model that loads has a command list and poses that stay inside its cache block.
#include "model_fuzz.h"
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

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
    return fuzzmodel::Run(data, size, "progs/fuzz.mdl", Mod_LoadMdl,
                          [](Model *m, const uint8_t *, size_t) { Walk(m); });
}
