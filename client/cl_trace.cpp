// Client collision traces. The walk works in double precision and takes every crossing fraction
// from the whole segment's ends, so it needs no step-back loop.
#include "client/cl_trace.h"
#include "client.h"
#include "model/model.h"
#include "server/world.h"

#include <cstring>

// Finds where a line segment first meets solid brush geometry in the world and, on request, in a
// list of brush entities. CL_TraceSegment runs CL_ClipSegmentToModel once per model and merges the
// results into one fraction, impact point and normal. For each model the segment is moved into the
// model's own frame, CL_TraceHullDouble walks the hull's tree there, and the impact is turned back
// to world space. The entity list keeps what the last CL_CollectSolidEntities call found, so
// refresh it before tracing against entities.
ClientEntity *cl_solidEntities[CL_MAX_SOLID_ENTITIES];
int cl_numSolidEntities;

namespace {

ClipNode box_clipnodes[6];
MapPlane box_planes[6];
Hull box_hull;

// A walk deeper than any sane map tree means a looping one.
constexpr int kMaxWalkDepth = 4096;

// Overwrites v with its dot products along the three axes, so x, y and z must be copied out first.
// With forward (0, 1, 0) and left (-1, 0, 0), the vector (0, 1, 0) becomes (1, 0, 0).
void ToFrame(const float forward[3], const float left[3], const float up[3], double v[3]) {
    double x = v[0], y = v[1], z = v[2];
    v[0] = x * forward[0] + y * forward[1] + z * forward[2];
    v[1] = x * left[0] + y * left[1] + z * left[2];
    v[2] = x * up[0] + y * up[1] + z * up[2];
}

// Undoes a turn about one axis by projecting onto the axes of the negated angles, so both
// directions share ToFrame.
void RotateBack(const vec3_t angles, double v[3]) {
    vec3_t back = {-angles[0], -angles[1], -angles[2]};
    vec3_t f, l, u;
    AnglesToVectorsPrecise(back, f, l, u);
    ToFrame(f, l, u, v);
}

} // namespace

void CL_BuildBoxHull() {
    SV_FillBoxHull(&box_hull, box_clipnodes, box_planes);
}

void CL_CollectSolidEntities() {
    cl_numSolidEntities = 0;
    // Once the list is full, the remaining slots are left out.
    for (int i = 1; i < MAX_EDICTS_CL && cl_numSolidEntities < CL_MAX_SOLID_ENTITIES; i++) {
        ClientEntity *e = &cl_entities[i];
        // A leading '*' marks a submodel of the map itself, such as a door or a lift.
        if (e->model && e->model->name[0] == '*' && e->model->type == mod_brush)
            cl_solidEntities[cl_numSolidEntities++] = e;
    }
}

// p1 and p2 bound the piece still to be walked; p1f and p2f are their fractions of the whole
// segment held in w. CL_WALK_SOLID means the piece begins in solid, and CL_WALK_DONE means the
// impact is already in the trace, so callers pass it up untouched.
int CL_TraceHullDouble(ClientWalk *w, int num, const double p1[3], const double p2[3], double p1f,
                       double p2f) {
    const Hull *hull = w->hull;
    ClientTrace *trace = w->trace;
    // The depth counts nested calls, not visited nodes, so each return has to take its one off
    // again.
    if (++w->depth > kMaxWalkDepth) {
        w->depth--;
        return CL_WALK_EMPTY;
    }
    const ClipNode *node = nullptr;
    const MapPlane *plane = nullptr;
    float d1 = 0, d2 = 0;
    for (;;) {
        if (num < 0) {
            w->depth--;
            if (num != CONTENTS_SOLID) {
                // Any leaf that is not solid lets the segment through, liquids included; the two
                // flags only record what it passed.
                trace->allsolid = 0;
                if (num == CONTENTS_EMPTY)
                    trace->inopen = 1;
                else
                    trace->inwater = 1;
                return CL_WALK_EMPTY;
            }
            // The near side is walked first, so if allsolid is still set here no open leaf came
            // before this one and the segment starts in solid.
            if (trace->allsolid) trace->startsolid = 1;
            return CL_WALK_SOLID;
        }
        if (num < hull->firstclip || num > hull->lastclip) { // outside the hull's nodes: open space
            w->depth--;
            return CL_WALK_EMPTY;
        }
        node = &hull->clipnodes[num];
        plane = &hull->planes[node->planenum];
        if (plane->type < 3) {
            d1 = (float)p1[plane->type] - plane->dist;
            d2 = (float)p2[plane->type] - plane->dist;
        } else {
            d1 = (float)(plane->normal[0] * p1[0] + plane->normal[1] * p1[1] + plane->normal[2] * p1[2]) -
                 plane->dist;
            d2 = (float)(plane->normal[0] * p2[0] + plane->normal[1] * p2[1] + plane->normal[2] * p2[2]) -
                 plane->dist;
        }
        // A distance of exactly 0 counts as the front side, here and in the choice of side below.
        if (d1 >= 0 && d2 >= 0)
            num = node->children[0];
        else if (d1 < 0 && d2 < 0)
            num = node->children[1];
        else
            break;
    }

    const int side = d1 >= 0 ? 0 : 1;
    auto distance = [&](const double p[3]) {
        return plane->type < 3 ? p[plane->type] - plane->dist
                               : plane->normal[0] * p[0] + plane->normal[1] * p[1] + plane->normal[2] * p[2] -
                                     plane->dist;
    };
    // Measured on the whole segment, not the current piece, so rounding in earlier splits does not
    // build up. A start 30 in front and an end 10 behind give 30 / (30 + 10) = 0.75.
    const double t1 = distance(w->start), t2 = distance(w->end);
    double mid = t1 / (t1 - t2);
    // Rounding may put the crossing just outside this piece; the clamp keeps fractions in order
    // along the walk.
    if (mid < p1f) mid = p1f;
    if (mid >= p2f) mid = p2f;
    double midp[3];
    for (int i = 0; i < 3; i++)
        midp[i] = w->start[i] + mid * w->delta[i];

    int r = CL_TraceHullDouble(w, node->children[side], p1, midp, p1f, mid);
    if (r != CL_WALK_EMPTY) {
        w->depth--;
        return r;
    }
    r = CL_TraceHullDouble(w, node->children[side ^ 1], midp, p2, mid, p2f);
    if (r != CL_WALK_SOLID) {
        w->depth--;
        return r;
    }

    // The near side was open and the far side solid: the impact.
    double n[3] = {plane->normal[0], plane->normal[1], plane->normal[2]};
    double dist = plane->dist;
    // The segment came from behind the plane, so the plane is flipped to make the reported normal
    // face the start.
    if (side) {
        for (double &c : n)
            c = -c;
        dist = -dist;
    }
    for (int i = 0; i < 3; i++)
        trace->plane.normal[i] = (float)n[i];
    trace->plane.dist = (float)dist;
    // Stops the impact 1/32 unit in front of the plane. With the start 10 in front and the end 10
    // behind, a is 9.96875, b is -10.03125 and frac is 0.4984375, which leaves a distance of
    // 0.03125.
    const double d = dist + 0.03125;
    const double a = n[0] * w->start[0] + n[1] * w->start[1] + n[2] * w->start[2] - d;
    const double b = n[0] * w->end[0] + n[1] * w->end[1] + n[2] * w->end[2] - d;
    double frac = a / (a - b);
    // A start already closer to the plane than 1/32 gives a negative fraction; it becomes 0 so
    // that the impact never lies behind the start.
    if (frac < 0) frac = 0;
    if (frac > 1) frac = 1;
    trace->fraction = (float)frac;
    for (int i = 0; i < 3; i++)
        trace->endpos[i] = (float)(w->start[i] + frac * w->delta[i]);
    w->depth--;
    return CL_WALK_DONE;
}

void CL_ClipSegmentToModel(ClientTrace *trace, Model *model, ClientEntity *ent, const vec3_t origin,
                           const vec3_t angles, const vec3_t start, const vec3_t end) {
    std::memset(trace, 0, sizeof(*trace));
    trace->fraction = 1;
    // Assumed until the walk meets a leaf that is not solid and clears it.
    trace->allsolid = 1;
    const Hull *hull = &model->hulls[0];
    double offset[3], s[3], e[3];
    for (int i = 0; i < 3; i++) {
        offset[i] = (double)origin[i] + hull->boxmins[i];
        s[i] = start[i] - offset[i];
        e[i] = end[i] - offset[i];
    }
    const bool turned = angles[0] != 0 || angles[1] != 0 || angles[2] != 0;
    if (turned) {
        vec3_t f, l, u;
        AnglesToVectorsPrecise(angles, f, l, u);
        ToFrame(f, l, u, s);
        ToFrame(f, l, u, e);
    }
    // If nothing is hit the walk leaves endpos alone, so a miss reports the segment's end.
    for (int i = 0; i < 3; i++)
        trace->endpos[i] = (float)e[i];
    ClientWalk w{};
    w.hull = hull;
    w.trace = trace;
    for (int i = 0; i < 3; i++) {
        w.start[i] = s[i];
        w.end[i] = e[i];
        w.delta[i] = e[i] - s[i];
    }
    if (hull->clipnodes && hull->planes) CL_TraceHullDouble(&w, hull->firstclip, s, e, 0, 1);
    // The way back mirrors the way in: the turn is undone first and the offset added last. The
    // normal is a direction, so it gets no offset.
    if (turned) {
        double p[3] = {trace->endpos[0], trace->endpos[1], trace->endpos[2]};
        double n[3] = {trace->plane.normal[0], trace->plane.normal[1], trace->plane.normal[2]};
        RotateBack(angles, p);
        RotateBack(angles, n);
        for (int i = 0; i < 3; i++) {
            trace->endpos[i] = (float)p[i];
            trace->plane.normal[i] = (float)n[i];
        }
    }
    if (trace->fraction != 1 || trace->allsolid || trace->startsolid) trace->ent = ent;
    for (int i = 0; i < 3; i++)
        trace->endpos[i] = (float)(trace->endpos[i] + offset[i]);
}

float CL_TraceSegment(const vec3_t start, const vec3_t end, vec3_t impact, vec3_t normal,
                      int include_entities) {
    // Without a map the result is a full, clear segment, and impact and normal are left unwritten.
    if (!cl.worldmodel) return 1;
    static const vec3_t zero = {0, 0, 0};
    ClientTrace t;
    CL_ClipSegmentToModel(&t, cl.worldmodel, nullptr, zero, zero, start, end);
    if (impact) VectorCopy(t.endpos, impact);
    if (normal) VectorCopy(t.plane.normal, normal);
    float best = t.fraction;
    if (!include_entities) return best;
    for (int i = 0; i < cl_numSolidEntities; i++) {
        ClientEntity *e = cl_solidEntities[i];
        // The list may be older than this trace, and an entity can have lost its model since.
        if (!e->model) continue;
        CL_ClipSegmentToModel(&t, e->model, e, e->origin, e->angles, start, end);
        if (t.allsolid || t.startsolid || t.fraction < best) {
            best = t.fraction;
            if (impact) VectorCopy(t.endpos, impact);
            if (normal) VectorCopy(t.plane.normal, normal);
        }
    }
    return best;
}
