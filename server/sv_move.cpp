// Monster stepping. Monsters do not fly through the world by velocity: the game program moves them in
// discrete steps, walking with step-up and step-down, or flying and swimming toward their enemy's
// height, and never off a ledge unless they already stand partly over one.
#include "server/sv_move.h"
#include "server.h"
#include "core/localclient.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float NO_DIRECTION = -1;
constexpr int GOALENTITY = 88; // entity word of the goal entity

PrWord *EV(edict *e) {
    return ED_Vars(e);
}

float *EVec(edict *e, int word) {
    return &ED_Vars(e)[word].f;
}

int Flags(edict *e) {
    return Q_FloatToInt(EV(e)[SVF_FLAGS].f);
}

void SetFlags(edict *e, int flags) {
    EV(e)[SVF_FLAGS].f = (float)flags;
}

// Contents tests use the client's world when it has one loaded, else the server's; null without either.
const Hull *ContentsHull() {
    if (Model *m = LC_WorldModel(); m && m->numnodes > 0) return &m->hulls[0];
    if (sv.worldmodel && sv.worldmodel->numnodes > 0) return &sv.worldmodel->hulls[0];
    return nullptr;
}

int Contents(const Hull *hull, const vec3_t p) {
    return SV_HullPointContents(hull, hull->firstclip, p);
}

// The turn of builtin 49: toward the ideal yaw, at most the yaw speed.
void TurnTowardIdealYaw(edict *ent) {
    PrWord *v = EV(ent);
    float current = WrapAngle(v[EV_ANGLES + 1].f);
    float ideal = v[SVF_IDEAL_YAW].f;
    if (current == ideal) return;
    float move = ideal - current;
    if (ideal > current) {
        if (move >= 180) move -= 360;
    } else {
        if (move <= -180) move += 360;
    }
    float speed = v[SVF_YAW_SPEED].f;
    if (move > 0) {
        if (move > speed) move = speed;
    } else {
        if (move < -speed) move = -speed;
    }
    v[EV_ANGLES + 1].f = WrapAngle(current + move);
}

TraceResult TraceBox(edict *ent, const vec3_t start, const vec3_t end) {
    return SV_TraceMove(start, EVec(ent, SVF_MINS), EVec(ent, SVF_MAXS), end, MOVE_NORMAL, ent);
}

int FlyOrSwimStep(edict *ent, const vec3_t move, int relink) {
    edict *world = EDICT_NUM(0);
    edict *enemy = PROG_TO_EDICT(EV(ent)[SVF_ENEMY].i);
    float *origin = EVec(ent, EV_ORIGIN);
    for (int i = 0; i < 2; i++) {
        vec3_t neworg;
        VectorAdd(origin, move, neworg);
        if (i == 0 && enemy != world) {
            float dz = origin[2] - EVec(enemy, EV_ORIGIN)[2];
            if (dz > 40) neworg[2] -= 8;
            if (dz < 30) neworg[2] += 8;
        }
        TraceResult trace = TraceBox(ent, origin, neworg);
        // A move that lies wholly inside solid reports no impact either; it is no way out.
        if (trace.fraction == 1 && !trace.allsolid) {
            if (Flags(ent) & FL_SWIM) {
                // A swimmer never leaves the water.
                const Hull *hull = ContentsHull();
                if (!hull || Contents(hull, trace.endpos) == CONTENTS_EMPTY) return 0;
            }
            VectorCopy(trace.endpos, origin);
            if (relink) SV_LinkEntity(ent, 1);
            return 1;
        }
        if (enemy == world) break;
    }
    return 0;
}

int WalkStep(edict *ent, const vec3_t move, int relink) {
    float *origin = EVec(ent, EV_ORIGIN);
    const float step = sv_stepsize.value;
    vec3_t oldorg, neworg, end;
    VectorCopy(origin, oldorg);
    VectorAdd(origin, move, neworg);
    neworg[2] += step;
    VectorCopy(neworg, end);
    end[2] -= step * 2;

    TraceResult trace = TraceBox(ent, neworg, end);
    if (trace.allsolid) return 0;
    if (trace.startsolid) {
        neworg[2] -= step;
        trace = TraceBox(ent, neworg, end);
        if (trace.allsolid || trace.startsolid) return 0;
    }
    if (trace.fraction == 1) {
        // Walking off an edge is only allowed to one that already hangs over it.
        if (Flags(ent) & FL_PARTIALGROUND) {
            VectorAdd(origin, move, origin);
            if (relink) SV_LinkEntity(ent, 1);
            SetFlags(ent, Flags(ent) & ~FL_ONGROUND);
            return 1;
        }
        return 0;
    }

    VectorCopy(trace.endpos, origin);
    if (!SV_HasFloorBeneath(ent)) {
        if (Flags(ent) & FL_PARTIALGROUND) {
            if (relink) SV_LinkEntity(ent, 1);
            return 1;
        }
        VectorCopy(oldorg, origin);
        return 0;
    }
    SetFlags(ent, Flags(ent) & ~FL_PARTIALGROUND);
    EV(ent)[SVF_GROUNDENTITY].i = EDICT_TO_PROG(trace.ent ? trace.ent : EDICT_NUM(0));
    if (relink) SV_LinkEntity(ent, 1);
    return 1;
}

// Steps in a direction when it is set; true also when a touch on the way released the entity, which
// ends the search.
bool Try(edict *ent, float dir, float dist) {
    if (ent->free) return true;
    return dir != NO_DIRECTION && (SV_TryDirection(ent, dir, dist) || ent->free);
}

// The same for a direction that is not the way back.
bool TryUnlessTurnaround(edict *ent, float dir, float turnaround, float dist) {
    return dir != turnaround && Try(ent, dir, dist);
}

// The diagonal candidates toward a target that lies off both axes, by `mod_smartroute` tier.
bool TryDiagonals(edict *ent, float d1, float d2, float turnaround, float dist) {
    // Cases: (0, 90), (0, 270), (180, 90), (180, 270).
    const int k = (d1 == 0 ? 0 : 2) + (d2 == 90 ? 0 : 1);
    static const float fine[4] = {23, 337, 157, 203};
    static const float diagonal[4] = {45, 315, 135, 225};
    static const float wide[4] = {67, 293, 113, 247};
    static const float randomBase[4] = {22, 293, 113, 203};
    static const float randomSpan[4] = {45, 44, 44, 44};
    const float route = mod_smartroute.value;
    if (route > 2 && TryUnlessTurnaround(ent, fine[k], turnaround, dist)) return true;
    if (TryUnlessTurnaround(ent, diagonal[k], turnaround, dist)) return true;
    if (route != 0) {
        if (TryUnlessTurnaround(ent, wide[k], turnaround, dist)) return true;
        float r = randomBase[k] + (float)Rand_Next() * randomSpan[k] / 32767.0f;
        if (TryUnlessTurnaround(ent, r, turnaround, dist)) return true;
    }
    return false;
}

} // namespace

int SV_StepMonster(edict *ent, const vec3_t move, int relink) {
    if (Flags(ent) & (FL_FLY | FL_SWIM)) return FlyOrSwimStep(ent, move, relink);
    return WalkStep(ent, move, relink);
}

int SV_TryDirection(edict *ent, float yaw, float dist) {
    EV(ent)[SVF_IDEAL_YAW].f = yaw;
    TurnTowardIdealYaw(ent);
    const float a = yaw * (float)M_PI * 2 / 360;
    const vec3_t move = {std::cos(a) * dist, std::sin(a) * dist, 0};
    float *origin = EVec(ent, EV_ORIGIN);
    vec3_t oldorg;
    VectorCopy(origin, oldorg);
    int moved = SV_StepMonster(ent, move, 0);
    if (moved) {
        // Still facing well away from the new direction: turn first and step later.
        float delta = std::fabs(EV(ent)[EV_ANGLES + 1].f - EV(ent)[SVF_IDEAL_YAW].f);
        if (delta > 45 && delta < 315) VectorCopy(oldorg, origin);
    }
    SV_LinkEntity(ent, 1);
    return moved;
}

int SV_HasFloorBeneath(edict *ent) {
    // The box where the entity stands now, which a step without relinking has not linked yet.
    vec3_t mins, maxs;
    VectorAdd(EVec(ent, EV_ORIGIN), EVec(ent, SVF_MINS), mins);
    VectorAdd(EVec(ent, EV_ORIGIN), EVec(ent, SVF_MAXS), maxs);
    const float step = sv_stepsize.value;
    // Quick answer: all four corners just below the box are in solid ground.
    if (const Hull *hull = ContentsHull()) {
        bool solid = true;
        for (int x = 0; x < 2 && solid; x++)
            for (int y = 0; y < 2 && solid; y++) {
                const vec3_t p = {x ? maxs[0] : mins[0], y ? maxs[1] : mins[1], mins[2] - 1};
                if (Contents(hull, p) != CONTENTS_SOLID) solid = false;
            }
        if (solid) return 1;
    }

    vec3_t start = {(mins[0] + maxs[0]) * 0.5f, (mins[1] + maxs[1]) * 0.5f, mins[2]};
    vec3_t stop = {start[0], start[1], start[2] - 2 * step};
    TraceResult trace = SV_TraceMove(start, vec3_origin, vec3_origin, stop, MOVE_NOMONSTERS, ent);
    if (trace.fraction == 1) return 0;
    const float mid = trace.endpos[2];
    float bottom = mid;
    for (int x = 0; x < 2; x++)
        for (int y = 0; y < 2; y++) {
            start[0] = stop[0] = x ? maxs[0] : mins[0];
            start[1] = stop[1] = y ? maxs[1] : mins[1];
            trace = SV_TraceMove(start, vec3_origin, vec3_origin, stop, MOVE_NOMONSTERS, ent);
            if (trace.fraction != 1 && trace.endpos[2] > bottom) bottom = trace.endpos[2];
            if (trace.fraction == 1 || mid - trace.endpos[2] > step) return 0;
        }
    return 1;
}

int SV_NearGoal(edict *ent, edict *goal, float dist) {
    const float *emin = EVec(ent, EV_ABSMIN), *emax = EVec(ent, EV_ABSMAX);
    const float *gmin = EVec(goal, EV_ABSMIN), *gmax = EVec(goal, EV_ABSMAX);
    for (int i = 0; i < 3; i++) {
        if (gmin[i] > emax[i] + dist) return 0;
        if (gmax[i] < emin[i] - dist) return 0;
    }
    return 1;
}

void SV_PickChaseDirection(edict *ent, edict *target, float dist) {
    const float olddir = WrapAngle((float)(Q_FloatToInt(EV(ent)[SVF_IDEAL_YAW].f / 45) * 45));
    const float turnaround = WrapAngle(olddir - 180);
    const float dx = EVec(target, EV_ORIGIN)[0] - EVec(ent, EV_ORIGIN)[0];
    const float dy = EVec(target, EV_ORIGIN)[1] - EVec(ent, EV_ORIGIN)[1];
    float d1 = dx > 10 ? 0 : dx < -10 ? 180 : NO_DIRECTION;
    float d2 = dy < -10 ? 270 : dy > 10 ? 90 : NO_DIRECTION;

    if (d1 != NO_DIRECTION && d2 != NO_DIRECTION && TryDiagonals(ent, d1, d2, turnaround, dist)) return;

    // The axis directions, the larger difference first (or at random).
    if ((Rand_Next() & 1) ||
        std::llabs((long long)Q_FloatToInt(dy)) > std::llabs((long long)Q_FloatToInt(dx))) {
        float t = d1;
        d1 = d2;
        d2 = t;
    }
    if (TryUnlessTurnaround(ent, d1, turnaround, dist)) return;
    if (TryUnlessTurnaround(ent, d2, turnaround, dist)) return;

    // The program's route hook may suggest a direction: it gets the two axis directions in the
    // plane-normal globals (and the old heading in the first of them) and leaves its choice in the last.
    const int32_t hook = EV(ent)[ENT_BLOCKED].i;
    if (mod_smartroute.value != 0 && hook) {
        const int32_t oldself = pr_globals[GLOBAL_SELF].i;
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(ent);
        pr_globals[SVG_TRACE_PLANE_NORMAL].f = olddir;
        pr_globals[SVG_TRACE_PLANE_NORMAL + 1].f = d1;
        pr_globals[SVG_TRACE_PLANE_NORMAL + 2].f = d2;
        PR_ExecuteProgram(hook);
        const float suggested = pr_globals[SVG_TRACE_PLANE_NORMAL + 2].f;
        pr_globals[GLOBAL_SELF].i = oldself;
        if (std::isfinite(suggested) && Try(ent, suggested, dist)) return;
    }

    if (Try(ent, olddir, dist)) return;

    if (Rand_Next() & 1) {
        for (int dir = 0; dir <= 308; dir += 22)
            if (TryUnlessTurnaround(ent, (float)dir, turnaround, dist)) return;
    } else {
        for (int dir = 315; dir >= 7; dir -= 22)
            if (TryUnlessTurnaround(ent, (float)dir, turnaround, dist)) return;
    }

    if (Try(ent, turnaround, dist)) return;

    // Cornered: keep the old heading, and hang over the ledge if that is where it stands.
    EV(ent)[SVF_IDEAL_YAW].f = olddir;
    if (!SV_HasFloorBeneath(ent)) SetFlags(ent, Flags(ent) | FL_PARTIALGROUND);
}

void PF_StepTowardGoal() {
    edict *ent = PROG_TO_EDICT(pr_globals[GLOBAL_SELF].i);
    edict *goal = PROG_TO_EDICT(EV(ent)[GOALENTITY].i);
    const float dist = pr_globals[OFS_PARM0].f;
    if (!(Flags(ent) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        pr_globals[OFS_RETURN].f = 0;
        return;
    }
    edict *enemy = PROG_TO_EDICT(EV(ent)[SVF_ENEMY].i);
    if (enemy != EDICT_NUM(0) && SV_NearGoal(ent, goal, dist)) return;
    // Mostly keep going the way it faces; now and then, or when blocked, look for a new way.
    if ((Rand_Next() & 3) == 1 || !SV_TryDirection(ent, EV(ent)[SVF_IDEAL_YAW].f, dist)) {
        if (ent->free) return;
        SV_PickChaseDirection(ent, goal, dist);
    }
}
