// The video layer: the game window, its display mode, the GL context and the window procedure.
#pragma once
#include "core.h"

struct VideoMode {
    int type; // 0 windowed, 2 fullscreen
    int width, height;
    int bpp;
    int halfscreen; // width was halved at enumeration; the display runs at width << 1
    char description[20];
};

enum { MODE_WINDOWED = 0, MODE_FULLSCREEN_DEFAULT = 2 };
enum { VID_MAX_MODES = 64 };

// The 2D coordinate space every 2D caller draws in.
struct VideoState {
    byte *colormap;
    int width, height;
    int numpages;
    int recalc_refdef;
    int conwidth, conheight;
};

extern VideoState vid;
extern unsigned vid_paletteTable[256]; // R, G, B, A bytes in memory; entry 255 is transparent black

extern VideoMode vid_modes[VID_MAX_MODES];
extern int vid_modeCount;
extern int vid_modeNum;      // current mode
extern int vid_displayState; // 3 not yet set, 0 windowed, 2 fullscreen
extern int vid_windowed;     // windowed by request
extern int vid_desktopRes;   // -current: the desktop resolution replaces entry 1
extern int vid_activeApp;    // the window has the focus
extern int vid_minimized;
extern int vid_initialized;   // VID_Startup ran
extern int vid_glInitialized; // the GL context is current
extern int vid_windowX, vid_windowY;
extern int vid_windowWidth, vid_windowHeight;
extern int vid_windowCenterX, vid_windowCenterY;
struct VidRect {
    int left, top, right, bottom;
};
extern VidRect vid_windowRect; // the cursor clip rectangle

// Multitexture and texture objects, probed at GL start-up.
extern int gl_mtexable;
extern unsigned gl_textureUnit0, gl_textureUnit1;
typedef void (*GlMTexCoord2fFunc)(unsigned target, float s, float t);
typedef void (*GlSelectTextureFunc)(unsigned target);
typedef void (*GlBindTextureFunc)(unsigned target, unsigned texture);
extern GlMTexCoord2fFunc qglMTexCoord2f;
extern GlSelectTextureFunc qglSelectTexture;
extern GlBindTextureFunc qglBindTexture;
extern const char *gl_vendor, *gl_renderer, *gl_version, *gl_extensions;

extern Cvar vid_mode, vid_wait, vid_nopageflip, _vid_wait_override, _vid_default_mode, _vid_default_mode_win,
    vid_config_x, vid_config_y, vid_stretch_by_2, _windowed_mouse;

void VID_Startup(byte *palette);
void VID_SetMode(int modenum, byte *palette);
void VID_EndFrame();
void VID_Teardown();
void VID_ClipCursor();
void VID_ReleaseAllKeys();
void VID_OnActivate(int active, int minimized);
void VID_BuildGammaTable(byte *palette);
void VID_BuildPaletteTable(const byte *palette);
void GL_Startup();
int VID_MapScanCode(int32_t lparam);
const char *VID_ModeDescription(int mode);
const char *VID_DescribeModeText(int mode);

// Messages are the platform layer's window-message records (platform/plat_video.h).
int VID_WindowProc(void *window, int message, uint32_t wparam, int32_t lparam);

// Mode list building and choice, split out so they run against any list of display modes.
struct VidDisplayModeSource {
    int (*enumerate)(int index, int *width, int *height, int *bpp); // 0 when index is past the end
    int (*test)(int width, int height, int bpp);                    // 1 when the display can switch to it
    void (*desktopSize)(int *width, int *height);
    int (*paletted)(); // the desktop is a palette device
};
extern VidDisplayModeSource vid_modeSource;
void VID_ReadStartupFile();
void VID_BuildWindowedEntry();
void VID_EnumFullscreenModes();
int VID_ChooseMode(); // the mode number; fatal when none fits
void VID_ChooseConsoleSize(int mode);
void VID_ResetModeState(); // forget the list and the start-up file (tests and restarts)
extern int vid_startupFileRead;
extern int vid_savedWidth, vid_savedBpp;
