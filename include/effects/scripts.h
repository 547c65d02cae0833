// Model and texture render scripts: "scripts/models.txt" attaches automatic effects, a corona, effect
// values, flags, full brightness and shadow suppression to models by name; "scripts/textures.txt"
// attaches drawing stages (replacement texture, scrolling, warps, animation frames, detail, grass,
// caustics, blending, chained stages) to textures by name. Both are read once at start-up.
#pragma once
#include "core.h"

struct Model;

enum {
    SCRIPT_MAX_ENTRIES = 512, // entry 0 is never filled
    SCRIPT_MAX_FRAMES = 20,
};

struct ModelScript {
    char name[56];
    int corona;
    int coronasize;
    int scriptfx[25]; // the order of Model::scriptfx; indexes 0 and 1 are never set
    int footfx, vorefx, lightfx, wallsmoke, flies;
    float effects[3];
    int flags;
    int fullbright, noshadow;
};

struct TextureScript {
    char name[56];
    char mapname[60]; // the entry's own name once applied, when no "map" keyword gave one
    int maptexnum;
    float texscale;
    int usemap, turb, scroll, turbvert, anim, grass, grass2;
    char grassname[255], grass2name[255];
    float grassdensity, grass2density;
    Model *grassmodel, *grass2model;
    int detail;
    char detailname[256];
    int detailtexnum;
    int detailscale;
    int smokefire;
    int water;
    float turbamp, turbdiv, turbvertamount;
    float scrolls, scrollt;
    float alpha;
    int blendfunc;
    int envmap;
    float frametime; // at least 0.001: the animation divides by it
    int framecount;  // 0..SCRIPT_MAX_FRAMES
    char framenames[SCRIPT_MAX_FRAMES][56];
    int frametexnums[SCRIPT_MAX_FRAMES];
    double lastframetime;
    int curframe;
    int nextstage; // index of the chained script, 0 none; never leads back into its own chain
    char nextstagename[60];
};

extern ModelScript r_modelscripts[SCRIPT_MAX_ENTRIES];
extern TextureScript r_texturescripts[SCRIPT_MAX_ENTRIES];
extern int r_nummodelscripts;   // entries filled, from 1
extern int r_numtexturescripts; // entries filled, from 1

void R_LoadTextureScripts();
void R_LoadModelScripts();
// The readers of the two files' text (exactly `size` bytes, no terminator needed); each clears its
// table first. The loaders above find the file and hand its bytes here.
void R_ParseTextureScripts(const char *text, size_t size);
void R_ParseModelScripts(const char *text, size_t size);

// Applies the model's entry, if any, to the record; the entry's index or 0.
int R_ApplyModelScript(Model *model, const char *name);
void R_CopyModelScript(Model *model, int index);
// The index of the texture's entry (0 for none), applied (its images and models loaded, its stages
// chained) on every look-up.
int R_FindTextureScript(const char *name);
void R_ApplyTextureScript(int index);

// The operations the surface and picture drawing apply per vertex and per stage, at the host's real
// time: a coordinate scrolled, waved and scaled by the script (unchanged for no script), and the GL
// number of the animation's current frame (0 without frames).
float R_ScriptWarpS(int index, float s);
float R_ScriptWarpT(int index, float t);
int R_ScriptAnimFrame(int index);
