// The model cache and the map loader: name lookup, load dispatch, maps of both versions from our own
// compiler, name-driven surface flags, animation chains, fullbright layers, coloured light, and a
// table of single-field corruptions that must end in the stated error and never in a crash.
#include <gtest/gtest.h>

#include "mapc.h"
#include "wad.h"
#include "../render/render_env.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using renderenv::GameDir;
using renderenv::Output;

// A closed box with inner space from -128 to 128 on x and y and from 0 to 128 on z, walled by 16
// unit thick brushes. The texture names matter more than the shape: each prefix or special name
// drives a flag, an animation chain or a light rule tested below. The water box gives a leaf with
// water contents, and the two brush entities after the world become submodels "*1" and "*2".
const char *kRoom = R"(
{
"classname" "worldspawn"
"message" "room"
brush solid -128 -128 -16  128 128 0  floor1 +z=nofbr_floor
brush solid -128 -128 128  128 128 144  sky1
brush solid -144 -128 0  -128 128 128  mirror1
brush solid 128 -128 0  144 128 128  grx_wall
brush solid -128 -144 0  128 -128 128  +0lava
brush solid -128 128 0  128 144 128  +1lava
brush water -64 -64 0  64 64 32  *water1
}
{
"classname" "func_door"
brush solid 0 0 64  16 16 80  door1
}
{
"classname" "func_wall"
brush solid 32 32 64  48 64 96  door2
}
{
"classname" "info_player_start"
"origin" "0 0 64"
}
)";

// Compiles the room to a map of the given version, 29 or 30, and hands out the coloured light file
// too when lit is not null. A value-returning function cannot use ASSERT, so a failed compile is
// only recorded and the caller still gets whatever bytes there are.
std::vector<uint8_t> CompileRoom(int version, std::vector<uint8_t> *lit = nullptr) {
    mapc::Options o;
    o.version = version;
    mapc::Result r = mapc::Compile(kRoom, o);
    EXPECT_TRUE(r.ok) << r.error;
    if (lit) *lit = r.lit;
    return r.bsp;
}

// Writes a little-endian value over four bytes. Going through unsigned makes the shift well
// defined for negatives: -20 becomes ec ff ff ff. The at() call throws on a position past the end,
// so a miscalculated offset fails the case instead of writing outside the vector.
void Put32(std::vector<uint8_t> &b, size_t pos, int32_t v) {
    for (int i = 0; i < 4; i++)
        b.at(pos + i) = (uint8_t)((uint32_t)v >> (8 * i));
}
// Low byte first as in Put32, used for the 16-bit fields of edges, faces, leaves and nodes: 0x7fff
// is stored as ff 7f.
void Put16(std::vector<uint8_t> &b, size_t pos, int16_t v) {
    b.at(pos) = (uint8_t)v;
    b.at(pos + 1) = (uint8_t)((uint16_t)v >> 8);
}
// The inverse of Put32. The top byte is widened to unsigned before its shift, because moving a
// byte of 0x80 or more by 24 bits would not fit a signed int.
int32_t Get32(const std::vector<uint8_t> &b, size_t pos) {
    return (int32_t)(b.at(pos) | b.at(pos + 1) << 8 | b.at(pos + 2) << 16 | (uint32_t)b.at(pos + 3) << 24);
}
// The header is a four-byte version followed by pairs of offset and length, eight bytes a pair.
// Lump 12, the edges, therefore has its offset at byte 100 and its length at byte 104.
size_t LumpOfs(const std::vector<uint8_t> &b, int lump) {
    return (size_t)Get32(b, 4 + 8 * lump);
}
// The length is in bytes, so callers divide by the record size to get a count, for example by 20
// for faces or 24 for nodes.
int32_t LumpLen(const std::vector<uint8_t> &b, int lump) {
    return Get32(b, 8 + 8 * lump);
}
// File position of the named miptex entry.
size_t MiptexPos(const std::vector<uint8_t> &b, const char *name) {
    // The lump starts with a count and then one offset per texture, relative to the lump's start.
    // The result adds the base back, so it can be used directly as a position in the file.
    const size_t base = LumpOfs(b, mapc::kLumpTextures);
    const int count = Get32(b, base);
    for (int i = 0; i < count; i++) {
        const int32_t ofs = Get32(b, base + 4 + 4 * i);
        // A negative offset marks an entry without data in the map, and using it as an index would
        // read in front of the lump.
        if (ofs < 0) continue;
        // The name field is 16 bytes wide, so the comparison stops there and does not depend on a
        // terminator.
        if (!std::strncmp((const char *)&b[base + ofs], name, 16)) return base + ofs;
    }
    // Zero is also the position of the header, so a caller that goes on after this failure edits
    // the version field. The recorded failure is what tells the two apart.
    ADD_FAILURE() << "no texture " << name;
    return 0;
}

// Fixture around the engine's global state: the table of known models, the hunk, the search paths
// and the texture list. SetUp brings these to a known start and remembers the marks, and TearDown
// returns to them, so cases can run in any order in one process.
class ModelTest : public ::testing::Test {
  protected:
    // Low end of the hunk as it was before the case; everything allocated above it belongs to the
    // case and is dropped in TearDown.
    int mark = 0;
    // Head of the search path list before the case, put back so that no directory added by a
    // GameDir stays reachable.
    SearchPath *paths = nullptr;
    // The engine is set up once per process, and the hunk mark is taken after that on each run.
    // Whatever the one-time setup put on the hunk thus lies below the mark and survives TearDown.
    void SetUp() override {
        renderenv::Init();
        static bool once;
        if (!once) {
            once = true;
            Mod_Init();
            R_BuildNoTexture();
        }
        // Maps load as on a dedicated server: no GL call may happen.
        sys_dedicated = 1;
        // Loading still enters textures in gl_textures, which the tests inspect, but a real upload
        // would need a GL context. The hook turns such an upload into a test failure.
        gl_uploadHook = [](int, int, int, int, const unsigned *) {
            ADD_FAILURE() << "GL upload while dedicated";
        };
        // Names left by an earlier case would let HasTexture succeed for a texture this case never
        // loaded.
        gl_textures.clear();
        Mod_ClearAll();
        // Must follow the clearing above, so that the mark describes the empty state to which
        // TearDown goes back.
        mark = Hunk_LowMark();
        paths = com_searchpaths;
    }
    // The order matters: the models are forgotten and the search path list is restored first, and
    // only then is the hunk memory they may point into released. The dedicated flag and the hook
    // go last, so they cover the clearing as well.
    void TearDown() override {
        Mod_ClearAll();
        // Game directories of a case live on the hunk above the mark.
        com_searchpaths = paths;
        Hunk_FreeToLowMark(mark);
        gl_uploadHook = nullptr;
        sys_dedicated = 0;
    }
    // Goes past Mod_ForName and its file lookup: it takes the slot for the name, clears the
    // pending mark itself and gives the bytes straight to the map parser. Load errors reach the
    // caller as exceptions. The result is a slot of the model table, so the same name gives the
    // same pointer again.
    Model *Load(const std::vector<uint8_t> &bsp, const char *name = "maps/room.bsp") {
        Model *m = Mod_NameSlot(name);
        m->pendingload = 0;
        Mod_LoadBrushModel(m, bsp.data(), (int)bsp.size());
        return m;
    }
    // Returns the first face in file order whose texture has exactly this name, or null when no
    // face uses it. Textures that the compiler stored but no face shows are therefore not found.
    static BrushSurface *FaceWithTexture(Model *m, const char *name) {
        for (int i = 0; i < m->numsurfaces; i++)
            if (!std::strcmp(m->surfaces[i].texproj->texture->name, name)) return &m->surfaces[i];
        return nullptr;
    }
    // Looks only at the names registered in gl_textures since SetUp cleared the list; it works
    // without GL because registration happens on a dedicated server too.
    static bool HasTexture(const std::string &id) {
        for (auto &e : gl_textures)
            if (e.identifier == id) return true;
        return false;
    }
};

TEST_F(ModelTest, NameLookupIsExactAndTheTableHasAFixedSize) {
    Model *a = Mod_NameSlot("progs/a.mdl");
    EXPECT_EQ(a, Mod_NameSlot("progs/a.mdl"));
    EXPECT_NE(a, Mod_NameSlot("progs/A.mdl"));
    EXPECT_EQ(mod_numknown, 2);
    EXPECT_EQ(a->pendingload, 1);
    // An empty name is never counted.
    Model *empty = Mod_NameSlot("");
    // The empty name gets the first free slot, index 2 after two real names, but the count stays
    // at 2. The next real name may therefore take the same record.
    EXPECT_EQ(empty, &mod_known[2]);
    EXPECT_EQ(mod_numknown, 2);

    // Starting at the current count adds exactly as many distinct names as there are free slots,
    // so the table is full without having overflowed and the next new name is the first one
    // refused.
    for (int i = mod_numknown; i < MAX_MOD_KNOWN; i++)
        Mod_NameSlot(("m" + std::to_string(i)).c_str());
    EXPECT_EQ(mod_numknown, MAX_MOD_KNOWN);
    try {
        Mod_NameSlot("one too many");
        FAIL() << "no error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "mod_numknown == MAX_MOD_KNOWN");
    }
    // A name that does not fit the record is refused, not cut.
    EXPECT_ANY_THROW(Mod_NameSlot(std::string(300, 'x').c_str()));
}

// Follows a request by name to its three outcomes: the file is missing, no file is needed, or the
// file decides the type.
TEST_F(ModelTest, MissingFilesAndBuiltinEffectModels) {
    GameDir dir;
    // The second argument chooses between returning null and a fatal error. After the quiet
    // failure the slot stays pending, which is why the second request searches again and can end
    // in the error.
    Model *m = Mod_NameSlot("progs/none.mdl");
    EXPECT_EQ(Mod_NumForName(m, 0), nullptr);
    EXPECT_EQ(m->pendingload, 1);
    try {
        Mod_NumForName(m, 1);
        FAIL() << "no error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Mod_NumForName: progs/none.mdl not found");
    }
    // Effect-only models need no file.
    Model *fx = Mod_ForName("progs/fx_smoke.mdl", 1);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->builtinfx, 1);
    EXPECT_EQ(fx->type, mod_alias);
    EXPECT_EQ(fx->pendingload, 0);
    // A picture model needs its file and takes the picture type.
    dir.Write("pics/logo.lmp", {2, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4}); // a 2 x 2 picture lump
    Model *pic = Mod_ForName("pics/logo.lmp", 1);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->type, mod_picture);
    EXPECT_NE(pic->pic, nullptr);
    EXPECT_EQ(Mod_ForName("pics/none.lmp", 0), nullptr);
    // Names that leave the game tree are never looked up.
    EXPECT_EQ(Mod_ForName("../outside.bsp", 0), nullptr);
}

// The expected numbers come from the compiler's own reader applied to the same bytes, so the
// loader is compared with a second, separate reading of the file and not with constants that
// change when the room does.
TEST_F(ModelTest, CompiledMapsLoadInBothVersionsWithTheirCounts) {
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bsp = CompileRoom(version);
        mapc::BspFile f;
        std::string err;
        ASSERT_TRUE(mapc::ReadBsp(bsp, f, err)) << err;
        Model *m = Load(bsp);
        EXPECT_EQ(m->type, mod_brush);
        EXPECT_EQ(m->bsp30, version == 30);
        EXPECT_EQ(m->numplanes, (int)f.planes.size());
        // The reader keeps vertices and edges as flat arrays, three coordinates to a vertex and
        // two vertex numbers to an edge, while the loader counts whole records.
        EXPECT_EQ(m->numvertices, (int)f.vertices.size() / 3);
        EXPECT_EQ(m->numedges, (int)f.edges.size() / 2);
        EXPECT_EQ(m->numedgerefs, (int)f.surfedges.size());
        EXPECT_EQ(m->numtexprojs, (int)f.texinfo.size());
        EXPECT_EQ(m->numsurfaces, (int)f.faces.size());
        EXPECT_EQ(m->nummarksurfaces, (int)f.marksurfaces.size());
        EXPECT_EQ(m->numleafrecords, (int)f.leaves.size());
        EXPECT_EQ(m->numnodes, (int)f.nodes.size());
        EXPECT_EQ(m->numclipnodes, (int)f.clipnodes.size());
        EXPECT_EQ(m->numtextures, (int)f.textures.size());
        // The world, the door and the wall have brushes and become models; the player start has
        // none and adds nothing.
        EXPECT_EQ(m->numsubmodels, 3);
        EXPECT_EQ(m->numframes, 2);
        ASSERT_NE(m->entitytext, nullptr);
        EXPECT_NE(std::strstr(m->entitytext, "worldspawn"), nullptr);
        // The map's record carries submodel 0, the others are "*1" and "*2".
        EXPECT_EQ(m->numleaves, f.models[0].visleafs);
        // The loader widens the box by one unit on each side: a stored minimum of -128 becomes
        // -129 and a maximum of 128 becomes 129.
        EXPECT_FLOAT_EQ(m->mins[0], f.models[0].mins[0] - 1);
        EXPECT_FLOAT_EQ(m->maxs[2], f.models[0].maxs[2] + 1);
        // The map itself plus its two submodels. The lookups below must find these slots, which
        // the load has already created and filled.
        EXPECT_EQ(mod_numknown, 3);
        for (int i = 1; i <= 2; i++) {
            Model *sub = Mod_NameSlot(("*" + std::to_string(i)).c_str());
            EXPECT_EQ(sub->pendingload, 0);
            EXPECT_EQ(sub->type, mod_brush);
            EXPECT_EQ(sub->hulls[0].firstclip, f.models[i].headnode[0]);
            EXPECT_EQ(sub->hulls[1].firstclip, f.models[i].headnode[1]);
            // Version 29 has no fourth hull of its own: its box is hull 1's, and so is its tree.
            EXPECT_EQ(sub->hulls[3].firstclip, f.models[i].headnode[version == 29 ? 1 : 3]);
            // A submodel owns no surfaces. It shares the map's array, as the pointer comparison
            // below shows, and picks its part by a first index and a count.
            EXPECT_EQ(sub->modelfirstsurface, f.models[i].firstface);
            EXPECT_EQ(sub->modelnumsurfaces, f.models[i].numfaces);
            EXPECT_FLOAT_EQ(sub->mins[0], f.models[i].mins[0] - 1);
            EXPECT_EQ(sub->surfaces, m->surfaces);
            EXPECT_EQ(Mod_ForName(sub->name, 1), sub); // already loaded: no file
        }
        // Hull boxes per version.
        const float z1 = version == 30 ? -36.f : -24.f, z3 = version == 30 ? -18.f : -24.f;
        // Only version 30 tells the two hulls apart, with bottoms at -36 and -18; in version 29
        // both use -24.
        EXPECT_EQ(m->hulls[1].boxmins[2], z1);
        EXPECT_EQ(m->hulls[3].boxmins[2], z3);
        EXPECT_EQ(m->hulls[2].boxmaxs[0], 32.f);
        // In version 30 the height of 72 above a bottom of -36 puts the top at 36. Version 29
        // leaves this size at 0, so code must not take it as the box height there.
        EXPECT_EQ(m->hulls[1].boxsize[2], version == 30 ? 72.f : 0.f);
        // Light arrives as RGB in both versions.
        EXPECT_NE(m->lightsamples, nullptr);
        // Three bytes make one sample. Version 29 stores one grey byte per sample in the map, so
        // its light has been expanded by this point.
        EXPECT_EQ(m->lightsize % 3, 0);
        Mod_ClearAll();
    }
}

// Checks that flags come from the texture name alone and in the same way for both versions.
TEST_F(ModelTest, SurfaceFlagsFollowTheTextureNames) {
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        Model *m = Load(CompileRoom(version));
        BrushSurface *sky = FaceWithTexture(m, "sky1");
        BrushSurface *water = FaceWithTexture(m, "*water1");
        BrushSurface *mirror = FaceWithTexture(m, "mirror1");
        BrushSurface *grx = FaceWithTexture(m, "grx_wall");
        BrushSurface *floor = FaceWithTexture(m, "nofbr_floor");
        std::string names;
        for (int i = 0; i < m->numsurfaces; i++)
            names += std::string(m->surfaces[i].texproj->texture->name) + " ";
        // The pointers are used without further checks below, so a missing face has to stop the
        // test here; the list of names shows what was loaded instead.
        ASSERT_TRUE(sky && water && mirror && grx && floor) << names;
        // The mask is wider than the two expected flags, so the comparison also demands that the
        // other flags inside it are clear. The water check below masks with its own two flags and
        // leaves the rest open.
        EXPECT_EQ(sky->flags & 0xff34, SURF_DRAWSKY | SURF_NOLIGHTMAP);
        EXPECT_EQ(water->flags & (SURF_DRAWTURB | SURF_NOLIGHTMAP), SURF_DRAWTURB | SURF_NOLIGHTMAP);
        // Water faces do not get extents from their geometry. They receive a fixed range of 16384
        // starting at -8192, which is centred on zero, although the pool is only 128 units wide.
        EXPECT_EQ(water->extents[0], 16384);
        EXPECT_EQ(water->extents[1], 16384);
        EXPECT_EQ(water->texturemins[0], -8192);
        EXPECT_TRUE(mirror->flags & SURF_MIRROR);
        EXPECT_TRUE(grx->flags & SURF_GRX);
        EXPECT_FALSE(floor->flags & (SURF_MIRROR | SURF_GRX | SURF_DRAWSKY | SURF_DRAWTURB));
        EXPECT_NE(floor->samples, nullptr);
        // Surfaces listed by the water leaf are underwater.
        bool underwater = false;
        for (int i = 0; i < m->numleafrecords; i++) {
            MapLeaf *leaf = &m->leaves[i];
            if (leaf->contents != CONTENTS_WATER) continue;
            for (int j = 0; j < leaf->nummarksurfaces; j++) {
                EXPECT_TRUE(leaf->marksurfaces[j]->flags & SURF_UNDERWATER);
                underwater = true;
            }
        }
        // Without this the test would pass when no water leaf exists or its surface list is empty,
        // since the loop body would never run.
        EXPECT_TRUE(underwater);
        Mod_ClearAll();
    }
}

// First loads an intact pair of frames and checks the ring they form, then breaks the numbering in
// the file's bytes and expects the load to fail.
TEST_F(ModelTest, AnimationFramesAreChainedAndAGapIsFatal) {
    std::vector<uint8_t> bsp = CompileRoom(29);
    Model *m = Load(bsp);
    BrushTexture *f0 = nullptr, *f1 = nullptr;
    for (int i = 0; i < m->numtextures; i++) {
        if (!std::strcmp(m->textures[i]->name, "+0lava")) f0 = m->textures[i];
        if (!std::strcmp(m->textures[i]->name, "+1lava")) f1 = m->textures[i];
    }
    ASSERT_TRUE(f0 && f1);
    EXPECT_EQ(f0->animnext, f1);
    EXPECT_EQ(f1->animnext, f0);
    // A frame lasts two ticks, so two frames give a cycle of 4, and frame 1 covers the span from 2
    // up to 4. The next pointers close into a ring, so a search for the current frame can start at
    // either one.
    EXPECT_EQ(f0->animcycle, 4);
    EXPECT_EQ(f1->animstart, 2);
    EXPECT_EQ(f1->animend, 4);
    EXPECT_EQ(f0->animalt, nullptr);

    Mod_ClearAll();
    // The character after the plus sign is the frame number. Renaming +1lava to +2lava leaves
    // frames 0 and 2, and the gap is reported under the name of the first frame.
    bsp[MiptexPos(bsp, "+1lava") + 1] = '2';
    try {
        Load(bsp);
        FAIL() << "no error";
    } catch (const SysFatalException &e) {
        EXPECT_EQ(e.message, "Missing frame 1 of +0lava");
    }
}

// Both textures get the same bright pixel, so the only difference that can suppress the second
// layer is the nofbr prefix.
TEST_F(ModelTest, FullbrightLayersExceptForNofbrTextures) {
    std::vector<uint8_t> bsp = CompileRoom(29);
    for (const char *name : {"floor1", "nofbr_floor"}) {
        const size_t pos = MiptexPos(bsp, name);
        // The name, width and height take 24 bytes; the next field is the offset of the full-size
        // pixels, counted from the start of the texture. The line therefore overwrites the first
        // pixel with palette index 240, one of the fullbright colours.
        bsp[pos + Get32(bsp, pos + 24)] = 240;
    }
    Load(bsp);
    EXPECT_TRUE(HasTexture("floor1"));
    EXPECT_TRUE(HasTexture("fbrm_floor1"));
    EXPECT_TRUE(HasTexture("nofbr_floor"));
    EXPECT_FALSE(HasTexture("fbrm_nofbr_floor"));
}

// Runs the same map through the file system three times, with a usable light file, with one of an
// unknown version and with none. The light file is found by the map's name with the extension
// changed, so the cases use separate names.
TEST_F(ModelTest, ColouredLightFileReplacesGreyLight) {
    std::vector<uint8_t> lit;
    const std::vector<uint8_t> bsp = CompileRoom(29, &lit);
    // The samples begin after an eight-byte header whose second half is the version, the field
    // patched per case at offset 4.
    ASSERT_GT(lit.size(), 8u);
    // Length and position of the grey light in the map, kept to check the fallback: one grey byte
    // there must become three equal bytes in memory.
    const int32_t greylen = LumpLen(bsp, mapc::kLumpLighting);
    const size_t greyofs = LumpOfs(bsp, mapc::kLumpLighting);
    // Make the coloured samples distinguishable from any grey expansion.
    for (size_t i = 8; i < lit.size(); i += 3) {
        lit[i] = 10;
        lit[i + 1] = 20;
        lit[i + 2] = 30;
    }
    struct Case {
        const char *name;
        int version; // 0: no file
        bool coloured;
        const char *message;
    } cases[] = {
        {"good", 1, true, nullptr},
        {"v2", 2, false, "Unknown .lit file version (2)\n"},
        {"none", 0, false, nullptr},
    };
    GameDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mod_ClearAll();
        Output().clear();
        const std::string base = std::string("maps/") + c.name;
        dir.Write(base + ".bsp", bsp);
        if (c.version) {
            std::vector<uint8_t> l = lit;
            Put32(l, 4, c.version);
            dir.Write(base + ".lit", l);
        }
        Model *m = Mod_ForName((base + ".bsp").c_str(), 1);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->lightsamples, nullptr);
        if (c.coloured) {
            EXPECT_EQ(m->lightsamples[0], 10);
            EXPECT_EQ(m->lightsamples[2], 30);
        } else {
            // For instance, 100 grey bytes give a lightsize of 300, and the first grey value fills
            // red, green and blue of the first sample.
            EXPECT_EQ(m->lightsize, 3 * greylen);
            EXPECT_EQ(m->lightsamples[0], bsp[greyofs]);
            EXPECT_EQ(m->lightsamples[1], bsp[greyofs]);
            EXPECT_EQ(m->lightsamples[2], bsp[greyofs]);
        }
        // An unknown version is not an error for the map: the message is printed and loading goes
        // on with grey light.
        if (c.message) {
            EXPECT_NE(Output().find(c.message), std::string::npos) << Output();
        }
    }
}

// Unlike the corruptions below, a wrong version does not throw. Load returns normally, and the
// vertex count of -1 is how a caller can tell that the record holds no map.
TEST_F(ModelTest, WrongVersionIsOnlyPrinted) {
    std::vector<uint8_t> bsp = CompileRoom(29);
    Put32(bsp, 0, 31);
    Model *m = Load(bsp);
    EXPECT_EQ(m->numvertices, -1);
    EXPECT_NE(
        Output().find(
            "Mod_LoadBrushModel: maps/room.bsp has wrong version number (31 should be 29 (Z1) or 30 (HL))"),
        std::string::npos);
}

// One field of a valid map changed per case; the expected text is the start of the exception's
// message. Host_Error on a dedicated server is fatal with its text behind "Host_Error: ".
TEST_F(ModelTest, SingleFieldCorruptionsGiveTheirErrors) {
    using Mutator = std::function<void(std::vector<uint8_t> &)>;
    // The version selects which intact map is copied, and mutate changes that copy in place. The
    // expected text is compared as a prefix, so it may end before parts of the message that depend
    // on the map.
    struct Case {
        const char *what;
        int version;
        Mutator mutate;
        const char *expected;
    };
    // Builds a function that finds one field of one record. It needs the map as an argument
    // because the lump's offset is read from the file being changed. Record 2 of the faces with
    // field 10 lies 20 * 2 + 10 = 50 bytes into the lump. The capture is by value because the
    // parameters are gone once rec has returned.
    auto rec = [](int lump, int size, int index, int field) {
        return [=](std::vector<uint8_t> &b) { return LumpOfs(b, lump) + (size_t)size * index + field; };
    };
    using namespace mapc;
    // Several values sit exactly one past the valid range, such as an edge reference equal to the
    // number of edges. They would expose a check written with > where >= is needed, which a wildly
    // large number would not.
    const std::vector<Case> cases = {
        {"planes lump of 30 bytes", 29, [](auto &b) { Put32(b, 8 + 8 * kLumpPlanes, 30); },
         "MOD_LoadBmodel: funny lump size in maps/room.bsp"},
        {"lump past the end", 29, [](auto &b) { Put32(b, 4 + 8 * kLumpEdges, (int32_t)b.size()); },
         "Host_Error: Mod_LoadBrushModel: lump 12 of maps/room.bsp lies outside the file"},
        {"negative lump length", 30, [](auto &b) { Put32(b, 8 + 8 * kLumpFaces, -20); },
         "Host_Error: Mod_LoadBrushModel: lump 7"},
        {"short header", 29, [](auto &b) { b.resize(40); },
         "Host_Error: Mod_LoadBrushModel: maps/room.bsp is too short"},
        {"edge vertex", 29, [&](auto &b) { Put16(b, rec(kLumpEdges, 4, 1, 0)(b), 0x7fff); },
         "Host_Error: Mod_LoadBrushModel: bad vertex number"},
        {"edge reference", 29,
         [&](auto &b) { Put32(b, rec(kLumpSurfedges, 4, 0, 0)(b), LumpLen(b, kLumpEdges) / 4); },
         "Host_Error: Mod_LoadBrushModel: bad edge reference"},
        {"edge reference INT_MIN", 30, [&](auto &b) { Put32(b, rec(kLumpSurfedges, 4, 3, 0)(b), INT32_MIN); },
         "Host_Error: Mod_LoadBrushModel: bad edge reference"},
        {"face plane", 29, [&](auto &b) { Put16(b, rec(kLumpFaces, 20, 0, 0)(b), 30000); },
         "Host_Error: Mod_LoadBrushModel: bad plane or texture projection"},
        {"face texture projection", 30, [&](auto &b) { Put16(b, rec(kLumpFaces, 20, 2, 10)(b), -1); },
         "Host_Error: Mod_LoadBrushModel: bad plane or texture projection"},
        {"face of two edges", 29, [&](auto &b) { Put16(b, rec(kLumpFaces, 20, 0, 8)(b), 2); },
         "Host_Error: Mod_LoadBrushModel: bad edges of a face"},
        {"face edges past the lump", 29, [&](auto &b) { Put32(b, rec(kLumpFaces, 20, 0, 4)(b), 0x7ffffff0); },
         "Host_Error: Mod_LoadBrushModel: bad edges of a face"},
        {"face light offset", 29,
         [&](auto &b) {
             // An offset of -1 means a face without light, and changing such a face would not be
             // the intended case. The search therefore takes the first lit face and relies on the
             // room having one.
             for (int i = 0;; i++)
                 if (Get32(b, rec(kLumpFaces, 20, i, 16)(b)) != -1) {
                     Put32(b, rec(kLumpFaces, 20, i, 16)(b), 0x40000000);
                     break;
                 }
         },
         "Host_Error: Mod_LoadBrushModel: bad light offset"},
        {"marksurface", 29,
         [&](auto &b) {
             // Valid surface numbers end at the count minus one, so the face count itself is the
             // smallest wrong number.
             Put16(b, rec(kLumpMarksurfaces, 2, 0, 0)(b), (int16_t)(LumpLen(b, kLumpFaces) / 20));
         },
         "Mod_ParseMarksurfaces: bad surface number"},
        {"leaf contents", 29, [&](auto &b) { Put32(b, rec(kLumpLeaves, 28, 1, 0)(b), 0); },
         "Host_Error: Mod_LoadBrushModel: bad leaf contents"},
        {"leaf visibility offset", 29,
         [&](auto &b) { Put32(b, rec(kLumpLeaves, 28, 1, 4)(b), LumpLen(b, kLumpVisibility)); },
         "Host_Error: Mod_LoadBrushModel: bad visibility offset"},
        {"leaf marksurfaces", 30, [&](auto &b) { Put16(b, rec(kLumpLeaves, 28, 1, 22)(b), 30000); },
         "Host_Error: Mod_LoadBrushModel: bad marksurfaces of a leaf"},
        {"node plane", 29, [&](auto &b) { Put32(b, rec(kLumpNodes, 24, 0, 0)(b), -5); },
         "Host_Error: Mod_LoadBrushModel: bad plane of a node"},
        {"node child", 29,
         [&](auto &b) { Put16(b, rec(kLumpNodes, 24, 0, 4)(b), (int16_t)(LumpLen(b, kLumpNodes) / 24)); },
         "Host_Error: Mod_LoadBrushModel: bad child of a node"},
        {"node leaf", 29, [&](auto &b) { Put16(b, rec(kLumpNodes, 24, 0, 6)(b), -30000); },
         "Host_Error: Mod_LoadBrushModel: bad leaf of a node"},
        {"node cycle", 29, [&](auto &b) { Put16(b, rec(kLumpNodes, 24, 1, 4)(b), 0); },
         "Host_Error: Mod_LoadBrushModel: nodes of maps/room.bsp form a cycle"},
        {"node self loop", 30, [&](auto &b) { Put16(b, rec(kLumpNodes, 24, 0, 6)(b), 0); },
         "Host_Error: Mod_LoadBrushModel: nodes of maps/room.bsp form a cycle"},
        {"node surfaces", 29, [&](auto &b) { Put16(b, rec(kLumpNodes, 24, 0, 22)(b), -1); },
         "Host_Error: Mod_LoadBrushModel: bad surfaces of a node"},
        {"clip node plane", 29, [&](auto &b) { Put32(b, rec(kLumpClipnodes, 8, 0, 0)(b), 1 << 20); },
         "Host_Error: Mod_LoadBrushModel: bad plane of a clip node"},
        {"clip node child", 30, [&](auto &b) { Put16(b, rec(kLumpClipnodes, 8, 0, 4)(b), 32000); },
         "Host_Error: Mod_LoadBrushModel: bad child of a clip node"},
        {"clip node cycle", 29, [&](auto &b) { Put16(b, rec(kLumpClipnodes, 8, 2, 4)(b), 2); },
         "Host_Error: Mod_LoadBrushModel: clip nodes of maps/room.bsp form a cycle"},
        // Both sides of clip node 0 lead to node 1: a walk would visit it twice.
        {"clip node shared", 29,
         [&](auto &b) {
             // A clip node is a four-byte plane number followed by two children of two bytes each,
             // so the second child lies two bytes after the first.
             const size_t at = rec(kLumpClipnodes, 8, 0, 4)(b);
             Put16(b, at, 1);
             Put16(b, at + 2, 1);
         },
         "Host_Error: Mod_LoadBrushModel: clip nodes of maps/room.bsp share a node"},
        {"texture number", 29, [&](auto &b) { Put32(b, rec(kLumpTexinfo, 40, 0, 32)(b), 999); },
         "miptex >= loadmodel->numtextures"},
        {"negative texture number", 30, [&](auto &b) { Put32(b, rec(kLumpTexinfo, 40, 0, 32)(b), -3); },
         "miptex >= loadmodel->numtextures"},
        {"texture count", 29, [&](auto &b) { Put32(b, LumpOfs(b, kLumpTextures), 1 << 28); },
         "Host_Error: Mod_LoadBrushModel: bad texture count"},
        {"texture offset", 29, [&](auto &b) { Put32(b, LumpOfs(b, kLumpTextures) + 4, 1 << 28); },
         "Host_Error: Mod_LoadBrushModel: bad texture offset"},
        {"texture not 16 aligned", 29, [&](auto &b) { Put32(b, MiptexPos(b, "floor1") + 16, 72); },
         "Host_Error: Texture floor1 is not 16 aligned"},
        {"huge texture", 30, [&](auto &b) { Put32(b, MiptexPos(b, "floor1") + 20, 1 << 20); },
         "Host_Error: Mod_LoadBrushModel: texture floor1 has a bad size"},
        {"texture pixels past the lump", 29, [&](auto &b) { Put32(b, MiptexPos(b, "floor1") + 24, 1 << 24); },
         "Host_Error: Mod_LoadBrushModel: texture floor1 lies outside the lump"},
        {"submodel head node", 29, [&](auto &b) { Put32(b, rec(kLumpModels, 64, 1, 36)(b), 1 << 20); },
         "Host_Error: Mod_LoadBrushModel: bad head node"},
        {"submodel clip head node", 30, [&](auto &b) { Put32(b, rec(kLumpModels, 64, 2, 48)(b), -1); },
         "Host_Error: Mod_LoadBrushModel: bad head node"},
        {"submodel faces", 29, [&](auto &b) { Put32(b, rec(kLumpModels, 64, 1, 60)(b), 1 << 20); },
         "Host_Error: Mod_LoadBrushModel: bad faces of a model"},
        {"submodel leaf count", 29, [&](auto &b) { Put32(b, rec(kLumpModels, 64, 0, 52)(b), 1 << 20); },
         "Host_Error: Mod_LoadBrushModel: bad leaf count"},
        {"more leaves than a row holds", 29,
         [](auto &b) {
             // The oversized lump is appended as zero bytes and the header is pointed at it.
             // Enlarging the length alone would run past the end of the file and give the error
             // for that instead of the leaf limit. The limit is 32760, and one record of 28 bytes
             // more gives the 32761 in the message.
             const size_t end = b.size();
             b.resize(end + 28 * (size_t)(MOD_MAX_LEAVES + 1));
             Put32(b, 4 + 8 * kLumpLeaves, (int32_t)end);
             Put32(b, 8 + 8 * kLumpLeaves, 28 * (MOD_MAX_LEAVES + 1));
         },
         "Host_Error: Mod_LoadBrushModel: maps/room.bsp has too many leaves (32761)"},
    };
    // The room is compiled only once per version; the cases work on copies, so no corruption
    // carries over into the next one.
    const std::vector<uint8_t> good29 = CompileRoom(29), good30 = CompileRoom(30);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = c.version == 30 ? good30 : good29;
        c.mutate(b);
        Mod_ClearAll();
        // A refused load stops halfway and leaves its allocations behind. The mark lets the end of
        // the loop drop them, so that a long table does not fill the hunk.
        const int before = Hunk_LowMark();
        Model *m = Mod_NameSlot("maps/room.bsp");
        try {
            Mod_LoadBrushModel(m, b.data(), (int)b.size());
            // Reached only when the corrupted map was accepted, which is a failure even if nothing
            // crashed.
            ADD_FAILURE() << "loaded";
        } catch (const SysFatalException &e) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for a prefix.
            EXPECT_EQ(e.message.rfind(c.expected, 0), 0u) << e.message;
        } catch (const HostErrorException &e) {
            ADD_FAILURE() << "recoverable while dedicated: " << e.message;
        }
        // The exception leaves the error path before it has finished, so its flag is cleared by
        // hand and the next case can raise an error of its own.
        host_inError = 0;
        Hunk_FreeToLowMark(before);
    }
}

// A failed load must not leave a slot that looks loaded. The same file name is written twice,
// first damaged and then intact, and both requests have to end in the same slot.
TEST_F(ModelTest, ARefusedMapIsLoadedAgainOnTheNextRequest) {
    GameDir dir;
    std::vector<uint8_t> bad = CompileRoom(29);
    // Edges are four bytes long, so this is the first vertex number of edge 1, the same damage as
    // in the table above.
    Put16(bad, LumpOfs(bad, mapc::kLumpEdges) + 4, 0x7fff);
    dir.Write("maps/again.bsp", bad);
    EXPECT_ANY_THROW(Mod_ForName("maps/again.bsp", 1));
    host_inError = 0;
    Model *m = Mod_NameSlot("maps/again.bsp");
    EXPECT_EQ(m->pendingload, 1);
    dir.Write("maps/again.bsp", CompileRoom(29));
    EXPECT_EQ(Mod_ForName("maps/again.bsp", 1), m);
    EXPECT_GT(m->numsurfaces, 0);
    // A submodel name that no map created is read from the decal folder.
    dir.Write("mapmodel/7", CompileRoom(30));
    Model *seven = Mod_ForName("*7", 1);
    ASSERT_NE(seven, nullptr);
    // The compiled room behind this name is the only one of version 30 in the test, so the flag
    // shows that the file was really read.
    EXPECT_EQ(seven->bsp30, 1);
    // A level change marks brush models for reloading.
    Mod_MarkForReload();
    EXPECT_EQ(m->pendingload, 1);
}

TEST_F(ModelTest, PointInLeafAgreesWithHullZeroAndVisRowsExpand) {
    Model *m = Load(CompileRoom(29));
    // The first point is in the air beside the pool, the second is inside the water box, and the
    // third lies within the mirror wall, which spans -144 to -128 on x.
    const float inside[3] = {-100, -100, 64}, water[3] = {0, 0, 16}, wall[3] = {-136, 0, 64};
    EXPECT_EQ(Mod_PointInLeaf(inside, m)->contents, CONTENTS_EMPTY);
    EXPECT_EQ(Mod_PointInLeaf(water, m)->contents, CONTENTS_WATER);
    EXPECT_EQ(Mod_PointInLeaf(wall, m)->contents, CONTENTS_SOLID);
    // A point on a node's plane goes to the front child.
    MapNode *root = &m->nodes[0];
    float onplane[3] = {0, 0, 64};
    // Types 0 to 2 are planes across an axis, where setting a single coordinate to the distance
    // puts the point exactly on the plane. For a slanted plane this would not hold, so the check
    // is skipped.
    if (root->plane->type < 3) {
        onplane[root->plane->type] = root->plane->dist;
        MapNode *front = root->children[0];
        MapLeaf *leaf = Mod_PointInLeaf(onplane, m);
        // The leaf is below the front child.
        MapNode *n = reinterpret_cast<MapNode *>(leaf);
        // Leaves and nodes share the parent link, which lets the walk start from the leaf. It
        // stops at the front child, or at the root if the leaf was on the other side, and the
        // comparison after it tells which. A front child that is itself the leaf matches at once.
        while (n && n != front && n != root)
            n = n->parent;
        EXPECT_EQ(n, front);
    }
    EXPECT_THROW(Mod_PointInLeaf(inside, nullptr), SysFatalException);

    // A null row is all visible over the row length.
    const int rowbytes = (m->numleaves + 7) / 8;
    // Leaf counts need not be multiples of eight, so the row length is rounded up to whole bytes
    // before it is compared.
    byte *row = Mod_ExpandVisRow(nullptr, m);
    for (int i = 0; i < rowbytes; i++)
        EXPECT_EQ(row[i], 0xff);
    // Runs of zeros expand, and a run past the row stops at it.
    Model fake{};
    fake.numleaves = 40; // 5 bytes
    // A zero is followed by the length of its run, and other bytes stand for themselves. Here 0x81
    // is copied, 0 2 gives two zeros, 0x7e is copied, and of the 200 zeros asked for only one
    // still fits the five-byte row.
    const byte compressed[] = {0x81, 0, 2, 0x7e, 0, 200};
    row = Mod_ExpandVisRow(compressed, &fake);
    const byte expect[] = {0x81, 0, 0, 0x7e, 0};
    EXPECT_EQ(std::memcmp(row, expect, 5), 0);
    EXPECT_EQ(mod_novis[0], 0xff);
    EXPECT_EQ(mod_novis[MOD_VISROW_BYTES - 2], 0xff);
    // The radius takes the larger absolute value on each axis, here 3, 4 and 1, and gives the
    // square root of 26. This is the distance from the origin to the farthest possible corner, not
    // half the diagonal of the box.
    EXPECT_FLOAT_EQ(
        Mod_BoundsRadius(std::array<float, 3>{-3, 0, -1}.data(), std::array<float, 3>{1, 4, 0}.data()),
        std::sqrt(9.f + 16 + 1));
}

// Repeats the comparison on a real level, compiled from its source during the test, so a change to
// the demo map or the compiler is noticed here as well.
TEST_F(ModelTest, TheDemoMapLoadsInBothVersions) {
    const std::string source = testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map");
    // An empty text stands for a source that could not be read, and going on would only produce a
    // misleading compile error.
    ASSERT_FALSE(source.empty());
    for (int version : {29, 30}) {
        SCOPED_TRACE(version);
        mapc::Options o;
        o.version = version;
        mapc::Result r = mapc::Compile(source, o);
        ASSERT_TRUE(r.ok) << r.error;
        mapc::BspFile f;
        std::string err;
        ASSERT_TRUE(mapc::ReadBsp(r.bsp, f, err)) << err;
        Model *m = Load(r.bsp, "maps/test1.bsp");
        EXPECT_EQ(m->numsubmodels, (int)f.models.size());
        EXPECT_EQ(m->numsurfaces, (int)f.faces.size());
        EXPECT_EQ(m->numleafrecords, (int)f.leaves.size());
        EXPECT_EQ(Mod_NameSlot("*1")->pendingload, 0);
        // One point each in air, in water below the floor and in solid matter. They are
        // coordinates of the demo map, so moving its geometry means updating them.
        const float start[3] = {-160, -160, 24}, pool[3] = {-64, -64, -32}, stepinside[3] = {200, 0, 9};
        EXPECT_EQ(Mod_PointInLeaf(start, m)->contents, CONTENTS_EMPTY);
        EXPECT_EQ(Mod_PointInLeaf(pool, m)->contents, CONTENTS_WATER);
        EXPECT_EQ(Mod_PointInLeaf(stepinside, m)->contents, CONTENTS_SOLID);
        ASSERT_NE(m->entitytext, nullptr);
        EXPECT_NE(std::strstr(m->entitytext, "info_player_start"), nullptr);
        Mod_ClearAll();
    }
}

// Here the map is compiled to take its textures from a WAD, and the WAD holds just one of them.
// That covers both the texture that is found and the names that are not.
TEST_F(ModelTest, Version30TexturesComeFromTextureWads) {
    GameDir dir;
    mapc::Options o;
    o.version = 30;
    o.wadTextures = true;
    mapc::Result r = mapc::Compile(kRoom, o);
    ASSERT_TRUE(r.ok) << r.error;
    // The pixels are palette indices, and the palette is 256 colours of three bytes, all the same
    // grey. The test looks at size and format only, so the colours do not matter.
    std::vector<uint8_t> pixels(32 * 32, 7);
    std::vector<uint8_t> palette(768, 100);
    std::vector<uint8_t> wadbytes;
    std::string err;
    ASSERT_TRUE(wad::Build(3,
                           {{"floor1", wad::kTypeMipTex, wad::MipTexture("floor1", 32, 32, pixels, palette)}},
                           &wadbytes, &err))
        << err;
    dir.Write("textures.wad", wadbytes);
    // The list of texture WADs is global: it is emptied first so that only this file can supply a
    // texture, and again at the end so that later cases do not find it. The WAD has to be loaded
    // before the map, because textures are resolved while the map loads.
    W_ResetTextureWads();
    W_LoadTextureWadFile("textures.wad", 1);
    Model *m = Load(r.bsp);
    bool fromwad = false, checker = false;
    for (auto &e : gl_textures) {
        // Four bytes a pixel show that the WAD's one-byte indices were turned into colours before
        // the texture was registered.
        if (e.identifier == "floor1") fromwad = e.width == 32 && e.height == 32 && e.bytesperpixel == 4;
        if (e.identifier == "notexture") checker = true;
    }
    EXPECT_TRUE(fromwad);
    EXPECT_TRUE(checker); // names the WAD does not hold
    // The loader keeps the textures in the order of the file, so one index serves for the loaded
    // record and for the one read back from the map.
    for (int i = 0; i < m->numtextures; i++) {
        if (std::strcmp(m->textures[i]->name, "floor1")) continue;
        mapc::BspFile f;
        ASSERT_TRUE(mapc::ReadBsp(r.bsp, f, err));
        EXPECT_EQ(m->textures[i]->width, (int)f.textures[i].width); // the record keeps the map's size
    }
    W_ResetTextureWads();
}

} // namespace
