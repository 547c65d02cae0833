// sardovin-mapc [-v30] [-novis] [-wadtex] [-v] input.map output.bsp
// Compiles a brush map; version 29 output also gets its ".lit" file beside it.
#include "mapc.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the bytes free of newline translation, and truncation stops a shorter result
// from leaving the tail of an older file behind.
bool WriteAll(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

// Status 2 marks a bad command line; main returns 1 when reading, compiling or writing fails.
int Usage() {
    std::cerr << "usage: sardovin-mapc [-v30] [-novis] [-wadtex] [-v] input.map output.bsp\n";
    return 2;
}

} // namespace

// Options may stand before, between or after the file names. The first word without a dash becomes
// the input and the second the output; a third one, or an unknown option, ends in Usage.
int main(int argc, char **argv) {
    mapc::Options opt;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-v30")
            opt.version = 30;
        else if (a == "-novis")
            opt.vis = false;
        else if (a == "-wadtex")
            opt.wadTextures = true;
        else if (a == "-v")
            opt.verbose = true;
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else if (input.empty())
            input = a;
        else if (output.empty())
            output = a;
        else
            return Usage();
    }
    // The output is filled only after the input, so this one test catches either name missing.
    if (output.empty()) return Usage();
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "sardovin-mapc: cannot read " << input << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    mapc::Result r = mapc::Compile(text.str(), opt);
    // Printed ahead of the success test, so that a failed compile still shows its log.
    std::cerr << r.log;
    if (!r.ok) {
        std::cerr << input << ": " << r.error << "\n";
        return 1;
    }
    if (r.leaked) std::cerr << input << ": warning: map is not sealed, outside space kept empty\n";
    if (!WriteAll(output, r.bsp)) {
        std::cerr << "sardovin-mapc: cannot write " << output << "\n";
        return 1;
    }
    // By now the map is on disk, and it stays there if this write fails.
    if (!r.lit.empty() && !WriteAll(mapc::LitFileName(output), r.lit)) {
        std::cerr << "sardovin-mapc: cannot write " << mapc::LitFileName(output) << "\n";
        return 1;
    }
    return 0;
}
