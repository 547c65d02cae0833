// The real executable as a dedicated server: the cvars that the server's own code reads exist without a
// client, so the command line can set them.
#include <gtest/gtest.h>

#include "support.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

TEST(DedicatedServer, EngineClassCvarsExistWithoutAClient) {
    const std::string base = SARDOVIN_BINARY_DIR "/demo";
    if (!std::filesystem::exists(base + "/vo1/gfx.wad")) GTEST_SKIP() << "no demo game directory yet";
    testsupport::TempDir dir;
    std::string port = std::to_string(28500 + getpid() % 1000);
    testsupport::RunResult r = testsupport::RunCommand(
        "cd " + dir.path + " && " SARDOVIN_EXE " -dedicated -basedir " + base + " -port " + port +
            " -ip 127.0.0.1 +mod_handicap 0.5 +mod_showbbox 1",
        "mod_handicap\nmod_showlight\nmod_tenebrae\nmod_cityofangels\nmod_showbbox\nquit\n", 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // (The demo's configuration names client cvars too; those are unknown here, and rightly.)
    EXPECT_EQ(r.output.find("Unknown command \"mod_"), std::string::npos) << r.output;
    for (const char *line :
         {"\"mod_handicap\" is \"0.5\"", "\"mod_showlight\" is \"0\"", "\"mod_tenebrae\" is \"0\"",
          "\"mod_cityofangels\" is \"0\"", "\"mod_showbbox\" is \"1\""})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

} // namespace
