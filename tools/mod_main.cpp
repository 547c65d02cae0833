// sardovin-mod: writes the demo game's music into a game directory under "soundtrack/".
//
//   sardovin-mod GAMEDIR
#include "mod_writer.h"
#include "pack.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sardovin-mod GAMEDIR\n");
        return 2;
    }
    fs::path path = fs::path(argv[1]) / "soundtrack" / "theme.mod";
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::vector<uint8_t> bytes = tracker::WriteMod(tracker::DemoSong());
    if (bytes.empty() || !pack::WriteFileBytes(path.string(), bytes)) {
        fprintf(stderr, "sardovin-mod: cannot write %s\n", path.string().c_str());
        return 1;
    }
    return 0;
}
