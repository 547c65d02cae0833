// Declarations of functions whose module is not built yet; their bodies are in render/render_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// Screen refresh: set while the screen must not be redrawn (loading plaque, mode switch).
extern int screen_updates_disabled;

// Start-up, frame and level entries the host calls.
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

// Model loaders and model/texture properties of later modules (the model cache dispatches to them).
struct Model;
struct BrushSurface;
struct Pic;
void Mod_LoadMdl(Model *model, const byte *buffer, int length);
void Mod_LoadZ2Model(Model *model, const byte *buffer, int length);
void Mod_LoadMD3Model(Model *model, const byte *buffer, int length);
void Mod_LoadSpriteModel(Model *model, const byte *buffer, int length);
void Mod_SetNameProperties(Model *model);
int R_ApplyModelScript(Model *model, const char *name);
int R_FindTextureScript(const char *name);
void R_SplitWarpSurface(BrushSurface *surface);
void R_BuildSkyLayers(const byte *pixels, int bytesperpixel);
Pic *Draw_CachePic(const char *path);
// The loading plaque of level changes and the sky box in use (empty for none).
void SCR_ShowLoadingPlaque();
const char *R_SkyName();
// The centre text of the screen (the local path of the centre-print builtin).
void SCR_SetCenterText(const char *text);
// The name of an alias model's frame (empty when the model has none).
const char *Mod_AliasFrameName(Model *model, int frame);
// The client's calls into the renderer: player skins, the new level, static entities' leaves,
// the sky box, the HUD picture messages (each reads its whole payload) and the FPS counter.
struct ClientEntity;
void R_TranslateSkin(int playerslot);
void R_PrepareNewMap();
void R_AttachEfrags(ClientEntity *ent);
void R_UseSkybox(const char *name);
void HUD_ParseShow(int mode);
void HUD_ParseShowEx(int mode);
void HUD_ParseMove();
void HUD_ParseSetPic();
void HUD_ParseHide();
void SCR_ResetFpsCounter();
// The view of the current frame, filled by the client's view code, and the 3D view it draws.
struct ViewSetup {
    int vrect_x, vrect_y, vrect_width, vrect_height;
    vec3_t origin;
    vec3_t angles; // pitch, yaw, roll in degrees
    float fovx, fovy;
};
extern ViewSetup r_refdef;
void R_RenderView();
// A line trace through the first hull of the client's world model: the fraction, the impact point
// (the end when nothing is hit) and the plane normal.
float CL_TraceLineWorld(const vec3_t end, vec3_t impact, vec3_t normal, const vec3_t start);
// One-shot HUD items of the engine: a text and a picture, drawn once at the next refresh.
void HUD_AddTextItem(const char *text, const vec3_t position, float alpha);
void HUD_AddPicItem(const char *path, const vec3_t position, float alpha);
