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
    // Red, green and blue of a pixel, y counted from the top (the file is bottom-up BGR).
    void Pixel(int x, int y, int rgb[3]) const {
        size_t i = 18 + ((size_t)(height - 1 - y) * width + x) * 3;
        rgb[0] = (uint8_t)data[i + 2];
        rgb[1] = (uint8_t)data[i + 1];
        rgb[2] = (uint8_t)data[i];
    }
    // The sky ramp's light blue (140, 190, 255 at its brightest, scaled down), unlit: blue well
    // above green, green above red. The demo's walls, floors and ceilings are other colours.
    bool Sky(int x, int y) const {
        int c[3];
        Pixel(x, y, c);
        return c[2] > 50 && c[0] * 4 < c[2] * 3 && c[1] * 20 < c[2] * 19 && c[1] > c[0];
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
    // From the start spot, looking up as far as the client allows (70 degrees), the sky window of
    // the ceiling is in view. The layers scroll fast enough to move between the two shots.
    std::string waits;
    for (int i = 0; i < 30; i++)
        waits += "wait\n";
    testsupport::WriteFile(dir.file("test/skyshot.cfg"),
                           "host_framerate 0.05\nsv_skyvalue 300\nsv_skyspeedscale 600\n"
                           "+lookup\n" +
                               waits + "screenshot\n" + waits + "screenshot\ntoggleconsole\nquit\n");
    std::string command = "cd " + dir.path + " && SDL_VIDEODRIVER=" + testsupport::VideoDriver() +
                          " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE " -basedir " +
                          dir.path + " -ip 127.0.0.1 -port " + std::to_string(27500 + getpid() % 1000) +
                          " -window -width 640 -height 480 -game test +map test1 +exec skyshot.cfg";
    testsupport::RunResult r = testsupport::RunCommand(command, "", 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    Shot first = ReadShot(FindShot(dir.path, "sardovin_000.tga"));
    Shot second = ReadShot(FindShot(dir.path, "sardovin_001.tga"));
    ASSERT_TRUE(first.Valid() && second.Valid()) << r.output;
    ASSERT_EQ(first.width, 640);
    ASSERT_EQ(first.height, 480);

    // The window covers thousands of pixels of the sky's colour; between the shots the sky has
    // moved on, while the rest of the picture (walls and ceiling above the status bar) has not.
    int sky = 0, skyMoved = 0, other = 0, otherMoved = 0;
    for (int y = 0; y < 420; y++)
        for (int x = 0; x < 640; x++) {
            int a[3], b[3];
            first.Pixel(x, y, a);
            second.Pixel(x, y, b);
            bool moved = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 12;
            if (first.Sky(x, y)) {
                sky++;
                skyMoved += moved;
            } else if (y > 80) { // the console's notify lines stand at the top
                other++;
                otherMoved += moved;
            }
        }
    EXPECT_GT(sky, 3000);
    EXPECT_GT(skyMoved, sky / 10) << skyMoved << " of " << sky;
    EXPECT_LT(otherMoved, other / 200 + sky / 20) << otherMoved << " of " << other;
}

} // namespace
