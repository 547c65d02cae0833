// The external image search and the TGA, PCX and JPEG readers (PNG is in png_loader.cpp).
#include "render.h"
#include "server.h"
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <string>
#include <vector>

// Turns a picture name into decoded pixels: it tries folders, prefixes and extensions until a file
// opens and decodes, then hands back a heap buffer of four bytes per pixel in red, green, blue,
// alpha order. Control runs from loadimage through SearchIMAGE to LoadIMAGE, which passes the open
// stream to a reader; the reader takes the bytes into memory, closes the stream and decodes from
// there. The size travels apart from the pixels, in last_image_width and last_image_height, so a
// caller has to read both before the next successful load replaces them.
void (*image_probeHook)(const char *path);

static const char *Image_ThemeFolder() {
    // The 2D layer searches for pictures before the renderer registers the folder's variable.
    Cvar *c = Cvar_Find("gl_themefolder");
    return c && c->string ? c->string : "textures";
}

// The 64-bit parameters keep JPEG's unsigned dimensions from turning negative: 4000000000 stays
// that number and fails the upper limit.
static int Image_SizeOk(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE;
}

// Zeroed memory matters here: pixels that a cut-off TGA or PCX does not reach stay black with
// alpha 0. The block is released with std::free.
static byte *Image_Alloc(int width, int height) {
    return (byte *)std::calloc((size_t)width * height, 4);
}

// The file's own bytes: a file inside a PACK archive ends at its entry, not at the archive's end. A
// file shorter than its directory says yields what is there.
static std::vector<byte> Image_ReadStream(FILE *f, int length) {
    std::vector<byte> data;
    if (length > 0) {
        data.resize((size_t)length);
        data.resize(std::fread(data.data(), 1, data.size(), f));
    }
    // The stream belongs to this function, so it is closed for a zero or negative length too,
    // where nothing is read.
    std::fclose(f);
    return data;
}

// ---------------------------------------------------------------------------------------------
// The search.

byte *loadimage(const char *name, int complain) {
    if (debug_textures_open.value == 1) Con_PrintFormatted("loadimage: '%s'\n", name);
    std::string stripped;
    // The name ends at its first dot, wherever that stands, and a '*', which Windows file names
    // cannot hold, becomes '#': "*water1.tga" gives "#water1".
    for (const char *p = name; *p && *p != '.'; p++)
        stripped += *p == '*' ? '#' : *p;
    // Names arrive from maps, models and server messages: they stay inside the game tree.
    if (!COM_IsSafeName(stripped.c_str())) return nullptr;
    size_t slash = stripped.find_last_of("/\\");
    std::string base = slash == std::string::npos ? stripped : stripped.substr(slash + 1);
    const char *theme = Image_ThemeFolder();

    byte *image = nullptr;
    // A name with a folder is first tried by its last part alone: "gfx/conback" looks for
    // "conback" directly in the theme folder.
    if (slash != std::string::npos) image = SearchIMAGE(theme, base.c_str());
    // Without a local server there is no map folder to look in.
    if (!image && sv.name[0]) {
        std::string mapFolder = std::string(theme) + "/" + sv.name;
        image = SearchIMAGE(mapFolder.c_str(), stripped.c_str());
    }
    // The full name under the theme folder comes last. For a name without a folder the first step
    // would have been this same search, so skipping it there lets a map's own picture win over the
    // general one.
    if (!image) image = SearchIMAGE(theme, stripped.c_str());
    if (!image && (complain || debug_textures_fail.value == 1))
        Con_PrintFormatted("'%s' external texture not found\n", stripped.c_str());
    return image;
}

byte *SearchIMAGE(const char *directory, const char *name) {
    if (debug_textures_open.value == 2) Con_PrintFormatted("SearchIMAGE: '%s/%s'\n", directory, name);
    const std::string dir = directory;
    // The order is the priority. The prefix goes before the whole name, folder included:
    // "textures" with "gfx/a" gives "textures/classic_gfx/a" first, and the last entry is "gfx/a"
    // with no directory in front.
    const std::string paths[5] = {dir + "/classic_" + name, dir + "/sardovin_" + name, dir + "/progs/" + name,
                                  dir + "/" + name, name};
    // A file that opens but does not decode also yields null, so the search goes on with the next
    // path.
    for (const std::string &p : paths)
        if (byte *image = LoadIMAGE(p.c_str())) return image;
    if (debug_textures_fail.value == 2)
        Con_PrintFormatted("SearchIMAGE: '%s/%s' not found has sardovin_ , classic_ , etc..\n", directory,
                           name);
    return nullptr;
}

byte *LoadIMAGE(const char *path) {
    if (debug_textures_open.value == 3) Con_PrintFormatted("LoadIMAGE?: '%s'\n", path);
    typedef byte *(*Reader)(FILE *, int, const char *);
    // Earlier rows win: with both a .tga and a .png present, the .tga is read. The reader takes
    // over the stream and closes it.
    static const struct {
        const char *extension;
        Reader reader;
    } formats[4] = {{".tga", LoadTGA}, {".jpg", ReadJPEG}, {".pcx", ReadPCX}, {".png", ReadPNG}};
    for (const auto &fmt : formats) {
        std::string full = std::string(path) + fmt.extension;
        if (image_probeHook) image_probeHook(full.c_str());
        FILE *f = nullptr;
        int length = COM_FindFile(full.c_str(), nullptr, &f);
        if (length < 0 || !f) continue;
        // The first file found decides, also when it does not decode.
        return fmt.reader(f, length, full.c_str());
    }
    if (debug_textures_fail.value == 3) Con_PrintFormatted("LoadIMAGE: '%s' failed open\n", path);
    return nullptr;
}

// Runs a memory decoder and publishes the size of what it decoded.
static byte *Image_Finish(byte *image, int width, int height) {
    if (image) {
        last_image_width = width;
        last_image_height = height;
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// TGA.

// Images load during start-up too, where no frame exists to return to: the error is fatal there.
SV_NORETURN static void TGA_Error(const char *fmt, const char *path) {
    if (!host_initialized) Sys_FatalError(fmt, path);
    Host_Error(fmt, path);
}

// Decodes into a top-down buffer. A short header, a bad size or lack of memory gives null, while
// an unsupported type ends in TGA_Error, which does not return. Pixel data that stops early still
// counts as success, with the rest left zero; the out sizes are written only when a buffer is
// returned.
byte *Image_DecodeTGA(const byte *data, size_t length, const char *path, int *outWidth, int *outHeight) {
    if (length < 18) {
        Con_PrintFormatted("LoadTGA: %s is truncated\n", path);
        return nullptr;
    }
    int idLength = data[0];
    int colormapType = data[1];
    int imageType = data[2];
    int width = data[12] | data[13] << 8;
    int height = data[14] | data[15] << 8;
    int bits = data[16];
    if (imageType != 2 && imageType != 10)
        TGA_Error("LoadTGA: %s Only type 2 and 10 targa RGB images supported\n", path);
    if (colormapType != 0 || (bits != 32 && bits != 24))
        TGA_Error("LoadTGA: %s Only 32 or 24 bit images supported (no colormaps)\n", path);
    if (!Image_SizeOk(width, height)) {
        Con_PrintFormatted("LoadTGA: %s has a bad size %ix%i\n", path, width, height);
        return nullptr;
    }
    byte *image = Image_Alloc(width, height);
    if (!image) return nullptr;
    const int bpp = bits / 8;
    size_t pos = 18 + (size_t)idLength;
    const size_t total = (size_t)width * height;
    // File rows run bottom to top.
    auto put = [&](size_t n, const byte *px) {
        // For a 4x3 image, n = 5 is file row 1, column 1, which lands in output row 3 - 1 - 1 = 1,
        // at byte (1 * 4 + 1) * 4 = 20.
        size_t row = n / width, col = n % width;
        byte *o = image + ((size_t)(height - 1 - row) * width + col) * 4;
        o[0] = px[2];
        o[1] = px[1];
        o[2] = px[0];
        o[3] = bpp == 4 ? px[3] : 255;
    };
    size_t n = 0;
    if (imageType == 2) {
        for (; n < total && pos + bpp <= length; n++, pos += bpp)
            put(n, data + pos);
    } else {
        while (n < total && pos < length) {
            int header = data[pos++];
            // The low seven bits hold the count less one: 0x83 repeats the next pixel 4 times,
            // 0x03 is followed by 4 separate pixels. Because n runs on over the whole image, a
            // packet may cross a row end.
            int count = (header & 0x7F) + 1;
            if (header & 0x80) {
                if (pos + bpp > length) break;
                const byte *px = data + pos;
                pos += bpp;
                for (int i = 0; i < count && n < total; i++)
                    put(n++, px);
            } else {
                for (int i = 0; i < count && n < total && pos + bpp <= length; i++, pos += bpp)
                    put(n++, data + pos);
            }
        }
    }
    *outWidth = width;
    *outHeight = height;
    return image;
}

byte *LoadTGA(FILE *f, int length, const char *path) {
    std::vector<byte> data = Image_ReadStream(f, length);
    int w = 0, h = 0;
    byte *image = Image_DecodeTGA(data.data(), data.size(), path, &w, &h);
    return Image_Finish(image, w, h);
}

// ---------------------------------------------------------------------------------------------
// PCX.

byte *Image_DecodePCX(const byte *data, size_t length, const char *path, int *outWidth, int *outHeight) {
    if (length < 128 + 768) {
        Con_PrintFormatted("%s Bad pcx file\n", path);
        return nullptr;
    }
    int xmax = data[8] | data[9] << 8;
    int ymax = data[10] | data[11] << 8;
    // The pixel buffers of the classic reader hold 1024 columns and rows.
    if (data[0] != 0x0A || data[1] != 5 || data[2] != 1 || data[3] != 8 || xmax >= 1024 || ymax >= 1024) {
        Con_PrintFormatted("%s Bad pcx file\n", path);
        return nullptr;
    }
    int width = xmax + 1, height = ymax + 1;
    byte *image = Image_Alloc(width, height);
    if (!image) return nullptr;
    const byte *palette = data + length - 768;
    const size_t end = length - 768; // the pixel data stops where the palette begins
    size_t pos = 128;
    for (int y = 0; y < height && pos < end; y++) {
        // Each row starts afresh: a run that reaches past the row's end loses its surplus in the
        // loop below, unlike a TGA packet.
        byte *row = image + (size_t)y * width * 4;
        int x = 0;
        while (x < width && pos < end) {
            int b = data[pos++];
            int run = 1;
            // Two set top bits mark a run: 0xC5 means 5 pixels of the colour in the next byte. A
            // colour index of 0xC0 or more can therefore only be stored as a run, and a run byte
            // of 0xC0 draws nothing.
            if ((b & 0xC0) == 0xC0) {
                run = b & 0x3F;
                if (pos >= end) break;
                b = data[pos++];
            }
            for (; run > 0 && x < width; run--, x++) {
                row[x * 4 + 0] = palette[b * 3 + 0];
                row[x * 4 + 1] = palette[b * 3 + 1];
                row[x * 4 + 2] = palette[b * 3 + 2];
                row[x * 4 + 3] = 255;
            }
        }
    }
    *outWidth = width;
    *outHeight = height;
    return image;
}

byte *ReadPCX(FILE *f, int length, const char *path) {
    std::vector<byte> data = Image_ReadStream(f, length);
    int w = 0, h = 0;
    byte *image = Image_DecodePCX(data.data(), data.size(), path, &w, &h);
    return Image_Finish(image, w, h);
}

// ---------------------------------------------------------------------------------------------
// JPEG.

namespace {
// mgr has to stay the first member: the library holds a pointer to it, and Jpeg_ErrorExit casts
// that pointer back to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
} // namespace

// The library's own handler ends the process; a bad file only fails its load.
static void Jpeg_ErrorExit(j_common_ptr cinfo) {
    JpegError *err = (JpegError *)cinfo->err;
    longjmp(err->jump, 1);
}

static void Jpeg_Silent(j_common_ptr) {}

// Kept free of objects with destructors: the library's errors leave through longjmp.
static byte *Jpeg_Decode(const byte *data, size_t length, int *outWidth, int *outHeight, int *badFormat) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // volatile because it changes between setjmp and a possible longjmp; otherwise its value in
    // the error branch would be indeterminate.
    byte *volatile image = nullptr;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = Jpeg_ErrorExit;
    err.mgr.output_message = Jpeg_Silent;
    // Armed before the first library call that can fail, since Jpeg_ErrorExit jumps here.
    // std::free accepts the null of an image not yet allocated.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(image);
        return nullptr;
    }
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    jpeg_mem_src(&cinfo, (unsigned char *)data, (unsigned long)length);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    if (!Image_SizeOk(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        *badFormat = 1;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    int width = (int)cinfo.output_width, height = (int)cinfo.output_height;
    image = Image_Alloc(width, height);
    if (!image) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)((j_common_ptr)&cinfo, JPOOL_IMAGE, (JDIMENSION)width * 3, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which moves output_scanline on.
        int y = (int)cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, row, 1);
        byte *o = image + (size_t)y * width * 4;
        for (int x = 0; x < width; x++) {
            o[x * 4 + 0] = row[0][x * 3 + 0];
            o[x * 4 + 1] = row[0][x * 3 + 1];
            o[x * 4 + 2] = row[0][x * 3 + 2];
            o[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    *outWidth = width;
    *outHeight = height;
    return image;
}

byte *Image_DecodeJPEG(const byte *data, size_t length, const char *path, int *outWidth, int *outHeight) {
    if (length == 0) return nullptr;
    int badFormat = 0;
    byte *image = Jpeg_Decode(data, length, outWidth, outHeight, &badFormat);
    if (badFormat) Con_DevPrint("Invalid JPEG Format file %s\n", path);
    return image;
}

byte *ReadJPEG(FILE *f, int length, const char *path) {
    std::vector<byte> data = Image_ReadStream(f, length);
    int w = 0, h = 0;
    byte *image = Image_DecodeJPEG(data.data(), data.size(), path, &w, &h);
    return Image_Finish(image, w, h);
}
