// The program loader and the program sets: layout classification, the appended record, refusals of
// damaged files (a table of corruptions), look-ups per set and calls by name across sets.
#include "vm_env.h"
#include "support.h"

using namespace vmenv;

namespace {

// Several tests depend on the order and the first instructions here. The appended record copies
// the name of the final function, so last must stay last. The corruption table damages the
// operands of util's opening add, and hook stores 1 in r so that a call leaves a mark in the
// globals.
const char *kProgram = R"(
global float r
global saved float kept = 3
field float extra
builtin dprint(string s) = 25
function hook() {
    store_f 1, r
}
function util(float a) {
    local float t
    add_f a, 1, t
    store_f t, r
}
function last() {
    return
}
)";

// Bytes are little-endian: 07 00 00 00 reads as 7 and four FF bytes read as -1. The top byte is
// made unsigned before the shift by 24, because a signed int could not hold it once bit 31 is set.
// at() throws if the position is past the end.
int32_t Word(const std::vector<uint8_t> &b, size_t at) {
    return (int32_t)(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | (uint32_t)b.at(at + 3) << 24);
}
// The value is shifted as unsigned, so a negative one goes out as its bit pattern: -1 becomes four
// FF bytes. The vector is not grown; a position past its end throws.
void PutWord(std::vector<uint8_t> &b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.at(at + i) = (uint8_t)((uint32_t)v >> (8 * i));
}
// Only the low 16 bits are kept, so signed and unsigned values can both be passed: -5 is stored as
// FB FF and 0xFFFF as FF FF.
void Put16(std::vector<uint8_t> &b, size_t at, int v) {
    b.at(at) = (uint8_t)v;
    b.at(at + 1) = (uint8_t)(v >> 8);
}

class LoadTest : public ::testing::Test {
  protected:
    // The program sets, the active set and the captured output are shared by the whole process, so
    // Init runs before each test.
    void SetUp() override { Init(); }
};

TEST_F(LoadTest, StandardLayoutLoadsAndAppendsTheSelfCallRecord) {
    auto bytes = Assemble(kProgram);
    progasm::Program prog;
    // The expected counts and lumps come from the assembler's own reader, so the loader is
    // compared with a second reading of the same bytes and not with itself.
    ASSERT_TRUE(progasm::ReadProgram(bytes, prog));
    const int n = (int)prog.functions.size();

    int size = LoadBytes(bytes);
    // An entity takes the edict header plus 4 bytes for each field word; 110 words, for example,
    // would add 440 bytes.
    EXPECT_EQ(size, (int)sizeof(edict) + 4 * prog.entityFields);
    EXPECT_EQ(Output(), " *Loaded progs.dat occupy " + std::to_string(bytes.size() / 1024) + "K.\n");
    EXPECT_EQ(pr_crc, CRC16_Block(bytes.data(), (int)bytes.size()));
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);

    // One record is added behind the n functions of the file, so its index is n.
    ASSERT_EQ(pr_numfunctions, n + 1);
    const ProgFunction &extra = pr_functions[n];
    // A negative number can't be a place among the statements. It is the same -120 that the entity
    // parser stores for "_SelfCall_", as pr_text_test.cpp checks.
    EXPECT_EQ(extra.first_statement, -120);
    EXPECT_STREQ(PR_GetString(extra.name), "last");
    // Name, file and parameter start are taken over from the function just before the record; only
    // the two counts below are zeroed.
    EXPECT_EQ(extra.name, pr_functions[n - 1].name);
    EXPECT_EQ(extra.file, pr_functions[n - 1].file);
    EXPECT_EQ(extra.parm_start, pr_functions[n - 1].parm_start);
    EXPECT_EQ(extra.numparms, 0);
    EXPECT_EQ(extra.locals, 0);
    // The lumps after the functions are the file's own.
    EXPECT_EQ(pr_numglobals, (int)prog.globals.size());
    // Words are compared as bits, since a global can hold a float, a string offset or a function
    // number, and a float comparison would fail on a NaN pattern.
    for (size_t i = 0; i < prog.globals.size(); i++)
        EXPECT_EQ((uint32_t)pr_globals[i].i, prog.globals[i]) << i;
    // Both strings are built with an explicit length because the lump holds many 0 bytes, and a
    // plain C string would end at the first one.
    EXPECT_EQ(std::string(pr_strings, pr_stringsize), std::string(prog.strings.begin(), prog.strings.end()));
    EXPECT_EQ(progs->globaldefs.size(), prog.globalDefs.size());
    EXPECT_EQ(progs->fielddefs.size(), prog.fieldDefs.size());
}

TEST_F(LoadTest, SizeInWholeKilobytes) {
    // Bytes after the last lump belong to no lump, so padding changes only the size.
    auto bytes = Assemble(kProgram);
    // k is one more than the whole kilobytes in the file, so the resize never cuts anything. With
    // 3000 bytes k is 3: the file grows to 3071 bytes, which still counts as 2K, and one more byte
    // makes 3072, which is 3K.
    size_t k = bytes.size() / 1024 + 1;
    bytes.resize(k * 1024 - 1, 0);
    ASSERT_GT(LoadBytes(bytes), 0);
    EXPECT_EQ(Output(), " *Loaded progs.dat occupy " + std::to_string(k - 1) + "K.\n");
    bytes.push_back(0);
    // Output gathers text across loads, so it is emptied to compare the second message alone.
    Output().clear();
    ASSERT_GT(LoadBytes(bytes), 0);
    EXPECT_EQ(Output(), " *Loaded progs.dat occupy " + std::to_string(k) + "K.\n");
}

TEST_F(LoadTest, EnhancedLayoutIsAnnouncedAndLoaded) {
    auto bytes = Assemble("layout 65093\nfield float checkword @110\nfield float attract @111\n");
    ASSERT_GT(LoadBytes(bytes), 0) << Output();
    // The comparison is exact, so it also shows that this layout prints its announcement and no
    // size line.
    EXPECT_EQ(Output(), "Enhanced Sardovin Mod found. CRC is 65093.\n");
    // The enhanced layout must reach its own engine words.
    auto shortBytes = Assemble("layout 65093\n");
    Output().clear();
    EXPECT_EQ(LoadBytes(shortBytes), 0);
    EXPECT_NE(Output().find("bad entity field word count"), std::string::npos) << Output();
}

TEST_F(LoadTest, FatalHeaderErrors) {
    // Each copy below is damaged in one place, so the other header checks still pass. These errors
    // are fatal, unlike the corruptions in the next test, where LoadBytes returns 0.
    auto bytes = Assemble(kProgram);
    auto version = bytes;
    PutWord(version, 0, 7);
    EXPECT_EQ(Fatal([&] { LoadBytes(version); }), "progs.dat has wrong version number (7 should be 6)");
    auto layout = bytes;
    // Header word 1, at byte 4, holds the number that selects the layout.
    PutWord(layout, 4, 1234);
    EXPECT_EQ(Fatal([&] { LoadBytes(layout); }), "Gamelogic not supported, Wrong progs.dat file?");
    auto saved = bytes;
    // Header word 6 is the byte offset of the field definitions. A definition takes 8 bytes, a
    // 16-bit type, a 16-bit offset and a 32-bit name, so adding 8 reaches the type of definition
    // 1.
    size_t fieldDefs = (size_t)Word(bytes, 6 * 4);
    Put16(saved, fieldDefs + 8, 0x8000 | 2); // definition 1
    EXPECT_EQ(Fatal([&] { LoadBytes(saved); }), "PR_LoadProgset: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
    // Nothing was loaded before, so the set must still be empty after all three failures.
    EXPECT_EQ(pr_sets[PR_SET_SERVER].loaded, 0);
}

// Each corruption is refused with its reason; the set keeps the program it had.
TEST_F(LoadTest, CorruptFilesAreRefused) {
    const auto good = Assemble(kProgram);
    progasm::Program prog;
    ASSERT_TRUE(progasm::ReadProgram(good, prog));
    // The header is an array of 32-bit words in which a lump has a byte offset followed by a
    // count. Words 2 and 3 are the statements, 4 the global definitions, 6 the field definitions,
    // 8 and 9 the functions, 10 the strings, 13 the number of globals and 14 the entity field
    // words.
    const size_t st = (size_t)Word(good, 2 * 4), fn = (size_t)Word(good, 8 * 4),
                 gd = (size_t)Word(good, 4 * 4);
    const int numStatements = Word(good, 3 * 4), numGlobals = Word(good, 13 * 4);
    const int hook = prog.FindFunction("hook"), util = prog.FindFunction("util");
    // A function record is 36 bytes. Word 0 is the first statement, 1 the parameter start, 2 the
    // locals, 4 the name, 5 the source file and 6 the parameter count; the one-byte parameter
    // sizes begin at word 7, which is byte 28 of the record.
    auto fnField = [&](int f, int word) { return fn + 36 * (size_t)f + 4 * (size_t)word; };
    // The first statement of util: "add_f a, 1, t".
    const size_t utilAdd = st + 8 * (size_t)prog.functions[util].firstStatement;

    struct Case {
        const char *what;
        // Each lambda has a type of its own; std::function lets them share one table.
        std::function<void(std::vector<uint8_t> &)> damage;
        // Only a part of the message, but enough to tell which check refused the file. A refusal
        // for some other reason fails the case.
        const char *reason;
    };
    // Where a limit is tested, the value is often the first one past it: with N globals the last
    // valid index is N - 1, so N is stored, and the same goes for a first statement equal to the
    // statement count. Opcode 1 in the final statement leaves nothing there to end the function.
    const Case cases[] = {
        {"shorter than the header", [](auto &b) { b.resize(40); }, "shorter than its header"},
        {"truncated globals", [](auto &b) { b.resize(b.size() - 64); }, "lie outside the file"},
        {"statements past the end", [&](auto &b) { PutWord(b, 3 * 4, numStatements + 100000); },
         "statements lie outside"},
        {"negative function count", [](auto &b) { PutWord(b, 9 * 4, -1); }, "functions lie outside"},
        {"string lump offset past the end", [&](auto &b) { PutWord(b, 10 * 4, (int32_t)b.size()); },
         "strings lie outside"},
        {"strings without a final 0", [&](auto &b) { b.back() = 'x'; }, "does not end with a 0 byte"},
        {"operand a out of range", [&](auto &b) { Put16(b, utilAdd + 2, numGlobals); }, "operand a"},
        {"operand c negative", [&](auto &b) { Put16(b, utilAdd + 6, -5); }, "operand c"},
        {"vector operand at the last word",
         [&](auto &b) {
             Put16(b, utilAdd, 7); // ADD_V needs three words at each operand
             // With 200 globals this is 198, a good place for a single float, but a vector there
             // would need words 198, 199 and 200, and 199 is the last.
             Put16(b, utilAdd + 2, numGlobals - 2);
         },
         "operand a"},
        {"bad opcode", [&](auto &b) { Put16(b, utilAdd, 66); }, "bad opcode 66"},
        {"jump out of range",
         [&](auto &b) {
             Put16(b, utilAdd, 61); // GOTO
             // Taken as a target or as a distance, -30000 lies before the first statement of this
             // small program.
             Put16(b, utilAdd + 2, -30000);
         },
         "operand a"},
        {"falls off the end", [&](auto &b) { Put16(b, st + 8 * (size_t)(numStatements - 1), 1); },
         "falls through"},
        {"first statement past the end", [&](auto &b) { PutWord(b, fnField(hook, 0), numStatements); },
         "starts past the statements"},
        {"locals past the globals", [&](auto &b) { PutWord(b, fnField(util, 2), numGlobals); },
         "locals outside the globals"},
        {"negative parameter start", [&](auto &b) { PutWord(b, fnField(util, 1), -1); },
         "locals outside the globals"},
        {"nine parameters", [&](auto &b) { PutWord(b, fnField(util, 6), 9); }, "9 parameters"},
        {"parameter of four words", [&](auto &b) { b.at(fnField(util, 7)) = 4; }, "has size 4"},
        {"function name offset", [&](auto &b) { PutWord(b, fnField(hook, 4), 1 << 20); }, "bad name offset"},
        {"source file offset", [&](auto &b) { PutWord(b, fnField(hook, 5), -3); }, "bad name offset"},
        {"global definition name", [&](auto &b) { PutWord(b, gd + 8 + 4, -1); }, "global definition 1"},
        {"global definition offset", [&](auto &b) { Put16(b, gd + 8 + 2, 0xFFFF); }, "global definition 1"},
        {"field definition offset", [&](auto &b) { Put16(b, (size_t)Word(good, 6 * 4) + 8 + 2, 0xFFF0); },
         "field definition 1"},
        {"too few globals", [&](auto &b) { PutWord(b, 13 * 4, 50); }, "fewer globals"},
        {"too few field words", [&](auto &b) { PutWord(b, 14 * 4, 101); }, "field word count"},
        {"no functions", [&](auto &b) { PutWord(b, 9 * 4, 0); }, "no functions"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting over for each case keeps one refused file from influencing the next.
        Init();
        ASSERT_GT(LoadBytes(good), 0);
        const char *before = PR_GetString(pr_functions[1].name);
        // The text is copied because the pointer leads into memory of the loaded program, which a
        // wrongly accepted file could replace.
        std::string name = before;
        auto bad = good;
        c.damage(bad);
        Output().clear();
        EXPECT_EQ(LoadBytes(bad), 0);
        EXPECT_NE(Output().find("progs.dat is corrupt: "), std::string::npos) << Output();
        EXPECT_NE(Output().find(c.reason), std::string::npos) << Output();
        EXPECT_NE(Output().find("Can't load progs.dat gamelogic\n"), std::string::npos) << Output();
        // The check must come before the old program is given up: the set still counts as loaded
        // and function 1 still has its old name.
        EXPECT_EQ(pr_sets[PR_SET_SERVER].loaded, 1);
        EXPECT_EQ(PR_GetString(pr_functions[1].name), name);
    }
}

TEST_F(LoadTest, FromTheSearchPath) {
    testsupport::TempDir dir;
    auto bytes = Assemble(kProgram);
    // The bytes are passed as an iterator range, so the 0 bytes inside the program reach the file.
    testsupport::WriteFile(dir.file("progs.dat"), std::string(bytes.begin(), bytes.end()));
    COM_AddSearchDirectory(dir.path.c_str());
    Output().clear();
    EXPECT_EQ(PR_LoadProgset("nothere.dat", PR_SET_FX, PROG_LAYOUT_STANDARD), 0);
    EXPECT_EQ(Output(), "Can't load nothere.dat gamelogic\n");
    Output().clear();
    PR_LoadGameLogic(); // clogic.dat is missing, which is no error
    // The order of the lines shows that clogic.dat is tried first and that its absence doesn't
    // stop progs.dat from loading.
    EXPECT_EQ(Output(), "Can't load clogic.dat gamelogic\nCan't load clogic.dat file!\n"
                        " *Loaded progs.dat occupy " +
                            std::to_string(bytes.size() / 1024) + "K.\n");
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
    // The edict size and field count in use must be those of the server set, since entities are
    // laid out by its program.
    EXPECT_EQ(pr_edict_size, (int)sizeof(edict) + 4 * pr_sets[PR_SET_SERVER].entityfields);
    EXPECT_EQ(pr_edictfields, pr_sets[PR_SET_SERVER].entityfields);
    EXPECT_EQ(pr_sets[PR_SET_CLOGIC].loaded, 0);
}

TEST_F(LoadTest, LookupsAndCallsPerSet) {
    ASSERT_GT(LoadBytes(Assemble(kProgram)), 0);
    ASSERT_GT(LoadBytes(Assemble("global float fxcount\nfunction hook() {\n add_f fxcount, 1, fxcount\n}\n"),
                        PR_SET_FX, "fx.dat"),
              0);
    // Loading a program also makes its set active, so this search runs in the effects set, and
    // util, which only the server program has, is not found there.
    ProgFunction *fxHook = PR_FindFunctionByName("hook");
    EXPECT_EQ(PR_FindFunctionByName("util"), nullptr);
    PR_SelectProgSet(PR_SET_SERVER);
    ProgFunction *serverHook = PR_FindFunctionByName("hook");
    EXPECT_NE(fxHook, serverHook);
    // pr_functions follows the active set. The index taken from it must lead to the same record in
    // the server set's own array.
    EXPECT_EQ(serverHook, &pr_sets[PR_SET_SERVER].functions[serverHook - pr_functions]);
    EXPECT_NE(PR_FindFieldDef("extra"), nullptr);
    EXPECT_NE(PR_FindGlobalDef("kept"), nullptr);
    EXPECT_EQ(PR_FindGlobalDef("Kept"), nullptr); // exact case
    ProgDef *self = PR_GlobalDefAtOffset(GLOBAL_SELF);
    ASSERT_NE(self, nullptr);
    EXPECT_STREQ(PR_GetString(self->name), "self");
    ProgDef *origin = PR_FieldDefAtOffset(EV_ORIGIN);
    ASSERT_NE(origin, nullptr);
    EXPECT_STREQ(PR_GetString(origin->name), "origin");

    // A call into another set runs there and comes back to the set that was active.
    EXPECT_EQ(PR_CallByNameInSet(PR_SET_FX, "hook"), 1);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
    PR_SelectProgSet(PR_SET_FX);
    // Global looks in the active set, hence the selection above. One run of hook has raised
    // fxcount from 0 to 1.
    EXPECT_FLOAT_EQ(Global("fxcount")->f, 1);
    EXPECT_FLOAT_EQ(pr_globals[0].f, 0);
    // From the effects set into the server set and back.
    EXPECT_EQ(PR_CallByNameInSet(PR_SET_SERVER, "hook"), 1);
    EXPECT_EQ(pr_activeset, PR_SET_FX);
    PR_SelectProgSet(PR_SET_SERVER);
    EXPECT_FLOAT_EQ(Global("r")->f, 1);

    // Missing function, and a set without a program: nothing runs, not even a same-named
    // function of the active set.
    EXPECT_EQ(PR_CallByNameInSet(PR_SET_FX, "nothing"), 0);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
    // r is cleared so that a run of the server's own hook by mistake would show up as 1.
    Global("r")->f = 0;
    // Selecting an empty set returns 0 and leaves the active set as it was.
    EXPECT_EQ(PR_SelectProgSet(PR_SET_CONPROC), 0);
    EXPECT_EQ(PR_CallByNameInSet(PR_SET_CONPROC, "hook"), 0);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
    EXPECT_FLOAT_EQ(Global("r")->f, 0);
    // PR_CallIfDefined searches the active set and returns whether a function was found and run.
    EXPECT_EQ(PR_CallIfDefined("nothing"), 0);
    EXPECT_EQ(PR_CallIfDefined("hook"), 1);
}

TEST_F(LoadTest, ConsoleSetGetsTheClientTime) {
    ASSERT_GT(LoadBytes(Assemble(kProgram)), 0);
    ASSERT_GT(LoadBytes(Assemble("global float seen\nfunction FrameSounds() {\n store_f time, seen\n}\n"),
                        PR_SET_CONPROC, "conproc.dat"),
              0);
    cl.time = 12.5;
    // The program only reads its time global and never sets it, so 12.5 can get there only if the
    // call copies the client's clock first.
    EXPECT_EQ(PR_CallByNameInSet(PR_SET_CONPROC, "FrameSounds"), 1);
    PR_SelectProgSet(PR_SET_CONPROC);
    EXPECT_FLOAT_EQ(Global("seen")->f, 12.5f);
}

TEST_F(LoadTest, ErrorResetsTheInterpreterAndTheActiveSet) {
    ASSERT_GT(LoadBytes(Assemble(kProgram)), 0);
    // The global nothing is never given a function, so call0 finds no function to run and raises
    // an error inside the effects set.
    ASSERT_GT(LoadBytes(Assemble("global function nothing\nfunction boom() {\n call0 nothing\n}\n"),
                        PR_SET_FX, "fx.dat"),
              0);
    PR_SelectProgSet(PR_SET_SERVER);
    // The error leaves the call by an exception, past its normal return, yet the active set, the
    // call depth and the local stack must all be put back, or the next call would start on
    // leftovers.
    EXPECT_THROW(PR_CallByNameInSet(PR_SET_FX, "boom"), HostErrorException);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
    EXPECT_EQ(pr_depth, 0);
    EXPECT_EQ(pr_localstack_used, 0);
}

TEST_F(LoadTest, EngineStrings) {
    ASSERT_GT(LoadBytes(Assemble(kProgram)), 0);
    int32_t a = PR_NewEngineString("level text", PR_STR_LEVEL);
    int32_t b = PR_NewEngineString("kept", PR_STR_PERMANENT);
    // Offsets below pr_stringsize belong to the program's own string lump, so engine strings get
    // numbers from there on.
    EXPECT_GE(a, pr_stringsize);
    EXPECT_STREQ(PR_GetString(a), "level text");
    // The same text with the same lifetime gives back the existing number and no second entry.
    EXPECT_EQ(PR_NewEngineString("level text", PR_STR_LEVEL), a);
    int32_t t = PR_SetTempString("temporary");
    EXPECT_STREQ(PR_GetString(t), "temporary");
    PR_FreeLevelStrings();
    // The number of a freed string stays harmless: it reads as empty text, while the permanent
    // string is kept.
    EXPECT_STREQ(PR_GetString(a), "");
    EXPECT_STREQ(PR_GetString(b), "kept");
    // Values that name nothing read as empty text.
    EXPECT_STREQ(PR_GetString(-1), "");
    // pr_stringsize is the first offset past the lump; the next line tries a number far beyond the
    // engine strings in use.
    EXPECT_STREQ(PR_GetString(pr_stringsize), "");
    EXPECT_STREQ(PR_GetString(PR_ENGINE_STRING_BASE + 100000), "");
}

TEST_F(LoadTest, StartupRegistersCommandsAndCvars) {
    for (const char *name : {"edict", "edicts", "edictcount", "profile"})
        EXPECT_TRUE(Cmd_IsDefined(name)) << name;
    for (const char *name : {"nomonsters", "gamecfg", "scratch1", "scratch2", "scratch3", "scratch4",
                             "savedgamecfg", "saved1", "saved2", "saved3", "saved4"}) {
        Cvar *v = Cvar_Find(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_STREQ(v->string, "0");
    }
}

} // namespace
