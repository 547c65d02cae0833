// Subsystem 2: game-logic VM and server.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/server/.
#pragma once
#include "core.h"
#include "server/server.h"
#include "server/progs.h"
#include "server/world.h"
#include "server/sv_main.h"
#include "server/pr_ext.h"
#include "server/sv_engclass.h"
#include "server/sv_move.h"
