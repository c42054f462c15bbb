#pragma once
// The target table: microcontroller type code -> device code, ROM-size
// index -> first address of the user area.

#include <array>
#include <cstdint>
#include <optional>

namespace qm9 {

inline constexpr uint32_t kCrcEndAddress = 0xFFFFBFFF;
inline constexpr uint32_t kUserAreaEnd = 0xFFFFFFFF;
inline constexpr uint32_t kLoaderAreaStart = 0xFFFFC000;  // top 16 KB: the module's loader

// The device code for a type code; empty for 2 and 4 (left as it was).
std::optional<std::array<uint8_t, 4>> DeviceCodeFor(int cpuType);

// The user-area start for a ROM-size index (0xFFFF0000 for indexes without
// an entry of their own).
uint32_t UserAreaStartFor(int romSizeIndex);

}  // namespace qm9
