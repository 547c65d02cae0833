// sardovin-pack: builds and lists PACK archives.
//
//   sardovin-pack create OUT.pak DIR         every file under DIR, named by its path below DIR
//   sardovin-pack create OUT.pak NAME=FILE... the given files under the given names
//   sardovin-pack list IN.pak                one line per entry: length and name
#include "pack.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// Returns the exit status for wrong arguments, so main can return the call directly; failures
// while working give 1.
static int Usage() {
    fprintf(stderr, "usage: sardovin-pack create OUT.pak DIR | NAME=FILE...\n"
                    "       sardovin-pack list IN.pak\n");
    return 2;
}

// Reads the whole file into memory and reports its own error, so the caller only has to stop. The
// name is not checked here; pack::Build does that.
static bool AddFile(std::vector<pack::Entry> &entries, const std::string &name, const std::string &path) {
    pack::Entry e;
    e.name = name;
    if (!pack::ReadFileBytes(path, &e.data)) {
        fprintf(stderr, "sardovin-pack: cannot read %s\n", path.c_str());
        return false;
    }
    entries.push_back(std::move(e));
    return true;
}

int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    std::string cmd = argv[1];
    if (cmd == "list" && argc == 3) {
        std::vector<uint8_t> img;
        std::vector<pack::Entry> entries;
        std::string error;
        // The message stays empty when the file itself could not be read, because pack::Read is
        // then not called; that selects the text below.
        if (!pack::ReadFileBytes(argv[2], &img) || !pack::Read(img, &entries, &error)) {
            fprintf(stderr, "sardovin-pack: %s: %s\n", argv[2],
                    error.empty() ? "cannot read" : error.c_str());
            return 1;
        }
        for (auto &e : entries)
            printf("%8zu %s\n", e.data.size(), e.name.c_str());
        return 0;
    }
    // A "list" with the wrong number of arguments also ends up here.
    if (cmd != "create" || argc < 4) return Usage();

    std::vector<pack::Entry> entries;
    // A lone argument containing '=' is taken as NAME=FILE even if a directory has that name.
    if (argc == 4 && !strchr(argv[3], '=') && fs::is_directory(argv[3])) {
        std::vector<std::string> names;
        for (auto &p : fs::recursive_directory_iterator(argv[3]))
            if (p.is_regular_file()) names.push_back(fs::relative(p.path(), argv[3]).generic_string());
        // Directory iteration has no fixed order, so sorting makes the same tree give the same
        // entry order. The names use forward slashes on every platform.
        std::sort(names.begin(), names.end());
        for (auto &n : names)
            if (!AddFile(entries, n, (fs::path(argv[3]) / n).string())) return 1;
    } else {
        for (int i = 3; i < argc; i++) {
            // The first '=' splits the argument: "a=b=c" stores the file "b=c" under the name "a",
            // so a name cannot contain '='.
            const char *eq = strchr(argv[i], '=');
            if (!eq) return Usage();
            if (!AddFile(entries, std::string(argv[i], (size_t)(eq - argv[i])), eq + 1)) return 1;
        }
    }
    std::string error;
    // Reached only after every input was read, so an unreadable file leaves the output untouched.
    if (!pack::Write(argv[2], entries, &error)) {
        fprintf(stderr, "sardovin-pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
