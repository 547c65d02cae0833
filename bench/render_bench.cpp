// Frames per second of the 3D view along a fixed camera path through the demo's test room (water
// pool, sky window), against a plain GL loop in the same run that draws exactly what the engine drew
// in each frame of the path: the same world polygons with the same textures and lightmaps in one
// multitexture pass, the fullbright layers, the two sky layers and the warped water, with no tree
// walk, no culling and no lightmap bookkeeping (the engine's visible set of each frame is recorded
// once beforehand). The window is small, so that the software rasteriser's fill does not hide the
// engine's own cost. Both sides are the best of several rounds.
#include "../platform/plat_video.h"
#include "client.h"
#include "core.h"
#include "mapc.h"
#include "render.h"
#include "server/sv_main.h"
#include "render/draw.h"
#include "render/rmain.h"
#include "render/rvars.h"
#include "render/sky.h"
#include "render/warp.h"

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int EnumOne(int i, int *w, int *h, int *bpp) {
    if (i != 0) return 0;
    *w = 160, *h = 120, *bpp = 32;
    return 1;
}
int TestAny(int, int, int) {
    return 1;
}
void Desktop(int *w, int *h) {
    PlatVideo_DesktopSize(w, h);
}
int NotPaletted() {
    return 0;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write((const char *)data.data(), (std::streamsize)data.size());
}

const int kFrames = 300;

// The camera path: a circle around the room's middle at eye height, turning once.
void PlaceCamera(int frame) {
    float a = (float)frame / kFrames * 2 * (float)M_PI;
    r_refdef.origin[0] = 120 * cosf(a);
    r_refdef.origin[1] = 120 * sinf(a);
    r_refdef.origin[2] = 80;
    r_refdef.angles[0] = 10;
    r_refdef.angles[1] = (float)frame / kFrames * 360;
    r_refdef.angles[2] = 0;
}

void SetView() {
    GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
    r_refdef.vrect_x = r_refdef.vrect_y = 0;
    r_refdef.vrect_width = vid.width;
    r_refdef.vrect_height = vid.height;
    r_refdef.fovx = 90;
    r_refdef.fovy = SCR_ComputeFovY(90, (float)vid.width, (float)vid.height);
}

// What the engine drew in one frame of the path.
struct FrameSet {
    std::vector<BrushSurface *> lit, sky, liquid;
};
std::vector<FrameSet> frameSets(kFrames);

// Called right after the engine's frame: the world surfaces its walk drew are those that visible
// leaves marked this frame and that face the eye.
void RecordFrame(Model *m, int frame) {
    FrameSet &set = frameSets[frame];
    set = {};
    for (int i = 0; i < m->numsurfaces; i++) {
        BrushSurface *s = &m->surfaces[i];
        if (s->vismark != r_framecount || !s->polys) continue;
        const float d = DotProduct(s->plane->normal, r_refdef.origin) - s->plane->dist;
        const bool back = (s->flags & SURF_PLANEBACK) != 0;
        if (!(s->flags & SURF_UNDERWATER) && back != (d < 0)) continue;
        if (s->flags & SURF_DRAWSKY)
            set.sky.push_back(s);
        else if (s->flags & SURF_DRAWTURB)
            set.liquid.push_back(s);
        else
            set.lit.push_back(s);
    }
}

void Polygon(const SurfacePoly *p, int coords) {
    glBegin(GL_POLYGON);
    for (int v = 0; v < p->numverts; v++) {
        glTexCoord2f(p->verts[v][coords], p->verts[v][coords + 1]);
        glVertex3fv(p->verts[v]);
    }
    glEnd();
}

// One sky layer: coordinates from the direction to the eye, squeezed in height, scrolled.
void SkyLayer(const BrushSurface *s, float scroll, float squeeze) {
    for (const SurfacePoly *p = s->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int v = 0; v < p->numverts; v++) {
            const float *x = p->verts[v];
            float d[3] = {x[0] - r_refdef.origin[0], x[1] - r_refdef.origin[1],
                          (x[2] - r_refdef.origin[2]) * squeeze};
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const float k = len > 0 ? 378 / len : 0;
            glTexCoord2f((scroll + d[0] * k) / 128, (scroll + d[1] * k) / 128);
            glVertex3fv(x);
        }
        glEnd();
    }
}

void ReferenceFrame(int frame) {
    const FrameSet &set = frameSets[frame];
    PlaceCamera(frame);
    glViewport(0, 0, vid_windowWidth, vid_windowHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double top = 4 * tan(r_refdef.fovy * M_PI / 360.0), aspect = (double)vid.width / vid.height;
    glFrustum(-top * aspect, top * aspect, -top, top, 4, 9900);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    glRotatef(-r_refdef.angles[0], 0, 1, 0);
    glRotatef(-r_refdef.angles[1], 0, 0, 1);
    glTranslatef(-r_refdef.origin[0], -r_refdef.origin[1], -r_refdef.origin[2]);
    glEnable(GL_DEPTH_TEST);
    for (BrushSurface *s : set.lit) {
        const BrushTexture *t = s->texproj->texture;
        qglSelectTexture(gl_textureUnit0);
        glBindTexture(GL_TEXTURE_2D, (unsigned)t->texnum);
        qglSelectTexture(gl_textureUnit1);
        glEnable(GL_TEXTURE_2D);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBindTexture(GL_TEXTURE_2D, (unsigned)(lightmap_textures + s->lightblock));
        glBegin(GL_POLYGON);
        for (int v = 0; v < s->polys->numverts; v++) {
            const float *p = s->polys->verts[v];
            qglMTexCoord2f(gl_textureUnit0, p[3], p[4]);
            qglMTexCoord2f(gl_textureUnit1, p[5], p[6]);
            glVertex3fv(p);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        qglSelectTexture(gl_textureUnit0);
        if (t->fbtexnum > 0 && gl_fbr.value != 0) {
            glBindTexture(GL_TEXTURE_2D, (unsigned)t->fbtexnum);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(GL_BLEND);
            Polygon(s->polys, 3);
            glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glDisable(GL_BLEND);
        }
    }
    if (!set.sky.empty() && r_dosky.value != 0) {
        glBindTexture(GL_TEXTURE_2D, (unsigned)sky_solidTexture);
        for (BrushSurface *s : set.sky)
            SkyLayer(s, R_SkyScroll(sv_skyvalue.value, host_realtime), sv_skydim.value);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, (unsigned)sky_alphaTexture);
        for (BrushSurface *s : set.sky)
            SkyLayer(s, R_SkyScroll(sv_skyspeedscale.value, host_realtime), sv_skyflattern.value);
        glDisable(GL_BLEND);
    }
    const float time = (float)host_realtime;
    for (BrushSurface *s : set.liquid) {
        glBindTexture(GL_TEXTURE_2D, (unsigned)s->texproj->texture->texnum);
        for (const SurfacePoly *p = s->polys; p; p = p->next) {
            glBegin(GL_POLYGON);
            for (int v = 0; v < p->numverts; v++) {
                const float *x = p->verts[v];
                glTexCoord2f((x[3] + R_WaveAt(x[4] * 0.125f + time)) * 0.015f,
                             (x[4] + R_WaveAt(x[3] * 0.125f + time)) * 0.015f);
                glVertex3fv(x);
            }
            glEnd();
        }
    }
}

} // namespace

int main() {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "sardovin_render_bench";
    std::filesystem::remove_all(dir);
    std::string source;
    {
        std::ifstream in(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
        source.assign(std::istreambuf_iterator<char>(in), {});
    }
    mapc::Result map = mapc::Compile(source, mapc::Options{});
    if (!map.ok) {
        fprintf(stderr, "map: %s\n", map.error.c_str());
        return 1;
    }
    WriteFile((dir / "maps/test1.bsp").string(), map.bsp);
    WriteFile((dir / "maps/test1.lit").string(), map.lit);

    static std::vector<byte> heap((size_t)64 << 20);
    static char a0[] = "", a1[] = "-window", a2[] = "-width", a3[] = "160", a4[] = "-height", a5[] = "120";
    static char *argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
    COM_SetupArgs(argv, 6);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    Cvar_RegisterVariable(&developer);
    Con_Setup();
    COM_AddSearchDirectory(dir.string().c_str());
    static byte palette[768];
    for (int i = 0; i < 768; i++)
        palette[i] = (byte)(i / 3);
    host_palette = palette;
    vid_modeSource = {EnumOne, TestAny, Desktop, NotPaletted};
    VID_Startup(palette);
    R_Startup();
    Cvar_RegisterVariable(&brightness); // the screen's, read by the view's blend
    Cvar_RegisterVariable(&dbrightness);
    Model *m = Mod_ForName("maps/test1.bsp", 1);
    cl.worldmodel = m;
    cl.model_precache[1] = m;
    R_PrepareNewMap();
    SetView();
    if (!gl_mtexable) {
        fprintf(stderr, "no multitexture\n");
        return 1;
    }

    // The engine's visible set of every frame, then both paths warmed and timed in turn.
    for (int f = 0; f < kFrames; f++) {
        PlaceCamera(f);
        cl_numvisedicts = 0;
        R_RenderView();
        RecordFrame(m, f);
    }
    size_t drawn[3] = {0, 0, 0};
    for (const FrameSet &set : frameSets) {
        drawn[0] += set.lit.size();
        drawn[1] += set.sky.size();
        drawn[2] += set.liquid.size();
    }
    if (!drawn[0] || !drawn[1] || !drawn[2]) {
        fprintf(stderr, "the path shows no %s\n", !drawn[0] ? "walls" : !drawn[1] ? "sky" : "water");
        return 1;
    }
    const int rounds = 10;
    double ours = 0, reference = 0;
    for (int r = 0; r < rounds; r++) {
        glFinish();
        double t0 = Now();
        for (int f = 0; f < kFrames; f++) {
            PlaceCamera(f);
            cl_numvisedicts = 0;
            R_RenderView();
        }
        glFinish();
        ours = std::max(ours, kFrames / (Now() - t0));
        t0 = Now();
        for (int f = 0; f < kFrames; f++)
            ReferenceFrame(f);
        glFinish();
        reference = std::max(reference, kFrames / (Now() - t0));
    }
    printf("bench render: ratio %.3f (%.1f fps vs %.1f fps drawing the same polygons at %ix%i; best of %i)\n",
           ours / reference, ours, reference, vid_windowWidth, vid_windowHeight, rounds);
    std::filesystem::remove_all(dir);
    return 0;
}
