// The relink: interpolation between the last two messages, jumps, vanished entities, the visible
// list and the automatic effects of effect words and model flags.
#include "client_env.h"
#include "model/model.h"

#include <cmath>

using namespace clienttest;

namespace {

class RelinkTest : public ClientFixture {
  protected:
    Model model{};

    void SetUp() override {
        ClientFixture::SetUp();
        Cvar_Set("cl_nolerp", "0");
        model.type = mod_alias;
        cl.model_precache[1] = &model;
        cl.viewentity = 1;
        CL_ClearTempEffects();
        cl_numvisedicts = 0;
    }

    // One server message: its time, then an update of each entity at its origin and yaw.
    struct At {
        int entity;
        float x, yaw;
    };
    void Message(float time, std::initializer_list<At> ents) {
        Msg m;
        m.B(svc_time).F(time);
        for (const At &e : ents)
            // bits: more (0x1), origin x (0x2), yaw (0x10), model (0x400)
            m.B(0x80 | 0x02 | 0x10 | 0x01).B(0x04).B(e.entity).B(1).C(e.x).A(e.yaw);
        ASSERT_EQ(Parse(m.Bytes()), "");
    }
    // A first message and the frame that shows it: new entities stand at their first place.
    void FirstMessage(float time, std::initializer_list<At> ents) {
        Message(time, ents);
        cl.time = time;
        CL_RefreshEntities();
    }
    static bool Visible(const ClientEntity *e) {
        for (int i = 0; i < cl_numvisedicts; i++)
            if (cl_visedicts[i] == e) return true;
        return false;
    }
    static const DynamicLight *LightKeyed(int key) {
        for (const DynamicLight &l : cl_dlights)
            if (l.key == key && l.radius > 0) return &l;
        return nullptr;
    }
};

TEST_F(RelinkTest, LerpFraction) {
    struct Case {
        double m0, m1, time;
        float frac;
        double timeAfter, m1After;
    } cases[] = {
        {2.0, 2.0, 1.5, 1, 2.0, 2.0},       // no span: newest time
        {2.0, 1.9, 1.95, 0.5f, 1.95, 1.9},  // inside the span
        {2.0, 1.0, 1.95, 0.5f, 1.95, 1.9},  // spans are at most 0.1 s
        {2.0, 1.9, 1.8995, 0, 1.8995, 1.9}, // a little early: kept
        {2.0, 1.9, 1.5, 0, 1.9, 1.9},       // far too early: pulled up
        {2.0, 1.9, 2.0005, 1, 2.0005, 1.9}, // a little late: kept
        {2.0, 1.9, 3.0, 1, 2.0, 1.9},       // far too late: pulled back
    };
    for (const Case &c : cases) {
        cl.mtime[0] = c.m0;
        cl.mtime[1] = c.m1;
        cl.time = c.time;
        EXPECT_NEAR(CL_ComputeLerpFraction(), c.frac, 1e-4) << c.time;
        EXPECT_NEAR(cl.time, c.timeAfter, 1e-9) << c.time;
        EXPECT_NEAR(cl.mtime[1], c.m1After, 1e-9) << c.time;
    }
    Cvar_Set("cl_nolerp", "1");
    cl.mtime[0] = 2.0;
    cl.mtime[1] = 1.9;
    cl.time = 1.95;
    EXPECT_EQ(CL_ComputeLerpFraction(), 1);
    EXPECT_EQ(cl.time, 2.0);
}

TEST_F(RelinkTest, EntitiesSlideBetweenMessagesAndJumpOverLongMoves) {
    FirstMessage(1.0f, {{2, 0, 170}, {3, 0, 0}});
    Message(1.05f, {{2, 40, 190}, {3, 150, 0}});
    cl.time = 1.025;
    CL_RefreshEntities();
    const ClientEntity &slide = cl_entities[2], &jump = cl_entities[3];
    EXPECT_NEAR(slide.origin[0], 20, 0.01);
    // 170 to 190 (sent as -170) turns the short way through 180.
    float yaw = fmodf(slide.angles[1] + 360, 360);
    EXPECT_GT(yaw, 170);
    EXPECT_LT(yaw, 190);
    EXPECT_FLOAT_EQ(jump.origin[0], 150);
    EXPECT_TRUE(Visible(&slide));
    EXPECT_TRUE(Visible(&jump));
    // Trail origins remember the previous frames' origins.
    cl.time = 1.05;
    CL_RefreshEntities();
    EXPECT_NEAR(slide.trail_origins[0][0], 20, 0.01);
    EXPECT_NEAR(slide.origin[0], 40, 0.01);
}

TEST_F(RelinkTest, NoLerpTakesTheNewestPositions) {
    Cvar_Set("cl_nolerp", "1");
    FirstMessage(1.0f, {{2, 0, 0}});
    Message(1.05f, {{2, 40, 90}});
    cl.time = 1.025;
    CL_RefreshEntities();
    EXPECT_FLOAT_EQ(cl_entities[2].origin[0], 40);
    EXPECT_FLOAT_EQ(cl_entities[2].angles[1], 90);
    EXPECT_EQ(cl.time, cl.mtime[0]);
}

TEST_F(RelinkTest, AbsentEntitiesVanishAndReturnSnapped) {
    FirstMessage(1.0f, {{2, 0, 0}, {3, 0, 0}});
    Message(1.05f, {{2, 10, 0}, {3, 10, 0}});
    cl.time = 1.05;
    CL_RefreshEntities();
    Message(1.1f, {{2, 20, 0}});
    cl.time = 1.075;
    cl_entities[3].lerp_words[0] = 5;
    CL_RefreshEntities();
    EXPECT_EQ(cl_entities[3].model, nullptr);
    EXPECT_EQ(cl_entities[3].lerp_words[0], 0);
    EXPECT_FALSE(Visible(&cl_entities[3]));
    // Back after a gap: at its new place at once, not sliding from the old one.
    Message(1.15f, {{2, 30, 0}, {3, 90, 0}});
    cl.time = 1.125;
    CL_RefreshEntities();
    EXPECT_FLOAT_EQ(cl_entities[3].origin[0], 90);
    EXPECT_TRUE(Visible(&cl_entities[3]));
    EXPECT_EQ(cl_entities[3].forcelink, 0);
}

TEST_F(RelinkTest, ViewEntityIsDrawnOnlyWithTheChaseCamera) {
    static Cvar chase = {"chase_active", "0"};
    if (!Cvar_Find("chase_active")) Cvar_RegisterVariable(&chase);
    Cvar_Set("chase_active", "0");
    Message(1.0f, {{1, 0, 0}, {2, 0, 0}});
    cl.time = 1.0;
    CL_RefreshEntities();
    EXPECT_FALSE(Visible(&cl_entities[1]));
    EXPECT_TRUE(Visible(&cl_entities[2]));
    Cvar_Set("chase_active", "1");
    CL_RefreshEntities();
    EXPECT_TRUE(Visible(&cl_entities[1]));
    Cvar_Set("chase_active", "0");

    // Effect word 20 keeps an entity off the list.
    cl_entities[2].effects3 = 20;
    CL_RefreshEntities();
    EXPECT_FALSE(Visible(&cl_entities[2]));
}

TEST_F(RelinkTest, DemoPlaybackInterpolatesTheViewAngles) {
    cls.demoplayback = 1;
    cl.mviewangles[1][1] = 350;
    cl.mviewangles[0][1] = 10;
    cl.mviewangles[1][0] = 10;
    cl.mviewangles[0][0] = 20;
    cl.mtime[1] = 1.0;
    cl.mtime[0] = 1.1;
    cl.time = 1.05;
    CL_RefreshEntities();
    EXPECT_NEAR(cl.viewangles[1], 360, 1e-3);
    EXPECT_NEAR(cl.viewangles[0], 15, 1e-3);
    cls.demoplayback = 0;
}

TEST_F(RelinkTest, EffectWordsLightsAndSpinning) {
    Message(1.0f, {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    cl.time = 1.0;
    ClientEntity &e2 = cl_entities[2], &e3 = cl_entities[3], &e4 = cl_entities[4];
    e2.effects = 4; // the bright light
    e3.glow_size = 120;
    e3.glow_color[0] = 0.5f;
    e4.effects3 = 29; // full-bright shading
    CL_RefreshEntities();

    const DynamicLight *bright = LightKeyed(2);
    ASSERT_NE(bright, nullptr);
    EXPECT_FLOAT_EQ(bright->radius, 300);
    EXPECT_FLOAT_EQ(bright->origin[2], 16);
    const DynamicLight *glow = LightKeyed(3);
    ASSERT_NE(glow, nullptr);
    EXPECT_FLOAT_EQ(glow->radius, 120);
    EXPECT_FLOAT_EQ(glow->color[0], 0.5f);
    EXPECT_FLOAT_EQ(glow->die, 1.01f);
    EXPECT_FLOAT_EQ(e4.shadecolor[1], 255);

    // The spinning model flag turns by 100 degrees a second.
    model.flags = 8;
    Cvar *bob = Cvar_Find("r_bobbing");
    cl.time = 1.0;
    e2.origin[2] = 0;
    CL_ModelAutoEffects(0, 0, 0, model.flags, &e2, 2);
    EXPECT_NEAR(e2.angles[1], 100, 0.01);
    // Bobbing (on by default) lifts the model by 5 + 5 sin(100 / 90 pi).
    float lift = (!bob || bob->value != 0) ? 5 + 5 * sinf(100.0f / 90 * (float)M_PI) : 0;
    EXPECT_NEAR(e2.origin[2], lift, 0.01);
}

TEST_F(RelinkTest, ScriptedModelsRunTheirOwnEffectWordsToo) {
    model.effectkind = 35;
    model.effectvalues[2] = 1; // spin the yaw
    Message(1.0f, {{2, 0, 45}});
    cl.time = 2.5; // time angle 250
    cl.mtime[0] = cl.mtime[1] = 2.5f;
    for (int i = 0; i < MAX_EDICTS_CL; i++)
        cl_entities[i].msgtime = cl.mtime[0];
    Output().clear();
    CL_RefreshEntities();
    EXPECT_NEAR(cl_entities[2].angles[1], 250, 0.01);
    EXPECT_NE(Output().find(" and 4 is 1 \n"), std::string::npos);
}

TEST_F(RelinkTest, VisibleListStopsAtItsSize) {
    for (int i = 1; i < MAX_EDICTS_CL; i++) {
        ClientEntity &e = cl_entities[i];
        e.model = &model;
        e.msgtime = 0;
    }
    cl.num_entities = MAX_EDICTS_CL;
    cl.viewentity = 0;
    CL_RefreshEntities();
    EXPECT_EQ(cl_numvisedicts, MAX_VISEDICTS);
    EXPECT_EQ(cl_visedicts[MAX_VISEDICTS - 1], &cl_entities[MAX_VISEDICTS]);
}

} // namespace
