// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "server.h"

const char *PR_ExtensionNameList() { return ""; } // stub: the extension-name list of the builtins

// The server's records; the server module owns them once it is built.
ServerState sv;
ServerStatic svs;

void PR_Startup() {}                  // stub: VM commands and cvars
void SV_Startup() {}                  // stub: server cvars and inline model names
void Host_RegisterCommands() {}       // stub: host console commands (quit, map, status...)
void Host_CheckForNewClients() {}     // stub: accepting connections
void SV_RunAllClients() {}            // stub: reading client messages and player movement
void SV_Physics() {}                  // stub: physics
void SV_FlushClientMessages() {}      // stub: messages and entity updates to clients
void PR_SetFrameTimeGlobal(float) {}  // stub: no program is loaded
void PR_ResetAfterError() {}          // stub: no interpreter state to reset

edict *sv_player;
edict *EDICT_NUM(int) { return nullptr; }          // stub: no edict array before the VM
int ED_TargetnameField() { return 0; }             // stub: no program, so no targetname field
const char *ED_FieldString(edict *, int) { return ""; } // stub: no program strings
int ED_TouchFunction(edict *) { return 0; }        // stub: no program functions
void PR_SetSelf(edict *) {}                        // stub: no program globals
void PR_ExecuteProgram(int) {}                     // stub: the interpreter
