/*
 * Computes the CRC-16/X-25 checksum of a byte range, one table lookup per byte, from a table built
 * at compile time and checked there against three known entries.
 */
#include "image/Crc16.h"

namespace qm9 {

namespace {
constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t v = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k) v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0x8408) : static_cast<uint16_t>(v >> 1);
        t[i] = v;
    }
    return t;
}
constexpr std::array<uint16_t, 256> kTable = makeTable();
static_assert(kTable[1] == 0x1189 && kTable[7] == 0x74BF && kTable[255] == 0x0F78);
}  // namespace

const std::array<uint16_t, 256>& Crc16Table() { return kTable; }

uint16_t Crc16X25(const uint8_t* data, uint32_t count) {
    // Matches what the loop would give for no bytes: 0xFFFF ^ 0xFFFF is 0.
    if (count == 0) return 0x0000;
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

}  // namespace qm9
