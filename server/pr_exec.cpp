// The bytecode interpreter: the dispatch loop, frames, run-time errors, the statement trace and the
// profile. The loader has checked every operand, jump and function range, so the loop trusts them;
// entity, field and pointer values are run-time data and are checked where they are used.
#include "server.h"

#include <cstdarg>
#include <cstring>
#include <string>

// Threaded dispatch where the compiler has computed goto: every opcode's code ends in its own jump
// to the next one, which the processor predicts far better than one shared switch. Elsewhere the
// same cases form a switch.
#if defined(__GNUC__) && !defined(SARDOVIN_VM_SWITCH)
#define PR_THREADED 1
#else
#define PR_THREADED 0
#endif
// GCC otherwise merges the opcodes' identical tails back into one shared jump (and hoists loads
// across them), which undoes the threading.
#if PR_THREADED && !defined(__clang__)
#define PR_LOOP_ATTRIBUTES [[gnu::optimize("no-gcse", "no-crossjumping")]]
#else
#define PR_LOOP_ATTRIBUTES
#endif

PrStackEntry pr_stack[PR_MAX_STACK_DEPTH];
int pr_depth;
int pr_localstack_used;
int pr_xstatement;
ProgFunction *pr_xfunction;
int pr_trace;
int pr_argc;

namespace {

PrWord pr_localstack[PR_LOCALSTACK_SIZE];

const char *const pr_opnames[PR_NUM_OPCODES] = {
    "DONE",       "MUL_F",      "MUL_V",      "MUL_FV",    "MUL_VF",    "DIV",      "ADD_F",    "ADD_V",
    "SUB_F",      "SUB_V",      "EQ_F",       "EQ_V",      "EQ_S",      "EQ_E",     "EQ_FNC",   "NE_F",
    "NE_V",       "NE_S",       "NE_E",       "NE_FNC",    "LE",        "GE",       "LT",       "GT",
    "INDIRECT",   "INDIRECT",   "INDIRECT",   "INDIRECT",  "INDIRECT",  "INDIRECT", "ADDRESS",  "STORE_F",
    "STORE_V",    "STORE_S",    "STORE_ENT",  "STORE_FLD", "STORE_FNC", "STOREP_F", "STOREP_V", "STOREP_S",
    "STOREP_ENT", "STOREP_FLD", "STOREP_FNC", "RETURN",    "NOT_F",     "NOT_V",    "NOT_S",    "NOT_ENT",
    "NOT_FNC",    "IF",         "IFNOT",      "CALL0",     "CALL1",     "CALL2",    "CALL3",    "CALL4",
    "CALL5",      "CALL6",      "CALL7",      "CALL8",     "STATE",     "GOTO",     "AND",      "OR",
    "BITAND",     "BITOR",
};

// ---- slow paths, out of the loop ----

// Each takes the index of the statement being run: the loop keeps it in a register and stores it
// for the error report only here.
[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void BadFieldAccess(int s, int32_t ent, int32_t field) {
    pr_xstatement = s;
    if (!pr_edictwords) PR_ProgramError("entity access with no edicts");
    if ((uint32_t)ent >= (uint32_t)pr_edictbytes || ent % pr_edictstride)
        PR_ProgramError("bad entity value %i", ent);
    PR_ProgramError("bad field offset %i", field);
}

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void BadPointer(int s, int32_t ptr) {
    pr_xstatement = s;
    PR_ProgramError("bad pointer %i", ptr);
}

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void ErrorAt(int s, const char *message) {
    pr_xstatement = s;
    PR_ProgramError("%s", message);
}

[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void BadFunctionAt(int s, int32_t fn) {
    pr_xstatement = s;
    PR_ProgramError("bad function %i at OP_CALL", fn);
}

#if !PR_THREADED
[[noreturn]] [[gnu::noinline]] [[gnu::cold]] void BadOpcodeAt(int s, int op) {
    pr_xstatement = s;
    PR_ProgramError("Bad opcode %i", op);
}
#endif

// The field words of an entity value; a bad entity or field is a program error.
[[gnu::always_inline]] inline PrWord *FieldWords(int32_t ent, int32_t field, int words, int s) {
    if ((uint32_t)ent >= (uint32_t)pr_edictbytes || ent % pr_edictstride ||
        (uint32_t)field > (uint32_t)(pr_edictfields - words)) [[unlikely]]
        BadFieldAccess(s, ent, field);
    return pr_edictwords + ent / 4 + field;
}

// The words a pointer names; the pointer must lie inside one edict's program variables.
[[gnu::always_inline]] inline PrWord *PointerWords(int32_t ptr, int words, int s) {
    if ((uint32_t)ptr >= (uint32_t)pr_edictbytes || (ptr & 3) ||
        (ptr % pr_edictstride) / 4 + words > pr_edictfields) [[unlikely]]
        BadPointer(s, ptr);
    return pr_edictwords + ptr / 4;
}

// Runs builtin -value for a negative function value (64-bit: the negation of INT_MIN must not wrap).
void CallBuiltin(int value, bool fromCall) {
    const int64_t n = -(int64_t)value;
    if (n >= PR_NUM_BUILTINS) {
        if (fromCall) PR_ProgramError("Bad builtin call number as '%lld'", (long long)n);
        PR_ProgramError("Bad builtin call number '%lld'", (long long)n);
    }
    pr_builtins[n]();
}

// Copies a function's locals to or from the local stack; the counts are small, where the set-up of
// a library copy would cost more than the copy.
[[gnu::always_inline]] inline void CopyWords(PrWord *__restrict to, const PrWord *__restrict from, int n) {
    for (; n >= 4; n -= 4, to += 4, from += 4)
        to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = from[3];
    switch (n) {
    case 3: to[2] = from[2]; [[fallthrough]];
    case 2: to[1] = from[1]; [[fallthrough]];
    case 1: to[0] = from[0]; [[fallthrough]];
    default: break;
    }
}

// Pushes the caller (its function and the statement of the call), saves the callee's locals and
// copies its parameters in. Returns the statement before the function's first, so that the loop's
// advance lands on it.
[[gnu::always_inline]] inline int EnterFunction(ProgFunction *f, int s, ProgFunction *caller, PrWord *G) {
    int depth = pr_depth;
    pr_stack[depth].s = s;
    pr_stack[depth].f = caller;
    pr_depth = ++depth;
    if (depth >= PR_MAX_STACK_DEPTH) [[unlikely]]
        PR_ProgramError("stack overflow");

    const int c = f->locals, used = pr_localstack_used;
    if (used + c > PR_LOCALSTACK_SIZE) [[unlikely]]
        PR_ProgramError("PR_ExecuteProgram: locals stack overflow\n");
    PrWord *locals = G + f->parm_start;
    CopyWords(pr_localstack + used, locals, c);
    pr_localstack_used = used + c;

    const PrWord *from = G + OFS_PARM0;
    for (int i = 0, parms = f->numparms; i < parms; i++, from += 3) {
        const int size = f->parm_size[i];
        switch (size) {
        case 3: locals[2] = from[2]; [[fallthrough]];
        case 2: locals[1] = from[1]; [[fallthrough]];
        case 1: locals[0] = from[0]; [[fallthrough]];
        default: break;
        }
        locals += size;
    }

    pr_xfunction = f;
    return f->first_statement - 1;
}

// Restores the locals of the function f that is returning and pops its caller's frame; returns the
// statement of the call.
[[gnu::always_inline]] inline int LeaveFunction(const ProgFunction *f, PrWord *G) {
    const int depth = pr_depth - 1;
    if (depth < 0) [[unlikely]]
        Sys_FatalError("prog stack underflow");
    const int c = f->locals, used = pr_localstack_used - c;
    if (used < 0) [[unlikely]]
        PR_ProgramError("PR_ExecuteProgram: locals stack underflow\n");
    pr_localstack_used = used;
    CopyWords(G + f->parm_start, pr_localstack + used, c);
    pr_depth = depth;
    pr_xfunction = pr_stack[depth].f;
    return pr_xstatement = pr_stack[depth].s;
}

// A self value that names an edict, or null (for describing it before an error).
edict *ValidSelf() {
    if (!pr_globals || !pr_edictwords || !sv.edicts) return nullptr;
    int32_t v = pr_globals[GLOBAL_SELF].i;
    if (v <= 0 || v >= pr_edictbytes || v % pr_edictstride) return nullptr;
    return sv.edicts + v / pr_edictstride;
}

void StateThink(PrWord *a, PrWord *b) {
    PrWord *v = ED_Vars(PROG_TO_EDICT(pr_globals[GLOBAL_SELF].i));
    if (v[EV_FRAME].f != a->f) v[EV_FRAME].f = a->f;
    v[EV_THINK].i = b->i;
    double time = pr_globals[GLOBAL_TIME].f;
    double x = mod_turbo.value == 0 ? 0.1 : 0.1 - mod_turbo.value / 20.0;
    v[EV_NEXTTHINK].f = (float)(time + (x > 0 ? x : 0.0001));
}

std::string Label(int ofs) {
    ProgDef *d = PR_GlobalDefAtOffset(ofs);
    char text[160];
    if (d)
        snprintf(text, sizeof text, "%i(%s)", ofs, PR_GetString(d->name));
    else
        snprintf(text, sizeof text, "%i(?]", ofs);
    std::string s = text;
    while (s.size() < 20)
        s += ' ';
    return s + ' ';
}

std::string LabelledValue(int ofs) {
    ProgDef *d = PR_GlobalDefAtOffset(ofs);
    char text[256];
    if (d && ofs >= 0 && ofs < pr_numglobals)
        snprintf(text, sizeof text, "%i(%s)%s", ofs, PR_GetString(d->name),
                 PR_ValueForDisplay(d->type & ~DEF_SAVEGLOBAL, &pr_globals[ofs]));
    else
        snprintf(text, sizeof text, "%i(?]", ofs);
    std::string s = text;
    while (s.size() < 20)
        s += ' ';
    return s + ' ';
}

} // namespace

const char *PR_OpcodeName(int op) {
    return op >= 0 && op < PR_NUM_OPCODES ? pr_opnames[op] : "?";
}

// ---- the interpreter ----

PR_LOOP_ATTRIBUTES void PR_ExecuteProgram(int fnum) {
    if (fnum < 0) {
        CallBuiltin(fnum, false);
        return;
    }
    if (!progs || fnum == 0 || fnum >= pr_numfunctions) {
        if (edict *self = ValidSelf()) ED_Describe(self);
        Host_Error("PR_ExecuteProgram: NULL function");
    }
    ProgFunction *xf = &pr_functions[fnum];
    if (xf->first_statement < 0) { // a builtin's record (the appended one, or a program's own)
        CallBuiltin(xf->first_statement, false);
        return;
    }

    // At the top level nothing runs: a function left over from an earlier run (perhaps of a program
    // since reloaded) must not appear as the caller in a stack trace.
    if (pr_depth == 0) pr_xfunction = nullptr;
    const int exitdepth = pr_depth;
    const int set = pr_activeset;
    pr_trace = 0;
    // The runaway count doubles as the profile's: xf has run profiled - runaway statements not yet
    // added to its count. Both stay in registers; the count is brought up to date when xf changes.
    int runaway = PR_RUNAWAY;
    int profiled = runaway;

    const ProgStatement *statements = pr_statements;
    ProgFunction *functions = pr_functions;
    int numfunctions = pr_numfunctions;
    PrWord *G = pr_globals;
    const ProgStatement *st = statements + EnterFunction(xf, pr_xstatement, pr_xfunction, G);

#define PC() ((int)(st - statements))
#define OPA (&G[st->a])
#define OPB (&G[st->b])
#define OPC (&G[st->c])
#define FLUSH_PROFILE() (xf->profile += profiled - runaway, profiled = runaway)
// Advances to the next statement; the millionth of this run stops it.
#define vmfetch()                                                                                            \
    do {                                                                                                     \
        ++st;                                                                                                \
        if (--runaway == 0) [[unlikely]]                                                                     \
            goto runaway_stop;                                                                               \
    } while (0)

    // A comparison whose result the next statement branches on runs that branch at once. Both still
    // count as statements, and while the trace is on each runs on its own to be printed.
    static_assert(OP_IFNOT == OP_IF + 1);
#define vmcompare(expr)                                                                                      \
    {                                                                                                        \
        const bool r = (expr);                                                                               \
        OPC->f = r;                                                                                          \
        const ProgStatement *next = st + 1;                                                                  \
        if ((unsigned)(next->op - OP_IF) <= 1 && next->a == st->c && vmfusable()) {                          \
            vmfetch();                                                                                       \
            if (r == (st->op == OP_IF)) st += st->b - 1;                                                     \
        }                                                                                                    \
        vmbreak;                                                                                             \
    }

#if PR_THREADED
    static const void *const kOpLabels[PR_NUM_OPCODES] = {
        &&L_OP_DONE,       &&L_OP_MUL_F,      &&L_OP_MUL_V,      &&L_OP_MUL_FV,   &&L_OP_MUL_VF,
        &&L_OP_DIV_F,      &&L_OP_ADD_F,      &&L_OP_ADD_V,      &&L_OP_SUB_F,    &&L_OP_SUB_V,
        &&L_OP_EQ_F,       &&L_OP_EQ_V,       &&L_OP_EQ_S,       &&L_OP_EQ_E,     &&L_OP_EQ_FNC,
        &&L_OP_NE_F,       &&L_OP_NE_V,       &&L_OP_NE_S,       &&L_OP_NE_E,     &&L_OP_NE_FNC,
        &&L_OP_LE,         &&L_OP_GE,         &&L_OP_LT,         &&L_OP_GT,       &&L_OP_LOAD_F,
        &&L_OP_LOAD_V,     &&L_OP_LOAD_S,     &&L_OP_LOAD_ENT,   &&L_OP_LOAD_FLD, &&L_OP_LOAD_FNC,
        &&L_OP_ADDRESS,    &&L_OP_STORE_F,    &&L_OP_STORE_V,    &&L_OP_STORE_S,  &&L_OP_STORE_ENT,
        &&L_OP_STORE_FLD,  &&L_OP_STORE_FNC,  &&L_OP_STOREP_F,   &&L_OP_STOREP_V, &&L_OP_STOREP_S,
        &&L_OP_STOREP_ENT, &&L_OP_STOREP_FLD, &&L_OP_STOREP_FNC, &&L_OP_RETURN,   &&L_OP_NOT_F,
        &&L_OP_NOT_V,      &&L_OP_NOT_S,      &&L_OP_NOT_ENT,    &&L_OP_NOT_FNC,  &&L_OP_IF,
        &&L_OP_IFNOT,      &&L_OP_CALL0,      &&L_OP_CALL1,      &&L_OP_CALL2,    &&L_OP_CALL3,
        &&L_OP_CALL4,      &&L_OP_CALL5,      &&L_OP_CALL6,      &&L_OP_CALL7,    &&L_OP_CALL8,
        &&L_OP_STATE,      &&L_OP_GOTO,       &&L_OP_AND,        &&L_OP_OR,       &&L_OP_BITAND,
        &&L_OP_BITOR,
    };
    // While the trace is on every opcode goes through the printer first; off, no statement pays for it.
#define T4 &&L_trace, &&L_trace, &&L_trace, &&L_trace
    static const void *const kTraceLabels[PR_NUM_OPCODES] = {
        T4, T4, T4, T4, T4, T4, T4, T4, T4, T4, T4, T4, T4, T4, T4, T4, &&L_trace, &&L_trace,
    };
#undef T4
    static_assert(PR_NUM_OPCODES == 66, "one label per opcode in both tables");
    const void *const *dispatch = kOpLabels;
#define vmdispatch(op) goto *dispatch[op];
#define vmcase(op) L_##op:
#define vmbreak                                                                                              \
    vmfetch();                                                                                               \
    goto *dispatch[st->op]
#define vmtrace(on) (dispatch = (on) ? kTraceLabels : kOpLabels)
#define vmfusable() (dispatch == kOpLabels)
#else
    int trace = 0;
#define vmdispatch(op) switch (op)
#define vmcase(op) case op:
#define vmbreak break
#define vmtrace(on) (trace = (on))
#define vmfusable() (!trace)
#endif

    for (;;) {
        vmfetch();
#if !PR_THREADED
        if (trace) {
            pr_xstatement = PC();
            PR_DumpStatement(st);
        }
#endif
        vmdispatch(st->op) {
            vmcase(OP_ADD_F) {
                OPC->f = OPA->f + OPB->f;
                vmbreak;
            }
            vmcase(OP_ADD_V) {
                PrWord *a = OPA, *b = OPB, *c = OPC;
                c[0].f = a[0].f + b[0].f, c[1].f = a[1].f + b[1].f, c[2].f = a[2].f + b[2].f;
                vmbreak;
            }
            vmcase(OP_SUB_F) {
                OPC->f = OPA->f - OPB->f;
                vmbreak;
            }
            vmcase(OP_SUB_V) {
                PrWord *a = OPA, *b = OPB, *c = OPC;
                c[0].f = a[0].f - b[0].f, c[1].f = a[1].f - b[1].f, c[2].f = a[2].f - b[2].f;
                vmbreak;
            }
            vmcase(OP_MUL_F) {
                OPC->f = OPA->f * OPB->f;
                vmbreak;
            }
            vmcase(OP_MUL_V) {
                PrWord *a = OPA, *b = OPB;
                OPC->f = a[0].f * b[0].f + a[1].f * b[1].f + a[2].f * b[2].f;
                vmbreak;
            }
            vmcase(OP_MUL_FV) {
                float k = OPA->f;
                PrWord *b = OPB, *c = OPC;
                c[0].f = k * b[0].f, c[1].f = k * b[1].f, c[2].f = k * b[2].f;
                vmbreak;
            }
            vmcase(OP_MUL_VF) {
                float k = OPB->f;
                PrWord *a = OPA, *c = OPC;
                c[0].f = k * a[0].f, c[1].f = k * a[1].f, c[2].f = k * a[2].f;
                vmbreak;
            }
            vmcase(OP_DIV_F) {
                OPC->f = OPA->f / OPB->f;
                vmbreak;
            }
            vmcase(OP_BITAND) {
                OPC->f = (float)(Q_FloatToInt(OPA->f) & Q_FloatToInt(OPB->f));
                vmbreak;
            }
            vmcase(OP_BITOR) {
                OPC->f = (float)(Q_FloatToInt(OPA->f) | Q_FloatToInt(OPB->f));
                vmbreak;
            }
            vmcase(OP_GE) vmcompare(OPA->f >= OPB->f);
            vmcase(OP_LE) vmcompare(OPA->f <= OPB->f);
            vmcase(OP_GT) vmcompare(OPA->f > OPB->f);
            vmcase(OP_LT) vmcompare(OPA->f < OPB->f);
            vmcase(OP_AND) {
                OPC->f = OPA->f != 0 && OPB->f != 0;
                vmbreak;
            }
            vmcase(OP_OR) {
                OPC->f = OPA->f != 0 || OPB->f != 0;
                vmbreak;
            }
            vmcase(OP_NOT_F) vmcompare(OPA->f == 0);
            vmcase(OP_NOT_V) {
                PrWord *a = OPA;
                OPC->f = a[0].f == 0 && a[1].f == 0 && a[2].f == 0;
                vmbreak;
            }
            vmcase(OP_NOT_S) {
                int32_t v = OPA->i;
                OPC->f = !v || !*PR_GetString(v);
                vmbreak;
            }
            vmcase(OP_NOT_FNC);
            vmcase(OP_NOT_ENT) vmcompare(!OPA->i);
            vmcase(OP_EQ_F) vmcompare(OPA->f == OPB->f);
            vmcase(OP_EQ_V) {
                PrWord *a = OPA, *b = OPB;
                OPC->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f;
                vmbreak;
            }
            vmcase(OP_EQ_S) {
                OPC->f = !strcmp(PR_GetString(OPA->i), PR_GetString(OPB->i));
                vmbreak;
            }
            vmcase(OP_EQ_E);
            vmcase(OP_EQ_FNC) vmcompare(OPA->i == OPB->i);
            vmcase(OP_NE_F) vmcompare(OPA->f != OPB->f);
            vmcase(OP_NE_V) {
                PrWord *a = OPA, *b = OPB;
                OPC->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f;
                vmbreak;
            }
            vmcase(OP_NE_S) {
                int r = strcmp(PR_GetString(OPA->i), PR_GetString(OPB->i));
                OPC->f = (float)((r > 0) - (r < 0));
                vmbreak;
            }
            vmcase(OP_NE_E);
            vmcase(OP_NE_FNC) vmcompare(OPA->i != OPB->i);

            vmcase(OP_STORE_F);
            vmcase(OP_STORE_ENT);
            vmcase(OP_STORE_FLD);
            vmcase(OP_STORE_S);
            vmcase(OP_STORE_FNC) {
                OPB->i = OPA->i;
                vmbreak;
            }
            vmcase(OP_STORE_V) {
                PrWord *a = OPA, *b = OPB;
                b[0] = a[0], b[1] = a[1], b[2] = a[2];
                vmbreak;
            }
            vmcase(OP_STOREP_F);
            vmcase(OP_STOREP_ENT);
            vmcase(OP_STOREP_FLD);
            vmcase(OP_STOREP_S);
            vmcase(OP_STOREP_FNC) {
                PointerWords(OPB->i, 1, PC())->i = OPA->i;
                vmbreak;
            }
            vmcase(OP_STOREP_V) {
                PrWord *p = PointerWords(OPB->i, 3, PC()), *a = OPA;
                p[0] = a[0], p[1] = a[1], p[2] = a[2];
                vmbreak;
            }
            vmcase(OP_ADDRESS) {
                int32_t ent = OPA->i, field = OPB->i;
                FieldWords(ent, field, 1, PC());
                if (ent == 0 && sv.state == ss_active) ErrorAt(PC(), "assignment to world entity");
                OPC->i = ent + field * 4;
                vmbreak;
            }
            vmcase(OP_LOAD_F);
            vmcase(OP_LOAD_FLD);
            vmcase(OP_LOAD_ENT);
            vmcase(OP_LOAD_S);
            vmcase(OP_LOAD_FNC) {
                OPC->i = FieldWords(OPA->i, OPB->i, 1, PC())->i;
                vmbreak;
            }
            vmcase(OP_LOAD_V) {
                PrWord *p = FieldWords(OPA->i, OPB->i, 3, PC()), *c = OPC;
                c[0] = p[0], c[1] = p[1], c[2] = p[2];
                vmbreak;
            }

            vmcase(OP_IFNOT) {
                if (!OPA->i) st += st->b - 1;
                vmbreak;
            }
            vmcase(OP_IF) {
                if (OPA->i) st += st->b - 1;
                vmbreak;
            }
            vmcase(OP_GOTO) {
                st += st->a - 1;
                vmbreak;
            }

            vmcase(OP_CALL0);
            vmcase(OP_CALL1);
            vmcase(OP_CALL2);
            vmcase(OP_CALL3);
            vmcase(OP_CALL4);
            vmcase(OP_CALL5);
            vmcase(OP_CALL6);
            vmcase(OP_CALL7);
            vmcase(OP_CALL8) {
                const int32_t fn = OPA->i;
                pr_xstatement = PC();
                if (!fn) ErrorAt(pr_xstatement, "NULL function at OP_CALL");
                int builtin = fn; // negative: the -120 of a touch or think word, or any builtin
                if (fn > 0) {
                    if (fn >= numfunctions) BadFunctionAt(pr_xstatement, fn);
                    ProgFunction *callee = &functions[fn];
                    if (callee->first_statement >= 0) {
                        FLUSH_PROFILE();
                        st = statements + EnterFunction(callee, pr_xstatement, xf, G);
                        xf = callee;
                        vmbreak;
                    }
                    builtin = callee->first_statement;
                }
                const int here = pr_xstatement;
                pr_argc = st->op - OP_CALL0;
                CallBuiltin(builtin, true);
                // A builtin may run programs of any set; this one goes on with its own views.
                if (pr_activeset != set) PR_SelectProgSet(set);
                statements = pr_statements;
                functions = pr_functions;
                numfunctions = pr_numfunctions;
                G = pr_globals;
                st = statements + here;
                vmtrace(pr_trace);
                vmbreak;
            }
            vmcase(OP_DONE);
            vmcase(OP_RETURN) {
                PrWord *a = OPA;
                G[OFS_RETURN] = a[0], G[OFS_RETURN + 1] = a[1], G[OFS_RETURN + 2] = a[2];
                FLUSH_PROFILE();
                pr_xstatement = PC();
                st = statements + LeaveFunction(xf, G);
                xf = pr_xfunction;
                if (pr_depth == exitdepth) return;
                vmbreak;
            }
            vmcase(OP_STATE) {
                pr_xstatement = PC();
                StateThink(OPA, OPB);
                vmbreak;
            }
#if !PR_THREADED
        default: BadOpcodeAt(PC(), st->op); // the loader refuses every opcode above 65
#endif
        }
    }

#if PR_THREADED
L_trace:
    pr_xstatement = PC();
    PR_DumpStatement(st);
    goto *kOpLabels[st->op];
#endif

runaway_stop:
    runaway++; // the statement stopped here did not run
    FLUSH_PROFILE();
    ErrorAt(PC(), "runaway loop error");

#undef PC
#undef OPA
#undef OPB
#undef OPC
#undef FLUSH_PROFILE
#undef vmfetch
#undef vmdispatch
#undef vmcase
#undef vmbreak
#undef vmtrace
#undef vmfusable
#undef vmcompare
}

// ---- errors, trace and profile ----

void PR_ProgramError(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (progs && pr_xstatement >= 0 && pr_xstatement < (int)progs->statements.size())
        PR_DumpStatement(&pr_statements[pr_xstatement]);
    PR_PrintStackTrace();
    Con_PrintFormatted("%s\n", text);
    pr_depth = 0;
    Host_Error("Program error");
}

void PR_PrintStackTrace() {
    if (pr_depth == 0) {
        Con_PrintFormatted("<NO STACK>\n");
        return;
    }
    for (int i = pr_depth; i >= 0; i--) {
        ProgFunction *f = i == pr_depth ? pr_xfunction : pr_stack[i].f;
        if (!f)
            Con_PrintFormatted("<NO FUNCTION>\n");
        else
            Con_PrintFormatted("%12s : %s\n", PR_GetString(f->file), PR_GetString(f->name));
    }
}

void PR_DumpStatement(const ProgStatement *s) {
    std::string line = PR_OpcodeName(s->op);
    while (line.size() < 10)
        line += ' ';
    if (s->op >= OP_STORE_F && s->op <= OP_STORE_FNC) {
        line += LabelledValue(s->a) + Label(s->b);
    } else if (s->op == OP_IF || s->op == OP_IFNOT) {
        line += LabelledValue(s->a) + "branch " + std::to_string(s->b);
    } else if (s->op == OP_GOTO) {
        line += "branch " + std::to_string(s->a);
    } else {
        if (s->a) line += LabelledValue(s->a);
        if (s->b) line += LabelledValue(s->b);
        if (s->c) line += Label(s->c);
    }
    Con_PrintFormatted("%s\n", line.c_str());
}

void PR_Profile_f() {
    if (!progs) return;
    int printed = 0;
    for (;;) {
        ProgFunction *best = nullptr;
        int max = 0;
        for (int i = 0; i < pr_numfunctions; i++)
            if (pr_functions[i].profile > max) {
                max = pr_functions[i].profile;
                best = &pr_functions[i];
            }
        if (!best) break;
        if (printed < pr_numfunctions - 1)
            Con_PrintFormatted("%7i %s\n", best->profile, PR_GetString(best->name));
        printed++;
        best->profile = 0;
    }
}
