// Keys: numbers and names, bindings, the key-event entry and its routing, the console and chat
// line editors.
#pragma once
#include "core.h"
#include <cstdio>

enum KeyNumber {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_BACKSPACE = 127,
    K_UPARROW = 128,
    K_DOWNARROW = 129,
    K_LEFTARROW = 130,
    K_RIGHTARROW = 131,
    K_ALT = 132,
    K_CTRL = 133,
    K_SHIFT = 134,
    K_F1 = 135,
    K_F12 = 146,
    K_INS = 147,
    K_DEL = 148,
    K_PGDN = 149,
    K_PGUP = 150,
    K_HOME = 151,
    K_END = 152,
    K_MOUSE1 = 200,
    K_MOUSE2 = 201,
    K_MOUSE3 = 202,
    K_JOY1 = 203,
    K_AUX1 = 207,
    K_AUX29 = 235,
    K_AUX32 = 238,
    K_MWHEELUP = 239,
    K_MWHEELDOWN = 240,
    K_PAUSE = 255,
};

enum KeyDest { key_game = 0, key_console = 1, key_message = 2, key_menu = 3, key_message_console = 4 };

enum { KEY_LINES = 32, KEY_LINE_SIZE = 256, KEY_LINE_MAX = 255, CHAT_MAX = 240 };

extern int key_dest; // KeyDest
extern char *keybindings[256];
extern int keydown[256];
extern int key_repeats[256];
extern int key_lastpress;
extern int key_count; // a key wait sets it to -1 (or -2 to swallow a press and its release)
extern int key_shiftdown;
extern int key_mousebuttons[3]; // MOUSE1..MOUSE3 held

// The console input lines (byte 0 of each is the prompt ']') and the chat line, drawn by the console.
extern char key_lines[KEY_LINES][KEY_LINE_SIZE];
extern int edit_line;    // the line being edited
extern int history_line; // the line UP and DOWN reached
extern int key_linepos;  // cursor column; 0 is the prompt
extern int key_insert;   // 0 overwrite, 1 insert
extern char chat_buffer[CHAT_MAX + 1];
extern int chat_bufferlen;
extern int chat_team;

void Key_Startup();
void Key_DispatchEvent(int key, int down);
const char *Key_NumberToName(int keynum);
int Key_NameToNumber(const char *name);
void Key_AssignBinding(int keynum, const char *binding);
void Key_SaveBindings(FILE *f);
void Key_ConsoleLineInput(int key);
void Key_ChatLineInput(int key);
