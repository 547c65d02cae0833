// Coronas: textured, additively blended camera-facing glows queued during a frame and drawn once by
// the scene, each hidden when its centre is not visible from the eye; and the untextured glow halo
// around an alias model with a glow radius.
#pragma once
#include "core.h"

struct ClientEntity;

struct Corona {
    int inuse;
    vec3_t origin;
    int size;  // uniform scale: the quad spans 1.5 x size on a side
    int type;  // CoronaType, or any other value: visibility-tested, drawn without depth test
    int alpha; // drawn with its low 8 bits
    byte color[3];
    int texture; // GL texture number
};

enum CoronaType {
    CORONA_PERSISTENT = 1, // stays queued after drawing
    CORONA_UNTESTED = 2,   // drawn without the visibility trace (the sun)
    CORONA_DEPTH = 666,    // visibility-tested and clipped by the depth test
};

// Record 0 is never used: at most 127 coronas are queued at a time.
enum { MAX_CORONAS = 128 };
extern Corona r_coronas[MAX_CORONAS];

// Size, type and alpha take their integer parts, the colour its integer parts as bytes. A full list
// drops the corona.
void R_QueueCorona(const vec3_t origin, float size, int type, float alpha, float red, float green,
                   float blue);
void R_QueueCoronaTex(const vec3_t origin, float size, int type, float alpha, float red, float green,
                      float blue, int texture);
void R_DrawCoronas();
void R_DrawCoronaQuad(const Corona *corona);
// A new map on the server: every record becomes free.
void R_ClearCoronas();
void R_DrawModelGlowHalo(ClientEntity *ent);
