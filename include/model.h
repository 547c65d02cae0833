// Subsystem 8: models.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/model/.
// The records of maps and models and their loaders, which both the server and the renderer read.
#pragma once
#include "core.h"
#include "model/model.h"
#include "model/alias.h"
#include "model/md2.h"
#include "model/md3.h"
#include "model/sprite.h"
