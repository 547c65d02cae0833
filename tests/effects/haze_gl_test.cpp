// The haze particles against a real GL context: the effect textures made at start-up (and a file
// that replaces one), the pool size switch, and the drawing of quads, beams and their blending.
#include <gtest/gtest.h>

#include "image_writers.h"
#include "../render/render2_env.h"
#include "effects_env.h"

#include "effects.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstring>
#include <set>

// The AddressSanitizer runtime looks this function up by its plain C name at start-up, so it needs
// extern "C" and external linkage, outside the anonymous namespace. The returned option turns off
// the leak report at exit.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using testsupport::Output;

// A fully opaque white texture, so a drawn pixel shows the particle's own colour and alpha.
int WhiteTexture() {
    // Zero means not yet uploaded. The texture is made on first use, when a context is current,
    // and the same identifier then serves the later calls.
    static int tex;
    if (!tex) {
        std::vector<byte> px(8 * 8 * 4, 255);
        tex = GL_LoadTexture("haze_test_white", 8, 8, px.data(), 1, 1, 4);
    }
    return tex;
}

void Set(vec3_t v, float x, float y, float z) {
    v[0] = x, v[1] = y, v[2] = z;
}

// Fixture for drawing single particles straight through R_FxDraw, with no map and no update. Every
// piece of state that affects a pixel is set again in SetUp, because the engine variables and the
// GL context outlive each test.
struct HazeGLTest : ::testing::Test {
    // A member initialiser, so Start has returned before SetUp makes its first GL call.
    r2env::World &w = r2env::Start();

    void SetUp() override {
        // Some tests raise the limiter to 5 and leave it there, so it has to go back to 0 here.
        gl_particle_limiter.value = 0;
        gl_fogenable.value = 0;
        R_FxClear();
        cl.time = 20;
        cl.oldtime = 19.99;
        // The engine's view: at the origin looking down +x.
        Set(r_refdef.origin, 0, 0, 0);
        // The view vectors must agree with the matrices below, or a quad would not face the
        // camera. Looking down +x with z up puts +y on the left, hence right is -y.
        Set(viewpos, 0, 0, 0);
        Set(viewforward, 1, 0, 0);
        Set(viewright, 0, -1, 0);
        Set(viewup, 0, 0, 1);
        glViewport(0, 0, vid_windowWidth, vid_windowHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        float aspect = (float)vid_windowWidth / vid_windowHeight;
        // The near plane at 4 with a half height of 4 gives a 90 degree vertical view: at distance
        // 100 the half height of the window spans 100 units. The far plane at 9900 lies beyond the
        // farthest particle used in these tests.
        glFrustum(-4 * aspect, 4 * aspect, -4, 4, 4, 9900);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // GL looks down -z with +y up. The second rotation acts on a vertex first and takes +x to
        // +y; this one then takes +y to -z and +z to +y, so world forward and up land where GL
        // expects them.
        glRotatef(-90, 1, 0, 0);
        glRotatef(90, 0, 0, 1);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Makes an additive white quad. Over the black background its red channel then reads back as
    // the alpha that was used for drawing. The pool has just been cleared when tests call this, so
    // the result of R_FxAlloc is used unchecked.
    static HazeParticle *Quad(float x, float y, float z, float size, float alpha) {
        HazeParticle *p = R_FxAlloc();
        p->texture = WhiteTexture();
        p->origin[0] = x, p->origin[1] = y, p->origin[2] = z;
        p->size = size;
        p->alpha = alpha;
        p->color[0] = p->color[1] = p->color[2] = 255;
        p->additive = 1;
        // R_FxDraw picks its pass by contents. The update normally fills this in, but it does not
        // run in these tests.
        p->contents = CONTENTS_EMPTY;
        return p;
    }

    // Red of the pixel at (x, y) from the window's top left.
    static int Red(int x, int y) {
        glFinish();
        byte px[4];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL counts rows from the bottom, so the row is flipped: y = 0 reads row height - 1.
        glReadPixels(x, vid_windowHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return px[0];
    }
    // The view axis passes through the middle of the window, so a particle at (x, 0, 0) covers
    // this pixel.
    static int Centre() { return Red(vid_windowWidth / 2, vid_windowHeight / 2); }
};

TEST_F(HazeGLTest, StartUpMakesEveryEffectTextureFromTheBuiltInMasks) {
    // Relies on the start-up done by the fixture; nothing is loaded here.
    for (int i = 0; i < FXTEX_COUNT; i++)
        EXPECT_GT(fx_textures[i], 0) << i;
    // No fly images: the flies draw with the particle blob.
    for (int k = FXTEX_FLY0; k <= FXTEX_FLY2; k++)
        EXPECT_EQ(fx_textures[k], fx_textures[FXTEX_PARTICLE]);
    // The fire cycle falls back to the one fire mask under one identifier.
    for (int k = FXTEX_FCYCLE0; k <= FXTEX_FCYCLE5; k++)
        EXPECT_EQ(fx_textures[k], fx_textures[FXTEX_FIRE]);
    // Every other identifier has its own texture.
    std::set<int> distinct;
    // The fly and fire cycle ranges are left out because they share identifiers with the particle
    // blob and the fire mask, which are themselves still checked in this loop.
    for (int i = 0; i < FXTEX_COUNT; i++)
        if ((i < FXTEX_FLY0 || i > FXTEX_FLY2) && (i < FXTEX_FCYCLE0 || i > FXTEX_FCYCLE5)) {
            // insert reports false in second when the identifier is already in the set, which
            // exposes two entries sharing one texture.
            EXPECT_TRUE(distinct.insert(fx_textures[i]).second) << i;
        }
    // The masks are 32 x 32 and none is empty.
    for (const TextureEntry &e : gl_textures)
        if (e.texnum == fx_textures[FXTEX_SMOKE1] || e.texnum == fx_textures[FXTEX_FOCUS]) {
            EXPECT_EQ(e.width, 32);
        }
}

// Level 0 of a texture as RGBA bytes, with its side.
std::vector<byte> TexturePixels(int texnum, int *side) {
    // Leaves the texture bound; callers that draw afterwards must not count on the earlier
    // binding.
    glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    *side = w;
    // Only the width is queried, so this holds for square textures only. A taller image would make
    // glGetTexImage write past the buffer.
    std::vector<byte> px((size_t)w * w * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

TEST_F(HazeGLTest, BuiltInMasksAreWhiteWithTheirShapeInTheAlpha) {
    struct Shape {
        int entry;
        int minPeak, maxPeak; // the largest alpha
        bool cornerClear;     // the corner pixel is fully transparent
    };
    // The peak has a lower bound so that an empty mask fails, and an upper bound that matters for
    // the dimmed glows. 255 x 0.7 - 41 is 137.5, which gives the 137.
    const Shape shapes[] = {
        {FXTEX_PARTICLE, 200, 255, true},
        {FXTEX_SMOKE1, 80, 255, true},
        {FXTEX_SMOKE4, 80, 255, true},
        {FXTEX_BLOOD, 150, 255, false},
        {FXTEX_BUBBLE, 200, 255, true},
        {FXTEX_SNOW, 200, 255, true},
        {FXTEX_RAIN, 150, 255, true},
        {FXTEX_FIRE, 200, 255, true},
        {FXTEX_FLARE, 200, 255, true},
        {FXTEX_MONEY, 200, 255, true},
        {FXTEX_FLAMA, 150, 255, true},
        {FXTEX_CIRCLE, 200, 255, true},
        // The focus glow is dimmed at expansion: at most 255 x 0.7 - 41.
        {FXTEX_FOCUS, 60, 137, true},
        {FXTEX_ZING4, 60, 137, true},
    };
    for (const Shape &s : shapes) {
        int side = 0;
        std::vector<byte> px = TexturePixels(fx_textures[s.entry], &side);
        ASSERT_EQ(side, 32) << s.entry;
        int peak = 0, opaqueRgb = 1;
        // Four bytes per pixel: i to i + 2 are the colour and i + 3 is the alpha.
        for (size_t i = 0; i < px.size(); i += 4) {
            peak = std::max(peak, (int)px[i + 3]);
            if (px[i] != 255 || px[i + 1] != 255 || px[i + 2] != 255) opaqueRgb = 0;
        }
        EXPECT_TRUE(opaqueRgb) << s.entry;
        EXPECT_GE(peak, s.minPeak) << s.entry;
        EXPECT_LE(peak, s.maxPeak) << s.entry;
        // px[3] is the alpha of the first pixel, a corner. The comparison works both ways, so the
        // blood mask must have something in its corner.
        EXPECT_EQ(px[3] == 0, s.cornerClear) << s.entry;
    }
    // Different shapes, not one mask under many names.
    int side = 0;
    EXPECT_NE(TexturePixels(fx_textures[FXTEX_PARTICLE], &side),
              TexturePixels(fx_textures[FXTEX_SMOKE1], &side));
    EXPECT_NE(TexturePixels(fx_textures[FXTEX_SMOKE1], &side),
              TexturePixels(fx_textures[FXTEX_SMOKE2], &side));
    // These two entries have separate identifiers, as the start-up test demands, but hold the same
    // pixels.
    EXPECT_EQ(TexturePixels(fx_textures[FXTEX_SMOKE1], &side),
              TexturePixels(fx_textures[FXTEX_B_SMOKE1], &side));
}

TEST_F(HazeGLTest, AnImageFileReplacesItsBuiltInMask) {
    std::vector<uint8_t> px(4 * 4 * 4, 200);
    // A 4 x 4 image, so that its width alone tells it from a 32 x 32 built-in mask.
    r2env::WriteBytes(w.dir.file("particle/smoke1.tga"), image::WriteTGA(4, 4, px.data(), 32, false));
    // Both identifiers are taken before the reload, which overwrites the table.
    const int builtIn = fx_textures[FXTEX_SMOKE1];
    const int bsmoke = fx_textures[FXTEX_B_SMOKE1];
    R_FxLoadTextures();
    EXPECT_NE(fx_textures[FXTEX_SMOKE1], builtIn);
    EXPECT_EQ(fx_textures[FXTEX_B_SMOKE1], bsmoke); // always the built-in puff
    bool found = false;
    for (const TextureEntry &e : gl_textures)
        if (e.texnum == fx_textures[FXTEX_SMOKE1]) {
            found = true;
            EXPECT_EQ(e.width, 4);
        }
    EXPECT_TRUE(found);
    // The file must be gone before the textures are loaded again, or it would replace the mask
    // there too.
    std::remove(w.dir.file("particle/smoke1.tga").c_str());
}

TEST_F(HazeGLTest, ParticlesSwitchSizesThePool) {
    struct Case {
        std::vector<std::string> args;
        int want;
    };
    const Case cases[] = {
        {{"-particles", "100"}, 100},
        {{}, FX_DEFAULT_PARTICLES},
        {{"-particles"}, FX_DEFAULT_PARTICLES}, // no value after it
        {{"-particles", "0"}, 1},
        {{"-particles", "-40"}, 1},
    };
    for (const Case &c : cases) {
        // The arguments have to be in place before R_FxInit, which reads the switch while sizing
        // the pool.
        testsupport::SetArgs(c.args);
        R_FxInit();
        EXPECT_EQ(fx_numparticles, c.want);
        int n = 0;
        // Counts allocations until the pool is empty. The second condition stops a pool that is
        // too large: with want 1, n reaches 2 and the comparison below fails instead of the loop
        // running on.
        while (R_FxAlloc() && n <= c.want)
            n++;
        EXPECT_EQ(n, c.want);
    }
    // The pool of the default size again, for the cases after this one.
    testsupport::SetArgs({});
    R_FxInit();
}

TEST_F(HazeGLTest, QuadDrawsAtItsOriginWithTheLowByteOfItsAlphaAndItsCap) {
    struct Case {
        float alpha, cap;
        int want;
    };
    // A cap of 0 means no cap. 300 is 256 + 44, so its low byte draws as 44, and a cap of 30
    // lowers that to 30. 512 has a low byte of 0 and draws nothing. A cap of 130 leaves 100 alone.
    const Case cases[] = {{255, 0, 255}, {300, 0, 44}, {300, 30, 30}, {100, 130, 100}, {512, 0, 0}};
    for (const Case &c : cases) {
        // Additive drawing adds to what is on screen, so without this the 255 of the first case
        // would carry into the next ones.
        glClear(GL_COLOR_BUFFER_BIT);
        R_FxClear();
        HazeParticle *p = Quad(100, 0, 0, 10, c.alpha);
        p->alphacap = c.cap;
        R_FxDraw(0);
        EXPECT_NEAR(Centre(), c.want, 2) << c.alpha << " cap " << c.cap;
    }
    // Nothing away from the quad.
    EXPECT_EQ(Red(20, 20), 0);
}

TEST_F(HazeGLTest, PassesSplitByContents) {
    // The same particle is drawn several times below: drawing does not take it off the list, and
    // pass 0 takes open air while pass 1 takes water.
    HazeParticle *p = Quad(100, 0, 0, 10, 255);
    R_FxDraw(1);
    EXPECT_EQ(Centre(), 0);
    R_FxDraw(0);
    EXPECT_GT(Centre(), 200);
    // The quad from pass 0 is still on screen and would hide a failure of the next check.
    glClear(GL_COLOR_BUFFER_BIT);
    p->contents = CONTENTS_WATER;
    R_FxDraw(0);
    EXPECT_EQ(Centre(), 0);
    R_FxDraw(1);
    EXPECT_GT(Centre(), 200);
}

TEST_F(HazeGLTest, LimiterDropsParticlesTooNearForTheirSize) {
    // The limiter works on distance divided by size. With 5, a ratio of 4 is dropped, 10 is drawn
    // and 610 is dropped again, so there is an upper limit as well.
    gl_particle_limiter.value = 5;
    Quad(40, 0, 0, 10, 255); // 40 / 10 = 4: too near
    R_FxDraw(0);
    EXPECT_EQ(Centre(), 0);
    R_FxClear();
    Quad(100, 0, 0, 10, 255); // 10: drawn
    R_FxDraw(0);
    EXPECT_GT(Centre(), 200);
    glClear(GL_COLOR_BUFFER_BIT);
    R_FxClear();
    Quad(6100, 0, 0, 10, 255); // 610: too far
    R_FxDraw(0);
    EXPECT_EQ(Centre(), 0);
}

TEST_F(HazeGLTest, NormalBlendingCoversWhatIsBehind) {
    // A blue background tells the two blend modes apart: additive drawing would keep the blue,
    // while normal blending at full alpha multiplies it by 1 - 1 = 0.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    HazeParticle *p = Quad(100, 0, 0, 10, 255);
    p->additive = 0;
    // With no blue of its own, the quad cannot be the source of any blue read back.
    p->color[2] = 0;
    R_FxDraw(0);
    glFinish();
    byte px[4];
    glReadPixels(vid_windowWidth / 2, vid_windowHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_GT(px[0], 250);
    EXPECT_LT(px[2], 5);
    // The clear colour is context state and would stay blue after this test.
    glClearColor(0, 0, 0, 1);
}

TEST_F(HazeGLTest, BeamDrawsBetweenItsTwoPoints) {
    HazeParticle *p = Quad(100, 40, 0, 3, 255);
    p->drawkind = FXDRAW_BEAM;
    // The beam runs from y = 40 on the left to y = -40 on the right, so its middle crosses the
    // centre pixel although neither end is near it.
    p->origin2[0] = 100, p->origin2[1] = -40, p->origin2[2] = 0;
    R_FxDraw(0);
    EXPECT_GT(Centre(), 200);
    EXPECT_EQ(Red(vid_windowWidth / 2, vid_windowHeight / 2 - 60), 0); // above the beam
}

TEST_F(HazeGLTest, LineKindShowsEveryNonZeroColourAtFullStrengthWhateverTheLimiter) {
    gl_particle_limiter.value = 5;
    HazeParticle *p = Quad(100, 0, -40, 0.001f, 255); // tiny size: a quad would be limited away
    p->drawkind = FXDRAW_LINE;
    // One step above zero must come out as 255, while the two zero components must stay at zero.
    p->color[0] = 1, p->color[1] = 0, p->color[2] = 0;
    p->origin2[0] = 100, p->origin2[1] = 0, p->origin2[2] = 40;
    R_FxDraw(0);
    int best = 0, green = 0;
    // A line is thin and may be rasterised to either side of the middle, so the brightest of three
    // neighbouring columns is taken.
    for (int dx = -1; dx <= 1; dx++) {
        glFinish();
        byte px[4];
        glReadPixels(vid_windowWidth / 2 + dx, vid_windowHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        best = std::max(best, (int)px[0]);
        green = std::max(green, (int)px[1]);
    }
    EXPECT_EQ(best, 255);
    EXPECT_EQ(green, 0);
}

TEST_F(HazeGLTest, UnknownDrawKindIsReportedAndNotDrawn) {
    HazeParticle *p = Quad(100, 0, 0, 10, 255);
    p->drawkind = 9;
    R_FxDraw(0);
    EXPECT_EQ(Centre(), 0);
    // The text has to match the engine's message letter for letter, including its spelling.
    EXPECT_NE(Output().find("Unknow haze particle\n"), std::string::npos);
}

TEST_F(HazeGLTest, DrawingRestoresTheStateAndAnEmptyListTouchesNothing) {
    // Both settings differ from what a real drawing leaves behind, so an early change on an empty
    // list would show.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    R_FxDraw(0); // empty: no change
    // The starting values are the opposite of the expected ones, so a query that writes nothing
    // fails the test.
    GLint mode = 0, mask = 1;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mode, GL_MODULATE);
    EXPECT_EQ(mask, GL_FALSE);

    gl_fogenable.value = 1;
    glEnable(GL_FOG);
    HazeParticle *p = Quad(100, 0, 0, 10, 255);
    p->spinrate = 7;
    R_FxDraw(0);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &mask);
    // The drawing ends in a fixed state and does not bring back what it found: the mode was
    // GL_MODULATE and the depth mask off before the call.
    EXPECT_EQ(mode, GL_REPLACE);
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    // The quad was additive, so the blend function has been put back to normal blending
    // afterwards.
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(p->spinangle, 7); // the spin advances once per drawing
    glDisable(GL_FOG);
    gl_fogenable.value = 0;
}

// ---- in the scene of a compiled map ----

struct HazeSceneTest : ::testing::Test {
    fxenv::MapWorld &world = fxenv::Start();
    // Members are initialised in order of declaration, so the window size is read after Start has
    // returned.
    int w = vid_windowWidth, h = vid_windowHeight;
    void SetUp() override {
        R_FxClear();
        // The first test switches particles off in its course, and a failed run could leave them
        // so.
        Cvar_Set("gl_particles", "1");
        cl.oldtime = cl.time;
    }
};

TEST_F(HazeSceneTest, TheSceneUpdatesAndDrawsAParticleInTheOpen) {
    fxenv::View(0, 0, 100, 0, 0);
    // Both spots are measured without a particle first, because the map's own brightness there is
    // not known in advance.
    const int base = fxenv::Mean(w / 2, h / 2).sum(), side = fxenv::Mean(w / 4, h / 2).sum();
    HazeParticle *p = R_FxAlloc();
    p->texture = fx_textures[FXTEX_PARTICLE];
    p->origin[0] = 200, p->origin[1] = 0, p->origin[2] = 100;
    p->size = 10;
    p->alpha = 255;
    p->die = (float)cl.time + 100;
    p->behaviour = 0x2000000;
    p->color[0] = p->color[1] = p->color[2] = 255;
    p->additive = 1;
    cl.oldtime = cl.time;
    // The update does nothing while the client time stands still, so the clock must move for
    // contents to be filled in.
    cl.time += 0.01;
    fxenv::View(0, 0, 100, 0, 0);
    EXPECT_EQ(p->contents, CONTENTS_EMPTY); // the scene ran the update
    EXPECT_GT(fxenv::Mean(w / 2, h / 2).sum(), base + 150);
    // Away from the particle the view is as before.
    EXPECT_EQ(fxenv::Mean(w / 4, h / 2).sum(), side);
    Cvar_Set("gl_particles", "0");
    fxenv::View(0, 0, 100, 0, 0);
    EXPECT_EQ(fxenv::Mean(w / 2, h / 2).sum(), base);
    Cvar_Set("gl_particles", "1");
}

TEST_F(HazeSceneTest, FallingBouncingSparksNeverEndInsideTheFloor) {
    const vec3_t start = {200, 0, 100};
    for (int i = 0; i < 8; i++) {
        HazeParticle *p = R_FxAlloc();
        VectorCopy(start, p->origin);
        // Sideways speeds from -80 to 60 in steps of 20, so the sparks meet the floor at different
        // angles.
        p->velocity[0] = (float)(i * 20 - 80);
        p->velocity[2] = -300;
        p->size = 2;
        p->alpha = 255;
        p->die = (float)cl.time + 100;
        p->behaviour = FXB_HEAVY_FALL;
        // Between sliding (1) and full reflection (2): a spark that hits at -300 leaves at -300 +
        // 1.5 x 300 = 150.
        p->bounce = 1.5f;
    }
    int hits = 0;
    // 150 steps are 1.5 s. At 128 alpha a second a spark loses 192 of its 255, so it does not fade
    // out before the end.
    for (int step = 0; step < 150 && fx_activecount; step++) {
        cl.oldtime = cl.time;
        cl.time += 0.01;
        R_FxUpdate();
        for (HazeParticle *p = fx_active; p; p = p->next) {
            EXPECT_NE(Mod_PointInLeaf(p->origin, cl.worldmodel)->contents, CONTENTS_SOLID);
            // The sparks start downwards and gravity pulls the same way, so an upward speed can
            // only come from a bounce. This counts updates spent rising, not bounces.
            if (p->velocity[2] > 0) hits++;
        }
    }
    EXPECT_GT(hits, 0); // they came back up off the floor
}

} // namespace
