// Engine entity classes: the light decorations and substitutions made before a map entity spawns, the
// classes the engine spawns itself when the program has no spawn function for them, and builtin 120,
// the engine behaviour of the entities those classes leave behind.
#pragma once
#include "core.h"

struct edict;

// The light decorations and substitutions of one map entity, run before its spawn function.
void SV_SpawnLightVariants(edict *ent, const char *classname);
// Spawns a class the program has no function for; 1 when the engine handled it, 0 for an unknown
// class (which the caller releases).
int SV_SpawnEngineClass(edict *ent, const char *classname);
// Builtin 120: run as the touch or think function of an engine-driven entity, acting by the mode in
// its weapon word.
void PF_EngineEntityThink();
