// UDP LAN driver over the platform's datagram sockets.
#pragma once
#include "net/net_dgrm.h"

constexpr uint16_t NET_AF_INET = 2;

int WINS_Init();
void WINS_Stop();
void WINS_Listen(int state);
int WINS_MakeSocket(int port);
int WINS_ReleaseSocket(int socket);
int WINS_AttachNoop(int socket, NetAddr *addr);
int WINS_PollAccept();
int WINS_ReadPacket(int socket, byte *buf, int len, NetAddr *addr);
int WINS_WritePacket(int socket, const byte *buf, int len, const NetAddr *addr);
int WINS_SendBroadcast(int socket, const byte *buf, int len);
const char *WINS_FormatAddr(const NetAddr *addr);
int WINS_ParseAddr(const char *string, NetAddr *addr);
int WINS_LocalAddr(int socket, NetAddr *addr);
int WINS_HostNameOfAddr(const NetAddr *addr, char *name);
int WINS_ResolveName(const char *name, NetAddr *addr);
int WINS_CompareAddr(const NetAddr *addr1, const NetAddr *addr2);
int WINS_PortOf(const NetAddr *addr);
int WINS_SetPortOf(NetAddr *addr, int port);

// The machine's own address (host order, 0 = not known yet) and the broadcast target.
extern uint32_t wins_myAddr;
extern uint32_t wins_broadcastIp;
extern int wins_acceptSocket;
extern int wins_controlSocket;

// The server name made from a machine name: the part before the domain, at most 15 characters.
void WINS_CutMachineName(char *name);

// Builds a UDP address from host-order parts, and reads them back.
void WINS_MakeAddr(NetAddr *addr, uint32_t ip, int port);
uint32_t WINS_IpOf(const NetAddr *addr);
