// The host: start-up, frame, recoverable errors and shutdown.
#pragma once
#include "core/sys.h"
#include "core/cvar.h"
#include <string>

// Host_Error and Host_EndGame throw this; Host_RunFrame catches it at the start of the frame.
struct HostErrorException {
    // Owned by the exception, so the text outlives the stack frames that are unwound between the
    // throw and the catch.
    std::string message;
    // Lets the single catch handler tell the two throwing functions apart, since both use this one
    // type.
    bool endgame;
};

extern double host_realtime;
extern double host_oldrealtime;
extern double host_frametime;
extern double host_time;
extern int host_framecount;
extern int host_initialized;
extern int host_inError;
extern int host_hunklevel;
// Held by value, but its directories, argv and membase are pointers, so the memory behind them
// must stay valid as long as this record is used.
extern HostParms host_parms;
extern byte *host_palette;  // gfx/palette.lmp
extern byte *host_colormap; // gfx/colormap.lmp
extern int host_minimumMemory;

extern Cvar show_fps;
extern Cvar max_fps;
extern Cvar host_framerate;
extern Cvar slowmo;
extern Cvar host_speeds;
extern Cvar sys_ticrate;
extern Cvar serverprofile;
extern Cvar fraglimit;
extern Cvar timelimit;
extern Cvar teamplay;
extern Cvar samelevel;
extern Cvar noexit;
extern Cvar skill;
extern Cvar mod_turbo;
extern Cvar developer;
extern Cvar debug_textures_open;
extern Cvar debug_textures_fail;
extern Cvar deathmatch;
extern Cvar coop;
extern Cvar pausable;
extern Cvar temp1;
extern Cvar temp2;

void Host_Init(HostParms *parms);
void Host_FrameProfiled(float time);
void Host_RunFrame(float time);
int Host_LimitFrameTime(float time);
void Host_StepServer();
void Host_RegisterVariables();
void Host_SizeClientTable();
void Host_FreeLevelMemory();
void Host_ShutdownAll();
void Host_SaveConfig();
// Control leaves by the throw, so no statement after a call runs. Locals with destructors are
// cleaned up on the way out; raw pointers and half-changed globals are not.
SV_NORETURN void Host_Error(const char *fmt, ...) SV_PRINTF(1, 2);
SV_NORETURN void Host_EndGame(const char *fmt, ...) SV_PRINTF(1, 2);
