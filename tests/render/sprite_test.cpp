// Sprite models: the loader against sprites from our writer (bounds, single and group frames, the
// texture names and the external images that replace pictures), its errors, the frame picked for an
// entity and the time, and the quad drawn in a real GL view (where it stands, its scale, orientation).
#include <gtest/gtest.h>

#include "image_writers.h"
#include "mapc.h"
#include "render2_env.h"
#include "spr_writer.h"

#include <GL/gl.h>
#include <functional>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using r2env::Output;

void Put32(std::vector<uint8_t> &b, size_t pos, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.at(pos + i) = (uint8_t)((uint32_t)v >> (8 * i));
}
void PutFloat(std::vector<uint8_t> &b, size_t pos, float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, pos, v);
}

spr::Frame Single(int w, int h, uint8_t colour) {
    return spr::Frame{{spr::Solid(w, h, colour)}, {}};
}

struct SpriteTest : ::testing::Test {
    r2env::World &world = r2env::Start();
    int mark = 0;
    void SetUp() override {
        static bool once;
        if (!once) {
            once = true;
            Mod_Init();
        }
        Mod_ClearAll();
        mark = Hunk_LowMark();
    }
    void TearDown() override {
        Mod_ClearAll();
        Hunk_FreeToLowMark(mark);
    }
    Model *Load(const std::string &name, const std::vector<uint8_t> &bytes) {
        r2env::WriteBytes(world.dir.file(name), bytes);
        return Mod_ForName(name.c_str(), 1);
    }
    static bool HasTexture(const std::string &id) {
        for (auto &e : gl_textures)
            if (e.identifier == id) return true;
        return false;
    }
    // The error a load ends in: a recoverable error's text, or a fatal one's behind "fatal: ".
    std::string LoadError(const std::string &name, const std::vector<uint8_t> &bytes) {
        Mod_ClearAll();
        r2env::WriteBytes(world.dir.file(name), bytes);
        Model *m = Mod_NameSlot(name.c_str());
        std::string message = "no error";
        try {
            Mod_NumForName(m, 1);
        } catch (const HostErrorException &e) {
            message = e.message;
        } catch (const SysFatalException &e) {
            message = "fatal: " + e.message;
        }
        host_inError = 0;
        if (message != "no error") {
            EXPECT_EQ(m->pendingload, 1);
        }
        return message;
    }
};

TEST_F(SpriteTest, LoadsFramesBoundsAndTextureNames) {
    spr::Sprite s;
    s.width = 64;
    s.height = 33;
    s.synctype = 1;
    s.beamlength = 7;
    s.frames = {Single(16, 8, 10),
                {{spr::Solid(4, 4, 11), spr::Solid(4, 4, 12), spr::Solid(4, 4, 13)}, {0.1f, 0.2f, 0.3f}}};
    // Picture 1 of group frame 1 comes from an image named after the sprite without its extension.
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    r2env::WriteBytes(world.dir.file("progs/flame_101.tga"), image::WriteTGA(4, 4, rgba.data(), 32, false));
    Model *m = Load("progs/flame.spr", spr::Write(s));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, mod_sprite);
    EXPECT_EQ(m->numframes, 2);
    EXPECT_EQ(m->framesync, 1);
    // Half of 64 x 33, truncated.
    EXPECT_EQ(m->mins[0], -32);
    EXPECT_EQ(m->mins[1], -32);
    EXPECT_EQ(m->mins[2], -16);
    EXPECT_EQ(m->maxs[0], 32);
    EXPECT_EQ(m->maxs[2], 16);
    // The name table applies: "progs/flame" names are fullbright fire.
    EXPECT_EQ(m->effectkind, 2);
    EXPECT_EQ(m->fullbright, 1);

    const SpriteModel *sp = static_cast<const SpriteModel *>(m->cache.data);
    EXPECT_EQ(sp->numframes, 2);
    EXPECT_EQ(sp->maxwidth, 64);
    EXPECT_FLOAT_EQ(sp->beamlength, 7);
    ASSERT_EQ(sp->frames[0].type, 0);
    const SpriteFrame *f = static_cast<const SpriteFrame *>(sp->frames[0].frameptr);
    EXPECT_EQ(f->width, 16);
    EXPECT_EQ(f->height, 8);
    EXPECT_EQ(f->up, 4);    // the picture's origin y
    EXPECT_EQ(f->down, -4); // origin y - height
    EXPECT_EQ(f->left, -8); // origin x
    EXPECT_EQ(f->right, 8); // width + origin x
    const SpriteGroup *g = static_cast<const SpriteGroup *>(sp->frames[1].frameptr);
    ASSERT_NE(sp->frames[1].type, 0);
    EXPECT_EQ(g->numframes, 3);
    EXPECT_FLOAT_EQ(g->intervals[2], 0.3f);
    EXPECT_TRUE(HasTexture("progs/flame.spr_0"));
    EXPECT_TRUE(HasTexture("progs/flame.spr_100"));
    EXPECT_TRUE(HasTexture("progs/flame_101"));
    EXPECT_FALSE(HasTexture("progs/flame.spr_101"));
    EXPECT_TRUE(HasTexture("progs/flame.spr_102"));
    EXPECT_NE(g->frames[1]->texnum, g->frames[0]->texnum);
}

TEST_F(SpriteTest, BadFilesGiveTheirErrors) {
    spr::Sprite s;
    s.frames = {Single(4, 4, 10), {{spr::Solid(2, 2, 11), spr::Solid(2, 2, 12)}, {0.1f, 0.2f}}};
    const std::vector<uint8_t> good = spr::Write(s);
    const size_t group = 36 + 4 + 16 + 16; // the second frame's type word
    using Mutator = std::function<void(std::vector<uint8_t> &)>;
    struct Case {
        const char *what;
        Mutator mutate;
        std::string expected;
    };
    const std::string n = "progs/bad.spr";
    const std::vector<Case> cases = {
        {"version", [](auto &b) { Put32(b, 4, 2); },
         "fatal: " + n + " has wrong version number (2 should be 1)"},
        {"no frames", [](auto &b) { Put32(b, 24, 0); }, "Mod_LoadSpriteModel: Invalid # of frames: 0\n"},
        {"negative frames", [](auto &b) { Put32(b, 24, -3); },
         "Mod_LoadSpriteModel: Invalid # of frames: -3\n"},
        {"more frames than bytes", [](auto &b) { Put32(b, 24, 1 << 28); },
         "Mod_LoadSpriteModel: " + n + " is truncated"},
        {"zero interval", [=](auto &b) { PutFloat(b, group + 8, 0); }, "Mod_LoadSpriteGroup: interval<=0"},
        {"negative interval", [=](auto &b) { PutFloat(b, group + 12, -1); },
         "Mod_LoadSpriteGroup: interval<=0"},
        {"NaN interval", [=](auto &b) { Put32(b, group + 8, 0x7fc00000); },
         "Mod_LoadSpriteGroup: interval<=0"},
        {"empty group", [=](auto &b) { Put32(b, group + 4, 0); },
         "Mod_LoadSpriteGroup: " + n + " has a group of 0 pictures"},
        {"group past the end", [=](auto &b) { Put32(b, group + 4, 1 << 29); },
         "Mod_LoadSpriteModel: " + n + " is truncated"},
        {"picture wider than the file", [](auto &b) { Put32(b, 36 + 4 + 8, 4000); },
         "Mod_LoadSpriteModel: " + n + " is truncated"},
        {"picture of no width", [](auto &b) { Put32(b, 36 + 4 + 8, 0); },
         "Mod_LoadSpriteModel: " + n + " has a picture of bad size 0x4"},
        {"negative height", [](auto &b) { Put32(b, 36 + 4 + 12, -4); },
         "Mod_LoadSpriteModel: " + n + " has a picture of bad size 4x-4"},
        {"cut short", [](auto &b) { b.resize(b.size() - 1); }, "Mod_LoadSpriteModel: " + n + " is truncated"},
        {"header only", [](auto &b) { b.resize(20); }, "Mod_LoadSpriteModel: " + n + " is truncated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        c.mutate(b);
        EXPECT_EQ(LoadError(n, b), c.expected);
    }
    EXPECT_EQ(LoadError(n, good), "no error");
}

TEST_F(SpriteTest, TheFramePickedFollowsTheEntityAndTheTime) {
    spr::Sprite s;
    s.frames = {Single(2, 2, 10),
                {{spr::Solid(2, 2, 11), spr::Solid(2, 2, 12), spr::Solid(2, 2, 13)}, {0.1f, 0.2f, 0.3f}},
                {{spr::Solid(2, 2, 14)}, {0.5f}}};
    Model *m = Load("progs/anim.spr", spr::Write(s));
    const SpriteModel *sp = static_cast<const SpriteModel *>(m->cache.data);
    const SpriteGroup *g = static_cast<const SpriteGroup *>(sp->frames[1].frameptr);
    const SpriteGroup *one = static_cast<const SpriteGroup *>(sp->frames[2].frameptr);
    ClientEntity e = {};
    e.model = m;
    struct Case {
        int frame;
        float syncbase;
        double time;
        const SpriteFrame *expected;
    };
    const SpriteFrame *single = static_cast<const SpriteFrame *>(sp->frames[0].frameptr);
    const Case cases[] = {
        {0, 0, 5, single},           {1, 0, 0.0, g->frames[0]},
        {1, 0, 0.05, g->frames[0]},  {1, 0, 0.15, g->frames[1]},
        {1, 0, 0.25, g->frames[2]},  {1, 0, 0.35, g->frames[0]},    // the cycle repeats
        {1, 0, 10.05, g->frames[1]}, {1, 0.1f, 0.05, g->frames[1]}, // the syncbase shifts the phase
        {2, 0, 0.7, one->frames[0]},                                // a group of one always shows it
        {4, 0, 0.15, g->frames[1]},                                 // frame 4 of 3 is frame 1
        {5, 0, 0, one->frames[0]},                                  // frame 5 of 3 is frame 2
        {-7, 0, 0, single},                                         // a negative frame counts as 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " at " << c.time);
        e.frame = c.frame;
        e.syncbase = c.syncbase;
        cl.time = c.time;
        EXPECT_EQ(R_PickSpriteFrame(&e), c.expected);
    }
    cl.time = 0;
}

// ---- drawing in the demo map's room ----

struct SpriteViewTest : SpriteTest {
    void SetUp() override {
        SpriteTest::SetUp();
        std::string source = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
        mapc::Result r = mapc::Compile(source, mapc::Options{});
        ASSERT_TRUE(r.ok) << r.error;
        r2env::WriteBytes(world.dir.file("maps/test1.bsp"), r.bsp);
        r2env::WriteBytes(world.dir.file("maps/test1.lit"), r.lit);
        cl.worldmodel = Mod_ForName("maps/test1.bsp", 1);
        cl.model_precache[1] = cl.worldmodel; // the lightmaps are built for the precached brush models
        cl.maxclients = 1;
        R_PrepareNewMap();
        View(nullptr); // the light styles come down from 264 in the first frame
    }
    void View(ClientEntity *e) {
        GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
        r_refdef.vrect_x = r_refdef.vrect_y = 0;
        r_refdef.vrect_width = vid.width;
        r_refdef.vrect_height = vid.height;
        r_refdef.fovx = 90;
        r_refdef.fovy = SCR_ComputeFovY(90, (float)vid.width, (float)vid.height);
        r_refdef.origin[0] = 0, r_refdef.origin[1] = 0, r_refdef.origin[2] = 100;
        r_refdef.angles[0] = r_refdef.angles[1] = r_refdef.angles[2] = 0;
        cl_numvisedicts = 0;
        if (e) cl_visedicts[cl_numvisedicts++] = e;
        R_RenderView();
        glFinish();
    }
    // The pixels of the middle row that differ from the row of the view without the sprite.
    std::vector<bool> Changed(const std::vector<byte> &before) {
        std::vector<byte> row = MiddleRow();
        std::vector<bool> out;
        for (size_t i = 0; i < row.size(); i += 3)
            out.push_back(row[i] != before[i] || row[i + 1] != before[i + 1] || row[i + 2] != before[i + 2]);
        return out;
    }
    std::vector<byte> MiddleRow() {
        std::vector<byte> row((size_t)vid_windowWidth * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, vid_windowHeight / 2, vid_windowWidth, 1, GL_RGB, GL_UNSIGNED_BYTE, row.data());
        return row;
    }
    static void Span(const std::vector<bool> &changed, int *first, int *last) {
        *first = -1, *last = -1;
        for (int i = 0; i < (int)changed.size(); i++)
            if (changed[i]) {
                if (*first < 0) *first = i;
                *last = i;
            }
    }
};

TEST_F(SpriteViewTest, TheQuadStandsAtTheOriginScaledAndTurned) {
    const uint8_t red = (uint8_t)palette::Nearest(world.palette, 220, 30, 30);
    spr::Sprite s;
    s.frames = {Single(32, 32, red)};
    Model *m = Load("progs/mark.spr", spr::Write(s));
    View(nullptr);
    const std::vector<byte> wall = MiddleRow();
    ClientEntity e = {};
    e.model = m;
    e.origin[0] = 128;
    e.origin[2] = 100;
    e.alpha = 1;
    e.scale = 1;
    View(&e);
    int first, last;
    Span(Changed(wall), &first, &last);
    ASSERT_GE(first, 0) << "nothing drawn";
    const int centre = vid_windowWidth / 2;
    EXPECT_NEAR((first + last) / 2.0, centre, 2);
    const int width = last - first + 1;
    // 32 units at 128 units with a 90-degree view: a quarter of the window's half width.
    EXPECT_NEAR(width, vid_windowWidth / 8, 4);
    std::vector<byte> row = MiddleRow();
    EXPECT_GT(row[centre * 3], row[centre * 3 + 1] + 40) << "the picture's colour";

    // Scale 2 doubles the quad about the same centre.
    e.scale = 2;
    View(&e);
    Span(Changed(wall), &first, &last);
    EXPECT_NEAR(last - first + 1, 2 * width, 4);
    EXPECT_NEAR((first + last) / 2.0, centre, 2);

    // A sprite facing the view keeps its width when the entity turns; an oriented one turned edge-on
    // to the eye all but disappears.
    e.scale = 1;
    e.angles[1] = 90;
    View(&e);
    Span(Changed(wall), &first, &last);
    EXPECT_NEAR(last - first + 1, width, 2);
    SpriteModel *sp = static_cast<SpriteModel *>(m->cache.data);
    sp->type = SPR_ORIENTED;
    e.angles[1] = 90; // its right axis points along the view: seen edge-on
    View(&e);
    Span(Changed(wall), &first, &last);
    EXPECT_LE(last - first + 1, 2);
    e.angles[1] = 0; // now it faces the eye
    View(&e);
    Span(Changed(wall), &first, &last);
    EXPECT_NEAR(last - first + 1, width, 2);

    // A faded-out entity is not drawn.
    e.effects3 = 54;
    View(&e);
    Span(Changed(wall), &first, &last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
