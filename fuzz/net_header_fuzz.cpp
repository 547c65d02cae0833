// Feeds arbitrary packets to one datagram connection's poll. The input is a run of packets, each a
// two-byte length and its bytes; the high bit of the length's first byte says the packet comes from
// another address than the peer's. Every poll must keep the connection's buffers within their
// sizes, and a message handed out must fit the incoming message buffer.
#include "net.h"
#include "server.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t *input;
size_t inputSize, inputPos;

int FuzzRead(int, byte *buf, int len, NetAddr *addr) {
    if (inputPos + 2 > inputSize) return 0;
    int flag = input[inputPos] & 0x80;
    size_t n = ((size_t)(input[inputPos] & 0x7f) << 8) | input[inputPos + 1];
    inputPos += 2;
    if (n > inputSize - inputPos) n = inputSize - inputPos;
    // Longer datagrams are cut to the reader's buffer, as a socket read does.
    size_t take = n < (size_t)len ? n : (size_t)len;
    memcpy(buf, input + inputPos, take);
    inputPos += n;
    WINS_MakeAddr(addr, flag ? 0x0a000009 : 0x0a000002, 26001);
    return (int)take;
}
int FuzzWrite(int, const byte *, int len, const NetAddr *) {
    return len;
}
int FuzzClose(int) {
    return 0;
}
void Fatal(const char *) {
    abort();
}

void Setup() {
    static std::vector<byte> heap(16 << 20);
    static std::vector<ServerClient> clients(2);
    static char arg0[] = "", arg1[] = "-nolan";
    static char *argv[] = {arg0, arg1, nullptr};
    sys_fatalHook = Fatal;
    COM_SetupArgs(argv, 2);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    svs.clients = clients.data();
    svs.maxclients = svs.maxclientslimit = 2;
    sys_dedicated = 1;
    NET_Init();
    net_landrivers[0].Read = FuzzRead;
    net_landrivers[0].Write = FuzzWrite;
    net_landrivers[0].CloseSocket = FuzzClose;
    net_landrivers[0].AddrCompare = WINS_CompareAddr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    input = data;
    inputSize = size;
    inputPos = 0;

    net_driverlevel = 1;
    zsocket *sock = NET_AllocZSocket();
    if (!sock) abort();
    sock->landriver = 0;
    sock->socket = 1;
    WINS_MakeAddr(&sock->addr, 0x0a000002, 26001);
    // Something in flight, so acknowledgements have work to do.
    static byte out[NET_MAXMESSAGE];
    sizebuf msg = {};
    msg.data = out;
    msg.maxsize = sizeof out;
    msg.cursize = size % (NET_MAXMESSAGE + 1);
    Datagram_SendReliable(sock, &msg);

    for (int polls = 0; polls < 64 && inputPos < inputSize && !sock->disconnected; polls++) {
        int r = Datagram_PollMessage(sock);
        if (r < -1 || r > 2) abort();
        if (net_message.cursize < 0 || net_message.cursize > net_message.maxsize) abort();
        if (sock->receiveMessageLength < 0 || sock->receiveMessageLength > NET_MAXMESSAGE) abort();
        if (sock->sendMessageLength < 0 || sock->sendMessageLength > NET_MAXMESSAGE) abort();
        if (r == -1) break;
        Datagram_ReadyToSend(sock);
    }
    if (!sock->disconnected) NET_FreeZSocket(sock);
    return 0;
}
