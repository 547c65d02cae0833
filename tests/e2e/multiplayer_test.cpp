// The demo game on a dedicated server on 127.0.0.1 with clients in this process that speak the
// protocol over UDP: sixteen players all enter on start points of their own and can walk; one who
// leaves leaves no solid body behind; and a jump reaches the test room's ledge at the slowest and
// at the usual server frame rate.
#include "../server/sv_env.h"

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace svenv;

namespace {

struct ServerProcess {
    pid_t pid = -1;
    std::string log;
    void Start(const std::string &dir, int port, const std::vector<std::string> &extra) {
        log = dir + "/server.log";
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            freopen("/dev/null", "r", stdin);
            freopen(log.c_str(), "w", stdout);
            std::string portText = std::to_string(port);
            std::vector<std::string> words = {
                SARDOVIN_EXE, "-basedir", SARDOVIN_BINARY_DIR "/demo", "-port", portText, "-ip", "127.0.0.1"};
            words.insert(words.end(), extra.begin(), extra.end());
            std::vector<char *> argv;
            for (std::string &w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(SARDOVIN_EXE, argv.data());
            _exit(127);
        }
    }
    ~ServerProcess() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 50; i++) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One player: the connection, the entity it sees through (set view), and its last known origin.
struct Player {
    Client c;
    int entity = 0;
    float origin[3] = {0, 0, 0};
    bool seen = false;

    // Reads everything and takes the newest origin of its own entity from the entity updates.
    void Read() {
        c.datagrams.clear();
        c.Pump();
        for (const Command &cmd : c.Find(svc_setview))
            if (cmd.raw.size() >= 3) entity = cmd.raw[1] | cmd.raw[2] << 8;
        for (auto &d : c.datagrams)
            for (const Command &cmd : Split(d)) {
                if (cmd.code != 0x80 || cmd.raw.empty()) continue;
                const std::vector<byte> &r = cmd.raw;
                size_t at = 1;
                uint32_t bits = r[0];
                if ((bits & 0x1) && at < r.size()) bits |= (uint32_t)r[at++] << 8;
                if ((bits & 0x8000) && at < r.size()) bits |= (uint32_t)r[at++] << 16;
                if ((bits & 0x800000) && at < r.size()) bits |= (uint32_t)r[at++] << 24;
                int num = 0;
                if (bits & 0x4000) {
                    if (at + 2 > r.size()) continue;
                    num = r[at] | r[at + 1] << 8;
                    at += 2;
                } else {
                    if (at >= r.size()) continue;
                    num = r[at++];
                }
                if (!entity || num != entity) continue;
                for (uint32_t b : {0x400u, 0x40u, 0x800u, 0x1000u, 0x2000u})
                    if (bits & b) at++;
                // Origin components against the baseline, each followed by its angle.
                float o[3] = {0, 0, 0};
                const uint32_t originBits[3] = {0x2, 0x4, 0x8}, angleBits[3] = {0x100, 0x10, 0x200};
                bool ok = true;
                for (int k = 0; k < 3; k++) {
                    if (bits & originBits[k]) {
                        if (at + 2 > r.size()) ok = false;
                        if (!ok) break;
                        o[k] = (int16_t)(r[at] | r[at + 1] << 8) / 8.0f;
                        at += 2;
                    }
                    if (bits & angleBits[k]) at++;
                }
                if (!ok) continue;
                std::copy(o, o + 3, origin);
                seen = true;
            }
        c.reliable.clear();
    }
    void SendWhenReady(const std::string &text) {
        for (int i = 0; i < 300 && !NET_ReadyToSend(c.sock); i++) {
            Read();
            Sleep(5);
        }
        c.SendString(text);
    }
    bool WaitFor(int stage) {
        for (int i = 0; i < 400 && c.signon < stage; i++) {
            Read();
            Sleep(10);
        }
        return c.signon >= stage;
    }
};

// Connecting to a name that is not in the host cache starts a server search first (1.5 s each);
// the cache names the server under test by its own address, so the connects go straight to it.
void NameServer(const std::string &address) {
    hostCacheCount = 1;
    std::memset(&hostcache[0], 0, sizeof hostcache[0]);
    snprintf(hostcache[0].name, sizeof hostcache[0].name, "%s", address.c_str());
    snprintf(hostcache[0].cname, sizeof hostcache[0].cname, "%s", address.c_str());
}

struct MultiplayerTest : ::testing::Test {
    testsupport::TempDir dir;
    ServerProcess server;
    std::vector<std::unique_ptr<Player>> players;
    std::string address;

    void StartServer(int portOffset, const std::vector<std::string> &extra) {
        Init(16, true);
        int port = 24000 + portOffset + getpid() % 1000;
        address = "127.0.0.1:" + std::to_string(port);
        NameServer(address);
        server.Start(dir.path, port, extra);
        Sleep(1500);
    }
    std::string Log() { return testsupport::ReadFile(server.log); }
    // Connects `n` players named p0, p1, ... and signs them all on, a stage at a time.
    void JoinAll(int n) {
        size_t first = players.size();
        for (int i = 0; i < n; i++) {
            players.push_back(std::make_unique<Player>());
            Player &p = *players.back();
            for (int attempt = 0; attempt < 10 && !p.c.sock; attempt++) {
                p.c.sock = NET_OpenConnection(address.c_str());
                if (!p.c.sock) Sleep(300);
            }
            ASSERT_NE(p.c.sock, nullptr) << Log();
        }
        auto all = [&](const std::function<void(Player &, size_t)> &f) {
            for (size_t i = first; i < players.size(); i++)
                f(*players[i], i);
        };
        auto waitAll = [&](int stage) {
            for (int t = 0; t < 600; t++) {
                bool done = true;
                all([&](Player &p, size_t) {
                    p.Read();
                    done = done && p.c.signon >= stage;
                });
                if (done) return true;
                Sleep(10);
            }
            return false;
        };
        ASSERT_TRUE(waitAll(1)) << Log();
        all([](Player &p, size_t) { p.SendWhenReady("prespawn"); });
        ASSERT_TRUE(waitAll(2)) << Log();
        all([](Player &p, size_t i) { p.SendWhenReady("name p" + std::to_string(i)); });
        all([](Player &p, size_t) { p.SendWhenReady("spawn"); });
        ASSERT_TRUE(waitAll(3)) << Log();
        all([](Player &p, size_t) { p.SendWhenReady("begin"); });
    }
    // Leaves the game as a client does: a disconnect message, then the connection closes.
    void Leave(Player &p) {
        byte data[8];
        sizebuf b = {};
        b.data = data;
        b.maxsize = sizeof data;
        MSG_PutByte(&b, clc_disconnect);
        NET_SendUnreliable(p.c.sock, &b);
        NET_CloseZSocket(p.c.sock);
        p.c.sock = nullptr;
    }
    // Every player sends a move for about `ms` milliseconds while all read.
    void Move(const std::function<void(size_t, float[3], int &, int &)> &each, int ms) {
        for (int t = 0; t < ms; t += 30) {
            for (size_t i = 0; i < players.size(); i++) {
                if (!players[i] || !players[i]->c.sock) continue;
                float angles[3] = {0, 0, 0};
                int forward = 0, buttons = 0;
                each(i, angles, forward, buttons);
                players[i]->c.SendMove(0, angles, forward, 0, 0, buttons, 0);
            }
            Sleep(30);
            for (auto &p : players)
                if (p && p->c.sock) p->Read();
        }
    }
    void Settle() {
        Move([](size_t, float[3], int &, int &) {}, 600);
    }
    ~MultiplayerTest() override {
        for (auto &p : players)
            if (p && p->c.sock) NET_CloseZSocket(p->c.sock);
    }
};

struct SixteenPlayers : MultiplayerTest, ::testing::WithParamInterface<const char *> {};

// A dedicated server plays deathmatch unless told otherwise; co-op uses the player start and the
// co-op points.
INSTANTIATE_TEST_SUITE_P(Games, SixteenPlayers, ::testing::Values("deathmatch", "coop"),
                         [](const auto &info) { return std::string(info.param); });

TEST_P(SixteenPlayers, EnterOnFreeStartPointsAndWalk) {
    std::vector<std::string> args = {"-dedicated", "16", "+map", "start"};
    if (std::string(GetParam()) == "coop") args = {"-dedicated", "16", "+coop", "1", "+map", "start"};
    StartServer(std::string(GetParam()) == "coop" ? 20 : 0, args);
    JoinAll(16);
    if (HasFatalFailure()) return;
    Settle();
    // No two players overlap: their 32 x 32 boxes lie apart.
    for (size_t i = 0; i < players.size(); i++) {
        ASSERT_TRUE(players[i]->seen) << "player " << i << "\n" << Log();
        for (size_t j = 0; j < i; j++) {
            const float *a = players[i]->origin, *b = players[j]->origin;
            EXPECT_TRUE(std::fabs(a[0] - b[0]) >= 32 || std::fabs(a[1] - b[1]) >= 32)
                << "players " << j << " and " << i << " at " << a[0] << " " << a[1];
        }
    }
    // Two neighbours in a row, 64 apart east to west, with nobody between them.
    int west = -1, east = -1;
    for (size_t i = 0; i < players.size() && west < 0; i++)
        for (size_t j = 0; j < players.size(); j++) {
            const float *a = players[i]->origin, *b = players[j]->origin;
            if (std::fabs(a[1] - b[1]) < 1 && std::fabs(b[0] - a[0] - 64) < 1) {
                west = (int)i;
                east = (int)j;
                break;
            }
        }
    ASSERT_GE(west, 0) << "start points 64 apart in a row";

    // Everyone walks north for a while and gets somewhere.
    std::vector<std::array<float, 3>> before;
    for (auto &p : players)
        before.push_back({p->origin[0], p->origin[1], p->origin[2]});
    Move(
        [](size_t, float a[3], int &forward, int &) {
            a[1] = 90;
            forward = 320;
        },
        600);
    Settle();
    for (size_t i = 0; i < players.size(); i++)
        EXPECT_GT(players[i]->origin[1] - before[i][1], 8) << "player " << i << " walked north";

    // Back where they were is not needed: the east neighbour leaves, and the west one walks east
    // through the place where its body stands.
    float eastX = players[(size_t)east]->origin[0], eastY = players[(size_t)east]->origin[1];
    float westY = players[(size_t)west]->origin[1];
    Leave(*players[(size_t)east]);
    Settle();
    float startX = players[(size_t)west]->origin[0];
    Move(
        [&](size_t i, float a[3], int &forward, int &) {
            if ((int)i == west) forward = 320;
            a[1] = 0;
        },
        450);
    Settle();
    const float *w = players[(size_t)west]->origin;
    if (std::fabs(westY - eastY) < 1) {
        EXPECT_GT(w[0], eastX + 8) << "walked through the body that stood at " << eastX << " from " << startX;
    }
    EXPECT_EQ(Log().find("Program error"), std::string::npos) << Log();
}

// Holding forward toward the ledge and pressing jump again and again: the player ends on top of it
// (40 units up, the origin 24 above the feet), at 10 and at 20 server frames a second.
TEST_F(MultiplayerTest, AJumpReachesTheTestRoomLedgeAtEveryServerRate) {
    int offset = 100;
    for (const char *ticrate : {"0.1", "0.05"}) {
        SCOPED_TRACE(std::string("sys_ticrate ") + ticrate);
        ServerProcess one;
        Init(16, true);
        int port = 24000 + offset + getpid() % 1000;
        offset += 3;
        address = "127.0.0.1:" + std::to_string(port);
        NameServer(address);
        one.Start(dir.path, port, {"-dedicated", "+sys_ticrate", ticrate, "+map", "test1"});
        Sleep(1500);
        server.log = one.log;
        players.clear();
        JoinAll(1);
        if (HasFatalFailure()) return;
        Player &p = *players.back();
        Settle();
        ASSERT_TRUE(p.seen) << Log();
        // The first deathmatch point is in the south-west corner, below the ledge in the north-west.
        EXPECT_NEAR(p.origin[0], -232, 1);
        float highest = -1000;
        int frame = 0;
        Move(
            [&](size_t, float a[3], int &forward, int &buttons) {
                a[1] = 90;
                forward = 320;
                buttons = (frame++ / 4) % 2 ? 2 : 0;
            },
            2500);
        Settle();
        highest = p.origin[2];
        EXPECT_GE(highest, 63) << "on the ledge at " << p.origin[0] << " " << p.origin[1] << " "
                               << p.origin[2];
        EXPECT_GT(p.origin[1], 128) << "above the ledge";
        Leave(p);
    }
}

} // namespace
