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
