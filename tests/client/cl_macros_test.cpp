// Chat macros, message triggers, event aliases and location files: the expansion table, the buffer
// limit, the best weapon, location files (good, broken, missing, unsafe), the nearest place, the aim
// location in a compiled room, and the trigger and event rules.
#include <gtest/gtest.h>

#include "../server/sv_env.h"
#include "loc_writer.h"
#include "map_world.h"
#include "net.h"
#include "server.h"
#include "support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::Output;

// Drives the chat macro expander, the location files, the message triggers, the event aliases and
// the server-message parser with text, and compares what they return, print or run. One
// environment, with this closed room as its world, is built on first use and shared by the tests;
// SetUp puts the client's globals back before each of them. Console text collects in Output(),
// while the recording commands leave their command lines in Ran(). Event aliases go through the
// command queue, so their tests must pump it with RunQueued; triggers run at once and are read
// from Ran() directly.
const char *kRoom = R"(
{
"classname" "worldspawn"
brush solid -256 -256 -16  256 256 0  floor1
brush solid -256 -256 256  256 256 272  ceil1
brush solid -272 -256 -16  -256 256 272  wall1
brush solid 256 -256 -16  272 256 272  wall1
brush solid -272 -272 -16  272 -256 272  wall1
brush solid -272 256 -16  272 272 272  wall1
}
)";

std::vector<std::string> &Ran() {
    static std::vector<std::string> lines;
    return lines;
}
// Rebuilds the command line with single spaces, its name included, so one function serves three
// commands and the recorded line tells which one ran: "rec died" or "trig_a".
void Record() {
    std::string line;
    for (int i = 0; i < cmd_argc; i++)
        line += (i ? " " : "") + std::string(Cmd_ArgAt(i));
    Ran().push_back(line);
}

// Holds what is too costly or impossible to set up for each test. The hunk mark must come last:
// the room and everything else allocated before it lies below host_hunklevel and survives when a
// level starts.
struct Env {
    testsupport::TempDir dir;
    Model *world = nullptr;
    Env() {
        // A host that can run a server in this process, for the names of the aim target.
        svenv::Init();
        CL_ExtensionsStartup();
        Cmd_AddCommand("rec", Record);
        Cmd_AddCommand("trig_a", Record);
        Cmd_AddCommand("trig_b", Record);
        COM_AddSearchDirectory(dir.path.c_str());
        std::filesystem::create_directories(dir.file("locs"));
        world = mapworld::LoadMap(kRoom, "room");
        sys_dedicated = 1;
        // What the test set up stays when a level starts, as the host's start-up does.
        Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
        host_hunklevel = Hunk_LowMark();
    }
    void WriteLoc(const std::string &name, const std::string &text) const {
        testsupport::WriteFile(dir.file("locs/" + name), text);
    }
};

class MacroTest : public ::testing::Test {
  protected:
    // Each test object binds to the same static Env, so files written to the temporary directory
    // and registered commands carry over from one test to the next.
    Env &env = Start();
    static Env &Start() {
        static Env e;
        return e;
    }

    // The order matters: commands left in the queue run first and the aliases go next, because
    // both may print or record, and only then are Output() and Ran() emptied.
    void SetUp() override {
        con_printHook = testsupport::Sink;
        for (int i = 0; i < 16; i++)
            Cbuf_RunQueued();
        Cmd_ExecuteText(src_command, "unaliasall");
        Output().clear();
        Ran().clear();
        memset(&cl, 0, sizeof cl);
        memset(cl_entities, 0, sizeof cl_entities);
        cls.state = ca_connected;
        cls.demoplayback = 0;
        sv.active = 0;
        cl.viewentity = 1;
        CL_ClearLocations();
        cl_lasthealth = 0;
        cl_deathtime = 0;
        snprintf(cl_deathlocation, sizeof cl_deathlocation, "somewhere");
        // With cl_deathtime at 0, a clock of 50 is well past the five seconds in which %L names
        // the place of death, so %L starts out as the current location.
        host_realtime = 50;
        Cvar_Set("cl_parsesay", "1");
        Cvar_Set("cl_triggers", "1");
        Cvar_Set("sv_triggers", "1");
    }
    void TearDown() override { cl.worldmodel = nullptr; }

    // The copy matters when cl_parsesay is off: the parser then returns its argument, which may
    // belong to a temporary string of the caller.
    static std::string Expand(const char *text) { return CL_ParseMacroString(text); }
    static void Place(float x, float y, float z) {
        cl_entities[1].origin[0] = x;
        cl_entities[1].origin[1] = y;
        cl_entities[1].origin[2] = z;
    }
    // Returns everything recorded since Ran() was last cleared, not just what these passes ran, so
    // tests clear it between steps.
    static std::vector<std::string> RunQueued() {
        for (int i = 0; i < 4; i++)
            Cbuf_RunQueued();
        return Ran();
    }
    // Replaces the whole table, so a test can call it twice. A failed ASSERT here leaves only this
    // helper; the calling test goes on.
    void LoadLocs(const std::vector<loc::Entry> &entries) {
        env.WriteLoc("t.loc", loc::Write(entries));
        CL_LoadLocFile("t", 1);
        ASSERT_EQ(cl_numlocs, (int)entries.size());
    }
};

TEST_F(MacroTest, ExpansionTable) {
    cl.stats[STAT_HEALTH] = 57;
    cl.stats[STAT_ARMOR] = 150;
    cl.stats[STAT_AMMO] = 12;
    cl.stats[STAT_SHELLS] = 25;
    cl.stats[STAT_NAILS] = 30;
    cl.stats[STAT_ROCKETS] = 4;
    cl.stats[STAT_CELLS] = 0;
    cl.stats[STAT_ACTIVEWEAPON] = 32;
    cl.items = 0x4000 | 0x400000 | 0x80000;
    // A one-letter $ code wins over a macro name: $armor becomes the byte for $a followed by
    // "rmor", and only names such as $health or $shells, whose first letter is no code, reach
    // their macros. A name may end inside a word, so $healthy gives 57 and "y". An unknown % code
    // stays as written, which makes %%h a plain % and then 57, while an unknown $ name vanishes up
    // to the next punctuation. Some expected strings are split because a hex escape would swallow
    // a following "e".
    const struct {
        const char *in, *out;
    } cases[] = {
        {"%h", "57"},
        {"hp %h.", "hp 57."},
        {"%Z", "%Z"},
        {"50%", "50%"},
        {"%%h", "%57"},
        {"%A %a %W %s %n %r %c", "ya 150 12 25 30 4 0"},
        {"%P|%p", "quad/ring|quad/ring"},
        {"%w", "rl"},
        {"%l %y %d %L", "somewhere somewhere somewhere somewhere"},
        {"%x", "something"},
        {"$5", "\x17"},
        {"$0$9", "\x12\x1b"},
        {"$:", "\n"},
        {"$$", "$"},
        {"$($)$=$.$,$-$<$>$[$]$\\", "\x80\x82\x81\x9c\x1c\x1e\x1d\x1f\x10\x11\x0d"},
        {"$B$G$R$W$Y$b$c$d", "\x89\x86\x87\x84\x88\x8b\x8c\x8d"},
        {"$health.", "57."},
        {"$healthy", "57y"},
        {"$armor", "\x83rmor"},
        {"$ammo $bestammo $cells", "\x83mmo \x8b"
                                   "estammo \x8c"
                                   "ells"},
        {"$shells $nails $rockets $weapon", "25 30 4 rl"},
        {"$powerups at $location", "quad/ring at somewhere"},
        {"$zzz!", "!"},
        {"hi $zzz", "hi "},
        {"hi $", "hi "},
        {"$Health", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Expand(c.in), c.out) << c.in;

    // Two armour bits are set but one name comes out: 0x2000 is decided before 0x8000.
    cl.items = 0x2000 | 0x8000 | 0x100000;
    EXPECT_EQ(Expand("%A %P"), "ga pent");
    cl.items = 0;
    EXPECT_EQ(Expand("[%A][%P]"), "[][]");
    // The active weapon is compared as a whole value, not bit by bit, so 3 is no weapon although 1
    // and 2 are.
    const struct {
        int weapon;
        const char *name;
    } weapons[] = {{1, "sg"},  {2, "ssg"}, {4, "ng"},     {8, "sng"},
                   {16, "gl"}, {64, "lg"}, {4096, "axe"}, {3, "something"}};
    for (const auto &w : weapons) {
        cl.stats[STAT_ACTIVEWEAPON] = w.weapon;
        EXPECT_EQ(Expand("%w"), w.name) << w.weapon;
    }
}

TEST_F(MacroTest, ParseSayOffReturnsTheLineItself) {
    Cvar_Set("cl_parsesay", "0");
    const char *line = "%h $5";
    // Both sides are char pointers, so this compares addresses: the very same line comes back, not
    // an equal copy.
    EXPECT_EQ(CL_ParseMacroString(line), line);
}

// A stuffed `echo` of many codes once ended the program; the output is cut at the buffer instead.
TEST_F(MacroTest, LongExpansionsStopAtTheBuffer) {
    std::string codes;
    // 300 codes of nine letters would make 2700 characters. The buffer holds 1023 and a
    // terminator, so the output ends inside a word, after 113 whole ones and six letters.
    for (int i = 0; i < 300; i++)
        codes += "%l";
    std::string out = Expand(codes.c_str());
    EXPECT_EQ(out.size(), 1023u);
    EXPECT_EQ(out.substr(0, 18), "somewheresomewhere");

    EXPECT_EQ(Expand(std::string(2000, 'a').c_str()), std::string(1023, 'a'));
    std::string glyphs;
    // The limit applies to the output: 3000 characters of input shrink to 1500 glyphs, which are
    // then cut to 1023.
    for (int i = 0; i < 1500; i++)
        glyphs += "$5";
    EXPECT_EQ(Expand(glyphs.c_str()), std::string(1023, '\x17'));
}

TEST_F(MacroTest, MacroListIsNewestFirstAndRefusesDuplicates) {
    std::vector<std::string> names;
    for (ChatMacro *m = cmd_macros; m; m = m->next)
        names.push_back(m->name);
    const std::vector<std::string> expected = {"location", "powerups",  "bestammo", "bestweapon", "ammo",
                                               "weapon",   "cells",     "rockets",  "nails",      "shells",
                                               "armor",    "armortype", "health"};
    EXPECT_EQ(names, expected);

    // A null function is enough here because each of these calls is refused before the macro joins
    // the list; the unchanged head of the list below confirms it.
    Cmd_AddMacro("health", nullptr);
    EXPECT_NE(Output().find("Cmd_AddMacro: health already defined\n"), std::string::npos);
    Cmd_AddMacro("cl_triggers", nullptr);
    EXPECT_NE(Output().find("Cmd_AddMacro: cl_triggers already defined as a var\n"), std::string::npos);
    EXPECT_EQ(cmd_macros->name, std::string("location"));

    host_initialized = 1;
    try {
        Cmd_AddMacro("late", nullptr);
        ADD_FAILURE() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Cmd_AddMacro after host_initialized");
    }
    // The flag is global, so it must go back to 0 or later registrations in this process would be
    // fatal.
    host_initialized = 0;
}

TEST_F(MacroTest, BestWeaponAndItsAmmo) {
    // Calls the macro's function directly, since $bestweapon in a text would be read as the colour
    // code $b followed by "estweapon".
    auto macro = [](const char *name) {
        for (ChatMacro *m = cmd_macros; m; m = m->next)
            if (!strcmp(m->name, name)) return std::string(m->func());
        return std::string("<none>");
    };
    // The order of preference is rl, lg, gl, sng, ng, ssg, sg, axe, and a weapon counts only if it
    // is owned and has enough ammunition. The double-barrelled kinds need two rounds: with items 2
    // | 4 | 8, nine shells and one nail, sng falls short by a nail and ng wins, ahead of ssg. The
    // axe needs nothing and reports 0, and ammunition without a weapon gives "something".
    const struct {
        int items, shells, nails, rockets, cells;
        int best;
        const char *weapon, *ammo;
    } cases[] = {
        {0, 50, 50, 50, 50, 0, "something", "0"},
        {4096, 0, 0, 0, 0, 4096, "axe", "0"},
        {4096 | 1, 0, 0, 0, 0, 4096, "axe", "0"},
        {4096 | 1 | 2, 1, 0, 0, 0, 1, "sg", "1"},
        {1 | 2, 2, 0, 0, 0, 2, "ssg", "2"},
        {2 | 4 | 8, 9, 1, 0, 0, 4, "ng", "1"},
        {8, 0, 2, 0, 0, 8, "sng", "2"},
        {8 | 16, 0, 2, 3, 0, 16, "gl", "3"},
        {16 | 64, 0, 0, 3, 7, 64, "lg", "7"},
        {16 | 32 | 64, 0, 0, 3, 7, 32, "rl", "3"},
        {16 | 32 | 64, 0, 0, 0, 7, 64, "lg", "7"},
    };
    for (const auto &c : cases) {
        cl.items = c.items;
        cl.stats[STAT_SHELLS] = c.shells;
        cl.stats[STAT_NAILS] = c.nails;
        cl.stats[STAT_ROCKETS] = c.rockets;
        cl.stats[STAT_CELLS] = c.cells;
        EXPECT_EQ(CL_BestWeaponItem(), c.best) << c.items;
        EXPECT_EQ(macro("bestweapon"), c.weapon) << c.items;
        EXPECT_EQ(macro("bestammo"), c.ammo) << c.items;
    }
}

TEST_F(MacroTest, LocationTextTable) {
    // A line needs three integers, each followed by a blank, so "1 2 3" fails while "1 2 3 " gives
    // an empty name. A minus is accepted after a leading zero, and a repeated one does not flip
    // the sign back: 0-7 is -7 and --2 is -2, but 5-1 is an error. Numbers must fit 32 bits, names
    // keep 31 characters, carriage returns are dropped and a zero byte ends the text. Blank,
    // comment and bad lines still count, so the reported line numbers match the file.
    const struct {
        std::string text;
        std::vector<loc::Entry> entries;
        std::string errors;
    } cases[] = {
        {"1024 -512 96 Red Armor\r\n", {{1024, -512, 96, "Red Armor"}}, ""},
        {"1 2 3\n", {}, "Error in loc file on line #1\n"},
        {"1 2 3", {}, "Error in loc file on line #1\n"},
        {"1 2 3 \n", {{1, 2, 3, ""}}, ""},
        {"// a comment 1 2 3\n  \t// another\n\n \r\n7\t8  9 \t quad spot\n", {{7, 8, 9, "quad spot"}}, ""},
        {"1 2 3 " + std::string(40, 'n') + "\n", {{1, 2, 3, std::string(31, 'n')}}, ""},
        {"1 2 3 a\rb\r\n", {{1, 2, 3, "ab"}}, ""},
        {"-5 0-7 --2 x\n", {{-5, -7, -2, "x"}}, ""},
        {"5-1 2 3 x\n", {}, "Error in loc file on line #1\n"},
        {"1 2x 3 n\n", {}, "Error in loc file on line #1\n"},
        {"- 2 3 n\n", {}, "Error in loc file on line #1\n"},
        {"abc\n", {}, "Error in loc file on line #1\n"},
        {"1 2 3\r\n", {}, "Error in loc file on line #1\n"},
        {"2147483647 -2147483648 0 edge\n", {{2147483647, -2147483648LL, 0, "edge"}}, ""},
        {"2147483648 0 0 n\n99999999999999999999999 0 0 n\n",
         {},
         "Error in loc file on line #1\nError in loc file on line #2\n"},
        {"\n\nbad\n1 1 1 ok\nworse",
         {{1, 1, 1, "ok"}},
         "Error in loc file on line #3\nError in loc file on line #5\n"},
        {std::string("1 2 3 a\0"
                     "4 5 6 b\n",
                     16),
         {{1, 2, 3, "a"}},
         ""},
    };
    for (const auto &c : cases) {
        Output().clear();
        CL_ClearLocations();
        int n = CL_ParseLocText(c.text.data(), (int)c.text.size());
        ASSERT_EQ(n, (int)c.entries.size()) << c.text;
        for (int i = 0; i < n; i++) {
            // The expected integer takes the same conversion as the stored one: 2147483647 has no
            // exact float and becomes 2147483648.
            EXPECT_EQ(cl_locs[i].x, (float)c.entries[i].x) << c.text;
            EXPECT_EQ(cl_locs[i].y, (float)c.entries[i].y) << c.text;
            EXPECT_EQ(cl_locs[i].z, (float)c.entries[i].z) << c.text;
            EXPECT_EQ(cl_locs[i].name, c.entries[i].name) << c.text;
        }
        EXPECT_EQ(Output(), c.errors) << c.text;
    }
    // The parse never reads past the given length: the text below is not terminated.
    const char unterminated[] = {'1', ' ', '2', ' ', '3', ' ', 'a'};
    CL_ClearLocations();
    EXPECT_EQ(CL_ParseLocText(unterminated, sizeof unterminated), 1);
    EXPECT_STREQ(cl_locs[0].name, "a");
}

TEST_F(MacroTest, LoadingFilesCountsAndErrors) {
    std::vector<loc::Entry> many;
    // Entries past the table's 1024 are dropped from the end and the load still succeeds; the
    // message reports the number kept.
    for (int i = 0; i < 1500; i++)
        many.push_back({i, 0, 0, "p" + std::to_string(i)});
    env.WriteLoc("big.loc", loc::Write(many, "\r\n"));
    Cmd_ExecuteText(src_command, "loadloc big");
    EXPECT_EQ(cl_numlocs, 1024);
    EXPECT_STREQ(cl_locs[1023].name, "p1023");
    EXPECT_NE(Output().find("Loaded locs/big.loc (1024 locations)\n"), std::string::npos);

    // A missing file keeps the table; quiet drops only that message.
    Output().clear();
    Cmd_ExecuteText(src_command, "loadloc nothere");
    EXPECT_EQ(Output(), "Could not load locs/nothere.loc\n");
    EXPECT_EQ(cl_numlocs, 1024);
    Output().clear();
    CL_LoadLocFile("nothere", 1);
    EXPECT_EQ(Output(), "");

    // A name with a dot keeps its extension; the hunk returns to where it was.
    env.WriteLoc("other.txt", "8 8 8 one\n");
    int mark = Hunk_LowMark();
    Output().clear();
    CL_LoadLocFile("other.txt", 1);
    EXPECT_EQ(Output(), "Loaded locs/other.txt (1 locations)\n");
    EXPECT_EQ(Hunk_LowMark(), mark);
    EXPECT_EQ(cl_numlocs, 1);

    // Each refusal must leave the one loaded location in place. The length limit covers the whole
    // path: "locs/", 502 letters and ".loc" make 511 characters and are refused, while 501 letters
    // make 510 and get as far as looking for the file.
    const struct {
        std::string line, printed;
    } refused[] = {
        {"loadloc", "loadloc <filename> : load a loc file\n"},
        {"loadloc a b", "loadloc <filename> : load a loc file\n"},
        {"loadloc ../other.txt", "Relative pathnames are not allowed.\n"},
        {"loadloc sub/../../x", "Relative pathnames are not allowed.\n"},
        {"loadloc /etc/passwd", "Relative pathnames are not allowed.\n"},
        {"loadloc \\x", "Relative pathnames are not allowed.\n"},
        {"loadloc \"c:x\"", "Relative pathnames are not allowed.\n"},
        {"loadloc " + std::string(502, 'n'), "CL_LoadLocFile: path name > MAX_OSPATH\n"},
        {"loadloc \"\"", ""},
    };
    for (const auto &r : refused) {
        Output().clear();
        Cmd_ExecuteText(src_command, r.line.c_str());
        EXPECT_EQ(Output(), r.printed) << r.line;
        EXPECT_EQ(cl_numlocs, 1) << r.line;
    }
    // 501 characters still fit the path.
    Output().clear();
    CL_LoadLocFile(std::string(501, 'n').c_str(), 0);
    EXPECT_EQ(Output().rfind("Could not load locs/", 0), 0u);
}

TEST_F(MacroTest, NearestLocation) {
    LoadLocs({loc::At(0, 0, 0, "centre"), loc::At(100, 0, 0, "east"), loc::At(-100, 0, 0, "west"),
              loc::At(0, 100, 0, "north")});
    // The points at -51 and -49 lie on either side of the halfway line between centre and west: 49
    // against 51 units, then the reverse.
    const struct {
        float x, y, z;
        const char *name;
    } cases[] = {
        {1, 1, 0, "centre"},    {80, 0, 0, "east"},   {-51, 0, 0, "west"}, {-49, 0, 0, "centre"},
        {0, 70, 0, "north"},    {50, 0, 0, "centre"}, // equally far from centre and east: the earlier entry
        {0, 0, 3000, "centre"},
    };
    for (const auto &c : cases) {
        Place(c.x, c.y, c.z);
        EXPECT_STREQ(CL_MacroLocation(), c.name) << c.x << " " << c.y;
    }
    Place(90, 0, 0);
    EXPECT_EQ(Expand("at %l / $location"), "at east / east");

    // Not connected, or a view entity outside the table: nowhere in particular.
    cls.state = ca_disconnected;
    EXPECT_STREQ(CL_MacroLocation(), "somewhere");
    cls.state = ca_connected;
    // Both 5000 and -3 would index outside cl_entities, so the range check has to come before the
    // origin is read.
    cl.viewentity = 5000;
    EXPECT_STREQ(CL_MacroLocation(), "somewhere");
    cl.viewentity = -3;
    EXPECT_STREQ(CL_MacroLocation(), "somewhere");
    cl.viewentity = 1;
    // Nothing within the search's starting distance.
    LoadLocs({{900000000, 0, 0, "far"}});
    EXPECT_STREQ(CL_MacroLocation(), "somewhere");
}

TEST_F(MacroTest, AimLocationFollowsTheWorldTrace) {
    cl.worldmodel = env.world;
    // The "eyes" entry sits where the aim line starts. It would win if the trace stopped at once
    // or its end were ignored. The level line ends at (256, 0, 22), about 19 units from "east
    // wall".
    LoadLocs({loc::At(0, 0, 0, "floor below"), loc::At(250, 0, 40, "east wall"), loc::At(0, 0, 22, "eyes"),
              loc::At(0, 0, 250, "ceiling")});
    Place(0, 0, 0);
    const struct {
        float pitch, yaw;
        const char *name;
    } cases[] = {
        {90, 0, "floor below"}, // straight down: the floor at z 0
        {0, 0, "east wall"},    // level east: the wall at x 256, z 22
        {-90, 0, "ceiling"},    // up: the ceiling at z 256
    };
    for (const auto &c : cases) {
        cl.viewangles[0] = c.pitch;
        cl.viewangles[1] = c.yaw;
        EXPECT_STREQ(CL_MacroAimLocation(), c.name) << c.pitch << " " << c.yaw;
    }
    // %l still goes by where the player stands, whatever the view angles.
    EXPECT_EQ(Expand("%l"), "floor below");
    // Without a world the line's far end counts: 2000 units east is nearest the wall entry.
    cl.worldmodel = nullptr;
    cl.viewangles[0] = 0;
    EXPECT_STREQ(CL_MacroAimLocation(), "east wall");
    // No server in this process: no entity names.
    EXPECT_EQ(Expand("%x"), "something");
}

// With the server in this process the aim line finds the first entity it meets and gives its name.
TEST_F(MacroTest, AimTargetNamesTheEntityInTheLine) {
    cls.state = ca_dedicated;
    svenv::StartLevel();
    con_printHook = testsupport::Sink;
    cls.state = ca_connected;
    cl.viewentity = 1; // the player's slot
    // The global holds an edict offset, and offset 0 is the world, so the check below proves that
    // the level really set a marker.
    edict *marker = PROG_TO_EDICT(svenv::GlobalByName("lastmarker")->i);
    ASSERT_NE(marker, sv.edicts);
    PrWord *v = ED_Vars(marker);
    v[EV_SOLID].f = 2; // a box that traces hit
    v[EV_NETNAME].i = PR_NewEngineString("Marker Bob", PR_STR_LEVEL);
    // Linking must follow the change of solidity, because it enters the entity in the lists that
    // traces search.
    SV_LinkEntity(marker, 0);

    // The marker's box spans x 56..72, y 24..40, z 16..32; the line starts 22 above the origin.
    Place(-100, 32, 2);
    const struct {
        float pitch, yaw;
        const char *name;
    } cases[] = {
        {0, 0, "Marker Bob"},
        {0, 180, "something"}, // the wall behind: the world is no entity
        {-90, 0, "something"}, // the ceiling
        {0, 90, "something"},
    };
    for (const auto &c : cases) {
        cl.viewangles[0] = c.pitch;
        cl.viewangles[1] = c.yaw;
        EXPECT_EQ(Expand("%x"), c.name) << c.pitch << " " << c.yaw;
    }
    // A view entity the server has no edict for names nothing.
    cl.viewangles[0] = cl.viewangles[1] = 0;
    // Valid edicts end at num_edicts - 1, so this is the first index past them; 0 is the world,
    // which is no player.
    cl.viewentity = sv.num_edicts;
    EXPECT_EQ(Expand("%x"), "something");
    cl.viewentity = 0;
    EXPECT_EQ(Expand("%x"), "something");
    sv.active = 0;
}

TEST_F(MacroTest, DeathAndRespawnEvents) {
    Cmd_ExecuteText(src_command, "alias f_death \"rec died\"");
    Cmd_ExecuteText(src_command, "alias f_respawn \"rec back\"");
    LoadLocs({loc::At(0, 0, 0, "quad room"), loc::At(1000, 0, 0, "bridge")});
    Place(10, 0, 0);

    // The level's first health counts as a respawn; a change while alive runs nothing.
    CL_CheckHealthTriggers(100);
    CL_CheckHealthTriggers(60);
    EXPECT_EQ(RunQueued(), std::vector<std::string>({"rec back"}));
    Ran().clear();

    // The time of death is stored in whole seconds, 100 for 100.75, and the place is taken when
    // health first drops to zero or below. Further values at or below zero are no new death.
    host_realtime = 100.75;
    CL_CheckHealthTriggers(-5);
    EXPECT_EQ(RunQueued(), std::vector<std::string>({"rec died"}));
    EXPECT_EQ(cl_deathtime, 100);
    EXPECT_STREQ(cl_deathlocation, "quad room");
    Ran().clear();
    CL_CheckHealthTriggers(-20); // still dead
    CL_CheckHealthTriggers(0);
    EXPECT_TRUE(RunQueued().empty());

    // The player has moved on, so the codes now differ: %d keeps the place of death, %l follows
    // the player, and %L switches from the first to the second once more than five seconds have
    // passed since second 100.
    Place(990, 0, 0);
    host_realtime = 104.75;
    EXPECT_EQ(Expand("%L %d %l"), "quad room quad room bridge");
    host_realtime = 105; // five seconds after the whole second of the death
    EXPECT_EQ(Expand("%L"), "quad room");
    host_realtime = 105.25;
    EXPECT_EQ(Expand("%L"), "bridge");
    host_realtime = 107.75;
    EXPECT_EQ(Expand("%L %d"), "bridge quad room");

    CL_CheckHealthTriggers(100);
    EXPECT_EQ(RunQueued(), std::vector<std::string>({"rec back"}));
}

TEST_F(MacroTest, EventAliasRules) {
    Cmd_ExecuteText(src_command, "alias f_mapend \"rec end\"");
    CL_RunEventAlias("f_mapend");
    EXPECT_EQ(RunQueued(), std::vector<std::string>({"rec end"}));
    Ran().clear();

    // Each condition is put back before the next is tried, so only one blocks the event at a time.
    // The single check below covers all three calls.
    Cvar_Set("cl_triggers", "0");
    CL_RunEventAlias("f_mapend");
    Cvar_Set("cl_triggers", "1");
    cls.demoplayback = 1;
    CL_RunEventAlias("f_mapend");
    cls.demoplayback = 0;
    CL_RunEventAlias("f_map"); // only a longer alias begins with it
    EXPECT_TRUE(RunQueued().empty());

    // The first alias that begins with the name decides: a newer longer one hides the exact one.
    Cmd_ExecuteText(src_command, "alias f_mapendx \"rec other\"");
    CL_RunEventAlias("f_mapend");
    EXPECT_TRUE(RunQueued().empty());
}

TEST_F(MacroTest, MessageTriggers) {
    // The return type is a plain string, so the caller gets a copy that the next run's clear
    // cannot empty.
    auto run = [](const std::string &line) {
        Output().clear();
        Cmd_ExecuteText(src_command, line.c_str());
        return Output();
    };
    EXPECT_EQ(run("msg_trigger"), "no triggers defined\n");
    EXPECT_EQ(run("msg_trigger trig_a"), "trigger \"trig_a\" not found\n");
    EXPECT_EQ(run("msg_trigger trig_a \"was fragged\""), "");
    EXPECT_EQ(run("msg_trigger trig_b fragged"), "");
    EXPECT_EQ(run("msg_trigger"), "trig_b : \"fragged\"\ntrig_a : \"was fragged\"\n");
    EXPECT_EQ(run("msg_trigger trig_a"), "trig_a: \"was fragged\"\n");
    EXPECT_EQ(run("msg_trigger trig_a b c"), "msg_trigger <alias name> \"string\"\n");
    // A name of 32 characters or a text of 64 is refused, not shortened, and a refused text leaves
    // the trigger's old one in place, as the query below shows.
    EXPECT_EQ(run("msg_trigger " + std::string(32, 'n')), "trigger name too long\n");
    EXPECT_EQ(run("msg_trigger " + std::string(32, 'n') + " x"), "trigger name too long\n");
    EXPECT_EQ(run("msg_trigger trig_a " + std::string(64, 's')), "trigger string too long\n");
    EXPECT_EQ(run("msg_trigger trig_a"), "trig_a: \"was fragged\"\n");
    EXPECT_EQ(run("msg_trigger TRIG_A"), "trigger \"TRIG_A\" not found\n");

    // Both texts occur: only the newer trigger runs, at once.
    CL_CheckMessageTriggers("Ranger was fragged by Bob\n");
    EXPECT_EQ(Ran(), std::vector<std::string>({"trig_b"}));
    Ran().clear();
    CL_CheckMessageTriggers("Ranger was Fragged\n"); // case counts
    EXPECT_TRUE(Ran().empty());

    // Replacing a text keeps the trigger's place; an empty text never matches.
    EXPECT_EQ(run("msg_trigger trig_b \"\""), "");
    EXPECT_EQ(run("msg_trigger"), "trig_b : \"\"\ntrig_a : \"was fragged\"\n");
    CL_CheckMessageTriggers("Ranger was fragged by Bob\n");
    EXPECT_EQ(Ran(), std::vector<std::string>({"trig_a"}));
    Ran().clear();

    // The server's permission and the player's switch both count.
    Cvar_Set("sv_triggers", "0");
    CL_CheckMessageTriggers("Ranger was fragged by Bob\n");
    Cvar_Set("sv_triggers", "1");
    Cvar_Set("cl_triggers", "0");
    CL_CheckMessageTriggers("Ranger was fragged by Bob\n");
    EXPECT_TRUE(Ran().empty());
}

// The server-message parser's calls: printed texts reach the triggers, the intermission runs its
// event alias, and a new level empties the table, loads its map's file quietly and forgets the
// last health.
TEST_F(MacroTest, ParserHandsItsTextsAndLevelsOver) {
    // Places the bytes where a received message would be and runs the parser on them. A host error
    // comes back as its text, and an empty string means that none was raised.
    auto parse = [](const std::vector<byte> &bytes) {
        net_message.cursize = (int)bytes.size();
        memcpy(net_message.data, bytes.data(), bytes.size());
        try {
            CL_ParseServerMessage();
        } catch (const HostErrorException &e) {
            return e.message;
        }
        return std::string();
    };
    auto text = [](std::vector<byte> bytes, const std::string &s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return bytes;
    };
    Cmd_ExecuteText(src_command, "msg_trigger trig_a \"joined the game\"");
    Cmd_ExecuteText(src_command, "alias f_mapend \"rec intermission\"");
    EXPECT_EQ(parse(text({svc_print}, "Bob joined the game\n")), "");
    EXPECT_EQ(Ran(), std::vector<std::string>({"trig_a"}));
    Ran().clear();
    EXPECT_EQ(parse({svc_intermission}), "");
    EXPECT_EQ(RunQueued(), std::vector<std::string>({"rec intermission"}));

    env.WriteLoc("dm9.loc", "0 0 0 spawn\n800 0 0 lift\n");
    env.WriteLoc("old.loc", "0 0 0 before\n");
    CL_LoadLocFile("old", 1);
    // Not zero, so the check for 0 after the new level proves that the value was reset.
    cl_lasthealth = 80;
    Output().clear();
    // Protocol 15 as a 32-bit number, low byte first, then one player slot and game type 0. The
    // level's title follows, then the model list, whose first entry is the map; "maps/dm9.bsp"
    // leads to "locs/dm9.loc".
    std::vector<byte> info = {svc_serverinfo, 15, 0, 0, 0, 1, 0};
    info = text(info, "Lifts");
    info = text(info, "maps/dm9.bsp");
    info.push_back(0); // no more models
    info.push_back(0); // no sounds
    int active = sv.active;
    sv.active = 1; // keeps the level memory of this test's world
    // The result is ignored on purpose here: the checks concern only what happens to the location
    // table and the last health, even if a host error ends the message early.
    parse(info);
    sv.active = active;
    EXPECT_EQ(cl_numlocs, 2);
    EXPECT_STREQ(cl_locs[1].name, "lift");
    EXPECT_NE(Output().find("Loaded locs/dm9.loc (2 locations)\n"), std::string::npos);
    EXPECT_EQ(cl_lasthealth, 0);

    // A level without a file of its own leaves an empty table and prints nothing about it.
    Output().clear();
    info = {svc_serverinfo, 15, 0, 0, 0, 1, 0};
    info = text(info, "Nowhere");
    info = text(info, "maps/e9m9.bsp");
    info.push_back(0);
    info.push_back(0);
    sv.active = 1;
    parse(info);
    sv.active = active;
    // Unlike loadloc with a missing file, which keeps the old table, a new level clears it first,
    // so the two places of dm9 do not carry over.
    EXPECT_EQ(cl_numlocs, 0);
    EXPECT_EQ(Output().find("Could not load"), std::string::npos);
}

} // namespace
