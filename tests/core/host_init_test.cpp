// Host start-up's memory check. Start-up sets up memory anew, so this file holds it alone.
#include <gtest/gtest.h>

#include "core.h"

#include <string>
#include <vector>

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

struct MemoryCase {
    const char *name;
    double mib;
    std::vector<std::string> args;
    const char *fatal; // null: the memory check passes
    int memsize;       // the block size start-up took
};

TEST(HostInit, MinimumMemory) {
    const MemoryCase cases[] = {
        {"5.0 MiB with an add-on is too small",
         5.0,
         {"-wayfar"},
         "Only  5.0 megs of memory available, can't execute game",
         5242880},
        {"5.3 MiB with the other add-on is too small",
         5.3,
         {"-sombrel"},
         "Only  5.3 megs of memory available, can't execute game",
         5557452},
        {"3.9 MiB is too small", 3.9, {}, "Only  3.9 megs of memory available, can't execute game", 4089446},
        {"5.4 MiB without add-ons is enough", 5.4, {}, nullptr, 5662310},
        {"-minmemory takes exactly the minimum", 3.9, {"-minmemory"}, nullptr, 0x550000},
    };
    sys_fatalHook = ThrowFatal;
    // The last case gets past the check, so start-up goes on over this block until the missing base
    // directory stops it.
    static std::vector<byte> heap(6 << 20);
    for (const MemoryCase &c : cases) {
        std::vector<std::string> storage = {""};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        COM_SetupArgs(argv.data(), (int)storage.size());
        HostParms parms = {"/nonexistent-basedir", nullptr, com_argc, com_argv, heap.data(),
                           (int)(c.mib * 1048576)};
        try {
            Host_Init(&parms);
            ADD_FAILURE() << c.name << ": start-up went through without a base directory";
        } catch (const SysFatalException &e) {
            if (c.fatal)
                EXPECT_EQ(e.message, c.fatal) << c.name;
            else
                EXPECT_EQ(e.message.find("Only"), std::string::npos) << c.name << ": " << e.message;
        }
        EXPECT_EQ(host_parms.memsize, c.memsize) << c.name;
        EXPECT_EQ(host_initialized, 0);
    }
}

} // namespace
