// The haze particles: one fixed pool of records on a free and an active list, the effect textures,
// the per-frame update that moves, fades, animates and collides them, and their drawing.
// The effect spawners fill records taken with R_FxAlloc; the update does the rest.
#pragma once
#include "core.h"

struct HazeParticle {
    int texture;     // GL texture number
    int contents;    // leaf contents at the origin, written by every update
    float die;       // client time at which the final fade starts
    float nextthink; // client time of the next timed action
    float alpha;     // 0..255; the particle goes when it reaches 0
    float alphacap;  // 0 none, else the drawn alpha is limited to it
    float size;      // quad scale (beam half-width); the particle goes when it reaches 0
    vec3_t scale;    // per-axis stretch of a quad, 1, 1, 1 by default
    float bounce;    // 0 no collision; 1 slides, 2 reflects
    byte color[3];
    byte think; // FxThinkKind
    vec3_t origin;
    vec3_t velocity;
    vec3_t origin2;   // beam/line far end, convergence target, wander vector, raised point
    vec3_t velocity2; // moves origin2
    int behaviour;    // FxBehaviour
    int additive;     // nonzero: additive blending
    int spare;
    HazeParticle *next, *prev;
    int drawkind;    // FxDrawKind
    int lightradius; // largest random corona size of the glowing beams
    int spinangle, spinrate;
};

// Per-update actions, run before the behaviour.
enum FxThinkKind {
    FXTHINK_NONE = 0,
    FXTHINK_DARKEN = 1,      // every non-zero colour component -1
    FXTHINK_DARKEN_HALF = 2, // the same on half of the updates
    FXTHINK_EMBER = 3,       // slow fade and growth, brightens; then FXTHINK_BRIGHTEN
    FXTHINK_BRIGHTEN = 4,    // fade, grow a little, brighten
    FXTHINK_FIRE_TRAIL = 5,  // fade, grow; leaves fire puffs
    FXTHINK_BLOOD_TRAIL = 6, // leaves blood mist
    FXTHINK_GREEN_TRAIL = 7, // leaves green wisps
    FXTHINK_BLUE_TRAIL = 8,  // leaves blue wisps
    FXTHINK_DARKEN_SPARK = 9,
    FXTHINK_FLICKER = 10,      // timed: fade and jitter the velocity
    FXTHINK_GLOW_TRAIL = 11,   // fade, grow; leaves glow motes
    FXTHINK_RAISED_POINT = 13, // origin2 stays 63 units above the origin
    FXTHINK_FLAME_SPARK = 16,  // grow, fade; orange sparks and a corona
    FXTHINK_ZING = 17,         // flicker between the zing textures
    FXTHINK_WANDER = 18,       // velocity follows the wandering origin2
    FXTHINK_SMOKE_FLAME = 19,  // leaves smoke-and-flame puffs
};

// Motion and fade rules: a few group tests on bits, then one exact value.
enum FxBehaviour {
    FXB_HOLD = 0,           // never freed before its die time
    FXB_FADE_GROW_FAST = 1, // fast fade, grows
    FXB_BUBBLE = 2,         // rises in liquid, dies in open air
    FXB_SPARK = 4,          // heavy gravity, fade, shrinks, dies in liquid
    FXB_LIGHT_FALL = 8,     // light gravity and fade
    FXB_HEAVY_FALL = 0x10,  // heavy gravity and fade
    FXB_FLUTTER = 32,       // timed sideways flutter (snow)
    FXB_DROP = 64,          // falling rain drop, splashes on solid
    FXB_PUFF = 0x80,        // fast fade, grows, dies in liquid
    FXB_LIGHT_FALL_FADE = 0x100,
    FXB_LIGHT_FALL_SLOW = 0x200,
    FXB_FADE_FAST = 0x400,
    FXB_PUFF_LARGE = 0x2000, // as FXB_PUFF
    FXB_FLAME_RISE = 0x4000, // rises, shrinks, animates the fire textures
    FXB_FLAME_RISE_FAST = 0x8000,
    FXB_DRIFT_SMOKE = 0x10000, // timed drift, rises, fades; dies in liquid
    FXB_FADE_GROW = 0x20000,
    FXB_FADE_EXPAND = 0x40000,
    FXB_BILLOW = 0x80000,
    FXB_LINGER = 0x100000,     // turns into FXB_FADE_GROW instead of being freed
    FXB_FINAL_FADE = 0x200000, // alpha x 0.4 per update
    FXB_FADE_IN = 0x400000,
    FXB_FADE_IN_FLICKER = 0x800000,
    FXB_CONVERGE = 0x1000000, // ends near origin2
};

enum FxDrawKind {
    FXDRAW_QUAD = 0,       // camera-facing textured quad
    FXDRAW_BEAM = 1,       // quad from origin to origin2
    FXDRAW_BEAM_GLOW = 2,  // beam with occasional random coronas
    FXDRAW_BEAM_FLASH = 3, // the same
    FXDRAW_LINE = 4,       // untextured coloured line
};

// The effect texture list, in load order. Rules that move "k places after" an entry move in this list.
enum FxTexture {
    FXTEX_PARTICLE,
    FXTEX_BPARTICLE,
    FXTEX_FLY0,
    FXTEX_FLY1,
    FXTEX_FLY2,
    FXTEX_FGLOW,
    FXTEX_SMOKE1,
    FXTEX_B_SMOKE1,
    FXTEX_SMOKE2,
    FXTEX_B_SMOKE2,
    FXTEX_SMOKE3,
    FXTEX_B_SMOKE3,
    FXTEX_SMOKE4,
    FXTEX_B_SMOKE4,
    FXTEX_BLOOD,
    FXTEX_BUBBLE,
    FXTEX_SNOW,
    FXTEX_SNOW1,
    FXTEX_SNOW2,
    FXTEX_RAIN,
    FXTEX_FIRE,
    FXTEX_FCYCLE0,
    FXTEX_FCYCLE1,
    FXTEX_FCYCLE2,
    FXTEX_FCYCLE3,
    FXTEX_FCYCLE4,
    FXTEX_FCYCLE5,
    FXTEX_FLARE,
    FXTEX_BOLT,
    FXTEX_MONEY,
    FXTEX_FLAMA,
    FXTEX_CIRCLE,
    FXTEX_FOCUS,
    FXTEX_ZING1,
    FXTEX_ZING2,
    FXTEX_ZING3,
    FXTEX_ZING4,
    FXTEX_COUNT
};

// GL texture number of every entry of the list (0 until the textures are loaded).
extern int fx_textures[FXTEX_COUNT];
// The GL number of entry `index` (FxTexture) plus `offset` places, kept inside the list.
int R_FxTexture(int index, int offset = 0);
// The list entry whose GL number is `texnum` (the first one when several share it), or -1.
int R_FxTextureIndex(int texnum);
// The cloud image of the cloud plane (0 when it was not found) and its name.
extern int fx_cloudtexture;
extern char fx_cloudname[64];
// The surface passes' detail and geodetail textures (0 when missing).
extern int fx_detailtexture, fx_geodetailtexture;
// The automatic grass model "textures/grass.mdl" (null when missing).
extern struct Model *fx_grassmodel;

// The pool: its records, their count, the heads of the two lists and the number in use.
enum { FX_DEFAULT_PARTICLES = 4096, FX_MAX_PARTICLES = 1 << 20 };
extern HazeParticle *fx_particles;
extern int fx_numparticles;
extern HazeParticle *fx_free, *fx_active;
extern int fx_activecount;
// The client time of the previous update (the update's dt is cl.time minus this).
extern double fx_oldtime;

void R_FxInit();
void R_FxClear();
void R_FxLoadTextures();
// A fresh record at the head of the active list, or null when the pool is empty.
HazeParticle *R_FxAlloc();
// Gives a particle back (with the behaviour exceptions of FXB_HOLD and FXB_LINGER); returns the
// particle after it on the active list.
HazeParticle *R_FxFree(HazeParticle *p);
int R_FxPickTexture(int kind);
void R_FxUpdate();
// One draw pass: 0 the particles in empty space, 1 all others.
void R_FxDraw(int pass);
// The scene's name for the same pass.
void R_FxDrawPass(int pass);
void R_FxDrawBeamQuad(HazeParticle *p);
int R_FxTraceWorld(int node, const vec3_t start, const vec3_t end, vec3_t impact, vec3_t normal);
void CL_ParseFxParticle();
int R_FxManhattanDist(const vec3_t a, const vec3_t b);
