// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "client.h"
#include "render.h"


void M_Menu_Edit_f() {}   // stub: the menu editor
void M_Edit_Draw() {}     // stub: the menu editor
void M_Edit_Key(int) {}   // stub: the menu editor

const char *CL_ParseMacroString(const char *text) { return text; } // stub: chat macros
void CL_CheckMessageTriggers(const char *) {} // stub: message triggers
void CL_CheckHealthTriggers(int) {}           // stub: health triggers
void CL_RunEventAlias(const char *) {}        // stub: event aliases
void CL_ClearLocations() {}                   // stub: location files
void CL_LoadLocFile(const char *, int) {}     // stub: location files
void CL_RegisterMacros() {}                   // stub: chat macros
void CL_Loadloc_f() {}                        // stub: location files
void CL_MsgTrigger_f() {}                     // stub: message triggers
const char *CL_MacroLocation() { return "somewhere"; } // stub: location files
