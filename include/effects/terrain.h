// Heightmap terrain: one grid of 514 x 514 height bytes loaded by `loadenv`, hung on the world model
// of that moment, drawn after the world as two textured strip passes and made solid for the
// server's entity traces by a column test.
#pragma once
#include "core.h"

struct Model;
struct TraceResult;

enum {
    ENV_GRID = 514,
    ENV_BYTES = ENV_GRID * ENV_GRID, // 264196: the part of a terrain file that is used
};

struct EnvTerrain {
    char name[256];
    int width, height;
    byte heights[ENV_BYTES]; // grid point (x, y) at x * height + y
    float angles[3];
    float position[3];
    float scale[3];
    float texscale, detailscale;
    int texture, detailtexture;
};

extern EnvTerrain env_terrain;
extern Cvar env_dist, env_detaildist, env_x, env_y, env_z, env_sx, env_sy, env_sz, env_sdetail, env_stex;

void R_EnvInit();
void R_LoadEnv_f();
void R_EnvLoad(const char *name);
// Installs `size` bytes of a terrain file on the model; 0 (nothing changed) when they are too few.
int R_EnvSetup(const byte *data, int size, Model *model);
// 1 when the terrain hangs on this model record.
int R_EnvOnModel(const Model *model);
void R_EnvDraw();
void R_EnvDrawStrips(const EnvTerrain *env, int firstRow, int rowEnd, int firstColumn, int columnEnd,
                     int step);
// The first grid line and the limit the strips run to for one axis (first, end, step >= 1).
void R_EnvStripRange(int first, int end, int step, int *lo, int *limit);
void R_EnvClipTrace(const vec3_t mins, const vec3_t start, const vec3_t end, TraceResult *trace);
