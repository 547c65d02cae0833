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
    // The ambient loops go under the names the sound core plays near water and sky.
    const struct {
        const char *path, *sound;
        bool loop;
    } outs[] = {
        {"weapons/fire.wav", "fire", false},
        {"weapons/r_exp3.wav", "explosion", false},
        {"items/pickup.wav", "pickup", false},
        {"player/jump.wav", "jump", false},
        {"doors/door.wav", "door", false},
        {"ambience/water1.wav", "water", true},
        {"ambience/wind2.wav", "wind", true},
        // The client's temporary effects play these: impacts, lightning, footsteps, landings.
        {"weapons/ric1.wav", "ricochet", false},
        {"weapons/ric2.wav", "ricochet", false},
        {"weapons/ric3.wav", "ricochet", false},
        {"weapons/tink1.wav", "tink", false},
        {"weapons/lhit.wav", "zap", false},
        {"weapons/lstart.wav", "zap", false},
        {"ambience/thunder1.wav", "thunder", false},
        {"autofoot.wav", "step", false},
        {"autofot2.wav", "step", false},
        {"boss1/out1.wav", "thud", false},
        {"demon/dland2.wav", "thud", false},
        {"hknight/hit.wav", "hit", false},
        {"wizard/hit.wav", "hit", false},
        // The menus, the chat line and the splash of entering or leaving water.
        {"misc/menu1.wav", "tink", false},
        {"misc/menu2.wav", "pickup", false},
        {"misc/menu3.wav", "step", false},
        {"misc/talk.wav", "pickup", false},
        {"misc/h2ohit1.wav", "thud", false},
    };
    bool ok = true;
    for (const auto &o : outs) {
        fs::path path = fs::path(argv[1]) / "sound" / o.path;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::vector<float> samples = wav::Synthesize(o.sound);
        std::vector<uint8_t> bytes =
            o.loop ? wav::WriteLooped(samples, 11025, 16) : wav::Write(samples, 11025, 16);
        if (bytes.empty() || !pack::WriteFileBytes(path.string(), bytes)) {
            fprintf(stderr, "sardovin-wav: cannot write %s\n", path.string().c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
