// The host console commands that drive a game.
#pragma once
#include "core.h"

extern Cvar demopause, telecheat_x, telecheat_y, telecheat_z;

void Host_RegisterCommands();
// The `status` time columns of a connection of the given age.
void Host_ConnectedTime(double seconds, int *hours, int *minutes, int *secs);
// The client colour value from the `color` arguments (top and bottom, each modulo 16 and at most 13).
int Host_ColorValue(int top, int bottom);

void Host_Quit_f();
void Host_Map_f();
void Host_Changelevel_f();
void Host_Restart_f();
