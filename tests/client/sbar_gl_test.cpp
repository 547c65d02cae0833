// The status bar drawn by the 2D layer into a real window: at the default sbar_alpha the player sees
// the bar itself, not only its digits; a set alpha lets what is behind it through.
#include <gtest/gtest.h>

#include "../render/render2_env.h"
#include "gl_pixels.h"

#include <GL/gl.h>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using glpixels::Rgb;

// The bar over a pure blue screen, read at a spot of the bar's own background (left of the armour
// number, where nothing else is drawn).
Rgb BarBackground(const char *alpha) {
    Cvar_Set("sbar_alpha", alpha);
    GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Draw_Begin2D();
    Sbar_DrawStatus();
    glFinish();
    int x = (vid.width - 320) / 2 + 12, y = vid.height - 12;
    return glpixels::MeanAround(x, y, 4);
}

TEST(SbarGl, TheBarShowsAtTheDefaultAlphaAndLetsTheViewThroughWhenTranslucent) {
    r2env::Start();
    Sbar_Startup();
    static ScoreboardEntry scores[16];
    cl = ClientState{};
    cl.scores = scores;
    cl.maxclients = 1;
    cl.stats[STAT_HEALTH] = 100;
    console_height = 0;
    sb_lines = 24;
    ASSERT_STREQ(Cvar_Find("sbar_alpha")->string, "0") << "the registered default";

    Rgb opaque = BarBackground("0");
    // The demo bar is a brown panel: red above blue, and none of the screen's blue left.
    EXPECT_GT(opaque.r, 40) << opaque.r << " " << opaque.g << " " << opaque.b;
    EXPECT_LT(opaque.b, opaque.r);
    EXPECT_EQ(BarBackground("1"), opaque);

    // Half: half of the bar over half of the blue behind it.
    Rgb half = BarBackground("0.5");
    EXPECT_NEAR(half.r, opaque.r / 2, 4);
    EXPECT_NEAR(half.b, (opaque.b + 255) / 2, 4);
    Cvar_Set("sbar_alpha", "0");
}

} // namespace
