// The 2D layer: pictures from the WAD and from picture files, the console font with colour codes,
// fills and tiles, the console background, the loading screen, the crosshairs, the centre print
// and the yes/no dialog. Everything draws in the VideoState 2D space set up by Draw_Begin2D.
#pragma once
#include "core.h"

struct Pic {
    int width, height; // 2D pixels
    int texnum;
    float sl, tl, sh, th; // texture rectangle
};

enum { MAX_CACHED_PICS = 128, MAX_CROSSHAIRS = 10, SCR_CENTER_MAX = 1023 };

struct CrosshairDef {
    float xsize, ysize, alpha, red, green, blue; // all 0 until a script sets them
    int texnum;                                  // 0 when unset
};

extern Cvar gl_max_size, pr_checkextension, gl_particle_limiter, scr_centertime, scr_printspeed;

extern Pic *draw_disc;
extern Pic *draw_backtile;
extern int char_texture;       // the charset
extern Pic draw_conback;       // the console background, of the 2D size
extern int draw_conbackScript; // its texture script, 0 for none
extern int draw_menuplyrTexture;
extern int draw_mapNameTexture, draw_mapShotTexture; // the loading screen's two textures
extern int draw_shinyTexture;
extern CrosshairDef draw_crosshairs[MAX_CROSSHAIRS];
extern int draw_crosshairScriptLoaded;
extern int draw_numCachedPics;

// Centre print and dialog state.
extern char scr_centerstring[SCR_CENTER_MAX + 1];
extern float scr_centertime_start; // client time of the message
extern float scr_centertime_off;   // display time left
extern int scr_center_lines;
extern char scr_dialogtext[SCR_CENTER_MAX + 1];

void Draw_InitAll();
void Draw_LoadFont();
void Draw_LoadCrosshairScript();
void Draw_ParseCrosshairScript(const char *text);
void Draw_Begin2D();
Pic *Draw_CachePic(const char *path);
Pic *Draw_WadPic(const char *name);
void Draw_PicAt(Pic *pic, int x, int y);
void Draw_PicAlpha(Pic *pic, int x, int y, float alpha);
void Draw_FillPalette(int color, int x, int y, int width, int height);
void Draw_TileBackground(int x, int y, int width, int height);
void Draw_DimScreen();
void Draw_ColormappedPlayerPic(const byte *translation, int x, int y, Pic *pic);
void Draw_Glyph(int c, int x, int y);
void Draw_ColorText(const char *text, int x, int y, int count);
void Draw_AltColorText(const char *text, int x, int y, int count);
void Draw_ScaledColorText(const char *text, int x, int y, int count, int size);
void Draw_ConsoleBackdrop(int lines);
void Draw_LoadingScreen();
void Draw_ScriptedCrosshair(int n);

void SCR_SetCenterText(const char *text);
void SCR_ResetCenterPrintTimer(); // a new level shows no centre print left over from the last
void SCR_TickCenterText();
void SCR_DrawCenterMessage();
void SCR_DrawCenteredLines();
int SCR_AskYesNo(const char *text);

// Every glyph quad the 2D layer draws, with its size and colour (tests); null by default.
extern void (*draw_glyphHook)(int c, int x, int y, int size, const float *rgba);
// Replaces the window-message pump of the yes/no wait (tests inject keys); null by default.
extern void (*scr_askPumpHook)();
