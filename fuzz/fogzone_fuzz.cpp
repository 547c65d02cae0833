// Zone files: any text loaded by `loadzone` runs through the command buffer (the zone commands and
// cvars registered, a map running so that `savezone` writes), and the fog blend that follows keeps
// stepping whatever numbers the file left in the cvars.
#include "core.h"
#include "effects.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

static void Quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<byte> block(16 << 20);
    static std::string dir;
    static bool started;
    if (!started) {
        started = true;
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 1;
        Memory_Init(block.data(), (int)block.size());
        Cbuf_Init();
        Cmd_Setup();
        Con_Setup();
        con_printHook = Quiet;
        for (Cvar *v :
             {&developer, &gl_fogred, &gl_foggreen, &gl_fogblue, &gl_fogstart, &gl_fogend, &zone_fogred,
              &zone_foggreen, &zone_fogblue, &zone_speed, &zone_enable, &zone_start, &zone_end})
            Cvar_RegisterVariable(v);
        Cmd_AddCommand("loadzone", R_LoadZone_f);
        Cmd_AddCommand("savezone", R_SaveZone_f);
        Cmd_AddCommand("zone", R_Zone_f);
        Cmd_AddCommand("auto2zone", R_Auto2Zone_f);
        dir = (std::filesystem::temp_directory_path() /
               ("sardovin-fogzone-fuzz-" + std::to_string(std::random_device{}())))
                  .string();
        std::filesystem::create_directories(dir + "/zones");
        COM_AddSearchDirectory(dir.c_str());
        std::snprintf(com_gamedir, sizeof com_gamedir, "%s", dir.c_str());
        sv.active = 1;
    }
    if (size > 4096) return 0;
    FILE *f = std::fopen((dir + "/zones/fz.cfg").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        Cbuf_AddText("loadzone fz\n");
        // A file that loads itself goes on for ever; a few runs are enough.
        for (int i = 0; i < 4; i++)
            Cbuf_RunQueued();
        Cvar_Set("zone_enable", "1");
        for (int i = 0; i < 16; i++)
            R_ZoneBlendStep();
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    return 0;
}
