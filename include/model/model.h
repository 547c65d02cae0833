// The model cache and the records of a loaded map: one fixed table of Model records found by name,
// loaded on demand and dispatched by the file's first word.
#pragma once
#include "core.h"

struct Pic;
struct SurfacePoly;
struct BrushTexture;
struct BrushSurface;
struct MapNode;

enum ModelType { mod_brush = 0, mod_sprite = 1, mod_alias = 2, mod_picture = 3, mod_md3 = 4 };

enum {
    MAX_MOD_KNOWN = 2048,
    MAX_MAP_HULLS = 4,
    MOD_VISROW_BYTES = 4096,
    // The all-visible row has 4095 bytes of 0xFF, so a map may have at most this many leaves.
    MOD_MAX_LEAVES = 4095 * 8,
    MOD_MAX_TREE_DEPTH = 4096, // deeper render or clip trees are refused at load
};

// Surface flags.
enum {
    SURF_PLANEBACK = 0x02,
    SURF_DRAWSKY = 0x04,
    SURF_DRAWTURB = 0x10,
    SURF_NOLIGHTMAP = 0x20,
    SURF_UNDERWATER = 0x80,
    SURF_GRX = 0x100,
    SURF_MIRROR = 0x8000,
};

// Leaf contents.
enum {
    CONTENTS_EMPTY = -1,
    CONTENTS_SOLID = -2,
    CONTENTS_WATER = -3,
    CONTENTS_SLIME = -4,
    CONTENTS_LAVA = -5,
    CONTENTS_SKY = -6,
};

struct MapEdge {
    uint16_t v[2];
};

struct BrushTexture {
    char name[17]; // up to 16 characters, lower-cased, zero-filled, always terminated
    int width, height;
    int texnum;
    int animcycle, animstart, animend;
    BrushTexture *animnext;
    BrushTexture *animalt;
    int fbtexnum;
    int hasalpha;
    int scriptindex;
    int waterfx, lavafx, telefx, skylight, skyrain, skysnow, nodraw;
    int fxcolor[3];
};

struct TexProjection {
    float axes[2][4];
    float mipbias;
    BrushTexture *texture;
    int flags;
};

struct BrushSurface {
    int vismark;
    MapPlane *plane;
    int flags;
    int firstedge, numedges;
    int16_t texturemins[2], extents[2];
    int lightmaps, lightmapt;
    SurfacePoly *polys;
    BrushSurface *chain;
    TexProjection *texproj;
    int dlightframe;
    int lightvisit;
    uint32_t dlightbits;
    int lightblock;
    byte styles[4];
    int cachedlight[4];
    int cacheddlight;
    byte *samples;
};

// A node and a leaf share their first six fields, so a walk can test contents on either.
struct MapNode {
    int contents; // 0 for a node
    int vismark;
    float mins[3], maxs[3];
    MapNode *parent;
    MapPlane *plane;
    MapNode *children[2]; // a node or a leaf (contents < 0)
    uint16_t firstsurface, numsurfaces;
};

struct EntityFragment;

struct MapLeaf {
    int contents; // negative
    int vismark;
    float mins[3], maxs[3];
    MapNode *parent;
    byte *visrow; // compressed visibility row, null for none
    EntityFragment *efrags;
    BrushSurface **marksurfaces;
    int nummarksurfaces;
    byte ambient[4];
};

struct ClipNode {
    int planenum;
    int16_t children[2]; // a negative child is a contents value
};

struct Hull {
    ClipNode *clipnodes;
    MapPlane *planes;
    int firstclip;
    int lastclip;
    float boxmins[3], boxmaxs[3], boxsize[3];
};

struct Submodel {
    float mins[3], maxs[3], origin[3];
    int headnode[MAX_MAP_HULLS];
    int visleafs;
    int firstface, numfaces;
};

// Trivially copyable: a map's submodel records are copies of the map's record.
struct Model {
    char name[256];
    int pendingload;
    int type;
    int aliasformat;
    int numframes;
    int framesync;
    float glowsize;
    float glowcolor[3];
    int noshadow;
    int fullbright;
    int drawbody;
    int flags;
    float mins[3], maxs[3];
    float radius;
    int effectkind;
    int effectvalues[3];
    int effectparam;
    int builtinfx;
    int scriptfx[25];
    int footfx;
    int vorefx;
    int lightfx;
    int haseffects;
    int wallsmoke;
    int flies;
    int fxsubkind;
    Pic *pic;

    // brush models
    int bsp30;
    int modelfirstsurface, modelnumsurfaces;
    int numsubmodels;
    Submodel *submodels;
    int numplanes;
    MapPlane *planes;
    int numleaves; // a submodel: its visible-leaf count
    MapLeaf *leaves;
    int numleafrecords; // records in `leaves`: a leaf walk stops here, whatever numleaves says
    int numvertices;    // -1: a map refused for its version
    float (*vertices)[3];
    int numedges;
    MapEdge *edges;
    int numnodes;
    MapNode *nodes;
    int numtexprojs;
    TexProjection *texprojs;
    int numsurfaces;
    BrushSurface *surfaces;
    int numedgerefs;
    int *edgerefs;
    int numclipnodes;
    ClipNode *clipnodes;
    int nummarksurfaces;
    BrushSurface **marksurfaces;
    Hull hulls[MAX_MAP_HULLS];
    int numtextures;
    BrushTexture **textures;
    byte *visrows;
    int visrowsize; // bytes of the visibility lump, so a row read stops at its end
    byte *lightsamples;
    int lightsize; // bytes of light samples (3 per sample)
    char *entitytext;

    CacheUser cache; // alias, MD2 and MD3 data
};

extern Model mod_known[MAX_MOD_KNOWN];
extern int mod_numknown;
extern Model *loadmodel;
extern char loadname[32];
extern byte mod_novis[MOD_VISROW_BYTES];
extern Cvar gl_subdivide_size;
extern BrushTexture *r_notexture_mip; // the checkerboard (R_BuildNoTexture)
extern byte *r_notexture_pixels;      // its 16 x 16 level 0 pixels

void Mod_Init();
void Mod_MarkForReload(); // at a level change: every model whose data is not cache-backed
Model *Mod_NameSlot(const char *name);
Model *Mod_NumForName(Model *model, int crash);
Model *Mod_ForName(const char *name, int crash); // Mod_NameSlot then Mod_NumForName
void *Mod_Extradata(Model *model);
MapLeaf *Mod_PointInLeaf(const float *point, Model *model);
byte *Mod_ExpandVisRow(const byte *row, Model *model);
float Mod_BoundsRadius(const float *mins, const float *maxs);
void Mod_Mcache_f();
// Clears the whole table (tests and fuzzing load many maps in one process).
void Mod_ClearAll();

void Mod_LoadBrushModel(Model *model, const byte *buffer, int length);
void Mod_LinkNodeParents(MapNode *node, MapNode *parent);
void R_BuildNoTexture();
