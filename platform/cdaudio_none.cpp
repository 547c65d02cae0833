// No CD audio on this platform: the device cannot be opened, so the engine runs without the "cd"
// command and track requests do nothing.
#include "platform/plat_cdaudio.h"

static int NoDevice() {
    return PLAT_CD_ERR_NO_DEVICE;
}
static int NoStatus(int, int, uint32_t *value) {
    *value = 0;
    return PLAT_CD_ERR_NO_DEVICE;
}
static int NoPlay(int, uint32_t, uint32_t) {
    return PLAT_CD_ERR_NO_DEVICE;
}
static int NoDoor(int) {
    return PLAT_CD_ERR_NO_DEVICE;
}

const PlatCdDevice *PlatCd_Device() {
    static const PlatCdDevice device = {NoDevice, NoDevice, NoStatus, NoPlay,
                                        NoDevice, NoDevice, NoDoor,   NoDevice};
    return &device;
}
