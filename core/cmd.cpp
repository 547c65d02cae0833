// Command buffer, commands and aliases.
#include "core.h"
#include <cstring>

int cmd_argc;
char *cmd_args;
CmdSource cmd_source = src_command;
int cmd_wait;

void Cbuf_Init() {}
void Cbuf_AddText(const char *) {}
void Cbuf_PrependText(const char *) {}
void Cbuf_RunQueued() {}
void Cmd_Setup() {}
void Cmd_AddCommand(const char *, xcommand_t) {}
int Cmd_IsDefined(const char *) {
    return 0;
}
void Cmd_ExecuteText(CmdSource source, const char *) {
    cmd_source = source;
}
void Cmd_SplitLine(const char *) {
    cmd_argc = 0;
}
const char *Cmd_ArgAt(int) {
    return "";
}
void Cmd_SendLineToServer() {}
char *Str_ZoneCopy(const char *text) {
    size_t n = strlen(text) + 1;
    char *p = (char *)Z_Malloc((int)n);
    memcpy(p, text, n);
    return p;
}
int Cmd_CountCommandMatches(const char *) {
    return 0;
}
const char *Cmd_FirstCommandMatch(const char *) {
    return nullptr;
}
void Cmd_ListCommandMatches(const char *) {}
int Cmd_CountAliasMatches(const char *) {
    return 0;
}
const char *Cmd_FirstAliasMatch(const char *) {
    return nullptr;
}
void Cmd_ListAliasMatches(const char *) {}
