// CD audio: the server's track for each level, the "cd" command and bgmvolume as an on/off switch.
#pragma once
#include "core.h"

struct PlatCdDevice;

struct CDState {
    int initialised;
    int enabled;
    int discValid;
    int playing;
    int wasPlaying;
    int looping;
    byte playTrack;
    byte maxTrack;
    float volume; // the last bgmvolume seen
    byte remap[100];
};
extern CDState cd_state;

// The drive the CD logic talks to; null until start-up takes the platform's (tests install a fake).
extern const PlatCdDevice *cd_device;

int CDAudio_Init();
void CDAudio_PlayTrack(byte track, int looping);
void CDAudio_Halt();
void CDAudio_Hold();
void CDAudio_Continue();
void CDAudio_Poll();
void CDAudio_Shutdown();
int CDAudio_ReadDiscInfo();
void CDAudio_CloseTray();
void CDAudio_OpenTray();
