// The scripted overlay menu: a title and up to nine items held in cvars, filled by scripts and
// drawn over the game without taking the keyboard.
#pragma once
#include "core.h"

extern Cvar menu_select, menu_mode, menu_items, menu_scale, menu_image, minimap;

void Menu_Startup();
// The label and command cvars of item n (1..9); any other n gives the title's pair.
void Menu_ItemCvars(int n, Cvar **label, Cvar **command);
void Menu_DrawOverlay();
