// Image file writers for fixtures and game content.
#include "image_writers.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>

namespace image {

// Encodes pixels held in memory into complete TGA, PCX, PNG or JPEG files, returned as byte
// vectors. The TGA and PCX writers build header and packets by hand, with Put16 supplying the
// little-endian TGA fields. PNG and JPEG go through their libraries, whose output is collected in
// memory. The writers share no state, and pixel buffers must already have the size that the
// dimensions imply.
static void Put16(std::vector<uint8_t> &out, int v) {
    out.push_back((uint8_t)(v & 0xFF));
    out.push_back((uint8_t)((v >> 8) & 0xFF));
}

std::vector<uint8_t> WriteTGA(int width, int height, const uint8_t *rgba, int bits, bool rle) {
    std::vector<uint8_t> out;
    out.push_back(0);            // identification length
    out.push_back(0);            // no colour map
    out.push_back(rle ? 10 : 2); // image type
    Put16(out, 0);               // colour-map origin
    Put16(out, 0);               // colour-map length
    out.push_back(0);            // colour-map entry size
    Put16(out, 0);               // x origin
    Put16(out, 0);               // y origin
    Put16(out, width);
    Put16(out, height);
    out.push_back((uint8_t)bits);
    out.push_back(bits == 32 ? 8 : 0); // alpha bits; origin bottom-left
    const int bpp = bits / 8;
    // Pixels in file order: bottom row first, each as B, G, R[, A].
    std::vector<uint8_t> px;
    for (int y = height - 1; y >= 0; y--)
        for (int x = 0; x < width; x++) {
            // The source stride is 4 bytes even for 24-bit output, which merely drops the alpha
            // byte.
            const uint8_t *p = rgba + ((size_t)y * width + x) * 4;
            px.push_back(p[2]);
            px.push_back(p[1]);
            px.push_back(p[0]);
            if (bpp == 4) px.push_back(p[3]);
        }
    if (!rle) {
        out.insert(out.end(), px.begin(), px.end());
        return out;
    }
    const size_t n = (size_t)width * height;
    // Pixels are compared in their output form, so at 24 bits two that differ only in alpha still
    // form a run.
    auto same = [&](size_t a, size_t b) { return !std::memcmp(&px[a * bpp], &px[b * bpp], bpp); };
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run))
            run++;
        if (run > 1) {
            // The high bit marks a run packet and the low seven bits hold the count less one,
            // which is why runs stop at 128. Three equal pixels give 0x82 and one pixel value.
            out.push_back((uint8_t)(0x80 | (run - 1)));
            out.insert(out.end(), px.begin() + i * bpp, px.begin() + (i + 1) * bpp);
            i += run;
            continue;
        }
        size_t lit = 1;
        // A literal packet ends just before a pixel that equals its successor, leaving that pair
        // to start a run. For A B B B this writes 0x00 A, then 0x82 B. The last pixel has no
        // successor, so it joins the literal without a read past the end.
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && same(i + lit, i + lit + 1)))
            lit++;
        out.push_back((uint8_t)(lit - 1));
        out.insert(out.end(), px.begin() + i * bpp, px.begin() + (i + lit) * bpp);
        i += lit;
    }
    return out;
}

std::vector<uint8_t> WritePCX(int width, int height, const uint8_t *indices, const uint8_t *palette) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 0x0A; // manufacturer
    out[1] = 5;    // version
    out[2] = 1;    // RLE
    out[3] = 8;    // bits per pixel
    // The header stores the last column and row, not the size: width 320 becomes 319, bytes 0x3F
    // 0x01.
    out[8] = (uint8_t)((width - 1) & 0xFF);
    out[9] = (uint8_t)((width - 1) >> 8);
    out[10] = (uint8_t)((height - 1) & 0xFF);
    out[11] = (uint8_t)((height - 1) >> 8);
    out[12] = 72; // horizontal dpi
    out[14] = 72; // vertical dpi
    out[65] = 1;  // planes
    out[66] = (uint8_t)(width & 0xFF);
    out[67] = (uint8_t)(width >> 8);
    out[68] = 1; // palette interpretation: colour
    for (int y = 0; y < height; y++) {
        const uint8_t *row = indices + (size_t)y * width;
        int x = 0;
        while (x < width) {
            int run = 1;
            // Runs stay within a row and stop at 63, the most that fits in the six bits below the
            // 0xC0 marker.
            while (x + run < width && run < 63 && row[x + run] == row[x])
                run++;
            // A lone value of 0xC0 or more would read as a count byte, so it needs a count of one:
            // 0xC8 becomes 0xC1 0xC8, while a lone 0x05 is written as is.
            if (run > 1 || (row[x] & 0xC0) == 0xC0) {
                out.push_back((uint8_t)(0xC0 | run));
            }
            out.push_back(row[x]);
            x += run;
        }
    }
    // Readers find the palette by counting 769 bytes back from the end, so nothing may follow it.
    out.push_back(0x0C); // palette marker
    out.insert(out.end(), palette, palette + 768);
    return out;
}

static void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto *out = (std::vector<uint8_t> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}
// Must be passed although it does nothing: given null, libpng would install its default flush,
// which treats the io pointer as a FILE.
static void PngFlush(png_structp) {}

std::vector<uint8_t> WritePNG(const PngSpec &spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, and the caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, (png_uint_32)spec.width, (png_uint_32)spec.height, spec.bitDepth, spec.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    if (!spec.palette.empty()) {
        // Leftover bytes that do not make a full triple are ignored.
        for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
            pal.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
        png_set_PLTE(png, info, pal.data(), (int)pal.size());
    }
    // Palette and transparency must be set before png_write_info, which writes them ahead of the
    // image data.
    if (!spec.trns.empty()) png_set_tRNS(png, info, spec.trns.data(), (int)spec.trns.size(), nullptr);
    png_write_info(png, info);
    // The row size comes from the data, not from the colour type: 32 bytes over 2 rows gives 16.
    // It has to match what libpng expects for the header set above.
    size_t rowBytes = spec.height ? spec.rows.size() / spec.height : 0;
    for (int y = 0; y < spec.height; y++)
        png_write_row(png, spec.rows.data() + rowBytes * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> WritePNGRGBA(int width, int height, const uint8_t *rgba) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = PNG_COLOR_TYPE_RGBA;
    spec.bitDepth = 8;
    spec.rows.assign(rgba, rgba + (size_t)width * height * 4);
    return WritePNG(spec);
}

std::vector<uint8_t> WriteJPEG(int width, int height, const uint8_t *samples, int components, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from null makes libjpeg allocate the buffer and enlarge it as needed; it stays ours
    // to free.
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first, and they would
    // overwrite a quality chosen earlier.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(samples + (size_t)cinfo.next_scanline * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Only after jpeg_finish_compress do mem and memSize describe the whole file, so the copy
    // waits until then.
    std::vector<uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

} // namespace image
