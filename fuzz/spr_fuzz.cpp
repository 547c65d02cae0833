// Sprite loader: any file either loads or stops with an error, never reading outside its bytes; a
// sprite that loads gives a picture for every frame number and time.
#include "model_fuzz.h"
#include "client.h"
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

// Every frame number and time picks a picture.
static void Walk(Model *m, const uint8_t *data, size_t size) {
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzmodel::Run(data, size, "progs/fuzz.spr", Mod_LoadSpriteModel, Walk);
}
