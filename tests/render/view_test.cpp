// The 3D view against a real GL context and the demo map compiled in the test: lit walls with the
// lightmap's gradient, the sky window showing the sky layers, the console over the view, the two
// screenshot formats with their numbering and the refresh benchmark.
#include "gl_pixels.h"
#include <gtest/gtest.h>

#include "image_writers.h"
#include "mapc.h"
#include "render2_env.h"

#include <GL/gl.h>
#include <cmath>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

struct MapWorld {
    Model *model = nullptr;
    MapWorld() {
        r2env::World &w = r2env::Start();
        std::string source = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
        mapc::Result r = mapc::Compile(source, mapc::Options{});
        if (!r.ok) throw std::runtime_error(r.error);
        r2env::WriteBytes(w.dir.file("maps/test1.bsp"), r.bsp);
        r2env::WriteBytes(w.dir.file("maps/test1.lit"), r.lit);
        model = Mod_ForName("maps/test1.bsp", 1);
        cl.worldmodel = model;
        cl.model_precache[1] = model;
        cl.maxclients = 1;
        R_PrepareNewMap();
    }
};

MapWorld &Map() {
    static MapWorld m;
    r2env::Start();
    return m;
}

using Rgb = glpixels::Rgb;

Rgb Mean(int x, int y, int half = 6) {
    return glpixels::MeanAround(x, y, half);
}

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
    R_RenderView();
    glFinish();
}

struct ViewTest : ::testing::Test {
    MapWorld &map = Map();
};

TEST_F(ViewTest, WallsAreLitWithTheLightmapsGradient) {
    // Facing the east wall from the middle of the room: the light above the room's centre lights the
    // wall most where it is nearest; the far right corner is lit by the map's ambient level only.
    View(0, 0, 100, 0, 0);
    int w = vid_windowWidth, h = vid_windowHeight;
    Rgb centre = Mean(w / 2, h / 2), right = Mean(w - 24, h / 2);
    EXPECT_GT(centre.sum(), 60) << centre.r << " " << centre.g << " " << centre.b;
    EXPECT_GT(right.sum(), 0);
    EXPECT_GT(centre.sum(), right.sum() * 3 / 2) << centre.sum() << " vs " << right.sum();
    // The brightness falls steadily from the centre to the right along the row.
    Rgb mid = Mean(w / 2 + (w / 2 - 24) / 2, h / 2);
    EXPECT_GE(centre.sum(), mid.sum());
    EXPECT_GE(mid.sum(), right.sum());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ViewTest, TheSkyWindowShowsTheSkyLayers) {
    // Looking straight up from below the sky window: its middle shows the demo sky's light blue,
    // the ceiling around it is lit.
    View(0, 0, 100, -90, 0);
    int w = vid_windowWidth, h = vid_windowHeight;
    Rgb sky = Mean(w / 2, h / 2);
    Rgb ceiling = Mean(w / 2, 20);
    EXPECT_GT(sky.b, sky.r + 20) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(ceiling.sum(), 30);
}

TEST_F(ViewTest, LightmapStylesAndDynamicLightsRebuildTheBlocks) {
    // A new level starts at 264 for every style; the first frames bring style 0 to its 256.
    View(0, 0, 100, 0, 0);
    View(0, 0, 100, 0, 0);
    int w = vid_windowWidth, h = vid_windowHeight;
    Rgb normal = Mean(w / 2, h / 2);
    // Style 0 at "a" is dark: the next frame rebuilds and uploads the dirty rows.
    cl_lightstyle[0].length = 1;
    cl_lightstyle[0].map[0] = 'a';
    View(0, 0, 100, 0, 0); // the surfaces are drawn, then their lightmaps rebuilt for the next frame
    View(0, 0, 100, 0, 0);
    Rgb dark = Mean(w / 2, h / 2);
    EXPECT_LT(dark.sum(), normal.sum() / 4) << dark.sum() << " vs " << normal.sum();
    // A dynamic light in front of the wall lights it this frame only.
    DynamicLight &l = cl_dlights[0];
    l = DynamicLight{};
    l.origin[0] = 200, l.origin[1] = 0, l.origin[2] = 100;
    l.radius = 300;
    l.die = (float)cl.time + 10;
    l.color[0] = l.color[1] = l.color[2] = 1;
    View(0, 0, 100, 0, 0);
    View(0, 0, 100, 0, 0);
    Rgb lit = Mean(w / 2, h / 2);
    EXPECT_GT(lit.sum(), dark.sum() + 30);
    l.radius = 0;
    View(0, 0, 100, 0, 0);
    View(0, 0, 100, 0, 0);
    EXPECT_EQ(Mean(w / 2, h / 2).sum(), dark.sum());
    cl_lightstyle[0].length = 0;
    View(0, 0, 100, 0, 0);
    View(0, 0, 100, 0, 0);
    EXPECT_EQ(Mean(w / 2, h / 2).sum(), normal.sum());
}

TEST_F(ViewTest, ScreenshotsAreNumberedAndHoldTheFrame) {
    View(0, 0, 100, 0, 0);
    int w = vid_windowWidth, h = vid_windowHeight;
    ASSERT_EQ(w % 4, 2) << "an odd row length shows the packing";
    std::vector<byte> frame((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
    // The commands run between frames: the shot is the frame that was shown last.
    VID_EndFrame();
    std::filesystem::remove_all(std::string(com_gamedir) + "/shots");
    Cmd_ExecuteText(src_command, "screenshot");
    Cmd_ExecuteText(src_command, "screenshot");
    EXPECT_NE(r2env::Output().find("Wrote sardovin_000.tga\n"), std::string::npos) << r2env::Output();
    EXPECT_NE(r2env::Output().find("Wrote sardovin_001.tga\n"), std::string::npos);
    std::string tga = testsupport::ReadFile(std::string(com_gamedir) + "/shots/sardovin_001.tga");
    ASSERT_EQ(tga.size(), 18 + frame.size());
    const byte *t = (const byte *)tga.data();
    EXPECT_EQ(t[2], 2);
    EXPECT_EQ(t[12] | t[13] << 8, w);
    EXPECT_EQ(t[14] | t[15] << 8, h);
    EXPECT_EQ(t[16], 24);
    EXPECT_EQ(t[17], 0);
    size_t mismatches = 0;
    for (size_t i = 0; i < frame.size(); i += 3)
        if (t[18 + i] != frame[i + 2] || t[18 + i + 1] != frame[i + 1] || t[18 + i + 2] != frame[i])
            mismatches++;
    EXPECT_EQ(mismatches, 0u);

    Cmd_ExecuteText(src_command, "screenshot_png");
    EXPECT_NE(r2env::Output().find("Wrote sardovin_000.png\n"), std::string::npos);
    std::string png = testsupport::ReadFile(std::string(com_gamedir) + "/shots/sardovin_000.png");
    int pw = 0, ph = 0;
    byte *rgba = Image_DecodePNG((const byte *)png.data(), png.size(), "shot", &pw, &ph);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    // Top-down: the file's first row is the framebuffer's last.
    size_t rowMismatches = 0;
    for (int x = 0; x < w; x++)
        for (int c = 0; c < 3; c++)
            if (rgba[x * 4 + c] != frame[((size_t)(h - 1) * w + x) * 3 + c]) rowMismatches++;
    EXPECT_EQ(rowMismatches, 0u);
    free(rgba);
}

TEST_F(ViewTest, TimeRefreshRendersAndPrintsItsRate) {
    View(0, 0, 100, 0, 0);
    int before = r_framecount;
    sys_skipSwap = 1;
    Cmd_ExecuteText(src_command, "timerefresh");
    sys_skipSwap = 0;
    EXPECT_EQ(r_framecount - before, 128);
    const std::string &out = r2env::Output();
    EXPECT_NE(out.find(" seconds ("), std::string::npos) << out;
    EXPECT_NE(out.find(" fps)\n"), std::string::npos);
}

TEST_F(ViewTest, TheConsoleIsDrawnOverTheViewWhenDown) {
    cls.state = ca_connected;
    cls.signon = SIGNONS;
    cl.viewentity = 1;
    cl_entities[1].origin[0] = 0, cl_entities[1].origin[1] = 0, cl_entities[1].origin[2] = 76;
    sys_skipSwap = 1;
    Cvar_Set("con_alpha", "0");
    key_dest = 0;
    SCR_RefreshScreen();
    SCR_RefreshScreen();
    glFinish();
    int w = vid_windowWidth, h = vid_windowHeight;
    Rgb upperWorld = Mean(w / 2, h / 4, 20), lowerWorld = Mean(w / 2, 3 * h / 4, 20);
    Con_PrintFormatted("\n##############################\n");
    key_dest = 1;
    SCR_RefreshScreen();
    glFinish();
    EXPECT_EQ(console_height, vid.height / 2.0f);
    Rgb upperConsole = Mean(w / 2, h / 4, 20), lowerConsole = Mean(w / 2, 3 * h / 4, 20);
    EXPECT_EQ(lowerConsole.sum(), lowerWorld.sum());
    EXPECT_NE(upperConsole.sum(), upperWorld.sum());
    // The text line of '#' glyphs just above the input line: bright font pixels on the background.
    int lines = (int)console_height;
    int bright = 0;
    std::vector<byte> band((size_t)w * 24 * 3);
    glReadPixels(0, h - lines, w, 24, GL_RGB, GL_UNSIGNED_BYTE, band.data());
    Rgb background = Mean(w / 2, lines / 2, 4);
    for (size_t i = 0; i < band.size(); i += 3)
        if (band[i] + band[i + 1] + band[i + 2] > background.sum() + 150) bright++;
    EXPECT_GT(bright, 100) << "background " << background.sum();
    key_dest = 0;
    sys_skipSwap = 0;
    cls.state = ca_disconnected;
    cls.signon = 0;
}

} // namespace

namespace {

std::vector<ClientEntity *> &Drawn() {
    static std::vector<ClientEntity *> d;
    return d;
}
void RecordDraw(ClientEntity *e) {
    Drawn().push_back(e);
}

TEST_F(ViewTest, EntityPassesDrawFarToNearWithTiesInListOrder) {
    static Model brush;
    brush.type = mod_alias;
    static ClientEntity ents[5];
    const float xs[5] = {100, -200, 200, 0, 50};
    VectorCopy(r_refdef.origin, viewpos);
    cl_numvisedicts = 0;
    for (int i = 0; i < 5; i++) {
        ents[i] = ClientEntity{};
        ents[i].model = &brush;
        ents[i].origin[0] = viewpos[0] + xs[i];
        ents[i].origin[1] = viewpos[1];
        ents[i].origin[2] = viewpos[2];
        ents[i].leafcontents = i == 4 ? CONTENTS_WATER : CONTENTS_EMPTY;
        cl_visedicts[cl_numvisedicts++] = &ents[i];
    }
    r_drawEntityHook = RecordDraw;
    Drawn().clear();
    R_DrawEntityPass(0);
    // -200 and 200 tie: the first listed wins; the one at the view origin is never drawn.
    ASSERT_EQ(Drawn().size(), 3u);
    EXPECT_EQ(Drawn()[0], &ents[1]);
    EXPECT_EQ(Drawn()[1], &ents[2]);
    EXPECT_EQ(Drawn()[2], &ents[0]);
    Drawn().clear();
    R_DrawEntityPass(1);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0], &ents[4]);
    r_drawEntityHook = nullptr;
    cl_numvisedicts = 0;
}

TEST_F(ViewTest, DistanceFadeAndScreenBlendLimits) {
    static Model faded;
    faded.effectkind = 24;
    ClientEntity e = {};
    e.model = &faded;
    e.alpha = 1;
    VectorCopy(r_refdef.origin, viewpos);
    e.origin[0] = viewpos[0] + 1300;
    e.origin[1] = viewpos[1];
    e.origin[2] = viewpos[2];
    R_EntityEffects(&e);
    EXPECT_FLOAT_EQ(e.alpha, 0.1f);
    EXPECT_EQ(e.effects3, 54);
    e.origin[0] = viewpos[0] + 100;
    e.alpha = 3;
    R_EntityEffects(&e);
    EXPECT_EQ(e.effects3, 0);
    EXPECT_EQ(e.alpha, 1);

    Cvar_Set("brightness", "0.1");
    R_ScreenBlend();
    EXPECT_FLOAT_EQ(brightness.value, 0.2f);
    Cvar_Set("brightness", "1.5");
    R_ScreenBlend();
    EXPECT_EQ(brightness.value, 1);
    // r_mirroralpha is clamped to 0..1 and written as the setter writes a number.
    struct {
        const char *set, *now;
    } mirror[] = {
        {"2", "1.000000"}, {"1", "1.000000"}, {"-3", "0.000000"}, {"0.5", "0.5"}, {"1", "1.000000"}};
    for (const auto &m : mirror) {
        Cvar_Set("r_mirroralpha", m.set);
        View(0, 0, 100, 0, 0);
        View(0, 0, 100, 0, 0);
        EXPECT_STREQ(r_mirroralpha.string, m.now) << m.set;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace

namespace {

float InterpolatedX(ClientEntity *e) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    R_ApplyInterpolatedTransform(e, 1);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glPopMatrix();
    return m[12];
}

TEST_F(ViewTest, InterpolatedTransformBlendsOverATenthOfASecond) {
    ClientEntity *e = &cl_entities[5];
    *e = ClientEntity{};
    e->scale = 1;
    cl.paused = 0;
    cl.time = 1;
    EXPECT_FLOAT_EQ(InterpolatedX(e), 0);
    e->origin[0] = 10;
    EXPECT_FLOAT_EQ(InterpolatedX(e), 0); // the move starts now
    cl.time = 1.05;
    EXPECT_NEAR(InterpolatedX(e), 5, 1e-3);
    cl.time = 1.5;
    EXPECT_NEAR(InterpolatedX(e), 10, 1e-3);
    // More than a second without a draw: the entity jumps to where it is.
    e->origin[0] = 30;
    cl.time = 3;
    EXPECT_NEAR(InterpolatedX(e), 30, 1e-3);
    cl.time = 0;
}

} // namespace

namespace {

TEST_F(ViewTest, BrushEntitiesAreDrawnInTheEntityPass) {
    // The door of the demo map closes the doorway in the north wall; without it the dark closet
    // behind shows.
    View(0, 0, 60, 0, 90);
    View(0, 0, 60, 0, 90);
    int w = vid_windowWidth, h = vid_windowHeight;
    Rgb open = Mean(w / 2, h / 2 + 20);
    Model *door = Mod_ForName("*1", 1);
    ASSERT_EQ(door->type, mod_brush);
    static ClientEntity ent;
    ent = ClientEntity{};
    ent.model = door;
    ent.alpha = 1;
    ent.scale = 1;
    auto withDoor = [&] {
        GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
        cl_numvisedicts = 0;
        cl_visedicts[cl_numvisedicts++] = &ent;
        R_RenderView();
        glFinish();
    };
    withDoor();
    withDoor();
    Rgb closed = Mean(w / 2, h / 2 + 20);
    EXPECT_GT(closed.sum(), open.sum() + 20) << closed.sum() << " vs " << open.sum();
    EXPECT_EQ(ent.drawn, 1);
    cl_numvisedicts = 0;
}

} // namespace

namespace {

TEST_F(ViewTest, LinearFogStaysOnAfterTheScene) {
    Cvar_Set("gl_fogenable", "1");
    Cvar_Set("gl_fogred", "0.25");
    View(0, 0, 100, 0, 0);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    GLfloat color[4];
    glGetFloatv(GL_FOG_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    GLfloat end = 0;
    glGetFloatv(GL_FOG_END, &end);
    EXPECT_FLOAT_EQ(end, 800);
    Cvar_Set("gl_fogenable", "0");
    View(0, 0, 100, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    // r_norefresh leaves the fog as it was.
    Cvar_Set("r_norefresh", "1");
    Cvar_Set("gl_fogenable", "1");
    View(0, 0, 100, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    Cvar_Set("r_norefresh", "0");
    Cvar_Set("gl_fogenable", "0");
}

} // namespace

namespace {

TEST_F(ViewTest, MirrorsRenderTheReflectedSceneOnce) {
    mapc::Result r = mapc::Compile(r2env::kMirrorRoom, mapc::Options{});
    ASSERT_TRUE(r.ok) << r.error;
    r2env::World &w = r2env::Start();
    r2env::WriteBytes(w.dir.file("maps/mirror.bsp"), r.bsp);
    r2env::WriteBytes(w.dir.file("maps/mirror.lit"), r.lit);
    Model *mirror = Mod_ForName("maps/mirror.bsp", 1);
    Model *saved = cl.worldmodel;
    cl.worldmodel = cl.model_precache[1] = mirror;
    R_PrepareNewMap();
    int width = vid_windowWidth, height = vid_windowHeight;

    Cvar_Set("r_mirroralpha", "1");
    View(-64, 0, 64, 0, 0);
    View(-64, 0, 64, 0, 0);
    EXPECT_EQ(r_mirrorvisible, 0); // drawn as an ordinary wall
    Rgb plain = Mean(width / 2, height / 2);

    Cvar_Set("r_mirroralpha", "0.5");
    int before = r_framecount;
    View(-64, 0, 64, 0, 0);
    EXPECT_GE(r_framecount - before, 2); // the view and one pass per visible mirror surface
    EXPECT_EQ(r_mirrorvisible, 0);
    EXPECT_EQ(r_inmirror, 0);
    EXPECT_EQ(r_mirrorchain, nullptr);
    Rgb reflected = Mean(width / 2, height / 2);
    EXPECT_NE(reflected.sum(), plain.sum());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    Cvar_Set("r_mirroralpha", "1");
    cl.worldmodel = cl.model_precache[1] = saved;
    R_PrepareNewMap();
}

} // namespace

namespace {

TEST_F(ViewTest, TwoPassDrawMatchesTheMultitextureDraw) {
    View(0, 0, 100, 0, 0);
    View(0, 0, 100, 0, 0);
    int w = vid_windowWidth, h = vid_windowHeight;
    Rgb multi = Mean(w / 2, h / 2, 20), multiSide = Mean(w - 40, h / 3, 20);
    int saved = gl_mtexable;
    gl_mtexable = 0;
    View(0, 0, 100, 0, 0);
    gl_mtexable = saved;
    Rgb two = Mean(w / 2, h / 2, 20), twoSide = Mean(w - 40, h / 3, 20);
    // Texture times lightmap either way (the blend path rounds differently).
    EXPECT_NEAR(two.sum(), multi.sum(), 12) << two.sum() << " vs " << multi.sum();
    EXPECT_NEAR(twoSide.sum(), multiSide.sum(), 12);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
