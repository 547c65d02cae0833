// Haze effect spawners of entities: the timed emitters, the jets, the trails along an entity's path,
// the spiral and rail walks, the spheres and swarms, and the point file.
#include "client/cl_tent.h"
#include "effects/corona.h"
#include "effects/fxspawn.h"
#include "fxspawn_local.h"
#include "server.h"
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace fxspawn;

namespace {

// The entity's effect timer (the first of the pair an update sets to 0 and 9.0 on arrival): one
// particle per 0.01 s. A timer more than 1 s ahead was left by an earlier map and is pulled back.
bool TimerDue(ClientEntity *ent, bool pullback) {
    // The timer moves on before the caller makes its particle, so a failed spawn still costs its
    // 0.01 s. One call lets through at most one particle and late calls are not made up for:
    // called every 0.05 s, an emitter gives one per call, not five. Emitters that share an entity
    // share this timer too.
    const float now = Now();
    float &timer = ent->arrival[0];
    // A timer of 7 at time 5 becomes 5.01, which still lies ahead, so this call returns false and
    // the next one after 5.01 emits. Without pullback the entity stays silent until the clock
    // reaches 7.
    if (pullback && timer > now + 1) timer = now + 0.01f;
    if (timer > now) return false;
    timer = now + 0.01f;
    return true;
}

// Returned by reference because FadingPuff both tests the amount and lowers it in place.
float &SmokeAmount(ClientEntity *ent) {
    return ent->arrival[1];
}

// Forward from an entity's pitch and yaw (degrees), the yaw moved by extra radians.
void Forward(const vec3_t angles, float extrayaw, vec3_t out) {
    // Positive pitch points down: at 90 degrees the cosine is about 0 and z is -1. The extra yaw
    // is added after the conversion, so callers must pass radians, not degrees.
    const float p = angles[0] * (float)M_PI / 180.0f;
    const float y = angles[1] * (float)M_PI / 180.0f + extrayaw;
    Set3(out, cosf(p) * cosf(y), cosf(p) * sinf(y), -sinf(p));
}

// The angle that spins and bobs: client time x 100 degrees, reduced to 0..360 in 65536 steps. Reduced
// in double first, so that it never overflows however long the client runs.
float SpinAngle() {
    // At time 4.0 the product is 400, which fmod brings to 40; that is step 7281 of 65536, and the
    // result is about 39.996 degrees.
    double deg = std::fmod(cl.time * 100.0, 360.0);
    if (deg < 0) deg += 360.0;
    int steps = (int)(deg * 65536.0 / 360.0) & 65535;
    return (float)(steps * (360.0 / 65536.0));
}

// The frame rule of the blue trail and its kin: an entity on a frame other than 0 gets the large form.
void FrameRule(HazeParticle *p, ClientEntity *ent, bool zvelocity) {
    // Call this after the caller has set its own size, velocity and behaviour, because it
    // overwrites them. Frame 0 leaves the particle as it was made. The new sideways velocities run
    // from -4 to 3.
    if (ent->frame == 0) return;
    p->size = 30;
    p->velocity[0] = (R() & 7) - 4;
    p->velocity[1] = (R() & 7) - 4;
    if (zvelocity) p->velocity[2] = 0;
    p->behaviour = FXB_FLAME_RISE_FAST;
}

// The size that 1/2 a (then 1/2 b), else c picks.
float JetSize(float a, float b, float c) {
    return Pick3(a, b, c);
}

// Calls one spawner at the entity's interpolated path: at O, and when the trail origin T differs, at the
// mid-point M and the points halfway between M and each end.
template <typename F> void TrailPoints(const vec3_t t, const vec3_t o, F spawn) {
    // The exact comparison suits callers that have just copied the origin into T: the path has no
    // length then, and one particle replaces four stacked on the same spot.
    if (t[0] == o[0] && t[1] == o[1] && t[2] == o[2]) {
        spawn(o);
        return;
    }
    // With T at 0 and O at 8 on one axis, the spawns fall at 8, 4, 6 and 2. T itself gets none.
    vec3_t m, q;
    spawn(o);
    for (int k = 0; k < 3; k++)
        m[k] = (t[k] + o[k]) * 0.5f;
    spawn(m);
    for (int k = 0; k < 3; k++)
        q[k] = (m[k] + o[k]) * 0.5f;
    spawn(q);
    for (int k = 0; k < 3; k++)
        q[k] = (m[k] + t[k]) * 0.5f;
    spawn(q);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Timed entity emitters

void R_FxEntBlueTrail(ClientEntity *ent, int) {
    // The null test has to come first, as TimerDue reads the entity at once.
    if (!ent || !TimerDue(ent, true)) return;
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 79, 151, 227, 10, 128, 5, FXB_FLAME_RISE, 1, 0);
    if (!p) return;
    Set3(p->origin, ent->origin[0], ent->origin[1], ent->origin[2] - 2);
    // The mask gives 0 to 3, so the sideways drift is a whole number from -2 to 1.
    p->velocity[0] = (R() & 3) - 2;
    p->velocity[1] = (R() & 3) - 2;
    FrameRule(p, ent, false);
}

void R_FxEntWaterfall(ClientEntity *ent, int) {
    // The entity serves only as clock and position here; R_FxWaterfallMist does the spawning, held
    // to one call per 0.01 s.
    if (!ent || !TimerDue(ent, true)) return;
    R_FxWaterfallMist(ent->origin);
}

void R_FxEntFireFall(ClientEntity *ent, int) {
    if (!ent || !TimerDue(ent, true)) return;
    // Texture, colour, size and behaviour are drawn in separate statements ahead of New. C++
    // leaves the order in which arguments are evaluated open, so drawing inside the call could
    // hand the random numbers out differently from one compiler to another.
    int tex = R_FxPickTexture(1);
    byte c[3];
    Fire3(c);
    float size = JetSize(40, 60, 25);
    int behaviour = Half(FXB_FLAME_RISE, FXB_FLAME_RISE_FAST);
    HazeParticle *p = New(tex, c[0], c[1], c[2], size, 128, 20, behaviour, 1, 1);
    if (!p) return;
    VectorCopy(ent->origin, p->origin);
    p->velocity[0] = (R() & 3) - 2;
    p->velocity[1] = (R() & 3) - 2;
    p->velocity[2] = -(R() & 8) - 200;
}

void R_FxEntSparkJet(ClientEntity *ent) {
    if (!ent || !TimerDue(ent, true)) return;
    byte c[3];
    Fire3(c);
    // Half the time the fire colour is replaced channel by channel, each with its own draw, so the
    // three need not match.
    if (Bit())
        for (int k = 0; k < 3; k++)
            c[k] = (byte)((R() + 10) & 129);
    float size = JetSize(40, 60, 25);
    HazeParticle *p = New(Tex(FXTEX_RAIN), c[0], c[1], c[2], size, 128, 20, FXB_PUFF_LARGE, 1, 0);
    if (!p) return;
    VectorCopy(ent->origin, p->origin);
    // The jet sweeps from side to side: u x pi / 90 is twice the angle in radians, so u = 45 gives
    // a sine of 1 and the full 5 radians of extra yaw. u makes a turn in 3.6 s, so the sweep
    // repeats every 1.8 s.
    const float u = SpinAngle();
    vec3_t f;
    Forward(ent->angles, 5 * sinf(u * (float)M_PI / 90.0f), f);
    VectorScale(f, 160, p->velocity);
}

void R_FxEntBlueJet(ClientEntity *ent) {
    // No timer is used, so each call adds a particle and the caller's rate sets the density.
    if (!ent) return;
    float size = (R() & 31) + 7;
    int behaviour = Half(FXB_FLAME_RISE, FXB_FLAME_RISE_FAST);
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 79, 151, 227, size, 128, 5, behaviour, 1, 0);
    if (!p) return;
    // Both axes take the same draw, 1 or 2, which keeps the particle's proportions.
    p->scale[0] = p->scale[1] = (R() & 1) + 1;
    VectorCopy(ent->origin, p->origin);
    const float pitch = ent->angles[0] * (float)M_PI / 180.0f;
    const float yaw = ent->angles[1] * (float)M_PI / 180.0f;
    const float v = (float)((R() & 31) + 1);
    // This is the Forward direction negated and scaled by 20 v, so the jet leaves from the back of
    // the entity. With v from 1 to 32 the speed lies between 20 and 640; at pitch 0 and yaw 0 it
    // goes along -x.
    Set3(p->velocity, -20 * v * cosf(pitch) * cosf(yaw), -20 * v * cosf(pitch) * sinf(yaw),
         20 * v * sinf(pitch));
}

namespace {

// Shared body of the small and the large flame jet, which differ only in the three sizes and the
// speed. The jet leaves along the entity's forward direction without any sweep. Both jets run on
// the entity's effect timer, so one entity cannot run them side by side at full rate.
void FlameJet(ClientEntity *ent, float big, float bigger, float small, float speed) {
    if (!ent || !TimerDue(ent, true)) return;
    int tex = Bit() ? Tex(FXTEX_FIRE) : Tex(FXTEX_SMOKE1);
    byte c[3];
    Fire3(c);
    float size = JetSize(big, bigger, small);
    int behaviour = Half(FXB_FLAME_RISE, FXB_FLAME_RISE_FAST);
    HazeParticle *p = New(tex, c[0], c[1], c[2], size, 128, 20, behaviour, 1, 1);
    if (!p) return;
    VectorCopy(ent->origin, p->origin);
    vec3_t f;
    Forward(ent->angles, 0, f);
    VectorScale(f, speed, p->velocity);
}

} // namespace

void R_FxEntSmallFlameJet(ClientEntity *ent) {
    FlameJet(ent, 6, 8, 5, 16);
}

void R_FxEntFlameJet(ClientEntity *ent, int) {
    FlameJet(ent, 40, 60, 25, 160);
}

void R_FxEntBigGlow(ClientEntity *ent, int) {
    if (!ent || !TimerDue(ent, true)) return;
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 227, 151, 79, 90, 128, 10, FXB_FLAME_RISE, 1, 0);
    if (!p) return;
    Set3(p->origin, ent->origin[0], ent->origin[1], ent->origin[2] - 2);
    p->velocity[0] = (R() & 3) - 2;
    p->velocity[1] = (R() & 3) - 2;
    // On a frame other than 0 this replaces the size of 90 with 30 and widens the drift.
    FrameRule(p, ent, false);
}

void R_FxEntFireSparks(ClientEntity *ent) {
    // Untimed, like the blue jet: one spark for each call.
    if (!ent) return;
    int tex = R_FxPickTexture(1);
    HazeParticle *p = New(tex, 227, 151, 79, (R() & 7) + 1, 128, 5, FXB_FLAME_RISE, 1, 0);
    if (!p) return;
    p->origin[0] = ent->origin[0] + (R() & 3) - 2;
    p->origin[1] = ent->origin[1] + (R() & 3) - 2;
    p->origin[2] = ent->origin[2] - 2;
    for (int k = 0; k < 3; k++)
        p->velocity[k] = (R() & 3) - 2;
    // Passes true because the loop above also gave the spark a vertical velocity, which the frame
    // rule then has to clear.
    FrameRule(p, ent, true);
}

// Takes a bare position and no timer, so that R_FxEntEmberTrail can call it up to four times in
// one go through TrailPoints.
void R_FxSpinningEmber(const vec3_t origin) {
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 227, 151, 79, 10, 128, 5, FXB_FLAME_RISE, 1, 0);
    if (!p) return;
    Set3(p->origin, origin[0], origin[1], origin[2] + 4);
    p->velocity[0] = (R() & 3) - 2;
    p->velocity[1] = (R() & 3) - 2;
    // The cast cuts toward zero, so a draw of 4.7 gives 4 and anything strictly between -1 and 1
    // gives 0.
    p->spinrate = (int)Rnd(-5, 5);
}

// ---------------------------------------------------------------------------------------------------
// Trails along an entity's path

void R_FxEntEmberTrail(ClientEntity *ent, int) {
    if (!ent) return;
    float *t = ent->trail_origins[0];
    // An x of exactly 0 marks the trail origin as unset. An unset or distant origin snaps to the
    // entity, so TrailPoints finds both ends equal and lays one ember instead of stretching four
    // across a jump. Within the limit of 10 this function leaves the trail origin where it is.
    if (t[0] == 0 || R_FxManhattanDist(t, ent->origin) > 10) VectorCopy(ent->origin, t);
    TrailPoints(t, ent->origin, [](const vec3_t at) { R_FxSpinningEmber(at); });
}

void R_FxEntSmokeTrail(ClientEntity *ent) {
    if (!ent) return;
    float *t = ent->trail_origins[0];
    // Only an unset origin is replaced; there is no distance limit as in the ember trail, so the
    // four points spread over whatever gap lies between the two positions.
    if (t[0] == 0) VectorCopy(ent->origin, t);
    TrailPoints(t, ent->origin, [](const vec3_t at) { R_FxSmokeOrBubble(at); });
}

void R_FxRocketTrail(ClientEntity *ent) {
    if (!ent) return;
    float *t = ent->trail_origins[0];
    if (t[0] == 0 && R_FxManhattanDist(t, ent->origin) > 10) VectorCopy(ent->origin, t);
    // Queued once per call and outside TrailPoints, so the corona sits at the entity alone however
    // many smoke points follow.
    R_QueueCorona(ent->origin, 100, 0, 20, 255, 255, 255);
    TrailPoints(t, ent->origin, [](const vec3_t at) { R_FxSmokeAndFlame(at); });
}

void R_FxVoreTrail(ClientEntity *ent, const vec3_t origin) {
    // The entity lends only its timer; the position comes from the separate origin argument. The
    // timer is not pulled back here, so one left far ahead holds the trail off until the clock
    // catches up.
    if (!ent || !TimerDue(ent, false)) return;
    HazeParticle *p = New(Tex(FXTEX_BOLT), 187, 115, 159, 12, 200, 0.6f, FXB_DRIFT_SMOKE, 1, 0);
    if (!p) return;
    for (int k = 0; k < 3; k++)
        p->origin[k] = origin[k] + (R() & 3) - 2;
    for (int k = 0; k < 3; k++)
        p->velocity[k] = (R() & 15) - 8;
}

void R_FxTracerTrail(const vec3_t origin, int colorindex, const vec3_t trailorigin, ClientEntity *ent) {
    if (!ent) return;
    // Tested before TimerDue, so that a tracer at rest does not use up its 0.01 s slot. With no
    // displacement the velocity below would be zero.
    if (origin[0] == trailorigin[0] && origin[1] == trailorigin[1] && origin[2] == trailorigin[2]) return;
    if (!TimerDue(ent, false)) return;
    byte c[3];
    PaletteColour(colorindex, c);
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), c[0], c[1], c[2], R() & 13, 180, 0.3f, 0, 1, 0);
    if (!p) return;
    if (Bit()) p->think = FXTHINK_GREEN_TRAIL;
    VectorCopy(trailorigin, p->origin);
    // The particle starts at the old position and heads for the new one at ten times the
    // displacement: a move of 4 units gives a velocity of 40.
    for (int k = 0; k < 3; k++)
        p->velocity[k] = (origin[k] - trailorigin[k]) * 10;
}

void R_FxSideSprayTrail(const vec3_t origin, int colorindex, const vec3_t trailorigin, ClientEntity *ent) {
    if (!ent || !TimerDue(ent, false)) return;
    // The second Bit is drawn only when the first fails, so the particle texture comes up half the
    // time and each smoke a quarter.
    int tex = Bit() ? Tex(FXTEX_PARTICLE) : (Bit() ? Tex(FXTEX_SMOKE1) : Tex(FXTEX_SMOKE2));
    byte c[3];
    PaletteColour(colorindex, c);
    HazeParticle *p = New(tex, c[0], c[1], c[2], (R() & 3) + 8, 200, 0.3f, 0, 1, 0);
    if (!p) return;
    p->think = FXTHINK_DARKEN_SPARK;
    VectorCopy(trailorigin, p->origin);
    vec3_t d;
    VectorSubtract(origin, trailorigin, d);
    // Swapping x and y and negating one turns the movement a quarter turn in the horizontal plane,
    // to either side at random. A movement of (4, 0, 1) gives (0, 20, 1) or (0, -20, 1); z is
    // passed on unscaled.
    if (Bit())
        Set3(p->velocity, -5 * d[1], 5 * d[0], d[2]);
    else
        Set3(p->velocity, 5 * d[1], -5 * d[0], d[2]);
}

void R_FxBloodTrail(ClientEntity *ent, const vec3_t origin) {
    if (!ent || !TimerDue(ent, false)) return;
    byte c[3];
    // Picks one of the four palette entries 68 to 71.
    PaletteColour(68 + (R() & 3), c);
    HazeParticle *p = New(Tex(FXTEX_BLOOD), c[0], c[1], c[2], 4, 200, 10, FXB_HEAVY_FALL, 0, 0);
    if (!p) return;
    p->think = FXTHINK_BLOOD_TRAIL;
    for (int k = 0; k < 3; k++)
        p->origin[k] = origin[k] + (R() & 3) - 2;
    for (int k = 0; k < 3; k++)
        p->velocity[k] = (R() & 15) - 8;
}

namespace {

// Common body of the three untimed smokes below. It returns the particle so that a caller can
// adjust it further, or null when none could be made. Callers check the entity themselves, since
// it is read here without a test.
HazeParticle *EntSmoke(ClientEntity *ent, float size, float alpha) {
    HazeParticle *p = New(SmokeTex(), 127, 127, 127, size, alpha, 10, FXB_BILLOW, 0, 0);
    if (!p) return nullptr;
    VectorCopy(ent->origin, p->origin);
    // Doubling the draw gives even values from -16 to 14.
    p->velocity[0] = 2 * (R() & 15) - 16;
    p->velocity[1] = 2 * (R() & 15) - 16;
    p->velocity[2] = R() & 15;
    return p;
}

} // namespace

void R_FxEntGreySmoke(ClientEntity *ent) {
    if (!ent) return;
    // Drawn in its own statement so that the size takes the first random number and the alpha the
    // second; within one argument list that order would be open.
    float size = R() & 31;
    EntSmoke(ent, size, R() & 127);
}

void R_FxEntSmallSmoke(ClientEntity *ent) {
    if (!ent) return;
    float size = (R() + 1) & 7;
    // Each axis has its own draw from 0 to 3, so the puffs vary in proportion as well as size.
    // Both are taken before EntSmoke, which may return null.
    float sx = R() & 3, sy = R() & 3;
    HazeParticle *p = EntSmoke(ent, size, R() & 63);
    if (!p) return;
    p->scale[0] = sx;
    p->scale[1] = sy;
}

void R_FxEntThinSmoke(ClientEntity *ent) {
    if (!ent) return;
    float size = (R() - 16) & 31;
    EntSmoke(ent, size, R() & 63);
}

// ---------------------------------------------------------------------------------------------------
// Medium-aware entity smokes

namespace {

// The fading emitters: nothing once the smoke amount is spent, nor in sky or lava; one particle per
// 0.01 s, and the amount falls by 0.05 for each.
void FadingPuff(const vec3_t origin, ClientEntity *ent, int texture, int red, int green, int blue, float size,
                int think, int behaviour, bool rising) {
    // The checks run so that a puff blocked by an empty amount or by the medium leaves the timer
    // alone. The amount is charged at the very end, so a failed bubble or a failed New costs a
    // timer slot but no smoke.
    if (!ent || SmokeAmount(ent) <= 0) return;
    int c = ContentsAt(origin);
    if (NoPuff(c)) return;
    if (!TimerDue(ent, false)) return;
    if (!IsAir(c)) {
        if (!LiquidBubble(origin)) return;
    } else {
        // The amount also sets the alpha: a full 9.0 gives 252 and each puff takes off 1.4. At
        // 0.05 a puff that is about 180 puffs, or at least 1.8 s of smoke. A start above about 9.1
        // would push the alpha past 255.
        HazeParticle *p = New(texture, red, green, blue, size, SmokeAmount(ent) * 28, 10, behaviour, 0, 0);
        if (!p) return;
        p->think = (byte)think;
        VectorCopy(origin, p->origin);
        if (rising) {
            p->velocity[0] = (R() & 15) - 8;
            p->velocity[1] = (R() & 15) - 8;
            p->velocity[2] = (R() & 31) + 15;
        }
    }
    SmokeAmount(ent) -= 0.05f;
}

} // namespace

void R_FxEntFadingSmoke(const vec3_t origin, ClientEntity *ent, int kind) {
    // Kind 1 selects the falling behaviour; any other value gets the flutter.
    FadingPuff(origin, ent, SmokeTex(), 0, 0, 0, 12, FXTHINK_EMBER,
               kind == 1 ? FXB_LIGHT_FALL_FADE : FXB_FLUTTER, true);
}

void R_FxEntFadingRing(const vec3_t origin, ClientEntity *ent) {
    // Passes false for rising, so FadingPuff gives the ring no velocity of its own and it is left
    // where it was placed.
    FadingPuff(origin, ent, Tex(FXTEX_CIRCLE), 187, 187, 187, 2, 0, FXB_FADE_GROW, false);
}

void R_FxGrenadeTrail(const vec3_t previous, vec3_t origin, ClientEntity *ent) {
    // Unlike FadingPuff, this only reads the smoke amount and never lowers it, and it does not
    // consult the timer: each call may lay three puffs for as long as the amount is above 0.
    if (!ent || SmokeAmount(ent) <= 0) return;
    // Sampled once, at the position passed in; all three steps use this answer even though they
    // move on from there.
    int c = ContentsAt(origin);
    if (NoPuff(c)) return;
    vec3_t d;
    VectorSubtract(origin, previous, d);
    NormalizeVector(d);
    const bool stretched = ent->model && ent->model->effectkind == 48;
    static Cvar *greyvar;
    const byte grey = ColourByte(ClientCvar(greyvar, "cl_grenclassic", 0));
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++)
            origin[k] += (1 + Rnd(0, 2)) * d[k];
        if (!IsAir(c)) {
            if (!LiquidBubble(origin)) return;
            continue;
        }
        HazeParticle *p = New(SmokeTex(), grey, grey, grey, 8, 250, 10, FXB_FADE_GROW_FAST, 0, 1);
        if (!p) return;
        p->alphacap = 20;
        if (stretched) {
            // Stretches a single axis: axis 1 half the time, axes 0 and 2 a quarter each.
            int axis = Bit() ? 1 : (Bit() ? 0 : 2);
            p->scale[axis] = 60;
            p->behaviour = FXB_FINAL_FADE;
        }
        VectorCopy(origin, p->origin);
        p->velocity[0] = (R() & 15) - 8;
        p->velocity[1] = (R() & 15) - 8;
        p->velocity[2] = (R() & 31) - 7;
    }
}

// ---------------------------------------------------------------------------------------------------
// Spiral and rail walks

void R_FxSpiralTrail(vec3_t start, const vec3_t end, vec3_t angles) {
    // Both start and angles are the caller's and are changed: start ends at or just past the end
    // point, and the roll has grown by 5 degrees per step. Pass copies if the values are needed
    // afterwards.
    vec3_t dir;
    VectorSubtract(end, start, dir);
    float remaining = NormalizeVector(dir);
    // One particle per unit of length, so a path of 100 units asks for 100 and a zero length for
    // none. The walk has no cap of its own; a long path stops early when New returns null.
    while (remaining > 0) {
        // Recomputed at each step because the roll has changed. The right vector turns around the
        // path, once in 72 steps, and serves as both the offset from the axis and the direction of
        // the outward drift.
        vec3_t forward, right, up;
        AnglesToVectors(angles, forward, right, up);
        byte c[3];
        PaletteColour(208 + (R() & 7), c);
        HazeParticle *p = New(Tex(FXTEX_FLAMA), c[0], c[1], c[2], 4, 250, 55, FXB_FADE_FAST, 1, 0);
        if (!p) return;
        VectorAdd(start, right, p->origin);
        VectorScale(right, 80, p->velocity);
        VectorAdd(start, dir, start);
        remaining -= 1;
        angles[2] += 5;
    }
}

void R_FxRailTrail(vec3_t start, const vec3_t end, vec3_t angles) {
    vec3_t dir, step, previous = {0, 0, 0};
    VectorSubtract(end, start, dir);
    float remaining = NormalizeVector(dir);
    VectorScale(dir, 8, step);
    // Each step lays one jagged bolt and makes no particle of its own, so the pool does not end the walk:
    // it is bounded by the largest map's diagonal.
    if (remaining > 16384) remaining = 16384;
    // Steps of 8 units with 6 degrees of roll make one turn in 60 steps, or 480 units. A path of
    // 100 units takes 13 steps and lays at most 12 bolts, as the first step only records its
    // point. The cap above limits the walk to 2048 steps. As in the spiral, the caller's start and
    // angles are changed.
    while (remaining > 0) {
        vec3_t forward, right, up, point;
        AnglesToVectors(angles, forward, right, up);
        VectorMA(start, 6, right, point);
        // An x of 0 in previous means that there is no earlier point yet. A real point with x
        // exactly 0 reads the same way, and the bolt leaving it is left out.
        if (previous[0] != 0) R_JaggedBoltTrail(previous, point);
        VectorCopy(point, previous);
        VectorAdd(start, step, start);
        remaining -= 8;
        angles[2] += 6;
    }
}

// ---------------------------------------------------------------------------------------------------
// Spheres and swarms

namespace {

// Both tables are filled on first use and then kept, so go through R_FxSphereNormal and
// R_FxSpeedTable, which see to the filling, instead of reading the arrays directly.
float fx_normals[FX_NUMNORMALS][3];
bool fx_normalsReady;
float fx_speeds[FX_NUMSPEEDS];
bool fx_speedsReady;

// The 162 directions: the vertices of an icosahedron whose faces are cut into 16 triangles each, pushed
// onto the unit sphere (12 corners, 30 x 3 edge points, 20 x 3 inner points).
void BuildNormals() {
    const float t = (1.0f + sqrtf(5.0f)) / 2.0f;
    const float corners[12][3] = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                  {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    static const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                     {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                     {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                     {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    int count = 0;
    for (const auto &f : faces)
        for (int i = 0; i <= 4; i++)
            for (int j = 0; j <= 4 - i; j++) {
                // The three weights add up to 4, which gives 15 points per face and 300 over the
                // 20 faces. Dividing by 4 is unnecessary because the vector is normalised
                // afterwards.
                const int w = 4 - i - j;
                vec3_t v;
                for (int k = 0; k < 3; k++)
                    v[k] = corners[f[0]][k] * w + corners[f[1]][k] * i + corners[f[2]][k] * j;
                NormalizeVector(v);
                bool seen = false;
                // Neighbouring faces produce their shared corners and edge points again, with
                // slightly different rounding, hence a tolerance instead of equality. Dropping the
                // repeats brings 300 down to 162.
                for (int n = 0; n < count && !seen; n++)
                    seen = fabsf(fx_normals[n][0] - v[0]) + fabsf(fx_normals[n][1] - v[1]) +
                               fabsf(fx_normals[n][2] - v[2]) <
                           1e-4f;
                if (!seen && count < FX_NUMNORMALS) {
                    VectorCopy(v, fx_normals[count]);
                    count++;
                }
            }
    fx_normalsReady = true;
}

// The n-th sphere point: c + radius x normal n + wobble x (cos f cos b, cos f sin b, -sin f).
void SpherePoint(const vec3_t c, float radius, float wobble, int n, float s1, float s2, vec3_t out) {
    // The wobble term has constant length, so the point circles a fixed anchor on the sphere at
    // that distance. With radius 64 and wobble 16 it stays between 48 and 80 from the centre. The
    // position depends only on time, n and the two speeds, so particles made afresh continue the
    // same motion.
    const float now = Now();
    const float b = now * s1, f = now * s2;
    const float *nrm = R_FxSphereNormal(n);
    out[0] = c[0] + radius * nrm[0] + wobble * cosf(f) * cosf(b);
    out[1] = c[1] + radius * nrm[1] + wobble * cosf(f) * sinf(b);
    out[2] = c[2] + radius * nrm[2] - wobble * sinf(f);
}

void EntSphere(ClientEntity *ent, bool sparks) {
    if (!ent) return;
    // The loop reads entries up to 3 x 127 + 1 = 382, so the speed table must hold at least 383.
    const float *speeds = R_FxSpeedTable();
    for (int n = 0; n < 128; n++) {
        HazeParticle *p;
        if (sparks) {
            p = New(Tex(FXTEX_PARTICLE), 255, 243, 27, 2, 200, 0.01f, 0, 1, 0);
        } else {
            int tex = Tex(FXTEX_SMOKE1);
            // The later test overrides the earlier one: the particle texture wins half the time,
            // and the two smokes share the rest equally.
            if (Bit()) tex = Tex(FXTEX_SMOKE2);
            if (Bit()) tex = Tex(FXTEX_PARTICLE);
            p = New(tex, 0, 0, 0, 12, 200, 0.1f, 0, 0, 0);
        }
        if (!p) return;
        SpherePoint(ent->origin, 64, 16, n, speeds[3 * n], speeds[3 * n + 1], p->origin);
    }
}

} // namespace

const float *R_FxSphereNormal(int n) {
    if (!fx_normalsReady) BuildNormals();
    // An index outside the table falls back to the first normal, so the caller gets a valid
    // pointer for any n.
    if (n < 0 || n >= FX_NUMNORMALS) n = 0;
    return fx_normals[n];
}

const float *R_FxSpeedTable() {
    // The speeds, 0 to 2.55 in steps of 0.01, are drawn once and kept. Drawing them again on each
    // call would make the points of the spheres and swarms jump, since their angles are time
    // multiplied by speed.
    if (!fx_speedsReady) {
        for (float &s : fx_speeds)
            s = (R() & 255) * 0.01f;
        fx_speedsReady = true;
    }
    return fx_speeds;
}

void R_FxEntSmokeSphere(ClientEntity *ent) {
    EntSphere(ent, false);
}

void R_FxEntSparkSphere(ClientEntity *ent) {
    EntSphere(ent, true);
}

void R_FxFlySwarm(const vec3_t centre, int count) {
    if (count > FX_NUMNORMALS) count = FX_NUMNORMALS;
    const float *speeds = R_FxSpeedTable();
    const float now = Now();
    // Steps by two, so count is twice the number of flies: 162 gives 81. A count of 0 or less
    // gives none. The largest index read from the speed table is then 6 x 80 + 1 = 481.
    for (int i = 0; i < count; i += 2) {
        const int k = i / 2;
        int tex = Bit() ? Tex(FXTEX_FLY0) : Tex(FXTEX_FLY1);
        HazeParticle *p = New(tex, 155, 100, 100, 1, 200, 0.01f, 0, 0, 0);
        if (!p) return;
        // The radius swings between -64 and 64, with i shifting the phase from fly to fly. A
        // negative radius carries the fly through the centre to the opposite side.
        const float radius = 64 * sinf(i + now);
        SpherePoint(centre, radius, 32, 2 * k, speeds[6 * k], speeds[6 * k + 1], p->origin);
    }
}

void R_FxEntFlies(ClientEntity *ent, const vec3_t centre) {
    if (!ent) return;
    const float now = Now();
    // The field that TimerDue uses as a 0.01 s clock holds the end of a 60 s cycle here. An entity
    // should therefore run either the flies or a timed emitter, as each would overwrite the
    // other's time.
    float &timer = ent->arrival[0];
    int start;
    if (timer < now) {
        timer = now + 60;
        start = Q_FloatToInt(now);
    } else {
        // The start of the cycle is recovered from its end, so it needs no field of its own.
        start = Q_FloatToInt(timer - 60);
    }
    // In 64 bits: a timer the entity brought from elsewhere must not overflow the arithmetic.
    const int64_t e = Q_FloatToInt(now - start);
    int64_t n;
    if (e < 20) {
        // The swarm builds up over the first 20 s. At e = 10 this gives 81, which the factor 0.1
        // below cuts to a count of 8, and R_FxFlySwarm turns that into 4 flies.
        n = e * 162 / 20;
    } else {
        const int64_t left = Q_FloatToInt(timer - now);
        n = left > 19999 ? 162 : left * 162 / 20;
    }
    // The upper limit of 1620 becomes 162 after the factor of 0.1, and clamping before the cast
    // keeps the value within the range of int.
    if (n < 0 || n > 1620) n = n < 0 ? 0 : 1620;
    R_FxFlySwarm(centre, (int)(0.1 * (double)n));
}

void R_FxEntBubbleBurst(ClientEntity *ent) {
    if (!ent) return;
    static const int ab[4] = {-128, -64, 0, 64};
    static const int cs[4] = {0, 64, 128, 192};
    // Four values on each of three axes make 64 bubbles per call, with no timer to limit repeats.
    for (int a : ab)
        for (int b : ab)
            for (int c : cs) {
                int red = 150 + R() % 6, green = 150 + R() % 6, blue = 150 + R() % 6;
                HazeParticle *p = New(Tex(FXTEX_BUBBLE), red, green, blue, 2, 200, 0.2f + 0.02f * (R() & 7),
                                      FXB_LIGHT_FALL_SLOW, 0, 1);
                if (!p) return;
                // Dividing by 8 turns the grid into offsets of -16, -8, 0 and 8, plus 0 to 3 of
                // jitter; c runs upward from 0 to 24, so no bubble starts below the entity.
                p->origin[0] = ent->origin[0] + a / 8 + (R() & 3);
                p->origin[1] = ent->origin[1] + b / 8 + (R() & 3);
                p->origin[2] = ent->origin[2] + c / 8 + (R() & 3);
                // Here b drives x and a drives y, crosswise to the position above. The cell with
                // a, b and c all 0 passes a zero vector to NormalizeVector, which has to cope with
                // it.
                vec3_t d = {(float)b, (float)a, (float)c};
                NormalizeVector(d);
                VectorScale(d, (float)((R() & 63) + 50), p->velocity);
            }
}

// ---------------------------------------------------------------------------------------------------
// Point file

void R_PointFile_f() {
    // The file name is built from the server's map name, so the command does nothing without an
    // active server.
    if (!sv.active) return;
    char name[128];
    std::snprintf(name, sizeof(name), "maps/%s.pts", sv.name);
    // Read whole through the search path: a point file inside an archive ends at its own length.
    byte *data = COM_LoadTempFile(name);
    if (!data) {
        Con_PrintFormatted("couldn't open %s\n", name);
        return;
    }
    Con_PrintFormatted("Reading %s...\n", name);
    const char *text = (const char *)data;
    // The end comes from the length of the load just made, not from a terminator in the data. Keep
    // this ahead of any other file load, which could change com_filesize.
    const char *end = text + com_filesize;
    int points = 0, k = 0;
    while (text < end) {
        const char *eol = (const char *)std::memchr(text, '\n', (size_t)(end - text));
        const size_t len = eol ? (size_t)(eol - text) : (size_t)(end - text);
        char line[256];
        // sscanf needs a terminated string, so each line is copied out and cut at 255 characters.
        // The walk still advances by the full length, so the rest of a long line is not read as
        // another point.
        const size_t n = len < sizeof(line) - 1 ? len : sizeof(line) - 1;
        std::memcpy(line, text, n);
        line[n] = 0;
        vec3_t v;
        // The first line without three numbers, a blank one included, ends the reading; the points
        // before it are kept and counted.
        if (std::sscanf(line, "%f %f %f", &v[0], &v[1], &v[2]) != 3) break;
        byte c[3];
        // k runs 0, -1, -2 and so on, so the palette index goes 15, 14, down to 0 and then starts
        // again at 15, which shows the direction of the path.
        PaletteColour((k - 1) & 15, c);
        k--;
        HazeParticle *p = New(Tex(FXTEX_PARTICLE), c[0], c[1], c[2], 2, 200, 0, FXB_HOLD, 1, 0);
        if (!p) return; // the pool is full: no count
        p->die = 99.0f;
        VectorCopy(v, p->origin);
        points++;
        // The extra 1 skips the newline. A last line without one lands exactly on end and stops
        // the loop.
        text += len + (eol ? 1 : 0);
    }
    Con_PrintFormatted("%i points read\n", points);
}
