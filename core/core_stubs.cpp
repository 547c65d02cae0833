// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "core.h"
#include "server.h"

void Host_ShutdownServer(int) {
    // stub: flush of reliable messages, disconnect to every client and client removal are missing
    if (!sv.active) return;
    sv.active = 0;
}

void ConBridge_Start(int, int, int) {
    // stub: the bridge to an external console front end is missing; without it there is no bridge
}

void ConBridge_SignalDone() {
    // stub: no bridge runs, so there is no done event to signal
}

void SV_PrintToAll(const char *, ...) {
    // stub: the print message to every active, spawned client is missing
}
