// HUD picture slots (messages, commands, engine items, drawing kinds) and the scripted overlay
// menu's cvars and commands, against a real GL context.
#include <gtest/gtest.h>

#include "image_writers.h"
#include "render2_env.h"

#include <GL/gl.h>
#include <array>

// Turns off AddressSanitizer's leak detection for the test program; the other memory checks stay
// on.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

// A message as the client parser sees it after the code byte.
struct Message {
    // buf.data points into this vector, so a copied Message would still refer to the storage of
    // the original. Use it in place and keep it alive until parsing is done.
    std::vector<byte> storage = std::vector<byte>(4096);
    sizebuf buf{};
    Message() {
        buf.data = storage.data();
        buf.maxsize = (int)storage.size();
    }
    // The comma operator writes the value and then yields *this, so calls chain in the order the
    // parser will read them.
    Message &Byte(int v) { return MSG_PutByte(&buf, v), *this; }
    Message &Short(int v) { return MSG_PutShort(&buf, v), *this; }
    Message &String(const char *s) { return MSG_PutString(&buf, s), *this; }
    // Lends the buffer to the global net_message without copying it. Reading starts last, once the
    // global describes this message.
    void StartReading() {
        net_message.data = buf.data;
        net_message.cursize = buf.cursize;
        net_message.maxsize = buf.maxsize;
        MSG_StartReading();
    }
};

struct HudTest : ::testing::Test {
    r2env::World &world = r2env::Start();
    // Members are initialised in declaration order, so world comes first and the sizes saved here
    // are those of the started engine.
    int savedWidth = vid.width, savedHeight = vid.height;
    void SetUp() override {
        // The static initialiser runs Menu_Startup on the first SetUp of the process and skips it
        // afterwards, so the menu's cvars and commands are registered once.
        static bool registered = (Menu_Startup(), true);
        (void)registered;
        HUD_ClearAll();
        // Fixes the 2D space at 640x480, on which the expected coordinates in these cases are
        // based.
        vid.width = 640;
        vid.height = 480;
        Draw_Begin2D();
    }
    void TearDown() override {
        vid.width = savedWidth;
        vid.height = savedHeight;
    }
    static int Active() {
        int n = 0;
        for (const HudSlot &s : hud_slots)
            n += s.active != 0;
        return n;
    }
    // A 32x16 picture file under pics/ in the game directory.
    void WritePic(const char *name) {
        // All bytes 255 give an opaque white picture, which the pixel checks rely on to tell it
        // from a black background.
        std::vector<uint8_t> rgba(32 * 16 * 4, 255);
        r2env::WriteBytes(world.dir.file(std::string("pics/") + name),
                          image::WriteTGA(32, 16, rgba.data(), 32, false));
    }
};

TEST_F(HudTest, AlignmentModesOfTheMessages) {
    // Mode 1 measures x from the right (640 - 10 = 630), mode 2 measures y from the bottom (480 -
    // 20 = 460), and mode 3 does both. In the centred modes 8000 stands for the middle, so 8005
    // gives 320 + 5 = 325 and 7995 gives 240 - 5 = 235. Modes outside 0 to 8 leave the position
    // alone.
    struct Case {
        int mode;
        float x, y, ex, ey;
    } cases[] = {
        {0, 10, 20, 10, 20},       {1, 10, 20, 630, 20},   {2, 10, 20, 10, 460},    {3, 10, 20, 630, 460},
        {4, 8005, 7995, 325, 235}, {5, 8005, 20, 325, 20}, {6, 8005, 20, 325, 460}, {7, 10, 8010, 10, 250},
        {8, 10, 8010, 630, 250},   {-1, 10, 20, 10, 20},   {9, 10, 20, 10, 20},
    };
    for (const Case &c : cases) {
        // The function changes the position through its pointers, so it gets copies and the table
        // stays as written.
        float x = c.x, y = c.y;
        HUD_AlignPosition(&x, &y, c.mode);
        EXPECT_EQ(x, c.ex) << "mode " << c.mode;
        EXPECT_EQ(y, c.ey) << "mode " << c.mode;
    }
}

TEST_F(HudTest, PlacementBySizeKeepsThePictureInsideOrCentresIt) {
    Pic pic{32, 16, 0, 0, 0, 1, 1};
    // Here the picture's size counts too: org 1 gives 640 - 10 - 32 = 598 and org 2 gives 480 - 20
    // - 16 = 444. The value 2000 asks for centring, so org 4 gives 320 - 16 = 304 and 240 - 8 =
    // 232. Without a picture the size counts as zero, hence 630.
    struct Case {
        float x, y, org;
        const Pic *pic;
        int ex, ey;
    } cases[] = {
        {10, 20, 1, &pic, 598, 20},      {10, 20, 2, &pic, 10, 444},    {10, 20, 3, &pic, 598, 444},
        {2000, 2000, 4, &pic, 304, 232}, {2000, 20, 5, &pic, 304, 20},  {10, 2000, 7, &pic, 10, 232},
        {10, 2000, 8, &pic, 598, 232},   {10, 20, 1, nullptr, 630, 20}, {10, 20, 0, &pic, 10, 20},
    };
    for (const Case &c : cases) {
        const vec3_t p = {c.x, c.y, c.org};
        HUD_PlaceBySize(p, c.pic);
        // The result comes back in the globals hudx and hudy, which the next placement overwrites.
        EXPECT_EQ(hudx, c.ex) << "org " << c.org;
        EXPECT_EQ(hudy, c.ey) << "org " << c.org;
    }
}

TEST_F(HudTest, ShowMessagesReuseTheSlotOfTheirTagAndTheOthersAddressIt) {
    Message m;
    // Seven payloads lie back to back in one buffer, so the parse calls below must follow this
    // order. A parser that read too little or too much would shift all that follow it.
    m.String("score").String("gfx/a.lmp").Short(10).Short(20);         // show, mode 0
    m.Byte(3).String("score").String("gfx/b.lmp").Short(10).Short(20); // show, mode 3
    m.Byte(0).String("bars").String("gfx/c.lmp").Short(5).Short(6).Byte(1).Short(3).Short(10).Short(0);
    m.String("score").Byte(0).Short(100).Short(120); // move
    // An unknown tag changes no slot, but its picture name must still be read, or the next parser
    // would take it for a tag.
    m.String("nobody").String("gfx/x.lmp");          // set picture, unknown tag
    m.String("bars").String("gfx/d.lmp");            // set picture
    m.String("nobody");                              // hide, unknown tag
    m.StartReading();
    HUD_ParseShow(0);
    EXPECT_EQ(Active(), 1);
    // The leading mode byte is read here and passed in, as the client parser would do. The second
    // "score" lands in slot 0, and mode 3 turns 10, 20 into 630, 460.
    HUD_ParseShow(MSG_GetByte());
    ASSERT_EQ(Active(), 1);
    EXPECT_STREQ(hud_slots[0].picture, "gfx/b.lmp");
    EXPECT_EQ(hud_slots[0].x, 630);
    EXPECT_EQ(hud_slots[0].y, 460);
    HUD_ParseShowEx(MSG_GetByte());
    ASSERT_EQ(Active(), 2);
    EXPECT_EQ(hud_slots[1].kind, 1);
    EXPECT_EQ(hud_slots[1].count, 3);
    EXPECT_EQ(hud_slots[1].dx, 10);
    HUD_ParseMove();
    EXPECT_EQ(hud_slots[0].x, 100);
    EXPECT_EQ(hud_slots[0].y, 120);
    HUD_ParseSetPic();
    HUD_ParseSetPic();
    EXPECT_STREQ(hud_slots[0].picture, "gfx/b.lmp");
    EXPECT_STREQ(hud_slots[1].picture, "gfx/d.lmp");
    HUD_ParseHide();
    EXPECT_EQ(Active(), 2);
    EXPECT_EQ(msg_badread, 0);
    EXPECT_EQ(msg_readcount, m.buf.cursize); // every payload read whole
}

TEST_F(HudTest, LongTagsAndPicturesAreCutAndAFullTableTakesNoMore) {
    std::string longTag(40, 't'), longPic(200, 'p');
    Message m;
    m.String(longTag.c_str()).String(longPic.c_str()).Short(1).Short(2);
    m.StartReading();
    HUD_ParseShow(0);
    // 31 and 127 characters are kept, each followed by the terminating zero that strlen needs.
    EXPECT_EQ(std::strlen(hud_slots[0].tag), 31u);
    EXPECT_EQ(std::strlen(hud_slots[0].picture), 127u);
    // Marks the whole table as taken, so both the text item and the message below find no free
    // slot.
    for (HudSlot &s : hud_slots)
        s.active = 1;
    const vec3_t p = {0, 0, 0};
    HUD_AddTextItem("full", p, 255);
    Message other;
    other.String("fresh").String("gfx/a.lmp").Short(1).Short(2);
    other.StartReading();
    HUD_ParseShow(0);
    for (const HudSlot &s : hud_slots)
        EXPECT_STRNE(s.tag, "fresh");
}

TEST_F(HudTest, TruncatedMessageFillsTheSlotWithWhatWasRead) {
    Message m;
    m.String("cut").String("gfx/a.lmp"); // no coordinates
    m.StartReading();
    HUD_ParseShow(0);
    EXPECT_NE(msg_badread, 0);
    // A read past the end gives -1 and sets msg_badread. Mode 0 does no alignment, so the -1
    // reaches the slot unchanged.
    EXPECT_EQ(hud_slots[0].x, -1);
    EXPECT_EQ(hud_slots[0].y, -1);
}

TEST_F(HudTest, LoadhudPlacesByPictureSizeAndUnloadhudFreesEveryTag) {
    WritePic("bar.tga");
    // The arguments are the file under pics/, the org, x and y. With no tag given, the slot gets
    // the tag "hud".
    Cmd_ExecuteText(src_command, "loadhud bar.tga 1 10 20");
    ASSERT_EQ(Active(), 1);
    EXPECT_EQ(hud_slots[0].x, 598);
    EXPECT_EQ(hud_slots[0].y, 20);
    EXPECT_STREQ(hud_slots[0].tag, "hud");
    EXPECT_NE(r2env::Output().find("pic pics/bar.tga, hudx 598, hudy 20\n"), std::string::npos);
    Cmd_ExecuteText(src_command, "loadhud bar.tga 4 2000 2000 mid");
    EXPECT_EQ(hud_slots[1].x, 320 - 16);
    EXPECT_EQ(hud_slots[1].y, 240 - 8);
    Message m;
    m.String("hud").String("gfx/a.lmp").Short(1).Short(2);
    m.StartReading();
    // Commands and server messages share one set of tags, so this message takes over the slot that
    // loadhud made and the count stays at 2.
    HUD_ParseShow(0); // reuses the "hud" slot
    EXPECT_EQ(Active(), 2);
    Cmd_ExecuteText(src_command, "listhud");
    EXPECT_NE(r2env::Output().find("hudfile:'mid', x:'304' y:'232'\n"), std::string::npos);
    Cmd_ExecuteText(src_command, "unloadhud hud");
    EXPECT_EQ(Active(), 1);
    // Emptied so that the exact comparison below covers just the two failing commands.
    r2env::Output().clear();
    Cmd_ExecuteText(src_command, "loadhud missing.tga 0 0 0");
    Cmd_ExecuteText(src_command, "loadhud ../../etc/passwd 0 0 0");
    EXPECT_EQ(r2env::Output(), "Pic not found\nPic not found\n");
    EXPECT_EQ(Active(), 1);
    r2env::Output().clear();
    Cmd_ExecuteText(src_command, "loadhud bar.tga 1");
    EXPECT_NE(r2env::Output().find("usage: loadhud"), std::string::npos);
}

// Reads the colour of the 2D pixel (x, y) of the back buffer.
std::array<int, 3> Pixel(int x, int y) {
    unsigned char rgb[3];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, vid_windowHeight - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST_F(HudTest, KindsDrawCopiesAndOneShotItemsVanishAfterOneFrame) {
    WritePic("white.tga");
    vid.width = savedWidth; // the real 2D space, so pixels map one to one
    // SetUp began the 2D layer with a width of 640, so it has to begin again to take up the
    // restored width.
    Draw_Begin2D();
    glViewport(0, 0, vid_windowWidth, vid_windowHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Cmd_ExecuteText(src_command, "loadhud white.tga 0 0 0");
    HudSlot &s = hud_slots[0];
    Pic *pic = Draw_CachePic(s.picture);
    ASSERT_NE(pic, nullptr);
    // Kind 1 draws count copies, each dx, dy from the last: here at x 0, 40 and 80. The pictures
    // are 32 wide, so the samples at 4, 44 and 84 fall inside them, and 124 is where a fourth
    // would be.
    s.kind = 1;
    s.count = 3;
    s.dx = 40;
    s.dy = 0;
    HUD_DrawAll();
    for (int i = 0; i < 3; i++)
        EXPECT_GT(Pixel(40 * i + 4, 4)[0], 150) << "copy " << i;
    EXPECT_LT(Pixel(40 * 3 + 4, 4)[0], 50);
    glClear(GL_COLOR_BUFFER_BIT);
    s.count = 0;
    HUD_DrawAll();
    EXPECT_LT(Pixel(4, 4)[0], 50);

    const vec3_t p = {50, 50, 0};
    // A text item lives for one HUD_DrawAll, which draws it and frees its slot; the loadhud slot
    // stays through both calls.
    HUD_AddTextItem("speed", p, 255);
    EXPECT_EQ(Active(), 2);
    HUD_DrawAll();
    EXPECT_EQ(Active(), 1);
    HUD_DrawAll();
    EXPECT_EQ(Active(), 1);
}

TEST_F(HudTest, OverlayMenuItemsSelectionAndExec) {
    Cmd_ExecuteText(src_command, "menu_clear");
    // additem numbers its entries from this counter, so it starts again at zero. Entry n puts its
    // text in menu_n and its command in xmenu_n.
    Cvar_Set("menu_items", "0");
    Cmd_ExecuteText(src_command, "additem \"first\" \"echo one\"");
    Cmd_ExecuteText(src_command, "additem \"second\"");
    Cmd_ExecuteText(src_command, "additem \"third\" \"echo three\"");
    EXPECT_STREQ(Cvar_Find("menu_2")->string, "second");
    EXPECT_STREQ(Cvar_Find("xmenu_2")->string, "");
    // The selection wraps at both ends of the three items: down from 3 gives 1, and up from 1
    // gives 3.
    Cvar_Set("menu_select", "3");
    Cmd_ExecuteText(src_command, "menu_down");
    EXPECT_EQ(menu_select.value, 1);
    Cmd_ExecuteText(src_command, "menu_up");
    EXPECT_EQ(menu_select.value, 3);
    Cvar_Set("menu_scale", "1");
    // 1 is the lower limit of the scale, so menu_small leaves it there, while menu_big steps to 2.
    Cmd_ExecuteText(src_command, "menu_small");
    EXPECT_EQ(menu_scale.value, 1);
    Cmd_ExecuteText(src_command, "menu_big");
    EXPECT_EQ(menu_scale.value, 2);

    r2env::Output().clear();
    Cvar_Set("menu_mode", "0");
    Cmd_ExecuteText(src_command, "menu_exec");
    // menu_exec queues the item's command instead of running it. The queue is run in mode 0 too,
    // to show that nothing was put there.
    Cbuf_RunQueued();
    EXPECT_EQ(r2env::Output(), "");
    Cvar_Set("menu_mode", "1");
    Cmd_ExecuteText(src_command, "menu_exec");
    Cbuf_RunQueued();
    EXPECT_EQ(r2env::Output(), "three \n"); // echo ends every word with a space

    // A tenth item lands in the title's pair.
    for (int i = 0; i < 6; i++)
        Cmd_ExecuteText(src_command, "additem x y");
    // Three items plus the six from the loop make nine, so this is the tenth.
    Cmd_ExecuteText(src_command, "additem tenth cmd");
    EXPECT_STREQ(Cvar_Find("menu_0")->string, "tenth");
    Cvar_Set("menu_image", "gfx/none.tga"); // missing: no background, no error
    HUD_DrawAll();
}

// The overlay's title and items keep their colours: the text routine starts in the caller's colour.
std::vector<std::array<float, 4>> &GlyphColours() {
    static std::vector<std::array<float, 4>> c;
    return c;
}
void RecordGlyph(int, int, int, int, const float *rgba) {
    GlyphColours().push_back({rgba[0], rgba[1], rgba[2], rgba[3]});
}

TEST_F(HudTest, OverlayMenuTextKeepsItsColours) {
    Cmd_ExecuteText(src_command, "menu_clear");
    Cvar_Set("menu_0", "T");
    Cvar_Set("menu_1", "I");
    // 0 is the title's index, so no item is selected and the item shows its ordinary colour.
    Cvar_Set("menu_select", "0");
    Cvar_Set("menu_mode", "1");
    GlyphColours().clear();
    draw_glyphHook = RecordGlyph;
    Menu_DrawOverlay();
    // This fixture's TearDown does not touch the hook, so it is removed here, before an ASSERT can
    // leave the function early.
    draw_glyphHook = nullptr;
    Cvar_Set("menu_mode", "0");
    ASSERT_EQ(GlyphColours().size(), 2u);
    EXPECT_EQ(GlyphColours()[0], (std::array<float, 4>{0.5f, 1, 0.5f, 1})) << "the title";
    EXPECT_EQ(GlyphColours()[1], (std::array<float, 4>{0.4f, 1, 0.4f, 1})) << "an item";
    // Afterwards the 2D layer is white again.
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    // With no component above 1, the sum reaches 4 only if all four are 1.
    EXPECT_EQ(c[0] + c[1] + c[2] + c[3], 4);
}

} // namespace
