// Work on a surface's polygons vertex by vertex: the load-time subdivision of sky and liquid faces,
// the warped liquid draw with its automatic effects, the blended redraw passes (caustics, geo-
// caustics, environment map, overlay, detail) and the spawners of grass, ground steam and letter
// effects.
#pragma once
#include "core.h"

struct BrushSurface;
struct Model;

enum {
    SPLIT_MAX_VERTS = 60, // a larger polygon (or half of a cut) ends the program
    SPLIT_COLLECT_VERTS = 64,
    WARP_WAVE_ENTRIES = 256,
};

// Sky and liquid vertices lie within this distance of the origin on every axis.
constexpr float SPLIT_MAX_COORD = 65536;

// Entry i = 8 sin(i 2 pi / 256).
extern float r_turbsin[WARP_WAVE_ENTRIES];
// Fire spawns of lava surfaces since the server spawned the map.
extern int r_fireSpawnCount;
// Called before every effect spawner of the sky and surface code runs, with the spawner's name and
// point (tests count them); null by default.
extern void (*r_surfaceEffectHook)(const char *spawner, const float *point, float value);

// The table entry of a value: index trunc(v 128 / pi) & 255.
float R_WaveAt(float v);

void R_SplitWarpSurface(BrushSurface *surface);
void R_SplitPolygon(int numverts, const float *vertices);
void R_PolyBounds(int numverts, vec3_t mins, vec3_t maxs, const float *vertices);
void R_DrawTurbulentPolys(BrushSurface *surface);
void R_SurfaceEffectByCode(int letter, float *point);
void R_CausticsPass(BrushSurface *surface);
void R_GeoCausticsPass(BrushSurface *surface);
void R_EnvMapPass(BrushSurface *surface);
void R_OverlayTexturePass(int texture, BrushSurface *surface, float scale);
void R_DetailPass(BrushSurface *surface);
void R_SpawnSurfaceGrass(BrushSurface *surface, Model *model, float density);
void R_SpawnSurfaceGrass2(BrushSurface *surface);
void R_SurfaceRandomEffect(BrushSurface *surface);
// A new map on the server: the fire-spawn counter starts again.
void R_ResetFireSpawnCounter();
