// MD2 models: the drawer with 0.1 s frame interpolation, the second shading table and a projected
// shadow.
#include "render.h"
#include "render/md2.h"
#include "render/rvars.h"
#include "client.h"
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Draws a model as a blend of two key frames, then its flattened shadow. R_SetupZ2AliasFrame is
// the entry: it picks both frames and the blend from state kept in the entity, sets the GL state
// and passes the same pair to the model and shadow drawers, so the two stay in step. Both walk one
// command list whose texture coordinates are float bits stored in integer words, hence the byte
// copy here in place of a conversion. The shading rows, light colour and light sample are read
// from globals that must be set before.
float WordFloat(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

// The row of the second shading table that matches the row the alias drawer chose in the first.
const float *Z2Row(const float *mdlrow) {
    // Recovers the row number from the pointer's distance into the first table, at 256 entries a
    // row: an offset of 512 is row 2. A result outside the table falls back to row 0.
    ptrdiff_t row = (mdlrow - &r_aliasShadeDots[0][0]) / 256;
    if (row < 0 || row >= ALIAS_SHADE_ROWS) row = 0;
    return r_z2ShadeDots[row];
}

// Each frame has its own scale and translation, so the packed coordinates are unpacked before they
// are mixed. With 3 in the first frame, 5 in the second and a blend of 0.25, the result is 3.5.
void Lerp(const Z2Frame *f1, const Z2Vertex *v1, const Z2Frame *f2, const Z2Vertex *v2, float blend,
          float out[3]) {
    for (int k = 0; k < 3; k++)
        out[k] = (1 - blend) * (v1->v[k] * f1->scale[k] + f1->translate[k]) +
                 blend * (v2->v[k] * f2->scale[k] + f2->translate[k]);
}

int ClampFrame(const Z2Model *h, int frame) {
    return frame >= 0 && frame < h->numframes ? frame : 0;
}

} // namespace

void R_DrawZ2AliasFrame(const Z2Model *h, ClientEntity *ent, int prevframe, int curframe, float blend) {
    const Z2Frame *f1 = Z2_Frame(h, ClampFrame(h, prevframe)), *f2 = Z2_Frame(h, ClampFrame(h, curframe));
    const Z2Vertex *verts1 = Z2_FrameVerts(f1), *verts2 = Z2_FrameVerts(f2);
    const bool fullbright = ent->model && ent->model->fullbright;
    const float *row1 = Z2Row(r_shadedots), *row2 = Z2Row(r_shadedots2);
    const float ambient = r_ambient2.value;
    const float alpha = ent->alpha;
    const int32_t *cmd = Z2_Commands(h);
    for (;;) {
        // A positive count starts a strip, a negative one a fan, and 0 ends the list, which is the
        // loop's only stop: -5 is a fan of five vertices. Each vertex takes three words: two
        // texture coordinates and an index used in both frames.
        int count = *cmd++;
        if (!count) break;
        if (count < 0) {
            count = -count;
            glBegin(GL_TRIANGLE_FAN);
        } else {
            glBegin(GL_TRIANGLE_STRIP);
        }
        for (; count > 0; count--, cmd += 3) {
            const Z2Vertex *v1 = &verts1[cmd[2]], *v2 = &verts2[cmd[2]];
            if (fullbright) {
                glColor4f(1, 1, 1, alpha);
            } else {
                // The shade is first blended between the normals of the two frames inside each
                // table row, then between the two rows by r_shadeweight: 0.8 and 1.0 with weight
                // 0.25 give 0.85.
                float a = row1[v1->normal] + (row1[v2->normal] - row1[v1->normal]) * blend;
                const float b = row2[v1->normal] + (row2[v2->normal] - row2[v1->normal]) * blend;
                if (a != b) a += (b - a) * r_shadeweight;
                const float s = ambient * a;
                glColor4f(s * r_shadelight[0], s * r_shadelight[1], s * r_shadelight[2], alpha);
            }
            glTexCoord2f(WordFloat(cmd[0]), WordFloat(cmd[1]));
            float p[3];
            Lerp(f1, v1, f2, v2, blend, p);
            glVertex3fv(p);
        }
        glEnd();
    }
}

void R_DrawZ2AliasShadow(ClientEntity *ent, const Z2Model *h, int prevframe, int curframe, float blend) {
    const Z2Frame *f1 = Z2_Frame(h, ClampFrame(h, prevframe)), *f2 = Z2_Frame(h, ClampFrame(h, curframe));
    const Z2Vertex *verts1 = Z2_FrameVerts(f1), *verts2 = Z2_FrameVerts(f2);
    const float height = ent->origin[2] - r_lightsample.point[2];
    const float pitch = ent->angles[0], roll = ent->angles[2];
    const int32_t *cmd = Z2_Commands(h);
    for (;;) {
        int count = *cmd++;
        if (!count) break;
        if (count < 0) {
            count = -count;
            glBegin(GL_TRIANGLE_FAN);
        } else {
            glBegin(GL_TRIANGLE_STRIP);
        }
        for (; count > 0; count--, cmd += 3) {
            float p[3];
            Lerp(f1, &verts1[cmd[2]], f2, &verts2[cmd[2]], blend, p);
            // The vertex's own height is thrown away. With the matrix at the entity's origin, 1 -
            // height lies one unit above the sampled ground point, so height 24 gives -23. Pitch
            // and roll tilt this flat sheet: at p[0] 10 and pitch 5 it sinks by 1.
            p[2] = 1 - height - p[0] * pitch * 0.02f - p[1] * roll * 0.02f;
            glVertex3fv(p);
        }
        glEnd();
    }
}

void R_SetupZ2AliasFrame(ClientEntity *ent, int frame, void *data) {
    const Z2Model *h = static_cast<const Z2Model *>(data);
    if (frame < 0 || frame >= h->numframes) {
        Con_DevPrint("R_SetupZ2AliasFrame: no such frame %d\n", frame);
        frame = 0;
    }

    float blend = 0;
    // The stored frame numbers belong to another model, so both are set to the new frame and
    // nothing is blended from the old ones.
    if (ent->z2model != ent->model) {
        ent->z2frame1 = ent->z2frame2 = frame;
        ent->z2start = cl.time;
        ent->z2model = ent->model;
    } else if (frame == ent->z2frame2) {
        // A change takes 0.1 s: 0.03 s after it began the blend is 0.3. The clamp holds it at 1
        // afterwards, and at 0 if the clock steps back.
        blend = (float)std::clamp((cl.time - ent->z2start) * 10, 0.0, 1.0);
    } else {
        // The old target becomes the starting pose, and the blend stays 0 for this draw.
        ent->z2frame1 = ent->z2frame2;
        ent->z2frame2 = frame;
        ent->z2start = cl.time;
    }

    // A skin number the model lacks shows its first skin.
    const int skin = ent->skin >= 0 && ent->skin < h->numskins ? ent->skin : 0;
    glBindTexture(GL_TEXTURE_2D, (unsigned)h->skins[skin]);
    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Shading and alpha travel in the vertex colour, which affects the texels only in this mode.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    R_DrawZ2AliasFrame(h, ent, ent->z2frame1, ent->z2frame2, blend);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    const Model *m = ent->model;
    if (r_shadows.value != 0 && m && !m->noshadow) {
        vec3_t end = {ent->origin[0], ent->origin[1], ent->origin[2] - 4096}, ground, normal;
        CL_TraceLineWorld(end, ground, normal, ent->origin);
        // The shadow fades with the gap between the model's lowest point and the ground: for an
        // opaque entity, 10 units give 0.5 and 20 give none. A model sunk into the ground goes
        // above 1, hence the min below.
        const float alpha = ent->alpha - (m->mins[2] + ent->origin[2] - ground[2]) / 20;
        // Far above the ground the formula turns negative: no shadow at all then.
        if (alpha > 0) {
            glPushMatrix();
            glDisable(GL_TEXTURE_2D);
            // The shadow writes no depth, so it can't hide what is drawn later.
            glDepthMask(GL_FALSE);
            glColor4f(0, 0, 0, std::min(alpha, 1.0f));
            R_DrawZ2AliasShadow(ent, h, ent->z2frame1, ent->z2frame2, blend);
            glDepthMask(GL_TRUE);
            glEnable(GL_TEXTURE_2D);
            glPopMatrix();
        }
    }
    glColor4f(1, 1, 1, 1);
    if (!blendWasOn) glDisable(GL_BLEND);
}
