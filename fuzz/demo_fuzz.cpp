// Plays arbitrary bytes as a demo file: the header line, the blocks and the server messages inside
// them go through playdemo, CL_GetMessage and the parser, one block per host frame, for at most a
// bounded number of frames. A bad file ends in an error, never in an access out of bounds or a hang.
#include "client.h"
#include "core.h"
#include "net.h"
#include "model/model.h"
#include "server.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>
#include "scratch_dir.h"

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}
void ThrowExit(int code) {
    throw SysExitException{code};
}
void Quiet(const char *) {}

std::string dir;

void Init() {
    static bool done;
    if (done) return;
    done = true;
    sys_fatalHook = ThrowFatal;
    sys_exitHook = ThrowExit;
    static char empty[] = "";
    static char *argv[] = {empty, nullptr};
    COM_SetupArgs(argv, 1);
    static std::vector<byte> heap((size_t)64 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    con_printHook = Quiet;
    SZ_Allocate(&net_message, NET_MAXMESSAGE);
    dir = FuzzScratchDir("demo_fuzz");
    COM_AddSearchDirectory(dir.c_str());
    CL_Startup();
    cls.message.allowoverflow = 1;
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Init();
    if (mod_numknown > MAX_MOD_KNOWN / 2) Mod_ClearAll();
    std::string path = dir + "/f.dem";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    cls.state = ca_disconnected;
    cls.signon = 0;
    try {
        Cmd_ExecuteText(src_command, "playdemo f");
        for (int frame = 0; frame < 256 && cls.demoplayback; frame++) {
            int r = CL_GetMessage();
            if (r == 0) {
                host_framecount++;
                cl.time = cl.mtime[0] + 0.05;
                continue;
            }
            CL_ParseServerMessage();
        }
    } catch (const HostErrorException &) {
    } catch (const SysFatalException &) {
    } catch (const SysExitException &) {
    }
    host_inError = 0;
    try {
        CL_DropConnection();
    } catch (const HostErrorException &) {
    } catch (const SysFatalException &) {
    }
    if (cls.demofile) {
        fclose(cls.demofile);
        cls.demofile = nullptr;
    }
    cls.demoplayback = cls.demorecording = cls.timedemo = 0;
    if (cl.num_entities < 0 || cl.num_entities > MAX_EDICTS_CL) __builtin_trap();
    // Stuffed text runs the way a frame would run it, so the buffer never stays full.
    Cbuf_RunQueued();
    return 0;
}
