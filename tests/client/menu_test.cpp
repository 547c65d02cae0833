// The classic and multiplayer menus driven by synthetic key events through the key dispatcher:
// page navigation, the cvars the settings pages change, key binding, the quit question, the save
// slots, the LAN, game-option, search, server-list and setup pages, and every page drawn through
// the 2D layer on an offscreen GL context.
#include <gtest/gtest.h>

#include <filesystem>

#include "../render/render2_env.h"
#include "audio.h"
#include "net.h"
#include "net/net_dgrm.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <unistd.h>

// Called by AddressSanitizer at start-up under this exact unmangled name. Engine data is kept
// until the process ends, and leak detection would turn that into a failed run.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

// Filled by Record and emptied by Take, which is how a test sees the commands a menu action
// queued.
std::vector<std::string> &Ran() {
    static std::vector<std::string> lines;
    return lines;
}
// Stands in for commands such as `map` and `connect`, so a test can check what a page asks for
// without starting a game. Arguments are joined by single spaces and their quotes are gone, so a
// quoted address appears bare.
void Record() {
    std::string line;
    for (int i = 0; i < cmd_argc; i++)
        line += (i ? " " : "") + std::string(Cmd_ArgAt(i));
    Ran().push_back(line);
}

// Owns a copy of the name, so frames can be compared after the drawing code has returned.
struct Item {
    MenuDrawItem::Kind kind;
    std::string name;
    int x, y, value;
};
std::vector<Item> &Items() {
    static std::vector<Item> items;
    return items;
}
// Glyphs and the dimming may come without a name; null is stored as "", which the lookups then
// search for.
void RecordItem(const MenuDrawItem &i) {
    Items().push_back({i.kind, i.name ? i.name : "", i.x, i.y, i.value});
}

int glyphCount;
// Counts glyphs that reach the 2D layer, a level below the menu items that RecordItem sees.
void CountGlyph(int, int, int, int, const float *) {
    glyphCount++;
}
// Adds the colour to a glyph's character and position, which the recorded menu items do not carry.
struct GlyphQuad {
    int c, x, y;
    float r, g, b;
};
std::vector<GlyphQuad> &GlyphQuads() {
    static std::vector<GlyphQuad> quads;
    return quads;
}
// Needs rgba to point at three floats or more; the alpha value is not kept.
void RecordGlyph(int c, int x, int y, int, const float *rgba) {
    GlyphQuads().push_back({c, x, y, rgba[0], rgba[1], rgba[2]});
}

// Cvars the settings pages change, registered here when no module of the test has them.
const char *const kMenuCvars[][2] = {
    {"sensitivity", "3"}, {"cl_forwardspeed", "200"}, {"cl_backspeed", "200"}, {"m_pitch", "0.022"},
    {"lookspring", "0"},  {"lookstrafe", "0"},        {"bgmvolume", "1"},      {"volume", "0.7"},
    {"impaim", "0"},      {"chase_active", "0"},      {"gl_clear", "0"},       {"r_drawviewmodel", "1"},
    {"in_mlook", "0"},    {"r_bobbing", "0"},         {"r_wave", "0"},         {"mapshots", "0"},
    {"viewsize", "100"},  {"brightness", "1"},        {"r_shadows", "0"},      {"r_wateralpha", "1"},
    {"con_alpha", "0"},   {"sbar_alpha", "0"},        {"gl_glows", "0"},       {"gl_fogenable", "0"},
    {"gl_fogstart", "0"}, {"gl_fogend", "1000"},      {"gl_fogred", "0"},      {"cl_bobq2", "0"},
    {"coop", "0"},        {"teamplay", "0"},          {"skill", "1"},          {"fraglimit", "0"},
    {"timelimit", "0"},   {"snd_noextraupdate", "0"}, {"sv_skyvalue", "0"},
};

// The menus, key bindings, client and server all live in globals, so tests share one engine and
// SetUp returns the parts they touch to a fixed start: no server, not connected, menu closed,
// cursors at the top. A test that changes other globals has to put them back itself.
class MenuTest : public ::testing::Test {
  protected:
    r2env::World &world = r2env::Start();

    void SetUp() override {
        static bool done;
        // Commands and cvars stay registered for the whole process, so a second registration by
        // the next test is avoided.
        if (!done) {
            done = true;
            Key_Startup();
            M_RegisterMenuCommands();
            // Created with new and not deleted, because the registered cvar has to outlive the
            // test that added it. Those that a linked module registered already are left as they
            // are.
            for (auto &c : kMenuCvars)
                if (!Cvar_Find(c[0])) Cvar_RegisterVariable(new Cvar{c[0], c[1]});
            for (Cvar *v : {&cl_name, &cl_color, &hostname})
                if (!Cvar_Find(v->name)) Cvar_RegisterVariable(v);
            // Record takes the place of the commands the pages queue, so their text is captured
            // rather than acted on.
            for (const char *name : {"map", "maxplayers", "disconnect", "load", "save", "impulse", "connect",
                                     "listen", "stopdemo", "name", "color", "playdemo", "com1"})
                Cmd_AddCommand(name, Record);
        }
        // Restores the default values after a test that moved sliders or switches.
        for (auto &c : kMenuCvars)
            Cvar_Set(c[0], c[1]);
        Cmd_ExecuteText(src_command, "unbindall");
        // Runs what an earlier test left queued before Ran is cleared; in the other order those
        // commands would show up in this test's list.
        Run();
        Ran().clear();
        Items().clear();
        menu_drawHook = RecordItem;
        glyphCount = 0;
        key_dest = key_game;
        key_count = 0;
        key_shiftdown = 0;
        m_state = m_none;
        m_keys_grab = 0;
        m_main_cursor = m_singleplayer_cursor = m_load_cursor = m_options_cursor = m_help_page = 0;
        m_controls_cursor = m_keys_cursor = m_sound_cursor = m_video_cursor = m_misc_cursor = 0;
        m_multiplayer_cursor = m_net_cursor = m_setup_cursor = m_gameoptions_cursor = m_slist_cursor = 0;
        // Minus one means no row has been chosen yet, so the LAN page picks its own first row: 1
        // for a new game, 2 for joining.
        m_lanconfig_cursor = -1;
        m_return_onerror = 0;
        m_return_reason[0] = 0;
        sv.active = 0;
        cl.intermission = 0;
        svs.maxclients = 1;
        svs.maxclientslimit = 8;
        cls.state = ca_disconnected;
        cls.demoplayback = 0;
        cls.demonum = -1;
        for (auto &d : cls.demos)
            d[0] = 0;
        scr_con_current = 0;
        // TCP/IP alone is available, which leaves row 3 as the one usable row of the network page.
        tcpipAvailable = 1;
        ipxAvailable = 0;
        com_wayfar = com_sombrel = 0;
        // Fixed time, so blinking and timed messages depend on what a test adds to it.
        host_realtime = 10;
        hostCacheCount = 0;
    }
    // Clears the glyph hook too, because an assertion can leave a test before it takes its own
    // hook off.
    void TearDown() override {
        menu_drawHook = nullptr;
        draw_glyphHook = nullptr;
        key_dest = key_game;
    }

    // A queued command may queue more text, so the buffer is run several times.
    static void Run() {
        for (int i = 0; i < 4; i++)
            Cbuf_RunQueued();
    }
    // Runs the queue first, then hands over the lines and empties the list, so the next call
    // returns just what came after this one.
    static std::vector<std::string> Take() {
        Run();
        auto lines = Ran();
        Ran().clear();
        return lines;
    }
    // Sends press and release, so the dispatcher does not take the next press of the same key for
    // a repeat.
    static void Press(int key) {
        Key_DispatchEvent(key, 1);
        Key_DispatchEvent(key, 0);
    }
    static void Press(int key, int times) {
        for (int i = 0; i < times; i++)
            Press(key);
    }
    // The cast keeps characters above 127 positive as key numbers.
    static void Type(const std::string &text) {
        for (char c : text)
            Press((unsigned char)c);
    }
    static void Open(const char *command) { Cmd_ExecuteText(src_command, command); }
    static int Left() { return (vid.width - 320) / 2; }
    // Drops the previous frame's items first, so checks see one frame. Drawing also moves some
    // pages on: the search page changes state from here.
    static void Draw() {
        Items().clear();
        Draw_Begin2D();
        M_DrawActive();
    }
    // The first drawn item of a kind with this name (text or picture path), or a marker.
    static Item Find(MenuDrawItem::Kind kind, const std::string &name) {
        for (const Item &i : Items())
            if (i.kind == kind && i.name == name) return i;
        // The marker's y of -9999 lets a test check that something was not drawn, and its name
        // makes a failure readable.
        return {kind, name + " (not drawn)", -9999, -9999, 0};
    }
    static bool Drawn(MenuDrawItem::Kind kind, const std::string &name, int x, int y) {
        for (const Item &i : Items())
            if (i.kind == kind && i.name == name && i.x == x && i.y == y) return true;
        return false;
    }
    // Keeps drawing order, which puts a slider's thumb after its bar.
    static std::vector<Item> GlyphsAt(int y) {
        std::vector<Item> out;
        for (const Item &i : Items())
            if (i.kind == MenuDrawItem::Glyph && i.y == y) out.push_back(i);
        return out;
    }
    // The cvar must be registered; its pointer is used without a check.
    static float Value(const char *name) { return Cvar_Find(name)->value; }
};

TEST_F(MenuTest, EscapeOpensTheMainPageAndKeysWalkThePages) {
    Press(K_ESCAPE);
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(m_state, m_main);

    Press(K_UPARROW); // wraps to the last row
    EXPECT_EQ(m_main_cursor, 4);
    // From row 4 three presses go through 0 and 1 to 2, so the wrap works downwards too.
    Press(K_DOWNARROW, 3);
    EXPECT_EQ(m_main_cursor, 2);
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_options);
    // The options page keeps its row when a subpage closes, so one DOWN before each ENTER reaches
    // the next subpage. Escape from the key bindings goes to the options, not back to the controls
    // page that opened them.
    struct Step {
        int key;
        int state;
    } steps[] = {
        {K_ENTER, m_controls}, {K_ENTER, m_keys},        {K_ESCAPE, m_options},    {K_DOWNARROW, m_options},
        {K_ENTER, m_sound},    {K_ESCAPE, m_options},    {K_DOWNARROW, m_options}, {K_ENTER, m_video},
        {K_ESCAPE, m_options}, {K_DOWNARROW, m_options}, {K_ENTER, m_misc},        {K_ESCAPE, m_options},
        {K_ESCAPE, m_main},
    };
    for (const Step &s : steps) {
        Press(s.key);
        EXPECT_EQ(m_state, s.state) << "after key " << s.key;
        EXPECT_EQ(key_dest, key_menu);
    }
    // The help pages wrap both ways; Escape goes back to the main page.
    m_main_cursor = 3;
    Press(K_ENTER);
    ASSERT_EQ(m_state, m_help);
    // LEFT from page 0 wraps to 5. UP goes forward here, so two presses lead from 5 over 0 to 1.
    Press(K_LEFTARROW);
    EXPECT_EQ(m_help_page, 5);
    Press(K_UPARROW, 2);
    EXPECT_EQ(m_help_page, 1);
    Press(K_ESCAPE);
    EXPECT_EQ(m_state, m_main);

    Press(K_ESCAPE);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(m_state, m_none);
}

// The keys as the window delivers them (scan codes, the arrows as extended keys), from the console
// the game starts at: Escape opens the main page, the arrows and Enter reach the sound page, RIGHT
// raises the volume.
TEST_F(MenuTest, WindowKeysOpenTheMenuAndMoveASlider) {
    // Packs a Windows-style key message: the scan code from bit 16, the extended flag in bit 24,
    // and for a release bits 30 and 31 set. The shifts are done unsigned, as they reach the sign
    // bit.
    auto key = [](int scan, bool extended) {
        int32_t lparam = (int32_t)((uint32_t)scan << 16 | (extended ? 1u << 24 : 0u));
        VID_WindowProc(nullptr, PLAT_WM_KEYDOWN, 0, lparam);
        VID_WindowProc(nullptr, PLAT_WM_KEYUP, 0, (int32_t)((uint32_t)lparam | 3u << 30));
    };
    // The arrows share their scan codes with the numeric keypad, so the extended flag has to be
    // passed with them below.
    const int escape = 0x01, enter = 0x1c, up = 0x48, down = 0x50, right = 0x4d;
    key_dest = key_console;
    key(escape, false);
    ASSERT_EQ(key_dest, key_menu);
    EXPECT_EQ(m_state, m_main);
    // Two steps down from row 0 reach the options row.
    key(down, true);
    key(down, true);
    key(enter, false);
    EXPECT_EQ(m_state, m_options);
    key(down, true);
    key(enter, false);
    EXPECT_EQ(m_state, m_sound);
    // Row 1 of the sound page is the volume, and one step adds 0.05 to the 0.7 set by SetUp.
    key(down, true);
    key(right, true);
    EXPECT_NEAR(Value("volume"), 0.75f, 1e-6);
    key(up, true);
    key(escape, false);
    key(escape, false);
    EXPECT_EQ(m_state, m_main);
    key(escape, false);
    EXPECT_EQ(key_dest, key_game);
}

TEST_F(MenuTest, ToggleMenuGoesToTheMainPageThenCloses) {
    Open("menu_video");
    ASSERT_EQ(m_state, m_video);
    // From a subpage the first toggle goes up to the main page; it takes a second one to close the
    // menu.
    Open("togglemenu");
    EXPECT_EQ(m_state, m_main);
    EXPECT_EQ(key_dest, key_menu);
    Open("togglemenu");
    EXPECT_EQ(m_state, m_none);
    EXPECT_EQ(key_dest, key_game);
    // Over the console (not connected) the console's own toggle opens the main page instead.
    key_dest = key_console;
    Open("togglemenu");
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(m_state, m_main);
}

TEST_F(MenuTest, EscapeOnTheMainPageResumesTheDemoLoop) {
    snprintf(cls.demos[0], sizeof cls.demos[0], "intro");
    snprintf(cls.demos[1], sizeof cls.demos[1], "second");
    // Demo 1 is next in the loop. Opening the menu stores that number and sets demonum to -1;
    // closing from the main page restores it, plays "second" and moves on to 2.
    cls.demonum = 1;
    Press(K_ESCAPE);
    EXPECT_EQ(cls.demonum, -1) << "the loop stops while the menu is open";
    Open("menu_options");
    // Opening the main page again must not store the -1 over the saved number.
    Press(K_ESCAPE); // options -> main keeps the saved number
    Press(K_ESCAPE);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Take(), std::vector<std::string>{"playdemo second"});
    EXPECT_EQ(cls.demonum, 2);

    // Connected: the number comes back but no demo starts.
    cls.demonum = 0;
    cls.state = ca_connected;
    Press(K_ESCAPE);
    Press(K_ESCAPE);
    EXPECT_EQ(cls.demonum, 0);
    EXPECT_TRUE(Take().empty());
}

// One settings change: the page, the row, the key, the cvar's value before and after.
struct SettingCase {
    const char *page;
    // Rows are counted from the top, so this is also the number of DOWN presses made.
    int row;
    int key;
    const char *cvar;
    const char *before;
    float after;
};

TEST_F(MenuTest, SettingsPagesChangeTheirCvarsWithinTheirLimits) {
    // The cases sit at the ends of the ranges. Sensitivity moves by 0.5, so 1.2 going down would
    // be 0.7 and stops at 1. Brightness runs backwards: RIGHT lowers it by 0.05, and 0.52 stops at
    // 0.5 instead of 0.47. A value already at its limit, such as 11 or 64, stays there.
    const SettingCase cases[] = {
        {"menu_controls", 1, K_RIGHTARROW, "sensitivity", "3", 3.5f},
        {"menu_controls", 1, K_LEFTARROW, "sensitivity", "1.2", 1},
        {"menu_controls", 1, K_ENTER, "sensitivity", "11", 11},
        {"menu_controls", 3, K_RIGHTARROW, "m_pitch", "0.022", -0.022f},
        {"menu_controls", 4, K_LEFTARROW, "lookspring", "0", 1},
        {"menu_sound", 1, K_LEFTARROW, "volume", "0.5", 0.45f},
        {"menu_sound", 1, K_RIGHTARROW, "volume", "0.98", 1},
        {"menu_sound", 0, K_LEFTARROW, "bgmvolume", "0.02", 0},
        {"menu_misc", 1, K_ENTER, "chase_active", "1", 0},
        {"menu_misc", 7, K_RIGHTARROW, "r_wave", "20", 20},
        {"menu_misc", 7, K_RIGHTARROW, "r_wave", "4", 5},
        {"menu_video", 0, K_LEFTARROW, "viewsize", "100", 90},
        {"menu_video", 0, K_RIGHTARROW, "viewsize", "115", 120},
        {"menu_video", 1, K_RIGHTARROW, "brightness", "1", 0.95f},
        {"menu_video", 1, K_RIGHTARROW, "brightness", "0.52", 0.5f},
        {"menu_video", 6, K_RIGHTARROW, "gl_glows", "0", 1},
        {"menu_video", 12, K_RIGHTARROW, "gl_fogstart", "480", 500}, // 500 below the end of 1000
        {"menu_video", 12, K_RIGHTARROW, "gl_fogstart", "500", 500},
        {"menu_video", 12, K_LEFTARROW, "gl_fogstart", "20", 0},
        {"menu_video", 28, K_RIGHTARROW, "sv_skyvalue", "64", 64},
        {"menu_video", 24, K_RIGHTARROW, "cl_bobq2", "1", 1.5f},
    };
    for (const SettingCase &c : cases) {
        Cvar_Set(c.cvar, c.before);
        Open(c.page);
        Press(K_DOWNARROW, c.row);
        Press(c.key);
        // Steps such as 0.05 have no exact binary form, so the comparison allows a small
        // difference.
        EXPECT_NEAR(Value(c.cvar), c.after, 1e-5) << c.page << " row " << c.row << " from " << c.before;
        EXPECT_EQ(key_dest, key_menu);
        Press(K_ESCAPE);
        EXPECT_EQ(m_state, m_options);
        // The pages remember their rows, and the next case counts its DOWN presses from row 0.
        m_controls_cursor = m_sound_cursor = m_video_cursor = m_misc_cursor = 0;
    }
}

TEST_F(MenuTest, AlwaysRunFogEndAndBindKeysRow) {
    Open("menu_controls");
    // Row 2 is a switch over two cvars: both speeds go to 400 together and back to 200 together.
    Press(K_DOWNARROW, 2);
    Cvar_Set("cl_forwardspeed", "200");
    Press(K_RIGHTARROW);
    EXPECT_EQ(Value("cl_forwardspeed"), 400);
    EXPECT_EQ(Value("cl_backspeed"), 400);
    Press(K_LEFTARROW);
    EXPECT_EQ(Value("cl_forwardspeed"), 200);
    EXPECT_EQ(Value("cl_backspeed"), 200);
    // Row 0 opens the key bindings by LEFT, RIGHT or ENTER.
    m_controls_cursor = 0;
    Press(K_LEFTARROW);
    EXPECT_EQ(m_state, m_keys);

    // The fog end stays 500 above the start, even past its own limit.
    Cvar_Set("gl_fogstart", "3800");
    Cvar_Set("gl_fogend", "4096");
    Open("menu_video");
    Press(K_DOWNARROW, 13);
    // LEFT would lower 4096, but the end may not come closer to the start than 500, so it becomes
    // 3800 + 500 = 4300.
    Press(K_LEFTARROW);
    EXPECT_EQ(Value("gl_fogend"), 4300);
}

TEST_F(MenuTest, SettingsPagesDrawLabelsSwitchesAndSliders) {
    Cvar_Set("volume", "0.5");
    Open("menu_sound");
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "          Sound Volume", Left() + 16, 40));
    // The slider at x 220: ends at 212 and 300, the thumb at 220 + 0.5 x 72.
    std::vector<Item> row = GlyphsAt(40);
    // Captures row by reference, so it also works on the glyphs of the later frame assigned to
    // row. Positions are returned relative to the page's left edge.
    auto at = [&](int c) {
        std::vector<int> xs;
        for (const Item &i : row)
            if (i.value == c) xs.push_back(i.x - Left());
        return xs;
    };
    EXPECT_EQ(at(128), std::vector<int>{212});
    // Ten middle pieces, 8 units each, fill the bar from 220 to 300.
    EXPECT_EQ(at(129).size(), 10u);
    EXPECT_EQ(at(130), std::vector<int>{300});
    // 220 + 0.5 * 72 = 256.
    EXPECT_EQ(at(131), std::vector<int>{256});
    EXPECT_EQ(Find(MenuDrawItem::Dim, "").x, 0) << "the game is dimmed behind the page";

    Cvar_Set("chase_active", "1");
    Open("menu_misc");
    Draw();
    // Settings rows are 8 units apart from y 32, so y 40 is row 1, the chase_active switch. The
    // row above it is still off, which shows both colour codes in one frame.
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "&f090  on&r", Left() + 220, 40));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "&f900  off&r", Left() + 220, 32));
    // Brightness 0.75 shows as (1 - 0.75) x 2 = 0.5 of the bar.
    Cvar_Set("brightness", "0.75");
    Open("menu_video");
    Draw();
    row = GlyphsAt(40);
    EXPECT_EQ(at(131), std::vector<int>{256});

    // The fog colour sliders reach the screen in their colours, where the plain ones are.
    Cvar_Set("gl_fogred", "1");
    // The hook is set for this one frame; the colour is checked where glyphs reach the 2D layer.
    GlyphQuads().clear();
    draw_glyphHook = RecordGlyph;
    Draw();
    draw_glyphHook = nullptr;
    std::vector<GlyphQuad> red;
    for (const GlyphQuad &q : GlyphQuads())
        if (q.y == 32 + 8 * 14 && q.c >= 128 && q.c <= 131) red.push_back(q);
    // Two ends, ten middle pieces and the thumb make 13 glyphs. At the full value of 1 the thumb
    // is at 220 + 72 = 292.
    ASSERT_EQ(red.size(), 13u);
    EXPECT_EQ(red.front().x - Left(), 212);
    EXPECT_EQ(red.back().c, 131);
    EXPECT_EQ(red.back().x - Left(), 220 + 72);
    for (const GlyphQuad &q : red)
        EXPECT_TRUE(q.r == 1 && q.g == 0 && q.b == 0) << q.c << " at " << q.x;
}

TEST_F(MenuTest, BindingAThirdKeyRemovesBothEarlierOnes) {
    Key_AssignBinding('a', "+jump");
    Key_AssignBinding('b', "+jumpfar"); // a longer binding that begins with the action counts too
    Open("menu_keys");
    Press(K_DOWNARROW, 2);
    Draw();
    // The second name is placed after the first one's width: "a" takes 8 units, "or" follows 8
    // further on and "b" 32 after the first name's end. Rows start at y 48, so row 2 is at 64.
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "a", Left() + 156, 64));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "or", Left() + 156 + 8 + 8, 64));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "b", Left() + 156 + 8 + 32, 64));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "???", Left() + 156, 48)) << "attack has no key";

    // Two keys are bound already, so waiting for a third clears both at once, before the new key
    // is known.
    Press(K_ENTER);
    EXPECT_EQ(m_keys_grab, 1);
    EXPECT_STREQ(keybindings['a'], "");
    EXPECT_STREQ(keybindings['b'], "");
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Press a key or button for this action", Left() + 12, 32));
    // The cursor changes to '=' while the page waits for a key.
    EXPECT_EQ(Find(MenuDrawItem::Glyph, "").value, '=');
    Press('c');
    EXPECT_EQ(m_keys_grab, 0);
    Run();
    ASSERT_NE(keybindings['c'], nullptr);
    EXPECT_STREQ(keybindings['c'], "+jump");
    EXPECT_EQ(m_state, m_keys);

    // With one key bound, ENTER keeps it and the next key is added.
    Press(K_ENTER);
    Press(K_SPACE);
    Run();
    EXPECT_STREQ(keybindings['c'], "+jump");
    EXPECT_STREQ(keybindings[K_SPACE], "+jump");

    // Escape and the grave accent end the wait without binding.
    Press(K_DOWNARROW); // walk forward
    Press(K_ENTER);
    Press(K_ESCAPE);
    // The cancelled wait leaves the cursor on the same action, so ENTER starts it again.
    Press(K_ENTER);
    Press('`');
    Run();
    EXPECT_EQ(m_state, m_keys);
    // A key that was not bound before may hold a null pointer rather than an empty text, so both
    // count as unbound.
    EXPECT_EQ(keybindings[K_ESCAPE] ? std::string(keybindings[K_ESCAPE]) : "", "");
    EXPECT_EQ(keybindings['`'] ? std::string(keybindings['`']) : "", "");

    // The quote key binds too, and the commands queued after it still run on their own.
    Press(K_ENTER);
    Cbuf_AddText("stopdemo\n");
    // With shift down the apostrophe key arrives as the double quote, which is the character that
    // ends up bound.
    key_shiftdown = 1;
    Press('\'');
    key_shiftdown = 0;
    EXPECT_STREQ(keybindings['"'], "+forward");
    EXPECT_EQ(Take(), std::vector<std::string>{"stopdemo"});
    // Unbinds the quote again before the clearing check below.
    Key_AssignBinding('"', "");

    // Backspace clears every key of the action.
    Press(K_UPARROW);
    // Both keys bound earlier in this test, 'c' and space, belong to the row above.
    Press(K_BACKSPACE);
    EXPECT_STREQ(keybindings['c'], "");
    EXPECT_STREQ(keybindings[K_SPACE], "");
    Press(K_ESCAPE);
    EXPECT_EQ(m_state, m_options);
}

TEST_F(MenuTest, QuitQuestionReturnsToItsPageOrCloses) {
    Open("menu_options");
    Open("menu_quit");
    EXPECT_EQ(m_state, m_quit);
    Draw();
    // The page below is drawn first, then the box with the four lines of one message.
    EXPECT_NE(Find(MenuDrawItem::Picture, "gfx/p_option.lmp").y, -9999);
    EXPECT_TRUE(Drawn(MenuDrawItem::Picture, "gfx/box_tl.lmp", Left() + 56, 76));
    // The message is four lines of 24 characters at y 84, 92, 100 and 108. Counting by place and
    // length keeps the test independent of which message is shown.
    int lines = 0;
    for (const Item &i : Items())
        if (i.kind == MenuDrawItem::Text && i.x == Left() + 64 && i.y >= 84 && i.y <= 108 &&
            i.name.size() == 24)
            lines++;
    EXPECT_EQ(lines, 4);
    Open("menu_quit"); // already open: the remembered page stays
    // Had the second menu_quit remembered the quit page itself, N would return to the question
    // instead of the options.
    Press('n');
    EXPECT_EQ(m_state, m_options);
    EXPECT_EQ(key_dest, key_menu);

    // From the console the question closes the menu on N or Escape.
    for (int key : {(int)'N', (int)K_ESCAPE}) {
        key_dest = key_console;
        Open("menu_quit");
        EXPECT_EQ(key_dest, key_menu);
        Draw();
        // With no page open beforehand, nothing is drawn below the box.
        EXPECT_EQ(Find(MenuDrawItem::Picture, "gfx/p_option.lmp").y, -9999);
        Press(key);
        EXPECT_EQ(key_dest, key_game);
        EXPECT_EQ(m_state, m_none);
    }
    // Other keys leave the question open.
    Open("menu_quit");
    Press('x');
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_quit);
}

TEST_F(MenuTest, QuitQuestionYesQuits) {
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // which matters when the process already has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The quit happens in a child process, so the menu state of this process stays untouched. The
    // empty pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
            Open("menu_quit");
            Press('y');
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MenuTest, SaveSlotsShowTheirCommentsAndQueueLoadAndSave) {
    std::string dir = com_gamedir;
    // The comment is the second line of a save, with underscores standing for spaces. The other
    // files are an overlong comment, an empty file and a file that ends after its first line.
    testsupport::WriteFile(dir + "/s0.sav", "5\nmy_saved_game\n1 2 3\n");
    testsupport::WriteFile(dir + "/s3.sav", "5\n" + std::string(60, 'x') + "\n");
    testsupport::WriteFile(dir + "/s5.sav", "");
    testsupport::WriteFile(dir + "/s6.sav", "version\n");
    Open("menu_load");
    EXPECT_EQ(m_state, m_load);
    EXPECT_STREQ(m_filenames[0], "my saved game");
    EXPECT_EQ(m_loadable[0], 1);
    EXPECT_EQ(std::string(m_filenames[3]), std::string(39, 'x'));
    // Slots 1 and 19 have no file, while 5 and 6 have one without a comment line; they look the
    // same on the page.
    for (int i : {1, 5, 6, 19}) {
        EXPECT_STREQ(m_filenames[i], "--- UNUSED SLOT ---") << i;
        EXPECT_EQ(m_loadable[i], 0) << i;
    }
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "my saved game", Left() + 16, 32));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "--- UNUSED SLOT ---", Left() + 16, 32 + 8 * 19));

    // UP from slot 0 wraps to 19, RIGHT wraps back; an unused slot loads nothing.
    Press(K_UPARROW);
    EXPECT_EQ(m_load_cursor, 19);
    // From 19 RIGHT wraps to 0 and DOWN goes to slot 1, which is unused, so ENTER keeps the page
    // open and queues nothing.
    Press(K_RIGHTARROW);
    Press(K_DOWNARROW);
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_load);
    EXPECT_TRUE(Take().empty());
    // Back to slot 0, whose row number becomes the s0 of the command.
    Press(K_LEFTARROW);
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Take(), std::vector<std::string>{"load s0"});

    // The save page needs a local one-client game outside an intermission.
    Open("menu_save");
    // The three refusals are tried one at a time, with the other conditions changed step by step
    // until the page opens.
    EXPECT_EQ(key_dest, key_game) << "no server";
    sv.active = 1;
    svs.maxclients = 4;
    Open("menu_save");
    EXPECT_EQ(key_dest, key_game) << "multiplayer game";
    svs.maxclients = 1;
    cl.intermission = 1;
    Open("menu_save");
    EXPECT_EQ(key_dest, key_game) << "intermission";
    cl.intermission = 0;
    Open("menu_save");
    EXPECT_EQ(m_state, m_save);
    Press(K_DOWNARROW, 3);
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Take(), std::vector<std::string>{"save s3"});
    // Escape from either page goes to the single-player page.
    Open("menu_load");
    Press(K_ESCAPE);
    EXPECT_EQ(m_state, m_singleplayer);
}

TEST_F(MenuTest, NewGameAsksFirstWhenAServerRuns) {
    Open("menu_singleplayer");
    // Without a running server there is nothing to lose, so no question is asked.
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Take(), (std::vector<std::string>{"maxplayers 1", "map start"}));

    // Static, because the lambda below must be without captures to convert to a plain function
    // pointer.
    static int answer;
    // Answers the question from inside its waiting loop. ENTER does not return until an answer
    // arrives, so the key cannot be sent afterwards.
    scr_askPumpHook = [] { Key_DispatchEvent(answer, 1), Key_DispatchEvent(answer, 0); };
    sv.active = 1;
    answer = 'n';
    Open("menu_singleplayer");
    Press(K_ENTER);
    // A refusal leaves the menu open and the running game alone.
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_TRUE(Take().empty());
    answer = 'y';
    Press(K_ENTER);
    // Taken off here, as TearDown does not clear this hook.
    scr_askPumpHook = nullptr;
    EXPECT_EQ(key_dest, key_game);
    // Agreeing queues a disconnect ahead of the usual start of a new game.
    EXPECT_EQ(Take(), (std::vector<std::string>{"disconnect", "maxplayers 1", "map start"}));
}

TEST_F(MenuTest, ClassSelectQueuesTheImpulseOfItsRow) {
    Open("menu_misc2");
    Press(K_UPARROW); // wraps to row 7
    Press(K_LEFTARROW);
    EXPECT_EQ(m_class_cursor, 7);
    // ENTER closes the menu as well as queueing the impulse, so the page has to be opened again
    // for the Escape check.
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Take(), std::vector<std::string>{"impulse 40"});
    Open("menu_misc2");
    Press(K_ESCAPE);
    // Escape closes the menu outright rather than going back to another page.
    EXPECT_EQ(m_state, m_none);
}

// Every page drawn through the real 2D layer: nothing crashes, text and pictures reach the screen,
// and a picture that the game lacks is a placeholder once the game runs.
TEST_F(MenuTest, EveryPageDrawsOnTheOffscreenContext) {
    menu_drawHook = nullptr;
    draw_glyphHook = CountGlyph;
    int saved = host_initialized;
    // Set for this test alone and put back at the end, since other tests run with the former
    // value.
    host_initialized = 1;
    GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
    // One host gives the server list page a row to show.
    hostCacheCount = 1;
    snprintf(hostcache[0].name, sizeof hostcache[0].name, "box");
    // Steps through the page numbers from m_main to m_slist and sets the state directly, skipping
    // the checks a page's own command would make.
    for (int state = m_main; state <= m_slist; state++) {
        // The editor has its own drawing test, and drawing the search page can switch to another
        // page, so neither is taken here.
        if (state == m_menueditor || state == m_search || state == m_serialconfig || state == m_modemconfig)
            continue;
        key_dest = key_menu;
        m_state = state;
        m_quit_wasInMenus = 0;
        glyphCount = 0;
        // A black background means that a lit pixel was drawn by the page.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Draw_Begin2D();
        M_DrawActive();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << state;
        std::vector<uint8_t> pixels((size_t)vid_windowWidth * vid_windowHeight * 4);
        glReadPixels(0, 0, vid_windowWidth, vid_windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        size_t lit = 0;
        // Four bytes per pixel; one counts as lit when red, green and blue add up to more than 60.
        // The minimum of 200 keeps a few stray pixels from passing for a page.
        for (size_t i = 0; i < pixels.size(); i += 4)
            lit += pixels[i] + pixels[i + 1] + pixels[i + 2] > 60;
        EXPECT_GT(lit, 200u) << "page " << state << " drew nothing visible";
        // The pages left out are not required to draw glyphs, so they are judged by their pixels
        // alone.
        bool textPage = state != m_main && state != m_singleplayer && state != m_help &&
                        state != m_multiplayer && state != m_classselect;
        if (textPage) {
            EXPECT_GT(glyphCount, 0) << state;
        }
    }
    host_initialized = saved;
    EXPECT_EQ(r2env::Output().find("Draw_CachePic: failed"), std::string::npos) << r2env::Output();
}

// ---------------------------------------------------------------------------------------------
// Multiplayer pages

TEST_F(MenuTest, NoNetworkMeansNoJoinOrNewGame) {
    // With neither protocol, rows 0 and 1 stay where they are, while row 2, the player setup,
    // still opens.
    tcpipAvailable = ipxAvailable = 0;
    Open("menu_multiplayer");
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "No Communications Available", Left() + 52, 148));
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_multiplayer);
    Press(K_DOWNARROW);
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_multiplayer);
    Press(K_DOWNARROW);
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_setup);

    tcpipAvailable = 1;
    Open("menu_multiplayer");
    m_multiplayer_cursor = 1; // new game
    Draw();
    EXPECT_EQ(Find(MenuDrawItem::Text, "No Communications Available").y, -9999);
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_net);
    EXPECT_EQ(m_net_cursor, 3) << "the cursor lands on the one available row";
    // Going up skips unavailable rows and comes round to the same one.
    Press(K_UPARROW);
    EXPECT_EQ(m_net_cursor, 3);
    Draw();
    // An unavailable network is drawn with a dimmed picture, here one row above TCP/IP.
    EXPECT_TRUE(Drawn(MenuDrawItem::Picture, "gfx/dim_ipx.lmp", Left() + 72, 70));
    EXPECT_TRUE(Drawn(MenuDrawItem::Picture, "gfx/netmen4.lmp", Left() + 72, 89));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, " Commonly used to play  ", Left() + 64, 142));
    // With IPX available as well, UP moves between rows 2 and 3 and passes over 1 and 0.
    ipxAvailable = 1;
    Press(K_UPARROW);
    EXPECT_EQ(m_net_cursor, 2);
    Press(K_UPARROW); // the serial rows are never available
    EXPECT_EQ(m_net_cursor, 3);
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_lanconfig);
    EXPECT_EQ(m_lanconfig_cursor, 1) << "new game over TCP/IP starts on OK";
    // One Escape returns to the network page and the second to the multiplayer page.
    Press(K_ESCAPE);
    Press(K_ESCAPE);
    EXPECT_EQ(m_state, m_multiplayer);
}

TEST_F(MenuTest, LanPortOfSeventyThousandKeepsThePreviousPort) {
    // SetUp does not touch the port, so the test sets it and puts it back at the end.
    net_hostport = 26000;
    m_net_joining = 1;
    m_net_cursor = 3;
    Open("menu_multiplayer");
    // The first ENTER chooses to join, the second takes TCP/IP on row 3.
    Press(K_ENTER);
    Press(K_ENTER);
    ASSERT_EQ(m_state, m_lanconfig);
    EXPECT_EQ(m_lanconfig_cursor, 2) << "joining over TCP/IP starts on the address";
    EXPECT_STREQ(m_lanconfig_portname, "26000");
    Press(K_DOWNARROW); // wraps to the port row
    EXPECT_EQ(m_lanconfig_cursor, 0);
    // Removing the five digits of 26000 leaves no number, which the field shows as 0.
    Press(K_BACKSPACE, 5);
    EXPECT_STREQ(m_lanconfig_portname, "0");
    // The letter is ignored, and the digits replace the 0 instead of following it.
    Type("x7000");
    EXPECT_STREQ(m_lanconfig_portname, "7000");
    // A further 0 would make 70000, above the largest port 65535, so both the text and the number
    // stay at 7000.
    Type("0");
    EXPECT_STREQ(m_lanconfig_portname, "7000") << "70000 is no port";
    EXPECT_EQ(m_lanconfig_port, 7000);
    Draw();
    EXPECT_NE(Find(MenuDrawItem::Text, "Join Game - TCP/IP").y, -9999);
    EXPECT_NE(Find(MenuDrawItem::Text, "Search for local games...").y, -9999);

    // The search row prepares the connection with the typed port.
    Press(K_DOWNARROW);
    Press(K_ENTER);
    EXPECT_EQ(net_hostport, 7000);
    EXPECT_EQ(m_state, m_search);
    EXPECT_EQ(Take(), std::vector<std::string>{"stopdemo"});
    net_hostport = 26000;
}

TEST_F(MenuTest, JoinAddressConnectsAndAFailedConnectReturnsWithTheReason) {
    m_net_joining = 1;
    m_net_cursor = 3;
    // Opened directly, so the joining flag and the network row that the earlier pages would have
    // set are filled in first.
    M_Menu_LanConfig_f();
    ASSERT_EQ(m_lanconfig_cursor, 2);
    // The address is later queued inside quotes. Typed quotes are dropped, and the semicolon can
    // stay because within quotes it does not end the command.
    Type("127.0.0.1:\"x\";quit");
    EXPECT_STREQ(m_lanconfig_joinname, "127.0.0.1:x;quit") << "no quote can end the quoted address";
    Press(K_BACKSPACE, 6);
    Type(std::string(30, '9'));
    EXPECT_EQ(strlen(m_lanconfig_joinname), 21u);
    Press(K_BACKSPACE, 11);
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Take(), std::vector<std::string>{"connect 127.0.0.1:"});

    // Plays the part of a failed connection: the reason is stored, then the menus are told to come
    // back to the page that started it.
    snprintf(m_return_reason, sizeof m_return_reason, "No Response");
    M_ReturnOnConnectError();
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(m_state, m_lanconfig);
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "No Response", Find(MenuDrawItem::Text, "Address:").x, 148));
    // The flag is spent: a later failure from the console leaves the menus shut.
    key_dest = key_game;
    // The first return used up the flag, so this call must change nothing.
    M_ReturnOnConnectError();
    EXPECT_EQ(key_dest, key_game);
    m_return_onerror = 1;
    // A successful connection also clears the flag, so a later error does not bring the menus up
    // over the game.
    M_ConnectSucceeded();
    M_ReturnOnConnectError();
    EXPECT_EQ(key_dest, key_game);
}

TEST_F(MenuTest, GameOptionsWrapAndStartTheServer) {
    svs.maxclients = 1;
    // A limit of 4 makes the upper end of the player count easy to reach.
    svs.maxclientslimit = 4;
    M_Menu_GameOptions_f();
    EXPECT_EQ(m_maxplayers, 4) << "a one-client limit opens at the table size";
    // The chosen episode and level outlast a test, and the map name checked below depends on them.
    m_startepisode = m_startlevel = 0;

    struct Case {
        int row;
        int key;
        const char *cvar;
        const char *before;
        float after;
    } cases[] = {
        {5, K_RIGHTARROW, "fraglimit", "100", 0}, {5, K_LEFTARROW, "fraglimit", "0", 100},
        {5, K_ENTER, "fraglimit", "20", 30},      {6, K_RIGHTARROW, "timelimit", "60", 0},
        {6, K_LEFTARROW, "timelimit", "0", 60},   {3, K_RIGHTARROW, "teamplay", "2", 0},
        {3, K_LEFTARROW, "teamplay", "0", 2},     {4, K_RIGHTARROW, "skill", "3", 3},
        {4, K_LEFTARROW, "skill", "0", 0},        {2, K_RIGHTARROW, "coop", "0", 1},
    };
    for (const Case &c : cases) {
        Cvar_Set(c.cvar, c.before);
        m_gameoptions_cursor = c.row;
        Press(c.key);
        EXPECT_EQ(Value(c.cvar), c.after) << c.cvar << " from " << c.before;
    }
    // The last case turned coop on, and the page must show "Deathmatch" below.
    Cvar_Set("coop", "0");

    // Max players: at least 2, at most the limit, with the warning box for 5 s.
    m_gameoptions_cursor = 1;
    Press(K_RIGHTARROW);
    EXPECT_EQ(m_maxplayers, 4);
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "  More than 4 players   ", Left() + 64, 146));
    // 5.5 seconds are past the 5 for which the warning is shown.
    host_realtime += 5.5;
    Draw();
    EXPECT_EQ(Find(MenuDrawItem::Text, "  More than 4 players   ").y, -9999);
    // Two presses go from 4 to 2, and the other three must not go lower.
    Press(K_LEFTARROW, 5);
    EXPECT_EQ(m_maxplayers, 2);
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "2", Left() + 160, 56));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Deathmatch", Left() + 160, 64));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "start", Left() + 160, 128));

    // ENTER on the first row starts a listen server on the chosen map.
    m_gameoptions_cursor = 0;
    // With a server running, the start has to disconnect first. The player limit is queued before
    // the map, so it is in place when the map loads.
    sv.active = 1;
    Press(K_ENTER);
    EXPECT_EQ(Take(), (std::vector<std::string>{"disconnect", "listen 0", "maxplayers 2", "map start"}));
}

// Every level the game options page offers, in each of the three level sets, is a map of the demo
// game; the demo's two levels come first, in the order they are played.
TEST_F(MenuTest, EveryOfferedLevelIsADemoMap) {
    // Without extra maps, the walk below covers just the built-in levels.
    m_nummaps = 0;
    for (int set = 0; set < 3; set++) {
        // Set 0 leaves both flags off; sets 1 and 2 turn on one of them each.
        com_sombrel = set == 1;
        com_wayfar = set == 2;
        M_Menu_GameOptions_f();
        m_startepisode = m_startlevel = 0;
        std::vector<std::string> offered;
        // The bounds of 10 end the walk even if a row failed to wrap; normally the return to 0
        // ends both loops.
        for (int episode = 0; episode < 10; episode++) {
            for (int level = 0; level < 10; level++) {
                Draw();
                std::string name;
                // Takes the map name from the frame, from the place where the page draws it,
                // rather than from the level tables.
                for (const Item &i : Items())
                    if (i.kind == MenuDrawItem::Text && i.x == Left() + 160 && i.y == 128) name = i.name;
                offered.push_back(name);
                m_gameoptions_cursor = 8;
                Press(K_RIGHTARROW);
                if (m_startlevel == 0) break;
            }
            m_gameoptions_cursor = 7;
            Press(K_RIGHTARROW);
            if (m_startepisode == 0) break;
        }
        // Stops the test before the three fixed indexes are read.
        ASSERT_GE(offered.size(), 3u) << set;
        EXPECT_EQ(offered[0], "start") << set;
        EXPECT_EQ(offered[1], "start") << set;
        EXPECT_EQ(offered[2], "second") << set;
        for (const std::string &name : offered)
            EXPECT_TRUE(std::filesystem::exists(SARDOVIN_SOURCE_DIR "/demo/maps/" + name + ".map"))
                << "set " << set << " offers " << name;
    }
    // Later tests expect the base level set.
    com_sombrel = com_wayfar = 0;
}

TEST_F(MenuTest, EpisodesStepOverAnEmptyMapList) {
    m_nummaps = 0;
    M_Menu_GameOptions_f();
    // Episode 2 is the last one before the list of extra maps, episode 3.
    m_startepisode = 2;
    m_startlevel = 0;
    m_gameoptions_cursor = 7;
    Press(K_RIGHTARROW); // the map list episode has no level: back to the first
    EXPECT_EQ(m_startepisode, 0);
    EXPECT_EQ(m_startlevel, 0);
    // Going the other way from 0 has to step over the empty list as well and lands on 2.
    Press(K_LEFTARROW);
    EXPECT_EQ(m_startepisode, 2);

    // With two maps in the list episode 3 becomes selectable, and LEFT from its first level wraps
    // to the second, "beta".
    m_nummaps = 2;
    snprintf(m_mapnames[0], sizeof m_mapnames[0], "alpha");
    snprintf(m_mapnames[1], sizeof m_mapnames[1], "beta");
    Press(K_RIGHTARROW);
    EXPECT_EQ(m_startepisode, 3);
    m_gameoptions_cursor = 8;
    Press(K_LEFTARROW);
    EXPECT_EQ(m_startlevel, 1);
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "beta", Left() + 160, 128));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Extra Map", Left() + 160, 120));
    m_gameoptions_cursor = 0;
    Press(K_ENTER);
    std::vector<std::string> ran = Take();
    // Calling back() on an empty list is undefined, so this has to stop the test.
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back(), "map beta");
    m_nummaps = 0;
}

double fakeNetTime;
// Replaces the network clock, so the search can run out of time without real waiting.
double FakeClock() {
    return fakeNetTime;
}

TEST_F(MenuTest, SearchWithoutServersReturnsToTheLanPageAfterThreeSeconds) {
    net_clockHook = FakeClock;
    fakeNetTime = 100;
    m_net_joining = 1;
    M_Menu_Search_f();
    EXPECT_EQ(m_state, m_search);
    EXPECT_EQ(slistInProgress, 1);
    Press(K_ESCAPE); // the search page takes no keys
    EXPECT_EQ(m_state, m_search);
    // Drawing the page is what advances the search. The limit of 30 steps of 0.1 allows it 3
    // seconds of network time, then the check below fails instead of looping on.
    for (int i = 0; i < 30 && slistInProgress; i++) {
        fakeNetTime += 0.1;
        Draw();
    }
    EXPECT_EQ(slistInProgress, 0);
    // This frame shows the message and the wait is counted on host_realtime, not on the network
    // clock: 2.9 seconds keep the page, 3.1 leave it.
    Draw();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "No Zarth servers found", Left() + 72, 64));
    host_realtime += 2.9;
    Draw();
    EXPECT_EQ(m_state, m_search);
    host_realtime += 0.2;
    Draw();
    EXPECT_EQ(m_state, m_lanconfig);
    // TearDown does not restore the clock, so it is done here.
    net_clockHook = nullptr;
}

TEST_F(MenuTest, ServerListIsSortedByNameAndConnectsToTheChosenHost) {
    // The hosts are given out of order, and the third has a quote in its address and no player
    // limit.
    struct Host {
        const char *name, *map, *cname;
        int users, maxusers;
    } hosts[] = {{"zeta", "e1m1", "10.0.0.3:26000", 2, 8},
                 {"alpha", "start", "10.0.0.1:26000", 1, 4},
                 {"Mid", "dm2", "bad\"name", 0, 0}};
    hostCacheCount = 3;
    for (int i = 0; i < 3; i++) {
        NET_CopyText(hostcache[i].name, sizeof hostcache[i].name, hosts[i].name);
        NET_CopyText(hostcache[i].map, sizeof hostcache[i].map, hosts[i].map);
        NET_CopyText(hostcache[i].cname, sizeof hostcache[i].cname, hosts[i].cname);
        hostcache[i].users = hosts[i].users;
        hostcache[i].maxusers = hosts[i].maxusers;
    }
    // A finished search with results goes straight to the list.
    m_state = m_search;
    key_dest = key_menu;
    // With no search running and three hosts known, the first frame only switches the page; the
    // second one draws the list.
    m_searchComplete = 0;
    Draw();
    EXPECT_EQ(m_state, m_slist);
    Draw();
    // Capitals sort before small letters, so "Mid" precedes "alpha". A host without a player limit
    // is listed without its player count.
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Mid             dm2            ", Left() + 16, 32));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "alpha           start            1/ 4", Left() + 16, 40));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "zeta            e1m1             2/ 8", Left() + 16, 48));

    // UP from the first row wraps to the last, and RIGHT wraps back to the first, "Mid".
    Press(K_UPARROW);
    EXPECT_EQ(m_slist_cursor, 2);
    Press(K_RIGHTARROW);
    EXPECT_EQ(m_slist_cursor, 0);
    Press(K_ENTER); // a connect name that would break out of its quotes is refused
    EXPECT_EQ(m_state, m_slist);
    EXPECT_TRUE(Take().empty());
    Press(K_DOWNARROW);
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(Take(), std::vector<std::string>{"connect 10.0.0.1:26000"});
    // The failed connection was started from the list, so the menus come back to the list and not
    // to the LAN page.
    M_ReturnOnConnectError();
    EXPECT_EQ(m_state, m_slist);
    Press(K_ESCAPE);
    EXPECT_EQ(m_state, m_lanconfig);
    hostCacheCount = 0;
}

TEST_F(MenuTest, SetupEditsNamesAndColoursAndQueuesOnlyTheChanges) {
    Cvar_Set("_cl_name", "player");
    Cvar_Set("hostname", "UNNAMED");
    // The shirt is the upper half of the number and the trousers the lower: 15 * 16 + 5 = 245. The
    // shirt is cut to 13, the trousers stay 5.
    Cvar_Set("_cl_color", std::to_string(15 * 16 + 5).c_str()); // shirt 15 is outside the 14 colours
    Open("menu_setup");
    EXPECT_STREQ(m_setup_myname, "player");
    EXPECT_EQ(m_setup_top, 13);
    EXPECT_EQ(m_setup_bottom, 5);

    // Accept without changes queues nothing.
    m_setup_cursor = 4;
    Press(K_ENTER);
    EXPECT_EQ(m_state, m_multiplayer);
    EXPECT_TRUE(Take().empty());

    Cvar_Set("_cl_color", "0");
    Open("menu_setup");
    m_setup_cursor = 1;
    // Takes off the six letters of "player".
    Press(K_BACKSPACE, 6);
    // The quote is dropped, as the name is later queued as a command argument. The limit is 15
    // characters, so "ab" leaves room for 13 of the 20.
    Type("a\"b" + std::string(20, 'c'));
    EXPECT_STREQ(m_setup_myname, ("ab" + std::string(13, 'c')).c_str());
    Press(K_DOWNARROW);
    // The shirt wraps from 0 down to 13.
    Press(K_LEFTARROW);
    EXPECT_EQ(m_setup_top, 13);
    Press(K_DOWNARROW);
    // On a colour row ENTER steps forward like RIGHT, so the trousers go from 0 to 1.
    Press(K_ENTER);
    EXPECT_EQ(m_setup_bottom, 1);
    Press(K_UPARROW, 3); // to the host name
    Type("X");
    Press(K_DOWNARROW, 4);
    Press(K_ENTER);
    // The host name is written to its cvar directly, while the name and the colours go through
    // commands; that is why Take finds two lines.
    EXPECT_STREQ(hostname.string, "UNNAMEDX");
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"name " + std::string("ab") + std::string(13, 'c'), "color 13 1"}));
}

TEST_F(MenuTest, PlayerTranslationReplacesTheShirtAndPantsRamps) {
    byte t[256];
    // Colour n stands for the 16 palette entries from n * 16. Ramps in the upper half of the
    // palette run the other way, so for 9 the entries 96 to 111 map to 159 down to 144.
    M_BuildTranslation(1, 9, t);
    for (int i = 0; i < 256; i++) {
        int expected = i;
        if (i >= 16 && i < 32) expected = 16 + (i - 16);
        if (i >= 96 && i < 112) expected = 144 + 15 - (i - 96); // 144 > 127: reversed
        EXPECT_EQ(t[i], expected) << i;
    }
    // 40 is cut to 13, whose ramp starts at 208 and is reversed, so entry 16 maps to 223. Minus 3
    // is cut to 0, so entry 96 maps to 0.
    M_BuildTranslation(40, -3, t); // out-of-range colours stay inside the palette
    EXPECT_EQ(t[16], 13 * 16 + 15);
    EXPECT_EQ(t[96], 0);
}

TEST_F(MenuTest, MapListTakesTheBaseGameThenTheGameDirectory) {
    testsupport::TempDir base;
    // Makes the missing directories too. The content does not matter, because the list is built
    // from file names.
    auto touch = [&](const std::string &name) {
        std::filesystem::create_directories(std::filesystem::path(base.file(name)).parent_path());
        testsupport::WriteFile(base.file(name), "x");
    };
    touch("vo1/maps/start.bsp");
    // The listed name ends at the first dot, so this one becomes "Second".
    touch("vo1/maps/Second.version2.bsp");
    // Names are cut to 31 characters, and the text file below must not be listed.
    touch("vo1/maps/" + std::string(40, 'l') + ".bsp");
    touch("vo1/maps/notes.txt");
    touch("mod/maps/extra.bsp");
    char savedGamedir[sizeof com_gamedir];
    // Copies the whole buffer, so it can be put back unchanged after the directory has been
    // switched several times.
    memcpy(savedGamedir, com_gamedir, sizeof com_gamedir);
    r2env::SetArgs({"-basedir", base.path});

    snprintf(com_gamedir, sizeof com_gamedir, "%s/mod", base.path.c_str());
    M_ListMaps();
    std::vector<std::string> names(m_mapnames, m_mapnames + m_nummaps);
    // The base game's names are sorted without regard to case, and the game directory's maps
    // follow after them.
    EXPECT_EQ(names, (std::vector<std::string>{std::string(31, 'l'), "Second", "start", "extra"}));

    snprintf(com_gamedir, sizeof com_gamedir, "%s/vo1", base.path.c_str());
    M_ListMaps();
    EXPECT_EQ(m_nummaps, 3) << "the base game is listed once";

    // At most 127 names.
    for (int i = 0; i < 140; i++)
        touch("mod/maps/m" + std::to_string(i) + ".bsp");
    snprintf(com_gamedir, sizeof com_gamedir, "%s/mod", base.path.c_str());
    M_ListMaps();
    EXPECT_EQ(m_nummaps, MENU_MAX_MAPS);

    // Later tests would otherwise keep looking in the temporary directory, which is removed when
    // this test ends.
    memcpy(com_gamedir, savedGamedir, sizeof com_gamedir);
    r2env::SetArgs({});
    m_nummaps = 0;
}

} // namespace

namespace {

// The demo game run windowed: the menu commands exist from start-up, a page draws into a frame, and
// the quit from the console ends the run in order (the menus' archived cvar is saved).
TEST(MenuRun, DemoGameOpensAPageAndQuitsFromTheConsole) {
    std::string demo = SARDOVIN_BINARY_DIR "/demo/vo1";
    if (!std::filesystem::exists(demo + "/gfx.wad")) GTEST_SKIP() << "no demo game directory";
    testsupport::TempDir dir;
    // The run works on a copy, so the files it writes stay out of the built demo game.
    std::filesystem::copy(demo, dir.file("vo1"), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("sardovin"));
    // The waits let frames pass, so the page has been drawn before the screenshot is taken and the
    // quit follows. A run that hangs is interrupted after 30 seconds and its own exit status is
    // reported. The port comes from the process number, 28600 to 29599, so that runs side by side
    // seldom share one.
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path +
            " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout "
            "--preserve-status -s INT 30 " SARDOVIN_EXE " -window -basedir " +
            dir.path + " -port " + std::to_string(28600 + getpid() % 1000) +
            " -ip 127.0.0.1 -condebug +menu_options +wait +wait +screenshot +wait +toggleconsole +quit",
        "", 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("sardovin/shots/sardovin_000.tga"))) << r.output;
    std::string log = testsupport::ReadFile(dir.file("sardovin/zconsole.log"));
    // Shows that the log was written at all; without it the two checks for absent messages would
    // pass on an empty file.
    EXPECT_NE(log.find("Console initialized"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown command \"menu_options\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Draw_CachePic: failed"), std::string::npos) << log;
    // Archived cvars are written on the way out, so finding one here shows that the quit went
    // through the normal shutdown.
    std::string cfg = testsupport::ReadFile(dir.file("sardovin/config.cfg"));
    EXPECT_NE(cfg.find("samplerate"), std::string::npos) << cfg;
}

} // namespace
