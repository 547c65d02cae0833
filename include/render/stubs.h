// Declarations of functions whose module is not built yet; their bodies are in render/render_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// Screen refresh: set while the screen must not be redrawn (loading plaque, mode switch).
extern int screen_updates_disabled;

// Start-up, frame and level entries the host calls.
void Mod_Init();
void Mod_MarkForReload(); // every model that is not an alias model is to be loaded again
void R_BuildNoTexture();
void Draw_InitAll();
void SCR_Startup();
void R_Startup();
void SCR_RefreshScreen();
// The view of the frame: origin and axes.
extern vec3_t viewpos, viewforward, viewright, viewup;

// The 2D layer.
void Draw_ColorText(const char *text, int x, int y, int count);
void Draw_Glyph(int c, int x, int y);
void Draw_ConsoleBackdrop(int lines);
