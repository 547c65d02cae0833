// The sound core: channel choice and replacement, spatialisation (panning, attenuation, walls),
// the phase skip, static sounds and their merging, ambient fades, the clock, names and commands.
#include "sound_env.h"

#include <gtest/gtest.h>

using namespace soundtest;

namespace {

// The listener stands at the origin unless a test moves it, so a sound here is at distance zero
// and other origins give their distance directly.
const vec3_t kHere = {0, 0, 0};

// At the output rate of 22050 this lasts about 0.9 seconds, long enough to outlast the short
// samples it is compared with.
sfx_t *Long(int width = 2) {
    return MemorySample(std::vector<int>(20000, 100), width);
}

// Channels are laid out as ambients, then dynamic ones, then static ones. A channel is in use
// while its sfx is set, so this counts the middle range only.
int ActiveDynamic() {
    int n = 0;
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++)
        if (channels[i].sfx) n++;
    return n;
}

// A world whose first hull is split by the plane x = 50: empty below, solid above.
struct WallWorld {
    // The model points into the other members and cl.worldmodel points at the model, so the object
    // must stay where it was built and must not be copied.
    Model model{};
    MapPlane plane{};
    ClipNode node{};
    WallWorld() {
        plane.normal[0] = 1;
        plane.dist = 50;
        plane.type = 0;
        node.planenum = 0;
        // Child 0 is the side in front of the plane, here x above 50, and child 1 the side behind
        // it.
        node.children[0] = CONTENTS_SOLID;
        node.children[1] = CONTENTS_EMPTY;
        model.hulls[0].clipnodes = &node;
        model.hulls[0].planes = &plane;
        model.hulls[0].firstclip = 0;
        model.hulls[0].lastclip = 0;
        cl.worldmodel = &model;
    }
    // The world lives on the test's stack, so the global pointer has to be cleared before it goes
    // away.
    ~WallWorld() { cl.worldmodel = nullptr; }
};

// A world of two leaves split at x = 0, each with its own ambient levels.
struct AmbientWorld {
    Model model{};
    MapPlane plane{};
    MapNode node{};
    MapLeaf leaves[2]{};
    AmbientWorld(int front, int back) {
        plane.normal[0] = 1;
        plane.type = 0;
        // Contents of zero mark an inner node, while the leaves carry a nonzero value. A walk down
        // the tree needs this to know when it has reached a leaf.
        node.contents = 0;
        node.plane = &plane;
        leaves[0].contents = CONTENTS_EMPTY;
        leaves[1].contents = CONTENTS_EMPTY;
        leaves[0].ambient[0] = (byte)front;
        leaves[1].ambient[0] = (byte)back;
        // Children are typed as nodes, so leaves go in through a cast. Contents must be checked
        // before any field that only a node has is used.
        node.children[0] = reinterpret_cast<MapNode *>(&leaves[0]);
        node.children[1] = reinterpret_cast<MapNode *>(&leaves[1]);
        model.nodes = &node;
        model.numnodes = 1;
        cl.worldmodel = &model;
    }
    ~AmbientWorld() { cl.worldmodel = nullptr; }
};

// Faces along positive x with z up, which puts the listener's right at negative y.
void Listen(float x) {
    vec3_t at = {x, 0, 0}, fwd = {1, 0, 0}, right = {0, -1, 0}, up = {0, 0, 1};
    S_UpdateListener(at, fwd, right, up);
}

} // namespace

TEST(ChannelChoice, SameEntityAndChannelReplacesAtOnceAndChannelZeroNever) {
    ResetSound();
    sfx_t *a = Long(), *b = Long();
    // The first argument is the entity's channel and the second the entity number. The last is the
    // attenuation, where 0 means no fading with distance.
    S_StartChannelSound(1, 5, a, kHere, 1, 0);
    S_StartChannelSound(1, 5, b, kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), 1);
    EXPECT_EQ(channels[NUM_AMBIENTS].sfx, b);

    S_StartChannelSound(2, 5, a, kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), 2);
    // -1 takes over any sound of the entity: the first one found.
    S_StartChannelSound(-1, 5, a, kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), 2);

    ResetSound();
    sfx_t *c = Long();
    // Channel 0 never matches an earlier sound, so the same entity can play both at once.
    S_StartChannelSound(0, 5, c, kHere, 1, 0);
    S_StartChannelSound(0, 5, c, kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), 2);
}

TEST(ChannelChoice, FreeChannelsFirstThenTheOneClosestToItsEnd) {
    ResetSound();
    sfx_t *shortOne = MemorySample(std::vector<int>(500, 1), 2);
    sfx_t *longOne = Long();
    // Fills every dynamic channel, with the short sound at index 70. The random skip for identical
    // sounds is at most 2204, so a long one still has 17796 samples left against 500 and the short
    // one is the first to end.
    for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++)
        S_StartChannelSound(0, 100 + i, i == 70 ? shortOne : longOne, kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), MAX_DYNAMIC_CHANNELS);
    EXPECT_EQ(channels[NUM_AMBIENTS + 70].sfx, shortOne);
    S_StartChannelSound(0, 999, longOne, kHere, 1, 0);
    EXPECT_EQ(channels[NUM_AMBIENTS + 70].entnum, 999);
}

TEST(ChannelChoice, AMonsterNeverTakesAChannelOfThePlayersSound) {
    ResetSound();
    sfx_t *s = Long();
    for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++)
        S_StartChannelSound(0, cl.viewentity, s, kHere, 1, 0);
    // Every channel belongs to the player, so there is none this entity may take and its sound is
    // dropped.
    S_StartChannelSound(0, 7, s, kHere, 1, 0);
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++)
        ASSERT_EQ(channels[i].entnum, cl.viewentity) << i;
    // The player's own new sound may take the oldest of them.
    S_StartChannelSound(3, cl.viewentity, s, kHere, 1, 0);
    // The earlier sounds all used channel 0, so channel 3 identifies the new one, and exactly one
    // of the old ones must have given way.
    int taken = 0;
    for (int i = NUM_AMBIENTS; i < FIRST_STATIC_CHANNEL; i++)
        taken += channels[i].entchannel == 3 && channels[i].sfx;
    EXPECT_EQ(taken, 1);
}

TEST(Spatialisation, PansByTheListenersRightAndFadesWithDistance) {
    ResetSound();
    struct Case {
        vec3_t origin;
        float attenuation;
        int left, right;
    } cases[] = {
        {{100, 0, 0}, 1, 229, 229},     // ahead: 255 x 0.9
        {{0, -500, 0}, 1, 0, 255},      // right side: 255 x 0.5 x 2
        {{0, 500, 0}, 1, 255, 0},       // left side
        {{0, -500, 0}, 0, 0, 510},      // no attenuation: heard everywhere alike
        {{1200, 0, 0}, 1, 0, 0},        // past the clip distance
        {{-300, 0, 0}, 1.5f, 140, 140}, // behind, attenuation 1.5: 255 x 0.55
    };
    for (const Case &c : cases) {
        SoundChannel ch{};
        // Must differ from the view entity, whose sounds skip panning and attenuation.
        ch.entnum = 9;
        ch.master_vol = 255;
        // This is the share of volume lost per unit of distance. At 300 units with attenuation 1.5
        // the loss is 0.45, and 255 x 0.55 = 140.25 is cut to 140. Panning can double a side, so
        // 510 is a valid result and is not clamped here.
        ch.dist_mult = c.attenuation / 1000;
        VectorCopy(c.origin, ch.origin);
        S_PlaceChannel(&ch);
        EXPECT_EQ(ch.leftvol, c.left) << c.origin[0] << "," << c.origin[1];
        EXPECT_EQ(ch.rightvol, c.right) << c.origin[0] << "," << c.origin[1];
    }
}

TEST(Spatialisation, ThePlayersOwnSoundsAreNeitherPannedNorAttenuated) {
    ResetSound();
    SoundChannel ch{};
    ch.entnum = cl.viewentity;
    ch.master_vol = 200;
    ch.dist_mult = 0.001f;
    // Treated like another entity's sound, this would be 900 units to the right and give 0 on the
    // left and about 40 on the right.
    ch.origin[1] = -900;
    S_PlaceChannel(&ch);
    EXPECT_EQ(ch.leftvol, 200);
    EXPECT_EQ(ch.rightvol, 200);
}

TEST(Spatialisation, MonoOutputDoesNotPan) {
    ResetSound();
    int saved = shm->channels;
    shm->channels = 1;
    SoundChannel ch{};
    ch.entnum = 9;
    ch.master_vol = 255;
    ch.dist_mult = 0.001f;
    ch.origin[1] = -500;
    S_PlaceChannel(&ch);
    // The output description is shared by all tests, so it is restored before the checks.
    shm->channels = saved;
    // Half the volume is lost at 500 units, and 127.5 is cut to 127 on both sides with no doubling
    // from panning.
    EXPECT_EQ(ch.leftvol, 127);
    EXPECT_EQ(ch.rightvol, 127);
}

TEST(Spatialisation, ASoundBehindAWallSoundsTwiceAsFar) {
    ResetSound();
    WallWorld world;
    SoundChannel ch{};
    ch.entnum = 9;
    ch.master_vol = 255;
    ch.dist_mult = 0.001f;
    ch.origin[0] = 150;
    S_PlaceChannel(&ch);
    EXPECT_EQ(ch.leftvol, 216) << "sound_block 0 ignores walls"; // 255 x 0.85
    Cvar_Set("sound_block", "1");
    // The wall makes the 150 units count as 300, so the loss doubles from 0.15 to 0.3.
    S_PlaceChannel(&ch);
    EXPECT_EQ(ch.leftvol, 178); // 255 x (1 - 0.3)
    ch.origin[0] = 40;          // on the listener's side of the wall
    S_PlaceChannel(&ch);
    EXPECT_EQ(ch.leftvol, 244); // 255 x 0.96
}

TEST(StartSound, IdenticalSoundsStartedTogetherDoNotPhase) {
    ResetSound();
    sfx_t *s = Long();
    S_StartChannelSound(0, 10, s, kHere, 1, 0);
    // Draws the number that the next start will draw, then seeds again so that the start sees the
    // same sequence. This holds only while the skip is the first random number it takes.
    Rand_Seed(1234);
    int want = Rand_Next() % 2205;
    Rand_Seed(1234);
    S_StartChannelSound(0, 11, s, kHere, 1, 0);
    SoundChannel &second = channels[NUM_AMBIENTS + 1];
    EXPECT_EQ(second.pos, want);
    // A skipped beginning leaves less to play, so the end moves forward by the same amount: a skip
    // of 500 ends at paintedtime + 19500.
    EXPECT_EQ(second.end, paintedtime + 20000 - want);

    // The skip never passes the last sample of a short sound.
    ResetSound();
    sfx_t *tiny = MemorySample({1, 2, 3}, 2);
    S_StartChannelSound(0, 10, tiny, kHere, 1, 0);
    // The skip is random, so one try could stay in range by luck. Index 2 is the last of the three
    // samples.
    for (int i = 0; i < 20; i++) {
        S_StartChannelSound(0, 11 + i, tiny, kHere, 1, 0);
        ASSERT_LE(channels[NUM_AMBIENTS + 1 + i].pos, 2);
    }
}

TEST(StartSound, NothingPlaysWhenInaudibleOrOffOrUnloadable) {
    ResetSound();
    sfx_t *s = Long();
    vec3_t far = {5000, 0, 0};
    // At 5000 units with attenuation 1 both volumes come out as zero, so no channel is kept.
    S_StartChannelSound(0, 10, s, far, 1, 1);
    EXPECT_EQ(ActiveDynamic(), 0);
    Cvar_Set("nosound", "1");
    S_StartChannelSound(0, 10, s, kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), 0);
    // Switched back on, or the two checks below would pass for the wrong reason.
    Cvar_Set("nosound", "0");
    S_StartChannelSound(0, 10, S_FindName("missing.wav"), kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), 0);
    S_StartChannelSound(0, 10, nullptr, kHere, 1, 0);
    EXPECT_EQ(ActiveDynamic(), 0);
}

TEST(StopSound, StopsTheFirstMatchingDynamicChannel) {
    ResetSound();
    sfx_t *s = Long();
    S_StartChannelSound(2, 5, s, kHere, 1, 0);
    S_StartChannelSound(3, 5, s, kHere, 1, 0);
    // The entity comes first and the channel second here, the reverse of S_StartChannelSound.
    S_StopEntitySound(5, 3);
    EXPECT_NE(channels[NUM_AMBIENTS].sfx, nullptr);
    EXPECT_EQ(channels[NUM_AMBIENTS + 1].sfx, nullptr);
    // The end time is cleared together with the effect, so the channel counts as free.
    EXPECT_EQ(channels[NUM_AMBIENTS + 1].end, 0);
}

TEST(StaticSounds, FillUpToTheLimitThenPrint) {
    ResetSound();
    // The third argument is the loop start. Without it the sample has no loop and cannot play as a
    // static sound.
    sfx_t *loop = MemorySample(std::vector<int>(100, 50), 2, 0);
    vec3_t at = {100, 0, 0};
    for (int i = 0; i < MAX_CHANNELS - FIRST_STATIC_CHANNEL; i++)
        S_AddStaticSound(loop, at, 255, 64);
    EXPECT_EQ(total_channels, MAX_CHANNELS);
    EXPECT_EQ(Output(), "");
    S_AddStaticSound(loop, at, 255, 64);
    EXPECT_EQ(Output(), "total_channels == MAX_CHANNELS\n");
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].leftvol, 229); // attenuation 64/64 at 100 units
}

TEST(StaticSounds, AnUnloopedSampleTakesAChannelButDoesNotPlay) {
    ResetSound();
    sfx_t *once = MemorySample(std::vector<int>(100, 50), 2);
    S_AddStaticSound(once, kHere, 255, 64);
    // The channel is counted before the sample is found unsuitable, so the total grows although
    // nothing will play in it.
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL + 1);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].sfx, nullptr);
    EXPECT_EQ(Output(), std::string("Sound ") + once->name + " not looped\n");
}

TEST(StaticSounds, AudibleCopiesOfOneEffectMergeIntoTheFirst) {
    ResetSound();
    sfx_t *torch = MemorySample(std::vector<int>(100, 50), 2, 0);
    sfx_t *other = MemorySample(std::vector<int>(100, 50), 2, 0);
    vec3_t at = {100, 0, 0};
    S_AddStaticSound(torch, at, 255, 64);
    S_AddStaticSound(other, at, 255, 64);
    S_AddStaticSound(torch, at, 255, 64);
    S_AddStaticSound(torch, at, 255, 64);
    // Copies are merged by the listener update, not when they are added. The first torch collects
    // the volumes of all three, and the others drop to zero so they are not mixed a second time.
    Listen(0);
    SoundChannel *s = &channels[FIRST_STATIC_CHANNEL];
    EXPECT_EQ(s[0].leftvol, 3 * 229);
    EXPECT_EQ(s[1].leftvol, 229);
    EXPECT_EQ(s[2].leftvol, 0);
    EXPECT_EQ(s[3].leftvol, 0);
    EXPECT_EQ(s[3].rightvol, 0);
}

TEST(Ambients, FadeTowardTheLeafLevelAndTreatQuietAsSilence) {
    ResetSound();
    ambient_sfx[0] = MemorySample(std::vector<int>(100, 50), 2, 0);
    AmbientWorld world(200, 20); // targets 60 and 6 (below 8: silence)
    host_frametime = 0.05;       // 5 steps per frame at ambient_fade 100
    Listen(10);
    EXPECT_EQ(channels[0].master_vol, 5);
    EXPECT_EQ(channels[0].sfx, ambient_sfx[0]);
    // From 5, eleven more steps reach 60. The extra ones show that the fade stops at the target
    // and does not overshoot.
    for (int i = 0; i < 20; i++)
        Listen(10);
    EXPECT_EQ(channels[0].master_vol, 60);
    EXPECT_EQ(channels[0].leftvol, 60);
    Listen(-10);
    // One step down from 60. The quiet leaf counts as silence, so the fade goes on past 6 to zero.
    EXPECT_EQ(channels[0].master_vol, 55);
    for (int i = 0; i < 20; i++)
        Listen(-10);
    EXPECT_EQ(channels[0].master_vol, 0);

    Cvar_Set("ambient_level", "0");
    Listen(10);
    // A level of zero takes the effects off the channels at once, where a quiet leaf only fades
    // the volume.
    for (int i = 0; i < NUM_AMBIENTS; i++)
        EXPECT_EQ(channels[i].sfx, nullptr);
    // The table of ambient effects is global, so the sample is taken out again for later tests.
    ambient_sfx[0] = nullptr;
}

TEST(Clock, FollowsThePlayPositionAcrossWrapsAndMixesAhead) {
    ResetSound();
    Fake().cursor = 4000; // bytes: 2000 samples, 1000 stereo frames
    S_MixToDevice();
    EXPECT_EQ(soundtime, 1000);
    // Mixing runs 0.1 seconds ahead of the play position, which is 2205 frames at 22050.
    EXPECT_EQ(paintedtime, 1000 + 2205);
    // A cursor lower than the last one is taken as a wrap. One buffer is 32768 samples or 16384
    // stereo frames, and 100 bytes are 25 frames into the next.
    Fake().cursor = 100;
    S_MixToDevice();
    EXPECT_EQ(snd_buffers, 1);
    EXPECT_EQ(soundtime, 16384 + 25);
    EXPECT_EQ(paintedtime, 16384 + 25 + 2205);

    // Ten seconds would be 220500 frames, far more than the ring holds, so the lead is limited to
    // 16384.
    Cvar_Set("_snd_mixahead", "10"); // at most one buffer ahead
    S_MixToDevice();
    EXPECT_EQ(paintedtime, 16384 + 25 + 16384);
    Cvar_Set("_snd_mixahead", "0.1");
}

TEST(Clock, RestartsOnceWithEverySoundStoppedNearTheLimit) {
    ResetSound();
    S_StartChannelSound(0, 10, Long(), kHere, 1, 0);
    // A high position first, so that the 400 below is seen as a wrap.
    Fake().cursor = 8000;
    S_MixToDevice();
    // Pushes the mixing clock past the limit by hand. The wrap that follows then restarts the
    // count at buffer 0 where it would otherwise move on to 1.
    paintedtime = SND_CLOCK_LIMIT + 1;
    S_StartChannelSound(0, 10, Long(), kHere, 1, 0);
    Fake().cursor = 400; // wrapped
    S_MixToDevice();
    EXPECT_EQ(snd_buffers, 0);
    EXPECT_EQ(ActiveDynamic(), 0);
    // Painting resumes one buffer on, once the play position has caught up with it.
    EXPECT_EQ(paintedtime, 16384);
    EXPECT_EQ(soundtime, 100);
}

TEST(Names, TooLongAndTableFullAreRefusedAndNullIsFatal) {
    ResetSound();
    // 254 characters is the longest name accepted, and one more is refused with a message and a
    // null result.
    EXPECT_EQ(S_FindName(std::string(254, 'a').c_str()) != nullptr, true);
    EXPECT_EQ(S_FindName(std::string(255, 'a').c_str()), nullptr);
    EXPECT_NE(Output().find("Sound name too long: "), std::string::npos);
    EXPECT_THROW(S_FindName(nullptr), SysFatalException);

    int saved = num_sfx;
    sfx_t *first = S_FindName("same.wav");
    EXPECT_EQ(S_FindName("same.wav"), first);
    // The current count is part of each name, so every call adds an entry. A repeated name would
    // return the old entry and the loop would never end.
    while (num_sfx < MAX_SFX)
        S_FindName(("fill" + std::to_string(num_sfx)).c_str());
    Output().clear();
    EXPECT_EQ(S_FindName("onemore.wav"), nullptr);
    EXPECT_EQ(Output(), "S_FindName: out of sfx_t\n");
    // Leave the table as the other cases know it (the new entries hold no samples).
    for (int i = saved; i < MAX_SFX; i++)
        memset(&known_sfx[i], 0, sizeof known_sfx[i]);
    num_sfx = saved;
}

TEST(Commands, PlayStartsAtTheListenerAndSoundInfoDescribesTheOutput) {
    ResetSound();
    std::string name = WavFile("cmd", std::vector<int>(300, 1000), 22050, 16);
    // The name is passed without its last four characters, and the check on the stored name shows
    // that the command puts the extension back.
    Cmd_ExecuteText(src_command, ("play " + name.substr(0, name.size() - 4)).c_str());
    EXPECT_EQ(channels[NUM_AMBIENTS].entnum, 345);
    EXPECT_EQ(channels[NUM_AMBIENTS].entchannel, 0);
    ASSERT_NE(channels[NUM_AMBIENTS].sfx, nullptr);
    EXPECT_STREQ(channels[NUM_AMBIENTS].sfx->name, name.c_str());

    Cmd_ExecuteText(src_command, ("playvol " + name + " 0.5").c_str());
    EXPECT_EQ(channels[NUM_AMBIENTS + 1].entnum, 543);
    // Half of 255 is 127.5, cut to 127.
    EXPECT_EQ(channels[NUM_AMBIENTS + 1].master_vol, 127);

    Output().clear();
    Cmd_ExecuteText(src_command, "soundinfo");
    EXPECT_NE(Output().find("    1 stereo\n"), std::string::npos) << Output();
    EXPECT_NE(Output().find("32768 samples\n"), std::string::npos);
    EXPECT_NE(Output().find("   16 samplebits\n"), std::string::npos);
    EXPECT_NE(Output().find("22050 speed\n"), std::string::npos);
    EXPECT_NE(Output().find("  132 total_channels\n"), std::string::npos);

    Output().clear();
    Cmd_ExecuteText(src_command, "soundlist");
    // 600 is the size in bytes: 300 samples of two bytes each.
    EXPECT_NE(Output().find(" (16b)    600 : " + name + "\n"), std::string::npos) << Output();
    EXPECT_NE(Output().find("Total resident: "), std::string::npos);

    Cmd_ExecuteText(src_command, "stopsound");
    EXPECT_EQ(ActiveDynamic(), 0);
}

TEST(LocalSound, PlaysForTheViewEntityOrSaysItCannotCache) {
    ResetSound();
    std::string name = WavFile("local", std::vector<int>(300, 1000), 22050, 16);
    S_LocalSound(name.c_str());
    EXPECT_EQ(channels[NUM_AMBIENTS].entnum, cl.viewentity);
    // Full volume shows that the sound is neither attenuated nor panned.
    EXPECT_EQ(channels[NUM_AMBIENTS].leftvol, 255);
    S_LocalSound("nothere.wav");
    EXPECT_NE(Output().find("S_LocalSound: can't cache nothere.wav\n"), std::string::npos) << Output();
}

TEST(ExtraUpdate, MixesAheadDuringLongOperationsUnlessDisabled) {
    ResetSound();
    Cvar_Set("snd_noextraupdate", "1");
    // The play position has moved by 1000 frames, so a mix would be due. With the switch set
    // paintedtime stays at 0, and the same call after clearing it catches up.
    Fake().cursor = 4000;
    S_FrameExtraUpdate();
    EXPECT_EQ(paintedtime, 0);
    Cvar_Set("snd_noextraupdate", "0");
    S_FrameExtraUpdate();
    EXPECT_EQ(paintedtime, 1000 + 2205);
}
