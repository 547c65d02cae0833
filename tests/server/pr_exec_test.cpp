// The interpreter: every opcode from a table of small programs, the run-time errors, call and local
// stack limits, the runaway stop, STATE by mod_turbo, the trace and the profile.
#include "vm_env.h"

using namespace vmenv;

namespace {

// A program's own globals used by the cases: r (float result), v (vector result), e (an entity).
const char *kDecls = R"(
global float r
global float r2
global vector v
global vector va = '1 2 3'
global vector vb = '4 5 6'
global vector vz = '0 0 0'
global entity e
global pointer p
global string sa = "abc"
global string sb = "abd"
global string sempty = ""
global function fnull
global function fref = helper
global float negzero = %-2147483648
field float counter
field vector spot
field string label
builtin traceon = 29
builtin traceoff = 30
builtin ftos(float f) = 26
builtin bad = 200
function helper(float a, vector b) {
    add_f a, b_z, r2
    return r2
}
function sum8(float a, float b, float c, float d, float f, float g, float h, float i) {
    local float t
    add_f a, b, t
    add_f t, c, t
    add_f t, d, t
    add_f t, f, t
    add_f t, g, t
    add_f t, h, t
    add_f t, i, t
    return t
}
)";

// One row of the opcode table. The body becomes the function test of a freshly loaded program and
// leaves its result in r or v, which is then compared with expect. Results that are not numbers,
// such as strings or entities, are first turned into 1 or 0 by a comparison opcode inside the
// body.
struct OpCase {
    const char *what;
    const char *body;  // statements of the test function
    const char *check; // "r" (float) or "v" (vector)
    // An "r" row uses only the first number and a "v" row all three. Numbers left out of a row are
    // zero.
    float expect[3];
};

// self is edict 1 in every case; e is set to it by the case when needed.
const OpCase kOps[] = {
    {"DONE", "store_f 7, r\ndone\nstore_f 8, r", "r", {7}},
    {"MUL_F", "mul_f 3, 4, r", "r", {12}},
    {"MUL_V", "mul_v va, vb, r", "r", {32}},
    {"MUL_FV", "mul_fv 2, va, v", "v", {2, 4, 6}},
    {"MUL_VF", "mul_vf vb, 0.5, v", "v", {2, 2.5f, 3}},
    {"DIV", "div 7, 2, r", "r", {3.5f}},
    {"ADD_F", "add_f 1.5, 2, r", "r", {3.5f}},
    {"ADD_V", "add_v va, vb, v", "v", {5, 7, 9}},
    {"SUB_F", "sub_f 1, 3, r", "r", {-2}},
    {"SUB_V", "sub_v vb, va, v", "v", {3, 3, 3}},
    {"EQ_F true", "eq_f 2, 2, r", "r", {1}},
    {"EQ_F false", "eq_f 2, 3, r", "r", {0}},
    {"EQ_V true", "eq_v va, '1 2 3', r", "r", {1}},
    {"EQ_V false", "eq_v va, '1 2 4', r", "r", {0}},
    {"EQ_S same text, other offsets", "eq_s sa, \"abc\", r", "r", {1}},
    {"EQ_S differ", "eq_s sa, sb, r", "r", {0}},
    {"EQ_E", "eq_e self, self, r", "r", {1}},
    {"EQ_FNC", "eq_fnc fref, helper, r", "r", {1}},
    {"NE_F", "ne_f 2, 3, r", "r", {1}},
    {"NE_V", "ne_v va, va, r", "r", {0}},
    {"NE_S less", "ne_s sa, sb, r", "r", {-1}},
    {"NE_S greater", "ne_s sb, sa, r", "r", {1}},
    {"NE_S equal", "ne_s sa, \"abc\", r", "r", {0}},
    {"NE_S bytes compare unsigned", "ne_s \"\xc3\xa9\", \"a\", r", "r", {1}},
    {"NE_E", "ne_e self, world, r", "r", {1}},
    {"NE_FNC", "ne_fnc fref, fnull, r", "r", {1}},
    {"LE", "le 2, 2, r", "r", {1}},
    {"GE", "ge 1, 2, r", "r", {0}},
    {"LT", "lt 1, 2, r", "r", {1}},
    {"GT", "gt 1, 2, r", "r", {0}},
    {"ADDRESS, STOREP_F and INDIRECT_F",
     "address self, .counter, p\nstorep_f 42, p\nindirect_f self, .counter, r",
     "r",
     {42}},
    {"STOREP_V and INDIRECT_V",
     "address self, .spot, p\nstorep_v va, p\nindirect_v self, .spot, v",
     "v",
     {1, 2, 3}},
    {"STOREP_S and INDIRECT_S",
     "address self, .label, p\nstorep_s sb, p\nindirect_s self, .label, sa\neq_s sa, \"abd\", r",
     "r",
     {1}},
    {"STOREP_ENT and INDIRECT_E",
     "address self, .enemy, p\nstorep_ent self, p\nindirect_e self, .enemy, e\neq_e e, self, r",
     "r",
     {1}},
    {"STOREP_FLD and INDIRECT_FLD",
     "address self, .counter, p\nstorep_fld .spot, p\nindirect_fld self, .counter, r2\n"
     "eq_e r2, .spot, r",
     "r",
     {1}},
    {"STOREP_FNC and INDIRECT_FNC",
     "address self, .think, p\nstorep_fnc helper, p\nindirect_fnc self, .think, fnull\n"
     "eq_fnc fnull, helper, r",
     "r",
     {1}},
    {"STORE_F", "store_f 9, r", "r", {9}},
    {"STORE_V", "store_v vb, v", "v", {4, 5, 6}},
    {"STORE_S", "store_s sb, sa\neq_s sa, sb, r", "r", {1}},
    {"STORE_ENT", "store_ent self, e\neq_e e, self, r", "r", {1}},
    {"STORE_FLD", "store_fld .spot, p\neq_e p, .spot, r", "r", {1}},
    {"STORE_FNC", "store_fnc helper, fnull\neq_fnc fnull, fref, r", "r", {1}},
    {"RETURN", "store_f 2, parm1\nstore_v '0 0 5', parm2\ncall2 helper\nstore_f retval, r", "r", {7}},
    {"NOT_F", "not_f 0, r", "r", {1}},
    {"NOT_F on -0.0", "not_f negzero, r", "r", {1}},
    {"NOT_V", "not_v vz, r", "r", {1}},
    {"NOT_V non-zero", "not_v va, r", "r", {0}},
    {"NOT_S null", "not_s 0, r", "r", {1}},
    {"NOT_S empty", "not_s sempty, r", "r", {1}},
    {"NOT_S text", "not_s sa, r", "r", {0}},
    {"NOT_ENT", "not_ent world, r", "r", {1}},
    {"NOT_FNC", "not_fnc fnull, r", "r", {1}},
    {"IF taken on 1", "store_f 1, r2\nif r2, yes\nstore_f 5, r\nreturn\nyes:\nstore_f 6, r", "r", {6}},
    {"IF taken on -1", "store_f -1, r2\nif r2, yes\nstore_f 5, r\nreturn\nyes:\nstore_f 6, r", "r", {6}},
    {"IF taken on -0.0", "if negzero, yes\nstore_f 5, r\nreturn\nyes:\nstore_f 6, r", "r", {6}},
    {"IF not taken on 0", "if 0, yes\nstore_f 5, r\nreturn\nyes:\nstore_f 6, r", "r", {5}},
    {"IFNOT taken on 0", "ifnot 0, yes\nstore_f 5, r\nreturn\nyes:\nstore_f 6, r", "r", {6}},
    {"IFNOT not taken on -0.0", "ifnot negzero, yes\nstore_f 5, r\nreturn\nyes:\nstore_f 6, r", "r", {5}},
    {"CALL0 of a builtin",
     "store_f 2.5, parm1\ncall0 ftos\nstore_s retval, sa\neq_s sa, \"2.5\", r",
     "r",
     {1}},
    {"CALL8",
     "store_f 1, parm1\nstore_f 2, parm2\nstore_f 3, parm3\nstore_f 4, parm4\nstore_f 5, parm5\n"
     "store_f 6, parm6\nstore_f 7, parm7\nstore_f 8, parm8\ncall8 sum8\nstore_f retval, r",
     "r",
     {36}},
    {"CALL1 keeps the caller's locals",
     "store_f 3, parm1\nstore_v '0 0 1', parm2\ncall2 helper\nstore_f 10, parm1\n"
     "call2 helper\nstore_f retval, r",
     "r",
     {11}},
    {"CALL1", "store_f 1, parm1\ncall1 sum8\nstore_f retval, r", "r", {1}},
    {"CALL2", "store_f 1, parm1\nstore_f 2, parm2\ncall2 sum8\nstore_f retval, r", "r", {3}},
    {"CALL3",
     "store_f 1, parm1\nstore_f 2, parm2\nstore_f 3, parm3\ncall3 sum8\nstore_f retval, r",
     "r",
     {6}},
    {"CALL4", "store_f 4, parm4\ncall4 sum8\nstore_f retval, r", "r", {4}},
    {"CALL5", "store_f 5, parm5\ncall5 sum8\nstore_f retval, r", "r", {5}},
    {"CALL6", "store_f 6, parm6\ncall6 sum8\nstore_f retval, r", "r", {6}},
    {"CALL7", "store_f 7, parm7\ncall7 sum8\nstore_f retval, r", "r", {7}},
    {"GOTO", "goto over\nstore_f 5, r\nover:\nstore_f 1, r2", "r", {0}},
    {"AND", "and 1, 2, r", "r", {1}},
    {"AND false", "and 1, 0, r", "r", {0}},
    {"OR", "or 0, 2, r", "r", {1}},
    {"OR false", "or 0, 0, r", "r", {0}},
    {"BITAND truncates", "bitand 7.9, 12.2, r", "r", {4}},
    {"BITOR", "bitor 1, 6.5, r", "r", {7}},
};

// Runs small assembled programs in the interpreter. SetUp only resets the environment, because the
// tests load different programs; a test that needs several programs calls Init and Load again for
// each of them.
class ExecTest : public ::testing::Test {
  protected:
    void SetUp() override { Init(); }
    // Loads kDecls plus one test function and makes edict 1 self.
    void Load(const std::string &body, const std::string &extra = "") {
        // Extra declarations and functions go before test, outside its body. An empty body is
        // allowed and serves the tests that start another function.
        LoadServer(std::string(kDecls) + extra + "function test() {\n" + body + "\n}\n");
        // Edicts 0 to 2 count as in use. Self must be stored as a byte offset, not as the number
        // 1.
        sv.num_edicts = 3;
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(EDICT_NUM(1));
    }
};

TEST_F(ExecTest, EveryOpcode) {
    // Collects the opcodes met over the whole table, so that an opcode added without a row is
    // reported by name at the end.
    bool seen[PR_NUM_OPCODES] = {};
    for (const OpCase &c : kOps) {
        SCOPED_TRACE(c.what);
        // Rows overwrite shared globals such as sa and fnull, so each one starts from a new
        // environment and a new load.
        Init();
        Load(c.body);
        // Marks what the loaded program contains, including the helper functions from kDecls, and
        // not only the statements of the row itself.
        for (const ProgStatement &s : pr_sets[PR_SET_SERVER].statements)
            seen[s.op] = true;
        ASSERT_EQ(RunFunction("test"), "") << Output();
        if (!strcmp(c.check, "r")) {
            // Some rows in numbers: BITAND cuts 7.9 and 12.2 to 7 and 12, which share bit 4. CALL4
            // sets only parm4 and the other addends are zero, so the sum is 4. The second helper
            // call changes only parm1 to 10 and still finds z = 1 in parm2, which gives 11. NOT_F
            // takes negative zero as zero, while IF tests the bits and jumps on it.
            EXPECT_FLOAT_EQ(Global("r")->f, c.expect[0]);
        } else {
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(Global("v")[k].f, c.expect[k]) << k;
        }
        // Both must return to zero after a run: a leftover frame or saved local would shorten the
        // stacks for the next program.
        EXPECT_EQ(pr_depth, 0);
        EXPECT_EQ(pr_localstack_used, 0);
    }
    // STATE is checked on its own below.
    seen[OP_STATE] = true;
    for (int op = 0; op < PR_NUM_OPCODES; op++)
        EXPECT_TRUE(seen[op]) << "no case uses " << PR_OpcodeName(op) << " (" << op << ")";
}

TEST_F(ExecTest, StateByTurbo) {
    struct Case {
        const char *turbo;
        float step;
    };
    // The expected steps follow 0.1 - 0.05 * mod_turbo with a floor of 0.0001: 1 gives 0.05, -2
    // gives 0.2, and 2 and 5 both end at the floor. The floor keeps nextthink later than the
    // current time.
    const Case cases[] = {{"0", 0.1f}, {"1", 0.05f}, {"2", 0.0001f}, {"5", 0.0001f}, {"-2", 0.2f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.turbo);
        Init();
        Load("state 5, helper");
        Cvar_Set("mod_turbo", c.turbo);
        pr_globals[GLOBAL_TIME].f = 10;
        ASSERT_EQ(RunFunction("test"), "") << Output();
        PrWord *self = ED_Vars(EDICT_NUM(1));
        EXPECT_FLOAT_EQ(self[EV_FRAME].f, 5);
        EXPECT_EQ(self[EV_THINK].i, FunctionIndex("helper"));
        // The sum is made in double and rounded to float once. Near 10, floats are about 0.000001
        // apart, so even the smallest step remains visible.
        EXPECT_FLOAT_EQ(self[EV_NEXTTHINK].f, (float)(10.0 + c.step));
    }
}

TEST_F(ExecTest, CallDepth31RunsAnd32Overflows) {
    // Each entry adds one to depth and calls itself while depth is below limit, so limit is the
    // number of nested entries the run asks for.
    const char *rec = R"(
global float depth
global float limit
function rec() {
    local float t
    add_f depth, 1, depth
    lt depth, limit, t
    ifnot t, out
    call0 rec
out:
    return
}
)";
    Load("", rec);
    Global("limit")->f = 31;
    EXPECT_EQ(RunFunction("rec"), "") << Output();
    EXPECT_FLOAT_EQ(Global("depth")->f, 31);
    EXPECT_EQ(pr_depth, 0);

    // Globals keep their values between runs of one loaded program, so the counter has to be reset
    // by hand.
    Global("depth")->f = 0;
    Global("limit")->f = 32;
    Output().clear();
    EXPECT_EQ(RunFunction("rec"), "Program error");
    EXPECT_NE(Output().find("stack overflow\nHost_Error: Program error\n"), std::string::npos) << Output();
    EXPECT_FLOAT_EQ(Global("depth")->f, 31); // the 32nd entry never ran
    // The error leaves by an exception from deep inside the calls, with no returns executed, so
    // both stacks must have been emptied on the way out.
    EXPECT_EQ(pr_depth, 0);
    EXPECT_EQ(pr_localstack_used, 0);
    // The interpreter works again after the error.
    Global("depth")->f = 0;
    Global("limit")->f = 3;
    EXPECT_EQ(RunFunction("rec"), "");
}

TEST_F(ExecTest, LocalStackOverflow) {
    std::string big = "global float depth\nfunction deep() {\n";
    // Forty vectors of three words make 120 local words per call. Seventeen calls take 2040 words
    // and still fit, and 17 is well below the call depth limit, so the local stack is the one that
    // overflows.
    for (int i = 0; i < 40; i++)
        big += "    local vector l" + std::to_string(i) + "\n";
    // The recursion has no exit: only the overflow ends it, and depth then tells how many calls
    // got in.
    big += "    add_f depth, 1, depth\n    call0 deep\n}\n";
    Load("", big);
    EXPECT_EQ(RunFunction("deep"), "Program error");
    EXPECT_NE(Output().find("PR_ExecuteProgram: locals stack overflow\n"), std::string::npos) << Output();
    // 120 words each: the 18th would need 2160 of the 2048 words.
    EXPECT_FLOAT_EQ(Global("depth")->f, 17);
}

TEST_F(ExecTest, RunawayStopsAtTheMillionthStatement) {
    // Two statements per turn: additions at 1, 3, 5 and so on, jumps at the even numbers. The
    // millionth statement is a jump and is stopped before it runs. The count of 500,000 is still
    // exact in a float.
    Load("loop:\nadd_f r, 1, r\ngoto loop");
    EXPECT_EQ(RunFunction("test"), "Program error");
    EXPECT_NE(Output().find("runaway loop error\nHost_Error: Program error\n"), std::string::npos)
        << Output();
    // Statements 1 to 999,999 ran: the odd ones are the additions.
    EXPECT_FLOAT_EQ(Global("r")->f, 500000);
}

// A comparison and the branch on its result run together; the runaway stop still falls between them,
// and every comparison meets both branches (taken and not).
TEST_F(ExecTest, ComparisonThenBranch) {
    // The bound of 2,000,000 is out of reach, so the comparison is true on every turn and only the
    // runaway stop ends the loop.
    Load("store_f 0, r\nloop:\nadd_f r, 1, r\nlt r, 2000000, r2\nif r2, loop");
    EXPECT_EQ(RunFunction("test"), "Program error");
    // Statement 1 is the store; iteration k adds at 3k - 1, compares at 3k and branches at 3k + 1:
    // the millionth is the branch of iteration 333,333, after its comparison ran.
    EXPECT_FLOAT_EQ(Global("r")->f, 333333);
    // The result word must be written even though the branch that reads it did not run. The
    // statement printed with the error is that branch, not the comparison.
    EXPECT_FLOAT_EQ(Global("r2")->f, 1);
    EXPECT_NE(Output().find("IF        "), std::string::npos) << Output();
    EXPECT_NE(Output().find("runaway loop error\n"), std::string::npos);
    Output().clear();
    Cmd_ExecuteText(src_command, "profile");
    // The profile counts the statements that ran, so the stopped one is left out and the total is
    // one below a million.
    EXPECT_EQ(Output(), " 999999 test\n");

    // The first number is the r expected with "if", the second the one with "ifnot". For gt 1, 2
    // the result is 0: "if" falls through and r becomes 2, while "ifnot" jumps and r stays 1.
    struct Case {
        const char *compare;
        float taken, skipped; // r after a branch that jumps over "store_f 2, r" and after one that does not
    };
    const Case cases[] = {
        {"lt 1, 2, r2", 1, 2},          {"gt 1, 2, r2", 2, 1},      {"le 2, 2, r2", 1, 2},
        {"ge 1, 2, r2", 2, 1},          {"eq_f 3, 3, r2", 1, 2},    {"ne_f 3, 3, r2", 2, 1},
        {"not_f 0, r2", 1, 2},          {"not_ent self, r2", 2, 1}, {"eq_e self, self, r2", 1, 2},
        {"ne_e self, world, r2", 1, 2},
    };
    for (const Case &c : cases) {
        for (const char *branch : {"if", "ifnot"}) {
            SCOPED_TRACE(std::string(c.compare) + " " + branch);
            Init();
            Load(std::string("store_f 1, r\n") + c.compare + "\n" + branch +
                 " r2, skip\nstore_f 2, r\nskip:");
            ASSERT_EQ(RunFunction("test"), "");
            // Works out from the stored result whether this branch should jump, and so checks the
            // branch on its own. The table value on the last line also checks that the comparison
            // gave the right answer.
            const bool jumps = (Global("r2")->f != 0) == (std::string(branch) == "if");
            EXPECT_FLOAT_EQ(Global("r")->f, jumps ? 1 : 2);
            EXPECT_FLOAT_EQ(Global("r")->f, std::string(branch) == "if" ? c.taken : c.skipped);
        }
    }
}

TEST_F(ExecTest, RuntimeErrors) {
    struct Case {
        const char *body;
        const char *message;
    };
    // A % operand gives the raw integer bits of a word, so a case can place values no normal
    // program would hold. Entity value 7 is not a multiple of the stride. Label is the last field
    // declared and one word long, so a vector read or written there runs past the entity. The most
    // negative integer has no positive counterpart in 32 bits, yet it must be printed as
    // 2147483648.
    const Case cases[] = {
        {"call0 fnull", "NULL function at OP_CALL"},
        {"call0 bad", "Bad builtin call number as '200'"},
        {"store_f %5000, fnull\ncall0 fnull", "bad function 5000 at OP_CALL"},
        {"store_f %-300, fnull\ncall0 fnull", "Bad builtin call number as '300'"},
        {"store_f %-2147483648, fnull\ncall0 fnull", "Bad builtin call number as '2147483648'"},
        {"indirect_f %7, .counter, r", "bad entity value 7"},
        {"indirect_f %-4, .counter, r", "bad entity value -4"},
        {"indirect_f %99999999, .counter, r", "bad entity value 99999999"},
        {"indirect_f self, %5000, r", "bad field offset 5000"},
        {"indirect_f self, %-1, r", "bad field offset -1"},
        {"indirect_v self, .label, v", "bad field offset"},
        {"address self, %-2, p", "bad field offset -2"},
        {"storep_f 1, %3", "bad pointer 3"},
        {"storep_f 1, %-8", "bad pointer -8"},
        {"storep_f 1, %99999999", "bad pointer 99999999"},
        {"address self, .label, p\nstorep_v va, p", "bad pointer"},
        {"store_ent %3, self\nstate 1, helper", "bad entity value 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Init();
        Load(c.body);
        EXPECT_EQ(RunFunction("test"), "Program error");
        // Only the message is searched for, because the failing statement and the call stack are
        // printed before it.
        EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
        EXPECT_EQ(pr_depth, 0);
    }
}

TEST_F(ExecTest, ErrorPrintsStatementAndStackBeforeTheMessage) {
    Load("call0 inner", "function inner() {\n    call0 fnull\n}\n");
    EXPECT_EQ(RunFunction("test"), "Program error");
    // An operand prints as its offset, its name in brackets and its value, padded to 20 columns.
    // The text around the offset takes 9 characters, so the padding count below cannot go negative
    // for a 32-bit offset.
    const std::string fnull = std::to_string(PR_FindGlobalDef("fnull")->ofs) + "(fnull)()";
    // The order is fixed: the failing statement, the functions from the innermost outwards, the
    // end marker, and then the message.
    EXPECT_EQ(Output(), "CALL0     " + fnull + std::string(20 - fnull.size(), ' ') + " \n" +
                            "   test.qasm : inner\n"
                            "   test.qasm : test\n"
                            "<NO FUNCTION>\n"
                            "NULL function at OP_CALL\n"
                            "Host_Error: Program error\n");
}

TEST_F(ExecTest, AssignmentToWorldOnlyWhileLoading) {
    Load("address world, .counter, p\nstorep_f 3, p");
    // The same program runs twice and only the server state differs: writing to edict 0 works
    // while the level loads and is an error once it is active.
    sv.state = ss_loading;
    EXPECT_EQ(RunFunction("test"), "");
    EXPECT_FLOAT_EQ(ED_Vars(EDICT_NUM(0))[FieldWord("counter")].f, 3);
    sv.state = ss_active;
    EXPECT_EQ(RunFunction("test"), "Program error");
    EXPECT_NE(Output().find("assignment to world entity"), std::string::npos);
}

TEST_F(ExecTest, NullFunctionDescribesANonWorldSelf) {
    Load("");
    // Value 0 is the world. It is not described, so the error line is the whole output.
    pr_globals[GLOBAL_SELF].i = 0;
    try {
        PR_ExecuteProgram(0);
        // Reached only if no error was thrown, in which case the test must not pass silently.
        FAIL();
    } catch (HostErrorException &e) {
        EXPECT_EQ(e.message, "PR_ExecuteProgram: NULL function");
    }
    EXPECT_EQ(Output(), "Host_Error: PR_ExecuteProgram: NULL function\n");

    Output().clear();
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(EDICT_NUM(1));
    ED_Vars(EDICT_NUM(1))[EV_HEALTH].f = 5;
    // One past the last valid function number is refused too. Self is now edict 1, and its
    // non-zero fields are printed with the error.
    EXPECT_THROW(PR_ExecuteProgram(pr_numfunctions), HostErrorException);
    EXPECT_NE(Output().find("\nEDICT 1:\nhealth           5.0\n"), std::string::npos) << Output();
}

TEST_F(ExecTest, BuiltinNumbersFromTheHost) {
    Load("");
    // A negative number given by the host names a builtin directly, without a function record. The
    // lowest integer is tried as well, since negating it does not fit in 32 bits.
    EXPECT_THROW(PR_ExecuteProgram(-176), HostErrorException);
    EXPECT_NE(Output().find("Bad builtin call number '176'"), std::string::npos);
    EXPECT_THROW(PR_ExecuteProgram(INT32_MIN), HostErrorException);
    EXPECT_NE(Output().find("Bad builtin call number '2147483648'"), std::string::npos);
    // The appended record calls builtin 120 (a touch of "_SelfCall_" run by the host).
    EXPECT_EQ(pr_functions[pr_numfunctions - 1].first_statement, -120);
    // Here the same builtin mechanism is reached through a record's number, the last valid one,
    // and must run without an error.
    EXPECT_NO_THROW(PR_ExecuteProgram(pr_numfunctions - 1));
}

TEST_F(ExecTest, TraceAndProfile) {
    // Tracing starts with the statement after traceon. A statement is printed before it runs, so
    // the call of traceoff still appears, while the store after it does not.
    Load("call0 traceon\nadd_f 1, 2, r\ncall0 traceoff\nstore_f r, r2");
    ASSERT_EQ(RunFunction("test"), "");
    // The constants 1 and 2 have no definition; the result word is labelled without its value.
    const ProgStatement *add = nullptr;
    // The scan ends only at an ADD_F, so the body loaded above must contain one. The operand
    // offsets are read from the statement because the assembler chooses where the constants go.
    for (int i = pr_functions[FunctionIndex("test")].first_statement; !add; i++)
        if (pr_statements[i].op == OP_ADD_F) add = &pr_statements[i];
    ASSERT_TRUE(add);
    // Pads to 20 columns and adds one space. Longer text is not cut and gets just the space, as
    // the traceoff operand may need.
    auto pad = [](std::string t) { return t + std::string(t.size() < 20 ? 20 - t.size() : 0, ' ') + " "; };
    EXPECT_EQ(Output(),
              "ADD_F     " + pad(std::to_string(add->a) + "(?]") + pad(std::to_string(add->b) + "(?]") +
                  pad(std::to_string(PR_FindGlobalDef("r")->ofs) + "(r)") + "\n" + "CALL0     " +
                  pad(std::to_string(PR_FindGlobalDef("traceoff")->ofs) + "(traceoff)traceoff()") + "\n");
    // Trace flag is cleared at every entry.
    Output().clear();
    pr_trace = 1;
    ASSERT_EQ(RunFunction("helper"), "");
    EXPECT_EQ(Output(), "");

    // A comparison and the branch on it print as two statements.
    Output().clear();
    Init();
    // The branch goes to the next statement, so traceoff is reached whether or not it jumps, and
    // tracing always ends.
    Load("call0 traceon\nlt 1, 2, r\nif r, +1\ncall0 traceoff");
    ASSERT_EQ(RunFunction("test"), "");
    EXPECT_EQ(Output().rfind("LT        ", 0), 0u) << Output();
    EXPECT_NE(Output().find("\nIF        "), std::string::npos) << Output();
    Cmd_ExecuteText(src_command, "profile"); // back to no counts for the run below
    Init();
    Load("call0 traceon\nadd_f 1, 2, r\ncall0 traceoff\nstore_f r, r2");
    ASSERT_EQ(RunFunction("test"), "");
    ASSERT_EQ(RunFunction("helper"), "");

    Output().clear();
    Cmd_ExecuteText(src_command, "profile");
    // Test counts its four written statements and the one that ends the function; helper counts
    // its addition and its return.
    EXPECT_EQ(Output(), "      5 test\n      2 helper\n");
    Output().clear();
    // Printing the profile also clears the counts, so a second call has nothing to list.
    Cmd_ExecuteText(src_command, "profile");
    EXPECT_EQ(Output(), "");
}

} // namespace

namespace {

// After an error the next run's stack trace must not show the failed function as its caller.
TEST_F(ExecTest, ErrorLeavesNoStaleCaller) {
    Load("call0 fnull", "function second() {\n    call0 bad\n}\n");
    EXPECT_EQ(RunFunction("test"), "Program error");
    // The failed function must not stay current, or the next run would push it on the call stack
    // as its caller.
    EXPECT_EQ(pr_xfunction, nullptr);
    Output().clear();
    EXPECT_EQ(RunFunction("second"), "Program error");
    // Second stands directly above the end marker. A stale caller would put a line for test
    // between the two.
    EXPECT_NE(Output().find("   test.qasm : second\n<NO FUNCTION>\nBad builtin"), std::string::npos)
        << Output();
}

} // namespace
