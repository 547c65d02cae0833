// MD3 models and skin files: the loader against models from our writer (frames, float vertices, the
// surface textures from shader names), the skin-file search through directories and packs, the
// skin order with the default file in the middle, the skin-file lines (CRLF and LF, no ',', no
// surface, no path), a table of corruptions with their errors, and the drawing in a real GL view:
// the model where it stands, its skins by the entity's skin number and the last frame for a frame
// beyond the model's.
#include "gl_pixels.h"
#include <gtest/gtest.h>

#include "image_writers.h"
#include "mapc.h"
#include "md3_writer.h"
#include "pack.h"
#include "render2_env.h"

#include <GL/gl.h>
#include <functional>

// Drives the engine's own model code with byte images built in memory, so expected values come
// from the same source model that was serialised. A test writes its textures and skin files into
// the world's directory first and loads the model last, because the loader resolves both during
// the load. Results are read through the cached model data, the collected console output or pixels
// of a drawn frame. The fixtures share global engine state (known models, cvars, client entities),
// so set-up and tear-down clear the models around each test. The drawing fixture adds a compiled
// map on top of the loader fixture.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using r2env::Output;

// Stores v with its lowest byte first, whatever the host's byte order. The cast to unsigned gives
// a negative value its two's complement bytes, so -8 becomes F8 FF FF FF. A position past the end
// makes at() throw instead of writing outside the buffer.
void Put32(std::vector<uint8_t> &b, size_t pos, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.at(pos + i) = (uint8_t)((uint32_t)v >> (8 * i));
}

std::vector<uint8_t> SolidTga(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 8 * 8; i++)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return image::WriteTGA(8, 8, rgba.data(), 32, false);
}

std::vector<uint8_t> Text(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A body box and a small head box above it; the body has a second frame moved along y by `move`.
md3::Model Figure(const std::string &bodyShader, const std::string &headShader, float move = 300) {
    // With the default move, the body spans y -16 to 16 in frame 0 and 284 to 316 in frame 1. The
    // head's second frame is a plain copy, so both surfaces have a frame for each of the two frame
    // names.
    md3::Model m;
    md3::Surface body = md3::Box("body", bodyShader, {-16, -16, -16}, {16, 16, 16});
    auto frame = body.frames[0];
    for (auto &v : frame)
        v[1] += move;
    body.frames.push_back(frame);
    m.surfaces.push_back(body);
    m.surfaces.push_back(md3::Box("head", headShader, {-4, -4, 20}, {4, 4, 28}));
    m.surfaces[1].frames.push_back(m.surfaces[1].frames[0]);
    m.frameNames = {"stand", "moved"};
    return m;
}

struct Md3Test : ::testing::Test {
    r2env::World &world = r2env::Start();
    void SetUp() override {
        // A static local in this function is shared by the derived fixture too, since that one
        // calls this SetUp, so Mod_Init runs once in the process.
        static bool once;
        if (!once) {
            once = true;
            Mod_Init();
        }
        Mod_ClearAll();
        // Some tests turn developer on and leave it on; this puts it back for the next one.
        Cvar_Set("developer", "0");
    }
    void TearDown() override { Mod_ClearAll(); }
    void Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        r2env::WriteBytes(world.dir.file(name), bytes);
    }
    // Skin files and textures the model refers to must already be written when this is called.
    Model *Load(const std::string &name, const std::vector<uint8_t> &bytes) {
        Write(name, bytes);
        return Mod_ForName(name.c_str(), 1);
    }
    // Going through Mod_Extradata brings evicted data back, so the pointer may differ between
    // calls. Fetch it again after anything that can free the cache instead of keeping it.
    static const MD3Model *Header(Model *m) { return static_cast<const MD3Model *>(Mod_Extradata(m)); }
    // Gives the surface's texture numbers, indexed by skin. In the loaded model ofs_skins counts
    // from the model header, not from the surface as offsets in the file do.
    static const int32_t *Skins(Model *m, int surface) {
        const MD3Model *h = Header(m);
        return MD3_At<int32_t>(h, MD3_Surfaces(h)[surface].ofs_skins);
    }
    // Returns 0 for an unknown name, which is also what an untextured skin holds. Comparing with
    // this result alone would pass if both textures were missing, hence the separate checks
    // against 0 in the tests.
    static int TextureOf(const std::string &id) {
        for (auto &e : gl_textures)
            if (e.identifier == id) return e.texnum;
        return 0;
    }
};

TEST_F(Md3Test, LoadsFramesVerticesAndShaderTextures) {
    Write("models/fig/body.tga", SolidTga(200, 0, 0));
    Write("progs/head.tga", SolidTga(0, 200, 0));
    md3::Model src = Figure("models/fig/body.tga", "elsewhere/head.tga");
    src.surfaces.push_back(md3::Box("bare", "", {0, 0, 0}, {1, 1, 1}));
    Cvar_Set("developer", "1");
    // Emptied right before the load, so that the messages looked for below can only come from this
    // model.
    Output().clear();
    Model *m = Load("progs/solo.md3", md3::Write(src));
    EXPECT_EQ(m->type, mod_md3);
    EXPECT_EQ(m->numframes, 2);
    // The bounds of frame 0 only: the body and the head above it.
    EXPECT_FLOAT_EQ(m->mins[1], -16);
    // Frame 1 would raise this to 316 if it were counted.
    EXPECT_FLOAT_EQ(m->maxs[1], 16);
    EXPECT_FLOAT_EQ(m->maxs[2], 28);

    const MD3Model *h = Header(m);
    EXPECT_EQ(h->numsurfaces, 3);
    // With no skin file found, the shader textures still make up one skin.
    EXPECT_EQ(h->numskins, 1);
    EXPECT_STREQ(MD3_Frames(h)[1].name, "moved");
    const MD3Surface *s = MD3_Surfaces(h);
    EXPECT_STREQ(s[0].name, "body");
    EXPECT_EQ(s[0].numframes, 2);
    // A box has 8 corners and 6 faces of two triangles each, which gives the 12 triangles below.
    EXPECT_EQ(s[0].numverts, 8);
    EXPECT_EQ(s[0].numtris, 12);
    // Packed coordinates come back as floats in units of 1/64: vertex 7 of frame 1 is (16, 316, 16).
    const float(*xyz)[3] = MD3_At<float[3]>(h, s[0].ofs_verts);
    // The frames of a surface follow each other, so a vertex is at frame * numverts + vertex, here
    // 1 * 8 + 7. The y value is 16 + 300 = 316, or 20224 in units of 1/64, which still fits the
    // signed 16 bits of a packed coordinate.
    EXPECT_FLOAT_EQ(xyz[8 + 7][0], 16);
    EXPECT_FLOAT_EQ(xyz[8 + 7][1], 316);
    EXPECT_FLOAT_EQ(MD3_At<float[2]>(h, s[0].ofs_st)[3][1], 1);
    // Index 35 is the last of 12 * 3: triangle 11, corner 2.
    EXPECT_EQ(MD3_At<int32_t>(h, s[0].ofs_tris)[35], src.surfaces[0].tris[11][2]);
    // The body's shader by its whole name, the head's by "progs/" and its file part; none for the
    // surface without a shader name.
    EXPECT_EQ(Skins(m, 0)[0], TextureOf("models/fig/body.tga"));
    EXPECT_NE(Skins(m, 0)[0], 0);
    EXPECT_NE(Skins(m, 1)[0], 0);
    EXPECT_EQ(Skins(m, 1)[0], TextureOf("progs/head.tga"));
    EXPECT_EQ(Skins(m, 2)[0], 0);
    const std::string out = Output();
    EXPECT_NE(out.find("Found 0 skins files...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Procesing  3 meshes...\n"), std::string::npos);
    EXPECT_NE(out.find("Loading models/fig/body.tga skin...\nLoad texture OK!\n"), std::string::npos);

    // Evicted data is loaded again on demand.
    Cache_Free(&m->cache);
    EXPECT_EQ(Header(m)->numsurfaces, 3);
    // A load with the data still cached changes nothing.
    const MD3Model *before = Header(m);
    // This figure has two surfaces where the loaded one has three, so a load that replaced the
    // data would show in the count as well as in the pointer.
    std::vector<uint8_t> file = md3::Write(Figure("", ""));
    Mod_LoadMD3Model(m, file.data(), (int)file.size());
    EXPECT_EQ(Header(m), before);
    EXPECT_EQ(Header(m)->numsurfaces, 3);
}

TEST_F(Md3Test, SkinFilesGiveSkinsWithTheDefaultFirst) {
    Write("progs/red.tga", SolidTga(200, 0, 0));
    Write("progs/green.tga", SolidTga(0, 200, 0));
    Write("progs/blue.tga", SolidTga(0, 0, 200));
    Write("progs/grey.tga", SolidTga(90, 90, 90));
    // Found in the order: "blue", "default", "red".
    Write("progs/fig_blue.skin", Text("body,progs/blue.tga\r\nnosuch,progs/red.tga\r\n"));
    // The search finds this file second, so making it skin 0 has to push blue from 0 to 1 and
    // leave red at 2.
    Write("progs/fig_default.skin", Text("head,\nbody,progs/green.tga\n"));
    // The line without a comma must be skipped, and the last line must count although no newline
    // ends it.
    Write("progs/fig_red.skin", Text("no comma here\nbody,progs/red.tga"));
    // Its name does not begin with the model's, so it must add no fourth skin.
    Write("progs/other_default.skin", Text("body,progs/red.tga\n"));
    Model *m = Load("progs/fig.md3", md3::Write(Figure("progs/grey.tga", "progs/grey.tga")));
    const MD3Model *h = Header(m);
    EXPECT_EQ(h->numskins, 3);
    EXPECT_EQ(MD3_Surfaces(h)[0].numskins, 3);
    const int32_t *body = Skins(m, 0), *head = Skins(m, 1);
    EXPECT_EQ(body[0], TextureOf("progs/green.tga"));
    EXPECT_EQ(body[1], TextureOf("progs/blue.tga"));
    EXPECT_EQ(body[2], TextureOf("progs/red.tga"));
    // Together with the two inequalities below, this rules out a pass in which the textures were
    // not found and the numbers were all 0.
    EXPECT_NE(body[1], 0);
    EXPECT_NE(body[0], body[1]);
    EXPECT_NE(body[1], body[2]);
    // The head has no line with a path: its shader texture stays in every skin.
    const int headtex = TextureOf("progs/grey.tga");
    EXPECT_NE(headtex, 0);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(head[k], headtex) << k;

    // Without a default file the files give skins 0, 1, ... in order; a path nothing answers
    // leaves that skin untextured.
    Mod_ClearAll();
    Write("progs/pair_a.skin", Text("body,progs/blue.tga\n"));
    Write("progs/pair_b.skin", Text("body,progs/missing.tga\n"));
    Cvar_Set("developer", "1");
    Output().clear();
    Model *p = Load("progs/pair.md3", md3::Write(Figure("progs/grey.tga", "progs/grey.tga")));
    EXPECT_EQ(Skins(p, 0)[0], TextureOf("progs/blue.tga"));
    // The shader's grey texture exists, yet a path that fails to load gives 0 and does not fall
    // back to it.
    EXPECT_EQ(Skins(p, 0)[1], 0);
    EXPECT_NE(Output().find("Loading progs/missing.tga token-skin...\nLoad texture failed skindata!\n"),
              std::string::npos)
        << Output();
}

TEST_F(Md3Test, SkinFileLinesAreSurfaceCommaPath) {
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> lines;
    };
    // Both are over the parser's limits. The whole line must be dropped, not cut short, and the
    // line after it must still be read.
    const std::string longName(64, 'n'), longPath(300, 'p');
    // The last case passes its length, 13, because a string built from the literal alone would
    // stop at the zero byte: 7 characters of line, the zero, "junk" and the newline. The text
    // after the zero must neither join the path nor form a line of its own.
    const std::vector<Case> cases = {
        {"CRLF", "a,x/y.tga\r\nb,z.tga\r\n", {{"a", "x/y.tga"}, {"b", "z.tga"}}},
        {"LF keeps the last character", "a,x/y.tga\nb,z.tga\n", {{"a", "x/y.tga"}, {"b", "z.tga"}}},
        {"last line without a newline", "a,x.tga\nb,y.tga", {{"a", "x.tga"}, {"b", "y.tga"}}},
        {"no comma", "tag_head\na,x.tga\n", {{"a", "x.tga"}}},
        {"empty path", "a,\r\nb,\n", {{"a", ""}, {"b", ""}}},
        {"path with commas", "a,x,y.tga\n", {{"a", "x,y.tga"}}},
        {"empty text", "", {}},
        {"a surface name too long", longName + ",x.tga\na,y.tga\n", {{"a", "y.tga"}}},
        {"a path too long", "a," + longPath + "\nb,y.tga\n", {{"b", "y.tga"}}},
        {"a zero byte ends the path", std::string("a,x.tga\0junk\n", 13), {{"a", "x.tga"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MD3SkinLine> got =
            Mod_ParseSkinFile(reinterpret_cast<const byte *>(c.text.data()), (int)c.text.size());
        // Copied into pairs of strings, which compare and print directly against the expected
        // list.
        std::vector<std::pair<std::string, std::string>> pairs;
        for (auto &l : got)
            pairs.push_back({l.surface, l.path});
        EXPECT_EQ(pairs, c.lines);
    }
}

TEST_F(Md3Test, SkinFileSearchListsDirectoriesAndPacks) {
    Write("progs/srch_a.skin", Text(""));
    Write("progs/srch_b.skin", Text(""));
    // This name fits the pattern's start but not its extension; the next one has the extension but
    // begins with a dot.
    Write("progs/srchure.txt", Text(""));
    Write("progs/.srch_hidden.skin", Text(""));
    // A second game directory in front with a pack: the pack is searched by name, the directory by
    // the system's search.
    testsupport::TempDir second;
    std::vector<uint8_t> pak;
    std::string error;
    // Only the first entry may match: the second has another extension and the third lies in
    // another directory.
    ASSERT_TRUE(pack::Build({{"progs/srch_p.skin", {}}, {"progs/srch.md3", {}}, {"sound/srch_x.skin", {}}},
                            &pak, &error))
        << error;
    r2env::WriteBytes(second.file("pak0.pak"), pak);
    r2env::WriteBytes(second.file("progs/srch_c.skin"), {});
    // The pack has to be on disk by now, since adding the directory is the only step here that can
    // register it.
    COM_AddSearchDirectory(second.path.c_str());

    char *names[16];
    int n = Mod_FindSkinFiles("progs/srch*.skin", names, 16, 0);
    // The names are allocated by the search and owned by the caller, so they are copied into
    // strings before being freed.
    std::vector<std::string> got(names, names + n);
    for (int i = 0; i < n; i++)
        Z_Free(names[i]);
    // The newest entry first: the pack, then its directory, then the first directory.
    EXPECT_EQ(got, (std::vector<std::string>{"progs/srch_p.skin", "progs/srch_c.skin", "progs/srch_a.skin",
                                             "progs/srch_b.skin"}));
    // With the directory: packs are left out.
    n = Mod_FindSkinFiles("progs/srch*.skin", names, 16, 1);
    got.assign(names, names + n);
    for (int i = 0; i < n; i++)
        Z_Free(names[i]);
    // In this mode the results carry the path of their game directory, where the first search gave
    // names relative to it.
    EXPECT_EQ(got, (std::vector<std::string>{second.path + "/progs/srch_c.skin",
                                             world.dir.path + "/progs/srch_a.skin",
                                             world.dir.path + "/progs/srch_b.skin"}));
    // The maximum stops the search.
    n = Mod_FindSkinFiles("progs/srch*.skin", names, 2, 0);
    // Four names match, so a result of 2 shows that the limit was kept.
    EXPECT_EQ(n, 2);
    for (int i = 0; i < n; i++)
        Z_Free(names[i]);
}

// Loads the model and turns the outcome into text. The "fatal: " prefix keeps the two kinds of
// error apart in the table, and a load that succeeds gives "no error", which matches no expected
// message.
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

TEST_F(Md3Test, CorruptionsGiveTheirErrors) {
    // Empty shader names keep texture loading out of these cases.
    md3::Model src = Figure("", "");
    const std::vector<uint8_t> good = md3::Write(src);
    const size_t s0 = md3::SurfaceOffset(good, 0), s1 = md3::SurfaceOffset(good, 1);
    // Reads only the low two bytes of the offset, which is enough while it stays below 65536, as
    // in this small model. The value counts from the start of the surface, so the cases add s0 to
    // it.
    const int32_t triOfs = (int32_t)(good[s0 + md3::kSurfOfsTris] | good[s0 + md3::kSurfOfsTris + 1] << 8);
    using Mutator = std::function<void(std::vector<uint8_t> &)>;
    struct Case {
        const char *what;
        Mutator mutate;
        std::string expected;
    };
    const std::string n = "progs/bad.md3";
    const std::string pre = "Mod_LoadMD3Model: " + n;
    // Builds a mutator that overwrites one 32-bit field. The inner lambda captures by value
    // because it outlives the call that makes it.
    auto set = [](size_t pos, int32_t v) { return [=](std::vector<uint8_t> &b) { Put32(b, pos, v); }; };
    // The values sit just past what is valid where that matters. An MD3 header takes 108 bytes, so
    // 100 cut it short. A vertex offset of -s0 - 8, counted from the surface, lands 8 bytes before
    // the file. The index at triOfs + 8 is the third corner of the first triangle, and 8 is the
    // first number beyond vertices 0 to 7. Shader count errors are fatal and name the surface; the
    // others name the file.
    const std::vector<Case> cases = {
        {"two shaders", set(s1 + md3::kSurfNumShaders, 2), "fatal: Unexpected number of skins (2) in head"},
        {"no shader", set(s0 + md3::kSurfNumShaders, 0), "fatal: Unexpected number of skins (0) in body"},
        {"header only", [](auto &b) { b.resize(100); }, pre + " is truncated"},
        {"no frames", set(md3::kNumFrames, 0), pre + " has no frames"},
        {"frames past the end", set(md3::kNumFrames, 1 << 20), pre + " has frames outside the file"},
        {"frames before the start", set(md3::kOfsFrames, -8), pre + " has frames outside the file"},
        {"a surface more than the file holds", set(md3::kNumSurfaces, 3),
         pre + " has a surface outside the file"},
        {"negative surfaces", set(md3::kNumSurfaces, -1), pre + " has a negative number of surfaces"},
        {"surfaces past the end", set(md3::kOfsSurfaces, 1 << 24), pre + " has a surface outside the file"},
        {"a surface that does not advance", set(s0 + md3::kSurfOfsEnd, 0), pre + " has a bad surface size"},
        {"a surface longer than the file", set(s1 + md3::kSurfOfsEnd, 1 << 20),
         pre + " has a bad surface size"},
        {"negative vertices", set(s0 + md3::kSurfNumVerts, -1), pre + " has a negative count"},
        {"more triangles than bytes", set(s0 + md3::kSurfNumTris, 1 << 26),
         pre + " has surface data outside the file"},
        {"more frames than bytes", set(s0 + md3::kSurfNumFrames, 1 << 24),
         pre + " has surface data outside the file"},
        {"vertices before the surface", set(s0 + md3::kSurfOfsVerts, -(int32_t)s0 - 8),
         pre + " has surface data outside the file"},
        {"shader past the end", set(s1 + md3::kSurfOfsShaders, 1 << 20),
         pre + " has surface data outside the file"},
        {"triangle index", set(s0 + triOfs + 8, 8), pre + " has invalid vertex indices"},
        {"negative triangle index", set(s0 + triOfs, -1), pre + " has invalid vertex indices"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so the offsets taken from the good file stay right.
        std::vector<uint8_t> b = good;
        c.mutate(b);
        Mod_ClearAll();
        Write(n, b);
        // Takes the slot without loading, so that the model can still be examined after the load
        // has thrown.
        Model *m = Mod_NameSlot(n.c_str());
        EXPECT_EQ(LoadError(m), c.expected);
        // The exception leaves the engine in the middle of its error handling, so the mark is
        // cleared by hand before the next case raises another error.
        host_inError = 0;
        // A failed load must leave the model still waiting to be loaded and no partly built data
        // in the cache.
        EXPECT_EQ(m->pendingload, 1);
        EXPECT_EQ(m->cache.data, nullptr);
    }
    Mod_ClearAll();
    // The same name loads once its bytes are good, so the earlier failures left nothing behind
    // that blocks it.
    EXPECT_EQ(Header(Load(n, good))->numsurfaces, 2);
}

// ---- drawing in the demo map's room ----

using Rgb = glpixels::Rgb;

Rgb Mean(int x, int y, int half = 3) {
    return glpixels::MeanAround(x, y, half);
}

struct Md3ViewTest : Md3Test {
    void SetUp() override {
        Md3Test::SetUp();
        std::string source = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
        mapc::Result r = mapc::Compile(source, mapc::Options{});
        // A fatal failure in SetUp makes the test framework skip the test body, so nothing is
        // drawn without a map.
        ASSERT_TRUE(r.ok) << r.error;
        Write("maps/test1.bsp", r.bsp);
        Write("maps/test1.lit", r.lit);
        try {
            cl.worldmodel = Mod_ForName("maps/test1.bsp", 1);
        } catch (const HostErrorException &e) {
            FAIL() << e.message;
        } catch (const SysFatalException &e) {
            FAIL() << e.message;
        }
        // The world must be in place here before R_PrepareNewMap runs.
        cl.model_precache[1] = cl.worldmodel;
        cl.maxclients = 1;
        R_PrepareNewMap();
        Cvar_Set("r_shadows", "0");
        Cvar_Set("gl_fademodels", "0");
    }
    // Resets the entity slot and places the model 128 units ahead of the eye at the eye's height.
    // The body's front face is then at x 112, where a 90 degree view reaches 112 units to each
    // side, so the body covers about a seventh of the picture's width. A second call with the same
    // number resets the entity returned before.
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
    // Draws twice so that pixels are read from a frame whose lightmaps and light styles have
    // settled after a change of scene.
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
        r_refdef.origin[0] = 0, r_refdef.origin[1] = 0, r_refdef.origin[2] = 100;
        r_refdef.angles[0] = r_refdef.angles[1] = r_refdef.angles[2] = 0;
        // The list of visible entities is filled by hand, so exactly the given ones are drawn with
        // the world.
        cl_numvisedicts = 0;
        for (ClientEntity *e : ents)
            cl_visedicts[cl_numvisedicts++] = e;
        R_RenderView();
        glFinish();
    }
    Rgb Centre() { return Mean(vid_windowWidth / 2, vid_windowHeight / 2); }
};

TEST_F(Md3ViewTest, TheModelDrawsWhereItStandsInItsSkinAndFrame) {
    Write("progs/red.tga", SolidTga(230, 20, 20));
    Write("progs/blue.tga", SolidTga(20, 20, 230));
    Write("progs/viewfig_default.skin", Text("body,progs/red.tga\r\n"));
    Write("progs/viewfig_blue.skin", Text("body,progs/blue.tga\r\n"));
    // Without shader names, the colours seen can only come from the two skin files.
    Model *m = Load("progs/viewfig.md3", md3::Write(Figure("", "")));
    View({});
    // The empty room gives the reference colours that later views are compared with.
    const Rgb wall = Centre();
    const Rgb wallLeft = Mean(40, vid_windowHeight / 2);
    ClientEntity &e = Entity(m);
    View({&e});
    // Unlit: the skin's own colour.
    const Rgb red = Centre();
    EXPECT_NEAR(red.r, 230, 3);
    EXPECT_NEAR(red.g, 20, 3);
    EXPECT_TRUE(Mean(40, vid_windowHeight / 2) == wallLeft) << "the model is small and in the middle";
    // Skin 1 (the blue file); skin 3 wraps to skin 1 as well.
    e.skin = 1;
    View({&e});
    const Rgb blue = Centre();
    EXPECT_NEAR(blue.b, 230, 3);
    EXPECT_NEAR(blue.r, 20, 3);
    // With two skins, 3 modulo 2 is 1.
    e.skin = 3;
    View({&e});
    EXPECT_TRUE(Centre() == blue);
    // Frame 1 moves the body out of the middle; frame 9 of 2 shows the last frame.
    e.skin = 0;
    e.frame = 1;
    View({&e});
    // In frame 1 the body starts at y 284, while the view reaches only 144 units sideways at the
    // body's far side, x 144. The head stays, but it sits 20 units above the eye's height and so
    // clear of the sampled middle.
    EXPECT_TRUE(Centre() == wall);
    e.frame = 9;
    View({&e});
    // Falling back to frame 0 would show red here.
    EXPECT_TRUE(Centre() == wall);
    e.frame = 0;
    View({&e});
    EXPECT_TRUE(Centre() == red);
    // Half transparent: between the skin and the wall.
    e.alpha = 0.5f;
    View({&e});
    const Rgb half = Centre();
    // An even blend lies midway between the two colours, so the margins of 10 hold as long as the
    // wall is clearly less red than the skin.
    EXPECT_LT(half.r, red.r - 10);
    EXPECT_GT(half.r, wall.r + 10);
    // Faded out: not drawn.
    e.alpha = 1;
    // Alpha is back at 1, so this field alone must make the model vanish.
    e.effects3 = 54;
    View({&e});
    EXPECT_TRUE(Centre() == wall);
    // GL holds an error until it is read, so one check at the end can answer for the views above.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace
