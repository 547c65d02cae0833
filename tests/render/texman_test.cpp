// The texture table: the CRC and size cache rule, derived identifiers, upload sizes, mip chains,
// 8-bit uploads through the palette, the resampler and the filter commands, against a real
// offscreen GL context.
#include <gtest/gtest.h>

#include "../../platform/plat_video.h"
#include "render_env.h"

#include <GL/gl.h>
#include <cstring>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using renderenv::Output;

struct Level {
    int level, width, height, format;
    bool operator==(const Level &o) const {
        return level == o.level && width == o.width && height == o.height && format == o.format;
    }
};
std::ostream &operator<<(std::ostream &os, const Level &l) {
    return os << "{" << l.level << ", " << l.width << "x" << l.height << ", " << l.format << "}";
}
std::vector<Level> &Levels() {
    static std::vector<Level> v;
    return v;
}
std::vector<unsigned> &FirstLevel() {
    static std::vector<unsigned> v;
    return v;
}
void Record(int level, int w, int h, int format, const unsigned *data) {
    Levels().push_back({level, w, h, format});
    if (level == 0) FirstLevel().assign(data, data + (size_t)w * h);
}

class TexmanTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        renderenv::Init();
        ASSERT_TRUE(PlatVideo_Init());
        ASSERT_NE(PlatVideo_CreateWindow("test", 64, 64, 0, 64, 0), nullptr) << PlatVideo_LastError();
        ASSERT_TRUE(PlatVideo_CreateContext()) << PlatVideo_LastError();
        ASSERT_TRUE(PlatVideo_MakeCurrent(1));
        byte pal[768];
        for (int i = 0; i < 768; i++)
            pal[i] = (byte)(i / 3);
        VID_BuildPaletteTable(pal);
    }
    void SetUp() override {
        renderenv::Init();
        Cvar_Set("gl_max_size", "0");
        gl_uploadHook = Record;
        Levels().clear();
    }
    void TearDown() override { gl_uploadHook = nullptr; }
    static std::vector<byte> Pixels(int w, int h, int bpp, int seed) {
        std::vector<byte> p((size_t)w * h * bpp);
        for (size_t i = 0; i < p.size(); i++)
            p[i] = (byte)(i * 7 + seed);
        return p;
    }
    static int Load(const char *id, int w, int h, int seed, int mipmap = 0, int alpha = 0, int bpp = 4) {
        std::vector<byte> p = Pixels(w, h, bpp, seed);
        return GL_LoadTexture(id, w, h, p.data(), mipmap, alpha, bpp);
    }
    static const TextureEntry *Find(int texnum) {
        for (const TextureEntry &e : gl_textures)
            if (e.texnum == texnum) return &e;
        return nullptr;
    }
};

TEST_F(TexmanTest, SameCrcAndSizeReusesAMismatchDerivesANewName) {
    int first = Load("wall", 8, 8, 1);
    size_t count = gl_textures.size();
    EXPECT_EQ(Load("wall", 8, 8, 1), first);
    EXPECT_EQ(gl_textures.size(), count);
    Levels().clear();
    // The flags and the byte count are not part of the rule.
    EXPECT_EQ(Load("wall", 8, 8, 1, 1, 1), first);
    EXPECT_TRUE(Levels().empty());

    int counter = gl_texture_counter;
    int other = Load("wall", 8, 8, 2);
    EXPECT_EQ(other, counter);
    ASSERT_NE(Find(other), nullptr);
    const std::string derived = Find(other)->identifier;
    EXPECT_EQ(derived.substr(0, 5), "wall_");
    // The mismatch counter is shared by every identifier; the same size with other pixels and the
    // same pixels at another size both mismatch.
    int floor1 = Load("floor", 4, 4, 1);
    int floor2 = Load("floor", 2, 8, 1);
    EXPECT_NE(floor1, floor2);
    int n = std::stoi(derived.substr(5));
    EXPECT_EQ(Find(floor2)->identifier, "floor_" + std::to_string(n + 1));
    // A derived name is not searched again: a third picture under "wall" derives once more.
    int third = Load("wall", 8, 8, 3);
    EXPECT_EQ(Find(third)->identifier, "wall_" + std::to_string(n + 2));
}

// A dedicated server uploads nothing, so it keeps no checksum: a name and size it has seen give the
// number it gave before, whatever the pixels, and nothing reaches GL.
TEST_F(TexmanTest, ADedicatedServerKeepsNoChecksum) {
    sys_dedicated = 1;
    const int first = Load("dedwall", 8, 8, 1);
    const size_t count = gl_textures.size();
    EXPECT_EQ(Load("dedwall", 8, 8, 2), first);
    EXPECT_EQ(gl_textures.size(), count);
    const TextureEntry *entry = Find(first);
    EXPECT_TRUE(entry && entry->crc == 0);
    EXPECT_NE(Load("dedwall", 4, 4, 1), first); // another size is still another texture
    sys_dedicated = 0;
    EXPECT_TRUE(Levels().empty());
}

TEST_F(TexmanTest, EmptyIdentifiersAndLongNamesNeverOverflow) {
    Output().clear();
    int t = Load("", 2, 2, 9);
    EXPECT_EQ(Output(), "GL_LoadTexture: no identifier\n");
    EXPECT_EQ(Find(t)->identifier.substr(0, 5), "argh_");
    // A 63-character name with a derived suffix keeps every character.
    std::string longName(63, 'x');
    Load(longName.c_str(), 2, 2, 1);
    int d = Load(longName.c_str(), 2, 2, 2);
    EXPECT_EQ(Find(d)->identifier.substr(0, 64), longName + "_");
    // The table grows past the classic 2048 slots.
    for (int i = 0; i < 2100; i++) {
        byte px[16] = {(byte)i, (byte)(i >> 8)};
        GL_LoadTexture(("many" + std::to_string(i)).c_str(), 2, 2, px, 0, 0, 4);
    }
    EXPECT_GT(gl_textures.size(), 2100u);
}

TEST_F(TexmanTest, UploadSizes) {
    struct Case {
        int w, h;
        const char *maxSize;
        int sw, sh;
    } cases[] = {
        {1, 1, "0", 2, 2},
        {2, 2, "0", 2, 2},
        {3, 5, "0", 4, 8},
        {300, 200, "0", 512, 256},
        {2048, 2048, "0", 1024, 1024},
        {300, 200, "256", 256, 256},
        {300, 200, "-5", 512, 256},
        {300, 200, "2048", 512, 256},
    };
    int seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxSize);
        Cvar_Set("gl_max_size", c.maxSize);
        Levels().clear();
        Load("size", c.w, c.h, seed++);
        ASSERT_EQ(Levels().size(), 1u);
        EXPECT_EQ(Levels()[0], (Level{0, c.sw, c.sh, 3}));
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        EXPECT_EQ(w, c.sw);
        EXPECT_EQ(h, c.sh);
    }
}

TEST_F(TexmanTest, MipChainOfAWideTexture) {
    Load("wide", 64, 1, 1, 1);
    std::vector<Level> want = {{0, 64, 2, 3}, {1, 32, 1, 3}, {2, 16, 1, 3}, {3, 8, 1, 3},
                               {4, 4, 1, 3},  {5, 2, 1, 3},  {6, 1, 1, 3}};
    EXPECT_EQ(Levels(), want);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, gl_filter_min);
}

TEST_F(TexmanTest, IndexedUploadsThroughThePalette) {
    // No index 255: solid, whatever the alpha flag says.
    std::vector<byte> idx(16, 7);
    GL_LoadTexture("solid8", 4, 4, idx.data(), 0, 1, 1);
    ASSERT_EQ(Levels().size(), 1u);
    EXPECT_EQ(Levels()[0].format, 3);
    EXPECT_EQ(FirstLevel()[0], vid_paletteTable[7]);
    Levels().clear();
    idx[5] = 255;
    GL_LoadTexture("holes8", 4, 4, idx.data(), 0, 1, 1);
    EXPECT_EQ(Levels()[0].format, 4);
    EXPECT_EQ(FirstLevel()[5], 0u);
    Levels().clear();
    GL_LoadTexture("holes8b", 4, 4, idx.data(), 0, 0, 1);
    EXPECT_EQ(Levels()[0].format, 3);

    // Beyond 262144 pixels every pixel is still translated.
    std::vector<byte> big((size_t)1024 * 512, 3);
    big.back() = 9;
    Levels().clear();
    GL_LoadTexture("big8", 1024, 512, big.data(), 0, 0, 1);
    ASSERT_EQ(Levels()[0].width, 1024);
    EXPECT_EQ(FirstLevel().back(), vid_paletteTable[9]);
    EXPECT_EQ(FirstLevel()[300000], vid_paletteTable[3]);
}

TEST_F(TexmanTest, BadBytesPerPixelIsFatalAfterTheEntry) {
    size_t count = gl_textures.size();
    try {
        Load("three", 2, 2, 1, 0, 0, 3);
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "GL_LoadTexture: unknown bytesperpixel\n");
    }
    EXPECT_EQ(gl_textures.size(), count + 1);
}

TEST(TexmanResample, BilinearRowsAndColumns) {
    // 3x2 to 4x2: x steps of 0.75 source pixels; the last row is copied.
    unsigned in[6], out[8];
    const byte r[6] = {0, 100, 200, 50, 150, 250};
    for (int i = 0; i < 6; i++) {
        byte px[4] = {r[i], (byte)(255 - r[i]), 7, 255};
        std::memcpy(&in[i], px, 4);
    }
    GL_ResampleBilinear(in, 3, 2, out, 4, 2);
    const byte want[8] = {0, 75, 150, 200, 50, 125, 200, 250};
    for (int i = 0; i < 8; i++) {
        byte px[4];
        std::memcpy(px, &out[i], 4);
        EXPECT_EQ(px[0], want[i]) << i;
        EXPECT_EQ(px[2], 7) << i;
        EXPECT_EQ(px[3], 255) << i;
    }
    // Upsampling 2x2 to 2x4 blends between rows with the vertical fraction.
    unsigned in2[4], out2[8];
    const byte v[4] = {0, 0, 200, 200};
    for (int i = 0; i < 4; i++) {
        byte px[4] = {v[i], v[i], v[i], v[i]};
        std::memcpy(&in2[i], px, 4);
    }
    GL_ResampleBilinear(in2, 2, 2, out2, 2, 4);
    const byte col[4] = {0, 100, 200, 200};
    for (int y = 0; y < 4; y++) {
        byte px[4];
        std::memcpy(px, &out2[y * 2], 4);
        EXPECT_EQ(px[0], col[y]) << y;
    }
}

TEST(TexmanResample, BoxDownsample) {
    byte buf[4 * 4] = {0, 4, 8, 12, 4, 8, 12, 16, 8, 12, 16, 20, 12, 16, 20, 24}; // 2x2 RGBA
    GL_BoxDownsample(buf, 2, 2);
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(buf[3], 18);
    // One pixel high: unchanged.
    byte row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GL_BoxDownsample(row, 2, 1);
    EXPECT_EQ(row[0], 1);
    // One pixel wide: each pixel pairs with itself, never with the next row.
    byte column[4 * 4] = {10, 10, 10, 10, 30, 30, 30, 30, 99, 99, 99, 99, 99, 99, 99, 99};
    GL_BoxDownsample(column, 1, 2);
    EXPECT_EQ(column[0], 20);
}

TEST_F(TexmanTest, TextureModeCommand) {
    int t = Load("filtered", 8, 8, 5, 1);
    Output().clear();
    Cmd_SplitLine("gl_texturemode gl_nearest");
    GL_TextureMode_f();
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(gl_filter_min, GL_NEAREST);
    EXPECT_EQ(gl_filter_max, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, (unsigned)t);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    Cmd_SplitLine("gl_texturemode");
    GL_TextureMode_f();
    EXPECT_EQ(Output(), "GL_NEAREST\n");
    Output().clear();
    Cmd_SplitLine("gl_texturemode GL_BOGUS");
    GL_TextureMode_f();
    EXPECT_EQ(Output(), "bad filter name\n");
    Cmd_SplitLine("gl_texturemode GL_LINEAR_MIPMAP_LINEAR");
    GL_TextureMode_f();
    EXPECT_EQ(gl_filter_min, GL_LINEAR_MIPMAP_LINEAR);
    GL_ResetTextures_f();
    glBindTexture(GL_TEXTURE_2D, (unsigned)t);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
}

} // namespace
