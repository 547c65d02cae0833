// The UDP driver on real sockets, only on 127.0.0.1: a connect through the control protocol with
// reliable and unreliable traffic, a server-information query, and the address helpers.
#include "net_fixture.h"
#include "../../platform/plat_net.h" // the raw socket of the query test

#include "support.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace nettest;

namespace {

// Both endpoints live in this process; while the client's handshake waits for the reply, its reads
// let the server side answer.
std::function<void()> pump;
// Set while pump runs, so a read that comes back into PumpedRead from inside pump just returns its
// own result instead of starting pump a second time.
bool pumping;
int PumpedRead(int socket, byte *buf, int len, NetAddr *addr) {
    int n = WINS_ReadPacket(socket, buf, len, addr);
    // Data and errors go straight back to the caller; only an empty read (0) runs the server side.
    // The second read then picks up a reply that the server sent during pump, so the handshake
    // need not wait for another round.
    if (n == 0 && pump && !pumping) {
        pumping = true;
        pump();
        pumping = false;
        n = WINS_ReadPacket(socket, buf, len, addr);
    }
    return n;
}

class UdpTest : public NetFixture {
  protected:
    // Both ends of the connection made by Connect. server also steers pump, which stops accepting
    // as soon as it is set.
    zsocket *client = nullptr;
    zsocket *server = nullptr;

    // Puts the pumping read into the driver table before the test body runs. With pump empty it
    // behaves like a single WINS_ReadPacket.
    void SetUp() override { net_landrivers[0].Read = PumpedRead; }

    void Connect() {
        StartNet({"-listen"});
        ASSERT_TRUE(net_landrivers[0].initialized);
        ASSERT_NE(wins_acceptSocket, -1);
        // Runs in the middle of the client's NET_OpenConnection, which works with the same two
        // level globals. They are saved and put back, or the client would go on with the levels
        // left by the accept. The loop tries at most 50 times, 1 ms apart, and once server is set
        // further calls accept nothing.
        pump = [this] {
            int saveDriver = net_driverlevel, saveLan = net_landriverlevel;
            net_driverlevel = 1;
            for (int i = 0; i < 50 && !server; i++) {
                server = Datagram_AcceptNew();
                if (!server) PlatNet_Sleep(0.001);
            }
            net_driverlevel = saveDriver;
            net_landriverlevel = saveLan;
        };
        client = NET_OpenConnection(("127.0.0.1:" + std::to_string(TestPort())).c_str());
        // The lambda holds this fixture's pointer while pump is a global, so it must not outlive
        // the connect. From here on reads are plain and the tests drive each end themselves.
        pump = nullptr;
        ASSERT_NE(client, nullptr);
        ASSERT_NE(server, nullptr);
    }

    // Reads from `from` until a message of the given kind arrives (bounded), keeping acks flowing.
    int Receive(zsocket *to, zsocket *from) {
        for (int i = 0; i < 2000; i++) {
            // Any non-zero result ends the wait: 1 for a reliable message, 2 for an unreliable
            // one, negative for an error. Callers compare the value themselves. Returning before
            // the other end is read matters, because CurrentMessage has to show the message just
            // received.
            int r = NET_GetMessage(to);
            if (r != 0) return r;
            // The result is dropped, so a message waiting for this end would be lost here. Use
            // Receive only when the other end expects nothing but acknowledgements.
            NET_GetMessage(from);
            PlatNet_Sleep(0.0005);
        }
        return 0;
    }
};

TEST_F(UdpTest, EndpointsConnectAndExchangeReliableAndUnreliable) {
    Connect();
    EXPECT_EQ(client->driver, 1);
    EXPECT_EQ(WINS_IpOf(&client->addr), 0x7f000001u);
    EXPECT_EQ(WINS_IpOf(&server->addr), 0x7f000001u);
    EXPECT_NE(WINS_PortOf(&client->addr), TestPort()); // the server's own socket for this client

    // The single byte after 16384 would show leftovers of the long message, since the whole
    // received content is compared.
    const int sizes[] = {10, 8000, 8001, 16384, 1};
    for (int size : sizes) {
        std::vector<byte> a = Pattern(size, size);
        sizebuf m = MakeMessage(a);
        // The previous reliable message must be acknowledged before the next is sent, and reading
        // the client is what takes that acknowledgement in.
        for (int i = 0; i < 2000 && !NET_ReadyToSend(client); i++) {
            NET_GetMessage(client);
            PlatNet_Sleep(0.0005);
        }
        ASSERT_EQ(NET_SendMessage(client, &m), 1) << size;
        ASSERT_EQ(Receive(server, client), 1) << size;
        EXPECT_EQ(CurrentMessage(), a) << size;
    }

    std::vector<byte> u = Pattern(700, 3);
    sizebuf mu = MakeMessage(u);
    ASSERT_EQ(NET_SendUnreliable(server, &mu), 1);
    ASSERT_EQ(Receive(client, server), 2);
    EXPECT_EQ(CurrentMessage(), u);

    std::vector<byte> back = Pattern(12000, 4);
    sizebuf mb = MakeMessage(back);
    // No wait for readiness is needed: this is the first reliable message in this direction.
    ASSERT_EQ(NET_SendMessage(server, &mb), 1);
    ASSERT_EQ(Receive(client, server), 1);
    EXPECT_EQ(CurrentMessage(), back);

    NET_CloseZSocket(client);
    // The socket structure is read after the close, so closing must leave it readable.
    EXPECT_TRUE(client->disconnected);
}

TEST_F(UdpTest, ServerInfoQueryAnswersWithTheStatedFields) {
    StartNet({"-listen"});
    Str_Copy(sv.name, "e2m3");
    net_activeconnections = 2;
    Cvar_Set("hostname", "Testhost");

    // Port 0 lets the system choose a free port; the query comes from a plain socket outside the
    // game's connections.
    int raw = PlatNet_OpenUdp(0x7f000001u, 0);
    ASSERT_GE(raw, 0);
    // The last two header bytes hold the total length, high byte first: 4 header bytes, 1 command
    // byte, 6 for the five letters and their terminator, and 1 final byte make 12.
    std::vector<byte> req = {0x80, 0, 0, 12, CCREQ_SERVER_INFO, 'Z', 'A', 'R', 'T', 'H', 0, 3};
    ASSERT_EQ(PlatNet_Send(raw, req.data(), (int)req.size(), 0x7f000001u, (uint16_t)TestPort()), 12);

    byte reply[1500];
    int n = 0;
    for (int i = 0; i < 2000 && n <= 0; i++) {
        // Called for its side effect: the server reads the query and answers it in here. Without
        // this call the socket below would wait in vain.
        NET_AcceptNew();
        uint32_t ip;
        uint16_t port;
        n = PlatNet_Receive(raw, reply, sizeof reply, &ip, &port);
        if (n > 0) {
            // The answer has to leave from the port that was asked, whereas an accepted client
            // gets a socket with a port of its own.
            EXPECT_EQ(port, TestPort());
        }
        if (n <= 0) PlatNet_Sleep(0.001);
    }
    PlatNet_Close(raw);
    // Guards the fixed positions 0 to 4 read below and leaves at least one byte of content.
    ASSERT_GT(n, 5);
    std::vector<byte> body(reply, reply + n);
    EXPECT_EQ(body[0], 0x80);
    // With a five-digit port the reply is 5 + 16 + 9 + 5 + 3 = 38 bytes, so bytes 2 and 3 would be
    // 0 and 38.
    EXPECT_EQ((body[2] << 8) | body[3], n);
    EXPECT_EQ(body[4], CCREP_SERVER_INFO);
    size_t pos = 5;
    // Reads one zero-terminated string and steps over its terminator. If the terminator is
    // missing, pos ends up past the body, later calls return empty strings, and the size check
    // below fails.
    auto str = [&] {
        std::string s;
        while (pos < body.size() && body[pos])
            s += (char)body[pos++];
        pos++;
        return s;
    };
    EXPECT_EQ(str(), "127.0.0.1:" + std::to_string(TestPort()));
    EXPECT_EQ(str(), "Testhost");
    EXPECT_EQ(str(), "e2m3");
    // Exactly three single bytes must remain. This is an ASSERT because they are indexed directly
    // afterwards.
    ASSERT_EQ(pos + 3, body.size());
    // The active connection count set at the start of the test.
    EXPECT_EQ(body[pos], 2);
    EXPECT_EQ(body[pos + 1], 4);
    EXPECT_EQ(body[pos + 2], 3);
}

TEST_F(UdpTest, EmptyDatagramsAreTakenAndTheNextOneIsRead) {
    StartNet();
    int from = PlatNet_OpenUdp(0x7f000001u, 0), to = PlatNet_OpenUdp(0x7f000001u, 0);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    uint32_t ip;
    uint16_t port;
    // The receiver was opened with port 0, so its real port has to be asked for before anything
    // can be sent to it.
    ASSERT_EQ(PlatNet_LocalAddr(to, &ip, &port), 0);
    const byte one[3] = {1, 2, 3};
    // An empty datagram is "waiting" to a peek, which is what makes the reader take it.
    EXPECT_EQ(PlatNet_Send(from, one, 0, 0x7f000001u, port), 0);
    PlatNet_WaitReadable(to, 1.0);
    byte buf[16];
    EXPECT_EQ(PlatNet_Peek(to, buf, sizeof buf), 0);
    // The peek did not remove the first empty datagram, so with these five there are six in front
    // of the three-byte one.
    for (int i = 0; i < 5; i++)
        PlatNet_Send(from, one, 0, 0x7f000001u, port);
    EXPECT_EQ(PlatNet_Send(from, one, 3, 0x7f000001u, port), 3);
    // Loopback delivery is done when the send returns: one read gets past the empties.
    EXPECT_EQ(PlatNet_Receive(to, buf, sizeof buf, &ip, &port), 3);
    EXPECT_EQ(buf[2], 3);
    // Nothing left: the peek and the read both say so.
    EXPECT_EQ(PlatNet_Peek(to, buf, sizeof buf), -1);
    // A read gives 0 when nothing is left, while the peek tells an empty datagram (0) from an
    // empty queue (-1).
    EXPECT_EQ(PlatNet_Receive(to, buf, sizeof buf, &ip, &port), 0);
    PlatNet_Close(from);
    PlatNet_Close(to);
}

struct PartialCase {
    const char *text;
    int result;
    const char *address; // as text, when accepted
};

TEST_F(UdpTest, PartialAddressesTakeTheMissingBytesFromTheOwnAddress) {
    StartNet();
    // The bytes given replace the low end of this address: "10" changes the last byte only,
    // 0xc0a80107 to 0xc0a8010a, and "1.10" the last two. Four bytes replace it completely, and a
    // text without a port takes net_hostport.
    wins_myAddr = 0xc0a80107; // 192.168.1.7
    net_hostport = 26000;
    const PartialCase cases[] = {
        {"10", 0, "192.168.1.10:26000"},
        {"1.10:27000", 0, "192.168.1.10:27000"},
        {"300", -1, nullptr},
        {"10.1.2.3", 0, "10.1.2.3:26000"},
        {"1.2.3.4.5", -1, nullptr},
        {"1000", -1, nullptr},
        {"10x", -1, nullptr},
        {"10:", -1, nullptr},
        {"10:70000", -1, nullptr},
        {"10:27a", -1, nullptr},
    };
    for (const PartialCase &c : cases) {
        NetAddr a;
        EXPECT_EQ(WINS_ResolveName(c.text, &a), c.result) << c.text;
        // A rejected text has no address to compare, and its expected address is null.
        if (c.result == 0) {
            EXPECT_STREQ(WINS_FormatAddr(&a), c.address) << c.text;
        }
    }
    wins_myAddr = 0x7f000001u;
}

TEST_F(UdpTest, AddressTextAndCompare) {
    StartNet();
    NetAddr a, b, c, d;
    ASSERT_EQ(WINS_ParseAddr("10.0.0.1:26000", &a), 0);
    ASSERT_EQ(WINS_ParseAddr("10.0.0.1:26001", &b), 0);
    ASSERT_EQ(WINS_ParseAddr("10.0.0.2:26000", &c), 0);
    d = a;
    // The results are graded: 0 for the same address and port, 1 when only the port differs, -1
    // when the address or the family differs.
    EXPECT_EQ(WINS_CompareAddr(&a, &b), 1);
    EXPECT_EQ(WINS_CompareAddr(&a, &c), -1);
    EXPECT_EQ(WINS_CompareAddr(&a, &d), 0);
    d.family = 6;
    EXPECT_EQ(WINS_CompareAddr(&a, &d), -1);
    EXPECT_STREQ(WINS_FormatAddr(&b), "10.0.0.1:26001");
    EXPECT_EQ(a.family, 2);
    EXPECT_EQ(WINS_PortOf(&b), 26001);
    WINS_SetPortOf(&b, 40000);
    EXPECT_STREQ(WINS_FormatAddr(&b), "10.0.0.1:40000");
    // A name goes through the bounded look-up and gets the host port.
    ASSERT_EQ(WINS_ResolveName("localhost", &a), 0);
    EXPECT_STREQ(WINS_FormatAddr(&a), ("127.0.0.1:" + std::to_string(net_hostport)).c_str());
    // In order: no port, three bytes only, letters, a byte above 255, an empty port, a port above
    // 65535. Unlike WINS_ResolveName, the parser fills nothing in, so the port is required.
    const char *bad[] = {"10.0.0.1", "10.0.0:5", "a.b.c.d:1", "10.0.0.256:1", "10.0.0.1:", "10.0.0.1:99999"};
    for (const char *t : bad)
        EXPECT_EQ(WINS_ParseAddr(t, &a), -1) << t;
}

// True when the machine name is answered by the hosts file, so its look-up sends nothing anywhere.
bool MachineNameIsLocal() {
    char name[256] = {};
    if (PlatNet_HostName(name, sizeof name) != 0) return false;
    std::string hosts = testsupport::ReadFile("/etc/hosts");
    size_t at = 0;
    std::string n = name;
    while ((at = hosts.find(n, at)) != std::string::npos) {
        bool startOk = at > 0 && (hosts[at - 1] == ' ' || hosts[at - 1] == '\t');
        size_t end = at + n.size();
        bool endOk = end >= hosts.size() || hosts[end] == ' ' || hosts[end] == '\t' || hosts[end] == '\n';
        if (startOk && endOk) return true;
        at = end;
    }
    return false;
}

TEST_F(UdpTest, OwnAddressIsNotLoopbackWhenTheMachineHasARealOne) {
    if (!MachineNameIsLocal()) GTEST_SKIP() << "the machine name would need a name server";
    args.Set({"-port", std::to_string(TestPort())});
    sys_fatalHook = ThrowFatal;
    net_clockHook = TestClock;
    svs.clients = ClientTable().data();
    svs.maxclients = svs.maxclientslimit = 4;
    NET_Init();
    // Starting up alone does not look the own address up; the placeholder text stands until
    // listening begins.
    EXPECT_STREQ(my_tcpip_address, "INADDR_ANY");
    // Listening looks the own address up; it binds the accept socket but sends nothing.
    Cmd_ExecuteText(src_command, "listen 1");
    uint32_t real;
    // Without a real interface, loopback is an acceptable result, so the check applies only when
    // one is found. The top byte is compared because all of 127.x.x.x is loopback.
    if (PlatNet_FirstInterfaceAddr(&real) == 0) {
        EXPECT_NE(wins_myAddr >> 24, 127u) << my_tcpip_address;
    }
    Cmd_ExecuteText(src_command, "listen 0");
    wins_myAddr = 0;
}

TEST_F(UdpTest, IpSwitchMustNameAnAddress) {
    // Paired by index with the messages below: a missing value, an incomplete address, and a host
    // name, which is refused here although WINS_ResolveName accepts it.
    const std::vector<std::vector<std::string>> argsets = {{"-ip"}, {"-ip", "127.0.0"}, {"-ip", "localhost"}};
    const char *messages[] = {"NET_Init: you must specify an IP address after -ip",
                              "127.0.0 is not a valid IP address", "localhost is not a valid IP address"};
    for (size_t i = 0; i < argsets.size(); i++) {
        args.Set(argsets[i]);
        try {
            WINS_Init();
            // Reached only if WINS_Init returns normally; it ends the test, so the remaining
            // argument sets are not tried.
            FAIL() << "no fatal error";
        } catch (const SysFatalException &e) {
            EXPECT_EQ(e.message, messages[i]);
        }
    }
}

TEST_F(UdpTest, NoUdpLeavesTheDriverOff) {
    StartNet({"-noudp"});
    EXPECT_FALSE(net_landrivers[0].initialized);
    EXPECT_TRUE(net_drivers[1].initialized); // the datagram driver itself still starts
}

TEST_F(UdpTest, BroadcastAddressComesFromTheEnvironment) {
    StartNet();
    const char *env = getenv("SARDOVIN_BROADCAST");
    // Two settings have a known result; with any other value in the variable the test checks
    // nothing.
    if (env && Str_Compare(env, "127.255.255.255") == 0) {
        EXPECT_EQ(wins_broadcastIp, 0x7fffffffu);
    } else if (!env) {
        EXPECT_EQ(wins_broadcastIp, 0xffffffffu);
    }
}

// The server half of the two-process test: started by the test below in a process of its own, it
// echoes every message back the way it came until the client says "bye" (or 20 s pass).
TEST_F(UdpTest, DISABLED_EchoServerRole) {
    const char *portText = getenv("SARDOVIN_NET_ECHO_PORT");
    // The port comes only from the parent process, so running this role by hand without the
    // variable fails at once.
    ASSERT_NE(portText, nullptr);
    args.Set({"-ip", "127.0.0.1", "-port", portText, "-listen"});
    net_clockHook = TestClock;
    svs.clients = ClientTable().data();
    svs.maxclients = svs.maxclientslimit = 4;
    NET_Init();
    ASSERT_NE(wins_acceptSocket, -1);
    printf("echo server ready\n");
    fflush(stdout);
    zsocket *conn = nullptr;
    int echoed = 0;
    double end = SetNetTime() + 20;
    while (SetNetTime() < end) {
        if (!conn) {
            conn = NET_AcceptNew();
            PlatNet_Sleep(0.0005);
            continue;
        }
        int r = NET_GetMessage(conn);
        // A lost connection fails this test, which the parent sees as a non-zero exit code.
        ASSERT_GE(r, 0);
        if (r == 0) {
            PlatNet_Sleep(0.0002);
            continue;
        }
        // Copied before anything else is read, because the wait for readiness below calls
        // NET_GetMessage again and could replace the current message.
        std::vector<byte> copy = CurrentMessage();
        sizebuf m = MakeMessage(copy);
        // Unreliable messages go back without waiting for readiness and are left out of the count,
        // as the client may send several.
        if (r == 2) {
            ASSERT_EQ(NET_SendUnreliable(conn, &m), 1);
            continue;
        }
        // Leaves before the echo and the count, so the farewell is neither answered nor included
        // in the total.
        if (copy == std::vector<byte>{'b', 'y', 'e'}) break;
        for (int i = 0; i < 20000 && !NET_ReadyToSend(conn); i++) {
            ASSERT_GE(NET_GetMessage(conn), 0);
            PlatNet_Sleep(0.0002);
        }
        ASSERT_EQ(NET_SendMessage(conn, &m), 1);
        echoed++;
    }
    // Let the last acknowledgements go out before the process ends.
    for (int i = 0; i < 200 && conn && !NET_ReadyToSend(conn); i++) {
        NET_GetMessage(conn);
        PlatNet_Sleep(0.001);
    }
    printf("echoed %d\n", echoed);
}

TEST_F(UdpTest, TwoProcessesConnectAndEchoMessages) {
    // The neighbouring port keeps the child apart from this process, which uses TestPort itself.
    int serverPort = TestPort() + 1;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testsupport::RunResult child{-1, ""};
    // RunCommand blocks until the child ends, so it gets its own thread. That thread writes child,
    // which may be read only after the join.
    std::thread serverProcess([&] {
        child = testsupport::RunCommand("SARDOVIN_NET_ECHO_PORT=" + std::to_string(serverPort) + " " + self +
                                            " --gtest_also_run_disabled_tests"
                                            " --gtest_filter=UdpTest.DISABLED_EchoServerRole",
                                        "", 40);
    });
    StartNet(); // a client: not listening
    zsocket *conn = nullptr;
    // The other process may still be starting: the handshake itself retries for 7.5 s.
    for (int attempt = 0; attempt < 3 && !conn; attempt++)
        conn = NET_OpenConnection(("127.0.0.1:" + std::to_string(serverPort)).c_str());
    // No ASSERT may stand between starting the thread and joining it: an early return would
    // destroy a joinable std::thread, which terminates the process. A failed connection is
    // therefore reported after the join.
    if (conn) {
        const int sizes[] = {1, 8000, 8001, 16384, 300};
        for (int size : sizes) {
            std::vector<byte> a = Pattern(size, size + 1);
            sizebuf m = MakeMessage(a);
            EXPECT_EQ(NET_SendMessage(conn, &m), 1) << size;
            int r = 0;
            for (int i = 0; i < 20000 && r != 1; i++) {
                r = NET_GetMessage(conn);
                if (r == 0) PlatNet_Sleep(0.0005);
                if (r < 0) break;
            }
            EXPECT_EQ(r, 1) << size;
            EXPECT_EQ(CurrentMessage(), a) << size;
        }
        std::vector<byte> u = Pattern(900, 77);
        sizebuf mu = MakeMessage(u);
        bool gotUnreliable = false;
        // Unreliable traffic may be lost; a few tries are allowed.
        for (int tries = 0; tries < 10 && !gotUnreliable; tries++) {
            EXPECT_EQ(NET_SendUnreliable(conn, &mu), 1);
            for (int i = 0; i < 2000 && !gotUnreliable; i++) {
                int r = NET_GetMessage(conn);
                // A message with other content does not end the wait; the loop keeps reading for
                // the expected one.
                if (r == 2) gotUnreliable = CurrentMessage() == u;
                if (r == 0) PlatNet_Sleep(0.0005);
            }
        }
        EXPECT_TRUE(gotUnreliable);
        std::vector<byte> bye = {'b', 'y', 'e'};
        sizebuf mb = MakeMessage(bye);
        for (int i = 0; i < 20000 && !NET_ReadyToSend(conn); i++) {
            NET_GetMessage(conn);
            PlatNet_Sleep(0.0005);
        }
        EXPECT_EQ(NET_SendMessage(conn, &mb), 1);
        // Keeps serving the connection until the farewell is acknowledged; if it got lost, the
        // server would run to its 20 s limit.
        for (int i = 0; i < 2000 && !NET_ReadyToSend(conn); i++) {
            NET_GetMessage(conn);
            PlatNet_Sleep(0.0005);
        }
    }
    serverProcess.join();
    ASSERT_NE(conn, nullptr) << child.output;
    EXPECT_EQ(child.exitCode, 0) << child.output;
    // One echo for each of the five sizes; neither the unreliable tries nor the farewell add to
    // it.
    EXPECT_NE(child.output.find("echoed 5"), std::string::npos) << child.output;
}

TEST(UdpNames, MachineNameBecomesTheServerName) {
    const std::pair<const char *, const char *> cases[] = {
        {"host.example.com", "host"},
        {"192.168.1.7", "192.168.1.7"},
        {"averyveryverylongname", "averyveryverylo"},
        {"abcdefghijklmnop.x", "abcdefghijklmno"},
        {"vm", "vm"},
        {"10.0.0.1x.lan", "10"},
    };
    for (const auto &c : cases) {
        char name[256] = {};
        Str_Copy(name, c.first);
        WINS_CutMachineName(name);
        EXPECT_STREQ(name, c.second) << c.first;
    }
}

} // namespace
