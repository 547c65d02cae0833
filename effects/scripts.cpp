// Model and texture render scripts: the two tables, their text readers and the look-ups that the
// model and map loaders make.
#include "effects/scripts.h"
#include "render.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

ModelScript r_modelscripts[SCRIPT_MAX_ENTRIES];
TextureScript r_texturescripts[SCRIPT_MAX_ENTRIES];
int r_nummodelscripts;
int r_numtexturescripts;

namespace {

// Whitespace-separated words over a buffer of known length, read the way a stream's "%s" and "%f"
// conversions read them: a number that does not convert leaves the input where it was.
struct ScriptReader {
    const char *text;
    size_t size;
    size_t pos = 0;

    void SkipSpace() {
        while (pos < size && std::isspace((unsigned char)text[pos]))
            pos++;
    }
    size_t WordEnd() const {
        size_t e = pos;
        while (e < size && !std::isspace((unsigned char)text[e]))
            e++;
        return e;
    }
    // The next word, cut to the field's capacity (always terminated); false at the end of the text.
    bool Word(char *out, size_t cap) {
        SkipSpace();
        if (pos >= size) return false;
        size_t e = WordEnd();
        size_t n = e - pos;
        if (n > cap - 1) n = cap - 1;
        std::memcpy(out, text + pos, n);
        out[n] = 0;
        pos = e;
        return true;
    }
    // A number into `out`; on failure `out` keeps its value.
    bool Number(float &out) {
        SkipSpace();
        if (pos >= size) return false;
        size_t e = WordEnd();
        char buf[128];
        size_t n = e - pos;
        if (n > sizeof(buf) - 1) n = sizeof(buf) - 1;
        std::memcpy(buf, text + pos, n);
        buf[n] = 0;
        char *end = nullptr;
        double v = std::strtod(buf, &end);
        if (end == buf) return false;
        pos += (size_t)(end - buf);
        out = (float)v;
        return true;
    }
    void Skip(int count) {
        float unused = 0;
        for (int i = 0; i < count; i++)
            Number(unused);
    }
};

// Cut to the field; the source may be another field of the same table.
template <size_t N> void CopyName(char (&dest)[N], const char *src) {
    size_t n = strnlen(src, N - 1);
    std::memmove(dest, src, n);
    dest[n] = 0;
}

// Keywords that set one of the model's automatic-effect switches.
struct FxKeyword {
    const char *word;
    int index;
};
constexpr FxKeyword model_fxKeywords[] = {
    {"use_FIRE2", 2},       {"use_MISSILE", 2},       {"use_FIRELAMP", 3},    {"use_BLUEFIRE2", 4},
    {"use_BLUEFIRE", 5},    {"use_DOWFIRE", 6},       {"use_ENGINEFIRE2", 7}, {"use_BIGFIRE", 8},
    {"use_FOGMAKER", 9},    {"use_FOGMAKERLITE", 10}, {"use_WATERFALL", 11},  {"use_SPARKSHOWER", 12},
    {"use_ALIENBLOOD", 13}, {"use_BOLTFX", 14},       {"use_SUN", 15},        {"use_LASER", 16},
    {"use_SPIKE", 17},      {"use_LUX", 19},          {"use_GIB", 20},        {"use_GRASS", 21},
    {"use_GRASS2", 22},     {"use_LUX2", 23},         {"use_LASERBEAM", 24},
};

struct SwitchKeyword {
    const char *word;
    int ModelScript::*field;
};
constexpr SwitchKeyword model_switchKeywords[] = {
    {"use_FOOTSOUND", &ModelScript::footfx}, {"use_VORE", &ModelScript::vorefx},
    {"use_LIGHT", &ModelScript::lightfx},    {"use_WALLSMOKE", &ModelScript::wallsmoke},
    {"use_FLIES1", &ModelScript::flies},     {"fullbright", &ModelScript::fullbright},
    {"noshadown", &ModelScript::noshadow},
};

void ModelKeyword(ScriptReader &r, ModelScript &e, const char *tok) {
    for (const FxKeyword &k : model_fxKeywords)
        if (!std::strcmp(tok, k.word)) {
            e.scriptfx[k.index] = 1;
            return;
        }
    for (const SwitchKeyword &k : model_switchKeywords)
        if (!std::strcmp(tok, k.word)) {
            e.*k.field = 1;
            return;
        }
    if (!std::strcmp(tok, "glow")) {
        // The four numbers that follow are the glow's own; nothing here keeps them.
        e.scriptfx[18] = 1;
        r.Skip(4);
    } else if (!std::strcmp(tok, "corona")) {
        float size = 0;
        r.Number(size);
        e.corona = 1;
        e.coronasize = Q_FloatToInt(size);
    } else if (!std::strcmp(tok, "effects")) {
        float a = 0, b = 0, c = e.effects[2];
        r.Number(a);
        r.Number(b);
        r.Number(c);
        e.effects[0] = (float)(Q_FloatToInt(e.effects[0]) | Q_FloatToInt(a));
        e.effects[1] = (float)(Q_FloatToInt(b) | Q_FloatToInt(e.effects[1]));
        e.effects[2] = c;
    } else if (!std::strcmp(tok, "flags")) {
        float f = 0;
        r.Number(f);
        e.flags |= Q_FloatToInt(f);
    }
}

void TextureKeyword(ScriptReader &r, TextureScript &e, const char *tok) {
    if (!std::strcmp(tok, "map")) {
        r.Word(e.mapname, sizeof e.mapname);
        e.usemap = 1;
    } else if (!std::strcmp(tok, "turb")) {
        e.turb = 1;
        r.Number(e.turbamp);
        r.Number(e.turbdiv);
    } else if (!std::strcmp(tok, "turbvert")) {
        e.turbvert = 1;
        r.Number(e.turbvertamount);
        r.Skip(3);
    } else if (!std::strcmp(tok, "scroll")) {
        e.scroll = 1;
        r.Number(e.scrolls);
        r.Number(e.scrollt);
    } else if (!std::strcmp(tok, "anim")) {
        float n = 0;
        r.Number(n);
        int count = Q_FloatToInt(n);
        // Names past the table's frames are left to be read as keywords; the count never names a
        // frame the table lacks, and an animation of no frames is none.
        if (count < 0) count = 0;
        if (count > SCRIPT_MAX_FRAMES) count = SCRIPT_MAX_FRAMES;
        for (int k = 0; k < count; k++)
            if (!r.Word(e.framenames[k], sizeof e.framenames[k])) break;
        e.framecount = count;
        e.anim = count > 0;
    } else if (!std::strcmp(tok, "grass")) {
        e.grass = 1;
        r.Word(e.grassname, sizeof e.grassname);
        r.Number(e.grassdensity);
    } else if (!std::strcmp(tok, "grass2")) {
        e.grass2 = 1;
        r.Word(e.grass2name, sizeof e.grass2name);
        r.Number(e.grass2density);
    } else if (!std::strcmp(tok, "detail")) {
        e.detail = 1;
        r.Word(e.detailname, sizeof e.detailname);
        float scale = (float)e.detailscale;
        if (r.Number(scale)) e.detailscale = Q_FloatToInt(scale);
    } else if (!std::strcmp(tok, "smokefire")) {
        e.smokefire = 1;
        r.Skip(2);
    } else if (!std::strcmp(tok, "water")) {
        e.water = 1;
    } else if (!std::strcmp(tok, "stage")) {
        r.Word(e.nextstagename, sizeof e.nextstagename);
    } else if (!std::strcmp(tok, "set")) {
        char name[64] = "";
        r.Word(name, sizeof name);
        float v = 0;
        if (!r.Number(v)) return;
        if (!std::strcmp(name, "alpha")) {
            e.alpha = v;
        } else if (!std::strcmp(name, "blendfunc")) {
            e.blendfunc = Q_FloatToInt(v);
        } else if (!std::strcmp(name, "texscale")) {
            e.texscale = v;
        } else if (!std::strcmp(name, "envmap")) {
            e.envmap = Q_FloatToInt(v);
        } else if (!std::strcmp(name, "animtime")) {
            // The animation divides by the frame time.
            e.frametime = v >= 0.001f ? v : 0.001f;
        }
    }
    // Any other word (including "nodraw", "issky" and the like) has no effect here.
}

const char *const script_tableFull = " &f9000 *Too many entries in %s: the rest is skipped&r\n";

// The shared block structure of both files. Returns the number of entries filled.
template <typename Entry, typename Open, typename Keyword>
int ParseBlocks(const char *text, size_t size, Entry *table, const char *fileName, bool echo, Open open,
                Keyword keyword) {
    ScriptReader r{text, size};
    int cur = 1;
    bool inblock = false;
    char tok[256];
    while (r.Word(tok, sizeof tok)) {
        if (echo) Con_PrintFormatted("script for %s\n", tok);
        if (!inblock) {
            if (!std::strcmp(tok, "{")) {
                inblock = true;
                open(table[cur]);
            } else {
                CopyName(table[cur].name, tok);
            }
            continue;
        }
        if (!std::strcmp(tok, "}")) {
            inblock = false;
            if (++cur >= SCRIPT_MAX_ENTRIES) {
                char more[2];
                if (r.Word(more, sizeof more)) Con_PrintFormatted(script_tableFull, fileName);
                return SCRIPT_MAX_ENTRIES - 1;
            }
            continue;
        }
        keyword(r, table[cur], tok);
    }
    return table[cur].name[0] || inblock ? cur : cur - 1;
}

// The file under the -game folder first, then the plain one; the bytes stay on the temporary hunk
// block until the next temporary load. An empty file counts as missing.
const byte *FindScript(const char *plain, std::string *firstPath) {
    std::string tries[2];
    int n = 0;
    if (com_gameword[0]) tries[n++] = std::string(com_gameword) + "/" + plain;
    tries[n++] = plain;
    *firstPath = tries[0];
    for (int i = 0; i < n; i++) {
        byte *data = COM_LoadTempFile(tries[i].c_str());
        if (data && com_filesize > 0) return data;
    }
    return nullptr;
}

int FindTextureIndex(const char *name) {
    for (int i = 0; i < SCRIPT_MAX_ENTRIES; i++)
        if (!strcasecmp(r_texturescripts[i].name, name)) return i;
    return -1;
}

// Entries on the chain being applied: a stage that leads back into it ends the chain there.
bool script_applying[SCRIPT_MAX_ENTRIES];

// A model the script names, loaded without failing when it is missing. The map loader may be in the
// middle of its own load, so its current record and name are kept.
Model *LoadScriptModel(const char *name) {
    if (!name[0]) return nullptr;
    Model *savedModel = loadmodel;
    char savedName[sizeof loadname];
    std::memcpy(savedName, loadname, sizeof savedName);
    Model *m = nullptr;
    try {
        m = Mod_NumForName(Mod_NameSlot(name), 0);
    } catch (...) {
        loadmodel = savedModel;
        std::memcpy(loadname, savedName, sizeof savedName);
        throw;
    }
    loadmodel = savedModel;
    std::memcpy(loadname, savedName, sizeof savedName);
    return m;
}

} // namespace

void R_ParseModelScripts(const char *text, size_t size) {
    std::memset(r_modelscripts, 0, sizeof r_modelscripts);
    r_nummodelscripts = ParseBlocks(
        text, size, r_modelscripts, "mscript", false, [](ModelScript &) {},
        [](ScriptReader &r, ModelScript &e, const char *tok) { ModelKeyword(r, e, tok); });
}

void R_ParseTextureScripts(const char *text, size_t size) {
    std::memset(r_texturescripts, 0, sizeof r_texturescripts);
    r_numtexturescripts = ParseBlocks(
        text, size, r_texturescripts, "Rscript", true,
        [](TextureScript &e) {
            e.texscale = 1;
            e.frametime = 1;
            e.alpha = 1;
        },
        [](ScriptReader &r, TextureScript &e, const char *tok) { TextureKeyword(r, e, tok); });
}

void R_LoadTextureScripts() {
    std::string first;
    const byte *data = FindScript("scripts/textures.txt", &first);
    if (!data) {
        std::memset(r_texturescripts, 0, sizeof r_texturescripts);
        r_numtexturescripts = 0;
        Con_PrintFormatted(" &f9000 *Failed to load Rscript &r\n");
        return;
    }
    Con_PrintFormatted(" *Loaded Rscript\n");
    R_ParseTextureScripts((const char *)data, (size_t)com_filesize);
}

void R_LoadModelScripts() {
    std::string first;
    const byte *data = FindScript("scripts/models.txt", &first);
    if (!data) {
        std::memset(r_modelscripts, 0, sizeof r_modelscripts);
        r_nummodelscripts = 0;
        Con_PrintFormatted(" &f9000 *Failed to load mscript '%s'&r\n", first.c_str());
        return;
    }
    Con_PrintFormatted(" *Loaded mscript\n");
    R_ParseModelScripts((const char *)data, (size_t)com_filesize);
}

int R_ApplyModelScript(Model *model, const char *name) {
    if (!name) name = model ? model->name : nullptr;
    // A nameless model would match the empty entry 0.
    if (!name || !name[0]) return 0;
    for (int i = 1; i < SCRIPT_MAX_ENTRIES; i++) {
        if (strcasecmp(r_modelscripts[i].name, name)) continue;
        Con_PrintFormatted("Finishing mscript for %s\n", r_modelscripts[i].name);
        R_CopyModelScript(model, i);
        if (model && model->effectkind == 0) model->effectkind = 29;
        return i;
    }
    return 0;
}

void R_CopyModelScript(Model *model, int index) {
    if (index < 0 || index >= SCRIPT_MAX_ENTRIES) return;
    const ModelScript &e = r_modelscripts[index];
    if (!e.name[0]) return;
    if (!model) {
        Con_PrintFormatted("model not loaded while triing to setup!\n");
        return;
    }
    if (e.corona) model->effectparam = e.coronasize;
    model->fullbright = e.fullbright;
    model->noshadow = e.noshadow;
    bool any = e.flags != 0;
    for (int i = 0; i < 3; i++) {
        const int v = Q_FloatToInt(e.effects[i]);
        if (v) {
            model->effectvalues[i] = v;
            any = true;
        }
    }
    if (e.flags) model->flags = e.flags;
    if (any) model->haseffects = 1;
    std::memcpy(model->scriptfx, e.scriptfx, sizeof model->scriptfx);
    model->footfx = e.footfx;
    model->vorefx = e.vorefx;
    model->lightfx = e.lightfx;
    model->wallsmoke = e.wallsmoke;
    model->flies = e.flies;
}

int R_FindTextureScript(const char *name) {
    if (!name) return 0;
    int i = FindTextureIndex(name);
    if (i <= 0) return 0;
    R_ApplyTextureScript(i);
    return i;
}

void R_ApplyTextureScript(int index) {
    if (index <= 0 || index >= SCRIPT_MAX_ENTRIES) return;
    TextureScript &e = r_texturescripts[index];
    if (!e.name[0]) return;
    {
        struct Mark {
            int i;
            ~Mark() { script_applying[i] = false; }
        } mark{index};
        script_applying[index] = true;
        int next = FindTextureIndex(e.nextstagename);
        if (next > 0 && script_applying[next]) next = 0; // a stage cycle ends here
        if (next > 0) R_ApplyTextureScript(next);
        e.nextstage = next > 0 ? next : 0;
    }

    if (!e.mapname[0]) CopyName(e.mapname, e.name);
    for (int k = 0; k < e.framecount && k < SCRIPT_MAX_FRAMES; k++)
        e.frametexnums[k] = e.framenames[k][0] ? GL_LoadImageTexture(e.framenames[k], 0, 1) : 0;
    e.maptexnum = GL_LoadImageTexture(e.mapname, 0, 1);
    if (e.grass) {
        e.grassmodel = LoadScriptModel(e.grassname);
        if (!e.grassmodel) e.grass = 0;
    }
    if (e.grass2) {
        e.grass2model = LoadScriptModel(e.grass2name);
        if (!e.grass2model) e.grass2 = 0;
    }
    if (e.detail) {
        e.detailtexnum = e.detailname[0] ? GL_LoadImageTexture(e.detailname, 0, 1) : 0;
        if (!e.detailtexnum) e.detail = 0;
    }
}

static float ScriptWarp(int index, float c, bool isS) {
    if (index <= 0 || index >= SCRIPT_MAX_ENTRIES) return c;
    const TextureScript &e = r_texturescripts[index];
    const double now = host_realtime;
    double scroll = 0, wave = 0;
    if (e.scroll) scroll = (isS ? e.scrolls : e.scrollt) * now;
    // A divisor of 0 would send the coordinate to infinity: no wave then.
    if (e.turb && e.turbdiv != 0)
        wave = std::sin(0.05 * e.turbamp * (now + 0.1 * c)) * std::sin(0.1 * c + now) / e.turbdiv;
    return (float)((c + scroll + wave) * e.texscale);
}

float R_ScriptWarpS(int index, float s) {
    return ScriptWarp(index, s, true);
}

float R_ScriptWarpT(int index, float t) {
    return ScriptWarp(index, t, false);
}

int R_ScriptAnimFrame(int index) {
    if (index <= 0 || index >= SCRIPT_MAX_ENTRIES) return 0;
    TextureScript &e = r_texturescripts[index];
    const int count = e.framecount < SCRIPT_MAX_FRAMES ? e.framecount : SCRIPT_MAX_FRAMES;
    if (count <= 0) return 0;
    const double frametime = e.frametime >= 0.001f ? e.frametime : 0.001;
    const double now = host_realtime;
    if (now < e.lastframetime) {
        e.lastframetime = 0;
        e.curframe = 0;
    }
    const double elapsed = now - e.lastframetime;
    if (elapsed > frametime) {
        // In doubles: a long pause must not overflow the frame number.
        const double steps = std::floor(elapsed / frametime);
        e.curframe = (int)std::fmod((double)(e.curframe < 0 ? 0 : e.curframe) + steps, (double)count);
        e.lastframetime += frametime;
    }
    if (e.curframe < 0 || e.curframe >= count) e.curframe = 0;
    return e.frametexnums[e.curframe];
}
