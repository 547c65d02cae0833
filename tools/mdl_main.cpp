// sardovin-mdl: writes the demo game's models into a game directory: "progs/player.mdl",
// "progs/missile.mdl" and "progs/pickup.mdl".
//
//   sardovin-mdl GAMEDIR
#include "mdl_writer.h"
#include "pack.h"
#include "palette.h"
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sardovin-mdl GAMEDIR\n");
        return 2;
    }
    fs::path dir = fs::path(argv[1]) / "progs";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<uint8_t> pal = palette::GamePalette();
    auto colour = [&](int r, int g, int b) { return static_cast<uint8_t>(palette::Nearest(pal, r, g, b)); };
    struct Out {
        const char *name;
        mdl::Model model;
    } outs[] = {
        // The player's box is its collision box, so what others see is what they hit.
        {"player.mdl", mdl::Box({-16, -16, -24}, {16, 16, 32}, colour(60, 90, 170), colour(20, 30, 60))},
        {"missile.mdl", mdl::Diamond(-10, 10, 3, colour(230, 150, 40), colour(120, 60, 10))},
        {"pickup.mdl", mdl::Box({-8, -8, 0}, {8, 8, 16}, colour(60, 180, 60), colour(230, 230, 90))},
    };
    bool ok = true;
    for (const Out &o : outs) {
        std::vector<uint8_t> bytes = mdl::Write(o.model);
        if (bytes.empty() || !pack::WriteFileBytes((dir / o.name).string(), bytes)) {
            fprintf(stderr, "sardovin-mdl: cannot write %s\n", (dir / o.name).string().c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
