// The game-program assembler: the file it writes is checked against the program format itself (raw
// header words and lumps), and its statements decode back to the source.
#include "progasm.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace progasm;

namespace {

// The directory where the assembler finds engine.qasm. Without it in the search list the sample's
// first line fails.
const std::string kProgsDir = SARDOVIN_SOURCE_DIR "/tools/progs";

// Reads the file without going through ReadProgram, so a mistake shared by the writer and the
// reader still shows. Only the top byte needs the unsigned cast, as shifting it by 24 could
// overflow an int.
int32_t Raw32(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<int32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
                                static_cast<uint32_t>(b.at(at + 3)) << 24);
}
uint16_t Raw16(const std::vector<uint8_t> &b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Gives the bit pattern of a float, for comparing against a raw global word. This is stricter than
// ==, which treats 0 and -0 as equal.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Assembles and reads back in one step. It uses EXPECT because the ASSERT macros return without a
// value and so don't fit a function that returns a Program. After a failure the caller goes on
// with whatever was read, which is why the tests check an index before they use it. The name
// "unit.qasm" is what the function records are later compared with.
Program MustAssemble(const std::string &source) {
    Result r = Assemble(source, {kProgsDir}, "unit.qasm");
    EXPECT_TRUE(r.ok) << r.error;
    Program p;
    std::string err;
    EXPECT_TRUE(ReadProgram(r.bytes, p, &err)) << err;
    return p;
}

// A program using most of the format: engine layout, own globals and fields, builtins, functions
// with parameters, locals, labels and literals of every kind.
const char *kSample = R"(include "engine.qasm"
builtin setorigin(entity e, vector org) = 2
builtin dprint(string s) = 25
field float light_lev
field vector dest
global saved float level_count = 3
global string greeting = "hello\n"
global vector up = '0 0 1'
global function thinker = think_step
global field destfield = .dest

function think_step(float n, vector v, entity e) {
    local float i
    local vector acc
    store_f 0, i
again:
    lt i, n, $37
    ifnot $37, out
    add_v acc, v, acc
    add_f i, 1, i
    goto again
out:
    indirect_v e, .origin, acc
    address e, .dest, $82
    storep_v '1 2 3', $82
    store_s "done\n", parm1
    call1 dprint
    return acc
}

function StartFrame() {
    store_ent self, parm1
    store_v up, parm2
    call2 setorigin
    state 4, think_step
}
)";

} // namespace

// Checks the raw bytes first and then compares the reader with them, so that a failure tells
// whether the writer or the reader went wrong.
TEST(ProgAsm, HeaderCountsAndOffsetsMatchTheLumps) {
    Result r = Assemble(kSample, {kProgsDir});
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<uint8_t> &b = r.bytes;
    // The header is 15 words, or 60 bytes, and the raw reads below depend on having it whole.
    ASSERT_GE(b.size(), 60u);
    EXPECT_EQ(Raw32(b, 0), 6);
    // Lumps: statements, global defs, field defs, functions, strings (bytes), globals (words).
    struct Lump {
        // The index of the header word with the lump's offset. The count is in the next word: for
        // statements the offset is word 2 and the count word 3, bytes 8 and 12.
        int word;
        int size;
    } lumps[] = {{2, 8}, {4, 8}, {6, 8}, {8, 36}, {10, 1}, {12, 4}};
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const Lump &l : lumps) {
        // Kept in 64 bits so that the count times the record size can't overflow before it is
        // compared with the file size.
        int64_t ofs = Raw32(b, l.word * 4), count = Raw32(b, l.word * 4 + 4);
        EXPECT_GE(ofs, 60);
        EXPECT_GT(count, 0);
        EXPECT_LE(ofs + count * l.size, static_cast<int64_t>(b.size()));
        spans.push_back({ofs, ofs + count * l.size});
    }
    // The lumps tile the file behind the header exactly: no overlap, no gap, nothing past the last.
    std::sort(spans.begin(), spans.end());
    // Walks the sorted spans. Each must begin exactly where the last one ended, so a later start
    // shows a gap and an earlier one an overlap.
    int64_t at = 60;
    for (auto &s : spans) {
        EXPECT_EQ(s.first, at);
        at = s.second;
    }
    EXPECT_EQ(at, static_cast<int64_t>(b.size()));
    // The reader sees the same counts.
    Program p;
    ASSERT_TRUE(ReadProgram(b, p));
    // The byte positions 12, 20, 28 and so on are the count words 3, 5, 7, 9, 11 and 13, each
    // following its lump's offset.
    EXPECT_EQ(p.statements.size(), static_cast<size_t>(Raw32(b, 12)));
    EXPECT_EQ(p.globalDefs.size(), static_cast<size_t>(Raw32(b, 20)));
    EXPECT_EQ(p.fieldDefs.size(), static_cast<size_t>(Raw32(b, 28)));
    EXPECT_EQ(p.functions.size(), static_cast<size_t>(Raw32(b, 36)));
    EXPECT_EQ(p.strings.size(), static_cast<size_t>(Raw32(b, 44)));
    EXPECT_EQ(p.globals.size(), static_cast<size_t>(Raw32(b, 52)));
    // Entity field words: the engine's 102 plus light_lev and the vector dest.
    EXPECT_EQ(Raw32(b, 56), 102 + 1 + 3);
    // A raw look at one statement and one function record agrees with the reader.
    size_t st = static_cast<size_t>(Raw32(b, 8)) + 8 * 1;
    EXPECT_EQ(Raw16(b, st), p.statements[1].op);
    // Function records are 36 bytes and start with the first statement. A negative number there
    // marks a builtin, and setorigin is the first function the sample declares.
    size_t fn = static_cast<size_t>(Raw32(b, 32)) + 36 * 1;
    EXPECT_EQ(Raw32(b, fn), -2); // setorigin is builtin 2
}

// Without a directive the standard code is written. The code 1234 has no constant here and must
// still reach the file unchanged, in the header's second word.
TEST(ProgAsm, LayoutCodeIsTheOneTheLoaderExpects) {
    struct Case {
        const char *directive;
        int32_t code;
    } cases[] = {{"", kLayoutStandard}, {"layout 65093\n", kLayoutEnhanced}, {"layout 1234\n", 1234}};
    for (const Case &c : cases) {
        Result r = Assemble(std::string("include \"engine.qasm\"\n") + c.directive, {kProgsDir});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(Raw32(r.bytes, 4), c.code) << c.directive;
    }
    // Pins the constant itself. The loop above compares the file with that same constant, so it
    // wouldn't notice if the value changed.
    EXPECT_EQ(kLayoutStandard, 5927);
}

TEST(ProgAsm, EngineLayoutWordsAndEntryFunctions) {
    Program p = MustAssemble(kSample);
    // The gaps between the numbers come from the sizes. A vector takes three words, so v_forward
    // at 59 is followed by v_up at 62. The parameter slots are three words apart as well: parm8 is
    // 4 + 7 * 3 = 25.
    std::map<std::string, int> globalsAt = {
        {"retval", 1},
        {"parm1", 4},
        {"parm8", 25},
        {"self", 28},
        {"other", 29},
        {"time", 31},
        {"frametime", 32},
        {"force_retouch", 33},
        {"mapname", 34},
        {"deathmatch", 35},
        {"coop", 36},
        {"serverflags", 38},
        {"total_secrets", 39},
        {"killed_monsters", 42},
        {"spawn_parm1", 43},
        {"spawn_parm16", 58},
        {"v_forward", 59},
        {"v_up", 62},
        {"v_right", 65},
        {"trace_allsolid", 68},
        {"trace_fraction", 70},
        {"trace_endpos", 71},
        {"trace_plane_normal", 74},
        {"trace_plane_dist", 77},
        {"trace_ent", 78},
        {"trace_inwater", 80},
        {"msg_entity", 81},
        {"StartFrame", 83},
        {"PlayerPreThink", 84},
        {"PlayerPostThink", 85},
        {"ClientKill", 86},
        {"ClientConnect", 87},
        {"PutClientInServer", 88},
        {"ClientDisconnect", 89},
        {"SetNewParms", 90},
        {"SetChangeParms", 91},
    };
    // The index is checked with ASSERT before it is used, as a negative one would read outside the
    // list.
    for (auto &[name, word] : globalsAt) {
        int d = p.FindGlobalDef(name);
        ASSERT_GE(d, 0) << name;
        EXPECT_EQ(p.globalDefs[d].offset, word) << name;
    }
    // Offsets count words within an entity. The last two entries are the sample's own fields,
    // which go behind the engine's 102 words: light_lev takes word 102, and dest words 103 to 105.
    std::map<std::string, int> fieldsAt = {
        {"modelindex", 0},     {"absmin", 1},          {"absmax", 4},
        {"ltime", 7},          {"movetype", 8},        {"solid", 9},
        {"origin", 10},        {"oldorigin", 13},      {"velocity", 16},
        {"angles", 19},        {"avelocity", 22},      {"punchangle", 25},
        {"classname", 28},     {"model", 29},          {"frame", 30},
        {"skin", 31},          {"effects", 32},        {"mins", 33},
        {"maxs", 36},          {"size", 39},           {"touch", 42},
        {"use", 43},           {"think", 44},          {"blocked", 45},
        {"nextthink", 46},     {"groundentity", 47},   {"health", 48},
        {"frags", 49},         {"weapon", 50},         {"weaponmodel", 51},
        {"weaponframe", 52},   {"currentammo", 53},    {"ammo_shells", 54},
        {"ammo_cells", 57},    {"items", 58},          {"takedamage", 59},
        {"chain", 60},         {"view_ofs", 62},       {"button_attack", 65},
        {"button_jump", 67},   {"impulse", 68},        {"fixangle", 69},
        {"v_angle", 70},       {"idealpitch", 73},     {"netname", 74},
        {"enemy", 75},         {"flags", 76},          {"colormap", 77},
        {"team", 78},          {"waterjump_time", 80}, {"armorvalue", 82},
        {"waterlevel", 83},    {"watertype", 84},      {"ideal_yaw", 85},
        {"yaw_speed", 86},     {"aiment", 87},         {"goalentity", 88},
        {"spawnflags", 89},    {"dmg_take", 92},       {"dmg_save", 93},
        {"dmg_inflictor", 94}, {"owner", 95},          {"movedir", 96},
        {"message", 99},       {"sounds", 100},        {"noise", 101},
        {"light_lev", 102},    {"dest", 103},
    };
    for (auto &[name, word] : fieldsAt) {
        int d = p.FindFieldDef(name);
        ASSERT_GE(d, 0) << name;
        EXPECT_EQ(p.fieldDefs[d].offset, word) << name;
    }
    // The engine's part ends with SetChangeParms at word 91, so words 0 to 91 make at least 92.
    EXPECT_GE(p.globals.size(), 92u);
    // The entry word of a defined function holds its index; the others stay 0 (no function).
    int startFrame = p.FindFunction("StartFrame");
    ASSERT_GT(startFrame, 0);
    EXPECT_EQ(p.GlobalWord(83), static_cast<uint32_t>(startFrame));
    // The sample defines StartFrame alone among the entry functions, so the eight words behind it
    // must be empty.
    for (int w = 84; w <= 91; w++)
        EXPECT_EQ(p.GlobalWord(w), 0u) << w;
}

TEST(ProgAsm, DefinitionsFunctionsAndStringsAreConsistent) {
    Program p = MustAssemble(kSample);
    // Entry 0 of every table is empty and string 0 is the empty string.
    ASSERT_FALSE(p.strings.empty());
    EXPECT_EQ(p.strings[0], '\0');
    EXPECT_EQ(p.globalDefs[0].type, 0);
    EXPECT_EQ(p.globalDefs[0].name, 0);
    EXPECT_EQ(p.fieldDefs[0].type, 0);
    EXPECT_EQ(p.functions[0].firstStatement, 0);
    EXPECT_EQ(p.functions[0].name, 0);
    // With a zero as the last byte, reading a string from any offset inside the table stops within
    // the table. The nameOk check below needs no more than the offset's range for that reason.
    EXPECT_EQ(p.strings.back(), '\0');
    auto nameOk = [&](int32_t ofs) { return ofs >= 0 && static_cast<size_t>(ofs) < p.strings.size(); };
    for (size_t i = 1; i < p.globalDefs.size(); i++) {
        const Def &d = p.globalDefs[i];
        ASSERT_TRUE(nameOk(d.name));
        // The saved flag shares the word with the type and has to be masked off first, or a saved
        // vector would be counted as one word instead of three.
        int words = (d.type & ~kDefSaved) == ev_vector ? 3 : 1;
        EXPECT_LE(d.offset + words, static_cast<int>(p.globals.size())) << p.String(d.name);
        EXPECT_LE(d.type & ~kDefSaved, ev_pointer);
    }
    for (size_t i = 1; i < p.fieldDefs.size(); i++) {
        const Def &d = p.fieldDefs[i];
        ASSERT_TRUE(nameOk(d.name));
        EXPECT_EQ(d.type & kDefSaved, 0) << "the loader refuses saved fields";
        int words = d.type == ev_vector ? 3 : 1;
        // A field offset is measured inside an entity, so its limit is the number of entity words,
        // not the number of globals.
        EXPECT_LE(d.offset + words, p.entityFields) << p.String(d.name);
    }
    // Vectors carry their component floats, and the vector comes first at its word.
    for (const char *v : {"origin", "velocity", "dest"}) {
        int d = p.FindFieldDef(v);
        ASSERT_GT(d, 0);
        // A vector and its first component share an offset: origin and origin_x are both at word
        // 10. A search by offset must give the vector, or listings would name the float instead.
        EXPECT_EQ(p.FieldDefAt(p.fieldDefs[d].offset), d);
        for (int k = 0; k < 3; k++) {
            // Makes the names with _x, _y and _z. For origin they have to sit at words 10, 11 and
            // 12.
            int c = p.FindFieldDef(std::string(v) + "_" + static_cast<char>('x' + k));
            ASSERT_GT(c, 0) << v << k;
            EXPECT_EQ(p.fieldDefs[c].offset, p.fieldDefs[d].offset + k);
            EXPECT_EQ(p.fieldDefs[c].type, ev_float);
        }
    }
    int saved = p.FindGlobalDef("level_count");
    ASSERT_GT(saved, 0);
    // The flag is added to the type, so the whole field is compared here to show that both parts
    // are right.
    EXPECT_EQ(p.globalDefs[saved].type, ev_float | kDefSaved);
    EXPECT_EQ(p.GlobalFloat(p.globalDefs[saved].offset), 3.0f);
    // A string global holds an offset into the string table, so the text is reached in two steps:
    // definition to word, word to string. The \n in the source must have become a real line break.
    EXPECT_EQ(p.String(static_cast<int32_t>(p.GlobalWord(p.globalDefs[p.FindGlobalDef("greeting")].offset))),
              "hello\n");
    int up = p.globalDefs[p.FindGlobalDef("up")].offset;
    EXPECT_EQ(p.GlobalFloat(up + 2), 1.0f);
    // The value of a field literal is the field's word in the entity, so .dest is stored as 103.
    EXPECT_EQ(p.GlobalWord(p.globalDefs[p.FindGlobalDef("destfield")].offset), 103u);
    int think = p.FindFunction("think_step");
    ASSERT_GT(think, 0);
    // A function value is the index of its record, not the number of its first statement.
    EXPECT_EQ(p.GlobalWord(p.globalDefs[p.FindGlobalDef("thinker")].offset), static_cast<uint32_t>(think));

    // Function records.
    for (size_t i = 1; i < p.functions.size(); i++) {
        const Function &f = p.functions[i];
        ASSERT_TRUE(nameOk(f.name));
        ASSERT_TRUE(nameOk(f.file));
        EXPECT_EQ(f.profile, 0);
        EXPECT_LE(f.numParms, kMaxParms);
        // Only functions with code have a statement range and a block of words to check. Builtins
        // hold a negative number here.
        if (f.firstStatement >= 0) {
            // Statement 0 is the empty entry, so no function with a body may start there.
            EXPECT_GT(f.firstStatement, 0);
            EXPECT_LT(f.firstStatement, static_cast<int>(p.statements.size()));
            // The locals count includes the parameters, so this covers the whole block that a call
            // works in.
            EXPECT_LE(f.parmStart + f.locals, static_cast<int>(p.globals.size()));
            EXPECT_EQ(p.String(f.file), "unit.qasm");
        }
        // Every function owns a function-typed global holding its index.
        int g = p.FindGlobalDef(p.String(f.name));
        ASSERT_GT(g, 0) << p.String(f.name);
        EXPECT_EQ(p.globalDefs[g].type, ev_function);
        // The index must match in both directions: the global named after record i holds i.
        EXPECT_EQ(p.GlobalWord(p.globalDefs[g].offset), i);
    }
    const Function &dprint = p.functions[p.FindFunction("dprint")];
    EXPECT_EQ(dprint.firstStatement, -25);
    EXPECT_EQ(dprint.numParms, 1);
    const Function &t = p.functions[think];
    EXPECT_EQ(t.numParms, 3);
    // Parameter sizes are in words: one for the float and the entity, three for the vector.
    EXPECT_EQ(t.parmSize[0], 1);
    EXPECT_EQ(t.parmSize[1], 3);
    EXPECT_EQ(t.parmSize[2], 1);
    EXPECT_EQ(t.locals, 1 + 3 + 1 + 1 + 3); // n, v, e, then i, acc
    // Parameters come first in the function's block, in order, then the locals.
    std::map<std::string, int> expect = {{"n", 0}, {"v", 1}, {"e", 4}, {"i", 5}, {"acc", 6}};
    // Parameters and locals have ordinary global definitions, so they are found by name like
    // globals. This works because the sample uses each of these names once. The vector v takes
    // words 1 to 3 of the block, which puts e at 4.
    for (auto &[name, rel] : expect) {
        int d = p.FindGlobalDef(name);
        ASSERT_GT(d, 0) << name;
        EXPECT_EQ(p.globalDefs[d].offset, t.parmStart + rel) << name;
    }
    // Every operand of every statement names an existing word (three for vectors).
    for (size_t i = 1; i < p.statements.size(); i++) {
        const Statement &s = p.statements[i];
        const OpcodeInfo *info = GetOpcodeInfo(s.op);
        ASSERT_NE(info, nullptr);
        // Operands are signed 16-bit numbers: a branch operand is a distance and can be negative,
        // while the others are words in the globals.
        const int16_t ops[3] = {s.a, s.b, s.c};
        for (int k = 0; k < 3; k++) {
            // The target is the statement's own number plus the operand, so it is the sum that
            // must lie in the table, past the empty entry 0.
            if (info->slot[k] == Slot::Branch) {
                EXPECT_GT(static_cast<int>(i) + ops[k], 0);
                EXPECT_LT(static_cast<int>(i) + ops[k], static_cast<int>(p.statements.size()));
            } else if (info->slot[k] != Slot::None) {
                // A vector operand names its first word only. The two words after it must exist as
                // well, which a check of the offset alone would miss.
                int words = info->type[k] == ev_vector ? 3 : 1;
                EXPECT_GE(ops[k], 0);
                EXPECT_LE(ops[k] + words, static_cast<int>(p.globals.size())) << DisassembleStatement(p, i);
            }
        }
    }
}

TEST(ProgAsm, StatementsDecodeBackToTheSource) {
    Program p = MustAssemble(kSample);
    int f = p.FindFunction("think_step");
    int first = p.functions[f].firstStatement;
    // Label names are not kept in the program, so the listing makes them from statement numbers.
    // Counted from the start of the function, "again" is statement 1 and "out" is statement 6.
    auto L = [&](int rel) { return "L" + std::to_string(first + rel); };
    std::string expected = "    store_f 0, i\n" + L(1) + ":\n" +
                           "    lt i, n, spare37\n"
                           "    ifnot spare37, " +
                           L(6) +
                           "\n"
                           "    add_v acc, v, acc\n"
                           "    add_f i, 1, i\n"
                           "    goto " +
                           L(1) + "\n" + L(6) + ":\n" +
                           "    indirect_v e, .origin, acc\n"
                           "    address e, .dest, spare82\n"
                           "    storep_v '1 2 3', spare82\n"
                           "    store_s \"done\\n\", parm1\n"
                           "    call1 dprint\n"
                           "    return acc\n";
    EXPECT_EQ(DisassembleFunction(p, f), expected);
    // The relative jumps themselves: ifnot skips forward 5, goto goes back 4.
    EXPECT_EQ(p.statements[first + 2].op, OP_IFNOT);
    // Distances count from the branch itself. ifnot is statement 2 of the function and 2 + 4 = 6
    // is "out"; goto is statement 5 and 5 - 4 = 1 is "again".
    EXPECT_EQ(p.statements[first + 2].b, 4);
    EXPECT_EQ(p.statements[first + 5].op, OP_GOTO);
    EXPECT_EQ(p.statements[first + 5].a, -4);
    // A function that can fall off its end gets a DONE.
    std::string start = DisassembleFunction(p, p.FindFunction("StartFrame"));
    EXPECT_EQ(start, "    store_ent self, parm1\n"
                     "    store_v up, parm2\n"
                     "    call2 setorigin\n"
                     "    state 4, think_step\n"
                     "    done\n");
    // The listing reassembles: the same function text in the same context gives the same statements.
    std::string again = std::string(kSample) + "function copy_of_start() {\n" + start + "}\n";
    // Both functions are in one program, so their operands can be compared directly: a name stands
    // for the same word in each, and the literal 4 is one shared constant. The function has no
    // branches, whose labels would carry other statement numbers in the copy.
    Program q = MustAssemble(again);
    int c = q.FindFunction("copy_of_start");
    int s0 = q.functions[q.FindFunction("StartFrame")].firstStatement;
    // Five statements: the four of the source and the DONE added at the end.
    for (int k = 0; k < 5; k++) {
        const Statement &a = q.statements[s0 + k], &b = q.statements[q.functions[c].firstStatement + k];
        EXPECT_EQ(a.op, b.op);
        EXPECT_EQ(a.a, b.a);
        EXPECT_EQ(a.b, b.b);
        EXPECT_EQ(a.c, b.c);
    }
}

TEST(ProgAsm, EveryOpcodeAssemblesToItsNumber) {
    // One statement per opcode with operands of the types the opcode uses.
    const std::map<int, std::string> byType = {{ev_void, "f"},      {ev_string, "s"}, {ev_float, "f"},
                                               {ev_vector, "v"},    {ev_entity, "e"}, {ev_field, "fl"},
                                               {ev_function, "fn"}, {ev_pointer, "p"}};
    // Declares one global for each operand type that byType names, so the loop can build a
    // well-typed statement for an opcode from its table entry alone.
    std::string src = "global float f\nglobal string s\nglobal vector v\nglobal entity e\nglobal field fl\n"
                      "global pointer p\nfunction fn() {\n";
    for (int op = 0; op < kNumOpcodes; op++) {
        const OpcodeInfo *info = GetOpcodeInfo(op);
        ASSERT_NE(info, nullptr);
        // The name must lead back to the same number, which also shows that no two opcodes share a
        // name.
        EXPECT_EQ(OpcodeByName(info->name), op);
        std::string line = "    " + std::string(info->name);
        bool first = true;
        for (int k = 0; k < 3; k++) {
            // Unused slots are left out of the line. The separator depends on whether an operand
            // was written before, not on k, so an opcode whose first slot is unused still gets a
            // proper line.
            if (info->slot[k] == Slot::None) continue;
            line += first ? " " : ", ";
            // The distance +1 leads to the next statement, which keeps the target inside the
            // program wherever the opcode stands in the list.
            line += info->slot[k] == Slot::Branch ? "+1" : byType.at(info->type[k]);
            first = false;
        }
        src += line + "\n";
    }
    src += "}\n";
    // Opcodes run from 0 to 65, so the count itself is the first number without an entry.
    EXPECT_EQ(GetOpcodeInfo(kNumOpcodes), nullptr);
    EXPECT_EQ(kNumOpcodes, 66);
    EXPECT_EQ(OpcodeByName("bitor"), 65);
    // The lookup ignores upper and lower case.
    EXPECT_EQ(OpcodeByName("Indirect_Fnc"), 29);
    EXPECT_EQ(OpcodeByName("nope"), -1);
    Program p = MustAssemble(src);
    // One empty statement comes first, so opcode n sits at 1 + n. More may follow, hence "at
    // least".
    ASSERT_GE(p.statements.size(), static_cast<size_t>(1 + kNumOpcodes));
    std::map<std::string, int> word;
    for (const char *n : {"f", "s", "v", "e", "fl", "p", "fn"})
        word[n] = p.globalDefs[p.FindGlobalDef(n)].offset;
    for (int op = 0; op < kNumOpcodes; op++) {
        const Statement &s = p.statements[1 + op];
        const OpcodeInfo *info = GetOpcodeInfo(op);
        EXPECT_EQ(s.op, op) << info->name;
        const int16_t ops[3] = {s.a, s.b, s.c};
        for (int k = 0; k < 3; k++) {
            // An unused slot must be written as 0, a branch keeps its distance of 1, and the rest
            // hold the word of the global for their type.
            int want = info->slot[k] == Slot::None     ? 0
                       : info->slot[k] == Slot::Branch ? 1
                                                       : word[byType.at(info->type[k])];
            EXPECT_EQ(ops[k], want) << info->name << k;
        }
    }
    // Spot checks against the numbering of the instruction set.
    EXPECT_EQ(OpcodeByName("STATE"), 60);
    EXPECT_EQ(OpcodeByName("CALL0"), 51);
    EXPECT_EQ(OpcodeByName("RETURN"), 43);
    EXPECT_EQ(OpcodeByName("ADDRESS"), 30);
    EXPECT_EQ(OpcodeByName("STOREP_V"), 38);
    EXPECT_EQ(OpcodeByName("INDIRECT_V"), 25);
    EXPECT_EQ(OpcodeByName("IFNOT"), 50);
    // The trace name leaves out the type ending, so the typed forms of INDIRECT share one name.
    // Opcodes without such an ending keep theirs.
    EXPECT_STREQ(TraceName(OP_INDIRECT_F), "INDIRECT");
    EXPECT_STREQ(TraceName(OP_INDIRECT_FNC), "INDIRECT");
    EXPECT_STREQ(TraceName(OP_ADDRESS), "ADDRESS");
    EXPECT_STREQ(TraceName(OP_DONE), "DONE");
}

// Each statement uses a different kind of literal. The test follows the operand to the word it
// names and compares what is stored there.
TEST(ProgAsm, LiteralsBecomeSharedConstantWords) {
    Program p = MustAssemble("include \"engine.qasm\"\n"
                             "function f() {\n"
                             "    add_f 2.5, 2.5, $37\n"
                             "    store_v '1 -2 3.5', parm1\n"
                             "    store_s \"text\", parm2\n"
                             "    store_fld .origin, parm3\n"
                             "    store_ent %7, parm4\n"
                             "    store_s \"\", parm5\n"
                             "    store_f -0.25, parm6\n"
                             "}\n");
    int first = p.functions[p.FindFunction("f")].firstStatement;
    const Statement *s = &p.statements[first];
    // Sharing matters because each constant takes a word in the globals, and operands have only 16
    // bits to name one.
    EXPECT_EQ(s[0].a, s[0].b) << "equal literals share one word";
    EXPECT_GE(s[0].a, 92) << "constants lie behind the named globals";
    EXPECT_EQ(p.GlobalWord(s[0].a), Bits(2.5f));
    // A vector literal takes three words in a row, and the operand names the first.
    EXPECT_EQ(p.GlobalFloat(s[1].a), 1.0f);
    EXPECT_EQ(p.GlobalFloat(s[1].a + 1), -2.0f);
    EXPECT_EQ(p.GlobalFloat(s[1].a + 2), 3.5f);
    EXPECT_EQ(p.String(static_cast<int32_t>(p.GlobalWord(s[2].a))), "text");
    // The literal .origin stores the field's offset, which is 10 in the engine's layout.
    EXPECT_EQ(p.GlobalWord(s[3].a), 10u);
    // A % literal is stored as the plain integer 7, not as the bits of the float 7.
    EXPECT_EQ(p.GlobalWord(s[4].a), 7u);
    EXPECT_EQ(p.GlobalWord(s[5].a), 0u) << "the empty string is offset 0";
    EXPECT_EQ(p.GlobalFloat(s[6].a), -0.25f);
    // The listing turns a constant word back into a literal that can be assembled again. The
    // opcode's operand type tells it to read three floats here and one in the next check.
    EXPECT_EQ(DisassembleStatement(p, first + 1), "store_v '1 -2 3.5', parm1");
    EXPECT_EQ(DisassembleStatement(p, first + 6), "store_f -0.25, parm6");
}

TEST(ProgAsm, ErrorsNameTheLineAndTheFault) {
    const std::string pre = "include \"engine.qasm\"\n"; // line 1
    struct Case {
        const char *what;
        std::string body;
        // Only a part of the message is compared, so the wording around it can change without
        // breaking the case.
        const char *message;
        int line;
    } cases[] = {
        {"undefined label", "function f() {\n    goto nowhere\n}\n", "undefined label 'nowhere'", 3},
        {"undefined name", "function f() {\n    add_f a, 1, $37\n}\n", "undefined name 'a'", 3},
        {"undefined field", "function f() {\n    store_fld .nofield, parm1\n}\n", "undefined field 'nofield'",
         3},
        {"undefined function value", "global function g = missing\n", "undefined function 'missing'", 2},
        {"too few operands", "function f() {\n    add_f time, 1\n}\n", "add_f takes 3 operands, got 2", 3},
        {"too many operands", "function f() {\n    call0 f, f\n}\n", "call0 takes 1 operand, got 2", 3},
        {"missing branch", "function f() {\n    goto\n}\n", "goto takes 1 operand, got 0", 3},
        {"return with two", "function f() {\n    return time, time\n}\n",
         "return takes at most 1 operand, got 2", 3},
        {"duplicate global", "global float time\n", "duplicate definition of 'time'", 2},
        {"duplicate component", "global vector a\nglobal float a_y\n", "duplicate definition of 'a_y'", 3},
        {"duplicate field", "field float health\n", "duplicate definition of field 'health'", 2},
        {"duplicate function", "function f() {\n}\nfunction f() {\n}\n", "duplicate definition of 'f'", 4},
        {"function over a global", "function time() {\n}\n", "duplicate definition of 'time'", 2},
        {"entry word bound twice", "function StartFrame() {\n}\nbuiltin StartFrame = 3\n",
         "duplicate definition of 'StartFrame'", 4},
        {"duplicate label", "function f() {\na:\na:\n}\n", "duplicate label 'a'", 4},
        {"duplicate local", "function f(float x) {\n    local float x\n}\n", "duplicate definition of 'x'",
         3},
        {"parameter over a component", "function f(vector v, float v_y) {\n}\n",
         "duplicate definition of 'v_y'", 2},
        {"local over a component", "function f(vector v) {\n    local float v_z\n}\n",
         "duplicate definition of 'v_z'", 3},
        {"word taken", "global float late @30\n", "wants word 30", 2},
        {"field word taken", "field float late @50\n", "wants word 50", 2},
        {"statement outside", "add_f time, time, time\n", "outside a function", 2},
        {"unknown mnemonic", "function f() {\n    frobnicate\n}\n", "unknown mnemonic 'frobnicate'", 3},
        {"vector operand", "function f() {\n    add_v time, time, time\n}\n", "must be a vector", 3},
        {"vector literal size", "function f() {\n    store_v 1, parm1\n}\n", "must be a vector", 3},
        {"nine parameters",
         "function f(float a, float b, float c, float d, float e, float g, float h, float i, float j) {\n}\n",
         "more than eight parameters", 2},
        {"end inside function", "function f() {\n", "end of file inside function 'f'", 2},
        {"missing include", "include \"nothere.qasm\"\n", "include file 'nothere.qasm' not found", 2},
        {"bad builtin number", "builtin b = 0\n", "positive integer", 2},
        {"unterminated string", "global string s = \"abc\n", "unterminated string", 2},
        {"bad type", "global flaot x\n", "unknown type 'flaot'", 2},
        {"raw word out of range", "function f() {\n    store_f $9999, time\n}\n", "beyond the program", 3},
        {"branch outside", "function f() {\n    goto +100\n}\n", "outside the program", 3},
    };
    for (const Case &c : cases) {
        Result r = Assemble(pre + c.body, {kProgsDir}, "err.qasm");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
        // rfind with position 0 looks at the start of the text only, so the message must begin
        // with the file name and the line.
        EXPECT_EQ(r.error.rfind("err.qasm:" + std::to_string(c.line) + ":", 0), 0u)
            << c.what << ": " << r.error;
        // A failed run must leave no bytes, or a caller could write out half a program.
        EXPECT_TRUE(r.bytes.empty()) << c.what;
    }
}

// The second include of common.qasm would define shared_value twice, and main.qasm includes
// itself, which would never end. Both work only because a file is taken once.
TEST(ProgAsm, IncludesAreSearchedAndTakenOnce) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("lib/common.qasm"),
                           "include \"engine.qasm\"\nglobal float shared_value = 7\n");
    testsupport::WriteFile(dir.file("src/main.qasm"),
                           "include \"engine.qasm\"\ninclude \"common.qasm\"\n"
                           "include \"common.qasm\"\ninclude \"main.qasm\"\nfunction f() {\n"
                           "    return shared_value\n}\n");
    // Not found without the directories.
    Result r = AssembleFile(dir.file("src/main.qasm"));
    EXPECT_FALSE(r.ok);
    // With both directories given, common.qasm comes from lib and engine.qasm from the program
    // directory.
    r = AssembleFile(dir.file("src/main.qasm"), {dir.file("lib"), kProgsDir});
    ASSERT_TRUE(r.ok) << r.error;
    Program p;
    ASSERT_TRUE(ReadProgram(r.bytes, p));
    EXPECT_EQ(p.GlobalFloat(p.globalDefs[p.FindGlobalDef("shared_value")].offset), 7.0f);
    // The record keeps the bare file name without its directories, so the output doesn't depend on
    // where the source lies.
    EXPECT_EQ(p.String(p.functions[p.FindFunction("f")].file), "main.qasm");
    // A file next to the including one wins over the include directories.
    testsupport::WriteFile(dir.file("src/common.qasm"), "global float local_value = 1\n");
    r = AssembleFile(dir.file("src/main.qasm"), {dir.file("lib"), kProgsDir});
    // The new file next to main.qasm doesn't define shared_value, so the failure itself shows
    // which of the two was read.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("undefined name 'shared_value'"), std::string::npos) << r.error;
}

TEST(ProgAsm, CommandLineToolWritesTheSameFile) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("p.qasm"), kSample);
    const std::string tool = SARDOVIN_BINARY_DIR "/tools/sardovin-progasm";
    auto run = testsupport::RunCommand(tool + " -I " + kProgsDir + " " + dir.file("p.qasm") + " " +
                                       dir.file("p.dat"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The source name must be the one the tool uses, "p.qasm": it is stored in the string table,
    // and another name would make the files differ.
    Result r = Assemble(kSample, {kProgsDir}, "p.qasm");
    ASSERT_TRUE(r.ok);
    std::string written = testsupport::ReadFile(dir.file("p.dat"));
    EXPECT_EQ(written, std::string(r.bytes.begin(), r.bytes.end()));

    testsupport::WriteFile(dir.file("bad.qasm"), "function f() {\n    goto nowhere\n}\n");
    run = testsupport::RunCommand(tool + " " + dir.file("bad.qasm") + " " + dir.file("bad.dat"));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("bad.qasm:2: undefined label 'nowhere'"), std::string::npos) << run.output;
    // Without arguments the tool has to print how it is used and fail.
    run = testsupport::RunCommand(tool);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("usage"), std::string::npos);
}

TEST(ProgAsm, ReaderRefusesLumpsOutsideTheFile) {
    Result r = Assemble(kSample, {kProgsDir});
    ASSERT_TRUE(r.ok);
    // Copies the valid file and replaces one header word, low byte first. The rest stays correct,
    // so a refusal can only come from that word.
    auto patched = [&](int word, int32_t value) {
        std::vector<uint8_t> b = r.bytes;
        for (int i = 0; i < 4; i++)
            b[word * 4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        return b;
    };
    // The lumps fill the file exactly, so one byte cut off the end already breaks the last of
    // them. 0x7FFFFFFF statements of 8 bytes pass the range of 32 bits, which tests that the
    // reader's size check doesn't wrap. The last case starts the globals at the end of the file,
    // where no word is left for them.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short header", std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + 59)},
        {"truncated", std::vector<uint8_t>(r.bytes.begin(), r.bytes.end() - 1)},
        {"huge statement count", patched(3, 0x7FFFFFFF)},
        {"negative offset", patched(4, -8)},
        {"negative count", patched(9, -1)},
        {"globals past the end", patched(12, static_cast<int32_t>(r.bytes.size()))},
    };
    for (const Case &c : cases) {
        Program p;
        std::string err;
        EXPECT_FALSE(ReadProgram(c.bytes, p, &err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
    }
    // The untouched bytes must still be accepted, which shows that the changes caused the refusals
    // above.
    Program p;
    EXPECT_TRUE(ReadProgram(r.bytes, p));
}

TEST(ProgAsm, DemoProgramHasTheEngineEntryPoints) {
    std::string data = testsupport::ReadFile(SARDOVIN_BINARY_DIR "/demo/test/progs.dat");
    ASSERT_FALSE(data.empty()) << "the demo build writes progs.dat";
    Program p;
    std::string err;
    ASSERT_TRUE(ReadProgram(std::vector<uint8_t>(data.begin(), data.end()), p, &err)) << err;
    EXPECT_EQ(p.version, 6);
    EXPECT_EQ(p.layout, kLayoutStandard);
    // A lower limit only, as the demo may add its own fields behind the engine's 102 words.
    EXPECT_GE(p.entityFields, 102);
    // The order matters: entry i is checked against word 83 + i, so StartFrame belongs to 83 and
    // SetChangeParms to 91.
    const char *entries[] = {"StartFrame",       "PlayerPreThink", "PlayerPostThink",
                             "ClientKill",       "ClientConnect",  "PutClientInServer",
                             "ClientDisconnect", "SetNewParms",    "SetChangeParms"};
    for (int i = 0; i < 9; i++) {
        int f = p.FindFunction(entries[i]);
        ASSERT_GT(f, 0) << entries[i];
        EXPECT_EQ(p.GlobalWord(83 + i), static_cast<uint32_t>(f)) << entries[i];
        // A builtin would have a negative number here, so this demands a function with code.
        EXPECT_GT(p.functions[f].firstStatement, 0);
    }
    for (const char *spawn : {"worldspawn", "info_player_start", "sum_to"}) {
        int f = p.FindFunction(spawn);
        ASSERT_GT(f, 0) << spawn;
        EXPECT_GT(p.functions[f].firstStatement, 0) << spawn;
    }
}
