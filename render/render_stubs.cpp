// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "render.h"

int screen_updates_disabled;

vec3_t viewpos, viewforward, viewright, viewup;

void Mod_Init() {}          // stub: model cache cvar and the all-visible row
void Mod_MarkForReload() {} // stub: no model cache yet
void R_BuildNoTexture() {}  // stub: the missing-texture checkerboard
void Draw_InitAll() {}      // stub: 2D drawing start-up
void SCR_Startup() {}       // stub: screen cvars and commands
void R_Startup() {}         // stub: renderer cvars and commands
void SCR_RefreshScreen() {} // stub: the screen refresh

void Draw_ColorText(const char *, int, int, int) {} // stub: 2D text drawing
void Draw_Glyph(int, int, int) {}                   // stub: 2D glyph drawing
void Draw_ConsoleBackdrop(int) {}                   // stub: the console background
