// Reads arbitrary bytes as a location file, then expands them as a chat line: the parse stays inside
// the given length and the table, and the expansion inside its buffer, whatever the bytes.
#include "client.h"
#include "core.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}
void Quiet(const char *) {}

void Init() {
    static bool done;
    if (done) return;
    done = true;
    sys_fatalHook = ThrowFatal;
    static char empty[] = "";
    static char *argv[] = {empty, nullptr};
    COM_SetupArgs(argv, 1);
    static std::vector<byte> heap((size_t)16 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    con_printHook = Quiet;
    CL_ExtensionsStartup();
    Cvar_Set("cl_parsesay", "1");
    cls.state = ca_connected;
    cl.viewentity = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Init();
    if (size > 1 << 20) return 0;
    // A copy of exactly the input's size, so that any read past the end is caught.
    std::vector<char> text(data, data + size);
    CL_ClearLocations();
    int n = CL_ParseLocText(text.data(), (int)text.size());
    if (n < 0 || n > MAX_LOC_ENTRIES || n != cl_numlocs) __builtin_trap();
    for (int i = 0; i < n; i++)
        if (strnlen(cl_locs[i].name, MAX_LOC_NAME) >= MAX_LOC_NAME) __builtin_trap();

    std::string line(text.begin(), text.end());
    const char *out = CL_ParseMacroString(line.c_str());
    if (!out || strlen(out) >= MAX_MACRO_STRING) __builtin_trap();
    return 0;
}
