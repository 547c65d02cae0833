// Edicts: number conversions, the reuse rules of ED_Alloc by time and with a full array, release,
// the extension fields, the printing commands and the console's `trigger`.
#include "vm_env.h"

using namespace vmenv;

namespace {

// Assembled afresh for each test below. door_touch counts its calls in touched and copies self
// into other, so a test can see afterwards both how often it ran and for which entity.
const char *kProgram = R"(
field float alpha
field string targetname
field vector dest
global float touched
function door_touch() {
    add_f touched, 1, touched
    store_ent self, other
}
)";

class EdictTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Init();
        LoadServer(kProgram);
    }
    // First variable word of edict n. EDICT_NUM stops with a fatal error outside 0 to 2047, so n
    // must stay in that range.
    static PrWord *V(int n) { return ED_Vars(EDICT_NUM(n)); }
    // Moves the server clock to the moment of release and leaves it there. Reuse depends on the
    // time passed since then, so a test that needs a later clock must set sv.time again after this
    // call.
    static void FreeAt(int n, float time) {
        sv.time = time;
        ED_Release(EDICT_NUM(n));
    }
};

TEST_F(EdictTest, NumbersAndValues) {
    EXPECT_EQ(EDICT_NUM(5) - sv.edicts, 5);
    // Programs hold an entity as a byte offset from the first edict's variables, so edict 5 is
    // five strides. The stride is four bytes for each field word.
    EXPECT_EQ(EDICT_TO_PROG(EDICT_NUM(5)), 5 * pr_edictstride);
    EXPECT_EQ(pr_edictstride, 4 * pr_sets[PR_SET_SERVER].entityfields);
    EXPECT_EQ(Fatal([] { EDICT_NUM(2048); }), "EDICT_NUM: bad number 2048");
    EXPECT_EQ(Fatal([] { EDICT_NUM(-1); }), "EDICT_NUM: bad number -1");
    EXPECT_EQ(NUM_FOR_EDICT(EDICT_NUM(1)), 1);
    // The two directions have different limits: EDICT_NUM accepts a slot up to the array's
    // capacity, NUM_FOR_EDICT only one below num_edicts. The first slot not yet in use therefore
    // passes the inner call and fails the outer one.
    EXPECT_EQ(Fatal([] { NUM_FOR_EDICT(EDICT_NUM(sv.num_edicts)); }), "NUM_FOR_EDICT: bad pointer");
    EXPECT_EQ(PROG_TO_EDICT(3 * pr_edictstride), EDICT_NUM(3));
    // Four bytes past edict 3 is inside the array but not at the start of an entity, so it is
    // refused like an offset past the end.
    EXPECT_THROW(PROG_TO_EDICT(3 * pr_edictstride + 4), HostErrorException);
    EXPECT_THROW(PROG_TO_EDICT(2048 * pr_edictstride), HostErrorException);
}

TEST_F(EdictTest, ReuseWaitsAfterTheFirstTwoSeconds) {
    sv.time = 1;
    edict *a = ED_Alloc(), *b = ED_Alloc();
    EXPECT_EQ(a, EDICT_NUM(2));
    EXPECT_EQ(b, EDICT_NUM(3));
    FreeAt(2, 1.5f);
    EXPECT_EQ(ED_Alloc(), a); // freed before time 2: at once

    FreeAt(2, 10.0f);
    // Edict 2 has been free for 0.4 s, less than the 0.5 s wait. At 10.51 the wait is over and the
    // same slot is handed out again, which leaves the array at five edicts, 0 to 4.
    sv.time = 10.4;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(4)); // too fresh: the array grows
    sv.time = 10.51;
    edict *c = ED_Alloc();
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->free, 0);
    EXPECT_EQ(sv.num_edicts, 5);
}

TEST_F(EdictTest, AllocClearsTheVariablesOnly) {
    edict *e = ED_Alloc();
    V(2)[EV_HEALTH].f = 50;
    // This member lies outside the variable block, so it keeps its old value through release and
    // reuse. Whoever allocates an edict must not expect it to be zero.
    e->num_leafs = 3;
    FreeAt(2, 0.5f);
    edict *again = ED_Alloc();
    ASSERT_EQ(again, e);
    EXPECT_FLOAT_EQ(V(2)[EV_HEALTH].f, 0);
    EXPECT_EQ(again->num_leafs, 3);
}

TEST_F(EdictTest, ReleaseClearsTheVisibleState) {
    edict *e = ED_Alloc();
    PrWord *v = V(2);
    // Sample words of the state that release resets, with components from both ends of the origin
    // vector. Health is the control: it is set as well but must survive.
    for (int w :
         std::initializer_list<int>{EV_MODEL, EV_TAKEDAMAGE, EV_MODELINDEX, EV_COLORMAP, EV_SKIN, EV_FRAME,
                                    EV_SOLID, EV_ORIGIN, EV_ORIGIN + 2, EV_ANGLES + 1, EV_HEALTH})
        v[w].f = 7;
    FreeAt(2, 4.25f);
    EXPECT_EQ(e->free, 1);
    EXPECT_FLOAT_EQ(e->freetime, 4.25f);
    // The integer view demands all bits zero, so a negative zero would fail here although it
    // compares equal as a float.
    for (int w : std::initializer_list<int>{EV_MODEL, EV_TAKEDAMAGE, EV_MODELINDEX, EV_COLORMAP, EV_SKIN,
                                            EV_FRAME, EV_SOLID, EV_ORIGIN, EV_ORIGIN + 2, EV_ANGLES + 1})
        EXPECT_EQ(v[w].i, 0) << w;
    EXPECT_FLOAT_EQ(v[EV_NEXTTHINK].f, -1);
    EXPECT_FLOAT_EQ(v[EV_HEALTH].f, 7); // other words stay
}

// With all 2048 edicts in use the fallbacks apply in order.
TEST_F(EdictTest, FullArrayFallbacks) {
    sv.time = 100;
    while (sv.num_edicts < MAX_EDICTS)
        ED_Alloc();
    // A full array takes a free edict after 0.05 s instead of 0.5 s.
    FreeAt(100, 99.99f);
    FreeAt(200, 99.9f);
    // The releases left the clock at 99.9. At 100, edict 100 has been free for 0.01 s and edict
    // 200 for 0.1 s, so only the second passes the 0.05 s wait, although the first has the lower
    // number.
    sv.time = 100;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(200));
    sv.time = 100.1;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(100));

    // Nothing free: an edict with effects bit 16 goes before a moving one.
    V(300)[EV_MOVETYPE].f = 4;
    // Bit 8 beside bit 16 does not protect this edict, and it goes before the lower-numbered mover
    // 300.
    V(400)[EV_EFFECTS].f = 16 + 8;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(400));
    EXPECT_EQ(Output(), "");

    Cvar_Set("developer", "1");
    // Edict 400 lost its effects when it was reused, so the mover is the only candidate left. The
    // removal message is expected with developer set to 1.
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(300));
    EXPECT_EQ(Output(), "Fly entity removed by engine, MAX_EDICTS error\n");
    // A mover with effects bit 8 is kept.
    V(300)[EV_MOVETYPE].f = 4;
    V(300)[EV_EFFECTS].f = 8;
    EXPECT_EQ(Fatal([] { ED_Alloc(); }), "ED_Alloc: no free edicts");
}

TEST_F(EdictTest, ExtensionFields) {
    // pr_ext keeps byte offsets, hence four times the word number. A field the program does not
    // declare, such as scale, stays at 0.
    EXPECT_EQ(pr_ext.alpha, FieldWord("alpha") * 4);
    EXPECT_EQ(pr_ext.targetname, FieldWord("targetname") * 4);
    EXPECT_EQ(pr_ext.scale, 0);
    EXPECT_EQ(pr_ext.gravity, 0);
    // The second load declares no fields of its own, so the offsets found for the first program
    // must go back to 0 and not linger.
    Init();
    LoadServer("");
    EXPECT_EQ(pr_ext.alpha, 0);
    EXPECT_EQ(pr_ext.targetname, 0);
}

TEST_F(EdictTest, DescribeSkipsZeroFieldsAndVectorComponents) {
    edict *e = ED_Alloc();
    PrWord *v = ED_Vars(e);
    v[EV_HEALTH].f = 25;
    // Only the y component is set. The whole vector is still printed, once, under dest and not
    // again under its component names.
    v[FieldWord("dest") + 1].f = 2;
    v[EV_CLASSNAME].i = PR_NewEngineString("monster_x", PR_STR_LEVEL);
    v[EV_THINK].i = FunctionIndex("door_touch");
    // Fields are skipped by their bits and not by their value: negative zero equals 0 as a float
    // but has its sign bit set, so origin is printed.
    v[EV_ORIGIN + 2].f = -0.0f; // non-zero bits
    ED_Describe(e);
    EXPECT_EQ(Output(), "\nEDICT 2:\n"
                        "origin         '  0.0   0.0  -0.0'\n"
                        "classname      monster_x\n"
                        "think          door_touch()\n"
                        "health          25.0\n"
                        "dest           '  0.0   2.0   0.0'\n");
    Output().clear();
    FreeAt(2, 3);
    ED_Describe(e);
    EXPECT_EQ(Output(), "FREE\n");
}

TEST_F(EdictTest, LongNamesAndValuesAreCut) {
    edict *e = ED_Alloc();
    std::string longText(300, 'w');
    ED_Vars(e)[EV_CLASSNAME].i = PR_NewEngineString(longText.c_str(), PR_STR_LEVEL);
    ED_Describe(e);
    EXPECT_EQ(Output(), "\nEDICT 2:\nclassname      " + std::string(256, 'w') + "...\n");
}

TEST_F(EdictTest, Commands) {
    // The last number equals num_edicts before anything is allocated: the slot exists in the
    // array, but the command accepts only edicts in use.
    for (const char *line : {"edict 5000", "edict -1", "edict 2"}) {
        Output().clear();
        Cmd_ExecuteText(src_command, line);
        EXPECT_EQ(Output(), "Bad edict number\n") << line;
    }
    edict *e = ED_Alloc();
    ED_Vars(e)[EV_MODEL].i = 1;
    ED_Vars(e)[EV_SOLID].f = 2;
    ED_Vars(e)[EV_MOVETYPE].f = 4;
    ED_Alloc();
    // A released edict still counts in num_edicts but not as active: four slots, of which 0, 1 and
    // 2 are active.
    FreeAt(3, 1);
    Output().clear();
    Cmd_ExecuteText(src_command, "edictcount");
    EXPECT_EQ(Output(), "num_edicts:  4\nactive    :  3\nview      :  1\ntouch     :  1\nstep      :  1\n");
    Output().clear();
    Cmd_ExecuteText(src_command, "edicts");
    EXPECT_EQ(Output().rfind("4 entities\n", 0), 0u) << Output();
    EXPECT_NE(Output().find("FREE\n"), std::string::npos);
    Output().clear();
    Cmd_ExecuteText(src_command, "edict 2");
    EXPECT_NE(Output().find("\nEDICT 2:\n"), std::string::npos);
}

TEST_F(EdictTest, TriggerRunsTouchFunctionsByTargetName) {
    sv.active = 1;
    sv.num_edicts = 2;
    sv_player = EDICT_NUM(1);
    const int tn = FieldWord("targetname");
    // Declarators are initialised from left to right, so with num_edicts at 2 these become edicts
    // 2, 3 and 4, the numbers expected in the output.
    edict *door = ED_Alloc(), *plate = ED_Alloc(), *other = ED_Alloc();
    ED_Vars(door)[tn].i = PR_NewEngineString("gate", PR_STR_LEVEL);
    ED_Vars(door)[EV_TOUCH].i = FunctionIndex("door_touch");
    ED_Vars(plate)[tn].i = PR_NewEngineString("gate", PR_STR_LEVEL);
    // Begins with the searched name but must not match, which shows that the whole name is
    // compared. The plate matches but has no touch function, so it is listed without a run.
    ED_Vars(other)[tn].i = PR_NewEngineString("gatex", PR_STR_LEVEL);

    Cmd_ExecuteText(src_command, "trigger gate");
    EXPECT_EQ(Output(), "2:gate Touch!\n3:gate\n");
    EXPECT_FLOAT_EQ(Global("touched")->f, 1);
    EXPECT_EQ(pr_globals[GLOBAL_OTHER].i, EDICT_TO_PROG(EDICT_NUM(1))); // self was the player

    Output().clear();
    Cmd_ExecuteText(src_command, "triggerlist");
    EXPECT_EQ(Output(), "2:gate\n3:gate\n4:gatex\n");
    // These globals outlive the test, so they are put back for the tests that follow.
    sv.active = 0;
    sv_player = nullptr;
}

} // namespace
