// Sky and liquid faces are cut at load time on a grid of `gl_subdivide_size`, so per-vertex warps,
// sky coordinates and effects have vertices to work on. Liquids are drawn with a sine warp of the
// texture and spawn their automatic effects per vertex; lit surfaces get blended redraw passes and
// the grass and steam spawners.
#include "render.h"
#include "render/rvars.h"
#include "render/warp.h"
#include "client.h"
#include "client/cl_tent.h"
#include "effects.h"
#include "effects/fxspawn.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Cuts large faces into small polygons and walks those polygons to draw, redraw or decorate a
// surface. R_SplitWarpSurface checks and gathers a face's corners, R_SplitPolygon cuts them
// recursively and pushes the finished pieces onto the surface's polys list, and the drawing and
// spawning functions read such a list. Cutting works through the shared warpface and loadmodel, so
// it handles one surface at a time. The texture ripple comes from r_turbsin, which is filled
// during static initialisation, so other static initialisers must not count on it being ready.
float r_turbsin[WARP_WAVE_ENTRIES];
// Counts lava fire spawns since the last reset. It both caps them at r_autohell and makes each
// further one less likely.
int r_fireSpawnCount;
void (*r_surfaceEffectHook)(const char *, const float *, float);

namespace {

// Polygons made by a cut go to this surface.
BrushSurface *warpface;

const bool kWaveBuilt = [] {
    // One sine cycle spans 256 entries with amplitude 8, so entry 64 holds 8 and entry 192 holds
    // -8.
    for (int i = 0; i < WARP_WAVE_ENTRIES; i++)
        r_turbsin[i] = (float)(8 * std::sin(i * 2 * M_PI / 256.0));
    return true;
}();

// Yields 15 bits, 0 to 32767, not a byte. Callers scale it as RandomByte() * N / 32767 and compare
// with a small limit; with N = 128 and limit 2, values 0 to 511 pass, a chance of 1 in 64.
int RandomByte() {
    return Rand_Next() & 0x7fff;
}

void Note(const char *name, const float *p, float value = 0) {
    if (r_surfaceEffectHook) r_surfaceEffectHook(name, p, value);
}

void Bind(int texnum) {
    if (qglBindTexture)
        qglBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    else
        glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
}

bool StartsWith(const char *s, const char *prefix) {
    return !std::strncmp(s, prefix, std::strlen(prefix));
}

float SubdivideSize() {
    // A size of 0, below 0 or not a number would cut without end.
    float size = gl_subdivide_size.value;
    // Not-a-number fails this comparison and so gives 8; the reversed test, size < 8 ? 8 : size,
    // would let it through.
    return size >= 8 ? size : 8;
}

// The state every redraw pass sets up and leaves behind.
struct PassState {
    GLboolean blend;
    // The blend switch is read in the initialiser, before the body turns blending on, so the
    // destructor can put back what the caller had.
    PassState(int texnum, GLenum src, GLenum dst) : blend(glIsEnabled(GL_BLEND)) {
        Bind(texnum);
        glEnable(GL_BLEND);
        glBlendFunc(src, dst);
    }
    ~PassState() {
        // Only the blend switch returns to its earlier value; the blend function and colour go to
        // fixed defaults and the texture stays bound. The texture environment is not covered, so a
        // pass that changes it must set GL_REPLACE itself.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
        if (!blend) glDisable(GL_BLEND);
    }
};

// Texture coordinates of the caustic passes: moving with `phase` x time, or still.
void CausticPolys(BrushSurface *surf, float timescale, float still) {
    const float time = (float)host_realtime;
    for (SurfacePoly *p = surf->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            // A nonzero timescale makes the ripple run with the clock and ignores still; a zero
            // timescale freezes it at the phase given in still.
            float phase = timescale != 0 ? timescale * time : still;
            // Each coordinate is shifted by a wave of the other one, which bends the pattern
            // instead of sliding it. The scale is 3/128, so the texture repeats about every 42.7
            // units.
            float s = (v[3] + R_WaveAt(0.5f * v[4] + phase)) * -0.0234375f;
            float t = (v[4] + R_WaveAt(0.5f * v[3] + phase)) * -0.0234375f;
            glTexCoord2f(s, t);
            glVertex3fv(v);
        }
        glEnd();
    }
}

void ScaledPolys(BrushSurface *surf, float scale) {
    for (SurfacePoly *p = surf->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            glTexCoord2f(scale * v[3], scale * v[4]);
            glVertex3fv(v);
        }
        glEnd();
    }
}

int GrassFrame(const Model *model, int a) {
    int n = model->numframes;
    // Guards the modulo below against a zero frame count.
    if (n < 1) return 0;
    // The a % n term starts each plant at its own frame so they do not animate in step. With n =
    // 10, a = 23 and speed times time at 8, the sum is 11 and the frame is 1.
    return Q_FloatToInt(r_grasspeed.value * cl.time + (a % n)) % n;
}

// A number that stays the same for a model while it is loaded: its record's address, folded.
uint32_t ModelSeed(const Model *model) {
    uint64_t v = (uint64_t)(uintptr_t)model;
    // Mixing in the high half keeps all address bits in play; where pointers have 32 bits that
    // half is zero and the value is unchanged.
    return (uint32_t)(v ^ (v >> 32));
}

} // namespace

float R_WaveAt(float v) {
    // The factor is about 256 / (2 * pi), so v is in radians and the result is close to 8 *
    // sin(v). The mask wraps any index into the table, negative ones too: -1 becomes 255.
    return r_turbsin[Q_FloatToInt(v * 40.74365894697049) & 255];
}

void R_ResetFireSpawnCounter() {
    r_fireSpawnCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Subdivision

void R_PolyBounds(int numverts, vec3_t mins, vec3_t maxs, const float *vertices) {
    mins[0] = mins[1] = mins[2] = 9999;
    maxs[0] = maxs[1] = maxs[2] = -9999;
    // Start from the first vertex: beyond 9999 units the fixed start would stay the bound, and a
    // cut there would repeat without end.
    if (numverts > 0) {
        VectorCopy(vertices, mins);
        VectorCopy(vertices, maxs);
    }
    // With no vertices this loop does nothing and the bounds stay inverted, 9999 to -9999, which
    // R_SplitPolygon sees as too thin to cut.
    for (int i = 0; i < numverts; i++)
        for (int j = 0; j < 3; j++) {
            float v = vertices[i * 3 + j];
            if (v < mins[j]) mins[j] = v;
            if (v > maxs[j]) maxs[j] = v;
        }
}

// Cuts at the first axis that allows it and recurses on both halves; only a piece that no axis can
// cut is stored. warpface and its texproj must be set beforehand. The vertex limit is tested on
// every call, so it also covers halves that gained vertices from a cut.
void R_SplitPolygon(int numverts, const float *vertices) {
    if (numverts > SPLIT_MAX_VERTS) Sys_FatalError("numverts = %i", numverts);
    vec3_t mins, maxs;
    R_PolyBounds(numverts, mins, maxs, vertices);
    const float size = SubdivideSize();
    for (int axis = 0; axis < 3; axis++) {
        float m = (mins[axis] + maxs[axis]) * 0.5f;
        // Snaps the middle to the nearest multiple of size, so neighbouring faces are cut on the
        // same planes. For 0 to 200 with size 64, the middle 100 snaps to 128; the halves are then
        // cut at 64 and 192.
        m = size * std::floor(m / size + 0.5f);
        // Skips an axis where either side would be thinner than 8 units. A piece from 0 to 64 with
        // size 64 snaps to 64, leaves nothing beyond it, and so stops being cut.
        if (maxs[axis] - m < 8 || m - mins[axis] < 8) continue;
        // Each half holds at most every vertex plus one crossing per edge.
        float front[2 * SPLIT_MAX_VERTS + 2][3], back[2 * SPLIT_MAX_VERTS + 2][3];
        float dist[SPLIT_MAX_VERTS + 1];
        for (int j = 0; j < numverts; j++)
            dist[j] = vertices[j * 3 + axis] - m;
        // Repeats the first distance at the end so that the closing edge can be tested as j and j
        // + 1 like the others.
        dist[numverts] = dist[0];
        int f = 0, b = 0;
        for (int j = 0; j < numverts; j++) {
            const float *v = vertices + j * 3;
            const float *next = vertices + ((j + 1) % numverts) * 3;
            // A vertex exactly on the plane passes this test and the next one, so both halves
            // receive it and keep a shared border.
            if (dist[j] >= 0) {
                VectorCopy(v, front[f]);
                f++;
            }
            if (dist[j] <= 0) {
                VectorCopy(v, back[b]);
                b++;
            }
            // An edge that touches the plane at an end needs no crossing point, since that vertex
            // is already in both halves; adding one would duplicate it.
            if (dist[j] == 0 || dist[j + 1] == 0) continue;
            if ((dist[j] > 0) != (dist[j + 1] > 0)) {
                // The signs differ here, so the divisor cannot be zero. Distances 72 and -128 give
                // 72 / 200 = 0.36 of the way to the next vertex.
                float frac = dist[j] / (dist[j] - dist[j + 1]);
                for (int k = 0; k < 3; k++)
                    front[f][k] = back[b][k] = v[k] + frac * (next[k] - v[k]);
                f++;
                b++;
            }
        }
        R_SplitPolygon(f, front[0]);
        R_SplitPolygon(b, back[0]);
        return;
    }
    // The vertex array is the variable-length tail of the record, so the size is the header up to
    // verts plus the floats for numverts vertices.
    SurfacePoly *poly = (SurfacePoly *)Hunk_AllocName(
        (int)(offsetof(SurfacePoly, verts) + sizeof(float) * SURFPOLY_VERTEX_FLOATS * (size_t)numverts),
        "unknown");
    poly->next = warpface->polys;
    poly->chain = nullptr;
    poly->flags = 0;
    warpface->polys = poly;
    poly->numverts = numverts;
    const TexProjection *tex = warpface->texproj;
    for (int i = 0; i < numverts; i++) {
        float *out = poly->verts[i];
        VectorCopy(vertices + i * 3, out);
        // Stores plain projections on the texture axes, with no offset or division by texture
        // size; the drawing code applies its own scale.
        out[3] = DotProduct(out, tex->axes[0]);
        out[4] = DotProduct(out, tex->axes[1]);
        out[5] = out[6] = 0;
    }
}

void R_SplitWarpSurface(BrushSurface *surf) {
    warpface = surf;
    Model *m = loadmodel;
    if (surf->numedges > SPLIT_COLLECT_VERTS) Sys_FatalError("numverts = %i", surf->numedges);
    float verts[SPLIT_COLLECT_VERTS][3];
    int n = 0;
    for (int i = 0; i < surf->numedges; i++) {
        // Added in 64 bits so that a huge firstedge cannot overflow before the range test.
        int64_t at = (int64_t)surf->firstedge + i;
        if (at < 0 || at >= m->numedgerefs) Host_Error("R_SplitWarpSurface: bad edge range in %s", m->name);
        int ref = m->edgerefs[at];
        int edge = ref > 0 ? ref : -ref;
        if (ref == INT32_MIN || edge >= m->numedges)
            Host_Error("R_SplitWarpSurface: bad edge reference in %s", m->name);
        // The sign of a reference gives the edge's direction: positive starts at v[0], negative at
        // v[1]. Taking the starting end each time lists every corner once, in order round the
        // face.
        int vertex = m->edges[edge].v[ref > 0 ? 0 : 1];
        if (vertex >= m->numvertices) Host_Error("R_SplitWarpSurface: bad vertex in %s", m->name);
        // Every cut halves a side, so positions far outside any map would cut (and recurse)
        // hundreds of times; not-a-number positions never settle.
        for (int k = 0; k < 3; k++)
            if (!(std::fabs(m->vertices[vertex][k]) <= SPLIT_MAX_COORD))
                Host_Error("R_SplitWarpSurface: vertex out of range in %s", m->name);
        VectorCopy(m->vertices[vertex], verts[n]);
        n++;
    }
    R_SplitPolygon(n, verts[0]);
}

// ---------------------------------------------------------------------------------------------
// Liquids

void R_SurfaceEffectByCode(int letter, float *p) {
    switch (letter) {
    case 'd':
        // Lets 63 of 32000 values through, about 0.2 percent, then continues as 'r'.
        if (Rand_Next() % 32000 > 62) return;
        [[fallthrough]];
    case 'r':
        // Moves the caller's own point by -16 to 15 on each axis, so the shift carries over into
        // R_DrawTurbulentPolys's later vertices.
        for (int i = 0; i < 3; i++)
            p[i] += (float)((Rand_Next() & 31) - 16);
        Note("R_FxFallingDrop", p);
        R_FxFallingDrop(p);
        break;
    case 's':
        for (int i = 0; i < 3; i++)
            p[i] += (float)((Rand_Next() & 31) - 16);
        Note("R_FxSnowFlake", p);
        R_FxSnowFlake(p);
        break;
    case 'l':
        Note("R_FxLightStreak", p);
        R_FxLightStreak(p, 0);
        break;
    case 'p': {
        vec3_t velocity;
        for (int i = 0; i < 3; i++)
            velocity[i] = (float)((Rand_Next() & 15) - 8);
        for (int i = 0; i < 3; i++)
            p[i] += (float)((Rand_Next() & 63) - 32);
        const vec3_t colour = {55, 55, 255};
        Note("R_FxTintedSpray", p);
        R_FxTintedSpray(p, velocity, 1, colour, 16, (float)(Rand_Next() & 7));
        break;
    }
    default: break;
    }
}

// Draws a liquid surface and rolls for its effects in the same vertex loop, so the chance of an
// effect grows with the number of vertices. Effects and the hook run between glBegin and glEnd,
// where OpenGL allows only per-vertex calls.
void R_DrawTurbulentPolys(BrushSurface *surf) {
    if (!surf || !surf->polys || !surf->texproj || !surf->texproj->texture) return;
    const BrushTexture *tex = surf->texproj->texture;
    const char *name = tex->name;
    const bool tele = StartsWith(name, "*te"), lava = StartsWith(name, "*la"),
               letter = StartsWith(name, "*lu");
    const int code = letter ? (unsigned char)name[3] : 0;
    // Undrawn surfaces still go through the whole loop, because their effects are spawned there.
    const bool draw = !tex->nodraw && !letter;
    const bool waterfx = tex->waterfx || tex->nodraw;
    const bool tinted =
        (tex->waterfx || tex->lavafx || tex->telefx || tex->nodraw) && name[8] >= '0' && name[8] <= '9';
    const int *tint = tex->fxcolor;
    const float time = (float)host_realtime;

    vec3_t p;
    VectorCopy(surf->polys->verts[0], p);
    for (SurfacePoly *poly = surf->polys; poly; poly = poly->next) {
        if (draw) glBegin(GL_POLYGON);
        for (int i = 0; i < poly->numverts; i++) {
            const float *v = poly->verts[i];
            const float s = (v[3] + R_WaveAt(v[4] * 0.125f + time)) * 0.015f;
            const float t = (v[4] + R_WaveAt(v[3] * 0.125f + time)) * 0.015f;
            // Restarts the effect point at the polygon's second vertex. From there each axis has
            // an even chance of moving halfway to the current vertex, which scatters effects
            // across the polygon instead of pinning them to corners.
            if (i == 1) VectorCopy(v, p);
            if (i >= 1)
                for (int k = 0; k < 3; k++)
                    if (Rand_Next() & 1) p[k] = (p[k] + v[k]) * 0.5f;

            if (letter && RandomByte() * 1000 / 32767 < 2) R_SurfaceEffectByCode(code, p);
            if (lava) {
                // The odds fall as the count rises: at 0 spawns 33 of 32768 values pass, at 10
                // only 6. The 64-bit product keeps a large count from overflowing.
                if (r_fireSpawnCount < r_autohell.value &&
                    (int64_t)RandomByte() * (1000 * (int64_t)r_fireSpawnCount + 2000) / 32767 < 2) {
                    r_fireSpawnCount++;
                    Note("CL_NewProjectile", p);
                    CL_NewProjectile(p, p, 1, 1, 43, 1, 2);
                    CL_NewProjectile(p, p, 1, 2, 43, 1, 2);
                }
                if ((r_autolava.value != 0 || tex->lavafx) && RandomByte() * 16 / 32767 < 2) {
                    if (r_autolava.value == 2 && RandomByte() * 64 / 32767 < 2) {
                        if (tinted) {
                            Note("R_FxTintedGroundFog", p);
                            R_FxTintedGroundFog(p, tint[0], tint[1], tint[2], Q_FloatToInt(r_autolava.value));
                        } else {
                            Note("R_FxGroundHaze", p);
                            R_FxGroundHaze(p);
                        }
                    }
                    int w = tex->lavafx ? 7 : Q_FloatToInt(r_autolava.value);
                    // Keeps a random subset of the bits of w, so 7 gives 0 to 7 while 2 gives only
                    // 0 or 2.
                    w &= Rand_Next() + 1;
                    Note("R_FxLavaFlame", p, (float)w);
                    R_FxLavaFlame(p, (float)w);
                }
            } else if (tele) {
                if ((r_autotele.value != 0 || tex->telefx) && RandomByte() * 128 / 32767 < 2) {
                    // A texture with telefx set gets the flash beams when r_autotele is 0, as only
                    // the value 1 selects the implosion.
                    if (r_autotele.value == 1) {
                        Note("R_FxImplosion", p);
                        R_FxImplosion(p);
                    } else {
                        Note("R_FxConvergeFlashBeams", p);
                        R_FxConvergeFlashBeams(p);
                    }
                }
            } else if ((r_autofogwater.value != 0 || waterfx) && RandomByte() * 512 / 32767 < 2) {
                if (tinted) {
                    Note("R_FxTintedGroundFog", p);
                    R_FxTintedGroundFog(p, tint[0], tint[1], tint[2], Q_FloatToInt(r_autofogwater.value));
                } else {
                    Note("R_FxDarkGroundMist", p);
                    R_FxDarkGroundMist(p);
                }
            }
            if (r_autobubbleglobal.value != 0 && RandomByte() * 500 / 32767 < 10) {
                // Lowers the point by 0 to 2400 units in steps of 4, so bubbles start at varied
                // depths.
                p[2] -= (float)(RandomByte() * 600 / 32767 * 4);
                Note("R_FxWaterBubble", p);
                R_FxWaterBubble(p);
            }

            if (draw) {
                vec3_t out;
                VectorCopy(v, out);
                // The height shift depends only on position and time, so vertices at the same
                // place in neighbouring polygons move together and no gaps open.
                if (r_wave.value != 0)
                    out[2] = v[2] + r_wave.value * std::sin(v[2] * 0.02f + time) *
                                        std::sin(v[0] * 0.02f + time) * std::sin(v[1] * 0.02f + time);
                if (mod_zwater.value != 0) out[2] += mod_zwater.value;
                glTexCoord2f(s, t);
                glVertex3fv(out);
            }
        }
        if (draw) glEnd();
    }
}

// ---------------------------------------------------------------------------------------------
// Redraw passes

void R_CausticsPass(BrushSurface *surf) {
    if (!draw_shinyTexture || !surf->polys) return;
    // These factors give twice the product of texture and screen colour: a texel of 0.5 leaves the
    // screen as it is, brighter ones lighten and darker ones darken. The alpha set below does not
    // affect the visible colour.
    PassState state(draw_shinyTexture, GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 0.01f);
    CausticPolys(surf, 0.5f, 0);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void R_GeoCausticsPass(BrushSurface *surf) {
    if (!fx_geodetailtexture || !surf->polys) return;
    PassState state(fx_geodetailtexture, GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 0.01f);
    CausticPolys(surf, 0, 5);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void R_EnvMapPass(BrushSurface *surf) {
    if (gl_envmap.value == 0 || !draw_shinyTexture || !surf->polys) return;
    // Multiplies the screen by the texture, so this pass can only darken or leave unchanged.
    PassState state(draw_shinyTexture, GL_ZERO, GL_SRC_COLOR);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const float *m = r_worldmatrix;
    for (SurfacePoly *p = surf->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            vec3_t e;
            for (int r = 0; r < 3; r++)
                e[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
            // Unit length keeps both texture coordinates within -1 to 1, and they follow the
            // direction of the transformed vertex, not the stored coordinates.
            NormalizeVector(e);
            glTexCoord2f(e[0], e[1]);
            glVertex3fv(v);
        }
        glEnd();
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void R_OverlayTexturePass(int texture, BrushSurface *surf, float scale) {
    if (!texture || !surf->polys) return;
    PassState state(texture, GL_DST_COLOR, GL_SRC_COLOR);
    // In decal mode a texture with alpha shows the blue set below where its alpha is low; one
    // without alpha hides the blue entirely.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(0, 0, 1, 0.1f);
    ScaledPolys(surf, scale);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void R_DetailPass(BrushSurface *surf) {
    if (!fx_detailtexture || !surf->polys) return;
    PassState state(fx_detailtexture, GL_DST_COLOR, GL_SRC_COLOR);
    glColor4f(1, 1, 1, 1);
    // The scale becomes a whole number first, so fractional settings have no fractional effect.
    ScaledPolys(surf, (float)Q_FloatToInt(gl_detailscale.value));
}

// ---------------------------------------------------------------------------------------------
// Spawners

void R_SpawnSurfaceGrass(BrushSurface *surf, Model *model, float density) {
    if (r_autograss.value == 0 || !model) return;
    const uint32_t k = ModelSeed(model);
    for (SurfacePoly *p = surf->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            // Unsigned arithmetic lets the product wrap without undefined behaviour. The same
            // position and loaded model give the same value, so repeated calls pick the same
            // vertices.
            const int a = (int)(((uint32_t)Q_FloatToInt(v[0] + v[1] + v[2]) + 1u) * k);
            // The sine lies within -1 to 1, so a higher density value means less grass: -1 keeps
            // every vertex, 0 about half, and above 1 none.
            if (std::sin((double)a) < density) continue;
            ClientEntity *ent = CL_NewEffectEntity();
            if (!ent) continue;
            ent->origin[0] = v[0] + 1, ent->origin[1] = v[1] + 1, ent->origin[2] = v[2] + 2;
            ent->model = model;
            ent->angles[0] = ent->angles[2] = 0;
            // Doubling a separates the heading from the density test, which has already limited
            // sin(a).
            ent->angles[1] = (float)(std::sin(2.0 * a) * 360);
            ent->frame = GrassFrame(model, a);
            Note("CL_NewEffectEntity", ent->origin);
        }
}

void R_SpawnSurfaceGrass2(BrushSurface *surf) {
    Model *model = fx_grassmodel;
    if (r_autograss.value == 0 || !model) return;
    const uint32_t k = ModelSeed(model);
    for (SurfacePoly *p = surf->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            // Summed as double and narrowed through 64 bits, so a sum beyond the int range wraps
            // instead of overflowing.
            const int a = (int)(uint32_t)(int64_t)std::trunc((double)(int32_t)k + v[0] + v[1] + v[2]);
            if (std::sin((double)a) < r_grassdensity.value) continue;
            ClientEntity *ent = CL_NewEffectEntity();
            if (!ent) continue;
            ent->origin[0] = v[0] + 1, ent->origin[1] = v[1] + 1, ent->origin[2] = v[2] + 1;
            ent->model = model;
            ent->angles[0] = ent->angles[2] = 0;
            // Uses the same sine as the density test, so the density also bounds the heading: at
            // 0.5 plants face between 180 and 360 degrees.
            ent->angles[1] = (float)(std::sin((double)a) * 360);
            ent->frame = GrassFrame(model, a);
            Note("CL_NewEffectEntity", ent->origin);
        }
}

// Rolls separately for each vertex on every call, with a chance of 1 in 64, so finely cut surfaces
// steam more.
void R_SurfaceRandomEffect(BrushSurface *surf) {
    for (SurfacePoly *p = surf->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++)
            if (RandomByte() * 128 / 32767 < 2) {
                Note("R_FxGroundSteam", p->verts[i]);
                R_FxGroundSteam(p->verts[i]);
            }
}
