// Datagram driver: reliable fragments with acknowledgement and resend, unreliable sequences, and the
// control protocol (connect, server, player and rule queries) on each LAN driver's control socket.
#include <cstdint>
#include "net.h"
#include "server.h"
#include "render.h"
#include "client.h"
#include "platform/plat_net.h"
#include <cstdio>
#include <cstring>

// Carries game messages over UDP-style sockets in two ways: reliable messages are cut into
// fragments and sent one at a time, each waiting for its acknowledgement, while unreliable ones
// carry just a sequence number. Calls pass through a table of LAN drivers, picked by
// net_landriverlevel during setup and queries and by the socket's own landriver once connected.
// Connection requests and queries use control packets, built in the shared ctlReply and read from
// net_message. An accepted client is moved to a new socket whose port is sent in the reply.
// Polling drives acknowledgements, resends and the next fragment, so a connection must be polled
// to make progress.
LanDriver net_landrivers[MAX_NET_LANDRIVERS] = {
    {"Winsock TCPIP",
     0,
     0,
     WINS_Init,
     WINS_Stop,
     WINS_Listen,
     WINS_MakeSocket,
     WINS_ReleaseSocket,
     WINS_AttachNoop,
     WINS_PollAccept,
     WINS_ReadPacket,
     WINS_WritePacket,
     WINS_SendBroadcast,
     WINS_FormatAddr,
     WINS_ParseAddr,
     WINS_LocalAddr,
     WINS_HostNameOfAddr,
     WINS_ResolveName,
     WINS_CompareAddr,
     WINS_PortOf,
     WINS_SetPortOf},
    {"Winsock IPX",
     0,
     0,
     WIPX_Init,
     WIPX_Stop,
     WIPX_Listen,
     WIPX_MakeSocket,
     WIPX_ReleaseSocket,
     WIPX_AttachNoop,
     WIPX_PollAccept,
     WIPX_ReadPacket,
     WIPX_WritePacket,
     WIPX_SendBroadcast,
     WIPX_FormatAddr,
     WIPX_ParseAddr,
     WIPX_LocalAddr,
     WIPX_HostNameOfAddr,
     WIPX_ResolveName,
     WIPX_CompareAddr,
     WIPX_PortOf,
     WIPX_SetPortOf},
};
// Must match the filled rows of the table above, since the driver loops run from 0 up to this
// count.
int net_numlandrivers = 2;
// Index that dfunc works on. It is shared by the connect, accept, search and query code, so
// anything that resumes later has to set it again before using dfunc.
int net_landriverlevel;

int packetsSent;
int packetsReSent;
int packetsReceived;
int receivedDuplicateCount;
int shortPacketCount;
int droppedDatagrams;

// Text of the last failed connect. ConnectOn fills it before each jump to its error exit, and
// longer reasons are cut to fit.
char m_return_reason[32];

// Scratch space for both directions: WritePacket builds unreliable packets here and
// Datagram_PollMessage reads into it. A received packet is therefore lost as soon as WritePacket
// runs.
static byte packetBuffer[NET_DATAGRAMSIZE];

// Needs net_landriverlevel to name a valid row; after a driver loop that found nothing the index
// is one past the last driver.
#define dfunc net_landrivers[net_landriverlevel]
// Picks the driver the connection was made on and expects a variable called sock in scope, so it
// does not depend on net_landriverlevel.
#define sfunc net_landrivers[sock->landriver]

// Bounded readers and writers for packet headers (big-endian) and control bodies (little-endian).
static uint32_t GetBig32(const byte *p) {
    // The bytes are widened to unsigned before the shift, because a byte of 0x80 or more shifted
    // by 24 would not fit a signed int. Bytes 01 02 03 04 give 0x01020304.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}
static void PutBig32(byte *p, uint32_t v) {
    p[0] = (byte)(v >> 24);
    p[1] = (byte)(v >> 16);
    p[2] = (byte)(v >> 8);
    p[3] = (byte)v;
}

// Cursor over the body of a control packet. Callers start pos at 4 to skip the control word, and
// may read several fields in a row and test bad once afterwards instead of checking each read.
struct CtlReader {
    const byte *data;
    int size;
    int pos;
    int bad;
    // Running out gives -1, which no real byte can give since those are 0 to 255. A comparison
    // with an expected code or version therefore fails by itself on a short packet.
    int Byte() {
        if (pos >= size) {
            bad = 1;
            return -1;
        }
        return data[pos++];
    }
    int32_t Long() {
        if (pos + 4 > size) {
            // Moving to the end makes later reads fail too, rather than picking up the leftover
            // one to three bytes as another field. Here -1 can also be a real value, so callers
            // that care must look at bad.
            pos = size;
            bad = 1;
            return -1;
        }
        uint32_t v = (uint32_t)data[pos] | ((uint32_t)data[pos + 1] << 8) | ((uint32_t)data[pos + 2] << 16) |
                     ((uint32_t)data[pos + 3] << 24);
        pos += 4;
        return (int32_t)v;
    }
    // Reads up to the terminating 0 (or the end of the packet); keeps at most outsize - 1 bytes.
    void String(char *out, int outsize) {
        // Text that is too long is still consumed up to its terminator, so the next field is read
        // from the right place. A missing terminator does not set bad; the text just ends with the
        // packet.
        int n = 0;
        while (pos < size) {
            int c = data[pos++];
            if (c == 0) break;
            if (n < outsize - 1) out[n++] = (char)c;
        }
        out[n] = 0;
    }
};

// Builds one control packet: Begin, then the fields, then Finish. The first four bytes are held
// back for the control word, which contains the total length and so can be written only at the
// end.
struct CtlWriter {
    byte data[1024];
    int size;
    int overflowed;
    void Begin(int code) {
        size = 4;
        overflowed = 0;
        Byte(code);
    }
    void Byte(int c) {
        // A byte that does not fit is dropped and the flag stays set until the next Begin.
        // SendReply checks the flag; the request senders call Finish directly and rely on their
        // packets being short.
        if (size + 1 > (int)sizeof data) {
            overflowed = 1;
            return;
        }
        data[size++] = (byte)c;
    }
    void Long(int32_t v) {
        for (int i = 0; i < 4; i++)
            Byte((int)(((uint32_t)v >> (8 * i)) & 0xff));
    }
    // Over-long text is cut: a server-notify value or host name must never make a reply overflow.
    void String(const char *s) {
        // A null pointer is written as empty text, leaving the field in place for the reader. The
        // cut at NET_CONTROLSTRING matches the readers' buffers of NET_CONTROLSTRING + 1 bytes.
        int n = 0;
        if (s)
            while (s[n] && n < NET_CONTROLSTRING)
                Byte((byte)s[n++]);
        Byte(0);
    }
    int Finish() {
        // The length counts the control word itself: a player query has 4 bytes of control word, 1
        // of code and 1 of player number, so it is marked 6. ValidControlWord compares this with
        // the size received.
        PutBig32(data, NETFLAG_CTL | ((uint32_t)size & NETFLAG_LENGTH_MASK));
        return size;
    }
};

// One buffer for outgoing requests and replies alike. A packet has to be written out before the
// next Begin.
static CtlWriter ctlReply;

// A control packet is valid when its first word is exactly the control flag with the packet's length.
static int ValidControlWord(const byte *data, int length) {
    if (length < 4) return 0;
    uint32_t control = GetBig32(data);
    if (control == 0xffffffffu) return 0;
    if ((control & ~NETFLAG_LENGTH_MASK) != NETFLAG_CTL) return 0;
    // An exact match is required, so a packet that was cut short and one with extra bytes at the
    // end are both refused.
    if ((int)(control & NETFLAG_LENGTH_MASK) != length) return 0;
    return 1;
}

// Sends a header and a copy of the data. The caller must bound dataLen so that both fit in
// packetBuffer; Datagram_SendUnreliable does so with MAX_DATAGRAM.
static int WritePacket(zsocket *sock, uint32_t flags, uint32_t sequence, const byte *data, int dataLen) {
    int packetLen = NET_HEADERSIZE + dataLen;
    PutBig32(packetBuffer, flags | (uint32_t)packetLen);
    PutBig32(packetBuffer + 4, sequence);
    if (dataLen) memcpy(packetBuffer + NET_HEADERSIZE, data, dataLen);
    return sfunc.Write(sock->socket, packetBuffer, packetLen, &sock->addr);
}

// Datagram_SendReliable stores the message this far into the send buffer and WriteFragment puts
// its header right before the data. With different sizes the header and the data would not be
// adjacent.
static_assert(NET_SENDHEADROOM == NET_HEADERSIZE);

// Sends the fragment at the front of what is left of the reliable message.
static int WriteFragment(zsocket *sock, uint32_t sequence) {
    int dataLen;
    uint32_t eom;
    // A message of exactly MAX_DATAGRAM bytes is a single final fragment, with no empty one after
    // it. An empty message still goes out, as a bare header marked as the end.
    if (sock->sendMessageLength <= MAX_DATAGRAM) {
        dataLen = sock->sendMessageLength;
        eom = NETFLAG_EOM;
    } else {
        dataLen = MAX_DATAGRAM;
        eom = 0;
    }
    // The header is written in place, so the fragment is sent without copying. From the second
    // fragment on it overwrites the last bytes of the previous fragment, which is harmless because
    // that one has been acknowledged and will not be resent.
    byte *packet = sock->sendBuffer + sock->sendOffset;
    PutBig32(packet, NETFLAG_DATA | eom | (uint32_t)(NET_HEADERSIZE + dataLen));
    PutBig32(packet + 4, sequence);
    return sfunc.Write(sock->socket, packet, NET_HEADERSIZE + dataLen, &sock->addr);
}

// Starts a reliable message and sends its first fragment; the rest follow from
// Datagram_PollMessage as acknowledgements come in. Returns 1 when sent, 0 when an earlier message
// is still in flight, and -1 for a bad size or a failed write.
int Datagram_SendReliable(zsocket *sock, sizebuf *data) {
    // One message must fit the send buffer here and the receive buffer at the other end.
    if (data->cursize < 0 || data->cursize > NET_MAXMESSAGE) return -1;
    // The send buffer still holds a message in flight; overwriting it would lose that message.
    if (!sock->canSend) return 0;

    if (data->cursize) memcpy(sock->sendBuffer + NET_SENDHEADROOM, data->data, data->cursize);
    sock->sendMessageLength = data->cursize;
    sock->sendOffset = 0;

    // The sequence number is used up and canSend cleared before the write, so a fragment whose
    // write failed still counts as the one awaiting acknowledgement.
    uint32_t sequence = sock->sendSequence++;
    sock->canSend = 0;
    if (WriteFragment(sock, sequence) == -1) return -1;

    sock->lastSendTime = net_time;
    packetsSent++;
    return 1;
}

// Sends the next fragment after an acknowledgement has moved sendOffset past the previous one. It
// takes a new sequence number, which is what tells the receiver that this is new data.
static int SendMessageNext(zsocket *sock) {
    uint32_t sequence = sock->sendSequence++;
    sock->sendNext = 0;
    if (WriteFragment(sock, sequence) == -1) return -1;

    sock->lastSendTime = net_time;
    packetsSent++;
    return 1;
}

static int ReSendMessage(zsocket *sock) {
    sock->sendNext = 0;
    // Repeats the number of the fragment in flight. If the first copy did arrive, the receiver
    // sees a duplicate, acknowledges it again and does not append the data twice.
    if (WriteFragment(sock, sock->sendSequence - 1) == -1) return -1;

    sock->lastSendTime = net_time;
    packetsReSent++;
    return 1;
}

int Datagram_ReadyToSend(zsocket *sock) {
    // A fragment marked by an acknowledgement but not yet sent goes out here. This does not change
    // the answer: canSend stays 0 until the last fragment is acknowledged.
    if (sock->sendNext) SendMessageNext(sock);
    return sock->canSend;
}

int Datagram_CanSendUnreliable(zsocket *) {
    return 1;
}

int Datagram_SendUnreliable(zsocket *sock, sizebuf *data) {
    // The receiver reads at most one fragment's worth; a larger datagram could never arrive whole.
    if (data->cursize < 0 || data->cursize > MAX_DATAGRAM) return 0;
    if (WritePacket(sock, NETFLAG_UNRELIABLE, sock->unreliableSendSequence++, data->data, data->cursize) ==
        -1)
        return -1;
    packetsSent++;
    return 1;
}

// Handles waiting packets until one message is complete or the queue is empty. Returns 1 for a
// reliable message and 2 for an unreliable one, both left in net_message, 0 for none and -1 for an
// error.
int Datagram_PollMessage(zsocket *sock) {
    NetAddr readaddr;
    int ret = 0;

    // A fragment unacknowledged for more than a second is sent again. A successful send restarts
    // the wait by setting lastSendTime.
    if (!sock->canSend && net_time - sock->lastSendTime > 1.0) ReSendMessage(sock);

    while (1) {
        int length = sfunc.Read(sock->socket, packetBuffer, NET_DATAGRAMSIZE, &readaddr);
        if (length == 0) break;
        if (length < 0) {
            Con_PrintFormatted("Read error\n");
            return -1;
        }
        // Packets from another address are skipped before they can touch this connection's
        // counters or sequences.
        if (sfunc.AddrCompare(&readaddr, &sock->addr) != 0) continue;
        if (length < NET_HEADERSIZE) {
            shortPacketCount++;
            continue;
        }

        uint32_t word = GetBig32(packetBuffer);
        uint32_t flags = word & ~NETFLAG_LENGTH_MASK;
        int packetLen = (int)(word & NETFLAG_LENGTH_MASK);
        // Control packets belong to connecting and queries, not to an established connection's
        // message stream.
        if (flags & NETFLAG_CTL) continue;
        // A length below the header would make the data length negative.
        if (packetLen > length || packetLen < NET_HEADERSIZE) {
            shortPacketCount++;
            continue;
        }

        uint32_t sequence = GetBig32(packetBuffer + 4);
        packetsReceived++;
        int dataLen = packetLen - NET_HEADERSIZE;
        const byte *data = packetBuffer + NET_HEADERSIZE;

        if (flags & NETFLAG_UNRELIABLE) {
            // A late or repeated datagram is dropped, because newer state has already been
            // delivered. It also ends this call with 0; packets behind it wait for the next poll.
            if (sequence < sock->unreliableReceiveSequence) {
                Con_DevPrint("Got a stale datagram\n");
                ret = 0;
                break;
            }
            if (sequence != sock->unreliableReceiveSequence) {
                // The gap is the number of datagrams missed: with 5 expected and 8 received, 5, 6
                // and 7 are counted as 3 drops and 9 is expected next. If one of them turns up
                // later it is treated as stale.
                uint32_t count = sequence - sock->unreliableReceiveSequence;
                // A forged sequence can claim billions of drops; the statistic saturates.
                int64_t total = (int64_t)droppedDatagrams + count;
                droppedDatagrams = total > INT32_MAX ? INT32_MAX : (int)total;
                Con_DevPrint("Dropped %u datagram(s)\n", count);
            }
            sock->unreliableReceiveSequence = sequence + 1;
            SZ_Clear(&net_message);
            if (dataLen > net_message.maxsize) return -1;
            memcpy(net_message.data, data, dataLen);
            net_message.cursize = dataLen;
            ret = 2;
            break;
        }

        if (flags & NETFLAG_ACK) {
            // Just one fragment is in flight at a time, so the only useful acknowledgement is for
            // the last number sent. With sendSequence at 8 after sending 7, the packet must say 7.
            if (sequence != sock->sendSequence - 1) {
                Con_DevPrint("Stale ACK received\n");
                continue;
            }
            // After the first acknowledgement of 7, ackSequence is 8, so a second copy stops here.
            // Otherwise it would release data that has not been sent yet.
            if (sequence != sock->ackSequence) {
                Con_DevPrint("Duplicate ACK received\n");
                continue;
            }
            sock->ackSequence++;
            if (sock->ackSequence != sock->sendSequence) Con_DevPrint("ack sequencing error\n");
            // Must be the same amount WriteFragment sent. With MAX_DATAGRAM + 10 bytes queued, the
            // first acknowledgement releases MAX_DATAGRAM and leaves 10; the second releases those
            // 10 and frees the connection for a new message.
            int released = sock->sendMessageLength < MAX_DATAGRAM ? sock->sendMessageLength : MAX_DATAGRAM;
            sock->sendMessageLength -= released;
            if (sock->sendMessageLength > 0) {
                sock->sendOffset += released;
                // This just marks the fragment as due; it is sent after the loop or by
                // Datagram_ReadyToSend.
                sock->sendNext = 1;
            } else {
                sock->sendMessageLength = 0;
                sock->sendOffset = 0;
                sock->canSend = 1;
            }
            continue;
        }

        if (flags & NETFLAG_DATA) {
            // Built in its own buffer because packetBuffer still holds the fragment whose data is
            // copied further down.
            byte ack[NET_HEADERSIZE];
            PutBig32(ack, NETFLAG_ACK | NET_HEADERSIZE);
            PutBig32(ack + 4, sequence);
            // The acknowledgement goes out before the duplicate check. A duplicate often means the
            // earlier acknowledgement was lost, and without a new one the sender would keep
            // resending the same fragment.
            sfunc.Write(sock->socket, ack, NET_HEADERSIZE, &readaddr);

            if (sequence != sock->receiveSequence) {
                receivedDuplicateCount++;
                continue;
            }
            sock->receiveSequence++;

            // An assembled message that would not fit is a broken or hostile peer: drop it.
            if (sock->receiveMessageLength + dataLen > NET_MAXMESSAGE ||
                sock->receiveMessageLength + dataLen > net_message.maxsize) {
                Con_DevPrint("Datagram_PollMessage: message too long from %s\n", sock->address);
                // The immediate return also skips the send after the loop, which would use the
                // connection just closed.
                NET_CloseZSocket(sock);
                return -1;
            }
            // The last fragment is joined to the stored ones directly in net_message. Resetting
            // receiveMessageLength lets the next message start from an empty store; a message of
            // one fragment finds that length at 0 already.
            if (flags & NETFLAG_EOM) {
                SZ_Clear(&net_message);
                memcpy(net_message.data, sock->receiveMessage, sock->receiveMessageLength);
                memcpy(net_message.data + sock->receiveMessageLength, data, dataLen);
                net_message.cursize = sock->receiveMessageLength + dataLen;
                sock->receiveMessageLength = 0;
                ret = 1;
                break;
            }
            memcpy(sock->receiveMessage + sock->receiveMessageLength, data, dataLen);
            sock->receiveMessageLength += dataLen;
            continue;
        }
    }

    // Sends the fragment that an acknowledgement in the loop made due, so a long message moves on
    // by one fragment per acknowledgement without waiting for the resend timer.
    if (sock->sendNext) SendMessageNext(sock);
    return ret;
}

static void PrintStats(zsocket *s) {
    Con_PrintFormatted("%s\n", s->address);
    Con_PrintFormatted("canSend = %4u   \n", (unsigned)s->canSend);
    Con_PrintFormatted("sendSeq = %4u   ", (unsigned)s->sendSequence);
    Con_PrintFormatted("recvSeq = %4u   \n", (unsigned)s->receiveSequence);
    Con_PrintFormatted("\n");
}

// Without an argument prints the global counters, with "*" each socket on both lists, and
// otherwise the first socket whose address matches, looking at active ones before free ones.
static void NET_Stats_f() {
    if (cmd_argc == 1) {
        Con_PrintFormatted("unreliable messages sent   = %i\n", net_unreliableMessagesSent);
        Con_PrintFormatted("unreliable messages recv   = %i\n", net_unreliableMessagesReceived);
        Con_PrintFormatted("reliable messages sent     = %i\n", net_messagesSent);
        Con_PrintFormatted("reliable messages received = %i\n", net_messagesReceived);
        Con_PrintFormatted("packetsSent                = %i\n", packetsSent);
        Con_PrintFormatted("packetsReSent              = %i\n", packetsReSent);
        Con_PrintFormatted("packetsReceived            = %i\n", packetsReceived);
        Con_PrintFormatted("receivedDuplicateCount     = %i\n", receivedDuplicateCount);
        Con_PrintFormatted("shortPacketCount           = %i\n", shortPacketCount);
        Con_PrintFormatted("droppedDatagrams           = %i\n", droppedDatagrams);
        return;
    }
    const char *which = Cmd_ArgAt(1);
    if (Str_Compare(which, "*") == 0) {
        for (zsocket *s = net_activeSockets; s; s = s->next)
            PrintStats(s);
        for (zsocket *s = net_freeSockets; s; s = s->next)
            PrintStats(s);
        return;
    }
    zsocket *s;
    for (s = net_activeSockets; s; s = s->next)
        if (Str_CompareNoCaseN(which, s->address, NET_NAMELEN) == 0) break;
    if (!s)
        for (s = net_freeSockets; s; s = s->next)
            if (Str_CompareNoCaseN(which, s->address, NET_NAMELEN) == 0) break;
    if (!s) return;
    PrintStats(s);
}

// The player and rule queries of the `test` and `test2` commands run from the poll list.
static int testInProgress;
static int testPollCount;
static int testDriver;
static int testSocket = -1;
static void Test_Poll(void *);
static PollProcedure testPollProcedure = {nullptr, 0.0, Test_Poll, nullptr};

static int test2InProgress;
static int test2Driver;
static int test2Socket = -1;
static void Test2_Poll(void *);
static PollProcedure test2PollProcedure = {nullptr, 0.0, Test2_Poll, nullptr};

// Finds the query target: a server-list name, or an address any LAN driver can resolve.
static int FindTestHost(const char *host, NetAddr *sendaddr, int *maxusers) {
    for (int n = 0; n < hostCacheCount; n++) {
        if (Str_CompareNoCaseN(host, hostcache[n].name, 16) != 0) continue;
        if (hostcache[n].driver != 1) continue;
        // Selecting the driver is part of the result: the caller opens its socket through dfunc
        // right afterwards. If nothing is found the index is left past the last driver, and
        // callers return without using it.
        net_landriverlevel = hostcache[n].ldriver;
        *maxusers = hostcache[n].maxusers;
        *sendaddr = hostcache[n].addr;
        return 1;
    }
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialized) continue;
        if (dfunc.GetAddrFromName(host, sendaddr) != -1) return 1;
    }
    return 0;
}

static void Test_f() {
    if (testInProgress) return;
    NetAddr sendaddr;
    // Stays at 16 when the target was given as an address, since only a server-list entry supplies
    // the real number.
    int maxusers = 16;
    if (!FindTestHost(Cmd_ArgAt(1), &sendaddr, &maxusers)) return;

    testSocket = dfunc.OpenSocket(0);
    if (testSocket == -1) return;
    testInProgress = 1;
    testPollCount = 20;
    testDriver = net_landriverlevel;

    // Asks for each player number in its own packet. The server answers just for numbers that
    // belong to an active client, so fewer replies than requests is normal.
    for (int n = 0; n < maxusers; n++) {
        ctlReply.Begin(CCREQ_PLAYER_INFO);
        ctlReply.Byte(n);
        int len = ctlReply.Finish();
        dfunc.Write(testSocket, ctlReply.data, len, &sendaddr);
    }
    NET_SchedulePoll(&testPollProcedure, 0.1);
}

static void Test_Poll(void *) {
    NetAddr clientaddr;
    char name[32], address[NET_NAMELEN];
    // Other network code has moved the index since the query began, so the driver that owns
    // testSocket is selected again.
    net_landriverlevel = testDriver;

    while (1) {
        int len = dfunc.Read(testSocket, net_message.data, net_message.maxsize, &clientaddr);
        // Covers an empty queue, a read error and a packet too short for a control word.
        if (len < 4) break;
        net_message.cursize = len;
        if (!ValidControlWord(net_message.data, len)) break;
        CtlReader r = {net_message.data, len, 4, 0};
        if (r.Byte() != CCREP_PLAYER_INFO) {
            Con_PrintFormatted("Unexpected repsonse to Player Info request\n");
            // A zero count makes the code below close the socket now instead of polling on.
            testPollCount = 0;
            break;
        }
        r.Byte(); // player number
        r.String(name, sizeof name);
        // Holds two colours in one number, split when printed: 0x4d shows as 4 and 13. The connect
        // time arrives in seconds and is shown in whole minutes, so 125 prints as 2.
        int colors = r.Long();
        int frags = r.Long();
        int connectTime = r.Long();
        r.String(address, sizeof address);
        Con_PrintFormatted("%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", name, frags,
                           (unsigned)colors >> 4, (unsigned)colors & 0x0f, (unsigned)connectTime / 60,
                           address);
    }

    // The count starts at 20 and is tested before being lowered, so the socket is closed on the
    // 21st poll, about 2.1 seconds after the command.
    if (testPollCount) {
        testPollCount--;
        NET_SchedulePoll(&testPollProcedure, 0.1);
    } else {
        dfunc.CloseSocket(testSocket);
        testSocket = -1;
        testInProgress = 0;
    }
}

// Starts a walk through the server's rules. Just the first request is sent here; Test2_Poll sends
// each later one when the answer before it arrives.
static void Test2_f() {
    if (test2InProgress) return;
    NetAddr sendaddr;
    int maxusers = 16;
    if (!FindTestHost(Cmd_ArgAt(1), &sendaddr, &maxusers)) return;

    test2Socket = dfunc.OpenSocket(0);
    if (test2Socket == -1) return;
    test2InProgress = 1;
    test2Driver = net_landriverlevel;

    ctlReply.Begin(CCREQ_RULE_INFO);
    ctlReply.String("");
    int len = ctlReply.Finish();
    dfunc.Write(test2Socket, ctlReply.data, len, &sendaddr);
    NET_SchedulePoll(&test2PollProcedure, 0.05);
}

static void Test2_Poll(void *) {
    NetAddr clientaddr;
    char name[NET_CONTROLSTRING + 1], value[NET_CONTROLSTRING + 1];
    net_landriverlevel = test2Driver;

    int len = dfunc.Read(test2Socket, net_message.data, net_message.maxsize, &clientaddr);
    if (len < 4) {
        NET_SchedulePoll(&test2PollProcedure, 0.05);
        return;
    }
    net_message.cursize = len;
    CtlReader r = {net_message.data, len, 4, 0};
    if (!ValidControlWord(net_message.data, len) || r.Byte() != CCREP_RULE_INFO) {
        Con_PrintFormatted("Unexpected repsonse to Rule Info request\n");
    } else {
        r.String(name, sizeof name);
        // A reply without a name means the server has no more rules, and control falls through to
        // closing the socket.
        if (name[0]) {
            r.String(value, sizeof value);
            Con_PrintFormatted("%-16.16s  %-16.16s\n", name, value);
            ctlReply.Begin(CCREQ_RULE_INFO);
            // The name just printed is sent back as the position in the list, so the server
            // answers with the rule after it.
            ctlReply.String(name);
            int n = ctlReply.Finish();
            dfunc.Write(test2Socket, ctlReply.data, n, &clientaddr);
            NET_SchedulePoll(&test2PollProcedure, 0.05);
            return;
        }
    }
    dfunc.CloseSocket(test2Socket);
    test2Socket = -1;
    test2InProgress = 0;
}

// Brings up the LAN drivers. net_stats is registered even with -nolan, while that switch returns
// -1 before a driver is started.
int Datagram_Start() {
    Cmd_AddCommand("net_stats", NET_Stats_f);
    if (COM_ArgIndex("-nolan")) return -1;

    for (int i = 0; i < net_numlandrivers; i++) {
        int csock = net_landrivers[i].Init();
        // A driver that fails to start keeps initialized at 0 and the loops elsewhere pass over
        // it. The function still returns 0, even if none started.
        if (csock == -1) continue;
        net_landrivers[i].initialized = 1;
        net_landrivers[i].controlSock = csock;
    }
    Cmd_AddCommand("test", Test_f);
    Cmd_AddCommand("test2", Test2_f);
    return 0;
}

void Datagram_Stop() {
    for (int i = 0; i < net_numlandrivers; i++)
        if (net_landrivers[i].initialized) {
            net_landrivers[i].Shutdown();
            net_landrivers[i].initialized = 0;
        }
}

void Datagram_Disconnect(zsocket *sock) {
    // Closes just the network socket; the connection record is left to the caller.
    sfunc.CloseSocket(sock->socket);
}

void Datagram_SetListening(int state) {
    for (int i = 0; i < net_numlandrivers; i++)
        if (net_landrivers[i].initialized) net_landrivers[i].Listen(state);
}

static void SendReply(int acceptsock, const NetAddr *to) {
    // An overflowed reply is dropped whole, since its last fields would be missing.
    // net_landriverlevel must still be the driver that owns acceptsock.
    if (ctlReply.overflowed) return;
    int len = ctlReply.Finish();
    dfunc.Write(acceptsock, ctlReply.data, len, to);
}

// True once the connection has had a packet from its client: a reliable fragment, an unreliable
// datagram or the acknowledgement of something the server sent.
static int HeardFromClient(const zsocket *s) {
    return s->receiveSequence || s->unreliableReceiveSequence || s->ackSequence;
}

// Answers one control packet (already in net_message) that arrived on the accepting socket; a
// connect request that takes a new record yields it.
static zsocket *AnswerControlPacket(int acceptsock, int len, NetAddr clientaddr) {
    char text[NET_CONTROLSTRING + 1];

    if (len < 4) return nullptr;
    net_message.cursize = len;
    if (!ValidControlWord(net_message.data, len)) return nullptr;

    CtlReader r = {net_message.data, len, 4, 0};
    int command = r.Byte();

    if (command == CCREQ_SERVER_INFO) {
        r.String(text, sizeof text);
        // A request for another game gets no answer at all, unlike a wrong version on connect,
        // which gets a reason.
        if (Str_Compare(text, NET_GAMENAME) != 0) return nullptr;
        NetAddr newaddr;
        dfunc.GetSocketAddr(acceptsock, &newaddr);
        ctlReply.Begin(CCREP_SERVER_INFO);
        // The field order here must match what SearchForHosts reads: address, host name, map,
        // users, maximum, version. The client uses this address text rather than the packet's
        // source.
        ctlReply.String(dfunc.AddrToString(&newaddr));
        ctlReply.String(hostname.string);
        ctlReply.String(sv.name);
        ctlReply.Byte(net_activeconnections);
        ctlReply.Byte(svs.maxclients);
        ctlReply.Byte(NET_PROTOCOL_VERSION);
        SendReply(acceptsock, &clientaddr);
        return nullptr;
    }

    if (command == CCREQ_PLAYER_INFO) {
        int playerNumber = r.Byte();
        if (r.bad) return nullptr;
        // Player numbers count active clients, not slots. With slots 0, 2 and 3 active, number 1
        // is slot 2. A number past the last active client gets no reply.
        int activeNumber = -1;
        ServerClient *client = nullptr;
        for (int n = 0; n < svs.maxclients; n++) {
            if (!svs.clients[n].active) continue;
            activeNumber++;
            if (activeNumber == playerNumber) {
                client = &svs.clients[n];
                break;
            }
        }
        if (!client) return nullptr;
        ctlReply.Begin(CCREP_PLAYER_INFO);
        ctlReply.Byte(playerNumber);
        ctlReply.String(client->name);
        ctlReply.Long(client->colors);
        ctlReply.Long(client->old_frags);
        // A client without a network connection is still reported, with a time of 0 and a blank
        // address.
        double since = client->netconnection ? net_time - client->netconnection->connecttime : 0.0;
        ctlReply.Long(Q_FloatToInt(since));
        ctlReply.String(client->netconnection ? client->netconnection->address : "");
        SendReply(acceptsock, &clientaddr);
        return nullptr;
    }

    if (command == CCREQ_RULE_INFO) {
        r.String(text, sizeof text);
        Cvar *var;
        // The request carries the name of the last rule seen and the search goes on from the one
        // after it, so the server keeps no state for a query. An unknown name gets no reply.
        if (text[0]) {
            var = Cvar_Find(text);
            if (!var) return nullptr;
            var = var->next;
        } else {
            var = cvar_vars;
        }
        while (var && !var->server)
            var = var->next;
        ctlReply.Begin(CCREP_RULE_INFO);
        // With no rule left the reply is just its code byte. The asker then reads a blank name and
        // stops.
        if (var) {
            ctlReply.String(var->name);
            ctlReply.String(var->string);
        }
        SendReply(acceptsock, &clientaddr);
        return nullptr;
    }

    if (command != CCREQ_CONNECT) return nullptr;

    r.String(text, sizeof text);
    if (Str_Compare(text, NET_GAMENAME) != 0) return nullptr;

    if (r.Byte() != NET_PROTOCOL_VERSION) {
        ctlReply.Begin(CCREP_REJECT);
        ctlReply.String("Incompatible version.\n");
        SendReply(acceptsock, &clientaddr);
        return nullptr;
    }

    // A repeated request (the client's reply got lost) gets the same answer, not a second connection.
    // Clients repeat every 2.5 s, so a connection that has never heard from its client is still
    // waiting for that client however old it is; a new one would leave it behind as a dead slot.
    for (zsocket *s = net_activeSockets; s; s = s->next) {
        if (s->driver != net_driverlevel) continue;
        if (s->landriver != net_landriverlevel) continue;
        if (dfunc.AddrCompare(&clientaddr, &s->addr) != 0) continue;
        // An entry is passed over only when it is both old enough and in use. At 1 second it is
        // answered again; at 10 seconds without a packet from the client it is too; at 10 seconds
        // with traffic the request counts as a new connect from that address.
        if (net_time - s->connecttime >= 2.0 && HeardFromClient(s)) continue;
        NetAddr newaddr;
        dfunc.GetSocketAddr(s->socket, &newaddr);
        ctlReply.Begin(CCREP_ACCEPT);
        ctlReply.Long(dfunc.GetSocketPort(&newaddr));
        SendReply(acceptsock, &clientaddr);
        return nullptr;
    }

    // The record is taken first and the socket second, and each failure below undoes what was
    // taken so far. A full server is told to the client; a socket failure is silent, leaving the
    // client to repeat its request.
    zsocket *sock = NET_AllocZSocket();
    if (!sock) {
        ctlReply.Begin(CCREP_REJECT);
        ctlReply.String("Server is full.\n");
        SendReply(acceptsock, &clientaddr);
        return nullptr;
    }

    int newsock = dfunc.OpenSocket(0);
    if (newsock == -1) {
        NET_FreeZSocket(sock);
        return nullptr;
    }
    if (dfunc.Connect(newsock, &clientaddr) == -1) {
        dfunc.CloseSocket(newsock);
        NET_FreeZSocket(sock);
        return nullptr;
    }

    sock->socket = newsock;
    sock->landriver = net_landriverlevel;
    sock->addr = clientaddr;
    NET_CopyText(sock->address, sizeof sock->address, dfunc.AddrToString(&clientaddr));

    NetAddr newaddr;
    // The client must learn the new socket's port, because its game traffic goes there while the
    // accepting socket stays free for other requests.
    dfunc.GetSocketAddr(newsock, &newaddr);
    ctlReply.Begin(CCREP_ACCEPT);
    ctlReply.Long(dfunc.GetSocketPort(&newaddr));
    SendReply(acceptsock, &clientaddr);
    return sock;
}

// Control packets answered per look at the accepting socket: enough that a burst of junk or queries
// does not hold a real connect back for frames, few enough that a flood cannot hold up a frame.
constexpr int CONTROL_READS_PER_CHECK = 256;

static zsocket *CheckNewConnections() {
    int acceptsock = dfunc.CheckNewConnections();
    if (acceptsock == -1) return nullptr;
    for (int reads = 0; reads < CONTROL_READS_PER_CHECK; reads++) {
        NetAddr clientaddr;
        SZ_Clear(&net_message);
        int len = dfunc.Read(acceptsock, net_message.data, net_message.maxsize, &clientaddr);
        if (len <= 0) break; // the queue is empty (or the socket failed)
        // Stops at the first new connection so the caller can take it over; packets still queued
        // are read on a later call.
        if (zsocket *sock = AnswerControlPacket(acceptsock, len, clientaddr)) return sock;
    }
    return nullptr;
}

// Looks at the drivers in table order and returns one connection per call, so several waiting
// clients need several calls.
zsocket *Datagram_AcceptNew() {
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialized) continue;
        zsocket *ret = CheckNewConnections();
        if (ret) return ret;
    }
    return nullptr;
}

// Resolves a clash with an earlier entry's name by changing the new name until it is unique.
static void ResolveNameClash(int n) {
    char *name = hostcache[n].name;
    if (!name[0]) Str_Copy(name, "?"); // the rule below needs a last character
    for (int i = 0; i < hostCacheCount; i++) {
        if (i == n) continue;
        if (Str_CompareNoCaseN(name, hostcache[i].name, 16) != 0) continue;
        int len = Str_Length(name);
        // A last character of '9' or above gets a '0' added when there is room; otherwise it is
        // raised by one. A clashing "abc" becomes "abc0", then "abc1", and after "abc9" comes
        // "abc90".
        if (len < 15 && (unsigned char)name[len - 1] >= '9') {
            name[len] = '0';
            name[len + 1] = 0;
        } else {
            name[len - 1] = (char)((unsigned char)name[len - 1] + 1);
        }
        // Restarts the scan at entry 0, because the changed name may now equal one that was
        // already passed.
        i = -1;
    }
}

// Collects replies on the control socket of the current driver. With xmit set it broadcasts a
// request first; later calls without it pick up answers that arrive in the meantime.
static void SearchForHosts(int xmit) {
    NetAddr myaddr, readaddr;
    char text[NET_CONTROLSTRING + 1];

    dfunc.GetSocketAddr(dfunc.controlSock, &myaddr);
    if (xmit) {
        ctlReply.Begin(CCREQ_SERVER_INFO);
        ctlReply.String(NET_GAMENAME);
        ctlReply.Byte(NET_PROTOCOL_VERSION);
        int len = ctlReply.Finish();
        dfunc.Broadcast(dfunc.controlSock, ctlReply.data, len);
    }

    int ret;
    while ((ret = dfunc.Read(dfunc.controlSock, net_message.data, net_message.maxsize, &readaddr)) > 0) {
        if (ret < 4) continue;
        net_message.cursize = ret;
        if (dfunc.AddrCompare(&readaddr, &myaddr) >= 0) continue;
        // Skips the packet but goes on reading, so the socket is emptied even when the list is
        // full.
        if (hostCacheCount == HOSTCACHESIZE) continue;
        if (!ValidControlWord(net_message.data, ret)) continue;
        CtlReader r = {net_message.data, ret, 4, 0};
        if (r.Byte() != CCREP_SERVER_INFO) continue;

        r.String(text, sizeof text);
        // Replaces the packet's source with the address the server reported; the duplicate check
        // and the stored entry both use it.
        if (dfunc.StringToAddr(text, &readaddr) == -1) continue;
        int n;
        for (n = 0; n < hostCacheCount; n++)
            if (dfunc.AddrCompare(&readaddr, &hostcache[n].addr) == 0) break;
        if (n < hostCacheCount) continue;

        // The entry is filled in just past the counted ones and becomes part of the list when the
        // count goes up. A reply that ends early is dropped by not counting it, and the next one
        // clears the same slot.
        HostCacheEntry &h = hostcache[hostCacheCount];
        memset(&h, 0, sizeof h);
        r.String(text, sizeof text);
        snprintf(h.name, sizeof h.name, "%.15s", text);
        r.String(text, sizeof text);
        snprintf(h.map, sizeof h.map, "%.15s", text);
        h.users = r.Byte();
        h.maxusers = r.Byte();
        if (r.bad) continue;
        // Servers with another version stay listed with a star in front: "arena" becomes "*arena".
        // Keeping 14 characters leaves room for the star. A missing version byte reads as -1 and
        // is marked the same way.
        if (r.Byte() != NET_PROTOCOL_VERSION) {
            char reported[16];
            Str_Copy(reported, h.name);
            snprintf(h.name, sizeof h.name, "*%.14s", reported);
        }
        h.addr = readaddr;
        h.driver = net_driverlevel;
        h.ldriver = net_landriverlevel;
        NET_CopyText(h.cname, sizeof h.cname, dfunc.AddrToString(&readaddr));
        // Counted before the clash check, which takes the entry's index and compares it with the
        // rest of the list.
        n = hostCacheCount++;
        ResolveNameClash(n);
    }
}

void Datagram_ProbeServers(int xmit) {
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        if (hostCacheCount == HOSTCACHESIZE) break;
        if (net_landrivers[net_landriverlevel].initialized) SearchForHosts(xmit);
    }
}

static void RefreshDuringWait() {
    if (!sys_dedicated) SCR_RefreshScreen();
}

// Connects through the current driver and blocks while waiting. Returning null lets
// Datagram_ConnectTo try the next driver; failures before a record exists leave no reason text.
static zsocket *ConnectOn(const char *host) {
    NetAddr sendaddr, readaddr;
    const char *reason;
    char rejectReason[NET_CONTROLSTRING + 1];
    int ret = 0;

    if (dfunc.GetAddrFromName(host, &sendaddr) == -1) return nullptr;

    int newsock = dfunc.OpenSocket(0);
    if (newsock == -1) return nullptr;

    zsocket *sock = NET_AllocZSocket();
    if (!sock) {
        dfunc.CloseSocket(newsock);
        return nullptr;
    }
    sock->socket = newsock;
    sock->landriver = net_landriverlevel;

    if (dfunc.Connect(newsock, &sendaddr) == -1) {
        reason = "Connect to Game failed";
        Con_PrintFormatted("%s\n", reason);
        NET_CopyText(m_return_reason, sizeof m_return_reason, reason);
        goto ErrorReturn;
    }

    Con_PrintFormatted("trying...\n");
    RefreshDuringWait();

    // Three requests with up to 2.5 seconds of waiting each, so a silent server is given up after
    // about 7.5 seconds. Repeats matter because either the request or its reply may be lost.
    for (int reps = 0; reps < 3; reps++) {
        ctlReply.Begin(CCREQ_CONNECT);
        ctlReply.String(NET_GAMENAME);
        ctlReply.Byte(NET_PROTOCOL_VERSION);
        int len = ctlReply.Finish();
        dfunc.Write(newsock, ctlReply.data, len, &sendaddr);

        double start = SetNetTime();
        // Packets from elsewhere or with a bad control word are turned into 0, so the wait goes on
        // as if nothing had come. A read error stays negative and ends the wait and the retries at
        // once.
        do {
            ret = dfunc.Read(newsock, net_message.data, net_message.maxsize, &readaddr);
            if (ret > 0) {
                if (dfunc.AddrCompare(&readaddr, &sendaddr) != 0 || !ValidControlWord(net_message.data, ret))
                    ret = 0;
                else
                    net_message.cursize = ret;
            }
            // Gives up the processor briefly between empty reads instead of spinning.
            if (ret == 0) PlatNet_Sleep(0.001);
        } while (ret == 0 && SetNetTime() - start < 2.5);
        if (ret) break;
        Con_PrintFormatted("still trying...\n");
        RefreshDuringWait();
    }

    if (ret == 0) {
        reason = "No Response";
    } else if (ret < 0) {
        reason = "Network Error";
    } else {
        CtlReader r = {net_message.data, net_message.cursize, 4, 0};
        int code = r.Byte();
        if (code == CCREP_REJECT) {
            r.String(rejectReason, sizeof rejectReason);
            // Printed as received, since the server's reject texts carry their own line end.
            Con_PrintFormatted("%s", rejectReason);
            NET_CopyText(m_return_reason, sizeof m_return_reason, rejectReason);
            goto ErrorReturn;
        }
        if (code == CCREP_ACCEPT) {
            int port = r.Long();
            // A port is 1 to 65535. The bad flag is tested too, so a reply that ends before the
            // port is refused.
            if (r.bad || port <= 0 || port > 65535) {
                reason = "Bad Response";
            } else {
                // The game address is the server's host with the port from the reply: a request
                // sent to port 5000 and accepted with 5012 continues on 5012.
                sock->addr = sendaddr;
                dfunc.SetSocketPort(&sock->addr, port);
                reason = nullptr;
            }
        } else {
            reason = "Bad Response";
        }
    }
    if (reason) {
        Con_PrintFormatted("%s\n", reason);
        NET_CopyText(m_return_reason, sizeof m_return_reason, reason);
        goto ErrorReturn;
    }

    dfunc.GetNameFromAddr(&sendaddr, sock->address);
    Con_PrintFormatted("Connection accepted\n");
    sock->lastMessageTime = SetNetTime();

    // The first attachment was to the address that takes requests; this one is to the connection's
    // own port and so has to wait until the reply is read.
    if (dfunc.Connect(newsock, &sock->addr) == -1) {
        reason = "Connect to Game failed";
        Con_PrintFormatted("%s\n", reason);
        NET_CopyText(m_return_reason, sizeof m_return_reason, reason);
        goto ErrorReturn;
    }
    M_ConnectSucceeded();
    return sock;

// Each jump here comes after m_return_reason is set and sock is allocated. The socket is closed
// through the local newsock, because the record has already been given back.
ErrorReturn:
    NET_FreeZSocket(sock);
    dfunc.CloseSocket(newsock);
    M_ReturnOnConnectError();
    return nullptr;
}

// Tries each working driver until one connects. A host that the first cannot resolve or reach may
// still answer through the next, at the cost of another full wait.
zsocket *Datagram_ConnectTo(const char *host) {
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialized) continue;
        zsocket *ret = ConnectOn(host);
        if (ret) return ret;
    }
    return nullptr;
}
