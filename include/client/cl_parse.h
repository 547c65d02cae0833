// The client's shared entity, light and effect tables and the server-message parser.
#pragma once
#include "client/client.h"

extern ClientEntity cl_entities[MAX_EDICTS_CL];
extern ClientEntity cl_static_entities[MAX_STATIC_ENTITIES];
extern ClientEntity cl_effect_entities[MAX_EFFECT_ENTITIES];
extern int cl_numeffects;
extern ClientEntity *cl_visedicts[MAX_VISEDICTS];
extern int cl_numvisedicts;
extern LightStyle cl_lightstyle[CL_MAX_LIGHTSTYLES];
extern DynamicLight cl_dlights[MAX_DLIGHTS];
extern EntityFragment cl_efrags[MAX_EFRAGS];

extern Cvar cl_shownet;

// The largest code the parser knows and the one protocol it speaks.
enum : int { CL_SVC_LAST = 45, CL_PROTOCOL_VERSION = 15 };

void CL_ParseServerMessage();
ClientEntity *CL_EntityNum(int num);
DynamicLight *CL_NewDynamicLight(int key);
void CL_FadeDynamicLights();
void CL_NewTranslation(int slot);
void CL_KeepaliveMessage();
void CL_ClearForNewMap();
void CL_ApplyWorldspawnKeys(const char *entitytext);
// Whether a model name from the server may take a slot of the model table: the table knows it
// already, or a file stands behind it. The table's overflow is fatal, so names of nothing never get
// one.
bool CL_ModelNameUsable(const char *name);
// The client's sound for a server sound-precache index (null when it has none).
struct sfx_t;
sfx_t *CL_SoundForPrecacheIndex(int index);
// The sky box name chosen by the worldspawn keys (empty for none).
extern char cl_skyboxname[64];
