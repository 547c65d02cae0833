// The haze effect spawners: what each family puts into the pool (counts, textures, rules, positions and
// speeds within their ranges) on a small hand-built world, with the shared generator seeded. No GL
// context: the effect textures are stand-in numbers 100 + list index.
// The world: z < 0 solid; above it x > 100 water; x < -100 sky for y >= 0 and slime for y < 0; open air
// in between.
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
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::Output;

// Runs the effect spawners against a tiny BSP world and compares the particles they leave in the
// pool with tables of expected counts, textures, rules and ranges. TinyWorld supplies the contents
// that a spawner finds at a point, and the fixture hooks it up as the client's world together with
// a static pool, numbered textures and a readable palette. Each case empties the pool with Pool,
// calls one spawner and reads the result through Made, oldest particle first. Random spawners are
// checked by range and exact rules by value. Later tests carry entity timers, trail points and the
// client clock from one call to the next.
struct TinyWorld {
    Model model{};
    MapPlane planes[4]{};
    MapNode nodes[4]{};
    MapLeaf leaves[5]{};

    TinyWorld() {
        // The planes lie along the axes, so the type is also the index of the one normal component
        // that is 1.
        auto plane = [](MapPlane &p, int type, float dist) {
            p.type = (byte)type;
            p.normal[type] = 1;
            p.dist = dist;
        };
        // In order these are z = 0, x = 100, x = -100 and y = 0, and node i uses plane i.
        plane(planes[0], 2, 0);
        plane(planes[1], 0, 100);
        plane(planes[2], 0, -100);
        plane(planes[3], 1, 0);
        const int contents[5] = {CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_EMPTY, CONTENTS_SKY,
                                 CONTENTS_SLIME};
        for (int i = 0; i < 5; i++)
            leaves[i].contents = contents[i];
        // Child pointers are declared as nodes, so a leaf has to be cast to be stored among them.
        auto leaf = [this](int i) { return reinterpret_cast<MapNode *>(&leaves[i]); };
        for (int i = 0; i < 4; i++)
            nodes[i].plane = &planes[i];
        // Child 0 is the side the normal points to and child 1 the side behind. The point (-150,
        // -50, 50) is above z = 0, not beyond x = 100, behind x = -100 and behind y = 0, so it
        // ends in leaf 4, the slime.
        nodes[0].children[0] = &nodes[1], nodes[0].children[1] = leaf(0);
        nodes[1].children[0] = leaf(1), nodes[1].children[1] = &nodes[2];
        nodes[2].children[0] = leaf(2), nodes[2].children[1] = &nodes[3];
        nodes[3].children[0] = leaf(3), nodes[3].children[1] = leaf(4);
        model.nodes = nodes;
        model.numnodes = 4;
        model.leaves = leaves;
        model.numleafrecords = 5;
        model.planes = planes;
        model.numplanes = 4;
    }
};

// There is one sample point for each of the five leaves, well away from the planes, so that a
// small offset does not change the medium.
const vec3_t AIR = {0, 0, 50};
const vec3_t WATER = {150, 0, 50};
const vec3_t SKY = {-150, 50, 50};
const vec3_t SLIME = {-150, -50, 50};
const vec3_t SOLID = {0, 0, -50};

constexpr int TEXBASE = 100;
// The offset keeps texture numbers apart from list indices: a spawner that stored the index
// itself, or left the texture at 0, would fail the comparison.
int Tx(int index) {
    return TEXBASE + index;
}

std::vector<byte> &Palette() {
    static std::vector<byte> pal(768);
    for (int i = 0; i < 256; i++) {
        // Red equals the index, so a test can read a palette index straight from color[0]. Green
        // runs the other way and serves as a second check.
        pal[i * 3] = (byte)i;
        pal[i * 3 + 1] = (byte)(255 - i);
        pal[i * 3 + 2] = (byte)(i / 2);
    }
    return pal;
}

struct FxSpawnTest : ::testing::Test {
    static constexpr int POOL = 2048;
    // The pool is static because the static Pool function hands it out. Its contents carry over
    // between tests until R_FxClear resets the lists.
    static HazeParticle storage[POOL];
    TinyWorld world;

    void SetUp() override {
        static bool done;
        sys_fatalHook = testsupport::ThrowFatal;
        if (!done) {
            done = true;
            // The block must outlive the first test, since the engine keeps working in it for the
            // rest of the process.
            static std::vector<byte> heap((size_t)8 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Con_Setup();
        }
        con_printHook = testsupport::Sink;
        Output().clear();
        // Some tests change these two variables, so they are put back before every test.
        Cvar_SetOrCreate("mod_extendedparticle", "1");
        Cvar_SetOrCreate("cl_grenclassic", "0");
        for (int i = 0; i < FXTEX_COUNT; i++)
            fx_textures[i] = Tx(i);
        Pool(POOL);
        host_palette = Palette().data();
        cl.worldmodel = &world.model;
        // Lifetimes are checked as die minus this clock, so a die time of 15 means a life of 5
        // seconds.
        cl.time = 10;
        cl.oldtime = 10;
        R_ClearCoronas();
        Rand_Seed(1);
    }
    void TearDown() override {
        // The world is a member of the fixture and goes away with it, so the global pointer to it
        // must be dropped here. The pool is detached as well.
        cl.worldmodel = nullptr;
        host_palette = nullptr;
        Pool(0);
    }

    // The pointer and the count are set before R_FxClear, which prepares the lists for them. A
    // small n lets a test run the pool dry, and 0 detaches it.
    static void Pool(int n) {
        fx_particles = n ? storage : nullptr;
        fx_numparticles = n;
        R_FxClear();
    }

    // The active list, oldest first (the order the spawner made them).
    static std::vector<HazeParticle *> Made() {
        std::vector<HazeParticle *> v;
        // New particles go to the head of the active list, so inserting at the front of the vector
        // restores the order in which they were made. The size limit ends the walk if the list
        // ever became a loop.
        for (HazeParticle *p = fx_active; p && (int)v.size() <= POOL; p = p->next)
            v.insert(v.begin(), p);
        return v;
    }
    static int Coronas() {
        int n = 0;
        // Counting starts at 1 because the corona queue fills from the last record down to 1 and
        // leaves record 0 unused.
        for (int i = 1; i < MAX_CORONAS; i++)
            n += r_coronas[i].inuse != 0;
        return n;
    }
};
HazeParticle FxSpawnTest::storage[FxSpawnTest::POOL];

// Both ends are included, with a little slack added by In.
struct Range {
    float lo, hi;
};
constexpr Range ANY = {-1e9f, 1e9f};

// One spawner family's particles: count, textures, rules and ranges (relative to the effect's origin).
struct Row {
    const char *name;
    std::function<void(const vec3_t)> spawn;
    // Equal bounds demand an exact count. LavaBurst and UpwardBurst have different bounds because
    // their number depends on the random draws.
    int countLo, countHi;
    // A particle passes when its value is in the set. Members that do not turn up in a run are not
    // reported.
    std::set<int> textures; // list indices
    std::set<int> behaviours;
    std::set<int> drawkinds;
    std::set<int> additive;
    Range size, alpha, life;
    // Positions are relative to the effect's origin, while velocities are absolute.
    Range pos[3], vel[3];
};

const std::set<int> SMOKE4 = {FXTEX_SMOKE1, FXTEX_B_SMOKE1, FXTEX_SMOKE2, FXTEX_B_SMOKE2};
// The first set is taken by value and returned, so joining does not alter the shared constants.
std::set<int> Join(std::set<int> a, const std::set<int> &b) {
    a.insert(b.begin(), b.end());
    return a;
}
const std::set<int> FIRECLASS = {FXTEX_FCYCLE0, FXTEX_FCYCLE1,  FXTEX_FCYCLE2, FXTEX_FCYCLE3,
                                 FXTEX_FCYCLE4, FXTEX_PARTICLE, FXTEX_SMOKE1,  FXTEX_B_SMOKE1,
                                 FXTEX_SMOKE2,  FXTEX_B_SMOKE2, FXTEX_FLAMA};

std::vector<Row> Rows() {
    // The box corners are world coordinates and the lambdas hold copies of them, because the rows
    // outlive this call. Box particles start 10 below the top: 100 - 10 = 90, which is 40 above
    // AIR's height of 50, hence the range {40, 40}.
    const vec3_t lo = {-40, -30, 0}, hi = {40, 30, 100};
    return {
        {"CircleFlash",
         R_FxCircleFlash,
         3,
         3,
         {FXTEX_CIRCLE},
         {0},
         {0},
         {1},
         {4, 6},
         {255, 255},
         {0.1f, 0.1f},
         {{0, 0}, {0, 0}, {0, 0}},
         {{0, 0}, {0, 0}, {0, 0}}},
        {"SmokePuffs",
         R_FxSmokePuffs,
         8,
         8,
         SMOKE4,
         {0x10000},
         {0},
         {0},
         {2, 6},
         {10, 42},
         {16, 16},
         {{0, 4}, {0, 4}, {0, 4}},
         {{-4, 3}, {-4, 3}, {-4, 11}}},
        {"SparkleBurst",
         R_FxSparkleBurst,
         256,
         256,
         {FXTEX_PARTICLE},
         {0x4000},
         {0},
         {0},
         {1, 1},
         {200, 200},
         {1, 1},
         {{0, 0}, {0, 0}, {0, 0}},
         {{-64, 64}, {-64, 64}, {-64, 64}}},
        {"StaticFog",
         R_FxStaticFog,
         6,
         6,
         SMOKE4,
         {0},
         {0},
         {1},
         {0, 7},
         {0, 31},
         {20, 20},
         {{-32, 31}, {-32, 31}, {0, 0}},
         {{0, 0}, {0, 0}, {0, 0}}},
        {"FallingDrop",
         R_FxFallingDrop,
         1,
         1,
         {FXTEX_PARTICLE},
         {64},
         {0},
         {1},
         {0, 1},
         {70, 70},
         {2, 2},
         {{-63, 64}, {-63, 64}, {-63, 64}},
         {{0, 0}, {0, 0}, {-511, 0}}},
        {"CircleSpread",
         [](const vec3_t o) { R_FxCircleSpread(o, 2); },
         6,
         6,
         {FXTEX_CIRCLE},
         {0x40000},
         {0},
         {1},
         {4, 4},
         {60, 60},
         {20, 20},
         {{0, 0}, {0, 0}, {0, 0}},
         {{-50, 100}, {-50, 100}, {0, 0}}},
        {"FlameColumn",
         [](const vec3_t o) { R_FxFlameColumn(o, 1); },
         6,
         6,
         {FXTEX_SMOKE1, FXTEX_FIRE, FXTEX_SMOKE2, FXTEX_FLAMA},
         {0x4000, 0x8000},
         {0},
         {1},
         {15, 30},
         {0, 127},
         {20, 20},
         {{-1, 2}, {-1, 2}, {0, 0}},
         {{-1, 2}, {-1, 2}, {92, 100}}},
        {"FlameBurst",
         [](const vec3_t o) { R_FxFlameBurst(o, 1); },
         6,
         6,
         FIRECLASS,
         {0x4000, 0x8000},
         {0},
         {1},
         {12, 20},
         {128, 128},
         {20, 20},
         {{-63, 64}, {-63, 64}, {0, 0}},
         {{-7, 8}, {-7, 8}, {92, 100}}},
        {"TeleportBurst",
         R_FxTeleportBurst,
         512,
         512,
         {FXTEX_BOLT},
         {0x100},
         {0},
         {1},
         {1, 10},
         {100, 200},
         {1, 1},
         {{-16, 19}, {-16, 19}, {-16, 19}},
         {{-48, 39}, {-48, 39}, {-8, 79}}},
        {"LavaBurst",
         R_FxLavaBurst,
         16,
         256,
         FIRECLASS,
         {4},
         {0},
         {1},
         {2, 2},
         {200, 200},
         {5, 5},
         {{-200, 200}, {-200, 200}, {-2, 16}},
         {{-400, 400}, {-400, 400}, {124, 287}}},
        {"SmokeBlast",
         R_FxSmokeBlast,
         1024,
         1024,
         {FXTEX_SMOKE3},
         {1},
         {0},
         {1},
         {28, 28},
         {200, 200},
         {45, 45},
         {{-128, 127}, {-128, 127}, {0, 63}},
         {ANY, ANY, {50, 256 * 113 + 50}}},
        {"SmokeCloud",
         R_FxSmokeCloud,
         1,
         1,
         SMOKE4,
         {0x10000},
         {0},
         {0},
         {5, 22},
         {250, 250},
         {32, 32},
         {{-10, 10}, {-10, 10}, {-10, 30}},
         {{-10, 10}, {-10, 10}, {-5, 20}}},
        {"UpwardBurst",
         R_FxUpwardBurst,
         0,
         16,
         {FXTEX_SMOKE3},
         {1, 0x100},
         {0},
         {1},
         {6, 6},
         {221, 221},
         {35, 35},
         {{-20, 47}, {-20, 47}, {-40, 27}},
         {ANY, ANY, ANY}},
        {"BoxRain",
         [lo, hi](const vec3_t) { R_FxRainBox(lo, hi, 40); },
         40,
         40,
         {FXTEX_PARTICLE},
         {64},
         {0},
         {0},
         {1, 4},
         {200, 200},
         {10, 10},
         {{-40, 40}, {-30, 30}, {40, 40}},
         {{0, 0}, {0, 0}, {-400, -400}}},
        {"BoxSnow",
         [lo, hi](const vec3_t) { R_FxSnowBox(lo, hi, 40); },
         40,
         40,
         {FXTEX_SNOW, FXTEX_SNOW1, FXTEX_SNOW2},
         {32},
         {0},
         {1},
         {3, 10},
         {100, 100},
         {10, 10},
         {{-40, 40}, {-30, 30}, {40, 40}},
         {{0, 0}, {0, 0}, {-50, -50}}},
        {"BoxBlackSmoke",
         [lo, hi](const vec3_t) { R_FxBoxBlackSmoke(lo, hi, 40); },
         40,
         40,
         {FXTEX_SMOKE1, FXTEX_SMOKE2, FXTEX_SMOKE3, FXTEX_PARTICLE},
         {32},
         {0},
         {0},
         {41, 84},
         {201, 209},
         {0, 30},
         {{-40, 40}, {-30, 30}, {40, 40}},
         {{-1000, 3500}, {-1000, 3500}, {0, 75}}},
        {"BeamImpact",
         [](const vec3_t o) { R_FxBeamImpact(o, vec3_origin); },
         24,
         24,
         Join(SMOKE4, {FXTEX_PARTICLE}),
         {0x80, 0x4000},
         {0},
         {0, 1},
         {1, 1},
         {200, 254},
         {5, 15},
         {{0, 0}, {0, 0}, {0, 0}},
         {{-32, 32}, {-32, 32}, {-32, 64}}},
        {"ExplosionBurst",
         R_FxExplosionBurst,
         384,
         384,
         {FXTEX_PARTICLE},
         {0x800, 0x1000},
         {0},
         {1},
         ANY,
         ANY,
         {1, 1},
         {{-16, 15}, {-16, 15}, {-16, 15}},
         {{-256, 255}, {-256, 255}, {-256, 255}}},
        {"SmokePuff",
         R_FxSmokePuff,
         1,
         1,
         SMOKE4,
         {0x10000},
         {0},
         {0},
         {23, 54},
         {210, 240},
         {25, 25},
         {{-16, 15}, {-16, 15}, {-16, 16}},
         {{-4, 3}, {-4, 3}, {-2, 13}}},
        {"MoteCloud",
         R_FxMoteCloud,
         32,
         32,
         {FXTEX_PARTICLE},
         {0x1000000},
         {0},
         {1},
         {1, 1},
         {200, 200},
         {15, 15},
         {{-63, 64}, {-63, 64}, {-63, 64}},
         {{-6.3f, 6.4f}, {-6.3f, 6.4f}, {-6.3f, 6.4f}}},
        {"GroundSteam",
         R_FxGroundSteam,
         1,
         1,
         SMOKE4,
         {0x400000},
         {0},
         {0},
         {0, 7},
         {0.1f, 32},
         {0, 15},
         {{-127, 128}, {-127, 128}, {1, 1}},
         {{0, 0}, {0, 0}, {0, 10}}},
        {"SparkFlicker",
         R_FxSparkFlicker,
         32,
         32,
         {FXTEX_FOCUS},
         {0x20000},
         {1},
         {1},
         {1, 1},
         {100, 100},
         {0.005f, 0.005f},
         {{-16, 16}, {-16, 16}, {-16, 16}},
         {{-32, 32}, {-32, 32}, {-32, 32}}},
        {"FlashSparks",
         R_FxFlashSparks,
         16,
         16,
         {FXTEX_FOCUS},
         {0x20000},
         {1, 2},
         {1},
         {1, 1},
         {100, 100},
         {0.5f, 0.5f},
         {{-64, 64}, {-64, 64}, {-64, 64}},
         {{-32, 32}, {-32, 32}, {-32, 32}}},
        {"ConvergeBeams",
         R_FxConvergeBeams,
         32,
         32,
         {FXTEX_FOCUS},
         {4},
         {1},
         {1},
         {1, 1},
         {100, 100},
         {5, 5},
         {{-381, 384}, {-381, 384}, {-381, 384}},
         {ANY, ANY, ANY}},
        {"Implosion",
         R_FxImplosion,
         16,
         16,
         {FXTEX_FGLOW},
         {0x1000000},
         {0},
         {1},
         {1, 1},
         {200, 200},
         {5, 5},
         {{-127, 128}, {-127, 128}, {-127, 128}},
         {ANY, ANY, ANY}},
        {"ShortArc",
         R_FxShortArc,
         4,
         4,
         {FXTEX_ZING1, FXTEX_ZING2, FXTEX_ZING3},
         {0},
         {1},
         {1},
         {2, 2},
         {155, 155},
         {0.01f, 0.01f},
         {{-15, 15}, {-15, 15}, {-15, 15}},
         {{0, 0}, {0, 0}, {0, 0}}},
        {"SpikeImpact",
         [](const vec3_t o) {
             // The upward direction shifts only the vertical ranges: the start may be up to 1
             // higher, and the speed runs from -31 to 42 against -32 to 32 sideways.
             const vec3_t up = {0, 0, 1};
             R_FxSpikeImpact(o, up);
         },
         124,
         124,
         Join(SMOKE4, {FXTEX_PARTICLE}),
         {0x80, 4},
         {0},
         {1},
         {1, 1},
         {200, 254},
         {5, 15},
         {{0, 0}, {0, 0}, {0, 1}},
         {{-32, 32}, {-32, 32}, {-31, 42}}},
        {"BulletImpact",
         [](const vec3_t o) { R_FxBulletImpact(o, vec3_origin); },
         11,
         11,
         Join(SMOKE4, {FXTEX_PARTICLE}),
         {0x80, 4},
         {0},
         {0, 1},
         {1, 1},
         {100, 254},
         {5, 15},
         {{-4, 3}, {-4, 3}, {-4, 3}},
         {{-64, 63}, {-64, 63}, {-64, 63}}},
        {"Explosion2",
         [](const vec3_t o) { R_FxExplosion2(o, 10, 4); },
         384,
         384,
         {FXTEX_PARTICLE},
         {4},
         {0},
         {1},
         {1, 4},
         {200, 200},
         {5, 5},
         {{-16, 15}, {-16, 15}, {-16, 15}},
         {{-256, 255}, {-256, 255}, {-256, 255}}},
        {"DebrisExplosion",
         R_FxDebrisExplosion,
         72,
         72,
         Join(SMOKE4, {FXTEX_PARTICLE, FXTEX_FLARE}),
         {0x10000, 1},
         {0},
         {0},
         {1, 54},
         {200, 242},
         {13, 16},
         {{-16, 15}, {-16, 15}, {-8, 23}},
         {{-128, 127}, {-128, 127}, {-16, 239}}},
        {"SmokingDebrisBurst",
         R_FxSmokingDebrisBurst,
         22,
         22,
         SMOKE4,
         {4, 0x10000},
         {0},
         {0},
         {1, 54},
         {200, 242},
         {16, 16},
         {{-16, 15}, {-16, 15}, {-8, 23}},
         {{-105, 105}, {-105, 105}, {-105, 195}}},
        {"SmallExplosion",
         R_FxSmallExplosion,
         320,
         320,
         Join(SMOKE4, {FXTEX_PARTICLE, FXTEX_FLARE}),
         {0x4000, 4},
         {0},
         {0, 1},
         {1, 8},
         {100, 232},
         {3, 3},
         {{-16, 15}, {-16, 15}, {-16, 15}},
         {{-64, 64}, {-64, 64}, {-64, 64}}},
        {"Explosion",
         R_FxExplosion,
         80,
         80,
         Join(SMOKE4, {FXTEX_PARTICLE, FXTEX_FLARE}),
         {0x2000, 4},
         {0},
         {1},
         {1, 2},
         {240, 250},
         {2, 5},
         {{-16, 16}, {-16, 16}, {-16, 16}},
         {{-256, 256}, {-256, 256}, {-256, 256}}},
        {"SparkBurst",
         R_FxSparkBurst,
         232,
         232,
         {FXTEX_PARTICLE},
         {0x200},
         {0},
         {1},
         {2, 2},
         {150, 150},
         {3, 3},
         {{-8, 8}, {-8, 8}, {-8, 8}},
         {{-255, 255}, {-255, 255}, {-255, 255}}},
        {"TarExplosion",
         R_FxTarExplosion,
         320,
         320,
         Join(SMOKE4, {FXTEX_PARTICLE, FXTEX_FLARE}),
         {0x2000, 4},
         {0},
         {1},
         {1, 2},
         {240, 250},
         {2, 5},
         {{-16, 15}, {-16, 15}, {-16, 15}},
         {{-256, 255}, {-256, 255}, {-256, 255}}},
        {"SmokeAndFlame",
         R_FxSmokeAndFlame,
         2,
         2,
         FIRECLASS,
         {1, 0x4000},
         {0},
         {0, 1},
         {3, 11},
         {100, 250},
         {0.1f, 10},
         {{0, 0}, {0, 0}, {0, 0}},
         {{-8, 7}, {-8, 7}, {0, 30}}},
    };
}

bool In(float v, Range r) {
    // The slack absorbs float rounding, for example in die minus the clock. A NaN fails both
    // comparisons, so it counts as out of range.
    return v >= r.lo - 1e-3f && v <= r.hi + 1e-3f;
}

TEST_F(FxSpawnTest, EachFamilyMakesItsParticlesWithinItsRanges) {
    for (const Row &row : Rows()) {
        SCOPED_TRACE(row.name);
        // A fresh pool and the same seed for each row keep its result independent of the rows
        // before it, so adding or moving a row does not disturb the others.
        Pool(POOL);
        Rand_Seed(7);
        row.spawn(AIR);
        std::vector<HazeParticle *> made = Made();
        EXPECT_GE((int)made.size(), row.countLo);
        EXPECT_LE((int)made.size(), row.countHi);
        int bad = 0;
        for (HazeParticle *p : made) {
            // Every property has to fit at once. The texture number is turned back into a list
            // index before it is looked up.
            bool ok = row.textures.count(p->texture - TEXBASE) && row.behaviours.count(p->behaviour) &&
                      row.drawkinds.count(p->drawkind) && row.additive.count(p->additive) &&
                      In(p->size, row.size) && In(p->alpha, row.alpha) &&
                      In(p->die - (float)cl.time, row.life);
            for (int k = 0; k < 3; k++)
                ok = ok && In(p->origin[k] - AIR[k], row.pos[k]) && In(p->velocity[k], row.vel[k]);
            // Only the first three bad particles are printed, since a wrong range could fail
            // hundreds of them. The test has already failed by then.
            if (!ok && bad++ < 3)
                ADD_FAILURE() << "tex " << p->texture - TEXBASE << " beh " << p->behaviour << " draw "
                              << p->drawkind << " add " << p->additive << " size " << p->size << " alpha "
                              << p->alpha << " life " << p->die - cl.time << " pos " << p->origin[0] - AIR[0]
                              << "," << p->origin[1] - AIR[1] << "," << p->origin[2] - AIR[2] << " vel "
                              << p->velocity[0] << "," << p->velocity[1] << "," << p->velocity[2];
        }
    }
}

TEST_F(FxSpawnTest, EveryFamilyStopsAtAnEmptyPool) {
    for (const Row &row : Rows()) {
        // Only families that surely make more than five can be relied on to use up the pool.
        // UpwardBurst is skipped because it may make none, while FlameColumn with its 6 is kept.
        if (row.countLo <= 5) continue;
        SCOPED_TRACE(row.name);
        Pool(5);
        Rand_Seed(7);
        row.spawn(AIR);
        EXPECT_EQ((int)Made().size(), 5);
        // Five particles made and an empty free list together show that every slot went into the
        // active list and that the spawner stopped cleanly there.
        EXPECT_EQ(fx_free, nullptr);
    }
}

// Lines and beams run from their origin to the second point: which end is which, their draw kind,
// colour and think kind.
TEST_F(FxSpawnTest, LinesAndBeamsJoinTheirEnds) {
    // The colour is chosen for the conversion: 10.9 must become 10, and 300 must become 300 & 255
    // = 44.
    const vec3_t a = {1, 2, 3}, b = {40, 50, 60}, colour = {10.9f, 300, 7};
    struct Case {
        const char *name;
        std::function<void()> spawn;
        int count;
        const float *origin, *origin2;
        int drawkind, think;
        int red; // -1 any
    };
    // The beams keep the second argument in origin and the first in origin2, while the lines keep
    // them in the order given. Swapping the two in a spawner would be caught here.
    const Case cases[] = {
        {"BeamLine", [&] { R_FxBeamLine(a, b); }, 3, b, a, FXDRAW_BEAM, 0, 255},
        {"ColorLine", [&] { R_FxColorLine(a, colour, b); }, 1, a, b, FXDRAW_LINE, 0, 10},
        {"RedLine", [&] { R_FxRedLine(a, b); }, 1, a, b, FXDRAW_LINE, 0, 255},
        {"ZapBeam", [&] { R_FxZapBeam(a, b); }, 3, b, a, FXDRAW_BEAM, FXTHINK_ZING, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool(POOL);
        c.spawn();
        std::vector<HazeParticle *> made = Made();
        // A wrong count ends the test here, before the loop compares particles that do not belong
        // to the case.
        ASSERT_EQ((int)made.size(), c.count);
        for (HazeParticle *p : made) {
            for (int k = 0; k < 3; k++) {
                EXPECT_FLOAT_EQ(p->origin[k], c.origin[k]);
                EXPECT_FLOAT_EQ(p->origin2[k], c.origin2[k]);
            }
            EXPECT_EQ(p->drawkind, c.drawkind);
            EXPECT_EQ(p->think, c.think);
            EXPECT_FLOAT_EQ(p->bounce, 1);
            // ZapBeam's red is left open with -1, so only the other three have it checked.
            if (c.red >= 0) {
                EXPECT_EQ(p->color[0], c.red);
            }
        }
    }
    // The colour vector's integer parts, kept to a byte.
    Pool(POOL);
    R_FxColorLine(a, colour, b);
    EXPECT_EQ(Made()[0]->color[1], 300 & 255);
    // The converging effects aim at their centre.
    Pool(POOL);
    R_FxConvergeBeams(b);
    for (HazeParticle *p : Made())
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(p->origin2[k], b[k]);
            // The starting velocity is 0.6 of the way to the centre per second, so a distant
            // particle starts faster than a near one. A particle 100 units off on an axis gets 60
            // on that axis.
            EXPECT_NEAR(p->velocity[k], (b[k] - p->origin[k]) * 0.6f, 1e-3);
        }
}

// The medium at the effect's origin picks the form: air (empty or solid), bubbles in water or slime,
// nothing in sky or lava where the table says so.
TEST_F(FxSpawnTest, MediumPicksTheForm) {
    struct Case {
        const char *name;
        std::function<void(const vec3_t)> spawn;
        const float *at;
        int count;
        int texture;        // the list index every particle has, or -1 any
        int behaviour = -1; // the behaviour every particle has, or -1 any
    };
    // The form can change the count as well as the texture: SpikeImpact makes 124 in air by its
    // row but 123 in water, and BulletImpact 11 and 10. SparkBurst keeps its 232 particles and its
    // behaviour 0x200 in water and changes only the texture. Slime is not treated alike
    // everywhere: WaterBubble makes nothing in it, while SmokeOrBubble makes a bubble.
    const Case cases[] = {
        {"WaterBubble air", R_FxWaterBubble, AIR, 0, -1},
        {"WaterBubble water", R_FxWaterBubble, WATER, 1, FXTEX_BUBBLE, FXB_BUBBLE},
        {"WaterBubble slime", R_FxWaterBubble, SLIME, 0, -1},
        {"UnderwaterBlood water", R_FxUnderwaterBlood, WATER, 1, FXTEX_BLOOD},
        {"SmokeOrBubble solid", R_FxSmokeOrBubble, SOLID, 1, -1},
        {"SmokeOrBubble water", R_FxSmokeOrBubble, WATER, 1, FXTEX_BUBBLE, FXB_BUBBLE},
        {"SmokeOrBubble slime", R_FxSmokeOrBubble, SLIME, 1, FXTEX_BUBBLE, FXB_BUBBLE},
        {"SmokeOrBubble sky", R_FxSmokeOrBubble, SKY, 0, -1},
        {"SmokeAndFlame water", R_FxSmokeAndFlame, WATER, 1, FXTEX_BUBBLE, FXB_BUBBLE},
        {"SmokeAndFlame sky", R_FxSmokeAndFlame, SKY, 0, -1},
        {"SpikeImpact water", [](const vec3_t o) { R_FxSpikeImpact(o, vec3_origin); }, WATER, 123,
         FXTEX_BUBBLE, FXB_BUBBLE},
        {"BulletImpact water", [](const vec3_t o) { R_FxBulletImpact(o, vec3_origin); }, WATER, 10,
         FXTEX_BUBBLE, FXB_BUBBLE},
        {"Explosion2 water", [](const vec3_t o) { R_FxExplosion2(o, 0, 8); }, WATER, 384, FXTEX_BUBBLE,
         FXB_BUBBLE},
        {"SparkBurst water", R_FxSparkBurst, WATER, 232, FXTEX_BUBBLE, 0x200},
        {"ParticleEffect 128 water", [](const vec3_t o) { R_FxParticleEffect(o, vec3_origin, 0, 128); },
         WATER, 128, FXTEX_BUBBLE, FXB_BUBBLE},
        {"ParticleEffect 128 solid", [](const vec3_t o) { R_FxParticleEffect(o, vec3_origin, 0, 128); },
         SOLID, 128, FXTEX_PARTICLE},
        {"BloodSpray air", [](const vec3_t o) { R_FxBloodSpray(o, 5); }, AIR, 5, FXTEX_BLOOD},
        {"BloodSpray solid", [](const vec3_t o) { R_FxBloodSpray(o, 5); }, SOLID, 0, -1},
        {"DebrisChip water", R_FxDebrisChip, WATER, 0, -1},
        {"SmokingDebris air", R_FxSmokingDebris, AIR, 1, -1},
        {"SmokingDebris water", R_FxSmokingDebris, WATER, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool(POOL);
        c.spawn(c.at);
        std::vector<HazeParticle *> made = Made();
        EXPECT_EQ((int)made.size(), c.count);
        for (HazeParticle *p : made) {
            // A case that mixes textures gives -1 and has only its count checked.
            if (c.texture >= 0) {
                EXPECT_EQ(p->texture, Tx(c.texture));
            }
            if (c.behaviour >= 0) {
                EXPECT_EQ(p->behaviour, c.behaviour);
            }
        }
    }
}

// The generic effect: 128 is the sphere burst whatever the colour; other counts make that many, and
// with the extended effects on, the colour and the count 255 add their follow-ups.
TEST_F(FxSpawnTest, ParticleEffectCountsColoursAndFollowUps) {
    struct Case {
        int count, colour;
        const char *extended;
        int made, coronas;
    };
    // The added numbers are the families' own counts from Rows: 6 for FlameBurst, 22 for
    // SmokingDebrisBurst and 72 for DebrisExplosion, with 5 for the blood spray. The colour's
    // follow-up comes even with a count of 0, as the row with colour 226 shows, but a negative
    // count with colour 0 makes nothing.
    const Case cases[] = {
        {128, 226, "1", 128 + 6, 0}, // plus the flame burst
        {128, 73, "0", 128, 0},
        {30, 20, "1", 30 + 22, 0}, // plus the alien explosion
        {30, 20, "0", 30, 0},
        {255, 73, "1", 255 + 5 + 22 + 72, 1}, // blood spray, both debris bursts, the corona
        {255, 73, "0", 255, 0},
        {0, 226, "1", 6, 0},
        {0, 226, "0", 0, 0},
        {-1, 0, "1", 0, 0}, // a short message read
        {20, 254, "0", 20, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " colour " << c.colour << " ext " << c.extended);
        Pool(POOL);
        // Coronas are not part of the pool, so Pool does not remove them, and the count would
        // otherwise include the case before.
        R_ClearCoronas();
        Cvar_Set("mod_extendedparticle", c.extended);
        const vec3_t dir = {1, 2, 0};
        R_FxParticleEffect(AIR, dir, c.colour, c.count);
        std::vector<HazeParticle *> made = Made();
        EXPECT_EQ((int)made.size(), c.made);
        EXPECT_EQ(Coronas(), c.coronas);
        // The sphere burst follows other rules for place and speed, and a count of 0 or less makes
        // no particles of its own to check.
        if (c.count == 128 || c.count <= 0) continue;
        for (int i = 0; i < c.count; i++) {
            // The effect's own particles come before those of the follow-ups, so they are the
            // first c.count entries.
            HazeParticle *p = made[i];
            // The spread grows with the index, in whole steps of two particles: numbers 0 and 1
            // sit exactly at the origin, and number 29 may lie up to 14 away on each axis.
            const float half = (float)(i / 2);
            for (int k = 0; k < 3; k++) {
                EXPECT_LE(std::fabs(p->origin[k] - AIR[k]), half + 1e-3f);
                // The direction is scaled by 15, so {1, 2, 0} gives a velocity of {15, 30, 0}.
                EXPECT_FLOAT_EQ(p->velocity[k], dir[k] * 15);
            }
            EXPECT_EQ(p->behaviour, FXB_HEAVY_FALL);
            if (c.extended[0] == '0') {
                EXPECT_EQ(p->texture, Tx(FXTEX_BLOOD));
                // palette[colour + (r & 3)], the index kept inside the palette
                bool found = false;
                for (int j = 0; j < 4; j++) {
                    // The index wraps at 256: colour 254 may use entries 254, 255, 0 and 1.
                    const int idx = (c.colour + j) & 255;
                    found = found || (p->color[0] == idx && p->color[1] == 255 - idx);
                }
                EXPECT_TRUE(found) << (int)p->color[0];
            } else if (c.colour == 20) {
                EXPECT_EQ(p->think, FXTHINK_GREEN_TRAIL);
            }
        }
    }
}

TEST_F(FxSpawnTest, ParticleEffectSkipsFollowUpsWhenThePoolRanOut) {
    // The 255 particles do not fit into 100 slots, so the effect ends before its follow-ups and
    // queues no corona either.
    Pool(100);
    R_FxParticleEffect(AIR, vec3_origin, 73, 255);
    EXPECT_EQ((int)Made().size(), 100);
    EXPECT_EQ(Coronas(), 0);
    // Here the 255 fit and 45 slots are left. The follow-ups would want 99, so they fill the pool
    // and stop, but the corona is still queued.
    Pool(300);
    R_FxParticleEffect(AIR, vec3_origin, 73, 255);
    EXPECT_EQ((int)Made().size(), 300); // the follow-ups take what is left
    EXPECT_EQ(Coronas(), 1);
}

TEST_F(FxSpawnTest, Explosion2GuardsItsColourRun) {
    struct Case {
        int first, count;
        std::set<int> indices;
    };
    // A run length of 0 or less counts as a single colour, and indices wrap both ways: -3 becomes
    // 253, and the run from 254 goes on through 255 to 0 and 1.
    const Case cases[] = {{10, 0, {10}}, {254, 4, {254, 255, 0, 1}}, {-3, 2, {253, 254}}, {5, -7, {5}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.count);
        Pool(POOL);
        R_FxExplosion2(AIR, c.first, c.count);
        std::vector<HazeParticle *> made = Made();
        ASSERT_EQ((int)made.size(), 384);
        // Red equals the palette index, so this collects the indices used. The comparison is
        // exact: every colour of the run has to appear among the 384 particles, and no other may.
        std::set<int> seen;
        for (HazeParticle *p : made)
            seen.insert(p->color[0]);
        EXPECT_EQ(seen, c.indices);
    }
}

// Emitters make one particle per entity per 0.01 s; a timer far ahead (an earlier map's) is pulled back
// by the emitters that may, and waited out by the trails.
TEST_F(FxSpawnTest, EntityTimerLimitsAndPullsBack) {
    struct Case {
        const char *name;
        std::function<void(ClientEntity *)> emit;
        bool pullback;
    };
    // The flag tells the two groups apart. The emitters correct a timer that is too far ahead, and
    // the two trails wait until the clock reaches it.
    const Case cases[] = {
        {"BlueTrail", [](ClientEntity *e) { R_FxEntBlueTrail(e); }, true},
        {"FlameJet", [](ClientEntity *e) { R_FxEntFlameJet(e); }, true},
        {"SparkJet", R_FxEntSparkJet, true},
        {"BigGlow", [](ClientEntity *e) { R_FxEntBigGlow(e); }, true},
        {"Waterfall", [](ClientEntity *e) { R_FxEntWaterfall(e); }, true},
        {"VoreTrail", [](ClientEntity *e) { R_FxVoreTrail(e, e->origin); }, false},
        {"BloodTrail", [](ClientEntity *e) { R_FxBloodTrail(e, e->origin); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool(POOL);
        ClientEntity ent{};
        VectorCopy(AIR, ent.origin);
        cl.time = 10;
        // arrival[0] holds the earliest time for the next particle. Zero lies in the past, so the
        // first call emits and moves it to 10.01.
        ent.arrival[0] = 0;
        c.emit(&ent);
        c.emit(&ent); // same time: the timer holds the second
        EXPECT_EQ((int)Made().size(), 1);
        EXPECT_FLOAT_EQ(ent.arrival[0], 10.01f);
        // This is past 10.01, so the timer lets a second particle through.
        cl.time = 10.02;
        c.emit(&ent);
        EXPECT_EQ((int)Made().size(), 2);

        ent.arrival[0] = 500; // left from an earlier map
        // Neither group emits on this call. An emitter that may pull its timer back only does so
        // now and makes its next particle on the call at 10.04.
        c.emit(&ent);
        EXPECT_EQ((int)Made().size(), 2);
        cl.time = 10.04;
        c.emit(&ent);
        // The third particle proves the pull-back. A trail still waits for time 500 and stays at
        // two.
        EXPECT_EQ((int)Made().size(), c.pullback ? 3 : 2);
    }
}

// The jets follow the entity's facing (pitch down is positive); the blue jet blows backwards.
TEST_F(FxSpawnTest, JetsFollowTheEntityFacing) {
    struct Case {
        const char *name;
        std::function<void(ClientEntity *)> emit;
        float pitch, yaw;
        float speedLo, speedHi;
        float dir[3]; // expected direction of the velocity
    };
    // With pitch 30 the forward direction is (cos 30, 0, -sin 30) = (0.866, 0, -0.5). BlueJet
    // takes the opposite: at pitch -90 the entity faces straight up, so its jet goes straight
    // down. BlueJet's speed is random between 20 and 640, while the other jets have a fixed one.
    const Case cases[] = {
        {"FlameJet yaw 90", [](ClientEntity *e) { R_FxEntFlameJet(e); }, 0, 90, 160, 160, {0, 1, 0}},
        {"FlameJet pitch 30",
         [](ClientEntity *e) { R_FxEntFlameJet(e); },
         30,
         0,
         160,
         160,
         {0.866f, 0, -0.5f}},
        {"SmallFlameJet yaw 180", R_FxEntSmallFlameJet, 0, 180, 16, 16, {-1, 0, 0}},
        {"BlueJet yaw 90", R_FxEntBlueJet, 0, 90, 20, 640, {0, -1, 0}},
        {"BlueJet pitch -90", R_FxEntBlueJet, -90, 0, 20, 640, {0, 0, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool(POOL);
        ClientEntity ent{};
        VectorCopy(AIR, ent.origin);
        ent.angles[0] = c.pitch;
        ent.angles[1] = c.yaw;
        c.emit(&ent);
        std::vector<HazeParticle *> made = Made();
        ASSERT_EQ((int)made.size(), 1);
        vec3_t v;
        VectorCopy(made[0]->velocity, v);
        // NormalizeVector returns the length and scales v to length 1 in place, so v can then be
        // compared with the expected direction. The copy keeps the particle's own velocity as it
        // was.
        const float speed = NormalizeVector(v);
        EXPECT_GE(speed, c.speedLo - 1e-2f);
        EXPECT_LE(speed, c.speedHi + 1e-2f);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(v[k], c.dir[k], 1e-3);
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(made[0]->origin[k], AIR[k]);
    }
    // The spark jet is checked only for its speed of 160 and for staying horizontal; its direction
    // within the plane is left open.
    Pool(POOL);
    ClientEntity ent{};
    R_FxEntSparkJet(&ent);
    ASSERT_EQ((int)Made().size(), 1);
    EXPECT_NEAR(VectorLength(Made()[0]->velocity), 160, 1e-2);
    EXPECT_FLOAT_EQ(Made()[0]->velocity[2], 0);
}

// The blue trail and its kin take a large, faster-rising form for an entity on a frame other than 0.
TEST_F(FxSpawnTest, FrameRuleOfTheGlowTrails) {
    struct Case {
        const char *name;
        std::function<void(ClientEntity *)> emit;
        int frame;
        float size;
        int behaviour;
        float zoffset;
    };
    // All three share one form when the frame is not 0, with size 30 and the fast rise. For
    // BlueTrail that is larger than its 10 on frame 0, but for BigGlow it is smaller than its 90.
    const Case cases[] = {
        {"BlueTrail frame 0", [](ClientEntity *e) { R_FxEntBlueTrail(e); }, 0, 10, FXB_FLAME_RISE, -2},
        {"BlueTrail frame 3", [](ClientEntity *e) { R_FxEntBlueTrail(e); }, 3, 30, FXB_FLAME_RISE_FAST, -2},
        {"BigGlow frame 0", [](ClientEntity *e) { R_FxEntBigGlow(e); }, 0, 90, FXB_FLAME_RISE, -2},
        {"BigGlow frame 1", [](ClientEntity *e) { R_FxEntBigGlow(e); }, 1, 30, FXB_FLAME_RISE_FAST, -2},
        {"FireSparks frame 1", R_FxEntFireSparks, 1, 30, FXB_FLAME_RISE_FAST, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool(POOL);
        ClientEntity ent{};
        VectorCopy(AIR, ent.origin);
        ent.frame = c.frame;
        c.emit(&ent);
        std::vector<HazeParticle *> made = Made();
        ASSERT_EQ((int)made.size(), 1);
        EXPECT_FLOAT_EQ(made[0]->size, c.size);
        EXPECT_EQ(made[0]->behaviour, c.behaviour);
        EXPECT_FLOAT_EQ(made[0]->origin[2], AIR[2] + c.zoffset);
        // The particle starts with no vertical speed, so the rise has to come from its behaviour
        // later on.
        EXPECT_FLOAT_EQ(made[0]->velocity[2], 0);
        // The sideways speed may be up to 4 per axis on a frame other than 0, and up to 2 on frame
        // 0.
        EXPECT_LE(std::fabs(made[0]->velocity[0]), c.frame ? 4 : 2);
    }
}

TEST_F(FxSpawnTest, FadingSmokeStopsWhenItsAmountIsSpent) {
    // The kind changes only the behaviour. Both kinds have to run out after the same number of
    // particles.
    for (int kind : {1, 0}) {
        Pool(POOL);
        ClientEntity ent{};
        ent.arrival[0] = 0;
        // arrival[1] holds the amount of smoke left. 9.0 lasts for 180 particles, so each one
        // takes about 0.05.
        ent.arrival[1] = 9.0f;
        for (int frame = 0; frame < 400; frame++) {
            // The step of 0.011 s is longer than the emitter's 0.01 s interval, so no frame is
            // lost to the timer. The smoke is spent after 180 frames, and the remaining 220 must
            // add nothing.
            cl.time = 10 + frame * 0.011;
            R_FxEntFadingSmoke(AIR, &ent, kind);
        }
        std::vector<HazeParticle *> made = Made();
        EXPECT_EQ((int)made.size(), 180);
        EXPECT_FLOAT_EQ(made[0]->alpha, 252);
        EXPECT_EQ(made[0]->behaviour, kind == 1 ? FXB_LIGHT_FALL_FADE : FXB_FLUTTER);
        EXPECT_LE(ent.arrival[1], 0);
    }
    // The loop has moved the clock on by more than four seconds, so it is set back for the checks
    // of the medium.
    cl.time = 10;
    Pool(POOL);
    ClientEntity ent{};
    ent.arrival[1] = 9.0f;
    R_FxEntFadingSmoke(SKY, &ent, 0);
    R_FxEntFadingRing(SKY, &ent);
    EXPECT_EQ((int)Made().size(), 0);
    // The same entity at the same time does emit in water, so the two calls in the sky made
    // nothing because of the medium and not because the smoke was spent.
    R_FxEntFadingRing(WATER, &ent);
    ASSERT_EQ((int)Made().size(), 1);
    EXPECT_EQ(Made()[0]->texture, Tx(FXTEX_BUBBLE));
}

TEST_F(FxSpawnTest, BoxWithEqualCornersPutsEveryParticleUnderTheTop) {
    // The corners differ only in height, which leaves random ranges of zero width in x and y. Each
    // particle must then take the corner's own value, and its height is 80 - 10 = 70.
    const vec3_t a = {30, -20, 0}, b = {30, -20, 80};
    R_FxRainBox(a, b, 20);
    R_FxSnowBox(a, b, 20);
    R_FxBoxDarkSnow(a, b, 20);
    std::vector<HazeParticle *> made = Made();
    ASSERT_EQ((int)made.size(), 60);
    for (HazeParticle *p : made) {
        EXPECT_FLOAT_EQ(p->origin[0], 30);
        EXPECT_FLOAT_EQ(p->origin[1], -20);
        EXPECT_FLOAT_EQ(p->origin[2], 70);
    }
}

TEST_F(FxSpawnTest, UpwardBurstEndsAtTheFirstOddDraw) {
    int zero = 0, some = 0, total = 0;
    for (unsigned seed = 1; seed <= 400; seed++) {
        Pool(POOL);
        Rand_Seed(seed);
        // The first draw is looked at in advance, and then the same seed is set again so that the
        // spawner meets the same draw. An odd one must end the burst before its first particle.
        const bool odd = Rand_Next() & 1;
        Rand_Seed(seed);
        R_FxUpwardBurst(AIR);
        const int n = (int)Made().size();
        if (odd) {
            EXPECT_EQ(n, 0) << seed;
        }
        (n == 0 ? zero : some)++;
        total += n;
    }
    EXPECT_GT(zero, 0);
    EXPECT_GT(some, 0);
    // If each step goes on with a chance of one half, the mean is 1/2 + 1/4 + 1/8 and so on, which
    // comes to 1. Over 400 seeds the average strays by about 0.07, so the tolerance of 0.3 leaves
    // ample room.
    EXPECT_NEAR(total / 400.0, 1.0, 0.3);
}

TEST_F(FxSpawnTest, TracerTrailOfAStillEntityMakesNothing) {
    ClientEntity ent{};
    R_FxTracerTrail(AIR, 63, AIR, &ent);
    EXPECT_EQ((int)Made().size(), 0);
    const vec3_t before = {-2, 0, 50};
    // The entity has moved 2 units along x. The particle starts at the earlier point, x = -2, and
    // gets ten times the move as its speed, 20.
    R_FxTracerTrail(AIR, 63, before, &ent);
    std::vector<HazeParticle *> made = Made();
    ASSERT_EQ((int)made.size(), 1);
    EXPECT_FLOAT_EQ(made[0]->velocity[0], 20);
    EXPECT_FLOAT_EQ(made[0]->origin[0], -2);
    EXPECT_EQ(made[0]->color[0], 63);
}

// The trails put one particle at the entity when it did not move and four along its path when it did.
TEST_F(FxSpawnTest, InterpolatedTrails) {
    struct Case {
        const char *name;
        std::function<void(ClientEntity *)> trail;
        float trailx; // the entity's trail origin x (origin x is 0)
        int made;
        int coronas;
    };
    // The ember trail fills a move of 8 units with four particles but treats a jump of 40 like
    // standing still and makes one. The smoke and rocket trails have no such limit at 40, and the
    // rocket trail also queues a corona.
    const Case cases[] = {
        {"ember still", [](ClientEntity *e) { R_FxEntEmberTrail(e, 1); }, 0, 1, 0},
        {"ember moved", [](ClientEntity *e) { R_FxEntEmberTrail(e, 1); }, -8, 4, 0},
        {"ember jumped", [](ClientEntity *e) { R_FxEntEmberTrail(e, 1); }, -40, 1, 0},
        {"smoke moved", R_FxEntSmokeTrail, -40, 4, 0},
        {"rocket moved", R_FxRocketTrail, -40, 8, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pool(POOL);
        R_ClearCoronas();
        ClientEntity ent{};
        VectorCopy(AIR, ent.origin);
        ent.origin[0] = 1;
        // The case gives the trail point relative to the entity, so -8 puts the previous point at
        // x = -7 while the entity is at 1.
        ent.trail_origins[0][0] = 1 + c.trailx;
        ent.trail_origins[0][1] = 0;
        ent.trail_origins[0][2] = 50;
        c.trail(&ent);
        std::vector<HazeParticle *> made = Made();
        EXPECT_EQ((int)made.size(), c.made);
        EXPECT_EQ(Coronas(), c.coronas);
        for (HazeParticle *p : made) {
            // Particles must lie between the trail point and the entity, with 4 units to spare at
            // each end for random scatter. For the 8-unit move that is from x = -11 to 5.
            EXPECT_LE(p->origin[0], 1 + 4);
            EXPECT_GE(p->origin[0], 1 + c.trailx - 4);
        }
    }
}

TEST_F(FxSpawnTest, GrenadeTrailMovesTheCallersPoint) {
    // The setting is also the palette index of the trail's colour, so color[0] must read 90 below.
    // SetUp puts it back to 0 for the next test.
    Cvar_Set("cl_grenclassic", "90");
    Model stretched{};
    stretched.effectkind = 48;
    // The cast gives both list entries the same type, which the loop's initializer list needs. The
    // first pass covers an entity without a model.
    for (Model *model : {(Model *)nullptr, &stretched}) {
        Pool(POOL);
        ClientEntity ent{};
        ent.model = model;
        ent.arrival[1] = 9;
        const vec3_t previous = {-10, 0, 50};
        vec3_t point = {0, 0, 50};
        R_FxGrenadeTrail(previous, point, &ent);
        // The point is moved on past its old place, away from the previous one: three steps that
        // add up to between 3 and 9 units.
        EXPECT_GE(point[0], 3);
        EXPECT_LE(point[0], 9);
        std::vector<HazeParticle *> made = Made();
        ASSERT_EQ((int)made.size(), 3);
        float last = 0;
        for (HazeParticle *p : made) {
            EXPECT_GT(p->origin[0], last);
            last = p->origin[0];
            EXPECT_EQ(p->color[0], 90);
            EXPECT_FLOAT_EQ(p->alphacap, 20);
            // With the model of kind 48 exactly one axis is stretched to 60, whichever it is.
            // Without a model none is.
            const int stretchedAxes = (p->scale[0] == 60) + (p->scale[1] == 60) + (p->scale[2] == 60);
            EXPECT_EQ(stretchedAxes, model ? 1 : 0);
            EXPECT_EQ(p->behaviour, model ? FXB_FINAL_FADE : FXB_FADE_GROW_FAST);
        }
        // The caller's point ends on the last particle, so the next call can carry on from there
        // without a gap.
        EXPECT_FLOAT_EQ(point[0], last);
    }
    ClientEntity spent{};
    vec3_t point = {0, 0, 50};
    Pool(POOL);
    R_FxGrenadeTrail(AIR, point, &spent); // smoke amount 0
    EXPECT_EQ((int)Made().size(), 0);
}

TEST_F(FxSpawnTest, SpiralAndRailWalksAdvanceTheCallersVectors) {
    vec3_t start = {0, 0, 50}, angles = {0, 0, 0};
    const vec3_t end = {10, 0, 50};
    // The walk takes ten steps of 1 unit and adds 5 to angles[2] each time, so start arrives at
    // the end point and the angle at 50. Both vectors are changed in place and therefore cannot be
    // const.
    R_FxSpiralTrail(start, end, angles);
    std::vector<HazeParticle *> made = Made();
    ASSERT_EQ((int)made.size(), 10);
    EXPECT_NEAR(start[0], 10, 1e-4);
    EXPECT_FLOAT_EQ(angles[2], 50);
    for (HazeParticle *p : made) {
        EXPECT_EQ(p->texture, Tx(FXTEX_FLAMA));
        EXPECT_NEAR(VectorLength(p->velocity), 80, 1e-3);
    }

    Pool(POOL);
    vec3_t rs = {0, 0, 50}, ra = {0, 0, 0};
    const vec3_t re = {20, 0, 50};
    R_FxRailTrail(rs, re, ra);
    // The walk goes 8, 16, 24 and stops once it has covered the 20 units, so it overshoots the end
    // by 4. The angle gains 6 per step, which makes 18.
    EXPECT_NEAR(rs[0], 24, 1e-4); // three 8-unit steps
    EXPECT_FLOAT_EQ(ra[2], 18);
}

TEST_F(FxSpawnTest, SphereDirectionsAndSwarms) {
    for (int i = 0; i < FX_NUMNORMALS; i++) {
        const float *a = R_FxSphereNormal(i);
        EXPECT_NEAR(VectorLength(a), 1, 1e-4);
        // Comparing every pair shows that no direction appears twice and that no two lie closer
        // than 0.1.
        for (int j = 0; j < i; j++) {
            vec3_t d;
            VectorSubtract(a, R_FxSphereNormal(j), d);
            EXPECT_GT(VectorLength(d), 0.1f) << i << " " << j;
        }
    }
    const float *speeds = R_FxSpeedTable();
    for (int i = 0; i < FX_NUMSPEEDS; i++) {
        EXPECT_GE(speeds[i], 0);
        EXPECT_LE(speeds[i], 2.55f + 1e-4f);
    }

    ClientEntity ent{};
    VectorCopy(AIR, ent.origin);
    // Both spheres go into the same pool, so the 256 is their sum. Each particle lies at a
    // distance of 64 from the entity, give or take 16.
    R_FxEntSmokeSphere(&ent);
    R_FxEntSparkSphere(&ent);
    std::vector<HazeParticle *> made = Made();
    ASSERT_EQ((int)made.size(), 256);
    for (HazeParticle *p : made) {
        vec3_t d;
        VectorSubtract(p->origin, AIR, d);
        EXPECT_GE(VectorLength(d), 64 - 16 - 1e-3);
        EXPECT_LE(VectorLength(d), 64 + 16 + 1e-3);
    }

    struct Case {
        int count, flies;
    };
    // There is one fly per even index below the count: 10 gives indices 0, 2, 4, 6 and 8, and 11
    // adds index 10. The count is capped, so 400 gives 81 flies, and a negative count gives none.
    for (Case c : {Case{10, 5}, Case{11, 6}, Case{400, 81}, Case{0, 0}, Case{-5, 0}}) {
        Pool(POOL);
        R_FxFlySwarm(AIR, c.count);
        EXPECT_EQ((int)Made().size(), c.flies) << c.count;
    }
}

// The fly cycle: 60 s from the first call, the swarm growing for 20 s and shrinking over the last 20.
TEST_F(FxSpawnTest, FlyCycle) {
    ClientEntity ent{};
    struct Step {
        double time;
        int flies;
    };
    // n = e x 162 / 20 while e < 20, else (time left) x 162 / 20; count int(0.1 n), one fly per even
    // index below it
    const Step steps[] = {{10, 0}, {15, 2}, {25.5, 6}, {40, 12}, {60, 4}, {69.5, 0}, {71, 0}};
    for (Step s : steps) {
        // The pool is emptied at each step so that only this call's flies are counted. The entity
        // is kept, because its arrival[0] remembers when the cycle ends.
        Pool(POOL);
        cl.time = s.time;
        R_FxEntFlies(&ent, AIR);
        EXPECT_EQ((int)Made().size(), s.flies) << s.time;
    }
    EXPECT_FLOAT_EQ(ent.arrival[0], 131); // a new cycle started at 71
}

TEST_F(FxSpawnTest, CustomEffectUsesOnlyKnownTextures) {
    const vec3_t vel = {1, 2, 3}, colour = {300, 20.7f, -1};
    // The colour tries all three conversions: 300 becomes 44, 20.7 becomes 20 and -1 becomes 255.
    R_FxCustomFX(AIR, vel, 3, Tx(FXTEX_FLARE), 1, 4, 7, 18, colour);
    // 9999 is not one of the effect textures, so these two particles must fall back to
    // FXTEX_PARTICLE.
    R_FxCustomFX(AIR, vel, 2, 9999, 0, 4, 7, 18, colour);
    std::vector<HazeParticle *> made = Made();
    ASSERT_EQ((int)made.size(), 5);
    EXPECT_EQ(made[0]->texture, Tx(FXTEX_FLARE));
    EXPECT_EQ(made[4]->texture, Tx(FXTEX_PARTICLE));
    EXPECT_EQ(made[0]->color[0], 300 & 255);
    EXPECT_EQ(made[0]->color[1], 20);
    EXPECT_EQ(made[0]->color[2], 255);
    // The life of 7 counts from the clock at 10, which gives 17.
    EXPECT_FLOAT_EQ(made[0]->die, 17);
    EXPECT_EQ(made[0]->behaviour, 18);
    EXPECT_FLOAT_EQ(made[0]->velocity[2], 3);
}

// Adds a running server and a game directory to the spawner fixture, because the command takes the
// map name from the server and reads its file through the search path.
struct PointFileTest : FxSpawnTest {
    testsupport::TempDir dir;
    void SetUp() override {
        // The base set-up comes first, since the search directory can only be added once the
        // engine is running.
        FxSpawnTest::SetUp();
        static bool added;
        // The directory joins the search path once and stays there for the process, so it is
        // static and outlives the single test.
        static testsupport::TempDir game;
        if (!added) {
            added = true;
            COM_AddSearchDirectory(game.path.c_str());
        }
        gamedir = game.path;
        sv.active = 1;
        std::strcpy(sv.name, "pts");
    }
    void TearDown() override {
        sv.active = 0;
        // The server flag is cleared before the base class detaches the world and the pool.
        FxSpawnTest::TearDown();
    }
    std::string gamedir;
};

TEST_F(PointFileTest, ReadsPointsUpToTheFirstBadLine) {
    std::string text;
    for (int i = 0; i < 10; i++)
        text += std::to_string(i * 8) + " 1.5 -2\n";
    // The second number of the first line cannot be read, which ends the reading. The valid line
    // after it must not be counted, so ten points remain.
    text += "12 oops 3\n4 4 4\n";
    std::filesystem::create_directories(gamedir + "/maps");
    testsupport::WriteFile(gamedir + "/maps/pts.pts", text);
    R_PointFile_f();
    std::vector<HazeParticle *> made = Made();
    ASSERT_EQ((int)made.size(), 10);
    EXPECT_NE(Output().find("Reading maps/pts.pts...\n"), std::string::npos);
    EXPECT_NE(Output().find("10 points read\n"), std::string::npos);
    for (int i = 0; i < 10; i++) {
        EXPECT_FLOAT_EQ(made[i]->origin[0], i * 8);
        EXPECT_FLOAT_EQ(made[i]->origin[1], 1.5f);
        // The colour counts down from entry 15 as the points go on, so point 9 has entry 6. The
        // mask would bring it back to 15 after entry 0.
        EXPECT_EQ(made[i]->color[0], (15 - i) & 15); // palette entries 15, 14, ...
        EXPECT_FLOAT_EQ(made[i]->die, 99);
        EXPECT_EQ(made[i]->behaviour, FXB_HOLD);
    }

    Output().clear();
    // Four slots are too few for ten points. The command keeps the four it could make and stops
    // without the closing count.
    Pool(4);
    R_PointFile_f();
    EXPECT_EQ((int)Made().size(), 4);
    EXPECT_EQ(Output().find("points read"), std::string::npos);

    Output().clear();
    std::strcpy(sv.name, "missing");
    R_PointFile_f();
    EXPECT_NE(Output().find("couldn't open maps/missing.pts\n"), std::string::npos);

    Output().clear();
    sv.active = 0;
    // The name goes back to a map whose file exists, so the inactive server is the only reason
    // left for making nothing and printing nothing.
    std::strcpy(sv.name, "pts");
    Pool(POOL);
    R_PointFile_f();
    EXPECT_EQ((int)Made().size(), 0);
    EXPECT_EQ(Output(), "");
}

} // namespace
