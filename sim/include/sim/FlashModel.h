#pragma once
// The user area of the simulated microcontroller's flash: its bytes, its
// erase blocks, their lock bits, and the data area (always blank).
//
// Erase-block map, numbered from the top of the address space down:
// - RX231 (type 5): uniform 2 KB blocks, erased by address. Block i starts
//   at 0xFFFFF800 - i * 2048.
// - RX630/RX63T (other types): erased by number. Blocks 0 to 7 are 4 KB
//   (0xFFFFF000, 0xFFFFE000, ... 0xFFFF8000), blocks 8 and up are 16 KB
//   (0xFFFF4000, 0xFFFF0000, ...) down to the start of the user area.
//   Blocks 0 to 3 are exactly the top 16 KB (the module's loader); blocks 0
//   to 29 cover 384 KB. Numbers up to 29 that lie below a smaller user area
//   are accepted and erase nothing.

#include <cstdint>
#include <optional>
#include <vector>

namespace qm9::sim {

struct EraseBlock {
    uint32_t start = 0;
    uint32_t size = 0;
    uint32_t last() const { return start + (size - 1); }
};

class FlashModel {
public:
    static constexpr uint32_t kDataAreaStart = 0x00100000;

    FlashModel(int cpuType, uint32_t userAreaStart);

    uint32_t userAreaStart() const { return start_; }
    uint32_t dataAreaLast() const { return dataLast_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // True when [address, address + length) lies inside the user area
    // (length 0 is never inside).
    bool inUserArea(uint32_t address, uint64_t length) const;
    bool inDataArea(uint32_t address, uint64_t length) const;
    const uint8_t* at(uint32_t address) const { return bytes_.data() + (address - start_); }
    uint8_t* at(uint32_t address) { return bytes_.data() + (address - start_); }

    bool isBlank(uint32_t address, uint64_t length) const;
    // 32-bit sum of the bytes of a user-area or data-area range.
    uint32_t sum(uint32_t address, uint64_t length) const;

    bool erasesByAddress() const { return byAddress_; }
    const std::vector<EraseBlock>& blocks() const { return blocks_; }
    std::optional<size_t> blockAt(uint32_t address) const;        // block holding an address
    std::optional<size_t> blockStartingAt(uint32_t address) const;  // block beginning there
    void eraseBlock(size_t index);

    bool locked(size_t index) const { return locked_[index]; }
    void setLocked(size_t index, bool on) { locked_[index] = on; }

private:
    uint32_t start_;
    uint32_t dataLast_;
    bool byAddress_;
    std::vector<uint8_t> bytes_;
    std::vector<EraseBlock> blocks_;
    std::vector<bool> locked_;
};

}  // namespace qm9::sim
