// Surface polygons vertex by vertex against a real GL context: the grid subdivision of sky and
// liquid faces, the liquid warp with its automatic effects, the blended redraw passes and the
// grass, steam and letter spawners. Drawn vertices are read back through GL feedback mode.
#include <gtest/gtest.h>

#include "client/cl_tent.h"
#include "effects.h"
#include "render2_env.h"

#include <GL/gl.h>
#include <cmath>
#include <cstddef>
#include <map>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

std::map<std::string, int> &Spawns() {
    static std::map<std::string, int> m;
    return m;
}
std::vector<std::vector<float>> &SpawnPoints() {
    static std::vector<std::vector<float>> p;
    return p;
}
void CountSpawn(const char *name, const float *p, float) {
    Spawns()[name]++;
    SpawnPoints().push_back({p[0], p[1], p[2]});
}

void RegisterWarpCvars() {
    static bool done;
    if (done) return;
    done = true;
    if (!Cvar_Find("gl_subdivide_size")) Cvar_RegisterVariable(&gl_subdivide_size);
    for (Cvar *v : {&r_autolava, &r_autohell, &r_autotele, &r_autofogwater, &r_autobubbleglobal, &r_autograss,
                    &r_grassdensity, &r_grasspeed})
        Cvar_RegisterVariable(v);
}

// A map of one face: its vertices in order, edges from each to the next, forward references.
struct FaceModel {
    Model model = {};
    std::vector<float> verts;
    std::vector<MapEdge> edges;
    std::vector<int> refs;
    TexProjection proj = {};
    BrushTexture texture = {};
    BrushSurface surf = {};
    explicit FaceModel(const std::vector<std::array<float, 3>> &points) {
        edges.push_back({{0, 0}});
        for (size_t i = 0; i < points.size(); i++) {
            for (float c : points[i])
                verts.push_back(c);
            edges.push_back({{(uint16_t)i, (uint16_t)((i + 1) % points.size())}});
            refs.push_back((int)i + 1);
        }
        std::snprintf(model.name, sizeof model.name, "%s", "face");
        model.vertices = (float(*)[3])verts.data();
        model.numvertices = (int)points.size();
        model.edges = edges.data();
        model.numedges = (int)edges.size();
        model.edgerefs = refs.data();
        model.numedgerefs = (int)refs.size();
        proj.axes[0][0] = 1;
        proj.axes[1][1] = 1;
        proj.axes[0][3] = 1000; // offsets are not part of a warp polygon's coordinates
        proj.texture = &texture;
        surf.texproj = &proj;
        surf.firstedge = 0;
        surf.numedges = (int)points.size();
        surf.flags = SURF_DRAWTURB;
    }
    void Split() {
        loadmodel = &model;
        surf.polys = nullptr;
        R_SplitWarpSurface(&surf);
    }
    std::vector<SurfacePoly *> Polys() const {
        std::vector<SurfacePoly *> v;
        for (SurfacePoly *p = surf.polys; p; p = p->next)
            v.push_back(p);
        return v;
    }
};

std::vector<std::array<float, 3>> Rect(float x0, float y0, float x1, float y1, float z = 0) {
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

// Vertices drawn while `draw` runs, in window coordinates, with their texture coordinates.
struct Captured {
    float x, y, z, s, t;
};
template <class F> std::vector<Captured> Feedback(F draw) {
    static std::vector<float> buffer(1 << 18);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    int n = glRenderMode(GL_RENDER);
    std::vector<Captured> out;
    for (int i = 0; i < n;) {
        int token = (int)buffer[i++];
        if (token == GL_POLYGON_TOKEN) {
            int count = (int)buffer[i++];
            for (int k = 0; k < count; k++, i += 11)
                out.push_back({buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 7], buffer[i + 8]});
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i++;
        } else {
            break;
        }
    }
    return out;
}

// The distinct vertices of a capture (the driver may hand polygons back as triangles).
std::vector<Captured> Unique(const std::vector<Captured> &all) {
    std::vector<Captured> out;
    for (const Captured &c : all) {
        bool seen = false;
        for (const Captured &o : out)
            seen = seen || (std::fabs(o.x - c.x) < 1e-3f && std::fabs(o.y - c.y) < 1e-3f &&
                            std::fabs(o.z - c.z) < 1e-6f);
        if (!seen) out.push_back(c);
    }
    return out;
}

// The world y of a captured vertex under FlatView (it becomes the depth).
float WorldY(const Captured &c) {
    return (2 * c.z - 1) * 10000;
}

// The polygon vertex drawn at a captured position.
const float *Source(const BrushSurface &surf, const Captured &c) {
    for (SurfacePoly *p = surf.polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++)
            if (std::fabs(p->verts[i][0] - c.x) < 0.01f && std::fabs(p->verts[i][1] - WorldY(c)) < 0.05f)
                return p->verts[i];
    return nullptr;
}

// World units map 1:1 to window pixels; world z becomes window y, so a height change shows in y.
void FlatView() {
    glViewport(0, 0, vid_windowWidth, vid_windowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, vid_windowWidth, 0, vid_windowHeight, -10000, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 200, 0);
    glRotatef(-90, 1, 0, 0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
}

struct WarpTest : ::testing::Test {
    r2env::World &world = r2env::Start();
    void SetUp() override {
        RegisterWarpCvars();
        Spawns().clear();
        SpawnPoints().clear();
        r_surfaceEffectHook = CountSpawn;
        Cvar_Set("gl_subdivide_size", "128");
        for (const char *v : {"r_autolava", "r_autohell", "r_autotele", "r_autofogwater",
                              "r_autobubbleglobal", "r_wave", "mod_zwater"})
            Cvar_Set(v, "0");
        R_ResetFireSpawnCounter();
        host_realtime = 0;
    }
    void TearDown() override {
        r_surfaceEffectHook = nullptr;
        glEnable(GL_DEPTH_TEST);
    }
};

TEST_F(WarpTest, LongWaterFaceIsCutOnceAcrossItsLength) {
    FaceModel f(Rect(0, 0, 256, 16));
    f.Split();
    std::vector<SurfacePoly *> polys = f.Polys();
    ASSERT_EQ(polys.size(), 2u);
    for (SurfacePoly *p : polys) {
        EXPECT_EQ(p->numverts, 4);
        float minx = 1e9f, maxx = -1e9f;
        for (int i = 0; i < p->numverts; i++) {
            minx = std::min(minx, p->verts[i][0]);
            maxx = std::max(maxx, p->verts[i][0]);
            // s and t are the plain dot products; lightmap coordinates are 0.
            EXPECT_EQ(p->verts[i][3], p->verts[i][0]);
            EXPECT_EQ(p->verts[i][4], p->verts[i][1]);
            EXPECT_EQ(p->verts[i][5], 0);
            EXPECT_EQ(p->verts[i][6], 0);
        }
        EXPECT_EQ(maxx - minx, 128);
        EXPECT_EQ(p->flags, 0);
    }

    // A face under 16 units in every direction is never cut, at any grid size.
    for (const char *size : {"128", "8", "0", "-5"}) {
        Cvar_Set("gl_subdivide_size", size);
        FaceModel small(Rect(3, 3, 18, 17));
        small.Split();
        EXPECT_EQ(small.Polys().size(), 1u) << size;
    }
    // A grid of 0 or below cuts as at 8 (pieces of 8 units), and ends.
    Cvar_Set("gl_subdivide_size", "0");
    FaceModel wide(Rect(0, 0, 64, 16));
    wide.Split();
    EXPECT_EQ(wide.Polys().size(), 16u);
}

TEST_F(WarpTest, AVertexOnTheCutIsInBothHalves) {
    FaceModel f({{0, 0, 0}, {256, 0, 0}, {128, 64, 0}});
    f.Split();
    std::vector<SurfacePoly *> polys = f.Polys();
    ASSERT_EQ(polys.size(), 2u);
    for (SurfacePoly *p : polys) {
        EXPECT_EQ(p->numverts, 3);
        int apex = 0, foot = 0;
        for (int i = 0; i < p->numverts; i++) {
            apex += p->verts[i][0] == 128 && p->verts[i][1] == 64;
            foot += p->verts[i][0] == 128 && p->verts[i][1] == 0;
        }
        EXPECT_EQ(apex, 1);
        EXPECT_EQ(foot, 1);
    }
    // The grid snaps the cut to the line nearest the middle: a face from 0 to 200 is cut at 128.
    FaceModel off(Rect(0, 0, 200, 16));
    off.Split();
    std::vector<SurfacePoly *> halves = off.Polys();
    ASSERT_EQ(halves.size(), 2u);
    std::vector<float> widths;
    for (SurfacePoly *p : halves) {
        float minx = 1e9f, maxx = -1e9f;
        for (int i = 0; i < p->numverts; i++)
            minx = std::min(minx, p->verts[i][0]), maxx = std::max(maxx, p->verts[i][0]);
        widths.push_back(maxx - minx);
    }
    std::sort(widths.begin(), widths.end());
    EXPECT_EQ(widths, (std::vector<float>{72, 128}));
}

TEST_F(WarpTest, TooManyVerticesEndTheProgram) {
    std::vector<float> v(61 * 3);
    for (int i = 0; i < 61; i++) {
        v[i * 3] = (float)std::cos(i * 0.1) * 4;
        v[i * 3 + 1] = (float)std::sin(i * 0.1) * 4;
    }
    try {
        R_SplitPolygon(61, v.data());
        FAIL() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(std::string(e.message), "numverts = 61");
    }
    // A face with more edges than the collection holds stops before reading them.
    std::vector<std::array<float, 3>> ring;
    for (int i = 0; i < 70; i++)
        ring.push_back({(float)std::cos(i * 0.09) * 4, (float)std::sin(i * 0.09) * 4, 0});
    FaceModel big(ring);
    try {
        big.Split();
        FAIL() << "no fatal error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(std::string(e.message), "numverts = 70");
    }
    // Sixty vertices are fine.
    FaceModel sixty(std::vector<std::array<float, 3>>(ring.begin(), ring.begin() + 60));
    sixty.Split();
    EXPECT_EQ(sixty.Polys().size(), 1u);
}

TEST_F(WarpTest, BadEdgeReferencesAndPositionsAreRefused) {
    FaceModel f(Rect(0, 0, 16, 16));
    f.refs[2] = 99;
    EXPECT_THROW(f.Split(), HostErrorException);
    // Positions far outside any map, or not numbers, would cut without a useful end.
    for (float bad : {1e30f, -70000.0f, NAN, INFINITY}) {
        FaceModel g(Rect(0, 0, 16, 16));
        g.verts[4] = bad;
        EXPECT_THROW(g.Split(), HostErrorException) << bad;
    }
    // Far out, but inside: cut on the same grid (bounds beyond 9999 units are the vertices' own).
    FaceModel edge(Rect(-65536, -65536, 65536, -65520));
    edge.Split();
    EXPECT_EQ(edge.Polys().size(), 1024u);
    FaceModel far(Rect(20096, 20000, 20352, 20016));
    far.Split();
    EXPECT_EQ(far.Polys().size(), 2u);
    vec3_t mins, maxs;
    const float one[3] = {-12000, 15000, 3};
    R_PolyBounds(1, mins, maxs, one);
    EXPECT_EQ(mins[0], -12000);
    EXPECT_EQ(maxs[1], 15000);
    R_PolyBounds(0, mins, maxs, one);
    EXPECT_EQ(mins[0], 9999);
    EXPECT_EQ(maxs[0], -9999);
}

TEST_F(WarpTest, LiquidVerticesAreWarpedAndLiftedAsAsked) {
    FaceModel f(Rect(0, 0, 64, 64));
    std::snprintf(f.texture.name, sizeof f.texture.name, "%s", "*water1");
    f.Split();
    FlatView();
    host_realtime = 0.75;
    std::vector<Captured> flat = Unique(Feedback([&] { R_DrawTurbulentPolys(&f.surf); }));
    ASSERT_EQ(flat.size(), 4u);
    for (const Captured &c : flat) {
        EXPECT_NEAR(c.y, 200, 0.01); // z 0 drawn at its true height
        const float *v = Source(f.surf, c);
        ASSERT_NE(v, nullptr) << c.x << " " << WorldY(c);
        // s' = (s + wave(t / 8 + time)) * 0.015, with s, t the world x, y here.
        float x = v[0], y = v[1];
        float s = (x + r_turbsin[Q_FloatToInt((y * 0.125 + 0.75) * 40.74365894697049) & 255]) * 0.015f;
        float t = (y + r_turbsin[Q_FloatToInt((x * 0.125 + 0.75) * 40.74365894697049) & 255]) * 0.015f;
        EXPECT_NEAR(c.s, s, 1e-4) << x << " " << y;
        EXPECT_NEAR(c.t, t, 1e-4) << x << " " << y;
    }
    Cvar_Set("mod_zwater", "10");
    std::vector<Captured> lifted = Unique(Feedback([&] { R_DrawTurbulentPolys(&f.surf); }));
    ASSERT_EQ(lifted.size(), 4u);
    for (const Captured &c : lifted)
        EXPECT_NEAR(c.y, 210, 0.01);
    // r_wave moves the height by up to r_wave.
    Cvar_Set("mod_zwater", "0");
    Cvar_Set("r_wave", "8");
    float most = 0;
    for (int frame = 0; frame < 20; frame++) {
        host_realtime = frame * 0.37;
        for (const Captured &c : Feedback([&] { R_DrawTurbulentPolys(&f.surf); }))
            most = std::max(most, std::fabs(c.y - 200));
    }
    EXPECT_GT(most, 0.5f);
    EXPECT_LE(most, 8.01f);
}

// A liquid of many vertices drawn for many frames, counting the effects it spawns.
struct LiquidRun {
    FaceModel face{Rect(0, 0, 1024, 1024)};
    LiquidRun(const char *name) {
        std::snprintf(face.texture.name, sizeof face.texture.name, "%s", name);
        face.texture.nodraw = !std::strncmp(name, "*no_draw", 8);
        face.texture.lavafx = !std::strncmp(name, "*lava_fx", 8);
        face.Split();
    }
    int Vertices() const {
        int n = 0;
        for (SurfacePoly *p : face.Polys())
            n += p->numverts;
        return n;
    }
    std::vector<Captured> Run(int frames) {
        std::vector<Captured> all;
        for (int i = 0; i < frames; i++) {
            std::vector<Captured> c = Feedback([&] { R_DrawTurbulentPolys(&face.surf); });
            all.insert(all.end(), c.begin(), c.end());
        }
        return all;
    }
};

TEST_F(WarpTest, NoDrawAndLetterLiquidsSpawnButAreNeverDrawn) {
    FlatView();
    Rand_Seed(3);
    LiquidRun nodraw("*no_draw");
    EXPECT_EQ(nodraw.Vertices(), 64 * 4);
    EXPECT_TRUE(nodraw.Run(40).empty());
    // Its nodraw counts as waterfx: mist with r_autofogwater 0, about 1 in 256 per vertex.
    EXPECT_GT(Spawns()["R_FxDarkGroundMist"], 10);
    EXPECT_LT(Spawns()["R_FxDarkGroundMist"], 100);

    Spawns().clear();
    Cvar_Set("r_autobubbleglobal", "1");
    LiquidRun letter("*lur_rain");
    EXPECT_TRUE(letter.Run(100).empty());
    // Letter r: a rain drop about 1 in 512 per vertex; bubbles 10 in 500.
    EXPECT_GT(Spawns()["R_FxFallingDrop"], 15);
    EXPECT_LT(Spawns()["R_FxFallingDrop"], 120);
    EXPECT_GT(Spawns()["R_FxWaterBubble"], 300);
    EXPECT_EQ(Spawns().count("R_FxDarkGroundMist"), 0u);

    // A plain water texture is drawn and, with every switch off, spawns nothing.
    Spawns().clear();
    Cvar_Set("r_autobubbleglobal", "0");
    LiquidRun water("*water1");
    EXPECT_FALSE(water.Run(1).empty());
    EXPECT_TRUE(Spawns().empty());
}

TEST_F(WarpTest, TextureClassesPickTheirAutomaticEffects) {
    struct Case {
        const char *name;
        const char *cvar, *value;
        const char *expected, *absent;
    } cases[] = {
        {"*tele1", "r_autotele", "1", "R_FxImplosion", "R_FxConvergeFlashBeams"},
        {"*tele1", "r_autotele", "3", "R_FxConvergeFlashBeams", "R_FxImplosion"},
        // telefx with r_autotele 0: not exactly 1, so the flash beams
        {"*tele_fx1", "r_autotele", "0", "R_FxConvergeFlashBeams", "R_FxImplosion"},
        {"*water1", "r_autofogwater", "1", "R_FxDarkGroundMist", "R_FxTintedGroundFog"},
        {"*waterfx5", "r_autofogwater", "0", "R_FxTintedGroundFog", "R_FxDarkGroundMist"},
        {"*lava_fx1", "r_autolava", "0", "R_FxLavaFlame", "R_FxDarkGroundMist"},
        {"*slime1", "r_autofogwater", "0", nullptr, "R_FxDarkGroundMist"},
    };
    FlatView();
    for (const Case &c : cases) {
        Rand_Seed(4);
        Spawns().clear();
        Cvar_Set(c.cvar, c.value);
        LiquidRun run(c.name);
        run.face.texture.telefx = !std::strncmp(c.name, "*tele_fx", 8);
        run.face.texture.waterfx = !std::strncmp(c.name, "*waterfx", 8);
        for (int i = 0; i < 3; i++)
            run.face.texture.fxcolor[i] = 40 * i;
        run.Run(30);
        if (c.expected) {
            EXPECT_GT(Spawns()[c.expected], 0) << c.name << " " << c.value;
        }
        EXPECT_EQ(Spawns().count(c.absent), 0u) << c.name << " " << c.value;
        Cvar_Set(c.cvar, "0");
    }
}

TEST_F(WarpTest, FireSpawnsStopAtTheLimitPerMap) {
    FlatView();
    Rand_Seed(5);
    Cvar_Set("r_autohell", "3");
    LiquidRun lava("*lava1");
    lava.Run(400);
    EXPECT_EQ(r_fireSpawnCount, 3);
    EXPECT_EQ(Spawns()["CL_NewProjectile"], 3);
    R_ResetFireSpawnCounter();
    EXPECT_EQ(r_fireSpawnCount, 0);
    Cvar_Set("r_autohell", "0");
}

TEST_F(WarpTest, LavaFlamesAndHazeFollowRAutolava) {
    FlatView();
    Rand_Seed(9);
    r_surfaceEffectHook = [](const char *name, const float *p, float value) {
        CountSpawn(name, p, value);
        if (!std::strcmp(name, "R_FxLavaFlame")) SpawnPoints().push_back({-1, value, 0});
    };
    Cvar_Set("r_autolava", "1");
    LiquidRun lava("*lava1");
    lava.Run(20);
    EXPECT_GT(Spawns()["R_FxLavaFlame"], 100);
    EXPECT_EQ(Spawns().count("R_FxGroundHaze"), 0u);
    for (const auto &p : SpawnPoints()) {
        if (p[0] == -1) {
            EXPECT_TRUE(p[1] == 0 || p[1] == 1) << p[1];
        }
    }
    // At 2 the flames come with ground haze.
    Spawns().clear();
    Cvar_Set("r_autolava", "2");
    lava.Run(40);
    EXPECT_GT(Spawns()["R_FxGroundHaze"], 3);
    EXPECT_GT(Spawns()["R_FxLavaFlame"], Spawns()["R_FxGroundHaze"] * 10);
}

TEST_F(WarpTest, SurfaceLettersPickTheirEffect) {
    struct Case {
        int letter;
        const char *spawner;
    } cases[] = {{'r', "R_FxFallingDrop"}, {'s', "R_FxSnowFlake"}, {'l', "R_FxLightStreak"},
                 {'p', "R_FxTintedSpray"}, {'x', nullptr},         {'d', nullptr}};
    Rand_Seed(1);
    for (const Case &c : cases) {
        Spawns().clear();
        vec3_t p = {100, 100, 100};
        int n = c.letter == 'd' ? 1 : 50;
        for (int i = 0; i < n; i++)
            R_SurfaceEffectByCode(c.letter, p);
        if (c.spawner)
            EXPECT_EQ(Spawns()[c.spawner], 50) << (char)c.letter;
        else
            EXPECT_LE(Spawns().size(), c.letter == 'd' ? 1u : 0u) << (char)c.letter;
    }
    // The jitter of r moves the caller's point by -16..15 per axis.
    vec3_t p = {0, 0, 0};
    R_SurfaceEffectByCode('r', p);
    for (float c : p) {
        EXPECT_GE(c, -16);
        EXPECT_LE(c, 15);
    }
}

TEST_F(WarpTest, RedrawPassesUseTheirCoordinatesAndRestoreTheState) {
    FaceModel f(Rect(0, 0, 64, 64));
    f.Split();
    FlatView();
    glDisable(GL_BLEND);
    // Passes with no texture draw nothing.
    int savedDetail = fx_detailtexture, savedShiny = draw_shinyTexture;
    fx_detailtexture = 0;
    draw_shinyTexture = 0;
    EXPECT_TRUE(Feedback([&] {
                    R_DetailPass(&f.surf);
                    R_CausticsPass(&f.surf);
                    R_OverlayTexturePass(0, &f.surf, 2);
                }).empty());
    // gl_detailscale 4.9 repeats the detail texture 4 times per texture unit.
    fx_detailtexture = char_texture;
    draw_shinyTexture = char_texture;
    Cvar_Set("gl_detailscale", "4.9");
    std::vector<Captured> detail = Unique(Feedback([&] { R_DetailPass(&f.surf); }));
    ASSERT_EQ(detail.size(), 4u);
    for (const Captured &c : detail) {
        const float *v = Source(f.surf, c);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(c.s, 4 * v[3]);
        EXPECT_FLOAT_EQ(c.t, 4 * v[4]);
    }
    std::vector<Captured> overlay =
        Unique(Feedback([&] { R_OverlayTexturePass(char_texture, &f.surf, 0.5f); }));
    ASSERT_EQ(overlay.size(), 4u);
    for (const Captured &c : overlay)
        EXPECT_FLOAT_EQ(c.s, 0.5f * Source(f.surf, c)[3]);
    std::vector<Captured> caustic = Unique(Feedback([&] { R_CausticsPass(&f.surf); }));
    ASSERT_EQ(caustic.size(), 4u);
    for (const Captured &c : caustic) {
        const float *v = Source(f.surf, c);
        EXPECT_NEAR(c.s, (v[3] + R_WaveAt(0.5f * v[4])) * -0.0234375f, 1e-4);
    }

    for (auto pass : {+[](BrushSurface *s) { R_CausticsPass(s); }, +[](BrushSurface *s) { R_DetailPass(s); },
                      +[](BrushSurface *s) { R_OverlayTexturePass(char_texture, s, 1); }}) {
        glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
        pass(&f.surf);
        GLint src = 0, dst = 0, env = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(src, GL_SRC_ALPHA);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(env, GL_REPLACE);
        EXPECT_EQ(colour[0], 1);
        EXPECT_EQ(colour[3], 1);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
    // The environment map: nothing while gl_envmap is 0; else the direction from the eye through
    // the vertex under the saved world matrix (here a shift of 100 along y).
    Cvar_Set("gl_envmap", "0");
    EXPECT_TRUE(Feedback([&] { R_EnvMapPass(&f.surf); }).empty());
    Cvar_Set("gl_envmap", "1");
    float saved[16];
    std::memcpy(saved, r_worldmatrix, sizeof saved);
    std::memset(r_worldmatrix, 0, sizeof r_worldmatrix);
    r_worldmatrix[0] = r_worldmatrix[5] = r_worldmatrix[10] = r_worldmatrix[15] = 1;
    r_worldmatrix[13] = 100;
    std::vector<Captured> env = Unique(Feedback([&] { R_EnvMapPass(&f.surf); }));
    ASSERT_EQ(env.size(), 4u);
    for (const Captured &c : env) {
        const float *v = Source(f.surf, c);
        ASSERT_NE(v, nullptr);
        float len = std::sqrt(v[0] * v[0] + (v[1] + 100) * (v[1] + 100) + v[2] * v[2]);
        EXPECT_NEAR(c.s, v[0] / len, 1e-5);
        EXPECT_NEAR(c.t, (v[1] + 100) / len, 1e-5);
    }
    Cvar_Set("gl_envmap", "0");
    std::memcpy(r_worldmatrix, saved, sizeof saved);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    fx_detailtexture = savedDetail;
    draw_shinyTexture = savedShiny;
}

TEST_F(WarpTest, GrassStandsAtFixedVerticesAndSteamRises) {
    FaceModel f(Rect(0, 0, 512, 512));
    f.Split();
    Model grass = {};
    grass.numframes = 4;
    Cvar_Set("r_autograss", "1");
    Cvar_Set("r_grasspeed", "10");
    cl.time = 1.25;
    // Density -1: every vertex has grass, 1 above its corner; density 2: none.
    Spawns().clear();
    SpawnPoints().clear();
    CL_ClearTempEffects();
    cl_numvisedicts = 0;
    R_SpawnSurfaceGrass(&f.surf, &grass, -1);
    int vertices = 0;
    for (SurfacePoly *p : f.Polys())
        vertices += p->numverts;
    EXPECT_EQ(Spawns()["CL_NewEffectEntity"], vertices);
    for (const auto &p : SpawnPoints())
        EXPECT_EQ(p[2], 2) << "the grass stands 2 above a floor at 0";
    Spawns().clear();
    R_SpawnSurfaceGrass(&f.surf, &grass, 2);
    EXPECT_EQ(Spawns().count("CL_NewEffectEntity"), 0u);
    // The same vertices get the same grass every frame.
    Cvar_Set("r_grassdensity", "0.5");
    fx_grassmodel = &grass;
    SpawnPoints().clear();
    R_SpawnSurfaceGrass2(&f.surf);
    std::vector<std::vector<float>> first = SpawnPoints();
    SpawnPoints().clear();
    R_SpawnSurfaceGrass2(&f.surf);
    EXPECT_EQ(SpawnPoints(), first);
    EXPECT_GT(first.size(), 0u);
    EXPECT_LT(first.size(), (size_t)vertices);
    // Each stands still with a fixed yaw and an animation phase inside the model's frames.
    for (int i = 0; i < cl_numvisedicts; i++) {
        const ClientEntity *e = cl_visedicts[i];
        EXPECT_EQ(e->model, &grass);
        EXPECT_GE(e->frame, 0);
        EXPECT_LT(e->frame, 4);
        EXPECT_EQ(e->angles[0], 0);
        EXPECT_LE(std::fabs(e->angles[1]), 360);
    }
    // No model or r_autograss 0: nothing.
    Spawns().clear();
    Cvar_Set("r_autograss", "0");
    R_SpawnSurfaceGrass2(&f.surf);
    R_SpawnSurfaceGrass(&f.surf, &grass, -1);
    EXPECT_TRUE(Spawns().empty());
    fx_grassmodel = nullptr;
    Cvar_Set("r_autograss", "1");
    // Ground steam: one vertex in 64.
    Rand_Seed(2);
    Spawns().clear();
    for (int i = 0; i < 100; i++)
        R_SurfaceRandomEffect(&f.surf);
    EXPECT_NEAR(Spawns()["R_FxGroundSteam"] / (100.0 * vertices), 1.0 / 64, 0.006);
    cl.time = 0;
}

} // namespace
