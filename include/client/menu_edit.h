// The menu editor: a page of the classic menus that edits the overlay menu's title, picture and
// nine items in place and saves them as the menu script "new.menu.txt".
#pragma once
#include "core.h"

enum { M_EDIT_ROWS = 22, M_EDIT_BUFFER = 40 };

extern int m_edit_cursor;                     // 0..21, kept between visits
extern char m_edit_buffer[M_EDIT_BUFFER + 1]; // the text being typed
extern int m_edit_editing;
extern const char *m_edit_cvar; // the cvar being edited; null after a cursor move

void M_Menu_Edit_f();
void M_Edit_Draw();
void M_Edit_Key(int key);
// The frame box with a colour multiplied into its pictures.
void M_DrawTintedTextBox(int x, int y, int width, int lines, float r, float g, float b);
void M_SaveEditedMenu();
