// WAD2 picture file and WAD3 texture tables: lookups, newest-wins, fence transparency and the
// checks on every size and offset.
#include "core.h"
#include "demogfx.h"
#include "pack.h"
#include "palette.h"
#include "render/texman.h"
#include "support.h"
#include "wad.h"
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

// Throwing gets the test out of a loader that has met a fatal error, and FatalOf turns the
// exception back into text.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

// Closes the archive handles before the list is dropped, because nothing could reach them
// afterwards and the descriptor counts below would drift. Entries without a pack have no handle to
// close. This runs before the hunk is cut back, while the nodes can still be read.
void ReleaseSearchPath() {
    for (SearchPath *s = com_searchpaths; s; s = s->next)
        if (s->pack) Sys_CloseFile(s->pack->handle);
    com_searchpaths = nullptr;
}

// The memory manager and command table once per process; later starts free the hunk to the mark.
void StartFiles(const std::string &basedir) {
    // Static, because the memory manager keeps working in this block through all later starts.
    static std::vector<byte> block(16 << 20);
    static bool started;
    static int mark;
    sys_fatalHook = ThrowFatal;
    ReleaseSearchPath();
    if (!started) {
        started = true;
        Memory_Init(block.data(), (int)block.size());
        Cbuf_Init();
        Cmd_Setup();
        // Taken after the command set-up, so what was allocated up to here survives each later
        // reset, and what a test loads above it is released.
        mark = Hunk_LowMark();
    } else {
        Hunk_FreeToLowMark(mark);
    }
    static char a0[] = "";
    static char *argv[] = {a0};
    COM_SetupArgs(argv, 1);
    // host_parms.basedir is a bare pointer into this string, so the string must outlive the call.
    // The pointer is fetched again after each assignment, since assigning may move the characters.
    static std::string keep;
    keep = basedir;
    host_parms.basedir = keep.c_str();
    host_parms.cachedir = nullptr;
    // Comes last, once memory, arguments and the base directory are in place.
    COM_SetupSearchPath();
}

// A new temporary directory has no vo1 folder yet, so the parent folders are made first.
bool WriteBytes(const std::string &path, const std::vector<uint8_t> &data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return pack::WriteFileBytes(path, data);
}

// A failed build is reported with its error text but does not stop the test; the caller then goes
// on with whatever was written to out.
std::vector<uint8_t> BuildWad(int version, const std::vector<wad::Lump> &lumps) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(wad::Build(version, lumps, &out, &error)) << error;
    return out;
}

// Returns a marker text when nothing was thrown, so one string comparison covers both a wrong
// message and a missing error. Other exception types pass through.
std::string FatalOf(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const SysFatalException &e) {
        return e.message;
    }
    return "<no fatal>";
}

// A 8 x 8 texture whose pixels are all `index`, with a palette where index i is (i, 255 - i, 7).
std::vector<uint8_t> SolidTexture(const std::string &name, int index) {
    // Red and green run in opposite directions, so a pixel's colour tells which index it came from
    // and swapped channels would show. Index 20 gives 20, 235, 7.
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; i++) {
        pal[i * 3] = (uint8_t)i;
        pal[i * 3 + 1] = (uint8_t)(255 - i);
        pal[i * 3 + 2] = 7;
    }
    return wad::MipTexture(name, 8, 8, std::vector<uint8_t>(64, (uint8_t)index), pal);
}

// The count includes the "." and ".." entries and the descriptor that opendir itself holds. These
// are the same on each call, so only the difference between two counts means something.
int OpenDescriptors() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d && readdir(d))
        n++;
    if (d) closedir(d);
    return n;
}

} // namespace

TEST(Wad2, DemoPicturesLoadAndAreFoundWithoutCase) {
    TempDir base;
    ASSERT_TRUE(WriteBytes(base.file("vo1/gfx.wad"), demogfx::GfxWad()));
    StartFiles(base.path);
    W_LoadWadFile("gfx.wad");
    WadLumpInfo *chars = W_GetLumpinfo("CONCHARS");
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(chars->disksize, 128 * 128);
    // The same address comes back for both spellings, so there is one entry and case is ignored in
    // the lookup.
    EXPECT_EQ(W_GetLumpinfo("conchars"), chars);

    int32_t size[2];
    // A picture lump begins with its width and height as two 32-bit integers. Copying them out
    // avoids reading the bytes through a pointer of another type.
    memcpy(size, W_GetLumpData("sbar"), sizeof(size));
    EXPECT_EQ(size[0], 320);
    EXPECT_EQ(size[1], 24);
    // A lump that is not in the file is a fatal error, not a null result, so callers of this
    // lookup have no failure to handle.
    EXPECT_EQ(FatalOf([] { W_GetLumpinfo("nothere"); }), "W_GetLumpinfo: nothere not found");
}

TEST(Wad2, MissingFileOrWrongMagicIsFatal) {
    TempDir base;
    StartFiles(base.path);
    EXPECT_EQ(FatalOf([] { W_LoadWadFile("gfx.wad"); }), "W_LoadWadFile: couldn't load gfx.wad");
    // A well-formed WAD3 file, so the magic is the only thing the WAD2 loader can object to.
    std::vector<uint8_t> img = BuildWad(3, {{"a", wad::kTypeRaw, {1, 2, 3}}});
    ASSERT_TRUE(WriteBytes(base.file("vo1/gfx.wad"), img));
    StartFiles(base.path);
    EXPECT_EQ(FatalOf([] { W_LoadWadFile("gfx.wad"); }), "Wad file gfx.wad doesn't have WAD2 id\n");
}

// One way to spoil a good file. The function edits the finished image in place, and message is the
// whole text expected from the loader.
struct WadDamage {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *message;
};

// Directory entries and picture headers are checked against the file, so the 2D layer can read
// any lump it finds without going past the loaded block.
TEST(Wad2, CorruptDirectoryAndPicturesAreFatal) {
    // The header holds the directory position at byte 8, and each entry takes 32 bytes. An entry
    // starts with the lump's position and has its size 4 bytes further on, which is why the cases
    // below write at the result or at the result plus 4.
    auto dirEntry = [](std::vector<uint8_t> &v, int lump) {
        return pack::GetLE32(&v[8]) + 32 * (size_t)lump;
    };
    const WadDamage cases[] = {
        {"negative lump count", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 4, 0xffffffffu); },
         "Wad file gfx.wad has a corrupt directory"},
        {"directory past the end", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 4, 100); },
         "Wad file gfx.wad has a corrupt directory"},
        {"directory inside the header", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 8, 4); },
         "Wad file gfx.wad has a corrupt directory"},
        {"lump past the end", [&](std::vector<uint8_t> &v) { pack::SetLE32(v, dirEntry(v, 0) + 4, 1 << 20); },
         "Wad file gfx.wad: lump raw lies outside the file"},
        {"negative lump position",
         [&](std::vector<uint8_t> &v) { pack::SetLE32(v, dirEntry(v, 0), 0x80000000u); },
         "Wad file gfx.wad: lump raw lies outside the file"},
        {"picture larger than its lump",
         [&](std::vector<uint8_t> &v) { pack::SetLE32(v, pack::GetLE32(&v[dirEntry(v, 1)]), 100); },
         "Wad file gfx.wad: picture pic is corrupt"},
        {"negative picture width",
         [&](std::vector<uint8_t> &v) { pack::SetLE32(v, pack::GetLE32(&v[dirEntry(v, 1)]), 0xfffffffeu); },
         "Wad file gfx.wad: picture pic is corrupt"},
        {"width * height overflow",
         [&](std::vector<uint8_t> &v) {
             // 0x10000 * 0x10000 is 2^32, which becomes 0 in 32 bits. A size check done in 32 bits
             // would take this picture for an empty one and let it through.
             size_t at = pack::GetLE32(&v[dirEntry(v, 1)]);
             pack::SetLE32(v, at, 0x10000);
             pack::SetLE32(v, at + 4, 0x10000);
         },
         "Wad file gfx.wad: picture pic is corrupt"},
        {"picture lump shorter than its header",
         [&](std::vector<uint8_t> &v) { pack::SetLE32(v, dirEntry(v, 1) + 4, 4); },
         "Wad file gfx.wad: picture pic is corrupt"},
    };
    for (const WadDamage &c : cases) {
        TempDir base;
        // The order matters to the cases: lump 0 is "raw", which has no inner header, and lump 1
        // is "pic", whose width and height are checked too.
        std::vector<uint8_t> img = BuildWad(2, {{"raw", wad::kTypeRaw, {1, 2, 3, 4}},
                                                {"pic", wad::kTypeQpic, wad::Picture(2, 2, {1, 2, 3, 4})}});
        c.damage(img);
        ASSERT_TRUE(WriteBytes(base.file("vo1/gfx.wad"), img));
        // Starts over for each case, so nothing loaded from the previous damaged file can answer
        // for this one.
        StartFiles(base.path);
        EXPECT_EQ(FatalOf([] { W_LoadWadFile("gfx.wad"); }), c.message) << c.what;
    }
}

TEST(WadNames, NormalisedToSixteenLowerCaseBytes) {
    char out[17];
    // The buffer has one byte more than a name needs. Filled with x beforehand, it shows both a
    // write past the end and a missing fill.
    memset(out, 'x', sizeof(out));
    W_NormalizeLumpName(out, "ABCdefGHIjklMNOpqrST");
    EXPECT_EQ(std::string(out, 16), "abcdefghijklmnop") << "cut at 16, not terminated";
    EXPECT_EQ(out[16], 'x');
    W_NormalizeLumpName(out, "Sky{1");
    // A short name is padded with zeros to the full width: 5 characters and 11 zero bytes. The
    // brace is kept as it is.
    EXPECT_EQ(std::string(out, 16), std::string("sky{1") + std::string(11, '\0'));
}

TEST(Wad3, NewestFileWinsAndCaseDoesNotMatter) {
    TempDir base;
    ASSERT_TRUE(WriteBytes(base.file("vo1/old.wad"),
                           BuildWad(3, {{"Brick", wad::kTypeMipTex, SolidTexture("brick", 10)},
                                        {"stone", wad::kTypeMipTex, SolidTexture("stone", 20)}})));
    ASSERT_TRUE(WriteBytes(base.file("vo1/new.wad"),
                           BuildWad(3, {{"BRICK", wad::kTypeMipTex, SolidTexture("brick", 30)}})));
    StartFiles(base.path);
    // The order of these two calls decides the result: both files have a brick, and the later one
    // must win. The stone is only in the first file and must still be found there.
    W_LoadTextureWadFile("old.wad", 1);
    W_LoadTextureWadFile("new.wad", 1);
    byte *p = W_GetTexture("brick");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(last_image_width, 8);
    EXPECT_EQ(last_image_height, 8);
    EXPECT_EQ(p[0], 30) << "the file loaded last serves the name";
    // The pixels come back in a block from the C heap that the caller has to free.
    free(p);
    p = W_GetTexture("STONE");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 20);
    // Index 20 has green 255 - 20 = 235. The fourth byte is alpha, which is 255 for an opaque
    // pixel.
    EXPECT_EQ(p[1], 235);
    EXPECT_EQ(p[3], 255);
    free(p);

    // Set to a value no lookup here produces, so the zeros below show that a failed lookup clears
    // the sizes and leaves none from an earlier texture.
    last_image_width = last_image_height = 99;
    EXPECT_EQ(W_GetTexture("unknown"), nullptr);
    EXPECT_EQ(last_image_width, 0);
    EXPECT_EQ(last_image_height, 0);
}

// Two conditions must hold together: the name starts with a brace and the pixel is index 255.
// Either one alone gives the plain palette colour. A transparent pixel also has its colour
// cleared, not just its alpha.
TEST(Wad3, FenceTexturesMakeIndex255Transparent) {
    struct {
        const char *name;
        int index;
        uint8_t rgba[4];
    } cases[] = {
        {"{fence", 255, {0, 0, 0, 0}},
        {"fence", 255, {255, 0, 7, 255}},
        {"{fence", 254, {254, 1, 7, 255}},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> tex = SolidTexture(c.name, c.index);
        // No name is passed, so the brace has to be read from the name stored in the texture
        // itself.
        byte *p = W_MiptexToRGBA((const MipTexture *)tex.data(), (int)tex.size());
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4))
            << c.name << " " << c.index;
        // The last of the 64 pixels, bytes 252 to 255 of the result, so the conversion reached the
        // end of the image.
        EXPECT_EQ(std::vector<uint8_t>(p + 63 * 4, p + 64 * 4), std::vector<uint8_t>(c.rgba, c.rgba + 4));
        free(p);
    }
}

struct MipDamage {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
};

// The texture header is 40 bytes: a 16-byte name, width at 16, height at 20, and four level
// offsets from 24 on. Each case spoils one of these or the length. The answer is null and not a
// fatal error, so one bad texture does not end the program.
TEST(Wad3, CorruptMipTexturesGiveNull) {
    const MipDamage cases[] = {
        {"zero width", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 16, 0); }},
        {"width above 4096", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 16, 4097); }},
        {"huge height", [](std::vector<uint8_t> &v) { pack::SetLE32(v, 20, 0xffffffffu); }},
        {"huge width and height",
         [](std::vector<uint8_t> &v) {
             // Both values have the top bit set, so they count as negative when read as signed
             // 32-bit numbers.
             pack::SetLE32(v, 16, 0xfe7f0000u);
             pack::SetLE32(v, 20, 0x947f0f0fu);
         }},
        {"first level past the end",
         [](std::vector<uint8_t> &v) { pack::SetLE32(v, 24, (uint32_t)v.size() - 10); }},
        {"third level past the end",
         [](std::vector<uint8_t> &v) { pack::SetLE32(v, 32, (uint32_t)v.size()); }},
        {"palette past the end", [](std::vector<uint8_t> &v) { v.resize(v.size() - 1); }},
        {"header cut short", [](std::vector<uint8_t> &v) { v.resize(39); }},
        {"size larger than its level data",
         [](std::vector<uint8_t> &v) {
             // A first level of 64 x 64 needs 4096 bytes, while this texture stores 64 for it. The
             // offsets themselves are still within the file.
             pack::SetLE32(v, 16, 64);
             pack::SetLE32(v, 20, 64);
         }},
    };
    for (const MipDamage &c : cases) {
        std::vector<uint8_t> tex = SolidTexture("tex", 1);
        c.damage(tex);
        EXPECT_EQ(W_MiptexToRGBA((const MipTexture *)tex.data(), (int)tex.size()), nullptr) << c.what;
    }
    std::vector<uint8_t> external = SolidTexture("tex", 1);
    // A first level offset of 0 marks a texture that carries only its name and size, so null is
    // the normal answer here.
    pack::SetLE32(external, 24, 0);
    EXPECT_EQ(W_MiptexToRGBA((const MipTexture *)external.data(), (int)external.size()), nullptr)
        << "no pixels here: the texture comes from a WAD3 file";
}

TEST(Wad3, BadFilesAndLumpsAreSkipped) {
    TempDir base;
    // The lumps are empty, so the file stays small and the number of entries is the one thing
    // wrong with it.
    std::vector<wad::Lump> many;
    for (int i = 0; i < 16385; i++)
        many.push_back({"t" + std::to_string(i), wad::kTypeMipTex, {}});
    ASSERT_TRUE(WriteBytes(base.file("vo1/many.wad"), BuildWad(3, many)));
    std::vector<uint8_t> outside = BuildWad(3, {{"good", wad::kTypeMipTex, SolidTexture("good", 5)},
                                                {"far", wad::kTypeMipTex, SolidTexture("far", 6)}});
    // Directory position, plus 32 for the second entry, plus 4 for its size field. The new size is
    // 16 MiB; the entry for "good" is left as it was.
    pack::SetLE32(outside, pack::GetLE32(&outside[8]) + 32 + 4, 1 << 24); // "far" runs off the end
    ASSERT_TRUE(WriteBytes(base.file("vo1/outside.wad"), outside));
    std::vector<uint8_t> table = BuildWad(3, {{"lost", wad::kTypeMipTex, SolidTexture("lost", 7)}});
    pack::SetLE32(table, 8, (uint32_t)table.size()); // directory past the end
    ASSERT_TRUE(WriteBytes(base.file("vo1/table.wad"), table));
    StartFiles(base.path);

    // Counted after the start, so handles opened for the search path are already included. The
    // three loads that follow must return normally, as a fatal error would throw out of the test.
    int before = OpenDescriptors();
    W_LoadTextureWadFile("many.wad", 1);
    W_LoadTextureWadFile("table.wad", 1);
    W_LoadTextureWadFile("missing.wad", 1);
    EXPECT_EQ(OpenDescriptors(), before) << "refused files are closed again";
    EXPECT_EQ(W_GetTexture("t0"), nullptr) << "16385 lumps are refused";
    EXPECT_EQ(W_GetTexture("lost"), nullptr);

    // Loaded after the descriptor check, because a file that is accepted may keep its stream open.
    // One bad entry costs only that lump, and the rest of the file stays usable.
    W_LoadTextureWadFile("outside.wad", 1);
    byte *p = W_GetTexture("good");
    ASSERT_NE(p, nullptr);
    free(p);
    EXPECT_EQ(W_GetTexture("far"), nullptr);
}

TEST(Wad3, OneStreamPerFileAcrossMaps) {
    TempDir base;
    ASSERT_TRUE(WriteBytes(base.file("vo1/tex.wad"),
                           BuildWad(3, {{"wall", wad::kTypeMipTex, SolidTexture("wall", 3)}})));
    StartFiles(base.path);
    W_LoadTextureWadFile("tex.wad", 1);
    // The first load may leave a stream open, so it belongs to the baseline. Three hundred further
    // loads of the same name must add none, or a long session would run out of descriptors.
    int after = OpenDescriptors();
    for (int map = 0; map < 300; map++)
        W_LoadTextureWadFile("tex.wad", 1);
    EXPECT_EQ(OpenDescriptors(), after);
    // The stream that was kept must still deliver the pixels after all the repeated loads.
    byte *p = W_GetTexture("wall");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 3);
    free(p);
}

TEST(Wad3, FileInsideAnArchiveReadsFromItsOwnStart) {
    TempDir base;
    std::vector<uint8_t> wad3 = BuildWad(3, {{"packed", wad::kTypeMipTex, SolidTexture("packed", 42)}});
    std::string error;
    ASSERT_TRUE(std::filesystem::create_directories(base.file("vo1")));
    // The padding puts the WAD more than 1000 bytes into the archive. Its lump positions count
    // from its own first byte, so a reader that took them from the start of the archive would land
    // in the wrong data.
    ASSERT_TRUE(pack::Write(base.file("vo1/pak0.pak"),
                            {{"padding.bin", std::vector<uint8_t>(1000, 9)}, {"textures.wad", wad3}},
                            &error));
    StartFiles(base.path);
    W_LoadTextureWadFile("textures.wad", 1);
    byte *p = W_GetTexture("packed");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 42);
    free(p);
}
