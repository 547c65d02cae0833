// Feeds arbitrary control packets to the server side of the control protocol (connect, server,
// player and rule queries) and to the server search of a client. The input is a run of packets,
// each a two-byte length and its bytes. Replies must be well-formed control packets, connections
// that are made go back to the pool, and the server list never holds more than its 8 entries.
#include "net.h"
#include "server.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t *input;
size_t inputSize, inputPos;
int nextSocket = 10;

int FuzzRead(int, byte *buf, int len, NetAddr *addr) {
    if (inputPos + 2 > inputSize) return 0;
    size_t n = ((size_t)input[inputPos] << 8) | input[inputPos + 1];
    inputPos += 2;
    if (n > inputSize - inputPos) n = inputSize - inputPos;
    size_t take = n < (size_t)len ? n : (size_t)len;
    memcpy(buf, input + inputPos, take);
    inputPos += n;
    WINS_MakeAddr(addr, 0x0a000002 + (uint32_t)(n & 3), 26001 + (int)(n & 1));
    return (int)take;
}
int FuzzWrite(int, const byte *buf, int len, const NetAddr *) {
    // Every reply is a control packet whose length word is the packet's length.
    if (len < 5) abort();
    uint32_t w = ((uint32_t)buf[0] << 24) | ((uint32_t)buf[1] << 16) | ((uint32_t)buf[2] << 8) | buf[3];
    if ((w & ~NETFLAG_LENGTH_MASK) != NETFLAG_CTL || (int)(w & NETFLAG_LENGTH_MASK) != len) abort();
    return len;
}
int FuzzBroadcast(int s, const byte *buf, int len) {
    return FuzzWrite(s, buf, len, nullptr);
}
int FuzzPollAccept() {
    return inputPos + 2 <= inputSize ? 1 : -1;
}
int FuzzOpen(int) {
    return nextSocket++;
}
int FuzzClose(int) {
    return 0;
}
int FuzzSocketAddr(int s, NetAddr *addr) {
    WINS_MakeAddr(addr, 0x0a000001, s == 1 ? 26000 : 30000 + (s & 0xfff));
    return 0;
}
void Fatal(const char *) {
    abort();
}

zsocket playerConn;

void Setup() {
    static std::vector<byte> heap(16 << 20);
    static std::vector<ServerClient> clients(4);
    static char arg0[] = "", arg1[] = "-nolan";
    static char *argv[] = {arg0, arg1, nullptr};
    sys_fatalHook = Fatal;
    COM_SetupArgs(argv, 2);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    svs.clients = clients.data();
    svs.maxclients = svs.maxclientslimit = 4;
    sys_dedicated = 1;
    NET_Init();
    static Cvar rule = {"fuzz_rule", "value", 0, 1};
    Cvar_RegisterVariable(&rule);
    Str_Copy(sv.name, "start");
    clients[1].active = 1;
    clients[1].netconnection = &playerConn;
    Str_Copy(clients[1].name, "player");
    Str_Copy(playerConn.address, "10.0.0.5:26001");

    LanDriver &d = net_landrivers[0];
    d.initialized = 1;
    d.controlSock = 2;
    d.Read = FuzzRead;
    d.Write = FuzzWrite;
    d.Broadcast = FuzzBroadcast;
    d.CheckNewConnections = FuzzPollAccept;
    d.OpenSocket = FuzzOpen;
    d.CloseSocket = FuzzClose;
    d.GetSocketAddr = FuzzSocketAddr;
    d.Connect = WINS_AttachNoop;
    d.Listen = [](int) {};
    d.Shutdown = [] {};
    net_drivers[1].initialized = 1;
    net_listening = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    input = data;
    inputSize = size;
    inputPos = 0;

    // The first half of the input goes to the server, the rest to a client's search.
    size_t half = size / 2;
    inputSize = half;
    net_driverlevel = 1;
    for (int tries = 0; tries < 64 && inputPos + 2 <= inputSize; tries++)
        Datagram_AcceptNew();
    while (net_activeSockets)
        NET_CloseZSocket(net_activeSockets);

    inputSize = size;
    hostCacheCount = 0;
    Datagram_ProbeServers(0);
    if (hostCacheCount < 0 || hostCacheCount > HOSTCACHESIZE) abort();
    for (int i = 0; i < hostCacheCount; i++)
        if (strnlen(hostcache[i].name, sizeof hostcache[i].name) == sizeof hostcache[i].name ||
            strnlen(hostcache[i].map, sizeof hostcache[i].map) == sizeof hostcache[i].map)
            abort();
    return 0;
}
