// The dedicated-console bridge: a front end's requests through a real shared section and events,
// served against a fake console (typed events, screen lines, height changes), the start-up rules, the
// end of the worker, and typed text reaching the dedicated console's line input.
#include <gtest/gtest.h>

#include "engine_env.h"
#include "support.h"
#include "../../platform/plat_bridge.h"
#include "../../platform/plat_sys.h"

#include "core.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::Output;
using testsupport::Sink;

// A console with the system's rules on sizes: the window fits in the buffer and in the largest window.
struct FakeConsole {
    // The window starts smaller than the 300-row buffer. The two resize functions of FakeDevice
    // keep it within both the buffer and the maximum.
    int rows = 300, columns = 80, windowRows = 25, windowColumns = 80;
    int maxRows = 50, maxColumns = 100;
    // Makes the size query fail, to show how a request ends when the console does not answer.
    bool failInfo = false;
    std::vector<PlatConsoleKeyEvent> events;
    // Records each resize that is tried, in order and including refused ones, so that tests can
    // check the sequence of calls.
    std::vector<std::string> log;
    // Screen line r holds the letter 'a' + r % 26 in every column.
    char Cell(int r, int) const { return (char)('a' + r % 26); }
};
// The device functions are lambdas without captures, so they reach the current test's console
// through this pointer. SetUp sets it before a worker can start.
FakeConsole *con;

const PlatConsoleDevice *FakeDevice() {
    static const PlatConsoleDevice device = {
        [](const PlatConsoleKeyEvent *e, int n) {
            con->events.insert(con->events.end(), e, e + n);
            return 1;
        },
        [](int row, char *out, int count, int *read) {
            *read = 0;
            // A row outside the buffer is a failure with nothing read, not an empty success.
            if (row < 0 || row >= con->rows) return 0;
            // A read runs on across row ends up to the end of the buffer. With 25 rows of 80, a
            // read from row 20 gives at most 5 * 80 = 400 characters.
            int total = (con->rows - row) * con->columns;
            int n = count < total ? count : total;
            for (int i = 0; i < n; i++)
                out[i] = con->Cell(row + i / con->columns, i % con->columns);
            *read = n;
            return 1;
        },
        [](PlatConsoleInfo *info) {
            if (con->failInfo) return 0;
            *info = {con->rows,          con->columns, con->windowRows,
                     con->windowColumns, con->maxRows, con->maxColumns};
            return 1;
        },
        [](int r, int c) {
            con->log.push_back("buffer " + std::to_string(r) + "x" + std::to_string(c));
            // The buffer may not become smaller than the window, so shrinking has to start with
            // the window.
            if (r < con->windowRows || c < con->windowColumns) return 0;
            con->rows = r, con->columns = c;
            return 1;
        },
        [](int r, int c) {
            con->log.push_back("window " + std::to_string(r) + "x" + std::to_string(c));
            // The window may not outgrow the buffer, so growing has to start with the buffer.
            if (r < 1 || c < 1 || r > con->rows || c > con->columns || r > con->maxRows ||
                c > con->maxColumns)
                return 0;
            con->windowRows = r, con->windowColumns = c;
            return 1;
        },
    };
    return &device;
}

// The front end's side: the section and both events, and one request at a time.
struct FrontEnd {
    size_t size;
    int section, request, reply;
    byte *block = nullptr;
    // Creates the three handles that ConBridge_Start takes. The test and the worker share the
    // section's memory, so a request written to block is answered in the same bytes.
    explicit FrontEnd(size_t bytes = 4096) : size(bytes) {
        section = PlatBridge_CreateSection(size);
        request = PlatBridge_CreateEvent();
        reply = PlatBridge_CreateEvent();
        void *data = nullptr;
        size_t mapped = 0;
        EXPECT_TRUE(PlatBridge_MapSection(section, &data, &mapped));
        EXPECT_EQ(mapped, size);
        block = (byte *)data;
    }
    ~FrontEnd() {
        PlatBridge_UnmapSection(block, size);
        PlatBridge_CloseSection(section);
        PlatBridge_CloseEvent(request);
        PlatBridge_CloseEvent(reply);
    }
    // Words are stored with the low byte first at offset 4 * i. Word 0 carries the request code
    // and, after the reply, its result.
    void Word(int i, uint32_t v) {
        for (int b = 0; b < 4; b++)
            block[4 * i + b] = (byte)(v >> (8 * b));
    }
    uint32_t Word(int i) const {
        // The top byte is cast before the shift because a byte is promoted to int, where shifting
        // by 24 could reach the sign bit.
        return block[4 * i] | (block[4 * i + 1] << 8) | (block[4 * i + 2] << 16) |
               ((uint32_t)block[4 * i + 3] << 24);
    }
    // Signals the request and waits (bounded) for the reply; false when none came.
    bool Send() {
        PlatBridge_SignalEvent(request);
        // The same event is passed twice, which turns the wait for either of two events into a
        // wait for one. The result is 0 when the first is signalled and -1 when the time runs out.
        return PlatBridge_WaitEither(reply, reply, 5000) == 0;
    }
};

class ConBridgeTest : public ::testing::Test {
  protected:
    FakeConsole fake;
    void SetUp() override {
        con = &fake;
        conbridge_console = FakeDevice();
        con_printHook = Sink;
        Output().clear();
    }
    void TearDown() override {
        // The worker is ended first, because it serves requests through conbridge_console and the
        // fake, which belongs to this fixture.
        ConBridge_SignalDone();
        conbridge_console = nullptr;
        con_printHook = nullptr;
    }
    void Start(FrontEnd &f) {
        ConBridge_Start(f.section, f.request, f.reply);
        ASSERT_TRUE(ConBridge_Running());
        // Drops the resizes made at start-up, so a test sees just those its own requests cause.
        fake.log.clear();
    }
};

TEST_F(ConBridgeTest, NoBridgeUnlessAllThreeHandlesAreGiven) {
    FrontEnd f;
    // A handle of 0 counts as not given, and one missing handle is enough to leave the bridge off.
    int cases[][3] = {{0, f.request, f.reply}, {f.section, 0, f.reply}, {f.section, f.request, 0}, {0, 0, 0}};
    for (auto &c : cases) {
        ConBridge_Start(c[0], c[1], c[2]);
        EXPECT_FALSE(ConBridge_Running());
    }
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(ConBridgeTest, StartSizesTheConsoleTo25By80) {
    FrontEnd f;
    ConBridge_Start(f.section, f.request, f.reply);
    // The buffer shrinks from 300 rows to 25, so the window is set first.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"window 25x80", "buffer 25x80"}));
    EXPECT_EQ(fake.rows, 25);
    EXPECT_EQ(fake.windowRows, 25);
}

TEST_F(ConBridgeTest, TypedTextBecomesKeyPressAndReleaseEvents) {
    FrontEnd f;
    Start(f);
    f.Word(0, CCOM_WRITE_TEXT);
    const char text[] = "Ab1;\n";
    // The text starts right after word 0, and sizeof includes the NUL that ends it.
    memcpy(f.block + 4, text, sizeof text);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 1u);
    // The newline is rewritten in the block itself.
    EXPECT_EQ(f.block[4 + 4], '\r');

    // Letters report the capital as their virtual key in either case; the character keeps the
    // case, and only the capital sets a control flag. The semicolon uses its own code for all
    // three values, and the newline arrives as a carriage return.
    struct Key {
        int vk, scan;
        char ch;
        uint32_t ctrl;
    } want[] = {
        {'A', 30, 'A', 0x80}, {'B', 31, 'b', 0}, {'1', 3, '1', 0}, {';', ';', ';', 0}, {'\r', 28, '\r', 0}};
    // Five characters with a press and a release each; the NUL produces no event.
    ASSERT_EQ(fake.events.size(), 10u);
    for (int i = 0; i < 5; i++)
        for (int half = 0; half < 2; half++) {
            const PlatConsoleKeyEvent &e = fake.events[(size_t)(2 * i + half)];
            SCOPED_TRACE(i);
            EXPECT_EQ(e.keyDown, half == 0);
            EXPECT_EQ(e.repeatCount, 1);
            EXPECT_EQ(e.virtualKey, want[i].vk);
            EXPECT_EQ(e.scanCode, want[i].scan);
            EXPECT_EQ(e.character, want[i].ch);
            EXPECT_EQ(e.controlKeys, want[i].ctrl);
        }
}

TEST_F(ConBridgeTest, TextWithoutAnEndStopsAtTheSection) {
    FrontEnd f(64);
    Start(f);
    f.Word(0, CCOM_WRITE_TEXT);
    // Word 0 takes 4 of the 64 bytes and the x's fill the other 60, so there is no NUL. The worker
    // must stop at the section's size: 60 characters make 120 events.
    memset(f.block + 4, 'x', 60);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(fake.events.size(), 120u);
}

TEST_F(ConBridgeTest, ReadsScreenLines) {
    FrontEnd f;
    Start(f);
    f.Word(0, CCOM_GET_TEXT);
    // Words 1 and 2 are the first and last line, both included: 0 to 24 is 25 lines, or 2000
    // characters.
    f.Word(1, 0);
    f.Word(2, 24);
    // Fills the area beyond the request with nonzero bytes. The reply text covers bytes 4 to 2003,
    // so the NUL that ends it at 2004 can only come from the worker.
    memset(f.block + 12, 0x55, 2100);
    ASSERT_TRUE(f.Send());
    EXPECT_NE(f.Word(0), 0u);
    std::string got((const char *)f.block + 4);
    ASSERT_EQ(got.size(), 2000u);
    EXPECT_EQ(got[0], 'a');
    EXPECT_EQ(got[79], 'a');
    EXPECT_EQ(got[80], 'b');
    EXPECT_EQ(got[1999], 'y');

    // Lines past the buffer's end: what there is, then the NUL.
    f.Word(0, CCOM_GET_TEXT);
    f.Word(1, 20);
    f.Word(2, 30);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(strlen((const char *)f.block + 4), 5u * 80);
}

TEST_F(ConBridgeTest, LineRequestsThatDoNotFitTheSectionFail) {
    FrontEnd f(1024);
    Start(f);
    struct Case {
        int32_t first, last;
    } cases[] = {{0, 12}, {5, 4}, {-1, 3}, {0, 0x7fffffff}, {(int32_t)0x80000000, 0}};
    // Thirteen lines need 4 + 1040 + 1 = 1045 bytes, more than the section has. The others are a
    // reversed range, a negative start, a line count of 2^31 that overflows a signed 32-bit
    // number, and the lowest possible start. Each is still replied to, with 0 in word 0.
    for (const Case &c : cases) {
        f.Word(0, CCOM_GET_TEXT);
        f.Word(1, (uint32_t)c.first);
        f.Word(2, (uint32_t)c.last);
        ASSERT_TRUE(f.Send());
        EXPECT_EQ(f.Word(0), 0u) << c.first << ".." << c.last;
    }
    // Twelve lines and the NUL fit 1024 bytes exactly.
    f.Word(0, CCOM_GET_TEXT);
    f.Word(1, 0);
    f.Word(2, 11);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 1u);
    // The text starts at byte 4, so the NUL follows its 12 * 80 = 960 characters at byte 964.
    EXPECT_EQ(f.block[4 + 960], 0);
}

TEST_F(ConBridgeTest, GetsAndSetsTheHeight) {
    FrontEnd f;
    Start(f);
    f.Word(0, CCOM_GET_SCR_LINES);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 1u);
    EXPECT_EQ(f.Word(1), 25u);

    // More than the largest window: the largest height; growing changes the buffer first.
    fake.log.clear();
    f.Word(0, CCOM_SET_SCR_LINES);
    f.Word(1, 1000);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 1u);
    EXPECT_EQ(fake.rows, 50);
    EXPECT_EQ(fake.windowRows, 50);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"buffer 50x80", "window 50x80"}));

    fake.log.clear();
    f.Word(0, CCOM_SET_SCR_LINES);
    f.Word(1, 10);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 1u);
    // The reverse of growing: a buffer of 10 rows would be refused while the window still has 50.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"window 10x80", "buffer 10x80"}));

    // Unchanged is success without a console call; an impossible height and a failing console are not.
    fake.log.clear();
    f.Word(0, CCOM_SET_SCR_LINES);
    f.Word(1, 10);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 1u);
    EXPECT_TRUE(fake.log.empty());
    f.Word(0, CCOM_SET_SCR_LINES);
    f.Word(1, 0);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 0u);
    // Without the size query the current height is unknown, so the request reports failure but
    // still gets its reply.
    fake.failInfo = true;
    f.Word(0, CCOM_GET_SCR_LINES);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 0u);
}

TEST_F(ConBridgeTest, WidthFollowsTheSameOrder) {
    // The height already matches the requested one, so the width alone decides the order. No
    // worker is involved: the function is called directly.
    fake.rows = 25;
    EXPECT_EQ(ConBridge_SetScreenRows(25, 100, FakeDevice()), 1);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"buffer 25x100", "window 25x100"}));
    fake.log.clear();
    EXPECT_EQ(ConBridge_SetScreenRows(25, 60, FakeDevice()), 1);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"window 25x60", "buffer 25x60"}));
}

TEST_F(ConBridgeTest, UnknownRequestIsLeftUnansweredButReplied) {
    FrontEnd f;
    Start(f);
    f.Word(0, 9);
    f.Word(1, 1234);
    // The reply event comes even for an unknown code, so a front end does not wait in vain. The
    // untouched words tell it that nothing was done.
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(0), 9u);
    EXPECT_EQ(f.Word(1), 1234u);
}

TEST_F(ConBridgeTest, DoneEndsTheWorker) {
    FrontEnd f;
    Start(f);
    ConBridge_SignalDone();
    EXPECT_FALSE(ConBridge_Running());
    f.Word(0, CCOM_GET_SCR_LINES);
    PlatBridge_SignalEvent(f.request);
    // Nobody is left to take the request: the wait runs out and word 0 still holds the code
    // instead of a result.
    EXPECT_EQ(PlatBridge_WaitEither(f.reply, f.reply, 100), -1);
    EXPECT_EQ(f.Word(0), (uint32_t)CCOM_GET_SCR_LINES);
    ConBridge_SignalDone(); // a second signal finds nothing to end
}

TEST_F(ConBridgeTest, UnmappableSectionEndsTheWorkerWithAMessage) {
    FrontEnd f;
    conbridge_console = nullptr; // the console of this process, whose screen shows the message
    // An event's handle is a real handle but cannot be mapped as a section. The start still
    // succeeds; the failure shows as a message and a missing reply.
    int notASection = PlatBridge_CreateEvent();
    ConBridge_Start(notASection, f.request, f.reply);
    ASSERT_TRUE(ConBridge_Running());
    PlatBridge_SignalEvent(f.request);
    EXPECT_EQ(PlatBridge_WaitEither(f.reply, f.reply, 300), -1);
    ConBridge_SignalDone();
    std::vector<char> screen(25 * 80 + 1);
    int read = 0;
    ASSERT_EQ(PlatConsole_Device()->readOutput(0, screen.data(), 25 * 80, &read), 1);
    EXPECT_NE(std::string(screen.data(), (size_t)read).find("Invalid hfileBuffer"), std::string::npos);
    PlatBridge_CloseEvent(notASection);
}

// The console of this process: typed text arrives as a line of the dedicated console, and its echo
// and everything written show on the screen the front end reads.
TEST_F(ConBridgeTest, TypedLineReachesTheDedicatedConsole) {
    const PlatConsoleDevice *real = PlatConsole_Device();
    ASSERT_TRUE(Plat_ConsoleOpen());
    // This flag is global, so it is put back at the end for the tests that follow.
    int savedDedicated = sys_dedicated;
    sys_dedicated = 1;
    ASSERT_EQ(ConBridge_SetScreenRows(25, 80, real), 1);

    // A writable array, because typing the text rewrites its newline to a carriage return in
    // place.
    char text[] = "map start\n";
    ConBridge_TypeText(text, sizeof text, real);
    char *line = nullptr;
    // Sys_ReadConsoleLine gives null until a whole line has been typed, so it is polled a limited
    // number of times.
    for (int i = 0; i < 100 && !line; i++)
        line = Sys_ReadConsoleLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "map start");

    Sys_DedicatedPrintf("bridge marker\n");
    std::vector<char> screen(25 * 80);
    int read = 0;
    ASSERT_EQ(real->readOutput(0, screen.data(), 25 * 80, &read), 1);
    EXPECT_EQ(read, 25 * 80);
    std::string shown(screen.data(), (size_t)read);
    EXPECT_NE(shown.find("map start"), std::string::npos);
    EXPECT_NE(shown.find("bridge marker"), std::string::npos);

    // The largest window of this console bounds the height.
    ASSERT_EQ(ConBridge_SetScreenRows(1000, 80, real), 1);
    PlatConsoleInfo info;
    ASSERT_EQ(real->getInfo(&info), 1);
    // The maximum of the real console is not fixed here, so both heights are compared with the
    // value it reports itself.
    EXPECT_EQ(info.bufferRows, info.maxWindowRows);
    EXPECT_EQ(info.windowRows, info.maxWindowRows);

    sys_dedicated = savedDedicated;
    Plat_ConsoleClose();
}

// The real executable as a dedicated server driven by a front end: a typed command line runs in a
// later frame, its output shows on the screen lines, and a typed quit ends the process.
TEST(ConBridgeServer, FrontEndTypesCommandsAndReadsTheScreen) {
    std::string base = SARDOVIN_BINARY_DIR "/demo";
    if (!std::filesystem::exists(base + "/vo1/progs.dat")) GTEST_SKIP() << "no demo game yet";
    testsupport::TempDir dir;
    // The section and events exist before the fork, so the child inherits them under the same
    // descriptor numbers, which it passes on as text.
    FrontEnd f(8192);
    pid_t pid = fork();
    if (pid == 0) {
        // Setting the flags to 0 clears close-on-exec; otherwise execl would close the three
        // descriptors.
        for (int fd : {f.section, f.request, f.reply})
            fcntl(fd, F_SETFD, 0); // handed over to the server
        // The child leaves through _exit, so the copied test process does not run its exit
        // handlers or flush its inherited buffers.
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        // With an empty standard input, the commands the server gets can only come through the
        // bridge.
        freopen("/dev/null", "r", stdin);
        freopen((dir.path + "/server.log").c_str(), "w", stdout);
        // Deriving the port from the process number, 28000 to 28999, makes a clash between
        // simultaneous runs unlikely.
        std::string port = std::to_string(28000 + getpid() % 1000);
        std::string s = std::to_string(f.section), q = std::to_string(f.request), r = std::to_string(f.reply);
        execl(SARDOVIN_EXE, SARDOVIN_EXE, "-dedicated", "-basedir", base.c_str(), "-port", port.c_str(),
              "-ip", "127.0.0.1", "-HFILE", s.c_str(), "-HPARENT", q.c_str(), "-HCHILD", r.c_str(),
              (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // A failing check must not leave the server running.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            // The result is 0 only while the child still runs. If it was already collected the
            // call gives -1, and no signal goes to a number that may by then belong to another
            // process.
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};
    auto screen = [&] {
        // All three words are written anew for each request, because the reply puts its result in
        // word 0 and its text over the other two.
        f.Word(0, CCOM_GET_TEXT);
        f.Word(1, 0);
        f.Word(2, 24);
        return f.Send() ? std::string((const char *)f.block + 4) : std::string();
    };
    auto lineShown = [&](const std::string &text) {
        std::string s = screen();
        for (size_t at = 0; at + 80 <= s.size(); at += 80) {
            // Cuts the text into rows of 80 and compares whole rows without trailing blanks. The
            // echoed input "echo bridged words" therefore does not pass for the output "bridged
            // words". In a blank row nothing is found and npos + 1 is 0, so the row becomes empty.
            std::string line = s.substr(at, 80);
            line.erase(line.find_last_not_of(' ') + 1);
            if (line == text) return true;
        }
        return false;
    };

    f.Word(0, CCOM_GET_SCR_LINES);
    ASSERT_TRUE(f.Send());
    EXPECT_EQ(f.Word(1), 25u);
    bool started = false;
    // Polls for about ten seconds plus the time of the requests, since the worker can answer
    // before the engine has finished starting.
    for (int i = 0; i < 100 && !started; i++) {
        started = lineShown("========Zarth Initialized=========");
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(started) << screen();

    auto type = [&](const char *text) {
        f.Word(0, CCOM_WRITE_TEXT);
        memcpy(f.block + 4, text, strlen(text) + 1);
        return f.Send();
    };
    ASSERT_TRUE(type("echo bridged words\n"));
    bool ran = false;
    for (int i = 0; i < 100 && !ran; i++) {
        // The reply to the typing only says that the keys were delivered, so the output is awaited
        // separately.
        ran = lineShown("bridged words");
        if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ran) << screen();

    ASSERT_TRUE(type("quit\n"));
    int status = -1;
    for (int i = 0; i < 100; i++) {
        // Collecting the child here also stores its exit status for the check below.
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // After a successful collection there is no child left and this gives -1; 0 would mean that
    // the server is still running.
    ASSERT_NE(waitpid(pid, nullptr, WNOHANG), 0) << "the server did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testsupport::ReadFile(dir.file("server.log"));
}

} // namespace
