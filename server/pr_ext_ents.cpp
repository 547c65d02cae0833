// Extension builtins over entities and vectors: random vectors, edict counts, line of sight, angle wrap
// and the engine-side radius damage that calls back into the program.
#include "core.h"
#include "server.h"
#include "server/pr_args.h"
#include "server/pr_ext.h"

#include <cstring>

namespace {

void Origin(edict *e, vec3_t out) {
    PrWord *v = ED_Vars(e);
    for (int i = 0; i < 3; i++)
        out[i] = v[EV_ORIGIN + i].f;
}

// A point trace without monsters from the viewer to the target, which it ignores; a line that crosses
// a water surface does not count as seeing.
float LineOfSight(edict *viewer, edict *target) {
    vec3_t from, to;
    Origin(viewer, from);
    Origin(target, to);
    TraceResult t = SV_TraceMove(from, vec3_origin, vec3_origin, to, MOVE_NOMONSTERS, target);
    if (t.inopen && t.inwater) return 0;
    if (t.ent == target) return 1;
    return t.fraction > 0.99999f ? 1 : 0;
}

// Whether the inflictor reaches the target: pushers by a point trace that is clear or ends on them,
// then anything by a trace of the target's own box.
bool CanDamage(edict *inflictor, edict *target) {
    edict *self = PROG_TO_EDICT(pr_globals[GLOBAL_SELF].i);
    PrWord *tv = ED_Vars(target);
    vec3_t from, to, mins, maxs;
    Origin(target, from);
    Origin(inflictor, to);
    for (int i = 0; i < 3; i++) {
        mins[i] = tv[SVF_MINS + i].f;
        maxs[i] = tv[SVF_MAXS + i].f;
    }
    if (Q_FloatToInt(tv[EV_MOVETYPE].f) == MOVETYPE_PUSH) {
        TraceResult t = SV_TraceMove(from, vec3_origin, vec3_origin, to, MOVE_NOMONSTERS, self);
        if (t.fraction == 1 || t.ent == target) return true;
    }
    TraceResult t = SV_TraceMove(from, mins, maxs, to, MOVE_NOMONSTERS, self);
    return t.fraction == 1;
}

} // namespace

void PF_RandomVector() {
    for (int i = 0; i < 3; i++)
        pr_globals[OFS_RETURN + i].f = (float)(Rand_Next() & 32767) / 32767.0f * 2 - 1;
}

void PF_EdictCount() {
    int kind = Q_FloatToInt(Parm(0)->f);
    if (kind == 0) {
        ReturnFloat((float)sv.num_edicts);
        return;
    }
    int count = 0;
    for (int n = 0; n < sv.num_edicts; n++) {
        edict *e = EDICT_NUM(n);
        if (e->free) continue;
        PrWord *v = ED_Vars(e);
        switch (kind) {
        case 1: count++; break;
        case 2: count += v[EV_MODEL].i != 0; break;
        case 3: count += v[EV_SOLID].f != 0; break;
        default: count += Q_FloatToInt(v[EV_MOVETYPE].f) == MOVETYPE_STEP; break;
        }
    }
    ReturnFloat((float)count);
}

void PF_EntityVisible() {
    edict *target = ParmEdict(0);
    edict *viewer = ParmEdict(1);
    ReturnFloat(LineOfSight(viewer, target));
}

void PF_VisibleFromSelf() {
    edict *target = ParmEdict(0);
    edict *self = PROG_TO_EDICT(pr_globals[GLOBAL_SELF].i);
    ReturnFloat(LineOfSight(self, target));
}

void PF_AngleModulo() {
    ReturnFloat(WrapAngle(Parm(0)->f));
}

void PF_RadiusDamage() {
    // The callback overwrites the parameter words and may free or spawn edicts: everything the loop
    // needs from the call is read once, and each edict is looked at afresh.
    edict *inflictor = ParmEdict(0);
    edict *attacker = ParmEdict(1);
    int damage = Q_FloatToInt(Parm(2)->f);
    int function = Parm(4)->i;
    float functionAsFloat = Parm(4)->f;
    int radius = damage + 40;
    edict *previous = EDICT_NUM(0);
    for (int n = 1; n < sv.num_edicts; n++) {
        edict *e = EDICT_NUM(n);
        if (e->free) continue;
        PrWord *v = ED_Vars(e);
        if (v[EV_SOLID].f == 0) continue;
        vec3_t from, d;
        Origin(inflictor, from);
        for (int i = 0; i < 3; i++)
            d[i] = from[i] - (v[EV_ORIGIN + i].f + (v[SVF_MINS + i].f + v[SVF_MAXS + i].f) * 0.5f);
        int dist = Q_FloatToInt(VectorLength(d));
        if (dist > radius) continue;
        int points = Q_FloatToInt(damage - dist * 0.5);
        if (e == attacker) points = Q_FloatToInt(points * 0.5);
        if (points > 0 && CanDamage(inflictor, e)) {
            if (!strcmp(PR_GetString(v[EV_CLASSNAME].i), "monster_shambler"))
                points = Q_FloatToInt(points * 0.5);
            Con_PrintFormatted("T_Damage %f\n", functionAsFloat);
            Parm(0)->i = EDICT_TO_PROG(e);
            Parm(1)->i = EDICT_TO_PROG(inflictor);
            Parm(2)->i = EDICT_TO_PROG(attacker);
            Parm(3)->f = (float)points;
            PR_ExecuteProgram(function);
        }
        ED_Vars(e)[SVF_CHAIN].i = EDICT_TO_PROG(previous);
        previous = e;
    }
}
