// The 3D renderer: start-up and level reset, the scene order and the view, the brush surfaces and
// their lightmaps, the light styles, dynamic lights, light sampling and entity fragments.
#pragma once
#include "core.h"

struct Model;
struct MapLeaf;
struct MapNode;
struct BrushSurface;
struct BrushTexture;
struct ClientEntity;
struct DynamicLight;
struct Pic;

// One polygon of a surface: position, texture s and t, lightmap s and t per vertex.
enum { SURFPOLY_VERTEX_FLOATS = 7 };
struct SurfacePoly {
    SurfacePoly *next;
    SurfacePoly *chain;
    int numverts;
    int flags;
    float verts[1][SURFPOLY_VERTEX_FLOATS]; // numverts of them
};

// ---- start-up, level reset, skins (gl_rmisc.cpp) ----
extern Cvar *const r_cvarTable[];
extern const int r_cvarCount;
enum { MAX_PLAYER_SKINS = 16 };
extern int playertextures; // the first of the 16 player-skin texture numbers
extern ClientEntity r_worldentity;

void R_Startup();
void R_PrepareNewMap();
void R_TranslateSkin(int playerslot);
// The translation of a scoreboard colour byte: every index to itself but the shirt and pants rows.
void R_BuildTranslation(int colors, byte translation[256]);
void R_TimeRefresh_f();

// ---- the scene (gl_rmain.cpp) ----
// The view of the current frame, filled by the client's view code, and the 3D view it draws.
struct ViewSetup {
    int vrect_x, vrect_y, vrect_width, vrect_height;
    vec3_t origin;
    vec3_t angles; // pitch, yaw, roll in degrees
    float fovx, fovy;
};
extern ViewSetup r_refdef;
// A line trace through the first hull of the client's world model: the fraction, the impact point
// (the end when nothing is hit) and the plane normal.
float CL_TraceLineWorld(const vec3_t end, vec3_t impact, vec3_t normal, const vec3_t start);
extern vec3_t viewpos, viewforward, viewright, viewup;
extern MapLeaf *r_viewleaf, *r_oldviewleaf;
extern int r_framecount, r_visframecount;
extern MapPlane r_frustum[4];
extern float r_worldmatrix[16];
extern float r_depthmin, r_depthmax;
extern int r_mirrorvisible, r_inmirror;
extern BrushSurface *r_mirrorchain;
extern ClientEntity *currententity;
extern int c_brush_polys, c_alias_polys;
extern vec3_t r_sunoffset;

void R_RenderView();
void R_DrawScene();
void R_DrawEntityPass(int inliquid);
void R_EntityEffects(ClientEntity *ent);
// Replaces the drawing of each entity the passes pick (tests); null by default.
extern void (*r_drawEntityHook)(ClientEntity *ent);
int R_BoxOutsideFrustum(const vec3_t mins, const vec3_t maxs);
int R_LineClear(const vec3_t start, const vec3_t end);
void R_ApplyEntityTransform(ClientEntity *ent, int yawonly);
void R_ApplyInterpolatedTransform(ClientEntity *ent, int yawonly);
void R_BuildFrustum();
void R_FlagPvsLeaves();
void R_ConfigureGLView();
void R_ScreenBlend();

// ---- brush surfaces and lightmaps (gl_rsurf.cpp) ----
enum { LIGHTMAP_BLOCKS = 512, LIGHTMAP_SIZE = 128 };
extern int lightmap_textures; // the first of the 512 block texture numbers, 0 until reserved
extern byte lightmap_data[LIGHTMAP_BLOCKS][LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4];
extern int lightmap_columns[LIGHTMAP_BLOCKS][LIGHTMAP_SIZE];
struct LightmapRect {
    int l, t, w, h;
};
extern int lightmap_modified[LIGHTMAP_BLOCKS];
extern LightmapRect lightmap_rects[LIGHTMAP_BLOCKS];
extern BrushSurface *r_skychain, *r_liquidchain;
extern int r_wireframePass;

void R_DrawWorldModel();
void R_WalkWorldNodes(MapNode *node);
void R_DrawBrushEntity(ClientEntity *ent);
void R_DrawLiquidSurfaces();
void R_BuildMapLightmaps();
void R_QueueSurfaceLightmap(BrushSurface *surf);
void R_ComposeLightmap(BrushSurface *surf, byte *dest, int stride);
void R_AccumulateDlights(BrushSurface *surf);
int AllocBlock(int w, int h, int *x, int *y);
void R_MakeSurfacePolygon(BrushSurface *surf);
BrushTexture *R_TextureAnimation(BrushTexture *base);
void R_DrawSurfacePoly(BrushSurface *surf);
// The texture-script stages of a surface whose texture has a script, in place of its plain draw.
void R_DrawScriptedSurfacePoly(BrushSurface *surf, BrushTexture *texture);
void R_DrawSurfaceTwoPass(BrushSurface *surf);
void R_DrawPolyOutline(SurfacePoly *poly);
void R_DrawScriptedQuad(Pic *pic, int x, int y, int script);

// ---- lighting and entity fragments (gl_rlight.cpp) ----
extern int d_lightstylevalue[256];
extern int r_dlightvisit;
struct LightSample {
    vec3_t color;
    vec3_t point;
    MapPlane *plane;
};
extern LightSample r_lightsample;

void R_AnimateLightStyles();
void R_SpreadDlights();
void R_SpreadOneDlight(DynamicLight *light, int bit, Model *world);
void R_FlagDlightSurfaces(DynamicLight *light, int bit, MapNode *node);
void R_LightAtPoint(const vec3_t point);
int R_SampleLightRecursive(vec3_t color, MapNode *node, const vec3_t start, const vec3_t end);
void R_AttachEfrags(ClientEntity *ent);
void R_DetachEfrags(ClientEntity *ent);
void R_StoreEfrags(struct EntityFragment **list);
