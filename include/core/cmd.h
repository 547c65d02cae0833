// Command buffer, commands and aliases.
#pragma once
#include "core/types.h"

typedef void (*xcommand_t)();

enum CmdSource { src_client = 0, src_command = 1 };

extern int cmd_argc;
extern char *cmd_args;
extern CmdSource cmd_source;
extern int cmd_wait;
// A script that keeps feeding itself (an alias that names itself) must not hold the frame: after
// this many lines of one run the rest waits for the next frame, as after `wait`. A fuzz driver
// lowers it, where every line costs a hundred times more.
extern int cbuf_maxLinesPerRun;

void Cbuf_Init();
void Cbuf_AddText(const char *text);
void Cbuf_PrependText(const char *text);
void Cbuf_RunQueued();

void Cmd_Setup();
void Cmd_AddCommand(const char *name, xcommand_t handler);
int Cmd_IsDefined(const char *name);
void Cmd_ExecuteText(CmdSource source, const char *line);
void Cmd_SplitLine(const char *line);
const char *Cmd_ArgAt(int index);
void Cmd_SendLineToServer();
char *Str_ZoneCopy(const char *text);

int Cmd_CountCommandMatches(const char *prefix);
const char *Cmd_FirstCommandMatch(const char *prefix);
void Cmd_ListCommandMatches(const char *prefix);
int Cmd_CountAliasMatches(const char *prefix);
const char *Cmd_FirstAliasMatch(const char *prefix);
void Cmd_ListAliasMatches(const char *prefix);
