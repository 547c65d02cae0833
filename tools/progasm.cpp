// The game-program assembler: text in, version-6 program file out; and the reader and listing.
#include "progasm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace progasm {

namespace {

using enum Slot;

constexpr uint8_t V = ev_void, S = ev_string, F = ev_float, VEC = ev_vector, E = ev_entity, FLD = ev_field,
                  FN = ev_function, P = ev_pointer;

// Binary operations read a and b and write c; stores copy a into b; NOT reads a and writes c.
constexpr OpcodeInfo kOpcodes[kNumOpcodes] = {
    {"DONE", {OptWord, None, None}, {VEC, V, V}},
    {"MUL_F", {Word, Word, Word}, {F, F, F}},
    {"MUL_V", {Word, Word, Word}, {VEC, VEC, F}},
    {"MUL_FV", {Word, Word, Word}, {F, VEC, VEC}},
    {"MUL_VF", {Word, Word, Word}, {VEC, F, VEC}},
    {"DIV", {Word, Word, Word}, {F, F, F}},
    {"ADD_F", {Word, Word, Word}, {F, F, F}},
    {"ADD_V", {Word, Word, Word}, {VEC, VEC, VEC}},
    {"SUB_F", {Word, Word, Word}, {F, F, F}},
    {"SUB_V", {Word, Word, Word}, {VEC, VEC, VEC}},
    {"EQ_F", {Word, Word, Word}, {F, F, F}},
    {"EQ_V", {Word, Word, Word}, {VEC, VEC, F}},
    {"EQ_S", {Word, Word, Word}, {S, S, F}},
    {"EQ_E", {Word, Word, Word}, {E, E, F}},
    {"EQ_FNC", {Word, Word, Word}, {FN, FN, F}},
    {"NE_F", {Word, Word, Word}, {F, F, F}},
    {"NE_V", {Word, Word, Word}, {VEC, VEC, F}},
    {"NE_S", {Word, Word, Word}, {S, S, F}},
    {"NE_E", {Word, Word, Word}, {E, E, F}},
    {"NE_FNC", {Word, Word, Word}, {FN, FN, F}},
    {"LE", {Word, Word, Word}, {F, F, F}},
    {"GE", {Word, Word, Word}, {F, F, F}},
    {"LT", {Word, Word, Word}, {F, F, F}},
    {"GT", {Word, Word, Word}, {F, F, F}},
    {"INDIRECT_F", {Word, Word, Word}, {E, FLD, F}},
    {"INDIRECT_V", {Word, Word, Word}, {E, FLD, VEC}},
    {"INDIRECT_S", {Word, Word, Word}, {E, FLD, S}},
    {"INDIRECT_E", {Word, Word, Word}, {E, FLD, E}},
    {"INDIRECT_FLD", {Word, Word, Word}, {E, FLD, FLD}},
    {"INDIRECT_FNC", {Word, Word, Word}, {E, FLD, FN}},
    {"ADDRESS", {Word, Word, Word}, {E, FLD, P}},
    {"STORE_F", {Word, Word, None}, {F, F, V}},
    {"STORE_V", {Word, Word, None}, {VEC, VEC, V}},
    {"STORE_S", {Word, Word, None}, {S, S, V}},
    {"STORE_ENT", {Word, Word, None}, {E, E, V}},
    {"STORE_FLD", {Word, Word, None}, {FLD, FLD, V}},
    {"STORE_FNC", {Word, Word, None}, {FN, FN, V}},
    {"STOREP_F", {Word, Word, None}, {F, P, V}},
    {"STOREP_V", {Word, Word, None}, {VEC, P, V}},
    {"STOREP_S", {Word, Word, None}, {S, P, V}},
    {"STOREP_ENT", {Word, Word, None}, {E, P, V}},
    {"STOREP_FLD", {Word, Word, None}, {FLD, P, V}},
    {"STOREP_FNC", {Word, Word, None}, {FN, P, V}},
    {"RETURN", {OptWord, None, None}, {VEC, V, V}},
    {"NOT_F", {Word, None, Word}, {F, V, F}},
    {"NOT_V", {Word, None, Word}, {VEC, V, F}},
    {"NOT_S", {Word, None, Word}, {S, V, F}},
    {"NOT_ENT", {Word, None, Word}, {E, V, F}},
    {"NOT_FNC", {Word, None, Word}, {FN, V, F}},
    {"IF", {Word, Branch, None}, {V, V, V}},
    {"IFNOT", {Word, Branch, None}, {V, V, V}},
    {"CALL0", {Word, None, None}, {FN, V, V}},
    {"CALL1", {Word, None, None}, {FN, V, V}},
    {"CALL2", {Word, None, None}, {FN, V, V}},
    {"CALL3", {Word, None, None}, {FN, V, V}},
    {"CALL4", {Word, None, None}, {FN, V, V}},
    {"CALL5", {Word, None, None}, {FN, V, V}},
    {"CALL6", {Word, None, None}, {FN, V, V}},
    {"CALL7", {Word, None, None}, {FN, V, V}},
    {"CALL8", {Word, None, None}, {FN, V, V}},
    {"STATE", {Word, Word, None}, {F, FN, V}},
    {"GOTO", {Branch, None, None}, {V, V, V}},
    {"AND", {Word, Word, Word}, {F, F, F}},
    {"OR", {Word, Word, Word}, {F, F, F}},
    {"BITAND", {Word, Word, Word}, {F, F, F}},
    {"BITOR", {Word, Word, Word}, {F, F, F}},
};

constexpr const char *kTypeNames[] = {"void",   "string", "float",    "vector",
                                      "entity", "field",  "function", "pointer"};

int TypeByName(const std::string &name) {
    if (name == "func") return ev_function;
    for (int i = 0; i < 8; i++)
        if (name == kTypeNames[i]) return i;
    return -1;
}

int TypeWords(int type) {
    return (type & ~kDefSaved) == ev_vector ? 3 : 1;
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Lexer: one line at a time.

struct Token {
    enum Kind { Ident, Number, String, Vector, Int, Word, FieldRef, Punct } kind;
    std::string text; // identifier, string contents, number text, punctuation
    float vec[3] = {0, 0, 0};
    int64_t ival = 0;
    float num = 0;
};

struct AsmError {
    std::string message;
};

[[noreturn]] void Fail(const std::string &where, const std::string &message) {
    throw AsmError{where + ": " + message};
}

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool ParseFloat(std::string_view text, float &out) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseInt(std::string_view text, int64_t &out) {
    bool neg = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        neg = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t v;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size() || v > 0xFFFFFFFFull) return false;
    out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

std::vector<Token> Lex(const std::string &line, const std::string &where) {
    std::vector<Token> out;
    size_t i = 0, n = line.size();
    while (i < n) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
            continue;
        }
        if (c == ';' || (c == '/' && i + 1 < n && line[i + 1] == '/')) break;
        Token t{};
        if (IsIdentStart(c)) {
            size_t s = i;
            while (i < n && IsIdentChar(line[i]))
                i++;
            t.kind = Token::Ident;
            t.text = line.substr(s, i - s);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+' || c == '.') && i + 1 < n &&
                    std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
            size_t s = i++;
            while (i < n &&
                   (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '.' ||
                    ((line[i] == '-' || line[i] == '+') && (line[i - 1] == 'e' || line[i - 1] == 'E'))))
                i++;
            t.kind = Token::Number;
            t.text = line.substr(s, i - s);
            if (!ParseFloat(t.text, t.num)) Fail(where, "bad number '" + t.text + "'");
        } else if (c == '"') {
            i++;
            t.kind = Token::String;
            bool closed = false;
            while (i < n) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i >= n) break;
                    char e = line[i++];
                    switch (e) {
                    case 'n': t.text += '\n'; break;
                    case 't': t.text += '\t'; break;
                    case '"': t.text += '"'; break;
                    case '\\': t.text += '\\'; break;
                    default: Fail(where, std::string("unknown escape '\\") + e + "' in string");
                    }
                } else {
                    t.text += d;
                }
            }
            if (!closed) Fail(where, "unterminated string");
        } else if (c == '\'') {
            size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) Fail(where, "unterminated vector literal");
            std::string body = line.substr(i + 1, close - i - 1);
            i = close + 1;
            std::istringstream parts(body);
            std::string part;
            int count = 0;
            while (parts >> part) {
                if (count == 3 || !ParseFloat(part, t.vec[count]))
                    Fail(where, "bad vector literal '" + body + "'");
                count++;
            }
            if (count != 3) Fail(where, "a vector literal needs three numbers: '" + body + "'");
            t.kind = Token::Vector;
        } else if (c == '%' || c == '$') {
            size_t s = ++i;
            while (i < n &&
                   (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-' || line[i] == '+'))
                i++;
            t.text = line.substr(s, i - s);
            t.kind = c == '%' ? Token::Int : Token::Word;
            if (!ParseInt(t.text, t.ival) || (c == '$' && t.ival < 0))
                Fail(where,
                     std::string("bad ") + (c == '%' ? "integer" : "word number") + " '" + c + t.text + "'");
        } else if (c == '.' && i + 1 < n && IsIdentStart(line[i + 1])) {
            size_t s = ++i;
            while (i < n && IsIdentChar(line[i]))
                i++;
            t.kind = Token::FieldRef;
            t.text = line.substr(s, i - s);
        } else if (std::strchr(",(){}=@:", c)) {
            t.kind = Token::Punct;
            t.text = std::string(1, c);
            i++;
        } else {
            Fail(where, std::string("unexpected character '") + c + "'");
        }
        out.push_back(std::move(t));
    }
    return out;
}

bool IsPunct(const Token &t, char c) {
    return t.kind == Token::Punct && t.text[0] == c;
}

// ---------------------------------------------------------------------------------------------
// Assembler state.

struct Symbol {
    int word;
    int type;
};

struct DefOut {
    uint16_t type;
    int offset;
    std::string name;
};

struct PendingStatement {
    int op;
    std::vector<std::vector<Token>> operands;
    std::string where;
};

struct FuncRec {
    std::string name, file, where;
    bool builtin = false;
    int64_t builtinNumber = 0;
    std::vector<int> parmSizes;
    std::vector<std::pair<std::string, int>> params; // name, type
    std::vector<std::pair<std::string, int>> locals;
    std::map<std::string, int> labels; // label -> index into body
    std::vector<PendingStatement> body;
    std::map<std::string, Symbol> scope; // parameters and locals
    int parmStart = 0;
    int localWords = 0;
    int firstStatement = 0;
};

struct PendingInit {
    int word;
    int type;
    std::vector<Token> value;
    std::string where;
};

class Assembler {
  public:
    explicit Assembler(const std::vector<std::string> &dirs) : includeDirs(dirs) {
        globalDefs.push_back({ev_void, 0, ""});
        fieldDefs.push_back({ev_void, 0, ""});
        globalsInit.push_back(0); // word 0, the null operand
        strings.push_back('\0');
    }

    void ProcessText(const std::string &text, const std::string &fileName, const std::string &dir, int depth);
    std::vector<uint8_t> Finish();
    // A file that includes itself, directly or not, is read once.
    void MarkIncluded(const std::string &path) {
        std::error_code ec;
        included.insert(std::filesystem::weakly_canonical(path, ec).string());
    }

  private:
    // declarations
    void Directive(std::vector<Token> &toks, const std::string &where, const std::string &fileName,
                   const std::string &dir, int depth);
    void DeclareGlobal(std::vector<Token> &toks, size_t pos, const std::string &where);
    void DeclareField(std::vector<Token> &toks, const std::string &where);
    void DeclareFunction(std::vector<Token> &toks, bool builtin, const std::string &where,
                         const std::string &file);
    void FunctionLine(std::vector<Token> &toks, const std::string &where);
    void CloseFunction(const std::string &where);
    size_t ParseParams(std::vector<Token> &toks, size_t pos, FuncRec &f, const std::string &where);
    void AddGlobalName(const std::string &name, int word, int type, bool saved, const std::string &where);
    int AllocGlobal(int words);
    void BindFunctionGlobal(const std::string &name, int index, const std::string &where);

    // resolution
    void ResolveFunction(FuncRec &f);
    int ResolveOperand(FuncRec &f, const PendingStatement &st, int slot, const std::vector<Token> &tok,
                       int statementIndex);
    int Constant(const uint32_t *bits, int words);
    int StringOffset(const std::string &text);
    void ValueBits(const std::vector<Token> &value, int type, uint32_t bits[3], const std::string &where);
    void CheckWord(int64_t word, int words, const std::string &where);

    std::vector<std::string> includeDirs;
    std::set<std::string> included;
    int32_t layout = kLayoutStandard;

    std::map<std::string, Symbol> globals; // every named global word
    std::set<std::string> boundFunctions;  // function globals already holding a function
    std::set<int> wordsWithValue;          // globals given a value by their declaration
    std::map<std::string, Symbol> fields;
    std::vector<DefOut> globalDefs, fieldDefs;
    std::vector<uint32_t> globalsInit;
    int nextField = 0;
    std::vector<PendingInit> inits;
    std::vector<std::unique_ptr<FuncRec>> functions; // index + 1 is the function number
    FuncRec *current = nullptr;

    std::map<std::vector<uint32_t>, int> constants;
    struct LateCheck {
        int word;  // a global word, or for a branch the target statement
        int words; // 0 for a branch
        std::string where;
    };
    std::vector<LateCheck> lateChecks; // resolved once every statement and constant is placed
    std::string strings;
    std::map<std::string, int> stringOffsets;
    std::vector<Statement> statements;
    int needWords = 0; // a RETURN reads three words from its operand
};

int Assembler::AllocGlobal(int words) {
    int w = static_cast<int>(globalsInit.size());
    globalsInit.resize(globalsInit.size() + words, 0);
    return w;
}

void Assembler::AddGlobalName(const std::string &name, int word, int type, bool saved,
                              const std::string &where) {
    auto add = [&](const std::string &n, int w, int t) {
        if (!globals.emplace(n, Symbol{w, t}).second) Fail(where, "duplicate definition of '" + n + "'");
        globalDefs.push_back({static_cast<uint16_t>(t | (saved ? kDefSaved : 0)), w, n});
    };
    add(name, word, type);
    if (type == ev_vector) {
        add(name + "_x", word, ev_float);
        add(name + "_y", word + 1, ev_float);
        add(name + "_z", word + 2, ev_float);
    }
}

void Assembler::ProcessText(const std::string &text, const std::string &fileName, const std::string &dir,
                            int depth) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        std::string where = fileName + ":" + std::to_string(lineNo);
        std::vector<Token> toks = Lex(line, where);
        if (toks.empty()) continue;
        if (current)
            FunctionLine(toks, where);
        else
            Directive(toks, where, fileName, dir, depth);
    }
    if (current)
        Fail(fileName + ":" + std::to_string(lineNo), "end of file inside function '" + current->name + "'");
}

void Assembler::Directive(std::vector<Token> &toks, const std::string &where, const std::string &fileName,
                          const std::string &dir, int depth) {
    if (toks[0].kind != Token::Ident) Fail(where, "expected a declaration");
    const std::string &kw = toks[0].text;
    if (kw == "include") {
        if (toks.size() != 2 || toks[1].kind != Token::String)
            Fail(where, "include takes one quoted file name");
        if (depth >= 16) Fail(where, "includes nested too deeply");
        namespace fs = std::filesystem;
        std::vector<std::string> dirs;
        if (!dir.empty()) dirs.push_back(dir);
        dirs.insert(dirs.end(), includeDirs.begin(), includeDirs.end());
        for (const std::string &d : dirs) {
            fs::path p = fs::path(d) / toks[1].text;
            std::error_code ec;
            if (!fs::is_regular_file(p, ec)) continue;
            std::string key = fs::weakly_canonical(p, ec).string();
            if (!included.insert(key).second) return;
            std::ifstream f(p, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            if (!f) Fail(where, "cannot read '" + p.string() + "'");
            ProcessText(ss.str(), p.filename().string(), p.parent_path().string(), depth + 1);
            return;
        }
        Fail(where, "include file '" + toks[1].text + "' not found");
    } else if (kw == "layout") {
        if (toks.size() != 2 || toks[1].kind != Token::Number || !ParseInt(toks[1].text, toks[1].ival))
            Fail(where, "layout takes one integer");
        layout = static_cast<int32_t>(toks[1].ival);
    } else if (kw == "global") {
        DeclareGlobal(toks, 1, where);
    } else if (kw == "field") {
        DeclareField(toks, where);
    } else if (kw == "function" || kw == "builtin") {
        DeclareFunction(toks, kw == "builtin", where, fileName);
    } else if (kw == "local" || IsPunct(toks.back(), ':') || OpcodeByName(kw) >= 0) {
        Fail(where, "'" + kw + "' outside a function");
    } else {
        Fail(where, "unknown declaration '" + kw + "'");
    }
}

// Reads "@W" at pos when present; -1 otherwise.
int64_t ParsePlacement(std::vector<Token> &toks, size_t &pos, const std::string &where) {
    if (pos < toks.size() && IsPunct(toks[pos], '@')) {
        if (pos + 1 >= toks.size() || toks[pos + 1].kind != Token::Number ||
            !ParseInt(toks[pos + 1].text, toks[pos + 1].ival) || toks[pos + 1].ival < 0 ||
            toks[pos + 1].ival > 0xFFFF)
            Fail(where, "'@' needs a word number");
        pos += 2;
        return toks[pos - 1].ival;
    }
    return -1;
}

void Assembler::DeclareGlobal(std::vector<Token> &toks, size_t pos, const std::string &where) {
    bool saved = false;
    if (pos < toks.size() && toks[pos].kind == Token::Ident && toks[pos].text == "saved") {
        saved = true;
        pos++;
    }
    if (pos + 1 >= toks.size() || toks[pos].kind != Token::Ident || toks[pos + 1].kind != Token::Ident)
        Fail(where, "expected: global [saved] TYPE NAME [@WORD] [= VALUE]");
    int type = TypeByName(toks[pos].text);
    if (type < 0) Fail(where, "unknown type '" + toks[pos].text + "'");
    std::string name = toks[pos + 1].text;
    pos += 2;
    int64_t at = ParsePlacement(toks, pos, where);
    int words = TypeWords(type);
    int word;
    if (at >= 0) {
        if (at < static_cast<int64_t>(globalsInit.size()))
            Fail(where, "global '" + name + "' wants word " + std::to_string(at) + " but words up to " +
                            std::to_string(globalsInit.size() - 1) + " are taken");
        globalsInit.resize(at, 0);
    }
    word = AllocGlobal(words);
    AddGlobalName(name, word, type, saved, where);
    if (pos < toks.size()) {
        if (!IsPunct(toks[pos], '='))
            Fail(where, "unexpected '" + toks[pos].text + "' after global '" + name + "'");
        std::vector<Token> value(toks.begin() + pos + 1, toks.end());
        if (value.empty()) Fail(where, "missing value for global '" + name + "'");
        wordsWithValue.insert(word);
        inits.push_back({word, type, std::move(value), where});
    }
}

void Assembler::DeclareField(std::vector<Token> &toks, const std::string &where) {
    size_t pos = 1;
    if (toks.size() < 3 || toks[1].kind != Token::Ident || toks[2].kind != Token::Ident)
        Fail(where, "expected: field TYPE NAME [@WORD]");
    int type = TypeByName(toks[1].text);
    if (type < 0 || type == ev_void) Fail(where, "bad field type '" + toks[1].text + "'");
    std::string name = toks[2].text;
    pos = 3;
    int64_t at = ParsePlacement(toks, pos, where);
    if (pos != toks.size()) Fail(where, "unexpected '" + toks[pos].text + "' after field '" + name + "'");
    if (at >= 0) {
        if (at < nextField)
            Fail(where, "field '" + name + "' wants word " + std::to_string(at) + " but words up to " +
                            std::to_string(nextField - 1) + " are taken");
        nextField = static_cast<int>(at);
    }
    int word = nextField;
    nextField += TypeWords(type);
    if (nextField > 0xFFFF) Fail(where, "too many field words");
    auto add = [&](const std::string &n, int w, int t) {
        if (!fields.emplace(n, Symbol{w, t}).second) Fail(where, "duplicate definition of field '" + n + "'");
        fieldDefs.push_back({static_cast<uint16_t>(t), w, n});
    };
    add(name, word, type);
    if (type == ev_vector) {
        add(name + "_x", word, ev_float);
        add(name + "_y", word + 1, ev_float);
        add(name + "_z", word + 2, ev_float);
    }
}

size_t Assembler::ParseParams(std::vector<Token> &toks, size_t pos, FuncRec &f, const std::string &where) {
    if (pos >= toks.size() || !IsPunct(toks[pos], '(')) return pos;
    pos++;
    if (pos < toks.size() && IsPunct(toks[pos], ')')) return pos + 1;
    for (;;) {
        if (pos + 1 >= toks.size() || toks[pos].kind != Token::Ident || toks[pos + 1].kind != Token::Ident)
            Fail(where, "expected a parameter: TYPE NAME");
        int type = TypeByName(toks[pos].text);
        if (type < 0 || type == ev_void) Fail(where, "bad parameter type '" + toks[pos].text + "'");
        for (auto &p : f.params)
            if (p.first == toks[pos + 1].text) Fail(where, "duplicate definition of '" + p.first + "'");
        f.params.push_back({toks[pos + 1].text, type});
        f.parmSizes.push_back(TypeWords(type));
        if (f.params.size() > kMaxParms) Fail(where, "more than eight parameters");
        pos += 2;
        if (pos < toks.size() && IsPunct(toks[pos], ',')) {
            pos++;
            continue;
        }
        if (pos < toks.size() && IsPunct(toks[pos], ')')) return pos + 1;
        Fail(where, "expected ',' or ')' in the parameter list");
    }
}

void Assembler::BindFunctionGlobal(const std::string &name, int index, const std::string &where) {
    auto it = globals.find(name);
    if (it != globals.end()) {
        // The engine's entry-function words are declared in the shared layout; the program fills them
        // by defining a function of the same name.
        if (it->second.type != ev_function || wordsWithValue.count(it->second.word) ||
            boundFunctions.count(name))
            Fail(where, "duplicate definition of '" + name + "'");
        boundFunctions.insert(name);
        wordsWithValue.insert(it->second.word);
        globalsInit[it->second.word] = static_cast<uint32_t>(index);
        return;
    }
    int word = AllocGlobal(1);
    AddGlobalName(name, word, ev_function, false, where);
    boundFunctions.insert(name);
    wordsWithValue.insert(word);
    globalsInit[word] = static_cast<uint32_t>(index);
}

void Assembler::DeclareFunction(std::vector<Token> &toks, bool builtin, const std::string &where,
                                const std::string &file) {
    if (toks.size() < 2 || toks[1].kind != Token::Ident)
        Fail(where,
             builtin ? "expected: builtin NAME[(PARAMS)] = NUMBER" : "expected: function NAME(PARAMS) {");
    auto f = std::make_unique<FuncRec>();
    f->name = toks[1].text;
    f->file = file;
    f->where = where;
    f->builtin = builtin;
    size_t pos = ParseParams(toks, 2, *f, where);
    if (builtin) {
        if (pos + 2 != toks.size() || !IsPunct(toks[pos], '=') || toks[pos + 1].kind != Token::Number ||
            !ParseInt(toks[pos + 1].text, f->builtinNumber) || f->builtinNumber < 1 ||
            f->builtinNumber > 0x7FFFFFFF)
            Fail(where, "expected: builtin NAME[(PARAMS)] = NUMBER (a positive integer)");
    } else {
        if (pos >= toks.size() || !IsPunct(toks[pos], '{') || pos + 1 != toks.size())
            Fail(where, "expected '{' at the end of the function header");
        f->parmStart = 0;
        auto add = [&](const std::string &n, int type) {
            if (!f->scope.emplace(n, Symbol{0, type}).second)
                Fail(where, "duplicate definition of '" + n + "'");
        };
        for (auto &p : f->params) {
            add(p.first, p.second);
            if (p.second == ev_vector)
                for (const char *s : {"_x", "_y", "_z"})
                    add(p.first + s, ev_float);
        }
    }
    functions.push_back(std::move(f));
    FuncRec *rec = functions.back().get();
    BindFunctionGlobal(rec->name, static_cast<int>(functions.size()), where);
    for (size_t i = 0; i + 1 < functions.size(); i++)
        if (functions[i]->name == rec->name) Fail(where, "duplicate definition of '" + rec->name + "'");
    if (!builtin) current = rec;
}

void Assembler::FunctionLine(std::vector<Token> &toks, const std::string &where) {
    FuncRec &f = *current;
    size_t pos = 0;
    // labels, possibly followed by a statement
    while (pos + 1 < toks.size() && toks[pos].kind == Token::Ident && IsPunct(toks[pos + 1], ':')) {
        if (!f.labels.emplace(toks[pos].text, static_cast<int>(f.body.size())).second)
            Fail(where, "duplicate label '" + toks[pos].text + "'");
        pos += 2;
    }
    if (pos == toks.size()) return;
    const Token &head = toks[pos];
    if (IsPunct(head, '}')) {
        if (pos + 1 != toks.size()) Fail(where, "unexpected text after '}'");
        CloseFunction(where);
        return;
    }
    if (head.kind != Token::Ident) Fail(where, "expected a statement");
    if (head.text == "local") {
        if (pos + 3 != toks.size() || toks[pos + 1].kind != Token::Ident ||
            toks[pos + 2].kind != Token::Ident)
            Fail(where, "expected: local TYPE NAME");
        int type = TypeByName(toks[pos + 1].text);
        if (type < 0 || type == ev_void) Fail(where, "bad local type '" + toks[pos + 1].text + "'");
        const std::string &name = toks[pos + 2].text;
        auto add = [&](const std::string &n) {
            if (!f.scope.emplace(n, Symbol{0, ev_float}).second)
                Fail(where, "duplicate definition of '" + n + "'");
        };
        add(name);
        f.scope[name].type = type;
        if (type == ev_vector)
            for (const char *s : {"_x", "_y", "_z"})
                add(name + s);
        f.locals.push_back({name, type});
        return;
    }
    if (head.text == "global" || head.text == "field" || head.text == "function" || head.text == "builtin" ||
        head.text == "include")
        Fail(where, "'" + head.text + "' inside function '" + f.name + "'");
    int op = OpcodeByName(head.text);
    if (op < 0) Fail(where, "unknown mnemonic '" + head.text + "'");
    PendingStatement st{op, {}, where};
    pos++;
    if (pos < toks.size()) {
        std::vector<Token> cur;
        for (; pos < toks.size(); pos++) {
            if (IsPunct(toks[pos], ',')) {
                if (cur.empty()) Fail(where, "empty operand");
                st.operands.push_back(std::move(cur));
                cur.clear();
            } else {
                cur.push_back(toks[pos]);
            }
        }
        if (cur.empty()) Fail(where, "empty operand");
        st.operands.push_back(std::move(cur));
    }
    const OpcodeInfo &info = kOpcodes[op];
    int need = 0, optional = 0;
    for (Slot s : info.slot) {
        if (s == Word || s == Branch)
            need++;
        else if (s == OptWord)
            optional++;
    }
    int got = static_cast<int>(st.operands.size());
    if (got < need || got > need + optional) {
        std::string lower = info.name;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string wanted = !optional   ? std::to_string(need)
                             : need == 0 ? "at most " + std::to_string(optional)
                                         : std::to_string(need) + " or " + std::to_string(need + optional);
        Fail(where, lower + " takes " + wanted + " operand" + (need + optional == 1 ? "" : "s") + ", got " +
                        std::to_string(got));
    }
    for (auto &operand : st.operands)
        if (operand.size() != 1)
            Fail(where, "operand '" + operand[0].text + " " + operand[1].text + "...' is not one item");
    f.body.push_back(std::move(st));
}

void Assembler::CloseFunction(const std::string &where) {
    FuncRec &f = *current;
    // Falling off the end of a function, or a label after its last statement, needs a statement there.
    bool endsInReturn = !f.body.empty() && (f.body.back().op == OP_RETURN || f.body.back().op == OP_DONE);
    bool labelAtEnd = false;
    for (auto &l : f.labels)
        if (l.second == static_cast<int>(f.body.size())) labelAtEnd = true;
    if (!endsInReturn || labelAtEnd) f.body.push_back({OP_DONE, {}, where});
    int words = 0;
    for (auto &p : f.params)
        words += TypeWords(p.second);
    for (auto &l : f.locals)
        words += TypeWords(l.second);
    f.parmStart = AllocGlobal(words);
    f.localWords = words;
    int w = f.parmStart;
    auto place = [&](const std::string &name, int type) {
        f.scope[name].word = w;
        globalDefs.push_back({static_cast<uint16_t>(type), w, name});
        if (type == ev_vector)
            for (int k = 0; k < 3; k++) {
                std::string c = name + "_" + static_cast<char>('x' + k);
                f.scope[c].word = w + k;
                globalDefs.push_back({ev_float, w + k, c});
            }
        w += TypeWords(type);
    };
    for (auto &p : f.params)
        place(p.first, p.second);
    for (auto &l : f.locals)
        place(l.first, l.second);
    current = nullptr;
}

int Assembler::StringOffset(const std::string &text) {
    if (text.empty()) return 0;
    auto it = stringOffsets.find(text);
    if (it != stringOffsets.end()) return it->second;
    int ofs = static_cast<int>(strings.size());
    strings += text;
    strings.push_back('\0');
    stringOffsets.emplace(text, ofs);
    return ofs;
}

int Assembler::Constant(const uint32_t *bits, int words) {
    std::vector<uint32_t> key(bits, bits + words);
    auto it = constants.find(key);
    if (it != constants.end()) return it->second;
    int w = AllocGlobal(words);
    for (int i = 0; i < words; i++)
        globalsInit[w + i] = bits[i];
    constants.emplace(std::move(key), w);
    return w;
}

void Assembler::ValueBits(const std::vector<Token> &value, int type, uint32_t bits[3],
                          const std::string &where) {
    bits[0] = bits[1] = bits[2] = 0;
    if (value.size() == 1 && value[0].kind == Token::Int) {
        bits[0] = static_cast<uint32_t>(value[0].ival);
        return;
    }
    switch (type) {
    case ev_float:
        if (value.size() == 1 && value[0].kind == Token::Number) {
            bits[0] = FloatBits(value[0].num);
            return;
        }
        break;
    case ev_vector:
        if (value.size() == 1 && value[0].kind == Token::Vector) {
            for (int i = 0; i < 3; i++)
                bits[i] = FloatBits(value[0].vec[i]);
            return;
        }
        if (value.size() == 3 && value[0].kind == Token::Number && value[1].kind == Token::Number &&
            value[2].kind == Token::Number) {
            for (int i = 0; i < 3; i++)
                bits[i] = FloatBits(value[i].num);
            return;
        }
        break;
    case ev_string:
        if (value.size() == 1 && value[0].kind == Token::String) {
            bits[0] = static_cast<uint32_t>(StringOffset(value[0].text));
            return;
        }
        break;
    case ev_field:
        if (value.size() == 1 && (value[0].kind == Token::FieldRef || value[0].kind == Token::Ident)) {
            auto it = fields.find(value[0].text);
            if (it == fields.end()) Fail(where, "undefined field '" + value[0].text + "'");
            bits[0] = static_cast<uint32_t>(it->second.word);
            return;
        }
        break;
    case ev_function:
        if (value.size() == 1 && value[0].kind == Token::Ident) {
            for (size_t i = 0; i < functions.size(); i++)
                if (functions[i]->name == value[0].text) {
                    bits[0] = static_cast<uint32_t>(i + 1);
                    return;
                }
            Fail(where, "undefined function '" + value[0].text + "'");
        }
        break;
    default: break;
    }
    Fail(where, std::string("bad value for a ") + kTypeNames[type] + " (use %N for a raw word)");
}

void Assembler::CheckWord(int64_t word, int words, const std::string &where) {
    // Operands are signed 16-bit; every word an operand reaches must exist.
    if (word + words - 1 > 0x7FFF)
        Fail(where, "global word " + std::to_string(word) + " is beyond the operand range");
    lateChecks.push_back({static_cast<int>(word), words, where});
}

int Assembler::ResolveOperand(FuncRec &f, const PendingStatement &st, int slot,
                              const std::vector<Token> &toks, int statementIndex) {
    const OpcodeInfo &info = kOpcodes[st.op];
    const Token &t = toks[0];
    Slot kind = info.slot[slot];
    int type = info.type[slot];
    bool needsVector = type == ev_vector && st.op != OP_RETURN && st.op != OP_DONE;
    std::string lower = info.name;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (kind == Branch) {
        int64_t target;
        if (t.kind == Token::Ident) {
            auto it = f.labels.find(t.text);
            if (it == f.labels.end()) Fail(st.where, "undefined label '" + t.text + "'");
            target = f.firstStatement + it->second;
        } else if (t.kind == Token::Number) {
            int64_t rel;
            if (!ParseInt(t.text, rel)) Fail(st.where, "a branch needs a label or a whole statement count");
            target = f.firstStatement + statementIndex + rel;
        } else {
            Fail(st.where, "a branch needs a label or a statement count");
        }
        int64_t rel = target - (f.firstStatement + statementIndex);
        if (rel < -32768 || rel > 32767) Fail(st.where, "branch too far");
        // Targets outside the file are checked once every statement is placed.
        lateChecks.push_back({static_cast<int>(target), 0, st.where});
        return static_cast<int>(rel);
    }
    auto typeCheck = [&](int have, const std::string &what) {
        if (needsVector && have != ev_vector)
            Fail(st.where, "operand " + std::to_string(slot + 1) + " of " + lower + " must be a vector, '" +
                               what + "' is a " + kTypeNames[have]);
    };
    switch (t.kind) {
    case Token::Ident: {
        auto it = f.scope.find(t.text);
        if (it != f.scope.end()) {
            typeCheck(it->second.type, t.text);
            return it->second.word;
        }
        auto g = globals.find(t.text);
        if (g == globals.end()) Fail(st.where, "undefined name '" + t.text + "'");
        typeCheck(g->second.type, t.text);
        return g->second.word;
    }
    case Token::Word:
        CheckWord(t.ival, needsVector ? 3 : (st.op == OP_RETURN || st.op == OP_DONE) ? 3 : 1, st.where);
        return static_cast<int>(t.ival);
    case Token::Number: {
        typeCheck(ev_float, t.text);
        uint32_t b = FloatBits(t.num);
        return Constant(&b, 1);
    }
    case Token::Int: {
        if (needsVector)
            Fail(st.where, "operand " + std::to_string(slot + 1) + " of " + lower + " must be a vector");
        uint32_t b = static_cast<uint32_t>(t.ival);
        return Constant(&b, 1);
    }
    case Token::Vector: {
        uint32_t b[3];
        for (int i = 0; i < 3; i++)
            b[i] = FloatBits(t.vec[i]);
        return Constant(b, 3);
    }
    case Token::String: {
        typeCheck(ev_string, "\"" + t.text + "\"");
        uint32_t b = static_cast<uint32_t>(StringOffset(t.text));
        return Constant(&b, 1);
    }
    case Token::FieldRef: {
        auto it = fields.find(t.text);
        if (it == fields.end()) Fail(st.where, "undefined field '" + t.text + "'");
        typeCheck(ev_field, "." + t.text);
        uint32_t b = static_cast<uint32_t>(it->second.word);
        return Constant(&b, 1);
    }
    default: Fail(st.where, "bad operand '" + t.text + "'");
    }
}

void Assembler::ResolveFunction(FuncRec &f) {
    for (size_t i = 0; i < f.body.size(); i++) {
        const PendingStatement &st = f.body[i];
        const OpcodeInfo &info = kOpcodes[st.op];
        int16_t ops[3] = {0, 0, 0};
        size_t next = 0;
        for (int s = 0; s < 3; s++) {
            if (info.slot[s] == None || next >= st.operands.size()) continue;
            int v = ResolveOperand(f, st, s, st.operands[next++], static_cast<int>(i));
            if (info.slot[s] != Branch && (st.op == OP_RETURN || st.op == OP_DONE))
                needWords = std::max(needWords, v + 3);
            ops[s] = static_cast<int16_t>(v);
        }
        statements.push_back({static_cast<uint16_t>(st.op), ops[0], ops[1], ops[2]});
    }
}

std::vector<uint8_t> Assembler::Finish() {
    // Statement 0 is never run: function 0 and first statement 0 both mean "no function".
    statements.push_back({OP_DONE, 0, 0, 0});
    for (auto &f : functions)
        if (!f->builtin) {
            f->firstStatement = static_cast<int>(statements.size());
            ResolveFunction(*f);
        }
    for (PendingInit &init : inits) {
        uint32_t bits[3];
        ValueBits(init.value, init.type, bits, init.where);
        for (int i = 0; i < TypeWords(init.type); i++)
            globalsInit[init.word + i] = bits[i];
    }
    if (static_cast<int>(globalsInit.size()) < needWords) globalsInit.resize(needWords, 0);
    for (const LateCheck &check : lateChecks) {
        if (check.words == 0) {
            if (check.word <= 0 || check.word >= static_cast<int>(statements.size()))
                Fail(check.where, "branch target " + std::to_string(check.word) + " is outside the program");
        } else if (check.word + check.words > static_cast<int>(globalsInit.size())) {
            Fail(check.where, "global word " + std::to_string(check.word) + " is beyond the program's " +
                                  std::to_string(globalsInit.size()) + " globals");
        }
    }
    if (globalsInit.size() > 0x8000)
        throw AsmError{"too many globals (" + std::to_string(globalsInit.size()) + ", at most 32768)"};

    std::vector<Function> funcs(1);
    std::memset(&funcs[0], 0, sizeof(Function));
    for (auto &f : functions) {
        Function r{};
        r.firstStatement = f->builtin ? static_cast<int32_t>(-f->builtinNumber) : f->firstStatement;
        r.parmStart = f->builtin ? 0 : f->parmStart;
        r.locals = f->builtin ? 0 : f->localWords;
        r.profile = 0;
        r.name = StringOffset(f->name);
        r.file = StringOffset(f->file);
        r.numParms = static_cast<int32_t>(f->parmSizes.size());
        for (size_t i = 0; i < f->parmSizes.size(); i++)
            r.parmSize[i] = static_cast<uint8_t>(f->parmSizes[i]);
        funcs.push_back(r);
    }
    std::vector<Def> gdefs, fdefs;
    for (auto &d : globalDefs)
        gdefs.push_back({d.type, static_cast<uint16_t>(d.offset), StringOffset(d.name)});
    for (auto &d : fieldDefs)
        fdefs.push_back({d.type, static_cast<uint16_t>(d.offset), StringOffset(d.name)});

    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    const size_t headerBytes = kHeaderWords * 4;
    int32_t h[kHeaderWords] = {};
    size_t ofs = headerBytes;
    h[0] = kProgVersion;
    h[1] = layout;
    h[2] = static_cast<int32_t>(ofs), h[3] = static_cast<int32_t>(statements.size());
    ofs += statements.size() * 8;
    h[4] = static_cast<int32_t>(ofs), h[5] = static_cast<int32_t>(gdefs.size());
    ofs += gdefs.size() * 8;
    h[6] = static_cast<int32_t>(ofs), h[7] = static_cast<int32_t>(fdefs.size());
    ofs += fdefs.size() * 8;
    h[8] = static_cast<int32_t>(ofs), h[9] = static_cast<int32_t>(funcs.size());
    ofs += funcs.size() * 36;
    h[12] = static_cast<int32_t>(ofs), h[13] = static_cast<int32_t>(globalsInit.size());
    ofs += globalsInit.size() * 4;
    h[10] = static_cast<int32_t>(ofs), h[11] = static_cast<int32_t>(strings.size());
    h[14] = nextField;
    for (int32_t v : h)
        put32(static_cast<uint32_t>(v));
    for (const Statement &s : statements) {
        put16(s.op);
        put16(static_cast<uint16_t>(s.a));
        put16(static_cast<uint16_t>(s.b));
        put16(static_cast<uint16_t>(s.c));
    }
    for (auto *defs : {&gdefs, &fdefs})
        for (const Def &d : *defs) {
            put16(d.type);
            put16(d.offset);
            put32(static_cast<uint32_t>(d.name));
        }
    for (const Function &f : funcs) {
        for (int32_t v : {f.firstStatement, f.parmStart, f.locals, f.profile, f.name, f.file, f.numParms})
            put32(static_cast<uint32_t>(v));
        for (uint8_t b : f.parmSize)
            out.push_back(b);
    }
    for (uint32_t g : globalsInit)
        put32(g);
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

Result Run(const std::string &source, const std::vector<std::string> &includeDirs,
           const std::string &sourceName, const std::string &dir, const std::string &path) {
    Result r;
    try {
        Assembler as(includeDirs);
        if (!path.empty()) as.MarkIncluded(path);
        as.ProcessText(source, sourceName, dir, 0);
        r.bytes = as.Finish();
        r.ok = true;
    } catch (const AsmError &e) {
        r.error = e.message;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Listing helpers.

std::string FormatFloat(float f) {
    if (!std::isfinite(f)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%%%u", FloatBits(f));
        return buf;
    }
    if (f == 0 && std::signbit(f)) return "-0";
    char buf[48];
    if (f == std::trunc(f) && std::fabs(f) < 1e15f) {
        std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(f));
        return buf;
    }
    for (int prec = 1; prec <= 9; prec++) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, static_cast<double>(f));
        float back;
        if (ParseFloat(buf, back) && FloatBits(back) == FloatBits(f)) break;
    }
    return buf;
}

std::string QuoteString(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::string Lower(const char *s) {
    std::string out = s;
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A constant word as an assembler literal of the given type.
std::string FormatValue(const Program &p, int word, int type) {
    uint32_t v = p.GlobalWord(word);
    switch (type) {
    case ev_float: return FormatFloat(BitsFloat(v));
    case ev_vector:
        if (word + 2 < static_cast<int>(p.globals.size()))
            return "'" + FormatFloat(BitsFloat(v)) + " " + FormatFloat(p.GlobalFloat(word + 1)) + " " +
                   FormatFloat(p.GlobalFloat(word + 2)) + "'";
        break;
    case ev_string:
        if (v == 0 || v < p.strings.size()) return QuoteString(p.String(static_cast<int32_t>(v)));
        break;
    case ev_field: {
        int d = p.FieldDefAt(static_cast<int>(v));
        if (d > 0) return "." + p.String(p.fieldDefs[d].name);
        break;
    }
    case ev_function:
        if (v > 0 && v < p.functions.size()) return p.String(p.functions[v].name);
        break;
    default: break;
    }
    return "%" + std::to_string(static_cast<int32_t>(v));
}

std::string FormatOperand(const Program &p, int word, int type) {
    if (word < 0) return "$" + std::to_string(word);
    for (size_t i = 1; i < p.globalDefs.size(); i++) {
        const Def &d = p.globalDefs[i];
        if (d.offset == word && !p.String(d.name).empty()) return p.String(d.name);
    }
    if (word == 0 || word >= static_cast<int>(p.globals.size())) return "$" + std::to_string(word);
    return FormatValue(p, word, type);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Public interface.

const char *TypeName(int type) {
    type &= ~kDefSaved;
    return type >= 0 && type < 8 ? kTypeNames[type] : "?";
}

const OpcodeInfo *GetOpcodeInfo(int op) {
    return op >= 0 && op < kNumOpcodes ? &kOpcodes[op] : nullptr;
}

const char *TraceName(int op) {
    if (op >= OP_INDIRECT_F && op <= OP_INDIRECT_FNC) return "INDIRECT";
    return op >= 0 && op < kNumOpcodes ? kOpcodes[op].name : nullptr;
}

int OpcodeByName(std::string_view name) {
    for (int i = 0; i < kNumOpcodes; i++) {
        const char *n = kOpcodes[i].name;
        if (std::strlen(n) != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; k++)
            same = std::toupper(static_cast<unsigned char>(name[k])) == n[k];
        if (same) return i;
    }
    return -1;
}

Result Assemble(const std::string &source, const std::vector<std::string> &includeDirs,
                const std::string &sourceName) {
    return Run(source, includeDirs, sourceName, "", "");
}

Result AssembleFile(const std::string &path, const std::vector<std::string> &includeDirs) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        Result r;
        r.error = path + ": cannot open";
        return r;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    std::filesystem::path p(path);
    std::string dir = p.parent_path().string();
    return Run(ss.str(), includeDirs, p.filename().string(), dir.empty() ? "." : dir, path);
}

std::string Program::String(int32_t offset) const {
    if (offset < 0 || static_cast<size_t>(offset) >= strings.size()) return "";
    const char *s = strings.data() + offset;
    size_t len = strnlen(s, strings.size() - offset);
    return std::string(s, len);
}

int Program::FindFunction(std::string_view name) const {
    for (size_t i = 0; i < functions.size(); i++)
        if (String(functions[i].name) == name) return static_cast<int>(i);
    return -1;
}
int Program::FindGlobalDef(std::string_view name) const {
    for (size_t i = 0; i < globalDefs.size(); i++)
        if (String(globalDefs[i].name) == name) return static_cast<int>(i);
    return -1;
}
int Program::FindFieldDef(std::string_view name) const {
    for (size_t i = 0; i < fieldDefs.size(); i++)
        if (String(fieldDefs[i].name) == name) return static_cast<int>(i);
    return -1;
}
int Program::GlobalDefAt(int word) const {
    for (size_t i = 0; i < globalDefs.size(); i++)
        if (globalDefs[i].offset == word) return static_cast<int>(i);
    return -1;
}
int Program::FieldDefAt(int word) const {
    for (size_t i = 0; i < fieldDefs.size(); i++)
        if (fieldDefs[i].offset == word) return static_cast<int>(i);
    return -1;
}
uint32_t Program::GlobalWord(int word) const {
    return word >= 0 && word < static_cast<int>(globals.size()) ? globals[word] : 0;
}
float Program::GlobalFloat(int word) const {
    return BitsFloat(GlobalWord(word));
}

bool ReadProgram(const std::vector<uint8_t> &bytes, Program &out, std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error) *error = why;
        return false;
    };
    auto get32 = [&](size_t at) {
        return static_cast<int32_t>(
            static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
            static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    auto get16 = [&](size_t at) {
        return static_cast<uint16_t>(bytes[at] | static_cast<uint16_t>(bytes[at + 1]) << 8);
    };
    if (bytes.size() < kHeaderWords * 4) return fail("file shorter than the header");
    Program p;
    for (int i = 0; i < kHeaderWords; i++)
        p.header[i] = get32(i * 4);
    p.version = p.header[0];
    p.layout = p.header[1];
    p.entityFields = p.header[14];
    static const char *lumpNames[] = {
        "statements", "global definitions", "field definitions", "functions", "strings", "globals"};
    static const int lumpSizes[] = {8, 8, 8, 36, 1, 4};
    for (int l = 0; l < 6; l++) {
        int64_t ofs = p.header[2 + 2 * l], count = p.header[3 + 2 * l];
        if (ofs < 0 || count < 0 || ofs + count * lumpSizes[l] > static_cast<int64_t>(bytes.size()))
            return fail(std::string("the ") + lumpNames[l] + " lie outside the file");
    }
    size_t at = p.header[2];
    for (int i = 0; i < p.header[3]; i++, at += 8)
        p.statements.push_back({get16(at), static_cast<int16_t>(get16(at + 2)),
                                static_cast<int16_t>(get16(at + 4)), static_cast<int16_t>(get16(at + 6))});
    for (int l = 0; l < 2; l++) {
        auto &defs = l == 0 ? p.globalDefs : p.fieldDefs;
        at = p.header[4 + 2 * l];
        for (int i = 0; i < p.header[5 + 2 * l]; i++, at += 8)
            defs.push_back({get16(at), get16(at + 2), get32(at + 4)});
    }
    at = p.header[8];
    for (int i = 0; i < p.header[9]; i++, at += 36) {
        Function f{};
        f.firstStatement = get32(at);
        f.parmStart = get32(at + 4);
        f.locals = get32(at + 8);
        f.profile = get32(at + 12);
        f.name = get32(at + 16);
        f.file = get32(at + 20);
        f.numParms = get32(at + 24);
        std::memcpy(f.parmSize, &bytes[at + 28], kMaxParms);
        p.functions.push_back(f);
    }
    p.strings.assign(bytes.begin() + p.header[10], bytes.begin() + p.header[10] + p.header[11]);
    at = p.header[12];
    for (int i = 0; i < p.header[13]; i++, at += 4)
        p.globals.push_back(static_cast<uint32_t>(get32(at)));
    out = std::move(p);
    return true;
}

std::string DisassembleStatement(const Program &p, int index) {
    if (index < 0 || index >= static_cast<int>(p.statements.size())) return "";
    const Statement &s = p.statements[index];
    const OpcodeInfo *info = GetOpcodeInfo(s.op);
    if (!info)
        return "%op" + std::to_string(s.op) + " " + std::to_string(s.a) + ", " + std::to_string(s.b) + ", " +
               std::to_string(s.c);
    std::string out = Lower(info->name);
    const int16_t ops[3] = {s.a, s.b, s.c};
    bool first = true;
    for (int k = 0; k < 3; k++) {
        std::string text;
        switch (info->slot[k]) {
        case None: continue;
        case OptWord:
            if (ops[k] == 0) continue;
            [[fallthrough]];
        case Word: text = FormatOperand(p, ops[k], info->type[k]); break;
        case Branch: text = "L" + std::to_string(index + ops[k]); break;
        }
        out += first ? " " : ", ";
        out += text;
        first = false;
    }
    return out;
}

std::string DisassembleFunction(const Program &p, int index) {
    if (index <= 0 || index >= static_cast<int>(p.functions.size())) return "";
    int first = p.functions[index].firstStatement;
    if (first <= 0 || first >= static_cast<int>(p.statements.size())) return "";
    int end = static_cast<int>(p.statements.size());
    for (const Function &f : p.functions)
        if (f.firstStatement > first && f.firstStatement < end) end = f.firstStatement;
    std::set<int> targets;
    for (int i = first; i < end; i++) {
        const Statement &s = p.statements[i];
        if (s.op == OP_GOTO)
            targets.insert(i + s.a);
        else if (s.op == OP_IF || s.op == OP_IFNOT)
            targets.insert(i + s.b);
    }
    std::string out;
    for (int i = first; i < end; i++) {
        if (targets.count(i)) out += "L" + std::to_string(i) + ":\n";
        out += "    " + DisassembleStatement(p, i) + "\n";
    }
    return out;
}

std::string Disassemble(const Program &p) {
    std::ostringstream o;
    o << "; version " << p.version << ", layout " << p.layout << ", " << p.statements.size()
      << " statements, " << p.globalDefs.size() << " global definitions, " << p.fieldDefs.size()
      << " field definitions, " << p.functions.size() << " functions, " << p.strings.size()
      << " bytes of strings, " << p.globals.size() << " globals, " << p.entityFields
      << " entity field words\n";
    for (size_t i = 1; i < p.fieldDefs.size(); i++) {
        const Def &d = p.fieldDefs[i];
        o << "field " << TypeName(d.type) << " " << p.String(d.name) << " @" << d.offset << "\n";
    }
    for (size_t i = 1; i < p.globalDefs.size(); i++) {
        const Def &d = p.globalDefs[i];
        int type = d.type & ~kDefSaved;
        o << "global " << ((d.type & kDefSaved) ? "saved " : "") << TypeName(type) << " " << p.String(d.name)
          << " @" << d.offset;
        if (d.offset < p.globals.size() && p.GlobalWord(d.offset) != 0 && type != ev_void)
            o << " = " << FormatValue(p, d.offset, type);
        o << "\n";
    }
    for (size_t i = 1; i < p.functions.size(); i++) {
        const Function &f = p.functions[i];
        if (f.firstStatement < 0) {
            o << "builtin " << p.String(f.name) << " = " << -static_cast<int64_t>(f.firstStatement) << "\n";
            continue;
        }
        o << "function " << p.String(f.name) << " ; file " << p.String(f.file) << ", first statement "
          << f.firstStatement << ", parameters at " << f.parmStart << ", " << f.locals << " local words, "
          << f.numParms << " parameters (";
        for (int k = 0; k < f.numParms && k < kMaxParms; k++)
            o << (k ? " " : "") << static_cast<int>(f.parmSize[k]);
        o << ")\n" << DisassembleFunction(p, static_cast<int>(i)) << "\n";
    }
    return o.str();
}

} // namespace progasm
