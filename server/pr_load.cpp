// Game-logic program files: the loader with its checks, the four program sets, the active set and
// its views, the look-ups by name and offset, calls by name, engine-made strings and start-up.
#include "server.h"
#include "core/localclient.h"

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// Decodes a program image into a local ProgSet, validates it, moves it into its slot here and
// makes that slot active. The pointers below are views into the active set's vectors, so the
// look-ups, calls and string reads work on whichever set PR_SelectProgSet bound last. A call into
// another set switches the views and puts them back afterwards. Strings made by the engine live
// outside the sets, and their values start at PR_ENGINE_STRING_BASE, above the offsets a program's
// own string lump may use.
ProgSet pr_sets[PR_NUM_SETS];
// Changes together with the views in PR_SelectProgSet; setting it alone would leave the pointers
// on another set's tables.
int pr_activeset = PR_SET_SERVER;
ProgSet *progs;
ProgStatement *pr_statements;
ProgFunction *pr_functions;
int pr_numfunctions;
char *pr_strings;
int pr_stringsize;
PrWord *pr_globals;
int pr_numglobals;
// Belongs to the image loaded last, not to the active set, and is written before validation, so a
// refused file changes it too. PR_LoadGameLogic loads progs.dat last, which leaves that file's
// value here.
unsigned short pr_crc;
// Size of one server edict with its fields. PR_LoadGameLogic sets it, and selecting another set
// does not change it.
int pr_edict_size;

Cvar nomonsters = {"nomonsters", "0"};
Cvar gamecfg = {"gamecfg", "0"};
Cvar scratch1 = {"scratch1", "0"};
Cvar scratch2 = {"scratch2", "0"};
Cvar scratch3 = {"scratch3", "0"};
Cvar scratch4 = {"scratch4", "0"};
Cvar savedgamecfg = {"savedgamecfg", "0"};
Cvar saved1 = {"saved1", "0"};
Cvar saved2 = {"saved2", "0"};
Cvar saved3 = {"saved3", "0"};
Cvar saved4 = {"saved4", "0"};

namespace {

// Engine-made strings. Slot 0 is the temporary-string buffer; deque elements never move, so a
// text stays where it is while others are added.
struct EngineString {
    std::string text;
    PrStringLife life;
    // False while the slot waits in pr_engineStringFree; PR_GetString then stops returning its
    // text.
    bool used;
};
// A string's value is PR_ENGINE_STRING_BASE plus its index here, so slots are marked unused and
// never erased: erasing one would shift the values of those behind it.
std::deque<EngineString> pr_engineStrings;
// Map and save loads repeat the same values: an equal text of the same life is shared.
std::unordered_map<std::string, int32_t> pr_engineStringIndex[2];
std::vector<size_t> pr_engineStringFree; // slots of released level strings
char pr_tempString[PR_TEMP_STRING_SIZE];

// ---- little-endian readers over the file image (every caller has checked the range) ----

int32_t ReadI32(const byte *p) {
    // The bytes are widened to unsigned before the shift, because a top byte of 128 or more
    // shifted by 24 would overflow a signed int. Reading byte by byte also works at any alignment
    // and on any host byte order.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}
uint16_t ReadU16(const byte *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// What each operand of an opcode is: unused, one global word, three global words (a vector), or a
// branch count relative to the statement.
enum OperandKind : uint8_t { K_NONE, K_WORD, K_VEC, K_BRANCH };
struct OperandUse {
    OperandKind a, b, c;
};
// Indexed by opcode, so the rows must keep the numeric order of the opcodes. A row missing at the
// end would be filled with K_NONE, and that opcode's operands would pass unchecked.
constexpr OperandUse kOperands[PR_NUM_OPCODES] = {
    {K_VEC, K_NONE, K_NONE},    // DONE (a optional: word 0 is the null operand)
    {K_WORD, K_WORD, K_WORD},   // MUL_F
    {K_VEC, K_VEC, K_WORD},     // MUL_V
    {K_WORD, K_VEC, K_VEC},     // MUL_FV
    {K_VEC, K_WORD, K_VEC},     // MUL_VF
    {K_WORD, K_WORD, K_WORD},   // DIV
    {K_WORD, K_WORD, K_WORD},   // ADD_F
    {K_VEC, K_VEC, K_VEC},      // ADD_V
    {K_WORD, K_WORD, K_WORD},   // SUB_F
    {K_VEC, K_VEC, K_VEC},      // SUB_V
    {K_WORD, K_WORD, K_WORD},   // EQ_F
    {K_VEC, K_VEC, K_WORD},     // EQ_V
    {K_WORD, K_WORD, K_WORD},   // EQ_S
    {K_WORD, K_WORD, K_WORD},   // EQ_E
    {K_WORD, K_WORD, K_WORD},   // EQ_FNC
    {K_WORD, K_WORD, K_WORD},   // NE_F
    {K_VEC, K_VEC, K_WORD},     // NE_V
    {K_WORD, K_WORD, K_WORD},   // NE_S
    {K_WORD, K_WORD, K_WORD},   // NE_E
    {K_WORD, K_WORD, K_WORD},   // NE_FNC
    {K_WORD, K_WORD, K_WORD},   // LE
    {K_WORD, K_WORD, K_WORD},   // GE
    {K_WORD, K_WORD, K_WORD},   // LT
    {K_WORD, K_WORD, K_WORD},   // GT
    {K_WORD, K_WORD, K_WORD},   // INDIRECT_F
    {K_WORD, K_WORD, K_VEC},    // INDIRECT_V
    {K_WORD, K_WORD, K_WORD},   // INDIRECT_S
    {K_WORD, K_WORD, K_WORD},   // INDIRECT_E
    {K_WORD, K_WORD, K_WORD},   // INDIRECT_FLD
    {K_WORD, K_WORD, K_WORD},   // INDIRECT_FNC
    {K_WORD, K_WORD, K_WORD},   // ADDRESS
    {K_WORD, K_WORD, K_NONE},   // STORE_F
    {K_VEC, K_VEC, K_NONE},     // STORE_V
    {K_WORD, K_WORD, K_NONE},   // STORE_S
    {K_WORD, K_WORD, K_NONE},   // STORE_ENT
    {K_WORD, K_WORD, K_NONE},   // STORE_FLD
    {K_WORD, K_WORD, K_NONE},   // STORE_FNC
    {K_WORD, K_WORD, K_NONE},   // STOREP_F
    {K_VEC, K_WORD, K_NONE},    // STOREP_V
    {K_WORD, K_WORD, K_NONE},   // STOREP_S
    {K_WORD, K_WORD, K_NONE},   // STOREP_ENT
    {K_WORD, K_WORD, K_NONE},   // STOREP_FLD
    {K_WORD, K_WORD, K_NONE},   // STOREP_FNC
    {K_VEC, K_NONE, K_NONE},    // RETURN
    {K_WORD, K_NONE, K_WORD},   // NOT_F
    {K_VEC, K_NONE, K_WORD},    // NOT_V
    {K_WORD, K_NONE, K_WORD},   // NOT_S
    {K_WORD, K_NONE, K_WORD},   // NOT_ENT
    {K_WORD, K_NONE, K_WORD},   // NOT_FNC
    {K_WORD, K_BRANCH, K_NONE}, // IF
    {K_WORD, K_BRANCH, K_NONE}, // IFNOT
    {K_WORD, K_NONE, K_NONE},   // CALL0
    {K_WORD, K_NONE, K_NONE},   // CALL1
    {K_WORD, K_NONE, K_NONE},   // CALL2
    {K_WORD, K_NONE, K_NONE},   // CALL3
    {K_WORD, K_NONE, K_NONE},   // CALL4
    {K_WORD, K_NONE, K_NONE},   // CALL5
    {K_WORD, K_NONE, K_NONE},   // CALL6
    {K_WORD, K_NONE, K_NONE},   // CALL7
    {K_WORD, K_NONE, K_NONE},   // CALL8
    {K_WORD, K_WORD, K_NONE},   // STATE
    {K_BRANCH, K_NONE, K_NONE}, // GOTO
    {K_WORD, K_WORD, K_WORD},   // AND
    {K_WORD, K_WORD, K_WORD},   // OR
    {K_WORD, K_WORD, K_WORD},   // BITAND
    {K_WORD, K_WORD, K_WORD},   // BITOR
};

// The save flag shares the type word and is masked off first; otherwise a saved vector would count
// as one word instead of three.
int TypeWords(int type) {
    return (type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1;
}

// Everything the interpreter and the edict code later take on trust is checked here, so that a bad
// file is refused before any of it is used. Returns an empty text when the program is sound.
std::string ValidateProgram(const ProgSet &p, int fileFunctions) {
    char why[160];
    const int numStatements = (int)p.statements.size();
    const int numGlobals = (int)p.globals.size();
    const int strSize = (int)p.strings.size();

    // The size test comes first because the second one reads the last byte. With a 0 at the end, a
    // string starting at any offset inside the lump stops within it.
    if (strSize < 1 || p.strings[strSize - 1] != 0) return "the string lump does not end with a 0 byte";
    // PR_GetString tries the program's lump before the engine strings, so a lump reaching the base
    // would hide engine values.
    if (strSize >= PR_ENGINE_STRING_BASE) return "the string lump is too large";
    if (numGlobals < PR_ENGINE_GLOBALS) return "fewer globals than the engine uses";
    int minFields = p.layout == PROG_LAYOUT_ENHANCED ? PR_ENGINE_FIELDS_ENHANCED : PR_ENGINE_FIELDS;
    // Definition offsets are 16-bit in the file, and the minimum depends on the layout because the
    // enhanced one has its own set of engine fields.
    if (p.entityfields < minFields || p.entityfields > 0xFFFF) return "bad entity field word count";
    if (numStatements < 1) return "no statements";
    if (fileFunctions < 1) return "no functions";

    auto nameOk = [&](int32_t ofs) { return ofs >= 0 && ofs < strSize; };
    // The sum is made in 64 bits so that a large offset cannot wrap. With 100 globals a vector at
    // 97 passes, as 97 + 3 is 100, and one at 98 is refused.
    auto wordOk = [&](int w, int count) { return w >= 0 && (int64_t)w + count <= numGlobals; };

    for (int i = 0; i < numStatements; i++) {
        const ProgStatement &s = p.statements[i];
        // Must come before the table look-up below, which the opcode indexes.
        if (s.op >= PR_NUM_OPCODES) {
            snprintf(why, sizeof why, "statement %i has the bad opcode %i", i, s.op);
            return why;
        }
        const OperandUse &use = kOperands[s.op];
        const OperandKind kinds[3] = {use.a, use.b, use.c};
        const int16_t values[3] = {s.a, s.b, s.c};
        for (int k = 0; k < 3; k++) {
            bool ok = true;
            switch (kinds[k]) {
            case K_NONE: break;
            case K_WORD: ok = wordOk(values[k], 1); break;
            case K_VEC: ok = wordOk(values[k], 3); break;
            // A branch counts from its own statement: at statement 10 the operand -3 leads to
            // statement 7. Landing outside the table in either direction is refused.
            case K_BRANCH: ok = i + values[k] >= 0 && i + values[k] < numStatements; break;
            }
            if (!ok) {
                snprintf(why, sizeof why, "statement %i operand %c (%i) is out of range", i, "abc"[k],
                         values[k]);
                return why;
            }
        }
    }
    // Only a return or a jump may end the statements: anything else would run past the last one.
    int lastOp = p.statements[numStatements - 1].op;
    if (lastOp != OP_DONE && lastOp != OP_RETURN && lastOp != OP_GOTO)
        return "the last statement falls through past the end";

    // The function vector already has one more record than the file, still blank at this point, so
    // the loop runs to the file's count and not to the vector's size.
    for (int i = 0; i < fileFunctions; i++) {
        const ProgFunction &f = p.functions[i];
        if (!nameOk(f.name) || !nameOk(f.file)) {
            snprintf(why, sizeof why, "function %i has a bad name offset", i);
            return why;
        }
        // Negative values pass, since they mark a builtin and not a position among the statements.
        if (f.first_statement >= numStatements) {
            snprintf(why, sizeof why, "function %i starts past the statements", i);
            return why;
        }
        // The locals of one call must also fit the local stack by themselves.
        if (f.locals < 0 || f.parm_start < 0 || (int64_t)f.parm_start + f.locals > numGlobals ||
            f.locals > PR_LOCALSTACK_SIZE) {
            snprintf(why, sizeof why, "function %i has its locals outside the globals", i);
            return why;
        }
        if (f.numparms < 0 || f.numparms > MAX_PARMS) {
            snprintf(why, sizeof why, "function %i has %i parameters", i, f.numparms);
            return why;
        }
        int parmWords = 0;
        for (int j = 0; j < f.numparms; j++) {
            if (f.parm_size[j] > 3) {
                snprintf(why, sizeof why, "function %i parameter %i has size %i", i, j, f.parm_size[j]);
                return why;
            }
            parmWords += f.parm_size[j];
        }
        // Parameters matter here for functions that have statements. Sizes 1, 3 and 1 make 5
        // words, so with 100 globals a parm_start of 96 is refused, as 96 + 5 is 101.
        if (f.first_statement >= 0 && (int64_t)f.parm_start + parmWords > numGlobals) {
            snprintf(why, sizeof why, "function %i has its parameters outside the globals", i);
            return why;
        }
    }
    for (size_t i = 0; i < p.globaldefs.size(); i++) {
        const ProgDef &d = p.globaldefs[i];
        if (!nameOk(d.name) || !wordOk(d.ofs, TypeWords(d.type))) {
            snprintf(why, sizeof why, "global definition %zu is out of range", i);
            return why;
        }
    }
    for (size_t i = 0; i < p.fielddefs.size(); i++) {
        const ProgDef &d = p.fielddefs[i];
        // This case stops the engine instead of refusing the file.
        if (d.type & DEF_SAVEGLOBAL) Sys_FatalError("PR_LoadProgset: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
        if (!nameOk(d.name) || d.ofs + TypeWords(d.type) > p.entityfields) {
            snprintf(why, sizeof why, "field definition %zu is out of range", i);
            return why;
        }
    }
    return "";
}

// Points the active views at a set's tables.
void BindViews(ProgSet *p) {
    // The pointers stay valid until the set's vectors are replaced, so a reload of the active set
    // has to bind again.
    progs = p;
    pr_statements = p->statements.data();
    pr_functions = p->functions.data();
    // Counts the record the loader appended, so it is one more than the file's own function count.
    pr_numfunctions = (int)p->functions.size();
    pr_strings = p->strings.data();
    pr_stringsize = (int)p->strings.size();
    pr_globals = p->globals.data();
    pr_numglobals = (int)p->globals.size();
}

// The field words follow the edict header, 4 bytes each. The result is above 0 for a validated
// set, which lets callers use 0 for failure.
int EdictSizeFor(const ProgSet &p) {
    return (int)sizeof(edict) + 4 * p.entityfields;
}

} // namespace

// ---- loading ----

int PR_LoadProgset(const char *path, int set, int expectedLayout) {
    // The loader copies what it needs into vectors, so the file image is released below whether
    // the load succeeded or was refused.
    int mark = Hunk_HighMark();
    byte *data = COM_LoadFile(2, path);
    if (!data) {
        Con_PrintFormatted("Can't load %s gamelogic\n", path);
        return 0;
    }
    int size = com_filesize;
    int result = PR_LoadProgsetFromMemory(path, data, size, set, expectedLayout);
    Hunk_FreeToHighMark(mark);
    return result;
}

// Returns the edict size, or 0 for a refused image. The decoding works on a local set, so a
// refusal leaves the program already in the slot as it was. A wrong version or an unsupported
// layout is fatal instead.
int PR_LoadProgsetFromMemory(const char *path, const byte *data, int size, int set, int expectedLayout) {
    if (set < 0 || set >= PR_NUM_SETS) Sys_FatalError("PR_LoadProgset: bad program set %i", set);
    auto refuse = [&](const std::string &why) {
        Con_PrintFormatted("%s is corrupt: %s\n", path, why.c_str());
        Con_PrintFormatted("Can't load %s gamelogic\n", path);
        return 0;
    };
    if (!data || size < PROG_HEADER_WORDS * 4) return refuse("the file is shorter than its header");

    pr_crc = CRC16_Block(data, size);

    // Word 0 is the version and word 1 the layout. Words 2 to 13 are six pairs of offset and
    // count, in the order of the lump names below, and word 14 is the number of field words per
    // entity.
    int32_t header[PROG_HEADER_WORDS];
    for (int i = 0; i < PROG_HEADER_WORDS; i++)
        header[i] = ReadI32(data + 4 * i);
    if (header[0] != PROG_VERSION)
        Sys_FatalError("%s has wrong version number (%i should be %i)", path, header[0], PROG_VERSION);
    if (header[1] == expectedLayout)
        Con_PrintFormatted(" *Loaded %s occupy %iK.\n", path, size / 1024);
    else if (header[1] == PROG_LAYOUT_ENHANCED)
        Con_PrintFormatted("Enhanced Sardovin Mod found. CRC is %i.\n", header[1]);
    else
        Sys_FatalError("Gamelogic not supported, Wrong %s file?", path);

    // Every lump must lie inside the file.
    static const int kRecordSize[6] = {8, 8, 8, 36, 1, 4};
    static const char *const kLumpName[6] = {
        "statements", "global definitions", "field definitions", "functions", "strings", "globals"};
    // Ten function records at offset 100 end at 100 + 10 * 36 = 460, so the file needs at least
    // 460 bytes. The arithmetic is 64-bit because a count from the file times 36 could overflow an
    // int. The decoding loops below depend on this check.
    for (int l = 0; l < 6; l++) {
        int64_t ofs = header[2 + 2 * l], count = header[3 + 2 * l];
        if (ofs < 0 || count < 0 || ofs + count * kRecordSize[l] > size)
            return refuse(std::string("the ") + kLumpName[l] + " lie outside the file");
    }

    ProgSet p{};
    p.version = header[0];
    p.layout = header[1];
    p.entityfields = header[14];
    p.filesize = size;

    const byte *b = data + header[2];
    p.statements.resize((size_t)header[3]);
    for (auto &s : p.statements) {
        s.op = ReadU16(b);
        s.a = (int16_t)ReadU16(b + 2);
        s.b = (int16_t)ReadU16(b + 4);
        s.c = (int16_t)ReadU16(b + 6);
        b += 8;
    }
    int fileFunctions = header[9];
    b = data + header[8];
    // The extra element is for the record appended after validation.
    p.functions.resize((size_t)fileFunctions + 1);
    for (int i = 0; i < fileFunctions; i++) {
        ProgFunction &f = p.functions[i];
        f.first_statement = ReadI32(b);
        f.parm_start = ReadI32(b + 4);
        f.locals = ReadI32(b + 8);
        f.profile = ReadI32(b + 12);
        f.name = ReadI32(b + 16);
        f.file = ReadI32(b + 20);
        f.numparms = ReadI32(b + 24);
        // The parameter sizes are single bytes behind seven 32-bit words, hence offset 28.
        memcpy(f.parm_size, b + 28, MAX_PARMS);
        b += 36;
    }
    auto readDefs = [&](std::vector<ProgDef> &defs, int ofs, int count) {
        defs.resize((size_t)count);
        const byte *q = data + ofs;
        for (auto &d : defs) {
            d.type = ReadU16(q);
            d.ofs = ReadU16(q + 2);
            d.name = ReadI32(q + 4);
            q += 8;
        }
    };
    readDefs(p.globaldefs, header[4], header[5]);
    readDefs(p.fielddefs, header[6], header[7]);
    p.strings.assign((const char *)data + header[10], (const char *)data + header[10] + header[11]);
    p.globals.resize((size_t)header[13]);
    b = data + header[12];
    for (auto &g : p.globals) {
        // The raw bits are stored through i; a float global is later read from the same word
        // through f.
        g.i = ReadI32(b);
        b += 4;
    }

    std::string why = ValidateProgram(p, fileFunctions);
    if (!why.empty()) return refuse(why);

    // The appended record: a function whose call runs builtin 120, named like the record before it.
    ProgFunction &extra = p.functions[fileFunctions];
    // Validation has ensured at least one function, so this record exists. As the appended one
    // shares its name and stands behind it, PR_FindFunctionByName returns the earlier record.
    const ProgFunction &prev = p.functions[fileFunctions - 1];
    extra = ProgFunction{};
    extra.first_statement = PR_SELFCALL;
    extra.parm_start = prev.parm_start;
    extra.name = prev.name;
    extra.file = prev.file;

    p.loaded = 1;
    // The move replaces the old vectors of this slot, so the selection that follows is needed to
    // rebind the views. Loading a set therefore also makes it active.
    pr_sets[set] = std::move(p);
    return PR_SelectProgSet(set);
}

void PR_LoadGameLogic() {
    PR_FreeLevelStrings();
    // This program is optional: on failure its slot is emptied, so that calls into it return 0
    // instead of running a program from an earlier load. A missing progs.dat below is fatal.
    if (!PR_LoadProgset("clogic.dat", PR_SET_CLOGIC, PROG_LAYOUT_STANDARD)) {
        Con_PrintFormatted("Can't load clogic.dat file!\n");
        pr_sets[PR_SET_CLOGIC] = ProgSet{};
    }
    // Loaded second so that the server set is the active one when the extension fields are
    // resolved.
    int size = PR_LoadProgset("progs.dat", PR_SET_SERVER, PROG_LAYOUT_STANDARD);
    if (!size) Sys_FatalError("PR_LoadProgset: couldn't load progs.dat");
    pr_edict_size = size;
    pr_edictfields = pr_sets[PR_SET_SERVER].entityfields;
    pr_edictstride = 4 * pr_edictfields;
    pr_edictwords = nullptr; // the spawn allocates the array for this layout
    pr_edictbytes = 0;
    PR_ResolveExtensionFields();
}

int PR_SelectProgSet(int set) {
    // A set that is not loaded leaves the current selection and views untouched.
    if (set < 0 || set >= PR_NUM_SETS || !pr_sets[set].loaded) return 0;
    pr_activeset = set;
    BindViews(&pr_sets[set]);
    return EdictSizeFor(pr_sets[set]);
}

// ---- look-ups in the active set ----

ProgFunction *PR_FindFunctionByName(const char *name) {
    // Before the first load there are no tables to search. Otherwise the first exact match wins,
    // with letter case respected.
    if (!progs) return nullptr;
    for (int i = 0; i < pr_numfunctions; i++)
        if (!strcmp(pr_strings + pr_functions[i].name, name)) return &pr_functions[i];
    return nullptr;
}

// Names are read through pr_strings, so the definitions must belong to the active set; the callers
// pass those of progs.
static ProgDef *FindDef(std::vector<ProgDef> &defs, const char *name) {
    for (auto &d : defs)
        if (!strcmp(pr_strings + d.name, name)) return &d;
    return nullptr;
}
// Matches the starting offset alone: a vector defined at 10 is not returned for 11 or 12.
static ProgDef *DefAt(std::vector<ProgDef> &defs, int ofs) {
    for (auto &d : defs)
        if (d.ofs == ofs) return &d;
    return nullptr;
}

ProgDef *PR_FindGlobalDef(const char *name) {
    return progs ? FindDef(progs->globaldefs, name) : nullptr;
}
ProgDef *PR_FindFieldDef(const char *name) {
    return progs ? FindDef(progs->fielddefs, name) : nullptr;
}
ProgDef *PR_FieldDefAtOffset(int ofs) {
    return progs ? DefAt(progs->fielddefs, ofs) : nullptr;
}
ProgDef *PR_GlobalDefAtOffset(int ofs) {
    return progs ? DefAt(progs->globaldefs, ofs) : nullptr;
}

// ---- calls by name ----

int PR_CallByNameInSet(int set, const char *name) {
    // The set that was active goes back in place afterwards, so that code of one set that reaches
    // another (a builtin, a hook) never continues on the wrong set's views.
    int previous = pr_activeset;
    // A set that is not loaded has no functions: a same-named function of the active set must
    // not run in its place.
    if (set < 0 || set >= PR_NUM_SETS || !pr_sets[set].loaded) return 0;
    if (set != pr_activeset) PR_SelectProgSet(set);
    ProgFunction *f = PR_FindFunctionByName(name);
    if (!f) {
        PR_SelectProgSet(previous);
        return 0;
    }
    // Done after the switch, so the time goes into this set's globals and not into those of the
    // caller's set.
    if (set == PR_SET_CONPROC && pr_activeset == PR_SET_CONPROC) pr_globals[GLOBAL_TIME].f = (float)LC_Time();
    // The function's number is its distance from the start of the table, which is why the look-up
    // and this subtraction must use the same set's view.
    PR_ExecuteProgram((int)(f - pr_functions));
    PR_SelectProgSet(previous);
    return 1;
}

int PR_CallIfDefined(const char *name) {
    ProgFunction *f = PR_FindFunctionByName(name);
    if (!f) return 0;
    PR_ExecuteProgram((int)(f - pr_functions));
    return 1;
}

// ---- start-up and host hooks ----

void PR_Startup() {
    pr_sets[PR_SET_SERVER] = ProgSet{};
    pr_sets[PR_SET_CLOGIC] = ProgSet{};
    Con_PrintFormatted("Load progs dat ok!\n");
    Cmd_AddCommand("edict", ED_PrintEdict_f);
    Cmd_AddCommand("edicts", ED_PrintEdicts);
    Cmd_AddCommand("edictcount", ED_Count_f);
    Cmd_AddCommand("profile", PR_Profile_f);
    // A cvar added at the top of the file has to be listed here as well to be registered.
    for (Cvar *v : {&nomonsters, &gamecfg, &scratch1, &scratch2, &scratch3, &scratch4, &savedgamecfg, &saved1,
                    &saved2, &saved3, &saved4})
        Cvar_RegisterVariable(v);
}

// Writes into the server set itself and not through pr_globals, which may point at another set at
// this moment.
void PR_SetFrameTimeGlobal(float frametime) {
    if (pr_sets[PR_SET_SERVER].loaded) pr_sets[PR_SET_SERVER].globals[GLOBAL_FRAMETIME].f = frametime;
}

// Clears the call depth, the local stack and the current function, so the next call starts from an
// empty interpreter. Selecting the server set covers a call that was cut off before
// PR_CallByNameInSet could restore the previous one.
void PR_ResetAfterError() {
    pr_depth = 0;
    pr_localstack_used = 0;
    pr_xfunction = nullptr;
    PR_SelectProgSet(PR_SET_SERVER);
}

// ---- strings ----

const char *PR_GetString(int32_t value) {
    // Low values are offsets into the active set's lump, so the same number can mean another text
    // after a switch of sets.
    if (value >= 0 && value < pr_stringsize) return pr_strings + value;
    if (value >= PR_ENGINE_STRING_BASE) {
        size_t index = (size_t)(value - PR_ENGINE_STRING_BASE);
        if (index == 0) return pr_tempString;
        if (index < pr_engineStrings.size() && pr_engineStrings[index].used)
            return pr_engineStrings[index].text.c_str();
        // PR_NewEngineString caps the slots below this base, so an extension value never matches
        // an engine slot above. Negative values and unused slots end in the empty text.
        if (value >= PR_EXT_STRING_BASE) return PR_ExtensionString(value);
    }
    return "";
}

int32_t PR_NewEngineString(const char *text, PrStringLife life) {
    // Reserves index 0 for the temporary buffer, so the first real string gets slot 1.
    if (pr_engineStrings.empty()) pr_engineStrings.push_back({"", PR_STR_PERMANENT, true}); // slot 0
    auto &index = pr_engineStringIndex[life];
    auto found = index.find(text);
    if (found != index.end()) return found->second;
    size_t slot;
    // Released slots are reused before the table grows. A value kept from an earlier level may
    // therefore name a different text later.
    if (!pr_engineStringFree.empty()) {
        slot = pr_engineStringFree.back();
        pr_engineStringFree.pop_back();
        pr_engineStrings[slot] = {text, life, true};
    } else {
        if (pr_engineStrings.size() >= (size_t)(PR_EXT_STRING_BASE - PR_ENGINE_STRING_BASE))
            Host_Error("PR_NewEngineString: too many strings");
        slot = pr_engineStrings.size();
        pr_engineStrings.push_back({text, life, true});
    }
    int32_t value = PR_ENGINE_STRING_BASE + (int32_t)slot;
    index.emplace(text, value);
    return value;
}

void PR_FreeLevelStrings() {
    // Starts at 1 to leave the temporary string's slot alone; permanent strings are skipped by
    // their life.
    for (size_t i = 1; i < pr_engineStrings.size(); i++)
        if (pr_engineStrings[i].used && pr_engineStrings[i].life == PR_STR_LEVEL) {
            pr_engineStrings[i].used = false;
            pr_engineStrings[i].text.clear();
            pr_engineStringFree.push_back(i);
        }
    // Without this, a later request for an equal text would get the value of a released slot.
    pr_engineStringIndex[PR_STR_LEVEL].clear();
}

// There is one buffer and one value for it, so each call replaces the previous temporary text for
// whoever still holds that value. Longer text is cut to fit, and text must not point into the
// buffer, since snprintf does not allow overlap.
int32_t PR_SetTempString(const char *text) {
    snprintf(pr_tempString, sizeof pr_tempString, "%s", text);
    return PR_ENGINE_STRING_BASE;
}

// For callers that build the text in place: they must stay within PR_TEMP_STRING_SIZE bytes, the
// closing 0 included. The result is read back through the value PR_ENGINE_STRING_BASE.
char *PR_TempStringBuffer() {
    return pr_tempString;
}
