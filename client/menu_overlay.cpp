// The scripted overlay menu.
#include "client/menu_overlay.h"
#include "client/cl_automap.h"
#include "render/draw.h"
#include "render/hud.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws a title and nine item lines over the game and runs the command of the selected item.
// Menu_Startup has to come first, as it names and registers the cvars the rest works on. Items are
// filled through additem or by setting their cvars, menu_up and menu_down move menu_select, and
// menu_exec hands the chosen command to the command buffer. The menu's contents and selection live
// in cvars, so the console, scripts and the editor page can change them and the next draw shows
// it.
Cvar menu_select = {"menu_select", "0"};
Cvar menu_mode = {"menu_mode", "0"};
Cvar menu_items = {"menu_items", "0"};
Cvar menu_scale = {"menu_scale", "2"};
Cvar menu_image = {"menu_image", "gfx/menu.tga"};
Cvar minimap = {"minimap", "0"};

namespace {

constexpr const char *kLabelNames[10] = {"menu_0", "menu_1", "menu_2", "menu_3", "menu_4",
                                         "menu_5", "menu_6", "menu_7", "menu_8", "menu_9"};
constexpr const char *kCommandNames[10] = {"xmenu_0", "xmenu_1", "xmenu_2", "xmenu_3", "xmenu_4",
                                           "xmenu_5", "xmenu_6", "xmenu_7", "xmenu_8", "xmenu_9"};
// Slot 0 of the labels is the title; slots 1 to 9 are the items. The names are null until
// Menu_Startup fills them in.
Cvar menu_labels[10];
Cvar menu_commands[10];

// Cutting the fraction first hands Q_FloatToInt a whole number: 2.9 gives 2, -0.5 gives 0.
int Trunc(double v) {
    return Q_FloatToInt(std::trunc(v));
}

void SetFloat(Cvar &var, double value) {
    Cvar_Set(var.name, COM_TempFormat("%f", value));
}

// The count is raised first and then names the slot: with menu_items at 2, the new item is 3 and
// fills menu_3 and xmenu_3.
void AddItem_f() {
    int n = Trunc(menu_items.value) + 1;
    Cvar_Set(menu_items.name, COM_TempFormat("%d", n));
    Cvar *label, *command;
    Menu_ItemCvars(n, &label, &command);
    Cvar_Set(label->name, Cmd_ArgAt(1));
    Cvar_Set(command->name, Cmd_ArgAt(2));
}

// Clears the texts alone; menu_items and menu_select keep their values, so a script has to set
// those itself.
void Clear_f() {
    for (int i = 0; i < 10; i++) {
        Cvar_Set(menu_labels[i].name, "");
        Cvar_Set(menu_commands[i].name, "");
    }
}

// Steps first, then tests the value read back from the cvar: with three items, 1 goes to 0 and on
// to 3.
void Up_f() {
    SetFloat(menu_select, menu_select.value - 1);
    if (menu_select.value < 1) SetFloat(menu_select, menu_items.value);
}

void Down_f() {
    SetFloat(menu_select, menu_select.value + 1);
    // Past the last item the selection returns to 1: with three items, 3 goes to 4 and then to 1.
    if (menu_select.value > menu_items.value) SetFloat(menu_select, 1);
}

void Big_f() {
    SetFloat(menu_scale, menu_scale.value + 1);
}

void Small_f() {
    if (menu_scale.value > 1) SetFloat(menu_scale, menu_scale.value - 1);
}

void Exec_f() {
    if (menu_mode.value == 0 || menu_select.value > menu_items.value) return;
    int n = Trunc(menu_select.value);
    // Selection 0 means no item, and the upper bound keeps n inside the ten-entry array.
    if (n < 1 || n > 9) return;
    Cbuf_AddText(menu_commands[n].string);
    // The newline ends the command, so text added to the buffer later doesn't run on from it.
    Cbuf_AddText("\n");
}

void DrawStretchedPic(const char *path, float x0, float y0, float x1, float y1, float alpha) {
    Pic *pic = Draw_CachePic(path);
    if (!pic) return;
    glBindTexture(GL_TEXTURE_2D, (GLuint)pic->texnum);
    // In the modulate environment the colour's alpha fades the picture; the closing lines restore
    // white and replace.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, alpha);
    glBegin(GL_QUADS);
    glTexCoord2f(pic->sl, pic->tl);
    glVertex2f(x0, y0);
    glTexCoord2f(pic->sh, pic->tl);
    glVertex2f(x1, y0);
    glTexCoord2f(pic->sh, pic->th);
    glVertex2f(x1, y1);
    glTexCoord2f(pic->sl, pic->th);
    glVertex2f(x0, y1);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void DrawItemText(const char *text, double x, double y, float r, float g, float b, double scale) {
    glColor4f(r, g, b, 1);
    // The last argument grows with the scale: menu_scale 2 gives 8.
    Draw_ScaledColorText(text, Trunc(x), Trunc(y), 100, Trunc(scale * 4));
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Looked up when the cvar changes rather than every frame.
bool BackgroundExists(const char *path) {
    static char checked[256];
    static bool exists;
    // The buffer starts out empty, so the second test forces a look-up for the first path. A file
    // that appears later under an unchanged name goes unnoticed until another path has been
    // checked.
    if (std::strncmp(checked, path, sizeof(checked) - 1) != 0 || !checked[0]) {
        std::snprintf(checked, sizeof(checked), "%s", path);
        FILE *f = nullptr;
        exists = COM_FindFile(path, nullptr, &f) != -1;
        // Existence is the sole question here, so the opened file is closed at once.
        if (f) std::fclose(f);
    }
    return exists;
}

} // namespace

// Numbers outside 1 to 9 map to slot 0, so the caller gets valid pointers for whatever number it
// passes.
void Menu_ItemCvars(int n, Cvar **label, Cvar **command) {
    if (n < 1 || n > 9) n = 0;
    *label = &menu_labels[n];
    *command = &menu_commands[n];
}

void Menu_Startup() {
    for (int i = 0; i < 10; i++) {
        // The name and default must be in place before the cvar is registered on the next lines.
        menu_labels[i] = Cvar{kLabelNames[i], ""};
        menu_commands[i] = Cvar{kCommandNames[i], ""};
        Cvar_RegisterVariable(&menu_labels[i]);
        Cvar_RegisterVariable(&menu_commands[i]);
    }
    for (Cvar *v : {&menu_select, &menu_mode, &menu_items, &menu_scale, &menu_image, &minimap})
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("menu_up", Up_f);
    Cmd_AddCommand("menu_down", Down_f);
    Cmd_AddCommand("menu_big", Big_f);
    Cmd_AddCommand("menu_small", Small_f);
    Cmd_AddCommand("menu_exec", Exec_f);
    Cmd_AddCommand("menu_clear", Clear_f);
    Cmd_AddCommand("additem", AddItem_f);
    Cmd_AddCommand("runautomap", AM_RunAutomap_f);
    Cmd_AddCommand("wpstart", AM_WpStart_f);
    Cmd_AddCommand("loadhud", HUD_LoadHud_f);
    Cmd_AddCommand("unloadhud", HUD_UnloadHud_f);
    Cmd_AddCommand("listhud", HUD_ListHud_f);
}

void Menu_DrawOverlay() {
    // Stands before the menu_mode test, so the minimap does not depend on the menu being on.
    AM_DrawMinimap();
    if (menu_mode.value == 0) return;
    const double s = menu_scale.value;
    const double x0 = Trunc(s * 32.5);
    if (menu_image.string[0] && BackgroundExists(menu_image.string))
        DrawStretchedPic(menu_image.string, 0, 0, (float)(s * 160), (float)(s * 102.5), 0.9f);
    DrawItemText(menu_labels[0].string, x0, 20, 0.5f, 1, 0.5f, s);
    // Leaves one empty line below the title. At scale 2 the title is at 20, item 1 at 44 and the
    // following items 12 apart, so item 9 is at 140.
    int y = Trunc(s * 6 + Trunc(s * 6 + 20));
    for (int k = 1; k <= 9; k++) {
        DrawItemText(menu_labels[k].string, x0, y, 0.4f, 1, 0.4f, s);
        y = Trunc(s * 6 + y);
    }
    if (menu_select.value != 0) {
        // The selected label is drawn a second time in white over the green one. At scale 2, item
        // 1 gives 2 * 2 * 6 + 20 = 44, the same line as in the loop above, and the marker glyph
        // sits 8 to its left.
        int sy = Trunc((menu_select.value + 1) * s * 6 + 20);
        int n = Trunc(menu_select.value);
        DrawItemText(n >= 1 && n <= 9 ? menu_labels[n].string : "", x0, sy, 1, 1, 1, s);
        DrawItemText("\x8d", x0 - s * 4, sy, 1, 1, 1, s);
    }
}
