// The map loader: BSP versions 29 and 30 into the brush arrays of a model record, with one further
// record for every brush submodel. Every count, offset and index of the file is checked before use.
#include "model.h"
#include "model/mod_render.h"
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns the bytes of a map file into hunk arrays hanging off one model record, then copies that
// record for the further submodels. Mod_LoadBrushModel fills a BrushLoad from the version and lump
// table, and the Load functions run in a fixed order, because later ones check their indices
// against counts and arrays that earlier ones stored: edges need vertices, faces need planes,
// projections and light, nodes need leaves. CheckTree vets the nodes before Mod_LinkNodeParents
// walks them, and MakeHull0 restates them as clip nodes. What the record keeps is copied out of
// the file buffer, which the caller releases after the load.
enum {
    LUMP_ENTITIES,
    LUMP_PLANES,
    LUMP_TEXTURES,
    LUMP_VERTEXES,
    LUMP_VISIBILITY,
    LUMP_NODES,
    LUMP_TEXINFO,
    LUMP_FACES,
    LUMP_LIGHTING,
    LUMP_CLIPNODES,
    LUMP_LEAFS,
    LUMP_MARKSURFACES,
    LUMP_EDGES,
    LUMP_SURFEDGES,
    LUMP_MODELS,
    HEADER_LUMPS
};

// The header is a 4-byte version followed by 15 lump entries of 8 bytes, an offset and a length,
// so 4 + 15 * 8 = 124 bytes. LoadFaces refuses a face with more than 64 edges.
enum { BSP_HEADER_BYTES = 4 + HEADER_LUMPS * 8, MAX_FACE_EDGES = 64 };

namespace {

// A span inside the file buffer. It does not own the bytes, so nothing stored in the model record
// may keep pointing at them.
struct Lump {
    const byte *data;
    int length;
};

// The file being loaded and the record it fills; passed along rather than kept in globals, so a
// nested load cannot change them under the loader.
struct BrushLoad {
    Model *mod;
    const byte *base;
    int size;
    int version;
    // Filled only after offset plus length was checked against the file size, so a loader may read
    // `length` bytes from `data` without checking again.
    Lump lumps[HEADER_LUMPS];
};

// Built byte by byte from little-endian data, so a lump needs no alignment and the host's byte
// order does not matter. The shifts are unsigned to avoid shifting a bit into the sign of an int.
int32_t ReadI32(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}
uint32_t ReadU32(const byte *p) {
    return (uint32_t)ReadI32(p);
}
// Going through uint16_t keeps the 16 bits and then takes them as signed: the bytes FF FF give -1.
// Node and clip node children rely on that sign to tell a leaf or contents from a node number.
int16_t ReadI16(const byte *p) {
    return (int16_t)(uint16_t)(p[0] | p[1] << 8);
}
uint16_t ReadU16(const byte *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
float ReadF32(const byte *p) {
    uint32_t u = ReadU32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The record count of a lump; a length that is not a whole number of records is fatal.
int LumpCount(const BrushLoad &l, int lump, int recordsize) {
    // A vertex lump of 36 bytes holds 3 records of 12; one of 40 bytes leaves a remainder of 4 and
    // stops the load.
    if (l.lumps[lump].length % recordsize)
        Sys_FatalError("MOD_LoadBmodel: funny lump size in %s", l.mod->name);
    return l.lumps[lump].length / recordsize;
}

// Allocates `count` records under the current `loadname`. The size is worked out in 64 bits and
// must fit the int that the hunk calls take, so callers can pass a product such as 3 * length
// without an overflow check of their own.
template <typename T> T *HunkArray(int64_t count, bool filledByCaller = false) {
    // At least one record, so that an empty lump still gives a valid pointer.
    const int64_t bytes = (count > 0 ? count : 1) * (int64_t)sizeof(T);
    if (bytes > INT_MAX) Host_Error("Mod_LoadBrushModel: %s is too large", loadname);
    // An unfilled block is handed out only when there are records to write. The placeholder record
    // of an empty lump takes the zero-filling call, since no caller's loop would touch it.
    if (filledByCaller && count > 0) return static_cast<T *>(Hunk_AllocNameUnfilled((int)bytes, loadname));
    return static_cast<T *>(Hunk_AllocName((int)bytes, loadname));
}

// Arrays whose every record the loader writes at once need no zero-fill first.
constexpr bool kFilledByCaller = true;

void LoadVertexes(BrushLoad &l) {
    const int count = LumpCount(l, LUMP_VERTEXES, 12);
    const byte *in = l.lumps[LUMP_VERTEXES].data;
    float(*out)[3] = HunkArray<float[3]>(count, kFilledByCaller);
    for (int i = 0; i < count; i++, in += 12)
        for (int j = 0; j < 3; j++)
            out[i][j] = ReadF32(in + 4 * j);
    l.mod->vertices = out;
    l.mod->numvertices = count;
}

void LoadEdges(BrushLoad &l) {
    const int count = LumpCount(l, LUMP_EDGES, 4);
    const byte *in = l.lumps[LUMP_EDGES].data;
    MapEdge *out = HunkArray<MapEdge>(count, kFilledByCaller);
    for (int i = 0; i < count; i++, in += 4)
        for (int j = 0; j < 2; j++) {
            out[i].v[j] = ReadU16(in + 2 * j);
            // The number was read as unsigned 16 bits, so only the upper bound needs a check. The
            // count comes from LoadVertexes, which must have run first.
            if (out[i].v[j] >= l.mod->numvertices)
                Host_Error("Mod_LoadBrushModel: bad vertex number in %s", l.mod->name);
        }
    l.mod->edges = out;
    l.mod->numedges = count;
}

// The sign of a reference gives its direction: 5 starts the face's edge at v[0] of edge 5, and -5
// starts it at v[1] of the same edge, as ComputeSurfaceExtents reads them. Checking the magnitude
// keeps both forms inside `edges`.
void LoadEdgeRefs(BrushLoad &l) {
    const int count = LumpCount(l, LUMP_SURFEDGES, 4);
    const byte *in = l.lumps[LUMP_SURFEDGES].data;
    int *out = HunkArray<int>(count, kFilledByCaller);
    for (int i = 0; i < count; i++, in += 4) {
        const int32_t ref = ReadI32(in);
        // INT_MIN has no positive counterpart; 0 is a valid forward reference.
        if (ref == INT32_MIN || std::abs(ref) >= l.mod->numedges)
            Host_Error("Mod_LoadBrushModel: bad edge reference in %s", l.mod->name);
        out[i] = ref;
    }
    l.mod->edgerefs = out;
    l.mod->numedgerefs = count;
}

// The checkerboard texture's level 0, for a texture without pixels. Its indices 0 and 255 go
// through the palette's own colours: the palette table makes 255 transparent black, and 0 is
// black as well, which would leave a black face with no checks.
int UploadNoTexture() {
    if (!r_notexture_mip) R_BuildNoTexture();
    const int w = r_notexture_mip->width, h = r_notexture_mip->height;
    // Sized for the 16 x 16 that R_BuildNoTexture sets; a larger checkerboard would need a larger
    // buffer here.
    byte rgba[16 * 16 * 4];
    for (int i = 0; i < w * h; i++) {
        const byte index = r_notexture_pixels[i];
        // With no palette loaded, the index itself serves as the grey level, so 0 becomes black
        // and 255 white.
        for (int c = 0; c < 3; c++)
            rgba[i * 4 + c] = host_palette ? host_palette[index * 3 + c] : index;
        rgba[i * 4 + 3] = 255;
    }
    return ModR_LoadTexture("notexture", w, h, rgba, 1, 0, 4);
}

bool StartsWith(const char *s, const char *prefix) {
    return !std::strncmp(s, prefix, std::strlen(prefix));
}

// Lower-case prefixes are enough because ReadMiptex has already lowered the name. The version 29
// and version 30 sky paths both call this once the sky layers are built.
void SetSkySwitches(BrushTexture *tx) {
    if (StartsWith(tx->name, "skyrain")) tx->skyrain = 1;
    if (StartsWith(tx->name, "skylight")) tx->skylight = 1;
    if (StartsWith(tx->name, "skysnow")) tx->skysnow = 1;
}

const char *ThemeFolder() {
    Cvar *c = Cvar_Find("gl_themefolder");
    return c ? c->string : "textures";
}

// The header of one miptex entry at `ofs` of the textures lump, checked against the lump.
struct MiptexEntry {
    const byte *raw; // the entry's first byte
    int available;   // bytes from the entry to the lump's end
    char name[17];
    uint32_t width, height;
    uint32_t offsets[4];
};

// Decodes the 40-byte entry header: 16 bytes of name, width, height and four 32-bit offsets. The
// offsets are returned unchecked, as an offsets[0] of 0 means that the map holds no pixels for the
// texture; whoever reads pixels must first compare them with `available`.
MiptexEntry ReadMiptex(const BrushLoad &l, int ofs) {
    const Lump &lump = l.lumps[LUMP_TEXTURES];
    if (ofs < 0 || (int64_t)ofs + 40 > lump.length)
        Host_Error("Mod_LoadBrushModel: bad texture offset in %s", l.mod->name);
    MiptexEntry e;
    e.raw = lump.data + ofs;
    e.available = lump.length - ofs;
    for (int i = 0; i < 16; i++)
        e.name[i] = (char)std::tolower((byte)e.raw[i]);
    e.name[16] = 0;
    // Zero-fill after the first terminator, as the name is compared whole.
    for (int i = (int)std::strlen(e.name); i < 17; i++)
        e.name[i] = 0;
    e.width = ReadU32(e.raw + 16);
    e.height = ReadU32(e.raw + 20);
    for (int i = 0; i < 4; i++)
        e.offsets[i] = ReadU32(e.raw + 24 + 4 * i);
    // A width of 24 fails here, since 24 & 15 is 8, while 32 passes. Zero passes too, so the next
    // check has to refuse it together with oversized values.
    if ((e.width & 15) || (e.height & 15)) Host_Error("Texture %s is not 16 aligned", e.name);
    if (!e.width || !e.height || e.width > WAD_MAX_TEXTURE_SIZE || e.height > WAD_MAX_TEXTURE_SIZE)
        Host_Error("Mod_LoadBrushModel: texture %s has a bad size", e.name);
    return e;
}

// The record comes zero-filled from the hunk, so its switches and animation links start clear. An
// fbtexnum of -1 means that there is no fullbright texture, and LoadTexture29 replaces it when it
// uploads one.
BrushTexture *NewTexture(const MiptexEntry &e) {
    BrushTexture *tx = HunkArray<BrushTexture>(1);
    std::memcpy(tx->name, e.name, sizeof(tx->name));
    tx->width = (int)e.width;
    tx->height = (int)e.height;
    tx->scriptindex = ModR_FindTextureScript(tx->name);
    tx->fbtexnum = -1;
    return tx;
}

bool ImageHasAlpha(const byte *rgba, int64_t pixels) {
    for (int64_t i = 0; i < pixels; i++)
        if (rgba[4 * i + 3] < 255) return true;
    return false;
}

// The external image that replaces a map texture. A dedicated server draws and uploads nothing, so
// it neither searches for nor decodes one.
byte *ReplacementImage(const char *name) {
    return sys_dedicated ? nullptr : ModR_LoadImage(name, 0);
}

// Tries the sources in order: a replacement image, the pixels in the lump, then the checkerboard.
// A sky of exactly 256 x 128 goes to the sky layers instead of getting a texnum; a sky of another
// size is uploaded like an ordinary texture.
void LoadTexture29(BrushLoad &l, const MiptexEntry &e, BrushTexture *tx) {
    if (debug_textures_open.value) Con_PrintFormatted("Loading %s/%s for Z1\n", ThemeFolder(), tx->name);
    const bool sky = StartsWith(tx->name, "sky");
    if (byte *image = ReplacementImage(tx->name)) {
        // The image's size is returned through globals, so it is copied before another image load
        // can overwrite them.
        const int iw = last_image_width, ih = last_image_height;
        if (sky && iw == 256 && ih == 128) {
            tx->width = 256;
            tx->height = 128;
            ModR_BuildSkyLayers(image, 4);
            SetSkySwitches(tx);
        } else {
            tx->hasalpha = ImageHasAlpha(image, (int64_t)iw * ih);
            tx->texnum = ModR_LoadTexture(tx->name, iw, ih, image, 1, tx->hasalpha, 4);
        }
        std::free(image);
    } else {
        const int64_t pixels = (int64_t)e.width * e.height;
        const bool haspixels = e.offsets[0] != 0;
        // The offset counts from the entry's first byte, so it is compared with the bytes left
        // from there to the lump's end. The sum is 64-bit because the offset is a raw 32-bit value
        // from the file.
        if (haspixels && (int64_t)e.offsets[0] + pixels > e.available)
            Host_Error("Mod_LoadBrushModel: texture %s lies outside the lump", tx->name);
        if (sky && e.width == 256 && e.height == 128 && haspixels) {
            tx->width = 256;
            ModR_BuildSkyLayers(e.raw + e.offsets[0], 1);
            SetSkySwitches(tx);
        } else if (haspixels) {
            // These four prefixes are 8 characters long, which is why the colour digits read at
            // the end of this function start at name[8].
            if (StartsWith(tx->name, "*lava_fx")) tx->lavafx = 1;
            if (StartsWith(tx->name, "*tele_fx")) tx->telefx = 1;
            if (StartsWith(tx->name, "*waterfx")) tx->waterfx = 1;
            if (StartsWith(tx->name, "*no_draw")) tx->nodraw = 1;
            // The file buffer is const, and the steps below change pixels, so they work on a copy.
            std::vector<byte> px(e.raw + e.offsets[0], e.raw + e.offsets[0] + pixels);
            // One exact picture, recognised by name, size and checksum, gets its last row (31)
            // copied over its first. Another texture of the same name is left alone.
            if (!std::strcmp(tx->name, "shot1sid") && e.width == 32 && e.height == 32 &&
                CRC16_Block(px.data(), 1024) == 0xFF71)
                std::memcpy(px.data(), px.data() + 31 * 32, 32);
            bool fullbrights = false;
            // Indices 224 to 255 count as fullbright. A "nofbr_" name skips the scan, so the flag
            // stays false and no second texture is made.
            if (!StartsWith(tx->name, "nofbr_"))
                for (byte b : px)
                    if (b > 223) {
                        fullbrights = true;
                        break;
                    }
            tx->texnum = ModR_LoadTexture(tx->name, tx->width, tx->height, px.data(), 1, 0, 1);
            if (fullbrights && !StartsWith(tx->name, "snow")) {
                // In the fullbright texture the ordinary texels become 255, the transparent index:
                // 100 turns into 255 while 230 stays. The base texture has already been uploaded,
                // so `px` can be overwritten.
                for (byte &b : px)
                    if (b < 224) b = 255;
                char fbname[64];
                std::snprintf(fbname, sizeof(fbname), "fbrm_%s", tx->name);
                tx->fbtexnum = ModR_LoadTexture(fbname, tx->width, tx->height, px.data(), 1, 1, 1);
            }
        } else {
            if (!r_notexture_mip) R_BuildNoTexture();
            // The record takes the checkerboard's own size here, whereas LoadTextures puts the
            // miptex size back for version 30.
            tx->width = r_notexture_mip->width;
            tx->height = r_notexture_mip->height;
            tx->texnum = UploadNoTexture();
        }
    }
    // The three characters after the prefix set fxcolor in steps of 25: "*lava_fx950" gives 225,
    // 125 and 0. A shorter name leaves fxcolor at zero; the tests can read past its end because
    // ReadMiptex zero-filled the tail.
    if ((tx->lavafx || tx->telefx || tx->waterfx || tx->nodraw) && std::isdigit((byte)tx->name[8]) &&
        tx->name[9] && tx->name[10]) {
        for (int i = 0; i < 3; i++)
            tx->fxcolor[i] = (tx->name[8 + i] - '0') * 25;
    }
}

// A 256 x 128 sky of a version-30 map becomes the two sky layers, as in version 29; true when it
// did. `indices` are the map's own pixels of the texture (null for an image or a WAD3 texture):
// their index 0 in the front half is clear, as the 8-bit sky's is.
bool BuildSky30(BrushTexture *tx, byte *rgba, int w, int h, const byte *indices) {
    if (!StartsWith(tx->name, "sky") || w != 256 || h != 128) return false;
    // Columns 0 to 127 are changed and the right half keeps its alpha. The pixel at x 5, y 2 has
    // index 2 * 256 + 5 = 517, so its alpha is byte 517 * 4 + 3 = 2071.
    if (indices)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w / 2; x++)
                if (!indices[y * w + x]) rgba[(y * w + x) * 4 + 3] = 0;
    ModR_BuildSkyLayers(rgba, 4);
    SetSkySwitches(tx);
    return true;
}

// Tries a replacement image, the pixels embedded in the map, the WAD texture of that name, and
// last the checkerboard. The pixel buffers are released here with std::free on each path, after
// the upload or the sky build has used them.
void LoadTexture30(BrushLoad &l, const MiptexEntry &e, BrushTexture *tx) {
    if (debug_textures_open.value) Con_PrintFormatted("%s\n", tx->name);
    if (byte *image = ReplacementImage(tx->name)) {
        const int iw = last_image_width, ih = last_image_height;
        if (BuildSky30(tx, image, iw, ih, nullptr)) {
            std::free(image);
            return;
        }
        tx->hasalpha = ImageHasAlpha(image, (int64_t)iw * ih);
        tx->texnum = ModR_LoadTexture(tx->name, iw, ih, image, 1, tx->hasalpha, 4);
        std::free(image);
        return;
    }
    // A '{' name marks embedded and WAD pixels as having alpha. A replacement image has returned
    // by now, judged by its actual alpha bytes instead.
    if (tx->name[0] == '{') tx->hasalpha = 1;
    byte *rgba = nullptr;
    int w = 0, h = 0;
    if (e.offsets[0]) {
        // The reader takes the entry as its file record; give it an aligned copy.
        std::vector<uint32_t> copy(((size_t)e.available + 3) / 4);
        // The vector is rounded up to whole 32-bit words, so 41 bytes take 11 words, but the
        // reader is still given the exact byte count.
        std::memcpy(copy.data(), e.raw, e.available);
        rgba = W_MiptexToRGBA(reinterpret_cast<const MipTexture *>(copy.data()), e.available);
        w = (int)e.width;
        h = (int)e.height;
    } else if ((rgba = W_GetTexture(tx->name))) {
        w = last_image_width;
        h = last_image_height;
    }
    if (rgba) {
        // W_MiptexToRGBA checked that the pixels lie inside the entry.
        if (!BuildSky30(tx, rgba, w, h, e.offsets[0] ? e.raw + e.offsets[0] : nullptr))
            tx->texnum = ModR_LoadTexture(tx->name, w, h, rgba, 1, tx->hasalpha, 4);
        std::free(rgba);
    } else {
        tx->texnum = UploadNoTexture();
    }
}

// Frames of an animated texture ("+0name".."+9name", alternates "+aname".."+jname") become chains.
void LinkAnimations(BrushLoad &l) {
    Model *m = l.mod;
    for (int i = 0; i < m->numtextures; i++) {
        BrushTexture *tx = m->textures[i];
        // A non-null animnext shows that the texture was linked through an earlier frame; even a
        // chain of one frame points to itself. Each group is thus built once, at its first member,
        // and the inner loop can start at i.
        if (!tx || tx->name[0] != '+' || tx->animnext) continue;
        BrushTexture *anims[10] = {}, *altanims[10] = {};
        int maxanim = 0, altmax = 0;
        for (int j = i; j < m->numtextures; j++) {
            BrushTexture *t2 = m->textures[j];
            // The name after the second character identifies the group: "+0fire", "+1fire" and
            // "+afire" all share "fire", and the second character then selects the chain and the
            // position in it.
            if (!t2 || t2->name[0] != '+' || std::strcmp(t2->name + 2, tx->name + 2)) continue;
            int num = std::toupper((byte)t2->name[1]);
            if (num >= '0' && num <= '9') {
                num -= '0';
                anims[num] = t2;
                if (num + 1 > maxanim) maxanim = num + 1;
            } else if (num >= 'A' && num <= 'J') {
                num -= 'A';
                altanims[num] = t2;
                if (num + 1 > altmax) altmax = num + 1;
            } else {
                Sys_FatalError("Bad animating texture %s", tx->name);
            }
        }
        // Each frame gets two units of the cycle. With 3 frames animcycle is 6, and the frames run
        // 0 to 2, 2 to 4 and 4 to 6, the last linking back to frame 0. A gap in the numbering is
        // fatal, as the chain would hold a null pointer.
        for (int j = 0; j < maxanim; j++) {
            BrushTexture *t2 = anims[j];
            if (!t2) Sys_FatalError("Missing frame %i of %s", j, tx->name);
            t2->animcycle = maxanim * 2;
            t2->animstart = j * 2;
            t2->animend = j * 2 + 2;
            t2->animnext = anims[(j + 1) % maxanim];
            if (altmax) t2->animalt = altanims[0];
        }
        // The alternates form a chain of their own with its own length. Frames of either chain
        // point to frame 0 of the other through animalt, which stays null when the other chain has
        // no frames.
        for (int j = 0; j < altmax; j++) {
            BrushTexture *t2 = altanims[j];
            if (!t2) Sys_FatalError("Missing frame %i of %s", j, tx->name);
            t2->animcycle = altmax * 2;
            t2->animstart = j * 2;
            t2->animend = j * 2 + 2;
            t2->animnext = altanims[(j + 1) % altmax];
            if (maxanim) t2->animalt = anims[0];
        }
    }
}

void LoadTextures(BrushLoad &l) {
    const Lump &lump = l.lumps[LUMP_TEXTURES];
    Model *m = l.mod;
    m->numtextures = 0;
    m->textures = nullptr;
    if (!lump.length) return;
    if (lump.length < 4) Host_Error("Mod_LoadBrushModel: bad textures lump in %s", m->name);
    const int32_t count = ReadI32(lump.data);
    // The lump opens with a count and then one 4-byte offset per texture. This check lets the loop
    // below read the whole offset table without further tests.
    if (count < 0 || 4 + 4 * (int64_t)count > lump.length)
        Host_Error("Mod_LoadBrushModel: bad texture count in %s", m->name);
    m->numtextures = count;
    // The zero fill matters: a slot with offset -1 is skipped and must read as null, which
    // LinkAnimations and LoadTexProjections test for.
    m->textures = HunkArray<BrushTexture *>(count);
    for (int i = 0; i < count; i++) {
        const int32_t ofs = ReadI32(lump.data + 4 + 4 * i);
        if (ofs == -1) continue;
        const MiptexEntry e = ReadMiptex(l, ofs);
        BrushTexture *tx = NewTexture(e);
        if (l.version == 30)
            LoadTexture30(l, e, tx);
        else
            LoadTexture29(l, e, tx);
        if (l.version == 30) {
            tx->width = (int)e.width; // whatever size was uploaded, the record keeps the miptex size
            tx->height = (int)e.height;
        }
        m->textures[i] = tx;
    }
    // Linking waits until the table is complete, because the frames of a group may stand in any
    // order in it.
    LinkAnimations(l);
}

// Version 29: a coloured-light file beside the map replaces the grey samples when it is sound.
bool LoadLitFile(BrushLoad &l) {
    Model *m = l.mod;
    char litname[300];
    std::snprintf(litname, sizeof(litname), "%s", m->name);
    // The name is cut at its first dot, so "maps/start.bsp" looks for "maps/start.lit".
    if (char *dot = std::strchr(litname, '.')) *dot = 0;
    std::strncat(litname, ".lit", sizeof(litname) - std::strlen(litname) - 1);
    // Taken before the file's block is allocated, so that a rejected file gives back its memory
    // and the grey samples can be expanded in its place.
    const int mark = Hunk_LowMark();
    // Read straight into its hunk block, left unfilled as the read fills it (the light file is the
    // largest part of a map's data); a file that shrank since it was measured leaves zeros.
    int handle = -1;
    const int64_t size = COM_FindFile(litname, &handle, nullptr);
    if (handle == -1) return false;
    char blockname[32];
    COM_ExtractBaseName(litname, blockname);
    byte *data = static_cast<byte *>(Hunk_AllocNameUnfilled((int)size + 1, blockname));
    if (com_diskActivityHook) com_diskActivityHook();
    const int got = std::max(0, Sys_ReadFile(handle, data, (int)size));
    COM_ReleaseHandle(handle);
    std::memset(data + got, 0, (size_t)(size - got) + 1);
    // The samples follow an 8-byte header of four letters and a version. With a grey lump of 1000
    // bytes, 3000 bytes of triples are needed, so the file must have at least 3008.
    if (size >= 8 && !std::memcmp(data, "ZLIT", 4)) {
        const int32_t version = ReadI32(data + 4);
        if (version == 1) {
            // Every grey sample must have its RGB triple.
            if (size - 8 >= 3 * (int64_t)l.lumps[LUMP_LIGHTING].length) {
                Con_DevPrint("%s loaded", litname);
                // The samples are used where they were read, past the header, so on success the
                // hunk block is kept.
                m->lightsamples = data + 8;
                m->lightsize = (int)(size - 8);
                return true;
            }
            Con_PrintFormatted("Corrupt .lit file (old version?), ignoring\n");
        } else {
            Con_PrintFormatted("Unknown .lit file version (%d)\n", version);
        }
    } else {
        Con_PrintFormatted("Corrupt .lit file (old version?), ignoring\n");
    }
    Hunk_FreeToLowMark(mark);
    return false;
}

// Leaves lightsamples holding three bytes per sample in both versions, or null when there is no
// light. It must run before LoadFaces, which checks each face's light offset against lightsize.
void LoadLighting(BrushLoad &l) {
    Model *m = l.mod;
    const Lump &lump = l.lumps[LUMP_LIGHTING];
    m->lightsamples = nullptr;
    m->lightsize = 0;
    if (l.version == 30) {
        if (!lump.length) return;
        char name[64];
        std::snprintf(name, sizeof(name), "%s lightmaps", loadname);
        m->lightsamples = static_cast<byte *>(Hunk_AllocName(lump.length, name));
        std::memcpy(m->lightsamples, lump.data, lump.length);
        m->lightsize = lump.length;
        return;
    }
    if (LoadLitFile(l)) return;
    if (!lump.length) return;
    // A grey value of 200 at offset 10 becomes 200 in bytes 30, 31 and 32. LoadFaces multiplies
    // version 29 light offsets by 3 to match. HunkArray has refused a size beyond INT_MAX, so the
    // int product stored in lightsize fits.
    m->lightsamples = HunkArray<byte>(3 * (int64_t)lump.length);
    for (int i = 0; i < lump.length; i++)
        m->lightsamples[3 * i] = m->lightsamples[3 * i + 1] = m->lightsamples[3 * i + 2] = lump.data[i];
    m->lightsize = 3 * lump.length;
}

void LoadPlanes(BrushLoad &l) {
    const int count = LumpCount(l, LUMP_PLANES, 20);
    const byte *in = l.lumps[LUMP_PLANES].data;
    MapPlane *out = HunkArray<MapPlane>(2 * (int64_t)count);
    for (int i = 0; i < count; i++, in += 20) {
        // One bit is set for each negative component of the normal: signs (-, +, -) give 1 + 4 =
        // 5, and an all-positive normal gives 0.
        int bits = 0;
        for (int j = 0; j < 3; j++) {
            out[i].normal[j] = ReadF32(in + 4 * j);
            if (out[i].normal[j] < 0) bits |= 1 << j;
        }
        out[i].dist = ReadF32(in + 12);
        out[i].type = (byte)ReadI32(in + 16);
        out[i].signbits = (byte)bits;
    }
    l.mod->planes = out;
    l.mod->numplanes = count;
}

void LoadTexProjections(BrushLoad &l) {
    Model *m = l.mod;
    const int count = LumpCount(l, LUMP_TEXINFO, 40);
    const byte *in = l.lumps[LUMP_TEXINFO].data;
    TexProjection *out = HunkArray<TexProjection>(count);
    if (!r_notexture_mip) R_BuildNoTexture();
    bool checkerUploaded = false;
    for (int i = 0; i < count; i++, in += 40) {
        for (int j = 0; j < 8; j++)
            out[i].axes[j / 4][j % 4] = ReadF32(in + 4 * j);
        // The mean length of the two texture axes chooses the bias, and shorter axes give a larger
        // one: lengths 0.25 and 0.5 average 0.375 and give 3, while unit axes give 1.
        const float len = (VectorLength(out[i].axes[0]) + VectorLength(out[i].axes[1])) / 2;
        out[i].mipbias = len < 0.32f ? 4 : len < 0.49f ? 3 : len < 0.99f ? 2 : 1;
        const int32_t miptex = ReadI32(in + 32);
        out[i].flags = ReadI32(in + 36);
        BrushTexture *tx = nullptr;
        // With an empty textures lump there is no table to check against, so each projection falls
        // through to the checkerboard whatever number it carries.
        if (m->textures) {
            // A negative number is as far out of the table as one past its end.
            if (miptex < 0 || miptex >= m->numtextures) Sys_FatalError("miptex >= loadmodel->numtextures");
            tx = m->textures[miptex];
        }
        if (!tx) {
            // The checkerboard is built before video start-up: its GL texture comes with the
            // first map that needs it (later maps find it in the texture table).
            if (!checkerUploaded) r_notexture_mip->texnum = UploadNoTexture();
            checkerUploaded = true;
            tx = r_notexture_mip;
            // Clearing the flags also drops the exemption in ComputeSurfaceExtents, so faces with
            // the checkerboard are held to the 4096 limit.
            out[i].flags = 0;
        }
        out[i].texture = tx;
    }
    m->texprojs = out;
    m->numtexprojs = count;
}

// Texture-space bounds of a face on the 16-texel lightmap grid.
void ComputeSurfaceExtents(Model *m, BrushSurface *s) {
    float mins[2] = {99999, 99999}, maxs[2] = {-99999, -99999};
    const TexProjection *tex = s->texproj;
    for (int i = 0; i < s->numedges; i++) {
        const int e = m->edgerefs[s->firstedge + i];
        const float *v = e >= 0 ? m->vertices[m->edges[e].v[0]] : m->vertices[m->edges[-e].v[1]];
        for (int j = 0; j < 2; j++) {
            const float val =
                v[0] * tex->axes[j][0] + v[1] * tex->axes[j][1] + v[2] * tex->axes[j][2] + tex->axes[j][3];
            if (val < mins[j]) mins[j] = val;
            if (val > maxs[j]) maxs[j] = val;
        }
    }
    for (int i = 0; i < 2; i++) {
        // The bounds are widened outwards to multiples of 16. Values from 5 to 37 give bmin 0 and
        // bmax 3, hence texturemins 0 and extents 48. The multiplication by 16 is done in 64 bits
        // so that it cannot overflow before the range check.
        const int bmin = Q_FloatToInt(std::floor(mins[i] / 16));
        const int bmax = Q_FloatToInt(std::ceil(maxs[i] / 16));
        const int64_t tmins = (int64_t)bmin * 16, ext = ((int64_t)bmax - bmin) * 16;
        // Values that do not fit the surface record are corrupt whatever the flags say.
        if (bmin == INT_MIN || bmax == INT_MIN || tmins < INT16_MIN || tmins > INT16_MAX || ext < 0 ||
            ext > INT16_MAX)
            Host_Error("Bad surface extents");
        s->texturemins[i] = (int16_t)tmins;
        s->extents[i] = (int16_t)ext;
        // Bit 0 of the projection's flags lifts the 4096 limit, but the 16-bit range tested above
        // still holds.
        if (!(tex->flags & 1) && s->extents[i] >= 4096) Host_Error("Bad surface extents");
    }
}

void LoadFaces(BrushLoad &l) {
    Model *m = l.mod;
    const int count = LumpCount(l, LUMP_FACES, 20);
    const byte *in = l.lumps[LUMP_FACES].data;
    // Must be zero-filled, because the flags are built up with |= here and again in LoadLeaves.
    BrushSurface *out = HunkArray<BrushSurface>(count);
    m->surfaces = out;
    m->numsurfaces = count;
    for (int i = 0; i < count; i++, in += 20) {
        BrushSurface *s = &out[i];
        const int planenum = ReadI16(in), side = ReadI16(in + 2);
        s->firstedge = ReadI32(in + 4);
        s->numedges = ReadI16(in + 8);
        const int texnum = ReadI16(in + 10);
        if (planenum < 0 || planenum >= m->numplanes || texnum < 0 || texnum >= m->numtexprojs)
            Host_Error("Mod_LoadBrushModel: bad plane or texture projection of a face in %s", m->name);
        if (s->numedges < 3 || s->numedges > MAX_FACE_EDGES || s->firstedge < 0 ||
            (int64_t)s->firstedge + s->numedges > m->numedgerefs)
            Host_Error("Mod_LoadBrushModel: bad edges of a face in %s", m->name);
        s->plane = &m->planes[planenum];
        if (side) s->flags |= SURF_PLANEBACK;
        s->texproj = &m->texprojs[texnum];
        int numstyles = 0;
        // Only the styles before the first 255 are counted, since numstyles stops matching j after
        // a gap: {0, 5, 255, 255} gives 2, and {0, 255, 5, 255} gives 1. All four bytes are stored
        // either way.
        for (int j = 0; j < 4; j++) {
            s->styles[j] = in[12 + j];
            if (s->styles[j] != 255 && numstyles == j) numstyles++;
        }
        const int32_t lightofs = ReadI32(in + 16);

        // Needs the projection and the edge range set above, and must come before the liquid
        // branch below, which replaces the computed extents.
        ComputeSurfaceExtents(m, s);

        // The prefixes differ in their first character, which most names already fail.
        const char *name = s->texproj->texture->name;
        if (name[0] == 's' && StartsWith(name, "sky")) {
            s->flags |= SURF_DRAWSKY | SURF_NOLIGHTMAP;
        } else if ((name[0] == 'w' && StartsWith(name, "window02_1")) ||
                   (name[0] == 'm' && StartsWith(name, "mirror"))) {
            s->flags |= SURF_MIRROR;
        } else if (name[0] == 'g' && StartsWith(name, "grx_")) {
            s->flags |= SURF_GRX;
        } else if (name[0] == '*' || name[0] == '!') {
            // A liquid face carries no lightmap, so its measured extents are replaced by a fixed
            // range of 16384 texels starting at -8192.
            s->flags |= SURF_DRAWTURB | SURF_NOLIGHTMAP;
            for (int j = 0; j < 2; j++) {
                s->extents[j] = 16384;
                s->texturemins[j] = -8192;
            }
        }

        s->samples = nullptr;
        if (lightofs != -1) {
            const int64_t start = l.version == 30 ? (int64_t)lightofs : 3 * (int64_t)lightofs;
            // A lit face needs one RGB sample per grid point and style. Extents 48 x 32 with 2
            // styles make 4 * 3 * 2 * 3 = 72 bytes, which must all lie inside the light data. A
            // face without a lightmap needs none, so only its start is checked.
            int64_t need = 0;
            if (!(s->flags & SURF_NOLIGHTMAP))
                need = (int64_t)(s->extents[0] / 16 + 1) * (s->extents[1] / 16 + 1) * numstyles * 3;
            if (lightofs < 0 || start + need > m->lightsize || (need == 0 && start > m->lightsize))
                Host_Error("Mod_LoadBrushModel: bad light offset of a face in %s", m->name);
            if (m->lightsamples) s->samples = m->lightsamples + start;
        }

        if (s->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) {
            // The warp splitter is handed the surface alone, so the global record is pointed at
            // this map before the call.
            loadmodel = m;
            ModR_SplitWarpSurface(s);
        }
    }
}

// Turns surface numbers into pointers, through which LoadLeaves later sets flags on the faces
// themselves. LoadFaces must have run first.
void LoadMarksurfaces(BrushLoad &l) {
    Model *m = l.mod;
    const int count = LumpCount(l, LUMP_MARKSURFACES, 2);
    const byte *in = l.lumps[LUMP_MARKSURFACES].data;
    BrushSurface **out = HunkArray<BrushSurface *>(count, kFilledByCaller);
    for (int i = 0; i < count; i++, in += 2) {
        const int j = ReadI16(in);
        if (j < 0 || j >= m->numsurfaces) Sys_FatalError("Mod_ParseMarksurfaces: bad surface number");
        out[i] = &m->surfaces[j];
    }
    m->marksurfaces = out;
    m->nummarksurfaces = count;
}

void LoadVisibility(BrushLoad &l) {
    const Lump &lump = l.lumps[LUMP_VISIBILITY];
    l.mod->visrows = nullptr;
    l.mod->visrowsize = 0;
    if (!lump.length) return;
    l.mod->visrows = HunkArray<byte>(lump.length);
    std::memcpy(l.mod->visrows, lump.data, lump.length);
    // This size bounds the offsets accepted by LoadLeaves and the reading in Mod_ExpandVisRow.
    // Without a lump it stays 0, so a leaf can then carry no offset other than -1.
    l.mod->visrowsize = lump.length;
}

void LoadEntities(BrushLoad &l) {
    const Lump &lump = l.lumps[LUMP_ENTITIES];
    l.mod->entitytext = nullptr;
    if (!lump.length) return;
    // The lump need not end in a zero; the copy always does.
    l.mod->entitytext = HunkArray<char>((int64_t)lump.length + 1);
    std::memcpy(l.mod->entitytext, lump.data, lump.length);
    l.mod->entitytext[lump.length] = 0;
    ModR_WorldspawnKeys(l.mod->entitytext);
}

void LoadLeaves(BrushLoad &l) {
    Model *m = l.mod;
    const int count = LumpCount(l, LUMP_LEAFS, 28);
    if (count > MOD_MAX_LEAVES) Host_Error("Mod_LoadBrushModel: %s has too many leaves (%d)", m->name, count);
    const byte *in = l.lumps[LUMP_LEAFS].data;
    MapLeaf *out = HunkArray<MapLeaf>(count);
    for (int i = 0; i < count; i++, in += 28) {
        MapLeaf *leaf = &out[i];
        const int32_t contents = ReadI32(in);
        // Walks tell nodes from leaves by contents, and hull 0 keeps them in 16 bits.
        if (contents >= 0 || contents < INT16_MIN)
            Host_Error("Mod_LoadBrushModel: bad leaf contents in %s", m->name);
        leaf->contents = contents;
        const int32_t visofs = ReadI32(in + 4);
        for (int j = 0; j < 3; j++) {
            leaf->mins[j] = ReadI16(in + 8 + 2 * j);
            leaf->maxs[j] = ReadI16(in + 14 + 2 * j);
        }
        const int first = ReadI16(in + 20), num = ReadI16(in + 22);
        if (first < 0 || num < 0 || first + num > m->nummarksurfaces)
            Host_Error("Mod_LoadBrushModel: bad marksurfaces of a leaf in %s", m->name);
        // An offset of -1 means that the leaf has no row, and Mod_ExpandVisRow turns a null row
        // into one with every leaf visible.
        if (visofs == -1)
            leaf->visrow = nullptr;
        else if (visofs < 0 || visofs >= m->visrowsize)
            Host_Error("Mod_LoadBrushModel: bad visibility offset in %s", m->name);
        else
            leaf->visrow = m->visrows + visofs;
        leaf->efrags = nullptr;
        leaf->marksurfaces = m->marksurfaces + first;
        leaf->nummarksurfaces = num;
        std::memcpy(leaf->ambient, in + 24, 4);
        // The flag goes on the shared surface, so a face listed by several leaves is marked as
        // soon as one of them is not empty.
        if (leaf->contents != CONTENTS_EMPTY)
            for (int j = 0; j < num; j++)
                leaf->marksurfaces[j]->flags |= SURF_UNDERWATER;
    }
    m->leaves = out;
    m->numleaves = count;
    // Keeps the number of leaf records, because Mod_LoadBrushModel later overwrites numleaves with
    // each submodel's visible leaf count.
    m->numleafrecords = count;
}

// Refuses a tree with a cycle, deeper than the walks are built for, or with a shared node.
// `child(n, side)` gives a node number, or -1 for a leaf or contents.
template <typename Child> void CheckTree(const char *what, int count, Child child, const char *mapname) {
    // 0 unvisited, 1 on the path, 2 done; depth[n] is the longest path below n.
    std::vector<byte> state(count, 0);
    std::vector<int> depth(count, 0);
    std::vector<std::pair<int, int>> stack; // node, next side to visit
    // Every node serves as a possible root, so parts that node 0 does not reach are checked as
    // well. Nodes already finished are skipped, which keeps the work proportional to the node
    // count.
    for (int root = 0; root < count; root++) {
        if (state[root]) continue;
        stack.push_back({root, 0});
        state[root] = 1;
        while (!stack.empty()) {
            auto &top = stack.back();
            const int n = top.first;
            if (top.second < 2) {
                // The side is advanced before the descent, so the walk goes on with the other side
                // when n is back on top. `c` indexes `state` directly: callers must already have
                // refused child numbers of `count` or more.
                const int c = child(n, top.second++);
                if (c < 0) continue;
                // State 1 means that the child is still on the current path, hence an ancestor of
                // n or n itself. A child in state 2 needs no second visit.
                if (state[c] == 1) Host_Error("Mod_LoadBrushModel: %s of %s form a cycle", what, mapname);

                if (state[c] == 0) {
                    state[c] = 1;
                    // This may move the vector's storage, so `top` must not be used after it.
                    stack.push_back({c, 0});
                }
                continue;
            }
            // Both subtrees are finished by now, so their depths are final. In a chain of three
            // nodes the last gets 0, the middle 1 and the first 2.
            int d = 0;
            for (int side = 0; side < 2; side++) {
                const int c = child(n, side);
                if (c >= 0 && depth[c] + 1 > d) d = depth[c] + 1;
            }
            if (d > MOD_MAX_TREE_DEPTH)
                Host_Error("Mod_LoadBrushModel: %s of %s are too deep", what, mapname);
            depth[n] = d;
            state[n] = 2;
            stack.pop_back();
        }
    }
    // A tree has one path to each node: a node with two parents makes the walks that descend both
    // sides of a plane exponential in the depth.
    std::vector<byte> parents(count, 0);
    for (int n = 0; n < count; n++)
        for (int side = 0; side < 2; side++) {
            const int c = child(n, side);
            if (c >= 0 && ++parents[c] > 1)
                Host_Error("Mod_LoadBrushModel: %s of %s share a node", what, mapname);
        }
}

void LoadNodes(BrushLoad &l) {
    Model *m = l.mod;
    const int count = LumpCount(l, LUMP_NODES, 24);
    const byte *in = l.lumps[LUMP_NODES].data;
    // The zero fill leaves contents at 0, which is what marks these records as nodes; leaves have
    // negative contents.
    MapNode *out = HunkArray<MapNode>(count);
    // Keeps the children as numbers for CheckTree, which needs them before the pointers can be
    // followed without risk of a loop.
    std::vector<int> childnum(2 * (size_t)count);
    for (int i = 0; i < count; i++, in += 24) {
        MapNode *node = &out[i];
        const int32_t planenum = ReadI32(in);
        if (planenum < 0 || planenum >= m->numplanes)
            Host_Error("Mod_LoadBrushModel: bad plane of a node in %s", m->name);
        node->plane = &m->planes[planenum];
        for (int j = 0; j < 3; j++) {
            node->mins[j] = ReadI16(in + 8 + 2 * j);
            node->maxs[j] = ReadI16(in + 14 + 2 * j);
        }
        node->firstsurface = ReadU16(in + 20);
        node->numsurfaces = ReadU16(in + 22);
        if (node->firstsurface + node->numsurfaces > m->numsurfaces)
            Host_Error("Mod_LoadBrushModel: bad surfaces of a node in %s", m->name);
        for (int j = 0; j < 2; j++) {
            const int c = ReadI16(in + 4 + 2 * j);
            if (c >= 0) {
                if (c >= count) Host_Error("Mod_LoadBrushModel: bad child of a node in %s", m->name);
                // Only the address is taken, so a child may come later in the array and not be
                // filled yet.
                node->children[j] = &out[c];
                childnum[2 * i + j] = c;
            } else {
                // A negative child encodes a leaf as -1 minus its number: -1 is leaf 0 and -3 is
                // leaf 2.
                if (-1 - c >= m->numleaves)
                    Host_Error("Mod_LoadBrushModel: bad leaf of a node in %s", m->name);
                node->children[j] = reinterpret_cast<MapNode *>(&m->leaves[-1 - c]);
                childnum[2 * i + j] = -1;
            }
        }
    }
    m->nodes = out;
    m->numnodes = count;
    CheckTree(
        "nodes", count, [&](int n, int side) { return childnum[2 * n + side]; }, m->name);
    // The parent walk follows child pointers from node 0 with no guard against cycles of its own
    // for the root, so it has to come after CheckTree.
    if (count) Mod_LinkNodeParents(out, nullptr);
}

void LoadClipnodes(BrushLoad &l) {
    Model *m = l.mod;
    const int count = LumpCount(l, LUMP_CLIPNODES, 8);
    const byte *in = l.lumps[LUMP_CLIPNODES].data;
    ClipNode *out = HunkArray<ClipNode>(count);
    for (int i = 0; i < count; i++, in += 8) {
        out[i].planenum = ReadI32(in);
        if (out[i].planenum < 0 || out[i].planenum >= m->numplanes)
            Host_Error("Mod_LoadBrushModel: bad plane of a clip node in %s", m->name);
        for (int j = 0; j < 2; j++) {
            out[i].children[j] = ReadI16(in + 4 + 2 * j);
            // Only the upper bound is tested: a negative child is contents, not a node number, and
            // ends the tree there.
            if (out[i].children[j] >= count)
                Host_Error("Mod_LoadBrushModel: bad child of a clip node in %s", m->name);
        }
    }
    CheckTree(
        "clip nodes", count, [&](int n, int side) { return (int)out[n].children[side]; }, m->name);
    m->clipnodes = out;
    m->numclipnodes = count;

    static const float box29[4][2][3] = {{{0, 0, 0}, {0, 0, 0}},
                                         {{-16, -16, -24}, {16, 16, 32}},
                                         {{-32, -32, -24}, {32, 32, 64}},
                                         {{-16, -16, -24}, {16, 16, 32}}};
    static const float box30[4][2][3] = {{{0, 0, 0}, {0, 0, 0}},
                                         {{-16, -16, -36}, {16, 16, 36}},
                                         {{-32, -32, -32}, {32, 32, 32}},
                                         {{-16, -16, -18}, {16, 16, 18}}};
    // Hulls 1 and up share this one clip node array and differ in their box and starting node. The
    // firstclip of 0 set here is provisional: Mod_LoadBrushModel replaces it with the head node of
    // each submodel.
    for (int h = 1; h < MAX_MAP_HULLS; h++) {
        Hull *hull = &m->hulls[h];
        hull->clipnodes = out;
        hull->firstclip = 0;
        hull->lastclip = count - 1;
        hull->planes = m->planes;
        const auto &box = l.version == 30 ? box30[h] : box29[h];
        for (int j = 0; j < 3; j++) {
            hull->boxmins[j] = box[0][j];
            hull->boxmaxs[j] = box[1][j];
            // Only version 30 records a box size, such as 32 x 32 x 72 for hull 1; version 29
            // leaves it at zero.
            hull->boxsize[j] = l.version == 30 ? box[1][j] - box[0][j] : 0;
        }
    }
}

// Runs after the faces, leaves, nodes and clip nodes, because each submodel's numbers are checked
// against those counts. At least one submodel is required, as the first describes the map itself.
void LoadSubmodels(BrushLoad &l) {
    Model *m = l.mod;
    const int count = LumpCount(l, LUMP_MODELS, 64);
    if (count < 1) Host_Error("Mod_LoadBrushModel: %s has no models", m->name);
    const byte *in = l.lumps[LUMP_MODELS].data;
    Submodel *out = HunkArray<Submodel>(count);
    for (int i = 0; i < count; i++, in += 64) {
        Submodel *s = &out[i];
        for (int j = 0; j < 3; j++) {
            // The box is widened by one unit on each side: a file range of 0 to 64 is stored as -1
            // to 65.
            s->mins[j] = ReadF32(in + 4 * j) - 1;
            s->maxs[j] = ReadF32(in + 12 + 4 * j) + 1;
            s->origin[j] = ReadF32(in + 24 + 4 * j);
        }
        for (int j = 0; j < MAX_MAP_HULLS; j++)
            s->headnode[j] = ReadI32(in + 36 + 4 * j);
        s->visleafs = ReadI32(in + 52);
        s->firstface = ReadI32(in + 56);
        s->numfaces = ReadI32(in + 60);
        // Version 29 files carry no fourth hull: that hull shares the box of hull 1 and uses its tree.
        if (l.version == 29) s->headnode[3] = s->headnode[1];
        // In a map without nodes the only head accepted is 0; otherwise it must name an existing
        // node. The clip hulls below follow the same rule with the clip node count.
        const bool nodesok =
            m->numnodes ? s->headnode[0] >= 0 && s->headnode[0] < m->numnodes : s->headnode[0] == 0;
        bool clipok = true;
        for (int j = 1; j < MAX_MAP_HULLS; j++)
            if (m->numclipnodes ? s->headnode[j] < 0 || s->headnode[j] >= m->numclipnodes
                                : s->headnode[j] != 0)
                clipok = false;
        if (!nodesok || !clipok) Host_Error("Mod_LoadBrushModel: bad head node of a model in %s", m->name);
        if (s->firstface < 0 || s->numfaces < 0 || (int64_t)s->firstface + s->numfaces > m->numsurfaces)
            Host_Error("Mod_LoadBrushModel: bad faces of a model in %s", m->name);
        if (s->visleafs < 0 || s->visleafs > m->numleaves)
            Host_Error("Mod_LoadBrushModel: bad leaf count of a model in %s", m->name);
    }
    m->submodels = out;
    m->numsubmodels = count;
}

// Rewrites the drawing nodes as clip nodes in the same order, so a node number means the same in
// both arrays and headnode[0] can serve directly as hull 0's firstclip.
void MakeHull0(BrushLoad &l) {
    Model *m = l.mod;
    const bool maphack = COM_ArgIndex("-maphack") != 0;
    ClipNode *out = HunkArray<ClipNode>(m->numnodes);
    for (int i = 0; i < m->numnodes; i++) {
        const MapNode *node = &m->nodes[i];
        out[i].planenum = (int)(node->plane - m->planes);
        for (int j = 0; j < 2; j++) {
            const MapNode *child = node->children[j];
            // Both kinds of child are read through a MapNode pointer, since contents tells them
            // apart. A leaf becomes its contents value, which LoadLeaves has limited to 16 bits.
            if (child->contents < 0) {
                int contents = child->contents;
                // With -maphack, a leaf directly under a node whose first surface has a sky
                // texture is given sky contents in hull 0. The leaf record itself is not changed.
                if (maphack && node->numsurfaces &&
                    StartsWith(m->surfaces[node->firstsurface].texproj->texture->name, "sky"))
                    contents = CONTENTS_SKY;
                out[i].children[j] = (int16_t)contents;
            } else {
                // Pointer subtraction restores the node number. It fits 16 bits because LoadNodes
                // read it from a signed 16-bit field.
                out[i].children[j] = (int16_t)(child - m->nodes);
            }
        }
    }
    Hull *hull = &m->hulls[0];
    hull->clipnodes = out;
    hull->firstclip = 0;
    hull->lastclip = m->numnodes - 1;
    hull->planes = m->planes;
    for (int j = 0; j < 3; j++)
        hull->boxmins[j] = hull->boxmaxs[j] = hull->boxsize[j] = 0;
}

} // namespace

void Mod_LinkNodeParents(MapNode *node, MapNode *parent) {
    // The tree was checked for cycles and depth; a node reached twice (a shared subtree) is refused
    // as well, since it cannot have one parent. Iterative: a deep tree must not exhaust the stack.
    std::vector<std::pair<MapNode *, MapNode *>> stack{{node, parent}};
    while (!stack.empty()) {
        auto [n, p] = stack.back();
        stack.pop_back();
        if (n->contents == 0 && n->parent) Host_Error("Mod_LinkNodeParents: a node is reached twice");
        n->parent = p;
        // A leaf's children must not be followed, as the record is really a MapLeaf. A shared leaf
        // keeps the parent written last.
        if (n->contents < 0) continue; // leaves may be shared (the one solid leaf)
        stack.push_back({n->children[0], n});
        stack.push_back({n->children[1], n});
    }
}

void Mod_LoadBrushModel(Model *model, const byte *buffer, int length) {
    // The record may hold a previous level's pointers: everything but the name starts over.
    char name[sizeof(model->name)];
    // The name is saved around the clearing because the record is found by it, and error messages
    // and the .lit lookup use it too.
    std::memcpy(name, model->name, sizeof(name));
    std::memset(model, 0, sizeof(*model));
    std::memcpy(model->name, name, sizeof(name));
    model->pendingload = 0;
    model->type = mod_brush;
    loadmodel = model;

    BrushLoad l{};
    l.mod = model;
    l.base = buffer;
    l.size = length;
    l.version = length >= 4 ? ReadI32(buffer) : 0;
    if (l.version != 29 && l.version != 30) {
        Con_PrintFormatted(
            "Mod_LoadBrushModel: %s has wrong version number (%i should be %i (Z1) or %i (HL))", model->name,
            l.version, 29, 30);
        // A wrong version is reported but does not stop the program. The record stays an empty
        // brush model, marked by numvertices -1 and no longer pending.
        model->numvertices = -1;
        return;
    }
    model->bsp30 = l.version == 30;
    if (length < BSP_HEADER_BYTES) Host_Error("Mod_LoadBrushModel: %s is too short", model->name);
    // Adding in 64 bits keeps a large offset plus length from wrapping past the check. An empty
    // lump may sit exactly at the end of the file.
    for (int i = 0; i < HEADER_LUMPS; i++) {
        const int32_t ofs = ReadI32(buffer + 4 + 8 * i), len = ReadI32(buffer + 8 + 8 * i);
        if (ofs < 0 || len < 0 || (int64_t)ofs + len > length)
            Host_Error("Mod_LoadBrushModel: lump %d of %s lies outside the file", i, model->name);
        l.lumps[i] = {buffer + ofs, len};
    }

    // Entities go first, so the worldspawn keys reach the renderer before the textures are loaded.
    LoadEntities(l);
    LoadVertexes(l);
    LoadEdges(l);
    LoadEdgeRefs(l);
    LoadTextures(l);
    LoadLighting(l);
    LoadPlanes(l);
    LoadTexProjections(l);
    LoadFaces(l);
    LoadMarksurfaces(l);
    LoadVisibility(l);
    LoadLeaves(l);
    LoadNodes(l);
    LoadClipnodes(l);
    LoadSubmodels(l);
    MakeHull0(l);

    model->numframes = 2;
    // Applied before the loop below, so that whatever these calls set on the map's record is
    // copied into the submodel records.
    Mod_SetNameProperties(model);
    ModR_ApplyModelScript(model, model->name);

    Model *mod = model;
    // The map's own record takes submodel 0, and each later one starts as a copy of the record
    // before it. With 3 submodels the loop fills the map, "*1" and "*2". The arrays are shared
    // between them; only head nodes, face range, bounds and leaf count differ.
    for (int i = 0; i < model->numsubmodels; i++) {
        const Submodel *bm = &model->submodels[i];
        mod->hulls[0].firstclip = bm->headnode[0];
        for (int j = 1; j < MAX_MAP_HULLS; j++) {
            mod->hulls[j].firstclip = bm->headnode[j];
            mod->hulls[j].lastclip = mod->numclipnodes - 1;
        }
        mod->modelfirstsurface = bm->firstface;
        mod->modelnumsurfaces = bm->numfaces;
        VectorCopy(bm->maxs, mod->maxs);
        VectorCopy(bm->mins, mod->mins);
        mod->radius = Mod_BoundsRadius(mod->mins, mod->maxs);
        mod->numleaves = bm->visleafs;
        if (i < model->numsubmodels - 1) {
            char subname[16];
            std::snprintf(subname, sizeof(subname), "*%i", i + 1);
            // Returns the existing record if an earlier map already made this name. The copy that
            // follows also brings over pendingload 0, so Mod_NumForName returns the submodel
            // without looking for a file.
            Model *next = Mod_NameSlot(subname);
            *next = *mod;
            // The copy has overwritten the record's name with the previous one's, so it must be
            // put back or later lookups of "*1" would fail.
            std::snprintf(next->name, sizeof(next->name), "%s", subname);
            loadmodel = mod = next;
        }
    }
}

// A hunk block named "notexture": the record, then the four levels of the 16 x 16 checkerboard.
void R_BuildNoTexture() {
    // The pixels take 256 + 64 + 16 + 4 = 340 bytes after the record. Each level follows the one
    // before, and r_notexture_pixels points at the first.
    const int bytes = sizeof(BrushTexture) + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    byte *block = static_cast<byte *>(Hunk_AllocName(bytes, "notexture"));
    r_notexture_mip = reinterpret_cast<BrushTexture *>(block);
    std::snprintf(r_notexture_mip->name, sizeof(r_notexture_mip->name), "notexture");
    r_notexture_mip->width = r_notexture_mip->height = 16;
    r_notexture_mip->fbtexnum = -1;
    byte *dest = block + sizeof(BrushTexture);
    r_notexture_pixels = dest;
    for (int m = 0; m < 4; m++) {
        const int size = 16 >> m, half = 8 >> m;
        // Halves `size` and `half` together, so every level shows the same four squares: 255 at
        // top left and bottom right, 0 in the other two.
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                *dest++ = ((x < half) != (y < half)) ? 0 : 255;
    }
}

// Null until R_BuildNoTexture runs; users of the checkerboard test this pointer and build it on
// first need.
BrushTexture *r_notexture_mip;
byte *r_notexture_pixels;
