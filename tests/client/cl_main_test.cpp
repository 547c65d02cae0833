// Connection, sign-on replies, the read and write steps and disconnection, over a loopback pair whose
// server end the test drives by hand.
#include "client_env.h"

#include "progasm.h"
#include "server/progs.h"
#include "support.h"

#include <fstream>
#include <iterator>

using namespace clienttest;

namespace {

class ConnectTest : public ClientFixture {
  protected:
    // The message goes out on the reliable channel and the client reads it at once, so its effects
    // are visible on return. A host error raised while reading passes through to the calling test;
    // a failed ASSERT leaves just this helper, and the test goes on.
    void ServerSends(Msg &m) {
        ASSERT_EQ(NET_SendMessage(server, &m.sb), 1);
        CL_ReadFromServer();
    }
    void ServerSendsUnreliable(Msg &m) {
        ASSERT_EQ(NET_SendUnreliable(server, &m.sb), 1);
        CL_ReadFromServer();
    }
};

// Builds the bytes the client should have sent: a command byte, the text and its closing zero for
// each entry. The + 1 copies that zero, so "begin" gives 1 + 5 + 1 = 7 bytes.
std::vector<byte> StringCmds(std::initializer_list<const char *> texts) {
    std::vector<byte> out;
    for (const char *t : texts) {
        out.push_back(clc_stringcmd);
        out.insert(out.end(), t, t + strlen(t) + 1);
    }
    return out;
}

TEST_F(ConnectTest, SignonRepliesAtEachStage) {
    Cvar_Set("_cl_name", "tester");
    // 75 is 4 * 16 + 11; the reply to stage two has to send the halves as two decimal numbers.
    Cvar_Set("_cl_color", "75"); // top 4, bottom 11
    snprintf(cls.spawnparms, sizeof cls.spawnparms, "%s", "a b");
    Connect();
    EXPECT_EQ(cls.signon, 0);

    Msg info = ServerInfo(1);
    info.B(svc_signonnum).B(1);
    ServerSends(info);
    EXPECT_EQ(cls.signon, 1);
    // Reading queues the reply in cls.message; this write step sends it, so Drain must come after
    // it.
    CL_WriteToServer();
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 1);
    EXPECT_EQ(got[0].second, StringCmds({"prespawn"}));

    Msg two;
    two.B(svc_signonnum).B(2);
    ServerSends(two);
    CL_WriteToServer();
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    // The three commands share one reliable message, in this order. The name is quoted, and the
    // spawnparms set above end the spawn command.
    EXPECT_EQ(got[0].second, StringCmds({"name \"tester\"\n", "color 4 11\n", "spawn a b"}));

    Msg three;
    three.B(svc_signonnum).B(3);
    ServerSends(three);
    CL_WriteToServer();
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, StringCmds({"begin"}));

    // The first entity update completes the sign-on; moves follow from the third one on.
    Msg update;
    // 0x80 marks an entity update and 0x02 says an x coordinate follows the entity number, so this
    // moves entity 1 to x 64.
    update.B(svc_time).F(1.0f).B(0x80 | 0x02).B(1).C(64);
    ServerSendsUnreliable(update);
    EXPECT_EQ(cls.signon, SIGNONS);
    // Three writes must leave one message in all: the first two send no move, the third sends one
    // as an unreliable message, which Drain reports as kind 2.
    for (int i = 0; i < 3; i++)
        CL_WriteToServer();
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 2);
    EXPECT_EQ(got[0].second[0], clc_move);
}

TEST_F(ConnectTest, DisconnectSendsExactlyOneDisconnect) {
    Connect();
    CL_DropConnection();
    EXPECT_EQ(cls.state, ca_disconnected);
    EXPECT_EQ(cls.netcon, nullptr);
    EXPECT_EQ(cls.signon, 0);
    // A second disconnect has nothing to tell.
    CL_DropConnection();
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 2);
    EXPECT_EQ(got[0].second, std::vector<byte>{clc_disconnect});
}

TEST_F(ConnectTest, DisconnectCommandAndServerDisconnect) {
    Connect();
    Cmd_ExecuteText(src_command, "disconnect");
    EXPECT_EQ(cls.state, ca_disconnected);
    Connect();
    Drain();
    Msg bye;
    bye.B(svc_disconnect);
    // The parser reports a server disconnect as a host error; by the time it arrives here the
    // connection is dropped and the client's own disconnect is sent.
    EXPECT_THROW(ServerSends(bye), HostErrorException);
    EXPECT_EQ(cls.state, ca_disconnected);
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, std::vector<byte>{clc_disconnect});
}

TEST_F(ConnectTest, KeepaliveNopsAreSkipped) {
    Connect();
    Msg nop;
    nop.B(svc_nop);
    ServerSendsUnreliable(nop);
    EXPECT_NE(Output().find("<-- server to client keepalive\n"), std::string::npos);
}

TEST_F(ConnectTest, WriteWaitsWhileTheReliableChannelIsBusy) {
    Connect();
    // A stage below SIGNONS keeps moves out of the traffic, leaving the reliable messages as the
    // sole thing Drain can return.
    cls.signon = 1;
    MSG_PutByte(&cls.message, clc_stringcmd);
    MSG_PutString(&cls.message, "first");
    CL_WriteToServer();
    MSG_PutByte(&cls.message, clc_stringcmd);
    MSG_PutString(&cls.message, "second");
    developer.value = 1;
    CL_WriteToServer(); // the first is not read yet
    developer.value = 0;
    EXPECT_NE(Output().find("CL_WriteToServer: can't send\n"), std::string::npos);
    EXPECT_GT(cls.message.cursize, 0);
    // The server reading "first" acknowledges it and frees the channel. It also takes that message
    // out of the queue, which is why Drain later finds just "second".
    ASSERT_EQ(NET_GetMessage(server), 1);
    CL_WriteToServer();
    EXPECT_EQ(cls.message.cursize, 0);
    auto got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, StringCmds({"second"}));
}

TEST_F(ConnectTest, DisconnectWhileRecordingEndsTheDemoWithADisconnectBlock) {
    testsupport::TempDir dir;
    COM_AddSearchDirectory(dir.path.c_str());
    Cmd_ExecuteText(src_command, "record live");
    ASSERT_TRUE(cls.demorecording) << Output();
    Connect();
    Msg info = ServerInfo(1);
    ServerSends(info);
    CL_DropConnection();
    EXPECT_FALSE(cls.demorecording);
    std::string data = testsupport::ReadFile(dir.file("live.dem"));
    // The first line takes 3 bytes. A block is a 4-byte length, 3 * 4 bytes of angles and its
    // message, so one with a single message byte is 16 + 1 = 17 bytes; that puts the length at
    // offset 0 and the message byte at offset 16 below.
    ASSERT_GE(data.size(), 3u + 16 + 1);
    EXPECT_EQ(data.substr(0, 3), "-1\n");
    // The last block: length 1, three angles, the byte 2.
    std::string last = data.substr(data.size() - 17);
    EXPECT_EQ((byte)last[0], 1);
    EXPECT_EQ((byte)last[16], svc_disconnect);
    EXPECT_NE(Output().find("Completed demo\n"), std::string::npos);
}

TEST_F(ConnectTest, ConnectFailureIsAnError) {
    try {
        // Names under .invalid are reserved never to resolve, so this fails on any machine.
        CL_EstablishConnection("nowhere.invalid");
        FAIL() << "connected";
    } catch (const HostErrorException &e) {
        EXPECT_EQ(e.message, "CL_Connect: connect failed\n");
    }
    EXPECT_EQ(cls.state, ca_disconnected);
}

TEST_F(ConnectTest, FogCommandSetsNumbersOnly) {
    static Cvar fog[] = {
        {"gl_fogenable", "0"}, {"gl_fogred", "0.3"}, {"gl_foggreen", "0.3"}, {"gl_fogblue", "0.3"}};
    if (!Cvar_Find("gl_fogred"))
        for (Cvar &c : fog)
            Cvar_RegisterVariable(&c);
    Cmd_ExecuteText(src_command, "fog 0.5 0.25 1");
    EXPECT_FLOAT_EQ(Cvar_Find("gl_fogenable")->value, 1);
    EXPECT_FLOAT_EQ(Cvar_Find("gl_fogred")->value, 0.5f);
    // The command changes the number and leaves the text, so the two disagree from here on; code
    // comparing the string would miss the change.
    EXPECT_STREQ(Cvar_Find("gl_fogred")->string, "0.3");
    Output().clear();
    Cmd_ExecuteText(src_command, "fog");
    EXPECT_EQ(Output(), "\"fog\" is \"0.500000 0.250000 1.000000\"\n");
}

} // namespace

namespace {

// The console program registers a command through its builtin; the command runs the program's
// function of that name with at most six arguments.
TEST_F(ConnectTest, ConsoleProgramCommandsCallTheProgram) {
    progasm::Result r = progasm::Assemble(R"(include "engine.qasm"
builtin addcmd(string s) = 173
global string got1
global string got6
global float calls
function Loaded() {
  store_s "hello", parm1
  call1 addcmd
}
function hello(string a, string b, string c, string d, string e, string f) {
  store_s a, got1
  store_s f, got6
  add_f calls, 1, calls
}
)",
                                          {SARDOVIN_SOURCE_DIR "/tools/progs"}, "conproc.qasm");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GT(PR_LoadProgsetFromMemory("conproc.dat", r.bytes.data(), (int)r.bytes.size(), PR_SET_CONPROC,
                                       PROG_LAYOUT_STANDARD),
              0)
        << Output();
    // Loaded has to run first, as it is what registers hello as a console command.
    ASSERT_TRUE(PR_CallByNameInSet(PR_SET_CONPROC, "Loaded"));
    ASSERT_TRUE(Cmd_IsDefined("hello"));
    Cmd_ExecuteText(src_command, "hello one two three four five six seven");

    // String and global lookups work on the selected set, so the conproc set is chosen for the
    // checks and the former one put back afterwards.
    int previous = pr_activeset;
    ASSERT_TRUE(PR_SelectProgSet(PR_SET_CONPROC));
    auto text = [](const char *name) {
        ProgDef *d = PR_FindGlobalDef(name);
        return d ? std::string(PR_GetString(pr_globals[d->ofs].i)) : std::string("<none>");
    };
    EXPECT_EQ(text("got1"), "one");
    EXPECT_EQ(text("got6"), "six"); // the seventh argument is not passed
    ProgDef *calls = PR_FindGlobalDef("calls");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(pr_globals[calls->ofs].f, 1);
    PR_SelectProgSet(previous);
    pr_sets[PR_SET_CONPROC] = ProgSet{};
}

} // namespace

namespace {

TEST_F(ConnectTest, LongSignonRepliesAreCutToTheMessage) {
    std::string longname(3000, 'n');
    Cvar_Set("_cl_name", longname.c_str());
    Connect();
    // Stage 2 is the reply that carries the name. Setting it by hand and calling the reply
    // directly fills the message without a send emptying it.
    cls.signon = 2;
    CL_AnswerSignon(); // must not overflow the 1024-byte message
    EXPECT_LE(cls.message.cursize, cls.message.maxsize);
    EXPECT_EQ(cls.message.data[0], clc_stringcmd);
    Cvar_Set("_cl_name", "player");
}

} // namespace

namespace {

// Long loads keep the connection alive: the drain accepts only nops and the message being parsed
// survives it.
TEST_F(ConnectTest, KeepaliveDuringServerinfo) {
    Connect();
    Msg info;
    info.B(svc_serverinfo).L(15).B(1).B(0).Str("lvl").Str("").Str("a.wav").Str("b.wav").Str("");
    info.B(svc_signonnum).B(1);
    Msg nop;
    nop.B(svc_nop);
    // Both messages are queued before the read, so the nop is already waiting when loading the
    // server info drains the connection.
    ASSERT_EQ(NET_SendMessage(server, &info.sb), 1);
    ASSERT_EQ(NET_SendUnreliable(server, &nop.sb), 1);
    CL_ReadFromServer();
    EXPECT_EQ(cls.signon, 1); // the rest of the message was parsed after the drain
    EXPECT_NE(Output().find("<-- server to client keepalive\n"), std::string::npos);

    // Anything but a nop while loading is an error.
    ResetClient();
    Connect();
    Msg frame;
    frame.B(svc_time).F(1);
    ASSERT_EQ(NET_SendMessage(server, &info.sb), 1);
    ASSERT_EQ(NET_SendUnreliable(server, &frame.sb), 1);
    try {
        CL_ReadFromServer();
        FAIL() << "no error";
    } catch (const HostErrorException &e) {
        EXPECT_EQ(e.message, "CL_KeepaliveMessage: datagram wasn't a nop");
    }
}

} // namespace
