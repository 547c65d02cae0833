// Model and texture render scripts: the readers of both files (keywords, blocks, bounds), the file
// search, the model records they change, and the texture look-ups that load frames, replacement
// and detail images and grass models and chain stages, against an offscreen GL context.
#include <gtest/gtest.h>

#include "render2_env.h"
#include "../effects/effects_env.h"
#include "effects.h"
#include "image_writers.h"
#include "mapc.h"
#include "mdl_writer.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// The sanitizer runtime looks this function up by its plain C name, hence extern "C". It turns off
// only the leak report at exit; the other address checks keep running.
extern "C" const char *__asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using testsupport::Output;

// Pointer and length go straight to the reader, so a test needs no file on disk. Entries land in
// the table from index 1 in text order, which is why the tests below can address them by number.
void ParseModels(const std::string &text) {
    R_ParseModelScripts(text.data(), text.size());
}
void ParseTextures(const std::string &text) {
    R_ParseTextureScripts(text.data(), text.size());
}

// Finds a parsed entry by exact, case-sensitive name without running the game's own look-up, so no
// image or model is loaded and no stage is linked. Unnamed slots are skipped. A miss records a
// failure but still returns a zeroed static record, so the caller's remaining checks read valid
// memory.
const TextureScript &Tex(const char *name) {
    for (const TextureScript &t : r_texturescripts)
        if (t.name[0] && !std::strcmp(t.name, name)) return t;
    static TextureScript none{};
    ADD_FAILURE() << "no texture script " << name;
    return none;
}

// Each test fills the script tables itself by parsing or loading, because SetUp resets only the
// game word and the clock. Both matter to later tests: the game word changes which model script
// file is opened, and the clock drives scrolling and animation.
struct ScriptsTest : ::testing::Test {
    r2env::World *w = nullptr;
    void SetUp() override {
        w = &r2env::Start();
        com_gameword[0] = 0;
        host_realtime = 0;
    }
    // The file gets exactly the characters of the text, without a terminating zero, so an empty
    // string produces a file of zero bytes. FileSearchAndMessages depends on that.
    void Write(const std::string &name, const std::string &text) {
        r2env::WriteBytes(w->dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Four pixels of four bytes each make the 2 x 2 image. Every file written here has the same
    // contents, so look-ups that expect different texture numbers show that images are told apart
    // by name and not by pixels.
    void WriteImage(const std::string &name) {
        const uint8_t px[16] = {200, 10, 10, 255, 10, 200, 10, 255, 10, 10, 200, 255, 90, 90, 90, 255};
        r2env::WriteBytes(w->dir.file(name), image::WriteTGA(2, 2, px, 32, false));
    }
};

// ---------------------------------------------------------------------------------------------
// Model scripts

TEST_F(ScriptsTest, ModelEntriesSetTheRecordsFields) {
    // The third entry is upper case and the second spreads over lines and repeats keywords, so one
    // text covers name matching, merging of repeated values and free line breaks.
    ParseModels("progs/missile.mdl { use_MISSILE corona 30 }\n"
                "progs/torch.mdl {\n effects 1 2 3\n effects 4 8 5.5\n flags 1 flags 4 fullbright }\n"
                "PROGS/LAMP.MDL { glow 1 2 3 4 use_VORE noshadown use_FOOTSOUND use_FLIES1 }\n"
                "progs/kind.mdl { use_SUN }\n");
    EXPECT_EQ(r_nummodelscripts, 4);

    struct Case {
        const char *name;
        int effectkindBefore;
        int index;
        int effectkind;
    };
    // Index 0 means "no entry", so real entries count from 1. A matched model whose kind was 0
    // becomes 29, while a kind that is already set, such as 7, is kept.
    const Case cases[] = {
        {"progs/missile.mdl", 0, 1, 29}, {"progs/torch.mdl", 0, 2, 29},
        {"progs/lamp.mdl", 0, 3, 29}, // names compare without case
        {"progs/kind.mdl", 7, 4, 7},  // a kind from the name table stays
        {"progs/other.mdl", 0, 0, 0}, // no entry: nothing changes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model m{};
        std::snprintf(m.name, sizeof m.name, "%s", c.name);
        m.effectkind = c.effectkindBefore;
        // A value that no script here sets makes it visible whether the flags were kept or
        // replaced. Entry 1 has no "flags" keyword and keeps 8; entry 2 replaces it.
        m.flags = 8; // from the model file
        Output().clear();
        EXPECT_EQ(R_ApplyModelScript(&m, m.name), c.index);
        EXPECT_EQ(m.effectkind, c.effectkind);
        // Without an entry the model must come back untouched and nothing may be printed; the
        // checks after this block hold only for matched entries.
        if (!c.index) {
            EXPECT_EQ(m.flags, 8);
            EXPECT_EQ(Output(), "");
            continue;
        }
        EXPECT_NE(Output().find("Finishing mscript for "), std::string::npos);
        if (c.index == 1) {
            EXPECT_EQ(m.scriptfx[2], 1);
            EXPECT_EQ(m.effectparam, 30);
            // A corona sets only its own parameter; the effects switch belongs to the "effects"
            // keyword.
            EXPECT_EQ(m.haseffects, 0);
            EXPECT_EQ(m.flags, 8);
        }
        if (c.index == 2) {
            // The first two values are OR-ed over both lines, the third is the last one.
            EXPECT_EQ(m.effectvalues[0], 5);
            // Over the two lines "1 2 3" and "4 8 5.5" the first value becomes 1 | 4 = 5 and the
            // second 2 | 8 = 10. The third is not merged: 5.5 replaces 3 and loses its fraction.
            EXPECT_EQ(m.effectvalues[1], 10);
            EXPECT_EQ(m.effectvalues[2], 5);
            // The script's own flags are merged as 1 | 4 = 5 and then replace the model's 8.
            // Merging with the model's value would have given 13.
            EXPECT_EQ(m.flags, 5);
            EXPECT_EQ(m.haseffects, 1);
            EXPECT_EQ(m.fullbright, 1);
            EXPECT_EQ(m.effectparam, 0); // no corona
        }
        if (c.index == 3) {
            // The glow's four numbers are its own, not keywords or the next entry's name.
            EXPECT_EQ(m.scriptfx[18], 1);
            // These keywords stand after the glow's numbers, so they are set only if the reader
            // consumed exactly four numbers and then went back to reading keywords.
            EXPECT_EQ(m.vorefx, 1);
            EXPECT_EQ(m.noshadow, 1);
            EXPECT_EQ(m.footfx, 1);
            EXPECT_EQ(m.flies, 1);
            EXPECT_EQ(m.scriptfx[2], 0);
        }
        if (c.index == 4) {
            EXPECT_EQ(m.scriptfx[15], 1);
        }
    }
}

// The order of the word list is the test's data: word i must switch on slot i + 2 and no other.
// Word 0 gives slot 2 and word 22 gives slot 24, the last of the 25 slots checked. Inserting or
// reordering a word shifts the expected slots.
TEST_F(ScriptsTest, ModelSwitchesAreCopiedWholeAndEveryKeywordHasItsIndex) {
    const char *const words[] = {
        "use_FIRE2",       "use_FIRELAMP",   "use_BLUEFIRE2", "use_BLUEFIRE",     "use_DOWFIRE",
        "use_ENGINEFIRE2", "use_BIGFIRE",    "use_FOGMAKER",  "use_FOGMAKERLITE", "use_WATERFALL",
        "use_SPARKSHOWER", "use_ALIENBLOOD", "use_BOLTFX",    "use_SUN",          "use_LASER",
        "use_SPIKE",       "glow",           "use_LUX",       "use_GIB",          "use_GRASS",
        "use_GRASS2",      "use_LUX2",       "use_LASERBEAM",
    };
    std::string text;
    // Word 16 is "glow", which takes four numbers. Without them the reader would look for its
    // values in the text that follows.
    for (int i = 0; i < 23; i++)
        text += "m" + std::to_string(i) + " { " + words[i] + (i == 16 ? " 0 0 0 0" : "") + " }\n";
    ParseModels(text);
    for (int i = 0; i < 23; i++) {
        SCOPED_TRACE(words[i]);
        Model m{};
        std::snprintf(m.name, sizeof m.name, "m%d", i);
        for (int &v : m.scriptfx)
            v = 1; // stale switches from an earlier script go
        // These switches start at 1 although no word in the list sets them. They must end at 0,
        // which shows that applying a script overwrites the whole set instead of only adding to
        // it.
        m.vorefx = m.lightfx = m.wallsmoke = m.flies = m.footfx = 1;
        // Stops the test on a wrong entry, since comparing slots against another word's entry
        // would only give misleading failures.
        ASSERT_EQ(R_ApplyModelScript(&m, m.name), i + 1);
        for (int k = 0; k < 25; k++)
            EXPECT_EQ(m.scriptfx[k], k == i + 2 ? 1 : 0) << k;
        EXPECT_EQ(m.vorefx + m.lightfx + m.wallsmoke + m.flies + m.footfx, 0);
    }
}

TEST_F(ScriptsTest, NoModelOnlyPrints) {
    ParseModels("a { use_LIGHT }");
    Output().clear();
    // A null model still reports the matching index; only the changes to the record are skipped,
    // and a message takes their place.
    EXPECT_EQ(R_ApplyModelScript(nullptr, "a"), 1);
    EXPECT_NE(Output().find("model not loaded while triing to setup!\n"), std::string::npos);
    Model m{};
    EXPECT_EQ(R_ApplyModelScript(&m, ""), 0); // a nameless model never takes the empty entry
    // Slot 0 has an empty name, so a plain comparison would match it. A match would have turned
    // the kind from 0 into 29, as in the first test.
    EXPECT_EQ(m.effectkind, 0);
}

// ---------------------------------------------------------------------------------------------
// Texture scripts: the reader

TEST_F(ScriptsTest, TextureKeywordsFillTheirFields) {
    Output().clear();
    ParseTextures("plain { }\n"
                  "w1 { map other turb 2 8 turbvert 3 9 9 9 scroll 0.5 -1 water smokefire 7 7 }\n"
                  "w2 { detail textures/dt 2.7 grass grass.mdl 0.3 grass2 g2.mdl 0.6 stage w1 }\n"
                  "w3 { set alpha 0.5 set blendfunc 3.9 set texscale 2 set envmap 1 set animtime 0.25 "
                  "set bogus 9 nodraw issky fsnow }\n"
                  "w4 { set animtime 0 }\n");
    // The count includes the entry with an empty block, and the unknown "set bogus 9" in w3 does
    // not stop the reader from reaching w4.
    EXPECT_EQ(r_numtexturescripts, 5);
    EXPECT_NE(Output().find("script for w1\n"), std::string::npos);
    // The reader prints this line for keywords too, not only for entry names.
    // FileSearchAndMessages pins the full output of a small script.
    EXPECT_NE(Output().find("script for turbvert\n"), std::string::npos);

    // An entry with an empty block shows the defaults: scale, frame time and alpha start at 1, so
    // that an unset value leaves the texture unchanged, and the switches start at 0.
    const TextureScript &p = Tex("plain");
    EXPECT_EQ(p.texscale, 1);
    EXPECT_EQ(p.frametime, 1);
    EXPECT_EQ(p.alpha, 1);
    EXPECT_EQ(p.usemap + p.turb + p.scroll + p.anim + p.detail + p.water, 0);

    const TextureScript &a = Tex("w1");
    EXPECT_STREQ(a.mapname, "other");
    EXPECT_EQ(a.usemap, 1);
    EXPECT_EQ(a.turb, 1);
    EXPECT_EQ(a.turbamp, 2);
    EXPECT_EQ(a.turbdiv, 8);
    EXPECT_EQ(a.turbvert, 1);
    EXPECT_EQ(a.turbvertamount, 3);
    EXPECT_EQ(a.scroll, 1);
    EXPECT_EQ(a.scrolls, 0.5f);
    EXPECT_EQ(a.scrollt, -1);
    EXPECT_EQ(a.water, 1);
    EXPECT_EQ(a.smokefire, 1);

    const TextureScript &b = Tex("w2");
    EXPECT_EQ(b.detail, 1);
    EXPECT_STREQ(b.detailname, "textures/dt");
    // The detail scale is kept as a whole number, so 2.7 becomes 2. The blend function below is
    // cut the same way, from 3.9 to 3, while the grass density keeps its fraction.
    EXPECT_EQ(b.detailscale, 2);
    EXPECT_EQ(b.grass, 1);
    EXPECT_STREQ(b.grassname, "grass.mdl");
    EXPECT_FLOAT_EQ(b.grassdensity, 0.3f);
    EXPECT_EQ(b.grass2, 1);
    EXPECT_STREQ(b.grass2name, "g2.mdl");
    EXPECT_STREQ(b.nextstagename, "w1");

    const TextureScript &c = Tex("w3");
    EXPECT_EQ(c.alpha, 0.5f);
    EXPECT_EQ(c.blendfunc, 3);
    EXPECT_EQ(c.texscale, 2);
    EXPECT_EQ(c.envmap, 1);
    EXPECT_EQ(c.frametime, 0.25f);
    // The script asks for a frame time of 0, and the reader must replace it with a positive one.
    EXPECT_GT(Tex("w4").frametime, 0); // the animation divides by it
}

TEST_F(ScriptsTest, AnimationFrames) {
    std::string names25;
    for (int i = 0; i < 20; i++)
        names25 += " f" + std::to_string(i);
    // With the 20 names before them, these five words make up the 25 that "anim 25" announces.
    names25 += " water scroll 1 2 x"; // names 21..25: read as keywords
    ParseTextures("a3 { anim 3 fa fb fc }\n"
                  "a25 { anim 25" +
                  names25 +
                  " }\n"
                  "aneg { anim -2 water }\n"
                  "anan { anim nan }\n");
    const TextureScript &a = Tex("a3");
    EXPECT_EQ(a.anim, 1);
    EXPECT_EQ(a.framecount, 3);
    EXPECT_STREQ(a.framenames[2], "fc");
    const TextureScript &b = Tex("a25");
    // Only f0 to f19 are stored. The next word, "water", is then read as a keyword, and "scroll"
    // takes 1 and 2 as its speeds.
    EXPECT_EQ(b.framecount, 20); // never a frame the table lacks
    EXPECT_STREQ(b.framenames[19], "f19");
    EXPECT_EQ(b.water, 1);
    EXPECT_EQ(b.scroll, 1);
    EXPECT_EQ(b.scrollt, 2);
    // A negative count and a count that is not a number both end as no animation at all, so later
    // code never sees a frame count below zero.
    for (const char *n : {"aneg", "anan"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Tex(n).framecount, 0);
        EXPECT_EQ(Tex(n).anim, 0);
    }
    // The word after the rejected count was not swallowed as a frame name.
    EXPECT_EQ(Tex("aneg").water, 1);
}

TEST_F(ScriptsTest, ReaderBoundsAndStreamRules) {
    // 300 characters are more than any of the name fields below can hold, so each copy must be cut
    // and still leave room for its terminating zero.
    const std::string longName(300, 'n');
    // A number that is not there leaves the word to be read as a keyword; a name before "{" is
    // replaced by a later one; a file that ends inside a block keeps that entry.
    ParseTextures(longName + " { map " + longName + " stage " + longName + " detail " + longName +
                  " 1 grass " + longName + " 1 }\n" +
                  "first second { turb water }\n"
                  "open { scroll 3");
    const TextureScript &t = r_texturescripts[1];
    EXPECT_EQ(std::strlen(t.name), sizeof t.name - 1);
    EXPECT_EQ(std::strlen(t.mapname), sizeof t.mapname - 1);
    EXPECT_EQ(std::strlen(t.nextstagename), sizeof t.nextstagename - 1);
    EXPECT_EQ(std::strlen(t.detailname), 255u);
    EXPECT_EQ(std::strlen(t.grassname), sizeof t.grassname - 1);
    // "turb" finds "water" where its first number should be. The amplitude stays 0 and the word is
    // not lost, so the water switch is set as well.
    const TextureScript &s = Tex("second");
    EXPECT_EQ(s.turb, 1);
    EXPECT_EQ(s.turbamp, 0);
    EXPECT_EQ(s.water, 1);
    // The text ends after the first scroll speed, with no second number and no closing brace.
    EXPECT_EQ(Tex("open").scrolls, 3);
    // The three are the long name, "second" and "open"; the replaced name "first" uses up no slot.
    EXPECT_EQ(r_numtexturescripts, 3);
}

// Slot 0 stays unnamed because index 0 means "no script", so a table of 512 holds 511 entries. Of
// the 600 written here, e1 to e511 are kept in slots 1 to 511 and the rest are dropped with a
// message.
TEST_F(ScriptsTest, MoreEntriesThanTheTableHolds) {
    std::string text;
    for (int i = 1; i <= 600; i++)
        text += "e" + std::to_string(i) + " { water }\n";
    // The same text goes through both readers, textures first and then models, since both must
    // respect the same limit.
    for (int kind = 0; kind < 2; kind++) {
        SCOPED_TRACE(kind);
        Output().clear();
        if (kind)
            ParseModels(text);
        else
            ParseTextures(text);
        EXPECT_NE(Output().find("Too many entries"), std::string::npos);
        EXPECT_EQ(kind ? r_nummodelscripts : r_numtexturescripts, SCRIPT_MAX_ENTRIES - 1);
        EXPECT_STREQ(kind ? r_modelscripts[511].name : r_texturescripts[511].name, "e511");
        EXPECT_EQ(kind ? r_modelscripts[0].name[0] : r_texturescripts[0].name[0], 0);
    }
    // Exactly a full table is no overflow.
    std::string full;
    for (int i = 1; i <= 511; i++)
        full += "e" + std::to_string(i) + " { use_GIB }\n";
    Output().clear();
    // White space after the last entry must not be taken for the start of a 512th one, which would
    // set off the overflow message.
    ParseModels(full + "\n  \n");
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(r_nummodelscripts, 511);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(ScriptsTest, FileSearchAndMessages) {
    struct Case {
        const char *gameword;
        const char *file; // written, or null
        const char *expect;
        int entries;
    };
    // The order matters: both failing cases run before this loop writes a file, and a written file
    // stays for the next case. In the last case both files exist, and the count of 2 instead of 1
    // shows that the one in the game word's directory was read.
    const Case cases[] = {
        {"", nullptr, " &f9000 *Failed to load mscript 'scripts/models.txt'&r\n", 0},
        {"zmod", nullptr, " &f9000 *Failed to load mscript 'zmod/scripts/models.txt'&r\n", 0},
        {"", "scripts/models.txt", " *Loaded mscript\n", 1},
        {"zmod", "zmod/scripts/models.txt", " *Loaded mscript\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        std::snprintf(com_gameword, sizeof com_gameword, "%s", c.gameword);
        if (c.file) {
            std::string text;
            for (int i = 0; i < c.entries; i++)
                text += "x" + std::to_string(i) + " { use_GIB }\n";
            Write(c.file, text);
        }
        Output().clear();
        R_LoadModelScripts();
        EXPECT_EQ(Output(), c.expect);
        // A failed load must also leave the count at 0, so entries from an earlier script do not
        // live on.
        EXPECT_EQ(r_nummodelscripts, c.entries);
    }
    com_gameword[0] = 0;

    Output().clear();
    R_LoadTextureScripts();
    EXPECT_EQ(Output(), " &f9000 *Failed to load Rscript &r\n");
    Write("scripts/textures.txt", "");
    Output().clear();
    R_LoadTextureScripts();
    EXPECT_EQ(Output(), " &f9000 *Failed to load Rscript &r\n"); // an empty file counts as missing
    Write("scripts/textures.txt", "t { water }");
    Output().clear();
    R_LoadTextureScripts();
    EXPECT_EQ(Output(), " *Loaded Rscript\nscript for t\nscript for {\nscript for water\nscript for }\n");
    EXPECT_EQ(Tex("t").water, 1);
}

// ---------------------------------------------------------------------------------------------
// Texture look-ups

TEST_F(ScriptsTest, LookupLoadsImagesAndModels) {
    WriteImage("textures/sfa.tga");
    WriteImage("textures/sfb.tga");
    WriteImage("textures/smap.tga");
    WriteImage("textures/sdetail.tga");
    WriteImage("SOWN.tga");
    r2env::WriteBytes(w->dir.file("textures/stuft.mdl"),
                      mdl::Write(mdl::Box({-4, -4, 0}, {4, 4, 8}, 79, 79)));
    // Each entry mixes resources that exist with ones that do not, to show that a missing one
    // affects only its own field and not the rest of the entry.
    ParseTextures("SOWN { anim 3 textures/sfa textures/sfb textures/missing\n"
                  "  detail textures/sdetail 4 grass textures/stuft.mdl 0.5 grass2 textures/none.mdl 1 }\n"
                  "sother { map textures/smap detail textures/nodetail 2 }\n"
                  "sgone { map textures/gone }\n");

    EXPECT_EQ(R_FindTextureScript("sown"), 1); // names compare without case
    const TextureScript &a = r_texturescripts[1];
    EXPECT_NE(a.frametexnums[0], 0);
    // The two files hold identical pixels but must still get separate texture numbers.
    EXPECT_NE(a.frametexnums[1], 0);
    EXPECT_NE(a.frametexnums[0], a.frametexnums[1]);
    // The missing frame keeps its place with number 0; the frames before it are unaffected.
    EXPECT_EQ(a.frametexnums[2], 0);
    EXPECT_STREQ(a.mapname, "SOWN"); // the entry's own name stands in for a missing "map"
    EXPECT_NE(a.maptexnum, 0);
    EXPECT_EQ(a.detail, 1);
    EXPECT_NE(a.detailtexnum, 0);
    EXPECT_EQ(a.grass, 1);
    ASSERT_NE(a.grassmodel, nullptr);
    EXPECT_STREQ(a.grassmodel->name, "textures/stuft.mdl");
    // Parsing had set this switch. The look-up clears it when the model cannot be loaded, so the
    // drawing code does not need to deal with a switch without a model.
    EXPECT_EQ(a.grass2, 0); // its model is missing
    EXPECT_EQ(a.grass2model, nullptr);

    EXPECT_EQ(R_FindTextureScript("sother"), 2);
    const TextureScript &b = r_texturescripts[2];
    EXPECT_NE(b.maptexnum, 0);
    EXPECT_EQ(b.detail, 0); // its image is missing
    // The entry is still found and its index returned; only the replacement texture stays 0.
    EXPECT_EQ(R_FindTextureScript("sgone"), 3);
    EXPECT_EQ(r_texturescripts[3].maptexnum, 0);

    EXPECT_EQ(R_FindTextureScript("nosuch"), 0);
    EXPECT_EQ(R_FindTextureScript(""), 0);
}

TEST_F(ScriptsTest, StagesChainAndNeverCycle) {
    ParseTextures("ca { stage cb }\ncb { stage cc }\ncc { stage ca }\n"
                  "self { stage self }\nsolo { stage absent }\n");
    // Follows the stage links from an entry until index 0. The limit of 10 turns an endless loop
    // into a list that is too long, so a cycle fails the check instead of hanging the test.
    auto chain = [](int start) {
        std::vector<int> seen;
        for (int i = start; i && seen.size() < 10; i = r_texturescripts[i].nextstage)
            seen.push_back(i);
        return seen;
    };
    EXPECT_EQ(R_FindTextureScript("ca"), 1);
    // The script describes a ring, ca to cb to cc and back to ca. Starting at ca, the look-up
    // links 1 to 2 to 3 and leaves out the link that would close the ring.
    EXPECT_EQ(chain(1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(R_FindTextureScript("cc"), 3);
    // Looking up cc afterwards links 3 to 1, so the older link from 2 to 3 has to go. Keeping both
    // would make 1, 2, 3 a cycle.
    EXPECT_EQ(chain(3), (std::vector<int>{3, 1, 2}));
    // The links must end from every entry, not only from the one that was looked up last.
    for (int i = 1; i <= 3; i++)
        EXPECT_LE(chain(i).size(), 3u) << i;
    EXPECT_EQ(R_FindTextureScript("self"), 4);
    EXPECT_EQ(r_texturescripts[4].nextstage, 0);
    EXPECT_EQ(R_FindTextureScript("solo"), 5);
    EXPECT_EQ(r_texturescripts[5].nextstage, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Per-vertex and per-stage operations

TEST_F(ScriptsTest, WarpsScrollWaveAndScale) {
    ParseTextures("wt { scroll 0.5 -1 set texscale 2 }\ntb { turb 4 2 }\ntz { turb 4 0 set texscale 3 }\n");
    host_realtime = 10;
    struct Case {
        int index;
        bool s;
        float c, expect;
    };
    // At time 10 the S case gives (3 + 0.5 x 10) x 2 = 16 and the T case (3 - 1 x 10) x 2 = -14.
    // Indices 0, -1, 512 and 600 must return the coordinate unchanged instead of reading outside
    // the table. Entry 3 still applies its scale without a wave: 5 x 3 = 15.
    const Case cases[] = {
        {1, true, 3, 16}, {1, false, 3, -14}, // (c + speed x time) x scale
        {0, true, 3, 3},  {512, true, 3, 3},  {-1, false, 3, 3}, {600, false, 3, 3}, // no script
        {3, true, 5, 15}, // a divisor of 0 makes no wave
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(c.s ? R_ScriptWarpS(c.index, c.c) : R_ScriptWarpT(c.index, c.c), c.expect);
    }
    host_realtime = 1;
    // In "turb 4 2" the 4 enters the sine as 0.05 x 4 = 0.2 and the 2 divides the result, giving
    // about 0.084. For T both sine arguments are doubled and the wave is added to the coordinate,
    // giving about 10.177.
    EXPECT_FLOAT_EQ(R_ScriptWarpS(2, 0), (float)(std::sin(0.2) * std::sin(1.0) / 2));
    EXPECT_FLOAT_EQ(R_ScriptWarpT(2, 10), (float)(10 + std::sin(0.05 * 4 * 2) * std::sin(2.0) / 2));
}

TEST_F(ScriptsTest, AnimationFrameFollowsRealTime) {
    ParseTextures("an { anim 3 a b c set animtime 0.25 }\nnone { }\n");
    TextureScript &e = r_texturescripts[1];
    // The frame names have no images behind them, so made-up texture numbers are put in by hand.
    // The animation only has to return the right one.
    e.frametexnums[0] = 1001, e.frametexnums[1] = 1002, e.frametexnums[2] = 1003;
    struct Step {
        double time;
        int texnum;
    };
    // All steps run on the same record, which remembers its current frame, so their order is part
    // of the test. With 0.25 s per frame, 0.3 falls in the second frame, 0.6 in the third, and 0.8
    // wraps to the first.
    const Step steps[] = {
        {0.1, 1001}, {0.3, 1002}, {0.6, 1003}, {0.8, 1001}, // one frame per frame time, wrapping
        {0.2, 1001},                                        // time went back: from the start
        {1e12, 0},                                          // a long pause stays on a frame
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.time);
        host_realtime = s.time;
        int n = R_ScriptAnimFrame(1);
        // After the jump to 1e12 any of the three frames will do. At 0.25 s each, that is 4e12
        // frame times, more than a 32-bit integer holds, so the index must stay in range without
        // relying on such a count.
        if (s.texnum)
            EXPECT_EQ(n, s.texnum);
        else
            EXPECT_TRUE(n >= 1001 && n <= 1003) << n;
        EXPECT_GE(e.curframe, 0);
        EXPECT_LT(e.curframe, 3);
    }
    EXPECT_EQ(R_ScriptAnimFrame(2), 0); // no frames
    EXPECT_EQ(R_ScriptAnimFrame(0), 0);
    EXPECT_EQ(R_ScriptAnimFrame(512), 0);
}

// ---------------------------------------------------------------------------------------------
// Through the loaders

namespace {

TEST_F(ScriptsTest, LoadersApplyTheScripts) {
    r2env::WriteBytes(w->dir.file("progs/sbox.mdl"), mdl::Write(mdl::Box({-8, -8, -8}, {8, 8, 8}, 79, 79)));
    r2env::WriteBytes(w->dir.file("textures/lgrass.mdl"),
                      mdl::Write(mdl::Box({-2, -2, 0}, {2, 2, 6}, 79, 79)));
    Write("scripts/models.txt", "progs/sbox.mdl { use_MISSILE corona 30 flags 2 }\n");
    Write("scripts/textures.txt", "FLOOR1 { grass textures/lgrass.mdl 0.5 scroll 1 0 }\n");
    // The scripts have to be in the tables before the models load, because an entry is applied
    // while its model is being loaded.
    R_LoadModelScripts();
    R_LoadTextureScripts();

    Model *box = Mod_ForName("progs/sbox.mdl", 1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->scriptfx[2], 1);
    EXPECT_EQ(box->effectparam, 30);
    EXPECT_EQ(box->effectkind, 29);
    EXPECT_EQ(box->flags, 2);

    // The map's texture look-up loads the grass model in the middle of the map's own load.
    mapc::Result r = mapc::Compile(testsupport::ReadFile(SARDOVIN_SOURCE_DIR "/demo/maps/test1.map"), {});
    ASSERT_TRUE(r.ok) << r.error;
    r2env::WriteBytes(w->dir.file("maps/scripted.bsp"), r.bsp);
    Model *map = Mod_ForName("maps/scripted.bsp", 1);
    ASSERT_NE(map, nullptr);
    // The grass model is loaded inside this load, so the type and the surfaces show that the
    // nested load did not disturb the map's own data.
    EXPECT_EQ(map->type, mod_brush);
    EXPECT_GT(map->numsurfaces, 0);
    int scripted = 0;
    for (int i = 0; i < map->numtextures; i++) {
        const BrushTexture *t = map->textures[i];
        if (!t) continue;
        // The script names the texture in upper case and the map has it in lower case; the loader
        // must match them all the same.
        if (!std::strcmp(t->name, "floor1")) {
            EXPECT_EQ(t->scriptindex, 1);
            scripted++;
        } else {
            EXPECT_EQ(t->scriptindex, 0) << t->name;
        }
    }
    // Guards against an empty pass: if the map had no such texture, the loop above would check
    // nothing about the script.
    EXPECT_EQ(scripted, 1);
    const TextureScript &s = r_texturescripts[1];
    ASSERT_NE(s.grassmodel, nullptr);
    EXPECT_STREQ(s.grassmodel->name, "textures/lgrass.mdl");
    // The entry still points to a complete alias model after the map's own load has finished.
    EXPECT_EQ(s.grassmodel->type, mod_alias);
}

} // namespace

namespace {

// The demo room's floor drawn through a script: the replacement texture is what shows, and a chained
// stage drawn over it is what shows in the end.
TEST_F(ScriptsTest, SurfacesDrawTheirScriptStages) {
    // All four pixels are alike, so the scrolling and the wave in the scripts cannot change the
    // colour that is measured.
    const uint8_t red[16] = {230, 20, 20, 255, 230, 20, 20, 255, 230, 20, 20, 255, 230, 20, 20, 255};
    const uint8_t blue[16] = {20, 20, 230, 255, 20, 20, 230, 255, 20, 20, 230, 255, 20, 20, 230, 255};
    r2env::WriteBytes(w->dir.file("textures/sred.tga"), image::WriteTGA(2, 2, red, 32, false));
    r2env::WriteBytes(w->dir.file("textures/sblue.tga"), image::WriteTGA(2, 2, blue, 32, false));
    ParseTextures("floor1 { map textures/sred scroll 0.1 0 }\nwall1 { map textures/sred stage wtop }\n"
                  "wtop { map textures/sblue turb 2 4 }\n");
    fxenv::Start(); // the room's map loads now, with the scripts in place
    fxenv::View(0, 0, 100, 80, 0);
    fxenv::Rgb floor = fxenv::Mean(vid.width / 2, vid.height * 3 / 4, 4);
    // Channels are compared with each other because the surface's brightness is not known here.
    // Full red passes with 230 > 2 x 20 + 10, while a black pixel fails on the added 10.
    EXPECT_GT(floor.r, 2 * floor.g + 10);
    EXPECT_GT(floor.r, 2 * floor.b + 10);
    fxenv::View(0, 0, 100, 0, 0); // the wall ahead
    fxenv::Rgb wall = fxenv::Mean(vid.width / 2, vid.height / 2, 4);
    // The wall's own replacement is red, so blue can win only if the chained stage is drawn, and
    // drawn after it.
    EXPECT_GT(wall.b, 2 * wall.r + 10);
    EXPECT_GT(wall.b, 2 * wall.g + 10);
}

} // namespace

namespace {

TEST_F(ScriptsTest, PicturesDrawTheirScriptStages) {
    auto solid = [&](const char *name, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> px;
        for (int i = 0; i < 4; i++)
            px.insert(px.end(), {r, g, b, 255});
        r2env::WriteBytes(w->dir.file(name), image::WriteTGA(2, 2, px.data(), 32, false));
    };
    solid("textures/qred.tga", 230, 20, 20);
    solid("textures/qblue.tga", 20, 20, 230);
    solid("textures/qgreen.tga", 20, 230, 20);
    ParseTextures("qa { map textures/qred }\nqb { stage qc }\nqc { map textures/qblue set alpha 0.5 }\n");
    // Parsing stores only names. These look-ups load the images and link qb to qc, so they must
    // come before the drawing.
    ASSERT_EQ(R_FindTextureScript("qa"), 1);
    ASSERT_EQ(R_FindTextureScript("qb"), 2);
    Pic pic{64, 64, GL_LoadImageTexture("textures/qgreen", 0, 0), 0, 0, 1, 1};
    ASSERT_NE(pic.texnum, 0);
    struct Case {
        int script;
        bool red, green, blue;
    };
    // For script 2 the blue stage covers green at alpha 0.5: green becomes 230 / 2 + 20 / 2 = 125,
    // blue 20 / 2 + 230 / 2 = 125, and red stays at 20. The threshold of 80 used below separates
    // these values clearly.
    const Case cases[] = {
        {0, false, true, false},   // no script: the picture itself
        {1, true, false, false},   // the replacement texture
        {2, false, true, true},    // its own texture, then half of the chained blue stage
        {600, false, true, false}, // out of the table: the picture itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        GLViewportRect = {0, 0, vid_windowWidth, vid_windowHeight};
        Draw_Begin2D();
        glClearColor(0, 0, 0, 1);
        // A black start for every case keeps the previous picture from showing through or mixing
        // into the half-transparent stage.
        glClear(GL_COLOR_BUFFER_BIT);
        R_DrawScriptedQuad(&pic, 10, 10, c.script);
        glFinish();
        // The picture is 64 wide and high and drawn at 10, so its centre lies at 10 + 32 = 42,
        // well away from the edges.
        fxenv::Rgb m = fxenv::Mean(42, 42, 4);
        EXPECT_EQ(m.r > 80, c.red) << m.r;
        EXPECT_EQ(m.g > 80, c.green) << m.g;
        EXPECT_EQ(m.b > 80, c.blue) << m.b;
    }
}

} // namespace

namespace {

TEST_F(ScriptsTest, EffectLoaderPreloadsTheScriptsGrassModels) {
    r2env::WriteBytes(w->dir.file("textures/hgrass.mdl"),
                      mdl::Write(mdl::Box({-2, -2, 0}, {2, 2, 6}, 79, 79)));
    ParseTextures("hz { grass textures/hgrass.mdl 1 grass2 textures/hnone.mdl 1 }\n");
    // No texture look-up has run here, so the loader has to find the grass names in the script
    // table itself. The second model does not exist, and the loader must get past it.
    R_FxLoadTextures();
    Model *m = Mod_NameSlot("textures/hgrass.mdl");
    EXPECT_EQ(m->type, mod_alias);
    // Together with the type this shows that the model was really loaded; asking for its slot by
    // name does not prove that.
    EXPECT_EQ(m->pendingload, 0);
    EXPECT_EQ(m->effectkind, 24);
}

} // namespace
