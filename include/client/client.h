// The client's records that the host reads: the lasting state and the per-level state.
#pragma once
#include "core.h"
#include <cstdio>

struct zsocket;

enum ClientConnState { ca_dedicated = 0, ca_disconnected = 1, ca_connected = 2 };

// Fixed table sizes of the client's records.
enum {
    MAX_CL_STATS = 32,
    CL_MAX_MODELS = 256, // model and sound precache slots; slot 0 stands for none
    CL_MAX_SOUNDS = 256,
    CL_MAX_LIGHTSTYLES = 64,
    MAX_STYLESTRING = 64,
    MAX_DLIGHTS = 256,
    MAX_EDICTS_CL = 2048, // live entities, indexed by entity number
    MAX_STATIC_ENTITIES = 8192,
    MAX_EFFECT_ENTITIES = 1024,
    MAX_VISEDICTS = 1024,
    MAX_SCOREBOARD = 16,
    MAX_EFRAGS = 640,
    MAX_DEMOS = 8,
    MAX_DEMONAME = 16,
    CL_MESSAGE_SIZE = 1024, // cls.message: the reliable text to the server
};

// Stat slots the engine itself fills.
enum {
    STAT_HEALTH = 0,
    STAT_WEAPON = 2,
    STAT_AMMO = 3,
    STAT_ARMOR = 4,
    STAT_WEAPONFRAME = 5,
    STAT_SHELLS = 6,
    STAT_NAILS = 7,
    STAT_ROCKETS = 8,
    STAT_CELLS = 9,
    STAT_ACTIVEWEAPON = 10,
    STAT_SECRETS = 13,
    STAT_MONSTERS = 14,
};

struct Model;
struct MapLeaf;
struct MapNode;
struct ClientEntity;

// Ties a static entity to one world leaf it touches (the renderer walks and fills them).
struct EntityFragment {
    MapLeaf *leaf;
    EntityFragment *leafnext;
    ClientEntity *entity;
    EntityFragment *entnext;
};

struct ClientStatic {
    int state; // ClientConnState
    char mapstring[255];
    char spawnparms[2048];
    int demonum = -1; // -1 when the demo loop is off
    char demos[MAX_DEMOS][MAX_DEMONAME];
    int demorecording;
    int demoplayback;
    int timedemo;
    int forcetrack = -1; // -1 none
    FILE *demofile;
    int td_lastframe;
    int td_startframe;
    double td_starttime;
    int signon; // 0..4, 4 = in the game
    zsocket *netcon;
    sizebuf message;
};

enum { SIGNONS = 4 };

struct MoveCommand {
    vec3_t viewangles;
    float forwardmove, sidemove, upmove;
};

struct ColorShift {
    int destcolor[3];
    int percent;
};
enum { CSHIFT_CONTENTS, CSHIFT_DAMAGE, CSHIFT_BONUS, CSHIFT_POWERUP, NUM_CSHIFTS };

// An entity's baseline; effects2 and effects3 are never filled by a message.
struct EntityState {
    vec3_t origin;
    vec3_t angles;
    int modelindex, frame, colormap, skin, effects, effects2, effects3;
};

struct ClientEntity {
    int forcelink; // the next relink takes the newest position without interpolation
    EntityState baseline;
    double msgtime; // cl.mtime[0] of the last message that carried this entity
    vec3_t msg_origins[2];
    vec3_t origin;
    vec3_t msg_angles[2];
    vec3_t angles;
    Model *model; // null = not drawn
    EntityFragment *efrag;
    int frame;
    float syncbase;
    byte *colormap; // a 64 x 256 translation table
    int effects;
    int skin;
    // renderer bookkeeping
    int visframe;
    int dlightframe;
    int dlightbits;
    MapNode *topnode;
    int drawn;
    float alpha; // 1 = opaque
    float scale;
    float glow_size;
    float glow_color[3];
    // renderer bookkeeping: leaf contents, frame interpolation and the smoothed shading colour
    int leafcontents;
    float frame_start_time;
    float frame_interval;
    int pose1, pose2;
    float lerp_words[2];
    float arrival[2]; // set to 0 and 9.0 when an update finds the entity newly arrived
    vec3_t shadecolor;
    int effects2;
    int effects3;
    vec3_t trail_origins[2]; // the origin of the previous frame and the one before
    // MD2 frame interpolation: the model it was last drawn with, the two frames, the client time
    // the current one began
    Model *z2model;
    int z2frame1, z2frame2;
    double z2start;
};

struct LightStyle {
    int length;
    char map[MAX_STYLESTRING];
};

struct DynamicLight {
    int leading; // cleared on allocation
    vec3_t origin;
    float radius;
    float die;   // client time after which the light is off
    float decay; // radius units per second
    float minlight;
    int key;
    float color[3];
};

struct ScoreboardEntry {
    char name[32];
    float entertime;
    int frags;
    int colors; // top colour in bits 4..7, bottom in bits 0..3
    byte translations[64 * 256];
};

// Cleared whole at every new map, so it stays trivially copyable.
struct ClientState {
    int movemessages;
    MoveCommand cmd;
    int stats[MAX_CL_STATS];
    int items;
    float item_gettime[32];
    float faceanimtime;
    ColorShift cshifts[NUM_CSHIFTS];
    ColorShift prev_cshifts[NUM_CSHIFTS];
    vec3_t mviewangles[2]; // newest first
    vec3_t viewangles;
    vec3_t mvelocity[2]; // newest first
    vec3_t velocity;
    vec3_t punchangle;
    float idealpitch;
    float pitchvel;
    int nodrift;
    float driftmove;
    double laststop;
    float viewheight;
    int paused;
    int onground;
    int inwater;
    int intermission; // 0 none, 1 intermission, 2 finale, 3 cutscene
    int completed_time;
    double mtime[2]; // server times of the last two messages, newest first
    double time;
    double oldtime;
    double last_received;
    Model *model_precache[CL_MAX_MODELS];
    struct sfx_t *sound_precache[CL_MAX_SOUNDS];
    char levelname[40];
    int viewentity;
    int maxclients; // 1..16 once a valid serverinfo arrived
    int gametype;
    Model *worldmodel; // the level's map once the client has loaded it
    EntityFragment *free_efrags;
    int num_entities;
    int num_statics;
    ClientEntity viewent;
    float swayphase;     // the weapon sway: grows by 0.0125 each frame the sway runs
    float swayamplitude; // 0..1
    int cdtrack, looptrack;
    ScoreboardEntry *scores;
};

extern ClientStatic cls;
extern ClientState cl;
