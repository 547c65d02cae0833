// Edict text: the special keys, value conversions, the writers and the reader round trip, map
// entity spawning with the spawn-flag inhibit, and the sign-on records.
#include "vm_env.h"
#include "support.h"

#include <cmath>

using namespace vmenv;

namespace {

// There is one saved global of each kind that the writer is tested with, and one that is not
// saved. The two spawn functions add 1 to spawned, so the number of entities really spawned can be
// read from a global; worldspawn does not count itself.
const char *kProgram = R"(
field float light_lev
field string targetname
field float alpha
field field aimfield
field function trig
global saved float level_count
global saved string level_name
global saved entity level_boss
global saved vector level_spot
global float unsaved
global float spawned
function worldspawn() {
}
function monster_x() {
    add_f spawned, 1, spawned
}
function info_thing() {
    add_f spawned, 1, spawned
}
)";

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Init();
        LoadServer(kProgram);
    }
    // The file must be closed before it is read, or text still in the stdio buffer would be
    // missing. The directory lives until the text has been read.
    static std::string WriteEdict(edict *e) {
        testsupport::TempDir dir;
        FILE *f = fopen(dir.file("e.txt").c_str(), "w");
        ED_Write(f, e);
        fclose(f);
        return testsupport::ReadFile(dir.file("e.txt"));
    }
    static std::string WriteGlobals() {
        testsupport::TempDir dir;
        FILE *f = fopen(dir.file("g.txt").c_str(), "w");
        ED_WriteGlobalsBlock(f);
        fclose(f);
        return testsupport::ReadFile(dir.file("g.txt"));
    }
    // ED_ParseEdict wants the text after the opening brace, so the brace is taken off first.
    // Without an edict a new one is allocated.
    static edict *Parse(const char *text, edict *e = nullptr) {
        if (!e) e = ED_Alloc();
        const char *data = COM_NextToken(text); // the "{"
        EXPECT_STREQ(com_token, "{");
        ED_ParseEdict(data, e, 1);
        return e;
    }
};

TEST_F(TextTest, SpecialKeys) {
    // Both tests that expect the "is not a field" message switch developer on first.
    Cvar_Set("developer", "1");
    edict *e = Parse(R"({
        "classname" "monster_x"
        "classname" "second"
        "angle" "90"
        "light" "300"
        "_color" "1 0 0"
        "origin" "16"
        "message" "line\none\\two\"
        "think" "_SelfCall_"
        "touch" "_SelfCall_"
        "use" "_SelfCall_"
        "health" "_SelfCall_"
        "nosuchkey" "5"
        "targetname   " "gate"
    })");
    PrWord *v = ED_Vars(e);
    // The first classname wins; the second is reported and dropped.
    EXPECT_STREQ(PR_GetString(v[EV_CLASSNAME].i), "monster_x");
    EXPECT_FLOAT_EQ(v[EV_ANGLES].f, 0);
    // A single "angle" is the yaw, so "90" becomes the angles 0 90 0.
    EXPECT_FLOAT_EQ(v[EV_ANGLES + 1].f, 90);
    EXPECT_FLOAT_EQ(v[EV_ANGLES + 2].f, 0);
    // The key "light" is stored in the field light_lev.
    EXPECT_FLOAT_EQ(v[FieldWord("light_lev")].f, 300);
    // A vector with fewer than three numbers is filled up with zeros: "16" gives 16 0 0.
    EXPECT_FLOAT_EQ(v[EV_ORIGIN].f, 16);
    EXPECT_FLOAT_EQ(v[EV_ORIGIN + 1].f, 0);
    EXPECT_FLOAT_EQ(v[EV_ORIGIN + 2].f, 0);
    ProgDef *message = PR_FindFieldDef("message");
    // In the raw text, backslash and n become a newline, and a double backslash becomes a single
    // one. The backslash before the closing quote does not escape it; it ends the string and is
    // kept as a character.
    EXPECT_STREQ(PR_GetString(v[message->ofs].i), "line\none\\two\\");
    EXPECT_EQ(v[EV_THINK].i, -120);
    EXPECT_EQ(v[EV_TOUCH].i, -120);
    EXPECT_EQ(v[EV_USE].i, -120);
    EXPECT_EQ(v[EV_BLOCKED].i, -120); // any other key sets the blocked function
    // The key decides only which function is set, so "health" with this value leaves the number
    // itself at 0.
    EXPECT_FLOAT_EQ(v[EV_HEALTH].f, 0);
    // Spaces at the end of a key are cut off before the field is looked up.
    EXPECT_STREQ(PR_GetString(v[FieldWord("targetname")].i), "gate");
    // The exact text also shows that "_color" is skipped without a message, as keys with a leading
    // underscore are.
    EXPECT_EQ(Output(), "Double classname!\n'nosuchkey' is not a field\n");
}

TEST_F(TextTest, RoundTrip) {
    edict *e = Parse(R"({
        "classname" "info_thing"
        "origin" "1.5 -2 3"
        "think" "_SelfCall_"
        "use" "info_thing"
        "enemy" "1"
        "message" "two\nlines"
        "frame" "0"
    })");
    // The name is set directly because a quote inside quoted text would end the token. The writer
    // turns each double quote into a single one so that the file can be read back.
    ED_Vars(e)[EV_NETNAME].i = PR_NewEngineString("say \"hi\"", PR_STR_LEVEL);
    std::string text = WriteEdict(e);
    // The fields come out in the order of their definitions, not in the order of the input, and
    // "frame" is missing because its value is zero. The entity is written as its number and the
    // newline as a real line break.
    EXPECT_EQ(text, "{\n"
                    "\"origin\" \"1.500000 -2.000000 3.000000\"\n"
                    "\"classname\" \"info_thing\"\n"
                    "\"use\" \"info_thing\"\n"
                    "\"think\" \"_SelfCall_\"\n"
                    "\"netname\" \"say 'hi'\"\n"
                    "\"enemy\" \"1\"\n"
                    "\"message\" \"two\nlines\"\n"
                    "}\n");
    // Read back into another edict and write again: the same text.
    edict *copy = Parse(text.c_str());
    EXPECT_EQ(WriteEdict(copy), text);
    // A field-typed key stores the global word whose index is the named field's offset.
    pr_globals[EV_HEALTH].i = 1234;
    edict *aim = Parse(R"({ "aimfield" "health" })");
    EXPECT_EQ(ED_Vars(aim)[FieldWord("aimfield")].i, 1234);
}

TEST_F(TextTest, FreeAndEmpty) {
    edict *e = Parse("{ }");
    // A block without any keys releases the edict, and a free edict is written as an empty block.
    EXPECT_EQ(e->free, 1);
    EXPECT_EQ(WriteEdict(e), "{\n}\n");
    // The world's variables are never cleared.
    ED_Vars(EDICT_NUM(0))[EV_HEALTH].f = 3;
    Parse("{ }", EDICT_NUM(0));
    EXPECT_EQ(EDICT_NUM(0)->free, 1);
    EXPECT_FLOAT_EQ(ED_Vars(EDICT_NUM(0))[EV_HEALTH].f, 3);
    // Null file and edict.
    ED_Write(nullptr, e);
    ED_Write(stdout, nullptr);
    EXPECT_EQ(Output(), "Error: null file to write\nError: null epointer in ED_Write\n");
}

TEST_F(TextTest, Globals) {
    // Unlike an entity field, a saved global is written even when it is zero, so that loading can
    // bring it back to 0.
    Global("level_count")->f = 0;
    Global("level_name")->i = PR_NewEngineString("e1m1", PR_STR_LEVEL);
    Global("level_boss")->i = EDICT_TO_PROG(EDICT_NUM(1));
    // Global points at the first word of the vector, so this sets x and leaves y and z at 0.
    Global("level_spot")->f = 5;
    Global("unsaved")->f = 9;
    std::string text = WriteGlobals();
    // The vector itself is not written; its saved float components are.
    EXPECT_EQ(
        text,
        "{\n\"level_count\" \"0.000000\"\n\"level_name\" \"e1m1\"\n\"level_boss\" \"1\"\n"
        "\"level_spot_x\" \"5.000000\"\n\"level_spot_y\" \"0.000000\"\n\"level_spot_z\" \"0.000000\"\n}\n");

    // A different value is stored first; only then does reading 0 back prove that the text was
    // applied.
    Global("level_count")->f = 8;
    const char *data = COM_NextToken(text.c_str());
    ED_ParseGlobals(data);
    EXPECT_FLOAT_EQ(Global("level_count")->f, 0);
    EXPECT_EQ(Global("level_boss")->i, EDICT_TO_PROG(EDICT_NUM(1)));
    // An unknown name is reported and skipped, and the pairs after it are still read. The saved
    // flag matters for writing only: unsaved goes from 9 to 2.
    ED_ParseGlobals(R"("nosuch" "1" "unsaved" "2" })");
    EXPECT_EQ(Output(), "'nosuch' is not a global\n");
    EXPECT_FLOAT_EQ(Global("unsaved")->f, 2);
}

TEST_F(TextTest, ParseFailures) {
    // These texts begin after the opening brace, where the parsers take over.
    EXPECT_EQ(Fatal([] { ED_ParseEdict(R"("classname" "x")", ED_Alloc(), 1); }),
              "ED_ParseEntity: EOF without closing brace");
    EXPECT_EQ(Fatal([] { ED_ParseEdict(R"("classname" })", ED_Alloc(), 1); }),
              "ED_ParseEntity: closing brace without data");
    EXPECT_EQ(Fatal([] { ED_ParseGlobals(R"("unsaved")"); }), "ED_ParseEntity: EOF without closing brace");
    EXPECT_EQ(Fatal([] { ED_ParseEdict(R"("enemy" "4000" })", ED_Alloc(), 1); }),
              "EDICT_NUM: bad number 4000");

    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {R"("think" "nosuch" })", "Can't find function nosuch\n"},
        {R"("aimfield" "nosuch" })", "Can't find field nosuch\n"},
    };
    for (const Case &c : cases) {
        Output().clear();
        // The exception and the console text are both checked, so the call is caught by hand here.
        try {
            ED_ParseEdict(c.text, ED_Alloc(), 1);
            // Reached only if the bad value was accepted without an error.
            ADD_FAILURE() << c.text;
        } catch (HostErrorException &e) {
            EXPECT_EQ(e.message, "ED_ParseEdict: parse error");
        }
        // rfind from position 0 can only match at the very start, so the reason must be the first
        // thing printed.
        EXPECT_EQ(Output().rfind(c.message, 0), 0u) << Output();
    }
    // Odd values for globals are no error: a name where an entity number belongs and an empty
    // float must both be read without an exception.
    try {
        ED_ParseGlobals(R"("level_boss" "x" "unsaved" "" "level_count" "1" "level_name" "n" })");
    } catch (...) {
        ADD_FAILURE();
    }
}

TEST_F(TextTest, ValueTexts) {
    PrWord v[3];
    v[0].f = 2.5f;
    EXPECT_STREQ(PR_ValueForFile(ev_float, v), "2.500000");
    // For display a number gets five characters and one decimal, so 2.5 has two leading spaces;
    // the file form keeps six decimals.
    EXPECT_STREQ(PR_ValueForDisplay(ev_float, v), "  2.5");
    // An entity is stored as its distance in bytes from the first edict, so number 3 is three
    // strides.
    v[0].i = 3 * pr_edictstride;
    EXPECT_STREQ(PR_ValueForFile(ev_entity, v), "3");
    EXPECT_STREQ(PR_ValueForDisplay(ev_entity, v), "entity 3");
    // 5 is not a multiple of the stride, so it names no edict and is shown as it stands.
    v[0].i = 5;
    EXPECT_STREQ(PR_ValueForDisplay(ev_entity, v), "bad entity 5");
    v[0].i = EV_HEALTH;
    EXPECT_STREQ(PR_ValueForFile(ev_field, v), "health");
    EXPECT_STREQ(PR_ValueForDisplay(ev_field, v), ".health");
    v[0].i = 99999;
    EXPECT_STREQ(PR_ValueForFile(ev_field, v), "bad field 99999");
    v[0].i = FunctionIndex("info_thing");
    EXPECT_STREQ(PR_ValueForFile(ev_function, v), "info_thing");
    EXPECT_STREQ(PR_ValueForDisplay(ev_function, v), "info_thing()");
    // The file form keeps the special name so that it can be read back; for display it is just a
    // number outside the functions.
    v[0].i = -120;
    EXPECT_STREQ(PR_ValueForFile(ev_function, v), "_SelfCall_");
    EXPECT_STREQ(PR_ValueForDisplay(ev_function, v), "bad function -120");
    EXPECT_STREQ(PR_ValueForDisplay(ev_pointer, v), "pointer");
    EXPECT_STREQ(PR_ValueForFile(ev_void, v), "void");
    EXPECT_STREQ(PR_ValueForFile(9, v), "bad type 9");
    EXPECT_STREQ(PR_ValueForDisplay(9, v), "bad type 9");
    // This number belongs to no string, which gives empty text.
    v[0].i = 0x7fffff00;
    EXPECT_STREQ(PR_ValueForFile(ev_string, v), "");
    v[0].f = 1, v[1].f = 2, v[2].f = -3;
    EXPECT_STREQ(PR_ValueForFile(ev_vector, v), "1.000000 2.000000 -3.000000");
    EXPECT_STREQ(PR_ValueForDisplay(ev_vector, v), "'  1.0   2.0  -3.0'");
}

TEST_F(TextTest, LoadFromFileInhibitsAndDispatches) {
    const char *map = R"(
{ "classname" "worldspawn" "message" "The Test" }
{ "classname" "monster_x" "spawnflags" "2048" }
{ "classname" "monster_x" "spawnflags" "256" }
{ "classname" "monster_x" "spawnflags" "512" }
{ "classname" "monster_x" "spawnflags" "1024" }
{ "classname" "info_thing" }
{ "origin" "1 2 3" }
{ "classname" "unknown_class" }
)";
    struct Case {
        const char *deathmatch;
        int skill;
        int spawned;
        int inhibited;
    };
    // Four monsters with different spawn flags and one info_thing make five possible spawns. One
    // inhibited monster leaves 4; at skill -1 no flag applies and all 5 are counted.
    const Case cases[] = {{"0", 0, 4, 1}, {"0", 1, 4, 1}, {"0", 2, 4, 1},
                          {"0", 3, 4, 1}, {"1", 1, 4, 1}, {"0", -1, 5, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.deathmatch) + " skill " + std::to_string(c.skill));
        // The spawned counter and the edicts of the last case must not carry over, so the engine
        // and the program are set up again.
        Init();
        LoadServer(kProgram);
        Cvar_Set("developer", "1");
        Cvar_Set("deathmatch", c.deathmatch);
        current_skill = c.skill;
        // ED_LoadFromFile must copy this to the program's time global, which is checked at the end
        // of the loop.
        sv.time = 1;
        ED_LoadFromFile(map);
        EXPECT_FLOAT_EQ(Global("spawned")->f, (float)c.spawned);
        EXPECT_NE(Output().find(std::to_string(c.inhibited) + " entities inhibited\n"), std::string::npos)
            << Output();
        EXPECT_NE(Output().find("No classname for:\n\nEDICT"), std::string::npos) << Output();
        EXPECT_NE(Output().find("No spawn function for:\n"), std::string::npos) << Output();
        EXPECT_FLOAT_EQ(pr_globals[GLOBAL_TIME].f, 1);
    }
    // Unknown classes are released silently without developer (and temp1 not 666).
    Init();
    LoadServer(kProgram);
    ED_LoadFromFile("{ \"classname\" \"worldspawn\" } { \"classname\" \"unknown_class\" }");
    EXPECT_EQ(Output(), "");
    // The world is edict 0 and the next entity of the map lands in edict 2.
    EXPECT_EQ(EDICT_NUM(2)->free, 1);

    EXPECT_EQ(Fatal([] { ED_LoadFromFile("\"classname\""); }),
              "ED_LoadFromFile: found classname when expecting {");
}

TEST_F(TextTest, HandicapScalesSpawnedHealth) {
    // It is static because the cvar list keeps a pointer to it after the test has ended.
    static Cvar handicap = {"mod_handicap", "0.5"};
    if (!Cvar_Find("mod_handicap")) Cvar_RegisterVariable(&handicap);
    Cvar_Set("mod_handicap", "0.5");
    ED_LoadFromFile("{ \"classname\" \"worldspawn\" } { \"classname\" \"monster_x\" \"health\" \"80\" }");
    // 80 times 0.5 is 40, and monster_x does not touch health itself.
    EXPECT_FLOAT_EQ(ED_Vars(EDICT_NUM(2))[EV_HEALTH].f, 40);
    // Put back so that the half scale doesn't reach a later test.
    Cvar_Set("mod_handicap", "0");
}

TEST_F(TextTest, SignonRecords) {
    edict *e = ED_Alloc();
    PrWord *v = ED_Vars(e);
    v[EV_FRAME].f = 3;
    v[EV_COLORMAP].f = 4;
    v[EV_SKIN].f = 5;
    v[EV_ORIGIN].f = 8;
    v[EV_ORIGIN + 1].f = -16;
    v[EV_ORIGIN + 2].f = 0.5f;
    v[EV_ANGLES + 1].f = 90;
    // Already precached names keep their slots.
    strcpy(sv.model_precache[1], "progs/fx_lux.mdl");
    strcpy(sv.model_precache[2], "m");
    ED_EmitStaticModel("progs/fx_lux.mdl", e);
    // After the record type come the model slot, frame, colormap and skin, then a coordinate and
    // an angle for each axis. Coordinates are sent in eighths as 16 bits, low byte first: 8 gives
    // 64 0, -16 gives -128 or 128 255, and 0.5 gives 4 0. An angle is one byte with 256 steps to
    // the circle, so 90 degrees is 64.
    const byte body[] = {20, 1, 3, 4, 5, 64, 0, 0, 128, 255, 64, 4, 0, 0};
    ASSERT_EQ(sv.signon.cursize, (int)sizeof body);
    EXPECT_EQ(memcmp(sv.signon.data, body, sizeof body), 0);

    // Resetting the size makes the next record start at byte 0 again.
    sv.signon.cursize = 0;
    ED_EmitStaticAlphaEntity("m", e, 1);
    EXPECT_EQ(sv.signon.data[0], 45);
    EXPECT_EQ(sv.signon.data[1], 2);
    // The record has the same body as before with one alpha byte behind it.
    ASSERT_EQ(sv.signon.cursize, (int)sizeof body + 1);
    EXPECT_EQ(sv.signon.data[sizeof body], 0); // the program's alpha field is 0
    // pr_ext.alpha is an offset in bytes, so it is divided by 4 to get the word index.
    v[pr_ext.alpha / 4].f = 0.5f;
    sv.signon.cursize = 0;
    ED_EmitStaticAlphaEntity("m", e, 1);
    // 0.5 times 255 is 127.5, and the fraction is cut off.
    EXPECT_EQ(sv.signon.data[sizeof body], 127);

    sv.signon.cursize = 0;
    vec3_t org = {1, 2, 3};
    ED_EmitAmbientSound("ambience/wind.wav", org, 1, 3);
    EXPECT_EQ(Output(), "no precache: ambience/wind.wav\n");
    // Without a precache slot there is no number to send, so nothing may be written.
    EXPECT_EQ(sv.signon.cursize, 0);
    strcpy(sv.sound_precache[4], "ambience/wind.wav");
    ED_EmitAmbientSound("ambience/wind.wav", org, 0.5f, 3);
    // The position 1 2 3 becomes 8, 16 and 24 in eighths, followed by sound slot 4. Volume 0.5 is
    // scaled by 255 and cut to 127, and attenuation 3 is multiplied by 64 to give 192.
    const byte amb[] = {29, 8, 0, 16, 0, 24, 0, 4, 127, 192};
    ASSERT_EQ(sv.signon.cursize, (int)sizeof amb);
    EXPECT_EQ(memcmp(sv.signon.data, amb, sizeof amb), 0);
}

TEST_F(TextTest, AlphaDefaultWithoutTheField) {
    // SetUp has loaded a program with an alpha field, so it is replaced by one that lacks it.
    Init();
    LoadServer("");
    edict *e = ED_Alloc();
    strcpy(sv.model_precache[1], "m");
    ED_EmitStaticAlphaEntity("m", e, 1);
    // Here the default passed by the caller is sent as it is, as the byte 1, and not scaled to
    // 255.
    EXPECT_EQ(sv.signon.data[sv.signon.cursize - 1], 1);
}

} // namespace

namespace {

TEST_F(TextTest, TextLimits) {
    Cvar_Set("developer", "1");
    // 300 characters is longer than either key limit: an entity key is cut to 255 and a global's
    // key to 63.
    std::string key(300, 'k');
    Parse(("{ \"" + key + "\" \"1\" }").c_str());
    EXPECT_EQ(Output(), "'" + std::string(255, 'k') + "' is not a field\n");
    Output().clear();
    ED_ParseGlobals(("\"" + key + "\" \"1\" }").c_str());
    EXPECT_EQ(Output(), "'" + std::string(63, 'k') + "' is not a global\n");

    PrWord v;
    v.i = PR_NewEngineString(std::string(5000, 's').c_str(), PR_STR_LEVEL);
    // 4095 characters plus the closing 0 fill a 4096-byte buffer.
    EXPECT_EQ(strlen(PR_ValueForFile(ev_string, &v)), 4095u);
    // An angle longer than 31 characters is cut before it becomes the yaw.
    edict *e = Parse(("{ \"angle\" \"45" + std::string(40, '0') + "\" }").c_str());
    // The first 31 characters are 45 and 29 zeros, which is 4.5e30. The whole text would be
    // 4.5e41, too large for a float.
    EXPECT_FLOAT_EQ(ED_Vars(e)[EV_ANGLES + 1].f, 4.5e30f);
}

} // namespace
