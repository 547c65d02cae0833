// The extension builtins called as a program calls them: string results and engine-owned string
// values, text files in the game directory and their refusals, the section/key reader and the scan
// buffer, cvars and commands; HUD picture and temporary-entity messages with the datagram guard, the
// local effects and the extension query; edict counts, line of sight and radius damage.
#include "sv_env.h"
#include "client/menu_overlay.h"
#include "effects/haze.h"
#include "effects/particles.h"

#include <cmath>

using namespace svenv;

namespace {

// Appended to the fixture's base program. hurt stores the damage in the target's hits field
// instead of adding it up, so hits shows the last call's amount, while calls counts the calls and
// lastattacker keeps the third argument. slot03 and slotent07 are the targets for builtin 95,
// which builds a global's name from a prefix and a two-digit number.
const std::string kExtraProgram = R"(
field float hits
global float slot03
global entity slotent07
global entity lastattacker
global float calls

function hurt(entity targ, entity inflictor, entity attacker, float damage) {
    local pointer p
    address targ, .hits, p
    storep_f damage, p
    store_ent attacker, lastattacker
    add_f calls, 1, calls
}
)";

// The room with a pool of water over its floor and a pillar in the middle.
const char *kPoolMap = R"(
{
"classname" "worldspawn"
brush solid -512 -512 -16  512 512 0  floor1
brush solid -512 -512 256  512 512 272  ceil1
brush solid -528 -512 -16  -512 512 272  wall1
brush solid 512 -512 -16  528 512 272  wall1
brush solid -528 -528 -16  528 -512 272  wall1
brush solid -528 512 -16  528 528 272  wall1
brush water -512 -512 0  512 512 64  *water1
brush solid -32 -32 0  32 32 256  wall1
}
{
"classname" "info_player_start"
"origin" "-100 -100 100"
}
)";

// A file of the game directory that the file builtins write into.
std::string GameFile(const std::string &name) {
    // The name is joined without any check, so the refusal test can also use it to place and read
    // back "../outside.txt", a file beside the game directory.
    return std::string(com_gamedir) + "/" + name;
}

// Drives builtins without running program code. A test puts arguments into the parameter globals,
// Call jumps through the builtin table, and the result is read from the return globals. Parameter
// globals are not cleared between calls, so several tests set an argument once and let the
// following calls read it again. Each test starts on a freshly loaded level whose program has the
// extra globals and hurt added.
class Ext : public ::testing::Test {
  protected:
    void SetUp() override { StartLevel(kRoomMap, std::string(kProgram) + kExtraProgram); }
    // The handle test ends with its file table full. Closing program files here keeps those
    // handles from using up the slots of the next test.
    void TearDown() override { PR_CloseProgramFiles(); }
    // Every parameter occupies three consecutive globals so that it can hold a vector: parameter 2
    // starts at OFS_PARM0 + 6. Scalars, strings and edicts use just the first of the three words,
    // which is why the other setters share the same stride.
    static void SetVec(int parm, float x, float y, float z) {
        pr_globals[OFS_PARM0 + 3 * parm].f = x;
        pr_globals[OFS_PARM0 + 3 * parm + 1].f = y;
        pr_globals[OFS_PARM0 + 3 * parm + 2].f = z;
    }
    static void SetFloat(int parm, float f) { pr_globals[OFS_PARM0 + 3 * parm].f = f; }
    static void SetInt(int parm, int32_t v) { pr_globals[OFS_PARM0 + 3 * parm].i = v; }
    static void SetString(int parm, const std::string &s) {
        SetInt(parm, PR_NewEngineString(s.c_str(), PR_STR_LEVEL));
    }
    static void SetEdict(int parm, edict *e) { SetInt(parm, EDICT_TO_PROG(e)); }
    // pr_argc must be right for builtins that take a varying number of arguments. The
    // concatenation of builtin 82 and the file write of builtin 89 are given one, two or three
    // texts here, and the count is what tells them how many to join.
    static void Call(int n, int argc) {
        pr_argc = argc;
        pr_builtins[n]();
    }
    static float Ret(int i = 0) { return pr_globals[OFS_RETURN + i].f; }
    static int32_t RetValue() { return pr_globals[OFS_RETURN].i; }
    // Copies the text out at once. Several builtins share one temporary string, so a pointer kept
    // across the next call could show that call's result instead.
    static std::string RetString() { return PR_GetString(RetValue()); }
    // Calls a builtin on string parameters and returns its string result.
    static std::string StringCall(int n, const std::vector<std::string> &args) {
        for (size_t i = 0; i < args.size(); i++)
            SetString((int)i, args[i]);
        Call(n, (int)args.size());
        return RetString();
    }
    // Runs a builtin that must fail; returns the recoverable error's message and the console's text.
    static std::string Failing(int n, int argc) {
        sys_dedicated = 0; // a dedicated host turns every recoverable error into a fatal one
        // Clearing first means the console part of the result holds just what this call printed.
        // Output is left filled afterwards, so a test can still search it once Failing has
        // returned.
        Output().clear();
        std::string message = "<none>";
        try {
            Call(n, argc);
        } catch (HostErrorException &e) {
            message = e.message;
        }
        sys_dedicated = 1;
        return message + "|" + Output();
    }
    static std::vector<byte> Datagram() { return {sv.datagram.data, sv.datagram.data + sv.datagram.cursize}; }
    // Makes an edict with a 32-unit cube centred on its origin, so that its size equals maxs minus
    // mins (16 - -16 = 32) and its centre is the origin itself. The distance sums in the radius
    // damage test rely on that centre. A solid of 0 gives an edict that is not solid.
    static edict *Spawn(float x, float y, float z, float solid = 2) {
        edict *e = ED_Alloc();
        PrWord *v = V(e);
        v[EV_ORIGIN].f = x;
        v[EV_ORIGIN + 1].f = y;
        v[EV_ORIGIN + 2].f = z;
        for (int i = 0; i < 3; i++) {
            v[SVF_MINS + i].f = -16;
            v[SVF_MAXS + i].f = 16;
            v[SVF_SIZE + i].f = 32;
        }
        v[EV_SOLID].f = solid;
        return e;
    }
};

// ---- strings ----

TEST_F(Ext, StringResults) {
    // Results are limited to 127 characters. The substring start is clamped into the text: start
    // 10 in "abcdef" becomes the last character and gives "f", start -4 becomes 0 and gives "ab".
    // Concatenating 100 and 100 characters keeps 100 + 27. Builtin 94 puts a newline after each
    // character and stops at 63 whole pairs, 126 characters, because a 64th pair would need 128.
    struct Case {
        int slot;
        std::vector<std::string> args;
        std::vector<float> numbers; // float parameters from the second on
        std::string expect;
    } cases[] = {
        {83, {"abcdef"}, {10, 3}, "f"},
        {83, {"abcdef"}, {2, 2}, "cd"},
        {83, {"abcdef"}, {2, 0}, ""},
        {83, {"abcdef"}, {-4, 2}, "ab"},
        {83, {"abcdef"}, {1, -1}, ""},
        {83, {""}, {5, 5}, ""},
        {83, {std::string(200, 'x')}, {0, 500}, std::string(127, 'x')},
        {94, {"ab"}, {}, "a\nb\n"},
        {94,
         {std::string(70, 'q')},
         {},
         [] {
             std::string s;
             for (int i = 0; i < 63; i++)
                 s += "q\n";
             return s;
         }()},
        {82, {"ab", "cd", "ef"}, {}, "abcdef"},
        {82, {"solo"}, {}, "solo"},
        {82,
         {std::string(100, 'a'), std::string(100, 'b')},
         {},
         std::string(100, 'a') + std::string(27, 'b')},
    };
    for (const Case &k : cases) {
        for (size_t i = 0; i < k.args.size(); i++)
            SetString((int)i, k.args[i]);
        // Numbers go in from parameter 1 on, whatever the count of strings, so a case that has
        // numbers may have just one string; a second one would be overwritten.
        for (size_t i = 0; i < k.numbers.size(); i++)
            SetFloat(1 + (int)i, k.numbers[i]);
        Call(k.slot, (int)(k.args.size() + k.numbers.size()));
        EXPECT_EQ(RetString(), k.expect) << "slot " << k.slot << " on " << k.args[0];
    }
    // The concatenation buffer is not the temporary string: a later temporary result leaves it alone,
    // and a concatenation may take its own earlier result.
    EXPECT_EQ(StringCall(82, {"left", "-right"}), "left-right");
    // The raw string value is kept, not its text, so that the check after the next builtin reads
    // the live buffer.
    int32_t joined = RetValue();
    EXPECT_EQ(StringCall(97, {"deathmatch"}), "0");
    EXPECT_STREQ(PR_GetString(joined), "left-right");
    // The first argument now points into the buffer the builtin is about to fill. The old text
    // must survive until it has been read, or the result would lose "left-right".
    SetInt(0, joined);
    SetString(1, "!");
    Call(82, 2);
    EXPECT_EQ(RetString(), "left-right!");
}

TEST_F(Ext, NumbersAndVectorsFromText) {
    struct Case {
        int slot;
        std::string text, format;
        // Components not listed are zero, which is also what unfilled results must be. In the scan
        // rows "%*f" consumes a number without storing it, so "1 2 3 4" gives 1, 3, 4. A width
        // splits digits, so "%2f%f" reads 12 and 345 from "12345". With five conversions only the
        // first three have room in the returned vector.
        float expect[3];
    } cases[] = {
        {84, "2.5", "", {2.5f}},
        {84, "  -7x", "", {-7}},
        {84, "none", "", {0}},
        {81, "hello", "", {5}},
        {81, "", "", {0}},
        {85, "'1 2'", "", {1, 2, 0}},
        {85, "3 -4.5 6", "", {3, -4.5f, 6}},
        {85, "", "", {0, 0, 0}},
        {92, "  hello", "he", {1}},
        {92, "\t hello", "hello", {1}},
        {92, "hello", "", {1}},
        {92, "hello", "hex", {0}},
        {92, "x hello", "hello", {0}},
        {93, "1.5,2,3", "%f,%f,%f", {1.5f, 2, 3}},
        {93, " 4  5", "%f %f", {4, 5, 0}},
        {93, "x=7 y=8", "x=%f y=%f", {7, 8, 0}},
        {93, "1 2 3 4", "%f %*f %f %f", {1, 3, 4}},
        {93, "12345", "%2f%f", {12, 345, 0}},
        {93, "50%", "%f%%", {50, 0, 0}},
        // Conversions that read no float stop the scan; nothing else is written.
        {93, "1 abc 2", "%f %s %f", {1, 0, 0}},
        {93, "9 8", "%d %f", {0, 0, 0}},
        {93, "1 2", "%n%f", {0, 0, 0}},
        {93, "a1", "b%f", {0, 0, 0}},
        {93, "1 2 3 4 5", "%f %f %f %f %f", {1, 2, 3}},
    };
    for (const Case &k : cases) {
        SetString(0, k.text);
        SetString(1, k.format);
        // Plants a value that no case expects in the second and third return words. A vector
        // builtin that left them alone after matching fewer than three numbers would then show -99
        // where 0 is expected.
        pr_globals[OFS_RETURN + 1].f = pr_globals[OFS_RETURN + 2].f = -99;
        Call(k.slot, 2);
        // Builtins 85 and 93 return a vector; the others return one float, and the remaining
        // return words still hold the planted -99.
        int n = (k.slot == 85 || k.slot == 93) ? 3 : 1;
        for (int i = 0; i < n; i++)
            EXPECT_FLOAT_EQ(Ret(i), k.expect[i])
                << "slot " << k.slot << " on \"" << k.text << "\" / \"" << k.format << "\" component " << i;
    }
}

TEST_F(Ext, ZoneCopiesLiveUntilFreedAndOnlyTheyAreFreed) {
    EXPECT_EQ(StringCall(79, {"kept"}), "kept");
    int32_t a = RetValue();
    EXPECT_EQ(StringCall(79, {"kept"}), "kept");
    int32_t b = RetValue();
    EXPECT_NE(a, b) << "two copies of one text are two blocks";
    StringCall(83, {"temporary"}); // the temporary string changes; the copies do not
    EXPECT_STREQ(PR_GetString(a), "kept");
    SetInt(0, a);
    Call(80, 1);
    EXPECT_STREQ(PR_GetString(a), "");
    EXPECT_STREQ(PR_GetString(b), "kept");
    // Freeing again, or freeing what builtin 79 did not make, changes nothing.
    int32_t program = PR_FindGlobalDef("slot03")->name; // a text of the program's own strings
    std::string programText = PR_GetString(program);
    // The comma operator runs the concatenation first and then takes its string value, which lies
    // in the concatenation buffer and not in a zone block.
    int32_t concat = (StringCall(82, {"c"}), RetValue());
    // Covers one case of each kind: a block already freed, a program text, the concatenation
    // buffer, the first engine value, the null string, a negative value and one far past the zone
    // entries. Each must be ignored, since the block behind b has to keep its text.
    for (int32_t v : {a, program, concat, PR_ENGINE_STRING_BASE, 0, -5, PR_EXT_ZONE_STRINGS + 60000}) {
        SetInt(0, v);
        Call(80, 1);
    }
    EXPECT_STREQ(PR_GetString(b), "kept");
    EXPECT_EQ(PR_GetString(program), programText);
    EXPECT_STREQ(PR_GetString(concat), "c");
    // A freed block is reused.
    StringCall(79, {"again"});
    // The same value comes back, so a program that still holds the old value of a freed string
    // will read the new text through it.
    EXPECT_EQ(RetValue(), a);
    EXPECT_STREQ(PR_GetString(a), "again");
}

// ---- files ----

TEST_F(Ext, FilesAreWrittenAppendedAndReadLineByLine) {
    // Mode 0 reads, 1 appends and 2 writes from the start. The result is a handle from 1 to 255,
    // or -1 when the file cannot be opened.
    auto open = [&](const std::string &name, float mode) {
        SetString(0, name);
        SetFloat(1, mode);
        Call(86, 2);
        return Ret();
    };
    // The handle takes parameter 0 and the pieces follow it. They are written one after another
    // with nothing added between them, so line ends must be passed as text.
    auto write = [&](float h, const std::vector<std::string> &parts) {
        SetFloat(0, h);
        for (size_t i = 0; i < parts.size(); i++)
            SetString(1 + (int)i, parts[i]);
        Call(89, 1 + (int)parts.size());
    };
    auto close = [&](float h) {
        SetFloat(0, h);
        Call(87, 1);
    };
    float h = open("notes.txt", 2);
    ASSERT_GE(h, 1);
    ASSERT_LE(h, 255);
    write(h, {"a", "\n"});
    close(h);
    // Appending keeps what is there; later writes follow it.
    h = open("notes.txt", 1);
    ASSERT_GE(h, 1);
    write(h, {"\r\n", "b\r\n"});
    close(h);
    EXPECT_EQ(testsupport::ReadFile(GameFile("notes.txt")), "a\n\r\nb\r\n");
    // A missing file is created by an append.
    h = open("fresh.txt", 1);
    ASSERT_GE(h, 1);
    write(h, {"x"});
    close(h);
    EXPECT_EQ(testsupport::ReadFile(GameFile("fresh.txt")), "x");

    h = open("notes.txt", 0);
    ASSERT_GE(h, 1);
    std::vector<int32_t> values;
    std::vector<std::string> lines;
    for (int i = 0; i < 4; i++) {
        SetFloat(0, h);
        Call(88, 1);
        // The raw value is recorded beside the text because an empty line and the end of the file
        // both read as "". The checks below show that both are also the same value 0, so a reading
        // program cannot tell them apart by the result.
        values.push_back(RetValue());
        lines.push_back(RetString());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(values[1], 0) << "an empty line is the null string";
    EXPECT_EQ(values[3], 0) << "the end of the file is the null string";
    close(h);

    // A line longer than the temporary string goes on in the next read.
    testsupport::WriteFile(GameFile("long.txt"),
                           std::string(130, 'L') + "\nnext\n" + std::string(127, 'M') + "\r\nlast");
    h = open("long.txt", 0);
    std::vector<std::string> parts;
    // Six reads for four lines. The 130 L's come back as 127 and then 3. The 127 M's fill the
    // temporary string exactly, and their "\r\n" must be consumed with them, or an extra empty
    // line would appear before "last". That final line has no line end and is still returned,
    // followed by the null string.
    for (int i = 0; i < 6; i++) {
        SetFloat(0, h);
        Call(88, 1);
        parts.push_back(RetString());
    }
    EXPECT_EQ(parts, (std::vector<std::string>{std::string(127, 'L'), "LLL", "next", std::string(127, 'M'),
                                               "last", ""}));
    close(h);
    EXPECT_FLOAT_EQ(open("missing.txt", 0), -1);
}

TEST_F(Ext, FileNamesMustStayInTheGameDirectoryAndHandlesAreChecked) {
    std::filesystem::create_directories(GameFile("sub"));
    // Gives the outside file a known content, so that a refused open which had nevertheless
    // truncated or extended it would be noticed below.
    testsupport::WriteFile(GameFile("../outside.txt"), "secret\n");
    for (const char *name :
         {"../outside.txt", "sub/../../outside.txt", "/tmp/x.txt", "\\x.txt", "c:x.txt", ""}) {
        // Every name is tried for reading, appending and writing, because the refusal must come
        // before the file is touched in any mode. "sub/../../outside.txt" starts inside an
        // existing directory and climbs out of it, so a look at the first characters alone would
        // not be enough.
        for (float mode : {0.0f, 1.0f, 2.0f}) {
            SetString(0, name);
            SetFloat(1, mode);
            Call(86, 2);
            EXPECT_FLOAT_EQ(Ret(), -1) << name << " mode " << mode;
        }
    }
    EXPECT_EQ(testsupport::ReadFile(GameFile("../outside.txt")), "secret\n");
    // A name inside the game directory with a subdirectory is fine.
    SetString(0, "sub/in.txt");
    SetFloat(1, 2);
    Call(86, 2);
    float good = Ret();
    ASSERT_GE(good, 1);
    // Handles outside 1..255, slots that are not open and closed ones do nothing.
    for (float bad : {0.0f, -1.0f, 256.0f, 1e9f, good + 1, std::nanf("")}) {
        SetFloat(0, bad);
        SetString(1, "junk");
        Call(89, 2);
        SetFloat(0, bad);
        Call(88, 1);
        EXPECT_EQ(RetValue(), 0) << bad;
        SetFloat(0, bad);
        Call(87, 1);
    }
    SetFloat(0, good);
    Call(87, 1);
    SetFloat(0, good);
    SetString(1, "late");
    Call(89, 2); // closed: nothing written
    // A second close of the same handle must do nothing. The file is then expected to be empty,
    // which shows that neither "late" nor the earlier "junk" reached it.
    Call(87, 1);
    EXPECT_EQ(testsupport::ReadFile(GameFile("sub/in.txt")), "");
    // The table is bounded: the 256th open file gets -1, and closing one frees a slot.
    std::vector<float> handles;
    // The limit of 300 lies above the table size, so the loop ends by the first -1. The same file
    // is opened each time because the test is about slots, not files. All 255 slots are available
    // since the handle used above was closed.
    for (int i = 0; i < 300; i++) {
        SetString(0, "sub/many.txt");
        SetFloat(1, 1);
        Call(86, 2);
        if (Ret() < 0) break;
        handles.push_back(Ret());
    }
    EXPECT_EQ(handles.size(), 255u);
    SetFloat(0, handles[10]);
    Call(87, 1);
    SetString(0, "sub/many.txt");
    SetFloat(1, 0);
    Call(86, 2);
    // The table was full except for this one slot, so the new open has to return exactly that
    // handle.
    EXPECT_FLOAT_EQ(Ret(), handles[10]);
}

TEST_F(Ext, SectionKeysAreReadThroughTheSearchPath) {
    // Written below vo1 but asked for as plain "conf.txt", so the builtin has to find it through
    // the search path.
    testsupport::WriteFile(
        GameDir().file("vo1/conf.txt"),
        "[Video] width 640 height 480 [EndSection]\n[Audio]\n  Volume 5\n[EndSection]\ntail\n");
    // The file is read as words, not lines: "[Video]" has its keys and its end mark on one line,
    // "[Audio]" spreads them over several. The result is the word after the key, and section and
    // key match in any letter case, as "[audio]" with "VOLUME" gives 5. A file that cannot be
    // opened and a section without the key both give the text "error".
    struct Case {
        const char *file, *section, *key, *expect;
    } cases[] = {
        {"conf.txt", "[audio]", "VOLUME", "5"},       {"conf.txt", "[Video]", "height", "480"},
        {"conf.txt", "[Video]", "volume", "error"}, // the section ends first
        {"conf.txt", "[None]", "width", "tail"},    // never in the section: the last word
        {"missing.txt", "[Video]", "width", "error"}, {"../conf.txt", "[Video]", "width", "error"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(StringCall(112, {k.file, k.section, k.key}), k.expect) << k.section << " " << k.key;
    // A file of white space has no last word to fall back on, so the answer is "error" and not an
    // empty string.
    testsupport::WriteFile(GameDir().file("vo1/empty.txt"), "  \n");
    EXPECT_EQ(StringCall(112, {"empty.txt", "[a]", "b"}), "error");
}

TEST_F(Ext, TheScanBufferIsLoadedAndSearched) {
    testsupport::WriteFile(GameDir().file("vo1/scan1.txt"), "first part and the needle at the end");
    testsupport::WriteFile(GameDir().file("vo1/scan2.txt"), "SECOND");
    SetString(0, "missing.txt");
    Call(114, 1);
    EXPECT_FLOAT_EQ(Ret(), 0);
    SetString(0, "../scan1.txt");
    Call(114, 1);
    EXPECT_FLOAT_EQ(Ret(), 0);
    Output().clear();
    SetString(0, "scan1.txt");
    Call(114, 1);
    EXPECT_NE(Ret(), 0);
    // 36 is the length of the text in scan1.txt, printed in front of the loaded text.
    EXPECT_NE(Output().find("36 : first part and the needle at the end\n"), std::string::npos) << Output();
    // A shorter load overwrites only its own bytes.
    SetString(0, "scan2.txt");
    // "SECOND" has six characters and replaces "first ", so the buffer now reads "SECONDpart and
    // the needle at the end". The needle stays at offset 19, the number the search prints, and the
    // search returns everything from there to the end of the text.
    Call(114, 1);
    Output().clear();
    EXPECT_EQ(StringCall(115, {"needle"}), "needle at the end");
    EXPECT_NE(Output().find("needle, 6 \nLo he encontrado?.. 19 - "), std::string::npos) << Output();
    // An empty search text matches at offset 0 and so returns the whole buffer, which makes the
    // leftover of the longer first load visible.
    EXPECT_EQ(StringCall(115, {""}), "SECONDpart and the needle at the end");
    EXPECT_EQ(StringCall(115, {"absent"}), "");
    EXPECT_EQ(RetValue(), 0);
}

TEST_F(Ext, ScanBufferEndsItsTextWhenFull) {
    std::string big(PR_SCAN_BUFFER_SIZE + 100, 'z');
    // The last four bytes lie in the 100 that do not fit, so finding "TAIL" would mean that the
    // load went past the buffer size.
    big.replace(big.size() - 4, 4, "TAIL");
    testsupport::WriteFile(GameDir().file("vo1/big.txt"), big);
    SetString(0, "big.txt");
    Call(114, 1);
    // The bytes behind the buffer were not read; the buffer's last bytes end the text.
    EXPECT_EQ(StringCall(115, {"TAIL"}), "");
    // A hundred z's match at the very start, so the returned text is the full buffer. Its length
    // equals the buffer size, which means the closing zero comes after the last buffer byte and
    // not in place of it.
    std::string last = StringCall(115, {std::string(100, 'z')});
    EXPECT_EQ(last.size(), (size_t)PR_SCAN_BUFFER_SIZE);
    SetString(0, "zzz");
    Call(115, 1);
    // Adding to a string value moves that many bytes into the text. The last byte of the buffer
    // must read as "z" followed directly by the end of the string.
    EXPECT_EQ(PR_GetString(RetValue() + PR_SCAN_BUFFER_SIZE - 1), std::string("z"));
}

// ---- cvars, globals and commands ----

TEST_F(Ext, CvarsGlobalsAndCommands) {
    EXPECT_EQ(StringCall(97, {"deathmatch"}), "0");
    EXPECT_EQ(StringCall(97, {"no_such_cvar"}), "");
    StringCall(174, {"temp1", "12.5"});
    EXPECT_FLOAT_EQ(temp1.value, 12.5f);

    // The number's last two digits are appended to the name, so 3 and 103 both reach slot03, while
    // 4 asks for slot04, which the program does not have, and returns 0. The rows depend on their
    // order: the last two expect the 7 that the second one stored.
    struct Case {
        const char *name;
        float number;
        const char *text;
        float result, value;
    } cases[] = {{"slot", 3, "42", 1, 42},
                 {"slot", 103, "7", 1, 7},
                 {"slot", 4, "1", 0, 7},
                 {"nothing", 3, "1", 0, 7}};
    for (const Case &k : cases) {
        SetString(0, k.name);
        SetFloat(1, k.number);
        SetString(2, k.text);
        Call(95, 3);
        EXPECT_FLOAT_EQ(Ret(), k.result) << k.name << k.number;
        EXPECT_FLOAT_EQ(GlobalByName("slot03")->f, k.value) << k.name << k.number;
    }
    SetString(0, "slotent");
    SetFloat(1, 7);
    SetString(2, "2");
    Call(95, 3);
    // The text "2" is taken as an edict number and stored in the form that entity globals use, not
    // as the plain integer 2.
    EXPECT_EQ(GlobalByName("slotent07")->i, EDICT_TO_PROG(EDICT_NUM(2)));

    // Whatever waits in the command buffer runs first, then the text, before the builtin returns.
    Cbuf_AddText("temp1 1\n");
    SetString(0, "temp1 2\n");
    // The final 2 proves the order. Had the builtin's text run ahead of the waiting command, temp1
    // would end at 1; had neither run before the return, it would still be 12.5.
    Call(175, 1);
    EXPECT_FLOAT_EQ(temp1.value, 2);

    // The overlay menu's item cvars: items 1..9, anything else the title's pair.
    // The menu's item cvars as its start-up registers them (the rest of its start-up needs a client).
    static const char *labels[] = {"menu_0", "menu_1", "menu_2", "menu_3", "menu_4",
                                   "menu_5", "menu_6", "menu_7", "menu_8", "menu_9"};
    static const char *commands[] = {"xmenu_0", "xmenu_1", "xmenu_2", "xmenu_3", "xmenu_4",
                                     "xmenu_5", "xmenu_6", "xmenu_7", "xmenu_8", "xmenu_9"};
    for (int n = 0; n < 10; n++) {
        Cvar *label, *command;
        Menu_ItemCvars(n, &label, &command);
        // Registered cvars can outlast a test, so an item that is already known is left as it is
        // and not registered a second time.
        if (Cvar_Find(labels[n])) continue;
        *label = Cvar{labels[n], ""};
        *command = Cvar{commands[n], ""};
        Cvar_RegisterVariable(label);
        Cvar_RegisterVariable(command);
    }
    SetString(0, "Label three");
    SetString(1, "cmd3");
    SetFloat(2, 3);
    Call(118, 3);
    EXPECT_STREQ(Cvar_Find("menu_3")->string, "Label three");
    EXPECT_STREQ(Cvar_Find("xmenu_3")->string, "cmd3");
    SetString(0, "Title");
    SetString(1, "cmd0");
    SetFloat(2, 12);
    Call(118, 3);
    EXPECT_STREQ(Cvar_Find("menu_0")->string, "Title");
    EXPECT_STREQ(Cvar_Find("xmenu_0")->string, "cmd0");
}

TEST_F(Ext, ErrorsOfTheStringAndCommandBuiltins) {
    for (int slot : {98, 119}) {
        EXPECT_EQ(Failing(slot, 0).substr(0, 14), "Program error|") << slot;
        EXPECT_NE(Output().find("unimplemented builtin"), std::string::npos);
        // Starts a fresh level after each provoked error, so that the next call does not work on
        // what the error left behind.
        StartLevel(kRoomMap, std::string(kProgram) + kExtraProgram);
    }
    SetInt(0, 0); // the world is no client
    SetString(1, "echo hi\n");
    std::string r = Failing(96, 2);
    EXPECT_NE(r.find("Parm 0 not a client"), std::string::npos) << r;
    StartLevel(kRoomMap, std::string(kProgram) + kExtraProgram);
    SetString(0, "slotent");
    SetFloat(1, 7);
    // A number beyond the edict range has to raise an error, because turning it into an entity
    // value would give a reference to no edict.
    SetString(2, "999999");
    r = Failing(95, 3);
    EXPECT_NE(r.find("bad entity number"), std::string::npos) << r;
}

TEST_F(Ext, ExecOnClientSendsTheClientCommand) {
    Client c;
    c.SignOn();
    // Signing on produces messages of its own. Dropping them leaves just what the builtin causes
    // for the search below.
    c.reliable.clear();
    SetEdict(0, EDICT_NUM(1));
    SetString(1, "bf\n");
    Call(96, 2);
    // The builtin puts the command into the client's message. It takes a server frame to send it
    // and a pump to receive it before the client side can be searched.
    Frame();
    c.Pump();
    std::vector<Command> got = c.Find(svc_rexec);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].raw, (std::vector<byte>{svc_rexec, 'b', 'f', '\n', 0}));
}

// ---- HUD pictures, temporary entities, effects ----

TEST_F(Ext, ExtensionQuery) {
    std::string list = PR_ExtensionNameList();
    // The list holds 68 names, each followed by a space, the last one included. Programs may
    // search this text, so a changed length or a missing final space is treated as a failure.
    EXPECT_EQ(list.size(), 1048u);
    EXPECT_EQ(std::count(list.begin(), list.end(), ' '), 68);
    EXPECT_EQ(list.substr(0, 11), "GH_DLIGHTS ");
    EXPECT_EQ(list.substr(list.size() - 18), "ULO_ENGINEVERSION ");
    // The query ignores letter case and accepts a shortened name, so "DP_ENT" succeeds through
    // "DP_ENT_ALPHA". A name with extra letters, as in "DP_ENT_ALPHAX", fails, and so do two names
    // given at once. The empty name counts as found.
    struct Case {
        const char *name;
        float expect;
    } cases[] = {
        {"dp_ent_alpha", 1},      {"DP_ENT", 1},   {"DP_ENT_ALPHAX", 0},      {"", 1},
        {"ulo_engineversion", 1}, {"ULO_NOPE", 0}, {"GH_DLIGHTS GH_RAIN", 0}, {"NEH_RESTOREGAME", 1}};
    for (const Case &k : cases) {
        SetString(0, k.name);
        Call(99, 1);
        EXPECT_FLOAT_EQ(Ret(), k.expect) << k.name;
    }
}

TEST_F(Ext, PictureMessagesCarryAdjustedPositions) {
    // The mode decides which coordinates get 8000 added before they are sent: both for 4, x for 5
    // and 6, y for 7 and 8, neither for 0 and 3. With mode 4 the position 10, 20 travels as 8010,
    // 8020.
    struct Case {
        float mode;
        int x, y;
    } cases[] = {{0, 10, 20},   {4, 8010, 8020}, {5, 8010, 20}, {6, 8010, 20},
                 {7, 10, 8020}, {8, 10, 8020},   {3, 10, 20}};
    for (const Case &k : cases) {
        SZ_Clear(&sv.datagram);
        SetString(0, "tag");
        SetString(1, "gfx/pic");
        // Fractions show that positions are cut and not rounded: 10.9 is sent as 10.
        SetFloat(2, 10.9f);
        SetFloat(3, 20.2f);
        SetFloat(4, k.mode);
        Call(104, 5);
        EXPECT_EQ(Datagram(), Bytes([&](sizebuf *b) {
                      MSG_PutByte(b, 41);
                      MSG_PutByte(b, (int)k.mode);
                      MSG_PutString(b, "tag");
                      MSG_PutString(b, "gfx/pic");
                      MSG_PutShort(b, k.x);
                      MSG_PutShort(b, k.y);
                  }))
            << "show, mode " << k.mode;
        SZ_Clear(&sv.datagram);
        SetString(0, "tag");
        SetFloat(1, 10);
        SetFloat(2, 20);
        SetFloat(3, k.mode);
        Call(106, 4);
        // The move message carries the mode after the tag, whereas the show message has it in
        // front. A reader that mixes up the two orders would lose its place in the rest of the
        // datagram.
        EXPECT_EQ(Datagram(), Bytes([&](sizebuf *b) {
                      MSG_PutByte(b, 43);
                      MSG_PutString(b, "tag");
                      MSG_PutByte(b, (int)k.mode);
                      MSG_PutShort(b, k.x);
                      MSG_PutShort(b, k.y);
                  }))
            << "move, mode " << k.mode;
    }
    SZ_Clear(&sv.datagram);
    SetString(0, "tag");
    Call(105, 1);
    SetString(1, "gfx/other");
    // Parameter 0 still holds the tag from the call before. Both messages land in one datagram, in
    // the order of the calls.
    Call(107, 2);
    EXPECT_EQ(Datagram(), Bytes([](sizebuf *b) {
                  MSG_PutByte(b, 36);
                  MSG_PutString(b, "tag");
                  MSG_PutByte(b, 44);
                  MSG_PutString(b, "tag");
                  MSG_PutString(b, "gfx/other");
              }));
}

// Builtins 108 to 111 write the same bytes as 104 to 107, but take the client's edict as an
// additional last parameter and write into that client's own message. The shared datagram must
// stay empty, or the other players would get the picture as well. The tag in parameter 0 is set
// once and serves all four calls.
TEST_F(Ext, PictureMessagesToOneClient) {
    Client c;
    c.SignOn();
    sizebuf &m = svs.clients[0].message;
    SZ_Clear(&m);
    SZ_Clear(&sv.datagram);
    SetString(0, "t");
    SetString(1, "p");
    SetFloat(2, 1);
    SetFloat(3, 2);
    SetFloat(4, 4);
    SetEdict(5, EDICT_NUM(1));
    Call(108, 6);
    SetEdict(1, EDICT_NUM(1));
    Call(109, 2);
    SetFloat(1, 5);
    SetFloat(2, 6);
    SetFloat(3, 0);
    SetEdict(4, EDICT_NUM(1));
    Call(110, 5);
    SetString(1, "q");
    SetEdict(2, EDICT_NUM(1));
    Call(111, 3);
    EXPECT_EQ(std::vector<byte>(m.data, m.data + m.cursize), Bytes([](sizebuf *b) {
                  MSG_PutByte(b, 41);
                  MSG_PutByte(b, 4);
                  MSG_PutString(b, "t");
                  MSG_PutString(b, "p");
                  MSG_PutShort(b, 8001);
                  MSG_PutShort(b, 8002);
                  MSG_PutByte(b, 36);
                  MSG_PutString(b, "t");
                  MSG_PutByte(b, 43);
                  MSG_PutString(b, "t");
                  MSG_PutByte(b, 0);
                  MSG_PutShort(b, 5);
                  MSG_PutShort(b, 6);
                  MSG_PutByte(b, 44);
                  MSG_PutString(b, "t");
                  MSG_PutString(b, "q");
              }));
    EXPECT_EQ(sv.datagram.cursize, 0);
    SZ_Clear(&m);
    // Edict 0 is the world. It has no client message to write to, so the call must end in an
    // error.
    SetEdict(1, EDICT_NUM(0));
    std::string r = Failing(109, 2);
    EXPECT_NE(r.find("WriteDest: not a client"), std::string::npos) << r;
}

TEST_F(Ext, TemporaryEntityPayloads) {
    const int c = 2; // bytes of one coordinate
    // Sizes follow the payload layout. Type 48 is the longest mixed case: 2 bytes of edict number,
    // 6 coordinates at 2 bytes, 1 byte, and "progs/b.mdl" with its closing zero as 12, together
    // 27.
    struct Case {
        int type;
        int size; // bytes after the code and the type; -1: nothing written
    } cases[] = {
        {0, 3 * c},      {4, 3 * c},      {7, 3 * c},
        {11, 3 * c},     {16, 3 * c},     {22, 3 * c},
        {50, 3 * c},     {51, 3 * c},     {12, 3 * c + 2},
        {14, 6 * c + 2}, {15, 6 * c + 2}, {17, 9 * c},
        {46, 9 * c},     {52, 9 * c + 2}, {5, 2 + 6 * c},
        {13, 2 + 6 * c}, {47, 2 + 6 * c}, {48, 2 + 6 * c + 1 + 12},
        {18, -1},        {23, -1},        {45, -1},
        {49, -1},        {53, -1},        {-1, -1},
        {1000, -1},
    };
    for (const Case &k : cases) {
        SZ_Clear(&sv.datagram);
        Output().clear();
        SetFloat(0, (float)k.type);
        SetVec(1, 1, 2, 3);
        SetVec(2, 4, 5, 6);
        SetVec(3, 7, 8, 9);
        // Type 48 takes a model name in the parameter where other types take a vector, so the
        // argument has to suit the type.
        if (k.type == 48)
            SetString(4, "progs/b.mdl");
        else
            SetVec(4, 10, 11, 12);
        SetVec(5, 13, 14, 15);
        Call(116, 6);
        if (k.size < 0) {
            // A refused type must not leave even its code and type byte behind, because the client
            // would then read the next message as this one's payload.
            EXPECT_EQ(sv.datagram.cursize, 0) << k.type;
            EXPECT_NE(Output().find("Unimplemented Builtin handling\n"), std::string::npos) << k.type;
            continue;
        }
        ASSERT_EQ(sv.datagram.cursize, 2 + k.size) << k.type;
        EXPECT_EQ(sv.datagram.data[0], svc_temp_entity);
        EXPECT_EQ(sv.datagram.data[1], (byte)k.type);
    }
    // The payloads as the client reads them.
    struct Bytes_ {
        // The parameters hold 1 to 15 in sequence, so each expected number names its source. Type
        // 12 ends with bytes 4 and 7, the x parts of the second and third vector; type 52 ends
        // with 10 and 13, the x parts of the fourth and fifth.
        int type;
        std::function<void(sizebuf *)> write;
    } exact[] = {
        {12,
         [](sizebuf *b) {
             MSG_PutCoord(b, 1), MSG_PutCoord(b, 2), MSG_PutCoord(b, 3), MSG_PutByte(b, 4), MSG_PutByte(b, 7);
         }},
        {14,
         [](sizebuf *b) {
             for (float f : {1, 2, 3, 4, 5, 6})
                 MSG_PutCoord(b, f);
             MSG_PutShort(b, 7);
         }},
        {52,
         [](sizebuf *b) {
             for (float f : {1, 2, 3, 4, 5, 6, 7, 8, 9})
                 MSG_PutCoord(b, f);
             MSG_PutByte(b, 10);
             MSG_PutByte(b, 13);
         }},
        {48,
         [](sizebuf *b) {
             MSG_PutShort(b, 3); // the caller's edict
             for (float f : {1, 2, 3, 4, 5, 6})
                 MSG_PutCoord(b, f);
             MSG_PutByte(b, 7);
             MSG_PutString(b, "progs/b.mdl");
         }},
    };
    // Type 48 sends the number of the edict in self, so self is set to a number that differs from
    // the neighbouring coordinates 1 and 2.
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(EDICT_NUM(3));
    for (auto &k : exact) {
        SZ_Clear(&sv.datagram);
        SetFloat(0, (float)k.type);
        SetVec(1, 1, 2, 3);
        SetVec(2, 4, 5, 6);
        SetVec(3, 7, 8, 9);
        if (k.type == 48)
            SetString(4, "progs/b.mdl");
        else
            SetVec(4, 10, 11, 12);
        SetVec(5, 13, 14, 15);
        Call(116, 6);
        std::vector<byte> want = Bytes([&](sizebuf *b) {
            MSG_PutByte(b, svc_temp_entity);
            MSG_PutByte(b, k.type);
            k.write(b);
        });
        EXPECT_EQ(Datagram(), want) << k.type;
    }
    // The static-effect prototype of builtin 113; its third parameter is not used.
    SZ_Clear(&sv.datagram);
    SetVec(0, 1, 2, 3);
    SetVec(1, 4, 5, 6);
    SetVec(2, 99, 99, 99);
    // Values 3.5 to 7.5 must arrive as the bytes 3 to 7, so fractions are cut here too. Type 49,
    // which builtin 116 refuses, is sent through this builtin.
    for (int i = 3; i < 8; i++)
        SetFloat(i, (float)i + 0.5f);
    Call(113, 8);
    EXPECT_EQ(Datagram(), Bytes([](sizebuf *b) {
                  MSG_PutByte(b, svc_temp_entity);
                  MSG_PutByte(b, 49);
                  MSG_PutByte(b, 1);
                  for (float f : {1, 2, 3, 4, 5, 6})
                      MSG_PutCoord(b, f);
                  for (int i = 3; i < 8; i++)
                      MSG_PutByte(b, i);
              }));
}

TEST_F(Ext, TheClientReadsEveryPayloadToItsEnd) {
    // Each message the builtin writes is read by the client's temporary-entity reader exactly.
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(EDICT_NUM(1));
    for (int type : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                     15, 16, 17, 19, 20, 21, 22, 46, 47, 48, 50, 51, 52, -49}) {
        SZ_Clear(&sv.datagram);
        if (type == -49) { // the static-effect prototype of builtin 113
            SetVec(0, 1, 2, 3);
            SetVec(1, 4, 5, 6);
            Call(113, 8);
        } else {
            SetFloat(0, (float)type);
            SetVec(1, 1, 2, 3);
            SetVec(2, 4, 5, 6);
            SetVec(3, 7, 8, 9);
            // Set for every type since just the length matters here. Types that read a number from
            // this parameter send some byte derived from the string value, and the reader still
            // has to consume it.
            SetString(4, "progs/none.mdl");
            Call(116, 6);
        }
        ASSERT_GT(sv.datagram.cursize, 0) << type;
        ASSERT_LE(sv.datagram.cursize, net_message.maxsize);
        // Hands the server's bytes directly to the client's reader without a connection. The
        // message code is taken off first, since CL_ParseTEnt starts at the type byte.
        memcpy(net_message.data, sv.datagram.data, (size_t)sv.datagram.cursize);
        net_message.cursize = sv.datagram.cursize;
        MSG_StartReading();
        ASSERT_EQ(MSG_GetByte(), svc_temp_entity);
        // The test game has no beam models: their effect fails once the payload is read.
        bool beamModel = type == 13 || type == 47 || type == 48;
        sys_dedicated = 0;
        try {
            CL_ParseTEnt();
        } catch (HostErrorException &e) {
            EXPECT_TRUE(beamModel) << type << ": " << e.message;
        }
        sys_dedicated = 1;
        EXPECT_FALSE(msg_badread) << type;
        // The two checks cover both directions: a bad read means the reader wanted more than was
        // written, and a smaller count means it left bytes that would be taken for the next
        // message.
        EXPECT_EQ(msg_readcount, net_message.cursize) << type;
        if (beamModel) {
            // The error for the missing model spoils the running level, so a new one is started.
            // That also replaces the program's globals, and self has to be set again.
            StartLevel(kRoomMap, std::string(kProgram) + kExtraProgram);
            pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(EDICT_NUM(1));
        }
    }
}

TEST_F(Ext, AFullDatagramStopsEveryMessage) {
    Client c;
    c.SignOn();
    sizebuf &m = svs.clients[0].message;
    SZ_Clear(&m);
    SZ_Clear(&sv.datagram);
    static byte filler[7990];
    // 7990 bytes are above the guard, so each builtin has to give up before writing. This holds
    // for 108 to 111 too: they write to the client's own message, yet they look at the shared
    // datagram's fill, and the client's message must also stay empty.
    SZ_Append(&sv.datagram, filler, sizeof filler);
    for (int slot : {104, 105, 106, 107, 108, 109, 110, 111, 113, 116}) {
        for (int p = 0; p < 8; p++)
            SetFloat(p, 4);
        SetString(0, "tag");
        SetString(1, "pic");
        SetFloat(0, 3); // the temporary entity's type (the other slots read a name there)
        if (slot != 116) SetString(0, "tag");
        // The position of the client's edict in the per-client builtins, which is always their
        // last parameter; -1 marks those that write to the datagram. It is set after the strings
        // because for 109 and 111 the order of arguments differs from the common filling above.
        int clientParm = slot == 108 ? 5 : slot == 109 ? 1 : slot == 110 ? 4 : slot == 111 ? 2 : -1;
        if (clientParm >= 0) SetEdict(clientParm, EDICT_NUM(1));
        Call(slot, 8);
        EXPECT_EQ(sv.datagram.cursize, 7990) << slot;
        EXPECT_EQ(m.cursize, 0) << slot;
    }
    // At the guard's limit the message still goes.
    SZ_Clear(&sv.datagram);
    SZ_Append(&sv.datagram, filler, PR_DATAGRAM_GUARD);
    SetString(0, "tag");
    Call(105, 1);
    // The guard is compared before writing and allows equality, so a message may end beyond it.
    // This one adds 5 bytes: the code, "tag" and the closing zero.
    EXPECT_EQ(sv.datagram.cursize, PR_DATAGRAM_GUARD + 5);
}

TEST_F(Ext, LocalEffectsSpawnOnlyInTheLocalView) {
    static HazeParticle haze[512];
    static ClassicParticle classic[1024];
    // The effects take their particles from pools reached through these globals. The test supplies
    // its own arrays, and the active counts then tell how many particles a call has spawned.
    fx_particles = haze;
    fx_numparticles = 512;
    part_particles = classic;
    part_numparticles = 1024;
    key_dest = key_game;
    auto clear = [] {
        R_FxClear();
        R_PartClear();
    };
    SZ_Clear(&sv.datagram);
    clear();
    SetVec(0, 0, 0, 10);
    SetVec(1, 100, 0, 10);
    SetVec(2, 1, 0, 0);
    Call(117, 3);
    EXPECT_EQ(fx_activecount, 1) << "the coloured line";
    clear();
    // The line is a single-player effect: deathmatch and coop each suppress it. The parameters are
    // still those of the successful call, so the cvar is the one difference. Both cvars go back to
    // 0 for the effects below.
    Cvar_Set("deathmatch", "1");
    Call(117, 3);
    EXPECT_EQ(fx_activecount, 0);
    Cvar_Set("deathmatch", "0");
    Cvar_Set("coop", "1");
    Call(117, 3);
    EXPECT_EQ(fx_activecount, 0);
    Cvar_Set("coop", "0");

    // These slots draw from the classic pool with fixed counts and must not touch the other one,
    // so a burst wired to the wrong spawner shows up in one of the two checks.
    struct Burst {
        int slot, count;
    } bursts[] = {{166, 128}, {167, 3}, {168, 12}, {170, 256}};
    for (const Burst &b : bursts) {
        clear();
        Call(b.slot, 1);
        EXPECT_EQ(part_activecount, b.count) << b.slot;
        EXPECT_EQ(fx_activecount, 0) << b.slot;
    }
    // Every effect slot runs its spawner at once at the point; nothing goes to the clients.
    int spawned = 0;
    for (int slot = 121; slot <= 172; slot++) {
        clear();
        SetVec(0, 0, 0, 40);
        Call(slot, 1);
        // Adds 1 for each slot that produced at least one particle in either pool. Of the 52 slots
        // from 121 to 172, at least 40 must do so, which leaves room for some that spawn nothing
        // at this point.
        spawned += fx_activecount + part_activecount > 0;
    }
    EXPECT_GE(spawned, 40);
    clear();
    Call(121, 1);
    EXPECT_GT(fx_activecount, 0) << "spark beams";
    EXPECT_EQ(sv.datagram.cursize, 0);
    // Without pools (a dedicated server has none) every slot does nothing.
    fx_particles = nullptr;
    fx_numparticles = 0;
    part_particles = nullptr;
    part_numparticles = 0;
    R_FxClear();
    R_PartClear();
    for (int slot = 117; slot <= 172; slot++)
        if (slot == 117 || slot >= 121) Call(slot, 3);
    EXPECT_EQ(fx_activecount + part_activecount, 0);
}

// ---- entities, vectors, visibility ----

TEST_F(Ext, RandomVectorsAnglesAndEdictCounts) {
    Rand_Seed(77);
    Call(90, 0);
    float got[3] = {Ret(0), Ret(1), Ret(2)};
    // Seeding again replays the same sequence, so the expected vector can be computed from three
    // draws in x, y, z order. The low 15 bits are scaled to the range -1 to 1: 0 gives -1 and
    // 32767 gives 1.
    Rand_Seed(77);
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(got[i], (float)(Rand_Next() & 32767) / 32767.0f * 2 - 1);
    for (int i = 0; i < 50; i++) {
        Call(90, 0);
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(Ret(k), -1);
            EXPECT_LE(Ret(k), 1);
        }
    }
    // Angles are brought into the range from 0 up to 360, so -90 becomes 270 and full turns become
    // 0. For 1e10 the expected value comes from WrapAngle, as a float of that size has lost its
    // fine steps.
    struct Angle {
        float in, out;
    } angles[] = {{-90, 270}, {720, 0}, {45, 45}, {360, 0}, {-360, 0}, {1e10f, WrapAngle(1e10f)}};
    for (const Angle &a : angles) {
        SetFloat(0, a.in);
        Call(102, 1);
        EXPECT_NEAR(Ret(), a.out, 0.01) << a.in;
    }

    edict *a = Spawn(0, 0, 50, 2);
    edict *b = Spawn(0, 0, 50, 0);
    V(b)[EV_MOVETYPE].f = MOVETYPE_STEP;
    V(b)[EV_MODEL].i = PR_NewEngineString("progs/x.mdl", PR_STR_LEVEL);
    edict *c = Spawn(0, 0, 50, 3);
    ED_Release(c);
    // Counted from the live edicts instead of written as constants, because the level brings
    // edicts of its own. The three spawned above make the totals differ: b has a model and a step
    // movement but is not solid, and c is released again.
    int inUse = 0, models = 0, solids = 0, steps = 0;
    for (int n = 0; n < sv.num_edicts; n++) {
        edict *e = EDICT_NUM(n);
        if (e->free) continue;
        inUse++;
        models += V(e)[EV_MODEL].i != 0;
        solids += V(e)[EV_SOLID].f != 0;
        steps += V(e)[EV_MOVETYPE].f == (float)MOVETYPE_STEP;
    }
    struct Count {
        float kind;
        int expect;
    } counts[] = {{0, sv.num_edicts}, {1, inUse}, {2, models}, {3, solids}, {4, steps}, {9, steps}};
    // Kind 9 is beyond the known kinds and gives the same count as kind 4.
    for (const Count &k : counts) {
        SetFloat(0, k.kind);
        Call(91, 1);
        EXPECT_FLOAT_EQ(Ret(), (float)k.expect) << k.kind;
    }
    EXPECT_LT(inUse, sv.num_edicts) << "the released edict counts only for kind 0";
    EXPECT_GE(solids, 1);
    (void)a;
}

TEST_F(Ext, LineOfSightStopsAtWallsAndWaterSurfaces) {
    StartLevel(kPoolMap, std::string(kProgram) + kExtraProgram);
    edict *viewer = Spawn(-200, -200, 150, 0);
    struct Case {
        float x, y, z;
        float expect;
        const char *what;
    } cases[] = {
        {-200, 200, 150, 1, "plain view"},
        {200, 200, 150, 0, "behind the pillar"},
        {-200, 200, 30, 0, "under the water surface"},
        {-200, -200, 150, 1, "the same point"},
    };
    for (const Case &k : cases) {
        edict *target = Spawn(k.x, k.y, k.z, 0);
        SetEdict(0, target);
        SetEdict(1, viewer);
        Call(100, 2);
        EXPECT_FLOAT_EQ(Ret(), k.expect) << k.what;
        // Builtin 101 takes the viewer from self instead of a second parameter, and must agree
        // with builtin 100 in every case.
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(viewer);
        SetEdict(0, target);
        Call(101, 1);
        EXPECT_FLOAT_EQ(Ret(), k.expect) << k.what << " (from self)";
    }
    SetInt(0, 12345); // not an entity value
    SetEdict(1, viewer);
    std::string r = Failing(100, 2);
    EXPECT_EQ(r.substr(0, 14), "Program error|") << r;
}

TEST_F(Ext, RadiusDamageCallsTheProgramForEveryEdictInReach) {
    int hits = PR_FindFieldDef("hits")->ofs;
    // A function parameter is passed as its index in the function table, not as a pointer.
    int hurt = (int)(PR_FindFunctionByName("hurt") - pr_functions);
    edict *inflictor = Spawn(0, 0, 50, 0);
    edict *attacker = Spawn(0, 0, 50, 2);
    edict *near = Spawn(80, 0, 50, 2);
    edict *far = Spawn(150, 0, 50, 2);
    edict *shambler = Spawn(0, 20, 50, 2);
    V(shambler)[EV_CLASSNAME].i = PR_NewEngineString("monster_shambler", PR_STR_LEVEL);
    edict *ghost = Spawn(10, 0, 50, 0); // not solid: neither hit nor chained
    for (edict *e : {inflictor, attacker, near, far, shambler, ghost}) {
        // Both values are marks: a hits of -1 means that hurt was not called for the edict, and a
        // chain of 4444 means that it was not linked into the list.
        V(e)[hits].f = -1;
        V(e)[SVF_CHAIN].i = 4444;
    }
    GlobalByName("calls")->f = 0;
    SetEdict(0, inflictor);
    SetEdict(1, attacker);
    // The damage is cut to 100 before use and falls by half the distance: at 80 units 100 - 40 =
    // 60 remain. Without the cut the result would be 60.7. The reach is the damage plus 40, so the
    // edict at 150 is outside.
    SetFloat(2, 100.7f);
    SetFloat(3, 12345);
    SetInt(4, hurt);
    Output().clear();
    Call(103, 5);
    EXPECT_FLOAT_EQ(V(near)[hits].f, 60);
    EXPECT_FLOAT_EQ(V(attacker)[hits].f, 50) << "the attacker takes half";
    EXPECT_FLOAT_EQ(V(shambler)[hits].f, 45) << "(100 - 10) halved";
    EXPECT_FLOAT_EQ(V(far)[hits].f, -1) << "outside the radius of 140";
    EXPECT_FLOAT_EQ(V(ghost)[hits].f, -1);
    EXPECT_FLOAT_EQ(V(inflictor)[hits].f, -1);
    // Three calls: the attacker, the near edict and the shambler.
    EXPECT_FLOAT_EQ(GlobalByName("calls")->f, 3);
    EXPECT_EQ(GlobalByName("lastattacker")->i, EDICT_TO_PROG(attacker));
    EXPECT_NE(Output().find("T_Damage "), std::string::npos);
    // The edicts in reach form a list, each pointing to the one handled before it.
    EXPECT_EQ(V(attacker)[SVF_CHAIN].i, 0);
    EXPECT_EQ(V(near)[SVF_CHAIN].i, EDICT_TO_PROG(attacker));
    EXPECT_EQ(V(shambler)[SVF_CHAIN].i, EDICT_TO_PROG(near));
    EXPECT_EQ(V(far)[SVF_CHAIN].i, 4444);
    EXPECT_EQ(V(ghost)[SVF_CHAIN].i, 4444);

    // A wall between the inflictor and the edict keeps the damage off (the box trace is blocked).
    StartLevel(kPoolMap, std::string(kProgram) + kExtraProgram);
    // The program was loaded again, so the field offset and the function index are looked up anew
    // and not carried over.
    hits = PR_FindFieldDef("hits")->ofs;
    hurt = (int)(PR_FindFunctionByName("hurt") - pr_functions);
    inflictor = Spawn(-60, 0, 150, 0);
    // At a distance of 120 this edict is well within the reach of 240 and would take 200 - 60 =
    // 140, so the pillar between x -32 and 32 is what keeps it at -1. The open one is 60 away on
    // the same side and takes 200 - 30 = 170.
    edict *hidden = Spawn(60, 0, 150, 2);
    edict *open = Spawn(-60, 60, 150, 2);
    V(hidden)[hits].f = V(open)[hits].f = -1;
    SetEdict(0, inflictor);
    SetEdict(1, inflictor);
    SetFloat(2, 200);
    SetInt(4, hurt);
    Call(103, 5);
    EXPECT_FLOAT_EQ(V(hidden)[hits].f, -1);
    EXPECT_FLOAT_EQ(V(open)[hits].f, 170);
}

} // namespace
