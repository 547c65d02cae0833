// sardovin-progasm [-I dir] input.qasm output.dat: assembles a game program.
#include "progasm.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    std::vector<std::string> includeDirs;
    std::vector<std::string> files;
    // Options and files may come in any order, with the directory either attached to -I or as the
    // next argument. A lone -I at the end has nothing to consume, so it is kept as a file name.
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-I" && i + 1 < argc)
            includeDirs.push_back(argv[++i]);
        else if (arg.size() > 2 && arg.compare(0, 2, "-I") == 0)
            includeDirs.push_back(arg.substr(2));
        else
            files.push_back(arg);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: sardovin-progasm [-I dir] input.qasm output.dat\n");
        return 2;
    }
    progasm::Result r = progasm::AssembleFile(files[0], includeDirs);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    // Opened only after assembly succeeded, because truncation would otherwise destroy an earlier
    // output on a source error.
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
    // Closing flushes the buffer, so the test below also catches a failed final write.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", files[1].c_str());
        return 1;
    }
    return 0;
}
