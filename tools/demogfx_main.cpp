// sardovin-demogfx: writes the demo game's generated 2D data into a game directory:
// "gfx.wad", "gfx/palette.lmp", "gfx/colormap.lmp" and the loose "gfx/*.lmp" pictures.
//
//   sardovin-demogfx GAMEDIR
#include "demogfx.h"
#include "pack.h"
#include "palette.h"
#include "wad.h"
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

// Builds each output in memory and hands it to Put, which creates missing parent directories
// before writing and reports a failed write on stderr. main folds the results into one flag that
// becomes the exit code: 0 if all writes succeeded, 1 if one failed, 2 for wrong arguments.
static bool Put(const fs::path &path, const std::vector<uint8_t> &data) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (!pack::WriteFileBytes(path.string(), data)) {
        fprintf(stderr, "sardovin-demogfx: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sardovin-demogfx GAMEDIR\n");
        return 2;
    }
    fs::path dir = argv[1];
    std::vector<uint8_t> pal = palette::GamePalette();
    bool ok = Put(dir / "gfx.wad", demogfx::GfxWad());
    // Put stands left of && so that this file is still written after an earlier failure.
    ok = Put(dir / "gfx/palette.lmp", pal) && ok;
    ok = Put(dir / "gfx/colormap.lmp", palette::Colormap(pal)) && ok;
    for (const demogfx::Picture &p : demogfx::LoosePictures())
        ok = Put(dir / p.name, wad::Picture(p.width, p.height, p.pixels)) && ok;
    return ok ? 0 : 1;
}
