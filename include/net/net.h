// Network API and connection pool: the only way client and server talk to each other.
#pragma once
#include "core.h"

constexpr int NET_NAMELEN = 64;
constexpr int NET_MAXMESSAGE = 16384;
constexpr int NET_SENDHEADROOM = 8; // room for a datagram packet header
constexpr int NET_ADDRSIZE = 16;
constexpr int HOSTCACHESIZE = 8;
constexpr int MAX_NET_DRIVERS = 2;
constexpr int NET_DEFAULT_PORT = 26000;

// A LAN address: 16 bytes in the classic socket-address layout. For UDP: family 2 (host order),
// port and IPv4 address in network byte order, 8 unused bytes.
struct NetAddr {
    uint16_t family;
    uint8_t data[14];
};
static_assert(sizeof(NetAddr) == NET_ADDRSIZE);

// One connection; records come from a fixed pool and go back to it, never freed.
struct zsocket {
    zsocket *next;
    double connecttime;
    double lastMessageTime;
    double lastSendTime;

    int disconnected;
    int canSend;
    int sendNext;

    int driver;
    int landriver;
    int socket;
    void *driverdata;

    uint32_t ackSequence;
    uint32_t sendSequence;
    uint32_t unreliableSendSequence;
    // The reliable message being sent starts NET_SENDHEADROOM bytes into sendBuffer; sendOffset of its
    // bytes are acknowledged and sendMessageLength are left. A fragment goes out with its packet
    // header written just in front of it, over the headroom or bytes already acknowledged, so
    // sending copies nothing.
    int sendMessageLength;
    int sendOffset;
    byte sendBuffer[NET_SENDHEADROOM + NET_MAXMESSAGE];

    uint32_t receiveSequence;
    uint32_t unreliableReceiveSequence;
    int receiveMessageLength;
    byte receiveMessage[NET_MAXMESSAGE];

    NetAddr addr;
    char address[NET_NAMELEN];
};

struct NetDriver {
    const char *name;
    int initialized;
    int (*Init)();
    void (*Listen)(int state);
    void (*SearchForHosts)(int xmit);
    zsocket *(*Connect)(const char *host);
    zsocket *(*CheckNewConnections)();
    int (*QGetMessage)(zsocket *sock);
    int (*QSendMessage)(zsocket *sock, sizebuf *data);
    int (*SendUnreliableMessage)(zsocket *sock, sizebuf *data);
    int (*CanSendMessage)(zsocket *sock);
    int (*CanSendUnreliableMessage)(zsocket *sock);
    void (*Close)(zsocket *sock);
    void (*Shutdown)();
    int controlSock;
};

struct PollProcedure {
    PollProcedure *next;
    double nextTime;
    void (*procedure)(void *arg);
    void *arg;
};

struct HostCacheEntry {
    char name[16];
    char map[16];
    char cname[32];
    int users;
    int maxusers;
    int driver;
    int ldriver;
    NetAddr addr;
};

extern NetDriver net_drivers[MAX_NET_DRIVERS];
extern int net_numdrivers;
extern int net_driverlevel; // the driver being asked right now; new records belong to it

extern double net_time;
extern int net_listening;
extern int net_hostport;
extern int net_defaulthostport;
extern int net_activeconnections;
extern sizebuf net_message;
extern int net_messagesSent;
extern int net_messagesReceived;
extern int net_unreliableMessagesSent;
extern int net_unreliableMessagesReceived;

extern zsocket *net_activeSockets;
extern zsocket *net_freeSockets;
extern int net_numsockets;

extern int slistInProgress;
extern int slistSilent;
extern int slistLocal;
extern double slistStartTime;
extern int hostCacheCount;
extern HostCacheEntry hostcache[HOSTCACHESIZE];

extern char my_ipx_address[NET_NAMELEN];
extern char my_tcpip_address[NET_NAMELEN];
extern int tcpipAvailable;
extern int ipxAvailable;

extern Cvar net_messagetimeout;
extern Cvar hostname;

// When set, the network clock reads this instead of the system clock (tests drive time with it).
extern double (*net_clockHook)();

double SetNetTime();

// Copies text into a fixed field, cut to fit and always ended.
inline void NET_CopyText(char *dest, int size, const char *src) {
    int n = 0;
    if (src)
        while (n < size - 1 && src[n]) {
            dest[n] = src[n];
            n++;
        }
    dest[n] = 0;
}

void NET_Init();
zsocket *NET_OpenConnection(const char *host);
zsocket *NET_AcceptNew();
int NET_GetMessage(zsocket *sock);
int NET_SendMessage(zsocket *sock, sizebuf *data);
int NET_SendUnreliable(zsocket *sock, sizebuf *data);
int NET_ReadyToSend(zsocket *sock);
void NET_CloseZSocket(zsocket *sock);
int NET_SendToAll(sizebuf *data, double blocktime);
void NET_ShutdownDrivers();
void NET_RunPolls();
void NET_SchedulePoll(PollProcedure *proc, double timeOffset);
zsocket *NET_AllocZSocket();
void NET_FreeZSocket(zsocket *sock);
void NET_Slist_f();

// A reliable backlog longer than one network message (the sign-on data, a long backlog) goes out in
// pieces, each cut where a message command starts. The writer marks command starts as it writes;
// marks closer than NET_CUTSPACING to the previous one are not kept, which bounds the list for
// backlogs up to NET_MAXCUTS * NET_CUTSPACING bytes and costs at most that spacing per piece.
constexpr int NET_MAXCUTS = 64;
constexpr int NET_CUTSPACING = 1024;
struct NetCutList {
    int count;
    int offsets[NET_MAXCUTS];
};
void NET_MarkCommandStart(NetCutList *cuts, const sizebuf *msg);
// The largest reliable message this connection's driver takes at once.
int NET_MaxReliablePiece(const zsocket *sock);
// Sends the longest prefix of msg that ends at a command start and fits one message, and removes it
// from msg (the marks move with the rest). Results as NET_SendMessage; -1 also when no command start
// lies within one message's reach, since such a backlog can never be delivered.
int NET_SendMessageInPieces(zsocket *sock, sizebuf *msg, NetCutList *cuts);
