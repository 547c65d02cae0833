// Shared set-up of the server tests: a game directory with a compiled map and an assembled program,
// the host's registrations once per process, a test client on the loopback connection that speaks the
// protocol, and a reader that splits server messages into their commands.
#pragma once
#include "engine_env.h"
#include "core.h"
#include "client.h"
#include "net.h"
#include "server.h"
#include "model/model.h"
#include "mapc.h"
#include "progasm.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

namespace svenv {

using testsupport::Output;
using testsupport::Sink;
using testsupport::ThrowFatal;

// Six brushes, each 16 units thick, close off a room from -512 to 512 in x and y and from 0 to 256
// in z. Tests rely on the floor's top being at z 0: a trace from z 100 down to -100 ends there, z
// 5 is empty and z -5 solid. The start at z 24 puts the player's box, whose bottom is -24, exactly
// on the floor.
inline const char *kRoomMap = R"(
{
"classname" "worldspawn"
"message" "Test 100% room"
"sounds" "3"
brush solid -512 -512 -16  512 512 0  floor1
brush solid -512 -512 256  512 512 272  ceil1
brush solid -528 -512 -16  -512 512 272  wall1
brush solid 512 -512 -16  528 512 272  wall1
brush solid -528 -528 -16  528 -512 272  wall1
brush solid -528 512 -16  528 528 272  wall1
}
{
"classname" "info_player_start"
"origin" "-100 -100 24"
"angle" "45"
}
{
"classname" "marker"
"origin" "64 32 16"
}
)";

// A program in which a player spawns and walks, and a "marker" entity with a model and a box.
inline const char *kProgram = R"(
builtin setorigin(entity e, vector org) = 2
builtin setmodel(entity e, string m) = 3
builtin setsize(entity e, vector lo, vector hi) = 4
builtin find(entity start, field f, string match) = 18
builtin precache_sound(string s) = 19
builtin precache_model(string s) = 20

field float drawonlytoclient_pad
global entity lastmarker
global float connects
global float disconnects
global float kills

function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
    store_s "progs/marker.mdl", parm1
    call1 precache_model
    store_s "misc/beep.wav", parm1
    call1 precache_sound
}

function info_player_start() {
}

function marker() {
    store_ent self, parm1
    store_s "progs/marker.mdl", parm2
    call2 setmodel
    store_ent self, parm1
    store_v '-8 -8 0', parm2
    store_v '8 8 16', parm3
    call3 setsize
    store_ent self, lastmarker
}

function PutClientInServer() {
    local pointer p
    local entity spot
    local vector org
    address self, .classname, p
    storep_s "player", p
    address self, .movetype, p
    storep_f 3, p
    address self, .solid, p
    storep_f 3, p
    address self, .health, p
    storep_f 100, p
    address self, .takedamage, p
    storep_f 2, p
    address self, .view_ofs, p
    storep_v '0 0 22', p
    store_ent world, parm1
    store_fld .classname, parm2
    store_s "info_player_start", parm3
    call3 find
    store_ent retval, spot
    indirect_v spot, .origin, org
    store_ent self, parm1
    store_s "progs/player.mdl", parm2
    call2 setmodel
    store_ent self, parm1
    store_v org, parm2
    call2 setorigin
    store_ent self, parm1
    store_v '-16 -16 -24', parm2
    store_v '16 16 32', parm3
    call3 setsize
}

function StartFrame() {
}
function PlayerPreThink() {
}
function PlayerPostThink() {
}
function ClientKill() {
    add_f kills, 1, kills
}
function ClientConnect() {
    add_f connects, 1, connects
}
function ClientDisconnect() {
    add_f disconnects, 1, disconnects
}
function SetNewParms() {
    store_f 7, spawn_parm1
}
function SetChangeParms() {
    store_f 9, spawn_parm1
}
)";

// Derived from the process id, so test processes running side by side seldom collide: id 45123
// gives 30000 + 5123 = 35123. The range is 30000 to 49999, and the static keeps one value for Init
// and the clients that connect.
inline int TestPort() {
    static int port = 30000 + (int)(getpid() % 20000);
    return port;
}

// Created on the first call and shared from then on, so the path Init hands to the engine is the
// one WriteGame writes to.
inline testsupport::TempDir &GameDir() {
    static testsupport::TempDir dir;
    return dir;
}

// Writes the map (as maps/<name>.bsp) and the program into the game directory.
inline void WriteGame(const std::string &mapText, const std::string &program, const std::string &name = "t1",
                      const std::string &subdir = "maps") {
    std::filesystem::create_directories(GameDir().file("vo1/" + subdir));
    mapc::Options o;
    mapc::Result r = mapc::Compile(mapText, o);
    // ASSERT_TRUE only returns from this function, which must therefore stay void. The caller runs
    // on after a failure, here with the old program file still in place.
    ASSERT_TRUE(r.ok) << r.error;
    testsupport::WriteFile(GameDir().file("vo1/" + subdir + "/" + name + ".bsp"),
                           std::string(r.bsp.begin(), r.bsp.end()));
    // The engine's definitions are put in front of the test's program, and the include is looked
    // up in tools/progs.
    progasm::Result p = progasm::Assemble("include \"engine.qasm\"\n" + program,
                                          {SARDOVIN_SOURCE_DIR "/tools/progs"}, "t.qasm");
    ASSERT_TRUE(p.ok) << p.error;
    // There is one program file for the whole game directory, so a second call replaces it
    // whatever map name it is given.
    testsupport::WriteFile(GameDir().file("vo1/progs.dat"), std::string(p.bytes.begin(), p.bytes.end()));
}

// Owns the text that argv points into. The pointers are handed to COM_SetupArgs, so Init keeps its
// instance static.
struct Args {
    std::vector<std::string> storage;
    std::vector<char *> argv;
    void Set(std::vector<std::string> words) {
        // Index 0 is the program name's place in an argument list; it stays empty and the real
        // options start at 1.
        storage.assign(1, "");
        storage.insert(storage.end(), words.begin(), words.end());
        argv.clear();
        // Pointers are taken only after storage has its final size, since growing the vector could
        // move the strings and leave argv dangling.
        for (std::string &s : storage)
            argv.push_back(s.data());
        // The closing null is not counted: the count passed on is storage.size().
        argv.push_back(nullptr);
        COM_SetupArgs(argv.data(), (int)storage.size());
    }
};

// The host as far as a server needs it, started once per process on a table of `clients` slots.
// With `lan` the UDP driver runs as well (the process then also listens on 127.0.0.1).
inline void Init(int clients = 4, bool lan = false) {
    static bool done;
    static Args args;
    // The hooks are set before the check on done, so each call restores them even when the rest is
    // skipped. Fatal depends on this one throwing.
    sys_fatalHook = ThrowFatal;
    con_printHook = Sink;
    // The first call in a process fixes the slot count and the drivers. A later Init(), such as
    // the one in StartLevel, cannot change what Init(4, true) set up.
    if (done) return;
    done = true;
    std::filesystem::create_directories(GameDir().file("vo1/maps"));
    // A search for servers broadcasts; it must stay on this machine.
    setenv("SARDOVIN_BROADCAST", "127.255.255.255", 1);
    std::vector<std::string> words = {"-basedir",  GameDir().path, "-ip",
                                      "127.0.0.1", "-port",        std::to_string(TestPort())};
    if (!lan) words.push_back("-nolan");
    args.Set(words);
    // 96 MB, static because the engine goes on using this memory after Init returns.
    static std::vector<byte> heap((size_t)96 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Sys_InitPlatform(); // the clock
    Cbuf_Init();
    Cmd_Setup();
    COM_Setup(GameDir().path.c_str());
    Host_RegisterCommands();
    for (Cvar *v : {&developer, &deathmatch, &coop, &temp1, &temp2, &mod_turbo, &skill, &teamplay, &pausable})
        Cvar_RegisterVariable(v);
    Con_Setup();
    PR_Startup();
    Mod_Init();
    R_BuildNoTexture();
    sys_dedicated = 1;
    cls.state = ca_dedicated;
    svs.maxclients = clients;
    // The table gets room for at least 8 slots even if fewer are in use: 4 clients give maxclients
    // 4 and a limit of 8, and the allocation below follows the limit.
    svs.maxclientslimit = clients < 8 ? 8 : clients;
    svs.clients = (ServerClient *)Hunk_AllocName(svs.maxclientslimit * (int)sizeof(ServerClient), "clients");
    // The loopback driver starts only on a host that is not dedicated; the test client needs it.
    sys_dedicated = 0;
    NET_Init();
    sys_dedicated = 1;
    SV_Startup();
    Cvar_InitCommands();
    // The mark is taken after the set-up's own hunk allocations, so the client table lies below
    // it. A permanent allocation added to this function belongs above this line.
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();
    host_frametime = 0.05;
    Cvar_Set("deathmatch", "0");
}

// Runs the line at once with the console as its source, without going through the command queue.
inline void RunCommand(const std::string &line) {
    Cmd_ExecuteText(src_command, line.c_str());
}

// One server frame as the host runs it.
inline void Frame() {
    // Time is advanced by hand, 20 frames to the second, so no test waits on the real clock: 30
    // calls make 1.5 s of host time.
    host_frametime = 0.05;
    host_realtime += 0.05;
    Host_StepServer();
}

// ---- reading server messages ----

struct Command {
    int code;              // the message code, or 0x80 for an entity update
    // The code byte is included, so arguments start at raw[1]; a string keeps its closing zero.
    std::vector<byte> raw; // the whole command as sent
};

// Returns the length of the entity update at p, or -1 if it does not fit in left. Up to four flag
// bytes come first, each announced by a bit of the one before, then the entity number, then the
// fields. A first byte of 0x82 means one flag byte, one number byte and a two-byte field: 4 in
// all.
inline int UpdateSize(const byte *p, int left) {
    int at = 0;
    auto need = [&](int n) { return at + n <= left; };
    if (!need(1)) return -1;
    uint32_t bits = p[at++];
    if (bits & 0x1) {
        if (!need(1)) return -1;
        bits |= (uint32_t)p[at++] << 8;
    }
    if (bits & 0x8000) {
        if (!need(1)) return -1;
        bits |= (uint32_t)p[at++] << 16;
    }
    if (bits & 0x800000) {
        if (!need(1)) return -1;
        bits |= (uint32_t)p[at++] << 24;
    }
    at += (bits & 0x4000) ? 2 : 1;
    // Only the sizes are summed, so the table's order does not matter. Flag bits that are not
    // listed carry no data of their own.
    static const struct {
        uint32_t bit;
        int size;
    } fields[] = {{0x400, 1},   {0x40, 1},    {0x800, 1},   {0x1000, 1},   {0x2000, 1},   {0x2, 2},
                  {0x100, 1},   {0x4, 2},     {0x10, 1},    {0x8, 2},      {0x200, 1},    {0x20000, 4},
                  {0x10000, 4}, {0x40000, 4}, {0x80000, 4}, {0x100000, 4}, {0x200000, 4}, {0x400000, 1}};
    for (auto &f : fields)
        if (bits & f.bit) at += f.size;
    // The fields are counted but never read, so one check at the end is enough; the flag bytes
    // above are read and need theirs first.
    return at <= left ? at : -1;
}

// Returns the offset just past the closing zero, or -1 if the data ends first or at is already
// outside. For a print of code, 'h', 'i', 0, starting at 1 gives 4, which is also the command's
// size.
inline int StringEnd(const byte *p, int at, int left) {
    while (at < left && p[at])
        at++;
    return at < left ? at + 1 : -1;
}

// Three bytes hold the code and the flag bits; 4 + 9 more are sent whatever the flags say, so the
// shortest form is 16 bytes.
inline int ClientDataSize(const byte *p, int left) {
    if (left < 3) return -1;
    int bits = p[1] | (p[2] << 8);
    int at = 3;
    if (bits & 0x1) at++;
    if (bits & 0x2) at++;
    // One pass per axis: the shifts test 0x4, 0x8, 0x10 and 0x20, 0x40, 0x80, each worth one byte.
    for (int i = 0; i < 3; i++) {
        if (bits & (0x4 << i)) at++;
        if (bits & (0x20 << i)) at++;
    }
    at += 4; // items
    if (bits & 0x1000) at++;
    if (bits & 0x2000) at++;
    at += 1 + 2 + 5 + 1; // weapon model, health, ammo, weapon
    return at <= left ? at : -1;
}

// Splits a message into commands; stops (and fails the test) at anything it cannot read.
inline std::vector<Command> Split(const std::vector<byte> &m) {
    std::vector<Command> out;
    const byte *p = m.data();
    int n = (int)m.size();
    int at = 0;
    while (at < n) {
        int code = p[at];
        int size = -1;
        const byte *q = p + at;
        int left = n - at;
        // The high bit marks an entity update, and the other seven bits are flags. The code is
        // reduced to 0x80 so that callers can compare it.
        if (code & 0x80) {
            size = UpdateSize(q, left);
            code = 0x80;
        } else {
            switch (code) {
            case svc_nop:
            case svc_disconnect:
            case svc_killedmonster:
            case svc_foundsecret: size = 1; break;
            case svc_updatestat: size = 6; break;
            case svc_setview: size = 3; break;
            case svc_time: size = 5; break;
            case svc_print:
            case svc_stufftext:
            case svc_centerprint:
            case svc_rexec: size = StringEnd(q, 1, left); break;
            case svc_setangle: size = 4; break;
            // One byte, the style or the slot, stands between the code and the text, so the search
            // starts at 2.
            case svc_lightstyle:
            case svc_updatename: size = StringEnd(q, 2, left); break;
            case svc_updatefrags: size = 4; break;
            case svc_updatecolors: size = 3; break;
            case svc_clientdata: size = ClientDataSize(q, left); break;
            case svc_particle: size = 12; break;
            case svc_damage: size = 9; break;
            case svc_spawnstatic: size = 14; break;
            case svc_spawnbaseline: size = 16; break;
            case svc_setpause:
            case svc_signonnum: size = 2; break;
            case svc_spawnstaticsound: size = 10; break;
            case svc_cdtrack: size = 3; break;
            case svc_sound: {
                // The mask says which optional bytes follow: 0 gives 11 bytes, 3 gives 13. If the
                // mask itself is cut off, 0 is assumed and the size check below rejects the
                // command.
                int mask = left > 1 ? q[1] : 0;
                size = 2 + ((mask & 1) ? 1 : 0) + ((mask & 2) ? 1 : 0) + 2 + 1 + 6;
                break;
            }
            // Seven fixed bytes, one string, then two lists of strings, each closed by an empty
            // string. An offset of -1 from any step falls through to the size check.
            case svc_serverinfo: {
                int a = 7;
                a = StringEnd(q, a, left);
                for (int list = 0; list < 2 && a > 0; list++) {
                    while (a > 0 && a < left && q[a])
                        a = StringEnd(q, a, left);
                    if (a > 0 && a < left)
                        a++;
                    else
                        a = -1;
                }
                size = a;
                break;
            }
            default: size = -1;
            }
        }
        // Refusing sizes of zero or less also guarantees that the loop advances. Commands read
        // before the bad one are still returned.
        if (size <= 0 || size > left) {
            ADD_FAILURE() << "unreadable server message at " << at << " code " << code;
            break;
        }
        out.push_back({code, std::vector<byte>(q, q + size)});
        at += size;
    }
    return out;
}

// ---- a client on the loopback connection ----

struct Client {
    zsocket *sock = nullptr;
    std::vector<Command> reliable; // every reliable command received, in order
    // Unreliable messages are kept whole and unsplit, so a test can tell a datagram holding a
    // single byte from a longer one.
    std::vector<std::vector<byte>> datagrams;
    int signon = 0;

    void Connect(const char *host = "local") {
        sock = NET_OpenConnection(host);
        ASSERT_NE(sock, nullptr);
    }
    // Reads everything that arrived.
    void Pump() {
        // Drains the connection: -1 means it is lost, 0 that nothing is left, 1 a reliable
        // message, and other results are taken as datagrams.
        for (;;) {
            int r = NET_GetMessage(sock);
            ASSERT_NE(r, -1) << "connection lost";
            if (r == 0) return;
            // Copied out, because net_message is a shared buffer that the next read fills again.
            std::vector<byte> m(net_message.data, net_message.data + net_message.cursize);
            if (r == 1) {
                for (Command &c : Split(m)) {
                    if (c.code == svc_signonnum) signon = c.raw[1];
                    reliable.push_back(c);
                }
            } else {
                datagrams.push_back(m);
            }
        }
    }
    // Sends reliably and does not wait for the previous message to be acknowledged, so callers run
    // frames between two sends. Code, text and closing zero must fit in 1100 bytes.
    void SendString(const std::string &text) {
        byte data[1100];
        sizebuf b = {};
        b.data = data;
        b.maxsize = sizeof data;
        MSG_PutByte(&b, clc_stringcmd);
        MSG_PutString(&b, text.c_str());
        ASSERT_EQ(NET_SendMessage(sock, &b), 1);
    }
    // Goes out unreliably, unlike SendString. The order of the writes is the wire format.
    void SendMove(float time, const float angles[3], int forward, int side, int up, int buttons,
                  int impulse) {
        byte data[64];
        sizebuf b = {};
        b.data = data;
        b.maxsize = sizeof data;
        MSG_PutByte(&b, clc_move);
        MSG_PutFloat(&b, time);
        for (int i = 0; i < 3; i++)
            MSG_PutAngle(&b, angles[i]);
        MSG_PutShort(&b, forward);
        MSG_PutShort(&b, side);
        MSG_PutShort(&b, up);
        MSG_PutByte(&b, buttons);
        MSG_PutByte(&b, impulse);
        ASSERT_EQ(NET_SendUnreliable(sock, &b), 1);
    }
    // Runs server frames, reading after each, until the client has seen the sign-on stage (or gives up).
    void FramesUntilSignon(int stage, int maxFrames = 50) {
        // Runs no frame if the stage is already reached, and gives up silently after 50 frames,
        // 2.5 s of host time; the caller must check signon itself.
        for (int i = 0; i < maxFrames && signon < stage; i++) {
            Frame();
            Pump();
        }
    }
    // Connects and signs on through all three stages; after it the client's slot is spawned.
    void SignOn() {
        Connect();
        FramesUntilSignon(1);
        ASSERT_EQ(signon, 1);
        SendString("prespawn");
        FramesUntilSignon(2);
        ASSERT_EQ(signon, 2);
        // A frame after each command lets the server take it before the next reliable one is sent.
        SendString("name Tester");
        Frame();
        Pump();
        SendString("color 3 4");
        Frame();
        Pump();
        SendString("spawn");
        FramesUntilSignon(3);
        ASSERT_EQ(signon, 3);
        // No further stage number is awaited after this command, so a single frame and a read
        // finish the sign-on.
        SendString("begin");
        Frame();
        Pump();
    }
    // Returns copies in order of arrival: back() is the latest, and they outlive a later
    // reliable.clear().
    std::vector<Command> Find(int code) const {
        std::vector<Command> r;
        for (const Command &c : reliable)
            if (c.code == code) r.push_back(c);
        return r;
    }
};

// Starts a level on the default map and program.
inline void StartLevel(const std::string &map = kRoomMap, const std::string &program = kProgram) {
    // The order matters: Init provides the game directory and the commands, and the files must be
    // written before "map" loads them. Each call overwrites t1 and starts it anew.
    Init();
    WriteGame(map, program);
    RunCommand("map t1");
    ASSERT_TRUE(sv.active) << Output();
}

inline edict *Ent(int n) {
    return EDICT_NUM(n);
}
inline PrWord *V(edict *e) {
    return ED_Vars(e);
}
// An unknown name fails the test but still yields a usable pointer, to a dummy word shared by all
// such lookups, so the caller does not dereference null.
inline PrWord *GlobalByName(const char *name) {
    ProgDef *d = PR_FindGlobalDef(name);
    EXPECT_TRUE(d) << name;
    static PrWord none;
    return d ? &pr_globals[d->ofs] : &none;
}

// The message of the fatal error that fn raises.
inline std::string Fatal(const std::function<void()> &fn) {
    // Catches only the exception thrown by the fatal hook, so Init must have run; a recoverable
    // host error is not caught here.
    try {
        fn();
    } catch (SysFatalException &e) {
        return e.message;
    }
    return "<no fatal error>";
}

// Builds expected bytes with the engine's own writers. The static buffer is reused from its start
// on each call, and the result is a copy.
inline std::vector<byte> Bytes(const std::function<void(sizebuf *)> &write) {
    static byte data[4096];
    sizebuf b = {};
    b.data = data;
    b.maxsize = sizeof data;
    write(&b);
    return std::vector<byte>(data, data + b.cursize);
}

} // namespace svenv
