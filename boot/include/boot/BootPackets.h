#pragma once
// Request packets of the RX boot mode, built without any I/O. Multi-byte
// numbers go out big-endian; a packet that carries a SUM ends with the two's
// complement of the 8-bit sum of everything before it.

#include <array>
#include <cstdint>

#include <QString>

namespace qm9 {

// Command codes and acknowledgements the update uses.
namespace boot {
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kStatusIdRequired = 0x16;
inline constexpr uint8_t kSelectDevice = 0x10;
inline constexpr uint8_t kSelectClockMode = 0x11;
inline constexpr uint8_t kInquireClockModes = 0x21;
inline constexpr uint8_t kClockModesReply = 0x31;
inline constexpr uint8_t kInquireUserArea = 0x25;
inline constexpr uint8_t kUserAreaReply = 0x35;
inline constexpr uint8_t kNewBitRate = 0x3F;
inline constexpr uint8_t kProgramEraseState = 0x40;
inline constexpr uint8_t kSelectUserArea = 0x43;
inline constexpr uint8_t kSelectErasure = 0x48;
inline constexpr uint8_t kBlankCheckUserArea = 0x4D;
inline constexpr uint8_t kProgram = 0x50;
inline constexpr uint8_t kReadMemory = 0x52;
inline constexpr uint8_t kReadMemoryLoader = 0xFF;
inline constexpr uint8_t kEraseByNumber = 0x58;
inline constexpr uint8_t kEraseAtAddress = 0x59;
inline constexpr uint8_t kIdCode = 0x60;
inline constexpr uint8_t kRestart = 0x9D;
inline constexpr uint8_t kLoaderCrc = 0x9F;
inline constexpr uint32_t kEndAddress = 0xFFFFFFFF;
inline constexpr uint8_t kEndBlockNumber = 0xFF;
inline constexpr int kBlockSize = 256;
inline constexpr int kIdCodeSize = 16;
}  // namespace boot

// A request as it goes on the wire; the largest is a programming packet.
struct BootPacket {
    static constexpr int kMax = 1 + 4 + boot::kBlockSize + 1;
    std::array<uint8_t, kMax> bytes{};
    int size = 0;
    const uint8_t* data() const { return bytes.data(); }
};

// The 8-bit SUM of the first `count` bytes (0 for none).
uint8_t BootSum(const uint8_t* bytes, int count);

// code, n, n data bytes, SUM. `n` above kMax - 3 gives an empty packet.
BootPacket BootCommandWithData(uint8_t code, const uint8_t* data, int n);

BootPacket DeviceSelectPacket(const std::array<uint8_t, 4>& deviceCode);
BootPacket ClockModePacket(uint8_t mode);
BootPacket NewBitRatePacket(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2);
BootPacket IdCodePacket(const uint8_t* code);  // 16 bytes
// 0x50, address, 256 data bytes, SUM; the end form (address 0xFFFFFFFF)
// carries no data.
BootPacket ProgramPacket(uint32_t address, const uint8_t* data);
BootPacket EraseAtAddressPacket(uint32_t address);
BootPacket EraseByNumberPacket(uint8_t number);
BootPacket ReadMemoryPacket(uint8_t area, uint32_t address, uint32_t size, bool viaLoader);

// The bit-rate field of the new bit-rate selection: bps / 100 in 16 bits.
uint16_t BitRateField(int32_t bps);
// The frequency field: MHz x 100, truncated toward zero, in 16 bits.
uint16_t FrequencyField(float mhz);
// "#,##0.00": two decimals, thousands grouped with commas.
QString FormatFrequency(float mhz);

// Progress in percent: the integer part of done x 100 / total.
int ProgressPercent(int64_t done, int64_t total);

}  // namespace qm9
