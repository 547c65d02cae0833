// The game-logic VM: program sets, edicts, the interpreter, edict text and the builtin table.
#pragma once
#include "core.h"
#include "server/server.h"
#include <cstdint>
#include <cstdio>
#include <vector>

// ---- program file records ----

enum : int {
    PROG_VERSION = 6,
    PROG_LAYOUT_STANDARD = 5927,
    PROG_LAYOUT_ENHANCED = 65093,
    PROG_HEADER_WORDS = 15,
    MAX_PARMS = 8,
    DEF_SAVEGLOBAL = 0x8000,
};

enum EvType : int {
    ev_void,
    ev_string,
    ev_float,
    ev_vector,
    ev_entity,
    ev_field,
    ev_function,
    ev_pointer,
};

// Opcode numbers, in the order of the file format.
enum : int {
    OP_DONE,
    OP_MUL_F,
    OP_MUL_V,
    OP_MUL_FV,
    OP_MUL_VF,
    OP_DIV_F,
    OP_ADD_F,
    OP_ADD_V,
    OP_SUB_F,
    OP_SUB_V,
    OP_EQ_F,
    OP_EQ_V,
    OP_EQ_S,
    OP_EQ_E,
    OP_EQ_FNC,
    OP_NE_F,
    OP_NE_V,
    OP_NE_S,
    OP_NE_E,
    OP_NE_FNC,
    OP_LE,
    OP_GE,
    OP_LT,
    OP_GT,
    OP_LOAD_F,
    OP_LOAD_V,
    OP_LOAD_S,
    OP_LOAD_ENT,
    OP_LOAD_FLD,
    OP_LOAD_FNC,
    OP_ADDRESS,
    OP_STORE_F,
    OP_STORE_V,
    OP_STORE_S,
    OP_STORE_ENT,
    OP_STORE_FLD,
    OP_STORE_FNC,
    OP_STOREP_F,
    OP_STOREP_V,
    OP_STOREP_S,
    OP_STOREP_ENT,
    OP_STOREP_FLD,
    OP_STOREP_FNC,
    OP_RETURN,
    OP_NOT_F,
    OP_NOT_V,
    OP_NOT_S,
    OP_NOT_ENT,
    OP_NOT_FNC,
    OP_IF,
    OP_IFNOT,
    OP_CALL0,
    OP_CALL1,
    OP_CALL2,
    OP_CALL3,
    OP_CALL4,
    OP_CALL5,
    OP_CALL6,
    OP_CALL7,
    OP_CALL8,
    OP_STATE,
    OP_GOTO,
    OP_AND,
    OP_OR,
    OP_BITAND,
    OP_BITOR,
    PR_NUM_OPCODES
};

struct ProgStatement {
    uint16_t op;
    int16_t a, b, c;
};

struct ProgDef {
    uint16_t type; // type code, with DEF_SAVEGLOBAL on globals that save games keep
    uint16_t ofs;
    int32_t name;
};

struct ProgFunction {
    int32_t first_statement; // -n: builtin n
    int32_t parm_start;
    int32_t locals;
    int32_t profile;
    int32_t name;
    int32_t file;
    int32_t numparms;
    uint8_t parm_size[MAX_PARMS];
};

// One word of the globals or of an edict's program variables.
union PrWord {
    float f;
    int32_t i;
};

// One loaded program, decoded from its file into tables of its own (so that the effects and console
// sets outlive the level memory, and the appended function record has room).
struct ProgSet {
    int loaded;
    int32_t version;
    int32_t layout;   // header word 1
    int entityfields; // header word 14
    int filesize;
    std::vector<ProgStatement> statements;
    std::vector<ProgDef> globaldefs;
    std::vector<ProgDef> fielddefs;
    std::vector<ProgFunction> functions; // the file's records and the appended builtin-120 record
    std::vector<char> strings;
    std::vector<PrWord> globals;
};

enum : int { PR_SET_SERVER, PR_SET_CLOGIC, PR_SET_FX, PR_SET_CONPROC, PR_NUM_SETS };

// Fixed global words the engine reads and writes.
enum : int {
    OFS_NULL = 0,
    OFS_RETURN = 1,
    OFS_PARM0 = 4, // parameter n (0-based) starts at OFS_PARM0 + 3n
    GLOBAL_SELF = 28,
    GLOBAL_OTHER = 29,
    GLOBAL_TIME = 31,
    GLOBAL_FRAMETIME = 32,
    GLOBAL_FORCE_RETOUCH = 33,
    GLOBAL_MAPNAME = 34,
    GLOBAL_DEATHMATCH = 35,
    GLOBAL_COOP = 36,
    GLOBAL_SERVERFLAGS = 38,
    GLOBAL_PARM1 = 43, // spawn parameters 1-16
    GLOBAL_V_FORWARD = 59,
    GLOBAL_V_UP = 62,
    GLOBAL_V_RIGHT = 65,
    GLOBAL_TRACE_ALLSOLID = 68,
    GLOBAL_MSG_ENTITY = 81,
    GLOBAL_STARTFRAME = 83,
    PR_ENGINE_GLOBALS = 92, // a program must have at least the words the engine uses
};

// Fixed words of an edict's program variables.
enum : int {
    EV_MODELINDEX = 0,
    EV_ABSMIN = 1,
    EV_ABSMAX = 4,
    EV_MOVETYPE = 8,
    EV_SOLID = 9,
    EV_ORIGIN = 10,
    EV_ANGLES = 19,
    EV_CLASSNAME = 28,
    EV_MODEL = 29,
    EV_FRAME = 30,
    EV_SKIN = 31,
    EV_EFFECTS = 32,
    EV_TOUCH = 42,
    EV_USE = 43,
    EV_THINK = 44,
    EV_BLOCKED = 45,
    EV_NEXTTHINK = 46,
    EV_HEALTH = 48,
    EV_WEAPON = 50,
    EV_TAKEDAMAGE = 59,
    EV_NETNAME = 74,
    EV_COLORMAP = 77,
    EV_SPAWNFLAGS = 89,
    PR_ENGINE_FIELDS = 102,          // words 0-101 of the standard layout
    PR_ENGINE_FIELDS_ENHANCED = 112, // and 110, 111 of the enhanced one
};

enum : int {
    MAX_EDICTS = 2048,
    PR_NUM_BUILTINS = 176,
    PR_MAX_STACK_DEPTH = 32,
    PR_LOCALSTACK_SIZE = 2048,
    PR_RUNAWAY = 1000000,
    PR_SELFCALL = -120, // the function value that calls builtin 120
};

// Engine-made strings are values from here on, indexing the engine string table; every program
// string lump is smaller (the loader refuses a larger one), whichever set is active.
constexpr int32_t PR_ENGINE_STRING_BASE = 0x40000000;
enum { PR_TEMP_STRING_SIZE = 128 };

// ---- edicts ----

struct EdictLink {
    EdictLink *prev, *next;
};

// The engine part of an edict. The program variables live in a parallel array (pr_edictwords) so
// that no pointer ever sits inside VM memory; an entity value is number * pr_edictstride.
struct edict {
    int free;
    EdictLink area; // both null when unlinked
    int num_leafs;
    uint16_t leafnums[256];
    struct {
        vec3_t origin;
        vec3_t angles;
        int modelindex, frame, colormap, skin, effects;
    } baseline;
    float freetime;
};

// Byte offsets of the extension fields inside the program variables; 0 when the program lacks one.
struct ExtensionFields {
    int ammo_shells1, ammo_nails1, ammo_lava_nails, ammo_rockets1, ammo_multi_rockets, ammo_cells1,
        ammo_plasma;
    int nodrawtoclient, drawonlytoclient;
    int alpha, renderamt, scale, glow_size, glow_red, glow_green, glow_blue;
    int items2, gravity, autoanimagic, autoanimagic_lowframe, targetname;
};

// ---- state ----

extern ProgSet pr_sets[PR_NUM_SETS];
extern int pr_activeset; // index of the active set
extern ProgSet *progs;   // the active set
// Views of the active set's tables.
extern ProgStatement *pr_statements;
extern ProgFunction *pr_functions;
extern int pr_numfunctions;
extern char *pr_strings;
extern int pr_stringsize;
extern PrWord *pr_globals;
extern int pr_numglobals;
extern unsigned short pr_crc; // CRC-16 of the file loaded last
extern int pr_edict_size;     // the server program's edict size (engine part + 4 per field word)

extern PrWord *pr_edictwords; // the program variables of all MAX_EDICTS edicts
extern int pr_edictfields;    // field words per edict (the server program's)
extern int pr_edictstride;    // bytes between two edicts in VM values (4 per field word)
extern int pr_edictbytes;     // MAX_EDICTS * pr_edictstride once the array exists, else 0
extern ExtensionFields pr_ext;

extern Cvar nomonsters, gamecfg, scratch1, scratch2, scratch3, scratch4, savedgamecfg, saved1, saved2, saved3,
    saved4;

// Interpreter state.
struct PrStackEntry {
    int s;
    ProgFunction *f;
};
extern PrStackEntry pr_stack[PR_MAX_STACK_DEPTH];
extern int pr_depth;
extern int pr_localstack_used;
extern int pr_xstatement;
extern ProgFunction *pr_xfunction;
extern int pr_trace;
extern int pr_argc;

typedef void (*builtin_t)();
extern builtin_t pr_builtins[PR_NUM_BUILTINS];
extern const int pr_numbuiltins;

// ---- program sets (pr_load.cpp) ----

int PR_LoadProgset(const char *path, int set, int expectedLayout);
// The loader's work on a file already in memory; PR_LoadProgset reads the file and calls this.
int PR_LoadProgsetFromMemory(const char *path, const byte *data, int size, int set, int expectedLayout);
void PR_LoadGameLogic();
int PR_SelectProgSet(int set);
ProgFunction *PR_FindFunctionByName(const char *name);
ProgDef *PR_FindGlobalDef(const char *name);
ProgDef *PR_FindFieldDef(const char *name);
ProgDef *PR_FieldDefAtOffset(int ofs);
ProgDef *PR_GlobalDefAtOffset(int ofs);
int PR_CallByNameInSet(int set, const char *name);
int PR_CallIfDefined(const char *name);
void PR_Startup();
// The frame-time word of the server program's globals.
void PR_SetFrameTimeGlobal(float frametime);
// After a recoverable error: call depth and local stack back to empty, the server set active.
void PR_ResetAfterError();

// Strings: program values to text and engine-made texts to values.
const char *PR_GetString(int32_t value); // "" for a value that names no string
enum PrStringLife { PR_STR_LEVEL, PR_STR_PERMANENT };
int32_t PR_NewEngineString(const char *text, PrStringLife life);
void PR_FreeLevelStrings();                 // at every level load
int32_t PR_SetTempString(const char *text); // the one temporary-string buffer (cut to 127 characters)
char *PR_TempStringBuffer();

// ---- edicts (pr_edict.cpp) ----

// Allocates the edict array for MAX_EDICTS edicts on the hunk, in the server program's layout.
void ED_AllocateArray();
edict *EDICT_NUM(int n);
int NUM_FOR_EDICT(edict *e);
// The edict's program variables; inline, as every entity field read goes through it.
inline PrWord *ED_Vars(edict *e) {
    return pr_edictwords + (size_t)(e - sv.edicts) * (size_t)pr_edictfields;
}
inline int EDICT_TO_PROG(edict *e) {
    return (int)(e - sv.edicts) * pr_edictstride;
}
// An entity value from a program; a bad one is a program error.
edict *PROG_TO_EDICT(int32_t value);
edict *ED_Alloc();
void ED_Release(edict *e);
void PR_ResolveExtensionFields();
void ED_Describe(edict *e);
void ED_PrintEdict_f();
void ED_PrintEdicts();
void ED_Count_f();

// Game-program access for the console's entity commands `trigger` and `triggerlist`.
int ED_TargetnameField();                         // byte offset of the extension field, 0 when missing
const char *ED_FieldString(edict *e, int offset); // text of a string field ("" when unset)
int ED_TouchFunction(edict *e);                   // the touch function (entity word 42), 0 when none
void PR_SetSelf(edict *e);                        // the program's self global (null: the world)

// ---- edict text (pr_text.cpp) ----

const char *PR_ValueForFile(int type, const PrWord *val);
const char *PR_ValueForDisplay(int type, const PrWord *val);
int ED_ParseKeyValue(PrWord *base, ProgDef *key, const char *text);
const char *ED_ParseEdict(const char *data, edict *ent, int clear);
const char *ED_ParseGlobals(const char *data);
void ED_Write(FILE *f, edict *ed);
void ED_WriteGlobalsBlock(FILE *f);
void ED_LoadFromFile(const char *data);
void ED_EmitStaticModel(const char *model, edict *ent);
void ED_EmitStaticAlphaEntity(const char *model, edict *ent, float defaultAlpha);
void ED_EmitAmbientSound(const char *sample, const vec3_t origin, float volume, float attenuation);

// ---- interpreter (pr_exec.cpp) ----

void PR_ExecuteProgram(int fnum);
SV_NORETURN void PR_ProgramError(const char *fmt, ...) SV_PRINTF(1, 2);
void PR_PrintStackTrace();
void PR_DumpStatement(const ProgStatement *s);
void PR_Profile_f();
const char *PR_OpcodeName(int op);
