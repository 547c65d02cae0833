// Loopback driver: the client and server of one process, connected without sockets.
#pragma once
#include "net/net.h"

extern zsocket *loop_client;
extern zsocket *loop_server;

int Loop_Init();
void Loop_Listen(int state);
void Loop_SearchForHosts(int xmit);
zsocket *Loop_Connect(const char *host);
zsocket *Loop_CheckNewConnections();
int Loop_GetMessage(zsocket *sock);
int Loop_SendMessage(zsocket *sock, sizebuf *data);
int Loop_SendUnreliableMessage(zsocket *sock, sizebuf *data);
int Loop_CanSendMessage(zsocket *sock);
int Loop_CanSendUnreliableMessage(zsocket *sock);
void Loop_Close(zsocket *sock);
void Loop_Shutdown();
