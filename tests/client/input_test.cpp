// Input devices: mouse counts fed as platform motion events turn and move by the stated rules
// (filter, sensitivity truncation, mouse look, strafe, pitch limits, menus), buffered device data
// with -dinput, and a virtual joystick driving the axis roles, buttons and hat.
#include "../../platform/plat_input.h"
#include "../../platform/plat_video.h"
#include "client.h"
#include "core.h"
#include "render.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The text lives in a function-local static, so it keeps growing across hook calls and tests. A
// test clears it just before the step whose output it checks.
std::string &Printed() {
    static std::string text;
    return text;
}
void Sink(const char *text) {
    Printed() += text;
}
// Turns a fatal error into an exception, so it unwinds into the running test instead of ending the
// process.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Both vectors are static so the pointers given to COM_SetupArgs stay valid after the return. The
// next call replaces the strings and makes the earlier pointers stale.
void SetArgs(std::vector<std::string> words) {
    static std::vector<std::string> storage;
    static std::vector<char *> argv;
    storage = std::move(words);
    // An empty word takes the place of the program name, so {"-nomouse"} becomes two arguments
    // with the switch at index 1.
    storage.insert(storage.begin(), "");
    argv.clear();
    // Pointers are taken after the insert, because inserting can move the strings and leave
    // earlier pointers dangling.
    for (auto &w : storage)
        argv.push_back(w.data());
    COM_SetupArgs(argv.data(), (int)argv.size());
}

// The client start-up's cvars that the devices read, when that start-up is not part of the test.
void EnsureCvar(const char *name, const char *value) {
    // A cvar that already exists keeps its value. A new one is left allocated, since its address
    // goes into the registration and must outlast this call.
    if (Cvar_Find(name)) return;
    Cvar *v = new Cvar{name, value};
    Cvar_RegisterVariable(v);
}

// Engine start-up happens once for the process, while the globals the devices read are put back
// before each test. Tests share the cursor, the cvars and the captured mouse, so what SetUp does
// not reset must be restored by the test that changes it.
class InputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The flag is also shared with the joystick fixture, which calls this SetUp. It is set
        // before the work starts, so a start-up that fails halfway is not run again.
        static bool done;
        if (!done) {
            done = true;
            sys_fatalHook = ThrowFatal;
            SetArgs({});
            // The 16 MiB heap is static because Memory_Init receives its address and later tests
            // still use it.
            static std::vector<byte> heap((size_t)16 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Cvar_RegisterVariable(&developer);
            Key_Startup();
            Con_Setup();
            for (Cvar *v : {&cl_forwardspeed, &cl_sidespeed, &cl_yawspeed, &cl_pitchspeed, &cl_movespeedkey})
                if (!Cvar_Find(v->name)) Cvar_RegisterVariable(v);
            // These are starting values for cvars not yet registered. Most are overwritten below
            // for each test; lookspring and mousehud are not, so a test that turns mousehud on
            // must turn it off.
            for (auto [name, value] : std::vector<std::pair<const char *, const char *>>{{"sensitivity", "3"},
                                                                                         {"m_yaw", "0.022"},
                                                                                         {"m_pitch", "0.022"},
                                                                                         {"m_forward", "1"},
                                                                                         {"m_side", "0.8"},
                                                                                         {"lookstrafe", "0"},
                                                                                         {"lookspring", "0"},
                                                                                         {"mousehud", "0"},
                                                                                         {"in_mlook", "0"}})
                EnsureCvar(name, value);
            CL_RegisterInputCommands();
            ASSERT_TRUE(PlatInput_Init());
            IN_Startup();
        }
        con_printHook = Sink;
        Printed().clear();
        key_dest = key_game;
        // Mouse motion is measured from this point, so a cursor at 107 means 7 counts to the
        // right.
        vid_windowCenterX = 100;
        vid_windowCenterY = 80;
        // View angles restart at 0, which lets a test read an angle after its first move as the
        // change itself.
        cl = ClientState{};
        cmd = MoveCommand{};
        for (auto &b : in_buttons)
            b = KeyButton{};
        // With all factors at 1, one mouse count is one degree or one unit of movement, so
        // expected values can be read straight from the counts.
        Cvar_Set("sensitivity", "1");
        Cvar_Set("m_yaw", "1");
        Cvar_Set("m_pitch", "1");
        Cvar_Set("m_forward", "1");
        Cvar_Set("m_side", "1");
        Cvar_Set("in_mlook", "0");
        Cvar_Set("lookstrafe", "0");
        Cvar_Set("m_filter", "0");
        in_noclipAngleHack = 0;
        in_dinput = 0;
        // The mouse is captured after in_dinput is cleared and before Settle, which needs
        // IN_ApplyMouse to take up the pending motion.
        IN_CaptureMouse();
        Settle();
    }
    // Runs even when a failed ASSERT leaves a test while the console has the keys.
    void TearDown() override { key_dest = key_game; }

    // Whatever motion the previous case left behind is used up with the filter off.
    void Settle() {
        float m = m_filter.value;
        m_filter.value = 0;
        MoveCommand scratch{};
        // The leftover motion may turn the view, so the angles are saved here and put back after
        // the two calls. Movement goes to the scratch command and is dropped.
        float yaw = cl.viewangles[1], pitch = cl.viewangles[0];
        IN_ApplyMouse(&scratch);
        // The first call uses the pending motion. The second sees none, so the previous count that
        // the filter averages with is 0 when the next test step starts.
        IN_ApplyMouse(&scratch);
        cl.viewangles[1] = yaw;
        cl.viewangles[0] = pitch;
        m_filter.value = m;
    }
    // Feeds one motion event, applies it and returns the yaw change. Movement adds up in cmd
    // across calls. With 0, 0 no event is sent but the mouse is still applied, which shows what
    // the filter or the accumulator still holds.
    float Move(int dx, int dy) {
        float before = cl.viewangles[1];
        if (dx || dy) PlatInput_InjectMouseMotion(dx, dy);
        IN_ApplyMouse(&cmd);
        return cl.viewangles[1] - before;
    }
    MoveCommand cmd{};
};

// The filter averages each count with the one before, then sensitivity scales the result and the
// fraction is cut off. Motion to the right lowers yaw, hence the opposite signs: 5 counts at
// sensitivity 3 turn by -15.
TEST_F(InputTest, FilterAndSensitivityTruncate) {
    struct Case {
        const char *filter, *sensitivity;
        std::vector<int> counts;
        std::vector<float> yawChanges;
    } cases[] = {
        {"1", "1", {1, 0}, {0, 0}},                            // half of 1 truncates to 0, twice
        {"1", "1", {2, 0}, {-1, -1}},                          // counts of 2 give 1 and 1
        {"0", "0.5", {1}, {0}},                                // one count at half sensitivity is lost
        {"0", "3", {5}, {-15}},       {"0", "2.5", {-3}, {7}}, // truncation toward zero: -7.5 gives -7
    };
    for (const Case &c : cases) {
        Cvar_Set("m_filter", c.filter);
        Cvar_Set("sensitivity", c.sensitivity);
        // Runs after the cvars are set and clears the previous case's last count, which a filtered
        // case would otherwise average in.
        Settle();
        for (size_t i = 0; i < c.counts.size(); i++)
            EXPECT_FLOAT_EQ(Move(c.counts[i], 0), c.yawChanges[i])
                << c.filter << " " << c.sensitivity << " #" << i;
    }
}

TEST_F(InputTest, MouseTurnsByYawAndSensitivityAndRecentres) {
    Cvar_Set("sensitivity", "3");
    Cvar_Set("m_yaw", "0.022");
    float change = Move(10, 0);
    // 10 counts times sensitivity 3 is 30, and 30 times 0.022 is a turn of 0.66 degrees to the
    // right.
    EXPECT_FLOAT_EQ(change, -0.022f * 30);
    int x, y;
    // Applying the motion put the cursor back at the window centre; otherwise the same offset
    // would count again next time.
    PlatInput_GetCursorPos(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    // Without mouse look the vertical counts move forward and back.
    Move(0, 4);
    // 4 counts times sensitivity 3 times m_forward 1 is 12, negative because motion toward the
    // player moves back.
    EXPECT_FLOAT_EQ(cmd.forwardmove, -12);
    EXPECT_FLOAT_EQ(cl.viewangles[0], 0);
}

TEST_F(InputTest, MouseLookClampsPitch) {
    Cvar_Set("in_mlook", "1");
    // A non-zero time shows that laststop was really written from the clock.
    cl.time = 5;
    Move(0, 30);
    EXPECT_FLOAT_EQ(cl.viewangles[0], 30);
    EXPECT_EQ(cl.nodrift, 1); // mouse look stops the pitch drift
    EXPECT_EQ(cl.laststop, 5);
    // 30 + 200 would be 230 degrees, so the result is the lower limit.
    Move(0, 200);
    EXPECT_FLOAT_EQ(cl.viewangles[0], cl_viewangles_down.value);
    Move(0, -1000);
    // The upper limit is stored as a positive number and negated, since looking up is negative
    // pitch.
    EXPECT_FLOAT_EQ(cl.viewangles[0], -cl_viewangles_up.value);
    // The limit is read at each move, so a changed cvar takes effect with the next motion.
    Cvar_Set("cl_viewangles_down", "40");
    Move(0, 500);
    EXPECT_FLOAT_EQ(cl.viewangles[0], 40);
    // SetUp does not reset this cvar, so the test has to put it back.
    Cvar_Set("cl_viewangles_down", "80");
}

TEST_F(InputTest, StrafeAndNoclip) {
    // Bit 1 of the state means held, which is enough for the mouse code to strafe.
    in_buttons[BTN_STRAFE].state = 1;
    Move(6, 0);
    EXPECT_FLOAT_EQ(cmd.sidemove, 6);
    EXPECT_FLOAT_EQ(cl.viewangles[1], 0);
    Move(0, 5);
    EXPECT_FLOAT_EQ(cmd.forwardmove, -5);
    // With strafe still held, this flag sends vertical motion to upmove instead of forwardmove.
    in_noclipAngleHack = 1;
    Move(0, 5);
    EXPECT_FLOAT_EQ(cmd.upmove, -5);
    // lookstrafe with mouse look strafes without the button.
    in_buttons[BTN_STRAFE].state = 0;
    Cvar_Set("lookstrafe", "1");
    Cvar_Set("in_mlook", "1");
    Move(3, 0);
    // cmd was not cleared: the 6 from the first move plus these 3 counts make 9.
    EXPECT_FLOAT_EQ(cmd.sidemove, 9);
}

TEST_F(InputTest, ConsoleTakesNoMotionAndLeavesTheCursor) {
    key_dest = key_console;
    EXPECT_FLOAT_EQ(Move(40, 40), 0);
    EXPECT_FLOAT_EQ(cmd.forwardmove, 0);
    int x, y;
    PlatInput_GetCursorPos(&x, &y);
    // The cursor keeps its offset, 100 + 40 and 80 + 40, because motion is not consumed in the
    // console.
    EXPECT_EQ(x, 140);
    EXPECT_EQ(y, 120);
    // Accumulated motion is dropped while keys go elsewhere.
    IN_AccumulateMouse();
    EXPECT_EQ(in_mxAccum, 0);
    key_dest = key_game;
    // The cursor must return to the centre first, or the 40 counts left from the console would be
    // added to the 7.
    PlatInput_WarpCursor(100, 80);
    PlatInput_InjectMouseMotion(7, 0);
    IN_AccumulateMouse();
    EXPECT_EQ(in_mxAccum, 7);
    // No new event is sent here, so the whole turn comes from the accumulated count.
    EXPECT_FLOAT_EQ(Move(0, 0), -7);
}

TEST_F(InputTest, ButtonsBecomeMouseKeys) {
    // Without bindings the button presses change keydown but queue no commands.
    Cmd_ExecuteText(src_command, "unbindall");
    VID_WindowProc(nullptr, PLAT_WM_LBUTTONDOWN, PLAT_MK_LBUTTON, 0);
    EXPECT_EQ(keydown[K_MOUSE1], 1);
    VID_WindowProc(nullptr, PLAT_WM_RBUTTONDOWN, PLAT_MK_LBUTTON | PLAT_MK_RBUTTON, 0);
    EXPECT_EQ(keydown[K_MOUSE2], 1);
    // The mask names the buttons still held after the message, so the left release carries the
    // right button alone.
    VID_WindowProc(nullptr, PLAT_WM_LBUTTONUP, PLAT_MK_RBUTTON, 0);
    VID_WindowProc(nullptr, PLAT_WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(keydown[K_MOUSE1], 0);
    EXPECT_EQ(keydown[K_MOUSE2], 0);
    // A released mouse sends nothing.
    IN_ReleaseMouse();
    VID_WindowProc(nullptr, PLAT_WM_MBUTTONDOWN, PLAT_MK_MBUTTON, 0);
    EXPECT_EQ(keydown[K_MOUSE3], 0);
    IN_CaptureMouse();
}

TEST_F(InputTest, BufferedDeviceData) {
    in_dinput = 1;
    // SetUp captured the mouse with in_dinput off. Releasing and capturing again makes the capture
    // acquire the buffered device.
    IN_ReleaseMouse();
    IN_CaptureMouse();
    EXPECT_EQ(in_dinputAcquired, 1);
    PlatInput_InjectMouseMotion(4, 0);
    PlatInput_InjectMouseMotion(2, 0);
    PlatInput_InjectMouseButton(0, 1);
    // One call drains the whole buffer: the two motions add up to 6 counts and the button event
    // becomes a key press.
    IN_ApplyMouse(&cmd);
    EXPECT_FLOAT_EQ(cl.viewangles[1], -6);
    EXPECT_EQ(keydown[K_MOUSE1], 1);
    PlatInput_InjectMouseButton(0, 0);
    IN_ApplyMouse(&cmd);
    EXPECT_EQ(keydown[K_MOUSE1], 0);
    // The device is released while in_dinput is still set, so the release matches the way it was
    // acquired.
    IN_ReleaseMouse();
    in_dinput = 0;
}

// The whole path of a key: the window's key message, the binding, the queued "+forward 119" and
// the button it drives; the console opened in between still lets the release through.
TEST_F(InputTest, BoundKeyDrivesItsButtonAcrossTheConsole) {
    // Puts the scan code in bits 16 to 23 as a key message does, then runs the queue, because a
    // binding only queues its text and the button changes when that text executes.
    auto key = [](int scan, int down) {
        VID_WindowProc(nullptr, down ? PLAT_WM_KEYDOWN : PLAT_WM_KEYUP, 0, (int32_t)(scan << 16));
        Cbuf_RunQueued();
    };
    Cmd_ExecuteText(src_command, "bind w +forward");
    Cmd_ExecuteText(src_command, "bind ` toggleconsole");
    KeyButton &forward = in_buttons[BTN_FORWARD];
    key(0x11, 1);
    EXPECT_EQ(forward.state, 1 + 2) << "held and pressed this frame";
    EXPECT_EQ(forward.down[0], 'w');
    // A key pressed this frame and still held counts for half the frame. Reading the fraction also
    // clears the pressed bit, leaving the state at 1.
    EXPECT_FLOAT_EQ(CL_ButtonFraction(&forward), 0.5f);
    EXPECT_EQ(forward.state, 1);
    key(0x11, 1); // auto-repeat is dropped before the binding
    EXPECT_EQ(forward.state, 1);
    // 0x29 is the backquote key, whose binding opens the console while W is still held.
    key(0x29, 1);
    key(0x29, 0);
    ASSERT_EQ(key_dest, key_console);
    key(0x11, 0);
    EXPECT_EQ(forward.state, 4) << "released this frame, no longer held";
    EXPECT_EQ(forward.down[0], 0);
    EXPECT_FLOAT_EQ(CL_ButtonFraction(&forward), 0);
    // In the console the key types instead of pressing the button.
    key(0x11, 1);
    key(0x11, 0);
    // Only the held bit is checked, because the release in the console still runs "-forward".
    EXPECT_EQ(forward.state & 1, 0);
    EXPECT_STREQ(key_lines[edit_line], "]w");
    // The console line is not reset by SetUp, so the typed letter is removed and the cursor goes
    // back behind the prompt.
    key_lines[edit_line][1] = 0;
    key_linepos = 1;
    key_dest = key_game;
}

TEST_F(InputTest, HudCursorMovesFreelyAndTurnsNothing) {
    // The cursor picture is missing here: once the host runs that is a placeholder, not an exit.
    host_initialized = 1;
    Cvar_Set("mousehud", "1");
    PlatInput_WarpCursor(100, 80);
    PlatInput_InjectMouseMotion(15, -5);
    IN_AccumulateMouse(); // the HUD cursor is not pulled back to the centre
    Printed().clear();
    float yaw = Move(0, 0);
    Cvar_Set("mousehud", "0");
    EXPECT_FLOAT_EQ(yaw, 0);
    EXPECT_FLOAT_EQ(cmd.forwardmove, 0);
    // The cursor is at 100 + 15 and 80 - 5. Searching backwards from position 0 tests for a
    // prefix, so further output may follow the coordinates.
    EXPECT_EQ(Printed().rfind("mx=115, my=75\n", 0), 0u);
    int x, y;
    PlatInput_GetCursorPos(&x, &y);
    EXPECT_EQ(x, 115);
    // Even a released mouse reports the HUD cursor.
    IN_ReleaseMouse();
    Cvar_Set("mousehud", "1");
    Printed().clear();
    IN_ApplyMouse(&cmd);
    Cvar_Set("mousehud", "0");
    EXPECT_EQ(Printed().rfind("mx=115, my=75\n", 0), 0u);
    IN_CaptureMouse();
}

TEST_F(InputTest, SwitchesAndCursorVisibility) {
    IN_ReleaseMouse();
    // The mouse is made to look unopened for this part; the saved flag goes back afterwards for
    // the later tests.
    int wasInitialized = in_mouseInitialized;
    in_mouseInitialized = 0;
    SetArgs({"-nomouse"});
    IN_OpenMouse();
    EXPECT_EQ(in_mouseInitialized, 0);
    IN_CaptureMouse();
    EXPECT_EQ(in_mouseActive, 0) << "no mouse: capture only notes the wish";
    EXPECT_EQ(in_mouseWish, 1);
    SetArgs({"-dinput"});
    Printed().clear();
    IN_OpenMouse(); // the wish is honoured once the mouse opens
    EXPECT_EQ(Printed(), "DirectInput initialized\n");
    EXPECT_EQ(in_dinput, 1);
    EXPECT_EQ(in_mouseActive, 1);
    EXPECT_EQ(in_dinputAcquired, 1);
    IN_ReleaseMouse();
    // The switch and the arguments are cleared so that later captures do not use the buffered
    // device.
    in_dinput = 0;
    SetArgs({});
    in_mouseInitialized = wasInitialized;

    IN_HideCursor();
    EXPECT_EQ(in_cursorShown, 0);
    IN_HideCursor();
    // One show undoes two hides: visibility is a flag here, not a count of calls.
    IN_ShowCursor();
    EXPECT_EQ(in_cursorShown, 1);
    IN_ReleaseDevices();
    EXPECT_EQ(in_mouseActive, 0);
    EXPECT_EQ(in_cursorShown, 1);
}

// Adds one virtual joystick with six axes, six buttons and a hat, attached once and shared by the
// tests. Device state outlives a test, so buttons and the hat must be let go by the test that sets
// them.
class JoystickTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // -1 means not attached yet. Being static, the index survives the fixture object, which is
        // new for each test.
        static int index = -1;
        if (index < 0) {
            index = PlatInput_AttachVirtualJoystick(6, 6, 1);
            ASSERT_GE(index, 0);
            Printed().clear();
            IN_OpenJoystick();
            EXPECT_NE(Printed().find("\njoystick detected\n\n"), std::string::npos) << Printed();
        }
        joy = index;
        ASSERT_EQ(joy_avail, 1);
        // A virtual axis holds its last value, so a deflection from the previous test would still
        // steer.
        for (int a = 0; a < 6; a++)
            PlatInput_SetVirtualAxis(joy, a, 0);
        Cvar_Set("joystick", "1");
        Cvar_Set("joyadvanced", "0");
        Cvar_Set("joywwhack2", "0");
        // The map is rebuilt after the cvars are set; changing joyadvanced alone does not alter
        // the axis roles in use.
        IN_RebuildAxisMap();
        // With a frame of 0.1 seconds, turning by a speed covers a tenth of that speed per call.
        host_frametime = 0.1;
    }
    int joy = -1;
};

TEST_F(JoystickTest, BasicMapTurnsWithXAndMovesWithY) {
    // Raw values are divided by 32768, so full positive deflection falls just short of 1 while
    // -32768 gives exactly -1.
    const float full = 32767.0f / 32768.0f;
    PlatInput_SetVirtualAxis(joy, 1, 32767);
    IN_ApplyJoystick(&cmd);
    EXPECT_NEAR(cmd.forwardmove, full * -1 * cl_forwardspeed.value, 1e-3);
    PlatInput_SetVirtualAxis(joy, 1, 0);
    PlatInput_SetVirtualAxis(joy, 0, -32768);
    cmd = {};
    IN_ApplyJoystick(&cmd);
    EXPECT_FLOAT_EQ(cmd.forwardmove, 0);
    // Deflection -1 times the axis factor -1 is positive, so pushing left raises yaw by a tenth of
    // the yaw speed.
    EXPECT_NEAR(cl.viewangles[1], -1.0f * -1 * cl_yawspeed.value * 0.1f, 1e-3);

    // Within the dead zone nothing moves.
    PlatInput_SetVirtualAxis(joy, 0, 4000);
    float yaw = cl.viewangles[1];
    IN_ApplyJoystick(&cmd);
    EXPECT_FLOAT_EQ(cl.viewangles[1], yaw);

    // With mouse look on, Y looks instead (absolute, by the pitch speed).
    PlatInput_SetVirtualAxis(joy, 0, 0);
    Cvar_Set("in_mlook", "1");
    PlatInput_SetVirtualAxis(joy, 1, 16384);
    cmd = {};
    IN_ApplyJoystick(&cmd);
    EXPECT_FLOAT_EQ(cmd.forwardmove, 0);
    EXPECT_NEAR(cl.viewangles[0], 0.5f * cl_pitchspeed.value * 0.1f, 1e-3);
    // The speed key scales both.
    in_buttons[BTN_SPEED].state = 1;
    // Pitch adds up from call to call, so the effect of the speed key is measured as a difference.
    float pitch = cl.viewangles[0];
    IN_ApplyJoystick(&cmd);
    EXPECT_NEAR(cl.viewangles[0] - pitch, 0.5f * cl_pitchspeed.value * 0.1f * cl_movespeedkey.value, 1e-3);
    // Pitch is limited as for the mouse.
    for (int i = 0; i < 50; i++)
        IN_ApplyJoystick(&cmd);
    EXPECT_FLOAT_EQ(cl.viewangles[0], cl_viewangles_down.value);
}

TEST_F(JoystickTest, AdvancedMapRolesAndRelativeAxes) {
    Cvar_Set("joyadvanced", "1");
    Cvar_Set("joyadvaxisz", "3");  // side
    // 20 is 16 + 4: the 16 marks the axis as relative and the 4 is the turn role.
    Cvar_Set("joyadvaxisr", "20"); // turn, relative
    Cvar_Set("joyadvaxisx", "0");
    Cvar_Set("joyadvaxisy", "0");
    Cvar_Set("joyname", "pad");
    Printed().clear();
    // The new axis cvars take effect when this command rebuilds the map.
    Cmd_ExecuteText(src_command, "joyadvancedupdate");
    EXPECT_EQ(Printed(), "\npad configured\n\n");
    EXPECT_EQ(joy_axisRole[2], AxisSide);
    EXPECT_EQ(joy_axisRole[3], AxisTurn);
    EXPECT_EQ(joy_axisRelative[3], 1);
    EXPECT_EQ(joy_axisRole[0], AxisNada);

    PlatInput_SetVirtualAxis(joy, 0, 32767); // no role now
    PlatInput_SetVirtualAxis(joy, 2, -16384);
    PlatInput_SetVirtualAxis(joy, 3, 16384);
    IN_ApplyJoystick(&cmd);
    EXPECT_NEAR(cmd.sidemove, -0.5f * -1 * cl_sidespeed.value, 1e-3);
    // A relative axis turns by a fixed 180 degrees at full deflection, without yaw speed or frame
    // time: 0.5 * -1 * 180 is -90.
    EXPECT_NEAR(cl.viewangles[1], 0.5f * -1 * 180, 1e-3);
    // These cvars are not reset by SetUp, so they are put back here.
    Cvar_Set("joyname", "joystick");
    Cvar_Set("joyadvaxisz", "0");
    Cvar_Set("joyadvaxisr", "0");
}

TEST_F(JoystickTest, ButtonsAndHatAreKeys) {
    Cmd_ExecuteText(src_command, "unbindall");
    PlatInput_SetVirtualButton(joy, 0, 1);
    PlatInput_SetVirtualButton(joy, 4, 1);
    // Buttons are polled, so a changed virtual button becomes a key event when this runs.
    IN_JoystickButtonsToKeys();
    EXPECT_EQ(keydown[K_JOY1], 1);
    EXPECT_EQ(keydown[K_AUX1 + 4], 1); // the fifth button is AUX5
    EXPECT_STREQ(Key_NumberToName(K_AUX1 + 4), "AUX5");
    PlatInput_SetVirtualButton(joy, 0, 0);
    PlatInput_SetVirtualButton(joy, 4, 0);
    IN_JoystickButtonsToKeys();
    EXPECT_EQ(keydown[K_JOY1], 0);
    EXPECT_EQ(keydown[K_AUX1 + 4], 0);

    PlatInput_SetVirtualHat(joy, 0, PLAT_HAT_RIGHT);
    IN_JoystickButtonsToKeys();
    // The four hat directions use the keys AUX29 to AUX32, and right is the second of them.
    EXPECT_EQ(keydown[K_AUX29 + 1], 1); // AUX30
    EXPECT_EQ(key_lastpress, K_AUX29 + 1);
    PlatInput_SetVirtualHat(joy, 0, 0);
    IN_JoystickButtonsToKeys();
    EXPECT_EQ(keydown[K_AUX29 + 1], 0);
    // Diagonals give no direction.
    PlatInput_SetVirtualHat(joy, 0, PLAT_HAT_UP | PLAT_HAT_RIGHT);
    IN_JoystickButtonsToKeys();
    for (int b = 0; b < 4; b++)
        EXPECT_EQ(keydown[K_AUX29 + b], 0);
    PlatInput_SetVirtualHat(joy, 0, 0);
}

TEST_F(JoystickTest, PowerCurveOnTurnAxes) {
    Cvar_Set("joywwhack2", "1");
    PlatInput_SetVirtualAxis(joy, 0, 8000);
    IN_ApplyJoystick(&cmd);
    // 8000 * 0.00125 is 10, and 10 to the power 1.3 is about 19.95. Times 300 and divided by 32768
    // this gives about 0.18, against 0.24 without the curve.
    float t = 300.0f * powf(8000 * 0.00125f, 1.3f) / 32768.0f;
    EXPECT_NEAR(cl.viewangles[1], t * -1 * cl_yawspeed.value * 0.1f, 1e-3);
    // Large deflections are capped at 14000 before scaling.
    cl.viewangles[1] = 0;
    PlatInput_SetVirtualAxis(joy, 0, 32767);
    IN_ApplyJoystick(&cmd);
    // Full deflection would give about 37400 on the curve, so the cap applies and the axis counts
    // as 14000 / 32768, about 0.43.
    EXPECT_NEAR(cl.viewangles[1], 14000.0f / 32768 * -1 * cl_yawspeed.value * 0.1f, 1e-3);
}

TEST_F(JoystickTest, ForceCenterviewAndOffSwitch) {
    cl.viewangles[0] = 33;
    Cmd_ExecuteText(src_command, "force_centerview");
    EXPECT_FLOAT_EQ(cl.viewangles[0], 0);
    Cvar_Set("joystick", "0");
    // Full deflection makes sure that the zero movement comes from the switch and not from the
    // dead zone.
    PlatInput_SetVirtualAxis(joy, 1, 32767);
    IN_ApplyJoystick(&cmd);
    EXPECT_FLOAT_EQ(cmd.forwardmove, 0);
}

} // namespace
