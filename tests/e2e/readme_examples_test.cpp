// The README's examples of making a map and a game program: demo/examples/build-and-play.sh run as
// written, in a directory laid out like the project after ./run.sh (its build/ holding the tools,
// the engine and the demo game). The last line starts the engine; the test adds the switches that run
// it headless and a script that looks around and quits.
#include <gtest/gtest.h>

#include "support.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait\n";
    return s;
}

TEST(ReadmeExamples, TheMapAndTheProgramBuildAndPlayAsWritten) {
    testsupport::TempDir dir;
    // The project's layout: sources beside build/.
    fs::create_directories(dir.file("demo"));
    fs::create_directories(dir.file("tools"));
    fs::create_directories(dir.file("build/demo/sardovin"));
    fs::create_directory_symlink(SARDOVIN_SOURCE_DIR "/demo/examples", dir.file("demo/examples"));
    fs::create_directory_symlink(SARDOVIN_SOURCE_DIR "/tools/progs", dir.file("tools/progs"));
    fs::create_directory_symlink(SARDOVIN_BINARY_DIR "/tools", dir.file("build/tools"));
    fs::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("build/demo/vo1"));
    fs::create_symlink(SARDOVIN_EXE, dir.file("build/sardovin"));

    std::string script = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/examples/build-and-play.sh");
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << script;
    ASSERT_EQ(lines[3].rfind("build/sardovin ", 0), 0u) << "the last line plays";

    // Building: the first three lines as they stand.
    for (size_t i = 0; i < 3; i++) {
        testsupport::RunResult r = testsupport::RunCommand("cd " + dir.path + " && " + lines[i]);
        ASSERT_EQ(r.exitCode, 0) << lines[i] << "\n" << r.output;
    }
    EXPECT_TRUE(fs::exists(dir.file("build/demo/mygame/maps/room.bsp")));
    EXPECT_TRUE(fs::exists(dir.file("build/demo/mygame/progs.dat")));

    // Playing: the level loads, the program greets the player, who walks up to the pillar.
    testsupport::WriteFile(dir.file("build/demo/mygame/look.cfg"),
                           "host_framerate 0.05\n" + Waits(10) + "viewpos\n+forward\n" + Waits(20) +
                               "-forward\n" + Waits(5) + "viewpos\ncondump\ntoggleconsole\n" + Waits(3) +
                               "quit\n");
    std::string play = "cd " + dir.path +
                       " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                       lines[3] + " -window -width 320 -height 240 -ip 127.0.0.1 -port " +
                       std::to_string(28700 + getpid() % 300) + " +exec look.cfg";
    testsupport::RunResult r = testsupport::RunCommand(play, "", 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string log = testsupport::ReadFile(dir.file("build/demo/mygame/condump.txt"));
    ASSERT_FALSE(log.empty()) << r.output;
    EXPECT_NE(log.find("My Room"), std::string::npos) << log;
    EXPECT_NE(log.find("is in the room. Hello!"), std::string::npos) << log;
    for (const char *bad : {"Couldn't spawn server", "Program error", "No spawn function", "is not a field",
                            "Couldn't load", "Host_Error"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
    size_t first = log.find("Viewpos: ("), second = log.find("Viewpos: (", first + 1);
    ASSERT_NE(second, std::string::npos) << log;
    int x0, y0, z0, x1, y1, z1;
    ASSERT_EQ(sscanf(log.c_str() + first, "Viewpos: (%d %d %d)", &x0, &y0, &z0), 3);
    ASSERT_EQ(sscanf(log.c_str() + second, "Viewpos: (%d %d %d)", &x1, &y1, &z1), 3);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, -64);
    EXPECT_GT(y1, y0 + 50) << "walked north";
    EXPECT_LE(y1, 48 - 16) << "stopped by the pillar";
}

} // namespace
