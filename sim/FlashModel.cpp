/*
 * Simulates a microcontroller's flash: the user area is a byte array that starts out erased
 * (0xFF), while the data area has only bounds and always counts as blank. The constructor lays out
 * erase blocks from the top address down, so an index into blocks_ is also the block number that
 * EraseBlockSize takes.
 */
#include "sim/FlashModel.h"

#include <algorithm>

#include "settings/Target.h"

namespace qm9::sim {

namespace {
constexpr uint64_t kTop = 0x100000000ULL;  // one past 0xFFFFFFFF
}

FlashModel::FlashModel(int cpuType, uint32_t userAreaStart)
    : start_(userAreaStart),
      dataLast_(BootTargetFor(cpuType).dataFlashLast),
      byAddress_(BootTargetFor(cpuType).erase == EraseMethod::ByAddress),
      bytes_(static_cast<size_t>(kTop - userAreaStart), 0xFF) {
    uint64_t next = kTop;  // one past the block being laid out
    while (next > start_) {
        uint32_t size = EraseBlockSize(cpuType, static_cast<uint32_t>(blocks_.size()));
        // The lowest block is cut to fit the area. With 36 KB by number, eight 4 KB blocks leave 4
        // KB, so the 16 KB block 8 becomes 4 KB.
        size = static_cast<uint32_t>(std::min<uint64_t>(size, next - start_));
        next -= size;
        blocks_.push_back({static_cast<uint32_t>(next), size});
    }
    locked_.assign(blocks_.size(), false);
}

bool FlashModel::inUserArea(uint32_t address, uint64_t length) const {
    return length > 0 && address >= start_ && address + length <= kTop;
}

bool FlashModel::inDataArea(uint32_t address, uint64_t length) const {
    return length > 0 && address >= kDataAreaStart && uint64_t(address) + length <= uint64_t(dataLast_) + 1;
}

bool FlashModel::isBlank(uint32_t address, uint64_t length) const {
    if (inDataArea(address, length)) return true;
    // Past this point the range must lie whole in the user area, as its bytes are read directly;
    // sum relies on the same.
    const uint8_t* p = at(address);
    return std::all_of(p, p + length, [](uint8_t b) { return b == 0xFF; });
}

uint32_t FlashModel::sum(uint32_t address, uint64_t length) const {
    // Each erased byte adds 0xFF, so 256 bytes give 0xFF00. Both paths wrap at 32 bits.
    if (inDataArea(address, length)) return static_cast<uint32_t>(length * 0xFF);
    uint32_t s = 0;
    const uint8_t* p = at(address);
    for (uint64_t i = 0; i < length; ++i) s += p[i];
    return s;
}

std::optional<size_t> FlashModel::blockAt(uint32_t address) const {
    if (address < start_) return std::nullopt;
    // The comparison uses the block's last address because one past the top block would wrap to 0.
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (address >= blocks_[i].start && address <= blocks_[i].last()) return i;
    return std::nullopt;
}

std::optional<size_t> FlashModel::blockStartingAt(uint32_t address) const {
    auto i = blockAt(address);
    if (i && blocks_[*i].start == address) return i;
    return std::nullopt;
}

// Does not look at locked_, and index must be a valid block number.
void FlashModel::eraseBlock(size_t index) {
    const EraseBlock& b = blocks_[index];
    std::fill_n(at(b.start), b.size, uint8_t{0xFF});
}

}  // namespace qm9::sim
