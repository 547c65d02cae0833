// The console: text ring, notify lines, printing and the log.
#pragma once
#include "core/types.h"

extern int con_initialized;
extern int con_forcedup;
extern int con_debuglog;

void Con_Setup();
void Con_PrintFormatted(const char *fmt, ...) SV_PRINTF(1, 2);
void Con_DevPrint(const char *fmt, ...) SV_PRINTF(1, 2);
void Con_PrintNoRedraw(const char *fmt, ...) SV_PRINTF(1, 2);
void Con_PutText(const char *text);
void Con_AdaptToWidth();
void Con_DrawPanel(int lines, int drawinput);
void Con_DrawNotifyAndChat();
void Con_DrawEditLine();
void Con_AppendToLogFile(const char *path, const char *fmt, ...) SV_PRINTF(2, 3);
