// The screen refresh: view rectangle and field of view, the console slide, the crosshair limit,
// the loading plaque's timeout and the screenshot numbering.
#include <gtest/gtest.h>

#include "render2_env.h"

#include <GL/gl.h>
#include <cmath>

// Drives the screen code through console variables, globals and console commands, then checks the
// globals, glyphs, messages and files that result. All tests run on the one engine core and window
// that r2env::Start builds per process, so state carries over from one test to the next. SetUp
// therefore returns the client to disconnected with no world, and tests that change console
// variables set them to fixed values before they end. Drawn text is read through draw_glyphHook
// and console text through r2env::Output.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

std::string &Glyphs() {
    static std::string g;
    return g;
}
// Keeps only the character of each glyph, so text drawn glyph by glyph can be searched as a plain
// string.
void Record(int c, int, int, int, const float *) {
    Glyphs() += (char)c;
}

struct ScreenTest : ::testing::Test {
    // Runs for each test's fixture, but only the first call builds the world; later ones set the
    // hooks again and empty the console output.
    r2env::World &world = r2env::Start();
    void SetUp() override {
        Glyphs().clear();
        sys_skipSwap = 1;
        cls.state = ca_disconnected;
        cls.signon = 0;
        cl.worldmodel = nullptr;
        cl.intermission = 0;
        key_dest = 0;
    }
    void TearDown() override {
        // The hook is global and would go on recording in later tests.
        draw_glyphHook = nullptr;
        sys_skipSwap = 0;
    }
};

TEST_F(ScreenTest, ViewRectangleFollowsViewsize) {
    // The range is 30 to 120. From 100 up the view fills the screen, and sb_lines drops from 48 to
    // 24 at 115 and 0 at 120.
    struct Case {
        const char *viewsize;
        float clamped;
        int sblines;
        bool full;
    } cases[] = {{"115", 115, 24, true},
                 {"50", 50, 48, false},
                 {"10", 30, 48, false},
                 {"130", 120, 0, true},
                 {"100", 100, 48, true}};
    for (const Case &c : cases) {
        Cvar_Set("viewsize", c.viewsize);
        SCR_RecalcViewRect();
        EXPECT_EQ(scr_viewsize.value, c.clamped) << c.viewsize;
        EXPECT_EQ(sb_lines, c.sblines) << c.viewsize;
        float factor = c.full ? 1 : c.clamped / 100;
        // For a 642 by 480 screen, viewsize 50 gives 321 by 240 at x 160, y 120. The height does
        // not subtract sb_lines.
        int w = (int)(vid.width * factor), h = (int)(vid.height * factor);
        EXPECT_EQ(r_refdef.vrect_width, w) << c.viewsize;
        EXPECT_EQ(r_refdef.vrect_height, h) << c.viewsize;
        EXPECT_EQ(r_refdef.vrect_x, (vid.width - w) / 2) << c.viewsize;
        EXPECT_EQ(r_refdef.vrect_y, c.full ? 0 : (vid.height - h) / 2) << c.viewsize;
    }
    Cvar_Set("viewsize", "100");
    Cvar_Set("fov", "5");
    SCR_RecalcViewRect();
    EXPECT_EQ(scr_fov.value, 10);
    Cvar_Set("fov", "90");
    SCR_RecalcViewRect();
    // This is 2 * atan(height / width) in degrees, as tan(45) is 1 for a fov of 90. For 640 by
    // 480, atan(0.75) is 36.87, doubled to 73.74.
    EXPECT_NEAR(r_refdef.fovy, atan((double)vid.height / vid.width) * 360 / M_PI, 1e-3);
    EXPECT_NEAR(SCR_ComputeFovY(90, 640, 480), 73.7398, 1e-3);
    // The fatal error arrives as an exception because Start installs ThrowFatal as the hook.
    EXPECT_THROW(SCR_ComputeFovY(180, 640, 480), SysFatalException);
}

TEST_F(ScreenTest, ConsoleSlidesBySpeedWithoutOvershoot) {
    static Model fakeWorld;
    cl.worldmodel = &fakeWorld;
    // Signon must be complete and a world set, or the console is forced up as at the end of this
    // test.
    cls.signon = SIGNONS;
    console_height = 0;
    key_dest = 1;
    SCR_SlideConsole();
    EXPECT_EQ(console_forced_up, 0);
    EXPECT_EQ(console_height, vid.height / 2.0f); // 900 a frame: there at once
    // Now 100 a call: from 240 on a 480-line screen the height goes 140, 40, then stops at 0
    // instead of -60.
    Cvar_Set("scr_conspeed", "100");
    key_dest = 0;
    SCR_SlideConsole();
    EXPECT_EQ(console_height, vid.height / 2.0f - 100);
    SCR_SlideConsole();
    SCR_SlideConsole();
    EXPECT_EQ(console_height, 0);
    Cvar_Set("scr_conspeed", "900");
    // Out of a game the console covers the screen.
    cl.worldmodel = nullptr;
    SCR_SlideConsole();
    EXPECT_EQ(console_forced_up, 1);
    EXPECT_EQ(console_height, (float)vid.height);
}

TEST_F(ScreenTest, CrosshairAboveTenEndsTheFrameAndIsReset) {
    draw_glyphHook = Record;
    Cvar_Set("show_fps", "1");
    Cvar_Set("crosshair", "11");
    SCR_RefreshScreen();
    EXPECT_EQ(crosshair.value, 0);
    // No frame rate text shows that the refresh returned before reaching that step.
    EXPECT_EQ(Glyphs().find("FPS"), std::string::npos);
    // The next frame runs to the end and draws the frame rate.
    SCR_RefreshScreen();
    EXPECT_NE(Glyphs().find("FPS"), std::string::npos) << Glyphs();
    // Values that name no definition draw none and keep the frame.
    Glyphs().clear();
    Cvar_Set("crosshair", "-3");
    SCR_RefreshScreen();
    EXPECT_NE(Glyphs().find("FPS"), std::string::npos);
    Cvar_Set("crosshair", "0");
    Cvar_Set("show_fps", "0");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ScreenTest, LoadingPlaqueDisablesUpdatesUntilTheTimeout) {
    static Model fakeWorld;
    cl.worldmodel = &fakeWorld;
    cls.state = ca_connected;
    cls.signon = SIGNONS;
    Cvar_Set("r_norefresh", "1"); // the stand-in world has no tree to draw
    host_realtime = 100;
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(screen_updates_disabled, 1);
    EXPECT_EQ(screen_loading, 0);
    // 59 seconds after the plaque went up, updates are still off; at 161, 61 seconds after, the
    // refresh turns them on again and prints the message.
    host_realtime = 159;
    SCR_RefreshScreen();
    EXPECT_EQ(screen_updates_disabled, 1);
    EXPECT_EQ(r2env::Output().find("load failed."), std::string::npos);
    host_realtime = 161;
    SCR_RefreshScreen();
    EXPECT_EQ(screen_updates_disabled, 0);
    EXPECT_NE(r2env::Output().find("load failed.\n"), std::string::npos);
    Cvar_Set("r_norefresh", "0");
    // Without a game the plaque only stops the sound.
    cls.state = ca_disconnected;
    SCR_ShowLoadingPlaque();
    EXPECT_EQ(screen_updates_disabled, 0);
}

TEST_F(ScreenTest, ScreenshotNamesTakeTheFirstFreeNumber) {
    std::string shots = std::string(com_gamedir) + "/shots";
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    char name[64];
    ASSERT_TRUE(SCR_FindShotName("tga", name, sizeof(name)));
    EXPECT_STREQ(name, "sardovin_000.tga");
    // Takes 000 to 998, leaving 999 as the last free number.
    for (int i = 0; i < 999; i++) {
        char n[64];
        snprintf(n, sizeof(n), "%s/sardovin_%03i.tga", shots.c_str(), i);
        testsupport::WriteFile(n, "x");
    }
    ASSERT_TRUE(SCR_FindShotName("tga", name, sizeof(name)));
    EXPECT_STREQ(name, "sardovin_999.tga");
    // Numbers are counted per extension, so the TGA files do not affect PNG names.
    ASSERT_TRUE(SCR_FindShotName("png", name, sizeof(name)));
    EXPECT_STREQ(name, "sardovin_000.png");
    testsupport::WriteFile(shots + "/sardovin_999.tga", "x");
    EXPECT_FALSE(SCR_FindShotName("tga", name, sizeof(name)));
    SCR_ScreenShot_f();
    EXPECT_NE(r2env::Output().find("SCR_ScreenShot_f: Couldn't create a TGA file\n"), std::string::npos);
    // The existing file keeps its content: with no number free, nothing is overwritten.
    EXPECT_EQ(testsupport::ReadFile(shots + "/sardovin_999.tga"), "x");
    std::filesystem::remove_all(shots);
}

TEST_F(ScreenTest, SizeCommandsStepTheViewsize) {
    Cvar_Set("viewsize", "100");
    // Cleared first, so the 1 below can only come from the command.
    vid.recalc_refdef = 0;
    Cmd_ExecuteText(src_command, "sizedown");
    EXPECT_EQ(scr_viewsize.value, 90);
    EXPECT_EQ(vid.recalc_refdef, 1);
    Cmd_ExecuteText(src_command, "sizeup");
    EXPECT_EQ(scr_viewsize.value, 100);
    // Without a local game the rotation has no edict to turn.
    Cmd_ExecuteText(src_command, "rotate90");
}

} // namespace
