#pragma once
// Readable texts of the boot program's answers, as the service menu shows
// them: the status and error texts, the number formats and the result lines
// of each inquiry. Pure functions without I/O.
//
// A reply is the whole inquiry reply as received (reply code, size byte,
// data, SUM) and its length. Its data bytes are read only as far as they were
// received: a field that the reply does not hold ends the lines there (an
// area list that announces more areas than the reply carries shows the areas
// it does carry).

#include <cstdint>
#include <vector>
#include <utility>
#include <optional>

#include <QString>
#include <QStringList>

namespace qm9 {

// The largest inquiry reply: code, size 255, 255 data bytes, SUM.
inline constexpr int kInquiryReplyMax = 258;

// Text of a boot program status (data byte 0 of the status reply); "????"
// for a code without a text.
QString BootStatusText(uint8_t status);
// Text of a boot program error code (data byte 1 of the status reply).
QString BootErrorText(uint8_t error);

// A frequency field (units of 0.01 MHz) as "###.00": 3200 -> "32.00",
// 50 -> ".50", 0 -> ".00".
QString FrequencyText(uint16_t hundredthsMHz);
// Two and eight upper-case hexadecimal digits.
QString Hex2(uint8_t value);
QString Hex4(uint16_t value);
QString Hex8(uint32_t value);

// Result lines of each inquiry.
QStringList SupportedDeviceLines(const uint8_t* reply, int length);
QStringList ClockModeLines(const uint8_t* reply, int length);
QStringList MultiplicationRatioLines(const uint8_t* reply, int length);
QStringList OperatingFrequencyLines(const uint8_t* reply, int length);
// The areas of an area information reply (user boot area, user area,
// erasure blocks): its area count, and the first and last address of each
// area the reply holds.
struct AddressAreas {
    uint32_t count = 0;
    std::vector<std::pair<uint32_t, uint32_t>> areas;
};
std::optional<AddressAreas> AreasOf(const uint8_t* reply, int length);

// Area count, then per area a numbered separator and its first and last
// address (user boot area, user area and erasure block information).
QStringList AreaLines(const uint8_t* reply, int length);
QStringList ProgrammingSizeLines(const uint8_t* reply, int length);
QStringList DataAreaAvailabilityLines(const uint8_t* reply, int length);
QStringList DataAreaLines(const uint8_t* reply, int length);
QStringList BootStatusLines(const uint8_t* reply, int length);
// "サムチェック: 0x" and the 32-bit sum of a sum-check reply.
QStringList SumCheckLines(const uint8_t* reply, int length);
// The lock-bit status in decimal and whether bit 6 says unlocked.
QStringList LockBitLines(uint8_t status);

}  // namespace qm9
