// The chase camera and the view-mode cycle.
#pragma once
#include "core.h"

extern Cvar chase_back, chase_up, chase_right, chase_active, firstperson;

void Chase_Startup();
void Chase_PlaceCamera();
