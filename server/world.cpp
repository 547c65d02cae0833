// World collision: the area tree that keeps linked entities sorted in space, point contents and the
// recursive hull trace, clipping against entities and the world, linking and trigger touches.
#include "server.h"
#include "core/localclient.h"
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

AreaNode sv_areanodes[AREA_NODES];
int sv_numareanodes;

static ClipNode box_clipnodes[6];
static MapPlane box_planes[6];
static Hull box_hull;

// Distance to the plane a segment end is moved back by, so the end never lies on the plane.
static constexpr float DIST_EPSILON = 0.03125f;

// ---- entity field access ----

static inline PrWord *EV(edict *e) {
    return ED_Vars(e);
}
static inline float *EVec(edict *e, int word) {
    return &ED_Vars(e)[word].f;
}
static inline float EFloat(edict *e, int word) {
    return ED_Vars(e)[word].f;
}
static inline int EInt(edict *e, int word) {
    return Q_FloatToInt(ED_Vars(e)[word].f);
}

static inline edict *EdictFromArea(EdictLink *l) {
    return reinterpret_cast<edict *>(reinterpret_cast<byte *>(l) - offsetof(edict, area));
}

static void ClearLink(EdictLink *l) {
    l->prev = l->next = l;
}

static void RemoveLink(EdictLink *l) {
    l->next->prev = l->prev;
    l->prev->next = l->next;
    l->prev = l->next = nullptr;
}

static void InsertLinkBefore(EdictLink *l, EdictLink *before) {
    l->next = before;
    l->prev = before->prev;
    l->prev->next = l;
    l->next->prev = l;
}

// The solid lists again, as links by edict number in one small array beside the pointer links: a
// trace walks these, and the walk then stays in a few kilobytes instead of touching one edict record
// per entity only to find the next one. Slots from MAX_EDICTS on are the nodes' list heads.
namespace {
struct SolidLink {
    uint16_t prev, next;
};
} // namespace
static SolidLink sv_solidlinks[(int)MAX_EDICTS + (int)AREA_NODES];
static bool sv_insolidlist[MAX_EDICTS];

static inline int SolidHead(const AreaNode *node) {
    return MAX_EDICTS + (int)(node - sv_areanodes);
}

static void ClearSolidLinks() {
    for (int n = 0; n < AREA_NODES; n++)
        sv_solidlinks[MAX_EDICTS + n] = {(uint16_t)(MAX_EDICTS + n), (uint16_t)(MAX_EDICTS + n)};
    std::memset(sv_insolidlist, 0, sizeof(sv_insolidlist));
}

static void RemoveSolidLink(int e) {
    if (!sv_insolidlist[e]) return;
    sv_solidlinks[sv_solidlinks[e].prev].next = sv_solidlinks[e].next;
    sv_solidlinks[sv_solidlinks[e].next].prev = sv_solidlinks[e].prev;
    sv_insolidlist[e] = false;
}

static void AppendSolidLink(int e, int head) {
    RemoveSolidLink(e); // never twice in the lists, which would close a loop
    sv_solidlinks[e] = {sv_solidlinks[head].prev, (uint16_t)head};
    sv_solidlinks[sv_solidlinks[head].prev].next = (uint16_t)e;
    sv_solidlinks[head].prev = (uint16_t)e;
    sv_insolidlist[e] = true;
}

// ---- box hull ----

void SV_FillBoxHull(Hull *hull, ClipNode nodes[6], MapPlane planes[6]) {
    hull->clipnodes = nodes;
    hull->planes = planes;
    hull->firstclip = 0;
    hull->lastclip = 5;
    for (int i = 0; i < 6; i++) {
        nodes[i].planenum = i;
        const int side = i & 1;
        nodes[i].children[side] = CONTENTS_EMPTY;
        nodes[i].children[side ^ 1] = i != 5 ? (int16_t)(i + 1) : (int16_t)CONTENTS_SOLID;
        planes[i].type = (byte)(i >> 1);
        VectorCopy(vec3_origin, planes[i].normal);
        planes[i].normal[i >> 1] = 1;
        planes[i].dist = 0;
        planes[i].signbits = 0;
    }
}

void SV_BuildBoxHull() {
    SV_FillBoxHull(&box_hull, box_clipnodes, box_planes);
}

// Sizes the box hull so that a box of mins/maxs clipped against it becomes a point.
static const Hull *HullForBox(const vec3_t mins, const vec3_t maxs) {
    box_planes[0].dist = maxs[0];
    box_planes[1].dist = mins[0];
    box_planes[2].dist = maxs[1];
    box_planes[3].dist = mins[1];
    box_planes[4].dist = maxs[2];
    box_planes[5].dist = mins[2];
    return &box_hull;
}

// ---- the touched-leaf tree ----

// The world's nodes again for the touched-leaf walk, each with its plane beside its children: a link
// walks a dozen nodes from the root, and with the render tree's node and plane records apart every
// step read two cache lines, which some hundred entities later are rarely still cached.
namespace {
struct LeafWalkNode {
    MapPlane plane;
    int32_t children[2]; // a node's index; a leaf as -1 - its index; LEAFWALK_SOLID
};
constexpr int32_t LEAFWALK_SOLID = INT32_MIN;
} // namespace
static std::vector<LeafWalkNode> sv_leafwalk;
static int32_t sv_leafwalkroot;
static const Model *sv_leafwalkworld; // the world the tree was built for; null: walk the world's own
static const MapNode *sv_leafwalknodes;

static bool LeafWalkChild(const Model *world, const MapNode *child, int32_t *out) {
    if (!child) return false;
    if (child->contents == CONTENTS_SOLID) {
        *out = LEAFWALK_SOLID;
        return true;
    }
    if (child->contents < 0) {
        const ptrdiff_t leaf = reinterpret_cast<const MapLeaf *>(child) - world->leaves;
        if (leaf < 0 || leaf >= world->numleafrecords) return false;
        *out = -1 - (int32_t)leaf;
        return true;
    }
    const ptrdiff_t node = child - world->nodes;
    if (node < 0 || node >= world->numnodes) return false;
    *out = (int32_t)node;
    return true;
}

static void BuildLeafWalk() {
    sv_leafwalkworld = nullptr;
    const Model *world = sv.worldmodel;
    if (!world || world->numnodes <= 0 || !world->nodes) return;
    sv_leafwalk.resize((size_t)world->numnodes);
    for (int i = 0; i < world->numnodes; i++) {
        const MapNode &n = world->nodes[i];
        if (!n.plane || !LeafWalkChild(world, n.children[0], &sv_leafwalk[i].children[0]) ||
            !LeafWalkChild(world, n.children[1], &sv_leafwalk[i].children[1]))
            return;
        sv_leafwalk[i].plane = *n.plane;
    }
    if (!LeafWalkChild(world, world->nodes, &sv_leafwalkroot)) return;
    sv_leafwalkworld = world;
    sv_leafwalknodes = world->nodes;
}

// ---- area tree ----

static void BuildCompactHulls();

void SV_ResetWorldAreas() {
    SV_BuildBoxHull();
    LC_BuildBoxHull();
    std::memset(sv_areanodes, 0, sizeof(sv_areanodes));
    sv_numareanodes = 0;
    ClearSolidLinks();
    if (!sv.worldmodel) Sys_FatalError("SV_ResetWorldAreas: no world model");
    SV_BuildAreaNode(0, sv.worldmodel->mins, sv.worldmodel->maxs);
    BuildLeafWalk();
    BuildCompactHulls();
}

AreaNode *SV_BuildAreaNode(int depth, const vec3_t mins, const vec3_t maxs) {
    AreaNode *anode = &sv_areanodes[sv_numareanodes++];
    ClearLink(&anode->trigger_edicts);
    ClearLink(&anode->solid_edicts);
    if (depth == AREA_DEPTH) {
        anode->axis = -1;
        anode->children[0] = anode->children[1] = nullptr;
        return anode;
    }
    vec3_t size, mins1, maxs1, mins2, maxs2;
    VectorSubtract(maxs, mins, size);
    anode->axis = size[0] > size[1] ? 0 : 1;
    anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);
    VectorCopy(mins, mins1);
    VectorCopy(mins, mins2);
    VectorCopy(maxs, maxs1);
    VectorCopy(maxs, maxs2);
    maxs1[anode->axis] = mins2[anode->axis] = anode->dist;
    anode->children[0] = SV_BuildAreaNode(depth + 1, mins2, maxs);
    anode->children[1] = SV_BuildAreaNode(depth + 1, mins1, maxs1);
    return anode;
}

void SV_UnlinkFromArea(edict *ent) {
    if (!ent->area.prev) return;
    RemoveLink(&ent->area);
    const ptrdiff_t e = ent - sv.edicts;
    if (e >= 0 && e < MAX_EDICTS) RemoveSolidLink((int)e);
}

// All six comparisons, then one branch: which axis parts two boxes is anybody's guess, and a
// mispredicted branch per axis costs more than the comparisons.
static inline bool BoxesApart(const float *amin, const float *amax, const float *bmin, const float *bmax) {
    return (amin[0] > bmax[0]) | (amin[1] > bmax[1]) | (amin[2] > bmax[2]) | (amax[0] < bmin[0]) |
           (amax[1] < bmin[1]) | (amax[2] < bmin[2]);
}

// Touches collected by one walk, then run. A touch may relink or free any entity, so the lists are
// never followed across a program call; nested walks (a touch that links with touches) stack their
// collections above the current one.
static edict *sv_touchstack[MAX_EDICTS * 2];
static int sv_touchtop;

static void SV_CollectTriggers(edict *ent, AreaNode *node) {
    const float *absmin = EVec(ent, ENT_ABSMIN), *absmax = EVec(ent, ENT_ABSMAX);
    for (;;) {
        for (EdictLink *l = node->trigger_edicts.next; l != &node->trigger_edicts; l = l->next) {
            edict *touch = EdictFromArea(l);
            if (touch == ent) continue;
            if (!EV(touch)[ENT_TOUCH].i || EInt(touch, ENT_SOLID) != SOLID_TRIGGER) continue;
            if (BoxesApart(absmin, absmax, EVec(touch, ENT_ABSMIN), EVec(touch, ENT_ABSMAX))) continue;
            if (sv_touchtop == (int)(sizeof(sv_touchstack) / sizeof(sv_touchstack[0]))) return;
            sv_touchstack[sv_touchtop++] = touch;
        }
        if (node->axis == -1) return;
        if (absmax[node->axis] > node->dist) SV_CollectTriggers(ent, node->children[0]);
        if (absmin[node->axis] < node->dist)
            node = node->children[1];
        else
            return;
    }
}

// Gives the collection back even when a touch function ends in a program error.
struct TouchStackMark {
    int base = sv_touchtop;
    ~TouchStackMark() { sv_touchtop = base; }
};

static void SV_TouchTriggers(edict *ent, AreaNode *node) {
    TouchStackMark mark;
    const int base = mark.base;
    SV_CollectTriggers(ent, node);
    const int end = sv_touchtop;
    for (int i = base; i < end && !ent->free; i++) {
        edict *touch = sv_touchstack[i];
        // An earlier touch may have freed, changed or moved either entity.
        if (touch->free || !EV(touch)[ENT_TOUCH].i || EInt(touch, ENT_SOLID) != SOLID_TRIGGER) continue;
        if (BoxesApart(EVec(ent, ENT_ABSMIN), EVec(ent, ENT_ABSMAX), EVec(touch, ENT_ABSMIN),
                       EVec(touch, ENT_ABSMAX)))
            continue;
        const int32_t oldself = pr_globals[GLOBAL_SELF].i, oldother = pr_globals[GLOBAL_OTHER].i;
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(touch);
        pr_globals[GLOBAL_OTHER].i = EDICT_TO_PROG(ent);
        pr_globals[GLOBAL_TIME].f = (float)sv.time;
        PR_ExecuteProgram(EV(touch)[ENT_TOUCH].i);
        pr_globals[GLOBAL_SELF].i = oldself;
        pr_globals[GLOBAL_OTHER].i = oldother;
    }
}

static void SV_CollectTouchedLeafs(edict *ent, MapNode *node) {
    Model *world = sv.worldmodel;
    for (;;) {
        if (node->contents == CONTENTS_SOLID) return;
        if (node->contents < 0) {
            const int leafnum = (int)(reinterpret_cast<MapLeaf *>(node) - world->leaves) - 1;
            // Leaf 0 has no visibility bit; 256 leaves are all an edict records.
            if (leafnum >= 0 && ent->num_leafs < 256) ent->leafnums[ent->num_leafs++] = (uint16_t)leafnum;
            return;
        }
        const MapPlane *splitplane = node->plane;
        const float *absmin = EVec(ent, ENT_ABSMIN), *absmax = EVec(ent, ENT_ABSMAX);
        int sides;
        if (splitplane->type < 3) {
            if (splitplane->dist <= absmin[splitplane->type])
                sides = 1;
            else if (splitplane->dist >= absmax[splitplane->type])
                sides = 2;
            else
                sides = 3;
        } else {
            sides = BoxOnPlaneSide(absmin, absmax, splitplane);
        }
        if (sides == 3) {
            SV_CollectTouchedLeafs(ent, node->children[0]);
            node = node->children[1];
        } else {
            node = node->children[sides == 1 ? 0 : 1];
        }
    }
}

// The same walk over the compact tree.
static void SV_CollectTouchedLeafsCompact(edict *ent, int32_t node, const float *absmin,
                                          const float *absmax) {
    const LeafWalkNode *nodes = sv_leafwalk.data();
    for (;;) {
        if (node < 0) {
            if (node == LEAFWALK_SOLID) return;
            const int leafnum = -1 - node - 1;
            if (leafnum >= 0 && ent->num_leafs < 256) ent->leafnums[ent->num_leafs++] = (uint16_t)leafnum;
            return;
        }
        const LeafWalkNode &n = nodes[node];
        int sides;
        if (n.plane.type < 3) {
            if (n.plane.dist <= absmin[n.plane.type])
                sides = 1;
            else if (n.plane.dist >= absmax[n.plane.type])
                sides = 2;
            else
                sides = 3;
        } else {
            sides = BoxOnPlaneSide(absmin, absmax, &n.plane);
        }
        if (sides == 3) {
            SV_CollectTouchedLeafsCompact(ent, n.children[0], absmin, absmax);
            node = n.children[1];
        } else {
            node = n.children[sides == 1 ? 0 : 1];
        }
    }
}

void SV_LinkEntity(edict *ent, int touch_triggers) {
    if (ent->area.prev) SV_UnlinkFromArea(ent);
    if (ent == sv.edicts || ent->free) return;

    float *absmin = EVec(ent, ENT_ABSMIN), *absmax = EVec(ent, ENT_ABSMAX);
    const float *origin = EVec(ent, ENT_ORIGIN), *mins = EVec(ent, ENT_MINS), *maxs = EVec(ent, ENT_MAXS);
    const float *angles = EVec(ent, ENT_ANGLES);
    const int solid = EInt(ent, ENT_SOLID);
    if (solid == SOLID_BSP && (angles[0] || angles[1] || angles[2])) {
        float a = DotProduct(mins, mins), b = DotProduct(maxs, maxs);
        const float r = std::sqrt(a > b ? a : b);
        for (int i = 0; i < 3; i++) {
            absmin[i] = origin[i] - r;
            absmax[i] = origin[i] + r;
        }
    } else {
        VectorAdd(origin, mins, absmin);
        VectorAdd(origin, maxs, absmax);
    }
    if (EInt(ent, ENT_FLAGS) & FL_ITEM) {
        absmin[0] -= 15;
        absmin[1] -= 15;
        absmax[0] += 15;
        absmax[1] += 15;
    }

    ent->num_leafs = 0;
    if (EV(ent)[ENT_MODELINDEX].f != 0 && sv.worldmodel && sv.worldmodel->numnodes > 0) {
        if (sv.worldmodel == sv_leafwalkworld && sv.worldmodel->nodes == sv_leafwalknodes &&
            (size_t)sv.worldmodel->numnodes == sv_leafwalk.size())
            SV_CollectTouchedLeafsCompact(ent, sv_leafwalkroot, absmin, absmax);
        else
            SV_CollectTouchedLeafs(ent, sv.worldmodel->nodes);
    }

    if (solid == SOLID_NOT || !sv_numareanodes) return;

    AreaNode *node = sv_areanodes;
    while (node->axis != -1) {
        if (absmin[node->axis] > node->dist)
            node = node->children[0];
        else if (absmax[node->axis] < node->dist)
            node = node->children[1];
        else
            break;
    }
    InsertLinkBefore(&ent->area, solid == SOLID_TRIGGER ? &node->trigger_edicts : &node->solid_edicts);
    if (solid != SOLID_TRIGGER) AppendSolidLink((int)(ent - sv.edicts), SolidHead(node));

    if (touch_triggers) SV_TouchTriggers(ent, sv_areanodes);
}

// ---- point contents and the hull trace ----

namespace {
// A hull's clip nodes and planes as the map gave them.
struct PlainHullNodes {
    const Hull *hull;
    const MapPlane *Plane(int num) const { return &hull->planes[hull->clipnodes[num].planenum]; }
    int Child(int num, int side) const { return hull->clipnodes[num].children[side]; }
};

// The world's clip hulls again, each clip node with its plane beside its children: a trace steps
// through a dozen nodes, and with nodes and planes apart every step read two cache lines, which some
// hundred entities later are rarely still cached. Indexed like the hull's own clip nodes.
struct CompactClipNode {
    MapPlane plane;
    int16_t children[2];
};
struct CompactHullNodes {
    const CompactClipNode *nodes;
    const MapPlane *Plane(int num) const { return &nodes[num].plane; }
    int Child(int num, int side) const { return nodes[num].children[side]; }
};
} // namespace

static std::vector<CompactClipNode> sv_compacthulls[MAX_MAP_HULLS];
static Hull sv_compacthullof[MAX_MAP_HULLS];        // the world hull each copy was made from
static const Hull *sv_compacthullat[MAX_MAP_HULLS]; // and where it lies; null: no copy

static void BuildCompactHulls() {
    const Model *world = sv.worldmodel;
    for (int h = 0; h < MAX_MAP_HULLS; h++) {
        sv_compacthullat[h] = nullptr;
        if (!world) continue;
        const Hull &hull = world->hulls[h];
        if (!hull.clipnodes || !hull.planes || hull.firstclip < 0 || hull.lastclip < hull.firstclip) continue;
        sv_compacthulls[h].assign((size_t)hull.lastclip + 1, CompactClipNode{});
        for (int i = hull.firstclip; i <= hull.lastclip; i++) {
            sv_compacthulls[h][i].plane = hull.planes[hull.clipnodes[i].planenum];
            sv_compacthulls[h][i].children[0] = hull.clipnodes[i].children[0];
            sv_compacthulls[h][i].children[1] = hull.clipnodes[i].children[1];
        }
        sv_compacthullof[h] = hull;
        sv_compacthullat[h] = &world->hulls[h];
    }
}

// The compact copy of this hull when it is one of the world's as it was when the level began.
static const CompactClipNode *CompactHullFor(const Hull *hull) {
    for (int h = 0; h < MAX_MAP_HULLS; h++) {
        const Hull &was = sv_compacthullof[h];
        if (hull == sv_compacthullat[h] && hull->clipnodes == was.clipnodes && hull->planes == was.planes &&
            hull->firstclip == was.firstclip && hull->lastclip == was.lastclip)
            return sv_compacthulls[h].data();
    }
    return nullptr;
}

template <typename Nodes>
static int HullPointContentsIn(const Nodes &nodes, const Hull *hull, int num, const vec3_t p) {
    while (num >= 0) {
        if (num < hull->firstclip || num > hull->lastclip)
            Host_Error("SV_HullPointContents: bad node number");
        const MapPlane *plane = nodes.Plane(num);
        const float d = (plane->type < 3 ? p[plane->type] : DotProduct(plane->normal, p)) - plane->dist;
        num = nodes.Child(num, d < 0 ? 1 : 0);
    }
    return num;
}

template <typename Nodes>
static int RecursiveHullCheckIn(const Nodes &nodes, const Hull *hull, int num, float p1f, float p2f,
                                const vec3_t p1, const vec3_t p2, TraceResult *trace) {
    if (num < 0) {
        if (num != CONTENTS_SOLID) {
            trace->allsolid = 0;
            if (num == CONTENTS_EMPTY)
                trace->inopen = 1;
            else
                trace->inwater = 1;
        } else {
            trace->startsolid = 1;
        }
        return 1;
    }
    if (num < hull->firstclip || num > hull->lastclip) Host_Error("SV_RecursiveHullCheck: bad node number");

    const MapPlane *plane = nodes.Plane(num);
    float t1, t2;
    if (plane->type < 3) {
        t1 = p1[plane->type] - plane->dist;
        t2 = p2[plane->type] - plane->dist;
    } else {
        t1 = DotProduct(plane->normal, p1) - plane->dist;
        t2 = DotProduct(plane->normal, p2) - plane->dist;
    }
    if (t1 >= 0 && t2 >= 0)
        return RecursiveHullCheckIn(nodes, hull, nodes.Child(num, 0), p1f, p2f, p1, p2, trace);
    if (t1 < 0 && t2 < 0)
        return RecursiveHullCheckIn(nodes, hull, nodes.Child(num, 1), p1f, p2f, p1, p2, trace);

    float frac = t1 < 0 ? (t1 + DIST_EPSILON) / (t1 - t2) : (t1 - DIST_EPSILON) / (t1 - t2);
    if (!(frac >= 0)) frac = 0; // also a NaN from a plane with no finite distance
    if (frac > 1) frac = 1;
    float midf = p1f + (p2f - p1f) * frac;
    vec3_t mid;
    for (int i = 0; i < 3; i++)
        mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    const int side = t1 < 0;

    if (!RecursiveHullCheckIn(nodes, hull, nodes.Child(num, side), p1f, midf, p1, mid, trace)) return 0;

    if (HullPointContentsIn(nodes, hull, nodes.Child(num, side ^ 1), mid) != CONTENTS_SOLID)
        return RecursiveHullCheckIn(nodes, hull, nodes.Child(num, side ^ 1), midf, p2f, mid, p2, trace);

    if (trace->allsolid) return 0; // never got out of the solid area

    if (!side) {
        VectorCopy(plane->normal, trace->plane.normal);
        trace->plane.dist = plane->dist;
    } else {
        for (int i = 0; i < 3; i++)
            trace->plane.normal[i] = -plane->normal[i];
        trace->plane.dist = -plane->dist;
    }

    while (HullPointContentsIn(nodes, hull, hull->firstclip, mid) == CONTENTS_SOLID) {
        // The crossing lies in solid through float error: back off toward the start.
        frac -= 0.1f;
        if (!(frac >= 0)) {
            trace->fraction = midf;
            VectorCopy(mid, trace->endpos);
            Con_DevPrint("backup past 0\n");
            return 0;
        }
        midf = p1f + (p2f - p1f) * frac;
        for (int i = 0; i < 3; i++)
            mid[i] = p1[i] + frac * (p2[i] - p1[i]);
    }
    trace->fraction = midf;
    VectorCopy(mid, trace->endpos);
    return 0;
}

int SV_HullPointContents(const Hull *hull, int num, const vec3_t p) {
    if (const CompactClipNode *c = CompactHullFor(hull))
        return HullPointContentsIn(CompactHullNodes{c}, hull, num, p);
    return HullPointContentsIn(PlainHullNodes{hull}, hull, num, p);
}

int SV_RecursiveHullCheck(const Hull *hull, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2,
                          TraceResult *trace) {
    if (const CompactClipNode *c = CompactHullFor(hull))
        return RecursiveHullCheckIn(CompactHullNodes{c}, hull, num, p1f, p2f, p1, p2, trace);
    return RecursiveHullCheckIn(PlainHullNodes{hull}, hull, num, p1f, p2f, p1, p2, trace);
}

int SV_PointContents(const vec3_t p) {
    if (!sv.worldmodel || sv.worldmodel->numnodes <= 0) return CONTENTS_SOLID;
    const Hull *hull = &sv.worldmodel->hulls[0];
    return SV_HullPointContents(hull, hull->firstclip, p);
}

// ---- clipping against entities ----

const Hull *SV_SelectEntityHull(edict *ent, const vec3_t mins, const vec3_t maxs, vec3_t offset) {
    const Hull *hull;
    if (EInt(ent, ENT_SOLID) == SOLID_BSP) {
        if (EInt(ent, ENT_MOVETYPE) != MOVETYPE_PUSH) Sys_FatalError("SOLID_BSP with a non bsp model");
        const int index = EInt(ent, ENT_MODELINDEX);
        // The index comes from a program's float: a value outside the table names no model.
        Model *model = index >= 0 && index < 256 ? sv.models[index] : nullptr;
        if (!model || model->type != mod_brush) Sys_FatalError("SOLID_BSP with a non bsp model");
        vec3_t size;
        VectorSubtract(maxs, mins, size);
        if (size[0] < 3)
            hull = &model->hulls[0];
        else if (size[0] <= 32)
            hull = size[2] < 33 ? &model->hulls[3] : &model->hulls[1];
        else
            hull = &model->hulls[2];
        VectorSubtract(hull->boxmins, mins, offset);
        VectorAdd(offset, EVec(ent, ENT_ORIGIN), offset);
    } else {
        const float *emins = EVec(ent, ENT_MINS), *emaxs = EVec(ent, ENT_MAXS);
        vec3_t hullmins, hullmaxs;
        VectorSubtract(emins, maxs, hullmins);
        VectorSubtract(emaxs, mins, hullmaxs);
        hull = HullForBox(hullmins, hullmaxs);
        VectorCopy(EVec(ent, ENT_ORIGIN), offset);
    }
    return hull;
}

static void StartTrace(TraceResult *trace, const vec3_t end) {
    std::memset(trace, 0, sizeof(*trace));
    trace->fraction = 1;
    trace->allsolid = 1;
    VectorCopy(end, trace->endpos);
}

TraceResult SV_ClipToEntity(edict *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                            const vec3_t end) {
    TraceResult trace;
    StartTrace(&trace, end);
    vec3_t offset, start_l, end_l;
    const Hull *hull = SV_SelectEntityHull(ent, mins, maxs, offset);
    VectorSubtract(start, offset, start_l);
    VectorSubtract(end, offset, end_l);

    const float *angles = EVec(ent, ENT_ANGLES);
    const bool rotated = EInt(ent, ENT_SOLID) == SOLID_BSP && (angles[0] || angles[1] || angles[2]);
    if (rotated) {
        vec3_t forward, right, up, temp;
        AnglesToVectors(angles, forward, right, up);
        VectorCopy(start_l, temp);
        start_l[0] = DotProduct(temp, forward);
        start_l[1] = -DotProduct(temp, right);
        start_l[2] = DotProduct(temp, up);
        VectorCopy(end_l, temp);
        end_l[0] = DotProduct(temp, forward);
        end_l[1] = -DotProduct(temp, right);
        end_l[2] = DotProduct(temp, up);
    }

    SV_RecursiveHullCheck(hull, hull->firstclip, 0, 1, start_l, end_l, &trace);

    if (rotated && trace.fraction != 1) {
        vec3_t a, forward, right, up, temp;
        for (int i = 0; i < 3; i++)
            a[i] = -angles[i];
        AnglesToVectors(a, forward, right, up);
        VectorCopy(trace.endpos, temp);
        trace.endpos[0] = DotProduct(temp, forward);
        trace.endpos[1] = -DotProduct(temp, right);
        trace.endpos[2] = DotProduct(temp, up);
        VectorCopy(trace.plane.normal, temp);
        trace.plane.normal[0] = DotProduct(temp, forward);
        trace.plane.normal[1] = -DotProduct(temp, right);
        trace.plane.normal[2] = DotProduct(temp, up);
    }

    if (trace.fraction != 1) VectorAdd(trace.endpos, offset, trace.endpos);
    if (trace.fraction < 1 || trace.startsolid) trace.ent = ent;

    TraceResult envtrace;
    StartTrace(&envtrace, end);
    LC_EnvClipTrace(mins, start, end, &envtrace);
    if (envtrace.fraction < 1 || envtrace.startsolid) {
        trace.fraction = envtrace.fraction;
        trace.ent = sv.edicts;
    }
    return trace;
}

namespace {
struct MoveClip {
    vec3_t boxmins, boxmaxs; // the swept bounds
    const float *mins, *maxs;
    vec3_t mins2, maxs2; // the missile-grown box
    const float *start, *end;
    TraceResult trace;
    int type;
    edict *passedict;
    bool onlyStartSolid; // the caller reads start-solid alone: the walk ends once it is set
};

bool ClipDone(const MoveClip *clip) {
    return clip->trace.allsolid || (clip->onlyStartSolid && clip->trace.startsolid);
}
} // namespace

// A node's solid entities in link order, taken in runs, so that their fields are fetched side by
// side rather than one after the other. Nothing in the clip changes any list.
enum { CLIP_RUN = 64 };

static int TakeRun(int head, int *cursor, int *run) {
    int n = 0;
    int e = *cursor;
    for (; e != head && n < CLIP_RUN; e = sv_solidlinks[e].next) {
        run[n++] = e;
        __builtin_prefetch(pr_edictwords + (size_t)e * (size_t)pr_edictfields);
    }
    *cursor = e;
    return n;
}

static void SV_ClipAgainstArea(AreaNode *node, MoveClip *clip) {
    const int32_t passvalue = clip->passedict ? EDICT_TO_PROG(clip->passedict) : -1;
    int run[CLIP_RUN];
    for (;;) {
        const int head = SolidHead(node);
        int cursor = sv_solidlinks[head].next;
        for (int n; (n = TakeRun(head, &cursor, run)) > 0;)
            for (int r = 0; r < n; r++) {
                edict *touch = sv.edicts + run[r];
                const PrWord *tv = pr_edictwords + (size_t)run[r] * (size_t)pr_edictfields;
                const int solid = Q_FloatToInt(tv[ENT_SOLID].f);
                if (solid == SOLID_NOT || touch == clip->passedict) continue;
                if (solid == SOLID_TRIGGER) Host_Error("Trigger in clipping list");
                if (clip->type == MOVE_NOMONSTERS && solid != SOLID_BSP) continue;
                if (BoxesApart(clip->boxmins, clip->boxmaxs, &tv[ENT_ABSMIN].f, &tv[ENT_ABSMAX].f)) continue;
                if (clip->passedict) {
                    if (EFloat(clip->passedict, ENT_SIZE) != 0 && EFloat(touch, ENT_SIZE) == 0) continue;
                    if (EV(touch)[ENT_OWNER].i == passvalue) continue;
                    if (EV(clip->passedict)[ENT_OWNER].i == EDICT_TO_PROG(touch)) continue;
                    const int passsolid = EInt(clip->passedict, ENT_SOLID);
                    if (passsolid == SOLID_CORPSE && (solid == SOLID_SLIDEBOX || solid == SOLID_CORPSE))
                        continue;
                    if (passsolid == SOLID_SLIDEBOX && solid == SOLID_CORPSE) continue;
                }
                TraceResult trace;
                if (EInt(touch, ENT_FLAGS) & FL_MONSTER)
                    trace = SV_ClipToEntity(touch, clip->start, clip->mins2, clip->maxs2, clip->end);
                else
                    trace = SV_ClipToEntity(touch, clip->start, clip->mins, clip->maxs, clip->end);
                if (trace.allsolid) {
                    clip->trace = trace;
                    return;
                }
                if (trace.startsolid || trace.fraction < clip->trace.fraction) {
                    const int wasstuck = clip->trace.startsolid;
                    clip->trace = trace;
                    if (wasstuck) clip->trace.startsolid = 1;
                    if (clip->onlyStartSolid && clip->trace.startsolid) return;
                }
            }
        if (node->axis == -1) return;
        if (clip->boxmaxs[node->axis] > node->dist) {
            if (clip->boxmins[node->axis] < node->dist) {
                SV_ClipAgainstArea(node->children[1], clip);
                if (ClipDone(clip)) return;
            }
            node = node->children[0];
        } else if (clip->boxmins[node->axis] < node->dist) {
            node = node->children[1];
        } else {
            return;
        }
        if (ClipDone(clip)) return;
    }
}

static void SV_SweptBounds(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                           vec3_t boxmins, vec3_t boxmaxs) {
    for (int i = 0; i < 3; i++) {
        if (end[i] > start[i]) {
            boxmins[i] = start[i] + mins[i] - 1;
            boxmaxs[i] = end[i] + maxs[i] + 1;
        } else {
            boxmins[i] = end[i] + mins[i] - 1;
            boxmaxs[i] = start[i] + maxs[i] + 1;
        }
    }
}

static TraceResult TraceMove(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                             int type, edict *passedict, bool onlyStartSolid) {
    MoveClip clip;
    std::memset(&clip, 0, sizeof(clip));
    clip.onlyStartSolid = onlyStartSolid;
    clip.trace = SV_ClipToEntity(sv.edicts, start, mins, maxs, end);
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    clip.type = type;
    clip.passedict = passedict;
    if (type == MOVE_MISSILE) {
        for (int i = 0; i < 3; i++) {
            clip.mins2[i] = mins[i] - 15;
            clip.maxs2[i] = maxs[i] + 15;
        }
    } else {
        VectorCopy(mins, clip.mins2);
        VectorCopy(maxs, clip.maxs2);
    }
    SV_SweptBounds(start, clip.mins2, clip.maxs2, end, clip.boxmins, clip.boxmaxs);
    if (sv_numareanodes && !ClipDone(&clip)) SV_ClipAgainstArea(sv_areanodes, &clip);
    return clip.trace;
}

TraceResult SV_TraceMove(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int type,
                         edict *passedict) {
    return TraceMove(start, mins, maxs, end, type, passedict, false);
}

// The un-stick search runs this up to 865 times for one player in one frame: the walk over the
// entities stops at the first that the box starts in, as nothing after it can change the answer.
edict *SV_EntityStuckTest(edict *ent) {
    const float *origin = EVec(ent, ENT_ORIGIN);
    TraceResult trace =
        TraceMove(origin, EVec(ent, ENT_MINS), EVec(ent, ENT_MAXS), origin, MOVE_NORMAL, ent, true);
    return trace.startsolid ? sv.edicts : nullptr;
}
