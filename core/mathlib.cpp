// Vector math.
#include "core/mathlib.h"

vec3_t vec3_origin = {0, 0, 0};

void AnglesToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {}
void AnglesToVectorsPrecise(const vec3_t angles, vec3_t forward, vec3_t left, vec3_t up) {}
float NormalizeVector(vec3_t v) {
    return 0;
}
float WrapAngle(float a) {
    return a;
}
void PerpendicularBasis(const vec3_t normal, vec3_t right, vec3_t up) {}
void RotatePointAboutAxis(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {}
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const MapPlane *plane) {
    return 3;
}
void VectorMA(const vec3_t veca, float scale, const vec3_t vecb, vec3_t vecc) {}
float VectorLength(const vec3_t v) {
    return 0;
}
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross) {}
void VectorScale(const vec3_t in, float scale, vec3_t out) {}
