// Music playback through the module library, and the library's output driver "DirectSound Raw"
// ("dsRaw"): the library's software mixer fills 20 ms chunks of a 640 ms ring that the device plays
// looping. Each frame tops the ring up to half a ring ahead of the play cursor, however many chunks
// that takes, so music keeps up at any frame rate. Music must never play a second time: a ring that
// plays only what was committed to it waits in silence through a long frame, and on one that plays
// whatever it holds, writing starts again just ahead of the cursor once it passed the written music.
#include "audio/music.h"
#include "audio/snd_dma.h"
#include "platform/plat_sound.h"

#include <mikmod.h>

#include <cmath>
#include <cstdio>
#include <cstring>

const PlatSoundDriver *music_device;
MusicRing music_ring;
int music_playing;

namespace {

MODULE *current;    // stays set after the module stops or ends; only a failed load clears it
bool ringOpen;      // the device ring exists
bool libraryActive; // MikMod_Init succeeded
int lastCursor;     // the play cursor at the previous update

const PlatSoundDriver *Device() {
    if (!music_device) music_device = PlatSound_MusicDriver();
    return music_device;
}

// Locks the ring region [offset, offset + bytes) and lets the library's mixer fill it.
void WriteRegion(int offset, int bytes, bool silence) {
    const PlatSoundDriver *d = Device();
    void *data = nullptr;
    int size = 0;
    if (!ringOpen || d->ringLock(&data, &size) != PLAT_SOUND_LOCKED) return;
    if (offset >= 0 && bytes > 0 && (int64_t)offset + bytes <= size) {
        char *at = (char *)data + offset;
        if (silence)
            std::memset(at, 0, (size_t)bytes);
        else
            VC_WriteBytes((SBYTE *)at, (ULONG)bytes);
    }
    d->ringUnlock();
}

void ClearRing() {
    WriteRegion(0, music_ring.size, true);
}

BOOL DSRaw_IsPresent() {
    // The platform's audio layer stands for the default device: present when it can start.
    return PlatSound_Available() ? 1 : 0;
}

int DSRaw_Init() {
    const PlatSoundDriver *d = Device();
    PlatSoundFormat format;
    format.channels = (md_mode & DMODE_STEREO) ? 2 : 1;
    format.bits = (md_mode & DMODE_16BITS) ? 16 : 8;
    format.rate = md_mixfreq;
    int align = format.bits / 8 * format.channels;
    int perSecond = align * format.rate;
    music_ring.chunk = perSecond / 50;
    music_ring.size = MUSIC_RING_CHUNKS * music_ring.chunk;
    if (music_ring.size <= 0) return 1;
    if (!ringOpen) {
        if (d->ringOpen(&format, music_ring.size) != PLAT_SOUND_OK) return 1;
        ringOpen = true;
    }
    music_ring.half = music_ring.size / 2;
    ClearRing();
    music_ring.offset = music_ring.half;
    return VC_Init();
}

void DSRaw_Exit() {
    if (ringOpen) Device()->ringClose();
    ringOpen = false;
    VC_Exit();
}

int DSRaw_Reset() {
    return 1;
}

void DSRaw_WriteChunk(int bytes) {
    WriteRegion(music_ring.offset, bytes, false);
    if (ringOpen && Device()->ringCommit) Device()->ringCommit(bytes);
}

int DSRaw_PlayStart() {
    int result = VC_PlayStart();
    music_ring.offset = 0;
    DSRaw_WriteChunk(music_ring.half);
    music_ring.offset = music_ring.half;
    lastCursor = 0;
    if (ringOpen) {
        Device()->ringPosition(&lastCursor);
        Device()->ringPlay();
    }
    return result;
}

void DSRaw_PlayStop() {
    const PlatSoundDriver *d = Device();
    if (ringOpen) {
        d->ringStop();
        if (d->ringRewind) d->ringRewind();
        ClearRing();
    }
    VC_PlayStop();
}

// Bytes from `from` forward to `to` in the ring.
int RingDistance(int from, int to) {
    int d = to - from;
    return d < 0 ? d + music_ring.size : d;
}

void DSRaw_Update() {
    int p = 0;
    const int size = music_ring.size, chunk = music_ring.chunk;
    if (!ringOpen || size <= 0 || chunk <= 0 || !Device()->ringPosition(&p)) return;
    if (p < 0 || p >= size) return;
    // Starved: since the last update the cursor went past the end of what was written. Write on
    // from the first chunk boundary ahead of the cursor.
    if (RingDistance(lastCursor, p) > RingDistance(lastCursor, music_ring.offset)) {
        int next = (p + chunk - 1) / chunk * chunk;
        music_ring.offset = next >= size ? 0 : next;
    }
    lastCursor = p;
    int queued = RingDistance(p, music_ring.offset);
    for (int n = 0; queued < music_ring.half && n < MUSIC_RING_CHUNKS; n++) {
        DSRaw_WriteChunk(chunk);
        music_ring.offset += chunk;
        if (music_ring.offset >= size) music_ring.offset = 0;
        queued += chunk;
    }
}

MDRIVER drv_dsraw = {
    nullptr,
    "DirectSound Raw",
    "raw ring output 1.0",
    0,
    255,
    "dsRaw",
    nullptr,
    nullptr,
    DSRaw_IsPresent,
    VC_SampleLoad,
    VC_SampleUnload,
    VC_SampleSpace,
    VC_SampleLength,
    DSRaw_Init,
    DSRaw_Exit,
    DSRaw_Reset,
    VC_SetNumVoices,
    DSRaw_PlayStart,
    DSRaw_PlayStop,
    DSRaw_Update,
    nullptr,
    VC_VoiceSetVolume,
    VC_VoiceGetVolume,
    VC_VoiceSetFrequency,
    VC_VoiceGetFrequency,
    VC_VoiceSetPanning,
    VC_VoiceGetPanning,
    VC_VoicePlay,
    VC_VoiceStop,
    VC_VoiceStopped,
    VC_VoiceGetPosition,
    VC_VoiceRealVolume,
};

// A module name from the command or the cvar: a server can stuff "playmod", so it stays a plain
// name inside the game directory.
MODULE *LoadModule(const char *name, char *path, size_t size) {
    if (!name[0] || !COM_IsSafeName(name)) return nullptr;
    std::snprintf(path, size, "%s/soundtrack/%s", com_gamedir, name);
    return Player_Load(path, 128, 0);
}

} // namespace

void MD_SetMode(uint16_t mode) {
    md_mode = mode;
}
void MD_SetMixFreq(uint16_t rate) {
    md_mixfreq = rate;
}
void MD_SetVolume(int volume) {
    md_volume = (UBYTE)(volume & 0xff);
}
int MD_GetErrno() {
    return MikMod_errno;
}

void S_MusicStartup() {
    MikMod_RegisterDriver(&drv_dsraw);
    MikMod_RegisterAllLoaders();
    MD_SetMixFreq(44100);
    MD_SetMode(DMODE_16BITS | DMODE_STEREO | DMODE_SOFT_MUSIC | DMODE_INTERP);
    if (MikMod_Init("")) {
        Con_PrintFormatted("Could not initialize mikmod, reason: %s\n", MikMod_strerror(MD_GetErrno()));
        return;
    }
    libraryActive = true;
}

void S_PlayMod_f() {
    if (!sound_started) return;
    if (current) {
        Player_Free(current);
        Player_Stop();
        current = nullptr;
    }
    music_playing = 0;
    char path[1024];
    const char *arg = Cmd_ArgAt(1);
    std::snprintf(path, sizeof(path), "%s/soundtrack/%s", com_gamedir, arg);
    Con_PrintFormatted("name is %s\n", path);
    if (!libraryActive) return;
    current = LoadModule(arg, path, sizeof(path));
    if (!current) current = LoadModule(smodname.string, path, sizeof(path));
    if (!current) return;
    music_playing = 1;
    if (char *title = Player_LoadTitle(path)) {
        if (title[0]) Con_PrintFormatted("%s\n", title);
        MikMod_free(title);
    }
    Player_Start(current);
    MD_SetVolume(Q_FloatToInt(std::trunc(smodvolume.value * 128)));
    MikMod_Update();
}

void S_MusicUpdate() {
    if (!current) return;
    if (Player_Active())
        MikMod_Update();
    else
        S_PlayMod_f(); // ended or stopped: the last tokenized line, else `smodname`
}

void S_MusicStop() {
    if (current) Player_Stop();
}

void S_MusicShutdown() {
    if (current) {
        Player_Stop();
        Player_Free(current);
        current = nullptr;
    }
    music_playing = 0;
    if (libraryActive) MikMod_Exit();
    libraryActive = false;
}

void S_StopMod_f() {
    Cvar_Set("smodname", "");
    if (current) Player_Stop();
}

void S_ResetMod_f() {
    if (current) Player_Stop();
}

void S_SetModVolume_f() {
    float v = Str_ToFloat(Cmd_ArgAt(1));
    if (!(v >= 0)) v = 0;
    if (v > 1) v = 1;
    Cvar_Set("smodvolume", COM_TempFormat("%f", v));
    if (current) MD_SetVolume(Q_FloatToInt(std::trunc(v * 128)));
}
