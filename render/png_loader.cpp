// The PNG reader: libpng over a memory copy of the file.
#include "render.h"
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <vector>

namespace {
// Decodes a PNG held in memory into a heap buffer of four bytes per pixel. ReadPNG takes the whole
// stream into a vector and closes it, Png_Decode drives libpng, and Png_Read feeds libpng from the
// bytes that PngSource tracks. Library errors jump back to the setjmp in Png_Decode, which frees
// what was allocated and returns null. The size is published in last_image_width and
// last_image_height on success only.
struct PngSource {
    const byte *data;
    size_t length;
    size_t pos;
};
} // namespace

static void Png_Read(png_structp png, png_bytep out, png_size_t count) {
    PngSource *src = (PngSource *)png_get_io_ptr(png);
    // pos never passes length, so the subtraction cannot wrap; png_error does not return, so no
    // partial copy happens.
    if (count > src->length - src->pos) png_error(png, "read past the end of the file");
    std::memcpy(out, src->data + src->pos, count);
    src->pos += count;
}

static void Png_Error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
static void Png_Warning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: the library's errors leave through longjmp.
static byte *Png_Decode(const byte *data, size_t length, const char *path, int *outWidth, int *outHeight) {
    if (length < 4 || png_sig_cmp((png_const_bytep)data, 0, 4)) return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Png_Error, Png_Warning);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PngSource src = {data, length, 0};
    // Both change after setjmp, so they are volatile for the error branch to see their current
    // values; freeing a null is harmless.
    byte *volatile image = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(image);
        std::free(rows);
        return nullptr;
    }
    // The check above only peeked at the data; pos is still 0, so libpng reads and checks the
    // signature itself.
    png_set_sig_bytes(png, 0);
    png_set_read_fn(png, &src, Png_Read);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    // Only 8-bit samples fit the four bytes per pixel below: refuse the others before decoding.
    if (depth != 8) {
        Con_PrintFormatted("Bad png color depth: %s\n", path);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    if (width < 1 || height < 1 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        Con_PrintFormatted("Bad png file %s\n", path);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    // The steps down to the filler bring the 8-bit kinds to four channels: a palette image without
    // tRNS becomes RGB and then gains an alpha of 255, a grey one with alpha grows from 2 channels
    // to 4.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    int hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_filler(png, 255, PNG_FILLER_AFTER);
    png_set_expand(png);
    // Must follow the transforms and precede the two queries, which otherwise would describe the
    // file's own layout.
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    int channels = png_get_channels(png, info);
    if (channels != 4 || rowBytes != (size_t)width * 4) {
        Con_PrintFormatted("Bad png color depth: %s\n", path);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    image = (byte *)std::malloc((size_t)width * height * 4);
    rows = (png_bytep *)std::malloc(sizeof(png_bytep) * height);
    if (!image || !rows) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(image);
        std::free(rows);
        return nullptr;
    }
    for (png_uint_32 y = 0; y < height; y++)
        rows[y] = image + (size_t)y * rowBytes;
    png_read_image(png, rows);
    // An error in the trailing chunks still jumps to the handler and discards the finished pixels.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    *outWidth = (int)width;
    *outHeight = (int)height;
    return image;
}

byte *Image_DecodePNG(const byte *data, size_t length, const char *path, int *outWidth, int *outHeight) {
    return Png_Decode(data, length, path, outWidth, outHeight);
}

byte *ReadPNG(FILE *f, int length, const char *path) {
    std::vector<byte> data;
    // A length too big to allocate fails this one load; the stream has to be closed on this path
    // too.
    try {
        data.resize(length > 0 ? (size_t)length : 0);
    } catch (const std::bad_alloc &) {
        std::fclose(f);
        Con_PrintFormatted("Bad png file %s\n", path);
        return nullptr;
    }
    data.resize(std::fread(data.data(), 1, data.size(), f));
    std::fclose(f);
    int w = 0, h = 0;
    byte *image = Png_Decode(data.data(), data.size(), path, &w, &h);
    if (image) {
        last_image_width = w;
        last_image_height = h;
    }
    return image;
}
