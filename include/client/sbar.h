// The status bar, inventory, frag boxes, rankings, scoreboards and intermission screens.
#pragma once
#include "core.h"

struct Pic;

// One picture of the bar: its WAD name and, once loaded, the 2D layer's picture.
struct SbarPic {
    char name[24];
    Pic *pic;
};

// Everything the bar draws passes here when a hook is installed (tests), instead of the 2D layer.
struct SbarDrawItem {
    enum Kind { Picture, Glyph, Fill } kind;
    const char *name;  // Picture: the WAD name or picture path
    int x, y;          // screen coordinates
    int width, height; // Fill
    int value;         // Glyph: the character; Fill: the palette index
    float alpha;       // Picture
};
extern void (*sbar_drawHook)(const SbarDrawItem &item);

extern int sb_showscores;
extern int sb_fragorder[];
extern int sb_fragcount;

void Sbar_Startup();
void Sbar_DrawStatus();
void Sbar_DrawLevelComplete();
void Sbar_DrawFinalePlaque();
void Sbar_DrawBigNumber(int digits, int x, int y, int value, int color);
void Sbar_DrawBigNumberAbsolute(int digits, int x, int y, int value, int color);
void Sbar_SortFrags();
