// MD2 models: the frame drawer the alias drawer hands MD2 entities to, with its frame interpolation
// and projected shadow.
#pragma once
#include "core.h"
#include "model/md2.h"

struct ClientEntity;

// Interpolation state, drawing and shadow of an MD2 entity, inside the entity's transform.
void R_SetupZ2AliasFrame(ClientEntity *ent, int frame, void *data);
void R_DrawZ2AliasFrame(const Z2Model *h, ClientEntity *ent, int prevframe, int curframe, float blend);
void R_DrawZ2AliasShadow(ClientEntity *ent, const Z2Model *h, int prevframe, int curframe, float blend);
