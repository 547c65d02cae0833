// Declarations of functions whose module is not built yet; their bodies are in audio/audio_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// Start-up, frame and shutdown entries the host calls.
int CDAudio_Init();
void CDAudio_Poll();
void CDAudio_Shutdown();
// The client's CD tracks.
void CDAudio_PlayTrack(int track, int looping);

// Music: the module player and its output driver. The sound core starts the library (driver,
// loaders, 44100 Hz, 16-bit stereo software mixing with interpolation; a failure prints
// "Could not initialize mikmod, reason: %s\n"), steps it every mixing step (the restart of an ended
// module included), stops the current module and, at shutdown, frees it and ends the library.
void S_MusicStartup();
void S_MusicUpdate();
void S_MusicStop();
void S_MusicShutdown();
void S_PlayMod_f();
void S_StopMod_f();
void S_ResetMod_f();
void S_SetModVolume_f();
