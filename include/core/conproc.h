// The dedicated-console bridge: an external console front end types into the dedicated server's
// console, reads its screen lines and gets or sets its height through a shared block, served by one
// worker thread that touches no engine state.
#pragma once
#include "core/types.h"
#include <cstddef>

struct PlatConsoleDevice;

// Requests in word 0 of the shared block.
enum {
    CCOM_WRITE_TEXT = 2, // from byte 4: a NUL-terminated text to type
    CCOM_GET_TEXT = 3,   // words 1, 2: first and last screen line; answer from byte 4
    CCOM_GET_SCR_LINES = 4,
    CCOM_SET_SCR_LINES = 5,
};
constexpr int CONBRIDGE_COLUMNS = 80;

// The console the bridge drives; null until the bridge starts and takes the platform's (tests install
// a fake).
extern const PlatConsoleDevice *conbridge_console;

void ConBridge_Start(int hFile, int hParent, int hChild);
void ConBridge_Worker();
// Types the text (at most room bytes, up to its NUL) into the console's input; newlines become
// carriage returns in the text itself.
int ConBridge_TypeText(char *text, size_t room, const PlatConsoleDevice *console);
int ConBridge_SetScreenRows(int rows, int columns, const PlatConsoleDevice *console);
// Serves the request in a mapped block of size bytes, writing the result into it.
void ConBridge_Serve(byte *block, size_t size, const PlatConsoleDevice *console);
// Ends the worker: the orderly exit and the fatal-error path.
void ConBridge_SignalDone();
int ConBridge_Running();
