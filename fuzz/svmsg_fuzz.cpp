// Feeds arbitrary bytes to the server-message parser. The first byte sets up the client: the sign-on
// stage (bits 0-2) and a scoreboard of (bits 3-7) players; the rest is one server message, held in
// storage of exactly its size so that any read past the end is caught. A bad message may end in a
// recoverable or fatal error, never in a read or write out of bounds.
#include "client.h"
#include "core.h"
#include "model/model.h"
#include "server.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}
void ThrowExit(int code) {
    throw SysExitException{code};
}
void Quiet(const char *) {}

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
    SZ_Allocate(&cls.message, CL_MESSAGE_SIZE);
    cls.message.allowoverflow = 1;
    // Each level the parser starts frees the hunk back to here.
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    host_hunklevel = Hunk_LowMark();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    Init();
    Host_FreeLevelMemory();
    if (mod_numknown > MAX_MOD_KNOWN / 2) Mod_ClearAll();
    memset(cl_entities, 0, sizeof cl_entities);
    cls.state = ca_connected;
    // Playback skips the keepalive drain, which needs a live connection.
    cls.demoplayback = 1;
    cls.demofile = nullptr;
    cls.signon = data[0] & 7;
    cl.maxclients = data[0] >> 3;
    if (cl.maxclients > MAX_SCOREBOARD) cl.maxclients = MAX_SCOREBOARD;
    if (cl.maxclients)
        cl.scores = static_cast<ScoreboardEntry *>(
            Hunk_AllocName(cl.maxclients * (int)sizeof(ScoreboardEntry), "scores"));
    cl.num_statics = 0;
    SZ_Clear(&cls.message);

    std::vector<byte> message(data + 1, data + size);
    sizebuf saved = net_message;
    net_message = sizebuf{};
    net_message.data = message.empty() ? nullptr : message.data();
    net_message.maxsize = (int)message.size();
    net_message.cursize = (int)message.size();
    try {
        CL_ParseServerMessage();
    } catch (const HostErrorException &) {
    } catch (const SysFatalException &) {
    } catch (const SysExitException &) {
    }
    host_inError = 0;
    net_message = saved;
    if (msg_readcount < 0 || msg_readcount > (int)message.size()) __builtin_trap();
    // Whatever the message did, the tables' counts stay inside the tables.
    if (cl.num_entities < 0 || cl.num_entities > MAX_EDICTS_CL) __builtin_trap();
    if (cl.num_statics < 0 || cl.num_statics > MAX_STATIC_ENTITIES) __builtin_trap();
    if (cl.viewentity < 0 || cl.viewentity >= MAX_EDICTS_CL) __builtin_trap();
    if (cl.maxclients < 0 || cl.maxclients > MAX_SCOREBOARD) __builtin_trap();
    // Stuffed text runs the way a frame would run it, so the buffer never stays full.
    Cbuf_RunQueued();
    return 0;
}
