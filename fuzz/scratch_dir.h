// A directory of the fuzz driver's own for the files it writes for every input. Memory-backed where
// the machine has one: writing and truncating a file on a disk file system for every input costs more
// than the target's own work. It is removed when the fuzzer exits.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string FuzzScratchDir(const char *name) {
    namespace fs = std::filesystem;
    static std::string dir;
    if (!dir.empty()) return dir;
    std::error_code ignored;
    const fs::path base =
        fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string path = (base / (std::string(name) + ".XXXXXX")).string();
    if (!mkdtemp(path.data())) std::abort();
    dir = path;
    std::atexit([] {
        std::error_code e;
        fs::remove_all(dir, e);
    });
    return dir;
}
