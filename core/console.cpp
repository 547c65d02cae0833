// The console: text ring, notify lines, printing and the log.
#include "core.h"
#include <cstdarg>
#include <cstdio>

int con_initialized;
int con_forcedup;
int con_debuglog;

void Con_Setup() {}
void Con_PrintFormatted(const char *fmt, ...) {
    char text[16384];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fputs(text, stdout);
}
void Con_DevPrint(const char *fmt, ...) {}
void Con_PrintNoRedraw(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    fputs(text, stdout);
}
void Con_PutText(const char *) {}
void Con_AdaptToWidth() {}
void Con_DrawPanel(int, int) {}
void Con_DrawNotifyAndChat() {}
void Con_DrawEditLine() {}
void Con_AppendToLogFile(const char *, const char *, ...) {}
