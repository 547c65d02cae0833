// Alias models (MDL): the drawer with interpolated poses, shading, fullbright layers, glows and
// shadows.
#pragma once
#include "core.h"
#include "model/alias.h"

struct ClientEntity;

constexpr int ALIAS_SHADE_ROWS = 16;

// The shading factors by yaw bucket and normal index: the first copy for MDL, the second for MD2.
extern float r_aliasShadeDots[ALIAS_SHADE_ROWS][256];
extern float r_z2ShadeDots[ALIAS_SHADE_ROWS][256];
// The lighting of the alias entity being drawn: its colour, the two shading rows and the weight
// that moves the first towards the second.
extern vec3_t r_shadelight;
extern const float *r_shadedots, *r_shadedots2;
extern float r_shadeweight;

void R_DrawAliasEntity(ClientEntity *ent, int worldflag);
void GL_DrawAliasBlendedFrame(int frame, AliasHeader *header, ClientEntity *ent);
void R_DrawAliasBlendedShadow(AliasHeader *header, int pose1, int pose2, ClientEntity *ent);
