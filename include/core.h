// Subsystem 1: engine core and host.
#pragma once
#include "core/types.h"
#include "core/sys.h"
#include "core/host.h"
#include "core/zone.h"
#include "core/cvar.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/msg.h"
#include "core/common.h"
#include "core/files.h"
#include "core/wad.h"
#include "core/mathlib.h"
