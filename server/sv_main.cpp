// Starting a level on the server and bringing clients into it: the server cvars, the spawn, the level
// information, baselines, spawn parameters, new connections and the per-frame edict checks.
#include "core.h"
#include "server.h"
#include "core/localclient.h"
#include "net.h"
#include "model/model.h"

#include <cstdio>
#include <cstring>

// Builds a level in `sv` from a map name and brings clients into it. SpawnServer replaces the old
// level, loads the game program, the world model and its entities, runs two physics steps and
// records baselines in `sv.signon`. Clients that are still active then get SV_SendLevelInfo
// directly, and new connections reach it through Host_CheckForNewClients and SV_SetupNewClient.
// `sv` holds one level, while `svs` carries the client slots and server flags across levels.
// SV_Startup must run before the first spawn, which uses the inline model names it fills in.
ServerState sv;
ServerStatic svs;

Cvar sv_maxvelocity = {"sv_maxvelocity", "2000"};
Cvar sv_gravity = {"sv_gravity", "800", 1, 1};
Cvar sv_friction = {"sv_friction", "4", 0, 1};
Cvar mod_smartroute = {"mod_smartroute", "1", 0, 1};
Cvar edgefriction = {"edgefriction", "2"};
Cvar sv_stopspeed = {"sv_stopspeed", "100"};
Cvar sv_maxspeed = {"sv_maxspeed", "320", 1, 1};
Cvar sv_accelerate = {"sv_accelerate", "10"};
Cvar sv_idealpitchscale = {"sv_idealpitchscale", "0.8"};
Cvar sv_aim = {"sv_aim", "1000"};
Cvar sv_nostep = {"sv_nostep", "0"};
Cvar sp_nofarsound = {"sp_nofarsound", "0", 1};
Cvar impaim = {"impaim", "0", 1};
Cvar sv_stepsize = {"sv_stepsize", "18"};
Cvar sv_skyvalue = {"sv_skyvalue", "1"};
Cvar sv_skydim = {"sv_skydim", "32"};
Cvar sv_skyspeedscale = {"sv_skyspeedscale", "2"};
Cvar sv_skyflattern = {"sv_skyflattern", "16"};
Cvar sv_dismin = {"sv_dismin", "0.1"};
// The automatic weather and surface effects, read by the renderer.
Cvar r_autolava = {"r_autolava", "2"};
Cvar r_autohell = {"r_autohell", "0"};
Cvar r_autotele = {"r_autotele", "1"};
Cvar r_autofogwater = {"r_autofogwater", "1"};
Cvar r_autobubbleglobal = {"r_autobubbleglobal", "1"};
Cvar r_autosnow = {"r_autosnow", "0"};
Cvar r_autorain = {"r_autorain", "0"};
Cvar r_autometeor = {"r_autometeor", "0"};
Cvar r_autolightday = {"r_autolightday", "0"};
Cvar r_autozing = {"r_autozing", "0"};
Cvar r_autograss = {"r_autograss", "1"};
Cvar r_grassdensity = {"r_grassdensity", "0.8"};
Cvar r_grasspeed = {"r_grasspeed", "10"};

namespace {

Cvar r_autofogfog = {"r_autofogfog", "0"};
Cvar r_autowindx = {"r_autowindx", "0"};
Cvar r_autowindy = {"r_autowindy", "0"};
Cvar r_autowindz = {"r_autowindz", "0"};
Cvar r_autobubbles = {"r_autobubbles", "40"};
Cvar r_autofoot = {"r_autofoot", "2"};

// Read by the map spawner's engine classes and by the entity updates: a dedicated server, which has
// no client to register them, needs them as much as a listen server.
Cvar mod_showlight = {"mod_showlight", "0"};
Cvar mod_tenebrae = {"mod_tenebrae", "0"};
Cvar mod_cityofangels = {"mod_cityofangels", "0"};
Cvar mod_handicap = {"mod_handicap", "0"};
Cvar mod_showbbox = {"mod_showbbox", "0"};

// Command starts inside the sign-on buffer, kept as it is written, so that a client's copy of it can
// be sent in pieces.
NetCutList sv_signoncuts;

bool DedicatedHost() {
    return sys_dedicated || LC_Dedicated();
}

// A variable that is not registered counts as 0, so callers need no null check.
float CvarNumber(const char *name) {
    Cvar *v = Cvar_Find(name);
    return v ? v->value : 0;
}

// The storage stays the caller's. Overflow is not allowed here, unlike in the client message
// buffers that SV_SetupNewClient prepares.
void SetupBuffer(sizebuf *buf, byte *data, int size) {
    buf->data = data;
    buf->maxsize = size;
    buf->cursize = 0;
    buf->overflowed = 0;
    buf->allowoverflow = 0;
}

// The sizes of the records the engine writes into the sign-on buffer, so that their starts can be
// found again when a client's copy must go out in pieces; 0 for anything else.
int SignonRecordSize(const byte *p) {
    // Each size includes the command byte. A baseline is 1 byte of code, 2 of entity number and 13
    // of body, 16 in all; a change to a record's writer must be matched here, or SV_AppendSignon
    // marks cuts in the middle of commands.
    switch (p[0]) {
    case svc_spawnstatic: return 14;
    case svc_spawnbaseline: return 16;
    case svc_spawnstaticalpha: return 15;
    case svc_spawnstaticsound: return 10;
    default: return 0;
    }
}

} // namespace

// Eight bytes hold the star, up to six digits and the terminator.
char sv_inlineModelNames[SV_MAX_MODELS][8];

void SV_Startup() {
    Cvar *vars[] = {&sv_maxvelocity, &sv_gravity,       &sv_friction,    &mod_smartroute,     &edgefriction,
                    &sv_stopspeed,   &sv_maxspeed,      &sv_accelerate,  &sv_idealpitchscale, &sv_aim,
                    &sv_nostep,      &sp_nofarsound,    &impaim,         &sv_stepsize,        &sv_skyvalue,
                    &sv_skydim,      &sv_skyspeedscale, &sv_skyflattern, &sv_dismin,          &r_autolava,
                    &r_autohell,     &r_autotele,       &r_autofogwater, &r_autobubbleglobal, &r_autosnow,
                    &r_autorain,     &r_autometeor,     &r_autolightday, &r_autozing,         &r_autofogfog,
                    &r_autowindx,    &r_autowindy,      &r_autowindz,    &r_autobubbles,      &r_autofoot,
                    &r_autograss,    &r_grassdensity,   &r_grasspeed};
    for (Cvar *v : vars)
        Cvar_RegisterVariable(v);
    for (Cvar *v : {&mod_showlight, &mod_tenebrae, &mod_cityofangels, &mod_handicap, &mod_showbbox})
        Cvar_RegisterVariable(v);
    for (int i = 0; i < SV_MAX_MODELS; i++)
        snprintf(sv_inlineModelNames[i], sizeof sv_inlineModelNames[i], "*%i", i);
    PR_RegisterStandardBuiltins();
}

int SV_IsSafeMapName(const char *name) {
    if (!COM_IsSafeName(name)) return 0;
    size_t n = strlen(name);
    // The longest search prefix, "maps/tfc/", has 9 characters: with a 47-character name, ".bsp"
    // and the terminator the path takes 61.
    if (n >= 48) return 0; // "maps/hl/" + name + ".bsp" must fit the 64-character path
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        // Leaves printable ASCII without spaces or the characters that separate and quote console
        // command text.
        if (c <= ' ' || c >= 0x7f || c == ';' || c == '"' || c == '\\') return 0;
    }
    return 1;
}

// Index 0 means no model, so null and empty names give 0 and real names start at slot 1. The first
// empty slot ends the table, which therefore must be filled without gaps. A name that is not in it
// is a fatal error.
int SV_ModelIndex(const char *name) {
    if (!name || !name[0]) return 0;
    int i;
    for (i = 1; i < SV_MAX_MODELS && sv.model_precache[i][0]; i++)
        if (!strcmp(sv.model_precache[i], name)) return i;
    if (i == SV_MAX_MODELS || !sv.model_precache[i][0])
        Sys_FatalError("SV_ModelIndex: model %s not precached", name);
    return i;
}

// Call this before the first byte of a sign-on command, since the mark is taken at the buffer's
// current end.
void SV_MarkSignonCommand() {
    NET_MarkCommandStart(&sv_signoncuts, &sv.signon);
}

void SV_AppendSignon(ServerClient *client) {
    // Every record start the engine can recognise is a possible cut of the client's backlog.
    int base = client->message.cursize;
    const byte *p = sv.signon.data;
    int len = sv.signon.cursize;
    int at = 0;
    SV_MarkClientCommand(client);
    SZ_Append(&client->message, sv.signon.data, len);
    // After an overflow the offsets computed below would no longer match what the buffer holds.
    if (client->message.overflowed) return;
    // Only the header is copied, so moving its `cursize` marks places inside the text already
    // appended without disturbing the client's real write position. With 100 bytes queued before
    // and two baselines appended, the starts are 100, marked above, and 116, marked in the loop.
    sizebuf view = client->message;
    while (at < len) {
        int size = SignonRecordSize(p + at);
        // A record of unknown length hides where the next one begins, so the rest of the copy gets
        // no further marks.
        if (size <= 0) break;
        at += size;
        // The end of the copy starts no record here; whoever writes the next command marks it.
        if (at >= len) break;
        view.cursize = base + at;
        NET_MarkCommandStart(&client->cuts, &view);
    }
}

void SV_SendLevelInfo(ServerClient *client) {
    sizebuf *msg = &client->message;
    char text[128];
    snprintf(text, sizeof text, "%c\nVERSION %4.2f SERVER (%i CRC)\n", 2, SARDOVIN_VERSION, (int)pr_crc);
    SV_MarkClientCommand(client);
    MSG_PutByte(msg, svc_print);
    MSG_PutString(msg, text);

    SV_MarkClientCommand(client);
    MSG_PutByte(msg, svc_serverinfo);
    MSG_PutLong(msg, PROTOCOL_VERSION);
    MSG_PutByte(msg, svs.maxclients);
    // Cooperative play wins: the game type is 1 only when `coop` is off and `deathmatch` is on.
    MSG_PutByte(msg, (!coop.value && deathmatch.value) ? 1 : 0);
    PrWord *world = ED_Vars(EDICT_NUM(0));
    MSG_PutString(msg, PR_GetString(world[SVF_MESSAGE].i));
    // Names go out in slot order from 1 without their numbers, so position alone gives the index.
    // The zero byte after each list reads as an empty name and ends it.
    for (int i = 1; i < SV_MAX_MODELS && sv.model_precache[i][0]; i++)
        MSG_PutString(msg, sv.model_precache[i]);
    MSG_PutByte(msg, 0);
    for (int i = 1; i < SV_MAX_SOUNDS && sv.sound_precache[i][0]; i++)
        MSG_PutString(msg, sv.sound_precache[i]);
    MSG_PutByte(msg, 0);

    SV_MarkClientCommand(client);
    MSG_PutByte(msg, svc_cdtrack);
    MSG_PutByte(msg, Q_FloatToInt(world[SVF_SOUNDS].f));
    MSG_PutByte(msg, Q_FloatToInt(world[SVF_SOUNDS].f));

    SV_MarkClientCommand(client);
    MSG_PutByte(msg, svc_setview);
    MSG_PutShort(msg, NUM_FOR_EDICT(client->edict));

    SV_MarkClientCommand(client);
    MSG_PutByte(msg, svc_signonnum);
    MSG_PutByte(msg, 1);

    client->sendsignon = 1;
    // Until this is set again, SV_PrintToAll passes over the client and SV_RemoveClient does not
    // run the program's disconnect function for it.
    client->spawned = 0;
}

// The caller must have stored the connection in the slot already.
void SV_SetupNewClient(int slot) {
    ServerClient *client = &svs.clients[slot];
    Con_DevPrint("Client %s connected\n", client->netconnection ? client->netconnection->address : "");

    zsocket *conn = client->netconnection;
    float parms[NUM_SPAWN_PARMS];
    // The memset below wipes the whole slot, so the connection and, for a loaded game, the saved
    // spawn parameters are carried around it.
    if (sv.loadgame) memcpy(parms, client->spawn_parms, sizeof parms);
    memset(client, 0, sizeof *client);
    client->netconnection = conn;
    NET_CopyText(client->name, sizeof client->name, "unconnected");
    client->active = 1;
    client->spawned = 0;
    // Edict 0 is the world, so slot 0 owns edict 1, slot 1 edict 2 and so on.
    client->edict = EDICT_NUM(slot + 1);
    // The clear also nulled the buffer pointer; the message must point at the slot's own storage
    // before SV_SendLevelInfo writes to it.
    client->message.data = client->msgbuf;
    client->message.maxsize = sizeof client->msgbuf;
    client->message.allowoverflow = 1;
    client->chat_allowance = SV_CHAT_BURST_LINES;
    client->chat_time = host_realtime;

    if (sv.loadgame) {
        memcpy(client->spawn_parms, parms, sizeof parms);
    } else {
        // The program leaves a new player's defaults in the parameter globals, which are shared by
        // all clients, so they are copied out at once.
        PR_ExecuteProgram(pr_globals[SVG_SETNEWPARMS].i);
        for (int i = 0; i < NUM_SPAWN_PARMS; i++)
            client->spawn_parms[i] = pr_globals[GLOBAL_PARM1 + i].f;
    }
    SV_SendLevelInfo(client);
}

// Takes every waiting connection in one call, each into the lowest inactive slot.
void Host_CheckForNewClients() {
    for (;;) {
        zsocket *conn = NET_AcceptNew();
        if (!conn) break;
        int i;
        for (i = 0; i < svs.maxclients; i++)
            if (!svs.clients[i].active) break;
        // A connection accepted with all slots taken stops the server, so the network layer must
        // not hand out more than `maxclients`.
        if (i == svs.maxclients) Sys_FatalError("Host_CheckForNewClients: no free clients");
        svs.clients[i].netconnection = conn;
        SV_SetupNewClient(i);
        // SV_RemoveClient takes this count back down.
        net_activeconnections++;
    }
}

void SV_BuildBaselines() {
    for (int n = 0; n < sv.num_edicts; n++) {
        edict *e = EDICT_NUM(n);
        if (e->free) continue;
        PrWord *v = ED_Vars(e);
        // Client edicts get a baseline even while nobody plays in them; other entities need a
        // model. The world passes too, as its number is never above `maxclients`.
        if (n > svs.maxclients && !Q_FloatToInt(v[EV_MODELINDEX].f)) continue;
        for (int i = 0; i < 3; i++) {
            e->baseline.origin[i] = v[EV_ORIGIN + i].f;
            e->baseline.angles[i] = v[EV_ANGLES + i].f;
        }
        e->baseline.frame = Q_FloatToInt(v[EV_FRAME].f);
        e->baseline.skin = Q_FloatToInt(v[EV_SKIN].f);
        // With 4 client slots, edicts 1 to 4 get the player model and their own number as
        // colormap, while the world and edicts from 5 up use their own model and colormap 0. The
        // player model must be precached, or SV_ModelIndex ends in a fatal error.
        if (n > 0 && n <= svs.maxclients) {
            e->baseline.colormap = n;
            e->baseline.modelindex = SV_ModelIndex("progs/player.mdl");
        } else {
            e->baseline.colormap = 0;
            e->baseline.modelindex = SV_ModelIndex(PR_GetString(v[EV_MODEL].i));
        }
        SV_MarkSignonCommand();
        MSG_PutByte(&sv.signon, svc_spawnbaseline);
        MSG_PutShort(&sv.signon, n);
        SV_WriteBaselineBody(&sv.signon, e->baseline.modelindex, e->baseline.frame, e->baseline.colormap,
                             e->baseline.skin, e->baseline.origin, e->baseline.angles);
    }
}

// Saves what players carry to the next level. It needs the old program and edicts, so it must run
// before SpawnServer replaces them; SpawnServer later writes `serverflags` back into the new
// program's globals.
void SV_CollectSpawnParms() {
    svs.serverflags = Q_FloatToInt(pr_globals[GLOBAL_SERVERFLAGS].f);
    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *c = &svs.clients[i];
        if (!c->active) continue;
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(c->edict);
        PR_ExecuteProgram(pr_globals[SVG_SETCHANGEPARMS].i);
        for (int j = 0; j < NUM_SPAWN_PARMS; j++)
            c->spawn_parms[j] = pr_globals[GLOBAL_PARM1 + j].f;
    }
}

void SV_TellClientsReconnect() {
    byte data[128];
    sizebuf msg = {};
    msg.data = data;
    msg.maxsize = sizeof data;
    MSG_PutByte(&msg, svc_stufftext);
    MSG_PutString(&msg, "reconnect\n");
    NET_SendToAll(&msg, 5.0);
    // On a host with its own client, the same command is also run directly.
    if (!DedicatedHost()) Cmd_ExecuteText(src_command, "reconnect\n");
}

void SpawnServer(const char *mapname) {
    char name[64];
    // Working from a copy keeps the name intact even if `mapname` points into `sv.name` or level
    // memory, both of which are replaced below.
    NET_CopyText(name, sizeof name, mapname);

    if (!DedicatedHost()) LC_LoadingPictures(name);
    if (!hostname.string || !hostname.string[0]) Cvar_Set("hostname", "UNNAMED");
    LC_ResetCenterPrint();
    Con_DevPrint("SpawnServer: %s\n", name);

    // This test comes before any change to the running level, so a bad name leaves that level in
    // play.
    if (!SV_IsSafeMapName(name)) {
        Con_PrintFormatted("Couldn't spawn server %s.bsp\n", name);
        return;
    }

    if (sv.active) SV_TellClientsReconnect();
    PF_ResetLevelChange();

    if (coop.value) Cvar_Set("deathmatch", "0.000000");
    // Rounds to the nearest level, so 1.6 becomes 2, then limits it to 0 to 3, or only from below
    // when `mod_turbo` is on. The result goes back into the cvar so that both agree.
    current_skill = Q_FloatToInt(skill.value + 0.5f);
    if (current_skill < 0) current_skill = 0;
    if (!mod_turbo.value && current_skill > 3) current_skill = 3;
    char text[64];
    snprintf(text, sizeof text, "%f", (double)current_skill);
    Cvar_Set("skill", text);

    Host_FreeLevelMemory();
    NET_CopyText(sv.name, sizeof sv.name, name);
    // The marks are offsets into the old sign-on text and must go with it.
    sv_signoncuts.count = 0;
    LC_ClearLevelFx();

    // The program comes first because it determines how many fields an edict has.
    PR_LoadGameLogic();
    ED_AllocateArray();
    SetupBuffer(&sv.datagram, sv.datagram_buf, sizeof sv.datagram_buf);
    SetupBuffer(&sv.reliable_datagram, sv.reliable_datagram_buf, sizeof sv.reliable_datagram_buf);
    SetupBuffer(&sv.signon, sv.signon_buf, sizeof sv.signon_buf);
    // The world and all client slots are reserved up front: with 8 clients the count starts at 9,
    // and the players' edicts are 1 to 8. The clients' pointers are then renewed for the new
    // array.
    sv.num_edicts = svs.maxclients + 1;
    for (int i = 0; i < svs.maxclients; i++)
        svs.clients[i].edict = EDICT_NUM(i + 1);

    sv.state = ss_loading;
    sv.paused = 0;
    sv.time = 1.0;

    static const char *const searchOrder[] = {"maps/%s.bsp", "maps/cs/%s.bsp", "maps/tfc/%s.bsp",
                                              "maps/hl/%s.bsp"};
    Model *world = nullptr;
    // The first directory that yields a model wins; a miss returns null and the search goes on.
    for (const char *pattern : searchOrder) {
        snprintf(sv.modelname, sizeof sv.modelname, pattern, name);
        world = Mod_ForName(sv.modelname, 0);
        if (world) break;
    }
    // The old level is already gone at this point, so failure leaves the server inactive rather
    // than returning to it.
    if (!world) {
        Con_PrintFormatted("Couldn't spawn server %s\n", COM_TempFormat("%s.bsp", name));
        sv.active = 0;
        return;
    }
    if (world->type != mod_brush || world->numvertices < 0 || !world->numsubmodels) {
        Con_PrintFormatted("Couldn't spawn server %s\n", sv.modelname);
        sv.active = 0;
        return;
    }
    sv.worldmodel = world;
    // `sv.models` and `sv.model_precache` share their indices: slot 1 is the world, and submodel i
    // goes to slot i + 1, so "*1" lands in slot 2.
    sv.models[1] = world;
    SV_ResetWorldAreas();

    NET_CopyText(sv.model_precache[1], sizeof sv.model_precache[1], sv.modelname);
    for (int i = 1; i < world->numsubmodels && i + 1 < SV_MAX_MODELS; i++) {
        NET_CopyText(sv.model_precache[i + 1], sizeof sv.model_precache[0], sv_inlineModelNames[i]);
        sv.models[i + 1] = Mod_ForName(sv_inlineModelNames[i], 0);
    }

    edict *ent = EDICT_NUM(0);
    PrWord *v = ED_Vars(ent);
    memset(v, 0, (size_t)pr_edictfields * sizeof(PrWord));
    ent->free = 0;
    v[EV_MODEL].i = PR_NewEngineString(sv.modelname, PR_STR_LEVEL);
    v[EV_MODELINDEX].f = 1;
    v[EV_SOLID].f = SOLID_BSP;
    v[EV_MOVETYPE].f = MOVETYPE_PUSH;

    if (!coop.value)
        pr_globals[GLOBAL_DEATHMATCH].f = deathmatch.value;
    else
        pr_globals[GLOBAL_COOP].f = coop.value;
    // The globals are set before the entities are loaded, so that the program can read them while
    // they spawn.
    pr_globals[GLOBAL_MAPNAME].i = PR_NewEngineString(sv.name, PR_STR_LEVEL);
    pr_globals[GLOBAL_SERVERFLAGS].f = (float)svs.serverflags;

    ED_LoadFromFile(world->entitytext ? world->entitytext : "");

    v = ED_Vars(ent);
    // Angles given to the world in the map's entity text are discarded.
    v[EV_ANGLES].f = v[EV_ANGLES + 1].f = v[EV_ANGLES + 2].f = 0;
    // Sets a fixed frame time for the two physics steps, which come before the baselines so that
    // these record entities after their first movement.
    host_frametime = 0.1;
    sv.active = 1;
    sv.state = ss_active;

    SV_Physics();
    SV_Physics();
    SV_BuildBaselines();

    for (int i = 0; i < svs.maxclients; i++) {
        host_client = &svs.clients[i];
        if (host_client->active) SV_SendLevelInfo(host_client);
    }
    Con_DevPrint("Server spawned.\n");
}

// ---- per-frame edict checks ----

// The cursor position of the picture hit test; nothing in the engine moves it yet.
static int sv_cursorX, sv_cursorY;

// SVF_BUTTON0 keeps last frame's state: 1 for cursor inside, 2 and 4 for the two mouse buttons
// held there. Comparing it with the present state turns changes into program calls. If the state
// goes from 1 to 3, EV_USE runs once with (2, 2); holding the button then gives no further call.
void SV_CursorHitTest(edict *ent) {
    PrWord *v = ED_Vars(ent);
    int old = Q_FloatToInt(v[SVF_BUTTON0].f);
    int state = 0;
    int buttons = LC_MouseButtons();
    // The two event numbers travel in trace globals. The field pointer is fetched again after the
    // call because the program may have changed the edict's storage.
    auto run = [&](int fieldWord, int a, int b) {
        int32_t fn = v[fieldWord].i;
        if (!fn) return;
        pr_globals[SVG_TRACE_FRACTION].f = (float)a;
        pr_globals[SVG_TRACE_INOPEN].f = (float)b;
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(ent);
        pr_globals[GLOBAL_TIME].f = (float)sv.time;
        PR_ExecuteProgram(fn);
        v = ED_Vars(ent);
    };
    float cx = (float)sv_cursorX, cy = (float)sv_cursorY;
    // For pictures, `absmax` serves as width and height, not as a corner: origin 100 and absmax 50
    // cover 101 to 149, edges excluded.
    bool inside = v[EV_ORIGIN].f < cx && cx < v[EV_ORIGIN].f + v[EV_ABSMAX].f && v[EV_ORIGIN + 1].f < cy &&
                  cy < v[EV_ORIGIN + 1].f + v[EV_ABSMAX + 1].f;
    if (inside) {
        state = 1;
        if (!(old & 1)) run(EV_TOUCH, 1, 1);
        if (buttons & 1) {
            state |= 2;
            if (!(old & 2)) run(EV_USE, 2, 2);
        } else {
            // This call repeats every frame while the cursor is over the picture with the first
            // button up; the others report changes.
            run(EV_USE, 8, 4);
            if (old & 2) run(EV_USE, 2, 8);
        }
        if (buttons & 2) {
            state |= 4;
            if (!(old & 4)) run(EV_USE, 4, 32);
        } else if (old & 4) {
            run(EV_USE, 4, 64);
        }
    } else {
        if (old & 1) run(EV_TOUCH, 1, 256);
        // Leaving with the first button held reports 4, where a release inside reports 8, so the
        // program can tell them apart.
        if (old & 2) run(EV_USE, 2, 4);
        if (old & 4) run(EV_USE, 4, 64);
    }
    ED_Vars(ent)[SVF_BUTTON0].f = (float)state;
}

void SV_EdictFrameChecks() {
    float efflies = CvarNumber("r_efflies");
    for (int n = 1; n < sv.num_edicts; n++) {
        edict *e = EDICT_NUM(n);
        if (e->free) continue;
        PrWord *v = ED_Vars(e);
        // Clears this effect bit every frame, so it lasts only if it is set again.
        v[EV_EFFECTS].f = (float)(Q_FloatToInt(v[EV_EFFECTS].f) & ~2);
        // Fades an entity out by 0.01 a frame and then releases it, roughly 98 frames from full.
        // An alpha of 0 counts as unset and starts at 1. The field count is checked first, since a
        // program may define fewer fields.
        if (pr_edictfields > SVF_FRAMECHECK && Q_FloatToInt(v[SVF_FRAMECHECK].f) == 23 && pr_ext.alpha) {
            float &alpha = v[pr_ext.alpha / 4].f;
            if (alpha == 0)
                alpha = 1;
            else if (alpha > 0.02f)
                alpha -= 0.01f;
            else {
                ED_Release(e);
                // The edict is released, so none of the later checks may touch it.
                continue;
            }
        }
        // The `pr_ext` values are byte offsets, divided by 4 to give words, and 0 means the
        // program lacks the field. Frames count down and wrap: a start of 5 and a low frame of 2
        // play 5, 4, 3, 2, 5.
        if (pr_ext.autoanimagic && v[pr_ext.autoanimagic / 4].f) {
            int low = pr_ext.autoanimagic_lowframe ? Q_FloatToInt(v[pr_ext.autoanimagic_lowframe / 4].f) : 0;
            if (v[EV_FRAME].f > low)
                v[EV_FRAME].f -= 1;
            else
                v[EV_FRAME].f = v[pr_ext.autoanimagic / 4].f;
        }
        // With random numbers up to 32767, values up to 131 pass, about 0.4 percent of frames for
        // each dead entity.
        if (efflies == 2 && v[EV_HEALTH].f < 0 && Rand_Next() * 500 / 32767 < 2)
            v[EV_EFFECTS].f = (float)(Q_FloatToInt(v[EV_EFFECTS].f) | 1);
        // The program can store any number in this field, so it is range-checked before it indexes
        // the model table.
        int index = Q_FloatToInt(v[EV_MODELINDEX].f);
        if (index > 0 && index < SV_MAX_MODELS && sv.models[index] && sv.models[index]->type == mod_picture)
            SV_CursorHitTest(e);
    }
}
