// MD2 models: the loader against models from our writer (frames, bounds, skins with their fallbacks,
// no skins), a table of single-field corruptions that stop with their stated messages, eviction, and
// the drawing in a real GL view: the model where it stands, the 0.1 s interpolation that restarts
// for another model, the frame fallback with its message, and the shadow.
#include "gl_pixels.h"
#include <gtest/gtest.h>

#include "image_writers.h"
#include "mapc.h"
#include "md2_writer.h"
#include "render2_env.h"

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
int32_t Get32(const std::vector<uint8_t> &b, size_t pos) {
    return (int32_t)(b.at(pos) | b.at(pos + 1) << 8 | b.at(pos + 2) << 16 | (uint32_t)b.at(pos + 3) << 24);
}

// A 32-unit box whose frames stand at the given offsets along y.
md2::Model MovingBox(const std::vector<float> &yoffsets) {
    md2::Model m = md2::Box({-16, -16, -16}, {16, 16, 16});
    md2::Frame base = m.frames[0];
    m.frames.clear();
    for (size_t i = 0; i < yoffsets.size(); i++) {
        md2::Frame f = base;
        f.name = "frame" + std::to_string(i);
        for (auto &v : f.verts)
            v[1] += yoffsets[i];
        m.frames.push_back(f);
    }
    return m;
}

std::vector<uint8_t> SolidTga(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 8 * 8; i++)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return image::WriteTGA(8, 8, rgba.data(), 32, false);
}

struct Md2Test : ::testing::Test {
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
    static const Z2Model *Header(Model *m) { return static_cast<const Z2Model *>(Mod_Extradata(m)); }
    static int TextureOf(const std::string &id) {
        for (auto &e : gl_textures)
            if (e.identifier == id) return e.texnum;
        return 0;
    }
};

TEST_F(Md2Test, LoadsFramesBoundsAndSkins) {
    md2::Model src = MovingBox({0, 10.5f, 40});
    src.frames[1].normals.assign(8, 7);
    src.skins = {"models/box/skin.pcx", "models/box/missing.pcx"};
    r2env::WriteBytes(world.dir.file("models/box/skin.tga"), SolidTga(200, 0, 0));
    r2env::WriteBytes(world.dir.file("progs/box.tga"), SolidTga(0, 200, 0));
    Model *m = Load("progs/box.md2", md2::Write(src));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, mod_alias);
    EXPECT_EQ(m->aliasformat, 2);
    EXPECT_EQ(m->numframes, 3);
    EXPECT_EQ(m->framesync, 1);
    EXPECT_EQ(m->flags, 0);
    // Bounds over every frame, truncated: y from -16 to 56.
    EXPECT_EQ(m->mins[0], -16);
    EXPECT_EQ(m->maxs[0], 16);
    EXPECT_EQ(m->mins[1], -16);
    EXPECT_EQ(m->maxs[1], 56);

    const Z2Model *h = Header(m);
    EXPECT_EQ(h->numframes, 3);
    EXPECT_EQ(h->numverts, 8);
    EXPECT_EQ(h->numtris, 12);
    EXPECT_EQ(h->numskins, 2);
    EXPECT_EQ(h->numcmds, 12 * 10 + 1);
    const Z2Frame *f1 = Z2_Frame(h, 1);
    EXPECT_STREQ(f1->name, "frame1");
    // A packed vertex scaled and moved gives back the position within one step of the packing.
    const Z2Vertex *v = Z2_FrameVerts(f1);
    EXPECT_NEAR(v[2].v[1] * f1->scale[1] + f1->translate[1], 16 + 10.5f, 0.2);
    EXPECT_EQ(v[2].normal, 7);
    EXPECT_EQ(Z2_Triangles(h)[11].vertex[2], src.tris[11].v[2]);
    // Skin 0 by its own path; skin 1 missing falls back to the image named after the model.
    EXPECT_NE(h->skins[0], 0);
    EXPECT_EQ(h->skins[0], TextureOf("models/box/skin.pcx"));
    EXPECT_NE(h->skins[1], 0);
    EXPECT_EQ(h->skins[1], TextureOf("progs/box.md2.pcx"));

    // An evicted block is loaded again on demand.
    Cache_Free(&m->cache);
    EXPECT_EQ(Header(m)->numframes, 3);

    // No skins at all loads, with GL number 0; so does a skin path nothing answers.
    md2::Model bare = MovingBox({0});
    Mod_ClearAll();
    const Z2Model *hb = Header(Load("progs/bare.md2", md2::Write(bare)));
    EXPECT_EQ(hb->numskins, 0);
    EXPECT_EQ(hb->skins[0], 0);
    bare.skins = {"nowhere/none.pcx"};
    EXPECT_EQ(Header(Load("progs/nothing.md2", md2::Write(bare)))->skins[0], 0);
}

std::string LoadError(Model *m) {
    try {
        Mod_NumForName(m, 1);
    } catch (const HostErrorException &e) {
        return "error: " + e.message;
    } catch (const SysFatalException &e) {
        return e.message;
    }
    return "no error";
}

// One field of a valid model changed per case, with the fatal message it must stop with.
TEST_F(Md2Test, CorruptionsStopWithTheirMessages) {
    md2::Model src = MovingBox({0, 8});
    src.skins = {"a.pcx"};
    const std::vector<uint8_t> good = md2::Write(src);
    const int32_t ofsTris = Get32(good, md2::kOfsTris), ofsCmds = Get32(good, md2::kOfsCmds),
                  end = Get32(good, md2::kOfsEnd);
    using Mutator = std::function<void(std::vector<uint8_t> &)>;
    struct Case {
        const char *what;
        Mutator mutate;
        std::string expected;
    };
    const std::string n = "progs/bad.md2";
    const std::string invalid = n + " is not a valid model";
    auto set = [](size_t pos, int32_t v) { return [=](std::vector<uint8_t> &b) { Put32(b, pos, v); }; };
    const std::vector<Case> cases = {
        {"version", set(md2::kVersionField, 7), n + " has wrong version number (7 should be 8)"},
        {"header only", [](auto &b) { b.resize(40); }, invalid},
        {"end beyond the block limit", set(md2::kOfsEnd, 4300800 - 4164), invalid},
        {"negative end", set(md2::kOfsEnd, -5000), invalid},
        {"end beyond the file", set(md2::kOfsEnd, end + 4), invalid},
        {"skins at 0", set(md2::kOfsSkins, 0), invalid},
        {"frames at the end", set(md2::kOfsFrames, end), invalid},
        {"commands before the start", set(md2::kOfsCmds, -4), invalid},
        {"no triangles", set(md2::kNumTris, 0), n + " has invalid number of triangles: 0"},
        {"4097 triangles", set(md2::kNumTris, 4097), n + " has invalid number of triangles: 4097"},
        {"no vertices", set(md2::kNumVerts, 0), n + " has invalid number of vertices: 0"},
        {"2049 vertices", set(md2::kNumVerts, 2049), n + " has invalid number of vertices: 2049"},
        {"no frames", set(md2::kNumFrames, 0), n + " has invalid number of frames: 0"},
        {"1025 frames", set(md2::kNumFrames, 1025), n + " has invalid number of frames: 1025"},
        {"33 skins", set(md2::kNumSkins, 33), n + " has invalid number of skins: 33"},
        {"negative skins", set(md2::kNumSkins, -1), n + " has invalid number of skins: -1"},
        {"more triangles than bytes", set(md2::kNumTris, 4000), invalid},
        {"more frames than bytes", set(md2::kNumFrames, 100), invalid},
        {"frames too small for their vertices", set(md2::kFrameSize, 40), invalid},
        {"more commands than bytes", set(md2::kNumCmds, 1000), invalid},
        {"skins past the end", set(md2::kNumSkins, 32), invalid},
        {"triangle vertex index", [=](auto &b) { b[ofsTris + 2] = 8; }, n + " has invalid vertex indices"},
        {"triangle texture index", [=](auto &b) { b[ofsTris + 6] = 8; }, n + " has invalid vertex indices"},
        {"command vertex index", set(ofsCmds + 12, 8), n + " has invalid vertex indices"},
        {"negative command vertex index", set(ofsCmds + 12, -1), n + " has invalid vertex indices"},
        {"run past the list", set(ofsCmds, 200), invalid},
        {"fan past the list", set(ofsCmds, -200), invalid},
        {"the most negative count", set(ofsCmds, INT32_MIN), invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = good;
        c.mutate(b);
        Mod_ClearAll();
        r2env::WriteBytes(world.dir.file(n), b);
        Model *m = Mod_NameSlot(n.c_str());
        EXPECT_EQ(LoadError(m), c.expected);
        EXPECT_EQ(m->pendingload, 1);
        EXPECT_EQ(m->cache.data, nullptr);
    }
    // The untouched model loads; so does a list that runs out without its 0.
    Mod_ClearAll();
    EXPECT_EQ(Header(Load(n, good))->numframes, 2);
    std::vector<uint8_t> b = good;
    Put32(b, md2::kNumCmds, Get32(b, md2::kNumCmds) - 1);
    Mod_ClearAll();
    EXPECT_EQ(Header(Load(n, b))->numcmds, 12 * 10 + 1);
}

// ---- drawing in the demo map's room ----

using Rgb = glpixels::Rgb;

Rgb Mean(int x, int y, int half = 3) {
    return glpixels::MeanAround(x, y, half);
}

struct Md2ViewTest : Md2Test {
    void SetUp() override {
        Md2Test::SetUp();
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
        cl.model_precache[1] = cl.worldmodel;
        cl.maxclients = 1;
        R_PrepareNewMap();
        Cvar_Set("r_shadows", "0");
        Cvar_Set("gl_fademodels", "0");
        r2env::WriteBytes(world.dir.file("models/red.tga"), SolidTga(230, 20, 20));
    }
    Model *RedModel(const std::string &name, const std::vector<float> &yoffsets) {
        md2::Model src = MovingBox(yoffsets);
        src.skins = {"models/red.pcx"};
        return Load(name, md2::Write(src));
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
    // The first frames after a new level bring the light styles down, so the view is drawn twice.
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

TEST_F(Md2ViewTest, TheModelDrawsWhereItStandsWithItsSkin) {
    Model *m = RedModel("progs/redbox.md2", {0});
    View({});
    const Rgb wall = Centre();
    const Rgb wallLeft = Mean(40, vid_windowHeight / 2);
    ClientEntity &e = Entity(m);
    View({&e});
    const Rgb box = Centre();
    EXPECT_GT(box.r, box.g + 40) << box.r << " " << box.g << " " << box.b << " over " << wall.r << " "
                                 << wall.g;
    EXPECT_TRUE(Mean(40, vid_windowHeight / 2) == wallLeft) << "the box is small and in the middle";
    // Fullbright: the skin's own colour, unshaded.
    m->fullbright = 1;
    View({&e});
    const Rgb full = Centre();
    EXPECT_NEAR(full.r, 230, 3);
    EXPECT_NEAR(full.g, 20, 3);
    // A skin number the model lacks shows its first skin.
    e.skin = 7;
    View({&e});
    EXPECT_TRUE(Centre() == full);
    // Faded out: not drawn.
    e.effects3 = 54;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Md2ViewTest, FramesInterpolateOverATenthAndRestartForAnotherModel) {
    // Frame 0 stands in the middle of the view, frame 1 far to the side.
    Model *a = RedModel("progs/a.md2", {0, 300});
    Model *b = RedModel("progs/b.md2", {0, 300});
    a->fullbright = b->fullbright = 1;
    View({});
    const Rgb wall = Centre();
    ClientEntity &e = Entity(a);
    cl.time = 10;
    View({&e});
    const Rgb atZero = Centre();
    EXPECT_FALSE(atZero == wall);
    // The change to frame 1 starts from frame 0 and is done a tenth of a second later.
    e.frame = 1;
    View({&e});
    EXPECT_TRUE(Centre() == atZero);
    EXPECT_EQ(e.z2frame1, 0);
    EXPECT_EQ(e.z2frame2, 1);
    cl.time = 10.1;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    // Back to frame 0 on the same model starts from frame 1 (the side) ...
    e.frame = 0;
    cl.time = 11;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    // ... but on another model it shows frame 0 at once.
    e.frame = 1;
    cl.time = 12;
    View({&e});
    cl.time = 13;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    e.model = b;
    e.frame = 0;
    View({&e});
    EXPECT_EQ(e.z2model, b);
    EXPECT_TRUE(Centre() == atZero);
    // A frame equal to the frame count: the developer message and frame 0.
    Cvar_Set("developer", "1");
    Output().clear();
    e.frame = 2;
    cl.time = 14;
    View({&e});
    EXPECT_NE(Output().find("R_SetupZ2AliasFrame: no such frame 2\n"), std::string::npos) << Output();
    EXPECT_TRUE(Centre() == atZero);
    cl.time = 0;
}

TEST_F(Md2ViewTest, TheShadowDarkensTheFloorBelowTheModel) {
    Model *m = RedModel("progs/high.md2", {0});
    // The eye looks down at the floor point (50, 16, 0), just in front of the box's footprint.
    eyeY = 16;
    eyePitch = 63.43f;
    ClientEntity &e = Entity(m);
    e.origin[0] = 64, e.origin[1] = 16, e.origin[2] = 26;
    View({&e});
    const Rgb lit = Centre();
    Cvar_Set("r_shadows", "1");
    View({&e});
    const Rgb shadowed = Centre();
    EXPECT_LT(shadowed.sum(), lit.sum() * 3 / 4) << shadowed.sum() << " vs " << lit.sum();
    // A model that casts none leaves the floor lit.
    m->noshadow = 1;
    View({&e});
    EXPECT_TRUE(Centre() == lit);
    Cvar_Set("r_shadows", "0");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
