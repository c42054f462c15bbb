#pragma once
// The target table: every fact about the three microcontrollers the module
// comes with, in one place. Boot mode, the image, qm9cli and the simulator
// all read it; nothing else compares type codes.

#include <array>
#include <cstdint>
#include <optional>

#include <QString>

namespace qm9 {

inline constexpr uint32_t kCrcEndAddress = 0xFFFFBFFF;
inline constexpr uint32_t kUserAreaEnd = 0xFFFFFFFF;
inline constexpr uint32_t kLoaderAreaStart = 0xFFFFC000;  // top 16 KB: the module's loader
inline constexpr uint32_t kLoaderAreaSize = kUserAreaEnd - kLoaderAreaStart + 1;

// How the user area is erased.
enum class EraseMethod {
    ByAddress,  // 2 KB blocks named by address, from the top down (RX231)
    ByNumber,   // erase blocks named by number (RX630, RX63T)
};

struct TargetInfo {
    int cpuType;             // the settings' code: 5, 6, 7
    const char* option;      // qm9cli's name: "rx231"
    const char* product;     // "RX231"
    std::array<uint8_t, 4> deviceCode;
    // Boot session: RX231's boot program runs on its own oscillator, has
    // no clock-mode selection and takes the new bit rate with the fixed
    // ratios 2 and 1 and no frequency; the others are told the input clock
    // and the ratios of the settings.
    bool clockModeSelection;
    bool fixedRatios;
    uint8_t deviceSelectAck;   // acknowledgement of the device selection
    uint8_t programEraseReady; // program/erase state reached without an ID code
    uint8_t idCodeAck;         // acknowledgement of an accepted ID code
    EraseMethod erase;
    uint32_t dataFlashLast;    // last address of the data flash (from 0x00100000)
};

// The entry of a type code; nullptr for codes without one.
const TargetInfo* TargetFor(int cpuType);
// The entry that boot mode follows for a type code: codes without an entry
// are spoken to as the RX630 is.
const TargetInfo& BootTargetFor(int cpuType);
// The entry of qm9cli's name (case-insensitive); nullptr when unknown.
const TargetInfo* TargetNamed(const QString& option);

// The device code for a type code; empty for 2 and 4 (left as it was).
std::optional<std::array<uint8_t, 4>> DeviceCodeFor(int cpuType);

// Erase blocks of a target, numbered from the top of the user area down.
// By address (RX231): 2 KB each. By number (RX630, RX63T): blocks 0 to 7
// are 4 KB, 8 to 37 16 KB, 38 to 53 32 KB, 54 to 69 64 KB (2 MB in all).
uint32_t EraseBlockSize(int cpuType, uint32_t number);
// How many erase blocks, counted from the top, cover the addresses from
// `start` to 0xFFFFFFFF: the blocks an erasure of that area must name. The
// loader's 16 KB are the first EraseBlocksFrom(type, kLoaderAreaStart).
uint32_t EraseBlocksFrom(int cpuType, uint32_t start);
// The first address of erase block `number` (counted from the top).
uint32_t EraseBlockAddress(int cpuType, uint32_t number);

// A user area's size as the ROM-size list names it ("256K", "1M"), else in
// KB ("200K").
QString RomSizeText(uint64_t bytes);

// The user-area start for a ROM-size index (0xFFFF0000 for indexes without
// an entry of their own).
uint32_t UserAreaStartFor(int romSizeIndex);

}  // namespace qm9
