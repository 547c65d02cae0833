// Feeds arbitrary bytes to the IPX driver: as a received datagram (its counter dropped, the rest cut to
// the reader's buffer) and as address text typed by a player or read from a server list. The first byte
// chooses the reader and, for datagrams, the reader's buffer size.
#include "net.h"
#include "../platform/plat_ipx.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const uint8_t *input;
size_t inputSize;

int One() {
    return 1;
}
int Zero() {
    return 0;
}
void Nothing() {}
int NoName(char *, int) {
    return -1;
}
int SockOk(int) {
    return 0;
}
int BindOk(int, int) {
    return 0;
}
int Count(int, int *count) {
    *count = (int)inputSize;
    return 0;
}
int Receive(int, uint8_t *buf, int len, PlatIpxAddr *from) {
    if (inputSize == 0) return -1;
    size_t take = inputSize < (size_t)len ? inputSize : (size_t)len;
    memcpy(buf, input, take);
    memset(from, 0xee, sizeof *from);
    from->family = PLAT_AF_IPX;
    return (int)take;
}
int Send(int, const uint8_t *, int len, const PlatIpxAddr *) {
    return len;
}
int Local(int, PlatIpxAddr *addr) {
    memset(addr, 0, sizeof *addr);
    addr->family = PLAT_AF_IPX;
    return 0;
}

const PlatIpxDevice device = {One,    Zero,   Nothing, NoName,  One,  SockOk,
                              BindOk, SockOk, Count,   Receive, Send, Local};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    ipx_device = &device;
    ipx_slots[0].socket = 1;
    input = data + 1;
    inputSize = size - 1;

    if (data[0] & 1) {
        // A reader's buffer from nothing to beyond the largest datagram.
        int len = (int)((data[0] >> 1) * 70);
        std::vector<byte> buf((size_t)len + 1);
        NetAddr from;
        int n = WIPX_ReadPacket(0, buf.data(), len, &from);
        size_t room = (size_t)(len < NET_DATAGRAMSIZE ? len : NET_DATAGRAMSIZE);
        size_t expect = inputSize < 4 ? 0 : inputSize - 4 < room ? inputSize - 4 : room;
        if (n != (int)expect) abort();
        return 0;
    }

    std::string text((const char *)input, inputSize);
    text = text.substr(0, strnlen(text.c_str(), 64));
    NetAddr addr;
    if (WIPX_ResolveName(text.c_str(), &addr) == 0) {
        // What resolves formats back into a text that parses to the same address.
        NetAddr again;
        if (WIPX_ParseAddr(WIPX_FormatAddr(&addr), &again) != 0) abort();
        if (WIPX_CompareAddr(&addr, &again) != 0) abort();
    }
    WIPX_ParseAddr(text.c_str(), &addr);
    return 0;
}
