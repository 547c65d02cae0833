// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "core.h"
#include "server.h"

void ConBridge_Start(int, int, int) {
    // stub: the bridge to an external console front end is missing; without it there is no bridge
}

void ConBridge_SignalDone() {
    // stub: no bridge runs, so there is no done event to signal
}
