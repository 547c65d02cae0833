// Frames per second of the 3D view along a fixed camera path through the demo map, against a plain
// GL loop that draws the same surface polygons with the same textures and lightmaps in the same run
// (no tree walk, no culling, no lightmap bookkeeping).
#include "../platform/plat_video.h"
#include "client.h"
#include "core.h"
#include "mapc.h"
#include "render.h"
#include "render/rvars.h"

#include <GL/gl.h>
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
    *w = 640, *h = 480, *bpp = 32;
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

// The reference: every lightmapped surface polygon of the map each frame, multitextured.
void ReferenceFrame(Model *m, int frame) {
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
    for (int i = 0; i < m->numsurfaces; i++) {
        BrushSurface *s = &m->surfaces[i];
        if (!s->polys || (s->flags & (SURF_DRAWSKY | SURF_DRAWTURB))) continue;
        qglSelectTexture(gl_textureUnit0);
        glBindTexture(GL_TEXTURE_2D, (unsigned)s->texproj->texture->texnum);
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
    static char a0[] = "", a1[] = "-window", a2[] = "-width", a3[] = "640", a4[] = "-height", a5[] = "480";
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

    // Warm both paths, then time them in turn.
    for (int f = 0; f < 20; f++) {
        PlaceCamera(f);
        R_RenderView();
        ReferenceFrame(m, f);
    }
    glFinish();
    double t0 = Now();
    for (int f = 0; f < kFrames; f++) {
        PlaceCamera(f);
        cl_numvisedicts = 0;
        R_RenderView();
    }
    glFinish();
    double ours = kFrames / (Now() - t0);
    t0 = Now();
    for (int f = 0; f < kFrames; f++)
        ReferenceFrame(m, f);
    glFinish();
    double reference = kFrames / (Now() - t0);
    printf("bench render: ratio %.3f (%.1f fps vs %.1f fps)\n", ours / reference, ours, reference);
    std::filesystem::remove_all(dir);
    return 0;
}
