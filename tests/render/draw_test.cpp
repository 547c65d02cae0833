// The 2D layer against a real GL context: start-up with the demo pictures, the picture cache and
// its limits, colour codes, centre-print layouts, crosshair scripts and the yes/no question.
#include <gtest/gtest.h>

#include "image_writers.h"
#include "render2_env.h"

#include <GL/gl.h>

// AddressSanitizer's runtime finds this function by name, so it needs C linkage and stays outside
// the unnamed namespace. The option turns off leak detection; memory errors are still reported.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

struct Glyph {
    int c, x, y, size;
    float rgba[4];
};
// A function-local static, built on first use and shared by the whole file, so glyphs would pile
// up from case to case if SetUp did not clear it.
std::vector<Glyph> &Glyphs() {
    static std::vector<Glyph> g;
    return g;
}
// The signature has to match draw_glyphHook. The four floats are copied, so a recorded glyph keeps
// its colour whatever the caller later does with rgba.
void Record(int c, int x, int y, int size, const float *rgba) {
    Glyphs().push_back({c, x, y, size, {rgba[0], rgba[1], rgba[2], rgba[3]}});
}
// Joins the characters in drawing order and ignores positions, so text drawn on two lines comes
// out as one string: "hello\nab" reads back as "helloab".
std::string Text() {
    std::string s;
    for (const Glyph &g : Glyphs())
        s += (char)g.c;
    return s;
}

// The engine globals outlive each fixture object, so a case that changes one sets it explicitly or
// puts it back. The glyph hook is installed per case and removed in TearDown, which keeps
// recording confined to this fixture.
struct DrawTest : ::testing::Test {
    r2env::World &world = r2env::Start();
    void SetUp() override {
        Glyphs().clear();
        draw_glyphHook = Record;
        Draw_Begin2D();
    }
    void TearDown() override { draw_glyphHook = nullptr; }
};

TEST_F(DrawTest, StartupLoadsTheFontConsoleBackgroundAndPictures) {
    EXPECT_NE(char_texture, 0);
    EXPECT_NE(draw_conback.texnum, 0);
    EXPECT_EQ(draw_conback.width, vid.width);
    EXPECT_EQ(draw_conback.height, vid.height);
    ASSERT_NE(draw_disc, nullptr);
    ASSERT_NE(draw_backtile, nullptr);
    EXPECT_GT(draw_disc->width, 0);
    EXPECT_NE(draw_crosshairs[1].texnum, 0);
    // The demo game has no crosshair script.
    EXPECT_EQ(draw_crosshairScriptLoaded, 0);
    EXPECT_GT(Cvar_Find("gl_max_size")->value, 0);
    EXPECT_TRUE(Cmd_IsDefined("gl_texturemode"));
    EXPECT_TRUE(Cmd_IsDefined("loadsky"));
}

TEST_F(DrawTest, WadPicturesAreKeptByNameAndLeaveTheLumpIntact) {
    WadLumpInfo *l = W_GetLumpinfo("disc");
    // A copy rather than a pointer, because comparing the wad memory with itself would pass even
    // if loading had changed the lump in place.
    std::vector<byte> before(wad_base + l->filepos, wad_base + l->filepos + l->size);
    Pic *a = Draw_WadPic("disc");
    Pic *b = Draw_WadPic("disc");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::vector<byte>(wad_base + l->filepos, wad_base + l->filepos + l->size), before);
}

TEST_F(DrawTest, ColourCodes) {
    // A colour code is "&f", four more characters and a space, and none of it is drawn. In "&f9001
    // " the digits 9, 0, 0 give red 1, green 0, blue 0; "&f0901 " gives green in the same way.
    struct Case {
        const char *text;
        const char *drawn;
        float red, green, blue; // of the last glyph
    } cases[] = {
        {"&f9001 Multitexture", "Multitexture", 1, 0, 0},
        {"ab&f900", "ab", 1, 1, 1},       // cut short: stops there
        {"&xy", "&xy", 1, 1, 1},          // not a code: drawn
        {"&f0901 go&rX", "goX", 1, 1, 1}, // &r back to white
        {"ab&", "ab", 1, 1, 1},
    };
    for (const Case &c : cases) {
        Glyphs().clear();
        Draw_ColorText(c.text, 0, 0, 0);
        EXPECT_EQ(Text(), c.drawn) << c.text;
        // Stops the case here when nothing was drawn, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(Glyphs().empty());
        const Glyph &g = Glyphs().back();
        EXPECT_NEAR(g.rgba[0], c.red, 1e-5) << c.text;
        EXPECT_NEAR(g.rgba[1], c.green, 1e-5) << c.text;
        EXPECT_NEAR(g.rgba[2], c.blue, 1e-5) << c.text;
    }
    // The colour of the whole red run, and white and replace mode afterwards.
    Glyphs().clear();
    // The code takes up no width: the first letter lands on the start position 16 and the second
    // one step of 8 further, at 24.
    Draw_ColorText("&f9001 ab", 16, 24, 0);
    ASSERT_EQ(Glyphs().size(), 2u);
    EXPECT_EQ(Glyphs()[0].rgba[0], 1);
    EXPECT_EQ(Glyphs()[0].rgba[1], 0);
    EXPECT_EQ(Glyphs()[0].x, 16);
    EXPECT_EQ(Glyphs()[1].x, 24);
    GLfloat color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    // Green is the telling component: red is 1 in both red and white, while green goes from 0 back
    // to 1 when the colour is reset.
    EXPECT_EQ(color[1], 1);
    GLint env;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_REPLACE);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(DrawTest, CountAltAndScaledText) {
    // A count of 3 cuts the text after three glyphs; the calls that pass 0 draw the whole string.
    Draw_ColorText("abcdef", 0, 0, 3);
    EXPECT_EQ(Text(), "abc");
    Glyphs().clear();
    Draw_AltColorText("A", 0, 0, 0);
    ASSERT_EQ(Glyphs().size(), 1u);
    // 'A' is 65, so the expected code is 65 + 128 = 193, the same letter in the upper half of the
    // character set.
    EXPECT_EQ(Glyphs()[0].c, ('A' & 127) + 128);
    Glyphs().clear();
    Draw_ScaledColorText("ab", 0, 0, 0, 12);
    ASSERT_EQ(Glyphs().size(), 2u);
    // The argument 12 comes back as glyph size 16, and the second letter starts 16 further on, so
    // the step follows the size really drawn.
    EXPECT_EQ(Glyphs()[1].x, 16);
    EXPECT_EQ(Glyphs()[1].size, 16);
    Glyphs().clear();
    Draw_ColorText("ab", 0, -8, 0); // above the screen: nothing
    EXPECT_TRUE(Glyphs().empty());
}

TEST_F(DrawTest, CentrePrintModes) {
    const int w = vid.width, h = vid.height;
    key_dest = 0;
    // The clock is fixed because the typewriter text counts from the moment it is set. That text
    // is set at 10 and drawn at 10.5, so the clock must move after SCR_SetCenterText, not before.
    cl.time = 10;
    SCR_SetCenterText("/N55word");
    SCR_DrawCenterMessage();
    ASSERT_EQ(Text(), "word");
    // The two digits after "/N" are tenths of the screen width and height. On a screen 640 wide, x
    // is 5 * 0.1 * 640 + 32 = 352.
    EXPECT_EQ(Glyphs()[0].x, (int)(5 * 0.1 * w + 32));
    EXPECT_EQ(Glyphs()[0].y, (int)(5 * 0.1 * h));

    Glyphs().clear();
    SCR_SetCenterText("hello\nab");
    SCR_DrawCenterMessage();
    ASSERT_EQ(Text(), "helloab");
    EXPECT_EQ(Glyphs()[0].x, (w - 5 * 8) / 2);
    EXPECT_EQ(Glyphs()[0].y, (int)(h * 0.35));
    // Glyph 5 is the first letter of the second line, because the newline records no glyph. Each
    // line is centred by its own length, and the second sits 8 lower.
    EXPECT_EQ(Glyphs()[5].x, (w - 2 * 8) / 2);
    EXPECT_EQ(Glyphs()[5].y, (int)(h * 0.35) + 8);

    Glyphs().clear();
    SCR_SetCenterText("/Aab");
    SCR_DrawCenterMessage();
    ASSERT_EQ(Text(), "ab");
    EXPECT_EQ(Glyphs()[0].x, 20 + 16);

    // Typewriter: 0.5 s at 8 characters a second shows four.
    Glyphs().clear();
    SCR_SetCenterText("/Tabcdefgh");
    cl.time = 10.5;
    SCR_DrawCenterMessage();
    EXPECT_EQ(Text(), "abcd");

    // A paragraph on a very narrow screen must not divide by zero.
    Glyphs().clear();
    int savedWidth = vid.width;
    vid.width = 130;
    SCR_SetCenterText("/Oxy");
    SCR_DrawCenterMessage();
    vid.width = savedWidth;
    EXPECT_EQ(Text(), "xy");
    EXPECT_EQ(scr_center_lines, 1);
}

TEST_F(DrawTest, CentreTextTimesOut) {
    key_dest = 0;
    cl.intermission = 0;
    SCR_SetCenterText("hi");
    // Each tick uses up host_frametime of the text's life. With 1.5 s a frame, the first tick
    // still draws it and the second finds it expired.
    host_frametime = 1.5;
    SCR_TickCenterText();
    EXPECT_EQ(Text(), "hi");
    Glyphs().clear();
    SCR_TickCenterText();
    EXPECT_TRUE(Glyphs().empty());
}

TEST_F(DrawTest, CachePicSamePathTwiceAndPictureSize) {
    Pic *a = Draw_CachePic("gfx/pause.lmp");
    Pic *b = Draw_CachePic("gfx/pause.lmp");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->width, 128);
    EXPECT_EQ(a->height, 24);
    EXPECT_NE(a->texnum, 0);
}

TEST_F(DrawTest, MissingPictureIsFatalAtStartupAndAPlaceholderInTheGame) {
    // host_initialized chooses between the two outcomes. Each half uses its own file name, so the
    // second half does not depend on what the failed first load left behind.
    host_initialized = 0;
    EXPECT_THROW(Draw_CachePic("gfx/none.lmp"), SysFatalException);
    host_initialized = 1;
    Pic *p = Draw_CachePic("gfx/none2.lmp");
    ASSERT_NE(p, nullptr);
    EXPECT_GT(p->width, 0);
    EXPECT_EQ(Draw_CachePic("gfx/none2.lmp"), p);
    size_t lines = 0;
    // Counts the message in the captured output, stepping one past each match so the search moves
    // on. Two requests must give one line, because the placeholder is cached under the missing
    // path.
    for (size_t i = 0; (i = r2env::Output().find("failed to load 'gfx/none2.lmp'", i)) != std::string::npos;
         i++)
        lines++;
    EXPECT_EQ(lines, 1u);
    host_initialized = 0;
}

TEST_F(DrawTest, CrosshairScript) {
    CrosshairDef saved[MAX_CROSSHAIRS];
    memcpy(saved, draw_crosshairs, sizeof(saved));
    // Covers a key in capitals, a block whose name is not a number, and an unknown word before a
    // valid setting.
    Draw_ParseCrosshairScript("1 { set xsize 16 set YSIZE 16 set alpha 1 set red 1 set green 0 set blue 0 }\n"
                              "x { set xsize 99 }\n"
                              "3 { unknown set alpha 0.5 }");
    EXPECT_EQ(draw_crosshairs[1].xsize, 16);
    EXPECT_EQ(draw_crosshairs[1].ysize, 16);
    EXPECT_EQ(draw_crosshairs[1].red, 1);
    EXPECT_EQ(draw_crosshairs[1].green, 0);
    EXPECT_EQ(draw_crosshairs[1].texnum, saved[1].texnum); // still the built-in one
    EXPECT_EQ(draw_crosshairs[3].alpha, 0.5f);
    // Slot 0 is compared too: a name such as "x", converted to a number without a check, would
    // become 0 and put its xsize of 99 there.
    for (int i = 0; i < MAX_CROSSHAIRS; i++)
        if (i != 1 && i != 3) {
            EXPECT_EQ(draw_crosshairs[i].xsize, saved[i].xsize) << i;
        }
    memcpy(draw_crosshairs, saved, sizeof(saved));
}

TEST_F(DrawTest, CrosshairScriptFromTheGameDirectory) {
    // The bytes spell "2 { set red 1 }" with no newline or terminating zero, so the parser has to
    // stop at the end of the file.
    r2env::WriteBytes(
        world.dir.file("scripts/crosshair.txt"),
        std::vector<uint8_t>{'2', ' ', '{', ' ', 's', 'e', 't', ' ', 'r', 'e', 'd', ' ', '1', ' ', '}'});
    Draw_LoadCrosshairScript();
    // The file must be gone before the second load, which is expected to fail and set the loaded
    // flag back to 0.
    std::filesystem::remove(world.dir.file("scripts/crosshair.txt"));
    EXPECT_EQ(draw_crosshairScriptLoaded, 1);
    EXPECT_NE(r2env::Output().find(" *Loaded crosshair script\n"), std::string::npos);
    EXPECT_EQ(draw_crosshairs[2].red, 1);
    Draw_LoadCrosshairScript();
    EXPECT_EQ(draw_crosshairScriptLoaded, 0);
    EXPECT_NE(r2env::Output().find(" &f9000 *Failed to load crosshair script &r\n"), std::string::npos);
}

int pumpCalls;
int pumpAnswer;
// Stands in for one round of the wait loop. Rounds one and two press a capital 'Y' and the third
// gives the real answer, so a correct wait takes exactly three calls.
void Pump() {
    // A stale answer was cleared on entry; the first pumps press keys that are not answers.
    pumpCalls++;
    key_lastpress = pumpCalls < 3 ? 'Y' : pumpAnswer;
}

TEST_F(DrawTest, AskYesNoTakesOnlyLowerCaseYAndNAndEscape) {
    cls.state = ca_disconnected;
    scr_askPumpHook = Pump;
    struct Case {
        int key, result;
    } cases[] = {{'y', 1}, {'n', 0}, {27, 0}};
    for (const Case &c : cases) {
        pumpCalls = 0;
        pumpAnswer = c.key;
        // If this old key were accepted, the question would return 1 without pumping, which the
        // 'n' and Escape (27) cases and the call count would show.
        key_lastpress = 'y'; // an old answer
        EXPECT_EQ(SCR_AskYesNo("Really?"), c.result);
        EXPECT_EQ(pumpCalls, 3);
        EXPECT_EQ(key_count, -1);
        EXPECT_STREQ(scr_dialogtext, "Really?");
        EXPECT_EQ(screen_dialog, 0);
    }
    scr_askPumpHook = nullptr;
    cls.state = ca_dedicated;
    // The hook is already removed: in the dedicated state the answer is yes without waiting for a
    // key.
    EXPECT_EQ(SCR_AskYesNo("Really?"), 1);
}

TEST_F(DrawTest, ConsoleBackdropDrawsTheVersionText) {
    Draw_ConsoleBackdrop(100);
    std::string s;
    // The mask drops the 128 that marks the alternate characters, so the text compares as plain
    // ASCII.
    for (const Glyph &g : Glyphs())
        s += (char)(g.c & 127);
    EXPECT_EQ(s.rfind("Sardovin", 0), 0u) << s;
    // 100 - 8 = 92: the text sits one 8-pixel row above the bottom edge of the backdrop.
    EXPECT_EQ(Glyphs()[0].y, 92);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace

namespace {

TEST_F(DrawTest, PicsPathsTakeTheImageFilesSize) {
    std::vector<uint8_t> rgba(24 * 10 * 4, 200);
    r2env::WriteBytes(world.dir.file("pics/cursor.tga"), image::WriteTGA(24, 10, rgba.data(), 32, false));
    Pic *p = Draw_CachePic("pics/cursor.tga");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 24);
    EXPECT_EQ(p->height, 10);
    EXPECT_NE(p->texnum, 0);
}

TEST_F(DrawTest, MenuPlayerPictureIsRecolouredThroughTheTranslation) {
    Pic *p = Draw_CachePic("gfx/menuplyr.lmp");
    ASSERT_NE(p, nullptr);
    byte translation[256];
    R_BuildTranslation(0x4D, translation);
    Draw_ColormappedPlayerPic(translation, 10, 10, p);
    GLint w = 0;
    // Queries the texture bound at this moment, so the check relies on the drawing call leaving
    // the recoloured picture bound.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Fills the picture cache for good, so it runs after every other case of this file.
TEST_F(DrawTest, FullCacheIsFatalAtStartupAndAPlaceholderInTheGame) {
    // googletest runs the cases of a suite in the order they are defined unless shuffling is on,
    // which is what keeps this one last.
    std::vector<uint8_t> lump = wad::Picture(2, 2, {1, 2, 3, 4});
    host_initialized = 0;
    try {
        // Starts at the current count because earlier cases have already taken slots. The index in
        // the name makes every path new; a repeated path would be found in the cache and take no
        // slot.
        for (int i = draw_numCachedPics; i < MAX_CACHED_PICS; i++) {
            std::string name = "gfx/many" + std::to_string(i) + ".lmp";
            r2env::WriteBytes(world.dir.file(name), lump);
            Draw_CachePic(name.c_str());
        }
    } catch (const SysFatalException &) {
        FAIL() << "the first 128 pictures fit";
    }
    // The file exists, so the failure can come only from the full table; the message check below
    // confirms which error it was.
    r2env::WriteBytes(world.dir.file("gfx/last.lmp"), lump);
    try {
        Draw_CachePic("gfx/last.lmp");
        // FAIL records the failure and returns, and by default it does not throw, so the handler
        // below sees just the engine's own exception.
        FAIL() << "the 129th picture is fatal during start-up";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "menu_numcachepics == MAX_CACHED_PICS");
    }
    host_initialized = 1;
    EXPECT_NE(Draw_CachePic("gfx/last.lmp"), nullptr);
    EXPECT_NE(r2env::Output().find("menu_numcachepics == MAX_CACHED_PICS\n"), std::string::npos);
    host_initialized = 0;
}

} // namespace
