// Entry logic: command-line split, heap sizing, the clock, the dedicated console's line, fatal errors.
#include <gtest/gtest.h>

#include "core.h"

#include <string>
#include <vector>

namespace {

// Throws so that control leaves the fatal path and comes back to the test. If the hook simply
// returned, the code after it would run on.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}
void ThrowExit(int code) {
    throw SysExitException{code};
}

// Takes the line by value because the splitter writes zero bytes into it. The words are copied
// into strings before the local buffer goes away. The extra slot in argv holds the null pointer
// that must follow the last word.
std::vector<std::string> Split(std::string line) {
    char *argv[SYS_MAX_ARGV + 1];
    int argc = Sys_SplitCommandLine(line.data(), argv);
    EXPECT_EQ(argv[argc], nullptr);
    return std::vector<std::string>(argv, argv + argc);
}

struct SplitCase {
    const char *name;
    std::string line;
    std::vector<std::string> words; // after the empty program name
};

TEST(SysCommandLine, SplitsWordsByTheEngineRule) {
    const SplitCase cases[] = {
        {"empty", "", {}},
        {"only separators", " \t \x01 ", {}},
        {"plain", "-dedicated -port 26001", {"-dedicated", "-port", "26001"}},
        {"runs of separators", "  a\t\tb \r\n c  ", {"a", "b", "c"}},
        {"quotes mean nothing", "+map \"my level\" x", {"+map", "\"my", "level\"", "x"}},
        {"delete and high bytes separate",
         "a\x7f"
         "b\x80"
         "c\xff"
         "d",
         {"a", "b", "c", "d"}},
        {"every printable byte is a word byte", "!~'\"#", {"!~'\"#"}},
    };
    for (const SplitCase &c : cases) {
        // The program name slot is an empty string even for an empty line, so zero words still
        // give one entry.
        std::vector<std::string> want = {""};
        want.insert(want.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(Split(c.line), want) << c.name;
    }
}

// Sixty words go in and fifty entries come out, the empty program name and w0 to w48. Surplus
// words are dropped without an error.
TEST(SysCommandLine, TakesAtMost49WordsAfterTheProgramName) {
    std::string line;
    for (int i = 0; i < 60; i++)
        line += "w" + std::to_string(i) + " ";
    std::vector<std::string> words = Split(line);
    ASSERT_EQ(words.size(), 50u);
    EXPECT_EQ(words[0], "");
    EXPECT_EQ(words[1], "w0");
    EXPECT_EQ(words[49], "w48"); // the 50th word, w49, and the rest are ignored
}

// The pointers lead into the caller's buffer, so that buffer must outlive argv. In "ab cd" the
// space at index 2 becomes the terminator of "ab", and "cd" starts at index 3.
TEST(SysCommandLine, CutsTheLineInPlace) {
    char line[] = "ab cd";
    char *argv[SYS_MAX_ARGV + 1];
    ASSERT_EQ(Sys_SplitCommandLine(line, argv), 3);
    EXPECT_EQ(argv[1], line);
    EXPECT_EQ(argv[2], line + 3);
    EXPECT_EQ(line[2], 0);
}

struct HeapCase {
    const char *name;
    uint64_t available, total;
    std::vector<std::string> args;
    int64_t expected;
};

// The size starts from available memory, rises to half the total if that is more, and is then held
// between 0x880000 and 0x3000000 bytes. With 10 MiB available of 64 MiB the result is 32 MiB. A
// -heapsize value is in KB and skips both limits: 65536 gives 64 MiB.
TEST(SysHeap, SizesTheBlockFromMemoryAndSwitch) {
    const uint64_t MiB = 1024 * 1024;
    const HeapCase cases[] = {
        {"raised to the minimum", 1 * MiB, 4 * MiB, {}, 0x880000},
        {"available memory when it is the most", 20 * MiB, 24 * MiB, {}, 20 * (int64_t)MiB},
        {"raised to half the total", 10 * MiB, 64 * MiB, {}, 32 * (int64_t)MiB},
        {"lowered to the maximum", 4096 * MiB, 8192 * MiB, {}, 0x3000000},
        {"-heapsize overrides the maximum",
         4096 * MiB,
         8192 * MiB,
         {"-heapsize", "65536"},
         64 * (int64_t)MiB},
        {"-heapsize overrides the minimum", 1 * MiB, 2 * MiB, {"-heapsize", "4000"}, 4000 * 1024},
        {"-heapsize as the last word keeps the automatic size",
         10 * MiB,
         64 * MiB,
         {"-heapsize"},
         32 * (int64_t)MiB},
    };
    for (const HeapCase &c : cases) {
        std::vector<std::string> storage = {""};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        // Pointers are taken only once storage is complete, since growing it later could move the
        // strings they point to.
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        COM_SetupArgs(argv.data(), (int)storage.size());
        EXPECT_EQ(Sys_ComputeHeapSize(c.available, c.total), c.expected) << c.name;
    }
}

// Gives each test its own clock, so no sample or accumulated time carries over from another one.
SysClock FreshClock(uint64_t frequency) {
    SysClock c = {0, 0.0, 0, 1, 0.0, 0.0, 0};
    Sys_ClockSetFrequency(&c, frequency);
    return c;
}

// The shift is the smallest that brings the frequency to 2000000 or less. For 1000000000 a shift
// of 8 leaves 3906250, still too high, and 9 leaves 1953125. The period follows from the shifted
// value, so bits lost in the shift are lost there too.
TEST(SysClock, ShiftsTheCounterToAtMostTwoMegahertz) {
    struct {
        uint64_t frequency;
        int shift;
    } cases[] = {{1000000000ull, 9}, {2000000, 0}, {3579545, 1}, {1ull << 40, 20}};
    for (auto &c : cases) {
        SysClock clock = FreshClock(c.frequency);
        EXPECT_EQ(clock.shift, c.shift) << c.frequency;
        EXPECT_DOUBLE_EQ(clock.period, 1.0 / (double)(c.frequency >> c.shift)) << c.frequency;
    }
}

TEST(SysClock, AdvancesBySampleDifferences) {
    SysClock c = FreshClock(1000000000ull); // shift 9, 1953125 ticks per second
    // One second in raw counter units, before the clock shifts it: 1953125 * 512 = 1000000000.
    const uint64_t second = 1953125ull << 9;
    EXPECT_EQ(Sys_ClockAdvance(&c, 5 * second), 0.0); // the first call only primes the sample
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&c, 6 * second), 1.0);
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&c, 6 * second), 1.0);
    // The added 2.5 seconds end on 976562.5 shifted ticks. Losing the half costs about 0.26
    // microseconds, which the tolerance of one microsecond covers.
    EXPECT_NEAR(Sys_ClockAdvance(&c, 8 * second + second / 2), 3.5, 1e-6); // half a tick is dropped
}

TEST(SysClock, SmallBackwardStepStandsStill) {
    SysClock c = FreshClock(2000000);
    Sys_ClockAdvance(&c, 10000000);
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&c, 12000000), 1.0);
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&c, 11000000), 1.0); // back by half a second: no jump
    // The backward sample adds no time but still replaces the old one. From 11000000 to 13000000
    // is one second; measured from 12000000 it would be only half.
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&c, 13000000), 2.0); // counted from the new sample
}

TEST(SysClock, WrapsThe32BitSample) {
    SysClock c = FreshClock(2000000);
    Sys_ClockAdvance(&c, 0xFFFFFF00ull);
    // The low 32 bits go from 0xFFFFFF00 to 0xFF. Unsigned subtraction turns that into 0x1FF, or
    // 511 ticks, so the wrap costs no time.
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&c, 0x1000000FFull), 0x1FF / 2000000.0);
    // A step back of 0x10000000 ticks or more is taken as a wrap, not as a small backward step.
    SysClock w = FreshClock(2000000);
    Sys_ClockAdvance(&w, 0x20000000ull);
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&w, 0x10000000ull), 0xF0000000u / 2000000.0);
}

// Near 2^40 neighbouring doubles lie about 0.00024 apart, so adding 0.0000005 changes nothing.
// After 100000 calls without progress the next one adds a whole second and resets the count, which
// keeps the clock from standing still for good.
TEST(SysClock, StalledTimeGetsAPushAfter100000Calls) {
    SysClock c = FreshClock(2000000);
    Sys_ClockAdvance(&c, 0);
    // So large that one tick (half a microsecond) is lost in the double.
    c.curtime = c.lastcurtime = 1099511627776.0;
    uint64_t counter = 0;
    for (int i = 0; i < 100000; i++)
        ASSERT_EQ(Sys_ClockAdvance(&c, ++counter), 1099511627776.0) << i;
    EXPECT_EQ(Sys_ClockAdvance(&c, ++counter), 1099511627777.0);
    EXPECT_EQ(c.sametimecount, 0);
}

// Returns the first line a key completes and ignores the keys after it. The cast keeps bytes above
// 127 from arriving as negative values.
std::string Feed(const std::string &keys) {
    for (char k : keys)
        if (char *line = Sys_ConsoleFeedChar((unsigned char)k)) return line;
    return "<none>";
}

TEST(SysConsole, BuildsLinesFromKeys) {
    sys_returnOnEnter = 0;
    EXPECT_EQ(Feed("status\r"), "status");
    EXPECT_EQ(Feed("\r"), "<none>"); // an empty line is not a command
    EXPECT_EQ(Feed("mapx\b\bp\r"), "map");
    EXPECT_EQ(Feed("\b\b\bok\r"), "ok"); // backspace stops at the start
    // Control characters are dropped without ending the line. The literal is split because b is a
    // hex digit and would otherwise become part of the \x1b escape.
    EXPECT_EQ(Feed("a\x01\x1b"
                   "b\r"),
              "ab");
    // With this flag set, Enter on an empty line is reported as "\r" instead of being swallowed.
    // It is a global, so it goes back to 0 afterwards.
    sys_returnOnEnter = 1;
    EXPECT_EQ(Feed("\r"), "\r");
    sys_returnOnEnter = 0;
}

TEST(SysConsole, LongLineWrapsOverItsBeginning) {
    // The 256 keys bring the write position back to the start of the buffer. The word typed next
    // overwrites the first x's, and Enter ends the line right behind it.
    std::string typed(256, 'x');
    typed += "tail\r";
    EXPECT_EQ(Feed(typed), "tail");
}

TEST(SysErrors, FatalHookGetsTheExactMessage) {
    sys_fatalHook = ThrowFatal;
    try {
        Sys_FatalError("Couldn't load %s", "gfx/palette.lmp");
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Couldn't load gfx/palette.lmp");
    }
    // A message that is too long is cut to its first 1023 characters and still reaches the hook.
    std::string longText(3000, 'e');
    try {
        Sys_FatalError("%s", longText.c_str());
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, longText.substr(0, 1023));
    }
    sys_fatalHook = nullptr;
}

TEST(SysErrors, ExitProgramEndsWithCodeZero) {
    sys_exitHook = ThrowExit;
    sys_dedicated = 1; // no window to tear down
    try {
        // The hook throws in place of ending the process, so the line after the call is reached
        // only if the exit path returned.
        Sys_ExitProgram();
        FAIL();
    } catch (const SysExitException &e) {
        EXPECT_EQ(e.code, 0);
    }
    sys_exitHook = nullptr;
}

} // namespace
