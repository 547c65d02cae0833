// What the dedicated-console bridge needs from the system: a shared section and events handed over by
// an external front end, one wait on two events, and the dedicated console seen the way a console
// front end sees it (an input-event queue and a readable, resizable screen buffer).
//
// Handles are the numbers the front end passes on the command line: here, file descriptors the server
// process inherits. A section is a file that can be mapped shared (a memfd or a shm_open object); an
// event is an eventfd, signalled by adding to it and reset by the wait that sees it.
#pragma once
#include <cstddef>
#include <cstdint>

// Maps the whole section for reading and writing; false when the handle is not a mappable section.
bool PlatBridge_MapSection(int section, void **data, size_t *size);
void PlatBridge_UnmapSection(void *data, size_t size);

// An auto-reset event, created unsignalled; -1 when none can be made.
int PlatBridge_CreateEvent();
void PlatBridge_CloseEvent(int event);
bool PlatBridge_SignalEvent(int event);
// Waits until one of the events is signalled and resets it: 0 for the first, 1 for the second, -1 on
// an error or (timeoutMs >= 0) when the time ran out.
int PlatBridge_WaitEither(int first, int second, int timeoutMs);

// The front end's side: a new section of the given size, zero-filled; -1 on failure.
int PlatBridge_CreateSection(size_t size);
void PlatBridge_CloseSection(int section);

// The dedicated console as a console front end drives it.
struct PlatConsoleKeyEvent {
    int keyDown;
    int repeatCount;
    int virtualKey;
    int scanCode;
    char character;
    uint32_t controlKeys;
};

struct PlatConsoleInfo {
    int bufferRows, bufferColumns;       // the screen buffer
    int windowRows, windowColumns;       // the visible window, always from line 0 and column 0
    int maxWindowRows, maxWindowColumns; // the largest window the system allows
};

struct PlatConsoleDevice {
    int (*writeInput)(const PlatConsoleKeyEvent *events, int count); // 1 or 0
    // Reads count characters of the screen from column 0 of the row on, running on into the next
    // rows; *read says how many there were before the buffer ended. 1 or 0.
    int (*readOutput)(int row, char *out, int count, int *read);
    int (*getInfo)(PlatConsoleInfo *info); // 1 or 0
    // The buffer never gets smaller than the window, and the window never larger than the buffer or
    // the largest window. 1 or 0.
    int (*setBufferSize)(int rows, int columns);
    int (*setWindowSize)(int rows, int columns);
};

// The dedicated console of this process: typed events reach Plat_ConsoleReadChar, and everything
// written through Plat_ConsoleWrite is kept on the screen buffer as well.
const PlatConsoleDevice *PlatConsole_Device();

// Used by the console backend: the character of the next key release typed into the queue (-1 when
// none), and the text written to the console's output.
int PlatConsole_TakeTypedChar();
void PlatConsole_RecordOutput(const char *text, size_t length);
