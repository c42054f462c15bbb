#pragma once
// CRC-16/X-25 (CRC-16/IBM-SDLC): polynomial 0x1021 reflected (0x8408),
// initial value 0xFFFF, reflected in and out, final XOR 0xFFFF.

#include <array>
#include <cstdint>

namespace qm9 {

// The 256-entry lookup table of the reflected polynomial 0x8408.
const std::array<uint16_t, 256>& Crc16Table();

// CRC-16/X-25 of `count` bytes; 0x0000 for no bytes.
uint16_t Crc16X25(const uint8_t* data, uint32_t count);

}  // namespace qm9
