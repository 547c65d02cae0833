// Client collision traces: point traces against the loaded map and the brush entities of the
// current frame, without the server.
#pragma once
#include "core.h"

struct ClientEntity;
struct Model;
struct Hull;

enum { CL_MAX_SOLID_ENTITIES = 2047 };

// A client trace: the server's trace record, its hit entity a client entity (null for the world).
struct ClientTrace {
    int allsolid, startsolid, inopen, inwater;
    float fraction;
    vec3_t endpos;
    struct {
        vec3_t normal;
        float dist;
    } plane;
    ClientEntity *ent;
};

// One clip's walk: the hull, the trace it fills and the whole segment in the model's frame.
struct ClientWalk {
    const Hull *hull;
    ClientTrace *trace;
    double start[3], end[3], delta[3];
    int depth;
};

enum { CL_WALK_EMPTY = 0, CL_WALK_SOLID = 1, CL_WALK_DONE = 2 };

extern ClientEntity *cl_solidEntities[CL_MAX_SOLID_ENTITIES];
extern int cl_numSolidEntities;

void CL_CollectSolidEntities();
// The fraction of start..end that is free; impact and normal (either may be null) get the end
// position and plane of the nearest hit.
float CL_TraceSegment(const vec3_t start, const vec3_t end, vec3_t impact, vec3_t normal,
                      int include_entities);
void CL_ClipSegmentToModel(ClientTrace *trace, Model *model, ClientEntity *ent, const vec3_t origin,
                           const vec3_t angles, const vec3_t start, const vec3_t end);
int CL_TraceHullDouble(ClientWalk *walk, int num, const double p1[3], const double p2[3], double p1f,
                       double p2f);
void CL_BuildBoxHull();
