// MD3 loader: any file either loads or stops with an error, never reading outside its bytes; a model
// that loads has surfaces whose triangles, texture coordinates, skin tables and vertices stay inside
// its cache block.
#include "model_fuzz.h"
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

static void Inside(const MD3Model *h, int64_t offset, int64_t bytes) {
    if (offset < 0 || bytes < 0 || offset + bytes > h->ofs_end) abort();
}

// Touches every triangle's vertices, as the drawer does.
static void Walk(Model *m) {
    const MD3Model *h = static_cast<const MD3Model *>(Mod_Extradata(m));
    if (h->numframes < 1 || h->numskins < 1) abort();
    Inside(h, h->ofs_frames, (int64_t)sizeof(MD3Frame) * h->numframes);
    Inside(h, h->ofs_surfaces, (int64_t)sizeof(MD3Surface) * h->numsurfaces);
    float sum = 0;
    for (int i = 0; i < h->numsurfaces; i++) {
        const MD3Surface &s = MD3_Surfaces(h)[i];
        Inside(h, s.ofs_tris, 12 * (int64_t)s.numtris);
        Inside(h, s.ofs_st, 8 * (int64_t)s.numverts);
        Inside(h, s.ofs_skins, 4 * (int64_t)s.numskins);
        Inside(h, s.ofs_verts, 12 * (int64_t)s.numverts * s.numframes);
        // Every frame's vertices lie inside (checked above) and every index below the vertex count,
        // so the first and the last frame stand for all: frames times triangles would cost the
        // fuzzer a quarter second on a few hundred bytes.
        const int32_t *tri = MD3_At<int32_t>(h, s.ofs_tris);
        const float(*verts)[3] = MD3_At<float[3]>(h, s.ofs_verts);
        const size_t last = (size_t)(s.numframes - 1) * s.numverts;
        for (int t = 0; s.numframes > 0 && t < 3 * s.numtris; t++) {
            if (tri[t] < 0 || tri[t] >= s.numverts) abort();
            sum += verts[tri[t]][0] + verts[last + tri[t]][0];
        }
    }
    volatile float keep = sum;
    (void)keep;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzmodel::Run(data, size, "progs/fuzz.md3", Mod_LoadMD3Model,
                          [](Model *m, const uint8_t *, size_t) { Walk(m); });
}
