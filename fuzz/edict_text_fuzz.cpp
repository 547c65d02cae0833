// Edict text on arbitrary input: the map spawner (blocks, special keys, every value type, spawn
// functions) and the globals reader, against a fixed program with a field and global of each type.
#include "core.h"
#include "server.h"
#include "progasm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Setup assembles the program once, installs it as the server's progset and records the hunk mark.
// Each input then rolls the hunk back to that mark, gets a blank server state and a new edict
// array, and goes to one of two readers: a leading G selects the globals reader, anything else the
// map spawner. Fatal errors become exceptions through this hook, so a rejected text just ends its
// run.
void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}
void Quiet(const char *) {}

// A block with classname monster_x runs that function, which spawns a second entity while the
// spawner is still reading the text.
const char *kProgram = R"(
include "engine.qasm"
field float light_lev
field string targetname
field field aim
field function trig
field vector dest
field float alpha
global saved float count
global saved string label
global saved entity boss
global saved field aimglobal
global saved function hook = monster_x
builtin spawn = 14
function worldspawn() {
}
function monster_x() {
    local entity e
    call0 spawn
    store_ent retval, e
    address e, .health, $60
    storep_f 5, $60
}
)";

int mark;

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
    Cvar_RegisterVariable(&developer);
    Cvar_Set("developer", "1");
    svs.maxclients = 1;
    // The engine layout lives beside the assembler in the source tree.
    std::string here = __FILE__;
    // Keeps the slash, so /src/fuzz/a.cpp gives /src/fuzz/../tools/progs.
    std::string progsDir = here.substr(0, here.find_last_of('/') + 1) + "../tools/progs";
    progasm::Result r = progasm::Assemble(kProgram, {progsDir}, "fuzz.qasm");
    if (!r.ok || !PR_LoadProgsetFromMemory("progs.dat", r.bytes.data(), (int)r.bytes.size(), PR_SET_SERVER,
                                           PROG_LAYOUT_STANDARD))
        __builtin_trap();
    pr_edictfields = pr_sets[PR_SET_SERVER].entityfields;
    pr_edictstride = 4 * pr_edictfields;
    PR_ResolveExtensionFields();
    // Taken last, so what Setup put on the hunk survives the rollback before each input.
    mark = Hunk_LowMark();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Setup();
    Hunk_FreeToLowMark(mark);
    sv = ServerState{};
    ED_AllocateArray();
    // The world and one client slot are reserved: 1 + 1 = 2 edicts.
    sv.num_edicts = svs.maxclients + 1;
    sv.time = 1;
    // An exception can leave a program half run, so the call depth and local stack start again
    // from zero.
    pr_depth = pr_localstack_used = 0;
    PR_FreeLevelStrings();
    std::string text(reinterpret_cast<const char *>(data), size);
    try {
        if (!text.empty() && text[0] == 'G')
            ED_ParseGlobals(text.c_str() + 1);
        else
            ED_LoadFromFile(text.c_str());
    } catch (SysFatalException &) {
    } catch (HostErrorException &) {
    }
    return 0;
}
