// Temporary entities: each type's payload, what the client spawns for it, its sound and its hook in
// the effects program; the beam list, the static-effect pool and the per-frame effect entities.
//
// A payload is read whole before any of it is used: a message cut inside a payload spawns nothing,
// and the parser reports it as a bad message at its next command.
#include "client.h"
#include "client/cl_parse.h"
#include "client/cl_tent.h"
#include "audio.h"
#include "effects.h"
#include "model/model.h"
#include "server.h"
#include "server/world.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

// A slot is free when its model is null or its end time has passed, so expired beams need no
// clearing.
TempBeam cl_beams[MAX_BEAMS];
StaticEffect cl_static_effects[MAX_STATIC_EFFECTS];
// Filled by CL_PrecacheTempEffects and indexed 0, 1 and 2 for the beam types 5, 6 and 9.
Model *cl_bolt_models[3];

namespace {

// A beam lasts 0.2 seconds past its latest message, so a continuous beam has to be sent again
// within that time.
constexpr float kBeamLifetime = 0.2f;
constexpr int kLastType = 52;

// Cvars registered by the renderer, read by name.
CvarRef extra_fx_var{"extra_fx", 1};
CvarRef xrayblast_var{"gl_xrayblast", 1};
CvarRef staticfx_var{"r_staticfx", 1};

// The values index both kSoundNames and tent_sounds, so a new sound needs its name at the same
// place in the list below.
enum TentSound {
    SND_WIZHIT,
    SND_KNIGHTHIT,
    SND_TINK1,
    SND_RIC1,
    SND_RIC2,
    SND_RIC3,
    SND_REXP3,
    SND_LHIT,
    SND_LSTART,
    SND_THUNDER,
    SND_DLAND,
    SND_BOSSOUT,
    SND_AUTOFOOT,
    SND_AUTOFOT2,
    NUM_TENT_SOUNDS
};
constexpr const char *kSoundNames[NUM_TENT_SOUNDS] = {
    "wizard/hit.wav",     "hknight/hit.wav",       "weapons/tink1.wav",  "weapons/ric1.wav",
    "weapons/ric2.wav",   "weapons/ric3.wav",      "weapons/r_exp3.wav", "weapons/lhit.wav",
    "weapons/lstart.wav", "ambience/thunder1.wav", "demon/dland2.wav",   "boss1/out1.wav",
    "autofoot.wav",       "autofot2.wav"};
// The handles are null until CL_PrecacheTempEffects has run, and Sound skips a null one.
sfx_t *tent_sounds[NUM_TENT_SOUNDS];

constexpr const char *kBoltNames[3] = {"progs/bolt.mdl", "progs/bolt2.mdl", "progs/bolt3.mdl"};

// The hook of each type in the effects program; null for types without one.
constexpr const char *HookName(int type) {
    switch (type) {
    case 0: return "Te_Spike";
    case 1: return "Te_SuperSpike";
    case 2: return "Te_GunShot";
    case 3: return "Te_Explosion";
    case 4: return "Te_TarExplosion";
    case 7: return "Te_WizSpike";
    case 8: return "Te_KnightWizSpike";
    case 10: return "Te_LavaSplash";
    case 11: return "Te_Teleport";
    case 12: return "Te_Explosion2";
    case 14: return "Te_Snow";
    case 15: return "Te_Rain";
    case 16: return "Te_Plasma";
    case 17: return "Te_RailTrail";
    case 18: return "Te_CustomFX";
    case 19: return "Te_ExplosionSmall";
    case 20: return "Te_ExplosionSmall2";
    case 21: return "Te_ExplosionSmall3";
    case 22: return "Te_AlienExplosion";
    case 46: return "Te_Trails";
    case 50: return "Te_ImplosionFX";
    case 51: return "Te_StaticFog";
    case 52: return "Te_ParticleBlast";
    default: return nullptr;
    }
}

// Types 23 to 45 are unknown to the engine. A type added here also needs its layout in
// ReadPayload, or it is read as a single vector.
constexpr bool KnownType(int type) {
    return (type >= 0 && type <= 22) || (type >= 46 && type <= kLastType);
}

// (rand() & 0x7fff) scaled to 0..n in whole numbers.
int RandScaled(int n) {
    // The product fits an int for n up to 65538. The result n itself comes up for the top draw
    // alone, 32767, so it is far rarer than the other values.
    return (Rand_Next() & 0x7fff) * n / 32767;
}
// The "p %" draws: true with probability about p / 100.
bool Percent(int p) {
    // For p of 10 the draws 0 to 3276 succeed, which is 3277 of 32768.
    return RandScaled(100) < p;
}
// Both ends are possible: 0 and exactly 1.
float RandFraction() {
    return (float)(Rand_Next() & 0x7fff) / 32767.0f;
}

void Sound(int which, const vec3_t origin) {
    if (tent_sounds[which]) S_StartChannelSound(0, -1, tent_sounds[which], origin, 1, 1);
}

void RicochetSound(const vec3_t origin) {
    // About four impacts in five give the plain tink. In the rest k of 0 or 3 both lead to the
    // third ricochet, so it is about twice as likely as either of the others.
    if (Rand_Next() % 5) {
        Sound(SND_TINK1, origin);
        return;
    }
    int k = Rand_Next() & 3;
    Sound(k == 1 ? SND_RIC1 : k == 2 ? SND_RIC2 : SND_RIC3, origin);
}

// Uses key 0 and not an entity number, as these lights belong to a place. The colour can be set
// through the returned pointer.
DynamicLight *Light(const vec3_t origin, float radius, float decay, float time) {
    DynamicLight *l = CL_NewDynamicLight(0);
    VectorCopy(origin, l->origin);
    l->radius = radius;
    l->decay = decay;
    l->die = (float)(cl.time + time);
    return l;
}

bool Solid(const vec3_t p) {
    return CL_ContentsAtPoint(p) == CONTENTS_SOLID;
}

// A rough surface direction at an impact: away from the solid neighbours of the point.
void ImpactDirection(const vec3_t origin, vec3_t dir) {
    dir[0] = dir[1] = dir[2] = 0;
    // With no direction worked out in demo playback, the callers pass on a zero vector.
    if (cls.demoplayback) return;
    // The probe distance is 5 to 25 units and the strength a whole number from -20 to 20. Both are
    // drawn once and shared by the three axes.
    int d = 5 + RandScaled(20);
    int r = (int)((RandFraction() * 2 - 1) * 20);
    const int axes[3] = {2, 0, 1};
    for (int axis : axes) {
        vec3_t p;
        VectorCopy(origin, p);
        p[axis] = origin[axis] - d;
        // When the points on both sides of an axis are solid, the two terms cancel and that axis
        // stays 0. Without a world CL_ContentsAtPoint reports empty, so the direction is zero.
        if (Solid(p)) dir[axis] += axis == 2 ? -r : r;
        p[axis] = origin[axis] + d;
        if (Solid(p)) dir[axis] += axis == 2 ? r : -r;
    }
}

void ExtraStaticEffect(const vec3_t origin, int kind, int fade) {
    if (extra_fx_var.get() != 0) CL_NewProjectile(origin, vec3_origin, kind, fade, 43, 1, 2);
}

// A beam model named by the server: it must exist, and a name that could leave the game directory
// or not fit the model table names none.
Model *BeamModel(const char *name) {
    // The name is checked before Mod_ForName sees it. In RunEffects this is evaluated as an
    // argument of PlaceBeam, so a name without a model reaches Host_Error before a beam slot is
    // touched.
    Model *m = CL_ModelNameUsable(name) ? Mod_ForName(name, 0) : nullptr;
    if (!m) Host_Error("Mod_NumForName: %s not found", name);
    return m;
}

// An entity owns one beam at a time: a new message for it takes over its old slot, and a free or
// expired slot is looked for when it has none. If entity 7 sends at 10.0 and again at 10.1, the
// same slot moves its end time from 10.2 to 10.3. With no slot left the beam is dropped and a
// console line printed.
void PlaceBeam(int entity, Model *model, int flags, const vec3_t start, const vec3_t end) {
    TempBeam *b = nullptr;
    for (TempBeam &cand : cl_beams)
        if (cand.entity == entity) {
            b = &cand;
            break;
        }
    if (!b)
        for (TempBeam &cand : cl_beams)
            if (!cand.model || cand.endtime < cl.time) {
                b = &cand;
                break;
            }
    if (!b) {
        Con_PrintFormatted("beam list overflow!\n");
        return;
    }
    b->entity = entity;
    b->model = model;
    b->flags = flags;
    b->endtime = (float)(cl.time + kBeamLifetime);
    VectorCopy(start, b->start);
    VectorCopy(end, b->end);
}

// Restores the program set that was active before the temporary entity, also when an error leaves
// through the reader.
struct ActiveSetGuard {
    // Taken when the guard is constructed, so the guard has to be declared before CL_ParseTEnt
    // selects the effects program.
    int previous = pr_activeset;
    ~ActiveSetGuard() {
        if (pr_activeset != previous) PR_SelectProgSet(previous);
    }
};

// The payload of one temporary entity.
struct Payload {
    vec3_t v[3] = {};
    int entity = 0;
    int bytes[6] = {};
    int count = 0;
    const char *model = "";
};

void ReadVec(vec3_t v) {
    for (int i = 0; i < 3; i++)
        v[i] = MSG_GetCoord();
}

// The number of vectors of a type's payload that the hooks see (the first two at most).
int ReadPayload(int type, Payload *p) {
    switch (type) {
    case 5:
    case 6:
    case 9:
    case 13:
    case 47:
        p->entity = MSG_GetShort();
        ReadVec(p->v[0]);
        ReadVec(p->v[1]);
        return 2;
    case 48:
        p->entity = MSG_GetShort();
        ReadVec(p->v[0]);
        ReadVec(p->v[1]);
        p->bytes[0] = MSG_GetByte();
        p->model = MSG_GetString();
        return 2;
    case 12:
        ReadVec(p->v[0]);
        p->bytes[0] = MSG_GetByte();
        p->bytes[1] = MSG_GetByte();
        return 1;
    case 14:
    case 15:
        ReadVec(p->v[0]);
        ReadVec(p->v[1]);
        p->count = MSG_GetShort();
        return 2;
    case 17:
    case 46:
        ReadVec(p->v[0]);
        // The third vector goes to the engine's own effect. The return value of 2 keeps it from
        // the hooks.
        ReadVec(p->v[1]);
        ReadVec(p->v[2]);
        return 2;
    case 18:
        ReadVec(p->v[0]);
        ReadVec(p->v[1]);
        ReadVec(p->v[2]);
        // RunEffects uses the first five bytes, but the sixth has to be consumed as well to keep
        // the message in step.
        for (int i = 0; i < 6; i++)
            p->bytes[i] = MSG_GetByte();
        return 2;
    case 49: {
        // The version comes first because the layout after it depends on it, so a mismatch is
        // raised before more is read.
        int version = MSG_GetByte();
        if (version != 1) Host_Error("StaticFX proto unsuported version %d \n", version);
        ReadVec(p->v[0]);
        ReadVec(p->v[1]);
        for (int i = 0; i < 5; i++)
            p->bytes[i] = MSG_GetByte();
        return 2;
    }
    case 52:
        ReadVec(p->v[0]);
        ReadVec(p->v[1]);
        ReadVec(p->v[2]);
        p->bytes[0] = MSG_GetByte();
        p->bytes[1] = MSG_GetByte();
        return 2;
    // The remaining known types, such as the spikes and most explosions, carry just a position.
    default: ReadVec(p->v[0]); return 1;
    }
}

// Works from the payload alone and reads nothing more from the message, so a change here cannot
// put the parser out of step.
void RunEffects(int type, Payload &p) {
    static const vec3_t zero = {0, 0, 0};
    float *org = p.v[0];
    vec3_t dir;
    switch (type) {
    case 0:
        ImpactDirection(org, dir);
        ExtraStaticEffect(org, 10, 3);
        R_SpawnParticleBurst(org, 3, 100, 1.0f, 0, 1, 0.5f, 0);
        R_FxSpikeImpact(org, dir);
        if (Percent(10)) R_FxSparkBeams(org);
        if (Percent(4)) R_FxSmokingDebris(org);
        RicochetSound(org);
        break;
    case 1:
        ImpactDirection(org, dir);
        R_FxSpikeImpact(org, dir);
        R_FxSparkBeams(org);
        ExtraStaticEffect(org, 10, 3);
        R_SpawnParticleBurst(org, 32, 100, 1.0f, 0, 1, 0.5f, 0);
        if (Percent(5)) R_FxConvergeBeams(org);
        RicochetSound(org);
        break;
    case 2:
        ImpactDirection(org, dir);
        R_FxBulletImpact(org, dir);
        for (int i = 0; i < 3; i++)
            R_FxDebrisChip(org);
        // Values 96 to 100 pass, about 4 percent of the impacts.
        if (RandScaled(100) > 95) R_SpawnParticleBurst(org, 4, 100, 1.0f, 0, 1, 0.5f, 0);
        if (Percent(4)) R_FxSparkBeams(org);
        break;
    case 3: {
        R_PartExplosionSparks(org);
        ColorShift &bonus = cl.cshifts[CSHIFT_BONUS];
        bonus.destcolor[0] = 215;
        bonus.destcolor[1] = 126;
        bonus.destcolor[2] = 112;
        // Added and not set, so explosions close together strengthen the screen tint. The view
        // kick in the next line adds up in the same way.
        bonus.percent += 10;
        cl.punchangle[0] += 1;
        ExtraStaticEffect(org, 10, 3);
        if (extra_fx_var.get() > 5) R_FxSmokingDebrisBurst(org);
        R_FxExplosion(org);
        R_FxSparkBurst(org);
        Light(org, 500, 200, 0.5f);
        Sound(SND_REXP3, org);
        for (int i = 0; i < 12; i++)
            R_FxOrangeSpark(org, 28, (float)(3 + RandScaled(9)));
        R_QueueCorona(org, 300, 0, 320, 255, 255, 255);
        break;
    }
    case 4: {
        R_FxTarExplosion(org);
        DynamicLight *l = Light(org, 300, 300, 0.5f);
        l->color[0] = 1;
        l->color[1] = 0;
        l->color[2] = 1;
        Sound(SND_REXP3, org);
        break;
    }
    case 5:
    case 6:
    case 9: {
        // If the bolt model is null, PlaceBeam stores the null and the slot still counts as free,
        // so nothing is drawn.
        Model *m = cl_bolt_models[type == 5 ? 0 : type == 6 ? 1 : 2];
        PlaceBeam(p.entity, m, 0, p.v[0], p.v[1]);
        break;
    }
    case 13: PlaceBeam(p.entity, BeamModel("progs/beam.mdl"), 0, p.v[0], p.v[1]); break;
    case 47: PlaceBeam(p.entity, BeamModel("progs/star2.mdl"), 0, p.v[0], p.v[1]); break;
    // Here the server names the model and sends the flags that LayBeamSegments tests. The other
    // beam types pass 0 for flags.
    case 48: PlaceBeam(p.entity, BeamModel(p.model), p.bytes[0], p.v[0], p.v[1]); break;
    case 7:
        R_FxParticleEffect(org, zero, 20, 30);
        Sound(SND_WIZHIT, org);
        break;
    case 8:
        R_FxParticleEffect(org, zero, 226, 20);
        Sound(SND_KNIGHTHIT, org);
        break;
    case 10:
        R_FxLavaBurst(org);
        if (extra_fx_var.get() != 0) {
            CL_NewProjectile(org, zero, 1, 6, 43, 1, 2);
            CL_NewProjectile(org, zero, 1, 6, 43, 1, 2);
            Sound(SND_BOSSOUT, org);
        }
        break;
    case 11:
        R_FxTeleportBurst(org);
        R_QueueCorona(org, 2000, 0, 100, 255, 255, 255);
        ExtraStaticEffect(org, 11, 3);
        break;
    case 12:
        R_FxExplosion2(org, p.bytes[0], p.bytes[1]);
        Light(org, 300, 300, 0.5f);
        Sound(SND_REXP3, org);
        break;
    case 14: R_FxSnowBox(p.v[0], p.v[1], p.count); break;
    case 15: R_FxRainBox(p.v[0], p.v[1], p.count); break;
    case 16: Sound(SND_WIZHIT, org); break;
    case 17: R_FxRailTrail(p.v[0], p.v[1], p.v[2]); break;
    case 18:
        R_FxCustomFX(p.v[0], p.v[1], p.bytes[0], p.bytes[1], p.bytes[2], p.bytes[3], p.bytes[4], 18, p.v[2]);
        break;
    case 19:
        R_FxSmallExplosion(org);
        Light(org, 20, 100, 0.1f);
        Sound(SND_REXP3, org);
        break;
    case 20:
        R_FxSmokingDebrisBurst(org);
        Light(org, 80, 200, 0.1f);
        Sound(SND_REXP3, org);
        break;
    case 21:
        R_FxDebrisExplosion(org);
        Light(org, 280, 200, 0.3f);
        Sound(SND_REXP3, org);
        break;
    case 22:
        R_FxAlienExplosion(org);
        Light(org, 80, 200, 0.1f);
        Sound(SND_REXP3, org);
        break;
    case 46: R_FxSpiralTrail(p.v[0], p.v[1], p.v[2]); break;
    case 49:
        // The scale travels as hundredths in one byte, so 150 gives 1.5. The lifetime is in whole
        // seconds.
        CL_NewProjectile(p.v[0], p.v[1], p.bytes[0], p.bytes[1], (float)p.bytes[2], p.bytes[3] * 0.01f,
                         p.bytes[4]);
        break;
    case 50: R_FxImplosion(org); break;
    case 51: R_FxStaticFog(org); break;
    case 52: R_FxParticleBlast(p.v[0], p.v[1], p.bytes[0], p.v[2], p.bytes[1]); break;
    default: break;
    }
}

// Angles (pitch, yaw) of a direction in whole degrees, 0..360.
void DirectionAngles(const vec3_t dir, float *pitch, float *yaw) {
    // A vertical direction has no yaw, so it is given 0. A zero vector also comes here and gets a
    // pitch of 270.
    if (dir[0] == 0 && dir[1] == 0) {
        *yaw = 0;
        *pitch = dir[2] > 0 ? 90.0f : 270.0f;
        return;
    }
    int y = Q_FloatToInt(atan2(dir[1], dir[0]) * 180 / M_PI);
    // atan2 gives -180 to 180, so negative results are moved up a turn: a direction along negative
    // y gives -90 and becomes 270.
    if (y < 0) y += 360;
    float forward = sqrtf(dir[0] * dir[0] + dir[1] * dir[1]);
    int p = Q_FloatToInt(atan2(dir[2], forward) * 180 / M_PI);
    if (p < 0) p += 360;
    *yaw = (float)y;
    *pitch = (float)p;
}

// Lays one beam's model segments from its start; false when the effect entities ran out.
bool LayBeamSegments(const TempBeam &b, const vec3_t dir, float length, float pitch, float yaw) {
    vec3_t org;
    VectorCopy(b.start, org);
    float remaining = length;
    // The count depends on the advance, not on the spacing below. A length of 70 lays three
    // segments at 30 a step (70, 40, 10) and four at 20. A length of 0 or less lays none and still
    // returns true.
    while (remaining > 0) {
        // The entity comes back cleared and already on the visible list, so filling in its fields
        // is all that is left to do.
        ClientEntity *ent = CL_NewEffectEntity();
        if (!ent) return false;
        VectorCopy(org, ent->origin);
        ent->model = b.model;
        ent->angles[0] = pitch;
        ent->angles[1] = yaw;
        ent->angles[2] = (b.flags & BEAM_NO_ROLL) ? 0.0f : (float)(Rand_Next() % 360);
        // With random spacing a step of 13 to 20 is drawn separately for each axis, so the
        // segments stray a little from the straight line.
        for (int j = 0; j < 3; j++)
            org[j] += (b.flags & BEAM_RANDOM_SPACING) ? ((Rand_Next() & 7) + 13) * dir[j] : 30 * dir[j];
        remaining -= (b.flags & BEAM_SHORT_ADVANCE) ? 20 : 30;
    }
    return true;
}

// Draws the effect for this frame first and ages it afterwards, so an effect is still drawn on the
// call that ends it.
void RunStaticEffect(StaticEffect &e) {
    switch (e.kind) {
    case 1: R_FxFlameBurst(e.origin, e.scale); break;
    case 2: R_FxFlameColumn(e.origin, e.scale); break;
    case 4: R_FxCircleSpread(e.origin, e.scale); break;
    case 5: R_FxCirclePulse(e.origin, e.scale); break;
    case 7: R_FxBlackSmoke(e.origin, e.scale); break;
    case 8:
        if (Rand_Next() & 1) R_FxExplosion(e.origin);
        break;
    case 9:
        // Three separate draws, so one call can make none or several of them: about 17 percent for
        // the arc, 0.9 percent for the beams and 0.1 percent for the blue sparks.
        if (1 + RandScaled(109) > 90) R_FxShortArc(e.origin);
        if (1 + RandScaled(999) > 990) R_FxSparkBeams(e.origin);
        if (RandScaled(1000) > 998) R_PartBlueSparks(e.origin);
        break;
    case 10:
        if (1 + RandScaled(999) > 980) {
            static const vec3_t zero = {0, 0, 0};
            R_FxBulletImpact(e.origin, zero);
        }
        break;
    case 11:
        for (int n = 0; n < 3; n++) {
            // The reach is drawn between 10 and a hundred times the scale, so 10 to 100 at scale
            // 1. The target is then a random point in a cube of that half width around the origin.
            float r = (float)Q_FloatToInt(10 + (e.scale * 100 - 10) * RandFraction());
            vec3_t target;
            for (int j = 0; j < 3; j++)
                target[j] = e.origin[j] - r + 2.0f * r * RandFraction();
            R_FxZapBeam(e.origin, target);
            if (Percent(2)) R_JaggedBoltTrail(e.origin, target);
        }
        break;
    default: break;
    }

    // The small addition keeps the divisions below from dividing by zero when the clock stands
    // exactly on the end time.
    float left = fabsf((float)(cl.time - e.endtime)) + 0.001f;
    switch (e.fade) {
    case SFX_FADE_AT_END:
        // This mode returns before the scale test, so time alone ends the effect and its size
        // stays constant.
        if (e.endtime < cl.time) e.active = 0;
        return;
    // The less time is left, the larger the share taken off. With 43 seconds left a scale of 1
    // drops to about 0.977, and with under a second left it falls below zero and the effect ends.
    case SFX_FADE_TOWARD_END: e.scale -= e.scale / left; break;
    case SFX_FADE_STEP: e.scale -= 0.1f; break;
    case SFX_FADE_PROPORTIONAL: e.scale -= 0.1f * e.scale / left; break;
    case SFX_FADE_ONE_FRAME: e.active = 0; return;
    default: return;
    }
    if (e.scale < 0.1f) e.active = 0;
}

} // namespace

// Has to run before the first temporary entity is parsed, or sounds are skipped and bolt beams
// have no model.
void CL_PrecacheTempEffects() {
    for (int i = 0; i < NUM_TENT_SOUNDS; i++)
        tent_sounds[i] = S_FindAndCache(kSoundNames[i]);
    for (int i = 0; i < 3; i++)
        cl_bolt_models[i] = Mod_ForName(kBoltNames[i], 0);
}

void CL_ParseTEnt() {
    ActiveSetGuard guard;
    if (pr_activeset != PR_SET_FX && pr_sets[PR_SET_FX].loaded) PR_SelectProgSet(PR_SET_FX);
    // Nine words are needed because the second vector ends at OFS_PARM0 + 8. If the program has
    // fewer globals, the parameters are not written.
    bool fxActive = pr_activeset == PR_SET_FX && (int)pr_sets[PR_SET_FX].globals.size() >= OFS_PARM0 + 9;

    int type = MSG_GetByte();
    if (!KnownType(type)) {
        // The effects program may know types the engine does not; nothing more is read for them.
        if (!PR_CallByNameInSet(PR_SET_FX, "Te_NetworkMessage")) Host_Error("CL_ParseTEnt: bad type");
        return;
    }
    Payload p;
    int passed = ReadPayload(type, &p);
    // Checked after the whole payload and before the first effect, so neither effects nor a hook
    // run on values from a cut message.
    if (msg_badread) return;

    RunEffects(type, p);

    // The active set is checked again because the effects have run since the first test.
    if (fxActive && pr_activeset == PR_SET_FX) {
        // The hooks find the first vector in their first parameter and the second in their third.
        PrWord *g = pr_sets[PR_SET_FX].globals.data();
        for (int i = 0; i < 3; i++) {
            g[OFS_PARM0 + i].f = p.v[0][i];
            if (passed > 1) g[OFS_PARM0 + 6 + i].f = p.v[1][i];
        }
    }
    // The hook is called whether or not the parameters were written. The guard then brings back
    // the earlier program set on return.
    if (const char *hook = HookName(type)) PR_CallByNameInSet(PR_SET_FX, hook);
}

// Takes the first inactive slot of the pool. When all are in use the new effect is dropped with a
// console line, and running ones are left alone.
void CL_NewProjectile(const vec3_t first, const vec3_t second, int kind, int fade, float lifetime,
                      float scale, int extra) {
    for (StaticEffect &e : cl_static_effects) {
        if (e.active) continue;
        e.kind = kind;
        e.fade = fade;
        e.scale = scale;
        e.endtime = (float)(cl.time + lifetime);
        VectorCopy(first, e.origin);
        VectorCopy(second, e.vector);
        e.active = 1;
        e.extra = extra;
        return;
    }
    Con_PrintFormatted("OVERFLOW: PRJ flood\n");
}

ClientEntity *CL_NewEffectEntity() {
    // Both limits are tested before either count moves, so the two lists stay in step. Callers
    // have to handle null.
    if (cl_numvisedicts >= MAX_VISEDICTS || cl_numeffects < 0 || cl_numeffects >= MAX_EFFECT_ENTITIES)
        return nullptr;
    // The pointer is good for the current frame: CL_UpdateTempEffects resets the count and the
    // slots are handed out again.
    ClientEntity *ent = &cl_effect_entities[cl_numeffects++];
    memset(ent, 0, sizeof *ent);
    ent->colormap = host_colormap;
    cl_visedicts[cl_numvisedicts++] = ent;
    return ent;
}

// Walks from a to b in random steps of 2 to 160 units and draws about a tenth of them, which
// leaves scattered pieces. The last stretch to b is drawn in all cases, so a short line is often
// one straight beam.
void R_JaggedBoltTrail(const vec3_t a, const vec3_t b) {
    vec3_t dir;
    VectorSubtract(b, a, dir);
    float remaining = NormalizeVector(dir);
    // Coordinates from a message are bounded; a walk over an unbounded length would never end.
    if (!std::isfinite(remaining) || remaining > 1.0e6f) return;
    vec3_t prev, point;
    VectorCopy(a, point);
    for (;;) {
        int step = 2 + RandScaled(158);
        // Stopping before the step is taken keeps the point from passing b. A zero length stops
        // here at once.
        if (step >= remaining) break;
        VectorCopy(point, prev);
        VectorMA(point, (float)step, dir, point);
        remaining -= step;
        if (Percent(10)) R_FxZapBeam(prev, point);
    }
    R_FxZapBeam(point, b);
}

void CL_UpdateTempEffects() {
    static const vec3_t zero = {0, 0, 0};
    // Last frame's effect entities are given up here, before the beams ask for new ones.
    cl_numeffects = 0;
    for (int i = 0; i < MAX_BEAMS; i++) {
        TempBeam &b = cl_beams[i];
        if (!b.model || b.endtime < cl.time) continue;

        // The player's own beam follows the player between messages. The end is shifted by the
        // same amount before the start is overwritten, so this step keeps the beam's length and
        // direction.
        if (b.entity == cl.viewentity && cl.viewentity >= 0 && cl.viewentity < MAX_EDICTS_CL) {
            const float *at = cl_entities[cl.viewentity].origin;
            for (int j = 0; j < 3; j++) {
                b.end[j] += at[j] - b.start[j];
                b.start[j] = at[j];
            }
        }

        vec3_t dir;
        VectorSubtract(b.end, b.start, dir);
        float length = NormalizeVector(dir);
        // The start is moved 1 to 8 units along the beam, and the length is shortened to match, so
        // the segments still finish near the end point.
        int k = 1 + RandScaled(7);
        VectorMA(b.start, (float)k, dir, b.start);
        length -= k;

        R_FxBeamImpact(b.end, zero);
        if (extra_fx_var.get() != 0 && RandScaled(100) > 95)
            R_SpawnParticleBurst(b.end, 3, 50, 2.0f, 0, 0.4f, 0.4f, 0.9f);
        if (xrayblast_var.get() != 0) {
            R_FxFlashSparks(b.end);
            R_FxShortArc(b.end);
            // Each beam slot has its own light key, so two beams do not share one light.
            DynamicLight *l = CL_NewDynamicLight(9000 + i);
            VectorCopy(b.end, l->origin);
            l->radius = 300;
            l->decay = 200;
            l->die = (float)(cl.time + 0.5);
            l->color[0] = 0.1f;
            l->color[1] = 0.5f;
            l->color[2] = 1.0f;
            // In live play the lasting effect is left at the end point on about 2 percent of the
            // frames. In demo playback, or when not connected, it is added on each frame.
            if (extra_fx_var.get() != 0 && (cls.state != ca_connected || cls.demoplayback || Percent(2)))
                CL_NewProjectile(b.end, zero, 9, 3, 43, 1, 2);
        }

        float pitch, yaw;
        DirectionAngles(dir, &pitch, &yaw);
        // The model segments are laid on about half of the frames, while the jagged trail is drawn
        // regardless. Running out of effect entities ends the whole update at this beam.
        if ((Rand_Next() & 1) && !LayBeamSegments(b, dir, length, pitch, yaw)) return;
        R_JaggedBoltTrail(b.start, b.end);
    }
    CL_UpdateStaticEffects();
}

void CL_UpdateStaticEffects() {
    // While switched off the effects are neither drawn nor aged, but their end times still pass
    // with the client clock.
    if (staticfx_var.get() == 0) return;
    for (StaticEffect &e : cl_static_effects)
        if (e.active) RunStaticEffect(e);
}

// Clears the beams and effect entities but not the static effects, which have their own function.
// The visible list is not touched, so pointers to cleared entities stay in it until the next
// relink.
void CL_ClearTempEffects() {
    memset(cl_beams, 0, sizeof cl_beams);
    memset(cl_effect_entities, 0, sizeof cl_effect_entities);
    cl_numeffects = 0;
}

void CL_ClearStaticEffects() {
    // Zero marks each slot inactive, so the whole pool is free afterwards.
    memset(cl_static_effects, 0, sizeof cl_static_effects);
}

int CL_ContentsAtPoint(const vec3_t point) {
    // The client's world is preferred and the server's stands in when there is none. Without a
    // loaded brush world every point counts as empty, so Solid is false everywhere.
    Model *world = cl.worldmodel ? cl.worldmodel : sv.worldmodel;
    if (!world || world->type != mod_brush || !world->hulls[0].clipnodes) return CONTENTS_EMPTY;
    const Hull *hull = &world->hulls[0];
    return SV_HullPointContents(hull, hull->firstclip, point);
}

// Needs a current GL context. Texturing is off for the line so that a bound texture does not
// change its colour, and it is switched on afterwards whatever its state was. The current colour
// stays at the line's colour.
void CL_DrawDebugLine(const vec3_t a, const vec3_t b, float red, float green, float blue) {
    glDisable(GL_TEXTURE_2D);
    glColor3f(red, green, blue);
    glBegin(GL_LINES);
    glVertex3fv(a);
    glVertex3fv(b);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}
