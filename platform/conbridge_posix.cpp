// The dedicated-console bridge's system side on POSIX: inherited descriptors for the shared section
// (mapped with mmap) and the events (eventfd), and a console that keeps what it shows in a screen
// buffer and takes typed key events, as a console front end expects of a text console. The bridge
// worker and the main thread both reach the console, so its state sits behind one lock, the way the
// system serialises a console's event queue.
#include "platform/plat_bridge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool PlatBridge_MapSection(int section, void **data, size_t *size) {
    struct stat st;
    if (section < 0 || fstat(section, &st) != 0 || st.st_size <= 0) return false;
    void *p = mmap(nullptr, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, section, 0);
    if (p == MAP_FAILED) return false;
    *data = p;
    *size = (size_t)st.st_size;
    return true;
}

void PlatBridge_UnmapSection(void *data, size_t size) {
    if (data) munmap(data, size);
}

int PlatBridge_CreateEvent() {
    return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void PlatBridge_CloseEvent(int event) {
    if (event >= 0) close(event);
}

bool PlatBridge_SignalEvent(int event) {
    uint64_t one = 1;
    for (;;) {
        ssize_t n = write(event, &one, sizeof one);
        if (n == (ssize_t)sizeof one) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

static void ResetEvent(int event) {
    uint64_t value;
    while (read(event, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int PlatBridge_WaitEither(int first, int second, int timeoutMs) {
    pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        for (int i = 0; i < 2; i++) {
            if (fds[i].revents & (POLLERR | POLLNVAL)) return -1;
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                ResetEvent(fds[i].fd);
                return i;
            }
        }
    }
}

int PlatBridge_CreateSection(size_t size) {
    int fd = memfd_create("sardovin-console", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (ftruncate(fd, (off_t)size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void PlatBridge_CloseSection(int section) {
    if (section >= 0) close(section);
}

// ---- the console's screen buffer and input queue ----

namespace {

constexpr int MAX_WINDOW_ROWS = 100;
constexpr int MAX_WINDOW_COLUMNS = 200;
constexpr int MAX_BUFFER_ROWS = 1000;

struct Screen {
    std::mutex lock;
    int rows = 300, columns = 80;            // a fresh console's buffer
    int windowRows = 25, windowColumns = 80; // and its window
    int row = 0, column = 0;                 // the cursor
    std::vector<char> cells = std::vector<char>(300 * 80, ' ');
    std::deque<PlatConsoleKeyEvent> input;
};

Screen &TheScreen() {
    static Screen s;
    return s;
}

// Output is kept only once someone asks for the console this way; until then writing costs nothing.
std::atomic<bool> screenInUse;

void NewLine(Screen &s) {
    s.column = 0;
    if (++s.row < s.rows) return;
    s.row = s.rows - 1;
    std::move(s.cells.begin() + s.columns, s.cells.end(), s.cells.begin());
    std::fill(s.cells.end() - s.columns, s.cells.end(), ' ');
}

int WriteInput(const PlatConsoleKeyEvent *events, int count) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> g(s.lock);
    s.input.insert(s.input.end(), events, events + count);
    return 1;
}

int ReadOutput(int row, char *out, int count, int *read) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> g(s.lock);
    *read = 0;
    if (row < 0 || row >= s.rows || count < 0) return 0;
    size_t start = (size_t)row * (size_t)s.columns;
    size_t n = std::min((size_t)count, s.cells.size() - start);
    memcpy(out, s.cells.data() + start, n);
    *read = (int)n;
    return 1;
}

int GetInfo(PlatConsoleInfo *info) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> g(s.lock);
    *info = {s.rows, s.columns, s.windowRows, s.windowColumns, MAX_WINDOW_ROWS, MAX_WINDOW_COLUMNS};
    return 1;
}

int SetBufferSize(int rows, int columns) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> g(s.lock);
    if (rows < s.windowRows || columns < s.windowColumns || rows > MAX_BUFFER_ROWS ||
        columns > MAX_WINDOW_COLUMNS)
        return 0;
    std::vector<char> cells((size_t)rows * (size_t)columns, ' ');
    for (int r = 0; r < std::min(rows, s.rows); r++)
        memcpy(&cells[(size_t)r * columns], &s.cells[(size_t)r * s.columns],
               (size_t)std::min(columns, s.columns));
    s.cells.swap(cells);
    s.rows = rows;
    s.columns = columns;
    s.row = std::min(s.row, rows - 1);
    s.column = std::min(s.column, columns - 1);
    return 1;
}

int SetWindowSize(int rows, int columns) {
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> g(s.lock);
    if (rows < 1 || columns < 1 || rows > s.rows || columns > s.columns || rows > MAX_WINDOW_ROWS ||
        columns > MAX_WINDOW_COLUMNS)
        return 0;
    s.windowRows = rows;
    s.windowColumns = columns;
    return 1;
}

} // namespace

const PlatConsoleDevice *PlatConsole_Device() {
    static const PlatConsoleDevice device = {WriteInput, ReadOutput, GetInfo, SetBufferSize, SetWindowSize};
    screenInUse = true;
    return &device;
}

int PlatConsole_TakeTypedChar() {
    if (!screenInUse) return -1;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> g(s.lock);
    while (!s.input.empty()) {
        PlatConsoleKeyEvent e = s.input.front();
        s.input.pop_front();
        // A key press and its release arrive as two events; the character counts once, on release.
        if (!e.keyDown) return (unsigned char)e.character;
    }
    return -1;
}

void PlatConsole_RecordOutput(const char *text, size_t length) {
    if (!screenInUse) return;
    Screen &s = TheScreen();
    std::lock_guard<std::mutex> g(s.lock);
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\r') {
            s.column = 0;
        } else if (c == '\n') {
            NewLine(s);
        } else if (c == '\b') {
            if (s.column > 0) s.column--;
        } else if (c >= 32) {
            s.cells[(size_t)s.row * s.columns + s.column] = (char)c;
            if (++s.column == s.columns) NewLine(s);
        }
    }
}
