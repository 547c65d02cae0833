// Demos: a recorded game plays back to the same entity states, the timedemo result, the file's
// header and block checks, names from outside, and the demo loop.
#include "client_env.h"

#include "support.h"

using namespace clienttest;

namespace {

// A demo file written block by block.
struct DemoFile {
    // The whole file image: the header line, then the blocks in the order they were added.
    std::string bytes;
    explicit DemoFile(const std::string &header) : bytes(header) {}
    // Appends the value low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34
    // 12.
    void Put32(uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes.push_back((char)(v >> (8 * i)));
    }
    DemoFile &Block(const std::vector<byte> &msg) { return BlockWithLength(msg, (int32_t)msg.size()); }
    // Writes a length word, three angle words with the same bits, then the message. The length is
    // not checked against msg, so a test can claim a size the block does not have. A one-byte
    // message makes a block of 4 + 12 + 1 = 17 bytes.
    DemoFile &BlockWithLength(const std::vector<byte> &msg, int32_t length, uint32_t angleBits = 0) {
        Put32((uint32_t)length);
        for (int i = 0; i < 3; i++)
            Put32(angleBits);
        bytes.append(msg.begin(), msg.end());
        return *this;
    }
};

// Origins and angles are compared bit for bit, without a tolerance: playback has to give exactly
// the values of the live game.
struct EntitySnap {
    int num;
    float origin[3], angles[3];
    int frame, skin, effects;
    bool operator==(const EntitySnap &o) const {
        return num == o.num && !memcmp(origin, o.origin, sizeof origin) &&
               !memcmp(angles, o.angles, sizeof angles) && frame == o.frame && skin == o.skin &&
               effects == o.effects;
    }
};
using Snapshot = std::vector<EntitySnap>;

// Takes the positions from slot 0 of the message arrays, not from the entity's own origin. The
// vector has cl.num_entities entries, so two states with different entity counts compare unequal.
Snapshot Snap() {
    Snapshot s;
    for (int i = 0; i < cl.num_entities; i++) {
        const ClientEntity &e = cl_entities[i];
        EntitySnap es{i, {}, {}, e.frame, e.skin, e.effects};
        memcpy(es.origin, e.msg_origins[0], sizeof es.origin);
        memcpy(es.angles, e.msg_angles[0], sizeof es.angles);
        s.push_back(es);
    }
    return s;
}

class DemoTest : public ClientFixture {
  protected:
    // Built anew for each test, so demo files with the same name in different tests do not
    // overwrite each other.
    testsupport::TempDir dir;
    void SetUp() override {
        ClientFixture::SetUp();
        COM_AddSearchDirectory(dir.path.c_str());
    }
    // Plays the demo by hand, one block per host frame, and returns the state after each block.
    std::vector<Snapshot> PlayBack(const char *command, std::string *error = nullptr) {
        std::vector<Snapshot> out;
        Cmd_ExecuteText(src_command, command);
        try {
            // The guard bounds the calls, so a demo that never ends makes the test fail instead of
            // hang.
            for (int guard = 0; guard < 10000 && cls.demoplayback; guard++) {
                int r = CL_GetMessage();
                // Zero means either that the demo has ended or that the next block is not due. In
                // the second case the clock goes just past the last message time, and the frame
                // count goes up for a timedemo.
                if (r == 0) {
                    if (!cls.demoplayback) break;
                    // The next host frame: one block further in a timedemo, a later time otherwise.
                    cl.time = cl.mtime[0] + 0.01;
                    host_framecount++;
                    host_realtime += 0.01;
                    continue;
                }
                CL_ParseServerMessage();
                out.push_back(Snap());
            }
        } catch (const HostErrorException &e) {
            // Written only when a host error was thrown, so a caller's empty string stays empty
            // after a quiet end. The snapshots taken before the error are still returned.
            if (error) *error = e.message;
        }
        return out;
    }
};

TEST_F(DemoTest, RecordedGamePlaysBackToTheSameEntityStates) {
    // Recording has to start before Connect, because "record" is refused once the client is
    // connected.
    Cmd_ExecuteText(src_command, "record game");
    ASSERT_TRUE(cls.demorecording) << Output();
    Connect();
    std::vector<Snapshot> live;
    // Takes one snapshot per message sent, to match PlayBack, which takes one per block parsed.
    auto send = [&](Msg &m, bool reliable) {
        ASSERT_EQ(reliable ? NET_SendMessage(server, &m.sb) : NET_SendUnreliable(server, &m.sb), 1);
        CL_ReadFromServer();
        live.push_back(Snap());
    };
    Msg info = ServerInfo(2);
    info.B(svc_spawnbaseline).S(1).B(0).B(3).B(0).B(0).C(0).A(0).C(0).A(0).C(0).A(0);
    info.B(svc_signonnum).B(1);
    send(info, true);
    Drain();
    // Stage 1 went out with the server info. Stages 2 and 3 follow as messages of their own, and
    // the first entity update below completes the sign-on.
    for (int stage = 2; stage <= 3; stage++) {
        Msg m;
        m.B(svc_signonnum).B(stage);
        send(m, true);
    }
    for (int f = 1; f <= 12; f++) {
        Msg frame;
        frame.B(svc_time).F(f * 0.1f);
        // Entity 1 walks and animates; entity 2 shows up every third frame only.
        frame.B(0x80 | 0x40 | 0x02 | 0x10).B(1).B(f % 5).C(f * 10.0f).A(f * 15.0f);
        // Frames 3, 6, 9 and 12 carry this second update. The other eight check that an entity
        // left out of a message plays back as it did live.
        if (f % 3 == 0) frame.B(0x80 | 0x01 | 0x04).B(0x10).B(2).B(f).C(-f * 4.0f);
        send(frame, false);
    }
    EXPECT_EQ(cls.signon, SIGNONS);
    CL_DropConnection();
    ASSERT_FALSE(cls.demorecording);

    // Clears what the live game left in the client, so the states compared below come from the
    // demo alone.
    ResetClient();
    std::string error;
    std::vector<Snapshot> played = PlayBack("playdemo game", &error);
    // The error is thrown before PlayBack stores a snapshot for that block, so the disconnect adds
    // no entry and the two lists can be equal.
    EXPECT_EQ(error, "Server disconnected\n");
    EXPECT_EQ(played, live);
    EXPECT_EQ(cls.state, ca_disconnected);
    EXPECT_FALSE(cls.demoplayback);
}

TEST_F(DemoTest, TimedemoPrintsItsResultAndSetsTheProfileCvar) {
    DemoFile demo("-1\n");
    demo.Block(ServerInfo(1).Bytes());
    for (int stage = 1; stage <= 3; stage++)
        demo.Block(Msg().B(svc_signonnum).B(stage).Bytes());
    for (int f = 1; f <= 5; f++)
        demo.Block(Msg().B(svc_time).F(f * 0.1f).B(0x80 | 0x02).B(1).C(f * 1.0f).Bytes());
    testsupport::WriteFile(dir.file("td.dem"), demo.bytes);
    // The alias is defined before playback so that it exists when the timedemo ends; the cvar it
    // sets shows that it ran.
    Cmd_ExecuteText(src_command, "alias OnTimedemoEnd \"set tdended 1\"");

    // The first update completes the sign-on: from then on one block per frame.
    host_framecount = 100;
    std::vector<Snapshot> played = PlayBack("timedemo td fast");
    // Nine blocks: the server info, three sign-on stages and five updates. Only the four updates
    // after the sign-on are held to one per frame, which takes the count from 100 to 104.
    EXPECT_EQ(played.size(), 9u);
    EXPECT_EQ(host_framecount, 104);
    EXPECT_FALSE(cls.timedemo);
    // Frames after the first one in which a message was read, up to the end of the file.
    int frames = host_framecount - 100 - 1;
    char line[128];
    snprintf(line, sizeof line, "%i frames ", frames);
    EXPECT_NE(Output().find(line), std::string::npos) << Output();
    EXPECT_NE(Output().find(" seconds "), std::string::npos);
    EXPECT_NE(Output().find(" fps\n"), std::string::npos);
    // The cvars are looked up only after the command buffer has run, since queued commands take
    // effect there.
    Cbuf_RunQueued();
    Cbuf_RunQueued();
    ASSERT_NE(Cvar_Find("fps_fast"), nullptr);
    EXPECT_GT(Cvar_Find("fps_fast")->value, 0);
    ASSERT_NE(Cvar_Find("tdended"), nullptr);
    EXPECT_STREQ(Cvar_Find("tdended")->string, "1");
}

TEST_F(DemoTest, TimedemoEndingBeforeTheSignOnTimesNothing) {
    // Sign-on never completes: the demo ends before its clock could start.
    DemoFile demo("-1\n");
    demo.Block(ServerInfo(1).Bytes());
    demo.Block(Msg().B(svc_signonnum).B(1).Bytes());
    testsupport::WriteFile(dir.file("early.dem"), demo.bytes);
    host_framecount = 50;
    host_realtime = 1000;
    Output().clear();
    PlayBack("timedemo early cut");
    EXPECT_FALSE(cls.timedemo);
    EXPECT_FALSE(cls.demoplayback);
    EXPECT_EQ(Output().find(" frames "), std::string::npos) << Output();
    EXPECT_EQ(Output().find(" fps"), std::string::npos) << Output();
    Cbuf_RunQueued();
    // "cut" is the label given to timedemo, as "fast" is in the case above. No cvar under that
    // label means no result was stored either.
    EXPECT_EQ(Cvar_Find("fps_cut"), nullptr);
}

TEST_F(DemoTest, ViewAnglesThatAreNoNumbersReadAsZero) {
    struct {
        // The raw float bits: a quiet NaN, plus and minus infinity, and a NaN with all bits set
        // must read as 0. The last case, 1.40625 * 32 = 45, shows that an ordinary angle passes
        // unchanged.
        uint32_t bits;
        float angle;
    } cases[] = {{0x7fc00000u, 0}, {0x7f800000u, 0}, {0xff800000u, 0}, {0xffffffffu, 0}, {0x42340000u, 45}};
    for (auto &c : cases) {
        DemoFile demo("-1\n");
        demo.BlockWithLength(Msg().B(svc_nop).Bytes(), 1, c.bits);
        testsupport::WriteFile(dir.file("ang.dem"), demo.bytes);
        Cmd_ExecuteText(src_command, "playdemo ang");
        ASSERT_TRUE(cls.demoplayback);
        // The angles belong to the block's header, so reading the block is enough and its message
        // is not parsed.
        ASSERT_EQ(CL_GetMessage(), 1);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(cl.mviewangles[0][i], c.angle) << std::hex << c.bits;
        CL_DropConnection();
    }
}

TEST_F(DemoTest, ServerTextNeverReachesTheDemoCommands) {
    testsupport::WriteFile(dir.file("ok.dem"), "-1\n");
    // A recording runs during the whole case, so a "stop" or a second "record" that got through
    // would have something to disturb.
    Cmd_ExecuteText(src_command, "record rec");
    ASSERT_TRUE(cls.demorecording);
    Connect();
    // Through the real path: a message from the server, its stuffed text run by the buffer, and
    // a line it asks to run at once.
    for (const char *text :
         {"playdemo ok", "timedemo ok", "record x", "stop", "alias viaalias \"playdemo ok\";viaalias"}) {
        SCOPED_TRACE(text);
        Output().clear();
        Msg stuffed;
        // The echo after the command proves that the stuffed text was run, so a demo that does not
        // start was refused and not merely left in the queue.
        stuffed.B(svc_stufftext).Str((std::string(text) + "\necho stuffed-ran\n").c_str());
        stuffed.B(svc_rexec).Str(text);
        ASSERT_EQ(NET_SendMessage(server, &stuffed.sb), 1);
        CL_ReadFromServer();
        // Several runs give text that expands into more text, as viaalias does, the chance to
        // execute.
        for (int frame = 0; frame < 3; frame++)
            Cbuf_RunQueued();
        EXPECT_NE(Output().find("stuffed-ran"), std::string::npos) << Output();
        EXPECT_EQ(cls.state, ca_connected);
        EXPECT_FALSE(cls.demoplayback);
        EXPECT_FALSE(cls.timedemo);
        EXPECT_TRUE(cls.demorecording) << "the player's recording goes on";
        EXPECT_EQ(Output().find("Playing demo"), std::string::npos) << Output();
        EXPECT_EQ(Output().find("Completed demo"), std::string::npos) << Output();
    }
    // The player's own line still works.
    Cmd_ExecuteText(src_command, "stop");
    EXPECT_FALSE(cls.demorecording);
}

TEST_F(DemoTest, HeaderLineGivesTheForcedTrack) {
    struct {
        const char *header;
        int track;
    } cases[] = {{"-1\n", -1}, {"12\n", 12}, {"7", 7}, {"\n", 0}};
    // The files hold no blocks, since the header alone starts playback. A number ended by the end
    // of the file counts as well, and an empty line gives track 0.
    for (auto &c : cases) {
        testsupport::WriteFile(dir.file("h.dem"), c.header);
        Cmd_ExecuteText(src_command, "playdemo h");
        EXPECT_TRUE(cls.demoplayback) << c.header;
        EXPECT_EQ(cls.forcetrack, c.track) << c.header;
        CL_DropConnection();
    }
}

TEST_F(DemoTest, BlocksThatDoNotFitTheMessageBufferAreRefused) {
    // NET_MAXMESSAGE + 1 is the smallest length that is too large. The negative one must be
    // refused too, although it is below the limit in a signed comparison.
    for (int32_t length : {NET_MAXMESSAGE + 1, 64000, 64001, -5}) {
        DemoFile demo("-1\n");
        demo.Block(Msg().B(svc_nop).Bytes());
        // Only 16 bytes follow, whatever length is claimed, so the error expected below has to
        // come from the length word.
        demo.BlockWithLength(std::vector<byte>(16, 1), length);
        testsupport::WriteFile(dir.file("big.dem"), demo.bytes);
        std::string error;
        std::vector<Snapshot> played = PlayBack("playdemo big", &error);
        // The good block in front is still played; only the bad one stops the demo.
        EXPECT_EQ(played.size(), 1u) << length;
        EXPECT_EQ(error, "demo message too large") << length;
        EXPECT_FALSE(cls.demoplayback);
    }
}

TEST_F(DemoTest, TruncatedDemoPlaysToItsLastCompleteBlock) {
    DemoFile demo("-1\n");
    demo.Block(ServerInfo(1).Bytes());
    demo.Block(Msg().B(svc_updatestat).B(4).L(77).Bytes());
    demo.Block(Msg().B(svc_updatestat).B(4).L(99).Bytes());
    // The last block keeps its length and angles but loses three bytes of its message. It must be
    // dropped whole, so the stat stays at 77 and the demo ends without an error.
    std::string cut = demo.bytes.substr(0, demo.bytes.size() - 3);
    testsupport::WriteFile(dir.file("cut.dem"), cut);
    std::string error;
    std::vector<Snapshot> played = PlayBack("playdemo cut", &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(played.size(), 2u);
    EXPECT_EQ(cl.stats[4], 77);
    EXPECT_EQ(cls.state, ca_disconnected);
    EXPECT_FALSE(cls.demoplayback);
}

TEST_F(DemoTest, NamesFromOutsideAreChecked) {
    // The file exists, so the plain "playdemo ok" at the end of this case would start if the
    // command source were not checked.
    testsupport::WriteFile(dir.file("ok.dem"), "-1\n");
    for (const char *cmd :
         {"playdemo ../ok", "playdemo /etc/passwd", "timedemo \"c:ok\"", "record ../evil"}) {
        Output().clear();
        Cmd_ExecuteText(src_command, cmd);
        // The exact match shows that the name is refused before any other message, such as one
        // about opening the file, is printed.
        EXPECT_EQ(Output(), "Relative pathnames are not allowed.\n") << cmd;
        EXPECT_FALSE(cls.demoplayback) << cmd;
        EXPECT_FALSE(cls.demorecording) << cmd;
    }
    // A server's command never reaches the demo commands.
    for (const char *cmd : {"playdemo ok", "record x", "timedemo ok"}) {
        Cmd_ExecuteText(src_client, cmd);
        EXPECT_FALSE(cls.demoplayback) << cmd;
        EXPECT_FALSE(cls.demorecording) << cmd;
    }
}

TEST_F(DemoTest, RecordArgumentsAndTheConnectedRefusal) {
    Output().clear();
    Cmd_ExecuteText(src_command, "record");
    EXPECT_EQ(Output(), "record <demoname> [<map> [cd track]]\n");
    Connect();
    Output().clear();
    Cmd_ExecuteText(src_command, "record x");
    EXPECT_NE(Output().find("Can not record - already connected to server\n"), std::string::npos);
    EXPECT_FALSE(cls.demorecording);
    CL_DropConnection();
    Output().clear();
    Cmd_ExecuteText(src_command, "stop");
    EXPECT_EQ(Output(), "Not recording a demo.\n");
    Cmd_ExecuteText(src_command, "playdemo missing");
    EXPECT_NE(Output().find("ERROR: couldn't open.\n"), std::string::npos);
    // A demo that cannot be opened also leaves the demo loop switched off.
    EXPECT_EQ(cls.demonum, -1);
}

TEST_F(DemoTest, DemoLoopCyclesThroughTheList) {
    memset(cls.demos, 0, sizeof cls.demos);
    cls.demonum = 0;
    CL_PlayNextDemo();
    EXPECT_NE(Output().find("No demos listed with startdemos\n"), std::string::npos);
    EXPECT_EQ(cls.demonum, -1);

    snprintf(cls.demos[0], sizeof cls.demos[0], "one");
    snprintf(cls.demos[1], sizeof cls.demos[1], "two");
    // Entry 1 queues "two" and moves the index to 2. That slot is empty, so the next call goes
    // back to entry 0, queues "one" and leaves the index at 1.
    cls.demonum = 1;
    CL_PlayNextDemo();
    EXPECT_EQ(cls.demonum, 2);
    cls.demonum = 2; // an empty entry starts over
    CL_PlayNextDemo();
    EXPECT_EQ(cls.demonum, 1);
    // MAX_DEMOS is one past the last slot, so the index has to wrap before the list is read.
    cls.demonum = MAX_DEMOS;
    CL_PlayNextDemo();
    EXPECT_EQ(cls.demonum, 1);
    cls.demonum = -1;
    Output().clear();
    // The queued lines name the demos in order.
    Cbuf_RunQueued();
    EXPECT_NE(Output().find("Playing demo from two.dem.\n"), std::string::npos);
    EXPECT_NE(Output().find("Playing demo from one.dem.\n"), std::string::npos);
}

} // namespace
