// MD3 models: loading into one cache block (frames, surfaces, triangles, texture coordinates, float
// vertices and one texture table per surface) with every count, offset and index checked against the
// file; and the ".skin" files beside the model.
#include "model.h"
#include "model/mod_render.h"
#include "platform/plat_files.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Skin files

namespace {

// The copy includes the terminator and belongs to the caller, who must release it with Z_Free.
char *ZoneString(const std::string &s) {
    char *z = static_cast<char *>(Z_Malloc((int)s.size() + 1));
    std::memcpy(z, s.c_str(), s.size() + 1);
    return z;
}

// '*' matches any run of characters; everything else matches itself.
bool StarMatch(const char *pattern, const char *name) {
    // Remembers only the latest star and the place in name where its run began. On a mismatch the
    // run grows by one character and matching resumes just after the star. With "a*c" and "abcbc",
    // the first c matches too early, the run grows to "bcb", and the last c completes the match.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == *name) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run, so "ab*" accepts "ab".
    while (*pattern == '*')
        pattern++;
    return !*pattern;
}

} // namespace

// Fills out with at most maximum names in search path order and returns how many. The caller frees
// each one with Z_Free. A nonzero withdir skips packs and puts the search directory before each
// name. A file present in two search paths is listed twice.
int Mod_FindSkinFiles(const char *pattern, char **out, int maximum, int withdir) {
    const std::string pat = pattern;
    // The prefix keeps its slash, so "progs/x*.skin" gives "progs/". It is put back later because
    // the names from the directory search are joined without their directory part.
    const size_t cut = pat.find_last_of("/\\");
    const std::string prefix = cut == std::string::npos ? "" : pat.substr(0, cut + 1);
    int count = 0;
    for (SearchPath *s = com_searchpaths; s && count < maximum; s = s->next) {
        if (s->pack) {
            if (withdir) continue;
            const PackArchive *pak = s->pack;
            // The pattern is tested against the entry's full stored name, so here a star can also
            // run across a slash.
            for (int i = 0; i < pak->numfiles && count < maximum; i++)
                if (StarMatch(pattern, pak->files[i].name)) out[count++] = ZoneString(pak->files[i].name);
            continue;
        }
        // The system's search of "directory/pattern": its own directory part, then the file pattern.
        const std::string full = std::string(s->filename) + "/" + pat;
        // A slash is found in every case, because one was just added between the directory and the
        // pattern.
        const size_t slash = full.find_last_of("/\\");
        std::vector<std::string> names;
        Plat_FindFiles(full.substr(0, slash).c_str(), full.c_str() + slash + 1, &names);
        for (const std::string &n : names) {
            if (count >= maximum) break;
            // Skips "." and ".." along with other names that begin with a dot.
            if (n[0] == '.') continue;
            out[count++] = ZoneString(withdir ? std::string(s->filename) + "/" + prefix + n : prefix + n);
        }
    }
    return count;
}

// Each line has the form "surface,path", split at its first comma; lines without a comma are
// ignored. For example, "head,progs/h.pcx" gives the surface "head" and the path "progs/h.pcx".
// Nothing is trimmed, so spaces around the comma become part of the names. A negative length is
// treated as empty.
std::vector<MD3SkinLine> Mod_ParseSkinFile(const byte *text, int length) {
    std::vector<MD3SkinLine> lines;
    const char *p = reinterpret_cast<const char *>(text);
    const char *const end = p + (length > 0 ? length : 0);
    while (p < end) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', (size_t)(end - p)));
        // The last line may lack a newline and then runs to the end of the text.
        if (!eol) eol = end;
        const char *comma = static_cast<const char *>(std::memchr(p, ',', (size_t)(eol - p)));
        if (comma) {
            const char *pathend = eol;
            // Only a carriage return before the newline is dropped: a bare newline keeps the path whole.
            if (pathend > comma + 1 && pathend[-1] == '\r') pathend--;
            MD3SkinLine line{std::string(p, comma), std::string(comma + 1, pathend)};
            // A 0 byte ends a name as the C strings of the model would.
            line.surface.resize(std::strlen(line.surface.c_str()));
            line.path.resize(std::strlen(line.path.c_str()));
            // Names that are too long are dropped with their line, not shortened, since a cut name
            // could match another surface. Lines with an empty path are kept here; the loader
            // skips them.
            if (line.surface.size() < MD3_NAME_BYTES && line.path.size() < MD3_MAX_SKINPATH)
                lines.push_back(std::move(line));
        }
        p = eol + 1;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

int32_t Word(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}
float WordFloat(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// n is the full size of dst. One byte less is copied and the last is set to 0, so a field that
// fills its space without a terminator still ends up as a valid string.
void CopyName(char *dst, const byte *src, int n) {
    std::memcpy(dst, src, (size_t)n - 1);
    dst[n - 1] = 0;
}

// Returns a pointer into path, not a copy, so it lives only as long as path does. A path without a
// slash comes back whole, and one ending in a slash gives an empty string.
const char *FilePart(const char *path) {
    const char *p = path;
    for (const char *c = path; *c; c++)
        if (*c == '/' || *c == '\\') p = c + 1;
    return p;
}

// A surface as the file gives it, its ranges checked.
struct SurfaceIn {
    int64_t start; // of the surface record in the file
    char name[MD3_NAME_BYTES];
    char shader[MD3_NAME_BYTES];
    int32_t flags, numframes, numverts, numtris;
    int64_t tris, st, verts; // file offsets
};

[[noreturn]] void Refuse(const Model *m, const char *what) {
    Host_Error("Mod_LoadMD3Model: %s %s", m->name, what);
}

// An empty range that starts exactly at length passes, so a surface without triangles may place
// them at the end of the file.
bool InFile(int64_t offset, int64_t count, int64_t recordsize, int64_t length) {
    return offset >= 0 && count >= 0 && offset + count * recordsize <= length;
}

// Tries the bare file name, then the stored path, then the file name under "progs/". For
// "models/a/b.tga" that means "b.tga", "models/a/b.tga" and "progs/b.tga". Returns 0 if none
// loads.
int SurfaceTexture(const char *shader) {
    Con_DevPrint("Loading %s skin...\n", shader);
    int tex = ModR_LoadImageTexture(FilePart(shader), 0, 1);
    if (!tex) tex = ModR_LoadImageTexture(shader, 0, 1);
    if (!tex) {
        char alt[MD3_NAME_BYTES + 8];
        std::snprintf(alt, sizeof(alt), "progs/%s", FilePart(shader));
        tex = ModR_LoadImageTexture(alt, 0, 1);
    }
    Con_DevPrint(tex ? "Load texture OK!\n" : "Load texture failed!\n");
    return tex;
}

// Here the path as written goes first and the bare file name is the last resort, the reverse of
// SurfaceTexture.
int SkinLineTexture(const char *path) {
    int tex = ModR_LoadImageTexture(path, 0, 1);
    if (!tex) {
        Con_DevPrint("Loading %s token-skin...\n", path);
        tex = ModR_LoadImageTexture(path, 0, 1);
        if (!tex) tex = ModR_LoadImageTexture(FilePart(path), 0, 1);
    }
    Con_DevPrint(tex ? "Load texture OK skindata!\n" : "Load texture failed skindata!\n");
    return tex;
}

// The zone strings of a skin-file search, given back however the load ends.
struct SkinNames {
    char *names[MD3_MAX_SKINFILES] = {};
    int count = 0;
    // Frees only the first count entries, so count must match what the search filled in. Keep one
    // instance per search: a copied struct would free the same strings twice.
    ~SkinNames() {
        for (int i = 0; i < count; i++)
            Z_Free(names[i]);
    }
};

} // namespace

// Works in stages: check the file, search for skin files, lay out the block, fill it in ordinary
// memory, then copy it to the cache. The search has to come before the layout, because the number
// of skin files sets the size of each surface's texture table.
void Mod_LoadMD3Model(Model *model, const byte *buffer, int length) {
    if (!buffer || length < MD3_HEADER_BYTES) Refuse(model, "is truncated");
    const int32_t version = Word(buffer + 4);
    const int32_t flags = Word(buffer + 72), numframes = Word(buffer + 76), numtags = Word(buffer + 80);
    const int32_t numsurfaces = Word(buffer + 84);
    // Held in 64 bits so that adding sizes to them later can't wrap.
    const int64_t ofs_frames = Word(buffer + 92), ofs_surfaces = Word(buffer + 100);
    if (numframes < 1) Refuse(model, "has no frames");
    if (!InFile(ofs_frames, numframes, MD3_FRAME_BYTES, length)) Refuse(model, "has frames outside the file");
    if (numsurfaces < 0) Refuse(model, "has a negative number of surfaces");

    // The surface chain: each record inside the file, each next one past the header of the last.
    std::vector<SurfaceIn> surfs;
    int64_t at = ofs_surfaces;
    int64_t extra = 0; // float vertices, 12 bytes per vertex and frame
    for (int i = 0; i < numsurfaces; i++) {
        if (!InFile(at, 1, MD3_SURFACE_BYTES, length)) Refuse(model, "has a surface outside the file");
        const byte *s = buffer + at;
        SurfaceIn in = {};
        in.start = at;
        CopyName(in.name, s + 4, MD3_NAME_BYTES);
        in.flags = Word(s + 68);
        in.numframes = Word(s + 72);
        const int32_t numshaders = Word(s + 76);
        in.numverts = Word(s + 80);
        in.numtris = Word(s + 84);
        // Exactly one shader is accepted, which is why a single shader record is checked and read
        // below.
        if (numshaders != 1) Sys_FatalError("Unexpected number of skins (%i) in %s", numshaders, in.name);
        // These offsets are relative to the surface record, so at is added to get file offsets.
        // Only next stays relative, as the size of the whole surface.
        const int64_t tris = at + Word(s + 88), shaders = at + Word(s + 92), st = at + Word(s + 96),
                      verts = at + Word(s + 100), next = Word(s + 104);
        if (in.numframes < 0 || in.numverts < 0 || in.numtris < 0) Refuse(model, "has a negative count");
        if (!InFile(tris, in.numtris, 12, length) || !InFile(shaders, 1, MD3_SHADER_BYTES, length) ||
            !InFile(st, in.numverts, 8, length) ||
            !InFile(verts, (int64_t)in.numframes * in.numverts, MD3_VERTEX_BYTES, length))
            Refuse(model, "has surface data outside the file");
        // The minimum size keeps the chain moving forward, so no surface can lead back to itself
        // or overlap the header before it. The last surface's size is checked too, although
        // nothing follows it.
        if (next < MD3_SURFACE_BYTES || !InFile(at, 1, next, length)) Refuse(model, "has a bad surface size");
        // Checks three indices per triangle, so the copy loop further down can take them without
        // testing again. A surface with no vertices can't have triangles.
        for (int64_t t = 0; t < 3 * (int64_t)in.numtris; t++) {
            const int32_t v = Word(buffer + tris + 4 * t);
            if (v < 0 || v >= in.numverts) Refuse(model, "has invalid vertex indices");
        }
        CopyName(in.shader, buffer + shaders, MD3_NAME_BYTES);
        in.tris = tris;
        in.st = st;
        in.verts = verts;
        // Each position becomes three floats, so 10 frames of 100 vertices need 12000 bytes.
        // Adding this up here refuses an oversized model before the skin search and the layout.
        extra += 12 * (int64_t)in.numframes * in.numverts;
        if (extra > MD3_MAX_BLOCK) Refuse(model, "is too large");
        surfs.push_back(in);
        at += next;
    }

    // Skin files beside the model: "dir/loadname*.skin".
    std::string base = model->name;
    const size_t slash = base.find_last_of('/');
    // With the model "progs/ogre.md3" and loadname "ogre", base becomes "progs/ogre" and the
    // search pattern "progs/ogre*.skin".
    base = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + loadname;
    SkinNames found;
    found.count = Mod_FindSkinFiles((base + "*.skin").c_str(), found.names, MD3_MAX_SKINFILES, 0);
    Con_DevPrint("Found %d skins files...\n", found.count);
    // Without skin files there is still one skin, which holds the textures named by the shaders.
    const int numskins = found.count > 0 ? found.count : 1;

    // If the cache still holds a block for this model, it is kept and the model's fields stay as
    // they are. The names found are freed on this path too.
    if (Cache_Lookup(&model->cache)) return;

    // The block: header, frames, surface records, then per surface its triangles, texture
    // coordinates, skin table and float vertices.
    const int64_t ofs_frames_out = sizeof(MD3Model);
    const int64_t ofs_surfs_out = ofs_frames_out + (int64_t)sizeof(MD3Frame) * numframes;
    int64_t total = ofs_surfs_out + (int64_t)sizeof(MD3Surface) * numsurfaces;
    std::vector<MD3Surface> outs((size_t)numsurfaces);
    for (int i = 0; i < numsurfaces; i++) {
        const SurfaceIn &in = surfs[i];
        MD3Surface &o = outs[i];
        std::memcpy(o.name, in.name, sizeof(o.name));
        o.flags = in.flags;
        o.numframes = in.numframes;
        o.numverts = in.numverts;
        o.numtris = in.numtris;
        // The number is the same for each surface, so one skin number selects the matching column
        // in all the tables.
        o.numskins = numskins;
        // total is a running offset: each part starts where the one before ended. From 1000, with
        // 2 triangles, 4 vertices, 1 skin and 1 frame, the coordinates start at 1024, the skin
        // table at 1056, the vertices at 1060 and the next surface at 1108.
        o.ofs_tris = (int32_t)total;
        total += 12 * (int64_t)in.numtris;
        o.ofs_st = (int32_t)total;
        total += 8 * (int64_t)in.numverts;
        o.ofs_skins = (int32_t)total;
        total += 4 * (int64_t)numskins;
        o.ofs_verts = (int32_t)total;
        total += 12 * (int64_t)in.numframes * in.numverts;
        // The limit now covers the whole layout, including the frames, indices and skin tables
        // that the earlier sum left out. It is tested before the block is allocated.
        if (total > MD3_MAX_BLOCK) Refuse(model, "is too large");
    }
    std::vector<byte> block((size_t)total);
    // The pointer stays valid because block is not resized after this.
    byte *const b = block.data();

    MD3Model h = {};
    h.version = version;
    CopyName(h.name, buffer + 8, MD3_NAME_BYTES);
    h.flags = flags;
    h.numframes = numframes;
    // Only the count is kept; the block has no section for the tags themselves.
    h.numtags = numtags;
    h.numsurfaces = numsurfaces;
    h.numskins = numskins;
    h.ofs_frames = (int32_t)ofs_frames_out;
    h.ofs_surfaces = (int32_t)ofs_surfs_out;
    h.ofs_end = (int32_t)total;
    for (int f = 0; f < numframes; f++) {
        const byte *src = buffer + ofs_frames + (int64_t)MD3_FRAME_BYTES * f;
        MD3Frame fr = {};
        // Lists the fields in file order so that one loop can read the ten floats: mins at byte 0,
        // maxs at 12, origin at 24 and radius at 36. The name follows at 40.
        float *fields[10] = {&fr.mins[0], &fr.mins[1],   &fr.mins[2],   &fr.maxs[0],   &fr.maxs[1],
                             &fr.maxs[2], &fr.origin[0], &fr.origin[1], &fr.origin[2], &fr.radius};
        for (int k = 0; k < 10; k++)
            *fields[k] = WordFloat(Word(src + 4 * k));
        CopyName(fr.name, src + 40, 16);
        std::memcpy(b + ofs_frames_out + sizeof(MD3Frame) * (size_t)f, &fr, sizeof(fr));
    }

    Con_DevPrint("Procesing  %d meshes...\n", numsurfaces);
    std::vector<int32_t> skins;
    for (int i = 0; i < numsurfaces; i++) {
        const SurfaceIn &in = surfs[i];
        const MD3Surface &o = outs[i];
        int32_t *tris = reinterpret_cast<int32_t *>(b + o.ofs_tris);
        for (int64_t t = 0; t < 3 * (int64_t)in.numtris; t++)
            tris[t] = Word(buffer + in.tris + 4 * t);
        float *st = reinterpret_cast<float *>(b + o.ofs_st);
        for (int64_t k = 0; k < 2 * (int64_t)in.numverts; k++)
            st[k] = WordFloat(Word(buffer + in.st + 4 * k));
        // A blank shader name gives texture 0 without trying any file.
        const int tex = in.shader[0] ? SurfaceTexture(in.shader) : 0;
        int32_t *table = reinterpret_cast<int32_t *>(b + o.ofs_skins);
        // Each skin starts with the shader's texture, so a skin file needs to name only the
        // surfaces it changes.
        for (int k = 0; k < numskins; k++)
            table[k] = tex;
        float *xyz = reinterpret_cast<float *>(b + o.ofs_verts);
        const byte *src = buffer + in.verts;
        // Positions are signed 16-bit numbers in steps of 1/64: the bytes 40 FF read as -192 and
        // become -3.0. Only the first six bytes of each record are used. The frames follow one
        // another, so vertex v of frame f lands at f * numverts + v.
        for (int64_t v = 0; v < (int64_t)in.numframes * in.numverts; v++, src += MD3_VERTEX_BYTES)
            for (int k = 0; k < 3; k++)
                *xyz++ = (int16_t)(uint16_t)(src[2 * k] | src[2 * k + 1] << 8) / 64.0f;
    }

    // Skin 0 is the "_default" file; the others follow in the order found.
    const std::string defname = base + "_default.skin";
    int defindex = -1;
    for (int i = 0; i < found.count && defindex < 0; i++)
        if (!Str_CompareNoCaseN(found.names[i], defname.c_str(), -1)) defindex = i;
    // Slot 0 is held back only if a default file exists. If the second of three files is the
    // default, they become skins 1, 0 and 2; without a default they are 0, 1 and 2.
    int next = defindex >= 0 ? 1 : 0;
    for (int i = 0; i < found.count; i++) {
        // The number is taken before the file is opened, so a file that is then skipped keeps its
        // slot, filled with the shader textures, and the later skins don't shift.
        const int skin = i == defindex ? 0 : next++;
        Con_DevPrint("Loading new skin...\n");
        int handle = -1;
        // This call is only for the existence and size of the file. The handle is given back at
        // once, and COM_LoadFile then reads the text by name.
        const int size = COM_FindFile(found.names[i], &handle, nullptr);
        if (handle == -1) continue;
        COM_ReleaseHandle(handle);
        if (size > MD3_MAX_SKINFILE_BYTES) {
            Con_DevPrint("%s is too large for a skin file\n", found.names[i]);
            continue;
        }
        byte *text = COM_LoadFile(0, found.names[i]);
        if (!text) continue;
        std::vector<MD3SkinLine> lines;
        // Parsing builds strings and a vector, which can throw when memory runs out; the text has
        // to be freed before the exception goes on.
        try {
            lines = Mod_ParseSkinFile(text, size);
        } catch (...) {
            Z_Free(text);
            throw;
        }
        Z_Free(text);
        for (const MD3SkinLine &line : lines) {
            // A line with an empty path leaves the shader's texture in place.
            if (line.path.empty()) continue;
            for (int s = 0; s < numsurfaces; s++) {
                // Surface names must match exactly, including case, and only the first surface
                // with that name is changed. If a file names the same surface twice, the later
                // line wins.
                if (std::strcmp(outs[s].name, line.surface.c_str())) continue;
                // The result is stored even when it is 0, so a line whose image can't be loaded
                // replaces the shader's texture with none.
                reinterpret_cast<int32_t *>(b + outs[s].ofs_skins)[skin] = SkinLineTexture(line.path.c_str());
                break;
            }
        }
    }

    std::memcpy(b, &h, sizeof(h));
    if (!outs.empty()) std::memcpy(b + ofs_surfs_out, outs.data(), sizeof(MD3Surface) * outs.size());

    model->type = mod_md3;
    model->numframes = numframes;
    // The bounds come from the first frame alone, which the check on numframes guarantees to
    // exist. The MD2 loader takes them over all frames instead.
    const MD3Frame *f0 = reinterpret_cast<const MD3Frame *>(b + ofs_frames_out);
    for (int k = 0; k < 3; k++) {
        model->mins[k] = f0->mins[k];
        model->maxs[k] = f0->maxs[k];
    }
    // Allocated only after all textures are loaded, so nothing else is loaded between getting the
    // cache memory and filling it.
    void *dest = Cache_Alloc(&model->cache, (int)total, loadname);
    std::memcpy(dest, b, block.size());
}
