// Functions whose module is not built yet: each does the least that keeps callers correct.
#include "audio.h"

int CDAudio_Init() { // stub: CD audio reports the device absent
    return -1;
}
void CDAudio_Poll() {}              // stub: CD audio
void CDAudio_Shutdown() {}          // stub: no device to close
void CDAudio_PlayTrack(int, int) {} // stub: CD audio
