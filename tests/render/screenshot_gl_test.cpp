// Screenshots and the refresh benchmark against a real window: a shot is the frame that was shown,
// whatever the buffers hold after the swap; a shot that cannot be written says so and leaves no
// file; a benchmark that fails leaves drawing on the back buffer.
#include <gtest/gtest.h>

#include "render2_env.h"

#include <GL/gl.h>
#include <filesystem>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

struct ScreenshotGlTest : ::testing::Test {
    r2env::World &world = r2env::Start();
    std::string shots = std::string(com_gamedir) + "/shots";
    void SetUp() override {
        sys_skipSwap = 0;
        cl.worldmodel = nullptr;
        GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
        std::filesystem::remove_all(shots);
    }
    void TearDown() override { std::filesystem::remove_all(shots); }
};

void Clear(float r, float g, float b) {
    glDrawBuffer(GL_BACK);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Pixels of a TGA shot (bottom-up rows of blue, green, red) that are not the given colour.
size_t PixelsOtherThan(const std::string &tga, int r, int g, int b) {
    size_t n = 0;
    for (size_t i = 18; i + 2 < tga.size(); i += 3)
        if ((byte)tga[i] != b || (byte)tga[i + 1] != g || (byte)tga[i + 2] != r) n++;
    return n;
}

TEST_F(ScreenshotGlTest, AShotHoldsTheFrameThatWasShownNotWhatWasDrawnSince) {
    // Each shown frame replaces the one held: the second one is in the shot.
    Clear(0, 0, 1);
    VID_EndFrame();
    Clear(1, 0, 0);
    VID_EndFrame();
    // Drawing after the swap, as the next frame would, does not reach the shot.
    Clear(0, 1, 0);
    glFinish();
    Cmd_ExecuteText(src_command, "screenshot");
    EXPECT_NE(r2env::Output().find("Wrote sardovin_000.tga\n"), std::string::npos) << r2env::Output();
    std::string tga = testsupport::ReadFile(shots + "/sardovin_000.tga");
    ASSERT_EQ(tga.size(), 18u + (size_t)vid_windowWidth * vid_windowHeight * 3);
    EXPECT_EQ(PixelsOtherThan(tga, 255, 0, 0), 0u);

    Cmd_ExecuteText(src_command, "screenshot_png");
    std::string png = testsupport::ReadFile(shots + "/sardovin_000.png");
    int w = 0, h = 0;
    byte *rgba = Image_DecodePNG((const byte *)png.data(), png.size(), "shot", &w, &h);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, vid_windowWidth);
    ASSERT_EQ(h, vid_windowHeight);
    size_t other = 0;
    for (size_t i = 0; i < (size_t)w * h * 4; i += 4)
        if (rgba[i] != 255 || rgba[i + 1] != 0 || rgba[i + 2] != 0) other++;
    free(rgba);
    EXPECT_EQ(other, 0u);
}

TEST_F(ScreenshotGlTest, AShotThatCannotBeWrittenIsReportedNotFatalAndLeavesNoFile) {
    Clear(1, 0, 0);
    VID_EndFrame();
    // "shots" is a file, so nothing can be created below it.
    testsupport::WriteFile(shots, "not a directory");
    r2env::Output().clear();
    EXPECT_NO_THROW(Cmd_ExecuteText(src_command, "screenshot"));
    EXPECT_EQ(r2env::Output().find("Wrote"), std::string::npos) << r2env::Output();
    EXPECT_NE(r2env::Output().find("COM_WriteFile: couldn't create"), std::string::npos) << r2env::Output();
    r2env::Output().clear();
    EXPECT_NO_THROW(Cmd_ExecuteText(src_command, "screenshot_png"));
    EXPECT_EQ(r2env::Output().find("Wrote"), std::string::npos) << r2env::Output();
    EXPECT_NE(r2env::Output().find("Error opening " + shots + "/sardovin_000.png\n"), std::string::npos)
        << r2env::Output();
    EXPECT_TRUE(std::filesystem::is_regular_file(shots));
}

TEST_F(ScreenshotGlTest, AFailedRefreshBenchmarkLeavesDrawingOnTheBackBuffer) {
    // No map: the first view raises its error.
    EXPECT_THROW(Cmd_ExecuteText(src_command, "timerefresh"), HostErrorException);
    GLint buffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &buffer);
    EXPECT_EQ(buffer, GL_BACK);
    // The next frame is drawn where the swap shows it.
    Clear(0, 1, 0);
    VID_EndFrame();
    Cmd_ExecuteText(src_command, "screenshot");
    EXPECT_EQ(PixelsOtherThan(testsupport::ReadFile(shots + "/sardovin_000.tga"), 0, 255, 0), 0u);
}

} // namespace
