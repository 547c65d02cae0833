// Pieces every engine test set-up needs: a sink that collects the console text, a fatal-error hook
// that throws, and the command-line arguments the engine reads its switches from.
#pragma once
#include "core.h"

#include <string>
#include <vector>

namespace testsupport {

inline std::string &Output() {
    static std::string text;
    return text;
}

inline void Sink(const char *text) {
    Output() += text;
}

[[noreturn]] inline void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// The words after the program name; the engine keeps pointers into them, so they live on.
inline void SetArgs(std::vector<std::string> words) {
    static std::vector<std::string> storage;
    static std::vector<char *> argv;
    storage = std::move(words);
    storage.insert(storage.begin(), "");
    argv.clear();
    for (auto &w : storage)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    COM_SetupArgs(argv.data(), (int)storage.size());
}

} // namespace testsupport
