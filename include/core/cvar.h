// Console variables.
#pragma once
#include "core/types.h"
#include <cstdio>

struct Cvar {
    const char *name;
    const char *string; // after registration a zone copy
    int archive;
    int server;
    int created;
    Cvar *link;
    float value;
    Cvar *next;
};

enum CvarFlags { CVAR_ARCHIVE = 1, CVAR_SERVER = 4, CVAR_CREATED = 16 };

extern Cvar *cvar_vars;

void Cvar_RegisterVariable(Cvar *var);
Cvar *Cvar_Find(const char *name);
void Cvar_Set(const char *name, const char *value);
void Cvar_SetFloat(const char *name, float value);
Cvar *Cvar_CreateWithFlags(const char *value, const char *name, int flags);
Cvar *Cvar_SetWithFlags(const char *name, const char *value, int flags);
Cvar *Cvar_SetOrCreate(const char *name, const char *value);
void Cvar_WriteArchived(FILE *f);
int Cvar_CountMatches(const char *prefix);
const char *Cvar_FirstMatch(const char *prefix);
void Cvar_ListMatches(const char *prefix);
int Cvar_IsSafeInfoValue(const char *text);
// The decimal number reading of the direct stores and the scripting commands' operands.
float Cvar_ReadDecimal(const char *text);
int Cvar_Command(); // the current command line names a cvar: query or set it; 1 when it did
void Cvar_Setup();  // `set` and `cvarlist`: registered with the command table, before any script runs

// A cvar that another module registers, read by name: its value, or `fallback` while none exists.
float Cvar_ValueOr(const char *name, float fallback);
// Grows by one whenever a cvar joins the list, so that a search that found nothing need not be
// repeated until then.
extern unsigned cvar_generation;
// The same for reads every frame: the record is looked up once per change of the list until it
// exists, then kept (a dedicated server never registers the client's and renderer's cvars).
struct CvarRef {
    const char *name;
    float fallback;
    Cvar *var = nullptr;
    unsigned searched = ~0u; // cvar_generation at the last search that found nothing
    float get() {
        if (!var && searched != cvar_generation) {
            var = Cvar_Find(name);
            searched = cvar_generation;
        }
        return var ? var->value : fallback;
    }
};
void Cvar_InitCommands(); // the scripting commands
