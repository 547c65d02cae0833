// The haze effect spawners: each fills records of the haze pool (R_FxAlloc) and returns; the haze update
// does the rest. Every spawner stops at once when the pool is empty.
#pragma once
#include "core.h"

struct ClientEntity;

// Lines, beams and small glows.
void R_FxCircleFlash(const vec3_t origin);
void R_FxBeamLine(const vec3_t a, const vec3_t b);
void R_FxColorLine(const vec3_t a, const vec3_t color, const vec3_t b);
void R_FxRedLine(const vec3_t a, const vec3_t b);
void R_FxZapBeam(const vec3_t a, const vec3_t b);
void R_FxSmokePuffs(const vec3_t origin);
// The spawner of a client effect slot (121..172) that a game program names; nothing for others.
void R_FxClientSlot(int slot, const vec3_t origin);
void R_FxGlowMote(const vec3_t origin, float alpha);
void R_FxSparkleBurst(const vec3_t origin);
void R_FxBlueWisp(const vec3_t origin);
void R_FxGreenWisp(const vec3_t origin);
void R_FxBlueWispEmitter(const vec3_t origin);
void R_FxGreenWispEmitter(const vec3_t origin);
void R_FxOrangeSpark(const vec3_t origin, float spread, float size);
// The per-entity dispatcher names only a size; its sparks get no spread.
void R_FxOrangeSpark(const vec3_t origin, float size);
void R_FxBloodMist(const vec3_t origin, float alpha);
void R_FxFirePuff(const vec3_t origin, float alpha);
void R_FxTintedSpray(const vec3_t origin, const vec3_t velocity, int count, const vec3_t color, int spread,
                     float life);
void R_FxParticleBlast(const vec3_t origin, const vec3_t velocity, int count, const vec3_t color, int spread);

// Fog, weather and fire at a point.
void R_FxStaticFog(const vec3_t origin);
void R_FxPinkHaze(const vec3_t origin);
void R_FxFallingEmitterAt(const vec3_t origin);
void R_FxFallingEmitter(const vec3_t origin);
void R_FxFallingDrop(const vec3_t origin);
void R_FxSnowFlake(const vec3_t origin);
void R_FxCirclePulse(const vec3_t origin, float size);
void R_FxCircleSpread(const vec3_t origin, float scale);
void R_FxFlameColumn(const vec3_t origin, float scale);
void R_FxBlackSmoke(const vec3_t origin, float scale);
void R_FxLavaFlame(const vec3_t origin, float scale);
void R_FxFlameBurst(const vec3_t origin, float scale);
void R_FxWaterfallMist(const vec3_t origin);

// Entity emitters (one particle per entity per 0.01 s) and the entity smokes. The int the renderer's
// dispatcher passes to some of them selects nothing.
void R_FxEntBlueTrail(ClientEntity *ent, int kind = 1);
void R_FxEntWaterfall(ClientEntity *ent, int kind = 1);
void R_FxEntFireFall(ClientEntity *ent, int kind = 1);
void R_FxEntSparkJet(ClientEntity *ent);
void R_FxEntBlueJet(ClientEntity *ent);
void R_FxEntSmallFlameJet(ClientEntity *ent);
void R_FxEntFlameJet(ClientEntity *ent, int kind = 1);
void R_FxEntBigGlow(ClientEntity *ent, int kind = 1);
void R_FxEntFireSparks(ClientEntity *ent);
void R_FxSpinningEmber(const vec3_t origin);
void R_FxEntEmberTrail(ClientEntity *ent, int large);
void R_FxVoreTrail(ClientEntity *ent, const vec3_t origin);
void R_FxTracerTrail(const vec3_t origin, int colorindex, const vec3_t trailorigin, ClientEntity *ent);
void R_FxSideSprayTrail(const vec3_t origin, int colorindex, const vec3_t trailorigin, ClientEntity *ent);
void R_FxBloodTrail(ClientEntity *ent, const vec3_t origin);
void R_FxEntGreySmoke(ClientEntity *ent);
void R_FxEntSmallSmoke(ClientEntity *ent);
void R_FxEntThinSmoke(ClientEntity *ent);
// Walks from start to end; both change start and angles in place (the caller's vectors).
void R_FxSpiralTrail(vec3_t start, const vec3_t end, vec3_t angles);
void R_FxRailTrail(vec3_t start, const vec3_t end, vec3_t angles);

// The custom effect of a temporary entity: the texture number is used as given (checked against the
// effect texture list).
void R_FxCustomFX(const vec3_t origin, const vec3_t velocity, int count, int texture, int bounce, int size,
                  int life, int behaviour, const vec3_t color);

// Bursts and clouds.
void R_FxTeleportBurst(const vec3_t origin);
void R_FxLavaBurst(const vec3_t origin);
void R_FxSmokeBlast(const vec3_t origin);
void R_FxSmokeCloud(const vec3_t origin);
void R_FxUpwardBurst(const vec3_t origin);

// Weather boxes: x and y inside the box of corners a and b, z 10 units under the top.
void R_FxRainBox(const vec3_t a, const vec3_t b, int count);
void R_FxBoxBlackSmoke(const vec3_t a, const vec3_t b, int count);
void R_FxBoxWhiteSmoke(const vec3_t a, const vec3_t b, int count);
void R_FxBoxOrangeSmoke(const vec3_t a, const vec3_t b, int count);
void R_FxBoxDarkSnow(const vec3_t a, const vec3_t b, int count);
void R_FxSnowBox(const vec3_t a, const vec3_t b, int count);

void R_FxBeamImpact(const vec3_t origin, const vec3_t direction);
void R_FxExplosionBurst(const vec3_t origin);
void R_FxSmokePuff(const vec3_t origin);
void R_FxMoteCloud(const vec3_t centre);

// Ground haze, light shafts and mist.
void R_FxLightStreak(const vec3_t origin, int spread);
void R_FxLightShaft(const vec3_t origin);
void R_FxGroundHaze(const vec3_t origin);
void R_FxTintedGroundFog(const vec3_t origin, int red, int green, int blue, int maxalpha);
void R_FxGroundSteam(const vec3_t origin);
void R_FxDarkGroundMist(const vec3_t origin);

// Sparks and beams around a centre.
void R_FxSparkFlicker(const vec3_t centre);
void R_FxSparkBeams(const vec3_t centre);
void R_FxFlashSparks(const vec3_t centre);
void R_FxConvergeBeams(const vec3_t centre);
void R_FxConvergeFlashBeams(const vec3_t centre);
void R_FxImplosion(const vec3_t centre);
void R_FxShortArc(const vec3_t point);

// Spheres and swarms over the vertex-normal directions.
void R_FxEntSmokeSphere(ClientEntity *ent);
void R_FxEntSparkSphere(ClientEntity *ent);
void R_FxFlySwarm(const vec3_t centre, int count);
void R_FxEntFlies(ClientEntity *ent, const vec3_t centre);
void R_FxEntBubbleBurst(ClientEntity *ent);

// Medium-aware effects: smoke in the air, bubbles in water or slime, nothing in sky or lava.
void R_FxUnderwaterBlood(const vec3_t origin);
void R_FxWaterBubble(const vec3_t origin);
void R_FxEntFadingSmoke(const vec3_t origin, ClientEntity *ent, int kind);
void R_FxSmokeOrBubble(const vec3_t origin);
void R_FxEntSmokeTrail(ClientEntity *ent);
void R_FxEntFadingRing(const vec3_t origin, ClientEntity *ent);
// Moves `origin` on along the path (the caller's point changes).
void R_FxGrenadeTrail(const vec3_t previous, vec3_t origin, ClientEntity *ent);
void R_FxSmokeAndFlame(const vec3_t origin);

// Impacts and explosions.
void R_FxSpikeImpact(const vec3_t origin, const vec3_t direction);
void R_FxBulletImpact(const vec3_t origin, const vec3_t velocity);
void R_FxExplosion2(const vec3_t origin, int firstcolor, int colorcount);
void R_FxDebrisExplosion(const vec3_t origin);
void R_FxBloodSpray(const vec3_t origin, int count);
void R_FxDebrisChip(const vec3_t origin);
void R_FxSmokingDebris(const vec3_t origin);
void R_FxSmokingDebrisBurst(const vec3_t origin);
void R_FxSmallExplosion(const vec3_t origin);
void R_FxExplosion(const vec3_t origin);
void R_FxSparkBurst(const vec3_t origin);
void R_FxTarExplosion(const vec3_t origin);
void R_FxAlienExplosion(const vec3_t origin);
void R_FxRocketTrail(ClientEntity *ent);

// The generic particle effect of the server's particle message, builtin 48 and temporary entities 7, 8.
void R_FxParticleEffect(const vec3_t org, const vec3_t dir, int color, int count);

// Console command "pointfile": a particle at every point of the current map's point file.
void R_PointFile_f();

// Shared with the tests: the 162 directions of the sphere and swarm effects, and the speed table
// (filled on first use).
enum { FX_NUMNORMALS = 162, FX_NUMSPEEDS = 486 };
const float *R_FxSphereNormal(int n);
const float *R_FxSpeedTable();
