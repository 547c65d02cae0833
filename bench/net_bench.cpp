// Reliable-message throughput and round-trip time between two engine endpoints on 127.0.0.1,
// against raw UDP doing the same exchange (one datagram in flight, an echo for each) in the same run.
// The reference makes the system calls itself, so nothing of the engine's socket layer is in it.
// Both sides run in alternating rounds and each keeps its best, so a load that comes and goes on a
// shared machine meets both alike.
#include "net.h"
#include "server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <algorithm>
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
        // The receiver is read until it has the message; after that only the acknowledgement of
        // the last fragment is awaited.
        if (!got) {
            int r = NET_GetMessage(to);
            if (r < 0) return false;
            got = r == 1;
        }
        if (NET_GetMessage(from) < 0) return false; // the acknowledgements
        if (got && NET_ReadyToSend(from)) return true;
    }
    return false;
}

int RawSocket(uint16_t *port) {
    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof a;
    if (s < 0 || bind(s, (sockaddr *)&a, sizeof a) < 0 || getsockname(s, (sockaddr *)&a, &alen) < 0)
        return -1;
    *port = ntohs(a.sin_port);
    return s;
}

bool RawSend(int s, const byte *data, int size, uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return sendto(s, data, (size_t)size, 0, (sockaddr *)&a, sizeof a) == size;
}

// Waits for one datagram the way a polling reader does, without blocking.
int RawReceive(int s, byte *buf, int len) {
    for (long spins = 0; spins < 50000000; spins++) {
        sockaddr_in a;
        socklen_t alen = sizeof a;
        ssize_t n = recvfrom(s, buf, (size_t)len, MSG_DONTWAIT, (sockaddr *)&a, &alen);
        if (n >= 0) return (int)n;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
    return -1;
}

// Raw UDP: one datagram of `size` bytes from a to b, an echo of `echo` bytes back.
bool RawExchange(int a, int b, uint16_t bport, uint16_t aport, const byte *data, int size, int echo) {
    static byte buf[NET_DATAGRAMSIZE];
    if (!RawSend(a, data, size, bport)) return false;
    if (RawReceive(b, buf, sizeof buf) != size) return false;
    if (!RawSend(b, buf, echo, aport)) return false;
    return RawReceive(a, buf, sizeof buf) == echo;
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

    int a, b;
    uint16_t aport, bport;
    if ((a = RawSocket(&aport)) < 0 || (b = RawSocket(&bport)) < 0) {
        fprintf(stderr, "net_bench: no raw sockets\n");
        return 1;
    }

    const int messages = 400, pings = 1000, rounds = 9;
    static byte payload[NET_MAXMESSAGE];
    for (int i = 0; i < NET_MAXMESSAGE; i++)
        payload[i] = (byte)i;
    sizebuf big = {};
    big.data = payload;
    big.maxsize = big.cursize = NET_MAXMESSAGE;
    sizebuf small = {};
    small.data = payload;
    small.maxsize = small.cursize = 16;

    double oursThroughput = 0, refThroughput = 0, oursRtt = 1e9, refRtt = 1e9;
    for (int round = 0; round < rounds; round++) {
        double t0 = Now();
        for (int i = 0; i < messages; i++)
            if (!Deliver(client, serverSide, &big)) {
                fprintf(stderr, "net_bench: reliable delivery failed\n");
                return 1;
            }
        oursThroughput = std::max(oursThroughput, (double)messages * NET_MAXMESSAGE / (Now() - t0) / 1e6);

        // The reference carries the same bytes the same way: 8000-byte datagrams, each answered by
        // an 8-byte echo before the next goes out.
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
        refThroughput = std::max(refThroughput, (double)messages * NET_MAXMESSAGE / (Now() - t0) / 1e6);

        t0 = Now();
        for (int i = 0; i < pings; i++)
            if (!Deliver(client, serverSide, &small) || !Deliver(serverSide, client, &small)) {
                fprintf(stderr, "net_bench: round trip failed\n");
                return 1;
            }
        oursRtt = std::min(oursRtt, (Now() - t0) / pings * 1e6);

        t0 = Now();
        for (int i = 0; i < pings; i++)
            if (!RawExchange(a, b, bport, aport, payload, 24, 24) ||
                !RawExchange(b, a, aport, bport, payload, 24, 24)) {
                fprintf(stderr, "net_bench: raw echo failed\n");
                return 1;
            }
        refRtt = std::min(refRtt, (Now() - t0) / pings * 1e6);
    }
    close(a);
    close(b);
    NET_CloseZSocket(client);
    NET_CloseZSocket(serverSide);
    NET_ShutdownDrivers();

    Report("net_reliable", oursThroughput / refThroughput, oursThroughput, refThroughput, "MB/s");
    Report("net_rtt", refRtt / oursRtt, oursRtt, refRtt, "us");
    return 0;
}
