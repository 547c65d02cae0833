// The PACK and WAD writers, the generated palette, colormap and font, the demo pictures and the
// sardovin-pack front end.
#include "demogfx.h"
#include "font.h"
#include "pack.h"
#include "palette.h"
#include "support.h"
#include "wad.h"
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

using testsupport::RunCommand;
using testsupport::TempDir;

namespace {
// Lets the tests write file contents as plain text.
std::vector<uint8_t> Vec(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}
} // namespace

TEST(PackWriter, LayoutRoundTripsAndRefusesLongNames) {
    std::vector<uint8_t> img;
    std::string error;
    // The three entries are an ordinary file, an empty one and one with the longest name the
    // format holds.
    ASSERT_TRUE(pack::Build({{"a.txt", Vec("alpha")}, {"dir/b.bin", {}}, {std::string(55, 'n'), Vec("x")}},
                            &img, &error));
    ASSERT_EQ(std::string(img.begin(), img.begin() + 4), "PACK");
    // The header is 12 bytes: the tag, then the directory's offset and its length in bytes.
    uint32_t dirofs = pack::GetLE32(&img[4]), dirlen = pack::GetLE32(&img[8]);
    // A directory record takes 64 bytes: 56 for the name, then a 4-byte offset and a 4-byte
    // length. That is why the checks below look at 56 and 60 within the first record.
    EXPECT_EQ(dirlen, 3u * 64);
    EXPECT_EQ(dirofs + dirlen, img.size()) << "the directory ends the file";
    EXPECT_EQ(pack::GetLE32(&img[dirofs + 56]), 12u) << "first file right after the header";
    EXPECT_EQ(pack::GetLE32(&img[dirofs + 60]), 5u);
    // Byte 55 is the last of the third record's name field, so a zero there shows that the name
    // and its terminator just fit.
    EXPECT_EQ(img[dirofs + 2 * 64 + 55], 0) << "a 55-character name keeps its terminator";

    std::vector<pack::Entry> back;
    ASSERT_TRUE(pack::Read(img, &back, &error)) << error;
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].name, "a.txt");
    EXPECT_EQ(back[0].data, Vec("alpha"));
    EXPECT_TRUE(back[1].data.empty());

    // One character more than the longest name would leave no room for the terminator, so Build
    // must refuse it instead of cutting it.
    EXPECT_FALSE(pack::Build({{std::string(56, 'n'), {}}}, &img, &error));
    EXPECT_FALSE(pack::Build({{"", {}}}, &img, &error));
    // Five bytes can't hold the 12-byte header, so Read has to give up before it looks for the
    // offsets.
    EXPECT_FALSE(pack::Read(std::vector<uint8_t>(5, 0), &back, &error));
}

TEST(WadWriter, DirectoryAndLumpAlignment) {
    std::vector<uint8_t> img;
    std::string error;
    // The first lump is 3 bytes long on purpose: its end is not a multiple of 4, so the picture
    // after it tests the padding.
    ASSERT_TRUE(wad::Build(
        2, {{"one", wad::kTypeRaw, {1, 2, 3}}, {"TwoPic", wad::kTypeQpic, wad::Picture(3, 1, {7, 8, 9})}},
        &img, &error));
    EXPECT_EQ(std::string(img.begin(), img.begin() + 4), "WAD2");
    EXPECT_EQ(pack::GetLE32(&img[4]), 2u);
    uint32_t dir = pack::GetLE32(&img[8]);
    EXPECT_EQ(dir % 4, 0u);
    // Two directory records of 32 bytes each end the file.
    EXPECT_EQ(dir + 64, img.size());
    // The second record starts 32 bytes into the directory, and its first word is the position of
    // the lump.
    uint32_t second = pack::GetLE32(&img[dir + 32]);
    EXPECT_EQ(second % 4, 0u) << "picture lumps start aligned";
    // A picture is its width and height, 4 bytes each, followed by its pixels: 8 + 3 = 11 bytes.
    EXPECT_EQ(pack::GetLE32(&img[dir + 32 + 4]), 8u + 3);
    EXPECT_EQ(img[dir + 32 + 12], 'B');
    // Reading the name as a C string relies on a zero after it in its 16-byte field. The mixed
    // case has to survive as well.
    EXPECT_EQ(std::string((const char *)&img[dir + 32 + 16]), "TwoPic");
    EXPECT_EQ(pack::GetLE32(&img[second]), 3u);
    // The pixels begin at byte 8 of the lump, so byte 10 is the third of 7, 8, 9.
    EXPECT_EQ(img[second + 10], 9);
    // Names have 16 bytes in the record, so 17 characters can't be stored.
    EXPECT_FALSE(wad::Build(3, {{std::string(17, 'x'), wad::kTypeMipTex, {}}}, &img, &error));
    // No lumps at all is still a valid file, and the first argument picks the digit in the tag.
    ASSERT_TRUE(wad::Build(3, {}, &img, &error));
    EXPECT_EQ(std::string(img.begin(), img.begin() + 4), "WAD3");
}

TEST(WadWriter, MipTextureLevelsAndPalettePosition) {
    // Each pixel holds its own index, 0 to 127, so a value found in a smaller level tells which
    // source texel it was taken from.
    std::vector<uint8_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)i;
    std::vector<uint8_t> pal(768, 3);
    std::vector<uint8_t> mt = wad::MipTexture("{grate", 16, 8, pixels, pal);
    EXPECT_EQ(std::string((const char *)mt.data()), "{grate");
    EXPECT_EQ(pack::GetLE32(&mt[16]), 16u);
    EXPECT_EQ(pack::GetLE32(&mt[20]), 8u);
    // The name takes 16 bytes, the size 8 and the four offsets 16, so level 0 starts at 40. The
    // levels hold 128, 32, 8 and 2 texels, each a quarter of the one before.
    const uint32_t expect[4] = {40, 40 + 128, 40 + 128 + 32, 40 + 128 + 32 + 8};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(pack::GetLE32(&mt[24 + 4 * k]), expect[k]) << "level " << k;
    EXPECT_EQ(mt[40 + 128 + 1], 2) << "the half level takes every other texel";
    // The half level is 8 wide, so its byte 8 begins row 1. Source row 2 begins at 2 * 16 = 32,
    // which is also the value stored there.
    EXPECT_EQ(mt[40 + 128 + 8], 32) << "row 1 of the half level is source row 2";
    // 85/64 is 1 + 1/4 + 1/16 + 1/64, the four levels together: 128 * 85 / 64 = 170. With the 40
    // bytes in front and a 2-byte colour count the palette starts at 212.
    size_t palette = 40 + 16 * 8 * 85 / 64 + 2;
    EXPECT_EQ(mt.size(), palette + 768);
    // The count is stored low byte first, so 256 is 00 01 and the byte just before the palette is
    // 1.
    EXPECT_EQ(mt[palette - 1], 1) << "a colour count of 256";
}

TEST(Palette, RampsColormapAndFullbrights) {
    std::vector<uint8_t> pal = palette::GamePalette();
    ASSERT_EQ(pal.size(), 768u);
    EXPECT_EQ(pal[0] + pal[1] + pal[2], 0) << "index 0 is black";
    // Rows 16..31 and 96..111 are the player-colour ramps: light grows along the low ramps and
    // falls along the high ones, as the translation expects.
    auto light = [&](int i) { return pal[i * 3] + pal[i * 3 + 1] + pal[i * 3 + 2]; };
    EXPECT_LT(light(palette::Shade(palette::kBrown, 0)), light(palette::Shade(palette::kBrown, 15)));
    EXPECT_LT(light(16), light(31));
    EXPECT_GT(light(128), light(143));
    std::set<int> distinct;
    // Packs the three channels into one number so that the set counts different colours. The limit
    // of 200 leaves room for some repeats among the 256.
    for (int i = 0; i < 256; i++)
        distinct.insert(pal[i * 3] << 16 | pal[i * 3 + 1] << 8 | pal[i * 3 + 2]);
    EXPECT_GT(distinct.size(), 200u);

    std::vector<uint8_t> map = palette::Colormap(pal);
    ASSERT_EQ(map.size(), 64u * 256 + 1);
    // The last byte agrees with the fullbright range tested below: 256 - 32 = 224 is its first
    // index.
    EXPECT_EQ(map.back(), 32);
    for (int c : {0, 15, 40, 100, 200})
        EXPECT_EQ(map[32 * 256 + c], c) << "row 32 is the palette itself";
    for (int row : {0, 20, 63})
        for (int c : {224, 240, 255})
            EXPECT_EQ(map[row * 256 + c], c) << "fullbrights ignore light";
    EXPECT_LT(light(map[63 * 256 + 15]), light(15)) << "row 63 is dark";
    EXPECT_GE(light(map[0 * 256 + 8]), light(8)) << "row 0 is bright";
}

TEST(Font, ConcharsHoldsReadableGlyphs) {
    std::vector<uint8_t> img = font::Conchars();
    ASSERT_EQ(img.size(), 128u * 128);
    // Counts the pixels that are not 0 in one 8 by 8 cell of a 16 by 16 grid. The high four bits
    // of the code pick the row and the low four the column: 'A' is 65, so its cell starts at x =
    // 8, y = 32.
    auto inked = [&](int c) {
        int n = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                n += img[(size_t)((c >> 4) * 8 + y) * 128 + (c & 15) * 8 + x] != 0;
        return n;
    };
    EXPECT_EQ(inked(' '), 0);
    for (int c = 33; c < 127; c++)
        EXPECT_GT(inked(c), 0) << "glyph " << (char)c;
    for (int c : {11, 16, 17, 18, 27, 29, 30, 31})
        EXPECT_GT(inked(c), 2) << "special glyph " << c;
    EXPECT_EQ(inked('A' + 128), inked('A')) << "the upper half repeats the font";
    // Adding 128 moves a glyph 8 rows down and keeps its column, so the same pixel of both cells
    // is compared. An equal ink count with a different value here means the colour changed.
    EXPECT_NE(img[(size_t)((('A' + 128) >> 4) * 8 + 3) * 128 + ('A' & 15) * 8 + 1],
              img[(size_t)(('A' >> 4) * 8 + 3) * 128 + ('A' & 15) * 8 + 1])
        << "in another colour";
    uint8_t rows[8], other[8];
    ASSERT_TRUE(font::GlyphRows('O', rows));
    ASSERT_TRUE(font::GlyphRows('0', other));
    EXPECT_NE(memcmp(rows, other, 8), 0) << "O and 0 differ";
}

TEST(DemoPictures, GfxWadHoldsEveryStartupLump) {
    std::vector<uint8_t> img = demogfx::GfxWad();
    std::set<std::string> names;
    uint32_t n = pack::GetLE32(&img[4]), dir = pack::GetLE32(&img[8]);
    // A name may fill its 16 bytes with no zero behind it, so strnlen limits the read to the
    // field.
    for (uint32_t i = 0; i < n; i++)
        names.insert(std::string((const char *)&img[dir + 32 * i + 16],
                                 strnlen((const char *)&img[dir + 32 * i + 16], 16)));
    std::vector<std::string> wanted = {"conchars",  "disc",      "backtile",   "ram",        "net",
                                       "turtle",    "num_minus", "anum_minus", "num_colon",  "num_slash",
                                       "sb_shells", "sb_nails",  "sb_rocket",  "sb_cells",   "sb_armor1",
                                       "sb_armor2", "sb_armor3", "sb_key1",    "sb_key2",    "sb_invis",
                                       "sb_invuln", "sb_suit",   "sb_quad",    "face_invis", "face_invul2",
                                       "face_inv2", "face_quad", "sbar",       "ibar",       "scorebar"};
    const char *weapons[] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"};
    for (int i = 0; i < 10; i++) {
        wanted.push_back("num_" + std::to_string(i));
        wanted.push_back("anum_" + std::to_string(i));
    }
    for (int i = 1; i <= 5; i++) {
        wanted.push_back("face" + std::to_string(i));
        wanted.push_back("face_p" + std::to_string(i));
    }
    for (int i = 1; i <= 4; i++)
        wanted.push_back("sb_sigil" + std::to_string(i));
    // Adds an owned, a selected and five numbered pictures for each weapon, for example
    // "inva1_shotgun" to "inva5_shotgun".
    for (const char *w : weapons) {
        wanted.push_back(std::string("inv_") + w);
        wanted.push_back(std::string("inv2_") + w);
        for (int f = 1; f <= 5; f++)
            wanted.push_back("inva" + std::to_string(f) + "_" + w);
    }
    // Only the listed names are required, so extra lumps in the WAD don't fail the test.
    for (auto &w : wanted)
        EXPECT_TRUE(names.count(w)) << w;

    std::set<std::string> loose;
    for (auto &p : demogfx::LoosePictures()) {
        loose.insert(p.name);
        EXPECT_EQ(p.pixels.size(), (size_t)p.width * p.height) << p.name;
    }
    for (const char *path : {"gfx/conback.lmp", "gfx/pause.lmp", "gfx/ranking.lmp", "gfx/complete.lmp",
                             "gfx/inter.lmp", "gfx/finale.lmp", "gfx/qplaque.lmp", "gfx/mainmenu.lmp",
                             "gfx/menudot6.lmp", "gfx/box_mm2.lmp", "gfx/menuplyr.lmp", "gfx/help5.lmp"})
        EXPECT_TRUE(loose.count(path)) << path;

    // The build regenerates only the files its demo part lists.
    std::string part = testsupport::ReadFile(std::string(SARDOVIN_SOURCE_DIR) + "/demo/gfx.part.cmake");
    // A stem counts as listed only with a space before it and a space, bracket or line end behind
    // it. "help5" is thus not found inside a longer name such as "help50".
    for (auto &path : loose) {
        std::string stem = std::filesystem::path(path).stem().string();
        bool listed = false;
        for (const char *end : {" ", ")", "\n"})
            listed = listed || part.find(" " + stem + end) != std::string::npos;
        EXPECT_TRUE(listed) << stem << " is not listed in demo/gfx.part.cmake";
    }
}

TEST(DemoPictures, BuiltDemoDirectoryHasTheStartupFiles) {
    std::string dir = std::string(SARDOVIN_BINARY_DIR) + "/demo/vo1";
    if (!std::filesystem::exists(dir + "/gfx.wad")) GTEST_SKIP() << "demo content not built";
    EXPECT_EQ(std::filesystem::file_size(dir + "/gfx/palette.lmp"), 768u);
    EXPECT_EQ(std::filesystem::file_size(dir + "/gfx/colormap.lmp"), 64u * 256 + 1);
    std::string rc = testsupport::ReadFile(dir + "/zarth.rc");
    size_t a = rc.find("exec default.cfg"), b = rc.find("exec config.cfg"), c = rc.find("stuffcmds");
    // The three lines must be found before their order is compared: npos is the largest size_t, so
    // a missing "stuffcmds" would otherwise pass as coming last.
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c) << "bindings, then the saved configuration, then the command line";
}

TEST(PackTool, CreatesAndListsArchives) {
    TempDir t;
    // The listing below shows these contents by size: 8 bytes for "map data", 1 for "p". The names
    // in it are relative to the packed directory, without "src/".
    testsupport::WriteFile(t.file("src/maps/a.bsp"), "map data");
    testsupport::WriteFile(t.file("src/progs.dat"), "p");
    std::string tool = std::string(SARDOVIN_BINARY_DIR) + "/tools/sardovin-pack";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "sardovin-pack not built";
    auto r = RunCommand(tool + " create " + t.file("out.pak") + " " + t.file("src"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = RunCommand(tool + " list " + t.file("out.pak"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("       8 maps/a.bsp"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("       1 progs.dat"), std::string::npos) << r.output;

    // The second form of the command gives the name in the archive, then "=" and the file to read,
    // so the two need not match.
    r = RunCommand(tool + " create " + t.file("two.pak") + " gfx/x.lmp=" + t.file("src/progs.dat"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = RunCommand(tool + " list " + t.file("two.pak"));
    EXPECT_NE(r.output.find("gfx/x.lmp"), std::string::npos) << r.output;
    // The file holds only the letter "p", so the tool has to report failure through its exit code.
    EXPECT_NE(RunCommand(tool + " list " + t.file("src/progs.dat")).exitCode, 0) << "not an archive";
}
