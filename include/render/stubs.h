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
// The name of an alias model's frame (empty when the model has none).
const char *Mod_AliasFrameName(Model *model, int frame);
// The client's calls into the renderer: player skins, the new level, static entities' leaves,
// the sky box, the HUD picture messages (each reads its whole payload) and the FPS counter.
struct ClientEntity;
// Render scripts, the sky, the HUD slots and the model drawers of later modules.
struct ClientEntity;
void R_LoadTextureScripts();
void R_LoadModelScripts();
void R_DrawAliasEntity(ClientEntity *ent, int flags);
void R_DrawSpriteEntity(ClientEntity *ent);
void R_DrawMD3Entity(ClientEntity *ent);
