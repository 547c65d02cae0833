// The mixer's cost per channel: 64 looping channels (half 16-bit, half 8-bit) painted and transferred
// into a 16-bit stereo ring, against a plain mixing loop in the same run that walks the output
// sample by sample, mixes every channel in floating point with a wrap check per sample, then clips.
// The figure is nanoseconds per channel and output sample; ratio > 1 means the mixer is faster.
#include "audio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 64;
constexpr int kLength = 11025;
constexpr int kFrames = 22050 * 4; // four seconds of output per pass

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct RefChannel {
    const int16_t *samples;
    int length, loopstart, pos;
    float left, right;
};

// The reference: the obvious mixer.
void ReferenceMix(std::vector<RefChannel> &chans, int16_t *ring, int ringFrames, int frames, float master) {
    for (int t = 0; t < frames; t++) {
        float l = 0, r = 0;
        for (RefChannel &c : chans) {
            float s = c.samples[c.pos] / 32768.0f;
            l += s * c.left;
            r += s * c.right;
            if (++c.pos >= c.length) c.pos = c.loopstart;
        }
        int out = t % ringFrames;
        ring[out * 2] =
            (int16_t)std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, l * master * 32768.0f)));
        ring[out * 2 + 1] =
            (int16_t)std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, r * master * 32768.0f)));
    }
}

} // namespace

int main() {
    static std::vector<byte> heap((size_t)64 << 20);
    Memory_Init(heap.data(), (int)heap.size());

    static std::vector<byte> ringMemory(65536);
    static SoundDma dma{};
    dma.channels = 2;
    dma.samplebits = 16;
    dma.samples = 32768;
    dma.speed = 22050;
    dma.buffer = ringMemory.data();
    shm = &dma;
    snd_isdirect = snd_iswave = 0;
    volume.value = 0.7f;
    S_BuildScaleTable();

    static std::vector<sfx_t> sfx(kChannels);
    std::vector<std::vector<int16_t>> refSamples(kChannels);
    std::vector<RefChannel> ref;
    for (int c = 0; c < kChannels; c++) {
        int width = c & 1 ? 1 : 2;
        snprintf(sfx[c].name, sizeof sfx[c].name, "bench%d.wav", c);
        SfxCache *sc = (SfxCache *)Cache_Alloc(&sfx[c].cache, kLength * width + SFXCACHE_HEADER, sfx[c].name);
        sc->length = kLength;
        sc->loopstart = kLength / 4;
        sc->speed = 22050;
        sc->width = width;
        sc->stereo = 0;
        refSamples[c].resize(kLength);
        for (int i = 0; i < kLength; i++) {
            int v = (int)(12000 * std::sin(i * (0.01 + c * 0.003)));
            refSamples[c][i] = (int16_t)(width == 1 ? (v >> 8) << 8 : v);
            if (width == 1)
                sc->data[i] = (byte)(int8_t)(v >> 8);
            else
                reinterpret_cast<int16_t *>(sc->data)[i] = (int16_t)v;
        }
        SoundChannel *ch = &channels[NUM_AMBIENTS + c];
        ch->sfx = &sfx[c];
        ch->leftvol = 40 + c;
        ch->rightvol = 100 - c;
        ch->pos = 0;
        ch->end = kLength;
        ref.push_back(
            {refSamples[c].data(), kLength, kLength / 4, 0, ch->leftvol / 255.0f, ch->rightvol / 255.0f});
    }
    total_channels = FIRST_STATIC_CHANNEL;

    static std::vector<int16_t> refRing(32768);
    double bestOurs = 1e9, bestRef = 1e9;
    for (int pass = 0; pass < 5; pass++) {
        double t0 = Seconds();
        S_MixChannels(paintedtime + kFrames);
        double t1 = Seconds();
        ReferenceMix(ref, refRing.data(), 16384, kFrames, volume.value);
        double t2 = Seconds();
        bestOurs = std::fmin(bestOurs, t1 - t0);
        bestRef = std::fmin(bestRef, t2 - t1);
    }
    volatile int sink = refRing[123] + ((int16_t *)ringMemory.data())[321];
    (void)sink;

    const double per = 1e9 / ((double)kChannels * kFrames);
    double ours = bestOurs * per, reference = bestRef * per;
    printf("bench mixer: ratio %.2f (%.2f ns per channel-sample vs %.2f ns per channel-sample)\n",
           reference / ours, ours, reference);
    return 0;
}
