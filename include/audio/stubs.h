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

