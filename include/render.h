// Subsystem 4: renderer.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/render/.
#pragma once
#include "core.h"
#include "render/vid.h"
#include "render/texman.h"
#include "render/image.h"
#include "model/model.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/rmain.h"
#include "render/alias.h"
#include "render/md2.h"
#include "render/md3.h"
#include "render/sprite.h"
#include "render/hud.h"
#include "render/sky.h"
#include "render/warp.h"
