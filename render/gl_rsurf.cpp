// Brush surfaces: the front-to-back world walk, the sky, liquid and mirror chains, the lightmap
// blocks with their column allocator and dirty-row uploads, dynamic light, polygon building and
// the multitexture and two-pass surface draws.
#include "render.h"
#include "render/rvars.h"
#include "client.h"
#include "effects.h"
#include <GL/gl.h>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {
// Cvars that other modules register, read every frame.
CvarRef cv_mod_tenebrae{"mod_tenebrae", 0};
} // namespace

// Texture name of the first lightmap block; block i uses this number plus i. Zero means the range
// has not been reserved yet, which R_BuildMapLightmaps does once and then reuses for later maps.
int lightmap_textures;
// Main-memory copy of the blocks, four bytes per texel with no padding, so texel (x, y) starts at
// byte (y * LIGHTMAP_SIZE + x) * 4.
byte lightmap_data[LIGHTMAP_BLOCKS][LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4];
// For each column of a block, the first row that is still free. AllocBlock raises these heights,
// and the space below a height is never handed out again until the next map clears the table.
int lightmap_columns[LIGHTMAP_BLOCKS][LIGHTMAP_SIZE];
// Set when rows of a block's main-memory copy are recomposed, cleared once they have been sent to
// the texture.
int lightmap_modified[LIGHTMAP_BLOCKS];
LightmapRect lightmap_rects[LIGHTMAP_BLOCKS];
// Heads of lists linked through the surfaces' chain field. The world walk fills them, and the sky
// and liquid draws must set them back to null, or the next walk would link new surfaces onto old
// ones.
BrushSurface *r_skychain, *r_liquidchain;
// Nonzero during the second, outline-only walk of the world; surface drawing then stops after the
// outline and adds nothing to the chains.
int r_wireframePass;

namespace {

SurfacePoly *lightmap_polys[LIGHTMAP_BLOCKS];
// The accumulation buffer holds the largest lightmap the block allocator accepts.
int blocklights[LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3];
// The view position in the space of the model being drawn: the plain view position for the world,
// moved and turned back by the entity's placement for a brush entity. The facing tests depend on
// it.
vec3_t r_modelorg;

// The top and left edges start past the last row and column, so the first surface merged in pulls
// them down to its own position; zero width and height mark the rectangle as empty.
const LightmapRect kEmptyRect = {LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, 0};

void Bind(int texnum) {
    if (qglBindTexture)
        qglBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    else
        glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
}

// Plane types 0 to 2 name the axis the plane is perpendicular to, so one subtraction replaces the
// dot product. The result is positive on the side the normal points to.
float PlaneDistance(const MapPlane *p, const float *point) {
    if (p->type < 3) return point[p->type] - p->dist;
    return DotProduct(point, p->normal) - p->dist;
}

// Before drawing with a block: its rows that changed go up to the GL texture.
void UploadDirtyBlock(int block) {
    if (!lightmap_modified[block]) return;
    LightmapRect &r = lightmap_rects[block];
    // Rows go up at full block width, because the source is then one contiguous run and no row
    // length has to be set. With r.t = 10 and r.h = 4, rows 10 to 13 are sent. The left edge and
    // width of the rectangle play no part here.
    if (r.h > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r.t, LIGHTMAP_SIZE, r.h, GL_RGBA, GL_UNSIGNED_BYTE,
                        lightmap_data[block] + (size_t)r.t * LIGHTMAP_SIZE * 4);
    lightmap_modified[block] = 0;
    r = kEmptyRect;
}

void BindLightmap(int block) {
    // The bind must come first: the upload writes to whatever texture is bound on the active unit.
    Bind(lightmap_textures + block);
    UploadDirtyBlock(block);
}

// With coords 0 the polygon gets its surface texture coordinates, otherwise its lightmap
// coordinates. A vertex is laid out as position in 0 to 2, texture in 3 and 4, lightmap in 5 and
// 6.
void EmitPoly(const SurfacePoly *p, int coords) {
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        const float *v = p->verts[i];
        if (coords == 0)
            glTexCoord2f(v[3], v[4]);
        else
            glTexCoord2f(v[5], v[6]);
        glVertex3fv(v);
    }
    glEnd();
}

// Blending on with a pass's function for the life of the object; then the default function and
// the blending the caller had (the view draws its opaque surfaces with blending off).
struct BlendPass {
    GLboolean was;
    BlendPass(GLenum src, GLenum dst) : was(glIsEnabled(GL_BLEND)) {
        glEnable(GL_BLEND);
        glBlendFunc(src, dst);
    }
    // The blend function is set back even when blending stays on, so code that blends afterwards
    // finds the default function.
    ~BlendPass() {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (!was) glDisable(GL_BLEND);
    }
    BlendPass(const BlendPass &) = delete;
    BlendPass &operator=(const BlendPass &) = delete;
};

// Over the surface just drawn, in the blend function the caller chose.
void DrawFullbrightLayer(BrushTexture *t, const SurfacePoly *p) {
    Bind(t->fbtexnum);
    // Modulate lets the current vertex colour act on the layer; replace is put back because the
    // other draws count on it.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    EmitPoly(p, 0);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Draws texture times lightmap in one pass. It returns with unit 0 active and unit 1 switched off,
// but unit 0 keeps the envmode passed in, so a caller that asks for something other than replace
// has to restore it.
void DrawSurfaceMulti(BrushSurface *surf, BrushTexture *t, int envmode = GL_REPLACE) {
    SurfacePoly *p = surf->polys;
    qglSelectTexture(gl_textureUnit0);
    Bind(t->texnum);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (float)envmode);
    qglSelectTexture(gl_textureUnit1);
    glEnable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Unit 1 has to be active here, since both the bind and a possible upload of changed rows act
    // on the active unit.
    BindLightmap(surf->lightblock);
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        const float *v = p->verts[i];
        qglMTexCoord2f(gl_textureUnit0, v[3], v[4]);
        qglMTexCoord2f(gl_textureUnit1, v[5], v[6]);
        glVertex3fv(v);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    qglSelectTexture(gl_textureUnit0);
}

// The lightmap multiplied into what the texture pass drew.
void DrawLightmapPass(BrushSurface *surf) {
    BindLightmap(surf->lightblock);
    // This blend gives destination times source: a framebuffer value of 200 under a lightmap value
    // of 128 becomes about 100.
    BlendPass blend(GL_ZERO, GL_SRC_COLOR);
    EmitPoly(surf->polys, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lightmaps

int AllocBlock(int w, int h, int *x, int *y) {
    // Looks for the lowest spot where w neighbouring columns fit, trying the blocks in order. With
    // heights 4, 4, 0, 0, 0 and a 2 by 3 request, column 0 gives row 4, column 1 is rejected, and
    // column 2 gives row 0. The result is x = 2, y = 0, and columns 2 and 3 rise to 3.
    for (int texnum = 0; texnum < LIGHTMAP_BLOCKS; texnum++) {
        int *allocated = lightmap_columns[texnum];
        int best = LIGHTMAP_SIZE;
        for (int i = 0; i < LIGHTMAP_SIZE - w; i++) {
            int best2 = 0, j;
            for (j = 0; j < w; j++) {
                // A column as high as the best spot so far ends the attempt, so a later position
                // wins only by being strictly lower and ties go to the leftmost.
                if (allocated[i + j] >= best) break;
                if (allocated[i + j] > best2) best2 = allocated[i + j];
            }
            if (j == w) {
                *x = i;
                *y = best = best2;
            }
        }
        // If no position was found, best is still LIGHTMAP_SIZE, so a lightmap of at least one row
        // fails here and *x is not read before it has been set.
        if (best + h > LIGHTMAP_SIZE) continue;
        for (int i = 0; i < w; i++)
            allocated[*x + i] = best + h;
        return texnum;
    }
    Host_Error("AllocBlock: full, %i unable to find room for %i by %i lightmap", LIGHTMAP_BLOCKS, w, h);
}

// Adds the dynamic lights flagged on the surface to blocklights, which must already hold the
// static light. Values use the same scale as there, 128 units per output step.
void R_AccumulateDlights(BrushSurface *surf) {
    int smax = surf->extents[0] / 16 + 1, tmax = surf->extents[1] / 16 + 1;
    const TexProjection *tex = surf->texproj;
    for (int lnum = 0; lnum < MAX_DLIGHTS; lnum++) {
        // The mask has 32 bits, so lights whose numbers differ by 32 share one. The distance tests
        // below still decide whether a light reaches the surface.
        if (!(surf->dlightbits & (1u << (lnum % 32)))) continue;
        const DynamicLight *l = &cl_dlights[lnum];
        float d = PlaneDistance(surf->plane, l->origin);
        // What remains of the radius once the light's distance to the plane is taken off; the
        // absolute value makes a light count from either side of the plane.
        float rad = l->radius - fabsf(d);
        if (rad < l->minlight) continue;
        float limit = rad - l->minlight;
        vec3_t impact;
        for (int i = 0; i < 3; i++)
            impact[i] = l->origin[i] - surf->plane->normal[i] * d;
        // The light's foot point on the plane, in texture units from the lightmap's corner.
        // Samples lie 16 units apart, hence the t * 16 and s * 16 below.
        float local0 = DotProduct(impact, tex->axes[0]) + tex->axes[0][3] - surf->texturemins[0];
        float local1 = DotProduct(impact, tex->axes[1]) + tex->axes[1][3] - surf->texturemins[1];
        int *bl = blocklights;
        for (int t = 0; t < tmax; t++) {
            int td = (int)fabsf(local1 - t * 16);
            for (int s = 0; s < smax; s++, bl += 3) {
                int sd = (int)fabsf(local0 - s * 16);
                // Approximate distance without a square root: the longer leg plus half the
                // shorter. Legs of 40 and 30 give 55, where the exact value is 50.
                int dist = sd > td ? sd + (td >> 1) : td + (sd >> 1);
                if (dist < limit)
                    for (int c = 0; c < 3; c++)
                        bl[c] += (int)((rad - dist) * (l->color[c] * 256));
            }
        }
    }
}

// Rebuilds the surface's samples in blocklights and writes them as RGBA at dest, moving on by
// stride bytes per row. The extents give one sample per 16 units plus one for the far edge, so an
// extent of 64 yields 5.
void R_ComposeLightmap(BrushSurface *surf, byte *dest, int stride) {
    int smax = surf->extents[0] / 16 + 1, tmax = surf->extents[1] / 16 + 1;
    int size = smax * tmax;
    if (smax > LIGHTMAP_SIZE || tmax > LIGHTMAP_SIZE) return; // never allocated: nowhere to write
    // Remembers that dynamic light is baked into this version, so R_QueueSurfaceLightmap knows to
    // compose it again after the light has gone.
    surf->cacheddlight = surf->dlightframe == r_framecount;
    Model *world = cl.worldmodel ? cl.worldmodel : currententity ? currententity->model : nullptr;
    if (world && !world->lightsamples) {
        // A map without light data is drawn at full brightness: 255 << 7 comes out as 255 after
        // the shift below. With mod_tenebrae set it starts from black instead.
        int v = cv_mod_tenebrae.get() != 0 ? 0 : 255 << 7;
        for (int i = 0; i < size * 3; i++)
            blocklights[i] = v;
    } else {
        memset(blocklights, 0, sizeof(int) * 3 * (size_t)size);
        const byte *lm = surf->samples;
        if (lm)
            for (int maps = 0; maps < 4 && surf->styles[maps] != 255; maps++) {
                // A style value of 256 doubles the stored sample: 100 * 256 >> 7 is 200. The value
                // is cached so that a later change in the style can be noticed.
                int scale = d_lightstylevalue[surf->styles[maps]];
                surf->cachedlight[maps] = scale;
                for (int i = 0; i < size * 3; i++)
                    blocklights[i] += lm[i] * scale;
                // The sample maps of a surface lie one after another, three bytes per sample, one
                // map per style until style 255 ends the list.
                lm += (size_t)size * 3;
            }
    }
    if (surf->dlightframe == r_framecount) R_AccumulateDlights(surf);
    const int *bl = blocklights;
    for (int t = 0; t < tmax; t++, dest += stride)
        for (int s = 0; s < smax; s++, bl += 3) {
            byte *out = dest + s * 4;
            for (int c = 0; c < 3; c++) {
                int v = bl[c] >> 7;
                // Several styles and lights can add up past 255, and a light with a negative
                // colour can pull the sum below zero, so both ends are clamped before the cast to
                // a byte.
                out[c] = (byte)(v > 255 ? 255 : v < 0 ? 0 : v);
            }
            // Full alpha keeps the lightmap from changing the texture's alpha when unit 1
            // modulates it.
            out[3] = 255;
        }
}

// Counts the surface, links its polygon to its block's list, and recomposes its lightmap if the
// light on it has changed. The new samples reach the texture when BindLightmap next binds the
// block.
void R_QueueSurfaceLightmap(BrushSurface *surf) {
    c_brush_polys++;
    if (surf->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) return;
    if (surf->polys && surf->lightblock >= 0 && surf->lightblock < LIGHTMAP_BLOCKS) {
        surf->polys->chain = lightmap_polys[surf->lightblock];
        lightmap_polys[surf->lightblock] = surf->polys;
    }
    bool rebuild = false;
    for (int maps = 0; maps < 4 && surf->styles[maps] != 255; maps++)
        if (d_lightstylevalue[surf->styles[maps]] != surf->cachedlight[maps]) rebuild = true;
    // A light touching the surface this frame needs a rebuild, and so does one baked in earlier,
    // which would otherwise leave its glow behind.
    if (!rebuild && (surf->dlightframe == r_framecount || surf->cacheddlight)) rebuild = true;
    // With r_dynamic off, changes in light styles are held back as well as dynamic lights.
    if (!rebuild || r_dynamic.value == 0) return;
    int block = surf->lightblock;
    int smax = surf->extents[0] / 16 + 1, tmax = surf->extents[1] / 16 + 1;
    lightmap_modified[block] = 1;
    LightmapRect &r = lightmap_rects[block];
    // Grows the dirty rectangle upwards. If rows 20 to 24 are dirty and a surface at row 10 is
    // added, the height goes from 5 to 15 and the top to 10, which keeps row 24 covered. An empty
    // rectangle gets only its new top here and its height below.
    if (surf->lightmapt < r.t) {
        if (r.h) r.h += r.t - surf->lightmapt;
        r.t = surf->lightmapt;
    }
    if (surf->lightmaps < r.l) {
        if (r.w) r.w += r.l - surf->lightmaps;
        r.l = surf->lightmaps;
    }
    if (surf->lightmaps + smax - r.l > r.w) r.w = surf->lightmaps + smax - r.l;
    if (surf->lightmapt + tmax - r.t > r.h) r.h = surf->lightmapt + tmax - r.t;
    byte *base = lightmap_data[block] + ((size_t)surf->lightmapt * LIGHTMAP_SIZE + surf->lightmaps) * 4;
    R_ComposeLightmap(surf, base, LIGHTMAP_SIZE * 4);
}

// Builds the surface's polygon from the edges of the current entity's model, or of the world if
// there is none. The lightmap position must already be allocated, because it goes into the vertex
// coordinates.
void R_MakeSurfacePolygon(BrushSurface *surf) {
    Model *m = currententity && currententity->model ? currententity->model : cl.worldmodel;
    int n = surf->numedges;
    // The block is sized for the real vertex count, up to the start of verts plus n vertices,
    // rather than for the declared array.
    SurfacePoly *poly = (SurfacePoly *)Hunk_AllocName(
        (int)(offsetof(SurfacePoly, verts) + sizeof(float) * SURFPOLY_VERTEX_FLOATS * (size_t)n), "surfpoly");
    poly->next = surf->polys;
    surf->polys = poly;
    poly->flags = surf->flags;
    poly->numverts = n;
    const TexProjection *tex = surf->texproj;
    // A missing texture or a zero size counts as 1, which keeps the divisions below defined.
    int tw = tex->texture && tex->texture->width ? tex->texture->width : 1;
    int th = tex->texture && tex->texture->height ? tex->texture->height : 1;
    for (int i = 0; i < n; i++) {
        int ref = m->edgerefs[surf->firstedge + i];
        // The sign of an edge reference gives its direction: 7 starts at the first vertex of edge
        // 7, -7 at its second. Taking the start point of each edge walks around the outline.
        const float *vec = ref >= 0 ? m->vertices[m->edges[ref].v[0]] : m->vertices[m->edges[-ref].v[1]];
        float *v = poly->verts[i];
        VectorCopy(vec, v);
        float s = DotProduct(vec, tex->axes[0]) + tex->axes[0][3];
        float t = DotProduct(vec, tex->axes[1]) + tex->axes[1][3];
        v[3] = s / tw;
        v[4] = t / th;
        // Lightmap coordinates count from the surface's corner in the block, and the 8 is half a
        // sample, to hit texel centres. At the lowest s of a surface placed in column 3 this is
        // (48 + 8) / (LIGHTMAP_SIZE * 16), the middle of texel 3.
        v[5] = (s - surf->texturemins[0] + surf->lightmaps * 16 + 8) / (LIGHTMAP_SIZE * 16);
        v[6] = (t - surf->texturemins[1] + surf->lightmapt * 16 + 8) / (LIGHTMAP_SIZE * 16);
    }
    if (gl_keeptjunctions.value != 0 || (surf->flags & SURF_UNDERWATER)) return;
    // Drops vertices that lie on a straight line between their neighbours, by comparing the
    // directions from the previous vertex to this one and to the next. At least three vertices are
    // kept.
    for (int i = 0; i < poly->numverts && poly->numverts > 3; i++) {
        const float *prev = poly->verts[(i + poly->numverts - 1) % poly->numverts];
        const float *cur = poly->verts[i];
        const float *next = poly->verts[(i + 1) % poly->numverts];
        vec3_t v1, v2;
        VectorSubtract(cur, prev, v1);
        NormalizeVector(v1);
        VectorSubtract(next, prev, v2);
        NormalizeVector(v2);
        if (fabsf(v1[0] - v2[0]) <= 0.001f && fabsf(v1[1] - v2[1]) <= 0.001f &&
            fabsf(v1[2] - v2[2]) <= 0.001f) {
            for (int j = i + 1; j < poly->numverts; j++)
                memcpy(poly->verts[j - 1], poly->verts[j], sizeof(poly->verts[0]));
            poly->numverts--;
            // The next vertex has moved into this slot, so the same index is tested again.
            i--;
        }
    }
}

void R_BuildMapLightmaps() {
    r_framecount = 1;
    memset(lightmap_columns, 0, sizeof(lightmap_columns));
    memset(lightmap_polys, 0, sizeof(lightmap_polys));
    if (!lightmap_textures) {
        // Reserves a run of consecutive texture names, which the block number is later added to.
        lightmap_textures = gl_texture_counter;
        gl_texture_counter += LIGHTMAP_BLOCKS;
    }
    ClientEntity *saved = currententity;
    for (int j = 1; j < CL_MAX_MODELS; j++) {
        Model *m = cl.model_precache[j];
        if (!m) break;
        if (m->name[0] == '*' || m->type != mod_brush) continue;
        // R_MakeSurfacePolygon finds its model through currententity, so a temporary entity
        // carries it. That entity lives only for one turn of the loop, and the saved pointer has
        // to be put back afterwards.
        ClientEntity holder = {};
        holder.model = m;
        currententity = &holder;
        for (int i = 0; i < m->numsurfaces; i++) {
            BrushSurface *s = &m->surfaces[i];
            if (s->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) continue;
            int smax = s->extents[0] / 16 + 1, tmax = s->extents[1] / 16 + 1;
            s->lightblock = AllocBlock(smax, tmax, &s->lightmaps, &s->lightmapt);
            byte *base =
                lightmap_data[s->lightblock] + ((size_t)s->lightmapt * LIGHTMAP_SIZE + s->lightmaps) * 4;
            R_ComposeLightmap(s, base, LIGHTMAP_SIZE * 4);
            // Cleared first because the new polygon is linked in front of whatever is here.
            s->polys = nullptr;
            R_MakeSurfacePolygon(s);
        }
    }
    currententity = saved;
    // A dedicated server makes no GL calls; it leaves after the main-memory part is done.
    if (sys_dedicated) return;
    if (gl_mtexable) qglSelectTexture(gl_textureUnit1);
    for (int i = 0; i < LIGHTMAP_BLOCKS; i++) {
        // The first lightmap in an empty block lands in column 0, so a zero height there means the
        // block is unused. One that does not fit an empty block fits none, so the blocks after it
        // are empty too.
        if (!lightmap_columns[i][0]) break;
        // The whole block is sent just below, so earlier dirty rows no longer matter.
        lightmap_modified[i] = 0;
        lightmap_rects[i] = kEmptyRect;
        Bind(lightmap_textures + i);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     lightmap_data[i]);
    }
    if (gl_mtexable) qglSelectTexture(gl_textureUnit0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

BrushTexture *R_TextureAnimation(BrushTexture *base) {
    // An entity with a nonzero frame shows the alternate texture set, if the texture has one.
    if (currententity && currententity->frame && base->animalt) base = base->animalt;
    if (!base->animcycle) return base;
    // Animation time runs in tenths of a second. At time 1.5 with a cycle of 4 this is 15 % 4 = 3,
    // and the texture whose range from animstart up to, but not including, animend holds 3 is
    // chosen.
    int reletive = Q_FloatToInt(cl.time * 10) % base->animcycle;
    // The remainder of a negative time is negative in C++; adding the cycle brings -3 to 1 for a
    // cycle of 4.
    if (reletive < 0) reletive += base->animcycle;
    int count = 0;
    while (base->animstart > reletive || base->animend <= reletive) {
        base = base->animnext;
        if (!base) Sys_FatalError("R_TextureAnimation: broken cycle");
        if (++count > 100) Sys_FatalError("R_TextureAnimation: infinite cycle");
    }
    return base;
}

void R_DrawPolyOutline(SurfacePoly *poly) {
    if (!poly) return;
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < poly->numverts; i++)
        glVertex3fv(poly->verts[i]);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

// The path without multitexture: the texture is drawn first, the lightmap is multiplied over it,
// and the fullbright layer comes last so that the lightmap does not darken it.
void R_DrawSurfaceTwoPass(BrushSurface *surf) {
    if (!surf->polys) return;
    BrushTexture *t = R_TextureAnimation(surf->texproj->texture);
    Bind(t->texnum);
    EmitPoly(surf->polys, 0);
    DrawLightmapPass(surf);
    if (t->fbtexnum > 0 && gl_fbr.value != 0) {
        // Weights by the layer's own colour: black texels leave the lit surface as it is, white
        // ones cover it.
        BlendPass blend(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        DrawFullbrightLayer(t, surf->polys);
    }
}

// The base draw fills texture and light, then the optional effects go on top in this order. It
// needs multitexture, so callers test gl_mtexable first.
void R_DrawSurfacePoly(BrushSurface *surf) {
    if (!surf->polys) return;
    BrushTexture *t = R_TextureAnimation(surf->texproj->texture);
    // Dithering is switched on once per world draw (R_DrawWorldModel), not per surface.
    if (t->scriptindex > 0 && t->scriptindex < SCRIPT_MAX_ENTRIES)
        R_DrawScriptedSurfacePoly(surf, t);
    else
        DrawSurfaceMulti(surf, t);
    if (gl_caustics.value != 0 && (surf->flags & SURF_UNDERWATER)) {
        R_CausticsPass(surf);
        if (gl_caustics.value > 1) R_SurfaceRandomEffect(surf);
    }
    if (gl_geocaustics.value != 0) R_GeoCausticsPass(surf);
    if (surf->flags & SURF_GRX) R_SpawnSurfaceGrass2(surf);
    if (gl_detail.value != 0) R_DetailPass(surf);
    if (!t->scriptindex && t->fbtexnum > 0 && gl_fbr.value != 0) {
        // The layer's transparent texels keep the lit surface below.
        BlendPass blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        DrawFullbrightLayer(t, surf->polys);
    }
}

static void R_DrawSurfaceAlphaTwoPass(BrushSurface *surf, float alpha) {
    if (!surf->polys) return;
    BrushTexture *t = R_TextureAnimation(surf->texproj->texture);
    // White leaves the texture's colour alone while its alpha is scaled: a texel alpha of 0.5
    // under a surface alpha of 0.5 blends at 0.25. This needs modulate, as replace would ignore
    // the vertex colour.
    glColor4f(1, 1, 1, alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    Bind(t->texnum);
    {
        BlendPass blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        EmitPoly(surf->polys, 0);
    }
    DrawLightmapPass(surf);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

static void R_DrawSurfaceAlphaMulti(BrushSurface *surf, float alpha, int bsp30) {
    if (!surf->polys) return;
    BrushTexture *t = R_TextureAnimation(surf->texproj->texture);
    glColor4f(1, 1, 1, alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // With the alpha test on, rejected texels write neither colour nor depth, so things behind the
    // holes can still be drawn later.
    if (bsp30) glEnable(GL_ALPHA_TEST);
    {
        BlendPass blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        DrawSurfaceMulti(surf, t, GL_MODULATE);
    }
    if (bsp30) glDisable(GL_ALPHA_TEST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}

// A stage's texture: its animation frame, its replacement texture, or the one it is drawn over.
static int ScriptStageTexture(int index, int own) {
    const TextureScript &s = r_texturescripts[index];
    // Zero from the animation means no frame, and the stage falls back to its fixed texture.
    int tex = s.anim ? R_ScriptAnimFrame(index) : 0;
    if (!tex) tex = s.maptexnum;
    return tex ? tex : own;
}

void R_DrawScriptedSurfacePoly(BrushSurface *surf, BrushTexture *t) {
    const double now = host_realtime;
    const SurfacePoly *p = surf->polys;
    // Stage chains never loop back (the scripts cut them when they are applied); the count is a
    // second fence.
    int stages = 0;
    for (int i = t->scriptindex; i > 0 && i < SCRIPT_MAX_ENTRIES && stages < SCRIPT_MAX_ENTRIES;
         i = r_texturescripts[i].nextstage, stages++) {
        const TextureScript &s = r_texturescripts[i];
        if (gl_envmap.value != 0) glDepthMask(GL_FALSE);
        qglSelectTexture(gl_textureUnit0);
        Bind(ScriptStageTexture(i, t->texnum));
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        qglSelectTexture(gl_textureUnit1);
        glEnable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        BindLightmap(surf->lightblock);
        glBegin(GL_POLYGON);
        for (int k = 0; k < p->numverts; k++) {
            const float *v = p->verts[k];
            double ts = v[3], tt = v[4];
            if (s.scroll) {
                // The offset grows with time: a scroll of 0.5 has moved the texture by 5 repeats
                // after 10 seconds. The lightmap coordinates are left alone, so the light does not
                // slide along with it.
                ts += s.scrolls * now;
                tt += s.scrollt * now;
            }
            if (s.turb && s.turbdiv != 0) {
                const double a = s.turbamp, d = s.turbdiv;
                // Both offsets are computed before either is added, so the t wave sees the s
                // coordinate without its own wave.
                const double ws = std::sin(0.05 * a * (now + 0.1 * ts)) * std::sin(0.1 * tt + now) / d;
                const double wt = std::sin(0.05 * a * (now + 0.1 * tt)) * std::sin(0.1 * ts + now) / d;
                ts += ws;
                tt += wt;
            }
            float x = v[0], y = v[1];
            if (s.turbvert) {
                const double wave = std::sin(now + 0.1 * v[2]);
                // Moves the vertex sideways in x and y and leaves its height. Both formulas read
                // the stored position, not the value just shifted.
                x = (float)(v[0] + wave * std::sin(0.1 * v[1] + now) * s.turbvertamount);
                y = (float)(v[1] + wave * std::sin(0.1 * v[0] + now) * s.turbvertamount);
            }
            qglMTexCoord2f(gl_textureUnit0, (float)ts, (float)tt);
            qglMTexCoord2f(gl_textureUnit1, v[5], v[6]);
            glVertex3f(x, y, v[2]);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        qglSelectTexture(gl_textureUnit0);
        if (gl_envmap.value != 0) {
            if (s.envmap) R_EnvMapPass(surf);
            glDepthMask(GL_TRUE);
        }
        if (s.grass) R_SpawnSurfaceGrass(surf, s.grassmodel, s.grassdensity);
        if (s.grass2) R_SpawnSurfaceGrass(surf, s.grass2model, s.grass2density);
        if (s.water) R_CausticsPass(surf);
        if (s.detail) R_OverlayTexturePass(s.detailtexnum, surf, (float)s.detailscale);
        if (s.smokefire) R_SurfaceRandomEffect(surf);
    }
}

void R_DrawScriptedQuad(Pic *pic, int x, int y, int script) {
    if (!pic) return;
    // An index out of range or an entry with an empty name means there is no script, and the
    // picture is drawn plainly.
    if (script <= 0 || script >= SCRIPT_MAX_ENTRIES || !r_texturescripts[script].name[0]) {
        Draw_PicAt(pic, x, y);
        return;
    }
    const float x0 = (float)x, y0 = (float)y, x1 = (float)(x + pic->width), y1 = (float)(y + pic->height);
    int stages = 0;
    for (int i = script; i > 0 && i < SCRIPT_MAX_ENTRIES && stages < SCRIPT_MAX_ENTRIES;
         i = r_texturescripts[i].nextstage, stages++) {
        const TextureScript &s = r_texturescripts[i];
        const bool translucent = s.alpha < 1;
        if (translucent) {
            // The 2D layer draws in replace mode, where the vertex alpha would not reach the texel.
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(GL_BLEND);
            glColor4f(1, 1, 1, s.alpha);
        }
        Bind(ScriptStageTexture(i, pic->texnum));
        // The picture's own corner coordinates go through the stage's warp, so a picture that
        // covers part of a texture starts from that part.
        const float sl = R_ScriptWarpS(i, pic->sl), sh = R_ScriptWarpS(i, pic->sh);
        const float tl = R_ScriptWarpT(i, pic->tl), th = R_ScriptWarpT(i, pic->th);
        glBegin(GL_QUADS);
        glTexCoord2f(sl, tl);
        glVertex2f(x0, y0);
        glTexCoord2f(sh, tl);
        glVertex2f(x1, y0);
        glTexCoord2f(sh, th);
        glVertex2f(x1, y1);
        glTexCoord2f(sl, th);
        glVertex2f(x0, y1);
        glEnd();
        if (translucent) {
            glColor4f(1, 1, 1, 1);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        }
    }
}

// A liquid face of a brush entity: the world's liquid draw, with the entity's alpha as well.
static void DrawEntityLiquid(BrushSurface *surf, float entalpha) {
    if (!surf->texproj || !surf->texproj->texture) return;
    // The two alphas multiply, with the cvar capped at 1: 0.5 for water and 0.5 for the entity
    // give 0.25.
    const float alpha = (r_wateralpha.value < 1 ? r_wateralpha.value : 1) * entalpha;
    Bind(surf->texproj->texture->texnum);
    if (alpha >= 1) {
        R_DrawTurbulentPolys(surf);
        return;
    }
    glColor4f(1, 1, 1, alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    {
        BlendPass blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        R_DrawTurbulentPolys(surf);
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}

// Draws a world surface at once or puts it on a chain for later. Sky and liquid still go on to
// R_QueueSurfaceLightmap, which counts them and returns, while mirror surfaces leave before that.
static void R_DrawNodeSurface(BrushSurface *surf) {
    if (r_wireframePass || gl_wireonly.value != 0) {
        R_DrawPolyOutline(surf->polys);
        return;
    }
    if (surf->flags & SURF_DRAWSKY) {
        surf->chain = r_skychain;
        r_skychain = surf;
    } else if (surf->flags & SURF_DRAWTURB) {
        surf->chain = r_liquidchain;
        r_liquidchain = surf;
    } else if ((surf->flags & SURF_MIRROR) && r_mirroralpha.value < 1 && !r_inmirror) {
        surf->chain = r_mirrorchain;
        r_mirrorchain = surf;
        r_mirrorvisible = 1;
        return;
    } else if (gl_mtexable) {
        R_DrawSurfacePoly(surf);
    } else {
        R_DrawSurfaceTwoPass(surf);
    }
    if (gl_showpolys.value != 0) R_DrawPolyOutline(surf->polys);
    R_QueueSurfaceLightmap(surf);
}

// Visits the near side of a node, then the node's own surfaces, then the far side. Subtrees that
// are solid, not marked visible this frame or outside the view are cut off.
void R_WalkWorldNodes(MapNode *node) {
    Model *world = cl.worldmodel;
    while (node) {
        if (node->contents == CONTENTS_SOLID) return;
        if (node->vismark != r_visframecount) return;
        if (R_BoxOutsideFrustum(node->mins, node->maxs)) return;
        // Negative contents mark a leaf, which makes the cast valid. Its surfaces are stamped with
        // the frame number, and the parent nodes draw only stamped ones, so the leaves must be
        // reached before them.
        if (node->contents < 0) {
            MapLeaf *leaf = (MapLeaf *)node;
            for (int i = 0; i < leaf->nummarksurfaces; i++)
                leaf->marksurfaces[i]->vismark = r_framecount;
            if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
            return;
        }
        float d = PlaneDistance(node->plane, r_modelorg);
        int side = d >= 0 ? 0 : 1;
        R_WalkWorldNodes(node->children[side]);
        for (int i = 0; i < node->numsurfaces; i++) {
            int n = node->firstsurface + i;
            if (n >= world->numsurfaces) break;
            BrushSurface *surf = &world->surfaces[n];
            if (surf->vismark != r_framecount) continue;
            bool back = (surf->flags & SURF_PLANEBACK) != 0;
            // Surfaces facing away are skipped, except underwater ones, which are drawn from both
            // sides.
            if (!(surf->flags & SURF_UNDERWATER) && back != (d < 0)) continue;
            R_DrawNodeSurface(surf);
        }
        // The far side continues in the loop instead of a second call, which saves stack depth.
        node = node->children[!side];
    }
}

void R_DrawWorldModel() {
    Model *world = cl.worldmodel;
    if (!world || !world->nodes) return;
    // Static because currententity still points to it after the function returns.
    static ClientEntity worldent;
    worldent = ClientEntity{};
    worldent.model = world;
    currententity = &worldent;
    VectorCopy(viewpos, r_modelorg);
    memset(lightmap_polys, 0, sizeof(lightmap_polys));
    glColor4f(1, 1, 1, 1);
    if (gl_mtexable && gl_dither.value != 0) glEnable(GL_DITHER);
    R_WalkWorldNodes(world->nodes);
    if (gl_wireframe.value != 0) {
        r_wireframePass = 1;
        // With the depth test off, the outlines also show through nearer walls.
        glDisable(GL_DEPTH_TEST);
        R_WalkWorldNodes(world->nodes);
        glEnable(GL_DEPTH_TEST);
        r_wireframePass = 0;
    }
    if (!r_skychain) return;
    if (R_SkyName()[0]) R_DrawSkyboxFaces();
    // Under a skybox the sky surfaces draw nothing but still spawn their weather.
    if (r_dosky.value != 0) R_DrawSkyChain(r_skychain);
    r_skychain = nullptr;
}

void R_DrawBrushEntity(ClientEntity *ent) {
    Model *m = ent->model;
    if (!m || !cl.worldmodel) return;
    vec3_t mins, maxs;
    bool rotated = ent->angles[0] || ent->angles[1] || ent->angles[2];
    for (int i = 0; i < 3; i++) {
        // The model's box holds only while it is unrotated; a rotated one uses a cube of its
        // radius, which covers any orientation.
        mins[i] = rotated ? ent->origin[i] - m->radius : ent->origin[i] + m->mins[i];
        maxs[i] = rotated ? ent->origin[i] + m->radius : ent->origin[i] + m->maxs[i];
    }
    // Runs before the view test, so effects also run for an entity that is out of view.
    if (m->effectkind) R_EntityEffects(ent);
    if (ent->effects3 == 54) return;
    if (m->effectparam) R_QueueCorona(ent->origin, (float)m->effectparam, 0, 50, 255, 255, 255);
    if (R_BoxOutsideFrustum(mins, maxs)) return;
    memset(lightmap_polys, 0, sizeof(lightmap_polys));
    VectorSubtract(viewpos, ent->origin, r_modelorg);
    if (rotated) {
        vec3_t temp, forward, right, up;
        VectorCopy(r_modelorg, temp);
        AnglesToVectors(ent->angles, forward, right, up);
        // Turns the view position into the model's axes. The second axis points left, hence the
        // minus sign. With forward (0, 1, 0), a viewer at (0, 100, 0) from the entity ends up at x
        // = 100.
        r_modelorg[0] = DotProduct(temp, forward);
        r_modelorg[1] = -DotProduct(temp, right);
        r_modelorg[2] = DotProduct(temp, up);
    }
    if (m->modelfirstsurface != 0)
        for (int k = 0; k < MAX_DLIGHTS; k++) {
            DynamicLight *l = &cl_dlights[k];
            if (l->die < cl.time || !l->radius) continue;
            if (m->nodes && m->hulls[0].firstclip >= 0 && m->hulls[0].firstclip < m->numnodes)
                R_FlagDlightSurfaces(l, k % 32, m->nodes + m->hulls[0].firstclip);
        }
    glPushMatrix();
    glTranslatef(ent->origin[0], ent->origin[1], ent->origin[2]);
    glRotatef(ent->angles[1], 0, 0, 1);
    glRotatef(ent->angles[0], 0, 1, 0);
    glRotatef(ent->angles[2], 1, 0, 0);
    for (int i = 0; i < m->modelnumsurfaces; i++) {
        int n = m->modelfirstsurface + i;
        if (n < 0 || n >= m->numsurfaces) break;
        BrushSurface *surf = &m->surfaces[n];
        float d = PlaneDistance(surf->plane, r_modelorg);
        bool back = (surf->flags & SURF_PLANEBACK) != 0;
        // The small margin also drops faces seen almost exactly edge-on.
        if (!((back && d < -0.01f) || (!back && d > 0.01f))) continue;
        if (r_wireframePass || gl_wireonly.value != 0) {
            R_DrawPolyOutline(surf->polys);
            continue;
        }
        // Comes before the draw, so a lightmap recomposed here is uploaded when this same surface
        // binds its block.
        R_QueueSurfaceLightmap(surf);
        // Liquid and sky faces have no lightmap: drawn here, in the entity's place, as the world
        // draws its own from the chains.
        if (surf->flags & SURF_DRAWTURB) {
            DrawEntityLiquid(surf, ent->alpha);
            continue;
        }
        if (surf->flags & SURF_DRAWSKY) {
            R_DrawScrollingSky(surf);
            continue;
        }
        BrushTexture *t = surf->texproj->texture;
        if (ent->alpha != 1 || (t && t->hasalpha)) {
            if (gl_mtexable)
                R_DrawSurfaceAlphaMulti(surf, ent->alpha, m->bsp30);
            else
                R_DrawSurfaceAlphaTwoPass(surf, ent->alpha);
        } else if (gl_mtexable) {
            R_DrawSurfacePoly(surf);
        } else {
            R_DrawSurfaceTwoPass(surf);
        }
        if (gl_showpolys.value != 0) R_DrawPolyOutline(surf->polys);
    }
    glPopMatrix();
}

void R_DrawLiquidSurfaces() {
    if (!r_liquidchain) return;
    // Loads the world's matrix, since liquid polygons are in world coordinates and the current
    // matrix may belong to something else.
    glLoadMatrixf(r_worldmatrix);
    const bool translucent = r_wateralpha.value < 1;
    const GLboolean blend = glIsEnabled(GL_BLEND);
    if (translucent) {
        glColor4f(1, 1, 1, r_wateralpha.value);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    for (BrushSurface *s = r_liquidchain; s; s = s->chain) {
        Bind(s->texproj->texture->texnum);
        R_DrawTurbulentPolys(s);
    }
    // Emptied after drawing, so a second call before the next world walk draws nothing.
    r_liquidchain = nullptr;
    if (translucent && !blend) glDisable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}
