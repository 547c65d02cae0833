// SDL backend of the input devices: relative mouse motion summed from the event stream, the
// buffered mouse data, joysticks (real or virtual), the modifier state and the clipboard.
#include "platform/platform.h"

#include <SDL.h>
#include <cstring>

// Gathers mouse, joystick, Ctrl key and clipboard state from SDL for callers that poll it.
// PlatInput_Init installs WatchEvents, which adds mouse motion to a running cursor position and,
// while buffering is on, to a ring that PlatInput_ReadBufferedMouse empties. Injected mouse events
// go through the SDL queue and so reach the same watcher as real ones. Joysticks are opened on
// first use and kept in plat_joysticks until PlatInput_CloseJoysticks, which has to run before the
// joystick subsystem ends.
static int plat_inputStarted;
static int plat_cursorX, plat_cursorY; // the engine's cursor: last warp target plus the counts since
static int plat_buffered;
static PlatMouseEvent plat_mouseRing[PLAT_MOUSE_BUFFER];
// The head is the oldest entry and the next to be read; new entries go in at head plus count,
// wrapped round.
static int plat_mouseHead, plat_mouseCount;

enum { PLAT_MAX_JOYSTICKS = 16 };
static SDL_Joystick *plat_joysticks[PLAT_MAX_JOYSTICKS];

static void PushBuffered(int kind, int32_t data) {
    if (!plat_buffered) return;
    // A full ring drops its oldest entry to make room, so a reader that falls behind loses old
    // input, not the newest.
    if (plat_mouseCount == PLAT_MOUSE_BUFFER) {
        plat_mouseHead = (plat_mouseHead + 1) % PLAT_MOUSE_BUFFER;
        plat_mouseCount--;
    }
    plat_mouseRing[(plat_mouseHead + plat_mouseCount) % PLAT_MOUSE_BUFFER] = {kind, data};
    plat_mouseCount++;
}

// Sees every event as it enters the queue, so motion is counted even when the window procedure
// never looks at the coordinates.
static int WatchEvents(void *, SDL_Event *ev) {
    switch (ev->type) {
    case SDL_MOUSEMOTION:
        plat_cursorX += ev->motion.xrel;
        plat_cursorY += ev->motion.yrel;
        if (ev->motion.xrel) PushBuffered(PLAT_MOUSE_X, ev->motion.xrel);
        if (ev->motion.yrel) PushBuffered(PLAT_MOUSE_Y, ev->motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int kind = ev->button.button == SDL_BUTTON_LEFT     ? PLAT_MOUSE_BUTTON0
                   : ev->button.button == SDL_BUTTON_RIGHT  ? PLAT_MOUSE_BUTTON1
                   : ev->button.button == SDL_BUTTON_MIDDLE ? PLAT_MOUSE_BUTTON2
                                                            : -1;
        // 0x80 marks a press and 0 a release; buttons other than these three gave -1 and are not
        // recorded.
        if (kind >= 0) PushBuffered(kind, ev->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
        break;
    }
    default: break;
    }
    return 1;
}

int PlatInput_Init() {
    // The flag keeps repeated calls from adding the watch twice, which would count each motion
    // double.
    if (!plat_inputStarted) {
        if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return 0;
        SDL_AddEventWatch(WatchEvents, nullptr);
        plat_inputStarted = 1;
    }
    // The engine reads the joystick every frame whatever the focus, as the multimedia interface did.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    return 1;
}

void PlatInput_Shutdown() {
    PlatInput_CloseJoysticks();
    if (plat_inputStarted) SDL_DelEventWatch(WatchEvents, nullptr);
    plat_inputStarted = 0;
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void PlatInput_SetRelativeMouse(int on) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

void PlatInput_GetCursorPos(int *x, int *y) {
    *x = plat_cursorX;
    *y = plat_cursorY;
}

void PlatInput_WarpCursor(int x, int y) {
    plat_cursorX = x;
    plat_cursorY = y;
}

void PlatInput_SetBuffered(int on) {
    plat_buffered = on;
    // Entries from before the switch are dropped, so a reader starts with fresh input.
    plat_mouseHead = plat_mouseCount = 0;
}

int PlatInput_ReadBufferedMouse(PlatMouseEvent *e) {
    if (!plat_mouseCount) return 0;
    *e = plat_mouseRing[plat_mouseHead];
    plat_mouseHead = (plat_mouseHead + 1) % PLAT_MOUSE_BUFFER;
    plat_mouseCount--;
    return 1;
}

void PlatInput_InjectMouseMotion(int dx, int dy) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event ev = {};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.xrel = dx;
    ev.motion.yrel = dy;
    SDL_PushEvent(&ev);
}

void PlatInput_InjectMouseButton(int button, int down) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    static const Uint8 buttons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    if (button < 0 || button > 2) return;
    SDL_Event ev = {};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.button = buttons[button];
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&ev);
}

int PlatInput_CtrlHeld() {
    return (SDL_GetModState() & KMOD_CTRL) != 0;
}

void PlatInput_SetCtrlHeld(int held) {
    // Both Ctrl bits are cleared first; holding then sets only the left one, and the other
    // modifiers stay as they are.
    int mod = SDL_GetModState() & ~KMOD_CTRL;
    SDL_SetModState((SDL_Keymod)(held ? mod | KMOD_LCTRL : mod));
}

// 1 means text was copied, 0 that the clipboard holds no text, and -1 that it could not be read.
int PlatInput_GetClipboardText(char *out, int size) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || size <= 0) return -1;
    if (!SDL_HasClipboardText()) return 0;
    char *text = SDL_GetClipboardText();
    if (!text) return -1;
    // One byte is kept for the end mark: with a size of 8, at most 7 bytes are copied.
    size_t length = strnlen(text, (size_t)size - 1);
    memcpy(out, text, length);
    out[length] = 0;
    SDL_free(text);
    return 1;
}

int PlatInput_SetClipboardText(const char *text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    return SDL_SetClipboardText(text) == 0;
}

int PlatInput_JoystickCount() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
    int n = SDL_NumJoysticks();
    return n > 0 ? n : 0;
}

static SDL_Joystick *Joystick(int index) {
    if (index < 0 || index >= PLAT_MAX_JOYSTICKS || !SDL_WasInit(SDL_INIT_JOYSTICK)) return nullptr;
    // An open device is reused from its slot; a failed open leaves the slot null and is tried
    // again on the next call.
    if (!plat_joysticks[index] && index < SDL_NumJoysticks()) plat_joysticks[index] = SDL_JoystickOpen(index);
    return plat_joysticks[index];
}

int PlatInput_OpenJoystick(int index) {
    SDL_Joystick *j = Joystick(index);
    // A device that was pulled out keeps its slot, so a handle alone does not prove that it is
    // still connected.
    return j && SDL_JoystickGetAttached(j);
}

int PlatInput_JoystickCaps(int index, PlatJoyCaps *caps) {
    SDL_Joystick *j = Joystick(index);
    if (!j) return 0;
    int buttons = SDL_JoystickNumButtons(j);
    // Limited to 32 because PlatInput_ReadJoystick packs the buttons into 32 bits; a negative
    // count, SDL's error result, becomes 0.
    caps->buttons = buttons < 0 ? 0 : buttons > 32 ? 32 : buttons;
    caps->hasPov = SDL_JoystickNumHats(j) > 0;
    return 1;
}

int PlatInput_ReadJoystick(int index, PlatJoyState *state) {
    SDL_Joystick *j = Joystick(index);
    if (!j || !SDL_JoystickGetAttached(j)) return 0;
    // Refreshes SDL's readings, so the values below are current even if no events were pumped
    // since the last call.
    SDL_JoystickUpdate();
    int axes = SDL_JoystickNumAxes(j);
    // SDL's range of -32768 to 32767 is moved to 0 to 65535; an axis the device lacks reads 32768,
    // the centre.
    for (int a = 0; a < PLAT_JOY_AXES; a++)
        state->axes[a] = a < axes ? (uint32_t)(SDL_JoystickGetAxis(j, a) + 32768) : 32768u;
    state->buttons = 0;
    int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; b++)
        if (SDL_JoystickGetButton(j, b)) state->buttons |= 1u << b;
    // Directions are in hundredths of a degree clockwise from up, so right is 9000; 0xFFFF means
    // no direction.
    state->pov = 0xFFFF;
    if (SDL_JoystickNumHats(j) > 0) {
        switch (SDL_JoystickGetHat(j, 0)) {
        case SDL_HAT_UP: state->pov = 0; break;
        case SDL_HAT_RIGHT: state->pov = 9000; break;
        case SDL_HAT_DOWN: state->pov = 18000; break;
        case SDL_HAT_LEFT: state->pov = 27000; break;
        default: break; // centred and the diagonals report no direction
        }
    }
    return 1;
}

int PlatInput_AttachVirtualJoystick(int axes, int buttons, int hats) {
    if (!PlatInput_Init()) return -1;
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
}

void PlatInput_SetVirtualAxis(int index, int axis, int value) {
    if (SDL_Joystick *j = Joystick(index)) SDL_JoystickSetVirtualAxis(j, axis, (Sint16)value);
}

void PlatInput_SetVirtualButton(int index, int button, int down) {
    if (SDL_Joystick *j = Joystick(index)) SDL_JoystickSetVirtualButton(j, button, (Uint8)(down ? 1 : 0));
}

void PlatInput_SetVirtualHat(int index, int hat, int direction) {
    // The flags may be combined, but up and right together make a diagonal, which
    // PlatInput_ReadJoystick reports as no direction.
    Uint8 value = 0;
    if (direction & PLAT_HAT_UP) value |= SDL_HAT_UP;
    if (direction & PLAT_HAT_RIGHT) value |= SDL_HAT_RIGHT;
    if (direction & PLAT_HAT_DOWN) value |= SDL_HAT_DOWN;
    if (direction & PLAT_HAT_LEFT) value |= SDL_HAT_LEFT;
    if (SDL_Joystick *j = Joystick(index)) SDL_JoystickSetVirtualHat(j, hat, value);
}

void PlatInput_CloseJoysticks() {
    for (auto &j : plat_joysticks) {
        if (j) SDL_JoystickClose(j);
        // An emptied slot makes Joystick open the device again later instead of handing out a
        // closed handle.
        j = nullptr;
    }
}
