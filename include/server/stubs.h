// Declarations of functions whose module is not built yet; their bodies are in server/server_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// Engine entity classes: the light decorations and substitutions before a class spawns, and the
// classes the engine spawns itself (1 when it handled the class).
void SV_SpawnLightVariants(edict *ent, const char *classname);
int SV_SpawnEngineClass(edict *ent, const char *classname);
// Builtin 120, the engine behaviour of engine-driven entities.
void PF_EngineEntityThink();

// Monster stepping: the step of builtins 32 and 40 and builtin 67.
int SV_StepMonster(edict *ent, const vec3_t move, int relink);
int SV_HasFloorBeneath(edict *ent);
void PF_StepTowardGoal();
