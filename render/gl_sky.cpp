// The sky: two 128 x 128 layers cut from the map's 256 x 128 sky texture and scrolled over the sky
// polygons, or a skybox of six face images on a cube around the viewer; every sky vertex is also a
// spawn point for the automatic weather. The skybox script lists face sets that replace one another.
#include "render.h"
#include "render/rvars.h"
#include "render/sky.h"
#include "render/warp.h"
#include "audio.h"
#include "client.h"
#include "client/cl_tent.h"
#include "effects.h"
#include "effects/fxspawn.h"
#include "server.h"
#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

// Draws the sky as two scrolling texture layers or as a cube of six images, and spawns weather at
// the sky's vertices. An empty sky name selects the layers; with a name set, the walk over the sky
// surfaces draws nothing but still spawns weather, and R_DrawSkyboxFaces supplies the picture. A
// loaded script takes over the face textures, because the cube drawing steps it before binding
// them. The order of these suffixes is the index order of sky_faces and of the faces in each
// script entry, so the three must change together.
const char *const sky_faceSuffixes[SKYBOX_FACES] = {"rt", "bk", "lf", "ft", "up", "dn"};

int sky_solidTexture, sky_alphaTexture;
int sky_faces[SKYBOX_FACES];
// While set, R_DrawSkyboxFaces steps the script on every call, and a switch overwrites the faces
// that R_UseSkybox loaded.
int skybox_scriptLoaded;
SkyboxScriptEntry skybox_entries[SKYBOX_SCRIPT_ENTRIES];
// Counts the file statements read, not the highest entry used, and stops at the table size.
int skybox_entryCount;
int skybox_current;
float skybox_nextSwitch;

namespace {

// Shared work space for both layers: the back layer must be uploaded before the front one is built
// here.
byte sky_layer[SKY_LAYER_SIZE * SKY_LAYER_SIZE * 4];

void Bind(int texnum) {
    if (qglBindTexture)
        qglBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    else
        glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
}

void UploadLayer(int *texnum, int format) {
    // The number is reserved once and then reused, so a new map's sky replaces the old texture's
    // content.
    if (!*texnum) *texnum = gl_texture_counter++;
    Bind(*texnum);
    glTexImage2D(GL_TEXTURE_2D, 0, format, SKY_LAYER_SIZE, SKY_LAYER_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 sky_layer);
    // There is one level and no mipmaps; the default minifying filter would need them and leave
    // the texture unusable.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void PaletteRgba(int index, byte *out) {
    // Copies the entry's bytes in memory order, so the table must hold red, green, blue, alpha in
    // that order for the GL_RGBA upload.
    std::memcpy(out, &vid_paletteTable[index & 255], 4);
}

int RandomByte() {
    // The result is 0 to 32767, not a byte; the scalings by 32767 in this code depend on that
    // range.
    return Rand_Next() & 0x7fff;
}

void Spawn(void (*spawner)(const float *), const char *name, const float *p) {
    if (r_surfaceEffectHook) r_surfaceEffectHook(name, p, 0);
    spawner(p);
}

// A lightning strike from a sky vertex down to a point wandering below it.
void Lightning(const float *p) {
    vec3_t glow = {p[0], p[1], p[2] - 5};
    if (r_surfaceEffectHook) r_surfaceEffectHook("R_QueueCorona", glow, 600);
    R_QueueCorona(glow, 600, 0, 90, 255, 255, 255);
    vec3_t end = {p[0], p[1], p[2] - 1005};
    // Three bolts leave the same vertex. The end point moves by up to 100 units in x and y per
    // round and keeps its earlier shift, so the last may end up to 300 units aside on an axis.
    for (int i = 0; i < 3; i++) {
        end[0] += (float)(RandomByte() * 200 / 32767 - 100);
        end[1] += (float)(RandomByte() * 200 / 32767 - 100);
        if (r_surfaceEffectHook) r_surfaceEffectHook("R_JaggedBoltTrail", end, 0);
        R_JaggedBoltTrail(p, end);
    }
    // The client precached these at start-up; the first strike finds those entries once (null
    // without sound), so later strikes neither search nor load.
    static sfx_t *hit, *start, *thunder;
    static bool looked;
    if (!looked) {
        looked = true;
        hit = S_FindAndCache("weapons/lhit.wav");
        start = S_FindAndCache("weapons/lstart.wav");
        thunder = S_FindAndCache("ambience/thunder1.wav");
    }
    if (!hit || !start || !thunder) return;
    vec3_t at = {p[0], p[1], p[2] - 128};
    // Two coin flips vary the strike's sounds, while thunder plays with every strike. They come
    // from 128 units below the sky vertex.
    if (Rand_Next() & 1) S_StartChannelSound(0, -1, hit, at, 1, 1);
    if (Rand_Next() & 1) S_StartChannelSound(1, -1, start, at, 1, 1);
    S_StartChannelSound(2, -1, thunder, at, 1, 1);
}

// Runs per sky vertex and per drawn frame, so the amount of weather grows with the frame rate and
// the number of vertices. A texture flag can start rain, snow or light with the variable at 0,
// because the constant added to it leaves a base chance: about 9 percent for rain, 1 for snow and
// 2 for light.
void Weather(const float *p, const BrushTexture *tex) {
    if (r_autorain.value != 0 || (tex && tex->skyrain))
        if (r_autorain.value + 9 > (float)(RandomByte() * 100 / 32767))
            Spawn(R_FxFallingDrop, "R_FxFallingDrop", p);
    if (r_autometeor.value != 0)
        if (r_autometeor.value + 1 > (float)(RandomByte() * 30000 / 32767))
            Spawn(R_FxFallingEmitter, "R_FxFallingEmitter", p);
    if (r_autozing.value != 0)
        if ((float)(RandomByte() * 2200 / 32767) < r_autozing.value &&
            (float)(RandomByte() * 2200 / 32767 * 100) < r_autozing.value)
            Lightning(p);
    if (r_autosnow.value != 0 || (tex && tex->skysnow))
        if (r_autosnow.value + 1 > (float)(RandomByte() * 100 / 32767))
            Spawn(R_FxSnowFlake, "R_FxSnowFlake", p);
    if (r_autolightday.value != 0 || (tex && tex->skylight))
        if (r_autolightday.value + 2 > (float)(RandomByte() * 100 / 32767))
            Spawn(R_FxLightShaft, "R_FxLightShaft", p);
}

// One pass over the surface's polygons: texture coordinates from the direction to the viewer,
// squeezed in height; the weather only in the first pass.
void SkyPass(BrushSurface *surf, float scroll, float squeeze, bool weather, bool draw) {
    // The texture may be missing; Weather then goes by the variables alone.
    const BrushTexture *tex = surf->texproj ? surf->texproj->texture : nullptr;
    for (SurfacePoly *p = surf->polys; p; p = p->next) {
        if (draw) glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            vec3_t d;
            VectorSubtract(v, viewpos, d);
            // Stretching the height flattens the dome. An offset of (400, 0, 100) with a squeeze
            // of 3 becomes (400, 0, 300), length 500, so k is 0.756 and s is 302.4 / 128, about
            // 2.36, before scrolling.
            d[2] *= squeeze;
            float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A vertex at the eye has no direction: it takes the layer's origin.
            float k = len > 0 ? 378 / len : 0;
            // Scroll counts texels and is the same on both axes, so the layers drift diagonally.
            // Dividing by 128 turns texels into texture repeats.
            float s = (scroll + d[0] * k) / 128, t = (scroll + d[1] * k) / 128;
            if (weather) Weather(v, tex);
            if (draw) {
                glTexCoord2f(s, t);
                glVertex3fv(v);
            }
        }
        if (draw) glEnd();
    }
}

// Cuts a long name to fit and always ends it with a zero; size must be at least 1. memmove allows
// src to be dest itself, as when the current sky name is set again.
void CopyName(char *dest, size_t size, const char *src) {
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memmove(dest, src, n);
    dest[n] = 0;
}

} // namespace

float R_SkyScroll(float speed, double time) {
    float scroll = (float)(speed * time * 0.1);
    // Takes off whole multiples of 128, one texture repeat, so nothing jumps on screen and the
    // coordinates stay small enough for float precision. Speed 8 at time 1000 gives 800, less 768,
    // leaving 32.
    scroll -= (float)(Q_FloatToInt(scroll) & ~127);
    return scroll;
}

const char *R_SkyName() {
    return cl_skyboxname;
}

// The right half of the picture becomes the solid back layer and the left half the front layer
// with holes. Pixels must hold the full 256 x 128 picture at the given depth.
void R_BuildSkyLayers(const byte *pixels, int bytesperpixel) {
    // A dedicated server has no GL context to upload into.
    if (sys_dedicated || !pixels || (bytesperpixel != 1 && bytesperpixel != 4)) return;
    const int width = 2 * SKY_LAYER_SIZE;
    byte clear[4] = {0, 0, 0, 0};
    if (bytesperpixel == 1) {
        // The back layer's average colour is given to the front layer's holes with alpha 0. Linear
        // filtering then blends the hole edges towards the sky's own colour instead of black.
        unsigned sum[3] = {0, 0, 0};
        for (int y = 0; y < SKY_LAYER_SIZE; y++)
            for (int x = 0; x < SKY_LAYER_SIZE; x++) {
                byte *out = sky_layer + ((size_t)y * SKY_LAYER_SIZE + x) * 4;
                PaletteRgba(pixels[(size_t)y * width + SKY_LAYER_SIZE + x], out);
                for (int c = 0; c < 3; c++)
                    sum[c] += out[c];
            }
        for (int c = 0; c < 3; c++)
            clear[c] = (byte)(sum[c] / (SKY_LAYER_SIZE * SKY_LAYER_SIZE));
    } else {
        for (int y = 0; y < SKY_LAYER_SIZE; y++)
            std::memcpy(sky_layer + (size_t)y * SKY_LAYER_SIZE * 4,
                        pixels + ((size_t)y * width + SKY_LAYER_SIZE) * 4, SKY_LAYER_SIZE * 4);
    }
    UploadLayer(&sky_solidTexture, GL_SOLID_FORMAT);

    for (int y = 0; y < SKY_LAYER_SIZE; y++)
        for (int x = 0; x < SKY_LAYER_SIZE; x++) {
            byte *out = sky_layer + ((size_t)y * SKY_LAYER_SIZE + x) * 4;
            // Pixels of four bytes bring their own alpha, so neither the palette nor the average
            // colour is used.
            if (bytesperpixel == 4) {
                std::memcpy(out, pixels + ((size_t)y * width + x) * 4, 4);
            } else {
                byte index = pixels[(size_t)y * width + x];
                // Palette index 0 marks a hole in the front layer.
                if (index == 0)
                    std::memcpy(out, clear, 4);
                else
                    PaletteRgba(index, out);
            }
        }
    UploadLayer(&sky_alphaTexture, GL_ALPHA_FORMAT);
}

namespace {

// Both layers over the surface, or with `chain` over the surfaces chained from it: every back layer,
// then every front layer, one texture bind and blend change for all of them. The depth test keeps
// each front layer on its own surface's pixels, so the picture is the one surface by surface gives.
void DrawSkyLayers(BrushSurface *first, bool chain) {
    // With a skybox the first pass still runs, without drawing, because that pass spawns the
    // weather.
    const bool skybox = R_SkyName()[0] != 0;
    if (!skybox) Bind(sky_solidTexture);
    glShadeModel(GL_SMOOTH);
    const float back = R_SkyScroll(sv_skyvalue.value, host_realtime);
    for (BrushSurface *s = first; s; s = chain ? s->chain : nullptr)
        if (s->polys) SkyPass(s, back, sv_skydim.value, true, !skybox);
    if (skybox) return;
    // The front layer covers the back one by its alpha, whatever blending the world draw left.
    const GLboolean blend = glIsEnabled(GL_BLEND);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Bind(sky_alphaTexture);
    const float front = R_SkyScroll(sv_skyspeedscale.value, host_realtime);
    for (BrushSurface *s = first; s; s = chain ? s->chain : nullptr)
        if (s->polys) SkyPass(s, front, sv_skyflattern.value, false, true);
    if (!blend) glDisable(GL_BLEND);
}

} // namespace

// Handles this one surface and ignores its chain pointer, unlike R_DrawSkyChain.
void R_DrawScrollingSky(BrushSurface *surf) {
    if (!surf || !surf->polys) return;
    DrawSkyLayers(surf, false);
}

void R_DrawSkyChain(BrushSurface *chain) {
    // Looks for one surface with polygons first, so an empty chain changes no GL state.
    bool any = false;
    for (BrushSurface *s = chain; s && !any; s = s->chain)
        any = s->polys != nullptr;
    if (any) DrawSkyLayers(chain, true);
}

// Draws the cube around viewpos, so the viewer can never come nearer to a face. Fog is off
// meanwhile, since it would tint faces 3072 units away.
void R_DrawSkyboxFaces() {
    const bool fog = gl_fogenable.value != 0;
    if (fog) glDisable(GL_FOG);
    if (skybox_scriptLoaded) R_CycleSkyboxScript();
    // L is 1/512, half a texel of a 256 pixel image, and H is 1 less that. The inset keeps linear
    // filtering from reaching past the image's edge and showing seams.
    const float H = 0.998047f, L = 0.001953f, S = 3072;
    // Per face: its texture and the signs of the four corners, with (s, t) = (H, L), (H, H), (L, H),
    // (L, L).
    static const struct {
        int face;
        signed char corner[4][3];
    } quads[6] = {
        {3, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
        {1, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},
        {0, {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}}},
        {2, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}},
        {4, {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}},
        {5, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}}},
    };
    static const float st[4][2] = {{H, L}, {H, H}, {L, H}, {L, L}};
    // The index is checked again because it is a global that other code can set. The tint comes
    // from this entry whether or not a script is loaded.
    int current = skybox_current >= 0 && skybox_current < SKYBOX_SCRIPT_ENTRIES ? skybox_current : 0;
    const SkyboxScriptEntry &e = skybox_entries[current];
    for (const auto &q : quads) {
        Bind(sky_faces[q.face]);
        glColor3f(e.red, e.green, e.blue);
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2f(st[c][0], st[c][1]);
            glVertex3f(viewpos[0] + q.corner[c][0] * S, viewpos[1] + q.corner[c][1] * S,
                       viewpos[2] + q.corner[c][2] * S);
        }
        glEnd();
    }
    // Later draws expect white.
    glColor4f(1, 1, 1, 1);
    if (fog) glEnable(GL_FOG);
}

// Falls back face by face, not for the set as a whole, so a set with one image missing is
// completed by the last resort's image. A face that fails all three tries holds 0.
void R_LoadSkyboxFaces() {
    const char *name = R_SkyName();
    for (int i = 0; i < SKYBOX_FACES; i++) {
        const char *suffix = sky_faceSuffixes[i];
        int tex = GL_LoadImageTexture(COM_TempFormat("gfx/env/%s%s", name, suffix), 0, 1);
        if (!tex) tex = GL_LoadImageTexture(COM_TempFormat("env/%s%s", name, suffix), 1, 1);
        if (!tex) tex = GL_LoadImageTexture(COM_TempFormat("gfx/env/pelvosky%s", suffix), 1, 1);
        sky_faces[i] = tex;
    }
}

void R_UseSkybox(const char *name) {
    // Names reach here from the server and from stuffed commands: only names inside the game.
    if (!name || !COM_IsSafeName(name)) name = "";
    // The name must be stored before loading, because the loader reads it through R_SkyName. An
    // empty name brings the scrolling layers back.
    CopyName(cl_skyboxname, SKY_NAME_MAX + 1, name);
    R_LoadSkyboxFaces();
}

void R_LoadSky_f() {
    if (cmd_argc == 1) {
        if (R_SkyName()[0])
            Con_PrintFormatted("Current sky: %s\n", R_SkyName());
        else
            Con_PrintFormatted("Error: No skybox has been set\n");
    } else if (cmd_argc == 2) {
        // Kept as an own copy, so the name does not depend on the command arguments while the
        // images load.
        std::string name = Cmd_ArgAt(1);
        R_UseSkybox(name.c_str());
    } else {
        Con_PrintFormatted("Usage: loadsky skyname\n");
    }
}

// Reads words split by blanks and control characters, so braces must stand alone. In "0 { file
// night delay 30 set red 0.5 }" the 0 selects the entry, file loads six faces, and the rest sets
// its time and tint. The text needs no closing zero, as length bounds all reads.
void R_ParseSkyboxScript(const char *text, size_t length) {
    size_t pos = 0;
    auto next = [&](std::string &out) {
        while (pos < length && (unsigned char)text[pos] <= ' ')
            pos++;
        if (pos >= length) return false;
        out.clear();
        while (pos < length && (unsigned char)text[pos] > ' ') {
            // A word longer than 255 characters is cut, but its rest is still consumed, so it does
            // not turn into another word.
            if (out.size() < 255) out += text[pos];
            pos++;
        }
        return true;
    };
    int selected = 0;
    bool inblock = false;
    std::string tok, word;
    while (next(tok)) {
        if (!inblock) {
            if (tok == "{")
                inblock = true;
            else {
                // Only the first character counts, so 12 reads as 1. Anything outside the table
                // gives -1, and the block that follows is read but dropped.
                int n = (unsigned char)tok[0] - '0';
                selected = n >= 0 && n < SKYBOX_SCRIPT_ENTRIES ? n : -1;
            }
            continue;
        }
        SkyboxScriptEntry *e = selected >= 0 ? &skybox_entries[selected] : nullptr;
        const char *t = tok.c_str();
        if (!strcasecmp(t, "}")) {
            inblock = false;
        } else if (!strcasecmp(t, "file")) {
            // The argument is taken before the entry is checked; otherwise a dropped block's file
            // name would be read as the next keyword.
            if (!next(word)) break;
            if (!e) continue;
            for (int i = 0; i < SKYBOX_FACES; i++)
                e->faces[i] = GL_LoadImageTexture(
                    COM_TempFormat("gfx/env/%s%s", word.c_str(), sky_faceSuffixes[i]), 0, 1);
            // The count selects how far the cycle runs: never past the table.
            if (skybox_entryCount < SKYBOX_SCRIPT_ENTRIES) skybox_entryCount++;
            // file resets tint and delay, so delay and the colour settings must follow it within
            // the block.
            e->red = e->green = e->blue = 1;
            e->delay = 0;
            CopyName(e->name, sizeof e->name, word.c_str());
        } else if (!strcasecmp(t, "delay")) {
            if (!next(word)) break;
            if (e) e->delay = Cvar_ReadDecimal(word.c_str());
        } else if (!strcasecmp(t, "set")) {
            std::string field;
            // Field and value are both consumed even for an unknown field, which is then ignored.
            if (!next(field) || !next(word)) break;
            if (!e) continue;
            float v = Cvar_ReadDecimal(word.c_str());
            const char *f = field.c_str();
            if (!strcasecmp(f, "alpha"))
                e->alpha = v;
            else if (!strcasecmp(f, "xsize"))
                e->xsize = v;
            else if (!strcasecmp(f, "ysize"))
                e->ysize = v;
            else if (!strcasecmp(f, "red"))
                e->red = v;
            else if (!strcasecmp(f, "green"))
                e->green = v;
            else if (!strcasecmp(f, "blue"))
                e->blue = v;
        }
    }
}

// Resets the cycle before looking for the script, so a failed load leaves no old cycle running.
// The table entries are not cleared: those the new script does not mention keep their earlier
// content.
void R_LoadSkyboxScript() {
    skybox_scriptLoaded = 0;
    skybox_entryCount = 0;
    skybox_current = 0;
    skybox_nextSwitch = 0;
    std::string text;
    bool found = false;
    std::string tries[2];
    int n = 0;
    // Without -game there is no game word, so only the plain path is tried.
    if (com_gameword[0]) tries[n++] = std::string(com_gameword) + "/scripts/skybox.txt";
    tries[n++] = "scripts/skybox.txt";
    for (int i = 0; i < n && !found; i++) {
        byte *data = COM_LoadTempFile(tries[i].c_str());
        if (data) {
            // The text is copied out of temporary memory, which the image loads during parsing
            // might use again.
            text.assign((const char *)data, (size_t)(com_filesize > 0 ? com_filesize : 0));
            found = true;
        }
    }
    // An empty file is treated like a missing one.
    if (!found || text.empty()) {
        Con_PrintFormatted(" &f9000 *Failed to load rskybox script.&r\n");
        return;
    }
    skybox_scriptLoaded = 1;
    Con_PrintFormatted(" *Loaded skybox script\n");
    R_ParseSkyboxScript(text.data(), text.size());
}

void R_CycleSkyboxScript() {
    if (skybox_current >= SKYBOX_SCRIPT_ENTRIES || skybox_current < 0) {
        Con_PrintFormatted("Debug: bad rskybox number\n");
        skybox_current = 0;
    }
    // The switch time is 0 after loading, so the first call with a client time above 0 already
    // moves on from entry 0 to entry 1.
    if (!(skybox_nextSwitch < (float)cl.time)) return;
    skybox_current++;
    // A delay of 0 marks the end of the cycle. With a count of 2, delays of 30 and 10 for entries
    // 0 and 1, and 0 for entry 2, the cycle shows entry 1 for 10 seconds, then entry 0 for 30, and
    // so on.
    if (skybox_current > skybox_entryCount || skybox_current >= SKYBOX_SCRIPT_ENTRIES ||
        skybox_entries[skybox_current].delay == 0)
        skybox_current = 0;
    const SkyboxScriptEntry &e = skybox_entries[skybox_current];
    // Copies texture numbers, not images, so a switch is cheap; faces in the entry must have the
    // same type and length as sky_faces.
    std::memcpy(sky_faces, e.faces, sizeof sky_faces);
    skybox_nextSwitch = e.delay + (float)cl.time;
}
