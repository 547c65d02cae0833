// Chat macros, message triggers, event aliases and location files. The expander fills "%" codes and
// "$" names of a chat line from the player's state; the triggers run aliases when the server prints
// a text or the player dies or respawns; location files name the places of a map.
#include "client/cl_macros.h"
#include "client/cl_parse.h"
#include "client/client.h"
#include "model/model.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Expands the codes in chat lines, runs console aliases on server texts and on deaths and
// respawns, and names places from a location file. CL_ParseMacroString copies a line into a static
// buffer and asks PercentCode, GlyphCode or the cmd_macros list for each code's replacement. Place
// names come from cl_locs, which CL_LoadLocFile fills and NearestLocation searches.
// CL_CheckHealthTriggers stores the place and time of a death, which later expansions read back.
// Macro results sit in shared buffers, so a caller has to copy one text before asking for the
// next.
ChatMacro *cmd_macros;
MessageTrigger *cl_triggerlist;
LocEntry cl_locs[MAX_LOC_ENTRIES];
// Entries of cl_locs below this index are valid. Setting it to 0 empties the table without
// touching the entries.
int cl_numlocs;
// Starts at 0, so the first positive health passed to CL_CheckHealthTriggers counts as a respawn.
int cl_lasthealth;
// Whole seconds of host_realtime, where 0 stands for no death so far.
int cl_deathtime;
// A copy of the name and not a pointer into cl_locs, because loading another location file
// overwrites the entries there.
char cl_deathlocation[MAX_LOC_NAME] = "somewhere";

namespace {

enum {
    LOC_PATH_MAX = 512,
    // Item bits of cl.items.
    IT_SHOTGUN = 1,
    IT_SUPER_SHOTGUN = 2,
    IT_NAILGUN = 4,
    IT_SUPER_NAILGUN = 8,
    IT_GRENADE_LAUNCHER = 16,
    IT_ROCKET_LAUNCHER = 32,
    IT_LIGHTNING = 64,
    IT_AXE = 4096,
    IT_ARMOR1 = 0x2000,
    IT_ARMOR2 = 0x4000,
    IT_ARMOR3 = 0x8000,
    IT_INVISIBILITY = 0x80000,
    IT_INVULNERABILITY = 0x100000,
    IT_QUAD = 0x400000,
};

// The text of a macro that prints a number; shared, so valid until the next macro runs.
char macro_text[64];
// Kept apart from macro_text, so a macro that prints a number does not disturb the target's name.
char target_text[64];

// The client start-up registers these cvars; before that each has its default.
float CvarValueOf(const char *name, float fallback) {
    const Cvar *var = Cvar_Find(name);
    return var ? var->value : fallback;
}

const char *Number(int value) {
    snprintf(macro_text, sizeof macro_text, "%i", value);
    return macro_text;
}

// Expects exactly one item bit. A value of 0, as CL_BestWeaponItem gives when nothing is usable,
// or several bits together fall through to "something".
const char *WeaponName(int item) {
    switch (item) {
    case IT_SHOTGUN: return "sg";
    case IT_SUPER_SHOTGUN: return "ssg";
    case IT_NAILGUN: return "ng";
    case IT_SUPER_NAILGUN: return "sng";
    case IT_GRENADE_LAUNCHER: return "gl";
    case IT_ROCKET_LAUNCHER: return "rl";
    case IT_LIGHTNING: return "lg";
    case IT_AXE: return "axe";
    default: return "something";
    }
}

const char *M_Health() {
    return Number(cl.stats[STAT_HEALTH]);
}
const char *M_ArmorType() {
    if (cl.items & IT_ARMOR1) return "ga";
    if (cl.items & IT_ARMOR2) return "ya";
    if (cl.items & IT_ARMOR3) return "ra";
    return "";
}
const char *M_Armor() {
    return Number(cl.stats[STAT_ARMOR]);
}
const char *M_Shells() {
    return Number(cl.stats[STAT_SHELLS]);
}
const char *M_Nails() {
    return Number(cl.stats[STAT_NAILS]);
}
const char *M_Rockets() {
    return Number(cl.stats[STAT_ROCKETS]);
}
const char *M_Cells() {
    return Number(cl.stats[STAT_CELLS]);
}
const char *M_Weapon() {
    return WeaponName(cl.stats[STAT_ACTIVEWEAPON]);
}
const char *M_Ammo() {
    return Number(cl.stats[STAT_AMMO]);
}
const char *M_BestWeapon() {
    return WeaponName(CL_BestWeaponItem());
}
// Picks the ammo count that belongs to the weapon CL_BestWeaponItem chose. The axe and the
// no-weapon result use no ammo, so both print "0".
const char *M_BestAmmo() {
    switch (CL_BestWeaponItem()) {
    case IT_SHOTGUN:
    case IT_SUPER_SHOTGUN: return Number(cl.stats[STAT_SHELLS]);
    case IT_NAILGUN:
    case IT_SUPER_NAILGUN: return Number(cl.stats[STAT_NAILS]);
    case IT_GRENADE_LAUNCHER:
    case IT_ROCKET_LAUNCHER: return Number(cl.stats[STAT_ROCKETS]);
    case IT_LIGHTNING: return Number(cl.stats[STAT_CELLS]);
    default: return "0";
    }
}
// Builds the list in macro_text in the fixed order of the table, with a slash before each name but
// the first. Quad and ring together give "quad/ring"; no powerup gives an empty text.
const char *M_Powerups() {
    macro_text[0] = 0;
    const struct {
        int bit;
        const char *name;
    } powerups[] = {{IT_QUAD, "quad"}, {IT_INVULNERABILITY, "pent"}, {IT_INVISIBILITY, "ring"}};
    for (const auto &p : powerups) {
        if (!(cl.items & p.bit)) continue;
        // The size given to strncat is the room left after the present text, less one byte for the
        // terminating zero that strncat adds itself.
        if (macro_text[0]) strncat(macro_text, "/", sizeof macro_text - strlen(macro_text) - 1);
        strncat(macro_text, p.name, sizeof macro_text - strlen(macro_text) - 1);
    }
    return macro_text;
}
const char *M_Location() {
    return CL_MacroLocation();
}

// The death location while the death is at most 5 seconds old, else where the player is now.
const char *M_RecentLocation() {
    // The death time was cut to a whole second, so the window is a little shorter than 5 seconds
    // for most deaths: one at 12.9 is stored as 12 and counts as recent until 17.0.
    if (cl_deathtime && host_realtime - cl_deathtime <= 5) return cl_deathlocation;
    return CL_MacroLocation();
}

// Maps the character after "%" to its text. A null result tells CL_ParseMacroString that this is
// no code, so the percent sign is kept; an empty string is a valid result and removes the code
// from the line.
const char *PercentCode(int c) {
    switch (c) {
    case 'A': return M_ArmorType();
    case 'L': return M_RecentLocation();
    case 'P':
    case 'p': return M_Powerups();
    case 'W': return M_Ammo();
    case 'a': return M_Armor();
    case 'c': return M_Cells();
    case 'd': return cl_deathlocation;
    case 'h': return M_Health();
    case 'l': return CL_MacroLocation();
    case 'n': return M_Nails();
    case 'r': return M_Rockets();
    case 's': return M_Shells();
    case 'w': return M_Weapon();
    case 'x': return CL_MacroAimTarget();
    case 'y': return CL_MacroAimLocation();
    default: return nullptr;
    }
}

// The console-font byte of a "$" glyph code, -1 for a character that is none.
int GlyphCode(int c) {
    // Digits map to a consecutive run: '0' is 48 and gives 18, '9' is 57 and gives 27.
    if (c >= '0' && c <= '9') return c - 30;
    switch (c) {
    case '$': return '$';
    case '(': return 128;
    case ')': return 130;
    case ',': return 28;
    case '-': return 30;
    case '.': return 156;
    case ':': return 10;
    case '=': return 129;
    case 'B': return 137;
    case 'G': return 134;
    case 'R': return 135;
    case 'W': return 132;
    case 'Y': return 136;
    case '[': return 16;
    case '<': return 29;
    case '\\': return 13;
    case ']': return 17;
    case 'a': return 131;
    case 'b': return 139;
    case 'c': return 140;
    case 'd': return 141;
    case '>': return 31;
    default: return -1;
    }
}

bool IsLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Null when the view entity lies outside cl_entities, so callers must test the result before
// reading it.
const float *ViewOrigin() {
    int v = cl.viewentity;
    if (v < 0 || v >= MAX_EDICTS_CL) return nullptr;
    return cl_entities[v].origin;
}

// NearestLocation and the location macros rely on this check: it also proves that ViewOrigin is
// not null.
bool LocationsUsable() {
    return cl_numlocs > 0 && cls.state == ca_connected && ViewOrigin();
}

// The nearest entry to a point in map units; the earlier entry wins a tie.
const char *NearestLocation(const float *point) {
    // Entries are stored at eight times the map's units, so the point is scaled before comparing.
    // A point at x = 10 becomes 80 and lies 20 from an entry at x = 100.
    double p[3] = {point[0] * 8.0, point[1] * 8.0, point[2] * 8.0};
    // Also the search limit: an entry this far away or farther is not chosen, and the name stays
    // "somewhere".
    double best = 9999999;
    const char *name = "somewhere";
    for (int i = 0; i < cl_numlocs; i++) {
        double dx = cl_locs[i].x - p[0], dy = cl_locs[i].y - p[1], dz = cl_locs[i].z - p[2];
        double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < best) {
            best = d;
            name = cl_locs[i].name;
        }
    }
    return name;
}

// Gives a line that starts 22 units above the view entity's origin and runs 2000 units along the
// view direction. Roll is left at 0, since turning about the line of sight does not change the
// forward vector. Without a valid view entity the line starts from the map's zero point.
void AimLine(vec3_t start, vec3_t end) {
    const float *origin = ViewOrigin();
    vec3_t angles = {cl.viewangles[0], cl.viewangles[1], 0};
    vec3_t forward, right, up;
    AnglesToVectors(angles, forward, right, up);
    for (int i = 0; i < 3; i++)
        start[i] = origin ? origin[i] : 0;
    start[2] += 22;
    for (int i = 0; i < 3; i++)
        end[i] = start[i] + 2000 * forward[i];
}

// Copies a macro's text, cut where the buffer ends: a server can stuff an `echo` of many codes.
int AppendText(char *out, int n, const char *text) {
    size_t len = strlen(text);
    // Needs n to be at most MAX_MACRO_STRING - 1, otherwise the subtraction goes negative and the
    // cast makes it huge. The one byte held back is for the terminating zero that
    // CL_ParseMacroString writes at the end.
    size_t room = (size_t)(MAX_MACRO_STRING - 1 - n);
    if (len > room) len = room;
    memcpy(out + n, text, len);
    return n + (int)len;
}

// Location text: blanks are space, tab and carriage return; a number ends at a space or tab.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// One line without its line feed; false when it is an error.
bool ParseLocLine(const char *s, int n, LocEntry *entry, bool *skipped) {
    *skipped = false;
    int i = 0;
    while (i < n && IsBlank(s[i]))
        i++;
    // Blank lines and lines that start with "//" are correct but hold no entry, so they return
    // true with skipped set and the caller does not advance its count.
    if (i == n || (i + 1 < n && s[i] == '/' && s[i + 1] == '/')) {
        *skipped = true;
        return true;
    }
    float coords[3];
    for (float &coord : coords) {
        bool negative = false;
        int digits = 0;
        int64_t value = 0;
        for (;;) {
            // A number that runs up to the end of the line is an error, even the third one. "8 16
            // 24" fails, while "8 16 24 " with a trailing space passes and gives an empty name.
            if (i == n) return false; // not ended by a blank
            char c = s[i];
            if (c == ' ' || c == '\t') break;
            if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');
                // Tested after every digit, so value stays far below the 64-bit limit however long
                // the digits run. The bound is one above the largest positive 32-bit number
                // because -2147483648 is allowed; the test after the loop rejects the same digits
                // without a minus sign.
                if (value > 2147483648LL) return false; // beyond the 32-bit range of the coordinates
                digits++;
            } else if (c == '-' && value == 0) {
                negative = true;
            } else {
                return false;
            }
            i++;
        }
        if (!digits || (!negative && value > 2147483647LL)) return false;
        coord = (float)(negative ? -value : value);
        while (i < n && IsBlank(s[i]))
            i++;
    }
    // The entry is written after the three numbers have passed, so a line that fails leaves the
    // slot as it was.
    entry->x = coords[0];
    entry->y = coords[1];
    entry->z = coords[2];
    int len = 0;
    for (; i < n; i++) {
        if (s[i] == '\r') continue;
        // Longer names are cut to MAX_LOC_NAME - 1 characters. The rest of the line is still read,
        // but dropped.
        if (len < MAX_LOC_NAME - 1) entry->name[len++] = s[i];
    }
    entry->name[len] = 0;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Expansion

const char *CL_ParseMacroString(const char *text) {
    // Static, so the result holds until the next call. With cl_parsesay off or a null text the
    // caller gets its own pointer back instead, so the result must not be taken for a private
    // copy.
    static char out[MAX_MACRO_STRING];
    if (!text || CvarValueOf("cl_parsesay", 0) == 0) return text;
    int n = 0;
    const char *s = text;
    // Every pass starts with room for at least one character and the terminating zero. AppendText
    // may fill the buffer up to MAX_MACRO_STRING - 1, which ends the loop and leaves the last byte
    // for the zero.
    while (*s && n <= MAX_MACRO_STRING - 2) {
        if (*s == '%') {
            // An unknown code, or a "%" at the end of the line, keeps its percent sign, and the
            // next pass copies the following character normally. "100%" therefore comes out
            // unchanged.
            const char *code = s[1] ? PercentCode((unsigned char)s[1]) : nullptr;
            if (code) {
                n = AppendText(out, n, code);
                s += 2;
            } else {
                out[n++] = '%';
                s++;
            }
            continue;
        }
        if (*s == '$') {
            int glyph = GlyphCode((unsigned char)s[1]);
            if (s[1] && glyph >= 0) {
                out[n++] = (char)glyph;
                s += 2;
                continue;
            }
            ChatMacro *macro = cmd_macros;
            for (; macro; macro = macro->next)
                if (!strncmp(s + 1, macro->name, strlen(macro->name))) break;
            if (macro) {
                // The macro name is matched as a prefix of the text after "$", so it needs no
                // separator behind it: with 75 health, "$health!" becomes "75!".
                n = AppendText(out, n, macro->func());
                s += 1 + strlen(macro->name);
            } else {
                // An unknown "$" name is dropped together with the letters after it, so "$foo bar"
                // leaves " bar". A "$" at the end of the line disappears as well.
                s++;
                while (IsLetter((unsigned char)*s))
                    s++;
            }
            continue;
        }
        out[n++] = *s++;
    }
    out[n] = 0;
    return out;
}

// Adds a macro at the head of the list and keeps the name by pointer, so the string must live as
// long as the macro. A name already used by another macro or by a cvar with a non-empty value is
// reported and refused.
void Cmd_AddMacro(const char *name, const char *(*func)()) {
    if (host_initialized) Sys_FatalError("Cmd_AddMacro after host_initialized");
    if (Cvar *var = Cvar_Find(name); var && var->string && var->string[0]) {
        Con_PrintFormatted("Cmd_AddMacro: %s already defined as a var\n", name);
        return;
    }
    for (ChatMacro *m = cmd_macros; m; m = m->next)
        if (!strcmp(m->name, name)) {
            Con_PrintFormatted("Cmd_AddMacro: %s already defined\n", name);
            return;
        }
    auto *macro = static_cast<ChatMacro *>(Hunk_AllocName((int)sizeof(ChatMacro), "unknown"));
    macro->name = name;
    macro->func = func;
    macro->next = cmd_macros;
    cmd_macros = macro;
}

void CL_RegisterMacros() {
    Cmd_AddMacro("health", M_Health);
    Cmd_AddMacro("armortype", M_ArmorType);
    Cmd_AddMacro("armor", M_Armor);
    Cmd_AddMacro("shells", M_Shells);
    Cmd_AddMacro("nails", M_Nails);
    Cmd_AddMacro("rockets", M_Rockets);
    Cmd_AddMacro("cells", M_Cells);
    Cmd_AddMacro("weapon", M_Weapon);
    Cmd_AddMacro("ammo", M_Ammo);
    Cmd_AddMacro("bestweapon", M_BestWeapon);
    Cmd_AddMacro("bestammo", M_BestAmmo);
    Cmd_AddMacro("powerups", M_Powerups);
    Cmd_AddMacro("location", M_Location);
}

// ---------------------------------------------------------------------------------------------
// Triggers and event aliases

void CL_CheckMessageTriggers(const char *text) {
    // Both switches must be on: sv_triggers counts as off and cl_triggers as on where they are not
    // registered.
    if (!text || CvarValueOf("sv_triggers", 0) == 0 || CvarValueOf("cl_triggers", 1) == 0) return;
    for (MessageTrigger *t = cl_triggerlist; t; t = t->next) {
        // A trigger with an empty text is skipped, because strstr finds an empty string in every
        // text and the alias would run on each message.
        if (!t->string[0] || !strstr(text, t->string)) continue;
        // Holds the longest name of MAX_TRIGGER_NAME - 1 characters, the line feed and the
        // terminating zero.
        char line[MAX_TRIGGER_NAME + 2];
        snprintf(line, sizeof line, "%s\n", t->name);
        Cmd_ExecuteText(src_command, line);
        // One message runs one trigger at most. New triggers go to the head of the list, so the
        // one added last wins.
        return;
    }
}

// Acts on the crossing of zero and not on the value, so repeated updates with the same health run
// nothing. From 20 to -5 is a death, from -5 to -10 is nothing, from -10 to 100 is a respawn.
void CL_CheckHealthTriggers(int health) {
    if (health > 0 && cl_lasthealth <= 0) {
        CL_RunEventAlias("f_respawn");
    } else if (health <= 0 && cl_lasthealth > 0) {
        cl_deathtime = Q_FloatToInt(std::trunc(host_realtime));
        // Stored before the alias is queued, so that a chat line in f_death that uses "%d" names
        // this death and not the previous one.
        snprintf(cl_deathlocation, sizeof cl_deathlocation, "%s", CL_MacroLocation());
        CL_RunEventAlias("f_death");
    }
    cl_lasthealth = health;
}

void CL_RunEventAlias(const char *name) {
    if (CvarValueOf("cl_triggers", 1) == 0 || cls.demoplayback) return;
    const char *alias = Cmd_FirstAliasMatch(name);
    // The lookup may give another alias than the one asked for, so the exact name is compared
    // before it is queued. A player without such an alias thus gets no unknown-command message.
    if (!alias || strcmp(alias, name)) return;
    Cbuf_AddText(name);
    Cbuf_AddText("\n");
}

// ---------------------------------------------------------------------------------------------
// Locations

void CL_ClearLocations() {
    cl_numlocs = 0;
}

// Adds the entries of a text behind those already in the table, up to MAX_LOC_ENTRIES, and returns
// the new total. A zero byte ends the text before length does. Bad lines are reported by number,
// with blank and comment lines counted too, and parsing goes on after them.
int CL_ParseLocText(const char *text, int length) {
    int line = 0;
    int pos = 0;
    while (pos < length && text[pos] && cl_numlocs < MAX_LOC_ENTRIES) {
        line++;
        int end = pos;
        while (end < length && text[end] && text[end] != '\n')
            end++;
        bool skipped;
        if (!ParseLocLine(text + pos, end - pos, &cl_locs[cl_numlocs], &skipped))
            Con_PrintFormatted("Error in loc file on line #%i\n", line);
        else if (!skipped)
            cl_numlocs++;
        pos = end < length && text[end] == '\n' ? end + 1 : end;
    }
    return cl_numlocs;
}

// Replaces the table with the contents of a file. An early return leaves the previous locations in
// place, since the count is reset after the file has been read. The quiet flag silences just the
// message for a file that could not be loaded.
void CL_LoadLocFile(const char *name, int quiet) {
    if (!name || !name[0]) return;
    if (strlen("locs/") + strlen(name) + 6 > LOC_PATH_MAX) {
        Con_PrintFormatted("CL_LoadLocFile: path name > MAX_OSPATH\n");
        return;
    }
    // `loadloc` can be stuffed by a server: the name stays inside the game's directories.
    if (!COM_IsSafeName(name)) {
        Con_PrintFormatted("Relative pathnames are not allowed.\n");
        return;
    }
    std::string path = std::string("locs/") + name;
    // The extension is added when the name has no dot at all: "e1m1" becomes "locs/e1m1.loc",
    // while "e1m1.txt" is used as typed.
    if (path.find('.') == std::string::npos) path += ".loc";

    // Taken before the load, so that the file's memory can be given back once ParseLocLine has
    // copied the names and numbers out of it.
    int mark = Hunk_LowMark();
    const byte *data = COM_LoadFile(1, path.c_str());
    if (!data) {
        if (!quiet) Con_PrintFormatted("Could not load %s\n", path.c_str());
        return;
    }
    int length = com_filesize;
    cl_numlocs = 0;
    CL_ParseLocText(reinterpret_cast<const char *>(data), length);
    Hunk_FreeToLowMark(mark);
    Con_PrintFormatted("Loaded %s (%i locations)\n", path.c_str(), cl_numlocs);
}

const char *CL_MacroLocation() {
    if (!LocationsUsable()) return "somewhere";
    return NearestLocation(ViewOrigin());
}

// Names the place where the line of sight meets the world. Without a usable collision hull, or
// when nothing is hit, the far end of the 2000-unit line is used instead.
const char *CL_MacroAimLocation() {
    if (!LocationsUsable()) return "somewhere";
    vec3_t start, end;
    AimLine(start, end);
    TraceResult trace;
    memset(&trace, 0, sizeof trace);
    const float *point = end;
    const Model *world = cl.worldmodel;
    if (world && world->hulls[0].clipnodes && world->hulls[0].planes &&
        !SV_RecursiveHullCheck(&world->hulls[0], world->hulls[0].firstclip, 0, 1, start, end, &trace))
        point = trace.endpos;
    return NearestLocation(point);
}

// Only a server in this process knows the entities' names; a remote game's entities have none.
const char *CL_MacroAimTarget() {
    int v = cl.viewentity;
    if (!sv.active || !sv.edicts || v < 1 || v >= sv.num_edicts) return "something";
    vec3_t start, end;
    AimLine(start, end);
    // The player's own edict is passed as the one to ignore, since the line starts inside it. Zero
    // extents make this a thin line and not a moving box.
    TraceResult trace = SV_TraceMove(start, vec3_origin, vec3_origin, end, MOVE_NORMAL, EDICT_NUM(v));
    // The first edict is the world, so hitting a wall counts as no target.
    if (!trace.ent || trace.ent == sv.edicts) return "something";
    snprintf(target_text, sizeof target_text, "%s", PR_GetString(ED_Vars(trace.ent)[EV_NETNAME].i));
    return target_text;
}

int CL_BestWeaponItem() {
    int items = cl.items;
    int shells = cl.stats[STAT_SHELLS], nails = cl.stats[STAT_NAILS];
    int rockets = cl.stats[STAT_ROCKETS], cells = cl.stats[STAT_CELLS];
    // With no axe and no weapon that has enough ammo the result stays 0. The double-barrelled
    // weapons need two rounds: with both shotguns and a single shell, the plain shotgun is chosen.
    int best = (items & IT_AXE) ? IT_AXE : 0;
    // Later tests win: the rocket launcher ranks above the lightning gun, which ranks above the
    // grenade launcher.
    if ((items & IT_SHOTGUN) && shells >= 1) best = IT_SHOTGUN;
    if ((items & IT_SUPER_SHOTGUN) && shells >= 2) best = IT_SUPER_SHOTGUN;
    if ((items & IT_NAILGUN) && nails >= 1) best = IT_NAILGUN;
    if ((items & IT_SUPER_NAILGUN) && nails >= 2) best = IT_SUPER_NAILGUN;
    if ((items & IT_GRENADE_LAUNCHER) && rockets >= 1) best = IT_GRENADE_LAUNCHER;
    if ((items & IT_LIGHTNING) && cells >= 1) best = IT_LIGHTNING;
    if ((items & IT_ROCKET_LAUNCHER) && rockets >= 1) best = IT_ROCKET_LAUNCHER;
    return best;
}

// ---------------------------------------------------------------------------------------------
// Commands

void CL_Loadloc_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("loadloc <filename> : load a loc file\n");
        return;
    }
    CL_LoadLocFile(Cmd_ArgAt(1), 0);
}

// The argument count selects the action: none lists the triggers, one shows a trigger, two set it.
// The length checks come before any allocation, so a refused command changes nothing.
void CL_MsgTrigger_f() {
    if (cmd_argc > 3) {
        Con_PrintFormatted("msg_trigger <alias name> \"string\"\n");
        return;
    }
    if (cmd_argc == 1) {
        if (!cl_triggerlist) Con_PrintFormatted("no triggers defined\n");
        for (MessageTrigger *t = cl_triggerlist; t; t = t->next)
            Con_PrintFormatted("%s : \"%s\"\n", t->name, t->string);
        return;
    }
    const char *name = Cmd_ArgAt(1);
    if (strlen(name) >= MAX_TRIGGER_NAME) {
        Con_PrintFormatted("trigger name too long\n");
        return;
    }
    MessageTrigger *trigger = cl_triggerlist;
    while (trigger && strcmp(trigger->name, name))
        trigger = trigger->next;
    if (cmd_argc == 2) {
        if (trigger)
            Con_PrintFormatted("%s: \"%s\"\n", trigger->name, trigger->string);
        else
            Con_PrintFormatted("trigger \"%s\" not found\n", name);
        return;
    }
    const char *text = Cmd_ArgAt(2);
    if (strlen(text) >= MAX_TRIGGER_TEXT) {
        Con_PrintFormatted("trigger string too long\n");
        return;
    }
    if (!trigger) {
        trigger = static_cast<MessageTrigger *>(Z_Malloc((int)sizeof(MessageTrigger)));
        snprintf(trigger->name, sizeof trigger->name, "%s", name);
        trigger->next = cl_triggerlist;
        cl_triggerlist = trigger;
    }
    // Setting an existing trigger replaces its text in place and keeps its position in the list.
    // An empty text switches it off, as CL_CheckMessageTriggers skips it.
    snprintf(trigger->string, sizeof trigger->string, "%s", text);
}
