// The status bar as a list of what it draws (picture names, glyphs and fills with positions):
// faces, big numbers, mod_kiu, weapon flash rows, scores, frag order and boxes, intermission.
#include "client.h"
#include "core.h"
#include "render.h"
#include "render/screen.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// A copy of one draw item. The name is held as a std::string, so an entry stays valid after the
// hook has returned.
struct Drawn {
    SbarDrawItem::Kind kind;
    std::string name;
    int x, y, w, h, value;
    float alpha;
};
// The one list shared by the hook and the tests. It only grows while drawing, so a test that draws
// more than once clears it first, or it would count pictures of the earlier pass.
std::vector<Drawn> &Items() {
    static std::vector<Drawn> items;
    return items;
}
// Appends in drawing order. An item without a name gets an empty one, because a std::string cannot
// be built from a null pointer.
void Record(const SbarDrawItem &i) {
    Items().push_back({i.kind, i.name ? i.name : "", i.x, i.y, i.width, i.height, i.value, i.alpha});
}
// Leaves by exception instead of returning to the caller, so a fatal error surfaces as a failed
// test.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}
// Registers a variable only when the name is still free. The Cvar is allocated once and not
// deleted here, so it stays valid for as long as the registry refers to it.
void EnsureCvar(const char *name, const char *value) {
    if (!Cvar_Find(name)) Cvar_RegisterVariable(new Cvar{name, value});
}

// Lives outside ClientState, so resetting cl does not clear it; SetUp empties each entry and
// points cl.scores here again.
ScoreboardEntry scores[MAX_SCOREBOARD];

// Starts the engine parts once per process and puts the client state back before each test. The
// static helpers turn the recorded items into names, positions and text that can be compared.
class SbarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool done;
        // Commands, variables and the memory heap are process-wide, so this block must not run a
        // second time for the next test.
        if (!done) {
            done = true;
            sys_fatalHook = ThrowFatal;
            static char empty[] = "";
            static char *argv[] = {empty};
            COM_SetupArgs(argv, 1);
            // Static because the memory system keeps working inside this 16 MB block after SetUp
            // has returned.
            static std::vector<byte> heap((size_t)16 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Cvar_RegisterVariable(&developer);
            if (!Cvar_Find("teamplay")) Cvar_RegisterVariable(&teamplay);
            // Only missing variables are added. The 0.5 for sbar_weaponsalpha is the alpha that
            // WeaponFlashRows expects on weapon pictures.
            for (auto [n, v] :
                 std::vector<std::pair<const char *, const char *>>{{"mod_hdigits", "3"},
                                                                    {"mod_kiu", "0"},
                                                                    {"mod_prydon", "0"},
                                                                    {"sbar_alpha", "0"},
                                                                    {"sbar_weaponsalpha", "0.5"}})
                EnsureCvar(n, v);
            sbar_drawHook = Record;
            Sbar_Startup();
            Con_Setup();
        }
        // Variables outlive a test, so those that tests here change are set back to their starting
        // values.
        Cvar_Set("mod_hdigits", "3");
        Cvar_Set("mod_kiu", "0");
        Cvar_Set("mod_prydon", "0");
        com_sombrel = com_wayfar = 0;
        // Clears stats, items and pickup times together. The fields the bar needs must therefore
        // be set after this line.
        cl = ClientState{};
        for (auto &s : scores)
            s = ScoreboardEntry{};
        cl.scores = scores;
        cl.maxclients = 1;
        cl.viewentity = 1;
        // With pickup times at 0, a clock of 50 puts each pickup far in the past, so no weapon
        // flashes unless a test sets a recent time.
        cl.time = 50;
        cl.stats[STAT_HEALTH] = 100;
        // A 320 pixel screen puts the left edge of the bar at x 0, so bar and screen x agree. The
        // main bar starts at y 200 - 24 = 176; tests that set sb_lines to 48 add the inventory
        // above it, from y 152.
        vid.width = 320;
        vid.height = 200;
        sb_lines = 24;
        console_height = 0;
        sb_showscores = 0;
        Items().clear();
    }

    // Matches the whole name and returns copies in drawing order, so the result survives a later
    // clear of the list.
    static std::vector<Drawn> Pictures(const std::string &name) {
        std::vector<Drawn> out;
        for (const Drawn &d : Items())
            if (d.kind == SbarDrawItem::Picture && d.name == name) out.push_back(d);
        return out;
    }
    static bool Has(const std::string &name) { return !Pictures(name).empty(); }
    // The first drawing of a picture; x and y -9999 when it was not drawn.
    static Drawn First(const std::string &name) {
        auto all = Pictures(name);
        if (all.empty()) return {SbarDrawItem::Picture, name + " (not drawn)", -9999, -9999, 0, 0, 0, 0};
        return all[0];
    }
    // rfind with start 0 can match only at the beginning of the name. The prefix "inv" thus also
    // finds "inv2_" and "inva1_" pictures.
    static std::vector<std::string> Names(const std::string &prefix) {
        std::vector<std::string> out;
        for (const Drawn &d : Items())
            if (d.kind == SbarDrawItem::Picture && d.name.rfind(prefix, 0) == 0) out.push_back(d.name);
        return out;
    }
    // The glyphs drawn on one screen row, in x order, with gaps of 8 pixels or more as blanks.
    static std::string Row(int y) {
        std::vector<std::pair<int, int>> glyphs;
        for (const Drawn &d : Items())
            if (d.kind == SbarDrawItem::Glyph && d.y == y) glyphs.push_back({d.x, d.value});
        // The bar may draw its fields in any order; sorting by x restores the reading order.
        std::sort(glyphs.begin(), glyphs.end());
        std::string text;
        // Starting at the first glyph means the text has no leading blanks, wherever the row
        // begins.
        int last = glyphs.empty() ? 0 : glyphs[0].first;
        for (auto [x, c] : glyphs) {
            // Neighbouring glyphs start 8 pixels apart and add nothing. A distance of 32 passes
            // the loop at 32, 24 and 16 and so adds three blanks.
            for (int gap = x - last; gap >= 16; gap -= 8)
                text += ' ';
            text += (char)c;
            last = x;
        }
        return text;
    }
    // The big digits drawn at one row from x on, as text.
    static std::string BigDigits(int y, int fromX, int toX) {
        std::vector<std::pair<int, std::string>> digits;
        // Takes plain and red digits alike. The x range includes fromX but not toX, so adjoining
        // fields can be read separately.
        for (const Drawn &d : Items())
            if (d.kind == SbarDrawItem::Picture && d.y == y && d.x >= fromX && d.x < toX &&
                (d.name.rfind("num_", 0) == 0 || d.name.rfind("anum_", 0) == 0))
                digits.push_back({d.x, d.name});
        std::sort(digits.begin(), digits.end());
        std::string text;
        for (auto &[x, name] : digits) {
            // The part after the underscore is the digit: "anum_7" gives "7". Longer names other
            // than minus, such as num_colon, add nothing to the text.
            std::string tail = name.substr(name.find('_') + 1);
            if (tail == "minus")
                text += "-";
            else if (tail.size() == 1)
                text += tail;
        }
        return text;
    }
};

// The bands are 20 health wide, so 80 still gives face1 and 79 gives face2; values above 100 look
// like 100. The pain face holds while animtime is not before the clock of 50: 50 counts, 49.9 does
// not. Both bits of 0x180000 together win over 0x400000.
TEST_F(SbarTest, FacesByHealthPowerupsAndPain) {
    struct Case {
        int health;
        int items;
        float animtime;
        const char *face;
    } cases[] = {
        {100, 0, 0, "face1"},
        {250, 0, 0, "face1"},
        {99, 0, 0, "face1"},
        {80, 0, 0, "face1"},
        {79, 0, 0, "face2"},
        {60, 0, 0, "face2"},
        {40, 0, 0, "face3"},
        {20, 0, 0, "face4"},
        {19, 0, 0, "face5"},
        {1, 0, 0, "face5"},
        {100, 0, 50.1f, "face_p1"},
        {19, 0, 50, "face_p5"},
        {50, 0, 49.9f, "face3"},
        {50, 0x400000, 0, "face_quad"},
        {50, 0x80000, 0, "face_invis"},
        {50, 0x100000, 0, "face_invul2"},
        {50, 0x180000 | 0x400000, 0, "face_inv2"},
    };
    for (const Case &c : cases) {
        Items().clear();
        cl.stats[STAT_HEALTH] = c.health;
        cl.items = c.items;
        cl.faceanimtime = c.animtime;
        Sbar_DrawStatus();
        auto faces = Names("face");
        // Exactly one face may be drawn: a powerup or pain face replaces the health face and is
        // not laid over it.
        ASSERT_EQ(faces.size(), 1u) << c.health;
        EXPECT_EQ(faces[0], c.face) << c.health << " items " << std::hex << c.items;
        EXPECT_EQ(First(c.face).x, 112);
        EXPECT_EQ(First(c.face).y, 176);
    }
}

// Goes through the real message reader instead of setting faceanimtime by hand. Read at time 50,
// the message keeps the pain face until 50.2, hence the samples at 50.19 and 50.21.
TEST_F(SbarTest, PainFaceForAFifthOfASecondAfterDamage) {
    static byte body[16];
    sizebuf sb{};
    sb.data = body;
    sb.maxsize = sizeof body;
    MSG_PutByte(&sb, 0);
    MSG_PutByte(&sb, 10);
    for (int i = 0; i < 3; i++)
        MSG_PutCoord(&sb, 0);
    // Copied only after the writes, so that the copy carries the final size; reading starts after
    // that.
    net_message = sb;
    MSG_StartReading();
    V_ReadDamageMessage();
    for (double t : {50.0, 50.1, 50.19}) {
        Items().clear();
        cl.time = t;
        Sbar_DrawStatus();
        EXPECT_TRUE(Has("face_p1")) << t;
    }
    Items().clear();
    cl.time = 50.21;
    Sbar_DrawStatus();
    EXPECT_TRUE(Has("face1"));
}

// Digits are 24 pixels wide and right-aligned in mod_hdigits columns starting at x 136. With 3
// columns, 26 starts at 136 + 24 = 160 and 5 at 136 + 48 = 184; with the limit of 10 columns, 7
// starts at 136 + 9 * 24 = 352.
TEST_F(SbarTest, BigNumbers) {
    struct Case {
        const char *digits;
        int health;
        std::string shown;
        int firstX; // bar-relative x of the first digit
        // Health turns red at 25 and below: 25 is red, 26 is not.
        bool red;
    } cases[] = {
        {"3", 1000, "000", 136, false}, // the last three characters
        {"3", 100, "100", 136, false},  {"3", 26, "26", 160, false}, {"3", 25, "25", 160, true},
        {"3", 5, "5", 184, true},       {"3", -5, "-5", 160, true},  {"4", 1000, "1000", 136, false},
        {"0", 42, "2", 136, false}, // at least one digit
        {"50", 7, "7", 352, true},  // at most ten
    };
    Cvar_Set("mod_kiu", "1"); // health alone on the bar
    for (const Case &c : cases) {
        Items().clear();
        Cvar_Set("mod_hdigits", c.digits);
        cl.stats[STAT_HEALTH] = c.health;
        // This branch passes the width 3 and the red colour itself, so the -5 row checks only how
        // a number is drawn, not how the bar picks its width and colour.
        if (c.health <= 0)
            Sbar_DrawBigNumber(3, 136, 0, c.health, 1); // a dead player gets the scoreboard instead
        else
            Sbar_DrawStatus();
        EXPECT_EQ(BigDigits(176, 136, 1000), c.shown) << c.digits << " " << c.health;
        std::vector<Drawn> digits;
        // Kept in drawing order, so digits[0] is the first one drawn, which may be the minus sign.
        // Red pictures are told apart by the leading 'a' of "anum_".
        for (const Drawn &d : Items())
            if (d.y == 176 && d.name.find("num_") != std::string::npos) digits.push_back(d);
        ASSERT_FALSE(digits.empty());
        EXPECT_EQ(digits[0].x, c.firstX) << c.digits << " " << c.health;
        EXPECT_EQ(digits[0].name[0] == 'a', c.red) << digits[0].name;
    }
}

TEST_F(SbarTest, ArmorAmmoAndKiu) {
    cl.items = 0x4000 | 0x200 | 1; // second armor, nails, shotgun
    cl.stats[STAT_ARMOR] = 150;
    cl.stats[STAT_AMMO] = 7;
    cl.stats[STAT_SHELLS] = 25;
    cl.stats[STAT_NAILS] = 100;
    sb_lines = 48;
    Sbar_DrawStatus();
    EXPECT_TRUE(Has("sb_armor2"));
    // The three big-number fields start at x 24 for armor, 136 for health and 248 for ammunition;
    // each range covers one of them.
    EXPECT_EQ(BigDigits(176, 24, 96), "150");
    EXPECT_TRUE(Has("sb_nails"));
    EXPECT_EQ(BigDigits(176, 248, 400), "7");
    EXPECT_EQ(Pictures("anum_7").size(), 1u); // ammunition of 10 or less is red
    EXPECT_TRUE(Has("face1"));
    EXPECT_TRUE(Has("inv_shotgun"));
    // Ammunition counts in yellow digits (character code minus 30), spaces skipped.
    const char y0 = '0' - 30;
    // The last two counts were never set and show as a single 0. Counts are right-aligned, so a
    // shorter number leaves more blanks before it: three before 100, five before each 0.
    const std::string counts = std::string({(char)('2' - 30), (char)('5' - 30)}) + "   " +
                               std::string({(char)('1' - 30), y0, y0}) + "     " + y0 + "     " + y0;
    EXPECT_EQ(Row(152), counts);

    Items().clear();
    // Same state drawn again, so each difference from the first pass comes from mod_kiu alone.
    Cvar_Set("mod_kiu", "1");
    Sbar_DrawStatus();
    EXPECT_EQ(BigDigits(176, 24, 96), "") << "no armor number";
    EXPECT_TRUE(Names("face").empty());
    EXPECT_FALSE(Has("sb_nails"));
    EXPECT_EQ(BigDigits(176, 248, 400), "");
    EXPECT_EQ(Row(152), "");
    EXPECT_TRUE(Has("inv_shotgun")) << "the weapons stay";
    EXPECT_EQ(BigDigits(176, 136, 248), "100") << "health stays";
}

// item_gettime is indexed by bit number, so item 1 << 3 uses entry 3. For one second after the
// pickup the picture changes ten times a second through five frames: at 10.45 four steps have
// passed, giving inva5; at 10.5 five have, back to inva1. After that the active weapon gets inv2
// and others inv.
TEST_F(SbarTest, WeaponFlashRows) {
    sb_lines = 48;
    cl.items = 1 << 3;
    cl.item_gettime[3] = 10;
    struct Case {
        double time;
        int active;
        const char *picture;
    } cases[] = {
        {10.0, 0, "inva1_snailgun"},  {10.15, 0, "inva2_snailgun"},
        {10.45, 0, "inva5_snailgun"}, {10.5, 0, "inva1_snailgun"},
        {10.99, 0, "inva5_snailgun"}, {11.0, 0, "inv_snailgun"},
        {11.0, 8, "inv2_snailgun"},   {30.0, 0, "inv_snailgun"},
        {9.0, 8, "inv2_snailgun"}, // picked up "in the future" (a clock reset): an old pickup
    };
    for (const Case &c : cases) {
        Items().clear();
        cl.time = c.time;
        cl.stats[STAT_ACTIVEWEAPON] = c.active;
        Sbar_DrawStatus();
        auto weapons = Names("inv");
        ASSERT_EQ(weapons.size(), 1u) << c.time;
        EXPECT_EQ(weapons[0], c.picture) << c.time;
        auto p = First(c.picture);
        // Slots are 24 pixels wide, so bit 3 lands at 3 * 24 = 72.
        EXPECT_EQ(p.x, 72);
        EXPECT_EQ(p.y, 160);
        EXPECT_FLOAT_EQ(p.alpha, 0.5f);
    }
}

TEST_F(SbarTest, ShowScoresAndSoloScoreboard) {
    // Two presses and one release end at 0: the command keeps a flag, not a count of presses.
    Cmd_ExecuteText(src_command, "+showscores");
    Cmd_ExecuteText(src_command, "+showscores");
    Cmd_ExecuteText(src_command, "-showscores");
    EXPECT_EQ(sb_showscores, 0);
    Cmd_ExecuteText(src_command, "+showscores");
    cl.stats[STAT_MONSTERS] = 3;
    // Entries 12 and 11 hold the totals shown after the slash for monsters and secrets.
    cl.stats[12] = 25;
    cl.stats[STAT_SECRETS] = 1;
    cl.stats[11] = 4;
    // 125.7 seconds show as 2:05; the fraction is dropped, not rounded.
    cl.time = 125.7;
    strcpy(cl.levelname, "The Keep");
    Sbar_DrawStatus();
    EXPECT_TRUE(Has("scorebar"));
    EXPECT_FALSE(Has("sbar"));
    EXPECT_TRUE(Names("face").empty());
    EXPECT_EQ(Row(180).substr(0, 18), "Monsters:  3 / 25 ");
    EXPECT_NE(Row(180).find("Time :  2:05"), std::string::npos) << Row(180);
    EXPECT_NE(Row(188).find("Secrets :  1 /  4"), std::string::npos);
    EXPECT_NE(Row(188).find("The Keep"), std::string::npos);
    Cmd_ExecuteText(src_command, "-showscores");

    // A dead player sees the scoreboard too.
    Items().clear();
    // The scores key was released above, so only the zero health can bring up the scoreboard here.
    cl.stats[STAT_HEALTH] = 0;
    Sbar_DrawStatus();
    EXPECT_TRUE(Has("scorebar"));
}

TEST_F(SbarTest, FragOrderBoxesAndRankings) {
    cl.maxclients = 4;
    cl.gametype = 1;
    // Slot 2 has no name but the most frags. It must be left out of the order, which would
    // otherwise start with it.
    const char *names[4] = {"ann", "bob", "", "cat"};
    int frags[4] = {5, 10, 99, 5};
    for (int i = 0; i < 4; i++) {
        strcpy(scores[i].name, names[i]);
        scores[i].frags = frags[i];
        // The high four bits are the top colour (4), the low four the bottom colour (13). Each
        // becomes a palette index as colour * 16 + 8.
        scores[i].colors = 0x4D;
    }
    Sbar_SortFrags();
    ASSERT_EQ(sb_fragcount, 3);
    EXPECT_EQ(sb_fragorder[0], 1);
    EXPECT_EQ(sb_fragorder[1], 0); // equal frags keep their slot order
    EXPECT_EQ(sb_fragorder[2], 3);

    sb_lines = 48;
    vid.width = 640;
    vid.height = 480;
    Sbar_DrawStatus();
    // Frag boxes: deathmatch puts the bar at x 0; box 1 is slot 0, the local player.
    int boxes = 0;
    // The x limit keeps out the side ranking, and the fixed y counts one fill per box, the one in
    // the top colour: 4 * 16 + 8 = 72.
    for (const Drawn &d : Items())
        if (d.kind == SbarDrawItem::Fill && d.y == 480 - 47 && d.x < 320) {
            EXPECT_EQ(d.value, 0x40 + 8);
            EXPECT_EQ(d.w, 28);
            boxes++;
        }
    EXPECT_EQ(boxes, 3);
    std::string row = Row(480 - 48);
    EXPECT_NE(row.find(" 10"), std::string::npos);
    bool bracket = false;
    // Boxes are 32 pixels apart. The local player, slot 0, is second in the order, so the bracket
    // belongs to box 1 and sits at 194 + 32 - 4 = 222.
    for (const Drawn &d : Items())
        if (d.kind == SbarDrawItem::Glyph && d.value == 16 && d.x == 194 + 32 - 4 && d.y == 480 - 48)
            bracket = true;
    EXPECT_TRUE(bracket);
    // Side ranking: bottom colour (0x0D * 16 + 8) at x 324, names at 372.
    bool side = false;
    for (const Drawn &d : Items())
        if (d.kind == SbarDrawItem::Fill && d.x == 324 && d.value == 0xD0 + 8) side = true;
    EXPECT_TRUE(side);
    EXPECT_NE(Row(480 - 48).find("bob"), std::string::npos);

    // The ranking overlay with the scores shown.
    Items().clear();
    sb_showscores = 1;
    Sbar_DrawStatus();
    EXPECT_TRUE(Has("gfx/ranking.lmp"));
    // Overlay lines are 10 pixels apart from y 40 and follow the frag order, so the local player's
    // mark is expected on the second line, at y 50.
    EXPECT_NE(Row(40).find("bob"), std::string::npos);
    EXPECT_NE(Row(50).find("ann"), std::string::npos);
    bool marker = false;
    for (const Drawn &d : Items())
        if (d.kind == SbarDrawItem::Glyph && d.value == 12 && d.y == 50 && d.x == 160 + 72) marker = true;
    EXPECT_TRUE(marker) << "the local player's mark";
}

TEST_F(SbarTest, ServerValuesOutOfRangeAreHarmless) {
    com_wayfar = 1;
    Cvar_Set("teamplay", "4");
    cl.maxclients = 2;
    strcpy(scores[0].name, "me");
    // With two clients only 1 and 2 name a score entry. The values tried fall just below, just
    // above and far outside that range, and the team border must still be drawn.
    for (int viewentity : {0, 3, 500, -7}) {
        cl.viewentity = viewentity;
        Items().clear();
        Sbar_DrawStatus();
        EXPECT_TRUE(Has("r_teambord"));
    }
    cl.viewentity = 1;
    scores[0].colors = 0x00; // top colour 8: yellow digits
    scores[0].frags = 12;
    Items().clear();
    Sbar_DrawStatus();
    EXPECT_EQ(Row(179), std::string({(char)('1' - 30), (char)('2' - 30)}));
    // SetUp does not reset teamplay, so it has to be put back here or later tests would run with
    // it.
    Cvar_Set("teamplay", "0");
    com_wayfar = 0;
    cl.maxclients = 200;
    // A client count without a score table must give an empty order.
    cl.scores = nullptr;
    Sbar_SortFrags();
    EXPECT_EQ(sb_fragcount, 0);
}

// The time 125 splits into 2 minutes and 5 seconds, the seconds padded to "05". The colon at x 394
// and the split at 400 keep minutes and seconds in separate ranges. Time, secrets and monsters
// follow 40 pixels apart.
TEST_F(SbarTest, LevelCompleteAndFinale) {
    vid.width = 640;
    vid.height = 480;
    cl.completed_time = 125;
    cl.stats[STAT_SECRETS] = 2;
    cl.stats[11] = 5;
    cl.stats[STAT_MONSTERS] = 17;
    cl.stats[12] = 40;
    Sbar_DrawLevelComplete();
    EXPECT_EQ(First("gfx/complete.lmp").x, 320 - 94);
    EXPECT_EQ(First("gfx/inter.lmp").y, 240 - 64);
    EXPECT_EQ(BigDigits(240 - 56, 320, 400), "2");
    EXPECT_EQ(First("num_colon").x, 320 + 74);
    EXPECT_EQ(BigDigits(240 - 56, 400, 500), "05");
    EXPECT_EQ(BigDigits(240 - 16, 320, 390), "2");
    EXPECT_EQ(BigDigits(240 - 16, 400, 500), "5");
    EXPECT_EQ(BigDigits(240 + 24, 320, 390), "17");
    EXPECT_EQ(BigDigits(240 + 24, 400, 500), "40");

    Items().clear();
    cl.completed_time = -30; // never an index outside the digits
    Sbar_DrawLevelComplete();
    EXPECT_EQ(BigDigits(240 - 56, 400, 500), "00");

    Items().clear();
    Sbar_DrawFinalePlaque();
    EXPECT_EQ(First("gfx/finale.lmp").y, 16);
}

// Walks through both add-on modes with one client state, so each step changes only the items,
// pickup times or active weapon it is about.
TEST_F(SbarTest, AddOnInventories) {
    sb_lines = 48;
    com_sombrel = 1;
    cl.items = (1 << 23) | 0x10 | 0x10000 | (1 << 17) | (1 << 19) | (1 << 24);
    cl.stats[STAT_ACTIVEWEAPON] = 1 << 23;
    // Only 0.05 seconds before the clock of 50, so the flash is in its first frame, inva1.
    cl.item_gettime[4] = 49.95f; // the grenade launcher was just picked up
    Sbar_DrawStatus();
    EXPECT_EQ(First("inv2_laser").x, 176);
    EXPECT_EQ(First("inva1_gren_prox").x, 96) << "the flashing launcher takes the shared slot";
    EXPECT_TRUE(Names("inv_prox").empty() && Names("inva1_prox").empty());
    EXPECT_EQ(First("sb_invis").x, 192 + 32);
    EXPECT_EQ(First("sb_wsuit").x, 288);
    // The keys move from the inventory to the main bar.
    ASSERT_EQ(Pictures("sb_key1").size(), 1u);
    EXPECT_EQ(First("sb_key1").x, 209);
    EXPECT_EQ(First("sb_key1").y, 200 - 24 + 3);

    Items().clear();
    cl.item_gettime[4] = 0;
    // Entry 16 belongs to item bit 0x10000. It shares the slot at x 96 with bit 0x10, and the
    // picture drawn there depends on which of the two is flashing.
    cl.item_gettime[16] = 49.95f; // now the proximity gun flashes
    Sbar_DrawStatus();
    EXPECT_EQ(First("inva1_prox_gren").x, 96);
    EXPECT_FALSE(Has("inva1_gren_prox"));

    Items().clear();
    cl.item_gettime[16] = 0; // both long ago: the combined picture
    Sbar_DrawStatus();
    EXPECT_EQ(First("inv_prox_gren").x, 96);
    Items().clear();
    cl.items &= ~0x10; // the proximity gun alone
    Sbar_DrawStatus();
    EXPECT_EQ(First("inv_prox").x, 96);

    Items().clear();
    com_sombrel = 0;
    // The same item bits mean other things in this mode: 1 << 24, used with com_sombrel above,
    // alone brings up sb_armor2 below. The active weapon also picks the inventory background,
    // r_invbar1 or r_invbar2.
    com_wayfar = 1;
    cl.items = 0x4000000 | (1 << 29);
    cl.stats[STAT_ACTIVEWEAPON] = 4096 << 3;
    Sbar_DrawStatus();
    EXPECT_TRUE(Has("r_invbar1"));
    EXPECT_EQ(First("r_multirock").x, 48 + 72);
    EXPECT_EQ(First("r_ammolava").x, 224);
    EXPECT_EQ(First("r_shield1").x, 288);
    EXPECT_TRUE(Names("sb_sigil").empty());

    Items().clear();
    cl.stats[STAT_ACTIVEWEAPON] = 1;
    cl.items = 0x1000000;
    Sbar_DrawStatus();
    EXPECT_TRUE(Has("r_invbar2"));
    EXPECT_TRUE(Has("sb_armor2"));
    EXPECT_TRUE(Names("r_lava").empty());
}

TEST_F(SbarTest, SideRankingCentresTheLocalPlayer) {
    cl.gametype = 1;
    cl.maxclients = 16;
    sb_lines = 48; // six lines
    vid.width = 640;
    vid.height = 480;
    for (int i = 0; i < 16; i++) {
        snprintf(scores[i].name, sizeof scores[i].name, "p%02d", i);
        scores[i].frags = 100 - i; // slot order is frag order
    }
    // The list starts three places above the local player, limited so that six lines stay filled.
    // Entity 9 is place 8, so it starts at 8 - 3 = 5; entity 16 would start at 12 but is held at
    // 16 - 6 = 10. Entity 0 matches no player and starts at the top.
    struct Case {
        int viewentity;
        const char *firstName;
    } cases[] = {{1, "p00"}, {9, "p05"}, {16, "p10"}, {0, "p00"}};
    for (const Case &c : cases) {
        Items().clear();
        cl.viewentity = c.viewentity;
        Sbar_DrawStatus();
        // The name is the rightmost text on the row and three characters long, so the last three
        // glyphs are the first name listed.
        EXPECT_EQ(Row(480 - 48).substr(Row(480 - 48).size() - 3), c.firstName) << c.viewentity;
    }
}

TEST_F(SbarTest, ConsoleOverTheWholeScreenHidesTheBar) {
    // Equal to the screen height of 200 set in SetUp.
    console_height = 200;
    Sbar_DrawStatus();
    EXPECT_TRUE(Items().empty());
}

} // namespace
