// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "render.h"



// The loaders leave the record empty (no frames, no data) until their modules are built.
void Mod_LoadMdl(Model *model, const byte *, int) {
    // stub: MDL loader
    model->type = mod_alias;
    model->aliasformat = 1;
}
void Mod_LoadZ2Model(Model *model, const byte *, int) {
    // stub: MD2 loader
    model->type = mod_alias;
    model->aliasformat = 2;
}
void Mod_LoadMD3Model(Model *model, const byte *, int) {
    // stub: MD3 loader
    model->type = mod_md3;
}
void Mod_LoadSpriteModel(Model *model, const byte *, int) {
    // stub: sprite loader
    model->type = mod_sprite;
}
void Mod_SetNameProperties(Model *model) {
    // stub: the model-name table
    model->drawbody = 1;
}
int R_ApplyModelScript(Model *, const char *) {
    return 0; // stub: model render scripts
}
int R_FindTextureScript(const char *) {
    return 0; // stub: texture render scripts
}
void R_SplitWarpSurface(BrushSurface *) {}  // stub: warp polygon subdivision
void R_BuildSkyLayers(const byte *, int) {} // stub: sky layers
const char *R_SkyName() { return ""; } // stub: the sky box
const char *Mod_AliasFrameName(Model *, int) { return ""; } // stub: alias model frames
void R_UseSkybox(const char *) {}   // stub: sky box loading

void R_LoadTextureScripts() {}                  // stub: texture render scripts
void R_LoadModelScripts() {}                    // stub: model render scripts
void R_LoadSkyboxScript() {}                    // stub: the skybox script
void R_LoadSky_f() {}                           // stub: the loadsky command
void R_DrawSkyboxFaces() {}                     // stub: the sky box
void R_DrawScrollingSky(BrushSurface *) {}      // stub: the scrolling sky layers
void R_DrawTurbulentPolys(BrushSurface *) {}    // stub: the liquid surface pass
void R_DrawAliasEntity(ClientEntity *, int) {}  // stub: alias model drawing
void R_DrawSpriteEntity(ClientEntity *) {}      // stub: sprite drawing
void R_DrawMD3Entity(ClientEntity *) {}         // stub: MD3 drawing
void R_ResetFireSpawnCounter() {}   // stub: surface effect passes
void R_CausticsPass(BrushSurface *) {}        // stub: surface effect passes
void R_SurfaceRandomEffect(BrushSurface *) {} // stub: surface effect passes
void R_GeoCausticsPass(BrushSurface *) {}     // stub: surface effect passes
void R_SpawnSurfaceGrass2(BrushSurface *) {}  // stub: surface effect passes
void R_DetailPass(BrushSurface *) {}          // stub: surface effect passes
