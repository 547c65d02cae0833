// The screen refresh: the frame's fixed order of 3D view and 2D layers, the view rectangle, the
// console slide, the loading plaque, the icons, the frame-rate text and the screenshots.
#include "render.h"
#include "render/rvars.h"
#include "audio.h"
#include "client.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

// Builds one screen frame per call to SCR_RefreshScreen and saves the window's picture as TGA or
// PNG. The refresh first settles the view rectangle and the console height, because the 3D view
// and the 2D layers read both from shared globals, and then it draws one of several exclusive sets
// of overlays. SCR_Startup has to run before it, since the refresh returns until
// screen_initialised is set. The screenshot commands prefer the copy that SCR_HoldFrame left in a
// texture and read the back buffer only when no copy fits the window.
int screen_updates_disabled;
// The host_realtime at which the plaque blocked the refresh; SCR_RefreshScreen lifts the block 60
// seconds later.
double screen_disabled_time;
// SCR_ShowLoadingPlaque raises it around a single refresh, where it freezes the console slide and
// selects the loading screen.
int screen_loading;
int screen_dialog;
int screen_initialised;
float console_height, console_target_height;
// Set by SCR_SlideConsole outside a running game; together with an active local server it makes
// the refresh show the loading screen.
int console_forced_up;
int sb_lines;
int scr_con_current;
ViewportRect GLViewportRect;
// Measured in the 2D layers' units (vid.width by vid.height), while GLViewportRect is in window
// pixels; the two must not be mixed.
ViewportRect scr_vrect;

Cvar scr_fov = {"fov", "90"};
Cvar scr_viewsize = {"viewsize", "100", CVAR_ARCHIVE};
Cvar scr_conspeed = {"scr_conspeed", "900"};
Cvar scr_showram = {"showram", "1"};
Cvar scr_showturtle = {"showturtle", "0"};
Cvar scr_showpause = {"showpause", "1"};
Cvar gl_triplebuffer = {"gl_triplebuffer", "1", CVAR_ARCHIVE};
Cvar brightness = {"brightness", "1.0", CVAR_ARCHIVE};
Cvar dbrightness = {"dbrightness", "0"};

namespace {

// The values the last refresh saw. They start at 0, which no default matches, so the first refresh
// computes the view rectangle.
float scr_oldfov, scr_oldviewsize;
Pic *scr_ram, *scr_net, *scr_turtle;
int scr_slowFrames;

// A lowest of 1000 means that no low has been recorded yet, and the text for both extremes stays
// hidden until it changes.
struct FpsState {
    char text[32];
    float nexttime;
    double previous;
    float count = 1;
    float mean, highest, lowest = 1000;
    int first = 1;
} scr_fps;

float VarValue(const char *name) {
    Cvar *c = Cvar_Find(name);
    return c ? c->value : 0;
}

bool InGame() {
    return cl.worldmodel && cls.signon == SIGNONS;
}

// The step of 10 may leave the allowed range here: 115 becomes 125, and SCR_RecalcViewRect brings
// it back to 120 on the next refresh.
void SCR_SizeUp_f() {
    Cvar_Set("viewsize", COM_TempFormat("%f", scr_viewsize.value + 10));
    vid.recalc_refdef = 1;
}
void SCR_SizeDown_f() {
    Cvar_Set("viewsize", COM_TempFormat("%f", scr_viewsize.value - 10));
    vid.recalc_refdef = 1;
}

void SCR_CubeScreenshot_f() {
    // Takes four pictures with three quarter turns between them. The waits let a frame be drawn
    // after a turn before it is captured. The view model is switched back to 1 at the end,
    // whatever it was before.
    Cbuf_AddText("r_drawviewmodel 0;screenshot; wait;rotate90;wait;screenshot;wait;rotate90;wait;screenshot;"
                 "wait;rotate90;wait;screenshot;r_drawviewmodel 1;");
    Cbuf_AddText("\n");
}

// The view yaw and the angles yaw of the local player's edict; nothing without a local game.
void SCR_Rotate90_f() {
    if (!sv.active || !sv_player || !pr_edictbytes) return;
    PrWord *v = ED_Vars(sv_player);
    float yaw = v[71].f + 90;
    // One subtraction is enough for a yaw that starts within a full turn: 300 + 90 = 390 becomes
    // 30, while exactly 360 is left as it is.
    if (yaw > 360) yaw -= 360;
    v[71].f = yaw;
    v[EV_ANGLES + 1].f = yaw;
    v[69].f = 1;
}

} // namespace

void SCR_Startup() {
    Cvar *vars[] = {&scr_fov,       &scr_viewsize,    &scr_conspeed, &scr_showram, &scr_showturtle,
                    &scr_showpause, &gl_triplebuffer, &brightness,   &dbrightness};
    for (Cvar *v : vars)
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
    Cmd_AddCommand("screenshot_tga", SCR_ScreenShot_f);
    Cmd_AddCommand("screenshot_png", SCR_ScreenShotPNG_f);
    Cmd_AddCommand("cube_screenshot", SCR_CubeScreenshot_f);
    Cmd_AddCommand("rotate90", SCR_Rotate90_f);
    Cmd_AddCommand("sizeup", SCR_SizeUp_f);
    Cmd_AddCommand("sizedown", SCR_SizeDown_f);
    scr_ram = Draw_WadPic("ram");
    scr_net = Draw_WadPic("net");
    scr_turtle = Draw_WadPic("turtle");
    SCR_ResetFpsCounter();
    // Set last, because the refresh uses the variables and icons prepared above as soon as it sees
    // this flag.
    screen_initialised = 1;
}

// Finds the eye's distance from the screen out of the horizontal angle, then the vertical angle
// seen from that distance. For 90 degrees on 640 x 480, tan(45) is 1, x is 640, and twice atan(480
// / 640) gives about 73.7 degrees. An angle outside 1 to 179 ends the program, so callers clamp
// first.
float SCR_ComputeFovY(float fovx, float width, float height) {
    if (fovx < 1 || fovx > 179) Sys_FatalError("Bad fov: %f", fovx);
    double x = width / tan(fovx / 360.0 * M_PI);
    return (float)(atan(height / x) * 360.0 / M_PI);
}

// Clamps the two variables through Cvar_Set, so the console shows the value really used, and
// derives everything from the clamped values. Clearing the request flag first means that a request
// raised during the work is kept for the next refresh.
void SCR_RecalcViewRect() {
    vid.recalc_refdef = 0;
    if (scr_viewsize.value < 30) Cvar_Set("viewsize", "30");
    if (scr_viewsize.value > 120) Cvar_Set("viewsize", "120");
    if (scr_fov.value < 10) Cvar_Set("fov", "10");
    if (scr_fov.value > 170) Cvar_Set("fov", "170");
    float size = scr_viewsize.value;
    // The status bar shrinks as the view grows: 48 lines below a size of 110, 24 from 110, none
    // from 120 or in an intermission.
    if (cl.intermission || size >= 120)
        sb_lines = 0;
    else if (size >= 110)
        sb_lines = 24;
    else
        sb_lines = 48;
    // Sizes of 100 and above all fill the screen and differ only in the status bar. At size 80 on
    // 640 x 480 the view is 512 x 384, placed at x 64 and y 48.
    bool full = size >= 100 || cl.intermission;
    float factor = full ? 1 : size / 100;
    int w = (int)(vid.width * factor);
    // The smallest size is 30 percent, so this floor matters only when the screen is narrower than
    // 320.
    if (w < 96) w = 96;
    int h = (int)(vid.height * factor);
    if (h > vid.height) h = vid.height;
    r_refdef.vrect_width = w;
    r_refdef.vrect_height = h;
    r_refdef.vrect_x = (vid.width - w) / 2;
    r_refdef.vrect_y = full ? 0 : (vid.height - h) / 2;
    r_refdef.fovx = scr_fov.value;
    r_refdef.fovy = SCR_ComputeFovY(r_refdef.fovx, (float)w, (float)h);
    scr_vrect = {r_refdef.vrect_x, r_refdef.vrect_y, w, h};
}

// Moves console_height towards its target by scr_conspeed units per refresh, not per second, and
// stops exactly on the target. With a speed of 100 and a target of 240 it passes through 100 and
// 200 and ends at 240.
void SCR_SlideConsole() {
    Con_AdaptToWidth();
    // The plaque has just set the height to 0; going on would pull the console down again if the
    // game were not ready.
    if (screen_loading) return;
    if (InGame()) {
        console_forced_up = 0;
        console_target_height = key_dest == 1 ? vid.height / 2.0f : 0;
    } else {
        console_forced_up = 1;
        // Without a world there is nothing to slide over, so the height jumps to the full screen
        // together with its target.
        console_target_height = console_height = (float)vid.height;
    }
    if (console_target_height < console_height) {
        console_height -= scr_conspeed.value;
        if (console_height < console_target_height) console_height = console_target_height;
    } else if (console_target_height > console_height) {
        console_height += scr_conspeed.value;
        if (console_height > console_target_height) console_height = console_target_height;
    }
    scr_con_current = (int)console_height;
}

void SCR_DrawConsoleLayer() {
    // The notify lines appear only with the console fully closed; even a partly open console
    // replaces them.
    if (console_height != 0) {
        Con_DrawPanel((int)console_height, 1);
    } else if (key_dest == 0 || key_dest == 2 || key_dest == 4) {
        Con_DrawNotifyAndChat();
    }
}

// Tiles what the 3D view leaves uncovered. The side strips take the full height and the top and
// bottom strips only the view's width, so the corners are not drawn twice.
void SCR_FillBorder() {
    const ViewportRect &v = scr_vrect;
    if (v.x > 0) {
        Draw_TileBackground(0, 0, v.x, vid.height);
        Draw_TileBackground(v.x + v.width, 0, vid.width - v.x - v.width, vid.height);
    }
    if (v.y > 0) {
        Draw_TileBackground(v.x, 0, v.width, v.y);
        Draw_TileBackground(v.x, v.y + v.height, v.width, vid.height - v.y - v.height);
    }
}

void SCR_DrawNetIcon() {
    // The icon appears after 0.3 seconds without a message; a demo has no connection to lose, so
    // it shows none.
    if (host_realtime - cl.last_received < 0.3) return;
    if (cls.demoplayback) return;
    Draw_PicAt(scr_net, scr_vrect.x + 64, scr_vrect.y);
}

void SCR_DrawTurtleIcon() {
    if (scr_showturtle.value == 0) return;
    if (host_frametime < 0.1) {
        scr_slowFrames = 0;
        return;
    }
    // Three frames in a row of at least 0.1 seconds are needed; a single faster one starts the
    // count again.
    if (++scr_slowFrames < 3) return;
    Draw_PicAt(scr_turtle, scr_vrect.x, scr_vrect.y);
}

void SCR_DrawPauseIcon() {
    if (scr_showpause.value == 0 || !cl.paused) return;
    Pic *pic = Draw_CachePic("gfx/pause.lmp");
    // Centred in the area above the bottom 48 lines: a 128 x 24 picture on 640 x 480 lands at x
    // 256, y 204.
    Draw_PicAt(pic, (vid.width - pic->width) / 2, (vid.height - 48 - pic->height) / 2);
}

void SCR_ResetFpsCounter() {
    scr_fps = FpsState{};
    snprintf(scr_fps.text, sizeof(scr_fps.text), "%3i FPS", 0);
}

// Measures the rate of this single frame from the system clock, but paces the text by cl.time. The
// statistics are updated even when the text is hidden, because fpscroak alone also brings the
// refresh here.
void SCR_DrawFps() {
    float now = (float)cl.time;
    // cl.time can start over with a new level, which would leave the deadline far ahead. With a
    // deadline of 300.1 and a time of 2, it becomes 2.1 and the text keeps changing.
    if (scr_fps.nexttime - now > 1) scr_fps.nexttime = now + 0.1f;
    double clock = Sys_GetSeconds();
    double dt = clock - scr_fps.previous;
    scr_fps.previous = clock;
    // Two frames in the same clock tick would divide by zero.
    int rate = dt > 0 ? Q_FloatToInt(1 / dt + 0.5) : 0;
    if (rate < 0) rate = 0;
    float croak = VarValue("fpscroak");
    // Text and croak message share this gate, so a slow spell prints at most one line per 0.1
    // seconds of client time.
    if (now >= scr_fps.nexttime) {
        snprintf(scr_fps.text, sizeof(scr_fps.text), "%3i FPS", rate);
        scr_fps.nexttime = now + 0.1f;
        if (rate < croak) Con_PrintFormatted(" %d FPS, %.0f Croak\n", rate, croak);
    }
    if (scr_fps.first) {
        scr_fps.mean = (float)rate;
        scr_fps.first = 0;
    } else {
        // A weighted running mean, so no past rates are stored: a mean of 70 with a count of 3 and
        // a new rate of 90 gives (210 + 90) / 4 = 75.
        scr_fps.mean = (scr_fps.mean * scr_fps.count + rate) / (scr_fps.count + 1);
    }
    scr_fps.count += 1;
    // The extremes are held at their start values until the count reaches 200, which keeps the
    // uneven first frames out of them.
    if (scr_fps.count < 200) {
        scr_fps.highest = 0;
        scr_fps.lowest = 1000;
    } else {
        if (rate > scr_fps.highest) scr_fps.highest = (float)rate;
        // A rate of 0 comes from frames within one clock tick, so it must not become the low.
        if (rate != 0 && rate < scr_fps.lowest) scr_fps.lowest = (float)rate;
    }
    if (show_fps.value == 0) return;
    Draw_ColorText(scr_fps.text, vid.width - 104, 0, 0);
    Draw_ColorText(COM_TempFormat("%d MFPS", (int)scr_fps.mean), vid.width - 96, 8, 0);
    if (scr_fps.lowest != 1000) {
        Draw_ColorText(COM_TempFormat("%d LFPS", (int)scr_fps.lowest), vid.width - 96, 16, 0);
        Draw_ColorText(COM_TempFormat("%d HFPS", (int)scr_fps.highest), vid.width - 96, 24, 0);
    }
}

// Draws and ends one frame, unless updates are blocked or start-up is unfinished. The order
// matters: rectangle, console height, 3D view, 2D layers, then the closing calls.
void SCR_RefreshScreen() {
    vid.numpages = (int)(2 + gl_triplebuffer.value);
    if (screen_updates_disabled) {
        // The way out when a load never finishes: after 60 seconds the block is dropped and this
        // same call goes on to draw.
        if (host_realtime - screen_disabled_time > 60) {
            screen_updates_disabled = 0;
            Con_PrintFormatted("load failed.\n");
        } else {
            return;
        }
    }
    if (!screen_initialised || !con_initialized) return;
    GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
    if (scr_fov.value != scr_oldfov) {
        scr_oldfov = scr_fov.value;
        vid.recalc_refdef = 1;
    }
    // The value is noted before it is clamped. A size of 130 is stored as 130 and then cut to 120,
    // so the next refresh sees a difference and recalculates once more, harmlessly.
    if (scr_viewsize.value != scr_oldviewsize) {
        scr_oldviewsize = scr_viewsize.value;
        vid.recalc_refdef = 1;
    }
    if (vid.recalc_refdef) SCR_RecalcViewRect();
    SCR_SlideConsole();
    V_DrawView();
    Draw_Begin2D();
    SCR_FillBorder();
    if (console_forced_up && sv.active) {
        Draw_LoadingScreen();
    } else if (screen_dialog) {
        // The bar is drawn before the dimming and the question after it, so that the bar darkens
        // and the text stays bright.
        Sbar_DrawStatus();
        Draw_DimScreen();
        SCR_DrawCenteredLines();
    } else if (screen_loading) {
        Draw_LoadingScreen();
    } else if (cl.intermission == 1 && key_dest == 0) {
        Sbar_DrawLevelComplete();
    } else if (cl.intermission == 2 && key_dest == 0) {
        Sbar_DrawFinalePlaque();
        SCR_TickCenterText();
    } else {
        if (crosshair.value != 0) {
            int n = Q_FloatToInt(crosshair.value);
            if (n > 10) {
                Cvar_SetFloat("crosshair", 0);
                return;
            }
            // Only the ten definitions exist; a fraction or a negative value draws none.
            if (n >= 1) Draw_ScriptedCrosshair(n - 1);
        }
        // Later calls cover earlier ones: the console lies over the icons, the status bar and the
        // HUD, and the menu over all of them.
        SCR_DrawNetIcon();
        SCR_DrawTurtleIcon();
        SCR_DrawPauseIcon();
        SCR_TickCenterText();
        Sbar_DrawStatus();
        HUD_DrawAll();
        SCR_DrawConsoleLayer();
        M_DrawActive();
    }
    if (show_fps.value != 0 || VarValue("fpscroak") != 0) SCR_DrawFps();
    PR_CallByNameInSet(PR_SET_CONPROC, "FrameSounds");
    V_RefreshBlend();
    VID_EndFrame();
}

// Shows the loading screen once and then blocks further refreshes until the flag is cleared or the
// time limit passes. Sounds stop in any case; the rest needs a fully joined game.
void SCR_ShowLoadingPlaque() {
    S_StopEverything(1);
    if (cls.state != ca_connected || cls.signon != SIGNONS) return;
    scr_centertime_off = 0;
    Con_ClearNotify();
    console_height = 0;
    scr_con_current = 0;
    screen_loading = 1;
    // This must come before the block below, or the refresh would return without drawing.
    // screen_loading is raised for just this call.
    SCR_RefreshScreen();
    screen_loading = 0;
    screen_updates_disabled = 1;
    screen_disabled_time = host_realtime;
}

// ---------------------------------------------------------------------------------------------
// Screenshots

bool SCR_FindShotName(const char *ext, char *name, size_t size) {
    for (int i = 0; i <= 999; i++) {
        snprintf(name, size, "sardovin_%03i.%s", i, ext);
        char path[1024];
        snprintf(path, sizeof(path), "%s/shots/%s", com_gamedir, name);
        int handle;
        if (Sys_OpenFileRead(path, &handle) < 0) return true;
        Sys_CloseFile(handle);
    }
    return false;
}

static void SCR_MakeShotsDir() {
    char path[1024];
    // The x stands in for a file name, so that shots itself counts as one of the directories
    // leading to it.
    snprintf(path, sizeof(path), "%s/shots/x", com_gamedir);
    COM_CreatePath(path);
}

// The shown frame: a texture of power-of-two size holding the window's pixels at its lower left.
static struct HeldFrame {
    int texture;             // reserved texture number, 0 until the first frame
    int texWidth, texHeight; // size of the texture's storage
    int width, height;       // size of the frame held, 0 when none
} scr_held;

// Smallest power of two not below n: 800 gives 1024, 1024 stays, and 1 or less gives 1.
static int SCR_PowerOfTwo(int n) {
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Copies the back buffer into the held texture, so it has to run while the finished picture is
// still there, before the buffers are swapped. The size is zeroed first and set last, so that an
// early return leaves no frame held.
void SCR_HoldFrame() {
    int w = vid_windowWidth, h = vid_windowHeight;
    scr_held.width = scr_held.height = 0;
    if (w <= 0 || h <= 0) return;
    int tw = SCR_PowerOfTwo(w), th = SCR_PowerOfTwo(h);
    // A 1280 x 720 window needs 2048 x 1024; resizing the window within those bounds reuses the
    // storage.
    bool resized = tw != scr_held.texWidth || th != scr_held.texHeight;
    // The size limit is asked only when the storage would change: every other frame just copies.
    if (resized) {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        if (tw > maxSize || th > maxSize) return;
    }
    if (!scr_held.texture) scr_held.texture = gl_texture_counter++;
    // The caller's texture binding is saved here and put back below, so that drawing code relying
    // on it is undisturbed.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, (GLuint)scr_held.texture);
    if (resized) {
        // The null pointer allocates storage without filling it; the copy below writes only the
        // window's part.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        scr_held.texWidth = tw;
        scr_held.texHeight = th;
    }
    glReadBuffer(GL_BACK);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    scr_held.width = w;
    scr_held.height = h;
}

// The viewport's pixels as RGB rows bottom-up, byte-packed (a row of an odd width is not padded):
// the frame shown last, or, before any frame was shown at the window's size, what the back buffer
// holds.
static std::vector<byte> SCR_ReadViewport(size_t offset) {
    const ViewportRect &v = GLViewportRect;
    int w = v.width, h = v.height;
    std::vector<byte> buffer(offset + (size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A copy taken at another window size is stale and must not be used. The next test keeps the
    // row copies inside the held picture.
    bool held = scr_held.width == vid_windowWidth && scr_held.height == vid_windowHeight;
    if (held && v.x >= 0 && v.y >= 0 && v.x + w <= scr_held.width && v.y + h <= scr_held.height) {
        // glGetTexImage returns the whole texture, not a part, so the buffer follows the storage
        // size: 2048 x 1024 x 3 is about 6.3 million bytes.
        std::vector<byte> all((size_t)scr_held.texWidth * scr_held.texHeight * 3);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, (GLuint)scr_held.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, all.data());
        glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
        // Source rows are texWidth pixels apart and target rows w pixels, so they are copied one
        // at a time.
        for (int y = 0; y < h; y++)
            std::memcpy(buffer.data() + offset + (size_t)y * w * 3,
                        all.data() + ((size_t)(v.y + y) * scr_held.texWidth + v.x) * 3, (size_t)w * 3);
        return buffer;
    }
    glReadBuffer(GL_BACK);
    glReadPixels(v.x, v.y, w, h, GL_RGB, GL_UNSIGNED_BYTE, buffer.data() + offset);
    return buffer;
}

void SCR_ScreenShot_f() {
    char name[64];
    SCR_MakeShotsDir();
    if (!SCR_FindShotName("tga", name, sizeof(name))) {
        Con_PrintFormatted("SCR_ScreenShot_f: Couldn't create a TGA file\n");
        return;
    }
    int w = GLViewportRect.width, h = GLViewportRect.height;
    // Reserves 18 zeroed bytes for the TGA header in front of the pixels. The header bytes not set
    // below stay 0, which also declares the bottom-up row order that OpenGL delivers, so no flip
    // is needed.
    std::vector<byte> buffer = SCR_ReadViewport(18);
    buffer[2] = 2;
    // Sizes are stored low byte first: a width of 1280 becomes 0 and 5.
    buffer[12] = (byte)(w & 255);
    buffer[13] = (byte)(w >> 8);
    buffer[14] = (byte)(h & 255);
    buffer[15] = (byte)(h >> 8);
    buffer[16] = 24;
    // TGA stores blue first, so red and blue change places in each pixel.
    for (size_t i = 18; i + 2 < buffer.size(); i += 3) {
        byte t = buffer[i];
        buffer[i] = buffer[i + 2];
        buffer[i + 2] = t;
    }
    // The writer prints its failure; a file cut short is removed, so no broken picture stays.
    if (!COM_WriteFile(COM_TempFormat("shots/%s", name), buffer.data(), (int)buffer.size())) {
        std::remove(COM_TempFormat("%s/shots/%s", com_gamedir, name));
        return;
    }
    Con_PrintFormatted("Wrote %s\n", name);
}

// A picture cut short is no picture: it is removed and the failure printed.
static void SCR_ShotFailed(const char *path) {
    std::remove(path);
    Con_PrintFormatted("SCR_ScreenShotPNG_f: error writing %s\n", path);
}

void SCR_ScreenShotPNG_f() {
    char name[64];
    SCR_MakeShotsDir();
    if (!SCR_FindShotName("png", name, sizeof(name))) {
        Con_PrintFormatted("SCR_ScreenShotPNG_f: Couldn't create a PNG file\n");
        return;
    }
    char path[1024];
    snprintf(path, sizeof(path), "%s/shots/%s", com_gamedir, name);
    FILE *f = fopen(path, "wb");
    if (!f) f = fopen(path, "wb");
    // A file that cannot be written is the player's disk, not the game's fault: the game goes on.
    if (!f) {
        Con_PrintFormatted("Error opening %s\n", path);
        return;
    }
    int w = GLViewportRect.width, h = GLViewportRect.height;
    // Both buffers come from the heap: a full-size frame does not fit the zone.
    std::vector<byte> pixels = SCR_ReadViewport(0);
    std::vector<png_bytep> rows((size_t)h);
    for (int y = 0; y < h; y++)
        rows[(size_t)y] = pixels.data() + (size_t)(h - 1 - y) * w * 3;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no handlers given, a libpng error jumps back to this setjmp, which then returns
    // non-zero and enters the clean-up. Both vectors are built before it, so the jump skips no
    // destructor.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        fclose(f);
        SCR_ShotFailed(path);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The last bytes reach the disk only here; a full disk shows itself at this point.
    bool written = !ferror(f);
    if (fclose(f) != 0) written = false;
    if (!written) {
        SCR_ShotFailed(path);
        return;
    }
    Con_PrintFormatted("Wrote %s\n", name);
}
