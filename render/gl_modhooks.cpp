// The renderer's side of the model loaders: where their textures, sky layers, warp polygons and
// pictures go, and the client's and the render scripts' part in a load.
#include "render.h"
#include "effects/scripts.h"
#include "client.h"
#include "model/mod_render.h"

ModelRenderer mod_renderer = {
    GL_LoadTexture, GL_LoadImageTexture,    loadimage,           R_BuildSkyLayers,   R_SplitWarpSurface,
    Draw_CachePic,  CL_ApplyWorldspawnKeys, R_FindTextureScript, R_ApplyModelScript, vid_paletteTable,
};
