// CD audio against a fake drive: start-up, the track requests with remapping and their refusals, the
// bgmvolume switch, the "cd" command and the absent drive of this platform.
#include <gtest/gtest.h>

#include "engine_env.h"
#include "../../platform/plat_cdaudio.h"

#include "audio.h"
#include "client.h"
#include "core.h"

#include <string>
#include <vector>

namespace {

using testsupport::Output;
using testsupport::SetArgs;
using testsupport::Sink;
using testsupport::ThrowFatal;

// A drive with a disc of `tracks` tracks; each request is logged, and any request can be made to fail.
struct FakeDrive {
    // Each value is returned unchanged by the matching request, and zero means success. A test
    // sets one before the call it wants to see fail.
    int openError = 0, formatError = 0, statusError = 0, playError = 0, closeError = 0;
    uint32_t mediaPresent = 1;
    uint32_t tracks = 12;
    std::vector<int> dataTracks; // tracks that are not audio
    // Status queries are not logged, so the expected sequences stay the same however often the
    // disc is queried.
    std::vector<std::string> log;
};
// The callbacks below are lambdas without captures, turned into plain function pointers, so they
// can carry no state and reach the shared drive through this function.
FakeDrive &Drive() {
    static FakeDrive d;
    return d;
}

// Track t is t minutes, 2 seconds and 3 frames long.
uint32_t LengthOf(int t) {
    // Minutes go in the low byte, seconds in the next and frames in the third, so track 3 gives
    // 0x00030203.
    return (uint32_t)t | (2u << 8) | (3u << 16);
}

// The initialisers are positional, so the lambdas must stay in the order of the fields of
// PlatCdDevice. The table is static because cd_device keeps a pointer to it between tests.
const PlatCdDevice *FakeDevice() {
    static const PlatCdDevice device = {
        [] {
            Drive().log.push_back("open");
            return Drive().openError;
        },
        [] {
            Drive().log.push_back("tmsf");
            return Drive().formatError;
        },
        [](int item, int track, uint32_t *value) {
            // Checked before the item, so one error makes every status query fail and leaves the
            // output value unwritten.
            if (Drive().statusError) return Drive().statusError;
            switch (item) {
            case PLAT_CD_ITEM_MEDIA_PRESENT: *value = Drive().mediaPresent; break;
            case PLAT_CD_ITEM_NUMBER_OF_TRACKS: *value = Drive().tracks; break;
            case PLAT_CD_ITEM_TRACK_TYPE: {
                *value = PLAT_CD_TRACK_AUDIO;
                // The value starts as audio and is overwritten only for a listed track, so an
                // empty list makes the whole disc audio.
                for (int t : Drive().dataTracks)
                    if (t == track) *value = 0x441;
                break;
            }
            case PLAT_CD_ITEM_LENGTH: *value = LengthOf(track); break;
            // An item the fake does not know is reported as an error, not answered with a made-up
            // value.
            default: return 99;
            }
            return 0;
        },
        [](int fromGiven, uint32_t from, uint32_t to) {
            char text[64];
            // The log tells the two forms apart: a play with a start position shows both ends, a
            // resume shows only where it stops.
            if (fromGiven)
                snprintf(text, sizeof text, "play %08x %08x", from, to);
            else
                snprintf(text, sizeof text, "resume %08x", to);
            Drive().log.push_back(text);
            return Drive().playError;
        },
        [] {
            Drive().log.push_back("pause");
            return 0;
        },
        [] {
            Drive().log.push_back("stop");
            return 0;
        },
        [](int open) {
            Drive().log.push_back(open ? "door open" : "door closed");
            return 0;
        },
        [] {
            Drive().log.push_back("close");
            return Drive().closeError;
        },
    };
    return &device;
}

// Registers commands and variables once per process, since they outlive a single test. The flag is
// set before the work, so a set-up that throws is not repeated by the next test.
void EngineOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    // Static, so that the block handed to Memory_Init stays valid for every later test.
    static std::vector<byte> heap((size_t)8 << 20);
    SetArgs({});
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Init();
    Cmd_Setup();
    Con_Setup();
    Cvar_RegisterVariable(&bgmvolume);
    Cvar_RegisterVariable(&developer);
}

struct CDAudioTest : ::testing::Test {
    void SetUp() override {
        // Installed ahead of EngineOnce, so a fatal error during engine set-up already goes
        // through the hook.
        sys_fatalHook = ThrowFatal;
        EngineOnce();
        con_printHook = Sink;
        SetArgs({});
        // Drive and player state are replaced whole, so no fault, log entry or remapping carries
        // over. StartUpFailures also calls SetUp by hand between its cases, so it has to work
        // repeatedly.
        Drive() = FakeDrive();
        cd_state = CDState();
        cd_device = FakeDevice();
        cls.state = ca_disconnected;
        // The variables are registered only once and keep what the last test gave them, so both
        // are set back here.
        Cvar_Set("bgmvolume", "1");
        Cvar_Set("developer", "1");
    }
    // Starts the drive and takes bgmvolume once, as the first host frame does.
    void Start() {
        ASSERT_EQ(CDAudio_Init(), 0);
        CDAudio_Poll();
        // Entries from start-up are dropped, so the tests that use Start compare only what their
        // own requests cause.
        Drive().log.clear();
        Output().clear();
    }
    void Run(const char *line) { Cmd_ExecuteText(src_command, line); }
    static std::string Play(int t) {
        char text[64];
        // Both positions carry the track in the low byte, and the end adds the track's length
        // above it. Track 3 gives "play 00000003 03020303": from its start to 3 minutes, 2
        // seconds, 3 frames.
        snprintf(text, sizeof text, "play %08x %08x", (uint32_t)t, (LengthOf(t) << 8) | (uint32_t)t);
        return text;
    }
};

TEST_F(CDAudioTest, StartUpOpensTheDriveInTrackFormatAndReadsTheDisc) {
    ASSERT_EQ(CDAudio_Init(), 0);
    // The time format can only be set on an open device, and the positions of later play requests
    // depend on it.
    EXPECT_EQ(Drive().log, (std::vector<std::string>{"open", "tmsf"}));
    EXPECT_TRUE(cd_state.initialised && cd_state.enabled && cd_state.discValid);
    EXPECT_EQ(cd_state.maxTrack, 12);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(cd_state.remap[i], i);
    EXPECT_NE(Output().find("CD Audio Initialized\n"), std::string::npos);
    EXPECT_TRUE(Cmd_IsDefined("cd"));
}

// A missing or empty disc is not a failed start: the result is 0 and the drive stays open, so a
// disc can be put in later. A failed format request must close the device it had opened, while the
// first two cases never touch the drive.
TEST_F(CDAudioTest, StartUpFailures) {
    struct Case {
        const char *name;
        void (*arrange)();
        int result;
        const char *message;
        std::vector<std::string> log;
    } cases[] = {
        {"dedicated", [] { cls.state = ca_dedicated; }, -1, "", {}},
        {"switch", [] { SetArgs({"-nocdaudio"}); }, -1, "", {}},
        {"open", [] { Drive().openError = 263; }, -1, "CDAudio_Init: MCI_OPEN failed (263)\n", {"open"}},
        {"format",
         [] { Drive().formatError = 7; },
         -1,
         "MCI_SET_TIME_FORMAT failed (7)\n",
         {"open", "tmsf", "close"}},
        {"no disc",
         [] { Drive().mediaPresent = 0; },
         0,
         "CDAudio: drive not ready\nCDAudio_Init: No CD in player.\n",
         {"open", "tmsf"}},
        {"no tracks",
         [] { Drive().tracks = 0; },
         0,
         "CDAudio: no music tracks\nCDAudio_Init: No CD in player.\n",
         {"open", "tmsf"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fault of the case before. It must run before arrange, whose changes it would
        // otherwise wipe out.
        SetUp();
        Output().clear();
        c.arrange();
        EXPECT_EQ(CDAudio_Init(), c.result);
        EXPECT_EQ(Drive().log, c.log);
        // Position 0 means the message has to come first, but more output may follow it.
        EXPECT_EQ(Output().find(c.message), 0u) << Output();
        EXPECT_EQ(cd_state.discValid, 0);
    }
}

TEST_F(CDAudioTest, TrackPlaysFromItsStartToItsLength) {
    Start();
    CDAudio_PlayTrack(3, 1);
    EXPECT_EQ(Drive().log, (std::vector<std::string>{Play(3)}));
    EXPECT_TRUE(cd_state.playing);
    EXPECT_TRUE(cd_state.looping);
    EXPECT_EQ(cd_state.playTrack, 3);

    // The same track again keeps playing; another one stops it first.
    CDAudio_PlayTrack(3, 1);
    // The log has not grown, so repeating the current track sends nothing to the drive and does
    // not restart the music.
    EXPECT_EQ(Drive().log.size(), 1u);
    CDAudio_PlayTrack(4, 0);
    EXPECT_EQ(Drive().log, (std::vector<std::string>{Play(3), "stop", Play(4)}));
    EXPECT_FALSE(cd_state.looping);
}

TEST_F(CDAudioTest, RefusedTrackRequests) {
    Start();
    // Set after start-up, so the refusal of track 2 shows that the track type is queried when the
    // track is requested.
    Drive().dataTracks = {2};
    struct Case {
        int track;
        const char *message;
    } cases[] = {
        {0, "CDAudio: Bad track number 0.\n"},
        {150, "CDAudio: Bad track number 150.\n"},
        {13, "CDAudio: Bad track number 13.\n"},
        {2, "CDAudio: track 2 is not audio\n"},
    };
    for (const Case &c : cases) {
        Output().clear();
        // The numbers are refused for different reasons: 150 lies beyond the 100 remap entries,
        // while 13 fits the table but exceeds the 12 tracks of the disc.
        CDAudio_PlayTrack((byte)c.track, 0);
        EXPECT_EQ(Output(), c.message);
    }
    EXPECT_TRUE(Drive().log.empty());
    EXPECT_FALSE(cd_state.playing);

    // Bad track numbers are developer messages.
    Cvar_Set("developer", "0");
    Output().clear();
    CDAudio_PlayTrack(0, 0);
    EXPECT_EQ(Output(), "");

    Cvar_Set("developer", "1");
    Output().clear();
    // Unlike the refusals above, this request reaches the drive and fails there, so the player
    // must not be marked as playing.
    Drive().playError = 5;
    CDAudio_PlayTrack(1, 0);
    EXPECT_EQ(Output(), "CDAudio: MCI_PLAY failed (5)\n");
    EXPECT_FALSE(cd_state.playing);
}

TEST_F(CDAudioTest, RemapRedirectsRequestsAndLists) {
    Start();
    // The words fill the table from track 1 on: a request for 1 plays 5 and a request for 2 plays
    // 3.
    Run("cd remap 5 3");
    CDAudio_PlayTrack(1, 0);
    EXPECT_EQ(cd_state.playTrack, 5);
    CDAudio_PlayTrack(2, 0);
    EXPECT_EQ(cd_state.playTrack, 3);
    Output().clear();
    Run("cd remap");
    // Only entries that differ from their own number are listed, so tracks 3 and up do not appear.
    EXPECT_EQ(Output(), "  1 -> 5\n  2 -> 3\n");

    // A remapped track 0 is refused after the mapping; reset brings the identity back.
    Run("cd remap 0");
    Output().clear();
    // The upper-case name also shows that command names are matched without regard to case.
    Run("CD play 1");
    EXPECT_EQ(Output(), "CDAudio: Bad track number 0.\n");
    Run("cd reset");
    Output().clear();
    Run("cd remap");
    EXPECT_EQ(Output(), "");
}

TEST_F(CDAudioTest, RemapWithMoreWordsThanTracksStaysInTheTable) {
    Start();
    std::string line = "cd remap";
    // 120 words are more than the 100 entries, so copying them without a bound would write past
    // the table. Entry 0 must keep its value because the first word belongs to track 1.
    for (int i = 0; i < 120; i++)
        line += " 7";
    Run(line.c_str());
    for (int i = 1; i < 100 && i <= 77; i++)
        EXPECT_EQ(cd_state.remap[i], 7);
    EXPECT_EQ(cd_state.remap[0], 0);
}

TEST_F(CDAudioTest, BgmvolumeTogglesBetweenFullAndPaused) {
    Start();
    CDAudio_PlayTrack(3, 0);
    Drive().log.clear();

    // Any value that differs from the current volume flips the switch, whatever its size: 0.3
    // turns the music off here and on again below. The variable is then rewritten with the volume
    // in effect.
    Cvar_Set("bgmvolume", "0.3");
    CDAudio_Poll();
    EXPECT_STREQ(bgmvolume.string, "0.000000");
    EXPECT_EQ(Drive().log, (std::vector<std::string>{"pause"}));
    EXPECT_FALSE(cd_state.playing);
    EXPECT_TRUE(cd_state.wasPlaying);

    Cvar_Set("bgmvolume", "0.3");
    CDAudio_Poll();
    EXPECT_STREQ(bgmvolume.string, "1.000000");
    EXPECT_EQ(cd_state.volume, 1.0f);
    // Resuming plays up to the start of the next track.
    EXPECT_EQ(Drive().log, (std::vector<std::string>{"pause", "resume 00000004"}));
    EXPECT_TRUE(cd_state.playing);

    // Unchanged, nothing happens.
    CDAudio_Poll();
    EXPECT_EQ(Drive().log.size(), 2u);
}

TEST_F(CDAudioTest, TrackStartedWhileSilentIsPausedAtOnce) {
    Start();
    Cvar_Set("bgmvolume", "0.5");
    CDAudio_Poll(); // now 0
    CDAudio_PlayTrack(6, 1);
    // The play request still goes out first, and pausing it then leaves a track that can be
    // resumed when the volume comes back.
    EXPECT_EQ(Drive().log, (std::vector<std::string>{Play(6), "pause"}));
    EXPECT_FALSE(cd_state.playing);
    EXPECT_TRUE(cd_state.wasPlaying);
}

TEST_F(CDAudioTest, InfoPrintsTracksStateAndVolume) {
    Start();
    CDAudio_PlayTrack(3, 1);
    Output().clear();
    Run("cd info");
    EXPECT_EQ(Output(), "12 tracks\nCurrently looping track 3\nVolume is 1.000000\n");
    Run("cd pause");
    Output().clear();
    Run("cd info");
    EXPECT_EQ(Output(), "12 tracks\nPaused looping track 3\nVolume is 1.000000\n");
    // Stopping acts on a playing track only; a paused one stays resumable.
    Run("cd stop");
    EXPECT_TRUE(cd_state.wasPlaying);
    // Makes the track playing again, so that the next stop takes effect and the info no longer
    // names a track.
    Run("cd resume");
    Run("cd stop");
    Output().clear();
    Run("cd info");
    EXPECT_EQ(Output(), "12 tracks\nVolume is 1.000000\n");
}

TEST_F(CDAudioTest, CommandArguments) {
    Start();
    Run("cd loop 4");
    EXPECT_TRUE(cd_state.looping);
    Run("cd pause");
    Run("cd resume");
    Run("cd eject");
    EXPECT_EQ(Drive().log,
              (std::vector<std::string>{Play(4), "pause", "resume 00000005", "stop", "door open"}));
    // Ejecting stops the music before the door opens and forgets the disc, so the next request has
    // to read it again.
    EXPECT_FALSE(cd_state.discValid);

    Drive().log.clear();
    Run("cd close");
    Run("cd frobnicate");
    Run("cd");
    // An unknown word and a bare "cd" send nothing to the drive.
    EXPECT_EQ(Drive().log, (std::vector<std::string>{"door closed"}));

    // Off refuses every request until on.
    Run("cd play 2");
    Run("cd off");
    // Cleared after the switch-off, so that only requests made while off are counted.
    Drive().log.clear();
    CDAudio_PlayTrack(5, 0);
    CDAudio_Poll();
    EXPECT_TRUE(Drive().log.empty());
    Run("cd on");
    CDAudio_PlayTrack(5, 0);
    EXPECT_EQ(Drive().log, (std::vector<std::string>{Play(5)}));
}

TEST_F(CDAudioTest, RequestsWithoutADiscReadItAgain) {
    Drive().mediaPresent = 0;
    // Start still succeeds here, because an empty drive does not make CDAudio_Init fail.
    Start();
    Run("cd play 2");
    EXPECT_EQ(Output(), "CDAudio: drive not ready\nNo CD in player.\n");
    EXPECT_TRUE(Drive().log.empty());

    Drive().mediaPresent = 1;
    // No new start-up is needed: the request itself finds the disc missing from the state and
    // queries the drive again.
    Run("cd play 2");
    EXPECT_EQ(Drive().log, (std::vector<std::string>{Play(2)}));
}

TEST_F(CDAudioTest, ShutdownStopsAndClosesOnce) {
    Start();
    CDAudio_PlayTrack(2, 0);
    CDAudio_Shutdown();
    // The second call must add nothing to the log, so the device is not closed twice.
    CDAudio_Shutdown();
    EXPECT_EQ(Drive().log, (std::vector<std::string>{Play(2), "stop", "close"}));
}

TEST_F(CDAudioTest, ThisPlatformHasNoDrive) {
    cd_device = nullptr;
    Output().clear();
    EXPECT_EQ(CDAudio_Init(), -1);
    EXPECT_EQ(Output(), "CDAudio_Init: MCI_OPEN failed (1)\n");
    // With no device table each of these calls has to return without using it.
    CDAudio_PlayTrack(2, 1);
    CDAudio_Poll();
    CDAudio_Shutdown();
    EXPECT_FALSE(cd_state.playing);
}

} // namespace
