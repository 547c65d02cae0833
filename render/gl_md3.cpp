// MD3 models: the unlit, uninterpolated drawer.
#include "render.h"
#include "render/md3.h"
#include "client.h"
#include "effects.h"
#include "platform/plat_files.h"
#include <GL/gl.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Drawing

void R_DrawMD3Entity(ClientEntity *ent) {
    Model *m = ent->model;
    if (!m) return;
    if (m->effectkind) R_EntityEffects(ent);
    if (m->effectparam) R_QueueCorona(ent->origin, (float)m->effectparam, 0, 50, 255, 255, 255);
    // Tested after the effects, so such an entity still gets its effects and corona but no mesh.
    if (ent->effects3 == 54) return;
    // Fetched after the effects, which may load models of their own.
    const MD3Model *h = static_cast<const MD3Model *>(Mod_Extradata(m));

    // Remembered so that blending is switched off at the end only if it was off on entry.
    const GLboolean blendWasOn = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, ent->alpha);
    // The entity's alpha reaches the texels only through modulation.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPushMatrix();
    R_ApplyInterpolatedTransform(ent, 0);
    const MD3Surface *surfs = MD3_Surfaces(h);
    for (int i = 0; i < h->numsurfaces; i++) {
        const MD3Surface &s = surfs[i];
        // Without a skin the remainder below would divide by zero, and without a frame there are
        // no vertices to show.
        if (s.numframes < 1 || s.numskins < 1) continue;
        // Skin numbers wrap around: with three skins, 4 selects 1. The remainder of a negative
        // number is negative, so -1 is raised to 2.
        int skin = ent->skin % s.numskins;
        if (skin < 0) skin += s.numskins;
        glBindTexture(GL_TEXTURE_2D, (unsigned)MD3_At<int32_t>(h, s.ofs_skins)[skin]);
        // The frame is held to the model's count, then to the surface's, which may be smaller:
        // frame 12 becomes 9 in a model of 10 and 7 in a surface of 8. The test for negatives
        // comes last, so it also catches a model count of 0.
        int frame = ent->frame < h->numframes ? ent->frame : h->numframes - 1;
        if (frame >= s.numframes) frame = s.numframes - 1;
        if (frame < 0) frame = 0;
        const float(*st)[2] = MD3_At<float[2]>(h, s.ofs_st);
        // Vertices are stored frame after frame: with 100 per frame, frame 2 starts at 200.
        // Texture coordinates are shared by all frames.
        const float(*xyz)[3] = MD3_At<float[3]>(h, s.ofs_verts) + (size_t)frame * s.numverts;
        const int32_t *tri = MD3_At<int32_t>(h, s.ofs_tris);
        glBegin(GL_TRIANGLES);
        for (int t = 0; t < 3 * s.numtris; t++) {
            glTexCoord2fv(st[tri[t]]);
            glVertex3fv(xyz[tri[t]]);
        }
        glEnd();
    }
    glPopMatrix();
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (!blendWasOn) glDisable(GL_BLEND);
}
