// The classic particles: spawning into the per-kind lists, the per-frame motion with its bounce and
// fade rules, and the drawing of each particle as one small untextured fan.
#include "effects.h"
#include "client.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstdlib>

ClassicParticle *part_particles;
int part_numparticles;
ClassicParticle *part_free;
ClassicParticle *part_active[PART_KINDS];
ClassicParticle *part_segments;
int part_activecount;
double part_oldtime;
float part_discsin[PART_DISC_ANGLES], part_disccos[PART_DISC_ANGLES];

Cvar r_particles = {"r_particles", "1", CVAR_ARCHIVE};
Cvar gl_trail = {"gl_trail", "1"};
Cvar r_particle_dist = {"r_particle_dist", "20"};

namespace {

// The wind variables belong to the server's module, which keeps them to itself: found by name once
// they are registered.
float WindValue(int axis) {
    static Cvar *wind[3];
    static const char *const names[3] = {"r_autowindx", "r_autowindy", "r_autowindz"};
    if (!wind[axis]) wind[axis] = Cvar_Find(names[axis]);
    return wind[axis] ? wind[axis]->value : 0;
}

// rnd a..b of the shared generator.
float RandRange(float a, float b) {
    return a + (b - a) * (float)Rand_Next() / 32767.0f;
}

float Now() {
    return (float)cl.time;
}

bool NonZero(const vec3_t v) {
    return v[0] != 0 || v[1] != 0 || v[2] != 0;
}

// 1 at birth, falling to 1 - scale at the die time. A particle whose die time was pulled to its birth
// (or before the clock started) has nothing left to show.
float Fade(const ClassicParticle *p, float now, float scale) {
    float span = p->die - p->birth;
    if (span == 0) return 0;
    return 1 - scale * (now - p->birth) / span;
}

ClassicParticle *Take(ClassicParticle **list) {
    ClassicParticle *p = part_free;
    if (!p) return nullptr;
    part_free = p->next;
    p->next = *list;
    *list = p;
    part_activecount++;
    return p;
}

void Release(ClassicParticle **link) {
    ClassicParticle *p = *link;
    *link = p->next;
    p->next = part_free;
    part_free = p;
    part_activecount--;
}

// Moves a point along the trace and takes away k times the velocity's part along the hit normal.
// Returns whether something was hit.
bool MoveTraced(vec3_t point, const vec3_t dest, vec3_t velocity, float k) {
    vec3_t impact, normal;
    R_PartTrace(point, dest, impact, normal);
    VectorCopy(impact, point);
    float along = k * DotProduct(velocity, normal);
    for (int i = 0; i < 3; i++)
        velocity[i] += normal[i] * along;
    return NonZero(normal);
}

void Advance(ClassicParticle *p, float d, float k) {
    vec3_t dest;
    VectorMA(p->origin, d, p->velocity, dest);
    MoveTraced(p->origin, dest, p->velocity, k);
}

// A new position is kept only where the trace from the burst's centre found a surface; otherwise the
// trace ends at the requested point anyway.
void SettleOnTrace(const vec3_t centre, ClassicParticle *p) {
    vec3_t impact, normal;
    R_PartTrace(centre, p->origin, impact, normal);
    if (NonZero(normal)) VectorCopy(impact, p->origin);
}

// The burst without the key-destination test: also the smoke that a dying ember leaves.
void SpawnBurst(const vec3_t origin, int count, float s, float lifetime, int kind, float red, float green,
                float blue) {
    if (kind < 0 || kind >= PART_KINDS) return;
    const float now = Now();
    // The spark spread takes the integer speed as a modulus: a speed below 1 spreads nothing.
    const int is = Q_FloatToInt(s);
    for (int n = 0; n < count; n++) {
        ClassicParticle *p = Take(&part_active[kind]);
        if (!p) return;
        p->size = s + s * (float)(Rand_Next() % 50) / 50 - s / 2;
        switch (kind) {
        case PART_SPARK:
            p->size = 1;
            VectorCopy(origin, p->origin);
            for (int i = 0; i < 3; i++)
                p->velocity[i] = is > 0 ? (float)(Rand_Next() % is - is / 2) : 0;
            break;
        case PART_PUFF:
            for (int i = 0; i < 3; i++)
                p->origin[i] = origin[i] + RandRange(-3, 3);
            SettleOnTrace(origin, p);
            for (int i = 0; i < 3; i++)
                p->velocity[i] = RandRange(-3, 3);
            break;
        case PART_EMBER: {
            float e = s / 25;
            for (int i = 0; i < 3; i++)
                p->origin[i] = origin[i] + e * (float)(Rand_Next() % 80 - 40);
            SettleOnTrace(origin, p);
            for (int i = 0; i < 3; i++)
                p->velocity[i] = e * (float)(Rand_Next() % 40 - 20);
            break;
        }
        case PART_SPECK:
            for (int i = 0; i < 3; i++)
                p->origin[i] = origin[i] + (float)((Rand_Next() % 30 - 15) / 2);
            SettleOnTrace(origin, p);
            for (int i = 0; i < 3; i++)
                p->velocity[i] = (float)(Rand_Next() % 40 - 20);
            break;
        default: // PART_DROP
            VectorCopy(origin, p->origin);
            p->velocity[0] = (float)(Rand_Next() % 20 - 10);
            p->velocity[1] = (float)(Rand_Next() % 20 - 10);
            p->velocity[2] = (float)(Rand_Next() % 20 - 15);
            break;
        }
        p->resting = 0;
        p->brightness = 1;
        p->birth = now;
        p->die = now + lifetime + (float)(Rand_Next() % 25) / 25;
        p->color[0] = red;
        p->color[1] = green;
        p->color[2] = blue;
    }
}

float Grey() {
    return (float)(Rand_Next() % 255) / 255;
}

bool KeysToGame() {
    return key_dest == key_game;
}

// The rim of a disc around centre in the view plane; for n = 7 down to 0 (first and last equal).
void DiscRim(const vec3_t centre, float radius) {
    for (int n = PART_DISC_ANGLES; n >= 0; n--) {
        int a = n % PART_DISC_ANGLES;
        float su = radius * part_discsin[a], cr = radius * part_disccos[a];
        glVertex3f(centre[0] + viewup[0] * su + viewright[0] * cr,
                   centre[1] + viewup[1] * su + viewright[1] * cr,
                   centre[2] + viewup[2] * su + viewright[2] * cr);
    }
}

void DrawDiscs(const ClassicParticle *list, float rimred, bool radiusOne) {
    for (const ClassicParticle *p = list; p; p = p->next) {
        float b = p->brightness;
        glBegin(GL_TRIANGLE_FAN);
        glColor4f(p->color[0] * b, p->color[1] * b, p->color[2] * b, b);
        glVertex3fv(p->origin);
        glColor4f(rimred, 0, 0, 0);
        DiscRim(p->origin, radiusOne ? 1.0f : p->size);
        glEnd();
    }
}

// A spark's rim trails behind it along its velocity, at half its colour: a short streak.
void DrawStreaks(const ClassicParticle *list) {
    for (const ClassicParticle *p = list; p; p = p->next) {
        float b = p->brightness;
        vec3_t tail;
        VectorMA(p->origin, -0.25f, p->velocity, tail);
        glBegin(GL_TRIANGLE_FAN);
        glColor4f(p->color[0] * b, p->color[1] * b, p->color[2] * b, b);
        glVertex3fv(p->origin);
        glColor4f(p->color[0] * b * 0.5f, p->color[1] * b * 0.5f, p->color[2] * b * 0.5f, 0);
        DiscRim(tail, p->size);
        glEnd();
    }
}

} // namespace

void R_PartInit() {
    int count = PART_DEFAULT_COUNT;
    int i = COM_ArgIndex("-particles");
    if (i) {
        Con_PrintFormatted("Can't set custom amount of particles.");
        // A missing or absurd number falls back to the smallest pool.
        long n = i + 1 < com_argc ? strtol(com_argv[i + 1], nullptr, 10) : 0;
        if (n > PART_MAX_COUNT) n = PART_MAX_COUNT;
        count = n < PART_MIN_CUSTOM ? PART_MIN_CUSTOM : (int)n;
    }
    part_particles =
        (ClassicParticle *)Hunk_AllocName((int)((size_t)count * sizeof(ClassicParticle)), "particles-all");
    part_numparticles = count;
    for (int a = 0; a < PART_DISC_ANGLES; a++) {
        double angle = a * 2 * M_PI / (double)PART_DISC_ANGLES;
        part_discsin[a] = (float)sin(angle);
        part_disccos[a] = (float)cos(angle);
    }
    R_PartClear();
    for (Cvar *v : {&r_particles, &gl_trail, &r_particle_dist})
        if (!Cvar_Find(v->name)) Cvar_RegisterVariable(v);
}

void R_PartClear() {
    part_free = nullptr;
    for (int i = part_numparticles - 1; i >= 0; i--) {
        part_particles[i].next = part_free;
        part_free = &part_particles[i];
    }
    for (ClassicParticle *&list : part_active)
        list = nullptr;
    part_segments = nullptr;
    part_activecount = 0;
    part_oldtime = cl.time;
}

void R_SpawnParticleBurst(const vec3_t origin, int count, float speed, float lifetime, int kind, float red,
                          float green, float blue) {
    if (!KeysToGame() || count <= 0) return;
    SpawnBurst(origin, count, speed, lifetime, kind, red, green, blue);
}

void R_PartTrace(const vec3_t start, const vec3_t end, vec3_t impact, vec3_t normal) {
    VectorCopy(end, impact);
    VectorCopy(vec3_origin, normal);
    // Particles outlive a disconnect: without a world they fly free.
    Model *world = cl.worldmodel;
    if (gl_particledumb.value != 0 || !world || !world->hulls[0].clipnodes) return;
    TraceResult trace = {};
    trace.fraction = 1;
    trace.allsolid = 1;
    VectorCopy(end, trace.endpos);
    SV_RecursiveHullCheck(&world->hulls[0], world->hulls[0].firstclip, 0, 1, start, end, &trace);
    VectorCopy(trace.endpos, impact);
    VectorCopy(trace.plane.normal, normal);
}

void R_PartAddBeamSegment(const vec3_t a, const vec3_t b, float red, float green, float blue, float life,
                          float width) {
    vec3_t delta;
    VectorSubtract(a, b, delta);
    float length = VectorLength(delta);
    if (length == 0 || !(length <= 120)) return;
    ClassicParticle *p = Take(&part_segments);
    if (!p) return;
    const float now = Now();
    VectorCopy(b, p->origin);
    VectorCopy(a, p->start);
    p->color[0] = red;
    p->color[1] = green;
    p->color[2] = blue;
    VectorCopy(vec3_origin, p->velocity);
    p->brightness = 1;
    p->birth = now;
    p->die = now + life;
    p->resting = 0;
    p->size = width;
}

void R_PartUpdate() {
    const float now = Now();
    const float d = (float)(cl.time - part_oldtime) * 1.5f;
    part_oldtime = cl.time;
    const float G = sv_gravity.value / 800 * d * 9.8f;

    // Removal. An ember that goes leaves a wisp of grey smoke where it was.
    for (int kind = 0; kind < PART_KINDS; kind++) {
        for (ClassicParticle **link = &part_active[kind]; *link;) {
            ClassicParticle *p = *link;
            if (p->die > now && p->size <= 150 && p->size > 0) {
                link = &p->next;
                continue;
            }
            vec3_t place;
            VectorCopy(p->origin, place);
            Release(link);
            if (kind == PART_EMBER) {
                float g = Grey();
                SpawnBurst(place, 1, 4, 1, PART_PUFF, g, g, g);
            }
        }
    }
    for (ClassicParticle **link = &part_segments; *link;) {
        ClassicParticle *p = *link;
        if (p->size > 200 || p->size < 0) Con_PrintFormatted("bad particle %d\n", Q_FloatToInt(p->size));
        if (p->die <= now)
            Release(link);
        else
            link = &p->next;
    }

    // Wind carries everything, resting or not.
    const vec3_t wind = {0.5f * WindValue(0), 0.5f * WindValue(1), 0.5f * WindValue(2)};
    for (ClassicParticle *list : part_active)
        for (ClassicParticle *p = list; p; p = p->next)
            VectorAdd(p->origin, wind, p->origin);
    for (ClassicParticle *p = part_segments; p; p = p->next)
        VectorAdd(p->origin, wind, p->origin);

    for (ClassicParticle *p = part_active[PART_PUFF]; p; p = p->next) {
        vec3_t dest;
        for (int i = 0; i < 3; i++)
            dest[i] = p->origin[i] + d * p->velocity[i] + d * ((float)(Rand_Next() & 3) - 1.5f) / 16;
        // A puff that touches anything is gone at the next update.
        if (MoveTraced(p->origin, dest, p->velocity, 0)) p->die = 0;
        p->brightness = Fade(p, now, 1);
        p->size += p->brightness / 16;
    }
    for (ClassicParticle *p = part_active[PART_EMBER]; p; p = p->next) {
        Advance(p, d, -2);
        p->brightness = Fade(p, now, 0.8f);
    }
    for (ClassicParticle *p = part_active[PART_DROP]; p; p = p->next) {
        p->velocity[2] -= 8 * G;
        Advance(p, d, -1.3f);
        p->brightness = Fade(p, now, 1);
    }
    for (ClassicParticle *p = part_active[PART_SPARK]; p; p = p->next) {
        p->velocity[2] -= 8 * G;
        Advance(p, d, -1.5f);
        p->brightness = Fade(p, now, 1);
    }
    for (ClassicParticle *p = part_active[PART_SPECK]; p; p = p->next) {
        if (!p->resting) {
            p->velocity[2] -= G / 4;
            Advance(p, d, -0.1f);
            if (VectorLength(p->velocity) < 0.2f) p->resting = 1;
        }
        p->brightness = Fade(p, now, 1);
    }
    for (ClassicParticle *p = part_segments; p; p = p->next) {
        if (!p->resting) {
            Advance(p, d, -0.1f);
            vec3_t dest;
            VectorMA(p->start, d, p->velocity, dest);
            MoveTraced(p->start, dest, p->velocity, -0.1f);
            if (VectorLength(p->velocity) < 0.2f) p->resting = 1;
        }
        p->brightness = Fade(p, now, 1);
    }
}

void R_PartDraw() {
    if (cl.time > part_oldtime)
        R_PartUpdate();
    else
        part_oldtime = cl.time;

    if (gl_fogenable.value != 0) glDisable(GL_FOG);
    glDepthMask(GL_FALSE);
    // The passes before may leave blending off; the discs need it and give the state back as found.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_TEXTURE_2D);
    DrawDiscs(part_active[PART_PUFF], 0, false);
    DrawDiscs(part_active[PART_SPECK], 0.25f, false);
    DrawDiscs(part_active[PART_EMBER], 0.25f, false);
    DrawStreaks(part_active[PART_SPARK]);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    DrawDiscs(part_active[PART_DROP], 0, true);
    // Segments are moved and expire but are not drawn: the laser draws its own beam.
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blend) glDisable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (gl_fogenable.value != 0) glEnable(GL_FOG);
}

void R_PartGreyPuff(const vec3_t origin) {
    float g = Grey();
    R_SpawnParticleBurst(origin, 1, 0.2f, 4, PART_PUFF, g, g, g);
}

void R_PartFireExplosion(const vec3_t origin) {
    R_SpawnParticleBurst(origin, 1500, 1000, 10, PART_SPARK, 1, 0.5f, 0);
    R_SpawnParticleBurst(origin, 35, 55, 5, PART_EMBER, 1, 0.55f, 0);
}

void R_PartBlueSparks(const vec3_t origin) {
    R_SpawnParticleBurst(origin, 12, 50, 2, PART_SPARK, 0.7f, 0.7f, 1);
}

void R_PartExplosionSparks(const vec3_t origin) {
    R_SpawnParticleBurst(origin, 64, 300, 2, PART_SPARK, 1, 0.5f, 0);
    R_SpawnParticleBurst(origin, 32, 200, 2, PART_SPARK, 1, 0.5f, 0);
    R_SpawnParticleBurst(origin, 20, 25, 1, PART_EMBER, 1, 0.55f, 0);
}

void R_PartWhiteDrops(const vec3_t origin) {
    if (!KeysToGame()) return;
    const float now = Now();
    for (int n = 0; n < 16; n++) {
        ClassicParticle *p = Take(&part_active[PART_DROP]);
        if (!p) return;
        VectorCopy(origin, p->origin);
        p->color[0] = p->color[1] = p->color[2] = 1;
        p->size = 0;
        p->velocity[0] = (float)(Rand_Next() % 20 - 10);
        p->velocity[1] = (float)(Rand_Next() % 20 - 10);
        p->velocity[2] = (float)(Rand_Next() % 20 - 15);
        p->resting = 0;
        p->brightness = 1;
        p->birth = now;
        p->die = now + 1 + (float)(Rand_Next() % 25) / 25;
    }
}
