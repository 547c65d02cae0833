// Declarations of functions whose module is not built yet; their bodies are in client/client_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// The menu editor page (`emenus`), drawn and keyed through the classic menus' dispatch.
void M_Menu_Edit_f();
void M_Edit_Draw();
void M_Edit_Key(int key);

const char *CL_ParseMacroString(const char *text);
// Chat macros, triggers and locations: the parser's hooks and the extension commands.
void CL_CheckMessageTriggers(const char *text);
void CL_CheckHealthTriggers(int health);
void CL_RunEventAlias(const char *name);
void CL_ClearLocations();
void CL_LoadLocFile(const char *name, int quiet);
void CL_RegisterMacros();
void CL_Loadloc_f();
void CL_MsgTrigger_f();
// The chat macros' current location text.
const char *CL_MacroLocation();
// The scripted overlay menu's start-up.
