// Sprite models: drawn as one quad facing the viewer or turned with the entity.
#pragma once
#include "core.h"
#include "model/sprite.h"

struct ClientEntity;

SpriteFrame *R_PickSpriteFrame(ClientEntity *ent);
void R_DrawSpriteEntity(ClientEntity *ent);
