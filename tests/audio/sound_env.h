// Shared set-up of the sound tests: engine memory and commands once per process, a fake output
// device whose play position, lock results and queue the test sets, a game directory for generated
// WAV files, and a clean sound core per case.
#pragma once
#include "engine_env.h"
#include "support.h"
#include "wav_writer.h"
#include "../../platform/plat_sound.h"

#include "audio.h"
#include "client.h"
#include "core.h"
#include "render.h"
#include "render/rvars.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace soundtest {

using testsupport::Output;
using testsupport::SetArgs;
using testsupport::Sink;
using testsupport::ThrowFatal;

// The fake device: a ring the test can read back and whose cursor it moves, and a queue that
// records every block and plays whatever the test says.
struct FakeDevice {
    int ringOpenResult = PLAT_SOUND_OK;
    int queueOpenResult = PLAT_SOUND_OK;
    int inUseAnswers = 0; // retries answered before cancelling
    int askCount = 0;
    int ringOpens = 0, queueOpens = 0;
    bool ringOpen = false, queueOpen = false;
    PlatSoundFormat format{};
    std::vector<uint8_t> ring;
    int cursor = 0;
    int playing = 0;
    int locked = 0;
    int lostLocks = 0;      // the next this many locks report a lost ring
    bool lockFails = false; // locks fail outright
    int restores = 0;
    int status = -2; // -2: from `playing`, else this value
    std::vector<std::vector<uint8_t>> blocks;
    int pending = 0; // bytes still queued
    bool writeFails = false;

    void Reset() { *this = FakeDevice{}; }
};

inline FakeDevice &Fake() {
    static FakeDevice d;
    return d;
}

inline const PlatSoundDriver *FakeDriver() {
    static const PlatSoundDriver driver = {
        [](const PlatSoundFormat *f, int bytes) {
            FakeDevice &d = Fake();
            d.ringOpens++;
            if (d.ringOpenResult != PLAT_SOUND_OK) return d.ringOpenResult;
            d.format = *f;
            d.ring.assign((size_t)bytes, 0xAB); // not silence, so clearing shows
            d.ringOpen = true;
            return (int)PLAT_SOUND_OK;
        },
        [](void **data, int *bytes) {
            FakeDevice &d = Fake();
            if (d.lockFails) return (int)PLAT_SOUND_LOCK_FAILED;
            if (d.lostLocks > 0) {
                d.lostLocks--;
                return (int)PLAT_SOUND_LOCK_LOST;
            }
            d.locked++;
            *data = d.ring.data();
            *bytes = (int)d.ring.size();
            return (int)PLAT_SOUND_LOCKED;
        },
        [] { Fake().locked--; },
        [] {
            Fake().playing = 1;
            return 1;
        },
        [] {
            Fake().playing = 0;
            return 1;
        },
        [](int *p) {
            *p = Fake().cursor;
            return 1;
        },
        [] {
            FakeDevice &d = Fake();
            return d.status != -2 ? d.status : (d.playing ? (int)PLAT_SOUND_PLAYING : 0);
        },
        [] {
            Fake().restores++;
            return 1;
        },
        [] { Fake().ringOpen = false; },
        [](const PlatSoundFormat *f) {
            FakeDevice &d = Fake();
            d.queueOpens++;
            if (d.queueOpenResult != PLAT_SOUND_OK) return d.queueOpenResult;
            d.format = *f;
            d.queueOpen = true;
            return (int)PLAT_SOUND_OK;
        },
        [](const void *data, int bytes) {
            FakeDevice &d = Fake();
            if (d.writeFails) return 0;
            d.blocks.emplace_back((const uint8_t *)data, (const uint8_t *)data + bytes);
            d.pending += bytes;
            return 1;
        },
        [] { return Fake().pending; },
        [] { Fake().pending = 0; },
        [] { Fake().queueOpen = false; },
        [](const char *, const char *) {
            FakeDevice &d = Fake();
            d.askCount++;
            if (d.inUseAnswers > 0) {
                d.inUseAnswers--;
                d.ringOpenResult = PLAT_SOUND_OK; // the other program let go
                return 1;
            }
            return 0;
        },
    };
    return &driver;
}

inline std::string &GameDirPath() {
    static testsupport::TempDir dir;
    return dir.path;
}

// Writes a file under the game directory (for example "sound/x.wav").
inline void WriteGameFile(const std::string &name, const std::vector<uint8_t> &data) {
    std::string full = GameDirPath() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    testsupport::WriteFile(full, std::string(data.begin(), data.end()));
}

// A name no other case of the process used, so cached samples never mix between cases.
inline std::string UniqueName(const std::string &stem) {
    static int n;
    return stem + std::to_string(++n) + ".wav";
}

// Once per process: memory, commands, console, the game directory and the sound start-up on the
// fake device (16-bit stereo ring at 22050 Hz).
inline void InitOnce() {
    static bool done;
    sys_fatalHook = ThrowFatal;
    con_printHook = Sink;
    if (done) return;
    done = true;
    SetArgs({});
    static std::vector<byte> heap((size_t)32 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    host_parms.memsize = (int)heap.size();
    Cbuf_Init();
    Cmd_Setup();
    Cvar_RegisterVariable(&developer);
    Cvar_RegisterVariable(&sound_block);
    Con_Setup();
    COM_AddSearchDirectory(GameDirPath().c_str());
    snd_driver = FakeDriver();
    S_SoundStartup();
}

// A clean sound core on a fresh fake ring for every case.
inline void ResetSound(std::vector<std::string> args = {}) {
    InitOnce();
    SetArgs(std::move(args));
    S_StopOutput();
    SNDDMA_Close();
    Fake().Reset();
    // The ring as after a first start-up that found it working.
    snd_firsttime = 0;
    dsound_init = 1;
    wav_init = 0;
    S_StartOutput();
    memset(channels, 0, sizeof channels);
    total_channels = FIRST_STATIC_CHANNEL;
    paintedtime = soundtime = 0;
    snd_buffers = snd_oldsamplepos = 0;
    Cvar_Set("volume", "1");
    Cvar_Set("loadas8bit", "0");
    Cvar_Set("nosound", "0");
    Cvar_Set("precache", "1");
    Cvar_Set("ambient_level", "0.3");
    Cvar_Set("ambient_fade", "100");
    Cvar_Set("snd_show", "0");
    Cvar_Set("sound_block", "0");
    Cvar_Set("developer", "0");
    memset(&cl, 0, sizeof cl);
    cl.viewentity = 1;
    VectorCopy(vec3_origin, listener_origin);
    listener_right[0] = 0;
    listener_right[1] = -1; // facing +x, right is -y
    listener_right[2] = 0;
    Output().clear();
}

// A sound effect known to the core whose sample is written into the cache directly.
inline sfx_t *MemorySample(const std::vector<int> &values, int width, int loopstart = -1) {
    sfx_t *sfx = S_FindName(UniqueName("mem").c_str());
    int bytes = (int)values.size() * width + SFXCACHE_HEADER;
    SfxCache *sc = (SfxCache *)Cache_Alloc(&sfx->cache, bytes, sfx->name);
    sc->length = (int)values.size();
    sc->loopstart = loopstart;
    sc->speed = shm->speed;
    sc->width = width;
    sc->stereo = 0;
    for (size_t i = 0; i < values.size(); i++) {
        if (width == 1)
            sc->data[i] = (byte)(int8_t)values[i];
        else
            reinterpret_cast<int16_t *>(sc->data)[i] = (int16_t)values[i];
    }
    return sfx;
}

// A WAV file of 16-bit or 8-bit mono samples under "sound/"; returns the name below "sound/".
inline std::string WavFile(const std::string &stem, const std::vector<int> &values, int rate, int bits,
                           std::vector<std::vector<uint8_t>> extra = {}) {
    std::string name = UniqueName(stem);
    std::vector<std::vector<uint8_t>> chunks = {wav::Chunk("fmt ", wav::FmtPayload(1, rate, bits))};
    for (auto &c : extra)
        chunks.push_back(c);
    chunks.push_back(wav::Chunk("data", wav::SampleBytes(values, bits)));
    WriteGameFile("sound/" + name, wav::Riff(chunks));
    return name;
}

// The 16-bit stereo ring as frames of (left, right).
inline std::pair<int, int> RingFrame(int frame) {
    const int16_t *s = reinterpret_cast<const int16_t *>(Fake().ring.data());
    return {s[frame * 2], s[frame * 2 + 1]};
}

} // namespace soundtest
