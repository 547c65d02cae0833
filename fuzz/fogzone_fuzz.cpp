// Zone files: any text loaded by `loadzone` runs through the command buffer (the zone commands and
// cvars registered, a map running so that `savezone` writes), and the fog blend that follows keeps
// stepping whatever numbers the file left in the cvars.
#include "core.h"
#include "effects.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "scratch_dir.h"

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

static void Quiet(const char *) {}

// A zone file may load itself (or save a file that loads it); the command buffer caps that only at
// thousands of lines, and an input that loops would cost the fuzzer a second. A few loads per input
// still take every path of a load.
static int zoneLoadsLeft;
static void LoadZoneLimited() {
    if (zoneLoadsLeft > 0) {
        zoneLoadsLeft--;
        R_LoadZone_f();
    }
}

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
        Con_Setup(); // only the zone commands and cvars: no exec or alias for a file to loop with
        con_printHook = Quiet;
        for (Cvar *v :
             {&developer, &gl_fogred, &gl_foggreen, &gl_fogblue, &gl_fogstart, &gl_fogend, &zone_fogred,
              &zone_foggreen, &zone_fogblue, &zone_speed, &zone_enable, &zone_start, &zone_end})
            Cvar_RegisterVariable(v);
        Cmd_AddCommand("loadzone", LoadZoneLimited);
        Cmd_AddCommand("savezone", R_SaveZone_f);
        Cmd_AddCommand("zone", R_Zone_f);
        Cmd_AddCommand("auto2zone", R_Auto2Zone_f);
        dir = FuzzScratchDir("fogzone_fuzz");
        std::filesystem::create_directories(dir + "/zones");
        COM_AddSearchDirectory(dir.c_str());
        std::snprintf(com_gamedir, sizeof com_gamedir, "%s", dir.c_str());
        sv.active = 1;
    }
    if (size > 1024) return 0; // a zone file is a dozen lines
    FILE *f = std::fopen((dir + "/zones/fz.cfg").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        zoneLoadsLeft = 3;
        Cbuf_AddText("loadzone fz\n");
        Cbuf_RunQueued();
        Cvar_Set("zone_enable", "1");
        for (int i = 0; i < 16; i++)
            R_ZoneBlendStep();
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    return 0;
}
