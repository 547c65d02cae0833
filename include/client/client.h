// The client's records that the host reads: the lasting state and the per-level state.
#pragma once
#include "core.h"
#include <cstdio>

struct zsocket;

enum ClientConnState { ca_dedicated = 0, ca_disconnected = 1, ca_connected = 2 };

struct ClientStatic {
    int state; // ClientConnState
    char mapstring[255];
    char spawnparms[2048];
    int demonum = -1; // -1 when the demo loop is off
    char demos[8][16];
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

// Cleared whole at every new map, so it stays trivially copyable.
struct ClientState {
    struct Model *worldmodel; // the level's map once the client has loaded it
    int movemessages;
    int paused;
    double time;
    double oldtime;
    int viewentity;
    int maxclients;
    int gametype;
};

extern ClientStatic cls;
extern ClientState cl;
