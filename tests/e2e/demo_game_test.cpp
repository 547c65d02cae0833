// The real executable playing the demo game under the offscreen GL driver: a scripted player fires
// a rocket at the closed door, walks through the hall into the exit trigger and reaches the second
// level. Frame time is fixed so the walk covers the same distance however fast the frames run.
#include <gtest/gtest.h>

#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct Shot {
    int width = 0, height = 0;
    std::string data;
    bool Valid() const { return width > 0 && height > 0 && data.size() == 18u + (size_t)width * height * 3; }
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
    // The metal door's steel blue: blue well above red, unlike the red brick wall around it and the
    // grey and sandstone flagstones in front of it.
    bool Steel(int x, int y) const {
        size_t i = 18 + ((size_t)(height - 1 - y) * width + x) * 3;
        int b = (uint8_t)data[i], g = (uint8_t)data[i + 1], r = (uint8_t)data[i + 2];
        return b > 24 && b > r + 20 && b >= g;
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

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait\n";
    return s;
}

TEST(DemoGameE2E, RocketExplodesWalkReachesTheExitAndTheSecondLevelLoads) {
    testsupport::TempDir dir;
    std::filesystem::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("vo1"));
    // The engine's own game directory takes the script, the shots and the console dump.
    std::filesystem::create_directory(dir.file("sardovin"));

    // From the start spot the player faces the closed door of the north wall, about 450 units away.
    // The rocket hits the door; a second of walking brings the door closer; then the walk goes on
    // through the opened door into the exit trigger of the low room. The game queues its level change
    // behind the rest of this script, so the script changes level itself once the trigger has fired.
    // The rocket flies 800 units a second: about 11 frames to the door. The explosion's light and
    // sparks last half a second, so the pictures 13 and 16 frames after firing show it. Its smoke
    // drifts for a few seconds more: the walk starts once that has cleared from in front of the door.
    std::string script = "host_framerate 0.05\ndeveloper 1\n" + Waits(10) + "screenshot\n+attack\n" +
                         Waits(3) + "-attack\n" + Waits(10) + "screenshot\n" + Waits(3) + "screenshot\n" +
                         Waits(100) + "+forward\n" + Waits(20) + "-forward\n" + Waits(3) +
                         "viewpos\nscreenshot\n+forward\n" + Waits(200) + "-forward\nchangelevel second\n" +
                         Waits(20) + "viewpos\nscreenshot\ncondump\ntoggleconsole\n" + Waits(3) + "quit\n";
    testsupport::WriteFile(dir.file("sardovin/walk.cfg"), script);

    std::string command = "cd " + dir.path + " && SDL_VIDEODRIVER=" + testsupport::VideoDriver() +
                          " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE
                          " -window -width 640 -height 480 -basedir " +
                          dir.path + " -ip 127.0.0.1 -port " + std::to_string(29500 + getpid() % 1000) +
                          " +map start +exec walk.cfg";
    testsupport::RunResult r = testsupport::RunCommand(command, "", 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    std::string log = testsupport::ReadFile(dir.file("sardovin/condump.txt"));
    ASSERT_FALSE(log.empty()) << r.output;
    size_t hall = log.find("The Hall"), walked = log.find("Viewpos: (0 "),
           left = log.find("player left the level"), yard = log.find("The Yard");
    ASSERT_NE(hall, std::string::npos) << log;
    // Every sound, model and picture the game and the engine ask for is in the demo.
    EXPECT_EQ(log.find("Couldn't load"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to load"), std::string::npos) << log;
    // A second of walking north moves the player along the hall's axis.
    ASSERT_NE(walked, std::string::npos) << log;
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(sscanf(log.c_str() + walked, "Viewpos: (%d %d %d)", &x, &y, &z), 3);
    EXPECT_GT(y, -192 + 100) << log.substr(walked, 40);
    EXPECT_EQ(z, 24);
    // The walk reaches the exit trigger behind the door: the game announces the departure.
    ASSERT_NE(left, std::string::npos) << log;
    ASSERT_NE(yard, std::string::npos) << log;
    EXPECT_GT(yard, left);
    EXPECT_NE(log.find("Viewpos: (-192 -192 24)", yard), std::string::npos) << log.substr(yard);

    std::string shots = dir.file("sardovin/shots/");
    Shot before = ReadShot(shots + "sardovin_000.tga"), blast1 = ReadShot(shots + "sardovin_001.tga"),
         blast2 = ReadShot(shots + "sardovin_002.tga"), after = ReadShot(shots + "sardovin_003.tga"),
         second = ReadShot(shots + "sardovin_004.tga");
    ASSERT_TRUE(before.Valid());
    ASSERT_TRUE(blast1.Valid());
    ASSERT_TRUE(blast2.Valid());
    ASSERT_TRUE(after.Valid());
    ASSERT_TRUE(second.Valid());
    ASSERT_EQ(before.width, 640);
    ASSERT_EQ(before.height, 480);
    // The eye stands 22 units above the player's origin, 46 above the floor, so from 450 units away
    // the 112-unit door spans rows about 193 to 273 of the upright picture (90 degrees across 640
    // columns); its foot is just below the middle. An eye at another height or an upside-down
    // picture moves the door off these rows.
    int doorRows = 0, offDoor = 0;
    for (int y = 205; y <= 265; y++)
        doorRows += before.Steel(320, y);
    for (int y = 150; y <= 185; y++)
        offDoor += before.Steel(320, y);
    for (int y = 285; y <= 330; y++)
        offDoor += before.Steel(320, y);
    EXPECT_EQ(doorRows, 265 - 205 + 1);
    EXPECT_EQ(offDoor, 0);
    // Walking towards the door makes it wider on the screen: just left of its first outline the wall
    // has given way to the door, while the door's middle looks the same.
    double edgeBefore = before.Mean(284, 230, 296, 250), edgeAfter = after.Mean(284, 230, 296, 250);
    EXPECT_GT(std::fabs(edgeAfter - edgeBefore), 30) << edgeBefore << " vs " << edgeAfter;
    EXPECT_NEAR(after.Mean(312, 230, 328, 250), before.Mean(312, 230, 328, 250), 40);
    // The rocket's explosion reached the client as its temporary entity: its light, sparks and
    // flash brighten the view around the door.
    double calm = before.Mean(160, 120, 480, 360);
    double blast = std::max(blast1.Mean(160, 120, 480, 360), blast2.Mean(160, 120, 480, 360));
    EXPECT_GT(blast, calm + 40) << calm << " vs " << blast;
    // The second level is another room.
    EXPECT_GT(std::fabs(second.Mean(0, 60, 640, 420) - before.Mean(0, 60, 640, 420)) +
                  std::fabs(second.Mean(200, 150, 440, 330) - before.Mean(200, 150, 440, 330)),
              10);
}

} // namespace
