// Shared helpers for the tests.
#pragma once
#include <set>
#include <string>

namespace testsupport {

// A fresh temporary directory, removed when the object goes away.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

void WriteFile(const std::string &path, const std::string &data);
std::string ReadFile(const std::string &path);

// Result of running the engine executable (or any command) to completion.
struct RunResult {
    int exitCode;
    std::string output; // stdout and stderr together
};
// Runs a shell command with a time limit in seconds; stdin text is fed when given.
RunResult RunCommand(const std::string &command, const std::string &stdinText = "", int timeoutSeconds = 60);

// The SDL video driver for engine processes that open a window: the test's own (the run in a real
// X11 window sets x11), else the offscreen driver.
std::string VideoDriver();

// The demo game's base directory in the build tree, and whether its test map and game program have
// been generated there (end-to-end tests skip without them).
std::string DemoBase();
bool HaveDemo();

// The distinct origins of edict 1 (the first player) in the "edict 1" dumps of a console log.
std::set<std::string> PlayerOrigins(const std::string &log);

} // namespace testsupport
