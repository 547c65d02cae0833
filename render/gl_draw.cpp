// The 2D layer: the picture cache, WAD pictures, the font and its colour codes, fills, tiles, the
// console background, the loading screen, the crosshairs, the centre print and the yes/no dialog.
#include "render.h"
#include "effects/scripts.h"
#include "render/rvars.h"
#include "client.h"
#include "audio.h"
#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Draws the 2D layer as immediate-mode OpenGL quads over textures that are loaded once and kept.
// Draw_InitAll has to run first, because it fills the font, crosshair, backdrop and WAD picture
// globals that the drawing functions only read. Draw_Begin2D then sets a pixel projection and the
// replace texture environment; routines that need modulation switch to it and put replace and
// white back when they finish. Every kind of text ends in EmitGlyph, which cuts one cell from the
// font texture. The centre print is split into set, tick and draw steps that share a string, a
// start time and a countdown, while the yes/no dialog blocks in its own input loop.
Cvar gl_max_size = {"gl_max_size", "0"};
Cvar pr_checkextension = {"pr_checkextension", "1"};
Cvar gl_particle_limiter = {"gl_particle_limiter", "5"};
Cvar scr_centertime = {"scr_centertime", "2"};
Cvar scr_printspeed = {"scr_printspeed", "8"};

// Points into draw_wadPics, whose map nodes keep their address while more pictures are added.
Pic *draw_disc;
Pic *draw_backtile;
int char_texture;
// Its width and height end up as the screen size taken at load, not the image's own size.
Pic draw_conback;
int draw_conbackScript;
int draw_menuplyrTexture;
int draw_mapNameTexture, draw_mapShotTexture;
int draw_shinyTexture;
CrosshairDef draw_crosshairs[MAX_CROSSHAIRS];
// Goes to 0 when no script could be read, which makes Draw_ScriptedCrosshair use the built-in plus
// for every number.
int draw_crosshairScriptLoaded = 1;
int draw_numCachedPics;

char scr_centerstring[SCR_CENTER_MAX + 1];
float scr_centertime_start;
// Seconds left to show the text. It is counted down by frame time, while the start time above is
// on the client clock and drives the fade and the typing effect.
float scr_centertime_off;
int scr_center_lines;
char scr_dialogtext[SCR_CENTER_MAX + 1];

// Told of each glyph before it is drawn. It runs between glBegin and glEnd, where most GL calls
// are not allowed, and rgba points at the live draw_color.
void (*draw_glyphHook)(int c, int x, int y, int size, const float *rgba);
// Stands in for Sys_PumpMessages in SCR_AskYesNo, so it must lead to key_lastpress being set or
// the question never ends.
void (*scr_askPumpHook)();

namespace {

struct CachedPic {
    std::string path;
    Pic pic;
};
// A fixed array rather than a vector, so the Pic pointers handed out stay valid as entries are
// added.
CachedPic draw_cache[MAX_CACHED_PICS];

// WAD pictures live here rather than over the lump's own pixels, so the WAD stays intact.
std::map<std::string, Pic> draw_wadPics;

// Palette indices of gfx/menuplyr.lmp, kept by Draw_CachePic because the player picture is
// recoloured from them on each draw.
std::vector<byte> draw_menuplyrPixels;
int draw_menuplyrWidth, draw_menuplyrHeight;

Pic draw_placeholder;
int draw_fullCacheReported;

// Mirrors GL's current colour so the glyph hook can be given it; change the colour through
// SetColor to keep the two in step.
float draw_color[4] = {1, 1, 1, 1};

void Draw_Bind(int texnum) {
    if (qglBindTexture)
        qglBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    else
        glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. Bytes 64,
// 1, 0, 0 give 64 + 256 = 320. Widening to unsigned first keeps the shift by 24 out of the sign
// bit.
int32_t ReadLE32(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// A picture lump's size, or false when the header does not fit the bytes that are there.
bool PictureSize(const byte *data, int64_t length, int *width, int *height) {
    // The header is two 4-byte sizes, width then height, followed by one byte per pixel.
    if (!data || length < 8) return false;
    int32_t w = ReadLE32(data), h = ReadLE32(data + 4);
    if (w < 0 || h < 0 || w > 65536 || h > 65536) return false;
    // The product is taken in 64 bits because 65536 * 65536 overflows an int. A 320 by 200 picture
    // needs 8 + 64000 = 64008 bytes. The outputs are left untouched on failure, which
    // Draw_CachePic relies on.
    if (8 + (int64_t)w * h > length) return false;
    *width = w;
    *height = h;
    return true;
}

Cvar *FindVar(const char *name) {
    return Cvar_Find(name);
}
// A variable that does not exist reads as 0, so callers cannot tell it from one that is set to 0.
float VarValue(const char *name) {
    Cvar *c = FindVar(name);
    return c ? c->value : 0;
}

// Sends the corners in order around the rectangle from the top left. The caller must already have
// bound the texture and opened a GL_QUADS block.
void Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
}

// One glyph quad inside an open GL_QUADS block.
void EmitGlyph(int c, int x, int y, int size) {
    // Wraps any code into the 256 cells, so a negative char value such as -1 becomes 255.
    c &= 255;
    if (draw_glyphHook) draw_glyphHook(c, x, y, size, draw_color);
    // The font texture is 16 by 16 cells, each 1/16 = 0.0625 wide. 'A' is 65, so column 1 and row
    // 4, which gives 0.0625 across and 0.25 down.
    float col = (c & 15) * 0.0625f, row = (c >> 4) * 0.0625f;
    Quad((float)x, (float)y, (float)(x + size), (float)(y + size), col, row, col + 0.0625f, row + 0.0625f);
}

void SetColor(float r, float g, float b, float a) {
    draw_color[0] = r;
    draw_color[1] = g;
    draw_color[2] = b;
    draw_color[3] = a;
    glColor4f(r, g, b, a);
}

// The shared scanner of the colour-coded text routines.
void ColorTextImpl(const char *text, int x, int y, int count, int size, int alt) {
    if (!text || y < -7) return;
    Draw_Bind(char_texture);
    // Modulation lets the vertex colour tint the glyphs; under the layer's usual replace mode the
    // colour codes would not show.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The text starts in the caller's colour (white unless it set one), until a code changes it.
    glGetFloatv(GL_CURRENT_COLOR, draw_color);
    // The current colour had to be fetched before this point, as glGetFloatv is not allowed inside
    // the block. Colour changes are allowed, so codes can switch colour between glyphs without
    // closing it.
    glBegin(GL_QUADS);
    int len = (int)strlen(text);
    // A count of zero or less means the whole string.
    int limit = count > 0 && count < len ? count : len; // every source character uses up one
    int i = 0;
    while (i < limit) {
        unsigned char c = (unsigned char)text[i];
        if (c == '&') {
            if (i + 1 >= limit) break; // a code cut short
            char k = text[i + 1];
            if (k == 'f') {
                // This code takes seven characters: '&f', one digit each for red, green and blue
                // in ninths, and two more that are skipped. "&f9000 " therefore sets 1, 0, 0 and
                // draws nothing. If fewer than seven remain, the text ends here.
                if (i + 7 > limit) break;
                SetColor((text[i + 2] - '0') / 9.0f, (text[i + 3] - '0') / 9.0f, (text[i + 4] - '0') / 9.0f,
                         1);
                i += 7;
                continue;
            }
            // Goes back to white, not to the colour the caller started with. An '&' followed by
            // anything else falls through and is drawn as a plain character.
            if (k == 'r') {
                SetColor(1, 1, 1, 1);
                i += 2;
                continue;
            }
        }
        // The alternate style uses the upper half of the font: 'A' at 65 becomes 193.
        int glyph = alt ? (c & 127) + 128 : c;
        // Spaces emit no quad but still move the pen.
        if (c != ' ') EmitGlyph(glyph, x, y, size);
        x += size;
        if (x > vid.width - 16) y += size;
        i++;
    }
    glEnd();
    SetColor(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

Pic *Placeholder() {
    // Created on the first call that finds the pixels available, and never on a dedicated server.
    // Until then the picture has a valid size but texture number 0.
    if (!draw_placeholder.texnum && r_notexture_pixels && !sys_dedicated)
        draw_placeholder.texnum = GL_LoadTexture("placeholder", 16, 16, r_notexture_pixels, 0, 0, 1);
    draw_placeholder.width = draw_placeholder.height = 16;
    draw_placeholder.sl = draw_placeholder.tl = 0;
    draw_placeholder.sh = draw_placeholder.th = 1;
    return &draw_placeholder;
}

// The built-in crosshair: a plus with a gap in the middle, 255 where it is opaque.
bool CrosshairOpaque(int x, int y) {
    // The arms are two pixels thick and, with the outer limits below, cover 4 to 11 and 20 to 27,
    // leaving a gap of eight pixels round the centre.
    bool vertical = x >= 15 && x <= 16 && (y < 12 || y > 19);
    bool horizontal = y >= 15 && y <= 16 && (x < 12 || x > 19);
    return (vertical || horizontal) && x > 3 && x < 28 && y > 3 && y < 28;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start-up

void Draw_LoadFont() {
    // The two centre-print variables belong here; register them once however often we run.
    if (!Cvar_Find(scr_centertime.name)) Cvar_RegisterVariable(&scr_centertime);
    if (!Cvar_Find(scr_printspeed.name)) Cvar_RegisterVariable(&scr_printspeed);
    // A replacement image wins; the WAD lump is read only when there is none.
    char_texture = GL_LoadImageTexture("gfx/wad/conchars", 0, 0);
    if (char_texture) return;
    WadLumpInfo *l = W_GetLumpinfo("conchars");
    if (l->size < 128 * 128)
        Sys_FatalError("Draw_LoadFont: conchars is %i bytes, needs %i", l->size, 128 * 128);
    // Worked on as a copy, because the loop below turns background index 0 into 255, the
    // transparent index, and the lump itself must keep its bytes.
    std::vector<byte> pixels(128 * 128);
    memcpy(pixels.data(), wad_base + l->filepos, pixels.size());
    for (byte &b : pixels)
        if (b == 0) b = 255;
    char_texture = GL_LoadTexture("charset", 128, 128, pixels.data(), 0, 1, 1);
}

// Reads blocks such as "1 { file gfx/cross set xsize 48 }". Only the selector's first character
// counts, so "12" selects 1. Settings left out of a block keep their earlier values, and unknown
// words inside one are passed over.
void Draw_ParseCrosshairScript(const char *text) {
    int selected = -1, inblock = 0;
    const char *p = text;
    // Splits on blanks and control characters only, so braces need space around them: "1{" is a
    // single token. A token is never empty when this returns true, which makes tok[0] valid below.
    auto next = [&p](std::string &out) -> bool {
        while (*p && (unsigned char)*p <= ' ')
            p++;
        if (!*p) return false;
        out.clear();
        while (*p && (unsigned char)*p > ' ') {
            // Overlong tokens are cut at 255 characters, but the rest is still consumed so it does
            // not turn up as the next token.
            if (out.size() < 255) out += *p;
            p++;
        }
        return true;
    };
    std::string tok;
    while (next(tok)) {
        if (!inblock) {
            if (tok == "{") {
                inblock = 1;
                continue;
            }
            int n = tok[0] - '0';
            selected = n >= 0 && n < MAX_CROSSHAIRS ? n : -1; // other selectors name no definition
            continue;
        }
        if (tok == "}") {
            inblock = 0;
        } else if (tok == "file") {
            std::string path;
            // Arguments are read before the selection is checked, so a block with an unusable
            // selector consumes its words just as a usable one does.
            if (!next(path)) break;
            if (selected >= 0) draw_crosshairs[selected].texnum = GL_LoadImageTexture(path.c_str(), 0, 1);
        } else if (tok == "set") {
            std::string name, value;
            if (!next(name) || !next(value)) break;
            if (selected < 0) continue;
            // Text that is not a number gives 0.
            float v = (float)atof(value.c_str());
            CrosshairDef &d = draw_crosshairs[selected];
            const char *n = name.c_str();
            if (!strcasecmp(n, "alpha"))
                d.alpha = v;
            else if (!strcasecmp(n, "xsize"))
                d.xsize = v;
            else if (!strcasecmp(n, "ysize"))
                d.ysize = v;
            else if (!strcasecmp(n, "red"))
                d.red = v;
            else if (!strcasecmp(n, "green"))
                d.green = v;
            else if (!strcasecmp(n, "blue"))
                d.blue = v;
        }
    }
}

void Draw_LoadCrosshairScript() {
    std::vector<unsigned> image(32 * 32);
    // Transparent pixels are white as well, so filtering brings no dark fringe to the edges and
    // the tint colour applies evenly. The alpha sits in the top byte, which is last in memory on a
    // little-endian machine, as RGBA needs.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            image[y * 32 + x] = 0x00FFFFFFu | (CrosshairOpaque(x, y) ? 0xFF000000u : 0);
    // Set before the script is parsed, so a script can replace it and it remains when the script
    // cannot be read.
    draw_crosshairs[1].texnum = GL_LoadTexture("crosshair1", 32, 32, (const byte *)image.data(), 1, 1, 4);

    std::string text;
    bool found = false;
    std::vector<std::string> tries;
    // The game's own script is tried before the common one; the first file that loads is used,
    // even if it turns out to be blank.
    if (com_gameword[0]) tries.push_back(std::string(com_gameword) + "/scripts/crosshair.txt");
    tries.push_back("scripts/crosshair.txt");
    for (const std::string &name : tries) {
        int mark = Hunk_LowMark();
        byte *data = COM_LoadTempFile(name.c_str());
        if (data) {
            // Copied by length into the string, so parsing does not depend on the temporary file
            // buffer.
            text.assign((const char *)data, (size_t)com_filesize);
            found = true;
        }
        (void)mark;
        if (found) break;
    }
    // A file holding nothing but white space counts as a failed load.
    if (!found || text.find_first_not_of(" \t\r\n") == std::string::npos) {
        Con_PrintFormatted(" &f9000 *Failed to load crosshair script &r\n");
        draw_crosshairScriptLoaded = 0;
        return;
    }
    draw_crosshairScriptLoaded = 1;
    Con_PrintFormatted(" *Loaded crosshair script\n");
    Draw_ParseCrosshairScript(text.c_str());
}

static void Draw_LoadConback() {
    int mark = Hunk_LowMark();
    byte *data = COM_LoadTempFile("gfx/conback.lmp");
    int w, h;
    // The lump must be present and well formed even if a replacement image exists, since this
    // check comes first and is fatal.
    if (!data || !PictureSize(data, com_filesize, &w, &h)) Sys_FatalError("Couldn't load gfx/conback.lmp");
    draw_conback.width = w;
    draw_conback.height = h;
    draw_conback.texnum = GL_LoadImageTexture("gfx/conback", 0, 0);
    if (!draw_conback.texnum) draw_conback.texnum = GL_LoadTexture("conback", w, h, data + 8, 0, 0, 1);
    draw_conbackScript = R_FindTextureScript("conback");
    // Replaces the lump's size with the screen's, so the whole image is stretched over the screen.
    // This has to follow the upload above, which uses the real size.
    draw_conback.width = vid.width;
    draw_conback.height = vid.height;
    draw_conback.sl = draw_conback.tl = 0;
    draw_conback.sh = draw_conback.th = 1;
    // Only now is the lump finished with, as the upload reads its pixels from data + 8.
    Hunk_FreeToLowMark(mark);
}

void Draw_InitAll() {
    Cvar_RegisterVariable(&gl_max_size);
    Cvar_RegisterVariable(&pr_checkextension);
    Cvar_RegisterVariable(&gl_particle_limiter);
    Con_PrintFormatted("Loading Scripts\n");
    R_LoadTextureScripts();
    R_LoadModelScripts();
    GLint maxsize = 0;
    // Needs a current GL context, and gl_max_size must already be registered for the Cvar_Set that
    // follows.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxsize);
    Cvar_Set("gl_max_size", COM_TempFormat("%f", (float)maxsize));
    if (!Cmd_IsDefined("gl_texturemode")) Cmd_AddCommand("gl_texturemode", GL_TextureMode_f);
    if (!Cmd_IsDefined("resetTextures")) Cmd_AddCommand("resetTextures", GL_ResetTextures_f);
    if (!Cmd_IsDefined("loadsky")) Cmd_AddCommand("loadsky", R_LoadSky_f);
    Draw_LoadFont();
    Draw_LoadCrosshairScript();
    R_LoadSkyboxScript();
    Draw_LoadConback();
    // Only reserves a number; Draw_ColormappedPlayerPic gives it pixels when it draws.
    draw_menuplyrTexture = gl_texture_counter++;
    draw_disc = Draw_WadPic("disc");
    draw_backtile = Draw_WadPic("backtile");
    draw_mapNameTexture = GL_LoadImageTexture("gfx/mapshots/blankpic", 0, 0);
    draw_mapShotTexture = GL_LoadImageTexture("gfx/mapshots/blankname", 0, 0);
    draw_shinyTexture = GL_LoadImageTexture("textures/shiny", 0, 1);
}

// ---------------------------------------------------------------------------------------------
// Pictures

Pic *Draw_CachePic(const char *path) {
    // The path must match exactly. Failed paths are stored too, so a missing picture is looked for
    // and reported once, not on every frame that draws it. Searching first also means known
    // pictures still work when the cache is full.
    for (int i = 0; i < draw_numCachedPics; i++)
        if (draw_cache[i].path == path) return &draw_cache[i].pic;
    // Servers name pictures too: once the game runs, a bad request is a placeholder, not an exit.
    if (draw_numCachedPics == MAX_CACHED_PICS) {
        if (!host_initialized) Sys_FatalError("menu_numcachepics == MAX_CACHED_PICS");
        if (!draw_fullCacheReported) Con_PrintFormatted("menu_numcachepics == MAX_CACHED_PICS\n");
        draw_fullCacheReported = 1;
        return Placeholder();
    }
    int mark = Hunk_LowMark();
    // A rejected name is handled just like a missing file.
    byte *data = COM_IsSafeName(path) ? COM_LoadTempFile(path) : nullptr;
    int w = 0, h = 0;
    bool lump = data && PictureSize(data, com_filesize, &w, &h);
    // A "pics/" picture is an image file whose size is its own: its header is no picture lump.
    bool pics = !strncmp(path, "pics/", 5);
    int texnum = data && (lump || pics) ? GL_LoadImageTexture(path, 0, 0) : 0;
    // A valid lump is enough by itself, as its own pixels can be uploaded below. A "pics/" file
    // that is not a lump has nothing to fall back on and needs its image to have loaded.
    if (!lump && !(pics && texnum)) {
        Hunk_FreeToLowMark(mark);
        if (!host_initialized) Sys_FatalError("Draw_CachePic: failed to load '%s'", path);
        Con_PrintFormatted("Draw_CachePic: failed to load '%s'\n", path);
        CachedPic &e = draw_cache[draw_numCachedPics++];
        e.path = path;
        // Copies the placeholder, so the entry has its own Pic but shares the texture.
        e.pic = *Placeholder();
        return &e.pic;
    }
    CachedPic &e = draw_cache[draw_numCachedPics++];
    e.path = path;
    Pic &pic = e.pic;
    pic.width = w;
    pic.height = h;
    pic.sl = pic.tl = 0;
    pic.sh = pic.th = 1;
    if (lump && !strcmp(path, "gfx/menuplyr.lmp")) {
        // Skips the 8-byte header. The copy is needed because the file's memory is released before
        // this function returns.
        draw_menuplyrPixels.assign(data + 8, data + 8 + (size_t)w * h);
        draw_menuplyrWidth = w;
        draw_menuplyrHeight = h;
    }
    pic.texnum = texnum;
    if (pic.texnum) {
        if (pics) {
            // These globals describe the last image loaded, so no other image may be loaded
            // between GL_LoadImageTexture above and here.
            pic.width = last_image_width;
            pic.height = last_image_height;
        }
    } else {
        // Reached only with a valid lump, since a "pics/" file without a texture has already left
        // through the failure branch.
        pic.texnum = GL_LoadTexture(path, w, h, data + 8, 0, 1, 1);
    }
    Hunk_FreeToLowMark(mark);
    return &pic;
}

Pic *Draw_WadPic(const char *name) {
    auto it = draw_wadPics.find(name);
    if (it != draw_wadPics.end()) return &it->second;
    WadLumpInfo *l = W_GetLumpinfo(name);
    const byte *data = wad_base + l->filepos;
    int w, h;
    // Unlike Draw_CachePic, there is no placeholder here: a bad WAD picture stops the program at
    // any time.
    if (!PictureSize(data, l->size, &w, &h)) Sys_FatalError("Draw_WadPic: %s is not a picture", name);
    Pic pic = {};
    pic.width = w;
    pic.height = h;
    pic.sh = pic.th = 1;
    std::string ext = std::string("gfx/wad/") + name;
    // The search path is checked first, so the image loader runs only when a replacement exists;
    // otherwise the WAD pixels are used.
    if (COM_FileInSearchPath((ext + ".tga").c_str()) || COM_FileInSearchPath((ext + ".pcx").c_str()))
        pic.texnum = GL_LoadImageTexture(ext.c_str(), 0, 0);
    if (!pic.texnum) pic.texnum = GL_LoadTexture(name, w, h, data + 8, 0, 1, 1);
    // Returns the address of the stored copy, not of the local one.
    return &(draw_wadPics[name] = pic);
}

void Draw_Begin2D() {
    glViewport(GLViewportRect.x, GLViewportRect.y, GLViewportRect.width, GLViewportRect.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom and top are swapped so that y runs downwards from 0 at the top edge. One unit is one
    // vid pixel, whatever size the viewport has.
    glOrtho(0, vid.width, vid.height, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With no depth test, whatever is drawn later covers what came before, so callers control
    // layering by their order.
    glDisable(GL_DEPTH_TEST);
    // The flipped y axis reverses the winding of the quads, so culling must not decide whether
    // they appear.
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    SetColor(1, 1, 1, 1);
}

void Draw_PicAt(Pic *pic, int x, int y) {
    if (!pic) return;
    Draw_Bind(pic->texnum);
    glBegin(GL_QUADS);
    Quad((float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), pic->sl, pic->tl, pic->sh,
         pic->th);
    glEnd();
}

// The 2D layer draws in the replace environment, where the vertex colour does not reach the
// texel's colour. Its alpha does reach a picture stored without alpha (one with no transparent
// pixel): such a picture is drawn with the alpha given here, one with transparent pixels keeps
// its own.
void Draw_PicAlpha(Pic *pic, int x, int y, float alpha) {
    if (!pic) return;
    SetColor(1, 1, 1, alpha);
    Draw_PicAt(pic, x, y);
    SetColor(1, 1, 1, 1);
}

void Draw_FillPalette(int color, int x, int y, int width, int height) {
    // Takes the entry's bytes in memory order, red first, so the result does not depend on the
    // host's byte order.
    const byte *c = (const byte *)&vid_paletteTable[color & 255];
    glDisable(GL_TEXTURE_2D);
    glColor3f(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
    glBegin(GL_QUADS);
    glVertex2f((float)x, (float)y);
    glVertex2f((float)(x + width), (float)y);
    glVertex2f((float)(x + width), (float)(y + height));
    glVertex2f((float)x, (float)(y + height));
    glEnd();
    // Goes through SetColor because the glColor3f above bypassed draw_color.
    SetColor(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_TileBackground(int x, int y, int width, int height) {
    if (!draw_backtile) return;
    Draw_Bind(draw_backtile->texnum);
    glBegin(GL_QUADS);
    // Texture coordinates come from the screen position, one repeat per 64 pixels, so neighbouring
    // areas join without a seam. With x = 32 and width = 128 they run from 0.5 to 2.5.
    Quad((float)x, (float)y, (float)(x + width), (float)(y + height), x / 64.0f, y / 64.0f,
         (x + width) / 64.0f, (y + height) / 64.0f);
    glEnd();
}

void Draw_DimScreen() {
    glDisable(GL_TEXTURE_2D);
    // Keeps the alpha test from having a say over the 0.75 alpha of the fill.
    glDisable(GL_ALPHA_TEST);
    glColor4f(0, 0, 0, 0.75f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f((float)vid.width, 0);
    glVertex2f((float)vid.width, (float)vid.height);
    glVertex2f(0, (float)vid.height);
    glEnd();
    SetColor(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
}

void Draw_ColormappedPlayerPic(const byte *translation, int x, int y, Pic *pic) {
    // Draws nothing until gfx/menuplyr.lmp has gone through Draw_CachePic. The empty check also
    // covers a picture of zero width or height, which has no pixel to sample.
    if (!pic || draw_menuplyrPixels.empty() || !translation) return;
    static unsigned image[64 * 64]; // drawn every menu frame: no allocation
    for (int v = 0; v < 64; v++)
        for (int u = 0; u < 64; u++) {
            // Nearest sampling to 64 by 64: for a picture 56 high, row 32 reads source row 32 * 56
            // / 64 = 28.
            byte index = draw_menuplyrPixels[(size_t)(v * draw_menuplyrHeight / 64) * draw_menuplyrWidth +
                                             u * draw_menuplyrWidth / 64];
            // Index 255 is tested before translation, so transparent pixels stay transparent
            // whatever the table holds. The others pass through the player's colours and then the
            // palette.
            image[v * 64 + u] = index == 255 ? 255u : vid_paletteTable[translation[index]];
        }
    Draw_Bind(draw_menuplyrTexture);
    // Uploaded on each call, since the translation may differ from the last one.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBegin(GL_QUADS);
    Quad((float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), 0, 0, 1, 1);
    glEnd();
}

// ---------------------------------------------------------------------------------------------
// Text

void Draw_Glyph(int c, int x, int y) {
    c &= 255;
    // A glyph is eight pixels high, so at y = -8 it is wholly above the screen, while at -7 one
    // row still shows.
    if (c == ' ' || y < -7) return;
    Draw_Bind(char_texture);
    glBegin(GL_QUADS);
    EmitGlyph(c, x, y, 8);
    glEnd();
}

void Draw_ColorText(const char *text, int x, int y, int count) {
    ColorTextImpl(text, x, y, count, 8, 0);
}
void Draw_AltColorText(const char *text, int x, int y, int count) {
    ColorTextImpl(text, x, y, count, 8, 1);
}
void Draw_ScaledColorText(const char *text, int x, int y, int count, int size) {
    // Scales in whole steps of the 8-pixel glyph: size 12 gives 2 and so 16 pixels, and anything
    // below 5 stays at 8.
    int s = size / 5;
    ColorTextImpl(text, x, y, count, (s < 1 ? 1 : s) * 8, 0);
}

void Draw_ConsoleBackdrop(int lines) {
    // Slides the full-screen picture up so its lower edge sits at lines: with 600 rows and 300
    // lines, y is -300 and the lower half shows.
    int y = lines - vid.height;
    float alpha = VarValue("con_alpha");
    // A con_alpha of 0, or none at all, hands the backdrop to its texture script instead.
    if (alpha != 0)
        Draw_PicAlpha(&draw_conback, 0, y, alpha);
    else
        R_DrawScriptedQuad(&draw_conback, 0, y, draw_conbackScript);
    char version[128];
    snprintf(version, sizeof(version), "Sardovin %s", __TIME__ " " __DATE__);
    int len = (int)strlen(version);
    // The high bit selects the upper half of the font, and also keeps any character from being
    // read as a colour code.
    for (int i = 0; i < len; i++)
        version[i] = (char)(version[i] | 0x80);
    Draw_ColorText(version, vid.width - len * 8 - 8, lines - 8, 0);
}

void Draw_LoadingScreen() {
    // When switched off, this returns before the clear and leaves the screen as it was.
    if (VarValue("mapshots") == 0) return;
    glClear(GL_COLOR_BUFFER_BIT);
    int w = vid.width / 2, h = vid.height / 2;
    Draw_Bind(draw_mapNameTexture);
    glBegin(GL_QUADS);
    Quad((float)(w - 128), (float)(h - 192), (float)(w + 128), (float)(h - 64), 0, 0, 1, 1);
    glEnd();
    Draw_Bind(draw_mapShotTexture);
    glBegin(GL_QUADS);
    Quad(0, 0, (float)vid.width, (float)vid.height, 0, 0, 1, 1);
    glEnd();
}

void Draw_ScriptedCrosshair(int n) {
    if (n < 0 || n >= MAX_CROSSHAIRS) return;
    // Without a script every valid number shows the built-in plus at 32 by 32, white and opaque.
    CrosshairDef d = {32, 32, 1, 1, 1, 1, draw_crosshairs[1].texnum};
    if (draw_crosshairScriptLoaded) d = draw_crosshairs[n];
    // The corner is cut to a whole pixel: 640 wide with an xsize of 32 gives 320 - 16 = 304.
    int x0 = (int)(vid.width / 2.0f - d.xsize / 2), y0 = (int)(vid.height / 2.0f - d.ysize / 2);
    Draw_Bind(d.texnum);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    SetColor(d.red, d.green, d.blue, d.alpha);
    glBegin(GL_QUADS);
    Quad((float)x0, (float)y0, x0 + d.xsize, y0 + d.ysize, 0, 0, 1, 1);
    glEnd();
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    SetColor(1, 1, 1, 1);
}

// ---------------------------------------------------------------------------------------------
// Centre print and the dialog

void SCR_ResetCenterPrintTimer() {
    scr_centertime_off = 0;
}

void SCR_SetCenterText(const char *text) {
    snprintf(scr_centerstring, sizeof(scr_centerstring), "%s", text ? text : "");
    scr_centertime_start = (float)cl.time;
    scr_centertime_off = scr_centertime.value;
    if (VarValue("print_center_to_console") != 0) Con_PrintFormatted("%s\n", scr_centerstring);
    // One more than the number of newlines; forced breaks in long lines are not counted.
    scr_center_lines = 1;
    for (const char *p = scr_centerstring; *p; p++)
        if (*p == '\n') scr_center_lines++;
}

void SCR_TickCenterText() {
    // Runs before the key_dest check, so the message goes on expiring while it is hidden.
    scr_centertime_off -= (float)host_frametime;
    if (key_dest != 0) return;
    // During an intermission the text stays up however long it has been there.
    if (scr_centertime_off <= 0 && !cl.intermission) return;
    SCR_DrawCenterMessage();
}

void SCR_DrawCenterMessage() {
    const char *text = scr_centerstring;
    int blendoff = VarValue("centerprint_blend") == 0 || VarValue("mod_prydon") != 0;
    if (blendoff) {
        glDisable(GL_BLEND);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    } else {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    char mode = 0;
    // A leading slash and letter choose a layout. The text[1] test is needed because strchr also
    // matches the terminator, so a lone "/" would otherwise pass.
    if (text[0] == '/' && text[1] && strchr("TYAHDNO", text[1])) mode = text[1];
    int skip = mode == 'N' ? 4 : mode ? 2 : 0;
    if (mode == 'N' && (!text[2] || !text[3])) skip = (int)strlen(text); // the digits are missing
    float elapsed = (float)cl.time - scr_centertime_start;
    int remaining = 9999;
    // Typing effect: at 8 characters a second, 2.5 seconds allow 20. Spaces count, the hidden
    // prefix does not.
    if (cl.intermission || mode == 'T') remaining = (int)(elapsed * scr_printspeed.value);
    // Up to four lines start at 35% of the height; longer texts start near the top to leave room.
    int y = scr_center_lines <= 4 ? (int)(vid.height * 0.35) : 48;
    y += (int)VarValue("centeryoffset");
    float alpha = 1;
    // Rises to full over the first second and falls over the next: 0.5 at half a second, 1 at one
    // second, 0.5 again at 1.5.
    if (!cl.intermission && VarValue("centerfade") != 0) alpha = elapsed < 1 ? elapsed : 2 - elapsed;
    // Mode 'O' wraps by columns on its own, so its lines must not be cut at 40.
    int maxline = mode == 'O' ? 4090 : 40;
    int columns = vid.width / 8 - 16;
    if (columns < 1) columns = 1; // a narrow window must not divide by zero
    Draw_Bind(char_texture);
    glBegin(GL_QUADS);
    SetColor(1, 1, 1, alpha);
    int start = 0;
    int total = (int)strlen(text);
    bool stop = false;
    while (!stop && start < total) {
        int l = 0;
        while (l < maxline && text[start + l] && text[start + l] != '\n')
            l++;
        int x = (vid.width - l * 8) / 2;
        for (int i = 0; i < l; i++) {
            // Prefix characters are not drawn but keep their place in the line, so the visible
            // text starts after them.
            if (start + i < skip) continue;
            int gx = x + i * 8, gy = y;
            switch (mode) {
            // Swaps the axes, so the line runs down the screen.
            case 'Y': gx = y, gy = x + 8 * i; break;
            case 'A':
            case 'H': gx = 20 + 8 * i, gy = (int)(vid.height * 0.4 + y); break;
            case 'D': gx = 20 + 16 * i, gy = (int)(vid.height * 0.4 + y); break;
            case 'N':
                // The two digits give the position in tenths of the screen: "/N53" at 640 by 480
                // is based at 320, 144.
                gx = (int)((text[2] - '0') * 0.1 * vid.width + 8 * i);
                gy = (int)((text[3] - '0') * 0.1 * vid.height);
                break;
            // On a 640-wide screen there are 64 columns, so character 70 lands in column 6 of the
            // second row, at x = 52.
            case 'O': gx = (i % columns) * 8 + 4, gy = (int)(vid.height * 0.4 + (i / columns) * 12); break;
            default: break;
            }
            unsigned char c = (unsigned char)text[start + i];
            if (c != ' ') EmitGlyph(c, gx, gy, 8);
            // Tested after drawing, so one character shows even when the allowance is still 0.
            if (--remaining <= 0) {
                stop = true;
                break;
            }
        }
        y += 8;
        start += l;
        // Only a real newline is consumed; after a forced break the next character begins the new
        // line. The loop cannot stall, as a line of length zero always sits on a newline.
        if (text[start] == '\n') start++;
    }
    glEnd();
    SetColor(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (blendoff) glEnable(GL_BLEND);
}

void SCR_DrawCenteredLines() {
    const char *p = scr_dialogtext;
    int y = (int)(vid.height * 0.35);
    while (*p) {
        int l = 0;
        // Colour codes count towards the 40 characters and the centring, although they draw
        // nothing.
        while (l < 40 && p[l] && p[l] != '\n')
            l++;
        Draw_ColorText(p, (vid.width - l * 8) / 2, y, l);
        y += 8;
        p += l;
        if (*p == '\n') p++;
    }
}

int SCR_AskYesNo(const char *text) {
    // A dedicated server has no dialog to show, so the answer is yes at once.
    if (cls.state == ca_dedicated) return 1;
    snprintf(scr_dialogtext, sizeof(scr_dialogtext), "%s", text ? text : "");
    screen_dialog = 1;
    // Draws the one frame that shows the question; the loop below does not redraw.
    SCR_RefreshScreen();
    screen_dialog = 0;
    S_ClearBuffer();
    key_lastpress = 0; // an earlier answer must not answer this question
    for (;;) {
        key_count = -1;
        if (scr_askPumpHook)
            scr_askPumpHook();
        else
            Sys_PumpMessages();
        // Other keys are ignored and the wait goes on. Key 27 ends it too, but only 'y' counts as
        // yes.
        if (key_lastpress == 'y' || key_lastpress == 'n' || key_lastpress == 27) break;
    }
    // Redraws with screen_dialog cleared, so the question leaves the screen before the caller
    // continues.
    SCR_RefreshScreen();
    return key_lastpress == 'y';
}
