// Declarations of functions whose module is not built yet; their bodies are in audio/audio_stubs.cpp.
// A module that is built moves its declarations to its own header and its bodies out of the stub file.
#pragma once
#include "core.h"

// Start-up, frame and shutdown entries the host calls.
void S_SoundStartup();
void S_UpdateListener(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up);
void S_CloseSound();
int CDAudio_Init();
void CDAudio_Poll();
void CDAudio_Shutdown();
void S_LocalSound(const char *name);

// Sound effects by name and positioned sounds (the server's physics plays impact sounds).
struct sfx_t;
sfx_t *S_FindAndCache(const char *name);

// Sounds started by the server's local path: the client's sound of a precache index and the start.
struct sfx_t;
void S_StartChannelSound(int entchannel, int entnum, sfx_t *sfx, const vec3_t origin, float volume,
                         float attenuation);
// The client's sound calls: stopping one entity's sound, static sounds, stopping everything, CD tracks.
void S_StopEntitySound(int entnum, int entchannel);
void S_AddStaticSound(sfx_t *sfx, const vec3_t origin, int volume, int attenuation);
void S_StopEverything(int clear);
void CDAudio_PlayTrack(int track, int looping);
void S_ClearBuffer();
void S_MixToDevice(); // mixes ahead while the frame is long
