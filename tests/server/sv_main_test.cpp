// Spawning a level and bringing a client into it over the loopback connection: the level information,
// the sign-on stages, baselines and entity updates against golden bytes, moves that move the player,
// the map search order, skill limits and unsafe map names.
#include "sv_env.h"

using namespace svenv;

namespace {

TEST(SvSpawn, SpawnsTheMapWithItsPrecachesAndEntities) {
    StartLevel();
    EXPECT_STREQ(sv.name, "t1");
    EXPECT_STREQ(sv.modelname, "maps/t1.bsp");
    // Index 0 stays an empty string, so that a zero index can mean no model; the map takes 1 and
    // the program's precaches follow.
    EXPECT_STREQ(sv.model_precache[0], "");
    EXPECT_STREQ(sv.model_precache[1], "maps/t1.bsp");
    EXPECT_STREQ(sv.model_precache[2], "progs/player.mdl");
    EXPECT_STREQ(sv.model_precache[3], "progs/marker.mdl");
    EXPECT_STREQ(sv.sound_precache[1], "misc/beep.wav");
    EXPECT_EQ(sv.state, ss_active);
    EXPECT_GT(sv.time, 1.0); // two physics frames ran
    // world, 4 client slots, then the player start and the marker
    int marker = Q_FloatToInt(0);
    for (int n = svs.maxclients + 1; n < sv.num_edicts; n++)
        if (!strcmp(PR_GetString(V(Ent(n))[EV_CLASSNAME].i), "marker")) marker = n;
    ASSERT_GT(marker, 0);
    // 3 is the place of progs/marker.mdl in the list above. The baseline must hold the same
    // values, since later updates are sent as differences from it.
    EXPECT_EQ(Q_FloatToInt(V(Ent(marker))[EV_MODELINDEX].f), 3);
    EXPECT_EQ(Ent(marker)->baseline.modelindex, 3);
    EXPECT_FLOAT_EQ(Ent(marker)->baseline.origin[0], 64);
}

TEST(SvSpawn, SkillIsLimitedUnlessTurboIsOn) {
    Init();
    WriteGame(kRoomMap, kProgram);
    struct Case {
        const char *skill, *turbo;
        int expected;
    } cases[] = {{"7", "0", 3}, {"-2", "0", 0}, {"2.6", "0", 3}, {"7", "1", 7}, {"1.4", "0", 1}};
    // The value is rounded to the nearest whole number and held to 0 to 3: 2.6 gives 3, 1.4 gives
    // 1, 7 gives 3 and -2 gives 0. With turbo on the upper limit is lifted and 7 stays 7.
    for (const Case &c : cases) {
        Cvar_Set("skill", c.skill);
        Cvar_Set("mod_turbo", c.turbo);
        RunCommand("map t1");
        EXPECT_EQ(current_skill, c.expected) << c.skill << " turbo " << c.turbo;
        char text[32];
        snprintf(text, sizeof text, "%f", (double)c.expected);
        EXPECT_STREQ(skill.string, text);
    }
    Cvar_Set("mod_turbo", "0");
}

TEST(SvSpawn, AMapOnlyUnderTheFourthPathSpawnsUnderItsPlainName) {
    Init();
    WriteGame(kRoomMap, kProgram, "deep", "maps/hl");
    RunCommand("map deep");
    ASSERT_TRUE(sv.active) << Output();
    // The name stays as typed while modelname records where the file was found, so code that needs
    // the path must use modelname.
    EXPECT_STREQ(sv.name, "deep");
    EXPECT_STREQ(sv.modelname, "maps/hl/deep.bsp");
}

TEST(SvSpawn, AMissingMapLeavesTheServerInactive) {
    Init();
    WriteGame(kRoomMap, kProgram);
    Output().clear();
    RunCommand("map nosuchmap");
    EXPECT_FALSE(sv.active);
    EXPECT_NE(Output().find("Couldn't spawn server nosuchmap.bsp\n"), std::string::npos) << Output();
}

TEST(SvSpawn, UnsafeMapNamesNeverReachAPathOrTheClientText) {
    Init();
    WriteGame(kRoomMap, kProgram);
    // A map name becomes part of a file path and of the console text stuffed to the client. A
    // leading ../ would lead out of the maps directory, and a semicolon would start a new command,
    // as in t1;quit. SpawnServer is called directly to show that it refuses such names itself.
    for (const char *name : {"../t1", "/etc/t1", "t1;quit", "a:b", "t1\"x"}) {
        EXPECT_FALSE(SV_IsSafeMapName(name)) << name;
        SpawnServer(name);
        EXPECT_FALSE(sv.active) << name;
    }
    EXPECT_TRUE(SV_IsSafeMapName("t1"));
    EXPECT_TRUE(SV_IsSafeMapName("cs/t1"));
}

TEST(SvSignon, LevelInformationIsSentFirstAndMatchesItsLayout) {
    StartLevel();
    Client c;
    c.Connect();
    c.FramesUntilSignon(1);
    ASSERT_GE(c.reliable.size(), 5u);
    char version[64];
    snprintf(version, sizeof version, "%c\nVERSION %4.2f SERVER (%i CRC)\n", 2, 1.09f, (int)pr_crc);
    EXPECT_EQ(c.reliable[0].raw, Bytes([&](sizebuf *b) {
                  MSG_PutByte(b, svc_print);
                  MSG_PutString(b, version);
              }));
    // Both precache lists are sent from index 1, because index 0 is the empty entry, and a zero
    // byte, read as an empty string, ends each list. The percent sign in the title must arrive
    // untouched, which would fail if the title were used as a format string.
    EXPECT_EQ(c.reliable[1].raw, Bytes([&](sizebuf *b) {
                  MSG_PutByte(b, svc_serverinfo);
                  MSG_PutLong(b, 15);
                  MSG_PutByte(b, 4);
                  MSG_PutByte(b, 0);
                  MSG_PutString(b, "Test 100% room");
                  MSG_PutString(b, "maps/t1.bsp");
                  MSG_PutString(b, "progs/player.mdl");
                  MSG_PutString(b, "progs/marker.mdl");
                  MSG_PutByte(b, 0);
                  MSG_PutString(b, "misc/beep.wav");
                  MSG_PutByte(b, 0);
              }));
    EXPECT_EQ(c.reliable[2].raw, (std::vector<byte>{svc_cdtrack, 3, 3}));
    // The view entity is a short, low byte first: slot 0 owns entity 1, which gives 1, 0.
    EXPECT_EQ(c.reliable[3].raw, (std::vector<byte>{svc_setview, 1, 0}));
    EXPECT_EQ(c.reliable[4].raw, (std::vector<byte>{svc_signonnum, 1}));
    EXPECT_STREQ(svs.clients[0].name, "unconnected");
    EXPECT_FLOAT_EQ(svs.clients[0].spawn_parms[0], 7); // SetNewParms ran
}

TEST(SvSignon, SignsOnThroughThreeStagesAndReceivesBaselinesAndUpdates) {
    StartLevel();
    Client c;
    c.SignOn();
    ASSERT_TRUE(svs.clients[0].spawned) << Output();
    EXPECT_STREQ(svs.clients[0].name, "Tester");
    // One byte holds both colours, the first in the upper four bits: 3 * 16 + 4 = 52.
    EXPECT_EQ(svs.clients[0].colors, 3 * 16 + 4);
    EXPECT_FLOAT_EQ(GlobalByName("connects")->f, 1);

    // Baselines: the world, one per client slot (the player model) and one for the marker.
    std::vector<Command> baselines = c.Find(svc_spawnbaseline);
    // With four slots this is 6. The player start is an entity too, but gets no baseline.
    ASSERT_EQ((int)baselines.size(), svs.maxclients + 2);
    const vec3_t zero = {0, 0, 0};
    EXPECT_EQ(baselines[0].raw, Bytes([&](sizebuf *b) {
                  MSG_PutByte(b, svc_spawnbaseline);
                  MSG_PutShort(b, 0);
                  SV_WriteBaselineBody(b, 1, 0, 0, 0, zero, zero);
              }));
    // A client slot's body carries its own number where the world and the marker carry 0.
    for (int slot = 1; slot <= svs.maxclients; slot++) {
        EXPECT_EQ(baselines[slot].raw, Bytes([&](sizebuf *b) {
                      MSG_PutByte(b, svc_spawnbaseline);
                      MSG_PutShort(b, slot);
                      SV_WriteBaselineBody(b, 2, 0, slot, 0, zero, zero);
                  }))
            << slot;
    }
    int marker = 0;
    for (int n = svs.maxclients + 1; n < sv.num_edicts; n++)
        if (!strcmp(PR_GetString(V(Ent(n))[EV_CLASSNAME].i), "marker")) marker = n;
    const vec3_t org = {64, 32, 16}, ang = {0, 0, 0};
    EXPECT_EQ(baselines.back().raw, Bytes([&](sizebuf *b) {
                  MSG_PutByte(b, svc_spawnbaseline);
                  MSG_PutShort(b, marker);
                  SV_WriteBaselineBody(b, 3, 0, 0, 0, org, ang);
              }));

    // The spawn reply: the stuffed text with the map name twice ends the sign-on data.
    std::vector<Command> stuffed = c.Find(svc_stufftext);
    ASSERT_FALSE(stuffed.empty());
    EXPECT_EQ(stuffed.back().raw, Bytes([](sizebuf *b) {
                  MSG_PutByte(b, svc_stufftext);
                  MSG_PutString(
                      b, "OnConnect;echo Running Sardovin Server;set level t1;exec maps/cfgs/t1.cfg\n");
              }));
    EXPECT_EQ(c.Find(svc_lightstyle).size(), 64u);

    // In the game: every datagram starts with the time and the client data; the marker's update is
    // against its baseline after it moves.
    V(Ent(marker))[EV_ORIGIN + 1].f = 40;
    V(Ent(marker))[EV_FRAME].f = 260;
    // Older datagrams are dropped, so that the last one collected belongs to the frame that ran
    // after the marker changed.
    c.datagrams.clear();
    Frame();
    c.Pump();
    ASSERT_FALSE(c.datagrams.empty());
    std::vector<Command> cmds = Split(c.datagrams.back());
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].code, svc_time);
    EXPECT_EQ(cmds[1].code, svc_clientdata);
    std::vector<byte> expected = Bytes([&](sizebuf *b) {
        // y moved, frame 260 against 4 -> low byte 4 and the high byte; the program lacks the glow
        // fields, so the glow values travel as zero; scale 1 without a scale field.
        uint32_t bits = 0x80 | 0x4 | 0x40 | 0x400000 | 0x10000 | 0x40000 | 0x80000 | 0x100000 | 0x200000;
        bits |= 0x1 | 0x8000;
        // The bits add up to 0x7D80C5 and go out low byte first: C5, 80, 7D. The entity number
        // follows, then the changed values in a fixed order; the closing 1 is the high byte of
        // frame 260, which is 256 + 4.
        MSG_PutByte(b, (int)(bits & 0xff));
        MSG_PutByte(b, (int)((bits >> 8) & 0xff));
        MSG_PutByte(b, (int)((bits >> 16) & 0xff));
        MSG_PutByte(b, marker);
        MSG_PutByte(b, 4);
        MSG_PutCoord(b, 40);
        MSG_PutFloat(b, 1);
        MSG_PutFloat(b, 0);
        MSG_PutFloat(b, 0);
        MSG_PutFloat(b, 0);
        MSG_PutFloat(b, 0);
        MSG_PutByte(b, 1);
    });
    bool found = false;
    // Split reports an entity update as 0x80, though its first byte here is 0xC5. The entity
    // number sits at raw[3] only because three bytes of bits come before it, so this index changes
    // if the expected bits need fewer bytes.
    for (const Command &cmd : cmds)
        if (cmd.code == 0x80 && cmd.raw.size() > 3 && cmd.raw[3] == marker) {
            EXPECT_EQ(cmd.raw, expected);
            found = true;
        }
    EXPECT_TRUE(found) << "no update for the marker";
}

TEST(SvSignon, MovesMoveThePlayerOnTheServer) {
    StartLevel();
    Client c;
    c.SignOn();
    ASSERT_TRUE(svs.clients[0].spawned);
    edict *player = svs.clients[0].edict;
    for (int i = 0; i < 10; i++)
        Frame(); // settle on the floor
    float start[3] = {V(player)[EV_ORIGIN].f, V(player)[EV_ORIGIN + 1].f, V(player)[EV_ORIGIN + 2].f};
    const float angles[3] = {0, 0, 0}; // facing +x
    for (int i = 0; i < 20; i++) {
        // Only the first move sets a button and sends impulse 5; the other 19 send 0 for both.
        c.SendMove((float)sv.time, angles, 320, 0, 0, i == 0 ? 1 : 0, i == 0 ? 5 : 0);
        Frame();
        c.Pump();
    }
    EXPECT_GT(V(player)[EV_ORIGIN].f - start[0], 50) << "the player did not walk forward";
    EXPECT_NEAR(V(player)[EV_ORIGIN + 1].f, start[1], 1);
    EXPECT_FLOAT_EQ(V(player)[SVF_IMPULSE].f, 5); // an impulse of 0 leaves the last one
    // One sample for each of the 20 moves; the ten settling frames came without a move and add
    // none.
    EXPECT_EQ(svs.clients[0].num_pings, 20);
}

TEST(SvSignon, ABrokenClientMessageRemovesTheClient) {
    StartLevel();
    Client c;
    c.SignOn();
    ASSERT_TRUE(svs.clients[0].active);
    byte bad[2] = {77, 0};
    sizebuf b = {};
    b.data = bad;
    b.maxsize = b.cursize = 1;
    ASSERT_EQ(NET_SendUnreliable(c.sock, &b), 1);
    Frame();
    EXPECT_FALSE(svs.clients[0].active);
    // The removal is orderly, not the crash kind, so the program still counts a disconnect.
    EXPECT_FLOAT_EQ(GlobalByName("disconnects")->f, 1);
}

} // namespace

namespace {

TEST(SvSignon, ASignonBufferLargerThanOneMessageArrivesInWholeCommands) {
    StartLevel();
    // 700 static entities: about 10 KB, more than one loopback message holds.
    const vec3_t org = {1, 2, 3}, ang = {0, 90, 0};
    // The entities go straight into the level's sign-on buffer, and this must happen before the
    // client connects, because the client is sent that buffer while it signs on.
    for (int i = 0; i < 700; i++) {
        MSG_PutByte(&sv.signon, svc_spawnstatic);
        SV_WriteBaselineBody(&sv.signon, 3, i & 0xff, 0, 0, org, ang);
    }
    ASSERT_GT(sv.signon.cursize, NET_MaxReliablePiece(nullptr) / 2);
    Client c;
    c.SignOn();
    EXPECT_TRUE(svs.clients[0].spawned);
    // Exactly 700 means that each split fell between commands: one cut in half would be misread,
    // and one sent twice would raise the count.
    EXPECT_EQ(c.Find(svc_spawnstatic).size(), 700u);
    EXPECT_EQ(c.signon, 3);
}

} // namespace
