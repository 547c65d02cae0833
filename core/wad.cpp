// WAD2 picture file and WAD3 texture files.
//
// The WAD2 file "gfx.wad" lives on the hunk for the whole run; its directory and every picture
// header are checked against the file once at load, so the 2D layer can trust them. WAD3 files
// stay open (one stream per file name, however often a map names them) and feed one global
// texture table in which the newest file's lump wins.
#include "core.h"
#include "render/texman.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// Two separate lookups share one name form. W_LoadWadFile publishes a directory that W_GetLumpinfo
// searches, and W_GetLumpData turns an entry into a pointer into the loaded image.
// W_LoadTextureWadFile merges directories into wad3_lumps through wad3_index, and W_GetTexture
// later reads one lump from its stream and passes it to W_MiptexToRGBA for expansion. Names go
// through W_NormalizeLumpName both when stored and when looked up. The last_image values are
// meaningful only after a texture call that returned pixels.
int last_image_width, last_image_height;

// Lump positions in wad_lumps are offsets from this address. The three globals are set together,
// after every check in W_LoadWadFile has passed.
byte *wad_base;
int wad_numlumps;
WadLumpInfo *wad_lumps;

// The header is a 4-byte id, the lump count and the directory offset. A directory entry holds
// three 32-bit numbers, four single bytes and a 16-byte name.
enum { WAD_HEADER_SIZE = 12, WAD_DIRENTRY_SIZE = 32, WAD_PICTURE_TYPE = 'B' };

// One texture of the merged WAD3 table. `base` is where the WAD3 file starts inside its stream
// (non-zero when it sits in a PACK archive): lump positions count from there.
struct TextureWadLump {
    // Zero-padded, with no terminator when all 16 bytes are used.
    char name[16];
    FILE *file;
    long base;
    int filepos;
    int disksize;
};

// This list owns the streams; table entries only borrow them. The length bounds every position
// read from the file and, like those positions, counts from base.
struct TextureWadFile {
    std::string name;
    FILE *file;
    long base;
    int length;
};

// Slots are filled in order and stay put until W_ResetTextureWads, so the indexes in wad3_index
// remain valid.
static TextureWadLump wad3_lumps[WAD3_MAX_LUMPS];
static int wad3_numlumps;
static std::unordered_map<std::string, int> wad3_index; // normalised name -> table entry
static std::vector<TextureWadFile> wad3_files;

static int32_t ReadLE32(const byte *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24));
}

static void WriteHost32(byte *p, int32_t v) {
    memcpy(p, &v, 4);
}

// The 16 raw name bytes of a directory entry, normalised.
static void W_NormalizeRawName(char out[16], const byte *raw) {
    char name[17];
    memcpy(name, raw, 16);
    name[16] = 0;
    W_NormalizeLumpName(out, name);
}

// Lowers A to Z and fills the rest with zeros, so SKY1 becomes sky1 and twelve zero bytes. The
// padding lets names be compared with a 16-byte memcmp, whatever followed the terminator in the
// file. A 16-character name gets no terminator, so readers must limit the length themselves.
void W_NormalizeLumpName(char *out, const char *in) {
    int i = 0;
    for (; i < 16 && in[i]; i++) {
        char c = in[i];
        out[i] = (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
    }
    for (; i < 16; i++)
        out[i] = 0;
}

// ---------------------------------------------------------------------------------------------
// WAD2

void W_LoadWadFile(const char *filename) {
    byte *data = COM_LoadHunkFile(filename);
    if (!data) Sys_FatalError("W_LoadWadFile: couldn't load %s", filename);
    int size = com_filesize;
    if (size < WAD_HEADER_SIZE || memcmp(data, "WAD2", 4))
        Sys_FatalError("Wad file %s doesn't have WAD2 id\n", filename);

    int32_t numlumps = ReadLE32(data + 4);
    int32_t infotableofs = ReadLE32(data + 8);
    // The sum is done in 64 bits because the count comes from the file: 0x08000000 entries of 32
    // bytes would wrap to 0 in 32 bits and pass. An empty directory is accepted and leaves
    // wad_lumps null.
    if (numlumps < 0 || (numlumps > 0 && infotableofs < WAD_HEADER_SIZE) || infotableofs < 0 ||
        (int64_t)infotableofs + (int64_t)numlumps * WAD_DIRENTRY_SIZE > size)
        Sys_FatalError("Wad file %s has a corrupt directory", filename);

    WadLumpInfo *lumps =
        numlumps ? (WadLumpInfo *)Hunk_AllocName(numlumps * (int)sizeof(WadLumpInfo), "wadinfo") : nullptr;
    for (int i = 0; i < numlumps; i++) {
        const byte *e = data + infotableofs + (size_t)i * WAD_DIRENTRY_SIZE;
        WadLumpInfo *l = &lumps[i];
        l->filepos = ReadLE32(e);
        l->disksize = ReadLE32(e + 4);
        l->size = ReadLE32(e + 8);
        l->type = (char)e[12];
        l->compression = (char)e[13];
        l->pad1 = l->pad2 = 0;
        W_NormalizeRawName(l->name, e + 16);
        if (l->filepos < 0 || l->disksize < 0 || (int64_t)l->filepos + l->disksize > size)
            Sys_FatalError("Wad file %s: lump %.16s lies outside the file", filename, l->name);
        if (l->type == WAD_PICTURE_TYPE) {
            byte *pic = data + l->filepos;
            int32_t w = l->disksize >= 8 ? ReadLE32(pic) : -1;
            int32_t h = l->disksize >= 8 ? ReadLE32(pic + 4) : -1;
            // A lump too short for its two size fields gets -1 and fails here. The pixels need one
            // byte each after those 8 bytes, so a 320 by 200 picture needs at least 64008.
            if (w < 0 || h < 0 || 8 + (int64_t)w * h > l->disksize)
                Sys_FatalError("Wad file %s: picture %.16s is corrupt", filename, l->name);
            // Rewrites the size in place so that later code can read it as native integers; on a
            // little-endian host the bytes do not change.
            WriteHost32(pic, w);
            WriteHost32(pic + 4, h);
        }
    }
    wad_base = data;
    wad_numlumps = numlumps;
    wad_lumps = lumps;
}

// Searches in directory order, so the first of two equal names wins. A missing name is a fatal
// error, so callers get no null to test for.
WadLumpInfo *W_GetLumpinfo(const char *name) {
    char clean[16];
    W_NormalizeLumpName(clean, name);
    for (int i = 0; i < wad_numlumps; i++)
        if (!memcmp(wad_lumps[i].name, clean, 16)) return &wad_lumps[i];
    Sys_FatalError("W_GetLumpinfo: %s not found", name);
}

// Points into the loaded file rather than to a copy, so the caller must not free it.
void *W_GetLumpData(const char *name) {
    WadLumpInfo *l = W_GetLumpinfo(name);
    return wad_base + l->filepos;
}

// ---------------------------------------------------------------------------------------------
// WAD3

// The open stream of a WAD3 file: found once on the search path, then reused for every later map
// that names it, so that map changes never pile up descriptors.
static const TextureWadFile *W_OpenTextureWad(const char *filename, int complain, bool *fresh) {
    // The name must match exactly, including case. The returned pointer leads into the vector and
    // is valid only until a file is added or dropped.
    for (auto &f : wad3_files)
        if (f.name == filename) {
            *fresh = false;
            return &f;
        }
    FILE *file = nullptr;
    int length = COM_FindFile(filename, nullptr, &file);
    if (!file) {
        if (complain) Con_PrintFormatted("W_LoadTextureWadFile: couldn't find %s\n", filename);
        return nullptr;
    }
    *fresh = true;
    // The stream's position right after opening is taken as the file's start, which gives the
    // right base inside an archive too.
    wad3_files.push_back({filename, file, ftell(file), length});
    return &wad3_files.back();
}

// Finds the entry by address, so the caller's pointer must not be used afterwards.
static void W_DropTextureWad(const TextureWadFile *f) {
    for (size_t i = 0; i < wad3_files.size(); i++)
        if (&wad3_files[i] == f) {
            fclose(wad3_files[i].file);
            wad3_files.erase(wad3_files.begin() + (long)i);
            return;
        }
}

// A file that is already open is read and merged again, so its lumps take back names that other
// files have claimed since.
void W_LoadTextureWadFile(const char *filename, int complain) {
    bool fresh = false;
    const TextureWadFile *wf = W_OpenTextureWad(filename, complain, &fresh);
    if (!wf) return;
    // A file that fails before its directory is merged is closed again, unless earlier maps'
    // entries still read from it.
    auto fail = [&](const char *message) {
        Con_PrintFormatted("%s\n", message);
        if (fresh) W_DropTextureWad(wf);
    };

    byte header[WAD_HEADER_SIZE];
    if (wf->length < WAD_HEADER_SIZE || fseek(wf->file, wf->base, SEEK_SET) ||
        fread(header, 1, sizeof(header), wf->file) != sizeof(header))
        return fail("W_LoadTextureWadFile: unable to read wad header");
    if (memcmp(header, "WAD3", 4))
        Con_PrintFormatted("W_LoadTextureWadFile: Wad file %s doesn't have WAD3 id\n", filename);

    int32_t numlumps = ReadLE32(header + 4);
    int32_t infotableofs = ReadLE32(header + 8);
    // The count is limited before it sizes the directory buffer, so a bad header cannot ask for a
    // huge allocation.
    if (numlumps < 1 || numlumps > WAD3_MAX_LUMPS) {
        Con_PrintFormatted("W_LoadTextureWadFile: invalid number of lumps (%i)\n", numlumps);
        if (fresh) W_DropTextureWad(wf);
        return;
    }
    // The offset is checked against the file's own length, and base is added only for the seek:
    // with base 5000 and offset 12 it goes to 5012.
    if (infotableofs < 0 || (int64_t)infotableofs + (int64_t)numlumps * WAD_DIRENTRY_SIZE > wf->length ||
        fseek(wf->file, wf->base + infotableofs, SEEK_SET))
        return fail("W_LoadTextureWadFile: unable to seek to lump table");
    std::vector<byte> dir;
    try {
        dir.resize((size_t)numlumps * WAD_DIRENTRY_SIZE);
    } catch (const std::bad_alloc &) {
        return fail("W_LoadTextureWadFile: unable to allocate temporary memory for lump table");
    }
    if (fread(dir.data(), 1, dir.size(), wf->file) != dir.size())
        return fail("W_LoadTextureWadFile: unable to read lump table");

    int outside = 0;
    for (int i = 0; i < numlumps; i++) {
        const byte *e = dir.data() + (size_t)i * WAD_DIRENTRY_SIZE;
        int32_t filepos = ReadLE32(e), disksize = ReadLE32(e + 4);
        // A bad entry is skipped and counted, while the rest of the directory is still merged.
        if (filepos < 0 || disksize < 0 || (int64_t)filepos + disksize > wf->length) {
            outside++;
            continue;
        }
        char name[16];
        W_NormalizeRawName(name, e + 16);
        if (!name[0]) continue; // an empty name marks a free entry
        std::string key(name, strnlen(name, 16));
        int slot;
        auto it = wad3_index.find(key);
        if (it != wad3_index.end()) {
            // A known name keeps its slot and has its source overwritten below, so the last one
            // loaded wins, also among duplicates within one file.
            slot = it->second;
        } else {
            // A full table ends the merge; entries stored before this point remain usable.
            if (wad3_numlumps == WAD3_MAX_LUMPS) break;
            slot = wad3_numlumps++;
            wad3_index.emplace(key, slot);
        }
        TextureWadLump *l = &wad3_lumps[slot];
        memcpy(l->name, name, 16);
        l->file = wf->file;
        l->base = wf->base;
        l->filepos = filepos;
        l->disksize = disksize;
    }
    if (outside)
        Con_PrintFormatted("W_LoadTextureWadFile: %s: %i lumps lie outside the file\n", filename, outside);
}

void W_ResetTextureWads() {
    // The table has to be emptied along with the streams, since its entries hold the pointers
    // being closed.
    for (auto &f : wad3_files)
        fclose(f.file);
    wad3_files.clear();
    wad3_index.clear();
    memset(wad3_lumps, 0, sizeof(wad3_lumps));
    wad3_numlumps = 0;
}

// Reads the lump into a temporary buffer and returns new RGBA pixels that the caller must free. An
// unknown name gives null without a message and zeroes the image size.
byte *W_GetTexture(const char *name) {
    char clean[16];
    W_NormalizeLumpName(clean, name);
    auto it = wad3_index.find(std::string(clean, strnlen(clean, 16)));
    if (it == wad3_index.end()) {
        last_image_width = last_image_height = 0;
        return nullptr;
    }
    const TextureWadLump *l = &wad3_lumps[it->second];
    // An empty lump leaves data null and so takes the same failure path as a bad read; free
    // accepts null.
    byte *data = l->disksize > 0 ? (byte *)malloc((size_t)l->disksize) : nullptr;
    if (!data || fseek(l->file, l->base + l->filepos, SEEK_SET) ||
        fread(data, 1, (size_t)l->disksize, l->file) != (size_t)l->disksize) {
        free(data);
        Con_PrintFormatted("W_GetTexture: corrupt WAD3 file\n");
        return nullptr;
    }
    byte *pixels = W_MiptexToRGBA((const MipTexture *)data, l->disksize);
    free(data);
    return pixels;
}

// The fields are read bytewise from the raw block, which makes alignment and host byte order
// irrelevant. Only the largest of the four mip levels is converted, but all four must lie inside
// the data.
byte *W_MiptexToRGBA(const MipTexture *mt, int size) {
    const byte *raw = (const byte *)mt;
    if (!raw || size < (int)sizeof(MipTexture)) {
        Con_PrintFormatted("W_MiptexToRGBA: corrupt texture\n");
        return nullptr;
    }
    char texname[17];
    memcpy(texname, raw, 16);
    texname[16] = 0;
    // Read as unsigned, so a value with the top bit set becomes a large number and fails the
    // limits instead of turning negative.
    int64_t w = (uint32_t)ReadLE32(raw + 16), h = (uint32_t)ReadLE32(raw + 20);
    int64_t offsets[4];
    for (int k = 0; k < 4; k++)
        offsets[k] = (uint32_t)ReadLE32(raw + 24 + 4 * k);
    if (!offsets[0]) return nullptr; // the pixels live in a WAD3 file, not here

    bool ok = w > 0 && h > 0 && w <= WAD_MAX_TEXTURE_SIZE && h <= WAD_MAX_TEXTURE_SIZE;
    for (int k = 0; ok && k < 4; k++)
        ok = offsets[k] + (w >> k) * (h >> k) <= size;
    // Four levels, each a quarter of the one before, add up to 85/64 of the first. For 64 by 64
    // that is 5440 bytes, so the palette starts 5442 bytes after the first level. Its 256 colours
    // of 3 bytes make up the 768 checked next.
    int64_t palette = ok ? offsets[0] + w * h * 85 / 64 + 2 : 0;
    if (!ok || palette + 768 > size) {
        Con_PrintFormatted("W_MiptexToRGBA: corrupt texture %s\n", texname);
        return nullptr;
    }

    // The size limits checked above bound this product. The image size globals change only once
    // the allocation has succeeded.
    byte *out = (byte *)malloc((size_t)(w * h * 4));
    if (!out) return nullptr;
    last_image_width = (int)w;
    last_image_height = (int)h;
    const byte *src = raw + offsets[0];
    const byte *pal = raw + palette;
    bool fence = texname[0] == '{';
    for (int64_t i = 0; i < w * h; i++) {
        byte *p = out + i * 4;
        int c = src[i];
        // In a texture whose name starts with a brace, index 255 becomes a fully transparent
        // pixel; in others it is an ordinary palette colour.
        if (fence && c == 255) {
            p[0] = p[1] = p[2] = p[3] = 0;
        } else {
            p[0] = pal[c * 3];
            p[1] = pal[c * 3 + 1];
            p[2] = pal[c * 3 + 2];
            p[3] = 255;
        }
    }
    return out;
}
