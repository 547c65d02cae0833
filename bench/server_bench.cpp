// The server frame (client messages, physics, entity updates for every client) against the number of
// clients and movers: 4 clients with 150 movers and 16 clients with 600, on one compiled map of 16
// closed rooms with a start point in each. As in a real game every client spawns at its own start
// point, and the movers keep the same density whatever the size of the game: each client's room holds
// its share of them, bouncing about and launched anew by their think every half second. The ratio is
// 4 times the small frame against the large one (1.0: the cost grows linearly with the game). The
// clients sit on connections whose far ends are emptied after every frame. Each frame time is the best
// of several rounds, so that other work on the machine costs as little as it can.
#include "core.h"
#include "client.h"
#include "net.h"
#include "server.h"
#include "model/model.h"
#include "mapc.h"
#include "progasm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const int kRooms = 4;  // rooms per side
const int kCell = 512; // room pitch; the walls are 16 thick
const int kHalf = kRooms * kCell / 2;

std::string Brush(int x0, int y0, int z0, int x1, int y1, int z1, const char *tex) {
    return "brush solid " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(z0) + " " +
           std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(z1) + " " + tex + "\n";
}

// The middle of room r (row-major from the -x -y corner).
void RoomCentre(int r, float out[2]) {
    out[0] = (float)(-kHalf + (r % kRooms) * kCell + kCell / 2);
    out[1] = (float)(-kHalf + (r / kRooms) * kCell + kCell / 2);
}

std::string ArenaMap() {
    std::string s = "{\n\"classname\" \"worldspawn\"\n\"light\" \"60\"\n";
    s += Brush(-kHalf - 8, -kHalf - 8, -16, kHalf + 8, kHalf + 8, 0, "floor1");
    s += Brush(-kHalf - 8, -kHalf - 8, 256, kHalf + 8, kHalf + 8, 272, "ceil1");
    for (int k = 0; k <= kRooms; k++) {
        const int w = -kHalf + k * kCell;
        s += Brush(w - 8, -kHalf - 8, 0, w + 8, kHalf + 8, 256, "wall1");
        s += Brush(-kHalf - 8, w - 8, 0, kHalf + 8, w + 8, 256, "wall1");
    }
    for (int r = 0; r < kRooms * kRooms; r++) { // a pillar off the middle of every room
        float c[2];
        RoomCentre(r, c);
        s += Brush((int)c[0] + 96, (int)c[1] + 96, 0, (int)c[0] + 160, (int)c[1] + 160, 256, "block1");
    }
    s += "}\n";
    for (int r = 0; r < kRooms * kRooms; r++) {
        float c[2];
        RoomCentre(r, c);
        s += "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"" + std::to_string((int)c[0] - 64) +
             " " + std::to_string((int)c[1] - 64) + " 24\"\n}\n";
        s += "{\n\"classname\" \"light\"\n\"origin\" \"" + std::to_string((int)c[0]) + " " +
             std::to_string((int)c[1]) + " 200\"\n\"light\" \"500\"\n}\n";
    }
    return s;
}

// Every client takes the next start point, as a deathmatch game hands them out; movers relaunch
// themselves in a random direction every half second.
const char *kProgram = R"(
include "engine.qasm"
builtin setorigin(entity e, vector org) = 2
builtin setmodel(entity e, string m) = 3
builtin setsize(entity e, vector lo, vector hi) = 4
builtin random() = 7
builtin find(entity start, field f, string match) = 18
builtin precache_model(string s) = 20
global entity lastspot
function worldspawn() {
    store_s "progs/player.mdl", parm1
    call1 precache_model
    store_s "progs/ball.mdl", parm1
    call1 precache_model
}
function info_player_deathmatch() {
}
function light() {
}
function mover_think() {
    local float r
    local pointer p
    call0 random
    mul_f retval, 400, r
    sub_f r, 200, r
    address self, .velocity_x, p
    storep_f r, p
    call0 random
    mul_f retval, 400, r
    sub_f r, 200, r
    address self, .velocity_y, p
    storep_f r, p
    call0 random
    mul_f retval, 300, r
    sub_f r, 100, r
    address self, .velocity_z, p
    storep_f r, p
    address self, .flags, p
    storep_f 0, p
    add_f time, 0.5, r
    address self, .nextthink, p
    storep_f r, p
}
function PutClientInServer() {
    local entity spot
    local vector org
    local pointer p
    store_ent lastspot, parm1
    store_fld .classname, parm2
    store_s "info_player_deathmatch", parm3
    call3 find
    store_ent retval, spot
    if spot, found
    store_ent world, parm1
    store_fld .classname, parm2
    store_s "info_player_deathmatch", parm3
    call3 find
    store_ent retval, spot
found:
    store_ent spot, lastspot
    indirect_v spot, .origin, org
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
    static const std::string base =
        (std::filesystem::temp_directory_path() / ("server_bench_" + std::to_string(getpid()))).string();
    std::atexit([] { std::filesystem::remove_all(base); });
    std::filesystem::create_directories(base + "/vo1/maps");
    mapc::Options o;
    mapc::Result map = mapc::Compile(ArenaMap(), o);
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

// `count` movers shared among the rooms of the first `rooms` start points (the rooms the clients
// play in), on a grid of their own clear of the start point and the pillar.
void SpawnMovers(int count, int rooms) {
    const int model = SV_ModelIndex("progs/ball.mdl");
    ProgFunction *think = PR_FindFunctionByName("mover_think");
    if (!think) abort();
    for (int i = 0; i < count; i++) {
        edict *e = ED_Alloc();
        PrWord *v = ED_Vars(e);
        const int room = i % rooms, k = i / rooms;
        float c[2];
        RoomCentre(room, c);
        v[EV_MOVETYPE].f = 11; // bouncing missile: no gravity
        v[EV_SOLID].f = 2;
        v[EV_MODELINDEX].f = (float)model;
        v[EV_MODEL].i = PR_NewEngineString("progs/ball.mdl", PR_STR_LEVEL);
        v[EV_ORIGIN].f = c[0] + 20 + (float)(k % 5) * 40;
        v[EV_ORIGIN + 1].f = c[1] - 200 + (float)(k / 5 % 5) * 40;
        v[EV_ORIGIN + 2].f = 40 + (float)(k / 25) * 40;
        v[SVF_VELOCITY].f = (float)(Rand_Next() % 400 - 200);
        v[SVF_VELOCITY + 1].f = (float)(Rand_Next() % 400 - 200);
        v[SVF_VELOCITY + 2].f = (float)(Rand_Next() % 300 - 100);
        v[EV_THINK].i = (int)(think - pr_functions);
        v[EV_NEXTTHINK].f = (float)sv.time + 0.05f * (float)(i % 10);
        for (int j = 0; j < 3; j++) {
            v[SVF_MINS + j].f = -4;
            v[SVF_MAXS + j].f = 4;
            v[SVF_SIZE + j].f = 8;
        }
        SV_LinkEntity(e, 0);
    }
}

// Seconds per server frame of a fresh level with these clients and movers: the best of `rounds`
// runs of `frames` frames.
double MeasureFrame(int clients, int movers, int rounds, int frames) {
    Cmd_ExecuteText(src_command, "map arena");
    if (!sv.active) {
        fprintf(stderr, "the map did not spawn\n");
        exit(1);
    }
    for (int i = 0; i < clients; i++)
        JoinClient(i);
    SpawnMovers(movers, clients);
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
    double best = 1e9;
    for (int r = 0; r < rounds; r++) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++)
            frame();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    int active = 0;
    for (int i = 0; i < clients; i++)
        if (svs.clients[i].active && svs.clients[i].spawned) active++;
    if (active != clients) {
        fprintf(stderr, "only %i of %i clients stayed in the game\n", active, clients);
        exit(1);
    }
    // Each client must stand at its own start point, clear of the others.
    for (int i = 0; i < clients; i++)
        for (int j = 0; j < i; j++) {
            const float *a = &ED_Vars(svs.clients[i].edict)[EV_ORIGIN].f;
            const float *b = &ED_Vars(svs.clients[j].edict)[EV_ORIGIN].f;
            if (std::abs(a[0] - b[0]) < 64 && std::abs(a[1] - b[1]) < 64) {
                fprintf(stderr, "clients %i and %i share a start point\n", i, j);
                exit(1);
            }
        }
    // The connections are ours, not the pool's: they leave with the clients before the next level.
    for (int i = 0; i < clients; i++) {
        ServerClient *c = &svs.clients[i];
        SZ_Clear(&c->message);
        c->netconnection = nullptr;
        c->active = c->spawned = 0;
    }
    return best / frames;
}

} // namespace

int main() {
    // The dedicated console's lines (clients entering, files found) go nowhere; the result line to
    // the output.
    fflush(stdout);
    const int output = dup(1), nowhere = open("/dev/null", O_WRONLY);
    if (output < 0 || nowhere < 0) return 1;
    dup2(nowhere, 1);
    Start();
    // The two games take turns, so that a busy spell of the machine cannot fall on one of them only.
    const int rounds = 40, turns = 3;
    double small = 1e9, large = 1e9;
    for (int t = 0; t < turns; t++) {
        small = std::min(small, MeasureFrame(4, 150, rounds, 10));
        large = std::min(large, MeasureFrame(16, 600, rounds, 10));
    }
    fflush(stdout);
    dup2(output, 1);
    printf("bench server_frame: ratio %.3f (%.3f ms with 16 clients and 600 movers vs 4 x %.3f ms with 4 "
           "clients "
           "and 150; best of %i)\n",
           4 * small / large, large * 1000, small * 1000, rounds * turns);
    return 0;
}
