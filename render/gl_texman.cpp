// The texture table and its uploads: CRC-checked re-use, power-of-two resampling, box-filtered mip
// chains, palette translation and the filter modes.
#include "render.h"
#include <GL/gl.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Turns images into GL textures and keeps a table of them by identifier. GL_LoadTexture returns
// the number of a matching entry or adds a new one and uploads it. Palette images are first
// translated to RGBA; both kinds then go through the single or the mipmapped upload, which
// resample to the size from GL_ScaledSize and hand each level to GL_UploadLevel. The uploads act
// on the texture bound at that moment, so the bind has to come first. Indexed uploads read
// vid_paletteTable, which must be filled before them.
std::vector<TextureEntry> gl_textures;
// Texture numbers are handed out here rather than by GL. Counting from 1 leaves 0 free as the "no
// texture" result of GL_LoadImageTexture.
int gl_texture_counter = 1;
int gl_filter_min = GL_LINEAR_MIPMAP_LINEAR;
int gl_filter_max = GL_LINEAR;
void (*gl_uploadHook)(int level, int width, int height, int internalFormat, const unsigned *data);

static int gl_emptyIdCounter;
static int gl_mismatchCounter;

// Upload buffers, kept between loads; they only ever grow to the largest upload (1024 x 1024).
static std::vector<unsigned> gl_mipBuffer;
// The three buffers stay separate because an indexed upload reads its source from the translate
// buffer while the single or mipmapped upload fills its own.
static std::vector<unsigned> gl_singleBuffer;
static std::vector<unsigned> gl_translateBuffer;

// Pairs a minifying filter with its magnifying one. Magnification has no mipmap variants in GL, so
// it is plain nearest or linear.
struct FilterMode {
    const char *name;
    int minimize, maximize;
};
static const FilterMode gl_filterModes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// qglBindTexture is null until GL start-up has probed for it; the core call serves until then.
static void GL_Bind(int texnum) {
    if (qglBindTexture)
        qglBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
    else
        glBindTexture(GL_TEXTURE_2D, (unsigned)texnum);
}

// ---------------------------------------------------------------------------------------------

int GL_LoadTexture(const char *identifier, int width, int height, const byte *data, int mipmap, int alpha,
                   int bytesperpixel) {
    std::string id = identifier ? identifier : "";
    if (id.empty()) {
        Con_PrintFormatted("GL_LoadTexture: no identifier\n");
        // A running number gives unnamed images different identifiers, so that one does not pass
        // for another in the table.
        id = "argh_" + std::to_string(gl_emptyIdCounter++);
    }
    if (width < 1 || height < 1 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        Host_Error("GL_LoadTexture: %s has a bad size %ix%i", id.c_str(), width, height);
    if (bytesperpixel != 1 && bytesperpixel != 4) {
        // The classic order appends the entry before it notices.
        gl_textures.push_back({width, height, gl_texture_counter++, bytesperpixel, id, mipmap, 0});
        Sys_FatalError("GL_LoadTexture: unknown bytesperpixel\n");
    }
    int64_t bytes = (int64_t)width * height * bytesperpixel;
    // The checksum only tells whether an upload can be re-used; a dedicated server uploads nothing.
    unsigned short crc = sys_dedicated ? 0 : CRC16_Block(data, (int)bytes);

    // The first entry with this identifier decides. The same checksum and size give back its
    // number; otherwise the new image gets a suffixed name, such as "sky_0" for "sky", and the old
    // texture stays valid for whoever holds its number. On a dedicated server the checksums are 0,
    // so the size alone decides.
    for (const TextureEntry &e : gl_textures) {
        if (e.identifier != id) continue;
        if (e.crc == crc && e.width == width && e.height == height) return e.texnum;
        Con_DevPrint("GL_LoadTexture: cache mismatch\n");
        id += '_';
        id += std::to_string(gl_mismatchCounter++);
        break;
    }

    int texnum = gl_texture_counter++;
    gl_textures.push_back({width, height, texnum, bytesperpixel, id, mipmap, crc});
    // The entry and its number exist even without GL, so callers on a dedicated server still get a
    // distinct number.
    if (sys_dedicated) return texnum;

    GL_Bind(texnum);
    if (bytesperpixel == 1) {
        GL_UploadIndexed(data, width, height, mipmap, alpha);
    } else {
        // The caller's RGBA bytes may sit at any alignment; the uploads read them as words.
        std::vector<unsigned> aligned((size_t)width * height);
        std::memcpy(aligned.data(), data, (size_t)bytes);
        if (mipmap)
            GL_UploadRGBAMipmapped(aligned.data(), width, height, alpha);
        else
            GL_UploadRGBASingle(aligned.data(), width, height, alpha);
    }
    return texnum;
}

// Loads a picture by name and returns its texture number, or 0 on a dedicated server or when no
// picture is found. The pixels come as four bytes each, with their size in last_image_width and
// last_image_height, and are freed here.
int GL_LoadImageTexture(const char *name, int complain, int mipmap) {
    if (sys_dedicated) return 0;
    byte *pixels = loadimage(name, complain);
    if (!pixels) return 0;
    int alpha = 0;
    size_t count = (size_t)last_image_width * last_image_height;
    // One alpha byte below 255 is enough to ask for a format with alpha, so the scan stops there;
    // a fully opaque picture keeps the solid format.
    for (size_t i = 0; i < count; i++)
        if (pixels[i * 4 + 3] < 255) {
            alpha = 1;
            break;
        }
    int texnum = 0;
    // Frees the pixels also when the load throws, then passes the exception on.
    try {
        texnum = GL_LoadTexture(name, last_image_width, last_image_height, pixels, mipmap, alpha, 4);
    } catch (...) {
        std::free(pixels);
        throw;
    }
    std::free(pixels);
    return texnum;
}

void GL_TextureMode_f() {
    if (cmd_argc == 1) {
        // The minifying filter alone identifies the mode, since it differs in each table row.
        for (const FilterMode &m : gl_filterModes)
            if (gl_filter_min == m.minimize) {
                Con_PrintFormatted("%s\n", m.name);
                return;
            }
        Con_PrintFormatted("current filter is unknown???\n");
        return;
    }
    const FilterMode *found = nullptr;
    for (const FilterMode &m : gl_filterModes)
        if (!Str_CompareNoCaseN(m.name, Cmd_ArgAt(1), -1)) {
            found = &m;
            break;
        }
    if (!found) {
        Con_PrintFormatted("bad filter name\n");
        return;
    }
    gl_filter_min = found->minimize;
    gl_filter_max = found->maximize;
    if (sys_dedicated) return;
    // Textures without mipmaps are left out: a mipmap filter on a texture that has level 0 alone
    // makes it incomplete, and GL would not sample it.
    for (const TextureEntry &e : gl_textures)
        if (e.mipmap) {
            GL_Bind(e.texnum);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)gl_filter_min);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)gl_filter_max);
        }
}

// Binds each texture in turn and sets the filters of the mipmapped ones again; no pixels are
// uploaded.
void GL_ResetTextures_f() {
    if (sys_dedicated) return;
    for (const TextureEntry &e : gl_textures) {
        GL_Bind(e.texnum);
        if (e.mipmap) {
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)gl_filter_min);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)gl_filter_max);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Uploads.

void GL_ScaledSize(int width, int height, int *scaledWidth, int *scaledHeight) {
    // Rounds each side up to a power of two between 2 and 1024: 300x200 becomes 512x256, and a
    // side of 1 becomes 2.
    int sw = 2, sh = 2;
    while (sw < width && sw < 1024)
        sw <<= 1;
    while (sh < height && sh < 1024)
        sh <<= 1;
    // gl_max_size holds 0 until the 2D layer reads the driver's limit: no limit until then.
    Cvar *maxSize = Cvar_Find("gl_max_size");
    // The limit applies to each side on its own, so the shape may change: with a limit of 256,
    // 512x256 becomes 256x256.
    if (maxSize && maxSize->value >= 1) {
        int limit = maxSize->value > 1024 ? 1024 : (int)maxSize->value;
        if (sw > limit) sw = limit;
        if (sh > limit) sh = limit;
    }
    if (sw > 1024) sw = 1024;
    if (sh > 1024) sh = 1024;
    *scaledWidth = sw;
    *scaledHeight = sh;
}

// The source pixels are RGBA in either case; alpha chooses just the internal format. The hook, if
// set, sees the level after GL has received it.
static void GL_UploadLevel(int level, int width, int height, int alpha, const unsigned *data) {
    int format = alpha ? GL_ALPHA_FORMAT : GL_SOLID_FORMAT;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    if (gl_uploadHook) gl_uploadHook(level, width, height, format, data);
}

static unsigned *GL_Buffer(std::vector<unsigned> &buffer, size_t pixels) {
    if (buffer.size() < pixels) buffer.resize(pixels);
    return buffer.data();
}

void GL_UploadRGBASingle(const unsigned *data, int width, int height, int alpha) {
    int sw, sh;
    GL_ScaledSize(width, height, &sw, &sh);
    if (sw == width && sh == height) {
        GL_UploadLevel(0, width, height, alpha, data);
    } else {
        unsigned *buf = GL_Buffer(gl_singleBuffer, (size_t)sw * sh);
        GL_ResampleBilinear(data, width, height, buf, sw, sh);
        GL_UploadLevel(0, sw, sh, alpha, buf);
    }
    // With no chain to choose from, the magnifying filter serves for minifying too.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)gl_filter_max);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)gl_filter_max);
}

void GL_UploadRGBAMipmapped(const unsigned *data, int width, int height, int alpha) {
    int sw, sh;
    GL_ScaledSize(width, height, &sw, &sh);
    // The image is copied even when its size already fits, because the box filter overwrites its
    // buffer and the caller's data is const.
    unsigned *buf = GL_Buffer(gl_mipBuffer, (size_t)sw * sh);
    if (sw == width && sh == height)
        std::memcpy(buf, data, (size_t)sw * sh * 4);
    else
        GL_ResampleBilinear(data, width, height, buf, sw, sh);
    int level = 0;
    GL_UploadLevel(level, sw, sh, alpha, buf);
    // Each side halves until it reaches 1 and then stays there, as in 8x4, 4x2, 2x1, 1x1. GL
    // treats a texture with a mipmap filter as incomplete unless the chain gets down to 1x1.
    while (sw > 1 || sh > 1) {
        GL_BoxDownsample((byte *)buf, sw, sh);
        sw = sw > 1 ? sw >> 1 : 1;
        sh = sh > 1 ? sh >> 1 : 1;
        GL_UploadLevel(++level, sw, sh, alpha, buf);
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)gl_filter_min);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)gl_filter_max);
}

// Averages 2x2 blocks in place. The output starts at the front and advances more slowly than the
// input, so no pixel is overwritten before it is read. The shift rounds down: 10, 20, 30 and 41
// give 25.
void GL_BoxDownsample(byte *buffer, int width, int height) {
    if (height / 2 == 0) return;
    int outWidth = (width + 1) / 2;
    size_t rowBytes = (size_t)width * 4;
    byte *out = buffer;
    for (int i = 0; i < height / 2; i++) {
        const byte *r0 = buffer + rowBytes * (2 * i);
        const byte *r1 = r0 + rowBytes;
        for (int k = 0; k < outWidth; k++) {
            // An odd row's last pixel pairs with itself rather than with the next row's first.
            int a = 2 * k, b = 2 * k + 1 < width ? 2 * k + 1 : 2 * k;
            for (int c = 0; c < 4; c++)
                out[c] = (byte)((r0[a * 4 + c] + r0[b * 4 + c] + r1[a * 4 + c] + r1[b * 4 + c]) >> 2);
            out += 4;
        }
    }
}

// Index 255 is the transparent colour, whose table entry is zero. The alpha format is used when
// the caller asks for it and the image really contains that index.
void GL_UploadIndexed(const byte *data, int width, int height, int mipmap, int alpha) {
    size_t count = (size_t)width * height;
    unsigned *trans = GL_Buffer(gl_translateBuffer, count);
    int sawTransparent = 0;
    for (size_t i = 0; i < count; i++) {
        byte p = data[i];
        if (p == 255) sawTransparent = 1;
        trans[i] = vid_paletteTable[p];
    }
    int useAlpha = alpha && sawTransparent;
    if (mipmap)
        GL_UploadRGBAMipmapped(trans, width, height, useAlpha);
    else
        GL_UploadRGBASingle(trans, width, height, useAlpha);
}

// One source row resampled to outwidth pixels, 16.16 fixed point.
static void GL_LerpRow(const byte *in, int inwidth, byte *out, int outwidth, uint32_t step) {
    // The high 16 bits of pos are the source pixel and the low 16 the fraction towards the next.
    // Going from 3 to 4 pixels the step is 49152, so the positions are 0, 0.75, 1.5 and 2.25.
    uint32_t pos = 0;
    for (int x = 0; x < outwidth; x++, pos += step) {
        int s = (int)(pos >> 16);
        int f = (int)(pos & 0xFFFF);
        const byte *a = in + s * 4;
        // The last source pixel has no right neighbour to blend with, so it is copied.
        if (s < inwidth - 1) {
            const byte *b = a + 4;
            for (int c = 0; c < 4; c++)
                out[x * 4 + c] = (byte)(a[c] + (((b[c] - a[c]) * f) >> 16));
        } else {
            std::memcpy(out + x * 4, a, 4);
        }
    }
}

void GL_ResampleBilinear(const unsigned *in, int inwidth, int inheight, unsigned *out, int outwidth,
                         int outheight) {
    const byte *src = (const byte *)in;
    byte *dst = (byte *)out;
    size_t inRow = (size_t)inwidth * 4, outRow = (size_t)outwidth * 4;
    std::vector<byte> row0(outRow), row1(outRow);
    uint32_t xstep = (uint32_t)((double)inwidth * 65536.0 / outwidth);
    uint32_t ystep = (uint32_t)((double)inheight * 65536.0 / outheight);
    // Starting at -2 makes source row 0 match neither have nor have + 1, so the first pass fills
    // both rows.
    int have = -2; // the source row held in row0 (row1 holds have + 1)
    uint32_t ypos = 0;
    for (int y = 0; y < outheight; y++, ypos += ystep) {
        int s = (int)(ypos >> 16);
        int f = (int)(ypos & 0xFFFF);
        byte *o = dst + outRow * y;
        if (s < inheight - 1) {
            // Moving down one source row turns the old lower row into the upper one, so a single
            // new row is resampled. When the image is enlarged, several output rows can share one
            // pair and need none.
            if (s == have + 1) {
                row0.swap(row1);
                GL_LerpRow(src + inRow * (s + 1), inwidth, row1.data(), outwidth, xstep);
            } else if (s != have) {
                GL_LerpRow(src + inRow * s, inwidth, row0.data(), outwidth, xstep);
                GL_LerpRow(src + inRow * (s + 1), inwidth, row1.data(), outwidth, xstep);
            }
            have = s;
            for (size_t i = 0; i < outRow; i++)
                o[i] = (byte)(row0[i] + (((row1[i] - row0[i]) * f) >> 16));
        } else {
            // The last source row has nothing below it to blend with. It is copied from whichever
            // row buffer already holds it, or resampled straight into the output.
            if (s == have)
                std::memcpy(o, row0.data(), outRow);
            else if (s == have + 1)
                std::memcpy(o, row1.data(), outRow);
            else
                GL_LerpRow(src + inRow * s, inwidth, o, outwidth, xstep);
        }
    }
}
