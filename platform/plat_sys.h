// Clock, memory status, directories, console input and output, message boxes, sleep.
#pragma once
#include <cstddef>
#include <cstdint>

// Monotonic clock: a counter that never steps back while the process runs, and its rate.
uint64_t Plat_ReadCounter();
uint64_t Plat_CounterFrequency(); // ticks per second; 0 when no clock is available

// Physical memory of the machine, in bytes; false when it cannot be determined.
struct PlatMemoryStatus {
    uint64_t totalPhysical;
    uint64_t availablePhysical;
};
bool Plat_QueryMemory(PlatMemoryStatus *status);

// The process's current directory into buf (size bytes with its terminator); false when it does not fit
// or cannot be read.
bool Plat_CurrentDirectory(char *buf, size_t size);

// The dedicated server's text console on the process's standard input and output. Input never blocks:
// a terminal is switched to unbuffered input without echo (the engine echoes itself), a pipe or file is
// read as it comes, and its end means that nothing more will be typed.
bool Plat_ConsoleOpen();
void Plat_ConsoleClose();
// The next typed character (a line end arrives as 13, as from a console key), or -1 when none is waiting.
int Plat_ConsoleReadChar();
// True once the standard input has ended (or was never there) and every character of it was taken:
// nothing more will be typed into it.
bool Plat_ConsoleAtEnd();
void Plat_ConsoleWrite(const char *text, size_t length);

// An error box with an OK button. With no display the text goes to the standard error stream instead;
// it never waits for a person when nobody can answer.
void Plat_ShowErrorBox(const char *caption, const char *text);

void Plat_Sleep(int milliseconds);

// Window-system events. The video layer installs the handler that turns the backend's native event
// (platform code only knows its type) into the messages of the window procedure.
typedef int (*PlatEventHandler)(const void *nativeEvent); // 1 when it took the event
void Plat_SetEventHandler(PlatEventHandler handler);
enum PlatEventResult { PLAT_EVENT_NONE = 0, PLAT_EVENT_DISPATCHED = 1, PLAT_EVENT_QUIT = 2 };
// Takes one pending event, hands it to the handler and tells what it was; PLAT_EVENT_NONE when the
// queue is empty or no window system runs.
PlatEventResult Plat_DispatchNextEvent();
// Waits up to the given time for a window-system event; returns at once when none can arrive.
void Plat_WaitForEvent(int milliseconds);
