// Network API and connection pool: every operation takes a connection and forwards to its driver.
#include "net.h"
#include "server.h"
#include "platform/plat_net.h"
#include <cstdio>
#include <cstring>

// Routes network calls to the driver whose index is stored in each connection, and owns the pool
// those connections come from. NET_Init fills the free list and starts the drivers;
// NET_OpenConnection and NET_AcceptNew then ask the drivers in table order for a connection, and
// NET_CloseZSocket returns it to the pool. The driver loops use the global net_driverlevel as
// their index, because NET_AllocZSocket and the loopback host search read it to learn which driver
// is running. Server searches run as timed procedures on a sorted poll list, which moves only when
// NET_RunPolls is called. Index 0 is the loopback driver and is treated apart in many places.
NetDriver net_drivers[MAX_NET_DRIVERS] = {
    {"Loopback", 0, Loop_Init, Loop_Listen, Loop_SearchForHosts, Loop_Connect, Loop_CheckNewConnections,
     Loop_GetMessage, Loop_SendMessage, Loop_SendUnreliableMessage, Loop_CanSendMessage,
     Loop_CanSendUnreliableMessage, Loop_Close, Loop_Shutdown, -1},
    {"Datagram", 0, Datagram_Start, Datagram_SetListening, Datagram_ProbeServers, Datagram_ConnectTo,
     Datagram_AcceptNew, Datagram_PollMessage, Datagram_SendReliable, Datagram_SendUnreliable,
     Datagram_ReadyToSend, Datagram_CanSendUnreliable, Datagram_Disconnect, Datagram_Stop, -1},
};
int net_numdrivers = MAX_NET_DRIVERS;
int net_driverlevel;

double net_time;
int net_listening;
int net_hostport = NET_DEFAULT_PORT;
int net_defaulthostport = NET_DEFAULT_PORT;
// Read here but not changed; NET_AllocZSocket compares it with svs.maxclients.
int net_activeconnections;
sizebuf net_message;
int net_messagesSent;
int net_messagesReceived;
int net_unreliableMessagesSent;
int net_unreliableMessagesReceived;

zsocket *net_activeSockets;
// A zsocket is on either this list or the active one, both linked through next; disconnected is 1
// here and 0 on the active list.
zsocket *net_freeSockets;
int net_numsockets;

int slistInProgress;
int slistSilent;
// When 0, a search skips driver 0. Slist_Poll sets it back to 1 when the search ends, so a change
// lasts for one search.
int slistLocal = 1;
double slistStartTime;
int hostCacheCount;
HostCacheEntry hostcache[HOSTCACHESIZE];

char my_ipx_address[NET_NAMELEN];
char my_tcpip_address[NET_NAMELEN];
int tcpipAvailable;
int ipxAvailable;

double (*net_clockHook)();

Cvar net_messagetimeout = {"net_messagetimeout", "300"};
Cvar hostname = {"hostname", "UNNAMED"};
// Serial and modem settings: no such driver exists; they are only kept in the configuration file.
static Cvar config_com_port = {"_config_com_port", "0x3f8", CVAR_ARCHIVE};
static Cvar config_com_irq = {"_config_com_irq", "4", CVAR_ARCHIVE};
static Cvar config_com_baud = {"_config_com_baud", "57600", CVAR_ARCHIVE};
static Cvar config_com_modem = {"_config_com_modem", "1", CVAR_ARCHIVE};
static Cvar config_modem_dialtype = {"_config_modem_dialtype", "T", CVAR_ARCHIVE};
static Cvar config_modem_clear = {"_config_modem_clear", "ATZ", CVAR_ARCHIVE};
static Cvar config_modem_init = {"_config_modem_init", "", CVAR_ARCHIVE};
static Cvar config_modem_hangup = {"_config_modem_hangup", "AT H", CVAR_ARCHIVE};

static PollProcedure *pollProcedureList;

static void Slist_Send(void *);
static void Slist_Poll(void *);
static PollProcedure slistSendProcedure = {nullptr, 0.0, Slist_Send, nullptr};
static PollProcedure slistPollProcedure = {nullptr, 0.0, Slist_Poll, nullptr};

// Index of the first cache entry not yet printed, so repeated polls print just the new servers.
static int slistLastShown;

static void NET_Listen_f();
static void MaxPlayers_f();
static void NET_Port_f();

double SetNetTime() {
    // The result is kept in net_time, which socket allocation, timeouts and the poll list read. A
    // clock hook replaces the system clock for all of them.
    net_time = net_clockHook ? net_clockHook() : Sys_GetSeconds();
    return net_time;
}

void NET_Init() {
    int i = COM_ArgIndex("-port");
    if (!i) i = COM_ArgIndex("-udpport");
    if (!i) i = COM_ArgIndex("-ipxport");
    if (i) {
        // The number must follow the switch: with com_argc 3 and the switch at index 2, nothing is
        // left to read.
        if (i >= com_argc - 1) Sys_FatalError("NET_Init: you must specify a number after -port");
        net_hostport = Str_ToInt(com_argv[i + 1]);
    }
    net_defaulthostport = net_hostport;

    if (COM_ArgIndex("-listen") || sys_dedicated) net_listening = 1;

    int controlsockets = svs.maxclientslimit;
    // A process that is not dedicated gets one more socket, since a loopback connection takes two:
    // one for the client end and one for the server end.
    if (!sys_dedicated) controlsockets++;
    SetNetTime();
    net_freeSockets = nullptr;
    net_activeSockets = nullptr;
    for (i = 0; i < controlsockets; i++) {
        zsocket *s = (zsocket *)Hunk_AllocName(sizeof(zsocket), "zsocket");
        s->next = net_freeSockets;
        net_freeSockets = s;
        s->disconnected = 1;
    }
    net_numsockets = controlsockets;

    // This has to come before any driver can receive, because received data is copied into this
    // buffer.
    SZ_Allocate(&net_message, NET_MAXMESSAGE);

    Cvar_RegisterVariable(&net_messagetimeout);
    Cvar_RegisterVariable(&hostname);
    Cvar_RegisterVariable(&config_com_port);
    Cvar_RegisterVariable(&config_com_irq);
    Cvar_RegisterVariable(&config_com_baud);
    Cvar_RegisterVariable(&config_com_modem);
    Cvar_RegisterVariable(&config_modem_dialtype);
    Cvar_RegisterVariable(&config_modem_clear);
    Cvar_RegisterVariable(&config_modem_init);
    Cvar_RegisterVariable(&config_modem_hangup);

    Cmd_AddCommand("slist", NET_Slist_f);
    Cmd_AddCommand("listen", NET_Listen_f);
    Cmd_AddCommand("maxplayers", MaxPlayers_f);
    Cmd_AddCommand("port", NET_Port_f);

    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        NetDriver *d = &net_drivers[net_driverlevel];
        int control = d->Init();
        // A driver that fails to start keeps initialized at 0, and the others still get their
        // turn.
        if (control == -1) continue;
        d->initialized = 1;
        d->controlSock = control;
        if (net_listening) d->Listen(1);
    }

    if (*my_ipx_address) Con_DevPrint("IPX address %s\n", my_ipx_address);
    if (*my_tcpip_address) Con_DevPrint("TCP/IP address %s\n", my_tcpip_address);
}

zsocket *NET_AllocZSocket() {
    zsocket *sock = net_freeSockets;
    if (!sock) return nullptr;
    // The pool can hold more sockets than the current player limit, so free sockets alone do not
    // permit a new connection.
    if (net_activeconnections >= svs.maxclients) return nullptr;

    net_freeSockets = sock->next;
    sock->next = net_activeSockets;
    net_activeSockets = sock;

    sock->disconnected = 0;
    sock->connecttime = net_time;
    Str_Copy(sock->address, "UNSET ADDRESS");
    // The socket is bound to the driver whose loop is running, so this must be called from inside
    // a driver's Connect or CheckNewConnections, while net_driverlevel is right.
    sock->driver = net_driverlevel;
    sock->socket = 0;
    sock->driverdata = nullptr;
    sock->canSend = 1;
    sock->sendNext = 0;
    sock->lastMessageTime = net_time;
    sock->ackSequence = 0;
    sock->sendSequence = 0;
    sock->unreliableSendSequence = 0;
    sock->sendMessageLength = 0;
    sock->sendOffset = 0;
    sock->receiveSequence = 0;
    sock->unreliableReceiveSequence = 0;
    sock->receiveMessageLength = 0;
    return sock;
}

void NET_FreeZSocket(zsocket *sock) {
    // link points at the pointer that leads to the socket, so the head and the middle of the list
    // are unlinked in the same way.
    zsocket **link = &net_activeSockets;
    while (*link && *link != sock)
        link = &(*link)->next;
    if (!*link) Sys_FatalError("NET_FreeZSocket: not active\n");
    *link = sock->next;
    sock->next = net_freeSockets;
    net_freeSockets = sock;
    sock->disconnected = 1;
}

static void PrintSlistHeader() {
    Con_PrintFormatted("Server          Map             Users\n");
    Con_PrintFormatted("--------------- --------------- -----\n");
    slistLastShown = 0;
}

static void PrintSlist() {
    int n;
    for (n = slistLastShown; n < hostCacheCount; n++) {
        const HostCacheEntry &h = hostcache[n];
        // A maxusers of 0 means the counts are unknown, and the users column is left out.
        if (h.maxusers)
            Con_PrintFormatted("%-15.15s %-15.15s %2u/%2u\n", h.name, h.map, (unsigned)h.users,
                               (unsigned)h.maxusers);
        else
            Con_PrintFormatted("%-15.15s %-15.15s\n", h.name, h.map);
    }
    slistLastShown = n;
}

static void PrintSlistTrailer() {
    if (hostCacheCount)
        Con_PrintFormatted("== end list ==\n\n");
    else
        Con_PrintFormatted("No Zarth servers found.\n\n");
}

void NET_Slist_f() {
    if (slistInProgress) return;
    if (!slistSilent) {
        Con_PrintFormatted("Looking for Zarth servers...\n");
        PrintSlistHeader();
    }
    slistInProgress = 1;
    slistStartTime = SetNetTime();
    hostCacheCount = 0;
    // The first query goes out at the next NET_RunPolls, and the first look for answers comes 0.1
    // s later. Both reuse static list nodes, which is why a second search is refused while one is
    // running.
    NET_SchedulePoll(&slistSendProcedure, 0.0);
    NET_SchedulePoll(&slistPollProcedure, 0.1);
}

static void Slist_Send(void *) {
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!slistLocal && net_driverlevel == 0) continue;
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].SearchForHosts(1);
    }
    // The run near 0 s is under 0.5, so it books another at about 0.75 s; that one is past the
    // limit and ends the series, giving two queries in a normal search.
    if (SetNetTime() - slistStartTime < 0.5) NET_SchedulePoll(&slistSendProcedure, 0.75);
}

static void Slist_Poll(void *) {
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!slistLocal && net_driverlevel == 0) continue;
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].SearchForHosts(0);
    }
    if (!slistSilent) PrintSlist();
    // Polling repeats about every 0.1 s until 1.5 s have passed, which leaves time for answers to
    // the second query. Clearing slistInProgress below is what releases the wait in
    // NET_OpenConnection.
    if (SetNetTime() - slistStartTime < 1.5) {
        NET_SchedulePoll(&slistPollProcedure, 0.1);
        return;
    }
    if (!slistSilent) PrintSlistTrailer();
    slistInProgress = 0;
    slistSilent = 0;
    slistLocal = 1;
}

zsocket *NET_OpenConnection(const char *host) {
    zsocket *ret;
    int numdrivers = net_numdrivers;
    char hostbuf[NET_NAMELEN];

    SetNetTime();
    hostbuf[0] = 0;
    if (host) {
        NET_CopyText(hostbuf, sizeof hostbuf, host);
        // host now points into hostbuf, so later copies of a cname into hostbuf also change what
        // host names.
        host = hostbuf;
    }

    if (host && *host) {
        if (Str_CompareNoCaseN(host, "local", 99999) == 0) {
            // Limiting the loop to one driver keeps a "local" request away from the real network.
            numdrivers = 1;
            goto JustDoIt;
        }
        if (hostCacheCount) {
            for (int n = 0; n < hostCacheCount; n++)
                if (Str_CompareNoCaseN(host, hostcache[n].name, 99999) == 0) {
                    NET_CopyText(hostbuf, sizeof hostbuf, hostcache[n].cname);
                    // A name found in the cache of an earlier search needs no new one.
                    goto JustDoIt;
                }
        }
    }

    // This is set before the call because NET_Slist_f reads it: a search for a named host prints
    // nothing, while one without a name shows its list.
    slistSilent = host && *host ? 1 : 0;
    NET_Slist_f();
    // The search is bounded by its own clock (about 1.5 s); the poll list ends it.
    while (slistInProgress) {
        // Nothing else advances the search while this function blocks, so the poll list has to be
        // run here.
        NET_RunPolls();
        if (slistInProgress) PlatNet_Sleep(0.001);
    }

    if (!host || !*host) {
        // Without a name, the choice must be unambiguous: no servers or several of them give null,
        // and exactly one is joined.
        if (hostCacheCount != 1) return nullptr;
        NET_CopyText(hostbuf, sizeof hostbuf, hostcache[0].cname);
        host = hostbuf;
        Con_PrintFormatted("Connecting to...\n%s @ %s\n\n", hostcache[0].name, host);
    }

    // A name that still matches nothing is passed to the drivers as typed, so a plain address can
    // work too.
    for (int n = 0; n < hostCacheCount; n++)
        if (Str_CompareNoCaseN(host, hostcache[n].name, 99999) == 0) {
            NET_CopyText(hostbuf, sizeof hostbuf, hostcache[n].cname);
            break;
        }

JustDoIt:
    for (net_driverlevel = 0; net_driverlevel < numdrivers; net_driverlevel++) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        ret = net_drivers[net_driverlevel].Connect(host);
        if (ret) return ret;
    }

    if (host && *host) {
        Con_PrintFormatted("\n");
        // The header also resets slistLastShown to 0, so PrintSlist prints the whole cache again.
        PrintSlistHeader();
        PrintSlist();
        PrintSlistTrailer();
    }
    return nullptr;
}

zsocket *NET_AcceptNew() {
    SetNetTime();
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        // Loopback is asked even when not listening, so a local game can start without opening the
        // machine to others.
        if (net_driverlevel && !net_listening) continue;
        zsocket *ret = net_drivers[net_driverlevel].CheckNewConnections();
        // At most one connection is returned per call; a caller that wants all of them repeats
        // until null.
        if (ret) return ret;
    }
    return nullptr;
}

void NET_CloseZSocket(zsocket *sock) {
    if (!sock || sock->disconnected) return;
    SetNetTime();
    // The driver must let go first, because NET_FreeZSocket puts the socket where the next
    // allocation can take it.
    net_drivers[sock->driver].Close(sock);
    NET_FreeZSocket(sock);
}

int NET_GetMessage(zsocket *sock) {
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_PrintFormatted("NET_GetMessage: disconnected socket\n");
        return -1;
    }
    SetNetTime();
    // The result is 1 for a reliable message, 2 for an unreliable one, 0 for nothing waiting and
    // negative for failure. The data is in net_message until the next read overwrites it.
    int ret = net_drivers[sock->driver].QGetMessage(sock);
    if (sock->driver) {
        if (ret == 0) {
            // Silence longer than the cvar, 300 seconds by default, closes the socket here. The
            // caller's pointer then refers to a pooled socket and must be dropped. Loopback has no
            // timeout.
            if (net_time - sock->lastMessageTime > net_messagetimeout.value) {
                NET_CloseZSocket(sock);
                return -1;
            }
        } else if (ret > 0) {
            sock->lastMessageTime = net_time;
            if (ret == 1)
                net_messagesReceived++;
            else if (ret == 2)
                net_unreliableMessagesReceived++;
        }
    }
    return ret;
}

int NET_SendMessage(zsocket *sock, sizebuf *data) {
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_PrintFormatted("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    SetNetTime();
    int r = net_drivers[sock->driver].QSendMessage(sock, data);
    // Loopback traffic is left out of the counters, as it is for received messages.
    if (r == 1 && sock->driver) net_messagesSent++;
    return r;
}

int NET_SendUnreliable(zsocket *sock, sizebuf *data) {
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_PrintFormatted("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    SetNetTime();
    int r = net_drivers[sock->driver].SendUnreliableMessage(sock, data);
    if (r == 1 && sock->driver) net_unreliableMessagesSent++;
    return r;
}

int NET_ReadyToSend(zsocket *sock) {
    if (!sock || sock->disconnected) return 0;
    SetNetTime();
    return net_drivers[sock->driver].CanSendMessage(sock);
}

int NET_SendToAll(sizebuf *data, double blocktime) {
    // state1 marks clients that have been sent the message, state2 those that became ready again
    // afterwards, meaning the message got through. Loopback and inactive clients start with both
    // set.
    bool state1[64] = {};
    bool state2[64] = {};
    int count = 0;
    // The cap matches the size of the two state arrays.
    int slots = svs.maxclients < 64 ? svs.maxclients : 64;

    for (int i = 0; i < slots; i++) {
        ServerClient *cl = &svs.clients[i];
        if (!cl->netconnection) continue;
        if (cl->active) {
            if (cl->netconnection->driver == 0) {
                NET_SendMessage(cl->netconnection, data);
                state1[i] = state2[i] = true;
                continue;
            }
            count++;
        } else {
            state1[i] = state2[i] = true;
        }
    }

    double start = SetNetTime();
    while (count) {
        // The count is rebuilt on each pass and includes clients that finish during it. A remote
        // client that is ready at once is sent to in pass 1, may be confirmed in pass 2, and pass
        // 3 then counts 0 and ends the loop.
        count = 0;
        for (int i = 0; i < slots; i++) {
            ServerClient *cl = &svs.clients[i];
            if (!cl->netconnection) continue;
            if (!state1[i]) {
                if (NET_ReadyToSend(cl->netconnection)) {
                    state1[i] = true;
                    NET_SendMessage(cl->netconnection, data);
                } else {
                    // Reading gives the driver a chance to take in what the client sent; the
                    // message itself is not used here.
                    NET_GetMessage(cl->netconnection);
                }
                count++;
                continue;
            }
            if (!state2[i]) {
                if (NET_ReadyToSend(cl->netconnection))
                    state2[i] = true;
                else
                    NET_GetMessage(cl->netconnection);
                count++;
            }
        }
        // On timeout the count is not zero, which tells the caller that the last pass still found
        // clients to handle.
        if (SetNetTime() - start > blocktime) break;
        if (count) PlatNet_Sleep(0.001);
    }
    return count;
}

void NET_ShutdownDrivers() {
    SetNetTime();
    // Sockets are closed while their drivers are still running. The loop ends because closing an
    // active socket takes it off the head of this list.
    while (net_activeSockets)
        NET_CloseZSocket(net_activeSockets);

    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (net_drivers[net_driverlevel].initialized) {
            net_drivers[net_driverlevel].Shutdown();
            net_drivers[net_driverlevel].initialized = 0;
        }
    }
}

void NET_RunPolls() {
    SetNetTime();
    while (pollProcedureList && pollProcedureList->nextTime <= net_time) {
        PollProcedure *pp = pollProcedureList;
        // The node is unlinked before its procedure runs, so the procedure may schedule itself
        // again. It needs a positive offset to do so: with 0 it would be due again at once and
        // this loop would not end.
        pollProcedureList = pp->next;
        pp->next = nullptr;
        pp->procedure(pp->arg);
    }
}

void NET_SchedulePoll(PollProcedure *proc, double timeOffset) {
    // A procedure already waiting in the list is taken out first, so the list never loops.
    for (PollProcedure **link = &pollProcedureList; *link; link = &(*link)->next)
        if (*link == proc) {
            *link = proc->next;
            break;
        }
    proc->nextTime = SetNetTime() + timeOffset;
    PollProcedure *prev = nullptr, *pp = pollProcedureList;
    // The list stays sorted by time, so NET_RunPolls can stop at the first node that is not yet
    // due. A node with an equal time goes in front of the older one. The list links the caller's
    // own object, which must live until it has run.
    while (pp && pp->nextTime < proc->nextTime) {
        prev = pp;
        pp = pp->next;
    }
    proc->next = pp;
    if (prev)
        prev->next = proc;
    else
        pollProcedureList = proc;
}

void NET_MarkCommandStart(NetCutList *cuts, const sizebuf *msg) {
    // Call this before writing a command: the current size is the offset where that command will
    // start. Offsets are kept in rising order and at least NET_CUTSPACING apart.
    int at = msg->cursize;
    if (cuts->count > 0) {
        int last = cuts->offsets[cuts->count - 1];
        if (at <= last || at - last < NET_CUTSPACING) return;
    } else if (at == 0) {
        return; // the start of the buffer is always a command start
    }
    // A full table ignores further starts, which leaves fewer places to split but no wrong ones.
    if (cuts->count < NET_MAXCUTS) cuts->offsets[cuts->count++] = at;
}

int NET_MaxReliablePiece(const zsocket *sock) {
    // The loopback peer's buffer must also hold a frame's unreliable datagram beside the piece.
    if (sock && sock->driver == 0) return NET_MAXMESSAGE / 2 - 4;
    return NET_MAXMESSAGE;
}

int NET_SendMessageInPieces(zsocket *sock, sizebuf *msg, NetCutList *cuts) {
    int limit = NET_MaxReliablePiece(sock);
    // A message that fits goes out whole. Buffer and cuts are emptied only after the send returns
    // 1, so a failed send can be tried again.
    if (msg->cursize <= limit) {
        int r = NET_SendMessage(sock, msg);
        if (r == 1) {
            msg->cursize = 0;
            cuts->count = 0;
        }
        return r;
    }
    int cut = 0, used = 0;
    for (int i = 0; i < cuts->count; i++) {
        int at = cuts->offsets[i];
        if (at <= 0 || at > msg->cursize) continue;
        // The last cut within the limit wins, and stopping here relies on rising offsets. With
        // limit 1000, size 1800 and cuts 400, 900 and 1300, cut becomes 900 and used becomes 2.
        if (at > limit) break;
        cut = at;
        used = i + 1;
    }
    // Without a usable cut, a split would land inside a command, so nothing is sent and the
    // message stays as it was.
    if (cut == 0) return -1;

    sizebuf piece = {};
    // The piece borrows the front of msg's memory, so those bytes may be removed only after the
    // send.
    piece.data = msg->data;
    piece.maxsize = cut;
    piece.cursize = cut;
    int r = NET_SendMessage(sock, &piece);
    if (r != 1) return r;

    memmove(msg->data, msg->data + cut, msg->cursize - cut);
    msg->cursize -= cut;
    int n = 0;
    // The remaining cuts shift with the data: in the example 1300 becomes 400 and 900 bytes are
    // left, which the next call sends whole.
    for (int i = used; i < cuts->count; i++)
        if (cuts->offsets[i] - cut > 0) cuts->offsets[n++] = cuts->offsets[i] - cut;
    cuts->count = n;
    // 1 means one piece went out, not that msg is empty; the caller checks cursize and calls again
    // when the socket is ready.
    return 1;
}

static void NET_Listen_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("\"listen\" is \"%u\"\n", net_listening ? 1u : 0u);
        return;
    }
    net_listening = Str_ToInt(Cmd_ArgAt(1)) ? 1 : 0;
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].Listen(net_listening);
    }
}

static void MaxPlayers_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("\"maxplayers\" is \"%u\"\n", (unsigned)svs.maxclients);
        return;
    }
    if (sv.active) {
        Con_PrintFormatted("maxplayers can not be changed while a server is running.\n");
        return;
    }
    int n = Str_ToInt(Cmd_ArgAt(1));
    if (n < 1) n = 1;
    if (n > svs.maxclientslimit) {
        n = svs.maxclientslimit;
        Con_PrintFormatted("\"maxplayers\" set to \"%u\"\n", (unsigned)n);
    }
    // One player needs no listening and more than one does. The switch goes through the console
    // command so that the drivers are told as well.
    if (n == 1 && net_listening) Cbuf_AddText("listen 0\n");
    if (n > 1 && !net_listening) Cbuf_AddText("listen 1\n");
    svs.maxclients = n;
    if (n == 1) {
        Cvar_Set("deathmatch", "0");
        Cvar_Set("coop", "0");
    } else {
        Cvar *coop = Cvar_Find("coop");
        // A multiplayer game becomes deathmatch unless coop is already on, so the two modes are
        // not both set here.
        if (!coop || coop->value == 0)
            Cvar_Set("deathmatch", "1");
        else
            Cvar_Set("deathmatch", "0");
    }
}

static void NET_Port_f() {
    if (cmd_argc != 2) {
        Con_PrintFormatted("\"port\" is \"%u\"\n", (unsigned)net_hostport);
        return;
    }
    int n = Str_ToInt(Cmd_ArgAt(1));
    if (n < 1 || n > 65534) {
        Con_PrintFormatted("Bad value, must be between 1 and 65534\n");
        return;
    }
    net_defaulthostport = n;
    net_hostport = n;
    if (net_listening) {
        // Turning listening off and on again makes each running driver get Listen(0) and then
        // Listen(1) with the new port in place.
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText("listen 1\n");
    }
}
