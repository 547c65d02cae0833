// The blended and special passes of the 3D view, read back from the frame drawn (before any swap):
// translucent water and brush entities, soft haze puffs, liquid faces of a brush entity, the sky
// layers of a version-30 map, the cloud plane, a weapon model of every model type and the
// checkerboard of a missing texture. The scene set-up draws with blending off, so each of these
// passes has to turn on what it needs.
#include "gl_pixels.h"
#include <gtest/gtest.h>

#include "image_writers.h"
#include "mapc.h"
#include "md3_writer.h"
#include "render2_env.h"
#include "spr_writer.h"

#include "effects.h"

#include <GL/gl.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using Rgb = glpixels::Rgb;

Model *LoadMap(const std::string &name, const std::vector<uint8_t> &bsp, const std::vector<uint8_t> &lit) {
    r2env::World &w = r2env::Start();
    r2env::WriteBytes(w.dir.file("maps/" + name + ".bsp"), bsp);
    if (!lit.empty()) r2env::WriteBytes(w.dir.file("maps/" + name + ".lit"), lit);
    Model *m = Mod_ForName(("maps/" + name + ".bsp").c_str(), 1);
    cl.worldmodel = cl.model_precache[1] = m;
    cl.model_precache[2] = nullptr;
    cl.maxclients = 1;
    R_PrepareNewMap();
    return m;
}

mapc::Result Compile(const std::string &source, int version = 29) {
    mapc::Options o;
    o.version = version;
    mapc::Result r = mapc::Compile(source, o);
    if (!r.ok) throw std::runtime_error(r.error);
    return r;
}

std::string DemoMap() {
    return testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
}

std::vector<uint8_t> SolidTga(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 8 * 8; i++)
        rgba.insert(rgba.end(), {r, g, b, a});
    return image::WriteTGA(8, 8, rgba.data(), 32, false);
}

struct PassesTest : ::testing::Test {
    r2env::World &w = r2env::Start();
    Model *world = nullptr;
    std::vector<ClientEntity *> ents;

    void SetUp() override {
        static Model *demo;
        if (!demo) {
            mapc::Result r = Compile(DemoMap());
            demo = LoadMap("test1", r.bsp, r.lit);
        }
        world = demo;
        cl.worldmodel = cl.model_precache[1] = world;
        R_PrepareNewMap();
        cl.time = 10;
        cl.oldtime = 10; // no particle moves or fades between the frames of a case
        cl.viewent = ClientEntity{};
        cl.stats[STAT_HEALTH] = 100;
        for (const char *name : {"r_cloudplane", "r_cloudz", "r_cloudscale", "chase_active"})
            if (!Cvar_Find(name)) Cvar_SetOrCreate(name, "0");
        Cvar_Set("r_cloudplane", "0");
        Cvar_Set("r_wateralpha", "1");
        Cvar_Set("gl_particles", "1");
        Cvar_Set("r_drawviewmodel", "1");
        gl_particle_limiter.value = 0;
        R_FxClear();
    }
    void TearDown() override {
        cl.viewent = ClientEntity{};
        cl_numvisedicts = 0;
        R_FxClear();
    }

    // One frame from the eye, with the listed entities; the picture stays in the back buffer.
    void View(float x, float y, float z, float pitch, float yaw) {
        GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
        r_refdef.vrect_x = r_refdef.vrect_y = 0;
        r_refdef.vrect_width = vid.width;
        r_refdef.vrect_height = vid.height;
        r_refdef.fovx = 90;
        r_refdef.fovy = SCR_ComputeFovY(90, (float)vid.width, (float)vid.height);
        r_refdef.origin[0] = x, r_refdef.origin[1] = y, r_refdef.origin[2] = z;
        r_refdef.angles[0] = pitch, r_refdef.angles[1] = yaw, r_refdef.angles[2] = 0;
        cl_numvisedicts = 0;
        for (ClientEntity *e : ents)
            cl_visedicts[cl_numvisedicts++] = e;
        R_RenderView();
        glFinish();
    }
    // Two frames: the first of a changed scene settles the light styles and lightmaps.
    void View2(float x, float y, float z, float pitch, float yaw) {
        View(x, y, z, pitch, yaw);
        View(x, y, z, pitch, yaw);
    }
    static Rgb Centre(int half = 6) {
        return glpixels::MeanAround(vid_windowWidth / 2, vid_windowHeight / 2, half);
    }
    void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        r2env::WriteBytes(w.dir.file(name), bytes);
    }
};

TEST_F(PassesTest, TranslucentWaterShowsThePoolBelow) {
    // Straight down onto the pool of the demo room; the top of the view shows the floor beside it.
    View2(-64, -64, 200, 90, 0);
    const Rgb opaque = Centre();
    const Rgb floorOutside = glpixels::MeanAround(vid_windowWidth / 2, 8, 4);
    Cvar_Set("r_wateralpha", "0.3");
    View(-64, -64, 200, 90, 0);
    const Rgb clear = Centre();

    EXPECT_GT(std::abs(clear.sum() - opaque.sum()) + std::abs(clear.b - opaque.b), 30)
        << opaque.r << " " << opaque.g << " " << opaque.b << " vs " << clear.r << " " << clear.g << " "
        << clear.b;
    // Where no water is, nothing changes; and blending is off again for what follows.
    EXPECT_TRUE(glpixels::MeanAround(vid_windowWidth / 2, 8, 4) == floorOutside);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(PassesTest, HazePuffEdgesLieBetweenItsCentreAndTheWall) {
    View(0, 0, 100, 0, 0);
    // The wall behind, along the row through the middle.
    const int cx = vid_windowWidth / 2, cy = vid_windowHeight / 2;
    std::vector<Rgb> wall;
    for (int dx = 0; dx < 60; dx++)
        wall.push_back(glpixels::MeanAround(cx + dx, cy, 0));
    // A green puff of the soft "particle" blob, 100 units ahead: its quad is about 96 pixels wide.
    HazeParticle *p = R_FxAlloc();
    ASSERT_NE(p, nullptr);
    p->texture = R_FxTexture(FXTEX_PARTICLE);
    p->origin[0] = 100, p->origin[1] = 0, p->origin[2] = 100;
    p->size = 20;
    p->alpha = 255;
    p->color[0] = 0, p->color[1] = 255, p->color[2] = 0;
    p->contents = CONTENTS_EMPTY;
    p->die = 1000;
    View(0, 0, 100, 0, 0);
    // A pixel between the puff's centre colour and the wall it covers, on every channel, and near
    // to neither.
    const Rgb centre = glpixels::MeanAround(cx, cy, 0);
    auto distance = [](const Rgb &a, const Rgb &b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    auto within = [](int v, int a, int b) { return v >= std::min(a, b) - 6 && v <= std::max(a, b) + 6; };
    int between = 0;
    for (int dx = 0; dx < 60; dx++) {
        const Rgb c = glpixels::MeanAround(cx + dx, cy, 0), &b = wall[dx];
        if (within(c.r, centre.r, b.r) && within(c.g, centre.g, b.g) && within(c.b, centre.b, b.b) &&
            distance(c, b) > 20 && distance(c, centre) > 20)
            between++;
    }
    EXPECT_GT(distance(centre, wall[0]), 150);
    // A hard-edged square would jump from its centre colour straight to the wall.
    EXPECT_GE(between, 8) << centre.r << " " << centre.g << " " << centre.b;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(PassesTest, TranslucentBrushEntityShowsWhatLiesBehind) {
    // The demo door in its doorway, solid and then half translucent, against the closet behind.
    View2(0, 0, 60, 0, 90);
    const Rgb open = Centre();
    static ClientEntity door;
    door = ClientEntity{};
    door.model = Mod_ForName("*1", 1);
    ASSERT_EQ(door.model->type, mod_brush);
    door.alpha = 1;
    door.scale = 1;
    ents = {&door};
    View2(0, 0, 60, 0, 90);
    const Rgb closed = Centre();
    door.alpha = 0.5f;
    View(0, 0, 60, 0, 90);
    const Rgb half = Centre();
    ents.clear();
    ASSERT_GT(closed.sum(), open.sum() + 20);
    EXPECT_GT(half.sum(), open.sum() + 5) << open.sum() << " " << half.sum() << " " << closed.sum();
    EXPECT_LT(half.sum(), closed.sum() - 5) << open.sum() << " " << half.sum() << " " << closed.sum();
}

const char kTankRoom[] = R"(
{
"classname" "worldspawn"
"light" "60"
brush solid -256 -256 -16  256 256 0  floor1
brush solid -256 -256 256  256 256 272  ceil1
brush solid -272 -256 0  -256 256 256  wall1
brush solid 256 -256 0  272 256 256  wall1
brush solid -256 -272 0  256 -256 256  wall1
brush solid -256 256 0  256 272 256  wall1
}
{
"classname" "func_door"
"angle" "-1"
brush water -32 -64 0  32 64 96  *water1
}
{
"classname" "func_wall"
brush sky -32 -64 0  32 64 96  sky1
}
{
"classname" "light"
"origin" "0 0 200"
"light" "400"
}
{
"classname" "info_player_start"
"origin" "-160 0 24"
}
)";

TEST_F(PassesTest, BrushEntitiesDrawTheirLiquidAndSkyFaces) {
    mapc::Result r = Compile(kTankRoom);
    LoadMap("tank", r.bsp, r.lit);
    View2(-160, 0, 48, 0, 0);
    const Rgb wall = Centre();
    struct Case {
        const char *model;
        int flag;
    };
    // A door holding water, and a wall of sky.
    for (const Case &c : {Case{"*1", SURF_DRAWTURB}, Case{"*2", SURF_DRAWSKY}}) {
        SCOPED_TRACE(c.model);
        Model *m = Mod_ForName(c.model, 1);
        ASSERT_EQ(m->type, mod_brush);
        int faces = 0;
        for (int i = 0; i < m->modelnumsurfaces; i++)
            if (m->surfaces[m->modelfirstsurface + i].flags & c.flag) faces++;
        ASSERT_GT(faces, 0) << "the fixture's entity has such faces";
        static ClientEntity ent;
        ent = ClientEntity{};
        ent.model = m;
        ent.alpha = 1;
        ent.scale = 1;
        ents = {&ent};
        View2(-160, 0, 48, 0, 0);
        const Rgb seen = Centre();
        EXPECT_GT(seen.b, seen.r + 20) << seen.r << " " << seen.g << " " << seen.b;
        EXPECT_FALSE(seen == wall);
        if (c.flag == SURF_DRAWTURB) {
            // Translucent water inside the door lets the far wall through, part way.
            Cvar_Set("r_wateralpha", "0.3");
            View(-160, 0, 48, 0, 0);
            const Rgb seeThrough = Centre();
            Cvar_Set("r_wateralpha", "1");
            EXPECT_FALSE(seeThrough == seen);
            EXPECT_LT(seeThrough.b - seeThrough.r, seen.b - seen.r);
        }
    }
    ents.clear();
}

TEST_F(PassesTest, AVersion30MapShowsItsSkyLayers) {
    // Layers of a plain white sky first, as a start-up without any sky leaves them; the v30 map's
    // own sky must replace them.
    std::vector<byte> white(256 * 128 * 4, 255);
    R_BuildSkyLayers(white.data(), 4);
    mapc::Result r = Compile(DemoMap(), 30);
    LoadMap("test1_30", r.bsp, {});
    ASSERT_TRUE(cl.worldmodel->bsp30);
    View2(0, 0, 100, -90, 0);
    const Rgb sky = Centre();
    const Rgb ceiling = glpixels::MeanAround(vid_windowWidth / 2, 20, 6);
    EXPECT_LT(sky.sum(), 600) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(sky.b, sky.r + 20) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(ceiling.sum(), 30);
}

TEST_F(PassesTest, TheCloudPlaneCoversTheSkyWhenEnabled) {
    Write("textures/clouds.tga", SolidTga(250, 40, 40, 200));
    R_FxLoadTextures();
    ASSERT_NE(fx_cloudtexture, 0);
    Cvar_Set("r_cloudz", "200");
    Cvar_Set("r_cloudscale", "32000");
    View2(0, 0, 100, -90, 0);
    const Rgb sky = Centre();
    r2env::Output().clear();
    Cvar_Set("r_cloudplane", "1");
    View(0, 0, 100, -90, 0);
    const Rgb clouds = Centre();
    EXPECT_EQ(r2env::Output().find("no cloud tex"), std::string::npos);
    EXPECT_GT(clouds.r, sky.r + 60) << clouds.r << " " << clouds.g << " " << clouds.b;
    // Blended by the image's alpha: the sky still shows a little.
    EXPECT_GT(clouds.b, 0);
    EXPECT_NE(clouds.b, 40 * 200 / 255);
    // Without an image the plane is off and says so.
    std::remove(w.dir.file("textures/clouds.tga").c_str());
    R_FxLoadTextures();
    EXPECT_EQ(fx_cloudtexture, 0);
    View(0, 0, 100, -90, 0);
    EXPECT_NE(r2env::Output().find("no cloud tex\n"), std::string::npos);
    EXPECT_TRUE(Centre() == sky);
    Cvar_Set("r_cloudplane", "0");
}

TEST_F(PassesTest, AMirrorBlendsItsTextureOverTheReflection) {
    mapc::Result r = Compile(r2env::kMirrorRoom);
    LoadMap("mirror", r.bsp, r.lit);
    // The mirror's own texture by r_mirroralpha x 2/3 over the reflected room: a different alpha
    // gives a different picture.
    std::vector<Rgb> seen;
    for (const char *alpha : {"0.9", "0.3", "0.02"}) {
        Cvar_Set("r_mirroralpha", alpha);
        View2(-64, 0, 64, 0, 0);
        seen.push_back(Centre(10));
    }
    Cvar_Set("r_mirroralpha", "1");
    EXPECT_FALSE(seen[0] == seen[1]);
    EXPECT_FALSE(seen[1] == seen[2]);
    EXPECT_FALSE(seen[0] == seen[2]);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

md3::Model RedBox() {
    md3::Model m;
    m.surfaces.push_back(md3::Box("body", "progs/vw_red.tga", {-8, -8, -8}, {8, 8, 8}));
    return m;
}

TEST_F(PassesTest, TheWeaponModelIsDrawnByItsType) {
    Write("progs/vw_red.tga", SolidTga(230, 20, 20));
    Write("progs/v_box.md3", md3::Write(RedBox()));
    const int red = palette::Nearest(w.palette, 230, 20, 20);
    spr::Sprite sprite;
    sprite.frames.push_back({{spr::Solid(32, 32, (uint8_t)red)}, {}});
    Write("progs/v_flat.spr", spr::Write(sprite));
    View(0, 0, 100, 0, 0);
    const Rgb wall = Centre();
    for (const char *name : {"progs/v_box.md3", "progs/v_flat.spr"}) {
        SCOPED_TRACE(name);
        Model *m = Mod_ForName(name, 1);
        ASSERT_NE(m, nullptr);
        cl.viewent = ClientEntity{};
        cl.viewent.model = m;
        cl.viewent.origin[0] = 40, cl.viewent.origin[2] = 100;
        cl.viewentity = 1;
        View(0, 0, 100, 0, 0);
        const Rgb weapon = Centre();
        EXPECT_GT(weapon.r, weapon.g + 60) << weapon.r << " " << weapon.g << " " << weapon.b;
        EXPECT_FALSE(weapon == wall);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(PassesTest, AMissingTextureShowsTheCheckerboard) {
    mapc::Result r = Compile(kTankRoom);
    mapc::BspFile bsp;
    std::string error;
    ASSERT_TRUE(mapc::ReadBsp(r.bsp, bsp, error)) << error;
    int wall = -1;
    for (size_t i = 0; i < bsp.textures.size(); i++)
        if (bsp.textures[i].name == "wall1") wall = (int)i;
    ASSERT_GE(wall, 0);
    // The texture lump's offset of the wall texture becomes -1: the texture is missing.
    const size_t at = bsp.lumpOffset[mapc::kLumpTextures] + 4 + 4 * (size_t)wall;
    for (int k = 0; k < 4; k++)
        r.bsp.at(at + k) = 0xff;
    LoadMap("nowall", r.bsp, r.lit);
    // Near the east wall: its checks of 8 units are some 25 pixels wide.
    View2(150, 0, 100, 0, 0);
    int dark = 0, bright = 0;
    for (int x = 40; x < vid_windowWidth - 40; x += 8) {
        const int s = glpixels::MeanAround(x, vid_windowHeight / 2, 2).sum();
        if (s < 40) dark++;
        if (s > 200) bright++;
    }
    EXPECT_GT(dark, 3);
    EXPECT_GT(bright, 3);
}

} // namespace
