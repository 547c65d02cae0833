// Map load time: a generated map of a few thousand brushes (a hall of pillars, several MB with its
// coloured light) loaded by the engine from the search path as a dedicated server loads it (the file
// and its ".lit" read, every lump checked and turned into its records, no GL), against reading the
// same two files into memory in the same run. Both sides are the best of several runs, so that other
// work on the machine costs as little as it can.
#include "core.h"
#include "mapc.h"
#include "render.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Quiet(const char *) {}

// A closed hall of `side` x `side` pillars 64 units wide on a 128-unit grid, floor to ceiling, with
// sixteen textures and a light over every eighth row and column.
std::string PillarHall(int side) {
    const int half = side * 128 / 2;
    std::string s = "{\n\"classname\" \"worldspawn\"\n\"light\" \"40\"\n";
    auto brush = [&](int x0, int y0, int z0, int x1, int y1, int z1, const std::string &tex) {
        s += "brush solid " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(z0) + " " +
             std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(z1) + " " + tex + "\n";
    };
    brush(-half - 16, -half - 16, -16, half + 16, half + 16, 0, "floor1");
    brush(-half - 16, -half - 16, 256, half + 16, half + 16, 272, "ceil1");
    brush(-half - 16, -half - 16, 0, -half, half + 16, 256, "wall1");
    brush(half, -half - 16, 0, half + 16, half + 16, 256, "wall1");
    brush(-half, -half - 16, 0, half, -half, 256, "wall1");
    brush(-half, half, 0, half, half + 16, 256, "wall1");
    for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++) {
            const int x = -half + i * 128 + 32, y = -half + j * 128 + 32;
            const int t = (i * 7 + j * 13) % 16;
            brush(x, y, 0, x + 64, y + 64, 256, (t < 8 ? "wall" : "stone") + std::to_string(t % 8 + 1));
        }
    s += "}\n";
    s += "{\n\"classname\" \"info_player_start\"\n\"origin\" \"" + std::to_string(-half + 8) + " " +
         std::to_string(-half + 8) + " 24\"\n}\n";
    for (int i = 0; i < side; i += 8)
        for (int j = 0; j < side; j += 8)
            s += "{\n\"classname\" \"light\"\n\"origin\" \"" + std::to_string(-half + i * 128 + 128) + " " +
                 std::to_string(-half + j * 128 + 128) + " 200\"\n\"light\" \"600\"\n}\n";
    return s;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream(path, std::ios::binary).write((const char *)data.data(), (std::streamsize)data.size());
}

// The reference: the file's bytes into memory, as any loader must first do.
size_t ReadWhole(const std::string &path, std::vector<uint8_t> &into) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) abort();
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    into.resize((size_t)size);
    if (fread(into.data(), 1, (size_t)size, f) != (size_t)size) abort();
    fclose(f);
    return into.size() + into.back();
}

} // namespace

int main() {
    // The dedicated console's lines (one per file found) go nowhere; the result line to the output.
    fflush(stdout);
    const int output = dup(1), nowhere = open("/dev/null", O_WRONLY);
    if (output < 0 || nowhere < 0) return 1;
    dup2(nowhere, 1);
    const int side = 56;
    mapc::Options o;
    o.vis = false; // visibility of a few thousand leaves takes minutes to build; the lump is copied as is
    mapc::Result map = mapc::Compile(PillarHall(side), o);
    if (!map.ok) {
        fprintf(stderr, "map: %s\n", map.error.c_str());
        return 1;
    }
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("mapload_bench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir + "/maps");
    WriteFile(dir + "/maps/hall.bsp", map.bsp);
    WriteFile(dir + "/maps/hall.lit", map.lit);

    static char a0[] = "";
    static char *argv[] = {a0, nullptr};
    COM_SetupArgs(argv, 1);
    static std::vector<byte> heap((size_t)256 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    con_printHook = Quiet;
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    COM_AddSearchDirectory(dir.c_str());
    Mod_Init();
    R_BuildNoTexture();
    sys_dedicated = 1;
    const int mark = Hunk_LowMark();

    auto load = [&] {
        Mod_ClearAll();
        Hunk_FreeToLowMark(mark);
        Model *m = Mod_ForName("maps/hall.bsp", 1);
        if (!m || m->numsurfaces <= 0) {
            fprintf(stderr, "the map did not load\n");
            exit(1);
        }
    };
    std::vector<uint8_t> bsp, lit;
    volatile size_t sink = 0;
    auto read = [&] {
        sink = sink + ReadWhole(dir + "/maps/hall.bsp", bsp) + ReadWhole(dir + "/maps/hall.lit", lit);
    };

    load();
    read();
    double ours = 1e9, reference = 1e9;
    for (int round = 0; round < 15; round++) {
        double t0 = Now();
        load();
        ours = std::min(ours, Now() - t0);
        t0 = Now();
        read();
        reference = std::min(reference, Now() - t0);
    }
    std::filesystem::remove_all(dir);

    fflush(stdout);
    dup2(output, 1);
    printf(
        "bench mapload: ratio %.3f (%.2f ms loading %i brushes, %.1f MB, vs %.2f ms reading the files; best "
        "of 15)\n",
        reference / ours, ours * 1000, side * side + 6, (double)(map.bsp.size() + map.lit.size()) / 1e6,
        reference * 1000);
    return 0;
}
