// The real executable under the offscreen GL driver: a listen game on the demo map, screenshots
// numbered from 000, the lit room in the picture and the console text once it is pulled down.
#include <gtest/gtest.h>

#include "support.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Shot {
    int width = 0, height = 0;
    std::string data;
    // The sum of red, green and blue averaged over a rectangle, y counted from the top.
    double Mean(int x0, int y0, int x1, int y1) const {
        double sum = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                size_t i = 18 + ((size_t)(height - 1 - y) * width + x) * 3;
                sum += (uint8_t)data[i] + (uint8_t)data[i + 1] + (uint8_t)data[i + 2];
            }
        return sum / ((double)(x1 - x0) * (y1 - y0));
    }
};

Shot ReadShot(const std::string &path) {
    Shot s;
    s.data = testsupport::ReadFile(path);
    if (s.data.size() < 18) return s;
    const uint8_t *h = (const uint8_t *)s.data.data();
    s.width = h[12] | h[13] << 8;
    s.height = h[14] | h[15] << 8;
    return s;
}

std::string FindShot(const std::string &root, const std::string &name) {
    for (auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

TEST(RenderE2E, ListenGameScreenshotsShowTheLitRoomAndTheConsole) {
    testsupport::TempDir dir;
    std::filesystem::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("vo1"));
    // The engine tests' program, copied so the shots land in the temporary game directory.
    std::filesystem::create_directory(dir.file("test"));
    std::filesystem::copy_file(SARDOVIN_BINARY_DIR "/demo/test/progs.dat", dir.file("test/progs.dat"));
    std::string waits;
    for (int i = 0; i < 6; i++)
        waits += " +wait";
    std::string command = "cd " + dir.path + " && SDL_VIDEODRIVER=" + testsupport::VideoDriver() +
                          " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE " -basedir " +
                          dir.path + " -ip 127.0.0.1 -port " + std::to_string(28500 + getpid() % 1000) +
                          " -window -width 640 -height 480 -game test +map test1" + waits +
                          " +screenshot +wait +screenshot +toggleconsole +wait +wait +wait +screenshot +quit";
    testsupport::RunResult r = testsupport::RunCommand(command, "", 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    std::string first = FindShot(dir.path, "sardovin_000.tga");
    ASSERT_FALSE(first.empty()) << r.output;
    std::string second = FindShot(dir.path, "sardovin_001.tga");
    std::string third = FindShot(dir.path, "sardovin_002.tga");
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(third.empty());
    // Shots are written in the game directory, never beside the read-only demo files.
    EXPECT_EQ(first.find("/vo1/"), std::string::npos) << first;

    Shot game = ReadShot(first);
    ASSERT_EQ(game.width, 640);
    ASSERT_EQ(game.height, 480);
    ASSERT_EQ(game.data.size(), 18u + 640 * 480 * 3);
    EXPECT_EQ((uint8_t)game.data[2], 2);
    EXPECT_EQ((uint8_t)game.data[16], 24);
    // From the start spot the far wall is lit by the light above the room's middle: brightest at its
    // left part, falling off towards the corner on the right; the ceiling is lit as well.
    double wallNearLight = game.Mean(100, 100, 200, 200), wallCorner = game.Mean(300, 100, 380, 200);
    EXPECT_GT(wallNearLight, 100);
    EXPECT_GT(wallCorner, 20);
    EXPECT_GT(wallNearLight, wallCorner * 1.5) << wallNearLight << " vs " << wallCorner;
    EXPECT_GT(game.Mean(100, 5, 300, 40), 60);

    // With the console down, its upper half shows the console (background and text), the lower half
    // still the room.
    Shot console = ReadShot(third);
    ASSERT_EQ(console.data.size(), game.data.size());
    EXPECT_NEAR(console.Mean(100, 300, 540, 420), game.Mean(100, 300, 540, 420), 8);
    EXPECT_GT(std::abs(console.Mean(0, 0, 640, 230) - game.Mean(0, 0, 640, 230)), 5);
    int bright = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 640; x++)
            if (console.Mean(x, y, x + 1, y + 1) > 600) bright++;
    EXPECT_GT(bright, 2000) << "glyph pixels of the console text";
}

} // namespace
