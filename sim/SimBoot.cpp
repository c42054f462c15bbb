// The microcontroller's boot program and the module's resident loader.
//
// Both speak the RX boot mode; the loader adds the CRC request (0x9F), the
// restart (0x9D) and the memory read under code 0xFF, and keeps the top
// 16 KB of the user area (itself) out of reach of erasure and programming.
// Error replies are (code | 0x80, error code); a wrong SUM gives error 0x11,
// an unknown command or one the current state does not take error 0x80.

#include <algorithm>

#include "settings/Target.h"
#include "image/Crc16.h"
#include "sim/SimDevice.h"

namespace qm9::sim {

namespace {

constexpr uint8_t kAck = 0x06;
// Serves both as the last address of the user area and, in place of an address, as the mark that
// ends programming or erasure.
constexpr uint32_t kEnd = 0xFFFFFFFF;

// Error codes of the boot program.
constexpr uint8_t kErrSum = 0x11, kErrDevice = 0x21, kErrClockMode = 0x22, kErrBitRate = 0x24,
                  kErrFrequency = 0x25, kErrRatio = 0x26, kErrOperatingFrequency = 0x27, kErrBlock = 0x29,
                  kErrAddress = 0x2A, kErrLength = 0x2B, kErrErase = 0x51, kErrNotBlank = 0x52,
                  kErrProgram = 0x53, kErrIdMismatch = 0x61, kErrCommand = 0x80, kErrMatching = 0xFF;

// The value that brings the sum of all bytes, itself included, to 0 modulo 256: 10 04 adds up to
// 0x14 and gives 0xEC.
uint8_t BootSumOf(const uint8_t* p, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return static_cast<uint8_t>(0x100 - (s & 0xFF));
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Writes the low bytes of x, highest first: 100 in two bytes becomes 00 64.
void PutBigEndian(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Tells which commands have a size byte after the code. 0xFF has one only in the loader; in the
// boot program it is a single byte that bootCommand() refuses. 0x50 has a layout of its own, see
// bootPacketLength().
bool HasSizeField(uint8_t code, DeviceState state) {
    switch (code) {
    case 0x10: case 0x11: case 0x3F: case 0x52: case 0x58: case 0x59: case 0x60: case 0x71: case 0x77:
        return true;
    case 0xFF:
        return state == DeviceState::Loader;
    default:
        return false;
    }
}

// Clock table of the boot program: two clocks (system and peripheral).
struct ClockInfo {
    // Kept in ascending order; the 0x22 answer sends them in reverse.
    std::vector<uint8_t> ratios;
    uint16_t minFreq, maxFreq;  // 0.01 MHz
};
// The order of the entries matters: bootSelectNewBitRate() pairs them by position with the ratios
// the host sends.
std::vector<ClockInfo> Clocks(int cpuType) {
    if (BootTargetFor(cpuType).fixedRatios) return {{{1, 2, 4, 8}, 100, 5400}, {{1, 2, 4}, 100, 3200}};
    return {{{1, 2, 4, 8}, 800, 10000}, {{1, 2, 4}, 800, 5000}};
}

const char* ProductName(int cpuType) {
    const TargetInfo* t = TargetFor(cpuType);
    return t ? t->product : "RX";
}

}  // namespace

// Takes the last address of a range. The loader's area reaches to the top of the user area, so a
// range touches it exactly when its last byte does. The boot program is not held back, and can
// erase or write the loader.
bool SimDevice::loaderOwns(uint32_t last) const { return state_ == DeviceState::Loader && last >= kLoaderAreaStart; }

// Also keeps the error for the 0x4F status inquiry. A wrong SUM on command 0x10 is answered 90 11.
void SimDevice::bootError(uint8_t code, uint8_t error) {
    lastError_ = error;
    ++stats_.errorReplies;
    send({static_cast<uint8_t>(code | 0x80), error});
}

void SimDevice::bootAck(uint8_t ack, double operationSeconds) { send({ack}, operationSeconds); }

// Builds code, size, data and SUM: the answer to 0x21 is 31 01 00 CE. The size is one byte, so
// data may hold at most 255 bytes.
void SimDevice::bootInquiry(uint8_t replyCode, const std::vector<uint8_t>& data, double operationSeconds) {
    std::vector<uint8_t> r{replyCode, static_cast<uint8_t>(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(BootSumOf(r.data(), r.size()));
    send(std::move(r), operationSeconds);
}

// Input passes three stages: single bytes until the bit rates match, one confirmation byte after a
// change of speed, and whole packets otherwise. dead_ and state_ are tested each round because a
// command can silence the module or start the firmware, and the remaining bytes are then not for
// this code.
void SimDevice::bootProcess() {
    while (!rx_.empty() && !dead_ && (state_ != DeviceState::App)) {
        if (!matched_ || confirmPending_) {
            const uint8_t b = takeFront(1)[0];
            if (!matched_) {
                bootMatching(b);
                continue;
            }
            // The first byte at the new bit rate must be the confirmation.
            beginCommand(b, &b, 1);
            if (b == kAck) {
                confirmPending_ = false;
                status_ = kAwaitTransition;
                bootAck(kAck);
            } else {
                // confirmPending_ stays set, so the next byte is again taken as the confirmation.
                bootError(b, kErrCommand);
            }
            continue;
        }
        const size_t len = bootPacketLength();
        // An incomplete packet stays in rx_ until more bytes arrive.
        if (len == 0 || rx_.size() < len) return;
        const std::vector<uint8_t> packet = takeFront(len);
        bootCommand(packet.data(), packet.size());
    }
}

// The host sends zeros until matchZeros of them have come in a row and 00 is answered, then 55,
// answered with E6. Only then does bootProcess() look for packets.
void SimDevice::bootMatching(uint8_t b) {
    if (!zeroAnswered_ && b != 0x00) {  // the zeros must come in a row
        ++stats_.ignoredBytes;
        zeros_ = 0;
        return;
    }
    beginCommand(b, &b, 1);
    if (!zeroAnswered_) {
        if (++zeros_ >= config_.matchZeros) {
            zeroAnswered_ = true;
            bootAck(0x00);
        }
    } else if (b == 0x00) {  // the host has not seen the answer yet
        bootAck(0x00);
    } else if (b == 0x55) {
        matched_ = true;
        status_ = kAwaitDevice;
        bootAck(0xE6);
    } else {
        // Any other byte after the answer starts the matching over, with a full run of zeros
        // needed again.
        zeros_ = 0;
        zeroAnswered_ = false;
        bootAck(kErrMatching);
    }
}

// Returns 0 while too few bytes are there to tell the length.
size_t SimDevice::bootPacketLength() const {
    const uint8_t code = rx_[0];
    if (code == 0x50) {
        if (rx_.size() < 5) return 0;
        // A programming packet is code, address, 256 data bytes and SUM, 1 + 4 + 256 + 1 = 262;
        // the end mark carries no data, 1 + 4 + 1 = 6.
        return BigEndian32(&rx_[1]) == kEnd ? 6 : 262;
    }
    // The size counts the data only; code, size byte and SUM add 3, so 10 04 opens a packet of 7
    // bytes.
    if (HasSizeField(code, state_)) return rx_.size() < 2 ? 0 : size_t(rx_[1]) + 3;
    return 1;
}

// Checks the SUM, then the state, then acts. In the switch a case that answers returns; a break
// means the command is unknown or not taken in this state, and ends at the common error 0x80
// below.
void SimDevice::bootCommand(const uint8_t* p, size_t n) {
    const uint8_t code = p[0];
    // The ID codes and the SUM that would betray them stay out of the transcript.
    beginCommand(code, p, n, code == 0x60 ? 2 : 0, code == 0x60 ? n : 0);
    // One-byte commands carry no SUM.
    if (n > 1 && BootSumOf(p, n - 1) != p[n - 1]) return bootError(code, kErrSum);
    // The status inquiry must not clear the error it is about to report; every other command with
    // a good SUM does.
    if (code != 0x4F) lastError_ = 0;

    const bool loader = state_ == DeviceState::Loader;
    const TargetInfo& target = BootTargetFor(config_.cpuType);
    const bool noClockMode = !target.clockModeSelection;
    const bool programErase = status_ == kProgramEraseWait;
    const uint32_t start = flash_.userAreaStart();

    // Until the ID code is accepted even the inquiries are refused; only the code itself and the
    // status are taken.
    if (status_ == kAwaitIdCode && code != 0x60 && code != 0x4F) return bootError(code, kErrCommand);

    switch (code) {
    // ---- inquiries ----
    case 0x20: {
        // A type without a device code still answers, with four question marks.
        const auto device = DeviceCodeFor(config_.cpuType).value_or(std::array<uint8_t, 4>{'?', '?', '?', '?'});
        const std::string name = ProductName(config_.cpuType);
        std::vector<uint8_t> d;
        d.reserve(2 + device.size() + name.size());
        d.push_back(1);
        d.push_back(static_cast<uint8_t>(4 + name.size()));
        d.insert(d.end(), device.begin(), device.end());
        d.insert(d.end(), name.begin(), name.end());
        return bootInquiry(0x30, d);
    }
    case 0x21: return bootInquiry(0x31, {0x00});
    case 0x22: {
        // The number of clocks, then for each its count of ratios and the ratios, largest first:
        // 04 08 04 02 01 for the system clock.
        std::vector<uint8_t> d{2};
        for (const ClockInfo& c : Clocks(config_.cpuType)) {
            d.push_back(static_cast<uint8_t>(c.ratios.size()));
            d.insert(d.end(), c.ratios.rbegin(), c.ratios.rend());
        }
        return bootInquiry(0x32, d);
    }
    case 0x23: {
        std::vector<uint8_t> d{2};
        for (const ClockInfo& c : Clocks(config_.cpuType)) {
            PutBigEndian(d, c.minFreq, 2);
            PutBigEndian(d, c.maxFreq, 2);
        }
        return bootInquiry(0x33, d);
    }
    case 0x24: return bootInquiry(0x34, {0x00});  // no user boot area
    case 0x25: {
        std::vector<uint8_t> d{1};
        PutBigEndian(d, start, 4);
        PutBigEndian(d, kEnd, 4);
        return bootInquiry(0x35, d);
    }
    case 0x26: {
        // Erase blocks, top first; the one-byte size field carries at most 31.
        if (flash_.erasesByAddress()) break;
        const auto& blocks = flash_.blocks();
        // Each block takes 8 bytes: 31 blocks and the count make 249, while 32 would make 257 and
        // overflow the size byte.
        const size_t count = std::min<size_t>(blocks.size(), 31);
        std::vector<uint8_t> d{static_cast<uint8_t>(count)};
        for (size_t i = 0; i < count; ++i) {
            PutBigEndian(d, blocks[i].start, 4);
            PutBigEndian(d, blocks[i].last(), 4);
        }
        return bootInquiry(0x36, d);
    }
    case 0x27: return bootInquiry(0x37, {0x01, 0x00});
    case 0x2A: return bootInquiry(0x3A, {0x21});
    case 0x2B: {
        std::vector<uint8_t> d{1};
        PutBigEndian(d, FlashModel::kDataAreaStart, 4);
        PutBigEndian(d, flash_.dataAreaLast(), 4);
        return bootInquiry(0x3B, d);
    }
    case 0x4F: return bootInquiry(0x5F, {status_, lastError_});

    // ---- selections ----
    case 0x10: {
        if (status_ != kAwaitDevice) break;
        if (p[1] != 4) return bootError(code, kErrLength);
        const auto device = DeviceCodeFor(config_.cpuType);
        // For a type without a device code no selection can succeed.
        if (!device || !std::equal(device->begin(), device->end(), p + 2)) return bootError(code, kErrDevice);
        status_ = noClockMode ? kAwaitBitRate : kAwaitClockMode;
        return bootAck(target.deviceSelectAck);
    }
    case 0x11:
        // Targets without clock-mode selection skip this state, yet still accept the command while
        // the bit rate is awaited.
        if (status_ != kAwaitClockMode && !(noClockMode && status_ == kAwaitBitRate)) break;
        if (p[1] != 1) return bootError(code, kErrLength);
        if (p[2] != 0x00) return bootError(code, kErrClockMode);
        status_ = kAwaitBitRate;
        return bootAck(kAck);
    case 0x3F:
        if (status_ != kAwaitBitRate) break;
        // status_ does not change here: bootProcess() moves it on once the host has confirmed at
        // the new speed.
        return bootSelectNewBitRate(p);
    case 0x40:
        if (status_ != kAwaitTransition) break;
        if (config_.idProtection) {
            status_ = kAwaitIdCode;
            return bootAck(0x16);
        }
        status_ = kProgramEraseWait;
        return bootAck(target.programEraseReady);
    case 0x60:
        if (status_ != kAwaitIdCode) break;
        if (p[1] != 16) return bootError(code, kErrLength);
        // status_ is left at kAwaitIdCode, so this command can be sent again.
        if (!idAccepted(p + 2)) return bootError(code, kErrIdMismatch);
        status_ = kProgramEraseWait;
        return bootAck(target.idCodeAck);

    // ---- program/erase host commands ----
    case 0x42:
    case 0x43:
        if (!programErase) break;
        // 0x42 is acknowledged although there is no user boot area; bootProgram() then refuses
        // each block.
        userBootSelected_ = code == 0x42;
        status_ = kAwaitProgramData;
        return bootAck(kAck);
    case 0x48:
        if (!programErase) break;
        status_ = kAwaitEraseBlock;
        return bootAck(kAck);
    case 0x50:
        if (status_ != kAwaitProgramData) break;
        return bootProgram(p, n);
    case 0x58:
    case 0x59:
        // A flash erases either by address (0x59) or by block number (0x58), and the other form is
        // refused.
        if (status_ != kAwaitEraseBlock || flash_.erasesByAddress() != (code == 0x59)) break;
        return bootErase(p);
    case 0x52:
    case 0xFF:
        if (!programErase || (code == 0xFF && !loader)) break;
        return bootMemoryRead(p);
    case 0x4A:
    case 0x4B:
    case 0x61: {
        if (!programErase) break;
        uint32_t sum = 0;  // the user boot area does not exist: its sum is 0
        // The 64-bit 1 keeps the length from wrapping to 0 should the area start at address 0.
        if (code == 0x4B) sum = flash_.sum(start, kEnd - start + uint64_t(1));
        if (code == 0x61)
            sum = flash_.sum(FlashModel::kDataAreaStart, flash_.dataAreaLast() - FlashModel::kDataAreaStart + 1);
        std::vector<uint8_t> d;
        PutBigEndian(d, sum, 4);
        return bootInquiry(code == 0x4A ? 0x5A : code == 0x4B ? 0x5B : 0x71, d, config_.times.sumCheck);
    }
    case 0x4C:
        if (!programErase) break;
        return bootAck(kAck);  // an absent user boot area is blank
    case 0x4D: {
        if (!programErase) break;
        // The loader checks the area it manages, below itself.
        const uint32_t last = loader ? kLoaderAreaStart - 1 : kEnd;
        if (flash_.isBlank(start, last - start + uint64_t(1))) return bootAck(kAck, config_.times.blankCheck);
        // bootError() takes no operation time, so its work is done by hand here to let the refusal
        // come after the blank check's time.
        lastError_ = kErrNotBlank;
        ++stats_.errorReplies;
        return send({0xCD, kErrNotBlank}, config_.times.blankCheck);
    }
    case 0x71:
    case 0x77:
        if (!programErase) break;
        return bootLockBit(p);
    case 0x7A:
    case 0x75:
        if (!programErase) break;
        lockProtection_ = code == 0x7A;
        return bootAck(kAck);

    // ---- loader only ----
    case 0x9F: {
        if (!loader || !programErase) break;
        // Covers the user area from its start up to and including kCrcEndAddress. The answer is
        // the code and the CRC, high byte first, without size or SUM.
        uint16_t crc = Crc16X25(flash_.at(start), kCrcEndAddress - start + 1);
        if (config_.faults.wrongCrc) crc ^= 0x5A5A;
        return send({0x9F, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)}, config_.times.crc);
    }
    case 0x9D:
        if (!loader) break;
        ++stats_.restarts;
        // Sent before the change of state and before the fault below can silence the module, so
        // the host still gets this answer.
        bootAck(0x9D);
        firmwareIntact_ = true;
        enterState(DeviceState::App);
        if (config_.faults.silentAfterRestart) {
            dead_ = true;
            note("fault: silent after restart");
        }
        return;
    default:
        break;
    }
    bootError(code, kErrCommand);
}

void SimDevice::bootSelectNewBitRate(const uint8_t* p) {
    if (p[1] != 7) return bootError(p[0], kErrLength);
    // The rate comes in units of 100 bit/s: 04 80 is 1152, or 115200.
    const uint32_t bps = (uint32_t(p[2]) << 8 | p[3]) * 100;
    const uint32_t freq = uint32_t(p[4]) << 8 | p[5];
    if (bps < 2400 || bps > 1000000) return bootError(p[0], kErrBitRate);
    if (!BootTargetFor(config_.cpuType).fixedRatios) {
        // The RX231's boot program runs on its own oscillator and ignores
        // the clock fields; the others check them against their clock table.
        const auto clocks = Clocks(config_.cpuType);
        // In units of 0.01 MHz, so the input clock must lie between 4 and 16 MHz.
        if (freq < 400 || freq > 1600) return bootError(p[0], kErrFrequency);
        if (p[6] != clocks.size()) return bootError(p[0], kErrRatio);
        for (size_t i = 0; i < clocks.size(); ++i) {
            const uint8_t ratio = p[7 + i];
            const ClockInfo& c = clocks[i];
            if (std::find(c.ratios.begin(), c.ratios.end(), ratio) == c.ratios.end())
                return bootError(p[0], kErrRatio);
            // An input of 1200 (12 MHz) times 8 is 9600, within the system clock's 800 to 10000;
            // 1600 times 8 is 12800 and is refused.
            if (freq * ratio < c.minFreq || freq * ratio > c.maxFreq)
                return bootError(p[0], kErrOperatingFrequency);
        }
    }
    bootAck(kAck);  // at the old speed
    setSpeed(bps);
    // The next byte from the host is then taken alone, as the confirmation, and not as the start
    // of a packet.
    confirmPending_ = true;
}

// Takes one 256-byte block, or the end mark, which returns to the waiting state. The checks run
// from the address to the flash's condition, and nothing is written until all have passed.
void SimDevice::bootProgram(const uint8_t* p, size_t n) {
    const uint32_t address = BigEndian32(p + 1);
    if (address == kEnd) {
        status_ = kProgramEraseWait;
        return bootAck(kAck);
    }
    // A block must start on a 256-byte boundary and lie wholly in the user area; the look-up of
    // its erase block below relies on this.
    if (n != 262 || userBootSelected_ || (address & 0xFF) != 0 || !flash_.inUserArea(address, 256))
        return bootError(0x50, kErrAddress);
    if (loaderOwns(address + 255)) {
        ++stats_.loaderAreaViolations;
        note("loader-area violation: program at " + std::to_string(address));
        return bootError(0x50, kErrAddress);
    }
    // Counts attempts that pass the address checks, refused ones included. Counting starts at 1,
    // so refuseProgramBlock at 0 never matches.
    ++blockCount_;
    const auto block = flash_.blockAt(address);
    // Fails on the chosen fault, on a locked block while protection is on, or when the target is
    // not blank: flash must be erased before it is written again.
    if (blockCount_ == uint64_t(config_.faults.refuseProgramBlock) || (lockProtection_ && flash_.locked(*block)) ||
        !flash_.isBlank(address, 256))
        return bootError(0x50, kErrProgram);
    std::copy_n(p + 5, 256, flash_.at(address));
    // From here on the firmware's program-mode command finds a loader to enter again.
    if (address + 255 >= kLoaderAreaStart) loaderPresent_ = true;  // a loader written directly
    ++stats_.blocksProgrammed;
    updated_ = true;
    firmwareIntact_ = false;
    bootAck(kAck, config_.times.programBlock);
    // The block is written and acknowledged first; the silence starts after it.
    if (config_.faults.silentAfterBlocks > 0 && stats_.blocksProgrammed == uint64_t(config_.faults.silentAfterBlocks)) {
        dead_ = true;
        note("fault: power lost");
    }
}

// Takes a block by its start address (0x59) or its number (0x58). Either form has an end mark,
// kEnd or 0xFF, that returns to the waiting state; otherwise the state stays, so several blocks
// can be erased in a row.
void SimDevice::bootErase(const uint8_t* p) {
    const uint8_t code = p[0];
    if (p[1] != (code == 0x59 ? 4 : 1)) return bootError(code, kErrLength);
    std::optional<size_t> index;
    if (code == 0x59) {
        const uint32_t address = BigEndian32(p + 2);
        if (address == kEnd) {
            status_ = kProgramEraseWait;
            return bootAck(kAck);
        }
        // Only the exact start of a block is accepted, not an address inside it.
        index = flash_.blockStartingAt(address);
    } else {
        const uint8_t number = p[2];
        if (number == 0xFF) {
            status_ = kProgramEraseWait;
            return bootAck(kAck);
        }
        // A number beyond the last block leaves index empty and is refused below.
        if (number < flash_.blocks().size()) index = number;
    }
    if (!index) return bootError(code, kErrBlock);
    const EraseBlock& block = flash_.blocks()[*index];
    if (loaderOwns(block.last())) {
        ++stats_.loaderAreaViolations;
        note("loader-area violation: erase of the block at " + std::to_string(block.start));
        return bootError(code, kErrBlock);
    }
    // Like blockCount_, counts attempts from 1, refused ones included.
    ++eraseCount_;
    if (eraseCount_ == uint64_t(config_.faults.refuseEraseBlock) || (lockProtection_ && flash_.locked(*index)))
        return bootError(code, kErrErase);
    flash_.eraseBlock(*index);
    firmwareIntact_ = false;
    // Reached only under the boot program, as loaderOwns() has stopped the loader above.
    // Afterwards the firmware's program-mode command leaves the module silent.
    if (block.last() >= kLoaderAreaStart && loaderPresent_) {
        loaderPresent_ = false;
        stats_.loaderErased = true;
        note("the loader's area was erased: the module has no loader now");
    }
    // With protection off, erasing a block also clears its lock.
    if (!lockProtection_) flash_.setLocked(*index, false);
    ++stats_.blocksErased;
    // Time grows with the block's size: 32 KB takes 16 times erase2K.
    bootAck(kAck, config_.times.erase2K * block.size / 2048.0);
}

// The 9 data bytes are an area code, the address and the size, the last two in four bytes each.
// The answer is 52, the size in four bytes, the data and a SUM.
void SimDevice::bootMemoryRead(const uint8_t* p) {
    const uint8_t code = p[0];
    if (p[1] != 9) return bootError(code, kErrLength);
    const uint32_t address = BigEndian32(p + 3);
    const uint32_t size = BigEndian32(p + 7);
    if (size == 0) return bootError(code, kErrLength);
    const bool user = flash_.inUserArea(address, size);
    // The range must lie wholly in one area; one that leaves the user area and is not in the data
    // area is refused. The data area holds no contents here and reads as FF.
    if (p[2] != 0x01 || (!user && !flash_.inDataArea(address, size))) return bootError(code, kErrAddress);
    std::vector<uint8_t> r{0x52};
    PutBigEndian(r, size, 4);
    if (user) r.insert(r.end(), flash_.at(address), flash_.at(address) + size);
    else r.insert(r.end(), size, 0xFF);
    ++stats_.memoryReads;
    ++readCount_;
    const auto& f = config_.faults;
    // With badReadNth 3 and badReadCount 2, reads 3 and 4 are spoiled. A count below 1 is taken as
    // 1, and refused reads are not counted.
    if (f.badReadNth > 0 && readCount_ >= uint64_t(f.badReadNth) &&
        readCount_ < uint64_t(f.badReadNth) + uint64_t(std::max(f.badReadCount, 1))) {
        // Skips the 5 header bytes and flips one bit in the middle of the data. The SUM is made
        // afterwards and fits, so the host can notice only by checking the data itself.
        r[5 + size / 2] ^= 0x01;
        note("fault: wrong byte in this memory read");
    }
    r.push_back(BootSumOf(r.data(), r.size()));
    send(std::move(r));
}

// 0x71 reads a block's lock and 0x77 sets it. Locks hold back erasure and programming only while
// lockProtection_ is on.
void SimDevice::bootLockBit(const uint8_t* p) {
    const uint8_t code = p[0];
    if (p[1] != 4) return bootError(code, kErrLength);
    // The packet leaves out the top address byte, taken as FF: F8 00 00 means 0xFFF80000. Any
    // address inside the block will do.
    const uint32_t address = 0xFF000000u | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 8 | p[5];
    const auto index = flash_.blockAt(address);
    if (p[2] != 0x01 || !index) return bootError(code, kErrAddress);
    // The answer is the lock state itself, 00 for locked and 40 for unlocked, without a SUM.
    if (code == 0x71) return bootAck(flash_.locked(*index) ? 0x00 : 0x40);
    flash_.setLocked(*index, true);
    bootAck(kAck, config_.times.programBlock);
}

}  // namespace qm9::sim
