// HUD picture slots: pictures and short texts over the game view, filled by the server's picture
// messages, the HUD-file commands and the engine's one-shot items, drawn after the status bar.
#pragma once
#include "core.h"

enum { HUD_MAX_SLOTS = 256, HUD_TAG_SIZE = 32, HUD_PICTURE_SIZE = 128 };

struct HudSlot {
    int active;
    int x, y;
    char tag[HUD_TAG_SIZE];
    char picture[HUD_PICTURE_SIZE]; // kind 2: the text itself
    int kind;                       // 0 opaque, 1 copies, 2 text, 3 alpha in percent, 4 alpha field
    int count;                      // kind 1: copies; kind 3: alpha in percent
    int dx, dy;                     // kind 1: step between copies
    float alpha;                    // kind 4
    int one_shot;                   // freed after one drawing
};

extern HudSlot hud_slots[HUD_MAX_SLOTS];
extern int hudx, hudy; // the result of HUD_PlaceBySize

struct Pic;
void HUD_AlignPosition(float *x, float *y, int mode);
void HUD_PlaceBySize(const vec3_t position, const Pic *pic);

// The server's picture messages, each reading its whole payload after the message code.
void HUD_ParseShow(int mode);
void HUD_ParseShowEx(int mode);
void HUD_ParseMove();
void HUD_ParseSetPic();
void HUD_ParseHide();

// One-shot items of the engine: drawn once at the next refresh.
void HUD_AddTextItem(const char *text, const vec3_t position, float alpha);
void HUD_AddPicItem(const char *path, const vec3_t position, float alpha);

void HUD_DrawAll();
void HUD_ClearAll(); // a new level: every slot free

void HUD_LoadHud_f();
void HUD_UnloadHud_f();
void HUD_ListHud_f();
