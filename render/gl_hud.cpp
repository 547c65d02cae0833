// HUD picture slots and their messages.
#include "render/hud.h"
#include "client/menu_overlay.h"
#include "render/draw.h"
#include "render/vid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps a fixed table of HUD slots and draws the active ones in HUD_DrawAll. Message parsers read
// their fields, turn the position into screen pixels with HUD_AlignPosition and then find a slot
// by tag. One-shot items and the loadhud command take a free slot and are placed by
// HUD_PlaceBySize, which hands its result over through hudx and hudy. A slot is free when active
// is 0; its other fields then still hold old values, so whoever takes it must set those its kind
// uses.
HudSlot hud_slots[HUD_MAX_SLOTS];
int hudx, hudy;

namespace {

// Size must be at least 1, since size - 1 would wrap at 0. A null source copies as an empty
// string, and the result is always terminated: a 16-byte buffer takes at most 15 characters.
void CopyCut(char *dest, size_t size, const char *src) {
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

// Drops the fraction toward zero before converting, so -3.7 becomes -3 and the integer conversion
// is given an already whole value.
int Trunc(double v) {
    return Q_FloatToInt(std::trunc(v));
}

int FirstFree() {
    for (int i = 0; i < HUD_MAX_SLOTS; i++)
        if (!hud_slots[i].active) return i;
    return -1;
}

// The show messages reuse the slot of an active tag, else take the first free one.
int SlotForTag(const char *tag) {
    // The search text is cut to the length of the stored tags. Without this an overlong tag would
    // never match its own slot; tags that differ only past the cut count as the same tag.
    char cut[HUD_TAG_SIZE];
    CopyCut(cut, sizeof(cut), tag);
    int firstFree = -1;
    for (int i = 0; i < HUD_MAX_SLOTS; i++) {
        // The scan can't stop at the first free slot, because the active slot with this tag may
        // come after it.
        if (hud_slots[i].active) {
            if (!std::strcmp(hud_slots[i].tag, cut)) return i;
        } else if (firstFree < 0) {
            firstFree = i;
        }
    }
    return firstFree;
}

HudSlot *ActiveWithTag(const char *tag) {
    char cut[HUD_TAG_SIZE];
    CopyCut(cut, sizeof(cut), tag);
    for (auto &slot : hud_slots)
        if (slot.active && !std::strcmp(slot.tag, cut)) return &slot;
    return nullptr;
}

// Readers hand out one shared string buffer: each string is copied before the next read.
struct TextCopy {
    char text[1024];
    TextCopy() { CopyCut(text, sizeof(text), MSG_GetString()); }
};

// The show messages' slot: the tag's own or the first free one; null when the table is full.
HudSlot *ShowInSlot(const char *tag, const char *picture, float x, float y, int kind) {
    int i = SlotForTag(tag);
    if (i < 0) return nullptr;
    HudSlot &s = hud_slots[i];
    s.active = 1;
    CopyCut(s.tag, sizeof(s.tag), tag);
    CopyCut(s.picture, sizeof(s.picture), picture);
    s.x = Trunc(x);
    s.y = Trunc(y);
    s.kind = kind;
    // The slot may last have held a one-shot item. Clearing the flag keeps this picture up until
    // it is hidden, unloaded or cleared.
    s.one_shot = 0;
    return &s;
}

int DecimalArg(int index) {
    // Text that is no number gives 0. Where long is wider than int, the two tests pin the value to
    // the int range before the cast; the minimum is written as a subtraction because its positive
    // counterpart doesn't fit an int.
    long v = std::strtol(Cmd_ArgAt(index), nullptr, 10);
    if (v > 0x7fffffff) v = 0x7fffffff;
    if (v < -0x7fffffff - 1) v = -0x7fffffff - 1;
    return (int)v;
}

} // namespace

// Rewrites the position in place. The mode picks the edge or centre each axis is measured from,
// and a mode outside 1 to 8 leaves it measured from the top left. The size of the picture plays no
// part here.
void HUD_AlignPosition(float *x, float *y, int mode) {
    const float w = (float)vid.width, h = (float)vid.height;
    const float hw = (float)Trunc(w * 0.5), hh = (float)Trunc(h * 0.5);
    switch (mode) {
    case 1: *x = w - *x; break;
    case 2: *y = h - *y; break;
    case 3:
        *x = w - *x;
        *y = h - *y;
        break;
    // On the centred axes 8000 stands for the middle of the screen: at width 640, x 8010 becomes
    // 330 and x 7990 becomes 310.
    case 4:
        *x = *x - 8000 + hw;
        *y = *y - 8000 + hh;
        break;
    case 5: *x = *x - 8000 + hw; break;
    case 6:
        *x = *x - 8000 + hw;
        *y = h - *y;
        break;
    case 7: *y = *y - 8000 + hh; break;
    case 8:
        *x = w - *x;
        *y = *y - 8000 + hh;
        break;
    default: break;
    }
}

// Takes the origin code from p[2] and uses the same eight anchors as HUD_AlignPosition, but counts
// the picture's size and centres on 2000. With width 640 and a picture 64 wide, origin 1 and x 10
// give 566, which leaves 10 pixels at the right; origin 4 and x 2000 give 288, which is centred. A
// null picture counts as 0 by 0.
void HUD_PlaceBySize(const vec3_t p, const Pic *pic) {
    const double W = vid.width, H = vid.height;
    const double hw = Trunc(W * 0.5), hh = Trunc(H * 0.5);
    const double x = p[0], y = p[1];
    const int org = Trunc(p[2]);
    const double w = pic ? pic->width : 0, h = pic ? pic->height : 0;
    double rx = x, ry = y;
    switch (org) {
    case 1: rx = W - (w + x); break;
    case 2: ry = H - (h + y); break;
    case 3:
        rx = W - (w + x);
        ry = H - (h + y);
        break;
    case 4:
        rx = x - w * 0.5 - 2000 + hw;
        ry = y - h * 0.5 - 2000 + hh;
        break;
    case 5: rx = x - w * 0.5 - 2000 + hw; break;
    case 6:
        rx = x - w * 0.5 - 2000 + hw;
        ry = H - (h + y);
        break;
    case 7: ry = y - h * 0.5 - 2000 + hh; break;
    case 8:
        rx = W - (w + x);
        ry = y - h * 0.5 - 2000 + hh;
        break;
    default: break;
    }
    hudx = Trunc(rx);
    hudy = Trunc(ry);
}

void HUD_ParseShow(int mode) {
    // The declaration order is the reading order: the tag comes first in the message, then the
    // picture.
    TextCopy tag, picture;
    float x = (float)MSG_GetShort();
    float y = (float)MSG_GetShort();
    HUD_AlignPosition(&x, &y, mode);
    ShowInSlot(tag.text, picture.text, x, y, 0);
}

void HUD_ParseShowEx(int mode) {
    TextCopy tag, picture;
    float x = (float)MSG_GetShort();
    float y = (float)MSG_GetShort();
    int kind = MSG_GetByte();
    int count = MSG_GetShort();
    int dx = MSG_GetShort();
    int dy = MSG_GetShort();
    HUD_AlignPosition(&x, &y, mode);
    Con_PrintFormatted(" x: %d, y: %d \n", Trunc(x), Trunc(y));
    // The whole message has been read by now, so a full table drops the picture without leaving
    // unread bytes for the next message.
    if (HudSlot *s = ShowInSlot(tag.text, picture.text, x, y, kind)) {
        s->count = count;
        s->dx = dx;
        s->dy = dy;
    }
}

void HUD_ParseMove() {
    TextCopy tag;
    int mode = MSG_GetByte();
    float x = (float)MSG_GetShort();
    float y = (float)MSG_GetShort();
    HUD_AlignPosition(&x, &y, mode);
    // An unknown tag is ignored, but only after its fields were consumed.
    if (HudSlot *s = ActiveWithTag(tag.text)) {
        s->x = Trunc(x);
        s->y = Trunc(y);
    }
}

void HUD_ParseSetPic() {
    TextCopy tag, picture;
    if (HudSlot *s = ActiveWithTag(tag.text)) CopyCut(s->picture, sizeof(s->picture), picture.text);
}

void HUD_ParseHide() {
    TextCopy tag;
    if (HudSlot *s = ActiveWithTag(tag.text)) s->active = 0;
}

// The engine's one-shot items: the first free slot, placed by the size of `sizePic`.
static void AddOneShot(const char *picture, Pic *sizePic, const vec3_t position, int kind, float alpha) {
    int i = FirstFree();
    if (i < 0) return;
    HUD_PlaceBySize(position, sizePic);
    HudSlot &s = hud_slots[i];
    s.x = hudx;
    s.y = hudy;
    s.active = 1;
    CopyCut(s.picture, sizeof(s.picture), picture);
    s.kind = kind;
    s.alpha = alpha;
    // HUD_DrawAll frees the slot after one drawing, so an item that should stay visible has to be
    // added again for each frame.
    s.one_shot = 1;
}

void HUD_AddTextItem(const char *text, const vec3_t position, float alpha) {
    // Tested ahead of the picture lookup, so a full table costs no load.
    if (FirstFree() < 0) return;
    // For kind 2 the picture field holds the text itself. The position is worked out from the size
    // of this small picture, not from the width of the text.
    AddOneShot(text, Draw_CachePic("gfx/menudot1.lmp"), position, 2, alpha);
}

void HUD_AddPicItem(const char *path, const vec3_t position, float alpha) {
    if (FirstFree() < 0) return;
    AddOneShot(path, Draw_CachePic(path), position, 4, alpha);
}

void HUD_DrawAll() {
    for (auto &s : hud_slots) {
        if (!s.active) continue;
        switch (s.kind) {
        case 1: {
            Pic *pic = Draw_CachePic(s.picture);
            // Draws a row of copies: count 3, x 10 and dx 20 put them at 10, 30 and 50. A count of
            // 0 or less draws nothing.
            for (int i = 0; i < s.count; i++)
                Draw_PicAt(pic, s.x + s.dx * i, s.y + s.dy * i);
            break;
        }
        case 2: Draw_ColorText(s.picture, s.x, s.y, 0); break;
        // Kind 3 reads count as a percentage of opacity, so 50 gives 0.5.
        case 3: Draw_PicAlpha(Draw_CachePic(s.picture), s.x, s.y, (float)(s.count * 0.01)); break;
        case 4: Draw_PicAlpha(Draw_CachePic(s.picture), s.x, s.y, s.alpha); break;
        default: Draw_PicAt(Draw_CachePic(s.picture), s.x, s.y); break;
        }
        if (s.one_shot) s.active = 0;
    }
    Menu_DrawOverlay();
}

void HUD_ClearAll() {
    for (auto &s : hud_slots)
        s.active = 0;
}

void HUD_LoadHud_f() {
    // The command name is counted too, so these are four or five arguments.
    if (cmd_argc != 5 && cmd_argc != 6) {
        Con_PrintFormatted("usage: loadhud <hudfile> <org> <px> <py> <tag>\n");
        Con_PrintFormatted("       loadhud <hudfile> <org> <px> <py>\n");
        Con_PrintFormatted(" Default tag is 'hud'\n");
        return;
    }
    int i = FirstFree();
    if (i < 0) return;
    char tag[HUD_TAG_SIZE];
    CopyCut(tag, sizeof(tag), cmd_argc == 6 ? Cmd_ArgAt(5) : "hud");
    int org = DecimalArg(2), px = DecimalArg(3), py = DecimalArg(4);
    // A server can stuff this command: the name stays inside the search path.
    if (!COM_IsSafeName(Cmd_ArgAt(1))) {
        Con_PrintFormatted("Pic not found\n");
        return;
    }
    char path[HUD_PICTURE_SIZE];
    std::snprintf(path, sizeof(path), "pics/%s", Cmd_ArgAt(1));
    // Probing the file first lets a missing picture be reported while the chosen slot is still
    // free.
    if (!COM_LoadTempFile(path)) {
        Con_PrintFormatted("Pic not found\n");
        return;
    }
    Pic *pic = Draw_CachePic(path);
    const vec3_t p = {(float)px, (float)py, (float)org};
    HUD_PlaceBySize(p, pic);
    Con_PrintFormatted("pic %s, hudx %d, hudy %d\n", path, hudx, hudy);
    // No slot with the same tag is looked for, so loading twice under one tag shows two pictures.
    HudSlot &s = hud_slots[i];
    s.active = 1;
    s.x = hudx;
    s.y = hudy;
    CopyCut(s.picture, sizeof(s.picture), path);
    CopyCut(s.tag, sizeof(s.tag), tag);
    s.kind = 0;
    s.alpha = 255;
    s.one_shot = 0;
}

void HUD_UnloadHud_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("usage: unloadhud <tag>\n");
        return;
    }
    char tag[HUD_TAG_SIZE];
    CopyCut(tag, sizeof(tag), Cmd_ArgAt(1));
    // Goes through the whole table instead of stopping at the first match, because several slots
    // can carry the same tag.
    for (auto &s : hud_slots)
        if (s.active && !std::strcmp(s.tag, tag)) s.active = 0;
}

void HUD_ListHud_f() {
    for (auto &s : hud_slots)
        if (s.active) Con_PrintFormatted("hudfile:'%s', x:'%d' y:'%d'\n", s.tag, s.x, s.y);
}
