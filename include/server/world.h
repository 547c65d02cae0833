// World collision: the area tree of linked entities, point contents, hull traces and trigger touches;
// and the physics pass that moves every entity by its movement type.
#pragma once
#include "core.h"
#include "model/model.h"
#include "server/progs.h"

// The result of one trace; every trace producer of the program fills this record.
struct TraceResult {
    int allsolid;   // the whole move lay inside solid
    int startsolid; // the start point lay inside solid
    int inopen;
    int inwater;
    float fraction; // part of the move completed, 1 = nothing hit
    vec3_t endpos;
    struct {
        vec3_t normal;
        float dist;
    } plane;
    edict *ent; // the world edict for the world; null when nothing was hit
};

enum { MOVE_NORMAL = 0, MOVE_NOMONSTERS = 1, MOVE_MISSILE = 2 };

enum {
    SOLID_NOT = 0,
    SOLID_TRIGGER = 1,
    SOLID_BBOX = 2,
    SOLID_SLIDEBOX = 3,
    SOLID_BSP = 4,
    SOLID_CORPSE = 5,
};

enum : int {
    MOVETYPE_NONE = 0,
    MOVETYPE_WALK = 3,
    MOVETYPE_STEP = 4,
    MOVETYPE_FLY = 5,
    MOVETYPE_TOSS = 6,
    MOVETYPE_PUSH = 7,
    MOVETYPE_NOCLIP = 8,
    MOVETYPE_FLYMISSILE = 9,
    MOVETYPE_BOUNCE = 10,
    MOVETYPE_BOUNCEMISSILE = 11,
    MOVETYPE_FOLLOW = 12,
    MOVETYPE_ATTRACT = 13,
    MOVETYPE_ATTRACT_ENT = 14,
    MOVETYPE_FOLLOW_OFFSET = 15,
    MOVETYPE_STICK = 16,
    MOVETYPE_FLYTOSS = 19,
};

enum : int {
    FL_FLY = 0x1,
    FL_SWIM = 0x2,
    FL_CLIENT = 0x8,
    FL_INWATER = 0x10,
    FL_MONSTER = 0x20,
    FL_NOTARGET = 0x80,
    FL_ITEM = 0x100,
    FL_ONGROUND = 0x200,
    FL_WATERJUMP = 0x800,
};

// Program-variable words of an entity that collision and physics read and write (the fixed layout
// every program declares; see ED_Vars).
enum : int {
    ENT_MODELINDEX = 0,
    ENT_ABSMIN = 1,
    ENT_ABSMAX = 4,
    ENT_LTIME = 7,
    ENT_MOVETYPE = 8,
    ENT_SOLID = 9,
    ENT_ORIGIN = 10,
    ENT_OLDORIGIN = 13,
    ENT_VELOCITY = 16,
    ENT_ANGLES = 19,
    ENT_AVELOCITY = 22,
    ENT_PUNCHANGLE = 25, // also the stored angles of the rotating follow
    ENT_CLASSNAME = 28,
    ENT_MINS = 33,
    ENT_MAXS = 36,
    ENT_SIZE = 39,
    ENT_TOUCH = 42,
    ENT_THINK = 44,
    ENT_BLOCKED = 45,
    ENT_NEXTTHINK = 46,
    ENT_GROUNDENTITY = 47,
    ENT_VIEW_OFS = 62,
    ENT_BUTTON2 = 67, // jump
    ENT_V_ANGLE = 70,
    ENT_FLAGS = 76,
    ENT_WATERLEVEL = 83,
    ENT_WATERTYPE = 84,
    ENT_AIMENT = 87, // followed or attracting entity
    ENT_OWNER = 95,
    ENT_MOVEDIR = 96, // stored direction or target point
    ENT_ATTRACT_FACTOR = 111,
};

struct AreaNode {
    int axis; // -1 for a leaf node
    float dist;
    AreaNode *children[2];
    EdictLink trigger_edicts;
    EdictLink solid_edicts;
};

enum { AREA_DEPTH = 4, AREA_NODES = 32 };

extern AreaNode sv_areanodes[AREA_NODES];
extern int sv_numareanodes;

// ---- collision (world.cpp) ----

void SV_BuildBoxHull();
// Six clip nodes and planes of an axis-aligned box whose plane distances the caller sets.
void SV_FillBoxHull(Hull *hull, ClipNode nodes[6], MapPlane planes[6]);
void SV_ResetWorldAreas();
AreaNode *SV_BuildAreaNode(int depth, const vec3_t mins, const vec3_t maxs);
int SV_HullPointContents(const Hull *hull, int num, const vec3_t p);
int SV_RecursiveHullCheck(const Hull *hull, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2,
                          TraceResult *trace);
const Hull *SV_SelectEntityHull(edict *ent, const vec3_t mins, const vec3_t maxs, vec3_t offset);
TraceResult SV_ClipToEntity(edict *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                            const vec3_t end);
TraceResult SV_TraceMove(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int type,
                         edict *passedict);
edict *SV_EntityStuckTest(edict *ent);
void SV_LinkEntity(edict *ent, int touch_triggers);
void SV_UnlinkFromArea(edict *ent);
// Contents of a world point through hull 0 of the server's world model (solid without a world).
int SV_PointContents(const vec3_t p);

// ---- physics (sv_phys.cpp) ----

void SV_Physics();
void SV_Physics_client(edict *ent, int num);
int SV_FlyMove(edict *ent, float time, TraceResult *steptrace);
int SV_ClipVelocityToPlane(const vec3_t in, const vec3_t normal, vec3_t out, float overbounce);
TraceResult SV_PushEntityAlong(edict *ent, const vec3_t push);
int SV_RunEntityThink(edict *ent);
void SV_ApplyGravity(edict *ent);
void SV_ValidateVelocity(edict *ent);
int SV_UpdateWaterLevel(edict *ent);
void SV_WaterTransitionSound(edict *ent);
void SV_CallImpact(edict *e1, edict *e2);
void SV_PushLinear(edict *pusher, float movetime);
void SV_PushRotating(edict *pusher, float movetime);
