// The mixer. Integer-only inner loops; 8-bit samples go through the 32-level scale table instead of
// multiplications, and painting proceeds in blocks of at most PAINTBUFFER_SIZE so the buffer stays
// small.
#include "audio.h"

#include <cstring>

PaintPair paintbuffer[PAINTBUFFER_SIZE];
int snd_scaletable[32][256];

static int snd_vol; // master volume in 8.8 fixed point, taken at every transfer

// v x master can pass the 32-bit range with many loud channels or a master volume above 1.
static inline int S_ScaleClip(int v) {
    int64_t scaled = (int64_t)v * snd_vol;
    if (scaled >= 0x800000) return 32767;
    if (scaled < -0x800000) return -32768;
    return (int)(scaled >> 8);
}

static void S_PaintChannel8(SoundChannel *ch, const SfxCache *sc, int offset, int count) {
    if (ch->leftvol > 255) ch->leftvol = 255;
    if (ch->rightvol > 255) ch->rightvol = 255;
    const int *lscale = snd_scaletable[ch->leftvol >> 3];
    const int *rscale = snd_scaletable[ch->rightvol >> 3];
    const byte *sfx = sc->data + ch->pos;
    PaintPair *out = paintbuffer + offset;
    for (int i = 0; i < count; i++) {
        int b = sfx[i];
        out[i].left += lscale[b];
        out[i].right += rscale[b];
    }
    ch->pos += count;
}

static void S_PaintChannel16(SoundChannel *ch, const SfxCache *sc, int offset, int count) {
    // Merged static channels carry the sum of their volumes, so the product needs 64 bits.
    int64_t leftvol = ch->leftvol, rightvol = ch->rightvol;
    const int16_t *sfx = reinterpret_cast<const int16_t *>(sc->data) + ch->pos;
    PaintPair *out = paintbuffer + offset;
    for (int i = 0; i < count; i++) {
        int64_t s = sfx[i];
        out[i].left += (int)((s * leftvol) >> 8);
        out[i].right += (int)((s * rightvol) >> 8);
    }
    ch->pos += count;
}

void S_MixChannels(int endtime) {
    while (paintedtime < endtime) {
        int end = endtime;
        if (endtime - paintedtime > PAINTBUFFER_SIZE) end = paintedtime + PAINTBUFFER_SIZE;
        memset(paintbuffer, 0, (size_t)(end - paintedtime) * sizeof(PaintPair));

        for (int i = 0; i < total_channels; i++) {
            SoundChannel *ch = &channels[i];
            if (!ch->sfx) continue;
            if (!ch->leftvol && !ch->rightvol) continue;
            SfxCache *sc = S_CacheSample(ch->sfx);
            if (!sc) continue;

            int ltime = paintedtime;
            while (ltime < end) {
                int count = (ch->end < end ? ch->end : end) - ltime;
                if (count > 0) {
                    // A sample reloaded with another length must not be read past its end.
                    if (ch->pos < 0 || ch->pos >= sc->length) {
                        ch->sfx = nullptr;
                        break;
                    }
                    if (count > sc->length - ch->pos) count = sc->length - ch->pos;
                    if (sc->width == 1)
                        S_PaintChannel8(ch, sc, ltime - paintedtime, count);
                    else
                        S_PaintChannel16(ch, sc, ltime - paintedtime, count);
                    ltime += count;
                    if (ch->pos >= sc->length) ch->end = ltime;
                }
                if (ltime >= ch->end) {
                    if (sc->loopstart >= 0 && sc->loopstart < sc->length) {
                        ch->pos = sc->loopstart;
                        ch->end = ltime + sc->length - ch->pos;
                    } else {
                        ch->sfx = nullptr;
                        break;
                    }
                }
            }
        }

        S_TransferPaintBuffer(end);
        paintedtime = end;
        if (!shm) return; // the output failed and could not be started again
    }
}

void S_TransferStereo16(int endtime) {
    if (!shm) return;
    snd_vol = Q_FloatToInt(volume.value * 256);
    byte *buffer = SNDDMA_LockBuffer("S_TransferStereo16");
    if (!buffer) {
        S_StopOutput();
        S_StartOutput();
        return;
    }
    int16_t *out16 = reinterpret_cast<int16_t *>(buffer);
    const int frames = shm->samples >> 1;
    const int *p = &paintbuffer[0].left;
    int lpaintedtime = paintedtime;
    while (lpaintedtime < endtime) {
        int lpos = lpaintedtime & (frames - 1);
        int count = frames - lpos;
        if (count > endtime - lpaintedtime) count = endtime - lpaintedtime;
        int16_t *out = out16 + (lpos << 1);
        for (int i = 0; i < count * 2; i++)
            out[i] = (int16_t)S_ScaleClip(p[i]);
        p += count * 2;
        lpaintedtime += count;
    }
    SNDDMA_UnlockBuffer();
}

void S_TransferPaintBuffer(int endtime) {
    if (!shm) return;
    snd_vol = Q_FloatToInt(volume.value * 256);
    if (shm->samplebits == 16 && shm->channels == 2) {
        S_TransferStereo16(endtime);
        return;
    }
    byte *buffer = SNDDMA_LockBuffer("S_TransferPaintBuffer");
    if (!buffer) {
        S_StopOutput();
        S_StartOutput();
        return;
    }
    int count = (endtime - paintedtime) * shm->channels;
    const unsigned outMask = (unsigned)shm->samples - 1;
    // paintedtime x channels passes INT_MAX near the clock limit; the mask keeps the low bits.
    unsigned outIdx = ((unsigned)paintedtime * (unsigned)shm->channels) & outMask;
    const int step = 3 - shm->channels;
    const int *p = &paintbuffer[0].left;
    if (shm->samplebits == 16) {
        int16_t *out = reinterpret_cast<int16_t *>(buffer);
        while (count--) {
            out[outIdx] = (int16_t)S_ScaleClip(*p);
            p += step;
            outIdx = (outIdx + 1) & outMask;
        }
    } else {
        byte *out = buffer;
        while (count--) {
            out[outIdx] = (byte)((S_ScaleClip(*p) >> 8) + 128);
            p += step;
            outIdx = (outIdx + 1) & outMask;
        }
    }
    SNDDMA_UnlockBuffer();
}

void S_BuildScaleTable() {
    for (int v = 0; v < 32; v++)
        for (int b = 0; b < 256; b++)
            snd_scaletable[v][b] = (int)(int8_t)b * v * 8;
}
