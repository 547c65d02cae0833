// The menu editor page: the overlay menu's cvars listed row by row, edited in place, with the overlay
// shown live while the page is open.
#include "client/menu_edit.h"
#include "audio.h"
#include "client/keys.h"
#include "client/menu.h"
#include "client/menu_overlay.h"
#include "render/draw.h"
#include "render/vid.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>
#include <string>

// Lists the overlay menu's cvars as rows and lets the player type new values into them.
// M_Menu_Edit_f routes the keys to the page; M_Edit_Draw then reads the cvars afresh at each draw,
// while M_Edit_Key moves the cursor, changes the buffer or hands ENTER to Enter. Text is copied
// from the cvar into m_edit_buffer when editing starts and goes back with the ENTER that ends it.
// The last two rows are actions that close the page, one of them after writing the menu to a
// script file.
int m_edit_cursor;
// The extra byte holds the terminator when M_EDIT_BUFFER characters have been typed.
char m_edit_buffer[M_EDIT_BUFFER + 1];
int m_edit_editing;
// The cvar BACKSPACE writes through to. It is set when editing starts and null again after the
// cursor moves.
const char *m_edit_cvar;

namespace {

// These must match the positions of the two action rows in kRows; rows below ROW_CONTINUE carry a
// cvar.
enum { ROW_CONTINUE = 20, ROW_SAVE = 21 };

struct EditRow {
    const char *label;
    const char *cvar; // null for the two action rows
};

// Rows come in pairs, label on the even row and command on the odd one, so row / 2 is the item
// number: row 7 is " x3", item 3. Enter, the box shading and the save loop rely on this order.
constexpr EditRow kRows[M_EDIT_ROWS] = {
    {"Title", "menu_0"},        {"img", "menu_image"},
    {"Menu1", "menu_1"},        {" x1", "xmenu_1"},
    {"Menu2", "menu_2"},        {" x2", "xmenu_2"},
    {"Menu3", "menu_3"},        {" x3", "xmenu_3"},
    {"Menu4", "menu_4"},        {" x4", "xmenu_4"},
    {"Menu5", "menu_5"},        {" x5", "xmenu_5"},
    {"Menu6", "menu_6"},        {" x6", "xmenu_6"},
    {"Menu7", "menu_7"},        {" x7", "xmenu_7"},
    {"Menu8", "menu_8"},        {" x8", "xmenu_8"},
    {"Menu9", "menu_9"},        {" x9", "xmenu_9"},
    {"Continue Game", nullptr}, {"Save as 'new.menu.txt' and continue.", nullptr},
};

// Leaves two rows of 16 for the title picture: row 0 is at 32, row 21 at 368.
int RowY(int row) {
    return (row + 2) * 16;
}

int Left() {
    return (vid.width - 320) / 2;
}

// Flips between 0 and 1 four times a second; added to a glyph number it alternates two
// neighbouring glyphs.
int Blink() {
    return Q_FloatToInt(host_realtime * 4) & 1;
}

// The hook is told of the text in addition to the real drawing, with screen coordinates.
void Print(int x, int y, const char *text) {
    if (menu_drawHook) menu_drawHook({MenuDrawItem::Text, text, Left() + x, y, 0});
    Draw_ColorText(text, Left() + x, y, 0);
}

void Character(int x, int y, int c) {
    if (menu_drawHook) menu_drawHook({MenuDrawItem::Glyph, nullptr, Left() + x, y, c});
    Draw_Glyph(c, Left() + x, y);
}

// A picture that isn't found counts as zero wide: the hook still hears of it, but nothing is
// drawn.
void PicCentred(int y, const char *path) {
    Pic *pic = Draw_CachePic(path);
    int x = Left() + (320 - (pic ? pic->width : 0)) / 2;
    if (menu_drawHook) menu_drawHook({MenuDrawItem::Picture, path, x, y, 0});
    if (pic) Draw_PicAt(pic, x, y);
}

// A missing cvar or a null string becomes "", so callers can print the result with %s.
const char *CvarText(const char *name) {
    const Cvar *var = Cvar_Find(name);
    return var && var->string ? var->string : "";
}

void CopyToBuffer(const char *text) {
    snprintf(m_edit_buffer, sizeof m_edit_buffer, "%s", text);
}

void CloseEditor() {
    key_dest = key_game;
    m_state = m_none;
    m_edit_buffer[0] = 0;
    m_edit_editing = 0;
}

void Enter() {
    m_entersound = 1;
    // Flipped first, so the code below sees the new state: 1 loads the cvar into the buffer, 0
    // stores the buffer in the cvar.
    m_edit_editing = !m_edit_editing;
    int row = m_edit_cursor;
    if (row < ROW_CONTINUE) {
        // The two action rows count no item: their halves would claim a tenth.
        int items = row / 2;
        // Raises the item count to reach the row being edited, and does not lower it. With
        // menu_items at 2, ENTER on row 7 gives 3, and menu_select follows if it was 0, meaning
        // nothing selected.
        if (menu_items.value < items) {
            char text[16];
            snprintf(text, sizeof text, "%d", items);
            Cvar_Set("menu_items", text);
            if (menu_select.value == 0) Cvar_Set("menu_select", text);
        }
        const char *cvar = kRows[row].cvar;
        if (m_edit_editing) {
            CopyToBuffer(CvarText(cvar));
            m_edit_cvar = cvar;
        } else {
            Cvar_Set(cvar, m_edit_buffer);
        }
        return;
    }
    if (row == ROW_SAVE) M_SaveEditedMenu();
    CloseEditor();
}

} // namespace

void M_Menu_Edit_f() {
    key_dest = key_menu;
    m_state = m_menueditor;
    m_entersound = 1;
    // With menu_mode at 0 Menu_DrawOverlay returns before drawing the menu, so there would be no
    // live preview.
    Cvar_Set("menu_mode", "1");
}

// The tint needs the modulate environment, since replace takes an opaque texture's colour as it
// is. White and replace are put back for the drawing that follows.
void M_DrawTintedTextBox(int x, int y, int width, int lines, float r, float g, float b) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(r, g, b, 1);
    M_DrawFrameBox(x, y, width, lines);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void M_Edit_Draw() {
    PicCentred(4, "gfx/ttl_cstm.lmp");
    for (int row = 0; row < ROW_CONTINUE; row++) {
        // Title and item labels light, the picture and the commands dark.
        float grey = (row == 0 || (row >= 2 && row % 2 == 0)) ? 0.6f : 0.2f;
        M_DrawTintedTextBox(48, RowY(row) - 8, 40, 1, grey, grey, grey);
    }
    for (int row = 0; row < M_EDIT_ROWS; row++) {
        Print(0, RowY(row), kRows[row].label);
        if (kRows[row].cvar) Print(64, RowY(row), CvarText(kRows[row].cvar));
    }
    int y = RowY(m_edit_cursor);
    Character(-8, y, 12 + Blink());
    if (m_edit_editing) {
        Print(64, y, m_edit_buffer);
        // Characters are 8 wide, so after three of them the cursor stands at 64 + 24 = 88.
        Character(64 + 8 * (int)strlen(m_edit_buffer), y, 10 + Blink());
    }
}

void M_Edit_Key(int key) {
    size_t len = strlen(m_edit_buffer);
    switch (key) {
    case K_ENTER: Enter(); return;
    case K_BACKSPACE:
        if (len) m_edit_buffer[len - 1] = 0;
        if (m_edit_cvar) Cvar_Set(m_edit_cvar, m_edit_buffer);
        return;
    case K_UPARROW:
    case K_DOWNARROW:
        S_LocalSound("misc/menu1.wav");
        // Wraps at both ends: up from row 0 gives -1, which becomes row 21. Dropping m_edit_cvar
        // keeps a later BACKSPACE from changing the row just left.
        m_edit_cursor += key == K_UPARROW ? -1 : 1;
        if (m_edit_cursor < 0) m_edit_cursor = M_EDIT_ROWS - 1;
        if (m_edit_cursor >= M_EDIT_ROWS) m_edit_cursor = 0;
        m_edit_cvar = nullptr;
        return;
    case K_ESCAPE: M_Menu_Main_f(); return;
    default: break;
    }
    // LEFT and RIGHT type the console font's arrow glyphs.
    bool typed = (key >= 32 && key <= 126) || key == K_LEFTARROW || key == K_RIGHTARROW;
    // With len below M_EDIT_BUFFER the terminator lands at index M_EDIT_BUFFER at the latest, the
    // array's last byte.
    if (typed && len < M_EDIT_BUFFER) {
        m_edit_buffer[len] = (char)key;
        m_edit_buffer[len + 1] = 0;
    }
}

void M_SaveEditedMenu() {
    // The name is fixed, so the file always lands in the game directory.
    std::string path = std::string(com_gamedir) + "/new.menu.txt";
    Con_PrintFormatted("%s--\n", path.c_str());
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        Con_PrintFormatted("\nCouldn't save edit settings.\n");
        return;
    }
    Con_PrintFormatted("\nSaved edit settings.\n");
    // menu_clear empties the labels and commands, so it has to come before the lines that set
    // them.
    fprintf(f, "// Autogenerated Menu\n\nmenu_mode 1; menu_clear\n");
    fprintf(f, "menu_0\t\t\"%s\"\n", CvarText("menu_0"));
    fprintf(f, "menu_image\t\t\"%s\"\n", CvarText("menu_image"));
    for (int row = 2; row < ROW_CONTINUE; row++)
        fprintf(f, "%s\t\t\"%s\"\n", kRows[row].cvar, CvarText(kRows[row].cvar));
    fprintf(f, "menu_items\t\t\"%s\"\n", CvarText("menu_items"));
    // Selection 0 makes the loaded menu start with no item highlighted.
    fprintf(f, "bindefault menu; menu_select 0 \n");
    fclose(f);
}
