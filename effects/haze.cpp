// The haze particle pool, its effect textures, the per-frame update and the drawing.
#include "effects.h"
#include "client.h"
#include "render.h"
#include "render/rvars.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the haze particles in one fixed pool threaded on two lists, free and active, and carries
// the active ones through each frame. Start-up sizes and threads the pool, then fills fx_textures,
// which must happen before a spawner picks a texture. R_FxAlloc moves a record from the free list
// to the head of the active one, and R_FxFree moves it back. R_FxUpdate walks the active list: it
// moves a record, runs Think and then Behave, and retires it by alpha, size, leaf contents or
// collision. R_FxDraw walks the same list and uses the contents stored by the update to choose the
// pass.
HazeParticle *fx_particles;
int fx_numparticles;
// Both lists run through the same next and prev fields, so a record can be on only one of them at
// a time. The prev of each head is null.
HazeParticle *fx_free, *fx_active;
int fx_activecount;
// Texture numbers by FXTEX_ slot. Slots may share a number: a missing fly image takes the particle
// texture.
int fx_textures[FXTEX_COUNT];
int fx_cloudtexture;
// Longer names are cut to 63 characters before the image is looked up.
char fx_cloudname[64];
int fx_detailtexture, fx_geodetailtexture;
Model *fx_grassmodel;

namespace {

// ---------------------------------------------------------------------------------------------
// Built-in masks: 32 x 32 coverage bytes used when an effect image is missing. Made here, at
// start-up, from simple shapes; the noise is a fixed hash so the shared random stream is untouched.

enum { MASK_SIDE = 32, MASK_BYTES = MASK_SIDE * MASK_SIDE };
using Mask = byte[MASK_BYTES];

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Adding 0.5 rounds to nearest, so 0.5 becomes 128. The clamp matters because several masks add
// their parts and pass 1 where these overlap.
byte ToByte(float v) {
    return (byte)(Clamp01(v) * 255.0f + 0.5f);
}

// Value noise from a fixed integer hash, smooth over cells of `cell` pixels.
float HashNoise(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so the large products are well defined, for
    // negative coordinates too. The low 16 bits over 65535 give a value from 0 to 1, both ends
    // included.
    unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u + (unsigned)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

// Blends the hashed values at the four corners of the cell that holds the point. The cubic weights
// flatten the slope at the cell edges, so no creases show there: x = 6.5 with cell 4 gives ix = 1
// and tx = 0.625, which the curve turns into about 0.684.
float SmoothNoise(float x, float y, int cell, int seed) {
    float fx = x / cell, fy = y / cell;
    int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
    float tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = HashNoise(ix, iy, seed), b = HashNoise(ix + 1, iy, seed);
    float c = HashNoise(ix, iy + 1, seed), d = HashNoise(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

float Dist(float x, float y, float cx, float cy) {
    return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
}

// Every mask is a function of the pixel centre.
template <typename F> void Fill(Mask &m, F f) {
    // Rows are stored one after another. With the half-pixel offset the shape centre at 16, 16
    // lies between the four middle pixels, which keeps centred shapes symmetric.
    for (int y = 0; y < MASK_SIDE; y++)
        for (int x = 0; x < MASK_SIDE; x++)
            m[y * MASK_SIDE + x] = ToByte(f(x + 0.5f, y + 0.5f));
}

void MakeBlob(Mask &m) {
    // A soft disc about 16 pixels across.
    Fill(m, [](float x, float y) {
        // t runs from 1 at the centre to 0 at 8.5 pixels, and the cubic softens both ends. Halfway
        // out, at 4.25 pixels, coverage is 0.5.
        float t = 1 - Dist(x, y, 16, 16) / 8.5f;
        return t <= 0 ? 0.0f : t * t * (3 - 2 * t);
    });
}

// The variant only changes the noise seeds, 1 and 2 for variant 0, 8 and 9 for variant 1, so the
// four puffs share one outline. The fall-off is zero from 15 pixels outwards; the outermost pixels
// lie at least 15.5 from the centre and stay fully transparent, so the square's edge does not
// show.
void MakeSmoke(Mask &m, int variant) {
    Fill(m, [variant](float x, float y) {
        float r = Dist(x, y, 16, 16) / 15.0f;
        float fall = Clamp01(1 - r * r);
        float n = 0.6f * SmoothNoise(x, y, 8, variant * 7 + 1) + 0.4f * SmoothNoise(x, y, 4, variant * 7 + 2);
        return fall * (0.25f + 0.75f * n) * 0.9f;
    });
}

void MakeBlood(Mask &m) {
    // A blotch whose corners keep a little coverage.
    Fill(m, [](float x, float y) {
        float r = Dist(x, y, 16, 16) / 14.0f;
        float n = SmoothNoise(x, y, 6, 40);
        // The middle term is full out to 8.4 pixels and gone at 15.4. Beyond that only the 0.12
        // remains, which is stored as 31.
        return 0.12f + 0.88f * Clamp01((1.1f - r) * 2.0f) * (0.5f + 0.5f * n);
    });
}

// Adds a thin ring at radius 12, a faint fill within it and an off-centre glint. The sum may pass
// 1 and is clamped when stored.
void MakeBubble(Mask &m) {
    Fill(m, [](float x, float y) {
        float d = Dist(x, y, 16, 16);
        float ring = Clamp01(1 - std::fabs(d - 12) / 2.0f);
        float inside = d < 12 ? 0.15f : 0.0f;
        float glint = Clamp01(1 - Dist(x, y, 11, 11) / 3.0f);
        return ring + inside + glint;
    });
}

void MakeFlake(Mask &m) {
    // Six arms from the centre.
    Fill(m, [](float x, float y) {
        float dx = x - 16, dy = y - 16;
        float d = std::sqrt(dx * dx + dy * dy);
        if (d > 14) return 0.0f;
        float best = 0;
        for (int a = 0; a < 6; a++) {
            float ang = a * 3.14159265f / 3;
            float ux = std::cos(ang), uy = std::sin(ang);
            float along = dx * ux + dy * uy;
            if (along < 0) continue;
            // Distance from the arm's axis. Coverage is full within half a pixel of it and gone at
            // 1.5; the return line then tapers the arm outwards and adds a small disc at the
            // centre.
            float off = std::fabs(-dx * uy + dy * ux);
            best = std::fmax(best, Clamp01(1.5f - off));
        }
        return best * (1 - d / 15.0f) + Clamp01(1 - d / 3.0f);
    });
}

void MakeStreak(Mask &m) {
    Fill(m, [](float x, float y) {
        // The streak runs along y: it fades within 1.5 pixels sideways and over 15 lengthwise. At
        // x = 15.5 the sideways factor is about 0.67.
        float across = Clamp01(1 - std::fabs(x - 16) / 1.5f);
        float along = Clamp01(1 - std::fabs(y - 16) / 15.0f);
        return across * along;
    });
}

void MakeFlare(Mask &m) {
    // A glow with four points along the axes.
    Fill(m, [](float x, float y) {
        float dx = std::fabs(x - 16), dy = std::fabs(y - 16);
        float core = Clamp01(1 - std::sqrt(dx * dx + dy * dy) / 6.0f);
        // Each ray is the product of a narrow fade across its axis and a long one along it. Both
        // add to the core, so the centre saturates.
        float rayx = Clamp01(1 - dy / 1.5f) * Clamp01(1 - dx / 15.0f);
        float rayy = Clamp01(1 - dx / 1.5f) * Clamp01(1 - dy / 15.0f);
        return core + rayx + rayy;
    });
}

void MakeMoney(Mask &m) {
    // A currency sign: an S with a vertical bar through it.
    Fill(m, [](float x, float y) {
        float v = 0;
        if (std::fabs(x - 16) < 1.2f && y > 4 && y < 28) v = 1;
        // The S is built from two circles of radius 5, one above the other, drawn where the pixel
        // lies within 1.4 of the circle. Each one leaves out a piece near the join, and the two
        // lines after them clear the open ends, so they must come last.
        float upper = std::fabs(Dist(x, y, 16, 11.5f) - 5.0f);
        float lower = std::fabs(Dist(x, y, 16, 20.5f) - 5.0f);
        if (upper < 1.4f && !(x > 16 && y > 11.5f && y < 14)) v = 1;
        if (lower < 1.4f && !(x < 16 && y < 20.5f && y > 18)) v = 1;
        if (y < 11.5f && x > 16 && upper < 1.4f && y > 9) v = 0;  // open the S at the top right
        if (y > 20.5f && x < 16 && lower < 1.4f && y < 23) v = 0; // and at the bottom left
        return v;
    });
}

void MakeFlame(Mask &m) {
    // A tongue of flame: wide at the bottom, pointed at the top.
    Fill(m, [](float x, float y) {
        float t = y / 32.0f; // 0 top, 1 bottom
        // The half width grows with the square root of the height fraction and is pinched once t
        // passes 0.8, which rounds the base. In the bottom row t is about 0.984, the pinch factor
        // about 0.26 and the half width about 2.6 pixels.
        float halfw = 10.0f * std::sqrt(Clamp01(t)) * Clamp01((1.05f - t) * 4);
        if (halfw <= 0) return 0.0f;
        float e = 1 - std::fabs(x - 16) / halfw;
        return Clamp01(e * 1.5f) * (0.7f + 0.3f * SmoothNoise(x, y, 5, 77));
    });
}

void MakeRing(Mask &m) {
    Fill(m, [](float x, float y) { return Clamp01(1 - std::fabs(Dist(x, y, 16, 16) - 13) / 1.2f); });
}

void MakeFocus(Mask &m) {
    // A round glow whose upper half is brighter.
    Fill(m, [](float x, float y) {
        float g = Clamp01(1 - Dist(x, y, 16, 16) / 15.0f);
        float top = y < 16 ? 1.0f : 0.7f;
        // Squaring concentrates the glow in the middle. Expand then removes its weak rim when the
        // focus flag is set.
        return g * g * top * 1.1f;
    });
}

struct Masks {
    Mask blob, smoke[4], blood, bubble, flake, streak, flare, money, flame, ring, focus;
};

// Coverage to RGBA: white, alpha from the mask (the focus glow is dimmed and cut below).
void Expand(const Mask &m, byte *rgba, bool focus) {
    for (int i = 0; i < MASK_BYTES; i++) {
        int a = m[i];
        if (focus) {
            // Full coverage 255 becomes 137, while 50 gives -6 and is set to 0. Without that floor
            // the byte cast would wrap -6 round to 250 and light up the rim.
            a = (int)(a * 0.7 - 41);
            if (a < 0) a = 0;
        }
        rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = (byte)a;
    }
}

int UploadMask(const char *identifier, const Mask &m, bool focus = false) {
    byte rgba[MASK_BYTES * 4];
    Expand(m, rgba, focus);
    return GL_LoadTexture(identifier, MASK_SIDE, MASK_SIDE, rgba, 1, 1, 4);
}

// "particle/<file>" through the image search; 0 when there is no such image.
int UploadFile(const char *identifier, const char *file) {
    char name[64];
    snprintf(name, sizeof(name), "particle/%s", file);
    // The pixels belong to this function from here on and are released with free on both ways out.
    // The image size is read from globals, so no other image load may come between this call and
    // the upload.
    byte *pixels = loadimage(name, 0);
    if (!pixels) return 0;
    int texnum = 0;
    // An exception from the upload is passed on, but only after the pixel buffer has been
    // released.
    try {
        texnum = GL_LoadTexture(identifier, last_image_width, last_image_height, pixels, 1, 1, 4);
    } catch (...) {
        std::free(pixels);
        throw;
    }
    std::free(pixels);
    return texnum;
}

// The file under its own identifier, else the built-in mask under `fallback`.
int FileOrMask(const char *identifier, const char *file, const Mask &m, const char *fallback,
               bool focus = false) {
    // Texture number 0 stands for a missing image. The focus flag reaches only the mask; an image
    // from a file is uploaded as it is.
    int t = UploadFile(identifier, file);
    return t ? t : UploadMask(fallback, m, focus);
}

// Goes through the function pointer when one is set, and otherwise calls GL directly.
void BindTexture(int texnum) {
    if (qglBindTexture)
        qglBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    else
        glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
}

// Float to int for values that spawners fill from outside numbers.
int Trunc(double v) {
    return Q_FloatToInt(v);
}

// A draw in [0, k): the integer part of (r & 32767) x k / 32767 in single precision, which reaches k
// for the largest draw; that one is kept at k - 1.
int Draw(int k) {
    // With k = 8 a draw of 20000 gives 4.88, so 4. The largest draw, 32767, gives exactly 8 and is
    // brought back to 7, which keeps the result usable as an array offset.
    float f = (float)(Rand_Next() & 32767) * (float)k / 32767.0f;
    int v = (int)f;
    return v >= k ? k - 1 : v;
}

Cvar *CachedCvar(Cvar *&slot, const char *name) {
    // A failed lookup leaves the slot null, so the search is repeated on the next call. Once
    // found, the pointer is kept for good.
    if (!slot) slot = Cvar_Find(name);
    return slot;
}

// Reads as 0 while the variable does not exist, which leaves fog and wind switched off.
float CvarValue(Cvar *&slot, const char *name) {
    Cvar *v = CachedCvar(slot, name);
    return v ? v->value : 0;
}

Cvar *cv_autofogfog, *cv_windx, *cv_windy, *cv_windz, *cv_cloudimage;

// Guards the leaf lookup and the tracing, which both walk the world's trees.
bool WorldReady() {
    Model *w = cl.worldmodel;
    return w && w->nodes && w->numnodes > 0;
}

// Finds the first place where the segment passes from open space into solid. It recurses into the
// side that holds the start and loops on into the far side. On a hit it returns 1 and fills impact
// and normal; otherwise it returns 0 and leaves both untouched.
int TraceNode(const Hull *hull, int numplanes, int node, const vec3_t start, const vec3_t end, vec3_t impact,
              vec3_t normal, int depth) {
    vec3_t s = {start[0], start[1], start[2]};
    // Map trees are checked at load; the depth cap still keeps a malformed one from running away.
    for (; depth < 512; depth++) {
        // A negative number is a leaf, so there is no plane left to cross. A segment that lies
        // wholly in one leaf reports no hit, even when that leaf is solid.
        if (node < 0) return 0;
        if (node < hull->firstclip || node > hull->lastclip) return 0;
        const ClipNode *cn = &hull->clipnodes[node];
        if (cn->planenum < 0 || cn->planenum >= numplanes) return 0;
        const MapPlane *plane = &hull->planes[cn->planenum];
        float d1, d2;
        // Plane types 0 to 2 are perpendicular to an axis and the type doubles as the coordinate
        // index, so the distance needs no dot product.
        if (plane->type < 3) {
            d1 = s[plane->type] - plane->dist;
            d2 = end[plane->type] - plane->dist;
        } else {
            d1 = DotProduct(plane->normal, s) - plane->dist;
            d2 = DotProduct(plane->normal, end) - plane->dist;
        }
        if (d1 >= 0 && d2 >= 0) {
            node = cn->children[0];
            continue;
        }
        if (d1 < 0 && d2 < 0) {
            node = cn->children[1];
            continue;
        }
        // Puts the crossing 1/32 unit short of the plane, on the start's side, so that the impact
        // point does not end up in the wall. With distances 10 and -10 the fraction is 9.96875 /
        // 20, about 0.498. A start nearer than 1/32 gives a negative fraction, hence the clamp.
        float frac = d1 < 0 ? (d1 + 0.03125f) / (d1 - d2) : (d1 - 0.03125f) / (d1 - d2);
        if (frac < 0) frac = 0;
        if (frac > 1) frac = 1;
        vec3_t mid;
        for (int i = 0; i < 3; i++)
            mid[i] = s[i] + frac * (end[i] - s[i]);
        int side = d1 < 0;
        // The start's side goes first, so that the hit nearest the start is the one reported.
        if (TraceNode(hull, numplanes, cn->children[side], s, mid, impact, normal, depth + 1)) return 1;
        int other = cn->children[!side];
        // The point lies just before the plane, but the lookup starts from the far child, so it
        // tells what is behind the plane there. Solid there means this plane is the surface that
        // was struck.
        if (SV_HullPointContents(hull, other, mid) == CONTENTS_SOLID) {
            VectorCopy(mid, impact);
            // The normal has to face the side the segment came from, so it is turned round when
            // the start was behind the plane.
            if (side)
                for (int i = 0; i < 3; i++)
                    normal[i] = -plane->normal[i];
            else
                VectorCopy(plane->normal, normal);
            return 1;
        }
        // The far side is open at the crossing: go on from there with the rest of the segment.
        node = other;
        VectorCopy(mid, s);
    }
    return 0;
}

// Takes one step per channel per call, independent of dt, and stops at 0 so that a byte does not
// wrap to 255.
void Darken(HazeParticle *p) {
    for (byte &c : p->color)
        if (c) c--;
}

void Brighten(HazeParticle *p) {
    for (byte &c : p->color)
        if (c < 255) c++;
}

// Runs before Behave in the same update, so alpha and size changes from both add up before the
// removal test. Some cases spawn further particles at this one's position.
void Think(HazeParticle *p, double now, float dt) {
    switch (p->think) {
    case FXTHINK_DARKEN:
    case FXTHINK_DARKEN_SPARK: Darken(p); break;
    case FXTHINK_DARKEN_HALF:
        if (Rand_Next() & 1) Darken(p);
        break;
    case FXTHINK_EMBER:
        p->alpha -= 32 * dt;
        p->size += 8 * dt;
        Brighten(p);
        // An ember also gets the brightening rule: in total it loses 160 alpha and gains 10 size
        // per second, and each colour channel may rise by two per update.
        [[fallthrough]];
    case FXTHINK_BRIGHTEN:
        p->alpha -= 128 * dt;
        p->size += 2 * dt;
        Brighten(p);
        break;
    case FXTHINK_FIRE_TRAIL:
        p->alpha -= 128 * dt;
        p->size += 2 * dt;
        R_FxFirePuff(p->origin, (float)Trunc(p->alpha * 0.3));
        break;
    case FXTHINK_BLOOD_TRAIL: R_FxBloodMist(p->origin, (float)Trunc(p->alpha * 0.3)); break;
    case FXTHINK_GREEN_TRAIL: R_FxGreenWisp(p->origin); break;
    case FXTHINK_BLUE_TRAIL: R_FxBlueWisp(p->origin); break;
    case FXTHINK_FLICKER:
        // Acts only once nextthink has passed, then sets it to now or 0.2 s ahead by a coin toss.
        // The alpha loss is scaled by one frame's dt, so the waits between ticks slow the fade.
        if (p->nextthink < now) {
            p->alpha -= 256 * dt;
            p->nextthink = (float)(now + ((Rand_Next() & 1) ? 0.2 : 0.0));
            // The mask 60 gives multiples of 4 from 0 to 60, so each component changes by -25 to
            // 35, on average by +5.
            for (float &v : p->velocity)
                v += (float)((Rand_Next() & 60) - 25);
            // An expiry time in the past sends the particle into the final fade on the next
            // update, unless it has already been removed by then.
            if (p->alpha < 1) p->die = -1;
        }
        break;
    case FXTHINK_GLOW_TRAIL:
        p->alpha -= 8 * dt;
        p->size += 8 * dt;
        R_FxGlowMote(p->origin, (Rand_Next() & 1) ? 100.0f : (float)Trunc(p->alpha));
        break;
    case FXTHINK_RAISED_POINT: p->origin2[2] = p->origin[2] + 63; break;
    case FXTHINK_FLAME_SPARK:
        p->size += 2 * dt;
        p->texture = fx_textures[FXTEX_PARTICLE];
        p->alpha -= 32 * dt;
        R_FxOrangeSpark(p->origin, 3.0f, 6.0f);
        R_QueueCorona(p->origin, 18, 0, 90, 250, 0, 0);
        break;
    case FXTHINK_ZING: p->texture = fx_textures[FXTEX_ZING1 + Rand_Next() % 3]; break;
    case FXTHINK_WANDER:
        // Here origin2 is a velocity to steer towards, not a position. The velocity moves halfway
        // to it, then origin2 itself takes a random step of up to 10 per axis, which gives a
        // smooth wandering path.
        for (int i = 0; i < 3; i++)
            p->velocity[i] = (p->velocity[i] + p->origin2[i]) * 0.5f;
        for (float &v : p->origin2)
            v += -10.0f + 20.0f * (float)Rand_Next() / 32768.0f;
        break;
    case FXTHINK_SMOKE_FLAME:
        for (int i = 0; i < 3; i++)
            R_FxSmokeAndFlame(p->origin);
        R_FxSmokeOrBubble(p->origin);
        break;
    default: break;
    }
}

// The fire textures step along the cycle; a plain blob turns into fire; a flame turns into a blob.
void AnimateFire(HazeParticle *p) {
    int t = p->texture;
    // Compares texture numbers, not slots, so it counts on the frames having ascending numbers.
    // Frames 1 to 4 step to the next one; frames 0 and 5 fail the test and stay as they are.
    if (t > fx_textures[FXTEX_FCYCLE0] && t < fx_textures[FXTEX_FCYCLE5]) {
        for (int k = FXTEX_FCYCLE1; k < FXTEX_FCYCLE5; k++)
            if (fx_textures[k] == t) {
                p->texture = fx_textures[k + 1];
                return;
            }
    }
    if (t == fx_textures[FXTEX_PARTICLE])
        p->texture = R_FxPickTexture(1);
    else if (t == fx_textures[FXTEX_FLAMA] && (Rand_Next() & 1))
        p->texture = fx_textures[FXTEX_PARTICLE];
}

void TimedDrift(HazeParticle *p, double now) {
    // The next tick comes 0, 0.1, 0.2 or 0.3 s from now.
    p->nextthink = (float)(now + 0.1 * (Rand_Next() & 3));
}

// The masks apply rules shared by groups of behaviours, and the switch then adds what belongs to a
// single value. A new behaviour value that carries one of these bits takes on the shared rule as
// well.
void Behave(HazeParticle *p, double now, float dt, float g) {
    const int b = p->behaviour;
    if (b & 0x308) {
        p->velocity[2] -= g * dt * 0.05f;
        p->alpha -= 128 * dt;
    }
    if (b & 0x14) p->velocity[2] -= g * dt * 0.5f;
    // At 256 per second a full alpha of 255 is gone in about one second; wandering particles take
    // twice as long.
    if (b & 0x2581) p->alpha -= (p->think == FXTHINK_WANDER ? 128 : 256) * dt;
    if (b & 0x14) p->alpha -= 128 * dt;
    if (b & 0xc000) {
        p->alpha -= 64 * dt;
        // The chance is 5 in 100 for each update, not for each second.
        if (Rand_Next() % 100 < 5) AnimateFire(p);
    }
    if (b & 0x2081) p->size += 16 * dt;

    switch (b) {
    case FXB_HOLD: p->nextthink = (float)(now + 3); break;
    case FXB_BUBBLE:
        // Contents are negative numbers, so this range covers water, slime and lava. The value is
        // the one stored by the previous update, because R_FxUpdate looks up the leaf only after
        // this call.
        if (p->contents <= CONTENTS_WATER && p->contents >= CONTENTS_LAVA) {
            p->velocity[0] = (float)((Rand_Next() & 15) - 8);
            p->velocity[1] = (float)((Rand_Next() & 15) - 8);
            p->velocity[2] = (float)((Rand_Next() & 31) + 64);
            if (Rand_Next() % 50 < 2) R_FxWaterBubble(p->origin);
        }
        break;
    case FXB_SPARK: p->size -= 2 * dt; break;
    case FXB_FLUTTER:
        if (p->nextthink < now) {
            TimedDrift(p, now);
            p->velocity[0] = (float)((Rand_Next() & 31) - 16);
            p->velocity[1] = (float)((Rand_Next() & 31) - 16);
        }
        break;
    case FXB_DROP:
        // Falls straight down and gains 10 in speed per update. A drop that was moving upwards is
        // turned round: 50 becomes -60.
        p->velocity[0] = p->velocity[1] = 0;
        p->velocity[2] = -std::fabs(p->velocity[2]) - 10;
        break;
    case FXB_FLAME_RISE:
        p->velocity[2] += g * dt * 0.02f;
        p->size -= 2 * dt;
        break;
    case FXB_FLAME_RISE_FAST:
        p->velocity[2] += g * dt * 0.05f;
        p->size -= 4 * dt;
        break;
    // The timed rules act only on their ticks (every 0 to 0.3 s), fade and growth included.
    case FXB_DRIFT_SMOKE:
        if (p->nextthink < now) {
            TimedDrift(p, now);
            p->velocity[0] = (float)((Rand_Next() & 31) - 16);
            p->velocity[1] = (float)((Rand_Next() & 31) - 16);
            p->velocity[2] += g * dt * 0.05f;
            p->alpha -= 256 * dt;
        }
        break;
    case FXB_FADE_GROW:
        p->alpha -= 128 * dt;
        p->size += 4 * dt;
        break;
    case FXB_FADE_EXPAND:
        p->alpha -= 64 * dt;
        p->size += 128 * dt;
        break;
    case FXB_BILLOW:
        if (p->nextthink < now) {
            TimedDrift(p, now);
            // Halving the old speed before adding -3 to 4 keeps the sideways drift small and lets
            // it change direction gradually.
            p->velocity[0] = p->velocity[0] / 2 + (float)((Rand_Next() & 7) - 3);
            p->velocity[1] = p->velocity[1] / 2 + (float)((Rand_Next() & 7) - 3);
            p->velocity[2] += g * dt * 0.005f;
            p->alpha -= 128 * dt;
            p->size += 128 * dt;
        }
        break;
    case FXB_LINGER:
        if (p->nextthink < now) {
            TimedDrift(p, now);
            p->velocity[0] = (float)((Rand_Next() & 31) - 16);
            p->velocity[1] = (float)((Rand_Next() & 31) - 16);
            p->size += 16 * dt;
            // Stops at exactly 0, which the removal test catches. R_FxFree then switches the
            // record to FXB_FADE_GROW instead of releasing it, and the next update takes alpha
            // below zero and frees it.
            p->alpha = p->alpha <= 32 * dt ? 0 : p->alpha - 32 * dt;
            p->velocity[1] += (float)(Rand_Next() & 7);
        }
        break;
    // Multiplying takes 255 below 1 in seven updates but leaves it above zero for long after. The
    // 8 * dt that R_FxUpdate subtracts at each expiry is what normally brings it to the removal
    // test.
    case FXB_FINAL_FADE: p->alpha *= 0.4f; break;
    case FXB_FADE_IN:
        p->alpha += 2 * dt;
        p->size += 4 * dt;
        // In the last 3 s each update has an even chance of turning the fade-in into a fade-out,
        // so particles spawned together do not all turn at once.
        if (p->die - now < 3 && (Rand_Next() & 1)) p->behaviour = FXB_FADE_GROW;
        break;
    case FXB_FADE_IN_FLICKER:
        p->alpha += 2 * dt;
        p->size += 2 * dt;
        if (Rand_Next() % 512 < 2) p->behaviour = FXB_FADE_GROW;
        if (p->die - now < 3 && (Rand_Next() & 1)) p->behaviour = FXB_FADE_GROW;
        break;
    case FXB_CONVERGE:
        p->alpha -= 16 * dt;
        // For this behaviour origin2 is the destination. Within 5 units of it, summed over the
        // axes, the particle goes into its final fade.
        if (R_FxManhattanDist(p->origin, p->origin2) < 5) p->behaviour = FXB_FINAL_FADE;
        break;
    default: break;
    }
}

void AmbientFog() {
    float fog = CvarValue(cv_autofogfog, "r_autofogfog");
    if (fog == 0) return;
    vec3_t o;
    o[0] = -4000.0f + 8000.0f * (float)Rand_Next() / 32768.0f;
    o[1] = -4000.0f + 8000.0f * (float)Rand_Next() / 32768.0f;
    // A setting of exactly 2 puts the fog between -1060 and -800; other non-zero values put it at
    // -4000. The sideways position is random within 4000 units of the origin on both axes.
    o[2] = fog == 2 ? -1060.0f + 260.0f * (float)Rand_Next() / 32768.0f : -4000.0f;
    R_FxStaticFog(o);
}

} // namespace

// ---------------------------------------------------------------------------------------------

int R_FxTexture(int index, int offset) {
    // An index outside the table lands on the first or last slot, so a bad offset gives a wrong
    // picture and not a read outside the array.
    int i = index + offset;
    if (i < 0) i = 0;
    if (i >= FXTEX_COUNT) i = FXTEX_COUNT - 1;
    return fx_textures[i];
}

// When several slots share a texture number, the lowest slot is returned; -1 means the number is
// in none.
int R_FxTextureIndex(int texnum) {
    for (int i = 0; i < FXTEX_COUNT; i++)
        if (fx_textures[i] == texnum) return i;
    return -1;
}

// Makes all records free again, so pointers to particles held elsewhere no longer mean anything
// afterwards. The heads are reset before the pool is checked, so without a pool R_FxAlloc simply
// finds nothing.
void R_FxClear() {
    fx_free = nullptr;
    fx_active = nullptr;
    fx_activecount = 0;
    if (!fx_particles || fx_numparticles <= 0) return;
    memset(fx_particles, 0, (size_t)fx_numparticles * sizeof(HazeParticle));
    for (int i = 0; i < fx_numparticles; i++) {
        fx_particles[i].next = i + 1 < fx_numparticles ? &fx_particles[i + 1] : nullptr;
        fx_particles[i].prev = i > 0 ? &fx_particles[i - 1] : nullptr;
    }
    fx_free = &fx_particles[0];
}

void R_FxInit() {
    int count = FX_DEFAULT_PARTICLES;
    int i = COM_ArgIndex("-particles");
    // A switch without a value, or a value the pool cannot hold, keeps the count in range.
    if (i && i + 1 < com_argc) {
        // Text that is not a number reads as 0 and is raised to 1, so the pool has at least one
        // record.
        count = atoi(com_argv[i + 1]);
        if (count < 1) count = 1;
        if (count > FX_MAX_PARTICLES) count = FX_MAX_PARTICLES;
    }
    fx_numparticles = count;
    fx_particles =
        static_cast<HazeParticle *>(Hunk_AllocName((int)((size_t)count * sizeof(HazeParticle)), "particles"));
    // Clearing needs both the pool pointer and its count, so it follows the allocation.
    R_FxClear();
    R_FxLoadTextures();
}

void R_FxLoadTextures() {
    // Models and images that the surface passes and the cloud plane use; none is required.
    fx_grassmodel = Mod_ForName("textures/grass.mdl", 0);
    if (fx_grassmodel) fx_grassmodel->effectkind = 24;
    const char *cloud =
        CachedCvar(cv_cloudimage, "r_cloudimage") ? cv_cloudimage->string : "textures/clouds.tga";
    snprintf(fx_cloudname, sizeof(fx_cloudname), "%s", cloud);
    fx_cloudtexture = GL_LoadImageTexture(fx_cloudname, 0, 1);
    if (developer.value != 0) {
        if (fx_cloudtexture)
            Con_PrintFormatted("Cloud image ok\n");
        else
            Con_PrintFormatted("Cant find cloud texture '%s'\n", fx_cloudname);
    }
    // The texture scripts' grass models and detail images, loaded here once so that the first map
    // that uses them does not wait for them.
    for (const TextureScript &s : r_texturescripts) {
        for (const char *grass : {s.grass ? s.grassname : "", s.grass2 ? s.grass2name : ""}) {
            if (!grass[0]) continue;
            Model *m = Mod_ForName(grass, 0);
            if (m) m->effectkind = 24;
        }
        if (s.detail && s.detailname[0]) GL_LoadImageTexture(s.detailname, 0, 1);
    }
    fx_detailtexture = GL_LoadImageTexture("textures/sardovin_detail.pcx", 0, 1);
    fx_geodetailtexture = GL_LoadImageTexture("textures/sardovin_geodetail.tga", 0, 1);

    static Masks m; // 15 KB: kept off the stack
    // All masks are built before the first slot is filled, because any image below may turn out to
    // be missing.
    MakeBlob(m.blob);
    for (int k = 0; k < 4; k++)
        MakeSmoke(m.smoke[k], k);
    MakeBlood(m.blood);
    MakeBubble(m.bubble);
    MakeFlake(m.flake);
    MakeStreak(m.streak);
    MakeFlare(m.flare);
    MakeMoney(m.money);
    MakeFlame(m.flame);
    MakeRing(m.ring);
    MakeFocus(m.focus);

    int *t = fx_textures;
    t[FXTEX_PARTICLE] = FileOrMask("particle", "particle", m.blob, "particle");
    // This slot and the b_smoke slots always get the built-in mask, even where an image file
    // replaces their plain counterpart.
    t[FXTEX_BPARTICLE] = UploadMask("bparticle", m.blob);
    static const char *const flies[3] = {"fly0", "fly1", "fly2"};
    for (int k = 0; k < 3; k++) {
        int f = UploadFile(flies[k], flies[k]);
        // There is no mask for the flies. They fall back on the particle texture, so that slot has
        // to be filled first.
        t[FXTEX_FLY0 + k] = f ? f : t[FXTEX_PARTICLE];
    }
    t[FXTEX_FGLOW] = FileOrMask("fglow", "fglow", m.blob, "flareglow");
    static const char *const smokes[4][2] = {
        {"smoke1", "b_smoke1"}, {"smoke2", "b_smoke2"}, {"smoke3", "b_smoke3"}, {"smoke4", "b_smoke4"}};
    for (int k = 0; k < 4; k++) {
        // Both smoke families advance by two slots: k = 1 fills FXTEX_SMOKE1 + 2 and
        // FXTEX_B_SMOKE1 + 2.
        t[FXTEX_SMOKE1 + 2 * k] = FileOrMask(smokes[k][0], smokes[k][0], m.smoke[k], smokes[k][0]);
        t[FXTEX_B_SMOKE1 + 2 * k] = UploadMask(smokes[k][1], m.smoke[k]);
    }
    t[FXTEX_BLOOD] = FileOrMask("blood", "blood", m.blood, "blood");
    t[FXTEX_BUBBLE] = FileOrMask("bubble", "bubble", m.bubble, "bubble");
    static const char *const snows[3] = {"snow", "snow1", "snow2"};
    for (int k = 0; k < 3; k++)
        t[FXTEX_SNOW + k] = FileOrMask(snows[k], snows[k], m.flake, snows[k]);
    t[FXTEX_RAIN] = FileOrMask("rain_tex", "rain_tex", m.streak, "rain");
    int fire = UploadFile("fire", "fire");
    // Two image files are tried before the mask is used, so the flame image can serve as fire as
    // well.
    if (!fire) fire = UploadFile("flama", "flama");
    t[FXTEX_FIRE] = fire ? fire : UploadMask("fire", m.blob);
    for (int k = 0; k < 6; k++) {
        char name[16];
        snprintf(name, sizeof(name), "fcycle%d", k);
        t[FXTEX_FCYCLE0 + k] = FileOrMask(name, name, m.blob, "fire");
    }
    t[FXTEX_FLARE] = FileOrMask("flare", "flare", m.flare, "flare");
    t[FXTEX_BOLT] = FileOrMask("bolt", "bolt", m.flare, "bolt");
    t[FXTEX_MONEY] = FileOrMask("money", "money", m.money, "money");
    t[FXTEX_FLAMA] = FileOrMask("flama", "flama", m.flame, "flama");
    t[FXTEX_CIRCLE] = FileOrMask("circle", "circle", m.ring, "circle");
    t[FXTEX_FOCUS] = FileOrMask("focus", "focus", m.focus, "focus", true);
    static const char *const zings[4] = {"zing1", "zing2", "zing3", "zing4"};
    for (int k = 0; k < 4; k++)
        t[FXTEX_ZING1 + k] = FileOrMask(zings[k], zings[k], m.focus, zings[k], true);
}

// Returns null when the pool is used up, which callers have to check. A record comes back zeroed
// apart from its scale of 1, and it is already on the active list.
HazeParticle *R_FxAlloc() {
    HazeParticle *p = fx_free;
    if (!p) return nullptr;
    // The link is read before the memset below wipes it.
    fx_free = p->next;
    if (fx_free) fx_free->prev = nullptr;
    memset(p, 0, sizeof(*p));
    p->scale[0] = p->scale[1] = p->scale[2] = 1;
    // New records go in at the head, so a walk already under way does not meet the particles
    // spawned during it.
    p->next = fx_active;
    if (fx_active) fx_active->prev = p;
    fx_active = p;
    fx_activecount++;
    return p;
}

// Returns the record that followed on the active list, whether or not this one was released, so
// that a walk can go on from the result.
HazeParticle *R_FxFree(HazeParticle *p) {
    if (!p) return nullptr;
    HazeParticle *next = p->next;
    // A holding particle is not released here and stays active, even when the update asks for its
    // removal.
    if (p->behaviour == FXB_HOLD) return next;
    // A lingering particle is let go only at the second request; the first turns it into a fading
    // one.
    if (p->behaviour == FXB_LINGER) {
        p->behaviour = FXB_FADE_GROW;
        return next;
    }
    if (p->prev)
        p->prev->next = next;
    else
        fx_active = next;
    if (next) next->prev = p->prev;
    p->prev = nullptr;
    p->next = fx_free;
    if (fx_free) fx_free->prev = p;
    fx_free = p;
    fx_activecount--;
    return next;
}

int R_FxPickTexture(int kind) {
    const int *t = fx_textures;
    switch (kind) {
    case 1: {
        // Eight about equally likely results: five frames of the fire cycle, the plain particle, a
        // smoke slot chosen by a second draw, and the flame.
        int r = Draw(8);
        if (r <= 4) return t[FXTEX_FCYCLE0 + r];
        if (r == 5) return t[FXTEX_PARTICLE];
        if (r == 6) return t[FXTEX_SMOKE1 + (Rand_Next() & 3)];
        return t[FXTEX_FLAMA];
    }
    case 2:
        // Half the picks are the plain particle; the rest are split evenly between the two smokes.
        if (Rand_Next() & 1) return t[FXTEX_PARTICLE];
        return (Rand_Next() & 1) ? t[FXTEX_SMOKE1] : t[FXTEX_SMOKE2];
    case 3: return t[FXTEX_SNOW + Draw(3)];
    case 4: return t[FXTEX_ZING1 + Draw(3)];
    case 5: return t[FXTEX_SMOKE1 + (Rand_Next() & 3)];
    case 6: {
        static const int bs[3] = {FXTEX_B_SMOKE1, FXTEX_B_SMOKE2, FXTEX_B_SMOKE3};
        return t[bs[Draw(3)]];
    }
    case 7: return t[FXTEX_FLY0 + Draw(2)];
    default: return t[FXTEX_PARTICLE];
    }
}

void R_FxUpdate() {
    const double now = cl.time;
    const float dt = (float)(cl.time - cl.oldtime);
    // With no time passed nothing moves or fades, and the early return also keeps the random rules
    // and the fog from running again.
    if (dt == 0) return;
    AmbientFog();

    const float g = sv_gravity.value;
    vec3_t wind = {CvarValue(cv_windx, "r_autowindx"), CvarValue(cv_windy, "r_autowindy"),
                   CvarValue(cv_windz, "r_autowindz")};
    const bool windy = wind[0] != 0 || wind[1] != 0 || wind[2] != 0;
    const bool world = WorldReady();
    const Hull *hull = world ? &cl.worldmodel->hulls[0] : nullptr;
    const bool traces = hull && hull->clipnodes && hull->planes;

    HazeParticle *p = fx_active;
    while (p) {
        // An expired particle is not removed at once: it goes into the final fade and gets another
        // 0.3 s before this branch runs again. A new behaviour's expiry therefore always ends in
        // FXB_FINAL_FADE.
        if (p->die < now) {
            p->behaviour = FXB_FINAL_FADE;
            p->alpha -= 8 * dt;
            p->die = (float)(now + 0.3);
            if (p->texture == fx_textures[FXTEX_SMOKE1])
                p->texture = fx_textures[FXTEX_SMOKE2];
            else if (p->texture == fx_textures[FXTEX_SMOKE2])
                p->texture = fx_textures[FXTEX_SMOKE1];
        }
        vec3_t old;
        VectorCopy(p->origin, old);
        for (int i = 0; i < 3; i++) {
            p->origin[i] += p->velocity[i] * dt;
            p->origin2[i] += p->velocity2[i] * dt;
        }
        // Wind is a displacement per update: it is not scaled by dt and does not enter the
        // velocity. The collision trace still covers it, since it runs from the old position to
        // the final one.
        if (windy) VectorAdd(p->origin, wind, p->origin);

        Think(p, now, dt);
        Behave(p, now, dt, g);

        if (p->alpha <= 0 || p->size <= 0) {
            // Once released, the record's next field belongs to the free list, so the walk has to
            // go on from the returned pointer.
            p = R_FxFree(p);
            continue;
        }
        // Particles outlive a disconnect: without a world everything counts as open air.
        p->contents = world ? Mod_PointInLeaf(p->origin, cl.worldmodel)->contents : CONTENTS_EMPTY;
        if (p->contents == CONTENTS_SKY) {
            p = R_FxFree(p);
            continue;
        }
        if (p->bounce != 0 && traces) {
            vec3_t impact, normal;
            if (R_FxTraceWorld(hull->firstclip, old, p->origin, impact, normal)) {
                VectorCopy(impact, p->origin);
                // Adds the speed into the surface, times bounce, along the normal. A bounce of 1
                // only cancels that speed and the particle slides; with 1.5 a fall at 100 onto a
                // floor gives d = 150 and an upward speed of 50.
                float d = -DotProduct(p->velocity, normal) * p->bounce;
                VectorMA(p->velocity, d, normal, p->velocity);
                // Below about 0.17 units per second the particle comes to rest. Clearing bounce
                // ends its traces, and from then on solid contents remove it.
                if (DotProduct(p->velocity, p->velocity) < 0.03f) {
                    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0;
                    p->bounce = 0;
                }
            }
        }
        // The contents were read before the bounce moved the particle back, so they can still say
        // solid here. Testing bounce as well keeps a bouncing particle alive.
        if (p->contents == CONTENTS_SOLID && p->bounce == 0) {
            if (p->behaviour == FXB_DROP) R_FxSmokePuffs(p->origin);
            p = R_FxFree(p);
            continue;
        }
        // Behaviours with bit 2 exist only outside open air and go when they reach it. Those in
        // the second mask are the reverse and go when they enter a liquid.
        if (((p->behaviour & 2) && p->contents == CONTENTS_EMPTY) ||
            ((p->behaviour & 0x12084) && p->contents != CONTENTS_EMPTY && p->contents != CONTENTS_SOLID)) {
            p = R_FxFree(p);
            continue;
        }
        p = p->next;
    }
}

void R_FxDraw(int pass) {
    if (!fx_active) return;
    vec3_t r, u, A, B, C, D;
    // The corners face the camera and are the same for all quads, so they are worked out once. At
    // 0.75 each way, a particle of size 10 with unit scale covers 15 by 15 units.
    VectorScale(viewright, 0.75f, r);
    VectorScale(viewup, 0.75f, u);
    for (int i = 0; i < 3; i++) {
        A[i] = r[i] + u[i];
        B[i] = r[i] - u[i];
        C[i] = -(r[i] + u[i]);
        D[i] = u[i] - r[i];
    }
    const bool fog = gl_fogenable.value != 0;
    if (fog) glDisable(GL_FOG);
    int bound = fx_active->texture;
    BindTexture(bound);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Depth writes are off so that translucent particles do not cut holes in each other; depth
    // testing is not changed here.
    glDepthMask(GL_FALSE);
    // Every particle is blended by its alpha and its texture's; the scene set-up draws opaque.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);

    const float limiter = gl_particle_limiter.value;
    const float spinstep = (float)(cl.time - cl.oldtime);
    for (HazeParticle *p = fx_active; p; p = p->next) {
        if (p->texture != bound) {
            bound = p->texture;
            BindTexture(bound);
        }
        glBlendFunc(GL_SRC_ALPHA, p->additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        // Pass 0 draws the particles in open air and other passes draw the rest: a particle in
        // water is skipped in pass 0.
        if ((pass == 0) != (p->contents == CONTENTS_EMPTY)) continue;
        if (limiter != 0 && p->drawkind != FXDRAW_LINE) {
            vec3_t d;
            VectorSubtract(p->origin, r_refdef.origin, d);
            // Distance measured in particle sizes. With a limiter of 5, size 10 is skipped closer
            // than 50 units, where it would fill the view, and beyond 6000, where it is tiny. The
            // far limit too applies only while the limiter is on.
            float ratio = VectorLength(d) / p->size;
            if (ratio < limiter || ratio > 600) continue;
        }
        // Keeps the low 8 bits, so an alpha of 300 is drawn as 44. A cap of 0 means no cap.
        int a = Trunc(p->alpha) & 255;
        if (p->alphacap != 0 && a > p->alphacap) a = Trunc(p->alphacap);
        if (a < 0) a = 0; // a negative cap from a custom effect draws nothing rather than wrapping
        glColor4ub(p->color[0], p->color[1], p->color[2], (byte)a);
        switch (p->drawkind) {
        case FXDRAW_QUAD:
            glPushMatrix();
            glTranslatef(p->origin[0], p->origin[1], p->origin[2]);
            glScalef(p->scale[0] * p->size, p->scale[1] * p->size, p->scale[2] * p->size);
            if (p->spinrate) {
                // Turns about the view direction, so the quad keeps facing the camera. GL applies
                // the last transform first: the corners are rotated, then scaled, then moved into
                // place.
                glRotatef((float)p->spinangle * spinstep, viewforward[0], viewforward[1], viewforward[2]);
                p->spinangle += p->spinrate;
            }
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3fv(A);
            glTexCoord2f(0, 0);
            glVertex3fv(B);
            glTexCoord2f(1, 0);
            glVertex3fv(C);
            glTexCoord2f(1, 1);
            glVertex3fv(D);
            glEnd();
            glPopMatrix();
            break;
        case FXDRAW_BEAM:
        case FXDRAW_BEAM_GLOW:
        case FXDRAW_BEAM_FLASH: R_FxDrawBeamQuad(p); break;
        case FXDRAW_LINE:
            // The colour bytes go in as intensities: every non-zero component shows at full strength.
            CL_DrawDebugLine(p->origin, p->origin2, (float)p->color[0], (float)p->color[1],
                             (float)p->color[2]);
            break;
        default: Con_PrintFormatted("Unknow haze particle\n"); break;
        }
    }

    // Puts back the state the rest of the scene expects. Blending returns to what it was on entry,
    // while the other settings get fixed values.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blend) glDisable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
    if (fog) glEnable(GL_FOG);
}

void R_FxDrawPass(int pass) {
    R_FxDraw(pass);
}

// Draws a strip from origin to origin2 that turns about its own axis towards the viewer. Colour,
// texture and blending must already be set, as R_FxDraw does. The glowing kinds also queue a
// corona of random size and strength in about 4 of 100 draws.
void R_FxDrawBeamQuad(HazeParticle *p) {
    if ((p->drawkind == FXDRAW_BEAM_GLOW || p->drawkind == FXDRAW_BEAM_FLASH) && Rand_Next() % 100 < 4) {
        float size = (float)Trunc(p->lightradius * (Rand_Next() / 32767.0));
        float alpha = (float)(Rand_Next() % 100);
        R_QueueCorona(p->origin, size, 0, alpha, 255, 255, 255);
    }
    vec3_t dir, toview, side;
    VectorSubtract(p->origin, p->origin2, dir);
    NormalizeVector(dir);
    VectorSubtract(r_refdef.origin, p->origin2, toview);
    // The cross product is perpendicular to both the beam and the line of sight, so the strip
    // shows its full width. With the eye exactly on the beam's line it is zero; it is then left
    // unnormalized and the strip has no width.
    CrossProduct(dir, toview, side);
    if (side[0] != 0 || side[1] != 0 || side[2] != 0) NormalizeVector(side);
    // Size is the half width: the strip is 2 * size across.
    VectorScale(side, p->size, side);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(p->origin[0] + side[0], p->origin[1] + side[1], p->origin[2] + side[2]);
    glTexCoord2f(0, 0);
    glVertex3f(p->origin2[0] + side[0], p->origin2[1] + side[1], p->origin2[2] + side[2]);
    glTexCoord2f(1, 0);
    glVertex3f(p->origin2[0] - side[0], p->origin2[1] - side[1], p->origin2[2] - side[2]);
    glTexCoord2f(1, 1);
    glVertex3f(p->origin[0] - side[0], p->origin[1] - side[1], p->origin[2] - side[2]);
    glEnd();
}

// Traces from a given clip node of the world's first hull. Without a usable world it reports no
// hit, and impact and normal are written only when the result is 1.
int R_FxTraceWorld(int node, const vec3_t start, const vec3_t end, vec3_t impact, vec3_t normal) {
    if (!WorldReady()) return 0;
    const Hull *hull = &cl.worldmodel->hulls[0];
    if (!hull->clipnodes || !hull->planes) return 0;
    return TraceNode(hull, cl.worldmodel->numplanes, node, start, end, impact, normal, 0);
}

// The reads must stay in the order of the message: three coordinates, three direction bytes,
// count, colour. A signed byte over 16 gives directions from -8 to 7.9375.
void CL_ParseFxParticle() {
    vec3_t org, dir;
    for (int i = 0; i < 3; i++)
        org[i] = MSG_GetCoord();
    for (int i = 0; i < 3; i++)
        dir[i] = MSG_GetChar() * (1.0f / 16);
    int count = MSG_GetByte();
    int color = MSG_GetByte();
    // Checked after the last read, so a message that ends early at any field is caught. The effect
    // is then called with a count of -1.
    if (msg_badread) count = -1;
    R_FxParticleEffect(org, dir, color, count);
}

// The sum is cut to a whole number, so 4.9 counts as 4 and passes the "less than 5" test of the
// converging particles.
int R_FxManhattanDist(const vec3_t a, const vec3_t b) {
    return Trunc(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]));
}
