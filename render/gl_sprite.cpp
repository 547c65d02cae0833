// Sprite models: the drawer picks the picture for the entity and the time and draws it as one quad.
#include "render.h"
#include "client.h"
#include "effects.h"
#include <GL/gl.h>
#include <cmath>
#include <cstddef>
#include <cstring>

// Draws a sprite entity as one textured quad that by default faces the viewer. R_DrawSpriteEntity
// checks the model, starts its side effects, asks R_PickSpriteFrame for the picture and changes
// the GL state around the quad. The picker returns a single picture or, for a group, the one whose
// time slot holds the entity's current time.
SpriteFrame *R_PickSpriteFrame(ClientEntity *ent) {
    const SpriteModel *sprite = static_cast<const SpriteModel *>(ent->model->cache.data);
    int f = ent->frame < 0 ? 0 : ent->frame % sprite->numframes;
    const SpriteFrameDesc &desc = sprite->frames[f];
    if (desc.type == 0) return static_cast<SpriteFrame *>(desc.frameptr);
    const SpriteGroup *group = static_cast<const SpriteGroup *>(desc.frameptr);
    const float total = group->intervals[group->numframes - 1];
    float t = ent->syncbase + (float)cl.time;
    // Wraps the time into one cycle. With end times 0.1, 0.2 and 0.3, a t of 0.75 becomes 0.15 and
    // the loop returns frame 1, the first one ending later.
    t = t - total * std::trunc(t / total);
    for (int j = 0; j < group->numframes - 1; j++)
        if (group->intervals[j] > t) return group->frames[j];
    return group->frames[group->numframes - 1];
}

void R_DrawSpriteEntity(ClientEntity *ent) {
    Model *m = ent->model;
    if (!m || m->type != mod_sprite || !m->cache.data) return;
    if (m->effectkind) R_EntityEffects(ent);
    if (m->effectparam) R_QueueCorona(ent->origin, (float)m->effectparam, 0, 50, 255, 255, 255);
    // Tested after the effects, so such an entity still gets its effects and corona without a
    // quad.
    if (ent->effects3 == 54) return;

    glDepthMask(GL_FALSE);
    const SpriteFrame *frame = R_PickSpriteFrame(ent);
    const SpriteModel *sprite = static_cast<const SpriteModel *>(m->cache.data);
    vec3_t forward, right, up;
    const float *uaxis = viewup, *vaxis = viewright;
    if (sprite->type == SPR_ORIENTED) {
        AnglesToVectors(ent->angles, forward, right, up);
        uaxis = up;
        vaxis = right;
    }
    // The line check runs for 52 only; 32 ignores depth unconditionally.
    const bool nodepth =
        ent->effects3 == 32 || (ent->effects3 == 52 && R_LineClear(viewpos, ent->origin) == 1);
    if (nodepth) glDisable(GL_DEPTH_TEST);

    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, ent->alpha);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, (unsigned)frame->texnum);
    const float s = ent->scale;
    // u runs along the up axis and v along the right axis; the corners go round the quad, as
    // GL_QUADS needs.
    struct Corner {
        float ts, tt, u, v;
    } corners[4] = {{0, 1, frame->down, frame->left},
                    {0, 0, frame->up, frame->left},
                    {1, 0, frame->up, frame->right},
                    {1, 1, frame->down, frame->right}};
    glBegin(GL_QUADS);
    for (const Corner &c : corners) {
        vec3_t p;
        for (int k = 0; k < 3; k++)
            p[k] = ent->origin[k] + c.u * s * uaxis[k] + c.v * s * vaxis[k];
        glTexCoord2f(c.ts, c.tt);
        glVertex3fv(p);
    }
    glEnd();

    if (nodepth) glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (!blendWasOn) glDisable(GL_BLEND);
}
