// Fog zones: the per-frame blend of the fog cvars towards the zone, its end, and the commands that
// print, save, load and capture a zone (no GL: everything here is cvars, files and console text).
#include <gtest/gtest.h>

#include "core.h"
#include "effects.h"
#include "engine_env.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"
#include "support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::Output;

// Drives the fog blend and the zone commands through the console and the cvars, then compares cvar
// values, cvar text, printed output and saved files. The fixture sets the engine up once per
// process and puts the same fog and zone back before each test, so the frame counts follow from
// fixed distances. Tests change cvars through Set, queue console lines through Run and count blend
// frames with FramesToEnd. A cvar's text and its value can differ here, so the checks choose one
// or the other on purpose.
struct FogZoneTest : ::testing::Test {
    static testsupport::TempDir &Dir() {
        static testsupport::TempDir d;
        return d;
    }
    void SetUp() override {
        // The registrations and the search path belong to the whole process, so they are made
        // once. The heap is static because the engine goes on using the block after the first
        // test's fixture is gone.
        static bool done;
        sys_fatalHook = testsupport::ThrowFatal;
        if (!done) {
            done = true;
            testsupport::SetArgs({});
            static std::vector<byte> heap((size_t)8 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Con_Setup();
            Cvar_RegisterVariable(&developer);
            for (Cvar *v : {&gl_fogred, &gl_foggreen, &gl_fogblue, &gl_fogstart, &gl_fogend, &zone_fogred,
                            &zone_foggreen, &zone_fogblue, &zone_speed, &zone_enable, &zone_start, &zone_end})
                Cvar_RegisterVariable(v);
            Cmd_AddCommand("loadzone", R_LoadZone_f);
            Cmd_AddCommand("savezone", R_SaveZone_f);
            Cmd_AddCommand("zone", R_Zone_f);
            Cmd_AddCommand("auto2zone", R_Auto2Zone_f);
            // The search path and com_gamedir name the same directory, so a file that savezone
            // writes under com_gamedir is one that loadzone can find.
            COM_AddSearchDirectory(Dir().path.c_str());
            std::snprintf(com_gamedir, sizeof com_gamedir, "%s", Dir().path.c_str());
        }
        con_printHook = testsupport::Sink;
        Output().clear();
        sv.active = 1;
        Cvar_Set("developer", "0");
        // The worked numbers below start from here: red 0.6 to 0, the start 50 to 1, and the end
        // 800 to 2048, which is the longest way with 1248 units.
        SetFog(0.6f, 0.5f, 0.4f, 50, 800);
        SetZone(0, 0, 0, 0, 0, 1, 2048);
    }
    // Text and value: a value-only write (auto2zone, the blend's end) leaves the text behind, and a
    // store of the same text would not bring the value back.
    static void Set(Cvar &v, float x) {
        Cvar_SetFloat(v.name, x);
        v.value = x;
    }
    static void SetFog(float r, float g, float b, float start, float end) {
        Set(gl_fogred, r);
        Set(gl_foggreen, g);
        Set(gl_fogblue, b);
        Set(gl_fogstart, start);
        Set(gl_fogend, end);
    }
    static void SetZone(float r, float g, float b, float speed, float enable, float start, float end) {
        Set(zone_fogred, r);
        Set(zone_foggreen, g);
        Set(zone_fogblue, b);
        Set(zone_speed, speed);
        Set(zone_enable, enable);
        Set(zone_start, start);
        Set(zone_end, end);
    }
    // The line is queued with its newline and run before returning, so the caller can check the
    // output and the cvars straight away.
    static void Run(const std::string &line) {
        Cbuf_AddText((line + "\n").c_str());
        Cbuf_RunQueued();
    }
    // Frames until the blend switched itself off (limit + 1 when it never did).
    static int FramesToEnd(int limit) {
        // The check follows the step, so a blend that ends in its first frame counts as 1. It
        // reads the value because the text of zone_enable stays at 1.000000 when the blend ends.
        for (int i = 1; i <= limit; i++) {
            R_ZoneBlendStep();
            if (zone_enable.value == 0) return i;
        }
        return limit + 1;
    }
};

TEST_F(FogZoneTest, BlendStepsAndSnaps) {
    // Speed 1 moves a colour by 0.01 and a distance by 1 in each frame: 0.6 becomes 0.59, 50
    // becomes 49 and 800 becomes 801.
    SetZone(0, 0, 0, 1, 1, 1, 2048);
    R_ZoneBlendStep();
    EXPECT_STREQ(gl_fogred.string, "0.590000");
    EXPECT_STREQ(gl_fogstart.string, "49.000000");
    EXPECT_STREQ(gl_fogend.string, "801.000000");
    // The loop starts at 2 because one step has already run. After 60 steps in all, the end stands
    // at 800 + 60 = 860.
    for (int i = 2; i <= 60; i++)
        R_ZoneBlendStep();
    // The colours and the start have arrived and stay put; the end keeps the blend going.
    EXPECT_EQ(gl_fogred.value, 0);
    EXPECT_EQ(gl_foggreen.value, 0);
    EXPECT_EQ(gl_fogblue.value, 0);
    EXPECT_EQ(gl_fogstart.value, 1);
    EXPECT_EQ(gl_fogend.value, 860);
    EXPECT_EQ(zone_enable.value, 1);
    // 800 + k snaps to 2048 once within 2: at k = 1247.
    EXPECT_EQ(FramesToEnd(2000), 1247 - 60);
    EXPECT_EQ(gl_fogend.value, 2048);
    EXPECT_STREQ(zone_enable.string, "1.000000"); // only the value goes back to 0
    // Off: nothing moves.
    Set(gl_fogred, 0.3f);
    // Red is 0.3 while the zone wants 0, so a step that ignored the switch would show up in it.
    R_ZoneBlendStep();
    EXPECT_EQ(gl_fogred.value, 0.3f);
}

TEST_F(FogZoneTest, BlendEndings) {
    struct Case {
        const char *what;
        float speed;
        bool capture; // auto2zone first: the zone is the current fog
        int frames;   // until the blend ends; 0 never (within the limit)
    };
    // For speed 2 the end reaches 800 + 2 x 622 = 2044 after 622 frames, and the 623rd finishes
    // the blend. Without capture, speed 0 has a distance to cover but no step to do it with.
    const Case cases[] = {
        {"speed 0 never moves", 0, false, 0},
        {"speed 0 never ends even at the target", 0, true, 0},
        {"at the target it ends in one frame", 3, true, 1},
        {"speed 2: the end 800 reaches 2048 in 623 frames", 2, false, 623},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetFog(0.6f, 0.5f, 0.4f, 50, 800);
        SetZone(0, 0, 0, c.speed, 0, 1, 2048);
        // The capture must follow SetZone, which would overwrite it. Copying the current fog makes
        // every distance zero, and the blend is switched on only afterwards.
        if (c.capture) Run("auto2zone");
        Set(zone_enable, 1);
        int n = FramesToEnd(3000);
        // A blend that never ends comes back as the limit plus one, here 3001.
        EXPECT_EQ(n, c.frames ? c.frames : 3001);
        if (c.speed == 0) {
            EXPECT_STREQ(gl_fogred.string, "0.600000"); // rewritten every frame, unchanged
            EXPECT_EQ(gl_fogend.value, 800);
        }
    }
}

TEST_F(FogZoneTest, ZoneAndAuto2ZonePrint) {
    SetZone(0.25f, 0.5f, 0.75f, 2, 1, 10, 900);
    Run("zone");
    const std::string listing = "// Zone Def \nzone_fogred\t\t0.250000\nzone_foggreen\t\t0.500000\n"
                                "zone_fogblue\t\t0.750000\nzone_speed\t\t2.000000\nzone_enable\t\t1.000000\n"
                                "zone_start\t\t10.000000\nzone_end\t\t\t900.000000\n";
    EXPECT_EQ(Output(), listing);

    Output().clear();
    // The capture replaces the colours, the start and the end, and leaves speed 2 and enable 1
    // alone. The listing shows 0.6 while the cvar's text still says 0.25, so it is printed from
    // the values.
    Run("auto2zone");
    EXPECT_EQ(Output(), "// Zone Def \nzone_fogred\t\t0.600000\nzone_foggreen\t\t0.500000\n"
                        "zone_fogblue\t\t0.400000\nzone_speed\t\t2.000000\nzone_enable\t\t1.000000\n"
                        "zone_start\t\t50.000000\nzone_end\t\t\t800.000000\n");
    EXPECT_FLOAT_EQ(zone_fogred.value, 0.6f);
    EXPECT_STREQ(zone_fogred.string, "0.250000"); // the values only
}

TEST_F(FogZoneTest, SaveThenLoadReproducesTheZone) {
    // savezone does not make the folder itself: without it the command reports that it could not
    // save, as CommandErrors checks.
    std::filesystem::create_directories(Dir().file("zones"));
    // Enable is 0 here, yet the saved file carries zone_enable 1, so loading a zone also switches
    // its blend on.
    SetZone(0.25f, 0.5f, 0.75f, 2, 0, 10, 900);
    Run("savezone hall");
    const std::string path = std::string(com_gamedir) + "/zones/hall.cfg";
    EXPECT_EQ(Output(), path + "--\n\nSaved zonefile settings.\n");
    EXPECT_EQ(testsupport::ReadFile(path),
              "// Zone Def File\nzone_fogred\t\t0.250000\nzone_foggreen\t\t0.500000\n"
              "zone_fogblue\t\t0.750000\nzone_speed\t\t2.000000\nzone_enable\t\t1\n"
              "zone_start\t\t10.000000\nzone_end\t\t900.000000\n");
    // Clearing the zone first means that the values checked after loadzone can only have come from
    // the file.
    SetZone(0, 0, 0, 0, 0, 1, 2048);
    Cvar_Set("developer", "1");
    Output().clear();
    Run("loadzone hall");
    EXPECT_NE(Output().find("execing hall\n"), std::string::npos);
    EXPECT_FLOAT_EQ(zone_fogred.value, 0.25f);
    EXPECT_FLOAT_EQ(zone_fogblue.value, 0.75f);
    EXPECT_EQ(zone_speed.value, 2);
    EXPECT_EQ(zone_enable.value, 1); // executing the file starts the blend
    EXPECT_EQ(zone_start.value, 10);
    EXPECT_EQ(zone_end.value, 900);
}

TEST_F(FogZoneTest, CommandErrors) {
    // An earlier test in the same process may have left the folder behind, and the failing save
    // needs it to be absent.
    std::filesystem::remove_all(Dir().file("zones"));
    struct Case {
        const char *line;
        bool serverActive;
        std::string expect;
    };
    const std::string gamedir = com_gamedir;
    const Case cases[] = {
        {"savezone", true, "savezone <zone> : save a zone definition file\n"},
        {"savezone a b", true, "savezone <zone> : save a zone definition file\n"},
        {"loadzone", true, "loadzone <zone> : load a zone definition file\n"},
        {"savezone hall", false, "No map loaded.\n"},
        {"savezone hall", true, gamedir + "/zones/hall.cfg--\n\nCouldn't save zonefile settings.\n"},
        {"loadzone nosuch", true, "couldn load zonefile zones/nosuch.cfg\n"},
        // Names that would leave the zones folder.
        {"savezone ../config", true, "savezone: bad zone name\n"},
        {"savezone a\\b", true, "savezone: bad zone name\n"},
        {"loadzone ../config", true, "couldn load zonefile zones/../config.cfg\n"},
        {"loadzone a/b", true, "couldn load zonefile zones/a/b.cfg\n"},
    };
    // This file lies outside the zones folder and would set the speed to 7 if it were run. The
    // checks in the loop want speed 0, and the last check wants its text unchanged.
    testsupport::WriteFile(Dir().file("config.cfg"), "zone_speed 7\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        sv.active = c.serverActive;
        Output().clear();
        Run(c.line);
        EXPECT_EQ(Output(), c.expect);
        EXPECT_EQ(zone_speed.value, 0);
        // A refused or failed command must not create the folder as a side effect.
        EXPECT_FALSE(std::filesystem::exists(Dir().file("zones")));
    }
    EXPECT_EQ(testsupport::ReadFile(Dir().file("config.cfg")), "zone_speed 7\n");
}

} // namespace
