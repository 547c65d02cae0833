// Subsystem 7: audio.
// Umbrella header: the public face of the subsystem, one sub-header per module under include/audio/.
#pragma once
#include "core.h"
#include "audio/snd_win.h"
#include "audio/snd_mix.h"
#include "audio/snd_mem.h"
#include "audio/snd_dma.h"
#include "audio/music.h"
#include "audio/cdaudio.h"
