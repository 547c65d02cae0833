// Console variables: registration, the two number readers, the stores and their flags, the
// configuration lines, `set`, `cvarlist` and completion.
#include "script_env.h"
#include "support.h"
#include <gtest/gtest.h>
#include <sstream>

using scriptenv::Exec;
using scriptenv::Output;
using scriptenv::Value;

namespace {

class CvarTest : public ::testing::Test {
  protected:
    void SetUp() override { scriptenv::Init(); }
};

// Returns the configuration lines whose cvar name starts with `prefix`, with or without the
// leading `set `, in the order Cvar_WriteArchived writes them. The rewind is needed: the stream
// stands at its end after writing.
std::string WrittenLines(const std::string &prefix) {
    FILE *f = tmpfile();
    Cvar_WriteArchived(f);
    rewind(f);
    std::string text, line;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, f)) {
        line = buffer;
        // Other tests of the same run leave their own cvars behind: only this test's are compared.
        size_t name = line.rfind("set ", 0) == 0 ? 4 : 0;
        if (line.compare(name, prefix.size(), prefix) == 0) text += line;
    }
    fclose(f);
    return text;
}

TEST_F(CvarTest, RegistrationKeepsTheFirstRecord) {
    // Static because the list links this very record, as Cvar_Find shows below, and it must stay
    // valid after the test returns.
    static Cvar first = {"reg_twice", "1"};
    static Cvar second = {"reg_twice", "2"};
    Cvar_RegisterVariable(&first);
    Cvar_RegisterVariable(&second);
    EXPECT_EQ(Output(), "Can't register variable reg_twice, allready defined\n");
    EXPECT_EQ(Cvar_Find("reg_twice"), &first);
    // Still null: the refused record was not put in the list.
    EXPECT_EQ(second.next, nullptr);
    EXPECT_NE(first.string, (const char *)"1"); // a zone copy replaced the literal
    EXPECT_EQ(first.value, 1.0f);

    static Cvar command = {"echo", "x"};
    // Output gathers text until it is cleared, so the earlier message would spoil the next
    // comparison.
    Output().clear();
    Cvar_RegisterVariable(&command);
    EXPECT_EQ(Output(), "Cvar_RegisterVariable: echo is a command\n");
    EXPECT_EQ(Cvar_Find("echo"), nullptr);
    EXPECT_EQ(Cvar_Find("REG_TWICE"), nullptr); // names are exact
}

TEST_F(CvarTest, SetReadsTheEngineSyntaxAndDirectStoresReadDecimal) {
    static Cvar number = {"num_reader", "0"};
    Cvar_RegisterVariable(&number);
    // Two readers of the same text. Cvar_Set knows hexadecimal and 'A for 65 but no exponent, so
    // "1e2" stops at 1; in "1.2.3" the digits form 123 and the last dot gives one decimal, 12.3.
    // The direct store reads plain decimal: "1e2" is 100 and "1.2.3" ends at its second dot, 1.2.
    // Neither takes inf or nan.
    struct Case {
        const char *text;
        float bySet, byDirectStore;
    } cases[] = {
        {"0x10", 16, 0}, {"'A", 65, 0},     {"-2.50", -2.5f, -2.5f}, {"1.2.3", 12.3f, 1.2f},
        {"1e2", 1, 100}, {"inf", 0, 0},     {"nan", 0, 0},           {" 7", 7, 7},
        {"abc", 0, 0},   {"-0x1F", -31, 0},
    };
    for (const Case &c : cases) {
        Cvar_Set("num_reader", c.text);
        EXPECT_FLOAT_EQ(number.value, c.bySet) << c.text;
        // The text is the one just stored, yet the number is read afresh: unlike Cvar_Set, the
        // direct store does not skip an unchanged text.
        Cvar_SetWithFlags("num_reader", c.text, 0);
        EXPECT_FLOAT_EQ(number.value, c.byDirectStore) << c.text;
        // Changes text and number in between, so the check below sees what `set` stored and not
        // the direct store's leftover.
        Cvar_Set("num_reader", "reset");
        Exec(std::string("set num_reader \"") + c.text + "\"\n");
        EXPECT_FLOAT_EQ(number.value, c.byDirectStore) << c.text;
    }
}

TEST_F(CvarTest, SetOfAnUnknownOrUnchangedCvar) {
    Cvar_Set("no_such_cvar", "1");
    EXPECT_EQ(Output(), "Cvar_Set: variable no_such_cvar not found\n");
    EXPECT_EQ(Cvar_Find("no_such_cvar"), nullptr);

    // An unchanged text has no side effects: the deathmatch/coop rule does not run.
    Cvar_SetWithFlags("deathmatch", "1", 0);
    Cvar_SetWithFlags("coop", "1", 0);
    Cvar_Set("deathmatch", "1");
    EXPECT_EQ(Value("coop"), "1");
    Cvar_Set("deathmatch", "0");
    Cvar_Set("coop", "0");
}

TEST_F(CvarTest, DeathmatchAndCoopExcludeEachOther) {
    // Each step starts from the state the one before left, so the order matters. A non-zero value
    // clears the other cvar; a zero clears nothing, as the fourth step shows with coop still 2.
    struct Step {
        const char *name, *value;
        const char *deathmatch, *coop;
    } steps[] = {
        {"coop", "1", "0", "1"},       {"deathmatch", "1", "1", "0"}, {"coop", "2", "0", "2"},
        {"deathmatch", "0", "0", "2"}, {"coop", "0", "0", "0"},
    };
    for (const Step &s : steps) {
        Cvar_Set(s.name, s.value);
        EXPECT_EQ(Value("deathmatch"), s.deathmatch) << s.name << " " << s.value;
        EXPECT_EQ(Value("coop"), s.coop) << s.name << " " << s.value;
    }
    // The direct store skips the rule.
    Cvar_SetWithFlags("deathmatch", "1", 0);
    Cvar_SetWithFlags("coop", "1", 0);
    EXPECT_EQ(Value("deathmatch"), "1");
    Cvar_Set("coop", "0");
    Cvar_Set("deathmatch", "0");
}

TEST_F(CvarTest, SetCommandFlagsAndInfoSafety) {
    EXPECT_EQ(Exec("set\n"), "usage: set <variable> <value> [u / s]\n");
    EXPECT_EQ(Exec("set a b c d\n"), "usage: set <variable> <value> [u / s]\n");
    EXPECT_EQ(Exec("set flag_bad 1 u\n"), "flags can only be 'a' or 's'\n");
    EXPECT_EQ(Cvar_Find("flag_bad"), nullptr);

    Exec("set flag_new 5\nset flag_arch 5 a\nset flag_serv 5 s\n");
    Cvar *created = Cvar_Find("flag_new"), *archived = Cvar_Find("flag_arch"),
         *server = Cvar_Find("flag_serv");
    ASSERT_TRUE(created && archived && server);
    // Packs the three flags into one number, created 1, archive 2, server 4, so one comparison
    // also shows that the others are off: a cvar made by `set` with a flag does not count as
    // created.
    EXPECT_EQ(created->created + created->archive * 2 + created->server * 4, 1);
    EXPECT_EQ(archived->created + archived->archive * 2 + archived->server * 4, 2);
    EXPECT_EQ(server->created + server->archive * 2 + server->server * 4, 4);

    // Archived and server-notify cvars refuse text that would break an info string.
    EXPECT_EQ(Exec("set flag_arch \"a;b\"\n"), "invalid info cvar value\n");
    for (const char *bad : {"a\\b", "say \"x\""}) {
        Output().clear();
        EXPECT_EQ(Cvar_SetOrCreate("flag_arch", bad), nullptr);
        EXPECT_EQ(Output(), "invalid info cvar value\n") << bad;
    }
    EXPECT_EQ(Value("flag_arch"), "5");
    EXPECT_EQ(Exec("set flag_new \"a;b\"\n"), "");
    EXPECT_EQ(Value("flag_new"), "a;b");
    // The flag asked for already counts for a cvar not yet made, so the text is refused and
    // nothing is created.
    EXPECT_EQ(Exec("set flag_newserver \"a;b\" s\n"), "invalid info cvar value\n");
    EXPECT_EQ(Cvar_Find("flag_newserver"), nullptr);

    // Flags are only ever added, and the direct store clears a link.
    Cvar *link = Cvar_Find("flag_serv");
    // Planted by hand, so that the null below proves the store cleared it.
    created->link = link;
    Exec("set flag_new 6 a\n");
    EXPECT_EQ(created->created + created->archive * 2 + created->server * 4, 3);
    EXPECT_EQ(created->link, nullptr);
    EXPECT_EQ(Value("flag_new"), "6");
}

TEST_F(CvarTest, CreateWithFlagsOnAnExistingCvarAddsFlagsOnly) {
    Cvar *var = Cvar_CreateWithFlags("3", "create_me", 0);
    ASSERT_NE(var, nullptr);
    EXPECT_FLOAT_EQ(var->value, 3);
    EXPECT_EQ(var->created, 0);
    var->link = var;
    // The name exists, so "9" is dropped and the same record comes back. Archive and server are
    // added, created is not, and the link is cleared, all without touching the text.
    EXPECT_EQ(Cvar_CreateWithFlags("9", "create_me", CVAR_CREATED | CVAR_ARCHIVE | CVAR_SERVER), var);
    EXPECT_EQ(Value("create_me"), "3");
    EXPECT_EQ(var->created, 0);
    EXPECT_EQ(var->archive, 1);
    EXPECT_EQ(var->server, 1);
    EXPECT_EQ(var->link, nullptr);
    // No text means no cvar: the call returns null, and create_me is still at the head of the
    // list.
    EXPECT_EQ(Cvar_CreateWithFlags(nullptr, "create_none", 0), nullptr);
    EXPECT_EQ(Cvar_Find("create_none"), nullptr);
    EXPECT_EQ(cvar_vars->name, std::string("create_me")); // newest first
}

TEST_F(CvarTest, InfoSafeValues) {
    struct Case {
        const char *text;
        int safe;
    } cases[] = {{"", 1}, {"plain text", 1}, {"a;b", 0}, {"a\\b", 0}, {"\"", 0}, {"'single'", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(Cvar_IsSafeInfoValue(c.text), c.safe) << c.text;
}

TEST_F(CvarTest, ConsoleLineQueriesOrSetsTheCvar) {
    Exec("set line_var 4\n");
    EXPECT_EQ(Exec("line_var\n"), "\"line_var\" is \"4\"\n");
    EXPECT_EQ(Exec("line_var 0x20 ignored\n"), "");
    EXPECT_EQ(Value("line_var"), "0x20");
    EXPECT_FLOAT_EQ(Cvar_Find("line_var")->value, 32); // through Cvar_Set
}

TEST_F(CvarTest, WriteArchivedLines) {
    static Cvar archived = {"wa_static", "1", 1};
    Cvar_RegisterVariable(&archived);
    Exec("set wa_created \"two words\"\n");
    // Two commands, since `set` with a alone makes a cvar that is archived but not created; with
    // both flags on, both lines appear.
    Exec("set wa_both 3\nset wa_both 3 a\n");
    Exec("set wa_plain 4 s\n");
    // A quote or a line break would end the quoted text early when the file runs again.
    Cvar_SetWithFlags("wa_quote", "x\";quit;\"", CVAR_CREATED);
    Cvar_SetWithFlags("wa_newline", "x\nquit", CVAR_ARCHIVE);
    // An archived cvar gives a plain line, a created one a `set` line, newest cvar first. wa_plain
    // has just the server flag and is not written; nor are the two texts with a quote or a line
    // break.
    EXPECT_EQ(WrittenLines("wa_"), "wa_both \"3\"\n"
                                   "set wa_both \"3\"\n"
                                   "set wa_created \"two words\"\n"
                                   "wa_static \"1\"\n");
}

TEST_F(CvarTest, CvarListShowsFlagsNameAndText) {
    Exec("set cl_list_a 1 a\nset cl_list_s 2 s\nset cl_list_u \"x y\"\n");
    std::string out = Exec("cvarlist\n");
    // '*' marks archived, 'S' server and 'U' created, each in its own column with a blank when
    // off.
    EXPECT_NE(out.find("*   cl_list_a \"1\"\n"), std::string::npos);
    EXPECT_NE(out.find(" S  cl_list_s \"2\"\n"), std::string::npos);
    EXPECT_NE(out.find("  U cl_list_u \"x y\"\n"), std::string::npos);
    EXPECT_NE(out.find("   developer \"0\"\n"), std::string::npos);
    int lines = 0;
    for (Cvar *v = cvar_vars; v; v = v->next)
        lines++;
    // The search starts before the final line break, so it finds the one ahead of the last line.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), std::to_string(lines) + " cvars\n");
}

TEST_F(CvarTest, Completion) {
    Exec("set cmpl_alpha 1\nset cmpl_beta 1\nset cmpl_gamma_with_a_long_name 1\nset cmpl_delta 1\n");
    EXPECT_EQ(Cvar_CountMatches("cmpl_"), 4);
    EXPECT_STREQ(Cvar_FirstMatch("cmpl_"), "cmpl_delta");
    EXPECT_EQ(Cvar_CountMatches(""), 0);
    EXPECT_EQ(Cvar_FirstMatch(""), nullptr);
    EXPECT_EQ(Cvar_CountMatches("CMPL_"), 0);

    // 77 columns: a third 20-character cell leaves fewer than 24, so the line is filled up.
    Output().clear();
    Cvar_ListMatches("cmpl_");
    // After 20 + 27 + 20 = 67 columns 10 are left, fewer than 24, so ten spaces end the line; the
    // long name takes its own 27 characters with no gap after it.
    EXPECT_EQ(Output(), "cmpl_delta          cmpl_gamma_with_a_long_name"
                        "cmpl_beta           " +
                            std::string(77 - 67, ' ') + "cmpl_alpha          \n\n");
    Output().clear();
    Cvar_ListMatches("");
    EXPECT_EQ(Output(), "");
}

} // namespace

namespace {

// A cached record that found nothing gives its fallback and searches again only once the list has
// grown, so a cvar registered later (by `set` or by a module) is found and then followed.
TEST_F(CvarTest, ACachedRecordFindsACvarThatArrivesLater) {
    CvarRef registered{"late_registered", 5}, created{"late_created", 7};
    EXPECT_EQ(registered.get(), 5);
    EXPECT_EQ(created.get(), 7);
    const unsigned before = cvar_generation;
    EXPECT_EQ(registered.get(), 5);
    // A failed search leaves the counter alone; adding a cvar moves it, which tells the cached
    // record to look again.
    EXPECT_EQ(cvar_generation, before);
    static Cvar late = {"late_registered", "2"};
    Cvar_RegisterVariable(&late);
    EXPECT_NE(cvar_generation, before);
    EXPECT_EQ(registered.get(), 2);
    Exec("set late_created 3\n");
    EXPECT_EQ(created.get(), 3);
    Cvar_Set("late_registered", "4");
    EXPECT_EQ(registered.get(), 4);
}

} // namespace
