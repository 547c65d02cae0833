// Input devices: the mouse (window capture or buffered relative data), the joystick, and their
// buttons as key events.
#pragma once
#include "core.h"

struct MoveCommand;

extern int in_mouseInitialized;
extern int in_mouseActive; // captured
extern int in_mouseWish;   // capture wished (set by capture, cleared by release)
extern int in_dinput;      // buffered relative data in use
extern int in_dinputAcquired;
extern int in_mouseOldButtonState;
extern int in_mxAccum, in_myAccum;
extern int in_cursorShown;
extern int in_noclipAngleHack; // noclip on for the local player: vertical mouse moves up and down

// The joystick.
enum { JOY_AXES = 6 };
enum JoyRole { AxisNada = 0, AxisForward, AxisLook, AxisSide, AxisTurn };
extern int joy_avail;
extern int joy_id;
extern int joy_numbuttons;
extern int joy_haspov;
extern int joy_oldbuttonstate, joy_oldpovstate;
extern int joy_axisRole[JOY_AXES];
extern int joy_axisRelative[JOY_AXES];
extern uint32_t joy_axisRaw[JOY_AXES];
extern int joy_advancedinit; // 0: the axis map is rebuilt before the next joystick move

extern Cvar m_filter, in_joystick, joy_name, joy_advanced, joy_advaxisx, joy_advaxisy, joy_advaxisz,
    joy_advaxisr, joy_advaxisu, joy_advaxisv, joy_forwardthreshold, joy_sidethreshold, joy_pitchthreshold,
    joy_yawthreshold, joy_forwardsensitivity, joy_sidesensitivity, joy_pitchsensitivity, joy_yawsensitivity,
    joy_wwhack1, joy_wwhack2, cl_viewangles_down, cl_viewangles_up;

void IN_Startup();
void IN_ReleaseDevices();
void IN_CaptureMouse();
void IN_ReleaseMouse();
void IN_ShowCursor();
void IN_HideCursor();
void IN_AccumulateMouse();
void IN_ApplyMouse(MoveCommand *cmd);
void IN_ApplyJoystick(MoveCommand *cmd);
void IN_MouseButtonsToKeys(int buttons);
void IN_JoystickButtonsToKeys();
void IN_OpenMouse();
void IN_OpenJoystick();
void IN_RebuildAxisMap(); // `joyadvancedupdate`
int IN_PollJoystick();    // 1 when this frame's position was read
