// CD audio: the server's track for each level, the "cd" command, and bgmvolume polled as an on/off
// switch. The drive never reports the end of a track, so a track that ran out still counts as playing.
#include "audio.h"
#include "client.h"
#include "platform/plat_cdaudio.h"
#include <cctype>

// Plays disc tracks through the platform's drive calls, with cd_state recording whether the device
// is open, whether a readable disc was seen, what is playing and how track numbers are remapped.
// Init opens the device and registers the console command; reading the disc then sets the validity
// flag that play and resume test. Play, pause, resume and stop update the playing and wasPlaying
// flags only once the drive has accepted the call. Poll turns a change of bgmvolume into a pause
// or a resume.
CDState cd_state;
const PlatCdDevice *cd_device;

// Fetches the device table on first use and keeps the pointer for later calls.
static const PlatCdDevice *Device() {
    if (!cd_device) cd_device = PlatCd_Device();
    return cd_device;
}

static void CD_f();

static void ResetRemap() {
    for (int i = 0; i < 100; i++)
        cd_state.remap[i] = (byte)i;
}

// Returns 0 on success and -1 otherwise. Each failure returns before the flags are set and the
// command is registered.
int CDAudio_Init() {
    if (cls.state == ca_dedicated) return -1;
    if (COM_ArgIndex("-nocdaudio")) return -1;

    const PlatCdDevice *dev = Device();
    int err = dev->open();
    if (err) {
        Con_PrintFormatted("CDAudio_Init: MCI_OPEN failed (%i)\n", err);
        return -1;
    }
    err = dev->setTimeFormatTmsf();
    if (err) {
        Con_PrintFormatted("MCI_SET_TIME_FORMAT failed (%i)\n", err);
        // The device is already open here. Shutdown skips an uninitialised device, so it has to be
        // closed now.
        dev->close();
        return -1;
    }

    ResetRemap();
    cd_state.initialised = 1;
    cd_state.enabled = 1;

    // A missing disc is not a failure: the command is still registered, and a later play reads the
    // disc again.
    if (CDAudio_ReadDiscInfo()) {
        Con_PrintFormatted("CDAudio_Init: No CD in player.\n");
        cd_state.discValid = 0;
    }

    Cmd_AddCommand("cd", CD_f);
    Con_PrintFormatted("CD Audio Initialized\n");
    return 0;
}

// Validity is cleared first, so each early return leaves the disc marked unusable until a read
// succeeds.
int CDAudio_ReadDiscInfo() {
    cd_state.discValid = 0;
    uint32_t value = 0;
    if (Device()->status(PLAT_CD_ITEM_MEDIA_PRESENT, 0, &value)) {
        Con_DevPrint("CDAudio: drive ready test - get status failed\n");
        return -1;
    }
    if (!value) {
        Con_DevPrint("CDAudio: drive not ready\n");
        return -1;
    }
    if (Device()->status(PLAT_CD_ITEM_NUMBER_OF_TRACKS, 0, &value)) {
        Con_DevPrint("CDAudio: get tracks - status failed\n");
        return -1;
    }
    if (value < 1) {
        Con_DevPrint("CDAudio: no music tracks\n");
        return -1;
    }
    // maxTrack is a byte, so a count of 300 is held at 255 instead of wrapping to 44.
    cd_state.maxTrack = (byte)(value > 255 ? 255 : value);
    cd_state.discValid = 1;
    return 0;
}

// The number is remapped before it is checked against the disc: track 2 remapped to 7 needs a disc
// with at least 7 tracks. The checks come before the current track is stopped, so a bad request
// leaves the music running.
void CDAudio_PlayTrack(byte track, int looping) {
    if (!cd_state.enabled) return;
    if (!cd_state.discValid) {
        CDAudio_ReadDiscInfo();
        if (!cd_state.discValid) return;
    }

    // A byte reaches 255 but the table has 100 entries, so this must precede the lookup.
    if (track >= 100) {
        Con_DevPrint("CDAudio: Bad track number %u.\n", (unsigned)track);
        return;
    }
    track = cd_state.remap[track];
    if (track < 1 || track > cd_state.maxTrack) {
        Con_DevPrint("CDAudio: Bad track number %u.\n", (unsigned)track);
        return;
    }

    const PlatCdDevice *dev = Device();
    uint32_t type = 0;
    int err = dev->status(PLAT_CD_ITEM_TRACK_TYPE, track, &type);
    if (err) {
        Con_DevPrint("MCI_STATUS failed (%i)\n", err);
        return;
    }
    if (type != PLAT_CD_TRACK_AUDIO) {
        Con_PrintFormatted("CDAudio: track %i is not audio\n", (int)track);
        return;
    }
    uint32_t length = 0;
    err = dev->status(PLAT_CD_ITEM_LENGTH, track, &length);
    if (err) {
        Con_DevPrint("MCI_STATUS failed (%i)\n", err);
        return;
    }

    if (cd_state.playing) {
        if (cd_state.playTrack == track) return;
        CDAudio_Halt();
    }

    // The length comes as minutes, seconds, frames from the low byte up; with the track below it, it
    // is the position of the track's end.
    uint32_t from = PlatCd_MakeTmsf(track, 0, 0, 0);
    // For track 3 lasting 4:10 and 20 frames, length is 0x140A04 and the end position becomes
    // 0x140A0403.
    uint32_t to = (length << 8) | track;
    err = dev->play(1, from, to);
    if (err) {
        Con_DevPrint("CDAudio: MCI_PLAY failed (%i)\n", err);
        return;
    }

    cd_state.looping = looping;
    cd_state.playTrack = track;
    cd_state.playing = 1;
    // With the volume switch off, the new track is paused at once, so turning bgmvolume back on
    // resumes this one.
    if (cd_state.volume == 0) CDAudio_Hold();
}

// Clears both flags, so a stopped track cannot be resumed. If the drive refuses, the flags still
// say playing.
void CDAudio_Halt() {
    if (!cd_state.enabled || !cd_state.playing) return;
    int err = Device()->stop();
    if (err) {
        Con_DevPrint("MCI_STOP failed (%i)", err);
        return;
    }
    cd_state.wasPlaying = 0;
    cd_state.playing = 0;
}

// Moves playing into wasPlaying, which Continue tests. A second pause returns early and so does
// not overwrite wasPlaying with 0.
void CDAudio_Hold() {
    if (!cd_state.enabled || !cd_state.playing) return;
    int err = Device()->pause();
    if (err) {
        Con_DevPrint("MCI_PAUSE failed (%i)", err);
        return;
    }
    cd_state.wasPlaying = cd_state.playing;
    cd_state.playing = 0;
}

void CDAudio_Continue() {
    if (!cd_state.enabled || !cd_state.discValid || !cd_state.wasPlaying) return;
    // Up to the start of the next track, which the drive takes as the end of this one.
    int err = Device()->play(0, 0, PlatCd_MakeTmsf((byte)(cd_state.playTrack + 1), 0, 0, 0));
    if (err) {
        Con_DevPrint("CDAudio: MCI_PLAY failed (%i)\n", err);
        return;
    }
    // wasPlaying stays set, but the info command tests playing first and so reports the track
    // correctly.
    cd_state.playing = 1;
}

// A difference from the stored volume flips the switch, whatever the new value: going from 1 to
// 0.5 forces 0 and pauses, going from 0 to 0.3 forces 1 and resumes. Storing the forced value
// makes the next poll see no change.
void CDAudio_Poll() {
    if (!cd_state.enabled || bgmvolume.value == cd_state.volume) return;
    if (cd_state.volume == 0) {
        Cvar_SetFloat("bgmvolume", 1.0f);
        cd_state.volume = bgmvolume.value;
        CDAudio_Continue();
    } else {
        Cvar_SetFloat("bgmvolume", 0.0f);
        cd_state.volume = bgmvolume.value;
        CDAudio_Hold();
    }
}

void CDAudio_Shutdown() {
    if (!cd_state.initialised) return;
    CDAudio_Halt();
    if (Device()->close()) Con_DevPrint("CDAudio_Shutdown: MCI_CLOSE failed\n");
    cd_state.initialised = 0;
}

void CDAudio_CloseTray() {
    int err = Device()->setDoor(0);
    if (err) Con_DevPrint("MCI_SET_DOOR_CLOSED failed (%i)\n", err);
}

void CDAudio_OpenTray() {
    int err = Device()->setDoor(1);
    if (err) Con_DevPrint("MCI_SET_DOOR_OPEN failed (%i)\n", err);
}

// The loop stops at the shorter string's end, and the last comparison then rejects a mere prefix
// such as "play" against "player".
static bool SameNoCase(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
    return *a == *b;
}

// The requests that need a disc read it once more before giving up.
static bool HaveDisc() {
    if (!cd_state.discValid) {
        CDAudio_ReadDiscInfo();
        if (!cd_state.discValid) {
            Con_PrintFormatted("No CD in player.\n");
            return false;
        }
    }
    return true;
}

static void CD_f() {
    if (cmd_argc < 2) return;
    const char *command = Cmd_ArgAt(1);

    if (SameNoCase(command, "on")) {
        cd_state.enabled = 1;
        return;
    }
    if (SameNoCase(command, "off")) {
        // Halt does nothing once enabled is 0, so the track is stopped before the flag is cleared.
        if (cd_state.playing) CDAudio_Halt();
        cd_state.enabled = 0;
        return;
    }
    if (SameNoCase(command, "reset")) {
        cd_state.enabled = 1;
        if (cd_state.playing) CDAudio_Halt();
        ResetRemap();
        CDAudio_ReadDiscInfo();
        return;
    }
    if (SameNoCase(command, "remap")) {
        // Words map tracks in order from 1: "cd remap 5 6" has cmd_argc 4 and ret 2, so track 1
        // plays 5 and track 2 plays 6.
        int ret = cmd_argc - 2;
        if (ret <= 0) {
            for (int i = 1; i < 100; i++)
                if (cd_state.remap[i] != i)
                    Con_PrintFormatted("  %u -> %u\n", (unsigned)i, (unsigned)cd_state.remap[i]);
            return;
        }
        // The table has 99 remappable tracks; words beyond them have no slot.
        for (int n = 1; n <= ret && n < 100; n++)
            cd_state.remap[n] = (byte)Str_ToInt(Cmd_ArgAt(n + 1));
        return;
    }
    if (SameNoCase(command, "close")) {
        CDAudio_CloseTray();
        return;
    }

    // The word is matched before the disc is tried, so an unknown command neither touches the
    // drive nor complains of a missing disc.
    static const char *const needDisc[] = {"play", "loop", "stop", "pause", "resume", "eject", "info"};
    bool known = false;
    for (const char *name : needDisc)
        if (SameNoCase(command, name)) known = true;
    if (!known || !HaveDisc()) return;

    if (SameNoCase(command, "play")) {
        CDAudio_PlayTrack((byte)Str_ToInt(Cmd_ArgAt(2)), 0);
    } else if (SameNoCase(command, "loop")) {
        CDAudio_PlayTrack((byte)Str_ToInt(Cmd_ArgAt(2)), 1);
    } else if (SameNoCase(command, "stop")) {
        CDAudio_Halt();
    } else if (SameNoCase(command, "pause")) {
        CDAudio_Hold();
    } else if (SameNoCase(command, "resume")) {
        CDAudio_Continue();
    } else if (SameNoCase(command, "eject")) {
        if (cd_state.playing) CDAudio_Halt();
        CDAudio_OpenTray();
        // The next request must read the disc again, since another one may be in the tray.
        cd_state.discValid = 0;
    } else if (SameNoCase(command, "info")) {
        Con_PrintFormatted("%u tracks\n", (unsigned)cd_state.maxTrack);
        const char *mode = cd_state.looping ? "looping" : "playing";
        if (cd_state.playing)
            Con_PrintFormatted("Currently %s track %u\n", mode, (unsigned)cd_state.playTrack);
        else if (cd_state.wasPlaying)
            Con_PrintFormatted("Paused %s track %u\n", mode, (unsigned)cd_state.playTrack);
        Con_PrintFormatted("Volume is %f\n", cd_state.volume);
    }
}
