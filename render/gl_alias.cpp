// Alias models (MDL): the drawer with interpolated poses, yaw shading, coloured light, fullbright
// layers, glows and projected shadows.
#include "render.h"
#include "render/rvars.h"
#include "client.h"
#include "effects.h"
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {
// Cvars that other modules register, read every frame.
CvarRef cv_gl_fademodels{"gl_fademodels", 0};
// The percentage, roughly, of draws in which an entity under water sends out a bubble.
CvarRef cv_r_autobubbles{"r_autobubbles", 0};
// Scales how fast poses blend; it does not affect which pose of a group is chosen.
CvarRef cv_slowmo{"slowmo", 1};
} // namespace

// One row per yaw direction, one column per normal number. Columns from ALIAS_NUMNORMALS up hold
// 1, so such a number leaves the light unchanged.
float r_aliasShadeDots[ALIAS_SHADE_ROWS][256];
float r_z2ShadeDots[ALIAS_SHADE_ROWS][256];
// The light of the entity being drawn. LightEntity writes it before GL_DrawAliasBlendedFrame and
// the soft shadow limit read it.
vec3_t r_shadelight;
// These point at a valid row from the start, even before ChooseShadeRows has run.
const float *r_shadedots = r_aliasShadeDots[0], *r_shadedots2 = r_aliasShadeDots[0];
float r_shadeweight;

namespace {

// A light from the front and above, turned with the yaw bucket: the factor runs from 0.7 facing
// away to 1.99 facing it. The first row's first factors are the ones the content was tuned against.
struct ShadeTables {
    // Runs during static initialisation, so the tables are ready before main.
    ShadeTables() {
        for (int row = 0; row < ALIAS_SHADE_ROWS; row++) {
            // The light turns against the yaw, since the normals are in the model's own space. Row
            // 0 has it along (1, 0, 0.6), about (0.857, 0, 0.514) once normalised.
            const double a = -row * 2 * M_PI / ALIAS_SHADE_ROWS;
            double l[3] = {std::cos(a), std::sin(a), 0.6};
            const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            for (double &c : l)
                c /= len;
            for (int n = 0; n < 256; n++) {
                float v = 1;
                if (n < ALIAS_NUMNORMALS) {
                    float nv[3];
                    Mod_AliasNormal(n, nv);
                    const double d = nv[0] * l[0] + nv[1] * l[1] + nv[2] * l[2];
                    // The dot product d runs from -1 to 1. A normal at right angles to the light
                    // has d = 0 and gets 0.7 + 0.645 = 1.345.
                    v = (float)(0.7 + 1.29 * (d + 1) / 2);
                }
                r_aliasShadeDots[row][n] = v;
            }
        }
        const float first[6] = {1.23f, 1.3f, 1.47f, 1.35f, 1.56f, 1.71f};
        std::memcpy(r_aliasShadeDots[0], first, sizeof(first));
        // Copied after the first row has been adjusted, so both tables agree.
        std::memcpy(r_z2ShadeDots, r_aliasShadeDots, sizeof(r_z2ShadeDots));
    }
} shadeTables;

float WordFloat(int32_t w) {
    float f;
    // A byte copy reads the bits as a float without breaking the aliasing rules, as a pointer cast
    // would.
    std::memcpy(&f, &w, 4);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

// Both ends are included, so RandTo(100) has 101 results. n must not be negative: -1 would divide
// by zero.
int RandTo(int n) {
    return Rand_Next() % (n + 1);
}

// Commands and poses are stored as byte offsets from the header, so they must stay in the same
// block of memory with it.
const int32_t *Commands(const AliasHeader *h) {
    return reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(h) + h->commands);
}
const AliasVertex *Pose(const AliasHeader *h, int pose) {
    // Poses lie one after another, numorder vertices each: with 100 per pose, pose 2 begins at
    // vertex 200. The pose is not checked here, so callers bring it into range first.
    return reinterpret_cast<const AliasVertex *>(reinterpret_cast<const byte *>(h) + h->posedata) +
           (size_t)pose * h->numorder;
}

// Pose numbers an entity kept from another model restart at the pose it shows now.
void KeepPosesInRange(const AliasHeader *h, ClientEntity *ent, int pose) {
    if (ent->pose1 < 0 || ent->pose1 >= h->numposes) ent->pose1 = pose;
    if (ent->pose2 < 0 || ent->pose2 >= h->numposes) ent->pose2 = pose;
}

// The two shading rows from the yaw: a negative or huge yaw still lands in 0..15.
void ChooseShadeRows(float yaw) {
    // With 16 rows, a yaw of 100 degrees gives 4.44: row 5 goes to r_shadedots, row 4 to
    // r_shadedots2, and the weight is 0.56 towards row 4.
    double y = std::fmod((double)yaw * ALIAS_SHADE_ROWS / 360.0, (double)ALIAS_SHADE_ROWS);
    if (!std::isfinite(y)) y = 0;
    if (y < 0) y += ALIAS_SHADE_ROWS;
    const double c = std::ceil(y), f = std::floor(y);
    // Above 15 the ceiling is 16, and the remainder wraps it to row 0.
    r_shadedots = r_aliasShadeDots[(int)c % ALIAS_SHADE_ROWS];
    r_shadedots2 = r_aliasShadeDots[(int)f % ALIAS_SHADE_ROWS];
    r_shadeweight = (float)(c - y);
}

void LightEntity(ClientEntity *ent) {
    if (ent->model->fullbright) {
        r_shadelight[0] = r_shadelight[1] = r_shadelight[2] = 1;
        return;
    }
    R_LightAtPoint(ent->origin);
    vec3_t c;
    VectorCopy(r_lightsample.color, c);
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        const DynamicLight &l = cl_dlights[i];
        // Lights whose time has run out stay in the array and are skipped.
        if (l.die < cl.time) continue;
        vec3_t d;
        VectorSubtract(ent->origin, l.origin, d);
        // The light falls off linearly: radius 300 at distance 100 adds 200 times its colour, and
        // beyond the radius nothing.
        const float add = l.radius - VectorLength(d);
        if (add > 0)
            for (int k = 0; k < 3; k++)
                c[k] += add * l.color[k];
    }
    for (int k = 0; k < 3; k++)
        c[k] *= 0.005f;
    // Averaging with the last stored colour makes light changes gradual: 1.0 after a stored 0.5
    // gives 0.75. Complete darkness skips this and applies at once, leaving the stored colour as
    // it was.
    if (c[0] != 0 || c[1] != 0 || c[2] != 0) {
        for (int k = 0; k < 3; k++) {
            c[k] = (c[k] + ent->shadecolor[k]) * 0.5f;
            ent->shadecolor[k] = c[k];
        }
    }
    VectorCopy(c, r_shadelight);
}

bool UsesBuiltinFxModel(const Model *m) {
    // The record's flag is cleared by every lookup; the name says which records stand on it.
    return m->builtinfx || !std::strncmp(m->name, "progs/fx_", 9);
}

bool IsPlayerEntity(const ClientEntity *ent) {
    // The pointer is tested against the array before the subtraction, which has meaning only
    // inside it. Entity 0 is not a player.
    if (ent < cl_entities || ent >= cl_entities + MAX_EDICTS_CL) return false;
    const int num = (int)(ent - cl_entities);
    return num >= 1 && num <= cl.maxclients && num <= MAX_PLAYER_SKINS;
}

void Bind(int texnum) {
    glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
}

} // namespace

void GL_DrawAliasBlendedFrame(int frame, AliasHeader *h, ClientEntity *ent) {
    float alpha = ent->alpha;
    // This effect draws a new opacity from 0 to 0.99 on each call, so the model flickers.
    if (ent->effects3 == 25) alpha = (Rand_Next() % 100) * 0.01f;
    if (frame < 0 || frame >= h->numframes) {
        Con_DevPrint("GL_DrawAliasBlendedFrame: no such frame %d\n", frame);
        frame = 0;
    }
    const AliasFrame &f = h->frames[frame];
    int pose = f.firstpose;
    float interval = 0.1f;
    if (f.numposes > 1) {
        interval = f.interval;
        // A group of poses runs on client time: at 1.25 seconds with an interval of 0.1, step 12
        // of a 5-pose group shows its pose 2.
        const double steps = std::floor(cl.time / interval);
        double within = std::fmod(steps, (double)f.numposes);
        // Written so that NaN also fails the test, as a zero interval would produce; negative time
        // ends at the first pose too.
        if (!(within >= 0 && within < f.numposes)) within = 0;
        pose += (int)within;
    }
    ent->frame_interval = interval;
    KeepPosesInRange(h, ent, pose);

    float blend;
    // While the target pose stays the same, blend grows from 0 to 1 over one interval. A second
    // call for the fullbright layer in the same frame comes here too, so it does not restart the
    // move.
    if (pose == ent->pose2) {
        blend = cl.paused ? 1 : (float)((host_realtime - ent->frame_start_time) * cv_slowmo.get() / interval);
        blend = std::clamp(blend, 0.0f, 1.0f);
    } else {
        // A new target begins where the last one ended: the old target becomes the start and the
        // clock restarts.
        ent->pose1 = ent->pose2;
        ent->pose2 = pose;
        ent->frame_start_time = (float)host_realtime;
        blend = 0;
    }

    const bool fullbright = ent->model->fullbright != 0;
    const bool jitter = ent->effects3 == 26;
    const AliasVertex *v1 = Pose(h, ent->pose1), *v2 = Pose(h, ent->pose2);
    const int32_t *cmd = Commands(h);
    for (;;) {
        // A positive count starts a strip, a negative one a fan, and zero ends the list. Two words
        // of texture coordinates follow for each vertex. The pose pointers run on across
        // primitives, since vertices are stored in command order.
        int count = *cmd++;
        if (!count) break;
        if (count < 0) {
            count = -count;
            glBegin(GL_TRIANGLE_FAN);
        } else {
            glBegin(GL_TRIANGLE_STRIP);
        }
        for (; count > 0; count--, cmd += 2, v1++, v2++) {
            if (fullbright) {
                glColor4f(1, 1, 1, alpha);
            } else {
                // Each yaw row is blended between the two poses first, then the two rows are mixed
                // by r_shadeweight, which smooths both movement and turning.
                float a =
                    r_shadedots[v1->normal] + (r_shadedots[v2->normal] - r_shadedots[v1->normal]) * blend;
                const float b =
                    r_shadedots2[v1->normal] + (r_shadedots2[v2->normal] - r_shadedots2[v1->normal]) * blend;
                if (a != b) a += (b - a) * r_shadeweight;
                const float va = jitter && blend > 0 ? 0.2f : alpha;
                glColor4f(a * r_shadelight[0], a * r_shadelight[1], a * r_shadelight[2], va);
            }
            glTexCoord2f(WordFloat(cmd[0]), WordFloat(cmd[1]));
            float p[3];
            for (int k = 0; k < 3; k++) {
                // The jitter takes 0, 1 or 2 off the factor for each axis separately, so at a
                // blend of 0.5 a coordinate may use 0.5, -0.5 or -1.5 and fly past its start pose.
                const float factor = jitter ? blend - (float)(Rand_Next() % 3) : blend;
                p[k] = v1->v[k] + (v2->v[k] - v1->v[k]) * factor;
            }
            glVertex3fv(p);
        }
        glEnd();
    }
    glColor4f(1, 1, 1, 1);
}

// Draws the same primitives as the body, flattened onto the ground below. It relies on the
// interval and start time that GL_DrawAliasBlendedFrame left in the entity, so that the shadow
// keeps step with the body.
void R_DrawAliasBlendedShadow(AliasHeader *h, int pose1, int pose2, ClientEntity *ent) {
    if (pose1 < 0 || pose1 >= h->numposes) pose1 = 0;
    if (pose2 < 0 || pose2 >= h->numposes) pose2 = 0;
    const float interval = ent->frame_interval > 0 ? ent->frame_interval : 0.1f;
    float blend = (float)((host_realtime - ent->frame_start_time) / interval);
    blend = std::clamp(blend, 0.0f, 1.0f);
    vec3_t end = {ent->origin[0], ent->origin[1], ent->origin[2] - 4096}, ground, n;
    CL_TraceLineWorld(end, ground, n, ent->origin);
    const float yaw = ent->angles[1] * (float)(M_PI / 180);
    const float s = std::sin(yaw), c = std::cos(yaw);
    const float height = ent->origin[2] - ground[2];
    const AliasVertex *v1 = Pose(h, pose1), *v2 = Pose(h, pose2);
    const int32_t *cmd = Commands(h);
    for (;;) {
        int count = *cmd++;
        if (!count) break;
        if (count < 0) {
            count = -count;
            glBegin(GL_TRIANGLE_FAN);
        } else {
            glBegin(GL_TRIANGLE_STRIP);
        }
        for (; count > 0; count--, cmd += 2, v1++, v2++) {
            const float x = (v1->v[0] + (v2->v[0] - v1->v[0]) * blend) * h->scale[0] + h->scale_origin[0];
            const float y = (v1->v[1] + (v2->v[1] - v1->v[1]) * blend) * h->scale[1] + h->scale_origin[1];
            // The vertex is turned by the yaw to find how far the sloping ground rises or falls
            // beneath it. On level ground, with normal (0, 0, 1), the other terms vanish and z is
            // just -height.
            const float z = n[0] * (s * y - c * x) - n[1] * (s * x + c * y) + (1 - n[2]) * 20 - height;
            glVertex3f(x, y, z);
        }
        glEnd();
    }
}

void R_DrawAliasEntity(ClientEntity *ent, int worldflag) {
    Model *m = ent->model;
    if (!m) return;
    vec3_t mins, maxs;
    VectorAdd(ent->origin, m->mins, mins);
    VectorAdd(ent->origin, m->maxs, maxs);
    if (m->effectkind) R_EntityEffects(ent);
    if (cv_gl_fademodels.get() != 0) {
        vec3_t d;
        VectorSubtract(ent->origin, viewpos, d);
        // Serves only as a cutoff: it reaches 0 at 1200 units from the view, and farther entities
        // get the mark that makes the next test return.
        const float alpha = 3 - VectorLength(d) / 400;
        if (alpha < 0) {
            ent->alpha = 0.1f;
            ent->effects3 = 54;
        } else {
            ent->effects3 = 0;
            if (ent->alpha > 1) ent->alpha = 1;
        }
    }
    if (ent->effects3 == 54) return;
    if (m->effectparam) R_QueueCorona(ent->origin, (float)m->effectparam, 0, 50, 255, 255, 255);
    if (UsesBuiltinFxModel(m)) {
        if (m->glowsize != 0) R_DrawModelGlowHalo(ent);
        return;
    }
    const float bubbles = cv_r_autobubbles.get();
    // A setting of 5 passes for results 0 to 4. The leaf lookup comes after the cheap random test
    // and needs a loaded world.
    if (bubbles != 0 && RandTo(100) < bubbles && cl.worldmodel) {
        const MapLeaf *leaf = Mod_PointInLeaf(ent->origin, cl.worldmodel);
        if (leaf && leaf->contents == CONTENTS_WATER) R_FxWaterBubble(ent->origin);
    }
    // Culling comes after the corona and bubbles, so those still appear for a body outside the
    // view.
    if (worldflag == 1 && R_BoxOutsideFrustum(mins, maxs)) return;

    LightEntity(ent);
    ChooseShadeRows(ent->angles[1]);

    // Fetched after the effects, which may load models of their own.
    void *data = Mod_Extradata(m);
    // The weapon model stands where the view puts it, unless its effect kind asks for smoothing.
    const bool plainTransform = worldflag != 1 && ent->effects3 != 51;
    // This format has its own drawer, and none of the skin or shadow code below applies to it.
    if (m->aliasformat == 2) {
        glPushMatrix();
        if (plainTransform)
            R_ApplyEntityTransform(ent, 0);
        else
            R_ApplyInterpolatedTransform(ent, 0);
        R_SetupZ2AliasFrame(ent, ent->frame, data);
        glPopMatrix();
        if (gl_glows.value != 0 && m->glowsize != 0) R_DrawModelGlowHalo(ent);
        return;
    }
    AliasHeader *h = static_cast<AliasHeader *>(data);
    c_alias_polys += h->numtris;

    // Remembered so that blending is left on afterwards if the caller had it on.
    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    if (plainTransform)
        R_ApplyEntityTransform(ent, 0);
    else
        R_ApplyInterpolatedTransform(ent, 0);
    // GL applies the scale to a vertex first and the offset second, which unpacks the stored
    // coordinates. The shadow does the same sum by hand.
    glTranslatef(h->scale_origin[0], h->scale_origin[1], h->scale_origin[2]);
    glScalef(h->scale[0], h->scale[1], h->scale[2]);

    int skin = ent->skin;
    if (skin < 0 || skin >= h->numskins) skin = 0;
    // Steps through four skin textures, 0.1 seconds each: at 1.35 seconds, 13.5 leaves 1.5 and
    // picks number 1.
    const int anim = (int)std::fmod(std::fabs(cl.time * 10), 4.0) & 3;
    int texture = h->skintex[skin][anim];
    if (IsPlayerEntity(ent) && ent->colormap != host_colormap && gl_nocolors.value == 0)
        texture = playertextures + (int)(ent - cl_entities) - 1;
    Bind(texture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (extra_fx.value != 0) glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    if (m->effectkind != 5 && m->drawbody) {
        GL_DrawAliasBlendedFrame(ent->frame, h, ent);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Replace mode ignores the vertex colour, so this second layer shows its texture unshaded
        // over the lit body.
        if (h->fbtex[skin][anim] && gl_fbr.value != 0) {
            Bind(h->fbtex[skin][anim]);
            GL_DrawAliasBlendedFrame(ent->frame, h, ent);
        }
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glPopMatrix();

    if (gl_glows.value != 0 && m->glowsize != 0) R_DrawModelGlowHalo(ent);

    if (r_shadows.value != 0 && !m->noshadow && m->drawbody) {
        vec3_t end = {ent->origin[0], ent->origin[1], ent->origin[2] - 4096}, ground, normal;
        CL_TraceLineWorld(end, ground, normal, ent->origin);
        // The shadow fades with the height of the model's lowest point: 30 units up takes off 0.5,
        // and an opaque model loses it at 60.
        float alpha = ent->alpha - (ent->origin[2] + m->mins[2] - ground[2]) / 60;
        // Soft shadows also weaken in dim light: 0.6 in each channel limits the opacity to 0.45.
        if (softshadow.value != 0)
            alpha = std::min(alpha, (r_shadelight[0] + r_shadelight[1] + r_shadelight[2]) / 4);
        // Far above the ground the formula turns negative: no shadow at all then.
        if (alpha > 0) {
            glPushMatrix();
            R_ApplyInterpolatedTransform(ent, 1);
            glDisable(GL_TEXTURE_2D);
            // The shadow is tested against depth but does not write it, so it cannot hide what is
            // drawn later.
            glDepthMask(GL_FALSE);
            glColor4f(0, 0, 0, std::min(alpha, 1.0f));
            R_DrawAliasBlendedShadow(h, ent->pose1, ent->pose2, ent);
            glColor4f(1, 1, 1, 1);
            glEnable(GL_TEXTURE_2D);
            glDepthMask(GL_TRUE);
            glPopMatrix();
        }
    }
    if (!blendWasOn) glDisable(GL_BLEND);
}
