// Heightmap terrain drawn in the demo test room under an offscreen GL context: it covers the floor
// where it lies, moves with env_z at once, draws nothing for a step below 1, only while it hangs on
// the client's world, and shows its base texture multiplied by the detail texture.
#include <gtest/gtest.h>

#include "effects_env.h"
#include "image_writers.h"

#include <string>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

struct TerrainGlTest : ::testing::Test {
    Model *world = nullptr;
    void SetUp() override {
        world = fxenv::Start().model;
        if (!Cvar_Find("env_dist")) R_EnvInit();
        r2env::World &w = r2env::Start();
        r2env::WriteBytes(w.dir.file("flat.raw"), std::vector<uint8_t>(ENV_BYTES, 0));
        // A flat grid of 385 units square above the floor, below the eye.
        Cvar_Set("env_x", "-200");
        Cvar_Set("env_y", "-200");
        Cvar_Set("env_z", "30");
        Cvar_Set("env_sx", "0.75");
        Cvar_Set("env_sy", "0.75");
        Cvar_Set("env_sz", "1");
        Cvar_Set("env_dist", "8");
    }
    // The mean brightness below the middle of the view, looking down from the room's middle.
    static int Floor() {
        fxenv::View(0, 0, 100, 80, 0);
        return fxenv::Mean(vid.width / 2, vid.height * 3 / 4, 4).sum();
    }
};

TEST_F(TerrainGlTest, DrawsWhereItLiesAndFollowsTheCvars) {
    const int bare = Floor(); // nothing loaded yet
    Cbuf_AddText("loadenv flat.raw\n");
    Cbuf_RunQueued();
    ASSERT_TRUE(R_EnvOnModel(world));
    const int covered = Floor();
    EXPECT_GT(covered, bare + 60) << "the untextured white grid covers the floor";

    struct Case {
        const char *cvar, *value;
        bool visible;
    };
    const Case cases[] = {
        {"env_z", "-5000", false},                           // under the floor: moved at once
        {"env_z", "30", true},     {"env_dist", "0", false}, // no step: nothing drawn
        {"env_dist", "-3", false}, {"env_dist", "1", true},  {"env_dist", "8", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cvar) + " " + c.value);
        Cvar_Set(c.cvar, c.value);
        const int v = Floor();
        if (c.visible)
            EXPECT_NEAR(v, covered, 30);
        else
            EXPECT_NEAR(v, bare, 30);
    }
    EXPECT_EQ(env_terrain.position[2], 30); // the drawn frame's values, for the server's clip
    EXPECT_EQ(env_terrain.scale[0], 0.75f);

    // Another world: the terrain stays with its own.
    Model other{};
    std::snprintf(other.name, sizeof other.name, "maps/none.bsp");
    EXPECT_FALSE(R_EnvOnModel(&other));
}

// Solid images: a red base and a mid-grey detail, which the detail pass doubles back to the base.
std::vector<uint8_t> SolidTga(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 8 * 8; i++)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return image::WriteTGA(8, 8, rgba.data(), 32, false);
}

TEST_F(TerrainGlTest, TheBaseTextureShowsThroughTheDetail) {
    r2env::World &w = r2env::Start();
    r2env::WriteBytes(w.dir.file("terra/terra1.tga"), SolidTga(220, 30, 30));
    r2env::WriteBytes(w.dir.file("terra/Detail.tga"), SolidTga(128, 128, 128));
    Cbuf_AddText("loadenv flat.raw\n");
    Cbuf_RunQueued();
    ASSERT_NE(env_terrain.texture, 0);
    ASSERT_NE(env_terrain.detailtexture, 0);
    fxenv::View(0, 0, 100, 80, 0);
    const fxenv::Rgb ground = fxenv::Mean(vid.width / 2, vid.height * 3 / 4, 4);
    // Base times twice the detail: the base's red, not the detail's grey.
    EXPECT_GT(ground.r, ground.g + 100) << ground.r << " " << ground.g << " " << ground.b;
    EXPECT_NEAR(ground.r, 220, 20);
}

} // namespace
