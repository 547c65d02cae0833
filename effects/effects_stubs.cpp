// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "effects.h"

void R_EnvInit() {} // stub: terrain cvars and the loadenv command
void R_EnvClipTrace(const vec3_t, const vec3_t, const vec3_t, TraceResult *) {} // stub: heightmap terrain

void R_EnvDraw() {}   // stub: heightmap terrain
