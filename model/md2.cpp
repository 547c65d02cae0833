// MD2 models: loading into one cache block with every count, offset and index checked against the
// file, and the skins by name with two fallbacks.
#include "model.h"
#include "model/mod_render.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Assembles the value byte by byte, lowest first, so the result doesn't depend on the host's byte
// order or on p being aligned. The casts to unsigned come before the shifts so the top byte can't
// shift into a sign bit. The bytes FE FF FF FF give -2.
int32_t Word(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}
// Reinterprets the bits instead of converting the number; memcpy does this without breaking the
// aliasing rules.
float WordFloat(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
// Going through uint16_t keeps the sign: FF FF gives -1, which the index checks below then refuse.
int16_t Short(const byte *p) {
    return (int16_t)(uint16_t)(p[0] | p[1] << 8);
}

// The header words in file order.
enum {
    H_IDENT,
    H_VERSION,
    H_SKINWIDTH,
    H_SKINHEIGHT,
    H_FRAMESIZE,
    H_NUMSKINS,
    H_NUMVERTS,
    H_NUMST,
    H_NUMTRIS,
    H_NUMCMDS,
    H_NUMFRAMES,
    H_OFS_SKINS,
    H_OFS_ST,
    H_OFS_TRIS,
    H_OFS_FRAMES,
    H_OFS_CMDS,
    H_OFS_END,
    // Stays last so that its value is the number of header words, 17, which makes 68 bytes read.
    H_WORDS
};

[[noreturn]] void NotValid(const Model *m) {
    Sys_FatalError("%s is not a valid model", m->name);
}

// A record range of the file: it must lie inside the bytes before the end offset.
void NeedRange(const Model *m, int64_t offset, int64_t count, int64_t recordsize, int64_t end) {
    // The sum is done in 64 bits because the counts come straight from the file and a 32-bit
    // product could wrap to a small value. With offset 68, 10 records of 12 bytes end at 188, so
    // an end of 188 passes and 187 is refused.
    if (offset < 0 || count < 0 || offset + count * recordsize > end) NotValid(m);
}

// Returns the first texture that loads, or 0 when none does. The stored name may fill its whole
// field without a terminator, hence the extra byte. For a model named "progs/a.md2" the fallbacks
// are "progs/a.md2.pcx" and then "progs/a", cut at the first dot.
int LoadSkin(const Model *m, const byte *record) {
    char name[Z2_SKIN_NAME_BYTES + 1];
    std::memcpy(name, record, Z2_SKIN_NAME_BYTES);
    name[Z2_SKIN_NAME_BYTES] = 0;
    int tex = ModR_LoadImageTexture(name, 0, 1);
    if (tex) return tex;
    char alt[sizeof(m->name) + 8];
    std::snprintf(alt, sizeof(alt), "%s.pcx", m->name);
    tex = ModR_LoadImageTexture(alt, 0, 1);
    if (tex) return tex;
    std::snprintf(alt, sizeof(alt), "%s", m->name);
    if (char *dot = std::strchr(alt, '.')) *dot = 0;
    return ModR_LoadImageTexture(alt, 0, 1);
}

} // namespace

void Mod_LoadZ2Model(Model *model, const byte *buffer, int length) {
    // Must come before the header words are read, since nothing else guards those reads.
    if (!buffer || length < Z2_HEADER_BYTES) NotValid(model);
    int32_t hw[H_WORDS];
    for (int i = 0; i < H_WORDS; i++)
        hw[i] = Word(buffer + 4 * i);
    if (hw[H_VERSION] != Z2_VERSION)
        Sys_FatalError("%s has wrong version number (%i should be %i)", model->name, hw[H_VERSION],
                       Z2_VERSION);

    const int64_t end = hw[H_OFS_END];
    // Only a plausibility limit on the size the file declares. The memory really allocated is
    // worked out later as total, from the checked counts.
    const int64_t blocksize = end + Z2_BLOCK_EXTRA;
    if (blocksize <= 0 || blocksize >= Z2_MAX_BLOCK) NotValid(model);
    // The end offset is trusted by nothing else: it must lie inside the file.
    if (end < Z2_HEADER_BYTES || end > length) NotValid(model);
    // These offsets must be in range even when their count is 0, so a file without skins still
    // needs a usable skin offset.
    for (int i : {H_OFS_SKINS, H_OFS_ST, H_OFS_TRIS, H_OFS_FRAMES, H_OFS_CMDS})
        if (hw[i] <= 0 || hw[i] >= end) NotValid(model);

    const int numtris = hw[H_NUMTRIS], numverts = hw[H_NUMVERTS], numframes = hw[H_NUMFRAMES];
    const int numskins = hw[H_NUMSKINS], numst = hw[H_NUMST], numcmds = hw[H_NUMCMDS];
    if (numtris < 1 || numtris > Z2_MAX_TRIS)
        Sys_FatalError("%s has invalid number of triangles: %i", model->name, numtris);
    if (numverts < 1 || numverts > Z2_MAX_VERTS)
        Sys_FatalError("%s has invalid number of vertices: %i", model->name, numverts);
    if (numframes < 1 || numframes > Z2_MAX_FRAMES)
        Sys_FatalError("%s has invalid number of frames: %i", model->name, numframes);
    if (numskins < 0 || numskins > Z2_MAX_SKINS)
        Sys_FatalError("%s has invalid number of skins: %i", model->name, numskins);

    // Every record the counts name must lie before the end offset, and a frame must hold its vertices.
    const int64_t filesize = hw[H_FRAMESIZE];
    // The file's frame stride may be larger than the header and vertices need, but not smaller, or
    // reading the last vertices would run into the next frame.
    if (filesize < Z2_FRAME_HEADER_BYTES + 4 * (int64_t)numverts) NotValid(model);
    NeedRange(model, hw[H_OFS_SKINS], numskins, Z2_SKIN_NAME_BYTES, end);
    // The texture coordinates themselves are not copied to the block. Their count is still needed
    // as the limit for the triangles' st indices.
    NeedRange(model, hw[H_OFS_ST], numst, 4, end);
    NeedRange(model, hw[H_OFS_TRIS], numtris, 12, end);
    NeedRange(model, hw[H_OFS_FRAMES], numframes, filesize, end);
    NeedRange(model, hw[H_OFS_CMDS], numcmds, 4, end);

    // Triangles.
    std::vector<Z2Triangle> tris((size_t)numtris);
    for (int i = 0; i < numtris; i++) {
        const byte *p = buffer + hw[H_OFS_TRIS] + 12 * (int64_t)i;
        for (int k = 0; k < 3; k++) {
            // Each 12-byte record holds three vertex indices and then, from byte 6, three st
            // indices.
            tris[i].vertex[k] = Short(p + 2 * k);
            tris[i].st[k] = Short(p + 6 + 2 * k);
            if (tris[i].vertex[k] < 0 || tris[i].vertex[k] >= numverts || tris[i].st[k] < 0 ||
                tris[i].st[k] >= numst)
                Sys_FatalError("%s has invalid vertex indices", model->name);
        }
    }

    // The command list: every run must fit the list and name only existing vertices. A list that
    // runs out without its 0 ends there.
    std::vector<int32_t> cmds;
    {
        const byte *base = buffer + hw[H_OFS_CMDS];
        int at = 0;
        while (at < numcmds) {
            // The index moves past the count word here, so the checks below measure only the words
            // left for the run.
            const int32_t n = Word(base + 4 * (int64_t)at++);
            if (n == 0) break;
            if (n == std::numeric_limits<int32_t>::min()) NotValid(model);
            // The sign of n is kept in the copied list, and only its magnitude gives the number of
            // vertices. Widening before negating keeps the negation from overflowing.
            const int64_t count = n < 0 ? -(int64_t)n : n;
            // Each vertex takes three words. With numcmds 8 and a first word of 2, at is 1 and 1 +
            // 6 = 7 fits; a first word of 3 would need 10 and is refused.
            if (at + 3 * count > numcmds) NotValid(model);
            cmds.push_back(n);
            for (int64_t k = 0; k < count; k++, at += 3) {
                // The vertex index is the third word of the three; the first two are passed on
                // with their bits unchanged.
                const int32_t index = Word(base + 4 * (int64_t)at + 8);
                if (index < 0 || index >= numverts)
                    Sys_FatalError("%s has invalid vertex indices", model->name);
                cmds.push_back(Word(base + 4 * (int64_t)at));
                cmds.push_back(Word(base + 4 * (int64_t)at + 4));
                cmds.push_back(index);
            }
        }
        // Added on both ways out of the loop, so the copied list ends in 0 even if the file's list
        // is empty or unterminated.
        cmds.push_back(0);
    }

    // The block: header, triangles, frames, command list.
    const int64_t framesize = Z2_FRAME_HEADER_BYTES + 4 * (int64_t)numverts;
    const int64_t ofs_tris = sizeof(Z2Model);
    const int64_t ofs_frames = ofs_tris + (int64_t)sizeof(Z2Triangle) * numtris;
    const int64_t ofs_cmds = ofs_frames + framesize * numframes;
    const int64_t total = ofs_cmds + 4 * (int64_t)cmds.size();
    // Everything is put together in ordinary memory first, and the cache is touched only once the
    // whole model is ready.
    std::vector<byte> block((size_t)total);
    Z2Model h = {};
    h.skinwidth = hw[H_SKINWIDTH];
    h.skinheight = hw[H_SKINHEIGHT];
    h.framesize = (int32_t)framesize;
    h.numskins = numskins;
    h.numverts = numverts;
    h.numst = numst;
    h.numtris = numtris;
    // Counts words including the closing 0, not the file's own figure. One run of three vertices
    // gives 1 + 9 + 1 = 11.
    h.numcmds = (int32_t)cmds.size();
    h.numframes = numframes;
    h.ofs_tris = (int32_t)ofs_tris;
    h.ofs_frames = (int32_t)ofs_frames;
    h.ofs_cmds = (int32_t)ofs_cmds;
    h.ofs_end = (int32_t)total;

    // Frames, and the bounds over every scaled vertex of every frame.
    double mins[3], maxs[3];
    // The infinite starting values give way to the first finite coordinate; the count checks
    // ensure at least one frame with one vertex.
    for (int k = 0; k < 3; k++) {
        mins[k] = std::numeric_limits<double>::infinity();
        maxs[k] = -std::numeric_limits<double>::infinity();
    }
    for (int f = 0; f < numframes; f++) {
        const byte *src = buffer + hw[H_OFS_FRAMES] + filesize * f;
        byte *dst = block.data() + ofs_frames + framesize * f;
        Z2Frame frame = {};
        for (int k = 0; k < 3; k++) {
            frame.scale[k] = WordFloat(Word(src + 4 * k));
            frame.translate[k] = WordFloat(Word(src + 12 + 4 * k));
        }
        // Takes 15 bytes and sets the sixteenth to 0, so the name is terminated whatever the file
        // holds.
        std::memcpy(frame.name, src + 24, 15);
        frame.name[15] = 0;
        std::memcpy(dst, &frame, sizeof(frame));
        // The vertices are single bytes, so they need no byte-order change and can be copied as a
        // run.
        std::memcpy(dst + Z2_FRAME_HEADER_BYTES, src + Z2_FRAME_HEADER_BYTES, 4 * (size_t)numverts);
        for (int v = 0; v < numverts; v++) {
            const byte *p = src + Z2_FRAME_HEADER_BYTES + 4 * v;
            for (int k = 0; k < 3; k++) {
                // Undoes the per-frame packing: a byte of 200 with scale 0.5 and translate -50
                // gives 50. The fourth byte of each vertex plays no part in the bounds.
                const double c = (double)p[k] * frame.scale[k] + frame.translate[k];
                mins[k] = std::min(mins[k], c);
                maxs[k] = std::max(maxs[k], c);
            }
        }
    }

    // Skins, by their stored names, then by the model's name.
    for (int i = 0; i < numskins; i++)
        h.skins[i] = LoadSkin(model, buffer + hw[H_OFS_SKINS] + Z2_SKIN_NAME_BYTES * (int64_t)i);

    // The header goes in last because its skin table is filled only by the loop above.
    std::memcpy(block.data(), &h, sizeof(h));
    if (!tris.empty()) std::memcpy(block.data() + ofs_tris, tris.data(), sizeof(Z2Triangle) * tris.size());
    if (!cmds.empty()) std::memcpy(block.data() + ofs_cmds, cmds.data(), 4 * cmds.size());

    model->type = mod_alias;
    model->aliasformat = 2;
    model->flags = 0;
    model->framesync = 1;
    model->numframes = numframes;
    for (int k = 0; k < 3; k++) {
        model->mins[k] = (float)Q_FloatToInt(mins[k]);
        model->maxs[k] = (float)Q_FloatToInt(maxs[k]);
    }
    // A block left from an earlier load is given back before the entry receives a new one. By now
    // all checks have passed and the skins are loaded.
    if (model->cache.data) Cache_Free(&model->cache);
    void *dest = Cache_Alloc(&model->cache, (int)total, loadname);
    std::memcpy(dest, block.data(), block.size());
}
