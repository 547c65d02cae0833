// The classic particles: untextured soft discs of five kinds (sparks, puffs, embers, settling specks,
// drops) and two-point segments, kept in one fixed pool on per-kind singly linked lists.
#pragma once
#include "core.h"

struct ClassicParticle {
    vec3_t origin;
    vec3_t start;   // the other end of a segment
    float color[3]; // 0..1
    ClassicParticle *next;
    vec3_t velocity;
    float brightness; // recomputed by every update: 1 at birth, 0 at the die time
    float die;        // client time
    float birth;      // client time
    int resting;      // a settled speck or segment no longer moves
    float size;       // disc radius (segments: the width)
};

enum ClassicKind {
    PART_SPARK = 0,
    PART_PUFF = 1,
    PART_EMBER = 2,
    PART_SPECK = 3,
    PART_DROP = 4,
    PART_KINDS = 5
};

enum {
    PART_DEFAULT_COUNT = 8192,
    PART_MIN_CUSTOM = 1024,
    PART_MAX_COUNT = 1 << 20, // a sane ceiling for -particles
    PART_DISC_ANGLES = 7,
};

// The pool, the free list, one active list per kind, the segment list and the number in use.
extern ClassicParticle *part_particles;
extern int part_numparticles;
extern ClassicParticle *part_free;
extern ClassicParticle *part_active[PART_KINDS];
extern ClassicParticle *part_segments;
extern int part_activecount;
// The client time of the previous update.
extern double part_oldtime;
extern float part_discsin[PART_DISC_ANGLES], part_disccos[PART_DISC_ANGLES];

extern Cvar r_particles, gl_trail, r_particle_dist;

void R_PartInit();
void R_PartClear();
// Up to count particles of one kind; only while the keys go to the game.
void R_SpawnParticleBurst(const vec3_t origin, int count, float speed, float lifetime, int kind, float red,
                          float green, float blue);
// Where a particle moving from start to end stops, and the plane it hit (zero when none).
void R_PartTrace(const vec3_t start, const vec3_t end, vec3_t impact, vec3_t normal);
// One segment with its origin at b and its other end at a (the laser beam's trail).
void R_PartAddBeamSegment(const vec3_t a, const vec3_t b, float red, float green, float blue, float life,
                          float width);
void R_PartUpdate();
// Per frame: the update when the client time advanced, then the discs.
void R_PartDraw();

void R_PartGreyPuff(const vec3_t origin);
void R_PartFireExplosion(const vec3_t origin);
void R_PartBlueSparks(const vec3_t origin);
void R_PartExplosionSparks(const vec3_t origin);
void R_PartWhiteDrops(const vec3_t origin);
