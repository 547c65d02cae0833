// Client start-up, connection, sign-on replies, the frame's read and write steps and the client commands.
#pragma once
#include "client/client.h"

extern Cvar cl_name, cl_color;

void CL_Startup();
void CL_ExtensionsStartup();
void CL_EstablishConnection(const char *host);
void CL_DropConnection();
void CL_ReadFromServer();
void CL_WriteToServer();
void CL_AnswerSignon();
// Builtin 173: registers a console command that the console program handles.
void PF_AddConsoleCommand();
