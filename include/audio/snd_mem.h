// Sound effect loading: RIFF/WAVE reading and the one-time conversion to the output rate and width.
#pragma once
#include "core/types.h"
#include "core/zone.h"

struct sfx_t;

// A cached sample: a header, then signed 8-bit or signed 16-bit mono samples at the output rate.
struct SfxCache {
    int length;    // samples
    int loopstart; // sample index, -1 = no loop
    int speed;     // Hz
    int width;     // 1 or 2 bytes
    int stereo;    // 0: mono
    byte data[4];  // variable sized
};
inline constexpr int SFXCACHE_HEADER = (int)offsetof(SfxCache, data);

struct WavInfo {
    int rate;
    int width; // bytes per sample
    int channels;
    int loopstart; // -1 when none
    int samples;
    int dataofs; // offset of the sample data in the file
    int valid;   // 0: the file cannot be played (the reason was printed)
};

SfxCache *S_CacheSample(sfx_t *sfx);
// Reads the description of a WAV file of `size` bytes. Every sample of a valid result lies within
// the file, and a loop start lies within the samples.
WavInfo WAV_ReadInfo(const char *name, const byte *wav, int size);
// Samples after converting `samples` by `stepscale` (file rate / output rate); -1 when the result
// would not fit a cache block.
int64_t S_ConvertedLength(int64_t samples, float stepscale);
// Converts the file's samples at `data` (sc holds their length, loop start, rate and width) into
// the output rate and the width the mixer uses (1 with `loadas8bit`). The block behind sc holds
// S_ConvertedLength(length) samples of the file's width.
void S_ConvertSampleRate(SfxCache *sc, int outputRate, const byte *data);
