// The 3D view of a frame: buffers, projection, view transform and frustum, visible leaves, the
// world, the entities in two passes far to near, liquids, particles, sun, cloud plane, fog, the
// mirror passes, the weapon model and the screen blend; and the per-entity effect dispatcher.
#include "render.h"
#include "render/rvars.h"
#include "audio.h"
#include "client.h"
#include "effects.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstring>

namespace {
// Cvars that other modules register, read every frame.
CvarRef cv_chase_active{"chase_active", 0};
CvarRef cv_coop{"coop", 0};
CvarRef cv_deathmatch{"deathmatch", 0};
CvarRef cv_firstperson{"firstperson", 0};
CvarRef cv_mod_focus{"mod_focus", 0};
CvarRef cv_mod_lsig{"mod_lsig", 0};
CvarRef cv_mod_tenebrae{"mod_tenebrae", 0};
CvarRef cv_r_aspect{"r_aspect", 0};
CvarRef cv_r_autofluor{"r_autofluor", 0};
CvarRef cv_r_autofoot{"r_autofoot", 1};
CvarRef cv_r_cloudplane{"r_cloudplane", 0};
CvarRef cv_r_cloudscale{"r_cloudscale", 32000};
CvarRef cv_r_cloudz{"r_cloudz", 0};
CvarRef cv_slowmo{"slowmo", 1};
CvarRef cv_snd_noextraupdate{"snd_noextraupdate", 0};
} // namespace

// The eye and view rectangle the scene is drawn from. RenderMirrorPass overwrites origin and
// angles for each mirror surface and puts its saved copy back at the end, so code that runs inside
// a mirror scene finds the reflected eye here.
ViewSetup r_refdef;
vec3_t viewpos, viewforward, viewright, viewup;
// Leaf holding the eye in this scene and in the one before. R_FlagPvsLeaves compares the two to
// skip marking; R_PrepareNewMap nulls both, because they point into the leaves of the old map.
MapLeaf *r_viewleaf, *r_oldviewleaf;
// r_framecount goes up once per R_DrawScene that gets past r_norefresh, mirror scenes included, so
// it can run ahead of the displayed frames. r_visframecount goes up only when the visible set is
// marked anew; a node belongs to the set when its vismark equals it.
int r_framecount, r_visframecount;
// Left, right, bottom and top planes in that order, normals pointing into the view. There is no
// near or far plane.
MapPlane r_frustum[4];
float r_worldmatrix[16];
// The range handed to glDepthRange. With r_mirroralpha below 1 the real view takes 0 to 0.5 and
// the reflection 0.5 to 1, so a reflection can never cover the real scene; otherwise the view has
// the whole 0 to 1.
float r_depthmin, r_depthmax = 1;
// Both are cleared at the start of R_RenderView. r_mirrorvisible non-zero after the main scene
// starts the mirror pass, where it also flips the projection and freezes the visible set;
// r_inmirror marks the scenes drawn within that pass.
int r_mirrorvisible, r_inmirror;
BrushSurface *r_mirrorchain;
ClientEntity *currententity;
int c_brush_polys, c_alias_polys;
vec3_t r_sunoffset;

namespace {

// Index of the entity in cl_entities, or 0 for one that lives elsewhere, such as cl.viewent.
// Entity 0 gives 0 as well, so callers can't tell the two apart and R_ApplyInterpolatedTransform
// takes 0 as "keeps no state".
int EntityKey(const ClientEntity *ent) {
    if (ent >= cl_entities && ent < cl_entities + MAX_EDICTS_CL) return (int)(ent - cl_entities);
    return 0;
}

// Bit j is set when component j of the normal is negative; zero counts as positive. A normal of
// (0, -1, -1) gives 2 + 4 = 6. Recompute it whenever a normal changes, as box tests pick their
// corners by it.
int SignBits(const MapPlane *p) {
    int bits = 0;
    for (int j = 0; j < 3; j++)
        if (p->normal[j] < 0) bits |= 1 << j;
    return bits;
}

void ClearViewBuffers() {
    if (r_mirroralpha.value < 1) {
        glClear(GL_DEPTH_BUFFER_BIT | (gl_clear.value != 0 ? GL_COLOR_BUFFER_BIT : 0));
        // Leaves the far half of the depth range free for the reflection. RenderMirrorPass draws
        // there without clearing the depth buffer again, so this split must agree with the 0.5
        // used in that method.
        r_depthmax = 0.5f;
    } else {
        glClear(GL_DEPTH_BUFFER_BIT |
                (gl_clear.value != 0 || gl_wireonly.value != 0 ? GL_COLOR_BUFFER_BIT : 0));
        r_depthmax = 1;
    }
    r_depthmin = 0;
    // GL's default GL_LESS would reject a second pass over the same polygons at equal depth;
    // GL_LEQUAL lets it through.
    glDepthFunc(GL_LEQUAL);
    glDepthRange(r_depthmin, r_depthmax);
}

// Fills viewpos, the view axes and the leaf pair from r_refdef. R_BuildFrustum and R_FlagPvsLeaves
// read these, so it must come before them in R_DrawScene, and again for each mirror scene once
// r_refdef has moved.
void PrepareFrame() {
    R_AnimateLightStyles();
    r_framecount++;
    VectorCopy(r_refdef.origin, viewpos);
    AnglesToVectors(r_refdef.angles, viewforward, viewright, viewup);
    r_oldviewleaf = r_viewleaf;
    r_viewleaf = Mod_PointInLeaf(viewpos, cl.worldmodel);
    if (r_viewleaf) V_SelectContentsShift(r_viewleaf->contents);
    V_MixColorShifts();
    c_brush_polys = c_alias_polys = 0;
}

// fovy is in degrees, and fovy * pi / 360 is half of it in radians. With the near plane at 4, a
// fovy of 90 gives top = 4 * tan(45) = 4, and an aspect of 1.5 gives sides at -6 and 6. r_aspect
// then pushes both sides out equally, so the frustum stays symmetric.
void SetPerspective(float fovy, float aspect) {
    double top = 4 * tan(fovy * M_PI / 360.0);
    double bottom = -top;
    double ra = cv_r_aspect.get();
    glFrustum(bottom * aspect - ra, top * aspect + ra, bottom, top, 4, 9900);
}

// Flips x for an upright mirror (normal z of 0) and y for any other, judged by the first surface
// of the chain alone. R_ConfigureGLView calls it to set the flip and RenderMirrorPass calls it
// again to cancel it: -1 times -1 is 1, and the symmetric frustum in between doesn't disturb that.
void MirrorProjection() {
    if (!r_mirrorchain) return;
    if (r_mirrorchain->plane->normal[2] == 0)
        glScalef(-1, 1, 1);
    else
        glScalef(1, -1, 1);
}

// Readies the visible list for R_DrawEntityPass: leafcontents decides which of the two passes
// takes an entity, and drawn must be back at 0 or an entity drawn in the previous scene would be
// passed over in this one.
void PrepassEntities() {
    for (int i = 0; i < cl_numvisedicts; i++) {
        ClientEntity *e = cl_visedicts[i];
        MapLeaf *leaf = Mod_PointInLeaf(e->origin, cl.worldmodel);
        e->leafcontents = leaf ? leaf->contents : CONTENTS_EMPTY;
        if (e->model && e->model->type == mod_alias && e == &cl_entities[cl.viewentity]) e->angles[0] *= 0.3f;
        // Both range tests are written negated so that a NaN fails them too and becomes 1. An
        // alpha or scale of 0, as a zeroed entity has, also ends up as 1, so 0 can't be used to
        // hide an entity.
        if (!(e->alpha > 0 && e->alpha <= 1)) e->alpha = 1;
        if (!(e->scale > 0 && e->scale <= 4)) e->scale = 1;
        e->drawn = 0;
    }
}

// One model by its type; worldflag 1 for the entity pass, 0 for the weapon model.
void DrawModelByType(ClientEntity *e, int worldflag) {
    switch (e->model->type) {
    case mod_brush:
        R_DrawBrushEntity(e);
        if (worldflag && gl_wireframe.value != 0) {
            // The second draw overlays the wires. With the depth test off they show through
            // whatever stands in front; the flag and the test must both be put back, or later
            // entities would be drawn as wires or without depth.
            r_wireframePass = 1;
            glDisable(GL_DEPTH_TEST);
            R_DrawBrushEntity(e);
            glEnable(GL_DEPTH_TEST);
            r_wireframePass = 0;
        }
        break;
    case mod_sprite: R_DrawSpriteEntity(e); break;
    case mod_alias: R_DrawAliasEntity(e, worldflag); break;
    case mod_picture:
        if (e->model->effectkind < 30 || e->model->effectkind > 32)
            HUD_AddPicItem(e->model->name, e->origin, e->alpha);
        break;
    case mod_md3: R_DrawMD3Entity(e); break;
    default: break;
    }
}

// A hook replaces the drawing by type altogether. currententity is set before the branch so that
// it names the right entity on both paths.
void DrawEntity(ClientEntity *e) {
    currententity = e;
    if (r_drawEntityHook) {
        r_drawEntityHook(e);
        return;
    }
    DrawModelByType(e, 1);
}

// Runs after the mirror pass and before the screen blend, so the weapon lies over any reflection
// and still takes the screen tint. It is left out of cl_visedicts, and for that reason never shows
// in a mirror.
void DrawWeaponModel() {
    if (r_drawviewmodel.value == 0 || cv_chase_active.get() != 0) return;
    if (cl.items & 0x80000) return;
    if (cl.stats[STAT_HEALTH] <= 0) return;
    ClientEntity *vm = &cl.viewent;
    if (!vm->model) return;
    ClientEntity *player = &cl_entities[cl.viewentity];
    // The weapon takes on the player's own alpha and scale, so a half transparent player holds a
    // half transparent weapon. PrepassEntities never sees this entity, hence the same range checks
    // here.
    vm->alpha = player->alpha > 0 && player->alpha <= 1 ? player->alpha : 1;
    vm->scale = player->scale > 0 && player->scale <= 4 ? player->scale : 1;
    // Squeezes the weapon into the nearest 30 percent of the current range, 0 to 0.3 normally and
    // 0 to 0.15 with mirrors on, so a gun pushed against a wall isn't cut off by it. The full
    // range has to be restored afterwards.
    glDepthRange(r_depthmin, r_depthmin + (r_depthmax - r_depthmin) * 0.3);
    currententity = vm;
    // Each model type has its own data layout: an MD3 or sprite weapon read as MDL data would
    // read garbage.
    DrawModelByType(vm, 0);
    glDepthRange(r_depthmin, r_depthmax);
}

// A square facing the eye at distance x, once R_ScreenBlend has turned the axes so that x runs
// forward. At x = 10 its half width of 100 covers about 84 degrees to each side of the view axis.
void BlendQuad(float x) {
    glBegin(GL_QUADS);
    glVertex3f(x, 100, 100);
    glVertex3f(x, -100, 100);
    glVertex3f(x, -100, -100);
    glVertex3f(x, 100, -100);
    glEnd();
}

void DrawSun() {
    if (gl_sun.value == 0 || cls.state != ca_connected || cls.demoplayback) return;
    if (cv_coop.get() != 0 || cv_deathmatch.get() != 0) return;
    vec3_t sun, impact, normal;
    // The sun hangs at a fixed offset from the eye, not at a point of the map, so it keeps its
    // direction however far the player walks.
    VectorAdd(viewpos, r_sunoffset, sun);
    CL_TraceLineWorld(sun, impact, normal, viewpos);
    VectorAdd(impact, r_sunoffset, impact);
    MapLeaf *leaf = cl.worldmodel ? Mod_PointInLeaf(impact, cl.worldmodel) : nullptr;
    bool visible = leaf && leaf->contents == CONTENTS_SKY;
    if (visible) {
        R_QueueCorona(sun, 1800, 2, 40, 255, 255, 255);
        R_QueueCorona(sun, 400, 2, 80, 255, 255, 255);
        R_QueueCorona(sun, 2000, 2, 10, 255, 255, 255);
        // With gl_sun at 2, dbrightness sinks by 0.001 per scene while the sun is in sight and
        // climbs back towards 0 when it is not; the full swing of 0.2 takes about 200 scenes.
        // R_ScreenBlend adds the value to brightness.
        if (gl_sun.value == 2 && dbrightness.value > -0.2f)
            Cvar_SetFloat("dbrightness", dbrightness.value - 0.001f);
    } else if (gl_sun.value == 2 && dbrightness.value < 0) {
        Cvar_SetFloat("dbrightness", dbrightness.value + 0.001f);
    }
}

// One large quad of the cloud image at height r_cloudz, over whatever the world drew.
void DrawCloudPlane() {
    if (!fx_cloudtexture) {
        Con_PrintFormatted("no cloud tex\n");
        return;
    }
    glLoadMatrixf(r_worldmatrix);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Depth writes are off so that the plane can't hide the entities and liquids drawn after it,
    // while the depth test still keeps it behind nearer walls.
    glDepthMask(GL_FALSE);
    glBindTexture(GL_TEXTURE_2D, (unsigned)fx_cloudtexture);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    const float k = cv_r_cloudscale.get(), z = cv_r_cloudz.get();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(-k, -k, z);
    glTexCoord2f(0, 0);
    glVertex3f(k, -k, z);
    glTexCoord2f(1, 0);
    glVertex3f(k, k, z);
    glTexCoord2f(1, 1);
    glVertex3f(-k, k, z);
    glEnd();
    if (!blend) glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

// A line from beside the eye to the point the view aims at, with a corona at its far end.
void DebugLsig() {
    vec3_t forward, right, up, start, end;
    AnglesToVectors(cl.viewangles, forward, right, up);
    // The start sits 16 units right of the eye and 8 below. A line starting at the eye itself
    // would run straight along the view axis and be seen as a single dot.
    for (int i = 0; i < 3; i++) {
        start[i] = r_refdef.origin[i] + 16 * right[i] - 8 * up[i];
        end[i] = r_refdef.origin[i] + 4096 * forward[i];
    }
    // A bound texture would tint the line, so texturing goes off for it. The colour must return to
    // white as well, since later modulated drawing multiplies by it.
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.7f, 0, 0);
    glBegin(GL_LINES);
    glVertex3fv(start);
    glVertex3fv(end);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    R_QueueCorona(end, 80, 2, 155, 250, 100, 100);
}

// A light where the view meets the world, and with mod_focus above 1 a row of lights along it.
void DebugFocus() {
    vec3_t forward, right, up, end, impact, normal;
    AnglesToVectors(cl.viewangles, forward, right, up);
    for (int i = 0; i < 3; i++)
        end[i] = r_refdef.origin[i] + 4096 * forward[i];
    float frac = CL_TraceLineWorld(end, impact, normal, r_refdef.origin);
    // Pulls the point 5 units back towards the eye, so the light sits in front of the wall and not
    // in its surface.
    for (int i = 0; i < 3; i++)
        impact[i] -= 5 * forward[i];
    DynamicLight *l = CL_NewDynamicLight(4000);
    VectorCopy(impact, l->origin);
    // The further the wall, the larger the light: 100 at the eye, 500 when nothing is hit. A wall
    // 1024 units away gives a fraction of 0.25 and a radius of 200.
    l->radius = frac * 400 + 100;
    l->minlight = 200;
    l->die = (float)cl.time + 0.1f;
    l->color[0] = l->color[1] = l->color[2] = 1;
    float count = cv_mod_focus.get();
    // Counting starts at 1 and stops short of the variable, so mod_focus 3 adds two lights, for j
    // = 1 and 2. MAX_DLIGHTS bounds a huge setting.
    for (int j = 1; j < count && j < MAX_DLIGHTS; j++) {
        DynamicLight *d = CL_NewDynamicLight(421621 + j);
        for (int i = 0; i < 3; i++)
            d->origin[i] = r_refdef.origin[i] + forward[i] * 32 * j + 32;
        d->radius = 124 + 4.0f * (j - 1);
        d->minlight = 100;
        d->die = (float)cl.time + 0.1f;
        d->color[0] = d->color[1] = d->color[2] = 1;
    }
}

// Draws the whole scene again for each surface of the mirror chain from an eye reflected in its
// plane, then lays the mirror's own texture over it from the real eye. R_RenderView calls it only
// once the main scene is complete, as the chain is read here and emptied at the end.
void RenderMirrorPass() {
    r_inmirror = 1;
    // Adds the player's own entity so that the viewer can be seen in the mirror; a full list
    // leaves it out.
    if (cl_numvisedicts < MAX_VISEDICTS) cl_visedicts[cl_numvisedicts++] = &cl_entities[cl.viewentity];
    float saved[16];
    // Each R_DrawScene below replaces r_worldmatrix with that of the reflected eye. The mirror
    // surface must be drawn from the real one, hence the copy.
    memcpy(saved, r_worldmatrix, sizeof(saved));
    float alpha = r_mirroralpha.value * 2 / 3;
    ViewSetup view = r_refdef;
    for (BrushSurface *s = r_mirrorchain; s; s = s->chain) {
        const MapPlane *p = s->plane;
        // Signed distance from the eye to the plane; moving back by twice that lands on the
        // mirrored point. For a plane with normal (1, 0, 0) and dist 40, an eye at x = 100 gives d
        // = 60 and moves to 100 - 120 = -20. The view direction is turned round the same way,
        // without the dist.
        float d = DotProduct(view.origin, p->normal) - p->dist;
        vec3_t forward;
        AnglesToVectors(view.angles, forward, viewright, viewup);
        float fd = DotProduct(forward, p->normal);
        for (int i = 0; i < 3; i++) {
            r_refdef.origin[i] = view.origin[i] - 2 * d * p->normal[i];
            forward[i] -= 2 * fd * p->normal[i];
        }
        // Turns the reflected direction back into angles. Pitch counts downwards as positive,
        // hence the minus: a forward z of 0.5 becomes -30 degrees. Roll changes sign because a
        // mirror swaps its sense.
        r_refdef.angles[0] = -asinf(forward[2]) / (float)M_PI * 180;
        r_refdef.angles[1] = atan2f(forward[1], forward[0]) / (float)M_PI * 180;
        r_refdef.angles[2] = -view.angles[2];
        r_depthmin = 0.5f;
        r_depthmax = 1;
        glDepthRange(r_depthmin, r_depthmax);
        R_DrawScene();
        // Back to the near half, where the mirror surface belongs among the depths of the real
        // scene. Walls in front of the mirror, already drawn there, then hide its surface
        // properly.
        r_depthmin = 0;
        r_depthmax = 0.5f;
        glDepthRange(r_depthmin, r_depthmax);
        glMatrixMode(GL_PROJECTION);
        MirrorProjection();
        glCullFace(GL_FRONT);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(saved);
        if (s->polys) {
            // The reflection drawn behind shows through the mirror's own texture by the alpha;
            // the scene set-up turned blending off.
            const GLboolean blend = glIsEnabled(GL_BLEND);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glColor4f(1, 1, 1, alpha);
            glBindTexture(GL_TEXTURE_2D, (unsigned)s->texproj->texture->texnum);
            glBegin(GL_POLYGON);
            for (int i = 0; i < s->polys->numverts; i++) {
                glTexCoord2f(s->polys->verts[i][3], s->polys->verts[i][4]);
                glVertex3fv(s->polys->verts[i]);
            }
            glEnd();
            glColor4f(1, 1, 1, 1);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            if (!blend) glDisable(GL_BLEND);
        }
    }
    r_refdef = view;
    r_mirrorchain = nullptr;
    r_mirrorvisible = 0;
    r_inmirror = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

int R_BoxOutsideFrustum(const vec3_t mins, const vec3_t maxs) {
    // One plane with the whole box behind it (result 2) is proof enough. A box past a corner of
    // the view may lie behind no single plane and still gets 0, so 0 means "may be visible", not
    // "is visible".
    for (const MapPlane &p : r_frustum)
        if (BoxOnPlaneSide(mins, maxs, &p) == 2) return 1;
    return 0;
}

// Note the argument order: end first, start last. Returns how far along the line the first hit
// lies, 0 to 1, testing world geometry only and no entities. With no world loaded, or nothing hit,
// it returns 1 with impact at end; the normal is then all zeros unless a hit set it.
float CL_TraceLineWorld(const vec3_t end, vec3_t impact, vec3_t normal, const vec3_t start) {
    TraceResult trace = {};
    trace.fraction = 1;
    VectorCopy(end, trace.endpos);
    if (cl.worldmodel && cl.worldmodel->hulls[0].clipnodes)
        SV_RecursiveHullCheck(&cl.worldmodel->hulls[0], cl.worldmodel->hulls[0].firstclip, 0, 1, start, end,
                              &trace);
    VectorCopy(trace.endpos, impact);
    VectorCopy(trace.plane.normal, normal);
    return trace.fraction;
}

int R_LineClear(const vec3_t start, const vec3_t end) {
    vec3_t impact, normal;
    return CL_TraceLineWorld(end, impact, normal, start) == 1 ? 1 : 0;
}

// Multiplies onto the current matrix, so the caller has to save and restore it. GL applies the
// last call first: a vertex is scaled, rolled, pitched, yawed and then moved to the origin.
// Reordering the calls would make the model swing about the wrong axes.
void R_ApplyEntityTransform(ClientEntity *ent, int yawonly) {
    glTranslatef(ent->origin[0], ent->origin[1], ent->origin[2]);
    glRotatef(ent->angles[1], 0, 0, 1);
    if (!yawonly) {
        glRotatef(-ent->angles[0], 0, 1, 0);
        glRotatef(ent->angles[2], 1, 0, 0);
    }
    glScalef(ent->scale, ent->scale, ent->scale);
}

namespace {

// start is the client time at which current became the target; 0 marks a slot not used yet.
// Drawing moves from previous to current.
struct LerpBlock {
    float start;
    vec3_t previous, current;
};
// The interpolation state of the live entities; other entities are drawn where they are.
LerpBlock r_originLerp[MAX_EDICTS_CL], r_angleLerp[MAX_EDICTS_CL];

void Interpolate(LerpBlock &b, const float *present, vec3_t out, bool angles) {
    float now = (float)cl.time;
    // A slot that is new, or whose target last changed over a second ago, starts afresh at the
    // present value. Without this an entity that reappears elsewhere would glide across the map
    // from its old place.
    if (b.start == 0 || now - b.start > 1) {
        VectorCopy(present, b.previous);
        VectorCopy(present, b.current);
        b.start = now;
    }
    float blend;
    if (present[0] == b.current[0] && present[1] == b.current[1] && present[2] == b.current[2]) {
        // The factor 10 makes a move last a tenth of a second at slowmo 1: an entity that went
        // from 0 to 10 is drawn at 5 after 0.05 seconds. A paused game goes straight to the
        // target, and the cap stops it from overshooting.
        blend = cl.paused ? 1 : (now - b.start) * 10 * cv_slowmo.get();
        if (blend > 1) blend = 1;
    } else {
        // A new target has arrived: the old target becomes the starting point and this frame is
        // drawn exactly there, so what is seen trails the entity's real state by one update.
        VectorCopy(b.current, b.previous);
        VectorCopy(present, b.current);
        b.start = now;
        blend = 0;
    }
    for (int i = 0; i < 3; i++) {
        float d = b.current[i] - b.previous[i];
        if (angles) {
            // Angles take the short way round. From 350 to 10 the plain difference is -340, which
            // becomes +20, so the model turns 20 degrees on instead of spinning almost full circle
            // back.
            while (d > 180)
                d -= 360;
            while (d < -180)
                d += 360;
        }
        out[i] = b.previous[i] + blend * d;
    }
}

} // namespace

void R_ApplyInterpolatedTransform(ClientEntity *ent, int yawonly) {
    int key = EntityKey(ent);
    if (!key) {
        R_ApplyEntityTransform(ent, yawonly);
        return;
    }
    // Works on a copy: ent keeps its true origin and angles, which the effects, the lights and the
    // next comparison in Interpolate depend on.
    ClientEntity moved = *ent;
    Interpolate(r_originLerp[key], ent->origin, moved.origin, false);
    Interpolate(r_angleLerp[key], ent->angles, moved.angles, true);
    R_ApplyEntityTransform(&moved, yawonly);
}

void R_BuildFrustum() {
    // At 90 degrees the side normals are plain sums of the axes. They have length 1.41 rather than
    // 1, which does no harm, as only the side of the plane is asked for. The upper and lower
    // planes assume 90 degrees too, so they cull less than they could when fovy is smaller.
    if (r_refdef.fovx == 90) {
        for (int i = 0; i < 3; i++) {
            r_frustum[0].normal[i] = viewforward[i] + viewright[i];
            r_frustum[1].normal[i] = viewforward[i] - viewright[i];
            r_frustum[2].normal[i] = viewforward[i] + viewup[i];
            r_frustum[3].normal[i] = viewforward[i] - viewup[i];
        }
    } else {
        // Each normal is the view direction turned by 90 minus half the field of view. With fovx
        // at 120 that is 30 degrees, leaving the plane itself 60 degrees off the view axis.
        RotatePointAboutAxis(r_frustum[0].normal, viewup, viewforward, -(90 - r_refdef.fovx / 2));
        RotatePointAboutAxis(r_frustum[1].normal, viewup, viewforward, 90 - r_refdef.fovx / 2);
        RotatePointAboutAxis(r_frustum[2].normal, viewright, viewforward, 90 - r_refdef.fovy / 2);
        RotatePointAboutAxis(r_frustum[3].normal, viewright, viewforward, -(90 - r_refdef.fovy / 2));
    }
    for (MapPlane &p : r_frustum) {
        p.type = 5;
        // All four planes pass through the eye, so its distance along the normal is the plane's
        // own.
        p.dist = DotProduct(viewpos, p.normal);
        p.signbits = (byte)SignBits(&p);
    }
}

void R_ConfigureGLView() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (r_mirrorvisible) MirrorProjection();
    const int glx = GLViewportRect.x, gly = GLViewportRect.y;
    const int glwidth = GLViewportRect.width, glheight = GLViewportRect.height;
    // The divisors below must not be 0, which they could be before a video mode is set.
    const int sw = vid.width > 0 ? vid.width : 1, sh = vid.height > 0 ? vid.height : 1;
    // Scales the view rectangle from the units of vid to those of the GL window and turns y over,
    // as GL counts from the bottom. With vid.height 480, a window 960 high and a rectangle at 0 of
    // height 432, y runs from 96 to 960.
    int x = r_refdef.vrect_x * glwidth / sw;
    int x2 = (r_refdef.vrect_x + r_refdef.vrect_width) * glwidth / sw;
    int y2 = (sh - r_refdef.vrect_y) * glheight / sh;
    int y = (sh - r_refdef.vrect_y - r_refdef.vrect_height) * glheight / sh;
    // The divisions round down, so the rectangle is widened by a pixel where there is room, lest a
    // bare column be left at its edge.
    if (x > 0) x--;
    if (x2 < glwidth) x2++;
    if (y < 0) y--;
    if (y2 < glheight) y2++;
    glViewport(glx + x, gly + y, x2 - x, y2 - y);
    float aspect = r_refdef.vrect_height ? (float)r_refdef.vrect_width / r_refdef.vrect_height : 1;
    SetPerspective(r_refdef.fovy, aspect);
    glCullFace(GL_FRONT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // GL looks along -z with y up, the map has x forward and z up; these two turns bring one into
    // the other. The view's roll, pitch, yaw and origin follow negated and in the reverse order of
    // R_ApplyEntityTransform, since this moves the world and not the eye.
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    glRotatef(-r_refdef.angles[2], 1, 0, 0);
    glRotatef(-r_refdef.angles[0], 0, 1, 0);
    glRotatef(-r_refdef.angles[1], 0, 0, 1);
    glTranslatef(-r_refdef.origin[0], -r_refdef.origin[1], -r_refdef.origin[2]);
    // Kept for code that must return to plain world coordinates after an entity has changed the
    // matrix, as DrawCloudPlane and the mirror pass do.
    glGetFloatv(GL_MODELVIEW_MATRIX, r_worldmatrix);
    if (gl_cull.value != 0)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_DEPTH_TEST);
}

void R_FlagPvsLeaves() {
    Model *world = cl.worldmodel;
    // The set stays valid while the eye remains in one leaf. Mirror scenes keep the set of the
    // real eye: the reflected eye lies behind the mirror, often outside the map, where no useful
    // row exists.
    if ((r_viewleaf == r_oldviewleaf && r_novis.value == 0) || r_mirrorvisible || !world || !r_viewleaf)
        return;
    r_oldviewleaf = r_viewleaf;
    r_visframecount++;
    static byte all[MOD_VISROW_BYTES];
    const byte *vis;
    if (r_novis.value != 0) {
        memset(all, 0xff, sizeof(all));
        vis = all;
    } else if (r_viewleaf == world->leaves) {
        vis = mod_novis;
    } else {
        vis = Mod_ExpandVisRow(r_viewleaf->visrow, world);
    }
    // All-ones rows name leaves past the end of the map: stop at the last leaf that exists.
    int count = world->numleaves < world->numleafrecords - 1 ? world->numleaves : world->numleafrecords - 1;
    for (int i = 0; i < count; i++) {
        // Bit i stands for leaf i + 1, as the solid leaf 0 has no bit. For i = 10 that is byte 1,
        // bit 2, leaf 11.
        if (!(vis[i >> 3] & (1 << (i & 7)))) continue;
        // The cast relies on leaves and nodes beginning with the same fields, vismark and parent
        // among them. Changing the head of one struct means changing the other.
        MapNode *node = (MapNode *)&world->leaves[i + 1];
        while (node) {
            // A node marked in this round has had its parents marked too, so the climb can stop.
            // This keeps the work near the number of visible nodes rather than leaves times depth.
            if (node->vismark == r_visframecount) break;
            node->vismark = r_visframecount;
            node = node->parent;
        }
    }
}

// inliquid 1 takes the entities whose leaf is not CONTENTS_EMPTY, 0 those in open space; the two
// calls together cover the list. Each round picks the furthest entity left, so that transparent
// ones blend over what lies behind them. PrepassEntities must have run first.
void R_DrawEntityPass(int inliquid) {
    for (;;) {
        float best = 0;
        ClientEntity *pick = nullptr;
        for (int i = 0; i < cl_numvisedicts; i++) {
            ClientEntity *e = cl_visedicts[i];
            if (e->drawn || !e->model) continue;
            if ((e->leafcontents == CONTENTS_EMPTY) == (inliquid != 0)) continue;
            vec3_t d;
            VectorSubtract(e->origin, viewpos, d);
            float dist = DotProduct(d, d);
            // Squared distances sort the same as real ones and save the root. The comparison with
            // 0 is strict, so an entity exactly at the eye is not picked.
            if (dist > best) {
                best = dist;
                pick = e;
            }
        }
        if (!pick) return;
        // This mark is what ends the outer loop: without it the same entity would be picked for
        // ever.
        pick->drawn = 1;
        DrawEntity(pick);
    }
}

void R_ScreenBlend() {
    if (brightness.value == 1 && v_blend[3] == 0) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glMatrixMode(GL_MODELVIEW);
    // Drops the world transform so that the quads stay fixed in front of the eye; the two turns
    // only make x the forward axis again for BlendQuad.
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    if (v_blend[3] != 0) {
        glColor4fv(v_blend);
        BlendQuad(10);
    }
    if (brightness.value != 1) {
        if (brightness.value < 0.2f) Cvar_SetFloat("brightness", 0.2f);
        if (brightness.value >= 1) {
            Cvar_SetFloat("brightness", 1);
        } else {
            // With white as the source colour each quad multiplies the picture by 2 minus alpha,
            // so a lower brightness value gives a brighter screen. At 0.5 one quad gives 1.5 times
            // and the two together 2.25 times. The floor of 0.2 above limits this; 1 or more draws
            // no quad.
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 1, 1, brightness.value + dbrightness.value);
            BlendQuad(10);
            BlendQuad(11);
        }
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

// Draws one complete scene from r_refdef, for the real eye and again for each mirror surface. The
// order of the first steps is fixed: PrepareFrame sets the axes and leaves, the frustum and matrix
// come from those, and the world needs frustum, matrix and marked leaves.
void R_DrawScene() {
    if (gl_sun.value != 0) {
        r_sunoffset[0] = gl_sun_x.value;
        r_sunoffset[1] = gl_sun_y.value;
        r_sunoffset[2] = gl_sun_z.value;
    }
    if (zone_enable.value != 0) R_ZoneBlendStep();
    if (r_norefresh.value != 0) return;
    double start = 0;
    if (r_speeds.value != 0) {
        // Waits for GL to finish earlier work, so that it isn't counted in the time printed below.
        glFinish();
        start = Sys_GetSeconds();
        c_brush_polys = c_alias_polys = 0;
    }
    PrepareFrame();
    R_SpreadDlights();
    R_BuildFrustum();
    R_ConfigureGLView();
    R_FlagPvsLeaves();
    R_DrawWorldModel();
    R_EnvDraw();
    if (cv_mod_lsig.get() != 0) DebugLsig();
    if (cv_mod_focus.get() != 0) DebugFocus();
    // Mouse and sound are served in mid-scene as well, so that a slow frame doesn't make the input
    // lag or the sound buffer run dry.
    IN_AccumulateMouse();
    if (cv_snd_noextraupdate.get() == 0) S_MixToDevice();
    PrepassEntities();
    // Effects advance only in the main scene. A mirror shows the same moment again, and stepping
    // them there would make them run faster with each mirror in view.
    if (!r_inmirror) R_FxUpdate();
    DrawSun();
    if (cv_r_cloudplane.get() != 0) DrawCloudPlane();
    // A contents tint of 0 means the eye is in the open: things in liquid come first, then the
    // liquid surface blended over them, then things in the open. With the eye in a tinting liquid
    // the sides swap. What lies beyond the surface must be there before it is blended.
    if (cl.cshifts[CSHIFT_CONTENTS].percent == 0) {
        R_DrawEntityPass(1);
        if (gl_particles.value != 0) R_FxDrawPass(1);
        R_DrawLiquidSurfaces();
        R_DrawCoronas();
        R_DrawEntityPass(0);
        if (gl_particles.value != 0) R_FxDrawPass(0);
    } else {
        R_DrawEntityPass(0);
        if (gl_particles.value != 0) R_FxDrawPass(0);
        R_DrawLiquidSurfaces();
        R_DrawEntityPass(1);
        if (gl_particles.value != 0) R_FxDrawPass(1);
    }
    R_PartDraw();
    if (r_speeds.value != 0)
        Con_PrintFormatted("%3i ms  %4i wpoly %4i epoly\n", (int)((Sys_GetSeconds() - start) * 1000),
                           c_brush_polys, c_alias_polys);
    glDisable(GL_FOG);
    if (gl_fogenable.value != 0) {
        float color[4] = {gl_fogred.value, gl_foggreen.value, gl_fogblue.value, 1};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, color);
        glFogf(GL_FOG_START, gl_fogstart.value);
        glFogf(GL_FOG_END, gl_fogend.value);
        glEnable(GL_FOG);
    }
}

void R_RenderView() {
    if (!cl.worldmodel) Host_Error("R_RenderView: NULL worldmodel");
    if (r_worldentity.model != cl.worldmodel) r_worldentity.model = cl.worldmodel;
    // Clamped to 0..1; once the text is the one the setter writes, a frame costs a compare and no
    // look-up by name.
    if (r_mirroralpha.value >= 1) {
        if (std::strcmp(r_mirroralpha.string, "1.000000")) Cvar_SetFloat("r_mirroralpha", 1);
    } else if (r_mirroralpha.value <= 0) {
        if (std::strcmp(r_mirroralpha.string, "0.000000")) Cvar_SetFloat("r_mirroralpha", 0);
    }
    // Must be 0 before R_DrawScene, because the test after it takes any other value as a mirror
    // met while drawing this view.
    r_mirrorvisible = 0;
    r_inmirror = 0;
    if (gl_finish.value != 0) glFinish();
    // Also sets the depth range, so it has to come after r_mirroralpha is clamped and before
    // anything is drawn.
    ClearViewBuffers();
    if (cv_firstperson.get() != 0 && !cl.intermission && cl_numvisedicts < MAX_VISEDICTS)
        cl_visedicts[cl_numvisedicts++] = &cl_entities[cl.viewentity];
    R_DrawScene();
    if (r_mirrorvisible) RenderMirrorPass();
    DrawWeaponModel();
    // Comes last because it tints everything under it, weapon and reflections included, and leaves
    // the modelview matrix replaced.
    R_ScreenBlend();
}

namespace {

// rand(n) of the effect rows: a whole number from 0 to n.
float RandTo(int n) {
    // Both ends count, so RandTo(100) < 4 is true for 0 to 3, or 4 cases in 101. n must not be -1,
    // which would divide by zero.
    return (float)(Rand_Next() % (n + 1));
}

void Offset(const float *o, float dx, float dy, float dz, vec3_t out) {
    out[0] = o[0] + dx;
    out[1] = o[1] + dy;
    out[2] = o[2] + dz;
}

// Lights are asked for under the entity's key, and entities outside cl_entities share key 0. The
// colour starts white; a caller wanting a tint changes it on the returned light. life is in
// seconds of client time.
DynamicLight *EntityLight(const ClientEntity *ent, const vec3_t origin, float radius, float minlight,
                          float life) {
    DynamicLight *l = CL_NewDynamicLight(EntityKey(ent));
    VectorCopy(origin, l->origin);
    l->radius = radius;
    l->minlight = minlight;
    l->die = (float)cl.time + life;
    l->color[0] = l->color[1] = l->color[2] = 1;
    return l;
}

// The fluorescent-light rows: coronas below the ceiling a short trace above the entity finds.
void FluorescentLight(ClientEntity *ent, bool always, float lightlife) {
    const float *o = ent->origin;
    // always stands for level 4, the full set of glows plus the light, whatever r_autofluor says.
    // It also skips the need for a ceiling: with nothing hit, the glows hang from the end of the
    // trace, 33 units up.
    float level = always ? 4 : cv_r_autofluor.get();
    vec3_t end, impact, normal, p;
    Offset(o, 0, 0, 33, end);
    float frac = CL_TraceLineWorld(end, impact, normal, o);
    if (always || frac < 1) {
        const float *hit = impact;
        if (!always && Rand_Next() % 101 < 2) R_FxBulletImpact(hit, normal);
        Offset(hit, 0, 0, -1, p);
        R_QueueCorona(p, 70 + RandTo(20), 0, 125, 100, 100, 255);
        if (level > 1) {
            Offset(hit, 0, 0, -6, p);
            R_QueueCorona(p, 170 + RandTo(120), 0, 25, 120, 120, 225);
        }
        if (level > 2) {
            Offset(hit, 0, 0, -16, p);
            R_QueueCorona(p, 290 + RandTo(110), 0, 115, 250, 180, 105);
        }
        if (level > 3 || cv_mod_tenebrae.get() != 0) {
            Offset(hit, 0, 0, -31, p);
            EntityLight(ent, p, 300, 200, lightlife);
        }
    }
    if (level > 1) R_QueueCorona(o, 50 + RandTo(50), 0, 10, 200, 200, 240);
    R_QueueCorona(o, 100 + RandTo(100), 0, 5, 200, 200, 240);
}

// Animation frame at the last step sound, per entity. An animation frame stays up for several
// drawn frames, and this lets it sound only once.
int r_lastStepFrame[MAX_EDICTS_CL];

void Footsteps(ClientEntity *ent) {
    // Frames in which a foot lands, one row per fxsubkind; -1 fills rows with fewer than four.
    // Mode 1 of r_autofoot allows row 0 only, other non-zero modes all seven.
    static const int sets[7][4] = {{1, 4, 7, 10},    {74, 78, -1, -1}, {25, 29, -1, -1}, {22, 25, -1, -1},
                                   {26, 30, -1, -1}, {12, 14, 19, 23}, {17, 23, 30, 33}};
    int kind = ent->model->fxsubkind;
    float mode = cv_r_autofoot.get();
    if (mode == 0 || kind < 0 || kind > 6 || (mode == 1 && kind != 0)) return;
    int key = EntityKey(ent);
    if (ent->frame == r_lastStepFrame[key]) return;
    bool landing = false;
    for (int f : sets[kind])
        if (f == ent->frame) landing = true;
    if (!landing) return;
    vec3_t end, impact, normal;
    Offset(ent->origin, 0, 0, -33, end);
    // Nothing solid within 33 units below means the entity is in the air, so there is no step. The
    // frame isn't recorded then, and it can still sound if the entity touches down during it.
    if (CL_TraceLineWorld(end, impact, normal, ent->origin) == 1) return;
    const char *sound = kind == 2 || kind == 4 || kind == 6 ? "autofoot.wav" : "autofot2.wav";
    S_StartChannelSound(key, 0, S_FindAndCache(sound), ent->origin, 0.9f + Rand_Next() / 32767.0f * 0.1f, 1);
    r_lastStepFrame[key] = ent->frame;
}

} // namespace

void (*r_drawEntityHook)(ClientEntity *ent);

// Runs through the effect rows one by one. A row fires when the model's effectkind names it or its
// own switch is set, so one model can show several effects at once. Chances and puffs are rolled
// per call, which ties their density to the rate of calls.
void R_EntityEffects(ClientEntity *ent) {
    Model *m = ent->model;
    if (!m) return;
    auto acts = [m](int kind, int sw) { return m->effectkind == kind || sw != 0; };
    const float *o = ent->origin;
    const int *fx = m->scriptfx;
    vec3_t p, forward, right, up;
    static const vec3_t down = {0, 0, -1};
    if (acts(3, fx[0])) R_FxEntEmberTrail(ent, 1);
    if (acts(4, fx[1])) {
        R_FxEntEmberTrail(ent, 1);
        Offset(o, RandTo(18) - 9, RandTo(18) - 9, RandTo(23) - 10, p);
        R_FxOrangeSpark(p, 6 + RandTo(10));
        Offset(o, RandTo(12) - 6, RandTo(12) - 6, RandTo(12) - 6, p);
        R_FxOrangeSpark(p, 6 + RandTo(4));
        R_QueueCoronaTex(o, 40, 0, 10, 199, 139, 139, R_FxPickTexture(1));
        Offset(o, 0, 0, 4, p);
        R_QueueCorona(p, 60, 0, 80, 150, 0, 0);
    }
    if (acts(1, fx[2])) {
        if (extra_fx.value > 1) R_FxEntSmokeTrail(ent);
        if (extra_fx.value > 2) R_FxBulletImpact(o, down);
    }
    if (acts(2, fx[3])) {
        static const vec3_t up4 = {0, 0, 4};
        R_FxEntEmberTrail(ent, 0);
        Offset(o, 0, 0, 4, p);
        if (RandTo(250) < 4) R_FxSmokeOrBubble(p);
        if (RandTo(400) < 4) R_FxBulletImpact(o, up4);
        R_QueueCorona(o, 28, 0, 90, 250, 0, 0);
        Offset(o, 0, 0, 10, p);
        R_QueueCorona(p, 90, 0, 50, 245, 210, 65);
    }
    // Odd frames only, and half of those by chance, so the trail grows on about a quarter of the
    // frames.
    if (acts(7, fx[4]) && (r_framecount & 1) && (Rand_Next() & 1)) R_FxEntBlueTrail(ent, 1);
    if (acts(6, fx[5])) R_FxEntBlueTrail(ent, 1);
    if (acts(8, fx[6])) R_FxEntFlameJet(ent, 1);
    if (acts(9, fx[7])) R_FxEntFireFall(ent, 1);
    if (acts(10, fx[8])) R_FxEntBigGlow(ent, 1);
    if (acts(11, fx[9])) R_FxSmokeCloud(o);
    if (acts(12, fx[10])) R_FxUpwardBurst(o);
    if (acts(13, fx[11])) R_FxEntWaterfall(ent, 1);
    if (acts(14, fx[12])) R_FxBulletImpact(o, down);
    if (acts(16, fx[13])) R_FxGreenWispEmitter(o);
    if (acts(17, fx[14]) && RandTo(100) < 4) R_FxBlueWispEmitter(o);
    if (acts(18, fx[15])) R_FxFlashSparks(o);
    if (acts(19, fx[16])) {
        Offset(o, RandTo(4) - 2, RandTo(4) - 2, RandTo(4) - 2, p);
        R_QueueCorona(p, 6, 0, 90, 255, 100, 100);
        R_QueueCorona(o, 18, 0, 90, 250, 0, 0);
        R_FxSparkFlicker(o);
        R_FxShortArc(o);
    }
    if (acts(20, fx[17]) && RandTo(1000) < 5) {
        AnglesToVectors(ent->angles, forward, right, up);
        // z is negated because models are drawn with their pitch turned the other way (see
        // R_ApplyEntityTransform). This makes the beam leave along the direction in which the
        // model is seen to point.
        Offset(o, 425 * forward[0], 425 * forward[1], -425 * forward[2], p);
        R_FxBeamLine(o, p);
    }
    if (acts(21, fx[18] || fx[19]) && cv_r_autofluor.get() != 0) FluorescentLight(ent, false, 13);
    if (m->effectkind == 39) FluorescentLight(ent, true, 33);
    if (acts(34, m->lightfx)) EntityLight(ent, o, 350, 300, 0.01f);
    if (m->effectkind == 38) {
        R_QueueCorona(o, 100 + RandTo(100), 0, 115, 250, 180, 105);
        DynamicLight *l = EntityLight(ent, o, 200, 200, 3);
        l->color[1] = 0.7f;
        l->color[2] = 0.6f;
        R_FxEntBigGlow(ent, 1);
    }
    if (acts(33, m->vorefx)) R_FxVoreTrail(ent, ent->trail_origins[0]);
    if (acts(35, m->haseffects))
        CL_ModelAutoEffects(m->effectvalues[0], m->effectvalues[1], m->effectvalues[2], m->flags, ent);
    if (acts(23, fx[20])) R_FxUnderwaterBlood(o);
    if (acts(24, fx[21])) {
        vec3_t d;
        VectorSubtract(o, viewpos, d);
        // Only the sign is used: 3 - distance / 400 falls below 0 beyond 1200 units, and there the
        // entity turns nearly invisible at alpha 0.1.
        float alpha = 3 - VectorLength(d) / 400;
        if (alpha < 0) {
            ent->alpha = 0.1f;
            ent->effects3 = 54;
        } else {
            ent->effects3 = 0;
            if (ent->alpha > 1) ent->alpha = 1;
        }
    }
    if (acts(25, fx[23])) R_QueueCorona(o, 70 + RandTo(20), 0, 95, 200, 200, 200);
    if (acts(36, m->wallsmoke)) R_FxSmokePuff(o);
    if (m->effectkind == 37) R_FxEntFlies(ent, o);
    if (acts(26, fx[24])) {
        AnglesToVectors(ent->angles, forward, right, up);
        vec3_t end, hit, normal;
        // The trace ends the beam at the first wall. The strip drawn below stands upright, 2 or 3
        // units to each side of the line, so seen from straight above it has no width.
        Offset(o, 9096 * forward[0], 9096 * forward[1], -9096 * forward[2], end);
        CL_TraceLineWorld(end, hit, normal, o);
        R_PartAddBeamSegment(hit, o, 255, 255, 1, 0.1f, 3);
        float w = 2 + RandTo(1);
        // The beam fades out along its length: blended, though the entity pass draws opaque.
        const GLboolean blend = glIsEnabled(GL_BLEND);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glColor4f(0.7f, 0, 0, 1);
        glVertex3f(o[0], o[1], o[2] - w);
        glVertex3f(o[0], o[1], o[2] + w);
        glColor4f(0.7f, 0, 0, 0);
        glVertex3f(hit[0], hit[1], hit[2] + w);
        glVertex3f(hit[0], hit[1], hit[2] - w);
        glEnd();
        glColor4f(1, 1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        if (!blend) glDisable(GL_BLEND);
    }
    if (acts(27, m->footfx)) Footsteps(ent);
}
