// Alias models: the loader against models from our writer (skins and skin groups, frames and frame
// groups, bounds, fullbright layers, external skins), a table of single-field corruptions that end in
// their stated error, the strip-and-fan list reproducing every triangle once, the background fill,
// the model-name table, the drawing in a real GL view (pixels where the model stands, fullbright,
// frame interpolation and the frame fallback) and the recoloured player skin.
#include "gl_pixels.h"
#include <gtest/gtest.h>

#include "image_writers.h"
#include "mapc.h"
#include "mdl_writer.h"
#include "render2_env.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>

extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using r2env::Output;

void Put32(std::vector<uint8_t> &b, size_t pos, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.at(pos + i) = (uint8_t)((uint32_t)v >> (8 * i));
}

// A box with one or more frames, each frame the box moved by its offset along y.
mdl::Model MovingBox(const std::vector<float> &yoffsets, uint8_t colour = 79, uint8_t trim = 79) {
    mdl::Model m = mdl::Box({-16, -16, -16}, {16, 16, 16}, colour, trim);
    mdl::Frame base = m.frames[0];
    m.frames.clear();
    for (size_t i = 0; i < yoffsets.size(); i++) {
        mdl::Frame f = base;
        f.name = "pose" + std::to_string(i);
        for (auto &v : f.verts)
            v[1] += yoffsets[i];
        m.frames.push_back(f);
    }
    // A top-left texel of the replacement colour keeps the background fill off the skin.
    m.skins[0][0] = 0;
    return m;
}

struct AliasTest : ::testing::Test {
    r2env::World &world = r2env::Start();
    void SetUp() override {
        static bool once;
        if (!once) {
            once = true;
            Mod_Init();
        }
        Mod_ClearAll();
        Cvar_Set("developer", "0");
    }
    void TearDown() override { Mod_ClearAll(); }
    Model *Load(const std::string &name, const std::vector<uint8_t> &bytes) {
        r2env::WriteBytes(world.dir.file(name), bytes);
        return Mod_ForName(name.c_str(), 1);
    }
    static const AliasHeader *Header(Model *m) { return static_cast<const AliasHeader *>(Mod_Extradata(m)); }
    static bool HasTexture(const std::string &id) {
        for (auto &e : gl_textures)
            if (e.identifier == id) return true;
        return false;
    }
};

TEST_F(AliasTest, LoadsSkinsFramesGroupsAndBounds) {
    mdl::Model src = MovingBox({0, 10, 20, 30, 40});
    std::vector<uint8_t> bright(32 * 32, 20);
    bright[5] = 240; // one fullbright texel
    src.skins = {bright, std::vector<uint8_t>(32 * 32, 30), std::vector<uint8_t>(32 * 32, 31),
                 std::vector<uint8_t>(32 * 32, 32)};
    src.skinGroups = {0, 3};     // a single skin, then a group of three
    src.frameGroups = {0, 0, 3}; // two single frames, then a group of three poses
    src.interval = 0.25f;
    src.flags = 8;
    src.synctype = 1;
    Model *m = Load("progs/box.mdl", mdl::Write(src));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, mod_alias);
    EXPECT_EQ(m->aliasformat, 1);
    EXPECT_EQ(m->numframes, 3);
    EXPECT_EQ(m->flags, 8);
    EXPECT_EQ(m->framesync, 1);
    EXPECT_EQ(m->drawbody, 1);
    // The bounds cover every frame: y from -16 to 16 + 40.
    EXPECT_NEAR(m->mins[0], -16, 0.2);
    EXPECT_NEAR(m->maxs[0], 16, 0.2);
    EXPECT_NEAR(m->mins[1], -16, 0.3);
    EXPECT_NEAR(m->maxs[1], 56, 0.3);

    const AliasHeader *h = Header(m);
    EXPECT_EQ(h->numskins, 2);
    EXPECT_EQ(h->numframes, 3);
    EXPECT_EQ(h->numposes, 5);
    EXPECT_EQ(h->frames[0].firstpose, 0);
    EXPECT_EQ(h->frames[1].firstpose, 1);
    EXPECT_EQ(h->frames[2].firstpose, 2);
    EXPECT_EQ(h->frames[2].numposes, 3);
    EXPECT_FLOAT_EQ(h->frames[2].interval, 0.25f);
    EXPECT_STREQ(h->frames[1].name, "pose1");
    EXPECT_STREQ(Mod_AliasFrameName(m, 2), "pose2");
    EXPECT_STREQ(Mod_AliasFrameName(m, 3), "");
    EXPECT_EQ(h->numtris, 12);
    EXPECT_GE(h->numorder, 14); // at least one run of two more vertices than triangles
    // A single skin fills all four slots; a group of three repeats its first frame in slot 3.
    for (int k = 1; k < 4; k++)
        EXPECT_EQ(h->skintex[0][k], h->skintex[0][0]);
    EXPECT_NE(h->skintex[1][0], h->skintex[1][1]);
    EXPECT_NE(h->skintex[1][1], h->skintex[1][2]);
    EXPECT_EQ(h->skintex[1][3], h->skintex[1][0]);
    EXPECT_TRUE(HasTexture("progs/box.mdl_0"));
    EXPECT_TRUE(HasTexture("progs/box.mdl_1_2"));
    // Only the skin with an index above 223 gets a fullbright layer.
    EXPECT_TRUE(HasTexture("fbrm_progs/box.mdl_0"));
    EXPECT_NE(h->fbtex[0][0], 0);
    EXPECT_EQ(h->fbtex[1][0], 0);
    EXPECT_EQ(h->externalskin, 0);
    // The first 8-bit image of each skin is kept (the background fill replaced the uniform 20).
    const byte *texels = reinterpret_cast<const byte *>(h) + h->texels[1];
    EXPECT_NE(texels[40], 31);
    EXPECT_NE(reinterpret_cast<const byte *>(h)[h->texels[0] + 5], 20);

    // An evicted block is loaded again on demand.
    Cache_Free(&m->cache);
    EXPECT_EQ(Header(m)->numposes, 5);
}

TEST_F(AliasTest, AnExternalImageReplacesTheFirstSkin) {
    mdl::Model src = MovingBox({0});
    src.skins[0][3] = 250; // would make a fullbright layer
    std::vector<uint8_t> rgba(8 * 8 * 4, 200);
    r2env::WriteBytes(world.dir.file("progs/ext_0.tga"), image::WriteTGA(8, 8, rgba.data(), 32, false));
    Model *m = Load("progs/ext.mdl", mdl::Write(src));
    const AliasHeader *h = Header(m);
    EXPECT_EQ(h->externalskin, 1);
    EXPECT_TRUE(HasTexture("progs/ext_0"));
    EXPECT_FALSE(HasTexture("progs/ext.mdl_0"));
    EXPECT_FALSE(HasTexture("fbrm_progs/ext.mdl_0"));
    EXPECT_EQ(h->fbtex[0][0], 0);
}

// The message of the error a load ends in: a recoverable error's text, or a fatal one's behind
// "fatal: ".
std::string LoadError(Model *m) {
    try {
        Mod_NumForName(m, 1);
    } catch (const HostErrorException &e) {
        return e.message;
    } catch (const SysFatalException &e) {
        return "fatal: " + e.message;
    }
    return "no error";
}

// One field of a valid model changed per case, with the error it must end in.
TEST_F(AliasTest, CorruptionsGiveTheirErrors) {
    const std::vector<uint8_t> good = mdl::Write(MovingBox({0, 8}));
    const size_t skinBytes = 4 + 32 * 32;
    const size_t stStart = 84 + skinBytes, triStart = stStart + 8 * 12, frameStart = triStart + 12 * 16;
    using Mutator = std::function<void(std::vector<uint8_t> &)>;
    struct Case {
        const char *what;
        Mutator mutate;
        std::string expected;
    };
    const std::string n = "progs/bad.mdl";
    const std::vector<Case> cases = {
        {"version", [](auto &b) { Put32(b, 4, 7); }, n + " has wrong version number (7 should be 6)"},
        {"numframes 0", [](auto &b) { Put32(b, 68, 0); },
         "model " + n + " has an invalid numframes (0 exceeds 1 - 2048)\n"},
        {"numframes 2048", [](auto &b) { Put32(b, 68, 2048); },
         "model " + n + " has an invalid numframes (2048 exceeds 1 - 2048)\n"},
        {"skinheight", [](auto &b) { Put32(b, 56, 1024); },
         "model " + n + " has an invalid skinheight (1024 exceeds 0 - 1024)\n"},
        {"numverts", [](auto &b) { Put32(b, 60, 4096); },
         "model " + n + " has an invalid numverts (4096 exceeds 0 - 4096)\n"},
        {"numtris", [](auto &b) { Put32(b, 64, -1); },
         "model " + n + " has an invalid numtris (-1 exceeds 0 - 8192)\n"},
        {"skinwidth 0", [](auto &b) { Put32(b, 52, 0); },
         "model " + n + " has an invalid skinwidth (0 exceeds 1 - 8192)\n"},
        {"no skins", [](auto &b) { Put32(b, 48, 0); }, "fatal: Mod_LoadAliasModel: Invalid # of skins: 0\n"},
        {"1025 skins", [](auto &b) { Put32(b, 48, 1025); },
         "fatal: Mod_LoadAliasModel: Invalid # of skins: 1025\n"},
        {"more skins than bytes", [](auto &b) { Put32(b, 48, 40); }, "Mod_LoadMdl: " + n + " is truncated"},
        {"triangle index", [=](auto &b) { Put32(b, triStart + 4 * 3, 8); },
         n + " has invalid vertex indices"},
        {"negative triangle index", [=](auto &b) { Put32(b, triStart + 16 * 5 + 4, -1); },
         n + " has invalid vertex indices"},
        {"skin group of none", [](auto &b) { Put32(b, 84, 1), Put32(b, 88, 0); },
         "Mod_LoadAliasModel: " + n + " has a skin group of 0 frames"},
        {"skin group past the end", [](auto &b) { Put32(b, 84, 1), Put32(b, 88, 0x10000000); },
         "Mod_LoadMdl: " + n + " is truncated"},
        {"frame group of none", [=](auto &b) { Put32(b, frameStart, 1), Put32(b, frameStart + 4, 0); },
         "Mod_LoadMdl: " + n + " has a frame group of 0 poses"},
        {"frame group past the end",
         [=](auto &b) { Put32(b, frameStart, 1), Put32(b, frameStart + 4, 1 << 30); },
         "Mod_LoadMdl: " + n + " is truncated"},
        {"cut in the last pose", [](auto &b) { b.resize(b.size() - 3); },
         "Mod_LoadMdl: " + n + " is truncated"},
        {"header only", [](auto &b) { b.resize(60); }, "Mod_LoadMdl: " + n + " is truncated"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        c.mutate(b);
        Mod_ClearAll();
        r2env::WriteBytes(world.dir.file(n), b);
        Model *m = Mod_NameSlot(n.c_str());
        EXPECT_EQ(LoadError(m), c.expected);
        host_inError = 0;
        EXPECT_EQ(m->pendingload, 1);
        EXPECT_EQ(m->cache.data, nullptr);
    }
    // The untouched model loads, and a frame group with a zero interval cycles at 0.1 s.
    std::vector<uint8_t> b = good;
    Mod_ClearAll();
    EXPECT_EQ(Header(Load(n, b))->numframes, 2);
    mdl::Model grouped = MovingBox({0, 8});
    grouped.frameGroups = {2};
    grouped.interval = 0;
    Mod_ClearAll();
    EXPECT_FLOAT_EQ(Header(Load("progs/zero.mdl", mdl::Write(grouped)))->frames[0].interval, 0.1f);
}

// Decodes a command list into triangles (each rotated to start at its smallest index) and checks
// the texture coordinates of every listed vertex.
std::multiset<std::array<int, 3>> ListedTriangles(const std::vector<int32_t> &cmds,
                                                  const std::vector<int32_t> &order, size_t *words) {
    auto canon = [](int a, int b, int c) {
        std::array<int, 3> t = {a, b, c};
        while (t[0] > t[1] || t[0] > t[2])
            t = {t[1], t[2], t[0]};
        return t;
    };
    std::multiset<std::array<int, 3>> out;
    size_t at = 0, vert = 0;
    for (;;) {
        int n = cmds.at(at++);
        if (!n) break;
        bool fan = n < 0;
        n = std::abs(n);
        std::vector<int> v;
        for (int k = 0; k < n; k++, at += 2)
            v.push_back(order.at(vert++));
        for (int k = 0; k + 2 < n; k++) {
            if (fan)
                out.insert(canon(v[0], v[k + 1], v[k + 2]));
            else if (k & 1)
                out.insert(canon(v[k + 1], v[k], v[k + 2]));
            else
                out.insert(canon(v[k], v[k + 1], v[k + 2]));
        }
    }
    EXPECT_EQ(vert, order.size());
    *words = at;
    return out;
}

// A mesh of a 64 x 32 skin over the given tables (kept alive by the caller).
AliasMesh Mesh3(int numverts, const std::vector<std::array<int32_t, 3>> &st,
                const std::vector<std::array<int32_t, 4>> &tris) {
    return {numverts,
            (int)tris.size(),
            64,
            32,
            reinterpret_cast<const int32_t(*)[3]>(st.data()),
            reinterpret_cast<const int32_t(*)[4]>(tris.data())};
}

TEST_F(AliasTest, StripsAndFansReproduceEveryTriangleOnce) {
    struct Mesh {
        const char *what;
        int numverts;
        std::vector<std::array<int32_t, 4>> tris;
    };
    std::vector<Mesh> meshes;
    // A grid of 5 x 4 quads, both triangles of each quad wound the same way.
    Mesh grid{"grid", 6 * 5, {}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 5; x++) {
            int a = y * 6 + x, b = a + 1, c = a + 6, d = c + 1;
            grid.tris.push_back({1, a, b, d});
            grid.tris.push_back({1, a, d, c});
        }
    meshes.push_back(grid);
    // A fan around a centre vertex with back-facing triangles mixed in, and a lone triangle.
    Mesh fan{"fan", 10, {}};
    for (int i = 1; i < 8; i++)
        fan.tris.push_back({i % 3 ? 1 : 0, 0, i, i + 1});
    fan.tris.push_back({1, 9, 8, 1});
    meshes.push_back(fan);
    // The same triangle twice: both are drawn.
    meshes.push_back({"twice", 3, {{1, 0, 1, 2}, {1, 0, 1, 2}}});

    for (const Mesh &m : meshes) {
        SCOPED_TRACE(m.what);
        std::vector<std::array<int32_t, 3>> st;
        for (int i = 0; i < m.numverts; i++)
            st.push_back({i % 2, i * 3, i * 2});
        const AliasMesh mesh = Mesh3(m.numverts, st, m.tris);
        std::vector<int32_t> cmds, order;
        Mod_BuildStripsAndFans(mesh, cmds, order);
        size_t words = 0;
        std::multiset<std::array<int, 3>> listed = ListedTriangles(cmds, order, &words);
        EXPECT_EQ(words, cmds.size());
        std::multiset<std::array<int, 3>> expected;
        for (auto &t : m.tris) {
            std::array<int, 3> c = {t[1], t[2], t[3]};
            while (c[0] > c[1] || c[0] > c[2])
                c = {c[1], c[2], c[0]};
            expected.insert(c);
        }
        EXPECT_EQ(listed, expected);
        // Texture coordinates sit at texel centres; an on-seam vertex of a back-facing run moves
        // half the skin to the right.
        size_t at = 0, vert = 0;
        for (int n; (n = cmds[at++]) != 0;) {
            for (int k = 0; k < std::abs(n); k++, at += 2, vert++) {
                int v = order[vert];
                float s, t;
                std::memcpy(&s, &cmds[at], 4);
                std::memcpy(&t, &cmds[at + 1], 4);
                EXPECT_FLOAT_EQ(t, (st[v][2] + 0.5f) / 32);
                EXPECT_TRUE(s == (st[v][1] + 0.5f) / 64 || (st[v][0] && s == (st[v][1] + 32.5f) / 64)) << s;
            }
        }
    }
    // The grid's rows join into long strips or fans: far fewer runs than triangles.
    std::vector<std::array<int32_t, 3>> st(30, {0, 0, 0});
    const AliasMesh mesh = Mesh3(30, st, grid.tris);
    std::vector<int32_t> cmds, order;
    Mod_BuildStripsAndFans(mesh, cmds, order);
    const size_t runs = (order.size() - grid.tris.size()) / 2;
    EXPECT_LE(runs, 10u);
}

TEST_F(AliasTest, BackgroundFillTakesNeighbourColours) {
    unsigned saved[256];
    std::memcpy(saved, vid_paletteTable, sizeof(saved));
    vid_paletteTable[7] = 255; // the replacement colour: the first entry equal to 255
    // Background 5 around a figure of 9 with a 255 hole; the fill never crosses the figure.
    const char *rows[] = {"55555", "55995", "59X95", "55995", "55555"};
    std::vector<byte> px;
    for (const char *r : rows)
        for (const char *c = r; *c; c++)
            px.push_back(*c == 'X' ? 255 : (byte)(*c - '0'));
    Mod_FillSkinBackground(px.data(), 5, 5);
    // Each filled pixel takes the colour of its last neighbour that is neither the background nor
    // 255 when it is reached (filled neighbours included), else the replacement colour; the figure
    // and its hole stay.
    const byte expected[25] = {7, 7, 9, 9, 9, 7, 9, 9, 9, 9, 7, 9, 255, 9, 9, 7, 9, 9, 9, 9, 7, 9, 9, 9, 9};
    EXPECT_EQ(std::vector<byte>(px.begin(), px.end()), std::vector<byte>(expected, expected + 25));
    // A background of 255 or of the replacement colour is left alone.
    std::vector<byte> clear(16, 255), same(16, 7);
    Mod_FillSkinBackground(clear.data(), 4, 4);
    Mod_FillSkinBackground(same.data(), 4, 4);
    EXPECT_EQ(std::count(clear.begin(), clear.end(), 255), 16);
    EXPECT_EQ(std::count(same.begin(), same.end(), 7), 16);
    // A large uniform skin overflows the ring without writing outside the image.
    std::vector<byte> big(300 * 200 + 16, 5);
    Mod_FillSkinBackground(big.data(), 300, 200);
    for (size_t i = 300 * 200; i < big.size(); i++)
        EXPECT_EQ(big[i], 5);
    std::memcpy(vid_paletteTable, saved, sizeof(saved));
}

TEST_F(AliasTest, NameTableGivesEachNameItsProperties) {
    struct Case {
        const char *name;
        float glowsize;
        float glow0;
        int noshadow, fullbright, drawbody, effectkind, effectparam, fxsubkind;
    };
    const Case cases[] = {
        {"progs/flare.spr", 40, 0.7f, 0, 0, 1, 0, 0, 0},
        {"progs/bolt.mdl", 24, 0.2f, 1, 1, 1, 3, 10, 0},
        {"progs/bolt2.mdl", 24, 0.06f, 1, 1, 1, 17, 0, 0},
        {"progs/bolt9.mdl", 24, 0, 1, 1, 1, 0, 0, 0},
        {"progs/h_ogre.mdl", 0, 0, 1, 0, 1, 0, 0, 0},
        {"progs/v_shot.mdl", 0, 0, 1, 0, 1, 0, 0, 0},
        {"progs/v_spike.mdl", 10, 0.8f, 1, 0, 1, 6, 0, 0},
        {"progs/lantern1.mdl", 0, 0, 0, 0, 1, 25, 0, 0},
        {"progs/knight.mdl", 0, 0, 0, 0, 1, 27, 0, 5},
        {"progs/fire.spr", 0, 0, 1, 0, 1, 2, 0, 0},
        {"progs/fire2.spr", 0, 0, 1, 0, 1, 4, 90, 0},
        {"progs/flame2.mdl", 0, 0, 1, 1, 1, 4, 90, 0},
        {"progs/fx_light.mdl", 0, 0, 1, 0, 0, 34, 0, 0},
        {"progs/fx_other.mdl", 0, 0, 1, 0, 0, 0, 0, 0},
        {"progs/gib3.mdl", 0, 0, 1, 0, 1, 23, 0, 0},
        {"progs/lavaball.mdl", 0, 0, 1, 1, 1, 9, 220, 0},
        {"progs/quaddama.mdl", 0, 0, 1, 0, 1, 0, 90, 0},
        {"progs/s_light.spr", 20, 0.8f, 1, 0, 1, 19, 100, 0},
        {"progs/armor.mdl", 0, 0, 0, 0, 1, 0, 0, 0},
        {"maps/start.bsp", 0, 0, 0, 0, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model m = {};
        std::strcpy(m.name, c.name);
        m.glowsize = 99;
        m.drawbody = 0;
        Mod_SetNameProperties(&m);
        EXPECT_EQ(m.glowsize, c.glowsize);
        EXPECT_EQ(m.glowcolor[0], c.glow0);
        EXPECT_EQ(m.noshadow, c.noshadow);
        EXPECT_EQ(m.fullbright, c.fullbright);
        EXPECT_EQ(m.drawbody, c.drawbody);
        EXPECT_EQ(m.effectkind, c.effectkind);
        EXPECT_EQ(m.effectparam, c.effectparam);
        EXPECT_EQ(m.fxsubkind, c.fxsubkind);
    }
}

// ---- drawing in the demo map's room ----

using Rgb = glpixels::Rgb;

Rgb Mean(int x, int y, int half = 3) {
    return glpixels::MeanAround(x, y, half);
}

struct AliasViewTest : AliasTest {
    void SetUp() override {
        AliasTest::SetUp();
        std::string source = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
        mapc::Result r = mapc::Compile(source, mapc::Options{});
        ASSERT_TRUE(r.ok) << r.error;
        r2env::WriteBytes(world.dir.file("maps/test1.bsp"), r.bsp);
        r2env::WriteBytes(world.dir.file("maps/test1.lit"), r.lit);
        try {
            cl.worldmodel = Mod_ForName("maps/test1.bsp", 1);
        } catch (const HostErrorException &e) {
            FAIL() << e.message;
        } catch (const SysFatalException &e) {
            FAIL() << e.message;
        }
        cl.model_precache[1] = cl.worldmodel; // the lightmaps are built for the precached brush models
        cl.maxclients = 1;
        R_PrepareNewMap();
        Cvar_Set("r_shadows", "0");
        Cvar_Set("gl_fademodels", "0");
    }
    ClientEntity &Entity(Model *m, int num = 5) {
        ClientEntity &e = cl_entities[num];
        e = ClientEntity{};
        e.model = m;
        e.origin[0] = 128;
        e.origin[2] = 100;
        e.alpha = 1;
        e.scale = 1;
        e.colormap = host_colormap;
        return e;
    }
    // The view from the room's middle towards the east wall, with the given entities. The first
    // frames after a new level bring the light styles down from 264, so the view is drawn twice.
    void View(std::initializer_list<ClientEntity *> ents) {
        ViewOnce(ents);
        ViewOnce(ents);
    }
    void ViewOnce(std::initializer_list<ClientEntity *> ents) {
        GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
        r_refdef.vrect_x = r_refdef.vrect_y = 0;
        r_refdef.vrect_width = vid.width;
        r_refdef.vrect_height = vid.height;
        r_refdef.fovx = 90;
        r_refdef.fovy = SCR_ComputeFovY(90, (float)vid.width, (float)vid.height);
        r_refdef.origin[0] = 0, r_refdef.origin[1] = eyeY, r_refdef.origin[2] = 100;
        r_refdef.angles[0] = eyePitch;
        r_refdef.angles[1] = r_refdef.angles[2] = 0;
        cl_numvisedicts = 0;
        for (ClientEntity *e : ents)
            cl_visedicts[cl_numvisedicts++] = e;
        R_RenderView();
        glFinish();
    }
    Rgb Centre() { return Mean(vid_windowWidth / 2, vid_windowHeight / 2); }
    float eyeY = 0, eyePitch = 0;
};

TEST_F(AliasViewTest, TheModelDrawsWhereItStands) {
    const uint8_t red = (uint8_t)palette::Nearest(world.palette, 220, 30, 30);
    Model *m = Load("progs/redbox.mdl", mdl::Write(MovingBox({0}, red, red)));
    View({});
    const Rgb wall = Centre();
    const Rgb wallLeft = Mean(40, vid_windowHeight / 2);
    ClientEntity &e = Entity(m);
    View({&e});
    const Rgb box = Centre();
    EXPECT_GT(box.r, box.g + 40) << box.r << " " << box.g << " " << box.b << " over " << wall.r << " "
                                 << wall.g;
    EXPECT_FALSE(box == wall);
    EXPECT_TRUE(Mean(40, vid_windowHeight / 2) == wallLeft) << "the box is small and in the middle";
    EXPECT_GT(c_alias_polys, 0);
    // Fullbright: the skin's own colour, unshaded.
    m->fullbright = 1;
    View({&e});
    const Rgb full = Centre();
    const byte *pal = &world.palette[red * 3];
    EXPECT_NEAR(full.r, pal[0], 3);
    EXPECT_NEAR(full.g, pal[1], 3);
    EXPECT_NEAR(full.b, pal[2], 3);
    // Outside the view (behind the eye) nothing is drawn; a faded-out entity neither.
    m->fullbright = 0;
    e.origin[0] = -128;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    e.origin[0] = 128;
    e.effects3 = 54;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    // A model without its body draws nothing of it.
    e.effects3 = 0;
    m->drawbody = 0;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(AliasViewTest, FramesInterpolateAndABadFrameShowsFrameZero) {
    const uint8_t red = (uint8_t)palette::Nearest(world.palette, 220, 30, 30);
    // Frame 0 stands in the middle of the view; frames 1 and 2 far to the side.
    Model *m = Load("progs/mover.mdl", mdl::Write(MovingBox({0, 200, 300}, red, red)));
    m->fullbright = 1; // the light at the model is smoothed over frames: keep the colour fixed
    View({});
    const Rgb wall = Centre();
    ClientEntity &e = Entity(m);
    host_realtime = 100;
    View({&e});
    const Rgb atZero = Centre();
    EXPECT_FALSE(atZero == wall);
    // The change to frame 1 starts from the pose shown before.
    e.frame = 1;
    View({&e});
    EXPECT_TRUE(Centre() == atZero);
    host_realtime = 100.05; // half way
    View({&e});
    host_realtime = 100.2;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    // Frame 5 of 3: the developer message, and frame 0 again.
    Cvar_Set("developer", "1");
    Output().clear();
    e.frame = 5;
    host_realtime = 101;
    View({&e});
    host_realtime = 102;
    View({&e});
    EXPECT_NE(Output().find("GL_DrawAliasBlendedFrame: no such frame 5\n"), std::string::npos) << Output();
    EXPECT_TRUE(Centre() == atZero);
    // Pose numbers kept from a bigger model are restarted, never read past this model's poses.
    e.pose1 = e.pose2 = 4000;
    View({&e});
    EXPECT_TRUE(Centre() == atZero);
}

TEST_F(AliasViewTest, FlickeringEntitiesChangeTheirAlpha) {
    const uint8_t red = (uint8_t)palette::Nearest(world.palette, 220, 30, 30);
    Model *m = Load("progs/flicker.mdl", mdl::Write(MovingBox({0}, red, red)));
    ClientEntity &e = Entity(m);
    e.effects3 = 25;
    std::set<int> seen;
    for (int i = 0; i < 6; i++) {
        View({&e});
        e.effects3 = 25;
        seen.insert(Centre().sum());
    }
    EXPECT_GE(seen.size(), 3u);
}

TEST_F(AliasViewTest, PlayerSkinsAreRecolouredByShirtAndPants) {
    // Skin rows: the shirt range index 16 + i and the pants range 96 + i, one texel each.
    mdl::Model src = MovingBox({0});
    std::vector<uint8_t> skin(32 * 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            skin[y * 32 + x] = (uint8_t)(y < 16 ? 16 + x / 2 : 96 + x / 2);
    skin[0] = 0;
    src.skins = {skin};
    Model *m = Load("progs/player.mdl", mdl::Write(src));
    static ScoreboardEntry scores[MAX_SCOREBOARD];
    cl.scores = scores;
    cl.maxclients = 2;
    scores[0].colors = 0x4D;
    ClientEntity &p = Entity(m, 1);
    R_TranslateSkin(0);
    EXPECT_EQ(currententity, &p);
    Cvar_Set("gl_max_size", "256");
    R_TranslateSkin(0);
    glBindTexture(GL_TEXTURE_2D, (unsigned)playertextures);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    std::vector<byte> tex((size_t)w * h * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, tex.data());
    auto texel = [&](int x, int y) { return &tex[((size_t)y * w + x) * 4]; };
    auto expectPalette = [&](const byte *t, int index) {
        const byte *pal = &world.palette[index * 3];
        EXPECT_EQ(t[0], pal[0]) << index;
        EXPECT_EQ(t[1], pal[1]) << index;
        EXPECT_EQ(t[2], pal[2]) << index;
    };
    // Shirt 0x40: 64 + i, ascending. Pants 0xD0 >= 128: 208 + 15 - i, descending.
    // Output column c samples source column c / 8 (a step of 1/8 texel starting at half a step).
    expectPalette(texel(36, 0), 64 + 2);
    expectPalette(texel(w - 1, 0), 64 + 15);
    expectPalette(texel(36, h - 1), 208 + 15 - 2);
    expectPalette(texel(w - 1, h - 1), 208);
    expectPalette(texel(0, 0), 0);
    // A skin number the model lacks is named and replaced by skin 0.
    Output().clear();
    p.skin = 3;
    R_TranslateSkin(0);
    EXPECT_NE(Output().find("(0): Invalid player skin #3\n"), std::string::npos) << Output();
    // The drawer uses the recoloured texture for a player whose colours differ from the default.
    p.skin = 0;
    static byte otherColormap[64 * 256];
    View({});
    const Rgb wall = Centre();
    p.colormap = otherColormap;
    View({&p});
    const Rgb shirt = Centre();
    EXPECT_FALSE(shirt == wall);
    p.colormap = host_colormap;
    View({&p});
    EXPECT_FALSE(Centre() == shirt);
    Cvar_Set("gl_max_size", "0");
    cl.scores = nullptr;
}

TEST_F(AliasViewTest, TheShadowDarkensTheFloorBelowTheModel) {
    const uint8_t red = (uint8_t)palette::Nearest(world.palette, 220, 30, 30);
    Model *m = Load("progs/high.mdl", mdl::Write(MovingBox({0}, red, red)));
    // The eye looks down at the floor point (50, 16, 0), just in front of the box's footprint and
    // below its bottom: the floor there is seen past the box, inside its shadow.
    eyeY = 16;
    eyePitch = 63.43f;
    ClientEntity &e = Entity(m);
    e.origin[0] = 64, e.origin[1] = 16, e.origin[2] = 40;
    Cvar_Set("r_shadows", "0");
    View({&e});
    const Rgb lit = Centre();
    Cvar_Set("r_shadows", "1");
    View({&e});
    const Rgb shadowed = Centre();
    EXPECT_LT(shadowed.sum(), lit.sum() * 3 / 4) << shadowed.sum() << " vs " << lit.sum();
    // A model that casts none, or one so high that the shadow fades out, leaves the floor lit.
    m->noshadow = 1;
    View({&e});
    EXPECT_TRUE(Centre() == lit);
    m->noshadow = 0;
    e.origin[2] = 200;
    View({&e});
    Cvar_Set("r_shadows", "0");
    const Rgb highShadow = Centre();
    View({&e});
    EXPECT_TRUE(highShadow == Centre());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(AliasViewTest, TheWeaponModelDrawsInFrontOfTheView) {
    const uint8_t red = (uint8_t)palette::Nearest(world.palette, 220, 30, 30);
    Model *m = Load("progs/v_test.mdl", mdl::Write(MovingBox({0}, red, red)));
    View({});
    const Rgb wall = Centre();
    // The view model stands just ahead of the eye, with the player alive.
    ClientEntity &vm = cl.viewent;
    vm = ClientEntity{};
    vm.model = m;
    vm.origin[0] = 40, vm.origin[2] = 100;
    vm.colormap = host_colormap;
    cl.viewentity = 1;
    cl.stats[STAT_HEALTH] = 100;
    View({});
    const Rgb weapon = Centre();
    EXPECT_GT(weapon.r, weapon.g + 20) << weapon.r << " " << weapon.g << " " << weapon.b;
    // A dead player, or the view model switched off, shows the wall again.
    cl.stats[STAT_HEALTH] = 0;
    View({});
    EXPECT_TRUE(Centre() == wall);
    cl.stats[STAT_HEALTH] = 100;
    Cvar_Set("r_drawviewmodel", "0");
    View({});
    EXPECT_TRUE(Centre() == wall);
    Cvar_Set("r_drawviewmodel", "1");
    vm.model = nullptr;
}

TEST_F(AliasViewTest, FadingModelsVanishFarFromTheView) {
    static Cvar fade = {"gl_fademodels", "0"};
    if (!Cvar_Find("gl_fademodels")) Cvar_RegisterVariable(&fade);
    Model *m = Load("progs/far.mdl", mdl::Write(MovingBox({0})));
    View({});
    ClientEntity &e = Entity(m);
    Cvar_Set("gl_fademodels", "1");
    // 3 - distance / 400 turns negative past 1200 units: alpha 0.1 and the faded-out kind.
    e.origin[0] = 1300;
    currententity = &e;
    R_DrawAliasEntity(&e, 1);
    EXPECT_EQ(e.effects3, 54);
    EXPECT_FLOAT_EQ(e.alpha, 0.1f);
    e.origin[0] = 128;
    e.alpha = 1;
    R_DrawAliasEntity(&e, 1);
    EXPECT_EQ(e.effects3, 0);
    EXPECT_FLOAT_EQ(e.alpha, 1);
    Cvar_Set("gl_fademodels", "0");
}

} // namespace
