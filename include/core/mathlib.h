// CRC-16 and vector math.
#pragma once
#include "core/types.h"
#include <climits>

// The shared plane record (the renderer's map plane).
struct MapPlane {
    vec3_t normal;
    float dist;
    byte type;     // axial type
    byte signbits; // sign bits of the normal, for fast box tests
    byte pad[2];
};

unsigned short CRC16_Block(const byte *data, int length);

// Float to int with the x86 result (INT_MIN) for NaN and out-of-range values. Inline: entity fields
// are floats, and physics, collision and the map loader convert them in their innermost loops.
inline int Q_FloatToInt(double f) {
    if (!(f > -2147483649.0 && f < 2147483648.0)) return INT_MIN;
    return (int)f;
}

#define DotProduct(x, y) ((x)[0] * (y)[0] + (x)[1] * (y)[1] + (x)[2] * (y)[2])
#define VectorSubtract(a, b, c) ((c)[0] = (a)[0] - (b)[0], (c)[1] = (a)[1] - (b)[1], (c)[2] = (a)[2] - (b)[2])
#define VectorAdd(a, b, c) ((c)[0] = (a)[0] + (b)[0], (c)[1] = (a)[1] + (b)[1], (c)[2] = (a)[2] + (b)[2])
#define VectorCopy(a, b) ((b)[0] = (a)[0], (b)[1] = (a)[1], (b)[2] = (a)[2])

extern vec3_t vec3_origin;

void AnglesToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void AnglesToVectorsPrecise(const vec3_t angles, vec3_t forward, vec3_t left, vec3_t up);
float NormalizeVector(vec3_t v);
float WrapAngle(float a);
void PerpendicularBasis(const vec3_t normal, vec3_t right, vec3_t up);
void RotatePointAboutAxis(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const MapPlane *plane);
void VectorMA(const vec3_t veca, float scale, const vec3_t vecb, vec3_t vecc);
float VectorLength(const vec3_t v);
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross);
void VectorScale(const vec3_t in, float scale, vec3_t out);
