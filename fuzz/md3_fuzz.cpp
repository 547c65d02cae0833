// MD3 loader: any file either loads or stops with an error, never reading outside its bytes; a model
// that loads has surfaces whose triangles, texture coordinates, skin tables and vertices stay inside
// its cache block.
#include "core.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

static void Inside(const MD3Model *h, int64_t offset, int64_t bytes) {
    if (offset < 0 || bytes < 0 || offset + bytes > h->ofs_end) abort();
}

// Touches every triangle's vertices in every frame as the drawer does.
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
        const int32_t *tri = MD3_At<int32_t>(h, s.ofs_tris);
        for (int f = 0; f < s.numframes; f++)
            for (int t = 0; t < 3 * s.numtris; t++) {
                if (tri[t] < 0 || tri[t] >= s.numverts) abort();
                sum += MD3_At<float[3]>(h, s.ofs_verts)[(size_t)f * s.numverts + tri[t]][0];
            }
    }
    volatile float keep = sum;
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
        Model *m = Mod_NameSlot("progs/fuzz.md3");
        m->pendingload = 0;
        Mod_LoadMD3Model(m, copy, (int)size);
        Walk(m);
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    host_inError = 0;
    free(copy);
    return 0;
}
