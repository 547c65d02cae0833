// The platform layer: every service the engine needs from the operating system, named for what
// the engine asks. Only files under platform/ include SDL or POSIX headers.
#pragma once
#include "platform/plat_sys.h"
#include "platform/plat_net.h"
#include "platform/plat_files.h"
#include "platform/plat_video.h"
#include "platform/plat_input.h"
#include "platform/plat_sound.h"
#include "platform/plat_cdaudio.h"
#include "platform/plat_ipx.h"
#include "platform/plat_bridge.h"
