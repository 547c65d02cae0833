// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "server.h"

void SV_SpawnLightVariants(edict *, const char *) {}            // stub: engine entity classes
int SV_SpawnEngineClass(edict *, const char *) { return 0; }    // stub: engine entity classes
void PF_EngineEntityThink() {}        // stub: the engine behaviour of builtin 120

int SV_StepMonster(edict *, const vec3_t, int) { return 0; } // stub: monster stepping
int SV_HasFloorBeneath(edict *) { return 0; }               // stub: monster stepping
void PF_StepTowardGoal() {}                                 // stub: monster stepping
