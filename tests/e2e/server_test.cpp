// The real executable as a dedicated server on 127.0.0.1: it spawns the demo map from the command
// line, prints its status table, and a client in this process signs on over UDP and sees its moves
// carried out.
#include "../server/sv_env.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace svenv;

namespace {

std::string PortArg(int port) {
    return " -port " + std::to_string(port) + " -ip 127.0.0.1";
}

TEST(DedicatedServer, SpawnsTheMapFromTheCommandLineAndPrintsStatus) {
    if (!testsupport::HaveDemo()) GTEST_SKIP() << "no demo map yet";
    testsupport::TempDir dir;
    // The process id spreads parallel runs over ports 26500 to 27499: pid 12345 gives 26845. The
    // client test below starts at 27600, so the two ranges never meet.
    int port = 26500 + getpid() % 1000;
    // The status line waits a moment so that the map has spawned and frames have run.
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path +
            " && (sleep 2; echo status; sleep 1; echo quit) | " SARDOVIN_EXE " -dedicated -basedir " +
            testsupport::DemoBase() + PortArg(port) + " +map test1",
        "", 30);
    // The status of a shell pipeline is that of its last command, so this is the server's own exit
    // code after "quit", not that of the echoes.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Couldn't spawn server"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("version: 1.09\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("map:     test1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("players: 0 active (8 max)\n\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR:"), std::string::npos) << r.output;
}

// The server process under test, ended when the test ends.
struct ServerProcess {
    // -1 means there is no process to stop. The destructor must test for it, because kill(-1, ...)
    // would signal every process the user may signal.
    pid_t pid = -1;
    void Start(const std::string &dir, int port) {
        pid = fork();
        if (pid == 0) {
            // The child leaves only through execl or _exit. It must not return into the test
            // runner, and _exit skips the exit handlers and buffered output inherited from the
            // parent.
            if (chdir(dir.c_str()) != 0) _exit(127);
            // No input: the console reads nothing and the server runs until it is stopped.
            freopen("/dev/null", "r", stdin);
            freopen((dir + "/server.log").c_str(), "w", stdout);
            std::string portText = std::to_string(port);
            std::string base = testsupport::DemoBase();
            execl(SARDOVIN_EXE, SARDOVIN_EXE, "-dedicated", "-basedir", base.c_str(), "-port",
                  portText.c_str(), "-ip", "127.0.0.1", "+map", "test1", (char *)nullptr);
            _exit(127);
        }
    }
    // Asks politely first and polls for about 5 s (50 x 100 ms), then kills. Either way waitpid
    // collects the child, so no zombie is left.
    ~ServerProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 50; i++) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(DedicatedServer, AClientOverUdpSignsOnAndMoves) {
    if (!testsupport::HaveDemo()) GTEST_SKIP() << "no demo map yet";
    testsupport::TempDir dir;
    int port = 27600 + getpid() % 1000;
    // Declared after dir, so it is destroyed first: the server has ended before its working
    // directory goes away.
    ServerProcess server;
    server.Start(dir.path, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    Init(4, true);
    Client c;
    std::string address = "127.0.0.1:" + std::to_string(port);
    for (int attempt = 0; attempt < 5 && !c.sock; attempt++) {
        c.sock = NET_OpenConnection(address.c_str());
        if (!c.sock) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_NE(c.sock, nullptr) << testsupport::ReadFile(dir.file("server.log"));

    // Pumps until the sign-on reaches the stage, giving up after 200 rounds of 20 ms, about 4 s.
    // The result tells arrival from a timeout.
    auto waitFor = [&](int stage) {
        for (int i = 0; i < 200 && c.signon < stage; i++) {
            c.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return c.signon >= stage;
    };
    // Keeps pumping while the socket is not ready, so incoming traffic is still handled; after
    // about 2 s the text is sent regardless.
    auto sendWhenReady = [&](const std::string &text) {
        for (int i = 0; i < 200 && !NET_ReadyToSend(c.sock); i++) {
            c.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        c.SendString(text);
    };
    ASSERT_TRUE(waitFor(1)) << testsupport::ReadFile(dir.file("server.log"));
    sendWhenReady("prespawn");
    ASSERT_TRUE(waitFor(2));
    // The first client slot's baseline: the player model's index from the level information, colormap 1,
    // everything else still zero before the spawn.
    std::vector<Command> info = c.Find(svc_serverinfo);
    ASSERT_EQ(info.size(), 1u);
    int playerModel = 0;
    {
        const std::vector<byte> &raw = info[0].raw;
        // raw includes the command byte itself; the level message starts at offset 7.
        size_t at = 7;
        while (at < raw.size() && raw[at])
            at++; // the level message
        at++;
        // The model names follow one another, each ended by a zero, and an empty name ends the
        // list. Counting starts at 1, which leaves 0 to mean "not found". "progs/player.mdl" has
        // 16 characters, so it advances the offset by 17.
        for (int index = 1; at < raw.size() && raw[at]; index++) {
            std::string name((const char *)raw.data() + at);
            if (name == "progs/player.mdl") playerModel = index;
            at += name.size() + 1;
        }
    }
    ASSERT_GT(playerModel, 0);
    const vec3_t zero = {0, 0, 0};
    // Built with the engine's own writers and compared as a whole command, so one differing byte
    // is enough to miss.
    std::vector<byte> golden = Bytes([&](sizebuf *b) {
        MSG_PutByte(b, svc_spawnbaseline);
        MSG_PutShort(b, 1);
        SV_WriteBaselineBody(b, playerModel, 0, 1, 0, zero, zero);
    });
    bool sawPlayerBaseline = false;
    for (const Command &cmd : c.Find(svc_spawnbaseline))
        if (cmd.raw == golden) sawPlayerBaseline = true;
    EXPECT_TRUE(sawPlayerBaseline);
    sendWhenReady("name Udp");
    sendWhenReady("spawn");
    ASSERT_TRUE(waitFor(3));
    sendWhenReady("begin");

    // Walk forward; the updates of our own entity (number 1) must show the x coordinate growing.
    const float angles[3] = {0, 0, 0};
    // Impossible start values: a decoded coordinate lies between -4096 and 4096, so a firstX above
    // 1e8 means that no update has been seen.
    float firstX = 1e9f, lastX = -1e9f;
    for (int i = 0; i < 60; i++) {
        // With all angles zero, forward points along +x.
        c.SendMove(0, angles, 320, 0, 0, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.datagrams.clear();
        c.Pump();
        for (auto &d : c.datagrams)
            for (const Command &cmd : Split(d)) {
                if (cmd.code != 0x80 || cmd.raw.size() < 4) continue;
                uint32_t bits = cmd.raw[0];
                size_t at = 1;
                // The flags grow by a byte when bit 0x1 is set, and by another for 0x8000. Bytes
                // 0x83 0x04 give 0x483: the entity number is the single byte at 2, one field
                // (0x400) fills byte 3, and x is at 4 and 5.
                if (bits & 1) bits |= (uint32_t)cmd.raw[at++] << 8;
                if (bits & 0x8000) bits |= (uint32_t)cmd.raw[at++] << 16;
                int num = (bits & 0x4000) ? (cmd.raw[at] | (cmd.raw[at + 1] << 8)) : cmd.raw[at];
                at += (bits & 0x4000) ? 2 : 1;
                if (num != 1 || !(bits & 0x2)) continue;
                // Each of these flags stands for one byte sent before x, which has to be stepped
                // over.
                for (uint32_t b : {0x400u, 0x40u, 0x800u, 0x1000u, 0x2000u})
                    if (bits & b) at++;
                // The cast restores the sign, and the unit is an eighth: bytes 0x00 0xFE make
                // -512, so x is -64.
                float x = (int16_t)(cmd.raw[at] | (cmd.raw[at + 1] << 8)) / 8.0f;
                if (firstX > 1e8f) firstX = x;
                lastX = x;
            }
    }
    EXPECT_LT(firstX, 1e8f) << "no update of the player's entity";
    EXPECT_GT(lastX - firstX, 50) << testsupport::ReadFile(dir.file("server.log"));
    NET_CloseZSocket(c.sock);
}

} // namespace
