// POSIX backend of the process services: clock, memory status, current directory, the dedicated
// console on standard input and output, sleep.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

uint64_t Plat_ReadCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t Plat_CounterFrequency() {
    timespec ts;
    if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return 1000000000ull;
}

// /proc/meminfo knows the memory that can be had without swapping (MemAvailable); sysinfo only knows the
// free pages, which undercounts the page cache.
static bool ReadMeminfo(uint64_t *total, uint64_t *available) {
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f) return false;
    char line[256];
    bool haveTotal = false, haveAvail = false;
    while (fgets(line, sizeof line, f)) {
        unsigned long long kb;
        if (sscanf(line, "MemTotal: %llu kB", &kb) == 1) {
            *total = (uint64_t)kb * 1024;
            haveTotal = true;
        } else if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            *available = (uint64_t)kb * 1024;
            haveAvail = true;
        }
    }
    fclose(f);
    return haveTotal && haveAvail;
}

bool Plat_QueryMemory(PlatMemoryStatus *status) {
    uint64_t total = 0, avail = 0;
    if (!ReadMeminfo(&total, &avail)) {
        struct sysinfo si;
        if (sysinfo(&si) != 0) return false;
        total = (uint64_t)si.totalram * si.mem_unit;
        avail = ((uint64_t)si.freeram + si.bufferram) * si.mem_unit;
    }
    status->totalPhysical = total;
    status->availablePhysical = avail;
    return true;
}

bool Plat_CurrentDirectory(char *buf, size_t size) {
    if (!buf || size == 0) return false;
    return getcwd(buf, size) != nullptr;
}

// ---- dedicated console ----

static bool console_open;
static bool console_tty;
static bool console_eof;
static termios console_savedTermios;
static int console_savedFlags = -1;
static unsigned char console_buf[256];
static int console_bufLen, console_bufPos;

static void RestoreTerminal() {
    if (console_tty) tcsetattr(STDIN_FILENO, TCSANOW, &console_savedTermios);
    if (console_savedFlags != -1) fcntl(STDIN_FILENO, F_SETFL, console_savedFlags);
    console_tty = false;
    console_savedFlags = -1;
}

// A terminal left without echo after Ctrl-C or a kill would be unusable: put it back, then die as the
// signal asks.
static void RestoreTerminalOnSignal(int sig) {
    if (console_tty) tcsetattr(STDIN_FILENO, TCSANOW, &console_savedTermios);
    signal(sig, SIG_DFL);
    raise(sig);
}

bool Plat_ConsoleOpen() {
    if (console_open) return true;
    console_eof = false;
    console_bufLen = console_bufPos = 0;
    if (fcntl(STDIN_FILENO, F_GETFL) == -1 && errno == EBADF) {
        // Started with standard input closed: nothing will be typed, and the descriptor is taken by
        // an empty file so that no socket or file opened later is read as typed input.
        console_eof = true;
        int fd = open("/dev/null", O_RDONLY);
        if (fd > STDIN_FILENO) close(fd);
    }
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &console_savedTermios) == 0) {
        termios raw = console_savedTermios;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            console_tty = true;
            static bool registered;
            if (!registered) {
                atexit(RestoreTerminal);
                for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                    signal(sig, RestoreTerminalOnSignal);
            }
            registered = true;
        }
    }
    int flags = fcntl(STDIN_FILENO, F_GETFL);
    if (flags != -1 && fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) == 0) console_savedFlags = flags;
    setvbuf(stdout, nullptr, _IONBF, 0);
    console_open = true;
    return true;
}

void Plat_ConsoleClose() {
    if (!console_open) return;
    RestoreTerminal();
    console_open = false;
}

static void FillConsoleBuffer() {
    if (console_eof) return;
    pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) return;
    if (pfd.revents & POLLNVAL) {
        console_eof = true; // no standard input at all
        return;
    }
    if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return;
    ssize_t n = read(STDIN_FILENO, console_buf, sizeof console_buf);
    if (n > 0) {
        console_bufLen = (int)n;
        console_bufPos = 0;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The end of a pipe or file: nothing more will ever be typed. Polling it again would report it
        // readable for ever and make the caller spin.
        console_eof = true;
    }
}

int Plat_ConsoleReadChar() {
    if (!console_open) return -1;
    int typed = PlatConsole_TakeTypedChar(); // keys a console front end typed come first
    if (typed >= 0) return typed;
    if (console_bufPos >= console_bufLen) {
        console_bufLen = console_bufPos = 0;
        FillConsoleBuffer();
        if (console_bufLen == 0) return -1;
    }
    int c = console_buf[console_bufPos++];
    if (c == '\n') return 13; // a pipe or a terminal in raw mode gives LF where the console key is CR
    if (c == 127) return 8;   // the terminal's erase key
    return c;
}

bool Plat_ConsoleAtEnd() {
    if (!console_open) return false;
    if (console_bufPos >= console_bufLen && !console_eof) FillConsoleBuffer();
    return console_eof && console_bufPos >= console_bufLen;
}

void Plat_ConsoleWrite(const char *text, size_t length) {
    PlatConsole_RecordOutput(text, length);
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                Plat_Sleep(1);
                continue;
            }
            return;
        }
        text += n;
        length -= (size_t)n;
    }
}

void Plat_Sleep(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec ts = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
