// Shared set-up of the command, cvar and console tests: memory, the command table with the
// scripting commands, the host cvars they touch, the console, and a sink for the console text.
#pragma once
#include "engine_env.h"
#include "client.h"
#include "core.h"
#include "server.h"
#include <cstring>
#include <string>
#include <vector>

namespace scriptenv {

using testsupport::Output;
using testsupport::SetArgs;
using testsupport::Sink;
using testsupport::ThrowFatal;

// Runs once per process; every test then starts with an empty queue, no aliases and a clean sink.
inline void Init() {
    static bool done;
    if (!done) {
        done = true;
        sys_fatalHook = ThrowFatal;
        SetArgs({});
        static std::vector<byte> heap((size_t)32 << 20);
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
    }
    con_printHook = Sink;
    for (int i = 0; i < 64; i++)
        Cbuf_RunQueued();
    Cmd_ExecuteText(src_command, "unaliasall");
    Output().clear();
}

// Queues text, runs one frame of the buffer and returns what it printed.
inline std::string Exec(const std::string &text) {
    Output().clear();
    Cbuf_AddText(text.c_str());
    Cbuf_RunQueued();
    return Output();
}

inline std::string Value(const char *name) {
    Cvar *var = Cvar_Find(name);
    return var ? var->string : "<missing>";
}

} // namespace scriptenv
