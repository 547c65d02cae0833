// Map loader: any file either loads or stops with an error, never reading outside its bytes; a map
// that loads can be walked (leaves, visibility rows, every hull of every submodel) without faults.
#include "core.h"
#include "render.h"
#include "server.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

static void Walk(Model *m, const byte *data, size_t size) {
    // Points and segments from the input's own bytes, inside the map's bounds.
    auto coord = [&](size_t i, int axis) {
        const float span = m->maxs[axis] - m->mins[axis];
        const float f = size ? data[(i * 7 + axis) % size] / 255.0f : 0.5f;
        return std::isfinite(span) ? m->mins[axis] + f * span : 0.0f;
    };
    for (int n = 0; n < 8; n++) {
        float p[3], q[3];
        for (int a = 0; a < 3; a++) {
            p[a] = coord(n, a);
            q[a] = coord(n + 13, a);
        }
        if (m->numnodes > 0) {
            MapLeaf *leaf = Mod_PointInLeaf(p, m);
            Mod_ExpandVisRow(leaf->visrow, m);
        }
        for (int h = 0; h < MAX_MAP_HULLS; h++) {
            const Hull *hull = &m->hulls[h];
            if (!hull->clipnodes || hull->lastclip < hull->firstclip) continue;
            SV_HullPointContents(hull, hull->firstclip, p);
            TraceResult tr{};
            tr.fraction = 1;
            tr.allsolid = 1;
            VectorCopy(q, tr.endpos);
            SV_RecursiveHullCheck(hull, hull->firstclip, 0, 1, p, q, &tr);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(64 << 20);
    static int mark;
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1; // no GL: every recoverable error is reported as fatal
        Memory_Init(block.data(), (int)block.size());
        Mod_Init();
        R_BuildNoTexture();
        mark = Hunk_LowMark();
    }
    if (size > (32u << 20)) return 0;
    Mod_ClearAll();
    Hunk_FreeToLowMark(mark);
    gl_textures.clear();

    // A block of exactly the input's size, so any over-read is caught.
    byte *copy = (byte *)malloc(size ? size : 1);
    memcpy(copy, data, size);
    try {
        Model *m = Mod_NameSlot("maps/fuzz.bsp");
        m->pendingload = 0;
        Mod_LoadBrushModel(m, copy, (int)size);
        if (m->numvertices >= 0) {
            Walk(m, data, size);
            for (int i = 0; i < mod_numknown; i++)
                Walk(&mod_known[i], data, size);
        }
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    host_inError = 0;
    free(copy);
    return 0;
}
