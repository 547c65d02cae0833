// The classic particles: the pool and its switch, spawning per kind against the seeded generator, the
// per-kind motion, bounce and fade over updates, removal, segments, and the discs drawn in the view.
#include <gtest/gtest.h>

#include "effects_env.h"

#include <cmath>

// The AddressSanitizer runtime looks this function up by its unmangled name at startup, hence the
// C linkage. The returned option turns leak checking off for the whole test binary.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

// Follows the next pointers, so it counts the free list, an active list or the segment list alike.
// A null head gives 0, and a list linked into a cycle would never end.
int ListLength(const ClassicParticle *p) {
    int n = 0;
    for (; p; p = p->next)
        n++;
    return n;
}

// One particle of a kind at an exact place and velocity, born now with the given lifetime.
ClassicParticle *One(int kind, float x, float y, float z, float vx, float vy, float vz, float life = 5,
                     float size = 5) {
    const vec3_t o = {x, y, z};
    // The burst does the real allocation and linking, so the pool counters stay right. What it
    // drew at random is overwritten below to make the motion exact.
    R_SpawnParticleBurst(o, 1, 10, life, kind, 1, 1, 1);
    // Takes the list head as the particle just born. Tests that hold two particles of one kind
    // depend on new ones being linked at the head.
    ClassicParticle *p = part_active[kind];
    EXPECT_NE(p, nullptr);
    p->origin[0] = x, p->origin[1] = y, p->origin[2] = z;
    p->velocity[0] = vx, p->velocity[1] = vy, p->velocity[2] = vz;
    // A burst adds a random part of a second to the lifetime, so both times are set again to make
    // the die time exact.
    p->birth = (float)cl.time;
    p->die = (float)cl.time + life;
    // Sparks keep the size 1 that a burst gives them, so the size argument has no effect for that
    // kind.
    p->size = kind == PART_SPARK ? 1 : size;
    return p;
}

// The clock must move before the update, which takes no argument and works from the clock. With
// the clock standing still there is no time for the particles to move through.
void Step(double dt) {
    cl.time += dt;
    R_PartUpdate();
}

// GoogleTest builds a new fixture object for each test, so Start runs before each test body. The
// expected times below count on the clock standing at 10 afterwards.
struct ClassicTest : ::testing::Test {
    fxenv::MapWorld &world = fxenv::Start();
};

TEST_F(ClassicTest, PoolSizeFollowsTheSwitch) {
    struct Case {
        std::vector<std::string> args;
        int count;
        // The message is expected whenever the switch is present, even for 5000, which is taken as
        // given. Counts below 1024, negative ones included, become 1024.
        bool message;
    } cases[] = {
        {{}, 8192, false},
        {{"-particles", "100"}, 1024, true},
        {{"-particles", "5000"}, 5000, true},
        {{"-particles", "-7"}, 1024, true},
        {{"-particles"}, 1024, true}, // the number is missing: no read past the arguments
    };
    for (const Case &c : cases) {
        // Without this, the message from an earlier case would still be found in the captured
        // output.
        r2env::Output().clear();
        r2env::SetArgs(c.args);
        R_PartInit();
        EXPECT_EQ(part_numparticles, c.count) << (c.args.empty() ? "" : c.args.back());
        EXPECT_EQ(r2env::Output().find("Can't set custom amount of particles.") != std::string::npos,
                  c.message);
        // After each start the whole pool must be on the free list: with 5000 asked for, 5000
        // links and none active.
        EXPECT_EQ(ListLength(part_free), c.count);
        EXPECT_EQ(part_activecount, 0);
    }
    r2env::SetArgs({});
    R_PartInit();
    for (const char *name : {"r_particles", "gl_trail", "r_particle_dist"})
        EXPECT_NE(Cvar_Find(name), nullptr) << name;
    EXPECT_EQ(r_particle_dist.value, 20);
    EXPECT_FLOAT_EQ(part_discsin[0], 0);
    EXPECT_FLOAT_EQ(part_disccos[0], 1);
    // Index 2 holds the sine of 4π/7, which fits a step of 2π/7 for each entry and the angle 0 at
    // index 0 checked above.
    EXPECT_NEAR(part_discsin[2], std::sin(4 * M_PI / 7), 1e-6);
}

TEST_F(ClassicTest, BurstsFillThePoolUntilItIsEmptyAndClearRelinksInArrayOrder) {
    const vec3_t o = {0, 0, 100};
    // Leaves exactly 5 particles free, so the burst of 20 that follows can only be served in part.
    R_SpawnParticleBurst(o, part_numparticles - 5, 10, 5, PART_SPARK, 1, 1, 1);
    EXPECT_EQ(part_activecount, part_numparticles - 5);
    // The next burst stops when the free list runs out.
    R_SpawnParticleBurst(o, 20, 10, 5, PART_EMBER, 1, 1, 1);
    EXPECT_EQ(ListLength(part_active[PART_EMBER]), 5);
    EXPECT_EQ(part_free, nullptr);
    EXPECT_EQ(part_activecount, part_numparticles);
    R_SpawnParticleBurst(o, 1, 10, 5, PART_PUFF, 1, 1, 1);
    R_PartWhiteDrops(o);
    // The points are 10 units apart, which a segment accepts, so only the empty pool can keep it
    // from being added.
    const vec3_t b = {10, 0, 100};
    R_PartAddBeamSegment(o, b, 1, 1, 1, 1, 2);
    EXPECT_EQ(part_active[PART_PUFF], nullptr);
    EXPECT_EQ(part_active[PART_DROP], nullptr);
    EXPECT_EQ(part_segments, nullptr);

    R_PartClear();
    EXPECT_EQ(part_activecount, 0);
    for (ClassicParticle *list : part_active)
        EXPECT_EQ(list, nullptr);
    int i = 0;
    // Compares addresses and not just the length: the first free particle must be element 0 of the
    // array, the next element 1, and so on to the end.
    for (ClassicParticle *p = part_free; p; p = p->next, i++)
        ASSERT_EQ(p, &part_particles[i]);
    EXPECT_EQ(i, part_numparticles);
}

TEST_F(ClassicTest, NothingIsSpawnedUnlessKeysGoToTheGameAndCountIsPositive) {
    const vec3_t o = {0, 0, 100};
    for (int dest : {key_console, key_message, key_menu}) {
        key_dest = dest;
        R_SpawnParticleBurst(o, 10, 10, 5, PART_SPARK, 1, 1, 1);
        R_PartWhiteDrops(o);
        R_PartExplosionSparks(o);
        EXPECT_EQ(part_activecount, 0) << dest;
    }
    key_dest = key_game;
    // Keys go to the game again here, so only the count of 0 or below can stop these two bursts.
    // The burst of 3 after them shows that spawning works.
    R_SpawnParticleBurst(o, 0, 10, 5, PART_SPARK, 1, 1, 1);
    R_SpawnParticleBurst(o, -3, 10, 5, PART_SPARK, 1, 1, 1);
    EXPECT_EQ(part_activecount, 0);
    R_SpawnParticleBurst(o, 3, 10, 5, PART_SPARK, 1, 1, 1);
    EXPECT_EQ(part_activecount, 3);
}

TEST_F(ClassicTest, SpawnedRecordsFollowTheSharedGenerator) {
    const vec3_t o = {10, 20, 100};
    // A spark: the size draw (then 1), three velocity draws, the lifetime draw.
    Rand_Seed(42);
    // Records the five numbers the burst is about to draw: index 0 for the size, 1 to 3 for the
    // velocity, 4 for the lifetime. An added, dropped or reordered draw in the spawning code
    // shifts them and fails the test.
    int r[5];
    for (int &v : r)
        v = Rand_Next();
    // The same seed again makes the burst draw the very numbers just recorded.
    Rand_Seed(42);
    R_SpawnParticleBurst(o, 1, 100, 2, PART_SPARK, 0.2f, 0.4f, 0.6f);
    const ClassicParticle *p = part_active[PART_SPARK];
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p->origin[i], o[i]);
        // For a spark the third argument of the burst is the velocity spread, not a size: 100
        // gives whole numbers from -50 to 49 on each axis.
        EXPECT_EQ(p->velocity[i], (float)(r[1 + i] % 100 - 50));
    }
    // Clock 10 plus lifetime 2 plus a fraction from 0 to 24/25, so the spark dies between 12 and
    // 12.96.
    EXPECT_FLOAT_EQ(p->die, 10 + 2 + (float)(r[4] % 25) / 25);
    EXPECT_EQ(p->birth, 10);
    EXPECT_EQ(p->resting, 0);
    EXPECT_FLOAT_EQ(p->color[1], 0.4f);

    // A settling speck: the size, three integer-halved offsets, three velocities, the lifetime.
    Rand_Seed(7);
    int q[8];
    for (int &v : q)
        v = Rand_Next();
    Rand_Seed(7);
    R_SpawnParticleBurst(o, 1, 8, 3, PART_SPECK, 1, 1, 1);
    p = part_active[PART_SPECK];
    ASSERT_NE(p, nullptr);
    // The size runs from half the requested one to just under one and a half times it. For 8 a
    // remainder of 0 gives 4 and a remainder of 49 gives 11.84.
    EXPECT_FLOAT_EQ(p->size, 8 + 8 * (float)(q[0] % 50) / 50 - 4);
    for (int i = 0; i < 3; i++) {
        // The division is done on integers and cuts towards zero, so -15 gives -7 and not -7.5. A
        // float division here would no longer match the spawned origin.
        EXPECT_EQ(p->origin[i], o[i] + (float)((q[1 + i] % 30 - 15) / 2));
        EXPECT_EQ(p->velocity[i], (float)(q[4 + i] % 40 - 20));
    }
    EXPECT_FLOAT_EQ(p->die, 10 + 3 + (float)(q[7] % 25) / 25);

    // The ranges of the other kinds over many draws.
    R_SpawnParticleBurst(o, 200, 50, 1, PART_PUFF, 1, 1, 1);
    R_SpawnParticleBurst(o, 200, 50, 1, PART_EMBER, 1, 1, 1);
    R_SpawnParticleBurst(o, 200, 50, 1, PART_DROP, 1, 1, 1);
    for (p = part_active[PART_PUFF]; p; p = p->next)
        for (int i = 0; i < 3; i++) {
            ASSERT_LE(std::fabs(p->origin[i] - o[i]), 3);
            ASSERT_LE(std::fabs(p->velocity[i]), 3);
            // With 50 requested, the size rule above gives 25 at the least and 74 at the most.
            ASSERT_GE(p->size, 25);
            ASSERT_LT(p->size, 75);
        }
    for (p = part_active[PART_EMBER]; p; p = p->next)
        for (int i = 0; i < 3; i++) {
            ASSERT_LE(std::fabs(p->origin[i] - o[i]), 2 * 40);
            ASSERT_LE(std::fabs(p->velocity[i]), 2 * 20);
        }
    for (p = part_active[PART_DROP]; p; p = p->next) {
        ASSERT_EQ(p->origin[2], o[2]);
        ASSERT_GE(p->velocity[2], -15);
        ASSERT_LE(p->velocity[2], 4);
        ASSERT_GE(p->velocity[0], -10);
        ASSERT_LE(p->velocity[0], 9);
        ASSERT_GE(p->die, 11);
        ASSERT_LT(p->die, 12);
    }
    // A spark speed below 1 gives no spread instead of a modulo by zero.
    R_SpawnParticleBurst(o, 1, 0.5f, 1, PART_SPARK, 1, 1, 1);
    // The head of the list is the spark of this last burst. The one from the start of the test is
    // still linked behind it.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(part_active[PART_SPARK]->velocity[i], 0);
}

TEST_F(ClassicTest, WrappersMakeTheirKindsCountsAndColours) {
    struct Case {
        const char *name;
        void (*fn)(const vec3_t);
        // The index is the numeric value of the kind, so this table depends on the order of the
        // kind constants.
        int counts[PART_KINDS];
        float color[3]; // of the first particle listed in the busiest kind
    } cases[] = {
        {"explosion sparks", R_PartExplosionSparks, {96, 0, 20, 0, 0}, {1, 0.5f, 0}},
        {"fire explosion", R_PartFireExplosion, {1500, 0, 35, 0, 0}, {1, 0.5f, 0}},
        {"blue sparks", R_PartBlueSparks, {12, 0, 0, 0, 0}, {0.7f, 0.7f, 1}},
        {"white drops", R_PartWhiteDrops, {0, 0, 0, 0, 16}, {1, 1, 1}},
        {"grey puff", R_PartGreyPuff, {0, 1, 0, 0, 0}, {-1, -1, -1}},
    };
    const vec3_t o = {0, 0, 100};
    for (const Case &c : cases) {
        // Empties the lists so that the counts belong to this wrapper alone.
        R_PartClear();
        c.fn(o);
        int busiest = 0;
        for (int k = 0; k < PART_KINDS; k++) {
            EXPECT_EQ(ListLength(part_active[k]), c.counts[k]) << c.name << " kind " << k;
            // The strict comparison keeps the lower kind on a tie. For the fire explosion 1500
            // beats 35, so the colour is checked on kind 0.
            if (c.counts[k] > c.counts[busiest]) busiest = k;
        }
        const ClassicParticle *p = part_active[busiest];
        ASSERT_NE(p, nullptr) << c.name;
        // A negative first value marks a grey whose shade is not fixed. Then only equal channels
        // below 1 are checked.
        if (c.color[0] >= 0) {
            for (int i = 0; i < 3; i++)
                EXPECT_FLOAT_EQ(p->color[i], c.color[i]) << c.name;
        } else {
            EXPECT_EQ(p->color[0], p->color[1]);
            EXPECT_EQ(p->color[1], p->color[2]);
            EXPECT_LT(p->color[0], 1);
        }
    }
    // White drops have no size, so the next update takes them all.
    R_PartClear();
    R_PartWhiteDrops(o);
    for (const ClassicParticle *p = part_active[PART_DROP]; p; p = p->next) {
        EXPECT_EQ(p->size, 0);
        // The drops would live to 11 at least. The update at 10.01 can therefore only remove them
        // for their size of 0, not for their age.
        EXPECT_GE(p->die, 11);
        EXPECT_LT(p->die, 12);
    }
    Step(0.01);
    EXPECT_EQ(part_active[PART_DROP], nullptr);
    EXPECT_EQ(part_activecount, 0);
}

TEST_F(ClassicTest, BrightnessFallsOverTheLifetimePerKind) {
    struct Case {
        int kind;
        float half; // brightness at half of the lifetime
    } cases[] = {
        {PART_SPARK, 0.5f}, {PART_PUFF, 0.5f}, {PART_EMBER, 0.6f}, {PART_SPECK, 0.5f}, {PART_DROP, 0.5f},
    };
    for (const Case &c : cases) {
        // Each case moves the clock on by 4 seconds, so it is set back before the next particle is
        // born.
        cl.time = 10;
        R_PartClear();
        ClassicParticle *p = One(c.kind, 0, 0, 100, 0, 0, 0, 4);
        float size = p->size;
        Step(1);
        // One of four seconds has passed. Halfway to the middle value means a linear fall: 0.8 for
        // an ember, 0.75 for the others.
        EXPECT_FLOAT_EQ(p->brightness, 1 - (1 - c.half) / 2) << c.kind;
        Step(1);
        EXPECT_FLOAT_EQ(p->brightness, c.half) << c.kind;
        if (c.kind == PART_PUFF) {
            // Each of the two updates adds a sixteenth of the brightness it has just set: 0.75/16
            // and then 0.5/16, about 0.078 together.
            EXPECT_FLOAT_EQ(p->size, size + 0.75f / 16 + 0.5f / 16); // puffs swell
        }
        // Brings the clock to exactly 14, the die time. A particle is removed when the clock
        // reaches that time, not only when it has passed it.
        Step(2);
        // Gone at its die time (an ember leaves its puff).
        EXPECT_EQ(part_active[c.kind], nullptr) << c.kind;
        EXPECT_EQ(part_activecount, c.kind == PART_EMBER ? 1 : 0) << c.kind;
    }
}

TEST_F(ClassicTest, RemovalBySizeAndTimeAndTheSmokeOfADyingEmber) {
    struct Case {
        float size;
        float life;
        bool kept;
    } cases[] = {
        {150, 5, true}, {150.5f, 5, false}, {0, 5, false}, {-1, 5, false}, {5, 0.05f, false}, {5, 0.2f, true},
    };
    for (const Case &c : cases) {
        R_PartClear();
        ClassicParticle *p = One(PART_SPECK, 0, 0, 100, 0, 0, 0, c.life, c.size);
        p->size = c.size;
        Step(0.1);
        EXPECT_EQ(part_activecount, c.kept ? 1 : 0) << c.size << " " << c.life;
        // A removed particle goes back to the head of the free list, so it is the next one to be
        // handed out.
        EXPECT_EQ(part_free == p, !c.kept);
    }
    // An ember leaves one grey puff where it went out.
    R_PartClear();
    // The lifetime of 0.05 ends within the step of 0.1, so this one update both removes the ember
    // and spawns its puff.
    One(PART_EMBER, 30, 40, 100, 0, 0, 0, 0.05f);
    Step(0.1);
    EXPECT_EQ(part_active[PART_EMBER], nullptr);
    ASSERT_EQ(ListLength(part_active[PART_PUFF]), 1);
    const ClassicParticle *puff = part_active[PART_PUFF];
    EXPECT_EQ(puff->color[0], puff->color[1]);
    EXPECT_EQ(puff->color[0], puff->color[2]);
    // A puff starts up to 3 units from its burst's centre on each axis, and the tolerance leaves a
    // little over that.
    EXPECT_NEAR(puff->origin[0], 30, 3.5);
    EXPECT_NEAR(puff->origin[1], 40, 3.5);
    EXPECT_NEAR(puff->origin[2], 100, 3.5);
    EXPECT_GE(puff->die, (float)cl.time + 1);
    EXPECT_EQ(part_activecount, 1);
}

TEST_F(ClassicTest, SparksFallAndBounceOffTheFloorOnlyWhenCollisionsAreOn) {
    // Over the open floor (its top at z = 0): one update of 0.1 s takes the spark through it.
    const float d = 0.15f, g = 9.8f * d;
    for (int dumb : {0, 1}) {
        cl.time = 10;
        R_PartClear();
        Cvar_SetFloat("gl_particledumb", (float)dumb);
        ClassicParticle *p = One(PART_SPARK, 60, 60, 10, 0, 0, -100);
        Step(0.1);
        // A clock step of 0.1 counts as 0.15 of motion, so g is 9.8 * 0.15 = 1.47 and the fall
        // adds 8 * 1.47 = 11.76. The spark's speed becomes -111.76.
        float vz = -100 - 8 * g;
        if (dumb) {
            // With collisions off the spark ends at 10 - 0.15 * 111.76, about -6.76, well below
            // the floor.
            EXPECT_NEAR(p->origin[2], 10 + d * vz, 1e-3);
            EXPECT_NEAR(p->velocity[2], vz, 1e-3);
        } else {
            EXPECT_GT(p->origin[2], 0);
            EXPECT_LT(p->origin[2], 0.1f);
            // Taking away 1.5 times the fall turns -111.76 into 55.88: the spark goes back up at
            // half the speed.
            EXPECT_NEAR(p->velocity[2], vz - 1.5f * vz, 1e-3) << "the floor takes 1.5 times the fall";
            EXPECT_EQ(p->origin[0], 60);
        }
    }
    // Embers reflect like a mirror; drops lose 1.3 times the normal part.
    struct Case {
        int kind;
        float k;
    } cases[] = {{PART_EMBER, -2}, {PART_DROP, -1.3f}};
    Cvar_SetFloat("gl_particledumb", 0);
    // Without gravity the speed at the floor is still exactly 100, so the expected bounce depends
    // on the kind's factor alone.
    Cvar_SetFloat("sv_gravity", 0);
    for (const Case &c : cases) {
        R_PartClear();
        ClassicParticle *p = One(c.kind, 60, 60, 5, 10, 0, -100);
        Step(0.1);
        // An ember comes back at -100 + 200 = 100, a drop at -100 + 130 = 30. The speed along the
        // floor stays 10, as the floor's normal has no sideways part.
        EXPECT_NEAR(p->velocity[2], -100 - c.k * 100, 1e-3) << c.kind;
        EXPECT_NEAR(p->velocity[0], 10, 1e-4);
        EXPECT_GT(p->origin[2], 0);
    }
}

TEST_F(ClassicTest, APuffThatTouchesAWallIsGoneAtTheNextUpdate) {
    Cvar_SetFloat("gl_particledumb", 0);
    // In one step this puff would travel 0.15 * 200 = 30 units, from 250 to 280, through the wall
    // at 256. The second puff has the same speed but nothing in its way.
    ClassicParticle *wall = One(PART_PUFF, 250, 0, 100, 200, 0, 0);
    ClassicParticle *open = One(PART_PUFF, 0, 0, 100, 200, 0, 0);
    Step(0.1);
    // The touch only sets the die time to 0. The puff stays linked until the next update finds it
    // expired, so reading it here is still valid.
    EXPECT_EQ(wall->die, 0);
    EXPECT_LT(wall->origin[0], 256);
    EXPECT_GT(open->die, 0);
    EXPECT_NEAR(open->origin[0], 0.15f * 200, 0.1f);
    Step(0.1);
    ASSERT_EQ(ListLength(part_active[PART_PUFF]), 1);
    EXPECT_EQ(part_active[PART_PUFF], open);
}

TEST_F(ClassicTest, BurstsBesideSurfacesStartInTheOpenWhenCollisionsAreOn) {
    // Scattered kinds trace from the burst's centre to each new place: beside the east wall (x 256)
    // and just above the floor (z 0) nothing starts inside them.
    struct Case {
        int kind;
        float speed;
        vec3_t origin;
        int axis;
        float limit;
        float sign; // +1: the coordinate stays below the limit, -1: above it
    } cases[] = {
        {PART_PUFF, 10, {255, 0, 100}, 0, 256, 1},
        {PART_SPECK, 10, {60, 60, 2}, 2, 0, -1},
        {PART_EMBER, 50, {60, 60, 10}, 2, 0, -1},
    };
    for (const Case &c : cases) {
        // The run with collisions off comes first as a control: it shows that the scatter does
        // reach past the surface, so finding none inside in the second run means something.
        for (int dumb : {1, 0}) {
            R_PartClear();
            Cvar_SetFloat("gl_particledumb", (float)dumb);
            R_SpawnParticleBurst(c.origin, 200, c.speed, 5, c.kind, 1, 1, 1);
            int inside = 0;
            // The sign turns both surfaces into one test. A puff at x 258 gives 258 - 256 = 2, and
            // a speck at z -1 gives -1 * (-1 - 0) = 1; both count as inside.
            for (const ClassicParticle *p = part_active[c.kind]; p; p = p->next)
                inside += c.sign * (p->origin[c.axis] - c.limit) > 0;
            if (dumb)
                EXPECT_GT(inside, 0) << c.kind;
            else
                EXPECT_EQ(inside, 0) << c.kind;
        }
    }
}

TEST_F(ClassicTest, SlowSpecksAndSegmentsRestWhileTheWindCarriesEverything) {
    Cvar_SetFloat("sv_gravity", 0);
    // With gravity off the speeds stay as given. The limit for resting lies between 0.1 and 1, so
    // the first speck stops and the second does not.
    ClassicParticle *slow = One(PART_SPECK, 0, 0, 100, 0.1f, 0, 0);
    ClassicParticle *fast = One(PART_SPECK, 0, 50, 100, 1, 0, 0);
    const vec3_t a = {0, 0, 150}, b = {50, 0, 150};
    R_PartAddBeamSegment(a, b, 1, 0, 0, 5, 2);
    ClassicParticle *seg = part_segments;
    ASSERT_NE(seg, nullptr);
    Step(0.1);
    EXPECT_TRUE(slow->resting);
    EXPECT_FALSE(fast->resting);
    EXPECT_TRUE(seg->resting);
    // Resting specks no longer fall, but the wind moves every record's origin.
    Cvar_SetFloat("sv_gravity", 800);
    Cvar_SetFloat("r_autowindx", 10);
    // Read after the first step, so the comparison below covers only the update with the wind on.
    float x = slow->origin[0], z = slow->origin[2];
    Step(0.1);
    EXPECT_FLOAT_EQ(slow->origin[0], x + 5);
    EXPECT_FLOAT_EQ(slow->origin[2], z);
    EXPECT_LT(fast->velocity[2], 0);
    // The origin of a segment is its second point, moved from 50 to 55 by the wind. Its start is a
    // separate field and stays at 0, so the segment grows longer.
    EXPECT_FLOAT_EQ(seg->origin[0], 55);
    EXPECT_FLOAT_EQ(seg->start[0], 0);
}

TEST_F(ClassicTest, SegmentsNeedTwoDistinctPointsWithin120Units) {
    struct Case {
        float length;
        bool added;
    } cases[] = {{0, false}, {119.5f, true}, {120, true}, {121, false}, {1e30f, false}};
    for (const Case &c : cases) {
        R_PartClear();
        // The limit of 120 is included. The square of 1e30 is beyond the range of a float, and
        // such a length must be refused like any other that is too long.
        const vec3_t a = {0, 0, 100}, b = {0, c.length, 100};
        R_PartAddBeamSegment(a, b, 1, 0.5f, 0, 0.1f, 3);
        EXPECT_EQ(ListLength(part_segments), c.added ? 1 : 0) << c.length;
        if (!c.added) continue;
        const ClassicParticle *p = part_segments;
        EXPECT_EQ(p->origin[1], c.length);
        EXPECT_EQ(p->start[1], 0);
        EXPECT_EQ(p->size, 3);
        // A segment lives exactly as long as asked, 10 + 0.1, with no random part added as in a
        // burst.
        EXPECT_FLOAT_EQ(p->die, 10.1f);
        EXPECT_EQ(p->velocity[0], 0);
        EXPECT_FLOAT_EQ(p->color[1], 0.5f);
    }
    // An oversized segment is reported as it is checked; it still lives to its die time.
    R_PartClear();
    const vec3_t a = {0, 0, 100}, b = {0, 10, 100};
    // The size of 300.7 appears in the message cut to 300. Other particles above 150 are removed,
    // but a segment is only reported.
    R_PartAddBeamSegment(a, b, 1, 1, 1, 0.25f, 300.7f);
    Step(0.1);
    EXPECT_NE(r2env::Output().find("bad particle 300\n"), std::string::npos) << r2env::Output();
    EXPECT_EQ(ListLength(part_segments), 1);
    // The clock reaches 10.3, past the die time of 10.25, which is what ends the segment.
    Step(0.2);
    EXPECT_EQ(part_segments, nullptr);
    EXPECT_EQ(part_activecount, 0);
}

TEST_F(ClassicTest, TracesStopAtTheWorldOnlyWithCollisionsOn) {
    const vec3_t start = {60, 60, 50}, end = {60, 60, -50};
    vec3_t impact, normal;
    // Collisions are off at the start of a test. The trace must still fill both results, the end
    // point and a zero normal, since neither array is initialised here.
    R_PartTrace(start, end, impact, normal);
    EXPECT_EQ(impact[2], -50);
    EXPECT_EQ(normal[2], 0);
    Cvar_SetFloat("gl_particledumb", 0);
    R_PartTrace(start, end, impact, normal);
    EXPECT_NEAR(impact[2], 0, 0.1f);
    EXPECT_EQ(normal[2], 1);
    // Without a world the particles fly free.
    cl.worldmodel = nullptr;
    R_PartTrace(start, end, impact, normal);
    EXPECT_EQ(impact[2], -50);
    EXPECT_EQ(normal[2], 0);
}

TEST_F(ClassicTest, DiscsAreDrawnWhereTheParticlesAre) {
    const int w = vid_windowWidth, h = vid_windowHeight;
    // 40 units to the left at 100 ahead, with a 90 degree view: 0.4 of the half width.
    const int leftx = w / 2 - (int)(0.4f * w / 2);
    // Draws the view without particles first, to have the background colours to compare with.
    fxenv::View(0, 0, 100, 0, 0);
    fxenv::Rgb centre0 = fxenv::Mean(w / 2, h / 2), left0 = fxenv::Mean(leftx, h / 2);

    ClassicParticle *p = One(PART_PUFF, 100, 40, 100, 0, 0, 0, 5, 6);
    p->color[0] = 1, p->color[1] = 1, p->color[2] = 1;
    // Brightness is normally worked out by the update, and none runs before the next draw, so it
    // is set by hand.
    p->brightness = 1;
    fxenv::View(0, 0, 100, 0, 0); // the clock stands: no update, the puff stays where it is
    EXPECT_EQ(p->origin[1], 40);
    fxenv::Rgb left1 = fxenv::Mean(leftx, h / 2), centre1 = fxenv::Mean(w / 2, h / 2);
    EXPECT_GT(left1.sum(), left0.sum() + 150) << left0.sum() << " -> " << left1.sum();
    // The puff is small and off to the left, so the centre must keep its exact colour.
    EXPECT_EQ(centre1.sum(), centre0.sum());
    // Segments are kept but not drawn: one across the middle of the view leaves it as it was.
    const vec3_t a = {100, -30, 100}, b = {100, 30, 100};
    R_PartAddBeamSegment(a, b, 1, 1, 1, 5, 10);
    fxenv::View(0, 0, 100, 0, 0);
    EXPECT_EQ(fxenv::Mean(w / 2, h / 2).sum(), centre0.sum());
    R_PartClear();

    // A spark ahead: its streak lights the centre; the state the discs leave is the scene's usual one.
    One(PART_SPARK, 100, 0, 100, 0, 0, 0, 5)->color[1] = 0;
    ASSERT_EQ(part_activecount, 1);
    fxenv::View(0, 0, 100, 0, 0);
    fxenv::Rgb centre2 = fxenv::Mean(w / 2, h / 2, 1);
    EXPECT_GT(centre2.r, centre0.r + 50) << centre0.r << " " << centre0.g << " " << centre0.b << " -> "
                                         << centre2.r << " " << centre2.g << " " << centre2.b;
    // Starts as false so that a true value can only come from the query.
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    // If depth writes were left off, later drawing would not store depth and even a depth clear
    // would have no effect.
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    // When the clock moves, the frame updates first.
    cl.time += 0.1;
    fxenv::View(0, 0, 100, 0, 0);
    // The spark was born at rest, so a downward speed proves that the frame ran the update.
    EXPECT_LT(part_active[PART_SPARK]->velocity[2], 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
