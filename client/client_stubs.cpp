// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "client.h"
#include "render.h"



