// Sprite models: flat pictures kept on the hunk, one texture per picture.
#pragma once
#include "core.h"

struct Model;

enum {
    SPRITE_VERSION = 1,
    SPRITE_HEADER_BYTES = 36,
    SPR_ORIENTED = 3,       // turned by the entity's angles; every other type faces the view
    SPRITE_MAX_SIDE = 8192, // the largest picture side the renderer takes
};

struct SpriteFrame {
    int width, height;
    float up, down, left, right;
    int texnum;
};

struct SpriteGroup {
    int numframes;
    float *intervals;       // when each picture ends within the cycle; the last is the cycle length
    SpriteFrame *frames[1]; // numframes of them
};

struct SpriteFrameDesc {
    int type;       // 0 a single picture, any other value a group
    void *frameptr; // SpriteFrame or SpriteGroup
};

// On the hunk; the model's cache data points here (never looked up in the cache).
struct SpriteModel {
    int type;
    int maxwidth, maxheight;
    int numframes;
    float beamlength;
    SpriteFrameDesc frames[1]; // numframes of them
};

void Mod_LoadSpriteModel(Model *model, const byte *buffer, int length);
