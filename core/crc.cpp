// CRC-16 with the CCITT polynomial 0x1021, start value 0xFFFF, no reflection and no final xor.
#include "core/mathlib.h"
#include <array>

namespace {

constexpr std::array<unsigned short, 256> MakeCrcTable() {
    std::array<unsigned short, 256> table{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = (unsigned short)(crc & 0xffff);
    }
    return table;
}

constexpr std::array<unsigned short, 256> crctable = MakeCrcTable();

} // namespace

unsigned short CRC16_Block(const byte *data, int length) {
    unsigned crc = 0xffff;
    for (int i = 0; i < length; i++)
        crc = (crctable[((crc >> 8) ^ data[i]) & 0xff] ^ (crc << 8)) & 0xffff;
    return (unsigned short)crc;
}
