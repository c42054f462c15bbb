/*
 * Builds the byte sequences that BootClient sends to the boot program, and converts the numbers
 * that go into them. Requests with a size byte pass through BootCommandWithData, which writes
 * code, size and data and has seal append the SUM; ProgramPacket lays out its own bytes because it
 * carries no size byte. No state is kept between calls.
 */
#include "boot/BootPackets.h"

#include <cmath>
#include <cstring>

namespace qm9 {

namespace {
void putBe32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

// The size must already count every byte before the SUM, since it is both the length to sum and
// the index to write.
void seal(BootPacket& p) {
    p.bytes[static_cast<size_t>(p.size)] = BootSum(p.bytes.data(), p.size);
    ++p.size;
}
}  // namespace

uint8_t BootSum(const uint8_t* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    // Makes all bytes including the SUM add up to 0 modulo 256: 0x10 and 0x01 give 0xEF. The outer
    // mask turns 0x100 into 0.
    return static_cast<uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

BootPacket BootCommandWithData(uint8_t code, const uint8_t* data, int n) {
    BootPacket p;
    // A length that leaves no room for code, size byte and SUM yields the packet as constructed,
    // with nothing filled in.
    if (n < 0 || n > BootPacket::kMax - 3) return p;
    p.bytes[0] = code;
    p.bytes[1] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(p.bytes.data() + 2, data, static_cast<size_t>(n));
    p.size = n + 2;
    seal(p);
    return p;
}

BootPacket DeviceSelectPacket(const std::array<uint8_t, 4>& deviceCode) {
    return BootCommandWithData(boot::kSelectDevice, deviceCode.data(), 4);
}

BootPacket ClockModePacket(uint8_t mode) { return BootCommandWithData(boot::kSelectClockMode, &mode, 1); }

BootPacket NewBitRatePacket(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2) {
    const uint8_t data[7] = {static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate),
                             static_cast<uint8_t>(frequency >> 8), static_cast<uint8_t>(frequency),
                             0x02, ratio1, ratio2};
    return BootCommandWithData(boot::kNewBitRate, data, 7);
}

BootPacket IdCodePacket(const uint8_t* code) { return BootCommandWithData(boot::kIdCode, code, boot::kIdCodeSize); }

BootPacket ProgramPacket(uint32_t address, const uint8_t* data) {
    BootPacket p;
    p.bytes[0] = boot::kProgram;
    putBe32(p.bytes.data() + 1, address);
    p.size = 5;
    // The end address goes out without a block, so `data` is not read for it.
    if (address != boot::kEndAddress) {
        std::memcpy(p.bytes.data() + 5, data, boot::kBlockSize);
        p.size += boot::kBlockSize;
    }
    seal(p);
    return p;
}

BootPacket EraseAtAddressPacket(uint32_t address) {
    uint8_t data[4];
    putBe32(data, address);
    return BootCommandWithData(boot::kEraseAtAddress, data, 4);
}

BootPacket EraseByNumberPacket(uint8_t number) { return BootCommandWithData(boot::kEraseByNumber, &number, 1); }

BootPacket ReadMemoryPacket(uint8_t area, uint32_t address, uint32_t size, bool viaLoader) {
    uint8_t data[9];
    data[0] = area;
    putBe32(data + 1, address);
    putBe32(data + 5, size);
    return BootCommandWithData(viaLoader ? boot::kReadMemoryLoader : boot::kReadMemory, data, 9);
}

// 115200 becomes 1152; SelectNewBitRate sets the port to the field times 100, so both sides drop
// the same remainder.
uint16_t BitRateField(int32_t bps) { return static_cast<uint16_t>(static_cast<uint32_t>(bps) / 100u); }

uint16_t FrequencyField(float mhz) {
    const double scaled = std::trunc(static_cast<double>(mhz) * 100.0);
    // Kept in 16 bits like the field itself (values outside wrap around).
    if (!std::isfinite(scaled)) return 0;
    // fmod keeps the sign of its first argument, so a negative remainder is moved up: 700 MHz
    // gives 70000, then 4464; -1 MHz gives -100, then 65436.
    const double wrapped = std::fmod(scaled, 65536.0);
    return static_cast<uint16_t>(static_cast<int32_t>(wrapped < 0 ? wrapped + 65536.0 : wrapped));
}

QString FormatFrequency(float mhz) {
    const double v = static_cast<double>(mhz);
    QString digits = QString::number(std::fabs(v), 'f', 2);
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    // Works from right to left so that the positions still to come do not shift: 1234.50 becomes
    // 1,234.50.
    for (qsizetype i = point - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    // A value that rounds to zero is shown without a sign.
    if (v < 0 && digits != QLatin1String("0.00")) digits.prepend(QLatin1Char('-'));
    return digits;
}

int ProgressPercent(int64_t done, int64_t total) {
    if (total <= 0) return 0;
    // Computed in double so that the product cannot overflow 64 bits; the fraction is cut, so 199
    // of 200 gives 99.
    return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

}  // namespace qm9
