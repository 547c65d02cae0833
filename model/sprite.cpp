// Sprite models: the loader keeps the frames on the hunk and hands each picture to the renderer, an
// external image first.
#include "model.h"
#include "model/mod_render.h"
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Every read of the file goes through here: a short file is a recoverable error, never a read past
// its end.
struct SprReader {
    const byte *data;
    int length;
    int pos;
    const char *name;
    void Need(int64_t n) const {
        if (n < 0 || pos + n > length) Host_Error("Mod_LoadSpriteModel: %s is truncated", name);
    }
    int32_t I32() {
        Need(4);
        const byte *p = data + pos;
        pos += 4;
        return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    }
    float F32() {
        const int32_t w = I32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    const byte *Bytes(int64_t n) {
        Need(n);
        const byte *p = data + pos;
        pos += (int)n;
        return p;
    }
};

struct SpriteLoad {
    Model *mod;
    SprReader in;
};

enum { PICTURE_HEADER_BYTES = 16 };

SpriteFrame *Mod_ReadSpriteFrame(SpriteLoad &L, int texnum) {
    const int32_t originx = L.in.I32(), originy = L.in.I32();
    const int32_t width = L.in.I32(), height = L.in.I32();
    if (width < 1 || height < 1 || width > SPRITE_MAX_SIDE || height > SPRITE_MAX_SIDE)
        Host_Error("Mod_LoadSpriteModel: %s has a picture of bad size %ix%i", L.mod->name, width, height);
    const byte *pixels = L.in.Bytes((int64_t)width * height);

    auto *frame = static_cast<SpriteFrame *>(Hunk_AllocName((int)sizeof(SpriteFrame), loadname));
    frame->width = width;
    frame->height = height;
    frame->up = (float)originy;
    frame->down = (float)((int64_t)originy - height);
    frame->left = (float)originx;
    frame->right = (float)((int64_t)width + originx);

    char stem[256];
    std::snprintf(stem, sizeof(stem), "%s", L.mod->name);
    if (char *dot = std::strchr(stem, '.')) *dot = 0;
    char name[320];
    std::snprintf(name, sizeof(name), "%s_%i", stem, texnum);
    frame->texnum = ModR_LoadImageTexture(name, 0, 1);
    if (!frame->texnum) {
        std::snprintf(name, sizeof(name), "%s_%i", L.mod->name, texnum);
        frame->texnum = ModR_LoadTexture(name, width, height, pixels, 1, 1, 1);
    }
    return frame;
}

SpriteGroup *Mod_LoadSpriteGroup(SpriteLoad &L, int framenum) {
    const int32_t count = L.in.I32();
    // A group without pictures has no last interval to cycle by.
    if (count < 1) Host_Error("Mod_LoadSpriteGroup: %s has a group of %d pictures", L.mod->name, count);
    L.in.Need((4 + (int64_t)PICTURE_HEADER_BYTES) * count);
    auto *group = static_cast<SpriteGroup *>(Hunk_AllocName(
        (int)(offsetof(SpriteGroup, frames) + sizeof(SpriteFrame *) * (size_t)count), loadname));
    group->numframes = count;
    group->intervals = static_cast<float *>(Hunk_AllocName((int)(4 * count), loadname));
    for (int j = 0; j < count; j++) {
        const float interval = L.in.F32();
        if (!(interval > 0)) Host_Error("Mod_LoadSpriteGroup: interval<=0");
        group->intervals[j] = interval;
    }
    for (int j = 0; j < count; j++)
        group->frames[j] = Mod_ReadSpriteFrame(L, framenum * 100 + j);
    return group;
}

} // namespace

void Mod_LoadSpriteModel(Model *model, const byte *buffer, int length) {
    SpriteLoad L = {model, SprReader{buffer, length, 0, model->name}};
    SprReader &in = L.in;
    in.Need(SPRITE_HEADER_BYTES);
    in.Bytes(4);
    const int32_t version = in.I32();
    if (version != SPRITE_VERSION)
        Sys_FatalError("%s has wrong version number (%i should be %i)", model->name, version, SPRITE_VERSION);
    const int32_t type = in.I32();
    in.F32(); // the bounding radius
    const int32_t width = in.I32(), height = in.I32();
    const int32_t numframes = in.I32();
    const float beamlength = in.F32();
    const int32_t synctype = in.I32();
    if (numframes <= 0) Host_Error("Mod_LoadSpriteModel: Invalid # of frames: %d\n", numframes);
    // Every frame needs at least its type word and a picture header: more frames than that are short.
    in.Need((4 + (int64_t)PICTURE_HEADER_BYTES) * numframes);

    auto *sprite = static_cast<SpriteModel *>(Hunk_AllocName(
        (int)(offsetof(SpriteModel, frames) + sizeof(SpriteFrameDesc) * (size_t)numframes), loadname));
    sprite->type = type;
    sprite->maxwidth = width;
    sprite->maxheight = height;
    sprite->numframes = numframes;
    sprite->beamlength = beamlength;
    // A hunk pointer, not a cache block: the cache never sees it. A block of an earlier load of
    // another kind under this name goes back to the cache first.
    if (model->cache.data && (model->type == mod_alias || model->type == mod_md3)) Cache_Free(&model->cache);
    model->cache.data = sprite;
    model->framesync = synctype;
    const float w = (float)(width / 2), h = (float)(height / 2);
    model->mins[0] = model->mins[1] = -w;
    model->mins[2] = -h;
    model->maxs[0] = model->maxs[1] = w;
    model->maxs[2] = h;
    model->numframes = numframes;

    for (int i = 0; i < numframes; i++) {
        const int32_t frametype = in.I32();
        sprite->frames[i].type = frametype;
        if (frametype == 0)
            sprite->frames[i].frameptr = Mod_ReadSpriteFrame(L, i);
        else
            sprite->frames[i].frameptr = Mod_LoadSpriteGroup(L, i);
    }
    model->type = mod_sprite;
}
