// The corona list and the glow halo: the queue's record order and its limit, the conversion of the
// queued values, one-shot and persistent records, the visibility rule, the depth-tested type, the
// low-eight-bit alpha, and the halo that is not drawn from inside its radius.
#include <gtest/gtest.h>

#include "effects_env.h"

#include <cmath>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

int InUse() {
    int n = 0;
    for (const Corona &c : r_coronas)
        n += c.inuse != 0;
    return n;
}

struct CoronaTest : ::testing::Test {
    fxenv::MapWorld &world = fxenv::Start();
    int w = vid_windowWidth, h = vid_windowHeight;
};

TEST_F(CoronaTest, TheQueueFillsFromTheTopAndDropsTheOneTooMany) {
    const vec3_t o = {200, 0, 100};
    for (int i = 0; i < MAX_CORONAS - 1; i++)
        R_QueueCorona(o, (float)(i + 1), i == 0 ? CORONA_PERSISTENT : 0, 255, 255, 255, 255);
    EXPECT_EQ(InUse(), 127);
    EXPECT_FALSE(r_coronas[0].inuse);
    EXPECT_EQ(r_coronas[127].size, 1) << "the first queued takes the last record";
    EXPECT_EQ(r_coronas[1].size, 127);
    R_QueueCorona(o, 500, 0, 255, 255, 255, 255);
    EXPECT_EQ(InUse(), 127);
    for (const Corona &c : r_coronas)
        EXPECT_NE(c.size, 500);

    // Drawing frees every one-shot record; the persistent one stays, and new coronas fit again.
    fxenv::View(0, 0, 100, 0, 0);
    EXPECT_EQ(InUse(), 1);
    EXPECT_TRUE(r_coronas[127].inuse);
    fxenv::View(0, 0, 100, 0, 0);
    EXPECT_TRUE(r_coronas[127].inuse);
    R_QueueCorona(o, 500, 0, 255, 255, 255, 255);
    EXPECT_EQ(r_coronas[126].size, 500);
    // Only a new map on the server clears persistent coronas.
    R_ClearCoronas();
    EXPECT_EQ(InUse(), 0);
}

TEST_F(CoronaTest, QueuedValuesTakeTheirIntegerParts) {
    const vec3_t o = {1, 2, 3};
    R_QueueCorona(o, 10.9f, 666, 320.5f, 300.7f, 255.9f, 0.5f);
    const Corona &c = r_coronas[127];
    ASSERT_TRUE(c.inuse);
    EXPECT_EQ(c.size, 10);
    EXPECT_EQ(c.type, 666);
    EXPECT_EQ(c.alpha, 320);
    EXPECT_EQ(c.color[0], 300 & 255);
    EXPECT_EQ(c.color[1], 255);
    EXPECT_EQ(c.color[2], 0);
    EXPECT_EQ(c.origin[2], 3);
    EXPECT_EQ(c.texture, fx_textures[FXTEX_FGLOW]);
    R_QueueCoronaTex(o, 5, 0, 10, 1, 2, 3, 4242);
    EXPECT_EQ(r_coronas[126].texture, 4242);
    // Values no integer holds do not wrap into something else.
    R_QueueCorona(o, NAN, 0, 1e20f, NAN, 0, 0);
    EXPECT_EQ(r_coronas[125].color[0], 0);
}

TEST_F(CoronaTest, WhileFlaresAreOffNothingIsDrawnOrFreed) {
    fxenv::View(0, 0, 100, 0, 0);
    fxenv::Rgb base = fxenv::Mean(w / 2, h / 2);
    Cvar_Set("r_drawflares", "0");
    const vec3_t o = {200, 0, 100};
    R_QueueCorona(o, 20, 2, 255, 255, 255, 255);
    fxenv::View(0, 0, 100, 0, 0);
    EXPECT_EQ(InUse(), 1);
    EXPECT_EQ(fxenv::Mean(w / 2, h / 2).sum(), base.sum());
    Cvar_Set("r_drawflares", "1");
    fxenv::View(0, 0, 100, 0, 0);
    EXPECT_EQ(InUse(), 0);
    EXPECT_GT(fxenv::Mean(w / 2, h / 2).sum(), base.sum() + 100);
}

TEST_F(CoronaTest, HiddenCoronasAreFreedUndrawnButTheUntestedTypeShowsThroughWalls) {
    fxenv::View(0, 0, 100, 0, 0);
    const int base = fxenv::Mean(w / 2, h / 2).sum();
    const vec3_t open = {200, 0, 100}, behind = {400, 0, 100}; // the east wall stands at 256..272
    struct Case {
        const vec3_t *origin;
        int type;
        bool drawn;
        bool stays;
    } cases[] = {
        {&open, 0, true, false},
        {&behind, 0, false, false},
        {&behind, CORONA_DEPTH, false, false},
        {&behind, CORONA_UNTESTED, true, false},
        {&behind, CORONA_PERSISTENT, false, true},
        {&open, CORONA_PERSISTENT, true, true},
    };
    for (const Case &c : cases) {
        R_ClearCoronas();
        R_QueueCorona(*c.origin, 30, c.type, 255, 255, 255, 255);
        fxenv::View(0, 0, 100, 0, 0);
        int sum = fxenv::Mean(w / 2, h / 2).sum();
        if (c.drawn)
            EXPECT_GT(sum, base + 100) << (*c.origin)[0] << " type " << c.type;
        else
            EXPECT_EQ(sum, base) << (*c.origin)[0] << " type " << c.type;
        EXPECT_EQ(InUse(), c.stays ? 1 : 0) << (*c.origin)[0] << " type " << c.type;
    }
}

TEST_F(CoronaTest, TheDepthTestedTypeIsCutByTheFloorInFront) {
    // From low over the floor a corona just above it reaches below the floor's top.
    auto litRows = [&](int type) {
        R_ClearCoronas();
        fxenv::View(0, 0, 30, 0, 0);
        std::vector<int> before = fxenv::Column(w / 2);
        const vec3_t o = {100, 0, 5};
        // Without a texture the whole quad shows, not only the middle of a glow.
        R_QueueCoronaTex(o, 20, type, 255, 255, 255, 255, 0);
        fxenv::View(0, 0, 30, 0, 0);
        std::vector<int> after = fxenv::Column(w / 2);
        int first = -1, last = -1;
        for (int y = 0; y < h; y++)
            if (after[y] > before[y] + 30) {
                if (first < 0) first = y;
                last = y;
            }
        return std::pair<int, int>(first, last);
    };
    auto plain = litRows(0), depth = litRows(CORONA_DEPTH);
    ASSERT_GE(plain.first, 0);
    ASSERT_GE(depth.first, 0);
    EXPECT_NEAR(depth.first, plain.first, 1) << "the top half is in the open";
    EXPECT_LT(depth.second, plain.second - 10) << "the floor hides the bottom of the quad";
}

TEST_F(CoronaTest, AlphaIsDrawnWithItsLowEightBits) {
    auto centre = [&](float alpha) {
        const vec3_t o = {200, 0, 100};
        R_QueueCorona(o, 30, CORONA_UNTESTED, alpha, 200, 200, 200);
        fxenv::View(0, 0, 100, 0, 0);
        return fxenv::Mean(w / 2, h / 2).sum();
    };
    int a320 = centre(320), a64 = centre(64), a255 = centre(255);
    EXPECT_EQ(a320, a64);
    EXPECT_GT(a255, a64 + 100);
}

TEST_F(CoronaTest, TheGlowHaloIsNotDrawnFromInsideItsRadius) {
    // Facing the east wall, with a glow dim enough that the wall's colour plus the glow stays in range.
    static Model model;
    model = Model{};
    model.glowsize = 20;
    model.glowcolor[0] = 0.2f, model.glowcolor[1] = 0.1f, model.glowcolor[2] = 0.05f;
    ClientEntity ent = {};
    ent.model = &model;
    auto halo = [&](float eyex, float x, int kind, int row) {
        model.effectkind = kind;
        ent.origin[0] = x, ent.origin[1] = 0, ent.origin[2] = 100;
        fxenv::View(eyex, 0, 100, 0, 0);
        fxenv::Rgb before = fxenv::Mean(w / 2, row, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(r_worldmatrix);
        R_DrawModelGlowHalo(&ent);
        glFinish();
        fxenv::Rgb after = fxenv::Mean(w / 2, row, 1);
        return fxenv::Rgb{after.r - before.r, after.g - before.g, after.b - before.b};
    };
    fxenv::Rgb outside = halo(0, 100, 0, h / 2);
    EXPECT_NEAR(outside.r, 0.2 * 255, 8);
    EXPECT_NEAR(outside.g, 0.1 * 255, 6);
    EXPECT_NEAR(outside.b, 0.05 * 255, 6);
    fxenv::Rgb inside = halo(0, 10, 0, h / 2);
    EXPECT_EQ(inside.r, 0) << "the eye inside the glow";
    EXPECT_EQ(inside.sum(), 0);
    // The lamp glow's centre is 4 units higher and its colour grows with the distance: 0.75 x d / 1024
    // in red. At 280 units ahead 4 units are about 5 rows.
    fxenv::Rgb lamp = halo(-100, 200, 15, h / 2 - 5);
    const double red = 255 * 0.75 * 300 / 1024;
    EXPECT_NEAR(lamp.r, red, 8);
    EXPECT_NEAR(lamp.g, 0.7 * red, 8);
    EXPECT_NEAR(lamp.b, 0.4 * red, 8);
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
