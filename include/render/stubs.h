// Declarations of functions whose module is not built yet; their bodies are in render/render_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"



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
// The sky box in use (empty for none).
const char *R_SkyName();
// The name of an alias model's frame (empty when the model has none).
const char *Mod_AliasFrameName(Model *model, int frame);
// The client's calls into the renderer: player skins, the new level, static entities' leaves,
// the sky box, the HUD picture messages (each reads its whole payload) and the FPS counter.
struct ClientEntity;
void R_UseSkybox(const char *name);
// Render scripts, the sky, the HUD slots and the model drawers of later modules.
struct ClientEntity;
void R_LoadTextureScripts();
void R_LoadModelScripts();
void R_LoadSkyboxScript();
void R_LoadSky_f();
void R_DrawSkyboxFaces();
void R_DrawScrollingSky(BrushSurface *surface);
void R_DrawTurbulentPolys(BrushSurface *surface);
void R_DrawAliasEntity(ClientEntity *ent, int flags);
void R_DrawSpriteEntity(ClientEntity *ent);
void R_DrawMD3Entity(ClientEntity *ent);
// A new map on the server: the centre print's timer and the lava fire-spawn counter start again.
void R_ResetFireSpawnCounter();
// The surface effect passes.
void R_CausticsPass(BrushSurface *surface);
void R_SurfaceRandomEffect(BrushSurface *surface);
void R_GeoCausticsPass(BrushSurface *surface);
void R_SpawnSurfaceGrass2(BrushSurface *surface);
void R_DetailPass(BrushSurface *surface);
