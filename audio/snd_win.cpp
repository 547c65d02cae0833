// The sound output. Two kinds of device: a looping ring the device owns, read back as a play cursor
// (the DirectSound path), and a queue of 1 KiB blocks cut from 64 KiB of wave memory (the waveOut
// path), whose position is the number of blocks handed over.
#include "audio.h"
#include "platform/plat_sound.h"

#include <cstring>
#include <vector>

const PlatSoundDriver *snd_driver = PlatSound_Driver();

int snd_isdirect;
int snd_iswave;
int snd_firsttime = 1;
int snd_sent;
int snd_completed;

static SoundDma sn;
int dsound_init;
int wav_init;
static int snd_ringStart; // play cursor at start, subtracted from every later one
static int snd_ringBytes;
static int snd_sampleShift; // samplebits / 8 - 1

struct WaveHeader {
    byte *data;
    int length;
    int done;
};
static std::vector<byte> snd_waveMemory;
static WaveHeader snd_waveHeaders[SND_WAV_BLOCKS];

enum SndInitResult { SIS_SUCCESS, SIS_FAILURE, SIS_NOTAVAIL };

static const char *const kInUseText = "The sound hardware is in use by another app.\n\n"
                                      "Select Retry to try to start sound again or Cancel to run Zarth with "
                                      "no sound.";

static void SNDDMA_Describe(int bytes) {
    sn.soundalive = 1;
    sn.gamealive = 1;
    sn.splitbuffer = 0;
    sn.samples = bytes / (sn.samplebits / 8);
    sn.samplepos = 0;
    sn.submission_chunk = 1;
    snd_sampleShift = sn.samplebits / 8 - 1;
    shm = &sn;
}

// Locks the whole ring; a lost ring is restored and tried again a bounded number of times.
static byte *SNDDMA_LockRing(const char *who) {
    void *data = nullptr;
    int bytes = 0;
    for (int reps = 0;; reps++) {
        int r = snd_driver->ringLock(&data, &bytes);
        if (r == PLAT_SOUND_LOCKED) break;
        if (r != PLAT_SOUND_LOCK_LOST) {
            Con_PrintFormatted("%s: DS::Lock Sound Buffer Failed\n", who);
            return nullptr;
        }
        if (reps >= SND_LOCK_RETRIES) {
            Con_PrintFormatted("%s: DS: couldn't restore buffer\n", who);
            return nullptr;
        }
        snd_driver->ringRestore();
    }
    if (!data || bytes < snd_ringBytes) {
        snd_driver->ringUnlock();
        Con_PrintFormatted("%s: DS::Lock Sound Buffer Failed\n", who);
        return nullptr;
    }
    return (byte *)data;
}

static SndInitResult SNDDMA_InitDirect() {
    sn.channels = 2;
    sn.samplebits = 16;
    sn.speed = 22050;
    PlatSoundFormat format = {sn.speed, sn.channels, sn.samplebits};

    // Creating the device object and its buffer is one step on this platform.
    int r;
    while ((r = snd_driver->ringOpen(&format, SND_RING_BYTES)) != PLAT_SOUND_OK) {
        if (r != PLAT_SOUND_IN_USE) {
            Con_PrintFormatted("DirectSound create failed\n");
            return SIS_FAILURE;
        }
        if (!snd_driver->askRetry("Sound not available", kInUseText)) {
            Con_PrintFormatted("DirectSoundCreate failure\n  hardware already in use\n");
            return SIS_NOTAVAIL;
        }
    }
    snd_isdirect = 1;
    snd_ringBytes = SND_RING_BYTES;

    // The device takes the format as asked (the backend converts), so the primary format is set.
    int formatSet = 0;
    if (!COM_ArgIndex("-snoforceformat")) {
        formatSet = 1;
        if (snd_firsttime) Con_PrintFormatted("Set primary sound buffer format: yes\n");
    }
    if (COM_ArgIndex("-primarysound") && formatSet)
        Con_PrintFormatted("Using primary sound buffer\n");
    else if (snd_firsttime)
        Con_PrintFormatted("Using secondary sound buffer\n");

    snd_driver->ringPlay();
    if (snd_firsttime)
        Con_PrintFormatted("   %d channel(s)\n   %d bits/sample\n   %d bytes/sec\n", sn.channels,
                           sn.samplebits, sn.speed * sn.channels * sn.samplebits / 8);

    byte *data = SNDDMA_LockRing("SNDDMA_InitDirect");
    if (!data) {
        SNDDMA_Close();
        return SIS_FAILURE;
    }
    memset(data, 0, (size_t)snd_ringBytes);
    sn.buffer = data;
    snd_driver->ringUnlock();

    snd_driver->ringStop();
    int start = 0;
    if (!snd_driver->ringPosition(&start)) start = 0;
    snd_ringStart = start;
    snd_driver->ringPlay();

    SNDDMA_Describe(snd_ringBytes);
    return SIS_SUCCESS;
}

static int SNDDMA_OpenWaveOut() {
    sn.channels = 2;
    sn.samplebits = 16;
    sn.speed = 22100;
    int i = COM_ArgIndex("-sndspeed");
    if (i && i + 1 < com_argc) {
        // A rate the device cannot take would also make the mixing arithmetic meaningless.
        int rate = Str_ToInt(com_argv[i + 1]);
        if (rate >= 1000 && rate <= 192000) sn.speed = rate;
    }
    PlatSoundFormat format = {sn.speed, sn.channels, sn.samplebits};

    int r;
    while ((r = snd_driver->queueOpen(&format)) != PLAT_SOUND_OK) {
        if (r != PLAT_SOUND_IN_USE) {
            Con_PrintFormatted("waveOutOpen failed\n");
            return 0;
        }
        if (!snd_driver->askRetry("Sound not available", kInUseText)) {
            Con_PrintFormatted("waveOutOpen failure;\n  hardware already in use\n");
            return 0;
        }
    }
    snd_iswave = 1;

    snd_waveMemory.assign(SND_WAV_BUFFER_BYTES, 0);
    for (int b = 0; b < SND_WAV_BLOCKS; b++) {
        snd_waveHeaders[b].data = snd_waveMemory.data() + b * SND_WAV_BLOCK_BYTES;
        snd_waveHeaders[b].length = SND_WAV_BLOCK_BYTES;
        snd_waveHeaders[b].done = 0;
    }
    snd_sent = 0;
    snd_completed = 0;
    sn.buffer = snd_waveMemory.data();
    SNDDMA_Describe(SND_WAV_BUFFER_BYTES);
    return 1;
}

int SNDDMA_Startup() {
    SndInitResult stat = SIS_FAILURE;
    int wavonly = COM_ArgIndex("-wavonly") != 0;
    memset(&sn, 0, sizeof sn);

    if (!wavonly && (snd_firsttime || snd_isdirect || dsound_init)) {
        stat = SNDDMA_InitDirect();
        if (stat == SIS_SUCCESS) {
            snd_isdirect = 1;
            dsound_init = 1;
            if (snd_firsttime) Con_PrintFormatted("DirectSound initialized\n");
        } else {
            snd_isdirect = 0;
            Con_PrintFormatted("DirectSound failed to init\n");
        }
    }

    // A cancelled "in use" question means no sound at all, not the other output.
    if (stat != SIS_SUCCESS && stat != SIS_NOTAVAIL && (snd_firsttime || snd_iswave || wav_init)) {
        if (SNDDMA_OpenWaveOut()) {
            snd_iswave = 1;
            wav_init = 1;
            if (snd_firsttime) Con_PrintFormatted("Wave sound initialized\n");
        } else {
            snd_iswave = 0;
            Con_PrintFormatted("Wave sound failed to init\n");
        }
    }

    snd_firsttime = 0;
    if (!snd_isdirect && !snd_iswave) return 0;
    return 1;
}

int SNDDMA_PlayPosition() {
    if (!shm) return 0;
    // Unsigned: the count of bytes sent passes INT_MAX after some hours of play, and the position
    // only needs its low bits (the buffer's size is a power of two).
    unsigned bytes;
    if (snd_isdirect) {
        int cursor = 0;
        snd_driver->ringPosition(&cursor);
        bytes = (unsigned)cursor - (unsigned)snd_ringStart;
    } else if (snd_iswave) {
        bytes = (unsigned)snd_sent * SND_WAV_BLOCK_BYTES;
    } else {
        return 0;
    }
    return (int)((bytes >> snd_sampleShift) & (unsigned)(shm->samples - 1));
}

// The queue reports the bytes still waiting; every block handed over before those is done.
static void SNDDMA_MarkPlayedBlocks() {
    int pending = snd_driver->queuePending();
    if (pending < 0) pending = 0;
    int waiting = (pending + SND_WAV_BLOCK_BYTES - 1) / SND_WAV_BLOCK_BYTES;
    for (int k = snd_completed; k < snd_sent - waiting; k++)
        snd_waveHeaders[k & (SND_WAV_BLOCKS - 1)].done = 1;
}

void SNDDMA_QueueWaveBlocks() {
    if (!snd_iswave || !shm) return;
    SNDDMA_MarkPlayedBlocks();

    while (snd_completed != snd_sent) {
        WaveHeader *h = &snd_waveHeaders[snd_completed & (SND_WAV_BLOCKS - 1)];
        if (!h->done) break;
        h->done = 0;
        snd_completed++;
    }
    if (snd_completed == snd_sent) Con_DevPrint("Sound overrun\n");

    // The shift counts the queue in samples, as the mixer's clock does.
    while (((snd_sent - snd_completed) >> snd_sampleShift) < 4) {
        WaveHeader *h = &snd_waveHeaders[snd_sent & (SND_WAV_BLOCKS - 1)];
        h->done = 0;
        snd_sent++;
        if (!snd_driver->queueWrite(h->data, h->length)) {
            Con_PrintFormatted("Failed to write block to device\n");
            SNDDMA_Close();
            return;
        }
    }
}

void S_ClearBuffer() {
    if (!sound_started || !shm) return;
    int fill = shm->samplebits == 8 ? 0x80 : 0;
    if (snd_isdirect) {
        byte *data = SNDDMA_LockRing("S_ClearBuffer");
        if (!data) {
            S_CloseSound();
            return;
        }
        memset(data, fill, (size_t)snd_ringBytes);
        snd_driver->ringUnlock();
    } else if (shm->buffer) {
        memset(shm->buffer, fill, (size_t)shm->samples * (size_t)(shm->samplebits / 8));
    }
}

void SNDDMA_Close() {
    if (snd_isdirect) {
        snd_driver->ringStop();
        snd_driver->ringClose();
    }
    if (snd_iswave) {
        snd_driver->queueReset();
        snd_driver->queueClose();
        for (auto &h : snd_waveHeaders)
            h = WaveHeader{};
        snd_waveMemory.clear();
        snd_waveMemory.shrink_to_fit();
    }
    if (shm == &sn) sn.buffer = nullptr;
    snd_isdirect = 0;
    snd_iswave = 0;
    snd_ringBytes = 0;
}

byte *SNDDMA_LockBuffer(const char *who) {
    if (snd_isdirect) return SNDDMA_LockRing(who);
    return shm ? shm->buffer : nullptr;
}

void SNDDMA_UnlockBuffer() {
    if (snd_isdirect) snd_driver->ringUnlock();
}

void SNDDMA_CheckRing() {
    if (!snd_isdirect) return;
    int status = snd_driver->ringStatus();
    if (status < 0) {
        Con_PrintFormatted("Couldn't get sound buffer status\n");
        return;
    }
    if (status & PLAT_SOUND_LOST) snd_driver->ringRestore();
    if (!(status & PLAT_SOUND_PLAYING)) snd_driver->ringPlay();
}
