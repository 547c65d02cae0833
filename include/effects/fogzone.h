// Fog zones: a target fog (colour, start, end) that the renderer's fog blends towards a step per
// frame, and the commands that list, save, load and capture zone definitions. All state lives in the
// zone_ and gl_fog cvars (registered with the renderer's).
#pragma once
#include "core.h"

void R_Zone_f();
void R_SaveZone_f();
void R_LoadZone_f();
void R_Auto2Zone_f();
// One blend step; the scene drawing calls it once per frame while zone_enable is set.
void R_ZoneBlendStep();
