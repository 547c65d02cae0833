// Client collision traces against a compiled room with a door: floors, start-solid segments, brush
// entities (turned ones too), the nearest hit and the solid-entity list.
#include <gtest/gtest.h>

#include "map_world.h"

#include <vector>

namespace {

// The inside of the room spans -256 to 256 in x and y and 0 to 256 in z. The door is a slab at x
// 100 to 110, y -40 to 40, 100 units high. It is compiled as submodel "*1", and the distances
// expected in the cases come from these numbers.
const char *kRoom = R"(
{
"classname" "worldspawn"
brush solid -256 -256 -16  256 256 0  floor1
brush solid -256 -256 256  256 256 272  ceil1
brush solid -272 -256 -16  -256 256 272  wall1
brush solid 256 -256 -16  272 256 272  wall1
brush solid -272 -272 -16  272 -256 272  wall1
brush solid -272 256 -16  272 272 272  wall1
}
{
"classname" "func_door"
brush solid 100 -40 0  110 40 100  door1
}
)";

// The order matters: the engine must run before the map loads, and the name "*1" exists only once
// the map is loaded.
struct Room {
    Model *world = nullptr, *door = nullptr;
    Room() {
        mapworld::StartEngine();
        world = mapworld::LoadMap(kRoom, "room");
        door = Mod_ForName("*1", 1);
        CL_BuildBoxHull();
    }
};

// The room is built on first use and shared by the cases, while SetUp removes entity models and
// rebuilds the solid list so that a door placed in one case cannot block a trace in the next.
struct TraceTest : ::testing::Test {
    Room &room = Start();
    static Room &Start() {
        static Room r;
        return r;
    }
    void SetUp() override {
        for (int i = 0; i < MAX_EDICTS_CL; i++)
            cl_entities[i].model = nullptr;
        cl.worldmodel = room.world;
        CL_CollectSolidEntities();
    }
    void TearDown() override { cl.worldmodel = nullptr; }
    ClientEntity *PlaceDoor(int num, float x, float yaw) {
        ClientEntity *e = &cl_entities[num];
        e->model = room.door;
        e->origin[0] = x;
        e->origin[1] = e->origin[2] = 0;
        e->angles[0] = e->angles[2] = 0;
        e->angles[1] = yaw;
        // Traces go through the collected list, so a newly placed door blocks nothing until the
        // list is rebuilt.
        CL_CollectSolidEntities();
        return e;
    }
};

TEST_F(TraceTest, WithoutALevelNothingIsWritten) {
    cl.worldmodel = nullptr;
    vec3_t a = {0, 0, 64}, b = {0, 0, -64}, impact = {7, 7, 7}, normal = {7, 7, 7};
    EXPECT_EQ(CL_TraceSegment(a, b, impact, normal, 1), 1);
    EXPECT_EQ(impact[0], 7);
    EXPECT_EQ(normal[2], 7);
}

TEST_F(TraceTest, OpenSpaceFloorAndStartInsideSolid) {
    vec3_t a = {0, 0, 64}, b = {20, 0, 64}, impact, normal;
    // A miss still writes its results when there is a level: the impact is the segment's end and
    // the normal is zero.
    EXPECT_EQ(CL_TraceSegment(a, b, impact, normal, 0), 1);
    EXPECT_FLOAT_EQ(impact[0], 20);
    EXPECT_EQ(normal[0], 0);
    EXPECT_EQ(normal[2], 0);

    vec3_t down = {0, 0, -64};
    float f = CL_TraceSegment(a, down, impact, normal, 0);
    // The trace stops 1/32 before the plane. From z 64 down to -64 that is 63.96875 of 128 units,
    // a fraction of about 0.49976.
    EXPECT_NEAR(f, (64 - 1.0 / 32) / 128, 1e-6);
    EXPECT_NEAR(impact[2], 1.0 / 32, 1e-5) << "just in front of the floor";
    EXPECT_EQ(normal[2], 1);

    ClientTrace t;
    vec3_t inside = {0, 0, -8}, below = {0, 0, -12}, zero = {0, 0, 0};
    // A segment wholly inside solid keeps fraction 1 and is marked by startsolid and allsolid
    // instead. CL_TraceSegment therefore reports it as unblocked, and it accepts null for both
    // outputs.
    CL_ClipSegmentToModel(&t, room.world, nullptr, zero, zero, inside, below);
    EXPECT_EQ(t.fraction, 1);
    EXPECT_EQ(t.startsolid, 1);
    EXPECT_EQ(t.allsolid, 1);
    EXPECT_EQ(CL_TraceSegment(inside, below, nullptr, nullptr, 1), 1);
}

TEST_F(TraceTest, DoorsBlockOnlyWhenEntitiesAreIncludedAndTheNearestWins) {
    vec3_t a = {0, 0, 50}, b = {200, 0, 50}, impact, normal;
    EXPECT_EQ(CL_TraceSegment(a, b, impact, normal, 1), 1) << "no entity listed yet";
    ClientEntity *door = PlaceDoor(5, 0, 0);
    ASSERT_EQ(cl_numSolidEntities, 1);
    EXPECT_EQ(cl_solidEntities[0], door);
    EXPECT_EQ(CL_TraceSegment(a, b, impact, normal, 0), 1);
    float f = CL_TraceSegment(a, b, impact, normal, 1);
    EXPECT_NEAR(impact[0], 100 - 1.0 / 32, 1e-3);
    EXPECT_NEAR(f, (100 - 1.0 / 32) / 200, 1e-5);
    EXPECT_EQ(normal[0], -1);
    // Moved beyond the wall, the world's wall is nearer.
    vec3_t far = {400, 0, 50};
    // The list holds pointers to entities, so a new origin counts without collecting again. The
    // slab is now at x 300 to 310, and the wall's inner face at 256 is hit first: 255.96875 / 400,
    // about 0.64.
    door->origin[0] = 200;
    EXPECT_NEAR(CL_TraceSegment(a, far, impact, normal, 1), (256 - 1.0 / 32) / 400, 1e-5);
}

TEST_F(TraceTest, TurnedDoorBlocksWhereItsTurnedShapeLiesWithAWorldNormal) {
    // Turned 90 degrees, the slab from x 100..110 lies across y 100..110 instead.
    PlaceDoor(3, 0, 90);
    vec3_t a = {0, 0, 50}, b = {0, 200, 50}, impact, normal;
    float f = CL_TraceSegment(a, b, impact, normal, 1);
    EXPECT_NEAR(impact[1], 100 - 1.0 / 32, 1e-2);
    EXPECT_LT(f, 1);
    EXPECT_NEAR(normal[1], -1, 1e-4);
    EXPECT_NEAR(normal[0], 0, 1e-4);
    // The turned slab covers x -40 to 40 at y 100 to 110, so a line along y 0 passes it.
    vec3_t c = {200, 0, 50};
    EXPECT_EQ(CL_TraceSegment(a, c, impact, normal, 1), 1) << "its old place is open";
}

TEST_F(TraceTest, EqualHitsKeepTheLowerEntityAndOnlyBrushSubmodelsAreListed) {
    ClientEntity *first = PlaceDoor(2, 0, 0);
    // Both doors fill the same space. The list runs in order of entity number, so entity 2 is
    // tried before 9 and keeps an equal hit.
    PlaceDoor(9, 0, 0);
    cl_entities[4].model = room.world; // the map itself: not a submodel name
    CL_CollectSolidEntities();
    ASSERT_EQ(cl_numSolidEntities, 2);
    EXPECT_EQ(cl_solidEntities[0], first);
    ClientTrace a{}, b{};
    vec3_t s = {0, 0, 50}, e = {200, 0, 50};
    CL_ClipSegmentToModel(&a, room.door, first, first->origin, first->angles, s, e);
    EXPECT_EQ(a.ent, first);
    // Start and end are the same point at x 200, clear of the slab that ends at 110, so a segment
    // without length must come back as a plain miss.
    CL_ClipSegmentToModel(&b, room.door, nullptr, first->origin, first->angles, e, e);
    EXPECT_EQ(b.fraction, 1);
    EXPECT_EQ(b.ent, nullptr) << "a free segment hits nothing";
}

} // namespace
