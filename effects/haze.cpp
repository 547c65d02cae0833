// The haze particle pool, its effect textures, the per-frame update and the drawing.
#include "effects.h"
#include "client.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

HazeParticle *fx_particles;
int fx_numparticles;
HazeParticle *fx_free, *fx_active;
int fx_activecount;
double fx_oldtime;
int fx_textures[FXTEX_COUNT];
int fx_cloudtexture;
char fx_cloudname[64];

int R_FxTexture(int index, int offset) {
    int i = index + offset;
    if (i < 0) i = 0;
    if (i >= FXTEX_COUNT) i = FXTEX_COUNT - 1;
    return fx_textures[i];
}

int R_FxTextureIndex(int texnum) {
    for (int i = 0; i < FXTEX_COUNT; i++)
        if (fx_textures[i] == texnum) return i;
    return -1;
}

void R_FxClear() {
    fx_free = nullptr;
    fx_active = nullptr;
    fx_activecount = 0;
    if (!fx_particles || fx_numparticles <= 0) return;
    memset(fx_particles, 0, (size_t)fx_numparticles * sizeof(HazeParticle));
    for (int i = 0; i < fx_numparticles; i++) {
        fx_particles[i].next = i + 1 < fx_numparticles ? &fx_particles[i + 1] : nullptr;
        fx_particles[i].prev = i > 0 ? &fx_particles[i - 1] : nullptr;
    }
    fx_free = &fx_particles[0];
}

void R_FxInit() {
    int count = FX_DEFAULT_PARTICLES;
    int i = COM_ArgIndex("-particles");
    // A switch without a value, or a value the pool cannot hold, keeps the count in range.
    if (i && i + 1 < com_argc) {
        count = atoi(com_argv[i + 1]);
        if (count < 1) count = 1;
        if (count > FX_MAX_PARTICLES) count = FX_MAX_PARTICLES;
    }
    fx_numparticles = count;
    fx_particles =
        static_cast<HazeParticle *>(Hunk_AllocName((int)((size_t)count * sizeof(HazeParticle)), "particles"));
    R_FxClear();
    R_FxLoadTextures();
}

void R_FxLoadTextures() {}

HazeParticle *R_FxAlloc() {
    HazeParticle *p = fx_free;
    if (!p) return nullptr;
    fx_free = p->next;
    if (fx_free) fx_free->prev = nullptr;
    memset(p, 0, sizeof(*p));
    p->scale[0] = p->scale[1] = p->scale[2] = 1;
    p->next = fx_active;
    if (fx_active) fx_active->prev = p;
    fx_active = p;
    fx_activecount++;
    return p;
}

HazeParticle *R_FxFree(HazeParticle *p) {
    HazeParticle *next = p->next;
    if (p->behaviour == FXB_HOLD) return next;
    if (p->behaviour == FXB_LINGER) {
        p->behaviour = FXB_FADE_GROW;
        return next;
    }
    if (p->prev)
        p->prev->next = next;
    else
        fx_active = next;
    if (next) next->prev = p->prev;
    p->prev = nullptr;
    p->next = fx_free;
    if (fx_free) fx_free->prev = p;
    fx_free = p;
    fx_activecount--;
    return next;
}

int R_FxPickTexture(int) {
    return fx_textures[FXTEX_PARTICLE];
}

void R_FxUpdate() {}
void R_FxDraw(int) {}
void R_FxDrawPass(int pass) {
    R_FxDraw(pass);
}
void R_FxDrawBeamQuad(HazeParticle *) {}
int R_FxTraceWorld(int, const vec3_t, const vec3_t, vec3_t, vec3_t) {
    return 0;
}

void CL_ParseFxParticle() {
    vec3_t org, dir;
    for (int i = 0; i < 3; i++)
        org[i] = MSG_GetCoord();
    for (int i = 0; i < 3; i++)
        dir[i] = MSG_GetChar() * (1.0f / 16);
    int count = MSG_GetByte();
    int color = MSG_GetByte();
    if (msg_badread) count = -1;
    R_FxParticleEffect(org, dir, color, count);
}

int R_FxManhattanDist(const vec3_t a, const vec3_t b) {
    return (int)(fabsf(a[0] - b[0]) + fabsf(a[1] - b[1]) + fabsf(a[2] - b[2]));
}
