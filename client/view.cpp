// View effects: the player's view origin and angles each frame (pitch drift, bob, roll, damage
// kick, idle sway, offsets, the weapon model and its sway, stair smoothing), the four colour
// shifts with their blend, and the damage message.
#include "audio.h"
#include "client.h"
#include "render.h"
#include <cmath>
#include <cstring>

// Each call to V_DrawView fills r_refdef and the weapon entity cl.viewent, by the intermission
// path or by V_ComputeViewDef, and then calls the renderer. Damage arrives separately:
// V_ReadDamageMessage leaves a kick in the v_dmg_ variables, which V_ApplyViewRoll plays back and
// runs down over later frames. Tints take another path: writers fill slots of cl.cshifts, and
// V_RefreshBlend fades two of them and mixes all slots into v_blend. V_Startup registers the cvars
// and commands and has to run while Cmd_AddCommand still accepts commands, before host_initialized
// is set.
Cvar v_centermove = {"v_centermove", "0.15"};
Cvar v_centerspeed = {"v_centerspeed", "500"};
Cvar v_iyaw_cycle = {"v_iyaw_cycle", "2"};
Cvar v_iroll_cycle = {"v_iroll_cycle", "0.5"};
Cvar v_ipitch_cycle = {"v_ipitch_cycle", "1"};
Cvar v_iyaw_level = {"v_iyaw_level", "0.3"};
Cvar v_iroll_level = {"v_iroll_level", "0.1"};
Cvar v_ipitch_level = {"v_ipitch_level", "0.3"};
Cvar v_idlescale = {"v_idlescale", "0"};
Cvar crosshair = {"crosshair", "0", CVAR_ARCHIVE};
Cvar cl_crossx = {"cl_crossx", "0"};
Cvar cl_crossy = {"cl_crossy", "0"};
Cvar gl_cshiftpercent = {"gl_cshiftpercent", "100"};
Cvar scr_ofsx = {"scr_ofsx", "0"};
Cvar scr_ofsy = {"scr_ofsy", "0"};
Cvar scr_ofsz = {"scr_ofsz", "0"};
Cvar cl_rollspeed = {"cl_rollspeed", "200"};
Cvar cl_rollangle = {"cl_rollangle", "2.0"};
Cvar cl_bob = {"cl_bob", "0.02"};
Cvar cl_bobcycle = {"cl_bobcycle", "0.6"};
Cvar cl_bobup = {"cl_bobup", "0.5"};
Cvar cl_bobq2 = {"cl_bobq2", "2", CVAR_ARCHIVE};
Cvar cl_stepsound = {"cl_stepsound", "0"};
Cvar gl_fademodels = {"gl_fademodels", "0"};
Cvar v_kicktime = {"v_kicktime", "0.5"};
Cvar v_kickroll = {"v_kickroll", "0.6"};
Cvar v_kickpitch = {"v_kickpitch", "0.6"};
Cvar v_gamma = {"v_gamma", "1", CVAR_ARCHIVE};

float v_blend[4];
// Seconds left of the current damage kick, and its full roll and pitch in degrees at the moment of
// the hit.
float v_dmg_time, v_dmg_roll, v_dmg_pitch;
// The smoothed floor height that trails the view entity's origin while it climbs; V_ComputeViewDef
// lowers the eye by the difference.
float v_oldz;
static float v_oldgamma;

// Not const, because the v_cshift command rewrites it. The last number is a strength out of 255,
// not out of 100: at the default gl_cshiftpercent, 150 covers about 0.59 of the picture.
ColorShift cshift_empty = {{130, 80, 50}, 0};
const ColorShift cshift_water = {{130, 80, 50}, 64};
const ColorShift cshift_slime = {{0, 25, 5}, 150};
const ColorShift cshift_lava = {{255, 80, 0}, 150};

static constexpr float V_PI = 3.14159265358979323846f;
static constexpr float V_INV255 = 0.0039215686f;

// Read from the client start-up's cvars by name (registered after the view).
static float V_NamedValue(const char *name, Cvar *&cache) {
    // A failed lookup leaves the cache null, so the search is repeated on the next call and the
    // value reads as 0 until the cvar exists.
    if (!cache) cache = Cvar_Find(name);
    return cache ? cache->value : 0.0f;
}

// An index outside the entity array falls back to entity 0, so callers can use the result without
// a check.
static ClientEntity *V_ViewEntity() {
    int n = cl.viewentity;
    if (n < 0 || n >= MAX_EDICTS_CL) n = 0;
    return &cl_entities[n];
}

// ---------------------------------------------------------------------------------------------
// Commands.

static void V_CShift_f() {
    // This changes the template; the screen follows when V_SelectContentsShift next copies it into
    // the contents slot.
    cshift_empty.destcolor[0] = Str_ToInt(Cmd_ArgAt(1));
    cshift_empty.destcolor[1] = Str_ToInt(Cmd_ArgAt(2));
    cshift_empty.destcolor[2] = Str_ToInt(Cmd_ArgAt(3));
    cshift_empty.percent = Str_ToInt(Cmd_ArgAt(4));
}

static void V_BonusFlash_f() {
    // The slot is overwritten, so a second pickup restarts the flash at 50 instead of adding to
    // it.
    cl.cshifts[CSHIFT_BONUS] = {{215, 186, 69}, 50};
}

void V_Centerview_f() {
    // A drift halted at this same client time must not restart, or V_HaltPitchDrift would have no
    // effect when both run in one frame.
    if (cl.laststop == cl.time) return;
    // A drift already under way keeps the speed it has built up.
    if (!cl.nodrift && cl.pitchvel) return;
    cl.pitchvel = v_centerspeed.value;
    cl.nodrift = 0;
    cl.driftmove = 0;
}

void V_Startup() {
    Cmd_AddCommand("v_cshift", V_CShift_f);
    Cmd_AddCommand("bf", V_BonusFlash_f);
    Cmd_AddCommand("centerview", V_Centerview_f);
    for (Cvar *v :
         {&v_centermove,     &v_centerspeed,  &v_iyaw_cycle, &v_iroll_cycle, &v_ipitch_cycle, &v_iyaw_level,
          &v_iroll_level,    &v_ipitch_level, &v_idlescale,  &crosshair,     &cl_crossx,      &cl_crossy,
          &gl_cshiftpercent, &scr_ofsx,       &scr_ofsy,     &scr_ofsz,      &cl_rollspeed,   &cl_rollangle,
          &cl_bob,           &cl_bobcycle,    &cl_bobup,     &cl_bobq2,      &cl_stepsound,   &gl_fademodels,
          &v_kicktime,       &v_kickroll,     &v_kickpitch,  &v_gamma})
        Cvar_RegisterVariable(v);
}

// ---------------------------------------------------------------------------------------------
// Roll, bob and pitch drift.

float V_RollForVelocity(const vec3_t angles, const vec3_t velocity) {
    vec3_t forward, right, up;
    AnglesToVectors(angles, forward, right, up);
    // The part of the velocity along the right vector is the sideways speed, and its sign picks
    // the side to lean to. With the defaults, 100 units per second gives 100 * 2 / 200 = 1 degree,
    // and 200 or more gives the full 2. A cl_rollspeed of 0 goes to the second branch, so it never
    // divides.
    float side = velocity[0] * right[0] + velocity[1] * right[1] + velocity[2] * right[2];
    float sign = side < 0 ? -1.0f : 1.0f;
    side = fabsf(side);
    float value = cl_rollangle.value;
    if (side < cl_rollspeed.value)
        side = side * value / cl_rollspeed.value;
    else
        side = value;
    return side * sign;
}

static const char *const v_statNames[15] = {
    "health",  "frags", "weapon",       "ammo",         "armor",         "weapon frame", "shells",  "nails",
    "rockets", "cells", "activeweapon", "totalsecrets", "totalmonsters", "secrets",      "monsters"};

float V_ComputeBob() {
    // Returning here also skips the speed and stat readout further down.
    if (cl_bob.value == 0) return 0;
    float cycle = 0;
    // A zero period would divide by zero and turn the whole view into NaN.
    if (cl_bobcycle.value != 0) {
        // Whole periods are removed to leave a fraction of one: at time 1.5 with a period of 0.6,
        // two periods go, 0.3 remains and cycle is 0.5.
        double periods = trunc(cl.time / cl_bobcycle.value);
        cycle = (float)((cl.time - periods * cl_bobcycle.value) / cl_bobcycle.value);
    }
    // The first cl_bobup part of the period is stretched over 0 to pi and the rest over pi to two
    // pi, so the rise and the fall can differ in length. At 0.5 they are equal, and a cycle of
    // 0.25 gives the top of the sine.
    if (cycle < cl_bobup.value)
        cycle = V_PI * cycle / cl_bobup.value;
    else
        cycle = V_PI + V_PI * (cycle - cl_bobup.value) / (1.0f - cl_bobup.value);

    float bob = sqrtf(cl.velocity[0] * cl.velocity[0] + cl.velocity[1] * cl.velocity[1]) * cl_bob.value;
    // Vertical speed is left out. The result swings between 1.0 and -0.4 times the scaled speed:
    // 320 units per second gives 6.4, so it ranges from 6.4, cut to 4 below, down to -2.56.
    bob = bob * 0.3f + bob * 0.7f * sinf(cycle);
    if (bob > 4)
        bob = 4;
    else if (bob < -7)
        bob = -7;

    static Cvar *showspeed;
    float show = V_NamedValue("mod_showspeed", showspeed);
    if (show != 0) {
        static const vec3_t first = {50, 50, 0}, second = {50, 58, 0};
        HUD_AddTextItem(COM_TempFormat("speed: %5.1f\n", VectorLength(cl.velocity)), first, 255);
        if (show > 1 && show < 15) {
            // The test above keeps the index between 1 and 14, inside v_statNames. A value of
            // exactly 1 shows the speed alone.
            int stat = (int)show;
            HUD_AddTextItem(COM_TempFormat("%s %d\n", v_statNames[stat], cl.stats[stat]), second, 255);
        } else if (show == 15) {
            HUD_AddTextItem(COM_TempFormat("%s\n", CL_MacroLocation()), second, 255);
        }
    }
    return bob;
}

void V_HaltPitchDrift() {
    // V_Centerview_f compares this stamp with the current time.
    cl.laststop = cl.time;
    cl.nodrift = 1;
    cl.pitchvel = 0;
}

void V_AutoPitchDrift() {
    // Drift is dropped in these states, and the forward-movement count starts again from zero
    // afterwards.
    if (in_noclipAngleHack || !cl.onground || cls.demoplayback) {
        cl.driftmove = 0;
        cl.pitchvel = 0;
        return;
    }
    static Cvar *forwardspeed;
    if (cl.nodrift) {
        // While drift is halted, driftmove counts seconds of continuous movement at
        // cl_forwardspeed or more, forwards or backwards. Slowing down resets it; passing
        // v_centermove starts a drift that first moves the view on the next call.
        if (fabsf(cl.cmd.forwardmove) < V_NamedValue("cl_forwardspeed", forwardspeed))
            cl.driftmove = 0;
        else
            cl.driftmove += (float)host_frametime;
        if (cl.driftmove > v_centermove.value) V_Centerview_f();
        return;
    }
    float delta = cl.idealpitch - cl.viewangles[0];
    if (!delta) {
        cl.pitchvel = 0;
        return;
    }
    // The step uses the speed from before this frame's acceleration: at 500 degrees per second and
    // a 0.01 second frame it moves 5 degrees, then the speed becomes 505.
    float move = (float)host_frametime * cl.pitchvel;
    cl.pitchvel += (float)host_frametime * v_centerspeed.value;
    if (delta > 0) {
        // The last step is cut to land exactly on idealpitch. The speed is cleared too, so if
        // idealpitch moves later the drift builds up again from rest.
        if (move > delta) {
            cl.pitchvel = 0;
            move = delta;
        }
        cl.viewangles[0] += move;
    } else {
        if (move > -delta) {
            cl.pitchvel = 0;
            move = -delta;
        }
        cl.viewangles[0] -= move;
    }
}

// ---------------------------------------------------------------------------------------------
// Colour shifts.

void V_ReadDamageMessage() {
    // The reads must keep the message's order, and all five must happen, or whatever follows in
    // the message is read from the wrong place.
    int armor = MSG_GetByte();
    int blood = MSG_GetByte();
    vec3_t from;
    for (int i = 0; i < 3; i++)
        from[i] = MSG_GetCoord();

    // The average of both amounts, but at least 10, so light hits still show. Armor 10 and blood
    // 30 give 20, which adds 60 to the tint.
    float count = (armor + blood) * 0.5f;
    if (count < 10) count = 10;
    cl.faceanimtime = (float)cl.time + 0.2f;

    ColorShift &damage = cl.cshifts[CSHIFT_DAMAGE];
    // Hits in quick succession add up, within 0 to 150.
    damage.percent = Q_FloatToInt(damage.percent + 3 * count);
    if (damage.percent < 0) damage.percent = 0;
    if (damage.percent > 150) damage.percent = 150;
    // Less armor gives a purer red: 30 armor against 10 blood is the pale tint, 10 against 30 the
    // middle one, and no armor full red. Equal nonzero amounts take the middle one.
    if (armor > blood) {
        damage.destcolor[0] = 200;
        damage.destcolor[1] = 100;
        damage.destcolor[2] = 100;
    } else if (armor) {
        damage.destcolor[0] = 220;
        damage.destcolor[1] = 50;
        damage.destcolor[2] = 50;
    } else {
        damage.destcolor[0] = 255;
        damage.destcolor[1] = 0;
        damage.destcolor[2] = 0;
    }

    ClientEntity *ent = V_ViewEntity();
    // Turns the source position into a direction from the view entity, which is then split into a
    // sideways part for roll and a forward part for pitch.
    for (int i = 0; i < 3; i++)
        from[i] -= ent->origin[i];
    NormalizeVector(from);
    vec3_t forward, right, up;
    AnglesToVectors(ent->angles, forward, right, up);
    float side = from[0] * right[0] + from[1] * right[1] + from[2] * right[2];
    // A count of 20 from directly along the right vector gives 20 * 1 * 0.6 = 12 degrees of roll
    // and no pitch.
    v_dmg_roll = count * side * v_kickroll.value;
    side = from[0] * forward[0] + from[1] * forward[1] + from[2] * forward[2];
    v_dmg_pitch = count * side * v_kickpitch.value;
    // A new hit replaces the kick still playing, unlike the tint, which accumulates.
    v_dmg_time = v_kicktime.value;
}

void V_SelectContentsShift(int contents) {
    switch (contents) {
    case CONTENTS_EMPTY:
    case CONTENTS_SOLID: cl.cshifts[CSHIFT_CONTENTS] = cshift_empty; break;
    case CONTENTS_LAVA: cl.cshifts[CSHIFT_CONTENTS] = cshift_lava; break;
    case CONTENTS_SLIME: cl.cshifts[CSHIFT_CONTENTS] = cshift_slime; break;
    // Any contents value without a case above gets the water tint.
    default: cl.cshifts[CSHIFT_CONTENTS] = cshift_water; break;
    }
}

static void V_SelectPowerupShift() {
    ColorShift &p = cl.cshifts[CSHIFT_POWERUP];
    auto set = [&](int r, int g, int b, int percent) {
        p.destcolor[0] = r;
        p.destcolor[1] = g;
        p.destcolor[2] = b;
        p.percent = percent;
    };
    // Several of these bits can be set together, so the order of the tests is the priority and the
    // first match wins. With none set, the old colour stays in the slot but has no effect at zero
    // percent.
    if (cl.items & 0x400000)
        set(0, 0, 255, 30);
    else if (cl.items & 0x200000)
        set(0, 255, 0, 20);
    else if (cl.items & 0x80000)
        set(100, 100, 100, 100);
    else if (cl.items & 0x100000)
        set(255, 255, 0, 30);
    else
        p.percent = 0;
}

void V_MixColorShifts() {
    float r = 0, g = 0, b = 0, a = 0;
    if (gl_cshiftpercent.value != 0) {
        for (int j = 0; j < NUM_CSHIFTS; j++) {
            const ColorShift &s = cl.cshifts[j];
            float a2 = s.percent * gl_cshiftpercent.value * 0.01f * V_INV255;
            // Besides saving work, this avoids dividing zero by zero below while a is still 0.
            if (a2 == 0) continue;
            // Each shift covers a share of what earlier ones left uncovered, and the colour is
            // weighted by its share of the new total. Two shifts of 0.5 give a = 0.75, and the
            // second weighs 0.5 / 0.75, about 0.67, so slot order matters.
            a = a + a2 * (1 - a);
            a2 = a2 / a;
            r = r * (1 - a2) + s.destcolor[0] * a2;
            g = g * (1 - a2) + s.destcolor[1] * a2;
            b = b * (1 - a2) + s.destcolor[2] * a2;
        }
    }
    v_blend[0] = r * V_INV255;
    v_blend[1] = g * V_INV255;
    v_blend[2] = b * V_INV255;
    // A gl_cshiftpercent above 100 can push the sum past 1, and a negative one below 0.
    v_blend[3] = a < 0 ? 0 : a > 1 ? 1 : a;
}

void V_RefreshBlend() {
    // Must come before the comparison, so that a gained or lost item is noticed in this same call.
    V_SelectPowerupShift();
    bool changed = false;
    for (int i = 0; i < NUM_CSHIFTS; i++) {
        // The copy is taken before the fading below, so a faded percent differs from it on the
        // next call and triggers another mix, including the last one that clears the tint.
        if (memcmp(&cl.cshifts[i], &cl.prev_cshifts[i], sizeof(ColorShift)) != 0) changed = true;
        cl.prev_cshifts[i] = cl.cshifts[i];
    }

    ColorShift &damage = cl.cshifts[CSHIFT_DAMAGE];
    damage.percent = Q_FloatToInt(damage.percent - host_frametime * 150);
    if (damage.percent <= 0) damage.percent = 0;
    ColorShift &bonus = cl.cshifts[CSHIFT_BONUS];
    bonus.percent = Q_FloatToInt(bonus.percent - host_frametime * 100);
    if (bonus.percent <= 0) bonus.percent = 0;

    // v_oldgamma starts at 0, so the first call with a nonzero gamma mixes the blend and asks for
    // a refdef recalculation.
    if (v_gamma.value != v_oldgamma) {
        v_oldgamma = v_gamma.value;
        vid.recalc_refdef = 1;
        changed = true;
    }
    if (changed) V_MixColorShifts();
}

// ---------------------------------------------------------------------------------------------
// The view.

static float V_IdleTerm(const Cvar &cycle, const Cvar &level, float scale) {
    // The cycle cvar is in radians per second. The term depends on cl.time and not on earlier
    // calls, so evaluating it twice in one frame gives the same number.
    return scale * sinf((float)cl.time * cycle.value) * level.value;
}

static void V_IdleSway(float scale) {
    r_refdef.angles[2] += V_IdleTerm(v_iroll_cycle, v_iroll_level, scale);
    r_refdef.angles[0] += V_IdleTerm(v_ipitch_cycle, v_ipitch_level, scale);
    r_refdef.angles[1] += V_IdleTerm(v_iyaw_cycle, v_iyaw_level, scale);
}

static void V_ApplyViewRoll() {
    ClientEntity *ent = V_ViewEntity();
    r_refdef.angles[2] += V_RollForVelocity(ent->angles, cl.velocity);
    if (v_dmg_time > 0) {
        // The kick fades linearly: a 12 degree roll with 0.25 of 0.5 seconds left adds 6.
        r_refdef.angles[2] += v_dmg_time / v_kicktime.value * v_dmg_roll;
        r_refdef.angles[0] += v_dmg_time / v_kicktime.value * v_dmg_pitch;
        v_dmg_time -= (float)host_frametime;
    }
    // An assignment, so it discards the lean and kick roll added above; idle sway and punch are
    // still added later.
    if (cl.stats[STAT_HEALTH] <= 0) r_refdef.angles[2] = 80;
}

void V_IntermissionView() {
    ClientEntity *ent = V_ViewEntity();
    for (int i = 0; i < 3; i++) {
        r_refdef.origin[i] = ent->origin[i];
        r_refdef.angles[i] = ent->angles[i];
    }
    // No weapon is shown during an intermission, and the sway runs at full scale whatever
    // v_idlescale says.
    cl.viewent.model = nullptr;
    V_IdleSway(1);
}

void V_ComputeViewDef() {
    // Comes first because it may change cl.viewangles, which is copied below.
    V_AutoPitchDrift();

    ClientEntity *ent = V_ViewEntity();
    ClientEntity *view = &cl.viewent;
    // The entity's pitch has the opposite sign to the view's. Both angles must be set before the
    // roll and the direction vectors are worked out from them.
    ent->angles[1] = cl.viewangles[1];
    ent->angles[0] = -cl.viewangles[0];

    float bob = V_ComputeBob();

    for (int i = 0; i < 3; i++) {
        r_refdef.origin[i] = ent->origin[i];
        r_refdef.angles[i] = cl.viewangles[i];
    }
    r_refdef.origin[2] += cl.viewheight + bob;
    // A small offset keeps the eye off exact plane boundaries.
    for (int i = 0; i < 3; i++)
        r_refdef.origin[i] += 1.0f / 32;

    V_ApplyViewRoll();
    V_IdleSway(v_idlescale.value);

    vec3_t forward, right, up;
    AnglesToVectors(ent->angles, forward, right, up);
    for (int i = 0; i < 3; i++)
        r_refdef.origin[i] +=
            forward[i] * scr_ofsx.value + right[i] * scr_ofsy.value + up[i] * scr_ofsz.value;

    // Bob and the scr_ofs cvars can carry the eye at most 14 units sideways from the entity's
    // origin, and from 22 below to 30 above it. Stair smoothing and the chase camera come later
    // and are not held to this.
    for (int i = 0; i < 2; i++) {
        if (r_refdef.origin[i] < ent->origin[i] - 14)
            r_refdef.origin[i] = ent->origin[i] - 14;
        else if (r_refdef.origin[i] > ent->origin[i] + 14)
            r_refdef.origin[i] = ent->origin[i] + 14;
    }
    if (r_refdef.origin[2] < ent->origin[2] - 22)
        r_refdef.origin[2] = ent->origin[2] - 22;
    else if (r_refdef.origin[2] > ent->origin[2] + 30)
        r_refdef.origin[2] = ent->origin[2] + 30;

    // The weapon follows the view without the idle sway.
    for (int i = 0; i < 3; i++)
        view->angles[i] = cl.viewangles[i];
    view->angles[1] = r_refdef.angles[1];
    view->angles[0] = -r_refdef.angles[0];
    float scale = v_idlescale.value;
    view->angles[2] -= V_IdleTerm(v_iroll_cycle, v_iroll_level, scale);
    view->angles[0] -= V_IdleTerm(v_ipitch_cycle, v_ipitch_level, scale);
    view->angles[1] -= V_IdleTerm(v_iyaw_cycle, v_iyaw_level, scale);
    for (int i = 0; i < 3; i++)
        view->origin[i] = ent->origin[i];
    view->origin[2] += cl.viewheight;
    // The weapon also slides along the view direction by 0.4 of the bob, so it moves relative to
    // the eye instead of being fixed to it.
    for (int i = 0; i < 3; i++)
        view->origin[i] += forward[i] * bob * 0.4f;
    view->origin[2] += bob;

    int mode = (int)cl_bobq2.value;
    if (cl_bob.value != 0 && cl_bobq2.value != 0) {
        // A fixed step per call: s completes a wave every 2 / 0.0125 = 160 calls.
        cl.swayphase += 0.0125f;
        float s = sinf(cl.swayphase * V_PI);
        view->angles[2] += s * bob * 5 * cl.swayamplitude * 0.5f;
        view->angles[1] += cosf(cl.swayphase) * s * 5 * cl.swayamplitude;
        view->angles[0] -= sinf(cl.swayphase) * cl.swayamplitude * s * 0.5f;
        // Standing still raises the sway amplitude towards 1 in about 100 calls, and moving lowers
        // it again. The roll term is multiplied by bob, so at rest just yaw and pitch sway.
        if (bob == 0) {
            if (cl.swayamplitude < 1) cl.swayamplitude += 0.01f;
            // Mode 2 changes the cvar itself, easing it towards 0 at rest and towards -1 in
            // motion; the next frame's eye offset uses the new value.
            if (mode == 2 && scr_ofsy.value < 0) scr_ofsy.value *= 0.99f;
        } else {
            if (cl.swayamplitude > 0) cl.swayamplitude -= 0.01f;
            if (mode == 2 && scr_ofsy.value > -1) scr_ofsy.value -= 0.01f;
        }
    }
    // Mode 3 gives the eye the weapon's yaw and roll, and mode 4 gives it the entity's, dropping
    // the lean, kick and sway from both angles. This must precede the punch, which would otherwise
    // be overwritten.
    if (mode == 3) {
        r_refdef.angles[1] = view->angles[1];
        r_refdef.angles[2] = view->angles[2];
    } else if (mode == 4) {
        r_refdef.angles[1] = ent->angles[1];
        r_refdef.angles[2] = ent->angles[2];
    }

    // The weapon's angles are already set, so punch tilts the eye and not the weapon.
    for (int i = 0; i < 3; i++)
        r_refdef.angles[i] += cl.punchangle[i];

    int weapon = cl.stats[STAT_WEAPON];
    // An index outside the precache table shows no weapon.
    view->model = weapon >= 0 && weapon < CL_MAX_MODELS ? cl.model_precache[weapon] : nullptr;
    view->frame = cl.stats[STAT_WEAPONFRAME];
    view->colormap = vid.colormap;

    // While climbing, v_oldz catches up at 80 units per second and may lag by at most 12. For a 16
    // unit step and a 0.025 second frame it rises 2, the gap of 14 is cut to 12, and the eye needs
    // 0.15 seconds more to level out.
    if (cl.onground && ent->origin[2] - v_oldz > 0) {
        double steptime = cl.time - cl.oldtime;
        // If the client clock steps back, v_oldz must not sink.
        if (steptime < 0) steptime = 0;
        v_oldz += (float)(steptime * 80);
        if (v_oldz > ent->origin[2]) v_oldz = ent->origin[2];
        if (ent->origin[2] - v_oldz > 12) {
            if (cl_stepsound.value != 0) {
                // Looked up once: a missing sound is the sound layer's to handle, not a file search per step.
                static sfx_t *step = S_FindAndCache("demon/dland2.wav");
                int r = Rand_Next();
                S_StartChannelSound(0, -1, step, ent->origin, 1.0f / (8.0f + 17.0f * r / 32767.0f), 1);
            }
            v_oldz = ent->origin[2] - 12;
        }
        // Eye and weapon drop by the same amount, so the weapon stays put on screen.
        r_refdef.origin[2] += v_oldz - ent->origin[2];
        view->origin[2] += v_oldz - ent->origin[2];
    } else {
        // In the air, on level ground or going down, the height follows at once, so the next climb
        // is measured from the right place.
        v_oldz = ent->origin[2];
    }

    if (chase_active.value != 0) Chase_PlaceCamera();
}

void V_DrawView() {
    if (console_forced_up) return;
    if (cl.intermission)
        V_IntermissionView();
    else if (!cl.paused)
        V_ComputeViewDef();
    R_RenderView();
}
