// sardovin-progasm: the game-program assembler and its reader.
//
// Game logic ships as a version-6 program file ("progs.dat", "clogic.dat", ...). This assembler turns
// a small line-oriented text into such a file, and the reader/disassembler turns a file back into
// records and text, so tests and the demo build their programs from source in the repository.
//
// Text format (.qasm), one item per line; ';' or "//" start a comment that runs to the end of the line.
//
//   include "engine.qasm"          pull in another file once (searched next to the including file,
//                                  then in each include directory, -I on the command line)
//   layout 5927                    header word 1, the layout code of the engine globals and fields
//                                  (5927 standard, the default; 65093 enhanced)
//   global [saved] TYPE NAME [@W] [= VALUE]
//                                  a global definition at the next free word, or exactly at word W
//                                  (words skipped to reach W are left without a definition; a word
//                                  already taken is an error). "saved" sets the save-game bit.
//   field TYPE NAME [@W]           an entity field at the next free field word, or exactly at word W
//   builtin NAME[(PARAMS)] = N     a function whose first statement is -N (the engine's builtin N)
//   function NAME(PARAMS) {        a program function; PARAMS is "TYPE NAME, ..." (at most eight)
//     local TYPE NAME              a local word (or three) of this function, allocated after the
//                                  parameters in the function's own block
//     LABEL:                       a branch target (may share its line with a statement)
//     MNEMONIC OPERAND, ...        one statement
//   }
//
// TYPE is void, string, float, vector, entity, field, function (or func), pointer. A vector NAME also
// defines the floats NAME_x, NAME_y, NAME_z at its three words. Every function and builtin NAME owns a
// global of type function holding its index; when a global of type function with that name was already
// declared without a value (the engine's entry-function words in engine.qasm), that word is used.
//
// VALUE: a number (float), 'x y z' or three numbers (vector), "text" (string), a function name
// (function), .fieldname (field), %N (the 32-bit integer N, for any type).
//
// Mnemonics are the opcode names of the statement trace in lower or upper case (DONE, MUL_F, ...,
// BITOR); the six INDIRECT opcodes are INDIRECT_F, INDIRECT_V, INDIRECT_S, INDIRECT_E, INDIRECT_FLD
// and INDIRECT_FNC (opcodes 24-29). Operands, in the order a, b, c of the statement:
//   three-word arithmetic, comparisons, AND/OR/BIT*, INDIRECT_*, ADDRESS:  a, b, c
//   STORE_* and STOREP_* (value, destination), STATE (frame, think):       a, b
//   NOT_* (value, result):                                                  a, c
//   IF and IFNOT:  a, LABEL       GOTO: LABEL       CALL0-CALL8: function    RETURN, DONE: [a]
// An operand is a local or parameter name, a global name, a function name, a literal (number,
// 'x y z', "text", %N integer word, .fieldname field offset), or $N (raw global word N). A branch
// operand is a label of the same function or a signed statement count such as +2 or -3.
// Literals become constant words placed after every named global. Locals and parameters hide globals
// of the same name. A function whose last statement is not RETURN or DONE, or that has a label after
// its last statement, gets a DONE at its end. Vector operands (ADD_V, STORE_V, ...) must name vectors.
// Parameters are passed as the engine does: store them into parm1..parm8 (engine.qasm), then CALLn;
// a result comes back in retval.
//
// Example:
//   include "engine.qasm"
//   builtin dprint(string s) = 25
//   global float counter
//   function count_to(float n) {
//     local float i
//     store_f 0, i
//   again:
//     lt i, n, counter
//     ifnot counter, done
//     add_f i, 1, i
//     goto again
//   done:
//     store_s "counted\n", parm1
//     call1 dprint
//     return i
//   }
//
// The file written: the 15-word header (version 6, layout code, then offset and count of statements,
// global definitions, field definitions, functions, strings (bytes), globals (words), and the entity
// field word count), then statements, global definitions, field definitions, functions, globals and
// strings last (so every lump before it stays 4-byte aligned). Statement 0, global and field definition 0 and
// function 0 are empty entries, and string offset 0 is the empty string, as the engine expects.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace progasm {

constexpr int32_t kProgVersion = 6;
constexpr int32_t kLayoutStandard = 5927;
constexpr int32_t kLayoutEnhanced = 65093;
constexpr int kHeaderWords = 15;
constexpr int kMaxParms = 8;

// Definition type codes; kDefSaved marks a global that save games keep.
enum DefType : uint16_t {
    ev_void = 0,
    ev_string = 1,
    ev_float = 2,
    ev_vector = 3,
    ev_entity = 4,
    ev_field = 5,
    ev_function = 6,
    ev_pointer = 7,
};
constexpr uint16_t kDefSaved = 0x8000;
const char *TypeName(int type); // "float", ...; "?" for an unknown code

enum Opcode : uint16_t {
    OP_DONE,
    OP_MUL_F,
    OP_MUL_V,
    OP_MUL_FV,
    OP_MUL_VF,
    OP_DIV,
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
    OP_INDIRECT_F,
    OP_INDIRECT_V,
    OP_INDIRECT_S,
    OP_INDIRECT_E,
    OP_INDIRECT_FLD,
    OP_INDIRECT_FNC,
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
    kNumOpcodes
};

// How a statement uses each of its operands a, b, c.
enum class Slot : uint8_t {
    None,    // always 0
    Word,    // a global word read or written as the given type
    OptWord, // as Word, but may be omitted (then 0, the null word)
    Branch,  // a signed statement count relative to the statement itself
};
struct OpcodeInfo {
    const char *name; // the mnemonic; the trace's name except for the typed INDIRECT_* (see TraceName)
    Slot slot[3];
    uint8_t type[3]; // DefType of each Word operand (ev_void: any word)
};
// The table entry of an opcode; nullptr when op is not below kNumOpcodes.
const OpcodeInfo *GetOpcodeInfo(int op);
// The name the statement trace prints: the table name, except "INDIRECT" for all six of 24-29.
const char *TraceName(int op);
// The opcode of a mnemonic (case-insensitive), or -1.
int OpcodeByName(std::string_view name);

struct Statement {
    uint16_t op;
    int16_t a, b, c;
};
struct Def {
    uint16_t type; // DefType, possibly with kDefSaved
    uint16_t offset;
    int32_t name;
};
struct Function {
    int32_t firstStatement; // -N: builtin N
    int32_t parmStart;
    int32_t locals; // parameter and local words
    int32_t profile;
    int32_t name;
    int32_t file;
    int32_t numParms;
    uint8_t parmSize[kMaxParms];
};

// A program file decoded field by field.
struct Program {
    int32_t header[kHeaderWords] = {};
    int32_t version = 0;
    int32_t layout = 0;
    int32_t entityFields = 0;
    std::vector<Statement> statements;
    std::vector<Def> globalDefs;
    std::vector<Def> fieldDefs;
    std::vector<Function> functions;
    std::vector<char> strings;
    std::vector<uint32_t> globals;

    // The text at a string offset; "" for an offset outside the lump.
    std::string String(int32_t offset) const;
    // First record with that exact name, or -1.
    int FindFunction(std::string_view name) const;
    int FindGlobalDef(std::string_view name) const;
    int FindFieldDef(std::string_view name) const;
    // The first definition at that word, or -1.
    int GlobalDefAt(int word) const;
    int FieldDefAt(int word) const;
    float GlobalFloat(int word) const; // 0 outside the globals
    uint32_t GlobalWord(int word) const;
};

struct Result {
    bool ok = false;
    std::string error; // "file:line: message" when !ok
    std::vector<uint8_t> bytes;
};

// Assembles program text. sourceName is the file name stored in each function record and used in
// error messages; includes are searched in includeDirs in order.
Result Assemble(const std::string &source, const std::vector<std::string> &includeDirs = {},
                const std::string &sourceName = "program.qasm");
// Reads and assembles a file; includes are searched next to it first.
Result AssembleFile(const std::string &path, const std::vector<std::string> &includeDirs = {});

// Decodes a program file with every offset and count checked against its size. False (with a reason
// in *error when given) for a file too short or with a lump outside it.
bool ReadProgram(const std::vector<uint8_t> &bytes, Program &out, std::string *error = nullptr);

// A listing: the header, then every function with its statements written in the assembler's own
// operand syntax (names where a global definition names the word, literals for constant words,
// branch targets as labels "L<statement>"), then the fields and globals.
std::string Disassemble(const Program &program);
// Just the statements of function `index` as assembler lines ("L12:" labels and "    add_f a, b, c").
std::string DisassembleFunction(const Program &program, int index);
// One operand-decoded statement, as in a listing (branches as "L<target>").
std::string DisassembleStatement(const Program &program, int statement);

} // namespace progasm
