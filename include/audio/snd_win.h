// The sound output: one circular sample buffer that the device plays continuously, its play
// position, and the block feeding of the queued output.
#pragma once
#include "core/types.h"

// The description of the output buffer that the mixer and the sound core read.
struct SoundDma {
    int gamealive;
    int soundalive;
    int splitbuffer;
    int channels; // 1 or 2
    int samples;  // mono samples in the whole buffer, channels counted separately
    int submission_chunk;
    int samplepos;
    int samplebits; // 8 or 16
    int speed;      // Hz
    byte *buffer;
};

// The device the output drives; the platform's own unless a test installed a fake one.
struct PlatSoundDriver;
extern const PlatSoundDriver *snd_driver;

enum {
    SND_RING_BYTES = 65536, // the looping buffer of the ring output
    SND_WAV_BLOCKS = 64,    // queued output: blocks of the wave memory
    SND_WAV_BLOCK_BYTES = 1024,
    SND_WAV_BUFFER_BYTES = SND_WAV_BLOCKS * SND_WAV_BLOCK_BYTES,
    SND_LOCK_RETRIES = 10000, // attempts to restore a lost ring before giving up
};

// Which output runs: 0 none, else the ring (the DirectSound path) or the block queue (waveOut).
extern int snd_isdirect;
extern int snd_iswave;
extern int snd_firsttime; // diagnostics print on the first start-up only
// An output that worked once is tried again on later start-ups; one that never did is not.
extern int dsound_init;
extern int wav_init;
extern int snd_sent; // queued output: blocks written and blocks completed
extern int snd_completed;

int SNDDMA_Startup();
int SNDDMA_PlayPosition();
void SNDDMA_QueueWaveBlocks();
void S_ClearBuffer();
void SNDDMA_Close();

// The whole output buffer for writing: locked when the ring output runs (a lost ring is restored up
// to SND_LOCK_RETRIES times), else the wave memory. `who` prefixes the failure messages; null after
// a failure (the caller recovers). Every non-null result is followed by SNDDMA_UnlockBuffer.
byte *SNDDMA_LockBuffer(const char *who);
void SNDDMA_UnlockBuffer();
// The mixing step's check of the ring: a lost ring is restored and a stopped one played again.
void SNDDMA_CheckRing();
