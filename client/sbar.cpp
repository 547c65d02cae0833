// The status bar: the inventory bar, the main bar with armor, face, health and ammunition, the
// scoreboard line, frag boxes, the side ranking and the ranking overlay of deathmatch, the
// intermission screens, and the pictures of the two add-on games.
#include "client.h"
#include "render.h"
#include "render/draw.h"
#include "render/screen.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Turns the client state in cl into the status bar, the score views and the intermission screens.
// Sbar_Startup has to run before the first draw: it gives the pictures their names and, without a
// hook, loads them. Sbar_DrawStatus then chooses the parts to show and calls the functions that
// draw them. Their output passes through a few small helpers, which hand an item to sbar_drawHook
// when it is set and otherwise call the 2D layer. The frag views share sb_fragorder and
// sb_fragcount, so they call Sbar_SortFrags before reading them.
void (*sbar_drawHook)(const SbarDrawItem &item);

int sb_showscores;
// The first sb_fragcount entries are scoreboard slots, highest frags first, as of the last
// Sbar_SortFrags; entries beyond that are stale.
int sb_fragorder[MAX_SCOREBOARD];
int sb_fragcount;
static int sb_started;

// The first index picks the plain or the "anum" set; entries 0 to 9 are the digits and 10 is the
// minus sign.
static SbarPic sb_nums[2][11];
static SbarPic sb_colon, sb_slash;
// Rows are 0 for owned, 1 for active and 2 to 6 for the pickup flash, as Sbar_WeaponRow returns
// them. Columns follow item bits 0 to 6.
static SbarPic sb_weapons[7][7];
static SbarPic sb_ammo[4];
static SbarPic sb_armor[3];
static SbarPic sb_items[6];
static SbarPic sb_sigil[4];
static SbarPic sb_faces[5][2]; // by health step, normal and pain
static SbarPic sb_face_invis, sb_face_invuln, sb_face_invis_invuln, sb_face_quad;
static SbarPic sb_sbar, sb_ibar, sb_scorebar;
// Same rows as sb_weapons, but the columns do not follow item bits; Sbar_DrawInventory picks them
// case by case.
static SbarPic hsb_weapons[7][5];
static SbarPic hsb_items[2];
static SbarPic rsb_invbar[2];
static SbarPic rsb_weapons[5];
static SbarPic rsb_items[2];
static SbarPic rsb_teambord;
static SbarPic rsb_ammo[3];

// The cvars of the renderer and the client start-up, found by name once they exist.
struct SbarCvar {
    const char *name;
    float fallback; // the registered default, used until the cvar exists
    Cvar *var;
    float value() {
        // A failed look-up is tried again at the next call; once found, the pointer is kept and
        // the name is not searched for again.
        if (!var) var = Cvar_Find(name);
        return var ? var->value : fallback;
    }
};
static SbarCvar sbar_alpha{"sbar_alpha", 0}, sbar_weaponsalpha{"sbar_weaponsalpha", 0.5f},
    mod_hdigits{"mod_hdigits", 3}, mod_kiu{"mod_kiu", 0}, mod_prydon{"mod_prydon", 0};

// The alpha of the bars, numbers, icons and faces. The default 0 means "not translucent": the 2D
// layer draws in the replace environment, where a picture without transparent pixels (the bars
// themselves) takes its alpha from the colour, so a literal 0 hid the bar while the digits, which
// carry their own alpha, still showed.
static float Sbar_BarAlpha() {
    float alpha = sbar_alpha.value();
    return alpha == 0 ? 1 : alpha;
}

// ---------------------------------------------------------------------------------------------
// Drawing through the 2D layer (or the hook).

static void Sbar_Name(SbarPic &p, const char *fmt, ...) SV_PRINTF(2, 3);
// Cuts the name to the size of its field and clears the picture, so an entry that is named but not
// loaded draws nothing.
static void Sbar_Name(SbarPic &p, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(p.name, sizeof p.name, fmt, ap);
    va_end(ap);
    p.pic = nullptr;
}

// The hook takes the place of the drawing here and gets the name even when no picture is loaded.
static void Sbar_PicAt(const SbarPic &p, int x, int y, float alpha) {
    if (sbar_drawHook) {
        sbar_drawHook({SbarDrawItem::Picture, p.name, x, y, 0, 0, 0, alpha});
        return;
    }
    if (p.pic) Draw_PicAlpha(p.pic, x, y, alpha);
}

static void Sbar_CachedPicAt(const char *path, int x, int y) {
    if (sbar_drawHook) {
        sbar_drawHook({SbarDrawItem::Picture, path, x, y, 0, 0, 0, 1});
        return;
    }
    if (Pic *pic = Draw_CachePic(path)) Draw_PicAt(pic, x, y);
}

// With the hook set the picture is not loaded and its width counts as 0, so centred pictures are
// reported at the middle of their space, not at their real left edge.
static int Sbar_CachedPicWidth(const char *path) {
    if (sbar_drawHook) return 0;
    Pic *p = Draw_CachePic(path);
    return p ? p->width : 0;
}

static void Sbar_Glyph(int c, int x, int y) {
    if (sbar_drawHook) {
        sbar_drawHook({SbarDrawItem::Glyph, nullptr, x, y, 8, 8, c, 1});
        return;
    }
    Draw_Glyph(c, x, y);
}

static void Sbar_Fill(int color, int x, int y, int w, int h) {
    if (sbar_drawHook) {
        sbar_drawHook({SbarDrawItem::Fill, nullptr, x, y, w, h, color, 1});
        return;
    }
    Draw_FillPalette(color, x, y, w, h);
}

// With gametype 1 the bar sits at the left edge, which leaves room from x 324 on for the side
// ranking. Otherwise it is centred: at a width of 640 it starts at 160.
static int Sbar_XStart() {
    return cl.gametype == 1 ? 0 : (vid.width - 320) / 2;
}

// Bar coordinates: y 0 is the top of the main bar, 24 above the screen's bottom, and y -24 the top
// of the inventory bar.
static void Sbar_PicRel(const SbarPic &p, int x, int y, float alpha) {
    Sbar_PicAt(p, Sbar_XStart() + x, vid.height - 24 + y, alpha);
}

static void Sbar_StringRel(int x, int y, const char *text) {
    // The cast keeps characters above 127 from turning into negative glyph numbers where char is
    // signed.
    for (; *text; text++, x += 8)
        Sbar_Glyph((unsigned char)*text, Sbar_XStart() + x, vid.height - 24 + y);
}

static void Sbar_StringAt(int x, int y, const char *text) {
    for (; *text; text++, x += 8)
        Sbar_Glyph((unsigned char)*text, x, y);
}

// "%3i" cut to its first three characters, so a wide number cannot run past its box.
static void Sbar_Frags3(char out[4], int value) {
    char text[16];
    snprintf(text, sizeof text, "%3i", value);
    // "%3i" yields at least three characters, so the copied bytes are all set: 7 becomes "  7" and
    // 1234 becomes "123".
    memcpy(out, text, 3);
    out[3] = 0;
}

// The high four bits pick one of 16 palette rows of 16 entries, and 8 moves to the middle of the
// row. For colors 0x4D the top is 64 + 8 = 72, and Sbar_BottomColor gives 13 * 16 + 8 = 216.
static int Sbar_TopColor(int colors) {
    return (colors & 0xF0) + 8;
}

static int Sbar_BottomColor(int colors) {
    return (colors & 0x0F) * 16 + 8;
}

// ---------------------------------------------------------------------------------------------
// Start-up.

static void Sbar_ShowScores_f() {
    // Stays set until "-showscores" runs, so the scores show for as long as the key is held.
    sb_showscores = 1;
}

static void Sbar_HideScores_f() {
    sb_showscores = 0;
}

// Kept apart from loading, since the hook needs the names even when no picture is loaded.
static void Sbar_NamePictures() {
    for (int i = 0; i < 10; i++) {
        Sbar_Name(sb_nums[0][i], "num_%i", i);
        Sbar_Name(sb_nums[1][i], "anum_%i", i);
    }
    Sbar_Name(sb_nums[0][10], "num_minus");
    Sbar_Name(sb_nums[1][10], "anum_minus");
    Sbar_Name(sb_colon, "num_colon");
    Sbar_Name(sb_slash, "num_slash");

    static const char *const weapons[7] = {"shotgun", "sshotgun", "nailgun", "snailgun",
                                           "rlaunch", "srlaunch", "lightng"};
    for (int i = 0; i < 7; i++) {
        Sbar_Name(sb_weapons[0][i], "inv_%s", weapons[i]);
        Sbar_Name(sb_weapons[1][i], "inv2_%s", weapons[i]);
        // Rows 2 to 6 take the flash frames "inva1_" to "inva5_", which is why the row is 2 + f
        // and the name f + 1.
        for (int f = 0; f < 5; f++)
            Sbar_Name(sb_weapons[2 + f][i], "inva%i_%s", f + 1, weapons[i]);
    }
    static const char *const ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
    for (int i = 0; i < 4; i++)
        Sbar_Name(sb_ammo[i], "%s", ammo[i]);
    for (int i = 0; i < 3; i++)
        Sbar_Name(sb_armor[i], "sb_armor%i", i + 1);
    static const char *const items[6] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
    for (int i = 0; i < 6; i++)
        Sbar_Name(sb_items[i], "%s", items[i]);
    for (int i = 0; i < 4; i++)
        Sbar_Name(sb_sigil[i], "sb_sigil%i", i + 1);
    // Health step and file number run in opposite directions: step 0, the lowest health, gets
    // "face5" and step 4 gets "face1".
    for (int step = 0; step < 5; step++) {
        Sbar_Name(sb_faces[step][0], "face%i", 5 - step);
        Sbar_Name(sb_faces[step][1], "face_p%i", 5 - step);
    }
    Sbar_Name(sb_face_invis, "face_invis");
    Sbar_Name(sb_face_invuln, "face_invul2");
    Sbar_Name(sb_face_invis_invuln, "face_inv2");
    Sbar_Name(sb_face_quad, "face_quad");
    Sbar_Name(sb_sbar, "sbar");
    Sbar_Name(sb_ibar, "ibar");
    Sbar_Name(sb_scorebar, "scorebar");

    static const char *const hweapons[5] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
    for (int i = 0; i < 5; i++) {
        Sbar_Name(hsb_weapons[0][i], "inv_%s", hweapons[i]);
        Sbar_Name(hsb_weapons[1][i], "inv2_%s", hweapons[i]);
        for (int f = 0; f < 5; f++)
            Sbar_Name(hsb_weapons[2 + f][i], "inva%i_%s", f + 1, hweapons[i]);
    }
    Sbar_Name(hsb_items[0], "sb_wsuit");
    Sbar_Name(hsb_items[1], "sb_eshld");

    Sbar_Name(rsb_invbar[0], "r_invbar1");
    Sbar_Name(rsb_invbar[1], "r_invbar2");
    static const char *const rweapons[5] = {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
    for (int i = 0; i < 5; i++)
        Sbar_Name(rsb_weapons[i], "%s", rweapons[i]);
    Sbar_Name(rsb_items[0], "r_shield1");
    Sbar_Name(rsb_items[1], "r_agrav1");
    Sbar_Name(rsb_teambord, "r_teambord");
    static const char *const rammo[3] = {"r_ammolava", "r_ammomulti", "r_ammoplasma"};
    for (int i = 0; i < 3; i++)
        Sbar_Name(rsb_ammo[i], "%s", rammo[i]);
}

// Takes a run of neighbouring entries, so a two-dimensional array is passed by its first element
// and its full size, such as 2 * 11 = 22 for sb_nums. The names must already be set.
static void Sbar_Load(SbarPic *p, int count) {
    for (int i = 0; i < count; i++)
        p[i].pic = Draw_WadPic(p[i].name);
}

void Sbar_Startup() {
    // A second call does nothing, so the pictures are not loaded again and the commands are not
    // added twice.
    if (sb_started) return;
    sb_started = 1;
    Sbar_NamePictures();
    // A hook set at this point means no pictures are loaded. Taking it away later would leave the
    // bar's named pictures undrawn, as their pointers stay null.
    if (!sbar_drawHook) {
        Sbar_Load(&sb_nums[0][0], 22);
        Sbar_Load(&sb_colon, 1);
        Sbar_Load(&sb_slash, 1);
        Sbar_Load(&sb_weapons[0][0], 49);
        Sbar_Load(sb_ammo, 4);
        Sbar_Load(sb_armor, 3);
        Sbar_Load(sb_items, 6);
        Sbar_Load(sb_sigil, 4);
        Sbar_Load(&sb_faces[0][0], 10);
        for (SbarPic *p : {&sb_face_invis, &sb_face_invuln, &sb_face_invis_invuln, &sb_face_quad, &sb_sbar,
                           &sb_ibar, &sb_scorebar})
            Sbar_Load(p, 1);
        // The add-on pictures are loaded just for the game that uses them; the drawing code tests
        // the same flags.
        if (com_sombrel) {
            Sbar_Load(&hsb_weapons[0][0], 35);
            Sbar_Load(hsb_items, 2);
        }
        if (com_wayfar) {
            Sbar_Load(rsb_invbar, 2);
            Sbar_Load(rsb_weapons, 5);
            Sbar_Load(rsb_items, 2);
            Sbar_Load(&rsb_teambord, 1);
            Sbar_Load(rsb_ammo, 3);
        }
    }
    Cmd_AddCommand("+showscores", Sbar_ShowScores_f);
    Cmd_AddCommand("-showscores", Sbar_HideScores_f);
}

// ---------------------------------------------------------------------------------------------
// Numbers.

static void Sbar_BigNumber(int digits, int x, int y, int value, int color, bool relative) {
    // A server sets the digit count through mod_hdigits; the text buffer bounds it.
    if (digits < 1) digits = 1;
    if (digits > 10) digits = 10;
    color = color ? 1 : 0;
    char text[16];
    int length = snprintf(text, sizeof text, "%d", value);
    const char *p = text;
    // A number too long for its box loses its leading characters: 1234 in three digits shows 234.
    if (length > digits) {
        p += length - digits;
        length = digits;
    }
    // Right-aligns a short number, with 24 per digit: 7 in a box of three moves 48 to the right.
    if (length < digits) x += (digits - length) * 24;
    for (; *p; p++, x += 24) {
        // The minus sign is tested first because subtracting '0' from it would give a negative
        // index.
        const SbarPic &pic = *p == '-' ? sb_nums[color][10] : sb_nums[color][*p - '0'];
        // Numbers on the bar follow the bar's alpha; those on the intermission screen are opaque.
        if (relative)
            Sbar_PicRel(pic, x, y, Sbar_BarAlpha());
        else
            Sbar_PicAt(pic, x, y, 1);
    }
}

void Sbar_DrawBigNumber(int digits, int x, int y, int value, int color) {
    Sbar_BigNumber(digits, x, y, value, color, true);
}

void Sbar_DrawBigNumberAbsolute(int digits, int x, int y, int value, int color) {
    Sbar_BigNumber(digits, x, y, value, color, false);
}

// ---------------------------------------------------------------------------------------------
// Frags.

static int Sbar_ScoreSlots() {
    // Without a scoreboard the count is 0, so the loops built on it don't touch the null pointer.
    // The cap matches the size of sb_fragorder.
    if (!cl.scores) return 0;
    int n = cl.maxclients;
    if (n < 0) n = 0;
    if (n > MAX_SCOREBOARD) n = MAX_SCOREBOARD;
    return n;
}

// The local player's scoreboard slot, or -1: the view entity comes from the server.
static int Sbar_LocalSlot() {
    // Entity numbers of players start at 1 and scoreboard slots at 0.
    int slot = cl.viewentity - 1;
    return slot >= 0 && slot < Sbar_ScoreSlots() ? slot : -1;
}

void Sbar_SortFrags() {
    // Rebuilds the order from scratch, so players who joined or left since the last call are
    // accounted for. An empty name marks an unused slot, which is left out.
    sb_fragcount = 0;
    int slots = Sbar_ScoreSlots();
    for (int i = 0; i < slots; i++)
        if (cl.scores[i].name[0]) sb_fragorder[sb_fragcount++] = i;
    // Bubble sort, highest frags first. The strict comparison leaves equal scores in slot order:
    // frags 5, 9, 5 in slots 0, 1, 2 give the order 1, 0, 2.
    for (int i = 0; i < sb_fragcount; i++)
        for (int j = 0; j < sb_fragcount - 1 - i; j++)
            if (cl.scores[sb_fragorder[j]].frags < cl.scores[sb_fragorder[j + 1]].frags) {
                int k = sb_fragorder[j];
                sb_fragorder[j] = sb_fragorder[j + 1];
                sb_fragorder[j + 1] = k;
            }
}

static void Sbar_DrawFrags() {
    Sbar_SortFrags();
    int local = Sbar_LocalSlot();
    int x = Sbar_XStart() + 194;
    // Room for the four leading players, 32 apart, above the right part of the inventory bar.
    for (int k = 0; k < sb_fragcount && k < 4; k++, x += 32) {
        const ScoreboardEntry &s = cl.scores[sb_fragorder[k]];
        Sbar_Fill(Sbar_TopColor(s.colors), x, vid.height - 47, 28, 4);
        Sbar_Fill(Sbar_BottomColor(s.colors), x, vid.height - 43, 28, 3);
        char num[4];
        Sbar_Frags3(num, s.frags);
        for (int c = 0; c < 3; c++)
            Sbar_Glyph((unsigned char)num[c], x + 2 + 8 * c, vid.height - 48);
        // Glyphs 16 and 17 on either side of the number mark the local player.
        if (sb_fragorder[k] == local) {
            Sbar_Glyph(16, x - 4, vid.height - 48);
            Sbar_Glyph(17, x + 22, vid.height - 48);
        }
    }
}

static void Sbar_DrawSideRanking() {
    // The list starts at x 324, just past a bar at the left edge, and needs a screen of at least
    // 512 for the names.
    if (vid.width < 512 || !sb_lines) return;
    int lines = sb_lines / 8;
    if (lines < 3) return;
    Sbar_SortFrags();
    int local = Sbar_LocalSlot();
    int first = 0;
    // Starts the list half its length above the local player. With sb_lines 48 there are 6 lines,
    // so a player at place 5 gives a start of 2. If the local player isn't in the list, it starts
    // at the top.
    for (int i = 0; i < sb_fragcount; i++)
        if (sb_fragorder[i] == local) {
            first = i - lines / 2;
            break;
        }
    // Pulls the start back so the list doesn't begin too near its end. The test against 0 must
    // come second: three players and 6 lines give -3 here.
    if (first > sb_fragcount - lines) first = sb_fragcount - lines;
    if (first < 0) first = 0;
    int y = vid.height - sb_lines;
    for (int i = first; i < sb_fragcount && y < vid.height - 8; i++) {
        const ScoreboardEntry &s = cl.scores[sb_fragorder[i]];
        if (!s.name[0]) continue;
        Sbar_Fill(Sbar_TopColor(s.colors), 324, y + 1, 40, 3);
        Sbar_Fill(Sbar_BottomColor(s.colors), 324, y + 4, 40, 4);
        char num[4];
        Sbar_Frags3(num, s.frags);
        for (int c = 0; c < 3; c++)
            Sbar_Glyph((unsigned char)num[c], 332 + 8 * c, y);
        if (sb_fragorder[i] == local) {
            Sbar_Glyph(16, 324, y);
            Sbar_Glyph(17, 356, y);
        }
        char name[sizeof s.name];
        snprintf(name, sizeof name, "%s", s.name);
        Sbar_StringAt(372, y, name);
        y += 8;
    }
}

static void Sbar_DrawRankingOverlay() {
    // Computed directly, as Sbar_XStart returns 0 for gametype 1 and this list is centred on the
    // screen.
    int x0 = (vid.width - 320) / 2;
    Sbar_CachedPicAt("gfx/ranking.lmp", x0 + (320 - Sbar_CachedPicWidth("gfx/ranking.lmp")) / 2, 8);
    Sbar_SortFrags();
    int local = Sbar_LocalSlot();
    int y = 40;
    for (int i = 0; i < sb_fragcount; i++, y += 10) {
        const ScoreboardEntry &s = cl.scores[sb_fragorder[i]];
        Sbar_Fill(Sbar_TopColor(s.colors), x0 + 80, y, 40, 4);
        Sbar_Fill(Sbar_BottomColor(s.colors), x0 + 80, y + 4, 40, 4);
        char num[4];
        Sbar_Frags3(num, s.frags);
        for (int c = 0; c < 3; c++)
            Sbar_Glyph((unsigned char)num[c], x0 + 88 + 8 * c, y);
        // Glyph 12 to the left of the colour box marks the local player.
        if (sb_fragorder[i] == local) Sbar_Glyph(12, x0 + 72, y);
        char name[sizeof s.name];
        snprintf(name, sizeof name, "%s", s.name);
        Sbar_StringAt(x0 + 144, y, name);
    }
}

static void Sbar_DrawSoloScores() {
    char text[64];
    // The second number of each pair comes from the same stats as the second number on the
    // intermission screen.
    snprintf(text, sizeof text, "Monsters:%3i /%3i", cl.stats[STAT_MONSTERS], cl.stats[12]);
    Sbar_StringAt(Sbar_XStart() + 8, vid.height - 20, text);
    snprintf(text, sizeof text, "Secrets :%3i /%3i", cl.stats[STAT_SECRETS], cl.stats[11]);
    Sbar_StringAt(Sbar_XStart() + 8, vid.height - 12, text);
    int minutes = Q_FloatToInt(cl.time / 60);
    // Seconds are what is left after the whole minutes, printed as two separate digits to keep the
    // leading zero: a time of 125 shows as 2:05.
    int seconds = Q_FloatToInt(cl.time - minutes * 60.0);
    snprintf(text, sizeof text, "Time :%3i:%i%i", minutes, seconds / 10, seconds % 10);
    Sbar_StringAt(Sbar_XStart() + 184, vid.height - 20, text);
    // The length is bounded by the array, so a level name that fills it without a terminator is
    // still read correctly. The copy has one byte more for the terminator.
    int length = (int)strnlen(cl.levelname, sizeof cl.levelname);
    char name[sizeof cl.levelname + 1];
    memcpy(name, cl.levelname, (size_t)length);
    name[length] = 0;
    // Centres the name on x 232: a character is 8 wide, so half the text is 4 per character.
    Sbar_StringAt(Sbar_XStart() + 232 - 4 * length, vid.height - 12, name);
}

// ---------------------------------------------------------------------------------------------
// The inventory bar.

// The flash row of a weapon picked up within the last second, else its owned or active row.
// A pickup time ahead of the client time (a clock reset) counts as long ago.
static int Sbar_WeaponRow(int bit, int activeValue) {
    // The flash counter runs in tenths of a second, and the modulo plays the five flash rows twice
    // within the second: 0.72 seconds gives 7, then 7 % 5 + 2 = row 4. A negative age is turned
    // into 10, which fails the range test and falls through to the owned or active row.
    double since = cl.time - cl.item_gettime[bit];
    int flash = since < 0 ? 10 : Q_FloatToInt(since * 10);
    if (flash >= 0 && flash < 10) return flash % 5 + 2;
    return cl.stats[STAT_ACTIVEWEAPON] == activeValue ? 1 : 0;
}

static void Sbar_DrawInventory() {
    // An active weapon value of 4096 or more selects the first of the two bars; lower ones get the
    // second.
    if (com_wayfar)
        Sbar_PicRel(cl.stats[STAT_ACTIVEWEAPON] >= 4096 ? rsb_invbar[0] : rsb_invbar[1], 0, -24,
                    Sbar_BarAlpha());
    else
        Sbar_PicRel(sb_ibar, 0, -24, Sbar_BarAlpha());

    // The bit that says a weapon is owned is also its value as the active weapon, so the loop
    // index gives the flag, the picture column and the position.
    for (int i = 0; i < 7; i++)
        if (cl.items & (1 << i))
            Sbar_PicRel(sb_weapons[Sbar_WeaponRow(i, 1 << i)][i], 24 * i, -16, sbar_weaponsalpha.value());

    if (com_sombrel) {
        // The order matters: bit 4 has to be handled before bit 16, because it sets grenadeFlash,
        // which the later one reads.
        static const int bits[4] = {23, 7, 4, 16};
        bool grenadeFlash = false;
        for (int i = 0; i < 4; i++) {
            int bit = bits[i];
            if (!(cl.items & (1 << bit))) continue;
            int row = Sbar_WeaponRow(bit, 1 << bit);
            float alpha = Sbar_BarAlpha();
            if (i < 2) {
                Sbar_PicRel(hsb_weapons[row][i], 176 + 24 * i, -16, alpha);
            } else if (i == 2) {
                // Bits 4 and 16 share the slot at x 96, where the base loop has already drawn the
                // picture for bit 4. This case draws over it just when both are owned and the
                // weapon of bit 4 is active or flashing.
                if ((cl.items & 0x10000) && row != 0) {
                    Sbar_PicRel(hsb_weapons[row][2], 96, -16, alpha);
                    grenadeFlash = true;
                }
            } else if (cl.items & 0x10) {
                // With both owned, the picture of bit 16 gives way if the other was drawn above.
                // With bit 16 alone, the last column is used instead.
                if (!grenadeFlash) Sbar_PicRel(row ? hsb_weapons[row][3] : hsb_weapons[0][3], 96, -16, alpha);
            } else {
                Sbar_PicRel(hsb_weapons[row][4], 96, -16, alpha);
            }
        }
    }

    // These are drawn over the base weapon slots from x 48 on, and just for the active weapon:
    // value 4096 is the first, 8192 the second at x 72.
    if (com_wayfar && cl.stats[STAT_ACTIVEWEAPON] >= 4096)
        for (int i = 0; i < 5; i++)
            if ((4096 << i) == cl.stats[STAT_ACTIVEWEAPON])
                Sbar_PicRel(rsb_weapons[i], 48 + 24 * i, -16, Sbar_BarAlpha());

    bool kiu = mod_kiu.value() != 0;
    if (!kiu)
        for (int i = 0; i < 4; i++) {
            char num[4];
            Sbar_Frags3(num, cl.stats[STAT_SHELLS + i]);
            // Subtracting 30 maps the digits to glyphs 18 to 27, so '7' (55) becomes 25. Spaces
            // are skipped because they would map to glyph 2.
            for (int c = 0; c < 3; c++)
                if (num[c] != ' ')
                    Sbar_Glyph(num[c] - 30, Sbar_XStart() + 48 * i + 10 + 8 * c, vid.height - 48);
        }

    if (!kiu)
        for (int d = 0; d < 6; d++) {
            // For this game Sbar_DrawMainBar shows the first two items itself, at x 209.
            if (com_sombrel && d < 2) continue;
            if (cl.items & (1 << (17 + d))) Sbar_PicRel(sb_items[d], 192 + 16 * d, -16, Sbar_BarAlpha());
        }

    // The three branches share the space from x 288 on, so at most one set of pictures is drawn
    // there.
    if (com_sombrel) {
        for (int i = 0; i < 2; i++)
            if (cl.items & (1 << (24 + i))) Sbar_PicRel(hsb_items[i], 288 + 16 * i, -16, Sbar_BarAlpha());
    } else if (com_wayfar) {
        for (int i = 0; i < 2; i++)
            if (cl.items & (1 << (29 + i))) Sbar_PicRel(rsb_items[i], 288 + 16 * i, -16, Sbar_BarAlpha());
    } else if (!kiu) {
        for (int i = 0; i < 4; i++)
            if (cl.items & (1 << (28 + i))) Sbar_PicRel(sb_sigil[i], 288 + 8 * i, -16, Sbar_BarAlpha());
    }
}

// ---------------------------------------------------------------------------------------------
// The main bar.

static void Sbar_DrawFace() {
    float alpha = Sbar_BarAlpha();
    // For teamplay values between 3 and 7, both ends excluded, a box with the player's colours and
    // frags takes the place of the face.
    if (com_wayfar && cl.maxclients > 1 && teamplay.value > 3 && teamplay.value < 7) {
        Sbar_PicRel(rsb_teambord, 112, 0, alpha);
        int slot = Sbar_LocalSlot();
        // Without a valid slot there are no colours or frags to show, so the empty box remains.
        if (slot < 0) return;
        const ScoreboardEntry &s = cl.scores[slot];
        int top = Sbar_TopColor(s.colors);
        Sbar_Fill(top, Sbar_XStart() + 113, vid.height - 21, 22, 9);
        Sbar_Fill(Sbar_BottomColor(s.colors), Sbar_XStart() + 113, vid.height - 12, 22, 9);
        char num[4];
        Sbar_Frags3(num, s.frags);
        for (int c = 0; c < 3; c++) {
            int x = Sbar_XStart() + 113 + 7 * c + 4;
            // Top colour 8 comes from palette row 0. Digits on it use the glyphs shifted by 30, as
            // in the ammunition counts, while other colours get the plain characters.
            if (top == 8) {
                if (num[c] != ' ') Sbar_Glyph(num[c] - 30, x, vid.height - 24 + 3);
            } else {
                Sbar_Glyph((unsigned char)num[c], x, vid.height - 24 + 3);
            }
        }
        return;
    }
    const SbarPic *face;
    // The test for both bits must come first, or one of the single tests below would catch the
    // pair. After it, 0x400000 wins over either bit alone.
    if ((cl.items & 0x80000) && (cl.items & 0x100000))
        face = &sb_face_invis_invuln;
    else if (cl.items & 0x400000)
        face = &sb_face_quad;
    else if (cl.items & 0x80000)
        face = &sb_face_invis;
    else if (cl.items & 0x100000)
        face = &sb_face_invuln;
    else {
        int health = cl.stats[STAT_HEALTH];
        // One step is 20 points of health: 64 gives 3.2, so step 3, named "face2". Values from 100
        // up go straight to 4, and the clamps keep negative health inside the table.
        int step = health >= 100 ? 4 : Q_FloatToInt(health * 0.05);
        if (step < 0) step = 0;
        if (step > 4) step = 4;
        // The second face of the pair shows until the client time passes faceanimtime.
        face = &sb_faces[step][cl.faceanimtime >= cl.time ? 1 : 0];
    }
    Sbar_PicRel(*face, 112, 0, alpha);
}

static void Sbar_DrawMainBar() {
    float alpha = Sbar_BarAlpha();
    bool kiu = mod_kiu.value() != 0;
    // The background goes first, since the numbers and icons below are drawn on top of it.
    Sbar_PicRel(sb_sbar, 0, 0, alpha);
    if (com_sombrel) {
        if (cl.items & 0x20000) Sbar_PicRel(sb_items[0], 209, 3, alpha);
        if (cl.items & 0x40000) Sbar_PicRel(sb_items[1], 209, 12, alpha);
    }

    int armor = cl.stats[STAT_ARMOR];
    // While this bit is set, a fixed 666 in the second digit set replaces the armor value, and the
    // disc picture takes the place of the armor icon.
    if (cl.items & 0x100000) {
        Sbar_DrawBigNumber(3, 24, 0, 666, 1);
        if (sbar_drawHook)
            sbar_drawHook({SbarDrawItem::Picture, "disc", Sbar_XStart(), vid.height - 24, 0, 0, 0, alpha});
        else if (draw_disc)
            Draw_PicAlpha(draw_disc, Sbar_XStart(), vid.height - 24, alpha);
    } else if (com_wayfar) {
        // A value of 25 or less passes 1 as the colour and so picks the "anum" digits; health
        // works the same way, and ammunition from 10 down.
        Sbar_DrawBigNumber(3, 24, 0, armor, armor <= 25);
        // Tested from the highest bit down, so one icon at most is drawn. This game uses other
        // armor bits than the branch below.
        if (cl.items & 0x2000000)
            Sbar_PicRel(sb_armor[2], 0, 0, alpha);
        else if (cl.items & 0x1000000)
            Sbar_PicRel(sb_armor[1], 0, 0, alpha);
        else if (cl.items & 0x800000)
            Sbar_PicRel(sb_armor[0], 0, 0, alpha);
    } else {
        if (!kiu) Sbar_DrawBigNumber(3, 24, 0, armor, armor <= 25);
        if (cl.items & 0x8000)
            Sbar_PicRel(sb_armor[2], 0, 0, alpha);
        else if (cl.items & 0x4000)
            Sbar_PicRel(sb_armor[1], 0, 0, alpha);
        else if (cl.items & 0x2000)
            Sbar_PicRel(sb_armor[0], 0, 0, alpha);
    }

    if (!kiu) Sbar_DrawFace();

    int health = cl.stats[STAT_HEALTH];
    // The digit count comes from a cvar and may be out of range; Sbar_BigNumber limits it to 1 to
    // 10.
    Sbar_DrawBigNumber(Q_FloatToInt(mod_hdigits.value()), 136, 0, health, health <= 25);

    if (com_wayfar) {
        // The first four bits belong to sb_ammo and the other three to rsb_ammo, hence the i - 4.
        // The first match ends the loop, as there is one icon position.
        static const int bits[7] = {0x80, 0x100, 0x200, 0x400, 0x4000000, 0x8000000, 0x10000000};
        for (int i = 0; i < 7; i++)
            if (cl.items & bits[i]) {
                Sbar_PicRel(i < 4 ? sb_ammo[i] : rsb_ammo[i - 4], 224, 0, alpha);
                break;
            }
    } else if (!kiu) {
        for (int i = 0; i < 4; i++)
            if (cl.items & (0x100 << i)) {
                Sbar_PicRel(sb_ammo[i], 224, 0, alpha);
                break;
            }
    }
    int ammo = cl.stats[STAT_AMMO];
    if (!kiu) Sbar_DrawBigNumber(3, 248, 0, ammo, ammo <= 10);

    // At y -8 the texts lie in the row directly above the main bar.
    if (mod_prydon.value() != 0) {
        Sbar_StringRel(264, -8, "{ Mana }");
        Sbar_StringRel(120, -8, "{ Life }");
        Sbar_StringRel(8, -8, "{ Ammo }");
    }
}

void Sbar_DrawStatus() {
    // A console that covers the whole height hides the bar, so nothing is drawn.
    if (console_height >= vid.height) return;
    // The main bar takes 24 lines; more than that means there is room for the inventory bar above
    // it.
    if (sb_lines > 24) {
        Sbar_DrawInventory();
        if (cl.maxclients != 1) Sbar_DrawFrags();
    }
    // Scores, requested or shown because the player is dead, replace the main bar, and they appear
    // even when sb_lines is 0.
    if (sb_showscores || cl.stats[STAT_HEALTH] <= 0) {
        Sbar_PicRel(sb_scorebar, 0, 0, Sbar_BarAlpha());
        Sbar_DrawSoloScores();
        if (cl.gametype == 1) Sbar_DrawRankingOverlay();
    } else if (sb_lines) {
        Sbar_DrawMainBar();
    }
    if (cl.gametype == 1 && vid.width > 320) Sbar_DrawSideRanking();
}

// ---------------------------------------------------------------------------------------------
// Intermission.

void Sbar_DrawLevelComplete() {
    // Deathmatch has no level totals to show, so the ranking stands in for the whole screen.
    if (cl.gametype == 1) {
        Sbar_DrawRankingOverlay();
        return;
    }
    int cx = vid.width / 2, cy = vid.height / 2;
    Sbar_CachedPicAt("gfx/complete.lmp", cx - 94, cy - 96);
    Sbar_CachedPicAt("gfx/inter.lmp", cx - 160, cy - 64);

    // A negative time is shown as 0; otherwise the remainder below could be negative and index
    // outside the digit pictures.
    int total = cl.completed_time < 0 ? 0 : cl.completed_time;
    int minutes = total / 60;
    int seconds = total - minutes * 60;
    // Minutes go through the number routine, but the seconds are drawn digit by digit to keep the
    // leading zero: 125 gives 2, then 0 and 5.
    Sbar_DrawBigNumberAbsolute(3, cx, cy - 56, minutes, 0);
    Sbar_PicAt(sb_colon, cx + 74, cy - 56, 1);
    Sbar_PicAt(sb_nums[0][seconds / 10], cx + 86, cy - 56, 1);
    Sbar_PicAt(sb_nums[0][seconds % 10], cx + 106, cy - 56, 1);

    Sbar_DrawBigNumberAbsolute(3, cx, cy - 16, cl.stats[STAT_SECRETS], 0);
    // Three digits of 24 end at 72, so the slash follows directly, and the second number starts 8
    // further on.
    Sbar_PicAt(sb_slash, cx + 72, cy - 16, 1);
    Sbar_DrawBigNumberAbsolute(3, cx + 80, cy - 16, cl.stats[11], 0);

    Sbar_DrawBigNumberAbsolute(3, cx, cy + 24, cl.stats[STAT_MONSTERS], 0);
    Sbar_PicAt(sb_slash, cx + 72, cy + 24, 1);
    Sbar_DrawBigNumberAbsolute(3, cx + 80, cy + 24, cl.stats[12], 0);
}

void Sbar_DrawFinalePlaque() {
    Sbar_CachedPicAt("gfx/finale.lmp", (vid.width - Sbar_CachedPicWidth("gfx/finale.lmp")) / 2, 16);
}
