// Datagram sockets over IPv4, host and address look-ups, and the local-address discovery.
// Addresses cross this boundary as host-order IPv4 numbers and ports; sockets are small integers.
#pragma once
#include <cstddef>
#include <cstdint>

// A non-blocking UDP socket bound to ip:port (port 0 = any). -1 when the socket cannot be made,
// -2 when it cannot be bound.
int PlatNet_OpenUdp(uint32_t ip, int port);
int PlatNet_Close(int sock);
int PlatNet_EnableBroadcast(int sock); // 0 or -1
// One datagram: its size, 0 when none is waiting (or the peer refused an earlier one), -1 on error.
// Empty datagrams on the way are taken and dropped; the next one is read.
int PlatNet_Receive(int sock, void *buf, int len, uint32_t *fromIp, uint16_t *fromPort);
// The size of the waiting datagram without taking it (0 for an empty one), -1 when none waits.
int PlatNet_Peek(int sock, void *buf, int len);
// Bytes sent, 0 when the socket would block, -1 on error.
int PlatNet_Send(int sock, const void *buf, int len, uint32_t ip, uint16_t port);
int PlatNet_LocalAddr(int sock, uint32_t *ip, uint16_t *port); // 0 or -1

int PlatNet_HostName(char *out, int size); // the machine name; 0 or -1
// Resolves a host name to its first IPv4 address, giving up after timeoutSeconds; 0 or -1.
int PlatNet_ResolveName(const char *name, uint32_t *ip, double timeoutSeconds);
int PlatNet_NameOfAddr(uint32_t ip, char *out, int size); // 0 or -1
// The first IPv4 address of an interface that is up and not a loopback; 0 or -1.
int PlatNet_FirstInterfaceAddr(uint32_t *ip);
// The broadcast address the environment asks for (SARDOVIN_BROADCAST), 0 when none or unparsable.
int PlatNet_BroadcastOverride(uint32_t *ip);

// Waits until the socket has a datagram or the time is up; 1 readable, 0 not.
int PlatNet_WaitReadable(int sock, double seconds);
void PlatNet_Sleep(double seconds);
