// CRC-16 (CCITT).
#include "core/mathlib.h"

unsigned short CRC16_Block(const byte *data, int length) {
    return 0;
}
