// Shared set-up of the particle and corona tests: the offscreen window of the 3D view tests, the demo
// test room compiled into a temporary game directory as the client's world, the variables the effects
// read, and a few pixel helpers.
#pragma once
#include "gl_pixels.h"
#include "mapc.h"
#include "../render/render2_env.h"

#include "effects.h"

#include <GL/gl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace fxenv {

inline void View(float x, float y, float z, float pitch, float yaw);

struct MapWorld {
    Model *model = nullptr;
    MapWorld() {
        r2env::World &w = r2env::Start();
        std::string source = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
        mapc::Result r = mapc::Compile(source, mapc::Options{});
        if (!r.ok) throw std::runtime_error(r.error);
        r2env::WriteBytes(w.dir.file("maps/test1.bsp"), r.bsp);
        r2env::WriteBytes(w.dir.file("maps/test1.lit"), r.lit);
        model = Mod_ForName("maps/test1.bsp", 1);
        cl.worldmodel = model;
        cl.model_precache[1] = model;
        cl.maxclients = 1;
        R_PrepareNewMap();
        // The first frames of a level bring the light styles to their values: every case then sees
        // the same lit room.
        cl.time = 10;
        for (int i = 0; i < 3; i++)
            View(0, 0, 100, 0, 0);
        if (!Cvar_Find(sv_gravity.name)) Cvar_RegisterVariable(&sv_gravity);
        // The wind belongs to the server's module; a test process makes the variables itself.
        for (const char *name : {"r_autowindx", "r_autowindy", "r_autowindz"})
            if (!Cvar_Find(name)) Cvar_SetOrCreate(name, "0");
    }
};

// Every case starts from the same state: the world, an empty pool and corona list, default variables,
// keys to the game, a fixed client time and a seeded generator.
inline MapWorld &Start() {
    static MapWorld m;
    r2env::Start();
    cl.worldmodel = m.model;
    key_dest = key_game;
    cl.time = 10;
    Cvar_Set("sv_gravity", "800");
    Cvar_Set("r_autowindx", "0");
    Cvar_Set("r_autowindy", "0");
    Cvar_Set("r_autowindz", "0");
    Cvar_Set("gl_particledumb", "1");
    Cvar_Set("r_drawflares", "1");
    Cvar_Set("gl_fogenable", "0");
    if (part_numparticles != PART_DEFAULT_COUNT) {
        r2env::SetArgs({});
        R_PartInit();
    }
    R_PartClear();
    R_ClearCoronas();
    Rand_Seed(1);
    return m;
}

using Rgb = glpixels::Rgb;

inline Rgb Mean(int x, int y, int half = 3) {
    return glpixels::MeanAround(x, y, half);
}

// The pixel sums of one column from top to bottom.
inline std::vector<int> Column(int x) {
    int h = vid_windowHeight;
    std::vector<byte> px((size_t)h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, 0, 1, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    std::vector<int> sums(h);
    for (int y = 0; y < h; y++) {
        const byte *p = &px[(size_t)(h - 1 - y) * 3];
        sums[y] = p[0] + p[1] + p[2];
    }
    return sums;
}

// One 3D view from the given eye, drawn and finished.
inline void View(float x, float y, float z, float pitch, float yaw) {
    GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
    r_refdef.vrect_x = r_refdef.vrect_y = 0;
    r_refdef.vrect_width = vid.width;
    r_refdef.vrect_height = vid.height;
    r_refdef.fovx = 90;
    r_refdef.fovy = SCR_ComputeFovY(90, (float)vid.width, (float)vid.height);
    r_refdef.origin[0] = x, r_refdef.origin[1] = y, r_refdef.origin[2] = z;
    r_refdef.angles[0] = pitch, r_refdef.angles[1] = yaw, r_refdef.angles[2] = 0;
    cl_numvisedicts = 0;
    R_RenderView();
    glFinish();
}

} // namespace fxenv
