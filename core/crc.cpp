// CRC-16 with the CCITT polynomial 0x1021, start value 0xFFFF, no reflection and no final xor.
#include "core/mathlib.h"
#include <array>

namespace {

// tables[0] is the classic byte table; tables[k][x] is the CRC of byte x followed by k zero bytes,
// so that eight bytes fold into the CRC with eight independent look-ups instead of a chain of eight.
using CrcTables = std::array<std::array<unsigned short, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        t[0][i] = (unsigned short)(crc & 0xffff);
    }
    for (int k = 1; k < 8; k++)
        for (unsigned i = 0; i < 256; i++) {
            const unsigned prev = t[k - 1][i];
            t[k][i] = (unsigned short)(((prev << 8) ^ t[0][prev >> 8]) & 0xffff);
        }
    return t;
}

constexpr CrcTables crctables = MakeCrcTables();

} // namespace

unsigned short CRC16_Block(const byte *data, int length) {
    unsigned crc = 0xffff;
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        const byte *p = data + i;
        crc = crctables[7][(crc >> 8) ^ p[0]] ^ crctables[6][(crc & 0xff) ^ p[1]] ^ crctables[5][p[2]] ^
              crctables[4][p[3]] ^ crctables[3][p[4]] ^ crctables[2][p[5]] ^ crctables[1][p[6]] ^
              crctables[0][p[7]];
    }
    for (; i < length; i++)
        crc = (crctables[0][((crc >> 8) ^ data[i]) & 0xff] ^ (crc << 8)) & 0xffff;
    return (unsigned short)crc;
}
