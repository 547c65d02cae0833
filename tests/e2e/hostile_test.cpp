// The real executable against what a bad server or a runaway script can do: a dedicated server's
// console after failing maps and a self-feeding alias, its fatal error with the input closed, and a
// client process that meets a scripted fake server on 127.0.0.1 (stuffed demo commands, a world that
// is no map, a flood of precache names) and then plays on a real dedicated server.
#include <gtest/gtest.h>

#include "support.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool HaveDemo() {
    return std::filesystem::exists(testsupport::DemoBase() + "/vo1/maps/test1.bsp") &&
           std::filesystem::exists(testsupport::DemoBase() + "/vo1/progs.dat") &&
           std::filesystem::exists(testsupport::DemoBase() + "/vo1/progs/player.mdl");
}

// Three ports of this test process: a real server, a client and a dedicated server of the console
// cases.
int BasePort() {
    // Below the range the system hands out for sockets bound to any port (the fake server's).
    return 20000 + (getpid() % 1000) * 3;
}

// A copy of the demo game with a map file that is no map.
void CopyGame(const testsupport::TempDir &dir) {
    std::filesystem::copy(testsupport::DemoBase() + "/vo1", dir.file("vo1"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("sardovin"));
    // The right version, then too short for the lump directory: a recoverable error at load.
    testsupport::WriteFile(dir.file("vo1/maps/broken.bsp"),
                           std::string("\x1d\0\0\0", 4) + std::string(60, 'x'));
}

// A process under test with its standard input and output on pipes (standard error joins the
// output), killed when the test is done with it.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string output;

    explicit Child(const std::string &command, bool closedInput = false) {
        int inPipe[2], outPipe[2];
        if (pipe(inPipe) != 0 || pipe(outPipe) != 0) return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (closedInput)
                close(STDIN_FILENO);
            else
                dup2(inPipe[0], STDIN_FILENO);
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(outPipe[1], STDERR_FILENO);
            close(inPipe[0]);
            close(inPipe[1]);
            close(outPipe[0]);
            close(outPipe[1]);
            execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(inPipe[0]);
        close(outPipe[1]);
        in = inPipe[1];
        out = outPipe[0];
        if (closedInput) CloseInput();
    }
    ~Child() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0) close(in);
        if (out >= 0) close(out);
    }
    void Type(const std::string &text) {
        if (in >= 0 && write(in, text.data(), text.size()) != (ssize_t)text.size()) ADD_FAILURE() << "write";
    }
    void CloseInput() {
        if (in >= 0) close(in);
        in = -1;
    }
    // Reads until the text shows up after `from` in the output, or the output ends, or the time is
    // up; true when it showed up.
    bool WaitFor(const std::string &text, double seconds, size_t from = 0) {
        Clock::time_point end = Clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
        for (;;) {
            if (output.find(text, from) != std::string::npos) return true;
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || out < 0) return false;
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) {
                close(out);
                out = -1;
                return output.find(text, from) != std::string::npos;
            }
            output.append(buf, (size_t)n);
        }
    }
    // Takes what the process has written so far, so that it never blocks on a full pipe.
    void Drain() {
        while (out >= 0) {
            pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) {
                close(out);
                out = -1;
                return;
            }
            output.append(buf, (size_t)n);
        }
    }
    // Waits for the end of the output and the exit; the exit code, or -1 when the time ran out.
    int WaitExit(double seconds) {
        WaitFor(std::string(1, '\0') + "never", seconds);
        Clock::time_point end = Clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
        while (Clock::now() < end) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }
};

std::string DedicatedCommand(const std::string &base, const std::string &extra = "") {
    return std::string(SARDOVIN_EXE) + " -dedicated -basedir " + base + " -ip 127.0.0.1 -port " +
           std::to_string(BasePort() + 2) + extra;
}

TEST(HostileConsole, DedicatedServerAnswersAfterNineFailedMaps) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game";
    std::string input;
    for (int i = 0; i < 9; i++)
        input += "map nosuchmap\n";
    input += "echo alive\nquit\n";
    testsupport::RunResult r = testsupport::RunCommand(DedicatedCommand(testsupport::DemoBase()), input, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Couldn't spawn server nosuchmap.bsp"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nalive"), std::string::npos) << r.output;
}

TEST(HostileConsole, SelfFeedingAliasGivesTheConsoleBackWithinASecond) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game";
    Child server(DedicatedCommand(testsupport::DemoBase()));
    ASSERT_TRUE(server.WaitFor("========Zarth Initialized=========", 20)) << server.output;
    // The lines behind the loop in the same input are kept; a line typed while it loops runs after
    // the loop is dropped.
    server.Type("alias loop loop\nloop\necho alive-behind\n");
    Clock::time_point typed = Clock::now();
    server.Type("echo alive-typed\n");
    // The console echoes what is typed; the command's own output starts a line.
    EXPECT_TRUE(server.WaitFor("\nalive-typed", 1.0)) << server.output;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - typed).count(), 1.0);
    EXPECT_TRUE(server.WaitFor("\nalive-behind", 1.0)) << server.output;
    EXPECT_NE(server.output.find("Cbuf_RunQueued: commands kept looping"), std::string::npos)
        << server.output;
    // And once more after the loop was dropped.
    size_t mark = server.output.size();
    server.Type("echo alive-again\n");
    EXPECT_TRUE(server.WaitFor("\nalive-again", 1.0, mark)) << server.output;
    server.Type("quit\n");
    EXPECT_EQ(server.WaitExit(10), 0) << server.output;
}

TEST(HostileConsole, FatalErrorWithClosedInputExitsAtOnce) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game";
    testsupport::TempDir dir;
    CopyGame(dir);
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "standard input closed" : "standard input at its end");
        Child server(DedicatedCommand(dir.path, " +map broken"), closed);
        server.CloseInput();
        ASSERT_TRUE(server.WaitFor("Press Enter to exit", 30)) << server.output;
        Clock::time_point shown = Clock::now();
        EXPECT_EQ(server.WaitExit(10), 1) << server.output;
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - shown).count(), 2.0);
        EXPECT_NE(server.output.find("ERROR: Host_Error: "), std::string::npos) << server.output;
    }
}

TEST(HostileConsole, HeapSizeOverTheLimitSaysSo) {
    testsupport::RunResult r =
        testsupport::RunCommand(DedicatedCommand("/nonexistent", " -heapsize 3000000"), "", 30);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("ERROR: -heapsize of 3000000 KB is over the limit of 2097088 KB"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("check disk space"), std::string::npos) << r.output;
}

// ---- the fake server ----

void Put32BE(std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((uint8_t)(v >> s));
}
void PutLong(std::vector<uint8_t> &b, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}
void PutString(std::vector<uint8_t> &b, const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

enum : uint8_t { svc_print = 8, svc_stufftext = 9, svc_serverinfo = 11 };

std::vector<uint8_t> ServerInfo(const std::string &world) {
    std::vector<uint8_t> m = {svc_serverinfo};
    PutLong(m, 15);
    m.push_back(1); // maxclients
    m.push_back(0); // game type
    PutString(m, "hostile");
    PutString(m, world);
    PutString(m, ""); // end of the models
    PutString(m, ""); // no sounds
    return m;
}

// Speaks the datagram control protocol on 127.0.0.1: every connect request is accepted on a new
// socket, and the n-th connection gets the n-th crafted input.
struct FakeServer {
    int control = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread worker;
    // Written by the worker, read after it stopped.
    int connections = 0;
    bool disconnectBeforeSecondMessage = false;
    bool secondMessageSent = false;
    int floodNames = 0;

    static int OpenSocket(int *port) {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, (sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(s, (sockaddr *)&a, &len);
        *port = ntohs(a.sin_port);
        return s;
    }

    FakeServer() {
        control = OpenSocket(&port);
        worker = std::thread([this] { Run(); });
    }
    ~FakeServer() { Stop(); }
    void Stop() {
        stop = true;
        if (worker.joinable()) worker.join();
        if (control >= 0) close(control);
        control = -1;
    }

    static void SendData(int s, uint32_t sequence, const std::vector<uint8_t> &body) {
        std::vector<uint8_t> p;
        Put32BE(p, 0x00010000u | 0x00080000u | (uint32_t)(body.size() + 8));
        Put32BE(p, sequence);
        p.insert(p.end(), body.begin(), body.end());
        send(s, p.data(), p.size(), 0);
    }

    void Run() {
        int conn = -1;
        uint32_t sequence = 0;
        Clock::time_point secondAt{};
        while (!stop) {
            pollfd fds[2] = {{control, POLLIN, 0}, {conn, POLLIN, 0}};
            poll(fds, conn >= 0 ? 2 : 1, 20);
            if (connections == 1 && !secondMessageSent && Clock::now() >= secondAt) {
                std::vector<uint8_t> m = {svc_stufftext};
                PutString(m, "echo fake-still-connected\n");
                SendData(conn, sequence++, m);
                secondMessageSent = true;
            }
            uint8_t buf[9000];
            if (conn >= 0 && (fds[1].revents & POLLIN)) {
                ssize_t n = recv(conn, buf, sizeof buf, 0);
                // An unreliable clc_disconnect from the client.
                if (n >= 9 && buf[1] == 0x10 && buf[8] == 2 && connections == 1 && !secondMessageSent)
                    disconnectBeforeSecondMessage = true;
            }
            if (!(fds[0].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(control, buf, sizeof buf, 0, (sockaddr *)&from, &fromLen);
            // A connect request: control word, code 1, "ZARTH", protocol 3.
            if (n < 5 || buf[0] != 0x80 || buf[4] != 0x01) continue;
            if (conn >= 0) close(conn);
            int connPort = 0;
            conn = OpenSocket(&connPort);
            connect(conn, (sockaddr *)&from, fromLen);
            sequence = 0;
            connections++;
            std::vector<uint8_t> accept;
            Put32BE(accept, 0x80000000u | 9u);
            accept.push_back(0x81);
            PutLong(accept, connPort);
            sendto(control, accept.data(), accept.size(), 0, (sockaddr *)&from, fromLen);

            if (connections == 1) {
                // The demo commands, stuffed; the client must still be there for the next message.
                std::vector<uint8_t> m = {svc_print};
                PutString(m, "fake-hello\n");
                m.push_back(svc_stufftext);
                PutString(m, "playdemo nosuchdemo\ntimedemo nosuchdemo\nrecord fakerec\nstop\n");
                SendData(conn, sequence++, m);
                secondAt = Clock::now() + std::chrono::milliseconds(500);
            } else if (connections == 2) {
                SendData(conn, sequence++, ServerInfo("progs/player.mdl"));
            } else if (connections == 3) {
                // More new missing models than the model table has slots, one server info each.
                std::vector<uint8_t> m;
                for (; floodNames < 2100; floodNames++) {
                    std::vector<uint8_t> info =
                        ServerInfo("progs/flood" + std::to_string(floodNames) + ".mdl");
                    if (m.size() + info.size() > 7900) {
                        SendData(conn, sequence++, m);
                        m.clear();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    m.insert(m.end(), info.begin(), info.end());
                }
                SendData(conn, sequence++, m);
            }
        }
        if (conn >= 0) close(conn);
    }
};

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait;";
    return s + "\n";
}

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

TEST(HostileServer, ClientOutlastsAFakeServerThenPlaysOnARealOne) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game";
    testsupport::TempDir dir;
    CopyGame(dir);
    FakeServer fake;
    const std::string fakeAddress = "\"127.0.0.1:" + std::to_string(fake.port) + "\"";
    const std::string realPort = std::to_string(BasePort());

    std::string script;
    // Nine recoverable errors from typed lines, then the rest of the script must still run.
    for (int i = 0; i < 9; i++)
        script += "map broken\n";
    script += "echo after-nine-maps\n";
    script += "connect " + fakeAddress + "\n" + Waits(100) + "echo after-stuffed\n";
    script += "connect " + fakeAddress + "\n" + Waits(30) + "echo after-world\n";
    script += "connect " + fakeAddress + "\n" + Waits(100) + "echo after-flood\n";
    script += "connect \"127.0.0.1:" + realPort + "\"\n" + Waits(100) + "+forward\n" + Waits(200) +
              "-forward\ndisconnect\necho script-done\n";
    testsupport::WriteFile(dir.file("vo1/autotest.cfg"), script);

    // The real server shows its first player's edict every half second.
    Child server("(for i in $(seq 1 120); do sleep 0.5; echo \"edict 1\"; done) | exec " SARDOVIN_EXE
                 " -dedicated -basedir " +
                 testsupport::DemoBase() + " -port " + realPort + " -ip 127.0.0.1 +map test1");
    Child client("cd " + dir.path +
                 " && SARDOVIN_BROADCAST=127.255.255.255 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                 "ASAN_OPTIONS=detect_leaks=0 exec " SARDOVIN_EXE " -window -condebug -basedir " +
                 dir.path + " -port " + std::to_string(BasePort() + 1) + " -ip 127.0.0.1 +exec autotest.cfg");
    // The script runs to its end; then the window system's quit ends the client in order.
    bool done = false;
    for (Clock::time_point end = Clock::now() + std::chrono::seconds(60); !done && Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = ClientLog(dir).find("\nscript-done") != std::string::npos;
        client.Drain();
        server.Drain();
        if (client.out < 0) break; // the client is gone
    }
    kill(client.pid, SIGINT);
    int clientExit = client.WaitExit(20);
    server.WaitFor("Client player removed\n", 5);
    fake.Stop();

    std::string serverLog = server.output;
    std::string log = ClientLog(dir);
    SCOPED_TRACE("client:\n" + log.substr(0, 6000) + "\n...\n" +
                 (log.size() > 6000 ? log.substr(log.size() - 6000) : "") + "\nserver:\n" + serverLog +
                 "\nclient output:\n" + client.output);
    EXPECT_TRUE(done);
    EXPECT_EQ(clientExit, 0);
    EXPECT_NE(log.find("after-nine-maps"), std::string::npos);
    EXPECT_EQ(fake.connections, 3);

    // Stuffed demo commands did nothing, and the client stayed connected for the next message.
    EXPECT_NE(log.find("fake-hello"), std::string::npos);
    EXPECT_NE(log.find("fake-still-connected"), std::string::npos);
    EXPECT_FALSE(fake.disconnectBeforeSecondMessage);
    for (const char *text : {"Playing demo from", "Can not record", "Not recording a demo", "recording to"})
        EXPECT_EQ(log.find(text), std::string::npos) << text;

    // A world that is no map: a recoverable error.
    EXPECT_NE(log.find("Host_Error: CL_ParseServerInfo: the world progs/player.mdl is not a map"),
              std::string::npos);
    EXPECT_NE(log.find("after-world"), std::string::npos);

    // The flood: every name reported, no slot taken.
    EXPECT_EQ(fake.floodNames, 2100);
    EXPECT_NE(log.find("Model progs/flood2099.mdl not found"), std::string::npos);
    EXPECT_EQ(log.find("MAX_MOD_KNOWN"), std::string::npos);
    EXPECT_NE(log.find("after-flood"), std::string::npos);

    // Then it played on the real server: the player walked there and left cleanly.
    EXPECT_GE(testsupport::PlayerOrigins(serverLog).size(), 2u);
    EXPECT_NE(serverLog.find("Client player removed\n"), std::string::npos);
}

} // namespace
