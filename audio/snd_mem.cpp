// Sound effect loading. Every field of a WAV file is read through a bounds-checked cursor over the
// loaded bytes, and every count taken from the file is checked against what the file holds before
// a sample is built from it.
#include "audio.h"

#include <cstdio>
#include <cstring>

SfxCache *S_CacheSample(sfx_t *s) {
    if (!s || !shm || shm->speed <= 0) return nullptr;
    SfxCache *sc = (SfxCache *)Cache_Lookup(&s->cache);
    if (sc) return sc;

    char namebuffer[SFX_NAME_SIZE + 16];
    snprintf(namebuffer, sizeof namebuffer, "sound/%s", s->name);

    byte stackbuf[1024];
    byte *data = COM_LoadIntoBuffer(stackbuf, sizeof stackbuf, namebuffer);
    if (!data) {
        Con_PrintFormatted("Couldn't load %s\n", namebuffer);
        return nullptr;
    }
    int size = com_filesize;

    WavInfo info = WAV_ReadInfo(s->name, data, size);
    if (!info.valid) return nullptr;
    if (info.channels != 1) {
        Con_PrintFormatted("%s is a stereo sample\n", s->name);
        return nullptr;
    }

    float stepscale = (float)info.rate / (float)shm->speed;
    int64_t len = S_ConvertedLength(info.samples, stepscale);
    if (len <= 0) {
        Con_PrintFormatted("%s has no samples\n", s->name);
        return nullptr;
    }
    int64_t bytes = len * info.width * info.channels + SFXCACHE_HEADER;
    // The cache ends the program when a block cannot fit at all; a sample that big is refused here.
    if (bytes > 0x7fffff00 || (host_parms.memsize > 0 && bytes > host_parms.memsize / 4)) {
        Con_PrintFormatted("%s is too long\n", s->name);
        return nullptr;
    }
    sc = (SfxCache *)Cache_Alloc(&s->cache, (int)bytes, s->name);
    if (!sc) return nullptr;

    sc->length = info.samples;
    sc->loopstart = info.loopstart;
    sc->speed = info.rate;
    sc->width = info.width;
    sc->stereo = info.channels - 1;
    S_ConvertSampleRate(sc, shm->speed, data + info.dataofs);
    return sc;
}

int64_t S_ConvertedLength(int64_t samples, float stepscale) {
    if (samples < 0 || !(stepscale > 0)) return -1;
    double len = (double)samples / stepscale;
    if (len >= 0x7fffff00) return -1;
    return (int64_t)len;
}

void S_ConvertSampleRate(SfxCache *sc, int outputRate, const byte *data) {
    const float stepscale = (float)sc->speed / (float)outputRate;
    const int insamples = sc->length;
    const int inwidth = sc->width;

    int64_t outcount = S_ConvertedLength(sc->length, stepscale);
    if (outcount < 0) outcount = 0;
    sc->length = (int)outcount;
    if (sc->loopstart != -1) {
        sc->loopstart = (int)(sc->loopstart / stepscale);
        // Truncating both ends can make them meet; a loop must keep at least its last sample.
        if (sc->loopstart >= sc->length) sc->loopstart = sc->length - 1;
    }
    sc->speed = outputRate;
    sc->width = loadas8bit.value ? 1 : inwidth;
    sc->stereo = 0;

    // The samples run on past the header's nominal array.
    byte *out8 = reinterpret_cast<byte *>(sc) + SFXCACHE_HEADER;
    if (stepscale == 1 && inwidth == 1 && sc->width == 1) {
        for (int i = 0; i < sc->length; i++)
            out8[i] = (byte)(data[i] - 128);
        return;
    }

    // 8.8 fixed point source position, no filtering.
    const int64_t fracstep = (int64_t)(stepscale * 256);
    int64_t samplefrac = 0;
    int16_t *out16 = reinterpret_cast<int16_t *>(out8);
    for (int i = 0; i < sc->length; i++) {
        int64_t srcsample = samplefrac >> 8;
        samplefrac += fracstep;
        if (srcsample >= insamples) srcsample = insamples - 1;
        int sample;
        if (inwidth == 2)
            sample = (int16_t)(data[srcsample * 2] | (data[srcsample * 2 + 1] << 8));
        else
            sample = ((int)data[srcsample] - 128) << 8;
        if (sc->width == 2)
            out16[i] = (int16_t)sample;
        else
            out8[i] = (byte)(int8_t)(sample >> 8);
    }
}

// ---- RIFF reading ----

namespace {

// The RIFF walker over the loaded file: a read position, the end of the file, the start of the
// chunk list being searched and the last chunk found.
struct RiffReader {
    const byte *base;
    int64_t size;
    int64_t pos = -1;     // -1: the last search found nothing
    int64_t chunkEnd = 0; // end of the chunk found last, within the file
    int64_t iffData = 0;
    int64_t lastChunk = 0;

    bool Has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at + n <= size; }
    // Reads stay inside the chunk found last, so a field is never taken from its neighbour.
    bool Field(int64_t at, int64_t n) const { return Has(at, n) && at + n <= chunkEnd; }
    int Short(int64_t at) const { return (int16_t)(base[at] | (base[at + 1] << 8)); }
    int32_t Long(int64_t at) const {
        return (int32_t)((uint32_t)base[at] | ((uint32_t)base[at + 1] << 8) | ((uint32_t)base[at + 2] << 16) |
                         ((uint32_t)base[at + 3] << 24));
    }

    void SeekNextChunk(const char *name) {
        for (;;) {
            int64_t at = lastChunk;
            if (!Has(at, 8)) {
                pos = -1;
                return;
            }
            int32_t len = Long(at + 4);
            if (len < 0) {
                pos = -1;
                return;
            }
            lastChunk = at + 8 + (((int64_t)len + 1) & ~(int64_t)1);
            if (!memcmp(base + at, name, 4)) {
                pos = at;
                chunkEnd = at + 8 + len < size ? at + 8 + len : size;
                return;
            }
        }
    }
    void SeekChunk(const char *name) {
        lastChunk = iffData;
        SeekNextChunk(name);
    }
};

} // namespace

WavInfo WAV_ReadInfo(const char *name, const byte *wav, int size) {
    WavInfo info = {};
    info.loopstart = -1;
    if (!wav || size <= 0) return info;
    RiffReader r{wav, size};

    r.SeekChunk("RIFF");
    if (r.pos < 0 || !r.Has(r.pos + 8, 4) || memcmp(wav + r.pos + 8, "WAVE", 4)) {
        Con_PrintFormatted("Missing RIFF/WAVE chunks\n");
        return info;
    }
    r.iffData = r.pos + 12;

    r.SeekChunk("fmt ");
    if (r.pos < 0) {
        Con_PrintFormatted("Missing fmt chunk\n");
        return info;
    }
    int64_t p = r.pos + 8;
    if (!r.Field(p, 2) || r.Short(p) != 1) {
        Con_PrintFormatted("Microsoft PCM format only\n");
        return info;
    }
    if (!r.Field(p, 16)) {
        Con_PrintFormatted("%s has a bad format chunk\n", name);
        return info;
    }
    info.channels = r.Short(p + 2);
    info.rate = r.Long(p + 4);
    int bits = r.Short(p + 14);
    info.width = bits / 8;
    if (info.channels < 1 || info.rate <= 0 || (bits != 8 && bits != 16)) {
        Con_PrintFormatted("%s has a bad format chunk\n", name);
        return info;
    }

    // A loop: the first cue point's sample offset, and the length from a "mark" list after it.
    int64_t loopEnd = -1;
    r.SeekChunk("cue ");
    if (r.pos >= 0) {
        if (r.Field(r.pos + 32, 4)) info.loopstart = r.Long(r.pos + 32);
        r.SeekNextChunk("LIST");
        if (r.pos >= 0 && info.loopstart >= 0 && r.Field(r.pos + 28, 4) &&
            !memcmp(wav + r.pos + 28, "mark", 4) && r.Field(r.pos + 24, 4))
            loopEnd = (int64_t)info.loopstart + r.Long(r.pos + 24);
    }

    r.SeekChunk("data");
    if (r.pos < 0) {
        Con_PrintFormatted("Missing data chunk\n");
        return info;
    }
    int32_t declared = r.Has(r.pos + 4, 4) ? r.Long(r.pos + 4) : 0;
    // A data chunk that claims more than the file holds keeps only the samples that are there.
    int64_t available = (int64_t)size - (r.pos + 8);
    if (available < 0) available = 0;
    int64_t databytes = declared < available ? declared : available;
    int64_t samples = databytes / info.width;
    info.dataofs = (int)(r.pos + 8);

    if (loopEnd >= 0) {
        if (loopEnd <= info.loopstart || samples < loopEnd) {
            Con_PrintFormatted("Sound %s has a bad loop length\n", name);
            return info;
        }
        samples = loopEnd;
    }
    info.samples = (int)samples;
    if (info.loopstart < -1 || info.loopstart >= info.samples) {
        Con_PrintFormatted("Sound %s has a bad loop start\n", name);
        info.loopstart = -1;
    }
    if (info.samples <= 0) {
        Con_PrintFormatted("%s has no samples\n", name);
        return info;
    }
    info.valid = 1;
    return info;
}
