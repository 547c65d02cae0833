// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "net.h"

// The one incoming message buffer; the network layer owns it.
sizebuf net_message;
