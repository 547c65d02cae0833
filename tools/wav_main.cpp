// sardovin-wav: writes the demo game's synthesised sounds into a game directory under "sound/".
//
//   sardovin-wav GAMEDIR
#include "pack.h"
#include "wav_writer.h"
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: sardovin-wav GAMEDIR\n");
        return 2;
    }
    // The explosion goes under the name the client plays for an explosion effect.
    const struct {
        const char *path, *sound;
    } outs[] = {{"weapons/fire.wav", "fire"},
                {"weapons/r_exp3.wav", "explosion"},
                {"items/pickup.wav", "pickup"},
                {"player/jump.wav", "jump"},
                {"doors/door.wav", "door"}};
    bool ok = true;
    for (const auto &o : outs) {
        fs::path path = fs::path(argv[1]) / "sound" / o.path;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::vector<uint8_t> bytes = wav::Write(wav::Synthesize(o.sound), 11025, 16);
        if (bytes.empty() || !pack::WriteFileBytes(path.string(), bytes)) {
            fprintf(stderr, "sardovin-wav: cannot write %s\n", path.string().c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
