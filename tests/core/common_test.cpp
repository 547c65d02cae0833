// Text services: the argument vector and switches, the tokenizer, number reading, file names,
// the rotating formatter, the string helpers, the shared random generator and float conversion.
#include "core.h"
#include <gtest/gtest.h>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Builds the engine's arguments from words; argument 0 is the empty program name.
void SetArgs(std::vector<std::string> words) {
    // Both vectors are static so that pointers into them stay valid after SetArgs returns, since
    // the tests read com_argv afterwards. Each call replaces the words of the one before.
    static std::vector<std::string> storage;
    static std::vector<char *> argv;
    storage = std::move(words);
    // The empty program name goes in before the data() pointers are taken, because an insertion
    // moves the strings and would leave earlier pointers stale.
    storage.insert(storage.begin(), "");
    argv.clear();
    for (auto &w : storage)
        argv.push_back(w.data());
    COM_SetupArgs(argv.data(), (int)argv.size());
}

// Feeds each returned position back into COM_NextToken and copies the text out of com_token, which
// the next call overwrites. The limit of 1000 rounds ends the loop even if the position stops
// advancing.
std::vector<std::string> Tokens(const char *text) {
    std::vector<std::string> out;
    const char *p = text;
    for (int guard = 0; guard < 1000; guard++) {
        p = COM_NextToken(p);
        // The null position marks the end, not an empty com_token: a quoted empty string is a real
        // token without characters.
        if (!p) break;
        out.push_back(com_token);
    }
    return out;
}

TEST(Args, CommandLineAndSwitchLookup) {
    SetArgs({"-game", "mygame", "+map", "start"});
    EXPECT_EQ(com_argc, 5);
    // A space follows each argument, so the empty program name accounts for the leading one.
    EXPECT_STREQ(com_cmdline, " -game mygame +map start ");
    // Index 0 doubles as "not found", which is unambiguous because the search starts at argument
    // 1.
    EXPECT_EQ(COM_ArgIndex("-game"), 1);
    EXPECT_EQ(COM_ArgIndex("-Game"), 0) << "case-sensitive";
    EXPECT_EQ(COM_ArgIndex("-gamex"), 0) << "exact";
    EXPECT_EQ(COM_ArgIndex("-gam"), 0);
    EXPECT_EQ(COM_ArgIndex("start"), 4);
    EXPECT_EQ(COM_ArgIndex(""), 0) << "argument 0 is never looked at";
    // The vector ends with a single-space word, so the word after a last switch is " ".
    EXPECT_STREQ(com_argv[com_argc], " ");
    EXPECT_EQ(com_standardGame, 1);
    EXPECT_EQ(com_wayfar, 0);
    EXPECT_EQ(com_sombrel, 0);

    SetArgs({});
    EXPECT_EQ(com_argc, 1);
    // The closing " " word sits at com_argv[1] here, but the search ends before com_argc and does
    // not find it.
    EXPECT_EQ(COM_ArgIndex(" "), 0);
}

TEST(Args, SafeAddsSevenWords) {
    SetArgs({"-safe", "-x"});
    // The 3 are the program name, -safe and -x; the added words follow them at indexes 3 to 9.
    EXPECT_EQ(com_argc, 3 + 7);
    const char *expected[] = {"-stdvid", "-nolan",   "-nosound", "-nocdaudio",
                              "-nojoy",  "-nomouse", "-dibonly"};
    for (int i = 0; i < 7; i++)
        EXPECT_STREQ(com_argv[3 + i], expected[i]);
    EXPECT_STREQ(com_argv[com_argc], " ");
    EXPECT_EQ(COM_ArgIndex("-nosound"), 5);
    // The added words are found by COM_ArgIndex but do not appear in the command line text.
    EXPECT_STREQ(com_cmdline, " -safe -x ");
}

TEST(Args, AddOnFlags) {
    SetArgs({"-wayfar"});
    EXPECT_EQ(com_wayfar, 1);
    EXPECT_EQ(com_sombrel, 0);
    EXPECT_EQ(com_standardGame, 0);
    SetArgs({"-sombrel"});
    EXPECT_EQ(com_wayfar, 0);
    EXPECT_EQ(com_sombrel, 1);
    EXPECT_EQ(com_standardGame, 0);
    SetArgs({"-wayfar", "-sombrel"});
    EXPECT_EQ(com_wayfar + com_sombrel, 2);
    SetArgs({"-WAYFAR"});
    EXPECT_EQ(com_standardGame, 1);
}

TEST(Args, LimitsOnCountAndLength) {
    // 60 words: only 50 arguments (the program name included) are kept.
    std::vector<std::string> many;
    // The program name takes index 0, so word "wN" lands at index N + 1: w48 is the last one kept,
    // at 49, and w49 is the first one dropped.
    for (int i = 0; i < 60; i++)
        many.push_back("w" + std::to_string(i));
    SetArgs(many);
    EXPECT_EQ(com_argc, 50);
    EXPECT_STREQ(com_argv[49], "w48");
    EXPECT_STREQ(com_argv[50], " ");
    EXPECT_EQ(COM_ArgIndex("w49"), 0);

    // A huge argument is cut so that the text holds at most 1023 characters.
    SetArgs({std::string(5000, 'a'), "-after"});
    EXPECT_EQ(strlen(com_cmdline), 1023u);
    EXPECT_EQ(com_cmdline[0], ' ');
    EXPECT_EQ(COM_ArgIndex("-after"), 2) << "the vector itself keeps every word";
}

TEST(Tokens, Table) {
    struct Case {
        const char *text;
        std::vector<std::string> tokens;
    };
    // Braces, parentheses, the colon and the single quote are tokens by themselves and also end
    // the word before them. A double quote or // has its special meaning only where a token
    // starts, so a"b" and c//d stay whole. Bytes from 0x80 up separate words as blanks do.
    const std::vector<Case> cases = {
        {"a{b", {"a", "{", "b"}},
        {"\"x y\"", {"x y"}},
        {"  one two\tthree\n", {"one", "two", "three"}},
        {"f(x):'y'", {"f", "(", "x", ")", ":", "'", "y", "'"}},
        {"a // comment b\nc", {"a", "c"}},
        {"// only a comment", {}},
        {"a\"b\" c//d e", {"a\"b\"", "c//d", "e"}},
        {"\"unterminated text", {"unterminated text"}},
        {"\"\"", {""}},
        {"x\x80y\xffz", {"x", "y", "z"}},
        {"", {}},
        {"   ", {}},
        {"{}", {"{", "}"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.tokens);
    }
    // A null position is accepted, gives null back and leaves com_token empty.
    EXPECT_EQ(COM_NextToken(nullptr), nullptr);
    EXPECT_STREQ(com_token, "");
}

TEST(Tokens, LongTokensAreCut) {
    std::string text = std::string(3000, 'q') + " next \"" + std::string(2000, 'r') + "\" last";
    // The surplus of an overlong token is consumed, not returned as a further token, so there are
    // four tokens and the words after the long ones are still found.
    auto tokens = Tokens(text.c_str());
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0], std::string(1023, 'q'));
    EXPECT_EQ(tokens[1], "next");
    EXPECT_EQ(tokens[2], std::string(1023, 'r'));
    EXPECT_EQ(tokens[3], "last");
}

TEST(Numbers, StrToInt) {
    struct Case {
        const char *text;
        int value;
    };
    // Only a minus sign may come before the number; a blank or a plus gives 0. Reading stops at
    // the first character that is no digit. Values wrap at 32 bits: 4294967297 is 2^32 + 1 and
    // gives 1, and 0xffffffff gives -1. A quote yields the code of the character after it.
    const std::vector<Case> cases = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"-12abc", -12},
        {"'A", 65},
        {"-'A", -65},
        {" 5", 0},
        {"+5", 0},
        {"", 0},
        {"abc", 0},
        {"0x", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"4294967297", 1},
        {"0xffffffff", -1},
        {"12.9", 12},
        {"007", 7},
        {"'", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Str_ToInt(c.text), c.value);
    }
}

TEST(Numbers, StrToFloat) {
    struct Case {
        const char *text;
        float value;
    };
    // Unlike Str_ToInt, leading blanks are skipped, and so is the byte 0x90. Points do not end the
    // number and the last one sets the scale: "1.2.3" collects the digits 123 with one digit after
    // the last point, giving 12.3. Exponents are not read, so "1e5" stops at the e.
    const std::vector<Case> cases = {
        {"-2.50", -2.5f},
        {"0x10", 16.0f},
        {"1.2.3", 12.3f},
        {"  7.25", 7.25f},
        {"\t-1", -1.0f},
        {"'a", 97.0f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"", 0.0f},
        {"x", 0.0f},
        {"-", 0.0f},
        {"\x90"
         "3",
         3.0f},
        {"1e5", 1.0f},
        {"0.1", 0.1f},
        {"-0xA", -10.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(Str_ToFloat(c.text), c.value);
    }
    // 400 digits exceed even the range of a double; the result is an infinity with the sign of the
    // text.
    EXPECT_EQ(Str_ToFloat(std::string(400, '9').c_str()), INFINITY);
    EXPECT_EQ(Str_ToFloat(("-" + std::string(400, '9')).c_str()), -INFINITY);
    EXPECT_FLOAT_EQ(Str_ToFloat(("0." + std::string(400, '0') + "1").c_str()), 0.0f);
}

TEST(FileNames, BaseNameExtensionAndDefaultExtension) {
    struct Case {
        const char *in, *base, *noext;
    };
    // A base name needs a '.' with at least one character between it and the last slash, otherwise
    // the result is "?model?". COM_DropExtension cuts at the first '.' of the whole path, so
    // "a.b/c.d" becomes "a".
    const std::vector<Case> cases = {
        {"progs/player.mdl", "player", "progs/player"},
        {"player.mdl", "player", "player"},
        {"maps/start", "?model?", "maps/start"},
        {"dir/.hidden", "?model?", "dir/"},
        {"a.b/c.d", "c", "a"},
        {"", "?model?", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        char out[64];
        COM_ExtractBaseName(c.in, out);
        EXPECT_STREQ(out, c.base);
        COM_DropExtension(c.in, out);
        EXPECT_STREQ(out, c.noext);
    }
    char out[64];
    // The buffer has room for 64 characters, so the cut to 31 is the function's own limit.
    std::string longname = "x/" + std::string(40, 'n') + ".mdl";
    COM_ExtractBaseName(longname.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(31, 'n'));

    char path[32] = "maps/start";
    COM_AddExtensionIfMissing(path, ".bsp");
    EXPECT_STREQ(path, "maps/start.bsp");
    // A second call changes nothing, because the name now has an extension.
    COM_AddExtensionIfMissing(path, ".bsp");
    EXPECT_STREQ(path, "maps/start.bsp");
    char dotted[32] = "dir.v2/file";
    COM_AddExtensionIfMissing(dotted, ".cfg");
    EXPECT_STREQ(dotted, "dir.v2/file.cfg") << "a '.' in a directory is no extension";
    char tight[12] = "abcdefghij";
    // Ten characters, four for ".cfg" and the NUL need 15 bytes, but the array has 12. The name is
    // left whole instead of getting part of the extension.
    COM_AddExtensionIfMissing(tight, ".cfg", sizeof tight);
    EXPECT_STREQ(tight, "abcdefghij") << "an extension that does not fit is not added";
}

TEST(Format, RotatingBuffers) {
    // The pointers are kept and read only after all eight calls, so a buffer shared by two of them
    // would show the later text.
    std::vector<char *> results;
    for (int i = 0; i < 8; i++)
        results.push_back(COM_TempFormat("value %d", i));
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(std::string(results[i]), "value " + std::to_string(i));
    // Both sides are char pointers, so this compares addresses, not text.
    EXPECT_EQ(COM_TempFormat("again"), results[0]) << "the ninth call reuses the first buffer";
    std::string big(5000, 'z');
    EXPECT_EQ(strlen(COM_TempFormat("%s", big.c_str())), 1023u);
}

TEST(Strings, Helpers) {
    EXPECT_EQ(Str_Compare("abc", "abc"), 0);
    EXPECT_EQ(Str_Compare("abc", "abd"), -1);
    // The result is -1 for a difference in either direction, so it tells equal from unequal but
    // cannot be used for sorting.
    EXPECT_EQ(Str_Compare("abd", "abc"), -1);
    EXPECT_EQ(Str_CompareNoCaseN("HeLLo", "hello", 5), 0);
    // The first six characters, "hello " with its blank, agree; the seventh is 'w' against 't'.
    EXPECT_EQ(Str_CompareNoCaseN("Hello world", "hello there", 6), 0);
    EXPECT_EQ(Str_CompareNoCaseN("Hello world", "hello there", 7), -1);
    EXPECT_EQ(Str_CompareNoCaseN("ab", "ab", 100), 0) << "stops at the end";
    EXPECT_EQ(Str_CompareNoCaseN("ab", "abc", 100), -1);
    // '[' and '{' are 0x20 apart, just like a capital and its small letter, so folding by that
    // offset alone would make them equal.
    EXPECT_EQ(Str_CompareNoCaseN("[", "{", 1), -1) << "only ASCII letters fold";
    EXPECT_EQ(Str_CompareNoCaseN("x", "y", 0), 0);
    EXPECT_EQ(Str_Length("four"), 4);

    char buf[16];
    Str_Copy(buf, "ab");
    Str_Append(buf, "cd");
    EXPECT_STREQ(buf, "abcd");

    alignas(4) byte words[12] = {};
    Mem_Fill(words, 0x7f, 8);
    EXPECT_EQ(words[7], 0x7f);
    EXPECT_EQ(words[8], 0);
    // An odd length to an odd address: the copy must fill words[1] to words[7] and leave words[0]
    // and words[8] alone.
    byte odd[7] = {1, 2, 3, 4, 5, 6, 7};
    Mem_Copy(words + 1, odd, 7);
    EXPECT_EQ(words[1], 1);
    EXPECT_EQ(words[7], 7);
    EXPECT_EQ(words[8], 0);
    // A zero or negative count writes nothing, so words[0] still holds the 0x7f of the first fill.
    Mem_Copy(words, odd, 0);
    Mem_Fill(words, 0, -4);
    EXPECT_EQ(words[0], 0x7f);
}

TEST(Random, ClassicRuntimeSequence) {
    // These are the numbers that rand() of the Windows C runtime gives after srand(1).
    Rand_Seed(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int e : expected)
        EXPECT_EQ(Rand_Next(), e);
    Rand_Seed(1);
    EXPECT_EQ(Rand_Next(), 41) << "seeding restarts the sequence";
    for (int i = 0; i < 100000; i++) {
        int r = Rand_Next();
        // ASSERT ends the test at the first value out of range instead of reporting up to 100000
        // failures.
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

TEST(Numbers, FloatToInt) {
    struct Case {
        double in;
        int out;
    };
    // The fraction is dropped toward zero before the range matters: 2147483647.9 still gives
    // INT_MAX, while 2147483648.0 no longer fits. Values that do not fit, NaN and both infinities
    // give INT_MIN, a result that a plain C++ cast does not guarantee.
    const std::vector<Case> cases = {
        {0.0, 0},
        {1.9, 1},
        {-1.9, -1},
        {2147483647.0, INT_MAX},
        {2147483647.9, INT_MAX},
        {2147483648.0, INT_MIN},
        {-2147483648.0, INT_MIN},
        {-2147483648.9, INT_MIN},
        {-2147483649.0, INT_MIN},
        {1e300, INT_MIN},
        {-1e300, INT_MIN},
        {NAN, INT_MIN},
        {INFINITY, INT_MIN},
        {-INFINITY, INT_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Q_FloatToInt(c.in), c.out);
    }
}

} // namespace
