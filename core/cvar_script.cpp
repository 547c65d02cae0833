// Cvar scripting commands: the arithmetic, flag, text and toggle commands that scripts compute with.
#include "core.h"
#include "client.h"
#include "server.h"
#include <cstdlib>
#include <cstring>
#include <string>

// Gives console scripts a small calculator over cvars: counting, arithmetic, clamping, bits, text
// joining, list selection and toggles. A command usually checks its word count, looks its cvars
// up, computes in local variables and stores the result as text through Cvar_SetWithFlags. Numeric
// results from the shared store helpers also go to "temp2", where the next command can read them.
// That direct store drops a cvar's link and sends no notice to players; `toggle` and the push form
// of `link` use Cvar_Set instead. Two commands work on server entities and do nothing without an
// active server.
enum {
    SCRIPT_TOGGLETEXT_SIZE = 1000, // work buffers: longer texts are cut to fit
    SCRIPT_TEXT_SIZE = 2004,
};

static void Script_NotFound(const char *word) {
    Con_PrintFormatted("'%s' or not found\n", word);
}

// The direct store, then the same text into temp2 so that a script can pick up the last result.
static void Script_StoreResult(const char *name, const char *text) {
    // Flags of 0 leave the target's own flags alone. "temp2" is created on first use without any
    // flag, so it is not written to the configuration.
    Cvar_SetWithFlags(name, text, 0);
    Cvar_SetWithFlags("temp2", text, 0);
}

static void Script_StoreInt(const char *name, int value) {
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    Script_StoreResult(name, text);
}

static void Script_StoreReal(const char *name, double value) {
    // Large enough for the longest "%f" text of a double, which has over 300 digits before the
    // point.
    char text[512];
    snprintf(text, sizeof text, "%f", value);
    Script_StoreResult(name, text);
}

// A word that is not a number reads as 0.
static float Script_ReadNumber(const char *word) {
    return Cvar_ReadDecimal(word);
}

// An operand: the value of the cvar it names, else the word read as a number.
static float Script_Operand(const char *word) {
    // A cvar name wins over a number, so a cvar called "10" would be used in place of the value
    // 10.
    Cvar *var = Cvar_Find(word);
    return var ? var->value : Script_ReadNumber(word);
}

// Bit numbers from "%d": only the low five bits count, and huge words must not overflow.
static int Script_ReadBit(const char *word) {
    // 33 gives bit 1 and -1 gives bit 31; a word without digits gives bit 0. The result can
    // therefore be used as a shift count for 32 bits.
    return (int)(strtoll(word, nullptr, 10) & 31);
}

static std::string Script_Cut(std::string text, size_t size) {
    // The size includes room for a terminator, so 2004 keeps at most 2003 characters.
    if (text.size() > size - 1) text.resize(size - 1);
    return text;
}

// Does nothing with its words, which makes a line starting with "#" a comment.
static void Script_Comment_f() {}

static void Script_DevEcho_f() {
    std::string text;
    for (int i = 1; i < cmd_argc; i++) {
        text += Cmd_ArgAt(i);
        text += ' ';
    }
    Con_DevPrint("%s\n", text.c_str());
}

static void Script_Dec_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("usage: dec <variable>\n");
        return;
    }
    Cvar *var = Cvar_Find(Cmd_ArgAt(1));
    if (!var) {
        Con_PrintFormatted("'%s' not found\n", Cmd_ArgAt(1));
        return;
    }
    // Exactly 0 stays 0, so counting down from a positive whole number stops there. Negative
    // values still go down: -2 becomes -3.
    int result = var->value == 0 ? 0 : Q_FloatToInt((double)var->value - 1);
    Script_StoreInt(var->name, result);
}

static void Script_Mov_f() {
    if (cmd_argc != 3) {
        Con_PrintFormatted("usage: mov <dst> <src>\n");
        return;
    }
    // Both words have to name existing cvars; a literal number is not accepted as the source.
    Cvar *dst = Cvar_Find(Cmd_ArgAt(1));
    if (!dst) return Script_NotFound(Cmd_ArgAt(1));
    Cvar *src = Cvar_Find(Cmd_ArgAt(2));
    if (!src) return Script_NotFound(Cmd_ArgAt(2));
    // The value passes through Q_FloatToInt, so the target receives a whole number even if the
    // source has a fraction.
    Script_StoreInt(dst->name, Q_FloatToInt(src->value));
}

static void Script_Inc_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("usage: inc <variable>\n");
        return;
    }
    Cvar *var = Cvar_Find(Cmd_ArgAt(1));
    if (!var) {
        Con_PrintFormatted("'%s' not found\n", Cmd_ArgAt(1));
        return;
    }
    Script_StoreInt(var->name, Q_FloatToInt((double)var->value + 1));
}

static void Script_Add_f() {
    if (cmd_argc != 3) {
        Con_PrintFormatted("usage: add <dst> <src>\n");
        return;
    }
    Cvar *dst = Cvar_Find(Cmd_ArgAt(1));
    if (!dst) return Script_NotFound(Cmd_ArgAt(1));
    // The sum is stored with six decimals: 1 plus 0.5 becomes "1.500000".
    Script_StoreReal(dst->name, (double)dst->value + Script_Operand(Cmd_ArgAt(2)));
}

static void Script_Mul_f() {
    if (cmd_argc != 3) {
        Con_PrintFormatted("usage: mul <dst> <src>\n");
        Con_PrintFormatted("       mul <dst> <value>\n");
        Con_PrintFormatted(" will be <dst> = <dst> * <src> \n");
        return;
    }
    Cvar *dst = Cvar_Find(Cmd_ArgAt(1));
    if (!dst) return Script_NotFound(Cmd_ArgAt(1));
    Script_StoreReal(dst->name, (double)dst->value * Script_Operand(Cmd_ArgAt(2)));
}

static void Script_Bound_f() {
    if (cmd_argc < 2) {
        Con_PrintFormatted("usage: bound <cvar> <min> <max>\n");
        Con_PrintFormatted("       bound <cvar> <min>\n");
        Con_PrintFormatted("       bound <cvar>\n");
        Con_PrintFormatted(" Default <max> is 8192, default <min> is 0\n");
        return;
    }
    Cvar *var = Cvar_Find(Cmd_ArgAt(1));
    if (!var) return Script_NotFound(Cmd_ArgAt(1));
    // The limits are read as plain numbers, so a cvar name given here reads as 0.
    float low = cmd_argc > 2 ? Script_ReadNumber(Cmd_ArgAt(2)) : 0.0f;
    float high = cmd_argc > 3 ? Script_ReadNumber(Cmd_ArgAt(3)) : 8192.0f;
    float value = var->value;
    // The lower limit is tested first and at most one limit applies. With a minimum of 5 and a
    // maximum of 3, a value of 4 becomes 5 and a value of 6 becomes 3.
    if (value < low)
        value = low;
    else if (value > high)
        value = high;
    // Stored even when the value was in range, so "temp2" and the six-decimal form are updated in
    // any case.
    Script_StoreReal(var->name, value);
}

static void Script_Concat_f() {
    if (cmd_argc != 3) {
        Con_PrintFormatted("usage: concat <cvar dst> <cvar value>\n");
        Con_PrintFormatted("       concat <cvar dst> <string literal>\n");
        return;
    }
    Cvar *dst = Cvar_Find(Cmd_ArgAt(1));
    if (!dst) return Script_NotFound(Cmd_ArgAt(1));
    Cvar *src = Cvar_Find(Cmd_ArgAt(2));
    // The joined text is built apart from both cvars, so a cvar can be appended to itself. The
    // result does not go to "temp2".
    std::string text = std::string(dst->string) + (src ? src->string : Cmd_ArgAt(2));
    Cvar_SetWithFlags(dst->name, Script_Cut(text, SCRIPT_TEXT_SIZE).c_str(), 0);
}

static void Script_ShowVar_f() {
    if (cmd_argc != 3) {
        Con_PrintFormatted("usage: showvar <cvar dst> <cvar from>\n");
        return;
    }
    Cvar *dst = Cvar_Find(Cmd_ArgAt(1));
    if (!dst) return Script_NotFound(Cmd_ArgAt(1));
    Cvar *src = Cvar_Find(Cmd_ArgAt(2));
    if (!src) return Script_NotFound(Cmd_ArgAt(2));
    char number[64];
    // "%g" drops trailing zeros, so 3 shows as "3" and not "3.000000".
    snprintf(number, sizeof number, "%g", (double)src->value);
    std::string text = std::string(src->name) + " " + number;
    Cvar_SetWithFlags(dst->name, Script_Cut(text, SCRIPT_TEXT_SIZE).c_str(), 0);
}

static void Script_Link_f() {
    if (cmd_argc != 2 && cmd_argc != 3) {
        Con_PrintFormatted("usage: link <cvar org> <cvar reflex>\n");
        Con_PrintFormatted("       link <cvar to actualize>\n");
    }
    Cvar *var = Cvar_Find(Cmd_ArgAt(1));
    if (!var) return Script_NotFound(Cmd_ArgAt(1));
    // With two names the command only records the link; no value moves until it is run again with
    // the first name alone.
    if (cmd_argc >= 3) {
        Cvar *reflex = Cvar_Find(Cmd_ArgAt(2));
        if (!reflex) return Script_NotFound(Cmd_ArgAt(2));
        // Setting the first cvar with Cvar_Set keeps this link, but a store through
        // Cvar_SetWithFlags, which most of these commands use, clears it.
        var->link = reflex;
        return;
    }
    if (var->link) {
        // The text is copied first: the linked cvar may be this one, or replace it while it sets.
        std::string text = var->string;
        Cvar_Set(var->link->name, text.c_str());
    }
}

static void Script_SetBit(const char *usage, bool set) {
    if (cmd_argc != 3) {
        Con_PrintFormatted("%s", usage);
        return;
    }
    Cvar *dst = Cvar_Find(Cmd_ArgAt(1));
    if (!dst) return Script_NotFound(Cmd_ArgAt(1));
    // The bits are handled as unsigned, so that bit 31 can be set like the others. From 5, setting
    // bit 1 gives 5 | 2 = 7, and clearing bit 0 gives 4.
    unsigned bits = (unsigned)Q_FloatToInt(dst->value);
    unsigned mask = 1u << Script_ReadBit(Cmd_ArgAt(2));
    bits = set ? bits | mask : bits & ~mask;
    Script_StoreInt(dst->name, (int)bits);
}

static void Script_Accum_f() {
    Script_SetBit("usage: accum <dst> <bit>\n", true);
}
static void Script_Reset_f() {
    Script_SetBit("usage: reset <dst> <bit>\n", false);
}

static void Script_Trigger_f() {
    if (!sv.active) return;
    if (cmd_argc != 2) {
        Con_PrintFormatted("usage: trigger <trig> \n");
        return;
    }
    int field = ED_TargetnameField();
    // Field 0 means that there is no targetname field to compare.
    if (!field) return;
    // The name is kept apart: a touch function may run console text that splits other lines.
    std::string name = Cmd_ArgAt(1);
    // An empty name would otherwise match entities whose target name is empty.
    if (name.empty()) return;
    // A touch function can spawn or free entities and even end the server, so the bounds are read
    // again for every entity.
    for (int e = svs.maxclients + 1; sv.active && e < sv.num_edicts; e++) {
        edict *ent = EDICT_NUM(e);
        if (!ent) continue;
        const char *target = ED_FieldString(ent, field);
        if (!target || name != target) continue;
        int touch = ED_TouchFunction(ent);
        if (touch) {
            // Set again before each run, because an earlier touch function may have left a
            // different self.
            PR_SetSelf(sv_player);
            PR_ExecuteProgram(touch);
            Con_PrintFormatted("%d:%s Touch!\n", e, name.c_str());
        } else {
            // An entity without a touch function is only reported, not run.
            Con_PrintFormatted("%d:%s\n", e, name.c_str());
        }
    }
}

static void Script_TriggerList_f() {
    if (!sv.active) return;
    int field = ED_TargetnameField();
    if (!field) return;
    // Starts after entity 0 and the client slots. The bounds need no second look during the loop,
    // as no game code runs in it.
    for (int e = svs.maxclients + 1; e < sv.num_edicts; e++) {
        edict *ent = EDICT_NUM(e);
        if (!ent) continue;
        const char *target = ED_FieldString(ent, field);
        if (target && target[0]) Con_PrintFormatted("%d:%s\n", e, target);
    }
}

static void Script_Toggle_f() {
    if (cmd_argc == 2) {
        Cvar *var = Cvar_Find(Cmd_ArgAt(1));
        // A missing cvar counts as off, so "1" is passed on and Cvar_Set prints that the name was
        // not found.
        Cvar_Set(Cmd_ArgAt(1), var && Str_ToFloat(var->string) != 0 ? "0" : "1");
        return;
    }
    if (cmd_argc == 3) {
        Cvar *var = Cvar_Find(Cmd_ArgAt(1));
        float limit = Script_Operand(Cmd_ArgAt(2));
        float value = (var ? var->value : 0.0f) + 1;
        // Counts up and wraps to 0 beyond the limit: with a limit of 3 the values run 0, 1, 2, 3,
        // 0. The limit may itself be a cvar.
        if (value > limit) value = 0;
        char text[512];
        snprintf(text, sizeof text, "%f", value);
        Cvar_Set(Cmd_ArgAt(1), text);
        return;
    }
    Con_PrintFormatted("toggle <cvar> : toggle cvar\n");
}

static void Script_ToggleText_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("usage: toggletext <cvar>\n");
        return;
    }
    Cvar *var = Cvar_Find(Cmd_ArgAt(1));
    if (!var) return Script_NotFound(Cmd_ArgAt(1));
    std::string text = Script_Cut(var->string, SCRIPT_TOGGLETEXT_SIZE);
    unsigned char first = text.empty() ? 0 : (unsigned char)text[0];
    // The first character alone decides the direction for the whole text. "A1" becomes 0xC1 0xB1,
    // whose first byte is above 0x7F, so the next call turns it back. A text that starts with a
    // digit is not changed to the alternate set.
    bool toAlternate = first >= 0x41 && first <= 0x7F;
    for (char &ch : text) {
        unsigned char c = (unsigned char)ch;
        // Starting at 0x21 leaves spaces as they are, and the other direction starts at 0xA1 to
        // match.
        if (toAlternate && c >= 0x21 && c <= 0x7F)
            ch = (char)(c | 0x80);
        else if (!toAlternate && c >= 0xA1)
            ch = (char)(c & 0x7F);
    }
    Cvar_SetWithFlags(var->name, text.c_str(), 0);
}

static void Script_Slider_f() {
    if (cmd_argc < 2) {
        Con_PrintFormatted("usage: slider <cvar dst> <cvar value> <max>\n");
        Con_PrintFormatted("       slider <cvar dst> <cvar value>\n");
        Con_PrintFormatted("       slider <cvar dst>\n");
        Con_PrintFormatted(" max default is 10, <cvar value> default is <cvar dst>\n");
        return;
    }
    // With one name the cvar is both source and target, so its number is replaced by the slider
    // text.
    const char *source = cmd_argc > 2 ? Cmd_ArgAt(2) : Cmd_ArgAt(1);
    Cvar *src = Cvar_Find(source);
    if (!src) return Script_NotFound(source);
    float limit = cmd_argc > 3 ? Script_ReadNumber(Cmd_ArgAt(3)) : 10.0f;
    std::string name = Cmd_ArgAt(1);
    // The target is not looked up first, so a missing one is created by this store.
    Cvar_SetWithFlags(name.c_str(), M_BuildSliderText(limit, src->value), 0);
}

static void Script_Combobox_f() {
    if (cmd_argc != 3 && cmd_argc != 4) {
        Con_PrintFormatted("usage: combobox <cvar dst> <cvar string> <cvar index>\n");
        return;
    }
    Cvar *dst = Cvar_Find(Cmd_ArgAt(1));
    if (!dst) return Script_NotFound(Cmd_ArgAt(1));
    Cvar *listVar = Cvar_Find(Cmd_ArgAt(2));
    // The second word may name a cvar that holds the list or be the list itself, with '!' between
    // the items.
    std::string list = Script_Cut(listVar ? listVar->string : Cmd_ArgAt(2), SCRIPT_TEXT_SIZE);
    int index = 0;
    if (cmd_argc == 4) {
        Cvar *indexVar = Cvar_Find(Cmd_ArgAt(3));
        index = Q_FloatToInt(Script_ReadNumber(indexVar ? indexVar->string : Cmd_ArgAt(3)));
    }
    std::string item;
    if (index >= 0) {
        size_t start = 0;
        // Each pass moves start behind the next '!'. For "low!mid!high" and index 1, start becomes
        // 4, the next '!' is at 7 and the item is "mid". Index 3 runs out of separators and start
        // becomes npos.
        for (int i = 0; i < index && start != std::string::npos; i++) {
            size_t bang = list.find('!', start);
            start = bang == std::string::npos ? std::string::npos : bang + 1;
        }
        if (start != std::string::npos) {
            size_t end = list.find('!', start);
            item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Underscores stand for spaces, so a list can be typed as one console word:
            // "very_high" is stored as "very high".
            for (char &c : item)
                if (c == '_') c = ' ';
        }
    }
    // A negative index or one past the end stores an empty text, so the old selection does not
    // stay.
    Cvar_SetWithFlags(dst->name, item.c_str(), 0);
}

static void Script_BindDefault_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("usage: bindefault <default builtin profile>\n");
        Con_PrintFormatted("\tknow bindprofiles: menu, ulo\n");
        return;
    }
    const char *profile = Cmd_ArgAt(1);
    if (!strcmp(profile, "menu")) {
        Cbuf_AddText("bind [ menu_up;bind ] menu_down;bind enter menu_exec\n");
    } else if (!strcmp(profile, "ulo")) {
        // The binds are queued as console text, not applied here. This profile begins with
        // "bindefault menu", so the command runs a second time when the queue is executed.
        Cbuf_AddText("bindefault menu;bind s \"impulse 10\";bind a +moveleft;bind f +moveright\n;"
                     "sensitivity 44;bind SPACE +jump;bind MOUSE1 +forward;bind MOUSE2 +back;"
                     "bind ` toggleconsole\n");
    } else if (!strcmp(profile, "impulses")) {
        std::string text;
        for (int key = 1; key <= 10; key++) {
            char line[64];
            // The tenth pass binds key 0, as 10 % 10 is 0, to impulse 10; keys 1 to 9 get the
            // impulse of their own number.
            snprintf(line, sizeof line, "bind %d \"impulse %d\";", key % 10, key);
            text += line;
        }
        Cbuf_AddText(text.c_str());
    } else {
        Con_PrintFormatted("unknow '%s' bindefault\n", profile);
    }
}

static void Script_Eval_f() {}

void Cvar_InitCommands() {
    // `set` and `cvarlist` belong to this list too, but they are registered with the command table
    // itself (Cvar_Setup), so that the start-up scripts have them.
    Cmd_AddCommand("#", Script_Comment_f);
    Cmd_AddCommand("decho", Script_DevEcho_f);
    Cmd_AddCommand("dec", Script_Dec_f);
    Cmd_AddCommand("mov", Script_Mov_f);
    Cmd_AddCommand("inc", Script_Inc_f);
    Cmd_AddCommand("add", Script_Add_f);
    Cmd_AddCommand("mul", Script_Mul_f);
    Cmd_AddCommand("bound", Script_Bound_f);
    Cmd_AddCommand("concat", Script_Concat_f);
    Cmd_AddCommand("showvar", Script_ShowVar_f);
    Cmd_AddCommand("link", Script_Link_f);
    Cmd_AddCommand("accum", Script_Accum_f);
    Cmd_AddCommand("reset", Script_Reset_f);
    Cmd_AddCommand("trigger", Script_Trigger_f);
    Cmd_AddCommand("triggerlist", Script_TriggerList_f);
    Cmd_AddCommand("toggle", Script_Toggle_f);
    Cmd_AddCommand("toggletext", Script_ToggleText_f);
    Cmd_AddCommand("slider", Script_Slider_f);
    Cmd_AddCommand("combobox", Script_Combobox_f);
    Cmd_AddCommand("bindefault", Script_BindDefault_f);
    Cmd_AddCommand("eval", Script_Eval_f);
}
