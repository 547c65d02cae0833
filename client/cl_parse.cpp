// The client's records and the parser that turns one server message into changes of them.
//
// Every value of a message is read before it is used; a read past the end of the message is
// reported as a bad message before any of the command's partial values is applied, and every
// number that indexes a table is checked against that table first.
#include "client.h"
#include "client/cl_demo.h"
#include "client/cl_input.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "audio.h"
#include "effects.h"
#include "render.h"
#include "model/model.h"
#include "render/vid.h"
#include "server.h"
#include "server/sv_main.h"

#include <cstring>
#include <string>

// Connection state that outlives a map: CL_ClearForNewMap zeroes all of cl but of cls it empties
// only the outgoing message. A value that must survive a new serverinfo therefore belongs here and
// not in cl.
ClientStatic cls;
ClientState cl;

// Slot 0 is the world and gets its model in ParseServerInfo. Higher slots come into use when
// CL_EntityNum raises cl.num_entities past them.
ClientEntity cl_entities[MAX_EDICTS_CL];
// CL_ClearForNewMap does not clear this table. Zeroing cl.num_statics makes the slots reusable, so
// ParseStatic has to write effects, alpha, scale and the like itself.
ClientEntity cl_static_entities[MAX_STATIC_ENTITIES];
ClientEntity cl_effect_entities[MAX_EFFECT_ENTITIES];
int cl_numeffects;
ClientEntity *cl_visedicts[MAX_VISEDICTS];
int cl_numvisedicts;
LightStyle cl_lightstyle[CL_MAX_LIGHTSTYLES];
DynamicLight cl_dlights[MAX_DLIGHTS];
// A fixed pool that CL_ClearForNewMap chains through entnext into one free list, with its head in
// cl.free_efrags.
EntityFragment cl_efrags[MAX_EFRAGS];
char cl_skyboxname[64];

// 1 prints each message's size, 2 prints a separator line for each message.
Cvar cl_shownet = {"cl_shownet", "0"};

namespace {

// Sound names from this length on are refused by the sound table.
constexpr size_t CL_MAX_SOUND_NAME = 255;

// Texture WADs named by a map's worldspawn live here.
constexpr const char *CL_TEXTURE_DIR = "textures";

// The keepalive keeps a copy of the message being parsed while it drains the connection.
byte keepalive_save[NET_MAXMESSAGE];
// Time of the last nop sent by CL_KeepaliveMessage, kept between calls so that loading many files
// does not send one per file.
double keepalive_lasttime;

// The readers only raise msg_badread and carry on, so a parser may read a whole group of values
// and check once. The check has to come before the first value is stored, and callers rely on
// Host_Error not returning.
void CheckRead() {
    if (msg_badread) Host_Error("CL_ParseServerMessage: Bad server message");
}

// The fallback applies only when no such cvar is registered; a cvar set to 0 yields 0.
float CvarValue(const char *name, float fallback) {
    Cvar *v = Cvar_Find(name);
    return v ? v->value : fallback;
}

// An unregistered name is skipped silently, so a map key for a setting that does not exist has no
// effect.
void SetCvarNumber(const char *name, float value) {
    if (!Cvar_Find(name)) return;
    char text[64];
    snprintf(text, sizeof text, "%f", value);
    Cvar_Set(name, text);
}

// Bounded copy that always ends the text.
void CopyText(char *dest, size_t size, const char *src) {
    // size must be at least 1, because size - 1 is unsigned and would wrap at 0. A 64-byte
    // destination keeps at most 63 characters and the terminator.
    size_t n = strlen(src);
    if (n > size - 1) n = size - 1;
    memcpy(dest, src, n);
    dest[n] = 0;
}

// May be null; CL_NewTranslation then builds an identity table instead of copying this one.
byte *BaseColormap() {
    return host_colormap;
}

// Holds a baseline between reading and storing, so that a message cut short changes no entity.
struct BaselineFields {
    int modelindex, frame, colormap, skin;
    vec3_t origin, angles;
};

// Coordinates and angles alternate in the message, axis by axis, so the two reads cannot be split
// into separate loops. The caller must run CheckRead before it uses the result.
void ReadBaseline(BaselineFields *b) {
    b->modelindex = MSG_GetByte();
    b->frame = MSG_GetByte();
    b->colormap = MSG_GetByte();
    b->skin = MSG_GetByte();
    for (int i = 0; i < 3; i++) {
        b->origin[i] = MSG_GetCoord();
        b->angles[i] = MSG_GetAngle();
    }
}

// The message carries no effects value, so es->effects keeps what it had.
void StoreBaseline(EntityState *es, const BaselineFields &b) {
    es->modelindex = b.modelindex;
    es->frame = b.frame;
    es->colormap = b.colormap;
    es->skin = b.skin;
    VectorCopy(b.origin, es->origin);
    VectorCopy(b.angles, es->angles);
}

// Null means either an index outside the table or a slot that holds no model. Slot 0 is such a
// slot, since ParseServerInfo fills the table from 1.
Model *PrecachedModel(int index) {
    if (index < 0 || index >= CL_MAX_MODELS) return nullptr;
    return cl.model_precache[index];
}

// ---- the commands with a payload of their own ----

void ParseStartSoundPacket() {
    // The mask tells which optional bytes follow. An absent volume means full volume, 255, and an
    // absent attenuation means 1.0. Attenuation is sent in 64ths, so a byte of 128 gives 2.0.
    int field_mask = MSG_GetByte();
    int volume = (field_mask & 1) ? MSG_GetByte() : 255;
    float attenuation = (field_mask & 2) ? MSG_GetByte() / 64.0f : 1.0f;
    int channel = MSG_GetShort();
    int sound_num = MSG_GetByte();
    vec3_t pos;
    for (int i = 0; i < 3; i++)
        pos[i] = MSG_GetCoord();
    CheckRead();
    // Entity and channel share one number, with the channel in the low three bits: 83 is entity
    // 10, channel 3. The entity has to be taken out before the mask overwrites channel.
    int ent = channel >> 3;
    channel &= 7;
    // The entity table has MAX_EDICTS_CL slots; a number outside it names no entity.
    if (ent < 0 || ent >= MAX_EDICTS_CL) Host_Error("CL_ParseStartSoundPacket: ent = %i", ent);
    // All bytes of the command are consumed by now, so dropping an unknown sound leaves the reader
    // at the next command.
    if (sound_num < 0 || sound_num >= CL_MAX_SOUNDS) return;
    S_StartChannelSound(channel, ent, cl.sound_precache[sound_num], pos, volume / 255.0f, attenuation);
}

// A field whose bit is clear takes its default and not its previous value: a message without 0x1
// puts the view height back to 22. Everything is read into locals first and reaches cl only after
// CheckRead.
void ParseClientdata(int bits) {
    int viewheight = (bits & 0x1) ? MSG_GetChar() : 22;
    int idealpitch = (bits & 0x2) ? MSG_GetChar() : 0;
    float punch[3], vel[3];
    // The masks shift with the axis: 0x4, 0x8, 0x10 for punch and 0x20, 0x40, 0x80 for velocity,
    // with the two interleaved in the message. Velocity travels in steps of 16, so a char of 20
    // means 320.
    for (int i = 0; i < 3; i++) {
        punch[i] = (bits & (0x4 << i)) ? (float)MSG_GetChar() : 0.0f;
        vel[i] = (bits & (0x20 << i)) ? MSG_GetChar() * 16.0f : 0.0f;
    }
    int items = MSG_GetLong();
    int weaponframe = (bits & 0x1000) ? MSG_GetByte() : 0;
    int armor = (bits & 0x2000) ? MSG_GetByte() : 0;
    int weapon = (bits & 0x4000) ? MSG_GetByte() : 0;
    int health = MSG_GetShort();
    int ammo = MSG_GetByte();
    int shells = MSG_GetByte();
    int nails = MSG_GetByte();
    int rockets = MSG_GetByte();
    int cells = MSG_GetByte();
    int active = MSG_GetByte();
    CheckRead();

    cl.viewheight = (float)viewheight;
    cl.idealpitch = (float)idealpitch;
    // The last velocity moves to slot 1 before slot 0 is overwritten, which keeps the two newest
    // values, as svc_time does for cl.mtime.
    VectorCopy(cl.mvelocity[0], cl.mvelocity[1]);
    for (int i = 0; i < 3; i++) {
        cl.punchangle[i] = punch[i];
        cl.mvelocity[0][i] = vel[i];
    }
    // Only bits that were clear and are now set get a pickup time: going from 1 to 5 stamps
    // item_gettime[2] alone. The comparison needs the old cl.items, so that is stored last.
    if (cl.items != items) {
        for (int j = 0; j < 32; j++)
            if ((items & (1u << j)) && !(cl.items & (1u << j))) cl.item_gettime[j] = (float)cl.time;
        cl.items = items;
    }
    cl.onground = (bits & 0x400) != 0;
    cl.inwater = (bits & 0x800) != 0;
    cl.stats[STAT_WEAPONFRAME] = weaponframe;
    cl.stats[STAT_ARMOR] = armor;
    if (cl.stats[STAT_WEAPON] != weapon) {
        cl.stats[STAT_WEAPON] = weapon;
        // Reached only when the server reports a different weapon, so a remembered impulse is not
        // run again for each message that repeats the same one.
        if (CvarValue("cl_autoswitch", 0) != 0 && in_rememberedImpulse) {
            char line[32];
            snprintf(line, sizeof line, "impulse %i\n", in_rememberedImpulse);
            Cmd_ExecuteText(src_command, line);
        }
    }
    // The triggers run on a change of health, not on every message.
    if (cl.stats[STAT_HEALTH] != health) {
        cl.stats[STAT_HEALTH] = health;
        CL_CheckHealthTriggers(health);
    }
    cl.stats[STAT_AMMO] = ammo;
    cl.stats[STAT_SHELLS] = shells;
    cl.stats[STAT_NAILS] = nails;
    cl.stats[STAT_ROCKETS] = rockets;
    cl.stats[STAT_CELLS] = cells;
    // In these two modes the byte is a bit number, so 5 becomes 32. A number of 32 or more becomes
    // 0, because shifting a 32-bit value that far is undefined. Otherwise the byte is stored as it
    // came.
    if (com_wayfar || com_sombrel)
        cl.stats[STAT_ACTIVEWEAPON] = active < 32 ? (int)(1u << active) : 0;
    else
        cl.stats[STAT_ACTIVEWEAPON] = active;
}

void ParseStatic(bool withAlpha) {
    BaselineFields b;
    ReadBaseline(&b);
    int alphabyte = withAlpha ? MSG_GetByte() : 0;
    CheckRead();
    // The count is raised only after the read and the capacity have been checked, so a failed
    // command does not use up a slot.
    if (cl.num_statics >= MAX_STATIC_ENTITIES) Host_Error("Too many static entities");
    ClientEntity *ent = &cl_static_entities[cl.num_statics++];
    StoreBaseline(&ent->baseline, b);
    ent->model = PrecachedModel(b.modelindex);
    ent->frame = b.frame;
    ent->colormap = BaseColormap();
    ent->skin = b.skin;
    ent->effects = 0;
    ent->effects2 = 0;
    ent->effects3 = 0;
    ent->alpha = 1.0f;
    ent->scale = 1.0f;
    if (withAlpha) VectorCopy(ent->origin, ent->trail_origins[0]);
    VectorCopy(b.origin, ent->origin);
    VectorCopy(b.angles, ent->angles);
    // For this kind of model a random yaw between 0 and 100 replaces the one sent. It must follow
    // the copy of b.angles, which would overwrite it.
    if (!withAlpha && ent->model && ent->model->effectkind == 24)
        ent->angles[1] = (Rand_Next() & 0x7fff) * 100.0f / 32767.0f;
    // A byte of 0 stands for opaque, not invisible: 0 and 255 both give 1.0, and 51 gives 0.2.
    if (withAlpha) ent->alpha = alphabyte == 0 ? 1.0f : alphabyte / 255.0f;
    // Attached last, once the model, origin and angles are in place.
    R_AttachEfrags(ent);
}

void ParseStaticSound() {
    vec3_t org;
    for (int i = 0; i < 3; i++)
        org[i] = MSG_GetCoord();
    int sound_num = MSG_GetByte();
    int vol = MSG_GetByte();
    int atten = MSG_GetByte();
    CheckRead();
    // Volume and attenuation are passed on as raw bytes here, unlike in ParseStartSoundPacket,
    // which scales both.
    S_AddStaticSound(cl.sound_precache[sound_num & 255], org, vol, atten);
}

// Applies one entity update. A missing model, frame, colormap, skin, effects, origin or angle
// value comes from the entity's baseline, not from its previous update. -2 marks a missing byte,
// as it lies outside anything MSG_GetByte returns.
void ParseUpdate(int bits) {
    if (cls.signon == SIGNONS - 1) {
        // The first entity update ends the sign-on.
        cls.signon = SIGNONS;
        CL_AnswerSignon();
    }
    // Unsigned: the fourth byte reaches the sign bit.
    uint32_t ubits = (uint32_t)bits;
    // Each flag byte announces the next: 0x1 the second, 0x8000 the third, 0x800000 the fourth.
    // The check after each is needed because a failed read gives -1, which would set all the
    // higher flags and start reads of fields that were never sent.
    if (ubits & 0x1) ubits |= (uint32_t)MSG_GetByte() << 8;
    CheckRead();
    if (ubits & 0x8000) ubits |= (uint32_t)MSG_GetByte() << 16;
    CheckRead();
    if (ubits & 0x800000) ubits |= (uint32_t)MSG_GetByte() << 24;
    CheckRead();
    bits = (int)ubits;

    int num = (bits & 0x4000) ? MSG_GetShort() : MSG_GetByte();
    int modnum = (bits & 0x400) ? MSG_GetByte() : -2;
    int frame = (bits & 0x40) ? MSG_GetByte() : -2;
    int colormap = (bits & 0x800) ? MSG_GetByte() : -2;
    int skin = (bits & 0x1000) ? MSG_GetByte() : -2;
    int effects = (bits & 0x2000) ? MSG_GetByte() : -2;
    float coord[3], ang[3];
    bool hasCoord[3] = {(bits & 0x2) != 0, (bits & 0x4) != 0, (bits & 0x8) != 0};
    // The angle bits are not in axis order. Axis 1 has its bit, 0x10, in the first byte, so a turn
    // about that axis alone needs no second flag byte.
    bool hasAng[3] = {(bits & 0x100) != 0, (bits & 0x10) != 0, (bits & 0x200) != 0};
    for (int i = 0; i < 3; i++) {
        coord[i] = hasCoord[i] ? MSG_GetCoord() : 0;
        ang[i] = hasAng[i] ? MSG_GetAngle() : 0;
    }
    float alpha = (bits & 0x20000) ? MSG_GetFloat() : 1.0f;
    float scale = (bits & 0x10000) ? MSG_GetFloat() : 1.0f;
    float glow_size = (bits & 0x40000) ? MSG_GetFloat() : 0.0f;
    float glow_r = (bits & 0x80000) ? MSG_GetFloat() : 0.0f;
    float glow_g = (bits & 0x100000) ? MSG_GetFloat() : 0.0f;
    float glow_b = (bits & 0x200000) ? MSG_GetFloat() : 0.0f;
    int framehigh = (bits & 0x400000) ? MSG_GetByte() : -2;
    CheckRead();

    ClientEntity *ent = CL_EntityNum(num);
    // True when the entity was missing from the previous message. With mtime at 10.1 and 10.0, an
    // entity last updated at 10.0 continues, while one last updated at 9.9 has arrived anew. The
    // exact comparison works because msgtime is copied from mtime[0], and it needs svc_time to
    // come before the updates.
    bool arrived = ent->msgtime != cl.mtime[1];
    if (arrived) {
        ent->forcelink = 1;
        ent->arrival[0] = 0;
        ent->arrival[1] = 9.0f;
    }
    ent->msgtime = cl.mtime[0];

    if (modnum == -2) modnum = ent->baseline.modelindex;
    if (modnum < 0 || modnum >= CL_MAX_MODELS) Host_Error("CL_ParseModel: bad modnum");
    Model *model = cl.model_precache[modnum];
    // A framesync of 1 gives the entity a random phase from 0 to 1, so that copies of one model do
    // not animate in step. Entities 1 to maxclients are the players, hence scoreboard slot num - 1
    // for the skin.
    if (model != ent->model) {
        ent->model = model;
        if (!model) ent->forcelink = 1;
        if (model && model->framesync == 1)
            ent->syncbase = (Rand_Next() & 0x7fff) / 32767.0f;
        else
            ent->syncbase = 0;
        if (num > 0 && num <= cl.maxclients) R_TranslateSkin(num - 1);
    }

    // Only the low eight bits when the frame was sent as a byte; the high part is merged in
    // further down.
    ent->frame = frame == -2 ? ent->baseline.frame : frame;

    int cmap = colormap == -2 ? ent->baseline.colormap : colormap;
    // 0 selects the shared colormap. Other values are player numbers counted from 1, so 3 uses the
    // table in cl.scores[2].
    if (cmap == 0) {
        ent->colormap = BaseColormap();
    } else {
        if (cmap < 0 || cmap > cl.maxclients || !cl.scores) Sys_FatalError("i >= cl.maxclients");
        ent->colormap = cl.scores[cmap - 1].translations;
    }

    int newskin = skin == -2 ? ent->baseline.skin : skin;
    if (newskin != ent->skin) {
        ent->skin = newskin;
        if (num > 0 && num <= cl.maxclients) R_TranslateSkin(num - 1);
    }
    ent->effects = effects == -2 ? ent->baseline.effects : effects;

    // The newest position and angles become the older pair before they are overwritten, leaving
    // two samples to interpolate between.
    VectorCopy(ent->msg_origins[0], ent->msg_origins[1]);
    VectorCopy(ent->msg_angles[0], ent->msg_angles[1]);
    for (int i = 0; i < 3; i++) {
        ent->msg_origins[0][i] = hasCoord[i] ? coord[i] : ent->baseline.origin[i];
        ent->msg_angles[0][i] = hasAng[i] ? ang[i] : ent->baseline.angles[i];
    }

    // These have no baseline: an update that leaves them out returns them to opaque, normal scale
    // and no glow.
    ent->alpha = alpha;
    ent->scale = scale;
    ent->glow_size = glow_size;
    ent->glow_color[0] = glow_r;
    ent->glow_color[1] = glow_g;
    ent->glow_color[2] = glow_b;

    // Frames above 255 need the extra byte: frame 44 with a high byte of 1 gives 300. Without it
    // the high bits come from the baseline.
    if (framehigh != -2)
        ent->frame |= framehigh << 8;
    else
        ent->frame |= ent->baseline.frame & 0xff00;

    if (bits & 0x20) ent->forcelink = 1;

    // A new arrival has no valid older sample. Making both samples equal places it at once, where
    // it would otherwise slide in from wherever the slot was last used.
    if (arrived || !ent->model) {
        VectorCopy(ent->msg_origins[0], ent->msg_origins[1]);
        VectorCopy(ent->msg_origins[0], ent->origin);
        VectorCopy(ent->msg_angles[0], ent->msg_angles[1]);
        VectorCopy(ent->msg_angles[0], ent->angles);
        ent->forcelink = 1;
    }
}

// A serverinfo failure prints and stops reading the serverinfo; the level stays unloaded.
void ParseServerInfo() {
    Con_DevPrint("Serverinfo packet received.\n");
    // Has to come before anything is stored, since it zeroes the whole of cl, including
    // maxclients, scores and the precache tables filled below.
    CL_ClearForNewMap();

    int protocol = MSG_GetLong();
    CheckRead();
    if (protocol != CL_PROTOCOL_VERSION) {
        Con_PrintFormatted("Server returned version %i, not %i\n", protocol, CL_PROTOCOL_VERSION);
        return;
    }
    int maxclients = MSG_GetByte();
    CheckRead();
    if (maxclients < 1 || maxclients > MAX_SCOREBOARD) {
        Con_PrintFormatted("Bad maxclients (%u) from server\n", (unsigned)maxclients);
        return;
    }
    cl.maxclients = maxclients;
    // Allocated on the hunk for exactly maxclients players. If the parse stops before this point
    // the pointer stays null, which is why users of the scoreboard test cl.scores as well as the
    // slot.
    cl.scores = static_cast<ScoreboardEntry *>(
        Hunk_AllocName(cl.maxclients * (int)sizeof(ScoreboardEntry), "scores"));

    cl.gametype = MSG_GetByte();
    CopyText(cl.levelname, sizeof cl.levelname, MSG_GetString());
    CheckRead();

    // A divider of 37 console characters: one left end, 35 middle pieces and one right end, plus
    // the terminator, which fits in 40.
    char bar[40];
    bar[0] = 29;
    memset(bar + 1, 30, 35);
    bar[36] = 31;
    bar[37] = 0;
    Con_PrintFormatted("\n\n%s\n\n", bar);
    Con_PrintFormatted("%c%s\n", 2, cl.levelname);

    // Names are kept apart from the parse: loading reads files and may run the keepalive.
    // Whole names: a cut name could name another file.
    static std::string model_precache[CL_MAX_MODELS];
    static std::string sound_precache[CL_MAX_SOUNDS];
    // Names start at 1, and the count ends one past the last name: three names leave it at 4. The
    // strings are static and keep names from earlier maps, so only entries below the count are
    // valid.
    int nummodels = 1;
    for (;; nummodels++) {
        const char *str = MSG_GetString();
        CheckRead();
        if (!str[0]) break;
        // Tested after the check for the end of the list, so a list of exactly CL_MAX_MODELS - 1
        // names is still accepted.
        if (nummodels == CL_MAX_MODELS) {
            Con_PrintFormatted("Server sent too many model precaches\n");
            return;
        }
        model_precache[nummodels] = str;
        // The first model is the map itself, and its name yields the location file: maps/start.bsp
        // gives start.loc. Old locations are cleared even if no new file is loaded.
        if (nummodels == 1 && CvarValue("cl_loadlocs", 1) != 0) {
            CL_ClearLocations();
            if (!strncmp(str, "maps/", 5)) {
                // The name comes from the network and may be far longer than a path buffer.
                std::string loc = str + 5;
                size_t dot = loc.find_last_of('.');
                // A dot counts as an extension only if no slash follows it, so a.b/start becomes
                // a.b/start.loc and not a.loc.
                if (dot != std::string::npos && loc.find('/', dot) == std::string::npos) loc.resize(dot);
                loc += ".loc";
                if (COM_IsSafeName(loc.c_str())) CL_LoadLocFile(loc.c_str(), 1);
            }
        }
    }
    int numsounds = 1;
    for (;; numsounds++) {
        const char *str = MSG_GetString();
        CheckRead();
        if (!str[0]) break;
        if (numsounds == CL_MAX_SOUNDS) {
            Con_PrintFormatted("Server sent too many sound precaches\n");
            return;
        }
        sound_precache[numsounds] = str;
    }

    // Loading starts only when both lists have been read completely. A missing model ends the
    // serverinfo, while an unusable sound merely leaves a null entry.
    for (int i = 1; i < nummodels; i++) {
        const char *name = model_precache[i].c_str();
        Model *m = CL_ModelNameUsable(name) ? Mod_ForName(name, 0) : nullptr;
        cl.model_precache[i] = m;
        if (!m) {
            Con_PrintFormatted("Model %s not found\n", name);
            return;
        }
        // The world is walked as a map by every part of the client and the renderer.
        if (i == 1 && (m->type != mod_brush || !m->nodes || m->numnodes <= 0))
            Host_Error("CL_ParseServerInfo: the world %s is not a map", name);
        // Run after each file so that a long load does not leave the connection silent.
        CL_KeepaliveMessage();
    }
    for (int i = 1; i < numsounds; i++) {
        const std::string &name = sound_precache[i];
        // The sound table takes names below its limit only; a longer one would end the program.
        bool usable = COM_IsSafeName(name.c_str()) && name.size() < CL_MAX_SOUND_NAME;
        cl.sound_precache[i] = usable ? S_FindAndCache(name.c_str()) : nullptr;
        CL_KeepaliveMessage();
    }

    // Set only after every model has loaded; R_PrepareNewMap is called once the world model and
    // entity 0 are in place.
    cl.worldmodel = cl.model_precache[1];
    cl_entities[0].model = cl.worldmodel;
    R_PrepareNewMap();
    Hunk_Check();
    in_noclipAngleHack = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool CL_ModelNameUsable(const char *name) {
    // The length test uses >= so that the terminator still fits in the model table's name field.
    if (!name || !COM_IsSafeName(name) || strlen(name) >= sizeof(mod_known[0].name)) return false;
    // Models already in the table pass without a file search. This covers the map's inline models,
    // which have no file of their own.
    for (int i = 0; i < mod_numknown; i++)
        if (!strcmp(mod_known[i].name, name)) return true;
    // The model cache makes these itself.
    if (!strncmp(name, "progs/fx_", 9)) return true;
    // An inline model that the map did not make is looked for in the decal folder.
    std::string path = name;
    // The star is replaced by a folder: *lava becomes mapmodel/lava when gl_decalfolder is not
    // set. The safety check is repeated below because the folder part comes from a cvar.
    if (name[0] == '*') {
        Cvar *folder = Cvar_Find("gl_decalfolder");
        path = std::string(folder && folder->string ? folder->string : "mapmodel") + "/" + (name + 1);
    }
    return COM_IsSafeName(path.c_str()) && COM_FileInSearchPath(path.c_str());
}

// Runs the commands of net_message in order until no command byte is left. The CheckRead at the
// top of the loop also catches a bad read left behind by a handler, such as the HUD ones, before
// another command is taken. Commands applied before an error stay applied.
void CL_ParseServerMessage() {
    if (cl_shownet.value == 1)
        Con_PrintFormatted("%i ", net_message.cursize);
    else if (cl_shownet.value == 2)
        Con_PrintFormatted("------------------\n");
    // Only a svc_clientdata in this message can set it again.
    cl.onground = 0;

    MSG_StartReading();
    for (;;) {
        CheckRead();
        int cmd = MSG_GetByte();
        if (cmd == -1) {
            // A missing command byte is the normal end of the message.
            msg_badread = 0;
            return;
        }
        // The high bit marks an entity update, and the other seven bits are already its first
        // flags: 0x83 passes 3, meaning that a second flag byte and the first coordinate follow.
        if (cmd & 0x80) {
            ParseUpdate(cmd & 0x7f);
            continue;
        }
        switch (cmd) {
        case svc_nop: break;
        // Host_EndGame does not return, so the case needs no break.
        case svc_disconnect: Host_EndGame("Server disconnected\n");
        case svc_updatestat: {
            int i = MSG_GetByte();
            int value = MSG_GetLong();
            CheckRead();
            if (i < 0 || i >= MAX_CL_STATS) Sys_FatalError("svc_updatestat: %i is invalid", i);
            cl.stats[i] = value;
            break;
        }
        case svc_version: {
            int i = MSG_GetLong();
            CheckRead();
            if (i != CL_PROTOCOL_VERSION)
                Host_Error("CL_ParseServerMessage: Server is protocol %i instead of %i\n", i,
                           CL_PROTOCOL_VERSION);
            break;
        }
        case svc_setview: {
            int v = MSG_GetShort();
            CheckRead();
            // Later code indexes the entity table with the view entity.
            if (v < 0) v = 0;
            if (v >= MAX_EDICTS_CL) v = MAX_EDICTS_CL - 1;
            cl.viewentity = v;
            break;
        }
        case svc_sound: ParseStartSoundPacket(); break;
        case svc_time: {
            float t = MSG_GetFloat();
            CheckRead();
            // The former newest time is what ParseUpdate compares with an entity's msgtime to see
            // whether it was in the previous message.
            cl.mtime[1] = cl.mtime[0];
            cl.mtime[0] = t;
            break;
        }
        case svc_print: {
            // Copied into its own string before the console and the triggers run, and printed
            // through %s so that a percent sign from the server is not taken as a format.
            std::string text = MSG_GetString();
            CheckRead();
            Con_PrintFormatted("%s", text.c_str());
            if (CvarValue("cl_triggers", 1) != 0) CL_CheckMessageTriggers(text.c_str());
            break;
        }
        case svc_stufftext: {
            std::string text = MSG_GetString();
            CheckRead();
            Cbuf_AddServerText(text.c_str());
            break;
        }
        case svc_setangle: {
            vec3_t a;
            for (int i = 0; i < 3; i++)
                a[i] = MSG_GetAngle();
            CheckRead();
            VectorCopy(a, cl.viewangles);
            break;
        }
        case svc_serverinfo:
            ParseServerInfo();
            vid.recalc_refdef = 1;
            break;
        case svc_lightstyle: {
            int i = MSG_GetByte();
            std::string map = MSG_GetString();
            CheckRead();
            if (i < 0 || i >= CL_MAX_LIGHTSTYLES) Sys_FatalError("svc_lightstyle > MAX_LIGHTSTYLES");
            CopyText(cl_lightstyle[i].map, sizeof cl_lightstyle[i].map, map.c_str());
            // Measured on the stored text, which may have been cut to fit, so length never runs
            // past map.
            cl_lightstyle[i].length = (int)strlen(cl_lightstyle[i].map);
            break;
        }
        case svc_updatename: {
            int i = MSG_GetByte();
            std::string name = MSG_GetString();
            CheckRead();
            // With no serverinfo accepted, maxclients is 0 and every slot is refused here.
            if (i < 0 || i >= cl.maxclients || !cl.scores)
                Host_Error("CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD");
            CopyText(cl.scores[i].name, sizeof cl.scores[i].name, name.c_str());
            break;
        }
        case svc_updatefrags: {
            int i = MSG_GetByte();
            int frags = MSG_GetShort();
            CheckRead();
            if (i < 0 || i >= cl.maxclients || !cl.scores)
                Host_Error("CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD");
            cl.scores[i].frags = frags;
            break;
        }
        case svc_clientdata: {
            int bits = MSG_GetShort();
            CheckRead();
            ParseClientdata(bits);
            break;
        }
        case svc_stopsound: {
            int i = MSG_GetShort();
            CheckRead();
            // The same packing as in ParseStartSoundPacket: entity above, channel in the low three
            // bits.
            S_StopEntitySound(i >> 3, i & 7);
            break;
        }
        case svc_updatecolors: {
            int i = MSG_GetByte();
            int colors = MSG_GetByte();
            CheckRead();
            if (i < 0 || i >= cl.maxclients || !cl.scores)
                Host_Error("CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD");
            // Stored first, because CL_NewTranslation builds its table from this field.
            cl.scores[i].colors = colors;
            CL_NewTranslation(i);
            break;
        }
        case svc_particle: CL_ParseFxParticle(); break;
        case svc_damage: V_ParseDamage(); break;
        case svc_spawnstatic: ParseStatic(false); break;
        case svc_spawnbaseline: {
            int i = MSG_GetShort();
            BaselineFields b;
            ReadBaseline(&b);
            CheckRead();
            // CL_EntityNum brings the slot into use if needed, so it is called only after the read
            // has been checked.
            StoreBaseline(&CL_EntityNum(i)->baseline, b);
            break;
        }
        case svc_temp_entity: CL_ParseTEnt(); break;
        case svc_setpause: {
            int p = MSG_GetByte();
            CheckRead();
            cl.paused = p;
            break;
        }
        case svc_signonnum: {
            int i = MSG_GetByte();
            CheckRead();
            // The stage may only rise, so a repeated or earlier one is an error and no stage is
            // answered twice. The last stage can also be reached through the first entity update
            // in ParseUpdate.
            if (i <= cls.signon) Host_Error("Received signon %i when at %i", i, cls.signon);
            cls.signon = i;
            CL_AnswerSignon();
            break;
        }
        case svc_centerprint: {
            std::string text = MSG_GetString();
            CheckRead();
            SCR_SetCenterText(text.c_str());
            break;
        }
        // The counters wrap like the original's instead of overflowing a signed value.
        case svc_killedmonster: cl.stats[STAT_MONSTERS] = (int)((uint32_t)cl.stats[STAT_MONSTERS] + 1); break;
        case svc_foundsecret: cl.stats[STAT_SECRETS] = (int)((uint32_t)cl.stats[STAT_SECRETS] + 1); break;
        case svc_spawnstaticsound: ParseStaticSound(); break;
        case svc_intermission:
            cl.intermission = 1;
            cl.completed_time = Q_FloatToInt(cl.time);
            vid.recalc_refdef = 1;
            CL_RunEventAlias("f_mapend");
            break;
        case svc_finale:
        case svc_cutscene: {
            std::string text = MSG_GetString();
            CheckRead();
            // 1 is the plain intermission set above, 2 the finale and 3 the cutscene; the last two
            // differ only in this value.
            cl.intermission = cmd == svc_finale ? 2 : 3;
            cl.completed_time = Q_FloatToInt(cl.time);
            vid.recalc_refdef = 1;
            SCR_SetCenterText(text.c_str());
            break;
        }
        case svc_cdtrack: {
            int track = MSG_GetByte();
            int loop = MSG_GetByte();
            CheckRead();
            cl.cdtrack = track;
            cl.looptrack = loop;
            // During demo playback or recording, a forced track other than -1 replaces the
            // server's choice. The loop number is stored, but both calls pass 1.
            if ((cls.demoplayback || cls.demorecording) && cls.forcetrack != -1)
                CDAudio_PlayTrack(cls.forcetrack, 1);
            else
                CDAudio_PlayTrack(cl.cdtrack, 1);
            break;
        }
        case svc_sellscreen: Cmd_ExecuteText(src_command, "help"); break;
        case svc_showlmp: HUD_ParseShow(0); break;
        case svc_hidelmp: HUD_ParseHide(); break;
        case svc_skybox: {
            std::string name = MSG_GetString();
            CheckRead();
            R_UseSkybox(COM_IsSafeName(name.c_str()) ? name.c_str() : "");
            break;
        }
        case svc_changefov: {
            int fov = MSG_GetByte();
            CheckRead();
            if (Cvar *v = Cvar_Find("fov")) v->value = (float)fov;
            break;
        }
        case svc_rexec: {
            std::string text = MSG_GetString();
            CheckRead();
            Cmd_ExecuteServerText(text.c_str());
            break;
        }
        case svc_showpicmode: {
            // The mode byte is read here and the rest by HUD_ParseShow. svc_showlmp has no such
            // byte and passes 0.
            int mode = MSG_GetByte();
            CheckRead();
            HUD_ParseShow(mode);
            break;
        }
        case svc_showpicex: {
            int mode = MSG_GetByte();
            CheckRead();
            HUD_ParseShowEx(mode);
            break;
        }
        case svc_movepic: HUD_ParseMove(); break;
        case svc_setpic: HUD_ParseSetPic(); break;
        case svc_spawnstaticalpha: ParseStatic(true); break;
        default: Host_Error("CL_ParseServerMessage: Illegible server message\n");
        }
    }
}

// Returns the slot and extends the used range up to it, giving every slot on the way the base
// colormap. With 5 entities in use, asking for 8 prepares slots 5 to 8 and leaves the count at 9.
ClientEntity *CL_EntityNum(int num) {
    if (num < 0 || num >= MAX_EDICTS_CL) Host_Error("CL_EntityNum: %i is an invalid number", num);
    while (cl.num_entities <= num) {
        cl_entities[cl.num_entities].colormap = BaseColormap();
        cl.num_entities++;
    }
    return &cl_entities[num];
}

// Picks a slot in three steps: the light with the same nonzero key, then one that is dark or
// expired, then slot 0 even if it is still lit. The slot is reset to white and never null; the
// caller fills in position, radius and lifetime.
DynamicLight *CL_NewDynamicLight(int key) {
    DynamicLight *dl = nullptr;
    // Key 0 means no owner, so such lights never replace one another by key.
    if (key) {
        for (auto &l : cl_dlights)
            if (l.key == key) {
                dl = &l;
                break;
            }
    }
    if (!dl) {
        for (auto &l : cl_dlights)
            if (l.radius == 0 || l.die < cl.time) {
                dl = &l;
                break;
            }
    }
    if (!dl) dl = &cl_dlights[0];
    *dl = DynamicLight{};
    dl->key = key;
    dl->color[0] = dl->color[1] = dl->color[2] = 1.0f;
    return dl;
}

void CL_FadeDynamicLights() {
    float step = (float)(cl.time - cl.oldtime);
    for (auto &dl : cl_dlights) {
        if (dl.radius == 0 || dl.die < cl.time) continue;
        dl.radius -= step * dl.decay;
        if (dl.radius < 0) dl.radius = 0;
    }
}

void CL_NewTranslation(int slot) {
    // A slot equal to maxclients is already past the scoreboard.
    if (slot < 0 || slot >= cl.maxclients || !cl.scores)
        Sys_FatalError("CL_NewTranslation: slot > cl.maxclients");
    ScoreboardEntry *sb = &cl.scores[slot];
    byte *dest = sb->translations;
    const byte *source = BaseColormap();
    // The table has 64 rows of 256 bytes. Without a base colormap, each row maps every colour to
    // itself.
    if (source)
        memcpy(dest, source, sizeof sb->translations);
    else
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < 256; c++)
                dest[r * 256 + c] = (byte)c;
    R_TranslateSkin(slot);
    // Each half of the colour byte picks a run of 16 palette entries. For 0x4D, top is 64 and
    // bottom is 208.
    int top = sb->colors & 0xf0;
    int bottom = (sb->colors & 15) << 4;
    for (int r = 0; r < 64; r++, dest += 256) {
        // Sources are read from a copy of the row because the ranges being written, 16 to 31 and
        // 96 to 111, can be the chosen source themselves. Without it a bottom of 16 would read
        // colours just replaced by top.
        const byte *row = dest;
        byte copy[256];
        memcpy(copy, row, 256);
        for (int j = 0; j < 16; j++) {
            // Runs from 128 up are copied in reverse: with a bottom of 208, entry 96 takes colour
            // 223 and entry 111 takes colour 208.
            dest[16 + j] = top < 128 ? copy[top + j] : copy[top + 15 - j];
            dest[96 + j] = bottom < 128 ? copy[bottom + j] : copy[bottom + 15 - j];
        }
    }
}

// Drains the connection during a long load and now and then sends a nop. It is called in the
// middle of a parse, and CL_GetMessage overwrites net_message, so data, size, read position and
// error flag are all saved and put back.
void CL_KeepaliveMessage() {
    // With a local server or a demo there is no remote server to keep waiting.
    if (sv.active || cls.demoplayback) return;

    int oldreadcount = msg_readcount;
    int oldbadread = msg_badread;
    int oldsize = net_message.cursize;
    // The copy is limited by both the save buffer and the message buffer, so neither memcpy can
    // run past its end.
    int saved = oldsize;
    if (saved < 0) saved = 0;
    if (saved > (int)sizeof keepalive_save) saved = sizeof keepalive_save;
    if (saved > net_message.maxsize) saved = net_message.maxsize;
    if (saved > 0) memcpy(keepalive_save, net_message.data, (size_t)saved);

    for (;;) {
        // 0 means that nothing is waiting. A result of 1 is an error at this point, and 2 is
        // accepted only if the message consists of nops.
        int ret = CL_GetMessage();
        if (ret == 0) break;
        if (ret == 1) Host_Error("CL_KeepaliveMessage: received a message");
        if (ret == 2) {
            // Every byte: a nop followed by anything else would otherwise be thrown away unread.
            bool nops = net_message.cursize > 0;
            for (int i = 0; nops && i < net_message.cursize; i++)
                nops = net_message.data[i] == svc_nop;
            if (!nops) Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
            continue;
        }
        Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
    }

    // Restored before the timing test, so that the early return below also leaves the caller's
    // message ready for further reading.
    net_message.cursize = saved;
    if (saved > 0) memcpy(net_message.data, keepalive_save, (size_t)saved);
    msg_readcount = oldreadcount;
    msg_badread = oldbadread;

    double time = Sys_GetSeconds();
    // Draining happens on each call, sending at most once every five seconds.
    if (time - keepalive_lasttime < 5) return;
    keepalive_lasttime = time;
    Con_PrintFormatted("--> client to server keepalive\n");
    MSG_PutByte(&cls.message, clc_nop);
    NET_SendMessage(cls.netcon, &cls.message);
    SZ_Clear(&cls.message);
}

void CL_ClearForNewMap() {
    // Skipped when this process also runs the server, whose level is in use at that moment.
    if (!sv.active) Host_FreeLevelMemory();
    memset(&cl, 0, sizeof cl);
    memset(cl_efrags, 0, sizeof cl_efrags);
    memset(cl_entities, 0, sizeof cl_entities);
    memset(cl_dlights, 0, sizeof cl_dlights);
    memset(cl_lightstyle, 0, sizeof cl_lightstyle);
    memset(cl_effect_entities, 0, sizeof cl_effect_entities);
    cl_numeffects = 0;
    CL_ClearTempEffects();
    SZ_Clear(&cls.message);
    cl_numvisedicts = 0;
    cl_lasthealth = 0; // the level's first health above 0 runs the respawn alias
    // Links every fragment to the next, with the last ending in null, so the whole pool is free
    // when the level starts.
    cl.free_efrags = cl_efrags;
    for (int i = 0; i < MAX_EFRAGS - 1; i++)
        cl_efrags[i].entnext = &cl_efrags[i + 1];
    cl_efrags[MAX_EFRAGS - 1].entnext = nullptr;
    if (pr_sets[PR_SET_CONPROC].loaded) PR_CallByNameInSet(PR_SET_CONPROC, "NewMap");
}

// Reads only the first entity of the text, as key and value pairs up to its closing brace. Each
// token is copied into a string because the next COM_NextToken overwrites com_token.
void CL_ApplyWorldspawnKeys(const char *entitytext) {
    // Cleared before any early return, so a map without a sky key does not keep the previous map's
    // name.
    cl_skyboxname[0] = 0;
    if (!entitytext) return;
    const char *data = COM_NextToken(entitytext);
    if (!data || com_token[0] != '{') return;
    for (;;) {
        data = COM_NextToken(data);
        if (!data || com_token[0] == '}') break;
        std::string key = com_token;
        // Trailing spaces are dropped so that a key written as "sky " still matches.
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        data = COM_NextToken(data);
        if (!data) break;
        std::string value = com_token;
        if (key == "sky" || key == "skyname" || key == "_skybox" || key == "zlsky") {
            if (COM_IsSafeName(value.c_str())) {
                CopyText(cl_skyboxname, sizeof cl_skyboxname, value.c_str());
                R_UseSkybox(cl_skyboxname);
            }
        } else if (key == "fog") {
            float d, r, g, b;
            // All four numbers must be present or the key is ignored. The colour starts at the
            // second number.
            if (sscanf(value.c_str(), "%f %f %f %f", &d, &r, &g, &b) == 4) {
                SetCvarNumber("gl_fogred", r);
                SetCvarNumber("gl_foggreen", g);
                SetCvarNumber("gl_fogblue", b);
            }
        } else if (key == "_fog_color") {
            float r, g, b;
            if (sscanf(value.c_str(), "%f %f %f", &r, &g, &b) == 3) {
                // This key gives colours in hundredths, so 50 becomes 0.5, whereas fog and fog_red
                // are used as written.
                SetCvarNumber("gl_fogred", r / 100);
                SetCvarNumber("gl_foggreen", g / 100);
                SetCvarNumber("gl_fogblue", b / 100);
            }
        } else if (key == "_fog_end") {
            SetCvarNumber("gl_fogend", Str_ToFloat(value.c_str()));
        } else if (key == "_fog_start") {
            SetCvarNumber("gl_fogstart", Str_ToFloat(value.c_str()));
        } else if (key == "fog_red") {
            SetCvarNumber("gl_fogred", Str_ToFloat(value.c_str()));
        } else if (key == "fog_green") {
            SetCvarNumber("gl_foggreen", Str_ToFloat(value.c_str()));
        } else if (key == "fog_blue") {
            SetCvarNumber("gl_fogblue", Str_ToFloat(value.c_str()));
        } else if (key == "wad") {
            std::string list = value.substr(0, 4096);
            size_t start = 0;
            // The bound is <= so that an empty last entry, as after a trailing semicolon, is
            // visited and skipped; start then becomes size + 1 and ends the loop.
            while (start <= list.size()) {
                size_t end = list.find(';', start);
                if (end == std::string::npos) end = list.size();
                std::string entry = list.substr(start, end - start);
                // Only the file name is kept, whichever separator the map used:
                // c:\work\base.wad;gfx/stone.wad loads textures/base.wad and textures/stone.wad.
                size_t cut = entry.find_last_of("\\/:");
                if (cut != std::string::npos) entry = entry.substr(cut + 1);
                if (!entry.empty()) {
                    std::string path = std::string(CL_TEXTURE_DIR) + "/" + entry;
                    Con_PrintFormatted(" *Loading wad data '%s'  \n", path.c_str());
                    if (COM_IsSafeName(path.c_str())) W_LoadTextureWadFile(path.c_str(), 1);
                }
                start = end + 1;
            }
        }
    }
}

sfx_t *CL_SoundForPrecacheIndex(int index) {
    // Index 0 is refused too, since sounds are numbered from 1. A valid index can still give null
    // if ParseServerInfo refused the name.
    if (index <= 0 || index >= CL_MAX_SOUNDS) return nullptr;
    return cl.sound_precache[index];
}
