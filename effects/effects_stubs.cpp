// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "effects.h"

void R_EnvInit() {} // stub: terrain cvars and the loadenv command
void R_EnvClipTrace(const vec3_t, const vec3_t, const vec3_t, TraceResult *) {} // stub: heightmap terrain

void R_FxRedLine(const vec3_t, const vec3_t) {}                 // stub: the haze spawners
void R_FxParticleEffect(const vec3_t, const vec3_t, int, int) {} // stub: the haze spawners
void R_FxSmokePuffs(const vec3_t) {} // stub: effect spawners
void R_EnvDraw() {}   // stub: heightmap terrain
void R_PointFile_f() {}   // stub: point files
void R_LoadZone_f() {}    // stub: fog zones
void R_SaveZone_f() {}    // stub: fog zones
void R_Zone_f() {}        // stub: fog zones
void R_Auto2Zone_f() {}   // stub: fog zones
void R_ZoneBlendStep() {} // stub: fog zones
void R_FxEntEmberTrail(ClientEntity *, int) {}                                     // stub: effect spawners
void R_FxOrangeSpark(const vec3_t, float) {}                                       // stub: effect spawners
void R_FxOrangeSpark(const vec3_t, float, float) {} // stub: effect spawners
void R_FxFirePuff(const vec3_t, float) {}          // stub: effect spawners
void R_FxBloodMist(const vec3_t, float) {}         // stub: effect spawners
void R_FxGreenWisp(const vec3_t) {}                // stub: effect spawners
void R_FxBlueWisp(const vec3_t) {}                 // stub: effect spawners
void R_FxGlowMote(const vec3_t, float) {}          // stub: effect spawners
void R_FxSmokeAndFlame(const vec3_t) {}            // stub: effect spawners
void R_FxWaterBubble(const vec3_t) {}              // stub: effect spawners
void R_FxStaticFog(const vec3_t) {}                // stub: effect spawners
void R_FxEntSmokeTrail(ClientEntity *) {}                                          // stub: effect spawners
void R_FxBulletImpact(const vec3_t, const vec3_t) {}                               // stub: effect spawners
void R_FxSmokeOrBubble(const vec3_t) {}                                            // stub: effect spawners
void R_FxEntBlueTrail(ClientEntity *, int) {}                                      // stub: effect spawners
void R_FxEntFlameJet(ClientEntity *, int) {}                                       // stub: effect spawners
void R_FxEntFireFall(ClientEntity *, int) {}                                       // stub: effect spawners
void R_FxEntBigGlow(ClientEntity *, int) {}                                        // stub: effect spawners
void R_FxSmokeCloud(const vec3_t) {}                                               // stub: effect spawners
void R_FxUpwardBurst(const vec3_t) {}                                              // stub: effect spawners
void R_FxEntWaterfall(ClientEntity *, int) {}                                      // stub: effect spawners
void R_FxGreenWispEmitter(const vec3_t) {}                                         // stub: effect spawners
void R_FxBlueWispEmitter(const vec3_t) {}                                          // stub: effect spawners
void R_FxFlashSparks(const vec3_t) {}                                              // stub: effect spawners
void R_FxSparkFlicker(const vec3_t) {}                                             // stub: effect spawners
void R_FxShortArc(const vec3_t) {}                                                 // stub: effect spawners
void R_FxBeamLine(const vec3_t, const vec3_t) {}                                   // stub: effect spawners
void R_FxVoreTrail(ClientEntity *, const vec3_t) {}                                // stub: effect spawners
void R_FxUnderwaterBlood(const vec3_t) {}                                          // stub: effect spawners
void R_FxSmokePuff(const vec3_t) {}                                                // stub: effect spawners
void R_FxEntFlies(ClientEntity *, const vec3_t) {}                                 // stub: effect spawners
