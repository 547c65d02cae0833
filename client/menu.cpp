// Classic menus: one page open at a time, each with a draw and a key routine, over the 320-wide
// layout of the menu pictures. The multiplayer pages live here too and reach the network layer only
// through console commands and the server-list query.
#include "client.h"
#include "audio.h"
#include "net.h"
#include "net/net_dgrm.h"
#include "platform/platform.h"
#include "render.h"
#include "server.h"
#include "core/host_cmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Shows the page held in m_state and gives it the keys while key_dest is key_menu. M_DrawActive
// and M_KeyActive switch on m_state to reach a page's draw and key routines, and the M_Menu
// functions change that state to open a page. Keys change cursors, cvars and page variables
// directly, while loading, connecting and starting a map are queued as console text. Drawing has
// effects too: the search page polls the network and moves on to another page from its draw
// routine, and the sound requested through m_entersound is played at the end of a frame.
const char *M_BuildSliderText(float maximum, float value) {
    // Static, so the returned text lasts until the next call. The glyphs fill indices 0 to
    // M_SLIDER_TEXT - 1 and the terminator follows them.
    static char text[M_SLIDER_TEXT + 2];
    text[0] = (char)128;
    for (int i = 1; i < M_SLIDER_TEXT - 1; i++)
        text[i] = (char)129;
    text[M_SLIDER_TEXT - 1] = (char)130;
    text[M_SLIDER_TEXT] = 0;
    // A zero maximum makes the quotient infinite or undefined; the helper turns that into a
    // negative number, which puts the thumb at the left end.
    int index = Q_FloatToInt((double)value / ((double)maximum / 10.0));
    if (index < 0) index = 0;
    if (index > M_SLIDER_TEXT - 1) index = M_SLIDER_TEXT - 1;
    text[index] = (char)131;
    return text;
}

// The page to draw and to send keys to. It counts only while key_dest is key_menu, so code that
// leaves the menus may change key_dest alone.
int m_state;
// A request for the enter sound; M_DrawActive plays it after the next page drawn and clears it.
int m_entersound;
// Set just before one page draws another beneath itself, so that the background isn't painted a
// second time. The nested M_DrawActive clears it.
int m_recursiveDraw;
// Holds the demo loop's position while the menus are open, with -1 for no loop to resume.
int m_save_demonum = -1;

int m_main_cursor, m_singleplayer_cursor, m_load_cursor, m_options_cursor, m_controls_cursor, m_keys_cursor,
    m_sound_cursor, m_video_cursor, m_misc_cursor, m_class_cursor, m_help_page;
// Nonzero while the key page waits for the key to bind; the next key that reaches the page ends
// the wait.
int m_keys_grab;

// Slot texts, in step with m_loadable: entry i of both describes save file s<i>. M_ScanSaves fills
// the two together.
char m_filenames[MAX_SAVEGAMES][M_SAVE_COMMENT + 1];
int m_loadable[MAX_SAVEGAMES];

int m_quit_wasInMenus, m_quit_prevstate, m_quit_message;

// May be null. When set, it is told of an item just before the item is drawn, with x already
// turned into a screen position.
void (*menu_drawHook)(const MenuDrawItem &item);

static Cvar samplerate = {"samplerate", "0", CVAR_ARCHIVE};

// ---------------------------------------------------------------------------------------------
// Drawing helpers: x is relative to the menu area, y absolute.

static int M_Left() {
    // Centres the 320-wide layout: a 640-wide screen gives a margin of 160.
    return (vid.width - 320) / 2;
}

static Pic *M_Pic(const char *path) {
    return Draw_CachePic(path);
}

// Absolute screen position: the main page's cursor dot follows the system cursor.
static void M_DrawPicAbsolute(int x, int y, const char *path) {
    if (menu_drawHook) menu_drawHook({MenuDrawItem::Picture, path, x, y, 0});
    if (Pic *pic = M_Pic(path)) Draw_PicAt(pic, x, y);
}

static void M_DrawPic(int x, int y, const char *path) {
    M_DrawPicAbsolute(M_Left() + x, y, path);
}

static void M_DrawPicCentred(int y, const char *path) {
    // A missing picture counts as zero wide rather than being dereferenced. One 96 pixels wide is
    // placed at (320 - 96) / 2 = 112.
    Pic *pic = M_Pic(path);
    M_DrawPic((320 - (pic ? pic->width : 0)) / 2, y, path);
}

static void M_Print(int x, int y, const char *text) {
    if (menu_drawHook) menu_drawHook({MenuDrawItem::Text, text, M_Left() + x, y, 0});
    Draw_ColorText(text, M_Left() + x, y, 0);
}

static void M_DrawCharacter(int x, int y, int c) {
    if (menu_drawHook) menu_drawHook({MenuDrawItem::Glyph, nullptr, M_Left() + x, y, c});
    Draw_Glyph(c, M_Left() + x, y);
}

// A glyph in a colour: the text layer's colour code in front of it.
static void M_DrawColouredCharacter(int x, int y, int c, const char *colour) {
    if (!colour) {
        M_DrawCharacter(x, y, c);
        return;
    }
    if (menu_drawHook) menu_drawHook({MenuDrawItem::Glyph, nullptr, M_Left() + x, y, c});
    // Room for the seven-character colour code, one glyph and the terminator. A longer code would
    // be cut by snprintf and could lose the glyph.
    char text[16];
    snprintf(text, sizeof text, "%s%c", colour, (char)c);
    Draw_ColorText(text, M_Left() + x, y, 0); // the code itself takes no room
}

static int M_Blink() {
    // Alternates between 0 and 1 four times a second, which makes the cursor switch between glyphs
    // 12 and 13.
    return Q_FloatToInt(host_realtime * 4) & 1;
}

static void M_DrawCursor(int x, int y) {
    M_DrawCharacter(x, y, 12 + M_Blink());
}

static void M_DrawAnimatedDot(int cursor) {
    char path[32];
    // Six pictures shown at ten a second: at 2.5 seconds the step is 25, 25 % 6 is 1, and menudot2
    // is drawn.
    snprintf(path, sizeof path, "gfx/menudot%i.lmp", Q_FloatToInt(host_realtime * 10) % 6 + 1);
    M_DrawPic(54, 32 + 20 * cursor, path);
}

// Width is in 8-pixel characters and `lines` in text rows, both counting the inside only. The
// border adds 8 pixels at the left and above, so text goes at x + 8, y + 8.
void M_DrawFrameBox(int x, int y, int width, int lines) {
    int cx = x, cy = y;
    M_DrawPic(cx, cy, "gfx/box_tl.lmp");
    for (int n = 0; n < lines; n++) {
        cy += 8;
        M_DrawPic(cx, cy, "gfx/box_ml.lmp");
    }
    M_DrawPic(cx, cy + 8, "gfx/box_bl.lmp");
    cx += 8;
    // The middle pieces are two characters wide, so an odd width is rounded up: 24 gives 12
    // columns, and 5 gives 3.
    for (int columns = (width - 1) / 2 + 1; columns > 0; columns--) {
        cy = y;
        M_DrawPic(cx, cy, "gfx/box_tm.lmp");
        for (int n = 0; n < lines; n++) {
            cy += 8;
            M_DrawPic(cx, cy, n == 0 ? "gfx/box_mm.lmp" : "gfx/box_mm2.lmp");
        }
        M_DrawPic(cx, cy + 8, "gfx/box_bm.lmp");
        cx += 16;
    }
    cy = y;
    M_DrawPic(cx, cy, "gfx/box_tr.lmp");
    for (int n = 0; n < lines; n++) {
        cy += 8;
        M_DrawPic(cx, cy, "gfx/box_mr.lmp");
    }
    M_DrawPic(cx, cy + 8, "gfx/box_br.lmp");
}

void M_DrawOnOff(int x, int y, int on) {
    // The colour code is seven characters: "&f", three digits, two that are skipped.
    M_Print(x, y, on ? "&f090  on&r" : "&f900  off&r");
}

static void M_PaintColouredSlider(int y, int x, float value, const char *colour) {
    // Written as a negated comparison because NaN fails every comparison; a plain value < 0 would
    // let it through.
    if (!(value >= 0)) value = 0; // NaN too
    if (value > 1) value = 1;
    M_DrawColouredCharacter(x - 8, y, 128, colour);
    for (int i = 0; i < 10; i++)
        M_DrawColouredCharacter(x + 8 * i, y, 129, colour);
    M_DrawColouredCharacter(x + 80, y, 130, colour);
    // The thumb moves over 72 pixels, nine of the ten cells, so at 1 it still sits on the last
    // cell and not on the end cap. A value of 0.5 puts it at x + 36.
    M_DrawColouredCharacter(x + Q_FloatToInt(value * 72), y, 131, colour);
}

void M_PaintSlider(int y, int x, float value) {
    M_PaintColouredSlider(y, x, value, nullptr);
}

// The common way into a page: the keys go to the menu from here on and the enter sound is
// requested. Cursors are left alone, so a page reopens on the row it was left at.
static void M_OpenPage(int state) {
    key_dest = key_menu;
    m_state = state;
    m_entersound = 1;
}

static void M_Close() {
    key_dest = key_game;
    m_state = m_none;
}

// Wraps a single step: with 5 rows, -1 becomes 4 and 5 becomes 0. A larger overshoot also lands on
// the nearest wrap, not on a remainder. An empty list gives 0, which is not a valid row, so
// callers with such lists check again.
static int M_Wrap(int value, int count) {
    if (count <= 0) return 0;
    if (value < 0) return count - 1;
    if (value >= count) return 0;
    return value;
}

// UP/DOWN over a page's rows: 1 when the key moved the cursor.
static int M_MoveCursor(int key, int *cursor, int count) {
    if (key == K_UPARROW) {
        S_LocalSound("misc/menu1.wav");
        *cursor = M_Wrap(*cursor - 1, count);
        return 1;
    }
    if (key == K_DOWNARROW) {
        S_LocalSound("misc/menu1.wav");
        *cursor = M_Wrap(*cursor + 1, count);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Main page

void M_Menu_Main_f() {
    // The demo loop is parked only when coming from outside the menus. Going back to this page
    // from a subpage must not save the -1 over the real position.
    if (key_dest != key_menu) {
        m_save_demonum = cls.demonum;
        cls.demonum = -1;
    }
    M_OpenPage(m_main);
}

static void M_Main_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/ttl_main.lmp");
    M_DrawPic(72, 32, "gfx/mainmenu.lmp");
    // The system cursor's position, used as 2D coordinates as it is.
    int mx = 0, my = 0;
    // Without an initialised mouse the position stays at 0, 0.
    if (in_mouseInitialized) PlatInput_GetCursorPos(&mx, &my);
    M_DrawPicAbsolute(mx, my, "gfx/menudot1.lmp");
    M_DrawAnimatedDot(m_main_cursor);
}

static void M_Main_Key(int key) {
    if (M_MoveCursor(key, &m_main_cursor, 5)) return;
    if (key == K_ESCAPE) {
        M_Close();
        // The parked position is restored before the test, so the loop goes on only if there was
        // one and neither a demo nor a connection is running.
        cls.demonum = m_save_demonum;
        if (cls.demonum != -1 && !cls.demoplayback && cls.state != ca_connected) CL_PlayNextDemo();
        return;
    }
    if (key != K_ENTER) return;
    m_entersound = 1;
    switch (m_main_cursor) {
    case 0: M_Menu_SinglePlayer_f(); break;
    case 1: M_Menu_MultiPlayer_f(); break;
    case 2: M_Menu_Options_f(); break;
    case 3: M_Menu_Help_f(); break;
    case 4: M_Menu_Quit_f(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Single player, load and save

void M_Menu_SinglePlayer_f() {
    M_OpenPage(m_singleplayer);
}

static void M_SinglePlayer_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/ttl_sgl.lmp");
    M_DrawPic(72, 32, "gfx/sp_menu.lmp");
    M_DrawAnimatedDot(m_singleplayer_cursor);
}

static void M_SinglePlayer_Key(int key) {
    if (M_MoveCursor(key, &m_singleplayer_cursor, 3)) return;
    if (key == K_ESCAPE) {
        M_Menu_Main_f();
        return;
    }
    if (key != K_ENTER) return;
    m_entersound = 1;
    switch (m_singleplayer_cursor) {
    case 0:
        // The question comes up only when a running game would be lost, and answering no leaves
        // the page as it was.
        if (sv.active && !SCR_AskYesNo("Are you sure you want to\nstart a new game?\n")) return;
        key_dest = key_game;
        // The order of the queue matters: the running game ends first, then the player limit is
        // set, and the map loads with it.
        if (sv.active) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("maxplayers 1\n");
        Cbuf_AddText("map start\n");
        break;
    case 1: M_Menu_Load_f(); break;
    case 2: M_Menu_Save_f(); break;
    default: break;
    }
}

void M_ScanSaves() {
    for (int i = 0; i < MAX_SAVEGAMES; i++) {
        // Each slot starts out as unused and is overwritten only if its file opens and its header
        // can be read.
        snprintf(m_filenames[i], sizeof m_filenames[i], "%s", "--- UNUSED SLOT ---");
        m_loadable[i] = 0;
        std::string path = std::string(com_gamedir) + "/s" + std::to_string(i) + ".sav";
        FILE *f = fopen(path.c_str(), "r");
        if (!f) continue;
        int version = 0;
        // One byte more than the 79 characters the scan below may store.
        char comment[80] = {0};
        // The header is the version line and the comment line; a file that lacks them is unused.
        if (fscanf(f, "%i\n", &version) == 1 && fscanf(f, "%79s\n", comment) == 1) {
            // The comment is read as one word, because %s stops at white space, so underscores
            // stand in for spaces and are turned back here. The text is cut to 39 characters to
            // fit the slot.
            snprintf(m_filenames[i], sizeof m_filenames[i], "%.39s", comment);
            for (char *c = m_filenames[i]; *c; c++)
                if (*c == '_') *c = ' ';
            m_loadable[i] = 1;
        }
        fclose(f);
    }
}

void M_Menu_Load_f() {
    M_OpenPage(m_load);
    M_ScanSaves();
}

void M_Menu_Save_f() {
    // Saving needs a running local game with a single player slot, outside an intermission.
    // Otherwise the page doesn't open at all.
    if (!sv.active || cl.intermission || svs.maxclients != 1) return;
    M_OpenPage(m_save);
    // The files are read again on each visit, so a save made since the last one shows up.
    M_ScanSaves();
}

static void M_LoadSave_Draw() {
    // Loading and saving share the list, the cursor and the key routine; m_state alone tells them
    // apart.
    M_DrawPicCentred(4, m_state == m_load ? "gfx/p_load.lmp" : "gfx/p_save.lmp");
    for (int i = 0; i < MAX_SAVEGAMES; i++)
        M_Print(16, 32 + 8 * i, m_filenames[i]);
    M_DrawCursor(8, 32 + 8 * m_load_cursor);
}

static void M_LoadSave_Key(int key) {
    switch (key) {
    case K_ESCAPE: M_Menu_SinglePlayer_f(); return;
    case K_UPARROW:
    case K_LEFTARROW:
        S_LocalSound("misc/menu1.wav");
        m_load_cursor = M_Wrap(m_load_cursor - 1, MAX_SAVEGAMES);
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        S_LocalSound("misc/menu1.wav");
        m_load_cursor = M_Wrap(m_load_cursor + 1, MAX_SAVEGAMES);
        return;
    case K_ENTER:
        if (m_state == m_load) {
            S_LocalSound("misc/menu2.wav");
            // An unused slot gives the sound but keeps the page open. Saving has no such test,
            // since it may fill an empty slot.
            if (!m_loadable[m_load_cursor]) return;
            // The page closes before the command is queued, so the game has the keys again when
            // the command runs.
            M_Close();
            SCR_ShowLoadingPlaque();
            Cbuf_AddText(COM_TempFormat("load s%i\n", m_load_cursor));
        } else {
            M_Close();
            Cbuf_AddText(COM_TempFormat("save s%i\n", m_load_cursor));
        }
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Options and the settings pages

void M_Menu_Options_f() {
    M_OpenPage(m_options);
}

static const char *const kOptionRows[4] = {"              Controls", "                 Sound",
                                           "                 Video", "                  Misc"};

static void M_Options_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/p_option.lmp");
    for (int i = 0; i < 4; i++)
        M_Print(16, 32 + 8 * i, kOptionRows[i]);
    M_DrawCursor(200, 32 + 8 * m_options_cursor);
}

static void M_Options_Key(int key) {
    if (M_MoveCursor(key, &m_options_cursor, 4)) return;
    if (key == K_ESCAPE) {
        M_Menu_Main_f();
        return;
    }
    if (key != K_ENTER) return;
    // The numbers follow the order of kOptionRows, so a new row needs a case here and a larger
    // count in the cursor and draw code.
    switch (m_options_cursor) {
    case 0: M_Menu_Controls_f(); break;
    case 1: M_Menu_Sound_f(); break;
    case 2: M_Menu_Video_f(); break;
    case 3: M_Menu_Misc_f(); break;
    default: break;
    }
}

// One row of a settings page: a toggle, a stepped value with a slider, or a row with its own rule.
struct MenuItem {
    // Toggle flips between 0 and 1, Slider steps within low and high, and Special is decided by
    // cvar name in M_ChangeItem and M_ItemOn.
    enum Kind { Toggle, Slider, Special } kind;
    const char *label;
    const char *cvar;
    // Used by sliders. The step may be negative, which makes the right arrow lower the value.
    float step, low, high;
    float shownOffset, shownScale; // the slider shows (value - offset) x scale
    const char *colour;            // slider colour code, null for plain
};

constexpr const char *kRed = "&f900  ";
constexpr const char *kGreen = "&f090  ";
constexpr const char *kBlue = "&f009  ";

// The bind row must stay first. It has no cvar, and M_Settings_Key recognises it by its position
// before any code compares its cvar name. For the mouse speed, a value of 6 is shown as (6 - 1) x
// 0.1 = 0.5, the middle of the slider.
static const MenuItem kControlItems[] = {
    {MenuItem::Special, "             Bind Keys", nullptr, 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Slider, "           Mouse Speed", "sensitivity", 0.5f, 1, 11, 1, 0.1f, nullptr},
    {MenuItem::Special, "            Always Run", "cl_forwardspeed", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Special, "          Invert Mouse", "m_pitch", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "            Lookspring", "lookspring", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "            Lookstrafe", "lookstrafe", 0, 0, 0, 0, 0, nullptr},
};

static const MenuItem kSoundItems[] = {
    {MenuItem::Slider, "       CD Music Volume", "bgmvolume", 0.05f, 0, 1, 0, 1, nullptr},
    {MenuItem::Slider, "          Sound Volume", "volume", 0.05f, 0, 1, 0, 1, nullptr},
};

static const MenuItem kMiscItems[] = {
    {MenuItem::Toggle, "       Improved Aiming", "impaim", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "          Chase Camera", "chase_active", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "       Clear Clip Area", "gl_clear", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "           Show Weapon", "r_drawviewmodel", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "            Mouse Look", "in_mlook", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "           Fps Counter", "show_fps", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "         Boobing Items", "r_bobbing", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Slider, "             Wave Size", "r_wave", 1, 0, 20, 0, 0.05f, nullptr},
    {MenuItem::Toggle, "              MapShots", "mapshots", 0, 0, 0, 0, 0, nullptr},
};

// Brightness runs backwards: its step is -0.05, and (value - 1) x -2 puts 1 at the left end and
// 0.5 at the right. Screen size maps 30 to 120 onto 0 to 1, so 75 is shown at about 0.5.
static const MenuItem kVideoItems[] = {
    {MenuItem::Slider, "           Screen size", "viewsize", 10, 30, 120, 30, 0.0111111111f, nullptr},
    {MenuItem::Slider, "            Brightness", "brightness", -0.05f, 0.5f, 1, 1, -2, nullptr},
    {MenuItem::Toggle, "               Shadows", "r_shadows", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Slider, "           Water Alpha", "r_wateralpha", 0.05f, 0, 1, 0, 1, nullptr},
    {MenuItem::Slider, "         Console Alpha", "con_alpha", 0.05f, 0, 1, 0, 1, nullptr},
    {MenuItem::Slider, "      Status Bar Alpha", "sbar_alpha", 0.05f, 0, 1, 0, 1, nullptr},
    {MenuItem::Toggle, "                 Glows", "gl_glows", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "           Fullbrights", "gl_fbr", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "    Enviroment Mapping", "gl_envmap", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "   Underwater Caustics", "gl_caustics", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "   Fading CenterPrints", "centerfade", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "                   Fog", "gl_fogenable", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Slider, "             Fog Start", "gl_fogstart", 50, 0, 4096, 0, 1.0f / 4096, nullptr},
    {MenuItem::Slider, "               Fog End", "gl_fogend", 50, 500, 4096, 0, 1.0f / 4096, nullptr},
    {MenuItem::Slider, "               Red Fog", "gl_fogred", 0.05f, 0, 1, 0, 1, kRed},
    {MenuItem::Slider, "             Green Fog", "gl_foggreen", 0.05f, 0, 1, 0, 1, kGreen},
    {MenuItem::Slider, "              Blue Fog", "gl_fogblue", 0.05f, 0, 1, 0, 1, kBlue},
    {MenuItem::Slider, "             Crosshair", "crosshair", 1, 0, 10, 0, 0.1f, nullptr},
    {MenuItem::Toggle, "            GeoCaustic", "gl_geocaustics", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "          AutoLavaFire", "r_autolava", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "          AutoTeleport", "r_autotele", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Toggle, "          AutoFogwater", "r_autofogwater", 0, 0, 0, 0, 0, nullptr},
    {MenuItem::Slider, "         ExtraFX Level", "extra_fx", 1, 0, 10, 0, 0.1f, nullptr},
    {MenuItem::Slider, "   Particle Near Limit", "gl_particle_limiter", 0.5f, 0, 20, 0, 0.05f, nullptr},
    {MenuItem::Slider, "   Weapon Bobing Style", "cl_bobq2", 0.5f, 0, 4, 0, 1, nullptr},
    {MenuItem::Slider, "              Sky Flat", "sv_skyflattern", 0.5f, 0, 64, 0, 1, nullptr},
    {MenuItem::Slider, "             Sky Speed", "sv_skyspeedscale", 0.5f, 0, 64, 0, 1, nullptr},
    {MenuItem::Slider, "              Sky Size", "sv_skydim", 0.5f, 0, 64, 0, 1, nullptr},
    {MenuItem::Slider, "              Sky Slow", "sv_skyvalue", 0.5f, 0, 64, 0, 1, nullptr},
};

// A view of one page's static table and its cursor; it owns nothing, and the key routine moves the
// real cursor through the pointer.
struct SettingsPage {
    const MenuItem *items;
    int count;
    int *cursor;
};

static SettingsPage M_Settings(int state) {
    switch (state) {
    case m_controls: return {kControlItems, (int)std::size(kControlItems), &m_controls_cursor};
    case m_sound: return {kSoundItems, (int)std::size(kSoundItems), &m_sound_cursor};
    case m_video: return {kVideoItems, (int)std::size(kVideoItems), &m_video_cursor};
    // Any other state is treated as the miscellaneous page, so a new settings page needs its own
    // case above.
    default: return {kMiscItems, (int)std::size(kMiscItems), &m_misc_cursor};
    }
}

void M_Menu_Controls_f() {
    M_OpenPage(m_controls);
}
void M_Menu_Sound_f() {
    M_OpenPage(m_sound);
}
void M_Menu_Video_f() {
    M_OpenPage(m_video);
}
void M_Menu_Misc_f() {
    M_OpenPage(m_misc);
}

// Applies one step to the row's cvar, with dir -1 for left and 1 for right. Toggles and special
// rows flip whichever way is pressed. A special row must have a cvar name, because it is compared
// without a null check.
static void M_ChangeItem(const MenuItem &item, int dir) {
    if (item.kind == MenuItem::Toggle) {
        Cvar_SetFloat(item.cvar, Cvar_ValueOr(item.cvar, 0) == 0 ? 1 : 0);
        return;
    }
    if (item.kind == MenuItem::Special) {
        if (!strcmp(item.cvar, "cl_forwardspeed")) {
            // Running is read from the forward speed alone: above 200 counts as on and drops to
            // 200, anything else goes to 400. The backward speed is set to match.
            float speed = Cvar_ValueOr("cl_forwardspeed", 0) > 200 ? 200 : 400;
            Cvar_SetFloat("cl_forwardspeed", speed);
            Cvar_SetFloat("cl_backspeed", speed);
        } else if (!strcmp(item.cvar, "m_pitch")) {
            // Inverting keeps the size of the value and turns its sign, so a speed the player has
            // set is not lost.
            Cvar_SetFloat("m_pitch", -Cvar_ValueOr("m_pitch", 0));
        }
        return;
    }
    float v = Cvar_ValueOr(item.cvar, 0) + item.step * dir;
    // The range is applied first and the fog rule after it, as the rule depends on the other cvar.
    v = std::clamp(v, item.low, item.high);
    // The fog's start and end keep 500 units between them.
    if (!strcmp(item.cvar, "gl_fogstart")) {
        float end = Cvar_ValueOr("gl_fogend", 0);
        // With the end at 1000, the start stops at 500: a step to 550 is pulled back.
        if (v > end - 500) v = end - 500;
    } else if (!strcmp(item.cvar, "gl_fogend")) {
        float start = Cvar_ValueOr("gl_fogstart", 0);
        // With the start at 300, the end can't go below 800.
        if (v < start + 500) v = start + 500;
    }
    Cvar_SetFloat(item.cvar, v);
}

// Two rows are not on simply by being nonzero: Always Run needs a forward speed above 200, and
// Invert Mouse a negative pitch. A row without a cvar is off.
static int M_ItemOn(const MenuItem &item) {
    if (item.cvar && !strcmp(item.cvar, "cl_forwardspeed")) return Cvar_ValueOr("cl_forwardspeed", 0) > 200;
    if (item.cvar && !strcmp(item.cvar, "m_pitch")) return Cvar_ValueOr("m_pitch", 0) < 0;
    return item.cvar && Cvar_ValueOr(item.cvar, 0) != 0;
}

static void M_Settings_Draw() {
    SettingsPage page = M_Settings(m_state);
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/p_option.lmp");
    for (int row = 0; row < page.count; row++) {
        const MenuItem &item = page.items[row];
        int y = 32 + 8 * row;
        M_Print(16, y, item.label);
        if (item.kind == MenuItem::Slider) {
            // Turns the cvar's own range into the 0 to 1 that the slider draws. Values set outside
            // the range from the console are limited by the slider code.
            float shown = (Cvar_ValueOr(item.cvar, 0) - item.shownOffset) * item.shownScale;
            // Sliders and switches start at the same x, 220, to the right of the cursor column at
            // 200.
            M_PaintColouredSlider(y, 220, shown, item.colour);
        } else if (item.cvar) {
            M_DrawOnOff(220, y, M_ItemOn(item));
        }
    }
    M_DrawCursor(200, 32 + 8 * *page.cursor);
}

static void M_Settings_Key(int key) {
    SettingsPage page = M_Settings(m_state);
    if (M_MoveCursor(key, page.cursor, page.count)) return;
    if (key == K_ESCAPE) {
        M_Menu_Options_f();
        return;
    }
    int dir;
    // Enter counts as a step to the right, so it also flips a toggle; keys other than these three
    // are ignored.
    if (key == K_LEFTARROW)
        dir = -1;
    else if (key == K_RIGHTARROW || key == K_ENTER)
        dir = 1;
    else
        return;
    if (key == K_ENTER) m_entersound = 1;
    const MenuItem &item = page.items[*page.cursor];
    // Opens the key page instead of changing a value, and has to come before M_ChangeItem, since
    // this row has no cvar name.
    if (m_state == m_controls && *page.cursor == 0) {
        M_Menu_Keys_f();
        return;
    }
    S_LocalSound("misc/menu3.wav");
    M_ChangeItem(item, dir);
}

// ---------------------------------------------------------------------------------------------
// Key bindings

struct BindAction {
    // Used both as the text to bind and as the prefix that finds keys already bound. It goes
    // inside a quoted bind line, so it must hold no double quote.
    const char *command;
    const char *label;
};
static const BindAction kBindActions[] = {
    {"+attack", "attack"},
    {"impulse 10", "change weapon"},
    {"+jump", "jump / swim up"},
    {"+forward", "walk forward"},
    {"+back", "backpedal"},
    {"+moveleft", "step left"},
    {"+moveright", "step right"},
    {"+left", " turn left"},
    {"+right", " turn right"},
    {"+speed", " run"},
    {"+strafe", " sidestep"},
    {"+lookup", " look up"},
    {"+lookdown", " look down"},
    {"centerview", " center view"},
    {"+mlook", " mouse look"},
    {"+klook", " keyboard look"},
    {"+moveup", "swim up"},
    {"+movedown", "swim down"},
    {"toggle mod_focus", " flashlight"},
    {"messagemode3", " fast command"},
    {"toggleviewmode", " toggleviewmodes"},
    {"addbot", "*add bot"},
    {"delbot", "*del bot"},
    {"menu main", "*show localmenu"},
    {"screenshot", " screenshot"},
};
constexpr int kNumBindActions = (int)std::size(kBindActions);

static int M_BoundTo(int key, const char *command) {
    const char *b = keybindings[key];
    // A binding counts when it begins with the command, so "+jump; wait" is listed under +jump. An
    // empty binding matches none of the listed commands.
    return b && !strncmp(b, command, strlen(command));
}

// Gives the two lowest-numbered keys for the command, with -1 for those not found. Since keys[0]
// is filled first, keys[1] is set only when keys[0] is.
void M_FindKeysForCommand(const char *command, int keys[2]) {
    keys[0] = keys[1] = -1;
    int count = 0;
    for (int j = 0; j < 256 && count < 2; j++)
        if (M_BoundTo(j, command)) keys[count++] = j;
}

void M_UnbindCommand(const char *command) {
    // Clears every match, including a third or later key that the page doesn't show.
    for (int j = 0; j < 256; j++)
        if (M_BoundTo(j, command)) Key_AssignBinding(j, "");
}

void M_Menu_Keys_f() {
    M_OpenPage(m_keys);
}

static void M_Keys_Draw() {
    M_DrawPicCentred(4, "gfx/ttl_cstm.lmp");
    if (m_keys_grab)
        M_Print(12, 32, "Press a key or button for this action");
    else
        M_Print(18, 32, "Enter to change, backspace to clear");
    for (int i = 0; i < kNumBindActions; i++) {
        int y = 48 + 8 * i;
        M_Print(16, y, kBindActions[i].label);
        int keys[2];
        M_FindKeysForCommand(kBindActions[i].command, keys);
        if (keys[0] == -1) {
            M_Print(156, y, "???");
            continue;
        }
        // The name lives in a buffer of the key code that the next lookup may reuse: copy it.
        char first[64];
        snprintf(first, sizeof first, "%s", Key_NumberToName(keys[0]));
        M_Print(156, y, first);
        if (keys[1] != -1) {
            // Glyphs are 8 pixels wide, so the second key is placed by the length of the first
            // name. UPARROW has 7 letters: x is 156 + 56 = 212, "or" goes at 220 and the second
            // name at 244.
            int x = 156 + 8 * (int)strlen(first);
            M_Print(x + 8, y, "or");
            M_Print(x + 32, y, Key_NumberToName(keys[1]));
        }
    }
    if (m_keys_grab)
        M_DrawCharacter(146, 48 + 8 * m_keys_cursor, '=');
    else
        M_DrawCursor(146, 48 + 8 * m_keys_cursor);
}

static void M_Keys_Key(int key) {
    // While a key is awaited, this branch takes it whole, so arrows and enter can be bound instead
    // of moving the cursor.
    if (m_keys_grab) {
        S_LocalSound("misc/menu1.wav");
        // Escape cancels, and the backquote can't be bound from here; both end the wait without a
        // change.
        if (key != K_ESCAPE && key != '`') {
            const char *name = Key_NumberToName(key);
            if (strchr(name, '"')) {
                // The quote key's name cannot stand inside the quoted bind line: the line would
                // run on into the commands queued after it.
                Key_AssignBinding(key, kBindActions[m_keys_cursor].command);
            } else {
                char line[256];
                snprintf(line, sizeof line, "bind \"%s\" \"%s\"\n", name,
                         kBindActions[m_keys_cursor].command);
                // Placed ahead of text already in the queue, so the new binding is made before
                // older queued commands run.
                Cbuf_PrependText(line);
            }
        }
        m_keys_grab = 0;
        return;
    }
    switch (key) {
    case K_ESCAPE: M_Menu_Options_f(); return;
    case K_UPARROW:
    case K_LEFTARROW:
        S_LocalSound("misc/menu1.wav");
        m_keys_cursor = M_Wrap(m_keys_cursor - 1, kNumBindActions);
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        S_LocalSound("misc/menu1.wav");
        m_keys_cursor = M_Wrap(m_keys_cursor + 1, kNumBindActions);
        return;
    case K_ENTER: {
        S_LocalSound("misc/menu2.wav");
        int keys[2];
        M_FindKeysForCommand(kBindActions[m_keys_cursor].command, keys);
        // The page shows two keys per action. When both places are taken, the old keys are cleared
        // first so the new one is visible; with one key bound, it is kept and the new one becomes
        // the second.
        if (keys[1] != -1) M_UnbindCommand(kBindActions[m_keys_cursor].command);
        m_keys_grab = 1;
        return;
    }
    case K_BACKSPACE:
    case K_DEL:
        S_LocalSound("misc/menu2.wav");
        M_UnbindCommand(kBindActions[m_keys_cursor].command);
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Class select

static const char *const kClassPictures[8] = {
    "gfx/mech/mech3.lmp", "gfx/mech/spider3.lmp", "gfx/mech/fallen3.lmp", "gfx/mech/harv3.lmp",
    "gfx/mech/zepe3.lmp", "gfx/mech/herc3.lmp",   "gfx/mech/mamu3.lmp",   "gfx/mech/heav3.lmp",
};

void M_Menu_ClassSelect_f() {
    M_OpenPage(m_classselect);
}

static void M_ClassSelect_Draw() {
    M_Print(16, 22, ".:: Select your Class ::.");
    // The cursor indexes the picture table directly, so the row count passed to M_MoveCursor must
    // equal the table's 8 entries.
    M_DrawPicCentred(60, kClassPictures[m_class_cursor]);
}

static void M_ClassSelect_Key(int key) {
    if (M_MoveCursor(key, &m_class_cursor, 8)) return;
    switch (key) {
    case K_LEFTARROW:
    case K_RIGHTARROW: S_LocalSound("misc/menu3.wav"); return;
    case K_ENTER:
        M_Close();
        // The rows map to consecutive impulses: the first sends 33 and the eighth, with the cursor
        // at 7, sends 40.
        Cbuf_AddText(COM_TempFormat("impulse %i\n", 33 + m_class_cursor));
        return;
    case K_ESCAPE: M_Close(); return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Help

void M_Menu_Help_f() {
    M_OpenPage(m_help);
}

static void M_Help_Draw() {
    char path[32];
    // Pages run from 0 to 5 and are named help0 to help5; the 6 passed to M_Wrap in the key
    // routine must match the pictures.
    snprintf(path, sizeof path, "gfx/help%i.lmp", m_help_page);
    M_DrawPic(0, 0, path);
}

static void M_Help_Key(int key) {
    switch (key) {
    case K_ESCAPE: M_Menu_Main_f(); return;
    case K_UPARROW:
    case K_RIGHTARROW:
        m_entersound = 1;
        m_help_page = M_Wrap(m_help_page + 1, 6);
        return;
    case K_DOWNARROW:
    case K_LEFTARROW:
        m_entersound = 1;
        m_help_page = M_Wrap(m_help_page - 1, 6);
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Quit

static const char *const kQuitMessages[32] = {
    "  I pity the fool who   ", "   tries to quit this   ", "         game.          ",
    "                        ", "                        ", "    There is no lame    ",
    "     excuses allowed    ", "                        ", "                        ",
    "    Don't quit......    ", "    I don't suck.       ", "                        ",
    "                        ", "      If you leave,     ", "   you'll be branded a  ",
    "       QUITTER!         ", "                        ", "      if (y)            ",
    "     self.netname =     ", "       'loser'          ", "                        ",
    "       Not enough!      ", "   Go kill some more!   ", "                        ",
    "                        ", " I am not through with  ", "        you yet.        ",
    "                        ", "      Poll results:     ", "      0% say yes        ",
    "      100% say no       ", "                        ",
};

void M_Menu_Quit_f() {
    // Opening the page over itself would store m_quit as the page to return to, and the way back
    // would be lost.
    if (m_state == m_quit && key_dest == key_menu) return;
    // Both are read before M_OpenPage, which overwrites key_dest and m_state.
    m_quit_wasInMenus = key_dest == key_menu;
    m_quit_prevstate = m_state;
    M_OpenPage(m_quit);
    // The mask gives 0 to 7, one for each group of four lines in the 32-line table.
    m_quit_message = Rand_Next() & 7;
}

static void M_Quit_Draw() {
    if (m_quit_wasInMenus && m_quit_prevstate != m_quit) {
        // The earlier page is drawn below the box by switching m_state for the length of a nested
        // M_DrawActive call. The flag stops the nested call from painting the background again,
        // and m_state is put back whatever that page did to it.
        m_state = m_quit_prevstate;
        m_recursiveDraw = 1;
        M_DrawActive();
        m_state = m_quit;
    }
    M_DrawFrameBox(56, 76, 24, 4);
    for (int i = 0; i < 4; i++)
        M_Print(64, 84 + 8 * i, kQuitMessages[m_quit_message * 4 + i]);
}

static void M_Quit_Key(int key) {
    switch (key) {
    case 'Y':
    case 'y':
        key_dest = key_console;
        Host_Quit_f();
        return;
    case 'N':
    case 'n':
    case K_ESCAPE:
        // The earlier page comes back with its state unchanged. If the question was opened from
        // the game or console, there is no page to return to and the menus close.
        if (m_quit_wasInMenus) {
            m_state = m_quit_prevstate;
            m_entersound = 1;
        } else {
            M_Close();
        }
        return;
    default: return;
    }
}

// ---------------------------------------------------------------------------------------------
// Multiplayer pages

int m_multiplayer_cursor, m_net_cursor, m_lanconfig_cursor = -1, m_setup_cursor, m_gameoptions_cursor,
                                        m_slist_cursor;
// Chosen on the multiplayer page, nonzero for joining and zero for hosting. The LAN page reads it
// for its rows, its title and what its second row starts.
int m_net_joining;
int m_lanconfig_port;
// Five digits and a terminator, enough for the highest port, 65535.
char m_lanconfig_portname[6];
char m_lanconfig_joinname[22];
char m_setup_hostname[16], m_setup_myname[16];
int m_setup_top, m_setup_bottom;
// The colours as they were when the page opened, so that accepting sends a color command only
// after a change.
static int m_setup_oldtop, m_setup_oldbottom;
int m_maxplayers, m_startepisode, m_startlevel;
double m_serverInfoMessageTime;
int m_serverInfoMessage;
// The page to go back to if a connect fails. The state is used only while m_return_onerror is set,
// which is done just before the connect is queued.
int m_return_state, m_return_onerror;
double m_searchCompleteTime;
int m_searchComplete, m_slist_sorted;
char m_mapnames[MENU_MAX_MAPS][MENU_MAP_NAME + 1];
int m_nummaps;

// The system has no serial or modem driver.
static const int serialAvailable = 0;

static int M_AnyNetwork() {
    return serialAvailable || ipxAvailable || tcpipAvailable;
}

// Cuts the text to fit, terminator included, and turns null into an empty string.
static void M_CopyText(char *dest, size_t size, const char *src) {
    snprintf(dest, size, "%s", src ? src : "");
}

// Characters that the queued command lines carry inside double quotes.
static int M_QuotableChar(int c) {
    // Accepts 32 to 126 except the double quote, which would end the quoted argument early. It
    // also serves as the filter for typed names.
    return c >= 32 && c < 127 && c != '"';
}

static int M_QuotableText(const char *text) {
    for (; *text; text++)
        if (!M_QuotableChar((unsigned char)*text)) return 0;
    return 1;
}

// Multiplayer page

void M_Menu_MultiPlayer_f() {
    M_OpenPage(m_multiplayer);
}

static void M_MultiPlayer_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/p_multi.lmp");
    M_DrawPic(72, 32, "gfx/mp_menu.lmp");
    M_DrawAnimatedDot(m_multiplayer_cursor);
    if (!M_AnyNetwork()) M_Print(52, 148, "No Communications Available");
}

static void M_MultiPlayer_Key(int key) {
    if (M_MoveCursor(key, &m_multiplayer_cursor, 3)) return;
    if (key == K_ESCAPE) {
        M_Menu_Main_f();
        return;
    }
    if (key != K_ENTER) return;
    switch (m_multiplayer_cursor) {
    case 0:
    case 1:
        if (!M_AnyNetwork()) return;
        // Row 0 joins and row 1 hosts. This has to be set before the later pages open, as they
        // read it.
        m_net_joining = m_multiplayer_cursor == 0;
        M_Menu_Net_f();
        break;
    case 2: M_Menu_Setup_f(); break;
    default: break;
    }
}

// Network select

static int M_NetRowAvailable(int row) {
    switch (row) {
    case 0:
    case 1: return serialAvailable;
    case 2: return ipxAvailable;
    case 3: return tcpipAvailable;
    default: return 0;
    }
}

// From the row given on, the first available row in the direction (wrapping); the row itself when
// none is.
static int M_NextNetRow(int row, int dir) {
    // Four tries cover every row. With TCP/IP alone, going down from row 3 wraps to 0 and passes
    // 0, 1 and 2 before returning to 3. If nothing is available, four steps end back on the row
    // given.
    for (int n = 0; n < 4; n++) {
        if (M_NetRowAvailable(row)) return row;
        row = M_Wrap(row + dir, 4);
    }
    return row;
}

static const char *const kNetHelp[4][4] = {
    {"                        ", " Two computers connected", "   through two modems.  ",
     "                        "},
    {"                        ", " Two computers connected", " by a null-modem cable. ",
     "                        "},
    {" Novell network LANs    ", " or Windows 95 DOS-box. ", "                        ",
     "(LAN=Local Area Network)"},
    {" Commonly used to play  ", " over the Internet, but ", " also used on a Local   ",
     " Area Network.          "},
};

void M_Menu_Net_f() {
    M_OpenPage(m_net);
    // The remembered row may have no driver, so the cursor moves forward to the first one that
    // has.
    m_net_cursor = M_NextNetRow(M_Wrap(m_net_cursor, 4), 1);
}

static void M_Net_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/p_multi.lmp");
    M_DrawPic(72, 70, ipxAvailable ? "gfx/netmen3.lmp" : "gfx/dim_ipx.lmp");
    M_DrawPic(72, 89, tcpipAvailable ? "gfx/netmen4.lmp" : "gfx/dim_tcp.lmp");
    M_DrawFrameBox(56, 134, 24, 4);
    // The first index is the network row and the second the line of its help text, so both tables
    // and pictures follow the same row order.
    for (int i = 0; i < 4; i++)
        M_Print(64, 142 + 8 * i, kNetHelp[m_net_cursor][i]);
    M_DrawAnimatedDot(m_net_cursor);
}

static void M_Net_Key(int key) {
    switch (key) {
    case K_ESCAPE: M_Menu_MultiPlayer_f(); return;
    case K_UPARROW:
    case K_DOWNARROW: {
        int dir = key == K_UPARROW ? -1 : 1;
        S_LocalSound("misc/menu1.wav");
        m_net_cursor = M_NextNetRow(M_Wrap(m_net_cursor + dir, 4), dir);
        return;
    }
    case K_ENTER:
        m_entersound = 1;
        // Only these two rows have a LAN page; the others do nothing beyond the sound.
        if (m_net_cursor == 2 || m_net_cursor == 3) {
            // A fresh visit shows no reason left from an earlier failed connect.
            m_return_reason[0] = 0;
            M_Menu_LanConfig_f();
        }
        return;
    default: return;
    }
}

// LAN configuration

static const int kLanRowY[3] = {72, 92, 124};

static int M_LanTcp() {
    return m_net_cursor == 3;
}

void M_Menu_LanConfig_f() {
    M_OpenPage(m_lanconfig);
    // The first visit starts at the address field when joining over TCP/IP and at the search or OK
    // row otherwise. Later visits keep the last row.
    if (m_lanconfig_cursor == -1) m_lanconfig_cursor = m_net_joining && M_LanTcp() ? 2 : 1;
    // The address field exists only when joining, so a cursor left there from an earlier join
    // moves up to OK.
    if (!m_net_joining && m_lanconfig_cursor == 2) m_lanconfig_cursor = 1;
    m_lanconfig_port = net_hostport;
    // The port is masked to 16 bits for display, which keeps it within the five digits the buffer
    // holds.
    snprintf(m_lanconfig_portname, sizeof m_lanconfig_portname, "%u", (unsigned)m_lanconfig_port & 0xffff);
}

static void M_LanConfig_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    Pic *title = M_Pic("gfx/p_multi.lmp");
    // The text below is lined up with the left edge of the centred title, so the width is needed
    // here and not just the picture.
    int basex = (320 - (title ? title->width : 0)) / 2;
    M_DrawPic(basex, 4, "gfx/p_multi.lmp");
    char line[64];
    snprintf(line, sizeof line, "%s - %s", m_net_joining ? "Join Game" : "New Game",
             M_LanTcp() ? "TCP/IP" : "IPX");
    M_Print(basex, 32, line);
    basex += 8;
    M_Print(basex, 52, "Address:");
    M_Print(basex + 9 * 8, 52, M_LanTcp() ? my_tcpip_address : my_ipx_address);

    M_Print(basex, kLanRowY[0], "Port");
    M_DrawFrameBox(basex + 8 * 8, kLanRowY[0] - 8, 6, 1);
    M_Print(basex + 9 * 8, kLanRowY[0], m_lanconfig_portname);
    if (m_net_joining) {
        M_Print(basex, kLanRowY[1], "Search for local games...");
        M_Print(basex, 108, "Join game at:");
        M_DrawFrameBox(basex + 8, kLanRowY[2] - 8, 22, 1);
        M_Print(basex + 16, kLanRowY[2], m_lanconfig_joinname);
    } else {
        M_DrawFrameBox(basex, kLanRowY[1] - 8, 2, 1);
        M_Print(basex + 8, kLanRowY[1], "OK");
    }
    M_DrawCursor(basex - 8, kLanRowY[M_Wrap(m_lanconfig_cursor, 3)]);
    if (m_return_reason[0]) M_Print(basex, 148, m_return_reason);
}

// Clears the demo and takes the typed port before a game is started or joined over the LAN.
static void M_PrepareConnection() {
    // Queued before the page's next step, so it runs ahead of any connect or map command added
    // later.
    Cbuf_AddText("stopdemo\n");
    if (m_net_cursor == 0 || m_net_cursor == 1) Cbuf_AddText("com1 enable\n");
    // The typed port takes effect here and not while it is being edited.
    if (m_net_cursor == 2 || m_net_cursor == 3) net_hostport = m_lanconfig_port;
}

// Appends or erases at the end of the text; there is no cursor within it. `accept` decides which
// characters are allowed, and a key is ignored when it would leave no room for the terminator.
// Backspace is tested first because its code, 127, is below 128 too.
static void M_EditLine(char *text, size_t size, int key, int (*accept)(int)) {
    size_t len = strlen(text);
    if (key == K_BACKSPACE) {
        if (len) text[len - 1] = 0;
    } else if (key < 128 && accept(key) && len + 1 < size) {
        text[len] = (char)key;
        text[len + 1] = 0;
    }
}

static int M_Digit(int c) {
    return c >= '0' && c <= '9';
}

static void M_LanConfig_Key(int key) {
    switch (key) {
    case K_ESCAPE: M_Menu_Net_f(); break;
    case K_UPARROW:
        S_LocalSound("misc/menu1.wav");
        m_lanconfig_cursor = M_Wrap(m_lanconfig_cursor - 1, 3);
        // When hosting there are two rows: going up from row 0 wraps to 2, which isn't there, so
        // it becomes 1. The way down below turns 2 into 0 instead.
        if (!m_net_joining && m_lanconfig_cursor == 2) m_lanconfig_cursor = 1;
        break;
    case K_DOWNARROW:
        S_LocalSound("misc/menu1.wav");
        m_lanconfig_cursor = M_Wrap(m_lanconfig_cursor + 1, 3);
        if (!m_net_joining && m_lanconfig_cursor == 2) m_lanconfig_cursor = 0;
        break;
    case K_ENTER:
        if (m_lanconfig_cursor == 1) {
            m_entersound = 1;
            M_PrepareConnection();
            if (m_net_joining)
                M_Menu_Search_f();
            else
                M_Menu_GameOptions_f();
        } else if (m_lanconfig_cursor == 2 && m_net_joining) {
            // The page is noted before M_Close, which resets m_state; a failed connect then comes
            // back here.
            m_return_state = m_state;
            m_return_onerror = 1;
            M_Close();
            Cbuf_AddText(COM_TempFormat("connect \"%s\"\n", m_lanconfig_joinname));
        }
        break;
    // Other keys are text for whichever field the cursor is on: digits for the port, quotable
    // characters for the address. Row 1 has no field.
    default:
        if (m_lanconfig_cursor == 0)
            M_EditLine(m_lanconfig_portname, sizeof m_lanconfig_portname, key, M_Digit);
        else if (m_lanconfig_cursor == 2)
            M_EditLine(m_lanconfig_joinname, sizeof m_lanconfig_joinname, key, M_QuotableChar);
        break;
    }
    // The typed port counts when it fits; otherwise the previous one is shown again.
    long typed = strtol(m_lanconfig_portname, nullptr, 10);
    // If the port reads 6553 and a 6 is typed, 65536 is too large, so 6553 is written back. An
    // emptied field reads as 0 and shows "0"; typing 2 then gives "02", which is rewritten as "2".
    if (typed <= 65535) m_lanconfig_port = (int)typed;
    snprintf(m_lanconfig_portname, sizeof m_lanconfig_portname, "%u", (unsigned)m_lanconfig_port);
}

// Game options

struct LevelEntry {
    const char *name, *title;
};
struct EpisodeEntry {
    const char *title;
    // A range in the level table: `first` is the index of the opening level and `count` the number
    // that follow from there.
    int first, count;
};

// The level sets list the levels the demo game has: its two levels in the order they are played,
// the test room with its start points for a deathmatch, and (standard game only) every map found.
// Each set's first level of its first episode is "start".
static const LevelEntry kLevels[] = {
    {"start", "The Hall"},
    {"second", "The Yard"},
    {"test1", "Test Room"},
};
static const EpisodeEntry kEpisodes[] = {
    {"Welcome to Sardovin", 0, 1},
    {"The Demo", 0, 2},
    {"Deathmatch Arena", 2, 1},
    {"Extra Maps", 0, 0}, // the map list
};

// These two episode lists index the same kLevels table as the standard one, so reordering the
// levels affects all three.
static const EpisodeEntry kSombrelEpisodes[] = {
    {"Welcome to Sombrel", 0, 1},
    {"The Demo", 0, 2},
    {"Deathmatch Arena", 2, 1},
};
static const EpisodeEntry kWayfarEpisodes[] = {
    {"Welcome to Wayfar", 0, 1},
    {"The Demo", 0, 2},
    {"Deathmatch Arena", 2, 1},
};

struct LevelSet {
    const LevelEntry *levels;
    const EpisodeEntry *episodes;
    int numEpisodes;
    int hasMapList; // the last episode lists the map list
};

// Chosen anew on each call from the game flags. The returned pointers lead to static tables and
// may be kept.
static LevelSet M_LevelSet() {
    if (com_wayfar) return {kLevels, kWayfarEpisodes, (int)std::size(kWayfarEpisodes), 0};
    if (com_sombrel) return {kLevels, kSombrelEpisodes, (int)std::size(kSombrelEpisodes), 0};
    return {kLevels, kEpisodes, (int)std::size(kEpisodes), 1};
}

static int M_EpisodeLevelCount(const LevelSet &set, int episode) {
    if (episode < 0 || episode >= set.numEpisodes) return 0;
    // The last episode takes its size from the maps found on disk, not from the 0 in the table.
    if (set.hasMapList && episode == set.numEpisodes - 1) return m_nummaps;
    return set.episodes[episode].count;
}

static void M_LevelAt(const LevelSet &set, int episode, int level, const char **name, const char **title) {
    *name = *title = "";
    // An index out of range leaves both texts empty instead of failing, which the page also uses
    // to tell that there is nothing to start.
    int count = M_EpisodeLevelCount(set, episode);
    if (level < 0 || level >= count) return;
    if (set.hasMapList && episode == set.numEpisodes - 1) {
        *name = m_mapnames[level];
        *title = "Extra Map";
        return;
    }
    // Episode 2 starts at index 2, so its level 0 is "test1".
    const LevelEntry &e = set.levels[set.episodes[episode].first + level];
    *name = e.name;
    *title = e.title;
}

// One y for each cursor row. The gaps set the begin button and the level choice apart, and the
// count of 9 is repeated in the draw and key code.
static const int kGameOptionY[9] = {40, 56, 64, 72, 80, 88, 96, 112, 120};

void M_Menu_GameOptions_f() {
    M_OpenPage(m_gameoptions);
    m_maxplayers = svs.maxclients;
    // A game with one player slot can't serve as a multiplayer default, so the highest allowed
    // count is offered instead.
    if (m_maxplayers < 2) m_maxplayers = svs.maxclientslimit;
}

static const char *M_TeamplayText(int mode) {
    // The extra modes exist for this game alone. Modes 1 and 2 fall through to the common texts,
    // and an unknown mode reads as Off.
    if (com_wayfar) {
        switch (mode) {
        case 3: return "Tag";
        case 4: return "Capture the Flag";
        case 5: return "One Flag CTF";
        case 6: return "Three Team CTF";
        default: break;
        }
    }
    if (mode == 1) return "No Friendly Fire";
    if (mode == 2) return "Friendly Fire";
    return "Off";
}

static void M_GameOptions_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/p_multi.lmp");
    M_DrawFrameBox(152, 32, 10, 1);
    M_Print(160, 40, "begin game");

    char text[64];
    M_Print(0, 56, "      Max players");
    snprintf(text, sizeof text, "%i", m_maxplayers);
    M_Print(160, 56, text);

    M_Print(0, 64, "        Game Type");
    M_Print(160, 64, Cvar_ValueOr("coop", 0) != 0 ? "Cooperative" : "Deathmatch");

    M_Print(0, 72, "        Teamplay");
    M_Print(160, 72, M_TeamplayText(Q_FloatToInt(Cvar_ValueOr("teamplay", 0))));

    static const char *const kSkills[4] = {"Easy difficulty", "Normal difficulty", "Hard difficulty",
                                           "Nightmare difficulty"};
    M_Print(0, 80, "            Skill");
    // The cvar can hold anything, so it is limited before it indexes the four names.
    M_Print(160, 80, kSkills[std::clamp(Q_FloatToInt(Cvar_ValueOr("skill", 0)), 0, 3)]);

    M_Print(0, 88, "       Frag Limit");
    int frags = Q_FloatToInt(Cvar_ValueOr("fraglimit", 0));
    if (frags == 0)
        M_Print(160, 88, "none");
    else {
        snprintf(text, sizeof text, "%i frags", frags);
        M_Print(160, 88, text);
    }

    M_Print(0, 96, "       Time Limit");
    int minutes = Q_FloatToInt(Cvar_ValueOr("timelimit", 0));
    if (minutes == 0)
        M_Print(160, 96, "none");
    else {
        snprintf(text, sizeof text, "%i minutes", minutes);
        M_Print(160, 96, text);
    }

    LevelSet set = M_LevelSet();
    M_Print(0, 112, "         Episode");
    if (m_startepisode >= 0 && m_startepisode < set.numEpisodes)
        M_Print(160, 112, set.episodes[m_startepisode].title);
    M_Print(0, 120, "           Level");
    const char *name, *title;
    M_LevelAt(set, m_startepisode, m_startlevel, &name, &title);
    M_Print(160, 120, title);
    M_Print(160, 128, name);

    M_DrawCursor(144, kGameOptionY[M_Wrap(m_gameoptions_cursor, 9)]);

    if (m_serverInfoMessage) {
        // The notice stays for five seconds and is taken down by the first frame drawn after that.
        if (host_realtime - m_serverInfoMessageTime < 5.0) {
            static const char *const kWarning[4] = {"  More than 4 players   ", " requires using command ",
                                                    "line parameters; please ", "   see techinfo.txt.    "};
            M_DrawFrameBox(56, 138, 24, 4);
            for (int i = 0; i < 4; i++)
                M_Print(64, 146 + 8 * i, kWarning[i]);
        } else {
            m_serverInfoMessage = 0;
        }
    }
}

// The next episode in the direction that has levels (the map list may be empty).
static int M_StepEpisode(const LevelSet &set, int episode, int dir) {
    // Tries each episode once at most. With no maps found, stepping right from episode 2 passes
    // the empty list and lands on 0.
    for (int n = 0; n < set.numEpisodes; n++) {
        episode = M_Wrap(episode + dir, set.numEpisodes);
        if (M_EpisodeLevelCount(set, episode) > 0) return episode;
    }
    return 0;
}

// Changes the value on the cursor's row by one step, with dir -1 or 1. Most settings are cvars and
// change at once; the player count, episode and level are page variables that take effect when the
// game is begun.
static void M_GameOptions_Change(int dir) {
    LevelSet set = M_LevelSet();
    switch (m_gameoptions_cursor) {
    case 1:
        m_maxplayers += dir;
        // Going past the limit puts the count back and starts the notice, timed from now.
        if (m_maxplayers > svs.maxclientslimit) {
            m_maxplayers = svs.maxclientslimit;
            m_serverInfoMessage = 1;
            m_serverInfoMessageTime = host_realtime;
        }
        if (m_maxplayers < 2) m_maxplayers = 2;
        break;
    case 2: Cvar_SetFloat("coop", Cvar_ValueOr("coop", 0) != 0 ? 0 : 1); break;
    case 3: {
        // The highest mode number, not the number of modes: stepping runs from 0 to 6 or from 0 to
        // 2, with both ends joined.
        int count = com_wayfar ? 6 : 2;
        int mode = Q_FloatToInt(Cvar_ValueOr("teamplay", 0)) + dir;
        if (mode > count) mode = 0;
        if (mode < 0) mode = count;
        Cvar_SetFloat("teamplay", (float)mode);
        break;
    }
    // Skill stops at its ends, unlike the limits below, which wrap.
    case 4: Cvar_SetFloat("skill", std::clamp(Cvar_ValueOr("skill", 0) + dir, 0.0f, 3.0f)); break;
    case 5: {
        float v = Cvar_ValueOr("fraglimit", 0) + 10 * dir;
        // Steps of ten with both ends joined: 100 goes on to 0, which means no limit, and 0 goes
        // back to 100. The time limit works the same way in fives up to 60.
        if (v > 100) v = 0;
        if (v < 0) v = 100;
        Cvar_SetFloat("fraglimit", v);
        break;
    }
    case 6: {
        float v = Cvar_ValueOr("timelimit", 0) + 5 * dir;
        if (v > 60) v = 0;
        if (v < 0) v = 60;
        Cvar_SetFloat("timelimit", v);
        break;
    }
    case 7:
        m_startepisode = M_StepEpisode(set, m_startepisode, dir);
        // The new episode may have fewer levels, so the old level number can't be kept.
        m_startlevel = 0;
        break;
    case 8: m_startlevel = M_Wrap(m_startlevel + dir, M_EpisodeLevelCount(set, m_startepisode)); break;
    default: break;
    }
}

static void M_GameOptions_Key(int key) {
    if (M_MoveCursor(key, &m_gameoptions_cursor, 9)) return;
    switch (key) {
    case K_ESCAPE: M_Menu_Net_f(); return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        // The begin row has no value to change.
        if (m_gameoptions_cursor == 0) return;
        S_LocalSound("misc/menu3.wav");
        M_GameOptions_Change(key == K_LEFTARROW ? -1 : 1);
        return;
    case K_ENTER: {
        if (m_gameoptions_cursor != 0) {
            S_LocalSound("misc/menu3.wav");
            M_GameOptions_Change(1);
            return;
        }
        S_LocalSound("misc/menu2.wav");
        LevelSet set = M_LevelSet();
        const char *name, *title;
        M_LevelAt(set, m_startepisode, m_startlevel, &name, &title);
        // An empty name means the episode or level index is out of range, and nothing is queued.
        if (!*name) return;
        // The commands run in the order queued: leave the running game, set up the player limit,
        // then load the map.
        if (sv.active) Cbuf_AddText("disconnect\n");
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText(COM_TempFormat("maxplayers %u\n", (unsigned)m_maxplayers));
        SCR_ShowLoadingPlaque();
        Cbuf_AddText(COM_TempFormat("map %s\n", name));
        return;
    }
    default: return;
    }
}

// Search and server list

void M_Menu_Search_f() {
    key_dest = key_menu;
    m_state = m_search;
    // Opened without M_OpenPage, since this page is entered without a sound of its own.
    m_entersound = 0;
    slistSilent = 1;
    slistLocal = 0;
    // Must be cleared for each search, or the wait after an empty result would be timed from the
    // previous one.
    m_searchComplete = 0;
    NET_Slist_f();
}

static void M_Search_Draw() {
    M_DrawPicCentred(4, "gfx/p_multi.lmp");
    M_DrawFrameBox(108, 32, 12, 1);
    M_Print(116, 40, "Searching...");
    // The search advances from the draw routine: as long as it runs, each frame gives the network
    // polls a turn.
    if (slistInProgress) {
        NET_RunPolls();
        return;
    }
    // The first frame after the search ends notes the time, from which the three seconds below are
    // counted.
    if (!m_searchComplete) {
        m_searchComplete = 1;
        m_searchCompleteTime = host_realtime;
    }
    // The list page is opened from within drawing; this frame still shows the search box and the
    // next one the list.
    if (hostCacheCount) {
        M_Menu_ServerList_f();
        return;
    }
    M_Print(72, 64, "No Zarth servers found");
    // The message stays for three seconds, then the LAN page returns by itself.
    if (host_realtime - m_searchCompleteTime < 3.0) return;
    M_Menu_LanConfig_f();
}

void M_Menu_ServerList_f() {
    // A new list means the cursor returns to the top and the entries are sorted before they are
    // first drawn.
    M_OpenPage(m_slist);
    m_slist_cursor = 0;
    m_slist_sorted = 0;
}

static void M_SortServerList() {
    // The count is limited to the array's size, as it is wherever the list is read.
    int count = std::clamp(hostCacheCount, 0, HOSTCACHESIZE);
    std::stable_sort(hostcache, hostcache + count, [](const HostCacheEntry &a, const HostCacheEntry &b) {
        // The comparison is bounded by the field's size, so a name that fills it without a
        // terminator is not read past its end. Equal names keep the order they arrived in.
        return strncmp(a.name, b.name, sizeof a.name) < 0;
    });
}

static void M_ServerList_Draw() {
    // Sorting waits for the first draw and is then skipped until the flag is cleared, so rows
    // don't move under the cursor.
    if (!m_slist_sorted) {
        M_SortServerList();
        m_slist_sorted = 1;
    }
    M_DrawPicCentred(4, "gfx/p_multi.lmp");
    int count = std::clamp(hostCacheCount, 0, HOSTCACHESIZE);
    for (int n = 0; n < count; n++) {
        const HostCacheEntry &h = hostcache[n];
        char line[64];
        // Both text columns are padded and cut to 15 characters, which keeps the player counts
        // aligned. A server that gives no maximum is listed without counts.
        if (h.maxusers)
            snprintf(line, sizeof line, "%-15.15s %-15.15s %2u/%2u", h.name, h.map, (unsigned)h.users,
                     (unsigned)h.maxusers);
        else
            snprintf(line, sizeof line, "%-15.15s %-15.15s", h.name, h.map);
        M_Print(16, 32 + 8 * n, line);
    }
    M_DrawCursor(0, 32 + 8 * m_slist_cursor);
    if (m_return_reason[0]) M_Print(16, 148, m_return_reason);
}

static void M_ServerList_Key(int key) {
    int count = std::clamp(hostCacheCount, 0, HOSTCACHESIZE);
    switch (key) {
    case K_ESCAPE: M_Menu_LanConfig_f(); return;
    case K_SPACE: M_Menu_Search_f(); return;
    case K_UPARROW:
    case K_LEFTARROW:
        S_LocalSound("misc/menu1.wav");
        m_slist_cursor = M_Wrap(m_slist_cursor - 1, count);
        return;
    case K_DOWNARROW:
    case K_RIGHTARROW:
        S_LocalSound("misc/menu1.wav");
        m_slist_cursor = M_Wrap(m_slist_cursor + 1, count);
        return;
    case K_ENTER: {
        S_LocalSound("misc/menu2.wav");
        // With no servers the cursor is 0 and so is the count, so enter stops here.
        if (m_slist_cursor < 0 || m_slist_cursor >= count) return;
        // One zero byte more than the field, so a name that fills it completely is still
        // terminated after the copy.
        char cname[sizeof hostcache[0].cname + 1] = {0};
        memcpy(cname, hostcache[m_slist_cursor].cname, sizeof hostcache[0].cname);
        // The connect name ends up inside a quoted command line.
        if (!M_QuotableText(cname)) return;
        m_return_state = m_state;
        m_return_onerror = 1;
        // The list is sorted again if a failed connect brings this page back.
        m_slist_sorted = 0;
        M_Close();
        Cbuf_AddText(COM_TempFormat("connect \"%s\"\n", cname));
        return;
    }
    default: return;
    }
}

// Player setup

static const int kSetupRowY[5] = {40, 56, 80, 104, 140};

void M_Menu_Setup_f() {
    M_OpenPage(m_setup);
    // The page edits copies, so leaving with escape changes nothing. Names longer than the 15
    // characters that fit are cut.
    M_CopyText(m_setup_myname, sizeof m_setup_myname, cl_name.string);
    M_CopyText(m_setup_hostname, sizeof m_setup_hostname, hostname.string);
    int color = Q_FloatToInt(cl_color.value);
    // The cvar packs both colours, shirt in the upper four bits: 77 is 4 x 16 + 13, shirt 4 and
    // trousers 13. Values of 14 and 15 are lowered to 13, the last one offered here.
    m_setup_top = m_setup_oldtop = std::clamp((color >> 4) & 15, 0, 13);
    m_setup_bottom = m_setup_oldbottom = std::clamp(color & 15, 0, 13);
}

// Builds a palette map that leaves all colours alone except two rows of 16: entries 16 to 31 take
// the shirt colour and 96 to 111 the trousers.
void M_BuildTranslation(int top, int bottom, byte translation[256]) {
    for (int i = 0; i < 256; i++)
        translation[i] = (byte)i;
    top = std::clamp(top, 0, 13) * 16;
    bottom = std::clamp(bottom, 0, 13) * 16;
    for (int j = 0; j < 16; j++) {
        // Rows from 128 up are laid in reverse. Shirt 4 maps 16 to 31 onto 64 to 79 in order,
        // while shirt 8 maps them onto 143 down to 128.
        translation[16 + j] = (byte)(top < 128 ? top + j : top + 15 - j);
        translation[96 + j] = (byte)(bottom < 128 ? bottom + j : bottom + 15 - j);
    }
}

static void M_Setup_Draw() {
    M_DrawPic(16, 4, "gfx/qplaque.lmp");
    M_DrawPicCentred(4, "gfx/p_multi.lmp");
    M_Print(64, 40, "Hostname");
    M_DrawFrameBox(160, 32, 16, 1);
    M_Print(168, 40, m_setup_hostname);
    M_Print(64, 56, "Your name");
    M_DrawFrameBox(160, 48, 16, 1);
    M_Print(168, 56, m_setup_myname);
    M_Print(64, 80, "Shirt color");
    M_Print(64, 104, "Pants color");
    M_DrawFrameBox(64, 132, 14, 1);
    M_Print(72, 140, "Accept Changes");
    M_DrawPic(160, 64, "gfx/bigbox.lmp");
    byte translation[256];
    M_BuildTranslation(m_setup_top, m_setup_bottom, translation);
    // The preview is left out if its picture is missing. The hook is told here because this
    // picture bypasses M_DrawPic.
    if (Pic *p = M_Pic("gfx/menuplyr.lmp")) {
        if (menu_drawHook)
            menu_drawHook({MenuDrawItem::PlayerPicture, "gfx/menuplyr.lmp", M_Left() + 172, 72, 0});
        Draw_ColormappedPlayerPic(translation, M_Left() + 172, 72, p);
    }
    M_DrawCursor(56, kSetupRowY[M_Wrap(m_setup_cursor, 5)]);
}

static int M_Printable(int c) {
    return M_QuotableChar(c);
}

static void M_Setup_Key(int key) {
    if (M_MoveCursor(key, &m_setup_cursor, 5)) return;
    switch (key) {
    case K_ESCAPE: M_Menu_MultiPlayer_f(); return;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        if (m_setup_cursor < 2 || m_setup_cursor > 3) return;
        S_LocalSound("misc/menu3.wav");
        // Adding 13 and taking the remainder by 14 steps back by one without going negative: 0
        // becomes 13, and 5 becomes 18 % 14 = 4.
        if (m_setup_cursor == 2)
            m_setup_top = (m_setup_top + (key == K_LEFTARROW ? 13 : 1)) % 14;
        else
            m_setup_bottom = (m_setup_bottom + (key == K_LEFTARROW ? 13 : 1)) % 14;
        return;
    case K_ENTER:
        if (m_setup_cursor == 0 || m_setup_cursor == 1) return;
        if (m_setup_cursor == 2 || m_setup_cursor == 3) {
            // Enter on a colour row acts as the right arrow, sound included.
            M_Setup_Key(K_RIGHTARROW);
            return;
        }
        // Only what differs is sent. The name and colours go through the command queue, while the
        // host name is set at once.
        if (strcmp(cl_name.string, m_setup_myname))
            Cbuf_AddText(COM_TempFormat("name \"%s\"\n", m_setup_myname));
        if (strcmp(hostname.string, m_setup_hostname)) Cvar_Set("hostname", m_setup_hostname);
        if (m_setup_top != m_setup_oldtop || m_setup_bottom != m_setup_oldbottom)
            Cbuf_AddText(COM_TempFormat("color %i %i\n", m_setup_top, m_setup_bottom));
        m_entersound = 1;
        M_Menu_MultiPlayer_f();
        return;
    default:
        // Text goes to the two name fields; on other rows the key is dropped.
        if (m_setup_cursor == 0)
            M_EditLine(m_setup_hostname, sizeof m_setup_hostname, key, M_Printable);
        else if (m_setup_cursor == 1)
            M_EditLine(m_setup_myname, sizeof m_setup_myname, key, M_Printable);
        return;
    }
}

// The connect return state

void M_ReturnOnConnectError() {
    // Does nothing unless a connect was started from a page here, so a failure from a console
    // command doesn't open the menu.
    if (!m_return_onerror) return;
    key_dest = key_menu;
    m_state = m_return_state;
    // Used once; each connect from a page has to set it again.
    m_return_onerror = 0;
}

void M_ConnectSucceeded() {
    // Clears the request so that a later failure doesn't bring up the old page.
    m_return_onerror = 0;
}

// The map list

static void M_AddMaps(const std::string &dir) {
    std::vector<std::string> names;
    Plat_FindFiles(dir.c_str(), "*.bsp", &names);
    for (const std::string &n : names) {
        // Files beyond the list's capacity are left out.
        if (m_nummaps >= MENU_MAX_MAPS) return;
        // The name is cut at its first dot, so "yard.bsp" gives "yard", then shortened to what an
        // entry holds.
        std::string name = n.substr(0, n.find('.'));
        M_CopyText(m_mapnames[m_nummaps], sizeof m_mapnames[0], name.substr(0, MENU_MAP_NAME).c_str());
        m_nummaps++;
    }
}

void M_ListMaps() {
    // The list is rebuilt from the start, so calling this again doesn't double the entries.
    m_nummaps = 0;
    std::string base = host_parms.basedir ? host_parms.basedir : ".";
    // The command line's directory wins over the host's, provided a value follows the option.
    int i = COM_ArgIndex("-basedir");
    if (i && i + 1 < com_argc) base = com_argv[i + 1];
    M_AddMaps(base + "/vo1/maps");
    const char *slash = strrchr(com_gamedir, '/');
    const char *gamename = slash ? slash + 1 : com_gamedir;
    // Only a game directory whose name doesn't begin with "vo1" is added, since the base maps have
    // been listed above.
    if (strncmp(gamename, "vo1", 3)) M_AddMaps(std::string(com_gamedir) + "/maps");
}

// ---------------------------------------------------------------------------------------------
// Commands and dispatch

void M_ToggleMenu_f() {
    m_entersound = 1;
    if (key_dest == key_menu) {
        // From a subpage the first toggle goes to the main page and the next one closes the menus.
        if (m_state != m_main) {
            M_Menu_Main_f();
            return;
        }
        M_Close();
        return;
    }
    // With the console open, the toggle is passed on to it and no page opens.
    if (key_dest == key_console) {
        Con_ToggleConsole_f();
        return;
    }
    M_Menu_Main_f();
}

void M_RegisterMenuCommands() {
    // The names become console commands, so pages can be opened from bindings and typed text as
    // well as from other pages.
    Cmd_AddCommand("togglemenu", M_ToggleMenu_f);
    Cmd_AddCommand("menu_main", M_Menu_Main_f);
    Cmd_AddCommand("menu_singleplayer", M_Menu_SinglePlayer_f);
    Cmd_AddCommand("menu_load", M_Menu_Load_f);
    Cmd_AddCommand("menu_save", M_Menu_Save_f);
    Cmd_AddCommand("menu_multiplayer", M_Menu_MultiPlayer_f);
    Cmd_AddCommand("menu_setup", M_Menu_Setup_f);
    Cmd_AddCommand("menu_options", M_Menu_Options_f);
    Cmd_AddCommand("menu_controls", M_Menu_Controls_f);
    Cmd_AddCommand("menu_keys", M_Menu_Keys_f);
    Cmd_AddCommand("menu_sound", M_Menu_Sound_f);
    Cmd_AddCommand("menu_video", M_Menu_Video_f);
    Cmd_AddCommand("menu_misc", M_Menu_Misc_f);
    Cmd_AddCommand("help", M_Menu_Help_f);
    Cmd_AddCommand("menu_quit", M_Menu_Quit_f);
    Cmd_AddCommand("menu_misc2", M_Menu_ClassSelect_f);
    Cmd_AddCommand("emenus", M_Menu_Edit_f);
    Cvar_RegisterVariable(&samplerate);
}

void M_DrawActive() {
    // Both are tested because some paths leave the menus by changing key_dest and keep m_state as
    // it was.
    if (m_state == m_none || key_dest != key_menu) return;
    if (!m_recursiveDraw) {
        // With the console showing, its backdrop covers the whole screen behind the page;
        // otherwise the game picture is dimmed.
        if (scr_con_current) {
            if (menu_drawHook) menu_drawHook({MenuDrawItem::Backdrop, nullptr, 0, 0, 0});
            Draw_ConsoleBackdrop(vid.height);
            S_FrameExtraUpdate();
        } else {
            if (menu_drawHook) menu_drawHook({MenuDrawItem::Dim, nullptr, 0, 0, 0});
            Draw_DimScreen();
        }
    } else {
        // Cleared as soon as it is seen, so it holds for this nested call and not for the next
        // frame.
        m_recursiveDraw = 0;
    }

    // A page's draw routine may change m_state, as the search does; the new page is then drawn
    // from the next frame on.
    switch (m_state) {
    case m_main: M_Main_Draw(); break;
    case m_singleplayer: M_SinglePlayer_Draw(); break;
    case m_load:
    case m_save: M_LoadSave_Draw(); break;
    case m_multiplayer: M_MultiPlayer_Draw(); break;
    case m_setup: M_Setup_Draw(); break;
    case m_net: M_Net_Draw(); break;
    case m_options: M_Options_Draw(); break;
    case m_controls:
    case m_sound:
    case m_video:
    case m_misc: M_Settings_Draw(); break;
    case m_keys: M_Keys_Draw(); break;
    case m_classselect: M_ClassSelect_Draw(); break;
    case m_menueditor: M_Edit_Draw(); break;
    case m_help: M_Help_Draw(); break;
    case m_quit: M_Quit_Draw(); break;
    case m_lanconfig: M_LanConfig_Draw(); break;
    case m_gameoptions: M_GameOptions_Draw(); break;
    case m_search: M_Search_Draw(); break;
    case m_slist: M_ServerList_Draw(); break;
    default: break;
    }

    // Played after the page has been drawn, so the pictures a new page needs are fetched before
    // the sound starts.
    if (m_entersound) {
        S_LocalSound("misc/menu2.wav");
        m_entersound = 0;
    }
    IN_AccumulateMouse();
    if (Cvar_ValueOr("snd_noextraupdate", 0) == 0) S_MixToDevice();
}

void M_KeyActive(int key) {
    // Must list the same pages as the switch in M_DrawActive; a page missing here would show but
    // ignore its keys.
    switch (m_state) {
    case m_main: M_Main_Key(key); return;
    case m_singleplayer: M_SinglePlayer_Key(key); return;
    case m_load:
    case m_save: M_LoadSave_Key(key); return;
    case m_multiplayer: M_MultiPlayer_Key(key); return;
    case m_setup: M_Setup_Key(key); return;
    case m_net: M_Net_Key(key); return;
    case m_options: M_Options_Key(key); return;
    case m_controls:
    case m_sound:
    case m_video:
    case m_misc: M_Settings_Key(key); return;
    case m_keys: M_Keys_Key(key); return;
    case m_classselect: M_ClassSelect_Key(key); return;
    case m_menueditor: M_Edit_Key(key); return;
    case m_help: M_Help_Key(key); return;
    case m_quit: M_Quit_Key(key); return;
    case m_lanconfig: M_LanConfig_Key(key); return;
    case m_gameoptions: M_GameOptions_Key(key); return;
    case m_search: return; // the search runs by itself
    case m_slist: M_ServerList_Key(key); return;
    default: return;
    }
}
