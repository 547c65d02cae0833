// Monster stepping: discrete steps of walking, flying and swimming monsters, the floor test that keeps
// walkers on their ledges, and the goal-seeking step of builtin 67 with its chase-direction search.
#pragma once
#include "core.h"

struct edict;

enum : int { FL_PARTIALGROUND = 0x400 }; // a walker standing partly over a ledge

// Moves the entity by `move` when it can go there; 1 moved, 0 blocked.
int SV_StepMonster(edict *ent, const vec3_t move, int relink);
// Turns toward `yaw` and steps `dist` along it; 1 when the step succeeded (the entity may still have
// stayed in place to finish turning first).
int SV_TryDirection(edict *ent, float yaw, float dist);
// 1 when the whole bottom of the entity's box rests on something within a step.
int SV_HasFloorBeneath(edict *ent);
// Searches a direction toward `target` that the entity can step in, and takes it.
void SV_PickChaseDirection(edict *ent, edict *target, float dist);
// 1 when the boxes of the entity and its goal are within `dist` of each other on every axis.
int SV_NearGoal(edict *ent, edict *goal, float dist);
// Builtin 67: self steps toward its goal entity by the distance in the first parameter.
void PF_StepTowardGoal();
