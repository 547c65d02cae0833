// The mixer: paints the audible channels into a stereo integer buffer block by block and transfers
// the result into the output buffer with the master volume and clipping.
#pragma once
#include "core/types.h"

enum { PAINTBUFFER_SIZE = 2048 };

struct PaintPair {
    int left;
    int right;
};
extern PaintPair paintbuffer[PAINTBUFFER_SIZE];
// Row v, column b: (signed 8-bit value of b) x v x 8.
extern int snd_scaletable[32][256];

void S_MixChannels(int endtime);
void S_TransferPaintBuffer(int endtime);
void S_TransferStereo16(int endtime);
void S_BuildScaleTable();
