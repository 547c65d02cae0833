// Alias models (MDL): loading into one cache block (header, skin images, poses in command-list order,
// the strip-and-fan list) with the skins handed to the renderer; the vertex normals; and the
// model-name table.
#include "model.h"
#include "model/mod_render.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// Turns an MDL file in memory into one cache block and fills in the model record. Mod_LoadMdl
// drives the load: header, skins, texture coordinates and triangles, then frames, read strictly in
// file order through one bounds-checked reader, with the parts gathered in an MdlLoad. The
// triangles then become strips and fans, and each pose is rewritten in that list's order, so the
// block can only be laid out once the list exists. Only the finished block goes to the cache.
// Frame names are looked up from the block later, while the name table sets drawing properties
// from the model's name alone and shares nothing with the load.
void Mod_AliasNormal(int index, float out[3]) {
    // Evenly spread over the sphere (a golden-angle spiral), so every direction has a near index.
    if (index < 0 || index >= ALIAS_NUMNORMALS) {
        // An index outside the table gives the straight-up vector, so callers always receive a
        // unit normal.
        out[0] = out[1] = 0;
        out[2] = 1;
        return;
    }
    // The heights are the middles of equal slices: index 0 gives 1 - 1/N and the last index -1 +
    // 1/N, so neither pole is hit exactly.
    const double z = 1 - (2.0 * index + 1) / ALIAS_NUMNORMALS;
    // The clamp keeps a rounding error just below zero from turning the square root into NaN.
    const double r = std::sqrt(std::max(0.0, 1 - z * z));
    const double phi = index * 2.39996322972865332;
    out[0] = (float)(r * std::cos(phi));
    out[1] = (float)(r * std::sin(phi));
    out[2] = (float)z;
}

namespace {

// Reinterprets the bits and does not convert the value; memcpy does this without breaking the
// aliasing rules. FloatWord is the inverse.
float WordFloat(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
int32_t FloatWord(float f) {
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Every read of the file goes through here: a short file is a recoverable error, never a read past
// its end.
struct MdlReader {
    const byte *data;
    int length;
    int pos;
    const char *name;
    // The sum is made in 64 bits, so a huge count from the file cannot wrap round and pass. The
    // callers go on to read straight after this call and so rely on Host_Error not returning.
    void Need(int64_t n) const {
        if (n < 0 || pos + n > length) Host_Error("Mod_LoadMdl: %s is truncated", name);
    }
    // Assembles the word from single bytes, least significant first, so neither the alignment of
    // the position nor the byte order of the machine matters.
    int32_t I32() {
        Need(4);
        const byte *p = data + pos;
        pos += 4;
        return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    }
    float F32() { return WordFloat(I32()); }
    // Returns a pointer into the file buffer, not a copy; what must outlive the load has to be
    // copied out by the caller.
    const byte *Bytes(int64_t n) {
        Need(n);
        const byte *p = data + pos;
        pos += (int)n;
        return p;
    }
    void Skip(int64_t n) { Bytes(n); }
};

// The upper limit is excluded: a count equal to its MAX constant is refused.
void CheckRange(const char *model, const char *what, int value, int lo, int hi) {
    if (value < lo || value >= hi)
        Host_Error("model %s has an invalid %s (%d exceeds %d - %d)\n", model, what, value, lo, hi);
}

// The load in progress: the parts of the cache block, assembled at the end.
struct MdlLoad {
    Model *mod;
    MdlReader in;
    AliasHeader header; // without its frames
    std::vector<AliasFrame> frames;
    std::vector<byte> texels;
    std::vector<int32_t> st;        // onseam, s, t per vertex
    std::vector<int32_t> tris;      // facesfront, v0, v1, v2 per triangle
    std::vector<AliasVertex> poses; // numposes x numverts, in file order
    int numposes = 0;
};

AliasVertex ReadVertex(MdlReader &in) {
    const byte *p = in.Bytes(4);
    return AliasVertex{{p[0], p[1], p[2]}, p[3]};
}

// Uploads a skin and, when it has indices from 224 up, a second texture with just those. The
// second slot is not written when there are none, so the caller must have zeroed it.
void UploadSkinLayers(MdlLoad &L, const char *identifier, const byte *pixels, int32_t *skinslot,
                      int32_t *fbslot) {
    const int w = L.header.skinwidth, h = L.header.skinheight;
    *skinslot = ModR_LoadTexture(identifier, w, h, pixels, 1, 0, 1);
    const size_t count = (size_t)w * h;
    bool bright = false;
    for (size_t i = 0; i < count && !bright; i++)
        bright = pixels[i] > 223;
    if (!bright) return;
    // Only the fullbright indices stay; the rest becomes transparent.
    std::vector<byte> fb(pixels, pixels + count);
    // Index 255 is the transparent one here, so the two layers can be drawn over each other: a
    // pixel of 200 becomes 255, one of 230 stays.
    for (byte &b : fb)
        if (b < 224) b = 255;
    char fbname[320];
    std::snprintf(fbname, sizeof(fbname), "fbrm_%s", identifier);
    *fbslot = ModR_LoadTexture(fbname, w, h, fb.data(), 1, 1, 1);
}

// The skins: returns with the reader past the skin data.
void Mod_LoadAliasModel(MdlLoad &L, int numskins) {
    // The skin count is checked here, not with the other header counts, because it indexes the
    // fixed per-skin arrays of the header.
    if (numskins < 1 || numskins > MAX_ALIAS_SKINS)
        Sys_FatalError("Mod_LoadAliasModel: Invalid # of skins: %d\n", numskins);
    AliasHeader &h = L.header;
    const char *name = L.mod->name;
    // The size of one skin in bytes, one byte per pixel. The skin dimensions must have passed
    // their range checks before this point.
    const int64_t size = (int64_t)h.skinwidth * h.skinheight;
    std::vector<byte> image;
    char stem[256];
    std::snprintf(stem, sizeof(stem), "%s", name);
    // Cuts at the first dot, so "progs/ogre.mdl" looks for replacement images "progs/ogre_0",
    // "progs/ogre_1" and so on, while its own skins are uploaded as "progs/ogre.mdl_0".
    if (char *dot = std::strchr(stem, '.')) *dot = 0;
    for (int i = 0; i < numskins; i++) {
        const int32_t type = L.in.I32();
        // Zero marks a single skin; other values mark a group of timed frames. Either way four
        // texture slots end up filled, so the slot can be picked without knowing which kind the
        // skin was.
        if (type == 0) {
            const byte *src = L.in.Bytes(size);
            image.assign(src, src + size);
            Mod_FillSkinBackground(image.data(), h.skinwidth, h.skinheight);
            h.texels[i] = (int32_t)L.texels.size(); // relative to the skin area, moved at assembly
            L.texels.insert(L.texels.end(), image.begin(), image.end());
            char external[320];
            std::snprintf(external, sizeof(external), "%s_%i", stem, i);
            h.externalskin = 1;
            const int tex = ModR_LoadImageTexture(external, 0, 1);
            // A replacement image takes all four slots and the fullbright slots stay zero from the
            // cleared header. The file's own pixels have already been kept in the block, but are
            // not uploaded.
            if (tex) {
                for (int k = 0; k < 4; k++)
                    h.skintex[i][k] = tex;
                continue;
            }
            h.externalskin = 0;
            char id[320];
            std::snprintf(id, sizeof(id), "%s_%i", name, i);
            UploadSkinLayers(L, id, image.data(), &h.skintex[i][0], &h.fbtex[i][0]);
            for (int k = 1; k < 4; k++) {
                h.skintex[i][k] = h.skintex[i][0];
                h.fbtex[i][k] = h.fbtex[i][0];
            }
            continue;
        }
        const int32_t count = L.in.I32();
        // A group without frames would leave its four slots to repeat themselves.
        if (count < 1) Host_Error("Mod_LoadAliasModel: %s has a skin group of %d frames", name, count);
        // Checks the intervals and all images at once, so a group that the file cannot hold is
        // refused before its first texture is uploaded.
        L.in.Need(4 * (int64_t)count + size * count);
        L.in.Skip(4 * (int64_t)count); // the intervals: every skin frame lasts 0.1 s
        for (int k = 0; k < count; k++) {
            const byte *src = L.in.Bytes(size);
            image.assign(src, src + size);
            Mod_FillSkinBackground(image.data(), h.skinwidth, h.skinheight);
            // Only the first frame's pixels are kept in the block; the later frames of a group
            // exist just as textures.
            if (k == 0) {
                h.texels[i] = (int32_t)L.texels.size();
                L.texels.insert(L.texels.end(), image.begin(), image.end());
            }
            char id[320];
            std::snprintf(id, sizeof(id), "%s_%i_%i", name, i, k);
            // The slot wraps after four frames: with six, frames 4 and 5 replace 0 and 1. Clearing
            // it first keeps a frame without bright pixels from inheriting the fullbright layer of
            // the frame it replaces.
            h.fbtex[i][k & 3] = 0;
            UploadSkinLayers(L, id, image.data(), &h.skintex[i][k & 3], &h.fbtex[i][k & 3]);
        }
        // Short groups repeat themselves: one frame fills every slot, two give 0 1 0 1, three give
        // 0 1 2 0. Going upward means the slot copied from is already filled.
        for (int k = count; k < 4; k++) {
            h.skintex[i][k] = h.skintex[i][k - count];
            h.fbtex[i][k] = h.fbtex[i][k - count];
        }
    }
}

// Grows the box by both corners. The packed coordinates are bytes, widened to int to compare with
// the running limits.
void IncludeBounds(int mins[3], int maxs[3], const AliasVertex &a, const AliasVertex &b) {
    for (int k = 0; k < 3; k++) {
        mins[k] = std::min({mins[k], (int)a.v[k], (int)b.v[k]});
        maxs[k] = std::max({maxs[k], (int)a.v[k], (int)b.v[k]});
    }
}

// Appends one pose, so vertex i of pose p is found at p * numverts + i. The pose count goes up
// only here, which is why the frame readers note their first pose before calling it.
void ReadPoseVertices(MdlLoad &L) {
    const int n = L.header.numverts;
    const byte *p = L.in.Bytes(4 * (int64_t)n);
    for (int i = 0; i < n; i++, p += 4)
        L.poses.push_back(AliasVertex{{p[0], p[1], p[2]}, p[3]});
    L.numposes++;
}

// Counts the vertices as the file stores them. The strip-and-fan list may repeat vertices and make
// the poses larger, so the final total is tested again when the block is laid out.
void CheckPoseRoom(MdlLoad &L, int64_t more) {
    // Pose data is poses x list length; refuse what could never fit the cache before reading it.
    const int64_t bytes = ((int64_t)L.numposes + more) * L.header.numverts * (int64_t)sizeof(AliasVertex);
    if (bytes > MAX_ALIAS_BLOCK) Host_Error("Mod_LoadMdl: %s is too large", L.mod->name);
}

// Reads a frame of one pose. The order of the reads is the file's: two bounds, a 16-byte name,
// then the vertices.
void Mod_ReadAliasFrame(MdlLoad &L, AliasFrame &frame, int mins[3], int maxs[3]) {
    CheckPoseRoom(L, 1);
    frame.bboxmin = ReadVertex(L.in);
    frame.bboxmax = ReadVertex(L.in);
    std::memcpy(frame.name, L.in.Bytes(16), 16);
    // The name field need not end in a zero in the file, so the last byte is forced.
    frame.name[15] = 0;
    frame.firstpose = L.numposes;
    frame.numposes = 1;
    frame.interval = 0.1f;
    IncludeBounds(mins, maxs, frame.bboxmin, frame.bboxmax);
    ReadPoseVertices(L);
}

// Reads a group of poses that plays as one frame: it takes a single entry in the frame array, with
// a run of consecutive poses behind it.
void Mod_ReadAliasFrameGroup(MdlLoad &L, AliasFrame &frame, int mins[3], int maxs[3]) {
    const int32_t count = L.in.I32();
    if (count < 1) Host_Error("Mod_LoadMdl: %s has a frame group of %d poses", L.mod->name, count);
    // Each pose needs its two bounds, a name and its vertices: a count the file cannot hold is short.
    L.in.Need(8 + 4 * (int64_t)count + (int64_t)count * (24 + 4 * (int64_t)L.header.numverts));
    CheckPoseRoom(L, count);
    frame.bboxmin = ReadVertex(L.in);
    frame.bboxmax = ReadVertex(L.in);
    frame.firstpose = L.numposes;
    frame.numposes = count;
    // One interval serves the whole group: the first is used and the remaining count - 1 are
    // passed over.
    float interval = L.in.F32();
    // A zero, negative or NaN interval would divide the clock by nothing.
    frame.interval = interval > 0 ? interval : 0.1f;
    L.in.Skip(4 * ((int64_t)count - 1));
    IncludeBounds(mins, maxs, frame.bboxmin, frame.bboxmax);
    for (int k = 0; k < count; k++) {
        L.in.Skip(8); // the pose's own bounds
        const byte *name = L.in.Bytes(16);
        // The first pose's name stands for the whole group.
        if (k == 0) {
            std::memcpy(frame.name, name, 16);
            frame.name[15] = 0;
        }
        ReadPoseVertices(L);
    }
}

// ---- the strip-and-fan list ----

struct RunBuilder {
    const AliasMesh &mesh;
    std::vector<byte> used; // 0 free, 1 emitted, 2 taken by the run being measured
    std::vector<int32_t> verts, runtris;
    explicit RunBuilder(const AliasMesh &m) : mesh(m), used((size_t)m.numtris) {
        // A run adds one corner per triangle after the first three, so it never has more than
        // numtris + 2.
        verts.reserve((size_t)m.numtris + 2);
        runtris.reserve((size_t)m.numtris);
    }
    const int32_t *Tri(int i) const { return mesh.tris[i]; }

    // Frees just the triangles of the measured run; those already emitted keep their mark of 1.
    void Clear() {
        for (byte &u : used)
            if (u == 2) u = 0;
    }

    // Begins a run with the triangle's corners rotated by startv: 1 gives v1, v2, v0. The rotation
    // keeps the winding and chooses which edge the run leaves by.
    void Start(int starttri, int startv) {
        const int32_t *t = Tri(starttri);
        used[starttri] = 2;
        verts.assign({t[1 + startv % 3], t[1 + (startv + 1) % 3], t[1 + (startv + 2) % 3]});
        runtris.assign({starttri});
    }

    // The triangle after starttri that has the edge m1 -> m2 in its winding, same facing, or -1.
    int NextSharing(int starttri, int32_t m1, int32_t m2, int *corner) {
        // A run must have one facing, because the builder shifts the seam coordinates of the whole
        // run by the facing of its first triangle.
        const int32_t facing = Tri(starttri)[0];
        // Earlier triangles need no look: the builder takes start triangles in ascending order, so
        // all before this one are already emitted.
        for (int j = starttri + 1; j < mesh.numtris; j++) {
            const int32_t *c = Tri(j);
            if (c[0] != facing) continue;
            for (int k = 0; k < 3; k++) {
                if (c[1 + k] != m1 || c[1 + (k + 1) % 3] != m2) continue;
                // The first match decides. If it is taken the run ends, even if a later triangle
                // has the same edge.
                if (used[j]) return -1;
                *corner = k;
                return j;
            }
        }
        return -1;
    }

    // The first corner stays; each further triangle shares the run's last edge.
    int Mod_FanRun(int starttri, int startv) {
        Start(starttri, startv);
        // A neighbour with the same winding runs through the shared edge the other way. For a
        // first triangle a, b, c the edge is c -> a, so the search is for a -> c.
        int32_t m1 = verts[0], m2 = verts[2];
        for (;;) {
            int k;
            const int j = NextSharing(starttri, m1, m2, &k);
            if (j < 0) break;
            // The edge starts at corner k, so k + 2 is the corner opposite it, the one new vertex.
            m2 = Tri(j)[1 + (k + 2) % 3];
            verts.push_back(m2);
            runtris.push_back(j);
            used[j] = 2;
        }
        // Releases the marks so the next candidate can try the same triangles; the run's lists
        // stay for the caller.
        Clear();
        return (int)runtris.size();
    }

    // The shared edge alternates between the two newest corners.
    int Mod_StripRun(int starttri, int startv) {
        Start(starttri, startv);
        int32_t m1 = verts[2], m2 = verts[1];
        for (;;) {
            int k;
            const int j = NextSharing(starttri, m1, m2, &k);
            if (j < 0) break;
            const int32_t v = Tri(j)[1 + (k + 2) % 3];
            // The size is the count before this triangle is added. From a, b, c the search is for
            // c -> b; a new corner d makes it c -> d, and the next, e, makes it e -> d. Without
            // the swap the winding would not match the neighbours.
            if (runtris.size() & 1)
                m2 = v;
            else
                m1 = v;
            verts.push_back(v);
            runtris.push_back(j);
            used[j] = 2;
        }
        Clear();
        return (int)runtris.size();
    }
};

} // namespace

// A greedy search: each triangle not yet emitted starts a run, and the longest of six candidates
// is taken. The order list receives one vertex number per emitted corner, parallel to the
// coordinate pairs in the commands.
void Mod_BuildStripsAndFans(const AliasMesh &mesh, std::vector<int32_t> &commands,
                            std::vector<int32_t> &order) {
    commands.clear();
    order.clear();
    RunBuilder b(mesh);
    std::vector<int32_t> bestverts, besttris;
    for (int i = 0; i < mesh.numtris; i++) {
        if (b.used[i]) continue;
        int bestlen = 0;
        bool bestfan = false;
        // Fans are tried first and only a strictly longer run replaces the best, so a tie goes to
        // the fan. A lone triangle therefore becomes a fan of one.
        for (int fan = 1; fan >= 0; fan--)
            for (int startv = 0; startv < 3; startv++) {
                const int len = fan ? b.Mod_FanRun(i, startv) : b.Mod_StripRun(i, startv);
                if (len > bestlen) {
                    bestlen = len;
                    bestfan = fan;
                    // Copied, because the next measurement overwrites the builder's lists.
                    bestverts = b.verts;
                    besttris = b.runtris;
                }
            }
        for (int t : besttris)
            b.used[t] = 1;
        // The sign tells the kind and the size the number of corners: a fan of two triangles is
        // -4, a strip of two is 4. That many pairs of s and t follow.
        commands.push_back(bestfan ? -(bestlen + 2) : bestlen + 2);
        const bool back = mesh.tris[i][0] == 0;
        for (int32_t v : bestverts) {
            order.push_back(v);
            float s = (float)mesh.st[v][1];
            const float t = (float)mesh.st[v][2];
            // The two halves of the skin lie side by side, and a seam vertex stores its front
            // position. With a width of 256, s = 10 on a back triangle becomes 138, and (138 +
            // 0.5) / 256 is about 0.541.
            if (back && mesh.st[v][0]) s += mesh.skinwidth / 2;
            // The half aims at the centre of the texel. The float goes into the integer list bit
            // for bit, so a reader must reinterpret it, not convert it.
            commands.push_back(FloatWord((s + 0.5f) / mesh.skinwidth));
            commands.push_back(FloatWord((t + 0.5f) / mesh.skinheight));
        }
    }
    // No run has a count of zero, so a zero word ends the list, also for a mesh without triangles.
    commands.push_back(0);
}

// Flood-fills the background from the top left corner, giving each reached pixel the colour of a
// neighbour outside the fill where it has one. In a row 5 5 9 with a fill result of 0, the first
// pixel becomes 0 and the second 9.
void Mod_FillSkinBackground(byte *pixels, int width, int height) {
    // A skin of height zero passes the loader's range check and arrives without pixels, so the
    // first one must not be read.
    if (!pixels || width <= 0 || height <= 0) return;
    const byte fillcolor = pixels[0];
    // Stays 0 when there is no palette or no entry with the value looked for.
    byte filledcolor = 0;
    for (int i = 0; i < 256 && mod_renderer.palette; i++)
        if (mod_renderer.palette[i] == 255) {
            filledcolor = (byte)i;
            break;
        }
    // 255 marks pixels waiting in the ring. If it were also the colour to fill, waiting pixels
    // would look unvisited and be queued again.
    if (fillcolor == filledcolor || fillcolor == 255) return;

    enum { RING = 4096, MASK = RING - 1 };
    // Static, so two fills must not run at the same time. The power-of-two size lets the positions
    // wrap with a mask.
    static int16_t ring[RING][2];
    int inpt = 0, outpt = 0;
    ring[inpt][0] = 0;
    ring[inpt][1] = 0;
    inpt = (inpt + 1) & MASK;
    // A full ring drops pixels (the classic limit); every stored entry is a pixel of the image.
    while (outpt != inpt) {
        const int x = ring[outpt][0], y = ring[outpt][1];
        outpt = (outpt + 1) & MASK;
        byte fdc = filledcolor;
        byte *pos = pixels + x + (size_t)width * y;
        auto step = [&](ptrdiff_t off, int dx, int dy) {
            byte &p = pos[off];
            if (p == fillcolor) {
                // Marked when queued, not when taken out, so that a second neighbour does not
                // queue the same pixel again.
                p = 255;
                ring[inpt][0] = (int16_t)(x + dx);
                ring[inpt][1] = (int16_t)(y + dy);
                inpt = (inpt + 1) & MASK;
            } else if (p != 255) {
                // The last of left, right, up and down that has a real colour wins. Pixels already
                // filled count too, so a colour spreads inward.
                fdc = p;
            }
        };
        // The four edge tests keep the neighbour offsets within the image; without them a pixel in
        // column 0 would reach the end of the row above.
        if (x > 0) step(-1, -1, 0);
        if (x < width - 1) step(1, 1, 0);
        if (y > 0) step(-(ptrdiff_t)width, 0, -1);
        if (y < height - 1) step(width, 0, 1);
        *pos = fdc;
    }
}

void Mod_LoadMdl(Model *model, const byte *buffer, int length) {
    // A record loaded again over a block still cached gives the old block back first; a sprite's
    // hunk pointer is simply dropped.
    if (model->cache.data && (model->type == mod_alias || model->type == mod_md3)) Cache_Free(&model->cache);
    // From here until the final allocation the record has no block, so a load that fails midway
    // does not leave it pointing at the old one.
    model->cache.data = nullptr;
    MdlLoad L;
    L.mod = model;
    L.in = MdlReader{buffer, length, 0, model->name};
    std::memset(&L.header, 0, sizeof(L.header));
    AliasHeader &h = L.header;
    MdlReader &in = L.in;
    // Tests the whole header once, before its first field is used.
    in.Need(ALIAS_HEADER_BYTES);
    in.Skip(4);
    const int32_t version = in.I32();
    if (version != ALIAS_VERSION)
        Host_Error("%s has wrong version number (%i should be %i)", model->name, version, ALIAS_VERSION);
    for (float &v : h.scale)
        v = in.F32();
    for (float &v : h.scale_origin)
        v = in.F32();
    h.radius = in.F32();
    for (float &v : h.eye)
        v = in.F32();
    h.numskins = in.I32();
    h.skinwidth = in.I32();
    h.skinheight = in.I32();
    h.numverts = in.I32();
    h.numtris = in.I32();
    h.numframes = in.I32();
    const int32_t synctype = in.I32();
    const int32_t flags = in.I32();
    h.size = in.F32() * 0.0909090909f;

    // These checks come before anything is sized or indexed by the counts. At least one frame is
    // required; vertices and triangles may be zero.
    CheckRange(model->name, "skinheight", h.skinheight, 0, MAX_ALIAS_SKINHEIGHT);
    CheckRange(model->name, "numverts", h.numverts, 0, MAX_ALIAS_VERTS);
    CheckRange(model->name, "numtris", h.numtris, 0, MAX_ALIAS_TRIS);
    CheckRange(model->name, "numframes", h.numframes, 1, MAX_ALIAS_FRAMES);
    // The texture coordinates divide by the width, and the texture table takes nothing wider.
    CheckRange(model->name, "skinwidth", h.skinwidth, 1, MAX_ALIAS_SKINWIDTH);

    model->flags = flags;
    model->framesync = synctype;
    model->numframes = h.numframes;

    Mod_LoadAliasModel(L, h.numskins);

    // Texture coordinates take 12 bytes per vertex and triangles 16 each. Testing both first keeps
    // a short file from causing large allocations.
    in.Need(12 * (int64_t)h.numverts + 16 * (int64_t)h.numtris);
    L.st.resize((size_t)h.numverts * 3);
    for (int32_t &v : L.st)
        v = in.I32();
    L.tris.resize((size_t)h.numtris * 4);
    for (int i = 0; i < h.numtris; i++) {
        int32_t *t = &L.tris[(size_t)i * 4];
        for (int k = 0; k < 4; k++)
            t[k] = in.I32();
        // Word 0 is the facing and is not an index. The list builder and the pose copy below index
        // with the other three unchecked, so this is the one place that keeps them in range.
        for (int k = 1; k < 4; k++)
            if (t[k] < 0 || t[k] >= h.numverts) Host_Error("%s has invalid vertex indices", model->name);
    }

    // The limits start inverted, so the first frame's bounds replace them; there is at least one
    // frame.
    int mins[3] = {255, 255, 255}, maxs[3] = {-255, -255, -255};
    L.frames.resize((size_t)h.numframes);
    for (AliasFrame &f : L.frames) {
        std::memset(&f, 0, sizeof(f));
        if (in.I32() == 0)
            Mod_ReadAliasFrame(L, f, mins, maxs);
        else
            Mod_ReadAliasFrameGroup(L, f, mins, maxs);
    }
    h.numposes = L.numposes;
    model->type = mod_alias;
    model->aliasformat = 1;
    // Packed bytes become model units: byte 100 with a scale of 0.5 and an origin of -20 gives 30.
    for (int k = 0; k < 3; k++) {
        model->mins[k] = mins[k] * h.scale[k] + h.scale_origin[k];
        model->maxs[k] = maxs[k] * h.scale[k] + h.scale_origin[k];
    }

    // Mod_BuildAliasDrawCommands: the list, then every pose in list order.
    std::vector<int32_t> commands, order;
    // Views the flat vectors as rows of three and four words. The mesh only points into them, so
    // they must not be resized while it is in use.
    const AliasMesh mesh = {h.numverts,
                            h.numtris,
                            h.skinwidth,
                            h.skinheight,
                            reinterpret_cast<const int32_t(*)[3]>(L.st.data()),
                            reinterpret_cast<const int32_t(*)[4]>(L.tris.data())};
    Mod_BuildStripsAndFans(mesh, commands, order);
    h.numorder = (int32_t)order.size();
    Con_DevPrint("%3i tri %3i vert %3i cmd\n", h.numtris, h.numorder, (int)commands.size());

    const int64_t headerbytes =
        (int64_t)offsetof(AliasHeader, frames) + (int64_t)sizeof(AliasFrame) * h.numframes;
    // Rounds up to a multiple of four, so 1001 becomes 1004. The poses are aligned the same way,
    // and the commands after them stay aligned while AliasVertex has a size divisible by four.
    const int64_t texelbase = (headerbytes + 3) & ~3;
    const int64_t posebase = (texelbase + (int64_t)L.texels.size() + 3) & ~3;
    const int64_t posebytes = (int64_t)h.numposes * h.numorder * (int64_t)sizeof(AliasVertex);
    const int64_t cmdbase = posebase + posebytes;
    const int64_t total = cmdbase + 4 * (int64_t)commands.size();
    // The narrowing of the offsets and of the total to 32 bits below relies on this limit.
    if (total > MAX_ALIAS_BLOCK) Host_Error("Mod_LoadMdl: %s is too large", model->name);
    // Until now the offsets counted from the start of the pixels; this makes them count from the
    // start of the block. It must happen before the header is copied.
    for (int i = 0; i < h.numskins; i++)
        h.texels[i] += (int32_t)texelbase;
    h.posedata = (int32_t)posebase;
    h.commands = (int32_t)cmdbase;

    std::vector<byte> block((size_t)total);
    std::memcpy(block.data(), &h, offsetof(AliasHeader, frames));
    std::memcpy(block.data() + offsetof(AliasHeader, frames), L.frames.data(),
                sizeof(AliasFrame) * (size_t)h.numframes);
    if (!L.texels.empty()) std::memcpy(block.data() + texelbase, L.texels.data(), L.texels.size());
    AliasVertex *posedata = reinterpret_cast<AliasVertex *>(block.data() + posebase);
    // Puts each pose in list order, so a reader steps through commands and vertices together
    // without an index. If order[k] is 7 with 100 vertices per pose, corner k of pose 2 comes from
    // entry 207.
    for (int p = 0; p < h.numposes; p++)
        for (int k = 0; k < h.numorder; k++)
            posedata[(size_t)p * h.numorder + k] = L.poses[(size_t)p * h.numverts + order[k]];
    if (!commands.empty()) std::memcpy(block.data() + cmdbase, commands.data(), 4 * commands.size());

    // The block is complete before the cache is asked for room, and no check that can fail lies
    // between the allocation and the copy.
    void *dest = Cache_Alloc(&model->cache, (int)total, loadname);
    std::memcpy(dest, block.data(), block.size());
}

// Gives an empty string for other model kinds and for frames out of range. The name returned lies
// inside the cache block, so it is good only while that block stays in place. A group counts as
// one frame.
const char *Mod_AliasFrameName(Model *model, int frame) {
    if (!model || model->type != mod_alias || model->aliasformat != 1) return "";
    const AliasHeader *h = static_cast<const AliasHeader *>(Mod_Extradata(model));
    if (frame < 0 || frame >= h->numframes) return "";
    return h->frames[frame].name;
}

// ---------------------------------------------------------------------------------------------
// The model-name table

namespace {

// What a model's name decides about its drawing. With prefix set, the name need only begin with
// the text; otherwise it must match exactly, including case.
struct NameRule {
    const char *name;
    bool prefix;
    float glowsize;
    float glow[3];
    int noshadow, fullbright, drawbody, effectkind, effectparam, fxsubkind;
};

// The combined result for every name: an exact name wins, then the longest matching prefix.
const NameRule kNameRules[] = {
    {"progs/bigflare.spr", false, 40, {0.7f, 0.7f, 0.7f}, 0, 0, 1, 0, 0, 0},
    {"progs/flare.spr", false, 40, {0.7f, 0.7f, 0.7f}, 0, 0, 1, 0, 0, 0},
    {"progs/bolt.mdl", false, 24, {0.2f, 0.06f, 0.06f}, 1, 1, 1, 3, 10, 0},
    {"progs/bolt2.mdl", false, 24, {0.06f, 0.06f, 0.2f}, 1, 1, 1, 17, 0, 0},
    {"progs/bolt3.mdl", false, 24, {0.06f, 0.06f, 0.2f}, 1, 1, 1, 0, 0, 0},
    {"progs/bolt", true, 24, {0, 0, 0}, 1, 1, 1, 0, 0, 0},
    {"progs/boss.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 0, 0, 0},
    {"progs/oldone.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 0, 0, 0},
    {"progs/grenade.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 0, 0, 0},
    {"progs/zom_gib.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 0, 0, 0},
    {"progs/h_", true, 0, {0, 0, 0}, 1, 0, 1, 0, 0, 0},
    {"progs/v_", true, 0, {0, 0, 0}, 1, 0, 1, 0, 0, 0},
    {"progs/candle", true, 0, {0, 0, 0}, 0, 0, 1, 25, 0, 0},
    {"progs/lantern", true, 0, {0, 0, 0}, 0, 0, 1, 25, 0, 0},
    {"progs/player.mdl", false, 0, {0, 0, 0}, 0, 0, 1, 27, 0, 0},
    {"progs/soldier.mdl", false, 0, {0, 0, 0}, 0, 0, 1, 27, 0, 1},
    {"progs/enforcer.mdl", false, 0, {0, 0, 0}, 0, 0, 1, 27, 0, 2},
    {"progs/demon.mdl", false, 0, {0, 0, 0}, 0, 0, 1, 27, 0, 3},
    {"progs/ogre.mdl", false, 0, {0, 0, 0}, 0, 0, 1, 27, 0, 4},
    {"progs/knight.mdl", false, 0, {0, 0, 0}, 0, 0, 1, 27, 0, 5},
    {"progs/shambler.mdl", false, 0, {0, 0, 0}, 0, 0, 1, 27, 0, 6},
    {"progs/fire", true, 0, {0, 0, 0}, 1, 0, 1, 2, 0, 0},
    {"progs/fire2", true, 0, {0, 0, 0}, 1, 0, 1, 4, 90, 0},
    {"progs/flame", true, 0, {0, 0, 0}, 1, 1, 1, 2, 0, 0},
    {"progs/flame2", true, 0, {0, 0, 0}, 1, 1, 1, 4, 90, 0},
    {"progs/floater.mdl", false, 94, {0.06f, 0.06f, 0.2f}, 0, 0, 1, 6, 0, 0},
    {"progs/fx_enginefire.mdl", false, 30, {0.2f, 0.06f, 0.06f}, 1, 0, 0, 8, 0, 0},
    {"progs/fx_ffire.mdl", false, 30, {0.2f, 0.06f, 0.06f}, 1, 0, 0, 8, 0, 0},
    {"progs/fx_enginefire2.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 9, 0, 0},
    {"progs/fx_fflux.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 9, 0, 0},
    {"progs/fx_bigfire.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 10, 0, 0},
    {"progs/fx_bfire.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 10, 0, 0},
    {"progs/fx_fireblue.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 6, 0, 0},
    {"progs/fx_fblue.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 6, 0, 0},
    {"progs/fx_fogmaker.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 11, 0, 0},
    {"progs/fx_fm.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 11, 0, 0},
    {"progs/fx_fogmakerlite.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 12, 0, 0},
    {"progs/fx_fmlit.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 12, 0, 0},
    {"progs/fx_waterfall.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 13, 0, 0},
    {"progs/fx_wfall.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 13, 0, 0},
    {"progs/fx_sparkshower.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 14, 0, 0},
    {"progs/fx_sprks.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 14, 0, 0},
    {"progs/fx_alien.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 16, 0, 0},
    {"progs/fx_sun.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 18, 0, 0},
    {"progs/fx_lux.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 21, 0, 0},
    {"progs/fx_glow.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 22, 0, 0},
    {"progs/fx_laserbeam.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 26, 0, 0},
    {"progs/fx_glare.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 39, 0, 0},
    {"progs/fx_vore.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 33, 0, 0},
    {"progs/fx_light.mdl", false, 0, {0, 0, 0}, 1, 0, 0, 34, 0, 0},
    {"progs/fx_", true, 0, {0, 0, 0}, 1, 0, 0, 0, 0, 0},
    {"progs/gexp.mdl", false, 20, {0.7f, 0.49f, 0.28f}, 1, 1, 1, 0, 0, 0},
    {"progs/gib", true, 0, {0, 0, 0}, 1, 0, 1, 23, 0, 0},
    {"progs/glow_", true, 24, {0, 0, 0}, 0, 0, 1, 15, 0, 0},
    {"progs/grx_", true, 0, {0, 0, 0}, 0, 0, 1, 24, 0, 0},
    {"progs/k_spike.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 3, 40, 0},
    {"progs/laser.mdl", false, 24, {0.2f, 0.06f, 0.06f}, 1, 1, 1, 19, 0, 0},
    {"progs/lavaball.mdl", false, 0, {0, 0, 0}, 1, 1, 1, 9, 220, 0},
    {"progs/missile.mdl", false, 6, {0.7f, 0.49f, 0.28f}, 1, 0, 1, 1, 0, 0},
    {"progs/multimisil.mdl", false, 6, {0, 0, 0}, 0, 0, 1, 7, 0, 0},
    {"progs/plasma.mdl", false, 6, {0, 0.7f, 0}, 0, 0, 1, 0, 0, 0},
    {"progs/quaddama.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 0, 90, 0},
    {"progs/s_explod.spr", false, 0, {0, 0, 0}, 1, 0, 1, 38, 10, 0},
    {"progs/s_light.spr", false, 20, {0.8f, 0.8f, 0.8f}, 1, 0, 1, 19, 100, 0},
    {"progs/spike.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 20, 0, 0},
    {"progs/s_spike.mdl", false, 0, {0, 0, 0}, 1, 0, 1, 20, 0, 0},
    {"progs/star2.mdl", false, 10, {0.06f, 0.06f, 0.2f}, 1, 0, 1, 6, 0, 0},
    {"progs/v_spike.mdl", false, 10, {0.8f, 0.2f, 0.8f}, 1, 0, 1, 6, 0, 0},
};
// The result for names without a rule: everything off except the body, which is drawn.
const NameRule kOtherNames = {"", false, 0, {0, 0, 0}, 0, 0, 1, 0, 0, 0};

} // namespace

// Writes every property on each call, so nothing remains from an earlier name in a reused record.
void Mod_SetNameProperties(Model *model) {
    const NameRule *rule = &kOtherNames;
    size_t longest = 0;
    for (const NameRule &r : kNameRules) {
        const size_t len = std::strlen(r.name);
        if (!r.prefix) {
            if (!std::strcmp(model->name, r.name)) {
                // An exact match ends the search and overrides a prefix found earlier:
                // "progs/v_spike.mdl" first meets "progs/v_" but keeps its own row.
                rule = &r;
                break;
            }
        } else if (len > longest && !std::strncmp(model->name, r.name, len)) {
            // The longest prefix wins wherever it stands in the table: "progs/flame2.mdl" matches
            // "progs/flame" with 11 characters and "progs/flame2" with 12, and takes the second.
            // Rows can therefore be added in any order.
            longest = len;
            rule = &r;
        }
    }
    model->glowsize = rule->glowsize;
    for (int k = 0; k < 3; k++)
        model->glowcolor[k] = rule->glow[k];
    model->noshadow = rule->noshadow;
    model->fullbright = rule->fullbright;
    model->drawbody = rule->drawbody;
    model->effectkind = rule->effectkind;
    model->effectparam = rule->effectparam;
    model->fxsubkind = rule->fxsubkind;
}
