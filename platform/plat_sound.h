// The sound device: one output that plays a ring of samples the engine writes. Two ways of feeding it
// exist because the engine's output logic knows two kinds of hardware:
// - a ring the device owns and plays looping, written between lock and unlock, whose play cursor the
//   engine polls;
// - a queue of blocks the engine hands over one by one, reporting how many bytes still wait to play.
// The engine reaches the device only through a PlatSoundDriver table, so that its position and block
// arithmetic can run against a fake device in tests.
#pragma once
#include <cstdint>

struct PlatSoundFormat {
    int rate;     // Hz
    int channels; // 1 or 2
    int bits;     // 8 (unsigned) or 16 (signed, native order)
};

enum PlatSoundResult { PLAT_SOUND_OK = 0, PLAT_SOUND_FAILED = 1, PLAT_SOUND_IN_USE = 2 };
enum PlatSoundLock { PLAT_SOUND_LOCK_FAILED = 0, PLAT_SOUND_LOCKED = 1, PLAT_SOUND_LOCK_LOST = 2 };
enum PlatSoundStatus { PLAT_SOUND_PLAYING = 1, PLAT_SOUND_LOST = 2 };

struct PlatSoundDriver {
    // The ring. Open returns a PlatSoundResult; the ring starts stopped and silent.
    int (*ringOpen)(const PlatSoundFormat *format, int bytes);
    int (*ringLock)(void **data, int *bytes); // PlatSoundLock; the device does not read while locked
    void (*ringUnlock)();
    int (*ringPlay)(); // looping; 1 when it plays
    int (*ringStop)();
    int (*ringPosition)(int *playByte); // byte offset of the play cursor in the ring; 0 on failure
    int (*ringStatus)();                // PlatSoundStatus bits, or -1 when it cannot be read
    int (*ringRestore)();               // 1 when a lost ring is usable again
    void (*ringClose)();

    // The block queue. Open returns a PlatSoundResult.
    int (*queueOpen)(const PlatSoundFormat *format);
    int (*queueWrite)(const void *data, int bytes); // 1 when the block was accepted
    int (*queuePending)();                          // bytes handed over and not yet played
    void (*queueReset)();                           // drops what waits
    void (*queueClose)();

    // "Device in use": asks whether to try again; 1 for retry, 0 for cancel. With nobody to answer it
    // returns cancel at once.
    int (*askRetry)(const char *caption, const char *text);

    // Moves the ring's play cursor back to its start (may be null).
    int (*ringRewind)();

    // Says that `bytes` more of the ring, on from what was committed before, hold new sound. Once a
    // ring has been committed to it plays only that much: then silence, with the cursor standing
    // still until more is committed (may be null: the ring plays looping whatever it holds).
    int (*ringCommit)(int bytes);
};

// The backend of this machine (SDL audio; SDL_AUDIODRIVER=dummy gives a silent device that still
// plays in real time).
const PlatSoundDriver *PlatSound_Driver();
// A second ring, for the music player's own output (no block queue).
const PlatSoundDriver *PlatSound_MusicDriver();
// 1 when the audio layer can start a device at all.
int PlatSound_Available();
