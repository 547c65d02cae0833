// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "client.h"
#include "render.h"


void M_Menu_Edit_f() {}   // stub: the menu editor
void M_Edit_Draw() {}     // stub: the menu editor
void M_Edit_Key(int) {}   // stub: the menu editor

