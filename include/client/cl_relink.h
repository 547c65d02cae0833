// The per-frame relink: received entity states become drawable entities, with interpolation between
// the last two messages and the automatic effects of effect bits, model flags and effect kinds.
#pragma once
#include "client/client.h"

// The interpolation fraction 0..1 between the last two messages; may move cl.time into their span.
float CL_ComputeLerpFraction();
void CL_RefreshEntities();
// The automatic effects of one entity. The entity number keys its lights; -1 takes the number of
// a live entity from its slot (0 for any other entity).
void CL_ModelAutoEffects(int effects, int effects2, int effects3, int modelflags, ClientEntity *ent,
                         int num = -1);
