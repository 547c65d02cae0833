// Edicts: the engine parts and the parallel array of program variables, number and value
// conversions, allocation and release, the extension fields and the edict printing commands.
#include "server.h"
#include "server/world.h"

#include <cstring>
#include <string>

// Keeps two arrays that share one index: the engine's edict records in sv.edicts and the program's
// words in pr_edictwords, where each edict takes pr_edictstride bytes. ED_AllocateArray has to run
// before numbers, pointers and program values can be converted, and it needs the field count of a
// loaded program first. ED_Release and ED_Alloc hand slots to each other through free and
// freetime, while sv.num_edicts marks how far the array has been used. The printing commands walk
// the same slots and read their words through the program's field definitions.
PrWord *pr_edictwords;
int pr_edictfields;
int pr_edictstride;
int pr_edictbytes;
ExtensionFields pr_ext;

namespace {

// The save flag is masked off first, so a saved vector still counts as three words.
int TypeWords(int type) {
    return (type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1;
}

// Compares bits, not float values, so a negative zero counts as set.
bool AllZero(const PrWord *v, int words) {
    for (int i = 0; i < words; i++)
        if (v[i].i) return false;
    return true;
}

// Vector components are defined as "name_x" and friends beside the vector itself.
bool IsComponentName(const char *name) {
    size_t len = strlen(name);
    return len >= 2 && name[len - 2] == '_';
}

int EffectsBits(const PrWord *v) {
    return Q_FloatToInt(v[EV_EFFECTS].f);
}

void PrintCut(std::string &out, const char *text) {
    size_t len = strlen(text);
    if (len > 256)
        out.append(text, 256).append("...");
    else
        out.append(text);
}

} // namespace

void ED_AllocateArray() {
    if (!pr_edictfields) Sys_FatalError("ED_AllocateArray: no server program");
    sv.max_edicts = MAX_EDICTS;
    sv.edicts = (edict *)Hunk_AllocName((int)(MAX_EDICTS * sizeof(edict)), "edicts");
    pr_edictwords = (PrWord *)Hunk_AllocName(MAX_EDICTS * pr_edictstride, "edicts");
    // The interpreter checks entity values and pointers against this byte total, so it must match
    // the size allocated above.
    pr_edictbytes = MAX_EDICTS * pr_edictstride;
}

edict *EDICT_NUM(int n) {
    // The bound is the capacity, not sv.num_edicts, so a number past the used part is accepted
    // here; a bad one is fatal.
    if (n < 0 || n >= MAX_EDICTS || !sv.edicts) Sys_FatalError("EDICT_NUM: bad number %i", n);
    return sv.edicts + n;
}

int NUM_FOR_EDICT(edict *e) {
    if (!sv.edicts || e < sv.edicts || e >= sv.edicts + sv.num_edicts)
        Sys_FatalError("NUM_FOR_EDICT: bad pointer");
    return (int)(e - sv.edicts);
}

// An entity value is the byte offset of the edict's words. With a stride of 400, 1200 gives edict
// 3, while 1202 falls between edicts and is a program error.
edict *PROG_TO_EDICT(int32_t value) {
    if (!pr_edictwords || !sv.edicts) PR_ProgramError("entity %i used with no edicts", value);
    if (value < 0 || value >= MAX_EDICTS * pr_edictstride || value % pr_edictstride)
        PR_ProgramError("bad entity value %i", value);
    return sv.edicts + value / pr_edictstride;
}

edict *ED_Alloc() {
    // Edict 0, the world, and one edict for each client slot come before this and are never handed
    // out.
    const int first = svs.maxclients + 1;
    for (int i = first; i < sv.num_edicts; i++) {
        edict *e = EDICT_NUM(i);
        // A slot freed a moment ago may still be referenced by a client's interpolation.
        if (e->free && (e->freetime < 2.0f || sv.time - e->freetime > 0.5)) {
            // ED_Release clears just some of the words, so the rest of the old entity's values are
            // wiped here.
            memset(ED_Vars(e), 0, (size_t)pr_edictstride);
            e->free = 0;
            return e;
        }
    }
    edict *e = nullptr;
    if (sv.num_edicts < MAX_EDICTS) {
        e = EDICT_NUM(sv.num_edicts++);
    } else {
        // With the array full, the passes run from mildest to harshest, each only while nothing
        // has been found. This one shortens the wait to 0.05 seconds; the two after it may take an
        // edict still in use, chosen by its effects and movetype.
        for (int i = first; i < MAX_EDICTS && !e; i++) {
            edict *c = EDICT_NUM(i);
            if (c->free && (c->freetime < 32.0f || sv.time - c->freetime > 0.05)) e = c;
        }
        for (int i = first; i < MAX_EDICTS && !e; i++)
            if (EffectsBits(ED_Vars(EDICT_NUM(i))) & 16) e = EDICT_NUM(i);
        for (int i = first; i < MAX_EDICTS && !e; i++) {
            PrWord *v = ED_Vars(EDICT_NUM(i));
            if (!(EffectsBits(v) & 8) && (Q_FloatToInt(v[EV_MOVETYPE].f) & 15)) {
                e = EDICT_NUM(i);
                Con_DevPrint("Fly entity removed by engine, MAX_EDICTS error\n");
            }
        }
        if (!e) Sys_FatalError("ED_Alloc: no free edicts");
    }
    memset(ED_Vars(e), 0, (size_t)pr_edictstride);
    e->free = 0;
    return e;
}

void ED_Release(edict *e) {
    SV_UnlinkFromArea(e);
    PrWord *v = ED_Vars(e);
    // The slot stays inside sv.num_edicts, so loops over the edicts must test this flag.
    e->free = 1;
    // Integer zero is also the bit pattern of 0.0, so one store suits float and integer words
    // alike.
    for (int w : {EV_MODEL, EV_TAKEDAMAGE, EV_MODELINDEX, EV_COLORMAP, EV_SKIN, EV_FRAME, EV_SOLID})
        v[w].i = 0;
    for (int k = 0; k < 3; k++)
        v[EV_ORIGIN + k].i = v[EV_ANGLES + k].i = 0;
    v[EV_NEXTTHINK].f = -1;
    // Starts the waiting time that ED_Alloc measures before it reuses the slot.
    e->freetime = (float)sv.time;
}

void PR_ResolveExtensionFields() {
    struct Entry {
        const char *name;
        int *slot;
    };
    const Entry table[] = {
        {"ammo_shells1", &pr_ext.ammo_shells1},
        {"ammo_nails1", &pr_ext.ammo_nails1},
        {"ammo_lava_nails", &pr_ext.ammo_lava_nails},
        {"ammo_rockets1", &pr_ext.ammo_rockets1},
        {"ammo_multi_rockets", &pr_ext.ammo_multi_rockets},
        {"ammo_cells1", &pr_ext.ammo_cells1},
        {"ammo_plasma", &pr_ext.ammo_plasma},
        {"nodrawtoclient", &pr_ext.nodrawtoclient},
        {"drawonlytoclient", &pr_ext.drawonlytoclient},
        {"alpha", &pr_ext.alpha},
        {"renderamt", &pr_ext.renderamt},
        {"scale", &pr_ext.scale},
        {"glow_size", &pr_ext.glow_size},
        {"glow_red", &pr_ext.glow_red},
        {"glow_green", &pr_ext.glow_green},
        {"glow_blue", &pr_ext.glow_blue},
        {"items2", &pr_ext.items2},
        {"gravity", &pr_ext.gravity},
        {"autoanimagic", &pr_ext.autoanimagic},
        {"autoanimagic_lowframe", &pr_ext.autoanimagic_lowframe},
        {"targetname", &pr_ext.targetname},
    };
    // Slots hold byte offsets: a field at word 120 is stored as 480. A name the program lacks
    // stores 0, which also overwrites an offset left by an earlier program.
    for (const Entry &e : table) {
        ProgDef *d = PR_FindFieldDef(e.name);
        *e.slot = d ? d->ofs * 4 : 0;
    }
}

void ED_Describe(edict *e) {
    if (e->free) {
        Con_PrintFormatted("FREE\n");
        return;
    }
    std::string out;
    char line[64];
    snprintf(line, sizeof line, "\nEDICT %i:\n", (int)(e - sv.edicts));
    out = line;
    const PrWord *vars = ED_Vars(e);
    for (size_t i = 1; progs && i < progs->fielddefs.size(); i++) {
        const ProgDef &d = progs->fielddefs[i];
        const char *name = pr_strings + d.name;
        if (IsComponentName(name)) continue;
        int type = d.type & ~DEF_SAVEGLOBAL;
        // Fields beyond the edict layout (another set's definitions) are not part of this edict.
        if (d.ofs + TypeWords(type) > pr_edictfields) continue;
        const PrWord *v = vars + d.ofs;
        if (AllZero(v, TypeWords(type))) continue;
        // The buffer holds many lines, so the name's padding is measured from where this line
        // starts.
        size_t start = out.size();
        PrintCut(out, name);
        while (out.size() - start < 14)
            out += ' ';
        out += ' ';
        PrintCut(out, PR_ValueForDisplay(type, v));
        out += '\n';
        // Long output goes out in batches, tested after a whole line so that no line is split.
        if (out.size() >= 4096) {
            Con_PrintFormatted("%s", out.c_str());
            out.clear();
        }
    }
    if (!out.empty()) Con_PrintFormatted("%s", out.c_str());
}

void ED_PrintEdict_f() {
    int n = Str_ToInt(Cmd_ArgAt(1));
    // Checked here because EDICT_NUM would stop the server over a mistyped number.
    if (n < 0 || n >= sv.num_edicts || !sv.edicts) {
        Con_PrintFormatted("Bad edict number\n");
        return;
    }
    ED_Describe(EDICT_NUM(n));
}

void ED_PrintEdicts() {
    Con_PrintFormatted("%i entities\n", sv.num_edicts);
    for (int i = 0; sv.edicts && i < sv.num_edicts; i++)
        ED_Describe(EDICT_NUM(i));
}

void ED_Count_f() {
    // The counts overlap: one edict can add to models, solid and step at once.
    int active = 0, models = 0, solid = 0, step = 0;
    for (int i = 0; sv.edicts && i < sv.num_edicts; i++) {
        edict *e = EDICT_NUM(i);
        if (e->free) continue;
        active++;
        const PrWord *v = ED_Vars(e);
        if (v[EV_SOLID].f) solid++;
        if (v[EV_MODEL].i) models++;
        if (v[EV_MOVETYPE].f == 4) step++;
    }
    Con_PrintFormatted("num_edicts:%3i\n", sv.num_edicts);
    Con_PrintFormatted("active    :%3i\n", active);
    Con_PrintFormatted("view      :%3i\n", models);
    Con_PrintFormatted("touch     :%3i\n", solid);
    Con_PrintFormatted("step      :%3i\n", step);
}

// ---- the console's entity commands ----

int ED_TargetnameField() {
    // Zero means there is no such field and has to be tested before the result goes to
    // ED_FieldString, which would read word 0 for it.
    return pr_edictwords ? pr_ext.targetname : 0;
}

const char *ED_FieldString(edict *e, int offset) {
    // The offset is in bytes, so 480 reads word 120; one outside the edict's fields gives an empty
    // string.
    if (offset < 0 || offset / 4 >= pr_edictfields) return "";
    return PR_GetString(ED_Vars(e)[offset / 4].i);
}

int ED_TouchFunction(edict *e) {
    return ED_Vars(e)[EV_TOUCH].i;
}

void PR_SetSelf(edict *e) {
    // A null edict sets self to 0, which is the world's entity value.
    if (pr_globals) pr_globals[GLOBAL_SELF].i = e ? EDICT_TO_PROG(e) : 0;
}
