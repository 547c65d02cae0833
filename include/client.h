// Subsystem 6: client and user interface.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/client/.
#pragma once
#include "core.h"
#include "client/client.h"
#include "client/cl_parse.h"
#include "client/cl_input.h"
#include "client/cl_demo.h"
#include "client/cl_main.h"
#include "client/cl_tent.h"
#include "client/cl_relink.h"
#include "client/menu.h"
#include "client/keys.h"
#include "client/input.h"
#include "client/view.h"
#include "client/chase.h"
#include "client/sbar.h"
#include "client/menu_overlay.h"
#include "client/stubs.h"
