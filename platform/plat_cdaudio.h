// The CD drive, shaped after the multimedia control interface that the engine's CD logic drives: one
// shared "cdaudio" device, status items, positions in tracks-minutes-seconds-frames, and every request
// answered with 0 for success or a device error code that the engine prints.
#pragma once
#include <cstdint>

// Status items.
constexpr int PLAT_CD_ITEM_LENGTH = 1;           // of a track: minutes, seconds, frames (low byte up)
constexpr int PLAT_CD_ITEM_NUMBER_OF_TRACKS = 3; //
constexpr int PLAT_CD_ITEM_MEDIA_PRESENT = 7;    // non-zero when a disc is in the drive
constexpr int PLAT_CD_ITEM_TRACK_TYPE = 0x4001;  // of a track
constexpr uint32_t PLAT_CD_TRACK_AUDIO = 0x440;  // the track type of an audio track

// The error code of a machine without a drive.
constexpr int PLAT_CD_ERR_NO_DEVICE = 1;

// A position: the track in the low byte, then minutes, seconds and frames.
constexpr uint32_t PlatCd_MakeTmsf(int track, int minutes, int seconds, int frames) {
    return (uint32_t)(track & 0xff) | ((uint32_t)(minutes & 0xff) << 8) | ((uint32_t)(seconds & 0xff) << 16) |
           ((uint32_t)(frames & 0xff) << 24);
}

struct PlatCdDevice {
    int (*open)();              // opens the shared device
    int (*setTimeFormatTmsf)(); // positions from now on in tracks-minutes-seconds-frames
    // Reads one status item; track names the track for the per-track items and is ignored otherwise.
    int (*status)(int item, int track, uint32_t *value);
    // Plays to the position "to", from "from" when fromGiven, else from where the drive stands.
    int (*play)(int fromGiven, uint32_t from, uint32_t to);
    int (*pause)();
    int (*stop)();
    int (*setDoor)(int open); // 1 opens the tray, 0 closes it
    int (*close)();
};

// The drive of this machine.
const PlatCdDevice *PlatCd_Device();
