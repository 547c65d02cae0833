// The real executable: a client process signs on to a dedicated server on 127.0.0.1, walks its
// player and disconnects; a listen game signs on over loopback in one process.
#include <gtest/gtest.h>

#include "mdl_writer.h"
#include "support.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

int Port() {
    return 28500 + getpid() % 1000;
}

// Frames of waiting inside one command line.
std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait;";
    return s;
}

// A copy of the demo game in a temporary base directory, with a script for the client to run.
void PrepareGame(const testsupport::TempDir &dir, const std::string &script) {
    std::filesystem::copy(testsupport::DemoBase() + "/vo1", dir.file("vo1"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("sardovin"));
    testsupport::WriteFile(dir.file("vo1/autotest.cfg"), script);
    // The client loads every model the server lists; a player box stands in when the game has none.
    std::string player = dir.file("vo1/progs/player.mdl");
    if (!std::filesystem::exists(player)) {
        std::filesystem::create_directories(dir.file("vo1/progs"));
        std::vector<uint8_t> bytes = mdl::Write(mdl::Box({-16, -16, -24}, {16, 16, 32}, 100, 200));
        testsupport::WriteFile(player, std::string(bytes.begin(), bytes.end()));
    }
}

// The client's console log: the longest of the logs in the game directories.
std::string ClientLog(const testsupport::TempDir &dir) {
    std::string best;
    for (const char *d : {"sardovin", "vo1"})
        for (const char *f : {"zconsole.log", "sardovin.debug.log"}) {
            std::string path = dir.file(std::string(d) + "/" + f);
            if (!std::filesystem::exists(path)) continue;
            std::string text = testsupport::ReadFile(path);
            if (text.size() > best.size()) best = text;
        }
    return best;
}

// The client runs until the interrupt, which the window system turns into an orderly quit.
std::string ClientCommand(const testsupport::TempDir &dir, int port, int seconds) {
    // A name look-up searches by broadcast, which stays on the loopback network.
    return "SARDOVIN_BROADCAST=127.255.255.255 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
           "ASAN_OPTIONS=detect_leaks=0 timeout --preserve-status -s INT " +
           std::to_string(seconds) + " " SARDOVIN_EXE " -window -condebug -basedir " + dir.path + " -port " +
           std::to_string(port) + " -ip 127.0.0.1 +exec autotest.cfg";
}

TEST(ClientProcess, SignsOnToADedicatedServerWalksAndDisconnects) {
    if (!testsupport::HaveDemo()) GTEST_SKIP() << "no demo game with a map and a program yet";
    testsupport::TempDir dir;
    std::string port = std::to_string(Port());
    // The client connects, waits for the sign-on, walks forward for a while, and disconnects.
    PrepareGame(dir, "connect \"127.0.0.1:" + port + "\"\n" + Waits(100) + "+forward\n" + Waits(300) +
                         "-forward\n" + "disconnect\n");
    // The server shows its first player's edict every half second, then quits.
    std::string server = "(for i in $(seq 1 40); do sleep 0.5; echo \"edict 1\"; done; echo quit) | "
                         "SARDOVIN_BROADCAST=127.255.255.255 " SARDOVIN_EXE " -dedicated -basedir " +
                         testsupport::DemoBase() + " -port " + port + " -ip 127.0.0.1 +map test1 > " +
                         dir.file("server.log") + " 2>&1 &";
    testsupport::RunResult r =
        testsupport::RunCommand("cd " + dir.path + " && " + server + " sleep 3; " +
                                    ClientCommand(dir, Port() + 1, 18) + "; echo client-exit $?; wait",
                                "", 90);
    std::string serverLog = testsupport::ReadFile(dir.file("server.log"));
    std::string clientLog = ClientLog(dir);
    SCOPED_TRACE("server:\n" + serverLog + "\nclient:\n" + clientLog + "\nrun:\n" + r.output);
    EXPECT_NE(r.output.find("client-exit 0"), std::string::npos);
    // The player spawned and moved on the server: its origin took more than one value.
    EXPECT_GE(testsupport::PlayerOrigins(serverLog).size(), 2u);
    // The client's disconnect reached the server: a clean removal, not a timeout.
    EXPECT_NE(serverLog.find("Client player removed\n"), std::string::npos);
    EXPECT_EQ(clientLog.find("Host_Error"), std::string::npos);
    EXPECT_EQ(serverLog.find("ERROR"), std::string::npos);
}

TEST(ClientProcess, ListenGameSignsOnOverLoopback) {
    if (!testsupport::HaveDemo()) GTEST_SKIP() << "no demo game with a map and a program yet";
    testsupport::TempDir dir;
    PrepareGame(dir, "map test1\n" + Waits(100) + "edict 1\n+forward\n" + Waits(150) + "-forward\n" +
                         Waits(10) + "edict 1\n");
    testsupport::RunResult r =
        testsupport::RunCommand("cd " + dir.path + " && " + ClientCommand(dir, Port() + 2, 15), "", 60);
    std::string clientLog = ClientLog(dir);
    SCOPED_TRACE("client:\n" + clientLog + "\nrun:\n" + r.output);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(testsupport::PlayerOrigins(clientLog).size(), 2u);
    EXPECT_EQ(clientLog.find("Host_Error"), std::string::npos);
}

} // namespace
