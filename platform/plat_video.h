// The game window, its GL context, display modes, the cursor and the window's event translation.
// Events reach the engine as window-message records (message, wparam, lparam) so the engine's own
// window procedure handles them the same way whatever produced them.
#pragma once
#include <cstddef>
#include <cstdint>

// Window messages and the meaning of their two words.
enum PlatWindowMessage {
    PLAT_WM_CREATE = 1,
    PLAT_WM_DESTROY,
    PLAT_WM_MOVE, // lparam: x in the low 16 bits, y in the high 16 bits
    PLAT_WM_SIZE,
    PLAT_WM_ACTIVATE, // wparam: active in the low 16 bits, minimized in the high 16 bits
    PLAT_WM_KILLFOCUS,
    PLAT_WM_CLOSE,
    PLAT_WM_KEYDOWN, // lparam bits 16..23: PC set-1 scan code, bit 24: extended key
    PLAT_WM_KEYUP,
    PLAT_WM_SYSKEYDOWN,
    PLAT_WM_SYSKEYUP,
    PLAT_WM_SYSCHAR,
    PLAT_WM_CHAR,
    PLAT_WM_MOUSEMOVE, // wparam: the buttons held, PLAT_MK_*
    PLAT_WM_LBUTTONDOWN,
    PLAT_WM_LBUTTONUP,
    PLAT_WM_RBUTTONDOWN,
    PLAT_WM_RBUTTONUP,
    PLAT_WM_MBUTTONDOWN,
    PLAT_WM_MBUTTONUP,
    PLAT_WM_MOUSEWHEEL, // wparam high 16 bits: signed delta, 120 per notch
    PLAT_WM_MCINOTIFY,
};
enum { PLAT_MK_LBUTTON = 0x01, PLAT_MK_RBUTTON = 0x02, PLAT_MK_MBUTTON = 0x10 };

// The engine's window procedure: returns 1 when it handled the message.
typedef int (*PlatWindowProc)(void *window, int message, uint32_t wparam, int32_t lparam);
void PlatVideo_SetWindowProc(PlatWindowProc proc);
// The event pump's handler (installed by PlatVideo_Init): 1 when the event belonged to the window.
int PlatVideo_HandleEvent(const void *nativeEvent);
// PC set-1 scan code of a platform key code (0 for keys the PC keyboard lacks), extended bit in 0x100.
int PlatVideo_ScanCodeForKey(int platformScancode);

// Display modes. Bits per pixel are those of the visual: a 32-bit visual that the system calls
// 24 bits deep is reported as 32, so a saved 32 still finds its mode.
int PlatVideo_Init();
int PlatVideo_GetDisplayMode(int index, int *width, int *height, int *bpp); // 0 past the end
int PlatVideo_TestDisplayMode(int width, int height, int bpp);
void PlatVideo_DesktopSize(int *width, int *height);
int PlatVideo_VisualBits(int bitsPerPixel, int bytesPerPixel);

// The window: one at a time. fullscreen 0 windowed, 1 switches the display to width x height x bpp
// (displayWidth when given differs from width for halved modes), 2 covers the desktop unchanged.
void *PlatVideo_CreateWindow(const char *title, int width, int height, int fullscreen, int displayWidth,
                             int bpp);
void PlatVideo_DestroyWindow();
void *PlatVideo_Window();
void PlatVideo_SetWindowPos(int x, int y);
void PlatVideo_GetWindowPos(int *x, int *y);
void PlatVideo_ShowWindow();
void PlatVideo_MinimizeWindow();
void PlatVideo_RaiseWindow();
int PlatVideo_SetDisplayMode(int width, int height, int bpp); // fullscreen switch; 0 on failure
void PlatVideo_RestoreDesktopMode();
void PlatVideo_SetGammaRamp(const uint16_t *red, const uint16_t *green, const uint16_t *blue);
void PlatVideo_PostQuit();

// GL context.
int PlatVideo_CreateContext();
int PlatVideo_MakeCurrent(int current);
void PlatVideo_DestroyContext();
void *PlatVideo_GetProcAddress(const char *name);
void PlatVideo_SwapBuffers();
const char *PlatVideo_LastError();

// Cursor.
void PlatVideo_CaptureCursor(int capture);
void PlatVideo_ShowCursor(int show);
void PlatVideo_WarpCursor(int x, int y); // desktop coordinates
void PlatVideo_GetCursorPos(int *x, int *y);

// A yes/no question box; with no display that a person could answer it prints to stderr and
// answers no.
int PlatVideo_AskYesNo(const char *title, const char *text);

// The processor and the machine, reported at GL start-up.
struct PlatCpuInfo {
    char vendor[16];
    int family;
    int mmx, amd3dnow, amd3dnowExt, mmxExt, tsc;
    int64_t memoryKb;
};
void PlatVideo_QueryCpu(PlatCpuInfo *info);
uint64_t PlatVideo_ReadTimeStamp();
