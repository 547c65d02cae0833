// Helpers shared by the two halves of the haze effect spawners (point effects and entity effects).
#pragma once
#include "client.h"
#include "effects.h"
#include "render.h"

namespace fxspawn {

// A fresh draw of the shared generator, 0..32767.
inline int R() {
    return Rand_Next();
}
// a + (b - a) x r / 32767 as a float.
inline float Rnd(float a, float b) {
    return a + (b - a) * (float)Rand_Next() / 32767.0f;
}
inline int Bit() {
    return Rand_Next() & 1;
}
// A third each of 0, 1 and 2.
inline int Third() {
    return Rand_Next() % 3;
}
inline float Now() {
    return (float)cl.time;
}

// Contents of the client world's leaf at a point; empty when there is no world (particles can be
// spawned after a disconnect).
int ContentsAt(const vec3_t p);
inline bool IsAir(int contents) {
    return contents == -1 || contents == -2;
}
// Sky and lava take no medium-aware puff.
inline bool NoPuff(int contents) {
    return contents == -5 || contents == -6;
}

// The integer part of an outside float stored in a colour byte (its low 8 bits, as a byte store keeps).
inline byte ColourByte(float f) {
    return (byte)(Q_FloatToInt(f) & 255);
}
// The value of a client variable found by name (the client registers them at its start-up); fallback
// before then. The record is remembered once found.
float ClientCvar(Cvar *&cache, const char *name, float fallback);

// A game palette entry; the index is reduced to the palette's 256 entries.
void PaletteColour(int index, byte out[3]);

// "smoke1" plus 0..3 places.
inline int SmokeTex() {
    return R_FxTexture(FXTEX_SMOKE1, R() & 3);
}
inline int Tex(int index, int offset = 0) {
    return R_FxTexture(index, offset);
}

// A record with the fields almost every row sets; origin, velocity and the rest are the caller's.
HazeParticle *New(int texture, int red, int green, int blue, float size, float alpha, float life,
                  int behaviour, int additive, float bounce);
void SetColour(HazeParticle *p, const byte c[3]);
inline void Set3(vec3_t v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// The bubble of the medium-aware puffs in water or slime.
HazeParticle *LiquidBubble(const vec3_t origin);

// The fire colour sets.
void Fire4(byte out[3]);
void Fire3(byte out[3]);
// 1/2 a (then 1/2 b), else c.
inline float Pick3(float a, float b, float c) {
    if (Bit()) return Bit() ? b : a;
    return c;
}
// SIZE3(s): 1/2 s x 10 (then 1/2 s x 15), else s x 7; then + 5 when below 255.
inline float Size3(float s) {
    float v = Pick3(s * 10, s * 15, s * 7);
    return v < 255 ? v + 5 : v;
}
// 1/2 first, else second.
inline int Half(int a, int b) {
    return Bit() ? a : b;
}

} // namespace fxspawn
