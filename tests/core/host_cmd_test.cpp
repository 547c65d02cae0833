// The host console commands as the console and a connected client run them: player and cheat
// commands, names and colours, talk, kick, status, the level commands and the map settings file, and
// the client-side filter that keeps aliases, cvars and console-only commands away from remote clients.
#include "../server/sv_env.h"

using namespace svenv;

namespace {

// Every test starts with one client signed on in slot 0, and with the console output and the
// client's reliable messages emptied, so whatever a test finds there came from its own commands.
// The fatal check in SetUp keeps a test body from running without a spawned player, which is why
// the tests use slot 0 unchecked.
class HostCmd : public ::testing::Test {
  protected:
    Client c;
    void SetUp() override {
        StartLevel();
        c.SignOn();
        ASSERT_TRUE(svs.clients[0].spawned) << Output();
        Output().clear();
        c.reliable.clear();
    }
    // Each word can be read as .f or .i. The pointer is looked up again on each call, so no test
    // holds one across a level change.
    PrWord *Player() { return V(svs.clients[0].edict); }
    // The client's string command, run by the server in the next frame; its replies are read.
    void Remote(const std::string &text) {
        // The steps must keep this order: queue the text, let the server run it, then read the
        // answer. Nothing here empties c.reliable, so a test that needs only the newest replies
        // clears it or looks at the last entry.
        c.SendString(text);
        Frame();
        c.Pump();
    }
    // The first byte of a raw message is its code, so the text starts one byte in.
    std::vector<std::string> Prints() {
        std::vector<std::string> r;
        for (const Command &cmd : c.reliable)
            if (cmd.code == svc_print) r.push_back(std::string((const char *)cmd.raw.data() + 1));
        return r;
    }
    // A print must match whole, newline included. Text the server sends in several prints has to
    // be looked for piece by piece.
    bool Printed(const std::string &text) {
        for (auto &p : Prints())
            if (p == text) return true;
        return false;
    }
};

TEST_F(HostCmd, GodNotargetFlyAndNoclipToggleWithTheirReplies) {
    Remote("god");
    // Flags are kept as a float, so they are converted to an integer before the bit is tested.
    EXPECT_TRUE(Q_FloatToInt(Player()[SVF_FLAGS].f) & 0x40);
    EXPECT_TRUE(Printed("godmode ON\n"));
    Remote("GOD"); // the filter compares without case
    EXPECT_FALSE(Q_FloatToInt(Player()[SVF_FLAGS].f) & 0x40);
    EXPECT_TRUE(Printed("godmode OFF\n"));
    Remote("notarget");
    EXPECT_TRUE(Q_FloatToInt(Player()[SVF_FLAGS].f) & 0x80);
    Remote("noclip");
    EXPECT_FLOAT_EQ(Player()[EV_MOVETYPE].f, 8);
    EXPECT_TRUE(Printed("noclip ON\n"));
    // The second noclip puts the move type back to 3, so fly starts from the ordinary state and
    // its 5 is not a leftover.
    Remote("noclip");
    EXPECT_FLOAT_EQ(Player()[EV_MOVETYPE].f, 3);
    Remote("fly");
    EXPECT_FLOAT_EQ(Player()[EV_MOVETYPE].f, 5);
    EXPECT_TRUE(Printed("flymode ON\n"));
}

TEST_F(HostCmd, CheatsAreRefusedInDeathmatch) {
    // The program's global is set directly, so the level need not restart. Both commands are
    // refused silently: health stays at 100 instead of 5, and no print arrives.
    pr_globals[GLOBAL_DEATHMATCH].f = 1;
    Remote("god");
    Remote("give h 5");
    EXPECT_FALSE(Q_FloatToInt(Player()[SVF_FLAGS].f) & 0x40);
    EXPECT_FLOAT_EQ(Player()[EV_HEALTH].f, 100);
    EXPECT_TRUE(Prints().empty());
    pr_globals[GLOBAL_DEATHMATCH].f = 0;
}

TEST_F(HostCmd, GiveSetsItemsHealthAndAmmunition) {
    // The cases share one player and their order matters. "give 2" leaves item bit 1, and "give 5"
    // adds 8 to it, so the last case expects 9. Both bits fit 1 shifted left by the digit minus 2.
    struct Case {
        const char *line;
        int word;
        float expected;
    } cases[] = {{"give h 250", EV_HEALTH, 250},    {"give s 30", SVF_AMMO_SHELLS, 30},
                 {"give n 40", SVF_AMMO_NAILS, 40}, {"give r 5", SVF_AMMO_ROCKETS, 5},
                 {"give c 60", SVF_AMMO_CELLS, 60}, {"give 2", SVF_ITEMS, 1},
                 {"give 5", SVF_ITEMS, 1 | 8}};
    for (const Case &k : cases) {
        Remote(k.line);
        EXPECT_FLOAT_EQ(Player()[k.word].f, k.expected) << k.line;
    }
}

TEST_F(HostCmd, NamesAreCutAndBroadcastAndColoursAreLimited) {
    // Twenty letters go in and the first fifteen, A to O, are kept. The cut name must show up in
    // the client slot, in the program's netname and in the broadcast.
    Remote("name ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(svs.clients[0].name, "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(PR_GetString(Player()[SVF_NETNAME].i), "ABCDEFGHIJKLMNO");
    std::vector<Command> names = c.Find(svc_updatename);
    ASSERT_FALSE(names.empty());
    // The whole message is compared byte by byte: the code, the slot number 0, then the name.
    EXPECT_EQ(names.back().raw, Bytes([](sizebuf *b) {
                  MSG_PutByte(b, svc_updatename);
                  MSG_PutByte(b, 0);
                  MSG_PutString(b, "ABCDEFGHIJKLMNO");
              }));
    EXPECT_NE(Output().find("Tester renamed to ABCDEFGHIJKLMNO\n"), std::string::npos) << Output();

    // The value is the first colour times 16 plus the second. Each is masked to four bits and then
    // capped at 13: 15 becomes 13, while 20 becomes 4, giving 212. For the same reason -1 turns
    // into 15 and then 13. A single argument fills both halves, so "color 2" gives 34. The team is
    // the low half plus one, 5 for the first case.
    struct Case {
        const char *line;
        int value;
    } cases[] = {{"color 15 20", 13 * 16 + 4},
                 {"color 2", 2 * 16 + 2},
                 {"color 0 13", 13},
                 {"color -1 3", 13 * 16 + 3}};
    for (const Case &k : cases) {
        Remote(k.line);
        EXPECT_EQ(svs.clients[0].colors, k.value) << k.line;
        EXPECT_FLOAT_EQ(Player()[SVF_TEAM].f, (float)((k.value & 15) + 1)) << k.line;
    }
    EXPECT_EQ(Host_ColorValue(15, 20), 13 * 16 + 4);
}

TEST_F(HostCmd, SayGoesToEverySpawnedClientWithTheSpeakersName) {
    // The quotes are gone from the message that arrives, and a byte of value 1 stands before the
    // speaker's name.
    Remote("say \"hello there\"");
    char expected[64];
    snprintf(expected, sizeof expected, "%cTester: hello there\n", 1);
    EXPECT_TRUE(Printed(expected)) << (Prints().empty() ? "" : Prints().back());
    // From the dedicated server's console the host name speaks.
    c.reliable.clear();
    Cvar_Set("hostname", "box");
    RunCommand("say ready");
    Frame();
    c.Pump();
    snprintf(expected, sizeof expected, "%c<box> ready\n", 1);
    EXPECT_TRUE(Printed(expected));
}

TEST_F(HostCmd, KillRunsTheProgramsFunctionUnlessDead) {
    Remote("kill");
    EXPECT_FLOAT_EQ(GlobalByName("kills")->f, 1);
    // Only the health word is changed, so the refusal must come from that value. The counter
    // staying at 1 shows that the program's function was not run again.
    Player()[EV_HEALTH].f = 0;
    Remote("kill");
    EXPECT_FLOAT_EQ(GlobalByName("kills")->f, 1);
    EXPECT_TRUE(Printed("Can't suicide -- allready dead!\n"));
}

TEST_F(HostCmd, RemoteClientsReachNoAliasCvarOrConsoleOnlyCommand) {
    // The alias really exists on the server, so "god2" having no effect is the filter's doing.
    // Each route would set a different gravity: 5 by alias, 1 by set, 2 by the bare cvar, 3 after
    // a semicolon. A failing value therefore names the route that got through.
    RunCommand("alias god2 \"set sv_gravity 5\"");
    Cvar_Set("sv_gravity", "800");
    Remote("set sv_gravity 1");
    Remote("sv_gravity 2");
    Remote("god2");
    Remote("quit");
    Remote("map t1");
    // The line begins with a permitted command, but the part after the semicolon must not run as a
    // second one.
    Remote("status;set sv_gravity 3");
    Remote("godmode");
    EXPECT_FLOAT_EQ(sv_gravity.value, 800);
    EXPECT_TRUE(sv.active);
    EXPECT_FALSE(Q_FloatToInt(Player()[SVF_FLAGS].f) & 0x40);
    // The filter passes "godmode", yet sending it above left the flag clear. Getting past the
    // filter is not enough to make a command run.
    EXPECT_TRUE(SV_ClientCommandAllowed("godmode"));
    EXPECT_TRUE(SV_ClientCommandAllowed("GOD"));
    EXPECT_FALSE(SV_ClientCommandAllowed("quit"));
    EXPECT_FALSE(SV_ClientCommandAllowed("alias x y"));
    // zcexec is on the client list but runs only from the console.
    Cvar_Set("developer", "1");
    Remote("zcexec ClientKill");
    EXPECT_FLOAT_EQ(GlobalByName("kills")->f, 0);
    RunCommand("zcexec ClientKill");
    EXPECT_FLOAT_EQ(GlobalByName("kills")->f, 1);
    Cvar_Set("developer", "0");
}

TEST_F(HostCmd, KickDropsTheNamedClientAndIgnoresAnEmptySlot) {
    // The number after # counts from 1, so "# 3" means the empty slot 2 and "# 1" means slot 0.
    RunCommand("kick # 3");
    Frame();
    EXPECT_TRUE(svs.clients[0].active);
    // No frame is run after this kick: the slot is inactive as soon as the command returns, and
    // the client need only read what was already sent. The words after the number become the
    // reason.
    RunCommand("kick # 1 go away");
    EXPECT_FALSE(svs.clients[0].active);
    c.Pump();
    EXPECT_TRUE(Printed("Kicked by Console: go away\n"));
    EXPECT_FALSE(c.Find(svc_disconnect).empty());
}

TEST_F(HostCmd, PauseTogglesAndTellsEveryone) {
    Remote("pause");
    EXPECT_TRUE(sv.paused);
    EXPECT_TRUE(Printed("Tester paused the game\n"));
    std::vector<Command> pauses = c.Find(svc_setpause);
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses.back().raw, (std::vector<byte>{svc_setpause, 1}));
    Remote("pause");
    EXPECT_FALSE(sv.paused);
    EXPECT_TRUE(Printed("Tester unpaused the game\n"));
    // With the cvar at 0 the request gets a refusal and the game stays unpaused.
    Cvar_Set("pausable", "0");
    Remote("pause");
    EXPECT_FALSE(sv.paused);
    EXPECT_TRUE(Printed("Pause not allowed.\n"));
    Cvar_Set("pausable", "1");
}

TEST_F(HostCmd, PingListsTheMeanOfEachClientsPingTimes) {
    // With every sample at 0.05 seconds the mean is 50 milliseconds, however many samples are
    // kept.
    for (float &t : svs.clients[0].ping_times)
        t = 0.05f;
    Remote("ping");
    EXPECT_TRUE(Printed("Client ping times:\n"));
    EXPECT_TRUE(Printed("  50 Tester\n")) << (Prints().empty() ? "" : Prints().back());
}

TEST_F(HostCmd, StatusPrintsTheTableToAClient) {
    Remote("status");
    std::vector<std::string> p = Prints();
    // The last four prints are found by counting from the end, so the number of lines between the
    // version and the map does not matter. A client takes two prints, its row and then its
    // address.
    ASSERT_GE(p.size(), 6u);
    EXPECT_EQ(p[1], "version: 1.09\n");
    EXPECT_EQ(p[p.size() - 4], "map:     t1\n");
    EXPECT_EQ(p[p.size() - 3], "players: 1 active (4 max)\n\n");
    char row[64];
    // The row is compared in two parts: slot number from 1, padded name and frags first, then the
    // connected time.
    snprintf(row, sizeof row, "#%-2u %-16.16s  %3i  ", 1u, "Tester", 0);
    EXPECT_EQ(p[p.size() - 2].substr(0, strlen(row)), row);
    EXPECT_EQ(p[p.size() - 2].substr(strlen(row)), " 0:00:00\n");
    EXPECT_EQ(p.back(), "   LOCAL\n");
}

TEST(HostCmdTime, StatusTimeColumnsKeepTheirOldArithmetic) {
    struct Case {
        // A minute is carried only once the seconds pass 60, so 60 stays 0:00:60 and 61 becomes
        // 0:01:01. Likewise 3600 gives 59 minutes and 60 seconds. Fractions are dropped, as 59.9
        // shows.
        double age;
        int h, m, s;
    } cases[] = {{59.9, 0, 0, 59}, {60, 0, 0, 60}, {61, 0, 1, 1}, {3600, 0, 59, 60}, {3725, 1, 2, 5}};
    for (const Case &k : cases) {
        int h, m, s;
        Host_ConnectedTime(k.age, &h, &m, &s);
        EXPECT_EQ(h, k.h) << k.age;
        EXPECT_EQ(m, k.m) << k.age;
        EXPECT_EQ(s, k.s) << k.age;
    }
}

TEST(HostCmdLevels, MapKeepsItsStringsAndChangelevelKeepsTheClients) {
    Init();
    WriteGame(kRoomMap, kProgram);
    RunCommand("map t1 a b");
    ASSERT_TRUE(sv.active);
    // Each word is followed by a space, the last one too, before the newline.
    EXPECT_STREQ(cls.mapstring, "map t1 a b \n");
    Client c;
    c.SignOn();
    ASSERT_TRUE(svs.clients[0].spawned);
    Output().clear();
    RunCommand("changelevel");
    EXPECT_NE(Output().find("changelevel <levelname> : continue game on a new level\n"), std::string::npos);
    RunCommand("changelevel t1");
    EXPECT_TRUE(sv.active);
    // The kept client holds its slot but is no longer spawned, since it must sign on again for the
    // new level.
    EXPECT_TRUE(svs.clients[0].active);
    EXPECT_FALSE(svs.clients[0].spawned);
    EXPECT_FLOAT_EQ(svs.clients[0].spawn_parms[0], 9); // SetChangeParms ran
    c.reliable.clear();
    // The test client's own stage is set back by hand, so that reaching 1 again proves a new
    // sign-on message came.
    c.signon = 0;
    c.FramesUntilSignon(1);
    EXPECT_EQ(c.signon, 1) << "the new level's information reaches the kept client";
    RunCommand("changelevel ../x");
    EXPECT_STREQ(sv.name, "t1");
}

TEST(HostCmdLevels, AListenHostKeepsTheSpawnParametersAndConnectsLocally) {
    Init();
    WriteGame(kRoomMap, kProgram);
    // These two settings make the process act as a listen host. They are put back before the
    // shutdown at the end.
    sys_dedicated = 0;
    cls.state = ca_disconnected;
    // The client half is not started here, so "connect local" may end in its own error.
    try {
        RunCommand("map t1 a b");
    } catch (HostErrorException &) {
    }
    EXPECT_STREQ(cls.mapstring, "map t1 a b \n");
    // Only the words after the level name are kept here, each with its trailing space.
    EXPECT_STREQ(cls.spawnparms, "a b ");
    cls.state = ca_dedicated;
    sys_dedicated = 1;
    Host_ShutdownServer(0);
}

TEST(HostCmdLevels, SignonCommandsAreRefusedFromTheConsole) {
    StartLevel();
    Output().clear();
    RunCommand("prespawn");
    RunCommand("spawn");
    RunCommand("begin");
    EXPECT_NE(Output().find("prespawn is not valid from the console\n"), std::string::npos);
    EXPECT_NE(Output().find("spawn is not valid from the console\n"), std::string::npos);
    EXPECT_NE(Output().find("begin is not valid from the console\n"), std::string::npos);
}

TEST(HostCmdLevels, TelecheatStoresAndUsesTheLandingPoint) {
    StartLevel();
    Client c;
    c.SignOn();
    edict *player = svs.clients[0].edict;
    // The commands run from the console, outside the program, so self is pointed at the player by
    // hand.
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(player);
    RunCommand("teleclear");
    // After a clear, setting z alone is enough to count as a stored point, so telecheat moves the
    // player to x 0, z 120.
    Cvar_Set("telecheat_z", "120");
    RunCommand("telecheat");
    EXPECT_FLOAT_EQ(V(player)[EV_ORIGIN].f, 0);
    EXPECT_FLOAT_EQ(V(player)[EV_ORIGIN + 2].f, 120);
    RunCommand("teleclear");
    V(player)[EV_ORIGIN].f = 5;
    // With the point cleared again, the same command stores the player's position instead of
    // moving him.
    RunCommand("telecheat");
    EXPECT_STREQ(telecheat_x.string, "5.000000");
    EXPECT_NE(Output().find("[Tester] Drop teleport landing!\n"), std::string::npos);
}

TEST(HostCmdLevels, SavemapcfgWritesTheSettingsFile) {
    StartLevel();
    Output().clear();
    RunCommand("savemapcfg");
    EXPECT_NE(Output().find("\nSaved map settings.\n"), std::string::npos) << Output();
    // The file is named after the running level.
    std::string text = testsupport::ReadFile(std::string(com_gamedir) + "/maps/cfgs/t1.cfg");
    EXPECT_EQ(text.substr(0, 17), "// Autogenerated\n");
    EXPECT_NE(text.find("sv_skyvalue\t\t1\n"), std::string::npos);
    EXPECT_NE(text.find("r_autolava\t\t2\n"), std::string::npos);
    EXPECT_NE(text.find("exec  t1.user.cfg\n"), std::string::npos);
}

} // namespace
