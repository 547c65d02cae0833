// IPX LAN driver: the datagram driver's packets over IPX, each behind a 4-byte send counter. The
// driver hands out slot numbers, not system sockets, so its handles stay small whatever the stack gives.
#include "net.h"
#include "platform/plat_ipx.h"
#include <cstdio>
#include <cstring>

IpxSlot ipx_slots[IPX_SOCKETS];
int ipx_controlSlot = -1;
int ipx_acceptSlot = -1;
const PlatIpxDevice *ipx_device;

static int ipx_libraryUsers;
static NetAddr ipx_broadcastAddr;

// The counter in front of the largest packet the datagram driver sends or reads.
constexpr int IPX_PREFIX = 4;
static byte ipx_packet[NET_DATAGRAMSIZE + IPX_PREFIX];

// A packet the accept check had to take off the queue, kept for the read that follows.
static byte ipx_heldPacket[NET_DATAGRAMSIZE + IPX_PREFIX];
static int ipx_heldLength;
static int ipx_heldSocket;
static PlatIpxAddr ipx_heldFrom;

static const PlatIpxDevice *Device() {
    if (!ipx_device) ipx_device = PlatIpx_Device();
    return ipx_device;
}

static int SlotSocket(int handle) {
    if (handle < 0 || handle >= IPX_SOCKETS) return 0;
    return ipx_slots[handle].socket;
}

static void ReleaseLibrary() {
    if (ipx_libraryUsers > 0 && --ipx_libraryUsers == 0) Device()->cleanup();
}

static void ToPlat(const NetAddr *in, PlatIpxAddr *out) {
    static_assert(sizeof(NetAddr) == sizeof(PlatIpxAddr));
    out->family = in->family;
    memcpy(out->data, in->data, sizeof out->data);
}

static void FromPlat(const PlatIpxAddr *in, NetAddr *out) {
    out->family = in->family;
    memcpy(out->data, in->data, sizeof out->data);
}

// Address fields: network at data[0..3], node at data[4..9], socket number at data[10..11].
static const byte *NetworkOf(const NetAddr *a) {
    return a->data;
}
static const byte *NodeOf(const NetAddr *a) {
    return a->data + 4;
}

int WIPX_Init() {
    if (!COM_ArgIndex("-ipx")) return -1;
    const PlatIpxDevice *dev = Device();
    if (!dev->available()) return -1;

    if (ipx_libraryUsers == 0 && dev->startup() != 0) {
        Con_PrintFormatted("Winsock initialization failed.\n");
        return -1;
    }
    ipx_libraryUsers++;

    memset(ipx_slots, 0, sizeof ipx_slots);
    ipx_acceptSlot = -1;

    char buff[256] = {};
    if (dev->hostName(buff, sizeof buff - 1) == 0 && Str_Compare(hostname.string, "UNNAMED") == 0) {
        WINS_CutMachineName(buff);
        Cvar_Set("hostname", buff);
    }

    if ((ipx_controlSlot = WIPX_MakeSocket(0)) == -1) {
        Con_PrintFormatted("WIPX_Init: Unable to open control socket\n");
        ReleaseLibrary();
        return -1;
    }

    memset(&ipx_broadcastAddr, 0, sizeof ipx_broadcastAddr);
    ipx_broadcastAddr.family = NET_AF_IPX;
    memset(ipx_broadcastAddr.data + 4, 0xff, 6);
    WIPX_SetPortOf(&ipx_broadcastAddr, net_hostport);

    // The own address is the control socket's network and node, without its socket number.
    NetAddr addr;
    WIPX_LocalAddr(ipx_controlSlot, &addr);
    NET_CopyText(my_ipx_address, sizeof my_ipx_address, WIPX_FormatAddr(&addr));
    if (char *colon = strrchr(my_ipx_address, ':')) *colon = 0;

    Con_PrintFormatted("Winsock IPX Initialized\n");
    ipxAvailable = 1;
    return ipx_controlSlot;
}

void WIPX_Stop() {
    WIPX_Listen(0);
    if (ipx_controlSlot != -1) WIPX_ReleaseSocket(ipx_controlSlot);
    ipx_controlSlot = -1;
    ipxAvailable = 0;
    ReleaseLibrary();
}

void WIPX_Listen(int state) {
    if (state) {
        if (ipx_acceptSlot != -1) return;
        if ((ipx_acceptSlot = WIPX_MakeSocket(net_hostport)) == -1)
            Sys_FatalError("WIPX_Listen: Unable to open accept socket\n");
        return;
    }
    if (ipx_acceptSlot == -1) return;
    WIPX_ReleaseSocket(ipx_acceptSlot);
    ipx_acceptSlot = -1;
}

int WIPX_MakeSocket(int port) {
    int handle;
    for (handle = 0; handle < IPX_SOCKETS; handle++)
        if (ipx_slots[handle].socket == 0) break;
    if (handle == IPX_SOCKETS) return -1;

    const PlatIpxDevice *dev = Device();
    int s = dev->open();
    if (s <= 0) return -1;
    if (dev->configure(s) != 0) {
        dev->close(s);
        return -1;
    }
    if (dev->bind(s, port) != 0) {
        dev->close(s);
        Sys_FatalError("Winsock IPX bind failed\n");
    }
    ipx_slots[handle].socket = s;
    ipx_slots[handle].sequence = 0;
    return handle;
}

int WIPX_ReleaseSocket(int handle) {
    int s = SlotSocket(handle);
    if (!s) return -1;
    if (ipx_heldSocket == s) ipx_heldLength = 0;
    int result = Device()->close(s);
    ipx_slots[handle].socket = 0;
    return result;
}

int WIPX_AttachNoop(int, NetAddr *) {
    return 0;
}

// Packets with nothing after their counter carry nothing for anyone. They are taken off the queue so
// that what waits behind them is read, at most this many per call so that a flood of them cannot
// hold up a frame.
constexpr int IPX_EMPTY_PER_READ = 64;

int WIPX_PollAccept() {
    if (ipx_acceptSlot == -1) return -1;
    int s = SlotSocket(ipx_acceptSlot);
    if (ipx_heldLength && ipx_heldSocket == s) return ipx_acceptSlot;
    for (int empties = 0; empties < IPX_EMPTY_PER_READ; empties++) {
        int count = 0;
        if (Device()->bytesWaiting(s, &count) != 0) Sys_FatalError("WIPX: ioctlsocket (FIONREAD) failed\n");
        if (count > 0) return ipx_acceptSlot;
        // A byte count of 0 is also what an empty datagram shows: take it, or it blocks the queue.
        PlatIpxAddr from = {};
        int n = Device()->receive(s, ipx_heldPacket, (int)sizeof ipx_heldPacket, &from);
        if (n < 0) return -1;
        if (n > IPX_PREFIX) {
            // A real packet came in between the count and the receive.
            ipx_heldLength = n;
            ipx_heldSocket = s;
            ipx_heldFrom = from;
            return ipx_acceptSlot;
        }
    }
    return -1;
}

int WIPX_ReadPacket(int handle, byte *buf, int len, NetAddr *addr) {
    int s = SlotSocket(handle);
    if (!s || len < 0) return 0;
    if (len > NET_DATAGRAMSIZE) len = NET_DATAGRAMSIZE;
    if (ipx_heldLength && ipx_heldSocket == s) {
        int n = ipx_heldLength < len + IPX_PREFIX ? ipx_heldLength : len + IPX_PREFIX;
        ipx_heldLength = 0;
        FromPlat(&ipx_heldFrom, addr);
        memcpy(buf, ipx_heldPacket + IPX_PREFIX, (size_t)(n - IPX_PREFIX));
        return n - IPX_PREFIX;
    }
    for (int empties = 0; empties < IPX_EMPTY_PER_READ; empties++) {
        PlatIpxAddr from = {};
        int n = Device()->receive(s, ipx_packet, len + IPX_PREFIX, &from);
        // Every receive error reads as nothing received.
        if (n < 0) return 0;
        // Too short for its counter, or nothing after it: dropped, and the next one is read.
        if (n <= IPX_PREFIX) continue;
        if (n > len + IPX_PREFIX) n = len + IPX_PREFIX;
        FromPlat(&from, addr);
        memcpy(buf, ipx_packet + IPX_PREFIX, (size_t)(n - IPX_PREFIX));
        return n - IPX_PREFIX;
    }
    return 0;
}

int WIPX_WritePacket(int handle, const byte *buf, int len, const NetAddr *addr) {
    int s = SlotSocket(handle);
    if (!s || len < 0 || len > NET_DATAGRAMSIZE) return -1;
    uint32_t sequence = ipx_slots[handle].sequence++;
    // The counter goes out in the sender's own byte order, which is little-endian on every machine
    // this engine runs on.
    ipx_packet[0] = (byte)sequence;
    ipx_packet[1] = (byte)(sequence >> 8);
    ipx_packet[2] = (byte)(sequence >> 16);
    ipx_packet[3] = (byte)(sequence >> 24);
    memcpy(ipx_packet + IPX_PREFIX, buf, (size_t)len);
    PlatIpxAddr to;
    ToPlat(addr, &to);
    int n = Device()->send(s, ipx_packet, len + IPX_PREFIX, &to);
    return n < 0 ? -1 : n;
}

int WIPX_SendBroadcast(int handle, const byte *buf, int len) {
    return WIPX_WritePacket(handle, buf, len, &ipx_broadcastAddr);
}

const char *WIPX_FormatAddr(const NetAddr *addr) {
    static char buf[32];
    const byte *n = NetworkOf(addr), *d = NodeOf(addr);
    snprintf(buf, sizeof buf, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x:%u", n[0], n[1], n[2], n[3], d[0],
             d[1], d[2], d[3], d[4], d[5], (unsigned)WIPX_PortOf(addr));
    return buf;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static int HexPair(const char *p, byte *out) {
    int hi = HexDigit(p[0]), lo = hi < 0 ? -1 : HexDigit(p[1]);
    if (hi < 0 || lo < 0) return -1;
    *out = (byte)(hi * 16 + lo);
    return 0;
}

int WIPX_ParseAddr(const char *string, NetAddr *addr) {
    // Fixed columns: network at 0-7, node at 9-20, the socket number from 22 on.
    if (Str_Length(string) < 22) return -1;
    NetAddr a = {};
    a.family = NET_AF_IPX;
    for (int i = 0; i < 4; i++)
        if (HexPair(string + 2 * i, &a.data[i])) return -1;
    for (int i = 0; i < 6; i++)
        if (HexPair(string + 9 + 2 * i, &a.data[4 + i])) return -1;
    unsigned port = 0;
    for (const char *p = string + 22; *p >= '0' && *p <= '9'; p++)
        port = (port * 10 + (unsigned)(*p - '0')) & 0xffffff;
    WIPX_SetPortOf(&a, (int)port);
    *addr = a;
    return 0;
}

int WIPX_LocalAddr(int handle, NetAddr *addr) {
    PlatIpxAddr a = {};
    int s = SlotSocket(handle);
    if (!s || Device()->localAddr(s, &a) != 0) {
        memset(addr, 0, sizeof *addr);
        addr->family = NET_AF_IPX;
        return 0;
    }
    FromPlat(&a, addr);
    return 0;
}

int WIPX_HostNameOfAddr(const NetAddr *addr, char *name) {
    NET_CopyText(name, NET_NAMELEN, WIPX_FormatAddr(addr));
    return 0;
}

int WIPX_ResolveName(const char *name, NetAddr *addr) {
    char buf[32];
    int n = Str_Length(name);
    if (n == 12)
        snprintf(buf, sizeof buf, "00000000:%s:%u", name, (unsigned)net_hostport);
    else if (n == 21)
        snprintf(buf, sizeof buf, "%s:%u", name, (unsigned)net_hostport);
    else if (n >= 22 && n <= 27)
        snprintf(buf, sizeof buf, "%s", name);
    else
        return -1;
    return WIPX_ParseAddr(buf, addr);
}

int WIPX_CompareAddr(const NetAddr *addr1, const NetAddr *addr2) {
    if (addr1->family != addr2->family) return -1;
    // A network number that starts with a zero byte means "this network" and matches any other.
    if (NetworkOf(addr1)[0] && NetworkOf(addr2)[0] && memcmp(NetworkOf(addr1), NetworkOf(addr2), 4))
        return -1;
    if (memcmp(NodeOf(addr1), NodeOf(addr2), 6)) return -1;
    if (WIPX_PortOf(addr1) != WIPX_PortOf(addr2)) return 1;
    return 0;
}

int WIPX_PortOf(const NetAddr *addr) {
    return (addr->data[10] << 8) | addr->data[11];
}

int WIPX_SetPortOf(NetAddr *addr, int port) {
    addr->data[10] = (byte)((port >> 8) & 0xff);
    addr->data[11] = (byte)(port & 0xff);
    return 0;
}
