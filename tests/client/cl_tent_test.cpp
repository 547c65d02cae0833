// Temporary entities: payloads read whole or not at all, the beam list, the static-effect pool and
// its fades, the screen and light effects of the explosion types, and the effects program's hooks.
#include "client_env.h"
#include "mapc.h"
#include "progasm.h"
#include "model/model.h"
#include "render/rvars.h"

#include <cmath>

using namespace clienttest;

namespace {

// Each case sends raw server messages through Parse and then reads the global tables they change:
// cl_beams, cl_static_effects, cl_dlights and the cl fields. The base SetUp zeroes cl, so the
// clock and models this fixture needs are set after it. Indices such as record 0 or 1 in the cases
// rely on the tables starting empty.
class TentTest : public ClientFixture {
  protected:
    Model bolt{};

    void SetUp() override {
        ClientFixture::SetUp();
        // Registration outlasts a case while SetUp runs again for the next, so a variable already
        // known is skipped. It has to come before the Cvar_Set calls, which find their variable by
        // name.
        for (Cvar *v : {&extra_fx, &gl_xrayblast, &r_staticfx})
            if (!Cvar_Find(v->name)) Cvar_RegisterVariable(v);
        Cvar_Set("extra_fx", "1");
        Cvar_Set("gl_xrayblast", "1");
        Cvar_Set("r_staticfx", "1");
        // ResetClient does not touch the beams, the static effects or the visible list, so without
        // these three lines they would carry over from the previous case.
        CL_ClearTempEffects();
        CL_ClearStaticEffects();
        cl_numvisedicts = 0;
        bolt.type = mod_alias;
        // UsedBeams counts a record only if its model is set. One shared alias model gives the
        // bolt types something to point at without loading a file.
        for (Model *&m : cl_bolt_models)
            m = &bolt;
        // The end times expected below count from here: a beam ends at 10.2, an explosion light at
        // 10.5. A zeroed record, with end time 0, is already expired.
        cl.time = 10;
        // Parts of the effects are random, such as the creep of a beam's start, and a fixed seed
        // makes a run repeatable.
        Rand_Seed(1);
    }
    void TearDown() override {
        // Programs loaded by LoadFx must not outlive their case: UnknownTypesGoToTheEffectsProgram
        // first expects an error that depends on no effects program being present.
        pr_sets[PR_SET_FX] = ProgSet{};
        pr_sets[PR_SET_SERVER] = ProgSet{};
        ClientFixture::TearDown();
    }

    static int ActiveStatics() {
        int n = 0;
        for (const StaticEffect &e : cl_static_effects)
            n += e.active != 0;
        return n;
    }
    // A record whose time has passed keeps its model, so the end time is compared as well. A beam
    // ending exactly at cl.time still counts.
    static int UsedBeams() {
        int n = 0;
        for (const TempBeam &b : cl_beams)
            n += b.model != nullptr && b.endtime >= cl.time;
        return n;
    }
    // Goes by radius and not by die, so a light past its time still counts while its radius is
    // above zero.
    static int LitLights() {
        int n = 0;
        for (const DynamicLight &l : cl_dlights)
            n += l.radius > 0;
        return n;
    }
    // After the type byte come the owner as a short and two points of three coordinates: 2 + 6 * 2
    // = 14 bytes, the size CutPayloadsApplyNothing lists for type 5.
    static Msg Beam(int type, int entity, vec3_t a, vec3_t b) {
        Msg m;
        m.B(svc_temp_entity).B(type).S(entity).C(a[0]).C(a[1]).C(a[2]).C(b[0]).C(b[1]).C(b[2]);
        return m;
    }
    static Msg Point(int type, float x, float y, float z) {
        Msg m;
        m.B(svc_temp_entity).B(type).C(x).C(y).C(z);
        return m;
    }

    // The effects program, with a server program active beside it as in a local game.
    void LoadFx() {
        // The same assembled bytes go into both program slots. The server's set is selected last,
        // so a case can tell whether running a hook puts the active set back. The program has just
        // two hooks, which lets other types show what happens without one.
        progasm::Result r = progasm::Assemble(R"(include "engine.qasm"
global vector got1
global vector got3
global float calls
global float netmsg
function Te_Snow() {
  store_v parm1, got1
  store_v parm3, got3
  add_f calls, 1, calls
}
function Te_NetworkMessage() {
  add_f netmsg, 1, netmsg
}
)",
                                              {SARDOVIN_SOURCE_DIR "/tools/progs"}, "fx.qasm");
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_GT(PR_LoadProgsetFromMemory("fx.dat", r.bytes.data(), (int)r.bytes.size(), PR_SET_FX,
                                           PROG_LAYOUT_STANDARD),
                  0)
            << Output();
        ASSERT_GT(PR_LoadProgsetFromMemory("progs.dat", r.bytes.data(), (int)r.bytes.size(), PR_SET_SERVER,
                                           PROG_LAYOUT_STANDARD),
                  0)
            << Output();
        ASSERT_TRUE(PR_SelectProgSet(PR_SET_SERVER));
    }
    // pr_globals belongs to the active set, so the value is read before switching back. An unknown
    // name gives NAN, which equals nothing and therefore fails any EXPECT_EQ instead of passing as
    // 0.
    static float FxGlobal(const char *name) {
        int previous = pr_activeset;
        PR_SelectProgSet(PR_SET_FX);
        ProgDef *d = PR_FindGlobalDef(name);
        float v = d ? pr_globals[d->ofs].f : NAN;
        PR_SelectProgSet(previous);
        return v;
    }
};

TEST_F(TentTest, SameOwnerReplacesItsBeamAndAFullListDropsNewOnes) {
    vec3_t a = {0, 0, 0}, b = {0, 0, 64}, c = {32, 0, 0};
    ASSERT_EQ(Parse(Beam(5, 7, a, b).Bytes()), "");
    // Types 5 and 6 differ but the owner is 7 both times, so record 0 is overwritten: its end
    // moves from (0, 0, 64) to (32, 0, 0) and the count stays 1.
    ASSERT_EQ(Parse(Beam(6, 7, a, c).Bytes()), "");
    EXPECT_EQ(UsedBeams(), 1);
    const TempBeam &first = cl_beams[0];
    EXPECT_EQ(first.entity, 7);
    EXPECT_FLOAT_EQ(first.end[0], 32);
    EXPECT_FLOAT_EQ(first.endtime, 10.2f);

    // Owner 7 holds one record already, so MAX_BEAMS - 1 new owners fill the list exactly.
    for (int e = 100; e < 100 + MAX_BEAMS - 1; e++)
        ASSERT_EQ(Parse(Beam(9, e, a, b).Bytes()), "");
    EXPECT_EQ(UsedBeams(), MAX_BEAMS);
    Output().clear();
    // A full list is no parse error: the payload is still consumed, the beam is dropped and a line
    // is printed.
    ASSERT_EQ(Parse(Beam(9, 5000, a, b).Bytes()), "");
    EXPECT_EQ(Output(), "beam list overflow!\n");
    // An owner already in the list still gets its record.
    ASSERT_EQ(Parse(Beam(5, 150, a, c).Bytes()), "");
    // Owner 7 has record 0 and owner 100 record 1, so owner 150 sits in record 51.
    EXPECT_FLOAT_EQ(cl_beams[51].end[0], 32);

    // Expired beams are free records again.
    cl.time = 11;
    Output().clear();
    ASSERT_EQ(Parse(Beam(9, 5000, a, b).Bytes()), "");
    EXPECT_EQ(Output(), "");
    // The earlier beams ended by 10.2 and the clock is at 11, so the one counted is the new beam
    // of owner 5000.
    EXPECT_EQ(UsedBeams(), 1);
}

TEST_F(TentTest, BeamOfTheViewEntityFollowsThePlayer) {
    cl.viewentity = 1;
    cl.num_entities = 2;
    vec3_t a = {0, 0, 0}, b = {0, 0, 200};
    ASSERT_EQ(Parse(Beam(5, 1, a, b).Bytes()), "");
    cl_entities[1].origin[0] = 100;
    cl_entities[1].origin[2] = 50;
    // The player now stands at (100, 0, 50). The update moves the start there and shifts the end
    // by the same amount, from (0, 0, 200) to (100, 0, 250), so the beam keeps its direction and
    // length.
    CL_UpdateTempEffects();
    const TempBeam &beam = cl_beams[0];
    EXPECT_FLOAT_EQ(beam.end[0], 100);
    EXPECT_FLOAT_EQ(beam.end[2], 250);
    EXPECT_FLOAT_EQ(beam.start[0], 100);
    // The start then creeps 1 to 8 units toward the end.
    EXPECT_GE(beam.start[2], 51);
    EXPECT_LE(beam.start[2], 58);
    // The beam lights its end with a light of its own record.
    const DynamicLight *lit = nullptr;
    for (const DynamicLight &l : cl_dlights)
        if (l.key == 9000) lit = &l;
    ASSERT_NE(lit, nullptr);
    EXPECT_FLOAT_EQ(lit->radius, 300);
    EXPECT_FLOAT_EQ(lit->origin[2], 250);
    EXPECT_FLOAT_EQ(lit->color[2], 1.0f);
}

TEST_F(TentTest, BeamSegmentsAreEffectEntitiesOnTheVisibleList) {
    vec3_t a = {0, 0, 0}, b = {0, 0, 300};
    ASSERT_EQ(Parse(Beam(5, 3, a, b).Bytes()), "");
    bool laid = false;
    // An update may lay no segments, so up to 16 are tried. The visible list is emptied before
    // each one because the update appends to it, and the count is compared with cl_numeffects
    // below.
    for (int frame = 0; frame < 16 && !laid; frame++) {
        cl_numvisedicts = 0;
        CL_UpdateTempEffects();
        laid = cl_numeffects > 0;
    }
    ASSERT_TRUE(laid);
    EXPECT_EQ(cl_numvisedicts, cl_numeffects);
    EXPECT_GE(cl_numeffects, 8); // about 290 units in 30-unit steps
    EXPECT_LE(cl_numeffects, 10);
    for (int i = 0; i < cl_numeffects; i++) {
        ClientEntity *e = &cl_effect_entities[i];
        // The list started empty, so the pool entity and its place on the visible list have the
        // same index.
        EXPECT_EQ(cl_visedicts[i], e);
        EXPECT_EQ(e->model, &bolt);
        EXPECT_FLOAT_EQ(e->angles[0], 90); // straight up
        EXPECT_FLOAT_EQ(e->angles[1], 0);
        EXPECT_FLOAT_EQ(e->origin[0], 0);
    }
    EXPECT_FLOAT_EQ(cl_effect_entities[1].origin[2] - cl_effect_entities[0].origin[2], 30);
    // The count starts again every frame.
    cl_beams[0].model = nullptr;
    CL_UpdateTempEffects();
    EXPECT_EQ(cl_numeffects, 0);
}

TEST_F(TentTest, EffectEntitiesStopWhenThePoolOrTheListIsFull) {
    // One place is left on the visible list while the pool is unused: the first call takes that
    // place and the second fails because of the list. Further down the roles are swapped, with an
    // empty list and a used-up pool.
    cl_numvisedicts = MAX_VISEDICTS - 1;
    cl_numeffects = 0;
    ClientEntity *e = CL_NewEffectEntity();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->colormap, host_colormap);
    EXPECT_EQ(CL_NewEffectEntity(), nullptr);
    cl_numvisedicts = 0;
    cl_numeffects = MAX_EFFECT_ENTITIES;
    EXPECT_EQ(CL_NewEffectEntity(), nullptr);

    // A full list ends the whole update on a frame that lays segments: the static effects wait.
    Cvar_Set("gl_xrayblast", "0"); // no static effects of the beam's own
    vec3_t a = {0, 0, 0}, b = {0, 0, 300};
    ASSERT_EQ(Parse(Beam(5, 3, a, b).Bytes()), "");
    // This effect is a probe. It ends in the first update that reaches the static effects, so if
    // it is still active afterwards, the update stopped before them.
    CL_NewProjectile(a, a, 3, SFX_FADE_ONE_FRAME, 10, 1, 0);
    bool skipped = false;
    for (int frame = 0; frame < 16 && !skipped; frame++) {
        cl_numvisedicts = MAX_VISEDICTS;
        CL_UpdateTempEffects();
        skipped = ActiveStatics() == 1;
        // The probe was used up because this update laid no segments, so the next try needs a new
        // one.
        if (!skipped) CL_NewProjectile(a, a, 3, SFX_FADE_ONE_FRAME, 10, 1, 0);
    }
    EXPECT_TRUE(skipped);
}

TEST_F(TentTest, StaticEffectFades) {
    vec3_t o = {1, 2, 3};
    struct Case {
        int fade;
        float scale, lifetime;
        // Time moves 0.1 per frame from 10. With a lifetime of 0.25 the end is 10.25: the effect
        // is active at 10.1 and 10.2 and gone at 10.3, which makes 2 frames. The one-frame fade
        // ends in its first update and so counts 0.
        int framesActive; // frames after which it is still active (-1: never ends within 20)
    } cases[] = {
        {SFX_FADE_ONE_FRAME, 1, 43, 0},
        {SFX_FADE_STEP, 0.35f, 43, 2}, // 0.25, 0.15 then 0.05 < 0.1
        {SFX_FADE_AT_END, 1, 0.25f, 2},
        {7, 1, 0, -1}, // any other fade never ends
    };
    for (const Case &c : cases) {
        CL_ClearStaticEffects();
        cl.time = 10;
        CL_NewProjectile(o, o, 3, c.fade, c.lifetime, c.scale, 2);
        ASSERT_EQ(ActiveStatics(), 1);
        EXPECT_EQ(cl_static_effects[0].extra, 2);
        int frames = 0;
        while (frames < 20) {
            // The clock moves before the update, so the first update already sees 10.1.
            cl.time += 0.1;
            CL_UpdateStaticEffects();
            if (!cl_static_effects[0].active) break;
            frames++;
        }
        // Reaching the limit of 20 frames is turned into the table's -1.
        EXPECT_EQ(frames == 20 ? -1 : frames, c.framesActive) << "fade " << c.fade;
    }

    // Fade 3 shrinks in proportion to the time left.
    CL_ClearStaticEffects();
    cl.time = 10;
    CL_NewProjectile(o, o, 3, SFX_FADE_TOWARD_END, 4, 1, 2);
    cl.time = 11;
    CL_UpdateStaticEffects();
    // The end is at 14, so 3 seconds are left at time 11. The expected scale is 1 - 1 / 3.001,
    // about 0.667, and not the 0.75 that a straight line over 4 seconds would give.
    EXPECT_NEAR(cl_static_effects[0].scale, 1 - 1 / 3.001f, 1e-4);

    // With r_staticfx 0 nothing fades; it resumes when set again.
    CL_ClearStaticEffects();
    CL_NewProjectile(o, o, 3, SFX_FADE_ONE_FRAME, 43, 1, 2);
    Cvar_Set("r_staticfx", "0");
    // Both ways into the fading are tried, the direct call and the one through
    // CL_UpdateTempEffects, and neither may end the one-frame effect.
    CL_UpdateStaticEffects();
    CL_UpdateTempEffects();
    EXPECT_EQ(ActiveStatics(), 1);
    Cvar_Set("r_staticfx", "1");
    CL_UpdateStaticEffects();
    EXPECT_EQ(ActiveStatics(), 0);
}

TEST_F(TentTest, StaticEffectPoolOverflowDropsTheEffect) {
    vec3_t o = {0, 0, 0};
    // No update runs in this case, so nothing expires and the pool fills exactly. The empty output
    // shows that the last place can still be used.
    for (int i = 0; i < MAX_STATIC_EFFECTS; i++)
        CL_NewProjectile(o, o, 1, 0, 43, 1, 0);
    EXPECT_EQ(Output(), "");
    CL_NewProjectile(o, o, 1, 0, 43, 1, 0);
    EXPECT_EQ(Output(), "OVERFLOW: PRJ flood\n");
    EXPECT_EQ(ActiveStatics(), MAX_STATIC_EFFECTS);
}

TEST_F(TentTest, StaticEffectPrototype) {
    Msg m;
    // The byte after type 49 is the version. Origin and vector follow, then kind 7, the fade, the
    // lifetime in seconds, the scale in hundredths and the extra value: 10 + 5 gives end time 15,
    // and 150 gives scale 1.5.
    m.B(svc_temp_entity).B(49).B(1).C(8).C(16).C(-24).C(1).C(2).C(3).B(7).B(SFX_FADE_AT_END).B(5).B(150).B(9);
    ASSERT_EQ(Parse(m.Bytes()), "");
    ASSERT_EQ(ActiveStatics(), 1);
    const StaticEffect &e = cl_static_effects[0];
    EXPECT_EQ(e.kind, 7);
    EXPECT_EQ(e.fade, SFX_FADE_AT_END);
    EXPECT_FLOAT_EQ(e.scale, 1.5f);
    EXPECT_FLOAT_EQ(e.endtime, 15);
    EXPECT_FLOAT_EQ(e.origin[2], -24);
    EXPECT_FLOAT_EQ(e.vector[1], 2);
    EXPECT_EQ(e.extra, 9);

    EXPECT_EQ(Parse(Msg().B(svc_temp_entity).B(49).B(2).Bytes()), "StaticFX proto unsuported version 2 \n");
    // With the message ending at the type byte, the version reads as -1 and takes the same error
    // path as a wrong version. The effect made above stays the only one.
    EXPECT_EQ(Parse(Msg().B(svc_temp_entity).B(49).Bytes()), "StaticFX proto unsuported version -1 \n");
    EXPECT_EQ(ActiveStatics(), 1);
}

TEST_F(TentTest, ExplosionTintsKicksAndLights) {
    cl.cshifts[CSHIFT_BONUS].percent = 5;
    ASSERT_EQ(Parse(Point(3, 64, 0, 8).Bytes()), "");
    const ColorShift &bonus = cl.cshifts[CSHIFT_BONUS];
    EXPECT_EQ(bonus.destcolor[0], 215);
    EXPECT_EQ(bonus.destcolor[1], 126);
    EXPECT_EQ(bonus.destcolor[2], 112);
    EXPECT_EQ(bonus.percent, 15);
    EXPECT_FLOAT_EQ(cl.punchangle[0], 1);
    ASSERT_EQ(LitLights(), 1);
    const DynamicLight &l = cl_dlights[0];
    EXPECT_FLOAT_EQ(l.origin[0], 64);
    EXPECT_FLOAT_EQ(l.radius, 500);
    EXPECT_FLOAT_EQ(l.decay, 200);
    EXPECT_FLOAT_EQ(l.die, 10.5f);
    EXPECT_EQ(ActiveStatics(), 1);
    EXPECT_EQ(cl_static_effects[0].kind, 10);

    // The tar explosion's light is magenta.
    ASSERT_EQ(Parse(Point(4, 0, 0, 0).Bytes()), "");
    // The clock has not moved, so the first light, which dies at 10.5, keeps record 0 and this one
    // takes record 1.
    ASSERT_EQ(LitLights(), 2);
    EXPECT_FLOAT_EQ(cl_dlights[1].radius, 300);
    EXPECT_FLOAT_EQ(cl_dlights[1].color[0], 1);
    EXPECT_FLOAT_EQ(cl_dlights[1].color[1], 0);
    EXPECT_FLOAT_EQ(cl_dlights[1].color[2], 1);
}

TEST_F(TentTest, ExtraEffectsMakeStaticEffectsOnlyWhenOn) {
    struct {
        // The number of static effects expected with extra_fx on. Type 10 makes two, while types 2
        // and 19 make none under either setting.
        int type, withExtra;
    } cases[] = {{0, 1}, {1, 1}, {3, 1}, {10, 2}, {11, 1}, {2, 0}, {19, 0}};
    for (const char *setting : {"1", "0"}) {
        Cvar_Set("extra_fx", setting);
        for (auto &c : cases) {
            // Clearing before each message makes the count belong to that type alone.
            CL_ClearStaticEffects();
            ASSERT_EQ(Parse(Point(c.type, 0, 0, 0).Bytes()), "") << c.type;
            EXPECT_EQ(ActiveStatics(), setting[0] == '1' ? c.withExtra : 0)
                << "type " << c.type << " extra_fx " << setting;
        }
    }
}

TEST_F(TentTest, CutPayloadsApplyNothing) {
    const std::string bad = "CL_ParseServerMessage: Bad server message";
    // Payload sizes after the type byte.
    struct {
        int type, bytes;
    } cases[] = {{0, 6},   {3, 6},   {4, 6},   {5, 14},  {12, 8}, {14, 14},
                 {17, 18}, {18, 24}, {48, 16}, {49, 18}, {52, 20}};
    for (auto &c : cases) {
        CL_ClearTempEffects();
        CL_ClearStaticEffects();
        memset(cl_dlights, 0, sizeof cl_dlights);
        memset(&cl.cshifts, 0, sizeof cl.cshifts);
        std::vector<byte> msg = {svc_temp_entity, (byte)c.type};
        if (c.type == 49) msg.push_back(1);
        // The message stops one byte short of its payload. Type 5 gets 15 bytes: the command, the
        // type and 13 of its 14. For type 48 the 16 are owner, points, flags and the closing zero
        // of an empty name, so the cut removes the name.
        while ((int)msg.size() < 2 + c.bytes - 1)
            msg.push_back(1);
        EXPECT_EQ(Parse(msg), bad) << c.type;
        // None of the four terms can cancel another in practice, so a sum of 0 means no beam,
        // static effect, light or tint was applied from the part that did arrive.
        EXPECT_EQ(UsedBeams() + ActiveStatics() + LitLights() + cl.cshifts[CSHIFT_BONUS].percent, 0)
            << c.type;
    }
}

TEST_F(TentTest, NamedBeamModelsMustExistAndStayInTheGame) {
    Model *star = Mod_NameSlot("progs/star2.mdl");
    // With pendingload at 0 the slot passes for a loaded model, so the name is found without a
    // file on disk.
    star->pendingload = 0;
    star->type = mod_sprite;
    vec3_t a = {0, 0, 0}, b = {10, 0, 0};
    ASSERT_EQ(Parse(Beam(47, 2, a, b).Bytes()), "");
    EXPECT_EQ(cl_beams[0].model, star);

    Msg named;
    // Type 48 carries a flags byte and a model name after the two points. Owner 4 is new, so the
    // beam goes to record 1, behind the type 47 beam of owner 2.
    named.B(svc_temp_entity).B(48).S(4).C(0).C(0).C(0).C(0).C(0).C(64).B(BEAM_NO_ROLL).Str("progs/star2.mdl");
    ASSERT_EQ(Parse(named.Bytes()), "");
    EXPECT_EQ(cl_beams[1].model, star);
    EXPECT_EQ(cl_beams[1].flags, BEAM_NO_ROLL);

    const int known = mod_numknown;
    // A missing file, a path that climbs out of the game directory and an absolute path end in the
    // same error, and none of them may leave a slot or a beam behind.
    for (const char *name : {"progs/missing.mdl", "../progs/star2.mdl", "/etc/passwd"}) {
        Msg m;
        m.B(svc_temp_entity).B(48).S(5).C(0).C(0).C(0).C(0).C(0).C(64).B(0).Str(name);
        EXPECT_EQ(Parse(m.Bytes()), std::string("Mod_NumForName: ") + name + " not found");
    }
    EXPECT_EQ(mod_numknown, known) << "names of nothing take no model slot";
    EXPECT_EQ(UsedBeams(), 2);
}

TEST_F(TentTest, UnknownTypesGoToTheEffectsProgram) {
    EXPECT_EQ(Parse(Msg().B(svc_temp_entity).B(30).Bytes()), "CL_ParseTEnt: bad type");
    EXPECT_EQ(Parse(Msg().B(svc_temp_entity).B(53).Bytes()), "CL_ParseTEnt: bad type");
    LoadFx();
    // Nothing after the type byte is read for it: the next byte is the next command.
    EXPECT_EQ(Parse(Msg().B(svc_temp_entity).B(30).B(svc_setpause).B(1).Bytes()), "");
    EXPECT_EQ(cl.paused, 1);
    EXPECT_EQ(FxGlobal("netmsg"), 1);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
}

TEST_F(TentTest, HooksSeeTheFirstTwoVectors) {
    LoadFx();
    Msg m;
    // Type 14 is two points and a short. The hook keeps parm1 and parm3, where those points
    // arrive, so got1 must be (1, 2, 3) and got3 (40, 50, 60).
    m.B(svc_temp_entity).B(14).C(1).C(2).C(3).C(40).C(50).C(60).S(12);
    ASSERT_EQ(Parse(m.Bytes()), "");
    EXPECT_EQ(FxGlobal("calls"), 1);
    EXPECT_EQ(FxGlobal("got1_x"), 1);
    EXPECT_EQ(FxGlobal("got1_z"), 3);
    EXPECT_EQ(FxGlobal("got3_x"), 40);
    EXPECT_EQ(FxGlobal("got3_z"), 60);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
    // Types without a hook in the program are no error.
    ASSERT_EQ(Parse(Point(16, 0, 0, 0).Bytes()), "");
}

TEST_F(TentTest, ContentsWithoutAWorldAreEmptyAndBoltWalksEnd) {
    vec3_t p = {1, 2, 3};
    EXPECT_EQ(CL_ContentsAtPoint(p), CONTENTS_EMPTY);
    // Impacts then have no direction to find, and the walk ends for any pair of points.
    ASSERT_EQ(Parse(Point(0, 0, 0, 0).Bytes()), "");
    vec3_t far = {1e30f, 0, 0}, nan = {NAN, 0, 0};
    // These calls have no expectation because returning is the check. A walk that steps until it
    // is close enough could run on forever when the distance is huge or NAN, and the last call has
    // no distance at all.
    R_JaggedBoltTrail(p, far);
    R_JaggedBoltTrail(p, nan);
    R_JaggedBoltTrail(p, p);
}

// Contents come from the client's world, else from the server's.
TEST_F(TentTest, ContentsOfTheClientOrServerWorld) {
    // The model system and the fallback texture are set up once per process, even if this case is
    // repeated.
    static bool once;
    if (!once) {
        once = true;
        Mod_Init();
        R_BuildNoTexture();
    }
    sys_dedicated = 1; // no textures to upload
    mapc::Result r = mapc::Compile(R"({
"classname" "worldspawn"
brush solid -128 -128 -16  128 128 0  floor1
brush solid -128 -128 128  128 128 144  floor1
brush solid -144 -128 -16  -128 128 144  floor1
brush solid 128 -128 -16  144 128 144  floor1
brush solid -144 -144 -16  144 -128 144  floor1
brush solid -144 128 -16  144 144 144  floor1
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
)",
                                   mapc::Options{});
    ASSERT_TRUE(r.ok) << r.error;
    Model *world = Mod_NameSlot("maps/tent.bsp");
    world->pendingload = 0;
    Mod_LoadBrushModel(world, r.bsp.data(), (int)r.bsp.size());
    sys_dedicated = 0;
    // The floor brush spans z -16 to 0 and the ceiling starts at 128, so z -8 is inside solid and
    // z 64 is in the open.
    vec3_t floor = {0, 0, -8}, air = {0, 0, 64};
    // The world is given to the client first and then to the server. Clearing the pointer after
    // each round makes the second round depend on sv.worldmodel alone.
    for (Model **owner : {&cl.worldmodel, &sv.worldmodel}) {
        *owner = world;
        EXPECT_EQ(CL_ContentsAtPoint(floor), CONTENTS_SOLID);
        EXPECT_EQ(CL_ContentsAtPoint(air), CONTENTS_EMPTY);
        // An impact on the floor finds its direction against a real world.
        EXPECT_EQ(Parse(Point(2, 0, 0, 1).Bytes()), "");
        *owner = nullptr;
    }
}

} // namespace
