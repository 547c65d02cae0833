// The end-of-frame step: frag broadcasts, each spawned client's datagram with its own state and the
// delta-compressed updates of the entities it can see, reliable messages, keepalives; sounds and
// particles into the broadcast datagram.
#include "core.h"
#include "server.h"
#include "core/localclient.h"
#include "net.h"
#include "model/model.h"

#include <cmath>
#include <cstring>

namespace {

// Bytes of the broadcast datagram after which sounds and particles are not added.
constexpr int DATAGRAM_FULL = 7984;

// The merged visibility row of the last viewpoint asked for, one bit per leaf.
// SV_BuildViewVisibility hands out a pointer to this one buffer, so a row must be used up before
// the next call overwrites it.
byte sv_fatpvs[MOD_VISROW_BYTES];
int sv_fatbytes;

PrWord *Vars(edict *e) {
    return ED_Vars(e);
}

// An entity value read from a field: the edict when it names one, else null.
edict *EdictFromValue(int32_t value) {
    // A value is a byte offset from the first edict, so it must be a positive multiple of the
    // stride: with a stride of 600, 1800 names edict 3 and 1801 names none. Offset 0, the world,
    // also gives null, which SV_WritePlayerState turns back into edict 0.
    if (!sv.edicts || pr_edictstride <= 0 || value <= 0 || value % pr_edictstride) return nullptr;
    int n = value / pr_edictstride;
    if (n >= sv.num_edicts) return nullptr;
    return EDICT_NUM(n);
}

// An offset of 0 means that the program lacks the field, and the caller's default is used. Offsets
// are in bytes while v is indexed in 4-byte words, hence the division.
float ExtField(const PrWord *v, int byteOffset, float missing) {
    return byteOffset ? v[byteOffset / 4].f : missing;
}

// Walks down to the leaves near the point and ORs their rows into sv_fatpvs. A point within 8
// units of a splitting plane goes down both sides: at distance 5 both children are visited, at 20
// just the front one. Entities across a close boundary thus stay visible when the eye is almost on
// it.
void AddVisibility(MapNode *node, const vec3_t point) {
    Model *world = sv.worldmodel;
    for (;;) {
        // Negative contents mark a leaf, so this test must come before the plane and children are
        // read.
        if (node->contents < 0) {
            if (node->contents == CONTENTS_SOLID) return;
            MapLeaf *leaf = reinterpret_cast<MapLeaf *>(node);
            const byte *row = leaf == world->leaves ? mod_novis : Mod_ExpandVisRow(leaf->visrow, world);
            for (int i = 0; i < sv_fatbytes; i++)
                sv_fatpvs[i] |= row[i];
            return;
        }
        const MapPlane *plane = node->plane;
        float d = DotProduct(point, plane->normal) - plane->dist;
        if (d > 8)
            node = node->children[0];
        else if (d < -8)
            node = node->children[1];
        else {
            AddVisibility(node->children[0], point);
            node = node->children[1];
        }
    }
}

bool SkippedWhenFull(edict *ent) {
    PrWord *v = Vars(ent);
    if (!strcmp(PR_GetString(v[EV_CLASSNAME].i), "spike")) return true;
    const char *model = PR_GetString(v[EV_MODEL].i);
    return !strncmp(model, "progs/zom", 9) || !strncmp(model, "progs/gib", 9);
}

// SV_SendClientFrame and SV_SendKeepaliveNop treat a null or closed socket as a failed send and
// remove the client; the reliable pass merely skips it.
bool CanReach(const zsocket *s) {
    return s && !s->disconnected;
}

// An overflowed reliable message is lost as a whole. A disconnect sent on its own, unreliably (a
// reliable message may still be waiting for its acknowledgement), tells the client that its game has
// ended instead of leaving it on a frozen world until its own timeout.
void SendOverflowDisconnect(ServerClient *client) {
    SZ_Clear(&client->message);
    client->cuts.count = 0;
    if (!CanReach(client->netconnection)) return;
    byte data[4];
    sizebuf msg = {};
    msg.data = data;
    msg.maxsize = sizeof data;
    MSG_PutByte(&msg, svc_disconnect);
    NET_SendUnreliable(client->netconnection, &msg);
}

} // namespace

// Coordinates alternate with angles, axis by axis, and the four leading values get one byte each;
// a reader has to follow exactly this order.
void SV_WriteBaselineBody(sizebuf *msg, int modelindex, int frame, int colormap, int skin,
                          const vec3_t origin, const vec3_t angles) {
    MSG_PutByte(msg, modelindex);
    MSG_PutByte(msg, frame);
    MSG_PutByte(msg, colormap);
    MSG_PutByte(msg, skin);
    for (int i = 0; i < 3; i++) {
        MSG_PutCoord(msg, origin[i]);
        MSG_PutAngle(msg, angles[i]);
    }
}

byte *SV_BuildViewVisibility(const vec3_t point) {
    Model *world = sv.worldmodel;
    // 100 leaves give 131 >> 3 = 16 bytes, or 128 bits. GatherVisCandidates works out its size in
    // the same way, and the two must stay in step.
    sv_fatbytes = (world ? world->numleaves + 31 : 0) >> 3;
    if (sv_fatbytes > MOD_VISROW_BYTES - 1) sv_fatbytes = MOD_VISROW_BYTES - 1;
    memset(sv_fatpvs, 0, sizeof sv_fatpvs);
    if (world && world->nodes && world->numnodes > 0) AddVisibility(world->nodes, point);
    return sv_fatpvs;
}

// Arguments out of range are fatal, a nearly full datagram drops the sound silently, and an
// unknown sample is reported and dropped. The position sent is the centre of the entity's box, not
// its origin.
void SV_StartSound(edict *entity, int channel, const char *sample, int volume, float attenuation) {
    if (volume < 0 || volume > 255) Sys_FatalError("SV_StartSound: volume = %i", volume);
    if (attenuation < 0 || attenuation > 4) Sys_FatalError("SV_StartSound: attenuation = %f", attenuation);
    if (channel < 0 || channel > 7) Sys_FatalError("SV_StartSound: channel = %i", channel);
    if (sv.datagram.cursize > DATAGRAM_FULL) return;

    // Slot 0 is skipped and the first empty name ends the list. The search stops on a match, on an
    // empty slot or at SV_MAX_SOUNDS; the last two mean that the sample was not found.
    int index;
    for (index = 1; index < SV_MAX_SOUNDS && sv.sound_precache[index][0]; index++)
        if (!strcmp(sample, sv.sound_precache[index])) break;
    if (index == SV_MAX_SOUNDS || !sv.sound_precache[index][0]) {
        Con_PrintFormatted("SV_StartSound: %s not precacheed\n", sample);
        return;
    }
    int ent = NUM_FOR_EDICT(entity);
    // Volume 255 and attenuation 1 are left out, and the mask tells the reader which of the two
    // bytes follow. Attenuation travels in 64ths, so 0.5 is sent as 32.
    int mask = 0;
    if (volume != 255) mask |= 1;
    if (attenuation != 1.0f) mask |= 2;

    MSG_PutByte(&sv.datagram, svc_sound);
    MSG_PutByte(&sv.datagram, mask);
    if (mask & 1) MSG_PutByte(&sv.datagram, volume);
    if (mask & 2) MSG_PutByte(&sv.datagram, Q_FloatToInt(attenuation * 64));
    // Entity and channel share one short: the channel takes the low three bits, so entity 10 on
    // channel 3 is 83. A channel above 7 would spill into the entity number.
    MSG_PutShort(&sv.datagram, ent * 8 + channel);
    MSG_PutByte(&sv.datagram, index);
    PrWord *v = Vars(entity);
    for (int i = 0; i < 3; i++)
        MSG_PutCoord(&sv.datagram, v[EV_ORIGIN + i].f + 0.5f * (v[SVF_MINS + i].f + v[SVF_MAXS + i].f));
}

void SV_QueueParticle(const vec3_t origin, const vec3_t dir, int color, int count) {
    if (sv.datagram.cursize > DATAGRAM_FULL) return;
    MSG_PutByte(&sv.datagram, svc_particle);
    for (int i = 0; i < 3; i++)
        MSG_PutCoord(&sv.datagram, origin[i]);
    for (int i = 0; i < 3; i++) {
        // Directions travel in sixteenths in one signed byte: 0.5 becomes 8, while 10 would be 160
        // and is held at 127. Unclamped, 160 would wrap to a negative number and point the other
        // way.
        int d = Q_FloatToInt(dir[i] * 16);
        if (d > 127) d = 127;
        if (d < -128) d = -128;
        MSG_PutChar(&sv.datagram, d);
    }
    MSG_PutByte(&sv.datagram, count);
    MSG_PutByte(&sv.datagram, color);
}

void SV_ShowEntityBox(edict *ent) {
    PrWord *v = Vars(ent);
    const float *lo = &v[EV_ABSMIN].f, *hi = &v[EV_ABSMAX].f;
    vec3_t c[8];
    // The three bits of a corner's index choose high or low on x, y and z: corner 5, binary 101,
    // is high x, low y, high z. The edges below join corners whose indexes differ in one bit.
    for (int i = 0; i < 8; i++) {
        c[i][0] = (i & 1) ? hi[0] : lo[0];
        c[i][1] = (i & 2) ? hi[1] : lo[1];
        c[i][2] = (i & 4) ? hi[2] : lo[2];
    }
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (auto &e : edges)
        LC_RedLine(c[e[0]], c[e[1]]);
}

// Compares the entity with its baseline, collects a flag for each field to send, then writes the
// flags, the number and the values. Returns 1 when the update was added and 0 when msg lacks room,
// in which case msg is unchanged.
int SV_WriteEntityUpdate(sizebuf *msg, edict *ent, int number) {
    PrWord *v = Vars(ent);
    uint32_t bits = 0;
    for (int i = 0; i < 3; i++) {
        // Measured against the baseline and not against the last update, so slow drift adds up and
        // is sent once it passes 0.1 units.
        float miss = v[EV_ORIGIN + i].f - ent->baseline.origin[i];
        if (miss < -0.1f || miss > 0.1f) bits |= U_ORIGIN1 << i;
    }
    if (v[EV_ANGLES].f != ent->baseline.angles[0]) bits |= U_ANGLE1;
    if (v[EV_ANGLES + 1].f != ent->baseline.angles[1]) bits |= U_ANGLE2;
    if (v[EV_ANGLES + 2].f != ent->baseline.angles[2]) bits |= U_ANGLE3;
    if (v[EV_MOVETYPE].f == (float)MOVETYPE_STEP) bits |= U_NOLERP;
    int colormap = Q_FloatToInt(v[EV_COLORMAP].f);
    int skin = Q_FloatToInt(v[EV_SKIN].f);
    int frame = Q_FloatToInt(v[EV_FRAME].f);
    int effects = Q_FloatToInt(v[EV_EFFECTS].f);
    int modelindex = Q_FloatToInt(v[EV_MODELINDEX].f);
    if (ent->baseline.colormap != colormap) bits |= U_COLORMAP;
    if (ent->baseline.skin != skin) bits |= U_SKIN;
    if (ent->baseline.frame != frame) bits |= U_FRAME;
    if (ent->baseline.effects != effects) bits |= U_EFFECTS;
    if (ent->baseline.modelindex != modelindex) bits |= U_MODEL;

    float alpha = ExtField(v, pr_ext.alpha, 1);
    // A nonzero renderamt overrides alpha: 51 gives 51 / 255 = 0.2.
    if (pr_ext.renderamt && v[pr_ext.renderamt / 4].f != 0) alpha = v[pr_ext.renderamt / 4].f / 255;
    float scale = ExtField(v, pr_ext.scale, 1);
    if (scale > 4) scale = 4;
    float glowsize = ExtField(v, pr_ext.glow_size, 0);
    if (glowsize > 1024) glowsize = 1024;
    float glowred = ExtField(v, pr_ext.glow_red, 0);
    float glowgreen = ExtField(v, pr_ext.glow_green, 0);
    float glowblue = ExtField(v, pr_ext.glow_blue, 0);
    // These fields have no baseline and are tested against fixed limits. With the defaults, alpha
    // 1 is left out, while scale 1 and glow size 0 pass and are sent.
    if (alpha < 1) bits |= U_ALPHA;
    if (scale > 0) bits |= U_SCALE;
    if (glowsize >= 0) bits |= U_GLOWSIZE | U_GLOWRED | U_GLOWGREEN | U_GLOWBLUE;

    // The frame goes out in two bytes with a flag each. Against a baseline of 0, frame 300 sends
    // 44 under U_FRAME and 1 under U_FRAME2.
    if (((frame >> 8) & 0xff) != ((ent->baseline.frame >> 8) & 0xff)) bits |= U_FRAME2;
    if (number >= 256) bits |= U_LONGENTITY;
    bits |= U_SIGNAL;
    // These two tests look at the finished set of flags, so a new flag must be added above them. A
    // flag in the third byte also makes the value at least 0x100, so the second byte is announced
    // too.
    if (bits >= 0x100) bits |= U_MOREBITS;
    if (bits >= 0x10000) bits |= U_EXTEND1;

    // Built apart first, so that an update is written whole or not at all.
    byte data[64];
    sizebuf u = {};
    u.data = data;
    u.maxsize = sizeof data;
    MSG_PutByte(&u, (int)(bits & 0xff));
    if (bits & U_MOREBITS) MSG_PutByte(&u, (int)((bits >> 8) & 0xff));
    if (bits & U_EXTEND1) MSG_PutByte(&u, (int)((bits >> 16) & 0xff));
    if (bits & U_EXTEND2) MSG_PutByte(&u, (int)((bits >> 24) & 0xff));
    if (bits & U_LONGENTITY)
        MSG_PutShort(&u, number);
    else
        MSG_PutByte(&u, number);
    // The reader finds the values purely from the flags and this fixed order, with origin and
    // angle alternating by axis. Moving a line here would garble the rest of the message.
    if (bits & U_MODEL) MSG_PutByte(&u, modelindex);
    if (bits & U_FRAME) MSG_PutByte(&u, frame & 0xff);
    if (bits & U_COLORMAP) MSG_PutByte(&u, colormap);
    if (bits & U_SKIN) MSG_PutByte(&u, skin);
    if (bits & U_EFFECTS) MSG_PutByte(&u, effects);
    if (bits & U_ORIGIN1) MSG_PutCoord(&u, v[EV_ORIGIN].f);
    if (bits & U_ANGLE1) MSG_PutAngle(&u, v[EV_ANGLES].f);
    if (bits & U_ORIGIN2) MSG_PutCoord(&u, v[EV_ORIGIN + 1].f);
    if (bits & U_ANGLE2) MSG_PutAngle(&u, v[EV_ANGLES + 1].f);
    if (bits & U_ORIGIN3) MSG_PutCoord(&u, v[EV_ORIGIN + 2].f);
    if (bits & U_ANGLE3) MSG_PutAngle(&u, v[EV_ANGLES + 2].f);
    if (bits & U_ALPHA) MSG_PutFloat(&u, alpha);
    if (bits & U_SCALE) MSG_PutFloat(&u, scale);
    if (bits & U_GLOWSIZE) MSG_PutFloat(&u, glowsize);
    if (bits & U_GLOWRED) MSG_PutFloat(&u, glowred);
    if (bits & U_GLOWGREEN) MSG_PutFloat(&u, glowgreen);
    if (bits & U_GLOWBLUE) MSG_PutFloat(&u, glowblue);
    if (bits & U_FRAME2) MSG_PutByte(&u, (frame >> 8) & 0xff);

    if (msg->maxsize - msg->cursize < u.cursize) return 0;
    SZ_Append(msg, data, u.cursize);
    return 1;
}

namespace {

// Which edicts stand in each leaf, gathered once per frame for all clients: a client then visits only
// the leaves its row shows and the edicts listed there, instead of reading one edict record per
// entity (some hundreds of them, which no longer stay in the cache from one client to the next).
// Nothing in the sending of the clients' frames links, unlinks or frees an edict. An entity touching
// many leaves (a long door, a lift shaft) would fill the lists: it is tested leaf by leaf instead.
constexpr int LISTED_LEAFS = 8;
constexpr int ROW_BITS = (MOD_VISROW_BYTES - 1) * 8;
int sv_leafstart[ROW_BITS + 1]; // edicts of leaf l: sv_leafedicts[start[l] .. start[l + 1])
// An edict is entered at most LISTED_LEAFS times, so this size cannot be exceeded. The 16-bit
// entries need MAX_EDICTS to stay within 65536.
uint16_t sv_leafedicts[MAX_EDICTS * LISTED_LEAFS];
uint16_t sv_spreadedicts[MAX_EDICTS]; // edicts touching more leaves than are listed
int sv_numspread;
int sv_listedbits;         // leaves with a list: the bits of a visibility row
bool sv_picturemodels;     // a precached model is a picture, which alone is sent without a visible leaf
bool sv_candidatescurrent; // set while the end of the frame sends the clients' frames

// Builds the lists as a snapshot, so it has to run again after edicts have moved.
// SV_FlushClientMessages runs it once for all clients; SV_WriteEntityUpdates runs it itself when
// called outside that pass.
void GatherVisCandidates() {
    sv_picturemodels = false;
    for (int i = 1; i < SV_MAX_MODELS && !sv_picturemodels; i++)
        sv_picturemodels = sv.models[i] && sv.models[i]->type == mod_picture;
    int bytes = (sv.worldmodel ? sv.worldmodel->numleaves + 31 : 0) >> 3;
    if (bytes > MOD_VISROW_BYTES - 1) bytes = MOD_VISROW_BYTES - 1;
    const int leaves = bytes * 8;
    sv_listedbits = leaves;
    sv_numspread = 0;
    std::memset(sv_leafstart, 0, sizeof(int) * (size_t)(leaves + 1));
    const int count = sv.num_edicts < MAX_EDICTS ? sv.num_edicts : MAX_EDICTS;
    // Counted, then placed: each leaf's edicts in number order.
    for (int e = 1; e < count; e++) {
        const edict *ent = sv.edicts + e;
        if (ent->free || ent->num_leafs <= 0) continue;
        if (ent->num_leafs > LISTED_LEAFS) {
            sv_spreadedicts[sv_numspread++] = (uint16_t)e;
            continue;
        }
        // Counts go one slot up, at leaf + 1, so that the running sum below turns them into
        // starts. If leaves 0, 1 and 2 hold 2, 0 and 1 edicts, the array goes from 0 2 0 1 to 0 2
        // 2 3, and leaf 1 is the empty range from 2 to 2.
        for (int i = 0; i < ent->num_leafs; i++)
            if (ent->leafnums[i] < leaves) sv_leafstart[ent->leafnums[i] + 1]++;
    }
    for (int l = 0; l < leaves; l++)
        sv_leafstart[l + 1] += sv_leafstart[l];
    static int fill[ROW_BITS];
    // The copy moves forward as edicts are placed, while sv_leafstart keeps the starts for the
    // readers.
    std::memcpy(fill, sv_leafstart, sizeof(int) * (size_t)leaves);
    for (int e = 1; e < count; e++) {
        const edict *ent = sv.edicts + e;
        // This must skip the same edicts and leaves as the counting pass, or entries would run
        // into the next leaf's range.
        if (ent->free || ent->num_leafs <= 0 || ent->num_leafs > LISTED_LEAFS) continue;
        for (int i = 0; i < ent->num_leafs; i++)
            if (ent->leafnums[i] < leaves) sv_leafedicts[fill[ent->leafnums[i]]++] = (uint16_t)e;
    }
}

// Leaf 13 is bit 5 of byte 1. A leaf past the end of the row counts as unseen, and its byte is not
// read.
inline bool RowHas(const byte *row, int rowbits, int leaf) {
    return leaf < rowbits && (row[leaf >> 3] & (1 << (leaf & 7)));
}

bool LeafVisible(const edict *ent, const byte *row, int rowbits) {
    for (int i = 0; i < ent->num_leafs; i++)
        if (RowHas(row, rowbits, ent->leafnums[i])) return true;
    return false;
}

// The tests on the program's fields that every entity but the client's own passes before it is sent,
// visibility apart.
bool SentToClient(const PrWord *v, int32_t clientValue) {
    if (!Q_FloatToInt(v[EV_MODELINDEX].f)) return false;
    // Both fields hold an edict value. The first hides the entity from that one client; the
    // second, when not 0, hides it from all others. A field the program lacks has offset 0 and its
    // test is skipped.
    if (pr_ext.nodrawtoclient && v[pr_ext.nodrawtoclient / 4].i == clientValue) return false;
    if (pr_ext.drawonlytoclient && v[pr_ext.drawonlytoclient / 4].i &&
        v[pr_ext.drawonlytoclient / 4].i != clientValue)
        return false;
    return PR_GetString(v[EV_MODEL].i)[0] != 0;
}

bool IsPictureModel(int modelindex) {
    return modelindex > 0 && modelindex < SV_MAX_MODELS && sv.models[modelindex] &&
           sv.models[modelindex]->type == mod_picture;
}

// Writes one entity's update; false when the walk ends because the message is full.
bool EmitUpdate(sizebuf *msg, edict *ent, int number) {
    static CvarRef showbbox{"mod_showbbox", 0}; // the renderer's
    if (showbbox.get()) SV_ShowEntityBox(ent);
    if (SV_WriteEntityUpdate(msg, ent, number)) return true;
    Con_PrintFormatted("packet overflow\n");
    // A skippable entity is left out and the walk goes on, so a later, smaller update may still
    // fit. Another entity that does not fit ends the walk, and those with higher numbers are
    // missing from this frame.
    if (SkippedWhenFull(ent)) return true;
    if (msg->maxsize - msg->cursize < 8) Con_PrintFormatted("packet overflow..heavy level\n");
    return false;
}

} // namespace

void SV_WriteEntityUpdates(sizebuf *msg, edict *clent) {
    PrWord *cv = Vars(clent);
    vec3_t eye = {cv[EV_ORIGIN].f + cv[SVF_VIEW_OFS].f, cv[EV_ORIGIN + 1].f + cv[SVF_VIEW_OFS + 1].f,
                  cv[EV_ORIGIN + 2].f + cv[SVF_VIEW_OFS + 2].f};
    const byte *pvs = SV_BuildViewVisibility(eye);
    const int rowbits = sv_fatbytes * 8;
    const int32_t clientValue = EDICT_TO_PROG(clent);
    const int own = NUM_FOR_EDICT(clent);
    // Outside the end-of-frame pass the lists may describe old positions, so they are rebuilt for
    // this call.
    if (!sv_candidatescurrent) GatherVisCandidates();

    if (sv_picturemodels) {
        // A picture model is sent without a visible leaf: every edict's model index is read.
        for (int e = 1; e < sv.num_edicts; e++) {
            edict *ent = sv.edicts + e;
            if (ent != clent) {
                if (ent->free) continue;
                const PrWord *v = Vars(ent);
                if (!SentToClient(v, clientValue)) continue;
                if (!IsPictureModel(Q_FloatToInt(v[EV_MODELINDEX].f)) && !LeafVisible(ent, pvs, rowbits))
                    continue;
            }
            if (!EmitUpdate(msg, ent, e)) return;
        }
        return;
    }

    // The edicts in the leaves the row shows, marked once each and then sent in number order; the
    // client's own entity is always sent, in its place among the others.
    static uint64_t marked[MAX_EDICTS / 64];
    const int count = sv.num_edicts < MAX_EDICTS ? sv.num_edicts : MAX_EDICTS;
    const int words = (count + 63) / 64;
    std::memset(marked, 0, sizeof(uint64_t) * (size_t)words);
    const int leaves = rowbits < sv_listedbits ? rowbits : sv_listedbits;
    // Takes the row 64 leaves at a time. On a little-endian machine bit n of the word is leaf base
    // + n, so the lowest set bit names a leaf directly, and w &= w - 1 then clears it.
    for (int base = 0; base < leaves; base += 64) {
        uint64_t w = 0;
        std::memcpy(&w, pvs + base / 8, 8);
        // Drops bits past the row. With 224 bits and base 192, 32 are left, and the shift by 32
        // keeps the low 32. The loop condition keeps the difference at 1 or more, so the shift
        // stays below 64.
        if (leaves - base < 64) w &= ~0ull >> (64 - (leaves - base));
        for (; w; w &= w - 1) {
            const int leaf = base + __builtin_ctzll(w);
            for (int i = sv_leafstart[leaf]; i < sv_leafstart[leaf + 1]; i++)
                marked[sv_leafedicts[i] >> 6] |= 1ull << (sv_leafedicts[i] & 63);
        }
    }
    for (int i = 0; i < sv_numspread; i++) {
        const int e = sv_spreadedicts[i];
        if (LeafVisible(sv.edicts + e, pvs, rowbits)) marked[e >> 6] |= 1ull << (e & 63);
    }
    if (own >= 1 && own < count) marked[own >> 6] |= 1ull << (own & 63);
    // Words and bits are both taken in rising order, which gives the number order without a sort:
    // bit 5 of word 2 is edict 133.
    for (int k = 0; k < words; k++)
        for (uint64_t w = marked[k]; w; w &= w - 1) {
            const int e = k * 64 + __builtin_ctzll(w);
            edict *ent = sv.edicts + e;
            if (e != own && !SentToClient(Vars(ent), clientValue)) continue;
            if (!EmitUpdate(msg, ent, e)) return;
        }
}

// Besides writing the client's own state, this uses up one-shot fields: damage and fixangle are
// cleared as soon as they are written, so calling it twice for a frame would lose them from the
// second message.
void SV_WritePlayerState(sizebuf *msg, edict *ent) {
    PrWord *v = Vars(ent);
    if (v[SVF_DMG_TAKE].f || v[SVF_DMG_SAVE].f) {
        edict *other = EdictFromValue(v[SVF_DMG_INFLICTOR].i);
        if (!other) other = EDICT_NUM(0);
        PrWord *ov = Vars(other);
        MSG_PutByte(msg, svc_damage);
        MSG_PutByte(msg, Q_FloatToInt(v[SVF_DMG_SAVE].f));
        MSG_PutByte(msg, Q_FloatToInt(v[SVF_DMG_TAKE].f));
        for (int i = 0; i < 3; i++)
            MSG_PutCoord(msg, ov[EV_ORIGIN + i].f + 0.5f * (ov[SVF_MINS + i].f + ov[SVF_MAXS + i].f));
        v[SVF_DMG_TAKE].f = 0;
        v[SVF_DMG_SAVE].f = 0;
    }

    // SV_ComputeIdealPitch works on sv_player, so that is pointed at this client for the call and
    // then put back. It must run before the flags are chosen, as it may change SVF_IDEALPITCH.
    edict *savePlayer = sv_player;
    sv_player = ent;
    SV_ComputeIdealPitch();
    sv_player = savePlayer;

    if (v[SVF_FIXANGLE].f) {
        MSG_PutByte(msg, svc_setangle);
        for (int i = 0; i < 3; i++)
            MSG_PutAngle(msg, v[EV_ANGLES + i].f);
        v[SVF_FIXANGLE].f = 0;
    }

    int bits = 0;
    if (v[SVF_VIEW_OFS + 2].f != 22) bits |= SU_VIEWHEIGHT;
    if (v[SVF_IDEALPITCH].f) bits |= SU_IDEALPITCH;
    // The top of the item word carries extra flags: the low 9 bits of items2 land in bits 23 to
    // 31, or else the low 4 bits of serverflags in bits 28 to 31. Unsigned arithmetic keeps a
    // shift into bit 31 well defined.
    uint32_t items = (uint32_t)Q_FloatToInt(v[SVF_ITEMS].f);
    if (pr_ext.items2)
        items |= (uint32_t)Q_FloatToInt(v[pr_ext.items2 / 4].f) << 23;
    else
        items |= (uint32_t)Q_FloatToInt(pr_globals[GLOBAL_SERVERFLAGS].f) << 28;
    bits |= SU_ITEMS;
    if (Q_FloatToInt(v[SVF_FLAGS].f) & FL_ONGROUND) bits |= SU_ONGROUND;
    if (v[SVF_WATERLEVEL].f >= 2) bits |= SU_INWATER;
    for (int i = 0; i < 3; i++) {
        if (v[SVF_PUNCHANGLE + i].f) bits |= SU_PUNCH1 << i;
        if (v[SVF_VELOCITY + i].f) bits |= SU_VELOCITY1 << i;
    }
    if (v[SVF_WEAPONFRAME].f) bits |= SU_WEAPONFRAME;
    if (v[SVF_ARMORVALUE].f) bits |= SU_ARMOR;
    bits |= SU_WEAPON;

    MSG_PutByte(msg, svc_clientdata);
    MSG_PutShort(msg, bits);
    if (bits & SU_VIEWHEIGHT) MSG_PutChar(msg, Q_FloatToInt(v[SVF_VIEW_OFS + 2].f));
    if (bits & SU_IDEALPITCH) MSG_PutChar(msg, Q_FloatToInt(v[SVF_IDEALPITCH].f));
    for (int i = 0; i < 3; i++) {
        if (bits & (SU_PUNCH1 << i)) MSG_PutChar(msg, Q_FloatToInt(v[SVF_PUNCHANGLE + i].f));
        // Velocity is divided by 16 to fit a signed byte: 320 is sent as 20.
        if (bits & (SU_VELOCITY1 << i)) MSG_PutChar(msg, Q_FloatToInt(v[SVF_VELOCITY + i].f / 16));
    }
    MSG_PutLong(msg, (int)items);
    if (bits & SU_WEAPONFRAME) MSG_PutByte(msg, Q_FloatToInt(v[SVF_WEAPONFRAME].f));
    if (bits & SU_ARMOR) MSG_PutByte(msg, Q_FloatToInt(v[SVF_ARMORVALUE].f));
    MSG_PutByte(msg, SV_ModelIndex(PR_GetString(v[SVF_WEAPONMODEL].i)));
    MSG_PutShort(msg, Q_FloatToInt(v[EV_HEALTH].f));
    MSG_PutByte(msg, Q_FloatToInt(v[SVF_CURRENTAMMO].f));
    MSG_PutByte(msg, Q_FloatToInt(v[SVF_AMMO_SHELLS].f));
    MSG_PutByte(msg, Q_FloatToInt(v[SVF_AMMO_NAILS].f));
    MSG_PutByte(msg, Q_FloatToInt(v[SVF_AMMO_ROCKETS].f));
    MSG_PutByte(msg, Q_FloatToInt(v[SVF_AMMO_CELLS].f));
    int weapon = Q_FloatToInt(v[EV_WEAPON].f);
    if (com_standardGame) {
        MSG_PutByte(msg, weapon);
    } else {
        // The number of the lowest set bit; a weapon of 0 has none and is sent as 0.
        int bit = 0;
        // A weapon of 48, binary 110000, gives 4. A weapon of 1 gives 0, the same byte as no
        // weapon.
        for (int i = 0; i < 32; i++)
            if ((uint32_t)weapon & (1u << i)) {
                bit = i;
                break;
            }
        MSG_PutByte(msg, bit);
    }
}

void SV_BroadcastFragChanges() {
    if (sv.edicts) {
        for (int i = 0; i < svs.maxclients; i++) {
            ServerClient *c = &svs.clients[i];
            if (!c->edict) continue;
            int frags = Q_FloatToInt(Vars(c->edict)[SVF_FRAGS].f);
            if (frags == c->old_frags) continue;
            for (int j = 0; j < svs.maxclients; j++) {
                ServerClient *to = &svs.clients[j];
                if (!to->active) continue;
                SV_MarkClientCommand(to);
                MSG_PutByte(&to->message, svc_updatefrags);
                MSG_PutByte(&to->message, i);
                MSG_PutShort(&to->message, frags);
            }
            // Set after the inner loop, so the active clients have all been told before the score
            // counts as known.
            c->old_frags = frags;
        }
    }
    for (int j = 0; j < svs.maxclients; j++) {
        ServerClient *to = &svs.clients[j];
        if (!to->active || !sv.reliable_datagram.cursize) continue;
        SV_MarkClientCommand(to);
        SZ_Append(&to->message, sv.reliable_datagram.data, sv.reliable_datagram.cursize);
    }
    // Cleared even when no client is active, so that old broadcasts do not reach one who joins
    // later.
    SZ_Clear(&sv.reliable_datagram);
}

void SV_SendKeepaliveNop(ServerClient *client) {
    byte data[4];
    sizebuf msg = {};
    msg.data = data;
    msg.maxsize = sizeof data;
    MSG_PutChar(&msg, svc_nop);
    // SV_RemoveClient is not passed a client, so host_client has to name the right one before it
    // is called.
    host_client = client;
    if (!CanReach(client->netconnection) || NET_SendUnreliable(client->netconnection, &msg) == -1) {
        SV_RemoveClient(1);
        return;
    }
    // Restarts the five-second wait tested in SV_FlushClientMessages.
    client->last_message = host_realtime;
}

int SV_SendClientFrame(ServerClient *client) {
    byte data[8000];
    sizebuf msg = {};
    msg.data = data;
    msg.maxsize = sizeof data;
    MSG_PutByte(&msg, svc_time);
    MSG_PutFloat(&msg, (float)sv.time);
    SV_WritePlayerState(&msg, client->edict);
    SV_WriteEntityUpdates(&msg, client->edict);
    // Sounds and particles go in whole or not at all, and last, so state and entity updates have
    // first claim on the buffer. The test is strict: 7000 bytes plus 1000 is refused.
    if (msg.cursize + sv.datagram.cursize < msg.maxsize)
        SZ_Append(&msg, sv.datagram.data, sv.datagram.cursize);

    host_client = client;
    if (!CanReach(client->netconnection) || NET_SendUnreliable(client->netconnection, &msg) == -1) {
        SV_RemoveClient(1);
        return 0;
    }
    return 1;
}

// Queues frag changes first, so that they can leave with this frame's reliable messages, then
// sends the unreliable frames, and then the reliable messages.
void SV_FlushClientMessages() {
    if (!svs.clients) return;
    SV_BroadcastFragChanges();

    // A program error while sending leaves the candidates to be gathered afresh by the next caller.
    struct CandidatesMark {
        // Gathers before raising the flag, so an error during the gathering cannot leave
        // half-built lists marked as current.
        CandidatesMark() {
            if (sv.edicts) GatherVisCandidates();
            sv_candidatescurrent = sv.edicts != nullptr;
        }
        ~CandidatesMark() { sv_candidatescurrent = false; }
    };
    {
        CandidatesMark mark;
        for (int i = 0; i < svs.maxclients; i++) {
            ServerClient *c = &svs.clients[i];
            host_client = c;
            if (!c->active) continue;
            if (c->spawned) {
                if (!SV_SendClientFrame(c)) continue;
            } else if (!c->sendsignon) {
                if (host_realtime - c->last_message > 5) SV_SendKeepaliveNop(c);
            }
        }
    }

    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *c = &svs.clients[i];
        host_client = c;
        if (!c->active || !(c->spawned || c->sendsignon)) continue;
        if (c->message.overflowed) {
            // The disconnect goes out before the removal, while the client's connection can still
            // carry it.
            SendOverflowDisconnect(c);
            SV_RemoveClient(1);
            c->message.overflowed = 0;
            continue;
        }
        if (!c->message.cursize && !c->dropasap) continue;
        // A message that cannot go yet stays queued for a later frame. This also puts off the
        // removal of a client marked dropasap.
        if (!CanReach(c->netconnection) || !NET_ReadyToSend(c->netconnection)) continue;
        if (c->dropasap) {
            SV_RemoveClient(0);
            continue;
        }
        if (NET_SendMessageInPieces(c->netconnection, &c->message, &c->cuts) == -1) {
            SV_RemoveClient(1);
            continue;
        }
        // A message sent in pieces can take several frames, so the cuts and sendsignon are reset
        // once the buffer is empty and not before.
        if (!c->message.cursize) {
            c->cuts.count = 0;
            c->last_message = host_realtime;
            c->sendsignon = 0;
        }
    }

    if (sv.active && sv.edicts) SV_EdictFrameChecks();
}
