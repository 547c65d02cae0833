// The host side of the local server's life: shutting it down, removing one client, and the texts the
// host puts into the reliable messages of one client or of all of them.
#include "core.h"
#include "server.h"
#include "core/localclient.h"
#include "net.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

ServerClient *host_client;

namespace {

void PutTextMessage(ServerClient *client, int code, const char *text) {
    if (!client) return;
    SV_MarkClientCommand(client);
    MSG_PutByte(&client->message, code);
    MSG_PutString(&client->message, text);
}

// The formatted text, cut to 1023 characters, as one text message of `code` to the client.
void PutFormattedMessage(ServerClient *client, int code, const char *fmt, va_list ap) {
    char text[1024];
    vsnprintf(text, sizeof text, fmt, ap);
    PutTextMessage(client, code, text);
}

bool CanSendNow(ServerClient *client) {
    zsocket *s = client->netconnection;
    return s && !s->disconnected && NET_ReadyToSend(s);
}

} // namespace

void SV_MarkClientCommand(ServerClient *client) {
    NET_MarkCommandStart(&client->cuts, &client->message);
}

void SV_PrintToClient(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PutFormattedMessage(host_client, svc_print, fmt, ap);
    va_end(ap);
}

void SV_StuffTextToClient(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PutFormattedMessage(host_client, svc_stufftext, fmt, ap);
    va_end(ap);
}

void SV_ExecuteOnClient(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    PutFormattedMessage(host_client, svc_rexec, fmt, ap);
    va_end(ap);
}

void SV_PrintToAll(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (!svs.clients) return;
    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *c = &svs.clients[i];
        if (c->active && c->spawned) PutTextMessage(c, svc_print, text);
    }
}

void SV_RemoveClient(int crash) {
    ServerClient *client = host_client;
    if (!client) return;
    if (!crash) {
        if (CanSendNow(client)) {
            SV_MarkClientCommand(client);
            MSG_PutByte(&client->message, svc_disconnect);
            NET_SendMessageInPieces(client->netconnection, &client->message, &client->cuts);
        }
        if (sv.active && client->edict && client->spawned && pr_globals) {
            int32_t saveSelf = pr_globals[GLOBAL_SELF].i;
            pr_globals[GLOBAL_SELF].i = EDICT_TO_PROG(client->edict);
            PR_ExecuteProgram(pr_globals[SVG_CLIENTDISCONNECT].i);
            pr_globals[GLOBAL_SELF].i = saveSelf;
        }
        Sys_DedicatedPrintf("Client %s removed\n", client->name);
    }
    if (client->netconnection && !client->netconnection->disconnected)
        NET_CloseZSocket(client->netconnection);
    client->netconnection = nullptr;
    client->active = 0;
    client->spawned = 0;
    client->name[0] = 0;
    client->old_frags = -999999;
    if (net_activeconnections > 0) net_activeconnections--;

    int slot = (int)(client - svs.clients);
    for (int i = 0; i < svs.maxclients; i++) {
        ServerClient *c = &svs.clients[i];
        if (!c->active) continue;
        SV_MarkClientCommand(c);
        MSG_PutByte(&c->message, svc_updatename);
        MSG_PutByte(&c->message, slot);
        MSG_PutString(&c->message, "");
        MSG_PutByte(&c->message, svc_updatefrags);
        MSG_PutByte(&c->message, slot);
        MSG_PutShort(&c->message, 0);
        MSG_PutByte(&c->message, svc_updatecolors);
        MSG_PutByte(&c->message, slot);
        MSG_PutByte(&c->message, 0);
    }
}

// The longest a server shutdown waits on its clients, flush and disconnect notice together.
constexpr double SHUTDOWN_FLUSH_LIMIT = 3.0;

void Host_ShutdownServer(int crash) {
    if (!sv.active) return;
    sv.active = 0;

    if (LC_Connected()) LC_Disconnect();

    double start = Sys_GetSeconds();
    int waiting;
    do {
        waiting = 0;
        for (int i = 0; i < svs.maxclients; i++) {
            host_client = &svs.clients[i];
            if (!host_client->active || !host_client->message.cursize) continue;
            zsocket *s = host_client->netconnection;
            if (s && !s->disconnected && NET_ReadyToSend(s)) {
                NET_SendMessageInPieces(s, &host_client->message, &host_client->cuts);
                // What did not go out in this pass waits for the next one.
                if (host_client->message.cursize) waiting++;
            } else if (s && s->disconnected) {
                Con_PrintFormatted("NET_SendMessage: disconnected socket\n");
                SZ_Clear(&host_client->message);
                host_client->cuts.count = 0;
            } else {
                if (s) NET_GetMessage(s);
                waiting++;
            }
        }
    } while (waiting && Sys_GetSeconds() - start < SHUTDOWN_FLUSH_LIMIT);

    byte one[4];
    sizebuf buf = {};
    buf.data = one;
    buf.maxsize = sizeof one;
    MSG_PutByte(&buf, svc_disconnect);
    // The disconnect notice shares the flush's time: a client that has not taken its messages by
    // now will not take this one sooner, and a quit must not wait on it.
    double left = SHUTDOWN_FLUSH_LIMIT - (Sys_GetSeconds() - start);
    int failed = NET_SendToAll(&buf, left > 0 ? left : 0);
    if (failed)
        Con_PrintFormatted("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", (unsigned)failed);

    for (int i = 0; i < svs.maxclients; i++) {
        host_client = &svs.clients[i];
        if (host_client->active) SV_RemoveClient(crash);
    }

    memset(&sv, 0, sizeof sv);
    memset(svs.clients, 0, (size_t)svs.maxclientslimit * sizeof(ServerClient));
}
