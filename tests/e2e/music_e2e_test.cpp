// The real executable playing music at 30 frames a second into SDL's disk audio driver. The module
// holds one constant (DC) sample whose volume rises by one step every row, so the captured level
// only ever grows while the module plays: music that the output played a second time shows as a
// fall back to an earlier level.
#include <gtest/gtest.h>

#include "mod_writer.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One pattern of 64 rows, about 15 s long (speed 12): the volume of row r is r.
std::vector<uint8_t> RampModule() {
    tracker::Song song;
    song.title = "ramp";
    tracker::Sample s;
    s.name = "dc";
    s.data.assign(512, 64);
    s.volume = 64;
    s.loopStart = 0;
    s.loopLength = 512;
    song.samples.push_back(s);
    tracker::Pattern p{};
    p.rows[0][0] = {1, tracker::Period(12), 0xC, 0};
    p.rows[0][1] = {0, 0, 0xF, 12};
    for (int r = 1; r < 64; r++)
        p.rows[r][0] = {0, 0, 0xC, r};
    song.patterns.push_back(p);
    song.orders = {0};
    return tracker::WriteMod(song);
}

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait\n";
    return s;
}

TEST(MusicE2E, ThirtyFramesASecondPlayTheMusicWithoutGoingBack) {
    testsupport::TempDir dir;
    std::filesystem::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("vo1"));
    std::vector<uint8_t> mod = RampModule();
    ASSERT_FALSE(mod.empty());
    testsupport::WriteFile(dir.file("sardovin/soundtrack/ramp.mod"), std::string(mod.begin(), mod.end()));
    // The start-up script of the engine's own game directory comes before vo1's: no demo music.
    // Sound effects are silenced, the level loads first (its loading stops the music), then the
    // module starts and plays for six seconds of 30 frames.
    testsupport::WriteFile(dir.file("sardovin/zarth.rc"), "exec default.cfg\nvolume 0\nmap test1\n" +
                                                              Waits(20) + "max_fps 30\nplaymod ramp.mod\n" +
                                                              Waits(180) + "condump\ntoggleconsole\n" +
                                                              Waits(3) + "quit\n");
    std::string capture = dir.file("music.raw");
    std::string command =
        "cd " + dir.path + " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + capture +
        " ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE " -window -width 320 -height 240 -basedir " + dir.path +
        " -ip 127.0.0.1 -port " + std::to_string(29100 + getpid() % 300);
    testsupport::RunResult r = testsupport::RunCommand(command, "", 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string log = testsupport::ReadFile(dir.file("sardovin/condump.txt"));
    EXPECT_NE(log.find("soundtrack/ramp.mod"), std::string::npos) << log;

    // 16-bit stereo at 44100 Hz: the level of every 10 ms.
    std::string raw = testsupport::ReadFile(capture);
    ASSERT_GT(raw.size(), 44100u * 4 * 2) << "at least two seconds captured";
    const size_t frames = raw.size() / 4, block = 441;
    std::vector<double> level;
    for (size_t at = 0; at + block <= frames; at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; i++) {
            int16_t lr[2];
            std::memcpy(lr, raw.data() + i * 4, 4);
            sum += std::abs((int)lr[0]) + std::abs((int)lr[1]);
        }
        level.push_back(sum / block);
    }
    // From the first sound on (row 1), every 10 ms is at least as loud as the loudest before it.
    size_t first = 0;
    while (first < level.size() && level[first] < 20)
        first++;
    ASSERT_LT(first + 200, level.size()) << "two seconds of music";
    double loudest = level[first], step = 0;
    int falls = 0;
    size_t firstFall = 0;
    for (size_t i = first; i < level.size(); i++) {
        if (level[i] < loudest * 0.97 - 5) {
            if (!falls++) firstFall = i;
        }
        loudest = std::max(loudest, level[i]);
    }
    step = level[first];
    EXPECT_EQ(falls, 0) << "first fall at " << (firstFall - first) * 10 << " ms: " << level[firstFall]
                        << " after " << loudest;
    // The rows went on: the level rose well above the first row's.
    EXPECT_GT(loudest, 4 * step) << step;
}

} // namespace
