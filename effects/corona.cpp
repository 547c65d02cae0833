// The corona list: queued by any light source during the frame, drawn once by the scene with a
// visibility trace per corona, then freed unless persistent. And the glow halo of alias models.
#include "effects.h"
#include "effects/corona.h"
#include "effects/haze.h"
#include "client.h"
#include "render.h"
#include "render/rvars.h"
#include <GL/gl.h>
#include <cmath>

// Keeps a fixed table of glows that callers fill and the scene pass works through, and draws a
// separate cone-shaped halo around models. Queueing claims a free slot; the draw pass releases it,
// tests visibility and hands what is left to the quad routine. Slot 0 takes no part in queueing or
// drawing. The halo shares no data with the table, but both drawing routines change global GL
// state and must put back what later drawing expects.
Corona r_coronas[MAX_CORONAS];

namespace {

byte ColorByte(float v) {
    // The mask wraps instead of clamping: 255 stays 255 but 256 becomes 0, so colours have to
    // arrive within 0 to 255.
    return (byte)(Q_FloatToInt(v) & 255);
}

} // namespace

void R_QueueCoronaTex(const vec3_t origin, float size, int type, float alpha, float red, float green,
                      float blue, int texture) {
    // The search runs downwards and stops before slot 0. When no slot is free the loop simply ends
    // and the corona is dropped.
    for (int i = MAX_CORONAS - 1; i >= 1; i--) {
        Corona *c = &r_coronas[i];
        if (c->inuse) continue;
        VectorCopy(origin, c->origin);
        c->size = Q_FloatToInt(size);
        c->type = type;
        c->alpha = Q_FloatToInt(alpha);
        c->color[0] = ColorByte(red);
        c->color[1] = ColorByte(green);
        c->color[2] = ColorByte(blue);
        c->texture = texture;
        c->inuse = 1;
        return;
    }
}

void R_QueueCorona(const vec3_t origin, float size, int type, float alpha, float red, float green,
                   float blue) {
    R_QueueCoronaTex(origin, size, type, alpha, red, green, blue, fx_textures[FXTEX_FGLOW]);
}

void R_ClearCoronas() {
    for (Corona &c : r_coronas)
        c = Corona{};
}

void R_DrawCoronas() {
    // While the flares are off nothing is drawn and nothing freed.
    if (r_drawflares.value == 0) return;
    for (int i = 1; i < MAX_CORONAS; i++) {
        Corona *c = &r_coronas[i];
        if (!c->inuse) continue;
        // Released before the trace, so a hidden corona gives its slot back too. Moved below the
        // continue, blocked coronas would pile up until the table is full.
        if (c->type != CORONA_PERSISTENT) c->inuse = 0;
        // Only a result of exactly 1 counts as a clear view. CORONA_UNTESTED skips the trace
        // through the short circuit.
        if (c->type != CORONA_UNTESTED &&
            CL_TraceSegment(r_refdef.origin, c->origin, nullptr, nullptr, 1) != 1)
            continue;
        R_DrawCoronaQuad(c);
    }
}

void R_DrawCoronaQuad(const Corona *c) {
    vec3_t r, u, a, b, cc, d;
    // The corners lie 0.75 from the centre along each view axis and glScalef multiplies them by
    // the size, so size 300 reaches 225 units each way.
    VectorScale(viewright, 0.75f, r);
    VectorScale(viewup, 0.75f, u);
    for (int i = 0; i < 3; i++) {
        a[i] = r[i] + u[i];
        b[i] = r[i] - u[i];
        cc[i] = -(r[i] + u[i]);
        d[i] = u[i] - r[i];
    }
    const bool depth = c->type == CORONA_DEPTH;
    // Fog would mix its colour into the dark texels, and additive blending would then show the
    // square of the quad.
    if (gl_fogenable.value != 0) glDisable(GL_FOG);
    glEnable(GL_DITHER);
    // Without the depth test, geometry close to the light cannot cut into the quad; only
    // CORONA_DEPTH keeps it.
    if (!depth) glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, (GLuint)c->texture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The liquids before may leave blending off; the glow needs it and gives the state back as found.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4ub(c->color[0], c->color[1], c->color[2], (GLubyte)(c->alpha & 255));
    glPushMatrix();
    glTranslatef(c->origin[0], c->origin[1], c->origin[2]);
    glScalef((float)c->size, (float)c->size, (float)c->size);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3fv(a);
    glTexCoord2f(0, 0);
    glVertex3fv(b);
    glTexCoord2f(1, 0);
    glVertex3fv(cc);
    glTexCoord2f(1, 1);
    glVertex3fv(d);
    glEnd();
    glPopMatrix();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blend) glDisable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    if (!depth) glEnable(GL_DEPTH_TEST);
    if (gl_fogenable.value != 0) glEnable(GL_FOG);
}

void R_DrawModelGlowHalo(ClientEntity *ent) {
    if (!ent || !ent->model) return;
    const Model *m = ent->model;
    const float radius = m->glowsize;
    if (gl_fogenable.value != 0) glDisable(GL_FOG);
    vec3_t delta;
    VectorSubtract(ent->origin, r_refdef.origin, delta);
    const float dist = VectorLength(delta);
    // From inside the glow there is nothing to see of it.
    if (dist <= radius) {
        // Fog was already switched off above, so this early exit has to restore it.
        if (gl_fogenable.value != 0) glEnable(GL_FOG);
        return;
    }
    // With depth writes off the halo does not hide anything drawn behind it later.
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glBegin(GL_TRIANGLE_FAN);
    vec3_t centre;
    // Pulled one radius towards the viewer, so the fan forms a cone with its tip facing the eye.
    VectorMA(ent->origin, -radius, viewforward, centre);
    if (m->effectkind == 15) {
        centre[2] += 4;
        // This reduces to 0.75 * dist / 1024, so the glow brightens with distance: 0.375 at 512
        // units, 0.75 at 1024.
        float h = 0.75f * (1 - (1024 - dist) / 1024);
        glColor3f(h, 0.7f * h, 0.4f * h);
    } else {
        glColor3fv(m->glowcolor);
    }
    glVertex3fv(centre);
    // A black rim adds nothing under GL_ONE, GL_ONE, so the colour fades out from the centre to
    // the edge.
    glColor3f(0, 0, 0);
    // Seventeen points bound sixteen sectors of 22.5 degrees; the last one, at -360, repeats the
    // first and closes the fan.
    for (int i = 0; i <= 16; i++) {
        float a = (float)(-i * 22.5 * M_PI / 180);
        float s = radius * sinf(a), co = radius * cosf(a);
        glVertex3f(ent->origin[0] + viewup[0] * s + viewright[0] * co,
                   ent->origin[1] + viewup[1] * s + viewright[1] * co,
                   ent->origin[2] + viewup[2] * s + viewright[2] * co);
    }
    glEnd();
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blend) glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    if (gl_fogenable.value != 0) glEnable(GL_FOG);
}
