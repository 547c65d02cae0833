// The real executable under the offscreen GL driver: a listen game on the demo map, looking up at
// its sky window. The window shows the sky texture's light-blue ramp, and its layers scroll while
// the ceiling beside it stands still.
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
    bool Valid() const { return width > 0 && height > 0 && data.size() == 18u + (size_t)width * height * 3; }
    // Mean red, green and blue over a rectangle, y counted from the top (the file is bottom-up BGR).
    void Mean(int x0, int y0, int x1, int y1, double rgb[3]) const {
        rgb[0] = rgb[1] = rgb[2] = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                size_t i = 18 + ((size_t)(height - 1 - y) * width + x) * 3;
                rgb[2] += (uint8_t)data[i];
                rgb[1] += (uint8_t)data[i + 1];
                rgb[0] += (uint8_t)data[i + 2];
            }
        for (int c = 0; c < 3; c++)
            rgb[c] /= (double)(x1 - x0) * (y1 - y0);
    }
    int Changed(const Shot &o, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                size_t i = 18 + ((size_t)(height - 1 - y) * width + x) * 3;
                int d = 0;
                for (int c = 0; c < 3; c++)
                    d += std::abs((uint8_t)data[i + c] - (uint8_t)o.data[i + c]);
                n += d > 12;
            }
        return n;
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

TEST(SkyE2E, TheSkyWindowShowsTheScrollingSkyTexture) {
    testsupport::TempDir dir;
    std::filesystem::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("vo1"));
    std::filesystem::create_directory(dir.file("test"));
    std::filesystem::copy_file(SARDOVIN_BINARY_DIR "/demo/test/progs.dat", dir.file("test/progs.dat"));
    // From the start spot (the test program leaves the view's yaw at 0, facing east), looking up as
    // far as the client allows (70 degrees) shows the sky window, up and to the left of the room's
    // middle, in the lower left of the picture: columns about 10 to 205, rows 265 to 400. The layers
    // scroll fast enough to move between the two shots.
    std::string waits;
    for (int i = 0; i < 30; i++)
        waits += "wait\n";
    testsupport::WriteFile(dir.file("test/skyshot.cfg"),
                           "host_framerate 0.05\nsv_skyvalue 300\nsv_skyspeedscale 600\n"
                           "+lookup\n" +
                               waits + "screenshot\n" + waits + "screenshot\ntoggleconsole\nquit\n");
    std::string command =
        "cd " + dir.path +
        " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE
        " -basedir " +
        dir.path + " -ip 127.0.0.1 -port " + std::to_string(27500 + getpid() % 1000) +
        " -window -width 640 -height 480 -game test +map test1 +exec skyshot.cfg";
    testsupport::RunResult r = testsupport::RunCommand(command, "", 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    Shot first = ReadShot(FindShot(dir.path, "sardovin_000.tga"));
    Shot second = ReadShot(FindShot(dir.path, "sardovin_001.tga"));
    ASSERT_TRUE(first.Valid() && second.Valid()) << r.output;
    ASSERT_EQ(first.width, 640);
    ASSERT_EQ(first.height, 480);

    // The window: the sky ramp's light blue (140, 190, 255 at its brightest, scaled), unlit.
    double sky[3];
    first.Mean(60, 300, 160, 380, sky);
    EXPECT_GT(sky[2], 60) << sky[0] << " " << sky[1] << " " << sky[2];
    EXPECT_LT(sky[0], 0.75 * sky[2]) << sky[0] << " " << sky[1] << " " << sky[2];
    EXPECT_LT(sky[1], 0.95 * sky[2]) << sky[0] << " " << sky[1] << " " << sky[2];
    EXPECT_GT(sky[1], sky[0]) << sky[0] << " " << sky[1] << " " << sky[2];
    // In the picture's middle the view meets the ceiling, which is not the sky's colour.
    double ceiling[3];
    first.Mean(300, 200, 340, 260, ceiling);
    EXPECT_GT(std::abs(ceiling[0] - sky[0]) + std::abs(ceiling[1] - sky[1]) + std::abs(ceiling[2] - sky[2]),
              30);

    // Between the shots the sky has moved on; the ceiling has not.
    EXPECT_GT(first.Changed(second, 60, 300, 160, 380), 400);
    EXPECT_LT(first.Changed(second, 280, 200, 360, 260), 20);
}

} // namespace
