// Loopback driver: each side writes aligned records straight into the other side's receive buffer.
#include "net.h"
#include "server.h"
#include <cstdio>
#include <cstring>

// Joins a client and a server in one process through two zsockets whose driverdata point at each
// other. Loop_Connect builds or resets the pair and raises a flag; Loop_CheckNewConnections lowers
// it and hands out the server end. A send appends a record to the peer's receiveMessage, and
// Loop_GetMessage takes records off the front into net_message, in arrival order. A reliable send
// clears the sender's canSend, which is set again when the peer reads a reliable record.
zsocket *loop_client;
zsocket *loop_server;
static int localconnectpending;

// A record is a 4-byte head (type, little-endian length, padding) and the data, padded to 4 bytes.
static int RecordSize(int length) {
    // The 7 is 4 for the head plus 3 to round up: length 5 gives 12 & ~3 = 12, and length 0 gives
    // 4, the bare head.
    return (length + 7) & ~3;
}

int Loop_Init() {
    // With -1, NET_Init leaves this driver uninitialized, and the later driver loops skip it.
    if (sys_dedicated) return -1;
    return 0;
}

void Loop_Listen(int) {}

void Loop_SearchForHosts(int) {
    if (!sv.active) return;
    hostCacheCount = 1;
    HostCacheEntry &h = hostcache[0];
    memset(&h, 0, sizeof h);
    if (Str_Compare(hostname.string, "UNNAMED") == 0)
        NET_CopyText(h.name, sizeof h.name, "local");
    else
        NET_CopyText(h.name, sizeof h.name, hostname.string);
    NET_CopyText(h.map, sizeof h.map, sv.name);
    h.users = net_activeconnections;
    h.maxusers = svs.maxclients;
    h.driver = net_driverlevel;
    // NET_OpenConnection swaps a matching server name for this cname, and Loop_Connect accepts no
    // other string.
    NET_CopyText(h.cname, sizeof h.cname, "local");
}

zsocket *Loop_Connect(const char *host) {
    if (Str_Compare(host, "local") != 0) return nullptr;

    localconnectpending = 1;

    // An end that still exists is reused; zeroing its lengths below drops whatever an earlier
    // session left unread.
    if (!loop_client) {
        if ((loop_client = NET_AllocZSocket()) == nullptr) {
            Con_PrintFormatted("Loop_Connect: no zsocket available\n");
            return nullptr;
        }
        Str_Copy(loop_client->address, "localhost");
    }
    loop_client->receiveMessageLength = 0;
    loop_client->sendMessageLength = 0;
    loop_client->canSend = 1;

    if (!loop_server) {
        if ((loop_server = NET_AllocZSocket()) == nullptr) {
            Con_PrintFormatted("Loop_Connect: no zsocket available\n");
            return nullptr;
        }
        Str_Copy(loop_server->address, "LOCAL");
    }
    loop_server->receiveMessageLength = 0;
    loop_server->sendMessageLength = 0;
    loop_server->canSend = 1;

    loop_client->driverdata = loop_server;
    loop_server->driverdata = loop_client;
    return loop_client;
}

zsocket *Loop_CheckNewConnections() {
    // One connect yields one server end: once the flag is cleared, calls return null until
    // Loop_Connect runs again.
    if (!localconnectpending || !loop_server || !loop_client) return nullptr;
    localconnectpending = 0;
    loop_server->sendMessageLength = 0;
    loop_server->receiveMessageLength = 0;
    loop_server->canSend = 1;
    loop_client->sendMessageLength = 0;
    loop_client->receiveMessageLength = 0;
    loop_client->canSend = 1;
    return loop_server;
}

int Loop_GetMessage(zsocket *sock) {
    if (sock->receiveMessageLength == 0) return 0;

    int ret = sock->receiveMessage[0];
    // The low byte comes first: bytes 44 and 1 give 44 | (1 << 8) = 300.
    int length = sock->receiveMessage[1] | (sock->receiveMessage[2] << 8);
    // The buffer is only written by this driver, but a damaged record must not read past it.
    if (sock->receiveMessageLength < 4 || 4 + length > sock->receiveMessageLength) {
        sock->receiveMessageLength = 0;
        return -1;
    }
    SZ_Clear(&net_message);
    if (length > net_message.maxsize) {
        sock->receiveMessageLength = 0;
        return -1;
    }
    memcpy(net_message.data, sock->receiveMessage + 4, length);
    net_message.cursize = length;

    int used = RecordSize(length);
    if (used > sock->receiveMessageLength) used = sock->receiveMessageLength;
    // Reads start at offset 0, so the records that remain are moved to the front.
    sock->receiveMessageLength -= used;
    if (sock->receiveMessageLength)
        memmove(sock->receiveMessage, sock->receiveMessage + used, sock->receiveMessageLength);

    // Type 1 is a reliable record; reading it is the acknowledgement that lets the sender send
    // again.
    if (sock->driverdata && ret == 1) ((zsocket *)sock->driverdata)->canSend = 1;
    return ret;
}

static void AppendRecord(zsocket *peer, int type, const sizebuf *data) {
    byte *buffer = peer->receiveMessage + peer->receiveMessageLength;
    buffer[0] = (byte)type;
    buffer[1] = (byte)(data->cursize & 0xff);
    buffer[2] = (byte)(data->cursize >> 8);
    buffer[3] = 0;
    if (data->cursize) memcpy(buffer + 4, data->data, data->cursize);
    // Padding bytes are cleared so the buffer never holds stale data between records.
    int size = RecordSize(data->cursize);
    if (peer->receiveMessageLength + size <= NET_MAXMESSAGE)
        memset(buffer + 4 + data->cursize, 0, size - 4 - data->cursize);
    else
        size = NET_MAXMESSAGE - peer->receiveMessageLength;
    peer->receiveMessageLength += size;
}

int Loop_SendMessage(zsocket *sock, sizebuf *data) {
    zsocket *peer = (zsocket *)sock->driverdata;
    if (!peer) return -1;
    // A reliable message may not be dropped, so a full peer buffer is fatal here, while the
    // unreliable send just returns 0.
    if (data->cursize < 0 || peer->receiveMessageLength + data->cursize + 4 > NET_MAXMESSAGE)
        Sys_FatalError("Loop_SendMessage: overflow\n");
    AppendRecord(peer, 1, data);
    sock->canSend = 0;
    return 1;
}

int Loop_SendUnreliableMessage(zsocket *sock, sizebuf *data) {
    zsocket *peer = (zsocket *)sock->driverdata;
    if (!peer) return -1;
    if (data->cursize < 0 || peer->receiveMessageLength + data->cursize + 4 > NET_MAXMESSAGE) return 0;
    AppendRecord(peer, 2, data);
    return 1;
}

int Loop_CanSendMessage(zsocket *sock) {
    if (!sock->driverdata) return 0;
    return sock->canSend;
}

int Loop_CanSendUnreliableMessage(zsocket *) {
    return 1;
}

void Loop_Close(zsocket *sock) {
    // Unlinking the peer makes its later sends return -1 and keeps it from touching this socket
    // once it is back in the pool.
    if (sock->driverdata) ((zsocket *)sock->driverdata)->driverdata = nullptr;
    sock->receiveMessageLength = 0;
    sock->sendMessageLength = 0;
    sock->canSend = 1;
    if (sock == loop_client)
        loop_client = nullptr;
    else
        loop_server = nullptr;
}

void Loop_Shutdown() {}
