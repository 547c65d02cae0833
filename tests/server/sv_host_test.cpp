// Server shutdown, client removal and the host's messages to clients.
#include "sv_env.h"

#include <chrono>

using namespace svenv;

namespace {

TEST(SvHost, ShuttingDownWithoutClientsReturnsAtOnce) {
    StartLevel();
    auto start = std::chrono::steady_clock::now();
    // With no client there is nothing to flush, so the call must not sit out a wait meant for slow
    // clients.
    Host_ShutdownServer(0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 1.0);
    EXPECT_FALSE(sv.active);
    EXPECT_EQ(sv.name[0], 0);
    Host_ShutdownServer(0); // nothing is running: nothing happens
}

TEST(SvHost, RemovalTellsTheOthersThatTheSlotIsEmpty) {
    StartLevel();
    Client first;
    first.SignOn();
    ASSERT_TRUE(svs.clients[0].spawned);
    // A second connection on the same loopback pair is not possible: put a stand-in into slot 1.
    ServerClient *other = &svs.clients[1];
    other->active = 1;
    other->message.data = other->msgbuf;
    other->message.maxsize = sizeof other->msgbuf;
    other->message.allowoverflow = 1;
    SZ_Clear(&other->message);

    host_client = &svs.clients[0];
    SV_RemoveClient(0);
    EXPECT_FALSE(svs.clients[0].active);
    EXPECT_EQ(svs.clients[0].name[0], 0);
    EXPECT_EQ(svs.clients[0].old_frags, -999999);
    // Flag 0 is an orderly removal, so the program's disconnect function runs and counts; the
    // crash removal below leaves the counter at 0.
    EXPECT_FLOAT_EQ(GlobalByName("disconnects")->f, 1);
    std::vector<byte> got(other->message.data, other->message.data + other->message.cursize);
    // Comparing the whole buffer also proves that nothing else was written. The three commands
    // name slot 0 and take 3 + 4 + 3 = 10 bytes, the empty name being just its terminator.
    EXPECT_EQ(got, Bytes([](sizebuf *b) {
                  MSG_PutByte(b, svc_updatename);
                  MSG_PutByte(b, 0);
                  MSG_PutString(b, "");
                  MSG_PutByte(b, svc_updatefrags);
                  MSG_PutByte(b, 0);
                  MSG_PutShort(b, 0);
                  MSG_PutByte(b, svc_updatecolors);
                  MSG_PutByte(b, 0);
                  MSG_PutByte(b, 0);
              }));
    // The removed client was told first.
    first.Pump();
    EXPECT_FALSE(first.Find(svc_disconnect).empty());
    // Takes slot 1 out of play, so that later server code does not treat a slot without a
    // connection as a live client.
    other->active = 0;
}

TEST(SvHost, ACrashRemovalSendsNothingAndRunsNoProgramButClosesTheConnection) {
    StartLevel();
    Client c;
    c.SignOn();
    ASSERT_TRUE(svs.clients[0].spawned);
    c.reliable.clear();
    host_client = &svs.clients[0];
    SV_RemoveClient(1);
    EXPECT_FALSE(svs.clients[0].active);
    EXPECT_EQ(svs.clients[0].netconnection, nullptr);
    EXPECT_FLOAT_EQ(GlobalByName("disconnects")->f, 0);
    // Any result but 1 passes, whether the read finds nothing waiting or reports the closed
    // connection.
    int r = NET_GetMessage(c.sock);
    EXPECT_NE(r, 1) << "no disconnect message with the crash flag";
}

TEST(SvHost, ShutdownFlushesAndDisconnectsEveryClient) {
    StartLevel();
    Client c;
    c.SignOn();
    ASSERT_TRUE(svs.clients[0].spawned);
    c.reliable.clear();
    host_client = &svs.clients[0];
    // The text only lands in the message buffer of the client host_client points at. No frame runs
    // before the shutdown, so the client gets it only if the shutdown itself flushes that buffer.
    SV_PrintToClient("last words\n");
    Host_ShutdownServer(0);
    EXPECT_FALSE(sv.active);
    EXPECT_FALSE(svs.clients[0].active);
    c.Pump();
    bool sawPrint = false;
    for (const Command &cmd : c.reliable)
        if (cmd.code == svc_print && std::string((const char *)cmd.raw.data() + 1) == "last words\n")
            sawPrint = true;
    EXPECT_TRUE(sawPrint);
}

TEST(SvHost, TheMessageFunctionsWriteTheirCodesAndCutLongTexts) {
    StartLevel();
    Client c;
    c.SignOn();
    ServerClient *client = &svs.clients[0];
    host_client = client;
    SZ_Clear(&client->message);
    SV_StuffTextToClient("echo %i\n", 5);
    SV_ExecuteOnClient("%s", "bf");
    std::string longText(3000, 'y');
    SV_PrintToClient("%s", longText.c_str());
    std::vector<byte> got(client->message.data, client->message.data + client->message.cursize);
    std::vector<Command> cmds = Split(got);
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].raw, Bytes([](sizebuf *b) {
                  MSG_PutByte(b, svc_stufftext);
                  MSG_PutString(b, "echo 5\n");
              }));
    EXPECT_EQ(cmds[1].raw, Bytes([](sizebuf *b) {
                  MSG_PutByte(b, svc_rexec);
                  MSG_PutString(b, "bf");
              }));
    // One code byte, 1023 characters and the terminator: the 3000 characters are cut, but the
    // string still ends properly.
    EXPECT_EQ(cmds[2].raw.size(), 1u + 1023u + 1u);
    // SV_PrintToAll reaches only active, spawned clients.
    SZ_Clear(&client->message);
    // The slot stays active and only the spawned flag changes, so being connected is not enough to
    // get a broadcast.
    client->spawned = 0;
    SV_PrintToAll("hello\n");
    EXPECT_EQ(client->message.cursize, 0);
    client->spawned = 1;
    SV_PrintToAll("hello\n");
    EXPECT_GT(client->message.cursize, 0);
}

} // namespace
