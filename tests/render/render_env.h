// Shared set-up of the renderer tests: memory, commands, the cvars the renderer reads, a console
// sink, a game directory in a temporary folder and, for the GL tests, an offscreen window.
#pragma once
#include "engine_env.h"
#include "client.h"
#include "core.h"
#include "render.h"
#include "server.h"
#include "support.h"
#include <filesystem>
#include <string>
#include <vector>

namespace renderenv {

using testsupport::Output;
using testsupport::SetArgs;
using testsupport::Sink;
using testsupport::ThrowFatal;

inline Cvar &MaxSize() {
    static Cvar v = {"gl_max_size", "0"};
    return v;
}

// Once per process; every case then starts with a clean sink and default switches.
inline void Init() {
    static bool done;
    sys_fatalHook = ThrowFatal;
    if (!done) {
        done = true;
        SetArgs({});
        static std::vector<byte> heap((size_t)48 << 20);
        Memory_Init(heap.data(), (int)heap.size());
        Cbuf_Init();
        Cmd_Setup();
        Cvar_RegisterVariable(&developer);
        Cvar_RegisterVariable(&debug_textures_open);
        Cvar_RegisterVariable(&debug_textures_fail);
        Cvar_RegisterVariable(&MaxSize());
        Con_Setup();
    }
    con_printHook = Sink;
    Output().clear();
    sv.name[0] = 0;
}

// A game directory on top of the search path for the life of the object.
struct GameDir {
    testsupport::TempDir dir;
    GameDir() { COM_AddSearchDirectory(dir.path.c_str()); }
    std::string file(const std::string &name) const { return dir.file(name); }
    void Write(const std::string &name, const std::vector<uint8_t> &data) const {
        std::string full = dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        testsupport::WriteFile(full, std::string(data.begin(), data.end()));
    }
};

} // namespace renderenv
