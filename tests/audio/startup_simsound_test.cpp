// Start-up with "-simsound" on a small heap: a fake output description on the hunk and no device;
// samples load as 8 bits.
#include "sound_env.h"

#include <gtest/gtest.h>

using namespace soundtest;

TEST(SimSound, MakesAFakeOutputWithoutADeviceAndLoadsSamplesAs8Bit) {
    sys_fatalHook = ThrowFatal;
    con_printHook = Sink;
    SetArgs({"-simsound"});
    static std::vector<byte> heap((size_t)16 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    host_parms.memsize = 4 << 20; // below 8 MiB
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    COM_AddSearchDirectory(GameDirPath().c_str());
    snd_driver = FakeDriver();
    Output().clear();

    S_SoundStartup();
    EXPECT_NE(Output().find("loading all sounds as 8bit\n"), std::string::npos) << Output();
    EXPECT_NE(Output().find("Sound sampling rate: 22050\n"), std::string::npos) << Output();
    EXPECT_EQ(Fake().ringOpens + Fake().queueOpens, 0);
    ASSERT_EQ(sound_started, 1);
    ASSERT_NE(shm, nullptr);
    EXPECT_EQ(shm->samples, 32768);
    EXPECT_EQ(shm->channels, 2);
    EXPECT_EQ(shm->samplebits, 16);
    EXPECT_NE(shm->buffer, nullptr);
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL);

    std::string name = WavFile("sim", std::vector<int>(100, 0x4000), 22050, 16);
    sfx_t *sfx = S_FindAndCache(name.c_str());
    ASSERT_NE(sfx, nullptr);
    SfxCache *sc = S_CacheSample(sfx);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->width, 1);
    EXPECT_EQ((int8_t)sc->data[0], 0x40);

    // Mixing into the fake buffer works and closing leaves no device to release.
    S_LocalSound(name.c_str());
    vec3_t o = {0, 0, 0};
    S_UpdateListener(o, o, o, o);
    EXPECT_GT(paintedtime, 0);
    // 8-bit 0x40 at full volume through the table row 31, master 0.7.
    const int16_t *out = reinterpret_cast<const int16_t *>(shm->buffer);
    EXPECT_EQ(out[0], (0x40 * 31 * 8 * 179) >> 8);
    EXPECT_EQ(out[1], out[0]);
    S_CloseSound();
    EXPECT_EQ(sound_started, 0);
    EXPECT_EQ(shm, nullptr);
}
