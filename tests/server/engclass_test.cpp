// Engine entity classes: decorations written into the sign-on data, the light substitutions, the
// brush classes the engine drives itself, and every mode of builtin 120 with the client-logic hooks.
#include "sv_env.h"

#include <cmath>
#include <cstdio>
#include <memory>

using namespace svenv;

namespace {

// Six slabs close off a room 1024 units square and 256 high. Level appends its entities after this
// text, so the world keeps the first model and the first brush entity added gets "*1", the next
// "*2" and so on. The tests rely on that numbering.
const char *kRoom = R"(
{
"classname" "worldspawn"
brush solid -512 -512 -16  512 512 0  floor1
brush solid -512 -512 256  512 512 272  ceil1
brush solid -528 -512 -16  -512 512 272  wall1
brush solid 512 -512 -16  528 512 272  wall1
brush solid -528 -528 -16  528 -512 272  wall1
brush solid -528 512 -16  528 528 272  wall1
}
{
"classname" "info_player_start"
"origin" "-100 -100 24"
}
)";

// Engine-side behaviour needs no program functions: only the start-up ones and the recorders.
const char *kBaseProgram = R"(
builtin precache_model(string s) = 20
global float lights
global float which
global float seen_skin
global float trains
function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
}
function info_player_start() {
}
function StartFrame() {
}
)";

// The order matters: the decorations test compares the sign-on records one by one against this
// sequence. item_mdl names its model in "message" rather than "model", several lights name none
// and get one from the engine, and the last two classes must leave no record at all.
const char *kDecorations = R"(
{
"classname" "misc_model"
"model" "progs/fx_glow.mdl"
"origin" "10 20 30"
"frame" "2"
}
{
"classname" "misc_staticsmoke"
"origin" "1 2 3"
}
{
"classname" "play_ambient"
"noise" "ambience/wind.wav"
"origin" "8 16 24"
}
{
"classname" "item_mdl"
"message" "progs/fx_glare.mdl"
}
{
"classname" "light_environment"
"origin" "0 0 200"
}
{
"classname" "env_glow"
}
{
"classname" "light_glare"
}
{
"classname" "light_fluoro"
"origin" "0 0 140"
}
{
"classname" "light_drama"
}
{
"classname" "func_wall"
brush solid 200 200 0  232 232 32  wall1
}
{
"classname" "hostage_entity"
}
{
"classname" "env_sound"
}
)";

// Brush classes *1 to *10 in this order, then the point classes that think.
const char *kBrushes = R"(
{
"classname" "func_ladder"
brush solid -300 -300 0  -260 -260 128  wall1
}
{
"classname" "func_healer"
brush solid -200 -300 0  -160 -260 64  wall1
}
{
"classname" "func_ammo"
brush solid -100 -300 0  -60 -260 64  wall1
}
{
"classname" "func_rotate"
brush solid 0 -300 0  40 -260 64  wall1
}
{
"classname" "func_forcefield"
brush solid 100 -300 0  140 -220 64  wall1
}
{
"classname" "func_pushable"
brush solid 200 -300 0  240 -260 64  wall1
}
{
"classname" "func_weakwall"
"health" "3"
brush solid 300 -300 0  340 -260 64  wall1
}
{
"classname" "func_floormirror"
brush solid -300 100 0  -260 140 8  wall1
}
{
"classname" "func_floor"
brush solid -200 100 0  -160 140 64  wall1
}
{
"classname" "misc_fan"
brush solid -100 100 100  -60 140 140  wall1
}
{
"classname" "decor_lasertoplayer"
"origin" "0 100 100"
}
{
"classname" "misc_spark"
"origin" "0 200 100"
}
)";

// The hook records who called it and counts its runs, but leaves health alone. An unchanged health
// value after a touch therefore proves that the engine's own healing was skipped.
const char *kClientLogic = R"(
global entity seen_self
global entity seen_other
global float healer_calls
function touch_func_healer() {
    add_f healer_calls, 1, healer_calls
    store_ent self, seen_self
    store_ent other, seen_other
}
)";

// Registration takes the address of the Cvar, so each one must outlive the call and stay put. The
// static list keeps them for the whole run, and the unique_ptr keeps their addresses fixed when
// the vector grows.
void RegisterCvar(const char *name) {
    // Cvars of other subsystems that a bare server does not register.
    static std::vector<std::unique_ptr<Cvar>> owned;
    // Level runs many times in one process; this makes every registration after the first a no-op.
    if (Cvar_Find(name)) return;
    owned.push_back(std::make_unique<Cvar>(Cvar{name, "0"}));
    Cvar_RegisterVariable(owned.back().get());
}

// Puts the client-logic program where the level start looks for it, or removes it. Removing
// matters as much as writing, because a file left by an earlier test would bring its hooks into a
// level that expects none.
void WriteClientLogic(bool present) {
    std::string path = GameDir().file("vo1/clogic.dat");
    if (!present) {
        std::remove(path.c_str());
        return;
    }
    // The assembler gets the shared engine definitions first, since the hook text uses self and
    // other without declaring them.
    progasm::Result p = progasm::Assemble(std::string("include \"engine.qasm\"\n") + kClientLogic,
                                          {SARDOVIN_SOURCE_DIR "/tools/progs"}, "c.qasm");
    // A failed ASSERT leaves only this helper. Level still goes on to start the map, with the
    // failure already recorded.
    ASSERT_TRUE(p.ok) << p.error;
    testsupport::WriteFile(path, std::string(p.bytes.begin(), p.bytes.end()));
}

// Starts a level on the room with the given entities and extra program text.
void Level(const std::string &entities, const std::string &program = "", bool clientLogic = false) {
    // Everything the spawn code reads has to be settled before StartLevel: first the engine, then
    // the switches at "0", then the client-logic file. A test that wants a switch on sets it after
    // Level and loads the map again.
    Init();
    for (const char *c : {"mod_showlight", "mod_tenebrae", "mod_cityofangels", "mod_handicap"}) {
        RegisterCvar(c);
        Cvar_Set(c, "0");
    }
    Cvar_Set("temp1", "0");
    Cvar_Set("developer", "0");
    WriteClientLogic(clientLogic);
    StartLevel(kRoom + entities, kBaseProgram + program);
}

// One decoded record. Fields that a message kind does not carry keep their defaults, so a sound
// has an empty model, and alpha -1 means that none was sent, which no byte value can be mistaken
// for.
struct Static {
    int code;
    std::string model; // code 20 and 45
    int frame = 0;
    float origin[3] = {};
    int alpha = -1;    // code 45
    std::string sound; // code 29
    int volume = 0, attenuation = 0;
};

// The static entities and sounds at the start of the sign-on data, up to the first baseline.
std::vector<Static> Statics() {
    std::vector<Static> out;
    const byte *p = sv.signon.data;
    int n = sv.signon.cursize, at = 0;
    // Coordinates are signed 16-bit little-endian numbers in eighths of a unit. The bytes A0 00
    // make 160, which is 20 units; F8 FF make -8, which is -1.
    auto coord = [&](int i) { return (float)(int16_t)(p[i] | (p[i + 1] << 8)) / 8; };
    while (at < n) {
        Static s;
        s.code = p[at];
        if (s.code == svc_spawnstatic || s.code == svc_spawnstaticalpha) {
            // Code, model and frame, two bytes not used here, then three groups of a two-byte
            // coordinate and one more byte: 5 + 9 = 14. The alpha form adds its byte at offset 14.
            int size = s.code == svc_spawnstatic ? 14 : 15;
            // A record cut short by the end of the data stops the walk before anything past the
            // buffer is read.
            if (at + size > n) break;
            s.model = sv.model_precache[p[at + 1]];
            s.frame = p[at + 2];
            // The stride is 3 because a byte that is skipped here follows each coordinate: they
            // sit at offsets 5, 8 and 11.
            for (int i = 0; i < 3; i++)
                s.origin[i] = coord(at + 5 + 3 * i);
            if (s.code == svc_spawnstaticalpha) s.alpha = p[at + 14];
            at += size;
        } else if (s.code == svc_spawnstaticsound) {
            // Code, three adjacent two-byte coordinates, then sound index, volume and attenuation:
            // 1 + 6 + 3 = 10 bytes.
            if (at + 10 > n) break;
            for (int i = 0; i < 3; i++)
                s.origin[i] = coord(at + 1 + 2 * i);
            s.sound = sv.sound_precache[p[at + 7]];
            s.volume = p[at + 8];
            s.attenuation = p[at + 9];
            at += 10;
        } else {
            // The length of other messages is not known here, so the walk cannot step over them
            // and ends.
            break;
        }
        out.push_back(s);
    }
    return out;
}

// Finds a live entity by class, leaving out the world in slot 0. skip counts down on matches
// alone, because the && chain reaches it last: skip 1 passes over the first match and returns the
// second. The result is null when there are too few.
edict *FindClass(const char *classname, int skip = 0) {
    for (int i = 1; i < sv.num_edicts; i++) {
        edict *e = EDICT_NUM(i);
        if (!e->free && !strcmp(PR_GetString(V(e)[EV_CLASSNAME].i), classname) && skip-- == 0) return e;
    }
    return nullptr;
}

// The search resumes one character after each hit, so overlapping hits would count separately. The
// messages counted here cannot overlap themselves.
int CountText(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Runs builtin 120 as a touch or think function would be run.
void Run120(edict *self, edict *other, float time = 10) {
    // Entities go into the globals as program offsets, not pointers. pr_globals belongs to
    // whichever program set is active, so a call made under the client-logic set fills that set's
    // self and other.
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(self);
    pr_globals[GLOBAL_OTHER].i = EDICT_TO_PROG(other);
    pr_globals[GLOBAL_TIME].f = time;
    pr_argc = 0;
    pr_builtins[120]();
}

// Builtin 120 chooses its behaviour from the EV_WEAPON word. Setting it on a fresh entity tests
// one mode without the class's spawn setup; fields that the mode reads must be filled in by the
// test.
edict *Mode(int mode) {
    edict *e = ED_Alloc();
    V(e)[EV_WEAPON].f = (float)mode;
    return e;
}

// word is the first of three consecutive field words.
void SetVec(edict *e, int word, float x, float y, float z) {
    V(e)[word].f = x;
    V(e)[word + 1].f = y;
    V(e)[word + 2].f = z;
}

// Looks up a global of the client-logic program. Both the lookup and pr_globals follow the active
// set, so the set is switched for the lookup and put back before returning; the pointer stays
// usable afterwards. An unknown name fails the test but yields a static zero word, so callers can
// dereference the result without a check.
PrWord *ClientLogicGlobal(const char *name) {
    int previous = pr_activeset;
    PR_SelectProgSet(PR_SET_CLOGIC);
    ProgDef *d = PR_FindGlobalDef(name);
    PrWord *w = d ? &pr_globals[d->ofs] : nullptr;
    PR_SelectProgSet(previous);
    EXPECT_TRUE(w) << name;
    static PrWord none;
    return w ? w : &none;
}

TEST(EngineClasses, DecorationsBecomeStaticEntitiesAndAreReleased) {
    Level(kDecorations);
    std::vector<Static> s = Statics();
    struct Expect {
        int code;
        const char *model;
    } expected[] = {{20, "progs/fx_glow.mdl"},
                    {20, "progs/fx_fm.mdl"},
                    {29, ""},
                    {20, "progs/fx_glare.mdl"},
                    {20, "progs/fx_lux.mdl"},
                    {20, "progs/fx_glow.mdl"},
                    {20, "progs/fx_glare.mdl"},
                    {20, "progs/fx_lux.mdl"},
                    {20, "progs/fx_glare.mdl"},
                    {45, "*1"}};
    // The sizes must agree before the loop, which indexes expected by the length of s. Twelve
    // decorations give ten records, as hostage_entity and env_sound add none.
    ASSERT_EQ(s.size(), std::size(expected)) << Output();
    for (size_t i = 0; i < s.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].code, expected[i].code);
        EXPECT_EQ(s[i].model, expected[i].model);
    }
    EXPECT_EQ(s[0].frame, 2);
    EXPECT_FLOAT_EQ(s[0].origin[1], 20);
    EXPECT_EQ(s[2].sound, "ambience/wind.wav");
    EXPECT_FLOAT_EQ(s[2].origin[2], 24);
    EXPECT_EQ(s[2].volume, 255);
    EXPECT_EQ(s[2].attenuation, 192);
    EXPECT_EQ(s[9].alpha, 1) << "no alpha field: the default alpha";
    // Nothing of them stays, nor the hostage and sound classes the program cannot spawn.
    for (const char *c :
         {"misc_model", "misc_staticsmoke", "play_ambient", "item_mdl", "light_environment", "env_glow",
          "light_glare", "light_fluoro", "light_drama", "func_wall", "hostage_entity", "env_sound"})
        EXPECT_EQ(FindClass(c), nullptr) << c;
    EXPECT_EQ(Output().find("No spawn function"), std::string::npos) << "released silently";
}

TEST(EngineClasses, ProgramFunctionsStandInForSomeClasses) {
    const std::string program = R"(
function monster_army() {
    store_f 1, which
    indirect_f self, .skin, seen_skin
}
function monster_enforcer() {
    store_f 2, which
    indirect_f self, .skin, seen_skin
}
function light_fluoro() {
    store_f 3, which
    indirect_f self, .skin, seen_skin
}
function misc_teleporttrain() {
    add_f trains, 1, trains
}
)";
    for (const char *c : {"hostage_entity", "env_sound"}) {
        SCOPED_TRACE(c);
        // The skin of 4 is there to be cleared: a program function that still saw it would store 4
        // in seen_skin. The check on which proves that a function ran, so the 0 is not just the
        // global's initial value.
        Level(std::string("{ \"classname\" \"") + c + "\" \"skin\" \"4\" }", program);
        EXPECT_GT(GlobalByName("which")->f, 0);
        EXPECT_FLOAT_EQ(GlobalByName("seen_skin")->f, 0) << "the skin is cleared first";
        // Once a program function has taken the entity over it stays in the level, unlike in the
        // test above where no such function exists.
        EXPECT_NE(FindClass(c), nullptr);
    }
    // This reads the level from the last pass of the loop, so it shows that env_sound runs
    // light_fluoro.
    EXPECT_FLOAT_EQ(GlobalByName("which")->f, 3);
    Level("{ \"classname\" \"light_drama\" }", program);
    EXPECT_FLOAT_EQ(GlobalByName("trains")->f, 1);
    edict *e = FindClass("light_drama");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(sv.model_precache[(int)V(e)[EV_MODELINDEX].f], "progs/fx_glare.mdl");
    // With misc_teleporttrain in the program, light_drama remains a live entity with the glare
    // model and is no longer written out as a static one.
    EXPECT_TRUE(Statics().empty());
}

TEST(EngineClasses, LightsCanBringMonsters) {
    const std::string program = R"(
function light() {
    add_f lights, 1, lights
}
function monster_wizard() {
    store_f 1, which
}
function monster_demon1() {
    store_f 2, which
}
function monster_hell_knight() {
    store_f 4, which
}
function monster_enforcer() {
    store_f 5, which
}
function monster_shambler() {
    store_f 6, which
}
function monster_dog() {
    store_f 7, which
}
function monster_custom() {
    store_f 8, which
}
)";
    const std::string light = "{ \"classname\" \"light\" \"origin\" \"0 0 100\" }";
    // Each monster function stores its own number in which, so the number shows which one ran.
    // Value 3 asks for the absent monster_army and leaves 0, 8 takes the class name from temp1,
    // and values outside the list, such as 9 and -2, fall back to 1.
    struct Case {
        const char *value;
        float which; // 0: no monster ran (the program has no "monster_army"); -1: drawn from 1..7
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 0}, {"4", 4},  {"5", 5},
                 {"6", 6}, {"7", 7}, {"8", 8}, {"9", 1}, {"-2", 1}, {"666", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Level clears the switches, so this first start is a plain one. It puts the map and
        // program in place for the "map t1" below, which spawns the same light with the switch
        // set.
        Level(light, program);
        // The level is spawned again with the substitution on.
        Cvar_Set("mod_cityofangels", c.value);
        Cvar_Set("temp1", "monster_custom");
        RunCommand("map t1");
        ASSERT_TRUE(sv.active);
        float which = GlobalByName("which")->f;
        // For 666 the draw can be 3, whose function is missing, so 0 is a valid outcome while 3
        // itself can never be stored.
        if (c.which < 0)
            EXPECT_TRUE(which >= 0 && which <= 7 && which != 3) << which;
        else
            EXPECT_FLOAT_EQ(which, c.which);
        // The light also ran in the first start. A count of 1 and not 2 shows that the globals
        // begin afresh with each map load.
        EXPECT_FLOAT_EQ(GlobalByName("lights")->f, 1) << "the light itself still spawns";
        EXPECT_TRUE(Statics().empty());
        Cvar_Set("mod_cityofangels", "0");
    }
    // A shown light gets its lux model as well.
    for (const char *var : {"mod_showlight", "mod_tenebrae"}) {
        SCOPED_TRACE(var);
        Level(light, program);
        Cvar_Set(var, "1");
        RunCommand("map t1");
        std::vector<Static> s = Statics();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].model, "progs/fx_lux.mdl");
        EXPECT_FLOAT_EQ(s[0].origin[2], 100);
        // The lux model is an addition: the light's own spawn function still runs once.
        EXPECT_FLOAT_EQ(GlobalByName("lights")->f, 1);
        Cvar_Set(var, "0");
    }
}

TEST(EngineClasses, BrushClassesAreSetUpForTheEngine) {
    Level(kBrushes);
    struct Case {
        const char *classname;
        int movetype, solid;
        // An undrawn brush has model index 0 but keeps its model name and box, so it can be
        // touched without being seen.
        bool drawn; // keeps its model index
        bool touch, think;
        int mode;
    } cases[] = {
        {"func_ladder", 7, 1, false, true, false, 0},
        {"func_healer", 7, 1, false, true, false, 1},
        {"func_ammo", 7, 1, false, true, false, 2},
        {"func_rotate", 7, 4, true, true, true, 3},
        {"func_forcefield", 7, 1, false, true, false, 4},
        {"func_pushable", 10, 3, true, true, false, 5},
        {"func_weakwall", 7, 4, true, true, false, 6},
        {"func_floormirror", 0, 1, false, true, false, 7},
        {"func_floor", 0, 1, false, true, false, 8},
        {"misc_fan", 0, 2, true, false, true, 11},
        {"decor_lasertoplayer", 0, 0, true, false, true, 9},
        {"misc_spark", 0, 0, false, false, true, 12},
    };
    // The index doubles as the brush number, so the rows must stay in the order of kBrushes with
    // the ten brush classes first. Row 0 is "*1" and row 9 is "*10".
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.classname);
        edict *e = FindClass(c.classname);
        ASSERT_NE(e, nullptr);
        PrWord *v = V(e);
        EXPECT_EQ((int)v[EV_MOVETYPE].f, c.movetype);
        EXPECT_EQ((int)v[EV_SOLID].f, c.solid);
        // PR_SELFCALL is a marker in place of a program function. It makes the engine handle the
        // touch or think itself, through the mode stored in EV_WEAPON.
        EXPECT_EQ(v[EV_TOUCH].i, c.touch ? PR_SELFCALL : 0);
        EXPECT_EQ(v[EV_THINK].i, c.think ? PR_SELFCALL : 0);
        EXPECT_EQ((int)v[EV_WEAPON].f, c.mode);
        if (c.think) {
            EXPECT_FLOAT_EQ(v[EV_NEXTTHINK].f, 4) << "three seconds after the spawn at time 1";
        }
        const char *model = sv.model_precache[(int)v[EV_MODELINDEX].f];
        if (i < 10) {
            // Brushes: the box of their model, linked.
            const std::string name = "*" + std::to_string(i + 1);
            EXPECT_STREQ(PR_GetString(v[EV_MODEL].i), name.c_str());
            EXPECT_STREQ(model, c.drawn ? name.c_str() : "");
            // The model is found by name because an undrawn brush has no index to follow.
            Model *m = sv.models[SV_ModelIndex(name.c_str())];
            ASSERT_NE(m, nullptr);
            EXPECT_FLOAT_EQ(v[SVF_MINS].f, m->mins[0]);
            EXPECT_FLOAT_EQ(v[SVF_MAXS + 2].f, m->maxs[2]);
            EXPECT_FLOAT_EQ(v[SVF_SIZE + 1].f, m->maxs[1] - m->mins[1]);
            // A null area.prev would mean that the entity is in no area list, and then nothing
            // could touch it.
            EXPECT_NE(e->area.prev, nullptr);
        }
    }
    EXPECT_STREQ(sv.model_precache[(int)V(FindClass("decor_lasertoplayer"))[EV_MODELINDEX].f],
                 "progs/fx_laserbeam.mdl");
    EXPECT_NE(SV_ModelIndex("progs/fx_glare.mdl"), 0) << "precached for the spark and the weak wall";
}

TEST(EngineClasses, TouchingALadderMakesTheToucherClimb) {
    Level(kBrushes);
    edict *e = ED_Alloc();
    SetVec(e, SVF_MINS, -16, -16, -24);
    SetVec(e, SVF_MAXS, 16, 16, 32);
    // The box reaches 16 units to each side, so its edge is at -304, four units short of the
    // ladder's side at -300. At x -300 it spans -316 to -284 and overlaps.
    SetVec(e, EV_ORIGIN, -320, -280, 24); // just beside the ladder
    V(e)[EV_SOLID].f = SOLID_SLIDEBOX;
    V(e)[EV_MOVETYPE].f = MOVETYPE_WALK;
    // The second argument asks for triggers to be touched while linking. This test thus goes
    // through the engine's real touch path, where the later ones call builtin 120 directly.
    SV_LinkEntity(e, 1);
    EXPECT_EQ((int)V(e)[EV_MOVETYPE].f, MOVETYPE_WALK);
    SetVec(e, EV_ORIGIN, -300, -280, 24);
    SV_LinkEntity(e, 1);
    EXPECT_EQ((int)V(e)[EV_MOVETYPE].f, MOVETYPE_FLYTOSS);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
}

TEST(EngineClasses, WeakWallTakesThreeTouchesThenGivesWay) {
    Level(kBrushes);
    edict *wall = FindClass("func_weakwall");
    ASSERT_NE(wall, nullptr);
    edict *other = ED_Alloc();
    // Text printed while the level started must not enter the counts below.
    Output().clear();
    for (int i = 0; i < 3; i++)
        Run120(wall, other);
    EXPECT_EQ(CountText(Output(), "touch!\n"), 3);
    EXPECT_FLOAT_EQ(V(wall)[EV_HEALTH].f, 0);
    EXPECT_EQ((int)V(wall)[EV_WEAPON].f, 6);
    // Three touches took the health from 3 to 0. The fourth finds it used up, so it prints nothing
    // and turns the wall into a loose box: mode 5 is the one func_pushable has, and from here on
    // touches shove it.
    Run120(wall, other);
    EXPECT_EQ(CountText(Output(), "touch!\n"), 3);
    EXPECT_EQ((int)V(wall)[EV_MOVETYPE].f, MOVETYPE_BOUNCE);
    EXPECT_EQ((int)V(wall)[EV_SOLID].f, SOLID_SLIDEBOX);
    EXPECT_EQ(V(wall)[EV_TOUCH].i, PR_SELFCALL);
    EXPECT_EQ((int)V(wall)[EV_WEAPON].f, 5);
}

class Modes : public ::testing::Test {
  protected:
    // A fresh level for each test, so changes to the world entity or to the brushes cannot reach
    // the next one.
    void SetUp() override { Level(kBrushes); }
};

TEST_F(Modes, LadderAndUnknownModesSwitchTheToucherToClimbing) {
    // Mode 0 is the ladder; the other values have no behaviour of their own and must end up in the
    // same branch, including negative and very large ones.
    for (int mode : {0, 10, 14, -3, 1000}) {
        SCOPED_TRACE(mode);
        edict *other = ED_Alloc();
        V(other)[EV_MOVETYPE].f = MOVETYPE_WALK;
        Run120(Mode(mode), other);
        EXPECT_EQ((int)V(other)[EV_MOVETYPE].f, MOVETYPE_FLYTOSS);
    }
    // A think (other = the world) leaves the world alone; so does a world that runs builtin 120.
    Run120(Mode(0), EDICT_NUM(0));
    EXPECT_EQ((int)V(EDICT_NUM(0))[EV_MOVETYPE].f, MOVETYPE_PUSH);
    // These two modes would do visible harm to the world: 3 would turn it, and 13 would free it.
    for (int mode : {3, 13}) {
        V(EDICT_NUM(0))[EV_WEAPON].f = (float)mode;
        Run120(EDICT_NUM(0), EDICT_NUM(0));
        EXPECT_FALSE(EDICT_NUM(0)->free);
        EXPECT_FLOAT_EQ(V(EDICT_NUM(0))[EV_ANGLES + 1].f, 0);
    }
}

TEST_F(Modes, HealerAndAmmoFillUpToTheBrushsOwnValues) {
    edict *healer = Mode(1), *other = ED_Alloc();
    V(healer)[EV_HEALTH].f = 50;
    V(other)[EV_HEALTH].f = 48;
    // Four touches are more than it takes to get from 48 to 50, so the result shows that healing
    // stops at the brush's own health.
    for (int i = 0; i < 4; i++)
        Run120(healer, other);
    EXPECT_FLOAT_EQ(V(other)[EV_HEALTH].f, 50);

    edict *ammo = Mode(2);
    for (int w = 54; w <= 57; w++)
        V(ammo)[w].f = 5;
    // One touch adds 1 to a single word, the first one below the brush's 5 in the order nails,
    // rockets, cells, shells. With 0, 5, 0, 0 the nails are full and the rockets grow. Counts
    // above the limit, like the 9s, count as full and are not lowered.
    struct Case {
        float shells, nails, rockets, cells; // before
        int grows;                           // the word that grows, 0 none
    } cases[] = {{0, 0, 0, 0, 55}, {0, 5, 0, 0, 56}, {0, 5, 5, 0, 57},
                 {0, 5, 5, 5, 54}, {5, 5, 5, 5, 0},  {0, 9, 9, 9, 54}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grows);
        float before[4] = {c.shells, c.nails, c.rockets, c.cells};
        for (int i = 0; i < 4; i++)
            V(other)[54 + i].f = before[i];
        Run120(ammo, other);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(V(other)[54 + i].f, before[i] + (54 + i == c.grows ? 1 : 0)) << 54 + i;
    }
}

TEST_F(Modes, RotatorTurnsAndMovesAlongItsOwnAxes) {
    edict *e = Mode(3);
    SetVec(e, EV_ANGLES, 10, 90, 0);
    // Here this field holds distances, not angles: 10 forward, 2 to the left and 3 up for each
    // run.
    SetVec(e, SVF_V_ANGLE, 10, 2, 3);
    SetVec(e, EV_ORIGIN, 100, 0, 50);
    Run120(e, ED_Alloc());
    EXPECT_FLOAT_EQ(V(e)[EV_ANGLES + 1].f, 91);
    vec3_t f, r, u;
    // The axes come from the angles after the run, so the expected move follows the new yaw of 91
    // and not the old 90.
    AnglesToVectors(&V(e)[EV_ANGLES].f, f, r, u);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(V(e)[EV_ORIGIN + i].f,
                    (i == 0   ? 100
                     : i == 2 ? 50
                              : 0) +
                        f[i] * 10 - r[i] * 2 + u[i] * 3,
                    1e-3f);
}

TEST_F(Modes, RepellerAndPushablePushAwayFromTheBrushCentre) {
    edict *field = FindClass("func_forcefield"); // brush 100..140 x -300..-220
    ASSERT_NE(field, nullptr);
    edict *other = ED_Alloc();
    // The push is the toucher's origin minus the centre: 90 - 120 = -30, -300 + 260 = -40 and 40 -
    // 20 = 20. It is added to the velocity the toucher already had.
    SetVec(other, EV_ORIGIN, 90, -300, 40);
    SetVec(other, SVF_VELOCITY, 1, 2, 3);
    V(other)[SVF_FLAGS].f = FL_ONGROUND | FL_CLIENT;
    Output().clear();
    Run120(field, other);
    // The centre: (120, -260) across, half the toucher's height.
    EXPECT_FLOAT_EQ(V(field)[SVF_V_ANGLE].f, 120);
    EXPECT_FLOAT_EQ(V(field)[SVF_V_ANGLE + 1].f, -260);
    EXPECT_FLOAT_EQ(V(field)[SVF_V_ANGLE + 2].f, 20);
    EXPECT_FLOAT_EQ(V(other)[SVF_VELOCITY].f, 1 - 30);
    EXPECT_FLOAT_EQ(V(other)[SVF_VELOCITY + 1].f, 2 - 40);
    EXPECT_FLOAT_EQ(V(other)[SVF_VELOCITY + 2].f, 3 + 20);
    // The toucher is raised by 0.1 and loses its on-ground flag, while its other flags are kept.
    EXPECT_FLOAT_EQ(V(other)[EV_ORIGIN + 2].f, 40.1f);
    EXPECT_EQ((int)V(other)[SVF_FLAGS].f, FL_CLIENT);
    EXPECT_EQ(Output(), "hola!\n");

    edict *box = FindClass("func_pushable"); // brush 200..240 x -300..-260, centre (220, -280)
    ASSERT_NE(box, nullptr);
    // The box moves by its centre minus the toucher's origin, with the centre's height again half
    // the toucher's. The first row would give 1220, 720 and 50, but positive values are limited to
    // 100 across and 5 upward. Negative ones pass in full, as the second row shows: 220 - 1000 =
    // -780. The third is within the limits: 220 - 210 = 10.
    struct Case {
        float x, y, z;    // toucher's origin
        float vx, vy, vz; // the box's velocity after one touch from rest
    } cases[] = {
        {-1000, -1000, -100, 100, 100, 5}, {1000, 1000, 40, -780, -1280, -20}, {210, -290, 0, 10, 10, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        // Pushes add up, so the box is put back to rest before each case. Its height is not reset,
        // which is why z is read again before the touch.
        SetVec(box, SVF_VELOCITY, 0, 0, 0);
        SetVec(other, EV_ORIGIN, c.x, c.y, c.z);
        float z = V(box)[EV_ORIGIN + 2].f;
        V(box)[SVF_FLAGS].f = FL_ONGROUND;
        Run120(box, other);
        EXPECT_FLOAT_EQ(V(box)[SVF_VELOCITY].f, c.vx);
        EXPECT_FLOAT_EQ(V(box)[SVF_VELOCITY + 1].f, c.vy);
        EXPECT_FLOAT_EQ(V(box)[SVF_VELOCITY + 2].f, c.vz);
        EXPECT_FLOAT_EQ(V(box)[EV_ORIGIN + 2].f, z + 0.1f) << "lifted off the ground";
        EXPECT_EQ((int)V(box)[SVF_FLAGS].f, 0);
    }
}

TEST_F(Modes, FloorsHoldTheToucherAndMirrorsCopyIt) {
    edict *floor = FindClass("func_floor"); // top at 64
    ASSERT_NE(floor, nullptr);
    edict *other = ED_Alloc();
    const float top = V(floor)[EV_ABSMAX + 2].f; // the model's box, a unit over the brush
    EXPECT_NEAR(top, 64, 1.01f);
    // Below the top the toucher is lifted to it, and above it the height is left alone. Falling
    // speed is cancelled in both cases, but an upward 30 survives, so a jump is not stopped. The
    // on-ground flag is set in all three.
    struct Case {
        float z, vz, zAfter, vzAfter;
    } cases[] = {{50, -100, top, 0}, {70, -100, 70, 0}, {50, 30, top, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.z);
        SetVec(other, EV_ORIGIN, -180, 120, c.z);
        SetVec(other, SVF_VELOCITY, 5, 0, c.vz);
        V(other)[SVF_FLAGS].f = 0;
        Run120(floor, other);
        EXPECT_FLOAT_EQ(V(other)[EV_ORIGIN + 2].f, c.zAfter);
        EXPECT_FLOAT_EQ(V(other)[SVF_VELOCITY + 2].f, c.vzAfter);
        EXPECT_EQ((int)V(other)[SVF_FLAGS].f, FL_ONGROUND);
    }

    edict *mirror = FindClass("func_floormirror");
    ASSERT_NE(mirror, nullptr);
    V(other)[EV_MODELINDEX].f = 1;
    SetVec(other, EV_ORIGIN, -280, 120, 50);
    SetVec(other, SVF_MINS, -16, -16, -24);
    SetVec(other, SVF_MAXS, 16, 16, 32);
    // Not solid, and linked without touching triggers, so the mirror acts just once, in the direct
    // call below.
    V(other)[EV_SOLID].f = SOLID_NOT;
    SV_LinkEntity(other, 0);
    Run120(mirror, other);
    EXPECT_EQ((int)V(mirror)[EV_MOVETYPE].f, MOVETYPE_NONE);
    EXPECT_EQ((int)V(mirror)[EV_SOLID].f, SOLID_NOT);
    EXPECT_FLOAT_EQ(V(mirror)[EV_MODELINDEX].f, 1);
    EXPECT_FLOAT_EQ(V(mirror)[EV_ORIGIN].f, -280);
    // The copy hangs one body height lower, 32 + 24 = 56, and the roll of 180 turns it upside
    // down.
    EXPECT_FLOAT_EQ(V(mirror)[EV_ORIGIN + 2].f, 50 - 56);
    EXPECT_FLOAT_EQ(V(mirror)[EV_ANGLES + 2].f, 180);
}

TEST_F(Modes, ThinkersRescheduleThemselves) {
    edict *laser = Mode(9);
    Run120(laser, EDICT_NUM(0), 20);
    EXPECT_FLOAT_EQ(V(laser)[EV_NEXTTHINK].f, 20.1f);

    edict *fan = Mode(11);
    V(fan)[EV_ANGLES + 1].f = 350;
    V(fan)[SVF_AVELOCITY + 1].f = 2000;
    Run120(fan, EDICT_NUM(0), 20);
    // One run adds a hundredth of the yaw speed: 350 + 20 = 370, which wraps to 10.
    EXPECT_NEAR(V(fan)[EV_ANGLES + 1].f, 10, 0.01f);
    EXPECT_FLOAT_EQ(V(fan)[EV_NEXTTHINK].f, 20.1f);

    edict *spawner = Mode(12);
    SetVec(spawner, EV_ORIGIN, 5, 6, 7);
    SetVec(spawner, EV_ANGLES, 40, 40, 0);
    Run120(spawner, EDICT_NUM(0), 20);
    float next = V(spawner)[EV_NEXTTHINK].f;
    // The next spark comes 1 to 20 seconds after the current time of 20.
    EXPECT_TRUE(next >= 21 && next <= 40) << next;
    edict *spark = nullptr;
    // The builtin returns no entity, so the new spark is found by its mode, 13.
    for (int i = 1; i < sv.num_edicts && !spark; i++)
        if (!EDICT_NUM(i)->free && V(EDICT_NUM(i))[EV_WEAPON].f == 13) spark = EDICT_NUM(i);
    ASSERT_NE(spark, nullptr);
    PrWord *v = V(spark);
    EXPECT_STREQ(PR_GetString(v[EV_MODEL].i), "progs/fx_glare.mdl");
    EXPECT_EQ((int)v[EV_MODELINDEX].f, SV_ModelIndex("progs/fx_glare.mdl"));
    EXPECT_EQ((int)v[EV_MOVETYPE].f, MOVETYPE_BOUNCE);
    EXPECT_EQ((int)v[EV_SOLID].f, SOLID_BBOX);
    EXPECT_EQ(v[EV_THINK].i, PR_SELFCALL);
    EXPECT_EQ((int)v[EV_WEAPON].f, 13);
    EXPECT_FLOAT_EQ(v[EV_NEXTTHINK].f, 22.5f);
    EXPECT_FLOAT_EQ(v[EV_ORIGIN].f, 5);
    EXPECT_FLOAT_EQ(v[SVF_VELOCITY + 2].f, 0) << "no roll, no spread upward";
    float len = std::hypot(v[SVF_VELOCITY].f, v[SVF_VELOCITY + 1].f);
    // The random direction is brought to unit length, except that a draw of zero in both axes
    // stays zero.
    EXPECT_TRUE(len == 0 || std::fabs(len - 1) < 1e-4f) << len;
    // Its own think ends it.
    Run120(spark, EDICT_NUM(0), 22.5f);
    EXPECT_TRUE(spark->free);
}

TEST_F(Modes, BadEntitiesAreProgramErrors) {
    // A negative offset, one that does not fall on the start of an entity, and the first one past
    // the last possible entity.
    for (int32_t value : {-4, 3, MAX_EDICTS * pr_edictstride}) {
        SCOPED_TRACE(value);
        Level(kBrushes);
        pr_globals[GLOBAL_SELF].i = value;
        pr_globals[GLOBAL_OTHER].i = 0;
        std::string message;
        sys_dedicated = 0; // a dedicated host makes every recoverable error fatal
        try {
            // Called directly, because Run120 takes entity pointers and could not pass these raw
            // values.
            pr_builtins[120]();
        } catch (HostErrorException &x) {
            message = x.message;
        }
        sys_dedicated = 1;
        EXPECT_EQ(message, "Program error");
        EXPECT_NE(Output().find("bad entity value"), std::string::npos);
    }
}

TEST(EngineClasses, ClientLogicHooksRunInTheirOwnSetAndTheCallersSetComesBack) {
    Level(kBrushes, "", true);
    ASSERT_TRUE(pr_sets[PR_SET_CLOGIC].loaded);
    edict *healer = Mode(1), *other = ED_Alloc();
    V(healer)[EV_HEALTH].f = 50;
    V(other)[EV_HEALTH].f = 10;
    Run120(healer, other);
    EXPECT_EQ(pr_activeset, PR_SET_SERVER);
    EXPECT_FLOAT_EQ(ClientLogicGlobal("healer_calls")->f, 1);
    EXPECT_EQ(ClientLogicGlobal("seen_self")->i, EDICT_TO_PROG(healer));
    EXPECT_EQ(ClientLogicGlobal("seen_other")->i, EDICT_TO_PROG(other));
    EXPECT_FLOAT_EQ(V(other)[EV_HEALTH].f, 10) << "the hook heals instead of the engine";
    // Modes without a hook still act, with the client logic loaded.
    edict *ladder = Mode(0);
    Run120(ladder, other);
    EXPECT_EQ((int)V(other)[EV_MOVETYPE].f, MOVETYPE_FLYTOSS);
    // Called while another set is active, that set is active afterwards.
    PR_SelectProgSet(PR_SET_CLOGIC);
    // The hook's set is already active here, so the builtin must restore the set it found, not
    // simply go back to the server's.
    Run120(healer, other);
    EXPECT_EQ(pr_activeset, PR_SET_CLOGIC);
    PR_SelectProgSet(PR_SET_SERVER);
    EXPECT_FLOAT_EQ(ClientLogicGlobal("healer_calls")->f, 2);
    // Removes the file so that a later level start does not load these hooks.
    WriteClientLogic(false);
}

} // namespace
