// POSIX backend of the datagram-socket services.
#include "platform/plat_net.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Wraps IPv4 UDP sockets, name look-ups and interface queries so that callers see host-order
// addresses and plain result codes. PlatNet_OpenUdp gives a non-blocking socket; PlatNet_Receive
// and PlatNet_Send then report passing conditions, such as an empty queue, as 0 and keep -1 for
// other errors. MakeSockaddr converts to network byte order on the way out, and the calls that
// read addresses convert back.
static sockaddr_in MakeSockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

int PlatNet_OpenUdp(uint32_t ip, int port) {
    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) return -1;
    // Reads must return at once when nothing waits, so a socket that cannot be made non-blocking
    // is closed and refused.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        close(s);
        return -1;
    }
    fcntl(s, F_SETFD, FD_CLOEXEC);
    sockaddr_in a = MakeSockaddr(ip, (uint16_t)port);
    if (bind(s, (sockaddr *)&a, sizeof a) < 0) {
        close(s);
        // A failed bind has a code of its own, so that the caller can report the address it asked
        // for.
        return -2;
    }
    return s;
}

int PlatNet_Close(int sock) {
    return close(sock);
}

int PlatNet_EnableBroadcast(int sock) {
    int on = 1;
    return setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0 ? -1 : 0;
}

// An empty datagram carries nothing for anyone. It is taken off the queue so that what waits behind
// it is read, at most this many per call so that a flood of them cannot hold up a frame.
constexpr int EMPTY_DATAGRAMS_PER_READ = 64;

int PlatNet_Receive(int sock, void *buf, int len, uint32_t *fromIp, uint16_t *fromPort) {
    // With no room for data a read would return 0 and pass for an empty datagram, taking real ones
    // off the queue.
    if (len <= 0) return 0;
    for (int empties = 0; empties < EMPTY_DATAGRAMS_PER_READ; empties++) {
        sockaddr_in a;
        socklen_t alen = sizeof a;
        memset(&a, 0, sizeof a);
        ssize_t n = recvfrom(sock, buf, (size_t)len, 0, (sockaddr *)&a, &alen);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == EINTR) return 0;
            return -1;
        }
        if (n == 0) continue;
        if (fromIp) *fromIp = ntohl(a.sin_addr.s_addr);
        if (fromPort) *fromPort = ntohs(a.sin_port);
        return (int)n;
    }
    return 0;
}

int PlatNet_Peek(int sock, void *buf, int len) {
    // MSG_PEEK leaves the datagram in the queue. An empty one gives 0, so 0 still means that
    // something waits, while -1 covers both an empty queue and an error.
    ssize_t n = recv(sock, buf, (size_t)len, MSG_PEEK);
    return n >= 0 ? (int)n : -1;
}

int PlatNet_Send(int sock, const void *buf, int len, uint32_t ip, uint16_t port) {
    sockaddr_in a = MakeSockaddr(ip, port);
    ssize_t n = sendto(sock, buf, (size_t)len, 0, (sockaddr *)&a, sizeof a);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS) return 0;
        // The peer's earlier refusal shows up on the next call; it is not this packet's error.
        if (errno == ECONNREFUSED) return 0;
        return -1;
    }
    return (int)n;
}

int PlatNet_LocalAddr(int sock, uint32_t *ip, uint16_t *port) {
    sockaddr_in a;
    socklen_t alen = sizeof a;
    if (getsockname(sock, (sockaddr *)&a, &alen) < 0) return -1;
    *ip = ntohl(a.sin_addr.s_addr);
    *port = ntohs(a.sin_port);
    return 0;
}

int PlatNet_HostName(char *out, int size) {
    if (size <= 0) return -1;
    if (gethostname(out, (size_t)size) < 0) return -1;
    // gethostname need not end a name that was cut to fit, so the end mark is set here.
    out[size - 1] = 0;
    return 0;
}

int PlatNet_ResolveName(const char *name, uint32_t *ip, double timeoutSeconds) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    gaicb req;
    memset(&req, 0, sizeof req);
    req.ar_name = name;
    req.ar_request = &hints;
    gaicb *list[1] = {&req};
    // The look-up runs in the background and uses req and hints from this stack frame, so the
    // function may not return while it is still running.
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return -1;
    timespec limit;
    limit.tv_sec = (time_t)timeoutSeconds;
    // The part beyond the whole seconds, in nanoseconds: 2.5 gives 2 s and 500000000 ns.
    limit.tv_nsec = (long)((timeoutSeconds - (double)limit.tv_sec) * 1e9);
    int r = gai_suspend(list, 1, &limit);
    if (r != 0 && gai_error(&req) == EAI_INPROGRESS) {
        // A look-up that overran its time is abandoned; if it cannot be cancelled, wait for it so
        // that its request record is not freed under it.
        if (gai_cancel(&req) != EAI_CANCELED)
            while (gai_error(&req) == EAI_INPROGRESS)
                gai_suspend(list, 1, nullptr);
        // The look-up may still have finished after the time-out, and its result list then has to
        // be freed.
        if (gai_error(&req) == 0 && req.ar_result) freeaddrinfo(req.ar_result);
        return -1;
    }
    if (gai_error(&req) != 0 || !req.ar_result) return -1;
    int ok = -1;
    for (addrinfo *ai = req.ar_result; ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET) {
            *ip = ntohl(((sockaddr_in *)ai->ai_addr)->sin_addr.s_addr);
            ok = 0;
            break;
        }
    freeaddrinfo(req.ar_result);
    return ok;
}

int PlatNet_NameOfAddr(uint32_t ip, char *out, int size) {
    sockaddr_in a = MakeSockaddr(ip, 0);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes a missing name an error instead of returning the numeric address as the
    // name.
    if (getnameinfo((sockaddr *)&a, sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) return -1;
    snprintf(out, (size_t)size, "%s", host);
    return 0;
}

int PlatNet_FirstInterfaceAddr(uint32_t *ip) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) < 0) return -1;
    int ok = -1;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        uint32_t a = ntohl(((sockaddr_in *)i->ifa_addr)->sin_addr.s_addr);
        if ((a >> 24) == 127 || a == 0) continue;
        *ip = a;
        ok = 0;
        break;
    }
    freeifaddrs(list);
    return ok;
}

int PlatNet_BroadcastOverride(uint32_t *ip) {
    const char *text = getenv("SARDOVIN_BROADCAST");
    // An unset, empty or malformed value returns 0 and leaves the caller's default in ip.
    if (!text || !*text) return 0;
    in_addr a;
    if (inet_pton(AF_INET, text, &a) != 1) return 0;
    *ip = ntohl(a.s_addr);
    return 1;
}

int PlatNet_WaitReadable(int sock, double seconds) {
    pollfd p;
    p.fd = sock;
    p.events = POLLIN;
    p.revents = 0;
    // Rounded to the nearest millisecond, so 0.0016 s waits 2 ms. Zero or less becomes 0, a check
    // without waiting, since poll takes a negative time as no limit.
    int ms = seconds <= 0 ? 0 : (int)(seconds * 1000.0 + 0.5);
    return poll(&p, 1, ms) > 0 ? 1 : 0;
}

void PlatNet_Sleep(double seconds) {
    if (seconds <= 0) return;
    timespec t;
    t.tv_sec = (time_t)seconds;
    t.tv_nsec = (long)((seconds - (double)t.tv_sec) * 1e9);
    nanosleep(&t, nullptr);
}
