// Command buffer, commands and aliases.
#pragma once
#include "core/types.h"

typedef void (*xcommand_t)();

enum CmdSource { src_client = 0, src_command = 1 };

extern int cmd_argc;
extern char *cmd_args;
extern CmdSource cmd_source;
// 1 while the line being executed came from the server the client is connected to (stuffed text,
// remote execution, and every line those queue); commands that answer only the player test it.
extern int cmd_fromServer;
extern int cmd_wait;
// A script that keeps feeding itself (an alias that names itself) must not hold the frame: after
// this many lines of one run the rest waits for the next frame, as after `wait`. A fuzz driver
// lowers it, where every line costs a hundred times more.
extern int cbuf_maxLinesPerRun;

void Cbuf_Init();
void Cbuf_AddText(const char *text);
// Text stuffed by the server: queued apart and run with cmd_fromServer set.
void Cbuf_AddServerText(const char *text);
void Cbuf_PrependText(const char *text);
void Cbuf_RunQueued();

void Cmd_Setup();
void Cmd_AddCommand(const char *name, xcommand_t handler);
int Cmd_IsDefined(const char *name);
void Cmd_ExecuteText(CmdSource source, const char *line);
// A line the server asks to run at once: as a typed line, with cmd_fromServer set.
void Cmd_ExecuteServerText(const char *line);
void Cmd_SplitLine(const char *line);
const char *Cmd_ArgAt(int index);
void Cmd_SendLineToServer();
char *Str_ZoneCopy(const char *text);
// While `hook` gives non-zero for a command's name, lines of that command from the console or the
// buffer wait for the next outermost buffer run instead of running.
void Cmd_SetHoldHook(int (*hook)(const char *name));

int Cmd_CountCommandMatches(const char *prefix);
const char *Cmd_FirstCommandMatch(const char *prefix);
void Cmd_ListCommandMatches(const char *prefix);
int Cmd_CountAliasMatches(const char *prefix);
const char *Cmd_FirstAliasMatch(const char *prefix);
void Cmd_ListAliasMatches(const char *prefix);
