// The physics pass: once per server frame every live edict moves by its movement type, the game
// program's think, touch and blocked functions run at their moments, and the server time advances.
#include "server.h"
#include "core/localclient.h"
#include "server/sv_main.h"
#include <cmath>
#include <cstring>

// Clipped velocity components smaller than this in size become zero, so a sliding entity comes to
// rest instead of creeping on rounding leftovers.
static constexpr float STOP_EPSILON = 0.1f;
enum { MAX_CLIP_PLANES = 20 };

// ---- entity field access ----

static inline PrWord *EV(edict *e) {
    return ED_Vars(e);
}
// The pointer goes straight into the edict's live variables, so a write through it changes the
// entity, and a value read earlier through it may differ after a program call.
static inline float *EVec(edict *e, int word) {
    return &ED_Vars(e)[word].f;
}
// Flags, solid and movement types are kept as floats in the program's variables. Read them through
// here and write them back as floats, as SetFlags does.
static inline int EInt(edict *e, int word) {
    return Q_FloatToInt(ED_Vars(e)[word].f);
}
static inline void SetFlags(edict *e, int flags) {
    ED_Vars(e)[ENT_FLAGS].f = (float)flags;
}
static inline bool IsZero(const float *v) {
    return !v[0] && !v[1] && !v[2];
}

// Self and other stay changed after the call. A caller that may itself run inside another program
// function has to save and restore them, as SV_CallImpact does.
static void RunFunction(int fnum, edict *self, edict *other) {
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(self);
    pr_globals[GLOBAL_OTHER].i = EDICT_TO_PROG(other);
    PR_ExecuteProgram(fnum);
}

static float FrameTime() {
    return (float)host_frametime;
}

// The cvar pointer is cached once found. Until then each call looks it up again, and a missing
// cvar counts as 0, which turns the extra effects off.
static float ExtraFx() {
    static Cvar *extra;
    if (!extra) extra = Cvar_Find("extra_fx");
    return extra ? extra->value : 0;
}

// Water tests use the client's world when it has one loaded, else the server's.
static Model *PhysicsWorld() {
    if (Model *m = LC_WorldModel(); m && m->numnodes > 0) return m;
    if (sv.worldmodel && sv.worldmodel->numnodes > 0) return sv.worldmodel;
    return nullptr;
}

// Walks the clip nodes of hull 0, the hull for points without size, from its root and returns the
// contents code of the leaf that p falls in.
static int WorldContents(Model *world, const vec3_t p) {
    const Hull *hull = &world->hulls[0];
    return SV_HullPointContents(hull, hull->firstclip, p);
}

// ---- small steps ----

int SV_RunEntityThink(edict *ent) {
    float thinktime = EV(ent)[ENT_NEXTTHINK].f;
    // A think is due when its time falls before the end of this frame. At time 10.0 with a frame
    // of 0.05, 10.03 runs now and 10.2 waits. Zero or less means that no think is pending, and
    // both idle cases return 1, for "still alive".
    if (thinktime <= 0 || thinktime > sv.time + host_frametime) return 1;
    // A think time in the past runs at the current time.
    if (thinktime < sv.time) thinktime = (float)sv.time;
    // Cleared before the call, because the think function may set its own next time. Clearing it
    // afterwards would wipe that out.
    EV(ent)[ENT_NEXTTHINK].f = 0;
    // The program sees the moment the think was due, 10.03 in the example above, and not the start
    // of the frame. This keeps repeated thinks evenly spaced whatever the frame rate.
    pr_globals[GLOBAL_TIME].f = thinktime;
    RunFunction(EV(ent)[ENT_THINK].i, ent, sv.edicts);
    // Zero means that the think function freed the entity. Callers must then stop and leave its
    // fields alone.
    return !ent->free;
}

// Repairs bad numbers one component at a time, so the good components survive, and then limits the
// total speed. Infinities are caught as well as NaNs.
void SV_ValidateVelocity(edict *ent) {
    float *vel = EVec(ent, ENT_VELOCITY), *org = EVec(ent, ENT_ORIGIN);
    for (int i = 0; i < 3; i++) {
        if (!std::isfinite(vel[i])) {
            Con_PrintFormatted("Got a NaN velocity on %s\n", PR_GetString(EV(ent)[ENT_CLASSNAME].i));
            vel[i] = 0;
        }
        if (!std::isfinite(org[i])) {
            Con_PrintFormatted("Got a NaN origin on %s\n", PR_GetString(EV(ent)[ENT_CLASSNAME].i));
            org[i] = 0;
        }
    }
    const float speed = VectorLength(vel);
    // Scaling the whole vector keeps its direction. With a limit of 2000 and a speed of 2500,
    // every component is multiplied by 0.8.
    if (speed > sv_maxvelocity.value) VectorScale(vel, sv_maxvelocity.value / speed, vel);
}

void SV_ApplyGravity(edict *ent) {
    float factor = 1;
    // The extension field is held as a byte offset, hence the division by 4 to get a word index.
    // An offset of 0 means that the program doesn't define the field.
    if (pr_ext.gravity) {
        const float g = EV(ent)[pr_ext.gravity / 4].f;
        // A field value of 0 reads as "not set" and leaves the factor at 1, so a program that
        // wants next to no gravity must store a very small number instead.
        if (g) factor = g;
    }
    // Gravity is an acceleration, so it is scaled by the frame time. With sv_gravity 800, a factor
    // of 0.5 and a frame of 0.05, the upward velocity drops by 20.
    EV(ent)[ENT_VELOCITY + 2].f -= factor * sv_gravity.value * FrameTime();
}

// Samples up to three heights: just above the feet, the middle of the box, and the eyes. Each one
// is tested only if the one below was in liquid, so the level runs from 0 to 3. The result is true
// from level 2 on, which is when SV_RunWalk leaves gravity out.
int SV_UpdateWaterLevel(edict *ent) {
    PrWord *v = EV(ent);
    v[ENT_WATERLEVEL].f = 0;
    v[ENT_WATERTYPE].f = CONTENTS_EMPTY;
    Model *world = PhysicsWorld();
    if (!world) return 0;
    const float *origin = EVec(ent, ENT_ORIGIN), *mins = EVec(ent, ENT_MINS), *maxs = EVec(ent, ENT_MAXS);
    // One unit above the bottom of the box, so that the sample isn't taken in the floor the entity
    // stands on.
    vec3_t point = {origin[0], origin[1], origin[2] + mins[2] + 1};
    int cont = WorldContents(world, point);
    // Contents codes are negative and the liquids lie at or below CONTENTS_WATER, so this one
    // comparison covers water and the codes beyond it. The type stored is the one found at the
    // feet, even if a higher sample differs.
    if (cont <= CONTENTS_WATER) {
        v[ENT_WATERTYPE].f = (float)cont;
        v[ENT_WATERLEVEL].f = 1;
        point[2] = origin[2] + (mins[2] + maxs[2]) * 0.5f;
        cont = WorldContents(world, point);
        if (cont <= CONTENTS_WATER) {
            v[ENT_WATERLEVEL].f = 2;
            point[2] = origin[2] + EV(ent)[ENT_VIEW_OFS + 2].f;
            cont = WorldContents(world, point);
            if (cont <= CONTENTS_WATER) v[ENT_WATERLEVEL].f = 3;
        }
    }
    return v[ENT_WATERLEVEL].f > 1;
}

// Compares the contents at the origin with the type stored on the previous call and plays the
// splash only when the two lie on different sides of the surface. Unlike SV_UpdateWaterLevel it
// takes a single sample, so the level it stores is just 0 or 1.
void SV_WaterTransitionSound(edict *ent) {
    PrWord *v = EV(ent);
    Model *world = PhysicsWorld();
    const int cont = world ? WorldContents(world, EVec(ent, ENT_ORIGIN)) : CONTENTS_EMPTY;
    // A type of 0 means that this entity hasn't been tested before. The state is recorded without
    // a sound, so something spawned under water doesn't splash.
    if (!v[ENT_WATERTYPE].f) {
        v[ENT_WATERTYPE].f = (float)cont;
        v[ENT_WATERLEVEL].f = 1;
        return;
    }
    if (cont <= CONTENTS_WATER) {
        if (v[ENT_WATERTYPE].f == (float)CONTENTS_EMPTY) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        v[ENT_WATERTYPE].f = (float)cont;
        v[ENT_WATERLEVEL].f = 1;
    } else {
        if (v[ENT_WATERTYPE].f != (float)CONTENTS_EMPTY) SV_StartSound(ent, 0, "misc/h2ohit1.wav", 255, 1);
        v[ENT_WATERTYPE].f = CONTENTS_EMPTY;
        v[ENT_WATERLEVEL].f = 0;
    }
}

// Removes the part of the velocity that runs into the plane, times overbounce. For a velocity of
// (100, 0, -200) on a floor, 1 gives (100, 0, 0), a slide, and 1.5 gives (100, 0, 100), a bounce.
// Bit 1 of the result marks a floor and bit 2 a vertical surface.
int SV_ClipVelocityToPlane(const vec3_t in, const vec3_t normal, vec3_t out, float overbounce) {
    int blocked = 0;
    if (normal[2] > 0) blocked |= 1; // floor
    if (!normal[2]) blocked |= 2;    // step or wall
    // Computed in full before out is written, so in and out may be the same vector.
    // SV_RunTossMover relies on that.
    const float backoff = DotProduct(in, normal) * overbounce;
    for (int i = 0; i < 3; i++) {
        out[i] = in[i] - normal[i] * backoff;
        if (out[i] > -STOP_EPSILON && out[i] < STOP_EPSILON) out[i] = 0;
    }
    return blocked;
}

// Purely cosmetic, and skipped on a dedicated server, which has no local client to show it. It
// runs after the touch functions, so the flags, solid types and velocities tested here are those
// the programs left behind.
static void ImpactEffects(edict *e1, edict *e2) {
    if (sys_dedicated || !ExtraFx()) return;
    const int flags = EInt(e1, ENT_FLAGS);
    if (!EInt(e1, ENT_MOVETYPE) || !EInt(e2, ENT_MOVETYPE)) return;
    if (flags & (FL_ONGROUND | FL_CLIENT | FL_INWATER | FL_NOTARGET)) return;
    if ((EInt(e1, ENT_SOLID) & 1) || (EInt(e2, ENT_SOLID) & 1)) return;
    const float *v1 = EVec(e1, ENT_VELOCITY), *v2 = EVec(e2, ENT_VELOCITY);
    if (Q_FloatToInt(v1[0] + v1[1] + v1[2]) + Q_FloatToInt(v2[0] + v2[1] + v2[2]) <= 0) return;
    const float *o1 = EVec(e1, ENT_ORIGIN), *o2 = EVec(e2, ENT_ORIGIN);
    vec3_t mid;
    for (int i = 0; i < 3; i++)
        mid[i] = (o1[i] + o2[i]) * 0.5f;
    LC_SmokePuffs(mid);
    LC_SmokePuffs(o1);
    LC_SmokePuffs(o2);
    if (std::strcmp(PR_GetString(EV(e1)[ENT_CLASSNAME].i), "spike")) return;
    const char *sample;
    // About four times in five the plain tink plays. Otherwise r picks a ricochet, and since both
    // 0 and 3 fall through to the last one, that sample is twice as likely as either of the
    // others.
    if (Rand_Next() % 5) {
        sample = "weapons/tink1.wav";
    } else {
        const int r = Rand_Next() & 3;
        sample = r == 1 ? "weapons/ric1.wav" : r == 2 ? "weapons/ric2.wav" : "weapons/ric3.wav";
    }
    LC_Sample(sample, o1);
}

// Runs both touch functions, each with its own entity as self. Either may free or change an
// entity, so callers must check ent->free before going on with the move.
void SV_CallImpact(edict *e1, edict *e2) {
    // An impact can happen while another program function is still running, for example one that
    // moved an entity. That function must find its own self and other again when control returns
    // to it.
    const int32_t oldself = pr_globals[GLOBAL_SELF].i, oldother = pr_globals[GLOBAL_OTHER].i;
    pr_globals[GLOBAL_TIME].f = (float)sv.time;
    if (EV(e1)[ENT_TOUCH].i && EInt(e1, ENT_SOLID) != SOLID_NOT) RunFunction(EV(e1)[ENT_TOUCH].i, e1, e2);
    if (EV(e2)[ENT_TOUCH].i && EInt(e2, ENT_SOLID) != SOLID_NOT) RunFunction(EV(e2)[ENT_TOUCH].i, e2, e1);
    pr_globals[GLOBAL_SELF].i = oldself;
    pr_globals[GLOBAL_OTHER].i = oldother;
    ImpactEffects(e1, e2);
}

// ---- the fly move ----

int SV_FlyMove(edict *ent, float time, TraceResult *steptrace) {
    // Moves the entity for the given time and slides along whatever it meets, tracing again after
    // each hit. The result combines 1 for a floor and 2 for a wall. It is 3 if the entity is stuck
    // in solid and 7 if it was stopped dead in a corner. With steptrace given, the last wall hit
    // is handed back.
    float *vel = EVec(ent, ENT_VELOCITY), *origin = EVec(ent, ENT_ORIGIN);
    vec3_t planes[MAX_CLIP_PLANES];
    vec3_t base_velocity, primal_velocity, new_velocity, end;
    int numplanes = 0, blocked = 0;
    VectorCopy(vel, base_velocity);
    VectorCopy(vel, primal_velocity);
    float time_left = time;

    // Four bumps at most, so that an entity wedged between surfaces can't keep the frame busy.
    // Time still left after the fourth is dropped.
    for (int bump = 0; bump < 4; bump++) {
        if (IsZero(vel)) break;
        for (int i = 0; i < 3; i++)
            end[i] = origin[i] + time_left * vel[i];
        TraceResult trace =
            SV_TraceMove(origin, EVec(ent, ENT_MINS), EVec(ent, ENT_MAXS), end, MOVE_NORMAL, ent);
        // The box is inside solid for the whole trace, so no direction can be trusted. The
        // velocity is cleared, or it would build up under gravity frame after frame.
        if (trace.allsolid) {
            VectorCopy(vec3_origin, vel);
            return 3;
        }
        // Some ground was covered, so the planes collected before belong to another place. The
        // list starts afresh, and later clipping works from the velocity held at this new spot.
        if (trace.fraction > 0) {
            VectorCopy(trace.endpos, origin);
            VectorCopy(vel, base_velocity);
            numplanes = 0;
        }
        if (trace.fraction == 1) break;
        if (!trace.ent) Sys_FatalError("SV_FlyMove: !trace.ent");

        // The limit of 0.7 on the upward part of the normal is a slope of about 45 degrees.
        // Anything steeper doesn't count as ground and the entity slides off.
        if (trace.plane.normal[2] > 0.7f) {
            blocked |= 1;
            SetFlags(ent, EInt(ent, ENT_FLAGS) | FL_ONGROUND);
            EV(ent)[ENT_GROUNDENTITY].i = EDICT_TO_PROG(trace.ent);
        }
        if (!trace.plane.normal[2]) {
            blocked |= 2;
            if (steptrace) *steptrace = trace;
        }

        // The touch functions run before the velocity is clipped, so they see the speed at the
        // moment of impact. They may also free the entity, hence the test that follows.
        SV_CallImpact(ent, trace.ent);
        if (ent->free) break;

        // The rest of the time is what the trace didn't use: with 0.1 left and a fraction of 0.25,
        // 0.075 remains for the next bump.
        time_left -= time_left * trace.fraction;

        // Each bump adds at most one plane, so four bumps stay far below the limit. The test
        // guards the array should the bump count ever be raised.
        if (numplanes >= MAX_CLIP_PLANES) {
            VectorCopy(vec3_origin, vel);
            return 3;
        }
        VectorCopy(trace.plane.normal, planes[numplanes]);
        numplanes++;

        // A velocity along every plane hit so far, or along the crease of two.
        int i;
        // Clips the base velocity against one plane at a time and takes the first result that
        // doesn't run into any of the other planes. With a single plane the first try succeeds.
        for (i = 0; i < numplanes; i++) {
            SV_ClipVelocityToPlane(base_velocity, planes[i], new_velocity, 1);
            int j;
            for (j = 0; j < numplanes; j++)
                if (j != i && DotProduct(new_velocity, planes[j]) < 0) break;
            if (j == numplanes) break;
        }
        if (i != numplanes) {
            VectorCopy(new_velocity, vel);
        } else {
            // A single plane can't get here, so this means three or more planes with no way out
            // along any one of them: a corner, where the entity stops.
            if (numplanes != 2) {
                VectorCopy(vec3_origin, vel);
                return 7;
            }
            vec3_t dir;
            // Two planes are left with only their crease to follow. For walls facing (1, 0, 0) and
            // (0, 1, 0) the crease is (0, 0, 1), and a velocity of (-50, -30, 20) becomes (0, 0,
            // 20).
            CrossProduct(planes[0], planes[1], dir);
            const float d = DotProduct(dir, vel);
            VectorScale(dir, d, vel);
        }
        // Never turn back against the original direction: that is what makes corners jitter.
        if (DotProduct(vel, primal_velocity) <= 0) {
            VectorCopy(vec3_origin, vel);
            return blocked;
        }
    }
    return blocked;
}

// Moves the entity by push, or as far as it gets, relinks it and runs the touch functions on a
// hit. There is no sliding: the caller decides from the returned trace what to do next. The entity
// may have been freed by then.
TraceResult SV_PushEntityAlong(edict *ent, const vec3_t push) {
    float *origin = EVec(ent, ENT_ORIGIN);
    vec3_t end;
    VectorAdd(origin, push, end);
    const int solid = EInt(ent, ENT_SOLID);
    int type = MOVE_NORMAL;
    // The trace type follows the mover. Flying missiles get their own kind, and entities that
    // don't block anything themselves aren't held up by monsters.
    if (EInt(ent, ENT_MOVETYPE) == MOVETYPE_FLYMISSILE)
        type = MOVE_MISSILE;
    else if (solid == SOLID_TRIGGER || solid == SOLID_NOT)
        type = MOVE_NOMONSTERS;
    TraceResult trace = SV_TraceMove(origin, EVec(ent, ENT_MINS), EVec(ent, ENT_MAXS), end, type, ent);
    VectorCopy(trace.endpos, origin);
    SV_LinkEntity(ent, 1);
    if (trace.ent) SV_CallImpact(ent, trace.ent);
    return trace;
}

// ---- pushers ----

static edict *moved_edict[MAX_EDICTS];
// These three arrays share one index and describe the push in progress: who was moved, from where,
// and whether it was turned as well. Each push fills them from 0, and RevertPush reads them back
// up to num_moved.
static vec3_t moved_from[MAX_EDICTS];
static bool moved_turned[MAX_EDICTS];

// Leaves out what a pusher must not carry: other pushers, entities that don't move, followers,
// which take their place from their target, and noclip movers, which pass through everything.
static bool IsPushCandidate(edict *check) {
    if (check->free) return false;
    const int mt = EInt(check, ENT_MOVETYPE);
    return mt != MOVETYPE_PUSH && mt != MOVETYPE_NONE && mt != MOVETYPE_FOLLOW && mt != MOVETYPE_NOCLIP;
}

// Both tests are needed, because the ground entity keeps its old value after the entity has left
// the ground.
static bool StandsOn(edict *check, edict *pusher) {
    return (EInt(check, ENT_FLAGS) & FL_ONGROUND) && EV(check)[ENT_GROUNDENTITY].i == EDICT_TO_PROG(pusher);
}

// Boxes that merely share a face don't overlap: a top at 64 against a bottom at 64 gives false.
// Entities resting against a pusher are thus not taken for being inside it.
static bool OverlapsStrictly(edict *check, const vec3_t mins, const vec3_t maxs) {
    const float *cmin = EVec(check, ENT_ABSMIN), *cmax = EVec(check, ENT_ABSMAX);
    for (int i = 0; i < 3; i++)
        if (cmin[i] >= maxs[i] || cmax[i] <= mins[i]) return false;
    return true;
}

// Shrinks the box to a point at its bottom. Its width is then zero, and the pushers skip entities
// of zero width, so a flattened one doesn't get in the way again.
static void Flatten(edict *check) {
    float *mins = EVec(check, ENT_MINS), *maxs = EVec(check, ENT_MAXS);
    mins[0] = mins[1] = 0;
    maxs[0] = maxs[1] = 0;
    maxs[2] = mins[2];
}

// A blocked pusher: the blocker, the pusher and everything moved this frame go back, and the
// blocked function runs between the pusher's return and the others'.
static void RevertPush(edict *pusher, edict *blocker, int blockerIndex, int num_moved, float movetime,
                       const vec3_t pushorig, const vec3_t amove) {
    // Serves both kinds of push. For a rotation, amove is given and pushorig holds the old angles;
    // for a linear push, amove is null and pushorig holds the old origin.
    VectorCopy(moved_from[blockerIndex], EVec(blocker, ENT_ORIGIN));
    SV_LinkEntity(blocker, 1);
    VectorCopy(pushorig, EVec(pusher, amove ? ENT_ANGLES : ENT_ORIGIN));
    SV_LinkEntity(pusher, 0);
    // Taking the time back makes the pusher try the same stretch again next frame, and keeps
    // SV_RunPusher from running a think for a place that wasn't reached.
    EV(pusher)[ENT_LTIME].f -= movetime;
    if (EV(pusher)[ENT_BLOCKED].i) RunFunction(EV(pusher)[ENT_BLOCKED].i, pusher, blocker);
    for (int i = 0; i < num_moved; i++) {
        edict *e = moved_edict[i];
        VectorCopy(moved_from[i], EVec(e, ENT_ORIGIN));
        // Entities that were still stuck after the move never had amove added, so subtracting it
        // from them would turn them the wrong way.
        if (amove && moved_turned[i]) VectorSubtract(EVec(e, ENT_ANGLES), amove, EVec(e, ENT_ANGLES));
        SV_LinkEntity(e, 0);
    }
}

void SV_PushLinear(edict *pusher, float movetime) {
    float *vel = EVec(pusher, ENT_VELOCITY);
    // The local clock has to run on even without motion, since the pusher's thinks are timed by
    // it. A door waiting to close depends on this.
    if (IsZero(vel)) {
        EV(pusher)[ENT_LTIME].f += movetime;
        return;
    }
    vec3_t move, mins, maxs, pushorig;
    for (int i = 0; i < 3; i++) {
        move[i] = vel[i] * movetime;
        // The pusher's box at its destination, against which bystanders are tested below.
        mins[i] = EVec(pusher, ENT_ABSMIN)[i] + move[i];
        maxs[i] = EVec(pusher, ENT_ABSMAX)[i] + move[i];
    }
    VectorCopy(EVec(pusher, ENT_ORIGIN), pushorig);
    VectorAdd(EVec(pusher, ENT_ORIGIN), move, EVec(pusher, ENT_ORIGIN));
    EV(pusher)[ENT_LTIME].f += movetime;
    // The pusher is put in its new place first. The stuck tests below then show who is in its way.
    SV_LinkEntity(pusher, 0);

    const int pushsolid = EInt(pusher, ENT_SOLID);
    const bool solidpusher = pushsolid >= SOLID_BBOX && pushsolid <= SOLID_CORPSE;
    int num_moved = 0;
    for (int e = 1; e < sv.num_edicts; e++) {
        edict *check = EDICT_NUM(e);
        if (!IsPushCandidate(check)) continue;
        // Riders are carried along without further tests. Anything else must overlap the
        // destination box, which is cheap to check, and then really be stuck in the pusher's new
        // place.
        if (!StandsOn(check, pusher)) {
            if (!OverlapsStrictly(check, mins, maxs)) continue;
            if (!SV_EntityStuckTest(check)) continue;
        }
        // Whatever doesn't walk loses its ground flag, so its own mover looks for the floor again
        // and lets it fall if the pusher has moved away from under it.
        if (EInt(check, ENT_MOVETYPE) != MOVETYPE_WALK)
            SetFlags(check, EInt(check, ENT_FLAGS) & ~FL_ONGROUND);
        const int index = num_moved;
        if (num_moved < MAX_EDICTS) {
            VectorCopy(EVec(check, ENT_ORIGIN), moved_from[num_moved]);
            moved_edict[num_moved] = check;
            moved_turned[num_moved] = false;
            num_moved++;
        }
        if (!solidpusher) continue;
        // The pusher is made non-solid for this one move. It already stands in its new place, and
        // the trace would otherwise start inside it and go nowhere.
        EV(pusher)[ENT_SOLID].f = SOLID_NOT;
        SV_PushEntityAlong(check, move);
        EV(pusher)[ENT_SOLID].f = (float)pushsolid;
        // Free after the move means that it was pushed or carried successfully. What follows deals
        // with an entity caught between the pusher and something else.
        if (!SV_EntityStuckTest(check)) continue;
        if (EVec(check, ENT_MINS)[0] == EVec(check, ENT_MAXS)[0]) continue;
        const int csolid = EInt(check, ENT_SOLID);
        // Things that aren't solid, such as remains and items, are squashed and don't stop the
        // pusher. Any other entity undoes the whole push.
        if (csolid == SOLID_NOT || csolid == SOLID_TRIGGER) {
            Flatten(check);
            continue;
        }
        RevertPush(pusher, check, index < MAX_EDICTS ? index : 0, num_moved, movetime, pushorig, nullptr);
        return;
    }
}

void SV_PushRotating(edict *pusher, float movetime) {
    float *avel = EVec(pusher, ENT_AVELOCITY);
    if (IsZero(avel)) {
        EV(pusher)[ENT_LTIME].f += movetime;
        return;
    }
    vec3_t amove, a, forward, right, up, pushorig;
    VectorScale(avel, movetime, amove);
    // The axes are built from the negated turn, so that the dot products below rotate an offset
    // forward by amove.
    for (int i = 0; i < 3; i++)
        a[i] = -amove[i];
    AnglesToVectors(a, forward, right, up);
    // Here the saved state is the angles, not the origin. RevertPush tells the two apart by amove.
    VectorCopy(EVec(pusher, ENT_ANGLES), pushorig);
    VectorAdd(EVec(pusher, ENT_ANGLES), amove, EVec(pusher, ENT_ANGLES));
    EV(pusher)[ENT_LTIME].f += movetime;
    SV_LinkEntity(pusher, 0);

    int num_moved = 0;
    for (int e = 1; e < sv.num_edicts; e++) {
        edict *check = EDICT_NUM(e);
        if (!IsPushCandidate(check)) continue;
        if (!StandsOn(check, pusher)) {
            if (!OverlapsStrictly(check, EVec(pusher, ENT_ABSMIN), EVec(pusher, ENT_ABSMAX))) continue;
            if (!SV_EntityStuckTest(check)) continue;
        }
        const int index = num_moved;
        if (num_moved < MAX_EDICTS) {
            VectorCopy(EVec(check, ENT_ORIGIN), moved_from[num_moved]);
            moved_edict[num_moved] = check;
            moved_turned[num_moved] = false;
            num_moved++;
        }
        vec3_t org, org2, move;
        // Turns the entity's offset about the pusher's origin and pushes it by the difference. For
        // a quarter turn of yaw, an offset of (10, 0, 0) becomes (0, 10, 0), a move of (-10, 10,
        // 0). The sign on the second component is there because right points along negative y.
        VectorSubtract(EVec(check, ENT_ORIGIN), EVec(pusher, ENT_ORIGIN), org);
        org2[0] = DotProduct(org, forward);
        org2[1] = -DotProduct(org, right);
        org2[2] = DotProduct(org, up);
        VectorSubtract(org2, org, move);
        EV(pusher)[ENT_SOLID].f = SOLID_NOT;
        SV_PushEntityAlong(check, move);
        EV(pusher)[ENT_SOLID].f = SOLID_BSP;
        if (!SV_EntityStuckTest(check)) {
            // Only an entity that came free turns along with the pusher. It is noted in
            // moved_turned, so that a later blocker can have the turn undone.
            VectorAdd(EVec(check, ENT_ANGLES), amove, EVec(check, ENT_ANGLES));
            if (index < MAX_EDICTS) moved_turned[index] = true;
            continue;
        }
        if (EVec(check, ENT_MINS)[0] == EVec(check, ENT_MAXS)[0]) continue;
        const int csolid = EInt(check, ENT_SOLID);
        if (csolid == SOLID_NOT || csolid == SOLID_TRIGGER) {
            Flatten(check);
            continue;
        }
        RevertPush(pusher, check, index < MAX_EDICTS ? index : 0, num_moved, movetime, pushorig, amove);
        return;
    }
}

// Pushers live by their own clock, ltime, and nextthink is measured on it. A linear move is cut
// off at the think time: at ltime 4.98 with a think at 5.00 and a frame of 0.05, it moves for
// 0.02, so that a door stops exactly at its end. With the think time already past, there is no
// linear move.
static void SV_RunPusher(edict *ent) {
    const float oldltime = EV(ent)[ENT_LTIME].f;
    const float thinktime = EV(ent)[ENT_NEXTTHINK].f;
    const float ft = FrameTime();
    float movetime;
    if (oldltime + ft <= thinktime) {
        movetime = ft;
    } else {
        movetime = thinktime - oldltime;
        if (movetime < 0) movetime = 0;
    }
    // Rotation runs for the whole frame instead of stopping at the think time. The teleport train
    // is kept to linear motion even if it has a spin.
    if (std::strcmp(PR_GetString(EV(ent)[ENT_CLASSNAME].i), "misc_teleporttrain") &&
        !IsZero(EVec(ent, ENT_AVELOCITY)))
        SV_PushRotating(ent, ft);
    else if (movetime)
        SV_PushLinear(ent, movetime);
    // Tested against ltime after the push. If the push was blocked, RevertPush has set the clock
    // back, so the think waits until the pusher really gets there.
    if (thinktime > oldltime && thinktime <= EV(ent)[ENT_LTIME].f) {
        EV(ent)[ENT_NEXTTHINK].f = 0;
        pr_globals[GLOBAL_TIME].f = (float)sv.time;
        RunFunction(EV(ent)[ENT_THINK].i, ent, sv.edicts);
    }
}

// ---- movers ----

// Each returns false when a program call freed the entity.
static bool SV_RunTossMover(edict *ent) {
    if (!SV_RunEntityThink(ent)) return false;
    // At rest on the ground there is nothing to do until something clears the flag, as
    // SV_PushLinear does when the support moves.
    if (EInt(ent, ENT_FLAGS) & FL_ONGROUND) return true;
    SV_ValidateVelocity(ent);
    // Read once, before the push. A touch function may change the movement type, and the bounce
    // below still goes by the type the entity moved with.
    const int mt = EInt(ent, ENT_MOVETYPE);
    if (mt != MOVETYPE_FLY && mt != MOVETYPE_FLYMISSILE && mt != MOVETYPE_BOUNCEMISSILE &&
        mt != MOVETYPE_FLYTOSS)
        SV_ApplyGravity(ent);
    const float ft = FrameTime();
    VectorMA(EVec(ent, ENT_ANGLES), ft, EVec(ent, ENT_AVELOCITY), EVec(ent, ENT_ANGLES));
    vec3_t move;
    VectorScale(EVec(ent, ENT_VELOCITY), ft, move);
    TraceResult trace = SV_PushEntityAlong(ent, move);
    if (ent->free) return false;
    if (trace.fraction == 1) return true;
    const float backoff = mt == MOVETYPE_BOUNCE ? 1.5f : 1;
    float *vel = EVec(ent, ENT_VELOCITY);
    SV_ClipVelocityToPlane(vel, trace.plane.normal, vel, backoff);
    // A bouncing entity settles only when the rebound is weak. Falling at 200 it comes back up at
    // 100 and flies on; falling at 100 it gets 50, which is under 60, and stops. Other types
    // settle on the first floor they hit.
    if (trace.plane.normal[2] > 0.7f && !(mt == MOVETYPE_BOUNCE && vel[2] >= 60)) {
        SetFlags(ent, EInt(ent, ENT_FLAGS) | FL_ONGROUND);
        EV(ent)[ENT_GROUNDENTITY].i = EDICT_TO_PROG(trace.ent);
        VectorCopy(vec3_origin, vel);
        VectorCopy(vec3_origin, EVec(ent, ENT_AVELOCITY));
    }
    SV_WaterTransitionSound(ent);
    return true;
}

static void SV_RunStepMover(edict *ent) {
    // Free fall is the only motion made here. On the ground, flying or swimming, these entities
    // move from within their think functions.
    if (!(EInt(ent, ENT_FLAGS) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        // Noted before the move, because landing clears the downward speed. With sv_gravity at 800
        // the sound needs a fall faster than 80.
        const bool hitsound = EVec(ent, ENT_VELOCITY)[2] < sv_gravity.value * -0.1f;
        SV_ApplyGravity(ent);
        SV_ValidateVelocity(ent);
        SV_FlyMove(ent, FrameTime(), nullptr);
        SV_LinkEntity(ent, 1);
        if ((EInt(ent, ENT_FLAGS) & FL_ONGROUND) && hitsound && !ent->free) {
            SV_StartSound(ent, 0, "demon/dland2.wav", 255, 1);
            if (!sys_dedicated && ExtraFx() > 1) {
                vec3_t p;
                VectorCopy(EVec(ent, ENT_ORIGIN), p);
                p[2] += 16;
                LC_SmokePuffs(p);
            }
        }
    }
    // The think comes after the fall here, unlike in the other movers, so it sees where the entity
    // has landed.
    if (ent->free || !SV_RunEntityThink(ent)) return;
    SV_WaterTransitionSound(ent);
}

static void SV_RunNoclipMover(edict *ent) {
    if (!SV_RunEntityThink(ent)) return;
    const float ft = FrameTime();
    VectorMA(EVec(ent, ENT_ANGLES), ft, EVec(ent, ENT_AVELOCITY), EVec(ent, ENT_ANGLES));
    // No trace is made, so the entity passes through walls and no touch function runs from an
    // impact.
    VectorMA(EVec(ent, ENT_ORIGIN), ft, EVec(ent, ENT_VELOCITY), EVec(ent, ENT_ORIGIN));
    SV_LinkEntity(ent, 0);
}

static void SV_RunFollowOffset(edict *ent) {
    if (!SV_RunEntityThink(ent)) return;
    edict *target = PROG_TO_EDICT(EV(ent)[ENT_AIMENT].i);
    // The offset is in world axes and isn't turned with the target. SV_RunFollowRotating is the
    // variant that does that.
    VectorAdd(EVec(target, ENT_ORIGIN), EVec(ent, ENT_VIEW_OFS), EVec(ent, ENT_ORIGIN));
    SV_LinkEntity(ent, 1);
}

static void SV_RunFollowRotating(edict *ent) {
    if (!SV_RunEntityThink(ent)) return;
    edict *target = PROG_TO_EDICT(EV(ent)[ENT_AIMENT].i);
    const float *tangles = EVec(target, ENT_ANGLES), *stored = EVec(ent, ENT_PUNCHANGLE);
    const float *offset = EVec(ent, ENT_VIEW_OFS), *torigin = EVec(target, ENT_ORIGIN);
    float *origin = EVec(ent, ENT_ORIGIN);
    // The stored angles are the target's angles for which the offset holds. While the target still
    // has them, the two conversions below would cancel out, so the offset is simply added.
    if (tangles[0] == stored[0] && tangles[1] == stored[1] && tangles[2] == stored[2]) {
        VectorAdd(torigin, offset, origin);
    } else {
        vec3_t a, f1, r1, u1, f2, r2, u2, v;
        a[0] = -stored[0];
        a[1] = stored[1];
        a[2] = stored[2];
        AnglesToVectors(a, f1, r1, u1);
        // First the offset is expressed through the axes of the stored angles, then measured along
        // the axes of the current ones. The pitch is negated for both, so they stay in step.
        for (int i = 0; i < 3; i++)
            v[i] = offset[0] * f1[i] + offset[1] * r1[i] + offset[2] * u1[i];
        a[0] = -tangles[0];
        a[1] = tangles[1];
        a[2] = tangles[2];
        AnglesToVectors(a, f2, r2, u2);
        origin[0] = DotProduct(v, f2) + torigin[0];
        origin[1] = DotProduct(v, r2) + torigin[1];
        origin[2] = DotProduct(v, u2) + torigin[2];
    }
    VectorAdd(tangles, EVec(ent, ENT_V_ANGLE), EVec(ent, ENT_ANGLES));
    SV_LinkEntity(ent, 1);
}

// The attraction factor is a word of the enhanced layout only; a shorter program has none.
static float AttractFactor(edict *ent) {
    return pr_edictfields > ENT_ATTRACT_FACTOR ? EV(ent)[ENT_ATTRACT_FACTOR].f : 0;
}

static void SV_AttractToPoint(edict *ent) {
    const float factor = AttractFactor(ent) * FrameTime();
    const float *target = EVec(ent, ENT_MOVEDIR), *origin = EVec(ent, ENT_ORIGIN);
    float *vel = EVec(ent, ENT_VELOCITY);
    for (int i = 0; i < 3; i++)
        vel[i] += factor * (target[i] - origin[i]);
}

static void SV_AttractToEntity(edict *ent) {
    const float factor = AttractFactor(ent) * FrameTime();
    const float *target = EVec(PROG_TO_EDICT(EV(ent)[ENT_AIMENT].i), ENT_ORIGIN),
                *origin = EVec(ent, ENT_ORIGIN);
    float *vel = EVec(ent, ENT_VELOCITY);
    for (int i = 0; i < 3; i++)
        vel[i] += factor * (target[i] - origin[i]);
}

static void SV_StickToSurface(edict *ent) {
    float *dir = EVec(ent, ENT_MOVEDIR);
    // Without a direction yet, the search starts 100 units straight up.
    if (IsZero(dir)) {
        dir[0] = dir[1] = 0;
        dir[2] = 100;
    }
    Model *world = LC_WorldModel();
    if (!world || world->numnodes <= 0) world = sv.worldmodel;
    if (!world || world->numnodes <= 0) return;
    const float *origin = EVec(ent, ENT_ORIGIN);
    vec3_t end;
    VectorAdd(origin, dir, end);
    TraceResult trace;
    // The hull check fills in only what it finds, so the trace must start out as a full,
    // unhindered move: fraction 1 and the end point already in place.
    std::memset(&trace, 0, sizeof(trace));
    trace.fraction = 1;
    trace.allsolid = 1;
    VectorCopy(end, trace.endpos);
    const Hull *hull = &world->hulls[0];
    SV_RecursiveHullCheck(hull, hull->firstclip, 0, 1, origin, end, &trace);
    if (trace.fraction < 1) {
        // The search now points back into the surface that was hit, with a slight lift. For a
        // floor with the normal (0, 0, 1) this gives (0, 0, -90). The ground flag is dropped so
        // that the entity isn't treated as standing.
        VectorScale(trace.plane.normal, -100, dir);
        dir[2] += 10;
        Con_PrintFormatted(" %f %f %f vec\n", dir[0], dir[1], dir[2]);
        SetFlags(ent, EInt(ent, ENT_FLAGS) & ~FL_ONGROUND);
    }
}

// ---- walking ----

static void SV_ApplyWallFriction(edict *ent, const TraceResult *trace) {
    vec3_t forward, right, up;
    AnglesToVectors(EVec(ent, ENT_V_ANGLE), forward, right, up);
    // The dot product is -1 when looking straight at the wall, so d falls below zero only within
    // 60 degrees of that. Head on, d is -0.5 and the speed along the wall is halved; at a
    // shallower view there is no friction. The vertical speed is left alone.
    float d = DotProduct(trace->plane.normal, forward);
    d += 0.5f;
    if (d >= 0) return;
    float *vel = EVec(ent, ENT_VELOCITY);
    const float i = DotProduct(trace->plane.normal, vel);
    vec3_t into, side;
    VectorScale(trace->plane.normal, i, into);
    VectorSubtract(vel, into, side);
    vel[0] = side[0] * (1 + d);
    vel[1] = side[1] * (1 + d);
}

// Tries eight small sideways nudges, each followed by a short move at the old speed. One counts as
// a success only if the entity ends more than 4 units away on x or y, which the nudge of 2 can't
// reach alone. If none helps, the origin is back where it was and the velocity is zero.
static int SV_WiggleUnstick(edict *ent, const vec3_t oldvel) {
    static const float dirs[8][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
    float *origin = EVec(ent, ENT_ORIGIN), *vel = EVec(ent, ENT_VELOCITY);
    vec3_t oldorg;
    VectorCopy(origin, oldorg);
    for (const auto &d : dirs) {
        const vec3_t dir = {d[0], d[1], 0};
        SV_PushEntityAlong(ent, dir);
        vel[0] = oldvel[0];
        vel[1] = oldvel[1];
        vel[2] = 0;
        TraceResult steptrace;
        const int clip = SV_FlyMove(ent, 0.1f, &steptrace);
        if (std::fabs(oldorg[1] - origin[1]) > 4 || std::fabs(oldorg[0] - origin[0]) > 4) return clip;
        VectorCopy(oldorg, origin);
    }
    VectorCopy(vec3_origin, vel);
    return 7;
}

static void SV_WalkMoveClient(edict *ent) {
    float *origin = EVec(ent, ENT_ORIGIN), *vel = EVec(ent, ENT_VELOCITY);
    const int oldonground = EInt(ent, ENT_FLAGS) & FL_ONGROUND;
    // Cleared so that the move has to find the floor again. SV_FlyMove sets the flag when it hits
    // one, and an entity that walked off a ledge ends up without it.
    SetFlags(ent, EInt(ent, ENT_FLAGS) & ~FL_ONGROUND);
    vec3_t oldorg, oldvel;
    VectorCopy(origin, oldorg);
    VectorCopy(vel, oldvel);
    const float ft = FrameTime();
    TraceResult steptrace;
    std::memset(&steptrace, 0, sizeof(steptrace));
    int clip = SV_FlyMove(ent, ft, &steptrace);

    // Stepping is tried only if a wall stopped the plain move. An entity that was in the air and
    // not in water doesn't step either, or jumping against a ledge would lift it up.
    if (!(clip & 2)) return;
    if (!oldonground && !EV(ent)[ENT_WATERLEVEL].f) return;
    if (EInt(ent, ENT_MOVETYPE) != MOVETYPE_WALK) return;
    if (sv_nostep.value) return;
    if (EInt(ent, ENT_FLAGS) & FL_WATERJUMP) return;

    // The result of the plain move is kept in case the step fails, and the entity goes back to its
    // start to try again from there: up, forward, then down.
    vec3_t nosteporg, nostepvel;
    VectorCopy(origin, nosteporg);
    VectorCopy(vel, nostepvel);
    VectorCopy(oldorg, origin);

    const vec3_t upmove = {0, 0, sv_stepsize.value};
    // Goes back down by the step height plus what the entity would have fallen anyway. With a step
    // of 18, a vertical speed of -100 and a frame of 0.05, that is -23.
    const vec3_t downmove = {0, 0, oldvel[2] * ft - sv_stepsize.value};
    SV_PushEntityAlong(ent, upmove);
    vel[0] = oldvel[0];
    vel[1] = oldvel[1];
    vel[2] = 0;
    clip = SV_FlyMove(ent, ft, &steptrace);
    if (clip) {
        // Less than 1/32 of a unit of progress on both axes means that the raised move got caught,
        // so small nudges are tried.
        if (std::fabs(oldorg[1] - origin[1]) < 0.03125f && std::fabs(oldorg[0] - origin[0]) < 0.03125f)
            clip = SV_WiggleUnstick(ent, oldvel);
        if (clip & 2) SV_ApplyWallFriction(ent, &steptrace);
    }
    TraceResult downtrace = SV_PushEntityAlong(ent, downmove);
    if (downtrace.plane.normal[2] > 0.7f) {
        if (EInt(ent, ENT_SOLID) == SOLID_BSP) {
            SetFlags(ent, EInt(ent, ENT_FLAGS) | FL_ONGROUND);
            EV(ent)[ENT_GROUNDENTITY].i = EDICT_TO_PROG(downtrace.ent);
        }
    } else {
        // Stepping up led nowhere: keep the move without the step.
        VectorCopy(nosteporg, origin);
        VectorCopy(nostepvel, vel);
    }
}

static void SV_UnstickPlayer(edict *ent) {
    float *origin = EVec(ent, ENT_ORIGIN);
    // Every call that finds the player free records the spot, so oldorigin is the last known good
    // place and the first thing to fall back on.
    if (!SV_EntityStuckTest(ent)) {
        VectorCopy(origin, EVec(ent, ENT_OLDORIGIN));
        return;
    }
    vec3_t org;
    VectorCopy(origin, org);
    VectorCopy(EVec(ent, ENT_OLDORIGIN), origin);
    if (!SV_EntityStuckTest(ent)) {
        Con_DevPrint("Unstuck - TestEntityPos.\n");
        SV_LinkEntity(ent, 1);
        return;
    }
    // The search runs in about half of the calls and tests about half of the spots, so a player
    // who stays stuck tries a different selection each frame. It covers one unit sideways and from
    // 32 below to 63 above, lowest first.
    if (Rand_Next() & 1) {
        for (int z = -32; z < 64; z++)
            for (int i = -1; i <= 1; i++)
                for (int j = -1; j <= 1; j++) {
                    if (!(Rand_Next() & 1)) continue;
                    origin[0] = org[0] + i;
                    origin[1] = org[1] + j;
                    origin[2] = org[2] + z;
                    if (!SV_EntityStuckTest(ent)) {
                        Con_DevPrint("Unstuck - ReTest.\n");
                        SV_LinkEntity(ent, 1);
                        return;
                    }
                }
    }
    // Nothing was free, so the player stays where it was, and the caller's walk still goes ahead.
    VectorCopy(org, origin);
    Con_DevPrint("player is stuck.\n");
}

// Walking: gravity unless swimming or water-jumping, out of solid, then the stepping walk.
static void SV_RunWalk(edict *ent) {
    // The water level must be updated first: it decides about gravity here, and SV_WalkMoveClient
    // reads it to decide whether an entity off the ground may step.
    if (!SV_UpdateWaterLevel(ent) && !(EInt(ent, ENT_FLAGS) & FL_WATERJUMP)) SV_ApplyGravity(ent);
    SV_UnstickPlayer(ent);
    SV_WalkMoveClient(ent);
}

// ---- the frame ----

void SV_Physics_client(edict *ent, int num) {
    // Edict numbers start at 1 for clients, as 0 is the world, so the client slot is num - 1.
    // Slots without an active client are skipped.
    if (num < 1 || num > svs.maxclients || !svs.clients[num - 1].active) return;
    pr_globals[GLOBAL_TIME].f = (float)sv.time;
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(ent);
    PR_ExecuteProgram(pr_globals[SVG_PLAYERPRETHINK].i);
    // The pre-think function has just had the chance to write any velocity, so it is checked
    // before anything moves by it.
    SV_ValidateVelocity(ent);

    const int mt = EInt(ent, ENT_MOVETYPE);
    switch (mt) {
    case MOVETYPE_NONE:
        if (!SV_RunEntityThink(ent)) return;
        break;
    case MOVETYPE_WALK:
        if (!SV_RunEntityThink(ent)) return;
        SV_RunWalk(ent);
        break;
    case MOVETYPE_FLY:
    case MOVETYPE_FLYTOSS:
        if (!SV_RunEntityThink(ent)) return;
        SV_FlyMove(ent, FrameTime(), nullptr);
        // For a client this type lasts a single frame and then turns into walking. With button2
        // held, the view pitch sets the vertical speed: a pitch of -30 gives -300, while 5 gives
        // 50, which is under 100 and shrinks to 5.
        if (mt == MOVETYPE_FLYTOSS) {
            float *vel = EVec(ent, ENT_VELOCITY);
            if (EV(ent)[ENT_BUTTON2].f) {
                vel[2] = EVec(ent, ENT_ANGLES)[0] * 10;
                if (std::fabs(vel[2]) < 100) vel[2] *= 0.1f;
                vel[0] *= 0.5f;
                vel[1] *= 0.5f;
            } else {
                vel[2] = 0;
            }
            EV(ent)[ENT_MOVETYPE].f = MOVETYPE_WALK;
        }
        break;
    case MOVETYPE_TOSS:
    case MOVETYPE_BOUNCE:
        if (!SV_RunTossMover(ent)) return;
        break;
    case MOVETYPE_NOCLIP:
        if (!SV_RunEntityThink(ent)) return;
        // Not relinked here, as the common ending below does that for every type.
        VectorMA(EVec(ent, ENT_ORIGIN), FrameTime(), EVec(ent, ENT_VELOCITY), EVec(ent, ENT_ORIGIN));
        break;
    case MOVETYPE_STICK:
        if (!SV_RunEntityThink(ent)) return;
        SV_StickToSurface(ent);
        SV_ApplyGravity(ent);
        if (!SV_UpdateWaterLevel(ent) && !(EInt(ent, ENT_FLAGS) & FL_WATERJUMP)) SV_AttractToPoint(ent);
        SV_UnstickPlayer(ent);
        SV_WalkMoveClient(ent);
        break;
    default: Sys_FatalError("SV_Physics_client: bad movetype %i", mt);
    }
    // A touch or think function may have freed the entity in one of the branches that don't
    // return, so the post-think must not run for it.
    if (ent->free) return;
    SV_LinkEntity(ent, 1);
    pr_globals[GLOBAL_TIME].f = (float)sv.time;
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(ent);
    PR_ExecuteProgram(pr_globals[SVG_PLAYERPOSTTHINK].i);
}

void SV_Physics() {
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(sv.edicts);
    pr_globals[GLOBAL_OTHER].i = EDICT_TO_PROG(sv.edicts);
    pr_globals[GLOBAL_TIME].f = (float)sv.time;
    PR_ExecuteProgram(pr_globals[GLOBAL_STARTFRAME].i);

    // The count may grow while programs run; new edicts move in this frame as well.
    for (int i = 0; i < sv.num_edicts; i++) {
        edict *ent = EDICT_NUM(i);
        if (ent->free) continue;
        // While the program's retouch count is above zero, every live edict is relinked, including
        // those that don't move, so contacts are found again.
        if (pr_globals[GLOBAL_FORCE_RETOUCH].f) SV_LinkEntity(ent, 1);
        // Edicts 1 to maxclients belong to the clients and go through the pre-think and post-think
        // functions, whether or not the slot is in use.
        if (i > 0 && i <= svs.maxclients) {
            SV_Physics_client(ent, i);
            continue;
        }
        const int mt = EInt(ent, ENT_MOVETYPE);
        switch (mt) {
        case MOVETYPE_NONE: SV_RunEntityThink(ent); break;
        case MOVETYPE_WALK:
            if (!SV_RunEntityThink(ent)) break;
            SV_RunWalk(ent);
            break;
        case MOVETYPE_STEP: SV_RunStepMover(ent); break;
        case MOVETYPE_FLY:
        case MOVETYPE_TOSS:
        case MOVETYPE_FLYMISSILE:
        case MOVETYPE_BOUNCE:
        case MOVETYPE_BOUNCEMISSILE:
        case MOVETYPE_FLYTOSS: SV_RunTossMover(ent); break;
        case MOVETYPE_PUSH: SV_RunPusher(ent); break;
        case MOVETYPE_NOCLIP: SV_RunNoclipMover(ent); break;
        case MOVETYPE_FOLLOW: SV_RunFollowRotating(ent); break;
        case MOVETYPE_ATTRACT:
            // Thinking first lets the pull use a target the program has just set. SV_RunTossMover
            // thinks again, which has no effect unless the first think asked for another one
            // within this same frame.
            if (!SV_RunEntityThink(ent)) break;
            SV_AttractToPoint(ent);
            SV_RunTossMover(ent);
            break;
        case MOVETYPE_ATTRACT_ENT:
            if (!SV_RunEntityThink(ent)) break;
            SV_AttractToEntity(ent);
            SV_RunTossMover(ent);
            break;
        case MOVETYPE_FOLLOW_OFFSET: SV_RunFollowOffset(ent); break;
        default: Host_Error("SV_Physics: bad movetype %i", mt);
        }
    }
    // Counts down one per frame, so a program that sets 2 gets two frames of relinking.
    if (pr_globals[GLOBAL_FORCE_RETOUCH].f) pr_globals[GLOBAL_FORCE_RETOUCH].f -= 1;
    // Advanced last, so all edicts moved against the same server time. The new time is the limit
    // that SV_RunEntityThink used for thinks in this frame.
    sv.time += host_frametime;
}
