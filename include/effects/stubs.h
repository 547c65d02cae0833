// Declarations of functions whose module is not built yet; their bodies are in effects/effects_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// Start-up entry the host calls.
void R_EnvInit();

// The heightmap terrain's clip of a moving box, for the server's entity traces.
struct TraceResult;
void R_EnvClipTrace(const vec3_t mins, const vec3_t start, const vec3_t end, TraceResult *trace);

// Spawners the server reaches: the bounding-box outline of `mod_showbbox` and the particle burst of a
// local single-player game.
void R_FxRedLine(const vec3_t a, const vec3_t b);
void R_FxParticleEffect(const vec3_t org, const vec3_t dir, int color, int count);
// Eight smoke puffs at a point (impacts and landings of the server's physics).
void R_FxSmokePuffs(const vec3_t origin);
// The particle pools, coronas and terrain as the renderer's start-up, level reset and scene use them.
void R_EnvDraw();
// Point files and fog zones: their commands and the per-frame fog blend.
void R_PointFile_f();
void R_LoadZone_f();
void R_SaveZone_f();
void R_Zone_f();
void R_Auto2Zone_f();
void R_ZoneBlendStep();
// The effect spawners the renderer's per-entity effect dispatcher calls.
struct ClientEntity;
void R_FxEntEmberTrail(ClientEntity *ent, int large);
void R_FxOrangeSpark(const vec3_t origin, float size);
// The spawners the haze update calls back (think kinds, rain splashes, bubbles, ambient fog).
void R_FxOrangeSpark(const vec3_t origin, float spread, float size);
void R_FxFirePuff(const vec3_t origin, float alpha);
void R_FxBloodMist(const vec3_t origin, float alpha);
void R_FxGreenWisp(const vec3_t origin);
void R_FxBlueWisp(const vec3_t origin);
void R_FxGlowMote(const vec3_t origin, float alpha);
void R_FxSmokeAndFlame(const vec3_t origin);
void R_FxWaterBubble(const vec3_t origin);
void R_FxStaticFog(const vec3_t origin);
void R_FxEntSmokeTrail(ClientEntity *ent);
void R_FxBulletImpact(const vec3_t origin, const vec3_t direction);
void R_FxSmokeOrBubble(const vec3_t origin);
void R_FxEntBlueTrail(ClientEntity *ent, int kind);
void R_FxEntFlameJet(ClientEntity *ent, int kind);
void R_FxEntFireFall(ClientEntity *ent, int kind);
void R_FxEntBigGlow(ClientEntity *ent, int kind);
void R_FxSmokeCloud(const vec3_t origin);
void R_FxUpwardBurst(const vec3_t origin);
void R_FxEntWaterfall(ClientEntity *ent, int kind);
void R_FxGreenWispEmitter(const vec3_t origin);
void R_FxBlueWispEmitter(const vec3_t origin);
void R_FxFlashSparks(const vec3_t origin);
void R_FxSparkFlicker(const vec3_t origin);
void R_FxShortArc(const vec3_t origin);
void R_FxBeamLine(const vec3_t start, const vec3_t end);
void R_FxVoreTrail(ClientEntity *ent, const vec3_t position);
void R_FxUnderwaterBlood(const vec3_t origin);
void R_FxSmokePuff(const vec3_t origin);
void R_FxEntFlies(ClientEntity *ent, const vec3_t origin);
