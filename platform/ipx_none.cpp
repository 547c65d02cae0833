// No IPX on this platform: the socket library reports the protocol as absent, so the IPX LAN driver
// never starts.
#include "platform/plat_ipx.h"

static int Absent() {
    return 0;
}
static int Fail() {
    return -1;
}
static void Nothing() {}
static int NoName(char *out, int size) {
    if (size > 0) out[0] = 0;
    return -1;
}
static int NoSocket(int) {
    return -1;
}
static int NoBind(int, int) {
    return -1;
}
static int NoCount(int, int *count) {
    *count = 0;
    return -1;
}
static int NoReceive(int, uint8_t *, int, PlatIpxAddr *) {
    return -1;
}
static int NoSend(int, const uint8_t *, int, const PlatIpxAddr *) {
    return -1;
}
static int NoAddr(int, PlatIpxAddr *) {
    return -1;
}

const PlatIpxDevice *PlatIpx_Device() {
    static const PlatIpxDevice device = {Absent, Fail,     Nothing, NoName,    Fail,   NoSocket,
                                         NoBind, NoSocket, NoCount, NoReceive, NoSend, NoAddr};
    return &device;
}
