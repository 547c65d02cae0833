// Edict text: values as text for files and display, the block reader and writers, the special keys,
// the map entity spawner and the sign-on records of permanent entities and sounds.
#include "server.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Converts program values between their raw words and quoted key/value text, and builds a level's
// entities from such text. The writers pass values through PR_ValueForFile and PutPair; the
// parsers read a key, then a value, look up the definition and hand both to ED_ParseKeyValue.
// ED_LoadFromFile drives this for a map: it picks an edict, parses its block, filters it by game
// mode or skill, then runs a spawn function or an engine class. Tokens share one buffer,
// com_token, so a key has to be copied before its value is read.
int TypeWords(int type) {
    return (type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1;
}

// True for a name whose last character but one is an underscore, such as "origin_x". These name
// single words of a vector that is written whole under "origin", so ED_Write would store the same
// data twice without this test.
bool IsComponentName(const char *name) {
    size_t len = strlen(name);
    return len >= 2 && name[len - 2] == '_';
}

// The edict number of an entity value, or -1 when it names none.
int EntityNumber(int32_t value) {
    // The stride is tested first because it is the divisor in the tests after it. With a stride of
    // 400, the value 1200 gives entity 3, while 1201 falls between two edicts and is refused.
    if (!pr_edictstride || value < 0 || value % pr_edictstride || value / pr_edictstride >= MAX_EDICTS)
        return -1;
    return value / pr_edictstride;
}

// Gives null for a number outside the function table, which lets callers print the raw number
// instead of indexing past the end.
const char *FunctionName(int32_t value) {
    if (value >= 0 && value < pr_numfunctions) return PR_GetString(pr_functions[value].name);
    return nullptr;
}

// A hunk-lifetime copy of a text in which "\n" becomes a newline and a backslash before any other
// character stands for itself alone.
int32_t ED_NewString(const char *text) {
    std::string out;
    for (const char *p = text; *p; p++) {
        if (*p == '\\' && p[1]) {
            // Steps onto the escaped character, so both are consumed together: two backslashes
            // give one. A lone backslash at the very end of the text has no partner and is copied
            // as it is.
            p++;
            out += *p == 'n' ? '\n' : '\\';
        } else {
            out += *p;
        }
    }
    return PR_NewEngineString(out.c_str(), PR_STR_LEVEL);
}

// Copies at most size - 1 characters (keys and values have fixed limits).
void CopyCut(char *dst, size_t size, const char *src) {
    // strnlen stops at the limit, so an overlong source is cut rather than overrunning dst, and
    // the terminator below always has room. The size must be at least 1.
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

float ReadNumber(const char *text) {
    return strtof(text, nullptr);
}

void PutPair(FILE *f, const char *key, const char *value) {
    // A quote inside a value would end it early and let the rest read as further keys. A backslash
    // is doubled: the reader takes a backslash and the character after it as one escape, so that a
    // load gives back what was saved.
    std::string v;
    for (const char *p = value; *p; p++) {
        if (*p == '"')
            v += '\'';
        else if (*p == '\\')
            v += "\\\\";
        else
            v += *p;
    }
    fprintf(f, "\"%s\" ", key);
    fprintf(f, "\"%s\"\n", v.c_str());
}

// The header part shared by the two static-entity records.
void PutStaticBody(sizebuf *sb, int code, const char *model, edict *ent) {
    const PrWord *v = ED_Vars(ent);
    // The slot is obtained before any byte is written, since the record stores the model as a
    // number and not as a name.
    int index = SV_PrecacheModel(model);
    MSG_PutByte(sb, code);
    MSG_PutByte(sb, index);
    MSG_PutByte(sb, Q_FloatToInt(v[EV_FRAME].f));
    MSG_PutByte(sb, Q_FloatToInt(v[EV_COLORMAP].f));
    MSG_PutByte(sb, Q_FloatToInt(v[EV_SKIN].f));
    // Origin and angle alternate axis by axis: x position, x angle, y position, y angle and so on.
    // A reader of the record has to take them in this same order.
    for (int i = 0; i < 3; i++) {
        MSG_PutCoord(sb, v[EV_ORIGIN + i].f);
        MSG_PutAngle(sb, v[EV_ANGLES + i].f);
    }
}

} // namespace

// ---- values as text ----

const char *PR_ValueForFile(int type, const PrWord *val) {
    // The result lives in one static buffer that the next call overwrites, so a caller must print
    // or copy it before converting another value.
    static char text[4096 + 64];
    // The save flag shares the word with the type and has to be masked off, or a flagged global
    // would fall through to "bad type".
    type &= ~DEF_SAVEGLOBAL;
    switch (type) {
    case ev_void: snprintf(text, sizeof text, "void"); break;
    case ev_string: snprintf(text, 4096, "%s", PR_GetString(val->i)); break;
    case ev_float: snprintf(text, sizeof text, "%f", val->f); break;
    case ev_vector: snprintf(text, sizeof text, "%f %f %f", val[0].f, val[1].f, val[2].f); break;
    case ev_entity: {
        int n = EntityNumber(val->i);
        if (n < 0)
            snprintf(text, sizeof text, "bad entity %i", val->i);
        else
            snprintf(text, sizeof text, "%i", n);
        break;
    }
    case ev_field: {
        ProgDef *d = PR_FieldDefAtOffset(val->i);
        if (d)
            snprintf(text, sizeof text, "%s", PR_GetString(d->name));
        else
            snprintf(text, sizeof text, "bad field %i", val->i);
        break;
    }
    case ev_function: {
        const char *name = FunctionName(val->i);
        // The marker is tested before the name, so an engine-driven callback is saved under a word
        // that ED_ParseEdict recognises, whatever the table lookup returned.
        if (val->i == PR_SELFCALL)
            snprintf(text, sizeof text, "_SelfCall_");
        else if (name)
            snprintf(text, sizeof text, "%s", name);
        else
            snprintf(text, sizeof text, "bad function %i", val->i);
        break;
    }
    default: snprintf(text, sizeof text, "bad type %i", type); break;
    }
    return text;
}

// The console counterpart of PR_ValueForFile: one decimal, quoted vectors, a dot before field
// names and brackets after function names. ED_ParseKeyValue does not expect these forms, so this
// text must not go into a file. It has a static buffer of its own, likewise overwritten by the
// next call.
const char *PR_ValueForDisplay(int type, const PrWord *val) {
    static char text[4096];
    type &= ~DEF_SAVEGLOBAL;
    switch (type) {
    case ev_void: snprintf(text, sizeof text, "void"); break;
    case ev_string: snprintf(text, sizeof text, "%s", PR_GetString(val->i)); break;
    case ev_float: snprintf(text, sizeof text, "%5.1f", val->f); break;
    case ev_vector: snprintf(text, sizeof text, "'%5.1f %5.1f %5.1f'", val[0].f, val[1].f, val[2].f); break;
    case ev_entity: {
        int n = EntityNumber(val->i);
        if (n < 0)
            snprintf(text, sizeof text, "bad entity %i", val->i);
        else
            snprintf(text, sizeof text, "entity %i", n);
        break;
    }
    case ev_field: {
        ProgDef *d = PR_FieldDefAtOffset(val->i);
        if (d)
            snprintf(text, sizeof text, ".%s", PR_GetString(d->name));
        else
            snprintf(text, sizeof text, "bad field %i", val->i);
        break;
    }
    case ev_function: {
        const char *name = FunctionName(val->i);
        if (name)
            snprintf(text, sizeof text, "%s()", name);
        else
            snprintf(text, sizeof text, "bad function %i", val->i);
        break;
    }
    case ev_pointer: snprintf(text, sizeof text, "pointer"); break;
    default: snprintf(text, sizeof text, "bad type %i", type); break;
    }
    return text;
}

// ---- values from text ----

int ED_ParseKeyValue(PrWord *base, ProgDef *key, const char *s) {
    PrWord *d = base + key->ofs;
    switch (key->type & ~DEF_SAVEGLOBAL) {
    case ev_string: d->i = ED_NewString(s); break;
    case ev_float: d->f = ReadNumber(s); break;
    case ev_vector: {
        char text[128];
        // Works on a copy because the loop cuts the text into words by writing terminators over
        // the spaces.
        CopyCut(text, sizeof text, s);
        char *p = text;
        for (int i = 0; i < 3; i++) {
            char *word = p;
            while (*p && *p != ' ')
                p++;
            // Must be noted before the terminator is written, as afterwards the end of the text
            // and a space look alike.
            bool end = !*p;
            *p = 0;
            d[i].f = *word ? ReadNumber(word) : 0;
            if (end) {
                // A short vector is completed with zeros: "1 2" stores 1 and 2, reaches the end at
                // the second word and sets the third to 0.
                for (int k = i + 1; k < 3; k++)
                    d[k].f = 0;
                break;
            }
            p++;
        }
        break;
    }
    case ev_entity: {
        int n = atoi(s);
        EDICT_NUM(n);
        // Entity values are kept as the edict number times the stride, the form that EntityNumber
        // divides back.
        d->i = n * pr_edictstride;
        break;
    }
    case ev_field: {
        ProgDef *def = PR_FindFieldDef(s);
        if (!def) {
            Con_PrintFormatted("Can't find field %s\n", s);
            return 0;
        }
        d->i = def->ofs < pr_numglobals ? pr_globals[def->ofs].i : 0;
        break;
    }
    case ev_function: {
        ProgFunction *f = PR_FindFunctionByName(s);
        if (!f) {
            Con_PrintFormatted("Can't find function %s\n", s);
            return 0;
        }
        // The value kept is the index in the function table, not a pointer.
        d->i = (int32_t)(f - pr_functions);
        break;
    }
    default: break;
    }
    return 1;
}

// ---- blocks ----

const char *ED_ParseEdict(const char *data, edict *ent, int clear) {
    PrWord *vars = ED_Vars(ent);
    // The world edict is exempt from clearing, so whatever was put in its fields before the map
    // text is read stays in place.
    if (clear && ent != sv.edicts) memset(vars, 0, (size_t)pr_edictstride);
    bool init = false, classname = false;
    for (;;) {
        data = COM_NextToken(data);
        if (com_token[0] == '}') break;
        if (!data) Sys_FatalError("ED_ParseEntity: EOF without closing brace");

        char key[256];
        CopyCut(key, sizeof key, com_token);
        // Trailing spaces are trimmed from the key, since the name lookups compare exactly and
        // "origin " would not match.
        for (size_t n = strlen(key); n > 0 && key[n - 1] == ' '; n--)
            key[n - 1] = 0;
        bool anglehack = false;
        // "angle" holds just a yaw, while the field is a vector. The key is renamed here and the
        // value is widened further down, so "angle" "90" is parsed as "angles" "0 90 0".
        if (!strcmp(key, "angle")) {
            strcpy(key, "angles");
            anglehack = true;
        }
        if (!strcmp(key, "light")) strcpy(key, "light_lev");

        data = COM_NextToken(data);
        if (!data) Sys_FatalError("ED_ParseEntity: EOF without closing brace");
        if (com_token[0] == '}') Sys_FatalError("ED_ParseEntity: closing brace without data");
        // Set before any key is filtered out, so a block holding nothing but ignored keys still
        // counts as filled and its edict is not freed.
        init = true;

        // Keys with a leading underscore are dropped without a message. Their value has been read
        // already, so the next token is a key again.
        if (key[0] == '_') continue;
        if (!strcmp(key, "classname")) {
            if (classname) {
                Con_PrintFormatted("Double classname!\n");
                continue;
            }
            classname = true;
        }
        // The marker is no function name, and ED_ParseKeyValue would fail on it. It is therefore
        // stored directly in the callback word that the key selects, with "blocked" as the
        // fallback.
        if (!strcmp(com_token, "_SelfCall_")) {
            int word = !strcmp(key, "touch")   ? EV_TOUCH
                       : !strcmp(key, "think") ? EV_THINK
                       : !strcmp(key, "use")   ? EV_USE
                                               : EV_BLOCKED;
            vars[word].i = PR_SELFCALL;
            continue;
        }
        ProgDef *def = PR_FindFieldDef(key);
        // The whole value must fit in the edict: a vector starting two words before pr_edictfields
        // would write one word past it, so it is treated like an unknown field.
        if (!def || def->ofs + TypeWords(def->type) > pr_edictfields) {
            Con_DevPrint("'%s' is not a field\n", key);
            continue;
        }
        char value[1024];
        if (anglehack) {
            char angle[32];
            CopyCut(angle, sizeof angle, com_token);
            snprintf(value, sizeof value, "0 %s 0", angle);
        } else {
            CopyCut(value, sizeof value, com_token);
        }
        if (!ED_ParseKeyValue(vars, def, value)) Host_Error("ED_ParseEdict: parse error");
    }
    if (clear && !init) ent->free = 1;
    return data;
}

// The same pair loop for globals, with pr_globals as the base. It has no renaming and no special
// keys, and a name the program lacks is reported and skipped after its value was consumed.
const char *ED_ParseGlobals(const char *data) {
    for (;;) {
        data = COM_NextToken(data);
        if (com_token[0] == '}') break;
        if (!data) Sys_FatalError("ED_ParseEntity: EOF without closing brace");
        char key[64];
        CopyCut(key, sizeof key, com_token);

        data = COM_NextToken(data);
        if (!data) Sys_FatalError("ED_ParseEntity: EOF without closing brace");
        if (com_token[0] == '}') Sys_FatalError("ED_ParseEntity: closing brace without data");

        ProgDef *def = PR_FindGlobalDef(key);
        if (!def) {
            Con_PrintFormatted("'%s' is not a global\n", key);
            continue;
        }
        char value[1024];
        CopyCut(value, sizeof value, com_token);
        if (!ED_ParseKeyValue(pr_globals, def, value)) Host_Error("ED_ParseGlobals: parse error");
    }
    return data;
}

void ED_Write(FILE *f, edict *ed) {
    if (!f) {
        Con_PrintFormatted("Error: null file to write\n");
        return;
    }
    if (!ed) {
        Con_PrintFormatted("Error: null epointer in ED_Write\n");
        return;
    }
    fprintf(f, "{\n");
    // A free edict still produces an empty pair of braces, so the number of blocks matches the
    // number of edicts written and a reader can count them off.
    if (ed->free || !progs) {
        fprintf(f, "}\n");
        return;
    }
    const PrWord *vars = ED_Vars(ed);
    // Starts at 1, leaving out the first entry of the definition table.
    for (size_t i = 1; i < progs->fielddefs.size(); i++) {
        const ProgDef &d = progs->fielddefs[i];
        const char *name = PR_GetString(d.name);
        if (IsComponentName(name)) continue;
        int words = TypeWords(d.type);
        if (d.ofs + words > pr_edictfields) continue;
        const PrWord *v = vars + d.ofs;
        bool zero = true;
        for (int k = 0; k < words; k++)
            if (v[k].i) zero = false;
        // Zero fields are left out because a reader that clears the edict first gets them back as
        // zero. The test looks at the raw bits, so a float of -0 is still written.
        if (zero) continue;
        PutPair(f, name, PR_ValueForFile(d.type, v));
    }
    fprintf(f, "}\n");
}

void ED_WriteGlobalsBlock(FILE *f) {
    fprintf(f, "{\n");
    // Without a loaded program the loop runs over an empty list, and the block is just its braces.
    for (const ProgDef &d : progs ? progs->globaldefs : std::vector<ProgDef>{}) {
        if (!(d.type & DEF_SAVEGLOBAL)) continue;
        int type = d.type & ~DEF_SAVEGLOBAL;
        // Only strings, floats and entities are saved, even when a global of another type carries
        // the flag.
        if (type != ev_string && type != ev_float && type != ev_entity) continue;
        PutPair(f, PR_GetString(d.name), PR_ValueForFile(type, &pr_globals[d.ofs]));
    }
    fprintf(f, "}\n");
}

// ---- map entities ----

void ED_LoadFromFile(const char *data) {
    edict *ent = nullptr;
    int inhibit = 0;
    if (!progs || !sv.edicts) Host_Error("ED_LoadFromFile: no server program");
    pr_globals[GLOBAL_TIME].f = (float)sv.time;
    for (;;) {
        data = COM_NextToken(data);
        if (!data) break;
        if (com_token[0] != '{') Sys_FatalError("ED_LoadFromFile: found %s when expecting {", com_token);
        // The first block fills edict 0, the world, which exists already; each later block gets a
        // newly allocated edict.
        ent = ent ? ED_Alloc() : EDICT_NUM(0);
        data = ED_ParseEdict(data, ent, 1);
        PrWord *v = ED_Vars(ent);

        int flags = Q_FloatToInt(v[EV_SPAWNFLAGS].f);
        bool inhibited;
        // In deathmatch a single bit decides. Otherwise each skill has its own bit, with skills of
        // 2 and above sharing one: spawnflags of 768 (256 + 512) keep an entity out of skills 0
        // and 1 but not out of skill 2.
        if (deathmatch.value)
            inhibited = flags & 2048;
        else
            inhibited = (current_skill == 0 && (flags & 0x100)) || (current_skill == 1 && (flags & 0x200)) ||
                        (current_skill >= 2 && (flags & 0x400));
        if (inhibited) {
            ED_Release(ent);
            inhibit++;
            continue;
        }
        if (!v[EV_CLASSNAME].i) {
            Con_DevPrint("No classname for:\n");
            ED_Describe(ent);
            ED_Release(ent);
            continue;
        }

        // The class name is copied: the spawn function may change the field.
        std::string classname = PR_GetString(v[EV_CLASSNAME].i);
        // Called ahead of the function lookup, so the light extras apply whether or not the game
        // program has its own spawn function for the class.
        SV_SpawnLightVariants(ent, classname.c_str());
        ProgFunction *func = PR_FindFunctionByName(classname.c_str());
        if (func) {
            pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(ent);
            PR_ExecuteProgram((int)(func - pr_functions));
            Cvar *handicap = Cvar_Find("mod_handicap");
            // Scaled after the spawn function has run, because that is where health may be set:
            // 100 with a handicap of 0.5 becomes 50. A value of 0 leaves health alone, and engine
            // classes are not scaled.
            if (handicap && handicap->value) v[EV_HEALTH].f *= handicap->value;
            continue;
        }
        // Reached only when the program has no function of that name, so the game's own version of
        // a class takes precedence over the engine's.
        if (SV_SpawnEngineClass(ent, classname.c_str())) continue;
        Cvar *temp = Cvar_Find("temp1");
        if (developer.value || (temp && temp->value == 666)) {
            Con_PrintFormatted("No spawn function for:\n");
            ED_Describe(ent);
        }
        ED_Release(ent);
    }
    Con_DevPrint("%i entities inhibited\n", inhibit);
}

// ---- sign-on records ----

void ED_EmitStaticModel(const char *model, edict *ent) {
    PutStaticBody(&sv.signon, 20, model, ent);
}

void ED_EmitStaticAlphaEntity(const char *model, edict *ent, float defaultAlpha) {
    PutStaticBody(&sv.signon, 45, model, ent);
    int alpha =
        pr_ext.alpha ? Q_FloatToInt(ED_Vars(ent)[pr_ext.alpha / 4].f * 255) : Q_FloatToInt(defaultAlpha);
    MSG_PutByte(&sv.signon, alpha);
}

void ED_EmitAmbientSound(const char *sample, const vec3_t origin, float volume, float attenuation) {
    int index = 0;
    // Slot 0 means "not found" and is never searched. The bound of 256 keeps the slot within the
    // single byte that the record has for it.
    for (int i = 1; i < 256 && !index; i++)
        if (sv.sound_precache[i][0] && !strcmp(sv.sound_precache[i], sample)) index = i;
    // Checked before the first byte goes out, so a missing sound leaves no partial record in the
    // sign-on buffer.
    if (!index) {
        Con_PrintFormatted("no precache: %s\n", sample);
        return;
    }
    MSG_PutByte(&sv.signon, 29);
    for (int i = 0; i < 3; i++)
        MSG_PutCoord(&sv.signon, origin[i]);
    MSG_PutByte(&sv.signon, index);
    // Volume and attenuation are packed as fixed-point bytes. A volume of 1 and an attenuation of
    // 3 become 255 and 192; an attenuation of 4 or more would no longer fit.
    MSG_PutByte(&sv.signon, Q_FloatToInt(volume * 255));
    MSG_PutByte(&sv.signon, Q_FloatToInt(attenuation * 64));
}
