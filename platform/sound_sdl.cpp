// SDL backend of the sound device. The ring lives here; SDL's audio thread copies it out under the
// device lock, so the engine's writes between lock and unlock never race the playback.
#include "platform/plat_sound.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Ring {
    SDL_AudioDeviceID dev = 0;
    std::vector<uint8_t> data;
    int pos = 0; // next byte the device plays
    int playing = 0;
    uint8_t silence = 0;
    int subsystem = 0;
};
Ring ring;
Ring music; // the music player's own ring, beside the effects' device

struct Queue {
    SDL_AudioDeviceID dev = 0;
    int subsystem = 0;
};
Queue queue;

int StartAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    return 1;
}

SDL_AudioSpec SpecOf(const PlatSoundFormat *f) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = f->rate;
    want.format = f->bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = (Uint8)f->channels;
    want.samples = 512;
    return want;
}

template <Ring &R> void SDLCALL RingCallback(void *, Uint8 *out, int len) {
    if (!R.playing || R.data.empty()) {
        memset(out, R.silence, (size_t)len);
        return;
    }
    int size = (int)R.data.size();
    while (len > 0) {
        int run = size - R.pos;
        if (run > len) run = len;
        memcpy(out, R.data.data() + R.pos, (size_t)run);
        out += run;
        len -= run;
        R.pos = (R.pos + run) % size;
    }
}

template <Ring &R> int RingOpen(const PlatSoundFormat *format, int bytes) {
    if (R.dev || bytes <= 0 || (format->bits != 8 && format->bits != 16) ||
        (format->channels != 1 && format->channels != 2) || format->rate <= 0)
        return PLAT_SOUND_FAILED;
    if (!StartAudio()) return PLAT_SOUND_FAILED;
    R.subsystem = 1;
    R.silence = format->bits == 8 ? 0x80 : 0;
    R.data.assign((size_t)bytes, R.silence);
    R.pos = 0;
    R.playing = 0;
    SDL_AudioSpec want = SpecOf(format), have;
    want.callback = RingCallback<R>;
    // No changes allowed: SDL converts to what the hardware takes, so the ring keeps our format.
    R.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!R.dev) {
        R.data.clear();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        R.subsystem = 0;
        return PLAT_SOUND_FAILED;
    }
    SDL_PauseAudioDevice(R.dev, 0);
    return PLAT_SOUND_OK;
}

template <Ring &R> int RingLock(void **data, int *bytes) {
    if (!R.dev) return PLAT_SOUND_LOCK_FAILED;
    SDL_LockAudioDevice(R.dev);
    *data = R.data.data();
    *bytes = (int)R.data.size();
    return PLAT_SOUND_LOCKED;
}

template <Ring &R> void RingUnlock() {
    if (R.dev) SDL_UnlockAudioDevice(R.dev);
}

template <Ring &R> int RingPlay() {
    if (!R.dev) return 0;
    SDL_LockAudioDevice(R.dev);
    R.playing = 1;
    SDL_UnlockAudioDevice(R.dev);
    return 1;
}

template <Ring &R> int RingStop() {
    if (!R.dev) return 0;
    SDL_LockAudioDevice(R.dev);
    R.playing = 0;
    SDL_UnlockAudioDevice(R.dev);
    return 1;
}

template <Ring &R> int RingPosition(int *playByte) {
    if (!R.dev) return 0;
    SDL_LockAudioDevice(R.dev);
    *playByte = R.pos;
    SDL_UnlockAudioDevice(R.dev);
    return 1;
}

template <Ring &R> int RingStatus() {
    if (!R.dev) return -1;
    SDL_LockAudioDevice(R.dev);
    int s = R.playing ? PLAT_SOUND_PLAYING : 0;
    SDL_UnlockAudioDevice(R.dev);
    return s;
}

template <Ring &R> int RingRestore() {
    return R.dev != 0;
}

template <Ring &R> int RingRewind() {
    if (!R.dev) return 0;
    SDL_LockAudioDevice(R.dev);
    R.pos = 0;
    SDL_UnlockAudioDevice(R.dev);
    return 1;
}

template <Ring &R> void RingClose() {
    if (R.dev) SDL_CloseAudioDevice(R.dev);
    R.dev = 0;
    R.data.clear();
    R.data.shrink_to_fit();
    R.playing = 0;
    if (R.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    R.subsystem = 0;
}

int QueueOpen(const PlatSoundFormat *format) {
    if (queue.dev || (format->bits != 8 && format->bits != 16) ||
        (format->channels != 1 && format->channels != 2) || format->rate <= 0)
        return PLAT_SOUND_FAILED;
    if (!StartAudio()) return PLAT_SOUND_FAILED;
    queue.subsystem = 1;
    SDL_AudioSpec want = SpecOf(format), have;
    queue.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!queue.dev) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        queue.subsystem = 0;
        return PLAT_SOUND_FAILED;
    }
    SDL_PauseAudioDevice(queue.dev, 0);
    return PLAT_SOUND_OK;
}

int QueueWrite(const void *data, int bytes) {
    if (!queue.dev || bytes < 0) return 0;
    return SDL_QueueAudio(queue.dev, data, (Uint32)bytes) == 0;
}

int QueuePending() {
    return queue.dev ? (int)SDL_GetQueuedAudioSize(queue.dev) : 0;
}

void QueueReset() {
    if (queue.dev) SDL_ClearQueuedAudio(queue.dev);
}

void QueueClose() {
    if (queue.dev) SDL_CloseAudioDevice(queue.dev);
    queue.dev = 0;
    if (queue.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    queue.subsystem = 0;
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

int NoQueueOpen(const PlatSoundFormat *) {
    return PLAT_SOUND_FAILED;
}

const PlatSoundDriver musicDriver = {
    RingOpen<music>,   RingLock<music>,
    RingUnlock<music>, RingPlay<music>,
    RingStop<music>,   RingPosition<music>,
    RingStatus<music>, RingRestore<music>,
    RingClose<music>,  NoQueueOpen,
    nullptr,           nullptr,
    nullptr,           nullptr,
    AskRetry,          RingRewind<music>,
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
