// The sky: two scrolling layers built from the map's sky texture, the six-face skybox around the
// viewer, the per-vertex weather spawned on sky polygons, the `loadsky` command and the skybox
// script whose face sets replace one another after a delay.
#pragma once
#include "core.h"

struct BrushSurface;

enum {
    SKY_LAYER_SIZE = 128,
    // A face path "gfx/env/" + name + a two-letter suffix must fit 63 characters.
    SKY_NAME_MAX = 53,
    SKYBOX_FACES = 6,
    SKYBOX_SCRIPT_ENTRIES = 100,
    SKYBOX_ENTRY_NAME = 79,
};

// Face order of every face table: rt, bk, lf, ft, up, dn.
extern const char *const sky_faceSuffixes[SKYBOX_FACES];

struct SkyboxScriptEntry {
    float xsize, ysize, alpha, red, green, blue, delay;
    char name[SKYBOX_ENTRY_NAME + 1];
    int faces[SKYBOX_FACES];
};

extern int sky_solidTexture, sky_alphaTexture; // 0 until the first sky texture is built
extern int sky_faces[SKYBOX_FACES];            // 0 = no image for that face
extern int skybox_scriptLoaded;
extern SkyboxScriptEntry skybox_entries[SKYBOX_SCRIPT_ENTRIES];
extern int skybox_entryCount;
extern int skybox_current;
extern float skybox_nextSwitch; // client time

// The map's 256 x 128 sky texture: 1 byte per pixel (palette indices) or 4 (RGBA).
void R_BuildSkyLayers(const byte *pixels, int bytesperpixel);
void R_DrawScrollingSky(BrushSurface *surface);
// The same for every surface chained from `chain`: all back layers, then all front layers.
void R_DrawSkyChain(BrushSurface *chain);
void R_DrawSkyboxFaces();
void R_UseSkybox(const char *name);
void R_LoadSkyboxFaces();
void R_LoadSky_f();
void R_LoadSkyboxScript();
// The script's text; the loader hands over the whole file.
void R_ParseSkyboxScript(const char *text, size_t length);
void R_CycleSkyboxScript();
// The skybox in use (empty for none).
const char *R_SkyName();
// A layer's scroll offset: speed x time x 0.1 kept within one 128-unit period.
float R_SkyScroll(float speed, double time);
