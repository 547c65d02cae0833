// What the model loaders hand to the renderer and the client: texture uploads, sky layers, warp
// polygons, pictures, the world's spawn keys and the render scripts. The renderer fills the table;
// a member left empty (a dedicated host empties the drawing ones) makes the loader keep only the
// model's data, with texture number 0.
#pragma once
#include "core.h"

struct Model;
struct Pic;
struct BrushSurface;

struct ModelRenderer {
    int (*loadtexture)(const char *identifier, int width, int height, const byte *data, int mipmap, int alpha,
                       int bytesperpixel);
    int (*loadimagetexture)(const char *name, int complain, int mipmap);
    // A replacement image for a map texture: RGBA pixels (malloc) sized last_image_width/height.
    byte *(*loadimage)(const char *name, int complain);
    void (*buildskylayers)(const byte *pixels, int bytesperpixel);
    void (*splitwarpsurface)(BrushSurface *surface);
    Pic *(*cachepic)(const char *path);
    void (*worldspawnkeys)(const char *entitytext);
    int (*findtexturescript)(const char *name);
    int (*applymodelscript)(Model *model, const char *name);
    const unsigned *palette; // 256 RGBA words, as the renderer shows the 8-bit colours
};

extern ModelRenderer mod_renderer;

// A host that draws nothing: the loaders upload no textures, sky layers, warp polygons or pictures.
void Mod_DetachRenderer();

inline int ModR_LoadTexture(const char *identifier, int width, int height, const byte *data, int mipmap,
                            int alpha, int bytesperpixel) {
    if (!mod_renderer.loadtexture) return 0;
    return mod_renderer.loadtexture(identifier, width, height, data, mipmap, alpha, bytesperpixel);
}
inline int ModR_LoadImageTexture(const char *name, int complain, int mipmap) {
    return mod_renderer.loadimagetexture ? mod_renderer.loadimagetexture(name, complain, mipmap) : 0;
}
inline byte *ModR_LoadImage(const char *name, int complain) {
    return mod_renderer.loadimage ? mod_renderer.loadimage(name, complain) : nullptr;
}
inline void ModR_BuildSkyLayers(const byte *pixels, int bytesperpixel) {
    if (mod_renderer.buildskylayers) mod_renderer.buildskylayers(pixels, bytesperpixel);
}
inline void ModR_SplitWarpSurface(BrushSurface *surface) {
    if (mod_renderer.splitwarpsurface) mod_renderer.splitwarpsurface(surface);
}
inline Pic *ModR_CachePic(const char *path) {
    return mod_renderer.cachepic ? mod_renderer.cachepic(path) : nullptr;
}
inline void ModR_WorldspawnKeys(const char *entitytext) {
    if (mod_renderer.worldspawnkeys) mod_renderer.worldspawnkeys(entitytext);
}
inline int ModR_FindTextureScript(const char *name) {
    return mod_renderer.findtexturescript ? mod_renderer.findtexturescript(name) : 0;
}
inline int ModR_ApplyModelScript(Model *model, const char *name) {
    return mod_renderer.applymodelscript ? mod_renderer.applymodelscript(model, name) : 0;
}
