// Feeds arbitrary bytes to the server as one message from a connected client: the reader, the move
// reader, the string-command filter and every host command a client may reach run on a live level.
// The level is a compiled room with a small program; the client is on the loopback connection and is
// connected again whenever a message got it removed.
#include "core.h"
#include "client.h"
#include "net.h"
#include "server.h"
#include "model/model.h"
#include "mapc.h"
#include "progasm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Boots a real server once, then pushes each input through it as network traffic. Start writes a
// compiled room and program to a temporary directory, loads them with the map command and joins a
// client through Connect. Each input is sent from clientSock and read on the server's side, a
// spawned client makes one move, and the replies are drained. The level is kept between inputs, so
// a message meets whatever state earlier ones left.
const char *kMap = R"(
{
"classname" "worldspawn"
brush solid -256 -256 -16  256 256 0  floor1
brush solid -256 -256 256  256 256 272  ceil1
brush solid -272 -256 -16  -256 256 272  wall1
brush solid 256 -256 -16  272 256 272  wall1
brush solid -272 -272 -16  272 -256 272  wall1
brush solid -272 256 -16  272 272 272  wall1
}
{
"classname" "info_player_start"
"origin" "0 0 24"
}
)";

// Only worldspawn and PutClientInServer do anything here. The player's box reaches 24 units below
// its origin, so at 0 0 24 its feet are at z 0, exactly on top of the floor brush.
const char *kProgram = R"(
include "engine.qasm"
builtin setorigin(entity e, vector org) = 2
builtin setsize(entity e, vector lo, vector hi) = 4
builtin precache_model(string s) = 20
function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
}
function info_player_start() {
}
function PutClientInServer() {
    local pointer p
    address self, .movetype, p
    storep_f 3, p
    address self, .solid, p
    storep_f 3, p
    address self, .health, p
    storep_f 100, p
    store_ent self, parm1
    store_v '0 0 24', parm2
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
}
function ClientConnect() {
}
function ClientDisconnect() {
}
function SetNewParms() {
}
function SetChangeParms() {
}
)";

// Cuts the path at its last /fuzz/, so /src/fuzz/a.cpp gives /src. A path without that part comes
// back whole.
std::string SourceDir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/fuzz/"));
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void Quiet(const char *) {}

zsocket *clientSock;

// The request has to be waiting before Host_CheckForNewClients can accept it. With maxclients at 1
// the client lands in slot 0, and both server globals are pointed there.
void Connect() {
    clientSock = NET_OpenConnection("local");
    if (!clientSock) abort();
    Host_CheckForNewClients();
    host_client = &svs.clients[0];
    sv_player = host_client->edict;
    if (!host_client->active) abort();
}

// Reads until nothing is left, so replies do not pile up on the loopback connection from one input
// to the next.
void Drain() {
    while (clientSock && NET_GetMessage(clientSock) > 0) {
    }
}

void Start() {
    static std::string base =
        (std::filesystem::temp_directory_path() / ("clientmsg_fuzz_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(base + "/vo1/maps");
    mapc::Options o;
    mapc::Result map = mapc::Compile(kMap, o);
    if (!map.ok) abort();
    WriteBytes(base + "/vo1/maps/room.bsp", map.bsp);
    progasm::Result prog = progasm::Assemble(kProgram, {SourceDir() + "/tools/progs"}, "fuzz.qasm");
    if (!prog.ok) abort();
    WriteBytes(base + "/vo1/progs.dat", prog.bytes);

    // Ports run from 40000 to 59999: process 123456 gets 43456, which keeps neighbouring processes
    // apart.
    static std::string port = std::to_string(40000 + getpid() % 20000);
    static std::string basedir = base;
    static char a0[] = "", a1[] = "-basedir", a3[] = "-nolan", a4[] = "-ip", a5[] = "127.0.0.1",
                a6[] = "-port";
    static char *argv[] = {a0, a1, basedir.data(), a3, a4, a5, a6, port.data(), nullptr};
    COM_SetupArgs(argv, 8);
    static std::vector<byte> heap((size_t)64 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Sys_InitPlatform();
    con_printHook = Quiet;
    Cbuf_Init();
    Cmd_Setup();
    COM_Setup(base.c_str());
    Host_RegisterCommands();
    for (Cvar *v : {&developer, &deathmatch, &coop, &temp1, &temp2, &mod_turbo, &skill, &teamplay, &pausable})
        Cvar_RegisterVariable(v);
    Con_Setup();
    PR_Startup();
    Mod_Init();
    R_BuildNoTexture();
    cls.state = ca_dedicated;
    svs.maxclients = 1;
    svs.maxclientslimit = 8;
    // Room for 8 clients although only 1 may play. It is allocated before host_hunklevel is taken,
    // so it lies below that mark.
    svs.clients = (ServerClient *)Hunk_AllocName(svs.maxclientslimit * (int)sizeof(ServerClient), "clients");
    sys_dedicated = 0; // the loopback driver starts only on a host that is not dedicated
    NET_Init();
    sys_dedicated = 1;
    SV_Startup();
    Cvar_InitCommands();
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();
    host_frametime = 0.05;
    Cvar_Set("deathmatch", "0");
    Cmd_ExecuteText(src_command, "map room");
    if (!sv.active) abort();
    Connect();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The static initializer runs Start on the first input only.
    static bool started = (Start(), true);
    (void)started;
    if (size > 7000) return 0;
    if (!host_client->active) Connect();
    std::vector<byte> storage(data, data + size);
    sizebuf msg = {};
    msg.data = storage.data();
    msg.maxsize = msg.cursize = (int)size;
    if (NET_SendUnreliable(clientSock, &msg) != 1) return 0;
    // SV_ReadClientMessage takes no client argument, so the globals must name slot 0 before the
    // call.
    host_client = &svs.clients[0];
    sv_player = host_client->edict;
    // Removal leaves the slot inactive, which makes the next input connect again.
    if (!SV_ReadClientMessage()) SV_RemoveClient(0);
    if (host_client->active && host_client->spawned) SV_ClientMovement();
    SV_FlushClientMessages();
    Drain();
    if (!sv.active) abort(); // no client message may end the level
    return 0;
}
