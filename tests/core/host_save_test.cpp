// Save games: the file's layout, the refusals, and a load that respawns the map and restores the
// globals, every edict (free ones included), the light styles and the spawn parameters.
#include "../server/sv_env.h"

#include <fstream>
#include <sstream>

using namespace svenv;

namespace {

// The three globals differ on purpose: progress is a saved float, spot a saved vector, and
// restored is not saved, so after a load it counts only the calls of RestoreGame.
std::string SaveProgram() {
    return std::string(kProgram) + R"(
global saved float progress
global saved vector spot
global float restored
function RestoreGame() {
    add_f restored, 1, restored
}
)";
}

// A file that cannot be opened gives an empty list, not an error.
std::vector<std::string> Lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

class SaveGame : public ::testing::Test {
  protected:
    Client c;
    void SetUp() override {
        // One client slot is set up because saving is refused when there are more.
        Init(1);
        StartLevel(kRoomMap, SaveProgram());
        c.SignOn();
        ASSERT_TRUE(svs.clients[0].spawned) << Output();
        Output().clear();
    }
    static std::string SavePath(const char *name) { return std::string(com_gamedir) + "/" + name; }
};

TEST_F(SaveGame, FileHoldsTheHeaderStylesGlobalsAndEveryEdict) {
    // The save's comment line takes the level name and both kill counts from the client state, so
    // the test fills them in directly.
    snprintf(cl.levelname, sizeof cl.levelname, "%s", "The Hall");
    cl.stats[STAT_MONSTERS] = 11;
    cl.stats[12] = 65;
    svs.clients[0].spawn_parms[0] = 42;
    snprintf(sv.lightstyles[0], sizeof sv.lightstyles[0], "%s", "abc");
    sv.lightstyles[1][0] = 0;
    GlobalByName("progress")->f = 3;
    RunCommand("save s0");
    EXPECT_NE(Output().find("Saving game to " + SavePath("s0.sav") + "...\n"), std::string::npos) << Output();
    EXPECT_NE(Output().find("Num edicts " + std::to_string(sv.num_edicts) + "\n"), std::string::npos);
    EXPECT_NE(Output().find("done.\n"), std::string::npos);

    std::vector<std::string> l = Lines(SavePath("s0.sav"));
    ASSERT_GT(l.size(), 84u);
    EXPECT_EQ(l[0], "5");
    // The comment has a fixed width of 39: 22 for the level name, 13 for the kills with each
    // number padded to three, and 4 of filling. Spaces are written as underscores.
    EXPECT_EQ(l[1], "The_Hall______________kills:_11/_65____");
    EXPECT_EQ(l[1].size(), 39u);
    EXPECT_EQ(l[2], "42.000000");
    EXPECT_EQ(l[18], std::to_string(current_skill));
    EXPECT_EQ(l[19], "t1");
    EXPECT_EQ(l[21], "abc");
    EXPECT_EQ(l[22], "m") << "a style never set";
    EXPECT_EQ(l[85], "{");
    std::string all;
    for (auto &s : l)
        all += s + "\n";
    // The closing quote is left out of the search, so the decimals written after the 3 do not
    // matter.
    EXPECT_NE(all.find("\"progress\" \"3"), std::string::npos) << all.substr(0, 2000);
    EXPECT_EQ(all.find("\"spot\""), std::string::npos) << "vector globals are not saved";
    EXPECT_NE(all.find("\"classname\" \"marker\""), std::string::npos);
}

TEST_F(SaveGame, RefusalsLeaveNoFile) {
    struct Case {
        std::function<void()> arrange;
        const char *line;
        const char *message;
    } cases[] = {
        {[] {}, "save", "save <savename> : save a game\n"},
        {[] {}, "save ../up", "Relative pathnames are not allowed.\n"},
        {[] { cl.intermission = 1; }, "save s1", "Can't save in intermission.\n"},
        {[] { svs.maxclients = 2; }, "save s1", "Can't save multiplayer games.\n"},
        {[] { ED_Vars(svs.clients[0].edict)[48].f = 0; }, "save s1", "Can't savegame with a dead player\n"},
    };
    // Each round first restores a state that can be saved, then spoils one thing, so the message
    // belongs to that case alone. Word 48 is the player's health. The output is compared whole,
    // which also shows that no save was begun.
    for (const Case &k : cases) {
        Output().clear();
        cl.intermission = 0;
        svs.maxclients = 1;
        ED_Vars(svs.clients[0].edict)[48].f = 100;
        k.arrange();
        RunCommand(k.line);
        EXPECT_EQ(Output(), k.message) << k.line;
    }
    cl.intermission = 0;
    svs.maxclients = 1;
    EXPECT_FALSE(std::filesystem::exists(SavePath("s1.sav")));
    EXPECT_FALSE(std::filesystem::exists(GameDir().file("up.sav")));
    Output().clear();
    // The state can be saved again here, so only the command's source explains why nothing is
    // printed.
    Cmd_ExecuteText(src_client, "save s1"); // a client's save does nothing
    EXPECT_EQ(Output(), "");
}

TEST_F(SaveGame, LoadRespawnsTheMapAndRestoresTheSavedState) {
    svs.clients[0].spawn_parms[3] = 17;
    sv.lightstyles[5][0] = 0;
    GlobalByName("progress")->f = 8;
    edict *extra = ED_Alloc(); // an edict beyond the map's, then freed: the count keeps it
    ED_Release(extra);
    edict *marker = PROG_TO_EDICT(GlobalByName("lastmarker")->i);
    // The marker is moved after the map has spawned, so finding it at 100 later proves that the
    // file overrode the map's own placing.
    V(marker)[EV_ORIGIN].f = 100;
    // The count is taken after the freed edict was added, so the last slot in it is the free one
    // checked after the load.
    int count = sv.num_edicts;
    RunCommand("save s2");
    ASSERT_NE(Output().find("done.\n"), std::string::npos) << Output();

    // The global is changed after saving, so the 8 seen later can only have come from the file.
    GlobalByName("progress")->f = 0;
    Output().clear();
    RunCommand("load s2");
    EXPECT_NE(Output().find("Loading game from " + SavePath("s2.sav") + "...\n"), std::string::npos);
    ASSERT_TRUE(sv.active) << Output();
    EXPECT_EQ(sv.num_edicts, count);
    EXPECT_TRUE(EDICT_NUM(count - 1)->free);
    EXPECT_EQ(sv.paused, 1);
    EXPECT_EQ(sv.loadgame, 1);
    // The style was emptied before saving and was written as "m", which is what comes back.
    EXPECT_STREQ(sv.lightstyles[5], "m");
    EXPECT_EQ(GlobalByName("progress")->f, 8);
    EXPECT_EQ(GlobalByName("restored")->f, 1) << "RestoreGame ran";
    EXPECT_EQ(svs.clients[0].spawn_parms[3], 17);
    bool found = false;
    // The marker is searched for by class name because the load spawned the map anew. Edict 0 is
    // the world and is passed over.
    for (int i = 1; i < sv.num_edicts; i++) {
        edict *e = EDICT_NUM(i);
        if (!e->free && !strcmp(PR_GetString(V(e)[EV_CLASSNAME].i), "marker")) {
            EXPECT_EQ(V(e)[EV_ORIGIN].f, 100);
            EXPECT_GT(e->num_leafs, 0) << "linked into the world";
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SaveGame, BadFilesAreRefusedOrFatal) {
    auto write = [&](const char *name, const std::string &text) {
        std::filesystem::create_directories(com_gamedir);
        testsupport::WriteFile(SavePath(name), text);
    };
    // Two lines are enough, because the version is checked before the rest is needed. A wrong
    // version only prints, and the running game stays.
    write("v4.sav", "4\nx\n");
    RunCommand("load v4");
    EXPECT_NE(Output().find("Savegame is version 4, not 5\n"), std::string::npos);
    EXPECT_TRUE(sv.active) << "the game goes on";
    Output().clear();
    RunCommand("load nothere");
    EXPECT_NE(Output().find("ERROR: couldn't open.\n"), std::string::npos);
    Output().clear();
    RunCommand("load ../../etc/passwd");
    EXPECT_EQ(Output().find("Loading game"), std::string::npos);

    // This is a complete header with the counts a real save has, sixteen parameters and sixty-four
    // styles. One line more or less would make the load fail before it reached the blocks under
    // test.
    std::string head = "5\ncomment\n";
    for (int i = 0; i < 16; i++)
        head += "0\n";
    head += "1\nt1\n2.5\n";
    for (int i = 0; i < 64; i++)
        head += "m\n";
    // The empty pair of braces stands for the globals. The next block starts with a word where a
    // brace must be, and that ends in a fatal error.
    write("nobrace.sav", head + "{\n}\nrubbish }\n");
    EXPECT_EQ(Fatal([] { RunCommand("load nobrace"); }), "First token isn't a brace");
    // The block never closes, so reading on for its end runs past the loader's buffer.
    write("huge.sav", head + "{\n" + std::string(40000, 'x'));
    EXPECT_EQ(Fatal([] { RunCommand("load huge"); }), "Loadgame buffer overflow");
}

} // namespace
