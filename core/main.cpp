// The process entry: the arguments joined with single spaces, handed to the engine's own entry logic.
#include "core/sys.h"
#include <string>

int main(int argc, char **argv) {
    std::string cmdline;
    for (int i = 1; i < argc; i++) {
        if (i > 1) cmdline += ' ';
        cmdline += argv[i];
    }
    return Sys_EntryMain(cmdline.c_str());
}
