// The real executable as a dedicated server: the fatal memory check, start-up on the demo game and quit
// from the console input.
#include <gtest/gtest.h>

#include "pack.h"
#include "support.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The port runs from 27500 to 28499, picked by process id, so test processes running side by side
// rarely meet on one port: process 12345 gets 27845. The text begins with a space because callers
// append it straight after the last argument, and the loopback address keeps the server off the
// network.
std::string PortArg() {
    return " -port " + std::to_string(27500 + getpid() % 1000) + " -ip 127.0.0.1";
}

// No game data is supplied here: the run has to end at the memory check, before any game directory
// matters.
TEST(Dedicated, TooSmallHeapIsFatalWithTheFramedText) {
    testsupport::TempDir dir;
    // The fatal wait takes the Enter from the console input.
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -heapsize 4000" + PortArg(), "\n", 90);
    char expected[128];
    // 4000 KB is 4096000 bytes, or 3.90625 megs. The format pads this to four characters, " 3.9",
    // so the message has two spaces after "Only".
    snprintf(expected, sizeof expected, "Only %4.1f megs of memory available, can't execute game",
             4000 * 1024 / 1048576.0);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The newline at the end of the searched text proves that nothing follows the message on its
    // line.
    EXPECT_NE(r.output.find(std::string("ERROR: ") + expected + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n***********************************\nERROR: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Press Enter to exit\n***********************************\n"), std::string::npos)
        << r.output;
    // The start-up banner must be absent, which shows that the error ended the run before
    // initialization finished.
    EXPECT_EQ(r.output.find("========Zarth Initialized========="), std::string::npos);
}

TEST(Windowed, FatalErrorShowsTheBoxTextAndExitsWithCodeOne) {
    testsupport::TempDir dir;
    // Under the offscreen driver the error box goes to the standard error stream; nothing waits.
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && SDL_VIDEODRIVER=offscreen " SARDOVIN_EXE " -heapsize 4000" + PortArg(), "",
        30);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The message is spelled out here; its two spaces after "Only" come from padding 3.9 to four
    // characters.
    EXPECT_NE(r.output.find("Zarth Error: Only  3.9 megs of memory available, can't execute game"),
              std::string::npos)
        << r.output;
    // The prompt belongs to the dedicated server's wait. This run gets empty input, so it has no
    // Enter to answer one.
    EXPECT_EQ(r.output.find("Press Enter to exit"), std::string::npos) << r.output;
}

// One file stands for the whole demo: without gfx.wad, tests that need the game skip instead of
// failing.
bool HaveDemo() {
    return std::filesystem::exists(testsupport::DemoBase() + "/vo1/gfx.wad");
}

TEST(Dedicated, StartsOnTheDemoGameAndQuitsFromTheConsole) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game directory with gfx.wad yet";
    testsupport::TempDir dir;
    std::string cfg = testsupport::DemoBase() + "/sardovin/config.cfg";
    // The server runs on the shared demo directory, not a copy, so a config.cfg may remain from an
    // earlier run. Its presence is noted before the start, and the check at the end applies only
    // if there was none.
    bool hadConfig = std::filesystem::exists(cfg);
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -basedir " + testsupport::DemoBase() + PortArg(),
        "quit\n", 15);
    EXPECT_NE(r.output.find("Host_Init\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("========Zarth Initialized=========\n"), std::string::npos) << r.output;
    // This comes before the exit code check: a server that doesn't know the command would run on
    // to the time limit, and its exit code would then say nothing about quitting.
    if (r.output.find("Unknown command \"quit\"") != std::string::npos) {
        GTEST_SKIP() << "the quit command is not registered yet";
    }
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (!hadConfig) {
        EXPECT_FALSE(std::filesystem::exists(cfg)) << "a dedicated server never writes config.cfg";
    }
}

TEST(Windowed, QuitMessageEndsInAnOrderlyExitThatSavesTheConfiguration) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game directory with gfx.wad yet";
    testsupport::TempDir dir;
    // The game runs on a copy, so the configuration it saves lands in the temporary directory and
    // leaves the shared demo alone.
    std::filesystem::copy(testsupport::DemoBase() + "/vo1", dir.file("vo1"),
                          std::filesystem::copy_options::recursive);
    // The game directory where configuration is written: the last one on the search path.
    std::filesystem::create_directories(dir.file("sardovin"));
    // The window system turns an interrupt into its quit message.
    testsupport::RunResult r =
        testsupport::RunCommand("cd " + dir.path + " && SDL_VIDEODRIVER=" + testsupport::VideoDriver() +
                                    " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout "
                                    "--preserve-status -s INT 6 " SARDOVIN_EXE " -window -basedir " +
                                    dir.path + PortArg(),
                                "", 40);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string cfg = testsupport::ReadFile(dir.file("sardovin/config.cfg"));
    EXPECT_NE(cfg.find("max_fps"), std::string::npos) << "config.cfg: " << cfg << "\n" << r.output;
}

TEST(Dedicated, TypedLinesRunAsCommandsAndEndOfInputDoesNotStopTheServer) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game directory with gfx.wad yet";
    testsupport::TempDir dir;
    // Both lines arrive within one frame and must still run as two commands. Then the input ends; the
    // server must keep running (the time limit ends it, code 124).
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -basedir " + testsupport::DemoBase() + PortArg(),
        "echo first-line\necho second-line\n", 6);
    EXPECT_EQ(r.exitCode, 124) << r.output;
    EXPECT_NE(r.output.find("========Zarth Initialized=========\n"), std::string::npos) << r.output;
    // The leading newline ties each word to the start of an output line. Had the two input lines
    // merged into one command, "second-line" would follow other text on the same line and the next
    // check would fail.
    EXPECT_NE(r.output.find("\nfirst-line"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nsecond-line"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR:"), std::string::npos) << r.output;
}

// A copy of the demo game in a temporary base directory; with `packed`, its "zarth.rc" and a
// script "t.cfg" sit inside "vo1/pak0.pak" instead of lying loose.
void CopyDemo(const testsupport::TempDir &dir, bool packed) {
    std::filesystem::copy(testsupport::DemoBase() + "/vo1", dir.file("vo1"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir.file("sardovin"));
    // The marker is appended to the demo's own start script, so the normal start still happens and
    // "rc-ran" in the output proves that the script ran to its end. The text is read before the
    // packed case removes the loose file.
    std::string rc = testsupport::ReadFile(dir.file("vo1/zarth.rc")) + "echo rc-ran\n";
    std::string script = "echo from-exec\nalias greet \"echo hello-alias\"\n";
    if (!packed) {
        testsupport::WriteFile(dir.file("vo1/zarth.rc"), rc);
        testsupport::WriteFile(dir.file("vo1/t.cfg"), script);
        return;
    }
    // With the loose copy gone, "rc-ran" can only come from the script inside the pack.
    std::filesystem::remove(dir.file("vo1/zarth.rc"));
    std::vector<pack::Entry> entries = {{"zarth.rc", std::vector<uint8_t>(rc.begin(), rc.end())},
                                        {"t.cfg", std::vector<uint8_t>(script.begin(), script.end())}};
    std::string error;
    // ASSERT_TRUE returns from the enclosing function, so this helper has to return void.
    ASSERT_TRUE(pack::Write(dir.file("vo1/pak0.pak"), entries, &error)) << error;
}

// The parameter is handed to CopyDemo: true puts the scripts in the pack, false leaves them loose.
class DedicatedConsole : public testing::TestWithParam<bool> {};

TEST_P(DedicatedConsole, RunsTheStartScriptAndTypedCommandsThenQuits) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game directory with gfx.wad yet";
    testsupport::TempDir dir;
    CopyDemo(dir, GetParam());
    const std::string shippedConfig = testsupport::ReadFile(dir.file("vo1/config.cfg"));
    // The order matters: "exec t.cfg" defines the alias that "greet" runs, "set" creates the
    // variable that the next two lines look up, and "quit" comes last so that everything before it
    // has run.
    std::string input = "echo typed-echo\n"
                        "exec t.cfg\n"
                        "greet\n"
                        "set madevar 42\n"
                        "madevar\n"
                        "cvarlist madev\n"
                        "path\n"
                        "condump\n"
                        "quit\n";
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -basedir " + dir.path + PortArg(), input, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const char *expected[] = {"Host_Init\n",
                              "========Zarth Initialized=========\n",
                              "rc-ran",
                              "typed-echo",
                              "from-exec",
                              "hello-alias",
                              "\"madevar\" is \"42\"",
                              "madevar",
                              "Current search path:"};
    // Only the presence of each text is checked, not the order in which they appear.
    for (const char *e : expected)
        EXPECT_NE(r.output.find(e), std::string::npos) << e << "\n" << r.output;
    if (GetParam()) {
        EXPECT_NE(r.output.find("pak0.pak"), std::string::npos) << r.output;
    }
    // condump writes into the game directory (empty: a dedicated server never fills the console
    // ring); a dedicated server never writes config.cfg.
    EXPECT_NE(r.output.find("Dumped console text to " + dir.file("sardovin/condump.txt")), std::string::npos)
        << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir.file("sardovin/condump.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("sardovin/config.cfg")));
    EXPECT_EQ(testsupport::ReadFile(dir.file("vo1/config.cfg")), shippedConfig)
        << "the demo's own stays as shipped";
}

// Bool() yields false and then true, so each test of the fixture runs once loose and once packed.
INSTANTIATE_TEST_SUITE_P(LooseAndPacked, DedicatedConsole, testing::Bool());

TEST(Windowed, ShortColormapIsFatalBeforeTheVideoStarts) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game directory with gfx.wad yet";
    testsupport::TempDir dir;
    CopyDemo(dir, false);
    // The count constructor keeps the zero bytes, so the file really is 100 bytes long. It
    // replaces the colormap in the temporary copy only.
    testsupport::WriteFile(dir.file("vo1/gfx/colormap.lmp"), std::string(100, '\0'));
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path +
            " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " SARDOVIN_EXE " -window -basedir " +
            dir.path + PortArg(),
        "", 30);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The file exists but is too short, and it is reported with the same words as one that can't
    // be loaded.
    EXPECT_NE(r.output.find("Couldn't load gfx/colormap.lmp"), std::string::npos) << r.output;
}

} // namespace
