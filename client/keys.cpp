// Keys: numbering and naming, the 256 bindings and their commands, the one key-event entry with
// its routing by key destination, and the console and chat line editors.
#include "client.h"
#include "platform/platform.h"
#include "render.h"
#include <cstring>

// Turns key presses and releases into queued commands, menu input or edits of a text line.
// Key_DispatchEvent records the key's state, drops repeats and then uses key_dest to choose
// between the key's binding, the console line, the chat line and the menus. Bindings are zone
// strings held in keybindings and replaced through Key_AssignBinding. The console editor works in
// a ring of lines that doubles as its history, while chat has a buffer of its own. Key_Startup has
// to run before events arrive, because it fills the prompts, the shift table and the key sets that
// the routing reads.
int key_dest;
// A slot is null until its key is first bound, and unbinding leaves an allocated empty string in
// it. Readers must take both null and "" as having no command.
char *keybindings[256];
int keydown[256];
// Presses since the last release: 1 for the first press, more for auto-repeat, back to 0 on
// release.
int key_repeats[256];
int key_lastpress;
// Goes up by one for each valid key event. While the new count is still zero or less, the event is
// swallowed.
int key_count;
int key_shiftdown;
int key_mousebuttons[3];

// A ring of lines: edit_line is being typed, the others hold earlier input. Character 0 is the ']'
// prompt, so text starts at index 1 and an empty line has its terminator there. Indices wrap with
// a mask of KEY_LINES - 1, which needs KEY_LINES to be a power of two.
char key_lines[KEY_LINES][KEY_LINE_SIZE];
int edit_line;
int history_line;
// The cursor as an index into the current line. It stays at 1 or more so that editing can't touch
// the prompt.
int key_linepos;
int key_insert;
char chat_buffer[CHAT_MAX + 1];
int chat_bufferlen;
int chat_team;

// Keys the console line takes for itself. A key left out, such as a function key, runs its binding
// even while the console is open.
static bool key_consolekeys[256];
// Keys that run their binding instead of going to the open menu page.
static bool key_menubound[256];
// The key code to use while shift is held. Keys without a shifted form map to themselves.
static int key_shift[256];

struct KeyName {
    const char *name;
    int keynum;
};

// Number-to-name takes the first row carrying a number, so the order of the rows matters.
static const KeyName key_names[] = {
    {"TAB", 9},
    {"ENTER", 13},
    {"ESCAPE", 27},
    {"SPACE", 32},
    {"BACKSPACE", 127},
    {"UPARROW", 128},
    {"DOWNARROW", 129},
    {"LEFTARROW", 130},
    {"RIGHTARROW", 131},
    {"ALT", 132},
    {"CTRL", 133},
    {"SHIFT", 134},
    {"F1", 135},
    {"F2", 136},
    {"F3", 137},
    {"F4", 138},
    {"F5", 139},
    {"F6", 140},
    {"F7", 141},
    {"F8", 142},
    {"F9", 143},
    {"F10", 144},
    {"F11", 145},
    {"F12", 146},
    {"INS", 147},
    {"DEL", 148},
    {"PGDN", 149},
    {"PGUP", 150},
    {"HOME", 151},
    {"END", 152},
    {"MOUSE1", 200},
    {"MOUSE2", 201},
    {"MOUSE3", 202},
    {"JOY1", 203},
    {"JOY2", 204},
    {"JOY3", 205},
    {"JOY4", 206},
    {"AUX1", 207},
    {"AUX2", 208},
    {"AUX3", 209},
    {"AUX4", 210},
    {"AUX5", 211},
    {"AUX6", 212},
    {"AUX7", 213},
    {"AUX8", 214},
    {"AUX9", 215},
    {"AUX10", 216},
    {"AUX11", 217},
    {"AUX12", 218},
    {"AUX13", 219},
    {"AUX14", 220},
    {"AUX15", 221},
    {"AUX16", 222},
    {"AUX17", 223},
    {"AUX18", 224},
    {"AUX19", 225},
    {"AUX20", 226},
    {"AUX21", 227},
    {"AUX22", 228},
    {"AUX23", 229},
    {"AUX24", 230},
    {"AUX25", 231},
    {"AUX26", 232},
    {"AUX27", 233},
    {"AUX28", 234},
    {"AUX29", 235},
    {"AUX30", 236},
    {"AUX31", 237},
    {"AUX32", 238},
    {"NUMLOCK", 153},
    {"KP_NUMLCK", 153},
    {"KP_NUMLOCK", 153},
    {"KP_SLASH", 154},
    {"KP_DIVIDE", 154},
    {"KP_STAR", 155},
    {"KP_MULTIPLY", 155},
    {"KP_MINUS", 156},
    {"KP_HOME", 157},
    {"KP_7", 157},
    {"KP_UPARROW", 158},
    {"KP_8", 158},
    {"KP_PGUP", 159},
    {"KP_9", 159},
    {"KP_PLUS", 160},
    {"KP_LEFTARROW", 161},
    {"KP_4", 161},
    {"KP_5", 162},
    {"KP_RIGHTARROW", 163},
    {"KP_6", 163},
    {"KP_END", 164},
    {"KP_1", 164},
    {"KP_DOWNARROW", 165},
    {"KP_2", 165},
    {"KP_PGDN", 166},
    {"KP_3", 166},
    {"KP_INS", 168},
    {"KP_0", 168},
    {"KP_DEL", 169},
    {"KP_DOT", 169},
    {"KP_ENTER", 167},
    {"PAUSE", 255},
    {"MWHEELUP", 239},
    {"MWHEELDOWN", 240},
    {"SEMICOLON", 59},
};
// Adding or removing a row means changing this count too, or the build stops.
static_assert(sizeof key_names / sizeof key_names[0] == 104);

// Guards every index into the 256-entry key tables, and also rejects the -1 that Key_NameToNumber
// gives for an unknown name.
static bool Key_Valid(int keynum) {
    return keynum >= 0 && keynum <= 255;
}

// ---------------------------------------------------------------------------------------------
// Names.

const char *Key_NumberToName(int keynum) {
    // One static buffer serves all printable keys, so a result lasts until the next call for such
    // a key. Names from the table are constants and stay valid.
    static char single[2];
    if (keynum == -1) return "<KEY NOT FOUND>";
    // Space (32) and backspace (127) lie just outside this range and get their names from the
    // table. Key 59 lies inside it and comes back as ";", so the SEMICOLON row matters for lookups
    // by name.
    if (keynum > 32 && keynum < 127) {
        single[0] = (char)keynum;
        single[1] = 0;
        return single;
    }
    for (const KeyName &k : key_names)
        if (k.keynum == keynum) return k.name;
    return "<UNKNOWN KEYNUM>";
}

// A single character stands for its own code, so "a" gives 97. Longer names are looked up without
// regard to case, and null, empty or unknown names give -1, which callers must check before
// indexing.
int Key_NameToNumber(const char *name) {
    if (!name || !name[0]) return -1;
    if (!name[1]) return (unsigned char)name[0];
    for (const KeyName &k : key_names)
        if (!strcasecmp(name, k.name)) return k.keynum;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Bindings.

void Key_AssignBinding(int keynum, const char *binding) {
    if (!Key_Valid(keynum)) return;
    // The old string is freed before the new text is copied, so the argument must not point into
    // the binding being replaced.
    if (keybindings[keynum]) {
        Z_Free(keybindings[keynum]);
        keybindings[keynum] = nullptr;
    }
    keybindings[keynum] = Str_ZoneCopy(binding ? binding : "");
}

static void Key_Unbind_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("unbind <key> : remove commands from a key\n");
        return;
    }
    int b = Key_NameToNumber(Cmd_ArgAt(1));
    if (!Key_Valid(b)) {
        Con_PrintFormatted("\"%s\" isn't a valid key\n", Cmd_ArgAt(1));
        return;
    }
    Key_AssignBinding(b, "");
}

static void Key_Unbindall_f() {
    // Slots that were never bound stay null; the rest become empty strings.
    for (int i = 0; i < 256; i++)
        if (keybindings[i]) Key_AssignBinding(i, "");
}

static void Key_Bind_f() {
    if (cmd_argc != 2 && cmd_argc != 3) {
        Con_PrintFormatted("bind <key> [command] : attach a command to a key\n");
        return;
    }
    int b = Key_NameToNumber(Cmd_ArgAt(1));
    if (!Key_Valid(b)) {
        Con_PrintFormatted("\"%s\" isn't a valid key\n", Cmd_ArgAt(1));
        return;
    }
    // With a key but no command, the present binding is printed and nothing changes.
    if (cmd_argc == 2) {
        if (keybindings[b])
            Con_PrintFormatted("\"%s\" = \"%s\"\n", Cmd_ArgAt(1), keybindings[b]);
        else
            Con_PrintFormatted("\"%s\" is not bound\n", Cmd_ArgAt(1));
        return;
    }
    Key_AssignBinding(b, Cmd_ArgAt(2));
}

// Writes the bindings as bind lines, the same form that Key_Bind_f takes from the console. Keys
// with a null or empty binding produce no line.
void Key_SaveBindings(FILE *f) {
    for (int i = 0; i < 256; i++) {
        const char *b = keybindings[i];
        // A quote or line break would end the quoted text early and let the rest of the binding
        // run as commands at the next start (a server can stuff "bind"), so such a binding is
        // not saved.
        if (!b || !b[0] || strpbrk(b, "\"\r\n")) continue;
        fprintf(f, "bind \"%s\" \"%s\"\n", Key_NumberToName(i), b);
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up.

void Key_Startup() {
    for (int i = 0; i < KEY_LINES; i++) {
        key_lines[i][0] = ']';
        key_lines[i][1] = 0;
    }
    key_linepos = 1;

    // Leaving out these two keys lets their bindings run while the console is open, for instance
    // one that closes it again.
    for (int i = 32; i < 128; i++)
        key_consolekeys[i] = i != '`' && i != '~';
    for (int k : {K_ENTER, K_TAB, K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW, K_BACKSPACE, K_PGUP,
                  K_PGDN, K_SHIFT, K_MWHEELUP, K_MWHEELDOWN, K_INS, K_DEL, K_HOME, K_END})
        key_consolekeys[k] = true;

    for (int i = 0; i < 256; i++)
        key_shift[i] = i;
    for (int i = 'a'; i <= 'z'; i++)
        key_shift[i] = i - 'a' + 'A';
    // The two strings are paired by position, so '1' becomes '!' and '=' becomes '+'. They must
    // stay equally long and in the same order.
    static const char from[] = "1234567890-=,./;'[]`\\";
    static const char to[] = "!@#$%^&*()_+<>?:\"{}~|";
    for (int i = 0; from[i]; i++)
        key_shift[(unsigned char)from[i]] = (unsigned char)to[i];

    // With these set, the function keys keep their bindings while a menu is up. The loop relies on
    // the codes from K_F1 to F12 being consecutive.
    key_menubound[K_ESCAPE] = true;
    for (int i = 0; i < 12; i++)
        key_menubound[K_F1 + i] = true;

    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
}

// ---------------------------------------------------------------------------------------------
// The console line.

static void Key_CompleteCommandLine(char *line) {
    const char *prefix = line + 1;
    int commands = Cmd_CountCommandMatches(prefix);
    int variables = Cvar_CountMatches(prefix);
    int aliases = Cmd_CountAliasMatches(prefix);
    if (!commands && !variables && !aliases) return;

    if (commands + variables > 1) {
        // Filled exactly: a line break and left end (2), 35 middle glyphs, a right end and line
        // break (2) and the terminator make 40 bytes. A longer bar needs a larger buffer.
        char separator[40];
        int n = 0;
        separator[n++] = '\n';
        separator[n++] = (char)0x1D;
        for (int i = 0; i < 35; i++)
            separator[n++] = (char)0x1E;
        separator[n++] = (char)0x1F;
        separator[n++] = '\n';
        separator[n] = 0;
        Con_PrintFormatted("%s", separator);
        if (commands) {
            if (commands == 1)
                Con_PrintFormatted("1 possible command:\n");
            else
                Con_PrintFormatted("%i possible commands:\n", commands);
            Cmd_ListCommandMatches(prefix);
        }
        if (variables) {
            if (variables == 1)
                Con_PrintFormatted("1 possible variable:\n");
            else
                Con_PrintFormatted("%i possible variables:\n", variables);
            Cvar_ListMatches(prefix);
        }
        if (aliases) {
            if (aliases == 1)
                Con_PrintFormatted("1 possible alias:\n");
            else
                Con_PrintFormatted("%i possible aliases:\n", aliases);
            Cmd_ListAliasMatches(prefix);
        }
        return;
    }

    const char *name = nullptr;
    if (commands) name = Cmd_FirstCommandMatch(prefix);
    if (variables) name = Cvar_FirstMatch(prefix);
    if (aliases) name = Cmd_FirstAliasMatch(prefix);
    if (!name) return;
    // Cvar names made by `set` (a server may stuff it) have any length: the name and its space
    // are cut to what the line holds.
    size_t room = KEY_LINE_MAX - 1; // characters after the prompt
    size_t length = strlen(name);
    // One place is kept back for the space that follows the name, so name and space together take
    // at most `room` characters.
    if (length > room - 1) length = room - 1;
    char completed[KEY_LINE_SIZE];
    memcpy(completed, name, length);
    completed[length] = ' ';
    completed[length + 1] = 0;
    memcpy(line + 1, completed, length + 2);
    // The cursor lands behind the space. A three-letter name fills indices 1 to 3, the space is at
    // 4 and the cursor at 5, which is 3 + 2.
    key_linepos = (int)length + 2;
}

static void Key_PasteClipboard(char *line) {
    char text[KEY_LINE_SIZE];
    int result = PlatInput_GetClipboardText(text, sizeof text);
    if (result <= 0) return;
    size_t length = strlen(line);
    size_t add = strlen(text);
    // The paste is cut to the free room: a line ten characters short of KEY_LINE_MAX takes the
    // first ten, and a full line takes none.
    if (length + add > KEY_LINE_MAX) add = length < KEY_LINE_MAX ? KEY_LINE_MAX - length : 0;
    memcpy(line + length, text, add);
    line[length + add] = 0;
    key_linepos += (int)add;
    if (key_linepos > KEY_LINE_MAX) key_linepos = KEY_LINE_MAX;
}

// The furthest the console can scroll back: its lines less the rows on screen, at 8 pixels each,
// less one. With 100 lines and a height of 240 that is 100 - 30 - 1 = 69. A short console gives a
// negative number, which the callers raise to 0.
static int Key_ConsoleBackscrollLimit() {
    return con_totallines - (vid.height >> 3) - 1;
}

void Key_ConsoleLineInput(int key) {
    edit_line &= KEY_LINES - 1;
    history_line &= KEY_LINES - 1;
    char *line = key_lines[edit_line];
    // The console draws and edits with the cursor inside the line; outside values come only from a
    // fault elsewhere, and are pulled back rather than trusted.
    if (key_linepos < 1) key_linepos = 1;
    if (key_linepos > KEY_LINE_MAX) key_linepos = KEY_LINE_MAX;
    // A terminator in the last byte keeps the strlen below inside the line whatever was in it.
    line[KEY_LINE_SIZE - 1] = 0;
    int length = (int)strlen(line);
    if (key_linepos > length) key_linepos = length;
    if (key_linepos < 1) key_linepos = 1;

    switch (key) {
    case K_ENTER:
        // The command is queued without its prompt, while the echo printed below keeps it.
        Cbuf_AddText(line + 1);
        Cbuf_AddText("\n");
        Con_PrintFormatted("%s\n", line);
        // Moving to the next slot leaves the entered line behind as history. Once the ring is
        // full, the oldest line is the one cleared here.
        edit_line = (edit_line + 1) & (KEY_LINES - 1);
        history_line = edit_line;
        key_lines[edit_line][0] = ']';
        key_lines[edit_line][1] = 0;
        key_linepos = 1;
        // The command may take long (a map load): show the typed line first.
        if (cls.state == ca_disconnected) SCR_RefreshScreen();
        return;
    case K_TAB: Key_CompleteCommandLine(line); return;
    case K_LEFTARROW:
        if (key_linepos > 1) key_linepos--;
        return;
    case K_RIGHTARROW:
        if (key_linepos < length) {
            key_linepos++;
        } else {
            // At the end of the text, right arrow repeats the previous line one character at a
            // time. With "]map start" before and "]map" typed so far, it adds the space, then the
            // 's'.
            const char *previous = key_lines[(edit_line - 1) & (KEY_LINES - 1)];
            if ((int)strlen(previous) > key_linepos) {
                line[key_linepos] = previous[key_linepos];
                line[key_linepos + 1] = 0;
                key_linepos++;
            }
        }
        return;
    case K_BACKSPACE:
        if (key_linepos > 1) {
            // The count takes in the terminator. With length 5 and the cursor at 3, bytes 3, 4 and
            // 5 move down to 2, 3 and 4.
            memmove(line + key_linepos - 1, line + key_linepos, (size_t)(length - key_linepos + 1));
            key_linepos--;
        }
        return;
    case K_DEL:
        if (key_linepos < length)
            memmove(line + key_linepos, line + key_linepos + 1, (size_t)(length - key_linepos));
        return;
    case K_INS: key_insert ^= 1; return;
    // Walks back past empty slots and stops at the line being edited if the whole ring has been
    // passed.
    case K_UPARROW: do { history_line = (history_line - 1) & (KEY_LINES - 1);
        } while (history_line != edit_line && !key_lines[history_line][1]);
        if (history_line == edit_line) history_line = (edit_line + 1) & (KEY_LINES - 1);
        // The entry is copied into the current line, so editing it leaves the history as it was.
        memcpy(line, key_lines[history_line], KEY_LINE_SIZE);
        key_linepos = (int)strlen(line);
        return;
    case K_DOWNARROW:
        // Equal indices mean no history is being browsed, so there is nothing newer to show.
        if (history_line == edit_line) return;
        do {
            history_line = (history_line + 1) & (KEY_LINES - 1);
        } while (history_line != edit_line && !key_lines[history_line][1]);
        if (history_line == edit_line) {
            line[0] = ']';
            key_linepos = 1;
        } else {
            memcpy(line, key_lines[history_line], KEY_LINE_SIZE);
            key_linepos = (int)strlen(line);
        }
        return;
    case K_PGUP:
    case K_MWHEELUP:
        con_backscroll += 20;
        if (con_backscroll > Key_ConsoleBackscrollLimit()) con_backscroll = Key_ConsoleBackscrollLimit();
        if (con_backscroll < 0) con_backscroll = 0;
        return;
    case K_PGDN:
    case K_MWHEELDOWN:
        con_backscroll -= 2;
        if (con_backscroll < 0) con_backscroll = 0;
        return;
    case K_HOME:
        con_backscroll = Key_ConsoleBackscrollLimit();
        if (con_backscroll < 0) con_backscroll = 0;
        return;
    case K_END: con_backscroll = 0; return;
    default: break;
    }

    if ((key == 'V' || key == 'v') && PlatInput_CtrlHeld()) {
        // A tiny buffer is enough to find out whether there is a clipboard, since a negative
        // result means none. The real paste then reads the text again into a full-sized buffer.
        char probe[2];
        if (PlatInput_GetClipboardText(probe, sizeof probe) >= 0) {
            Key_PasteClipboard(line);
            return;
        }
        // No clipboard: the key is typed as it is.
    }

    if (key < 32 || key > 126) return;
    if (key_linepos >= KEY_LINE_MAX) return;
    if (key_insert) {
        if (length >= KEY_LINE_MAX) {
            // In a full line the last character drops off to make the gap; otherwise the tail
            // moves along with its terminator.
            memmove(line + key_linepos + 1, line + key_linepos, (size_t)(KEY_LINE_MAX - 1 - key_linepos));
            line[KEY_LINE_MAX] = 0;
        } else {
            memmove(line + key_linepos + 1, line + key_linepos, (size_t)(length - key_linepos + 1));
        }
    }
    // Typing at the end overwrites the terminator, so a new one has to follow. Overwriting in
    // mid-line leaves the old one in place.
    bool atEnd = line[key_linepos] == 0;
    line[key_linepos] = (char)key;
    if (atEnd) line[key_linepos + 1] = 0;
    key_linepos++;
}

// ---------------------------------------------------------------------------------------------
// The chat line.

void Key_ChatLineInput(int key) {
    if (key == K_ENTER) {
        Cbuf_AddText(chat_team ? "say_team \"" : "say \"");
        Cbuf_AddText(chat_buffer);
        Cbuf_AddText("\"\n");
        // Sending continues as escape, so both ways out share the code that closes and empties the
        // chat line.
        key = K_ESCAPE;
    }
    if (key == K_ESCAPE) {
        key_dest = key_game;
        chat_bufferlen = 0;
        chat_buffer[0] = 0;
        return;
    }
    if (chat_bufferlen < 0 || chat_bufferlen > CHAT_MAX) chat_bufferlen = (int)strnlen(chat_buffer, CHAT_MAX);
    if (key == K_BACKSPACE) {
        if (chat_bufferlen > 0) chat_buffer[--chat_bufferlen] = 0;
        return;
    }
    if (key < 32 || key > 126) return;
    // The text is sent between double quotes: a quote of its own would end them and let the rest
    // of the line run as local commands.
    if (key == '"') return;
    if (chat_bufferlen == CHAT_MAX) return;
    chat_buffer[chat_bufferlen++] = (char)key;
    chat_buffer[chat_bufferlen] = 0;
}

// ---------------------------------------------------------------------------------------------
// The key-event entry.

SV_NORETURN static void Key_BadDest() {
    Sys_FatalError("Bad key_dest");
}

void Key_DispatchEvent(int key, int down) {
    // Device translations can produce numbers past the table (joysticks with many buttons).
    if (!Key_Valid(key)) return;
    // Stored before any of the early returns, so the table is right even for events that are
    // swallowed below.
    keydown[key] = down;
    if (key >= K_MOUSE1 && key <= K_MOUSE3) key_mousebuttons[key - K_MOUSE1] = down;
    if (!down) key_repeats[key] = 0;

    key_lastpress = key;
    key_count++;
    // A count set to -2 swallows two events: the first makes it -1, the second 0, and the third
    // gets through.
    if (key_count <= 0) return;

    if (down) {
        key_repeats[key]++;
        // A held key acts once, so a binding such as +forward is sent a single time. Backspace and
        // pause are let through on each repeat.
        if (key_repeats[key] > 1 && key != K_BACKSPACE && key != K_PAUSE) return;
        if (key >= 200 && !keybindings[key])
            Con_DevPrint("%s is unbound, hit F4 to set.\n", Key_NumberToName(key));
    }

    if (key == K_SHIFT) key_shiftdown = down;

    // Escape is handled ahead of the bindings, so no bind can take away the way into and out of
    // the menus.
    if (key == K_ESCAPE) {
        if (!down) return;
        switch (key_dest) {
        case key_game:
        case key_console: M_ToggleMenu_f(); return;
        case key_message:
        case key_message_console: Key_ChatLineInput(key); return;
        case key_menu: M_KeyActive(key); return;
        default: Key_BadDest();
        }
    }

    if (!down) {
        // Releases reach the bindings whatever the destination, so no button stays held after
        // the console or a menu opened over it.
        const char *kb = keybindings[key];
        // The release is built from the press: "+forward" on key 119 becomes "-forward 119", with
        // the same key number that the press sent.
        if (kb && kb[0] == '+') Cbuf_AddText(COM_TempFormat("-%s %i\n", kb + 1, key));
        // The binding under the shifted code gets its release too, so letting go of 'a' also ends
        // a + command bound to 'A'.
        int shifted = key_shift[key];
        if (shifted != key) {
            kb = keybindings[shifted];
            if (kb && kb[0] == '+') Cbuf_AddText(COM_TempFormat("-%s %i\n", kb + 1, key));
        }
        return;
    }

    // During demo playback the ordinary typing keys bring up the menu, while keys outside that set
    // go on to their bindings.
    if (cls.demoplayback && key_dest == key_game && key_consolekeys[key]) {
        M_ToggleMenu_f();
        return;
    }

    // True sends the key to a line editor or menu page, false to its binding.
    bool toLine;
    switch (key_dest) {
    case key_game: toLine = console_forced_up && key_consolekeys[key]; break;
    case key_console: toLine = key_consolekeys[key]; break;
    case key_message:
    case key_message_console: toLine = true; break;
    case key_menu: toLine = !key_menubound[key]; break;
    default: Key_BadDest();
    }

    if (!toLine) {
        const char *kb = keybindings[key];
        if (!kb) return;
        // A + command is told which key pressed it, to match the release. Other bindings are
        // queued as they stand.
        if (kb[0] == '+') {
            Cbuf_AddText(COM_TempFormat("%s %i\n", kb, key));
        } else {
            Cbuf_AddText(kb);
            Cbuf_AddText("\n");
        }
        return;
    }

    // Shift is applied after the choice of binding, so bindings go by the plain key and the
    // editors receive the shifted character.
    if (key_shiftdown) key = key_shift[key];
    switch (key_dest) {
    case key_game:
    case key_console: Key_ConsoleLineInput(key); return;
    case key_message: Key_ChatLineInput(key); return;
    case key_menu: M_KeyActive(key); return;
    case key_message_console:
        Key_ChatLineInput(key);
        Key_ConsoleLineInput(key);
        return;
    default: Key_BadDest();
    }
}
