// Client start-up, connection and disconnection, sign-on replies, the frame's read and write steps,
// the small client commands and the console program's commands.
#include "client.h"
#include "client/cl_demo.h"
#include "client/cl_input.h"
#include "client/cl_main.h"
#include "client/cl_parse.h"
#include "audio.h"
#include "net/net.h"
#include "render.h"
#include "model/model.h"
#include "render/vid.h"
#include "server.h"
#include "server/sv_main.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Brings the client up and carries its connection from opening to closing. CL_Startup allocates
// cls.message, registers cvars and commands and then loads the client's programs.
// CL_EstablishConnection opens the link, CL_AnswerSignon queues a reply for each sign-on stage,
// and CL_WriteToServer flushes the queue and adds moves once sign-on is complete.
// CL_ReadFromServer takes in the server's messages and refreshes the entities. Commands added by
// the console program share one handler, which passes the typed arguments on to the program.
Cvar cl_name = {"_cl_name", "player", 1};
Cvar cl_color = {"_cl_color", "0", 1};
namespace {

// Registered here, read by other subsystems by name.
Cvar cl_nolerp = {"cl_nolerp", "0"};
Cvar cl_grenclassic = {"cl_grenclassic", "0", 1};
Cvar lookspring = {"lookspring", "0", 1};
Cvar lookstrafe = {"lookstrafe", "0", 1};
Cvar sensitivity = {"sensitivity", "3", 1};
Cvar in_mlook = {"in_mlook", "1", 1};
Cvar m_pitch = {"m_pitch", "0.022", 1};
Cvar m_yaw = {"m_yaw", "0.022", 1};
Cvar m_forward = {"m_forward", "1", 1};
Cvar m_side = {"m_side", "0.8", 1};
Cvar autofovmax = {"autofovmax", "50", 1};
Cvar r_efflies = {"r_efflies", "2", 1};
Cvar mod_extendedparticle = {"mod_extendedparticle", "1", 1};

Cvar cl_parsesay = {"cl_parsesay", "0"};
Cvar cl_loadlocs = {"cl_loadlocs", "1"};
Cvar sv_triggers = {"sv_triggers", "0", 0, 1};
Cvar cl_triggers = {"cl_triggers", "1", 1};
Cvar cl_autoswitch = {"cl_autoswitch", "0"};

// mod_tenebrae, mod_handicap, mod_showbbox, mod_showlight and mod_cityofangels are the server's
// (SV_Startup): a dedicated server reads them too.
Cvar further_cvars[] = {
    {"mod_predator", "0"},
    {"mod_hdigits", "3"},
    {"mod_kiu", "0"},
    {"mod_prydon", "0"},
    {"mod_lsig", "0"},
    {"mod_showspeed", "0"},
    {"mousehud", "0"},
    {"centerprint_blend", "1"},
    {"r_aspect", "0"},
    {"r_cloudplane", "0"},
    {"r_cloudimage", "textures/clouds.tga"},
    {"r_cloudz", "0"},
    {"r_cloudscale", "32000"},
    {"mod_focus", "0"},
    {"r_autofluor", "2"},
    {"mod_progs", "game.dat"},
    {"gamedir", "vo1"},
};

// The console program's commands, by the names the program gave them.
std::vector<std::string> conproc_commands;

// The size includes the terminating zero, so an argument is cut to 199 characters.
enum { CONPROC_ARGS = 6, CONPROC_ARG_SIZE = 200 };

float CvarValueOr(const char *name, float fallback) {
    Cvar *v = Cvar_Find(name);
    return v ? v->value : fallback;
}

// Serves every command in conproc_commands, telling them apart by the typed word. The match
// ignores case, but the program is called with the registered spelling: typing "HELLO" for a
// command added as "Hello" calls "Hello".
void ConprocCommand_f() {
    if (!pr_sets[PR_SET_CONPROC].loaded) return;
    const char *typed = Cmd_ArgAt(0);
    const std::string *name = nullptr;
    for (const auto &n : conproc_commands)
        if (!strcasecmp(n.c_str(), typed)) name = &n;
    if (!name) return;
    ProgSet &set = pr_sets[PR_SET_CONPROC];
    // Parameters lie three globals apart, so the sixth starts at OFS_PARM0 + 15 and the set needs
    // OFS_PARM0 + 18 globals to hold them all.
    if ((int)set.globals.size() < OFS_PARM0 + 3 * CONPROC_ARGS) return;
    // All six parameters are written, with empty strings for the missing ones, so the program does
    // not see values left by an earlier call.
    for (int i = 0; i < CONPROC_ARGS; i++) {
        char slot[CONPROC_ARG_SIZE];
        snprintf(slot, sizeof slot, "%s", i + 1 < cmd_argc ? Cmd_ArgAt(i + 1) : "");
        set.globals[OFS_PARM0 + 3 * i].i = PR_NewEngineString(slot, PR_STR_LEVEL);
    }
    PR_CallByNameInSet(PR_SET_CONPROC, name->c_str());
}

// A reply longer than what is left of the 1024-byte message (a long name, long spawn parameters) is
// cut to fit: the buffer may not overflow, and an overflow of it would end the program.
void PutStringCmd(const char *text) {
    // The 2 stands for the command byte and the string's terminating zero. With 1000 of 1024 bytes
    // used, room is 22, and 1 + 22 + 1 fills the message exactly.
    int room = cls.message.maxsize - cls.message.cursize - 2;
    if (room < 0) return;
    std::string cut(text, strnlen(text, (size_t)room));
    MSG_PutByte(&cls.message, clc_stringcmd);
    MSG_PutString(&cls.message, cut.c_str());
}

void CL_Entities_f() {
    for (int i = 0; i < cl.num_entities; i++) {
        ClientEntity *ent = &cl_entities[i];
        Con_PrintFormatted("%3i:", i);
        if (!ent->model) {
            Con_PrintFormatted("EMPTY\n");
            continue;
        }
        Con_PrintFormatted("%s:%2i  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", ent->model->name, ent->frame,
                           ent->origin[0], ent->origin[1], ent->origin[2], ent->angles[0], ent->angles[1],
                           ent->angles[2]);
    }
}

// CL_DropConnection shuts the local server down when the client was connected to it. The second
// test catches a server that is still running otherwise, for example during demo playback.
void CL_Disconnect_f() {
    CL_DropConnection();
    if (sv.active) Host_ShutdownServer(0);
}

void CL_Mapname_f() {
    if (!cl.worldmodel) return;
    const char *name = cl.worldmodel->name;
    // Removes the directory and everything from the first dot, so "maps/e1m1.bsp" prints as
    // "e1m1".
    if (!strncmp(name, "maps/", 5)) name += 5;
    std::string base = name;
    size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    Con_PrintFormatted("\"mapname\" is \"%s\"\n", base.c_str());
}

void CL_Viewpos_f() {
    int v = cl.viewentity;
    // Falls back to entity 0, so that a bad view entity does not index past cl_entities.
    if (v < 0 || v >= MAX_EDICTS_CL) v = 0;
    const ClientEntity *ent = &cl_entities[v];
    Con_PrintFormatted("Viewpos: (%i %i %i) %i %i %i\n", Q_FloatToInt(ent->origin[0]),
                       Q_FloatToInt(ent->origin[1]), Q_FloatToInt(ent->origin[2]),
                       Q_FloatToInt(cl.viewangles[0]), Q_FloatToInt(cl.viewangles[1]),
                       Q_FloatToInt(cl.viewangles[2]));
}

// With fewer than three numbers it prints the present colour; otherwise it sets the colour and
// also switches the fog on.
void CL_Fog_f() {
    if (cmd_argc < 4) {
        Con_PrintFormatted("\"fog\" is \"%f %f %f\"\n", CvarValueOr("gl_fogred", 0),
                           CvarValueOr("gl_foggreen", 0), CvarValueOr("gl_fogblue", 0));
        return;
    }
    // Only the numbers change, so config.cfg keeps the texts the player chose.
    const char *names[4] = {"gl_fogenable", "gl_fogred", "gl_foggreen", "gl_fogblue"};
    float values[4] = {1, Str_ToFloat(Cmd_ArgAt(1)), Str_ToFloat(Cmd_ArgAt(2)), Str_ToFloat(Cmd_ArgAt(3))};
    for (int i = 0; i < 4; i++)
        if (Cvar *c = Cvar_Find(names[i])) c->value = values[i];
}

void CL_Tracepos_f() {}

// Sends the server's settings to the spawned players as console lines, which their clients then
// execute as if typed.
void CL_Sv2clSettings_f() {
    if (!sv.active || !svs.clients) return;
    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *client = &svs.clients[i];
        if (!client->active || !client->spawned) continue;
        for (Cvar *v = cvar_vars; v; v = v->next) {
            // Either the cvar's server flag or "sv_" anywhere in its name is enough to be sent.
            if (!v->server && !strstr(v->name, "sv_")) continue;
            char line[1024];
            snprintf(line, sizeof line, "%s \"%s\"\n", v->name, v->string);
            MSG_PutByte(&client->message, svc_stufftext);
            MSG_PutString(&client->message, line);
        }
    }
}

void LoadClientPrograms() {
    if (!PR_LoadProgset("fx.dat", PR_SET_FX, PROG_LAYOUT_STANDARD))
        Con_PrintFormatted("Can't load fx.dat file!\n");
    // Cleared before the file is looked for, so that a missing program leaves the set unloaded and
    // ConprocCommand_f does nothing.
    pr_sets[PR_SET_CONPROC] = ProgSet{};
    // A missing console program is no error and says nothing.
    if (!COM_FileInSearchPath("conproc.dat")) return;
    // "Loaded" is the program's own start function, from which it can add its commands through
    // PF_AddConsoleCommand.
    if (PR_LoadProgset("conproc.dat", PR_SET_CONPROC, PROG_LAYOUT_STANDARD) && pr_sets[PR_SET_CONPROC].loaded)
        PR_CallByNameInSet(PR_SET_CONPROC, "Loaded");
}

} // namespace

void CL_Startup() {
    SZ_Allocate(&cls.message, CL_MESSAGE_SIZE);
    Cvar *table[] = {&cl_name,          &cl_color,         &cl_upspeed,      &cl_forwardspeed,
                     &cl_backspeed,     &cl_sidespeed,     &cl_movespeedkey, &cl_yawspeed,
                     &cl_pitchspeed,    &cl_anglespeedkey, &cl_shownet,      &cl_nolerp,
                     &cl_grenclassic,   &lookspring,       &lookstrafe,      &sensitivity,
                     &in_mlook,         &m_pitch,          &m_yaw,           &m_forward,
                     &m_side,           &autofovmax,       &r_efflies,       &mod_extendedparticle,
                     &timedemo_profile, &cl_autoimpulse};
    for (Cvar *v : table)
        Cvar_RegisterVariable(v);
    // Taken by reference, because registration works on the cvar object itself and a loop copy
    // would be gone after its pass.
    for (Cvar &v : further_cvars)
        Cvar_RegisterVariable(&v);

    CL_RegisterInputCommands();
    CL_PrecacheTempEffects();

    Cmd_AddCommand("entities", CL_Entities_f);
    Cmd_AddCommand("disconnect", CL_Disconnect_f);
    Cmd_AddCommand("record", CL_Record_f);
    Cmd_AddCommand("stop", CL_Stop_f);
    Cmd_AddCommand("playdemo", CL_PlayDemo_f);
    Cmd_AddCommand("timedemo", CL_TimeDemo_f);
    Cmd_AddCommand("fog", CL_Fog_f);
    Cmd_AddCommand("tracepos", CL_Tracepos_f);
    Cmd_AddCommand("viewpos", CL_Viewpos_f);
    Cmd_AddCommand("mapname", CL_Mapname_f);

    CL_ExtensionsStartup();
    Menu_Startup();
    // Comes last because the console program runs code at once. By then the commands above exist,
    // and PF_AddConsoleCommand refuses their names.
    LoadClientPrograms();
}

void CL_ExtensionsStartup() {
    for (Cvar *v : {&cl_parsesay, &cl_loadlocs, &sv_triggers, &cl_triggers, &cl_autoswitch})
        Cvar_RegisterVariable(v);
    // Must run before host_initialized is set, since Cmd_AddMacro ends the program after that.
    CL_RegisterMacros();
    Cmd_AddCommand("loadloc", CL_Loadloc_f);
    Cmd_AddCommand("msg_trigger", CL_MsgTrigger_f);
    Cmd_AddCommand("sv2cl_settings", CL_Sv2clSettings_f);
}

// Does nothing on a dedicated server or during demo playback. An existing connection is dropped
// before the new one is opened, and signon restarts at 0, which holds back moves until it reaches
// SIGNONS.
void CL_EstablishConnection(const char *host) {
    if (cls.state == ca_dedicated || cls.demoplayback) return;
    CL_DropConnection();
    cls.netcon = NET_OpenConnection(host);
    if (!cls.netcon) Host_Error("CL_Connect: connect failed\n");
    Con_DevPrint("CL_EstablishConnection: connected to %s\n", host);
    cls.demonum = -1;
    cls.state = ca_connected;
    cls.signon = 0;
}

void CL_DropConnection() {
    if (cls.state == ca_dedicated) return;
    S_StopEverything(1);

    if (cls.demoplayback) {
        CL_EndDemoPlayback();
    } else if (cls.state == ca_connected) {
        if (cls.demorecording) CL_StopRecording();
        Con_DevPrint("Sending clc_disconnect\n");
        // Whatever was still queued is thrown away, so the last message holds just the disconnect
        // byte. It goes out unreliably because the socket is closed right after and nothing would
        // wait for an acknowledgement.
        SZ_Clear(&cls.message);
        MSG_PutByte(&cls.message, clc_disconnect);
        if (cls.netcon) NET_SendUnreliable(cls.netcon, &cls.message);
        SZ_Clear(&cls.message);
        if (cls.netcon) NET_CloseZSocket(cls.netcon);
        cls.netcon = nullptr;
        // Set before the server is shut down, so a call back into this method from there would
        // skip this branch.
        cls.state = ca_disconnected;
        if (sv.active) Host_ShutdownServer(0);
    }
    cls.timedemo = 0;
    cls.demoplayback = 0;
    cls.signon = 0;
}

void CL_AnswerSignon() {
    SCR_ResetFpsCounter();
    char text[2300];
    switch (cls.signon) {
    case 1: PutStringCmd("prespawn"); break;
    case 2:
        snprintf(text, sizeof text, "name \"%s\"\n", cl_name.string);
        PutStringCmd(text);
        // One number holds both colours, the first in the upper bits and the second in the lower
        // four: 77 is sent as "color 4 13".
        snprintf(text, sizeof text, "color %i %i\n", Q_FloatToInt(cl_color.value) >> 4,
                 Q_FloatToInt(cl_color.value) & 15);
        PutStringCmd(text);
        snprintf(text, sizeof text, "spawn %s", cls.spawnparms);
        PutStringCmd(text);
        break;
    case 3:
        PutStringCmd("begin");
        Cache_PrintFreeSpace();
        break;
    // The last stage sends nothing; it lets the screen draw again and removes the notify lines
    // left from loading.
    case 4:
        screen_updates_disabled = 0;
        Con_ClearNotify();
        break;
    default: break;
    }
}

// Advances the clock first, then reads until no message is left, so the entities are refreshed
// once from the newest state and not after each message.
void CL_ReadFromServer() {
    cl.oldtime = cl.time;
    cl.time += host_frametime;
    for (;;) {
        int ret = CL_GetMessage();
        if (ret == -1) Host_Error("CL_ReadFromServer: lost server connection");
        if (ret == 0) break;
        cl.last_received = host_realtime;
        CL_ParseServerMessage();
        // Parsing can end the connection, after which there is nothing more to read from it.
        if (cls.state != ca_connected) break;
    }
    CL_RefreshEntities();
    CL_UpdateTempEffects();
}

void CL_WriteToServer() {
    if (cls.state != ca_connected) return;
    if (cls.signon == SIGNONS) {
        MoveCommand cmd{};
        CL_BuildBaseMove(&cmd);
        // Mouse and joystick are left out while the window is inactive or minimized, but the move
        // itself is still sent.
        if (vid_activeApp && !vid_minimized) {
            IN_ApplyMouse(&cmd);
            IN_ApplyJoystick(&cmd);
        }
        CL_SendMove(&cmd);
        // The move may have lost the connection.
        if (cls.state != ca_connected) return;
    }
    // A demo has no server to answer, so queued replies are discarded before they fill the buffer.
    if (cls.demoplayback) {
        SZ_Clear(&cls.message);
        return;
    }
    if (!cls.message.cursize) return;
    // When the connection cannot take a message yet, the queue is kept and tried again on a later
    // frame. It is cleared only after a send that did not fail.
    if (!NET_ReadyToSend(cls.netcon)) {
        Con_DevPrint("CL_WriteToServer: can't send\n");
        return;
    }
    if (NET_SendMessage(cls.netcon, &cls.message) == -1)
        Host_Error("CL_WriteToServer: lost server connection");
    SZ_Clear(&cls.message);
}

// Registers the name in the program's first parameter as a console command. Empty names, names
// added before in whatever case and names already defined are ignored, so a program that is loaded
// again can repeat its calls.
void PF_AddConsoleCommand() {
    // The name lives in the calling program's strings, which a later load replaces.
    std::string name = PR_GetString(pr_globals[OFS_PARM0].i);
    if (name.empty()) return;
    for (const auto &n : conproc_commands)
        if (!strcasecmp(n.c_str(), name.c_str())) return;
    if (Cmd_IsDefined(name.c_str())) return;
    conproc_commands.push_back(name);
    // The command gets its own copy of the name: the local string ends with this call, and the
    // strings in conproc_commands can move when the vector grows.
    Cmd_AddCommand(Str_ZoneCopy(name.c_str()), ConprocCommand_f);
}
