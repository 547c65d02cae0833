// The real dedicated server on 127.0.0.1 against what a hostile or unlucky peer sends: empty
// datagrams, bursts of junk control traffic, a connect repeated after its accept was lost, and a quit
// while a client that never answers is attached.
#include "fake_lan.h" // the control packet builder and reader
#include "../../platform/plat_net.h"

#include "support.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace nettest;

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr uint32_t LOCALHOST = 0x7f000001u;

// A dedicated server process on the demo map, its console fed through a pipe.
struct DedicatedServer {
    testsupport::TempDir dir;
    pid_t pid = -1;
    int console = -1;
    int port = 0;

    void Start() {
        std::random_device rd;
        port = 30000 + (int)(rd() % 30000);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            int log = open((dir.path + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            if (chdir(dir.path.c_str()) != 0) _exit(127);
            std::string portText = std::to_string(port), base = testsupport::DemoBase();
            execl(SARDOVIN_EXE, SARDOVIN_EXE, "-dedicated", "-basedir", base.c_str(), "-port",
                  portText.c_str(), "-ip", "127.0.0.1", "+map", "test1", (char *)nullptr);
            _exit(127);
        }
        close(fds[0]);
        console = fds[1];
    }
    void Type(const std::string &line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(console, text.data(), text.size()), (ssize_t)text.size());
    }
    std::string Log() const { return testsupport::ReadFile(dir.path + "/server.log"); }
    // The exit code once the process has ended within the time, -1 otherwise.
    int WaitExit(double seconds) {
        double end = Now() + seconds;
        int status = 0;
        while (Now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    ~DedicatedServer() {
        if (console != -1) close(console);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A raw UDP socket on 127.0.0.1 playing the other end.
struct Peer {
    int sock = PlatNet_OpenUdp(LOCALHOST, 0);
    ~Peer() {
        if (sock >= 0) PlatNet_Close(sock);
    }
    uint16_t Port() const {
        uint32_t ip;
        uint16_t port = 0;
        PlatNet_LocalAddr(sock, &ip, &port);
        return port;
    }
    void Send(const std::vector<byte> &packet, int port) const {
        ASSERT_EQ(PlatNet_Send(sock, packet.data(), (int)packet.size(), LOCALHOST, (uint16_t)port),
                  (int)packet.size());
    }
    // The next datagram from that port within the time, empty when none came.
    std::vector<byte> Receive(int fromPort, double seconds) const {
        double end = Now() + seconds;
        byte buf[NET_DATAGRAMSIZE];
        while (Now() < end) {
            PlatNet_WaitReadable(sock, 0.01);
            uint32_t ip;
            uint16_t port;
            int n = PlatNet_Receive(sock, buf, sizeof buf, &ip, &port);
            if (n > 0 && port == fromPort) return std::vector<byte>(buf, buf + n);
        }
        return {};
    }
    // A control request and its reply.
    ControlReader Ask(const std::vector<byte> &request, int port, double seconds) const {
        Send(request, port);
        return ControlReader{Receive(port, seconds)};
    }
};

std::vector<byte> ServerInfoRequest() {
    return ControlBuilder().Byte(CCREQ_SERVER_INFO).String("ZARTH").Byte(3).Build();
}
std::vector<byte> ConnectRequest() {
    return ControlBuilder().Byte(CCREQ_CONNECT).String("ZARTH").Byte(3).Build();
}

class HostilePeer : public ::testing::Test {
  protected:
    DedicatedServer server;

    void SetUp() override {
        if (!testsupport::HaveDemo()) GTEST_SKIP() << "no demo map yet";
        server.Start();
        // Up once it answers a query with its map.
        Peer probe;
        for (int i = 0; i < 100; i++) {
            ControlReader r = probe.Ask(ServerInfoRequest(), server.port, 0.1);
            if (r.Code() == CCREP_SERVER_INFO) {
                r.String();
                r.String();
                if (r.String() == "test1") return;
            }
        }
        FAIL() << "the server did not come up\n" << server.Log();
    }
};

TEST_F(HostilePeer, EmptyDatagramsAreReadAndDroppedOnEverySocket) {
    Peer attacker, player;
    // On the accepting socket: the query and the connect behind it are still answered at once.
    attacker.Send({}, server.port);
    ControlReader info = player.Ask(ServerInfoRequest(), server.port, 1.0);
    EXPECT_EQ(info.Code(), CCREP_SERVER_INFO) << server.Log();
    attacker.Send({}, server.port);
    ControlReader accept = player.Ask(ConnectRequest(), server.port, 1.0);
    ASSERT_EQ(accept.Code(), CCREP_ACCEPT) << server.Log();
    int connPort = accept.Long();

    // On the connection's own socket: a run of empty datagrams ahead of a reliable message does not
    // hold it back for one frame each; its acknowledgement comes at once.
    for (int i = 0; i < 60; i++)
        player.Send({}, connPort);
    player.Send(Packet(NETFLAG_DATA | NETFLAG_EOM, 9, 0, {clc_nop}), connPort);
    double end = Now() + 1.0;
    bool acked = false;
    while (!acked && Now() < end) {
        std::vector<byte> p = player.Receive(connPort, end - Now());
        acked = p.size() == 8 && Big32(p.data()) == (NETFLAG_ACK | 8) && Big32(p.data() + 4) == 0;
    }
    EXPECT_TRUE(acked) << server.Log();
}

TEST_F(HostilePeer, JunkControlBurstDoesNotHoldBackARealConnect) {
    Peer attacker, player;
    std::vector<std::vector<byte>> junk = {
        ControlBuilder().Byte(0x7e).String("junk").Build(),                   // no such request
        ControlBuilder().Byte(CCREQ_CONNECT).String("OTHER").Byte(3).Build(), // another game
        ControlBuilder().Byte(CCREQ_SERVER_INFO).Build(NETFLAG_CTL, 5),       // a length that lies
        {0x12, 0x34},                                                         // too short
    };
    for (int i = 0; i < 200; i++)
        attacker.Send(junk[i % junk.size()], server.port);
    double start = Now();
    ControlReader accept = player.Ask(ConnectRequest(), server.port, 1.0);
    EXPECT_EQ(accept.Code(), CCREP_ACCEPT) << Now() - start << " s\n" << server.Log();
    EXPECT_EQ(player.Ask(ServerInfoRequest(), server.port, 1.0).Code(), CCREP_SERVER_INFO);
}

// The players line and the address lines of `status`, once it has printed them.
std::string StatusAfter(DedicatedServer &server, size_t logSize) {
    server.Type("status");
    for (int i = 0; i < 200; i++) {
        std::string log = server.Log();
        size_t at = log.find("players:", logSize);
        if (at != std::string::npos && log.find("\n\n", at) != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the client lines follow
            return server.Log().substr(at);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

TEST_F(HostilePeer, ConnectRepeatedAfterALostAcceptKeepsOneConnection) {
    Peer player;
    ControlReader first = player.Ask(ConnectRequest(), server.port, 1.0);
    ASSERT_EQ(first.Code(), CCREP_ACCEPT) << server.Log();
    int firstPort = first.Long();
    // The client never saw that accept and asks again after its 2.5 s wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ControlReader again = player.Ask(ConnectRequest(), server.port, 1.0);
    ASSERT_EQ(again.Code(), CCREP_ACCEPT) << server.Log();
    EXPECT_EQ(again.Long(), firstPort);

    std::string status = StatusAfter(server, server.Log().size());
    EXPECT_NE(status.find("players: 1 active"), std::string::npos) << status;
    std::string address = "127.0.0.1:" + std::to_string(player.Port());
    size_t at = status.find(address);
    EXPECT_NE(at, std::string::npos) << status;
    EXPECT_EQ(status.find(address, at + 1), std::string::npos) << status;
}

TEST_F(HostilePeer, QuitWithASilentClientWaitsNoLongerThanTheFlushLimit) {
    Peer player;
    ASSERT_EQ(player.Ask(ConnectRequest(), server.port, 1.0).Code(), CCREP_ACCEPT) << server.Log();
    // The client takes nothing: its level information and the disconnect notice are never
    // acknowledged. The shutdown gives up on it after 3 s in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double start = Now();
    server.Type("quit");
    int code = server.WaitExit(4.7);
    EXPECT_EQ(code, 0) << Now() - start << " s\n" << server.Log();
    EXPECT_NE(server.Log().find("Host_ShutdownServer: NET_SendToAll failed for 1 clients"), std::string::npos)
        << server.Log();
}

} // namespace
