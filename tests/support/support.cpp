/*
 * Helpers that stand between the tests and the outside world: the file system, the shell and the
 * text an engine run prints. RunCommand builds on the others, taking a TempDir and writing the
 * child's input into it with WriteFile. That directory is removed as RunCommand returns, by which
 * time pclose has already waited for the child.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace testsupport {

std::string DemoBase() {
    return SARDOVIN_BINARY_DIR "/demo";
}

bool HaveDemo() {
    return std::filesystem::exists(DemoBase() + "/vo1/maps/test1.bsp") &&
           std::filesystem::exists(DemoBase() + "/vo1/progs.dat");
}

std::set<std::string> PlayerOrigins(const std::string &log) {
    std::set<std::string> out;
    size_t at = 0;
    while ((at = log.find("EDICT 1:\n", at)) != std::string::npos) {
        // The header "EDICT 1:\n" is 9 characters long, so the scan resumes at the first field.
        at += 9;
        // The fields follow one per line until the dump ends with an empty line or another dump.
        for (size_t line = at; line < log.size();) {
            size_t end = log.find('\n', line);
            if (end == std::string::npos) end = log.size();
            std::string text = log.substr(line, end - line);
            if (text.empty() || text.rfind("EDICT", 0) == 0) break;
            if (text.rfind("origin ", 0) == 0) {
                // Searching from index 6, the blank after "origin", drops padding of any width.
                out.insert(text.substr(text.find_first_not_of(' ', 6)));
                break;
            }
            line = end + 1;
        }
    }
    return out;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/sardovin-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void WriteFile(const std::string &path, const std::string &data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), (std::streamsize)data.size());
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

RunResult RunCommand(const std::string &command, const std::string &stdinText, int timeoutSeconds) {
    TempDir dir;
    std::string in = dir.file("stdin");
    WriteFile(in, stdinText);
    // The command sits inside single quotes, so it must not contain one itself.
    std::string full =
        "timeout -k 5 " + std::to_string(timeoutSeconds) + " sh -c '" + command + "' <" + in + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    // A shell killed by a signal has no exit status and is reported as -1.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {code, out};
}

std::string VideoDriver() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    return driver && *driver ? driver : "offscreen";
}

} // namespace testsupport
