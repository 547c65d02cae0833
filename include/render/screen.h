// The screen refresh: one complete frame in a fixed order, the view rectangle, the console slide,
// the loading plaque, the icons, the frame-rate text and the screenshots.
#pragma once
#include "core.h"

struct ViewportRect {
    int x, y, width, height;
};

extern int screen_updates_disabled;
extern double screen_disabled_time; // real time when updates were disabled
extern int screen_loading;
extern int screen_dialog;
extern int screen_initialised;
extern float console_height, console_target_height;
extern int console_forced_up;
extern int sb_lines;        // the status-bar height chosen with the view rectangle: 0, 24 or 48
extern int scr_con_current; // the console's drawn height
extern ViewportRect GLViewportRect;
extern ViewportRect scr_vrect; // the view rectangle, kept for the icons

void SCR_Startup();
void SCR_RefreshScreen();
void SCR_ShowLoadingPlaque();
void SCR_RecalcViewRect();
float SCR_ComputeFovY(float fovx, float width, float height);
void SCR_SlideConsole();
void SCR_DrawConsoleLayer();
void SCR_FillBorder();
void SCR_DrawNetIcon();
void SCR_DrawTurtleIcon();
void SCR_DrawPauseIcon();
void SCR_DrawFps();
void SCR_ResetFpsCounter();
// Keeps a copy of the frame about to be shown, from the back buffer before the swap: what is in the
// buffers after a swap is up to the window system (GLX leaves it undefined), so the screenshot
// commands, which run between frames, read this copy. Called by the frame's end.
void SCR_HoldFrame();
void SCR_ScreenShot_f();
void SCR_ScreenShotPNG_f();
// The name "sardovin_NNN.<ext>" of the first number whose file under "shots" does not exist; false
// when all 1000 exist.
bool SCR_FindShotName(const char *ext, char *name, size_t size);
