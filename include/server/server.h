// The server's records: the level state, the lasting state and the per-client records.
#pragma once
#include "core.h"
#include "net/net.h"

struct zsocket;
struct edict;

// One client's chat reaches every other client's reliable message, so a flood of long lines would
// overflow them all: a short burst goes through, then one line a second.
constexpr int SV_CHAT_BURST_LINES = 8;
constexpr double SV_CHAT_SECONDS_PER_LINE = 1.0;

struct ServerClient {
    int active;
    int spawned;
    int dropasap;
    int sendsignon;
    double last_message;
    zsocket *netconnection;
    struct {
        vec3_t viewangles;
        float forwardmove, sidemove, upmove;
    } cmd; // the last move command
    sizebuf message; // the reliable message, overflow allowed
    byte msgbuf[64000];
    NetCutList cuts; // command starts in the reliable message, so a long backlog goes out in pieces
    struct edict *edict;
    char name[32];
    int colors;
    float ping_times[16];
    int num_pings;
    float spawn_parms[16];
    int old_frags;
    // The chat lines this client may still make the server send to others (refilled with time), when
    // they were last counted, and whether the refusal has been told since the last accepted line.
    float chat_allowance;
    double chat_time;
    int chat_refused;
};

// Cleared to zero at every spawn, so it stays trivially copyable.
struct ServerState {
    int active;
    int paused;
    int loadgame;
    double time;
    char name[64];
    char modelname[64];
    int num_edicts;   // edicts in use from the start of the array
    int max_edicts;
    struct edict *edicts; // the engine parts (the program variables are the VM's own array)
    int state;            // ss_loading while the map's entities spawn, then ss_active
    struct Model *worldmodel;
    struct Model *models[256]; // by model index; 0 unused, 1 the world
    sizebuf signon;       // static entities, ambient sounds and baselines for connecting clients
    byte signon_buf[32768];
    sizebuf datagram; // the unreliable broadcast
    byte datagram_buf[8000];
    sizebuf reliable_datagram; // copied into every client's reliable message at the end of the frame
    byte reliable_datagram_buf[8000];
    char model_precache[256][64]; // entry 0 empty, 1 the map, then "*1".., then the program's
    char sound_precache[256][64];
    char lightstyles[64][64];
};

enum { ss_loading, ss_active };

struct ServerStatic {
    int maxclients;
    int maxclientslimit; // records in the client table, at least 8
    ServerClient *clients;
    int serverflags;
};

extern ServerState sv;
extern ServerStatic svs;
