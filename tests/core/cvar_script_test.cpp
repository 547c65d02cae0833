// The cvar scripting commands: each one's edge values, usage texts and result stores.
#include "script_env.h"
#include <gtest/gtest.h>

using scriptenv::Exec;
using scriptenv::Output;
using scriptenv::Value;

namespace {

// Joins its words with '|' so that BindDefaultProfiles can see word boundaries: a quoted "impulse
// 10" stays one word, as in bind|s|impulse 10.
void Bind_f() {
    std::string text;
    for (int i = 0; i < cmd_argc; i++)
        text += std::string(i ? "|" : "") + Cmd_ArgAt(i);
    Con_PrintFormatted("%s\n", text.c_str());
}

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptenv::Init();
        static bool registered;
        // The flag lives as long as the process, while SetUp runs for each test: `bind` is added
        // once.
        if (!registered) {
            registered = true;
            Cmd_AddCommand("bind", Bind_f);
        }
    }
    // Sets a cvar with the direct store, as a script would, creating it when missing.
    static void Put(const char *name, const char *text) { Cvar_SetWithFlags(name, text, 0); }
};

// Results are compared as text, so a row also fixes the number format: "3" is not "3.000000".
struct Case {
    const char *start;   // the destination's text before the command
    const char *command; // the command line
    const char *result;  // the destination's text after it
};

// Each row starts from its own text, so rows do not depend on each other. With `mirrored` the
// command must also leave its result in temp2; without it temp2 must stay as it was.
void RunTable(const char *destination, const Case *cases, size_t count, bool mirrored) {
    for (size_t i = 0; i < count; i++) {
        const Case &c = cases[i];
        Cvar_SetWithFlags(destination, c.start, 0);
        // Without this reset a result left by the previous row could pass for this one's.
        Cvar_SetWithFlags("temp2", "untouched", 0);
        Exec(std::string(c.command) + "\n");
        EXPECT_EQ(Value(destination), c.result) << c.command << " on " << c.start;
        EXPECT_EQ(Value("temp2"), mirrored ? c.result : "untouched") << c.command << " on " << c.start;
    }
}

TEST_F(ScriptTest, AllCommandsAreRegistered) {
    for (const char *name :
         {"#",      "decho",      "set",     "dec",      "mov",      "inc",        "add",     "mul",
          "bound",  "concat",     "showvar", "link",     "accum",    "reset",      "trigger", "triggerlist",
          "toggle", "toggletext", "slider",  "combobox", "cvarlist", "bindefault", "eval"})
        EXPECT_TRUE(Cmd_IsDefined(name)) << name;
    EXPECT_EQ(Exec("# any words at all\neval 1 + 2\n"), "");
}

TEST_F(ScriptTest, IncrementAndDecrement) {
    // The step comes before the fraction is dropped: -0.5 + 1 = 0.5 gives 0, where cutting first
    // would give 1. The start text is read as decimal, so "0x10" counts as 0. Results beyond the
    // range of int come out as the lowest int.
    const Case cases[] = {
        {"2.7", "inc sc", "3"},
        {"2.7", "dec sc", "1"},
        {"0", "inc sc", "1"},
        {"0", "dec sc", "0"},
        {"-1", "inc sc", "0"},
        {"-1", "dec sc", "-2"},
        {"-0.5", "inc sc", "0"},
        {"-0.5", "dec sc", "-1"},
        {"word", "inc sc", "1"},
        {"0x10", "inc sc", "1"},
        {"1e10", "inc sc", "-2147483648"},
        {"-1e10", "dec sc", "-2147483648"},
    };
    RunTable("sc", cases, std::size(cases), true);

    EXPECT_EQ(Exec("inc\n"), "usage: inc <variable>\n");
    EXPECT_EQ(Exec("dec a b\n"), "usage: dec <variable>\n");
    EXPECT_EQ(Exec("inc sc_missing\n"), "'sc_missing' not found\n");
    EXPECT_EQ(Exec("dec sc_missing\n"), "'sc_missing' not found\n");
}

TEST_F(ScriptTest, MoveAddAndMultiply) {
    Put("sc_src", "3.9");
    Put("sc_neg", "-3.9");
    Put("sc_ten", "10");
    Put("0.25", "100"); // a cvar whose name is a number: the cvar wins
    // mov cuts toward zero (-3.9 gives -3), while add and mul keep the fraction and store six
    // decimals. Their last word is tried as a cvar name before it is read as a number; `word` is
    // neither and counts as 0.
    const Case cases[] = {
        {"0", "mov sc sc_src", "3"},        {"0", "mov sc sc_neg", "-3"},
        {"1.5", "add sc 2", "3.500000"},    {"1.5", "add sc sc_ten", "11.500000"},
        {"1.5", "add sc word", "1.500000"}, {"1.5", "add sc 0.25", "101.500000"},
        {"2", "mul sc 3", "6.000000"},      {"2", "mul sc sc_neg", "-7.800000"},
        {"1", "add sc 1e3", "1001.000000"},
    };
    RunTable("sc", cases, std::size(cases), true);

    EXPECT_EQ(Exec("mov sc\n"), "usage: mov <dst> <src>\n");
    // Both names are unknown and the first is reported, so the destination is checked before the
    // source.
    EXPECT_EQ(Exec("mov sc_missing sc_also_missing\n"), "'sc_missing' or not found\n");
    EXPECT_EQ(Exec("mov sc sc_also_missing\n"), "'sc_also_missing' or not found\n");
    EXPECT_EQ(Exec("add sc\n"), "usage: add <dst> <src>\n");
    EXPECT_EQ(Exec("mul sc\n"), "usage: mul <dst> <src>\n"
                                "       mul <dst> <value>\n"
                                " will be <dst> = <dst> * <src> \n");
    EXPECT_EQ(Exec("add sc_missing 1\n"), "'sc_missing' or not found\n");
}

TEST_F(ScriptTest, Bound) {
    // A limit left out keeps its default, so `bound sc -1` still brings 9000 down to 8192.
    const Case cases[] = {
        {"9000", "bound sc", "8192.000000"},    {"-5", "bound sc", "0.000000"},
        {"15", "bound sc 10 20", "15.000000"},  {"5", "bound sc 10 20", "10.000000"},
        {"25", "bound sc 10 20", "20.000000"},  {"25", "bound sc 10", "25.000000"},
        {"9000", "bound sc -1", "8192.000000"},
    };
    RunTable("sc", cases, std::size(cases), true);
    EXPECT_EQ(Exec("bound\n"), "usage: bound <cvar> <min> <max>\n"
                               "       bound <cvar> <min>\n"
                               "       bound <cvar>\n"
                               " Default <max> is 8192, default <min> is 0\n");
}

TEST_F(ScriptTest, BitsTakeTheirNumberModulo32) {
    // The number's low five bits pick the bit: 35 = 32 + 3 sets bit 3, worth 8, and -1 picks bit
    // 31, the sign bit. The last row's number has those five bits set too, as has the largest int,
    // so wrapping and saturating give the same result. The start value loses its fraction first:
    // 5.9 counts as 5, and 5 | 2 is 7.
    const Case cases[] = {
        {"0", "accum sc 3", "8"},
        {"12", "reset sc 3", "4"},
        {"8", "accum sc 3", "8"},
        {"0", "accum sc 35", "8"},
        {"0", "accum sc 31", "-2147483648"},
        {"0", "accum sc -1", "-2147483648"},
        {"-1", "reset sc 0", "-2"},
        {"5.9", "accum sc 1", "7"},
        {"0", "accum sc 99999999999999", "-2147483648"},
    };
    RunTable("sc", cases, std::size(cases), true);
    EXPECT_EQ(Exec("accum sc\n"), "usage: accum <dst> <bit>\n");
    EXPECT_EQ(Exec("reset sc\n"), "usage: reset <dst> <bit>\n");
    EXPECT_EQ(Exec("accum sc_missing 1\n"), "'sc_missing' or not found\n");
}

TEST_F(ScriptTest, TextCommands) {
    Put("sc_word", "cd");
    Put("sc_num", "2.5");
    const Case cases[] = {
        {"ab", "concat sc cd", "abcd"},
        {"ab", "concat sc sc_word", "abcd"},
        {"", "concat sc \"x y\"", "x y"},
        {"old", "showvar sc sc_num", "sc_num 2.5"},
    };
    RunTable("sc", cases, std::size(cases), false);

    // The work buffer holds 2003 characters: a longer join is cut.
    Put("sc_long", std::string(1500, 'a').c_str());
    Put("sc", std::string(1500, 'b').c_str());
    Exec("concat sc sc_long\n");
    // The destination's 1500 characters stay whole and the source gets the remaining 2003 - 1500 =
    // 503.
    EXPECT_EQ(Value("sc"), std::string(1500, 'b') + std::string(503, 'a'));

    EXPECT_EQ(Exec("concat sc\n"), "usage: concat <cvar dst> <cvar value>\n"
                                   "       concat <cvar dst> <string literal>\n");
    EXPECT_EQ(Exec("showvar sc\n"), "usage: showvar <cvar dst> <cvar from>\n");
    EXPECT_EQ(Exec("showvar sc sc_missing\n"), "'sc_missing' or not found\n");
}

TEST_F(ScriptTest, ToggleText) {
    // The first character decides what happens: 'H' has the high bit set through the text, 0x48
    // becoming 0xC8, while a space stays 0x20; with '1' or '@' in front the text comes back
    // unchanged.
    struct Toggle {
        std::string start, once;
    } cases[] = {
        {"Hello world", "\xC8\xE5\xEC\xEC\xEF \xF7\xEF\xF2\xEC\xE4"},
        {"1abc", "1abc"},
        {"", ""},
        {"@sign", "@sign"},
        {"\x7F!", "\xFF\xA1"},
    };
    for (const Toggle &c : cases) {
        Put("sc", c.start.c_str());
        Exec("toggletext sc\n");
        EXPECT_EQ(Value("sc"), c.once) << c.start;
        Exec("toggletext sc\n");
        // The alternate text starts with a high byte, so the second run always clears.
        std::string plain = c.once;
        // 0xA1 is '!' (0x21) with the high bit, the lowest character that is shifted here.
        for (char &ch : plain)
            if ((unsigned char)ch >= 0xA1) ch = (char)(ch & 0x7F);
        EXPECT_EQ(Value("sc"), plain) << c.start;
    }
    Put("sc", "Hello world");
    Exec("toggletext sc\ntoggletext sc\n");
    EXPECT_EQ(Value("sc"), "Hello world");
    EXPECT_EQ(Exec("toggletext\n"), "usage: toggletext <cvar>\n");
    EXPECT_EQ(Exec("toggletext sc_missing\n"), "'sc_missing' or not found\n");
}

TEST_F(ScriptTest, Toggle) {
    // With a maximum the cvar counts up by 1 and returns to 0 after reaching it. The "0x1" row
    // shows that toggle reads the text in the engine's syntax: the direct store took it as 0,
    // which would have flipped to 1.
    const Case cases[] = {
        {"1", "toggle sc", "0"},
        {"0", "toggle sc", "1"},
        {"word", "toggle sc", "1"},
        {"0x1", "toggle sc", "0"},
        {"2", "toggle sc 3", "3.000000"},
        {"3", "toggle sc 3", "0.000000"},
        {"3", "toggle sc sc_max", "4.000000"},
    };
    Put("sc_max", "5");
    RunTable("sc", cases, std::size(cases), false);
    EXPECT_EQ(Exec("toggle sc_missing\n"), "Cvar_Set: variable sc_missing not found\n");
    EXPECT_EQ(Exec("toggle\n"), "toggle <cvar> : toggle cvar\n");
}

TEST_F(ScriptTest, Slider) {
    // Ten characters in all: the thumb replaces one, so at 0 and 9 it covers an end piece.
    auto slider = [](int thumb) {
        std::string text = "\x80" + std::string(8, '\x81') + "\x82";
        text[(size_t)thumb] = '\x83';
        return text;
    };
    // The thumb stands at value / maximum * 10, cut to a whole number and held within 0 to 9: 99
    // of 100 gives 9.9, so 9, and 12 of 10 is held at 9. A maximum of 0 gives 0.
    struct SliderCase {
        const char *value, *command;
        int thumb;
    } cases[] = {
        {"5", "slider sc sc_value", 5},      {"0", "slider sc sc_value", 0},
        {"12", "slider sc sc_value", 9},     {"-1", "slider sc sc_value", 0},
        {"0.5", "slider sc sc_value 1", 5},  {"3", "slider sc sc_value 0", 0},
        {"10", "slider sc sc_value 100", 1}, {"99", "slider sc sc_value 100", 9},
    };
    for (const SliderCase &c : cases) {
        Put("sc_value", c.value);
        Exec(std::string(c.command) + "\n");
        EXPECT_EQ(Value("sc"), slider(c.thumb)) << c.command << " with " << c.value;
    }
    Put("sc", "7"); // without a source the destination's own value counts
    Exec("slider sc\n");
    EXPECT_EQ(Value("sc"), slider(7));
    EXPECT_EQ(Exec("slider sc sc_missing\n"), "'sc_missing' or not found\n");
    EXPECT_EQ(Exec("slider\n"), "usage: slider <cvar dst> <cvar value> <max>\n"
                                "       slider <cvar dst> <cvar value>\n"
                                "       slider <cvar dst>\n"
                                " max default is 10, <cvar value> default is <cvar dst>\n");
}

TEST_F(ScriptTest, Combobox) {
    Put("sc_list", "one!two_words!three");
    Put("sc_index", "2");
    // '!' separates the items, counted from 0, and '_' becomes a space. Empty items count, so
    // `last` is number 2 in "!!last". An index outside the list empties the destination.
    const Case cases[] = {
        {"", "combobox sc a!b_c!d 1", "b c"},       {"", "combobox sc a!b_c!d", "a"},
        {"x", "combobox sc a!b_c!d 2", "d"},        {"x", "combobox sc a!b_c!d 3", ""},
        {"x", "combobox sc a!b_c!d -1", ""},        {"x", "combobox sc !!last 2", "last"},
        {"", "combobox sc sc_list 1", "two words"}, {"", "combobox sc sc_list sc_index", "three"},
        {"", "combobox sc a!b 1.9", "b"},
    };
    RunTable("sc", cases, std::size(cases), false);
    EXPECT_EQ(Exec("combobox sc\n"), "usage: combobox <cvar dst> <cvar string> <cvar index>\n");
    EXPECT_EQ(Exec("combobox sc_missing a 0\n"), "'sc_missing' or not found\n");
}

TEST_F(ScriptTest, LinkCopiesThroughCvarSet) {
    Put("sc_org", "first");
    Put("sc_reflex", "none");
    // Two names just record the link; the later form with one name makes the copy.
    EXPECT_EQ(Exec("link sc_org sc_reflex\n"), "");
    Put("sc_org", "second"); // a direct store clears the link
    EXPECT_EQ(Exec("link sc_org\n"), "");
    EXPECT_EQ(Value("sc_reflex"), "none");

    Exec("link sc_org sc_reflex\n");
    Cvar_Set("sc_org", "third"); // Cvar_Set keeps it
    Exec("link sc_org\n");
    EXPECT_EQ(Value("sc_reflex"), "third");

    // Through Cvar_Set, so the deathmatch/coop rule applies to the linked cvar.
    Cvar_Set("coop", "1");
    // Stored before linking, since a direct store afterwards would drop the link.
    Put("sc_dm", "1");
    Exec("link sc_dm deathmatch\nlink sc_dm\n");
    EXPECT_EQ(Value("deathmatch"), "1");
    EXPECT_EQ(Value("coop"), "0");
    Cvar_Set("deathmatch", "0");

    EXPECT_EQ(Exec("link\n"), "usage: link <cvar org> <cvar reflex>\n"
                              "       link <cvar to actualize>\n"
                              "'' or not found\n");
    EXPECT_EQ(Exec("link sc_org sc_missing\n"), "'sc_missing' or not found\n");
}

TEST_F(ScriptTest, TriggersNeedALocalServer) {
    EXPECT_EQ(Exec("trigger door\ntriggerlist\n"), "");
    sv.active = 1;
    EXPECT_EQ(Exec("trigger\n"), "usage: trigger <trig> \n");
    EXPECT_EQ(Exec("trigger door\ntriggerlist\n"), ""); // the program has no targetname field
    // sv is shared by the whole process, so an active server would reach later tests.
    sv.active = 0;
}

TEST_F(ScriptTest, BindDefaultProfiles) {
    EXPECT_EQ(Exec("bindefault menu\n"), "bind|[|menu_up\nbind|]|menu_down\nbind|enter|menu_exec\n");
    std::string impulses;
    // key % 10 puts impulse 10 on the 0 key.
    for (int key = 1; key <= 10; key++)
        impulses += "bind|" + std::to_string(key % 10) + "|impulse " + std::to_string(key) + "\n";
    EXPECT_EQ(Exec("bindefault impulses\n"), impulses);
    std::string ulo = Exec("bindefault ulo\n");
    // The three bindings take 18 + 17 + 18 = 53 characters; 13 more show that the profile's next
    // line is a command not registered here.
    EXPECT_EQ(ulo.substr(0, 66), "bind|s|impulse 10\nbind|a|+moveleft\nbind|f|+moveright\nUnknown comma");
    EXPECT_EQ(Exec("bindefault Menu\n"), "unknow 'Menu' bindefault\n");
    EXPECT_EQ(Exec("bindefault\n"),
              "usage: bindefault <default builtin profile>\n\tknow bindprofiles: menu, ulo\n");
}

TEST_F(ScriptTest, DevEchoNeedsDeveloper) {
    EXPECT_EQ(Exec("decho a  b\n"), "");
    Cvar_Set("developer", "1");
    // Each word is followed by a space, the last one too, and the double space typed is lost when
    // the line is split.
    EXPECT_EQ(Exec("decho a  b\n"), "a b \n");
    Cvar_Set("developer", "0");
}

} // namespace
