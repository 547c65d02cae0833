// View effects and the chase camera: roll, bob, damage kick (from a damage message written with
// the message writers), the colour shifts and their blend, stair smoothing, the weapon sway, the
// offsets and their clamp, pitch drift, and the view-mode cycle.
#include "client.h"
#include "mapc.h"
#include "core.h"
#include "render.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

class ViewEffectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool done;
        if (!done) {
            done = true;
            sys_fatalHook = ThrowFatal;
            static char empty[] = "";
            static char *argv[] = {empty};
            COM_SetupArgs(argv, 1);
            static std::vector<byte> heap((size_t)16 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Cvar_RegisterVariable(&developer);
            V_Startup();
            Chase_Startup();
            Con_Setup();
            if (!Cvar_Find("cl_forwardspeed")) Cvar_RegisterVariable(&cl_forwardspeed);
            static Cvar drawviewmodel = {"r_drawviewmodel", "1"};
            if (!Cvar_Find("r_drawviewmodel")) Cvar_RegisterVariable(&drawviewmodel);
        }
        cl = ClientState{};
        cl.viewentity = 1;
        cl.stats[STAT_HEALTH] = 100;
        cl_entities[1] = ClientEntity{};
        host_frametime = 0.1;
        v_dmg_time = 0;
        v_oldz = 0;
        cls.demoplayback = 0;
        in_noclipAngleHack = 0;
        for (const char *reset :
             {"cl_bob 0", "cl_bobq2 0", "v_idlescale 0", "scr_ofsx 0", "scr_ofsy 0", "scr_ofsz 0",
              "chase_active 0", "firstperson 0", "gl_cshiftpercent 100", "v_cshift 130 80 50 0"})
            Cmd_ExecuteText(src_command, reset);
    }
    static ClientEntity &Player() { return cl_entities[1]; }
};

TEST_F(ViewEffectsTest, RollForSidewaysVelocity) {
    struct Case {
        float yaw;
        float velocity[3];
        float roll;
    } cases[] = {
        {0, {0, -100, 0}, 1}, // moving right at half the roll speed: half the roll angle
        {0, {0, 100, 0}, -1}, // moving left rolls the other way
        {0, {0, -300, 0}, 2}, // beyond the roll speed: the full angle
        {0, {250, 0, 0}, 0},  // straight ahead: none
        {90, {100, 0, 0}, 1}, // yaw 90: +x is to the right
    };
    for (const Case &c : cases) {
        vec3_t angles = {0, c.yaw, 0};
        EXPECT_NEAR(V_RollForVelocity(angles, c.velocity), c.roll, 1e-4) << c.yaw;
    }
}

TEST_F(ViewEffectsTest, BobTable) {
    Cmd_ExecuteText(src_command, "cl_bob 0.02");
    struct Case {
        double time;
        float speed;
        float bob;
    } cases[] = {
        {0.0, 100, 0.6f},    // cycle start: the 30% constant part only
        {0.15, 100, 2.0f},   // quarter period: top of the rise
        {0.45, 100, -0.8f},  // three quarters: bottom of the fall
        {0.75, 100, 2.0f},   // whole periods are removed
        {0.15, 1000, 4.0f},  // limited above
        {0.45, 1000, -7.0f}, // and below
        {0.15, 0, 0.0f},
    };
    for (const Case &c : cases) {
        cl.time = c.time;
        cl.velocity[0] = c.speed * 0.6f;
        cl.velocity[1] = c.speed * 0.8f;
        cl.velocity[2] = 500; // vertical speed does not bob
        EXPECT_NEAR(V_ComputeBob(), c.bob, 1e-4) << c.time << " " << c.speed;
    }
    Cmd_ExecuteText(src_command, "cl_bobcycle 0");
    EXPECT_TRUE(std::isfinite(V_ComputeBob()));
    Cmd_ExecuteText(src_command, "cl_bobcycle 0.6");
    Cmd_ExecuteText(src_command, "cl_bob 0");
    EXPECT_EQ(V_ComputeBob(), 0);
}

// A damage message as the server writes it (svc 19's body).
void FeedDamage(int armor, int blood, const vec3_t from) {
    static byte storage[64];
    sizebuf sb{};
    sb.data = storage;
    sb.maxsize = sizeof storage;
    MSG_PutByte(&sb, armor);
    MSG_PutByte(&sb, blood);
    for (int i = 0; i < 3; i++)
        MSG_PutCoord(&sb, from[i]);
    net_message = sb;
    MSG_StartReading();
    V_ReadDamageMessage();
}

TEST_F(ViewEffectsTest, DamageMessageKicksAndTints) {
    struct Case {
        int armor, blood;
        vec3_t from; // the player stands at the origin facing +x
        int percent;
        int color[3];
        float kickRoll, kickPitch;
    } cases[] = {
        {0, 0, {0, -100, 0}, 30, {255, 0, 0}, 6, 0},           // count 10 at least; from the right
        {40, 20, {100, 0, 0}, 90, {200, 100, 100}, 0, 18},     // armor above blood; from ahead
        {10, 30, {0, 100, 0}, 60, {220, 50, 50}, -12, 0},      // some armor; from the left
        {255, 255, {-100, 0, 0}, 150, {220, 50, 50}, 0, -153}, // the percent stops at 150
    };
    for (const Case &c : cases) {
        cl.cshifts[CSHIFT_DAMAGE] = {};
        cl.time = 7;
        FeedDamage(c.armor, c.blood, c.from);
        const ColorShift &d = cl.cshifts[CSHIFT_DAMAGE];
        EXPECT_EQ(d.percent, c.percent) << c.armor << "/" << c.blood;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(d.destcolor[i], c.color[i]);
        EXPECT_NEAR(v_dmg_roll, c.kickRoll, 1e-3);
        EXPECT_NEAR(v_dmg_pitch, c.kickPitch, 1e-3);
        EXPECT_FLOAT_EQ(v_dmg_time, 0.5f);
        EXPECT_FLOAT_EQ(cl.faceanimtime, 7.2f);
    }

    // The kick fades over the kick time; a dead player's view rolls by 80.
    cl.cshifts[CSHIFT_DAMAGE] = {};
    FeedDamage(0, 0, cases[0].from);
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.angles[2], 6, 1e-4);
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.angles[2], 0.4f / 0.5f * 6, 1e-4);
    cl.stats[STAT_HEALTH] = 0;
    V_ComputeViewDef();
    EXPECT_FLOAT_EQ(r_refdef.angles[2], 80);

    // The tint fades at 150 per second.
    cl.cshifts[CSHIFT_DAMAGE].percent = 150;
    V_RefreshBlend();
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 135);
    for (int i = 0; i < 20; i++)
        V_RefreshBlend();
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 0);
}

TEST_F(ViewEffectsTest, DamageMessageCutShortStillKicks) {
    static byte one[1] = {5};
    net_message = sizebuf{};
    net_message.data = one;
    net_message.maxsize = net_message.cursize = 1;
    MSG_StartReading();
    V_ReadDamageMessage(); // blood and the point read as the message layer's end values
    EXPECT_EQ(cl.cshifts[CSHIFT_DAMAGE].percent, 30);
    EXPECT_FLOAT_EQ(v_dmg_time, 0.5f);
}

TEST_F(ViewEffectsTest, BlendMix) {
    struct Shift {
        int slot;
        ColorShift s;
    };
    struct Case {
        const char *percent;
        std::vector<Shift> shifts;
        float blend[4];
    } cases[] = {
        {"100", {}, {0, 0, 0, 0}},
        {"100", {{CSHIFT_DAMAGE, {{255, 0, 0}, 30}}}, {1, 0, 0, 30 / 255.0f}},
        {"0", {{CSHIFT_DAMAGE, {{255, 0, 0}, 30}}}, {0, 0, 0, 0}},
        {"50", {{CSHIFT_POWERUP, {{0, 0, 255}, 100}}}, {0, 0, 1, 50 / 255.0f}},
        // Lava, then damage mixed over it.
        {"100",
         {{CSHIFT_CONTENTS, {{255, 80, 0}, 150}}, {CSHIFT_DAMAGE, {{255, 0, 0}, 30}}},
         {1, 0.255754f, 0, 0.636678f}},
        // A percentage past 255 saturates the alpha at 1.
        {"100", {{CSHIFT_CONTENTS, {{10, 20, 30}, 300}}}, {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1}},
    };
    for (const Case &c : cases) {
        Cvar_Set("gl_cshiftpercent", c.percent);
        for (auto &s : cl.cshifts)
            s = {};
        for (const Shift &s : c.shifts)
            cl.cshifts[s.slot] = s.s;
        V_MixColorShifts();
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(v_blend[i], c.blend[i], 1e-4)
                << c.percent << " " << c.shifts.size() << " [" << i << "]";
    }
}

TEST_F(ViewEffectsTest, ContentsPowerupAndBonusShifts) {
    struct Contents {
        int contents;
        ColorShift s;
    } contents[] = {{CONTENTS_LAVA, {{255, 80, 0}, 150}},  {CONTENTS_SLIME, {{0, 25, 5}, 150}},
                    {CONTENTS_WATER, {{130, 80, 50}, 64}}, {CONTENTS_SKY, {{130, 80, 50}, 64}},
                    {CONTENTS_EMPTY, {{130, 80, 50}, 0}},  {CONTENTS_SOLID, {{130, 80, 50}, 0}}};
    for (const Contents &c : contents) {
        V_SelectContentsShift(c.contents);
        const ColorShift &s = cl.cshifts[CSHIFT_CONTENTS];
        EXPECT_EQ(s.percent, c.s.percent) << c.contents;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(s.destcolor[i], c.s.destcolor[i]) << c.contents;
    }
    // v_cshift sets the empty-space shift; missing values count 0.
    Cmd_ExecuteText(src_command, "v_cshift 10 20");
    V_SelectContentsShift(CONTENTS_EMPTY);
    EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].destcolor[0], 10);
    EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].destcolor[1], 20);
    EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].destcolor[2], 0);
    EXPECT_EQ(cl.cshifts[CSHIFT_CONTENTS].percent, 0);

    struct Powerup {
        int items;
        ColorShift s;
    } powerups[] = {{0x400000 | 0x80000, {{0, 0, 255}, 30}},
                    {0x200000, {{0, 255, 0}, 20}},
                    {0x80000 | 0x100000, {{100, 100, 100}, 100}},
                    {0x100000, {{255, 255, 0}, 30}}};
    for (const Powerup &p : powerups) {
        cl.items = p.items;
        V_RefreshBlend();
        const ColorShift &s = cl.cshifts[CSHIFT_POWERUP];
        EXPECT_EQ(s.percent, p.s.percent) << std::hex << p.items;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(s.destcolor[i], p.s.destcolor[i]);
    }
    cl.items = 0;
    V_RefreshBlend();
    EXPECT_EQ(cl.cshifts[CSHIFT_POWERUP].percent, 0);
    EXPECT_EQ(cl.cshifts[CSHIFT_POWERUP].destcolor[0], 255); // the colour is kept

    Cmd_ExecuteText(src_command, "bf");
    EXPECT_EQ(cl.cshifts[CSHIFT_BONUS].percent, 50);
    EXPECT_EQ(cl.cshifts[CSHIFT_BONUS].destcolor[1], 186);
    V_RefreshBlend(); // fades at 100 per second; the change is mixed in
    EXPECT_EQ(cl.cshifts[CSHIFT_BONUS].percent, 40);
    EXPECT_GT(v_blend[3], 0);
}

TEST_F(ViewEffectsTest, StairSmoothing) {
    cl.onground = 1;
    cl.viewheight = 22;
    V_ComputeViewDef(); // standing at z 0
    // A 16-unit step: the view rises at 80 units per second, never more than 12 behind.
    Player().origin[2] = 16;
    cl.oldtime = 1.0;
    cl.time = 1.05;
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.origin[2], 4 + 22 + 1.0f / 32, 1e-4);
    EXPECT_NEAR(cl.viewent.origin[2], 4 + 22, 1e-4);
    cl.oldtime = cl.time;
    cl.time += 0.05;
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.origin[2], 8 + 22 + 1.0f / 32, 1e-4);
    // A 24-unit step is caught up to 12 below at once.
    Player().origin[2] = 40;
    cl.oldtime = cl.time;
    cl.time += 0.05;
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.origin[2], 28 + 22 + 1.0f / 32, 1e-4);
    // In the air the view follows at once.
    cl.onground = 0;
    Player().origin[2] = 60;
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.origin[2], 60 + 22 + 1.0f / 32, 1e-4);
}

TEST_F(ViewEffectsTest, OffsetsAreClampedAroundTheEntity) {
    cl.viewheight = 22;
    Cvar_Set("scr_ofsx", "100");
    Cvar_Set("scr_ofsz", "-100");
    V_ComputeViewDef();
    EXPECT_FLOAT_EQ(r_refdef.origin[0], 14);
    EXPECT_FLOAT_EQ(r_refdef.origin[2], -22);
    Cvar_Set("scr_ofsx", "-5");
    Cvar_Set("scr_ofsz", "100");
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.origin[0], -5 + 1.0f / 32, 1e-4);
    EXPECT_FLOAT_EQ(r_refdef.origin[2], 30);
}

TEST_F(ViewEffectsTest, WeaponSwayGrowsStandingAndFadesRunning) {
    Cvar_Set("cl_bob", "0.02");
    Cvar_Set("cl_bobq2", "2");
    Cvar_Set("scr_ofsy", "-0.5");
    for (int i = 0; i < 120; i++)
        V_ComputeViewDef();
    EXPECT_NEAR(cl.swayamplitude, 1.0f, 0.011f);
    EXPECT_NEAR(cl.swayphase, 120 * 0.0125f, 1e-3);
    EXPECT_NEAR(scr_ofsy.value, -0.5f * powf(0.99f, 120), 1e-3);
    EXPECT_STREQ(scr_ofsy.string, "-0.5"); // the text stays

    cl.velocity[0] = 200;
    cl.time = 0.15;
    for (int i = 0; i < 150; i++)
        V_ComputeViewDef();
    EXPECT_LT(cl.swayamplitude, 0.01f);
    EXPECT_NEAR(scr_ofsy.value, -1.0f, 0.011f);

    // A new level clears the client state and with it the sway.
    cl = ClientState{};
    cl.viewentity = 1;
    cl.stats[STAT_HEALTH] = 100;
    V_ComputeViewDef();
    EXPECT_NEAR(cl.swayphase, 0.0125f, 1e-5);
}

TEST_F(ViewEffectsTest, PunchAndIdleSwaySpareTheWeapon) {
    cl.punchangle[0] = -4;
    Cvar_Set("v_idlescale", "1");
    cl.time = 1.0;
    V_ComputeViewDef();
    float pitchSway = sinf(1.0f * v_ipitch_cycle.value) * v_ipitch_level.value;
    EXPECT_NEAR(r_refdef.angles[0], pitchSway - 4, 1e-4);
    EXPECT_NEAR(cl.viewent.angles[0], -pitchSway - pitchSway, 1e-4)
        << "the weapon pitch is minus the view's, sway removed";
}

TEST_F(ViewEffectsTest, PitchDriftCentres) {
    cl.onground = 1;
    cl.time = 2;
    cl.laststop = 1;
    cl.nodrift = 1;
    cl.viewangles[0] = 20;
    Cmd_ExecuteText(src_command, "centerview");
    EXPECT_EQ(cl.nodrift, 0);
    EXPECT_FLOAT_EQ(cl.pitchvel, 500);
    host_frametime = 0.01;
    V_AutoPitchDrift();
    EXPECT_FLOAT_EQ(cl.viewangles[0], 15);
    EXPECT_FLOAT_EQ(cl.pitchvel, 505);
    // The speed grows each frame; the last step lands on the ideal pitch and stops.
    for (int i = 0; i < 10; i++)
        V_AutoPitchDrift();
    EXPECT_FLOAT_EQ(cl.viewangles[0], 0);
    EXPECT_FLOAT_EQ(cl.pitchvel, 0);
    // Running forward long enough restarts the drift after a stop.
    V_HaltPitchDrift();
    cl.cmd.forwardmove = cl_forwardspeed.value;
    cl.time = 3;
    for (int i = 0; i < 14; i++)
        V_AutoPitchDrift();
    EXPECT_EQ(cl.nodrift, 1); // not yet v_centermove seconds
    for (int i = 0; i < 3; i++)
        V_AutoPitchDrift();
    EXPECT_EQ(cl.nodrift, 0);
    // In the air nothing drifts.
    cl.onground = 0;
    cl.viewangles[0] = 10;
    V_AutoPitchDrift();
    EXPECT_FLOAT_EQ(cl.viewangles[0], 10);
}

TEST_F(ViewEffectsTest, IntermissionPausedAndForcedConsole) {
    // The 3D view itself needs a world; the view it was given is what counts here.
    auto Draw = [] {
        try {
            V_DrawView();
        } catch (const HostErrorException &) {
        }
    };
    Player().origin[0] = 100;
    Player().angles[1] = 45;
    cl.viewangles[1] = 10;
    cl.viewent.model = reinterpret_cast<Model *>(&cl); // any non-null model
    cl.intermission = 1;
    cl.time = 2;
    Draw();
    EXPECT_FLOAT_EQ(r_refdef.origin[0], 100);
    // The idle sway at full scale whatever v_idlescale says.
    EXPECT_NEAR(r_refdef.angles[1], 45 + sinf(2 * v_iyaw_cycle.value) * v_iyaw_level.value, 1e-4);
    EXPECT_EQ(cl.viewent.model, nullptr);

    cl.intermission = 0;
    cl.paused = 1;
    Draw(); // the previous view again
    EXPECT_FLOAT_EQ(r_refdef.origin[0], 100);
    cl.paused = 0;
    console_forced_up = 1;
    Draw();
    EXPECT_FLOAT_EQ(r_refdef.origin[0], 100);
    console_forced_up = 0;
    Draw();
    EXPECT_NEAR(r_refdef.origin[0], 100 + 1.0f / 32, 1e-4);
    EXPECT_FLOAT_EQ(r_refdef.angles[1], 10);
}

TEST_F(ViewEffectsTest, ChaseCameraAndViewModes) {
    cl.viewheight = 0;
    Player().origin[0] = 0;
    Cvar_Set("chase_active", "1");
    cl.viewangles[1] = 0;
    V_ComputeViewDef();
    // Behind by chase_back along the view's horizontal forward, up by chase_up.
    EXPECT_NEAR(r_refdef.origin[0], 1.0f / 32 - 100, 1e-3);
    EXPECT_NEAR(r_refdef.origin[2], 1.0f / 32 + 16, 1e-3);
    // Aim: nothing hit within 4096, so the aim point lies along the view and the pitch stays.
    EXPECT_NEAR(r_refdef.angles[0], 0, 1e-3);
    cl.viewangles[0] = 30;
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.angles[0], atanf(sinf(30 * (float)M_PI / 180)) * 180 / (float)M_PI, 1e-3);
    Cvar_Set("chase_active", "0");

    auto state = [] {
        return std::string(firstperson.string) + chase_active.string + Cvar_Find("r_drawviewmodel")->string +
               scr_ofsx.string;
    };
    EXPECT_EQ(state(), "0010");
    Cmd_ExecuteText(src_command, "toggleviewmode");
    EXPECT_EQ(state(), "1009"); // body view
    Cmd_ExecuteText(src_command, "toggleviewmode");
    EXPECT_EQ(state(), "0110"); // chase
    Cmd_ExecuteText(src_command, "toggleviewmode");
    EXPECT_EQ(state(), "0010"); // normal again
}

// The chase camera against a compiled room: the aim trace and the pull-in to the wall behind.
const char *kChaseRoom = R"(
{
"classname" "worldspawn"
brush solid -256 -256 -16  256 256 0  floor1
brush solid -256 -256 256  256 256 272  ceil1
brush solid -272 -256 0  -256 256 256  wall1
brush solid 256 -256 0  272 256 256  wall1
brush solid -256 -272 0  256 -256 256  wall1
brush solid -256 256 0  256 272 256  wall1
brush solid -60 -256 0  -50 256 256  wall2
}
{
"classname" "info_player_start"
"origin" "0 0 32"
}
)";

TEST_F(ViewEffectsTest, ChaseCameraTracesTheWorld) {
    static Model *room;
    if (!room) {
        Mod_Init();
        R_BuildNoTexture();
        mapc::Options o;
        o.vis = false;
        mapc::Result r = mapc::Compile(kChaseRoom, o);
        ASSERT_TRUE(r.ok) << r.error;
        sys_dedicated = 1; // no GL in this test: load as a dedicated server does
        room = Mod_NameSlot("maps/chase.bsp");
        room->pendingload = 0;
        Mod_LoadBrushModel(room, r.bsp.data(), (int)r.bsp.size());
        sys_dedicated = 0;
    }
    cl.worldmodel = room;
    Player().origin[2] = 32;
    cl.viewheight = 0;
    Cvar_Set("chase_active", "1");

    // A wall 50 units behind pulls the camera in from 100 to the wall's surface.
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.origin[0], -50, 0.1f);
    // The impact lies on the line up to the camera spot: half-way, half of chase_up.
    EXPECT_NEAR(r_refdef.origin[2], 32 + 1.0f / 32 + 8, 0.1f);
    EXPECT_NEAR(r_refdef.angles[0], 0, 1e-3);

    // Facing the other way there is room: the full distance.
    cl.viewangles[1] = 180;
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.origin[0], 100 + 1.0f / 32, 1e-3);

    // Straight down: the aim point is the floor 32 below, so the pitch comes from that trace.
    cl.viewangles[0] = 90;
    V_ComputeViewDef();
    EXPECT_NEAR(r_refdef.angles[0], 45, 0.5f);
    cl.worldmodel = nullptr;
}

} // namespace
