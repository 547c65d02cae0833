// Declarations of functions whose module is not built yet; their bodies are in server/server_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// The extension names a game program can query, blank-separated with a blank after the last.
const char *PR_ExtensionNameList();

// Start-up and server-frame entries the host calls.
void PR_Startup();
void SV_Startup();
void Host_RegisterCommands();
void Host_CheckForNewClients();
void SV_RunAllClients();
void SV_Physics();
void SV_FlushClientMessages();
// The frame-time word of the active program's globals.
void PR_SetFrameTimeGlobal(float frametime);
// After a recoverable error: call depth and local stack back to empty, the server set active.
void PR_ResetAfterError();

// Game-program access for the console's entity commands `trigger` and `triggerlist`.
extern edict *sv_player;       // the current player edict
edict *EDICT_NUM(int n);
int ED_TargetnameField();      // byte offset of the extension field `targetname`, 0 when missing
const char *ED_FieldString(edict *e, int offset); // text of a string field ("" when unset)
int ED_TouchFunction(edict *e); // the touch function (entity word 42), 0 when none
void PR_SetSelf(edict *e);     // the program's self global
void PR_ExecuteProgram(int fnum);
