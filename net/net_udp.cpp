// UDP LAN driver: the control, accept and broadcast sockets, the own address and address texts.
#include "net.h"
#include "platform/plat_net.h"
#include <cstdio>
#include <cstring>

// Packs IPv4 addresses and ports into NetAddr records and carries LAN traffic over the PlatNet
// calls. WINS_Init has to run before the sockets are used: it fixes the own address, opens the
// control socket and prepares the broadcast target. WINS_Listen then opens or closes the accept
// socket that WINS_PollAccept peeks at, and packets pass through WINS_ReadPacket and
// WINS_WritePacket. Addresses are numbers with the first quad byte on top, and a wins_myAddr of 0
// means the own address is not known yet.
uint32_t wins_myAddr;
uint32_t wins_broadcastIp = 0xffffffffu;
int wins_acceptSocket = -1;
int wins_controlSocket = -1;
// The one socket made broadcast capable, or -1; releasing it through WINS_ReleaseSocket lets
// another socket take the role.
static int wins_broadcastSocket = -1;
static NetAddr broadcastaddr;

// Host-name look-ups give up after this long, so a dead name server cannot stall a frame for long.
constexpr double LOOKUP_TIMEOUT = 2.0;

void WINS_MakeAddr(NetAddr *addr, uint32_t ip, int port) {
    memset(addr, 0, sizeof *addr);
    addr->family = NET_AF_INET;
    addr->data[0] = (byte)((port >> 8) & 0xff);
    addr->data[1] = (byte)(port & 0xff);
    addr->data[2] = (byte)(ip >> 24);
    addr->data[3] = (byte)(ip >> 16);
    addr->data[4] = (byte)(ip >> 8);
    addr->data[5] = (byte)ip;
}

uint32_t WINS_IpOf(const NetAddr *addr) {
    return ((uint32_t)addr->data[2] << 24) | ((uint32_t)addr->data[3] << 16) |
           ((uint32_t)addr->data[4] << 8) | (uint32_t)addr->data[5];
}

static int IsLoopback(uint32_t ip) {
    return (ip >> 24) == 127;
}

static void FormatIp(char *out, int size, uint32_t ip) {
    snprintf(out, (size_t)size, "%d.%d.%d.%d", (int)(ip >> 24), (int)((ip >> 16) & 0xff),
             (int)((ip >> 8) & 0xff), (int)(ip & 0xff));
}

// Strict dotted quad: four numbers 0..255 and nothing else.
static int ParseDottedQuad(const char *text, uint32_t *ip) {
    uint32_t value = 0;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        if (*p < '0' || *p > '9') return -1;
        int num = 0, run = 0;
        while (*p >= '0' && *p <= '9') {
            num = num * 10 + (*p++ - '0');
            // Three digits at most keep num at 999 or less, so it cannot overflow on long input.
            if (++run > 3) return -1;
        }
        if (num > 255) return -1;
        value = (value << 8) | (uint32_t)num;
        if (part < 3) {
            if (*p != '.') return -1;
            p++;
        }
    }
    if (*p) return -1;
    *ip = value;
    return 0;
}

// The machine-name look-up gives a loopback address on many systems (127.0.1.1); servers advertise
// the own address to clients, so a real interface address is preferred whenever the machine has one.
static void LookupMyAddress() {
    // An address given with -ip or found by an earlier call stays; while none is known, each call
    // tries again.
    if (wins_myAddr) return;
    char buff[256] = {};
    uint32_t ip = 0;
    int found = 0;
    if (PlatNet_HostName(buff, sizeof buff) == 0 && PlatNet_ResolveName(buff, &ip, LOOKUP_TIMEOUT) == 0)
        found = 1;
    // A loopback result is kept only as a last resort, when no interface offers an address of its
    // own.
    if (!found || IsLoopback(ip)) {
        uint32_t real;
        if (PlatNet_FirstInterfaceAddr(&real) == 0) {
            ip = real;
            found = 1;
        }
    }
    if (!found) return;
    wins_myAddr = ip;
    FormatIp(my_tcpip_address, sizeof my_tcpip_address, ip);
}

// Shortens the name in place to its first label and at most 15 characters, so gamebox.lan becomes
// gamebox.
void WINS_CutMachineName(char *name) {
    const char *p;
    for (p = name; *p; p++)
        if ((*p < '0' || *p > '9') && *p != '.') break;
    // A real name loses its domain part; a numeric address is kept whole.
    if (!*p) return;
    int i;
    for (i = 0; i < 15; i++)
        if (name[i] == '.' || name[i] == 0) break;
    name[i] = 0;
}

int WINS_Init() {
    if (COM_ArgIndex("-noudp")) return -1;

    char buff[256] = {};
    if (PlatNet_HostName(buff, sizeof buff) == -1) {
        Con_DevPrint("Winsock TCP/IP Initialization failed.\n");
        return -1;
    }
    if (Str_Compare(hostname.string, "UNNAMED") == 0) {
        WINS_CutMachineName(buff);
        Cvar_Set("hostname", buff);
    }

    int i = COM_ArgIndex("-ip");
    if (i) {
        if (i >= com_argc - 1) Sys_FatalError("NET_Init: you must specify an IP address after -ip");
        uint32_t ip;
        if (ParseDottedQuad(com_argv[i + 1], &ip) == -1)
            Sys_FatalError("%s is not a valid IP address", com_argv[i + 1]);
        wins_myAddr = ip;
        NET_CopyText(my_tcpip_address, sizeof my_tcpip_address, com_argv[i + 1]);
    } else {
        // Address 0 binds to all local interfaces; LookupMyAddress looks for a real address on the
        // first listen or broadcast.
        wins_myAddr = 0;
        Str_Copy(my_tcpip_address, "INADDR_ANY");
    }

    // Port 0 lets the system pick a free port. This follows the choice of wins_myAddr because
    // WINS_MakeSocket binds to it.
    if ((wins_controlSocket = WINS_MakeSocket(0)) == -1) {
        Con_PrintFormatted("WINS_Init: Unable to open control socket\n");
        return -1;
    }

    uint32_t bcast = 0xffffffffu;
    PlatNet_BroadcastOverride(&bcast);
    wins_broadcastIp = bcast;
    WINS_MakeAddr(&broadcastaddr, bcast, net_hostport);

    Con_PrintFormatted("Winsock TCP/IP Initialized\n");
    tcpipAvailable = 1;
    return wins_controlSocket;
}

void WINS_Stop() {
    WINS_Listen(0);
    if (wins_controlSocket != -1) WINS_ReleaseSocket(wins_controlSocket);
    wins_controlSocket = -1;
    tcpipAvailable = 0;
}

void WINS_Listen(int state) {
    if (state) {
        if (wins_acceptSocket != -1) return;
        LookupMyAddress();
        if ((wins_acceptSocket = WINS_MakeSocket(net_hostport)) == -1)
            Sys_FatalError("WINS_Listen: Unable to open accept socket\n");
        return;
    }
    if (wins_acceptSocket == -1) return;
    WINS_ReleaseSocket(wins_acceptSocket);
    wins_acceptSocket = -1;
}

int WINS_MakeSocket(int port) {
    int s = PlatNet_OpenUdp(wins_myAddr, port);
    // -2 means the socket was opened but could not be bound, for example because the port is
    // taken.
    if (s == -2) {
        NetAddr addr;
        WINS_MakeAddr(&addr, wins_myAddr, port);
        Sys_FatalError("Unable to bind to %s", WINS_FormatAddr(&addr));
    }
    return s < 0 ? -1 : s;
}

int WINS_ReleaseSocket(int socket) {
    // The system may give the same number to a later socket, which would pass for broadcast
    // capable if the mark stayed.
    if (socket == wins_broadcastSocket) wins_broadcastSocket = -1;
    return PlatNet_Close(socket);
}

int WINS_AttachNoop(int, NetAddr *) {
    return 0;
}

int WINS_PollAccept() {
    if (wins_acceptSocket == -1) return -1;
    byte buf[4096];
    // An empty datagram counts as waiting: only reading takes it off the queue.
    if (PlatNet_Peek(wins_acceptSocket, buf, sizeof buf) >= 0) return wins_acceptSocket;
    return -1;
}

int WINS_ReadPacket(int socket, byte *buf, int len, NetAddr *addr) {
    uint32_t ip = 0;
    uint16_t port = 0;
    int n = PlatNet_Receive(socket, buf, len, &ip, &port);
    // On 0 (nothing to read) or -1 (error) addr keeps its old content.
    if (n > 0) WINS_MakeAddr(addr, ip, port);
    return n;
}

int WINS_WritePacket(int socket, const byte *buf, int len, const NetAddr *addr) {
    if (addr->family != NET_AF_INET) return -1;
    return PlatNet_Send(socket, buf, len, WINS_IpOf(addr), (uint16_t)WINS_PortOf(addr));
}

int WINS_SendBroadcast(int socket, const byte *buf, int len) {
    // A socket is prepared on its first broadcast and remembered; using a different one before its
    // release is fatal.
    if (socket != wins_broadcastSocket) {
        if (wins_broadcastSocket != -1) Sys_FatalError("Attempted to use multiple broadcasts sockets\n");
        LookupMyAddress();
        if (PlatNet_EnableBroadcast(socket) == -1) {
            Con_PrintFormatted("Unable to make socket broadcast capable\n");
            return -1;
        }
        wins_broadcastSocket = socket;
    }
    return WINS_WritePacket(socket, buf, len, &broadcastaddr);
}

const char *WINS_FormatAddr(const NetAddr *addr) {
    static char buffer[32];
    uint32_t ip = WINS_IpOf(addr);
    snprintf(buffer, sizeof buffer, "%d.%d.%d.%d:%d", (int)(ip >> 24), (int)((ip >> 16) & 0xff),
             (int)((ip >> 8) & 0xff), (int)(ip & 0xff), WINS_PortOf(addr));
    return buffer;
}

int WINS_ParseAddr(const char *string, NetAddr *addr) {
    char quad[32];
    const char *colon = strchr(string, ':');
    if (!colon || colon - string >= (int)sizeof quad) return -1;
    memcpy(quad, string, colon - string);
    quad[colon - string] = 0;
    uint32_t ip;
    if (ParseDottedQuad(quad, &ip) == -1) return -1;
    const char *p = colon + 1;
    if (!*p) return -1;
    int port = 0;
    for (; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        port = port * 10 + (*p - '0');
        // Tested after each digit, so port cannot overflow however long the text is.
        if (port > 65535) return -1;
    }
    WINS_MakeAddr(addr, ip, port);
    return 0;
}

int WINS_LocalAddr(int socket, NetAddr *addr) {
    uint32_t ip = 0;
    uint16_t port = 0;
    PlatNet_LocalAddr(socket, &ip, &port);
    if (ip == 0 || ip == 0x7f000001u) ip = wins_myAddr;
    WINS_MakeAddr(addr, ip, port);
    return 0;
}

int WINS_HostNameOfAddr(const NetAddr *addr, char *name) {
    char found[256];
    if (PlatNet_NameOfAddr(WINS_IpOf(addr), found, sizeof found) == 0) {
        NET_CopyText(name, NET_NAMELEN, found);
        return 0;
    }
    NET_CopyText(name, NET_NAMELEN, WINS_FormatAddr(addr));
    return 0;
}

// A text of one to four dot-separated numbers, optionally with ":port"; the own address supplies the
// leading bytes that are not given ("10" on 192.168.1.7 is 192.168.1.10).
static int MergePartialAddr(const char *in, NetAddr *hostaddr) {
    char buff[256];
    if (Str_Length(in) > (int)sizeof buff - 2) return -1;
    // The added dot puts a dot before the first number too, so one loop reads them all.
    buff[0] = '.';
    Str_Copy(buff + 1, in);
    const char *b = buff;
    if (buff[1] == '.') b++;

    uint32_t addr = 0;
    int numbers = 0;
    while (*b == '.') {
        b++;
        int num = 0, run = 0;
        while (*b >= '0' && *b <= '9') {
            num = num * 10 + (*b++ - '0');
            if (++run > 3) return -1;
        }
        if ((*b < '0' || *b > '9') && *b != '.' && *b != ':' && *b != 0) return -1;
        if (num > 255) return -1;
        if (++numbers > 4) return -1;
        addr = (addr << 8) | (uint32_t)num;
    }
    int port = net_hostport;
    if (*b == ':') {
        b++;
        if (!*b) return -1;
        port = 0;
        for (; *b; b++) {
            if (*b < '0' || *b > '9') return -1;
            port = port * 10 + (*b - '0');
            if (port > 65535) return -1;
        }
    } else if (*b) {
        return -1;
    }
    uint32_t mask = numbers >= 4 ? 0u : 0xffffffffu << (8 * numbers);
    WINS_MakeAddr(hostaddr, (wins_myAddr & mask) | addr, port);
    return 0;
}

int WINS_ResolveName(const char *name, NetAddr *addr) {
    // A leading digit selects the numeric form, and a text that fails there is not looked up as a
    // name.
    if (name[0] >= '0' && name[0] <= '9') return MergePartialAddr(name, addr);
    uint32_t ip;
    if (PlatNet_ResolveName(name, &ip, LOOKUP_TIMEOUT) == -1) return -1;
    WINS_MakeAddr(addr, ip, net_hostport);
    return 0;
}

// 0 means the same address and port, 1 the same address on another port, -1 a different address or
// family.
int WINS_CompareAddr(const NetAddr *addr1, const NetAddr *addr2) {
    if (addr1->family != addr2->family) return -1;
    if (WINS_IpOf(addr1) != WINS_IpOf(addr2)) return -1;
    if (WINS_PortOf(addr1) != WINS_PortOf(addr2)) return 1;
    return 0;
}

int WINS_PortOf(const NetAddr *addr) {
    return (addr->data[0] << 8) | addr->data[1];
}

int WINS_SetPortOf(NetAddr *addr, int port) {
    addr->data[0] = (byte)((port >> 8) & 0xff);
    addr->data[1] = (byte)(port & 0xff);
    return 0;
}
