// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "effects.h"

void R_EnvInit() {} // stub: terrain cvars and the loadenv command
void R_EnvClipTrace(const vec3_t, const vec3_t, const vec3_t, TraceResult *) {} // stub: heightmap terrain

void R_EnvDraw() {}   // stub: heightmap terrain
void R_LoadZone_f() {}    // stub: fog zones
void R_SaveZone_f() {}    // stub: fog zones
void R_Zone_f() {}        // stub: fog zones
void R_Auto2Zone_f() {}   // stub: fog zones
void R_ZoneBlendStep() {} // stub: fog zones
