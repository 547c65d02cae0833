// The host: frame-time filter, client table, minimum memory, recoverable errors in a frame, shutdown
// and the configuration file.
#include <gtest/gtest.h>

#include "core.h"
#include "client.h"
#include "server.h"
#include "support.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Drives the host through its real global state: cvars, hunk memory, command buffer, and server
// and client flags. The suite set-up installs a fatal hook that throws, so a fatal error arrives
// in a test as a SysFatalException, and then brings up memory, the command buffer, commands and
// cvars. The set-up before each test resets the clocks and the cvars that the frame filter reads.
// What it leaves alone, such as host_inError or host_hunklevel, has to be put back by the test
// that changed it. Some tests call a host function directly and catch what it throws; others queue
// console text and run whole frames.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Arguments as the entry logic hands them over: an empty program name first.
struct Args {
    std::vector<std::string> storage;
    std::vector<char *> argv;
    // The strings are put in place before their addresses are taken, because growing the vector
    // afterwards could move them. The closing null is not counted: for the words -listen and 4,
    // argv has four entries and the count passed on is 3. The pointers refer to this object's own
    // strings, so they are valid only while it lives.
    explicit Args(std::vector<std::string> words) : storage{""} {
        storage.insert(storage.end(), words.begin(), words.end());
        for (std::string &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        COM_SetupArgs(argv.data(), (int)storage.size());
    }
};

// Memory, commands and the host cvars, once per process; each case sets the state it reads.
class HostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Static, because the memory set up over this block is used by the tests long after this
        // function has returned.
        static std::vector<byte> heap(32 << 20);
        sys_fatalHook = ThrowFatal;
        Args args({});
        Memory_Init(heap.data(), (int)heap.size());
        Cbuf_Init();
        Cmd_Setup();
        Host_RegisterVariables();
    }
    // FrameTimeFilter also calls this by hand between its rows, so it must be repeatable within
    // one test.
    void SetUp() override {
        sys_fatalHook = ThrowFatal;
        sys_dedicated = 0;
        cls.timedemo = 0;
        // Both clocks go back together; a leftover difference between them would count as elapsed
        // time in the next filter call.
        host_realtime = host_oldrealtime = 0;
        Cvar_Set("max_fps", "80");
        Cvar_Set("slowmo", "1");
        Cvar_Set("host_framerate", "0");
    }
};

// One row of the filter table. The loop indexes runs with the positions of elapsed, so both lists
// must have the same length.
struct FilterCase {
    const char *name;
    const char *maxFps, *slowmoValue, *framerate;
    int timedemo;
    std::vector<double> elapsed; // one frame attempt each
    std::vector<int> runs;       // the filter's answer for each attempt
    double lastFrametime;        // host_frametime after the last attempt that ran
};

// At 80 frames per second a frame needs 1/80 = 0.0125 s. In the early-frame row the attempts bring
// the waiting time to 0.005, 0.010 and 0.015, so only the third runs, and it gets the whole 0.015.
// A fixed host_framerate of 0.5 passes through although it is above the 0.1 limit that a measured
// time is held to.
TEST_F(HostTest, FrameTimeFilter) {
    const FilterCase cases[] = {
        {"plain frame", "80", "1", "0", 0, {0.03}, {1}, 0.03},
        {"stall is clamped to 0.1", "80", "1", "0", 0, {0.5}, {1}, 0.1},
        {"short frame raised to 0.001", "100000", "1", "0", 0, {0.0002}, {1}, 0.001},
        {"early frame skipped, time kept", "80", "1", "0", 0, {0.005, 0.005, 0.005}, {0, 0, 1}, 0.015},
        {"timedemo never skips", "80", "1", "0", 1, {0.0005}, {1}, 0.001},
        {"slowmo scales", "80", "0.5", "0", 0, {0.03}, {1}, 0.015},
        {"slowmo 0 means no scaling", "80", "0", "0", 0, {0.03}, {1}, 0.03},
        {"host_framerate replaces, unclamped", "80", "1", "0.5", 0, {0.02, 0.02}, {1, 1}, 0.5},
        {"max_fps below 1 becomes 80", "0.5", "1", "0", 0, {0.01, 0.01}, {0, 1}, 0.02},
    };
    for (const FilterCase &c : cases) {
        SetUp();
        Cvar_Set("max_fps", c.maxFps);
        Cvar_Set("slowmo", c.slowmoValue);
        Cvar_Set("host_framerate", c.framerate);
        cls.timedemo = c.timedemo;
        double real = 0;
        for (size_t i = 0; i < c.elapsed.size(); i++) {
            // Summed from the same float values the filter receives, so their rounding cancels out
            // and the tight tolerance below checks only the accumulation.
            real += (float)c.elapsed[i];
            EXPECT_EQ(Host_LimitFrameTime((float)c.elapsed[i]), c.runs[i]) << c.name << " attempt " << i;
        }
        EXPECT_NEAR(host_frametime, c.lastFrametime, 1e-6) << c.name;
        // Real time advances on skipped attempts too, and is neither clamped nor scaled: the 0.5 s
        // stall counts in full here while host_frametime stops at 0.1.
        EXPECT_NEAR(host_realtime, real, 1e-9) << c.name;
    }
}

TEST_F(HostTest, MaxFpsBelowOneIsResetTo80) {
    Cvar_Set("max_fps", "0.5");
    // The result is ignored; the call is made for its side effect of writing the corrected limit
    // back into the cvar.
    Host_LimitFrameTime(0.2f);
    EXPECT_EQ(max_fps.value, 80.0f);
}

// The arguments given after the program name, and the state expected once the table has been
// sized.
struct TableCase {
    const char *name;
    std::vector<std::string> args;
    int maxclients, limit;
    float deathmatchValue;
    int state;
};

// The limit is the number of slots allocated, maxclients the number in use: -listen 4 uses 4 of 8
// slots, while -listen 32 is cut to 16 of 16. Deathmatch follows the count, 0 for one client and 1
// for more. A word after -dedicated that is not a number, such as -port, leaves the default of 8.
TEST_F(HostTest, ClientTableSizing) {
    const TableCase cases[] = {
        {"single player", {}, 1, 8, 0, ca_disconnected},
        {"-listen alone", {"-listen"}, 8, 8, 1, ca_disconnected},
        {"-listen 4", {"-listen", "4"}, 4, 8, 1, ca_disconnected},
        {"-listen 32 is capped", {"-listen", "32"}, 16, 16, 1, ca_disconnected},
        {"-listen 0 becomes 8", {"-listen", "0"}, 8, 8, 1, ca_disconnected},
        {"-dedicated alone", {"-dedicated"}, 8, 8, 1, ca_dedicated},
        {"-dedicated 1", {"-dedicated", "1"}, 1, 8, 0, ca_dedicated},
        {"-dedicated then a switch", {"-dedicated", "-port", "26001"}, 8, 8, 1, ca_dedicated},
    };
    for (const TableCase &c : cases) {
        // Must stay alive for the whole pass, since the argument list points into its strings.
        Args args(c.args);
        // The table is allocated above this mark and released at the end of the pass, so
        // svs.clients is meaningful only up to that release.
        int mark = Hunk_LowMark();
        Host_SizeClientTable();
        EXPECT_EQ(svs.maxclients, c.maxclients) << c.name;
        EXPECT_EQ(svs.maxclientslimit, c.limit) << c.name;
        EXPECT_EQ(deathmatch.value, c.deathmatchValue) << c.name;
        EXPECT_EQ(cls.state, c.state) << c.name;
        ASSERT_NE(svs.clients, nullptr);
        EXPECT_EQ(svs.clients[c.limit - 1].active, 0) << c.name; // the whole table is there, zeroed
        Hunk_FreeToLowMark(mark);
    }
}

// FAIL() is reached only if the call returns, so a missing fatal error cannot pass unnoticed.
TEST_F(HostTest, DedicatedWithListenIsFatal) {
    Args args({"-dedicated", "-listen"});
    try {
        Host_SizeClientTable();
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Only one of -dedicated or -listen can be specified");
    }
}

TEST_F(HostTest, RecoverableErrorEndsOnlyTheCurrentFrame) {
    static int reached;
    // A lambda without captures can only reach static variables, which is why the flag it sets is
    // static.
    Cmd_AddCommand("test_boom", [] {
        reached = 1;
        Host_Error("boom %d", 7);
    });
    // Lowers the minimum frame time to 0.00001 s, so that a 0.01 s frame is not skipped by the
    // filter and the queued text is executed.
    Cvar_Set("max_fps", "100000");
    int frames = host_framecount;
    Cbuf_AddText("test_boom\n");
    Host_RunFrame(0.01f);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(host_framecount, frames) << "the failed frame is not counted";
    // If this flag stayed set, the next Host_Error would be taken for a recursive one and become
    // fatal.
    EXPECT_EQ(host_inError, 0);
    EXPECT_EQ(cls.demonum, -1);
    Host_RunFrame(0.01f);
    EXPECT_EQ(host_framecount, frames + 1) << "the next frame runs normally";
}

// State left behind by one failure would show up in a later pass, for example as a fatal recursion
// error; alive reaches 1 only if the host recovered nine times over.
TEST_F(HostTest, NineFailedLevelsInARowLeaveTheConsoleWorking) {
    // Each frame a typed line fails as a broken map does; the tenth typed line still runs.
    static int alive;
    Cmd_AddCommand("test_badmap", [] { Host_Error("Mod_LoadBrushModel: maps/broken.bsp is too short"); });
    Cmd_AddCommand("test_alive", [] { alive++; });
    Cvar_Set("max_fps", "100000");
    for (int i = 0; i < 9; i++) {
        Cbuf_AddText("test_badmap\n");
        Host_RunFrame(0.01f);
    }
    Cbuf_AddText("test_alive\n");
    Host_RunFrame(0.01f);
    EXPECT_EQ(alive, 1);
}

// Host_Error is called outside a frame here, so its exception reaches the test and the text and
// the endgame flag can be inspected.
TEST_F(HostTest, RecoverableErrorShutsTheLocalServerDown) {
    sv.active = 1;
    try {
        Host_Error("level broke");
        FAIL();
    } catch (const HostErrorException &e) {
        EXPECT_EQ(e.message, "level broke");
        EXPECT_FALSE(e.endgame);
    }
    EXPECT_EQ(sv.active, 0);
}

// With no local player to return to the console, the same call ends in the fatal hook, and the
// text gains a prefix and a newline.
TEST_F(HostTest, RecoverableErrorIsFatalOnADedicatedServer) {
    sys_dedicated = 1;
    try {
        Host_Error("bad %s", "thing");
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Host_Error: bad thing\n");
    }
}

// Setting the flag by hand imitates an error raised while another one is still being handled.
TEST_F(HostTest, RecoverableErrorInsideItselfIsFatal) {
    host_inError = 1;
    try {
        Host_Error("again");
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Host_Error: recursively entered");
    }
    // The per-test set-up does not clear this flag, so later tests depend on this line.
    host_inError = 0;
}

// Host_EndGame throws in both cases; demonum decides what happens first. With 2 the connection
// stays for the next demo, with -1 there is no loop to continue and the client disconnects.
TEST_F(HostTest, EndGameContinuesTheDemoLoopOrDisconnects) {
    // A connected client has an outgoing message buffer: the disconnect is written into it.
    static byte outgoing[1024];
    cls.message = sizebuf{0, 0, outgoing, (int)sizeof outgoing, 0};
    cls.demonum = 2;
    cls.state = ca_connected;
    EXPECT_THROW(Host_EndGame("done"), HostErrorException);
    EXPECT_EQ(cls.state, ca_connected) << "the demo loop goes on instead of a disconnect";
    cls.demonum = -1;
    try {
        Host_EndGame("done");
    } catch (const HostErrorException &e) {
        EXPECT_TRUE(e.endgame);
    }
    EXPECT_EQ(cls.state, ca_disconnected);
}

// The two cases that must not write come first: once the file exists, their check for an empty
// read could no longer hold.
TEST_F(HostTest, ConfigurationIsWrittenOnlyByAnInitialisedGame) {
    testsupport::TempDir dir;
    snprintf(com_gamedir, sizeof com_gamedir, "%s", dir.path.c_str());
    std::string cfg = dir.file("config.cfg");
    Cvar_Set("max_fps", "72");

    host_initialized = 0;
    Host_SaveConfig();
    EXPECT_EQ(testsupport::ReadFile(cfg), "") << "not before start-up completed";

    host_initialized = 1;
    sys_dedicated = 1;
    Host_SaveConfig();
    EXPECT_EQ(testsupport::ReadFile(cfg), "") << "a dedicated server never writes config.cfg";

    sys_dedicated = 0;
    Host_SaveConfig();
    EXPECT_NE(testsupport::ReadFile(cfg).find("max_fps"), std::string::npos);
    // Put back by hand because the per-test set-up leaves it alone; otherwise later tests would
    // run as an initialised game.
    host_initialized = 0;
}

// The second call is recognised by the message it prints instead of shutting down again, so the
// output of both calls is captured together.
TEST_F(HostTest, ShutdownRunsOnce) {
    sys_dedicated = 1;
    testing::internal::CaptureStdout();
    Host_ShutdownAll();
    Host_ShutdownAll();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("recursive shutdown\n"), std::string::npos);
}

TEST_F(HostTest, FreeLevelMemoryReturnsToTheHostMark) {
    // An empty named block marks the end of the host's own memory; the 4096 bytes allocated after
    // it stand for a level and must be gone afterwards.
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();
    Hunk_AllocName(4096, "level");
    sv.active = 1;
    cls.signon = 4;
    cl.paused = 1;
    Host_FreeLevelMemory();
    EXPECT_EQ(Hunk_LowMark(), host_hunklevel);
    EXPECT_EQ(sv.active, 0);
    EXPECT_EQ(cls.signon, 0);
    EXPECT_EQ(cl.paused, 0);
    // Later tests must not inherit a mark that belongs to this one.
    host_hunklevel = 0;
}

} // namespace
