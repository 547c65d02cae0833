// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "audio.h"

int CDAudio_Init() { // stub: CD audio reports the device absent
    return -1;
}
void CDAudio_Poll() {}              // stub: CD audio
void CDAudio_Shutdown() {}          // stub: no device to close
void CDAudio_PlayTrack(int, int) {} // stub: CD audio
void S_MusicStartup() {}            // stub: the module player and its output driver
void S_MusicUpdate() {}             // stub: the module player
void S_MusicStop() {}               // stub: the module player
void S_MusicShutdown() {}           // stub: the module player
void S_PlayMod_f() {}               // stub: the module player
void S_StopMod_f() {}               // stub: the module player
void S_ResetMod_f() {}              // stub: the module player
void S_SetModVolume_f() {}          // stub: the module player
