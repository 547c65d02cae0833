// Temporary entities: the server's short-lived visual events, the lightning beams, the long-lived
// static effects and the per-frame effect entities they draw with.
#pragma once
#include "client/client.h"

struct Model;

enum {
    MAX_BEAMS = 240,
    MAX_STATIC_EFFECTS = 340,
};

// Beam flags.
enum {
    BEAM_RANDOM_SPACING = 1, // segments 13..20 units apart instead of 30
    BEAM_SHORT_ADVANCE = 2,  // the remaining length shrinks by 20 per segment instead of 30
    BEAM_NO_ROLL = 4,        // segments keep roll 0
};

struct TempBeam {
    int entity;   // the owner; a new beam of the same owner replaces the old one
    Model *model; // null = free
    float endtime;
    vec3_t start, end;
    int flags;
};

// Static-effect fades: how an effect ends.
enum {
    SFX_FADE_AT_END = 2,      // when its end time has passed
    SFX_FADE_TOWARD_END = 3,  // the scale shrinks faster as the end time nears
    SFX_FADE_STEP = 4,        // the scale shrinks by 0.1 a frame
    SFX_FADE_ONE_FRAME = 5,   // after one frame
    SFX_FADE_PROPORTIONAL = 6 // as 3, a tenth as fast
};

struct StaticEffect {
    int kind; // 1..11
    int fade;
    float scale;
    float endtime;
    vec3_t origin;
    vec3_t vector;
    int active;
    int extra; // carried for the server's own use
};

extern TempBeam cl_beams[MAX_BEAMS];
extern StaticEffect cl_static_effects[MAX_STATIC_EFFECTS];
// The lightning models of beam types 5, 6 and 9, loaded at start-up.
extern Model *cl_bolt_models[3];

void CL_PrecacheTempEffects();
// Reads one temporary entity (the read position is after the message code) and runs its effects.
void CL_ParseTEnt();
// Once per frame after the relink: beams, then the static effects.
void CL_UpdateTempEffects();
void CL_UpdateStaticEffects();
// A new map on the client: beams and effect entities.
void CL_ClearTempEffects();
// A level spawned by a local server: the static-effect pool.
void CL_ClearStaticEffects();
void CL_NewProjectile(const vec3_t first, const vec3_t second, int kind, int fade, float lifetime,
                      float scale, int extra);
// A cleared effect entity already on the visible list, or null when the pool or the list is full.
ClientEntity *CL_NewEffectEntity();
// A jagged lightning walk from a to b.
void R_JaggedBoltTrail(const vec3_t a, const vec3_t b);
// Contents of hull 0 of the client's world, else of the server's world, else -1 (empty).
int CL_ContentsAtPoint(const vec3_t point);
void CL_DrawDebugLine(const vec3_t a, const vec3_t b, float red, float green, float blue);
