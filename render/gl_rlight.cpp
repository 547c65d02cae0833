// Light styles, dynamic-light marking of surfaces, light sampling at a point for models, and the
// entity fragments that tie static entities to the world leaves they touch.
#include "render.h"
#include "render/rvars.h"
#include "client.h"
#include <cmath>

// Computes the light and visibility bookkeeping that drawing relies on. R_AnimateLightStyles fills
// the style brightness that point sampling then reads, so it has to run first for current values.
// R_SpreadDlights marks the surfaces each live light reaches, using the visibility row of the
// light's leaf or, failing that, the node tree. R_LightAtPoint traces down to the nearest lit
// surface and leaves its result in r_lightsample. The fragment functions link entities to leaves,
// so that visible leaves can add their entities to the draw list.
int d_lightstylevalue[256];
int r_dlightvisit;
// Holds the sampled colour and also the point and plane of the last crossing tried. The point
// serves as the ground height for model shadows.
LightSample r_lightsample;

namespace {

float PlaneDistance(const MapPlane *p, const float *point) {
    // A type below 3 names the axis the plane is perpendicular to, so one coordinate replaces the
    // dot product.
    if (p->type < 3) return point[p->type] - p->dist;
    return DotProduct(point, p->normal) - p->dist;
}

void MarkSurface(BrushSurface *s, int bit) {
    // Bits left from an earlier frame are dropped on the first mark of this one, which saves a
    // clearing pass. The bits therefore count only while dlightframe equals r_framecount.
    if (s->dlightframe != r_framecount) {
        s->dlightbits = 0;
        s->dlightframe = r_framecount;
    }
    s->dlightbits |= 1u << (bit & 31);
}

// The light's squared distance from the surface's texture rectangle in the plane of the surface.
bool RectangleReached(const BrushSurface *s, const float *impact, float d, float radius) {
    const TexProjection *tex = s->texproj;
    float st[2];
    for (int i = 0; i < 2; i++)
        st[i] = DotProduct(impact, tex->axes[i]) + tex->axes[i][3] - s->texturemins[i];
    int dist2 = 0;
    for (int i = 0; i < 2; i++) {
        // Clamping to the range from 0 to the extent gives the closest point of the rectangle. A
        // light at (-10, 5) over a surface of extent 64, 6 units off its plane, gives 100 + 36 =
        // 136: a radius of 12 reaches it, as 144 is larger.
        float nearest = roundf(st[i]);
        if (nearest < 0) nearest = 0;
        if (nearest > s->extents[i]) nearest = s->extents[i];
        int delta = (int)(st[i] - nearest);
        dist2 += delta * delta;
    }
    return dist2 + d * d < radius * radius;
}

} // namespace

void R_AnimateLightStyles() {
    // Styles advance ten letters a second, and the remainder below repeats the string.
    int i = Q_FloatToInt(cl.time * 10);
    if (i < 0) i = 0;
    for (int j = 0; j < CL_MAX_LIGHTSTYLES; j++) {
        const LightStyle &ls = cl_lightstyle[j];
        int length = ls.length < 0 ? 0 : ls.length > MAX_STYLESTRING ? MAX_STYLESTRING : ls.length;
        if (!length) {
            // An empty style gets 256, which sampling divides by 256 to a scale of exactly 1. A
            // letter 'm' gives 12 * 25 = 300, slightly brighter.
            d_lightstylevalue[j] = 256;
            continue;
        }
        int k = ls.map[i % length] - 'a';
        d_lightstylevalue[j] = (k < 0 ? 0 : k) * 25; // letters below 'a' are dark, not negative
    }
}

void R_SpreadDlights() {
    if (!cl.worldmodel) return;
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        DynamicLight *l = &cl_dlights[i];
        if (l->die < cl.time || l->radius == 0) continue;
        R_SpreadOneDlight(l, i % 32, cl.worldmodel);
    }
}

void R_FlagDlightSurfaces(DynamicLight *light, int bit, MapNode *node) {
    while (node && node->contents >= 0) {
        float d = PlaneDistance(node->plane, light->origin);
        // When the whole sphere lies on one side of the plane, only that child can be touched and
        // this node's surfaces are skipped. Otherwise the front child is handled by recursion and
        // the back one by the loop.
        if (d > light->radius) {
            node = node->children[0];
            continue;
        }
        if (d < -light->radius) {
            node = node->children[1];
            continue;
        }
        Model *world = cl.worldmodel;
        for (int i = 0; i < node->numsurfaces; i++) {
            int n = node->firstsurface + i;
            if (!world || n >= world->numsurfaces) break;
            BrushSurface *s = &world->surfaces[n];
            vec3_t impact;
            // Projects the light onto the node's plane; d is signed, so this holds for both sides.
            VectorMA(light->origin, -d, node->plane->normal, impact);
            if (RectangleReached(s, impact, d, light->radius)) MarkSurface(s, bit);
        }
        R_FlagDlightSurfaces(light, bit, node->children[0]);
        node = node->children[1];
    }
}

void R_SpreadOneDlight(DynamicLight *light, int bit, Model *world) {
    if (!world || !world->nodes) return;
    MapLeaf *leaf = Mod_PointInLeaf(light->origin, world);
    // With no visibility row for the light's leaf, the tree walk marks by distance alone.
    if (!leaf || !leaf->visrow) {
        R_FlagDlightSurfaces(light, bit, world->nodes);
        return;
    }
    // This path measures against twice the radius, both for the leaf boxes and for the surfaces.
    float reach = 2 * light->radius;
    r_dlightvisit++;
    // The row is read only within the visibility lump, and its bits name only leaves that exist.
    const byte *row = leaf->visrow;
    const byte *end = world->visrows + world->visrowsize;
    int leafcount =
        world->numleaves < world->numleafrecords - 1 ? world->numleaves : world->numleafrecords - 1;
    int leafnum = 0;
    while (row < end && leafnum < leafcount) {
        byte b = *row++;
        // Runs of zero bytes are packed as a 0 and a run length: 0 followed by 3 skips 24 leaves.
        if (!b) {
            if (row >= end) break;
            leafnum += 8 * *row++;
            continue;
        }
        for (int k = 0; k < 8; k++, leafnum++) {
            if (!(b & (1 << k)) || leafnum >= leafcount) continue;
            // Bit 0 of the row stands for leaf 1, since leaf 0 has no bit; that is also why one
            // record is taken off the count above.
            MapLeaf *cand = &world->leaves[leafnum + 1];
            if (cand->vismark != r_visframecount || cand->contents == CONTENTS_SOLID) continue;
            bool overlap = true;
            for (int a = 0; a < 3; a++)
                if (cand->mins[a] > light->origin[a] + reach || cand->maxs[a] < light->origin[a] - reach)
                    overlap = false;
            if (!overlap) continue;
            for (int m = 0; m < cand->nummarksurfaces; m++) {
                BrushSurface *s = cand->marksurfaces[m];
                // A surface can be listed by several leaves. The stamp, raised once per light, has
                // it tested once.
                if (s->lightvisit == r_dlightvisit) continue;
                s->lightvisit = r_dlightvisit;
                float d = PlaneDistance(s->plane, light->origin);
                // From here d is the distance in front of the surface's visible side, so lights
                // more than a quarter unit behind it are dropped.
                if (s->flags & SURF_PLANEBACK) d = -d;
                if (d < -0.25f || d >= reach) continue;
                vec3_t impact;
                // The projection uses the plane's own normal, so the flip is undone for it.
                float signedd = s->flags & SURF_PLANEBACK ? -d : d;
                VectorMA(light->origin, -signedd, s->plane->normal, impact);
                const TexProjection *tex = s->texproj;
                int terms = 0;
                for (int a = 0; a < 2; a++) {
                    // Offsets from 0 to the extent plus 16 cost nothing; beyond that the excess is
                    // squared. With extent 32, an offset of 58 exceeds 48 by 10 and adds 100.
                    int off = (int)(DotProduct(impact, tex->axes[a]) + tex->axes[a][3] - s->texturemins[a]);
                    if (off < 0)
                        terms += off * off;
                    else if (off > s->extents[a] + 16)
                        terms += (off - s->extents[a] - 16) * (off - s->extents[a] - 16);
                }
                if (terms + d * d < reach * reach) MarkSurface(s, bit);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Light at a point

int R_SampleLightRecursive(vec3_t color, MapNode *node, const vec3_t start, const vec3_t end) {
    Model *world = cl.worldmodel;
    // The far half continues from the crossing point, which must outlive each pass of the loop.
    vec3_t mid, crossing;
    for (;;) {
        if (!node || node->contents < 0) return 0;
        float front = PlaneDistance(node->plane, start);
        float back = PlaneDistance(node->plane, end);
        int side = front < 0;
        // Both ends are on one side, so no surface of this node is crossed.
        if ((back < 0) == side) {
            node = node->children[side];
            continue;
        }
        // The fraction of the segment at which it meets the plane: 30 in front and 10 behind gives
        // 0.75.
        float frac = front / (front - back);
        for (int i = 0; i < 3; i++)
            mid[i] = start[i] + (end[i] - start[i]) * frac;
        // The half nearer the start is searched first, so the first surface met wins, and a hit
        // returns at once without overwriting the recorded point.
        if (R_SampleLightRecursive(color, node->children[side], start, mid)) return 1;
        VectorCopy(mid, r_lightsample.point);
        r_lightsample.plane = node->plane;
        for (int i = 0; i < node->numsurfaces; i++) {
            int n = node->firstsurface + i;
            if (!world || n >= world->numsurfaces) break;
            BrushSurface *s = &world->surfaces[n];
            if (s->flags & SURF_NOLIGHTMAP) continue;
            const TexProjection *tex = s->texproj;
            int ss = (int)(DotProduct(mid, tex->axes[0]) + tex->axes[0][3]);
            int tt = (int)(DotProduct(mid, tex->axes[1]) + tex->axes[1][3]);
            if (ss < s->texturemins[0] || tt < s->texturemins[1]) continue;
            int ds = ss - s->texturemins[0], dt = tt - s->texturemins[1];
            if (ds > s->extents[0] || dt > s->extents[1]) continue;
            // The surface was hit but has no light data: the search ends and the colour keeps what
            // it had.
            if (!s->samples) return 1;
            // Samples lie 16 units apart with one at each end, so an extent of 32 has 3.
            int smax = s->extents[0] / 16 + 1, tmax = s->extents[1] / 16 + 1;
            int s0 = ds >> 4, t0 = dt >> 4;
            // The neighbour sample stays on the surface: at the far edge it is the edge itself.
            int s1 = s0 + 1 < smax ? s0 + 1 : smax - 1;
            int t1 = t0 + 1 < tmax ? t0 + 1 : tmax - 1;
            int acc[4][3] = {};
            const byte *lm = s->samples;
            // Up to four style maps follow one another in the data, and 255 ends the list early.
            // Each is scaled by the current brightness of its style and added.
            for (int st = 0; st < 4 && s->styles[st] != 255; st++) {
                float scale = d_lightstylevalue[s->styles[st]] / 256.0f;
                const int idx[4] = {t0 * smax + s0, t0 * smax + s1, t1 * smax + s0, t1 * smax + s1};
                for (int q = 0; q < 4; q++)
                    for (int c = 0; c < 3; c++)
                        acc[q][c] = (int)(acc[q][c] + lm[idx[q] * 3 + c] * scale);
                lm += (size_t)smax * tmax * 3;
            }
            int fs = ds & 15, ft = dt & 15;
            for (int c = 0; c < 3; c++) {
                // Blends the four neighbours in sixteenths: at ds 20 the left sample is number 1
                // and fs is 4, so 100 and 140 give 110. The result is added to the ambient already
                // in color.
                int a = acc[0][c] + ((acc[1][c] - acc[0][c]) * fs >> 4);
                int b = acc[2][c] + ((acc[3][c] - acc[2][c]) * fs >> 4);
                color[c] += (float)(a + ((b - a) * ft >> 4));
            }
            return 1;
        }
        node = node->children[!side];
        VectorCopy(mid, crossing);
        start = crossing;
    }
}

void R_LightAtPoint(const vec3_t point) {
    Model *world = cl.worldmodel;
    if (!world || !world->lightsamples) {
        // Without light data models are drawn at 255 in each channel; point and plane stay as they
        // were.
        r_lightsample.color[0] = r_lightsample.color[1] = r_lightsample.color[2] = 255;
        return;
    }
    float ambient = Cvar_Find("r_ambient") ? r_ambient.value : 2;
    r_lightsample.color[0] = r_lightsample.color[1] = r_lightsample.color[2] = ambient;
    // The trace reaches 2048 units down. If it meets no surface, the ambient value alone remains.
    vec3_t end = {point[0], point[1], point[2] - 2048};
    R_SampleLightRecursive(r_lightsample.color, world->nodes, point, end);
}

// ---------------------------------------------------------------------------------------------
// Entity fragments

namespace {

void SplitEntityOnNode(ClientEntity *ent, MapNode *node, const vec3_t mins, const vec3_t maxs) {
    while (node) {
        if (node->contents == CONTENTS_SOLID) return;
        if (node->contents < 0) {
            // The cast relies on leaves and nodes starting with the same fields; negative contents
            // tell a leaf.
            MapLeaf *leaf = (MapLeaf *)node;
            // The top node is the first one whose plane splits the box, or the leaf itself if none
            // did.
            if (!ent->topnode) ent->topnode = node;
            EntityFragment *ef = cl.free_efrags;
            if (!ef) {
                Con_PrintFormatted("Too many efrags!\n");
                return;
            }
            cl.free_efrags = ef->entnext;
            ef->leaf = leaf;
            ef->entity = ent;
            ef->entnext = nullptr;
            // Every fragment sits in two lists: at the tail of the entity's, through entnext, and
            // at the head of the leaf's, through leafnext.
            EntityFragment **tail = &ent->efrag;
            while (*tail)
                tail = &(*tail)->entnext;
            *tail = ef;
            ef->leafnext = leaf->efrags;
            leaf->efrags = ef;
            return;
        }
        // Bit 1 means the box touches the front side and bit 2 the back, so 3 is a split.
        int sides = BoxOnPlaneSide(mins, maxs, node->plane);
        if (sides == 3 && !ent->topnode) ent->topnode = node;
        if (sides & 1) SplitEntityOnNode(ent, node->children[0], mins, maxs);
        if (!(sides & 2)) return;
        node = node->children[1];
    }
}

} // namespace

// New fragments are added to those the entity already has, so one that moved must go through
// R_DetachEfrags first or it stays linked to its old leaves.
void R_AttachEfrags(ClientEntity *ent) {
    if (!ent->model || !cl.worldmodel || !cl.worldmodel->nodes) return;
    vec3_t mins, maxs;
    VectorAdd(ent->origin, ent->model->mins, mins);
    VectorAdd(ent->origin, ent->model->maxs, maxs);
    ent->topnode = nullptr;
    SplitEntityOnNode(ent, cl.worldmodel->nodes, mins, maxs);
}

void R_DetachEfrags(ClientEntity *ent) {
    EntityFragment *ef = ent->efrag;
    while (ef) {
        EntityFragment **link = &ef->leaf->efrags;
        while (*link && *link != ef)
            link = &(*link)->leafnext;
        if (*link) *link = ef->leafnext;
        // Saved before entnext is reused to chain the fragment into the free list.
        EntityFragment *next = ef->entnext;
        ef->entnext = cl.free_efrags;
        cl.free_efrags = ef;
        ef = next;
    }
    ent->efrag = nullptr;
}

void R_StoreEfrags(EntityFragment **list) {
    for (EntityFragment *ef = *list; ef; ef = ef->leafnext) {
        ClientEntity *ent = ef->entity;
        if (!ent->model) continue;
        if (ent->model->type < 0 || ent->model->type > 4)
            Sys_FatalError("R_StoreEfrags: Bad entity type %d\n", ent->model->type);
        // An entity touching several visible leaves is listed once per frame, thanks to the stamp.
        // When the list is full the entity is left out and not stamped.
        if (ent->visframe != r_framecount && cl_numvisedicts < MAX_VISEDICTS) {
            cl_visedicts[cl_numvisedicts++] = ent;
            ent->visframe = r_framecount;
        }
    }
}
