// Shared set-up of the 2D layer, screen and 3D view tests: memory, commands, the console, a game
// directory with the demo game's generated pictures, and an offscreen window with a GL context.
#pragma once
#include "engine_env.h"
#include "../../platform/plat_video.h"
#include "client.h"
#include "core.h"
#include "demogfx.h"
#include "palette.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"
#include "support.h"
#include "wad.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace r2env {

using testsupport::Output;
using testsupport::SetArgs;
using testsupport::Sink;
using testsupport::ThrowFatal;

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::WriteFile(path, std::string(data.begin(), data.end()));
}

inline int EnumOne(int i, int *w, int *h, int *bpp) {
    if (i != 0) return 0;
    *w = 640, *h = 480, *bpp = 32;
    return 1;
}
inline int TestAny(int, int, int) {
    return 1;
}
inline void Desktop(int *w, int *h) {
    PlatVideo_DesktopSize(w, h);
}
inline int NotPaletted() {
    return 0;
}

// Once per process: the engine core, the game directory, the window (width 642: rows of an odd
// byte length) and the 2D layer.
struct World {
    testsupport::TempDir dir;
    std::vector<uint8_t> palette = palette::GamePalette();
    World() {
        sys_fatalHook = ThrowFatal;
        SetArgs({});
        static std::vector<byte> heap((size_t)64 << 20);
        Memory_Init(heap.data(), (int)heap.size());
        Cbuf_Init();
        Cmd_Setup();
        Cvar_RegisterVariable(&developer);
        Cvar_RegisterVariable(&debug_textures_open);
        Cvar_RegisterVariable(&debug_textures_fail);
        Cvar_RegisterVariable(&show_fps);
        Cvar_RegisterVariable(&crosshair);
        Con_Setup();
        con_printHook = Sink;
        WriteBytes(dir.file("gfx.wad"), demogfx::GfxWad());
        for (const demogfx::Picture &p : demogfx::LoosePictures())
            WriteBytes(dir.file(p.name), wad::Picture(p.width, p.height, p.pixels));
        COM_AddSearchDirectory(dir.path.c_str());
        snprintf(com_gamedir, sizeof(com_gamedir), "%s", dir.path.c_str());
        W_LoadWadFile("gfx.wad");
        host_palette = palette.data();
        SetArgs({"-window", "-width", "642", "-height", "480", "-conwidth", "642"});
        vid_modeSource = {EnumOne, TestAny, Desktop, NotPaletted};
        VID_Startup(palette.data());
        SetArgs({});
        R_Startup();
        Draw_InitAll();
        SCR_Startup();
    }
};

inline World &Start() {
    static World w;
    sys_fatalHook = ThrowFatal;
    con_printHook = Sink;
    Output().clear();
    return w;
}

// A lit room whose east wall carries a mirror texture, with the player start in its middle.
inline constexpr char kMirrorRoom[] = R"(
{
"classname" "worldspawn"
"light" "40"
brush solid -160 -160 -16  160 160 0  floor1
brush solid -160 -160 128  160 160 144  ceil1
brush solid -160 -160 0  -144 160 128  wall1
brush solid 128 -160 0  144 160 128  wall1 -x=mirror1
brush solid -160 -160 0  160 -144 128  wall2
brush solid -160 144 0  160 160 128  wall2
}
{
"classname" "light"
"origin" "0 0 64"
"light" "300"
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
)";

} // namespace r2env
