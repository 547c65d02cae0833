// SDL backend of the sound device. Many SDL drivers (the dummy one among them) open one output at a
// time, so the effects' ring, the music's ring and the block queue all play through one SDL device:
// each source has its own format and an SDL audio stream that converts it to the device's, and the
// device's callback adds the sources together. The rings and the queue live here; the callback reads
// them under the device lock, so the engine's writes between lock and unlock never race playback.
#include "platform/plat_sound.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kDeviceRate = 44100; // the device mixes all sources at this rate, 16-bit stereo
constexpr int kPiece = 512;        // source bytes handed to a stream at a time

struct Source {
    bool open = false;
    int playing = 0;
    SDL_AudioStream *stream = nullptr;
    uint8_t silence = 0;
    // A ring: played looping from pos.
    std::vector<uint8_t> data;
    int pos = 0;
    // A metered ring plays only what its writer committed: past that it plays silence and its cursor
    // waits, so a writer that falls behind is heard as a gap, never as the ring's old sound again.
    bool metered = false;
    int committed = 0;          // bytes from pos on that hold sound not yet played
    std::vector<uint8_t> quiet; // one piece of silence
    // A queue: bytes from `head` on wait to play.
    bool isQueue = false;
    size_t head = 0;
};
Source ring, music, queue;

struct Device {
    SDL_AudioDeviceID id = 0;
    int users = 0;
    std::vector<uint8_t> scratch; // one callback's worth of a converted source
};
Device device;

void SDLCALL Callback(void *, Uint8 *out, int len);

int AcquireDevice() {
    if (device.id) {
        device.users++;
        return 1;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = Callback;
    // No changes allowed: SDL converts to what the hardware takes, so the callback keeps this format.
    device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device.id) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    device.scratch.assign(have.size ? have.size : 4096, 0);
    device.users = 1;
    SDL_PauseAudioDevice(device.id, 0);
    return 1;
}

void ReleaseDevice() {
    if (!device.id || --device.users > 0) return;
    SDL_CloseAudioDevice(device.id);
    device.id = 0;
    device.users = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool FormatOk(const PlatSoundFormat *f) {
    return f && (f->bits == 8 || f->bits == 16) && (f->channels == 1 || f->channels == 2) && f->rate > 0;
}

int OpenSource(Source &s, const PlatSoundFormat *f, bool isQueue, int bytes) {
    if (s.open || !FormatOk(f) || (!isQueue && bytes <= 0)) return PLAT_SOUND_FAILED;
    SDL_AudioStream *stream = SDL_NewAudioStream(f->bits == 8 ? AUDIO_U8 : AUDIO_S16SYS, (Uint8)f->channels,
                                                 f->rate, AUDIO_S16SYS, 2, kDeviceRate);
    if (!stream) return PLAT_SOUND_FAILED;
    if (!AcquireDevice()) {
        SDL_FreeAudioStream(stream);
        return PLAT_SOUND_FAILED;
    }
    SDL_LockAudioDevice(device.id);
    s.stream = stream;
    s.silence = f->bits == 8 ? 0x80 : 0;
    s.isQueue = isQueue;
    s.data.assign(isQueue ? 0 : (size_t)bytes, s.silence);
    s.pos = 0;
    s.metered = false;
    s.committed = 0;
    s.quiet.assign(kPiece, s.silence);
    s.head = 0;
    s.playing = isQueue ? 1 : 0;
    s.open = true;
    SDL_UnlockAudioDevice(device.id);
    return PLAT_SOUND_OK;
}

void CloseSource(Source &s) {
    if (!s.open) return;
    SDL_LockAudioDevice(device.id);
    s.open = false;
    s.playing = 0;
    SDL_FreeAudioStream(s.stream);
    s.stream = nullptr;
    SDL_UnlockAudioDevice(device.id);
    s.data.clear();
    s.data.shrink_to_fit();
    s.head = 0;
    ReleaseDevice();
}

// Tops the source's stream up to `want` converted bytes; a queue may run dry first.
void Feed(Source &s, int want) {
    while (SDL_AudioStreamAvailable(s.stream) < want) {
        if (s.isQueue) {
            size_t left = s.data.size() - s.head;
            if (!left) return;
            int n = left < (size_t)kPiece ? (int)left : kPiece;
            if (SDL_AudioStreamPut(s.stream, s.data.data() + s.head, n) != 0) return;
            s.head += (size_t)n;
        } else {
            int size = (int)s.data.size();
            int n = size - s.pos < kPiece ? size - s.pos : kPiece;
            if (s.metered && n > s.committed) n = s.committed;
            if (n <= 0) {
                if (SDL_AudioStreamPut(s.stream, s.quiet.data(), kPiece) != 0) return;
                continue;
            }
            if (SDL_AudioStreamPut(s.stream, s.data.data() + s.pos, n) != 0) return;
            s.pos = (s.pos + n) % size;
            if (s.metered) s.committed -= n;
        }
    }
}

void SDLCALL Callback(void *, Uint8 *out, int len) {
    memset(out, 0, (size_t)len);
    if ((size_t)len > device.scratch.size()) len = (int)device.scratch.size();
    int16_t *mix = reinterpret_cast<int16_t *>(out);
    for (Source *s : {&ring, &music, &queue}) {
        if (!s->open || !s->playing) continue;
        Feed(*s, len);
        int got = SDL_AudioStreamGet(s->stream, device.scratch.data(), len);
        if (got <= 0) continue;
        const int16_t *in = reinterpret_cast<const int16_t *>(device.scratch.data());
        for (int i = 0; i < got / 2; i++) {
            int v = mix[i] + in[i];
            mix[i] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
    }
}

// ---- the rings ----

template <Source &R> int RingOpen(const PlatSoundFormat *format, int bytes) {
    return OpenSource(R, format, false, bytes);
}

template <Source &R> int RingLock(void **data, int *bytes) {
    if (!R.open) return PLAT_SOUND_LOCK_FAILED;
    SDL_LockAudioDevice(device.id);
    *data = R.data.data();
    *bytes = (int)R.data.size();
    return PLAT_SOUND_LOCKED;
}

template <Source &R> void RingUnlock() {
    if (R.open) SDL_UnlockAudioDevice(device.id);
}

template <Source &R> int SetPlaying(int on) {
    if (!R.open) return 0;
    SDL_LockAudioDevice(device.id);
    R.playing = on;
    SDL_UnlockAudioDevice(device.id);
    return 1;
}

template <Source &R> int RingPlay() {
    return SetPlaying<R>(1);
}

template <Source &R> int RingStop() {
    return SetPlaying<R>(0);
}

template <Source &R> int RingPosition(int *playByte) {
    if (!R.open) return 0;
    SDL_LockAudioDevice(device.id);
    *playByte = R.pos;
    SDL_UnlockAudioDevice(device.id);
    return 1;
}

template <Source &R> int RingStatus() {
    if (!R.open) return -1;
    SDL_LockAudioDevice(device.id);
    int s = R.playing ? PLAT_SOUND_PLAYING : 0;
    SDL_UnlockAudioDevice(device.id);
    return s;
}

template <Source &R> int RingRestore() {
    return R.open ? 1 : 0;
}

template <Source &R> int RingRewind() {
    if (!R.open) return 0;
    SDL_LockAudioDevice(device.id);
    R.pos = 0;
    R.committed = 0;
    SDL_AudioStreamClear(R.stream);
    SDL_UnlockAudioDevice(device.id);
    return 1;
}

template <Source &R> int RingCommit(int bytes) {
    if (!R.open || bytes < 0) return 0;
    SDL_LockAudioDevice(device.id);
    R.metered = true;
    int size = (int)R.data.size();
    R.committed = bytes > size - R.committed ? size : R.committed + bytes;
    SDL_UnlockAudioDevice(device.id);
    return 1;
}

template <Source &R> void RingClose() {
    CloseSource(R);
}

// ---- the block queue ----

int QueueOpen(const PlatSoundFormat *format) {
    return OpenSource(queue, format, true, 0);
}

int QueueWrite(const void *data, int bytes) {
    if (!queue.open || bytes < 0 || !data) return 0;
    SDL_LockAudioDevice(device.id);
    // Played bytes are dropped from the front before the buffer grows.
    if (queue.head) {
        queue.data.erase(queue.data.begin(), queue.data.begin() + (long)queue.head);
        queue.head = 0;
    }
    const uint8_t *p = static_cast<const uint8_t *>(data);
    queue.data.insert(queue.data.end(), p, p + bytes);
    SDL_UnlockAudioDevice(device.id);
    return 1;
}

int QueuePending() {
    if (!queue.open) return 0;
    SDL_LockAudioDevice(device.id);
    int pending = (int)(queue.data.size() - queue.head);
    SDL_UnlockAudioDevice(device.id);
    return pending;
}

void QueueReset() {
    if (!queue.open) return;
    SDL_LockAudioDevice(device.id);
    queue.data.clear();
    queue.head = 0;
    SDL_AudioStreamClear(queue.stream);
    SDL_UnlockAudioDevice(device.id);
}

void QueueClose() {
    CloseSource(queue);
}

int NoQueueOpen(const PlatSoundFormat *) {
    return PLAT_SOUND_FAILED;
}

// Same rule as the error box: only a real display can answer, and nothing may wait for nobody.
bool DisplayCanAnswer() {
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) return false;
    const char *x = getenv("DISPLAY");
    const char *wl = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

int AskRetry(const char *caption, const char *text) {
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    if (!DisplayCanAnswer()) return 0;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Retry"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData box;
    SDL_zero(box);
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.title = caption;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int hit = 0;
    if (SDL_ShowMessageBox(&box, &hit) != 0) return 0;
    return hit == 1;
}

const PlatSoundDriver sdlDriver = {
    RingOpen<ring>,  RingLock<ring>,     RingUnlock<ring>, RingPlay<ring>,
    RingStop<ring>,  RingPosition<ring>, RingStatus<ring>, RingRestore<ring>,
    RingClose<ring>, QueueOpen,          QueueWrite,       QueuePending,
    QueueReset,      QueueClose,         AskRetry,         RingRewind<ring>,
};

const PlatSoundDriver musicDriver = {
    RingOpen<music>,   RingLock<music>,
    RingUnlock<music>, RingPlay<music>,
    RingStop<music>,   RingPosition<music>,
    RingStatus<music>, RingRestore<music>,
    RingClose<music>,  NoQueueOpen,
    nullptr,           nullptr,
    nullptr,           nullptr,
    AskRetry,          RingRewind<music>,
    RingCommit<music>,
};

} // namespace

const PlatSoundDriver *PlatSound_Driver() {
    return &sdlDriver;
}

const PlatSoundDriver *PlatSound_MusicDriver() {
    return &musicDriver;
}

int PlatSound_Available() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 1;
}
