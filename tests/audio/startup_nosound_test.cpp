// Start-up with "-nosound": nothing but the banner, no commands or cvars, and every entry point of
// the sound core stays a harmless no-op.
#include "sound_env.h"

#include <gtest/gtest.h>

using namespace soundtest;

TEST(NoSound, StartsNothingAndEveryEntryIsANoOp) {
    // The set-up is done by hand because InitOnce clears the arguments before it calls
    // S_SoundStartup, which would drop "-nosound".
    sys_fatalHook = ThrowFatal;
    con_printHook = Sink;
    SetArgs({"-nosound"});
    static std::vector<byte> heap((size_t)16 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    host_parms.memsize = (int)heap.size();
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    // The fake driver counts its opens, so an attempt to open a device shows in the sum checked
    // below.
    snd_driver = FakeDriver();
    Output().clear();

    S_SoundStartup();
    EXPECT_EQ(Output(), "\nSound Initialization\n");
    EXPECT_EQ(sound_started, 0);
    EXPECT_EQ(shm, nullptr);
    EXPECT_EQ(Fake().ringOpens + Fake().queueOpens, 0);
    for (const char *cmd : {"play", "play2", "playvol", "stopsound", "soundlist", "soundinfo", "playmod"})
        EXPECT_FALSE(Cmd_IsDefined(cmd)) << cmd;
    for (const char *var : {"volume", "nosound", "loadas8bit", "_snd_mixahead", "bgmvolume"})
        EXPECT_EQ(Cvar_Find(var), nullptr) << var;

    vec3_t o = {0, 0, 0};
    EXPECT_EQ(S_FindAndCache("misc/talk.wav"), nullptr);
    EXPECT_EQ(S_FindName("misc/talk.wav"), nullptr);
    // S_FindName has just returned null, so a zeroed effect stands in to give the calls below a
    // pointer that is not null.
    sfx_t bogus{};
    S_StartChannelSound(0, 1, &bogus, o, 1, 1);
    S_AddStaticSound(&bogus, o, 255, 64);
    S_LocalSound("misc/talk.wav");
    S_StopEntitySound(1, 0);
    S_UpdateListener(o, o, o, o);
    S_MixToDevice();
    S_FrameExtraUpdate();
    S_StopEverything(1);
    S_ClearBuffer();
    S_CloseSound();
    // Output has not been cleared since before the start-up, so this equality also proves that the
    // calls above printed nothing.
    EXPECT_EQ(Output(), "\nSound Initialization\n");
}
