// The demo game as a new player meets it, through the real executable under the offscreen GL driver:
// the start map looks like a built place (no one colour covers most of the view), every menu page,
// the chat, the weapon and each level the menus offer find every sound, model and picture they ask
// for, and the two add-on games start with their status bars.
#include <gtest/gtest.h>

#include "support.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "wait\n";
    return s;
}

struct Game {
    testsupport::TempDir dir;
    Game() {
        std::filesystem::create_directory_symlink(SARDOVIN_BINARY_DIR "/demo/vo1", dir.file("vo1"));
        std::filesystem::create_directory(dir.file("sardovin"));
    }
    // Runs the engine with `script` as "tour.cfg" of the game directory `game` after `map`.
    testsupport::RunResult Run(const std::string &script, const std::string &args, int portOffset,
                               const std::string &game = "sardovin") {
        testsupport::WriteFile(dir.file(game + "/tour.cfg"), script);
        std::string command =
            "cd " + dir.path +
            " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " SARDOVIN_EXE
            " -window -width 640 -height 480 -basedir " +
            dir.path + " -ip 127.0.0.1 -port " + std::to_string(28100 + portOffset + getpid() % 300) + " " +
            args + " +exec tour.cfg";
        return testsupport::RunCommand(command, "", 90);
    }
};

// Lines that report a file the game or the engine asked for and could not find.
std::vector<std::string> MissingLines(const std::string &log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        bool missing = line.find("Couldn't load") != std::string::npos ||
                       line.find("can't cache") != std::string::npos ||
                       line.find("not found") != std::string::npos ||
                       line.find("Couldn't spawn server") != std::string::npos ||
                       line.find("not precached") != std::string::npos;
        // The machine has no joystick: a device, not a file of the game. The search path names its
        // game directory before the client has registered the cvar for it: a cvar, not a file.
        if (missing && line.find("joystick not found") == std::string::npos &&
            line.find("Cvar_Set: variable gamedir not found") == std::string::npos)
            out.push_back(line);
    }
    return out;
}

// The colour family of a pixel: neutral (grey, white, black) or one of eight hue sectors.
const char *Family(int r, int g, int b) {
    int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx < 24 || mx - mn < 0.15 * mx) return "neutral";
    double d = mx - mn, h;
    if (mx == r)
        h = 60 * ((g - b) / d);
    else if (mx == g)
        h = 60 * ((b - r) / d + 2);
    else
        h = 60 * ((r - g) / d + 4);
    if (h < 0) h += 360;
    if (h >= 345 || h < 15) return "red";
    if (h < 45) return "orange";
    if (h < 75) return "yellow";
    if (h < 165) return "green";
    if (h < 195) return "cyan";
    if (h < 255) return "blue";
    if (h < 285) return "purple";
    return "pink";
}

TEST(DemoTour, TheStartMapAtTheStartIsNotOneColour) {
    Game g;
    testsupport::RunResult r =
        g.Run(Waits(10) + "screenshot\ntoggleconsole\n" + Waits(3) + "quit\n", "+map start", 0);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string shot = testsupport::ReadFile(g.dir.file("sardovin/shots/sardovin_000.tga"));
    ASSERT_EQ(shot.size(), 18u + 640 * 480 * 3);
    // The world's pixels: everything above the status bar (48 rows at this size).
    std::map<std::string, int> families;
    int total = 0;
    for (int y = 0; y < 480 - 48; y++)
        for (int x = 0; x < 640; x++) {
            size_t i = 18 + ((size_t)(479 - y) * 640 + x) * 3;
            families[Family((uint8_t)shot[i + 2], (uint8_t)shot[i + 1], (uint8_t)shot[i])]++;
            total++;
        }
    std::string table;
    int largest = 0, visible = 0;
    for (const auto &[name, count] : families) {
        table += name + " " + std::to_string(100 * count / total) + "% ";
        largest = std::max(largest, count);
        if (count > total / 20) visible++;
    }
    EXPECT_LT(largest, total / 2) << table;
    EXPECT_GE(visible, 3) << "walls, floor and ceiling in colours of their own: " << table;
    EXPECT_LT(families["pink"] + families["purple"], total / 10) << table;
}

TEST(DemoTour, MenusChatWeaponAndEveryOfferedLevelFindTheirFiles) {
    Game g;
    // Every menu page opens (each plays its entering sound); the cursor and slider sounds of the menu
    // keys play through "play". Then a chat line, a rocket, a jump, and each level the game options
    // offer: the hall, the yard and the test room.
    std::string menus;
    for (const char *page : {"menu_main", "menu_singleplayer", "menu_load", "menu_save", "menu_multiplayer",
                             "menu_setup", "menu_options", "menu_controls", "menu_keys", "menu_sound",
                             "menu_video", "menu_misc", "help", "menu_main"})
        menus += std::string(page) + "\n" + Waits(2);
    std::string script = Waits(5) + menus + "togglemenu\n" + Waits(2) +
                         "play misc/menu1.wav\nplay misc/menu2.wav\nplay misc/menu3.wav\n" + Waits(2) +
                         "say hello\n" + Waits(5) + "+attack\n" + Waits(3) + "-attack\n+jump\n" + Waits(3) +
                         "-jump\n" + Waits(30) + "changelevel second\n" + Waits(20) + "+attack\n" + Waits(3) +
                         "-attack\n" + Waits(10) + "changelevel test1\n" + Waits(20) + "status\ncondump\n" +
                         "toggleconsole\n" + Waits(3) + "quit\n";
    testsupport::RunResult r = g.Run(script, "+map start", 1);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string log = testsupport::ReadFile(g.dir.file("sardovin/condump.txt"));
    ASSERT_FALSE(log.empty()) << r.output;
    for (const char *level : {"The Hall", "The Yard", "Test room"})
        EXPECT_NE(log.find(level), std::string::npos) << level << "\n" << log;
    EXPECT_NE(log.find("hello"), std::string::npos) << "the chat line";
    std::vector<std::string> missing = MissingLines(log + r.output);
    std::string all;
    for (const std::string &line : missing)
        all += line + "\n";
    EXPECT_TRUE(missing.empty()) << all;
    EXPECT_EQ(log.find("Program error"), std::string::npos) << log;
}

// The add-on games load their own status-bar pictures at start-up and play the demo's levels.
TEST(DemoTour, TheAddOnGamesStart) {
    const struct { const char *flag, *dir; } games[] = {{"-sombrel", "sombrel"}, {"-wayfar", "wayfar"}};
    int port = 2;
    for (const auto &game : games) {
        Game g;
        testsupport::RunResult r = g.Run(Waits(10) + "condump\ntoggleconsole\n" + Waits(3) + "quit\n",
                                         std::string(game.flag) + " +map start", port++, game.dir);
        EXPECT_EQ(r.exitCode, 0) << game.flag << "\n" << r.output;
        std::string log = testsupport::ReadFile(g.dir.file(std::string(game.dir) + "/condump.txt"));
        EXPECT_NE(log.find("The Hall"), std::string::npos) << game.flag << "\n" << log << r.output;
        std::string missing;
        for (const std::string &line : MissingLines(log + r.output))
            missing += line + "\n";
        EXPECT_EQ(missing, "") << game.flag;
    }
}

} // namespace
