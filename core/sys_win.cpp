// The system layer's process side: entry, command line, heap block, clock, dedicated console, the paced
// main loop, fatal errors and the orderly exit.
#include "core.h"
#include "client.h"
#include "render.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Start-up splits the command line first, because the dedicated flag, heap size and bridge handles
// are looked up in it. The heap block, the console if dedicated, and the clock follow, and
// Host_Init then gets the arguments and the heap through sys_parms. The main loop measures each
// frame with the clock and runs until something ends the process. The fatal and the orderly ending
// meet in Sys_EndProcess. sys_dedicated chooses between console and window behaviour in the loop
// and in error reports.
int sys_dedicated;
int sys_returnOnEnter;
int sys_skipSwap;
char sys_basedir[1024];
SysClock sys_clock = {0, 0.0, 0, 1, 0.0, 0.0, 0};

// When set, this hook replaces the console or message box and the shutdown steps of
// Sys_FatalError; if it returns, the process still ends with code 1.
void (*sys_fatalHook)(const char *message);
void (*sys_exitHook)(int code);

// The memory manager addresses the heap block with int offsets.
static const int SYS_MAX_HEAP_SIZE = 0x7fff0000;

static std::string sys_cmdtext; // the split command line; the raw vector points into it
static char *sys_argv[SYS_MAX_ARGV + 1];
static HostParms sys_parms;
static void *sys_heapBlock;

// One-shot flags of the fatal path.
static int sys_doubleError;
static int sys_fatalShutdownDone;
static int sys_fatalBridgeDone;

// The exit hook runs before the streams are flushed, and one that returns does not stop the exit.
SV_NORETURN static void Sys_EndProcess(int code) {
    if (sys_exitHook) sys_exitHook(code);
    fflush(stdout);
    fflush(stderr);
    exit(code);
}

static void Sys_RunMainLoop();

// ---- entry ----

int Sys_SplitCommandLine(char *line, char **argv) {
    // The line is split in place. A word is a run of bytes 0x21 to 0x7E, so spaces, control
    // characters and higher bytes separate words, and quotes do not group them. The text
    // -dedicated +map x gives argc 4: the program name takes slot 0, which lets callers read index
    // 0 as option not found.
    static char programName[] = "";
    auto inWord = [](char c) { return (unsigned char)c >= 0x21 && (unsigned char)c <= 0x7E; };
    int argc = 0;
    argv[argc++] = programName;
    char *p = line;
    // Words past the limit are dropped. The closing null needs a slot of its own, so argv must
    // have SYS_MAX_ARGV + 1 entries.
    while (p && *p && argc < SYS_MAX_ARGV) {
        while (*p && !inWord(*p))
            p++;
        if (!*p) break;
        argv[argc++] = p;
        while (*p && inWord(*p))
            p++;
        if (*p) *p++ = 0;
    }
    argv[argc] = nullptr;
    return argc;
}

// Takes the larger of available memory and half the total, within 8.5 MB and 48 MB. With 20 MB
// available of 64 MB, half the total wins and gives 32 MB; with 512 MB in total the cap gives 48
// MB. A -heapsize value, in KB, replaces the result without these bounds, so the caller checks it
// again.
int64_t Sys_ComputeHeapSize(uint64_t availablePhysical, uint64_t totalPhysical) {
    int64_t size = (int64_t)(availablePhysical > 0x7fffffffull ? 0x7fffffffull : availablePhysical);
    if (size < 0x880000) size = 0x880000;
    int64_t half = (int64_t)(totalPhysical / 2 > 0x7fffffffull ? 0x7fffffffull : totalPhysical / 2);
    if (size < half) size = half;
    if (size > 0x3000000) size = 0x3000000;
    int t = COM_ArgIndex("-heapsize");
    if (t && t + 1 < com_argc) size = (int64_t)Str_ToInt(com_argv[t + 1]) * 1024;
    return size;
}

// A missing option and an option without a value both give 0, so callers cannot tell them from an
// explicit 0.
static int Sys_ArgValue(const char *parm) {
    int t = COM_ArgIndex(parm);
    if (!t || !com_argv[t + 1]) return 0;
    return Str_ToInt(com_argv[t + 1]);
}

int Sys_EntryMain(const char *cmdline) {
    try {
        PlatMemoryStatus mem = {0, 0};
        Plat_QueryMemory(&mem);

        if (!Plat_CurrentDirectory(sys_basedir, sizeof sys_basedir))
            Sys_FatalError("Couldn't determine current directory");
        size_t len = strlen(sys_basedir);
        if (len > 0 && sys_basedir[len - 1] == '/') sys_basedir[len - 1] = 0;

        // The split writes terminators into this string and sys_argv points into it, so it must
        // not be reassigned while the arguments are in use.
        sys_cmdtext = cmdline ? cmdline : "";
        int argc = Sys_SplitCommandLine(sys_cmdtext.data(), sys_argv);
        COM_SetupArgs(sys_argv, argc);
        sys_parms.argc = com_argc;
        sys_parms.argv = com_argv;
        sys_parms.basedir = sys_basedir;
        sys_parms.cachedir = nullptr;

        sys_dedicated = COM_ArgIndex("-dedicated") != 0;

        // A -heapsize beyond what the memory manager can address is refused before any allocation.
        int64_t size = Sys_ComputeHeapSize(mem.availablePhysical, mem.totalPhysical);
        if (size < 0) size = 0;
        if (size > SYS_MAX_HEAP_SIZE)
            Sys_FatalError("-heapsize of %lld KB is over the limit of %d KB\n", (long long)(size / 1024),
                           SYS_MAX_HEAP_SIZE / 1024);
        // A size of zero still asks for one byte, so a null result can only mean failure.
        sys_heapBlock = malloc(size > 0 ? (size_t)size : 1);
        if (!sys_heapBlock) Sys_FatalError("Not enough memory free; check disk space\n");
        sys_parms.membase = sys_heapBlock;
        sys_parms.memsize = (int)size;

        if (sys_dedicated) {
            if (!Plat_ConsoleOpen()) Sys_FatalError("Couldn't create dedicated server console");
            int hFile = Sys_ArgValue("-HFILE");
            int hParent = Sys_ArgValue("-HPARENT");
            int hChild = Sys_ArgValue("-HCHILD");
            ConBridge_Start(hFile, hParent, hChild);
        }

        Sys_InitPlatform();

        Sys_DedicatedPrintf("Host_Init\n");
        Host_Init(&sys_parms);

        Sys_RunMainLoop();
    } catch (const HostErrorException &e) {
        // Only reachable when a recoverable error escapes outside every frame.
        Sys_FatalError("Host_Error: %s\n", e.message.c_str());
    }
    return 0;
}

// Never returns normally: the process ends inside a frame, or an exception reaches the handler in
// Sys_EntryMain. Each frame gets the time since the previous one started, and a dedicated server
// sleeps until that reaches sys_ticrate.
static void Sys_RunMainLoop() {
    double oldtime = Sys_GetSeconds();
    for (;;) {
        double newtime, time;
        if (sys_dedicated) {
            newtime = Sys_GetSeconds();
            time = newtime - oldtime;
            while (sys_ticrate.value > time) {
                Plat_Sleep(1);
                newtime = Sys_GetSeconds();
                time = newtime - oldtime;
            }
        } else {
            // An idle window blocks on events instead of spinning. The swap is skipped here until
            // Sys_PumpMessages dispatches an event and clears the flag.
            if ((cl.paused && !vid_activeApp) || vid_minimized) {
                Plat_WaitForEvent(50);
                sys_skipSwap = 1;
            } else if (!vid_activeApp) {
                Plat_WaitForEvent(20);
            }
            newtime = Sys_GetSeconds();
            time = newtime - oldtime;
        }
        Host_FrameProfiled((float)time);
        oldtime = newtime;
    }
}

// ---- clock ----

void Sys_ClockSetFrequency(SysClock *clock, uint64_t frequency) {
    // Halves the frequency until it is at most 2000000, counting the shifts that Sys_ClockAdvance
    // must apply to every sample. For 10000000 the steps are 5000000, 2500000 and 1250000, so
    // shift is 3 and a tick lasts 0.8 microseconds.
    clock->shift = 0;
    while ((frequency >> 32) != 0 || frequency > 2000000) {
        frequency >>= 1;
        clock->shift++;
    }
    clock->period = frequency ? 1.0 / (double)frequency : 0.0;
}

// The first call only records a base sample and adds no time. Later calls add the ticks since the
// last sample, and a small step back moves the base but returns the time unchanged.
double Sys_ClockAdvance(SysClock *clock, uint64_t counter) {
    uint32_t sample = (uint32_t)(counter >> clock->shift);
    if (clock->firstCall) {
        clock->oldSample = sample;
        clock->firstCall = 0;
        return clock->curtime;
    }
    // A counter that steps back a little (another processor's counter) must not throw time forward
    // by a whole wrap.
    if (sample <= clock->oldSample && clock->oldSample - sample < 0x10000000u) {
        clock->oldSample = sample;
        return clock->curtime;
    }
    // Unsigned subtraction carries across a wrap of the 32-bit sample: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ticks.
    uint32_t ticks = sample - clock->oldSample;
    clock->oldSample = sample;
    clock->curtime += (double)ticks * clock->period;
    if (clock->curtime == clock->lastcurtime) {
        // The time is so large that a tick no longer changes it: keep it moving.
        if (++clock->sametimecount > 100000) {
            clock->curtime += 1.0;
            clock->sametimecount = 0;
        }
    } else {
        clock->sametimecount = 0;
    }
    clock->lastcurtime = clock->curtime;
    return clock->curtime;
}

double Sys_GetSeconds() {
    return Sys_ClockAdvance(&sys_clock, Plat_ReadCounter());
}

// The first reading sets the base sample, so time spent before this call is not counted; only then
// is the start time stored over curtime.
void Sys_StartClock() {
    Sys_GetSeconds();
    int t = COM_ArgIndex("-starttime");
    sys_clock.curtime = (t && com_argv[t + 1]) ? Str_ToFloat(com_argv[t + 1]) : 0.0;
    sys_clock.lastcurtime = sys_clock.curtime;
}

// The frequency must be set before the clock starts, since the base sample is shifted by it.
void Sys_InitPlatform() {
    uint64_t frequency = Plat_CounterFrequency();
    if (!frequency) Sys_FatalError("No hardware timer available");
    Sys_ClockSetFrequency(&sys_clock, frequency);
    Sys_StartClock();
}

// ---- dedicated console ----

void Sys_DedicatedPrintf(const char *fmt, ...) {
    if (!sys_dedicated) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Plat_ConsoleWrite(text, strlen(text));
}

static char sys_conText[256];
static int sys_conPos;

// Echoes and collects one character, returning the line on Enter and null otherwise. The result is
// the shared buffer, so the caller must use it before feeding more input.
char *Sys_ConsoleFeedChar(int c) {
    switch (c) {
    case 8:
        Plat_ConsoleWrite("\b \b", 3);
        if (sys_conPos > 0) sys_conPos--;
        return nullptr;
    case 13:
        Plat_ConsoleWrite("\r\n", 2);
        if (sys_conPos) {
            sys_conText[sys_conPos] = 0;
            sys_conPos = 0;
            return sys_conText;
        }
        // An empty Enter normally returns null. Sys_FatalError sets this flag so that a bare Enter
        // also ends its wait.
        if (sys_returnOnEnter) {
            sys_conText[0] = '\r';
            sys_conText[1] = 0;
            sys_conPos = 0;
            return sys_conText;
        }
        return nullptr;
    default:
        if (c < 32) return nullptr;
        {
            char ch = (char)c;
            Plat_ConsoleWrite(&ch, 1);
            sys_conText[sys_conPos] = ch;
            // The mask keeps the index within 0 to 255, so the terminator written on Enter fits in
            // the buffer.
            sys_conPos = (sys_conPos + 1) & 255;
        }
        return nullptr;
    }
}

// Returns at most one line per call; input after it stays queued for the next call.
char *Sys_ReadConsoleLine() {
    if (!sys_dedicated) return nullptr;
    int c;
    while ((c = Plat_ConsoleReadChar()) >= 0) {
        char *line = Sys_ConsoleFeedChar(c);
        if (line) return line;
    }
    return nullptr;
}

void Sys_PumpMessages() {
    for (;;) {
        PlatEventResult r = Plat_DispatchNextEvent();
        if (r == PLAT_EVENT_NONE) return;
        sys_skipSwap = 0;
        if (r == PLAT_EVENT_QUIT) Sys_ExitProgram();
    }
}

// ---- errors and exit ----

// Seconds from the platform counter alone: the fatal wait must time out even when the engine's clock
// was never started.
static double Sys_WallSeconds() {
    uint64_t f = Plat_CounterFrequency();
    return f ? (double)Plat_ReadCounter() / (double)f : 0.0;
}

void Sys_FatalError(const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);

    if (sys_fatalHook) {
        sys_fatalHook(text);
        Sys_EndProcess(1);
    }

    if (sys_dedicated) {
        static const char stars[] = "***********************************\n";
        // The error can come before Sys_EntryMain opens the console, for example when the heap
        // size is refused.
        Plat_ConsoleOpen();
        Sys_DedicatedPrintf("\n");
        Sys_DedicatedPrintf("%s", stars);
        Sys_DedicatedPrintf("ERROR: %s\n", text);
        Sys_DedicatedPrintf("Press Enter to exit\n");
        Sys_DedicatedPrintf("%s", stars);
        sys_returnOnEnter = 1;
        double start = Sys_WallSeconds();
        while (!Sys_ReadConsoleLine()) {
            if (Sys_WallSeconds() - start >= 60.0) break;
            // Input that has ended (a supervised server, a closed pipe) will never bring the Enter.
            if (Plat_ConsoleAtEnd() && !conbridge_console) break;
            Plat_Sleep(1);
        }
    } else if (!sys_doubleError) {
        // The flag is set before the box is shown, so a further error during the box or the
        // shutdown takes the other title.
        sys_doubleError = 1;
        IN_ReleaseMouse();
        Plat_ShowErrorBox("Zarth Error", text);
    } else {
        Plat_ShowErrorBox("Double Zarth Error", text);
    }

    if (!sys_fatalShutdownDone) {
        // Set before the call: an error raised inside Host_ShutdownAll comes back through here and
        // must not start the shutdown again.
        sys_fatalShutdownDone = 1;
        Host_ShutdownAll();
    }
    if (!sys_fatalBridgeDone) {
        sys_fatalBridgeDone = 1;
        ConBridge_SignalDone();
    }
    if (sys_dedicated) Plat_ConsoleClose();
    Sys_EndProcess(1);
}

void Sys_ExitProgram() {
    Host_ShutdownAll();
    if (sys_dedicated) Plat_ConsoleClose();
    ConBridge_SignalDone();
    // With an exit hook installed the heap block stays allocated, so it is still valid while the
    // hook runs.
    if (!sys_exitHook) {
        free(sys_heapBlock);
        sys_heapBlock = nullptr;
    }
    Sys_EndProcess(0);
}
