// Process entry, the system clock, the dedicated console, errors and exit.
#pragma once
#include "core/types.h"
#include <cstdint>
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
extern char sys_basedir[1024];

int Sys_EntryMain(const char *cmdline); // the engine's WinMain: never returns normally
double Sys_GetSeconds();
void Sys_StartClock();
void Sys_InitPlatform();
void Sys_DedicatedPrintf(const char *fmt, ...) SV_PRINTF(1, 2);
char *Sys_ReadConsoleLine();
void Sys_PumpMessages();

// The pieces of the entry logic, apart so that each can be checked alone.
enum { SYS_MAX_ARGV = 50 }; // entry 0 (the empty program name) and at most 49 words
// Splits the line in place into words of bytes 0x21..0x7E; argv gets SYS_MAX_ARGV + 1 slots, the count
// (entry 0 included) is returned and argv[count] is null.
int Sys_SplitCommandLine(char *line, char **argv);
// The heap block size from the machine's memory and the engine's arguments (`-heapsize` in KB).
int64_t Sys_ComputeHeapSize(uint64_t availablePhysical, uint64_t totalPhysical);

// The clock: the platform counter shifted down to at most 2 MHz, sampled as 32 bits.
struct SysClock {
    int shift;
    double period;      // seconds per shifted tick
    uint32_t oldSample; // the remembered shifted sample
    int firstCall;
    double curtime;
    double lastcurtime; // the time returned by the previous advancing call
    int sametimecount;  // calls in a row in which the time did not move
};
extern SysClock sys_clock;
void Sys_ClockSetFrequency(SysClock *clock, uint64_t frequency);
double Sys_ClockAdvance(SysClock *clock, uint64_t counter);

// Feeds one typed character to the dedicated console's line; returns the line once it is complete.
char *Sys_ConsoleFeedChar(int c);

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
