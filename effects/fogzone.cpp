// Fog zones: the per-frame blend of the fog cvars towards the zone cvars and the zone commands.
#include "effects/fogzone.h"
#include "render/rvars.h"
#include "server.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Zone names become file names inside the game directory's "zones" folder, and they can arrive in
// text a server or a game program stuffed: nothing that leaves that folder.
bool ZoneNameOk(const char *name) {
    if (!name[0] || std::strlen(name) > 64) return false;
    // Two dots are refused anywhere in the name, so a..b fails as well, while a single dot as in
    // map.v2 passes.
    if (std::strstr(name, "..") || std::strpbrk(name, "/\\:")) return false;
    return true;
}

void PrintZone() {
    Con_PrintFormatted("// Zone Def \n");
    Con_PrintFormatted("zone_fogred\t\t%f\n", zone_fogred.value);
    Con_PrintFormatted("zone_foggreen\t\t%f\n", zone_foggreen.value);
    Con_PrintFormatted("zone_fogblue\t\t%f\n", zone_fogblue.value);
    Con_PrintFormatted("zone_speed\t\t%f\n", zone_speed.value);
    Con_PrintFormatted("zone_enable\t\t%f\n", zone_enable.value);
    Con_PrintFormatted("zone_start\t\t%f\n", zone_start.value);
    Con_PrintFormatted("zone_end\t\t\t%f\n", zone_end.value);
}

// One value a step towards its target; true when it arrived (snapped) in this step.
bool Approach(float &v, double target, double step, double snap) {
    // A value equal to its target takes the downward branch and steps off it; the snap brings it
    // back, so the snap distance must be larger than the step. With target 0.5, step 0.01 and snap
    // 0.05, a value of 0.47 moves to 0.48 and then snaps to 0.5.
    if (v < target)
        v = (float)(v + step);
    else
        v = (float)(v - step);
    if (std::fabs((double)v - target) < snap) {
        v = (float)target;
        return true;
    }
    return false;
}

} // namespace

void R_Zone_f() {
    PrintZone();
}

void R_SaveZone_f() {
    // The count includes the command word, so 2 means exactly one name.
    if (cmd_argc != 2) {
        Con_PrintFormatted("savezone <zone> : save a zone definition file\n");
        return;
    }
    const char *zone = Cmd_ArgAt(1);
    if (!ZoneNameOk(zone)) {
        Con_PrintFormatted("savezone: bad zone name\n");
        return;
    }
    char path[1024];
    std::snprintf(path, sizeof path, "%s/zones/%s.cfg", com_gamedir, zone);
    if (!sv.active) {
        Con_PrintFormatted("No map loaded.\n");
        return;
    }
    Con_PrintFormatted("%s--\n", path);
    // Mode "w" empties an existing file of that name. fopen does not create a missing zones
    // folder; that case ends in the message below.
    FILE *f = std::fopen(path, "w");
    if (!f) {
        Con_PrintFormatted("\nCouldn't save zonefile settings.\n");
        return;
    }
    Con_PrintFormatted("\nSaved zonefile settings.\n");
    std::fprintf(f, "// Zone Def File\n");
    std::fprintf(f, "zone_fogred\t\t%f\n", zone_fogred.value);
    std::fprintf(f, "zone_foggreen\t\t%f\n", zone_foggreen.value);
    std::fprintf(f, "zone_fogblue\t\t%f\n", zone_fogblue.value);
    std::fprintf(f, "zone_speed\t\t%f\n", zone_speed.value);
    // Written as 1 whatever the cvar holds now, so that executing the file starts the blend.
    std::fprintf(f, "zone_enable\t\t1\n");
    std::fprintf(f, "zone_start\t\t%f\n", zone_start.value);
    std::fprintf(f, "zone_end\t\t%f\n", zone_end.value);
    std::fclose(f);
}

void R_LoadZone_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("loadzone <zone> : load a zone definition file\n");
        return;
    }
    const char *zone = Cmd_ArgAt(1);
    char path[1024];
    std::snprintf(path, sizeof path, "zones/%s.cfg", zone);
    // Taken before the load, so the release at the end gives back the file's memory and nothing
    // older.
    int mark = Hunk_LowMark();
    // A refused name is never passed to the loader and gets the same message as a file that cannot
    // be loaded.
    const byte *text = ZoneNameOk(zone) ? COM_LoadHunkFile(path) : nullptr;
    if (!text) {
        Con_PrintFormatted("couldn load zonefile %s\n", path);
        return;
    }
    if (developer.value != 0) Con_PrintFormatted("execing %s\n", zone);
    // The file's text is run as console commands. Its hunk memory is released on the next line, so
    // the pointer must not be used after that.
    Cbuf_PrependText((const char *)text);
    Hunk_FreeToLowMark(mark);
}

void R_Auto2Zone_f() {
    // The current fog becomes the zone's target; zone_speed and zone_enable keep their values.
    zone_fogred.value = gl_fogred.value;
    zone_foggreen.value = gl_foggreen.value;
    zone_fogblue.value = gl_fogblue.value;
    zone_start.value = gl_fogstart.value;
    zone_end.value = gl_fogend.value;
    PrintZone();
}

void R_ZoneBlendStep() {
    if (zone_enable.value == 0) return;
    const double s = zone_speed.value;
    // The blend works on copies. The results go back through Cvar_Set as text with six decimals,
    // so the next call starts from the rounded values.
    float red = gl_fogred.value, green = gl_foggreen.value, blue = gl_fogblue.value;
    float start = gl_fogstart.value, end = gl_fogend.value;
    int arrived = 0;
    arrived += Approach(red, zone_fogred.value, s * 0.01, s * 0.05);
    arrived += Approach(green, zone_foggreen.value, s * 0.01, s * 0.05);
    arrived += Approach(blue, zone_fogblue.value, s * 0.01, s * 0.05);
    // Distances move by the whole speed per call, colours by a hundredth of it. At speed 1 a start
    // going from 0 to 100 is at 98 after 98 calls, still 2 away, and snaps on call 99.
    arrived += Approach(start, zone_start.value, s, 2 * s);
    arrived += Approach(end, zone_end.value, s, 2 * s);
    Cvar_Set("gl_fogend", COM_TempFormat("%f", end));
    Cvar_Set("gl_fogstart", COM_TempFormat("%f", start));
    Cvar_Set("gl_fogred", COM_TempFormat("%f", red));
    Cvar_Set("gl_foggreen", COM_TempFormat("%f", green));
    Cvar_Set("gl_fogblue", COM_TempFormat("%f", blue));
    // A value that arrived earlier steps off and snaps back on every later call, so it is counted
    // again and all five can meet in one call. At speed 0 nothing snaps and the zone stays
    // enabled.
    if (arrived == 5) zone_enable.value = 0;
}
