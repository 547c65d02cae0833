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

void SDLCALL RingCallback(void *, Uint8 *out, int len) {
    if (!ring.playing || ring.data.empty()) {
        memset(out, ring.silence, (size_t)len);
        return;
    }
    int size = (int)ring.data.size();
    while (len > 0) {
        int run = size - ring.pos;
        if (run > len) run = len;
        memcpy(out, ring.data.data() + ring.pos, (size_t)run);
        out += run;
        len -= run;
        ring.pos = (ring.pos + run) % size;
    }
}

int RingOpen(const PlatSoundFormat *format, int bytes) {
    if (ring.dev || bytes <= 0 || (format->bits != 8 && format->bits != 16) ||
        (format->channels != 1 && format->channels != 2) || format->rate <= 0)
        return PLAT_SOUND_FAILED;
    if (!StartAudio()) return PLAT_SOUND_FAILED;
    ring.subsystem = 1;
    ring.silence = format->bits == 8 ? 0x80 : 0;
    ring.data.assign((size_t)bytes, ring.silence);
    ring.pos = 0;
    ring.playing = 0;
    SDL_AudioSpec want = SpecOf(format), have;
    want.callback = RingCallback;
    // No changes allowed: SDL converts to what the hardware takes, so the ring keeps our format.
    ring.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!ring.dev) {
        ring.data.clear();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        ring.subsystem = 0;
        return PLAT_SOUND_FAILED;
    }
    SDL_PauseAudioDevice(ring.dev, 0);
    return PLAT_SOUND_OK;
}

int RingLock(void **data, int *bytes) {
    if (!ring.dev) return PLAT_SOUND_LOCK_FAILED;
    SDL_LockAudioDevice(ring.dev);
    *data = ring.data.data();
    *bytes = (int)ring.data.size();
    return PLAT_SOUND_LOCKED;
}

void RingUnlock() {
    if (ring.dev) SDL_UnlockAudioDevice(ring.dev);
}

int RingPlay() {
    if (!ring.dev) return 0;
    SDL_LockAudioDevice(ring.dev);
    ring.playing = 1;
    SDL_UnlockAudioDevice(ring.dev);
    return 1;
}

int RingStop() {
    if (!ring.dev) return 0;
    SDL_LockAudioDevice(ring.dev);
    ring.playing = 0;
    SDL_UnlockAudioDevice(ring.dev);
    return 1;
}

int RingPosition(int *playByte) {
    if (!ring.dev) return 0;
    SDL_LockAudioDevice(ring.dev);
    *playByte = ring.pos;
    SDL_UnlockAudioDevice(ring.dev);
    return 1;
}

int RingStatus() {
    if (!ring.dev) return -1;
    SDL_LockAudioDevice(ring.dev);
    int s = ring.playing ? PLAT_SOUND_PLAYING : 0;
    SDL_UnlockAudioDevice(ring.dev);
    return s;
}

int RingRestore() {
    return ring.dev != 0;
}

void RingClose() {
    if (ring.dev) SDL_CloseAudioDevice(ring.dev);
    ring.dev = 0;
    ring.data.clear();
    ring.data.shrink_to_fit();
    ring.playing = 0;
    if (ring.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ring.subsystem = 0;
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
    RingOpen,  RingLock,  RingUnlock, RingPlay,     RingStop,   RingPosition, RingStatus, RingRestore,
    RingClose, QueueOpen, QueueWrite, QueuePending, QueueReset, QueueClose,   AskRetry,
};

} // namespace

const PlatSoundDriver *PlatSound_Driver() {
    return &sdlDriver;
}
