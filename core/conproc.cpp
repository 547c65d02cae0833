// The dedicated-console bridge. A console front end hands over a shared section and two events on the
// command line; the worker waits for a request, maps the section, serves the one request in it and
// signals back. The worker reaches only the section and the console, never engine state, so the engine
// takes no locks.
#include "core.h"
#include "platform/plat_bridge.h"
#include "platform/plat_sys.h"

#include <cctype>
#include <cstring>
#include <system_error>
#include <thread>

const PlatConsoleDevice *conbridge_console;

static int bridge_section;
static int bridge_requestEvent;
static int bridge_replyEvent;
static int bridge_doneEvent = -1;
// Never destroyed: a thread still running when static destructors run would end the process.
static std::thread *bridge_worker;

static uint32_t GetWord(const byte *block, int index) {
    const byte *p = block + 4 * index;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void PutWord(byte *block, int index, uint32_t value) {
    byte *p = block + 4 * index;
    p[0] = (byte)value;
    p[1] = (byte)(value >> 8);
    p[2] = (byte)(value >> 16);
    p[3] = (byte)(value >> 24);
}

void ConBridge_Start(int hFile, int hParent, int hChild) {
    if (!hFile || !hParent || !hChild) return;
    bridge_section = hFile;
    bridge_requestEvent = hParent;
    bridge_replyEvent = hChild;

    bridge_doneEvent = PlatBridge_CreateEvent();
    if (bridge_doneEvent < 0) {
        Con_PrintNoRedraw("Couldn't create heventDone\n");
        return;
    }
    if (!conbridge_console) conbridge_console = PlatConsole_Device();
    try {
        bridge_worker = new std::thread(ConBridge_Worker);
    } catch (const std::system_error &) {
        PlatBridge_CloseEvent(bridge_doneEvent);
        bridge_doneEvent = -1;
        Con_PrintNoRedraw("Couldn't create ZHOST thread\n");
        return;
    }
    ConBridge_SetScreenRows(25, CONBRIDGE_COLUMNS, conbridge_console);
}

void ConBridge_Worker() {
    for (;;) {
        if (PlatBridge_WaitEither(bridge_requestEvent, bridge_doneEvent, -1) != 0) return;
        void *data = nullptr;
        size_t size = 0;
        if (!PlatBridge_MapSection(bridge_section, &data, &size)) {
            // Straight to the dedicated console: the console ring belongs to the main thread.
            static const char message[] = "Invalid hfileBuffer\n";
            Plat_ConsoleWrite(message, sizeof message - 1);
            return;
        }
        ConBridge_Serve((byte *)data, size, conbridge_console);
        PlatBridge_UnmapSection(data, size);
        PlatBridge_SignalEvent(bridge_replyEvent);
    }
}

void ConBridge_Serve(byte *block, size_t size, const PlatConsoleDevice *console) {
    if (size < 4) return;
    uint32_t result = 0;
    switch (GetWord(block, 0)) {
    case CCOM_WRITE_TEXT: result = (uint32_t)ConBridge_TypeText((char *)block + 4, size - 4, console); break;
    case CCOM_GET_TEXT: {
        if (size < 12) break;
        int64_t first = (int32_t)GetWord(block, 1), last = (int32_t)GetWord(block, 2);
        if (first < 0 || last < first) break;
        // The answer and its NUL must fit the section, whatever lines were asked for.
        int64_t count = (last - first + 1) * CONBRIDGE_COLUMNS;
        if (count > (int64_t)size - 5) break;
        int read = 0;
        result = (uint32_t)console->readOutput((int)first, (char *)block + 4, (int)count, &read);
        if (read < 0 || read > count) read = 0;
        block[4 + read] = 0;
        break;
    }
    case CCOM_GET_SCR_LINES: {
        if (size < 8) break;
        PlatConsoleInfo info;
        if (!console->getInfo(&info)) break;
        PutWord(block, 1, (uint32_t)info.bufferRows);
        result = 1;
        break;
    }
    case CCOM_SET_SCR_LINES:
        if (size < 8) break;
        result = (uint32_t)ConBridge_SetScreenRows((int32_t)GetWord(block, 1), CONBRIDGE_COLUMNS, console);
        break;
    default: return; // unanswered: word 0 keeps the request
    }
    PutWord(block, 0, result);
}

int ConBridge_TypeText(char *text, size_t room, const PlatConsoleDevice *console) {
    for (size_t i = 0; i < room && text[i]; i++) {
        if (text[i] == '\n') text[i] = '\r';
        unsigned char c = (unsigned char)text[i];
        int upper = toupper(c);
        int scan;
        if (c == '\r')
            scan = 28;
        else if (upper >= 'A' && upper <= 'Z')
            scan = upper - 35;
        else if (c >= '0' && c <= '9')
            scan = c - 46;
        else
            scan = c;
        uint32_t controlKeys = (c >= 'A' && c <= 'Z') ? 0x80 : 0;
        PlatConsoleKeyEvent events[2] = {{1, 1, upper, scan, (char)c, controlKeys},
                                         {0, 1, upper, scan, (char)c, controlKeys}};
        console->writeInput(events, 2);
    }
    return 1;
}

int ConBridge_SetScreenRows(int rows, int columns, const PlatConsoleDevice *console) {
    PlatConsoleInfo info;
    if (!console->getInfo(&info)) return 0;
    if (rows > info.maxWindowRows) rows = info.maxWindowRows;
    if (columns > info.maxWindowColumns) columns = info.maxWindowColumns;

    // The window must always fit inside the buffer: a shrinking side changes the window first, a
    // growing side the buffer first.
    int ok = 1;
    if (rows < info.bufferRows) {
        ok &= console->setWindowSize(rows, info.windowColumns) ? 1 : 0;
        ok &= console->setBufferSize(rows, info.bufferColumns) ? 1 : 0;
    } else if (rows > info.bufferRows) {
        ok &= console->setBufferSize(rows, info.bufferColumns) ? 1 : 0;
        ok &= console->setWindowSize(rows, info.windowColumns) ? 1 : 0;
    }
    if (columns < info.bufferColumns) {
        ok &= console->setWindowSize(rows, columns) ? 1 : 0;
        ok &= console->setBufferSize(rows, columns) ? 1 : 0;
    } else if (columns > info.bufferColumns) {
        ok &= console->setBufferSize(rows, columns) ? 1 : 0;
        ok &= console->setWindowSize(rows, columns) ? 1 : 0;
    }
    return ok;
}

void ConBridge_SignalDone() {
    if (bridge_doneEvent < 0) return;
    PlatBridge_SignalEvent(bridge_doneEvent);
    if (bridge_worker && bridge_worker->joinable()) bridge_worker->join();
    delete bridge_worker;
    bridge_worker = nullptr;
    PlatBridge_CloseEvent(bridge_doneEvent);
    bridge_doneEvent = -1;
}

int ConBridge_Running() {
    return bridge_worker != nullptr;
}
