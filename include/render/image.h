// Image files: the external image search and the TGA, PCX, JPEG and PNG readers.
// Every reader returns a malloc'd block of width * height RGBA pixels (rows top to bottom) and
// sets last_image_width and last_image_height; the caller frees it with free().
#pragma once
#include "core.h"
#include <cstdio>

// Larger sides are refused before anything is allocated.
enum { IMAGE_MAX_SIDE = 8192 };

byte *loadimage(const char *name, int complain);
byte *SearchIMAGE(const char *directory, const char *name);
byte *LoadIMAGE(const char *path);

// Each reads `length` bytes from an open search-path stream (positioned at the file's start, also
// inside a PACK archive) and closes it.
byte *LoadTGA(FILE *f, int length, const char *path);
byte *ReadPCX(FILE *f, int length, const char *path);
byte *ReadJPEG(FILE *f, int length, const char *path);
byte *ReadPNG(FILE *f, int length, const char *path);

// The decoders behind them, over a file's bytes in memory.
byte *Image_DecodeTGA(const byte *data, size_t length, const char *path, int *width, int *height);
byte *Image_DecodePCX(const byte *data, size_t length, const char *path, int *width, int *height);
byte *Image_DecodeJPEG(const byte *data, size_t length, const char *path, int *width, int *height);
byte *Image_DecodePNG(const byte *data, size_t length, const char *path, int *width, int *height);

// Called with every path the search tries, before the search path is asked (tests); null by default.
extern void (*image_probeHook)(const char *path);
