// The host: start-up in its fixed order, the frame and its time filter, recoverable errors, the level
// memory reset, the client table and the one-time shutdown with the configuration file.
#include "core.h"
#include "server.h"
#include "client.h"
#include "net.h"
#include "render.h"
#include "effects.h"
#include "audio.h"
#include "model/mod_render.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Takes the program from start-up through its frames to shutdown. Start-up allocates permanent
// data on the hunk and records the level in host_hunklevel, and Host_FreeLevelMemory later cuts
// back to that mark. A frame first passes the time filter, then runs queued commands, the server
// step, client reading, the screen and sound, with host_frametime as the step they share.
// Host_Error and Host_EndGame clean up and then throw HostErrorException: Host_RunFrame catches it
// and drops the rest of the frame, while Host_Init makes it fatal. Host_ShutdownAll does its work
// once and saves the configuration before closing the devices.
HostParms host_parms;
int host_initialized;
int host_inError;
int host_hunklevel;
int host_minimumMemory;
double host_realtime;
double host_oldrealtime;
double host_frametime;
double host_time;
int host_framecount;
byte *host_palette;
byte *host_colormap;

Cvar show_fps = {"show_fps", "0", 1};
Cvar max_fps = {"max_fps", "80", 1};
Cvar host_framerate = {"host_framerate", "0"};
Cvar slowmo = {"slowmo", "1.0"};
Cvar host_speeds = {"host_speeds", "0"};
Cvar sys_ticrate = {"sys_ticrate", "0.05"};
Cvar serverprofile = {"serverprofile", "0"};
Cvar fraglimit = {"fraglimit", "0", 0, 1};
Cvar timelimit = {"timelimit", "0", 0, 1};
Cvar teamplay = {"teamplay", "0", 0, 1};
Cvar samelevel = {"samelevel", "0"};
Cvar noexit = {"noexit", "0", 0, 1};
Cvar skill = {"skill", "1"};
Cvar mod_turbo = {"mod_turbo", "0"};
Cvar developer = {"developer", "0"};
Cvar debug_textures_open = {"debug_textures_open", "0"};
Cvar debug_textures_fail = {"debug_textures_fail", "0"};
Cvar deathmatch = {"deathmatch", "0"};
Cvar coop = {"coop", "0"};
Cvar pausable = {"pausable", "1"};
Cvar temp1 = {"temp1", "0"};
Cvar temp2 = {"temp2", "0"};

static const char host_banner[] = "\n"
                                  "  ___   _   ___ ___   _____   _____ _  _\n"
                                  " / __| /_\\ | _ \\   \\ / _ \\ \\ / /_ _| \\| |\n"
                                  " \\__ \\/ _ \\|   / |) | (_) \\ V / | || .` |\n"
                                  " |___/_/ \\_\\_|_\\___/ \\___/ \\_/ |___|_|\\_|\n"
                                  "\n";

// ---- start-up ----

static void Host_InitSteps(HostParms *parms) {
    int addon = COM_ArgIndex("-wayfar") || COM_ArgIndex("-sombrel");
    // With one of the two switches the floor is 0x650000 bytes (6.3125 megs), otherwise 0x550000
    // (5.3125 megs).
    host_minimumMemory = addon ? 0x650000 : 0x650000 - 0x100000;
    if (COM_ArgIndex("-minmemory")) parms->memsize = host_minimumMemory;
    // Copied after the -minmemory change, so host_parms holds the size really used.
    host_parms = *parms;
    if (parms->memsize < host_minimumMemory)
        Sys_FatalError("Only %4.1f megs of memory available, can't execute game",
                       parms->memsize / (float)0x100000);

    com_argc = parms->argc;
    com_argv = parms->argv;

    // Comes before the steps that take hunk memory, such as the client table and the palette files
    // below.
    Memory_Init(parms->membase, parms->memsize);
    Cbuf_Init();
    Cmd_Setup();
    V_Startup();
    Chase_Startup();
    COM_Setup(parms->basedir);
    // Also sets cls.state and allocates the client table, so it must run after Memory_Init and
    // before the dedicated test further down.
    Host_RegisterVariables();
    W_LoadWadFile("gfx.wad");
    Key_Startup();
    Con_Setup();
    M_RegisterMenuCommands();
    PR_Startup();
    Mod_Init();
    NET_Init();
    SV_Startup();
    Cvar_InitCommands();
    M_ListMaps();

    Con_PrintFormatted("Exe: 18:57:00 Jan 29 2003\n");
    if (parms->memsize) Con_PrintFormatted("%4.1f megabyte heap\n", parms->memsize / (1024.0 * 1024.0));

    R_BuildNoTexture();
    Con_PrintFormatted("%s", host_banner);

    if (cls.state != ca_dedicated) {
        // The video layer reads 768 palette bytes and the client copies 64 colormap rows, so
        // shorter files count as missing.
        host_palette = COM_LoadHunkFile("gfx/palette.lmp");
        // com_filesize describes the file loaded last, so it has to be checked before the colormap
        // is loaded.
        if (!host_palette || com_filesize < 768) Sys_FatalError("Couldn't load gfx/palette.lmp");
        host_colormap = COM_LoadHunkFile("gfx/colormap.lmp");
        if (!host_colormap || com_filesize < 64 * 256) Sys_FatalError("Couldn't load gfx/colormap.lmp");
        VID_Startup(host_palette);
        Draw_InitAll();
        SCR_Startup();
        R_Startup();
        S_SoundStartup();
        CDAudio_Init();
        Sbar_Startup();
        CL_Startup();
        IN_Startup();
    } else {
        Mod_DetachRenderer();
    }

    R_EnvInit();

    // Only queued here, ahead of text that is already waiting; the first frame to pass the time
    // filter runs it.
    Cbuf_PrependText("exec zarth.rc\n");

    // A zero-size block that serves as a label. The mark is read after it, so what start-up
    // allocated lies below the mark and survives Host_FreeLevelMemory.
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();

    // Set last, because Host_SaveConfig writes nothing until then: a start-up that fails halfway
    // leaves the player's config.cfg as it was.
    host_initialized = 1;
    Sys_DedicatedPrintf("========Zarth Initialized=========\n");
}

void Host_Init(HostParms *parms) {
    // No frame is running yet, so there is no frame to abandon: a recoverable error is fatal here.
    try {
        Host_InitSteps(parms);
    } catch (const HostErrorException &e) {
        Sys_FatalError("%s: %s\n", e.endgame ? "Host_EndGame" : "Host_Error", e.message.c_str());
    }
}

void Host_RegisterVariables() {
    Host_RegisterCommands();
    Cvar *vars[] = {&show_fps,
                    &max_fps,
                    &host_framerate,
                    &slowmo,
                    &host_speeds,
                    &sys_ticrate,
                    &serverprofile,
                    &fraglimit,
                    &timelimit,
                    &teamplay,
                    &samelevel,
                    &noexit,
                    &skill,
                    &mod_turbo,
                    &developer,
                    &debug_textures_open,
                    &debug_textures_fail,
                    &deathmatch,
                    &coop,
                    &pausable,
                    &temp1,
                    &temp2};
    for (Cvar *v : vars)
        Cvar_RegisterVariable(v);
    // Must follow the registration loop, since it sets the deathmatch variable.
    Host_SizeClientTable();
    host_time = 1.0;
}

// The count after a switch: 8 when the switch is the last word.
static int Host_ClientCountAfter(int index) {
    if (index == com_argc - 1) return 8;
    // A result below 1 becomes 8 in Host_SizeClientTable, and one above 16 becomes 16.
    return Str_ToInt(com_argv[index + 1]);
}

// Derives the player count from the switches. With none it is 1 and deathmatch becomes 0;
// "-dedicated 4" gives 4 players in a table of 8 slots; "-listen 40" is cut to 16 players and 16
// slots.
void Host_SizeClientTable() {
    svs.maxclients = 1;
    int i = COM_ArgIndex("-dedicated");
    if (i) {
        cls.state = ca_dedicated;
        svs.maxclients = Host_ClientCountAfter(i);
    } else {
        cls.state = ca_disconnected;
    }
    i = COM_ArgIndex("-listen");
    if (i) {
        if (cls.state == ca_dedicated) Sys_FatalError("Only one of -dedicated or -listen can be specified");
        svs.maxclients = Host_ClientCountAfter(i);
    }
    if (svs.maxclients < 1)
        svs.maxclients = 8;
    else if (svs.maxclients > 16)
        svs.maxclients = 16;

    // The table is sized by this limit rather than by maxclients, so even a single-player start
    // has 8 slots. It lies on the hunk below host_hunklevel and outlives level changes.
    svs.maxclientslimit = svs.maxclients < 8 ? 8 : svs.maxclients;
    svs.clients = (ServerClient *)Hunk_AllocName(svs.maxclientslimit * (int)sizeof(ServerClient), "clients");

    char value[32];
    snprintf(value, sizeof value, "%f", svs.maxclients > 1 ? 1.0 : 0.0);
    Cvar_Set("deathmatch", value);
}

// ---- frame ----

void Host_FrameProfiled(float time) {
    static double timetotal;
    static int timecount;
    if (!serverprofile.value) {
        Host_RunFrame(time);
        return;
    }
    double time1 = Sys_GetSeconds();
    Host_RunFrame(time);
    double time2 = Sys_GetSeconds();
    timetotal += time2 - time1;
    if (++timecount < 1000) return;
    int m = (int)(timetotal * 1000 / timecount);
    timecount = 0;
    timetotal = 0;
    int c = 0;
    for (int i = 0; svs.clients && i < svs.maxclients; i++)
        if (svs.clients[i].active) c++;
    Con_PrintFormatted("serverprofile: %2i clients %2i msec\n", c, m);
}

// Returns 0 when it is too early for a frame. The time still stays in host_realtime, so short
// calls add up: at 80 frames per second the gap is 12.5 msec, and of three 5 msec calls the third
// passes with a frame time of 0.015.
int Host_LimitFrameTime(float time) {
    host_realtime += time;
    // Keeps the division below away from zero and negative rates.
    if (max_fps.value < 1) {
        char value[32];
        snprintf(value, sizeof value, "%f", 80.0);
        Cvar_Set("max_fps", value);
    }
    if (!cls.timedemo && host_realtime - host_oldrealtime < 1.0 / max_fps.value) return 0;

    host_frametime = host_realtime - host_oldrealtime;
    // A slowmo of 0 means no scaling, not a stopped game.
    if (slowmo.value) host_frametime *= slowmo.value;
    host_oldrealtime = host_realtime;

    // A fixed step replaces the measured one and skips the clamp below, but the frame has still
    // waited for the filter above.
    if (host_framerate.value > 0) {
        host_frametime = host_framerate.value;
        return 1;
    }
    // After a stall of half a second the game advances by only 0.1. The remainder is dropped,
    // because host_oldrealtime has already caught up.
    if (host_frametime > 0.1)
        host_frametime = 0.1;
    else if (host_frametime < 0.001)
        host_frametime = 0.001;
    return 1;
}

void Host_RunFrame(float time) {
    static double time1, time2, time3;
    try {
        // Sits before the filter, so it also runs on calls that produce no frame.
        Rand_Next();
        if (!Host_LimitFrameTime(time)) return;

        Sys_PumpMessages();
        IN_JoystickButtonsToKeys();
        Cbuf_RunQueued();
        NET_RunPolls();

        // A local server gets the input before it steps, so it can act on it in this same frame.
        // Without one, the input is sent after the console lines have been read.
        if (sv.active) CL_WriteToServer();

        // Each typed line is a command of its own: without the line end two lines typed within one
        // frame would run together as one word.
        while (char *line = Sys_ReadConsoleLine()) {
            Cbuf_AddText(line);
            Cbuf_AddText("\n");
        }

        if (sv.active) Host_StepServer();
        if (!sv.active) CL_WriteToServer();

        // Advances by the scaled and clamped step, so it drifts from host_realtime.
        host_time += host_frametime;

        if (cls.state == ca_connected) CL_ReadFromServer();

        if (host_speeds.value) time1 = Sys_GetSeconds();
        SCR_RefreshScreen();
        if (host_speeds.value) time2 = Sys_GetSeconds();

        if (cls.signon == SIGNONS) {
            S_UpdateListener(viewpos, viewforward, viewright, viewup);
            CL_FadeDynamicLights();
        } else {
            S_UpdateListener(vec3_origin, vec3_origin, vec3_origin, vec3_origin);
        }
        CDAudio_Poll();

        if (host_speeds.value) {
            // time3 still holds the end of the last timed frame, so the "server" figure spans
            // everything since then, waiting included. It must be computed before time3 is set
            // again.
            int pass1 = (int)((time1 - time3) * 1000);
            time3 = Sys_GetSeconds();
            int pass2 = (int)((time2 - time1) * 1000);
            int pass3 = (int)((time3 - time2) * 1000);
            Con_PrintFormatted("%3i tot %3i server %3i gfx %3i snd\n", pass1 + pass2 + pass3, pass1, pass2,
                               pass3);
        }

        host_framecount++;
    } catch (const HostErrorException &) {
        // The game was abandoned by Host_Error or Host_EndGame: the rest of this frame does not run.
    }
}

// The order matters: the old datagram is emptied first so it isn't sent twice, client input is
// applied before physics moves the world, and the messages go out last with the result.
void Host_StepServer() {
    PR_SetFrameTimeGlobal((float)host_frametime);
    SZ_Clear(&sv.datagram);
    Host_CheckForNewClients();
    SV_RunAllClients();
    // A single player's world stands still while the console or a menu has the keys.
    if (!sv.paused && (svs.maxclients > 1 || key_dest == 0)) SV_Physics();
    SV_FlushClientMessages();
}

// ---- errors ----

void Host_Error(const char *fmt, ...) {
    // An error raised by the clean-up below would start the same clean-up again, so it ends the
    // program instead.
    if (host_inError) Sys_FatalError("Host_Error: recursively entered");

    Con_ClearNotify();
    host_inError = 1;
    screen_updates_disabled = 0;
    PR_ResetAfterError();

    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    // Formatted before the server is shut down, as the arguments may point into memory that the
    // shutdown releases. Text beyond 1023 characters is cut.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_PrintFormatted("Host_Error: %s\n", text);

    if (sv.active) Host_ShutdownServer(0);
    if (sys_dedicated) Sys_FatalError("Host_Error: %s\n", text);

    CL_DropConnection();
    cls.demonum = -1;

    // Cleared before the throw, or the next ordinary error would be taken for a nested one.
    host_inError = 0;
    throw HostErrorException{text, false};
}

void Host_EndGame(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Con_DevPrint("Host_EndGame: %s\n", text);
    PR_ResetAfterError();

    if (sv.active) Host_ShutdownServer(0);
    if (sys_dedicated) Sys_FatalError("Host_EndGame: %s\n", text);

    // A running demo loop goes on with its next demo; -1 means there is no loop. Host_Error, by
    // contrast, ends the loop.
    if (cls.demonum != -1)
        CL_PlayNextDemo();
    else
        CL_DropConnection();

    throw HostErrorException{text, true};
}

// ---- level memory and shutdown ----

void Host_FreeLevelMemory() {
    Con_DevPrint("Clearing memory\n");
    Mod_MarkForReload();
    // A mark of 0 means start-up hasn't finished, and cutting back to it would release the
    // permanent data too.
    if (host_hunklevel) Hunk_FreeToLowMark(host_hunklevel);
    cls.signon = 0;
    // Both structures are wiped as raw bytes, so they can't hold members with constructors, and
    // anything needed from them has to be copied beforehand.
    memset(&sv, 0, sizeof sv);
    memset(&cl, 0, sizeof cl);
}

void Host_ShutdownAll() {
    static int isdown;
    if (isdown) {
        fputs("recursive shutdown\n", stdout);
        fflush(stdout);
        return;
    }
    // Set before the work starts, so a failure in one of the steps that leads back here returns at
    // once.
    isdown = 1;
    screen_updates_disabled = 1;

    Host_SaveConfig();
    CDAudio_Shutdown();
    NET_ShutdownDrivers();
    S_CloseSound();
    IN_ReleaseDevices();
    // Video is started only when not dedicated, so it is closed under the same condition.
    if (!sys_dedicated && cls.state != ca_dedicated) VID_Teardown();
    Con_CloseDebugLog();
}

void Host_SaveConfig() {
    if (!host_initialized || sys_dedicated) return;
    char path[1024];
    snprintf(path, sizeof path, "%s/config.cfg", com_gamedir);
    FILE *f = fopen(path, "w");
    if (!f) {
        Con_PrintFormatted("Couldn't write config.cfg.\n");
        return;
    }
    Key_SaveBindings(f);
    Cvar_WriteArchived(f);
    fclose(f);
}
