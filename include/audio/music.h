// Background music: tracker modules from the game directory's "soundtrack" folder, played by the
// module library through our own output driver, which streams the mix into a ring of its own.
#pragma once
#include "core.h"

struct PlatSoundDriver;

// The device the music driver writes to: the platform's music ring unless a test set another.
extern const PlatSoundDriver *music_device;

enum { MUSIC_RING_CHUNKS = 32 };

// The driver's ring, for the sound information and tests.
struct MusicRing {
    int size;   // bytes
    int half;   // size / 2
    int chunk;  // bytes per second / 50
    int offset; // next write, bytes from the ring's start
};
extern MusicRing music_ring;
extern int music_playing; // a module is current (loaded; it may have stopped)

void S_MusicStartup();  // the library, its loaders and our driver; once, from the sound start-up
void S_MusicUpdate();   // per mixing step: keeps the module playing, restarts one that stopped
void S_MusicStop();     // stops the current module (the next step restarts it)
void S_MusicShutdown(); // frees the module and ends the library

void S_PlayMod_f();
void S_StopMod_f();
void S_ResetMod_f();
void S_SetModVolume_f();

// The library's settings.
void MD_SetMode(uint16_t mode);
void MD_SetMixFreq(uint16_t rate);
void MD_SetVolume(int volume); // its low 8 bits are stored
int MD_GetErrno();
