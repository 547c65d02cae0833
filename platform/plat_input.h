// Input devices: mouse motion, the relative-motion event buffer, joysticks, the keyboard's
// modifier state and the clipboard.
#pragma once
#include <cstdint>

// Starts the event and joystick services (idempotent); 0 when the joystick service is missing.
int PlatInput_Init();
void PlatInput_Shutdown();

// The mouse. Motion reaches the engine as relative counts: the cursor position the engine reads is
// the last warp target plus every count since, so "offset from the window centre" keeps its sense
// whether or not a desktop cursor exists (headless drivers have none).
void PlatInput_SetRelativeMouse(int on);
void PlatInput_GetCursorPos(int *x, int *y);
void PlatInput_WarpCursor(int x, int y);
// Buffered device data: motion counts and button changes in arrival order, at most
// PLAT_MOUSE_BUFFER entries (older ones are dropped when the buffer is full).
enum PlatMouseEventKind {
    PLAT_MOUSE_X = 0,
    PLAT_MOUSE_Y,
    PLAT_MOUSE_BUTTON0,
    PLAT_MOUSE_BUTTON1,
    PLAT_MOUSE_BUTTON2
};
enum { PLAT_MOUSE_BUFFER = 16 };
struct PlatMouseEvent {
    int kind;     // PlatMouseEventKind
    int32_t data; // motion count, or 0x80 for a button press and 0 for its release
};
void PlatInput_SetBuffered(int on);                 // start or stop recording the buffered data
int PlatInput_ReadBufferedMouse(PlatMouseEvent *e); // 1 when an entry was taken
// Synthetic motion and buttons (tests and replays): delivered through the platform's own queue.
void PlatInput_InjectMouseMotion(int dx, int dy);
void PlatInput_InjectMouseButton(int button, int down); // button 0 left, 1 right, 2 middle

// The keyboard.
int PlatInput_CtrlHeld();
void PlatInput_SetCtrlHeld(int held); // synthetic modifier state (tests)

// The clipboard: -1 when it cannot be opened, 0 when it holds no text, else 1 with the text copied
// (cut to size - 1 bytes and terminated) into out.
int PlatInput_GetClipboardText(char *out, int size);
int PlatInput_SetClipboardText(const char *text);

// Joysticks, positions in the range 0..65535 (centre 32768) per axis X, Y, Z, R, U, V.
enum { PLAT_JOY_AXES = 6 };
struct PlatJoyState {
    uint32_t axes[PLAT_JOY_AXES];
    uint32_t buttons; // bit i: button i held (the first 32 buttons)
    uint32_t pov;     // hundredths of a degree clockwise from up; 0xFFFF centred
};
struct PlatJoyCaps {
    int buttons;
    int hasPov;
};
int PlatInput_JoystickCount();         // devices the driver knows; 0 when none
int PlatInput_OpenJoystick(int index); // 1 when the device answers
int PlatInput_JoystickCaps(int index, PlatJoyCaps *caps);
int PlatInput_ReadJoystick(int index, PlatJoyState *state); // 0 when the read failed
// A virtual device for machines without one (tests): returns its index or -1.
int PlatInput_AttachVirtualJoystick(int axes, int buttons, int hats);
void PlatInput_SetVirtualAxis(int index, int axis, int value); // value -32768..32767
void PlatInput_SetVirtualButton(int index, int button, int down);
void PlatInput_SetVirtualHat(int index, int hat, int direction); // PlatHatDirection bits
enum PlatHatDirection { PLAT_HAT_UP = 1, PLAT_HAT_RIGHT = 2, PLAT_HAT_DOWN = 4, PLAT_HAT_LEFT = 8 };
void PlatInput_CloseJoysticks();
