// Feeds arbitrary bytes to the WAV reader, copied into storage of exactly their size so that any read
// past the end is caught. A file the reader accepts must describe samples inside it, and converting
// them to every output rate and width the engine uses stays inside both the file and the sample.
#include "audio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static void ThrowFatal(const char *message) {
    throw SysFatalException{message};
}

static void Quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sys_fatalHook = ThrowFatal;
    con_printHook = Quiet;
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> file(data, data + size);
    try {
        WavInfo info = WAV_ReadInfo("fuzz.wav", file.data(), (int)file.size());
        if (!info.valid) return 0;
        if (info.width != 1 && info.width != 2) std::abort();
        if (info.rate <= 0 || info.channels < 1 || info.samples <= 0) std::abort();
        if (info.dataofs < 0 || (int64_t)info.dataofs + (int64_t)info.samples * info.width > (int64_t)size)
            std::abort();
        if (info.loopstart < -1 || info.loopstart >= info.samples) std::abort();
        if (info.channels != 1) return 0; // the loader refuses these

        for (int rate : {11025, 22050, 44100}) {
            for (int as8 : {0, 1}) {
                float stepscale = (float)info.rate / (float)rate;
                int64_t len = S_ConvertedLength(info.samples, stepscale);
                if (len <= 0 || len > (1 << 16)) continue;
                // Exactly the block the loader allocates, so a write past it is caught.
                std::vector<uint8_t> block((size_t)(len * info.width + SFXCACHE_HEADER));
                SfxCache *sc = reinterpret_cast<SfxCache *>(block.data());
                sc->length = info.samples;
                sc->loopstart = info.loopstart;
                sc->speed = info.rate;
                sc->width = info.width;
                sc->stereo = 0;
                loadas8bit.value = (float)as8;
                S_ConvertSampleRate(sc, rate, file.data() + info.dataofs);
                if (sc->length != len) std::abort();
                if (sc->loopstart < -1 || sc->loopstart >= sc->length) std::abort();
            }
        }
        loadas8bit.value = 0;
    } catch (const SysFatalException &) {
    } catch (const HostErrorException &) {
    }
    return 0;
}
