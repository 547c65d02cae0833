// The relink of the entities after the messages of a frame, and the automatic effects of an entity's
// effect words and its model's flags.
#include "client.h"
#include "client/cl_parse.h"
#include "client/cl_relink.h"
#include "effects.h"
#include "model/model.h"
#include "render/rmain.h"
#include "server.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Cvars registered elsewhere, read by name.
CvarRef nolerp_var{"cl_nolerp", 0};
CvarRef predator_var{"mod_predator", 0};
CvarRef chase_var{"chase_active", 0};
CvarRef efflies_var{"r_efflies", 2};
CvarRef bobbing_var{"r_bobbing", 1};

// Model flags.
enum {
    MF_ROCKET = 1,
    MF_GRENADE = 2,
    MF_GIB = 4,
    MF_ROTATE = 8,
    MF_TRACER = 0x10,
    MF_ZOMGIB = 0x20,
    MF_TRACER2 = 0x40,
    MF_TRACER3 = 0x80,
    MF_BOB = 0x100,
};

// Model effect kinds the relink acts on.
enum { KIND_LASER = 19, KIND_SCRIPTED = 35 };

// An entity effect word's value that keeps the entity off the visible list.
enum { EFFECTS3_HIDDEN = 20 };

// Brings an angle difference into -180..180 (one turn at most, as the messages give).
float ShortWay(float d) {
    // Angles within 0..360 differ by less than two half turns either way, so one correction is
    // enough. Turning from 350 to 10 gives -340, which becomes 20: the entity turns 20 degrees
    // forward instead of nearly all the way back.
    if (d > 180)
        d -= 360;
    else if (d < -180)
        d += 360;
    return d;
}

// The client time as an angle 0..360 in 65536 steps, advancing 100 degrees a second.
float TimeAngle() {
    double t = cl.time * 100;
    if (!std::isfinite(t)) return 0;
    // The remainder is taken while the value is still a double, so the integer cast below stays in
    // range however large the time is. A time of 4.5 seconds is 450 degrees or 81920 steps, which
    // leaves 16384 steps and returns 90.
    double steps = std::fmod(t * (65536.0 / 360.0), 65536.0);
    if (steps < 0) steps += 65536.0;
    return (float)((360.0 / 65536.0) * ((int64_t)steps & 65535));
}

// Dividing by 90 makes two full waves per turn, so the height joins up when a wraps from 360 to 0.
// The offset lies between 0 and twice the height: with height 5 and phase 0, an a of 45 adds 10.
// It is added to an origin that CL_RefreshEntities has just computed from the messages, so it does
// not pile up from frame to frame.
void Bob(ClientEntity *ent, float a, float height, float phase) {
    ent->origin[2] += sinf(a / 90 * (float)M_PI + phase) * height + height;
}

// The colour is left to the caller, through the returned pointer. The expiry is an absolute client
// time, so a time of 0 makes the light expire at the current cl.time.
DynamicLight *EntityLight(int key, const vec3_t at, float radius, float time) {
    DynamicLight *l = CL_NewDynamicLight(key);
    VectorCopy(at, l->origin);
    l->radius = radius;
    l->die = (float)(cl.time + time);
    return l;
}

void SetColor(DynamicLight *l, float r, float g, float b) {
    l->color[0] = r;
    l->color[1] = g;
    l->color[2] = b;
}

void EffectBits(int effects, ClientEntity *ent, int num) {
    float *o = ent->origin;
    if (effects & 2) {
        vec3_t forward, right, up, at;
        AnglesToVectors(ent->angles, forward, right, up);
        for (int j = 0; j < 3; j++)
            at[j] = o[j] + 18 * forward[j];
        at[2] += 16;
        DynamicLight *l = EntityLight(num, at, 130, 0.01f);
        l->minlight = 1.0f;
        R_QueueCorona(at, 200, 0, 20, 255, 255, 255);
    }
    if (effects & 4) {
        vec3_t at = {o[0], o[1], o[2] + 16};
        EntityLight(num, at, 300, 0.001f);
        R_QueueCorona(at, 150, 0, 20, 255, 255, 255);
    }
    if (effects & 8) {
        // The radius is drawn again on each call, from 230 to 261, which makes the light flicker.
        EntityLight(num, o, (float)(230 + (Rand_Next() & 31)), 0.001f);
        R_QueueCorona(o, (float)((Rand_Next() - 2) & 31), 0, 20, 255, 255, 255);
    }
    // These bits come from the entity itself, whichever words the caller passes.
    if (ent->effects & 1) {
        if (efflies_var.get() == 0)
            R_FxEntSparkSphere(ent);
        else
            R_FxEntFlies(ent, o);
    }
    if (ent->effects & 0x20) R_FxEntBlueTrail(ent);
    if (ent->effects & 0x40) R_FxEntEmberTrail(ent, 0);
    if (ent->effects & 0x80) R_FxEntFlameJet(ent);
}

void Effects2Bits(int effects2, ClientEntity *ent, float a) {
    static const vec3_t zero = {0, 0, 0};
    if (effects2 & 1) R_FxVoreTrail(ent, ent->origin);
    if (effects2 & 2) R_FxEntBigGlow(ent);
    if (effects2 & 4) R_FxSmokeCloud(ent->origin);
    if (effects2 & 0x10) R_FxUpwardBurst(ent->origin);
    if (effects2 & 0x20) R_FxBulletImpact(ent->origin, zero);
    if (effects2 & 8) R_FxEntWaterfall(ent);
    if (effects2 & 0x40) R_FxEntBubbleBurst(ent);
    if (effects2 & 0x80) Bob(ent, a, 3, 0);
}

// The word is one value, not a set of bits, so a call runs a single case. Several cases overwrite
// the angles or shift the origin, so this has to follow the interpolation, which would otherwise
// undo them.
void Effects3Value(int value, ClientEntity *ent, int num, float a) {
    float *o = ent->origin;
    // Moves the model's bounds to the entity's origin to get the box to fill. Without a model both
    // corners fall on the origin.
    auto box = [&](void (*spawn)(const vec3_t, const vec3_t, int)) {
        vec3_t mins, maxs;
        const Model *m = ent->model;
        for (int j = 0; j < 3; j++) {
            mins[j] = o[j] + (m ? m->mins[j] : 0);
            maxs[j] = o[j] + (m ? m->maxs[j] : 0);
        }
        spawn(mins, maxs, 1);
    };
    switch (value) {
    case 1: ent->angles[1] = a; break;
    case 2: ent->angles[2] = a; break;
    case 3: ent->angles[0] = a; break;
    case 4: ent->angles[0] = ent->angles[1] = ent->angles[2] = a; break;
    case 5: Bob(ent, a, 5, 0); break;
    case 6: box(R_FxSnowBox); break;
    case 7: box(R_FxBoxDarkSnow); break;
    case 8: box(R_FxBoxOrangeSmoke); break;
    case 9: box(R_FxBoxWhiteSmoke); break;
    case 15: box(R_FxBoxBlackSmoke); break;
    case 10: R_FxEntSmokeSphere(ent); break;
    case 11: R_FxEntFlameJet(ent); break;
    // The mirror of case 5: the offset is 0 where Bob adds 10, and 10 where Bob adds 0. Case 13 is
    // the same wave set 5 lower, so it swings from -5 to 5.
    case 12: o[2] += 10 - (sinf(a / 90 * (float)M_PI) * 5 + 5); break;
    case 13: o[2] += 5 - (sinf(a / 90 * (float)M_PI) * 5 + 5); break;
    case 14: R_FxEntSparkJet(ent); break;
    case 16:
    // Values 16 and 17 share the effect and differ in its last argument, 0 or 1.
    case 17: R_FxEntFadingSmoke(ent->trail_origins[1], ent, value - 16); break;
    case 18: R_FxEntSmallFlameJet(ent); break;
    case 19: R_FxEntFadingRing(ent->trail_origins[1], ent); break;
    case 21: R_FxEntFireFall(ent); break;
    case 27:
        if (!(Rand_Next() & 1)) EntityLight(num, o, (float)(250 + (Rand_Next() & 31)), 0);
        break;
    case 28: R_FxEntThinSmoke(ent); break;
    case 29:
    case 30:
        for (float &c : ent->shadecolor)
            c = value == 29 ? 255.0f : -255.0f;
        break;
    case 33: R_FxEntGreySmoke(ent); break;
    case 34: R_FxEntSmallSmoke(ent); break;
    case 36:
        R_FxEntSmallSmoke(ent);
        R_FxEntFireSparks(ent);
        if (Rand_Next() & 1) R_FxEntFireSparks(ent);
        EntityLight(num, o, (float)(150 + (Rand_Next() & 7)), 0);
        break;
    case 37: R_FxEntBlueJet(ent); break;
    case 49: R_QueueCorona(o, 200, 0, 20, 255, 255, 255); break;
    case 50: R_QueueCorona(o, 2000, 0, 100, 255, 255, 255); break;
    case 53: R_FxTracerTrail(o, 63, ent->trail_origins[0], ent); break;
    default: break;
    }
}

// The flags are independent bits and several can act in one call. During the relink
// trail_origins[0] holds where the entity stood before this frame's move, so the trails have a
// start point as well as the current origin.
void ModelFlags(int flags, ClientEntity *ent, int num, float a) {
    float *o = ent->origin;
    if (flags & MF_ROTATE) {
        ent->angles[1] = a;
        if (bobbing_var.get() != 0) Bob(ent, a, 5, 0);
    }
    if (flags & MF_ROCKET) {
        R_FxRocketTrail(ent);
        EntityLight(num, ent->trail_origins[1], 250, 0.01f);
    }
    if (flags & MF_GRENADE) {
        // The trail walks its own copy: the entity stays where the relink put it.
        vec3_t point;
        VectorCopy(o, point);
        R_FxGrenadeTrail(ent->trail_origins[0], point, ent);
        EntityLight(num, o, 25, 0.01f);
    }
    if (flags & (MF_GIB | MF_ZOMGIB)) R_FxBloodTrail(ent, o);
    if (flags & MF_TRACER) {
        R_FxTracerTrail(o, 63, ent->trail_origins[0], ent);
        SetColor(EntityLight(num, o, 250, 0.01f), 0.42f, 0.42f, 0.06f);
    }
    if (flags & MF_TRACER2) {
        R_FxSideSprayTrail(o, 236, ent->trail_origins[0], ent);
        SetColor(EntityLight(num, o, 250, 0.01f), 0.88f, 0.58f, 0.31f);
    }
    if (flags & MF_TRACER3) {
        R_FxVoreTrail(ent, o);
        SetColor(EntityLight(num, o, 250, 0.01f), 0.73f, 0.45f, 0.62f);
    }
    // A phase of its own for each entity slot, so bobbing items do not move in step.
    if (flags & MF_BOB) Bob(ent, a, 5, (float)(num % 16) * 0.4f);
}

void ZeroRendererLerp(ClientEntity *ent) {
    ent->lerp_words[0] = ent->lerp_words[1] = 0;
    ent->shadecolor[0] = ent->shadecolor[1] = ent->shadecolor[2] = 0;
}

} // namespace

// Returns where cl.time lies between the last two message times, from 0 for the older to 1 for the
// newest. It can also change cl.time and mtime[1], so CL_RefreshEntities calls it before the
// effects read the clock.
float CL_ComputeLerpFraction() {
    float f = (float)(cl.mtime[0] - cl.mtime[1]);
    if (f == 0 || nolerp_var.get() != 0 || cls.timedemo || sv.active) {
        cl.time = cl.mtime[0];
        return 1;
    }
    if (f > 0.1f) {
        // A long gap is treated as a tenth of a second ending at the newest message. With messages
        // at 9.5 and 10.0 the older time becomes 9.9, and a client time of 9.95 then gives 0.5.
        cl.mtime[1] = cl.mtime[0] - 0.1;
        f = 0.1f;
    }
    float frac = (float)((cl.time - cl.mtime[1]) / f);
    if (frac < 0) {
        // Up to one percent outside the interval the fraction is clamped but the clock is left
        // alone. Beyond that the clock is pulled back to the nearer message time.
        if (frac < -0.01f) cl.time = cl.mtime[1];
        return 0;
    }
    if (frac > 1) {
        if (frac > 1.01f) cl.time = cl.mtime[0];
        return 1;
    }
    // Times from the server that are not numbers give no fraction: take the newest state.
    if (!(frac >= 0 && frac <= 1)) return 1;
    return frac;
}

void CL_RefreshEntities() {
    float frac = CL_ComputeLerpFraction();
    // The visible list is rebuilt from nothing here. CL_UpdateTempEffects appends its effect
    // entities to the same list, so it has to run after this in a frame or they would be dropped.
    cl_numvisedicts = 0;

    for (int i = 0; i < 3; i++)
        cl.velocity[i] = cl.mvelocity[1][i] + frac * (cl.mvelocity[0][i] - cl.mvelocity[1][i]);

    if (cls.demoplayback)
        for (int i = 0; i < 3; i++) {
            // The difference is brought to the short way round before it is scaled, so a view
            // crossing 0 degrees does not spin backwards.
            float d = ShortWay(cl.mviewangles[0][i] - cl.mviewangles[1][i]);
            cl.viewangles[i] = cl.mviewangles[1][i] + frac * d;
        }

    // The count is capped by the size of cl_entities. The loop starts at 1, so entity 0 gets no
    // relink.
    int count = cl.num_entities < MAX_EDICTS_CL ? cl.num_entities : MAX_EDICTS_CL;
    for (int i = 1; i < count; i++) {
        ClientEntity *ent = &cl_entities[i];
        if (!ent->model) {
            if (ent->forcelink) R_DetachEfrags(ent);
            continue;
        }
        if (ent->msgtime != cl.mtime[0]) {
            // The last message did not carry it: gone this frame.
            ent->model = nullptr;
            ZeroRendererLerp(ent);
            continue;
        }
        Model *m = ent->model;

        // This runs before the positions below are shifted: origin is still last frame's place and
        // trail_origins[0] the one before it. The distance is the sum of the three axis
        // differences, and a jump of 100 or more draws no beam.
        if (m->effectkind == KIND_LASER) {
            float dist = 0;
            for (int j = 0; j < 3; j++)
                dist += fabsf(ent->origin[j] - ent->trail_origins[0][j]);
            if (Q_FloatToInt(dist) < 100) R_FxZapBeam(ent->trail_origins[0], ent->origin);
        }
        // The older position is saved first, since the next line overwrites it.
        VectorCopy(ent->trail_origins[0], ent->trail_origins[1]);
        VectorCopy(ent->origin, ent->trail_origins[0]);

        // A forced link has no usable earlier state, so the newest position and angles are taken
        // whole.
        if (ent->forcelink) {
            VectorCopy(ent->msg_origins[0], ent->origin);
            VectorCopy(ent->msg_angles[0], ent->angles);
        } else {
            float f = frac;
            vec3_t delta;
            VectorSubtract(ent->msg_origins[0], ent->msg_origins[1], delta);
            // The whole vector is checked before an axis is moved, so a jump of more than 100
            // units on one axis puts all three axes and the angles at the newest state.
            for (int j = 0; j < 3; j++)
                if (delta[j] > 100 || delta[j] < -100) f = 1; // a teleport: no slide across the map
            if (f >= 1) ZeroRendererLerp(ent);
            for (int j = 0; j < 3; j++) {
                ent->origin[j] = ent->msg_origins[1][j] + f * delta[j];
                float d = ShortWay(ent->msg_angles[0][j] - ent->msg_angles[1][j]);
                ent->angles[j] = ent->msg_angles[1][j] + f * d;
            }
        }

        // The effects use the position and angles just computed, and may still change them before
        // the entity is listed.
        CL_ModelAutoEffects(ent->effects, ent->effects2, ent->effects3, m->flags, ent, i);
        if (m->effectkind == KIND_SCRIPTED) {
            Con_PrintFormatted(" and 4 is %d \n", m->effectvalues[2]);
            CL_ModelAutoEffects(m->effectvalues[0], m->effectvalues[1], m->effectvalues[2], m->flags, ent, i);
        }
        if (predator_var.get() != 0) R_QueueCorona(ent->origin, 200, 0, 20, 255, 255, 255);
        if (ent->glow_size != 0) {
            DynamicLight *l = EntityLight(i, ent->origin, ent->glow_size, 0.01f);
            SetColor(l, ent->glow_color[0], ent->glow_color[1], ent->glow_color[2]);
        }
        // Cleared after the position has been set, so the next frame interpolates unless a message
        // sets it again.
        ent->forcelink = 0;

        // The player's own body is left out of the list in first person, after its lights and
        // trails have been made.
        if (i == cl.viewentity && chase_var.get() == 0) continue;
        if (ent->effects3 == EFFECTS3_HIDDEN) continue;
        // A full list skips the entity but not the loop, so later entities still get their
        // position and effects.
        if (cl_numvisedicts >= MAX_VISEDICTS) continue;
        cl_visedicts[cl_numvisedicts++] = ent;
    }
    CL_CollectSolidEntities();
}

void CL_ModelAutoEffects(int effects, int effects2, int effects3, int modelflags, ClientEntity *ent,
                         int num) {
    if (!ent) return;
    // A caller without a slot number passes a negative one, and the slot is worked out from the
    // pointer. An entity outside cl_entities, such as an effect entity, gets 0.
    if (num < 0)
        num = (ent >= cl_entities && ent < cl_entities + MAX_EDICTS_CL) ? (int)(ent - cl_entities) : 0;
    float a = TimeAngle();
    // A zero word skips EffectBits altogether, including the bits it reads from the entity itself.
    if (effects) EffectBits(effects, ent, num);
    Effects2Bits(effects2, ent, a);
    Effects3Value(effects3, ent, num, a);
    ModelFlags(modelflags, ent, num, a);
}
