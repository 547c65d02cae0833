// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "render.h"



// The loaders leave the record empty (no frames, no data) until their modules are built.
void Mod_LoadZ2Model(Model *model, const byte *, int) {
    // stub: MD2 loader; a placeholder block keeps the alias drawer's data fetch from failing
    if (model->cache.data && (model->type == mod_alias || model->type == mod_md3)) Cache_Free(&model->cache);
    model->cache.data = nullptr;
    model->type = mod_alias;
    model->aliasformat = 2;
    Cache_Alloc(&model->cache, 16, loadname);
}
void Mod_LoadMD3Model(Model *model, const byte *, int) {
    // stub: MD3 loader
    model->type = mod_md3;
}

void R_SetupZ2AliasFrame(ClientEntity *, int, void *) {} // stub: MD2 frame drawing
void R_DrawMD3Entity(ClientEntity *) {}         // stub: MD3 drawing
