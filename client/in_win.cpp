// Input devices: the mouse through window capture (cursor offset from the window centre) or
// through buffered relative data (-dinput), the free HUD cursor, and the joystick with its axis
// roles; mouse and joystick buttons become key events.
#include "client.h"
#include "platform/platform.h"
#include "render.h"
#include <cmath>
#include <cstring>

// Turns mouse and joystick input into key events, view angle changes and movement in a
// MoveCommand. IN_Startup registers the settings and opens both devices; capture and release then
// decide whether mouse motion counts. In cursor mode IN_AccumulateMouse gathers offsets between
// commands and IN_ApplyMouse uses them up, while in buffered mode IN_ApplyMouse drains the event
// queue itself. Buttons are compared with the state of the previous call, so a held one gives a
// single press. IN_ApplyJoystick builds the axis map when needed, polls the device and applies
// each axis by its role.
int in_mouseInitialized;
int in_mouseActive;
// Remembers a capture asked for before the mouse was opened, so that IN_OpenMouse can carry it
// out.
int in_mouseWish;
int in_dinput;
int in_dinputAcquired;
int in_mouseOldButtonState;
int in_mxAccum, in_myAccum;
int in_cursorShown = 1;
int in_noclipAngleHack;
// The last call's counts before filtering, kept for the m_filter average.
static int in_oldMouseX, in_oldMouseY;

int joy_avail;
int joy_id;
int joy_numbuttons;
int joy_haspov;
int joy_oldbuttonstate, joy_oldpovstate;
int joy_axisRole[JOY_AXES];
int joy_axisRelative[JOY_AXES];
// Unsigned readings whose centre is 32768.
uint32_t joy_axisRaw[JOY_AXES];
int joy_advancedinit;
static int joy_pollWorked;

Cvar m_filter = {"m_filter", "1"};
Cvar in_joystick = {"joystick", "0", CVAR_ARCHIVE};
Cvar joy_name = {"joyname", "joystick"};
Cvar joy_advanced = {"joyadvanced", "0"};
Cvar joy_advaxisx = {"joyadvaxisx", "0"};
Cvar joy_advaxisy = {"joyadvaxisy", "0"};
Cvar joy_advaxisz = {"joyadvaxisz", "0"};
Cvar joy_advaxisr = {"joyadvaxisr", "0"};
Cvar joy_advaxisu = {"joyadvaxisu", "0"};
Cvar joy_advaxisv = {"joyadvaxisv", "0"};
// Thresholds are dead zones on the -1 to 1 scale: at 0.15 a stick within 4915 counts of the centre
// does nothing.
Cvar joy_forwardthreshold = {"joyforwardthreshold", "0.15"};
Cvar joy_sidethreshold = {"joysidethreshold", "0.15"};
Cvar joy_pitchthreshold = {"joypitchthreshold", "0.15"};
Cvar joy_yawthreshold = {"joyyawthreshold", "0.15"};
// The minus sign reverses the axis: a raw reading of 0 scales to -1, and -1.0 turns that into full
// positive forwardmove.
Cvar joy_forwardsensitivity = {"joyforwardsensitivity", "-1.0"};
Cvar joy_sidesensitivity = {"joysidesensitivity", "-1.0"};
Cvar joy_pitchsensitivity = {"joypitchsensitivity", "1.0"};
Cvar joy_yawsensitivity = {"joyyawsensitivity", "-1.0"};
Cvar joy_wwhack1 = {"joywwhack1", "0.0"};
Cvar joy_wwhack2 = {"joywwhack2", "0.0"};
Cvar cl_viewangles_down = {"cl_viewangles_down", "80", CVAR_ARCHIVE};
Cvar cl_viewangles_up = {"cl_viewangles_up", "70", CVAR_ARCHIVE};

// Indexed by axis number, in step with joy_axisRole and joy_axisRelative.
static Cvar *const joy_advaxis[JOY_AXES] = {&joy_advaxisx, &joy_advaxisy, &joy_advaxisz,
                                            &joy_advaxisr, &joy_advaxisu, &joy_advaxisv};

// The client start-up registers these; they are found by name once and kept.
struct NamedCvar {
    const char *name;
    Cvar *var;
    // Until the variable is registered this gives 0 and searches again on the next call. Only the
    // pointer is kept, so later changes of the value are seen at once.
    float value() {
        if (!var) var = Cvar_Find(name);
        return var ? var->value : 0.0f;
    }
};
static NamedCvar sensitivity{"sensitivity"}, m_yaw{"m_yaw"}, m_pitch{"m_pitch"}, m_forward{"m_forward"},
    m_side{"m_side"}, lookstrafe{"lookstrafe"}, lookspring{"lookspring"}, mousehud{"mousehud"},
    in_mlook{"in_mlook"};

static bool IN_StrafeHeld() {
    return in_buttons[BTN_STRAFE].state & 1;
}

// Positive pitch looks down, and the upper limit is stored as a positive number. With the defaults
// pitch stays between -70 and 80, so -75 becomes -70.
static void IN_ClampPitch() {
    if (cl.viewangles[0] > cl_viewangles_down.value) cl.viewangles[0] = cl_viewangles_down.value;
    if (cl.viewangles[0] < -cl_viewangles_up.value) cl.viewangles[0] = -cl_viewangles_up.value;
}

static void IN_CentreCursor() {
    PlatInput_WarpCursor(vid_windowCenterX, vid_windowCenterY);
}

static int Truncate(double v) {
    return Q_FloatToInt(v);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown.

static void IN_ForceCenterView_f() {
    cl.viewangles[0] = 0;
}

void IN_Startup() {
    for (Cvar *v : {&m_filter,
                    &in_joystick,
                    &joy_name,
                    &joy_advanced,
                    &joy_advaxisx,
                    &joy_advaxisy,
                    &joy_advaxisz,
                    &joy_advaxisr,
                    &joy_advaxisu,
                    &joy_advaxisv,
                    &joy_forwardthreshold,
                    &joy_sidethreshold,
                    &joy_pitchthreshold,
                    &joy_yawthreshold,
                    &joy_forwardsensitivity,
                    &joy_sidesensitivity,
                    &joy_pitchsensitivity,
                    &joy_yawsensitivity,
                    &joy_wwhack1,
                    &joy_wwhack2,
                    &cl_viewangles_down,
                    &cl_viewangles_up})
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("force_centerview", IN_ForceCenterView_f);
    // The axis map is not rebuilt when a joyadv setting changes; this command has to be run for
    // new values to take effect.
    Cmd_AddCommand("joyadvancedupdate", IN_RebuildAxisMap);
    // The wheel arrives as the window's own wheel message; no extra message to register here.
    PlatInput_Init();
    IN_OpenMouse();
    IN_OpenJoystick();
}

// Also clears the capture wish, so the mouse stays free until IN_CaptureMouse is called again.
void IN_ReleaseDevices() {
    IN_ReleaseMouse();
    IN_ShowCursor();
    if (in_dinput) {
        PlatInput_SetBuffered(0);
        in_dinputAcquired = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The mouse.

// The buffered device: relative counts and button changes as the platform delivers them. There is
// no DirectInput here; the platform's relative-motion stream gives the same data.
static int IN_OpenBufferedMouse() {
    // A failure leaves in_dinput at 0, and the mouse then works through the cursor instead.
    if (!PlatInput_Init()) return 0;
    return 1;
}

void IN_OpenMouse() {
    // With in_mouseInitialized left at 0, later capture and release calls only record the wish and
    // in_mouseActive stays 0.
    if (COM_ArgIndex("-nomouse")) return;
    in_mouseInitialized = 1;
    if (COM_ArgIndex("-dinput")) {
        in_dinput = IN_OpenBufferedMouse();
        Con_PrintNoRedraw(in_dinput ? "DirectInput initialized\n" : "DirectInput not initialized\n");
    }
    // The system mouse parameters (thresholds, acceleration) have no counterpart here: relative
    // counts arrive unaccelerated, so there is nothing to save, force or restore.
    if (in_mouseWish) IN_CaptureMouse();
}

void IN_CaptureMouse() {
    // Set before the check below, so the request survives when the mouse is not open yet.
    in_mouseWish = 1;
    if (!in_mouseInitialized) return;
    if (in_dinput) {
        if (!in_dinputAcquired) {
            PlatInput_SetBuffered(1);
            in_dinputAcquired = 1;
        }
    } else {
        // Starting from the centre keeps the first offset from being a jump. Outside the game the
        // pointer stays where the user left it.
        if (key_dest == key_game) IN_CentreCursor();
        PlatVideo_CaptureCursor(1);
    }
    PlatInput_SetRelativeMouse(1);
    in_mouseActive = 1;
}

void IN_ReleaseMouse() {
    in_mouseWish = 0;
    if (!in_mouseInitialized) return;
    if (in_dinput) {
        if (in_dinputAcquired) {
            PlatInput_SetBuffered(0);
            in_dinputAcquired = 0;
        }
    } else {
        PlatVideo_CaptureCursor(0);
    }
    PlatInput_SetRelativeMouse(0);
    in_mouseActive = 0;
}

void IN_ShowCursor() {
    // The platform is called only on a real change, so repeated calls do no harm.
    if (in_cursorShown) return;
    PlatVideo_ShowCursor(1);
    in_cursorShown = 1;
}

void IN_HideCursor() {
    if (!in_cursorShown) return;
    PlatVideo_ShowCursor(0);
    in_cursorShown = 0;
}

// Can run several times between commands: it adds the cursor's offset and recentres, so long
// motions are not cut off at the window's edge. With the centre at (400, 300), a cursor at (407,
// 298) adds 7 and -2.
void IN_AccumulateMouse() {
    if (!in_mouseActive || in_dinput) return;
    int x, y;
    PlatInput_GetCursorPos(&x, &y);
    if (key_dest != key_game) {
        // Motion made in a menu or the console must not turn the view once play resumes.
        in_mxAccum = in_myAccum = 0;
        return;
    }
    in_mxAccum += x - vid_windowCenterX;
    in_myAccum += y - vid_windowCenterY;
    // With mousehud on the user is steering a visible pointer, so it must not be pulled back.
    if (mousehud.value() == 0) IN_CentreCursor();
}

// Sends an event only for bits that changed. Going from state 1 to state 5 leaves the first button
// alone and presses K_MOUSE1 + 2.
static void IN_DispatchMouseButtons(int state) {
    for (int i = 0; i < 3; i++) {
        int bit = 1 << i;
        if ((state & bit) && !(in_mouseOldButtonState & bit)) Key_DispatchEvent(K_MOUSE1 + i, 1);
        if (!(state & bit) && (in_mouseOldButtonState & bit)) Key_DispatchEvent(K_MOUSE1 + i, 0);
    }
    in_mouseOldButtonState = state;
}

void IN_ApplyMouse(MoveCommand *cmd) {
    // The HUD cursor is still drawn when the mouse is not captured, so mousehud lets the call
    // through.
    if (!in_mouseActive && mousehud.value() == 0) return;

    int mx = 0, my = 0;
    if (in_dinput) {
        // Buffered events report changes only, so the buttons start from their last known state.
        int state = in_mouseOldButtonState;
        PlatMouseEvent e;
        while (PlatInput_ReadBufferedMouse(&e)) {
            switch (e.kind) {
            case PLAT_MOUSE_X: mx += e.data; break;
            case PLAT_MOUSE_Y: my += e.data; break;
            case PLAT_MOUSE_BUTTON0:
            case PLAT_MOUSE_BUTTON1:
            case PLAT_MOUSE_BUTTON2: {
                int bit = 1 << (e.kind - PLAT_MOUSE_BUTTON0);
                // The 0x80 bit tells a press from a release.
                if (e.data & 0x80)
                    state |= bit;
                else
                    state &= ~bit;
                break;
            }
            default: break;
            }
        }
        IN_DispatchMouseButtons(state);
    } else {
        int x, y;
        PlatInput_GetCursorPos(&x, &y);
        if (key_dest == key_game) {
            // The part since the last recentring is added to what was gathered before: 3 counts
            // off centre and 12 accumulated make 15.
            mx = x - vid_windowCenterX + in_mxAccum;
            my = y - vid_windowCenterY + in_myAccum;
        }
        in_mxAccum = in_myAccum = 0;
    }

    if (mousehud.value() != 0) {
        int x, y;
        PlatInput_GetCursorPos(&x, &y);
        Con_PrintFormatted("mx=%d, my=%d\n", x, y);
        vec3_t position = {(float)x, (float)y, 0};
        HUD_AddPicItem("pics/cursor.tga", position, 1);
        // Returns before any angle or movement is touched, so the pointer does not also turn the
        // view.
        return;
    }

    int mouseX, mouseY;
    if (m_filter.value != 0) {
        // Averages this call's counts with the previous ones. A lone motion of 8 gives 4 now and 4
        // on the next call, so it is spread out and not lost.
        mouseX = Truncate((mx + in_oldMouseX) * 0.5);
        mouseY = Truncate((my + in_oldMouseY) * 0.5);
    } else {
        mouseX = mx;
        mouseY = my;
    }
    // The unfiltered counts are stored; storing the average would let one motion echo through many
    // calls.
    in_oldMouseX = mx;
    in_oldMouseY = my;
    mouseX = Truncate(mouseX * (double)sensitivity.value());
    mouseY = Truncate(mouseY * (double)sensitivity.value());

    bool mlook = in_mlook.value() != 0;
    // Strafing sends sideways motion to sidemove; otherwise it turns the view, where moving right
    // lowers the yaw.
    if (IN_StrafeHeld() || (lookstrafe.value() != 0 && mlook))
        cmd->sidemove += m_side.value() * mouseX;
    else
        cl.viewangles[1] -= m_yaw.value() * mouseX;

    // Keeps automatic pitch centring from working against the mouse.
    if (mlook) V_HaltPitchDrift();

    if (mlook && !IN_StrafeHeld()) {
        cl.viewangles[0] += m_pitch.value() * mouseY;
        IN_ClampPitch();
    } else if (IN_StrafeHeld() && in_noclipAngleHack) {
        // With the noclip flag set, vertical motion while strafing moves up or down instead of
        // forward or back.
        cmd->upmove -= m_forward.value() * mouseY;
    } else {
        // Screen y grows downwards, so pushing the mouse away gives a negative count and, with a
        // positive m_forward, forward movement.
        cmd->forwardmove -= m_forward.value() * mouseY;
    }

    // Tests the raw counts, because the filtered ones can still be nonzero after the motion has
    // stopped.
    if ((mx || my) && key_dest == key_game) IN_CentreCursor();
}

void IN_MouseButtonsToKeys(int buttons) {
    // Buffered mode takes its buttons from the event queue; both ways share
    // in_mouseOldButtonState, so only one may feed it.
    if (!in_mouseActive || in_dinput) return;
    IN_DispatchMouseButtons(buttons & 7);
}

// ---------------------------------------------------------------------------------------------
// The joystick.

void IN_OpenJoystick() {
    // Cleared first, so that every early return below leaves the joystick off.
    joy_avail = 0;
    if (COM_ArgIndex("-nojoy")) return;
    PlatInput_Init();
    int count = PlatInput_JoystickCount();
    if (count <= 0) {
        Con_PrintFormatted("\njoystick not found -- driver not present\n\n");
        return;
    }
    const unsigned unplugged = 167; // the multimedia interface's "unplugged" code
    // Takes the first device that opens; joy_id ends equal to count when none does.
    for (joy_id = 0; joy_id < count; joy_id++)
        if (PlatInput_OpenJoystick(joy_id)) break;
    if (joy_id == count) {
        Con_PrintFormatted("\njoystick not found -- no valid joysticks (%x)\n\n", unplugged);
        return;
    }
    PlatJoyCaps caps;
    if (!PlatInput_JoystickCaps(joy_id, &caps)) {
        Con_PrintFormatted("\njoystick not found -- invalid joystick capabilities (%x)\n\n", unplugged);
        return;
    }
    joy_numbuttons = caps.buttons;
    joy_haspov = caps.hasPov;
    joy_oldbuttonstate = joy_oldpovstate = 0;
    joy_avail = 1;
    // Makes the next IN_ApplyJoystick rebuild the axis map.
    joy_advancedinit = 0;
    Con_PrintFormatted("\njoystick detected\n\n");
}

void IN_RebuildAxisMap() {
    for (int i = 0; i < JOY_AXES; i++) {
        joy_axisRole[i] = AxisNada;
        joy_axisRelative[i] = 0;
    }
    if (joy_advanced.value != 0) {
        if (strcmp(joy_name.string, "joystick") != 0)
            Con_PrintFormatted("\n%s configured\n\n", joy_name.string);
        for (int i = 0; i < JOY_AXES; i++) {
            // The low four bits are the role and bit 16 marks a relative axis: 20 gives role 4,
            // relative, and 4 the same role, absolute.
            int v = Truncate(joy_advaxis[i]->value);
            joy_axisRole[i] = v & 15;
            joy_axisRelative[i] = (v & 16) != 0;
        }
    } else {
        // The plain layout uses two axes; the others keep AxisNada and are ignored.
        joy_axisRole[0] = AxisTurn;
        joy_axisRole[1] = AxisForward;
    }
    joy_advancedinit = 1;
}

int IN_PollJoystick() {
    PlatJoyState state;
    if (!PlatInput_ReadJoystick(joy_id, &state)) return 0;
    for (int i = 0; i < JOY_AXES; i++)
        joy_axisRaw[i] = state.axes[i];
    // Added to a fresh reading on each poll, so the shift does not build up.
    if (joy_wwhack1.value != 0) joy_axisRaw[4] += 100;
    return 1;
}

void IN_JoystickButtonsToKeys() {
    if (!joy_avail) return;
    PlatJoyState state;
    // A failed read keeps the old states, so held buttons are not released by mistake.
    if (!PlatInput_ReadJoystick(joy_id, &state)) return;
    int buttons = (int)state.buttons;
    for (int i = 0; i < joy_numbuttons && i < 32; i++) {
        int bit = 1 << i;
        // The index is not restarted for the second range: the fifth button, i = 4, sends K_AUX1 +
        // 4.
        int key = i < 4 ? K_JOY1 + i : K_AUX1 + i;
        if ((buttons & bit) && !(joy_oldbuttonstate & bit)) Key_DispatchEvent(key, 1);
        if (!(buttons & bit) && (joy_oldbuttonstate & bit)) Key_DispatchEvent(key, 0);
    }
    joy_oldbuttonstate = buttons;
    if (joy_haspov) {
        int pov = 0;
        // The hat angle is in hundredths of a degree. Only the four main directions match; any
        // other reading gives 0, which releases the direction held before. Turning from 0 to 9000
        // releases K_AUX29 and then presses K_AUX29 + 1.
        switch (state.pov) {
        case 0: pov = 1; break;
        case 9000: pov = 2; break;
        case 18000: pov = 4; break;
        case 27000: pov = 8; break;
        default: break;
        }
        for (int b = 0; b < 4; b++) {
            int bit = 1 << b;
            if ((pov & bit) && !(joy_oldpovstate & bit)) Key_DispatchEvent(K_AUX29 + b, 1);
            if (!(pov & bit) && (joy_oldpovstate & bit)) Key_DispatchEvent(K_AUX29 + b, 0);
        }
        joy_oldpovstate = pov;
    }
}

void IN_ApplyJoystick(MoveCommand *cmd) {
    if (!joy_advancedinit) IN_RebuildAxisMap();
    if (!joy_avail || in_joystick.value == 0) return;
    joy_pollWorked = IN_PollJoystick();
    if (!joy_pollWorked) return;

    float speed = (in_buttons[BTN_SPEED].state & 1) ? cl_movespeedkey.value : 1.0f;
    // Angle changes are rates and need the frame time; the movement fields take speeds and use
    // speed alone.
    float aspeed = speed * (float)host_frametime;
    bool mlook = in_mlook.value() != 0;

    for (int i = 0; i < JOY_AXES; i++) {
        // Centres the reading; after the division below the range runs from -1 to just under 1. A
        // raw 49152 becomes 16384 and then 0.5.
        float value = (float)joy_axisRaw[i] - 32768.0f;
        if (joy_wwhack2.value != 0 && joy_axisRole[i] == AxisTurn) {
            // Replaces the linear turn response with a power curve: 800 counts give about 300, and
            // full deflection is capped at 14000, or about 0.43 after scaling. The sign is put
            // back afterwards.
            float t = 300.0f * powf((float)std::abs(Truncate(value)) * 0.00125f, 1.3f);
            if (t > 14000.0f) t = 14000.0f;
            value = value > 0 ? t : -t;
        }
        value /= 32768.0f;

        switch (joy_axisRole[i]) {
        case AxisForward:
            // In the plain layout this one axis serves both purposes: it sets the pitch while
            // mlook is on and moves the player otherwise.
            if (joy_advanced.value == 0 && mlook) {
                if (fabsf(value) > joy_pitchthreshold.value) {
                    float change = value * joy_pitchsensitivity.value * cl_pitchspeed.value * aspeed;
                    // A negative m_pitch inverts the mouse, and the stick follows it.
                    if (m_pitch.value() < 0)
                        cl.viewangles[0] -= change;
                    else
                        cl.viewangles[0] += change;
                    V_HaltPitchDrift();
                } else if (lookspring.value() == 0) {
                    // With lookspring off, a centred stick must leave the view where it is, so
                    // drift is halted here too.
                    V_HaltPitchDrift();
                }
            } else if (fabsf(value) > joy_forwardthreshold.value) {
                cmd->forwardmove += value * joy_forwardsensitivity.value * cl_forwardspeed.value * speed;
            }
            break;
        case AxisLook:
            if (!mlook) break;
            if (fabsf(value) > joy_pitchthreshold.value) {
                // A relative axis turns by an amount, not a rate. At value 0.5, sensitivity 1 and
                // speed 1 it adds 90 degrees at once; an absolute axis with cl_pitchspeed 150 and
                // a 0.02 second frame adds 1.5.
                if (joy_axisRelative[i])
                    cl.viewangles[0] += value * joy_pitchsensitivity.value * speed * 180.0f;
                else
                    cl.viewangles[0] += value * joy_pitchsensitivity.value * cl_pitchspeed.value * aspeed;
                V_HaltPitchDrift();
            } else if (lookspring.value() == 0) {
                V_HaltPitchDrift();
            }
            break;
        case AxisSide:
            if (fabsf(value) > joy_sidethreshold.value)
                cmd->sidemove += value * joy_sidesensitivity.value * cl_sidespeed.value * speed;
            break;
        case AxisTurn:
            // The same strafe rule as for the mouse; the axis then uses the side threshold and
            // sensitivity, not the yaw ones.
            if (IN_StrafeHeld() || (lookstrafe.value() != 0 && mlook)) {
                if (fabsf(value) > joy_sidethreshold.value)
                    cmd->sidemove -= value * joy_sidesensitivity.value * cl_sidespeed.value * speed;
            } else if (fabsf(value) > joy_yawthreshold.value) {
                if (joy_axisRelative[i])
                    cl.viewangles[1] += value * joy_yawsensitivity.value * speed * 180.0f;
                else
                    cl.viewangles[1] += value * joy_yawsensitivity.value * cl_yawspeed.value * aspeed;
            }
            break;
        default: break;
        }
    }
    // Done once after the loop, since more than one axis may have changed the pitch.
    IN_ClampPitch();
}
