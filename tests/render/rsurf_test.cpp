// Lightmap blocks and composition, light styles, texture animation, light sampling at a point,
// entity fragments, skin colour translation and the renderer's variable table, on small
// hand-built world records (no GL context needed: nothing here uploads).
#include <gtest/gtest.h>

#include "client.h"
#include "core.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"

#include <cstring>
#include <vector>

namespace {

std::string &Output() {
    static std::string s;
    return s;
}
void Sink(const char *t) {
    Output() += t;
}
void ThrowFatal(const char *m) {
    throw SysFatalException{m};
}

struct RsurfTest : ::testing::Test {
    void SetUp() override {
        static bool done;
        sys_fatalHook = ThrowFatal;
        if (!done) {
            done = true;
            static std::vector<byte> heap((size_t)16 << 20);
            Memory_Init(heap.data(), (int)heap.size());
            Cbuf_Init();
            Cmd_Setup();
            Cvar_RegisterVariable(&developer);
            Con_Setup();
            for (int i = 0; i < r_cvarCount; i++)
                Cvar_RegisterVariable(r_cvarTable[i]);
        }
        con_printHook = Sink;
        Output().clear();
        memset(lightmap_columns, 0, sizeof(lightmap_columns));
        for (int &v : d_lightstylevalue)
            v = 256;
    }
};

// A world of one node on the plane z = 0 with an empty leaf above and a solid one below, and one
// lit floor surface of the given extents whose texture axes are x and y.
struct TinyWorld {
    Model model = {};
    MapPlane plane = {};
    MapNode node = {};
    MapLeaf leaves[2] = {};
    BrushSurface surf = {};
    TexProjection tex = {};
    BrushTexture texture = {};
    std::vector<byte> samples;
    TinyWorld(int extent, std::vector<byte> lightdata) : samples(std::move(lightdata)) {
        plane.normal[2] = 1;
        plane.type = 2;
        node.contents = 0;
        node.plane = &plane;
        leaves[0].contents = CONTENTS_EMPTY;
        leaves[1].contents = CONTENTS_SOLID;
        node.children[0] = (MapNode *)&leaves[0];
        node.children[1] = (MapNode *)&leaves[1];
        node.firstsurface = 0;
        node.numsurfaces = 1;
        for (int i = 0; i < 3; i++) {
            node.mins[i] = -1000;
            node.maxs[i] = 1000;
        }
        tex.axes[0][0] = 1;
        tex.axes[1][1] = 1;
        tex.texture = &texture;
        surf.plane = &plane;
        surf.texproj = &tex;
        surf.extents[0] = surf.extents[1] = (int16_t)extent;
        surf.samples = samples.empty() ? nullptr : samples.data();
        surf.styles[0] = 0;
        surf.styles[1] = surf.styles[2] = surf.styles[3] = 255;
        model.nodes = &node;
        model.numnodes = 1;
        model.surfaces = &surf;
        model.numsurfaces = 1;
        model.leaves = leaves;
        model.numleafrecords = 2;
        model.lightsamples = surf.samples;
        model.lightsize = (int)samples.size();
        cl.worldmodel = &model;
    }
    ~TinyWorld() { cl.worldmodel = nullptr; }
};

TEST_F(RsurfTest, AllocBlockFillsColumnsAndRefusesFullWidth) {
    int s, t;
    EXPECT_EQ(AllocBlock(127, 64, &s, &t), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(AllocBlock(10, 64, &s, &t), 0); // on top of the first: every start overlaps it
    EXPECT_EQ(s, 0);
    EXPECT_EQ(t, 64);
    EXPECT_EQ(AllocBlock(117, 64, &s, &t), 0);
    EXPECT_EQ(s, 10);
    EXPECT_EQ(t, 64);
    EXPECT_EQ(AllocBlock(1, 1, &s, &t), 1); // the last column is never a start
    try {
        AllocBlock(128, 1, &s, &t);
        FAIL() << "a 128-sample-wide lightmap never fits";
    } catch (const HostErrorException &e) {
        EXPECT_EQ(e.message, "AllocBlock: full, 512 unable to find room for 128 by 1 lightmap");
    }
}

TEST_F(RsurfTest, ComposeScalesByStylesAndShiftsBySeven) {
    // 32 x 16 texels: 3 x 2 samples.
    std::vector<byte> two(3 * 2 * 3 * 2);
    for (size_t i = 0; i < two.size(); i++)
        two[i] = (byte)(i < 18 ? 100 : 10);
    TinyWorld w(16, two);
    w.surf.extents[0] = 32;
    w.surf.styles[1] = 1;
    byte out[LIGHTMAP_SIZE * 4 * 2] = {};
    struct Case {
        int style0, style1, expect;
    } cases[] = {
        {256, 0, 200},   // 256 doubles the sample
        {512, 0, 255},   // and 512 would quadruple it, clamped
        {128, 256, 120}, // styles add: 100 + 20
        {0, 0, 0},
    };
    for (const Case &c : cases) {
        d_lightstylevalue[0] = c.style0;
        d_lightstylevalue[1] = c.style1;
        R_ComposeLightmap(&w.surf, out, LIGHTMAP_SIZE * 4);
        EXPECT_EQ(out[0], c.expect) << c.style0 << " " << c.style1;
        EXPECT_EQ(out[LIGHTMAP_SIZE * 4 + 2 * 4 + 2], c.expect); // last sample of the second row
        EXPECT_EQ(out[3], 255);
        EXPECT_EQ(w.surf.cachedlight[0], c.style0);
        EXPECT_EQ(w.surf.cachedlight[1], c.style1);
    }
}

TEST_F(RsurfTest, AWorldWithoutLightIsFullBrightOrDarkUnderTenebrae) {
    TinyWorld w(16, {});
    byte out[LIGHTMAP_SIZE * 4 * 2] = {};
    R_ComposeLightmap(&w.surf, out, LIGHTMAP_SIZE * 4);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[LIGHTMAP_SIZE * 4 + 4 + 1], 255);
    static Cvar tenebrae = {"mod_tenebrae", "1"};
    if (!Cvar_Find("mod_tenebrae")) Cvar_RegisterVariable(&tenebrae);
    Cvar_Set("mod_tenebrae", "1");
    R_ComposeLightmap(&w.surf, out, LIGHTMAP_SIZE * 4);
    EXPECT_EQ(out[0], 0);
    Cvar_Set("mod_tenebrae", "0");
}

TEST_F(RsurfTest, DynamicLightAddsThisFrameAndSharesBitsThirtyTwoApart) {
    TinyWorld w(16, std::vector<byte>(2 * 2 * 3, 0));
    r_framecount = 5;
    w.surf.dlightframe = 5;
    w.surf.dlightbits = 1u << 3;
    for (DynamicLight &l : cl_dlights)
        l = DynamicLight{};
    DynamicLight &l = cl_dlights[35]; // bit 3 as well
    l.origin[2] = 10;
    l.radius = 200;
    l.color[0] = 1;
    byte out[LIGHTMAP_SIZE * 4 * 2] = {};
    R_ComposeLightmap(&w.surf, out, LIGHTMAP_SIZE * 4);
    EXPECT_EQ(w.surf.cacheddlight, 1);
    EXPECT_EQ(out[0], 255); // (190 - 0) * 256 >> 7, clamped
    EXPECT_EQ(out[1], 0);
    // The next frame has no light: the surface rebuilds because its last build had one.
    r_framecount = 6;
    Cvar_Set("r_dynamic", "1");
    w.surf.lightblock = 0;
    R_QueueSurfaceLightmap(&w.surf);
    EXPECT_EQ(w.surf.cacheddlight, 0);
    EXPECT_EQ(lightmap_data[0][0], 0);
    EXPECT_EQ(lightmap_modified[0], 1);
    EXPECT_EQ(lightmap_rects[0].h, 2);
}

TEST_F(RsurfTest, LightStylesAnimateFromTheirLetters) {
    for (LightStyle &s : cl_lightstyle)
        s = LightStyle{};
    cl_lightstyle[1].length = 2;
    cl_lightstyle[1].map[0] = 'a';
    cl_lightstyle[1].map[1] = 'z';
    cl_lightstyle[2].length = 1;
    cl_lightstyle[2].map[0] = '!'; // below 'a': dark
    d_lightstylevalue[64] = 264;
    cl.time = 0.05;
    R_AnimateLightStyles();
    EXPECT_EQ(d_lightstylevalue[0], 256);
    EXPECT_EQ(d_lightstylevalue[1], 0);
    EXPECT_EQ(d_lightstylevalue[2], 0);
    EXPECT_EQ(d_lightstylevalue[64], 264);
    cl.time = 0.15;
    R_AnimateLightStyles();
    EXPECT_EQ(d_lightstylevalue[1], 625);
    cl.time = 0;
}

TEST_F(RsurfTest, TextureAnimationFollowsTheCycleAndStopsOnBrokenOnes) {
    BrushTexture a = {}, b = {};
    a.animcycle = b.animcycle = 2;
    a.animstart = 0, a.animend = 1, a.animnext = &b;
    b.animstart = 1, b.animend = 2, b.animnext = &a;
    currententity = nullptr;
    cl.time = 0.05;
    EXPECT_EQ(R_TextureAnimation(&a), &a);
    cl.time = 0.15;
    EXPECT_EQ(R_TextureAnimation(&a), &b);
    b.animnext = nullptr;
    a.animend = 1;
    cl.time = 0.15;
    try {
        b.animstart = 5, b.animend = 6; // step 1 is in no frame: the chain runs out
        R_TextureAnimation(&a);
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "R_TextureAnimation: broken cycle");
    }
    b.animnext = &a;
    try {
        R_TextureAnimation(&a);
        FAIL();
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "R_TextureAnimation: infinite cycle");
    }
    cl.time = 0;
}

TEST_F(RsurfTest, LightAtPointSamplesTheFloorBilinearly) {
    // 2 x 2 samples: 0, 32 on the first row, 64, 96 on the second (all three channels).
    std::vector<byte> s = {0, 0, 0, 32, 32, 32, 64, 64, 64, 96, 96, 96};
    TinyWorld w(16, s);
    const float above[3] = {8, 8, 50};
    R_LightAtPoint(above);
    // r_ambient 2 plus the mix at (8, 8) of 16: a = 16, b = 80, value 48.
    EXPECT_EQ(r_lightsample.color[0], 2 + 48);
    EXPECT_EQ(r_lightsample.color[2], 2 + 48);
    // At the far corner the neighbour sample stays inside the light data.
    const float corner[3] = {16, 16, 50};
    R_LightAtPoint(corner);
    EXPECT_EQ(r_lightsample.color[0], 2 + 96);
    EXPECT_EQ(r_lightsample.point[2], 0);
    // Without light data: full white.
    TinyWorld dark(16, {});
    R_LightAtPoint(above);
    EXPECT_EQ(r_lightsample.color[1], 255);
}

TEST_F(RsurfTest, EfragsSpanBothSidesAndThePoolRunsOut) {
    TinyWorld w(16, {});
    w.leaves[1].contents = CONTENTS_EMPTY;
    for (int i = 0; i < MAX_EFRAGS - 1; i++)
        cl_efrags[i].entnext = &cl_efrags[i + 1];
    cl_efrags[MAX_EFRAGS - 1].entnext = nullptr;
    cl.free_efrags = cl_efrags;
    static Model box;
    box.type = mod_brush;
    for (int i = 0; i < 3; i++) {
        box.mins[i] = -16;
        box.maxs[i] = 16;
    }
    ClientEntity ent = {};
    ent.model = &box;
    R_AttachEfrags(&ent);
    EXPECT_EQ(ent.topnode, &w.node);
    ASSERT_NE(ent.efrag, nullptr);
    ASSERT_NE(ent.efrag->entnext, nullptr);
    EXPECT_EQ(ent.efrag->leaf, &w.leaves[0]);
    EXPECT_EQ(ent.efrag->entnext->leaf, &w.leaves[1]);
    EXPECT_EQ(w.leaves[0].efrags->entity, &ent);
    // The visible list takes it once per frame.
    cl_numvisedicts = 0;
    r_framecount = 9;
    R_StoreEfrags(&w.leaves[0].efrags);
    R_StoreEfrags(&w.leaves[1].efrags);
    EXPECT_EQ(cl_numvisedicts, 1);
    R_DetachEfrags(&ent);
    EXPECT_EQ(ent.efrag, nullptr);
    EXPECT_EQ(w.leaves[0].efrags, nullptr);
    EXPECT_EQ(w.leaves[1].efrags, nullptr);
    // With one fragment left the second leaf goes without.
    cl.free_efrags = &cl_efrags[MAX_EFRAGS - 1];
    R_AttachEfrags(&ent);
    EXPECT_NE(Output().find("Too many efrags!\n"), std::string::npos);
    cl_numvisedicts = 0;
}

TEST_F(RsurfTest, SkinTranslationRanges) {
    byte t[256];
    R_BuildTranslation(0x4D, t);
    EXPECT_EQ(t[16], 64);
    EXPECT_EQ(t[31], 79);
    EXPECT_EQ(t[96], 223);
    EXPECT_EQ(t[111], 208);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[200], 200);
}

TEST_F(RsurfTest, VariableTable) {
    EXPECT_EQ(r_cvarCount, 73);
    int archived = 0;
    for (int i = 0; i < r_cvarCount; i++)
        archived += r_cvarTable[i]->archive ? 1 : 0;
    EXPECT_EQ(archived, 51);
    EXPECT_STREQ(r_cvarTable[0]->name, "r_norefresh");
    EXPECT_STREQ(r_cvarTable[r_cvarCount - 1]->name, "gl_geocaustics");
    EXPECT_STREQ(Cvar_Find("gl_fogstart")->string, "50.0");
}

} // namespace

namespace {

TEST_F(RsurfTest, NewMapResetsStylesLeavesAndTheViewLeaf) {
    TinyWorld w(16, {});
    EntityFragment ef = {};
    w.leaves[0].efrags = &ef;
    for (int &v : d_lightstylevalue)
        v = 7;
    static MapLeaf someLeaf;
    r_viewleaf = &someLeaf;
    r_dlightvisit = 12;
    memset(cl.model_precache, 0, sizeof(cl.model_precache));
    R_PrepareNewMap();
    for (int v : d_lightstylevalue)
        EXPECT_EQ(v, 264);
    EXPECT_EQ(w.leaves[0].efrags, nullptr);
    EXPECT_EQ(r_viewleaf, nullptr);
    EXPECT_EQ(r_dlightvisit, 0);
    EXPECT_EQ(r_worldentity.model, &w.model);
    EXPECT_EQ(r_framecount, 1);
}

} // namespace

namespace {

TEST_F(RsurfTest, DynamicLightsMarkSurfacesThroughTheTreeOrTheVisibilityRow) {
    TinyWorld w(64, {});
    for (DynamicLight &l : cl_dlights)
        l = DynamicLight{};
    cl.time = 1;
    r_framecount = 20;
    DynamicLight &l = cl_dlights[33];
    l.origin[0] = l.origin[1] = 32;
    l.origin[2] = 50;
    l.radius = 100;
    l.die = 2;
    // No visibility row for the light's leaf: the tree walk marks the floor.
    R_SpreadDlights();
    EXPECT_EQ(w.surf.dlightframe, 20);
    EXPECT_EQ(w.surf.dlightbits, 1u << 1);
    // A light too far above reaches nothing.
    r_framecount = 21;
    l.origin[2] = 150;
    R_SpreadDlights();
    EXPECT_EQ(w.surf.dlightframe, 20);

    // With a row: the leaf it names must be marked visible this frame and list the surface.
    byte row[] = {0x01};
    w.model.visrows = row;
    w.model.visrowsize = 1;
    w.model.numleaves = 1;
    w.leaves[0].visrow = row;
    w.leaves[1].contents = CONTENTS_EMPTY;
    BrushSurface *list[] = {&w.surf};
    w.leaves[1].marksurfaces = list;
    w.leaves[1].nummarksurfaces = 1;
    for (int i = 0; i < 3; i++) {
        w.leaves[1].mins[i] = -100;
        w.leaves[1].maxs[i] = 100;
    }
    r_visframecount = 3;
    w.leaves[1].vismark = 2; // not visible this frame
    l.origin[2] = 50;
    r_framecount = 22;
    R_SpreadDlights();
    EXPECT_EQ(w.surf.dlightframe, 20);
    w.leaves[1].vismark = 3;
    R_SpreadDlights();
    EXPECT_EQ(w.surf.dlightframe, 22);
    EXPECT_EQ(w.surf.lightvisit, r_dlightvisit);
    cl.time = 0;
}

} // namespace
