// Datagram driver: reliable fragments, unreliable sequences and the control protocol over LAN drivers.
#pragma once
#include "net/net.h"

constexpr int NET_HEADERSIZE = 8;
constexpr int MAX_DATAGRAM = 8000;                              // data bytes of one fragment
constexpr int NET_DATAGRAMSIZE = MAX_DATAGRAM + NET_HEADERSIZE; // the largest packet read

constexpr uint32_t NETFLAG_LENGTH_MASK = 0x0000ffff;
constexpr uint32_t NETFLAG_DATA = 0x00010000;
constexpr uint32_t NETFLAG_ACK = 0x00020000;
constexpr uint32_t NETFLAG_EOM = 0x00080000;
constexpr uint32_t NETFLAG_UNRELIABLE = 0x00100000;
constexpr uint32_t NETFLAG_CTL = 0x80000000;

constexpr int NET_PROTOCOL_VERSION = 3;
constexpr const char *NET_GAMENAME = "ZARTH";

enum {
    CCREQ_CONNECT = 0x01,
    CCREQ_SERVER_INFO = 0x02,
    CCREQ_PLAYER_INFO = 0x03,
    CCREQ_RULE_INFO = 0x04,
    CCREP_ACCEPT = 0x81,
    CCREP_REJECT = 0x82,
    CCREP_SERVER_INFO = 0x83,
    CCREP_PLAYER_INFO = 0x84,
    CCREP_RULE_INFO = 0x85,
};

// Longest text a control reply carries for one string; longer text is cut.
constexpr int NET_CONTROLSTRING = 255;

// The socket operations of one address family.
struct LanDriver {
    const char *name;
    int initialized;
    int controlSock;
    int (*Init)();
    void (*Shutdown)();
    void (*Listen)(int state);
    int (*OpenSocket)(int port);
    int (*CloseSocket)(int socket);
    int (*Connect)(int socket, NetAddr *addr);
    int (*CheckNewConnections)();
    int (*Read)(int socket, byte *buf, int len, NetAddr *addr);
    int (*Write)(int socket, const byte *buf, int len, const NetAddr *addr);
    int (*Broadcast)(int socket, const byte *buf, int len);
    const char *(*AddrToString)(const NetAddr *addr);
    int (*StringToAddr)(const char *string, NetAddr *addr);
    int (*GetSocketAddr)(int socket, NetAddr *addr);
    int (*GetNameFromAddr)(const NetAddr *addr, char *name);
    int (*GetAddrFromName)(const char *name, NetAddr *addr);
    int (*AddrCompare)(const NetAddr *addr1, const NetAddr *addr2);
    int (*GetSocketPort)(const NetAddr *addr);
    int (*SetSocketPort)(NetAddr *addr, int port);
};

constexpr int MAX_NET_LANDRIVERS = 2;
extern LanDriver net_landrivers[MAX_NET_LANDRIVERS];
extern int net_numlandrivers;
extern int net_landriverlevel; // the LAN driver being worked on right now

extern int packetsSent;
extern int packetsReSent;
extern int packetsReceived;
extern int receivedDuplicateCount;
extern int shortPacketCount;
extern int droppedDatagrams;

// Why the last connect failed, for the multiplayer menu (at most 31 characters).
extern char m_return_reason[32];

int Datagram_Start();
void Datagram_SetListening(int state);
void Datagram_ProbeServers(int xmit);
zsocket *Datagram_ConnectTo(const char *host);
zsocket *Datagram_AcceptNew();
int Datagram_PollMessage(zsocket *sock);
int Datagram_SendReliable(zsocket *sock, sizebuf *data);
int Datagram_SendUnreliable(zsocket *sock, sizebuf *data);
int Datagram_ReadyToSend(zsocket *sock);
int Datagram_CanSendUnreliable(zsocket *sock);
void Datagram_Disconnect(zsocket *sock);
void Datagram_Stop();
