// IPX datagram sockets, shaped after the socket library calls the IPX LAN driver makes. Addresses cross
// this boundary in the 16-byte socket-address layout: family 6, network number (4 bytes), node number
// (6 bytes), socket number (2 bytes, network byte order), 2 unused bytes.
#pragma once
#include <cstdint>

constexpr uint16_t PLAT_AF_IPX = 6;

struct PlatIpxAddr {
    uint16_t family;
    uint8_t data[14];
};
static_assert(sizeof(PlatIpxAddr) == 16);

struct PlatIpxDevice {
    int (*available)(); // 1 when the socket library can carry IPX at all
    int (*startup)();   // 0, or the library's error code
    void (*cleanup)();
    int (*hostName)(char *out, int size); // 0 or -1
    // A datagram socket: a positive handle, or -1.
    int (*open)();
    int (*configure)(int sock);      // non-blocking and broadcast-capable; 0 or -1
    int (*bind)(int sock, int port); // network 0, node 0, the given socket number (0 = any); 0 or -1
    int (*close)(int sock);          // 0 or -1
    int (*bytesWaiting)(int sock, int *count); // 0 or -1
    // One datagram of at most len bytes: its size, or -1 on any error (also "none waiting").
    int (*receive)(int sock, uint8_t *buf, int len, PlatIpxAddr *from);
    // Bytes sent, 0 when the socket would block, -1 on error.
    int (*send)(int sock, const uint8_t *buf, int len, const PlatIpxAddr *to);
    int (*localAddr)(int sock, PlatIpxAddr *addr); // 0 or -1
};

// The IPX stack of this machine.
const PlatIpxDevice *PlatIpx_Device();
