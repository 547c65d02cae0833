// The connection pool, the poll list, the network commands and the loopback pair.
#include "net_fixture.h"

using namespace nettest;

namespace {

class LoopTest : public NetFixture {
  protected:
    zsocket *client = nullptr;
    zsocket *server = nullptr;

    // The order matters: the connect comes first, and NET_AcceptNew then picks up its other end. A
    // failed ASSERT here keeps the case's body from running, so the cases use both pointers
    // without a check.
    void SetUp() override {
        StartNet({"-nolan"});
        client = NET_OpenConnection("local");
        ASSERT_NE(client, nullptr);
        server = NET_AcceptNew();
        ASSERT_NE(server, nullptr);
        EXPECT_STREQ(client->address, "localhost");
        EXPECT_STREQ(server->address, "LOCAL");
    }
};

// NET_GetMessage returns 1 for a reliable message, 2 for an unreliable one and 0 for none. The
// zero-length message still counts as a message: it comes back as 2 with an empty net_message, not
// as 0.
TEST_F(LoopTest, ReliableAndUnreliableArriveInOrderWithTheirTypes) {
    std::vector<byte> a = Pattern(100, 1), b = Pattern(3, 2), c = Pattern(0, 3);
    sizebuf ma = MakeMessage(a), mb = MakeMessage(b), mc = MakeMessage(c);
    EXPECT_EQ(NET_SendMessage(client, &ma), 1);
    EXPECT_EQ(NET_SendUnreliable(client, &mb), 1);
    EXPECT_EQ(NET_SendUnreliable(client, &mc), 1);

    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(CurrentMessage(), a);
    EXPECT_EQ(NET_GetMessage(server), 2);
    EXPECT_EQ(CurrentMessage(), b);
    EXPECT_EQ(NET_GetMessage(server), 2);
    EXPECT_EQ(net_message.cursize, 0);
    EXPECT_EQ(NET_GetMessage(server), 0);
}

TEST_F(LoopTest, RecordsAreFourByteAligned) {
    std::vector<byte> five = Pattern(5, 4);
    sizebuf m = MakeMessage(five);
    ASSERT_EQ(NET_SendUnreliable(client, &m), 1);
    // A 4-byte header and 5 bytes of data make 9, rounded up to 12, so the second record starts at
    // offset 12 and its data at 16.
    EXPECT_EQ(server->receiveMessageLength, 12);
    ASSERT_EQ(NET_SendUnreliable(client, &m), 1);
    EXPECT_EQ(server->receiveMessageLength, 24);
    // type, little-endian length, padding, then the data
    EXPECT_EQ(server->receiveMessage[12], 2);
    EXPECT_EQ(server->receiveMessage[13], 5);
    EXPECT_EQ(server->receiveMessage[14], 0);
    EXPECT_EQ(server->receiveMessage[15], 0);
    EXPECT_EQ(server->receiveMessage[16], five[0]);
}

TEST_F(LoopTest, ReliableSendWaitsUntilThePeerHasReadIt) {
    std::vector<byte> a = Pattern(10, 5);
    sizebuf m = MakeMessage(a);
    EXPECT_EQ(NET_ReadyToSend(client), 1);
    EXPECT_EQ(NET_SendMessage(client, &m), 1);
    EXPECT_EQ(NET_ReadyToSend(client), 0);
    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(NET_ReadyToSend(client), 1);
}

TEST_F(LoopTest, ReliableOverflowIsFatalAtTheStatedSize) {
    // With its 4-byte header this fills the 16384-byte buffer exactly. It is read before the next
    // send, so the failure of 16381 bytes is down to their size alone and not to leftovers.
    std::vector<byte> fits = Pattern(16380, 6);
    sizebuf m = MakeMessage(fits);
    EXPECT_EQ(NET_SendMessage(client, &m), 1);
    EXPECT_EQ(server->receiveMessageLength, 16384);
    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(CurrentMessage(), fits);

    std::vector<byte> big = Pattern(16381, 7);
    sizebuf m2 = MakeMessage(big);
    try {
        NET_SendMessage(client, &m2);
        FAIL() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Loop_SendMessage: overflow\n");
    }
}

TEST_F(LoopTest, UnreliableOverflowIsDropped) {
    std::vector<byte> big = Pattern(16000, 8), small = Pattern(400, 9);
    sizebuf mb = MakeMessage(big), ms = MakeMessage(small);
    EXPECT_EQ(NET_SendUnreliable(client, &mb), 1);
    // The first record takes 16004 bytes and this one needs 404 more, which passes 16384. The send
    // returns 0 rather than failing fatally, and the record already queued stays whole.
    EXPECT_EQ(NET_SendUnreliable(client, &ms), 0);
    EXPECT_EQ(NET_GetMessage(server), 2);
    EXPECT_EQ(CurrentMessage(), big);
    EXPECT_EQ(NET_GetMessage(server), 0);
}

TEST_F(LoopTest, UpperCaseLocalIsNotTheLoopback) {
    EXPECT_EQ(Loop_Connect("LOCAL"), nullptr);
}

TEST_F(LoopTest, NeverTimesOut) {
    clockOffset += 100000.0;
    EXPECT_EQ(NET_GetMessage(server), 0);
    EXPECT_EQ(NET_GetMessage(client), 0);
    EXPECT_FALSE(server->disconnected);
}

TEST_F(LoopTest, ClosingOneSideLeavesThePeerWithoutLink) {
    // The record's memory outlives the close, so its fields can still be read afterwards. The
    // client's link is cut at the same time, which is why its sends return -1 instead of 0.
    NET_CloseZSocket(server);
    EXPECT_TRUE(server->disconnected);
    std::vector<byte> a = Pattern(4, 1);
    sizebuf m = MakeMessage(a);
    EXPECT_EQ(NET_ReadyToSend(client), 0);
    EXPECT_EQ(NET_SendMessage(client, &m), -1);
    EXPECT_EQ(NET_SendUnreliable(client, &m), -1);
    EXPECT_EQ(NET_GetMessage(server), -1);
}

TEST_F(LoopTest, BacklogGoesOutInPiecesCutAtCommandStarts) {
    // A 30000-byte backlog of 300-byte commands, each mark where one starts.
    std::vector<byte> storage(40000);
    sizebuf backlog = {};
    backlog.data = storage.data();
    backlog.maxsize = (int)storage.size();
    NetCutList cuts = {};
    for (int i = 0; i < 100; i++) {
        // The mark is set before the bytes are added, so it falls on the first byte of a command.
        NET_MarkCommandStart(&cuts, &backlog);
        for (int j = 0; j < 300; j++)
            backlog.data[backlog.cursize++] = (byte)i;
    }
    std::vector<byte> all(storage.begin(), storage.begin() + backlog.cursize);

    std::vector<byte> received;
    // Sending takes the piece off the backlog, so the loop ends once cursize is 0. The cap of
    // twenty rounds turns a stalled backlog into a failed check instead of an endless loop. The
    // client reads in each round, because the server is not ready for another reliable message
    // before that.
    for (int round = 0; round < 20 && backlog.cursize; round++) {
        ASSERT_EQ(NET_ReadyToSend(server), 1);
        ASSERT_EQ(NET_SendMessageInPieces(server, &backlog, &cuts), 1);
        ASSERT_EQ(NET_GetMessage(client), 1);
        EXPECT_LE(net_message.cursize, NET_MaxReliablePiece(server));
        EXPECT_EQ(net_message.cursize % 300, 0) << "piece not cut at a command start";
        std::vector<byte> piece = CurrentMessage();
        received.insert(received.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(backlog.cursize, 0);
    EXPECT_EQ(received, all);
}

TEST_F(LoopTest, BacklogWithoutAReachableCommandStartIsRefused) {
    std::vector<byte> storage(20000, 1);
    sizebuf backlog = MakeMessage(storage);
    NetCutList cuts = {};
    // The 20000 bytes exceed what one message can hold and there is no mark to cut at, so nothing
    // may be sent and the backlog is left as it was.
    EXPECT_EQ(NET_SendMessageInPieces(server, &backlog, &cuts), -1);
    EXPECT_EQ(backlog.cursize, 20000);
}

TEST_F(LoopTest, SendToAllReachesLoopbackClientsAtOnce) {
    ServerClient &slot = ClientTable()[0];
    slot.active = 1;
    slot.netconnection = server;
    std::vector<byte> bye = {2};
    sizebuf m = MakeMessage(bye);
    // The client reads after this call has returned, so a loopback client must count as reached
    // without waiting for that read.
    EXPECT_EQ(NET_SendToAll(&m, 5.0), 0);
    EXPECT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(CurrentMessage(), bye);
}

class PoolTest : public NetFixture {};

TEST_F(PoolTest, RecordsComeFromTheFreeListAndGoBack) {
    StartNet({"-nolan"});
    EXPECT_EQ(net_numsockets, 5); // four clients and the local client's own connection
    std::vector<zsocket *> taken;
    while (zsocket *s = NET_AllocZSocket())
        taken.push_back(s);
    EXPECT_EQ(taken.size(), 5u);
    EXPECT_STREQ(taken[0]->address, "UNSET ADDRESS");
    EXPECT_EQ(taken[0]->canSend, 1);
    for (zsocket *s : taken)
        NET_FreeZSocket(s);
    EXPECT_EQ(net_activeSockets, nullptr);
    try {
        NET_FreeZSocket(taken[0]);
        FAIL() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "NET_FreeZSocket: not active\n");
    }
}

TEST_F(PoolTest, FullServerRefusesNewRecords) {
    StartNet({"-nolan"});
    // All five records are free at this point; the refusal comes from the connection count having
    // reached maxclients.
    net_activeconnections = svs.maxclients;
    EXPECT_EQ(NET_AllocZSocket(), nullptr);
    EXPECT_EQ(NET_OpenConnection("local"), nullptr);
}

TEST_F(PoolTest, PortSwitchNeedsANumber) {
    args.Set({"-port"});
    try {
        // NET_Init is called directly because StartNet would add a -port with a number of its own.
        NET_Init();
        FAIL() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "NET_Init: you must specify a number after -port");
    }
}

TEST_F(PoolTest, EmptyHostSearchNeedsExactlyOneServer) {
    StartNet({"-nolan"});
    // No server runs, so the search finds nothing and the connect gives up after it.
    EXPECT_EQ(NET_OpenConnection(""), nullptr);
    EXPECT_EQ(hostCacheCount, 0);
    EXPECT_FALSE(slistInProgress);
}

TEST_F(PoolTest, LocalServerIsListedBySearch) {
    StartNet({"-nolan"});
    // Set after StartNet, which clears sv.
    sv.active = 1;
    Str_Copy(sv.name, "start");
    Loop_SearchForHosts(1);
    ASSERT_EQ(hostCacheCount, 1);
    EXPECT_STREQ(hostcache[0].cname, "local");
    EXPECT_STREQ(hostcache[0].map, "start");
    EXPECT_EQ(hostcache[0].maxusers, 4);
}

static std::vector<int> pollOrder;
// The number travels in the pointer value itself, which is not dereferenced.
static void Record(void *arg) {
    pollOrder.push_back((int)(intptr_t)arg);
}

TEST_F(PoolTest, PollsRunInTimeOrderAndEqualTimesNewestFirst) {
    StartNet({"-nolan"});
    pollOrder.clear();
    // A frozen clock makes the two equal-time procedures truly equal.
    static double frozen;
    frozen = 1000.0;
    net_clockHook = [] { return frozen; };
    PollProcedure a = {nullptr, 0, Record, (void *)1};
    PollProcedure b = {nullptr, 0, Record, (void *)2};
    PollProcedure c = {nullptr, 0, Record, (void *)3};
    // The due times are 1000.5, 1000.2 and 1000.2. Nothing is due at 1000.0; at 1000.3 both equal
    // ones run, b first because it was scheduled last; at 1000.6 c follows. The earlier numbers do
    // not show up again, so a procedure runs once per scheduling.
    NET_SchedulePoll(&c, 0.5);
    NET_SchedulePoll(&a, 0.2);
    NET_SchedulePoll(&b, 0.2);
    NET_RunPolls();
    EXPECT_TRUE(pollOrder.empty());
    frozen += 0.3;
    NET_RunPolls();
    EXPECT_EQ(pollOrder, (std::vector<int>{2, 1}));
    frozen += 0.3;
    NET_RunPolls();
    EXPECT_EQ(pollOrder, (std::vector<int>{2, 1, 3}));
}

struct CommandCase {
    const char *line;
    int port;      // net_hostport afterwards
    int listening; // net_listening afterwards
};

TEST_F(PoolTest, PortCommandRange) {
    StartNet({"-nolan"});
    // The refused values come first, while the port is still the one from StartNet; after an
    // accepted row they would have to expect that row's port. The limits are 1 and 65534.
    const CommandCase cases[] = {
        {"port 0", TestPort(), 0},
        {"port 65535", TestPort(), 0},
        {"port 65534", 65534, 0},
        {"port 1", 1, 0},
    };
    for (const CommandCase &c : cases) {
        Cmd_ExecuteText(src_command, c.line);
        EXPECT_EQ(net_hostport, c.port) << c.line;
        EXPECT_EQ(net_defaulthostport, c.port) << c.line;
    }
}

TEST_F(PoolTest, MaxPlayersOneStopsListeningAndEndsDeathmatch) {
    StartNet({"-nolan"});
    // Static, because a registered variable stays known to the engine after the case ends; the
    // look-up below avoids registering a name twice.
    static Cvar deathmatch = {"deathmatch", "1"};
    static Cvar coop = {"coop", "1"};
    if (!Cvar_Find("deathmatch")) Cvar_RegisterVariable(&deathmatch);
    if (!Cvar_Find("coop")) Cvar_RegisterVariable(&coop);
    Cvar_Set("deathmatch", "1");
    Cvar_Set("coop", "1");
    Cmd_ExecuteText(src_command, "listen 1");
    ASSERT_EQ(net_listening, 1);
    Cmd_ExecuteText(src_command, "maxplayers 1");
    EXPECT_EQ(svs.maxclients, 1);
    EXPECT_STREQ(Cvar_Find("deathmatch")->string, "0");
    EXPECT_STREQ(Cvar_Find("coop")->string, "0");
    Cbuf_RunQueued(); // the queued "listen 0"
    EXPECT_EQ(net_listening, 0);

    Cmd_ExecuteText(src_command, "maxplayers 99");
    EXPECT_EQ(svs.maxclients, svs.maxclientslimit);
    // With a server running the command must change nothing: the count stays at the limit of 4
    // that 99 was cut to, not 2.
    sv.active = 1;
    Cmd_ExecuteText(src_command, "maxplayers 2");
    EXPECT_EQ(svs.maxclients, svs.maxclientslimit);
}

} // namespace
