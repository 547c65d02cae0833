// The texture table: every texture the renderer draws, uploaded once per identifier and pixel content.
#pragma once
#include "core.h"
#include <string>
#include <vector>

struct TextureEntry {
    int width, height; // the caller's source size
    int texnum;        // GL texture number
    int bytesperpixel; // 1 palette indices, 4 RGBA
    std::string identifier;
    int mipmap;
    unsigned short crc; // CRC-16 of the caller's pixels
};

// Grows as needed: the classic 2048 slots are no limit here.
extern std::vector<TextureEntry> gl_textures;
extern int gl_texture_counter; // next free GL texture number; others reserve numbers by advancing it
extern int gl_filter_min, gl_filter_max;

// Internal formats passed to the upload: three or four components.
enum { GL_SOLID_FORMAT = 3, GL_ALPHA_FORMAT = 4 };

int GL_LoadTexture(const char *identifier, int width, int height, const byte *data, int mipmap, int alpha,
                   int bytesperpixel);
int GL_LoadImageTexture(const char *name, int complain, int mipmap);
void GL_TextureMode_f();
void GL_ResetTextures_f();

// The upload steps, exposed for the tools that check them.
void GL_ScaledSize(int width, int height, int *scaledWidth, int *scaledHeight);
void GL_UploadRGBASingle(const unsigned *data, int width, int height, int alpha);
void GL_UploadRGBAMipmapped(const unsigned *data, int width, int height, int alpha);
void GL_UploadIndexed(const byte *data, int width, int height, int mipmap, int alpha);
void GL_BoxDownsample(byte *buffer, int width, int height);
void GL_ResampleBilinear(const unsigned *in, int inwidth, int inheight, unsigned *out, int outwidth,
                         int outheight);

// Called after every level upload (tests watch the sizes); null by default.
extern void (*gl_uploadHook)(int level, int width, int height, int internalFormat, const unsigned *data);
