// Map load time: the demo's start map loaded by the engine's map loader (every lump checked and
// turned into its records, the trees checked, the surfaces built, no GL), against a plain reader in
// the same run that checks the header and copies each lump of the same file into an array of its own.
#include "core.h"
#include "mapc.h"
#include "render.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Quiet(const char *) {}

// The reference: the least any loader does with the file.
size_t PlainRead(const std::vector<uint8_t> &bsp) {
    if (bsp.size() < 4 + 15 * 8) abort();
    size_t total = 0;
    for (int lump = 0; lump < 15; lump++) {
        int32_t ofs, len;
        std::memcpy(&ofs, bsp.data() + 4 + 8 * lump, 4);
        std::memcpy(&len, bsp.data() + 8 + 8 * lump, 4);
        if (ofs < 0 || len < 0 || (size_t)ofs + (size_t)len > bsp.size()) abort();
        std::vector<uint8_t> copy(bsp.begin() + ofs, bsp.begin() + ofs + len);
        total += copy.size() + (len ? copy[(size_t)len - 1] : 0);
    }
    return total;
}

} // namespace

int main() {
    std::ifstream in(SARDOVIN_SOURCE_DIR "/demo/maps/start.map");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mapc::Options o;
    mapc::Result map = mapc::Compile(text, o);
    if (!map.ok) {
        fprintf(stderr, "map: %s\n", map.error.c_str());
        return 1;
    }

    static char a0[] = "";
    static char *argv[] = {a0, nullptr};
    COM_SetupArgs(argv, 1);
    static std::vector<byte> heap((size_t)128 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    con_printHook = Quiet;
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    Mod_Init();
    R_BuildNoTexture();
    sys_dedicated = 1;
    const int mark = Hunk_LowMark();

    const int loads = 40;
    double t0 = Now();
    for (int i = 0; i < loads; i++) {
        Mod_ClearAll();
        Hunk_FreeToLowMark(mark);
        Model *m = Mod_NameSlot("maps/start.bsp");
        m->pendingload = 0;
        Mod_LoadBrushModel(m, map.bsp.data(), (int)map.bsp.size());
    }
    double ours = (Now() - t0) / loads;

    const int reads = 400;
    volatile size_t sink = 0;
    t0 = Now();
    for (int i = 0; i < reads; i++)
        sink = sink + PlainRead(map.bsp);
    double reference = (Now() - t0) / reads;

    printf("bench mapload: ratio %.3g (%.3f ms per load vs %.3f ms copying the lumps)\n", reference / ours,
           ours * 1000, reference * 1000);
    return 0;
}
