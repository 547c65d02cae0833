// WAV reading (good files, every refusal, loops, padding, files that claim more than they hold) and
// the conversion to the output rate and width.
#include "sound_env.h"

#include <gtest/gtest.h>

using namespace soundtest;

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a plain mono 11025 Hz 16-bit PCM file, so a case names just the field it
// wants to spoil. Tag 1 is PCM; the "not PCM" case passes 3.
Bytes Fmt(int channels = 1, int rate = 11025, int bits = 16, int tag = 1) {
    return wav::Chunk("fmt ", wav::FmtPayload(channels, rate, bits, tag));
}
// Fills the chunk with samples of value 1. The count is of single values, not stereo pairs, and at
// 16 bits each takes two bytes.
Bytes Data(int samples, int bits = 16) {
    return wav::Chunk("data", wav::SampleBytes(std::vector<int>(samples, 1), bits));
}
// The offset comes back from the reader as loopstart, counted in samples.
Bytes Cue(int offset) {
    return wav::Chunk("cue ", wav::CuePayload(offset));
}
// The length is counted from the cue's offset, so the two together fix where the sample ends.
Bytes Mark(int length) {
    return wav::Chunk("LIST", wav::MarkListPayload(length));
}

// When valid is 0 the loop below leaves samples and loopstart uncompared; the zeros and -1 in
// those rows are fillers.
struct InfoCase {
    const char *what;
    Bytes file;
    int valid;
    int samples;
    int loopstart;
    const char *message; // expected in the console text, "" for none
};

} // namespace

TEST(WavInfo, ReadsGoodFilesAndRefusesBadOnesWithTheirMessage) {
    InitOnce();
    // Tag 1, one channel and rate 0x2b11 = 11025, then the chunk stops at 8 bytes, before the
    // field that holds the bits per sample.
    Bytes fmtShort = wav::Chunk("fmt ", Bytes{1, 0, 1, 0, 0x11, 0x2b, 0, 0});
    Bytes padded = wav::Chunk("junk", Bytes{1, 2, 3}); // odd length, a pad byte follows
    // With the pad left out, a reader that rounds 3 up to 4 starts one byte late and never meets
    // the "fmt " name.
    Bytes unpadded = wav::Chunk("junk", Bytes{1, 2, 3}, -1, false);
    // The length field holds 0xFFFFFFFF, which is -1 as a signed 32-bit number. Adding it to the
    // position would step backwards, so the search has to end there.
    Bytes negative = wav::Chunk("junk", Bytes{}, 0xFFFFFFFFll);
    // Holds 20 bytes of samples under a header that claims 400. The reader must count the samples
    // from what is present: 20 / 2 = 10.
    Bytes longData = wav::Chunk("data", wav::SampleBytes(std::vector<int>(10, 1), 16), 400);
    // The loop rows all hold 10 samples. Cue 2 with mark 5 ends the sample at 2 + 5 = 7, although
    // data goes on. Mark 20 would end it at 22, past the data, and mark 0 gives an empty loop;
    // both refuse the file. A cue of 10 lies just past the last sample, index 9: the file stays
    // valid, loses its loop and still prints a message.
    const InfoCase cases[] = {
        {"plain 16-bit", wav::Riff({Fmt(), Data(10)}), 1, 10, -1, ""},
        {"plain 8-bit", wav::Riff({Fmt(1, 11025, 8), Data(9, 8)}), 1, 9, -1, ""},
        {"stereo is read, refused by the loader", wav::Riff({Fmt(2), Data(10)}), 1, 10, -1, ""},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0, 0, -1,
         "Missing RIFF/WAVE chunks\n"},
        {"RIFF without WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, 0, 0, -1,
         "Missing RIFF/WAVE chunks\n"},
        {"no fmt", wav::Riff({Data(10)}), 0, 0, -1, "Missing fmt chunk\n"},
        {"not PCM", wav::Riff({Fmt(1, 11025, 16, 3), Data(10)}), 0, 0, -1, "Microsoft PCM format only\n"},
        {"short fmt", wav::Riff({fmtShort, Data(10)}), 0, 0, -1, "has a bad format chunk\n"},
        {"12 bits", wav::Riff({Fmt(1, 11025, 12), Data(10)}), 0, 0, -1, "has a bad format chunk\n"},
        {"rate 0", wav::Riff({Fmt(1, 0, 16), Data(10)}), 0, 0, -1, "has a bad format chunk\n"},
        {"no channels", wav::Riff({Fmt(0), Data(10)}), 0, 0, -1, "has a bad format chunk\n"},
        {"no data", wav::Riff({Fmt()}), 0, 0, -1, "Missing data chunk\n"},
        {"empty data", wav::Riff({Fmt(), Data(0)}), 0, 0, -1, "has no samples\n"},
        {"odd chunk padded", wav::Riff({padded, Fmt(), Data(10)}), 1, 10, -1, ""},
        {"odd chunk without its pad", wav::Riff({unpadded, Fmt(), Data(10)}), 0, 0, -1,
         "Missing fmt chunk\n"},
        {"negative length ends the search", wav::Riff({negative, Fmt(), Data(10)}), 0, 0, -1,
         "Missing fmt chunk\n"},
        {"cue without mark loops to the end", wav::Riff({Fmt(), Cue(4), Data(10)}), 1, 10, 4, ""},
        {"cue and mark end the sample", wav::Riff({Fmt(), Cue(2), Mark(5), Data(10)}), 1, 7, 2, ""},
        {"loop end past the data", wav::Riff({Fmt(), Cue(2), Mark(20), Data(10)}), 0, 0, -1,
         "has a bad loop length\n"},
        {"loop of no length", wav::Riff({Fmt(), Cue(2), Mark(0), Data(10)}), 0, 0, -1,
         "has a bad loop length\n"},
        {"cue and mark without data", wav::Riff({Fmt(), Cue(2), Mark(5)}), 0, 0, -1, "Missing data chunk\n"},
        {"cue past the samples drops the loop", wav::Riff({Fmt(), Cue(10), Data(10)}), 1, 10, -1,
         "has a bad loop start\n"},
        {"data longer than the file is cut", wav::Riff({Fmt(), longData}), 1, 10, -1, ""},
    };
    for (const InfoCase &c : cases) {
        // Cleared for each case, or a message left by an earlier one could satisfy the search
        // below or spoil a case that expects silence.
        Output().clear();
        WavInfo info = WAV_ReadInfo("t.wav", c.file.data(), (int)c.file.size());
        EXPECT_EQ(info.valid, c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(info.samples, c.samples) << c.what;
            EXPECT_EQ(info.loopstart, c.loopstart) << c.what;
            // Worked out in 64 bits so that a huge sample count cannot overflow and slip under the
            // file size. No channel factor is needed: the stereo case holds 10 values and reports
            // 10.
            EXPECT_LE((int64_t)info.dataofs + (int64_t)info.samples * info.width, (int64_t)c.file.size())
                << c.what;
        }
        // A message is looked for anywhere in the output, but a case without one demands that
        // nothing at all was printed.
        if (c.message[0])
            EXPECT_NE(Output().find(c.message), std::string::npos) << c.what << ": " << Output();
        else
            EXPECT_EQ(Output(), "") << c.what;
    }
}

TEST(WavInfo, EveryCutOfAGoodFileStaysInsideIt) {
    InitOnce();
    Bytes file = wav::Riff({Fmt(), Cue(2), Mark(5), Data(10)});
    // Runs from the empty file up to and including the whole one, so cuts fall inside headers and
    // lengths as well as between chunks.
    for (size_t n = 0; n <= file.size(); n++) {
        Bytes cut(file.begin(), file.begin() + (long)n); // exact size: ASan sees any read past it
        WavInfo info = WAV_ReadInfo("cut.wav", cut.data(), (int)cut.size());
        if (info.valid) {
            EXPECT_LE((int64_t)info.dataofs + (int64_t)info.samples * info.width, (int64_t)n) << n;
            // A file without a loop has loopstart -1, which passes here as well.
            EXPECT_LT(info.loopstart, info.samples) << n;
        }
    }
}

// 8-bit WAV samples are unsigned around 128, so the file holds 138, 108 and 158 and the cache
// holds 10, -20 and 30. Going from 11025 to 22050 Hz moves half a file sample per output sample,
// hence 3 x 2 = 6.
TEST(SampleLoading, EightBitFileAtHalfTheRateDoublesEachSample) {
    ResetSound();
    std::string name = WavFile("half", {128 + 10, 128 - 20, 128 + 30}, 11025, 8);
    SfxCache *sc = S_CacheSample(S_FindName(name.c_str()));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 6);
    EXPECT_EQ(sc->width, 1);
    // The cached speed is the output rate, no longer the file's 11025.
    EXPECT_EQ(sc->speed, 22050);
    EXPECT_EQ(sc->loopstart, -1);
    const int want[] = {10, 10, -20, -20, 30, 30};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ((int8_t)sc->data[i], want[i]) << i;
}

// With equal rates the length stays 3 and just the offset of 128 is taken away: 0 gives -128 and
// 255 gives 127, the two ends of the signed range.
TEST(SampleLoading, SameRateEightBitBecomesSigned) {
    ResetSound();
    std::string name = WavFile("same8", {0, 128, 255}, 22050, 8);
    SfxCache *sc = S_CacheSample(S_FindName(name.c_str()));
    ASSERT_NE(sc, nullptr);
    ASSERT_EQ(sc->length, 3);
    EXPECT_EQ((int8_t)sc->data[0], -128);
    EXPECT_EQ((int8_t)sc->data[1], 0);
    EXPECT_EQ((int8_t)sc->data[2], 127);
}

TEST(SampleLoading, LoadAs8BitKeepsTheUpperByteOfEach16BitSample) {
    ResetSound();
    // Has to be set before the load, because the width is settled while the sample is converted
    // into the cache.
    Cvar_Set("loadas8bit", "1");
    std::string name = WavFile("as8", {0x1234, -0x1234, 32767, -32768}, 22050, 16);
    SfxCache *sc = S_CacheSample(S_FindName(name.c_str()));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->width, 1);
    // -0x1234 is 0xEDCC in 16 bits, and its upper byte 0xED is -0x13. Taking the byte rounds down,
    // where a division by 256 would round toward zero and give -0x12.
    const int want[] = {0x12, -0x13, 127, -128};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ((int8_t)sc->data[i], want[i]) << i;
}

TEST(SampleLoading, DoubleRateFileKeepsEveryOtherSampleAndScalesTheLoop) {
    ResetSound();
    std::vector<int> ramp(2000); // larger than the 1024-byte load buffer
    for (int i = 0; i < 2000; i++)
        ramp[i] = i * 10;
    // 44100 / 22050 = 2, so 2000 samples become 1000 and the loop start 300 becomes 150. Output
    // sample i comes from file sample 2i, whose value is 2i x 10 = i x 20.
    std::string name = WavFile("double", ramp, 44100, 16, {Cue(300)});
    SfxCache *sc = S_CacheSample(S_FindName(name.c_str()));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 1000);
    EXPECT_EQ(sc->loopstart, 150);
    const int16_t *s = reinterpret_cast<const int16_t *>(sc->data);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(s[i], i * 20) << i;
}

TEST(SampleLoading, RefusedFilesPrintAndGiveNoSample) {
    ResetSound();
    std::string stereo = UniqueName("stereo");
    // The stereo file passes WAV_ReadInfo, as the table above shows; the refusal comes later, in
    // S_CacheSample.
    WriteGameFile("sound/" + stereo, wav::Riff({Fmt(2), Data(10)}));
    EXPECT_EQ(S_CacheSample(S_FindName(stereo.c_str())), nullptr);
    EXPECT_NE(Output().find(stereo + " is a stereo sample\n"), std::string::npos) << Output();

    Output().clear();
    EXPECT_EQ(S_CacheSample(S_FindName("absent.wav")), nullptr);
    EXPECT_NE(Output().find("Couldn't load sound/absent.wav\n"), std::string::npos) << Output();

    // One sample at a rate far below the output's converts to less than one sample.
    Output().clear();
    // 1 x 22050 / 96000 is about 0.23 and truncates to a length of 0, which must be refused
    // instead of cached as an empty sample.
    std::string tiny = WavFile("tiny", {5}, 96000, 16);
    EXPECT_EQ(S_CacheSample(S_FindName(tiny.c_str())), nullptr);
    EXPECT_NE(Output().find("has no samples"), std::string::npos) << Output();
}

TEST(SampleLoading, ConversionKeepsTheLoopInsideTheSample) {
    // Truncating both ends at a ratio of 2 can put the loop start on the length.
    ResetSound();
    // Three samples halve to 1.5, truncated to a length of 1, and the loop start 2 halves to 1,
    // equal to that length. It must come back as 0, the one valid index.
    std::string name = WavFile("loopedge", {1, 2, 3}, 44100, 16, {Cue(2)});
    SfxCache *sc = S_CacheSample(S_FindName(name.c_str()));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 1);
    EXPECT_EQ(sc->loopstart, 0);
}

TEST(SampleLoading, ASampleTooBigForTheCacheIsRefusedNotFatal) {
    ResetSound();
    // A quarter of the heap: at 1 Hz every file sample becomes 22050 output samples.
    int want = host_parms.memsize / 4 / 2 / 22050 + 2;
    // The file itself is tiny, so the refusal must come from the converted size and not from the
    // file's.
    std::string name = WavFile("huge", std::vector<int>(want, 1), 1, 16);
    EXPECT_EQ(S_CacheSample(S_FindName(name.c_str())), nullptr);
    EXPECT_NE(Output().find(name + " is too long\n"), std::string::npos) << Output();
}
