// The sky against a real GL context: the two layers cut from a sky texture, the scroll period, the
// weather rates per sky vertex, the skybox faces with their fallbacks and the `loadsky` command,
// the skybox script and its cycle, the six faces around the viewer and the demo map's sky window.
#include "gl_pixels.h"
#include <gtest/gtest.h>

#include "image_writers.h"
#include "mapc.h"
#include "render2_env.h"

#include <GL/gl.h>
#include <cmath>
#include <cstddef>
#include <map>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using r2env::Output;

std::map<std::string, int> &Spawns() {
    static std::map<std::string, int> m;
    return m;
}
void CountSpawn(const char *name, const float *, float) {
    Spawns()[name]++;
}

// The server's sky and weather variables, registered once (the server start-up owns them).
void RegisterSkyCvars() {
    static bool done;
    if (done) return;
    done = true;
    if (!Cvar_Find("gl_subdivide_size")) Cvar_RegisterVariable(&gl_subdivide_size);
    for (Cvar *v : {&sv_skyvalue, &sv_skydim, &sv_skyspeedscale, &sv_skyflattern, &r_autorain, &r_autosnow,
                    &r_autometeor, &r_autolightday, &r_autozing})
        Cvar_RegisterVariable(v);
}

std::vector<uint8_t> SolidTga(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return image::WriteTGA(8, 8, px.data(), 32, false);
}

std::vector<byte> ReadTexture(int texnum) {
    std::vector<byte> px(SKY_LAYER_SIZE * SKY_LAYER_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

const byte *PaletteColour(int index) {
    return (const byte *)&vid_paletteTable[index];
}

using Rgb = glpixels::Rgb;
Rgb Pixel(int x, int y, int half = 3) {
    return glpixels::MeanAround(x, y, half);
}

void SetView(float x, float y, float z, float pitch, float yaw) {
    GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
    r_refdef.vrect_x = r_refdef.vrect_y = 0;
    r_refdef.vrect_width = vid.width;
    r_refdef.vrect_height = vid.height;
    r_refdef.fovx = 90;
    r_refdef.fovy = SCR_ComputeFovY(90, (float)vid.width, (float)vid.height);
    r_refdef.origin[0] = x, r_refdef.origin[1] = y, r_refdef.origin[2] = z;
    r_refdef.angles[0] = pitch, r_refdef.angles[1] = yaw, r_refdef.angles[2] = 0;
    VectorCopy(r_refdef.origin, viewpos);
}

struct SkyTest : ::testing::Test {
    r2env::World &world = r2env::Start();
    void SetUp() override {
        RegisterSkyCvars();
        Spawns().clear();
        r_surfaceEffectHook = CountSpawn;
        cl_skyboxname[0] = 0;
        skybox_scriptLoaded = 0;
        std::memset(skybox_entries, 0, sizeof skybox_entries);
        skybox_entryCount = skybox_current = 0;
        skybox_nextSwitch = 0;
        for (const char *v : {"r_autorain", "r_autosnow", "r_autometeor", "r_autolightday", "r_autozing"})
            Cvar_Set(v, "0");
        Cvar_Set("sv_skyvalue", "1");
        Cvar_Set("sv_skydim", "32");
    }
    void TearDown() override { r_surfaceEffectHook = nullptr; }
    void WriteFaces(const std::string &dir, const std::string &name, uint8_t base) {
        for (int i = 0; i < SKYBOX_FACES; i++)
            r2env::WriteBytes(world.dir.file(dir + name + sky_faceSuffixes[i] + ".tga"),
                              SolidTga((uint8_t)(base + 20 * i), 10, 200));
    }
};

TEST_F(SkyTest, EightBitSkyCutsIntoASolidBackAndAClearFront) {
    // Back half: two palette colours in columns; front half index 0 except one pixel.
    std::vector<byte> px(256 * 128, 0);
    for (int y = 0; y < 128; y++)
        for (int x = 128; x < 256; x++)
            px[y * 256 + x] = (x & 1) ? 40 : 100;
    px[5 * 256 + 7] = 77;
    R_BuildSkyLayers(px.data(), 1);
    ASSERT_NE(sky_solidTexture, 0);
    ASSERT_NE(sky_alphaTexture, 0);
    EXPECT_NE(sky_solidTexture, sky_alphaTexture);
    std::vector<byte> solid = ReadTexture(sky_solidTexture), front = ReadTexture(sky_alphaTexture);
    const byte *a = PaletteColour(100), *b = PaletteColour(40), *c = PaletteColour(77);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(solid[k], a[k]); // column 128 is even
        EXPECT_EQ(solid[4 + k], b[k]);
    }
    EXPECT_EQ(solid[3], 255); // the solid format has no alpha
    // The clear colour is the integer average of the back half's colours, with alpha 0.
    for (int k = 0; k < 3; k++) {
        int mean = (64 * a[k] + 64 * b[k]) / 128;
        EXPECT_EQ(front[k], mean) << k;
        EXPECT_EQ(front[(5 * 128 + 7) * 4 + k], c[k]);
    }
    EXPECT_EQ(front[3], 0);
    EXPECT_EQ(front[(5 * 128 + 7) * 4 + 3], 255);
    int clear = 0;
    for (size_t i = 3; i < front.size(); i += 4)
        clear += front[i] == 0;
    EXPECT_EQ(clear, 128 * 128 - 1);

    // A later map's sky reuses the two numbers; an RGBA sky takes both halves as they are.
    int solidnum = sky_solidTexture, alphanum = sky_alphaTexture;
    std::vector<byte> rgba(256 * 128 * 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            byte *p = &rgba[(y * 256 + x) * 4];
            p[0] = (byte)x, p[1] = (byte)y, p[2] = 9, p[3] = x < 128 ? 50 : 255;
        }
    R_BuildSkyLayers(rgba.data(), 4);
    EXPECT_EQ(sky_solidTexture, solidnum);
    EXPECT_EQ(sky_alphaTexture, alphanum);
    solid = ReadTexture(sky_solidTexture);
    front = ReadTexture(sky_alphaTexture);
    EXPECT_EQ(solid[(3 * 128 + 2) * 4 + 0], 130);
    EXPECT_EQ(solid[(3 * 128 + 2) * 4 + 1], 3);
    EXPECT_EQ(front[(3 * 128 + 2) * 4 + 0], 2);
    EXPECT_EQ(front[(3 * 128 + 2) * 4 + 3], 50);
}

TEST_F(SkyTest, ScrollStaysWithinOnePeriod) {
    struct Case {
        float speed;
        double time, expected;
    } cases[] = {
        {1, 0, 0},    {1, 100, 10},        {1, 1280, 0},   {1, 1285, 0.5},
        {2, 700, 12}, {1, 86400.5, 64.05}, {0.5, 3e5, 24},
    };
    for (const Case &c : cases) {
        float s = R_SkyScroll(c.speed, c.time);
        EXPECT_GE(s, 0) << c.time;
        EXPECT_LT(s, 128) << c.time;
        EXPECT_NEAR(s, c.expected, 0.05) << c.speed << " " << c.time;
    }
}

// A sky surface of `polys` polygons with `verts` vertices each.
struct SkySurface {
    BrushTexture texture = {};
    TexProjection proj = {};
    BrushSurface surf = {};
    std::vector<std::vector<uint64_t>> storage; // 8-byte units: the records hold pointers
    SkySurface(const char *name, int polys, int verts) {
        std::snprintf(texture.name, sizeof texture.name, "%s", name);
        texture.skyrain = !std::strncmp(name, "skyrain", 7);
        texture.skysnow = !std::strncmp(name, "skysnow", 7);
        proj.texture = &texture;
        surf.texproj = &proj;
        surf.flags = SURF_DRAWSKY;
        for (int p = 0; p < polys; p++) {
            storage.emplace_back((offsetof(SurfacePoly, verts) + sizeof(float) * 7 * verts) / 8 + 1);
            SurfacePoly *poly = (SurfacePoly *)storage.back().data();
            poly->numverts = verts;
            for (int i = 0; i < verts; i++) {
                poly->verts[i][0] = (float)(i * 16 - 64);
                poly->verts[i][1] = (float)(p * 16 - 64);
                poly->verts[i][2] = 256;
            }
            poly->next = surf.polys;
            surf.polys = poly;
        }
    }
};

TEST_F(SkyTest, WeatherRatesPerSkyVertex) {
    SetView(0, 0, 0, 0, 0);
    R_ConfigureGLView();
    Rand_Seed(7);
    SkySurface rain("skyrain1", 10, 10);
    const int frames = 200, vertices = frames * 100;
    for (int f = 0; f < frames; f++)
        R_DrawScrollingSky(&rain.surf);
    // A "skyrain" texture rains with r_autorain 0 about 9 % of the time (r at most 2949).
    double rate = Spawns()["R_FxFallingDrop"] / (double)vertices;
    EXPECT_NEAR(rate, 2950.0 / 32768, 0.01);
    EXPECT_EQ(Spawns().count("R_FxSnowFlake"), 0u);

    // r_autorain 92 rains from every vertex every frame, on any sky texture.
    Spawns().clear();
    Cvar_Set("r_autorain", "92");
    SkySurface plain("sky1", 10, 10);
    for (int f = 0; f < 10; f++)
        R_DrawScrollingSky(&plain.surf);
    EXPECT_EQ(Spawns()["R_FxFallingDrop"], 1000);

    // Snow at r_autosnow 1 (r below 2 in 100) and light shafts from a "skylight" switch.
    Spawns().clear();
    Cvar_Set("r_autorain", "0");
    Cvar_Set("r_autosnow", "1");
    plain.texture.skylight = 1;
    for (int f = 0; f < frames; f++)
        R_DrawScrollingSky(&plain.surf);
    EXPECT_NEAR(Spawns()["R_FxSnowFlake"] / (double)vertices, 656.0 / 32768, 0.006);
    EXPECT_NEAR(Spawns()["R_FxLightShaft"] / (double)vertices, 656.0 / 32768, 0.006);
    EXPECT_EQ(Spawns().count("R_FxFallingDrop"), 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(SkyTest, LightningStrikesWithACoronaAndThreeTrails) {
    SetView(0, 0, 0, 0, 0);
    R_ConfigureGLView();
    Rand_Seed(11);
    Cvar_Set("r_autozing", "2200");
    SkySurface sky("sky1", 4, 10);
    for (int f = 0; f < 20; f++)
        R_DrawScrollingSky(&sky.surf);
    int strikes = Spawns()["R_QueueCorona"];
    EXPECT_GT(strikes, 0);
    EXPECT_LT(strikes, 800);
    EXPECT_EQ(Spawns()["R_JaggedBoltTrail"], 3 * strikes);
}

TEST_F(SkyTest, UnderASkyboxTheSurfacesDrawNothingButStillSnow) {
    SetView(0, 0, 0, -90, 0);
    R_ConfigureGLView();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<byte> px(256 * 128, 100);
    R_BuildSkyLayers(px.data(), 1);
    // A big sky polygon above the eye fills the window centre when drawn.
    SkySurface sky("sky1", 1, 4);
    float corners[4][2] = {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}};
    for (int i = 0; i < 4; i++)
        sky.surf.polys->verts[i][0] = corners[i][0], sky.surf.polys->verts[i][1] = corners[i][1];
    Cvar_Set("r_autosnow", "99");
    std::snprintf(cl_skyboxname, sizeof cl_skyboxname, "%s", "box");
    R_DrawScrollingSky(&sky.surf);
    glFinish();
    Rgb under = Pixel(vid_windowWidth / 2, vid_windowHeight / 2);
    EXPECT_EQ(under.r + under.g + under.b, 0);
    EXPECT_EQ(Spawns()["R_FxSnowFlake"], 4);
    // Without the skybox the same surface shows the sky's colour.
    cl_skyboxname[0] = 0;
    glDisable(GL_CULL_FACE);
    R_DrawScrollingSky(&sky.surf);
    glFinish();
    Rgb drawn = Pixel(vid_windowWidth / 2, vid_windowHeight / 2);
    const byte *c = PaletteColour(100);
    EXPECT_NEAR(drawn.r, c[0], 3);
    EXPECT_NEAR(drawn.g, c[1], 3);
    EXPECT_NEAR(drawn.b, c[2], 3);
    glEnable(GL_DEPTH_TEST);
}

TEST_F(SkyTest, SkyboxFacesComeFromGfxEnvThenEnvThenTheDefault) {
    WriteFaces("gfx/env/", "dawn", 0);
    WriteFaces("env/", "dusk", 100);
    WriteFaces("gfx/env/", "pelvosky", 50);
    R_UseSkybox("dawn");
    EXPECT_STREQ(R_SkyName(), "dawn");
    int dawn[SKYBOX_FACES];
    for (int i = 0; i < SKYBOX_FACES; i++) {
        dawn[i] = sky_faces[i];
        EXPECT_NE(dawn[i], 0) << i;
    }
    EXPECT_NE(dawn[0], dawn[5]);

    Output().clear();
    Cmd_ExecuteText(src_command, "loadsky dusk");
    EXPECT_STREQ(R_SkyName(), "dusk");
    for (int i = 0; i < SKYBOX_FACES; i++) {
        EXPECT_NE(sky_faces[i], 0);
        EXPECT_NE(sky_faces[i], dawn[i]);
    }
    int dusk0 = sky_faces[0];

    Cmd_ExecuteText(src_command, "loadsky nothing");
    int fallback0 = sky_faces[0];
    EXPECT_NE(fallback0, 0);
    EXPECT_NE(fallback0, dusk0);
    EXPECT_NE(fallback0, dawn[0]);
    R_UseSkybox("pelvosky");
    EXPECT_EQ(sky_faces[0], fallback0);

    // An empty name loads the default faces but leaves the skybox off.
    R_UseSkybox("");
    EXPECT_STREQ(R_SkyName(), "");
    EXPECT_EQ(sky_faces[0], fallback0);
}

TEST_F(SkyTest, MissingFacesStayZeroAndNamesAreBounded) {
    R_UseSkybox("nowhere");
    // No default faces in this game directory for "x": every face is 0, nothing crashes.
    std::string longname(80, 'a');
    Cmd_ExecuteText(src_command, ("loadsky " + longname).c_str());
    EXPECT_EQ(std::strlen(R_SkyName()), (size_t)SKY_NAME_MAX);
    // Names that leave the game directory are refused.
    R_UseSkybox("../../etc/x");
    EXPECT_STREQ(R_SkyName(), "");
}

TEST_F(SkyTest, LoadskyCommandMessages) {
    struct Case {
        const char *line, *expected;
    } cases[] = {
        {"loadsky", "Error: No skybox has been set\n"},
        {"loadsky a b", "Usage: loadsky skyname\n"},
    };
    for (const Case &c : cases) {
        Output().clear();
        Cmd_ExecuteText(src_command, c.line);
        EXPECT_EQ(Output(), c.expected) << c.line;
    }
    std::snprintf(cl_skyboxname, sizeof cl_skyboxname, "%s", "stars");
    Output().clear();
    Cmd_ExecuteText(src_command, "loadsky");
    EXPECT_EQ(Output(), "Current sky: stars\n");
}

TEST_F(SkyTest, ScriptEntriesCycleAndADelayOfZeroReturnsToTheFirst) {
    WriteFaces("gfx/env/", "one", 0);
    WriteFaces("gfx/env/", "two", 10);
    WriteFaces("gfx/env/", "three", 30);
    const char *script = "0 { file one delay 2 set RED 0.5 set xsize 7 }\n"
                         "1 { FILE two delay 3 }\n"
                         "2 { file three delay 1.5 set blue 0.25 bogus }\n"
                         "Z { file one }\n"; // 'Z' - '0' = 42: a valid entry number
    skybox_scriptLoaded = 1;
    R_ParseSkyboxScript(script, std::strlen(script));
    EXPECT_EQ(skybox_entryCount, 4);
    EXPECT_FLOAT_EQ(skybox_entries[0].red, 0.5f);
    EXPECT_FLOAT_EQ(skybox_entries[0].green, 1);
    EXPECT_FLOAT_EQ(skybox_entries[0].xsize, 7);
    EXPECT_FLOAT_EQ(skybox_entries[2].blue, 0.25f);
    EXPECT_FLOAT_EQ(skybox_entries[2].delay, 1.5f);
    EXPECT_STREQ(skybox_entries[1].name, "two");
    EXPECT_NE(skybox_entries[42].faces[0], 0);
    EXPECT_NE(skybox_entries[0].faces[0], skybox_entries[1].faces[0]);

    // The first skybox frame switches at once; then each entry holds for its delay.
    std::vector<int> seen;
    for (int step = 1; step <= 80; step++) {
        cl.time = step * 0.25;
        R_CycleSkyboxScript();
        if (seen.empty() || seen.back() != skybox_current) seen.push_back(skybox_current);
    }
    std::vector<int> expected = {1, 2, 0, 1, 2, 0, 1};
    seen.resize(std::min(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sky_faces[0], skybox_entries[skybox_current].faces[0]);

    // An entry with delay 0 sends the cycle back to entry 0 when it would become current.
    skybox_entries[1].delay = 0;
    skybox_current = 0;
    skybox_nextSwitch = 0;
    cl.time = 100;
    R_CycleSkyboxScript();
    EXPECT_EQ(skybox_current, 0);

    Output().clear();
    skybox_current = 100;
    R_CycleSkyboxScript();
    EXPECT_NE(Output().find("Debug: bad rskybox number\n"), std::string::npos);
    cl.time = 0;
}

TEST_F(SkyTest, ScriptCountNeverRunsPastTheTable) {
    std::string script;
    for (int i = 0; i < 130; i++)
        script += "0 { file none delay 1 }\n";
    script += "~ { file none delay 1 set red 3 }\n"; // '~' - '0' = 78
    script += "\x94 { file none }\n";                // 0x94 - '0' = 100: skipped
    R_ParseSkyboxScript(script.data(), script.size());
    EXPECT_EQ(skybox_entryCount, SKYBOX_SCRIPT_ENTRIES);
    EXPECT_FLOAT_EQ(skybox_entries[78].red, 3);
    skybox_scriptLoaded = 1;
    for (int i = 0; i < 300; i++) {
        cl.time = i * 2.0;
        R_CycleSkyboxScript();
        ASSERT_GE(skybox_current, 0);
        ASSERT_LT(skybox_current, SKYBOX_SCRIPT_ENTRIES);
    }
    cl.time = 0;
    // A script cut inside a block stops cleanly.
    const char *cut = "3 { file";
    R_ParseSkyboxScript(cut, std::strlen(cut));
}

TEST_F(SkyTest, ScriptLoadFromTheGameAndItsFailureLine) {
    Output().clear();
    R_LoadSkyboxScript();
    EXPECT_EQ(Output(), " &f9000 *Failed to load rskybox script.&r\n");
    EXPECT_EQ(skybox_scriptLoaded, 0);
    WriteFaces("gfx/env/", "red", 0);
    r2env::WriteBytes(world.dir.file("scripts/skybox.txt"),
                      {'0', ' ', '{', ' ', 'f', 'i', 'l', 'e', ' ', 'r', 'e',
                       'd', ' ', 'd', 'e', 'l', 'a', 'y', ' ', '4', ' ', '}'});
    Output().clear();
    R_LoadSkyboxScript();
    EXPECT_EQ(Output(), " *Loaded skybox script\n");
    EXPECT_EQ(skybox_scriptLoaded, 1);
    EXPECT_EQ(skybox_entryCount, 1);
    EXPECT_FLOAT_EQ(skybox_entries[0].delay, 4);
    std::filesystem::remove(world.dir.file("scripts/skybox.txt"));
}

TEST_F(SkyTest, SixFacesSurroundTheViewer) {
    // Face i is coloured (20 i, 10, 200): looking along each axis shows its face.
    WriteFaces("gfx/env/", "cube", 0);
    R_UseSkybox("cube");
    struct Case {
        float pitch, yaw;
        int face;
    } cases[] = {{0, 0, 3}, {0, 90, 0}, {0, 180, 1}, {0, 270, 2}, {-90, 0, 4}, {90, 0, 5}};
    for (const Case &c : cases) {
        SetView(10, 20, 30, c.pitch, c.yaw);
        R_ConfigureGLView();
        glDepthRange(0, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        R_DrawSkyboxFaces();
        glFinish();
        Rgb p = Pixel(vid_windowWidth / 2, vid_windowHeight / 2);
        EXPECT_NEAR(p.r, 20 * c.face, 2) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(p.b, 200, 2) << c.pitch << " " << c.yaw;
    }
    // The colour is white again for what follows.
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The demo map's sky window, looking straight up from below it.
struct MapSky {
    MapSky(r2env::World &w) {
        std::string source = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
        mapc::Result r = mapc::Compile(source, mapc::Options{});
        if (!r.ok) throw std::runtime_error(r.error);
        r2env::WriteBytes(w.dir.file("maps/test1.bsp"), r.bsp);
        Model *model = Mod_ForName("maps/test1.bsp", 1);
        cl.worldmodel = model;
        cl.model_precache[1] = model;
        cl.maxclients = 1;
        R_PrepareNewMap();
    }
};

void RenderAt(float x, float y, float z, float pitch, float yaw) {
    SetView(x, y, z, pitch, yaw);
    cl_numvisedicts = 0;
    R_RenderView();
    glFinish();
}

TEST_F(SkyTest, TheMapsSkyWindowShowsTheScrollingSkyOrTheSkybox) {
    static MapSky map(world);
    host_realtime = 10;
    // The first frames of a level settle the light styles (and their lightmaps a frame later).
    for (int i = 0; i < 3; i++)
        RenderAt(0, 0, 100, -90, 0);
    int w = vid_windowWidth, h = vid_windowHeight;
    Rgb sky = Pixel(w / 2, h / 2), ceiling = Pixel(w / 2, 20);
    // The demo sky is drawn from the light-blue sky ramp: blue well above red.
    EXPECT_GT(sky.b, 40);
    EXPECT_GT(sky.b, sky.r + 20) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GE(sky.b, sky.g);
    // The layers move with time while the ceiling stays.
    std::vector<Rgb> row;
    for (int x = w / 2 - 40; x <= w / 2 + 40; x += 8)
        row.push_back(Pixel(x, h / 2, 1));
    host_realtime = 31.7;
    RenderAt(0, 0, 100, -90, 0);
    int changed = 0, i = 0;
    for (int x = w / 2 - 40; x <= w / 2 + 40; x += 8, i++) {
        Rgb p = Pixel(x, h / 2, 1);
        changed += std::abs(p.r - row[i].r) + std::abs(p.g - row[i].g) + std::abs(p.b - row[i].b) > 6;
    }
    EXPECT_GT(changed, 0);
    Rgb ceiling2 = Pixel(w / 2, 20);
    EXPECT_NEAR(ceiling2.r + ceiling2.g + ceiling2.b, ceiling.r + ceiling.g + ceiling.b, 3);

    // With a skybox the window shows the "up" face.
    WriteFaces("gfx/env/", "mapbox", 0);
    R_UseSkybox("mapbox");
    RenderAt(0, 0, 100, -90, 0);
    Rgb up = Pixel(w / 2, h / 2);
    EXPECT_NEAR(up.r, 80, 3);
    EXPECT_NEAR(up.g, 10, 3);
    EXPECT_NEAR(up.b, 200, 3);
    cl_skyboxname[0] = 0;
}

} // namespace
