// The standard builtins: vectors, entities and their boxes, traces, precaches, prints and sounds with
// their delivery rule, light styles and the message writers of game programs.
#include "core.h"
#include "server.h"
#include "core/localclient.h"
#include "server/pr_args.h"
#include "model/model.h"

#include <cmath>
#include <cstring>

namespace {

// Implements the builtins that game programs call for vectors, entities, traces, precaches,
// sounds, prints and network messages. They take their arguments with the Parm helpers and put a
// result, if there is one, into the globals at OFS_RETURN; several act on the entity in the self
// global instead of a parameter. PR_RegisterStandardBuiltins has to run before programs use them,
// since it puts these functions into pr_builtins. Precaching fills the sv tables while the server
// is not yet active, and later calls look names up there. Prints, sounds and particles ask
// PR_DeliverLocally whether to act directly or go out as messages.
edict *SelfEdict() {
    return PROG_TO_EDICT(pr_globals[GLOBAL_SELF].i);
}

// The client slot of an entity parameter, or -1 when it names no client.
int ClientSlot(int parm) {
    int n = NUM_FOR_EDICT(PROG_TO_EDICT(Parm(parm)->i));
    if (n < 1 || n > svs.maxclients) return -1;
    return n - 1;
}

void SetBox(edict *e, const float *mins, const float *maxs) {
    // All three axes are checked before anything is written, so a bad box leaves the entity's old
    // one whole.
    for (int i = 0; i < 3; i++)
        if (mins[i] > maxs[i]) PR_ProgramError("backwards mins/maxs");
    PrWord *v = ED_Vars(e);
    for (int i = 0; i < 3; i++) {
        v[SVF_MINS + i].f = mins[i];
        v[SVF_MAXS + i].f = maxs[i];
        v[SVF_SIZE + i].f = maxs[i] - mins[i];
    }
    SV_LinkEntity(e, 0);
}

int FindModelSlot(const char *name) {
    // Relies on the table having no gaps: the first empty name ends the search. Slot 0 is never a
    // match, which frees 0 to mean not found.
    for (int i = 1; i < SV_MAX_MODELS && sv.model_precache[i][0]; i++)
        if (!strcmp(sv.model_precache[i], name)) return i;
    return 0;
}

bool HasModel(const char *name) {
    return FindModelSlot(name) != 0;
}

// With particle fire on, the flame models give way to the fire models that are already precached.
const char *FlameSubstitute(const char *name) {
    Cvar *fire = Cvar_Find("gl_particle_fire");
    if (!fire || !fire->value) return name;
    if (!strcmp(name, "progs/flame.mdl") && HasModel("progs/fire.mdl")) return "progs/fire.mdl";
    if ((!strcmp(name, "progs/flame2.mdl") || !strcmp(name, "progs/flame3.mdl")) &&
        HasModel("progs/fire2.mdl"))
        return "progs/fire2.mdl";
    // The same pointer goes back when nothing is replaced; PF_AssignModel compares addresses to
    // tell whether a substitution took place.
    return name;
}

void CheckPrecacheName(const char *s) {
    if (sv.active) PR_ProgramError("PF_Precache_*: Precache can only be done in spawn functions");
    if ((unsigned char)s[0] <= ' ') PR_ProgramError("Bad string");
    if (strlen(s) >= sizeof sv.model_precache[0]) PR_ProgramError("Bad string");
}

// One pass both finds and adds: a known name returns its slot without loading again, otherwise the
// first empty slot takes the name and its model, so sv.models and sv.model_precache share indices.
// A full table ends in a program error.
int PrecacheModel(const char *name) {
    for (int i = 0; i < SV_MAX_MODELS; i++) {
        if (!sv.model_precache[i][0]) {
            if (i == 0) continue; // slot 0 stays "no model"
            NET_CopyText(sv.model_precache[i], sizeof sv.model_precache[i], name);
            sv.models[i] = Mod_ForName(name, 0);
            return i;
        }
        if (!strcmp(sv.model_precache[i], name)) return i;
    }
    PR_ProgramError("PF_precache_model: overflow");
}

// ---- vectors and numbers ----

void PF_MakeBasisVectors() {
    vec3_t f, r, u;
    AnglesToVectors(ParmVec(0), f, r, u);
    for (int i = 0; i < 3; i++) {
        pr_globals[GLOBAL_V_FORWARD + i].f = f[i];
        pr_globals[GLOBAL_V_RIGHT + i].f = r[i];
        pr_globals[GLOBAL_V_UP + i].f = u[i];
    }
}

void PF_RandomUnit() {
    // Keeps 15 bits, so the result runs from 0 to 1 with both ends possible.
    ReturnFloat((float)(Rand_Next() & 32767) / 32767.0f);
}

void PF_NormalizeVector() {
    vec3_t v = {ParmVec(0)[0], ParmVec(0)[1], ParmVec(0)[2]};
    double len = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    vec3_t out = {0, 0, 0};
    if (len != 0)
        for (int i = 0; i < 3; i++)
            out[i] = (float)(v[i] / len);
    ReturnVector(out);
}

void PF_VectorLength() {
    const float *v = ParmVec(0);
    ReturnFloat((float)std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]));
}

void PF_VectorYaw() {
    const float *v = ParmVec(0);
    float yaw = 0;
    if (v[0] != 0 || v[1] != 0) {
        // Whole degrees, with negative ones moved up a full turn: (0, -1) gives -90, which becomes
        // 270.
        yaw = (float)Q_FloatToInt(std::atan2(v[1], v[0]) * 180 / M_PI);
        if (yaw < 0) yaw += 360;
    }
    ReturnFloat(yaw);
}

void PF_VectorToAngles() {
    const float *v = ParmVec(0);
    float yaw, pitch;
    if (v[0] == 0 && v[1] == 0) {
        yaw = 0;
        // With no horizontal part the yaw is 0 and the pitch is straight up or down; a zero vector
        // counts as down, 270.
        pitch = v[2] > 0 ? 90 : 270;
    } else {
        yaw = (float)Q_FloatToInt(std::atan2(v[1], v[0]) * 180 / M_PI);
        if (yaw < 0) yaw += 360;
        double forward = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1]);
        pitch = (float)Q_FloatToInt(std::atan2(v[2], forward) * 180 / M_PI);
        if (pitch < 0) pitch += 360;
    }
    float out[3] = {pitch, yaw, 0};
    ReturnVector(out);
}

void PF_RoundNearest() {
    float f = Parm(0)->f;
    // Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    ReturnFloat((float)Q_FloatToInt(f > 0 ? f + 0.5 : f - 0.5));
}

void PF_FloorValue() {
    ReturnFloat(std::floor(Parm(0)->f));
}

void PF_CeilValue() {
    ReturnFloat(std::ceil(Parm(0)->f));
}

void PF_AbsValue() {
    ReturnFloat(std::fabs(Parm(0)->f));
}

void PF_VectorToString() {
    const float *v = ParmVec(0);
    char text[PR_TEMP_STRING_SIZE];
    snprintf(text, sizeof text, "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
    pr_globals[OFS_RETURN].i = PR_SetTempString(text);
}

// ---- entities ----

void PF_SetOriginLink() {
    edict *e = PROG_TO_EDICT(Parm(0)->i);
    PrWord *v = ED_Vars(e);
    for (int i = 0; i < 3; i++)
        v[EV_ORIGIN + i].f = ParmVec(1)[i];
    // Writing the origin alone would not move the entity in the world's links, so it is linked
    // again here.
    SV_LinkEntity(e, 0);
}

void PF_AssignModel() {
    edict *e = PROG_TO_EDICT(Parm(0)->i);
    int32_t value = Parm(1)->i;
    const char *name = PR_GetString(value);
    const char *sub = FlameSubstitute(name);
    // The empty name is slot 0, no model: programs hide an entity's model this way.
    int i = sub[0] ? FindModelSlot(sub) : 0;
    if (!i && sub[0]) PR_ProgramError("no precache: %s\n", sub);
    PrWord *v = ED_Vars(e);
    // An unchanged name keeps the program's own string value; a substitute needs a new engine
    // string, because programs hold strings as numbers, not pointers.
    v[EV_MODEL].i = sub == name ? value : PR_NewEngineString(sub, PR_STR_LEVEL);
    v[EV_MODELINDEX].f = (float)i;
    Model *m = sv.models[i];
    const float zero[3] = {0, 0, 0};
    if (m)
        SetBox(e, m->mins, m->maxs);
    else
        SetBox(e, zero, zero);
}

void PF_AssignSize() {
    edict *e = PROG_TO_EDICT(Parm(0)->i);
    SetBox(e, ParmVec(1), ParmVec(2));
}

// Shared end of both error builtins and of an attempt to remove the world. The entity is described
// before it is released, since its fields are needed for the print, and Host_Error then leaves the
// program, so callers run nothing after this.
SV_NORETURN void RaiseError(const char *kind, const char *text, bool release) {
    const char *fname = pr_xfunction ? PR_GetString(pr_xfunction->name) : "";
    Con_PrintFormatted("======%s ERROR in %s:\n%s\n", kind, fname, text);
    edict *self = SelfEdict();
    ED_Describe(self);
    if (release) ED_Release(self);
    Host_Error("Program error");
}

void PF_RaiseError() {
    RaiseError("SERVER", PR_JoinStringParms(0), false);
}

void PF_RaiseObjectError() {
    RaiseError("OBJECT", PR_JoinStringParms(0), true);
}

void PF_RemoveEdict() {
    edict *e = PROG_TO_EDICT(Parm(0)->i);
    if (e == EDICT_NUM(0)) {
        Con_PrintFormatted("Tries to remove world!\n");
        RaiseError("SERVER", "", false);
    }
    ED_Release(e);
}

void StoreTrace(const TraceResult &t) {
    pr_globals[GLOBAL_TRACE_ALLSOLID].f = (float)t.allsolid;
    pr_globals[SVG_TRACE_STARTSOLID].f = (float)t.startsolid;
    pr_globals[SVG_TRACE_FRACTION].f = t.fraction;
    pr_globals[SVG_TRACE_INWATER].f = (float)t.inwater;
    pr_globals[SVG_TRACE_INOPEN].f = (float)t.inopen;
    for (int i = 0; i < 3; i++) {
        pr_globals[SVG_TRACE_ENDPOS + i].f = t.endpos[i];
        pr_globals[SVG_TRACE_PLANE_NORMAL + i].f = t.plane.normal[i];
    }
    pr_globals[SVG_TRACE_PLANE_DIST].f = t.plane.dist;
    // A trace that names no entity reports the world, so programs read a valid entity in either
    // case.
    pr_globals[SVG_TRACE_ENT].i = EDICT_TO_PROG(t.ent ? t.ent : EDICT_NUM(0));
}

void PF_TraceSegment() {
    vec3_t start = {ParmVec(0)[0], ParmVec(0)[1], ParmVec(0)[2]};
    vec3_t end = {ParmVec(1)[0], ParmVec(1)[1], ParmVec(1)[2]};
    int type = Q_FloatToInt(Parm(2)->f);
    edict *ignore = PROG_TO_EDICT(Parm(3)->i);
    TraceResult t = SV_TraceMove(start, vec3_origin, vec3_origin, end, type, ignore);
    StoreTrace(t);
}

// The candidate client of builtin 17 and what it can see, chosen anew at most every 0.1 s.
int pr_checkClient;
double pr_checkTime = -1;
byte pr_checkPvs[MOD_VISROW_BYTES];

const byte *LeafRow(MapLeaf *leaf) {
    Model *world = sv.worldmodel;
    if (leaf == world->leaves) return mod_novis;
    return Mod_ExpandVisRow(leaf->visrow, world);
}

void EyePoint(edict *e, vec3_t out) {
    PrWord *v = ED_Vars(e);
    for (int i = 0; i < 3; i++)
        out[i] = v[EV_ORIGIN + i].f + v[SVF_VIEW_OFS + i].f;
}

// Goes round the clients from the one after previous. With 4 clients and previous 3 it tries 4, 1
// and 2, then stops at 3. A client qualifies when it is in use, has health and lacks FL_NOTARGET;
// coming back to previous ends the loop whatever its state, so the result may be free or dead and
// PF_PickVisibleClient checks again. It also stores the leaf row seen from the chosen client's
// eye.
int PickCandidate(int previous) {
    if (previous < 1) previous = 1;
    if (previous > svs.maxclients) previous = svs.maxclients;
    int i = previous == svs.maxclients ? 1 : previous + 1;
    for (;; i++) {
        if (i == svs.maxclients + 1) i = 1;
        edict *e = EDICT_NUM(i);
        if (i == previous) break;
        if (e->free) continue;
        PrWord *v = ED_Vars(e);
        if (v[EV_HEALTH].f <= 0) continue;
        if (Q_FloatToInt(v[SVF_FLAGS].f) & FL_NOTARGET) continue;
        break;
    }
    vec3_t eye;
    EyePoint(EDICT_NUM(i), eye);
    const byte *row = LeafRow(Mod_PointInLeaf(eye, sv.worldmodel));
    // Copied because the row serves later calls too. One bit stands for one leaf: 1000 leaves need
    // 1007 >> 3 = 125 bytes. A row as large as the buffer or larger is cut to one byte less than
    // the buffer.
    memcpy(pr_checkPvs, row,
           (size_t)((sv.worldmodel->numleaves + 7) >> 3) < sizeof pr_checkPvs
               ? (size_t)((sv.worldmodel->numleaves + 7) >> 3)
               : sizeof pr_checkPvs - 1);
    return i;
}

void PF_PickVisibleClient() {
    if (!sv.worldmodel) {
        ReturnEdict(EDICT_NUM(0));
        return;
    }
    // The last test catches a clock that went back, as when a new level restarts it; waiting for
    // the old time would keep a stale candidate.
    if (pr_checkTime < 0 || sv.time - pr_checkTime >= 0.1 || sv.time < pr_checkTime) {
        pr_checkClient = PickCandidate(pr_checkClient);
        pr_checkTime = sv.time;
    }
    edict *e = EDICT_NUM(pr_checkClient);
    // The candidate may have died or left since it was chosen.
    if (e->free || ED_Vars(e)[EV_HEALTH].f <= 0) {
        ReturnEdict(EDICT_NUM(0));
        return;
    }
    vec3_t eye;
    EyePoint(SelfEdict(), eye);
    MapLeaf *leaf = Mod_PointInLeaf(eye, sv.worldmodel);
    // Row bits begin with leaf 1, hence the - 1: leaf 10 gives 9, which is byte 1, bit 1. Leaf 0
    // gives -1 and counts as not visible.
    int l = (int)(leaf - sv.worldmodel->leaves) - 1;
    if (l < 0 || l >= (int)(sizeof pr_checkPvs * 8) || !(pr_checkPvs[l >> 3] & (1 << (l & 7)))) {
        ReturnEdict(EDICT_NUM(0));
        return;
    }
    ReturnEdict(e);
}

void PF_Find() {
    int e = NUM_FOR_EDICT(PROG_TO_EDICT(Parm(0)->i));
    int field = Parm(1)->i;
    const char *s = ParmString(2);
    // The field is an index into the entity's words, so one out of range would read beyond them.
    if (field < 0 || field >= pr_edictfields) PR_ProgramError("bad field %i", field);
    // Starts after the given entity: a program passes the world for the first search and each
    // result for the next, until the world comes back as the end mark.
    for (e++; e < sv.num_edicts; e++) {
        edict *ed = EDICT_NUM(e);
        if (ed->free) continue;
        if (!strcmp(PR_GetString(ED_Vars(ed)[field].i), s)) {
            ReturnEdict(ed);
            return;
        }
    }
    ReturnEdict(EDICT_NUM(0));
}

void PF_EntitiesInRadius() {
    const float *org = ParmVec(0);
    float rad = Parm(1)->f;
    // The world closes the chain. Each hit is put in front, so entities 5 and 9 come back as 9, 5,
    // world. The links live in the entities' own chain field, so a second search overwrites links
    // of the first.
    edict *chain = EDICT_NUM(0);
    for (int n = 1; n < sv.num_edicts; n++) {
        edict *e = EDICT_NUM(n);
        if (e->free) continue;
        PrWord *v = ED_Vars(e);
        if (Q_FloatToInt(v[EV_SOLID].f) == SOLID_NOT) continue;
        vec3_t d;
        for (int i = 0; i < 3; i++)
            d[i] = org[i] - (v[EV_ORIGIN + i].f + (v[SVF_MINS + i].f + v[SVF_MAXS + i].f) * 0.5f);
        if (VectorLength(d) > rad) continue;
        v[SVF_CHAIN].i = EDICT_TO_PROG(chain);
        chain = e;
    }
    ReturnEdict(chain);
}

void PF_NextEdict() {
    int n = NUM_FOR_EDICT(PROG_TO_EDICT(Parm(0)->i));
    for (n++; n < sv.num_edicts; n++) {
        edict *e = EDICT_NUM(n);
        if (!e->free) {
            ReturnEdict(e);
            return;
        }
    }
    ReturnEdict(EDICT_NUM(0));
}

void PF_WalkStep() {
    edict *ent = SelfEdict();
    PrWord *v = ED_Vars(ent);
    if (!(Q_FloatToInt(v[SVF_FLAGS].f) & (FL_ONGROUND | FL_FLY | FL_SWIM))) {
        ReturnFloat(0);
        return;
    }
    float yaw = Parm(0)->f * (float)M_PI * 2 / 360;
    float dist = Parm(1)->f;
    vec3_t move = {std::cos(yaw) * dist, std::sin(yaw) * dist, 0};
    // Saved and restored around the step, so that the calling program goes on with its own
    // function and self whatever the step does to them.
    ProgFunction *oldf = pr_xfunction;
    int32_t oldself = pr_globals[GLOBAL_SELF].i;
    int r = SV_StepMonster(ent, move, 1);
    pr_xfunction = oldf;
    pr_globals[GLOBAL_SELF].i = oldself;
    ReturnFloat((float)r);
}

void PF_DropToGround() {
    edict *ent = SelfEdict();
    PrWord *v = ED_Vars(ent);
    vec3_t start = {v[EV_ORIGIN].f, v[EV_ORIGIN + 1].f, v[EV_ORIGIN + 2].f};
    vec3_t end = {start[0], start[1], start[2] - 256};
    vec3_t mins = {v[SVF_MINS].f, v[SVF_MINS + 1].f, v[SVF_MINS + 2].f};
    vec3_t maxs = {v[SVF_MAXS].f, v[SVF_MAXS + 1].f, v[SVF_MAXS + 2].f};
    TraceResult t = SV_TraceMove(start, mins, maxs, end, MOVE_NORMAL, ent);
    // Fraction 1 means no floor within 256 units, allsolid that the box starts stuck; in both
    // cases the entity stays where it is.
    if (t.fraction == 1 || t.allsolid) {
        ReturnFloat(0);
        return;
    }
    v = ED_Vars(ent);
    for (int i = 0; i < 3; i++)
        v[EV_ORIGIN + i].f = t.endpos[i];
    SV_LinkEntity(ent, 0);
    v = ED_Vars(ent);
    v[SVF_FLAGS].f = (float)(Q_FloatToInt(v[SVF_FLAGS].f) | FL_ONGROUND);
    v[SVF_GROUNDENTITY].i = EDICT_TO_PROG(t.ent ? t.ent : EDICT_NUM(0));
    ReturnFloat(1);
}

void PF_HasGround() {
    ReturnFloat((float)SV_HasFloorBeneath(PROG_TO_EDICT(Parm(0)->i)));
}

void PF_ContentsAtPoint() {
    if (!sv.worldmodel) {
        ReturnFloat(-1);
        return;
    }
    ReturnFloat((float)SV_PointContents(ParmVec(0)));
}

void PF_TurnToIdealYaw() {
    edict *ent = SelfEdict();
    PrWord *v = ED_Vars(ent);
    float current = WrapAngle(v[EV_ANGLES + 1].f);
    float ideal = v[SVF_IDEAL_YAW].f;
    float speed = v[SVF_YAW_SPEED].f;
    if (current == ideal) return;
    // Turns the shorter way: from 350 to 10 the difference is -340, which becomes 20. A speed of
    // 15 then limits it to 15, and 365 is wrapped again.
    float move = ideal - current;
    if (ideal > current) {
        if (move >= 180) move -= 360;
    } else {
        if (move <= -180) move += 360;
    }
    if (move > 0) {
        if (move > speed) move = speed;
    } else {
        if (move < -speed) move = -speed;
    }
    v[EV_ANGLES + 1].f = WrapAngle(current + move);
}

bool SameTeam(PrWord *a, PrWord *b) {
    // Only team values above 0 count, and without teamplay nobody shares a team.
    return teamplay.value && a[SVF_TEAM].f > 0 && a[SVF_TEAM].f == b[SVF_TEAM].f;
}

void PF_AutoAim() {
    edict *ent = PROG_TO_EDICT(Parm(0)->i);
    PrWord *ev = ED_Vars(ent);
    vec3_t start = {ev[EV_ORIGIN].f, ev[EV_ORIGIN + 1].f, ev[EV_ORIGIN + 2].f + 20};
    vec3_t forward = {pr_globals[GLOBAL_V_FORWARD].f, pr_globals[GLOBAL_V_FORWARD + 1].f,
                      pr_globals[GLOBAL_V_FORWARD + 2].f};
    vec3_t end;
    VectorMA(start, 2048, forward, end);
    TraceResult tr = SV_TraceMove(start, vec3_origin, vec3_origin, end, MOVE_NORMAL, ent);
    if (tr.ent && ED_Vars(tr.ent)[EV_TAKEDAMAGE].f == 2 && !SameTeam(ev, ED_Vars(tr.ent))) {
        ReturnVector(forward);
        return;
    }
    // Compared with the dot product of two unit vectors, so it is the cosine of the widest angle:
    // 0.93 allows about 22 degrees. Each accepted target raises it, which leaves the one nearest
    // to the aim line.
    float bestdist = sv_aim.value;
    edict *best = nullptr;
    for (int n = 1; n < sv.num_edicts; n++) {
        edict *check = EDICT_NUM(n);
        PrWord *cv = ED_Vars(check);
        if (check->free || cv[EV_TAKEDAMAGE].f != 2 || check == ent) continue;
        if (SameTeam(ev, cv)) continue;
        vec3_t centre, dir;
        for (int i = 0; i < 3; i++)
            centre[i] = cv[EV_ORIGIN + i].f + 0.5f * (cv[SVF_MINS + i].f + cv[SVF_MAXS + i].f);
        VectorSubtract(centre, start, dir);
        NormalizeVector(dir);
        float dist = DotProduct(dir, forward);
        if (dist < bestdist) continue;
        // Only a target the trace reaches first counts, so one behind a wall or another entity is
        // passed over.
        TraceResult t = SV_TraceMove(start, vec3_origin, vec3_origin, centre, MOVE_NORMAL, ent);
        if (t.ent == check) {
            bestdist = dist;
            best = check;
        }
    }
    if (!best) {
        ReturnVector(forward);
        return;
    }
    PrWord *bv = ED_Vars(best);
    ev = ED_Vars(ent);
    vec3_t d, out;
    for (int i = 0; i < 3; i++)
        d[i] = bv[EV_ORIGIN + i].f - ev[EV_ORIGIN + i].f;
    // Corrects the height only. With forward (1, 0, 0) and a target at (100, 20, 50) from the
    // shooter, along is 100, out becomes (100, 0, 50) and normalises to about (0.89, 0, 0.45); the
    // sideways 20 is left to the player.
    float along = DotProduct(d, forward);
    VectorScale(forward, along, out);
    out[2] = d[2];
    NormalizeVector(out);
    ReturnVector(out);
}

// ---- precaches ----

void PF_precache_sound() {
    const char *s = ParmString(0);
    pr_globals[OFS_RETURN].i = Parm(0)->i;
    CheckPrecacheName(s);
    for (int i = 0; i < SV_MAX_SOUNDS; i++) {
        if (!sv.sound_precache[i][0]) {
            if (i == 0) continue;
            NET_CopyText(sv.sound_precache[i], sizeof sv.sound_precache[i], s);
            return;
        }
        if (!strcmp(sv.sound_precache[i], s)) return;
    }
    PR_ProgramError("PF_precache_sound: overflow");
}

void PF_precache_model() {
    const char *s = ParmString(0);
    // The program gets back the name it asked for, even when a fire model is precached in its
    // place.
    pr_globals[OFS_RETURN].i = Parm(0)->i;
    CheckPrecacheName(s);
    PrecacheModel(FlameSubstitute(s));
}

// ---- prints, sounds and particles ----

void PF_StuffToClient() {
    int slot = ClientSlot(0);
    if (slot < 0) PR_ProgramError("Parm 0 not a client");
    ServerClient *save = host_client;
    // SV_StuffTextToClient works on host_client, so it is switched for this call and put back for
    // the code around it.
    host_client = &svs.clients[slot];
    // Passed through %s so that percent signs in the program's text are not taken as format codes.
    SV_StuffTextToClient("%s", ParmString(1));
    host_client = save;
}

void PF_BroadcastPrint() {
    const char *text = PR_JoinStringParms(0);
    if (PR_DeliverLocally())
        Con_PrintFormatted("%s", text);
    else
        SV_PrintToAll("%s", text);
}

void PF_ClientPrint() {
    int slot = ClientSlot(0);
    const char *text = PR_JoinStringParms(1);
    // Not an error here, unlike in PF_StuffToClient: the program goes on after the message.
    if (slot < 0) {
        Con_PrintFormatted("tried to sprint to a non-client\n");
        return;
    }
    if (PR_DeliverLocally()) {
        Con_PrintFormatted("%s", text);
        return;
    }
    ServerClient *save = host_client;
    host_client = &svs.clients[slot];
    SV_PrintToClient("%s", text);
    host_client = save;
}

void PF_CenterPrintClient() {
    int slot = ClientSlot(0);
    const char *text = PR_JoinStringParms(1);
    if (slot < 0) {
        Con_PrintFormatted("tried to sprint to a non-client\n");
        return;
    }
    if (PR_DeliverLocally()) {
        LC_CenterPrint(text);
        return;
    }
    ServerClient *c = &svs.clients[slot];
    SV_MarkClientCommand(c);
    MSG_PutByte(&c->message, svc_centerprint);
    MSG_PutString(&c->message, text);
}

void PF_EntitySound() {
    edict *e = PROG_TO_EDICT(Parm(0)->i);
    int channel = Q_FloatToInt(Parm(1)->f) % 8;
    const char *sample = ParmString(2);
    int volume = Q_FloatToInt(Parm(3)->f * 255) % 256;
    float attenuation = Parm(4)->f;
    if (!PR_DeliverLocally()) {
        SV_StartSound(e, channel, sample, volume, attenuation);
        return;
    }
    if (attenuation < 0 || attenuation > 4) Sys_FatalError("S_StartSound: attenuation = %f", attenuation);
    int index;
    // Slot 0 is skipped as unused. The loop ends at a match, an empty name or the table's end, so
    // the next test checks the index before it reads the slot.
    for (index = 1; index < SV_MAX_SOUNDS && sv.sound_precache[index][0]; index++)
        if (!strcmp(sample, sv.sound_precache[index])) break;
    if (index == SV_MAX_SOUNDS || !sv.sound_precache[index][0]) {
        Con_PrintFormatted("S_StartSound: %s not precacheed\n", sample);
        return;
    }
    PrWord *v = ED_Vars(e);
    vec3_t centre;
    for (int i = 0; i < 3; i++)
        centre[i] = v[EV_ORIGIN + i].f + 0.5f * (v[SVF_MINS + i].f + v[SVF_MAXS + i].f);
    // Entity 1 is the local player here; sounds centred more than 1000 units from it are dropped.
    if (sp_nofarsound.value && svs.maxclients >= 1 && sv.num_edicts > 1) {
        PrWord *pv = ED_Vars(EDICT_NUM(1));
        vec3_t d = {centre[0] - pv[EV_ORIGIN].f, centre[1] - pv[EV_ORIGIN + 1].f,
                    centre[2] - pv[EV_ORIGIN + 2].f};
        if (VectorLength(d) > 1000) return;
    }
    LC_PrecachedSound(channel, NUM_FOR_EDICT(e), index, centre, volume / 255.0f, attenuation);
}

void PF_SpawnParticles() {
    const float *org = ParmVec(0);
    const float *dir = ParmVec(1);
    int color = Q_FloatToInt(Parm(2)->f);
    int count = Q_FloatToInt(Parm(3)->f);
    if (PR_DeliverLocally())
        LC_Particles(org, dir, color, count);
    else
        SV_QueueParticle(org, dir, color, count);
}

void PF_StaticAmbientSound() {
    ED_EmitAmbientSound(ParmString(1), ParmVec(0), Parm(2)->f, Parm(3)->f);
}

void PF_SetLightStyle() {
    int style = Q_FloatToInt(Parm(0)->f);
    if (style < 0 || style >= SV_MAX_LIGHTSTYLES) return;
    const char *val = ParmString(1);
    // Stored before the test for an active server, so a style set while the level loads is kept;
    // the clients below are sent this stored copy, not the program's text.
    NET_CopyText(sv.lightstyles[style], sizeof sv.lightstyles[style], val);
    if (!sv.active) return;
    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *c = &svs.clients[i];
        if (!c->active && !c->spawned) continue;
        SV_MarkClientCommand(c);
        MSG_PutChar(&c->message, svc_lightstyle);
        MSG_PutChar(&c->message, style);
        MSG_PutString(&c->message, sv.lightstyles[style]);
    }
}

// ---- commands and cvars ----

void PF_LocalCommand() {
    Cbuf_AddText(ParmString(0));
}

void PF_SetCvar() {
    Cvar_Set(ParmString(0), ParmString(1));
}

int pr_changeLevelIssued;

void PF_RequestLevelChange() {
    // After a first accepted request the rest are ignored until PF_ResetLevelChange clears the
    // flag, so several triggers at once queue one command. A refused name does not set it.
    if (pr_changeLevelIssued) return;
    const char *name = ParmString(0);
    // The name becomes command text: one that could end the line or add a command is refused.
    if (!SV_IsSafeMapName(name)) {
        Con_PrintFormatted("changelevel: bad map name \"%s\"\n", name);
        return;
    }
    pr_changeLevelIssued = 1;
    char line[128];
    snprintf(line, sizeof line, "changelevel %s\n", name);
    Cbuf_AddText(line);
}

void PF_SetClientSpawnParms() {
    int slot = ClientSlot(0);
    if (slot < 0) PR_ProgramError("Entity is not a client");
    for (int i = 0; i < NUM_SPAWN_PARMS; i++)
        pr_globals[GLOBAL_PARM1 + i].f = svs.clients[slot].spawn_parms[i];
}

// ---- message writers ----

sizebuf *WriteDest() {
    // A message is built by several calls, each naming its destination again: 0 is the datagram, 1
    // the buffer of the client in the msg_entity global, 2 the reliable datagram, 3 the signon. A
    // program has to set msg_entity before it writes to 1.
    int dest = Q_FloatToInt(Parm(0)->f);
    switch (dest) {
    case 0: return &sv.datagram;
    case 1: {
        edict *e = PROG_TO_EDICT(pr_globals[GLOBAL_MSG_ENTITY].i);
        int n = NUM_FOR_EDICT(e);
        if (n < 1 || n > svs.maxclients) PR_ProgramError("WriteDest: not a client");
        return &svs.clients[n - 1].message;
    }
    case 2: return &sv.reliable_datagram;
    case 3: return &sv.signon;
    default: PR_ProgramError("WriteDest: bad destination");
    }
}

void PF_MsgByte() {
    MSG_PutByte(WriteDest(), Q_FloatToInt(Parm(1)->f));
}

void PF_MsgChar() {
    MSG_PutChar(WriteDest(), Q_FloatToInt(Parm(1)->f));
}

void PF_MsgShort() {
    MSG_PutShort(WriteDest(), Q_FloatToInt(Parm(1)->f));
}

void PF_MsgLong() {
    MSG_PutLong(WriteDest(), Q_FloatToInt(Parm(1)->f));
}

void PF_MsgCoord() {
    MSG_PutCoord(WriteDest(), Parm(1)->f);
}

void PF_MsgAngle() {
    MSG_PutAngle(WriteDest(), Parm(1)->f);
}

void PF_MsgString() {
    MSG_PutString(WriteDest(), ParmString(1));
}

void PF_MsgEntity() {
    MSG_PutShort(WriteDest(), NUM_FOR_EDICT(PROG_TO_EDICT(Parm(1)->i)));
}

void PF_MakeStaticEntity() {
    edict *e = PROG_TO_EDICT(Parm(0)->i);
    PrWord *v = ED_Vars(e);
    SV_MarkSignonCommand();
    MSG_PutByte(&sv.signon, svc_spawnstatic);
    vec3_t origin = {v[EV_ORIGIN].f, v[EV_ORIGIN + 1].f, v[EV_ORIGIN + 2].f};
    vec3_t angles = {v[EV_ANGLES].f, v[EV_ANGLES + 1].f, v[EV_ANGLES + 2].f};
    SV_WriteBaselineBody(&sv.signon, SV_ModelIndex(PR_GetString(v[EV_MODEL].i)), Q_FloatToInt(v[EV_FRAME].f),
                         Q_FloatToInt(v[EV_COLORMAP].f), Q_FloatToInt(v[EV_SKIN].f), origin, angles);
    // Released only after its fields are in the signon message; from here on the entity lives on
    // only there.
    ED_Release(e);
}

} // namespace

int current_skill;

// Skips the name checks and the flame substitution that a program's precache goes through; a null
// or empty name gives slot 0, no model.
int SV_PrecacheModel(const char *name) {
    if (!name || !name[0]) return 0;
    return PrecacheModel(name);
}

int PR_DeliverLocally() {
    // A dedicated server has no local client: what a single player would see goes out as messages.
    if (sys_dedicated || LC_Dedicated()) return 0;
    // Demo recording takes the message route even for a single player, because a demo holds what
    // is sent as messages.
    return !deathmatch.value && !coop.value && !LC_DemoRecording();
}

void PF_ResetLevelChange() {
    pr_changeLevelIssued = 0;
}

void PR_RegisterStandardBuiltins() {
    struct Entry {
        int slot;
        builtin_t fn;
    };
    // Slots 19 and 76 share one function, as do 20 and 75. A slot number has to lie below
    // PR_NUM_BUILTINS, since the loop writes without a check.
    static const Entry entries[] = {
        {1, PF_MakeBasisVectors},  {2, PF_SetOriginLink},      {3, PF_AssignModel},
        {4, PF_AssignSize},        {7, PF_RandomUnit},         {8, PF_EntitySound},
        {9, PF_NormalizeVector},   {10, PF_RaiseError},        {11, PF_RaiseObjectError},
        {12, PF_VectorLength},     {13, PF_VectorYaw},         {15, PF_RemoveEdict},
        {16, PF_TraceSegment},     {17, PF_PickVisibleClient}, {18, PF_Find},
        {19, PF_precache_sound},   {20, PF_precache_model},    {21, PF_StuffToClient},
        {22, PF_EntitiesInRadius}, {23, PF_BroadcastPrint},    {24, PF_ClientPrint},
        {27, PF_VectorToString},   {32, PF_WalkStep},          {34, PF_DropToGround},
        {35, PF_SetLightStyle},    {36, PF_RoundNearest},      {37, PF_FloorValue},
        {38, PF_CeilValue},        {40, PF_HasGround},         {41, PF_ContentsAtPoint},
        {43, PF_AbsValue},         {44, PF_AutoAim},           {46, PF_LocalCommand},
        {47, PF_NextEdict},        {48, PF_SpawnParticles},    {49, PF_TurnToIdealYaw},
        {51, PF_VectorToAngles},   {52, PF_MsgByte},           {53, PF_MsgChar},
        {54, PF_MsgShort},         {55, PF_MsgLong},           {56, PF_MsgCoord},
        {57, PF_MsgAngle},         {58, PF_MsgString},         {59, PF_MsgEntity},
        {67, PF_StepTowardGoal},   {69, PF_MakeStaticEntity},  {70, PF_RequestLevelChange},
        {72, PF_SetCvar},          {73, PF_CenterPrintClient}, {74, PF_StaticAmbientSound},
        {75, PF_precache_model},   {76, PF_precache_sound},    {78, PF_SetClientSpawnParms},
    };
    for (const Entry &e : entries)
        pr_builtins[e.slot] = e.fn;
}
