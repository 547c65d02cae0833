// The automap and waypoint grid over a compiled level: floor samples, the grid fill, the
// walkability rule (a pit between two floors never links) and the commands' messages.
#include <gtest/gtest.h>

#include "map_world.h"

#include <vector>

namespace {

// Two floors at z 0 with a deep pit between x 96 and 224, in a closed box.
const char *kPitRoom = R"(
{
"classname" "worldspawn"
brush solid -512 -512 -16  96 512 0  floor1
brush solid 224 -512 -16  512 512 0  floor1
brush solid 96 -512 -1040  224 512 -1024  floor1
brush solid -512 -512 256  512 512 272  ceil1
brush solid -528 -512 -1040  -512 512 272  wall1
brush solid 512 -512 -1040  528 512 272  wall1
brush solid -528 -528 -1040  528 -512 272  wall1
brush solid -528 512 -1040  528 528 272  wall1
}
)";

struct Level {
    Model *world = nullptr;
    Level() {
        mapworld::StartEngine();
        Cvar_RegisterVariable(&minimap);
        Cmd_AddCommand("runautomap", AM_RunAutomap_f);
        Cmd_AddCommand("wpstart", AM_WpStart_f);
        world = mapworld::LoadMap(kPitRoom, "pit");
    }
};

struct AutomapTest : ::testing::Test {
    Level &level = Start();
    static Level &Start() {
        static Level l;
        return l;
    }
    void SetUp() override {
        cl.worldmodel = level.world;
        cl.viewentity = 1;
        cl_entities[1].origin[0] = 0;
        cl_entities[1].origin[1] = 0;
        cl_entities[1].origin[2] = 64;
        testsupport::Output().clear();
        Cvar_Set("minimap", "0");
    }
    void TearDown() override { cl.worldmodel = nullptr; }
    static WaypointCell Cell(float x, float y, float floorZ) {
        WaypointCell c{};
        c.origin[0] = c.floor[0] = x;
        c.origin[1] = c.floor[1] = y;
        c.origin[2] = 64;
        c.floor[2] = floorZ + 16;
        c.valid = 1;
        return c;
    }
};

TEST_F(AutomapTest, FillSamplesFloorsInsideTheLevelOnly) {
    Cmd_ExecuteText(src_command, "runautomap");
    EXPECT_EQ(testsupport::Output(), "filling automap..\n");
    EXPECT_EQ(am_height, 64);
    // (0, 0) is sample (100, 100): the floor 64 below out of a trace of 4160.
    EXPECT_NEAR(am_samples[100][100], (64 - 1.0 / 32) / 4160, 1e-4);
    // Outside the level the start lies in solid space: the trace reports no hit.
    EXPECT_EQ(am_samples[0][0], 1.0f);
}

TEST_F(AutomapTest, GridFillLeavesTheAutomapAndPitsNeverLink) {
    Cmd_ExecuteText(src_command, "runautomap");
    float before = am_samples[100][100];
    Cvar_Set("minimap", "5");
    testsupport::Output().clear();
    Cmd_ExecuteText(src_command, "runautomap");
    EXPECT_EQ(testsupport::Output(), "filling wpmap..\n");
    EXPECT_EQ(am_samples[100][100], before);
    const WaypointCell &centre = wp_cells[49 * WP_SIZE + 49]; // (-160, -160): the grid lies below 0
    EXPECT_EQ(centre.valid, 1);
    EXPECT_NEAR(centre.floor[2], 16 + 1.0 / 32, 1e-3);
    EXPECT_EQ(centre.numlinks, 0);

    WaypointCell a = Cell(80, 0, 0), b = Cell(240, 0, 0), c = Cell(-70, 0, 0), far = Cell(-120, 0, 0);
    EXPECT_EQ(AM_Walkable(&a, &c), 1);
    EXPECT_EQ(AM_Walkable(&a, &b), 0) << "nothing below the midpoint over the pit";
    EXPECT_EQ(AM_Walkable(&a, &far), 0) << "further than 190";
    WaypointCell invalid = c;
    invalid.valid = 0;
    EXPECT_EQ(AM_Walkable(&a, &invalid), 0);
}

TEST_F(AutomapTest, FramesLinkWithinTheGridAndTheCommandsSpeak) {
    Cvar_Set("minimap", "5");
    Cmd_ExecuteText(src_command, "runautomap");
    Cvar_Set("minimap", "0");
    Rand_Seed(1);
    for (int i = 0; i < 5000; i++)
        AM_DrawMinimap(); // random cells, the last row included, never beyond the table
    int linked = 0;
    for (const WaypointCell &cell : wp_cells) {
        EXPECT_LE(cell.numlinks, 8);
        linked += cell.numlinks > 0;
    }
    EXPECT_GT(linked, 0);
    testsupport::Output().clear();
    Cmd_ExecuteText(src_command, "wpstart");
    EXPECT_EQ(testsupport::Output(), "Init WP Matrix\n");
}

} // namespace
