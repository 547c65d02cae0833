// Subsystem 5: effects.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/effects/.
#pragma once
#include "core.h"
#include "effects/haze.h"
#include "effects/particles.h"
#include "effects/corona.h"
#include "effects/fxspawn.h"
#include "effects/scripts.h"
#include "effects/fogzone.h"
#include "effects/terrain.h"
