// Feeds arbitrary shared blocks to the console bridge's request server: the block is the input, in a
// buffer of exactly its size, so any read or write past the section shows. The console behind it is a
// 300-line screen that takes every size change the system would.
#include "core.h"
#include "../platform/plat_bridge.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int rows = 300, columns = 80, windowRows = 25, windowColumns = 80;

int WriteInput(const PlatConsoleKeyEvent *events, int count) {
    for (int i = 0; i < count; i++)
        if (events[i].character == '\n') abort(); // newlines are typed as carriage returns
    return 1;
}
int ReadOutput(int row, char *out, int count, int *read) {
    *read = 0;
    if (row < 0 || row >= rows || count < 0) return 0;
    int64_t total = (int64_t)(rows - row) * columns;
    int n = count < total ? count : (int)total;
    memset(out, 'q', (size_t)n);
    *read = n;
    return 1;
}
int GetInfo(PlatConsoleInfo *info) {
    *info = {rows, columns, windowRows, windowColumns, 100, 200};
    return 1;
}
int SetBuffer(int r, int c) {
    if (r < windowRows || c < windowColumns || r > 1000 || c > 200) return 0;
    rows = r, columns = c;
    return 1;
}
int SetWindow(int r, int c) {
    if (r < 1 || c < 1 || r > rows || c > columns || r > 100 || c > 200) return 0;
    windowRows = r, windowColumns = c;
    return 1;
}
const PlatConsoleDevice console = {WriteInput, ReadOutput, GetInfo, SetBuffer, SetWindow};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<byte> block(data, data + size);
    ConBridge_Serve(block.data(), block.size(), &console);
    if (windowRows > rows || windowColumns > columns) abort();
    return 0;
}
