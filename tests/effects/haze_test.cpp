// The haze pool, update and world trace on a small hand-built world (no GL context: nothing here
// uploads or draws). The world: z < 0 solid; above it x < -100 sky, -100..100 open air, x > 100 water.
#include <gtest/gtest.h>

#include "client.h"
#include "core.h"
#include "effects.h"
#include "render.h"
#include "server.h"
#include "engine_env.h"
#include "support.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

using testsupport::Output;

// A map made by hand with the node tree and the clip hull describing the same space, so that point
// contents and traces agree. The model points into the arrays of this very object, so a copy would
// still refer to the original's arrays.
struct TinyWorld {
    Model model{};
    MapPlane planes[3]{};
    MapNode nodes[3]{};
    MapLeaf leaves[4]{};
    ClipNode clip[3]{};

    TinyWorld() {
        // An axial plane: the type is the index of the axis and also of the one normal component
        // set. The others stay zero from the initialisers above.
        auto plane = [](MapPlane &p, int type, float dist) {
            p.type = (byte)type;
            p.normal[type] = 1;
            p.dist = dist;
        };
        plane(planes[0], 2, 0);    // floor
        plane(planes[1], 0, 100);  // water beyond x = 100
        plane(planes[2], 0, -100); // sky before x = -100
        // The order fixes the leaf numbers used below: 0 solid, 1 water, 2 open air, 3 sky.
        const int contents[4] = {CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_EMPTY, CONTENTS_SKY};
        for (int i = 0; i < 4; i++)
            leaves[i].contents = contents[i];
        // A child slot holds a node or a leaf through the same pointer type, hence the cast.
        auto leaf = [this](int i) { return reinterpret_cast<MapNode *>(&leaves[i]); };
        for (int i = 0; i < 3; i++)
            nodes[i].plane = &planes[i];
        // Child 0 is the side in front of the plane, child 1 the side behind. For (150, 0, 50): z
        // is above 0, so node 1; x is above 100, so leaf 1, water. For (0, 0, 50) node 1 passes on
        // to node 2, and 0 is above -100, so leaf 2, open air.
        nodes[0].children[0] = &nodes[1], nodes[0].children[1] = leaf(0);
        nodes[1].children[0] = leaf(1), nodes[1].children[1] = &nodes[2];
        nodes[2].children[0] = leaf(2), nodes[2].children[1] = leaf(3);
        // The same three splits as clip nodes. The first number is the plane; a child that is not
        // negative is another clip node, and a negative one is the contents themselves.
        clip[0] = {0, {1, CONTENTS_SOLID}};
        clip[1] = {1, {CONTENTS_WATER, 2}};
        clip[2] = {2, {CONTENTS_EMPTY, CONTENTS_SKY}};
        model.nodes = nodes;
        model.numnodes = 3;
        model.leaves = leaves;
        model.numleafrecords = 4;
        model.planes = planes;
        model.numplanes = 3;
        model.hulls[0].clipnodes = clip;
        model.hulls[0].planes = planes;
        model.hulls[0].firstclip = 0;
        // An inclusive index, so the hull is made of clip nodes 0 to 2.
        model.hulls[0].lastclip = 2;
    }
};

// Behaviour bit far from every group and exact value: the update leaves the particle alone.
constexpr int INERT = 0x2000000;

// Fixture that points the engine's particle globals at a small pool and the tiny world, both of
// its own. Tests make particles with Make, advance the clock with Step and then look at the fields
// and the lists.
struct HazeTest : ::testing::Test {
    static constexpr int POOL = 40;
    // The pool dies with the fixture, so the globals are attached in SetUp and must be detached in
    // TearDown.
    HazeParticle storage[POOL];
    TinyWorld world;

    void SetUp() override {
        // The engine's base systems are set up once per process, by whichever test of this fixture
        // runs first.
        static bool done;
        sys_fatalHook = testsupport::ThrowFatal;
        if (!done) {
            done = true;
            // Static because the engine keeps using this memory in the later tests, where the
            // set-up is skipped.
            static std::vector<byte> heap((size_t)8 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Con_Setup();
        }
        con_printHook = testsupport::Sink;
        Output().clear();
        // The expected speeds in the tables are worked out with this value.
        sv_gravity.value = 800;
        // Invented identifiers stand in for uploads. They are all different and none is zero, so
        // an identifier leads back to exactly one index.
        for (int i = 0; i < FXTEX_COUNT; i++)
            fx_textures[i] = 100 + i;
        fx_particles = storage;
        fx_numparticles = POOL;
        // Has to follow the two lines above, since it links the records of the pool they describe.
        R_FxClear();
        cl.worldmodel = &world.model;
        cl.time = 10;
        cl.oldtime = 10;
        // A fixed seed makes the random rules give the same sequence on each run.
        Rand_Seed(1);
    }
    void TearDown() override {
        cl.worldmodel = nullptr;
        fx_particles = nullptr;
        fx_numparticles = 0;
        // Runs after the pool is detached, so the lists are rebuilt over no records and do not
        // keep pointers into storage.
        R_FxClear();
    }

    // One client frame: the old time catches up, the time advances by dt seconds and the update
    // sees the difference. A dt of 0 is a frame in which no client time has passed.
    static void Step(double dt) {
        cl.oldtime = cl.time;
        cl.time += dt;
        R_FxUpdate();
    }

    // A long-lived, large, opaque particle in open air that nothing but its own rule changes.
    static HazeParticle *Make(int behaviour = INERT, int think = 0) {
        HazeParticle *p = R_FxAlloc();
        p->behaviour = behaviour;
        p->think = (byte)think;
        p->alpha = 200;
        p->size = 10;
        p->die = (float)cl.time + 100;
        // Timed rules are not due for 100 s. A test makes one due by setting this to 0.
        p->nextthink = (float)cl.time + 100;
        p->origin[0] = 0, p->origin[1] = 0, p->origin[2] = 50;
        p->texture = fx_textures[FXTEX_PARTICLE];
        return p;
    }

    // The bound ends the walk if the links form a loop: the result is then POOL + 1, which no
    // check accepts.
    static int ActiveCount() {
        int n = 0;
        for (HazeParticle *p = fx_active; p && n <= POOL; p = p->next)
            n++;
        return n;
    }
    static int FreeCount() {
        int n = 0;
        for (HazeParticle *p = fx_free; p && n <= POOL; p = p->next)
            n++;
        return n;
    }
    // Compares addresses only, so it may be asked about a record that has already been freed.
    static bool IsActive(const HazeParticle *q) {
        for (HazeParticle *p = fx_active; p; p = p->next)
            if (p == q) return true;
        return false;
    }
};

// ---- the pool ----

TEST_F(HazeTest, AllocTakesFromTheFreeListUntilItIsEmptyNewestFirst) {
    // Kept in order of allocation. The active list runs the other way, so got[11] stands before
    // got[10] and got[9] after it.
    std::vector<HazeParticle *> got;
    for (int i = 0; i < POOL; i++) {
        HazeParticle *p = R_FxAlloc();
        ASSERT_NE(p, nullptr) << i;
        got.push_back(p);
    }
    // The records come in array order and each new one heads the active list.
    EXPECT_EQ(got[0], &storage[0]);
    EXPECT_EQ(got[POOL - 1], &storage[POOL - 1]);
    EXPECT_EQ(fx_active, got.back());
    EXPECT_EQ(fx_active->prev, nullptr);
    EXPECT_EQ(fx_active->next, got[POOL - 2]);
    EXPECT_EQ(got[POOL - 2]->prev, got.back());
    EXPECT_EQ(R_FxAlloc(), nullptr);
    // Asked twice, to show that a failed allocation leaves the pool unharmed.
    EXPECT_EQ(R_FxAlloc(), nullptr);
    EXPECT_EQ(ActiveCount(), POOL);
    EXPECT_EQ(fx_activecount, POOL);
    EXPECT_EQ(fx_free, nullptr);

    // A freed record is the next one handed out, and nothing of its old state survives.
    HazeParticle *mid = got[10];
    // Marks fields of different kinds, so a partial reset at the next allocation would be seen.
    mid->behaviour = FXB_SPARK;
    mid->alpha = 77;
    mid->drawkind = 3;
    mid->alphacap = 9;
    mid->think = 5;
    mid->scale[2] = 40;
    mid->color[1] = 9;
    // Returning the next record lets a loop free the current one and carry on, without reading
    // links that now belong to the free list.
    EXPECT_EQ(R_FxFree(mid), got[9]); // the next one towards the tail
    EXPECT_FALSE(IsActive(mid));
    EXPECT_EQ(got[11]->next, got[9]);
    EXPECT_EQ(got[9]->prev, got[11]);
    HazeParticle *again = R_FxAlloc();
    ASSERT_EQ(again, mid);
    EXPECT_EQ(again->alpha, 0);
    EXPECT_EQ(again->behaviour, 0);
    EXPECT_EQ(again->drawkind, 0);
    EXPECT_EQ(again->alphacap, 0);
    EXPECT_EQ(again->think, 0);
    EXPECT_EQ(again->color[1], 0);
    // Scale is the exception to the zeroing: it starts at 1 on each axis.
    for (float s : again->scale)
        EXPECT_EQ(s, 1);
    EXPECT_EQ(fx_active, again);
}

TEST_F(HazeTest, ClearLinksEveryRecordIntoTheFreeListInArrayOrder) {
    for (int i = 0; i < 5; i++)
        Make();
    // Clearing must wipe the free records too, not only those on the active list.
    storage[20].alpha = 5; // a free record with stale bytes
    R_FxClear();
    EXPECT_EQ(fx_active, nullptr);
    EXPECT_EQ(fx_activecount, 0);
    EXPECT_EQ(fx_free, &storage[0]);
    EXPECT_EQ(FreeCount(), POOL);
    for (int i = 0; i < POOL; i++) {
        // The last record ends the list with a null link.
        EXPECT_EQ(storage[i].next, i + 1 < POOL ? &storage[i + 1] : nullptr);
        EXPECT_EQ(storage[i].alpha, 0);
    }
}

TEST_F(HazeTest, FreeKeepsHoldAndLingerParticles) {
    // Each new particle goes to the head, so a is the tail and has no successor to return.
    HazeParticle *a = Make(FXB_HOLD);
    HazeParticle *b = Make(FXB_LINGER);
    HazeParticle *c = Make(FXB_SPARK);
    // List: c, b, a.
    EXPECT_EQ(R_FxFree(a), nullptr);
    EXPECT_TRUE(IsActive(a));
    // Freeing a linger particle only turns it into a fading one. With its behaviour changed, the
    // next attempt to free it succeeds.
    EXPECT_EQ(R_FxFree(b), a);
    EXPECT_TRUE(IsActive(b));
    EXPECT_EQ(b->behaviour, FXB_FADE_GROW);
    EXPECT_EQ(R_FxFree(c), b);
    EXPECT_FALSE(IsActive(c));
    EXPECT_EQ(fx_free, c);
    EXPECT_EQ(fx_active, b);
    // Wherever a record went, the two lists together must still hold the whole pool.
    EXPECT_EQ(ActiveCount() + FreeCount(), POOL);
}

TEST_F(HazeTest, ManhattanDistanceIsTheTruncatedSumOfAxisDistances) {
    vec3_t a = {1, -2, 3}, b = {-1.5f, 2, 3.9f};
    // The sum is 7.4. Cutting each axis first would give 2 + 4 + 0 = 6, so this also shows that
    // only the total is truncated.
    EXPECT_EQ(R_FxManhattanDist(a, b), 7); // 2.5 + 4 + 0.9
    EXPECT_EQ(R_FxManhattanDist(a, a), 0);
}

// ---- the update ----

TEST_F(HazeTest, SameClientTimeChangesNothing) {
    HazeParticle *p = Make(FXB_SPARK, FXTHINK_EMBER);
    p->velocity[2] = 30;
    // Shows that the end of life is not looked at either when no time has passed.
    p->die = (float)cl.time - 5; // even a particle past its die time
    HazeParticle before = *p;
    Step(0);
    // The whole record is compared, its list links included.
    EXPECT_EQ(std::memcmp(&before, p, sizeof(before)), 0);
    EXPECT_EQ(ActiveCount(), 1);
}

TEST_F(HazeTest, VelocityMovesTheOriginAndTheSecondPointPerSecond) {
    HazeParticle *p = Make();
    p->velocity[0] = 10, p->velocity[1] = -20, p->velocity[2] = 5;
    // The second point starts at zero, from the allocation, and has a velocity of its own: 100 x
    // 0.5 s gives 50.
    p->velocity2[0] = 1, p->velocity2[2] = 100;
    Step(0.5);
    EXPECT_FLOAT_EQ(p->origin[0], 5);
    EXPECT_FLOAT_EQ(p->origin[1], -10);
    EXPECT_FLOAT_EQ(p->origin[2], 52.5f);
    EXPECT_FLOAT_EQ(p->origin2[0], 0.5f);
    EXPECT_FLOAT_EQ(p->origin2[2], 50);
    EXPECT_EQ(p->contents, CONTENTS_EMPTY);
}

// A think kind with the colour it starts from and the state wanted after one update, beginning at
// alpha 200 and size 10.
struct ThinkCase {
    int think;
    byte color[3];
    byte wantColor[3];
    float wantAlpha, wantSize;
};

TEST_F(HazeTest, ColourAndFadeThinkKinds) {
    const float dt = 0.1f;
    // Colours move by whole steps per update and stop at 0 and 255 without wrapping: 254 + 2 gives
    // 255. Alpha and size move per second, so the ember ends at 200 - 16 = 184 and size 11. Kinds
    // 14 and 20 change nothing here.
    const ThinkCase cases[] = {
        {FXTHINK_NONE, {10, 0, 255}, {10, 0, 255}, 200, 10},
        {FXTHINK_DARKEN, {10, 0, 255}, {9, 0, 254}, 200, 10},
        {FXTHINK_DARKEN_SPARK, {1, 0, 2}, {0, 0, 1}, 200, 10},
        // Its own step, then the brightening step: +2 colour, -(32 + 128) dt alpha, +(8 + 2) dt size.
        {FXTHINK_EMBER, {10, 254, 255}, {12, 255, 255}, 200 - 160 * dt, 10 + 10 * dt},
        {FXTHINK_BRIGHTEN, {10, 254, 255}, {11, 255, 255}, 200 - 128 * dt, 10 + 2 * dt},
        {FXTHINK_GLOW_TRAIL, {5, 5, 5}, {5, 5, 5}, 200 - 8 * dt, 10 + 8 * dt},
        {FXTHINK_FLAME_SPARK, {5, 5, 5}, {5, 5, 5}, 200 - 32 * dt, 10 + 2 * dt},
        {14, {5, 5, 5}, {5, 5, 5}, 200, 10},
        {20, {5, 5, 5}, {5, 5, 5}, 200, 10},
    };
    for (const ThinkCase &c : cases) {
        R_FxClear();
        HazeParticle *p = Make(INERT, c.think);
        std::memcpy(p->color, c.color, 3);
        // Make sets the particle blob, which is also what the flame spark switches to, so another
        // texture is needed for the switch to show.
        p->texture = fx_textures[FXTEX_SMOKE3];
        Step(dt);
        SCOPED_TRACE(c.think);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(p->color[i], c.wantColor[i]) << i;
        EXPECT_NEAR(p->alpha, c.wantAlpha, 1e-3);
        EXPECT_NEAR(p->size, c.wantSize, 1e-4);
        if (c.think == FXTHINK_FLAME_SPARK)
            EXPECT_EQ(p->texture, fx_textures[FXTEX_PARTICLE]);
        else
            EXPECT_EQ(p->texture, fx_textures[FXTEX_SMOKE3]);
    }
}

TEST_F(HazeTest, HalfDarkeningActsOnAboutHalfOfTheUpdates) {
    HazeParticle *p = Make(INERT, FXTHINK_DARKEN_HALF);
    p->color[0] = 250;
    p->color[1] = 0;
    // Each update takes one off or leaves the colour alone. Even 200 steps down from 250 end at
    // 50, so the floor at zero cannot distort the count, which should lie near 100. The limits are
    // more than five standard deviations away.
    for (int i = 0; i < 200; i++)
        Step(0.001);
    EXPECT_EQ(p->color[1], 0);
    int steps = 250 - p->color[0];
    EXPECT_GT(steps, 60);
    EXPECT_LT(steps, 140);
}

TEST_F(HazeTest, MotionThinkKinds) {
    // Raised point: the second point follows 63 units above the origin.
    HazeParticle *raised = Make(INERT, FXTHINK_RAISED_POINT);
    raised->velocity[2] = 10;
    // Wander: the velocity moves half-way to the wander vector, which then jitters by under 10.
    HazeParticle *wander = Make(INERT, FXTHINK_WANDER);
    wander->velocity[0] = 10, wander->velocity[1] = 0, wander->velocity[2] = -4;
    wander->origin2[0] = 30, wander->origin2[1] = 8, wander->origin2[2] = 4;
    // Zing: the texture flickers among the first three zing textures.
    HazeParticle *zing = Make(INERT, FXTHINK_ZING);
    // The first update already swaps the blob for a zing texture, so the set collected below never
    // sees the blob.
    Step(0.1);
    EXPECT_FLOAT_EQ(raised->origin2[2], 51 + 63);
    // Half-way from 10 to 30 is 20, from 0 to 8 is 4 and from -4 to 4 is 0. The exact values show
    // that the wander vector is used before it jitters.
    EXPECT_FLOAT_EQ(wander->velocity[0], 20);
    EXPECT_FLOAT_EQ(wander->velocity[1], 4);
    EXPECT_FLOAT_EQ(wander->velocity[2], 0);
    const float base[3] = {30, 8, 4};
    for (int i = 0; i < 3; i++) {
        EXPECT_GE(wander->origin2[i], base[i] - 10);
        EXPECT_LT(wander->origin2[i], base[i] + 10);
    }
    std::set<int> zings;
    // With three textures picked at random, 60 updates make missing one of them practically
    // impossible.
    for (int i = 0; i < 60; i++) {
        zings.insert(zing->texture);
        Step(0.001);
    }
    EXPECT_EQ(zings,
              (std::set<int>{fx_textures[FXTEX_ZING1], fx_textures[FXTEX_ZING2], fx_textures[FXTEX_ZING3]}));
}

TEST_F(HazeTest, FlickerActsOnlyWhenItsThinkTimeHasPassed) {
    HazeParticle *p = Make(INERT, FXTHINK_FLICKER);
    p->nextthink = (float)cl.time + 1; // not due
    Step(0.1);
    EXPECT_FLOAT_EQ(p->alpha, 200);
    EXPECT_FLOAT_EQ(p->velocity[0], 0);
    p->nextthink = 0; // due
    Step(0.1);
    // When due, the flicker takes 256 alpha a second: 25.6 in 0.1 s.
    EXPECT_NEAR(p->alpha, 200 - 25.6f, 1e-3);
    // Two outcomes are allowed: due again at once, or after 0.2 s.
    EXPECT_TRUE(p->nextthink == (float)cl.time || std::fabs(p->nextthink - (float)(cl.time + 0.2)) < 1e-4);
    for (float v : p->velocity) {
        EXPECT_GE(v, -25);
        EXPECT_LE(v, 35);
    }
    // A flicker that fades below 1 starts its final fade at the next update.
    p->alpha = 1.2f; // -0.256 this update: still above 0
    p->nextthink = 0;
    Step(0.001);
    ASSERT_TRUE(IsActive(p));
    // A die time in the past is the signal; the change of behaviour follows in the next update.
    EXPECT_EQ(p->die, -1);
    Step(0.001);
    EXPECT_EQ(p->behaviour, FXB_FINAL_FADE);
}

struct BehaviourCase {
    int behaviour;
    float wantAlpha, wantSize, wantVz; // after one update of 0.1 s from alpha 200, size 10, vz 0
    bool due = false;                  // the think time has passed
};

TEST_F(HazeTest, BehavioursOverOneStep) {
    const float dt = 0.1f, g = 800;
    // Rates are per second, so the spark ends at alpha 187.2, size 9.8 and speed -40. Flames and
    // smoke use gravity with the opposite sign and rise. The final fade multiplies where the
    // others subtract: 200 x 0.4 = 80.
    const BehaviourCase cases[] = {
        {FXB_HOLD, 200, 10, 0},
        {FXB_FADE_GROW_FAST, 200 - 256 * dt, 10 + 16 * dt, 0},
        {FXB_SPARK, 200 - 128 * dt, 10 - 2 * dt, -g * dt * 0.5f},
        {FXB_LIGHT_FALL, 200 - 128 * dt, 10, -g * dt * 0.05f},
        {FXB_HEAVY_FALL, 200 - 128 * dt, 10, -g * dt * 0.5f},
        {FXB_PUFF, 200 - 256 * dt, 10 + 16 * dt, 0},
        {FXB_LIGHT_FALL_FADE, 200 - 128 * dt - 256 * dt, 10, -g * dt * 0.05f},
        {FXB_LIGHT_FALL_SLOW, 200 - 128 * dt, 10, -g * dt * 0.05f},
        {FXB_FADE_FAST, 200 - 256 * dt, 10, 0},
        {FXB_PUFF_LARGE, 200 - 256 * dt, 10 + 16 * dt, 0},
        {FXB_FLAME_RISE, 200 - 64 * dt, 10 - 2 * dt, g * dt * 0.02f},
        {FXB_FLAME_RISE_FAST, 200 - 64 * dt, 10 - 4 * dt, g * dt * 0.05f},
        // The timed rules change nothing between their ticks.
        {FXB_DRIFT_SMOKE, 200, 10, 0},
        {FXB_DRIFT_SMOKE, 200 - 256 * dt, 10, g * dt * 0.05f, true},
        {FXB_FADE_GROW, 200 - 128 * dt, 10 + 4 * dt, 0},
        {FXB_FADE_EXPAND, 200 - 64 * dt, 10 + 128 * dt, 0},
        {FXB_BILLOW, 200, 10, 0},
        {FXB_BILLOW, 200 - 128 * dt, 10 + 128 * dt, g * dt * 0.005f, true},
        {FXB_LINGER, 200, 10, 0},
        {FXB_LINGER, 200 - 32 * dt, 10 + 16 * dt, 0, true},
        {FXB_FLUTTER, 200, 10, 0, true},
        {FXB_FINAL_FADE, 200 * 0.4f, 10, 0},
        {FXB_FADE_IN, 200 + 2 * dt, 10 + 4 * dt, 0},
        {FXB_CONVERGE, 200 - 16 * dt, 10, 0},
        {INERT, 200, 10, 0},
    };
    for (const BehaviourCase &c : cases) {
        R_FxClear();
        HazeParticle *p = Make(c.behaviour);
        // From (0, 0, 50) to (500, 0, 0) is a Manhattan distance of 550, so a converging particle
        // does not arrive and only its fade is measured.
        p->origin2[0] = 500; // far from the convergence target
        // The timed rules appear twice in the table, once waiting and once due.
        if (c.due) p->nextthink = 0;
        Step(dt);
        SCOPED_TRACE(testing::Message() << c.behaviour << (c.due ? " due" : ""));
        ASSERT_TRUE(IsActive(p));
        EXPECT_NEAR(p->alpha, c.wantAlpha, 1e-3);
        EXPECT_NEAR(p->size, c.wantSize, 1e-4);
        EXPECT_NEAR(p->velocity[2], c.wantVz, 1e-4);
    }
}

TEST_F(HazeTest, ExactBehaviourSideEffects) {
    // Hold: the think time is kept 3 s ahead.
    HazeParticle *hold = Make(FXB_HOLD);
    // A falling drop loses any sideways speed and falls at least 10 units a second faster.
    HazeParticle *drop = Make(FXB_DROP);
    drop->velocity[0] = 5, drop->velocity[1] = 7, drop->velocity[2] = 30;
    // Convergence ends in the final fade within Manhattan distance 5 of the target.
    HazeParticle *conv = Make(FXB_CONVERGE);
    // The target is 2 + 1 + 0 = 3 away, within the limit of 5.
    conv->origin2[0] = 2, conv->origin2[1] = 1, conv->origin2[2] = 50;
    // Flutter changes course only when due.
    HazeParticle *flutter = Make(FXB_FLUTTER);
    flutter->nextthink = 0;
    flutter->velocity[2] = -20;
    Step(0.1);
    EXPECT_FLOAT_EQ(hold->nextthink, (float)(cl.time + 3));
    EXPECT_FLOAT_EQ(drop->velocity[0], 0);
    EXPECT_FLOAT_EQ(drop->velocity[1], 0);
    EXPECT_FLOAT_EQ(drop->velocity[2], -40);
    EXPECT_EQ(conv->behaviour, FXB_FINAL_FADE);
    EXPECT_GE(flutter->nextthink, (float)cl.time);
    // The small allowance covers the rounding of the time to float.
    EXPECT_LE(flutter->nextthink, (float)(cl.time + 0.3 + 1e-4));
    EXPECT_GE(flutter->velocity[0], -16);
    EXPECT_LE(flutter->velocity[0], 15);
    EXPECT_FLOAT_EQ(flutter->velocity[2], -20);
    float vx = flutter->velocity[0];
    // Moves the next change of course out of reach, so the second update must keep the sideways
    // speed.
    flutter->nextthink = (float)cl.time + 10;
    Step(0.1);
    EXPECT_FLOAT_EQ(flutter->velocity[0], vx);
}

TEST_F(HazeTest, FadeInTurnsIntoAFadeNearItsDieTime) {
    HazeParticle *p = Make(FXB_FADE_IN);
    p->die = (float)cl.time + 2; // under 3 s left
    // Gives the change up to 40 chances. They take 0.04 s in all, so the die time is still almost
    // 2 s off and cannot be what ends the fade-in.
    for (int i = 0; i < 40 && p->behaviour == FXB_FADE_IN; i++)
        Step(0.001);
    EXPECT_EQ(p->behaviour, FXB_FADE_GROW);
    HazeParticle *q = Make(FXB_FADE_IN);
    q->die = (float)cl.time + 50;
    for (int i = 0; i < 40; i++)
        Step(0.001);
    // The same number of updates with 50 s left must not start the fade.
    EXPECT_EQ(q->behaviour, FXB_FADE_IN);
}

TEST_F(HazeTest, FireAnimationStepsAlongTheCycleButNotFromItsFirstTexture) {
    HazeParticle *p1 = Make(FXB_FLAME_RISE);
    p1->texture = fx_textures[FXTEX_FCYCLE1];
    p1->size = 1000;
    HazeParticle *p0 = Make(FXB_FLAME_RISE);
    p0->texture = fx_textures[FXTEX_FCYCLE0];
    p0->size = 1000;
    HazeParticle *p5 = Make(FXB_FLAME_RISE);
    p5->texture = fx_textures[FXTEX_FCYCLE5];
    p5->size = 1000;
    std::vector<int> seen{p1->texture};
    // The tiny step gives many chances to animate in little time: 2000 updates are 0.2 s, which
    // costs a flame 64 x 0.2 = 12.8 alpha, so it stays alive.
    for (int i = 0; i < 2000 && p1->texture != fx_textures[FXTEX_FCYCLE5]; i++) {
        Step(0.0001);
        // Records changes only, so the comparison below fails if a texture is skipped or visited
        // out of order.
        if (p1->texture != seen.back()) seen.push_back(p1->texture);
    }
    EXPECT_EQ(seen, (std::vector<int>{fx_textures[FXTEX_FCYCLE1], fx_textures[FXTEX_FCYCLE2],
                                      fx_textures[FXTEX_FCYCLE3], fx_textures[FXTEX_FCYCLE4],
                                      fx_textures[FXTEX_FCYCLE5]}));
    EXPECT_EQ(p0->texture, fx_textures[FXTEX_FCYCLE0]);
    EXPECT_EQ(p5->texture, fx_textures[FXTEX_FCYCLE5]);
}

TEST_F(HazeTest, FireAnimationTurnsABlobIntoFireAndAFlameIntoABlob) {
    HazeParticle *blob = Make(FXB_FLAME_RISE_FAST);
    blob->size = 1000;
    HazeParticle *flame = Make(FXB_FLAME_RISE_FAST);
    flame->texture = fx_textures[FXTEX_FLAMA];
    flame->size = 1000;
    // Runs until both have changed, at most 0.3 s of client time.
    for (int i = 0; i < 3000 && (blob->texture == fx_textures[FXTEX_PARTICLE] ||
                                 flame->texture == fx_textures[FXTEX_FLAMA]);
         i++)
        Step(0.0001);
    EXPECT_NE(flame->texture, fx_textures[FXTEX_FLAMA]);
    // The blob may go on changing while the loop still waits for the flame, so any later stage of
    // fire or smoke is accepted.
    int idx = R_FxTextureIndex(blob->texture);
    EXPECT_TRUE((idx >= FXTEX_FCYCLE0 && idx <= FXTEX_FCYCLE5) || idx == FXTEX_FLAMA ||
                (idx >= FXTEX_SMOKE1 && idx <= FXTEX_B_SMOKE2))
        << idx;
}

TEST_F(HazeTest, EmittedParticlesJoinAtTheHeadAndAreFirstUpdatedNextFrame) {
    // This think kind makes a new particle in each update.
    HazeParticle *emitter = Make(INERT, FXTHINK_GREEN_TRAIL);
    emitter->velocity[2] = 100;
    Step(0.1);
    ASSERT_EQ(fx_activecount, 2);
    HazeParticle *wisp = fx_active;
    ASSERT_NE(wisp, emitter);
    EXPECT_EQ(wisp->next, emitter);
    // Made where the emitter stood after its move, and not yet touched by the update.
    EXPECT_FLOAT_EQ(wisp->origin[2], 60);
    // Zero is the value from the allocation. The update walks from the head to the tail, so a
    // particle put in at the head meanwhile is not reached in the same frame.
    EXPECT_EQ(wisp->contents, 0);
    const float alpha = wisp->alpha;
    Step(0.1);
    // The emitter has made another one; the first is now updated and begins to fade.
    EXPECT_EQ(fx_activecount, 3);
    EXPECT_EQ(wisp->contents, CONTENTS_EMPTY);
    EXPECT_LT(wisp->alpha, alpha);
}

TEST_F(HazeTest, RainDropSplashesIntoEightPuffsOnSolid) {
    HazeParticle *drop = Make(FXB_DROP);
    drop->origin[2] = 1;
    // 100 x 0.05 s takes the drop from z = 1 to -4, below the floor.
    drop->velocity[2] = -100;
    Step(0.05);
    EXPECT_FALSE(IsActive(drop));
    // The drop itself is gone, so only the puffs are counted. They start at or below the floor and
    // are still there because new particles get their first update in the next frame.
    EXPECT_EQ(fx_activecount, 8);
    for (HazeParticle *p = fx_active; p; p = p->next) {
        EXPECT_EQ(p->behaviour, FXB_DRIFT_SMOKE);
        EXPECT_NEAR(p->origin[0], 2, 2.01);
        EXPECT_NEAR(p->origin[2], -4 + 2, 2.01); // at the drop's moved origin, + 0..4
    }
    // A spark ending in solid goes without a splash.
    R_FxClear();
    HazeParticle *spark = Make(FXB_SPARK);
    spark->origin[2] = 1;
    spark->velocity[2] = -100;
    Step(0.05);
    EXPECT_FALSE(IsActive(spark));
    EXPECT_EQ(fx_activecount, 0);
}

TEST_F(HazeTest, AmbientFogMakesOneStaticFogPerUpdate) {
    struct Case {
        const char *value;
        int made;
        float zmin, zmax;
    };
    // Each update makes six particles. Mode 1 places them at one fixed height and mode 2 within a
    // range of heights.
    const Case cases[] = {{"0", 0, 0, 0}, {"1", 6, -4000, -4000}, {"2", 6, -1060, -800}};
    for (const Case &c : cases) {
        // Starts each mode with an empty pool, so the count is that of a single update.
        R_FxClear();
        Cvar_SetOrCreate("r_autofogfog", c.value);
        Step(0.01);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fx_activecount, c.made);
        for (HazeParticle *p = fx_active; p; p = p->next) {
            EXPECT_GE(p->origin[2], c.zmin);
            EXPECT_LE(p->origin[2], c.zmax);
            EXPECT_GE(p->origin[0], -4032);
            EXPECT_LT(p->origin[0], 4032);
        }
        Step(0); // the same client time makes no fog
        EXPECT_EQ(fx_activecount, c.made);
    }
    // Console variables outlive the fixture, and fog left on would add particles to the other
    // tests.
    Cvar_SetOrCreate("r_autofogfog", "0");
}

// ---- end of life ----

TEST_F(HazeTest, FadedOrShrunkParticlesAreFreed) {
    HazeParticle *faded = Make(FXB_FADE_FAST);
    faded->alpha = 20; // -25.6 this update
    HazeParticle *shrunk = Make(FXB_FLAME_RISE_FAST);
    shrunk->size = 0.3f; // -0.4
    // Loses the same 25.6 as the faded one but starts from 200, which shows that the fading as
    // such does not free a particle.
    HazeParticle *keeps = Make(FXB_FADE_FAST);
    Step(0.1);
    EXPECT_FALSE(IsActive(faded));
    EXPECT_FALSE(IsActive(shrunk));
    EXPECT_TRUE(IsActive(keeps));
    EXPECT_EQ(fx_activecount, 1);
    EXPECT_EQ(ActiveCount() + FreeCount(), POOL);
}

TEST_F(HazeTest, HoldParticleStaysInvisibleUntilItsDieTimeThenFadesOut) {
    HazeParticle *p = Make(FXB_HOLD);
    // Zero alpha would remove an ordinary particle; the hold behaviour is exempt.
    p->alpha = 0;
    p->die = (float)cl.time + 1;
    // Nine steps make 0.9 s, just short of the die time.
    for (int i = 0; i < 9; i++)
        Step(0.1);
    EXPECT_TRUE(IsActive(p));
    EXPECT_EQ(p->behaviour, FXB_HOLD);
    p->alpha = 100; // visible again: the final fade must end it
    int steps = 0;
    while (IsActive(p) && steps < 200) {
        Step(0.1);
        steps++;
    }
    EXPECT_FALSE(IsActive(p));
    // The fade has to take several updates; the particle must not vanish the moment its time is
    // up.
    EXPECT_GT(steps, 1);
}

TEST_F(HazeTest, PastItsDieTimeAParticleStartsTheFinalFadeAndSwapsItsSmoke) {
    HazeParticle *a = Make(FXB_SPARK);
    a->texture = fx_textures[FXTEX_SMOKE1];
    // Equal to the present time, so the first step puts it in the past.
    a->die = (float)cl.time;
    HazeParticle *b = Make(FXB_SPARK);
    b->texture = fx_textures[FXTEX_SMOKE2];
    b->die = (float)cl.time;
    HazeParticle *c = Make(FXB_SPARK);
    c->texture = fx_textures[FXTEX_B_SMOKE1];
    c->die = (float)cl.time;
    Step(0.1);
    EXPECT_EQ(a->behaviour, FXB_FINAL_FADE);
    EXPECT_FLOAT_EQ(a->die, (float)(cl.time + 0.3));
    // 199.2 x 0.4 = 79.68. The spark's own loss of 12.8 is not in it, so the new behaviour already
    // applies in the update that starts the fade.
    EXPECT_NEAR(a->alpha, (200 - 0.8f) * 0.4f, 1e-3);
    EXPECT_EQ(a->texture, fx_textures[FXTEX_SMOKE2]);
    EXPECT_EQ(b->texture, fx_textures[FXTEX_SMOKE1]);
    // The swap concerns the two plain smoke textures only.
    EXPECT_EQ(c->texture, fx_textures[FXTEX_B_SMOKE1]);
    // The fade is not re-armed before its 0.3 s are up, and ends the particle.
    for (int i = 0; i < 40 && IsActive(a); i++)
        Step(0.01);
    EXPECT_FALSE(IsActive(a));
}

TEST_F(HazeTest, LingerParticleBecomesAFadeInsteadOfBeingFreed) {
    HazeParticle *p = Make(FXB_LINGER);
    // A due linger particle loses 32 x 0.1 = 3.2, more than it has, so alpha stops at 0 and the
    // attempt to free it makes it a fade instead.
    p->alpha = 3; // at most 32 dt: drops to 0
    p->nextthink = 0;
    Step(0.1);
    ASSERT_TRUE(IsActive(p));
    EXPECT_EQ(p->behaviour, FXB_FADE_GROW);
    EXPECT_EQ(p->alpha, 0);
    // It is now an ordinary particle with no alpha left, so this update frees it.
    Step(0.1);
    EXPECT_FALSE(IsActive(p));
}

// A behaviour and a place, with whether the particle survives one update there and the contents it
// must have noted.
struct MediumCase {
    int behaviour;
    float x, z;
    bool stays;
    int contents;
};

TEST_F(HazeTest, MediumRulesSkyAndSolid) {
    const MediumCase cases[] = {
        {FXB_BUBBLE, 0, 50, false, CONTENTS_EMPTY},  // a bubble bursts in open air
        {FXB_BUBBLE, 150, 50, true, CONTENTS_WATER}, // and rises in water
        {FXB_SPARK, 150, 50, false, CONTENTS_WATER}, // a spark dies in water
        {FXB_PUFF, 150, 50, false, CONTENTS_WATER},  // so does a puff
        {FXB_DRIFT_SMOKE, 150, 50, false, CONTENTS_WATER},
        {FXB_PUFF_LARGE, 150, 50, false, CONTENTS_WATER},
        {FXB_SPARK, 0, 50, true, CONTENTS_EMPTY},
        {FXB_FADE_GROW, 150, 50, true, CONTENTS_WATER}, // no medium rule
        {FXB_FADE_GROW, -150, 50, false, CONTENTS_SKY}, // the sky takes everything
        {FXB_FADE_GROW, 0, -5, false, CONTENTS_SOLID},  // so does solid without a bounce
        {FXB_DROP, 0, -5, false, CONTENTS_SOLID},       // a rain drop splashes there
        {FXB_HOLD, 0, -5, true, CONTENTS_SOLID},        // but a hold particle stays
    };
    for (const MediumCase &c : cases) {
        R_FxClear();
        HazeParticle *p = Make(c.behaviour);
        p->origin[0] = c.x;
        p->origin[2] = c.z;
        Step(0.01);
        SCOPED_TRACE(testing::Message() << c.behaviour << " at " << c.x << ", " << c.z);
        EXPECT_EQ(IsActive(p), c.stays);
        // Checked for freed particles too: the record lies in the fixture's storage and is only
        // wiped when it is handed out again. The puffs of the splashing drop take other records.
        EXPECT_EQ(p->contents, c.contents);
    }
}

TEST_F(HazeTest, BubbleInWaterRisesOnItsSecondUpdate) {
    HazeParticle *p = Make(FXB_BUBBLE);
    p->origin[0] = 150;
    Step(0.01); // the first update learns the contents
    // The rule goes by the contents noted in the update before. A new particle has none yet, so it
    // cannot rise at once.
    EXPECT_FLOAT_EQ(p->velocity[2], 0);
    Step(0.01);
    EXPECT_GE(p->velocity[2], 64);
    EXPECT_LE(p->velocity[2], 95);
    EXPECT_GE(p->velocity[0], -8);
    EXPECT_LE(p->velocity[0], 7);
}

TEST_F(HazeTest, WindDisplacesEveryUpdateRegardlessOfTime) {
    Cvar *wind = Cvar_SetOrCreate("r_autowindx", "3");
    ASSERT_NE(wind, nullptr);
    HazeParticle *p = Make();
    Step(0.5);
    // Steps of very different length each add 3, so the wind moves particles per update and not
    // per second.
    Step(0.001);
    EXPECT_FLOAT_EQ(p->origin[0], 6);
    Cvar_SetOrCreate("r_autowindx", "0");
    Step(0.5);
    EXPECT_FLOAT_EQ(p->origin[0], 6);
}

TEST_F(HazeTest, GravityPullsASparkDownUntilTheFloorTakesIt) {
    HazeParticle *p = Make(FXB_HEAVY_FALL);
    p->alpha = 255;
    p->origin[2] = 20;
    // Each step adds 0.5 x 800 x 0.02 = 8 to the fall speed, and the origin uses the speed from
    // before. After n steps z is 20 - 0.08 n (n - 1), which first goes below 0 at n = 17. By then
    // only about 44 alpha is lost, so the floor ends it.
    float lastz = p->origin[2], lastvz = 0;
    int steps = 0;
    while (IsActive(p) && steps < 100) {
        lastz = p->origin[2];
        lastvz = p->velocity[2];
        Step(0.02);
        steps++;
        if (IsActive(p)) {
            EXPECT_LT(p->velocity[2], lastvz);
            // The origin moves by the velocity of the previous update.
            if (steps > 1) {
                EXPECT_LT(p->origin[2], lastz);
            }
        }
    }
    EXPECT_FALSE(IsActive(p)); // ended in solid (or faded)
    EXPECT_LT(steps, 100);
}

// ---- collision ----

TEST_F(HazeTest, TraceFindsTheFloorAndItsNormal) {
    vec3_t impact, normal;
    const vec3_t a = {0, 0, 10}, b = {0, 0, -10};
    ASSERT_EQ(R_FxTraceWorld(0, a, b, impact, normal), 1);
    // The impact is held 1/32 above the plane, so a particle placed there is not in solid.
    EXPECT_NEAR(impact[2], 0.03125f, 1e-4);
    EXPECT_FLOAT_EQ(normal[2], 1);
    EXPECT_FLOAT_EQ(normal[0], 0);

    const vec3_t c = {0, 0, 10}, d = {50, 0, 10};
    EXPECT_EQ(R_FxTraceWorld(0, c, d, impact, normal), 0); // along the floor
    const vec3_t e = {0, 0, 10}, f = {200, 0, 10};
    // The trace crosses the plane at x = 100, but only a step from non-solid into solid counts as
    // a hit.
    EXPECT_EQ(R_FxTraceWorld(0, e, f, impact, normal), 0); // into water: not solid
    const vec3_t g = {0, 0, -10}, h = {0, 0, 10};
    EXPECT_EQ(R_FxTraceWorld(0, g, h, impact, normal), 0); // out of solid
    const vec3_t i = {0, 0, -10}, j = {0, 0, -20};
    EXPECT_EQ(R_FxTraceWorld(0, i, j, impact, normal), 0); // inside solid
    const vec3_t k = {150, 0, 10}, l = {150, 0, -10};
    ASSERT_EQ(R_FxTraceWorld(0, k, l, impact, normal), 1); // the floor under the water
    EXPECT_NEAR(impact[2], 0.03125f, 1e-4);
    // The first argument is the clip node to start from. The hull ends at 2, so 7 is refused
    // without being followed.
    EXPECT_EQ(R_FxTraceWorld(7, a, b, impact, normal), 0); // a node outside the hull
    cl.worldmodel = nullptr;
    // No world means no hit, which lets the update go on without a map.
    EXPECT_EQ(R_FxTraceWorld(0, a, b, impact, normal), 0);
}

TEST_F(HazeTest, BouncingReflectsSlidesAndStops) {
    // Hold particles are used because their rule leaves the velocity alone and solid does not
    // remove them. What changes here comes from the bounce.
    HazeParticle *reflect = Make(FXB_HOLD);
    // The bounce scales how much of the speed into the surface is taken away: -100 + 2 x 100 = 100
    // reflects, and -100 + 1 x 100 = 0 slides. The speed along the floor stays at 20 in both.
    reflect->bounce = 2;
    reflect->origin[2] = 5;
    reflect->velocity[0] = 20, reflect->velocity[2] = -100;
    HazeParticle *slide = Make(FXB_HOLD);
    slide->bounce = 1;
    slide->origin[2] = 5;
    slide->velocity[0] = 20, slide->velocity[2] = -100;
    HazeParticle *stop = Make(FXB_HOLD);
    stop->bounce = 1;
    stop->origin[2] = 0.05f;
    // After the slide only 0.1 along the floor would be left. That is slow enough to stop for
    // good, which also switches the bounce off.
    stop->velocity[0] = 0.1f, stop->velocity[2] = -10;
    Step(0.1);
    EXPECT_NEAR(reflect->origin[2], 0.03125f, 1e-3);
    EXPECT_FLOAT_EQ(reflect->velocity[2], 100);
    EXPECT_FLOAT_EQ(reflect->velocity[0], 20);
    EXPECT_FLOAT_EQ(reflect->bounce, 2);
    EXPECT_NEAR(slide->velocity[2], 0, 1e-4);
    EXPECT_FLOAT_EQ(slide->velocity[0], 20);
    EXPECT_EQ(stop->bounce, 0);
    for (float v : stop->velocity)
        EXPECT_EQ(v, 0);
    // The reflected one rises again.
    Step(0.1);
    // From just above the floor, 100 x 0.1 s carries it up to about 10.
    EXPECT_GT(reflect->origin[2], 5);
}

TEST_F(HazeTest, WithoutAWorldParticlesCountAsOpenAir) {
    cl.worldmodel = nullptr;
    HazeParticle *bubble = Make(FXB_BUBBLE);
    HazeParticle *spark = Make(FXB_SPARK);
    spark->bounce = 1;
    // Inside solid if the tiny world were loaded. Without one it counts as air, and the trace made
    // for its bounce finds nothing.
    spark->origin[2] = -100;
    Step(0.01);
    EXPECT_FALSE(IsActive(bubble));
    EXPECT_TRUE(IsActive(spark));
    EXPECT_EQ(spark->contents, CONTENTS_EMPTY);
}

// ---- textures ----

TEST_F(HazeTest, PickTextureClassesNeverReachTheirLastEntry) {
    struct Pick {
        int kind;
        std::set<int> allowed;
    };
    // Turns indices into the identifiers that R_FxPickTexture returns.
    auto t = [](std::initializer_list<int> idx) {
        std::set<int> s;
        for (int i : idx)
            s.insert(fx_textures[i]);
        return s;
    };
    const Pick picks[] = {
        {1, t({FXTEX_FCYCLE0, FXTEX_FCYCLE1, FXTEX_FCYCLE2, FXTEX_FCYCLE3, FXTEX_FCYCLE4, FXTEX_PARTICLE,
               FXTEX_SMOKE1, FXTEX_B_SMOKE1, FXTEX_SMOKE2, FXTEX_B_SMOKE2, FXTEX_FLAMA})},
        {2, t({FXTEX_PARTICLE, FXTEX_SMOKE1, FXTEX_SMOKE2})},
        {3, t({FXTEX_SNOW, FXTEX_SNOW1, FXTEX_SNOW2})},
        {4, t({FXTEX_ZING1, FXTEX_ZING2, FXTEX_ZING3})},
        {5, t({FXTEX_SMOKE1, FXTEX_B_SMOKE1, FXTEX_SMOKE2, FXTEX_B_SMOKE2})},
        {6, t({FXTEX_B_SMOKE1, FXTEX_B_SMOKE2, FXTEX_B_SMOKE3})},
        {7, t({FXTEX_FLY0, FXTEX_FLY1})},
        {0, t({FXTEX_PARTICLE})},
        {99, t({FXTEX_PARTICLE})},
    };
    for (const Pick &p : picks) {
        std::set<int> seen;
        // Enough draws to meet every permitted texture, since the comparison fails for a missing
        // one as well as for one that is not allowed. Kinds without a class give the particle
        // blob.
        for (int i = 0; i < 40000; i++)
            seen.insert(R_FxPickTexture(p.kind));
        EXPECT_EQ(seen, p.allowed) << p.kind;
    }
}

TEST_F(HazeTest, TextureOffsetsStayInsideTheList) {
    EXPECT_EQ(R_FxTexture(FXTEX_SMOKE1, 3), fx_textures[FXTEX_B_SMOKE2]);
    // An offset past the end stops at the last entry, and a negative one below the start stops at
    // the first.
    EXPECT_EQ(R_FxTexture(FXTEX_ZING4, 5), fx_textures[FXTEX_ZING4]);
    EXPECT_EQ(R_FxTexture(FXTEX_PARTICLE, -2), fx_textures[FXTEX_PARTICLE]);
    EXPECT_EQ(R_FxTextureIndex(fx_textures[FXTEX_BUBBLE]), FXTEX_BUBBLE);
    // -1 marks an identifier that is not in the table.
    EXPECT_EQ(R_FxTextureIndex(99999), -1);
}

// ---- the particle message ----

TEST_F(HazeTest, ParticleMessageReadsItsWholePayload) {
    static byte data[16];
    sizebuf buf{};
    buf.data = data;
    buf.maxsize = sizeof(data);
    for (int i = 0; i < 3; i++)
        MSG_PutCoord(&buf, 8.0f * i);
    for (int i = 0; i < 3; i++)
        MSG_PutChar(&buf, -16);
    MSG_PutByte(&buf, 20);
    MSG_PutByte(&buf, 100);
    // A marker behind the payload: reading it back proves that the parser took neither too few
    // bytes nor too many.
    MSG_PutByte(&buf, 0x5a); // the next message
    // The message buffer is global, so it is put back at the end of the test.
    sizebuf saved = net_message;
    net_message = buf;
    MSG_StartReading();
    CL_ParseFxParticle();
    // All but the marker byte has been read.
    EXPECT_EQ(msg_readcount, buf.cursize - 1);
    EXPECT_EQ(msg_badread, 0);
    EXPECT_EQ(MSG_GetByte(), 0x5a);
    EXPECT_EQ(fx_activecount, 20); // the count of the message

    // A message cut short makes nothing.
    R_FxClear();
    // Ends the message inside its payload. The parser has to find the bad read before it makes any
    // particle.
    net_message.cursize = 7;
    MSG_StartReading();
    CL_ParseFxParticle();
    EXPECT_EQ(msg_badread, 1);
    EXPECT_EQ(fx_activecount, 0);
    net_message = saved;
}

} // namespace
