// The host console commands: game control, player and cheat commands, levels and connection, the
// sign-on replies of connecting clients, the file lists and the map and menu settings files.
#include "core.h"
#include "server.h"
#include "client.h"
#include "net.h"
#include "render.h"
#include "model/model.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// Carries out console commands, whether typed locally or sent by a client; Host_RegisterCommands
// ties their names to the functions. cmd_source decides the path: many player commands typed
// locally are passed to the server as text, and there run again for the sender in host_client and
// sv_player. Replies go through SV_PrintToClient to host_client, so code that addresses someone
// else swaps host_client and puts it back. A joining client passes through prespawn, spawn and
// begin in that order, the last one setting the spawned flag. Level commands check the map name
// and then call SpawnServer.
Cvar demopause = {"demopause", "0"};
Cvar telecheat_x = {"telecheat_x", "0"};
Cvar telecheat_y = {"telecheat_y", "0"};
Cvar telecheat_z = {"telecheat_z", "0"};

namespace {

const char HR_RULE[] =
    "\x1d\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e\x1e"
    "\x1e\x1e\x1f";

// The two names `cheatme` knows.
const char CHEAT_NAME_DOOMED[] = "Zarthmaster";
const char CHEAT_NAME_FRAGILE[] = "Sardovin";

// Either sign is enough: the platform flag, or the client state that Host_SizeClientTable sets for
// -dedicated.
bool DedicatedHost() {
    return sys_dedicated || cls.state == ca_dedicated;
}

// A command meant for the server, typed at the local console, goes to the server as text.
bool ForwardFromConsole() {
    if (cmd_source != src_command) return false;
    Cmd_SendLineToServer();
    return true;
}

// Reads the value held by the running program, not the deathmatch variable, so the two may differ
// for a time. With no program loaded, or one with too few globals, the answer is false.
bool DeathmatchGame() {
    return pr_globals && pr_numglobals > GLOBAL_DEATHMATCH && pr_globals[GLOBAL_DEATHMATCH].f != 0;
}

// The player a client-source command acts on.
PrWord *PlayerVars() {
    if (!sv.active || !sv_player || !host_client) return nullptr;
    return ED_Vars(sv_player);
}

// Never returns null, so the result can go straight to strcmp or a %s; an unknown variable reads
// as empty text.
const char *CvarText(const char *name) {
    Cvar *v = Cvar_Find(name);
    return v && v->string ? v->string : "";
}

float CvarNumber(const char *name) {
    Cvar *v = Cvar_Find(name);
    return v ? v->value : 0;
}

// The pointer must point into svs.clients; the difference is the slot number that clients are
// sent.
int SlotOf(const ServerClient *c) {
    return (int)(c - svs.clients);
}

// The rest of the command line without a final line end.
std::string RestOfLine() {
    std::string s = cmd_args ? cmd_args : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// The edict in the program's self global when it names one in use; the cheat commands act on it.
edict *SelfEdict() {
    if (!sv.active || !pr_globals || pr_edictstride <= 0) return nullptr;
    int32_t v = pr_globals[GLOBAL_SELF].i;
    // Self is stored as an offset, which must be a whole multiple of the edict size. With a stride
    // of 100, 300 means edict 3 while 350 is refused.
    if (v < 0 || v % pr_edictstride) return nullptr;
    int n = v / pr_edictstride;
    if (n >= sv.num_edicts) return nullptr;
    return EDICT_NUM(n);
}

void SetVecCvars(const float *v) {
    char text[64];
    snprintf(text, sizeof text, "%f", v[0]);
    Cvar_Set("telecheat_x", text);
    snprintf(text, sizeof text, "%f", v[1]);
    Cvar_Set("telecheat_y", text);
    snprintf(text, sizeof text, "%f", v[2]);
    Cvar_Set("telecheat_z", text);
}

// Commands that free or replace the program set, the edicts or the server: run under a game program
// (console text run from a builtin) they would pull the ground from under the interpreter, so they
// wait until it has returned.
int HoldWhileProgramRuns(const char *name) {
    if (pr_depth <= 0 && !pr_commandNowDepth) return 0;
    static const char *const held[] = {"load",    "disconnect", "map",      "changelevel", "restart",
                                       "connect", "playdemo",   "timedemo", "demos"};
    for (const char *h : held)
        if (!strcmp(name, h)) return 1;
    return 0;
}

// Prints the refusal itself, so callers just return. They call it before dropping the current
// game, which a mistyped name therefore leaves running.
bool CheckMapName(const char *name) {
    if (SV_IsSafeMapName(name)) return true;
    Con_PrintFormatted("Bad map name \"%s\"\n", name);
    return false;
}

// ---- game control ----

typedef void (*PrintFn)(const char *fmt, ...);

void Host_Status_f() {
    PrintFn print;
    if (cmd_source == src_command) {
        if (!sv.active) {
            Cmd_SendLineToServer();
            return;
        }
        print = Con_PrintFormatted;
    } else {
        print = SV_PrintToClient;
    }
    print("host:    %s\n", CvarText("hostname"));
    print("version: %4.2f\n", SARDOVIN_VERSION);
    if (tcpipAvailable) print("tcp/ip:  %s\n", my_tcpip_address);
    if (ipxAvailable) print("ipx:     %s\n", my_ipx_address);
    print("map:     %s\n", sv.name);
    int active = 0;
    for (int i = 0; i < svs.maxclients; i++)
        if (svs.clients[i].active) active++;
    print("players: %i active (%i max)\n\n", active, svs.maxclients);
    for (int j = 0; j < svs.maxclients; j++) {
        ServerClient *c = &svs.clients[j];
        if (!c->active) continue;
        // A client without a network connection shows an age of zero and an empty address.
        double age = c->netconnection ? net_time - c->netconnection->connecttime : 0;
        int hours, minutes, seconds;
        Host_ConnectedTime(age, &hours, &minutes, &seconds);
        int frags = c->edict ? Q_FloatToInt(ED_Vars(c->edict)[SVF_FRAGS].f) : 0;
        print("#%-2u %-16.16s  %3i  %2i:%02i:%02i\n", (unsigned)(j + 1), c->name, frags, hours, minutes,
              seconds);
        print("   %s\n", c->netconnection ? c->netconnection->address : "");
    }
}

void Host_Ping_f() {
    if (ForwardFromConsole()) return;
    SV_PrintToClient("Client ping times:\n");
    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *c = &svs.clients[i];
        if (!c->active) continue;
        float total = 0;
        for (float t : c->ping_times)
            total += t;
        // The divisor has to match the length of ping_times, which the loop sums whole. Sixteen
        // samples of 0.05 seconds add up to 0.8, average 0.05 and print as 50.
        total /= 16;
        SV_PrintToClient("%4i %s\n", Q_FloatToInt(total * 1000), c->name);
    }
}

void Host_Pause_f() {
    if (ForwardFromConsole()) return;
    if (!pausable.value) {
        SV_PrintToClient("Pause not allowed.\n");
        return;
    }
    sv.paused ^= 1;
    // The name comes from the player's edict when there is one, otherwise from the client slot.
    const char *who = sv_player ? PR_GetString(ED_Vars(sv_player)[SVF_NETNAME].i) : host_client->name;
    if (sv.paused)
        SV_PrintToAll("%s paused the game\n", who);
    else
        SV_PrintToAll("%s unpaused the game\n", who);
    // Sent reliably, because a client that missed it would stay out of step with the server until
    // the next toggle.
    MSG_PutByte(&sv.reliable_datagram, svc_setpause);
    MSG_PutByte(&sv.reliable_datagram, sv.paused);
}

void Host_Version_f() {
    Con_PrintFormatted("Version %4.2f\n", SARDOVIN_VERSION);
    Con_PrintFormatted("Exe: 18:56:59 Jan 29 2003\n");
}

void Host_Hr_f() {
    Con_PrintFormatted("%s\n", HR_RULE);
}

// ---- player and cheat commands ----

void Host_God_f() {
    if (ForwardFromConsole()) return;
    PrWord *v = PlayerVars();
    if (!v || DeathmatchGame()) return;
    // Program fields hold flags as floats, so the value is turned into an integer, one bit is
    // flipped and the result is stored back. The other flags keep their state.
    int flags = Q_FloatToInt(v[SVF_FLAGS].f) ^ FL_GODMODE;
    v[SVF_FLAGS].f = (float)flags;
    SV_PrintToClient((flags & FL_GODMODE) ? "godmode ON\n" : "godmode OFF\n");
}

void Host_Notarget_f() {
    if (ForwardFromConsole()) return;
    PrWord *v = PlayerVars();
    if (!v || DeathmatchGame()) return;
    int flags = Q_FloatToInt(v[SVF_FLAGS].f) ^ FL_NOTARGET;
    v[SVF_FLAGS].f = (float)flags;
    SV_PrintToClient((flags & FL_NOTARGET) ? "notarget ON\n" : "notarget OFF\n");
}

void Host_Fly_f() {
    if (ForwardFromConsole()) return;
    PrWord *v = PlayerVars();
    if (!v || DeathmatchGame()) return;
    // Fly and noclip share the single movetype field, so the later one wins. Switching either off
    // always gives walking: fly, then noclip on and off again, leaves the player on foot.
    if (v[EV_MOVETYPE].f != (float)MOVETYPE_FLY) {
        v[EV_MOVETYPE].f = MOVETYPE_FLY;
        SV_PrintToClient("flymode ON\n");
    } else {
        v[EV_MOVETYPE].f = MOVETYPE_WALK;
        SV_PrintToClient("flymode OFF\n");
    }
}

void Host_Noclip_f() {
    if (ForwardFromConsole()) return;
    PrWord *v = PlayerVars();
    if (!v || DeathmatchGame()) return;
    if (v[EV_MOVETYPE].f != (float)MOVETYPE_NOCLIP) {
        v[EV_MOVETYPE].f = MOVETYPE_NOCLIP;
        SV_PrintToClient("noclip ON\n");
    } else {
        v[EV_MOVETYPE].f = MOVETYPE_WALK;
        SV_PrintToClient("noclip OFF\n");
    }
}

// The offset is in bytes while the fields are four-byte words, so 420 means word 105. An offset of
// 0 stands for a field the loaded program lacks, and nothing is written.
void SetExtField(PrWord *v, int byteOffset, float value) {
    if (byteOffset) v[byteOffset / 4].f = value;
}

// The first letter of the first argument picks a weapon or an ammunition kind, and the second
// argument is the amount. Amounts are stored as given, without an upper limit here, and an unknown
// letter does nothing.
void Host_Give_f() {
    if (ForwardFromConsole()) return;
    PrWord *v = PlayerVars();
    if (!v || DeathmatchGame()) return;
    const char *item = Cmd_ArgAt(1);
    int value = Str_ToInt(Cmd_ArgAt(2));
    auto setItem = [&](int bit) { v[SVF_ITEMS].f = (float)(Q_FloatToInt(v[SVF_ITEMS].f) | bit); };
    char c = item[0];
    // These digits have their own item bits in this mode: "6a" sets 0x10000, a plain "6" sets
    // 0x10, "9" sets 0x800000 and "0" sets 0x80. Other digits fall through to the general rule.
    if (com_sombrel && (c == '6' || c == '9' || c == '0')) {
        if (c == '6')
            setItem(item[1] == 'a' ? 0x10000 : 0x10);
        else if (c == '9')
            setItem(0x800000);
        else
            setItem(0x80);
        return;
    }
    if (c >= '2' && c <= '9') {
        // The digit maps straight to a bit: "2" sets bit 0 (value 1) and "9" sets bit 7 (value
        // 128).
        setItem(1 << (c - '2'));
        return;
    }
    // With com_wayfar two kinds of ammunition share one common field, and the held weapon decides
    // which of them it shows. Holding weapon 32, "give n 100" writes the separate nail field and
    // the common one; holding weapon 128, it writes only the separate field. For lava nails, multi
    // rockets and plasma the test is reversed.
    bool lowWeapon = v[EV_WEAPON].f <= 64;
    switch (c) {
    case 'h': v[EV_HEALTH].f = (float)value; break;
    case 's':
        if (com_wayfar) SetExtField(v, pr_ext.ammo_shells1, (float)value);
        v[SVF_AMMO_SHELLS].f = (float)value;
        break;
    case 'n':
        if (!com_wayfar) {
            v[SVF_AMMO_NAILS].f = (float)value;
        } else {
            SetExtField(v, pr_ext.ammo_nails1, (float)value);
            if (lowWeapon) v[SVF_AMMO_NAILS].f = (float)value;
        }
        break;
    case 'r':
        if (!com_wayfar) {
            v[SVF_AMMO_ROCKETS].f = (float)value;
        } else {
            SetExtField(v, pr_ext.ammo_rockets1, (float)value);
            if (lowWeapon) v[SVF_AMMO_ROCKETS].f = (float)value;
        }
        break;
    case 'c':
        if (!com_wayfar) {
            v[SVF_AMMO_CELLS].f = (float)value;
        } else {
            SetExtField(v, pr_ext.ammo_cells1, (float)value);
            if (lowWeapon) v[SVF_AMMO_CELLS].f = (float)value;
        }
        break;
    case 'l':
        if (com_wayfar) {
            SetExtField(v, pr_ext.ammo_lava_nails, (float)value);
            if (!lowWeapon) v[SVF_AMMO_NAILS].f = (float)value;
        }
        break;
    case 'm':
        if (com_wayfar) {
            SetExtField(v, pr_ext.ammo_multi_rockets, (float)value);
            if (!lowWeapon) v[SVF_AMMO_ROCKETS].f = (float)value;
        }
        break;
    case 'p':
        if (com_wayfar) {
            SetExtField(v, pr_ext.ammo_plasma, (float)value);
            if (!lowWeapon) v[SVF_AMMO_CELLS].f = (float)value;
        }
        break;
    default: break;
    }
}

void Host_Kill_f() {
    if (ForwardFromConsole()) return;
    PrWord *v = PlayerVars();
    if (!v) return;
    // The program's kill function must not run for a player who is already dead.
    if (v[EV_HEALTH].f <= 0) {
        SV_PrintToClient("Can't suicide -- allready dead!\n");
        return;
    }
    // The program takes its inputs from globals, so time and self have to be set before the call;
    // otherwise it would act on whichever edict was used last.
    pr_globals[GLOBAL_TIME].f = (float)sv.time;
    pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(sv_player);
    PR_ExecuteProgram(pr_globals[SVG_CLIENTKILL].i);
}

// Runs a program function by name on the local player. Only the console may: a remote client that
// could name any function would run the whole program at will.
void Host_Zcexec_f() {
    if (cmd_source != src_command) return;
    if (!developer.value || !sv.active || cmd_argc < 2) return;
    ProgFunction *f = PR_FindFunctionByName(Cmd_ArgAt(1));
    if (!f) {
        Con_PrintFormatted("bad function\n");
        return;
    }
    // Slot 0 is taken as the local player. If it has no edict, self keeps its earlier value.
    edict *player = svs.clients[0].edict;
    if (player) pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(player);
    // PR_ExecuteProgram takes a function number, which is the distance from the start of the
    // function table.
    PR_ExecuteProgram((int)(f - pr_functions));
}

void Host_Cheatme_f() {
    if (cmd_source != src_command || DeathmatchGame()) return;
    edict *e = SelfEdict();
    if (!e) return;
    PrWord *v = ED_Vars(e);
    const char *name = PR_GetString(v[SVF_NETNAME].i);
    Con_PrintFormatted("Cheater! %s\n", name);
    // The two known names are punished with health -300 or 1, while anyone else gains a single
    // point.
    if (!strcmp(name, CHEAT_NAME_DOOMED))
        v[EV_HEALTH].f = -300;
    else if (!strcmp(name, CHEAT_NAME_FRAGILE))
        v[EV_HEALTH].f = 1;
    else
        v[EV_HEALTH].f += 1;
}

void Host_CheatJump_f() {
    if (cmd_source != src_command || DeathmatchGame()) return;
    edict *e = SelfEdict();
    if (!e) return;
    PrWord *v = ED_Vars(e);
    Con_PrintFormatted("Cheater! %s\n", PR_GetString(v[SVF_NETNAME].i));
    // The third velocity component is the vertical one. It is overwritten, not added to, so
    // repeated use doesn't build up speed.
    v[SVF_VELOCITY + 2].f = 500;
}

// Works in two steps through the telecheat variables. While all three are zero it stores the
// current position, and later calls move the player there. The point 0 0 0 therefore counts as
// "nothing stored".
void Host_Telecheat_f() {
    if (cmd_source != src_command || DeathmatchGame()) return;
    edict *e = SelfEdict();
    if (!e) return;
    PrWord *v = ED_Vars(e);
    const char *name = PR_GetString(v[SVF_NETNAME].i);
    if (telecheat_x.value || telecheat_y.value || telecheat_z.value) {
        v[EV_ORIGIN].f = telecheat_x.value;
        v[EV_ORIGIN + 1].f = telecheat_y.value;
        v[EV_ORIGIN + 2].f = telecheat_z.value;
        Con_PrintFormatted("[%s] Teleported! %f %f %f\n", name, telecheat_x.value, telecheat_y.value,
                           telecheat_z.value);
    } else {
        Con_PrintFormatted("[%s] Drop teleport landing!\n", name);
        float o[3] = {v[EV_ORIGIN].f, v[EV_ORIGIN + 1].f, v[EV_ORIGIN + 2].f};
        SetVecCvars(o);
    }
}

// Zero marks the spot as empty, so the next telecheat records a position instead of jumping.
void Host_Teleclear_f() {
    if (DeathmatchGame()) return;
    const float zero[3] = {0, 0, 0};
    SetVecCvars(zero);
}

// ---- names, colours and talk ----

void Host_Name_f() {
    Con_DevPrint("\"name\" is \"%s\"\n", CvarText("_cl_name"));
    if (cmd_argc == 1) {
        Con_PrintFormatted("\"name\" is \"%s\"\n", CvarText("_cl_name"));
        return;
    }
    // A single argument is taken as parsed, which lets a quoted name work; several words are
    // joined by taking the raw rest of the line.
    std::string wanted = cmd_argc == 2 ? Cmd_ArgAt(1) : RestOfLine();
    // The buffer leaves room for 15 characters and the terminator. Cutting here first makes the
    // comparisons below work on the name as it will be stored.
    char newName[16];
    NET_CopyText(newName, sizeof newName, wanted.c_str());

    if (cmd_source == src_command) {
        // An unchanged name stops here, so the server isn't sent a needless update.
        if (!strcmp(CvarText("_cl_name"), newName)) return;
        if (Cvar_Find("_cl_name")) Cvar_Set("_cl_name", newName);
        if (cls.state == ca_connected) Cmd_SendLineToServer();
        return;
    }
    if (!host_client) return;
    Con_DevPrint("host_client->name is '%s'\n", host_client->name);
    // The rename notice is skipped for a slot that has no name yet, still carries "unconnected",
    // or already has this name.
    if (host_client->name[0] && strcmp(host_client->name, "unconnected") &&
        strcmp(host_client->name, newName))
        Con_PrintFormatted("%s renamed to %s\n", host_client->name, newName);
    NET_CopyText(host_client->name, sizeof host_client->name, newName);
    // The program keeps its own reference to the player's name, so it is replaced together with
    // the one in the client slot.
    if (host_client->edict && pr_globals)
        ED_Vars(host_client->edict)[SVF_NETNAME].i = PR_NewEngineString(host_client->name, PR_STR_LEVEL);
    Con_DevPrint("Sending new name to server...\n");
    MSG_PutByte(&sv.reliable_datagram, svc_updatename);
    MSG_PutByte(&sv.reliable_datagram, SlotOf(host_client));
    MSG_PutString(&sv.reliable_datagram, host_client->name);
}

void Host_Color_f() {
    if (cmd_argc == 1) {
        int c = (int)CvarNumber("_cl_color");
        // Undoes the packing of Host_ColorValue: 77 prints as "4 13".
        Con_PrintFormatted("\"color\" is \"%i %i\"\n", c / 16, c % 16);
        Con_PrintFormatted("color <0-13> [0-13]\n");
        return;
    }
    int top, bottom;
    if (cmd_argc == 2) {
        // One number sets both halves, so "color 4" means 4 4, stored as 68.
        top = bottom = Str_ToInt(Cmd_ArgAt(1));
    } else {
        top = Str_ToInt(Cmd_ArgAt(1));
        bottom = Str_ToInt(Cmd_ArgAt(2));
    }
    int value = Host_ColorValue(top, bottom);

    if (cmd_source == src_command) {
        char text[64];
        snprintf(text, sizeof text, "%f", (double)value);
        if (Cvar_Find("_cl_color")) Cvar_Set("_cl_color", text);
        if (cls.state == ca_connected) Cmd_SendLineToServer();
        return;
    }
    if (!host_client) return;
    host_client->colors = value;
    // The team number is the lower colour plus one, so it is never 0 for a coloured player: a
    // value of 77 has the lower colour 13 and gives team 14.
    if (host_client->edict && pr_globals) ED_Vars(host_client->edict)[SVF_TEAM].f = (float)((value & 15) + 1);
    MSG_PutByte(&sv.reliable_datagram, svc_updatecolors);
    MSG_PutByte(&sv.reliable_datagram, SlotOf(host_client));
    MSG_PutByte(&sv.reliable_datagram, value);
}

// Whether the current client may send one more chat line to others now; the first refusal in a row
// is told to that client alone.
bool ChatAllowed() {
    if (cmd_source != src_client || !host_client) return true;
    ServerClient *c = host_client;
    // The allowance grows with time up to the burst limit, and a line costs 1. From 0.4, half of
    // SV_CHAT_SECONDS_PER_LINE later it is 0.9 and the line is refused; another quarter later it
    // is 1.15, the line passes and 0.15 remains.
    double grown = c->chat_allowance + (host_realtime - c->chat_time) / SV_CHAT_SECONDS_PER_LINE;
    c->chat_allowance = (float)(grown > SV_CHAT_BURST_LINES ? (double)SV_CHAT_BURST_LINES : grown);
    // Moved on even for a refused line, since the time up to now is already counted in the
    // allowance.
    c->chat_time = host_realtime;
    if (c->chat_allowance >= 1) {
        c->chat_allowance -= 1;
        c->chat_refused = 0;
        return true;
    }
    if (!c->chat_refused) SV_PrintToClient("Chat refused: too many lines, wait a moment\n");
    c->chat_refused = 1;
    return false;
}

// Shared by say and say_team. A line typed locally goes to the server first, except on a dedicated
// host, which has no player and speaks under its host name.
void Host_SayTo(bool teamonly) {
    if (cmd_source == src_command && !DedicatedHost()) {
        Cmd_SendLineToServer();
        return;
    }
    if (cmd_argc < 2) return;
    if (!ChatAllowed()) return;
    std::string p = RestOfLine();
    if (!p.empty() && p[0] == '"') {
        p.erase(0, 1);
        if (!p.empty()) p.pop_back();
    }
    char text[256];
    if (cmd_source == src_command)
        snprintf(text, sizeof text, "%c<%s> ", 1, CvarText("hostname"));
    else
        snprintf(text, sizeof text, "%c%s: ", 1, host_client ? host_client->name : "");
    // Leaves space for the line end and the terminator: a prefix of 10 allows 244 characters, and
    // 10 + 244 + 2 fills the 256 bytes exactly.
    size_t room = 254 - strlen(text);
    if (p.size() > room) p.resize(room);
    strncat(text, p.c_str(), sizeof text - strlen(text) - 1);
    strncat(text, "\n", sizeof text - strlen(text) - 1);

    // SV_PrintToClient writes to host_client, so the loop points it at one receiver after another.
    // The sender must be put back afterwards, as the rest of the command handling relies on it.
    ServerClient *sender = host_client;
    float senderTeam =
        sender && sender->edict && cmd_source == src_client ? ED_Vars(sender->edict)[SVF_TEAM].f : 0;
    for (int j = 0; j < svs.maxclients; j++) {
        ServerClient *c = &svs.clients[j];
        if (!c->active || !c->spawned) continue;
        // The team filter works only with teamplay on and a client as the sender; otherwise
        // say_team reaches the same players as say.
        if (teamonly && teamplay.value && cmd_source == src_client && c->edict &&
            ED_Vars(c->edict)[SVF_TEAM].f != senderTeam)
            continue;
        host_client = c;
        SV_PrintToClient("%s", text);
    }
    host_client = sender;
    Sys_DedicatedPrintf("%s", text + 1);
}

void Host_Say_f() {
    Host_SayTo(false);
}

void Host_SayTeam_f() {
    Host_SayTo(true);
}

void Host_Tell_f() {
    if (ForwardFromConsole()) return;
    if (cmd_argc < 3 || !host_client) return;
    if (!ChatAllowed()) return;
    std::string text = host_client->name;
    text += ": ";
    std::string p = RestOfLine();
    if (!p.empty() && p[0] == '"') {
        p.erase(0, 1);
        if (!p.empty()) p.pop_back();
    }
    // Keeps the whole line within 1022 characters: for "Bob: " the message may have 1016, and the
    // line end makes up the rest.
    size_t room = 1022 - text.size() - 1;
    if (p.size() > room) p.resize(room);
    text += p;
    text += "\n";
    ServerClient *sender = host_client;
    for (int j = 0; j < svs.maxclients; j++) {
        ServerClient *c = &svs.clients[j];
        if (!c->active || !c->spawned) continue;
        // Names are compared without regard to case and the first match alone gets the line. If
        // nobody matches, the sender is told nothing.
        if (strcasecmp(c->name, Cmd_ArgAt(1))) continue;
        host_client = c;
        SV_PrintToClient("%s", text.c_str());
        break;
    }
    host_client = sender;
}

// The local console may kick at any time on its own server, and passes the line on when it has
// none. A client may kick only outside deathmatch, and not itself.
void Host_Kick_f() {
    if (cmd_source == src_command) {
        if (!sv.active) {
            Cmd_SendLineToServer();
            return;
        }
    } else if (DeathmatchGame()) {
        return;
    }
    if (cmd_argc < 2) return;
    ServerClient *save = host_client;
    ServerClient *target = nullptr;
    bool byNumber = false;
    if (cmd_argc > 2 && !strcmp(Cmd_ArgAt(1), "#")) {
        // Players are numbered from 1, as the status command prints them, so "# 3" means slot 2.
        int i = Q_FloatToInt(Str_ToFloat(Cmd_ArgAt(2))) - 1;
        if (i < 0 || i >= svs.maxclients) return;
        if (!svs.clients[i].active) return;
        target = &svs.clients[i];
        byNumber = true;
    } else {
        for (int i = 0; i < svs.maxclients; i++) {
            ServerClient *c = &svs.clients[i];
            if (c->active && !strcasecmp(c->name, Cmd_ArgAt(1))) {
                target = c;
                break;
            }
        }
    }
    if (!target) return;
    const char *who;
    if (DedicatedHost())
        who = "Console";
    else if (cmd_source == src_command)
        who = CvarText("_cl_name");
    else
        who = save ? save->name : "";
    if (cmd_source == src_client && target == save) return;
    std::string whoName = who;

    std::string message;
    // Finds the reason by skipping the target in the raw line, which keeps its spacing. "kick Bob
    // go away" skips one word; "kick # 3 go away" steps over the sign and then the number. Both
    // leave "go away".
    if (cmd_argc > 2) {
        const char *p = cmd_args ? cmd_args : "";
        int skip = byNumber ? 2 : 1;
        for (int k = 0; k < skip && p; k++) {
            while (*p == ' ' || *p == '\t')
                p++;
            // "#" may be written together with its number ("#3"): the number then is the same word.
            if (byNumber && k == 0 && *p == '#') {
                p++;
                while (*p == ' ' || *p == '\t')
                    p++;
                const char *num = Cmd_ArgAt(2);
                if (!strncmp(p, num, strlen(num))) p += strlen(num);
                break;
            }
            p = COM_NextToken(p);
        }
        if (p) {
            while (*p == ' ' || *p == '\t')
                p++;
            message = p;
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
                message.pop_back();
        }
    }
    // Both the farewell text and SV_RemoveClient act on host_client, so the target takes its place
    // until the client is gone.
    host_client = target;
    if (!message.empty())
        SV_PrintToClient("Kicked by %s: %s\n", whoName.c_str(), message.c_str());
    else
        SV_PrintToClient("Kicked by %s\n", whoName.c_str());
    SV_RemoveClient(0);
    host_client = save;
}

// ---- levels and connection ----

void Host_Connect_f() {
    // Stops the demo loop, which would otherwise start its next demo over the new connection.
    cls.demonum = -1;
    if (cls.demoplayback) {
        CL_EndDemoPlayback();
        CL_DropConnection();
    }
    if (cmd_argc < 2) return;
    std::string name = Cmd_ArgAt(1);
    CL_EstablishConnection(name.c_str());
    SCR_ShowLoadingPlaque();
    // The sign-on stages begin again from zero with the new server.
    cls.signon = 0;
}

void Host_Reconnect_f() {
    SCR_ShowLoadingPlaque();
    cls.signon = 0;
}

// File names of one directory matching a pattern; "*." names the entries without an extension.
void ListFiles(const std::string &dir, const char *pattern, std::vector<std::string> *names) {
    if (!strcmp(pattern, "*.")) {
        std::vector<std::string> all;
        Plat_ListDirectory(dir.c_str(), &all);
        // The test looks only at the name, so a directory such as "mod.1" is left out of the list.
        for (auto &n : all)
            if (n.find('.') == std::string::npos) names->push_back(n);
        return;
    }
    Plat_FindFiles(dir.c_str(), pattern, names);
}

void PrintFileList(const char *header, const std::string &dir, const char *pattern) {
    Con_PrintFormatted("%s%s\n\n", header, HR_RULE);
    std::vector<std::string> names;
    ListFiles(dir, pattern, &names);
    std::string out;
    for (size_t i = 0; i < names.size(); i++) {
        // Three columns of 16 characters. A longer name pushes its row to the right, and one
        // beyond 255 characters is cut.
        char cell[256];
        snprintf(cell, sizeof cell, "%-16s", names[i].c_str());
        out += cell;
        if (i % 3 == 2) out += "\n";
    }
    out += "\n";
    Con_PrintFormatted("%s", out.c_str());
}

void Host_Maplist_f() {
    PrintFileList("\n\nMap List ", std::string(com_gamedir) + "/maps", "*.bsp");
}

void Host_Demlist_f() {
    PrintFileList("\n\nDem List ", com_gamedir, "*.dem");
}

// The base directory the game directories lie in: the -basedir switch, else the start-up directory.
std::string BaseDirectory() {
    int i = COM_ArgIndex("-basedir");
    if (i && i + 1 < com_argc) return com_argv[i + 1];
    return host_parms.basedir ? host_parms.basedir : ".";
}

void Host_Cfglist_f() {
    PrintFileList("\n\nCfg ", BaseDirectory(), "*.cfg");
}

void Host_Modlist_f() {
    PrintFileList("\n\nDirectories ", BaseDirectory(), "*.");
}

void Host_Maps_f() {
    std::vector<std::string> found;
    // Drops the extension and ignores a name already found, whatever its case, so a map present in
    // several search paths is listed and counted once.
    auto add = [&](std::string name) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
        for (auto &f : found)
            if (!strcasecmp(f.c_str(), name.c_str())) return;
        found.push_back(name);
    };
    for (SearchPath *s = com_searchpaths; s; s = s->next) {
        if (s->pack) {
            for (int i = 0; i < s->pack->numfiles; i++) {
                const char *n = s->pack->files[i].name;
                size_t len = strlen(n);
                // "maps/" and ".bsp" take 9 characters, so a length above 9 means the name itself
                // isn't empty. Maps in deeper directories are passed over.
                if (!strncasecmp(n, "maps/", 5) && len > 9 && !strcasecmp(n + len - 4, ".bsp") &&
                    !strchr(n + 5, '/'))
                    add(n + 5);
            }
        } else {
            std::vector<std::string> names;
            Plat_FindFiles((std::string(s->filename) + "/maps").c_str(), "*.bsp", &names);
            for (auto &n : names)
                add(n);
        }
    }
    std::string out;
    for (size_t i = 0; i < found.size(); i++) {
        char cell[256];
        // The line break stands before a row rather than after it, so the list needs no special
        // case for an incomplete last row.
        if (i % 3 == 0)
            snprintf(cell, sizeof cell, "\n %-18s", found[i].c_str());
        else
            snprintf(cell, sizeof cell, "%-18s", found[i].c_str());
        out += cell;
    }
    Con_PrintFormatted("%s\nFound %i extra maps\n", out.c_str(), (int)found.size());
}

// ---- demos ----

void Host_Startdemos_f() {
    if (DedicatedHost()) {
        // A dedicated host has no screen for demos, so the same start-up command opens a map there
        // unless a game is already running.
        if (!sv.active) Cbuf_AddText("map start\n");
        return;
    }
    int c = cmd_argc - 1;
    if (c > 8) {
        Con_PrintFormatted("Max %i demos in demoloop\n", 8);
        c = 8;
    }
    Con_PrintFormatted("\n%i demo(s) in loop\n", c);
    for (int i = 1; i <= c; i++)
        NET_CopyText(cls.demos[i - 1], sizeof cls.demos[0], Cmd_ArgAt(i));
    // Playback begins only when nothing else is going on. A demonum of -1, left for example by an
    // earlier map or connect command, means no loop is wanted, and a server already running turns
    // the loop off here.
    if (!sv.active && cls.demonum != -1 && !cls.demoplayback) {
        cls.demonum = 0;
        CL_PlayNextDemo();
    } else {
        cls.demonum = -1;
    }
}

void Host_Demos_f() {
    if (DedicatedHost()) return;
    // Gives a loop that had been switched off a valid position again, since CL_PlayNextDemo is
    // called below.
    if (cls.demonum == -1) cls.demonum = 1;
    CL_DropConnection();
    Host_ShutdownServer(0);
    CL_PlayNextDemo();
}

void Host_Stopdemo_f() {
    if (DedicatedHost()) return;
    if (!cls.demoplayback) return;
    CL_EndDemoPlayback();
    CL_DropConnection();
}

// ---- the view model of a "viewthing" ----

edict *FindViewthing() {
    for (int i = 0; i < sv.num_edicts; i++) {
        edict *e = EDICT_NUM(i);
        if (!e->free && !strcmp(PR_GetString(ED_Vars(e)[EV_CLASSNAME].i), "viewthing")) return e;
    }
    Con_PrintFormatted("No viewthing on map\n");
    return nullptr;
}

Model *ViewthingModel(edict *e) {
    int index = Q_FloatToInt(ED_Vars(e)[EV_MODELINDEX].f);
    // Index 0 means the edict has no model. The upper check keeps a value set by the program from
    // reading past the table.
    if (index <= 0 || index >= SV_MAX_MODELS) return nullptr;
    return sv.models[index];
}

void Host_Viewmodel_f() {
    if (!sv.active || cmd_argc < 2) return;
    edict *e = FindViewthing();
    if (!e) return;
    Model *m = Mod_ForName(Cmd_ArgAt(1), 0);
    if (!m) {
        Con_PrintFormatted("Can't load %s\n", Cmd_ArgAt(1));
        return;
    }
    PrWord *v = ED_Vars(e);
    // The frame goes back to 0 because the new model may have fewer frames than the old one.
    v[EV_FRAME].f = 0;
    int index = Q_FloatToInt(v[EV_MODELINDEX].f);
    // Slot 0 is "no model" and slot 1 the world: neither may be replaced.
    if (index > 1 && index < SV_MAX_MODELS) sv.models[index] = m;
}

// At least 1 even without a model, so the callers' upper clamp can't go below frame 0.
int FrameCount(Model *m) {
    return m && m->numframes > 0 ? m->numframes : 1;
}

void Host_Viewframe_f() {
    if (!sv.active || cmd_argc < 2) return;
    edict *e = FindViewthing();
    if (!e) return;
    Model *m = ViewthingModel(e);
    int f = Str_ToInt(Cmd_ArgAt(1));
    // Out-of-range frames are pulled to the nearest end: with 10 frames, 50 becomes 9 and -3
    // becomes 0.
    if (f >= FrameCount(m)) f = FrameCount(m) - 1;
    if (f < 0) f = 0;
    ED_Vars(e)[EV_FRAME].f = (float)f;
}

// Stops at both ends instead of wrapping round, so viewnext on the last frame prints that frame
// again.
void StepViewFrame(int delta) {
    if (!sv.active) return;
    edict *e = FindViewthing();
    if (!e) return;
    Model *m = ViewthingModel(e);
    PrWord *v = ED_Vars(e);
    int f = Q_FloatToInt(v[EV_FRAME].f) + delta;
    if (f >= FrameCount(m)) f = FrameCount(m) - 1;
    if (f < 0) f = 0;
    v[EV_FRAME].f = (float)f;
    Con_PrintFormatted("frame %i: %s\n", f, m ? Mod_AliasFrameName(m, f) : "");
}

void Host_Viewnext_f() {
    StepViewFrame(1);
}

void Host_Viewprev_f() {
    StepViewFrame(-1);
}

// ---- map and menu settings files ----

// Cvar text goes into a script that the spawn hands to the client: it may not end the line or start
// another command there.
std::string ScriptSafe(const char *text) {
    std::string s;
    for (const char *p = text; *p; p++)
        if (*p != '\n' && *p != '\r' && *p != ';' && *p != '"') s += *p;
    return s;
}

void Host_Savemapcfg_f() {
    if (!sv.active) {
        Con_PrintFormatted("No map loaded.\n");
        return;
    }
    char path[1024];
    // Host_Spawn_f tells joining clients to run this same path, so the two must stay in step.
    snprintf(path, sizeof path, "%s/maps/cfgs/%s.cfg", com_gamedir, sv.name);
    Con_PrintFormatted("%s--\n", path);
    // The cfgs directory may not exist yet, and fopen doesn't create directories.
    COM_CreatePath(path);
    FILE *f = fopen(path, "w");
    if (!f) {
        Con_PrintFormatted("\nCouldn't save map settings.\n");
        return;
    }
    // Pairs of a format and the variable that fills it. The first text is used directly as an
    // fprintf format with one argument, so a new entry needs exactly one %s.
    static const char *const lines[][2] = {
        {"gl_fogenable\t\t%s\n", "gl_fogenable"},
        {"gl_fogred\t\t\t%s\n", "gl_fogred"},
        {"gl_foggreen\t\t%s\n", "gl_foggreen"},
        {"gl_fogblue\t\t\t%s\n", "gl_fogblue"},
        {"gl_fogstart\t\t%s\n", "gl_fogstart"},
        {"gl_fogend\t\t\t%s\n", "gl_fogend"},
        {"r_wateralpha\t\t%s\n", "r_wateralpha"},
        {"sv_skyvalue\t\t%s\n", "sv_skyvalue"},
        {"sv_skydim\t\t\t%s\n", "sv_skydim"},
        {"sv_skyspeedscale\t%s\n", "sv_skyspeedscale"},
        {"sv_skyflattern\t\t%s\n", "sv_skyflattern"},
        {"r_autolava\t\t%s\n", "r_autolava"},
        {"r_autotele\t\t%s\n", "r_autotele"},
        {"r_autosnow\t\t%s\n", "r_autosnow"},
        {"r_autorain\t\t%s\n", "r_autorain"},
        {"r_autometeor\t%s\n", "r_autometeor"},
        {"r_autofogwater\t%s\n", "r_autofogwater"},
        {"r_autobubbleglobal\t%s\n", "r_autobubbleglobal"},
        {"r_autolightday\t%s\n", "r_autolightday"},
        {"r_autozing\t\t%s\n", "r_autozing"},
        {"r_autofluor\t%s\n", "r_autofluor"},
        {"r_autobubbles  %s\n", "r_autobubbles"},
        {"gl_sun\t\t\t%s\n", "gl_sun"},
        {"gl_sun_x\t\t%s\n", "gl_sun_x"},
        {"gl_sun_y\t\t%s\n", "gl_sun_y"},
        {"gl_sun_z\t\t%s\n", "gl_sun_z"},
    };
    fputs("// Autogenerated\n", f);
    for (auto &l : lines)
        fprintf(f, l[0], ScriptSafe(CvarText(l[1])).c_str());
    const char *sky = R_SkyName();
    if (sky && sky[0]) fprintf(f, "loadsky %s\n", ScriptSafe(sky).c_str());
    // Comes last, so settings in the hand-written file override the generated ones above.
    fprintf(f, "exec  %s.user.cfg\n", sv.name);
    fclose(f);
    Con_PrintFormatted("\nSaved map settings.\n");
}

void Host_Savemenucfg_f() {
    if (!sv.active) {
        Con_PrintFormatted("No map loaded.\n");
        return;
    }
    char path[1024];
    snprintf(path, sizeof path, "%s/%s.txt", com_gamedir, sv.name);
    Con_PrintFormatted("%s--\n", path);
    FILE *f = fopen(path, "w");
    if (!f) {
        Con_PrintFormatted("\nCouldn't save menu settings.\n");
        return;
    }
    fputs("// Autogenerated\n\n menu_mode 1\n menu_clear\n", f);
    // Writes menu_0 to menu_9, each followed by its xmenu partner. A variable that doesn't exist
    // is written as an empty pair of quotes.
    for (int i = 0; i < 10; i++) {
        char name[32];
        snprintf(name, sizeof name, "menu_%i", i);
        fprintf(f, "menu_%i\t\"%s\"\n", i, ScriptSafe(CvarText(name)).c_str());
        snprintf(name, sizeof name, "xmenu_%i", i);
        fprintf(f, "xmenu_%i\t\"%s\"\n", i, ScriptSafe(CvarText(name)).c_str());
    }
    fprintf(f, "menu_items\t\"%s\"\n", ScriptSafe(CvarText("menu_items")).c_str());
    fprintf(f, "menu_select\t\"%s\"\n", ScriptSafe(CvarText("menu_select")).c_str());
    fprintf(f, "menu_image\t\"%s\"\n", ScriptSafe(CvarText("menu_image")).c_str());
    fclose(f);
    Con_PrintFormatted("\nSaved menu settings.\n");
}

// ---- sign-on replies ----

void Host_Prespawn_f() {
    if (cmd_source == src_command) {
        Con_PrintFormatted("prespawn is not valid from the console\n");
        return;
    }
    if (!host_client) return;
    if (host_client->spawned) {
        Con_PrintFormatted("prespawn not valid -- allready spawned\n");
        return;
    }
    SV_AppendSignon(host_client);
    SV_MarkClientCommand(host_client);
    MSG_PutByte(&host_client->message, svc_signonnum);
    MSG_PutByte(&host_client->message, 2);
    host_client->sendsignon = 1;
}

// Second reply: puts the player into the world and then sends a full picture of the game, namely
// time, scores, light styles, counters and view. The player has to be placed first, because the
// angles and state sent are read from its edict.
void Host_Spawn_f() {
    if (cmd_source == src_command) {
        Con_PrintFormatted("spawn is not valid from the console\n");
        return;
    }
    if (!host_client || !sv.active) return;
    if (host_client->spawned) {
        Con_PrintFormatted("Spawn not valid -- allready spawned\n");
        return;
    }
    SZ_Clear(&host_client->message);
    // The cut marks describe the message just emptied, so they are reset along with it.
    host_client->cuts.count = 0;

    edict *ent = host_client->edict;
    // In a loaded game the player's fields come from the save, so clearing them and running the
    // program's connect functions would destroy them. Only the pause is lifted.
    if (sv.loadgame) {
        sv.paused = 0;
    } else {
        PrWord *v = ED_Vars(ent);
        // Wipes what the slot's former player left behind. Colormap, name and team have to be
        // filled in after this, not before.
        memset(v, 0, (size_t)pr_edictfields * sizeof(PrWord));
        v[EV_COLORMAP].f = (float)NUM_FOR_EDICT(ent);
        v[SVF_NETNAME].i = PR_NewEngineString(host_client->name, PR_STR_LEVEL);
        v[SVF_TEAM].f = (float)((host_client->colors & 15) + 1);
        // Hands the values carried over from the previous level to the program, which reads them
        // from consecutive globals starting at GLOBAL_PARM1.
        for (int i = 0; i < NUM_SPAWN_PARMS; i++)
            pr_globals[GLOBAL_PARM1 + i].f = host_client->spawn_parms[i];
        pr_globals[GLOBAL_TIME].f = (float)sv.time;
        pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(ent);
        PR_ExecuteProgram(pr_globals[SVG_CLIENTCONNECT].i);
        // Announces only players who joined during this level. At level time 30, a connection 10
        // seconds old is reported, while one of 600 seconds came along from an earlier level and
        // is not.
        if (host_client->netconnection &&
            Sys_GetSeconds() - host_client->netconnection->connecttime <= sv.time)
            Sys_DedicatedPrintf("%s entered the game\n", host_client->name);
        PR_ExecuteProgram(pr_globals[SVG_PUTCLIENTINSERVER].i);
    }

    sizebuf *msg = &host_client->message;
    // A mark goes ahead of each command or closely related group written below; anything added
    // here needs one too.
    SV_MarkClientCommand(host_client);
    MSG_PutByte(msg, svc_time);
    MSG_PutFloat(msg, (float)sv.time);
    // Empty slots are sent as well, so the client has no old names or scores left for them.
    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *c = &svs.clients[i];
        SV_MarkClientCommand(host_client);
        MSG_PutByte(msg, svc_updatename);
        MSG_PutByte(msg, i);
        MSG_PutString(msg, c->name);
        MSG_PutByte(msg, svc_updatefrags);
        MSG_PutByte(msg, i);
        MSG_PutShort(msg, c->old_frags);
        MSG_PutByte(msg, svc_updatecolors);
        MSG_PutByte(msg, i);
        MSG_PutByte(msg, c->colors);
    }
    for (int i = 0; i < SV_MAX_LIGHTSTYLES; i++) {
        SV_MarkClientCommand(host_client);
        MSG_PutByte(msg, svc_lightstyle);
        MSG_PutByte(msg, i);
        MSG_PutString(msg, sv.lightstyles[i]);
    }
    static const int statGlobals[4] = {SVG_TOTAL_SECRETS, SVG_TOTAL_MONSTERS, SVG_FOUND_SECRETS,
                                       SVG_KILLED_MONSTERS};
    for (int i = 0; i < 4; i++) {
        SV_MarkClientCommand(host_client);
        MSG_PutByte(msg, svc_updatestat);
        // The statistic numbers 11 to 14 follow the order of statGlobals, so reordering that array
        // would mix up the counters on the client.
        MSG_PutByte(msg, 11 + i);
        MSG_PutLong(msg, Q_FloatToInt(pr_globals[statGlobals[i]].f));
    }
    PrWord *v = ED_Vars(ent);
    SV_MarkClientCommand(host_client);
    MSG_PutByte(msg, svc_setangle);
    MSG_PutAngle(msg, v[EV_ANGLES].f);
    MSG_PutAngle(msg, v[EV_ANGLES + 1].f);
    // The third angle is sent as zero whatever the edict holds, so the player starts with a level
    // view.
    MSG_PutAngle(msg, 0);
    SV_MarkClientCommand(host_client);
    SV_WritePlayerState(msg, ent);
    SV_MarkClientCommand(host_client);
    MSG_PutByte(msg, svc_signonnum);
    MSG_PutByte(msg, 3);
    SV_MarkClientCommand(host_client);
    MSG_PutByte(msg, svc_stufftext);
    char text[256];
    // The client runs this line as console text. It executes the map settings that
    // Host_Savemapcfg_f writes.
    snprintf(text, sizeof text, "OnConnect;echo Running Sardovin Server;set level %s;exec maps/cfgs/%s.cfg\n",
             sv.name, sv.name);
    MSG_PutString(msg, text);
    host_client->sendsignon = 1;
}

// Last reply of the sign-on. From here on the client receives chat, and a repeated prespawn or
// spawn is refused.
void Host_Begin_f() {
    if (cmd_source == src_command) {
        Con_PrintFormatted("begin is not valid from the console\n");
        return;
    }
    if (!host_client) return;
    Con_DevPrint("Begin a game\n");
    host_client->spawned = 1;
}

} // namespace

// ---- exported commands ----

void Host_ConnectedTime(double age, int *hours, int *minutes, int *secs) {
    int seconds = (int)age;
    int mins = (int)(seconds * 0.0166666666);
    int hrs = 0;
    if (mins) {
        hrs = (int)(mins * 0.0166666666);
        seconds -= 60 * mins;
        mins -= 60 * hrs;
    }
    *hours = hrs;
    *minutes = mins;
    *secs = seconds;
}

// Keeps the low four bits of each colour and then limits it to 13: 20 and 15 become 4 and 13,
// packed as 4 * 16 + 13 = 77. The largest result is 221, which fits the single byte it is sent in.
int Host_ColorValue(int top, int bottom) {
    top &= 15;
    bottom &= 15;
    if (top > 13) top = 13;
    if (bottom > 13) bottom = 13;
    return top * 16 + bottom;
}

void Host_Quit_f() {
    // Unless the console has the keys (key_dest 1) or the host is dedicated, the quit menu opens
    // instead of the program ending at once.
    if (!DedicatedHost() && key_dest != 1) {
        M_Menu_Quit_f();
        return;
    }
    CL_DropConnection();
    Host_ShutdownServer(0);
    Sys_ExitProgram();
}

// Starts a new game. Nothing is torn down until the name has passed its check; then the client
// leaves and the old server stops before the new one is spawned.
void Host_Map_f() {
    if (cmd_source != src_command) return;
    if (cmd_argc < 2) return;
    std::string name = Cmd_ArgAt(1);
    if (!CheckMapName(name.c_str())) return;
    cls.demonum = -1;
    CL_DropConnection();
    Host_ShutdownServer(0);
    key_dest = 0;
    SCR_ShowLoadingPlaque();

    std::string mapstring;
    // Keeps the whole command for later, while parms holds only the words after the map name: "map
    // e1m1 a b" gives "map e1m1 a b " with a line end, and "a b ".
    for (int i = 0; i < cmd_argc; i++) {
        mapstring += Cmd_ArgAt(i);
        mapstring += ' ';
    }
    mapstring += '\n';
    NET_CopyText(cls.mapstring, sizeof cls.mapstring, mapstring.c_str());
    std::string parms;
    for (int i = 2; i < cmd_argc; i++) {
        parms += Cmd_ArgAt(i);
        parms += ' ';
    }

    // Progress flags belong to one game and are cleared for a new one; changelevel and restart
    // leave them alone.
    svs.serverflags = 0;
    SpawnServer(name.c_str());
    // Spawning may fail, and then there is no server for the local player to connect to.
    if (!sv.active) return;
    if (!DedicatedHost()) {
        NET_CopyText(cls.spawnparms, sizeof cls.spawnparms, parms.c_str());
        Cmd_ExecuteText(src_command, "connect local");
    }
}

void Host_Changelevel_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    if (!sv.active || cls.demoplayback) {
        Con_PrintFormatted("Only the server may changelevel\n");
        return;
    }
    std::string name = Cmd_ArgAt(1);
    if (!CheckMapName(name.c_str())) return;
    // Has to run before SpawnServer, while the players' edicts of the old level still exist to be
    // read.
    SV_CollectSpawnParms();
    SpawnServer(name.c_str());
}

void Host_Restart_f() {
    if (cls.demoplayback || !sv.active || cmd_source != src_command) return;
    char name[64];
    // Host_FreeLevelMemory zeroes sv, so the name handed to SpawnServer must be a copy outside it.
    // No spawn values are collected here, so players start again with those they entered the level
    // with.
    NET_CopyText(name, sizeof name, sv.name);
    SpawnServer(name);
}

void Host_RegisterCommands() {
    // The names in the hold list must match those registered below, or the command would run while
    // a program is still active.
    Cmd_SetHoldHook(HoldWhileProgramRuns);
    Cmd_AddCommand("status", Host_Status_f);
    Cmd_AddCommand("quit", Host_Quit_f);
    Cmd_AddCommand("god", Host_God_f);
    Cmd_AddCommand("notarget", Host_Notarget_f);
    Cmd_AddCommand("fly", Host_Fly_f);
    Cmd_AddCommand("map", Host_Map_f);
    Cmd_AddCommand("maps", Host_Maps_f);
    Cmd_AddCommand("restart", Host_Restart_f);
    Cmd_AddCommand("changelevel", Host_Changelevel_f);
    Cmd_AddCommand("connect", Host_Connect_f);
    Cmd_AddCommand("reconnect", Host_Reconnect_f);
    Cmd_AddCommand("name", Host_Name_f);
    Cmd_AddCommand("noclip", Host_Noclip_f);
    Cmd_AddCommand("version", Host_Version_f);
    Cmd_AddCommand("say", Host_Say_f);
    Cmd_AddCommand("say_team", Host_SayTeam_f);
    Cmd_AddCommand("tell", Host_Tell_f);
    Cmd_AddCommand("color", Host_Color_f);
    Cmd_AddCommand("kill", Host_Kill_f);
    Cmd_AddCommand("pause", Host_Pause_f);
    Cmd_AddCommand("spawn", Host_Spawn_f);
    Cmd_AddCommand("begin", Host_Begin_f);
    Cmd_AddCommand("prespawn", Host_Prespawn_f);
    Cmd_AddCommand("kick", Host_Kick_f);
    Cmd_AddCommand("ping", Host_Ping_f);
    Cmd_AddCommand("load", Host_Load_f);
    Cmd_AddCommand("save", Host_Save_f);
    Cmd_AddCommand("give", Host_Give_f);
    Cmd_AddCommand("startdemos", Host_Startdemos_f);
    Cmd_AddCommand("demos", Host_Demos_f);
    Cmd_AddCommand("stopdemo", Host_Stopdemo_f);
    Cvar_RegisterVariable(&demopause);
    Cmd_AddCommand("viewmodel", Host_Viewmodel_f);
    Cmd_AddCommand("viewframe", Host_Viewframe_f);
    Cmd_AddCommand("viewnext", Host_Viewnext_f);
    Cmd_AddCommand("viewprev", Host_Viewprev_f);
    Cmd_AddCommand("mcache", Mod_Mcache_f);
    Cmd_AddCommand("zcexec", Host_Zcexec_f);
    Cmd_AddCommand("savemapcfg", Host_Savemapcfg_f);
    Cmd_AddCommand("savemenucfg", Host_Savemenucfg_f);
    Cmd_AddCommand("maplist", Host_Maplist_f);
    Cmd_AddCommand("modlist", Host_Modlist_f);
    Cmd_AddCommand("cfglist", Host_Cfglist_f);
    Cmd_AddCommand("demlist", Host_Demlist_f);
    Cmd_AddCommand("hr", Host_Hr_f);
    Cmd_AddCommand("cheatme", Host_Cheatme_f);
    Cmd_AddCommand("cheat_jump", Host_CheatJump_f);
    Cmd_AddCommand("telecheat", Host_Telecheat_f);
    Cmd_AddCommand("teleclear", Host_Teleclear_f);
    Cvar_RegisterVariable(&telecheat_x);
    Cvar_RegisterVariable(&telecheat_y);
    Cvar_RegisterVariable(&telecheat_z);
}
