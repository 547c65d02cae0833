// Engine entity classes. A map may hold classes that its game program does not know: decorations that
// become permanent sign-on entities, and brush entities that the engine drives itself through builtin
// 120, with a behaviour chosen by the mode in the weapon word. A few cvars also decorate or replace
// the map's lights.
#include "server/sv_engclass.h"
#include "server.h"
#include "core/localclient.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Spawns map classes by name and later runs the behaviour of those that stay alive.
// SV_SpawnEngineClass either writes an entity into the sign-on data and releases it, hands it to a
// spawn function of the game program, or sets it up with a mode and self-call callbacks. Touches
// and thinks then arrive in PF_EngineEntityThink, which switches to the client-logic program when
// one is loaded, lets ActByMode act on the stored mode and switches back. The mode and all other
// state live in ordinary entity fields, some of them reused: health and ammo words of a brush
// serve as limits for whoever touches it.
enum : int {
    EV_VELOCITY = 16,
    EV_AVELOCITY = 22,
    EV_MINS = 33,
    EV_MAXS = 36,
    EV_SIZE = 39,
    EV_AMMO_SHELLS = 54,
    EV_AMMO_NAILS = 55,
    EV_AMMO_ROCKETS = 56,
    EV_AMMO_CELLS = 57,
    EV_V_ANGLE = 70,
    EV_FLAGS = 76,
    EV_MESSAGE = 99,
    EV_NOISE = 101,
};

// Stored as a float in the weapon word and compared as an integer. A number without a case in
// ActByMode, MODE_LADDER included, gets the default ladder behaviour.
enum EngineMode : int {
    MODE_LADDER = 0,
    MODE_HEALER = 1,
    MODE_AMMO = 2,
    MODE_ROTATOR = 3,
    MODE_REPELLER = 4,
    MODE_PUSHABLE = 5,
    MODE_WEAKWALL = 6,
    MODE_FLOORMIRROR = 7,
    MODE_FLOOR = 8,
    MODE_LASER = 9,
    MODE_FAN = 11,
    MODE_SPARK = 12,
    MODE_SPARK_GLARE = 13,
};

const char *const kLuxModel = "progs/fx_lux.mdl";
const char *const kSmokeModel = "progs/fx_fm.mdl";
const char *const kGlowModel = "progs/fx_glow.mdl";
const char *const kGlareModel = "progs/fx_glare.mdl";
const char *const kLaserModel = "progs/fx_laserbeam.mdl";

// Points into the entity itself, so writing through the result changes the field. For a vector,
// the given word is its first of three.
float *EVec(edict *e, int word) {
    return &ED_Vars(e)[word].f;
}

int EInt(edict *e, int word) {
    return Q_FloatToInt(ED_Vars(e)[word].f);
}

const char *EString(edict *e, int word) {
    return PR_GetString(ED_Vars(e)[word].i);
}

// Runs a function of the active set by name with self = ent; false when the program lacks it.
bool RunWithSelf(const char *name, edict *ent) {
    ProgFunction *f = PR_FindFunctionByName(name);
    if (!f) return false;
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(ent);
    PR_ExecuteProgram((int)(f - pr_functions));
    return true;
}

// The precache builtin on a sound name, as a spawn function would call it.
void PrecacheSound(int32_t name) {
    // The builtin takes its argument from the program's globals and may write its result there.
    // Those words and the argument count are saved and put back, so that a program's pending call
    // or return value is not disturbed.
    PrWord saved[4] = {pr_globals[OFS_PARM0], pr_globals[OFS_RETURN], pr_globals[OFS_RETURN + 1],
                       pr_globals[OFS_RETURN + 2]};
    const int argc = pr_argc;
    pr_globals[OFS_PARM0].i = name;
    pr_argc = 1;
    pr_builtins[19]();
    pr_argc = argc;
    pr_globals[OFS_PARM0] = saved[0];
    for (int i = 0; i < 3; i++)
        pr_globals[OFS_RETURN + i] = saved[1 + i];
}

// The slot of a model that the level precached; 0 for no name.
int PrecachedModel(const char *name) {
    if (!name[0]) return 0;
    // Slots are filled without gaps, so the first empty name ends the search. A name that is not
    // found is an error and not slot 0, which keeps a brush from being set up without its bounds.
    for (int i = 1; i < SV_MAX_MODELS && sv.model_precache[i][0]; i++)
        if (!strcmp(sv.model_precache[i], name)) return i;
    Host_Error("Engine entity: model %s not precached", name);
}

// Movetype and solid kind, the model of the entity's own name with the box of its bounds, relinked.
void BrushSetup(edict *ent, int movetype, int solid) {
    PrWord *v = ED_Vars(ent);
    v[EV_MOVETYPE].f = (float)movetype;
    v[EV_SOLID].f = (float)solid;
    int index = PrecachedModel(EString(ent, EV_MODEL));
    v[EV_MODELINDEX].f = (float)index;
    // Slot 0 has no model, and the box then collapses to zero size.
    const Model *m = index ? sv.models[index] : nullptr;
    for (int i = 0; i < 3; i++) {
        v[EV_MINS + i].f = m ? m->mins[i] : 0;
        v[EV_MAXS + i].f = m ? m->maxs[i] : 0;
        v[EV_SIZE + i].f = v[EV_MAXS + i].f - v[EV_MINS + i].f;
    }
    // Linked last, since the link works from the solid kind and the bounds set above.
    SV_LinkEntity(ent, 0);
}

// The flags only switch callbacks on; a false one leaves the field as it was. The first think
// comes three seconds after the current level time.
void SetMode(edict *ent, int mode, bool touch, bool think, bool thinkSoon) {
    PrWord *v = ED_Vars(ent);
    v[EV_WEAPON].f = (float)mode;
    if (touch) v[EV_TOUCH].i = PR_SELFCALL;
    if (think) v[EV_THINK].i = PR_SELFCALL;
    if (thinkSoon) v[EV_NEXTTHINK].f = (float)sv.time + 3;
}

// A brush entity that is not drawn: its model index goes back to 0 once it is linked.
void InvisibleBrush(edict *ent, int movetype, int solid, int mode) {
    BrushSetup(ent, movetype, solid);
    // Cleared only now because the link above had to see the model. The bounds remain, so the
    // brush can still be touched.
    ED_Vars(ent)[EV_MODELINDEX].f = 0;
    SetMode(ent, mode, true, false, false);
}

// The record is a copy of the entity's state, so the edict has no further use and its slot is
// returned. The caller must not touch ent afterwards.
void StaticAndRelease(const char *model, edict *ent) {
    ED_EmitStaticModel(model, ent);
    ED_Release(ent);
}

const char *CityOfAngelsClass(int value) {
    static const char *const monsters[] = {"monster_wizard",      "monster_demon1",   "monster_army",
                                           "monster_hell_knight", "monster_enforcer", "monster_shambler",
                                           "monster_dog"};
    // The random pick replaces the value first and then goes through the same tests as a fixed
    // one.
    if (value == 666) value = Q_FloatToInt(1 + Rand_Next() * 0.00021362957);
    if (value == 8) {
        Cvar *t = Cvar_Find("temp1");
        return t ? t->string : "";
    }
    // Numbers count from 1: 3 gives monsters[2], "monster_army". Anything outside the range gets
    // the first entry.
    if (value >= 1 && value <= 7) return monsters[value - 1];
    return monsters[0];
}

// ---- builtin 120 ----

// The centre the repeller and the pushable push from: the middle of the brush's model box across,
// and half the toucher's height. The brush is drawn without its model, so the model is found by the
// entity's own model name; without one the middle of its linked box stands in.
void PushCentre(edict *self, edict *other, vec3_t centre) {
    const Model *m = nullptr;
    const char *name = EString(self, EV_MODEL);
    for (int i = 1; name[0] && i < SV_MAX_MODELS && sv.model_precache[i][0]; i++)
        if (!strcmp(sv.model_precache[i], name)) {
            m = sv.models[i];
            break;
        }
    for (int i = 0; i < 2; i++)
        centre[i] = m ? (m->mins[i] + m->maxs[i]) * 0.5f
                      : (EVec(self, EV_ABSMIN)[i] + EVec(self, EV_ABSMAX)[i]) * 0.5f;
    // With the toucher at height 40 the centre lies at 20, so the repeller adds 20 to its upward
    // speed.
    centre[2] = EVec(other, EV_ORIGIN)[2] * 0.5f;
    VectorCopy(centre, EVec(self, EV_V_ANGLE));
}

// Adds first and removes second, so a flag named in both ends up cleared. The field is a float,
// hence the way through an integer and back.
void AddFlags(edict *e, int add, int remove) {
    ED_Vars(e)[EV_FLAGS].f = (float)((EInt(e, EV_FLAGS) | add) & ~remove);
}

// Maps a random number from 0 to 32767 evenly onto -range to range: 0 gives -range and 32767 gives
// +range.
float RandomSpread(float range) {
    return ((float)Rand_Next() / 32767.0f * 2 - 1) * range;
}

// The client-logic program's own version of a behaviour, run when it has one (its set is active).
bool RunClientLogic(const char *name) {
    ProgFunction *f = PR_FindFunctionByName(name);
    if (!f) return false;
    PR_ExecuteProgram((int)(f - pr_functions));
    return true;
}

// False on a dedicated server, where there is nobody to draw an effect for.
bool HasLocalView() {
    return !sys_dedicated && !LC_Dedicated();
}

void SpawnSpark(edict *self, float time) {
    edict *spark = ED_Alloc();
    PrWord *v = ED_Vars(spark);
    v[EV_MODEL].i = PR_NewEngineString(kGlareModel, PR_STR_LEVEL);
    v[EV_MODELINDEX].f = (float)SV_PrecacheModel(kGlareModel);
    v[EV_MOVETYPE].f = MOVETYPE_BOUNCE;
    v[EV_SOLID].f = SOLID_BBOX;
    vec3_t vel;
    for (int i = 0; i < 3; i++)
        vel[i] = RandomSpread(EVec(self, EV_ANGLES)[i] * 0.5f);
    NormalizeVector(vel);
    VectorCopy(vel, EVec(spark, EV_VELOCITY));
    // A spark flies out of its spawner.
    VectorCopy(EVec(self, EV_ORIGIN), EVec(spark, EV_ORIGIN));
    // The spark's only think comes after 2.5 seconds, in the mode that releases it.
    v[EV_THINK].i = PR_SELFCALL;
    v[EV_WEAPON].f = MODE_SPARK_GLARE;
    v[EV_NEXTTHINK].f = time + 2.5f;
    SV_LinkEntity(spark, 0);
}

// The time is passed in because the active program set may have changed, and its own time global
// need not be the level's.
void ActByMode(edict *self, edict *other, float time, bool clogicActive) {
    PrWord *s = ED_Vars(self);
    const int mode = EInt(self, EV_WEAPON);
    // The world is never moved or changed by what touches it.
    const bool toucher = other != EDICT_NUM(0);
    switch (mode) {
    case MODE_HEALER:
        // A client-logic function replaces the built-in behaviour completely. Only the healer and
        // the floor mirror offer this.
        if (clogicActive && RunClientLogic("touch_func_healer")) break;
        // The brush's own health is the ceiling: with 100 there, a toucher at 40 goes to 41, one
        // point for each touch.
        if (toucher && ED_Vars(other)[EV_HEALTH].f < s[EV_HEALTH].f) ED_Vars(other)[EV_HEALTH].f += 1;
        break;
    case MODE_AMMO: {
        if (!toucher) break;
        for (int word : {EV_AMMO_NAILS, EV_AMMO_ROCKETS, EV_AMMO_CELLS, EV_AMMO_SHELLS})
            if (ED_Vars(other)[word].f < s[word].f) {
                ED_Vars(other)[word].f += 1;
                // Stops at the first kind below its limit, so a touch gives one unit of one kind,
                // and shells are filled only once the other three are full.
                break;
            }
        break;
    }
    case MODE_ROTATOR: {
        s[EV_ANGLES + 1].f += 1;
        vec3_t f, r, u;
        AnglesToVectors(EVec(self, EV_ANGLES), f, r, u);
        const float *d = EVec(self, EV_V_ANGLE);
        float *origin = EVec(self, EV_ORIGIN);
        // The offset in v_angle is taken along the brush's own axes, with the second component
        // pointing left, and is added on every run. Together with the one-degree turn above, a
        // forward offset moves the brush around a circle.
        for (int i = 0; i < 3; i++)
            origin[i] += f[i] * d[0] - r[i] * d[1] + u[i] * d[2];
        SV_LinkEntity(self, 0);
        break;
    }
    case MODE_REPELLER: {
        if (!toucher) break;
        vec3_t centre;
        PushCentre(self, other, centre);
        float *org = EVec(other, EV_ORIGIN), *vel = EVec(other, EV_VELOCITY);
        // The push grows with distance: a toucher at x 100 with the centre at 60 gains 40 on that
        // axis.
        for (int i = 0; i < 3; i++)
            vel[i] += org[i] - centre[i];
        // The toucher is raised slightly and no longer counts as standing, so that the push is not
        // treated as a walk on the ground.
        org[2] += 0.1f;
        AddFlags(other, 0, FL_ONGROUND);
        Con_PrintFormatted("hola!\n");
        break;
    }
    case MODE_PUSHABLE: {
        if (!toucher) break;
        vec3_t centre;
        PushCentre(self, other, centre);
        float *vel = EVec(self, EV_VELOCITY);
        const float *org = EVec(other, EV_ORIGIN);
        static const float cap[3] = {100, 100, 5};
        for (int i = 0; i < 3; i++) {
            // The difference is taken the other way round than in the repeller, because here the
            // brush moves away from the toucher. A centre at 200 and a toucher at 50 would add
            // 150, which the cap cuts to 100.
            vel[i] += centre[i] - org[i];
            if (vel[i] > cap[i]) vel[i] = cap[i];
        }
        if (EInt(self, EV_FLAGS) & FL_ONGROUND) {
            EVec(self, EV_ORIGIN)[2] += 0.1f;
            AddFlags(self, 0, FL_ONGROUND);
        }
        break;
    }
    case MODE_WEAKWALL:
        // Health counts touches. With 3, three touches bring it to 0 and the fourth turns the wall
        // into a pushable, with the same movetype and solid kind that func_pushable gets; later
        // touches then take that case.
        if (s[EV_HEALTH].f > 0) {
            s[EV_HEALTH].f -= 1;
            Con_PrintFormatted("touch!\n");
        } else {
            s[EV_MOVETYPE].f = MOVETYPE_BOUNCE;
            s[EV_SOLID].f = SOLID_SLIDEBOX;
            s[EV_TOUCH].i = PR_SELFCALL;
            s[EV_WEAPON].f = MODE_PUSHABLE;
        }
        break;
    case MODE_FLOORMIRROR: {
        if (clogicActive && RunClientLogic("touch_func_floormirror")) break;
        if (!toucher) break;
        s[EV_MOVETYPE].f = MOVETYPE_NONE;
        s[EV_SOLID].f = SOLID_NOT;
        s[EV_MODELINDEX] = ED_Vars(other)[EV_MODELINDEX];
        VectorCopy(EVec(other, EV_ORIGIN), EVec(self, EV_ORIGIN));
        // A roll of 180 degrees turns the copied model upside down, and the drop by the toucher's
        // box height puts it below. With an origin at 24 and a box 56 high, the image sits at -32.
        s[EV_ANGLES + 2].f = 180;
        const float height = EVec(other, EV_ABSMAX)[2] - EVec(other, EV_ABSMIN)[2];
        EVec(self, EV_ORIGIN)[2] = EVec(other, EV_ORIGIN)[2] - height;
        // It now shows the toucher's model where it stands: its leaves must follow.
        SV_LinkEntity(self, 0);
        break;
    }
    case MODE_FLOOR: {
        if (!toucher) break;
        // Makes the toucher stand on the brush: it is marked as grounded, raised to the top of the
        // brush if its origin is lower, and stops falling. Upward speed is kept, so a jump still
        // works.
        AddFlags(other, FL_ONGROUND, 0);
        float *org = EVec(other, EV_ORIGIN), *vel = EVec(other, EV_VELOCITY);
        const float top = EVec(self, EV_ABSMAX)[2];
        if (org[2] < top) org[2] = top;
        if (vel[2] < 0) vel[2] = 0;
        break;
    }
    case MODE_LASER: {
        // A think is used up when it runs, so it is renewed here every tenth of a second, even
        // when no local view draws the beam.
        s[EV_NEXTTHINK].f = time + 0.1f;
        const float *org = EVec(self, EV_ORIGIN);
        vec3_t end;
        for (int i = 0; i < 3; i++)
            end[i] = org[i] + RandomSpread(300);
        if (HasLocalView()) LC_BoltTrail(org, end);
        break;
    }
    case MODE_FAN:
        // A yaw speed of 500 turns the fan by 5 degrees for each think, and the wrap keeps the
        // angle from growing without end.
        s[EV_ANGLES + 1].f = WrapAngle(s[EV_ANGLES + 1].f + EVec(self, EV_AVELOCITY)[1] / 100);
        s[EV_NEXTTHINK].f = time + 0.1f;
        break;
    case MODE_SPARK:
        SpawnSpark(self, time);
        // The next spark follows after 1 to 20 seconds, since the largest random number, 32767,
        // adds about 19.
        ED_Vars(self)[EV_NEXTTHINK].f = time + 1 + (float)Rand_Next() * 0.00057985f;
        break;
    case MODE_SPARK_GLARE: ED_Release(self); break;
    // The toucher gets a flying movetype, which is what lets a player climb.
    default: // ladders and every other mode
        if (toucher) ED_Vars(other)[EV_MOVETYPE].f = MOVETYPE_FLYTOSS;
        break;
    }
}

} // namespace

// Adds to the entity without using it up: nothing here releases ent, and the caller goes on to
// spawn it under its own class.
void SV_SpawnLightVariants(edict *ent, const char *classname) {
    const bool light = !strcmp(classname, "light");
    if (light && (Cvar_ValueOr("mod_showlight", 0) != 0 || Cvar_ValueOr("mod_tenebrae", 0) != 0))
        ED_EmitStaticModel(kLuxModel, ent);
    if (light && Cvar_ValueOr("mod_cityofangels", 0) != 0) {
        // Every light brings a monster to life where it shines; the light itself still spawns.
        std::string monster = CityOfAngelsClass(Q_FloatToInt(Cvar_ValueOr("mod_cityofangels", 0)));
        RunWithSelf(monster.c_str(), ent);
    }
    if (!strcmp(classname, "light_fluoro")) ED_EmitStaticModel(kLuxModel, ent);
}

// Returns 1 when the class was dealt with, in which case ent may already be released. On 0 the
// entity is still the caller's to report and release.
int SV_SpawnEngineClass(edict *ent, const char *classname) {
    const std::string c = classname;
    if (c == "misc_model" || c == "static_brush" || c == "func_water") {
        StaticAndRelease(EString(ent, EV_MODEL), ent);
    } else if (c == "misc_staticsmoke") {
        StaticAndRelease(kSmokeModel, ent);
    } else if (c == "play_ambient") {
        const int32_t noise = ED_Vars(ent)[EV_NOISE].i;
        // Has to come before the emit, which looks the sound up in the precache list and writes
        // nothing if it is not there.
        PrecacheSound(noise);
        ED_EmitAmbientSound(PR_GetString(noise), EVec(ent, EV_ORIGIN), 1, 3);
        ED_Release(ent);
    } else if (c == "item_mdl") {
        // This class keeps its model name in the message field instead of the model field.
        StaticAndRelease(EString(ent, EV_MESSAGE), ent);
    } else if (c == "light_environment") {
        StaticAndRelease(kLuxModel, ent);
    } else if (c == "env_glow") {
        StaticAndRelease(kGlowModel, ent);
    } else if (c == "func_illusionary" || c == "func_wall") {
        ED_EmitStaticAlphaEntity(EString(ent, EV_MODEL), ent, 1);
        ED_Release(ent);
    } else if (c == "light_glare") {
        StaticAndRelease(kGlareModel, ent);
    } else if (c == "light_drama") {
        if (PR_FindFunctionByName("misc_teleporttrain")) {
            int glare = SV_PrecacheModel(kGlareModel);
            RunWithSelf("misc_teleporttrain", ent);
            // Set after the spawn function has run, so that the glare replaces whatever model
            // index that function chose.
            ED_Vars(ent)[EV_MODELINDEX].f = (float)glare;
        } else {
            StaticAndRelease(kGlareModel, ent);
        }
    } else if (c == "hostage_entity") {
        const char *monster = (Rand_Next() & 1) ? "monster_army" : "monster_enforcer";
        // Checked before the entity is changed, so a program without this monster leaves it as it
        // was and the class counts as unknown.
        if (!PR_FindFunctionByName(monster)) return 0;
        ED_Vars(ent)[EV_SKIN].f = 0;
        RunWithSelf(monster, ent);
    } else if (c == "env_sound") {
        if (!PR_FindFunctionByName("light_fluoro")) return 0;
        ED_Vars(ent)[EV_SKIN].f = 0;
        RunWithSelf("light_fluoro", ent);
    } else if (c == "func_ladder") {
        InvisibleBrush(ent, MOVETYPE_PUSH, SOLID_TRIGGER, MODE_LADDER);
    } else if (c == "func_healer") {
        InvisibleBrush(ent, MOVETYPE_PUSH, SOLID_TRIGGER, MODE_HEALER);
    } else if (c == "func_ammo") {
        InvisibleBrush(ent, MOVETYPE_PUSH, SOLID_TRIGGER, MODE_AMMO);
    } else if (c == "func_rotate") {
        BrushSetup(ent, MOVETYPE_PUSH, SOLID_BSP);
        // The rotator is driven by touch as well as by think, so contact also moves it one step
        // on.
        SetMode(ent, MODE_ROTATOR, true, true, true);
    } else if (c == "func_forcefield") {
        InvisibleBrush(ent, MOVETYPE_PUSH, SOLID_TRIGGER, MODE_REPELLER);
    } else if (c == "func_pushable") {
        BrushSetup(ent, MOVETYPE_BOUNCE, SOLID_SLIDEBOX);
        SetMode(ent, MODE_PUSHABLE, true, false, false);
    } else if (c == "func_weakwall") {
        BrushSetup(ent, MOVETYPE_PUSH, SOLID_BSP);
        SV_PrecacheModel(kGlareModel);
        SetMode(ent, MODE_WEAKWALL, true, false, false);
    } else if (c == "func_floormirror") {
        InvisibleBrush(ent, MOVETYPE_NONE, SOLID_TRIGGER, MODE_FLOORMIRROR);
    } else if (c == "func_floor") {
        InvisibleBrush(ent, MOVETYPE_NONE, SOLID_TRIGGER, MODE_FLOOR);
    } else if (c == "misc_fan") {
        // The fan may use a model that the level has not loaded, and BrushSetup stops with an
        // error for one that is not in the list.
        SV_PrecacheModel(EString(ent, EV_MODEL));
        BrushSetup(ent, MOVETYPE_NONE, SOLID_BBOX);
        SetMode(ent, MODE_FAN, false, true, true);
    } else if (c == "decor_lasertoplayer") {
        // Gets no brush setup, as it has no box to touch; only its think matters.
        ED_Vars(ent)[EV_MODELINDEX].f = (float)SV_PrecacheModel(kLaserModel);
        SetMode(ent, MODE_LASER, false, true, true);
    } else if (c == "misc_spark") {
        // Loaded while the level spawns, so that the slot exists by the time SpawnSpark asks for
        // the model during play.
        SV_PrecacheModel(kGlareModel);
        SetMode(ent, MODE_SPARK, false, true, true);
    } else {
        return 0;
    }
    return 1;
}

void PF_EngineEntityThink() {
    // Entity values mean the same in every set; the time is the caller's, which runs the level.
    const int caller = pr_activeset;
    // Everything needed from the caller is read before the switch, because pr_globals then refers
    // to the other set's globals.
    const int32_t selfValue = pr_globals[GLOBAL_SELF].i, otherValue = pr_globals[GLOBAL_OTHER].i;
    const float time = pr_globals[GLOBAL_TIME].f;
    edict *self = PROG_TO_EDICT(selfValue);
    edict *other = PROG_TO_EDICT(otherValue);
    // The world is no engine-driven entity: turning, moving or releasing it would break every trace.
    if (self == EDICT_NUM(0)) return;
    bool clogic = pr_sets[PR_SET_CLOGIC].loaded;
    if (clogic && pr_activeset != PR_SET_CLOGIC) PR_SelectProgSet(PR_SET_CLOGIC);
    if (clogic) {
        // The client-logic functions read self and other from their own globals, so both are
        // copied over. This also holds when that set was active from the start.
        pr_globals[GLOBAL_SELF].i = selfValue;
        pr_globals[GLOBAL_OTHER].i = otherValue;
    }
    ActByMode(self, other, time, clogic);
    // The calling program continues after this builtin and needs its own set active again, so a
    // new way out of this function has to come before the switch or pass through here.
    if (pr_activeset != caller) PR_SelectProgSet(caller);
}
