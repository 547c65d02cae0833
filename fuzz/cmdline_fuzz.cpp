// Runs arbitrary text through the command buffer with the standard commands, the scripting
// commands and the console registered: cutting, splitting, aliases that feed themselves, the cvar
// stores and the console ring must never crash or hang. Every input starts from the registry as
// it was after start-up, so memory stays bounded however many inputs run.
#include "client.h"
#include "core.h"
#include "server.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "scratch_dir.h"

namespace {

// A text that feeds itself runs the buffer's whole cap of lines in every frame; under the fuzzer's
// instrumentation a line costs tens of microseconds, so the cap here is lower: text feeding itself
// still meets it (and its reset) in every frame.
enum { INPUT_LIMIT = 1024, FRAMES = 6, LINES_PER_RUN = 64 };

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

Cvar *startupCvars;

void Setup() {
    static std::vector<std::string> words = {"", "-zone", "4096"};
    static std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    COM_SetupArgs(argv.data(), (int)argv.size());
    sys_fatalHook = ThrowFatal;
    static std::vector<byte> heap((size_t)24 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    Cvar_RegisterVariable(&developer);
    Cvar_RegisterVariable(&deathmatch);
    Cvar_RegisterVariable(&coop);
    Cvar_RegisterVariable(&temp1);
    Cvar_RegisterVariable(&temp2);
    Con_Setup();
    Cvar_InitCommands();
    cbuf_maxLinesPerRun = LINES_PER_RUN;
    // condump writes into the game directory: keep it in a directory of its own.
    snprintf(com_gamedir, sizeof com_gamedir, "%s", FuzzScratchDir("cmdline_fuzz").c_str());
    startupCvars = cvar_vars;
}

// Forgets the cvars the input created and every link into them.
void ResetRegistry() {
    while (cvar_vars && cvar_vars != startupCvars) {
        Cvar *var = cvar_vars;
        cvar_vars = var->next;
        Z_Free((void *)var->name);
        Z_Free((void *)var->string);
        Z_Free(var);
    }
    for (Cvar *var = cvar_vars; var; var = var->next)
        var->link = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready;
    if (!ready) {
        ready = true;
        Setup();
    }
    if (size > INPUT_LIMIT) size = INPUT_LIMIT;
    std::string text((const char *)data, size);
    text = text.c_str(); // the buffer takes NUL-terminated text
    try {
        Cbuf_AddText(text.c_str());
        for (int frame = 0; frame < FRAMES; frame++)
            Cbuf_RunQueued();
        // Whatever keeps feeding itself stops being found, and the rest drains.
        Cmd_ExecuteText(src_command, "unaliasall");
        for (int frame = 0; frame < FRAMES; frame++)
            Cbuf_RunQueued();
    } catch (const SysFatalException &e) {
        fprintf(stderr, "fatal error from console text: %s\n", e.message.c_str());
        abort();
    }
    key_dest = 0;
    ResetRegistry();
    return 0;
}
