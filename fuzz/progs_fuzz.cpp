// The program loader on arbitrary bytes: every image it accepts is then run, function by function,
// so that whatever the checks let through meets the interpreter's own run-time checks.
#include "core.h"
#include "server.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}
void Quiet(const char *) {}

void Setup() {
    static bool done;
    if (done) return;
    done = true;
    static char empty[] = "";
    static char *argv[] = {empty, nullptr};
    COM_SetupArgs(argv, 1);
    static std::vector<byte> heap((size_t)128 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    sys_fatalHook = ThrowFatal;
    con_printHook = Quiet;
    svs.maxclients = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup();
    static int mark = Hunk_LowMark();
    Hunk_FreeToLowMark(mark);
    sv = ServerState{};
    pr_sets[PR_SET_SERVER] = ProgSet{};
    try {
        if (!PR_LoadProgsetFromMemory("progs.dat", data, (int)size, PR_SET_SERVER, PROG_LAYOUT_STANDARD))
            return 0;
    } catch (SysFatalException &) {
        return 0;
    }
    pr_edictfields = pr_sets[PR_SET_SERVER].entityfields;
    pr_edictstride = 4 * pr_edictfields;
    PR_ResolveExtensionFields();
    try {
        ED_AllocateArray(); // a huge field count does not fit the hunk: a fatal error, as at a spawn
    } catch (SysFatalException &) {
        return 0;
    }
    sv.num_edicts = 2;
    for (int f = 1; f < pr_numfunctions && f < 16; f++) {
        pr_globals[GLOBAL_SELF].i = pr_edictstride;
        try {
            PR_ExecuteProgram(f);
        } catch (HostErrorException &) {
        } catch (SysFatalException &) {
        }
    }
    return 0;
}
