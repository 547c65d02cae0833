// Keys: names, the bind commands and their saved lines, the routing of key events by destination
// (fed as the window procedure's keyboard messages), and the console and chat line editors.
#include "client.h"
#include "core.h"
#include "../../platform/plat_input.h"
#include "../../platform/plat_video.h"
#include "render.h"
#include "support.h"
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string &Printed() {
    static std::string text;
    return text;
}
void Sink(const char *text) {
    Printed() += text;
}
std::vector<std::string> &Ran() {
    static std::vector<std::string> lines;
    return lines;
}
// Every recorder command notes its whole line, so the test sees exactly what was queued.
void Record() {
    std::string line = Cmd_ArgAt(0);
    if (cmd_args && *cmd_args) line += std::string(" ") + cmd_args;
    Ran().push_back(line);
}
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

class KeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool done;
        if (!done) {
            done = true;
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            sys_fatalHook = ThrowFatal;
            static char empty[] = "";
            static char *argv[] = {empty};
            COM_SetupArgs(argv, 1);
            static std::vector<byte> heap((size_t)16 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Cvar_RegisterVariable(&developer);
            Key_Startup();
            Con_Setup();
            for (const char *name : {"+forward", "-forward", "+attack", "-attack", "+jump", "-jump", "say",
                                     "say_team", "impulse", "echoed"})
                Cmd_AddCommand(name, Record);
            static Cvar keys_archived = {"keys_archived", "7", CVAR_ARCHIVE};
            Cvar_RegisterVariable(&keys_archived);
        }
        con_printHook = Sink;
        Cmd_ExecuteText(src_command, "unbindall");
        Run();
        Ran().clear();
        Printed().clear();
        key_dest = key_game;
        key_count = 0;
        key_shiftdown = 0;
        key_insert = 0;
        console_forced_up = 0;
        cls.demoplayback = 0;
        cls.state = ca_connected;
        for (int k = 0; k < 256; k++)
            keydown[k] = key_repeats[k] = 0;
        edit_line = history_line = 0;
        for (auto &line : key_lines)
            strcpy(line, "]");
        key_linepos = 1;
        chat_bufferlen = 0;
        chat_buffer[0] = 0;
        chat_team = 0;
    }
    void TearDown() override { key_dest = key_game; }

    static void Run() {
        for (int i = 0; i < 4; i++)
            Cbuf_RunQueued();
    }
    static std::vector<std::string> Take() {
        Run();
        auto lines = Ran();
        Ran().clear();
        return lines;
    }
    // A key as the window procedure delivers it: the PC scan code in bits 16..23.
    static void Scan(int scan, int down) {
        VID_WindowProc(nullptr, down ? PLAT_WM_KEYDOWN : PLAT_WM_KEYUP, 0, (int32_t)(scan << 16));
    }
    static void Press(int key) {
        Key_DispatchEvent(key, 1);
        Key_DispatchEvent(key, 0);
    }
    static void Type(const std::string &text) {
        for (char c : text)
            Press((unsigned char)c);
    }
    static std::string Line() { return key_lines[edit_line]; }
};

using Lines = std::vector<std::string>;

TEST_F(KeysTest, NamesAndNumbers) {
    struct Case {
        int number;
        const char *name;
    } toName[] = {
        {59, ";"},     {32, "SPACE"}, {157, "KP_HOME"}, {153, "NUMLOCK"},        {167, "KP_ENTER"},
        {149, "PGDN"}, {150, "PGUP"}, {238, "AUX32"},   {-1, "<KEY NOT FOUND>"}, {250, "<UNKNOWN KEYNUM>"},
        {'a', "a"},    {126, "~"}};
    for (const Case &c : toName)
        EXPECT_STREQ(Key_NumberToName(c.number), c.name) << c.number;

    struct Back {
        const char *name;
        int number;
    } toNumber[] = {{"kp_7", 157}, {"KP_HOME", 157}, {"semicolon", 59}, {";", 59},    {"x", 'x'},
                    {"", -1},      {"NOKEY", -1},    {"mouse1", 200},   {"AUX5", 211}};
    for (const Back &b : toNumber)
        EXPECT_EQ(Key_NameToNumber(b.name), b.number) << b.name;
    EXPECT_EQ(Key_NameToNumber(nullptr), -1);
}

TEST_F(KeysTest, BindCommandsAndSavedLines) {
    struct Case {
        const char *command;
        const char *printed;
    } cases[] = {
        {"bind", "bind <key> [command] : attach a command to a key\n"},
        {"bind a b c", "bind <key> [command] : attach a command to a key\n"},
        {"bind nokey x", "\"nokey\" isn't a valid key\n"},
        {"bind F5", "\"F5\" is not bound\n"},
        {"bind F5 \"impulse 9\"", ""},
        {"bind f5", "\"f5\" = \"impulse 9\"\n"},
        {"unbind", "unbind <key> : remove commands from a key\n"},
        {"unbind nokey", "\"nokey\" isn't a valid key\n"},
        {"unbind F5", ""},
        {"bind F5", "\"F5\" = \"\"\n"},
    };
    for (const Case &c : cases) {
        Printed().clear();
        Cmd_ExecuteText(src_command, c.command);
        EXPECT_EQ(Printed(), c.printed) << c.command;
    }
    EXPECT_EQ(keybindings['b'], nullptr); // the four-word bind bound nothing

    Cmd_ExecuteText(src_command, "bind ; \"impulse 2\"");
    Cmd_ExecuteText(src_command, "bind SPACE +jump");
    Cmd_ExecuteText(src_command, "bind KP_7 echoed");
    // Texts that would break out of their quotes in the file are not saved.
    Key_AssignBinding('x', "say \"hi\"; quit");
    Key_AssignBinding('y', "echo a\nquit");
    testsupport::TempDir dir;
    std::string path = dir.file("b.cfg");
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    Key_SaveBindings(f);
    fclose(f);
    // Unbound F5 (empty binding) writes no line; keys come in number order.
    EXPECT_EQ(testsupport::ReadFile(path),
              "bind \"SPACE\" \"+jump\"\nbind \";\" \"impulse 2\"\nbind \"KP_HOME\" \"echoed\"\n");

    Cmd_ExecuteText(src_command, "unbindall");
    EXPECT_STREQ(keybindings[' '], "");
    EXPECT_EQ(keybindings['q'], nullptr);
}

TEST_F(KeysTest, ConfigFileHasBindingsFirstThenArchivedCvars) {
    testsupport::TempDir dir;
    snprintf(com_gamedir, sizeof com_gamedir, "%s", dir.path.c_str());
    Cmd_ExecuteText(src_command, "bind w +forward");
    host_initialized = 1;
    sys_dedicated = 0;
    Host_SaveConfig();
    host_initialized = 0;
    std::string text = testsupport::ReadFile(dir.file("config.cfg"));
    EXPECT_EQ(text.rfind("bind \"w\" \"+forward\"\n", 0), 0u) << text;
    size_t cvar = text.find("keys_archived \"7\"");
    EXPECT_NE(cvar, std::string::npos) << text;
    EXPECT_GT(cvar, text.find("bind"));
    strcpy(com_gamedir, "");
}

TEST_F(KeysTest, PlusBindingsQueueTheKeyNumberAndAlwaysRelease) {
    Cmd_ExecuteText(src_command, "bind MOUSE1 +attack");
    Cmd_ExecuteText(src_command, "bind w +forward");
    Cmd_ExecuteText(src_command, "bind ` toggleconsole");
    Cmd_ExecuteText(src_command, "bind x \"impulse 7\"");

    Key_DispatchEvent(K_MOUSE1, 1);
    EXPECT_EQ(key_mousebuttons[0], 1);
    EXPECT_EQ(Take(), (Lines{"+attack 200"}));
    Key_DispatchEvent(K_MOUSE1, 0);
    EXPECT_EQ(key_mousebuttons[0], 0);
    EXPECT_EQ(Take(), (Lines{"-attack 200"}));

    Press('x');
    EXPECT_EQ(Take(), (Lines{"impulse 7"}));

    // W held in the game, the console key opens the console, W is released there.
    Scan(0x11, 1);
    EXPECT_EQ(Take(), (Lines{"+forward 119"}));
    Scan(0x29, 1);
    Scan(0x29, 0);
    Run();
    EXPECT_EQ(key_dest, key_console);
    Scan(0x11, 0);
    EXPECT_EQ(Take(), (Lines{"-forward 119"}));
    // In the console the letter goes to the line, its release still to the binding.
    Press('w');
    EXPECT_EQ(Line(), "]w");
    EXPECT_EQ(Take(), (Lines{"-forward 119"}));
    // The console key is not a console key: its binding closes the console again.
    Scan(0x29, 1);
    Scan(0x29, 0);
    Run();
    EXPECT_EQ(key_dest, key_game);

    // A menu takes the press, yet the release still reaches the "+" binding.
    key_dest = key_menu;
    Key_DispatchEvent('w', 1);
    EXPECT_TRUE(Take().empty());
    Key_DispatchEvent('w', 0);
    EXPECT_EQ(Take(), (Lines{"-forward 119"}));
}

TEST_F(KeysTest, ShiftedFormReleasesItsBindingWithTheUnshiftedNumber) {
    Cmd_ExecuteText(src_command, "bind ! +jump");
    Key_DispatchEvent(K_SHIFT, 1);
    Key_DispatchEvent('1', 0);
    EXPECT_EQ(Take(), (Lines{"-jump 49"}));
    Key_DispatchEvent(K_SHIFT, 0);
    EXPECT_EQ(key_shiftdown, 0);
}

TEST_F(KeysTest, EscapeRules) {
    Cmd_ExecuteText(src_command, "bind ESCAPE echoed");
    struct Case {
        int dest;
        int after;
    } cases[] = {{key_game, key_menu},    // opens the main menu
                 {key_console, key_game}, // connected: the console's toggle returns to the game
                 {key_menu, key_game},    // Escape on the main menu closes it
                 {key_message, key_game},
                 {key_message_console, key_game}};
    for (const Case &c : cases) {
        key_dest = c.dest;
        strcpy(chat_buffer, "hi");
        chat_bufferlen = 2;
        Press(K_ESCAPE);
        EXPECT_EQ(key_dest, c.after) << c.dest;
        EXPECT_TRUE(Take().empty()) << "Escape's binding never runs, chat is not sent";
    }
    EXPECT_EQ(chat_bufferlen, 0);

    key_dest = 9;
    EXPECT_THROW(Key_DispatchEvent(K_ESCAPE, 1), SysFatalException);
    key_dest = 9;
    try {
        Key_DispatchEvent('a', 1);
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Bad key_dest");
    }
}

TEST_F(KeysTest, RepeatsAndOddNumbers) {
    key_dest = key_console;
    Key_DispatchEvent('a', 1);
    Key_DispatchEvent('a', 1);
    Key_DispatchEvent('a', 1);
    Key_DispatchEvent('a', 0);
    EXPECT_EQ(Line(), "]a");
    Type("bcd");
    Key_DispatchEvent(K_BACKSPACE, 1);
    Key_DispatchEvent(K_BACKSPACE, 1);
    Key_DispatchEvent(K_BACKSPACE, 0);
    EXPECT_EQ(Line(), "]ab");

    // Numbers outside the table are refused without touching anything.
    key_lastpress = 5;
    Key_DispatchEvent(256, 1);
    Key_DispatchEvent(-3, 1);
    Key_DispatchEvent(100000, 0);
    EXPECT_EQ(key_lastpress, 5);

    // A key wait: the swallowed press still names the key.
    key_count = -2;
    Key_DispatchEvent('z', 1);
    Key_DispatchEvent('z', 0);
    EXPECT_EQ(key_count, 0);
    EXPECT_EQ(key_lastpress, 'z');
    EXPECT_EQ(Line(), "]ab");
}

TEST_F(KeysTest, DemoPlaybackAndForcedConsole) {
    Cmd_ExecuteText(src_command, "bind k echoed");
    cls.demoplayback = 1;
    Press('k');
    EXPECT_TRUE(Take().empty()); // opens the menu instead
    EXPECT_EQ(key_dest, key_menu);
    key_dest = key_game;
    cls.demoplayback = 0;
    console_forced_up = 1;
    Press('k');
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Line(), "]k");
    Press(K_F1); // not a console key: nothing bound, nothing typed
    EXPECT_EQ(Line(), "]k");
}

TEST_F(KeysTest, ConsoleLineEditing) {
    key_dest = key_console;
    Type("echoed one");
    Press(K_ENTER);
    EXPECT_EQ(Take(), (Lines{"echoed one"}));
    EXPECT_NE(Printed().find("]echoed one\n"), std::string::npos);
    Type("two");
    Press(K_ENTER);
    Take();
    EXPECT_EQ(Line(), "]");

    Press(K_UPARROW);
    EXPECT_EQ(Line(), "]two");
    Press(K_UPARROW);
    EXPECT_EQ(Line(), "]echoed one");
    EXPECT_EQ(key_linepos, 11);
    Press(K_DOWNARROW);
    EXPECT_EQ(Line(), "]two");
    Press(K_DOWNARROW); // back at the edited line: its text stays, the cursor goes home
    EXPECT_EQ(key_linepos, 1);

    strcpy(key_lines[edit_line], "]abcd");
    key_linepos = 5;
    Press(K_LEFTARROW);
    Press(K_LEFTARROW);
    Press('X'); // overwrite
    EXPECT_EQ(Line(), "]abXd");
    Press(K_INS);
    Press('Y'); // insert
    EXPECT_EQ(Line(), "]abXYd");
    Press(K_BACKSPACE);
    EXPECT_EQ(Line(), "]abXd");
    Press(K_DEL);
    EXPECT_EQ(Line(), "]abX");
    Press(K_DEL); // at the end: nothing
    EXPECT_EQ(Line(), "]abX");
    for (int i = 0; i < 9; i++)
        Press(K_LEFTARROW);
    EXPECT_EQ(key_linepos, 1);
    Press(K_BACKSPACE); // the prompt stays
    EXPECT_EQ(Line(), "]abX");

    // RIGHT at the end copies from the line before in the ring.
    strcpy(key_lines[(edit_line - 1) & 31], "]abXYZ");
    key_linepos = 4;
    Press(K_RIGHTARROW);
    Press(K_RIGHTARROW);
    EXPECT_EQ(Line(), "]abXYZ");
}

TEST_F(KeysTest, EditorStateOutOfRangeIsPulledBack) {
    key_dest = key_console;
    edit_line = 77;
    history_line = -40;
    key_linepos = 100000;
    Press(K_UPARROW); // every line empty: the search ends at the edited line
    Type("ab");
    EXPECT_EQ(edit_line, 77 & 31);
    EXPECT_EQ(Line(), "]ab");
    key_linepos = -5;
    Press('X');
    EXPECT_EQ(Line(), "]Xb");
}

// Long random key sequences over every destination keep the lines, the cursor and the chat line
// inside their buffers.
TEST_F(KeysTest, RandomKeySequencesStayInBounds) {
    Cmd_ExecuteText(src_command, "bind ` toggleconsole");
    Cvar_SetOrCreate("keyzrandom_var", "1");
    unsigned x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (int)((x >> 8) & 0xFFFF);
    };
    for (int i = 0; i < 20000; i++) {
        int r = next();
        key_dest = (r >> 10) % 5;
        if (key_dest == key_menu) key_dest = key_console; // the menus are not part of this test
        int key = r % 300 - 20;
        if (key == K_ENTER) key = K_UPARROW; // random text never runs as a command
        Key_DispatchEvent(key, (r >> 9) & 1);
        if (i % 50 == 0) Cbuf_RunQueued();
        if (i % 997 == 0) {
            int dest = key_dest;
            key_dest = key_console;
            strcpy(key_lines[edit_line], "]");
            key_linepos = 1;
            Type("echo r");
            Press(K_ENTER); // fills the history that UP and DOWN walk
            key_dest = dest;
        }
        ASSERT_GE(key_linepos, 1);
        ASSERT_LE(key_linepos, 255);
        ASSERT_LE(strlen(key_lines[edit_line]), 255u);
        ASSERT_EQ(key_lines[edit_line][0], ']');
        ASSERT_LE(chat_bufferlen, 240);
        ASSERT_EQ((int)strlen(chat_buffer), chat_bufferlen);
    }
    Run();
}

TEST_F(KeysTest, HistoryWhenEmptyAndLineLimits) {
    key_dest = key_console;
    Press(K_UPARROW);
    EXPECT_EQ(Line(), "]");
    EXPECT_EQ(key_linepos, 1);

    std::string full = "]" + std::string(253, 'a');
    strcpy(key_lines[edit_line], full.c_str());
    key_linepos = 254;
    Press('b'); // column 254 is the last one typed into
    EXPECT_EQ(Line(), full + "b");
    EXPECT_EQ(key_linepos, 255);
    Press('c');
    EXPECT_EQ(Line(), full + "b");

    // Insert into a full line drops the character at column 254.
    key_insert = 1;
    key_linepos = 1;
    Press('z');
    EXPECT_EQ(Line(), "]z" + std::string(253, 'a'));
    EXPECT_EQ(strlen(key_lines[edit_line]), 255u);
}

TEST_F(KeysTest, TabCompletion) {
    key_dest = key_console;
    static Cvar unique = {"keyz_unique_var", "0"};
    if (!Cvar_Find("keyz_unique_var")) Cvar_RegisterVariable(&unique);
    Type("keyz_u");
    Press(K_TAB);
    EXPECT_EQ(Line(), "]keyz_unique_var ");
    EXPECT_EQ(key_linepos, 17);

    strcpy(key_lines[edit_line], "]unbind");
    key_linepos = 7;
    Printed().clear();
    Press(K_TAB); // "unbind" and "unbindall"
    EXPECT_EQ(Line(), "]unbind");
    EXPECT_NE(Printed().find("2 possible commands:\n"), std::string::npos) << Printed();
    EXPECT_NE(Printed().find("unbindall"), std::string::npos);
    EXPECT_EQ(Printed()[0], '\n');
    EXPECT_EQ(Printed()[1], (char)0x1D);
    EXPECT_EQ(Printed().substr(2, 35), std::string(35, (char)0x1E));

    strcpy(key_lines[edit_line], "]qqqq_nothing");
    Press(K_TAB);
    EXPECT_EQ(Line(), "]qqqq_nothing");

    // A cvar made by `set` may have any length: the completed line stays within the buffer.
    std::string longName = "keyzlong" + std::string(400, 'n');
    Cvar_SetOrCreate(longName.c_str(), "1");
    strcpy(key_lines[edit_line], "]keyzlong");
    Press(K_TAB);
    EXPECT_EQ(strlen(key_lines[edit_line]), 255u);
    EXPECT_EQ(Line().back(), ' ');
    EXPECT_EQ(Line().substr(1, 253), longName.substr(0, 253));
    EXPECT_EQ(key_linepos, 255);
}

TEST_F(KeysTest, ClipboardPaste) {
    ASSERT_TRUE(PlatVideo_Init());
    key_dest = key_console;
    ASSERT_TRUE(PlatInput_SetClipboardText("map e1m1"));
    Type("x ");
    PlatInput_SetCtrlHeld(1);
    Press('v');
    PlatInput_SetCtrlHeld(0);
    EXPECT_EQ(Line(), "]x map e1m1");
    EXPECT_EQ(key_linepos, 11);

    // A paste into a line of 250 characters adds at most 5.
    ASSERT_TRUE(PlatInput_SetClipboardText(std::string(300, 'p').c_str()));
    std::string line = "]" + std::string(249, 'a');
    strcpy(key_lines[edit_line], line.c_str());
    key_linepos = 250;
    PlatInput_SetCtrlHeld(1);
    Press('V');
    PlatInput_SetCtrlHeld(0);
    EXPECT_EQ(Line(), line + "ppppp");
    EXPECT_EQ(key_linepos, 255);

    // Without Ctrl the key is a letter.
    strcpy(key_lines[edit_line], "]");
    key_linepos = 1;
    Press('v');
    EXPECT_EQ(Line(), "]v");
}

TEST_F(KeysTest, ChatLine) {
    key_dest = key_message;
    Press(K_ENTER);
    EXPECT_EQ(Take(), (Lines{"say \"\""}));
    EXPECT_EQ(key_dest, key_game);

    key_dest = key_message;
    chat_team = 1;
    Type("hi there");
    Press(K_BACKSPACE);
    Press(K_ENTER);
    EXPECT_EQ(Take(), (Lines{"say_team \"hi ther\""}));

    key_dest = key_message;
    Type(std::string(250, 'c'));
    EXPECT_EQ(chat_bufferlen, 240);
    EXPECT_EQ(strlen(chat_buffer), 240u);
    Press(K_UPARROW); // ignored
    EXPECT_EQ(chat_bufferlen, 240);

    // The text goes out between quotes: a quote of its own, typed directly or with Shift, would end
    // them and run the rest of the line here.
    Press(K_ESCAPE);
    key_dest = key_message;
    Type("x\";echoed INJECTED");
    Key_DispatchEvent(K_SHIFT, 1);
    Press('\'');
    Key_DispatchEvent(K_SHIFT, 0);
    Press(K_ENTER);
    EXPECT_EQ(Take(), (Lines{"say_team \"x;echoed INJECTED\""}));

    // Over the console the same key feeds the chat line and then the console line.
    Press(K_ESCAPE);
    key_dest = key_message_console;
    Type("ab");
    EXPECT_EQ(std::string(chat_buffer), "ab");
    EXPECT_EQ(Line(), "]ab");
}

TEST_F(KeysTest, BackScroll) {
    key_dest = key_console;
    vid.height = 200; // 25 text lines
    con_backscroll = 0;
    Press(K_PGUP);
    EXPECT_EQ(con_backscroll, 20);
    Press(K_MWHEELDOWN);
    EXPECT_EQ(con_backscroll, 18);
    Press(K_HOME);
    EXPECT_EQ(con_backscroll, con_totallines - 25 - 1);
    Press(K_PGUP);
    EXPECT_EQ(con_backscroll, con_totallines - 25 - 1);
    Press(K_END);
    EXPECT_EQ(con_backscroll, 0);
    Press(K_PGDN);
    EXPECT_EQ(con_backscroll, 0);
    vid.height = 0;
}

} // namespace

namespace {

// A windowed run on the demo game: the bindings made on the command line are saved at the orderly
// exit, every "bind" line before the archived cvars.
TEST(KeysRun, WindowedExitSavesBindingsBeforeTheCvars) {
    std::string demo = SARDOVIN_BINARY_DIR "/demo/vo1";
    if (!std::filesystem::exists(demo + "/gfx.wad")) GTEST_SKIP() << "no demo game directory";
    testsupport::TempDir dir;
    std::filesystem::copy(demo, dir.file("vo1"), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("sardovin"));
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path +
            " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout "
            "--preserve-status -s INT 6 " SARDOVIN_EXE " -window -basedir " +
            dir.path + " -port " + std::to_string(28500 + getpid() % 1000) +
            " -ip 127.0.0.1 +bind k centerview +bind AUX7 screenshot +unbind TAB",
        "", 40);
    std::string cfg = testsupport::ReadFile(dir.file("sardovin/config.cfg"));
    ASSERT_FALSE(cfg.empty()) << r.output;
    EXPECT_NE(cfg.find("bind \"k\" \"centerview\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("bind \"AUX7\" \"screenshot\"\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("bind \"TAB\""), std::string::npos) << "an unbound key saves no line";
    // Lines: the bindings, then the cvars; no binding after the first cvar.
    std::istringstream lines(cfg);
    std::string line;
    int bindings = 0, cvars = 0;
    while (std::getline(lines, line)) {
        bool bind = line.rfind("bind \"", 0) == 0;
        if (bind) {
            EXPECT_EQ(cvars, 0) << "binding after the cvars: " << line;
            bindings++;
        } else {
            cvars++;
        }
    }
    EXPECT_GT(bindings, 2);
    EXPECT_GT(cvars, 2);
    EXPECT_EQ(cfg.rfind("bind ", 0), 0u) << cfg;
    // Keys in number order: k (107) before AUX7 (213).
    EXPECT_LT(cfg.find("bind \"k\""), cfg.find("bind \"AUX7\""));
}

} // namespace
