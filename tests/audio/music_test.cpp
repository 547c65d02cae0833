// Music: the module commands, the fallback to `smodname`, the restart of a stopped module and the
// output driver's ring arithmetic, against a fake ring and a generated tracker module.
#include <gtest/gtest.h>

#include "engine_env.h"
#include "mod_writer.h"
#include "support.h"
#include "../../platform/plat_sound.h"

#include "audio.h"
#include "core.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::Output;
using testsupport::SetArgs;
using testsupport::Sink;
using testsupport::ThrowFatal;

struct FakeRing {
    std::vector<uint8_t> data;
    PlatSoundFormat format{};
    int cursor = 0;
    int playing = 0;
    std::vector<std::pair<int, int>> writes; // lock count stands in for each region write
    int locks = 0;
};
FakeRing &Ring() {
    static FakeRing r;
    return r;
}

const PlatSoundDriver *FakeMusicDriver() {
    static const PlatSoundDriver driver = {
        [](const PlatSoundFormat *f, int bytes) {
            Ring().format = *f;
            Ring().data.assign((size_t)bytes, 0xAB);
            return (int)PLAT_SOUND_OK;
        },
        [](void **data, int *bytes) {
            Ring().locks++;
            *data = Ring().data.data();
            *bytes = (int)Ring().data.size();
            return (int)PLAT_SOUND_LOCKED;
        },
        [] {},
        [] { return Ring().playing = 1; },
        [] {
            Ring().playing = 0;
            return 1;
        },
        [](int *p) {
            *p = Ring().cursor;
            return 1;
        },
        [] { return Ring().playing ? (int)PLAT_SOUND_PLAYING : 0; },
        [] { return 1; },
        [] { Ring().data.clear(); },
        [](const PlatSoundFormat *) { return (int)PLAT_SOUND_FAILED; },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        [](const char *, const char *) { return 0; },
        [] {
            Ring().cursor = 0;
            return 1;
        },
    };
    return &driver;
}

bool NonZero(int from, int to) {
    for (int i = from; i < to; i++)
        if (Ring().data[(size_t)i] != 0) return true;
    return false;
}

struct World {
    testsupport::TempDir dir;
    World() {
        sys_fatalHook = ThrowFatal;
        SetArgs({});
        static std::vector<byte> heap((size_t)16 << 20);
        Memory_Init(heap.data(), (int)heap.size());
        Cbuf_Init();
        Cmd_Setup();
        Con_Setup();
        con_printHook = Sink;
        std::filesystem::create_directories(dir.file("soundtrack"));
        std::vector<uint8_t> mod = tracker::WriteMod(tracker::DemoSong());
        testsupport::WriteFile(dir.file("soundtrack/song.mod"), std::string(mod.begin(), mod.end()));
        testsupport::WriteFile(dir.file("soundtrack/other.mod"), std::string(mod.begin(), mod.end()));
        snprintf(com_gamedir, sizeof(com_gamedir), "%s", dir.path.c_str());
        Cvar_RegisterVariable(&smodname);
        Cvar_RegisterVariable(&smodvolume);
        Cmd_AddCommand("playmod", S_PlayMod_f);
        Cmd_AddCommand("stopmod", S_StopMod_f);
        Cmd_AddCommand("resetmod", S_ResetMod_f);
        Cmd_AddCommand("setmodvolume", S_SetModVolume_f);
        music_device = FakeMusicDriver();
        sound_started = 1;
        S_MusicStartup();
    }
};

struct MusicTest : ::testing::Test {
    World &world = Start();
    static World &Start() {
        static World w;
        con_printHook = Sink;
        Output().clear();
        return w;
    }
    void SetUp() override {
        Cvar_Set("smodname", "other.mod");
        Cvar_Set("smodvolume", "1");
    }
    void Run(const char *line) { Cmd_ExecuteText(src_command, line); }
};

TEST_F(MusicTest, RingOfThirtyTwoTwentyMillisecondChunksStartsHalfFull) {
    EXPECT_EQ(Ring().format.rate, 44100);
    EXPECT_EQ(Ring().format.channels, 2);
    EXPECT_EQ(Ring().format.bits, 16);
    EXPECT_EQ(music_ring.chunk, 3528);
    EXPECT_EQ(music_ring.size, 112896);
    EXPECT_EQ(music_ring.half, 56448);
    ASSERT_EQ(Ring().data.size(), 112896u);

    Ring().cursor = 0;
    Run("playmod song.mod");
    EXPECT_NE(Output().find("name is " + world.dir.path + "/soundtrack/song.mod\n"), std::string::npos);
    EXPECT_NE(Output().find("sardovin theme\n"), std::string::npos);
    EXPECT_EQ(Ring().playing, 1);
    // Init cleared the whole ring (the fake fills it with 0xAB); play start wrote the first half.
    EXPECT_FALSE(NonZero(music_ring.half, music_ring.size)) << "the second half is still clear";
    EXPECT_EQ(music_ring.offset, music_ring.half);

    // Half a ring queued: nothing more is written.
    S_MusicUpdate();
    EXPECT_EQ(music_ring.offset, music_ring.half);
}

// Each update tops the ring up to half a ring ahead of the cursor, however far the cursor moved
// since the last one; a cursor that ran past the written music (a frame longer than 320 ms) has
// the writing start again at the first chunk boundary ahead of it. Chunks never straddle the end.
TEST_F(MusicTest, EachUpdateTopsTheRingUpToHalfAheadOfTheCursor) {
    Ring().cursor = 0;
    Run("playmod song.mod");
    ASSERT_EQ(music_ring.offset, music_ring.half);
    const int chunk = music_ring.chunk, half = music_ring.half, size = music_ring.size;
    struct Step {
        const char *what;
        int cursor;   // where the device's cursor has got to
        int expected; // the write offset after the update
    } steps[] = {
        {"20 ms played: one chunk", chunk, half + chunk},
        {"a 33 ms frame (30 frames a second): two chunks", chunk + 5880, half + 3 * chunk},
        {"a 100 ms frame: five chunks", chunk + 5880 + 17640, half + 8 * chunk},
        {"nothing played: nothing written", chunk + 5880 + 17640, half + 8 * chunk},
        {"the top-up ends at the ring's end", 16 * chunk, 0},
        {"and goes on from its start", 20 * chunk, 4 * chunk},
        {"starved: the cursor passed the written music", 6 * chunk + 100, 23 * chunk},
    };
    int lastOffset = music_ring.offset;
    for (const Step &st : steps) {
        Ring().cursor = st.cursor;
        Ring().data.assign(Ring().data.size(), 0);
        S_MusicUpdate();
        EXPECT_EQ(music_ring.offset, st.expected) << st.what;
        EXPECT_EQ(music_ring.offset % chunk, 0) << st.what;
        int queued = (music_ring.offset - st.cursor + size) % size;
        EXPECT_GE(queued, half) << st.what;
        EXPECT_LT(queued, half + chunk) << st.what;
        // The music written this time starts where the last write ended, unless starved.
        if (st.expected != lastOffset && st.cursor != 6 * chunk + 100) {
            EXPECT_TRUE(NonZero(lastOffset, lastOffset + chunk)) << st.what;
        }
        lastOffset = music_ring.offset;
    }
    // After the starved update the music goes on right ahead of the cursor, not behind it.
    EXPECT_TRUE(NonZero(7 * chunk, 8 * chunk));
    EXPECT_FALSE(NonZero(6 * chunk, 7 * chunk)) << "the chunk under the cursor is not rewritten";
}

TEST_F(MusicTest, MissingOrUnsafeNamesFallBackToTheCvarSilently) {
    Run("playmod missing.mod");
    EXPECT_NE(Output().find("name is " + world.dir.path + "/soundtrack/missing.mod\n"), std::string::npos);
    EXPECT_EQ(music_playing, 1);
    EXPECT_EQ(Output().find("rror"), std::string::npos);
    Output().clear();
    Run("playmod ../../song.mod");
    EXPECT_EQ(music_playing, 1) << "the unsafe name is not opened; the cvar's module plays";
    Cvar_Set("smodname", "none.mod");
    Run("playmod nothing.mod");
    EXPECT_EQ(music_playing, 0);
}

TEST_F(MusicTest, VolumeIsClampedAndWrittenWithSixDecimals) {
    Run("setmodvolume 2");
    EXPECT_STREQ(smodvolume.string, "1.000000");
    Run("setmodvolume -1");
    EXPECT_STREQ(smodvolume.string, "0.000000");
    Run("setmodvolume 0.5");
    EXPECT_STREQ(smodvolume.string, "0.500000");
}

TEST_F(MusicTest, StoppedModuleRestartsButStopmodEndsTheMusic) {
    Run("playmod song.mod");
    ASSERT_EQ(music_playing, 1);
    Run("resetmod");
    Output().clear();
    Cmd_SplitLine("playmod song.mod"); // the line the restart reads
    S_MusicUpdate();
    EXPECT_NE(Output().find("soundtrack/song.mod\n"), std::string::npos) << "reloaded at once";
    EXPECT_EQ(music_playing, 1);

    Run("stopmod");
    EXPECT_STREQ(smodname.string, "");
    S_MusicUpdate(); // the last line names nothing and the cvar is empty
    EXPECT_EQ(music_playing, 0);
    Output().clear();
    S_MusicUpdate();
    EXPECT_EQ(Output(), "") << "the music does not come back";
}

} // namespace
