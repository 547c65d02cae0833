// The datagram driver over an in-memory LAN: fragments, acknowledgements, resends, unreliable
// sequences, a lossy link, malformed packets and the control protocol.
#include "fake_lan.h"

using namespace nettest;

namespace {

// Both ends of each connection live in this one process and share the clock, the counters and
// net_message. A test therefore has to look at net_message, or copy it with CurrentMessage, before
// it reads from the other end.
class DgrmTest : public NetFixture {
  protected:
    FakeLan lan;
    zsocket *client = nullptr;
    zsocket *server = nullptr;

    void SetUp() override {
        InstallFakeLan(&lan);
        StartNet({"-listen"});
        ASSERT_TRUE(net_drivers[1].initialized);
        ASSERT_EQ(lan.acceptSocket > 0, true);
        ResetCounters();
    }
    // The counters are globals. SetUp and Connect both end with this call, so a test can compare
    // them with exact numbers such as 2 drops without counting start-up or handshake traffic.
    static void ResetCounters() {
        packetsSent = packetsReSent = packetsReceived = 0;
        receivedDuplicateCount = shortPacketCount = droppedDatagrams = 0;
    }
    // The server side answers while the client's handshake waits.
    // A full server is simulated by raising the server's connection count only while it answers.
    void ServeDuringConnect(bool full = false) {
        // The accept runs nested inside the client's own NET_OpenConnection, which works with the
        // same driver-level globals. They are saved and put back so that the client's attempt
        // carries on at the level where it was interrupted. Datagram_AcceptNew is called directly,
        // so driver level 1 has to be set here by hand.
        lan.pump = [this, full] {
            int saveDriver = net_driverlevel, saveLan = net_landriverlevel, saveCount = net_activeconnections;
            net_driverlevel = 1;
            // The real count was saved above, so raising it to the limit makes this one answer a
            // refusal and nothing later sees the false number.
            if (full) net_activeconnections = svs.maxclients;
            // The pump can run several times during one handshake. A call that accepts nothing
            // returns null, and storing that would wipe out the server end found by an earlier
            // call.
            if (zsocket *s = Datagram_AcceptNew()) server = s;
            net_activeconnections = saveCount;
            net_driverlevel = saveDriver;
            net_landriverlevel = saveLan;
        };
    }
    void Connect() {
        ServeDuringConnect();
        client = NET_OpenConnection(("10.0.0.1:" + std::to_string(TestPort())).c_str());
        // The pump is removed as soon as the handshake ends, because its lambda would otherwise
        // keep accepting connections during later waits.
        lan.pump = nullptr;
        ASSERT_NE(client, nullptr);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(client->driver, 1);
        ASSERT_EQ(server->driver, 1);
        // Emptying the write log drops the handshake packets, so DataPackets and the
        // acknowledgement counts see just what the test itself sends.
        lan.written.clear();
        lan.writtenTo.clear();
        ResetCounters();
    }
    // Data packets written by the sender so far (header flags, length, sequence).
    std::vector<std::vector<byte>> DataPackets() {
        std::vector<std::vector<byte>> out;
        // A data packet begins with an 8-byte header: a big-endian word holding flags and length,
        // then the sequence. The size is checked before the word is read, and unreliable packets
        // and acknowledgements are left out because they lack the data flag.
        for (const FakePacket &p : lan.written)
            if (p.data.size() >= 8 && (Big32(p.data.data()) & NETFLAG_DATA)) out.push_back(p.data);
        return out;
    }
    // Runs both ends until the receiver has n reliable messages or the step limit is reached.
    std::vector<std::vector<byte>> Exchange(const std::vector<std::vector<byte>> &messages, int steps) {
        std::vector<std::vector<byte>> got;
        size_t next = 0;
        for (int step = 0; step < steps && got.size() < messages.size(); step++) {
            // Network time moves 0.3 seconds a step. A fragment left unacknowledged for a second
            // is thus resent about four steps later (4 x 0.3 = 1.2), without the test having to
            // wait in real time.
            clockOffset += 0.3;
            if (next < messages.size() && NET_ReadyToSend(client)) {
                std::vector<byte> copy = messages[next];
                sizebuf m = MakeMessage(copy);
                EXPECT_EQ(NET_SendMessage(client, &m), 1);
                next++;
            }
            int r;
            // The server is drained before the client reads. Taking in a fragment makes the server
            // acknowledge it, and the client's read below picks that up, which frees it to send
            // the next fragment or message. The client's read is also what drives its resends.
            // Unreliable messages (result 2) are passed over, and a negative result ends the loop
            // and fails the check after it.
            while ((r = NET_GetMessage(server)) > 0)
                if (r == 1) got.push_back(CurrentMessage());
            EXPECT_GE(r, 0);
            EXPECT_GE(NET_GetMessage(client), 0);
        }
        return got;
    }
};

TEST_F(DgrmTest, ConnectExchangesReliableAndUnreliableBothWays) {
    Connect();
    // After the handshake each end must point at the other's own data socket. If the client still
    // held the port of the accepting socket, its data would go to the control protocol.
    EXPECT_EQ(WINS_PortOf(&client->addr), lan.sockets[server->socket].port);
    EXPECT_EQ(WINS_PortOf(&server->addr), lan.sockets[client->socket].port);

    std::vector<std::vector<byte>> msgs = {Pattern(100, 1), Pattern(1, 2)};
    EXPECT_EQ(Exchange(msgs, 10), msgs);

    std::vector<byte> u = Pattern(50, 3);
    sizebuf mu = MakeMessage(u);
    EXPECT_EQ(NET_SendUnreliable(server, &mu), 1);
    // NET_GetMessage tells the kinds apart by its result: 1 is a complete reliable message, 2 an
    // unreliable one, 0 nothing to deliver and -1 a closed connection.
    EXPECT_EQ(NET_GetMessage(client), 2);
    EXPECT_EQ(CurrentMessage(), u);

    std::vector<byte> back = Pattern(300, 4);
    sizebuf mb = MakeMessage(back);
    ASSERT_EQ(NET_ReadyToSend(server), 1);
    EXPECT_EQ(NET_SendMessage(server, &mb), 1);
    EXPECT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(CurrentMessage(), back);
    EXPECT_EQ(NET_GetMessage(server), 0); // takes the acknowledgement
    EXPECT_EQ(NET_ReadyToSend(server), 1);
}

struct FragmentCase {
    int length;
    std::vector<int> fragments; // data bytes of each fragment; the last carries end-of-message
};

TEST_F(DgrmTest, ReliableMessagesGoOutAsFragmentsOfAtMost8000Bytes) {
    Connect();
    // The cases sit on both sides of the fragment limit: 8000 bytes fit in one fragment, 8001 need
    // a second one carrying a single byte, and 16384 split into 8000 + 8000 + 384. An empty
    // message still sends one fragment, since the receiver needs its end-of-message flag to
    // deliver anything.
    const FragmentCase cases[] = {
        {8000, {8000}}, {8001, {8000, 1}}, {16384, {8000, 8000, 384}}, {0, {0}}, {1, {1}}};
    for (const FragmentCase &c : cases) {
        lan.written.clear();
        std::vector<byte> data = Pattern(c.length, c.length);
        EXPECT_EQ(Exchange({data}, 20), std::vector<std::vector<byte>>{data}) << c.length;
        std::vector<std::vector<byte>> sent = DataPackets();
        ASSERT_EQ(sent.size(), c.fragments.size()) << c.length;
        for (size_t i = 0; i < sent.size(); i++) {
            uint32_t w = Big32(sent[i].data());
            // The length in the header includes the 8 header bytes, so the last fragment of the
            // 16384-byte message says 392, not 384.
            EXPECT_EQ((int)(w & NETFLAG_LENGTH_MASK), c.fragments[i] + 8) << c.length;
            EXPECT_EQ((w & NETFLAG_EOM) != 0, i + 1 == sent.size()) << c.length;
        }
    }
    std::vector<byte> tooLong = Pattern(NET_MAXMESSAGE + 1, 9);
    sizebuf m = MakeMessage(tooLong);
    // The send must be possible at this point, or the result below could come from a message still
    // in flight. A busy connection gives 0, while a message over the limit gives -1.
    ASSERT_EQ(NET_ReadyToSend(client), 1);
    EXPECT_EQ(NET_SendMessage(client, &m), -1);
}

TEST_F(DgrmTest, DuplicateAcknowledgementChangesNothing) {
    Connect();
    int acks = 0;
    lan.filter = [&](const std::vector<byte> &p) {
        // The post-increment lets just the first acknowledgement be doubled; later ones and the
        // data pass through once.
        if (Big32(p.data()) & NETFLAG_ACK) return acks++ == 0 ? Duplicate : Deliver;
        return Deliver;
    };
    std::vector<byte> a = Pattern(20, 1);
    ASSERT_EQ(Exchange({a}, 5).size(), 1u);
    EXPECT_EQ(NET_GetMessage(client), 0); // reads both copies
    // One single-fragment message moves both sequences from 0 to 1. If the second copy of
    // acknowledgement 0 were taken as news, ackSequence would run ahead of what was sent and later
    // real acknowledgements would no longer match.
    EXPECT_EQ(client->ackSequence, 1u);
    EXPECT_EQ(client->sendSequence, 1u);
    EXPECT_EQ(client->canSend, 1);
    EXPECT_EQ(client->sendNext, 0);
}

TEST_F(DgrmTest, DuplicateDataIsAcknowledgedTwiceAndCountedOnce) {
    Connect();
    lan.filter = [&](const std::vector<byte> &p) {
        return (Big32(p.data()) & NETFLAG_DATA) ? Duplicate : Deliver;
    };
    std::vector<byte> a = Pattern(20, 1);
    std::vector<byte> copy = a;
    sizebuf m = MakeMessage(copy);
    ASSERT_EQ(NET_SendMessage(client, &m), 1);
    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(CurrentMessage(), a);
    // The second copy is swallowed without a delivery but must still be acknowledged. To the
    // receiver a repeat looks the same as a resend after a lost acknowledgement, and silence would
    // leave the sender resending for good.
    EXPECT_EQ(NET_GetMessage(server), 0);
    EXPECT_EQ(receivedDuplicateCount, 1);
    int ackCount = 0;
    for (const FakePacket &p : lan.written)
        if (Big32(p.data.data()) & NETFLAG_ACK) ackCount++;
    EXPECT_EQ(ackCount, 2);
}

TEST_F(DgrmTest, UnreliableGapCountsDroppedDatagrams) {
    Connect();
    int index = 0;
    // 0..7 arrive, 8 and 9 are lost, 10 arrives: a jump from 7 to 10 is two drops.
    lan.filter = [&](const std::vector<byte> &) { return (index == 8 || index == 9) ? Drop : Deliver; };
    std::vector<int> got;
    // The loop variable is the one the filter captured by reference, and one datagram is sent per
    // turn, so index equals the sequence of the datagram being filtered.
    for (index = 0; index <= 10; index++) {
        std::vector<byte> u = {(byte)index};
        sizebuf m = MakeMessage(u);
        EXPECT_EQ(NET_SendUnreliable(client, &m), 1);
        if (NET_GetMessage(server) == 2) got.push_back(net_message.data[0]);
    }
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 10}));
    EXPECT_EQ(droppedDatagrams, 2);
}

TEST_F(DgrmTest, ForgedSequenceJumpsSaturateTheDropCount) {
    Connect();
    int port = lan.sockets[client->socket].port;
    // Two forged jumps of almost 2^32 sequences each would overflow a plain int counter.
    for (uint32_t seq : {0xfffffff0u, 0xfffffff8u}) {
        // The field holds the next sequence expected. Without this reset it would be 0xfffffff1
        // after the first packet, and the second would count as a gap of just 7 instead of another
        // huge jump.
        server->unreliableReceiveSequence = 0;
        lan.Inject(server->socket, Packet(NETFLAG_UNRELIABLE, 9, seq, {7}), lan.ip, port);
        EXPECT_EQ(NET_GetMessage(server), 2);
    }
    EXPECT_EQ(droppedDatagrams, INT32_MAX);
}

TEST_F(DgrmTest, StaleUnreliableIsIgnored) {
    Connect();
    // The sequence is the second header word, at offset 4. Holding the datagram with sequence 0
    // lets the one with sequence 1 overtake it.
    lan.filter = [&](const std::vector<byte> &p) { return Big32(p.data() + 4) == 0 ? Hold : Deliver; };
    for (int i = 0; i < 2; i++) {
        std::vector<byte> u = {(byte)i};
        sizebuf m = MakeMessage(u);
        NET_SendUnreliable(client, &m);
    }
    // Sequence 1 arrives first, then the held 0, which is stale.
    EXPECT_EQ(NET_GetMessage(server), 2);
    EXPECT_EQ(net_message.data[0], 1);
    EXPECT_EQ(NET_GetMessage(server), 0);
    // Sequence 1 arriving while 0 was expected counted one drop. The late arrival of 0 is
    // discarded and does not take that drop back.
    EXPECT_EQ(droppedDatagrams, 1);
}

TEST_F(DgrmTest, LossyLinkDeliversEveryReliableOnceAndInOrder) {
    Connect();
    // The exchange below may run 5000 steps of 0.3 seconds, which is 1500 seconds of network time,
    // so the timeout is raised far above that to keep a run of losses from closing the connection.
    Cvar_Set("net_messagetimeout", "100000");
    net_messagetimeout.value = 100000;
    uint32_t seed = 12345;
    auto next = [&] {
        // A small generator with a fixed seed gives the same pattern of losses on each run, so a
        // failure can be repeated. The unsigned arithmetic wraps by definition, and the result is
        // a 15-bit number from 0 to 32767.
        seed = seed * 214013 + 2531011;
        return (seed >> 16) & 0x7fff;
    };
    lan.filter = [&](const std::vector<byte> &) {
        // The ranges split 100 values into 25 drops, 15 duplicates, 15 holds and 45 plain
        // deliveries; a value of 30, for example, doubles the packet. Acknowledgements pass
        // through the same filter, so a fragment can arrive and still be resent.
        int r = (int)(next() % 100);
        if (r < 25) return Drop;
        if (r < 40) return Duplicate;
        if (r < 55) return Hold;
        return Deliver;
    };
    std::vector<std::vector<byte>> msgs;
    // The sizes crowd around the 8000-byte fragment limit. Ten of them make 15 fragments, so the
    // thirty messages need 45 acknowledged in strict order. The index seeds the pattern, which
    // makes two messages of equal size differ, so a swap or a repeat would show.
    const int sizes[] = {1, 7999, 8000, 8001, 16384, 12, 300, 16000, 5, 9000};
    for (int i = 0; i < 30; i++)
        msgs.push_back(Pattern(sizes[i % 10], i));
    std::vector<std::vector<byte>> got = Exchange(msgs, 5000);
    EXPECT_EQ(got, msgs);
    // These two checks prove that the run really went through the resend and duplicate paths. With
    // a kinder random sequence the comparison above could pass without testing either.
    EXPECT_GT(packetsReSent, 0);
    EXPECT_GT(receivedDuplicateCount, 0);

    // Unreliable traffic on the same link: every accepted datagram is newer than the last one, and
    // the drop count is exactly the gaps between them.
    int sent = 200, accepted = 0;
    // Starting at -1 lets number 0 count as newer, and makes last + 1 the count of sequences
    // covered so far even if nothing has arrived.
    int last = -1;
    for (int i = 0; i < sent; i++) {
        std::vector<byte> u = {(byte)(i & 0xff), (byte)(i >> 8)};
        sizebuf m = MakeMessage(u);
        NET_SendUnreliable(client, &m);
        // A held datagram can arrive together with a later one, so one send may yield more than
        // one message to read.
        while (NET_GetMessage(server) == 2) {
            int v = net_message.data[0] | (net_message.data[1] << 8);
            EXPECT_GT(v, last);
            last = v;
            accepted++;
        }
    }
    int dropsBefore = 0; // counted during the reliable phase: none, since it sent no unreliables
    // If the last accepted number were 199 and 120 had been accepted, 80 would have to be counted
    // as dropped. Losses after the last accepted datagram are outside the sum, because a gap is
    // noticed only when something newer arrives.
    EXPECT_EQ(droppedDatagrams - dropsBefore, (last + 1) - accepted);
    EXPECT_GT(droppedDatagrams, 0);
}

TEST_F(DgrmTest, UnackedFragmentIsResentAfterOneSecond) {
    Connect();
    lan.filter = [&](const std::vector<byte> &) { return Drop; };
    std::vector<byte> a = Pattern(10, 1);
    sizebuf m = MakeMessage(a);
    ASSERT_EQ(NET_SendMessage(client, &m), 1);
    // Resends happen inside the sender's own NET_GetMessage, not on a timer. The first call comes
    // before a second has passed and must send nothing; the next, 1.1 seconds later, sends the
    // fragment again.
    NET_GetMessage(client);
    EXPECT_EQ(packetsReSent, 0);
    clockOffset += 1.1;
    NET_GetMessage(client);
    EXPECT_EQ(packetsReSent, 1);
    // The link is opened only now, so the copy that reaches the server is the second resend. It
    // must still carry the complete original message.
    lan.filter = nullptr;
    clockOffset += 1.1;
    NET_GetMessage(client);
    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(CurrentMessage(), a);
}

struct MalformedCase {
    const char *name;
    std::vector<byte> packet;
    bool fromPeer;
    int shortPackets; // expected increase of the short-packet count
};

TEST_F(DgrmTest, MalformedDataPacketsChangeNothing) {
    Connect();
    // The first four entries have a size that cannot be right, either under the 8-byte header or
    // beyond the bytes received, and count as short packets. The others are well formed in size
    // but wrong in flag, sender or sequence, and are dropped without touching that counter. Data
    // with sequence 5 is refused while 0 is expected, since taking it would skip five fragments.
    const MalformedCase cases[] = {
        {"four bytes", {0, 1, 0, 4}, true, 1},
        {"header length below 8", Packet(NETFLAG_DATA | NETFLAG_EOM, 4, 0, {1, 2, 3}), true, 1},
        {"header length zero", Packet(NETFLAG_UNRELIABLE, 0, 5), true, 1},
        {"length beyond the datagram", Packet(NETFLAG_DATA | NETFLAG_EOM, 100, 0, {1, 2}), true, 1},
        {"control word on a data socket", Packet(NETFLAG_CTL, 8, 0), true, 0},
        {"no known flag", Packet(0x00400000, 12, 0, {1, 2, 3, 4}), true, 0},
        {"data from another address", Packet(NETFLAG_DATA | NETFLAG_EOM, 10, 0, {1, 2}), false, 0},
        {"ack for nothing sent", Packet(NETFLAG_ACK, 8, 0), true, 0},
        {"ack far ahead", Packet(NETFLAG_ACK, 8, 77), true, 0},
        {"data with a future sequence", Packet(NETFLAG_DATA | NETFLAG_EOM, 10, 5, {1, 2}), true, 0},
    };
    int port = lan.sockets[client->socket].port;
    for (const MalformedCase &c : cases) {
        // The state is recorded afresh before each packet, so a failure names the entry that
        // caused it and not one further up the table.
        uint32_t recvSeq = server->receiveSequence, unrel = server->unreliableReceiveSequence;
        int shortBefore = shortPacketCount, assembled = server->receiveMessageLength;
        lan.Inject(server->socket, c.packet, c.fromPeer ? lan.ip : 0x0a000009, port);
        EXPECT_EQ(NET_GetMessage(server), 0) << c.name;
        EXPECT_EQ(server->receiveSequence, recvSeq) << c.name;
        EXPECT_EQ(server->unreliableReceiveSequence, unrel) << c.name;
        EXPECT_EQ(server->receiveMessageLength, assembled) << c.name;
        EXPECT_EQ(shortPacketCount - shortBefore, c.shortPackets) << c.name;
        EXPECT_FALSE(server->disconnected) << c.name;
        EXPECT_EQ(server->canSend, 1) << c.name;
    }
    // The connection still works afterwards.
    std::vector<std::vector<byte>> msgs = {Pattern(40, 1)};
    EXPECT_EQ(Exchange(msgs, 5), msgs);
}

TEST_F(DgrmTest, ReassemblyBeyondTheBufferClosesTheConnection) {
    Connect();
    int port = lan.sockets[client->socket].port;
    // None of the three fragments carries the end-of-message flag, so the receiver keeps joining
    // them: 8000, 16000, then 24000 bytes. The first two fit, as messages of 16000 bytes do
    // elsewhere in these tests; the third must close the connection instead of being written past
    // the buffer.
    std::vector<byte> chunk(8000, 0x55);
    for (uint32_t seq = 0; seq < 3; seq++)
        lan.Inject(server->socket, Packet(NETFLAG_DATA, 8008, seq, chunk), lan.ip, port);
    EXPECT_EQ(NET_GetMessage(server), -1);
    EXPECT_TRUE(server->disconnected);
}

struct ControlCase {
    const char *name;
    std::vector<byte> packet;
};

TEST_F(DgrmTest, MalformedControlPacketsGetNoAnswerAndNoConnection) {
    Str_Copy(sv.name, "start");
    std::string longName(3000, 'Z');
    // Build takes the flag word and a correction to the length word, so -1 and 1 give packets that
    // claim to be one byte shorter or longer than they are. The remaining entries have a correct
    // length and fail on their code or contents.
    const ControlCase cases[] = {
        {"three bytes", {0x80, 0, 0}},
        {"control word all ones", {0xff, 0xff, 0xff, 0xff, 1}},
        {"data flags on the control socket",
         ControlBuilder().Byte(CCREQ_CONNECT).String("ZARTH").Byte(3).Build(NETFLAG_DATA)},
        {"length word too small",
         ControlBuilder().Byte(CCREQ_CONNECT).String("ZARTH").Byte(3).Build(NETFLAG_CTL, -1)},
        {"length word too large",
         ControlBuilder().Byte(CCREQ_SERVER_INFO).String("ZARTH").Byte(3).Build(NETFLAG_CTL, 1)},
        {"unknown code", ControlBuilder().Byte(0x7f).String("ZARTH").Byte(3).Build()},
        {"reply code sent to a server", ControlBuilder().Byte(CCREP_ACCEPT).Long(5).Build()},
        {"connect for another game", ControlBuilder().Byte(CCREQ_CONNECT).String("OTHER").Byte(3).Build()},
        {"server info for another game",
         ControlBuilder().Byte(CCREQ_SERVER_INFO).String("QUARK").Byte(3).Build()},
        {"over-long game name", ControlBuilder().Byte(CCREQ_CONNECT).String(longName).Byte(3).Build()},
        {"game name without its end", ControlBuilder().Byte(CCREQ_SERVER_INFO).Byte('Z').Byte('A').Build()},
        {"connect without version", ControlBuilder().Byte(CCREQ_CONNECT).Byte('Z').Build()},
        {"player info without number", ControlBuilder().Byte(CCREQ_PLAYER_INFO).Build()},
        {"player info past the players", ControlBuilder().Byte(CCREQ_PLAYER_INFO).Byte(3).Build()},
        {"rule info for an unknown cvar", ControlBuilder().Byte(CCREQ_RULE_INFO).String(longName).Build()},
        {"code only", ControlBuilder().Build()},
    };
    for (const ControlCase &c : cases) {
        lan.written.clear();
        lan.Inject(lan.acceptSocket, c.packet, 0x0a000002, 5555);
        EXPECT_EQ(NET_AcceptNew(), nullptr) << c.name;
        EXPECT_TRUE(lan.written.empty()) << c.name;
        EXPECT_EQ(net_activeSockets, nullptr) << c.name;
        // The bad packet must have been taken off the queue as well as ignored. If it stayed there
        // it would block the requests behind it.
        EXPECT_TRUE(lan.sockets[lan.acceptSocket].queue.empty()) << c.name;
    }
}

TEST_F(DgrmTest, ServerInfoPlayerInfoAndRuleReplies) {
    Str_Copy(sv.name, "e1m1");
    net_activeconnections = 1;
    static char longHost[600];
    // The array is static and so starts as zeros. Filling all but its last byte leaves the
    // terminator in place, giving a name of 599 characters.
    memset(longHost, 'H', sizeof longHost - 1);
    const char *savedHost = hostname.string;
    hostname.string = longHost; // a host name far longer than a reply string may be

    lan.Inject(lan.acceptSocket, ControlBuilder().Byte(CCREQ_SERVER_INFO).String("ZARTH").Byte(3).Build(),
               0x0a000002, 5555);
    EXPECT_EQ(NET_AcceptNew(), nullptr);
    // The host name goes back before the first ASSERT, which would leave the test on failure and
    // let later tests run with the long name.
    hostname.string = savedHost;
    ASSERT_EQ(lan.written.size(), 1u);
    ControlReader r{lan.written[0].data};
    // A control packet opens with the control flag combined with the total packet size, counting
    // these four bytes too.
    EXPECT_EQ(Big32(r.p.data()), NETFLAG_CTL | (uint32_t)r.p.size());
    EXPECT_EQ(r.Code(), CCREP_SERVER_INFO);
    EXPECT_EQ(r.String(), "10.0.0.1:" + std::to_string(TestPort()));
    EXPECT_EQ(r.String(), std::string(NET_CONTROLSTRING, 'H'));
    EXPECT_EQ(r.String(), "e1m1");
    EXPECT_EQ(r.Byte(), 1);
    EXPECT_EQ(r.Byte(), 4);
    EXPECT_EQ(r.Byte(), 3);
    EXPECT_EQ(r.pos, r.p.size());
    EXPECT_EQ(lan.writtenTo[0], 5555);

    // Player info counts active slots only.
    zsocket fakeConn = {};
    Str_Copy(fakeConn.address, "10.0.0.7:1234");
    fakeConn.connecttime = net_time - 125;
    // The slots before this one are inactive, so request number 0 must find slot 2. The number
    // counts active players and is not an index into the table.
    ServerClient &slot = ClientTable()[2];
    slot.active = 1;
    slot.netconnection = &fakeConn;
    Str_Copy(slot.name, "Ranger");
    slot.colors = 0x4d;
    slot.old_frags = -3;
    lan.written.clear();
    lan.Inject(lan.acceptSocket, ControlBuilder().Byte(CCREQ_PLAYER_INFO).Byte(0).Build(), 0x0a000002, 5555);
    EXPECT_EQ(NET_AcceptNew(), nullptr);
    ASSERT_EQ(lan.written.size(), 1u);
    ControlReader p{lan.written[0].data};
    EXPECT_EQ(p.Code(), CCREP_PLAYER_INFO);
    EXPECT_EQ(p.Byte(), 0);
    EXPECT_EQ(p.String(), "Ranger");
    EXPECT_EQ(p.Long(), 0x4d);
    EXPECT_EQ(p.Long(), -3);
    int since = p.Long();
    EXPECT_GE(since, 124);
    EXPECT_LE(since, 127);
    EXPECT_EQ(p.String(), "10.0.0.7:1234");
    // The slot has to let go of fakeConn here, because that record is a local variable and the
    // client table outlives the test.
    slot.active = 0;
    slot.netconnection = nullptr;

    // Rules: the server-notify cvars in list order, then an empty reply.
    static Cvar ruleA = {"net_test_rule_a", "1", 0, 1};
    static Cvar plain = {"net_test_plain", "2"};
    static Cvar ruleB = {"net_test_rule_b", "three", 0, 1};
    // The variables are static because they stay registered after the test ends. Another test
    // registers the same two rule names in the same order, so the lookup avoids a second
    // registration and the expected order holds whichever test runs first.
    if (!Cvar_Find(ruleA.name)) {
        Cvar_RegisterVariable(&ruleB);
        Cvar_RegisterVariable(&plain);
        Cvar_RegisterVariable(&ruleA);
    }
    std::vector<std::pair<std::string, std::string>> rules;
    std::string previous;
    // The caller drives the walk: the name in one reply is the key of the next request. The limit
    // of 100 stops a server that keeps circling through its list.
    for (int i = 0; i < 100; i++) {
        lan.written.clear();
        lan.Inject(lan.acceptSocket, ControlBuilder().Byte(CCREQ_RULE_INFO).String(previous).Build(),
                   0x0a000002, 5555);
        NET_AcceptNew();
        ASSERT_EQ(lan.written.size(), 1u);
        ControlReader q{lan.written[0].data};
        ASSERT_EQ(q.Code(), CCREP_RULE_INFO);
        // Five bytes are the control word and the reply code with no name or value behind them,
        // which marks the end of the list.
        if (q.p.size() == 5) break;
        std::string name = q.String();
        rules.push_back({name, q.String()});
        previous = name;
    }
    auto find = [&](const std::string &n) {
        for (size_t i = 0; i < rules.size(); i++)
            if (rules[i].first == n) return (int)i;
        return -1;
    };
    ASSERT_GE(find("net_test_rule_a"), 0);
    ASSERT_GE(find("net_test_rule_b"), 0);
    EXPECT_LT(find("net_test_rule_a"), find("net_test_rule_b"));
    EXPECT_EQ(rules[find("net_test_rule_b")].second, "three");
    EXPECT_EQ(find("net_test_plain"), -1);
}

TEST_F(DgrmTest, RepeatedConnectGetsTheSameAcceptUntilTheConnectionHearsFromItsClient) {
    auto request = [&] {
        lan.Inject(lan.acceptSocket, ControlBuilder().Byte(CCREQ_CONNECT).String("ZARTH").Byte(3).Build(),
                   0x0a000003, 6000);
    };
    request();
    zsocket *first = NET_AcceptNew();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->address, "10.0.0.3:6000");
    request();
    EXPECT_EQ(NET_AcceptNew(), nullptr);
    ASSERT_EQ(lan.written.size(), 2u);
    // The repeated request returns no new connection yet is answered with the identical accept,
    // port included. A client that lost the first answer therefore ends up on the connection that
    // was already made for it.
    EXPECT_EQ(lan.written[0].data, lan.written[1].data);
    ControlReader r{lan.written[0].data};
    EXPECT_EQ(r.Code(), CCREP_ACCEPT);
    EXPECT_EQ(r.Long(), lan.sockets[first->socket].port);

    // Past the two seconds the first connection still has heard nothing from its client: this is the
    // client's retry after a lost accept, and a second record would be a slot nobody ever uses.
    clockOffset += 2.5;
    request();
    EXPECT_EQ(NET_AcceptNew(), nullptr);
    ASSERT_EQ(lan.written.size(), 3u);
    EXPECT_EQ(lan.written[2].data, lan.written[0].data);
    EXPECT_EQ(net_activeSockets, first);
    EXPECT_EQ(first->next, nullptr);

    // A packet from another port of that host is not the client speaking.
    lan.Inject(first->socket, Packet(NETFLAG_UNRELIABLE, 9, 0, {7}), 0x0a000003, 6001);
    // The packet differs from the client's in its port alone. It must neither be delivered nor
    // count as a sign of life, so the request that follows is still treated as a retry.
    EXPECT_EQ(NET_GetMessage(first), 0);
    request();
    EXPECT_EQ(NET_AcceptNew(), nullptr);

    // Once the client has spoken on it, a request from that address and port is a new client.
    lan.Inject(first->socket, Packet(NETFLAG_UNRELIABLE, 9, 0, {7}), 0x0a000003, 6000);
    EXPECT_EQ(NET_GetMessage(first), 2);
    request();
    zsocket *second = NET_AcceptNew();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

TEST_F(DgrmTest, JunkAheadOfAConnectCostsOnlyItsOwnReads) {
    auto junk = [&](int count) {
        for (int i = 0; i < count; i++)
            lan.Inject(lan.acceptSocket, ControlBuilder().Byte(0x7e).Build(), 0x0a000009, 7000 + i);
    };
    auto connect = [&] {
        lan.Inject(lan.acceptSocket, ControlBuilder().Byte(CCREQ_CONNECT).String("ZARTH").Byte(3).Build(),
                   0x0a000003, 6000);
    };
    // One look at the accepting socket reads past a burst to the connect behind it.
    junk(200);
    connect();
    // The 200 junk packets and the connect make 201 reads in a single call, so the bound on one
    // look lies above 200; the flood below shows that it is no more than 300.
    EXPECT_NE(NET_AcceptNew(), nullptr);
    EXPECT_TRUE(lan.sockets[lan.acceptSocket].queue.empty());

    // A flood longer than one look's bound is read over two looks; nothing behind it is lost.
    junk(300);
    lan.Inject(lan.acceptSocket, ControlBuilder().Byte(CCREQ_CONNECT).String("ZARTH").Byte(3).Build(),
               0x0a000004, 6000);
    EXPECT_EQ(NET_AcceptNew(), nullptr);
    EXPECT_FALSE(lan.sockets[lan.acceptSocket].queue.empty());
    zsocket *late = NET_AcceptNew();
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->address, "10.0.0.4:6000");
}

TEST_F(DgrmTest, WrongVersionAndFullServerAreRejected) {
    lan.Inject(lan.acceptSocket, ControlBuilder().Byte(CCREQ_CONNECT).String("ZARTH").Byte(2).Build(),
               0x0a000003, 6000);
    EXPECT_EQ(NET_AcceptNew(), nullptr);
    ASSERT_EQ(lan.written.size(), 1u);
    ControlReader r{lan.written[0].data};
    EXPECT_EQ(r.Code(), CCREP_REJECT);
    EXPECT_EQ(r.String(), "Incompatible version.\n");

    // A full server: the client sees the reason and keeps it for the menu.
    ServeDuringConnect(true);
    // Clearing the text first proves that the reason checked below was written by this attempt.
    m_return_reason[0] = 0;
    client = NET_OpenConnection(("10.0.0.1:" + std::to_string(TestPort())).c_str());
    lan.pump = nullptr;
    EXPECT_EQ(client, nullptr);
    EXPECT_STREQ(m_return_reason, "Server is full.\n");
}

struct Advert {
    uint32_t ip;
    const char *name;
    int protocol;
};

TEST_F(DgrmTest, SearchListsServersAndResolvesNameClashes) {
    // Clashes are found without regard to case. The third server's "x" clashes with "X", becomes
    // "x0", clashes again with "X0" and ends as "x1". A name cut to 15 characters has no room for
    // another digit, so its last letter is raised from O to P. A server with another protocol
    // version is still listed, marked with a star.
    const Advert adverts[] = {
        {0x0a000002, "X", 3},
        {0x0a000003, "X", 3},
        {0x0a000004, "x", 3},
        {0x0a000004, "X", 3}, // same address again: not listed twice
        {0x0a000005, "AB9", 3},
        {0x0a000006, "AB9", 3}, // ends in '9': a '0' is appended
        {0x0a000007, "ABCDEFGHIJKLMNOXYZ", 3},
        {0x0a000008, "ABCDEFGHIJKLMNO", 3}, // 15 characters: the last one goes up
        {0x0a000009, "Old", 2},
        {0x0a00000a, "Ninth", 3}, // the list holds 8
        {0x0a000001, "Self", 3},  // from the own host: skipped
    };
    for (const Advert &a : adverts) {
        char addr[32];
        snprintf(addr, sizeof addr, "%u.%u.%u.%u:%d", a.ip >> 24, (a.ip >> 16) & 255, (a.ip >> 8) & 255,
                 a.ip & 255, TestPort());
        lan.Inject(net_landrivers[0].controlSock,
                   ControlBuilder()
                       .Byte(CCREP_SERVER_INFO)
                       .String(addr)
                       .String(a.name)
                       .String("e1m2")
                       .Byte(1)
                       .Byte(8)
                       .Byte(a.protocol)
                       .Build(),
                   a.ip, TestPort());
    }
    hostCacheCount = 0;
    net_driverlevel = 1;
    // With argument 0 nothing is broadcast; the call just collects the replies already waiting on
    // the control socket. The driver level is set by hand above because the driver function is
    // called directly and the level ends up in the list entries.
    Datagram_ProbeServers(0);
    std::vector<std::string> names;
    for (int i = 0; i < hostCacheCount; i++)
        names.push_back(hostcache[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"X", "X0", "x1", "AB9", "AB90", "ABCDEFGHIJKLMNO",
                                               "ABCDEFGHIJKLMNP", "*Old"}));
    EXPECT_STREQ(hostcache[1].cname, ("10.0.0.3:" + std::to_string(TestPort())).c_str());
    EXPECT_STREQ(hostcache[1].map, "e1m2");
    EXPECT_EQ(hostcache[1].users, 1);
    EXPECT_EQ(hostcache[1].maxusers, 8);
    EXPECT_EQ(hostcache[1].driver, 1);
}

TEST_F(DgrmTest, EmptyServerNamesStillGetDistinctNames) {
    for (uint32_t ip = 2; ip <= 3; ip++)
        lan.Inject(net_landrivers[0].controlSock,
                   ControlBuilder()
                       .Byte(CCREP_SERVER_INFO)
                       .String("10.0.0." + std::to_string(ip) + ":26000")
                       .String("")
                       .String("m")
                       .Byte(0)
                       .Byte(4)
                       .Byte(3)
                       .Build(),
                   0x0a000000 + ip, 26000);
    hostCacheCount = 0;
    Datagram_ProbeServers(0);
    // Two servers with the same name must both be listed and still differ, because a server can be
    // chosen from the list by name alone.
    ASSERT_EQ(hostCacheCount, 2);
    EXPECT_STRNE(hostcache[0].name, hostcache[1].name);
}

TEST_F(DgrmTest, SearchBroadcastsAServerInfoRequest) {
    hostCacheCount = 0;
    Datagram_ProbeServers(1);
    ASSERT_FALSE(lan.written.empty());
    ControlReader r{lan.written[0].data};
    EXPECT_EQ(r.Code(), CCREQ_SERVER_INFO);
    EXPECT_EQ(r.String(), "ZARTH");
    EXPECT_EQ(r.Byte(), 3);
    EXPECT_EQ(lan.writtenTo[0], TestPort());
}

TEST_F(DgrmTest, SilentConnectionTimesOut) {
    Connect();
    clockOffset += net_messagetimeout.value + 1;
    EXPECT_EQ(NET_GetMessage(server), -1);
    EXPECT_TRUE(server->disconnected);
}

} // namespace

namespace {

std::string printed;
void Capture(const char *text) {
    printed += text;
}

class DgrmCommandTest : public DgrmTest {
  protected:
    void SetUp() override {
        DgrmTest::SetUp();
        printed.clear();
        con_printHook = Capture;
    }
    void TearDown() override {
        // The hook is removed before the base class shuts the network down, so shutdown messages
        // do not reach the captured text.
        con_printHook = nullptr;
        DgrmTest::TearDown();
    }
    // Lets the server answer and the query's poll procedures run, in small steps of network time.
    void RunQuery() {
        // The order matters: the server answers first, then time advances so that the poll is due,
        // then the poll reads the answer and may send the next request. Sixty rounds of 0.11
        // seconds give a query 6.6 seconds of network time to finish.
        for (int i = 0; i < 60; i++) {
            NET_AcceptNew();
            clockOffset += 0.11;
            NET_RunPolls();
        }
    }
};

TEST_F(DgrmCommandTest, ReliableSendWhileOneIsInFlightIsRefused) {
    Connect();
    std::vector<byte> a = Pattern(10, 1), b = Pattern(10, 2);
    sizebuf ma = MakeMessage(a), mb = MakeMessage(b);
    ASSERT_EQ(NET_SendMessage(client, &ma), 1);
    // The result 0 means not now, and the refused message must leave the one in flight untouched.
    // The client has not yet read the acknowledgement, so its connection is still busy.
    EXPECT_EQ(NET_SendMessage(client, &mb), 0);
    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(CurrentMessage(), a);
}

TEST_F(DgrmCommandTest, NetStatsPrintsTheCountersAndRecords) {
    Connect();
    printed.clear();
    Cmd_ExecuteText(src_command, "net_stats");
    EXPECT_NE(printed.find("unreliable messages sent   = "), std::string::npos) << printed;
    EXPECT_NE(printed.find("droppedDatagrams           = 0\n"), std::string::npos) << printed;
    printed.clear();
    std::string peer = server->address;
    Cmd_ExecuteText(src_command, ("net_stats \"" + peer + "\"").c_str());
    EXPECT_EQ(printed, peer + "\ncanSend =    1   \nsendSeq =    0   recvSeq =    0   \n\n");
    printed.clear();
    Cmd_ExecuteText(src_command, "net_stats *");
    size_t records = 0;
    for (size_t at = printed.find("canSend"); at != std::string::npos; at = printed.find("canSend", at + 1))
        records++;
    // The star prints records in use and free ones alike, so the count must match the total number
    // of socket records and not the number of connections.
    EXPECT_EQ(records, (size_t)net_numsockets);
}

TEST_F(DgrmCommandTest, Test2ListsTheServerRules) {
    static Cvar ruleA = {"net_test_rule_a", "1", 0, 1};
    static Cvar ruleB = {"net_test_rule_b", "three", 0, 1};
    if (!Cvar_Find(ruleA.name)) {
        Cvar_RegisterVariable(&ruleB);
        Cvar_RegisterVariable(&ruleA);
    }
    Cmd_ExecuteText(src_command, ("test2 \"10.0.0.1:" + std::to_string(TestPort()) + "\"").c_str());
    RunQuery();
    // Name and value are each padded to 16 characters with two spaces between them, so the
    // 15-letter name is followed by three spaces.
    EXPECT_NE(printed.find("net_test_rule_a   1               \n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("net_test_rule_b   three           \n"), std::string::npos) << printed;
    EXPECT_LT(printed.find("net_test_rule_a"), printed.find("net_test_rule_b"));
    // The query is over: its socket is closed and a new one may start.
    printed.clear();
    Cmd_ExecuteText(src_command, ("test2 \"10.0.0.1:" + std::to_string(TestPort()) + "\"").c_str());
    RunQuery();
    EXPECT_NE(printed.find("net_test_rule_a"), std::string::npos);
}

TEST_F(DgrmCommandTest, TestListsThePlayers) {
    zsocket conn = {};
    Str_Copy(conn.address, "10.0.0.7:1234");
    // The listing shows whole minutes, so 130 seconds must appear as 2. The colour byte 0x4d is
    // split into its two halves, 4 and 13.
    conn.connecttime = SetNetTime() - 130;
    ServerClient &slot = ClientTable()[1];
    slot.active = 1;
    slot.netconnection = &conn;
    Str_Copy(slot.name, "Ranger");
    slot.colors = 0x4d;
    slot.old_frags = 12;
    Cmd_ExecuteText(src_command, ("test \"10.0.0.1:" + std::to_string(TestPort()) + "\"").c_str());
    RunQuery();
    // The slot is released before the check because conn is a local record that the client table
    // must not keep pointing at.
    slot.active = 0;
    slot.netconnection = nullptr;
    EXPECT_NE(printed.find("Ranger\n  frags: 12  colors:4 13  time:2\n  10.0.0.7:1234\n"), std::string::npos)
        << printed;
}

} // namespace

namespace {

// The address inside the reply is independent of the address the packet is sent from, which lets a
// test advertise one machine from another.
std::vector<byte> ServerInfoReply(const std::string &address, const std::string &name) {
    return ControlBuilder()
        .Byte(CCREP_SERVER_INFO)
        .String(address)
        .String(name)
        .String("e1m1")
        .Byte(0)
        .Byte(4)
        .Byte(3)
        .Build();
}

TEST_F(DgrmTest, ServerListNameIsReplacedByItsConnectName) {
    hostCacheCount = 1;
    memset(&hostcache[0], 0, sizeof hostcache[0]);
    Str_Copy(hostcache[0].name, "Arena");
    NET_CopyText(hostcache[0].cname, sizeof hostcache[0].cname,
                 ("10.0.0.1:" + std::to_string(TestPort())).c_str());
    ServeDuringConnect();
    // The name differs from the list entry in case and must still match. The connection is then
    // made to the entry's cname, since the display name is not a network address.
    client = NET_OpenConnection("ARENA");
    lan.pump = nullptr;
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(slistInProgress);
}

TEST_F(DgrmTest, EmptyHostConnectsOnlyWhenTheSearchFindsExactlyOneServer) {
    std::string us = "10.0.0.1:" + std::to_string(TestPort());
    int control = net_landrivers[0].controlSock;
    lan.Inject(control, ServerInfoReply(us, "One"), 0x0a000002, TestPort());
    lan.Inject(control, ServerInfoReply("10.0.0.3:26000", "Two"), 0x0a000003, 26000);
    EXPECT_EQ(NET_OpenConnection(""), nullptr);
    EXPECT_EQ(hostCacheCount, 2);

    lan.Inject(control, ServerInfoReply(us, "One"), 0x0a000002, TestPort());
    ServeDuringConnect();
    client = NET_OpenConnection("");
    lan.pump = nullptr;
    EXPECT_EQ(hostCacheCount, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(WINS_IpOf(&client->addr), lan.ip);
}

} // namespace

namespace {

TEST_F(DgrmCommandTest, SlistPrintsTheServersFound) {
    int control = net_landrivers[0].controlSock;
    lan.Inject(control, ServerInfoReply("10.0.0.2:26000", "One"), 0x0a000002, 26000);
    lan.Inject(control,
               ControlBuilder()
                   .Byte(CCREP_SERVER_INFO)
                   .String("10.0.0.3:26000")
                   .String("AVeryLongServerNameIndeed")
                   .String("e1m2")
                   .Byte(0)
                   .Byte(0)
                   .Byte(3)
                   .Build(),
               0x0a000003, 26000);
    Cmd_ExecuteText(src_command, "slist");
    EXPECT_TRUE(slistInProgress);
    // The command returns while the search is still running, and the polls carry it to its end.
    // The limit of 40 steps, 4 seconds of network time, keeps a search that never ends from
    // hanging the test.
    for (int i = 0; i < 40 && slistInProgress; i++) {
        clockOffset += 0.1;
        NET_RunPolls();
    }
    EXPECT_FALSE(slistInProgress);
    // The name is cut to the 15-character column, and a server that reports a maximum of 0 players
    // gets no user count at all.
    EXPECT_EQ(printed, "Looking for Zarth servers...\n"
                       "Server          Map             Users\n"
                       "--------------- --------------- -----\n"
                       "One             e1m1             0/ 4\n"
                       "AVeryLongServer e1m2           \n"
                       "== end list ==\n\n");
    EXPECT_EQ(hostCacheCount, 2);
}

} // namespace

namespace {

TEST_F(DgrmTest, LongBacklogGoesOutInPiecesThatFitTheReceiver) {
    Connect();
    // A backlog like a sign-on: commands of uneven size, 60000 bytes in all.
    std::vector<byte> storage(64000);
    sizebuf backlog = {};
    backlog.data = storage.data();
    backlog.maxsize = (int)storage.size();
    NetCutList cuts = {};
    std::vector<int> starts;
    for (int i = 0; backlog.cursize < 60000; i++) {
        // The start is marked before the command's bytes are added, so the mark is the current
        // size of the backlog and a cut there falls between two commands.
        NET_MarkCommandStart(&cuts, &backlog);
        starts.push_back(backlog.cursize);
        // Sizes run from 1 to 700 bytes: 1 for the first command, 38 for the second, and 4 for i =
        // 19, where 703 wraps to 3. The last command begins below 60000, so the total stays under
        // 60700 and fits the 64000-byte storage.
        int size = 1 + (i * 37) % 700;
        for (int j = 0; j < size && backlog.cursize < backlog.maxsize; j++)
            backlog.data[backlog.cursize++] = (byte)(i + j);
    }
    // The whole stream is copied before sending starts, because each piece sent is taken out of
    // the backlog.
    std::vector<byte> all(storage.begin(), storage.begin() + backlog.cursize);
    std::vector<byte> received;
    int offset = 0;
    for (int step = 0; step < 200 && (backlog.cursize || received.size() < all.size()); step++) {
        if (backlog.cursize && NET_ReadyToSend(server)) {
            ASSERT_EQ(NET_SendMessageInPieces(server, &backlog, &cuts), 1);
        }
        int r;
        while ((r = NET_GetMessage(client)) > 0) {
            ASSERT_EQ(r, 1);
            EXPECT_LE(net_message.cursize, NET_MAXMESSAGE);
            offset += net_message.cursize;
            bool atStart = false;
            // The running offset after a piece must be a recorded command start or the end of the
            // stream. The receiver handles one message at a time, so a command split over two
            // pieces would be read as broken.
            for (int s : starts)
                atStart = atStart || s == offset;
            EXPECT_TRUE(atStart || offset == (int)all.size()) << "cut inside a command at " << offset;
            std::vector<byte> piece = CurrentMessage();
            received.insert(received.end(), piece.begin(), piece.end());
        }
        // Here the server is the sender, and this read takes in the client's acknowledgements.
        // Without it NET_ReadyToSend would stay false after the first piece.
        NET_GetMessage(server);
    }
    EXPECT_EQ(received, all);
}

} // namespace
