// Monster stepping against a compiled map: walking with step-up and ledges, flying toward the
// enemy's height, swimming that stays in the water, turning before stepping, the floor test, the
// goal test, and the chase search with its smart-route tiers, route hook and sweep.
#include "sv_env.h"

#include <cmath>

using namespace svenv;

namespace {

// A room with a raised platform (ledge at x = 0), a 16-unit step, a pool and a corridor along x that
// leaves a 32-unit box 4 units on each side.
const char *kMoveMap = R"(
{
"classname" "worldspawn"
brush solid -512 -512 -16  512 512 0  floor1
brush solid -512 -512 256  512 512 272  ceil1
brush solid -528 -512 -16  -512 512 272  wall1
brush solid 512 -512 -16  528 512 272  wall1
brush solid -528 -528 -16  528 -512 272  wall1
brush solid -528 512 -16  528 528 272  wall1
brush solid 0 0 0  512 512 64  plat1
brush solid -300 -512 0  -200 -256 16  step1
brush water -512 0 0  -300 512 128  *water1
brush solid 0 -400 0  512 -380 128  wall1
brush solid 0 -340 0  512 -320 128  wall1
}
{
"classname" "info_player_start"
"origin" "-100 -100 24"
}
)";

const char *kMoveProgram = R"(
builtin precache_model(string s) = 20
global float hook_calls
global float hook_d1
global float hook_d2
global float hook_answer
function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
}
function info_player_start() {
}
function StartFrame() {
}
function route() {
    add_f hook_calls, 1, hook_calls
    store_f $75, hook_d1
    store_f $76, hook_d2
    store_f hook_answer, $76
}
)";

struct Vec {
    float x, y, z;
};

class Move : public ::testing::Test {
  protected:
    void SetUp() override {
        StartLevel(kMoveMap, kMoveProgram);
        Cvar_Set("sv_stepsize", "18");
        Cvar_Set("mod_smartroute", "1");
    }
    // A walking monster 32 wide and 64 high whose origin is 24 above its bottom.
    static edict *Monster(Vec at, int flags = FL_ONGROUND, Vec mins = {-16, -16, -24},
                          Vec maxs = {16, 16, 40}) {
        edict *e = ED_Alloc();
        PrWord *v = V(e);
        const float lo[3] = {mins.x, mins.y, mins.z}, hi[3] = {maxs.x, maxs.y, maxs.z};
        for (int i = 0; i < 3; i++) {
            v[SVF_MINS + i].f = lo[i];
            v[SVF_MAXS + i].f = hi[i];
            v[SVF_SIZE + i].f = hi[i] - lo[i];
        }
        SetOrigin(e, at);
        v[EV_SOLID].f = SOLID_SLIDEBOX;
        v[EV_MOVETYPE].f = MOVETYPE_STEP;
        v[SVF_FLAGS].f = (float)flags;
        v[SVF_YAW_SPEED].f = 360;
        SV_LinkEntity(e, 0);
        return e;
    }
    static void SetOrigin(edict *e, Vec at) {
        V(e)[EV_ORIGIN].f = at.x;
        V(e)[EV_ORIGIN + 1].f = at.y;
        V(e)[EV_ORIGIN + 2].f = at.z;
        SV_LinkEntity(e, 0);
    }
    static Vec Origin(edict *e) { return {V(e)[EV_ORIGIN].f, V(e)[EV_ORIGIN + 1].f, V(e)[EV_ORIGIN + 2].f}; }
    static int Flags(edict *e) { return (int)V(e)[SVF_FLAGS].f; }
    static int Step(edict *e, Vec move, int relink = 1) {
        const vec3_t m = {move.x, move.y, move.z};
        return SV_StepMonster(e, m, relink);
    }
};

#define EXPECT_AT(e, X, Y, Z)                                                                                \
    do {                                                                                                     \
        Vec o_ = Origin(e);                                                                                  \
        EXPECT_NEAR(o_.x, X, 0.01f);                                                                         \
        EXPECT_NEAR(o_.y, Y, 0.01f);                                                                         \
        EXPECT_NEAR(o_.z, Z, 0.04f); /* steps end 1/32 above the floor */                                    \
    } while (0)

TEST_F(Move, WalkingStepsAlongTheFloorAndUpASmallStep) {
    edict *e = Monster({-100, -100, 24}, FL_ONGROUND | (int)FL_PARTIALGROUND);
    ASSERT_EQ(Step(e, {8, 0, 0}), 1);
    EXPECT_AT(e, -92, -100, 24);
    EXPECT_EQ(Flags(e) & FL_PARTIALGROUND, 0) << "a step onto solid floor clears partial ground";
    EXPECT_EQ(V(e)[SVF_GROUNDENTITY].i, 0) << "the world is the ground";
    EXPECT_FLOAT_EQ(V(e)[EV_ABSMIN].f, -108) << "relinked";

    // Onto the edge of the 16-unit step: the monster rises with it.
    edict *s = Monster({-180, -400, 24});
    ASSERT_EQ(Step(s, {-8, 0, 0}), 1);
    EXPECT_AT(s, -188, -400, 40);

    // Against the 64-unit side of the platform: blocked, and nothing moves.
    edict *w = Monster({-30, 256, 24});
    EXPECT_EQ(Step(w, {24, 0, 0}), 0);
    EXPECT_AT(w, -30, 256, 24);
}

TEST_F(Move, LedgesStopWalkersUnlessTheyHangOverOneAlready) {
    struct Case {
        const char *what;
        float move;   // along -x from the platform's edge
        bool partial; // partial-ground flag before the step
        int result;
        float x, z;    // origin afterwards
        bool onground; // on-ground flag afterwards
    } cases[] = {
        // The box ends half over the edge: the floor test fails.
        {"half over, standing", -24, false, 0, 20, 88, true},
        {"half over, hanging", -24, true, 1, -4, 88, true},
        // The whole box beyond the edge: the step-down trace finds nothing.
        {"beyond, standing", -60, false, 0, 20, 88, true},
        {"beyond, hanging", -60, true, 1, -40, 88, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        edict *e = Monster({20, 256, 88}, FL_ONGROUND | (c.partial ? FL_PARTIALGROUND : 0));
        EXPECT_EQ(Step(e, {c.move, 0, 0}), c.result);
        EXPECT_AT(e, c.x, 256, c.z);
        EXPECT_EQ((Flags(e) & FL_ONGROUND) != 0, c.onground);
        ED_Release(e);
    }
}

TEST_F(Move, FlyersMatchTheirEnemysHeight) {
    struct Case {
        float enemyZ; // the flyer is at 150
        float z;      // after a step of 8 along x
    } cases[] = {{100, 142}, {125, 158}, {115, 150}, {-1, 150}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enemyZ);
        edict *e = Monster({-100, -100, 150}, FL_FLY, {-16, -16, -24}, {16, 16, 16});
        edict *enemy = nullptr;
        if (c.enemyZ >= 0) {
            enemy = Monster({100, -100, c.enemyZ});
            V(e)[SVF_ENEMY].i = EDICT_TO_PROG(enemy);
        }
        ASSERT_EQ(Step(e, {8, 0, 0}), 1);
        EXPECT_AT(e, -92, -100, c.z);
        ED_Release(e);
        if (enemy) ED_Release(enemy);
    }
    // Under the ceiling the rise toward a higher enemy is blocked; the second try moves level.
    edict *e = Monster({-100, -100, 220}, FL_FLY, {-16, -16, -24}, {16, 16, 32});
    edict *enemy = Monster({100, -100, 210});
    V(e)[SVF_ENEMY].i = EDICT_TO_PROG(enemy);
    ASSERT_EQ(Step(e, {8, 0, 0}), 1);
    EXPECT_AT(e, -92, -100, 220);
    // Into a wall, and from inside one: both tries fail.
    SetOrigin(e, {-490, -100, 200});
    EXPECT_EQ(Step(e, {-20, 0, 0}), 0);
    EXPECT_AT(e, -490, -100, 200);
    SetOrigin(e, {-600, -100, 200});
    EXPECT_EQ(Step(e, {-8, 0, 0}), 0);
    EXPECT_AT(e, -600, -100, 200);
}

TEST_F(Move, SwimmersStayInTheWater) {
    edict *e = Monster({-400, 256, 64}, FL_SWIM, {-16, -16, -24}, {16, 16, 16});
    ASSERT_EQ(Step(e, {8, 0, 0}), 1);
    EXPECT_AT(e, -392, 256, 64);
    // Up out of the surface, and sideways out of the pool: refused, the swimmer stays.
    EXPECT_EQ(Step(e, {0, 0, 80}), 0);
    EXPECT_EQ(Step(e, {100, 0, 0}), 0);
    EXPECT_AT(e, -392, 256, 64);
    // A flyer is not held by the water.
    V(e)[SVF_FLAGS].f = FL_FLY;
    EXPECT_EQ(Step(e, {0, 0, 80}), 1);
    EXPECT_AT(e, -392, 256, 144);
}

TEST_F(Move, TryDirectionTurnsFirstAndStepsLater) {
    struct Case {
        float yaw, speed, dir;
        float yawAfter;
        bool moves; // false: it only turned, being still more than 45 degrees away
    } cases[] = {
        {0, 360, 90, 90, true},  {0, 20, 90, 20, false}, {90, 20, 0, 70, false},
        {350, 30, 10, 10, true}, {0, 50, 45, 45, true},  {0, 40, 90, 40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.yaw) + " -> " + std::to_string(c.dir) + " at " +
                     std::to_string(c.speed));
        edict *e = Monster({-100, -100, 24});
        V(e)[EV_ANGLES + 1].f = c.yaw;
        V(e)[SVF_YAW_SPEED].f = c.speed;
        EXPECT_EQ(SV_TryDirection(e, c.dir, 8), 1) << "a step that waits for the turn still succeeds";
        EXPECT_NEAR(V(e)[EV_ANGLES + 1].f, c.yawAfter, 0.01f);
        EXPECT_FLOAT_EQ(V(e)[SVF_IDEAL_YAW].f, c.dir);
        const float a = c.dir * (float)M_PI / 180;
        const float dx = c.moves ? 8 * std::cos(a) : 0, dy = c.moves ? 8 * std::sin(a) : 0;
        EXPECT_AT(e, -100 + dx, -100 + dy, 24);
        EXPECT_FLOAT_EQ(V(e)[EV_ABSMIN].f, -116 + dx) << "relinked where it stands";
        ED_Release(e);
    }
    // A blocked direction fails and turns all the same.
    edict *e = Monster({-490, -100, 24});
    EXPECT_EQ(SV_TryDirection(e, 180, 30), 0);
    EXPECT_NEAR(V(e)[EV_ANGLES + 1].f, 180, 0.01f);
    EXPECT_AT(e, -490, -100, 24);
}

TEST_F(Move, FloorTestNeedsTheWholeBottomWithinAStep) {
    struct Case {
        const char *what;
        Vec at;
        int result;
    } cases[] = {
        {"flat floor", {-100, -100, 24}, 1},
        {"on the platform", {100, 256, 88}, 1},
        {"one corner a step lower", {-190, -400, 40.03125f}, 1},
        {"centre over the ledge", {-4, 256, 88}, 0},
        {"one corner over the ledge", {10, 256, 88}, 0},
        {"in the air", {-100, -100, 100}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        edict *e = Monster(c.at);
        EXPECT_EQ(SV_HasFloorBeneath(e), c.result);
        // Builtin 40 gives the same answer for its entity parameter.
        pr_globals[OFS_PARM0].i = EDICT_TO_PROG(e);
        pr_argc = 1;
        pr_builtins[40]();
        EXPECT_FLOAT_EQ(pr_globals[OFS_RETURN].f, (float)c.result);
        ED_Release(e);
    }
    // The answer follows the origin even before the entity is relinked there.
    edict *e = Monster({-100, -100, 24});
    V(e)[EV_ORIGIN + 2].f = 100;
    EXPECT_EQ(SV_HasFloorBeneath(e), 0);
}

TEST_F(Move, NearGoalComparesTheBoxesOnEveryAxis) {
    edict *a = Monster({-100, -100, 24});
    struct Case {
        Vec at;
        float dist;
        int result;
    } cases[] = {{{-50, -100, 24}, 18, 1},   {{-50, -100, 24}, 17, 0},   {{-100, -150, 24}, 18, 1},
                 {{-100, -100, 120}, 31, 0}, {{-100, -100, 120}, 32, 1}, {{-180, -100, 24}, 48, 1}};
    for (const Case &c : cases) {
        edict *b = Monster(c.at);
        EXPECT_EQ(SV_NearGoal(a, b, c.dist), c.result)
            << c.at.x << " " << c.at.y << " " << c.at.z << " " << c.dist;
        ED_Release(b);
    }
}

TEST_F(Move, StepTowardGoalNeedsGroundAndStopsNearAnEnemysGoal) {
    edict *e = Monster({-100, -100, 24}, 0);
    edict *goal = Monster({300, -100, 24});
    V(e)[88].i = EDICT_TO_PROG(goal);
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(e);
    pr_globals[OFS_PARM0].f = 8;
    pr_globals[OFS_RETURN].f = 5;
    pr_argc = 1;
    pr_builtins[67]();
    EXPECT_FLOAT_EQ(pr_globals[OFS_RETURN].f, 0);
    EXPECT_AT(e, -100, -100, 24);

    // With an enemy, a goal within the distance stops it.
    V(e)[SVF_FLAGS].f = FL_ONGROUND;
    SetOrigin(goal, {-70, -100, 24});
    V(e)[SVF_ENEMY].i = EDICT_TO_PROG(goal);
    pr_builtins[67]();
    EXPECT_AT(e, -100, -100, 24);

    // Without one it walks on, and over many steps it reaches a far goal.
    V(e)[SVF_ENEMY].i = 0;
    SetOrigin(goal, {300, -150, 24});
    Rand_Seed(7);
    for (int i = 0; i < 400 && !SV_NearGoal(e, goal, 8); i++) {
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(e);
        pr_globals[OFS_PARM0].f = 8;
        pr_builtins[67]();
    }
    EXPECT_TRUE(SV_NearGoal(e, goal, 8)) << Origin(e).x << " " << Origin(e).y;
}

// The corridor lets only directions within 30 degrees of the x axis through.
TEST_F(Move, ChaseDiagonalsFollowTheSmartRouteTier) {
    struct Case {
        const char *route;
        float first; // the direction it takes; -1: a random angle of 22..30
    } cases[] = {{"3", 23}, {"0", 0}, {"1", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.route);
        Cvar_Set("mod_smartroute", c.route);
        edict *e = Monster({100, -360, 24});
        edict *target = Monster({400, -200, 24}); // ahead along x, to the side along y
        V(e)[SVF_IDEAL_YAW].f = 90;
        Rand_Seed(3);
        SV_PickChaseDirection(e, target, 8);
        float yaw = V(e)[SVF_IDEAL_YAW].f;
        if (c.first >= 0) {
            EXPECT_FLOAT_EQ(yaw, c.first);
        } else {
            EXPECT_TRUE(yaw == 0 || (yaw >= 22 && yaw <= 30)) << yaw;
        }
        EXPECT_GT(Origin(e).x, 100) << "it stepped";
        ED_Release(e);
        ED_Release(target);
    }
}

TEST_F(Move, ChaseAsksTheRouteHookThenSweeps) {
    // Straight across the corridor: the axis direction (90) is blocked; so is the old heading (45).
    edict *e = Monster({100, -360, 24});
    edict *target = Monster({100, 200, 88});
    V(e)[ENT_BLOCKED].i = GlobalByName("route")->i;
    V(e)[SVF_IDEAL_YAW].f = 45;
    GlobalByName("hook_answer")->f = 180; // back out of the corridor's open end
    Rand_Seed(11);
    SV_PickChaseDirection(e, target, 8);
    EXPECT_FLOAT_EQ(GlobalByName("hook_calls")->f, 1);
    // The hook sees both axis directions after the swap: 90 first, none second.
    EXPECT_FLOAT_EQ(GlobalByName("hook_d1")->f, 90);
    EXPECT_FLOAT_EQ(GlobalByName("hook_d2")->f, -1);
    EXPECT_FLOAT_EQ(V(e)[SVF_IDEAL_YAW].f, 180);
    EXPECT_AT(e, 92, -360, 24);

    // A hook that answers a blocked direction leads to the sweep, which runs up from 0 or down from
    // 315 by the next random bit.
    for (unsigned seed : {1u, 2u, 5u, 8u}) {
        SCOPED_TRACE(seed);
        SetOrigin(e, {100, -360, 24});
        V(e)[SVF_IDEAL_YAW].f = 45;
        GlobalByName("hook_answer")->f = 90;
        Rand_Seed(seed);
        Rand_Next(); // the swap's draw
        const bool up = Rand_Next() & 1;
        Rand_Seed(seed);
        SV_PickChaseDirection(e, target, 8);
        EXPECT_FLOAT_EQ(V(e)[SVF_IDEAL_YAW].f, up ? 0 : 205);
    }
    // Without smart routing the hook is never asked.
    Cvar_Set("mod_smartroute", "0");
    GlobalByName("hook_calls")->f = 0;
    SetOrigin(e, {100, -360, 24});
    SV_PickChaseDirection(e, target, 8);
    EXPECT_FLOAT_EQ(GlobalByName("hook_calls")->f, 0);
}

TEST_F(Move, ACorneredWalkerKeepsItsHeadingAndHangsOverTheLedge) {
    // In the air nothing is within a step below: every direction fails.
    edict *e = Monster({-100, -100, 100});
    edict *target = Monster({300, 200, 24});
    V(e)[SVF_IDEAL_YAW].f = 100;
    SV_PickChaseDirection(e, target, 8);
    EXPECT_FLOAT_EQ(V(e)[SVF_IDEAL_YAW].f, 90);
    EXPECT_NE(Flags(e) & FL_PARTIALGROUND, 0);
    EXPECT_AT(e, -100, -100, 100);
}

TEST_F(Move, BadEntityValuesAreProgramErrors) {
    edict *e = Monster({-100, -100, 24});
    V(e)[88].i = 12345; // not a multiple of the stride
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(e);
    pr_globals[OFS_PARM0].f = 8;
    pr_argc = 1;
    sys_dedicated = 0;
    std::string message;
    try {
        pr_builtins[67]();
    } catch (HostErrorException &x) {
        message = x.message;
    }
    sys_dedicated = 1;
    EXPECT_EQ(message, "Program error");
    EXPECT_NE(Output().find("bad entity value 12345"), std::string::npos) << Output();
}

} // namespace
