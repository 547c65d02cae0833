// The model cache: one fixed table of records found by name, loaded on demand, the loader chosen by
// the file's first word; the point-to-leaf and visibility-row services of a loaded map.
#include "model.h"
#include "model/mod_render.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

Model mod_known[MAX_MOD_KNOWN];
int mod_numknown;
Model *loadmodel;
char loadname[32];
byte mod_novis[MOD_VISROW_BYTES];
Cvar gl_subdivide_size = {"gl_subdivide_size", "128"};

// Room past the row for the last zero run, which may name up to 255 bytes beyond the row length.
static byte mod_visrow[MOD_VISROW_BYTES + 256];

static Cvar *gl_decalfolder_var;

static void Mod_Dispatch(Model *model, uint32_t magic, const byte *data, int len);

// Stands in for every "progs/fx_" model: an MDL with one 8x8 blank skin, three vertices, one
// triangle and one frame, small enough to stay inside one unit.
static std::vector<byte> Mod_BuildFxModelImage() {
    std::vector<byte> b;
    auto i32 = [&](int32_t v) {
        for (int k = 0; k < 4; k++)
            b.push_back((byte)((uint32_t)v >> (8 * k)));
    };
    auto f32 = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        i32((int32_t)u);
    };
    const char ident[4] = {'V', 'O', 'P', 'O'};
    for (char c : ident)
        b.push_back((byte)c);
    i32(6);
    for (int k = 0; k < 3; k++)
        f32(1.0f / 255.0f); // scale: a vertex byte covers at most one unit
    for (int k = 0; k < 3; k++)
        f32(-0.5f); // scale_origin
    f32(1.0f);      // bounding radius
    for (int k = 0; k < 3; k++)
        f32(0.0f); // eye position
    i32(1);        // numskins
    i32(8);        // skinwidth
    i32(8);        // skinheight
    i32(3);        // numverts
    i32(1);        // numtris
    i32(1);        // numframes
    i32(1);        // synctype: random
    i32(0);        // flags
    f32(0.0f);     // size
    i32(0);        // a single skin
    b.insert(b.end(), 64, 0);
    const int st[3][3] = {{0, 0, 0}, {0, 7, 0}, {0, 0, 7}};
    for (auto &v : st)
        for (int k : v)
            i32(k);
    i32(1); // faces front
    for (int k = 0; k < 3; k++)
        i32(k);
    i32(0); // a single pose
    const byte mn[4] = {0, 0, 0, 0}, mx[4] = {255, 255, 0, 0};
    b.insert(b.end(), mn, mn + 4);
    b.insert(b.end(), mx, mx + 4);
    const char name[16] = "fx";
    b.insert(b.end(), name, name + 16);
    const byte verts[3][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}};
    for (auto &v : verts)
        b.insert(b.end(), v, v + 4);
    return b;
}

static const std::vector<byte> &Mod_FxModelImage() {
    static const std::vector<byte> image = Mod_BuildFxModelImage();
    return image;
}

void Mod_DetachRenderer() {
    mod_renderer.loadtexture = nullptr;
    mod_renderer.loadimagetexture = nullptr;
    mod_renderer.loadimage = nullptr;
    mod_renderer.buildskylayers = nullptr;
    mod_renderer.splitwarpsurface = nullptr;
    mod_renderer.cachepic = nullptr;
    mod_renderer.palette = nullptr;
}

void Mod_Init() {
    Cvar_RegisterVariable(&gl_subdivide_size);
    std::memset(mod_novis, 0xff, MOD_VISROW_BYTES - 1);
    mod_novis[MOD_VISROW_BYTES - 1] = 0;
}

static bool Mod_IsCacheBacked(const Model *m);

void Mod_ClearAll() {
    // The cache keeps a pointer to each record's handle: give the blocks back before the records go.
    for (int i = 0; i < MAX_MOD_KNOWN; i++)
        if (mod_known[i].cache.data && Mod_IsCacheBacked(&mod_known[i])) Cache_Free(&mod_known[i].cache);
    std::memset(mod_known, 0, sizeof(mod_known));
    mod_numknown = 0;
    loadmodel = nullptr;
    loadname[0] = 0;
}

// Alias, MD2 and MD3 data live in the cache, which survives a level change; everything else lives
// on the hunk that the level change frees.
static bool Mod_IsCacheBacked(const Model *m) {
    return m->type == mod_alias || m->type == mod_md3;
}

void Mod_MarkForReload() {
    for (int i = 0; i < mod_numknown; i++)
        if (!Mod_IsCacheBacked(&mod_known[i])) mod_known[i].pendingload = 1;
}

Model *Mod_NameSlot(const char *name) {
    if (!name) name = "";
    // The record's name is 256 bytes and names reach here from the network and game programs.
    if (std::strlen(name) >= sizeof(mod_known[0].name)) Host_Error("Mod_NameSlot: name too long");
    int i = 0;
    for (; i < mod_numknown; i++)
        if (!std::strcmp(mod_known[i].name, name)) return &mod_known[i];
    if (!name[0]) {
        // Never appended: the record past the last one in use, not counted.
        if (mod_numknown == MAX_MOD_KNOWN) Sys_FatalError("mod_numknown == MAX_MOD_KNOWN");
        return &mod_known[mod_numknown];
    }
    if (mod_numknown == MAX_MOD_KNOWN) Sys_FatalError("mod_numknown == MAX_MOD_KNOWN");
    Model *m = &mod_known[mod_numknown];
    std::strcpy(m->name, name);
    m->pendingload = 1;
    mod_numknown++;
    return m;
}

Model *Mod_NumForName(Model *model, int crash) {
    model->builtinfx = 0;
    if (!model->pendingload) {
        if (!Mod_IsCacheBacked(model) || Cache_Lookup(&model->cache)) return model;
    }

    char filename[512];
    if (model->name[0] == '*') {
        if (!gl_decalfolder_var) gl_decalfolder_var = Cvar_Find("gl_decalfolder");
        const char *folder = gl_decalfolder_var ? gl_decalfolder_var->string : "mapmodel";
        std::snprintf(filename, sizeof(filename), "%s/%s", folder, model->name + 1);
    } else {
        std::snprintf(filename, sizeof(filename), "%s", model->name);
    }

    // Each load keeps its own copy of the file: a loader may load further models (render scripts)
    // and the temporary hunk block would be reused under it. The file is read straight into that
    // copy, without a zero-filled hunk block in between (a map is several megabytes).
    std::unique_ptr<byte[]> owned;
    const byte *data = nullptr;
    int len = 0;
    if (!std::strncmp(model->name, "progs/fx_", 9)) {
        data = Mod_FxModelImage().data();
        len = (int)Mod_FxModelImage().size();
        model->builtinfx = 1;
    } else {
        int handle = -1;
        if (COM_IsSafeName(filename)) len = COM_FindFile(filename, &handle, nullptr);
        if (handle == -1) {
            if (crash) Sys_FatalError("Mod_NumForName: %s not found", model->name);
            return nullptr;
        }
        owned.reset(new byte[(size_t)len + 1]);
        if (com_diskActivityHook) com_diskActivityHook();
        const int got = Sys_ReadFile(handle, owned.get(), len);
        COM_ReleaseHandle(handle);
        // A file that shrank since it was measured leaves zeros, never stale memory.
        std::memset(owned.get() + (got > 0 ? got : 0), 0, (size_t)(len - (got > 0 ? got : 0)) + 1);
        data = owned.get();
    }

    COM_ExtractBaseName(model->name, loadname);
    if (!loadname[0]) std::strcpy(loadname, "?model?");
    loadmodel = model;
    model->pendingload = 0;

    if (!std::strncmp(model->name, "pics/", 5)) {
        model->pic = ModR_CachePic(model->name);
        model->type = mod_picture;
        return model;
    }

    uint32_t magic = 0;
    if (len >= 4) magic = data[0] | data[1] << 8 | data[2] << 16 | (uint32_t)data[3] << 24;
    try {
        Mod_Dispatch(model, magic, data, len);
    } catch (...) {
        // A refused file leaves the record to be loaded again, never half-filled and marked loaded.
        model->pendingload = 1;
        throw;
    }
    return model;
}

static void Mod_Dispatch(Model *model, uint32_t magic, const byte *data, int len) {
    auto word = [](const char *s) {
        return (uint32_t)(byte)s[0] | (uint32_t)(byte)s[1] << 8 | (uint32_t)(byte)s[2] << 16 |
               (uint32_t)(byte)s[3] << 24;
    };
    if (magic == word("VOPO"))
        Mod_LoadMdl(model, data, len);
    else if (magic == word("VOP2"))
        Mod_LoadZ2Model(model, data, len);
    else if (magic == word("VOP3"))
        Mod_LoadMD3Model(model, data, len);
    else if (magic == word("VOSP"))
        Mod_LoadSpriteModel(model, data, len);
    else {
        Mod_LoadBrushModel(model, data, len);
        return; // the map loader applies the name table and script to each record itself
    }
    Mod_SetNameProperties(model);
    ModR_ApplyModelScript(model, model->name);
}

Model *Mod_ForName(const char *name, int crash) {
    return Mod_NumForName(Mod_NameSlot(name), crash);
}

void *Mod_Extradata(Model *model) {
    void *data = Cache_Lookup(&model->cache);
    if (data) return data;
    // Any cache-backed model is reloaded, MD3 as well as alias models.
    model->pendingload = 1;
    Mod_NumForName(model, 1);
    data = Cache_Lookup(&model->cache);
    if (!data) Sys_FatalError("Mod_Extradata: caching failed");
    return data;
}

MapLeaf *Mod_PointInLeaf(const float *point, Model *model) {
    if (!model || !model->nodes || model->numnodes <= 0) Sys_FatalError("Mod_PointInLeaf: bad model");
    int head = model->hulls[0].firstclip;
    if (head < 0 || head >= model->numnodes) head = 0;
    MapNode *node = &model->nodes[head];
    // The tree was checked at load: every child is a node or a leaf of this map, with no cycle.
    while (node->contents == 0) {
        const MapPlane *plane = node->plane;
        const float d = plane->type < 3 ? point[plane->type] : DotProduct(point, plane->normal);
        node = node->children[d >= plane->dist ? 0 : 1];
    }
    return reinterpret_cast<MapLeaf *>(node);
}

byte *Mod_ExpandVisRow(const byte *row, Model *model) {
    int rowbytes = (model->numleaves + 7) / 8;
    if (rowbytes > MOD_VISROW_BYTES - 1) rowbytes = MOD_VISROW_BYTES - 1;
    if (rowbytes < 0) rowbytes = 0;
    if (!row) {
        std::memset(mod_visrow, 0xff, rowbytes);
        return mod_visrow;
    }
    // A row is read only up to the end of the map's visibility lump; a row from elsewhere at most as
    // far as its longest possible encoding (a zero run for every byte).
    const byte *end = row + 2 * rowbytes;
    if (model->visrows && row >= model->visrows && row <= model->visrows + model->visrowsize)
        end = model->visrows + model->visrowsize;
    byte *out = mod_visrow;
    byte *const outend = mod_visrow + rowbytes;
    while (out < outend) {
        if (row >= end) {
            std::memset(out, 0, outend - out);
            break;
        }
        if (*row) {
            *out++ = *row++;
            continue;
        }
        int count = row + 1 < end ? row[1] : 0;
        row += 2;
        if (count > outend - out) count = (int)(outend - out);
        std::memset(out, 0, count);
        out += count;
    }
    return mod_visrow;
}

float Mod_BoundsRadius(const float *mins, const float *maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++)
        corner[i] = std::fabs(mins[i]) > std::fabs(maxs[i]) ? std::fabs(mins[i]) : std::fabs(maxs[i]);
    return VectorLength(corner);
}

void Mod_Mcache_f() {
    Con_PrintFormatted("Cached models:\n");
    for (int i = 0; i < mod_numknown; i++)
        Con_PrintFormatted("%8p : %s\n", mod_known[i].cache.data, mod_known[i].name);
}
