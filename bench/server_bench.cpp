// The server frame (client messages, physics, entity updates for every client) with 16 signed-on
// clients and 600 moving entities on a compiled map, against the same frame with one client and one
// moving entity. The clients sit on connections whose far ends are emptied after every frame.
#include "core.h"
#include "client.h"
#include "net.h"
#include "server.h"
#include "render/model.h"
#include "mapc.h"
#include "progasm.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *kMap = R"(
{
"classname" "worldspawn"
brush solid -1024 -1024 -16  1024 1024 0  floor1
brush solid -1024 -1024 512  1024 1024 528  ceil1
brush solid -1040 -1024 -16  -1024 1024 528  wall1
brush solid 1024 -1024 -16  1040 1024 528  wall1
brush solid -1040 -1040 -16  1040 -1024 528  wall1
brush solid -1040 1024 -16  1040 1040 528  wall1
brush solid -200 -200 0  200 200 64  block1
brush solid 400 -600 0  600 -400 200  block2
}
{
"classname" "info_player_start"
"origin" "-600 -600 24"
}
)";

const char *kProgram = R"(
include "engine.qasm"
builtin setorigin(entity e, vector org) = 2
builtin setmodel(entity e, string m) = 3
builtin setsize(entity e, vector lo, vector hi) = 4
builtin precache_model(string s) = 20
function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
    store_s "progs/ball.mdl", parm1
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
    address self, .view_ofs, p
    storep_v '0 0 22', p
    store_ent self, parm1
    store_s "progs/player.mdl", parm2
    call2 setmodel
    store_ent self, parm1
    store_v '-600 -600 24', parm2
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

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void Quiet(const char *) {}

// Connection pairs of our own: the server end sends into the client end, which is emptied each frame.
zsocket serverEnds[16], clientEnds[16];

void Start() {
    static std::string base =
        (std::filesystem::temp_directory_path() / ("server_bench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(base + "/vo1/maps");
    mapc::Options o;
    mapc::Result map = mapc::Compile(kMap, o);
    if (!map.ok) {
        fprintf(stderr, "map: %s\n", map.error.c_str());
        exit(1);
    }
    WriteBytes(base + "/vo1/maps/arena.bsp", map.bsp);
    progasm::Result prog = progasm::Assemble(kProgram, {SARDOVIN_SOURCE_DIR "/tools/progs"}, "bench.qasm");
    if (!prog.ok) {
        fprintf(stderr, "program: %s\n", prog.error.c_str());
        exit(1);
    }
    WriteBytes(base + "/vo1/progs.dat", prog.bytes);

    static std::string basedir = base;
    static char a0[] = "", a1[] = "-basedir", a3[] = "-nolan";
    static char *argv[] = {a0, a1, basedir.data(), a3, nullptr};
    COM_SetupArgs(argv, 4);
    static std::vector<byte> heap((size_t)128 << 20);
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
    svs.maxclients = 16;
    svs.maxclientslimit = 16;
    svs.clients = (ServerClient *)Hunk_AllocName(svs.maxclientslimit * (int)sizeof(ServerClient), "clients");
    sys_dedicated = 0;
    NET_Init();
    sys_dedicated = 1;
    SV_Startup();
    Cvar_InitCommands();
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();
    Cvar_Set("deathmatch", "1");
}

void JoinClient(int slot) {
    zsocket *s = &serverEnds[slot], *c = &clientEnds[slot];
    *s = zsocket{};
    *c = zsocket{};
    s->driver = c->driver = 0; // the loopback driver's operations
    s->driverdata = c;
    c->driverdata = s;
    s->canSend = c->canSend = 1;
    s->connecttime = c->connecttime = net_time;
    snprintf(s->address, sizeof s->address, "bench%i", slot);
    svs.clients[slot].netconnection = s;
    SV_SetupNewClient(slot);
    host_client = &svs.clients[slot];
    sv_player = host_client->edict;
    Cmd_ExecuteText(src_client, "prespawn");
    Cmd_ExecuteText(src_client, "spawn");
    Cmd_ExecuteText(src_client, "begin");
}

void SpawnMovers(int count) {
    int model = SV_ModelIndex("progs/ball.mdl");
    for (int i = 0; i < count; i++) {
        edict *e = ED_Alloc();
        PrWord *v = ED_Vars(e);
        v[EV_MOVETYPE].f = 11; // bouncing missile: no gravity, it keeps moving
        v[EV_SOLID].f = 2;
        v[EV_MODELINDEX].f = (float)model;
        v[EV_MODEL].i = PR_NewEngineString("progs/ball.mdl", PR_STR_LEVEL);
        v[EV_ORIGIN].f = (float)(-900 + (i % 30) * 60);
        v[EV_ORIGIN + 1].f = (float)(-900 + (i / 30) * 80);
        v[EV_ORIGIN + 2].f = 300;
        v[SVF_VELOCITY].f = (float)(Rand_Next() % 400 - 200);
        v[SVF_VELOCITY + 1].f = (float)(Rand_Next() % 400 - 200);
        v[SVF_VELOCITY + 2].f = (float)(Rand_Next() % 400 - 200);
        for (int k = 0; k < 3; k++) {
            v[SVF_MINS + k].f = -4;
            v[SVF_MAXS + k].f = 4;
            v[SVF_SIZE + k].f = 8;
        }
        SV_LinkEntity(e, 0);
    }
}

// Seconds per server frame over `frames` frames of a fresh level with these clients and movers.
double MeasureFrame(int clients, int movers, int frames) {
    Cmd_ExecuteText(src_command, "map arena");
    if (!sv.active) {
        fprintf(stderr, "the map did not spawn\n");
        exit(1);
    }
    for (int i = 0; i < clients; i++)
        JoinClient(i);
    SpawnMovers(movers);
    auto frame = [&] {
        host_frametime = 0.05;
        host_realtime += 0.05;
        Host_StepServer();
        for (int i = 0; i < clients; i++) {
            clientEnds[i].receiveMessageLength = 0;
            serverEnds[i].canSend = 1;
        }
    };
    for (int i = 0; i < 20; i++)
        frame(); // settle
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++)
        frame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int active = 0;
    for (int i = 0; i < clients; i++)
        if (svs.clients[i].active && svs.clients[i].spawned) active++;
    if (active != clients) {
        fprintf(stderr, "only %i of %i clients stayed in the game\n", active, clients);
        exit(1);
    }
    // The connections are ours, not the pool's: they leave with the clients before the next level.
    for (int i = 0; i < clients; i++) {
        ServerClient *c = &svs.clients[i];
        SZ_Clear(&c->message);
        c->netconnection = nullptr;
        c->active = c->spawned = 0;
    }
    return seconds / frames;
}

} // namespace

int main() {
    Start();
    double light = MeasureFrame(1, 1, 2000);
    double heavy = MeasureFrame(16, 600, 200);
    printf("bench server_frame: ratio %.4f (%.3f ms with 16 clients and 600 movers vs %.3f ms with one of "
           "each)\n",
           light / heavy, heavy * 1000, light * 1000);
    return 0;
}
