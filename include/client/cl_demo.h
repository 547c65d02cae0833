// Demos: recording, playback, timedemo, the demo loop and the client's one message source.
#pragma once
#include "client/client.h"

enum { DEMO_MAX_MSGLEN = 64000 };

extern Cvar timedemo_profile;

// 1 or 2 when a message is in net_message, 0 when none is ready, -1 on a lost connection.
int CL_GetMessage();
void CL_RecordDemoMessage();
void CL_EndDemoPlayback();
void CL_EndTimedemo();
void CL_PlayNextDemo();
void CL_StopRecording(); // the "stop" command's work, also run by the disconnect
void CL_Record_f();
void CL_Stop_f();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
