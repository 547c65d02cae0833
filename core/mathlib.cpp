// Vector math: angle vectors, normalisation, angle wrapping, rotation and box-plane tests.
#include "core/mathlib.h"
#include "core/common.h"
#include "core/sys.h"
#include <cmath>

// Turns angle triples into axis vectors, builds a frame around a normal, rotates points and sorts
// boxes against planes. Results go into arrays the caller supplies, and no call leaves state for
// the next. RotatePointAboutAxis gets its frame from PerpendicularBasis, which relies on the small
// helpers, so the unit length both expect of their direction is the caller's duty.
vec3_t vec3_origin = {0, 0, 0};

namespace {

constexpr float DEG2RAD = 0.017453292f;            // single precision, as the engine uses it
constexpr double ANGLE_TO_STEPS = 65536.0 / 360.0; // angle wrapping works in 1/65536 turns
constexpr double STEPS_TO_ANGLE = 360.0 / 65536.0;
constexpr float BASIS_DEGENERATE = 1e-3f;

} // namespace

// Angles are pitch, yaw and roll in degrees, and positive pitch tips forward downwards. Yaw 90
// alone gives about (0,1,0) for forward and (1,0,0) for right. Right and up may be null, forward
// may not. Roll is read after forward is written, so forward must not share storage with angles.
void AnglesToVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float angle = angles[1] * DEG2RAD;
    float sy = (float)sin(angle), cy = (float)cos(angle);
    angle = angles[0] * DEG2RAD;
    float sp = (float)sin(angle), cp = (float)cos(angle);

    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;

    if (!right && !up) return;
    angle = angles[2] * DEG2RAD;
    float sr = (float)sin(angle), cr = (float)cos(angle);
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

// Works in double precision and returns left, the negation of the other function's right. Here
// each of the three outputs may be null.
void AnglesToVectorsPrecise(const vec3_t angles, vec3_t forward, vec3_t left, vec3_t up) {
    const double d2r = M_PI / 180.0;
    double sy = sin(angles[1] * d2r), cy = cos(angles[1] * d2r);
    double sp = sin(angles[0] * d2r), cp = cos(angles[0] * d2r);
    double sr = sin(angles[2] * d2r), cr = cos(angles[2] * d2r);

    if (forward) {
        forward[0] = (float)(cp * cy);
        forward[1] = (float)(cp * sy);
        forward[2] = (float)(-sp);
    }
    if (left) {
        left[0] = (float)(sr * sp * cy - cr * sy);
        left[1] = (float)(sr * sp * sy + cr * cy);
        left[2] = (float)(sr * cp);
    }
    if (up) {
        up[0] = (float)(cr * sp * cy + sr * sy);
        up[1] = (float)(cr * sp * sy - sr * cy);
        up[2] = (float)(cr * cp);
    }
}

// Scales in place and returns the length from before. A zero vector stays as it is and returns 0,
// which avoids a division by zero.
float NormalizeVector(vec3_t v) {
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length) {
        float ilength = 1 / length;
        v[0] *= ilength;
        v[1] *= ilength;
        v[2] *= ilength;
    }
    return length;
}

// The mask wraps negative angles too: -90 is about -16384 steps, which masks to 49152 and comes
// back as 270. Results lie from 0 to just under 360, in steps of about 0.0055 degrees.
float WrapAngle(float a) {
    return (float)(STEPS_TO_ANGLE * (Q_FloatToInt(a * ANGLE_TO_STEPS) & 65535));
}

// Shuffles the normal's components into a start vector, then subtracts the part along the normal,
// which is exact only for unit length. Normal (0,0,1) gives right (1,0,0) and up (0,-1,0).
void PerpendicularBasis(const vec3_t normal, vec3_t right, vec3_t up) {
    right[0] = normal[2];
    right[1] = -normal[0];
    right[2] = normal[1];
    float d = DotProduct(right, normal);
    VectorMA(right, -d, normal, right);

    // For normals along (1,1,-1) and its multiples the start vector is the normal itself (or its
    // negation), and nothing is left of it after the projection. Start again from the axis the
    // normal leans on least, which is never parallel to it.
    if (NormalizeVector(right) < BASIS_DEGENERATE) {
        // Ties keep the lower axis. For (1,1,-1) at unit length that is x, and the projection
        // leaves (2/3,-1/3,1/3) to be normalised.
        int axis = 0;
        float smallest = fabsf(normal[0]);
        for (int i = 1; i < 3; i++) {
            if (fabsf(normal[i]) < smallest) {
                smallest = fabsf(normal[i]);
                axis = i;
            }
        }
        right[0] = right[1] = right[2] = 0;
        right[axis] = 1;
        d = DotProduct(right, normal);
        VectorMA(right, -d, normal, right);
        NormalizeVector(right);
    }
    CrossProduct(right, normal, up);
}

// Splits the point into parts along r, u and dir, turns the first two and keeps the third. With
// dir (0,0,1), turning (1,0,0) by 90 degrees gives (0,1,0).
void RotatePointAboutAxis(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
    vec3_t r, u;
    PerpendicularBasis(dir, r, u);

    double rad = degrees * (M_PI / 180.0);
    float c = (float)cos(rad), s = (float)sin(rad);
    float rp = DotProduct(r, point), up = DotProduct(u, point), ap = DotProduct(dir, point);

    // The loop still reads dir, so the temporary lets dst be the same array.
    vec3_t out;
    for (int i = 0; i < 3; i++)
        out[i] = c * (r[i] * rp + u[i] * up) + s * (r[i] * up - u[i] * rp) + dir[i] * ap;
    VectorCopy(out, dst);
}

// Returns 1 for in front, 2 for behind and 3 for both. Types below 3 name the axis and need one
// comparison: a box from -16 to 16 with distance 10 gives 3.
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const MapPlane *p) {
    if (p->type < 3) {
        if (p->dist <= emins[p->type]) return 1;
        if (p->dist >= emaxs[p->type]) return 2;
        return 3;
    }
    // One bit per component, set where the normal is negative, so 7 is the highest valid value.
    if (p->signbits > 7) Sys_FatalError("BoxOnPlaneSide:  Bad signbits");

    // The corner farthest along the normal takes the maximum where the component is not negative.
    float dist1 = 0, dist2 = 0;
    for (int i = 0; i < 3; i++) {
        if (p->signbits & (1 << i)) {
            dist1 += p->normal[i] * emins[i];
            dist2 += p->normal[i] * emaxs[i];
        } else {
            dist1 += p->normal[i] * emaxs[i];
            dist2 += p->normal[i] * emins[i];
        }
    }
    // The far corner's distance is never below the near one's while emins does not exceed emaxs,
    // so at least one test holds and the result is not 0.
    int sides = 0;
    if (dist1 >= p->dist) sides = 1;
    if (dist2 < p->dist) sides |= 2;
    return sides;
}

// Each component reads only its own index, so vecc may be either input; PerpendicularBasis relies
// on that.
void VectorMA(const vec3_t veca, float scale, const vec3_t vecb, vec3_t vecc) {
    vecc[0] = veca[0] + scale * vecb[0];
    vecc[1] = veca[1] + scale * vecb[1];
    vecc[2] = veca[2] + scale * vecb[2];
}

float VectorLength(const vec3_t v) {
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross) {
    // Each component needs the other two of both inputs, so the temporary allows cross to be one
    // of them.
    vec3_t out;
    out[0] = v1[1] * v2[2] - v1[2] * v2[1];
    out[1] = v1[2] * v2[0] - v1[0] * v2[2];
    out[2] = v1[0] * v2[1] - v1[1] * v2[0];
    VectorCopy(out, cross);
}

void VectorScale(const vec3_t in, float scale, vec3_t out) {
    out[0] = in[0] * scale;
    out[1] = in[1] * scale;
    out[2] = in[2] * scale;
}
