// Start-up on the machine's own device with SDL's dummy driver: the ring plays in real time, the
// clock follows it, and the queued output is consumed as well.
#include "sound_env.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace soundtest;

TEST(SdlDevice, RingAndQueuePlayOnTheDummyDriver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sys_fatalHook = ThrowFatal;
    con_printHook = Sink;
    SetArgs({});
    static std::vector<byte> heap((size_t)16 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    host_parms.memsize = (int)heap.size();
    Cbuf_Init();
    Cmd_Setup();
    Cvar_RegisterVariable(&developer);
    Cvar_RegisterVariable(&sound_block);
    Con_Setup();
    COM_AddSearchDirectory(GameDirPath().c_str());
    Output().clear();

    S_SoundStartup();
    ASSERT_EQ(sound_started, 1) << Output();
    EXPECT_NE(Output().find("DirectSound initialized\n"), std::string::npos) << Output();
    EXPECT_NE(Output().find("Sound sampling rate: 22050\n"), std::string::npos);
    EXPECT_TRUE(Cmd_IsDefined("play"));
    EXPECT_TRUE(Cmd_IsDefined("playmod"));
    EXPECT_NE(Cvar_Find("_snd_mixahead"), nullptr);

    std::string name = WavFile("sdl", std::vector<int>(20000, 3000), 22050, 16);
    S_LocalSound(name.c_str());
    vec3_t o = {0, 0, 0};
    // The dummy device plays at its rate: a quarter of a second moves the clock by thousands.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (soundtime < 4000 && std::chrono::steady_clock::now() < until) {
        S_UpdateListener(o, o, o, o);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(soundtime, 4000);
    EXPECT_GT(paintedtime, soundtime);
    S_CloseSound();
    EXPECT_EQ(sound_started, 0);

    // The queued output on the same device.
    SetArgs({"-wavonly"});
    snd_firsttime = 1;
    ASSERT_EQ(S_StartOutput(), 1) << Output();
    EXPECT_EQ(snd_iswave, 1);
    EXPECT_EQ(shm->speed, 22100);
    until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (snd_completed < 16 && std::chrono::steady_clock::now() < until) {
        S_UpdateListener(o, o, o, o);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(snd_completed, 16);
    EXPECT_LE(snd_sent - snd_completed, SND_WAV_BLOCKS);
    S_CloseSound();
}

// The music's ring on the real device plays only what was committed to it: its cursor stops at the
// end of that, however long the writer is late, and goes on when more is committed.
TEST(SdlDevice, MusicRingWaitsAtTheEndOfWhatWasCommitted) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const PlatSoundDriver *d = PlatSound_MusicDriver();
    PlatSoundFormat format{};
    format.channels = 2;
    format.bits = 16;
    format.rate = 44100;
    const int size = 32 * 3528, committed = 3 * 3528;
    ASSERT_EQ(d->ringOpen(&format, size), PLAT_SOUND_OK);
    ASSERT_NE(d->ringCommit, nullptr);
    ASSERT_EQ(d->ringCommit(committed), 1);
    ASSERT_EQ(d->ringPlay(), 1);
    // Three chunks last 60 ms; a ring that loops would be far past them after half a second.
    int pos = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(d->ringPosition(&pos), 1);
    EXPECT_EQ(pos, committed);
    ASSERT_EQ(d->ringCommit(committed), 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pos != 2 * committed && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        d->ringPosition(&pos);
    }
    EXPECT_EQ(pos, 2 * committed);
    d->ringStop();
    d->ringClose();
}
