// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "core.h"
#include "server.h"
