// IPX LAN driver: small socket slots in place of system sockets, a send counter before every packet.
#pragma once
#include "net/net_dgrm.h"

struct PlatIpxDevice;

constexpr uint16_t NET_AF_IPX = 6;
constexpr int IPX_SOCKETS = 18;

// One slot: the system socket (0 = free) and the counter written before each packet it sends.
struct IpxSlot {
    int socket;
    uint32_t sequence;
};
extern IpxSlot ipx_slots[IPX_SOCKETS];
extern int ipx_controlSlot;
extern int ipx_acceptSlot;

// The IPX stack the driver talks to; null until start-up takes the platform's (tests install a fake).
extern const PlatIpxDevice *ipx_device;

int WIPX_Init();
void WIPX_Stop();
void WIPX_Listen(int state);
int WIPX_MakeSocket(int port);
int WIPX_ReleaseSocket(int handle);
int WIPX_AttachNoop(int handle, NetAddr *addr);
int WIPX_PollAccept();
int WIPX_ReadPacket(int handle, byte *buf, int len, NetAddr *addr);
int WIPX_WritePacket(int handle, const byte *buf, int len, const NetAddr *addr);
int WIPX_SendBroadcast(int handle, const byte *buf, int len);
const char *WIPX_FormatAddr(const NetAddr *addr);
int WIPX_ParseAddr(const char *string, NetAddr *addr);
int WIPX_LocalAddr(int handle, NetAddr *addr);
int WIPX_HostNameOfAddr(const NetAddr *addr, char *name);
int WIPX_ResolveName(const char *name, NetAddr *addr);
int WIPX_CompareAddr(const NetAddr *addr1, const NetAddr *addr2);
int WIPX_PortOf(const NetAddr *addr);
int WIPX_SetPortOf(NetAddr *addr, int port);
