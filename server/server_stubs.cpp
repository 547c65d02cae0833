// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "server.h"

const char *PR_ExtensionNameList() { return ""; } // stub: the extension-name list of the builtins

// The server's records; the server module owns them once it is built.
ServerState sv;
ServerStatic svs;

void SV_Startup() {}                  // stub: server cvars and inline model names
void Host_RegisterCommands() {}       // stub: host console commands (quit, map, status...)
void Host_CheckForNewClients() {}     // stub: accepting connections
void SV_RunAllClients() {}            // stub: reading client messages and player movement
void SV_Physics() {}                  // stub: physics
void SV_FlushClientMessages() {}      // stub: messages and entity updates to clients

edict *sv_player;
int current_skill;

int SV_PrecacheModel(const char *) { return 0; } // stub: the model precache builtin
void SV_SpawnLightVariants(edict *, const char *) {}            // stub: engine entity classes
int SV_SpawnEngineClass(edict *, const char *) { return 0; }    // stub: engine entity classes
void PF_EngineEntityThink() {}        // stub: the engine behaviour of builtin 120
