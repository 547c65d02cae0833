// Classic menus: the full-screen pages over the game (main, single player with its save slots,
// options and their settings pages, key bindings, class select, help, quit) and the multiplayer
// pages (network choice, LAN configuration, server search and list, player setup, game options).
#pragma once
#include "core.h"

enum { M_SLIDER_TEXT = 10 };
// The slider as text: a left end, eight bar glyphs and a right end, the thumb at the value's tenth.
// The text lives in a buffer of its own that the next call overwrites.
const char *M_BuildSliderText(float maximum, float value);

// Which page is open; the menus are visible while key_dest is key_menu.
enum MenuState {
    m_none = 0,
    m_main = 1,
    m_singleplayer = 2,
    m_load = 3,
    m_save = 4,
    m_multiplayer = 5,
    m_setup = 6,
    m_net = 7,
    m_options = 8,
    m_controls = 9,
    m_keys = 10,
    m_sound = 11,
    m_video = 12,
    m_misc = 13,
    m_classselect = 14,
    m_menueditor = 15,
    m_help = 16,
    m_quit = 17,
    m_serialconfig = 18,
    m_modemconfig = 19,
    m_lanconfig = 20,
    m_gameoptions = 21,
    m_search = 22,
    m_slist = 23,
};

enum { MAX_SAVEGAMES = 20, M_SAVE_COMMENT = 39 };
enum { MENU_MAX_MAPS = 127, MENU_MAP_NAME = 31 };

extern int m_state;         // MenuState
extern int m_entersound;    // play "misc/menu2.wav" after the next draw
extern int m_recursiveDraw; // the next draw skips the background
extern int m_save_demonum;  // the demo loop index saved when the main page opened

// Cursors, kept between visits.
extern int m_main_cursor, m_singleplayer_cursor, m_load_cursor, m_options_cursor, m_controls_cursor,
    m_keys_cursor, m_sound_cursor, m_video_cursor, m_misc_cursor, m_class_cursor, m_help_page;
extern int m_keys_grab; // the key-bindings page waits for a key

// The save slots as the load and save pages show them.
extern char m_filenames[MAX_SAVEGAMES][M_SAVE_COMMENT + 1];
extern int m_loadable[MAX_SAVEGAMES];

// The quit question: the page it returns to and the message shown.
extern int m_quit_wasInMenus, m_quit_prevstate, m_quit_message;

// Multiplayer pages.
extern int m_multiplayer_cursor, m_net_cursor, m_lanconfig_cursor, m_setup_cursor, m_gameoptions_cursor,
    m_slist_cursor;
extern int m_net_joining; // 1 join game, 0 new game
extern int m_lanconfig_port;
extern char m_lanconfig_portname[6];  // at most 5 digits
extern char m_lanconfig_joinname[22]; // at most 21 characters
extern char m_setup_hostname[16], m_setup_myname[16];
extern int m_setup_top, m_setup_bottom; // shirt and pants colours 0..13
extern int m_maxplayers, m_startepisode, m_startlevel;
extern double m_serverInfoMessageTime; // real time the player count hit the server's limit
extern int m_serverInfoMessage;
extern int m_return_state, m_return_onerror;
extern double m_searchCompleteTime;
extern int m_searchComplete, m_slist_sorted;
extern char m_mapnames[MENU_MAX_MAPS][MENU_MAP_NAME + 1];
extern int m_nummaps;

// Everything the pages draw also passes here when a hook is installed (tests); the drawing itself
// still happens.
struct MenuDrawItem {
    enum Kind { Picture, Text, Glyph, Dim, Backdrop, PlayerPicture } kind;
    const char *name; // Picture: the path; Text: the text
    int x, y;         // screen coordinates
    int value;        // Glyph: the character
};
extern void (*menu_drawHook)(const MenuDrawItem &item);

void M_RegisterMenuCommands();
void M_ListMaps();
void M_DrawActive();
void M_KeyActive(int key);
void M_ToggleMenu_f();

void M_Menu_Main_f();
void M_Menu_SinglePlayer_f();
void M_Menu_Load_f();
void M_Menu_Save_f();
void M_Menu_Options_f();
void M_Menu_Controls_f();
void M_Menu_Keys_f();
void M_Menu_Sound_f();
void M_Menu_Video_f();
void M_Menu_Misc_f();
void M_Menu_ClassSelect_f();
void M_Menu_Help_f();
void M_Menu_Quit_f();
void M_Menu_MultiPlayer_f();
void M_Menu_Setup_f();
void M_Menu_Net_f();
void M_Menu_LanConfig_f();
void M_Menu_GameOptions_f();
void M_Menu_Search_f();
void M_Menu_ServerList_f();

// The return state around a connect queued from the multiplayer pages: a failed connect reopens the
// remembered page to show m_return_reason; a successful one clears the return flag.
void M_ReturnOnConnectError();
void M_ConnectSucceeded();

// Reads the 20 save slots' comments from the game directory.
void M_ScanSaves();

// Shared draw routines (x relative to the 320-wide menu area, y from the top).
void M_DrawFrameBox(int x, int y, int width, int lines);
void M_DrawOnOff(int x, int y, int on);
void M_PaintSlider(int y, int x, float value);

// The keys bound to an action (prefix match), at most two in key-number order, -1 for none.
void M_FindKeysForCommand(const char *command, int keys[2]);
void M_UnbindCommand(const char *command);

// The player picture's colour translation for a shirt and pants colour.
void M_BuildTranslation(int top, int bottom, byte translation[256]);
