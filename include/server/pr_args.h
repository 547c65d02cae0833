// The builtins' view of the program's globals: their parameters and their return value.
#pragma once
#include "server/progs.h"

inline PrWord *Parm(int n) {
    return &pr_globals[OFS_PARM0 + 3 * n];
}
inline float *ParmVec(int n) {
    return &Parm(n)->f;
}
inline const char *ParmString(int n) {
    return PR_GetString(Parm(n)->i);
}
inline int ParmInt(int n) {
    return Q_FloatToInt(Parm(n)->f);
}
inline edict *ParmEdict(int n) {
    return PROG_TO_EDICT(Parm(n)->i);
}
inline void ReturnFloat(float f) {
    pr_globals[OFS_RETURN].f = f;
}
inline void ReturnString(int32_t value) {
    pr_globals[OFS_RETURN].i = value;
}
inline void ReturnVector(const float *v) {
    for (int i = 0; i < 3; i++)
        pr_globals[OFS_RETURN + i].f = v[i];
}
inline void ReturnEdict(edict *e) {
    pr_globals[OFS_RETURN].i = EDICT_TO_PROG(e);
}

// The texts of parameters first.. joined, at most 255 characters, in one buffer that the next call
// overwrites.
const char *PR_JoinStringParms(int first);
