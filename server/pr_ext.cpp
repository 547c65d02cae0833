// Extension builtins for strings, text files in the game directory, cvars and commands, and the two
// text searches (a section/key reader and the scan buffer).
#include "core.h"
#include "server.h"
#include "core/localclient.h"
#include "server/pr_args.h"
#include "server/pr_ext.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads a decimal number as the runtime's text-to-number does; 0 when the text holds none.
float ReadNumber(const char *s) {
    return (float)strtod(s, nullptr);
}

// ---- engine-owned string values ----

char concatBuffer[PR_TEMP_STRING_SIZE];

struct ZoneString {
    std::string text;
    bool used;
};
std::vector<ZoneString> zoneStrings;
std::vector<int> zoneFree;

// One byte more than the buffer holds, always zero: a full buffer still ends its text.
char scanBuffer[PR_SCAN_BUFFER_SIZE + 1];

// ---- program files ----

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
std::unique_ptr<FILE, FileCloser> programFiles[PR_EXT_MAX_FILES];

FILE *ProgramFile(int handle) {
    if (handle < 1 || handle >= PR_EXT_MAX_FILES) return nullptr;
    return programFiles[handle].get();
}

// Reads up to `max` bytes of a file of a program's name through the search path (an archive's member
// ends where the member ends); false for an unsafe name or a missing file.
bool ReadSearchPathFile(const char *name, size_t max, std::string *out) {
    if (!COM_IsSafeName(name)) {
        Con_DevPrint("refused file name \"%s\"\n", name);
        return false;
    }
    FILE *f = nullptr;
    int len = COM_FindFile(name, nullptr, &f);
    if (len < 0 || !f) return false;
    size_t want = (size_t)len < max ? (size_t)len : max;
    out->resize(want);
    size_t got = want ? fread(out->data(), 1, want, f) : 0;
    out->resize(got);
    fclose(f);
    return true;
}

// The next blank-separated word of at most 127 characters (a longer one is split); false at the end.
bool NextWord(const std::string &text, size_t *at, char *out) {
    size_t i = *at;
    while (i < text.size() && isspace((unsigned char)text[i]))
        i++;
    if (i >= text.size()) {
        *at = i;
        return false;
    }
    int n = 0;
    while (i < text.size() && !isspace((unsigned char)text[i]) && n < PR_TEMP_STRING_SIZE - 1)
        out[n++] = text[i++];
    out[n] = 0;
    *at = i;
    return true;
}

// The cvars of the overlay menu exist only where the menu registered them.
void SetMenuCvar(Cvar *var, const char *text) {
    if (var && var->name && Cvar_Find(var->name) == var) Cvar_Set(var->name, text);
}

} // namespace

// ---- the formatted scan of builtin 93 ----

// The standard scan of text by format, limited to the float conversions: literals, blanks, %%,
// %f/%e/%g/%a (upper case too, with an optional width, 'l' or 'L', and '*' to skip). It stops at the
// first mismatch or at any other conversion, and fills at most three floats.
void PR_ScanFloats(const char *text, const char *format, float out[3]) {
    const char *s = text;
    const char *f = format;
    int filled = 0;
    while (*f && filled < 3) {
        if (isspace((unsigned char)*f)) {
            while (isspace((unsigned char)*f))
                f++;
            while (isspace((unsigned char)*s))
                s++;
            continue;
        }
        if (*f != '%') {
            if (*s != *f) return;
            s++, f++;
            continue;
        }
        f++;
        if (*f == '%') {
            while (isspace((unsigned char)*s))
                s++;
            if (*s != '%') return;
            s++, f++;
            continue;
        }
        bool skip = false;
        if (*f == '*') skip = true, f++;
        int width = 0;
        while (*f >= '0' && *f <= '9') {
            if (width < 1000) width = width * 10 + (*f - '0');
            f++;
        }
        if (*f == 'l' || *f == 'L') f++;
        if (!strchr("fFeEgGaA", *f) || !*f) return;
        f++;
        while (isspace((unsigned char)*s))
            s++;
        char field[128];
        size_t limit = width > 0 && width < (int)sizeof field ? (size_t)width : sizeof field - 1;
        size_t n = strnlen(s, limit);
        memcpy(field, s, n);
        field[n] = 0;
        char *end;
        double v = strtod(field, &end);
        if (end == field) return;
        s += end - field;
        if (!skip) out[filled++] = (float)v;
    }
}

// ---- string values ----

const char *PR_ExtensionString(int32_t value) {
    if (value == PR_EXT_CONCAT_STRING) return concatBuffer;
    if (value >= PR_EXT_ZONE_STRINGS && value < PR_EXT_ZONE_STRINGS + PR_EXT_MAX_ZONE_STRINGS) {
        size_t i = (size_t)(value - PR_EXT_ZONE_STRINGS);
        if (i < zoneStrings.size() && zoneStrings[i].used) return zoneStrings[i].text.c_str();
        return "";
    }
    if (value >= PR_EXT_SCAN_STRINGS && value <= PR_EXT_SCAN_STRINGS + PR_SCAN_BUFFER_SIZE)
        return scanBuffer + (value - PR_EXT_SCAN_STRINGS);
    return "";
}

void PR_CloseProgramFiles() {
    for (auto &f : programFiles)
        f.reset();
}

// ---- strings ----

void PF_StringToZone() {
    std::string text = ParmString(0);
    int slot;
    if (!zoneFree.empty()) {
        slot = zoneFree.back();
        zoneFree.pop_back();
        zoneStrings[(size_t)slot] = {std::move(text), true};
    } else {
        if (zoneStrings.size() >= (size_t)PR_EXT_MAX_ZONE_STRINGS)
            PR_ProgramError("PF_StringToZone: out of zone strings");
        slot = (int)zoneStrings.size();
        zoneStrings.push_back({std::move(text), true});
    }
    ReturnString(PR_EXT_ZONE_STRINGS + slot);
}

void PF_FreeZoneString() {
    // Only copies made by builtin 79 are released; any other value is left alone.
    int32_t value = Parm(0)->i;
    if (value < PR_EXT_ZONE_STRINGS || value >= PR_EXT_ZONE_STRINGS + PR_EXT_MAX_ZONE_STRINGS) return;
    size_t i = (size_t)(value - PR_EXT_ZONE_STRINGS);
    if (i >= zoneStrings.size() || !zoneStrings[i].used) return;
    zoneStrings[i].used = false;
    zoneStrings[i].text.clear();
    zoneStrings[i].text.shrink_to_fit();
    zoneFree.push_back((int)i);
}

void PF_StringLength() {
    ReturnFloat((float)strlen(ParmString(0)));
}

void PF_ConcatStrings() {
    // Both parts are copied out first: either may be the concatenation buffer itself.
    std::string first = ParmString(0);
    std::string rest = pr_argc > 1 ? PR_JoinStringParms(1) : "";
    snprintf(concatBuffer, sizeof concatBuffer, "%s%s", first.c_str(), rest.c_str());
    ReturnString(PR_EXT_CONCAT_STRING);
}

void PF_Substring() {
    const char *s = ParmString(0);
    int start = ParmInt(1);
    int length = ParmInt(2);
    int len = (int)strnlen(s, 0x7fffffff);
    if (start > len) start = len > 0 ? len - 1 : 0;
    if (start < 0) start = 0;
    if (length < 0) length = 0;
    char out[PR_TEMP_STRING_SIZE];
    int n = 0;
    for (const char *p = s + start; *p && n < length && n < PR_TEMP_STRING_SIZE - 1; p++)
        out[n++] = *p;
    out[n] = 0;
    ReturnString(PR_SetTempString(out));
}

void PF_StringToFloat() {
    ReturnFloat(ReadNumber(ParmString(0)));
}

void PF_StringToVector() {
    const char *p = ParmString(0);
    float v[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        while (*p == ' ' || *p == '\'')
            p++;
        if (!*p) break;
        v[i] = ReadNumber(p);
        while (*p && *p != ' ')
            p++;
    }
    ReturnVector(v);
}

void PF_HasPrefix() {
    const char *s = ParmString(0);
    const char *prefix = ParmString(1);
    while (*s == ' ' || *s == '\t')
        s++;
    ReturnFloat(strncmp(s, prefix, strlen(prefix)) == 0 ? 1 : 0);
}

void PF_ScanVector() {
    float v[3] = {0, 0, 0};
    // Copies: the text or the format may be the temporary string.
    std::string text = ParmString(0);
    std::string format = ParmString(1);
    PR_ScanFloats(text.c_str(), format.c_str(), v);
    ReturnVector(v);
}

void PF_SpreadString() {
    const char *s = ParmString(0);
    char out[PR_TEMP_STRING_SIZE];
    int n = 0;
    for (int i = 0; s[i] && i < 63; i++) {
        out[n++] = s[i];
        out[n++] = '\n';
    }
    out[n] = 0;
    ReturnString(PR_SetTempString(out));
}

void PF_SetNumberedGlobal() {
    int number = ParmInt(1);
    int digits = number % 100;
    if (digits < 0) digits = -digits;
    char name[256];
    snprintf(name, sizeof name, "%s%02d", ParmString(0), digits);
    std::string value = ParmString(2);
    ProgDef *def = PR_FindGlobalDef(name);
    if (!def) {
        ReturnFloat(0);
        return;
    }
    if ((def->type & ~DEF_SAVEGLOBAL) == ev_entity) {
        // An entity number outside the edict array would be a fatal stop in the edict lookup.
        int n = atoi(value.c_str());
        if (n < 0 || n >= sv.max_edicts) PR_ProgramError("PF_SetNumberedGlobal: bad entity number %d", n);
    }
    ED_ParseKeyValue(pr_globals, def, value.c_str());
    ReturnFloat(1);
}

void PF_ExecOnClient() {
    int n = NUM_FOR_EDICT(PROG_TO_EDICT(Parm(0)->i));
    if (n < 1 || n > svs.maxclients) PR_ProgramError("Parm 0 not a client");
    ServerClient *save = host_client;
    host_client = &svs.clients[n - 1];
    SV_ExecuteOnClient("%s", ParmString(1));
    host_client = save;
}

void PF_CvarString() {
    Cvar *var = Cvar_Find(ParmString(0));
    ReturnString(PR_SetTempString(var && var->string ? var->string : ""));
}

void PF_MenuItemToCvars() {
    std::string label = ParmString(0);
    std::string command = ParmString(1);
    int n = ParmInt(2);
    if (n < 1 || n > 9) n = 0;
    Cvar *labelVar = nullptr, *commandVar = nullptr;
    LC_MenuItemCvars(n, &labelVar, &commandVar);
    SetMenuCvar(labelVar, label.c_str());
    SetMenuCvar(commandVar, command.c_str());
}

void PF_SetCvarString() {
    std::string name = ParmString(0);
    std::string value = ParmString(1);
    Cvar_Set(name.c_str(), value.c_str());
}

int pr_commandNowDepth;

void PF_ExecuteCommandNow() {
    // The builtin may run as a think function without the interpreter: the commands it runs must
    // know that a program is still under way all the same.
    struct Running {
        Running() { pr_commandNowDepth++; }
        ~Running() { pr_commandNowDepth--; }
    } running;
    std::string text = ParmString(0);
    Cbuf_RunQueued();
    Cbuf_AddText(text.c_str());
    Cbuf_RunQueued();
}

// ---- files in the game directory ----

void PF_FileOpen() {
    const char *name = ParmString(0);
    int mode = ParmInt(1);
    ReturnFloat(-1);
    // The name must keep the file inside the game directory.
    if (!COM_IsSafeName(name)) {
        Con_DevPrint("PF_FileOpen: refused file name \"%s\"\n", name);
        return;
    }
    int slot = 1;
    while (slot < PR_EXT_MAX_FILES && programFiles[slot])
        slot++;
    if (slot == PR_EXT_MAX_FILES) {
        Con_PrintFormatted("PF_FileOpen: too many open files\n");
        return;
    }
    char path[1024];
    if (snprintf(path, sizeof path, "%s/%s", com_gamedir, name) >= (int)sizeof path) return;
    // Appending keeps the old content and writes follow it.
    const char *how = mode == 0 ? "rb" : mode == 1 ? "ab" : "wb";
    // Like every file the engine writes, a new one gets the directories it lies in.
    if (mode != 0) COM_CreatePath(path);
    FILE *f = fopen(path, how);
    if (!f) {
        if (mode != 0) Con_PrintFormatted("PF_FileOpen: can't create %s\n", path);
        return;
    }
    programFiles[slot].reset(f);
    ReturnFloat((float)slot);
}

void PF_FileClose() {
    int h = ParmInt(0);
    if (ProgramFile(h)) programFiles[h].reset();
}

void PF_FileReadLine() {
    FILE *f = ProgramFile(ParmInt(0));
    ReturnString(0);
    if (!f) return;
    char out[PR_TEMP_STRING_SIZE];
    int n = 0;
    // A longer line goes on in the next call: nothing of it is lost.
    while (n < PR_TEMP_STRING_SIZE - 1) {
        int c = fgetc(f);
        if (c == EOF || c == '\n') break;
        if (c == '\r') continue; // CR LF lines read as LF lines
        out[n++] = (char)c;
    }
    if (n == PR_TEMP_STRING_SIZE - 1) {
        // A line that fills the string exactly still ends here, not with an empty line next.
        int c = fgetc(f);
        if (c == '\r') c = fgetc(f);
        if (c != '\n' && c != EOF) ungetc(c, f);
    }
    out[n] = 0;
    if (n > 0) ReturnString(PR_SetTempString(out));
}

void PF_FileWrite() {
    FILE *f = ProgramFile(ParmInt(0));
    if (!f) return;
    const char *text = PR_JoinStringParms(1);
    fwrite(text, 1, strlen(text), f);
}

// ---- text searches ----

std::string PR_FindSectionKey(const std::string &text, const char *section, const char *key) {
    char word[PR_TEMP_STRING_SIZE];
    // A file without a word has nothing to give: the same answer as a missing file.
    std::string last = "error";
    bool inSection = false;
    size_t at = 0;
    while (NextWord(text, &at, word)) {
        last = word;
        if (!inSection) {
            if (!strcasecmp(word, section)) inSection = true;
            continue;
        }
        if (!strcasecmp(word, key)) {
            if (NextWord(text, &at, word)) last = word;
            break;
        }
        if (!strcmp(word, "[EndSection]")) return "error";
    }
    return last;
}

void PF_ReadSectionKey() {
    std::string section = ParmString(1);
    std::string key = ParmString(2);
    std::string text;
    if (!ReadSearchPathFile(ParmString(0), (size_t)-1, &text)) {
        ReturnString(PR_SetTempString("error"));
        return;
    }
    ReturnString(PR_SetTempString(PR_FindSectionKey(text, section.c_str(), key.c_str()).c_str()));
}

void PF_LoadScanBuffer() {
    std::string data;
    if (!ReadSearchPathFile(ParmString(0), PR_SCAN_BUFFER_SIZE, &data)) {
        ReturnFloat(0);
        return;
    }
    // Bytes behind those read keep what they held.
    memcpy(scanBuffer, data.data(), data.size());
    int count = (int)data.size();
    Con_PrintFormatted("%d : %.*s\n", count, (int)strnlen(scanBuffer, data.size()), scanBuffer);
    ReturnFloat(1);
}

void PF_SearchScanBuffer() {
    std::string s = ParmString(0);
    Con_PrintFormatted("%s, %d \n", s.c_str(), (int)s.size());
    ReturnString(0);
    size_t n = s.size();
    if (n > PR_SCAN_BUFFER_SIZE) return;
    for (size_t pos = 0; pos + n <= PR_SCAN_BUFFER_SIZE; pos++) {
        if (memcmp(scanBuffer + pos, s.data(), n)) continue;
        Con_PrintFormatted("Lo he encontrado?.. %d - %d\n", (int)pos, (int)PR_EXT_SCAN_STRINGS);
        ReturnString(PR_EXT_SCAN_STRINGS + (int32_t)pos);
        return;
    }
}
