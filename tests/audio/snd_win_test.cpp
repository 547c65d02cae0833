// The output layer against the fake device: which output starts with which switches and answers,
// the play position arithmetic of both outputs, the block feeding, lost and failed locks, clearing.
#include "sound_env.h"

#include <gtest/gtest.h>

using namespace soundtest;

namespace {

// A first start-up (diagnostics print) with the given switches and device answers.
void FirstStartup(std::vector<std::string> args) {
    // ResetSound leaves an output running, so it is closed again before the fake device is reset.
    // The caller can then set the device's answers and make the only start-up that its counts will
    // show.
    ResetSound();
    S_StopOutput();
    Fake().Reset();
    SetArgs(std::move(args));
    // Together with the two cleared flags, this makes the next start consider both outputs and
    // print its diagnostics, as if none had ever worked.
    snd_firsttime = 1;
    dsound_init = wav_init = 0;
    Output().clear();
}

} // namespace

TEST(OutputStartup, ChoosesTheOutputBySwitchesAndDeviceAnswers) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        // The device's answers: what opening the ring and the queue returns, and how many times
        // the in-use question is answered with a retry.
        int ringResult, queueResult, retries;
        // The expected outcome. A speed of 0 in the failing rows is not compared, because shm is
        // null there.
        int started, direct, wave, speed;
        std::vector<const char *> messages;
        int ringOpens, queueOpens;
    } cases[] = {
        {"default: the ring",
         {},
         PLAT_SOUND_OK,
         PLAT_SOUND_OK,
         0,
         1,
         1,
         0,
         22050,
         {"Set primary sound buffer format: yes\n", "Using secondary sound buffer\n",
          "   2 channel(s)\n   16 bits/sample\n   88200 bytes/sec\n", "DirectSound initialized\n"},
         1,
         0},
        {"-wavonly: the queue at 22100 Hz",
         {"-wavonly"},
         PLAT_SOUND_OK,
         PLAT_SOUND_OK,
         0,
         1,
         0,
         1,
         22100,
         {"Wave sound initialized\n"},
         0,
         1},
        {"-sndspeed changes the queue's rate",
         {"-wavonly", "-sndspeed", "11025"},
         PLAT_SOUND_OK,
         PLAT_SOUND_OK,
         0,
         1,
         0,
         1,
         11025,
         {"Wave sound initialized\n"},
         0,
         1},
        {"a rate of 0 keeps the default",
         {"-wavonly", "-sndspeed", "0"},
         PLAT_SOUND_OK,
         PLAT_SOUND_OK,
         0,
         1,
         0,
         1,
         22100,
         {},
         0,
         1},
        {"a failed ring falls back to the queue",
         {},
         PLAT_SOUND_FAILED,
         PLAT_SOUND_OK,
         0,
         1,
         0,
         1,
         22100,
         {"DirectSound create failed\n", "DirectSound failed to init\n", "Wave sound initialized\n"},
         1,
         1},
        {"cancelling the in-use question leaves no sound",
         {},
         PLAT_SOUND_IN_USE,
         PLAT_SOUND_OK,
         0,
         0,
         0,
         0,
         0,
         {"DirectSoundCreate failure\n  hardware already in use\n"},
         1,
         0},
        {"retry after in-use gets the ring",
         {},
         PLAT_SOUND_IN_USE,
         PLAT_SOUND_OK,
         1,
         1,
         1,
         0,
         22050,
         {"DirectSound initialized\n"},
         2,
         0},
        {"both fail",
         {},
         PLAT_SOUND_FAILED,
         PLAT_SOUND_FAILED,
         0,
         0,
         0,
         0,
         0,
         {"waveOutOpen failed\n", "Wave sound failed to init\n"},
         1,
         1},
        {"-primarysound",
         {"-primarysound"},
         PLAT_SOUND_OK,
         PLAT_SOUND_OK,
         0,
         1,
         1,
         0,
         22050,
         {"Using primary sound buffer\n"},
         1,
         0},
    };
    // A plain failure of the ring goes on to the queue, but a cancelled in-use question ends the
    // start-up: that row expects no queue open at all. One retry opens the ring a second time,
    // hence 2 ring opens.
    for (const Case &c : cases) {
        FirstStartup(c.args);
        // The answers are set after FirstStartup, which resets the fake device and would wipe
        // them.
        Fake().ringOpenResult = c.ringResult;
        Fake().queueOpenResult = c.queueResult;
        Fake().inUseAnswers = c.retries;
        int started = S_StartOutput();
        EXPECT_EQ(started, c.started) << c.what;
        EXPECT_EQ(snd_isdirect, c.direct) << c.what;
        EXPECT_EQ(snd_iswave, c.wave) << c.what;
        if (c.started) {
            ASSERT_NE(shm, nullptr) << c.what;
            EXPECT_EQ(shm->speed, c.speed) << c.what;
            EXPECT_EQ(shm->channels, 2) << c.what;
            EXPECT_EQ(shm->samplebits, 16) << c.what;
            // Both outputs give the same ring length. For the queue it is 64 blocks of 512
            // samples, 64 x 512 = 32768.
            EXPECT_EQ(shm->samples, 32768) << c.what;
            // The rate handed to the device must match the one the mixer works with, or sounds
            // would play at the wrong pitch.
            EXPECT_EQ(Fake().format.rate, c.speed) << c.what;
        } else {
            EXPECT_EQ(shm, nullptr) << c.what;
        }
        // Each message may stand anywhere in the output, in any order. The row with a rate of 0
        // lists none and so checks nothing here.
        for (const char *m : c.messages)
            EXPECT_NE(Output().find(m), std::string::npos) << c.what << ": " << m << " in\n" << Output();
        EXPECT_EQ(Fake().ringOpens, c.ringOpens) << c.what;
        EXPECT_EQ(Fake().queueOpens, c.queueOpens) << c.what;
    }
    // Leaves a normal output behind instead of the last case's.
    ResetSound();
}

TEST(OutputStartup, LaterStartupsTryOnlyWhatWorkedAndPrintLess) {
    FirstStartup({});
    ASSERT_EQ(S_StartOutput(), 1);
    S_StopOutput();
    Output().clear();
    // Clears the device's counts and answers but not the sound code's own memory of what worked,
    // which is what the second start depends on.
    Fake().Reset();
    ASSERT_EQ(S_StartOutput(), 1);
    EXPECT_EQ(Output(), "");

    // The queue never worked, so a failing ring is not followed by it.
    S_StopOutput();
    Fake().Reset();
    Fake().ringOpenResult = PLAT_SOUND_FAILED;
    EXPECT_EQ(S_StartOutput(), 0);
    // The ring opened at the first start-up, so the queue was not tried then and counts as not
    // working now.
    EXPECT_EQ(Fake().queueOpens, 0);
    ResetSound();
}

TEST(PlayPosition, RingCursorLessItsStartInSamplesWrapped) {
    FirstStartup({});
    Fake().cursor = 1000; // where the ring stands when the output takes its start
    ASSERT_EQ(S_StartOutput(), 1);
    Fake().cursor = 1400;
    // The cursor is in bytes and the result in 16-bit samples: (1400 - 1000) / 2 = 200.
    EXPECT_EQ(SNDDMA_PlayPosition(), 200);
    Fake().cursor = 500; // before the start: wrapped round the ring
    // 500 - 1000 is -500 bytes or -250 samples, which wraps to 32768 - 250 = 32518. A negative
    // position must never come out.
    EXPECT_EQ(SNDDMA_PlayPosition(), 32768 - 250);
    ResetSound();
}

TEST(QueuedOutput, KeepsEightBlocksQueuedAndCountsPlayedOnes) {
    FirstStartup({"-wavonly"});
    ASSERT_EQ(S_StartOutput(), 1);
    Cvar_Set("developer", "1");
    Output().clear();
    // The mark is told apart by content: whichever write carries 0x77 came from block 9 of the
    // wave memory.
    shm->buffer[9 * SND_WAV_BLOCK_BYTES] = 0x77; // marks block 9 of the wave memory

    SNDDMA_QueueWaveBlocks();
    EXPECT_NE(Output().find("Sound overrun\n"), std::string::npos);
    EXPECT_EQ(snd_sent, 8); // four blocks counted in 16-bit samples
    EXPECT_EQ(snd_completed, 0);
    // The position comes from the blocks sent, not from those completed, which are still 0 here.
    EXPECT_EQ(SNDDMA_PlayPosition(), 8 * 512);

    // pending holds the bytes not yet played. The 100 bytes of the fourth block must not count it
    // as done, so 3 are completed and 3 new ones bring the queue back to 8, making 8 + 3 = 11
    // sent.
    Fake().pending -= 3 * SND_WAV_BLOCK_BYTES + 100; // three blocks and a part of the fourth played
    Output().clear();
    SNDDMA_QueueWaveBlocks();
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(snd_completed, 3);
    EXPECT_EQ(snd_sent, 11);
    ASSERT_EQ(Fake().blocks.size(), 11u);
    for (const auto &b : Fake().blocks)
        EXPECT_EQ(b.size(), (size_t)SND_WAV_BLOCK_BYTES);
    // The second call sent blocks 8, 9 and 10, so the tenth write, index 9, carries the mark and
    // the one before it does not.
    EXPECT_EQ(Fake().blocks[9][0], 0x77);
    EXPECT_EQ(Fake().blocks[8][0], 0);

    // Blocks come round the 64 of the wave memory in order.
    for (int i = 0; i < 80; i++) {
        // With nothing pending, everything sent counts as played and each call fills the queue
        // again. The 80 rounds carry the writes well past index 73, where block 9 comes up for the
        // second time.
        Fake().pending = 0;
        SNDDMA_QueueWaveBlocks();
    }
    EXPECT_EQ(Fake().blocks[64 + 9][0], 0x77);
    // The mask 32767 is the remainder by the 32768 samples of the wave memory.
    EXPECT_EQ(SNDDMA_PlayPosition(), (snd_sent * 512) & 32767);
    ResetSound();
}

TEST(QueuedOutput, AFailedWriteClosesTheOutput) {
    FirstStartup({"-wavonly"});
    ASSERT_EQ(S_StartOutput(), 1);
    Fake().writeFails = true;
    // The failure is handled inside this call: the queue is closed and snd_iswave drops to 0, so
    // later calls do not write to a dead device.
    SNDDMA_QueueWaveBlocks();
    EXPECT_NE(Output().find("Failed to write block to device\n"), std::string::npos);
    EXPECT_EQ(snd_iswave, 0);
    EXPECT_FALSE(Fake().queueOpen);
    ResetSound();
}

TEST(RingLock, ALostRingIsRestoredBeforePainting) {
    ResetSound();
    // The first three locks report a lost ring. Each must be answered with one restore before the
    // next try, and the fourth succeeds.
    Fake().lostLocks = 3;
    sfx_t *s = MemorySample({1000, 1000}, 2);
    channels[NUM_AMBIENTS] = SoundChannel{};
    channels[NUM_AMBIENTS].sfx = s;
    channels[NUM_AMBIENTS].leftvol = channels[NUM_AMBIENTS].rightvol = 256;
    channels[NUM_AMBIENTS].end = 2;
    S_MixChannels(2);
    EXPECT_EQ(Fake().restores, 3);
    EXPECT_EQ(RingFrame(1).first, 1000);
    // Every lock that succeeded must have been matched by an unlock.
    EXPECT_EQ(Fake().locked, 0);
}

TEST(RingLock, ARingThatStaysLostOrFailsRestartsTheOutput) {
    ResetSound();
    // More losses than the retry limit, so the restoring gives up and the output is restarted
    // instead of looping for ever.
    Fake().lostLocks = SND_LOCK_RETRIES + 5;
    S_MixChannels(10);
    EXPECT_NE(Output().find("S_TransferStereo16: DS: couldn't restore buffer\n"), std::string::npos)
        << Output();
    // One open is from ResetSound and the other from the restart.
    EXPECT_EQ(Fake().ringOpens, 2); // stopped and started again
    EXPECT_EQ(sound_started, 1);

    Output().clear();
    Fake().lockFails = true;
    // Refuses the restart as well, so the failed lock cannot end in a working output.
    Fake().ringOpenResult = PLAT_SOUND_FAILED;
    S_MixChannels(20);
    EXPECT_NE(Output().find("S_TransferStereo16: DS::Lock Sound Buffer Failed\n"), std::string::npos)
        << Output();
    EXPECT_EQ(sound_started, 0); // the restart failed: sound stays off
    S_MixToDevice();             // and the mixing step does nothing
    // Locking must work again before the reset, since starting the output needs the ring.
    Fake().lockFails = false;
    ResetSound();
}

TEST(RingLock, ClearingAnUnlockableRingStopsTheSound) {
    ResetSound();
    Fake().lockFails = true;
    // Unlike a lock that fails while mixing, which restarts the output, one that fails here just
    // turns the sound off.
    S_ClearBuffer();
    EXPECT_NE(Output().find("S_ClearBuffer: DS::Lock Sound Buffer Failed\n"), std::string::npos);
    EXPECT_EQ(sound_started, 0);
    Fake().lockFails = false;
    ResetSound();
}

TEST(RingStatus, TheMixingStepRestoresAndRestartsTheRing) {
    ResetSound();
    Fake().status = PLAT_SOUND_LOST;
    // The ring is lost and also stopped; a single mixing step must mend both.
    Fake().playing = 0;
    S_MixToDevice();
    EXPECT_EQ(Fake().restores, 1);
    EXPECT_EQ(Fake().playing, 1);
    // A status that cannot be read is reported with a message.
    Fake().status = -1;
    S_MixToDevice();
    EXPECT_NE(Output().find("Couldn't get sound buffer status\n"), std::string::npos);
}

TEST(Clearing, SilenceIsZeroFor16BitAnd128For8Bit) {
    ResetSound();
    // 0x31 is neither kind of silence, so a byte that the clearing missed shows up.
    std::fill(Fake().ring.begin(), Fake().ring.end(), 0x31);
    S_ClearBuffer();
    // Checks a spread of bytes rather than the whole ring. The odd step lands on low and high
    // bytes of the samples in turn.
    for (size_t i = 0; i < Fake().ring.size(); i += 997)
        ASSERT_EQ(Fake().ring[i], 0) << i;

    SoundDma eight{};
    std::vector<byte> memory(256, 0x31);
    eight.channels = 1;
    eight.samplebits = 8;
    eight.samples = 256;
    eight.buffer = memory.data();
    SoundDma *saved = shm;
    int direct = snd_isdirect;
    shm = &eight;
    snd_isdirect = 0;
    S_ClearBuffer();
    // The real output is put back before the checks, because a failing ASSERT leaves the test at
    // once and shm would then point at a local that is gone.
    shm = saved;
    snd_isdirect = direct;
    for (byte b : memory)
        ASSERT_EQ(b, 0x80);
}

TEST(QueuedOutput, PositionStaysRightAfterHoursOfBlocks) {
    FirstStartup({"-wavonly"});
    ASSERT_EQ(S_StartOutput(), 1);
    // A block is 1024 bytes, so 2097152 blocks are 2^31 bytes, just past a signed 32-bit count,
    // and the value before it is the last that fits. At 22100 Hz that takes nearly seven hours.
    // The expected position is worked out in 64 bits: 3000001 leaves 1 when divided by the 64
    // blocks, so it gives 1 x 512 = 512.
    for (int sent : {2097151, 2097152, 3000001, 0x7ffffff0}) {
        snd_sent = sent;
        EXPECT_EQ(SNDDMA_PlayPosition(), (int)(((int64_t)sent * 512) & 32767)) << sent;
    }
    // The made-up counts are cleared before the reset, so that nothing takes them for blocks
    // really queued.
    snd_sent = snd_completed = 0;
    ResetSound();
}
