// The video layer: the mode list and its choice, the game window and GL context, the palette table,
// GL start-up with the extension probes, and the window procedure that turns window messages into
// key and mouse events.
#include "client.h"
#include "platform/platform.h"
#include "render.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Opens the game window with a GL context and keeps it in step with the mouse, the keyboard and
// the desktop. VID_Startup builds the mode list, picks an entry, opens it through VID_SetMode and
// then starts GL, which needs that window. Afterwards VID_WindowProc turns messages into key
// events and activation changes, while VID_EndFrame swaps buffers and decides each frame who owns
// the mouse. These parts share the display state, the window position and the activity flags, so
// the order in which those are set matters.
VideoState vid;
// One RGBA word per palette index, used by the indexed texture uploads.
unsigned vid_paletteTable[256];

// Entry 0 is the window; the fullscreen modes follow from 1. A mode number is an index into this
// list.
VideoMode vid_modes[VID_MAX_MODES];
int vid_modeCount;
int vid_modeNum;
// Holds 3 until a window has been opened and again after teardown; in between it is the type of
// the mode in use.
int vid_displayState = 3;
int vid_windowed;
// Set by -current: entry 1 then carries the desktop's size, and the descriptions say so.
int vid_desktopRes;
int vid_activeApp;
int vid_minimized;
int vid_initialized;
int vid_glInitialized;
int vid_windowX, vid_windowY;
int vid_windowWidth, vid_windowHeight;
int vid_windowCenterX, vid_windowCenterY;
VidRect vid_windowRect;

// Nonzero when both multitexture functions were found, so it has to be checked before either
// pointer is called.
int gl_mtexable;
unsigned gl_textureUnit0, gl_textureUnit1;
GlMTexCoord2fFunc qglMTexCoord2f;
GlSelectTextureFunc qglSelectTexture;
GlBindTextureFunc qglBindTexture;
const char *gl_vendor, *gl_renderer, *gl_version, *gl_extensions;

int vid_startupFileRead;
int vid_savedWidth, vid_savedBpp;

Cvar vid_mode = {"vid_mode", "0", 0};
Cvar vid_wait = {"vid_wait", "0", 0};
Cvar vid_nopageflip = {"vid_nopageflip", "0", 1};
Cvar _vid_wait_override = {"_vid_wait_override", "0", 1};
Cvar _vid_default_mode = {"_vid_default_mode", "0", 1};
Cvar _vid_default_mode_win = {"_vid_default_mode_win", "3", 1};
Cvar vid_config_x = {"vid_config_x", "800", 1};
Cvar vid_config_y = {"vid_config_y", "600", 1};
Cvar vid_stretch_by_2 = {"vid_stretch_by_2", "1", 1};
Cvar _windowed_mouse = {"_windowed_mouse", "1", 1};

// Remembers what was last asked for, so repeated calls to VID_ShowCursor or VID_HideCursor reach
// the input layer once per change.
static int vid_cursorShown = 1;
static int vid_windowedMouseWasOn;
// Set when deactivation has put the desktop mode back, which tells the next activation to switch
// to the game's mode again.
static int vid_needsRestore;
// The real display size, before any halving of the width; needed to set the mode again after the
// player returns.
static int vid_savedDisplayWidth, vid_savedDisplayHeight, vid_savedDisplayBpp;
static int vid_soundBlocked;
static int vid_stepBits; // the bits were defaulted, so the search may step through depths
static char vid_badModeText[] = "Bad mode";

static int Plat_EnumMode(int index, int *w, int *h, int *bpp) {
    return PlatVideo_GetDisplayMode(index, w, h, bpp);
}
static int Plat_TestMode(int w, int h, int bpp) {
    return PlatVideo_TestDisplayMode(w, h, bpp);
}
static void Plat_Desktop(int *w, int *h) {
    PlatVideo_DesktopSize(w, h);
}
// An SDL display is always true colour.
static int Plat_Paletted() {
    return 0;
}
// The mode code asks about the display through this table alone, so its functions can be replaced
// without touching the search.
VidDisplayModeSource vid_modeSource = {Plat_EnumMode, Plat_TestMode, Plat_Desktop, Plat_Paletted};

// Returns 0 and leaves the value alone when the switch is absent or is the last argument, so
// callers fill in their own default on 0.
static int VID_ArgValue(const char *name, int *value) {
    int i = COM_ArgIndex(name);
    if (!i || i + 1 >= com_argc) return 0;
    *value = Str_ToInt(com_argv[i + 1]);
    return 1;
}

// Reads as 0 while the variable does not exist.
static float VID_MouseHud() {
    Cvar *c = Cvar_Find("mousehud");
    return c ? c->value : 0;
}

static void VID_ShowCursor() {
    if (!vid_cursorShown) {
        IN_ShowCursor();
        vid_cursorShown = 1;
    }
}

static void VID_HideCursor() {
    if (vid_cursorShown) {
        IN_HideCursor();
        vid_cursorShown = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Mode descriptions and the commands.

const char *VID_ModeDescription(int mode) {
    if (mode < 0 || mode >= vid_modeCount) return vid_badModeText;
    // Entry 1 holds the desktop size in this case, which is why it is read whatever the mode
    // number.
    if (vid_desktopRes && vid_modes[mode].type == MODE_FULLSCREEN_DEFAULT)
        return COM_TempFormat("Desktop resolution (%dx%d)", vid_modes[1].width, vid_modes[1].height);
    return vid_modes[mode].description;
}

// Returns null for a number outside the list, and the callers then print nothing. The windowed
// entry is called just "windowed" while the game runs fullscreen, and gets its size otherwise.
const char *VID_DescribeModeText(int mode) {
    if (mode < 0 || mode >= vid_modeCount) return nullptr;
    const VideoMode &m = vid_modes[mode];
    if (m.type == MODE_FULLSCREEN_DEFAULT) {
        if (vid_desktopRes)
            return COM_TempFormat("Desktop resolution (%dx%d)", vid_modes[1].width, vid_modes[1].height);
        return COM_TempFormat("%s fullscreen", m.description);
    }
    if (vid_displayState == MODE_FULLSCREEN_DEFAULT) return "windowed";
    return COM_TempFormat("%s windowed", m.description);
}

static void VID_PrintModeLine(const char *fmt, int mode) {
    const char *text = VID_DescribeModeText(mode);
    if (text) Con_PrintFormatted(fmt, text);
}

static void VID_NumModes_f() {
    if (vid_modeCount == 1)
        Con_PrintFormatted("%d video mode is available\n", vid_modeCount);
    else
        Con_PrintFormatted("%d video modes are available\n", vid_modeCount);
}

static void VID_DescribeCurrentMode_f() {
    VID_PrintModeLine("%s\n", vid_modeNum);
}

static void VID_DescribeMode_f() {
    int mode = cmd_argc > 1 ? Str_ToInt(Cmd_ArgAt(1)) : 0;
    // With the flag cleared for the moment, the entry's own description is printed instead of the
    // desktop text. It must be put back, because mode changes depend on it. Without an argument,
    // entry 0 is described.
    int saved = vid_desktopRes;
    vid_desktopRes = 0;
    VID_PrintModeLine("%s\n", mode);
    vid_desktopRes = saved;
}

static void VID_DescribeModes_f() {
    int saved = vid_desktopRes;
    vid_desktopRes = 0;
    // Starts at 1 to leave out the windowed entry.
    for (int i = 1; i < vid_modeCount; i++) {
        const char *text = VID_DescribeModeText(i);
        if (text) Con_PrintFormatted("%2d: %s\n", i, text);
    }
    vid_desktopRes = saved;
}

// Writes the width and depth that VID_ReadStartupFile reads at the next start. The windowed entry
// has depth 0, and VID_ChooseMode takes a saved 0 as a wish for a window. The height is not
// stored.
static void VID_SaveCurrentMode_f() {
    const VideoMode &m = vid_modes[vid_modeNum];
    Plat_MakeDirectory(COM_TempFormat("%s/scripts", com_gamedir));
    FILE *f = std::fopen(COM_TempFormat("%s/scripts/startup.txt", com_gamedir), "w");
    // A file the game cannot write is reported; the game goes on.
    if (!f) {
        Con_PrintFormatted("Could not write startup-resolution file, check diskspace or user-rights\n");
        return;
    }
    std::fprintf(f, "%i\n", m.width);
    std::fprintf(f, "%i\n", m.bpp);
    std::fprintf(f, "// file generated by Zarth, do not modify");
    std::fclose(f);
}

// ---------------------------------------------------------------------------------------------
// The mode list.

void VID_ResetModeState() {
    std::memset(vid_modes, 0, sizeof(vid_modes));
    vid_modeCount = 0;
    vid_modeNum = 0;
    vid_windowed = 0;
    vid_desktopRes = 0;
    vid_startupFileRead = 0;
    vid_savedWidth = vid_savedBpp = 0;
    vid_stepBits = 0;
    vid_displayState = 3;
}

void VID_ReadStartupFile() {
    FILE *f = nullptr;
    int len = COM_FindFile("scripts/startup.txt", nullptr, &f);
    if (len < 0 || !f) return;
    int width = 0, bpp = 0;
    // The file counts only when both numbers can be read; a damaged one leaves the defaults in
    // force. The text after the numbers is never read.
    if (std::fscanf(f, "%i", &width) == 1 && std::fscanf(f, "%i", &bpp) == 1) {
        vid_startupFileRead = 1;
        vid_savedWidth = width;
        vid_savedBpp = bpp;
    }
    std::fclose(f);
}

// Fills entry 0. The width comes from -width, else from the start-up file, else it is 640; without
// -height the height is three quarters of it, so 640 gives 480. It sets the count to 1, so it has
// to run before the fullscreen modes are added.
void VID_BuildWindowedEntry() {
    int width, height;
    if (!VID_ArgValue("-width", &width)) width = vid_startupFileRead ? vid_savedWidth : 640;
    if (!VID_ArgValue("-height", &height)) height = width * 3 / 4;
    VideoMode &m = vid_modes[0];
    m.type = MODE_WINDOWED;
    m.width = width;
    m.height = height;
    m.bpp = 0;
    m.halfscreen = 0;
    std::snprintf(m.description, sizeof(m.description), "%dx%d", width, height);
    vid_modeCount = 1;
}

static int VID_HasMode(int w, int h, int bpp) {
    // Stops one short of the count because the last entry is the candidate itself, which would
    // otherwise match. Entry 0, the window, is not compared.
    for (int i = 1; i < vid_modeCount - 1; i++)
        if (vid_modes[i].width == w && vid_modes[i].height == h && vid_modes[i].bpp == bpp) return 1;
    return 0;
}

// Appends an entry; it stays only when no entry from 1 up already has its size and depth.
static void VID_AppendMode(int w, int h, int bpp, int allowHalving) {
    // The entry is written before the duplicate check, so the caller must make sure that a slot is
    // free.
    VideoMode &m = vid_modes[vid_modeCount];
    m.type = MODE_FULLSCREEN_DEFAULT;
    m.width = w;
    m.height = h;
    m.bpp = bpp;
    m.halfscreen = 0;
    // A mode more than twice as wide as high is listed at half its width: 2560x1024 becomes
    // 1280x1024 with halfscreen set. VID_EnterFullscreenDIB doubles the width again for the
    // display.
    if (allowHalving && !COM_ArgIndex("-noadjustaspect") && m.width > m.height * 2) {
        m.width >>= 1;
        m.halfscreen = 1;
    }
    std::snprintf(m.description, sizeof(m.description), "%dx%dx%d", m.width, m.height, m.bpp);
    vid_modeCount++;
    if (VID_HasMode(m.width, m.height, m.bpp)) vid_modeCount--;
}

// Adds the modes that the display lists and accepts, then tries a few small sizes that the list
// may lack. Depths below 15 bits and sides above 10000 are skipped, and once the list is full
// nothing more is added.
void VID_EnumFullscreenModes() {
    int original = vid_modeCount;
    int w, h, bpp;
    for (int index = 0; vid_modeSource.enumerate(index, &w, &h, &bpp); index++) {
        if (bpp < 15 || w > 10000 || h > 10000 || vid_modeCount >= VID_MAX_MODES) continue;
        if (!vid_modeSource.test(w, h, bpp)) continue;
        VID_AppendMode(w, h, bpp, 1);
    }
    static const int bitsSteps[3] = {16, 32, 24};
    static const int sizes[4][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
    for (int b : bitsSteps)
        for (const auto &s : sizes) {
            if (vid_modeCount >= VID_MAX_MODES) break;
            if (vid_modeSource.test(s[0], s[1], b)) VID_AppendMode(s[0], s[1], b, 0);
        }
    if (vid_modeCount == original) Con_PrintFormatted("No fullscreen DIB modes found\n");
}

// A switch that picks the mode: without one the player asked for nothing in particular, and a
// display that lacks the default mode gets the nearest one rather than a fatal stop.
static int VID_ModeSwitchGiven() {
    for (const char *name : {"-window", "-mode", "-current", "-width", "-height", "-bpp", "-force"})
        if (COM_ArgIndex(name)) return 1;
    return 0;
}

// Returns 0, the windowed entry, and sets vid_windowed because VID_SetMode accepts entry 0 in that
// state alone.
static int VID_EnterWindowFallback() {
    if (vid_modeSource.paletted()) Sys_FatalError("Can't run in non-RGB mode");
    vid_windowed = 1;
    Con_PrintFormatted("No fullscreen video mode; using a %s window\n", vid_modes[0].description);
    return 0;
}

// The listed mode whose size lies nearest the wanted one (width and 3/4 of it); the first in
// list order among equals.
static int VID_NearestMode(int width) {
    // Needs at least one fullscreen entry. For a width of 640 the target is 640x480: 800x600 is
    // 160 + 120 = 280 away and 512x384 is 128 + 96 = 224, so the latter wins. Depth plays no part.
    int best = 1;
    long bestDistance = -1;
    for (int i = 1; i < vid_modeCount; i++) {
        long distance = std::labs((long)vid_modes[i].width - width) +
                        std::labs((long)vid_modes[i].height - width * 3L / 4);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    Con_PrintFormatted("No %d-wide video mode; using %s\n", width, vid_modes[best].description);
    return best;
}

// Returns the index of the mode to open. A window request comes first, then -mode, then -current,
// and after those a search by width, height and depth. A failed search stops the game if a mode
// switch was given; otherwise the nearest mode is used.
int VID_ChooseMode() {
    // A saved depth of 0 means that the start-up file was written from a window. This test comes
    // first, so such a file also outweighs -mode.
    if (COM_ArgIndex("-window") || (vid_startupFileRead && vid_savedBpp == 0)) {
        if (vid_modeSource.paletted()) Sys_FatalError("Can't run in non-RGB mode");
        vid_windowed = 1;
        return 0;
    }
    if (vid_modeCount <= 1) {
        if (!VID_ModeSwitchGiven()) return VID_EnterWindowFallback();
        Sys_FatalError("No RGB fullscreen modes available");
    }
    int mode;
    if (VID_ArgValue("-mode", &mode)) return mode;
    if (COM_ArgIndex("-current")) {
        // Entry 1 is overwritten with the desktop's size, so its own size is lost, but its
        // description text stays.
        vid_modeSource.desktopSize(&vid_modes[1].width, &vid_modes[1].height);
        vid_desktopRes = 1;
        return 1;
    }
    int width, height = 0, bpp;
    if (!VID_ArgValue("-width", &width)) width = vid_startupFileRead ? vid_savedWidth : 640;
    int haveHeight = VID_ArgValue("-height", &height);
    vid_stepBits = 0;
    if (!VID_ArgValue("-bpp", &bpp)) {
        if (vid_startupFileRead) {
            bpp = vid_savedBpp;
        } else {
            // Neither -bpp nor a file fixed the depth, so the search starts at 15 and may step on
            // to the others.
            bpp = 15;
            vid_stepBits = 1;
        }
    }
    // Adds the wanted mode without asking the display whether it can show it. The search below
    // then finds this entry, unless an earlier one matches.
    if (COM_ArgIndex("-force") && vid_modeCount < VID_MAX_MODES) {
        VideoMode &m = vid_modes[vid_modeCount++];
        m.type = MODE_FULLSCREEN_DEFAULT;
        m.width = width;
        // Without -height the forced entry keeps the usual 4:3 shape.
        m.height = haveHeight ? height : width * 3 / 4;
        m.bpp = bpp;
        m.halfscreen = 0;
        std::snprintf(m.description, sizeof(m.description), "%dx%dx%d", m.width, m.height, m.bpp);
    }
    // Goes through the whole list once per depth, in the order 15, 16, 32, 24. If 640 is wanted
    // and the display has it at 32 bits alone, the first two passes fail and the third returns it.
    // A fixed depth gets a single pass.
    for (;;) {
        for (int i = 1; i < vid_modeCount; i++) {
            const VideoMode &m = vid_modes[i];
            // Without -height the first entry of the right width and depth is taken, whatever its
            // height.
            if (m.width == width && (!haveHeight || m.height == height) && m.bpp == bpp) return i;
        }
        if (!vid_stepBits) break;
        if (bpp == 15)
            bpp = 16;
        else if (bpp == 16)
            bpp = 32;
        else if (bpp == 32)
            bpp = 24;
        else
            break;
    }
    if (!VID_ModeSwitchGiven()) return VID_NearestMode(width);
    Sys_FatalError("Specified video mode not available");
}

void VID_ChooseConsoleSize(int mode) {
    int width, height;
    if (!VID_ArgValue("-conwidth", &width)) width = vid_modes[mode].width;
    // Rounds down to a multiple of 8, so 1366 becomes 1360. The height then follows from the
    // rounded width and gives 1020, which VID_TakeConsoleSize cuts to what the mode offers.
    width &= ~7;
    if (width < 320) width = 320;
    if (!VID_ArgValue("-conheight", &height)) height = (int)(width * 0.75);
    if (height < 200) height = 200;
    vid.conwidth = width;
    vid.conheight = height;
}

// ---------------------------------------------------------------------------------------------
// Palette and gamma.

void VID_BuildGammaTable(byte *palette) {
    double gamma = 1.0;
    int i = COM_ArgIndex("-gamma");
    if (i && i + 1 < com_argc) gamma = Str_ToFloat(com_argv[i + 1]);
    for (int k = 0; k < 768; k++) {
        // With a gamma of 0.5 a value of 63 becomes 64 / 256 = 0.25, whose root 0.5 gives 128. A
        // value of 255 comes out as 256, hence the upper clamp. The palette is changed in place,
        // so a second call would apply the gamma twice.
        float v = (float)std::pow((palette[k] + 1) / 256.0, gamma) * 256.0f;
        if (!(v >= 0)) // NaN from a bad -gamma stays black rather than undefined
            v = 0;
        if (v > 255) v = 255;
        palette[k] = (byte)(int)v;
    }
}

void VID_BuildPaletteTable(const byte *palette) {
    for (int i = 0; i < 256; i++) {
        byte rgba[4] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255};
        // Copying bytes keeps the order red, green, blue, alpha in memory on any machine, as the
        // GL_RGBA byte uploads expect.
        std::memcpy(&vid_paletteTable[i], rgba, 4);
    }
    // Index 255 is the transparent colour. This has to follow the loop, which gives it full alpha
    // like the rest.
    vid_paletteTable[255] = 0;
}

// ---------------------------------------------------------------------------------------------
// Windows and modes.

static void VID_CentreWindow(int width, int height) {
    int sw = 0, sh = 0;
    vid_modeSource.desktopSize(&sw, &sh);
    int x = (int)((sw - width) * 0.5);
    int y = (int)((sh - height) * 0.5);
    // On a very wide desktop the window moves to the left: 640x480 on 3840x1080 gives x 1600 and y
    // 300, and as 1600 is more than 600, x becomes 800. A window larger than the desktop ends at 0
    // rather than at a negative position.
    if (x > y * 2) x >>= 1;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    PlatVideo_SetWindowPos(x, y);
    PlatVideo_ShowWindow();
    vid_windowX = x;
    vid_windowY = y;
}

// The console never exceeds the mode's size, and the drawing size in vid is the console's, not the
// window's.
static void VID_TakeConsoleSize(const VideoMode &m) {
    if (vid.conheight > m.height) vid.conheight = m.height;
    if (vid.conwidth > m.width) vid.conwidth = m.width;
    vid.width = vid.conwidth;
    vid.height = vid.conheight;
    vid.numpages = 2;
}

static int VID_EnterWindowedDIB(int mode) {
    const VideoMode &m = vid_modes[mode];
    if (!PlatVideo_CreateWindow("Ketrovia", m.width, m.height, 0, m.width, 0))
        Sys_FatalError("Couldn't create DIB window");
    VID_CentreWindow(m.width, m.height);
    vid_displayState = MODE_WINDOWED;
    VID_TakeConsoleSize(m);
    return 1;
}

static int VID_EnterFullscreenDIB(int mode) {
    const VideoMode &m = vid_modes[mode];
    // Undoes the halving from VID_AppendMode, so a listed 1280 with halfscreen set asks the
    // display for 2560. VID_OnActivate uses the same three values to restore the mode.
    vid_savedDisplayWidth = m.width << m.halfscreen;
    vid_savedDisplayHeight = m.height;
    vid_savedDisplayBpp = m.bpp;
    int kind = vid_desktopRes ? 2 : 1;
    if (!PlatVideo_CreateWindow("Sardovin", m.width, m.height, kind, vid_savedDisplayWidth, m.bpp))
        Sys_FatalError("Couldn't set fullscreen DIB mode");
    vid_displayState = MODE_FULLSCREEN_DEFAULT;
    VID_TakeConsoleSize(m);
    PlatVideo_SetWindowPos(0, 0);
    vid_windowX = vid_windowY = 0;
    return 1;
}

// Opens the window for a mode and brings the mouse, palette and current mode number in line with
// it. In the windowed state just entry 0 is accepted, in the fullscreen state an entry from 1 up.
void VID_SetMode(int modenum, byte *palette) {
    if ((vid_windowed && modenum != 0) || (!vid_windowed && (modenum < 1 || modenum >= vid_modeCount)))
        Sys_FatalError("Bad video mode\n");
    // The old value is put back later instead of 0, so a caller that had already disabled updates
    // keeps them disabled.
    int savedDisabled = screen_updates_disabled;
    screen_updates_disabled = 1;
    const VideoMode &m = vid_modes[modenum];
    int ok;
    if (m.type == MODE_WINDOWED) {
        // A window takes the mouse only when the player allows it and the keys go to the game.
        if (_windowed_mouse.value != 0 && key_dest == 0) {
            ok = VID_EnterWindowedDIB(modenum);
            IN_CaptureMouse();
            VID_HideCursor();
        } else {
            IN_ReleaseMouse();
            VID_ShowCursor();
            ok = VID_EnterWindowedDIB(modenum);
        }
    } else if (m.type == MODE_FULLSCREEN_DEFAULT) {
        ok = VID_EnterFullscreenDIB(modenum);
        IN_CaptureMouse();
        VID_HideCursor();
    } else {
        Sys_FatalError("VID_SetMode: Bad mode type in modelist");
    }
    // VID_ClipCursor works out the window's rectangle from these two, so they must be set before
    // it runs.
    vid_windowWidth = m.width;
    vid_windowHeight = m.height;
    VID_ClipCursor();
    screen_updates_disabled = savedDisabled;
    if (!ok) Sys_FatalError("Couldn't set video mode");
    PlatVideo_RaiseWindow();
    VID_BuildPaletteTable(palette);
    vid_modeNum = modenum;
    Cvar_Set("vid_mode", COM_TempFormat("%f", (float)vid_modeNum));
    // Messages caused by the new window are handled here, before the keys are released, so a key
    // pressed during the switch does not stay down.
    Sys_PumpMessages();
    Plat_Sleep(100);
    PlatVideo_ShowWindow();
    PlatVideo_RaiseWindow();
    VID_ReleaseAllKeys();
    Con_PrintNoRedraw("Video mode %s initialized.\n", VID_ModeDescription(vid_modeNum));
    VID_BuildPaletteTable(palette);
    vid.recalc_refdef = 1;
}

// Must run again after each move or size change, since the rectangle and centre are derived
// values. A window at x 100 that is 640 wide has its centre at 420. The cursor is confined only
// while the mouse is active and not read through in_dinput.
void VID_ClipCursor() {
    vid_windowRect.left = vid_windowX;
    vid_windowRect.top = vid_windowY;
    vid_windowRect.right = vid_windowX + vid_windowWidth;
    vid_windowRect.bottom = vid_windowY + vid_windowHeight;
    vid_windowCenterX = (int)((2 * vid_windowX + vid_windowWidth) * 0.5);
    vid_windowCenterY = (int)((2 * vid_windowY + vid_windowHeight) * 0.5);
    if (in_mouseInitialized && in_mouseActive && !in_dinput) PlatVideo_CaptureCursor(1);
}

// ---------------------------------------------------------------------------------------------
// Start-up and teardown.

static void VID_RegisterVariables() {
    Cvar *vars[] = {&vid_mode,           &vid_wait,          &vid_nopageflip,
                    &_vid_wait_override, &_vid_default_mode, &_vid_default_mode_win,
                    &vid_config_x,       &vid_config_y,      &vid_stretch_by_2,
                    &_windowed_mouse};
    for (Cvar *v : vars)
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", VID_DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);
    Cmd_AddCommand("vid_savecurrentmode", VID_SaveCurrentMode_f);
}

// The order matters throughout: the start-up file supplies defaults to the window entry and the
// mode choice, and the list must be complete before a mode is chosen.
void VID_Startup(byte *palette) {
    VID_RegisterVariables();
    if (!PlatVideo_Init()) Sys_FatalError("Couldn't register window class");
    // Set before a window exists, so that its first messages already arrive there.
    PlatVideo_SetWindowProc(VID_WindowProc);
    VID_ReadStartupFile();
    VID_BuildWindowedEntry();
    if (!vid_startupFileRead) vid_savedBpp = 32;
    VID_EnumFullscreenModes();
    int mode = VID_ChooseMode();
    VID_ChooseConsoleSize(mode);
    vid.colormap = host_colormap;
    // Gamma changes the palette itself, so it comes before the table is built; VID_SetMode later
    // builds the table from the same corrected palette.
    VID_BuildGammaTable(palette);
    VID_BuildPaletteTable(palette);
    vid_initialized = 1;
    VID_SetMode(mode, palette);
    if (!PlatVideo_CreateContext())
        Sys_FatalError(
            "Could not initialize GL (wglCreateContext failed).\n\nMake sure you in are 65535 color "
            "mode, and try running -window.");
    if (!PlatVideo_MakeCurrent(1)) Sys_FatalError("wglMakeCurrent failed");
    GL_Startup();
    // Set last, because VID_OnActivate changes the display mode only once this flag is up.
    vid_glInitialized = 1;
}

// Takes things down in the reverse order of start-up; a second call does nothing.
void VID_Teardown() {
    if (!vid_initialized) return;
    // Cleared first, so that the VID_OnActivate call below frees the mouse without restoring the
    // desktop mode a second time.
    vid_glInitialized = 0;
    PlatVideo_MakeCurrent(0);
    PlatVideo_DestroyContext();
    if (vid_displayState == MODE_FULLSCREEN_DEFAULT) PlatVideo_RestoreDesktopMode();
    PlatVideo_DestroyWindow();
    // Has to come before vid_displayState is reset, since the state decides whether the mouse is
    // released.
    VID_OnActivate(0, 0);
    vid_initialized = 0;
    vid_displayState = 3;
}

// ---------------------------------------------------------------------------------------------
// GL start-up.

static void VID_MeasureCpuSpeed() {
    // Divides the time-stamp ticks of a fixed loop by the seconds it took: 30 million ticks in
    // 0.01 s print as 3000 MHz. The volatile counter keeps the loop from being optimised away, and
    // if no time was measured nothing is printed.
    double start = Sys_GetSeconds();
    uint64_t t0 = PlatVideo_ReadTimeStamp();
    volatile int sink = 0;
    for (int i = 0; i < 5000000; i++)
        sink = sink + 1;
    uint64_t t1 = PlatVideo_ReadTimeStamp();
    double elapsed = Sys_GetSeconds() - start;
    if (elapsed > 0) Con_PrintFormatted("\nCPU Speed: %d MHz\n", (int)((double)(t1 - t0) / elapsed / 1e6));
}

static void VID_ReportCpu() {
    PlatCpuInfo cpu;
    PlatVideo_QueryCpu(&cpu);
    if (cpu.tsc) VID_MeasureCpuSpeed();
    Con_PrintFormatted("CPU Family: %i\n", cpu.family);
    Con_PrintFormatted("CPU Vendor: %s\n", cpu.vendor);
    Con_PrintFormatted("Memory: %i Kb\n\n", (int)cpu.memoryKb);
    Con_PrintFormatted("Detecting CPU extensions:\n");
    if (cpu.amd3dnow) Con_PrintFormatted(" *3DNow detected\n");
    if (cpu.amd3dnowExt) Con_PrintFormatted(" *3DNow extensions detected\n");
    if (cpu.mmx) Con_PrintFormatted(" *MMX detected\n");
    if (cpu.mmxExt) Con_PrintFormatted(" *MMX extensions detected\n");
}

// Turns a null answer into an empty string, so that the prints and the walk in GL_HasExtension
// need no check.
static const char *GL_String(GLenum name) {
    const GLubyte *s = glGetString(name);
    return s ? (const char *)s : "";
}

// Extension names are whole blank-separated words; a plain substring search would also match a
// longer name that begins with the one wanted.
static int GL_HasExtension(const char *name) {
    size_t n = std::strlen(name);
    for (const char *p = gl_extensions; *p;) {
        while (*p == ' ')
            p++;
        const char *end = p;
        while (*end && *end != ' ')
            end++;
        // The lengths must agree as well, so "GL_EXT_texture" is not found in
        // "GL_EXT_texture_object".
        if ((size_t)(end - p) == n && !std::strncmp(p, name, n)) return 1;
        p = end;
    }
    return 0;
}

static void GL_BindTextureCore(unsigned target, unsigned texture) {
    glBindTexture(target, texture);
}

// Leaves qglBindTexture set on either path, and from then on the texture code binds through it.
// The -gl11 switch forces the core function even where the extension is listed.
static void GL_ProbeTextureObject() {
    if (GL_HasExtension("GL_EXT_texture_object") && !COM_ArgIndex("-gl11")) {
        qglBindTexture = (GlBindTextureFunc)PlatVideo_GetProcAddress("glBindTextureEXT");
        if (!qglBindTexture) Sys_FatalError("GetProcAddress for BindTextureEXT failed");
    } else {
        // Texture objects are core since GL 1.1, which the system library always exports.
        qglBindTexture = GL_BindTextureCore;
    }
}

// Prefers the ARB extension to the SGIS one. The two number their texture units differently, so
// the unit values are stored along with the functions and must be used with them.
static void GL_ProbeMultitexture() {
    gl_mtexable = 0;
    if (COM_ArgIndex("-nomtex")) {
        Con_PrintFormatted("&f9001 Multitexture Disabled\n\n &r");
        return;
    }
    if (GL_HasExtension("GL_ARB_multitexture")) {
        Con_PrintFormatted("&f9001 GL_ARB_multitexture enabled &r \n\n");
        qglMTexCoord2f = (GlMTexCoord2fFunc)PlatVideo_GetProcAddress("glMultiTexCoord2fARB");
        qglSelectTexture = (GlSelectTextureFunc)PlatVideo_GetProcAddress("glActiveTextureARB");
        gl_textureUnit0 = 0x84C0;
        gl_textureUnit1 = 0x84C1;
        gl_mtexable = qglMTexCoord2f && qglSelectTexture;
    } else if (GL_HasExtension("GL_SGIS_multitexture")) {
        Con_PrintFormatted("&f9001 GL_SGIS_multitexture enabled\n\n &r");
        qglMTexCoord2f = (GlMTexCoord2fFunc)PlatVideo_GetProcAddress("glMTexCoord2fSGIS");
        qglSelectTexture = (GlSelectTextureFunc)PlatVideo_GetProcAddress("glSelectTextureSGIS");
        gl_textureUnit0 = 0x835E;
        gl_textureUnit1 = 0x835F;
        gl_mtexable = qglMTexCoord2f && qglSelectTexture;
    } else {
        Con_PrintFormatted("\n&f9001 Multitexture Not Found\n &r");
    }
}

// Needs a current context. The extension string is fetched before the two probes because they
// search it.
void GL_Startup() {
    VID_ReportCpu();
    gl_vendor = GL_String(GL_VENDOR);
    Con_PrintFormatted("\nGL_VENDOR: %s\n", gl_vendor);
    gl_renderer = GL_String(GL_RENDERER);
    Con_PrintFormatted("GL_RENDERER: %s\n", gl_renderer);
    gl_version = GL_String(GL_VERSION);
    Con_PrintFormatted("GL_VERSION: %s\n\n", gl_version);
    gl_extensions = GL_String(GL_EXTENSIONS);
    Con_PrintFormatted("GL_EXTENSIONS:\n%s\n", gl_extensions);
    Con_PrintFormatted("\nZSG extensions: %s\n", PR_ExtensionNameList());

    GL_ProbeTextureObject();
    GL_ProbeMultitexture();

    glLineWidth(2);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearColor(0, 0, 0, 0);
    // With GL's default winding this drops polygons whose corners appear counter-clockwise, so
    // visible faces must be given clockwise.
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DITHER);
    // While the alpha test is on, this drops just the fully transparent pixels; the test itself
    // starts switched off.
    glAlphaFunc(GL_GREATER, 0);
    // Accepting equal depth lets a later pass draw over the same surface.
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    Con_PrintFormatted("Forcing glFinish\n");
    glFinish();
}

// ---------------------------------------------------------------------------------------------
// Frames, activation and the window procedure.

void VID_EndFrame() {
    if (!sys_skipSwap) {
        SCR_HoldFrame();
        PlatVideo_SwapBuffers();
    }
    // In fullscreen the mouse stays captured, so there is nothing to settle unless mousehud is on.
    if (vid_displayState == MODE_FULLSCREEN_DEFAULT && VID_MouseHud() == 0) return;
    if (_windowed_mouse.value == 0) {
        // The flag limits the release to the first frame after the setting was turned off.
        if (vid_windowedMouseWasOn) {
            IN_ReleaseMouse();
            VID_ShowCursor();
            vid_windowedMouseWasOn = 0;
        }
        return;
    }
    vid_windowedMouseWasOn = 1;
    if (key_dest != 0) {
        if (in_mouseActive) {
            IN_ReleaseMouse();
            VID_ShowCursor();
        }
    } else if (!in_mouseActive && vid_activeApp) {
        // Keys are back with the game (the console or a menu was closed): the mouse turns the view
        // again, and the free HUD cursor of mousehud reads it the same way.
        IN_CaptureMouse();
        VID_HideCursor();
    }
}

// Runs when the game gains or loses activity. Fullscreen gives the desktop its mode back on the
// way out and sets its own again on the way in; a window only takes or frees the mouse, as
// _windowed_mouse allows.
void VID_OnActivate(int active, int minimized) {
    vid_activeApp = active;
    vid_minimized = minimized;
    if (active) {
        // Our sound output is never waveOut, whose device the block would reset; only the
        // once-per-deactivation bookkeeping remains.
        vid_soundBlocked = 0;
        if (vid_displayState == MODE_FULLSCREEN_DEFAULT) {
            IN_CaptureMouse();
            VID_HideCursor();
            if (vid_glInitialized && vid_needsRestore) {
                // With the desktop's own resolution there is no different mode to set again.
                if (!vid_desktopRes)
                    PlatVideo_SetDisplayMode(vid_savedDisplayWidth, vid_savedDisplayHeight,
                                             vid_savedDisplayBpp);
                PlatVideo_ShowWindow();
                PlatVideo_SetWindowPos(0, 0);
                vid_needsRestore = 0;
            }
        } else if (_windowed_mouse.value != 0 && key_dest == 0) {
            IN_CaptureMouse();
            VID_HideCursor();
        }
    } else {
        vid_soundBlocked = 1;
        if (vid_displayState == MODE_FULLSCREEN_DEFAULT) {
            IN_ReleaseMouse();
            VID_ShowCursor();
            // During start-up and teardown the flag is down, so the desktop mode is left alone
            // here.
            if (vid_glInitialized) {
                PlatVideo_RestoreDesktopMode();
                vid_needsRestore = 1;
            }
        } else if (_windowed_mouse.value != 0) {
            IN_ReleaseMouse();
            VID_ShowCursor();
        }
    }
}

void VID_ReleaseAllKeys() {
    // A release clears the key's down flag and repeat count as well.
    for (int k = 0; k < 256; k++)
        Key_DispatchEvent(k, 0);
    // Drops old button states and collected motion, so the view does not jump from movement made
    // before the release.
    if (in_mouseActive) {
        in_mouseOldButtonState = 0;
        in_mxAccum = 0;
        in_myAccum = 0;
    }
}

// The scan-code table: PC set-1 scan codes to key numbers.
static constexpr byte vid_scanToKey[128] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7',  '8', '9', '0',  '-', '=', 127, 9,   // 0x00
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o',  'p', '[', ']',  13,  133, 'a', 's', // 0x10
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 134, '\\', 'z', 'x', 'c', 'v', // 0x20
    'b', 'n', 'm', ',', '.', '/', 134, '*', 132,  ' ', 0,   135,  136, 137, 138, 139, // 0x30
    140, 141, 142, 143, 144, 255, 0,   151, 128,  150, '-', 130,  '5', 131, '+', 152, // 0x40
    129, 149, 147, 148, 0,   0,   0,   145, 146,  0,   0,   0,    0,   0,   0,   0,   // 0x50
    0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,    0,   0,   0,   0,   // 0x60
    0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,   0,    0,   0,   0,   0};  // 0x70

// Bits 16 to 23 of lparam hold the scan code: 0x001E0001 gives 0x1E, which the table maps to 'a'.
// The extended-key bit above them is ignored, so the two keys that share a code give the same
// result. Codes above 127 and those without an entry return 0.
int VID_MapScanCode(int32_t lparam) {
    int scan = (lparam >> 16) & 255;
    if (scan > 127) return 0;
    int key = vid_scanToKey[scan];
    if (key == 0) Con_DevPrint("key 0x%02x has no translation\n", scan);
    return key;
}

static void VID_WheelNotch(int key) {
    Key_DispatchEvent(key, 1);
    // The wheel has no release of its own: releasing at once lets "+" bindings end.
    Key_DispatchEvent(key, 0);
}

// Returns 1 for a message it has dealt with and 0 for one it does not know.
int VID_WindowProc(void *window, int message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    // The high word is a signed distance: 0x0078 is 120 and sends key 239, while 0xFF88 is -120
    // and sends 240.
    case PLAT_WM_MOUSEWHEEL: VID_WheelNotch((int16_t)(wparam >> 16) > 0 ? 239 : 240); return 1;
    case PLAT_WM_CREATE:
    case PLAT_WM_SIZE:
    case PLAT_WM_SYSCHAR:
    case PLAT_WM_MCINOTIFY: return 1;
    case PLAT_WM_DESTROY:
        // The window may already be gone when this message arrives, so it is checked first.
        if (PlatVideo_Window()) PlatVideo_DestroyWindow();
        PlatVideo_PostQuit();
        return 1;
    case PLAT_WM_MOVE:
        // The coordinates are signed 16-bit values, because a window can lie left of or above the
        // main screen: 0xFFF6 is -10, not 65526.
        vid_windowX = (int16_t)(lparam & 0xFFFF);
        vid_windowY = (int16_t)((lparam >> 16) & 0xFFFF);
        VID_ClipCursor();
        return 1;
    case PLAT_WM_ACTIVATE:
        // The low word says whether the window is active, the high word whether it is minimized.
        VID_OnActivate((wparam & 0xFFFF) != 0, (int)(wparam >> 16));
        // Key releases go to another window while this one is inactive, so held keys would
        // otherwise stay down.
        VID_ReleaseAllKeys();
        return 1;
    case PLAT_WM_KILLFOCUS:
        if (vid_displayState == MODE_FULLSCREEN_DEFAULT) PlatVideo_MinimizeWindow();
        return 1;
    case PLAT_WM_CLOSE:
        if (PlatVideo_AskYesNo("Confirm Exit", "Are you sure you want to quit?")) Sys_ExitProgram();
        return 1;
    case PLAT_WM_KEYDOWN:
    case PLAT_WM_SYSKEYDOWN: Key_DispatchEvent(VID_MapScanCode(lparam), 1); return 1;
    case PLAT_WM_KEYUP:
    case PLAT_WM_SYSKEYUP: Key_DispatchEvent(VID_MapScanCode(lparam), 0); return 1;
    case PLAT_WM_MOUSEMOVE:
    case PLAT_WM_LBUTTONDOWN:
    case PLAT_WM_LBUTTONUP:
    case PLAT_WM_RBUTTONDOWN:
    case PLAT_WM_RBUTTONUP:
    case PLAT_WM_MBUTTONDOWN:
    case PLAT_WM_MBUTTONUP: {
        // Each mouse message carries the state of the buttons, so moves, presses and releases
        // share this path and the mask is built afresh. Left and middle held together give 5.
        int buttons = 0;
        if (wparam & PLAT_MK_LBUTTON) buttons |= 1;
        if (wparam & PLAT_MK_RBUTTON) buttons |= 2;
        if (wparam & PLAT_MK_MBUTTON) buttons |= 4;
        IN_MouseButtonsToKeys(buttons);
        return 1;
    }
    default: return 0;
    }
}
