// Console variables: the registry of named settings.
#include "core.h"
#include "server.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keeps all settings in one linked list, newest first, each with its text and the number read from
// that text. Cvar_Set changes only existing entries and brings side effects: the notice to players
// and the deathmatch/coop exclusion. The flag-taking stores can create an entry, read numbers with
// the stricter decimal reader and skip those side effects. Text is owned by the zone allocator
// from registration on, so each store may free or overwrite the old text. Names are compared with
// case.
Cvar *cvar_vars;
// Goes up when a cvar is added, not when a value changes.
unsigned cvar_generation;

// The decimal reading of the classic runtime's atof: optional spaces and sign, digits with one
// point, an optional exponent. Today's strtod also takes hexadecimal, "inf" and "nan", which the
// direct stores must not see ("0x10" reads as 0 there, unlike Cvar_Set).
float Cvar_ReadDecimal(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    const char *start = p;
    if (*p == '+' || *p == '-') p++;
    bool digits = false;
    while (*p >= '0' && *p <= '9')
        p++, digits = true;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9')
            p++, digits = true;
    }
    // A lone sign or point, or a word without leading digits, reads as 0.
    if (!digits) return 0;
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '+' || *e == '-') e++;
        // The exponent counts only if digits follow: "3e2" is 300, while "3e" and "3e+" stay 3.
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9')
                e++;
            p = e;
        }
    }
    // Only the accepted part reaches strtod. For "0x10" that is "0", and for "12abc" it is "12".
    std::string number(start, p);
    return (float)strtod(number.c_str(), nullptr);
}

static float Cvar_DecimalValue(const char *text) {
    return Cvar_ReadDecimal(text);
}

static void Cvar_ReplaceText(Cvar *var, const char *text) {
    // The new text can point into the old one, so the copy is made before the old block goes.
    char *copy = Str_ZoneCopy(text);
    // This relies on the old text being a zone block. Cvar_RegisterVariable ensures it by
    // replacing the literal default with a copy.
    if (var->string) Z_Free((void *)var->string);
    var->string = copy;
}

void Cvar_RegisterVariable(Cvar *var) {
    if (Cvar_Find(var->name)) {
        Con_PrintFormatted("Can't register variable %s, allready defined\n", var->name);
        return;
    }
    // A name may not be both a command and a cvar, since both are picked by the first word of a
    // console line.
    if (Cmd_IsDefined(var->name)) {
        Con_PrintFormatted("Cvar_RegisterVariable: %s is a command\n", var->name);
        return;
    }
    // The default is usually a string literal, which later stores could neither free nor
    // overwrite.
    var->string = Str_ZoneCopy(var->string ? var->string : "");
    var->value = Str_ToFloat(var->string);
    var->next = cvar_vars;
    cvar_vars = var;
    cvar_generation++;
}

Cvar *Cvar_Find(const char *name) {
    if (!name) return nullptr;
    for (Cvar *var = cvar_vars; var; var = var->next)
        if (!strcmp(var->name, name)) return var;
    return nullptr;
}

void Cvar_Set(const char *name, const char *value) {
    Cvar *var = Cvar_Find(name);
    if (!var) {
        Con_PrintFormatted("Cvar_Set: variable %s not found\n", name);
        return;
    }
    if (!value) value = "";
    // Storing the same text again ends here, without a notice to players and without touching
    // deathmatch or coop.
    if (!strcmp(var->string, value)) return;

    size_t length = strlen(value);
    // Text of equal length is written in place, so the string pointer stays the same. memmove is
    // used because the new value may lie inside the old one.
    if (length == strlen(var->string))
        memmove((void *)var->string, value, length + 1);
    else
        Cvar_ReplaceText(var, value);
    var->value = Str_ToFloat(var->string);

    if (var->server && sv.active) SV_PrintToAll("\"%s\" changed to \"%s\"\n", var->name, var->string);

    // Turning one mode on turns the other off. Setting deathmatch to 1 calls this function with
    // coop "0"; that value is 0, so the nested call goes no further.
    if (var->value != 0) {
        if (!strcmp(var->name, "deathmatch"))
            Cvar_Set("coop", "0");
        else if (!strcmp(var->name, "coop"))
            Cvar_Set("deathmatch", "0");
    }
}

void Cvar_SetFloat(const char *name, float value) {
    char text[512];
    // Six decimals are written, so 0.5 is stored as "0.500000".
    snprintf(text, sizeof text, "%f", value);
    Cvar_Set(name, text);
}

// The value comes before the name here, the reverse of the other setters.
Cvar *Cvar_CreateWithFlags(const char *value, const char *name, int flags) {
    if (!name) return nullptr;
    Cvar *var = Cvar_Find(name);
    if (var) {
        // An existing cvar never becomes set-created here, and its value stays.
        if (flags & CVAR_SERVER) var->server = 1;
        if (flags & CVAR_ARCHIVE) var->archive = 1;
        // The link made by the `link` command is dropped even though the value stays.
        var->link = nullptr;
        return var;
    }
    // A null value makes this a pure lookup: nothing is created for an unknown name.
    if (!value) return nullptr;
    if ((flags & CVAR_SERVER) && !Cvar_IsSafeInfoValue(value)) {
        Con_PrintFormatted("invalid info cvar value\n");
        return nullptr;
    }
    var = (Cvar *)Z_Malloc(sizeof(Cvar));
    // Zeroing covers the fields that are not filled in below, such as the link.
    memset(var, 0, sizeof(Cvar));
    var->name = Str_ZoneCopy(name);
    var->string = Str_ZoneCopy(value);
    var->value = Cvar_DecimalValue(var->string);
    var->archive = (flags & CVAR_ARCHIVE) ? 1 : 0;
    var->server = (flags & CVAR_SERVER) ? 1 : 0;
    var->created = (flags & CVAR_CREATED) ? 1 : 0;
    var->next = cvar_vars;
    cvar_vars = var;
    cvar_generation++;
    return var;
}

Cvar *Cvar_SetWithFlags(const char *name, const char *value, int flags) {
    Cvar *var = Cvar_Find(name);
    if (!var) return Cvar_CreateWithFlags(value, name, flags);
    // Flags are only added. Passing 0 leaves the present ones as they are.
    if (flags & CVAR_SERVER) var->server = 1;
    if (flags & CVAR_ARCHIVE) var->archive = 1;
    if (flags & CVAR_CREATED) var->created = 1;
    var->link = nullptr;
    // The text is replaced even when it is equal, so pointers to the old string must not be kept
    // across this call.
    Cvar_ReplaceText(var, value ? value : "");
    var->value = Cvar_DecimalValue(var->string);
    return var;
}

Cvar *Cvar_SetOrCreate(const char *name, const char *value) {
    Cvar *var = Cvar_Find(name);
    // Only a cvar that is new here gets the created mark, which makes Cvar_WriteArchived save it
    // with `set`.
    if (!var) return Cvar_CreateWithFlags(value, name, CVAR_CREATED);
    if (!value) value = "";
    if ((var->archive || var->server) && !Cvar_IsSafeInfoValue(value)) {
        Con_PrintFormatted("invalid info cvar value\n");
        return nullptr;
    }
    // Unchanged text keeps its block and also its number.
    if (strcmp(var->string, value)) {
        Cvar_ReplaceText(var, value);
        var->value = Cvar_DecimalValue(var->string);
    }
    return var;
}

// A quote or a line break inside a value would end the quoted text early when the file is run
// again, and the rest would run as commands; such a value is left out of the file.
static bool Cvar_WritableValue(const char *text) {
    return !strpbrk(text, "\"\n\r");
}

void Cvar_WriteArchived(FILE *f) {
    for (Cvar *var = cvar_vars; var; var = var->next) {
        if (!Cvar_WritableValue(var->string)) continue;
        // A plain line works only if the cvar exists when the file is run, whereas the `set` form
        // creates it. A cvar with both marks is written in both forms.
        if (var->archive) fprintf(f, "%s \"%s\"\n", var->name, var->string);
        if (var->created) fprintf(f, "set %s \"%s\"\n", var->name, var->string);
    }
}

int Cvar_CountMatches(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    // An empty prefix counts as no match, not as a match for every name.
    if (!length) return 0;
    int count = 0;
    for (Cvar *var = cvar_vars; var; var = var->next)
        if (!strncmp(var->name, prefix, length)) count++;
    return count;
}

const char *Cvar_FirstMatch(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    if (!length) return nullptr;
    // The list is newest first, so this returns the match that was added last.
    for (Cvar *var = cvar_vars; var; var = var->next)
        if (!strncmp(var->name, prefix, length)) return var->name;
    return nullptr;
}

void Cvar_ListMatches(const char *prefix) {
    size_t length = prefix ? strlen(prefix) : 0;
    if (!length) return;
    std::vector<const char *> names;
    for (Cvar *var = cvar_vars; var; var = var->next)
        if (!strncmp(var->name, prefix, length)) names.push_back(var->name);
    Con_PrintColumns(names.data(), (int)names.size());
}

int Cvar_IsSafeInfoValue(const char *text) {
    // Backslash, quote and semicolon are refused, and so is a null text.
    return text && !strpbrk(text, "\\\";");
}

int Cvar_Command() {
    Cvar *var = Cvar_Find(Cmd_ArgAt(0));
    // Returning 0 tells the caller that the line was not a cvar, so it can be handled in another
    // way.
    if (!var) return 0;
    if (cmd_argc == 1) {
        Con_PrintFormatted("\"%s\" is \"%s\"\n", var->name, var->string);
        return 1;
    }
    // Only the first word after the name is used; a value with spaces has to be quoted.
    Cvar_Set(var->name, Cmd_ArgAt(1));
    return 1;
}

// Command `set`.
static void Cvar_Set_f() {
    if (cmd_argc == 3) {
        Cvar_SetOrCreate(Cmd_ArgAt(1), Cmd_ArgAt(2));
        return;
    }
    if (cmd_argc == 4) {
        const char *flag = Cmd_ArgAt(3);
        int flags;
        if (!strcmp(flag, "a"))
            flags = CVAR_ARCHIVE;
        else if (!strcmp(flag, "s"))
            flags = CVAR_SERVER;
        else {
            Con_PrintFormatted("flags can only be 'a' or 's'\n");
            return;
        }
        Cvar_SetWithFlags(Cmd_ArgAt(1), Cmd_ArgAt(2), flags);
        return;
    }
    Con_PrintFormatted("usage: set <variable> <value> [u / s]\n");
}

// Command `cvarlist`.
static void Cvar_List_f() {
    int count = 0;
    for (Cvar *var = cvar_vars; var; var = var->next) {
        Con_PrintFormatted("%c%c%c %s \"%s\"\n", var->archive ? '*' : ' ', var->server ? 'S' : ' ',
                           var->created ? 'U' : ' ', var->name, var->string);
        count++;
    }
    Con_PrintFormatted("%i cvars\n", count);
}

void Cvar_Setup() {
    Cmd_AddCommand("set", Cvar_Set_f);
    Cmd_AddCommand("cvarlist", Cvar_List_f);
}

float Cvar_ValueOr(const char *name, float fallback) {
    Cvar *c = Cvar_Find(name);
    return c ? c->value : fallback;
}
