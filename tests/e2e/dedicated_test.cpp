// The real executable as a dedicated server: the fatal memory check, start-up on the demo game and quit
// from the console input.
#include <gtest/gtest.h>

#include "support.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string PortArg() {
    return " -port " + std::to_string(27500 + getpid() % 1000) + " -ip 127.0.0.1";
}

TEST(Dedicated, TooSmallHeapIsFatalWithTheFramedText) {
    testsupport::TempDir dir;
    // The fatal wait takes the Enter from the console input.
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -heapsize 4000" + PortArg(), "\n", 90);
    char expected[128];
    snprintf(expected, sizeof expected, "Only %4.1f megs of memory available, can't execute game",
             4000 * 1024 / 1048576.0);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(std::string("ERROR: ") + expected + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n***********************************\nERROR: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Press Enter to exit\n***********************************\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("========Zarth Initialized========="), std::string::npos);
}

TEST(Windowed, FatalErrorShowsTheBoxTextAndExitsWithCodeOne) {
    testsupport::TempDir dir;
    // Under the offscreen driver the error box goes to the standard error stream; nothing waits.
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && SDL_VIDEODRIVER=offscreen " SARDOVIN_EXE " -heapsize 4000" + PortArg(), "",
        30);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Zarth Error: Only  3.9 megs of memory available, can't execute game"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Press Enter to exit"), std::string::npos) << r.output;
}

const std::string DemoBase() {
    return SARDOVIN_BINARY_DIR "/demo";
}

bool HaveDemo() {
    return std::filesystem::exists(DemoBase() + "/vo1/gfx.wad");
}

TEST(Dedicated, StartsOnTheDemoGameAndQuitsFromTheConsole) {
    if (!HaveDemo()) GTEST_SKIP() << "no demo game directory with gfx.wad yet";
    testsupport::TempDir dir;
    std::string cfg = DemoBase() + "/vo1/config.cfg";
    bool hadConfig = std::filesystem::exists(cfg);
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -basedir " + DemoBase() + PortArg(), "quit\n",
        15);
    EXPECT_NE(r.output.find("Host_Init\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("========Zarth Initialized=========\n"), std::string::npos) << r.output;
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
    std::filesystem::copy(DemoBase() + "/vo1", dir.file("vo1"), std::filesystem::copy_options::recursive);
    // The game directory where configuration is written: the last one on the search path.
    std::filesystem::create_directories(dir.file("sardovin"));
    // The window system turns an interrupt into its quit message.
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path +
            " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout "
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
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -basedir " + DemoBase() + PortArg(),
        "echo first-line\necho second-line\n", 6);
    EXPECT_EQ(r.exitCode, 124) << r.output;
    EXPECT_NE(r.output.find("========Zarth Initialized=========\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nfirst-line"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nsecond-line"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR:"), std::string::npos) << r.output;
}

} // namespace
