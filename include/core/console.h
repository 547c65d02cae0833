// The console: text ring, notify lines, printing and the log.
#pragma once
#include "core/types.h"
#include "core/cvar.h"

extern int con_initialized;
extern int con_forcedup;
extern int con_debuglog;
extern void (*con_printHook)(const char *text); // when set, also receives every print (tests)

// The text ring: con_totallines lines of con_linewidth characters, line n at n % con_totallines.
enum { CON_TEXTSIZE = 65535, CON_NOTIFYTIMES = 8 };
extern char *con_text;
extern int con_linewidth;
extern int con_totallines;
extern int con_current;
extern int con_x;
extern int con_backscroll;
extern float con_times[CON_NOTIFYTIMES];
extern int con_vislines;
extern int con_notifylines;
extern Cvar con_notifytime;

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
void Con_ClearNotify();
void Con_ToggleConsole_f(); // `toggleconsole`, also run by the menu toggle over the console
void Con_CloseDebugLog(); // the -condebug stream, at shutdown
// Names in 20-character columns fitted to the console line, printed as one text (Tab completion).
void Con_PrintColumns(const char *const *names, int count);
