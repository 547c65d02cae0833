// MD3 models: drawn unlit, frame by frame, with the entity's alpha.
#pragma once
#include "core.h"
#include "model/md3.h"

struct ClientEntity;

void R_DrawMD3Entity(ClientEntity *ent);
