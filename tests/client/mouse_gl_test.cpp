// The mouse in a real window (windowed mode): the frame's end releases it while the console, a menu
// or a chat line has the keys and captures it again as soon as the keys return to the game, so the
// mouse turns the view after the console has been opened once.
#include <gtest/gtest.h>

#include "../../platform/plat_input.h"
#include "../render/render2_env.h"

// The AddressSanitizer runtime calls this hook as it starts, before main, so the option has to be
// a constant string. Only leak checking is turned off.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

// An existing cvar keeps its current value, so value is just a default for the first registration.
// The new Cvar is not deleted here.
void EnsureCvar(const char *name, const char *value) {
    if (Cvar_Find(name)) return;
    Cvar_RegisterVariable(new Cvar{name, value});
}

struct MouseGlTest : ::testing::Test {
    // Initialised while the fixture is constructed, so the render environment is started before
    // SetUp touches cvars or input.
    r2env::World &world = r2env::Start();
    void SetUp() override {
        // gtest builds a new fixture for each test, so the flag is static to keep the key, command
        // and input startup to one run per process.
        static bool started;
        if (!started) {
            started = true;
            Key_Startup();
            for (Cvar *v : {&cl_forwardspeed, &cl_sidespeed, &cl_yawspeed, &cl_pitchspeed, &cl_movespeedkey})
                if (!Cvar_Find(v->name)) Cvar_RegisterVariable(v);
            for (auto [name, value] : std::vector<std::pair<const char *, const char *>>{{"sensitivity", "1"},
                                                                                         {"m_yaw", "1"},
                                                                                         {"m_pitch", "1"},
                                                                                         {"m_forward", "1"},
                                                                                         {"m_side", "1"},
                                                                                         {"lookstrafe", "0"},
                                                                                         {"lookspring", "0"},
                                                                                         {"mousehud", "0"},
                                                                                         {"in_mlook", "0"}})
                EnsureCvar(name, value);
            CL_RegisterInputCommands();
            IN_Startup();
        }
        // Set before every test, since cvars and globals outlive the fixture and a test may have
        // changed them.
        Cvar_Set("m_filter", "0");
        Cvar_Set("mousehud", "0");
        Cvar_Set("_windowed_mouse", "1");
        sys_skipSwap = 1;
        key_dest = key_game;
        cl = ClientState{};
        // A fatal failure here makes gtest skip the test body, so no test runs from the wrong
        // window state.
        ASSERT_EQ(vid_displayState, 0) << "windowed";
        ASSERT_EQ(vid_activeApp, 1) << "the raised window is the active one";
    }
    void TearDown() override {
        key_dest = key_game;
        sys_skipSwap = 0;
    }
    // The yaw change of one move of dx counts, events pumped as a frame would.
    float Turn(int dx) {
        MoveCommand scratch{};
        Sys_PumpMessages();
        // Uses up motion still pending, so that it lands before the starting yaw is read and
        // cannot count towards dx.
        IN_ApplyMouse(&scratch); // whatever came before
        float before = cl.viewangles[1];
        PlatInput_InjectMouseMotion(dx, 0);
        Sys_PumpMessages();
        IN_ApplyMouse(&scratch);
        // With sensitivity and m_yaw at 1, a captured move of 10 counts gives -10, as moving right
        // lowers the yaw. A free mouse gives 0.
        return cl.viewangles[1] - before;
    }
};

TEST_F(MouseGlTest, KeysBackWithTheGameCaptureTheMouseAgain) {
    for (KeyDest away : {key_console, key_menu, key_message}) {
        key_dest = key_game;
        VID_EndFrame();
        // Each round must begin captured, otherwise the release checked below would prove nothing.
        ASSERT_EQ(in_mouseActive, 1) << away;
        EXPECT_FLOAT_EQ(Turn(10), -10) << away;
        key_dest = away;
        VID_EndFrame();
        EXPECT_EQ(in_mouseActive, 0) << away;
        EXPECT_FLOAT_EQ(Turn(10), 0) << "no turning while the keys are away " << away;
        key_dest = key_game;
        VID_EndFrame();
        EXPECT_EQ(in_mouseActive, 1) << away;
        EXPECT_FLOAT_EQ(Turn(7), -7) << "the mouse turns the view again after " << away;
    }
}

TEST_F(MouseGlTest, AnInactiveWindowOrWindowedMouseOffLeavesTheMouseFree) {
    // Starts from a released mouse, so the zeros below mean that capture was refused.
    key_dest = key_console;
    VID_EndFrame();
    ASSERT_EQ(in_mouseActive, 0);
    key_dest = key_game;
    // The keys are back with the game before the next frame ends, leaving the lost focus as the
    // one thing changed against capture.
    vid_activeApp = 0;
    VID_EndFrame();
    EXPECT_EQ(in_mouseActive, 0) << "another window has the focus";
    // Focus returns in the same step as the cvar goes to 0, so each condition is tested alone.
    vid_activeApp = 1;
    Cvar_Set("_windowed_mouse", "0");
    VID_EndFrame();
    EXPECT_EQ(in_mouseActive, 0);
    // With both conditions met again, one frame's end is enough to capture.
    Cvar_Set("_windowed_mouse", "1");
    VID_EndFrame();
    EXPECT_EQ(in_mouseActive, 1);
}

} // namespace
