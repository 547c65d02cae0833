// Process entry, the system clock, the dedicated console, errors and exit.
#pragma once
#include "core/types.h"
#include <string>

// Start-up record handed to Host_Init.
struct HostParms {
    const char *basedir;
    const char *cachedir;
    int argc;
    char **argv;
    void *membase;
    int memsize;
};

extern int sys_dedicated;
extern int sys_returnOnEnter;
extern int sys_skipSwap;

int Sys_EntryMain(const char *cmdline); // the engine's WinMain: never returns normally
double Sys_GetSeconds();
void Sys_StartClock();
void Sys_InitPlatform();
void Sys_DedicatedPrintf(const char *fmt, ...) SV_PRINTF(1, 2);
char *Sys_ReadConsoleLine();
void Sys_PumpMessages();

SV_NORETURN void Sys_FatalError(const char *fmt, ...) SV_PRINTF(1, 2);
SV_NORETURN void Sys_ExitProgram();

// Tests turn fatal errors and exits into exceptions carrying the exact message.
struct SysFatalException {
    std::string message;
};
struct SysExitException {
    int code;
};
extern void (*sys_fatalHook)(const char *message); // when set, called instead of the fatal path
extern void (*sys_exitHook)(int code);             // when set, called instead of exit()
