// The sound core: known effects, the 516 mixing channels (4 ambient, 128 dynamic, 384 static), the
// channel choice, spatialisation, and the once-per-frame clock and mix-ahead.
#include "audio.h"
#include "client.h"
#include "render.h"
#include "render/rvars.h"

#include <cstring>
#include <string>

// Keeps a table of known effects and a fixed array of channels, and turns play requests into
// channels for the mixer. Starting a sound picks a channel, sets its volumes from the listener's
// position, loads the sample and records when it ends. Each frame the listener is stored, channels
// holding an effect are placed again and sound is mixed ahead of the device's play position.
// paintedtime, soundtime and the channels' end times share one clock counted in sample frames, so
// restarting that clock also stops all sounds. Starting and mixing do nothing while sound_started
// is 0.
SoundChannel channels[MAX_CHANNELS];
int total_channels;
int paintedtime;
int soundtime;
int snd_buffers;
int snd_oldsamplepos;
SoundDma *shm;
int sound_started;
int snd_initialized;
int snd_blocked;
int snd_fakedma;
vec3_t listener_origin, listener_forward, listener_right, listener_up;
sfx_t *known_sfx;
int num_sfx;
sfx_t *ambient_sfx[NUM_AMBIENTS];

// The range at attenuation 1: volume falls in a straight line to nothing at 1000 units.
static const float sound_nominal_clip_dist = 1000.0f;

Cvar smodvolume = {"smodvolume", "1"};
Cvar smodname = {"smodname", "mortalko.uni"};
Cvar nosound = {"nosound", "0"};
Cvar volume = {"volume", "0.7"};
Cvar precache = {"precache", "1"};
Cvar loadas8bit = {"loadas8bit", "0"};
Cvar bgmvolume = {"bgmvolume", "1"};
Cvar bgmbuffer = {"bgmbuffer", "4096"};
Cvar ambient_level = {"ambient_level", "0.3"};
Cvar ambient_fade = {"ambient_fade", "100"};
Cvar snd_noextraupdate = {"snd_noextraupdate", "0"};
Cvar snd_show = {"snd_show", "0"};
Cvar _snd_mixahead = {"_snd_mixahead", "0.1"};

static void S_Play_f();
static void S_Play2_f();
static void S_PlayVol_f();
static void S_StopSound_f();
static void S_SoundList_f();
static void S_SoundInfo_f();

// With -nosound this returns before the commands and variables are registered. The output and the
// known_sfx table must both exist before the ambient effects are looked up, because S_FindAndCache
// returns null without them.
void S_SoundStartup() {
    Con_PrintFormatted("\nSound Initialization\n");
    if (COM_ArgIndex("-nosound")) return;
    snd_fakedma = COM_ArgIndex("-simsound") != 0;

    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("play2", S_Play2_f);
    Cmd_AddCommand("playvol", S_PlayVol_f);
    Cmd_AddCommand("stopsound", S_StopSound_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);
    Cmd_AddCommand("playmod", S_PlayMod_f);
    Cmd_AddCommand("setmodvolume", S_SetModVolume_f);
    Cmd_AddCommand("resetmod", S_ResetMod_f);
    Cmd_AddCommand("stopmod", S_StopMod_f);

    for (Cvar *v : {&smodvolume, &smodname, &nosound, &volume, &precache, &loadas8bit, &bgmvolume, &bgmbuffer,
                    &ambient_level, &ambient_fade, &snd_noextraupdate, &snd_show, &_snd_mixahead})
        Cvar_RegisterVariable(v);

    S_MusicStartup();

    // Below 8 MB, 16-bit effects are stored as 8-bit at half the size. The width is fixed when an
    // effect is loaded, so this must be set before the first one is cached.
    if (host_parms.memsize < 0x800000) {
        Cvar_Set("loadas8bit", "1");
        Con_PrintFormatted("loading all sounds as 8bit\n");
    }

    snd_initialized = 1;
    if (!snd_fakedma) {
        S_StartOutput();
    } else {
        // A simulated device: 32768 samples of 2 bytes fill the 65536-byte buffer, which is 16384
        // stereo frames.
        shm = (SoundDma *)Hunk_AllocName((int)sizeof(SoundDma), "shm");
        shm->splitbuffer = 0;
        shm->samplebits = 16;
        shm->speed = 22050;
        shm->channels = 2;
        shm->samples = 32768;
        shm->samplepos = 0;
        shm->soundalive = 1;
        shm->gamealive = 1;
        shm->submission_chunk = 1;
        shm->buffer = (byte *)Hunk_AllocName(65536, "shmbuf");
        sound_started = 1;
    }

    S_BuildScaleTable();
    known_sfx = (sfx_t *)Hunk_AllocName(MAX_SFX * (int)sizeof(sfx_t), "sfx_t");
    num_sfx = 0;

    if (shm) Con_PrintFormatted("Sound sampling rate: %i\n", shm->speed);

    ambient_sfx[0] = S_FindAndCache("ambience/water1.wav");
    ambient_sfx[1] = S_FindAndCache("ambience/wind2.wav");

    if (sound_started) S_StopEverything(1);
}

// Returns 1 when the device is up. On failure shm is null, which the loader and the mixer both
// test.
int S_StartOutput() {
    sound_started = 0;
    if (!SNDDMA_Startup()) {
        shm = nullptr;
        return 0;
    }
    sound_started = 1;
    return 1;
}

void S_StopOutput() {
    if (!sound_started) return;
    if (shm) shm->gamealive = 0;
    shm = nullptr;
    sound_started = 0;
    // A simulated output never opened a device, so there is none to close.
    if (!snd_fakedma) SNDDMA_Close();
}

// The music is shut down while the output still exists, because S_StopOutput clears shm.
void S_CloseSound() {
    if (!sound_started) return;
    S_MusicShutdown();
    S_StopOutput();
}

// ---- the known effects ----

sfx_t *S_FindName(const char *name) {
    if (!name) Sys_FatalError("S_FindName: NULL\n");
    if (!known_sfx) return nullptr;
    // Names arrive from servers and game programs, so a bad one costs the sound, not the program.
    if (strlen(name) >= SFX_NAME_SIZE - 1) {
        Con_PrintFormatted("Sound name too long: %s\n", name);
        return nullptr;
    }
    // The match is exact, so names differing only in case take separate entries. The table never
    // moves, so the returned pointers stay valid as it grows.
    for (int i = 0; i < num_sfx; i++)
        if (!strcmp(known_sfx[i].name, name)) return &known_sfx[i];
    if (num_sfx == MAX_SFX) {
        Con_PrintFormatted("S_FindName: out of sfx_t\n");
        return nullptr;
    }
    sfx_t *sfx = &known_sfx[num_sfx++];
    // Zeroing leaves the cache handle empty, so the first S_CacheSample call loads the file.
    memset(sfx, 0, sizeof *sfx);
    strcpy(sfx->name, name);
    return sfx;
}

// With precache off the name is only registered, and the sample is loaded when it is first played.
// A non-null result therefore does not mean the sound loaded.
sfx_t *S_FindAndCache(const char *name) {
    if (!sound_started || nosound.value) return nullptr;
    sfx_t *sfx = S_FindName(name);
    if (sfx && precache.value) S_CacheSample(sfx);
    return sfx;
}

// ---- channels ----

SoundChannel *S_ChooseChannel(int entnum, int entchannel) {
    int first_to_die = -1;
    int life_left = 0x7fffffff;
    for (int ch_idx = NUM_AMBIENTS; ch_idx < NUM_AMBIENTS + MAX_DYNAMIC_CHANNELS; ch_idx++) {
        SoundChannel *ch = &channels[ch_idx];
        // Channel 0 never matches, so such sounds do not replace their entity's others; -1 matches
        // whichever channel that entity is using.
        if (entchannel != 0 && ch->entnum == entnum && (ch->entchannel == entchannel || entchannel == -1)) {
            first_to_die = ch_idx;
            break;
        }
        // A monster never takes over the player's own sounds.
        if (ch->entnum == cl.viewentity && entnum != cl.viewentity && ch->sfx) continue;
        // Otherwise the channel with the least time left is taken: 100 frames left loses to 5000.
        // An unused channel has end 0, which gives zero or less, so it goes before sounds still
        // playing.
        if (ch->end - paintedtime < life_left) {
            life_left = ch->end - paintedtime;
            first_to_die = ch_idx;
        }
    }
    // Null means that the player's sounds hold the whole dynamic range and another entity asked.
    if (first_to_die == -1) return nullptr;
    channels[first_to_die].sfx = nullptr;
    return &channels[first_to_die];
}

// Sounds of the view entity play at full volume on both sides, without distance or panning.
void S_PlaceChannel(SoundChannel *ch) {
    if (ch->entnum == cl.viewentity) {
        ch->leftvol = ch->master_vol;
        ch->rightvol = ch->master_vol;
        return;
    }
    float fraction = 1;
    if (sound_block.value) {
        vec3_t impact, normal;
        fraction = CL_TraceLineWorld(ch->origin, impact, normal, listener_origin);
    }
    vec3_t dir;
    VectorSubtract(ch->origin, listener_origin, dir);
    // NormalizeVector returns the length and leaves dir a unit vector for the dot product below.
    // The distance becomes a share of the range: 250 units at attenuation 1 give 0.25.
    float dist = NormalizeVector(dir) * ch->dist_mult;
    // A blocked line doubles the distance, which halves the range to 500 units at attenuation 1.
    if (sound_block.value && fraction != 1) dist *= 2;
    float dot = DotProduct(listener_right, dir);

    float rscale, lscale;
    if (shm && shm->channels == 1) {
        rscale = 1;
        lscale = 1;
    } else {
        // With master_vol 200, dist 0.25 and dot 0.5, the right side gets 200 * 0.75 * 1.5 = 225
        // and the left 200 * 0.75 * 0.5 = 75.
        rscale = 1 + dot;
        lscale = 1 - dot;
    }
    // Negative beyond the range, which the clamps below turn into silence.
    float scale = 1 - dist;
    ch->rightvol = Q_FloatToInt(ch->master_vol * (scale * rscale));
    if (ch->rightvol < 0) ch->rightvol = 0;
    ch->leftvol = Q_FloatToInt(ch->master_vol * (scale * lscale));
    if (ch->leftvol < 0) ch->leftvol = 0;
}

void S_StartChannelSound(int entchannel, int entnum, sfx_t *sfx, const vec3_t origin, float fvol,
                         float attenuation) {
    if (!sound_started || !sfx || nosound.value) return;
    int vol = Q_FloatToInt(fvol * 255);

    SoundChannel *target = S_ChooseChannel(entnum, entchannel);
    if (!target) return;
    memset(target, 0, sizeof *target);
    VectorCopy(origin, target->origin);
    target->dist_mult = attenuation / sound_nominal_clip_dist;
    target->master_vol = vol;
    target->entnum = entnum;
    target->entchannel = entchannel;
    S_PlaceChannel(target);
    // Checked before loading, so a sound out of earshot costs no file read. sfx is still null,
    // which leaves the channel idle.
    if (!target->leftvol && !target->rightvol) return;

    SfxCache *sc = S_CacheSample(sfx);
    if (!sc) {
        target->sfx = nullptr;
        return;
    }
    target->sfx = sfx;
    target->pos = 0;
    target->end = paintedtime + sc->length;

    // Identical sounds started together would phase; the newcomer skips a little ahead.
    for (int i = NUM_AMBIENTS; i < NUM_AMBIENTS + MAX_DYNAMIC_CHANNELS; i++) {
        SoundChannel *check = &channels[i];
        if (check == target) continue;
        // A pos of 0 means that nothing of that sound has been mixed yet, so it would start in the
        // same mix as this one.
        if (check->sfx == sfx && !check->pos) {
            // Up to a tenth of a second: at 22050 the skip is 0 to 2204 samples. It stays below
            // the sound's length, so at least one sample is left to play.
            int range = (int)(0.1 * shm->speed);
            int skip = range > 0 ? Rand_Next() % range : 0;
            if (skip > sc->length - 1) skip = sc->length - 1;
            if (skip < 0) skip = 0;
            target->pos += skip;
            // The end moves back with the skip, so it still marks the moment the last sample is
            // reached.
            target->end -= skip;
            break;
        }
    }
}

// Stops the first exact match only. Unlike in S_ChooseChannel, -1 is no wildcard here and finds
// only sounds started with -1.
void S_StopEntitySound(int entnum, int entchannel) {
    for (int i = NUM_AMBIENTS; i < NUM_AMBIENTS + MAX_DYNAMIC_CHANNELS; i++) {
        if (channels[i].entnum == entnum && channels[i].entchannel == entchannel) {
            channels[i].end = 0;
            channels[i].sfx = nullptr;
            return;
        }
    }
}

void S_StopEverything(int clear) {
    if (!sound_started) return;
    S_MusicStop();
    // Cutting the count back drops the static sounds, so they must be added again afterwards. The
    // ambient and dynamic ranges stay counted, but empty.
    total_channels = FIRST_STATIC_CHANNEL;
    memset(channels, 0, sizeof channels);
    if (clear) S_ClearBuffer();
}

void S_AddStaticSound(sfx_t *sfx, const vec3_t origin, int vol, int attenuation) {
    if (!sfx || !sound_started) return;
    if (total_channels == MAX_CHANNELS) {
        Con_PrintFormatted("total_channels == MAX_CHANNELS\n");
        return;
    }
    SoundChannel *ss = &channels[total_channels++];
    SfxCache *sc = S_CacheSample(sfx);
    if (!sc) return;
    // A static sound has to repeat by itself, so one without a loop point is refused.
    if (sc->loopstart == -1) {
        Con_PrintFormatted("Sound %s not looped\n", sfx->name);
        return;
    }
    ss->sfx = sfx;
    VectorCopy(origin, ss->origin);
    ss->master_vol = vol;
    // Attenuation comes in 64ths here: 64 gives a range of 1000 units, 128 gives 500.
    ss->dist_mult = (attenuation / 64.0f) / sound_nominal_clip_dist;
    ss->end = paintedtime + sc->length;
    S_PlaceChannel(ss);
}

void S_LocalSound(const char *name) {
    if (nosound.value || !sound_started) return;
    sfx_t *sfx = S_FindAndCache(name);
    if (!sfx || !S_CacheSample(sfx)) {
        Con_PrintFormatted("S_LocalSound: can't cache %s\n", name);
        return;
    }
    // Playing as the view entity gives full volume on both sides, so the origin and attenuation do
    // not matter. Channel -1 lets it replace a sound that entity is already playing.
    S_StartChannelSound(-1, cl.viewentity, sfx, vec3_origin, 1, 1);
}

// ---- per frame ----

void S_AmbientFromLeaf() {
    Model *world = cl.worldmodel;
    if (!world) return;
    MapLeaf *leaf = world->nodes && world->numnodes > 0 ? Mod_PointInLeaf(listener_origin, world) : nullptr;
    // Outside a usable leaf, or with ambient_level at 0, the ambient sounds are cut at once
    // instead of fading.
    if (!leaf || !ambient_level.value) {
        for (int i = 0; i < NUM_AMBIENTS; i++)
            channels[i].sfx = nullptr;
        return;
    }
    for (int i = 0; i < NUM_AMBIENTS; i++) {
        SoundChannel *ch = &channels[i];
        ch->sfx = ambient_sfx[i];
        float vol = ambient_level.value * leaf->ambient[i];
        // Very faint levels count as silence: a leaf value of 20 at 0.3 gives 6, which becomes 0.
        if (vol < 8) vol = 0;
        // The volume is whole steps: a step below one per frame does not move it.
        if (ch->master_vol < vol) {
            // With ambient_fade 100, a frame of 0.025 s gives 2.5, so the volume moves 2 steps.
            // The test below stops it from passing the target.
            ch->master_vol += (int)(host_frametime * ambient_fade.value);
            if (ch->master_vol > vol) ch->master_vol = (int)vol;
        } else if (ch->master_vol > vol) {
            ch->master_vol -= (int)(host_frametime * ambient_fade.value);
            if (ch->master_vol < vol) ch->master_vol = (int)vol;
        }
        ch->leftvol = ch->rightvol = ch->master_vol;
    }
}

// The view is stored first because both the leaf lookup and the channel placement read it.
void S_UpdateListener(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up) {
    if (!sound_started || snd_blocked > 0) return;
    VectorCopy(origin, listener_origin);
    VectorCopy(forward, listener_forward);
    VectorCopy(right, listener_right);
    VectorCopy(up, listener_up);

    S_AmbientFromLeaf();

    SoundChannel *combine = nullptr;
    for (int i = NUM_AMBIENTS; i < total_channels; i++) {
        SoundChannel *ch = &channels[i];
        if (!ch->sfx) continue;
        S_PlaceChannel(ch);
        if (!ch->leftvol && !ch->rightvol) continue;
        if (i < FIRST_STATIC_CHANNEL) continue;

        // Many identical looping sounds cost one mixing channel: the first static channel playing
        // the same effect carries their summed volume.
        if (combine && combine->sfx == ch->sfx) {
            // Static channels at 100/50 and 30/20 become 130/70 and 0/0. S_PlaceChannel sets the
            // volumes afresh each frame, so the sums do not build up.
            combine->leftvol += ch->leftvol;
            combine->rightvol += ch->rightvol;
            ch->leftvol = ch->rightvol = 0;
            continue;
        }
        // The search needs no bounds check: it ends at ch itself at the latest. Earlier channels
        // were already placed this frame, so adding to them is not overwritten.
        combine = &channels[FIRST_STATIC_CHANNEL];
        while (combine != ch && combine->sfx != ch->sfx)
            combine++;
        if (combine != ch) {
            combine->leftvol += ch->leftvol;
            combine->rightvol += ch->rightvol;
            ch->leftvol = ch->rightvol = 0;
        }
    }

    if (snd_show.value) {
        int total = 0;
        for (int i = 0; i < total_channels; i++)
            if (channels[i].sfx && (channels[i].leftvol || channels[i].rightvol)) total++;
        Con_PrintFormatted("----(%i)----\n", total);
    }

    S_MixToDevice();
    SNDDMA_QueueWaveBlocks();
}

void S_AdvanceSoundTime() {
    int fullsamples = shm->samples / shm->channels;
    int samplepos = SNDDMA_PlayPosition();
    // A position lower than the last one means the buffer wrapped. A wrap is missed if a whole
    // buffer plays between two calls, so this must run more often than that.
    if (samplepos < snd_oldsamplepos) {
        snd_buffers++;
        if (paintedtime > SND_CLOCK_LIMIT) {
            // The clock would soon overflow: restart it with every sound stopped.
            snd_buffers = 0;
            paintedtime = fullsamples;
            S_StopEverything(1);
        }
    }
    snd_oldsamplepos = samplepos;
    // With 16384 frames to a buffer, 2 wraps and a position of 1000 in stereo, the time is 32768 +
    // 500 = 33268.
    soundtime = snd_buffers * fullsamples + samplepos / shm->channels;
}

void S_MixToDevice() {
    if (!sound_started || snd_blocked > 0 || !shm) return;
    S_MusicUpdate();

    S_AdvanceSoundTime();
    if (!shm) return; // a restart of the clock can lose the output
    // When mixing has fallen behind playback, the missed span can no longer be heard, so it is
    // skipped.
    if (paintedtime < soundtime) paintedtime = soundtime;

    int64_t ahead = Q_FloatToInt(_snd_mixahead.value * shm->speed);
    // The shift turns samples into frames: 32768 gives 16384 in stereo and stays unchanged in
    // mono. The default 0.1 s at 22050 asks for 2205 frames, well inside that.
    int64_t limit = shm->samples >> (shm->channels - 1);
    if (ahead > limit) ahead = limit;
    if (ahead < 0) ahead = 0;
    int endtime = (int)(soundtime + ahead);

    SNDDMA_CheckRing();
    S_MixChannels(endtime);
    SNDDMA_QueueWaveBlocks();
}

// Tops up the buffer between listener updates. Channels keep the volumes from the last
// S_UpdateListener.
void S_FrameExtraUpdate() {
    if (snd_noextraupdate.value) return;
    IN_AccumulateMouse();
    S_MixToDevice();
}

// ---- commands ----

static void S_PlayNames(int *hash, float attenuation) {
    for (int i = 1; i < cmd_argc; i++) {
        std::string name = Cmd_ArgAt(i);
        if (name.find('.') == std::string::npos) name += ".wav";
        sfx_t *sfx = S_FindAndCache(name.c_str());
        // Each name gets a fresh entity number and channel 0, so no entity match makes one replace
        // another.
        S_StartChannelSound(0, (*hash)++, sfx, listener_origin, 1.0f, attenuation);
    }
}

// The sound stays where the listener stood and fades as the listener moves away.
static void S_Play_f() {
    static int hash = 345;
    S_PlayNames(&hash, 1.0f);
}

static void S_Play2_f() {
    static int hash = 345;
    // Attenuation 0 makes dist_mult 0, so the sound does not fade with distance.
    S_PlayNames(&hash, 0.0f);
}

static void S_PlayVol_f() {
    static int hash = 543;
    // Arguments come in pairs of name and volume, as in "playvol door 0.5 bell 1".
    for (int i = 1; i < cmd_argc; i += 2) {
        std::string name = Cmd_ArgAt(i);
        if (name.find('.') == std::string::npos) name += ".wav";
        sfx_t *sfx = S_FindAndCache(name.c_str());
        float vol = Str_ToFloat(Cmd_ArgAt(i + 1));
        S_StartChannelSound(0, hash++, sfx, listener_origin, vol, 1.0f);
    }
}

static void S_StopSound_f() {
    S_StopEverything(1);
}

static void S_SoundList_f() {
    int total = 0;
    for (int i = 0; i < num_sfx; i++) {
        sfx_t *sfx = &known_sfx[i];
        // The lookup loads nothing, so effects not in the cache are left out of the list and the
        // total.
        SfxCache *sc = (SfxCache *)Cache_Lookup(&sfx->cache);
        if (!sc) continue;
        // Sample data only, without the header: 22050 samples of 2 bytes in mono count as 44100.
        int size = sc->length * sc->width * (sc->stereo + 1);
        total += size;
        Con_PrintFormatted(sc->loopstart >= 0 ? "L" : " ");
        Con_PrintFormatted("(%2db) %6i : %s\n", sc->width * 8, size, sfx->name);
    }
    Con_PrintFormatted("Total resident: %i\n", total);
}

static void S_SoundInfo_f() {
    if (!sound_started || !shm) {
        Con_PrintFormatted("sound system not started\n");
        return;
    }
    // Prints 1 for stereo and 0 for mono.
    Con_PrintFormatted("%5d stereo\n", shm->channels - 1);
    Con_PrintFormatted("%5d samples\n", shm->samples);
    Con_PrintFormatted("%5d samplepos\n", shm->samplepos);
    Con_PrintFormatted("%5d samplebits\n", shm->samplebits);
    Con_PrintFormatted("%5d submission_chunk\n", shm->submission_chunk);
    Con_PrintFormatted("%5d speed\n", shm->speed);
    Con_PrintFormatted("%p dma buffer\n", (void *)shm->buffer);
    Con_PrintFormatted("%5d total_channels\n", total_channels);
}
