// The video layer's logic without a window: the mode list and its choice over a fake display, the
// console size, gamma and the palette table, the scan-code table and the event translation.
#include <gtest/gtest.h>

#include "../../platform/plat_video.h"
#include "render_env.h"

#include <cmath>
#include <cstring>

namespace {

using renderenv::Output;
using renderenv::SetArgs;

// Filled by position from braces as width, height, bits, so {640, 480, 16} depends on this field
// order.
struct FakeMode {
    int w, h, bpp;
};
// The callbacks below are plain functions with no context argument, so the list they serve lives
// in this one shared static, which Choose replaces on each run.
std::vector<FakeMode> &FakeModes() {
    static std::vector<FakeMode> m;
    return m;
}
// Returns 0 for an index outside the list and leaves the outputs untouched. With two modes,
// indexes 0 and 1 return 1, and index 2 is the first to report the end.
int FakeEnum(int i, int *w, int *h, int *bpp) {
    if (i < 0 || i >= (int)FakeModes().size()) return 0;
    *w = FakeModes()[i].w;
    *h = FakeModes()[i].h;
    *bpp = FakeModes()[i].bpp;
    return 1;
}
// Width, height and bits must match together: against kDesk, 640x480x24 returns 0 although 640x480
// is listed with 32, 16 and 8 bits.
int FakeTest(int w, int h, int bpp) {
    for (const FakeMode &m : FakeModes())
        if (m.w == w && m.h == h && m.bpp == bpp) return 1;
    return 0;
}
// The size is fixed and does not depend on the fake list. The -current test expects exactly these
// numbers in entry 1.
void FakeDesktop(int *w, int *h) {
    *w = 1024;
    *h = 768;
}
int FakeRgb() {
    return 0;
}

// Puts a fake display behind the mode code. Tests call Choose to run the whole choice and then
// inspect the global mode list, or Fatal to get the message of a run that must stop.
class VideoModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        renderenv::Init();
        vid_modeSource = {FakeEnum, FakeTest, FakeDesktop, FakeRgb};
        VID_ResetModeState();
    }
    // The arguments are shared state, so they are cleared to keep one test's switches from
    // steering the next.
    void TearDown() override { SetArgs({}); }
    // The start-up steps up to the mode choice, with an optional saved start-up file.
    int Choose(std::vector<std::string> args, std::vector<FakeMode> modes, int savedWidth = -1,
               int savedBpp = 0) {
        SetArgs(std::move(args));
        // The list arrives by value, so a caller may pass FakeModes() itself: the parameter is
        // already a separate copy when the shared list is overwritten.
        FakeModes() = std::move(modes);
        // Lets one test call Choose many times, as the case tables do, with each run starting from
        // fresh mode state.
        VID_ResetModeState();
        // Set after the reset so that it cannot undo them. A width of -1 means no file was read.
        // Saved bits of 0 stand for a window: 1000 with 0 bits gives the 1000x750 window.
        if (savedWidth >= 0) {
            vid_startupFileRead = 1;
            vid_savedWidth = savedWidth;
            vid_savedBpp = savedBpp;
        }
        // The window entry has to be built before the enumeration, because the tests rely on it
        // being entry 0 with the display's modes following from 1.
        VID_BuildWindowedEntry();
        VID_EnumFullscreenModes();
        int mode = VID_ChooseMode();
        // Needs the chosen entry, since without console switches the console takes its width from
        // that mode.
        VID_ChooseConsoleSize(mode);
        return mode;
    }
    // Turns the fatal error's exception into its text so tests can compare it. Only
    // SysFatalException is caught; another exception type would pass through to the test
    // framework.
    std::string Fatal(std::vector<std::string> args, std::vector<FakeMode> modes) {
        try {
            Choose(std::move(args), std::move(modes));
        } catch (const SysFatalException &e) {
            return e.message;
        }
        return "";
    }
};

// The order matters: 640x400x16 stands before 640x480x16, so a search for 640 wide at 16 bits
// meets the 400-line mode first. After filtering, 800x600x16 is entry 4 and the halved 1600x600 is
// entry 6.
const std::vector<FakeMode> kDesk = {{1024, 768, 32}, {640, 480, 32},  {640, 400, 16}, {800, 600, 16},
                                     {640, 480, 16},  {1600, 600, 32}, {640, 480, 8},  {12000, 400, 32}};

// Nine modes go in and six come out behind the window entry, which makes seven descriptions.
TEST_F(VideoModeTest, ListKeepsEnumerationOrderDropsDuplicatesAndHalvesWideModes) {
    std::vector<FakeMode> modes = kDesk;
    modes.push_back({640, 480, 32}); // a duplicate
    Choose({"-window"}, modes);
    std::vector<std::string> got;
    for (int i = 0; i < vid_modeCount; i++)
        got.push_back(vid_modes[i].description);
    // Entry 0 is the window; 8 bits and over 10000 pixels never enter; the fixed sizes are only
    // taken when the display lists them.
    EXPECT_EQ(got, (std::vector<std::string>{"640x480", "1024x768x32", "640x480x32", "640x400x16",
                                             "800x600x16", "640x480x16", "800x600x32"}));
    // 1600x600 is stored as 800x600: the width is halved, the height is kept and the flag records
    // it.
    EXPECT_EQ(vid_modes[6].halfscreen, 1);
    EXPECT_EQ(vid_modes[6].width, 800);

    Choose({"-window", "-noadjustaspect"}, kDesk);
    EXPECT_EQ(std::string(vid_modes[6].description), "1600x600x32");
    EXPECT_EQ(vid_modes[6].halfscreen, 0);

    FakeModes() = {{320, 200, 16}, {320, 240, 24}};
    Choose({"-window"}, FakeModes());
    ASSERT_EQ(vid_modeCount, 3); // the fixed-size pass finds nothing new
}

// Missing heights follow as three quarters of the width: 512 gives 384, and the unlisted forced
// 720 gives 540. The console does the same, so 640x400x16 still gets 640x480. Console limits show
// too: width 300 rises to 320, height 100 rises to 200, and 645 comes down to 640 while 1000
// stays.
TEST_F(VideoModeTest, ChoiceFromSwitchesAndTheStartupFile) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int savedWidth, savedBpp; // savedWidth -1: no start-up file
        const char *want;         // description of the chosen entry
        int conwidth, conheight;
    } cases[] = {
        // 15 bits first, then 16: the first 640-wide 16-bit entry wins whatever its height.
        {"no file", {}, -1, 0, "640x400x16", 640, 480},
        {"height given", {"-height", "480"}, -1, 0, "640x480x16", 640, 480},
        {"bpp given", {"-bpp", "32"}, -1, 0, "640x480x32", 640, 480},
        {"width", {"-width", "800"}, -1, 0, "800x600x16", 800, 600},
        {"window switch", {"-window", "-width", "512"}, -1, 0, "512x384", 512, 384},
        {"saved windowed", {}, 1000, 0, "1000x750", 1000, 750},
        {"saved fullscreen", {}, 1024, 32, "1024x768x32", 1024, 768},
        {"mode switch", {"-mode", "4"}, -1, 0, "800x600x16", 800, 600},
        {"half-screen", {"-width", "800", "-bpp", "32"}, -1, 0, "800x600x32", 800, 600},
        {"conwidth large", {"-window", "-conwidth", "1000"}, -1, 0, "640x480", 1000, 750},
        {"conwidth small", {"-window", "-conwidth", "300"}, -1, 0, "640x480", 320, 240},
        {"conwidth odd", {"-window", "-conwidth", "645", "-conheight", "100"}, -1, 0, "640x480", 640, 200},
        {"forced", {"-force", "-width", "720", "-bpp", "16"}, -1, 0, "720x540x16", 720, 540},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int mode = Choose(c.args, kDesk, c.savedWidth, c.savedBpp);
        EXPECT_EQ(std::string(vid_modes[mode].description), c.want);
        EXPECT_EQ(vid.conwidth, c.conwidth);
        EXPECT_EQ(vid.conheight, c.conheight);
    }
}

TEST_F(VideoModeTest, CurrentTakesTheDesktopSize) {
    int mode = Choose({"-current"}, kDesk);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(vid_modes[1].width, 1024);
    EXPECT_EQ(vid_modes[1].height, 768);
    EXPECT_STREQ(VID_ModeDescription(1), "Desktop resolution (1024x768)");
    EXPECT_STREQ(VID_DescribeModeText(1), "Desktop resolution (1024x768)");
    // The same entry is described as the desktop only while this flag is set; without it the text
    // shows size, bits and fullscreen.
    vid_desktopRes = 0;
    EXPECT_STREQ(VID_DescribeModeText(1), "1024x768x32 fullscreen");
    // The two lookups treat a bad index differently: this one returns a null pointer, while
    // VID_ModeDescription returns a printable text.
    EXPECT_EQ(VID_DescribeModeText(99), nullptr);
    EXPECT_STREQ(VID_ModeDescription(-1), "Bad mode");
    vid_displayState = 0;
    EXPECT_STREQ(VID_DescribeModeText(0), "640x480 windowed");
    vid_displayState = 2;
    EXPECT_STREQ(VID_DescribeModeText(0), "windowed");
}

// A width, height, bits or mode switch makes a failed match fatal. The same empty list without
// switches falls back to a window in the next test.
TEST_F(VideoModeTest, FailuresAreFatal) {
    EXPECT_EQ(Fatal({"-width", "640"}, {}), "No RGB fullscreen modes available");
    EXPECT_EQ(Fatal({"-mode", "1"}, {}), "No RGB fullscreen modes available");
    EXPECT_EQ(Fatal({"-width", "333"}, kDesk), "Specified video mode not available");
    // Given bits do not step.
    EXPECT_EQ(Fatal({"-bpp", "24"}, kDesk), "Specified video mode not available");
    EXPECT_EQ(Fatal({"-height", "400"}, {{640, 480, 32}}), "Specified video mode not available");
}

// Nearest is measured by width. For 640 wanted, 800 is 160 away and beats 1024 at 384; 512 and 768
// are both 128 away, so the earlier entry wins. An 8-bit mode does not count even at the exact
// width.
TEST_F(VideoModeTest, WithoutSwitchesAMissingModeFallsBackToTheNearestOrAWindow) {
    struct Case {
        const char *name;
        std::vector<FakeMode> modes;
        int savedWidth, savedBpp; // savedWidth -1: no start-up file
        const char *want;         // description of the chosen entry
        const char *line;         // the console line that says so
    } cases[] = {
        {"no 640",
         {{1024, 768, 32}, {800, 600, 32}, {1280, 1024, 32}},
         -1,
         0,
         "800x600x32",
         "No 640-wide video mode; using 800x600x32\n"},
        {"equal distance keeps list order",
         {{512, 384, 16}, {768, 576, 32}},
         -1,
         0,
         "512x384x16",
         "No 640-wide video mode; using 512x384x16\n"},
        {"only 8 bits listed",
         {{640, 480, 8}, {1024, 768, 24}},
         -1,
         0,
         "1024x768x24",
         "No 640-wide video mode; using 1024x768x24\n"},
        {"saved mode gone",
         {{1024, 768, 32}},
         1600,
         32,
         "1024x768x32",
         "No 1600-wide video mode; using 1024x768x32\n"},
        {"nothing listed", {}, -1, 0, "640x480", "No fullscreen video mode; using a 640x480 window\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied per case so that a fallback line printed by an earlier case cannot satisfy the
        // search below.
        Output().clear();
        int mode = Choose({}, c.modes, c.savedWidth, c.savedBpp);
        EXPECT_EQ(std::string(vid_modes[mode].description), c.want);
        EXPECT_NE(Output().find(c.line), std::string::npos) << Output();
        // The windowed flag must be 1 exactly when entry 0 was chosen, which here happens only
        // with nothing listed.
        EXPECT_EQ(vid_windowed, mode == 0);
        EXPECT_EQ(vid.conwidth, vid_modes[mode].width);
    }
}

// Four bytes per pixel raise a depth of 24 to 32, while three bytes leave it at 24. A depth of 15
// in two bytes stays 15.
TEST_F(VideoModeTest, ThirtyTwoBitVisualsReportedAsTwentyFourStillMatchASavedThirtyTwo) {
    EXPECT_EQ(PlatVideo_VisualBits(24, 4), 32);
    EXPECT_EQ(PlatVideo_VisualBits(24, 3), 24);
    EXPECT_EQ(PlatVideo_VisualBits(16, 2), 16);
    EXPECT_EQ(PlatVideo_VisualBits(15, 2), 15);
    // Feeds the corrected depth into the list. Left at 24, the entry would not equal the saved 32
    // bits and its description would differ.
    int reported = PlatVideo_VisualBits(24, 4);
    int mode = Choose({}, {{800, 600, reported}}, 800, 32);
    EXPECT_STREQ(vid_modes[mode].description, "800x600x32");
}

TEST(VideoPalette, GammaAndPaletteTable) {
    renderenv::Init();
    byte pal[768];
    for (int i = 0; i < 768; i++)
        pal[i] = (byte)(i % 256);
    // The gamma step rewrites the palette in place, so it works on copies and pal stays available
    // for comparison.
    byte one[768];
    std::memcpy(one, pal, sizeof pal);
    SetArgs({});
    // With no switch the result is one higher, capped: 10 becomes 11, while 254 and 255 both end
    // at 255.
    VID_BuildGammaTable(one);
    for (int i = 0; i < 768; i++)
        EXPECT_EQ(one[i], pal[i] == 255 ? 255 : pal[i] + 1) << i;
    byte two[768];
    std::memcpy(two, pal, sizeof pal);
    SetArgs({"-gamma", "2"});
    VID_BuildGammaTable(two);
    // This test has no fixture to clear the arguments afterwards, so the gamma switch is removed
    // here.
    SetArgs({});
    // With gamma 2, 127 gives (128/256) squared times 256, which is 64, and 15 gives 1. 0 gives
    // 1/256, cut to 0, and 255 reaches 256 and is held at 255.
    for (int b : {0, 15, 127, 200, 255}) {
        float want = (float)std::pow((b + 1) / 256.0, 2.0) * 256.0f;
        EXPECT_EQ(two[b], (byte)(int)(want > 255 ? 255 : want)) << b;
    }

    VID_BuildPaletteTable(pal);
    byte rgba[4];
    // Copied out as bytes to check the order in memory. Colour 10 starts at palette byte 10 * 3 =
    // 30, and the fourth byte is full alpha.
    std::memcpy(rgba, &vid_paletteTable[10], 4);
    EXPECT_EQ(rgba[0], pal[30]);
    EXPECT_EQ(rgba[1], pal[31]);
    EXPECT_EQ(rgba[2], pal[32]);
    EXPECT_EQ(rgba[3], 255);
    // Colour 255 is wholly zero, alpha included, even though its palette bytes are not: byte 765
    // holds 253.
    EXPECT_EQ(vid_paletteTable[255], 0u);
}

TEST(VideoKeys, ScanCodeTable) {
    renderenv::Init();
    struct Case {
        int scan, key;
    } cases[] = {
        {0x01, 27},   {0x02, '1'}, {0x0B, '0'}, {0x0C, '-'}, {0x0D, '='}, {0x0E, 127}, {0x0F, 9},
        {0x10, 'q'},  {0x1B, ']'}, {0x1C, 13},  {0x1D, 133}, {0x1E, 'a'}, {0x29, '`'}, {0x2A, 134},
        {0x2B, '\\'}, {0x2C, 'z'}, {0x35, '/'}, {0x36, 134}, {0x37, '*'}, {0x38, 132}, {0x39, ' '},
        {0x3A, 0},    {0x3B, 135}, {0x44, 144}, {0x45, 255}, {0x46, 0},   {0x47, 151}, {0x48, 128},
        {0x49, 150},  {0x4A, '-'}, {0x4B, 130}, {0x4C, '5'}, {0x4D, 131}, {0x4E, '+'}, {0x4F, 152},
        {0x50, 129},  {0x51, 149}, {0x52, 147}, {0x53, 148}, {0x54, 0},   {0x57, 145}, {0x58, 146},
        {0x59, 0},    {0x7F, 0},   {0x80, 0},   {0xFF, 0},
    };
    // The scan code sits in bits 16 to 23 of the message parameter, hence the shift. Codes without
    // a key, among them 0x80 and 0xFF, must give 0.
    for (const Case &c : cases)
        EXPECT_EQ(VID_MapScanCode(c.scan << 16), c.key) << std::hex << c.scan;
    // The extended bit and the repeat count are ignored.
    EXPECT_EQ(VID_MapScanCode(0x48 << 16 | 1 << 24 | 5), 128);
}

TEST(VideoKeys, PlatformKeysReachTheTableAsPcScanCodes) {
    renderenv::Init();
    // Platform key codes (USB HID usage numbers), the key numbers they must end as.
    struct Case {
        int usage;
        int key;
        const char *name;
    } cases[] = {
        {4, 'a', "A"},
        {29, 'z', "Z"},
        {30, '1', "1"},
        {39, '0', "0"},
        {40, 13, "RETURN"},
        {41, 27, "ESCAPE"},
        {42, 127, "BACKSPACE"},
        {43, 9, "TAB"},
        {44, ' ', "SPACE"},
        {53, '`', "GRAVE"},
        {58, 135, "F1"},
        {69, 146, "F12"},
        {70, '*', "PRINTSCREEN"},
        {72, 255, "PAUSE"},
        {73, 147, "INSERT"},
        {74, 151, "HOME"},
        {75, 150, "PAGEUP"},
        {76, 148, "DELETE"},
        {77, 152, "END"},
        {78, 149, "PAGEDOWN"},
        {79, 131, "RIGHT"},
        {80, 130, "LEFT"},
        {81, 129, "DOWN"},
        {82, 128, "UP"},
        {83, 255, "NUMLOCK"},
        {84, '/', "KP_DIVIDE"},
        {85, '*', "KP_MULTIPLY"},
        {86, '-', "KP_MINUS"},
        {87, '+', "KP_PLUS"},
        {88, 13, "KP_ENTER"},
        {96, 128, "KP_8"},
        {93, '5', "KP_5"},
        {98, 147, "KP_0"},
        {99, 148, "KP_PERIOD"},
        {224, 133, "LCTRL"},
        {225, 134, "LSHIFT"},
        {226, 132, "LALT"},
        {227, 0, "LGUI"},
        {228, 133, "RCTRL"},
        {229, 134, "RSHIFT"},
        {230, 132, "RALT"},
        {231, 0, "RGUI"},
        {0, 0, "UNKNOWN"},
    };
    for (const Case &c : cases) {
        // Chains both steps: the platform key becomes a PC scan code, whose low byte is looked up
        // in the table. Arrow and keypad keys may share a result, as UP and KP_8 both end as 128.
        int scan = PlatVideo_ScanCodeForKey(c.usage);
        EXPECT_EQ(VID_MapScanCode((scan & 0xFF) << 16), c.key) << c.name;
    }
}

// Commands that record the lines the key bindings queue.
std::vector<std::string> &Queued() {
    static std::vector<std::string> q;
    return q;
}
// Rebuilds the command line from its arguments joined by single spaces, so the key number after
// the name is recorded too, as in "+attack 239".
void RecordCommand() {
    std::string line = Cmd_ArgAt(0);
    for (int i = 1; i < cmd_argc; i++)
        line += std::string(" ") + Cmd_ArgAt(i);
    Queued().push_back(line);
}

// Sends window messages in and reads back the commands they cause. Key events only queue text, so
// a test must call Run before it can see recorded lines.
class VideoEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        renderenv::Init();
        // SetUp runs before each test, but key start-up and command registration are done once per
        // process.
        static bool started;
        if (!started) {
            started = true;
            Key_Startup();
            for (const char *c : {"+attack", "-attack", "+forward", "-forward", "+jump", "-jump"})
                Cmd_AddCommand(c, RecordCommand);
        }
        // Removes bindings left by an earlier test. The state set after it directs keys to the
        // game, where bindings apply, and empties the record.
        Cmd_ExecuteText(src_command, "unbindall");
        key_dest = key_game;
        key_count = 0;
        Queued().clear();
    }
    // Returns everything recorded since the last clear, not just this call's lines, so tests empty
    // Queued between steps.
    std::vector<std::string> Run() {
        for (int i = 0; i < 4; i++)
            Cbuf_RunQueued();
        return Queued();
    }
};

TEST_F(VideoEvents, WheelNotchPressesAndAtOnceReleasesItsBinding) {
    Key_AssignBinding(K_MWHEELUP, "+attack");
    Key_AssignBinding(K_MWHEELDOWN, "+jump");
    // The wheel movement is the signed high word of the parameter, with 120 for one notch. The 239
    // expected after each command is the wheel key's own number.
    EXPECT_EQ(VID_WindowProc(nullptr, PLAT_WM_MOUSEWHEEL, (uint32_t)120 << 16, 0), 1);
    EXPECT_EQ(Run(), (std::vector<std::string>{"+attack 239", "-attack 239"}));
    EXPECT_EQ(keydown[K_MWHEELUP], 0);
    EXPECT_EQ(key_repeats[K_MWHEELUP], 0);
    EXPECT_EQ(key_lastpress, K_MWHEELUP);
    Queued().clear();
    // The cast to 16 bits turns -240 into 0xFF10 before it is shifted into the high word. Two
    // notches in one message still give a single press and release.
    VID_WindowProc(nullptr, PLAT_WM_MOUSEWHEEL, (uint32_t)(uint16_t)-240 << 16, 0);
    EXPECT_EQ(Run(), (std::vector<std::string>{"+jump 240", "-jump 240"}));
}

TEST_F(VideoEvents, KeyMessagesReachTheBindingsThroughTheScanCodeTable) {
    Key_AssignBinding('w', "+forward");
    VID_WindowProc(nullptr, PLAT_WM_KEYDOWN, 0, 0x11 << 16);
    EXPECT_EQ(keydown['w'], 1);
    // 0x11 is the scan code of 'w', key 119. Bits 30 and 31 are set as in a real key-up message,
    // and they must not disturb the lookup.
    VID_WindowProc(nullptr, PLAT_WM_KEYUP, 0, 0x11 << 16 | 3 << 30);
    EXPECT_EQ(Run(), (std::vector<std::string>{"+forward 119", "-forward 119"}));

    // Losing the focus releases every held key, so no "+" command stays on.
    Queued().clear();
    // Uses the system-key message, which must press the key just as the ordinary one does.
    VID_WindowProc(nullptr, PLAT_WM_SYSKEYDOWN, 0, 0x11 << 16);
    // A zero parameter means the window became inactive. No key-up message follows, so the
    // "-forward" expected below comes from the focus loss alone.
    VID_WindowProc(nullptr, PLAT_WM_ACTIVATE, 0, 0);
    EXPECT_EQ(keydown['w'], 0);
    EXPECT_EQ(vid_activeApp, 0);
    EXPECT_EQ(Run(), (std::vector<std::string>{"+forward 119", "-forward 119"}));
}

} // namespace
