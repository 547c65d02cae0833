// The IPX LAN driver against an in-memory IPX network: slots, the send counter, short packets,
// address texts and comparison, start-up conditions, and a datagram connection carried over it.
#include "net_fixture.h"
#include "engine_env.h"
#include "../../platform/plat_ipx.h"

#include <deque>
#include <functional>
#include <map>

using namespace nettest;

namespace {

using testsupport::Output;
using testsupport::Sink;

struct IpxPacket {
    std::vector<uint8_t> data;
    PlatIpxAddr from;
};

struct IpxSocket {
    int port = -1; // -1 until bound
    std::deque<IpxPacket> queue;
};

// One machine on network 0: node 02:00:00:00:00:07. Socket numbers given by bind 0 start at 0x4000.
struct FakeIpx {
    bool available = true;
    int startupError = 0;
    bool bindFails = false;
    bool countFails = false;
    bool countLags = false; // the byte count misses a packet that arrives just after it
    int startups = 0, cleanups = 0;
    int nextHandle = 100;
    int nextPort = 0x4000;
    std::map<int, IpxSocket> sockets;
    std::vector<IpxPacket> sent;
    std::vector<PlatIpxAddr> sentTo;
    std::function<void()> pump; // runs when a receive finds nothing
    // Set while pump runs. The pump may itself receive on an empty socket, and without this flag
    // that receive would start the pump again and recurse without end.
    bool pumping = false;

    // Bytes 0 to 3 hold the network and stay zero, 4 to 9 hold the node, 10 and 11 the port with
    // the high byte first: port 0x5000 is stored as 0x50, 0x00.
    static PlatIpxAddr Addr(int port) {
        PlatIpxAddr a = {};
        a.family = PLAT_AF_IPX;
        a.data[4] = 0x02;
        a.data[9] = 0x07;
        a.data[10] = (uint8_t)(port >> 8);
        a.data[11] = (uint8_t)port;
        return a;
    }
    // sock is a device handle, not a driver slot. The packet goes straight into the queue without
    // a look at the port and without an entry in sent, and data has to bring its own four counter
    // bytes.
    void Inject(int sock, std::vector<uint8_t> data, PlatIpxAddr from) {
        sockets[sock].queue.push_back({data, from});
    }
};
FakeIpx *ipx;

// The entries are matched to the members of PlatIpxDevice by position, so their order has to
// follow that type. The lambdas capture nothing and reach the current case's state through ipx,
// which has to be set before one of them is called.
const PlatIpxDevice *FakeDevice() {
    static const PlatIpxDevice device = {
        [] { return ipx->available ? 1 : 0; },
        [] {
            ipx->startups++;
            return ipx->startupError;
        },
        [] { ipx->cleanups++; },
        [](char *out, int size) {
            snprintf(out, (size_t)size, "ipxhost.example.org");
            return 0;
        },
        [] {
            int h = ipx->nextHandle++;
            ipx->sockets[h] = IpxSocket();
            return h;
        },
        [](int) { return 0; },
        [](int s, int port) {
            if (ipx->bindFails) return -1;
            ipx->sockets[s].port = port ? port : ipx->nextPort++;
            return 0;
        },
        [](int s) { return ipx->sockets.erase(s) ? 0 : -1; },
        [](int s, int *count) {
            if (ipx->countFails) return -1;
            // The count is the size of the front packet alone, not of the whole queue. An empty
            // packet at the front gives 0 just as an empty queue does, so the driver has to
            // receive to tell them apart.
            auto &q = ipx->sockets[s].queue;
            *count = q.empty() || ipx->countLags ? 0 : (int)q.front().data.size();
            return 0;
        },
        [](int s, uint8_t *buf, int len, PlatIpxAddr *from) {
            if (ipx->sockets[s].queue.empty() && ipx->pump && !ipx->pumping) {
                ipx->pumping = true;
                ipx->pump();
                ipx->pumping = false;
            }
            auto &q = ipx->sockets[s].queue;
            if (q.empty()) return -1;
            IpxPacket p = q.front();
            q.pop_front();
            int n = (int)p.data.size() < len ? (int)p.data.size() : len;
            if (n > 0) memcpy(buf, p.data.data(), (size_t)n);
            *from = p.from;
            return n;
        },
        [](int s, const uint8_t *buf, int len, const PlatIpxAddr *to) {
            IpxPacket p{std::vector<uint8_t>(buf, buf + len), FakeIpx::Addr(ipx->sockets[s].port)};
            ipx->sent.push_back(p);
            ipx->sentTo.push_back(*to);
            int port = (to->data[10] << 8) | to->data[11];
            // Delivery goes by port alone; network and node are not compared. A broadcast
            // therefore needs no special case, and a sender bound to the destination port gets its
            // own packet too.
            for (auto &[h, sock] : ipx->sockets)
                if (sock.port == port) sock.queue.push_back(p);
            return len;
        },
        [](int s, PlatIpxAddr *addr) {
            *addr = FakeIpx::Addr(ipx->sockets[s].port);
            return 0;
        },
    };
    return &device;
}

class IpxTest : public NetFixture {
  protected:
    FakeIpx fakeIpx;
    void SetUp() override {
        ipx = &fakeIpx;
        ipx_device = FakeDevice();
        con_printHook = Sink;
        Output().clear();
    }
    // The base class goes first, because shutting the drivers down closes sockets through
    // ipx_device. Clearing the pointer before that would take the device away from a driver still
    // using it.
    void TearDown() override {
        NetFixture::TearDown();
        ipx_device = nullptr;
        con_printHook = nullptr;
    }
    // extra replaces the default switches rather than adding to them. hostname outlives a case, so
    // it is reset here; otherwise the start-up case could pass on an ipxhost left by an earlier
    // one.
    void Start(std::vector<std::string> extra = {"-ipx", "-noudp"}) {
        Cvar_Set("hostname", "UNNAMED");
        StartNet(extra);
    }
    static NetAddr Ipx(const char *text) {
        NetAddr a;
        EXPECT_EQ(WIPX_ParseAddr(text, &a), 0) << text;
        return a;
    }
};

TEST_F(IpxTest, StartsOnlyWithTheSwitchAndTheLibrary) {
    Start({"-noudp"});
    EXPECT_EQ(net_landrivers[1].initialized, 0);
    EXPECT_EQ(fakeIpx.startups, 0);
    NET_ShutdownDrivers();

    fakeIpx.available = false;
    Start();
    EXPECT_EQ(net_landrivers[1].initialized, 0);
    NET_ShutdownDrivers();

    fakeIpx.available = true;
    fakeIpx.startupError = 10091;
    Output().clear();
    Start();
    EXPECT_EQ(net_landrivers[1].initialized, 0);
    EXPECT_NE(Output().find("Winsock initialization failed.\n"), std::string::npos);
}

TEST_F(IpxTest, StartUpTakesTheControlSlotNameAndOwnAddress) {
    Start();
    ASSERT_EQ(net_landrivers[1].initialized, 1);
    EXPECT_STREQ(net_landrivers[1].name, "Winsock IPX");
    EXPECT_EQ(net_landrivers[1].controlSock, 0); // the first slot
    EXPECT_EQ(ipx_controlSlot, 0);
    EXPECT_STREQ(my_ipx_address, "00000000:020000000007");
    EXPECT_EQ(ipxAvailable, 1);
    EXPECT_STREQ(hostname.string, "ipxhost");
    EXPECT_NE(Output().find("Winsock IPX Initialized\n"), std::string::npos);

    NET_ShutdownDrivers();
    EXPECT_TRUE(fakeIpx.sockets.empty());
    EXPECT_EQ(fakeIpx.cleanups, 1);
}

TEST_F(IpxTest, EighteenSlotsAndNoMore) {
    Start();
    std::vector<int> handles;
    // The control socket already holds slot 0, so 17 of the 18 slots are left and the calls are
    // expected to return 1 to 17 in order, the lowest free slot first.
    for (int i = 1; i < IPX_SOCKETS; i++)
        handles.push_back(WIPX_MakeSocket(0));
    for (int i = 0; i < (int)handles.size(); i++)
        EXPECT_EQ(handles[(size_t)i], i + 1);
    EXPECT_EQ(WIPX_MakeSocket(0), -1);
    // A freed slot is handed out again; slot numbers out of range are refused.
    EXPECT_EQ(WIPX_ReleaseSocket(7), 0);
    EXPECT_EQ(WIPX_MakeSocket(0), 7);
    EXPECT_EQ(WIPX_ReleaseSocket(18), -1);
    EXPECT_EQ(WIPX_ReleaseSocket(-1), -1);
    for (int h : handles)
        WIPX_ReleaseSocket(h);
}

TEST_F(IpxTest, BindFailureIsFatal) {
    Start();
    // Set after Start, since start-up opens the control socket and would hit the fatal error
    // itself, outside the try block.
    fakeIpx.bindFails = true;
    try {
        WIPX_MakeSocket(0);
        FAIL() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Winsock IPX bind failed\n");
    }
}

TEST_F(IpxTest, EveryPacketCarriesTheSlotsCounter) {
    Start();
    int a = WIPX_MakeSocket(0), b = WIPX_MakeSocket(0);
    NetAddr to;
    WIPX_LocalAddr(b, &to);
    const byte payload[3] = {0xaa, 0xbb, 0xcc};
    // A write returns the size on the wire, 4 counter bytes plus 3 of payload, while the read
    // below returns the payload alone. The counter is stored low byte first, so the third packet
    // begins 2, 0, 0, 0.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(WIPX_WritePacket(a, payload, 3, &to), 7);
    ASSERT_EQ(fakeIpx.sent.size(), 3u);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(fakeIpx.sent[i].data, (std::vector<uint8_t>{(uint8_t)i, 0, 0, 0, 0xaa, 0xbb, 0xcc}));

    byte buf[64];
    NetAddr from;
    EXPECT_EQ(WIPX_ReadPacket(b, buf, sizeof buf, &from), 3);
    EXPECT_EQ(memcmp(buf, payload, 3), 0);
    NetAddr aAddr;
    WIPX_LocalAddr(a, &aAddr);
    EXPECT_EQ(WIPX_CompareAddr(&from, &aAddr), 0);

    // A fresh slot counts from 0 again.
    WIPX_ReleaseSocket(a);
    a = WIPX_MakeSocket(0);
    WIPX_WritePacket(a, payload, 1, &to);
    EXPECT_EQ(fakeIpx.sent.back().data[0], 0);
}

TEST_F(IpxTest, ShortAndLongReceives) {
    Start();
    int s = WIPX_MakeSocket(0);
    int sys = ipx_slots[s].socket;
    PlatIpxAddr from = FakeIpx::Addr(0x5000);
    byte buf[8];
    NetAddr addr;
    // The counter's 4 bytes come off first. A packet of 3 is too short to have one, 4 leave
    // nothing, 6 leave 2, and 40 leave 36, which are cut to the 8 bytes of buf.
    struct Case {
        std::vector<uint8_t> packet;
        int result;
    } cases[] = {
        {{1, 2, 3}, 0},
        {{1, 2, 3, 4}, 0},
        {{0, 0, 0, 0, 9, 8}, 2},
        // More than the caller's buffer: only what fits is handed over.
        {std::vector<uint8_t>(40, 5), 8},
    };
    for (const Case &c : cases) {
        fakeIpx.Inject(sys, c.packet, from);
        EXPECT_EQ(WIPX_ReadPacket(s, buf, sizeof buf, &addr), c.result);
    }
    // Nothing waiting, and a slot that is not open, read as nothing.
    EXPECT_EQ(WIPX_ReadPacket(s, buf, sizeof buf, &addr), 0);
    EXPECT_EQ(WIPX_ReadPacket(17, buf, sizeof buf, &addr), 0);
}

TEST_F(IpxTest, PollAcceptAsksTheByteCount) {
    Start({"-ipx", "-noudp", "-listen"});
    ASSERT_NE(ipx_acceptSlot, -1);
    EXPECT_EQ(WIPX_PollAccept(), -1);
    fakeIpx.Inject(ipx_slots[ipx_acceptSlot].socket, {0, 0, 0, 0, 1}, FakeIpx::Addr(0x5000));
    EXPECT_EQ(WIPX_PollAccept(), ipx_acceptSlot);
    NetAddr accept;
    WIPX_LocalAddr(ipx_acceptSlot, &accept);
    EXPECT_EQ(WIPX_PortOf(&accept), TestPort());

    fakeIpx.countFails = true;
    try {
        WIPX_PollAccept();
        FAIL() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "WIPX: ioctlsocket (FIONREAD) failed\n");
    }
    fakeIpx.countFails = false;
    // The injected packet has not been read, so the -1 that follows comes from the closed accept
    // slot and not from an empty queue.
    WIPX_Listen(0);
    EXPECT_EQ(WIPX_PollAccept(), -1);
}

TEST_F(IpxTest, EmptyPacketsAreTakenAndReadingGoesOnToTheNext) {
    Start({"-ipx", "-noudp", "-listen"});
    int sys = ipx_slots[ipx_acceptSlot].socket;
    PlatIpxAddr from = FakeIpx::Addr(0x5000);
    // An empty datagram shows a byte count of 0, like an empty queue; a bare counter and a packet
    // too short for one carry nothing either. None of them may stop the packet behind them.
    for (const std::vector<uint8_t> &p : {std::vector<uint8_t>{}, {1, 2, 3, 4}, {1, 2}, {0, 0, 0, 0, 9, 8}})
        fakeIpx.Inject(sys, p, from);
    // The check takes the empty packet, whose count is 0, and stops at the next one, whose count
    // is 4. That one is a bare counter, so a reported slot does not promise data; the read passes
    // over it and the 2-byte packet and returns 6 - 4 = 2 bytes.
    EXPECT_EQ(WIPX_PollAccept(), ipx_acceptSlot);
    byte buf[8];
    NetAddr addr;
    EXPECT_EQ(WIPX_ReadPacket(ipx_acceptSlot, buf, sizeof buf, &addr), 2);
    EXPECT_EQ(buf[0], 9);
    EXPECT_TRUE(fakeIpx.sockets[sys].queue.empty());

    // Only empty datagrams waiting: the accept check takes them and then reports nothing.
    for (int i = 0; i < 3; i++)
        fakeIpx.Inject(sys, {}, from);
    EXPECT_EQ(WIPX_PollAccept(), -1);
    EXPECT_TRUE(fakeIpx.sockets[sys].queue.empty());

    // A packet that arrives between the count and the taking is kept for the read, not dropped.
    fakeIpx.countLags = true;
    // With the count stuck at 0, the check receives what it takes for an empty packet and gets 7
    // bytes. It has to hold on to them, with their sender, until the read.
    fakeIpx.Inject(sys, {0, 0, 0, 0, 7, 6, 5}, from);
    EXPECT_EQ(WIPX_PollAccept(), ipx_acceptSlot);
    fakeIpx.countLags = false;
    // The device's queue is empty by now, so the slot is reported because of the held packet.
    EXPECT_EQ(WIPX_PollAccept(), ipx_acceptSlot);
    EXPECT_EQ(WIPX_ReadPacket(ipx_acceptSlot, buf, sizeof buf, &addr), 3);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(WIPX_PortOf(&addr), 0x5000);
    EXPECT_EQ(WIPX_ReadPacket(ipx_acceptSlot, buf, sizeof buf, &addr), 0);
}

TEST_F(IpxTest, BroadcastGoesToEveryNodeOnTheHostPort) {
    Start();
    const byte data[2] = {1, 2};
    WIPX_SendBroadcast(ipx_controlSlot, data, 2);
    ASSERT_EQ(fakeIpx.sentTo.size(), 1u);
    NetAddr to;
    memcpy(&to, &fakeIpx.sentTo[0], sizeof to);
    EXPECT_STREQ(WIPX_FormatAddr(&to), ("00000000:ffffffffffff:" + std::to_string(TestPort())).c_str());
}

TEST_F(IpxTest, AddressTextsRoundTrip) {
    Start();
    NetAddr a = Ipx("0a0b0c0d:0102030405ff:26000");
    EXPECT_EQ(a.family, NET_AF_IPX);
    EXPECT_EQ(a.data[0], 0x0a);
    EXPECT_EQ(a.data[9], 0xff);
    EXPECT_EQ(WIPX_PortOf(&a), 26000);
    EXPECT_STREQ(WIPX_FormatAddr(&a), "0a0b0c0d:0102030405ff:26000");
    char name[NET_NAMELEN];
    WIPX_HostNameOfAddr(&a, name);
    EXPECT_STREQ(name, "0a0b0c0d:0102030405ff:26000");

    NetAddr bad;
    for (const char *text :
         {"0a0b0c0g:0102030405ff:26000", "0a0b0c0d:01020304x5ff:1", "0a0b0c0d:0102030405ff", ""})
        EXPECT_EQ(WIPX_ParseAddr(text, &bad), -1) << text;
}

TEST_F(IpxTest, NamesResolveByLength) {
    Start();
    std::string port = std::to_string(TestPort());
    // The length picks the form. 12 characters are a node, given network 0 and the host port; 21
    // are network, colon and node (8 + 1 + 12), given the host port too. A colon after that brings
    // its own port, and an empty one counts as 0. Five port digits make 27 characters; a sixth is
    // refused, as are names of 11 and 14 characters.
    struct Case {
        const char *name;
        int result;
        std::string text;
    } cases[] = {
        {"0102030405ff", 0, "00000000:0102030405ff:" + port},
        {"0a0b0c0d:0102030405ff", 0, "0a0b0c0d:0102030405ff:" + port},
        {"0a0b0c0d:0102030405ff:", 0, "0a0b0c0d:0102030405ff:0"},
        {"0a0b0c0d:0102030405ff:27001", 0, "0a0b0c0d:0102030405ff:27001"},
        {"0a0b0c0d:0102030405ff:270011", -1, ""},
        {"", -1, ""},
        {"0102030405f", -1, ""},
        {"server.example", -1, ""},
    };
    for (const Case &c : cases) {
        NetAddr a;
        EXPECT_EQ(WIPX_ResolveName(c.name, &a), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(WIPX_FormatAddr(&a), c.text);
        }
    }
}

TEST_F(IpxTest, Comparison) {
    Start();
    // 0 means the same address, 1 the same machine with another socket number, -1 a different
    // machine. In the last row the zero network is skipped and the sockets differ, hence 1.
    struct Case {
        const char *a, *b;
        int result;
    } cases[] = {
        {"0a0b0c0d:0102030405ff:26000", "0a0b0c0d:0102030405ff:26000", 0},
        {"0a0b0c0d:0102030405ff:26000", "0a0b0c0d:0102030405ff:26001", 1},
        {"0a0b0c0d:0102030405ff:26000", "0a0b0c0d:0102030405fe:26000", -1},
        {"0a0b0c0d:0102030405ff:26000", "0b0b0c0d:0102030405ff:26000", -1},
        // A network number that starts with a zero byte compares by node and socket only.
        {"000b0c0d:0102030405ff:26000", "0a0b0c0e:0102030405ff:26000", 0},
        {"00000000:0102030405ff:26000", "0a0b0c0d:0102030405ff:26001", 1},
    };
    for (const Case &c : cases) {
        NetAddr a = Ipx(c.a), b = Ipx(c.b);
        EXPECT_EQ(WIPX_CompareAddr(&a, &b), c.result) << c.a << " " << c.b;
    }
    NetAddr a = Ipx(cases[0].a), udp;
    WINS_MakeAddr(&udp, 0x7f000001, 26000);
    EXPECT_EQ(WIPX_CompareAddr(&a, &udp), -1);
}

TEST_F(IpxTest, DatagramConnectionOverIpx) {
    Start({"-ipx", "-noudp", "-listen"});
    zsocket *server = nullptr;
    // The client's connect waits for an answer that this same thread has to give. An empty receive
    // runs this function, the server accepts and replies, and the client then finds the reply in
    // its queue.
    fakeIpx.pump = [&server] {
        // The interrupted connect is still working with these two globals, so both are put back. A
        // later run that accepts nothing leaves server as it is.
        int saveDriver = net_driverlevel, saveLan = net_landriverlevel;
        net_driverlevel = 1;
        if (zsocket *s = Datagram_AcceptNew()) server = s;
        net_driverlevel = saveDriver;
        net_landriverlevel = saveLan;
    };
    std::string host = "00000000:020000000007:" + std::to_string(TestPort());
    net_driverlevel = 1;
    zsocket *client = Datagram_ConnectTo(host.c_str());
    fakeIpx.pump = nullptr;
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(client->landriver, 1);
    EXPECT_EQ(server->landriver, 1);

    std::vector<byte> msg = Pattern(500, 9);
    sizebuf m = MakeMessage(msg);
    ASSERT_EQ(NET_SendMessage(client, &m), 1);
    ASSERT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(CurrentMessage(), msg);
    std::vector<byte> u = Pattern(20, 2);
    sizebuf mu = MakeMessage(u);
    ASSERT_EQ(NET_SendUnreliable(server, &mu), 1);
    EXPECT_EQ(NET_GetMessage(client), 2);
    EXPECT_EQ(CurrentMessage(), u);
    NET_CloseZSocket(client);
    NET_CloseZSocket(server);
}

TEST_F(IpxTest, ThisPlatformHasNoIpx) {
    // SetUp has put the fake in place, so it is removed before Start, as on a platform that offers
    // no device.
    ipx_device = nullptr;
    Start();
    EXPECT_EQ(net_landrivers[1].initialized, 0);
    EXPECT_EQ(ipxAvailable, 0);
}

} // namespace
