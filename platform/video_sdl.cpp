// SDL2 backend of the window, the GL context, display modes, the cursor and the event translation.
#include "platform/platform.h"

#include <SDL.h>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <x86intrin.h>

// Owns one SDL window and its GL context, and turns SDL events into window messages with packed
// parameters. PlatVideo_Init registers PlatVideo_HandleEvent with the event pump in the process
// services; each event handed over is translated and ends in Deliver, which calls the procedure
// stored by PlatVideo_SetWindowProc. A context needs the window first, and PlatVideo_DestroyWindow
// takes both down in the opposite order. The window and context calls test the shared pointers, so
// they do nothing or report 0 while no window exists.
static SDL_Window *plat_window;
static SDL_GLContext plat_context;
static PlatWindowProc plat_windowProc;
static int plat_mouseButtons; // PLAT_MK_* bits, kept from the button events themselves
static char plat_lastError[256];

// The text is copied, cut to 255 characters if need be, because the next SDL failure may overwrite
// what SDL_GetError returns.
static void RememberError(const char *what) {
    std::snprintf(plat_lastError, sizeof(plat_lastError), "%s: %s", what, SDL_GetError());
}

// Empty until the first failure, and a later success does not clear it, so read it only after a
// call has reported failure. The pointer stays the same while its text changes.
const char *PlatVideo_LastError() {
    return plat_lastError;
}

void PlatVideo_SetWindowProc(PlatWindowProc proc) {
    plat_windowProc = proc;
}

int PlatVideo_Init() {
    // SDL counts subsystem starts, so the test keeps repeated calls from adding to that count.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        RememberError("SDL_InitSubSystem");
        return 0;
    }
    // SDL_QUIT never arrives here: Plat_DispatchNextEvent reports it to its caller before it looks
    // at the handler.
    Plat_SetEventHandler(PlatVideo_HandleEvent);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Display modes.

int PlatVideo_VisualBits(int bitsPerPixel, int bytesPerPixel) {
    // X11 calls its 32-bit true-colour visuals 24 bits deep; the engine and its saved start-up file
    // call them 32.
    if (bitsPerPixel == 24 && bytesPerPixel == 4) return 32;
    // Other depths pass unchanged: 16 stays 16, and a packed format of 24 bits in 3 bytes stays
    // 24.
    return bitsPerPixel;
}

// Lists the modes of display 0 only. The three outputs are written only when 1 is returned. If SDL
// cannot count the modes it gives a negative number, and every index is then out of range.
int PlatVideo_GetDisplayMode(int index, int *width, int *height, int *bpp) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || index < 0 || index >= SDL_GetNumDisplayModes(0)) return 0;
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, index, &m) != 0) return 0;
    *width = m.w;
    *height = m.h;
    *bpp = PlatVideo_VisualBits(SDL_BITSPERPIXEL(m.format), SDL_BYTESPERPIXEL(m.format));
    return 1;
}

// A switch can only be tested by trying it; a listed mode is taken as one the display accepts.
int PlatVideo_TestDisplayMode(int width, int height, int bpp) {
    int w, h, b;
    // The enumeration returns 0 past the last mode, which is what ends this loop.
    for (int i = 0; PlatVideo_GetDisplayMode(i, &w, &h, &b); i++)
        if (w == width && h == height && b == bpp) return 1;
    return 0;
}

// Both outputs are set on every path, so a caller can size a window even before video has started.
void PlatVideo_DesktopSize(int *width, int *height) {
    SDL_DisplayMode m;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &m) == 0) {
        *width = m.w;
        *height = m.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

// Looks for an exact match first, comparing depth in the engine's terms. SDL lists higher refresh
// rates first among otherwise equal modes, so the first hit is the fastest one.
static int FindSdlMode(int width, int height, int bpp, SDL_DisplayMode *out) {
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        if (m.w == width && m.h == height &&
            PlatVideo_VisualBits(SDL_BITSPERPIXEL(m.format), SDL_BYTESPERPIXEL(m.format)) == bpp) {
            *out = m;
            return 1;
        }
    }
    // With no exact match, the size alone is asked for. A zero format and refresh rate leave SDL
    // to fill in the desktop's, so the result may differ from bpp and may be larger than the size
    // wanted.
    SDL_DisplayMode want = {};
    want.w = width;
    want.h = height;
    return SDL_GetClosestDisplayMode(0, &want, out) != nullptr;
}

int PlatVideo_SetDisplayMode(int width, int height, int bpp) {
    if (!plat_window) return 0;
    SDL_DisplayMode m;
    // The mode has to be stored in the window before the switch, since SDL_WINDOW_FULLSCREEN uses
    // the stored mode. A failure of any of the three steps is reported under the same label.
    if (!FindSdlMode(width, height, bpp, &m) || SDL_SetWindowDisplayMode(plat_window, &m) != 0 ||
        SDL_SetWindowFullscreen(plat_window, SDL_WINDOW_FULLSCREEN) != 0) {
        RememberError("SDL_SetWindowDisplayMode");
        return 0;
    }
    return 1;
}

void PlatVideo_RestoreDesktopMode() {
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this test catches
    // both kinds of full screen.
    if (plat_window && (SDL_GetWindowFlags(plat_window) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN)
        SDL_SetWindowFullscreen(plat_window, 0);
}

void PlatVideo_SetGammaRamp(const uint16_t *red, const uint16_t *green, const uint16_t *blue) {
    if (plat_window) SDL_SetWindowGammaRamp(plat_window, red, green, blue);
}

// ---------------------------------------------------------------------------------------------
// The window.

static void SetGlAttributes(int depth) {
    // SDL reads these attributes when it creates an OpenGL window, so they must be set before
    // SDL_CreateWindow. The reset drops whatever an earlier attempt left.
    SDL_GL_ResetAttributes();
    // The renderer draws with glBegin and the matrix stack, which a core profile does not have.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
}

// A fullscreen value of 1 switches the display mode, 2 covers the desktop at its present mode, and
// others leave a plain window. The width is the window's and displayWidth the mode's, while height
// serves both.
void *PlatVideo_CreateWindow(const char *title, int width, int height, int fullscreen, int displayWidth,
                             int bpp) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && !PlatVideo_Init()) return nullptr;
    if (plat_window) {
        // A later mode change keeps the window, so the GL context stays valid.
        SDL_SetWindowTitle(plat_window, title);
        // Full screen is left first, so that the new size applies to an ordinary window.
        SDL_SetWindowFullscreen(plat_window, 0);
        SDL_SetWindowSize(plat_window, width, height);
    } else {
        // The window starts hidden and appears when PlatVideo_ShowWindow is called.
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        // 32 depth bits as the engine asks, else the 24 that most drivers give.
        static const int depths[] = {32, 24, 16};
        // The first depth for which a window can be created wins. The attributes are set again for
        // each try.
        for (int depth : depths) {
            SetGlAttributes(depth);
            plat_window =
                SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
            if (plat_window) break;
        }
        if (!plat_window) {
            RememberError("SDL_CreateWindow");
            return nullptr;
        }
    }
    if (fullscreen == 1) {
        if (!PlatVideo_SetDisplayMode(displayWidth, height, bpp)) {
            SDL_DestroyWindow(plat_window);
            plat_window = nullptr;
            return nullptr;
        }
    } else if (fullscreen == 2) {
        SDL_SetWindowFullscreen(plat_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    return plat_window;
}

void PlatVideo_DestroyWindow() {
    // The context is unbound and deleted while its window still exists.
    if (plat_context) {
        SDL_GL_MakeCurrent(plat_window, nullptr);
        SDL_GL_DeleteContext(plat_context);
        plat_context = nullptr;
    }
    if (plat_window) SDL_DestroyWindow(plat_window);
    plat_window = nullptr;
    // Releases for a destroyed window may never come; a bit left set would look like a button held
    // down in the next window.
    plat_mouseButtons = 0;
}

void *PlatVideo_Window() {
    return plat_window;
}

void PlatVideo_SetWindowPos(int x, int y) {
    if (plat_window) SDL_SetWindowPosition(plat_window, x, y);
}

void PlatVideo_GetWindowPos(int *x, int *y) {
    *x = *y = 0;
    if (plat_window) SDL_GetWindowPosition(plat_window, x, y);
}

void PlatVideo_ShowWindow() {
    if (plat_window) SDL_ShowWindow(plat_window);
}

void PlatVideo_MinimizeWindow() {
    if (plat_window) SDL_MinimizeWindow(plat_window);
}

// Declared ahead because PlatVideo_RaiseWindow sends a message too.
static int Deliver(int message, uint32_t wparam, int32_t lparam);

// Drivers without a window manager never report focus; a window brought to the front there is
// the active one, as it would be on a desktop.
static bool DriverHasNoFocus() {
    // This asks SDL for the driver really in use, and gets null before video has started, which
    // counts as a driver with focus.
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
}

void PlatVideo_RaiseWindow() {
    if (!plat_window) return;
    SDL_RaiseWindow(plat_window);
    if (DriverHasNoFocus()) Deliver(PLAT_WM_ACTIVATE, 1, 0);
}

// The quit goes through the queue, so events already waiting are dispatched before
// Plat_DispatchNextEvent returns PLAT_EVENT_QUIT.
void PlatVideo_PostQuit() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event ev = {};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

// ---------------------------------------------------------------------------------------------
// GL context.

int PlatVideo_CreateContext() {
    if (!plat_window) return 0;
    // An existing context is kept, so a second call succeeds without losing textures or other GL
    // state. SDL makes a newly created context current.
    if (!plat_context) plat_context = SDL_GL_CreateContext(plat_window);
    if (!plat_context) {
        RememberError("SDL_GL_CreateContext");
        return 0;
    }
    return 1;
}

int PlatVideo_MakeCurrent(int current) {
    if (!plat_window) return 0;
    // A zero argument binds no context, after which GL calls on this thread have no effect until
    // the context is made current again.
    if (SDL_GL_MakeCurrent(plat_window, current ? plat_context : nullptr) != 0) {
        RememberError("SDL_GL_MakeCurrent");
        return 0;
    }
    return 1;
}

void PlatVideo_DestroyContext() {
    if (plat_context) SDL_GL_DeleteContext(plat_context);
    plat_context = nullptr;
}

void *PlatVideo_GetProcAddress(const char *name) {
    // On some platforms a name the driver does not support can still give a non-null pointer, so
    // check the extension as well.
    return SDL_GL_GetProcAddress(name);
}

void PlatVideo_SwapBuffers() {
    if (plat_window && plat_context) SDL_GL_SwapWindow(plat_window);
}

// ---------------------------------------------------------------------------------------------
// Cursor.

void PlatVideo_CaptureCursor(int capture) {
    // Grabbing confines the mouse to the window; zero lets it out again.
    if (plat_window) SDL_SetWindowGrab(plat_window, capture ? SDL_TRUE : SDL_FALSE);
}

void PlatVideo_ShowCursor(int show) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// Uses desktop coordinates, not window ones, to agree with PlatVideo_GetCursorPos.
void PlatVideo_WarpCursor(int x, int y) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WarpMouseGlobal(x, y);
}

void PlatVideo_GetCursorPos(int *x, int *y) {
    *x = *y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(x, y);
}

// ---------------------------------------------------------------------------------------------
// Questions.

static bool DisplayCanShowBox() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
    const char *x = std::getenv("DISPLAY");
    const char *wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

// Without a display that can show a box, the question goes to stderr and the answer is no, so
// callers should word it so that no is the harmless choice.
int PlatVideo_AskYesNo(const char *title, const char *text) {
    if (!DisplayCanShowBox()) {
        std::fprintf(stderr, "%s: %s (no)\n", title, text);
        return 0;
    }
    // The numbers 1 and 0 are the button ids that come back in answer. Return picks Yes and Escape
    // picks No.
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = plat_window;
    box.title = title;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int answer = 0;
    if (SDL_ShowMessageBox(&box, &answer) != 0) return 0;
    // A box closed without a button gives an id other than 1, and so counts as no.
    return answer == 1;
}

// ---------------------------------------------------------------------------------------------
// Event translation.

enum { EXT = 0x100 };

// Maps an SDL physical key to a PC set 1 scan code in the low 8 bits, with EXT for keys of the
// extended group. The flag separates keys that share a code: keypad 8 is 0x48 and the up arrow
// 0x148. Keys without an entry give 0.
int PlatVideo_ScanCodeForKey(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        static const unsigned char letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        // The table is in alphabetical order, as SDL's letter scancodes are.
        return letters[sc - SDL_SCANCODE_A];
    }
    // SDL puts 0 after 9, just as the keyboard row does, so 1 gives 0x02 and 0 gives 0x02 + 9 =
    // 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 0x02 + (sc - SDL_SCANCODE_1);
    // F1 to F10 run from 0x3B to 0x44. F11 and F12 do not continue that run and have their own
    // cases below.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    // Num Lock and Pause share 0x45. As in Windows key messages, it is Num Lock that carries the
    // extended flag.
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45 | EXT;
    case SDL_SCANCODE_PAUSE: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_KP_ENTER: return 0x1C | EXT;
    case SDL_SCANCODE_RCTRL: return 0x1D | EXT;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35 | EXT;
    case SDL_SCANCODE_PRINTSCREEN: return 0x37 | EXT;
    case SDL_SCANCODE_RALT: return 0x38 | EXT;
    case SDL_SCANCODE_HOME: return 0x47 | EXT;
    case SDL_SCANCODE_UP: return 0x48 | EXT;
    case SDL_SCANCODE_PAGEUP: return 0x49 | EXT;
    case SDL_SCANCODE_LEFT: return 0x4B | EXT;
    case SDL_SCANCODE_RIGHT: return 0x4D | EXT;
    case SDL_SCANCODE_END: return 0x4F | EXT;
    case SDL_SCANCODE_DOWN: return 0x50 | EXT;
    case SDL_SCANCODE_PAGEDOWN: return 0x51 | EXT;
    case SDL_SCANCODE_INSERT: return 0x52 | EXT;
    case SDL_SCANCODE_DELETE: return 0x53 | EXT;
    case SDL_SCANCODE_LGUI: return 0x5B | EXT;
    case SDL_SCANCODE_RGUI: return 0x5C | EXT;
    case SDL_SCANCODE_APPLICATION: return 0x5D | EXT;
    default: return 0;
    }
}

// Returns 1 even when no procedure is set and ignores what the procedure returns: the event counts
// as handled either way.
static int Deliver(int message, uint32_t wparam, int32_t lparam) {
    if (plat_windowProc) plat_windowProc(plat_window, message, wparam, lparam);
    return 1;
}

static int MouseMessage(int button, int down) {
    int bit = 0, msg = 0;
    switch (button) {
    case SDL_BUTTON_LEFT:
        bit = PLAT_MK_LBUTTON;
        msg = down ? PLAT_WM_LBUTTONDOWN : PLAT_WM_LBUTTONUP;
        break;
    case SDL_BUTTON_RIGHT:
        bit = PLAT_MK_RBUTTON;
        msg = down ? PLAT_WM_RBUTTONDOWN : PLAT_WM_RBUTTONUP;
        break;
    case SDL_BUTTON_MIDDLE:
        bit = PLAT_MK_MBUTTON;
        msg = down ? PLAT_WM_MBUTTONDOWN : PLAT_WM_MBUTTONUP;
        break;
    default: return 1;
    }
    // The mask changes before the message goes out, so a press includes its own button and a
    // release no longer does. With left held, pressing right sends both bits.
    if (down)
        plat_mouseButtons |= bit;
    else
        plat_mouseButtons &= ~bit;
    return Deliver(msg, (uint32_t)plat_mouseButtons, 0);
}

int PlatVideo_HandleEvent(const void *nativeEvent) {
    const SDL_Event &ev = *static_cast<const SDL_Event *>(nativeEvent);
    switch (ev.type) {
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: return Deliver(PLAT_WM_ACTIVATE, 1, 0);
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Deactivation is sent before the loss of focus, so the procedure already knows it is
            // inactive when the second message comes.
            Deliver(PLAT_WM_ACTIVATE, 0, 0);
            return Deliver(PLAT_WM_KILLFOCUS, 0, 0);
        // The high word is the minimized flag and the low word, zero, means inactive.
        case SDL_WINDOWEVENT_MINIMIZED: return Deliver(PLAT_WM_ACTIVATE, 1u << 16, 0);
        case SDL_WINDOWEVENT_MOVED:
            // Packs x into the low word and y into the high one: 100, 50 gives 0x00320064. The
            // masks keep the sign bits of a negative x from spilling into y.
            return Deliver(
                PLAT_WM_MOVE, 0,
                (int32_t)(((uint32_t)ev.window.data2 & 0xFFFF) << 16 | ((uint32_t)ev.window.data1 & 0xFFFF)));
        case SDL_WINDOWEVENT_SIZE_CHANGED: return Deliver(PLAT_WM_SIZE, 0, 0);
        case SDL_WINDOWEVENT_CLOSE: return Deliver(PLAT_WM_CLOSE, 0, 0);
        default: return 1;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int code = PlatVideo_ScanCodeForKey(ev.key.keysym.scancode);
        // The scan code goes into bits 16 to 23 and the extended flag into bit 24: the up arrow,
        // 0x148, gives 0x01480000 when pressed and 0xC1480000 when released. A key with no entry
        // is still delivered, with code 0.
        int32_t lparam = (int32_t)((uint32_t)(code & 0xFF) << 16 | ((code & EXT) ? 1u << 24 : 0u));
        if (ev.type == SDL_KEYUP)
            lparam |= (int32_t)(3u << 30); // previous state and transition bits of a release
        return Deliver(ev.type == SDL_KEYDOWN ? PLAT_WM_KEYDOWN : PLAT_WM_KEYUP, 0, lparam);
    }
    // Carries the buttons but no position.
    case SDL_MOUSEMOTION: return Deliver(PLAT_WM_MOUSEMOVE, (uint32_t)plat_mouseButtons, 0);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return MouseMessage(ev.button.button, ev.type == SDL_MOUSEBUTTONDOWN);
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports reversed signs, so they are turned back.
        int y = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        if (y == 0) return 1;
        // Each event counts as one notch however far the wheel turned. Down gives -120, which is
        // 0xFF88 as 16 bits and 0xFF880000 in wparam.
        int delta = y > 0 ? 120 : -120;
        return Deliver(PLAT_WM_MOUSEWHEEL, (uint32_t)(uint16_t)(int16_t)delta << 16, 0);
    }
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The processor.

void PlatVideo_QueryCpu(PlatCpuInfo *info) {
    // Whatever the processor does not report stays zero.
    std::memset(info, 0, sizeof(*info));
    unsigned a, b, c, d;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // The vendor text comes in the order EBX, EDX, ECX, four characters each.
        std::memcpy(info->vendor, &b, 4);
        std::memcpy(info->vendor + 4, &d, 4);
        std::memcpy(info->vendor + 8, &c, 4);
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        // Only the 4-bit base family is taken, so processors that use the extended family field
        // read as 15.
        info->family = (int)((a >> 8) & 0xF);
        info->mmx = (d >> 23) & 1;
        info->tsc = (d >> 4) & 1;
    }
    // __get_cpuid checks the highest extended leaf itself and returns 0 if this one is absent.
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) {
        info->amd3dnow = (d >> 31) & 1;
        info->amd3dnowExt = (d >> 30) & 1;
        info->mmxExt = (d >> 22) & 1;
    }
    PlatMemoryStatus mem;
    if (Plat_QueryMemory(&mem)) info->memoryKb = (int64_t)(mem.totalPhysical / 1024);
}

// A raw tick count, not a time: only differences mean anything, and they need a measured frequency
// to become seconds.
uint64_t PlatVideo_ReadTimeStamp() {
    return __rdtsc();
}
