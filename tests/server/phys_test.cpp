// Physics and entity collision over a compiled map and a small assembled program: tossing, bouncing,
// stepping, pushers that revert, followers, corners, thinks, triggers, hull choice and entity traces.
#include "mapc.h"
#include "vm_env.h"

#include <cmath>
#include <string>

namespace {

// Gives each test a fresh server state: the fixture compiles the map text, loads it as the world,
// loads the program and resets the area lists, in that order. The tests write entity fields
// straight into the program's variable block, link the entity, then either step whole frames or
// call one movement, push or trace function directly. Results are read back from those fields,
// from trace results, or from program globals that the small touch, blocked and think functions
// write. The cvars, model slots, builtin table and client array are global state shared between
// tests, so SetUp sets the values the tests count on.
const char *kMap = R"(
{
"classname" "worldspawn"
brush solid -512 -512 -16  512 512 0  floor1
brush solid -512 -512 256  512 512 272  ceil1
brush solid -528 -512 -16  -512 512 272  wall1
brush solid 512 -512 -16  528 512 272  wall1
brush solid -528 -528 -16  528 -512 272  wall1
brush solid -528 512 -16  528 528 272  wall1
brush solid 100 -400 0  200 -300 18  step18
brush solid 100 300 0  200 400 19  step19
brush solid -250 -64 0  -234 64 128  inner
brush water 300 -100 0  400 100 40  *water1
}
{
"classname" "func_door"
brush solid -300 -32 0  -284 32 64  door1
}
{
"classname" "info_player_start"
"origin" "0 0 64"
}
)";

// In the two-operand and three-operand instructions the last operand is the destination, so
// "store_ent other, blocker" copies other into blocker. The "= 15" on remove ties it to builtin
// slot 15, which the fixture fills with TestRemove. remove_victim counts its touch before it frees
// the victim, so touches shows that it ran.
const char *kProgram = R"(
builtin remove(entity e) = 15
global float touches
global float thinktime
global entity victim
global entity blocker
function StartFrame() {
}
global float prethinks
global float postthinks
function PlayerPreThink() {
  add_f prethinks, 1, prethinks
}
function PlayerPostThink() {
  add_f postthinks, 1, postthinks
}
function count_touch() {
  add_f touches, 1, touches
}
function remove_victim() {
  add_f touches, 1, touches
  store_ent victim, parm1
  call1 remove
}
function on_blocked() {
  store_ent other, blocker
}
function note_time() {
  store_f time, thinktime
}
)";

// Stands in for the program's remove: it reads the entity reference from the first parameter slot
// and frees that edict at once, in the middle of whatever engine loop called the program.
void TestRemove() {
    ED_Release(PROG_TO_EDICT(pr_globals[OFS_PARM0].i));
}

class PhysTest : public ::testing::Test {
  protected:
    Model *world = nullptr;
    // The handler found in builtin slot 15 before the test, held so that TearDown can put it back.
    builtin_t saved15 = nullptr;
    ServerClient *client = nullptr;

    void SetUp() override {
        vmenv::Init();
        // The cvars outlive a single test, so they are registered only when no earlier test has
        // done it. Their values are set again below because tests change them, as the bounce test
        // does with gravity.
        for (Cvar *v : {&sv_gravity, &sv_maxvelocity, &sv_stepsize, &sv_nostep})
            if (!Cvar_Find(v->name)) Cvar_RegisterVariable(v);
        Cvar_Set("sv_gravity", "800");
        Cvar_Set("sv_stepsize", "18");
        Cvar_Set("sv_nostep", "0");
        Cvar_Set("sv_maxvelocity", "2000");
        sys_dedicated = 1;
        // Mod_Init must run once per process, while the fixture is set up again for each test.
        static bool once;
        if (!once) {
            once = true;
            Mod_Init();
        }
        Mod_ClearAll();
        R_BuildNoTexture();
        mapc::Options o;
        mapc::Result r = mapc::Compile(kMap, o);
        ASSERT_TRUE(r.ok) << r.error;
        bsp = r.bsp;
        world = Mod_NameSlot("maps/phys.bsp");
        world->pendingload = 0;
        Mod_LoadBrushModel(world, bsp.data(), (int)bsp.size());

        vmenv::LoadServer(kProgram);
        saved15 = pr_builtins[15];
        pr_builtins[15] = TestRemove;
        sv.worldmodel = world;
        sv.models[1] = world;
        // "*1" is the map's first brush entity, the door slab at x -300..-284. Tests reach it by
        // giving an entity model index 2.
        sv.models[2] = Mod_NameSlot("*1");
        edict *w = sv.edicts;
        // The world edict is filled in by hand: a solid brush model whose index 1 matches the slot
        // set above. Entity 0 is what a grounded entity's ground field refers to when it rests on
        // the map.
        V(w)[ENT_SOLID].f = SOLID_BSP;
        V(w)[ENT_MOVETYPE].f = MOVETYPE_PUSH;
        V(w)[ENT_MODELINDEX].f = 1;
        // Has to come before the first Spawn, because linking puts entities into these area lists.
        SV_ResetWorldAreas();
        static ServerClient clients[1];
        client = clients;
        svs.clients = clients;
        svs.maxclients = 1;
        // The array is static and survives from test to test, so a client made active by an
        // earlier test must be switched off here. Otherwise edict 1 would be run as a player.
        clients[0].active = 0;
        // Twenty frames make one second of game time, starting at time 1.
        host_frametime = 0.05;
        sv.time = 1;
    }
    void TearDown() override {
        pr_builtins[15] = saved15;
        sys_dedicated = 0;
        Mod_ClearAll();
    }
    static PrWord *V(edict *e) { return ED_Vars(e); }
    static float *Vec(edict *e, int word) { return &ED_Vars(e)[word].f; }
    static void Set3(edict *e, int word, float x, float y, float z) {
        float *v = Vec(e, word);
        v[0] = x;
        v[1] = y;
        v[2] = z;
    }
    // Makes a box whose origin is at the centre of its bottom face, so on the map's floor it rests
    // at z 0. The fields are set before the link because linking takes the box's place in the
    // world from them. Passing 0 for half and height gives a point.
    edict *Spawn(int movetype, int solid, float x, float y, float z, float half = 8, float height = 16) {
        edict *e = ED_Alloc();
        V(e)[ENT_MOVETYPE].f = (float)movetype;
        V(e)[ENT_SOLID].f = (float)solid;
        Set3(e, ENT_ORIGIN, x, y, z);
        Set3(e, ENT_MINS, -half, -half, 0);
        Set3(e, ENT_MAXS, half, half, height);
        Set3(e, ENT_SIZE, 2 * half, 2 * half, height);
        SV_LinkEntity(e, 0);
        return e;
    }
    // A box of the player's size, which hull 1 clips exactly.
    edict *SpawnPlayerBox(int movetype, float x, float y, float z) {
        // Spawn has already linked the entity with its small default box, so the new bounds need a
        // second link below. The box reaches 24 below its origin, which puts the origin at z 24
        // when it stands on the floor.
        edict *e = Spawn(movetype, SOLID_SLIDEBOX, x, y, z);
        Set3(e, ENT_MINS, -16, -16, -24);
        Set3(e, ENT_MAXS, 16, 16, 32);
        Set3(e, ENT_SIZE, 32, 32, 56);
        SV_LinkEntity(e, 0);
        return e;
    }
    // Flags are kept as a float in the entity's variables and must become an integer before bits
    // can be tested.
    static int Flags(edict *e) { return Q_FloatToInt(V(e)[ENT_FLAGS].f); }
    // A missing name fails the test but still returns 0, so the caller goes on running.
    static float Global(const char *name) {
        ProgDef *d = PR_FindGlobalDef(name);
        EXPECT_TRUE(d) << name;
        return d ? pr_globals[d->ofs].f : 0;
    }
    // Returns the raw integer of an entity global. A missing name gives 0 with no failure
    // recorded, the same value as a reference to the world.
    static int GlobalInt(const char *name) {
        ProgDef *d = PR_FindGlobalDef(name);
        return d ? pr_globals[d->ofs].i : 0;
    }
    static void SetGlobalInt(const char *name, int value) {
        ProgDef *d = PR_FindGlobalDef(name);
        // A fatal assertion inside a helper leaves just the helper; the calling test continues
        // with the failure recorded.
        ASSERT_TRUE(d) << name;
        pr_globals[d->ofs].i = value;
    }
    void Frames(int n) {
        for (int i = 0; i < n; i++)
            SV_Physics();
    }
    // Holds the compiled map as a member so the bytes stay alive for the whole test, not just for
    // SetUp.
    std::vector<uint8_t> bsp;
};

TEST_F(PhysTest, ATossedEntityLandsAndRests) {
    edict *e = Spawn(MOVETYPE_TOSS, SOLID_BBOX, 0, 0, 100);
    Set3(e, ENT_VELOCITY, 50, 0, 100);
    // With gravity 800, a rise at 100 from height 100 comes down after about 0.64 seconds, or 13
    // frames. Sixty frames leave ample time to settle.
    Frames(60);
    EXPECT_TRUE(Flags(e) & FL_ONGROUND);
    EXPECT_NEAR(Vec(e, ENT_ORIGIN)[2], 0, 0.1);
    EXPECT_EQ(Vec(e, ENT_VELOCITY)[0], 0);
    EXPECT_EQ(Vec(e, ENT_VELOCITY)[2], 0);
    EXPECT_EQ(V(e)[ENT_GROUNDENTITY].i, 0); // the world
    const float x = Vec(e, ENT_ORIGIN)[0];
    // Ten more frames show that a resting entity neither creeps sideways nor sinks.
    Frames(10);
    EXPECT_EQ(Vec(e, ENT_ORIGIN)[0], x);
    EXPECT_NEAR(Vec(e, ENT_ORIGIN)[2], 0, 0.1);
    EXPECT_NEAR(sv.time, 1 + 70 * 0.05, 1e-9);
}

TEST_F(PhysTest, ABouncingEntityLosesSpeedAndComesToRest) {
    edict *e = Spawn(MOVETYPE_BOUNCE, SOLID_BBOX, 0, 0, 150);
    std::vector<float> ups;
    float last = 0;
    for (int i = 0; i < 200 && !(Flags(e) & FL_ONGROUND); i++) {
        SV_Physics();
        const float vz = Vec(e, ENT_VELOCITY)[2];
        // A change from falling or still to rising marks one bounce, and the speed just after it
        // is recorded. The drop starts at speed 0, so the first entry comes from the first floor
        // contact.
        if (vz > 0 && last <= 0) ups.push_back(vz);
        last = vz;
    }
    // Two bounces are the least that can show a loss of speed. The loop above is capped at 200
    // frames so that an entity that never rests fails the test instead of hanging it.
    ASSERT_GE(ups.size(), 2u);
    for (size_t i = 1; i < ups.size(); i++)
        EXPECT_LT(ups[i], ups[i - 1]);
    EXPECT_TRUE(Flags(e) & FL_ONGROUND);

    // Without gravity: an upward speed of 60 after the floor keeps bouncing, 59 rests.
    Cvar_Set("sv_gravity", "0");
    for (float vin : {-120.f, -118.f}) {
        // From height 2 the floor is reached in about 0.017 seconds, inside one 0.05 second frame.
        // Half the speed comes back: -120 returns as 60 and -118 as 59, one on either side of the
        // resting limit. The two boxes get different x positions to keep them apart.
        edict *b = Spawn(MOVETYPE_BOUNCE, SOLID_BBOX, vin == -120.f ? 200 : 300, 0, 2);
        Set3(b, ENT_VELOCITY, 0, 0, vin);
        SV_Physics();
        if (vin == -120.f) {
            EXPECT_FALSE(Flags(b) & FL_ONGROUND);
            EXPECT_NEAR(Vec(b, ENT_VELOCITY)[2], 60, 0.01);
        } else {
            EXPECT_TRUE(Flags(b) & FL_ONGROUND);
            EXPECT_EQ(Vec(b, ENT_VELOCITY)[2], 0);
        }
    }
}

TEST_F(PhysTest, AStepOf18IsClimbedAnd19IsNot) {
    struct Case {
        float y;
        float top;
        // Whether the box should end up on top of the block or stopped at its face.
        bool climbs;
    } cases[] = {{-350, 18, true}, {350, 19, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.top);
        // Starts 1/32 above the exact standing height of 24, with y in the middle of the block
        // under test. The box's front is at x 56 and the block's face at x 100.
        edict *e = SpawnPlayerBox(MOVETYPE_WALK, 40, c.y, 24.03125f);
        // Set by hand so that the first frame already treats the box as standing.
        V(e)[ENT_FLAGS].f = FL_ONGROUND;
        for (int i = 0; i < 12; i++) {
            // Speed is given back each frame because friction and blocked moves take it away. At
            // 10 units a frame, 12 frames would carry a free box from x 40 to 160, still over the
            // block, which ends at x 200.
            Vec(e, ENT_VELOCITY)[0] = 200;
            SV_Physics();
        }
        const float *o = Vec(e, ENT_ORIGIN);
        if (c.climbs) {
            // Past 116 the back of the box has cleared the edge at x 100, so it stands wholly on
            // the block, at z 42.
            EXPECT_GT(o[0], 100 + 16);
            EXPECT_NEAR(o[2], c.top + 24, 0.5);
        } else {
            // A blocked box stops with its front against the face: 100 less the half width of 16
            // gives x 84.
            EXPECT_LT(o[0], 100 - 16 + 0.1);
            EXPECT_GT(o[0], 100 - 16 - 1);
            EXPECT_NEAR(o[2], 24, 0.5);
        }
        ED_Release(e);
    }
}

TEST_F(PhysTest, ABlockedPusherRevertsEverythingItMoved) {
    edict *door = ED_Alloc();
    Model *sub = sv.models[2];
    V(door)[ENT_MOVETYPE].f = MOVETYPE_PUSH;
    V(door)[ENT_SOLID].f = SOLID_BSP;
    V(door)[ENT_MODELINDEX].f = 2;
    VectorCopy(sub->mins, Vec(door, ENT_MINS));
    VectorCopy(sub->maxs, Vec(door, ENT_MAXS));
    VectorSubtract(sub->maxs, sub->mins, Vec(door, ENT_SIZE));
    // At 400 units a second a push of 0.05 seconds moves the door 20 units, bringing its front
    // face from x -284 to -264.
    Set3(door, ENT_VELOCITY, 400, 0, 0);
    V(door)[ENT_NEXTTHINK].f = 100;
    V(door)[ENT_BLOCKED].i = vmenv::FunctionIndex("on_blocked");
    SV_LinkEntity(door, 0);

    // A rider on top of the door, then a box pinned between the door and the inner wall.
    edict *rider = SpawnPlayerBox(MOVETYPE_STEP, -292, 0, 88.5f);
    V(rider)[ENT_FLAGS].f = FL_ONGROUND;
    V(rider)[ENT_GROUNDENTITY].i = EDICT_TO_PROG(door);
    // This box spans x -283 to -251, one unit clear of both the door and the inner wall at x -250.
    // A 20 unit push would drive it into the wall, so the door cannot complete its move.
    edict *box = SpawnPlayerBox(MOVETYPE_STEP, -267, 0, 24.5f);
    V(box)[ENT_FLAGS].f = FL_ONGROUND;
    SetGlobalInt("blocker", 0);

    SV_PushLinear(door, 0.05f);
    EXPECT_EQ(GlobalInt("blocker"), EDICT_TO_PROG(box));
    EXPECT_EQ(Vec(door, ENT_ORIGIN)[0], 0);
    // The door's local time must go back together with its position, or its schedule would count a
    // move that did not happen.
    EXPECT_EQ(V(door)[ENT_LTIME].f, 0);
    EXPECT_EQ(Vec(rider, ENT_ORIGIN)[0], -292);
    EXPECT_EQ(Vec(box, ENT_ORIGIN)[0], -267);
    EXPECT_FALSE(SV_EntityStuckTest(rider));

    // A non-solid corpse in the way is flattened instead of blocking.
    ED_Release(box);
    // Takes the same place the box had, so the only differences are the solid type and the move
    // type.
    edict *corpse = SpawnPlayerBox(MOVETYPE_TOSS, -267, 0, 24.5f);
    V(corpse)[ENT_SOLID].f = SOLID_NOT;
    V(corpse)[ENT_FLAGS].f = FL_ONGROUND;
    SetGlobalInt("blocker", 0);
    SV_PushLinear(door, 0.05f);
    EXPECT_EQ(GlobalInt("blocker"), 0);
    EXPECT_EQ(Vec(door, ENT_ORIGIN)[0], 20);
    // Flattening sets the sideways extent to 0 and brings the top down to the bottom. The blocked
    // function is not called, and the door finishes its full 20 units.
    EXPECT_EQ(Vec(corpse, ENT_MAXS)[0], 0);
    EXPECT_EQ(Vec(corpse, ENT_MAXS)[2], Vec(corpse, ENT_MINS)[2]);
}

TEST_F(PhysTest, FollowersFollow) {
    edict *target = Spawn(MOVETYPE_NONE, SOLID_NOT, 10, 20, 30);
    edict *plain = Spawn(MOVETYPE_FOLLOW_OFFSET, SOLID_NOT, 0, 0, 0);
    V(plain)[ENT_AIMENT].i = EDICT_TO_PROG(target);
    Set3(plain, ENT_VIEW_OFS, 0, 0, 10);
    edict *turning = Spawn(MOVETYPE_FOLLOW, SOLID_NOT, 0, 0, 0);
    V(turning)[ENT_AIMENT].i = EDICT_TO_PROG(target);
    Set3(turning, ENT_VIEW_OFS, 10, 0, 0);
    SV_Physics();
    // The target's height 30 plus the offset 10.
    EXPECT_EQ(Vec(plain, ENT_ORIGIN)[2], 40);
    EXPECT_EQ(Vec(turning, ENT_ORIGIN)[0], 20); // same angles as stored: a plain offset
    Set3(target, ENT_ORIGIN, 100, 0, 0);
    Set3(target, ENT_ANGLES, 0, 90, 0); // turned a quarter: the offset turns with it
    SV_Physics();
    EXPECT_EQ(Vec(plain, ENT_ORIGIN)[0], 100);
    EXPECT_NEAR(Vec(turning, ENT_ORIGIN)[0], 100, 0.01);
    // The offset of 10 along x has swung onto y. Only its size is checked, so the test does not
    // depend on the sign of the turn.
    EXPECT_NEAR(std::fabs(Vec(turning, ENT_ORIGIN)[1]), 10, 0.01);
    EXPECT_EQ(Vec(turning, ENT_ANGLES)[1], 90);
}

TEST_F(PhysTest, MovementIntoACornerStopsCleanly) {
    edict *e = Spawn(MOVETYPE_FLY, SOLID_BBOX, -480, -480, 20);
    for (int i = 0; i < 5; i++) {
        Set3(e, ENT_VELOCITY, -300, -300, -300);
        // The 1 is a move time of one second, so a free box would travel 300 units along each
        // axis. Velocity is set again before each call because hitting the planes removes it.
        SV_FlyMove(e, 1, nullptr);
    }
    const float *o = Vec(e, ENT_ORIGIN);
    // The wall's face is at -512 and the box is 8 wide on each side of its origin, which gives
    // -504.
    EXPECT_NEAR(o[0], -504, 0.1);
    EXPECT_NEAR(o[1], -504, 0.1);
    EXPECT_NEAR(o[2], 0, 0.1);
    EXPECT_FALSE(SV_EntityStuckTest(e));
    Set3(e, ENT_VELOCITY, -300, -300, -300);
    SV_FlyMove(e, 1, nullptr);
    // Two walls and the floor together leave no direction to slide in, so the whole velocity must
    // be cleared.
    EXPECT_EQ(Vec(e, ENT_VELOCITY)[0], 0);
    EXPECT_EQ(Vec(e, ENT_VELOCITY)[1], 0);
    EXPECT_EQ(Vec(e, ENT_VELOCITY)[2], 0);
}

TEST_F(PhysTest, AThinkInThePastRunsAtTheServerTime) {
    edict *e = Spawn(MOVETYPE_NONE, SOLID_NOT, 0, 0, 0);
    V(e)[ENT_THINK].i = vmenv::FunctionIndex("note_time");
    // The think was due at 0.25 but the server is at 5. The program must see time as 5 and not go
    // backwards, and the due time must be cleared so the think does not repeat.
    V(e)[ENT_NEXTTHINK].f = 0.25f;
    sv.time = 5;
    SV_Physics();
    EXPECT_FLOAT_EQ(Global("thinktime"), 5);
    EXPECT_EQ(V(e)[ENT_NEXTTHINK].f, 0);
}

TEST_F(PhysTest, BadMovementTypes) {
    edict *e = Spawn(16, SOLID_NOT, 0, 0, 0);
    // This half expects the error as a HostErrorException, so dedicated mode is turned off before
    // the frame runs.
    sys_dedicated = 0;
    try {
        SV_Physics();
        ADD_FAILURE() << "no error";
    } catch (const HostErrorException &ex) {
        EXPECT_EQ(ex.message, "SV_Physics: bad movetype 16");
    }
    // Removes the first bad entity so that the next error can come only from the player.
    ED_Release(e);
    client->active = 1;
    edict *player = EDICT_NUM(1);
    player->free = 0;
    // A stepping move type is accepted for other entities, such as the riders in the pusher tests,
    // but not for an active client's edict.
    V(player)[ENT_MOVETYPE].f = MOVETYPE_STEP;
    try {
        SV_Physics();
        ADD_FAILURE() << "no error";
    } catch (const SysFatalException &ex) {
        EXPECT_EQ(ex.message, "SV_Physics_client: bad movetype 4");
    }
}

TEST_F(PhysTest, TriggerWalkSurvivesATouchThatFreesTheNext) {
    edict *t1 = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, 0, 0, 0, 32, 32);
    edict *t2 = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, 0, 0, 0, 32, 32);
    edict *t3 = Spawn(MOVETYPE_NONE, SOLID_TRIGGER, 48, 0, 0, 16, 32); // touches on one face only
    V(t1)[ENT_TOUCH].i = vmenv::FunctionIndex("remove_victim");
    V(t2)[ENT_TOUCH].i = vmenv::FunctionIndex("count_touch");
    V(t3)[ENT_TOUCH].i = vmenv::FunctionIndex("count_touch");
    SetGlobalInt("victim", EDICT_TO_PROG(t2));
    // Spans x 0 to 32, inside t1 and t2, and meets t3, which spans 32 to 64, at x 32 alone.
    // Contact on a face therefore counts as a touch.
    edict *e = Spawn(MOVETYPE_NONE, SOLID_SLIDEBOX, 16, 0, 0, 16, 16);
    // The second argument asks for trigger touches to run. Spawn links with 0, so nothing was
    // counted while the scene was being built.
    SV_LinkEntity(e, 1);
    EXPECT_TRUE(t2->free);
    EXPECT_EQ(Global("touches"), 2); // t1, then t3; never the freed t2
    // A freed trigger is out of the area lists.
    SV_LinkEntity(e, 1);
    EXPECT_EQ(Global("touches"), 4); // t1 and t3 again
}

TEST_F(PhysTest, HullChoiceAndEntityTraces) {
    vec3_t offset;
    const float pmins[3] = {0, 0, 0}, pmaxs[3] = {0, 0, 0};
    const float m32[3] = {-16, -16, -16}, M32[3] = {16, 16, 16}, M33[3] = {16, 16, 17};
    const float big[3] = {-17, -17, -16}, BIG[3] = {17, 17, 16};
    // A point uses hull 0 and a 32 unit cube uses hull 3. One unit more height moves the choice to
    // hull 1, and a width of 34 moves it to hull 2 even though the height is still 32.
    EXPECT_EQ(SV_SelectEntityHull(sv.edicts, pmins, pmaxs, offset), &world->hulls[0]);
    EXPECT_EQ(SV_SelectEntityHull(sv.edicts, m32, M32, offset), &world->hulls[3]);
    EXPECT_EQ(SV_SelectEntityHull(sv.edicts, m32, M33, offset), &world->hulls[1]);
    EXPECT_EQ(SV_SelectEntityHull(sv.edicts, big, BIG, offset), &world->hulls[2]);

    edict *box = Spawn(MOVETYPE_NONE, SOLID_BBOX, 0, 0, 32);
    const float start[3] = {-100, 0, 40}, end[3] = {100, 0, 40};
    TraceResult tr = SV_TraceMove(start, pmins, pmaxs, end, MOVE_NORMAL, nullptr);
    EXPECT_EQ(tr.ent, box);
    // The box covers x -8 to 8 and z 32 to 48, so a line along z 40 stops at its near face, whose
    // normal points back at the start.
    EXPECT_NEAR(tr.endpos[0], -8, 0.1);
    EXPECT_EQ(tr.plane.normal[0], -1);
    // A missile passes through its owner.
    edict *missile = Spawn(MOVETYPE_FLYMISSILE, SOLID_BBOX, -100, 0, 40, 0, 0);
    V(missile)[ENT_OWNER].i = EDICT_TO_PROG(box);
    tr = SV_TraceMove(start, pmins, pmaxs, end, MOVE_MISSILE, missile);
    EXPECT_EQ(tr.fraction, 1);
    // A monster is hit 15 units early by a missile.
    V(missile)[ENT_OWNER].i = 0;
    V(box)[ENT_FLAGS].f = FL_MONSTER;
    tr = SV_TraceMove(start, pmins, pmaxs, end, MOVE_MISSILE, missile);
    // The box's face at x -8 moved out by 15 gives -23. The owner had to be cleared first, or the
    // trace would still skip the box.
    EXPECT_NEAR(tr.endpos[0], -23, 0.1);
    // Start equal to end: start-solid exactly when stuck.
    const float inside[3] = {0, 0, 36};
    tr = SV_TraceMove(inside, pmins, pmaxs, inside, MOVE_NORMAL, nullptr);
    EXPECT_TRUE(tr.startsolid);
    const float clear[3] = {300, 0, 36};
    tr = SV_TraceMove(clear, pmins, pmaxs, clear, MOVE_NORMAL, nullptr);
    EXPECT_FALSE(tr.startsolid);
    // A move of no length in open space must count as complete and end where it began.
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_EQ(tr.endpos[0], 300);
    // A rotated brush model is linked with a cube around its origin.
    edict *door = ED_Alloc();
    V(door)[ENT_SOLID].f = SOLID_BSP;
    V(door)[ENT_MOVETYPE].f = MOVETYPE_PUSH;
    V(door)[ENT_MODELINDEX].f = 2;
    Set3(door, ENT_MINS, -3, -4, 0);
    Set3(door, ENT_MAXS, 1, 1, 1);
    Set3(door, ENT_ANGLES, 0, 45, 0);
    SV_LinkEntity(door, 0);
    // The linked bounds reach 5 from the origin, even upwards, where the box itself ends at 1.
    EXPECT_EQ(Vec(door, ENT_ABSMIN)[0], -5);
    EXPECT_EQ(Vec(door, ENT_ABSMAX)[2], 5);
}

TEST_F(PhysTest, WaterLevelsAndLeavingWater) {
    edict *e = SpawnPlayerBox(MOVETYPE_TOSS, 350, 0, 24.5f);
    Set3(e, ENT_VIEW_OFS, 0, 0, 22);
    // The water surface is at z 40. The feet are at 0.5, the middle at 28.5 and the eyes at 24.5 +
    // 22 = 46.5. Lowering the eye offset to 10 puts the eyes at 34.5, which gives level 3.
    EXPECT_TRUE(SV_UpdateWaterLevel(e)); // feet and middle under water, eyes above
    EXPECT_EQ(V(e)[ENT_WATERLEVEL].f, 2);
    EXPECT_EQ(V(e)[ENT_WATERTYPE].f, CONTENTS_WATER);
    Set3(e, ENT_VIEW_OFS, 0, 0, 10);
    EXPECT_TRUE(SV_UpdateWaterLevel(e));
    EXPECT_EQ(V(e)[ENT_WATERLEVEL].f, 3);

    // Marks the entity as having been in water, so that finding it on dry ground counts as
    // leaving.
    V(e)[ENT_WATERTYPE].f = CONTENTS_WATER;
    Set3(e, ENT_ORIGIN, 0, 0, 24.5f);
    SV_WaterTransitionSound(e);
    EXPECT_EQ(V(e)[ENT_WATERLEVEL].f, 0);
    EXPECT_EQ(V(e)[ENT_WATERTYPE].f, CONTENTS_EMPTY);
    Set3(e, ENT_ORIGIN, 350, 0, 20);
    SV_WaterTransitionSound(e);
    // Entering sets the level to 1 without measuring depth: the middle at 24 and the eyes at 30
    // are both below the surface at 40.
    EXPECT_EQ(V(e)[ENT_WATERLEVEL].f, 1);
    EXPECT_EQ(V(e)[ENT_WATERTYPE].f, CONTENTS_WATER);
}

TEST_F(PhysTest, ARotatedBrushModelClipsInItsTurnedPlace) {
    edict *door = ED_Alloc();
    Model *sub = sv.models[2];
    V(door)[ENT_SOLID].f = SOLID_BSP;
    V(door)[ENT_MOVETYPE].f = MOVETYPE_PUSH;
    V(door)[ENT_MODELINDEX].f = 2;
    VectorCopy(sub->mins, Vec(door, ENT_MINS));
    VectorCopy(sub->maxs, Vec(door, ENT_MAXS));
    VectorSubtract(sub->maxs, sub->mins, Vec(door, ENT_SIZE));
    Set3(door, ENT_ANGLES, 0, 90, 0); // the slab at x -300..-284 now lies at y -300..-284
    SV_LinkEntity(door, 0);
    const float zero[3] = {0, 0, 0};
    const float a[3] = {0, -200, 32}, b[3] = {0, -400, 32};
    TraceResult tr = SV_TraceMove(a, zero, zero, b, MOVE_NORMAL, nullptr);
    EXPECT_EQ(tr.ent, door);
    EXPECT_NEAR(tr.endpos[1], -284, 0.1);
    // The face that looked along +x before the turn now looks along +y, so the normal must be
    // turned back into world space as well as the end position.
    EXPECT_NEAR(tr.plane.normal[1], 1, 1e-4);
    // Where the unturned slab would be, nothing is hit.
    const float c[3] = {-292, 0, 100}, d[3] = {-292, 0, 10};
    // This line drops from z 100 to 10 and would have stopped at the slab's top, z 64, had the
    // turn been ignored.
    tr = SV_TraceMove(c, zero, zero, d, MOVE_NORMAL, nullptr);
    EXPECT_EQ(tr.fraction, 1);
}

TEST_F(PhysTest, ARotatingPusherTurnsWhatStandsOnIt) {
    edict *door = ED_Alloc();
    Model *sub = sv.models[2];
    V(door)[ENT_SOLID].f = SOLID_BSP;
    V(door)[ENT_MOVETYPE].f = MOVETYPE_PUSH;
    V(door)[ENT_MODELINDEX].f = 2;
    VectorCopy(sub->mins, Vec(door, ENT_MINS));
    VectorCopy(sub->maxs, Vec(door, ENT_MAXS));
    VectorSubtract(sub->maxs, sub->mins, Vec(door, ENT_SIZE));
    // Ninety degrees a second over 0.05 seconds is a turn of 4.5 degrees.
    Set3(door, ENT_AVELOCITY, 0, 90, 0);
    SV_LinkEntity(door, 0);
    edict *rider = SpawnPlayerBox(MOVETYPE_STEP, -292, 0, 88.5f);
    V(rider)[ENT_FLAGS].f = FL_ONGROUND;
    V(rider)[ENT_GROUNDENTITY].i = EDICT_TO_PROG(door);
    SV_PushRotating(door, 0.05f);
    EXPECT_FLOAT_EQ(Vec(door, ENT_ANGLES)[1], 4.5f);
    EXPECT_FLOAT_EQ(V(door)[ENT_LTIME].f, 0.05f);
    EXPECT_FLOAT_EQ(Vec(rider, ENT_ANGLES)[1], 4.5f);
    const float *o = Vec(rider, ENT_ORIGIN);
    // The rider is carried around the door's origin at 0 0 0, so its distance of 292 stays the
    // same while y changes by 292 * sin(4.5 degrees), about 22.9.
    EXPECT_NEAR(std::sqrt(o[0] * o[0] + o[1] * o[1]), 292, 0.1);
    EXPECT_NEAR(std::fabs(o[1]), 292 * std::sin(4.5 * M_PI / 180), 0.1);
    EXPECT_NEAR(o[2], 88.5f, 0.01);
}

TEST_F(PhysTest, ClientsRunTheirThinkHooksAroundTheirMove) {
    client->active = 1;
    edict *player = EDICT_NUM(1);
    V(player)[ENT_MOVETYPE].f = MOVETYPE_WALK;
    V(player)[ENT_SOLID].f = SOLID_SLIDEBOX;
    Set3(player, ENT_ORIGIN, 0, 0, 100);
    Set3(player, ENT_MINS, -16, -16, -24);
    Set3(player, ENT_MAXS, 16, 16, 32);
    Set3(player, ENT_SIZE, 32, 32, 56);
    SV_LinkEntity(player, 0);
    // The fall of 76 units takes under half a second, so two seconds leave the player standing for
    // most of the frames. The hooks must run once a frame both in the air and on the ground.
    Frames(40);
    EXPECT_EQ(Global("prethinks"), 40);
    EXPECT_EQ(Global("postthinks"), 40);
    EXPECT_NEAR(Vec(player, ENT_ORIGIN)[2], 24, 0.1); // fell and stands on the floor
    EXPECT_TRUE(Flags(player) & FL_ONGROUND);
}

TEST_F(PhysTest, NonFiniteValuesAreRepairedAndSpeedIsCapped) {
    edict *e = Spawn(MOVETYPE_FLY, SOLID_NOT, 0, 0, 64);
    Vec(e, ENT_VELOCITY)[0] = std::nanf("");
    Vec(e, ENT_ORIGIN)[1] = INFINITY;
    Vec(e, ENT_VELOCITY)[2] = 5000;
    // Empties the captured console text so the messages found below come from this call.
    vmenv::Output().clear();
    SV_ValidateVelocity(e);
    EXPECT_EQ(Vec(e, ENT_VELOCITY)[0], 0);
    // An infinite value is repaired like a NaN and is reported with the same NaN wording. The
    // replacement is 0.
    EXPECT_EQ(Vec(e, ENT_ORIGIN)[1], 0);
    EXPECT_FLOAT_EQ(Vec(e, ENT_VELOCITY)[2], 2000);
    EXPECT_NE(vmenv::Output().find("Got a NaN velocity on "), std::string::npos);
    EXPECT_NE(vmenv::Output().find("Got a NaN origin on "), std::string::npos);
}

TEST_F(PhysTest, AnEntityAcrossASplitStaysInTheParentNode) {
    // A square world splits on y first (a tie takes y).
    const AreaNode &root = sv_areanodes[0];
    ASSERT_EQ(root.axis, 1);
    // Centred on the split line, this box lies 8 units on each side and fits in neither child. The
    // other one, 200 away, lies wholly on one side and moves down into a child.
    edict *across = Spawn(MOVETYPE_NONE, SOLID_BBOX, 100, root.dist, 0);
    edict *side = Spawn(MOVETYPE_NONE, SOLID_BBOX, 100, root.dist + 200, 0);
    auto inList = [](const EdictLink *head, edict *e) {
        // The list is a ring that ends at its own head, so an empty list stops at once. Links are
        // compared by address because each entity carries its link inside itself.
        for (EdictLink *l = head->next; l != head; l = l->next)
            if (l == &e->area) return true;
        return false;
    };
    EXPECT_TRUE(inList(&root.solid_edicts, across));
    EXPECT_FALSE(inList(&root.solid_edicts, side));
    // Traces on either side of the split reach it.
    const float zero[3] = {0, 0, 0};
    // Both lines pass within the box's 8 unit half width, one on each side of the split. The trace
    // has to test the parent's list whichever child it goes down into.
    for (float dy : {-4.f, 4.f}) {
        const float a[3] = {0, root.dist + dy, 8}, b[3] = {200, root.dist + dy, 8};
        EXPECT_EQ(SV_TraceMove(a, zero, zero, b, MOVE_NORMAL, nullptr).ent, across);
    }
    SV_UnlinkFromArea(across);
    EXPECT_FALSE(inList(&root.solid_edicts, across));
    // The link must also be cleared, not just taken out of the ring, so that the entity reads as
    // unlinked.
    EXPECT_EQ(across->area.prev, nullptr);
}

// Traces walk the area lists by edict number: a stuck test must see exactly the entities that are
// linked now, through moves, unlinks, relinks and frees, and the world under them.
TEST_F(PhysTest, StuckTestsFollowLinksUnlinksAndFrees) {
    edict *a = SpawnPlayerBox(MOVETYPE_WALK, 0, 0, 40);
    edict *b = SpawnPlayerBox(MOVETYPE_WALK, 8, 0, 40);
    // The boxes are 32 wide and 8 apart, so they overlap and each one reports the other.
    EXPECT_TRUE(SV_EntityStuckTest(a));
    EXPECT_TRUE(SV_EntityStuckTest(b));
    Set3(b, ENT_ORIGIN, 200, 0, 40);
    // Without this link the area lists would keep the old bounds and the boxes would still count
    // as overlapping.
    SV_LinkEntity(b, 0);
    EXPECT_FALSE(SV_EntityStuckTest(a));
    EXPECT_FALSE(SV_EntityStuckTest(b));
    Set3(b, ENT_ORIGIN, 8, 0, 40);
    SV_LinkEntity(b, 0);
    EXPECT_TRUE(SV_EntityStuckTest(a));
    SV_UnlinkFromArea(b);
    // The other box's origin has not changed; being out of the lists is enough to make it
    // invisible to the test.
    EXPECT_FALSE(SV_EntityStuckTest(a));
    SV_LinkEntity(b, 0);
    EXPECT_TRUE(SV_EntityStuckTest(a));
    ED_Release(b);
    EXPECT_FALSE(SV_EntityStuckTest(a));
    // A slot used again after the free is linked afresh.
    edict *c = SpawnPlayerBox(MOVETYPE_WALK, -8, 0, 40);
    EXPECT_TRUE(SV_EntityStuckTest(a));
    EXPECT_TRUE(SV_EntityStuckTest(c));
    // Sunk into the floor, the world alone decides.
    Set3(a, ENT_ORIGIN, 300, 300, 0);
    SV_LinkEntity(a, 0);
    EXPECT_TRUE(SV_EntityStuckTest(a));
    EXPECT_FALSE(SV_EntityStuckTest(c));
    // A full trace through where the boxes were still hits the one that is there.
    const float zero[3] = {0, 0, 0};
    const float from[3] = {-100, 0, 40}, to[3] = {100, 0, 40};
    EXPECT_EQ(SV_TraceMove(from, zero, zero, to, MOVE_NORMAL, nullptr).ent, c);
}

} // namespace
