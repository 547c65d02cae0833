// Subsystem 3: network.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/net/.
#pragma once
#include "core.h"
#include "net/net.h"
#include "net/net_loop.h"
#include "net/net_dgrm.h"
#include "net/net_udp.h"
#include "net/net_ipx.h"
