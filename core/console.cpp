// The console: the text ring, notify lines, printing, the log and the console's own commands.
#include "core.h"
#include "audio.h"
#include "client.h"
#include "render.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// Keeps printed text in a ring of fixed-width lines and draws it as the drop-down panel, the
// short-lived notify lines and the input line. The print functions format into a local buffer and
// hand it to Con_Print, which sends it to the hook, the dedicated console, the log and, once set
// up, the ring through Con_PutText. Line numbers keep counting up and are folded into the ring
// only when a line is addressed, so writing, scrolling, drawing and dumping share one numbering.
// Con_Setup has to allocate the ring and give it a width before text can be stored in it.
enum {
    CON_PRINT_SIZE = 16384,
    CON_LINE_SIZE = 1024, // the log file and the no-redraw print
    CON_EDIT_SIZE = 256,
    CON_MAX_WIDTH = 1024,
};

int con_initialized;
int con_forcedup;
int con_debuglog;
void (*con_printHook)(const char *text);

char *con_text;
int con_linewidth;
int con_totallines;
// Running number of the newest line. It is not folded into the ring here; Con_RingLine does that.
int con_current;
int con_x;
// How many lines the view stands above the newest one; 0 follows the output.
int con_backscroll;
// Start time of each of the newest lines, indexed by line number modulo CON_NOTIFYTIMES. A zero
// entry means that the line is not shown as a notify line.
float con_times[CON_NOTIFYTIMES];
int con_vislines;
int con_notifylines;
Cvar con_notifytime = {"con_notifytime", "3"};

// Set by '\r' and acted on only when the next character arrives, so the finished line stays
// visible until something replaces it.
static int con_carriageReturn;
static FILE *con_debugfile;

// ---------------------------------------------------------------------------------------------
// The ring

static char *Con_RingLine(int line) {
    int ring = line % con_totallines;
    if (ring < 0) ring += con_totallines;
    return con_text + ring * con_linewidth;
}

void Con_ClearNotify() {
    for (float &t : con_times)
        t = 0;
}

static void Con_Linefeed() {
    if (con_backscroll) con_backscroll++;
    // The view never scrolls back beyond the ring.
    if (con_backscroll > con_totallines - 1) con_backscroll = con_totallines - 1;
    con_current++;
    // The slot still holds the oldest line of the ring, so it is blanked before shorter text can
    // leave remains of it visible.
    memset(Con_RingLine(con_current), ' ', (size_t)con_linewidth);
    con_times[con_current % CON_NOTIFYTIMES] = (float)host_realtime;
}

void Con_PutText(const char *text) {
    // The ring pointer is null until Con_Setup has run; text that comes earlier is dropped here.
    if (!text || !text[0] || !con_text || con_linewidth <= 0) return;
    int mask = 0;
    // A leading byte 1 or 2 is a marker and is not printed. Both set the high bit of the
    // characters that follow, so 'A' (65) is stored as 193; 1 also plays the talk sound.
    if (text[0] == 1) {
        S_LocalSound("misc/talk.wav");
        mask = 128;
        text++;
    } else if (text[0] == 2) {
        mask = 128;
        text++;
    }

    auto isWordChar = [](unsigned char c) { return c > ' ' && c < 0x80; };
    bool wordStart = true;
    for (int c; (c = (unsigned char)*text) != 0;) {
        // A word that fits on a line but not on the rest of this one starts a new line. Only a
        // word's first character decides: a word longer than the line fills it to its end and goes
        // on at the start of the next one.
        if (wordStart) {
            int length = 0;
            // Counting stops at the line width, so a length equal to the width stands for a word
            // that fills a line or is longer.
            while (length < con_linewidth && isWordChar((unsigned char)text[length]))
                length++;
            // With 38 columns and con_x at 35, a word of 3 still fits, while a word of 5 would
            // reach 40 and is moved to a new line.
            if (length != con_linewidth && con_x + length > con_linewidth) con_x = 0;
        }
        wordStart = !isWordChar((unsigned char)c);

        text++;
        // Stepping back one line cancels the step in Con_Linefeed below, which then blanks the
        // same line for the replacement text. '\r' has already set con_x to 0, so that call is
        // sure to follow.
        if (con_carriageReturn) {
            con_current--;
            con_carriageReturn = 0;
        }
        // A line is opened by its first character, not by the newline before it. Text that ends in
        // '\n' therefore leaves no empty row at the bottom.
        if (!con_x) Con_Linefeed();

        switch (c) {
        case '\n': con_x = 0; break;
        case '\r':
            con_x = 0;
            con_carriageReturn = 1;
            break;
        default:
            Con_RingLine(con_current)[con_x] = (char)(c | mask);
            con_x++;
            if (con_x >= con_linewidth) con_x = 0;
            break;
        }
    }
}

void Con_AdaptToWidth() {
    // Static because of its size, which also means that this function must not be entered twice at
    // once.
    static char saved[CON_TEXTSIZE];
    if (!con_text) return;
    // Glyphs are 8 pixels wide and two columns are kept free: a width of 640 gives 80 - 2 = 78
    // characters.
    int width = (vid.width >> 3) - 2;
    // However wide the screen, a few hundred lines must fit in the ring.
    if (width > CON_MAX_WIDTH) width = CON_MAX_WIDTH;
    if (width == con_linewidth) return;

    // Below 24 pixels the formula gives zero or less (23 >> 3 is 2, minus 2 is 0), which could not
    // divide the ring into lines. A fixed 78 is used and the old text is dropped.
    if (vid.width < 24) {
        con_linewidth = 78;
        con_totallines = CON_TEXTSIZE / con_linewidth;
        memset(con_text, ' ', CON_TEXTSIZE);
    } else {
        int oldWidth = con_linewidth;
        int oldTotal = con_totallines;
        con_linewidth = width;
        con_totallines = CON_TEXTSIZE / con_linewidth;
        // Old and new lines overlap in memory at different offsets, so the text is copied out
        // before the ring is laid out again.
        memcpy(saved, con_text, CON_TEXTSIZE);
        memset(con_text, ' ', CON_TEXTSIZE);
        // On the first call from Con_Setup the old width is -1 and there is nothing to carry over.
        if (oldWidth > 0 && oldTotal > 0) {
            int lines = oldTotal < con_totallines ? oldTotal : con_totallines;
            int chars = oldWidth < con_linewidth ? oldWidth : con_linewidth;
            // Lines are copied from the newest backwards, and the newest lands in the last slot,
            // where con_current is pointed afterwards. Lines are cut or padded, not wrapped again:
            // going from 78 to 38 columns loses the right-hand 40.
            for (int i = 0; i < lines; i++) {
                int from = (con_current - i) % oldTotal;
                if (from < 0) from += oldTotal;
                memcpy(con_text + (con_totallines - 1 - i) * con_linewidth, saved + from * oldWidth,
                       (size_t)chars);
            }
        }
        // The lines have been renumbered, so the old times would belong to the wrong ones.
        Con_ClearNotify();
    }
    con_backscroll = 0;
    con_current = con_totallines - 1;
    // A column of the old width would write past the end of the last ring line.
    if (con_x >= con_linewidth) con_x = 0;
}

// ---------------------------------------------------------------------------------------------
// Printing

void Con_AppendToLogFile(const char *path, const char *fmt, ...) {
    // Text beyond 1023 characters is cut, also when Con_Print passes a longer message on to the
    // log.
    char text[CON_LINE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The file is opened and closed for each call, so no text waits in a stdio buffer between two
    // prints.
    FILE *f = fopen(path, "a");
    if (!f) return;
    fputs(text, f);
    fclose(f);
}

static void Con_Print(const char *text) {
    if (con_printHook) con_printHook(text);
    Sys_DedicatedPrintf("%s", text);
    // Before the console exists a windowed client has nowhere else to show its start-up text.
    if (!con_initialized && !sys_dedicated) fputs(text, stdout);
    if (con_debuglog) {
        char path[CON_LINE_SIZE];
        snprintf(path, sizeof path, "%s/zconsole.log", com_gamedir);
        // The text goes through "%s", so a percent sign in a message is not taken for a format.
        Con_AppendToLogFile(path, "%s", text);
    }
    if (con_initialized && !sys_dedicated) Con_PutText(text);
}

void Con_PrintFormatted(const char *fmt, ...) {
    char text[CON_PRINT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_Print(text);
}

void Con_DevPrint(const char *fmt, ...) {
    if (developer.value == 0) return;
    char text[CON_PRINT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_Print(text);
}

void Con_PrintNoRedraw(const char *fmt, ...) {
    char text[CON_LINE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The old value is put back instead of 0, so a caller that had already disabled updates finds
    // them still disabled.
    int saved = screen_updates_disabled;
    screen_updates_disabled = 1;
    Con_Print(text);
    screen_updates_disabled = saved;
}

void Con_PrintColumns(const char *const *names, int count) {
    // The console line is one character narrower than the ring's (video width / 8 - 3).
    int lineWidth = (con_linewidth > 0 ? con_linewidth : 78) - 1;
    std::string text;
    int column = 0;
    for (int i = 0; i < count; i++) {
        std::string cell = names[i];
        // Longer names are not cut; they simply use up more of the row.
        if (cell.size() < 20) cell.append(20 - cell.size(), ' ');
        text += cell;
        column += (int)cell.size();
        // With 77 columns the third cell ends at 60 and leaves 17, so the row is padded to 77. A
        // following name of two or more characters no longer fits in the 78-column ring line, and
        // the word wrap in Con_PutText moves it to the next one.
        if (lineWidth - column < 24) {
            if (column < lineWidth) text.append((size_t)(lineWidth - column), ' ');
            column = 0;
        }
    }
    Con_PrintFormatted("%s\n\n", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Drawing

// One ring line as a terminated text, so that no colour code is read past the line's end.
static void Con_DrawRingLine(int line, int x, int y) {
    char text[CON_MAX_WIDTH + 1];
    int length = con_linewidth < (int)sizeof text - 1 ? con_linewidth : (int)sizeof text - 1;
    memcpy(text, Con_RingLine(line), (size_t)length);
    text[length] = 0;
    Draw_ColorText(text, x, y, length);
}

void Con_DrawNotifyAndChat() {
    if (!con_text) return;
    int y = 0;
    // Runs from oldest to newest, so that the latest line is drawn lowest. Skipped lines leave no
    // gap, as y moves only after a draw.
    for (int i = con_current - (CON_NOTIFYTIMES - 1); i <= con_current; i++) {
        if (i < 0) continue;
        float time = con_times[i % CON_NOTIFYTIMES];
        if (time == 0) continue;
        if (host_realtime - time > con_notifytime.value) continue;
        Con_DrawRingLine(i, 8, y);
        y += 8;
    }

    if (key_dest == 2 || key_dest == 4) {
        const char *prompt = key_dest == 4 ? "] " : chat_team ? "say_team:" : "say:";
        Draw_ColorText(prompt, 8, y, 0);
        // The text starts one free column after the prompt: "say:" has 4 characters, so x is 8 + 5
        // * 8 = 48.
        int x = 8 + ((int)strlen(prompt) + 1) * 8;
        char text[sizeof chat_buffer + 1];
        // The length is bounded by the buffer, so a chat line that fills it without a terminator
        // is still read correctly.
        size_t length = strnlen(chat_buffer, sizeof chat_buffer);
        memcpy(text, chat_buffer, length);
        text[length] = 0;
        Draw_ColorText(text, x, y, 0);
        Draw_Glyph(10 + (Q_FloatToInt(host_realtime * 4) & 1), x + (int)strlen(text) * 8, y);
        y += 8;
    }
    // Only ever raised here, so the tallest extent drawn so far is kept.
    if (y > con_notifylines) con_notifylines = y;
}

void Con_DrawEditLine() {
    if (key_dest != 1 && !con_forcedup) return;
    char text[CON_EDIT_SIZE + 1];
    const char *line = key_lines[edit_line & 31];
    size_t length = strnlen(line, CON_EDIT_SIZE);
    memcpy(text, line, length);
    // Spaces up to the full size let the drawing loop run past the typed text and give a cursor at
    // its end a cell of its own.
    memset(text + length, ' ', CON_EDIT_SIZE - length);
    text[CON_EDIT_SIZE] = 0;

    int cursor = key_linepos;
    if (cursor < 0) cursor = 0;
    if (cursor > CON_EDIT_SIZE - 1) cursor = CON_EDIT_SIZE - 1;
    if (Q_FloatToInt(host_realtime * 4) & 1) text[cursor] = (char)(key_insert ? 141 : 11);

    // Scrolls sideways just enough to keep the cursor in the last column: with 78 columns and the
    // cursor at 80, drawing starts at 3 and the cursor appears in column 77.
    int start = cursor >= con_linewidth ? cursor - con_linewidth + 1 : 0;
    for (int i = 0; i < con_linewidth && start + i < CON_EDIT_SIZE; i++)
        Draw_Glyph((unsigned char)text[start + i], (i + 1) * 8, con_vislines - 16);
}

void Con_DrawPanel(int lines, int drawinput) {
    if (lines < 1 || !con_text) return;
    Draw_ConsoleBackdrop(lines);
    // Set before the input line is drawn, because Con_DrawEditLine places itself by this value.
    con_vislines = lines;

    // The lowest 16 pixels are left for the input line. For a height of 204 there are 23 rows
    // starting at y = 4, and they end at 188, exactly 16 above the bottom. Below 24 the count is
    // zero or negative and the loop does not run.
    int rows = (lines - 16) / 8;
    int y = lines % 8;
    // Gives up two rows at the bottom, the first of which takes the '^' marks drawn after the
    // loop.
    if (con_backscroll) rows -= 2;
    for (int i = con_current - rows + 1; i <= con_current; i++, y += 8) {
        int line = i - con_backscroll;
        if (line < 0) line = 0;
        Con_DrawRingLine(line, 8, y);
    }
    if (con_backscroll)
        for (int x = 0; x < con_linewidth; x += 4)
            Draw_Glyph('^', (x + 1) * 8, y);

    if (drawinput) Con_DrawEditLine();
}

// ---------------------------------------------------------------------------------------------
// Commands

void Con_ToggleConsole_f() {
    if (key_dest == 1) {
        // Without a connection there is no game to return to, so the main menu opens instead.
        if (cls.state == ca_connected) {
            key_dest = 0;
            // Empties the typed line but keeps its first character, which is why the cursor goes
            // to 1 and not 0.
            key_lines[edit_line & 31][1] = 0;
            key_linepos = 1;
        } else {
            M_Menu_Main_f();
        }
    } else {
        key_dest = 1;
    }
    Con_ClearNotify();
    screen_updates_disabled = 0;
}

static void Con_MessageMode_f() {
    key_dest = 2;
    chat_team = 0;
}

static void Con_MessageMode2_f() {
    key_dest = 2;
    chat_team = 1;
}

static void Con_MessageMode3_f() {
    key_dest = 4;
    chat_team = 1;
}

static void Con_Clear_f() {
    // Only the characters are blanked. The line number and column stay, so printing goes on where
    // it was.
    if (con_text) memset(con_text, ' ', CON_TEXTSIZE);
}

static void Con_Dump_f() {
    char path[CON_LINE_SIZE];
    snprintf(path, sizeof path, "%s/condump.txt", com_gamedir);
    COM_CreatePath(path);
    FILE *f = fopen(path, "w");
    if (!f) {
        Con_PrintFormatted("ERROR: couldn't open file.\n");
        return;
    }
    if (con_text) {
        int first = con_current - con_totallines + 1;
        // Skips blank lines at the old end of the ring. If all are blank, first ends up beyond
        // con_current and nothing is written.
        for (; first <= con_current; first++) {
            const char *line = Con_RingLine(first);
            int x = 0;
            while (x < con_linewidth && line[x] == ' ')
                x++;
            if (x != con_linewidth) break;
        }
        std::string text;
        for (int i = first; i <= con_current; i++) {
            text.assign(Con_RingLine(i), (size_t)con_linewidth);
            // The colour bit is removed before trimming, so that a coloured space (160) becomes 32
            // and is trimmed as well.
            for (char &c : text)
                c = (char)((unsigned char)c & 0x7F);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            fprintf(f, "%s\n", text.c_str());
        }
    }
    fclose(f);
    Con_PrintFormatted("Dumped console text to %s.\n", path);
}

void Con_Setup() {
    if (COM_ArgIndex("-condebug")) {
        con_debuglog = 1;
        char path[CON_LINE_SIZE];
        snprintf(path, sizeof path, "%s/sardovin.debug.log", com_gamedir);
        con_debugfile = fopen(path, "w");
    }
    con_text = (char *)Hunk_AllocName(CON_TEXTSIZE, "context");
    memset(con_text, ' ', CON_TEXTSIZE);
    // A width of -1 differs from the usual computed widths, so the call below lays out the ring
    // instead of returning early.
    con_linewidth = -1;
    Con_AdaptToWidth();

    // con_initialized is still 0, so a windowed client gets this line on stdout and not in the
    // ring.
    Con_PrintFormatted("Console initialized.\n");
    Cvar_RegisterVariable(&con_notifytime);
    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
    Cmd_AddCommand("messagemode", Con_MessageMode_f);
    Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
    Cmd_AddCommand("messagemode3", Con_MessageMode3_f);
    Cmd_AddCommand("clear", Con_Clear_f);
    Cmd_AddCommand("condump", Con_Dump_f);
    con_initialized = 1;
}

void Con_CloseDebugLog() {
    if (con_debugfile) fclose(con_debugfile);
    // Cleared so that a second call does not close the file again.
    con_debugfile = nullptr;
}
