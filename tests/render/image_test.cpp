// Image readers and the external image search: every format against pixels made by our writers,
// malformed and truncated files, and the order in which the search tries names.
#include <gtest/gtest.h>

#include "image_writers.h"
#include "pack.h"
#include "render_env.h"

#include <cstdlib>
#include <cstring>
#include <png.h>

namespace {

using renderenv::GameDir;
using renderenv::Output;

// Pixels are packed four bytes each with the top row first, so pixel (x, y) starts at byte (y *
// width + x) * 4.
struct Image {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
};

// A small picture whose pixels differ in every channel and row.
Image Pattern(int w, int h, bool alpha) {
    Image im;
    im.width = w;
    im.height = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The casts wrap large values instead of clamping them: in the 8-wide picture x = 7
            // gives 281, stored as 25. Tests compare against these bytes, so the wrapping does no
            // harm.
            im.rgba.push_back((uint8_t)(x * 40 + 1));
            im.rgba.push_back((uint8_t)(y * 50 + 2));
            im.rgba.push_back((uint8_t)(x * 7 + y * 13 + 3));
            // With alpha off the byte is 255, the value the readers are expected to fill in when a
            // file stores no alpha.
            im.rgba.push_back(alpha ? (uint8_t)(255 - x - y) : 255);
        }
    return im;
}

// The TGA, PCX, PNG and JPEG readers share this signature, so one helper can drive any of them:
// data, size, a name for messages, then the width and height to fill in.
typedef byte *(*Decoder)(const byte *, size_t, const char *, int *, int *);

// Decodes, copies the pixels out and frees the reader's block.
bool Decode(Decoder decoder, const std::vector<uint8_t> &file, Image *out) {
    int w = 0, h = 0;
    byte *p = decoder(file.data(), file.size(), "test", &w, &h);
    // A refused file leaves *out untouched, so an Image reused across calls still holds the
    // previous picture after a false result.
    if (!p) return false;
    out->width = w;
    out->height = h;
    // The cast comes first so that the whole product is computed as size_t rather than int.
    out->rgba.assign(p, p + (size_t)w * h * 4);
    std::free(p);
    return true;
}

class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override { renderenv::Init(); }
};

TEST_F(ImageTest, TgaTypesAndDepthsDecodeToTheSamePixels) {
    struct Case {
        int bits;
        bool rle;
    } cases[] = {{24, false}, {32, false}, {24, true}, {32, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, rle " << c.rle);
        // Alpha varies only in the 32-bit cases. A 24-bit file cannot carry it, so there the
        // source must already be opaque for the final comparison to hold.
        Image src = Pattern(5, 3, c.bits == 32);
        Image got;
        ASSERT_TRUE(Decode(Image_DecodeTGA, image::WriteTGA(5, 3, src.rgba.data(), c.bits, c.rle), &got));
        EXPECT_EQ(got.width, 5);
        EXPECT_EQ(got.height, 3);
        EXPECT_EQ(got.rgba, src.rgba);
    }
}

TEST_F(ImageTest, TgaRunsContinueAcrossRowEnds) {
    // One run packet of 6 pixels covers both rows of a 3x2 image, then one literal packet would
    // overflow: pixels beyond the last row are dropped.
    std::vector<uint8_t> f = image::WriteTGA(3, 2, Pattern(3, 2, false).rgba.data(), 24, true);
    // A TGA header is 18 bytes. Cutting here keeps the writer's size and type fields and drops its
    // packets, so the packets below are the only pixel data.
    f.resize(18);
    // The top bit of a packet byte marks a run and the low seven bits hold the count less one, so
    // 0x80 | 5 repeats one pixel six times.
    f.insert(f.end(), {0x80 | 5, 10, 20, 30});   // 6 x (B10, G20, R30)
    f.insert(f.end(), {0x01, 1, 2, 3, 4, 5, 6}); // two literal pixels past the end
    Image got;
    ASSERT_TRUE(Decode(Image_DecodeTGA, f, &got));
    for (int i = 0; i < 6; i++) {
        // The file stores blue first, so the third colour byte, 30, must come out as red.
        EXPECT_EQ(got.rgba[i * 4 + 0], 30);
        EXPECT_EQ(got.rgba[i * 4 + 1], 20);
        EXPECT_EQ(got.rgba[i * 4 + 2], 10);
        EXPECT_EQ(got.rgba[i * 4 + 3], 255);
    }
}

TEST_F(ImageTest, TgaFormatErrorsAreFatalBeforeTheFirstFrame) {
    std::vector<uint8_t> good = image::WriteTGA(2, 2, Pattern(2, 2, false).rgba.data(), 24, false);
    struct Case {
        int offset, value;
        const char *message;
    } cases[] = {
        {2, 1, "LoadTGA: test Only type 2 and 10 targa RGB images supported\n"},
        {2, 3, "LoadTGA: test Only type 2 and 10 targa RGB images supported\n"},
        {1, 1, "LoadTGA: test Only 32 or 24 bit images supported (no colormaps)\n"},
        {16, 16, "LoadTGA: test Only 32 or 24 bit images supported (no colormaps)\n"},
    };
    // With this at 0 a format error is expected to arrive as a SysFatalException, which the loop
    // below catches and compares by its full text.
    host_initialized = 0;
    for (const Case &c : cases) {
        // Each case starts from a fresh copy, so exactly one header byte differs from a file that
        // is otherwise well formed.
        std::vector<uint8_t> f = good;
        f[c.offset] = (uint8_t)c.value;
        int w, h;
        try {
            Image_DecodeTGA(f.data(), f.size(), "test", &w, &h);
            // Reached only if the reader returns normally. Without it a reader that accepted the
            // bad header would pass unnoticed.
            ADD_FAILURE() << "no error for offset " << c.offset;
        } catch (const SysFatalException &e) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

TEST_F(ImageTest, TruncatedAndOversizedFilesStopAtTheirData) {
    Image src = Pattern(4, 4, false);
    std::vector<uint8_t> tga = image::WriteTGA(4, 4, src.rgba.data(), 24, false);
    std::vector<uint8_t> rle = image::WriteTGA(4, 4, src.rgba.data(), 24, true);
    for (auto *file : {&tga, &rle})
        for (size_t keep :
             {(size_t)0, (size_t)10, (size_t)18, (size_t)19, file->size() / 2, file->size() - 1}) {
            std::vector<uint8_t> cut(file->begin(), file->begin() + keep);
            Image got;
            bool ok = Decode(Image_DecodeTGA, cut, &got);
            // Only the header has to be whole. At 18 bytes there is not one pixel in the file, yet
            // the load must still succeed; at 0 and 10 bytes it must fail.
            EXPECT_EQ(ok, keep >= 18) << keep;
        }
    // The file's last (bottom) row comes first: half a file holds the bottom half of the picture.
    std::vector<uint8_t> half(tga.begin(), tga.begin() + 18 + 3 * 8);
    Image got;
    ASSERT_TRUE(Decode(Image_DecodeTGA, half, &got));
    // Byte 32 is where row 2 begins: 2 rows of 4 pixels at 4 bytes each. The 24 data bytes kept
    // above are 8 pixels, which fill rows 3 and 2.
    EXPECT_TRUE(std::equal(got.rgba.begin() + 32, got.rgba.end(), src.rgba.begin() + 32));
    // Rows the data never reached must read as zero, not as leftover memory.
    EXPECT_EQ(got.rgba[0], 0);

    // A header that claims 65535 x 65535 is refused before anything is allocated.
    std::vector<uint8_t> huge = tga;
    // Bytes 12 to 15 are the width and height, low byte first. At four bytes per pixel this size
    // would need about 17 GB.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    EXPECT_FALSE(Decode(Image_DecodeTGA, huge, &got));
    std::vector<uint8_t> empty = tga;
    empty[12] = empty[13] = 0;
    EXPECT_FALSE(Decode(Image_DecodeTGA, empty, &got));
}

std::vector<uint8_t> TestPalette() {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; i++) {
        // Red equals the index, so the PCX tests can read a decoded pixel's palette index straight
        // from its first byte.
        pal[i * 3] = (uint8_t)i;
        pal[i * 3 + 1] = (uint8_t)(255 - i);
        // The product wraps above index 85: index 86 gives 258, stored as 2.
        pal[i * 3 + 2] = (uint8_t)(i * 3);
    }
    return pal;
}

TEST_F(ImageTest, PcxMatchesTheSamePictureAsTga) {
    std::vector<uint8_t> pal = TestPalette();
    // Runs of equal indices, indices with both top bits set, and a run longer than 63.
    const int w = 70, h = 3;
    std::vector<uint8_t> idx(w * h);
    // Row 0 is 70 sevens, more than the 63 that one count byte can hold, so it needs at least two
    // runs. The other rows use 0xC0 to 0xC8, which must be written as runs because a bare byte
    // with both top bits set is read as a count.
    for (int i = 0; i < w * h; i++)
        idx[i] = i < 70 ? 7 : (uint8_t)(0xC0 + i % 9);
    Image rgba;
    rgba.width = w;
    rgba.height = h;
    for (uint8_t i : idx)
        rgba.rgba.insert(rgba.rgba.end(), {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2], 255});
    Image fromPcx, fromTga;
    ASSERT_TRUE(Decode(Image_DecodePCX, image::WritePCX(w, h, idx.data(), pal.data()), &fromPcx));
    ASSERT_TRUE(Decode(Image_DecodeTGA, image::WriteTGA(w, h, rgba.rgba.data(), 24, true), &fromTga));
    EXPECT_EQ(fromPcx.rgba, rgba.rgba);
    EXPECT_EQ(fromTga.rgba, fromPcx.rgba);
}

TEST_F(ImageTest, PcxRunsStayInTheirRowAndEmptyRunsWriteNothing) {
    std::vector<uint8_t> pal = TestPalette();
    std::vector<uint8_t> idx = {1, 1, 1, 1};
    std::vector<uint8_t> f = image::WritePCX(2, 2, idx.data(), pal.data());
    // The PCX header is 128 bytes. Everything after it is replaced by hand-made runs that the
    // writer has no reason to produce.
    f.resize(128);
    // Row 0: an empty run (0xC0) of index 9, then a run of 5 x index 3 cut at the row's end.
    // Row 1: literal 4, literal 5.
    f.insert(f.end(), {0xC0, 9, 0xC5, 3, 4, 5});
    // A 0x0C byte marks the 256-colour palette, whose 768 bytes then end the file.
    f.push_back(0x0C);
    f.insert(f.end(), pal.begin(), pal.end());
    Image got;
    ASSERT_TRUE(Decode(Image_DecodePCX, f, &got));
    // The empty run adds nothing, so index 9 must not appear. Of the five 3s two fit in row 0 and
    // the other three are dropped, which leaves 4 and 5 for row 1.
    const uint8_t want[4] = {3, 3, 4, 5};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(got.rgba[i * 4], want[i]) << i;
}

TEST_F(ImageTest, PcxHeaderChecks) {
    std::vector<uint8_t> pal = TestPalette();
    // One row long enough for the widest case. Every picture here is one pixel high, so narrower
    // cases just read its start.
    std::vector<uint8_t> row(1025, 5);
    struct Case {
        const char *name;
        int width;
        int offset, value; // header byte changed, -1 for none
        bool ok;
    } cases[] = {
        {"1024 wide", 1024, -1, 0, true},    {"1025 wide", 1025, -1, 0, false},
        {"manufacturer", 4, 0, 0x0B, false}, {"version 3", 4, 1, 3, false},
        {"no rle", 4, 2, 0, false},          {"4 bits", 4, 3, 4, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> f = image::WritePCX(c.width, 1, row.data(), pal.data());
        if (c.offset >= 0) f[c.offset] = (uint8_t)c.value;
        // The message is compared whole, so text left by an earlier case has to go first.
        Output().clear();
        Image got;
        EXPECT_EQ(Decode(Image_DecodePCX, f, &got), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(Output(), "test Bad pcx file\n") << c.name;
        }
    }
    // Shorter than a header and a palette.
    std::vector<uint8_t> tiny(200, 0);
    Image got;
    EXPECT_FALSE(Decode(Image_DecodePCX, tiny, &got));
}

TEST_F(ImageTest, PcxTruncatedDataKeepsThePaletteOutOfThePixels) {
    std::vector<uint8_t> pal = TestPalette();
    std::vector<uint8_t> idx(16, 0x21);
    std::vector<uint8_t> full = image::WritePCX(4, 4, idx.data(), pal.data());
    // Only row 0's run survives; the palette still ends the file.
    std::vector<uint8_t> f(full.begin(), full.begin() + 130);
    // These bytes directly follow the surviving run. A reader that did not stop before the palette
    // would take them for rows 1 to 3.
    f.insert(f.end(), pal.begin(), pal.end());
    Image got;
    ASSERT_TRUE(Decode(Image_DecodePCX, f, &got));
    EXPECT_EQ(got.rgba[0], 0x21);
    EXPECT_EQ(got.rgba[3 * 4], 0x21);
    // This is an alpha byte. Any decoded PCX pixel has 255 there, so 0 shows that nothing was
    // written, whatever colour the palette bytes might have given.
    EXPECT_EQ(got.rgba[4 * 4 + 3], 0); // row 1 never decoded
}

// Fills the fields every PNG case needs. Palette and transparency stay at their defaults, so
// palette cases set them on the returned value.
image::PngSpec Spec(int w, int h, int colorType, int depth, std::vector<uint8_t> rows) {
    image::PngSpec s;
    s.width = w;
    s.height = h;
    s.colorType = colorType;
    s.bitDepth = depth;
    s.rows = std::move(rows);
    return s;
}

TEST_F(ImageTest, PngColourTypesBecomeRgba) {
    Image src = Pattern(3, 2, true);
    Image got;
    ASSERT_TRUE(Decode(Image_DecodePNG, image::WritePNGRGBA(3, 2, src.rgba.data()), &got));
    EXPECT_EQ(got.rgba, src.rgba);

    // RGB gets an opaque filler; grey becomes three equal channels.
    ASSERT_TRUE(Decode(Image_DecodePNG,
                       image::WritePNG(Spec(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6})), &got));
    EXPECT_EQ(got.rgba, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
    ASSERT_TRUE(Decode(Image_DecodePNG, image::WritePNG(Spec(2, 1, PNG_COLOR_TYPE_GRAY, 8, {9, 200})), &got));
    EXPECT_EQ(got.rgba, (std::vector<uint8_t>{9, 9, 9, 255, 200, 200, 200, 255}));
    ASSERT_TRUE(
        Decode(Image_DecodePNG, image::WritePNG(Spec(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {70, 80})), &got));
    EXPECT_EQ(got.rgba, (std::vector<uint8_t>{70, 70, 70, 80}));

    // An 8-bit palette with transparency decodes with alpha.
    image::PngSpec pal = Spec(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
    pal.palette = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    // Two alpha values for three palette entries: PNG treats entries beyond the list as opaque,
    // hence the 255 expected for the third pixel.
    pal.trns = {0, 128};
    ASSERT_TRUE(Decode(Image_DecodePNG, image::WritePNG(pal), &got));
    EXPECT_EQ(got.rgba, (std::vector<uint8_t>{10, 11, 12, 0, 20, 21, 22, 128, 30, 31, 32, 255}));
}

TEST_F(ImageTest, PngDepthsOtherThanEightAreRefusedBeforeDecoding) {
    // Two pixels share a byte, so each row of four takes two bytes and the indices run from 0 to
    // 7.
    image::PngSpec four = Spec(4, 2, PNG_COLOR_TYPE_PALETTE, 4, {0x01, 0x23, 0x45, 0x67});
    // All 16 entries a 4-bit index can name are present, so the depth is the only reason to refuse
    // this file.
    four.palette.assign(16 * 3, 100);
    // 16-bit RGBA would write 8 bytes per pixel into a 4-byte-per-pixel block.
    image::PngSpec sixteen = Spec(4, 4, PNG_COLOR_TYPE_RGBA, 16, std::vector<uint8_t>(4 * 4 * 8, 0xAB));
    for (const image::PngSpec *s : {&four, &sixteen}) {
        Output().clear();
        Image got;
        EXPECT_FALSE(Decode(Image_DecodePNG, image::WritePNG(*s), &got));
        EXPECT_EQ(Output(), "Bad png color depth: test\n");
    }
}

TEST_F(ImageTest, BrokenPngAndJpegFailTheLoadOnly) {
    Image src = Pattern(8, 8, false);
    std::vector<uint8_t> png = image::WritePNGRGBA(8, 8, src.rgba.data());
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < src.rgba.size(); i += 4)
        rgb.insert(rgb.end(), {src.rgba[i], src.rgba[i + 1], src.rgba[i + 2]});
    std::vector<uint8_t> jpg = image::WriteJPEG(8, 8, rgb.data(), 3, 90);
    Image got;
    // The cuts fall inside the 8-byte signature, right after it, and further in. The closing IEND
    // chunk takes 12 bytes, so removing 13 also costs the chunk before it its last byte.
    for (size_t keep : {(size_t)0, (size_t)3, (size_t)8, (size_t)30, png.size() / 2, png.size() - 13})
        EXPECT_FALSE(Decode(Image_DecodePNG, std::vector<uint8_t>(png.begin(), png.begin() + keep), &got))
            << keep;
    std::vector<uint8_t> badCrc = png;
    // The signature and IHDR fill bytes 0 to 32, and the next chunk's length takes four more, so
    // byte 40 is the last letter of its type. The checksum covers the type and no longer matches.
    badCrc[40] ^= 0xFF;
    EXPECT_FALSE(Decode(Image_DecodePNG, badCrc, &got));
    for (size_t keep : {(size_t)0, (size_t)2, (size_t)20})
        EXPECT_FALSE(Decode(Image_DecodeJPEG, std::vector<uint8_t>(jpg.begin(), jpg.begin() + keep), &got))
            << keep;
    // Cut inside the scan data the library ends the picture where the data ends.
    if (Decode(Image_DecodeJPEG, std::vector<uint8_t>(jpg.begin(), jpg.begin() + jpg.size() * 2 / 3), &got)) {
        // Either result is accepted for this cut. If a picture does come back, it must have the
        // size given in the header.
        EXPECT_EQ(got.width, 8);
    }
    std::vector<uint8_t> notJpeg(100, 0x42);
    EXPECT_FALSE(Decode(Image_DecodeJPEG, notJpeg, &got));
}

TEST_F(ImageTest, JpegDecodesRgbAndGreyAndRefusesCmyk) {
    const int w = 16, h = 8;
    std::vector<uint8_t> rgb, grey, cmyk;
    for (int i = 0; i < w * h; i++) {
        rgb.insert(rgb.end(), {200, 40, 90});
        grey.push_back(128);
        cmyk.insert(cmyk.end(), {10, 20, 30, 40});
    }
    Image got;
    ASSERT_TRUE(Decode(Image_DecodeJPEG, image::WriteJPEG(w, h, rgb.data(), 3, 95), &got));
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    // JPEG is lossy, so colours are compared with a tolerance. A single flat colour keeps the
    // error small.
    EXPECT_NEAR(got.rgba[0], 200, 6);
    EXPECT_NEAR(got.rgba[1], 40, 6);
    EXPECT_NEAR(got.rgba[2], 90, 6);
    EXPECT_EQ(got.rgba[3], 255);
    ASSERT_TRUE(Decode(Image_DecodeJPEG, image::WriteJPEG(w, h, grey.data(), 1, 95), &got));
    EXPECT_NEAR(got.rgba[0], 128, 3);
    // The grey level itself may drift, but one channel is copied into all three, so these must
    // match exactly.
    EXPECT_EQ(got.rgba[0], got.rgba[2]);
    EXPECT_FALSE(Decode(Image_DecodeJPEG, image::WriteJPEG(w, h, cmyk.data(), 4, 95), &got));
}

// ---------------------------------------------------------------------------------------------
// The search.

std::vector<std::string> &Probes() {
    // RecordProbe is a plain function and cannot carry a list of its own, so it shares this one
    // with the tests. It lasts for the whole run, and each test clears it before setting the hook.
    static std::vector<std::string> p;
    return p;
}
void RecordProbe(const char *path) {
    Probes().push_back(path);
}

TEST_F(ImageTest, SearchTriesFoldersPrefixesAndExtensionsInOrder) {
    GameDir game;
    // The map name supplies the per-map folder, textures/e1m1, expected in the second group below.
    std::strcpy(sv.name, "e1m1");
    Probes().clear();
    image_probeHook = RecordProbe;
    EXPECT_EQ(loadimage("progs/player.mdl", 0), nullptr);
    image_probeHook = nullptr;
    std::vector<std::string> want;
    // Adds 20 names per call: five forms, each with four extensions. The last form is the bare
    // name without the folder.
    auto forms = [&](const std::string &dir, const std::string &name) {
        for (const std::string &p : {dir + "/classic_" + name, dir + "/sardovin_" + name,
                                     dir + "/progs/" + name, dir + "/" + name, name})
            for (const char *ext : {".tga", ".jpg", ".pcx", ".png"})
                want.push_back(p + ext);
    };
    forms("textures", "player");
    // Prefixes go before the whole name, path included, so this group starts with
    // textures/e1m1/classic_progs/player.tga.
    forms("textures/e1m1", "progs/player");
    forms("textures", "progs/player");
    // Compares all 60 probes in order. Repeats count too: the bare progs/player names are expected
    // in both the second and the third group.
    EXPECT_EQ(Probes(), want);
}

TEST_F(ImageTest, SearchFindsTgaBeforePngAndHashForStar) {
    GameDir game;
    // The widths differ, 2 against 4, so last_image_width alone tells which file was loaded.
    Image red = Pattern(2, 2, false), blue = Pattern(4, 2, false);
    game.Write("textures/#water.tga", image::WriteTGA(2, 2, red.rgba.data(), 24, false));
    game.Write("textures/#water.png", image::WritePNGRGBA(4, 2, blue.rgba.data()));
    game.Write("textures/slime.png", image::WritePNGRGBA(4, 2, blue.rgba.data()));
    byte *p = loadimage("*water", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(last_image_width, 2);
    EXPECT_EQ(std::memcmp(p, red.rgba.data(), red.rgba.size()), 0);
    std::free(p);
    p = loadimage("slime", 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(last_image_width, 4);
    std::free(p);

    Output().clear();
    EXPECT_EQ(loadimage("*lava.bsp", 1), nullptr);
    // The message shows the name as searched, with # for the star and the extension gone.
    EXPECT_EQ(Output(), "'#lava' external texture not found\n");
    // A name that leaves the game tree is never looked up.
    Probes().clear();
    image_probeHook = RecordProbe;
    EXPECT_EQ(loadimage("../secret", 0), nullptr);
    image_probeHook = nullptr;
    EXPECT_TRUE(Probes().empty());
}

TEST_F(ImageTest, FirstFileFoundDecidesEvenWhenItIsBroken) {
    GameDir game;
    Image px = Pattern(2, 2, false);
    // Three bytes that are no JPEG. Since .jpg is tried before .png, the search must stop here and
    // return null, although the PNG beside it is good.
    game.Write("textures/rock.jpg", {1, 2, 3});
    game.Write("textures/rock.png", image::WritePNGRGBA(2, 2, px.rgba.data()));
    EXPECT_EQ(loadimage("rock", 0), nullptr);
}

TEST_F(ImageTest, ImagesInsideAPackDecodeLikeLooseFiles) {
    GameDir loose;
    Image src = Pattern(6, 5, true);
    std::vector<uint8_t> pal = TestPalette();
    std::vector<uint8_t> idx(6 * 5);
    for (size_t i = 0; i < idx.size(); i++)
        idx[i] = (uint8_t)(i * 11);
    std::vector<uint8_t> tga = image::WriteTGA(6, 5, src.rgba.data(), 32, true);
    std::vector<uint8_t> pcx = image::WritePCX(6, 5, idx.data(), pal.data());
    std::vector<uint8_t> png = image::WritePNGRGBA(6, 5, src.rgba.data());
    loose.Write("textures/a.tga", tga);
    loose.Write("textures/b.pcx", pcx);
    loose.Write("textures/c.png", png);
    // Returns the pixels, or an empty vector if the load fails. The size comes from globals that
    // describe the latest load, so they are read before another image is loaded.
    auto load = [](const char *name) {
        byte *p = loadimage(name, 0);
        std::vector<uint8_t> v;
        if (p) v.assign(p, p + (size_t)last_image_width * last_image_height * 4);
        std::free(p);
        return v;
    };
    std::vector<uint8_t> looseA = load("a"), looseB = load("b"), looseC = load("c");
    // Without these checks, a failure both loose and packed would compare two empty vectors as
    // equal.
    ASSERT_FALSE(looseA.empty());
    ASSERT_FALSE(looseB.empty());
    ASSERT_FALSE(looseC.empty());

    // The PCX sits between two other files in the archive, so its palette must come from its
    // own entry's end, not the archive's.
    testsupport::TempDir packDir;
    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(pack::Build({{"textures/pa.tga", tga}, {"textures/pb.pcx", pcx}, {"textures/pc.png", png}},
                            &archive, &error))
        << error;
    testsupport::WriteFile(packDir.file("pak0.pak"), std::string(archive.begin(), archive.end()));
    COM_AddSearchDirectory(packDir.path.c_str());
    // The names pa, pb and pc exist only in the archive, so these loads cannot be answered by the
    // loose files a, b and c.
    EXPECT_EQ(load("pa"), looseA);
    EXPECT_EQ(load("pb"), looseB);
    EXPECT_EQ(load("pc"), looseC);
}

} // namespace
