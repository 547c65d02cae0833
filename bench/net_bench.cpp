// Reliable-message throughput and round-trip time between two engine endpoints on 127.0.0.1,
// against raw UDP doing the same exchange (one datagram in flight, an echo for each) in the same run.
#include "net.h"
#include "server.h"
#include "../platform/plat_net.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

zsocket *serverSide;
bool pumping;
int PumpedRead(int socket, byte *buf, int len, NetAddr *addr) {
    int n = WINS_ReadPacket(socket, buf, len, addr);
    if (n == 0 && !serverSide && !pumping) {
        pumping = true;
        int saveLan = net_landriverlevel;
        serverSide = Datagram_AcceptNew();
        net_landriverlevel = saveLan;
        pumping = false;
        n = WINS_ReadPacket(socket, buf, len, addr);
    }
    return n;
}

void Start(int port) {
    static std::vector<byte> heap(64 << 20);
    static std::vector<ServerClient> clients(4);
    static std::string portText = std::to_string(port);
    static char a0[] = "", a1[] = "-ip", a2[] = "127.0.0.1", a3[] = "-port", a5[] = "-listen";
    static char *argv[] = {a0, a1, a2, a3, portText.data(), a5, nullptr};
    COM_SetupArgs(argv, 6);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    svs.clients = clients.data();
    svs.maxclients = svs.maxclientslimit = 4;
    sys_dedicated = 1;
    net_landrivers[0].Read = PumpedRead;
    NET_Init();
}

// Sends one reliable message and runs both ends until it has arrived and been acknowledged.
bool Deliver(zsocket *from, zsocket *to, sizebuf *msg) {
    if (NET_SendMessage(from, msg) != 1) return false;
    bool got = false;
    for (long spins = 0; spins < 50000000; spins++) {
        int r = NET_GetMessage(to);
        if (r == 1) got = true;
        if (r < 0) return false;
        if (NET_ReadyToSend(from) && got) return true;
        NET_GetMessage(from);
    }
    return false;
}

// Raw UDP: one datagram of `size` bytes from a to b, an echo of `echo` bytes back.
bool RawExchange(int a, int b, uint16_t bport, uint16_t aport, const byte *data, int size, int echo) {
    static byte buf[NET_DATAGRAMSIZE];
    if (PlatNet_Send(a, data, size, 0x7f000001u, bport) != size) return false;
    uint32_t ip;
    uint16_t port;
    int n = 0;
    for (long spins = 0; spins < 50000000 && n <= 0; spins++)
        n = PlatNet_Receive(b, buf, sizeof buf, &ip, &port);
    if (n != size) return false;
    if (PlatNet_Send(b, buf, echo, 0x7f000001u, aport) != echo) return false;
    n = 0;
    for (long spins = 0; spins < 50000000 && n <= 0; spins++)
        n = PlatNet_Receive(a, buf, sizeof buf, &ip, &port);
    return n == echo;
}

void Report(const char *name, double ratio, double ours, double reference, const char *unit) {
    printf("bench %s: ratio %.3f (%.1f %s vs %.1f %s)\n", name, ratio, ours, unit, reference, unit);
}

} // namespace

int main() {
    std::random_device rd;
    int port = 30000 + (int)(rd() % 30000);
    Start(port);
    net_driverlevel = 1;
    zsocket *client = Datagram_ConnectTo(("127.0.0.1:" + std::to_string(port)).c_str());
    if (!client || !serverSide) {
        fprintf(stderr, "net_bench: the endpoints did not connect\n");
        return 1;
    }

    const int messages = 2000;
    static byte payload[NET_MAXMESSAGE];
    for (int i = 0; i < NET_MAXMESSAGE; i++)
        payload[i] = (byte)i;
    sizebuf big = {};
    big.data = payload;
    big.maxsize = big.cursize = NET_MAXMESSAGE;
    sizebuf small = {};
    small.data = payload;
    small.maxsize = small.cursize = 16;

    double t0 = Now();
    for (int i = 0; i < messages; i++)
        if (!Deliver(client, serverSide, &big)) {
            fprintf(stderr, "net_bench: reliable delivery failed\n");
            return 1;
        }
    double oursThroughput = (double)messages * NET_MAXMESSAGE / (Now() - t0) / 1e6;

    t0 = Now();
    const int pings = 5000;
    for (int i = 0; i < pings; i++)
        if (!Deliver(client, serverSide, &small) || !Deliver(serverSide, client, &small)) {
            fprintf(stderr, "net_bench: round trip failed\n");
            return 1;
        }
    double oursRtt = (Now() - t0) / pings * 1e6;

    NET_CloseZSocket(client);
    NET_CloseZSocket(serverSide);
    NET_ShutdownDrivers();

    // The reference carries the same bytes the same way: 8000-byte datagrams, each answered by an
    // 8-byte echo before the next goes out.
    int a = PlatNet_OpenUdp(0x7f000001u, 0), b = PlatNet_OpenUdp(0x7f000001u, 0);
    uint32_t ip;
    uint16_t aport, bport;
    if (a < 0 || b < 0 || PlatNet_LocalAddr(a, &ip, &aport) || PlatNet_LocalAddr(b, &ip, &bport)) {
        fprintf(stderr, "net_bench: no raw sockets\n");
        return 1;
    }
    t0 = Now();
    for (int i = 0; i < messages; i++) {
        int left = NET_MAXMESSAGE;
        while (left > 0) {
            int chunk = left < MAX_DATAGRAM ? left : MAX_DATAGRAM;
            if (!RawExchange(a, b, bport, aport, payload, chunk + NET_HEADERSIZE, NET_HEADERSIZE)) {
                fprintf(stderr, "net_bench: raw exchange failed\n");
                return 1;
            }
            left -= chunk;
        }
    }
    double refThroughput = (double)messages * NET_MAXMESSAGE / (Now() - t0) / 1e6;

    t0 = Now();
    for (int i = 0; i < pings; i++)
        if (!RawExchange(a, b, bport, aport, payload, 24, 24) ||
            !RawExchange(b, a, aport, bport, payload, 24, 24)) {
            fprintf(stderr, "net_bench: raw echo failed\n");
            return 1;
        }
    double refRtt = (Now() - t0) / pings * 1e6;
    PlatNet_Close(a);
    PlatNet_Close(b);

    Report("net_reliable", oursThroughput / refThroughput, oursThroughput, refThroughput, "MB/s");
    Report("net_rtt", refRtt / oursRtt, oursRtt, refRtt, "us");
    return 0;
}
