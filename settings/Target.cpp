#include "boot/Target.h"

#include "link/Controller.h"

namespace qm9 {

std::optional<std::array<uint8_t, 4>> DeviceCodeFor(int cpuType) {
    switch (cpuType) {
    case 3: return std::array<uint8_t, 4>{'7', '8', '0', '5'};
    case 5: return std::array<uint8_t, 4>{'8', 'a', '0', '2'};
    case 6: return std::array<uint8_t, 4>{'7', '5', '0', '5'};
    case 2:
    case 4: return std::nullopt;
    default: return std::array<uint8_t, 4>{'7', 'n', '0', '5'};
    }
}

uint32_t UserAreaStartFor(int romSizeIndex) {
    switch (romSizeIndex) {
    case 5: return 0xFFFF8000;
    case 6: return 0xFFFF4000;
    case 7: return 0xFFFF0000;
    case 8: return 0xFFFE8000;
    case 9: return 0xFFFE0000;
    case 11: return 0xFFFC0000;
    case 13: return 0xFFFA0000;
    case 14: return 0xFFF80000;
    case 15: return 0xFFF40000;
    case 16: return 0xFFF00000;
    case 17: return 0xFFE80000;
    case 18: return 0xFFE00000;
    default: return 0xFFFF0000;
    }
}

void TFlashWrRXCont::SetTargetDevice(int cpuType, int romSizeIndex) {
    Settings.fCPUType = cpuType;
    Settings.fROMSize = romSizeIndex;
    CrcEndAddress = kCrcEndAddress;
    if (auto code = DeviceCodeFor(cpuType)) DeviceCode = *code;
    if (cpuType >= 2 && cpuType <= 7) {
        UserAreaStart = UserAreaStartFor(romSizeIndex);
        UserAreaEnd = kUserAreaEnd;
    }
}

}  // namespace qm9
