// An in-memory LAN driver for the datagram tests: sockets are queues on one fabric, every write can
// be dropped, duplicated or held back, and a read on an empty socket can run the other endpoint.
#pragma once
#include "net_fixture.h"

#include <deque>
#include <functional>

namespace nettest {

// A datagram in flight, stored with its sender's address so that a read can report where it came
// from.
struct FakePacket {
    std::vector<byte> data;
    NetAddr from;
};

// The index into `FakeLan::sockets` is the handle the driver hands out. Closing only clears `open`
// and never erases an entry, so other handles keep their meaning.
struct FakeSocket {
    bool open = false;
    int port = 0;
    std::deque<FakePacket> queue;
};

enum FakeAction { Deliver, Drop, Duplicate, Hold };

struct FakeLan {
    uint32_t ip = 0x0a000001;                                     // 10.0.0.1, the address of both endpoints
    std::vector<FakeSocket> sockets = std::vector<FakeSocket>(1); // socket 0 is never handed out
    int acceptSocket = -1;
    // Ports for sockets opened with port 0 count up from here: the first gets 40000, the next
    // 40001.
    int nextPort = 40000;
    std::vector<FakePacket> written; // every packet written, in order, before the filter
    std::vector<int> writtenTo;      // the destination port of each
    // Decides the fate of a packet between two data sockets (control traffic is always delivered).
    std::function<FakeAction(const std::vector<byte> &)> filter;
    std::function<void()> pump; // runs when a read finds nothing
    bool pumping = false;
    std::deque<std::pair<int, FakePacket>> held;

    // The push can reallocate `sockets`, so a `FakeSocket` pointer or reference taken earlier must
    // not be used after this call.
    int Open(int port) {
        FakeSocket s;
        s.open = true;
        s.port = port ? port : nextPort++;
        sockets.push_back(s);
        return (int)sockets.size() - 1;
    }
    // Closed sockets are skipped, so a port can be opened again after a close. If two open sockets
    // share a port, the lower index wins.
    FakeSocket *Find(const NetAddr *addr) {
        if (WINS_IpOf(addr) != ip) return nullptr;
        for (FakeSocket &s : sockets)
            if (s.open && s.port == WINS_PortOf(addr)) return &s;
        return nullptr;
    }
    int SocketIndex(const NetAddr *addr) {
        FakeSocket *s = Find(addr);
        return s ? (int)(s - sockets.data()) : -1;
    }
    // The index test covers both socket 0 and the -1 that `SocketIndex` gives for an unknown
    // address. Such packets, and those for closed sockets, vanish silently.
    void Push(int index, const FakePacket &p) {
        if (index > 0 && sockets[index].open) sockets[index].queue.push_back(p);
    }
    // Held packets go out in the order they were held. One whose destination has closed in the
    // meantime is lost in `Push`.
    void ReleaseHeld() {
        while (!held.empty()) {
            Push(held.front().first, held.front().second);
            held.pop_front();
        }
    }
    // A packet from outside, as if another host sent it.
    void Inject(int socket, std::vector<byte> data, uint32_t fromIp, int fromPort) {
        FakePacket p;
        p.data = std::move(data);
        WINS_MakeAddr(&p.from, fromIp, fromPort);
        // Goes straight into the queue, past the filter and without an entry in `written`.
        sockets[socket].queue.push_back(p);
    }
};

// Every driver function works through this pointer, so `InstallFakeLan` must run first.
inline FakeLan *fake;

inline int Fake_Init() {
    return fake->Open(0);
}
// Repeating the same state changes nothing: a second listen keeps the accepting socket and its
// queue.
inline void Fake_Listen(int state) {
    if (state && fake->acceptSocket == -1) fake->acceptSocket = fake->Open(net_hostport);
    if (!state && fake->acceptSocket != -1) {
        fake->sockets[fake->acceptSocket].open = false;
        fake->acceptSocket = -1;
    }
}
inline void Fake_Shutdown() {
    Fake_Listen(0);
}
inline int Fake_OpenSocket(int port) {
    return fake->Open(port);
}
inline int Fake_CloseSocket(int s) {
    if (s > 0 && s < (int)fake->sockets.size()) fake->sockets[s].open = false;
    return 0;
}
inline int Fake_Connect(int, NetAddr *) {
    return 0;
}
// Only reports that a packet is waiting; it stays queued until `Fake_Read` takes it.
inline int Fake_CheckNewConnections() {
    if (fake->acceptSocket == -1) return -1;
    return fake->sockets[fake->acceptSocket].queue.empty() ? -1 : fake->acceptSocket;
}
inline int Fake_Read(int s, byte *buf, int len, NetAddr *addr) {
    if (s <= 0 || s >= (int)fake->sockets.size()) return -1;
    // `pumping` stops recursion: the pumped endpoint reads through this same function, and an
    // empty queue there must return 0, not pump again.
    if (fake->sockets[s].queue.empty() && fake->pump && !fake->pumping) {
        fake->pumping = true;
        fake->pump();
        fake->pumping = false;
    }
    // Looked up only after the pump has run, since the pump may open a socket and move the
    // vector's storage.
    FakeSocket &sock = fake->sockets[s];
    if (sock.queue.empty()) return 0;
    FakePacket p = sock.queue.front();
    sock.queue.pop_front();
    // A packet longer than the buffer is cut to `len`; the rest is gone, as the packet has already
    // left the queue.
    int n = (int)p.data.size() < len ? (int)p.data.size() : len;
    memcpy(buf, p.data.data(), n);
    *addr = p.from;
    return n;
}
inline int Fake_GetSocketAddr(int s, NetAddr *addr) {
    WINS_MakeAddr(addr, fake->ip, fake->sockets[s].port);
    return 0;
}
inline int Fake_Write(int s, const byte *buf, int len, const NetAddr *addr) {
    FakePacket p;
    p.data.assign(buf, buf + len);
    Fake_GetSocketAddr(s, &p.from);
    // Recorded before its fate is decided, so dropped and held packets appear too, and a
    // duplicated one appears once.
    fake->written.push_back(p);
    fake->writtenTo.push_back(WINS_PortOf(addr));
    int to = fake->SocketIndex(addr);
    // Control packets have the top bit of their first byte set. They skip the filter but are still
    // recorded.
    bool control = len >= 4 && (buf[0] & 0x80);
    FakeAction action = (!control && fake->filter) ? fake->filter(p.data) : Deliver;
    switch (action) {
    case Drop: break;
    case Duplicate:
        fake->Push(to, p);
        fake->Push(to, p);
        break;
    // The destination is fixed as a socket index now, not looked up again on release.
    case Hold: fake->held.push_back({to, p}); break;
    // With A held and B delivered, the queue reads B, A. Control packets also take this path and
    // release what is held; `Drop` and `Duplicate` do not.
    case Deliver:
        fake->Push(to, p);
        // A held packet goes out after a later one: that is the reordering.
        fake->ReleaseHeld();
        break;
    }
    // The full length is returned whatever the packet's fate, so the sender can't tell that it was
    // lost.
    return len;
}
// Becomes one write to `net_hostport`, which reaches the accepting socket while one is listening
// there.
inline int Fake_Broadcast(int s, const byte *buf, int len) {
    NetAddr to;
    WINS_MakeAddr(&to, fake->ip, net_hostport);
    return Fake_Write(s, buf, len, &to);
}
inline int Fake_GetNameFromAddr(const NetAddr *addr, char *name) {
    NET_CopyText(name, NET_NAMELEN, WINS_FormatAddr(addr));
    return 0;
}

// Takes slot 0 and sets the count to 1, leaving this the only driver in use. `f` is not copied and
// must outlive that use. The initializer is positional, so it depends on the field order of
// `LanDriver`.
inline void InstallFakeLan(FakeLan *f) {
    fake = f;
    LanDriver d = {"Fake LAN",
                   0,
                   0,
                   Fake_Init,
                   Fake_Shutdown,
                   Fake_Listen,
                   Fake_OpenSocket,
                   Fake_CloseSocket,
                   Fake_Connect,
                   Fake_CheckNewConnections,
                   Fake_Read,
                   Fake_Write,
                   Fake_Broadcast,
                   WINS_FormatAddr,
                   WINS_ParseAddr,
                   Fake_GetSocketAddr,
                   Fake_GetNameFromAddr,
                   WINS_ParseAddr,
                   WINS_CompareAddr,
                   WINS_PortOf,
                   WINS_SetPortOf};
    net_landrivers[0] = d;
    net_numlandrivers = 1;
}

// The bytes are widened before shifting, because a first byte of 0x80 or more would otherwise
// shift into the sign bit of an int.
inline uint32_t Big32(const byte *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Builds a datagram packet: header words and data.
inline std::vector<byte> Packet(uint32_t flags, uint32_t length, uint32_t sequence,
                                std::vector<byte> data = {}) {
    std::vector<byte> p(8);
    // `length` is taken as given and not checked against the data. An honest value counts the 8
    // header bytes, so one data byte makes 9.
    uint32_t w = flags | length;
    p[0] = (byte)(w >> 24), p[1] = (byte)(w >> 16), p[2] = (byte)(w >> 8), p[3] = (byte)w;
    p[4] = (byte)(sequence >> 24), p[5] = (byte)(sequence >> 16), p[6] = (byte)(sequence >> 8),
    p[7] = (byte)sequence;
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// Builds a control packet from its body (code first); the length word is filled in.
struct ControlBuilder {
    // Four bytes are reserved up front for the length word, which `Build` writes last.
    std::vector<byte> p = std::vector<byte>(4);
    ControlBuilder &Byte(int c) {
        p.push_back((byte)c);
        return *this;
    }
    // Low byte first, unlike the header words: 0x01020304 is appended as 04 03 02 01.
    ControlBuilder &Long(int32_t v) {
        for (int i = 0; i < 4; i++)
            p.push_back((byte)((uint32_t)v >> (8 * i)));
        return *this;
    }
    ControlBuilder &String(const std::string &s) {
        p.insert(p.end(), s.begin(), s.end());
        p.push_back(0);
        return *this;
    }
    // `lengthDelta` makes the header lie about the size: a lone code byte gives 5 real bytes, and
    // a delta of 5 claims 10.
    std::vector<byte> Build(uint32_t flags = NETFLAG_CTL, int lengthDelta = 0) {
        uint32_t w = flags | (uint32_t)((int)p.size() + lengthDelta);
        p[0] = (byte)(w >> 24), p[1] = (byte)(w >> 16), p[2] = (byte)(w >> 8), p[3] = (byte)w;
        return p;
    }
};

// Reads a control reply body.
struct ControlReader {
    std::vector<byte> p;
    // Starts after the 4-byte length word and the code byte.
    size_t pos = 5;
    // Gives -1 for a packet too short to hold a code, including the empty vector left by a receive
    // that timed out.
    int Code() const { return p.size() > 4 ? p[4] : -1; }
    int Byte() { return pos < p.size() ? p[pos++] : -1; }
    // Bytes missing from a short packet read as zero, so truncation is not reported. The bytes 40
    // 9c 00 00 give 40000.
    int32_t Long() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= (uint32_t)(pos < p.size() ? p[pos++] : 0) << (8 * i);
        return (int32_t)v;
    }
    std::string String() {
        std::string s;
        while (pos < p.size() && p[pos])
            s += (char)p[pos++];
        // Steps over the terminator. On an unterminated string `pos` ends beyond the data, which
        // the bounds checks in later reads allow for.
        pos++;
        return s;
    }
};

} // namespace nettest
