// The menu editor driven by key events through the key dispatcher: editing a row in place, the
// buffer limit, the item count, cursor moves, closing, the script it saves (read back by `menu`),
// an unwritable game directory, and the page drawn on an offscreen GL context.
#include <gtest/gtest.h>

#include "../render/render2_env.h"

#include <GL/gl.h>
#include <filesystem>

// AddressSanitizer looks this function up by its unmangled name, hence the C linkage, and takes
// its options from the result before main runs. Without it, memory still held at exit would be
// reported as a leak and fail the run.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

// Keeps the name as its own std::string, so a recorded item can be compared after the drawing call
// that produced it has returned.
struct Item {
    MenuDrawItem::Kind kind;
    std::string name;
    int x, y, value;
};
std::vector<Item> &Items() {
    static std::vector<Item> items;
    return items;
}
// A null name becomes "", because building a std::string from a null pointer is undefined. That is
// why the glyph checks look for an empty name.
void RecordItem(const MenuDrawItem &i) {
    Items().push_back({i.kind, i.name ? i.name : "", i.x, i.y, i.value});
}

std::vector<std::string> &Ran() {
    static std::vector<std::string> lines;
    return lines;
}
// Joins the parsed arguments with single spaces, so the spacing of the source line is not kept.
void Record() {
    std::string line;
    for (int i = 0; i < cmd_argc; i++)
        line += (i ? " " : "") + std::string(Cmd_ArgAt(i));
    Ran().push_back(line);
}

// SetUp blanks this list before each test, and the save test blanks it again so that values found
// afterwards can only come from the script.
const char *const kEditedCvars[] = {
    "menu_0", "menu_image", "menu_1", "xmenu_1", "menu_2",     "xmenu_2",     "menu_3",   "xmenu_3",
    "menu_4", "xmenu_4",    "menu_5", "xmenu_5", "menu_6",     "xmenu_6",     "menu_7",   "xmenu_7",
    "menu_8", "xmenu_8",    "menu_9", "xmenu_9", "menu_items", "menu_select", "menu_mode"};

// The editor keeps its state in engine globals, so the fixture puts those globals back to a known
// start instead of building a new editor for each test.
class MenuEditTest : public ::testing::Test {
  protected:
    r2env::World &world = r2env::Start();
    std::string gamedir;

    void SetUp() override {
        // SetUp runs once per test while the engine's command tables last for the whole process,
        // so registration is guarded by this flag.
        static bool done;
        if (!done) {
            done = true;
            Key_Startup();
            M_RegisterMenuCommands();
            Menu_Startup();
            // The saved script contains a `bindefault` line. Record takes that command's place
            // when nothing else defines it, so running the script meets a known command.
            if (!Cmd_IsDefined("bindefault")) Cmd_AddCommand("bindefault", Record);
        }
        // Must be taken before a test redirects com_gamedir; TearDown writes it back.
        gamedir = com_gamedir;
        // Blanking comes first, since the list also holds the four cvars that get real starting
        // values below.
        for (const char *name : kEditedCvars)
            Cvar_Set(name, "");
        Cvar_Set("menu_items", "0");
        Cvar_Set("menu_select", "0");
        Cvar_Set("menu_mode", "0");
        Cvar_Set("menu_image", "gfx/menu.tga");
        key_dest = key_game;
        key_count = 0;
        key_shiftdown = 0;
        m_state = m_none;
        // Opening the page does not reset the cursor, so a row left by an earlier test would carry
        // over.
        m_edit_cursor = 0;
        m_edit_buffer[0] = 0;
        m_edit_editing = 0;
        m_edit_cvar = nullptr;
        host_realtime = 10;
        Items().clear();
        Ran().clear();
        menu_drawHook = RecordItem;
        // A script left by an earlier test would defeat the check that closing without saving
        // writes no file. Removing a path that does not exist is not an error.
        std::filesystem::remove(std::filesystem::path(gamedir) / "new.menu.txt");
    }
    void TearDown() override {
        menu_drawHook = nullptr;
        key_dest = key_game;
        snprintf(com_gamedir, sizeof com_gamedir, "%s", gamedir.c_str());
    }

    // A cvar that does not exist yields a marker text, so the comparison fails readably instead of
    // following a null pointer.
    static std::string Value(const char *name) {
        Cvar *v = Cvar_Find(name);
        return v ? v->string : "<missing>";
    }
    // Sends a press and its release for each repeat, so no key is left held down between steps.
    static void Press(int key, int times = 1) {
        for (int i = 0; i < times; i++) {
            Key_DispatchEvent(key, 1);
            Key_DispatchEvent(key, 0);
        }
    }
    // The cast keeps characters above 127 from turning into negative key numbers where char is
    // signed.
    static void Type(const std::string &text) {
        for (char c : text)
            Press((unsigned char)c);
    }
    static void Open() { Cmd_ExecuteText(src_command, "emenus"); }
    // Adding M_EDIT_ROWS before the remainder keeps the count from going negative: with 22 rows,
    // going from 21 to 2 takes (2 - 21 + 22) % 22 = 3 presses.
    static void Row(int row) {
        // Down from wherever the cursor is, so the walk itself is exercised.
        Press(K_DOWNARROW, (row - m_edit_cursor + M_EDIT_ROWS) % M_EDIT_ROWS);
        // A fatal assertion in a helper leaves the helper, not the test that called it.
        ASSERT_EQ(m_edit_cursor, row);
    }
    // The page is 320 units wide and centred; a vid.width of 640 gives 160.
    static int Left() { return (vid.width - 320) / 2; }
    // Compares the five fields exactly, so a glyph check has to pass its character as the value.
    static bool Drawn(MenuDrawItem::Kind kind, const std::string &name, int x, int y, int value = 0) {
        for (const Item &i : Items())
            if (i.kind == kind && i.name == name && i.x == x && i.y == y && i.value == value) return true;
        return false;
    }
};

TEST_F(MenuEditTest, EmenusOpensThePageAndShowsTheOverlay) {
    m_edit_cursor = 7; // kept between visits
    Open();
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(m_state, m_menueditor);
    EXPECT_EQ(m_entersound, 1);
    EXPECT_EQ(Value("menu_mode"), "1");
    EXPECT_EQ(m_edit_cursor, 7);
    Press(K_ESCAPE);
    EXPECT_EQ(m_state, m_main);
    EXPECT_EQ(key_dest, key_menu);
}

// Row 2n edits menu_n and row 2n + 1 edits xmenu_n, so rows 4, 19 and 12 belong to items 2, 9 and
// 6. Starting an edit raises the count to that item if it was lower, and fills in the selection if
// it was 0.
TEST_F(MenuEditTest, EnterTwiceKeepsTheTextAndRaisesTheItemCount) {
    Cvar_Set("menu_2", "Shotgun");
    Open();
    Row(4);
    Press(K_ENTER);
    EXPECT_EQ(m_edit_editing, 1);
    EXPECT_STREQ(m_edit_buffer, "Shotgun");
    EXPECT_EQ(Value("menu_items"), "2");
    EXPECT_EQ(Value("menu_select"), "2");
    Press(K_ENTER);
    EXPECT_EQ(m_edit_editing, 0);
    EXPECT_EQ(Value("menu_2"), "Shotgun");
    EXPECT_EQ(m_state, m_menueditor);

    // A larger count stays; a selection already made stays.
    Cvar_Set("menu_items", "5");
    Cvar_Set("menu_select", "0");
    Row(19); // x9
    Press(K_ENTER);
    EXPECT_EQ(Value("menu_items"), "9");
    EXPECT_EQ(Value("menu_select"), "9");
    Press(K_ENTER);
    Cvar_Set("menu_select", "3");
    Row(12); // Menu6: below the count
    Press(K_ENTER);
    EXPECT_EQ(Value("menu_items"), "9");
    EXPECT_EQ(Value("menu_select"), "3");
}

TEST_F(MenuEditTest, TypingBackspaceAndTheBufferLimit) {
    Cvar_Set("menu_1", "ab");
    Open();
    Row(2);
    Press(K_ENTER);
    Type("cd");
    EXPECT_STREQ(m_edit_buffer, "abcd");
    EXPECT_EQ(Value("menu_1"), "ab"); // typing alone leaves the cvar
    Press(K_BACKSPACE);
    EXPECT_STREQ(m_edit_buffer, "abc");
    EXPECT_EQ(Value("menu_1"), "abc"); // backspace writes through at once
    // While a row is edited LEFT and RIGHT do not move a caret: their key numbers go into the text
    // as the bytes 0x82 and 0x83.
    Press(K_LEFTARROW);
    Press(K_RIGHTARROW);
    Press(K_F1); // not a character
    Press(K_ENTER);
    EXPECT_EQ(Value("menu_1"), "abc\x82\x83");

    // 40 characters fit; the 41st is ignored.
    Press(K_ENTER);
    // The buffer already holds 5 characters, so 35 of the 45 fit.
    Type(std::string(45, 'z'));
    EXPECT_EQ(strlen(m_edit_buffer), 40u);
    Press(K_ENTER);
    EXPECT_EQ(Value("menu_1").size(), 40u);

    // A longer cvar text (set by a script) is cut to the buffer when editing starts.
    Cvar_Set("xmenu_1", std::string(100, 'q').c_str());
    Row(3);
    Press(K_ENTER);
    EXPECT_EQ(std::string(m_edit_buffer), std::string(40, 'q'));
    // Backspace writes the shortened buffer through, so the 100-character cvar ends up with 39.
    Press(K_BACKSPACE);
    EXPECT_EQ(Value("xmenu_1"), std::string(39, 'q'));
}

TEST_F(MenuEditTest, CursorWrapsAndForgetsTheEditedCvar) {
    Open();
    Press(K_UPARROW);
    EXPECT_EQ(m_edit_cursor, 21);
    Press(K_DOWNARROW);
    EXPECT_EQ(m_edit_cursor, 0);

    Cvar_Set("menu_0", "Title text");
    Press(K_ENTER);
    EXPECT_STREQ(m_edit_cvar, "menu_0");
    // Moving off the row drops the link to menu_0 but keeps the buffer, so the backspace below
    // shortens "Title text" to "Title tex" without touching either cvar.
    Press(K_DOWNARROW);
    EXPECT_EQ(m_edit_cvar, nullptr);
    EXPECT_EQ(m_edit_editing, 1); // still typing
    Press(K_BACKSPACE);
    EXPECT_EQ(Value("menu_0"), "Title text");
    EXPECT_EQ(Value("menu_image"), "gfx/menu.tga");
    // Ending the edit on another row stores the text there.
    Press(K_ENTER);
    EXPECT_EQ(Value("menu_image"), "Title tex");
    EXPECT_EQ(Value("menu_0"), "Title text");
}

TEST_F(MenuEditTest, ContinueGameClosesWithoutCountingAnItem) {
    Open();
    Type("left over");
    // Row 20 is an action row, and ENTER there must not be counted as an edit of a tenth item.
    Row(20);
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(m_state, m_none);
    EXPECT_STREQ(m_edit_buffer, "");
    EXPECT_EQ(m_edit_editing, 0);
    EXPECT_EQ(Value("menu_items"), "0");
    EXPECT_EQ(Value("menu_select"), "0");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(gamedir) / "new.menu.txt"));
}

TEST_F(MenuEditTest, SaveWritesAScriptThatMenuLoadsBack) {
    Open();
    Cvar_Set("menu_0", "Weapons");
    Cvar_Set("menu_image", "gfx/back.tga");
    Row(2);
    Press(K_ENTER);
    Type("Axe");
    Press(K_ENTER);
    Row(3);
    Press(K_ENTER);
    Type("impulse 1");
    Press(K_ENTER);
    Row(4);
    Press(K_ENTER);
    Type("Shotgun");
    Press(K_ENTER);
    Row(5);
    Press(K_ENTER);
    Type("impulse 2");
    Press(K_ENTER);
    // Cleared here so that the exact comparison below sees just what saving prints.
    r2env::Output().clear();
    Row(21);
    Press(K_ENTER);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(m_state, m_none);
    std::string path = gamedir + "/new.menu.txt";
    EXPECT_EQ(r2env::Output(), path + "--\n\nSaved edit settings.\n");

    std::string expected = "// Autogenerated Menu\n\nmenu_mode 1; menu_clear\n"
                           "menu_0\t\t\"Weapons\"\nmenu_image\t\t\"gfx/back.tga\"\n"
                           "menu_1\t\t\"Axe\"\nxmenu_1\t\t\"impulse 1\"\n"
                           "menu_2\t\t\"Shotgun\"\nxmenu_2\t\t\"impulse 2\"\n";
    // Empty items are written too, so loading the script also overwrites what an earlier menu left
    // in those slots.
    for (int n = 3; n <= 9; n++)
        expected += "menu_" + std::to_string(n) + "\t\t\"\"\nxmenu_" + std::to_string(n) + "\t\t\"\"\n";
    expected += "menu_items\t\t\"2\"\nbindefault menu; menu_select 0 \n";
    EXPECT_EQ(testsupport::ReadFile(path), expected);

    // The `menu` command reads the script back into the overlay's cvars.
    for (const char *name : kEditedCvars)
        Cvar_Set(name, "");
    // A non-zero selection shows that the script's closing `menu_select 0` really ran.
    Cvar_Set("menu_select", "2");
    Cmd_ExecuteText(src_command, "menu new");
    // Several passes give text that is queued by a queued command its turn as well.
    for (int i = 0; i < 4; i++)
        Cbuf_RunQueued();
    EXPECT_EQ(Value("menu_mode"), "1");
    EXPECT_EQ(Value("menu_0"), "Weapons");
    EXPECT_EQ(Value("menu_image"), "gfx/back.tga");
    EXPECT_EQ(Value("menu_2"), "Shotgun");
    EXPECT_EQ(Value("xmenu_2"), "impulse 2");
    EXPECT_EQ(Value("menu_items"), "2");
    EXPECT_EQ(Value("menu_select"), "0");
}

TEST_F(MenuEditTest, UnwritableGameDirectoryPrintsTheFailureAndStillCloses) {
    std::string missing = gamedir + "/no/such/dir";
    // The directory does not exist, so the script cannot be created there.
    snprintf(com_gamedir, sizeof com_gamedir, "%s", missing.c_str());
    Open();
    Row(21);
    r2env::Output().clear();
    Press(K_ENTER);
    EXPECT_EQ(r2env::Output(), missing + "/new.menu.txt--\n\nCouldn't save edit settings.\n");
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(m_state, m_none);
}

TEST_F(MenuEditTest, DrawsRowsValuesCursorAndTintedBoxes) {
    Cvar_Set("menu_0", "Top");
    Cvar_Set("menu_3", "Nails");
    Cvar_Set("xmenu_3", "impulse 5");
    Open();
    Row(6); // Menu3
    Press(K_ENTER);
    // Typing does not change the cvar yet, so the frame holds both "Nails" from the cvar and
    // "Nails!" from the edit buffer at the same place.
    Type("!");
    GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Items().clear();
    Draw_Begin2D();
    host_realtime = 10; // truncate(40) & 1 = 0: glyphs 12 and 10
    M_DrawActive();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Rows are 16 units apart from y 32, so row 6 is at 32 + 6 * 16 = 128 and row 19 at 336. A
    // row's box starts 8 above its text.
    const int l = Left();
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Title", l, 32));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Top", l + 64, 32));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "img", l, 48));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "gfx/menu.tga", l + 64, 48));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Menu3", l, 128));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Nails", l + 64, 128));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, " x3", l, 144));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "impulse 5", l + 64, 144));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, " x9", l, 336));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Continue Game", l, 352));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Save as 'new.menu.txt' and continue.", l, 368));
    EXPECT_TRUE(Drawn(MenuDrawItem::Glyph, "", l - 8, 128, 12));
    EXPECT_TRUE(Drawn(MenuDrawItem::Text, "Nails!", l + 64, 128));
    // The caret follows the six characters of "Nails!", 6 * 8 = 48 units past the start of the
    // value.
    EXPECT_TRUE(Drawn(MenuDrawItem::Glyph, "", l + 64 + 48, 128, 10));
    EXPECT_TRUE(Drawn(MenuDrawItem::Picture, "gfx/box_tl.lmp", l + 48, 24));
    EXPECT_TRUE(Drawn(MenuDrawItem::Picture, "gfx/box_tl.lmp", l + 48, 328));
    EXPECT_FALSE(Drawn(MenuDrawItem::Picture, "gfx/box_tl.lmp", l + 48, 344)); // no box on the action rows
    int titles = 0;
    for (const Item &i : Items())
        titles += i.kind == MenuDrawItem::Picture && i.name == "gfx/ttl_cstm.lmp" && i.y == 4;
    EXPECT_EQ(titles, 1);

    // The colour is back to white and the replace mode for whatever draws next.
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    EXPECT_EQ(mode, GL_REPLACE);

    // The title row's box is three times as bright as the picture row's: the top edges of both,
    // past the labels and left of the values.
    std::vector<uint8_t> pixels((size_t)vid_windowWidth * vid_windowHeight * 4);
    glReadPixels(0, 0, vid_windowWidth, vid_windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Adds up the colour along one line of the page. glReadPixels returns the bottom row first, so
    // y is scaled to the window height and then flipped.
    auto brightness = [&](int y) {
        int sum = 0;
        for (int x = l + 56; x < l + 360; x++) {
            int py = vid_windowHeight - 1 - y * vid_windowHeight / vid.height;
            const uint8_t *p = &pixels[((size_t)py * vid_windowWidth + x) * 4];
            sum += p[0] + p[1] + p[2];
        }
        return sum;
    };
    // Both lines lie 5 units below the top of their box, at 24 and 40, so the same part of each
    // box is compared.
    int light = brightness(29), dark = brightness(45);
    // Stops the test before the division if the darker box drew nothing.
    ASSERT_GT(dark, 0);
    EXPECT_NEAR((double)light / dark, 3.0, 0.3);
}

} // namespace
