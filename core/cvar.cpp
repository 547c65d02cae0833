// Console variables: the registry of named settings.
#include "core.h"

Cvar *cvar_vars;

void Cvar_RegisterVariable(Cvar *var) {
    var->next = cvar_vars;
    cvar_vars = var;
}
Cvar *Cvar_Find(const char *name) {
    for (Cvar *v = cvar_vars; v; v = v->next)
        if (Str_Compare(v->name, name) == 0) return v;
    return nullptr;
}
void Cvar_Set(const char *, const char *) {}
void Cvar_SetFloat(const char *, float) {}
Cvar *Cvar_CreateWithFlags(const char *, const char *, int) {
    return nullptr;
}
Cvar *Cvar_SetWithFlags(const char *, const char *, int) {
    return nullptr;
}
Cvar *Cvar_SetOrCreate(const char *, const char *) {
    return nullptr;
}
void Cvar_WriteArchived(FILE *) {}
int Cvar_CountMatches(const char *) {
    return 0;
}
const char *Cvar_FirstMatch(const char *) {
    return nullptr;
}
void Cvar_ListMatches(const char *) {}
int Cvar_IsSafeInfoValue(const char *) {
    return 1;
}
int Cvar_Command() {
    return 0;
}
