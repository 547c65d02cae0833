// Declarations of functions whose module is not built yet; their bodies are in client/client_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// The menu editor page (`emenus`), drawn and keyed through the classic menus' dispatch.
void M_Menu_Edit_f();
void M_Edit_Draw();
void M_Edit_Key(int key);

// The scripted overlay menu's start-up.
