// World collision against maps from our own compiler: point contents and hull traces agree with the
// brushes (a brute-force check over the grown brush boxes, every hull, fixed seed), the box hull, and
// the error paths of bad node numbers.
#include <gtest/gtest.h>

#include "../render/render_env.h"
#include "mapc.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// A small room is compiled to a map, loaded as the world model, and the engine's point and trace
// queries on its hulls are compared with answers worked out directly from the same box list. That
// list feeds both sides: it is printed as map text for the compiler, and its boxes are grown by a
// hull's extents for the direct calculation. Points and segments that pass too close to a face or
// edge for the two methods to be compared are marked unsure and skipped. The fixture compiles and
// loads the room anew before each test.
struct Box {
    float mins[3], maxs[3];
    bool water;
};

// A sealed room with pillars, a step, a ledge and a water pool.
const std::vector<Box> kBrushes = {
    {{-256, -256, -32}, {256, 256, 0}, false},   // floor
    {{-256, -256, 192}, {256, 256, 224}, false}, // ceiling
    {{-288, -256, -32}, {-256, 256, 224}, false}, {{256, -256, -32}, {288, 256, 224}, false},
    {{-288, -288, -32}, {288, -256, 224}, false}, {{-288, 256, -32}, {288, 288, 224}, false},
    {{-64, -64, 0}, {-32, 64, 120}, false},  // pillar
    {{96, -200, 0}, {200, -100, 18}, false}, // step
    {{100, 100, 60}, {180, 180, 80}, false}, // floating ledge
    {{-200, 100, 0}, {-120, 200, 40}, true}, // water pool standing on the floor
};

// Coordinates are printed as integers, so the brush list must hold whole numbers; a fraction would
// be cut off here but kept by the direct calculation, and the two would disagree.
std::string RoomSource() {
    std::string s = "{\n\"classname\" \"worldspawn\"\n";
    char line[256];
    for (const Box &b : kBrushes) {
        std::snprintf(line, sizeof line, "brush %s %d %d %d %d %d %d %s\n", b.water ? "water" : "solid",
                      (int)b.mins[0], (int)b.mins[1], (int)b.mins[2], (int)b.maxs[0], (int)b.maxs[1],
                      (int)b.maxs[2], b.water ? "*water1" : "wall1");
        s += line;
    }
    s += "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 64\"\n}\n";
    return s;
}

class WorldTest : public ::testing::TestWithParam<int> {
  protected:
    Model *world = nullptr;
    void SetUp() override {
        renderenv::Init();
        static bool once;
        if (!once) {
            once = true;
            Mod_Init();
            R_BuildNoTexture();
        }
        // TearDown sets this back to 0, and the bad-node test clears it earlier, before it
        // provokes its errors.
        sys_dedicated = 1;
        Mod_ClearAll();
        mapc::Options o;
        o.version = GetParam();
        mapc::Result r = mapc::Compile(RoomSource(), o);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_FALSE(r.leaked);
        // The bytes are kept in the fixture so that they outlive the load for as long as the test
        // uses the model.
        bsp = r.bsp;
        world = Mod_NameSlot("maps/world.bsp");
        world->pendingload = 0;
        Mod_LoadBrushModel(world, bsp.data(), (int)bsp.size());
    }
    void TearDown() override {
        Mod_ClearAll();
        sys_dedicated = 0;
    }
    std::vector<uint8_t> bsp;
};

// The brush grown by the hull's box, so that the moving box becomes a point.
void Grown(const Box &b, const Hull &h, float grow, float mins[3], float maxs[3]) {
    for (int i = 0; i < 3; i++) {
        // The low side moves by the box's high extent: with a box from -16 to 16, the pillar's
        // face at x = -64 is touched when the origin is at -80. A negative grow shrinks the result
        // instead.
        mins[i] = b.mins[i] - h.boxmaxs[i] - grow;
        maxs[i] = b.maxs[i] - h.boxmins[i] + grow;
    }
}

// The comparison is strict, so a point exactly on a face is outside.
bool Inside(const float p[3], const float mins[3], const float maxs[3]) {
    for (int i = 0; i < 3; i++)
        if (p[i] <= mins[i] || p[i] >= maxs[i]) return false;
    return true;
}

enum Expect { kOpen, kSolid, kWater, kUnsure };

// Each brush is tested 0.25 larger and 0.25 smaller, and a point between the two is unsure. For a
// point-sized hull over the floor's top at 0, z = 0.3 is open, -0.3 solid and 0.1 unsure. Water is
// only remembered, because a later brush may still make the point solid or unsure.
Expect BruteContents(const float p[3], const Hull &h, bool hull0) {
    Expect e = kOpen;
    for (const Box &b : kBrushes) {
        // Water is expected in hull 0 only; for the other hulls the pool counts as open space.
        if (b.water && !hull0) continue;
        float lo[3], hi[3], lo2[3], hi2[3];
        Grown(b, h, 0.25f, lo, hi);
        Grown(b, h, -0.25f, lo2, hi2);
        const bool in = Inside(p, lo2, hi2), near = Inside(p, lo, hi) && !in;
        if (near) return kUnsure;
        if (in && !b.water) return kSolid;
        if (in && b.water) e = kWater;
    }
    return e;
}

TEST_P(WorldTest, PointContentsAgreeWithTheBrushes) {
    std::mt19937 rng(1234);
    // The ranges stay within the outer faces of the walls, floor and ceiling. Beyond them the
    // direct check would find no brush and answer open.
    std::uniform_real_distribution<float> xy(-280, 280), z(-30, 220);
    for (int hullnum = 0; hullnum < 4; hullnum++) {
        SCOPED_TRACE(hullnum);
        const Hull &h = world->hulls[hullnum];
        int checked = 0;
        for (int n = 0; n < 3000; n++) {
            const float p[3] = {xy(rng), xy(rng), z(rng)};
            const Expect e = BruteContents(p, h, hullnum == 0);
            if (e == kUnsure) continue;
            const int c = SV_HullPointContents(&h, h.firstclip, p);
            checked++;
            if (e == kSolid)
                EXPECT_EQ(c, CONTENTS_SOLID) << p[0] << " " << p[1] << " " << p[2];
            else if (e == kWater)
                EXPECT_EQ(c, CONTENTS_WATER) << p[0] << " " << p[1] << " " << p[2];
            else
                EXPECT_EQ(c, CONTENTS_EMPTY) << p[0] << " " << p[1] << " " << p[2];
        }
        // Guards against a test that passes because nearly every point was skipped as unsure.
        EXPECT_GT(checked, 2000);
    }
}

// First entry of the segment into a grown solid brush: the fraction and the face's axis and sign;
// unsure when the entry lies close to an edge of the face or the segment grazes it.
struct Hit {
    // Past the segment's end at 1, so an untouched value means no hit.
    float t = 2;
    int axis = -1;
    float sign = 0;
    bool unsure = false;
};

// Clips the segment against each grown box axis by axis: it enters at the latest of the axis
// entries and leaves at the earliest of the exits, and the brush with the smallest entry wins.
Hit BruteTrace(const float p1[3], const float p2[3], const Hull &h) {
    Hit best;
    for (const Box &b : kBrushes) {
        if (b.water) continue;
        float lo[3], hi[3];
        Grown(b, h, 0, lo, hi);
        float tin = -1e9f, tout = 1e9f;
        int inaxis = -1;
        float insign = 0;
        bool miss = false;
        for (int i = 0; i < 3; i++) {
            const float d = p2[i] - p1[i];
            // Parallel to this pair of faces: there is no crossing to divide for, so the segment
            // either misses the box or this axis sets no limit.
            if (std::fabs(d) < 1e-6f) {
                if (p1[i] <= lo[i] || p1[i] >= hi[i]) miss = true;
                continue;
            }
            float t0 = (lo[i] - p1[i]) / d, t1 = (hi[i] - p1[i]) / d;
            // Moving up an axis enters through the low face, whose normal is negative. Going from
            // x = 0 to -100 at a pillar spanning -64 to -32 gives 0.64 and 0.32; they are swapped,
            // so entry is at 0.32 with sign 1.
            float s = -1;
            if (t0 > t1) {
                std::swap(t0, t1);
                s = 1;
            }
            if (t0 > tin) {
                tin = t0;
                inaxis = i;
                insign = s;
            }
            if (t1 < tout) tout = t1;
        }
        // A negative entry means the segment starts inside the box or beyond it.
        if (miss || tin >= tout || tin < 0 || tin > 1) continue;
        if (tin < best.t) {
            best.t = tin;
            best.axis = inaxis;
            best.sign = insign;
            // The doubt belongs to the nearest brush alone, so a closer hit clears what a farther
            // one left.
            best.unsure = false;
            // The entry point must lie well inside the face, and the crossing not be too shallow.
            const float len =
                std::sqrt((p2[0] - p1[0]) * (p2[0] - p1[0]) + (p2[1] - p1[1]) * (p2[1] - p1[1]) +
                          (p2[2] - p1[2]) * (p2[2] - p1[2]));
            for (int i = 0; i < 3; i++) {
                if (i == inaxis) continue;
                const float c = p1[i] + tin * (p2[i] - p1[i]);
                if (c - lo[i] < 0.5f || hi[i] - c < 0.5f) best.unsure = true;
            }
            if (std::fabs(p2[inaxis] - p1[inaxis]) < 0.05f * len) best.unsure = true;
            // Less than one unit inside the box is a clipped corner.
            if ((tout - tin) * len < 1) best.unsure = true;
        }
    }
    return best;
}

TEST_P(WorldTest, HullTracesStopAtTheFirstGrownBrush) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> xy(-250, 250), z(-20, 190);
    for (int hullnum = 0; hullnum < 4; hullnum++) {
        SCOPED_TRACE(hullnum);
        const Hull &h = world->hulls[hullnum];
        int hits = 0, clear = 0;
        for (int n = 0; n < 3000; n++) {
            const float p1[3] = {xy(rng), xy(rng), z(rng)}, p2[3] = {xy(rng), xy(rng), z(rng)};
            // Water is ignored here, so a start in the pool is accepted.
            if (BruteContents(p1, h, false) != kOpen) continue;
            const Hit hit = BruteTrace(p1, p2, h);
            if (hit.unsure) continue;
            // The result is prepared as a clear move that has not yet met open space; the checks
            // below rely on these starting values.
            TraceResult tr{};
            tr.fraction = 1;
            tr.allsolid = 1;
            VectorCopy(p2, tr.endpos);
            SV_RecursiveHullCheck(&h, h.firstclip, 0, 1, p1, p2, &tr);
            EXPECT_FALSE(tr.startsolid);
            EXPECT_FALSE(tr.allsolid);
            if (hit.t > 1) {
                clear++;
                EXPECT_EQ(tr.fraction, 1);
                EXPECT_EQ(tr.endpos[0], p2[0]);
                EXPECT_EQ(tr.endpos[2], p2[2]);
                continue;
            }
            hits++;
            EXPECT_LT(tr.fraction, 1);
            // The end lies just outside the face, within the trace's epsilon along the normal.
            const float face = p1[hit.axis] + hit.t * (p2[hit.axis] - p1[hit.axis]);
            // The stop is expected 1/32 unit in front of the face: for a face at x = -32 hit from
            // the positive side, about -31.97.
            EXPECT_NEAR(tr.endpos[hit.axis], face + hit.sign * 0.03125f, 0.02f)
                << "from " << p1[0] << " " << p1[1] << " " << p1[2];
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(tr.endpos[i], p1[i] + tr.fraction * (p2[i] - p1[i]), 0.01f);
            // Stopping in front of the face can only shorten the move.
            EXPECT_LE(tr.fraction, hit.t);
            EXPECT_FLOAT_EQ(tr.plane.normal[hit.axis], hit.sign);
            EXPECT_NE(SV_HullPointContents(&h, h.firstclip, tr.endpos), CONTENTS_SOLID);
        }
        // Both outcomes must occur often enough for the comparison to mean something.
        EXPECT_GT(hits, 300);
        EXPECT_GT(clear, 100);
    }
}

TEST_P(WorldTest, TracesFromInsideSolidAndOfZeroLength) {
    const Hull &h = world->hulls[1];
    // The first point is inside the pillar, the other two in the open room on its positive x side.
    const float solid[3] = {-48, 0, 60}, open[3] = {0, 0, 64}, open2[3] = {100, 0, 64};
    TraceResult tr{};
    tr.fraction = 1;
    tr.allsolid = 1;
    SV_RecursiveHullCheck(&h, h.firstclip, 0, 1, solid, solid, &tr);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_TRUE(tr.allsolid);
    tr = TraceResult{};
    tr.fraction = 1;
    tr.allsolid = 1;
    VectorCopy(open, tr.endpos);
    SV_RecursiveHullCheck(&h, h.firstclip, 0, 1, open, open, &tr);
    EXPECT_FALSE(tr.startsolid);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_TRUE(tr.inopen);
    // Out of solid into the open: start-solid but not all-solid.
    tr = TraceResult{};
    tr.fraction = 1;
    tr.allsolid = 1;
    VectorCopy(open2, tr.endpos);
    const float inpillar[3] = {-48, 0, 60};
    SV_RecursiveHullCheck(&h, h.firstclip, 0, 1, inpillar, open2, &tr);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_FALSE(tr.allsolid);
}

TEST_P(WorldTest, BadNodeNumbersAreRecoverable) {
    sys_dedicated = 0;
    // A copy, so the damaged range does not reach the loaded world.
    Hull h = world->hulls[0];
    h.lastclip = 0; // the root's children now lie outside the hull
    const float p[3] = {0, 0, 64};
    try {
        SV_HullPointContents(&h, h.firstclip, p);
        FAIL() << "no error";
    } catch (const HostErrorException &e) {
        EXPECT_EQ(e.message, "SV_HullPointContents: bad node number");
    }
    TraceResult tr{};
    tr.fraction = 1;
    tr.allsolid = 1;
    const float q[3] = {0, 0, -64};
    try {
        SV_RecursiveHullCheck(&h, h.firstclip, 0, 1, p, q, &tr);
        FAIL() << "no error";
    } catch (const HostErrorException &e) {
        EXPECT_EQ(e.message, "SV_RecursiveHullCheck: bad node number");
    }
}

// The value reaches the map compiler as its version option, so every test runs once per map
// version.
INSTANTIATE_TEST_SUITE_P(Versions, WorldTest, ::testing::Values(29, 30));

} // namespace
