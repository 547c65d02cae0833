// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "audio.h"

void S_SoundStartup() {} // stub: sound output and the sound core
void S_UpdateListener(const vec3_t, const vec3_t, const vec3_t, const vec3_t) {} // stub: mixing
void S_CloseSound() {}   // stub: no device to close
int CDAudio_Init() {     // stub: CD audio reports the device absent
    return -1;
}
void CDAudio_Poll() {}     // stub: CD audio
void CDAudio_Shutdown() {} // stub: no device to close
void S_LocalSound(const char *) {} // stub: the sound core
sfx_t *S_FindAndCache(const char *) { return nullptr; }                       // stub: the sound core
void S_StartChannelSound(int, int, sfx_t *, const vec3_t, float, float) {} // stub: the sound core
void S_StopEntitySound(int, int) {}                            // stub: the sound core
void S_AddStaticSound(sfx_t *, const vec3_t, int, int) {}      // stub: the sound core
void S_StopEverything(int) {}                                  // stub: the sound core
void CDAudio_PlayTrack(int, int) {}                            // stub: CD audio
void S_ClearBuffer() {} // stub: the sound core
void S_MixToDevice() {} // stub: the mixer
