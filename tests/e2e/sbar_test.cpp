// The status bar of a listen game under the offscreen GL driver: its digits follow the server's
// stats, and the scoreboard takes the bar while +showscores is held.
#include <gtest/gtest.h>

#include "support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Shot {
    int width = 0, height = 0;
    std::string data;
    bool Valid() const { return width > 0 && data.size() == 18u + (size_t)width * height * 3; }
    const uint8_t *Pixel(int x, int y) const { // y counted from the top
        return (const uint8_t *)data.data() + 18 + ((size_t)(height - 1 - y) * width + x) * 3;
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

// Pixels of the rectangle whose colour differs between two shots of the same size.
int Changed(const Shot &a, const Shot &b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t *p = a.Pixel(x, y), *q = b.Pixel(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) n++;
        }
    return n;
}

std::string FindShot(const std::string &root, const std::string &name) {
    for (auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

TEST(StatusBarE2E, DigitsFollowTheServerStatsAndShowscoresShowsTheScoreboard) {
    if (!std::filesystem::exists(SARDOVIN_BINARY_DIR "/demo/vo1/maps/test1.bsp"))
        GTEST_SKIP() << "no demo map";
    testsupport::TempDir dir;
    std::filesystem::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("vo1"));
    // The command line holds at most 49 words, so the script runs from a file in the engine's own
    // directory. Enough frames pass for the player to land, so the view stands still between shots.
    std::string waits;
    for (int i = 0; i < 60; i++)
        waits += "wait\n";
    // Shot 000: the game as spawned; 001: after the server raised the health; 002: scoreboard up.
    // The sky layers stand still, so the sky window above the room does not change between shots.
    testsupport::WriteFile(dir.file("sardovin/sbtest.cfg"),
                           "sv_skyvalue 0\nsv_skyspeedscale 0\n" + waits + "screenshot\ngive h 77\n" + waits +
                               "screenshot\n+showscores\n" + waits + "screenshot\ntoggleconsole\nquit\n");
    std::string command = "cd " + dir.path + " && SDL_VIDEODRIVER=" + testsupport::VideoDriver() +
                          " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE " -basedir " +
                          dir.path + " -ip 127.0.0.1 -port " + std::to_string(29500 + getpid() % 1000) +
                          " -window -width 640 -height 480 +map test1 +exec sbtest.cfg";
    testsupport::RunResult r = testsupport::RunCommand(command, "", 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    Shot spawned = ReadShot(FindShot(dir.path, "sardovin_000.tga"));
    Shot healed = ReadShot(FindShot(dir.path, "sardovin_001.tga"));
    Shot scores = ReadShot(FindShot(dir.path, "sardovin_002.tga"));
    ASSERT_TRUE(spawned.Valid() && healed.Valid() && scores.Valid()) << r.output;
    ASSERT_EQ(spawned.width, 640);
    ASSERT_EQ(spawned.height, 480);

    // The bar fills the bottom of the screen: it is not the room's picture above it.
    const int barTop = 480 - 24;
    // The health digits change with the server's stat while the view above stays the same.
    int barChange = Changed(spawned, healed, 0, barTop, 640, 480);
    // The water pool in the lower half moves with its warp, so the view is compared above it.
    int viewChange = Changed(spawned, healed, 0, 0, 640, 270);
    EXPECT_GT(barChange, 40) << "the health digits did not change";
    EXPECT_LT(viewChange, barChange) << viewChange << " vs " << barChange;
    // In a single-player game the held scoreboard replaces the bar's numbers by the level's tallies.
    EXPECT_GT(Changed(healed, scores, 0, barTop, 640, 480), 200);
}

} // namespace
