// The mixer's output for known inputs: volumes and the 8-bit table, looping across blocks, the end
// of a sample, clipping, the master volume, and the 8-bit and mono output formats.
#include "sound_env.h"

#include <gtest/gtest.h>

using namespace soundtest;

namespace {

// Sets a channel up by hand at exact volumes, where 256 leaves a 16-bit sample unchanged. The end
// is an absolute time, so a test that moves paintedtime must do so before calling this. The sample
// must load, since its cache entry is used unchecked.
SoundChannel *Play(sfx_t *sfx, int leftvol, int rightvol, int index = NUM_AMBIENTS) {
    SoundChannel *ch = &channels[index];
    SfxCache *sc = S_CacheSample(sfx);
    ch->sfx = sfx;
    ch->leftvol = leftvol;
    ch->rightvol = rightvol;
    ch->pos = 0;
    ch->end = paintedtime + sc->length;
    return ch;
}

// Swaps in an output description of another format over plain memory, as the queued output has.
struct OtherFormat {
    SoundDma dma{};
    // Member initialisers run before the constructor's body, so the real output is saved before
    // shm is replaced.
    SoundDma *saved = shm;
    int savedDirect = snd_isdirect;
    std::vector<byte> memory;
    // The sample count covers both channels together, so the bytes are samples times width. The
    // 0x55 fill shows which bytes the mixer left alone.
    OtherFormat(int channels, int bits, int samples) : memory((size_t)samples * (bits / 8), 0x55) {
        dma.channels = channels;
        dma.samplebits = bits;
        dma.samples = samples;
        dma.speed = 22050;
        dma.buffer = memory.data();
        // From here shm points into this object, which must therefore stay in place until its
        // destructor puts the old pointer back.
        shm = &dma;
        // Makes the mixer write straight to dma.buffer instead of locking the device's ring.
        snd_isdirect = 0;
    }
    // Runs on an early return from a failed ASSERT too, so the next test does not find shm
    // pointing at a dead object.
    ~OtherFormat() {
        shm = saved;
        snd_isdirect = savedDirect;
    }
};

} // namespace

TEST(Mixer, SixteenBitChannelScalesEachSideByItsVolume) {
    ResetSound();
    Play(MemorySample({1000, -2000, 32767, -32768}, 2), 128, 64);
    S_MixChannels(4);
    EXPECT_EQ(paintedtime, 4);
    // Each value is sample x volume / 256, rounded down: 32767 x 128 / 256 = 16383.5 gives 16383,
    // and at volume 64 it is 8191.75, giving 8191.
    const std::pair<int, int> want[] = {{500, 250}, {-1000, -500}, {16383, 8191}, {-16384, -8192}};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(RingFrame(i), want[i]) << "frame " << i;
    // The frame after the end time must stay silent.
    EXPECT_EQ(RingFrame(4), std::make_pair(0, 0));
}

TEST(Mixer, EightBitChannelUsesTheScaleTableAndLimitsVolumeTo255) {
    ResetSound();
    SoundChannel *ch = Play(MemorySample({100, -100, 127, -128}, 1), 200, 300);
    S_MixChannels(4);
    // The limit is written back to the channel itself, not just applied while mixing.
    EXPECT_EQ(ch->rightvol, 255);
    // Row 200 >> 3 = 25 multiplies by 200; row 255 >> 3 = 31 by 248.
    const int values[] = {100, -100, 127, -128};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(RingFrame(i).first, values[i] * 200) << i;
        EXPECT_EQ(RingFrame(i).second, std::max(-32768, std::min(32767, values[i] * 248))) << i;
    }
}

TEST(Mixer, LoopingSampleContinuesAcrossBlocksFromItsLoopStart) {
    ResetSound();
    std::vector<int> ramp(3000);
    for (int i = 0; i < 3000; i++)
        ramp[i] = i;
    SoundChannel *ch = Play(MemorySample(ramp, 2, 1000), 256, 256);
    S_MixChannels(5000); // three blocks: 2048, 2048, 904
    for (int t = 0; t < 5000; t++) {
        // The first pass plays all 3000 samples, later ones just 1000 to 2999. Frame 3000 is
        // sample 1000 again, and frame 4999 is 1000 + 1999 = 2999.
        int want = t < 3000 ? t : 1000 + (t - 3000) % 2000;
        ASSERT_EQ(RingFrame(t).first, want) << "frame " << t;
    }
    EXPECT_EQ(ch->sfx != nullptr, true);
    // Painting stops exactly where a pass ends, so the channel is already wound back to its loop
    // start, and its next end is 5000 + 2000 = 7000.
    EXPECT_EQ(ch->pos, 1000);
    EXPECT_EQ(ch->end, 7000);
}

TEST(Mixer, SampleWithoutLoopFreesItsChannelAtTheEnd) {
    ResetSound();
    SoundChannel *ch = Play(MemorySample(std::vector<int>(100, 4000), 2), 256, 256);
    S_MixChannels(300);
    // The channel is freed within the same call, and the other 200 frames of the block stay
    // silent.
    EXPECT_EQ(ch->sfx, nullptr);
    EXPECT_EQ(RingFrame(99).first, 4000);
    EXPECT_EQ(RingFrame(100).first, 0);
    EXPECT_EQ(RingFrame(299).first, 0);
}

TEST(Mixer, OutputClipsAtTheSixteenBitRange) {
    ResetSound();
    Play(MemorySample({30000, -30000, 100}, 2), 256, 256, NUM_AMBIENTS);
    Play(MemorySample({30000, -30000, 100}, 2), 256, 256, NUM_AMBIENTS + 1);
    S_MixChannels(3);
    // The channels are added first and clipped afterwards: 30000 + 30000 = 60000 becomes 32767.
    // The third frame, 100 + 100 = 200, shows the plain sum.
    EXPECT_EQ(RingFrame(0), std::make_pair(32767, 32767));
    EXPECT_EQ(RingFrame(1), std::make_pair(-32768, -32768));
    EXPECT_EQ(RingFrame(2), std::make_pair(200, 200));
}

TEST(Mixer, MasterVolumeScalesAndLoudMastersClipWithoutWrapping) {
    ResetSound();
    Cvar_Set("volume", "0.5");
    Play(MemorySample({20000, -20000}, 2), 256, 256);
    S_MixChannels(2);
    EXPECT_EQ(RingFrame(0).first, 10000);
    EXPECT_EQ(RingFrame(1).first, -10000);

    // 1000 x 256 x 20000 passes the 32-bit range: the result must still clip.
    ResetSound();
    Cvar_Set("volume", "1000");
    Play(MemorySample({20000, -20000}, 2), 256, 256);
    S_MixChannels(2);
    EXPECT_EQ(RingFrame(0).first, 32767);
    EXPECT_EQ(RingFrame(1).first, -32768);
}

TEST(Mixer, StereoOutputWrapsAtTheEndOfTheRing) {
    ResetSound();
    // samples counts left and right separately, so a frame takes two of them.
    const int frames = shm->samples / 2;
    paintedtime = frames - 2;
    Play(MemorySample({1, 2, 3, 4}, 2), 256, 256);
    // The argument is an absolute end time that keeps growing; only the place in the ring wraps.
    // Four frames are painted, two before the end and two at the start.
    S_MixChannels(frames + 2);
    EXPECT_EQ(RingFrame(frames - 2).first, 1);
    EXPECT_EQ(RingFrame(frames - 1).first, 2);
    EXPECT_EQ(RingFrame(0).first, 3);
    EXPECT_EQ(RingFrame(1).first, 4);
}

TEST(Mixer, EightBitOutputIsUnsignedWithSilenceAt128) {
    ResetSound();
    sfx_t *sfx = MemorySample({0, 256 * 4, -256 * 4, 32767}, 2);
    OtherFormat out(2, 8, 64);
    paintedtime = 30; // frames 30..33 land at bytes 60..63, 0..3
    Play(sfx, 256, 128);
    S_MixChannels(34);
    // Each output byte is the upper byte of the 16-bit result plus 128. 1024 gives 4 + 128 = 132
    // on the left and, at half volume, 2 + 128 = 130 on the right; 32767 gives 255 and 191.
    const int want[] = {128, 128, 132, 130, 124, 126, 255, 191};
    const int at[] = {60, 61, 62, 63, 0, 1, 2, 3};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(out.memory[at[i]], want[i]) << "byte " << at[i];
    // Byte 4 belongs to the frame after the end time and must keep its fill.
    EXPECT_EQ(out.memory[4], 0x55);
}

TEST(Mixer, MonoOutputTakesTheLeftSide) {
    ResetSound();
    sfx_t *sfx = MemorySample({1000, 2000, 3000}, 2);
    OtherFormat out(1, 16, 8);
    paintedtime = 6;
    // With the right side at 0, a mixer that averaged the two sides would give 500 instead of
    // 1000. In mono a frame is one sample, so frames 6, 7 and 8 land at 6, 7 and 0.
    Play(sfx, 256, 0);
    S_MixChannels(9);
    const int16_t *s = reinterpret_cast<const int16_t *>(out.memory.data());
    EXPECT_EQ(s[6], 1000);
    EXPECT_EQ(s[7], 2000);
    EXPECT_EQ(s[0], 3000);
}

TEST(Mixer, ScaleTableHoldsSignedByteTimesLevelTimesEight) {
    S_BuildScaleTable();
    EXPECT_EQ(snd_scaletable[0][200], 0);
    EXPECT_EQ(snd_scaletable[31][127], 127 * 31 * 8);
    // The column is the sample's bit pattern: 128 stands for -128 and 255 for -1, which at level 1
    // gives -1 x 8 = -8.
    EXPECT_EQ(snd_scaletable[31][128], -128 * 31 * 8);
    EXPECT_EQ(snd_scaletable[1][255], -8);
}
