// Heightmap terrain without GL: the loadenv command and its refusals, the installed grid, the strip
// ranges and the column clip of the server's traces.
#include <gtest/gtest.h>

#include "client.h"
#include "core.h"
#include "effects.h"
#include "engine_env.h"
#include "render.h"
#include "server.h"
#include "support.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::Output;

byte Ramp(int x, int y) {
    return (byte)((x * 7 + y * 3) & 255);
}

std::string TerrainFile(size_t size) {
    std::string s(size, 0);
    for (size_t i = 0; i < size && i < ENV_BYTES; i++)
        s[i] = (char)Ramp((int)(i / ENV_GRID), (int)(i % ENV_GRID));
    return s;
}

struct TerrainTest : ::testing::Test {
    static testsupport::TempDir &Dir() {
        static testsupport::TempDir d;
        return d;
    }
    Model world{};

    void SetUp() override {
        static bool done;
        sys_fatalHook = testsupport::ThrowFatal;
        if (!done) {
            done = true;
            testsupport::SetArgs({});
            static std::vector<byte> heap((size_t)8 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Con_Setup();
            sys_dedicated = 1; // no GL: the textures are never looked up
            R_EnvInit();
            COM_AddSearchDirectory(Dir().path.c_str());
            testsupport::WriteFile(Dir().file("hills.raw"), TerrainFile(ENV_BYTES + 100));
            testsupport::WriteFile(Dir().file("short.raw"), TerrainFile(ENV_BYTES - 1));
        }
        con_printHook = testsupport::Sink;
        Output().clear();
        std::memset(&env_terrain, 0, sizeof env_terrain);
        // A name of its own per case: a record at the same address in a later case is another map.
        static int serial;
        std::snprintf(world.name, sizeof world.name, "maps/t%d.bsp", ++serial);
        cl.worldmodel = &world;
        sv.worldmodel = &world;
    }
    void TearDown() override {
        cl.worldmodel = nullptr;
        sv.worldmodel = nullptr;
    }
    static void Run(const std::string &line) {
        Cbuf_AddText((line + "\n").c_str());
        Cbuf_RunQueued();
    }
};

TEST_F(TerrainTest, CvarsAndCommand) {
    struct Row {
        const char *name, *value;
    };
    const Row rows[] = {{"env_dist", "8"},     {"env_detaildist", "1"}, {"env_x", "-4096"}, {"env_y", "-500"},
                        {"env_z", "-4096"},    {"env_sx", "20"},        {"env_sy", "20"},   {"env_sz", "4"},
                        {"env_sdetail", "40"}, {"env_stex", "1"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Cvar *v = Cvar_Find(r.name);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->string, r.value);
        EXPECT_TRUE(v->archive);
    }
    EXPECT_TRUE(Cmd_IsDefined("loadenv"));
}

TEST_F(TerrainTest, LoadenvMessagesAndRefusals) {
    const std::string longName(300, 'n');
    struct Step {
        std::string line;
        bool haveWorld;
        std::string expect;
        bool attached; // the terrain hangs on the world afterwards
    };
    const Step steps[] = {
        {"loadenv", true, "Error: No env has been set\n", false},
        {"loadenv a b", true, "Usage: loadenv envname\n", false},
        {"loadenv hills.raw", false, "loadenv: no map loaded\n", false},
        {"loadenv", true, "Error: No env has been set\n", false}, // nothing changed
        {"loadenv nosuch.raw", true, "----- NO buff -----\n", false},
        {"loadenv", true, "Current env: nosuch.raw\n", false},
        {"loadenv short.raw", true, "loadenv: short.raw has fewer than 264196 bytes\n", false},
        {"loadenv " + longName, true, "loadenv: bad file name\n", false},
        {"loadenv ../hills.raw", true, "loadenv: bad file name\n", false},
        {"loadenv", true, "Current env: short.raw\n", false},
        {"loadenv hills.raw", true, "----- ENV Environment loaded -----\n", true},
        // A failed load keeps the terrain and changes only the name.
        {"loadenv nosuch.raw", true, "----- NO buff -----\n", true},
        {"loadenv", true, "Current env: nosuch.raw\n", true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line.substr(0, 40));
        cl.worldmodel = s.haveWorld ? &world : nullptr;
        Output().clear();
        Run(s.line);
        EXPECT_EQ(Output(), s.expect);
        EXPECT_EQ(R_EnvOnModel(&world), s.attached ? 1 : 0);
    }
}

TEST_F(TerrainTest, LoadInstallsTheGridAndStartValues) {
    env_terrain.position[2] = 99;
    Run("loadenv hills.raw");
    ASSERT_TRUE(R_EnvOnModel(&world));
    const EnvTerrain &e = env_terrain;
    EXPECT_EQ(e.width, 514);
    EXPECT_EQ(e.height, 514);
    for (int x : {0, 1, 257, 513})
        for (int y : {0, 2, 300, 513})
            EXPECT_EQ(e.heights[x * 514 + y], Ramp(x, y)) << x << " " << y;
    EXPECT_EQ(e.position[2], 0);
    EXPECT_EQ(e.scale[0], 256);
    EXPECT_EQ(e.scale[1], 256);
    EXPECT_EQ(e.scale[2], 4);
    EXPECT_EQ(e.texscale, 128);
    EXPECT_EQ(e.detailscale, 16);
    EXPECT_EQ(e.texture, 0); // no images: drawn untextured

    // Another map in the same record is not the terrain's, and no model never is.
    std::snprintf(world.name, sizeof world.name, "maps/other.bsp");
    EXPECT_FALSE(R_EnvOnModel(&world));
    EXPECT_FALSE(R_EnvOnModel(nullptr));
}

TEST_F(TerrainTest, StripRanges) {
    struct Case {
        int step;
        int lo, limit;
        int firstPoint, lastPoint; // grid points the strips reach on an axis
    };
    const Case cases[] = {
        {1, 1, 513, 1, 512},
        {2, 2, 512, 2, 510},
        {8, 8, 512, 8, 504},
        {3, 3, 513, 3, 510},
        {257, 257, 257, 0, -1}, // 514 is a multiple: one step less, and nothing left to
                                // draw
        {600, 600, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        int lo, limit;
        R_EnvStripRange(0, 514, c.step, &lo, &limit);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(limit, c.limit);
        // Rows x = lo, lo + step, .. while x < limit - step reach x + step; columns stop before limit.
        int first = 0, last = -1;
        for (int x = lo; x < limit - c.step; x += c.step) {
            if (last < 0) first = x;
            last = x + c.step;
        }
        EXPECT_EQ(first, c.firstPoint);
        EXPECT_EQ(last, c.lastPoint);
        if (last >= 0) {
            int col = -1;
            for (int y = lo; y < limit; y += c.step)
                col = y;
            EXPECT_EQ(col, c.lastPoint) << "columns end where rows do";
        }
    }
}

// A fresh trace as the server's entity clip makes it.
TraceResult Fresh(const float *end) {
    TraceResult t{};
    t.fraction = 1;
    t.allsolid = 1;
    t.endpos[0] = end[0], t.endpos[1] = end[1], t.endpos[2] = end[2];
    return t;
}

TEST_F(TerrainTest, ClipCellsAndColumns) {
    std::string flat(ENV_BYTES, (char)10);
    flat[(size_t)513 * 514 + 513] = (char)20; // the far corner stands higher
    ASSERT_TRUE(R_EnvSetup((const byte *)flat.data(), (int)flat.size(), &world));
    // As the default cvars leave them after a drawn frame, with one grid unit per world unit.
    env_terrain.position[0] = env_terrain.position[1] = 0;
    env_terrain.position[2] = -4096;
    env_terrain.scale[0] = env_terrain.scale[1] = 1;
    env_terrain.scale[2] = 4;
    // Clip height h + 42 = 52 grid units: world z = 52 * 4 - 4096 = -3888. The new end z is
    // (h - 4096 + 42) * 4 = -16176 for h = 10.
    struct Case {
        const char *what;
        float endx, endy, minsx;
        float startz, endz;
        bool touched; // all-solid cleared at least
        int startsolid, allsolid;
        float fraction, newz;
    };
    const float far = -16176;
    const Case cases[] = {
        {"ends below, starts above", 100, 100, 0, 0, -3900, true, 0, 0, 3900.0f / 16176, far},
        {"both below", 100, 100, 0, -3890, -3950, true, 1, 1, 60.0f / 12286, far},
        {"starts below, ends above", 100, 100, 0, -3890, 0, true, 1, 0, 1, 0},
        {"both above", 100, 100, 0, 0, -100, true, 0, 0, 1, -100},
        {"cell -0.5 is cell 0", -0.5f, 100, 0, 0, -3900, true, 0, 0, 3900.0f / 16176, far},
        {"cell 513.9 is cell 513", 513.9f, 513.9f, 0, 0, -3900, true, 0, 0, 3900.0f / 16136, -16136},
        {"the box's mins shift the cell", 497.9f, 513.9f, -16, 0, -3900, true, 0, 0, 3900.0f / 16136, -16136},
        {"cell 514 is outside", 514, 100, 0, 0, -3900, false, 0, 1, 1, -3900},
        {"cell -1 is outside", -1, 100, 0, 0, -3900, false, 0, 1, 1, -3900},
        {"outside on y", 100, 600, 0, 0, -3900, false, 0, 1, 1, -3900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float mins[3] = {c.minsx, 0, 0};
        const float start[3] = {c.endx, c.endy, c.startz};
        const float end[3] = {c.endx, c.endy, c.endz};
        TraceResult t = Fresh(end);
        R_EnvClipTrace(mins, start, end, &t);
        EXPECT_EQ(t.startsolid, c.startsolid);
        EXPECT_EQ(t.allsolid, c.touched ? c.allsolid : 1);
        EXPECT_FLOAT_EQ(t.fraction, c.fraction);
        EXPECT_FLOAT_EQ(t.endpos[2], c.newz);
        EXPECT_EQ(t.plane.normal[2], c.fraction < 1 ? 1 : 0);
    }
}

TEST_F(TerrainTest, ClipRefusesWhatItCannotMeasure) {
    std::string flat(ENV_BYTES, (char)0);
    ASSERT_TRUE(R_EnvSetup((const byte *)flat.data(), (int)flat.size(), &world));
    const float mins[3] = {0, 0, 0};
    struct Case {
        const char *what;
        float px, pz, kx, kz;
        float startz, endz;
        bool serverWorld;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        // The new end z equals the start's to within a unit: no distance to scale by.
        {"dn truncates to 0", 0, -42, 1, 1, 0.5f, -10, true},
        {"no terrain on the server's world", 0, -4096, 1, 4, 0, -3900, false},
        {"scale 0", 0, -4096, 0, 4, 0, -3900, true},
        {"vertical scale 0", 0, -4096, 1, 0, 0, -3900, true},
        {"position not finite", inf, -4096, 1, 4, 0, -3900, true},
        {"start not finite", 0, -4096, 1, 4, NAN, -3900, true},
    };
    Model other{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        env_terrain.position[0] = c.px;
        env_terrain.position[1] = 0;
        env_terrain.position[2] = c.pz;
        env_terrain.scale[0] = env_terrain.scale[1] = c.kx;
        env_terrain.scale[2] = c.kz;
        sv.worldmodel = c.serverWorld ? &world : &other;
        const float start[3] = {10, 10, c.startz};
        const float end[3] = {10, 10, c.endz};
        TraceResult t = Fresh(end);
        R_EnvClipTrace(mins, start, end, &t);
        EXPECT_EQ(t.fraction, 1);
        EXPECT_EQ(t.startsolid, 0);
        EXPECT_EQ(t.endpos[2], c.endz);
    }
    sv.worldmodel = &world;
}

} // namespace
