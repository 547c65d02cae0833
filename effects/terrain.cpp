// Heightmap terrain: the `loadenv` command, the strip drawing and the column clip of the server's
// traces.
#include "effects/terrain.h"
#include "client.h"
#include "render.h"
#include "server.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

EnvTerrain env_terrain;

Cvar env_dist = {"env_dist", "8", CVAR_ARCHIVE};
Cvar env_detaildist = {"env_detaildist", "1", CVAR_ARCHIVE};
Cvar env_x = {"env_x", "-4096", CVAR_ARCHIVE};
Cvar env_y = {"env_y", "-500", CVAR_ARCHIVE};
Cvar env_z = {"env_z", "-4096", CVAR_ARCHIVE};
Cvar env_sx = {"env_sx", "20", CVAR_ARCHIVE};
Cvar env_sy = {"env_sy", "20", CVAR_ARCHIVE};
Cvar env_sz = {"env_sz", "4", CVAR_ARCHIVE};
Cvar env_sdetail = {"env_sdetail", "40", CVAR_ARCHIVE};
Cvar env_stex = {"env_stex", "1", CVAR_ARCHIVE};

namespace {

// The model record the terrain hangs on, and its name then: a record the table reuses for another
// map does not inherit it.
Model *env_model;
char env_modelname[sizeof(((Model *)nullptr)->name)];

// Cells far outside the grid stay far outside after truncation.
int TruncCell(float v) {
    if (v > 1e9f) return 1000000000;
    if (v < -1e9f) return -1000000000;
    return (int)v;
}

bool Finite3(const float *v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

void R_EnvInit() {
    for (Cvar *v : {&env_dist, &env_detaildist, &env_x, &env_y, &env_z, &env_sx, &env_sy, &env_sz,
                    &env_sdetail, &env_stex})
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("loadenv", R_LoadEnv_f);
}

int R_EnvOnModel(const Model *model) {
    return model && model == env_model && !std::strcmp(model->name, env_modelname);
}

void R_LoadEnv_f() {
    if (cmd_argc == 1) {
        if (env_terrain.name[0])
            Con_PrintFormatted("Current env: %s\n", env_terrain.name);
        else
            Con_PrintFormatted("Error: No env has been set\n");
        return;
    }
    if (cmd_argc != 2) {
        Con_PrintFormatted("Usage: loadenv envname\n");
        return;
    }
    R_EnvLoad(Cmd_ArgAt(1));
}

void R_EnvLoad(const char *name) {
    if (std::strlen(name) >= sizeof env_terrain.name || !COM_IsSafeName(name)) {
        Con_PrintFormatted("loadenv: bad file name\n");
        return;
    }
    // Without a map (or on a dedicated server) there is nothing to hang the terrain on.
    Model *world = cl.worldmodel;
    if (!world) {
        Con_PrintFormatted("loadenv: no map loaded\n");
        return;
    }
    std::snprintf(env_terrain.name, sizeof env_terrain.name, "%s", name);
    const byte *data = COM_LoadTempFile(name);
    if (!data) {
        Con_PrintFormatted("----- NO buff -----\n");
        return;
    }
    if (!R_EnvSetup(data, com_filesize, world)) {
        Con_PrintFormatted("loadenv: %s has fewer than %d bytes\n", name, (int)ENV_BYTES);
        return;
    }
    Con_PrintFormatted("----- ENV Environment loaded -----\n");
}

int R_EnvSetup(const byte *data, int size, Model *model) {
    if (!data || size < ENV_BYTES || !model) return 0;
    EnvTerrain &e = env_terrain;
    e.width = e.height = ENV_GRID;
    std::memcpy(e.heights, data, ENV_BYTES); // before the image loads reuse the file's block
    for (int i = 0; i < 3; i++)
        e.angles[i] = e.position[i] = 0;
    e.scale[0] = e.scale[1] = 256;
    e.scale[2] = 4;
    e.texscale = 128;
    e.detailscale = 16;
    e.texture = GL_LoadImageTexture("terra/terra1.tga", 1, 1);
    e.detailtexture = GL_LoadImageTexture("terra/Detail.tga", 1, 1);
    env_model = model;
    std::memcpy(env_modelname, model->name, sizeof env_modelname);
    return 1;
}

void R_EnvStripRange(int first, int end, int step, int *lo, int *limit) {
    const int a = first % step, b = end % step;
    *lo = first + (a ? a : step);
    *limit = end - (b ? b : step);
}

void R_EnvDrawStrips(const EnvTerrain *env, int firstRow, int rowEnd, int firstColumn, int columnEnd,
                     int step) {
    if (step < 1) return;
    // The strips read grid points up to one step inside the ends: keep the ends on the grid.
    if (firstRow < 0) firstRow = 0;
    if (firstColumn < 0) firstColumn = 0;
    if (rowEnd > env->width) rowEnd = env->width;
    if (columnEnd > env->height) columnEnd = env->height;
    int r0, r1, c0, c1;
    R_EnvStripRange(firstRow, rowEnd, step, &r0, &r1);
    R_EnvStripRange(firstColumn, columnEnd, step, &c0, &c1);
    if (r1 - r0 < 1 || c1 - c0 < 1) return;

    const float w = (float)env->width, h = (float)env->height;
    auto pass = [&](float s) {
        for (int x = r0; x < r1 - step; x += step) {
            glBegin(GL_TRIANGLE_STRIP);
            const byte *row = &env->heights[(size_t)x * env->height];
            const byte *next = &env->heights[(size_t)(x + step) * env->height];
            for (int y = c0; y < c1; y += step) {
                glTexCoord2f(y * s / h, (x + step) * s / w);
                glVertex3f((float)(x + step), (float)y, (float)next[y]);
                glTexCoord2f(y * s / h, x * s / w);
                glVertex3f((float)x, (float)y, (float)row[y]);
            }
            glEnd();
        }
    };
    glBindTexture(GL_TEXTURE_2D, (GLuint)env->texture);
    pass(env->texscale);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)env->detailtexture);
    // The detail multiplies into the base (twice the product): blending on for the pass, as the
    // scene set-up draws with it off.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    pass(env->detailscale);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blend) glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

void R_EnvDraw() {
    if (!R_EnvOnModel(cl.worldmodel)) return;
    EnvTerrain &e = env_terrain;
    e.position[0] = env_x.value;
    e.position[1] = env_y.value;
    e.position[2] = env_z.value;
    e.scale[0] = env_sx.value;
    e.scale[1] = env_sy.value;
    e.scale[2] = env_sz.value;
    e.texscale = env_stex.value;
    e.detailscale = env_sdetail.value;
    glPushMatrix();
    glTranslatef(e.position[0], e.position[1], e.position[2]);
    glRotatef(e.angles[1], 0, 0, 1);
    glRotatef(e.angles[0], 0, 1, 0);
    glRotatef(e.angles[2], 1, 0, 0);
    glScalef(e.scale[0], e.scale[1], e.scale[2]);
    glColor3f(1, 1, 1);
    // A step below 1 draws nothing.
    R_EnvDrawStrips(&e, 0, e.width, 0, e.height, Q_FloatToInt(env_dist.value));
    glPopMatrix();
}

void R_EnvClipTrace(const vec3_t mins, const vec3_t start, const vec3_t end, TraceResult *trace) {
    (void)end; // the fresh trace holds the requested end as its end position
    if (!R_EnvOnModel(sv.worldmodel)) return;
    const EnvTerrain &e = env_terrain;
    if (e.width <= 0 || e.height <= 0) return;
    const float *P = e.position, *K = e.scale;
    const float *stop = trace->endpos;
    if (!Finite3(P) || !Finite3(K) || !Finite3(mins) || !Finite3(start) || !Finite3(stop)) return;
    if (K[0] == 0 || K[1] == 0 || K[2] == 0) return;
    const float fx = (stop[0] - P[0] - mins[0]) / K[0];
    const float fy = (stop[1] - P[1] - mins[1]) / K[1];
    // Truncation toward zero takes (-1, width) to the cells 0 .. width-1.
    if (!(fx > -1 && fx < (float)e.width) || !(fy > -1 && fy < (float)e.height)) return;
    const int cx = (int)fx, cy = (int)fy;
    const int ce = TruncCell((stop[2] - P[2] - mins[2]) / K[2]);
    const int cs = TruncCell((start[2] - P[2] - mins[2]) / K[2]);

    trace->allsolid = 0;
    const int h = e.heights[(size_t)cx * e.height + cy];
    if (cs < h + 42) {
        trace->startsolid = 1;
        trace->allsolid = 1;
    }
    if (ce >= h + 42) {
        trace->allsolid = 0;
        return;
    }
    const float newz = ((float)h + P[2] + 42) * K[2];
    const int dz = TruncCell(start[2] - stop[2]);
    const int dn = TruncCell(start[2] - newz);
    if (dn == 0) {
        // No distance to scale by: no hit.
        trace->allsolid = 0;
        return;
    }
    trace->endpos[2] = newz;
    trace->plane.normal[0] = 0;
    trace->plane.normal[1] = 0;
    trace->plane.normal[2] = 1;
    trace->fraction *= (float)std::abs(dz) / (float)std::abs(dn);
}
