// Shared set-up of the VM tests: memory, commands, console capture, fatal errors as exceptions, and
// programs assembled from text into a program set with a fresh edict array.
#pragma once
#include "engine_env.h"
#include "core.h"
#include "client.h"
#include "server.h"
#include "progasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vmenv {

using testsupport::Output;
using testsupport::Sink;
using testsupport::ThrowFatal;

inline const std::string kProgsDir = SARDOVIN_SOURCE_DIR "/tools/progs";

inline void SetArgs() {
    static char empty[] = "";
    static char *argv[] = {empty, nullptr};
    COM_SetupArgs(argv, 1);
}

// Once per process: memory, commands, console and the VM's registrations; then every call starts a
// clean level (a fresh hunk above the start-up mark, no server running, empty sets).
inline void Init() {
    static bool done;
    static int mark;
    if (!done) {
        done = true;
        sys_fatalHook = ThrowFatal;
        SetArgs();
        static std::vector<byte> heap((size_t)96 << 20);
        Memory_Init(heap.data(), (int)heap.size());
        Cbuf_Init();
        Cmd_Setup();
        for (Cvar *v : {&developer, &deathmatch, &coop, &temp1, &temp2, &mod_turbo, &skill})
            Cvar_RegisterVariable(v);
        Con_Setup();
        Cvar_InitCommands();
        PR_Startup();
        mark = Hunk_LowMark();
    }
    Hunk_FreeToLowMark(mark);
    con_printHook = Sink;
    sv = ServerState{};
    svs.maxclients = 1;
    current_skill = 1;
    for (auto &set : pr_sets)
        set = ProgSet{};
    pr_depth = pr_localstack_used = 0;
    pr_xfunction = nullptr;
    progs = nullptr;
    pr_globals = nullptr;
    pr_numfunctions = 0;
    pr_stringsize = 0;
    pr_edictwords = nullptr;
    pr_edictbytes = 0;
    pr_activeset = PR_SET_SERVER;
    Cvar_Set("developer", "0");
    Cvar_Set("deathmatch", "0");
    Cvar_Set("mod_turbo", "0");
    Output().clear();
}

// Program text with the engine layout included first.
inline std::vector<uint8_t> Assemble(const std::string &text) {
    progasm::Result r = progasm::Assemble("include \"engine.qasm\"\n" + text, {kProgsDir}, "test.qasm");
    EXPECT_TRUE(r.ok) << r.error;
    return r.bytes;
}

// Loads program bytes into a set; returns the edict size (0 when refused).
inline int LoadBytes(const std::vector<uint8_t> &bytes, int set = PR_SET_SERVER,
                     const char *name = "progs.dat") {
    return PR_LoadProgsetFromMemory(name, bytes.data(), (int)bytes.size(), set, PROG_LAYOUT_STANDARD);
}

// Loads a server program and gives it an edict array with the world and one client slot in use.
inline void LoadServer(const std::string &text) {
    auto bytes = Assemble(text);
    ASSERT_GT(LoadBytes(bytes), 0) << Output();
    pr_edictfields = pr_sets[PR_SET_SERVER].entityfields;
    pr_edictstride = 4 * pr_edictfields;
    PR_ResolveExtensionFields();
    ED_AllocateArray();
    sv.num_edicts = svs.maxclients + 1;
    static byte signon[32768];
    sv.signon.data = signon;
    sv.signon.maxsize = sizeof signon;
    sv.signon.cursize = 0;
    Output().clear();
}

inline int FunctionIndex(const char *name) {
    ProgFunction *f = PR_FindFunctionByName(name);
    EXPECT_TRUE(f) << name;
    return f ? (int)(f - pr_functions) : 0;
}

// Runs a function by name; returns the host error's message ("" when it ran to its end).
inline std::string RunFunction(const char *name) {
    try {
        PR_ExecuteProgram(FunctionIndex(name));
    } catch (HostErrorException &e) {
        return e.message;
    }
    return "";
}

inline PrWord *Global(const char *name) {
    ProgDef *d = PR_FindGlobalDef(name);
    EXPECT_TRUE(d) << name;
    static PrWord none;
    return d ? &pr_globals[d->ofs] : &none;
}
inline int FieldWord(const char *name) {
    ProgDef *d = PR_FindFieldDef(name);
    EXPECT_TRUE(d) << name;
    return d ? d->ofs : 0;
}

inline std::string Fatal(const std::function<void()> &fn) {
    try {
        fn();
    } catch (SysFatalException &e) {
        return e.message;
    }
    return "<no fatal error>";
}

} // namespace vmenv
