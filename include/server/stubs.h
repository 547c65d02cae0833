// Declarations of functions whose module is not built yet; their bodies are in server/server_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// The extension names a game program can query, blank-separated with a blank after the last.
const char *PR_ExtensionNameList();

// Start-up and server-frame entries the host calls.
void SV_Startup();
void Host_RegisterCommands();
void Host_CheckForNewClients();
void SV_RunAllClients();
void SV_Physics();
void SV_FlushClientMessages();

extern edict *sv_player; // the current player edict
// The current skill of the level being spawned.
extern int current_skill;

// The model precache of builtin 20: the name's slot in the model list (added and loaded when new).
int SV_PrecacheModel(const char *name);
// Engine entity classes: the light decorations and substitutions before a class spawns, and the
// classes the engine spawns itself (1 when it handled the class).
void SV_SpawnLightVariants(edict *ent, const char *classname);
int SV_SpawnEngineClass(edict *ent, const char *classname);
// Builtin 120, the engine behaviour of engine-driven entities.
void PF_EngineEntityThink();
