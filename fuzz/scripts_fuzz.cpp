// Render script readers: any text fills only the tables' entries with terminated names and counts in
// range, and every texture look-up that follows ends, with stage chains that never loop.
#include "core.h"
#include "effects.h"
#include "render.h"
#include <cstdlib>
#include <cstring>
#include <vector>

// Feeds each input to the model and the texture script parser in turn, then checks both tables
// before the look-ups index them. A broken rule aborts. Errors thrown by the look-ups are an
// accepted end, but the parsers run outside the try, so an exception there ends the process.
static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

static void Quiet(const char *) {}

// N comes from the array's type, so the search covers the whole field and never runs past it.
template <size_t N> static void CheckName(const char (&s)[N]) {
    if (!std::memchr(s, 0, N)) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(16 << 20);
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1; // no GL: images are never uploaded
        Memory_Init(block.data(), (int)block.size());
        con_printHook = Quiet;
    }
    if (size > (1u << 16)) return 0;
    Mod_ClearAll();
    std::vector<char> text(data, data + size); // exactly the input's bytes
    R_ParseModelScripts(text.data(), text.size());
    R_ParseTextureScripts(text.data(), text.size());
    // Entry 0 is reserved, so the count is also the highest used index and must stay below the
    // table size.
    if (r_nummodelscripts < 0 || r_nummodelscripts >= SCRIPT_MAX_ENTRIES) std::abort();
    if (r_numtexturescripts < 0 || r_numtexturescripts >= SCRIPT_MAX_ENTRIES) std::abort();
    if (r_modelscripts[0].name[0] || r_texturescripts[0].name[0]) std::abort();
    for (const ModelScript &m : r_modelscripts)
        CheckName(m.name);
    for (const TextureScript &t : r_texturescripts) {
        CheckName(t.name);
        CheckName(t.mapname);
        CheckName(t.grassname);
        CheckName(t.grass2name);
        CheckName(t.detailname);
        CheckName(t.nextstagename);
        for (const auto &f : t.framenames)
            CheckName(f);
        if (t.framecount < 0 || t.framecount > SCRIPT_MAX_FRAMES) std::abort();
        if (t.anim && t.framecount < 1) std::abort();
        // The negated comparison also catches NaN. On a named entry 0.0005 aborts, while exactly 0
        // passes.
        if (!(t.frametime >= 0.001f) && t.name[0] && t.frametime != 0) std::abort();
    }
    try {
        Model m{};
        for (int i = 1; i <= r_nummodelscripts && i < 8; i++) {
            std::memcpy(m.name, r_modelscripts[i].name, sizeof r_modelscripts[i].name);
            R_ApplyModelScript(&m, m.name);
        }
        for (int i = 1; i <= r_numtexturescripts && i < 64; i++) {
            R_FindTextureScript(r_texturescripts[i].name);
            int steps = 0;
            // Index 0 ends a chain. Each index is checked before the loop reads its nextstage, and
            // more than SCRIPT_MAX_ENTRIES steps means some entry came up twice.
            for (int k = i; k; k = r_texturescripts[k].nextstage) {
                if (k < 0 || k >= SCRIPT_MAX_ENTRIES || ++steps > SCRIPT_MAX_ENTRIES) std::abort();
            }
        }
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    return 0;
}
