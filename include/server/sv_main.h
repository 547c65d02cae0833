// The server's level start, sign-on, messages to clients, client messages and shutdown.
#pragma once
#include "core.h"
#include "server/server.h"
#include "server/world.h"

struct edict;

// Server-to-client message codes (protocol 15).
enum : int {
    svc_bad = 0,
    svc_nop = 1,
    svc_disconnect = 2,
    svc_updatestat = 3,
    svc_version = 4,
    svc_setview = 5,
    svc_sound = 6,
    svc_time = 7,
    svc_print = 8,
    svc_stufftext = 9,
    svc_setangle = 10,
    svc_serverinfo = 11,
    svc_lightstyle = 12,
    svc_updatename = 13,
    svc_updatefrags = 14,
    svc_clientdata = 15,
    svc_stopsound = 16,
    svc_updatecolors = 17,
    svc_particle = 18,
    svc_damage = 19,
    svc_spawnstatic = 20,
    svc_spawnbaseline = 22,
    svc_temp_entity = 23,
    svc_setpause = 24,
    svc_signonnum = 25,
    svc_centerprint = 26,
    svc_killedmonster = 27,
    svc_foundsecret = 28,
    svc_spawnstaticsound = 29,
    svc_intermission = 30,
    svc_finale = 31,
    svc_cdtrack = 32,
    svc_sellscreen = 33,
    svc_cutscene = 34,
    svc_rexec = 39,
    svc_spawnstaticalpha = 45,
};

// Server-to-client codes the protocol adds beyond the server's engine writers.
enum : int {
    svc_showlmp = 35,
    svc_hidelmp = 36,
    svc_skybox = 37,
    svc_changefov = 38,
    svc_showpicmode = 41,
    svc_showpicex = 42,
    svc_movepic = 43,
    svc_setpic = 44,
};

// Client-to-server message codes.
enum : int { clc_bad = 0, clc_nop = 1, clc_disconnect = 2, clc_move = 3, clc_stringcmd = 4 };

enum : int { PROTOCOL_VERSION = 15 };
constexpr float SARDOVIN_VERSION = 1.09f;

// Entity-update bits.
enum : uint32_t {
    U_MOREBITS = 1u << 0,
    U_ORIGIN1 = 1u << 1,
    U_ORIGIN2 = 1u << 2,
    U_ORIGIN3 = 1u << 3,
    U_ANGLE2 = 1u << 4,
    U_NOLERP = 1u << 5,
    U_FRAME = 1u << 6,
    U_SIGNAL = 1u << 7,
    U_ANGLE1 = 1u << 8,
    U_ANGLE3 = 1u << 9,
    U_MODEL = 1u << 10,
    U_COLORMAP = 1u << 11,
    U_SKIN = 1u << 12,
    U_EFFECTS = 1u << 13,
    U_LONGENTITY = 1u << 14,
    U_EXTEND1 = 1u << 15,
    U_SCALE = 1u << 16,
    U_ALPHA = 1u << 17,
    U_GLOWSIZE = 1u << 18,
    U_GLOWRED = 1u << 19,
    U_GLOWGREEN = 1u << 20,
    U_GLOWBLUE = 1u << 21,
    U_FRAME2 = 1u << 22,
    U_EXTEND2 = 1u << 23,
};

// Client-data bits.
enum : int {
    SU_VIEWHEIGHT = 1 << 0,
    SU_IDEALPITCH = 1 << 1,
    SU_PUNCH1 = 1 << 2,
    SU_VELOCITY1 = 1 << 5,
    SU_ITEMS = 1 << 9,
    SU_ONGROUND = 1 << 10,
    SU_INWATER = 1 << 11,
    SU_WEAPONFRAME = 1 << 12,
    SU_ARMOR = 1 << 13,
    SU_WEAPON = 1 << 14,
};

// Entity words the server reads and writes, beyond those the VM names.
enum : int {
    SVF_LTIME = 7,
    SVF_OLDORIGIN = 13,
    SVF_VELOCITY = 16,
    SVF_AVELOCITY = 22,
    SVF_PUNCHANGLE = 25,
    SVF_MINS = 33,
    SVF_MAXS = 36,
    SVF_SIZE = 39,
    SVF_GROUNDENTITY = 47,
    SVF_FRAGS = 49,
    SVF_WEAPONMODEL = 51,
    SVF_WEAPONFRAME = 52,
    SVF_CURRENTAMMO = 53,
    SVF_AMMO_SHELLS = 54,
    SVF_AMMO_NAILS = 55,
    SVF_AMMO_ROCKETS = 56,
    SVF_AMMO_CELLS = 57,
    SVF_ITEMS = 58,
    SVF_CHAIN = 60,
    SVF_VIEW_OFS = 62,
    SVF_BUTTON0 = 65,
    SVF_BUTTON2 = 67,
    SVF_IMPULSE = 68,
    SVF_FIXANGLE = 69,
    SVF_V_ANGLE = 70,
    SVF_IDEALPITCH = 73,
    SVF_NETNAME = 74,
    SVF_ENEMY = 75,
    SVF_FLAGS = 76,
    SVF_TEAM = 78,
    SVF_TELEPORT_TIME = 80,
    SVF_ARMORVALUE = 82,
    SVF_WATERLEVEL = 83,
    SVF_WATERTYPE = 84,
    SVF_IDEAL_YAW = 85,
    SVF_YAW_SPEED = 86,
    SVF_DMG_TAKE = 92,
    SVF_DMG_SAVE = 93,
    SVF_DMG_INFLICTOR = 94,
    SVF_OWNER = 95,
    SVF_MOVEDIR = 96,
    SVF_MESSAGE = 99,
    SVF_SOUNDS = 100,
    SVF_FRAMECHECK = 110,
};

// Program globals the server reads and writes, beyond those the VM names.
enum : int {
    SVG_TOTAL_SECRETS = 39,
    SVG_TOTAL_MONSTERS = 40,
    SVG_FOUND_SECRETS = 41,
    SVG_KILLED_MONSTERS = 42,
    SVG_TRACE_STARTSOLID = 69,
    SVG_TRACE_FRACTION = 70,
    SVG_TRACE_ENDPOS = 71,
    SVG_TRACE_PLANE_NORMAL = 74,
    SVG_TRACE_PLANE_DIST = 77,
    SVG_TRACE_ENT = 78,
    SVG_TRACE_INOPEN = 79,
    SVG_TRACE_INWATER = 80,
    SVG_STARTFRAME = 83,
    SVG_PLAYERPRETHINK = 84,
    SVG_PLAYERPOSTTHINK = 85,
    SVG_CLIENTKILL = 86,
    SVG_CLIENTCONNECT = 87,
    SVG_PUTCLIENTINSERVER = 88,
    SVG_CLIENTDISCONNECT = 89,
    SVG_SETNEWPARMS = 90,
    SVG_SETCHANGEPARMS = 91,
};

// Entity flags the server tests beyond those of the physics.
enum : int { FL_GODMODE = 0x40 };

enum : int { SV_MAX_MODELS = 256, SV_MAX_SOUNDS = 256, SV_MAX_LIGHTSTYLES = 64, NUM_SPAWN_PARMS = 16 };

// ---- shutdown, removal and messages to clients (sv_host.cpp) ----

extern ServerClient *host_client;
void Host_ShutdownServer(int crash);
void SV_RemoveClient(int crash);
void SV_PrintToClient(const char *fmt, ...) SV_PRINTF(1, 2);
void SV_StuffTextToClient(const char *fmt, ...) SV_PRINTF(1, 2);
void SV_ExecuteOnClient(const char *fmt, ...) SV_PRINTF(1, 2);
void SV_PrintToAll(const char *fmt, ...) SV_PRINTF(1, 2);
// Marks the start of a message command in a client's reliable message (where a long backlog may be cut).
void SV_MarkClientCommand(ServerClient *client);

// ---- level start, connection and sign-on (sv_main.cpp) ----

extern Cvar sv_maxvelocity, sv_gravity, sv_friction, mod_smartroute, edgefriction, sv_stopspeed, sv_maxspeed,
    sv_accelerate, sv_idealpitchscale, sv_aim, sv_nostep, sp_nofarsound, impaim, sv_stepsize, sv_skyvalue,
    sv_skydim, sv_skyspeedscale, sv_skyflattern, sv_dismin;
// The automatic surface effects and weather the renderer reads.
extern Cvar r_autolava, r_autohell, r_autotele, r_autofogwater, r_autobubbleglobal, r_autosnow, r_autorain,
    r_autometeor, r_autolightday, r_autozing, r_autograss, r_grassdensity, r_grasspeed;
extern char sv_inlineModelNames[SV_MAX_MODELS][8];

// The current skill of the level being spawned.
extern int current_skill;
// The model precache (builtin 20 and the static entities): the name's slot, added and loaded when new.
int SV_PrecacheModel(const char *name);

void SV_Startup();
// 1 when a map name may reach a path and the client's command text.
int SV_IsSafeMapName(const char *name);
void SpawnServer(const char *mapname);
int SV_ModelIndex(const char *name);
void Host_CheckForNewClients();
void SV_SetupNewClient(int slot);
void SV_SendLevelInfo(ServerClient *client);
void SV_BuildBaselines();
void SV_CollectSpawnParms();
void SV_TellClientsReconnect();
void SV_EdictFrameChecks();
void SV_CursorHitTest(edict *ent);
// Command starts in the sign-on buffer, appended with it to a client's reliable message.
void SV_MarkSignonCommand();
void SV_AppendSignon(ServerClient *client);

// ---- messages and entity updates (sv_send.cpp) ----

void SV_FlushClientMessages();
int SV_SendClientFrame(ServerClient *client);
void SV_WritePlayerState(sizebuf *msg, edict *ent);
void SV_WriteEntityUpdates(sizebuf *msg, edict *clent);
// Writes one entity's update against its baseline, or nothing when it does not fit; 1 when written.
int SV_WriteEntityUpdate(sizebuf *msg, edict *ent, int number);
byte *SV_BuildViewVisibility(const vec3_t point);
void SV_StartSound(edict *entity, int channel, const char *sample, int volume, float attenuation);
void SV_QueueParticle(const vec3_t origin, const vec3_t dir, int color, int count);
void SV_BroadcastFragChanges();
void SV_SendKeepaliveNop(ServerClient *client);
void SV_ShowEntityBox(edict *ent);
void SV_WriteBaselineBody(sizebuf *msg, int modelindex, int frame, int colormap, int skin,
                          const vec3_t origin, const vec3_t angles);

// ---- client messages and player movement (sv_user.cpp) ----

extern edict *sv_player;
void SV_RunAllClients();
int SV_ReadClientMessage();
void SV_ReadMoveMessage(ServerClient *client);
int SV_ClientCommandAllowed(const char *text);
void SV_ClientMovement();
void SV_ComputeIdealPitch();
void SV_DecayPunchAngle();
void SV_ApplyWaterJump();
void SV_SwimMove();
void SV_AirMoveClient();
void SV_GroundFriction();
void SV_GroundAccelerate(const vec3_t wishdir, float wishspeed);
void SV_AirAccel(const vec3_t wishvel);

// ---- standard builtins (pr_cmds.cpp) ----

void PR_RegisterStandardBuiltins();
// The single-player test of the delivery rule: no deathmatch, no coop and no demo being recorded.
int PR_DeliverLocally();
void PF_ResetLevelChange();
