// The sound core: the known sound effects, the mixing channels and their choice, spatialisation,
// ambient and static sounds, the output clock and the per-frame mixing step.
#pragma once
#include "core/cvar.h"
#include "core/types.h"
#include "core/zone.h"
#include "audio/snd_mem.h"
#include "audio/snd_win.h"

enum {
    MAX_SFX = 4096,
    SFX_NAME_SIZE = 256, // names are below this length minus one
    NUM_AMBIENTS = 4,
    MAX_DYNAMIC_CHANNELS = 128,
    MAX_CHANNELS = 516,
    FIRST_STATIC_CHANNEL = NUM_AMBIENTS + MAX_DYNAMIC_CHANNELS, // 132
    SND_CLOCK_LIMIT = 0x40000000, // painted samples after which the clock restarts
};

struct sfx_t {
    char name[SFX_NAME_SIZE];
    CacheUser cache;
};

struct SoundChannel {
    sfx_t *sfx;            // null = free
    int leftvol, rightvol; // 0..255 scale
    int end;               // paintedtime at which the sample ends
    int pos;               // sample position reached
    int looping;
    int entnum, entchannel;
    vec3_t origin;
    float dist_mult; // attenuation / nominal clip distance
    int master_vol;  // 0..255
};

extern SoundChannel channels[MAX_CHANNELS];
extern int total_channels;
extern int paintedtime;
extern int soundtime;
extern int snd_buffers; // wraps of the output buffer counted by the clock
extern int snd_oldsamplepos;
extern SoundDma *shm;
extern int sound_started;
extern int snd_initialized;
extern int snd_blocked; // above 0 while the window wants no sound
extern int snd_fakedma;
extern vec3_t listener_origin, listener_forward, listener_right, listener_up;
extern sfx_t *known_sfx;
extern int num_sfx;
extern sfx_t *ambient_sfx[NUM_AMBIENTS];

extern Cvar smodvolume, smodname, nosound, volume, precache, loadas8bit, bgmvolume, bgmbuffer, ambient_level,
    ambient_fade, snd_noextraupdate, snd_show, _snd_mixahead;

void S_SoundStartup();
void S_StartChannelSound(int entchannel, int entnum, sfx_t *sfx, const vec3_t origin, float fvol,
                         float attenuation);
void S_LocalSound(const char *name);
void S_StopEntitySound(int entnum, int entchannel);
void S_AddStaticSound(sfx_t *sfx, const vec3_t origin, int vol, int attenuation);
sfx_t *S_FindName(const char *name);
sfx_t *S_FindAndCache(const char *name);
void S_StopEverything(int clear);
void S_UpdateListener(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up);
void S_MixToDevice();
void S_FrameExtraUpdate();
void S_CloseSound();

SoundChannel *S_ChooseChannel(int entnum, int entchannel);
void S_PlaceChannel(SoundChannel *ch);
void S_AmbientFromLeaf();
// The output start-up of the sound start-up; also the recovery after a failed lock. 1 when it runs.
int S_StartOutput();
// Releases the output alone (the music library stays), as the recovery after a failed lock does.
void S_StopOutput();
// The clock: soundtime from the output position, counting wraps of the buffer.
void S_AdvanceSoundTime();
