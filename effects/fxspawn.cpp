// Haze effect spawners at a point: lines and glows, fog and weather, fire, bursts, impacts and
// explosions, and the generic particle effect. The entity emitters, trails, walks and spheres are in
// fxspawn_ent.cpp.
#include "effects/fxspawn.h"
#include "effects/corona.h"
#include "effects/particles.h"
#include "fxspawn_local.h"
#include "server.h"
#include <cmath>

using namespace fxspawn;

// ---------------------------------------------------------------------------------------------------
// Shared helpers

namespace fxspawn {

// Turns effect requests into records of a shared particle pool. Spawners choose a texture, tint,
// size and lifetime, get a record from New, then set its place, motion and any think or draw kind;
// what they leave alone keeps the value the allocator gave it. An empty pool shows up as a null
// record, and spawners stop there, keeping what they have already made. Effects that depend on the
// medium ask ContentsAt first and switch between sparks or smoke and bubbles. Two dispatchers at
// the end map particle colours, counts and effect slots onto these spawners.
int ContentsAt(const vec3_t p) {
    Model *w = cl.worldmodel;
    // Without a usable world the answer is -1, the BSP value for open space, so effects behave as
    // they do in air and the water-only ones spawn nothing.
    if (!w || !w->nodes || w->numnodes <= 0) return -1;
    return Mod_PointInLeaf(p, w)->contents;
}

float ClientCvar(Cvar *&cache, const char *name, float fallback) {
    // The pointer is looked up once and kept by the caller. While the cvar does not exist the
    // cache stays null, so each call searches again and returns the fallback.
    if (!cache) cache = Cvar_Find(name);
    return cache ? cache->value : fallback;
}

void PaletteColour(int index, byte out[3]) {
    // Colours come from the network and from game programs: any index stays inside the palette.
    index &= 255;
    // Without a palette the colour is black, which shows nothing on an additive particle.
    if (!host_palette) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Three bytes per entry: index 255 reads bytes 765 to 767, and an index of -1 has become 255
    // through the mask.
    out[0] = host_palette[index * 3];
    out[1] = host_palette[index * 3 + 1];
    out[2] = host_palette[index * 3 + 2];
}

// Fills the fields shared by all spawners. The life is relative and is stored as an absolute die
// time. Colours are cut to a byte, so 256 would become 0. The caller must check for null and must
// still place the particle.
HazeParticle *New(int texture, int red, int green, int blue, float size, float alpha, float life,
                  int behaviour, int additive, float bounce) {
    HazeParticle *p = R_FxAlloc();
    if (!p) return nullptr;
    p->texture = texture;
    p->color[0] = (byte)red;
    p->color[1] = (byte)green;
    p->color[2] = (byte)blue;
    p->size = size;
    p->alpha = alpha;
    p->die = Now() + life;
    p->behaviour = behaviour;
    p->additive = additive;
    p->bounce = bounce;
    return p;
}

void SetColour(HazeParticle *p, const byte c[3]) {
    p->color[0] = c[0];
    p->color[1] = c[1];
    p->color[2] = c[2];
}

HazeParticle *LiquidBubble(const vec3_t origin) {
    // The size comes out as 1 to 4: the mask gives 0 to 3, and the added 1 keeps it from being
    // zero.
    HazeParticle *p = New(Tex(FXTEX_BUBBLE), 127, 127, 255, (R() & 3) + 1, 200, 10, FXB_BUBBLE, 0, 0);
    if (!p) return nullptr;
    VectorCopy(origin, p->origin);
    Set3(p->velocity, 0, 0, 20);
    return p;
}

// With even coins the chain gives the first colour half the time, the second a quarter, and the
// last two an eighth each. The second and fourth entries are equal, so that brown gets three
// eighths in total.
void Fire4(byte out[3]) {
    static const byte sets[4][3] = {{227, 151, 79}, {177, 105, 29}, {79, 151, 227}, {177, 105, 29}};
    int k = 3;
    if (Bit())
        k = 0;
    else if (Bit())
        k = 1;
    else if (Bit())
        k = 2;
    out[0] = sets[k][0];
    out[1] = sets[k][1];
    out[2] = sets[k][2];
}

// Works from three entries but yields the same shares as Fire4 when the bits are even: one half
// for the first, a quarter of the rest, one eighth, for the blue, and three eighths for the brown.
void Fire3(byte out[3]) {
    static const byte sets[3][3] = {{227, 151, 79}, {79, 151, 227}, {177, 105, 29}};
    int k = 2;
    if (Bit())
        k = 0;
    else if ((R() & 3) == 3)
        k = 1;
    out[0] = sets[k][0];
    out[1] = sets[k][1];
    out[2] = sets[k][2];
}

} // namespace fxspawn

namespace {

// A spark of the impact, explosion and burst families: "particle" or "flare" in the air, a bubble in
// liquid, with the sizes and rules the caller gives for each medium.
struct SparkForm {
    // Used for the air spark only; in liquid BurstSpark puts a fixed blue in its place.
    int red, green, blue;
    // BurstSpark applies size, alpha and life in liquid as well, so a change here affects both
    // media.
    float size, alpha, life; // air
    // Air only: the bubble has its own behaviour and a bounce of 0.
    int behaviour;
    float bounce;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Lines, beams and small glows

void R_FxCircleFlash(const vec3_t origin) {
    // Three additive circles of slightly different size lie on the same point, so their light adds
    // up.
    for (int i = 0; i < 3; i++) {
        HazeParticle *p = New(Tex(FXTEX_CIRCLE), 255, 255, 255, 4 + Rnd(0, 2), 255, 0.1f, 0, 1, 1);
        if (!p) return;
        VectorCopy(origin, p->origin);
    }
}

// The beam record starts at b and ends at a, the reverse of the line records below. Keep that in
// mind when sharing code between the two.
void R_FxBeamLine(const vec3_t a, const vec3_t b) {
    for (int i = 0; i < 3; i++) {
        HazeParticle *p = New(Tex(FXTEX_BPARTICLE), 255, 255, 255, 1, 255, 0.1f, 0, 1, 1);
        if (!p) return;
        p->drawkind = FXDRAW_BEAM;
        VectorCopy(b, p->origin);
        VectorCopy(a, p->origin2);
    }
}

void R_FxColorLine(const vec3_t a, const vec3_t color, const vec3_t b) {
    HazeParticle *p = New(Tex(FXTEX_BPARTICLE), ColourByte(color[0]), ColourByte(color[1]),
                          ColourByte(color[2]), 1, 255, 0.01f, 0, 1, 1);
    if (!p) return;
    p->drawkind = FXDRAW_LINE;
    VectorCopy(a, p->origin);
    VectorCopy(b, p->origin2);
}

void R_FxRedLine(const vec3_t a, const vec3_t b) {
    HazeParticle *p = New(Tex(FXTEX_BPARTICLE), 255, 0, 0, 1, 255, 0.01f, 0, 1, 1);
    if (!p) return;
    p->drawkind = FXDRAW_LINE;
    VectorCopy(a, p->origin);
    VectorCopy(b, p->origin2);
}

void R_FxZapBeam(const vec3_t a, const vec3_t b) {
    for (int i = 0; i < 3; i++) {
        int tex = Tex(FXTEX_ZING1, Third());
        // One coin decides all three channels, so a beam is either pure white or the blue tint and
        // never a mixture.
        int white = Bit() ? 0 : 1;
        HazeParticle *p = New(tex, white ? 255 : 79, white ? 255 : 151, white ? 255 : 227, 4 + Rnd(0, 2), 255,
                              0.01f, 0, 1, 1);
        if (!p) return;
        p->think = FXTHINK_ZING;
        p->drawkind = FXDRAW_BEAM;
        VectorCopy(b, p->origin);
        VectorCopy(a, p->origin2);
    }
}

void R_FxSmokePuffs(const vec3_t origin) {
    for (int i = 0; i < 8; i++) {
        int tex = SmokeTex();
        // Drawn in a statement of its own: the alpha below is drawn inside the call, and C++ does
        // not fix the order in which arguments are evaluated.
        float size = 2 + Rnd(0, 4);
        // Mask 32 keeps a single bit, so the alpha is either 10 or 42 with nothing in between.
        HazeParticle *p = New(tex, 120, 150, 130, size, (R() & 32) + 10, 16, FXB_DRIFT_SMOKE, 0, 1);
        if (!p) return;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + Rnd(0, 4);
        // Mask 7 less 4 gives -4 to 3 sideways. The vertical mask of 15 gives -4 to 11, so the
        // puffs tend to rise.
        p->velocity[0] = (R() & 7) - 4;
        p->velocity[1] = (R() & 7) - 4;
        p->velocity[2] = (R() & 15) - 4;
    }
}

void R_FxGlowMote(const vec3_t origin, float alpha) {
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 227, 251, 251, 3, alpha, 5, FXB_FADE_GROW_FAST, 1, 0);
    if (!p) return;
    VectorCopy(origin, p->origin);
    // The random motion goes into velocity2; velocity stays as the allocator left it.
    for (int k = 0; k < 3; k++)
        p->velocity2[k] = Rnd(-1, 1);
}

void R_FxSparkleBurst(const vec3_t origin) {
    for (int i = 0; i < 256; i++) {
        byte c[3];
        PaletteColour(206 + R() % 6, c);
        HazeParticle *p = New(Tex(FXTEX_PARTICLE), c[0], c[1], c[2], 1, 200, 1, FXB_FLAME_RISE, 0, 0);
        if (!p) return;
        p->think = FXTHINK_FLICKER;
        VectorCopy(origin, p->origin);
        // Mask 128 keeps one bit, so each component is either -64 or 64 and all 256 particles
        // leave along the eight diagonals of a cube.
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (R() & 128) - 64;
    }
}

namespace {

// Shared by the blue and green wisps. The flag selects the field that receives the motion:
// velocity with a z of -5 to 0, or velocity2 with -5 to 5 on each axis. A think of 0 makes a plain
// wisp, the emitters pass a trail.
HazeParticle *Wisp(const vec3_t origin, int red, int green, int blue, float alpha, float life, int behaviour,
                   int think, bool green_motion) {
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), red, green, blue, 1 + Rnd(0, 3), alpha, life, behaviour, 1, 0);
    if (!p) return nullptr;
    p->think = (byte)think;
    VectorCopy(origin, p->origin);
    if (green_motion) {
        p->velocity[0] = Rnd(-5, 5);
        p->velocity[1] = Rnd(-5, 5);
        p->velocity[2] = Rnd(-5, 0);
    } else {
        for (int k = 0; k < 3; k++)
            p->velocity2[k] = Rnd(-5, 5);
    }
    return p;
}

} // namespace

void R_FxBlueWisp(const vec3_t origin) {
    Wisp(origin, 90, 90, 250, 128, 5, FXB_FLAME_RISE_FAST, 0, false);
}

void R_FxGreenWisp(const vec3_t origin) {
    Wisp(origin, 7, 251, 9, 128, 5, FXB_FLAME_RISE, 0, true);
}

// Differs from the plain blue wisp by more than its trail: the alpha is 10 instead of 128 and the
// life 1 instead of 5.
void R_FxBlueWispEmitter(const vec3_t origin) {
    Wisp(origin, 90, 90, 250, 10, 1, FXB_FADE_GROW, FXTHINK_BLUE_TRAIL, false);
}

// The same particle as R_FxGreenWisp apart from the trail think.
void R_FxGreenWispEmitter(const vec3_t origin) {
    Wisp(origin, 7, 251, 9, 128, 5, FXB_FLAME_RISE, FXTHINK_GREEN_TRAIL, true);
}

void R_FxOrangeSpark(const vec3_t origin, float spread, float size) {
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 227, 151, 79, size, 128, 5, FXB_FLAME_RISE, 1, 0);
    if (!p) return;
    // Starts 4 units above the given point.
    Set3(p->origin, origin[0], origin[1], origin[2] + 4);
    for (int k = 0; k < 3; k++)
        p->velocity[k] = Rnd(-spread, spread);
}

// With two arguments the number is the size, not the spread. The spread of 0 passed on leaves the
// spark with no starting velocity.
void R_FxOrangeSpark(const vec3_t origin, float size) {
    R_FxOrangeSpark(origin, 0, size);
}

void R_FxBloodMist(const vec3_t origin, float alpha) {
    int tex = SmokeTex();
    // Declarators in one declaration are evaluated from left to right, so red, green and blue are
    // always drawn in this order.
    int red = (int)Rnd(50, 255), green = (int)Rnd(10, 21), blue = (int)Rnd(10, 20);
    HazeParticle *p = New(tex, red, green, blue, 1 + Rnd(0, 3), alpha, 5, FXB_LIGHT_FALL_SLOW, 0, 1);
    if (!p) return;
    VectorCopy(origin, p->origin);
    p->velocity[0] = (R() & 3) - 2;
    p->velocity[1] = (R() & 3) - 2;
    p->velocity[2] = Rnd(-3, 3);
}

void R_FxFirePuff(const vec3_t origin, float alpha) {
    int tex = R_FxPickTexture(1);
    int red = (int)Rnd(50, 159), green = (int)Rnd(10, 91), blue = (int)Rnd(25, 50);
    HazeParticle *p = New(tex, red, green, blue, 5, alpha, 5, FXB_FADE_EXPAND, 1, 0);
    if (!p) return;
    // One coin decides whether the puff also gets the ember think; the rest of its setup is the
    // same.
    if (Bit()) p->think = FXTHINK_EMBER;
    VectorCopy(origin, p->origin);
    p->velocity[0] = (R() & 3) - 2;
    p->velocity[1] = (R() & 3) - 2;
    p->velocity[2] = R() & 3;
}

void R_FxTintedSpray(const vec3_t origin, const vec3_t velocity, int count, const vec3_t color, int spread,
                     float life) {
    for (int i = 0; i < count; i++) {
        HazeParticle *p = New(Tex(FXTEX_PARTICLE), ColourByte(color[0]), ColourByte(color[1]),
                              ColourByte(color[2]), 1, 80, life, 0, 1, 0);
        if (!p) return;
        // Adding 1 before the mask only shifts the values; the range is still 0 to 31, zero
        // included.
        for (int k = 0; k < 3; k++)
            p->scale[k] = (R() + 1) & 31;
        // Needs a power of two for an even spread. For 8 the mask is 15 and the offsets run from
        // -8 to 7; for 6 the mask is 11 and only -6 to -3 and 2 to 5 can occur. Zero is handled
        // apart because its mask would be -1 and keep every bit. The 64-bit product keeps a large
        // spread from overflowing.
        for (int k = 0; k < 3; k++)
            p->origin[k] =
                spread != 0 ? origin[k] + (float)((R() & (2 * (int64_t)spread - 1)) - spread) : origin[k];
        VectorCopy(velocity, p->velocity);
    }
}

void R_FxParticleBlast(const vec3_t origin, const vec3_t velocity, int count, const vec3_t color,
                       int spread) {
    R_FxTintedSpray(origin, velocity, count, color, spread, 15);
}

// ---------------------------------------------------------------------------------------------------
// Fog, weather and fire at a point

void R_FxStaticFog(const vec3_t origin) {
    for (int i = 0; i < 6; i++) {
        int tex = SmokeTex();
        // The size can be 0 to 7, and the alpha below 0 to 31, so some of the six quads may be
        // invisible.
        float size = R() & 7;
        HazeParticle *p = New(tex, 255, 255, 255, size, R() & 31, 20, 0, 1, 0);
        if (!p) return;
        p->scale[0] = R() & 127;
        p->scale[1] = R() & 127;
        // The sheets scatter by -32 to 31 in x and y but share one height.
        Set3(p->origin, origin[0] + (R() & 63) - 32, origin[1] + (R() & 63) - 32, origin[2]);
    }
}

void R_FxPinkHaze(const vec3_t origin) {
    int tex = SmokeTex();
    // The added 12 does not raise the minimum: the sum is masked afterwards, so the size still
    // lies between 0 and 31.
    float size = (R() + 12) & 31;
    HazeParticle *p = New(tex, 255, 100, 110, size, (R() + 8) & 31, 8, FXB_FLAME_RISE, 0, 1);
    if (!p) return;
    for (int k = 0; k < 3; k++)
        p->origin[k] = origin[k] + (R() & 127) - 63;
}

// The fixed-point twin of R_FxFallingEmitter: that one scatters its start by -63 to 64 on each
// axis, the rest of the record is the same.
void R_FxFallingEmitterAt(const vec3_t origin) {
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 255, 255, 255, 5, 5, 35, 0, 1, 0);
    if (!p) return;
    p->think = FXTHINK_SMOKE_FLAME;
    VectorCopy(origin, p->origin);
    Set3(p->velocity, 0, 0, -150);
}

void R_FxFallingEmitter(const vec3_t origin) {
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 255, 255, 255, 5, 5, 35, 0, 1, 0);
    if (!p) return;
    p->think = FXTHINK_SMOKE_FLAME;
    for (int k = 0; k < 3; k++)
        p->origin[k] = origin[k] + (R() & 127) - 63;
    Set3(p->velocity, 0, 0, -150);
}

void R_FxFallingDrop(const vec3_t origin) {
    // The expression inverts the lowest bit, so the size is 1 for even values and 0 for odd ones.
    HazeParticle *p = New(Tex(FXTEX_PARTICLE), 255, 255, 255, (R() & 1) ^ 1, 70, 2, FXB_DROP, 1, 0);
    if (!p) return;
    p->scale[2] = (R() + 1) & 63;
    for (int k = 0; k < 3; k++)
        p->origin[k] = origin[k] + (R() & 127) - 63;
    // The speed is always downwards or zero, from 0 to 511. The subtraction happens before the
    // mask: a value of 100 gives -28, masked to 484, and so a velocity of -484.
    p->velocity[2] = -((R() - 128) & 511);
}

void R_FxSnowFlake(const vec3_t origin) {
    int tex = R_FxPickTexture(3);
    HazeParticle *p = New(tex, 255, 255, 255, (R() - 2) & 3, 80, 15, FXB_FLUTTER, 1, 0);
    if (!p) return;
    for (int k = 0; k < 3; k++)
        p->origin[k] = origin[k] + (R() & 127) - 63;
    // The same scheme with a smaller mask: flakes fall at 0 to 63, and the added 20 does not
    // guarantee a minimum speed.
    p->velocity[2] = -((R() + 20) & 63);
}

// The other half of the circles is white: a cleared record would be black, which an additive quad
// does not show.
void R_FxCirclePulse(const vec3_t origin, float size) {
    // The coin is stored because all three channels depend on it; a new toss per channel would mix
    // tints.
    bool tinted = Bit();
    HazeParticle *p = New(Tex(FXTEX_CIRCLE), tinted ? 227 : 255, tinted ? 251 : 255, tinted ? 252 : 255, size,
                          60, 20, FXB_FADE_EXPAND, 1, 0);
    if (!p) return;
    VectorCopy(origin, p->origin);
}

void R_FxCircleSpread(const vec3_t origin, float scale) {
    for (int i = 0; i < 6; i++) {
        bool tinted = Bit();
        HazeParticle *p = New(Tex(FXTEX_CIRCLE), tinted ? 227 : 255, tinted ? 151 : 255, tinted ? 79 : 255,
                              2 * scale, 60, 20, FXB_FADE_EXPAND, 1, 0);
        if (!p) return;
        VectorCopy(origin, p->origin);
        // The coin sets the width of the spread. With k = 0 the mask is 1 and the speeds are 0 or
        // 50; with k = 1 the mask is 3, less 1, and they run from -50 to 100 in steps of 50.
        int k = Bit();
        p->velocity[0] = 50.0f * ((R() & (2 * k + 1)) - k);
        p->velocity[1] = 50.0f * ((R() & (2 * k + 1)) - k);
    }
}

void R_FxFlameColumn(const vec3_t origin, float scale) {
    for (int i = 0; i < 6; i++) {
        // This is the default and survives only if the coins below fail. The last coin overrides
        // the others, so with even coins half the flames use FXTEX_FLAMA, a quarter FXTEX_SMOKE1
        // and an eighth each of the other two.
        int tex = Tex(FXTEX_SMOKE2);
        if (Bit())
            tex = Tex(FXTEX_SMOKE1);
        else if (Bit())
            tex = Tex(FXTEX_FIRE);
        if (Bit()) tex = Tex(FXTEX_FLAMA);
        byte c[3];
        Fire4(c);
        float size = Pick3(scale * 20, scale * 30, scale * 15);
        float alpha = R() & 127;
        int behaviour = Half(FXB_FLAME_RISE, FXB_FLAME_RISE_FAST);
        HazeParticle *p = New(tex, c[0], c[1], c[2], size, alpha, 20, behaviour, 1, 1);
        if (!p) return;
        int k = Bit();
        p->origin[0] = origin[0] + (R() & (2 * k + 1)) - k;
        p->origin[1] = origin[1] + (R() & (2 * k + 1)) - k;
        p->origin[2] = origin[2];
        // Tossed again, so the width of the motion does not depend on the width chosen for the
        // position.
        k = Bit();
        p->velocity[0] = (R() & (2 * k + 1)) - k;
        p->velocity[1] = (R() & (2 * k + 1)) - k;
        // Mask 8 keeps one bit: the flame rises at 100 or at 92.
        p->velocity[2] = 100 - (R() & 8);
    }
}

namespace {

// A velocity spread of +-h from a scale: guarded so that an odd scale never overflows the mask.
int SpreadOf(float scale, float factor) {
    // Callers build the mask 2 * h + 1 from this. A negative scale gives 0, and the cap of 16383
    // keeps the mask at 32767 at most. Scale 3 with factor 7 gives 21.
    int h = Q_FloatToInt(factor * scale);
    if (h < 0 || h > 0x3fff) h = h < 0 ? 0 : 0x3fff;
    return h;
}

void FlamePlace(HazeParticle *p, const vec3_t origin, int h, float zbase) {
    // Drawn once for both axes and then used as the limit of the offset, so the particles crowd
    // around the centre. With b = 3 the mask is 7 and the offsets are -3 to 4; the largest b, 63,
    // gives -63 to 64.
    int b = R() & 63;
    p->origin[0] = origin[0] + (R() & (2 * b + 1)) - b;
    p->origin[1] = origin[1] + (R() & (2 * b + 1)) - b;
    p->origin[2] = origin[2];
    // Follows the same pattern with the h from SpreadOf, so h = 0 leaves only 0 or 1 as a sideways
    // speed.
    p->velocity[0] = (R() & (2 * h + 1)) - h;
    p->velocity[1] = (R() & (2 * h + 1)) - h;
    p->velocity[2] = zbase - (R() & 8);
}

} // namespace

// The half of the smoke that does not linger fades and grows (behaviour 0 would hold at full alpha until
// its die time).
void R_FxBlackSmoke(const vec3_t origin, float scale) {
    int tex = SmokeTex();
    float size = Size3(scale);
    float alpha = R() & 127;
    int behaviour = Half(FXB_LINGER, FXB_FADE_GROW);
    // Drawn without additive blending, since black adds no light and would not be seen.
    HazeParticle *p = New(tex, 0, 0, 0, size, alpha, 20, behaviour, 0, 0);
    if (!p) return;
    int b = R() & 63;
    p->origin[0] = origin[0] + (R() & (2 * b + 1)) - b;
    p->origin[1] = origin[1] + (R() & (2 * b + 1)) - b;
    // The same b drives the height, so puffs with a wider spread start higher: b = 10 gives 20 to
    // 30 units above the point, b = 63 gives 126 to 189.
    p->origin[2] = origin[2] + (R() & b) + 2 * b;
    int h = SpreadOf(scale, 2);
    p->velocity[0] = (R() & (2 * h + 1)) - h;
    p->velocity[1] = (R() & (2 * h + 1)) - h;
    p->velocity[2] = 30 - (R() & 8);
}

void R_FxLavaFlame(const vec3_t origin, float scale) {
    int tex = Bit() ? Tex(FXTEX_PARTICLE) : (Bit() ? Tex(FXTEX_SMOKE1) : Tex(FXTEX_SMOKE2));
    // Close to the Fire4 table but not equal to it: the browns start with 186 and the blue with
    // 70, so Fire4 cannot simply take its place.
    static const byte sets[4][3] = {{227, 151, 79}, {186, 105, 29}, {70, 151, 227}, {186, 105, 29}};
    int k = 3;
    if (Bit())
        k = 0;
    else if (Bit())
        k = 1;
    else if (Bit())
        k = 2;
    float size = Size3(scale);
    float alpha = R() & 63;
    int behaviour = Half(FXB_FLAME_RISE, FXB_FLAME_RISE_FAST);
    float bounce = 0;
    // One value in eight turns the flame into a bubble. The flame's size, alpha and behaviour have
    // been drawn by then and are overwritten; only the colour is kept.
    if ((R() & 7) == 7) {
        tex = Tex(FXTEX_BUBBLE);
        size = 3;
        alpha = 3;
        behaviour = FXB_BUBBLE;
        bounce = 1;
    }
    HazeParticle *p = New(tex, sets[k][0], sets[k][1], sets[k][2], size, alpha, 20, behaviour, 1, bounce);
    if (!p) return;
    // Bubbles pass through here too and get the same wide placement and upward speed as the
    // flames.
    FlamePlace(p, origin, SpreadOf(scale, 7), 100);
}

// Six flames per call, all with an alpha of 128 and the darkening think. R_FxParticleEffect calls
// it with scale 3 for colour 226.
void R_FxFlameBurst(const vec3_t origin, float scale) {
    for (int i = 0; i < 6; i++) {
        int tex = R_FxPickTexture(1);
        byte c[3];
        Fire4(c);
        float size = Size3(scale);
        int behaviour = Half(FXB_FLAME_RISE, FXB_FLAME_RISE_FAST);
        HazeParticle *p = New(tex, c[0], c[1], c[2], size, 128, 20, behaviour, 1, 1);
        if (!p) return;
        p->think = FXTHINK_DARKEN_HALF;
        FlamePlace(p, origin, SpreadOf(scale, 7), 100);
    }
}

void R_FxWaterfallMist(const vec3_t origin) {
    int tex = SmokeTex();
    // Stored so that the three channels agree: the mist is either near white or blue as a whole.
    bool white = Bit();
    float size = Pick3(40, 60, 32);
    float alpha = Bit() ? 128 : 250;
    int behaviour = Half(FXB_FLAME_RISE, FXB_FLAME_RISE_FAST);
    HazeParticle *p =
        New(tex, white ? 250 : 79, white ? 250 : 151, white ? 250 : 227, size, alpha, 80, behaviour, 1, 1);
    if (!p) return;
    VectorCopy(origin, p->origin);
    p->velocity[0] = (R() & 3) - 2;
    p->velocity[1] = (R() & 3) - 2;
    // Falls at 200 or 208, as mask 8 leaves one bit. The sideways speeds are only -2 to 1, so the
    // sheet stays narrow.
    p->velocity[2] = -(R() & 8) - 200;
}

// ---------------------------------------------------------------------------------------------------
// The custom effect and bursts

void R_FxCustomFX(const vec3_t origin, const vec3_t velocity, int count, int texture, int bounce, int size,
                  int life, int behaviour, const vec3_t color) {
    // The texture byte comes from the server: only a number of the effect texture list is drawn as given.
    if (R_FxTextureIndex(texture) < 0) texture = Tex(FXTEX_PARTICLE);
    // All records are given the same place and velocity; nothing here sets them apart. A count of
    // zero or less spawns nothing.
    for (int i = 0; i < count; i++) {
        HazeParticle *p = New(texture, ColourByte(color[0]), ColourByte(color[1]), ColourByte(color[2]), size,
                              200, life, behaviour, 1, bounce);
        if (!p) return;
        VectorCopy(origin, p->origin);
        VectorCopy(velocity, p->velocity);
    }
}

void R_FxTeleportBurst(const vec3_t origin) {
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            for (int k = 0; k < 8; k++) {
                float size = 1 + Rnd(0, 9);
                HazeParticle *p = New(Tex(FXTEX_BOLT), 255, 255, 255, size, 100 + Rnd(0, 100), 1,
                                      FXB_LIGHT_FALL_FADE, 1, 0);
                // The return leaves all three loops at once. A full burst asks for 8 * 8 * 8 = 512
                // records, so a busy pool may well cut it short.
                if (!p) return;
                // Cells are 4 units apart but the jitter covers 0 to 7, so neighbours overlap and
                // the grid does not show. The first column spans -16 to -9, the last 12 to 19.
                p->origin[0] = origin[0] + 4 * i - 16 + (R() & 7);
                p->origin[1] = origin[1] + 4 * j - 16 + (R() & 7);
                p->origin[2] = origin[2] + 4 * k - 16 + (R() & 7);
                // The sideways speed follows the cell: -48 to -17 for the first column, 8 to 39
                // for the last. The vertical base is 40 higher, so most of the burst goes up.
                p->velocity[0] = 8 * i - 48 + (R() & 31);
                p->velocity[1] = 8 * j - 48 + (R() & 31);
                p->velocity[2] = 8 * k - 8 + (R() & 31);
            }
}

void R_FxLavaBurst(const vec3_t origin) {
    // The counters only decide how many particles are made; the placement below does not use them.
    // The step is drawn anew after each pass and is at least 1 for a non-negative draw, which is
    // what lets the loops end, with 256 particles at most.
    for (int i = -8; i <= 7; i += (int)(1 + Rnd(0, 3)))
        for (int j = -8; j <= 7; j += (int)(1 + Rnd(0, 3))) {
            int tex = R_FxPickTexture(1);
            HazeParticle *p = New(tex, 163, 39, 11, 2, 200, 5, FXB_SPARK, 1, 1);
            if (!p) return;
            p->think = FXTHINK_FLAME_SPARK;
            int g = (int)Rnd(0, 3) + (int)Rnd(0, 8);
            int h = (int)Rnd(0, 3) + (int)Rnd(0, 8);
            // The height also multiplies the sideways offset, so higher particles sit further out
            // and the burst opens like a funnel. A height of 10 with g = 5 puts the particle 50
            // units to the side.
            int l = (int)Rnd(-2, 16);
            float dx = (float)(l * g), dy = (float)(l * h);
            if (Bit()) dx = -dx;
            if (Bit()) dy = -dy;
            Set3(p->origin, origin[0] + dx, origin[1] + dy, origin[2] + l);
            // The velocity is twice the offset from the centre, so the shape widens as it flies:
            // an offset of 50 gives 100. The line after the loop then adds an upward push of 128
            // to 255.
            for (int k = 0; k < 3; k++)
                p->velocity[k] = 2 * (p->origin[k] - origin[k]);
            p->velocity[2] += 128 + Rnd(0, 127);
        }
}

void R_FxSmokeBlast(const vec3_t origin) {
    // The grid has 32 * 32 cells, so one call asks for 1024 records.
    for (int u = -128; u < 128; u += 8)
        for (int v = -128; v < 128; v += 8) {
            HazeParticle *p = New(Tex(FXTEX_SMOKE3), 222, 222, 222, 28, 200, 45, FXB_FADE_GROW_FAST, 1, 1);
            if (!p) return;
            p->origin[0] = origin[0] + v + (R() & 7);
            p->origin[1] = origin[1] + u + (R() & 7);
            p->origin[2] = origin[2] + (R() & 63);
            // Mask 113 is 64 + 32 + 16 + 1 and lets through sixteen values from 0 to 113. A cell
            // at 128 units can therefore stand still or move at over 14000.
            p->velocity[0] = (float)(v + (R() & 7)) * (R() & 113);
            p->velocity[1] = (float)(u + (R() & 7)) * (R() & 113);
            // The added 50 is the smallest rise, used when the masked value is 0.
            p->velocity[2] = 256.0f * (R() & 113) + 50;
        }
}

void R_FxSmokeCloud(const vec3_t origin) {
    int tex = SmokeTex();
    bool grey = Bit();
    float size = 5 + Rnd(0, 17);
    HazeParticle *p =
        New(tex, grey ? 222 : 219, grey ? 222 : 211, grey ? 222 : 227, size, 250, 32, FXB_DRIFT_SMOKE, 0, 1);
    if (!p) return;
    // Set apart from the starting alpha of 250 and drawn per cloud, between 5 and 40.
    p->alphacap = 5 + Rnd(0, 35);
    Set3(p->origin, origin[0] + Rnd(-10, 10), origin[1] + Rnd(-10, 10), origin[2] + Rnd(-10, 30));
    Set3(p->velocity, Rnd(-10, 10), Rnd(-10, 10), Rnd(-5, 20));
}

void R_FxUpwardBurst(const vec3_t origin) {
    for (int m = 0; m < 4; m++)
        for (int n = 0; n < 4; n++) {
            // An odd value ends the whole burst, not just this cell, so a call makes anything from
            // 0 to 16 puffs.
            if (R() & 1) return;
            int behaviour = Half(FXB_FADE_GROW_FAST, FXB_LIGHT_FALL_FADE);
            HazeParticle *p = New(Tex(FXTEX_SMOKE3), 255, 222, 222, 6, 221, 35, behaviour, 1, 1);
            if (!p) return;
            p->origin[0] = origin[0] + 10 * m - 20 + (R() & 17);
            p->origin[1] = origin[1] + 10 * n - 20 + (R() & 17);
            // The height rises with both indices, so the puffs form a tilted sheet from about -40
            // at one corner to 27 at the opposite one.
            p->origin[2] = origin[2] + 10 * m + 10 * n - 40 + (R() & 7);
            float a = (float)(8 * n - 16 + (R() & 7));
            p->velocity[0] = 0.003f * a * (R() & 113);
            float b = (float)(8 * m - 16 + (R() & 7));
            p->velocity[1] = 0.003f * b * (R() & 113);
            float c = (float)(R() & 113);
            // The sum in brackets runs from -32 to 23 and c from 0 to 113, so the product lies
            // between about -72 and 52. With the added 120 the puffs always rise, at roughly 48 to
            // 172.
            p->velocity[2] = 0.02f * c * ((R() & 7) + 8 * m + 8 * n - 32) + 120;
        }
}

// ---------------------------------------------------------------------------------------------------
// Weather boxes

namespace {

void BoxPlace(HazeParticle *p, const vec3_t a, const vec3_t b) {
    // The fraction stays below 1, so the edge at b is approached but not reached. The formula also
    // works when b is smaller than a.
    p->origin[0] = a[0] + (float)(R() & 2047) / 2048.0f * (b[0] - a[0]);
    p->origin[1] = a[1] + (float)(R() & 2047) / 2048.0f * (b[1] - a[1]);
    // All particles start 10 units under the top given by b; the height in a is not used.
    p->origin[2] = b[2] - 10;
}

// The smoke boxes share their motion: x and y 90 x ((-14 - r) & 50) + offset, z (25 - r) & 75.
void BoxSmokeMotion(HazeParticle *p, float offset) {
    // Mask 50 is 32 + 16 + 2, so only eight values pass and the speed before the offset is between
    // 0 and 4500. An offset of -1000 shifts that to -1000 to 3500.
    p->velocity[0] = 90.0f * ((-14 - R()) & 50) + offset;
    p->velocity[1] = 90.0f * ((-14 - R()) & 50) + offset;
    p->velocity[2] = (25 - R()) & 75;
}

} // namespace

void R_FxRainBox(const vec3_t a, const vec3_t b, int count) {
    for (int i = 0; i < count; i++) {
        HazeParticle *p = New(Tex(FXTEX_PARTICLE), 255, 255, 255, (R() & 3) + 1, 200, 10, FXB_DROP, 0, 0);
        if (!p) return;
        // The other user of FXB_DROP here, R_FxFallingDrop, also fills scale[2], there with 0 to
        // 63.
        p->scale[2] = 100;
        BoxPlace(p, a, b);
        Set3(p->velocity, 0, 0, -400);
    }
}

void R_FxBoxBlackSmoke(const vec3_t a, const vec3_t b, int count) {
    for (int i = 0; i < count; i++) {
        int tex = Tex(FXTEX_SMOKE1);
        // Later coins override earlier ones. With even coins half the puffs end up as
        // FXTEX_PARTICLE, a quarter as FXTEX_SMOKE3 and an eighth each as the first two.
        if (Bit()) tex = Tex(FXTEX_SMOKE2);
        if (Bit()) tex = Tex(FXTEX_SMOKE3);
        if (Bit()) tex = Tex(FXTEX_PARTICLE);
        float size = (R() & 43) + 41;
        float alpha = (R() & 8) + 201;
        // The life is 0, 10, 20 or 30. A life of 0 sets the die time to the moment of spawning.
        HazeParticle *p = New(tex, 0, 0, 0, size, alpha, 10.0f * (R() & 3), FXB_FLUTTER, 0, 0);
        if (!p) return;
        BoxPlace(p, a, b);
        BoxSmokeMotion(p, -1000);
    }
}

void R_FxBoxWhiteSmoke(const vec3_t a, const vec3_t b, int count) {
    for (int i = 0; i < count; i++) {
        int tex = Tex(FXTEX_SMOKE1);
        if (Bit()) tex = Tex(FXTEX_SMOKE2);
        if (Bit()) tex = Tex(FXTEX_SMOKE3);
        if (Bit()) tex = Tex(FXTEX_PARTICLE);
        float size = (R() & 13) + 11;
        float alpha = (R() & 8) + 201;
        // Additive here, unlike the black smoke, because a light colour can add to the scene.
        HazeParticle *p = New(tex, 250, 250, 250, size, alpha, 10.0f * (R() & 3), FXB_FLUTTER, 1, 0);
        if (!p) return;
        BoxPlace(p, a, b);
        BoxSmokeMotion(p, 0);
    }
}

void R_FxBoxOrangeSmoke(const vec3_t a, const vec3_t b, int count) {
    for (int i = 0; i < count; i++) {
        int tex = Bit() ? Tex(FXTEX_SMOKE2) : Tex(FXTEX_SMOKE1);
        float size = (R() & 13) + 11;
        float alpha = (R() & 8) + 201;
        HazeParticle *p = New(tex, 227, 151, 79, size, alpha, 10.0f * (R() & 3), FXB_FLUTTER, 1, 0);
        if (!p) return;
        BoxPlace(p, a, b);
        // The larger negative offset gives sideways speeds of -1140 to 3360, so the drift differs
        // from that of the black smoke.
        BoxSmokeMotion(p, -1140);
    }
}

void R_FxBoxDarkSnow(const vec3_t a, const vec3_t b, int count) {
    for (int i = 0; i < count; i++) {
        int tex = R_FxPickTexture(3);
        // Mask 30 clears the lowest bit, so the channels are even numbers from 0 to 30. Added to
        // the scene, such dark colours give only a faint flake.
        int red = (R() - 9) & 30, green = (R() - 9) & 30, blue = (R() - 9) & 30;
        float size = (R() & 13) + 1;
        float alpha = (R() & 8) + 201;
        HazeParticle *p = New(tex, red, green, blue, size, alpha, 10.0f * (R() & 3), FXB_FLUTTER, 1, 0);
        if (!p) return;
        BoxPlace(p, a, b);
        BoxSmokeMotion(p, 0);
    }
}

void R_FxSnowBox(const vec3_t a, const vec3_t b, int count) {
    for (int i = 0; i < count; i++) {
        int tex = R_FxPickTexture(3);
        HazeParticle *p = New(tex, 255, 255, 255, (R() & 7) + 3, 100, 10, FXB_FLUTTER, 1, 0);
        if (!p) return;
        BoxPlace(p, a, b);
        // No sideways speed is drawn for this snow, in contrast to R_FxBoxDarkSnow, which borrows
        // the motion of the smoke boxes.
        Set3(p->velocity, 0, 0, -50);
    }
}

// ---------------------------------------------------------------------------------------------------
// Beam ends, bursts, ground haze

void R_FxBeamImpact(const vec3_t origin, const vec3_t direction) {
    HazeParticle *p = New(SmokeTex(), 0, 0, 0, 1, 200, 5, FXB_PUFF, 0, 0);
    if (!p) return;
    VectorCopy(origin, p->origin);
    for (int k = 0; k < 3; k++)
        p->velocity[k] = (R() & 3) - 1;
    for (int i = 0; i < 23; i++) {
        bool grey = Bit();
        p = New(Tex(FXTEX_PARTICLE), grey ? 99 : 255, grey ? 99 : 200, grey ? 99 : 100, 1, 254, 15,
                FXB_FLAME_RISE, 1, 0);
        if (!p) return;
        VectorCopy(origin, p->origin);
        // The direction is used with the length it has. For a unit vector the push of 1 to 10 is
        // weaker than the jitter of 32, so the sparks fly nearly all round; the z range up to 64
        // lifts them.
        p->velocity[0] = (1 + Rnd(0, 9)) * direction[0] + Rnd(-32, 32);
        p->velocity[1] = (1 + Rnd(0, 9)) * direction[1] + Rnd(-32, 32);
        p->velocity[2] = (1 + Rnd(0, 9)) * direction[2] + Rnd(-32, 64);
    }
}

// The burst's texture, size and alpha are our choice: a plain visible spark.
void R_FxExplosionBurst(const vec3_t origin) {
    for (int i = 0; i < 384; i++) {
        byte c[3];
        int behaviour;
        // Odd and even particles alternate between two palette runs, 150 to 157 and 66 to 73, each
        // with its own behaviour, so a burst cut short by the pool still contains both.
        if (i & 1) {
            PaletteColour(150 + (R() & 7), c);
            behaviour = 0x1000;
        } else {
            PaletteColour(66 + (R() & 7), c);
            behaviour = 0x800;
        }
        HazeParticle *p = New(Tex(FXTEX_PARTICLE), c[0], c[1], c[2], 2, 200, 1, behaviour, 1, 0);
        if (!p) return;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (R() & 31) - 16;
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (R() & 511) - 256;
    }
}

void R_FxSmokePuff(const vec3_t origin) {
    int tex = SmokeTex();
    // The size is 23 to 54, the same range as the puffs in DebrisPuffs.
    float size = (R() & 31) + 23;
    HazeParticle *p = New(tex, 220, 220, 220, size, 210 + Rnd(0, 30), 25, FXB_DRIFT_SMOKE, 0, 1);
    if (!p) return;
    p->origin[0] = origin[0] + (R() & 31) - 16;
    p->origin[1] = origin[1] + (R() & 31) - 16;
    p->origin[2] = origin[2] + Rnd(-16, 16);
    p->velocity[0] = (R() & 7) - 4;
    p->velocity[1] = (R() & 7) - 4;
    p->velocity[2] = (R() & 15) - 2;
}

void R_FxMoteCloud(const vec3_t centre) {
    for (int i = 0; i < 32; i++) {
        HazeParticle *p = New(Tex(FXTEX_PARTICLE), 255, 255, 255, 1, 200, 15, FXB_CONVERGE, 1, 0);
        if (!p) return;
        VectorCopy(centre, p->origin2);
        for (int k = 0; k < 3; k++) {
            p->origin[k] = centre[k] + (R() & 127) - 63;
            // The velocity points away from the centre at a tenth of the offset, so 60 units out
            // gives 6. The centre itself stays in origin2.
            p->velocity[k] = (p->origin[k] - centre[k]) * 0.1f;
        }
    }
}

void R_FxLightStreak(const vec3_t origin, int spread) {
    int tex = SmokeTex();
    float size = R() & 3;
    // Alpha and life are passed as 0 and replaced below. Leaving out either assignment would make
    // the record transparent or due at once.
    HazeParticle *p = New(tex, 255, 255, 255, size, 0, 0, FXB_FADE_IN, 0, 0);
    if (!p) return;
    p->scale[2] = (R() + 1) & 127;
    p->alpha = R() & 3;
    p->die = Now() + (R() & 7);
    // The spread serves as the mask, so a value of the form 2^n - 1 fills the range: 127 gives -63
    // to 64, while 128 gives only -64 or 64.
    p->origin[0] = origin[0] + (spread & R()) - spread / 2;
    p->origin[1] = origin[1] + (spread & R()) - spread / 2;
    p->origin[2] = origin[2] - 1;
}

void R_FxLightShaft(const vec3_t origin) {
    int tex = SmokeTex();
    float size = R() & 3;
    HazeParticle *p = New(tex, 255, 255, 255, size, 0, 0, FXB_FADE_IN, 0, 0);
    if (!p) return;
    p->scale[2] = (R() + 1) & 127;
    p->alpha = R() & 15;
    p->die = Now() + (R() & 7);
    // The coin chooses between two squares: -63 to 64 around the point, or a smaller one from -15
    // to 48 that is not centred on it.
    if (Bit()) {
        p->origin[0] = origin[0] + (R() & 127) - 63;
        p->origin[1] = origin[1] + (R() & 127) - 63;
    } else {
        p->origin[0] = origin[0] + (R() & 63) - 15;
        p->origin[1] = origin[1] + (R() & 63) - 15;
    }
    p->origin[2] = origin[2] - 1;
}

namespace {

// The ground sheets: flat quads spread over 255 units, one unit above the point.
HazeParticle *GroundSheet(const vec3_t origin, int texture, int red, int green, int blue, int behaviour,
                          int additive) {
    float size = R() & 7;
    // The record comes back with alpha 0 and a die time of now, so the caller must set both or
    // nothing will be seen.
    HazeParticle *p = New(texture, red, green, blue, size, 0, 0, behaviour, additive, 0);
    if (!p) return nullptr;
    // The two scales are drawn separately, from 0 to 15, so sheets are usually not square.
    p->scale[0] = (R() + 1) & 15;
    p->scale[1] = (R() + 1) & 15;
    p->origin[0] = origin[0] + (R() & 255) - 127;
    p->origin[1] = origin[1] + (R() & 255) - 127;
    p->origin[2] = origin[2] + 1;
    return p;
}

} // namespace

void R_FxGroundHaze(const vec3_t origin) {
    HazeParticle *p = GroundSheet(origin, SmokeTex(), 250, 100, 100, FXB_FADE_IN, 1);
    if (!p) return;
    p->alpha = R() & 7;
    p->die = Now() + (R() & 15);
}

void R_FxTintedGroundFog(const vec3_t origin, int red, int green, int blue, int maxalpha) {
    int tex = R_FxPickTexture(6);
    HazeParticle *p =
        New(tex, red & 255, green & 255, blue & 255, 1 + Rnd(0, 2), 0, 0, FXB_FADE_IN_FLICKER, 0, 0);
    if (!p) return;
    // One draw for both scales keeps this sheet square, in contrast to GroundSheet.
    p->scale[0] = p->scale[1] = 8 + Rnd(0, 252);
    // The bounds are 10 and maxalpha, so 40 gives 10 to 40 and 10 gives a fixed alpha. Callers
    // should not pass less than 10.
    p->alpha = 10 + Rnd(0, (float)(maxalpha - 10));
    p->die = Now() + Rnd(0, 100);
    p->origin[0] = origin[0] + (R() & 255) - 127;
    p->origin[1] = origin[1] + (R() & 255) - 127;
    p->origin[2] = origin[2] + 1;
}

void R_FxGroundSteam(const vec3_t origin) {
    HazeParticle *p = GroundSheet(origin, SmokeTex(), 255, 255, 255, FXB_FADE_IN, 0);
    if (!p) return;
    // The added 0.1 keeps the alpha above zero; the upper end is 32.
    p->alpha = 0.1f + Rnd(0, 31.9f);
    p->die = Now() + (R() & 15);
    // The other two users of GroundSheet set no velocity; only the steam rises, at 0 to 10.
    p->velocity[2] = Rnd(0, 10);
}

void R_FxDarkGroundMist(const vec3_t origin) {
    HazeParticle *p = GroundSheet(origin, SmokeTex(), 64, 64, 64, FXB_FADE_IN, 0);
    if (!p) return;
    p->alpha = 0.1f + Rnd(0, 2.9f);
    p->die = Now() + (R() & 15);
}

// ---------------------------------------------------------------------------------------------------
// Sparks and beams around a centre

namespace {

void FlickerSparks(const vec3_t centre, int count, float life) {
    for (int i = 0; i < count; i++) {
        HazeParticle *p = New(Tex(FXTEX_FOCUS), 255, 255, 255, 1, 100, life, FXB_FADE_GROW, 1, 0);
        if (!p) return;
        p->drawkind = FXDRAW_BEAM;
        VectorCopy(centre, p->origin2);
        // The spread is drawn for each spark and then used as the limit of its offset, so the free
        // ends of the beams gather near the centre.
        int s = (int)Rnd(0, 16);
        for (int k = 0; k < 3; k++)
            p->origin[k] = centre[k] + Rnd(-s, s);
        for (int k = 0; k < 3; k++)
            p->velocity[k] = Rnd(-32, 32);
    }
}

// The i-th particle starts at a random offset that grows with i and moves towards the centre.
void Converge(const vec3_t centre, int count, int texture, float alpha, int think, int behaviour,
              int drawkind, int lightradius) {
    for (int i = 0; i < count; i++) {
        HazeParticle *p = New(texture, 255, 255, 255, 1, alpha, 5, behaviour, 1, 0);
        if (!p) return;
        p->think = (byte)think;
        p->drawkind = drawkind;
        p->lightradius = lightradius;
        VectorCopy(centre, p->origin2);
        // The division into tens sets the reach: i = 0 to 9 gives k = 0, so those start right at
        // the centre with no velocity, 10 to 19 gives 1, and 30 gives 3.
        int k = (int)(i * 0.1);
        for (int a = 0; a < 3; a++) {
            // For k = 1 the mask is 255 and the offset -127 to 128; for k = 2 it is 510, which
            // passes even numbers only, and the offset is -254 to 256.
            p->origin[a] = centre[a] + ((255 * k) & R()) - 127 * k;
            // The speed is 0.6 of the distance, so far particles move faster and, if nothing else
            // acts on them, all reach the centre at the same time.
            p->velocity[a] = (centre[a] - p->origin[a]) * 0.6f;
        }
    }
}

} // namespace

void R_FxSparkFlicker(const vec3_t centre) {
    // Both callers share the helper; this one asks for twice as many sparks as R_FxSparkBeams with
    // a hundredth of the life.
    FlickerSparks(centre, 32, 0.005f);
}

void R_FxSparkBeams(const vec3_t centre) {
    FlickerSparks(centre, 16, 0.5f);
}

void R_FxFlashSparks(const vec3_t centre) {
    for (int i = 0; i < 16; i++) {
        int k = 25 * i;
        HazeParticle *p = New(Tex(FXTEX_FOCUS), 255, 255, 255, 1, 100, 0.5f, FXB_FADE_GROW, 1, 0);
        if (!p) return;
        VectorCopy(centre, p->origin2);
        int s;
        // For i = 0 the range is empty and the first particle takes the glow branch. The range
        // then grows by 25 per particle, so further glows become rarer, and most calls carry few
        // dynamic lights.
        if (Rnd(0, k) < 2) {
            p->drawkind = FXDRAW_BEAM_GLOW;
            p->lightradius = 50;
            s = 4;
        } else {
            p->drawkind = FXDRAW_BEAM;
            s = (int)Rnd(0, 64);
        }
        for (int a = 0; a < 3; a++)
            p->origin[a] = centre[a] + Rnd(-s, s);
        for (int a = 0; a < 3; a++)
            p->velocity[a] = Rnd(-32, 32);
    }
}

void R_FxConvergeBeams(const vec3_t centre) {
    Converge(centre, 32, Tex(FXTEX_FOCUS), 100, 12, FXB_SPARK, FXDRAW_BEAM, 0);
}

void R_FxConvergeFlashBeams(const vec3_t centre) {
    // Sixteen particles reach only k = 1 in Converge, so ten start at the centre and the other six
    // within 128 units. The implosion below has the same count and the same limit.
    Converge(centre, 16, Tex(FXTEX_FOCUS), 100, 12, FXB_SPARK, FXDRAW_BEAM_FLASH, 200);
}

void R_FxImplosion(const vec3_t centre) {
    Converge(centre, 16, Tex(FXTEX_FGLOW), 200, 0, FXB_CONVERGE, FXDRAW_QUAD, 0);
}

void R_FxShortArc(const vec3_t point) {
    for (int i = 0; i < 4; i++) {
        // Each of the four beams picks its own texture, so one arc can mix several.
        int tex = Tex(FXTEX_ZING1, Third());
        HazeParticle *p = New(tex, 200, 200, 255, 2, 155, 0.01f, 0, 1, 1);
        if (!p) return;
        p->drawkind = FXDRAW_BEAM;
        for (int k = 0; k < 3; k++)
            p->origin[k] = point[k] + Rnd(-15, 15);
        // The fixed end is the point itself; the free end lies up to 15 units away on each axis.
        VectorCopy(point, p->origin2);
    }
}

// ---------------------------------------------------------------------------------------------------
// Medium-aware effects at a point

namespace {

HazeParticle *WaterOnly(const vec3_t origin, int texture) {
    // Exactly water: air and the other liquids spawn nothing. The blood and bubble effects differ
    // only in the texture they pass.
    if (ContentsAt(origin) != -3) return nullptr;
    float size = 1 + Rnd(0, 2);
    HazeParticle *p = New(texture, 227, 251, 251, size, 100 + Rnd(0, 100), 5, FXB_BUBBLE, 1, 0);
    if (!p) return nullptr;
    p->origin[0] = origin[0] + Rnd(-2, 2);
    p->origin[1] = origin[1] + Rnd(-2, 2);
    p->origin[2] = origin[2] + Rnd(0, 2);
    p->velocity[0] = Rnd(-1, 1);
    p->velocity[1] = Rnd(-1, 1);
    p->velocity[2] = Rnd(0, 4);
    return p;
}

} // namespace

void R_FxUnderwaterBlood(const vec3_t origin) {
    WaterOnly(origin, Tex(FXTEX_BLOOD));
}

void R_FxWaterBubble(const vec3_t origin) {
    WaterOnly(origin, Tex(FXTEX_BUBBLE));
}

void R_FxSmokeOrBubble(const vec3_t origin) {
    int c = ContentsAt(origin);
    // Asked before the air test, so contents that NoPuff rejects do not reach the bubble branch.
    if (NoPuff(c)) return;
    if (!IsAir(c)) {
        LiquidBubble(origin);
        return;
    }
    HazeParticle *p = New(SmokeTex(), 0, 0, 0, 12, 230, 10, FXB_FLUTTER, 0, 0);
    if (!p) return;
    p->think = FXTHINK_BRIGHTEN;
    VectorCopy(origin, p->origin);
    p->velocity[0] = (R() & 15) - 8;
    p->velocity[1] = (R() & 15) - 8;
    p->velocity[2] = (R() & 31) + 15;
}

void R_FxSmokeAndFlame(const vec3_t origin) {
    int c = ContentsAt(origin);
    if (NoPuff(c)) return;
    if (!IsAir(c)) {
        LiquidBubble(origin);
        return;
    }
    HazeParticle *p = New(SmokeTex(), 187, 187, 187, 3, 250, 10, FXB_FADE_GROW_FAST, 0, 0);
    if (!p) return;
    VectorCopy(origin, p->origin);
    p->velocity[0] = (R() & 15) - 8;
    p->velocity[1] = (R() & 15) - 8;
    p->velocity[2] = Rnd(0, 20);
    // The flame lives 0.1 against 10 for the smoke, so it is a brief flash inside it. If the pool
    // had no record for the smoke, the flame is not tried.
    p = New(R_FxPickTexture(1), 187, 187, 187, 11, 100, 0.1f, FXB_FLAME_RISE, 1, 0);
    if (!p) return;
    VectorCopy(origin, p->origin);
    p->velocity[0] = (R() & 15) - 8;
    p->velocity[1] = (R() & 15) - 8;
    p->velocity[2] = Rnd(0, 30);
}

// ---------------------------------------------------------------------------------------------------
// Impacts and explosions

namespace {

// One spark of the spike and bullet impacts: in the air a hot or grey spark, in liquid a bubble.
HazeParticle *ImpactSpark(bool air, float liquidsize) {
    // The size argument counts in liquid only; an air spark is always 1 unit, grey or hot with one
    // coin for all channels.
    if (air) {
        bool grey = Bit();
        return New(Tex(FXTEX_PARTICLE), grey ? 99 : 255, grey ? 99 : 200, grey ? 99 : 100, 1, 254, 15,
                   FXB_SPARK, 1, 0);
    }
    return New(Tex(FXTEX_BUBBLE), 127, 127, 255, liquidsize, 200, 5, FXB_BUBBLE, 0, 0);
}

// "particle" or "flare" in the air, a bubble in liquid.
HazeParticle *BurstSpark(bool air, const SparkForm &f) {
    if (air) {
        int tex = Bit() ? Tex(FXTEX_PARTICLE) : Tex(FXTEX_FLARE);
        return New(tex, f.red, f.green, f.blue, f.size, f.alpha, f.life, f.behaviour, 1, f.bounce);
    }
    // Only size, alpha and life come from the form here. Tint, behaviour, blending and bounce are
    // fixed for bubbles.
    return New(Tex(FXTEX_BUBBLE), 127, 127, 255, f.size, f.alpha, f.life, FXB_BUBBLE, 0, 0);
}

// The eight brown puffs of the debris explosions, in the colour given.
void DebrisPuffs(const vec3_t origin, int red, int green, int blue) {
    for (int i = 0; i < 8; i++) {
        int tex = SmokeTex();
        float size = (R() & 31) + 23;
        // The alpha is either 210 or 242, as mask 32 leaves one bit.
        float alpha = (R() & 32) + 210;
        HazeParticle *p = New(tex, red, green, blue, size, alpha, 16, FXB_DRIFT_SMOKE, 0, 1);
        if (!p) return;
        p->origin[0] = origin[0] + (R() & 31) - 16;
        p->origin[1] = origin[1] + (R() & 31) - 16;
        // Shifted upwards to -8 to 23, while x and y are spread over -16 to 15, so the cloud sits
        // mostly above the point.
        p->origin[2] = origin[2] + (R() & 31) - 8;
        p->velocity[0] = (R() & 7) - 4;
        p->velocity[1] = (R() & 7) - 4;
        p->velocity[2] = (R() & 15) - 4;
    }
}

// One smoking debris chunk; false when the pool is empty.
bool SmokingChunk(const vec3_t at, int think) {
    int tex = SmokeTex();
    HazeParticle *p = New(tex, 0, 0, 0, 1, (R() & 32) + 200, 16, FXB_SPARK, 0, 1);
    if (!p) return false;
    p->think = (byte)think;
    VectorCopy(at, p->origin);
    p->velocity[0] = Rnd(-105, 105);
    p->velocity[1] = Rnd(-105, 105);
    // The upper limit is 90 higher than sideways, so chunks are thrown up more than down.
    p->velocity[2] = Rnd(-105, 195);
    return true;
}

void DebrisBurst(const vec3_t origin, int think, int red, int green, int blue) {
    for (int i = 0; i < 14; i++) {
        vec3_t at;
        for (int k = 0; k < 3; k++)
            at[k] = origin[k] + Rnd(-6, 6);
        // When the pool runs dry the puffs are skipped as well, since they would need records from
        // the same pool.
        if (!SmokingChunk(at, think)) return;
    }
    DebrisPuffs(origin, red, green, blue);
}

// A record whose rotation starts at a random angle and turns at a random rate.
void RandomSpin(HazeParticle *p) {
    p->spinangle = (int)Rnd(0, 200);
    p->spinrate = (int)Rnd(-100, 100);
}

} // namespace

void R_FxSpikeImpact(const vec3_t origin, const vec3_t direction) {
    vec3_t d;
    VectorCopy(direction, d);
    // Works on a copy, so the caller's vector stays as it was and its length has no influence on
    // the sparks.
    NormalizeVector(d);
    // The medium is read once at the point of impact and holds for all sparks, even those that fly
    // across a water surface.
    bool air = IsAir(ContentsAt(origin));
    if (air) {
        HazeParticle *p = New(SmokeTex(), 187, 187, 187, 1, 200, 5, FXB_PUFF, 1, 0);
        if (!p) return;
        // Starts one unit along the direction, not on the impact point itself.
        VectorAdd(origin, d, p->origin);
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (R() & 3) - 1;
    }
    for (int i = 0; i < 123; i++) {
        // The size is drawn before the call, so the random sequence advances in air too, although
        // the value is used in liquid only.
        HazeParticle *p = ImpactSpark(air, 1 + Rnd(0, 5));
        if (!p) return;
        VectorCopy(origin, p->origin);
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (1 + Rnd(0, 9)) * d[k] + Rnd(-32, 32);
    }
}

void R_FxBulletImpact(const vec3_t origin, const vec3_t velocity) {
    bool air = IsAir(ContentsAt(origin));
    if (air) {
        int tex = SmokeTex();
        HazeParticle *p = New(tex, 187, 187, 187, 1, 100 + Rnd(0, 50), 5, FXB_PUFF, 0, 0);
        if (!p) return;
        VectorCopy(origin, p->origin);
        p->velocity[0] = (R() & 3) - 1;
        p->velocity[1] = (R() & 3) - 1;
        p->velocity[2] = 6 + Rnd(0, 6);
    }
    for (int i = 0; i < 10; i++) {
        HazeParticle *p = ImpactSpark(air, 1);
        if (!p) return;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (R() & 7) - 4;
        // The given velocity is added at full length, unlike the unit direction of the spike
        // impact, and the jitter is -64 to 63.
        for (int k = 0; k < 3; k++)
            p->velocity[k] = velocity[k] + (R() & 127) - 64;
    }
}

void R_FxExplosion2(const vec3_t origin, int firstcolor, int colorcount) {
    // The colour run comes from the server: an empty run would divide by zero.
    if (colorcount <= 0) colorcount = 1;
    bool air = IsAir(ContentsAt(origin));
    int made = 0;
    for (int i = 0; i < 384; i++) {
        float size = (R() & 3) + 1;
        HazeParticle *p;
        if (air) {
            byte c[3];
            // The colours repeat in order: a first colour of 100 with a count of 3 gives 100, 101,
            // 102, then 100 again. PaletteColour wraps a run that passes 255.
            PaletteColour(firstcolor + made % colorcount, c);
            p = New(Tex(FXTEX_PARTICLE), c[0], c[1], c[2], size, 200, 5, FXB_SPARK, 1, 0);
            made++;
        } else {
            p = New(Tex(FXTEX_BUBBLE), 127, 127, 255, size, 200, 5, FXB_BUBBLE, 0, 0);
        }
        if (!p) return;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (R() & 31) - 16;
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (R() & 511) - 256;
    }
}

void R_FxDebrisExplosion(const vec3_t origin) {
    bool air = IsAir(ContentsAt(origin));
    // The puffs come in any medium. If they empty the pool, the first spark below finds that out
    // and returns.
    DebrisPuffs(origin, 40, 20, 10);
    for (int i = 0; i < 64; i++) {
        HazeParticle *p;
        if (air) {
            int tex = Bit() ? Tex(FXTEX_PARTICLE) : Tex(FXTEX_FLARE);
            p = New(tex, 33, 33, 33, 1, 200, 13, FXB_FADE_GROW_FAST, 0, 1.5f);
        } else {
            p = New(Tex(FXTEX_BUBBLE), 127, 127, 255, 1, 200, 13, FXB_BUBBLE, 0, 0);
        }
        if (!p) return;
        p->origin[0] = origin[0] + (R() & 31) - 16;
        p->origin[1] = origin[1] + (R() & 31) - 16;
        p->origin[2] = origin[2] + (R() & 31) - 8;
        p->velocity[0] = (R() & 255) - 128;
        p->velocity[1] = (R() & 255) - 128;
        // From -16 to 239, so nearly all sparks go up, while x and y are spread evenly around
        // zero.
        p->velocity[2] = (R() & 255) - 16;
    }
}

void R_FxBloodSpray(const vec3_t origin, int count) {
    // Open space only; in any liquid or solid no blood is made.
    if (ContentsAt(origin) != -1) return;
    for (int i = 0; i < count; i++) {
        HazeParticle *p =
            New(Tex(FXTEX_BLOOD), 255, 10, 10, 1, 70 + Rnd(0, 20), 136, FXB_FADE_GROW_FAST, 0, 1);
        if (!p) return;
        p->think = FXTHINK_WANDER;
        VectorCopy(origin, p->origin);
        for (int k = 0; k < 3; k++)
            p->velocity[k] = Rnd(-35, 35);
        // Here origin2 holds a second random vector with the range of a speed, not a position as
        // in the beam records.
        for (int k = 0; k < 3; k++)
            p->origin2[k] = Rnd(-35, 35);
        RandomSpin(p);
    }
}

void R_FxDebrisChip(const vec3_t origin) {
    if (ContentsAt(origin) != -1) return;
    int tex = SmokeTex();
    HazeParticle *p = New(tex, 235, 235, 235, 1, 90 + Rnd(0, 165), 136, FXB_FADE_GROW_FAST, 0, 1);
    if (!p) return;
    // The cap of 20 is below the starting alpha, which is 90 or more.
    p->alphacap = 20;
    VectorCopy(origin, p->origin);
    for (int k = 0; k < 3; k++)
        p->velocity[k] = Rnd(-35, 35);
    RandomSpin(p);
}

void R_FxSmokingDebris(const vec3_t origin) {
    if (ContentsAt(origin) != -1) return;
    SmokingChunk(origin, FXTHINK_GLOW_TRAIL);
}

void R_FxSmokingDebrisBurst(const vec3_t origin) {
    DebrisBurst(origin, FXTHINK_GLOW_TRAIL, 40, 20, 10);
}

void R_FxAlienExplosion(const vec3_t origin) {
    // Takes the same path as the smoking debris burst; only the trail and the tint of the puffs
    // change.
    DebrisBurst(origin, FXTHINK_BLUE_TRAIL, 90, 250, 90);
}

void R_FxSmallExplosion(const vec3_t origin) {
    for (int i = 0; i < 64; i++) {
        int tex = SmokeTex();
        float size = (R() & 6) + 2;
        HazeParticle *p = New(tex, 0, 0, 0, size, (R() & 32) + 200, 3, FXB_FLAME_RISE, 0, 0);
        if (!p) return;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (R() & 16) - 7;
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (R() & 3) - 2;
    }
    // Read after the smoke, which does not depend on the medium; only the 256 sparks turn into
    // bubbles.
    bool air = IsAir(ContentsAt(origin));
    for (int i = 0; i < 256; i++) {
        SparkForm f = {255, 243, 255, (float)((R() & 2) + 1), 100, 3, FXB_SPARK, 1.5f};
        HazeParticle *p = BurstSpark(air, f);
        if (!p) return;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (R() & 31) - 16;
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (R() & 128) - 64;
    }
}

namespace {

// The 64 palette-coloured smoke puffs of the rocket and tar explosions.
bool ExplosionSmoke(const vec3_t origin, bool tight) {
    for (int i = 0; i < 64; i++) {
        int tex = SmokeTex();
        byte c[3];
        PaletteColour(105 + (R() & 7), c);
        HazeParticle *p = New(tex, c[0], c[1], c[2], 1, 240, 5, FXB_PUFF_LARGE, 1, 0);
        // The result tells the caller that the pool is empty, so it can leave out its sparks.
        if (!p) return false;
        // The flag changes more than the placement: the tight form uses fractional offsets of up
        // to 16 and speeds of up to 32, the other whole offsets of -16 to 15 and slow speeds of -2
        // to 1.
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (tight ? Rnd(-16, 16) : (float)((R() & 31) - 16));
        for (int k = 0; k < 3; k++)
            p->velocity[k] = tight ? Rnd(-32, 32) : (float)((R() & 3) - 2);
    }
    return true;
}

} // namespace

void R_FxExplosion(const vec3_t origin) {
    if (!ExplosionSmoke(origin, true)) return;
    bool air = IsAir(ContentsAt(origin));
    for (int i = 0; i < 16; i++) {
        SparkForm f = {255, 200, 200, 2, 250, 2, FXB_SPARK, 1.5f};
        HazeParticle *p = BurstSpark(air, f);
        if (!p) return;
        // Sixteen sparks are enough here because each carries a fire trail; the tar explosion
        // makes 256 without one.
        p->think = FXTHINK_FIRE_TRAIL;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (R() & 31) - 16;
        for (int k = 0; k < 3; k++)
            p->velocity[k] = Rnd(-256, 256);
    }
}

void R_FxSparkBurst(const vec3_t origin) {
    bool air = IsAir(ContentsAt(origin));
    for (int i = 0; i < 232; i++) {
        // The medium changes only the texture; in liquid the bubbles keep the orange tint, the
        // additive blending and the falling behaviour.
        HazeParticle *p = New(air ? Tex(FXTEX_PARTICLE) : Tex(FXTEX_BUBBLE), 255, 200, 100, 2, 150, 3,
                              FXB_LIGHT_FALL_SLOW, 1, 0);
        if (!p) return;
        p->think = FXTHINK_DARKEN_SPARK;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + Rnd(-8, 8);
        for (int k = 0; k < 3; k++)
            p->velocity[k] = Rnd(-255, 255);
    }
}

void R_FxTarExplosion(const vec3_t origin) {
    if (!ExplosionSmoke(origin, false)) return;
    bool air = IsAir(ContentsAt(origin));
    for (int i = 0; i < 256; i++) {
        SparkForm f = {255, 200, 100, 2, 250, 2, FXB_SPARK, 1.5f};
        HazeParticle *p = BurstSpark(air, f);
        if (!p) return;
        for (int k = 0; k < 3; k++)
            p->origin[k] = origin[k] + (R() & 31) - 16;
        for (int k = 0; k < 3; k++)
            p->velocity[k] = (R() & 511) - 256;
    }
}

// ---------------------------------------------------------------------------------------------------
// The generic particle effect

void R_FxParticleEffect(const vec3_t org, const vec3_t dir, int color, int count) {
    static Cvar *extendedvar;
    // The pointer is static, so the search by name stops once the cvar is found. If it does not
    // exist, the extended effects are on.
    const bool extended = ClientCvar(extendedvar, "mod_extendedparticle", 1) != 0;
    bool ranout = false;
    // A count of exactly 128 is a burst of its own: neither the colour nor the direction is used
    // in this branch.
    if (count == 128) {
        bool air = IsAir(ContentsAt(org));
        for (int a = 0; a < 128 && !ranout; a++) {
            HazeParticle *p = air ? New(Tex(FXTEX_PARTICLE), 255, 243, 147, 2, 200, 5, FXB_SPARK, 1, 0)
                                  : New(Tex(FXTEX_BUBBLE), 127, 127, 255, 2, 200, 5, FXB_BUBBLE, 0, 0);
            if (!p) {
                ranout = true;
                break;
            }
            // The reach grows with the counter, from 0 for the first particle to 127 for the last,
            // so the middle is densest.
            for (int k = 0; k < 3; k++)
                p->origin[k] = org[k] + Rnd(-a, a);
            for (int k = 0; k < 3; k++)
                p->velocity[k] = (R() & 511) - 256;
        }
    } else {
        for (int i = 0; i < count; i++) {
            byte c[3];
            // The mask picks one of four neighbouring palette entries, so colour 73 gives 73 to
            // 76. The tests below still compare the colour that was passed in.
            PaletteColour(color + (R() & 3), c);
            HazeParticle *p = New(Tex(FXTEX_BLOOD), c[0], c[1], c[2], 2, 200, 5, FXB_HEAVY_FALL, 0, 0);
            if (!p) {
                ranout = true;
                break;
            }
            if (extended) {
                if (color == 73) {
                    p->think = FXTHINK_BLOOD_TRAIL;
                    p->bounce = 1;
                } else if (color == 20) {
                    p->think = FXTHINK_GREEN_TRAIL;
                } else {
                    // Other colours leave the blood look of the record made above and become
                    // glowing particles.
                    p->additive = 1;
                    p->texture = Tex(FXTEX_PARTICLE);
                }
            }
            // Integer division makes particles go out in pairs: 0 and 1 start at the point, 2 and
            // 3 within 1 unit, and number 254 within 127.
            float half = (float)(i / 2);
            for (int k = 0; k < 3; k++)
                p->origin[k] = org[k] + Rnd(-half, half);
            for (int k = 0; k < 3; k++)
                p->velocity[k] = dir[k] * 15;
        }
    }
    // After an empty pool the extra bursts would only fail too; without the extended effects the
    // basic particles are all there is.
    if (ranout || !extended) return;
    if (color == 73)
        R_FxBloodSpray(org, 5);
    else if (color == 20)
        R_FxAlienExplosion(org);
    else if (color == 226)
        R_FxFlameBurst(org, 3.0f);
    // Tested apart from the colour, so a count of 255 with colour 73 gives the blood spray and the
    // explosion.
    if (count == 255) {
        R_FxSmokingDebrisBurst(org);
        R_PartExplosionSparks(org);
        // The alpha of 320 is more than a byte holds; the corona code masks it when drawing, which
        // leaves 64.
        R_QueueCorona(org, 300, 0, 320, 255, 255, 255);
        R_FxDebrisExplosion(org);
    }
}

namespace {

using Spawner = void (*)(const vec3_t);

// The spawner of each client effect slot from 121 on; null for the classic bursts.
constexpr Spawner kClientFx[] = {
    R_FxSparkBeams,
    R_FxDebrisChip,
    R_FxSmokingDebrisBurst,
    R_FxShortArc,
    R_FxTarExplosion,
    R_FxSparkBurst,
    R_FxExplosion,
    R_FxImplosion,
    R_FxConvergeFlashBeams,
    R_FxConvergeBeams,
    R_FxFlashSparks,
    R_FxSparkFlicker,
    R_FxDarkGroundMist,
    R_FxGroundSteam,
    R_FxGroundHaze,
    R_FxLightShaft,
    R_FxMoteCloud,
    R_FxSmallExplosion,
    R_FxSmokePuff,
    R_FxSmokingDebris,
    R_FxDebrisExplosion,
    R_FxExplosionBurst,
    R_FxUpwardBurst,
    R_FxSmokeCloud,
    R_FxSmokeBlast,
    R_FxLavaBurst,
    R_FxTeleportBurst,
    R_FxSmokeAndFlame,
    R_FxWaterfallMist,
    R_FxSnowFlake,
    R_FxFallingDrop,
    R_FxFallingEmitter,
    R_FxFallingEmitterAt,
    R_FxPinkHaze,
    R_FxStaticFog,
    R_FxGreenWispEmitter,
    R_FxBlueWispEmitter,
    R_FxGreenWisp,
    R_FxBlueWisp,
    R_FxSparkleBurst,
    R_FxWaterBubble,
    R_FxUnderwaterBlood,
    R_FxAlienExplosion,
    R_FxSmokePuffs,
    R_FxCircleFlash,
    nullptr,
    nullptr,
    nullptr,
    R_PartFireExplosion,
    nullptr,
    R_PartGreyPuff,
    R_PartWhiteDrops,
};
// The position in the table is the slot number less 121, so 52 entries cover 121 to 172. The
// assertion catches a missing or extra entry but not two that were swapped.
static_assert(sizeof kClientFx / sizeof kClientFx[0] == 172 - 121 + 1);

// One row for a slot that has no spawner of its own; the fields after the slot go straight to
// R_SpawnParticleBurst.
struct Burst {
    int slot, count;
    float speed, lifetime;
    int kind;
    float r, g, b;
};
// The rows match the null entries of the table above: 166, 167, 168 and 170. A new null needs a
// row here, or its slot does nothing.
constexpr Burst kBursts[] = {
    {166, 128, 200, 2, 0, 0, 0, 1},
    {167, 3, 50, 2, 0, 0.4f, 0.4f, 0.9f},
    {168, 12, 50, 2, 0, 0.7f, 0.7f, 1},
    {170, 256, 200, 0.1f, 0, 0.9f, 0.9f, 0.9f},
};

} // namespace

void R_FxClientSlot(int slot, const vec3_t origin) {
    // Must come before the lookup, since slot - 121 is used as an index without any other check.
    if (slot < 121 || slot > 172) return;
    if (Spawner fx = kClientFx[slot - 121]) {
        fx(origin);
        return;
    }
    // Reached only for null entries. The slots in the rows are distinct, so at most one burst is
    // made although the loop does not stop early.
    for (const Burst &b : kBursts)
        if (b.slot == slot) R_SpawnParticleBurst(origin, b.count, b.speed, b.lifetime, b.kind, b.r, b.g, b.b);
}
