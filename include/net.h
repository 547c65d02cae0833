// Subsystem 3: network.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/net/.
#pragma once
#include "core.h"
#include "net/stubs.h"
