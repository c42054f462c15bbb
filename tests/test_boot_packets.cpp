// Boot-mode packets and the pure helpers behind them, against the worked
// bytes the module's documentation gives.

#include <gtest/gtest.h>

#include <vector>

#include "boot/BootPackets.h"
#include "app/ModuleSession.h"

using namespace qm9;

namespace {
// Only the first `size` bytes are compared; whatever lies behind them in the packet's storage does
// not count.
std::vector<uint8_t> bytesOf(const BootPacket& p) { return {p.bytes.begin(), p.bytes.begin() + p.size}; }
}  // namespace

TEST(BootChecksum, TwoComplementOfTheSum) {
    const uint8_t device[] = {0x10, 0x04, 0x38, 0x61, 0x30, 0x32};
    // The six bytes add up to 0x10F; the low byte 0x0F negated is 0xF1. With a length of 0 nothing
    // is added and the result is 0.
    EXPECT_EQ(BootClient::BootChecksum(device, 6), 0xF1);
    EXPECT_EQ(BootClient::BootChecksum(device, 0), 0x00);
    const uint8_t end[] = {0x50, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(BootClient::BootChecksum(end, 5), 0xB4);
    const uint8_t zeroSum[] = {0x80, 0x80};
    // 0x80 + 0x80 is 0x100, whose low byte is already zero, so the negation must give 0x00 and not
    // overflow the byte.
    EXPECT_EQ(BootClient::BootChecksum(zeroSum, 2), 0x00);
}

TEST(BootPackets, WorkedExamples) {
    struct Case {
        const char* what;
        BootPacket packet;
        std::vector<uint8_t> want;
    };
    // Rate and frequency travel as hundredths, high byte first: 115200 / 100 is 0x0480 and 13.56 *
    // 100 is 0x054C. The RX231 row sends a frequency of zero.
    const Case cases[] = {
        {"device 8a02", DeviceSelectPacket({'8', 'a', '0', '2'}), {0x10, 0x04, 0x38, 0x61, 0x30, 0x32, 0xF1}},
        {"clock mode 0", ClockModePacket(0), {0x11, 0x01, 0x00, 0xEE}},
        {"end of programming", ProgramPacket(0xFFFFFFFF, nullptr), {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}},
        {"end of erasure by number", EraseByNumberPacket(0xFF), {0x58, 0x01, 0xFF, 0xA8}},
        {"end of erasure by address", EraseAtAddressPacket(0xFFFFFFFF), {0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}},
        {"RX231 115200", NewBitRatePacket(0x0480, 0, 2, 1),
         {0x3F, 0x07, 0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01, 0x31}},
        {"RX630 13.56 MHz x4 x2", NewBitRatePacket(BitRateField(115200), FrequencyField(13.56f), 4, 2),
         {0x3F, 0x07, 0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02, 0xDD}},
        {"read 256 at FFFC0000", ReadMemoryPacket(1, 0xFFFC0000, 256, false),
         {0x52, 0x09, 0x01, 0xFF, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xA8}},
    };
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.packet), c.want) << c.what;
}

TEST(BootPackets, ReadThroughTheLoaderUsesCodeFF) {
    const BootPacket p = ReadMemoryPacket(1, 0xFFFC0000, 256, true);
    ASSERT_EQ(p.size, 12);
    EXPECT_EQ(p.bytes[0], 0xFF);
    // A packet ends with the byte that brings its sum to zero, so summing all 12 bytes checks the
    // last one without spelling it out.
    EXPECT_EQ(BootClient::BootChecksum(p.data(), 12), 0x00);  // whole packet sums to zero
}

TEST(BootPackets, ProgrammingPacketCarriesAddressAndBlock) {
    std::vector<uint8_t> block(256);
    for (int i = 0; i < 256; ++i) block[i] = static_cast<uint8_t>(i);
    const BootPacket p = ProgramPacket(0xFFFC0100, block.data());
    ASSERT_EQ(p.size, 262);
    EXPECT_EQ(bytesOf(p)[0], 0x50);
    EXPECT_EQ((std::vector<uint8_t>(p.bytes.begin() + 1, p.bytes.begin() + 5)),
              (std::vector<uint8_t>{0xFF, 0xFC, 0x01, 0x00}));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), p.bytes.begin() + 5));
    // Code, four address bytes and 256 data bytes make 261; the sum over these is the byte at
    // index 261.
    EXPECT_EQ(BootClient::BootChecksum(p.data(), 261), p.bytes[261]);
}

TEST(BootPackets, IdCodePacketIsCodeSizeSixteenAndSum) {
    const uint8_t code[16] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    const BootPacket p = IdCodePacket(code);
    ASSERT_EQ(p.size, 19);
    EXPECT_EQ(p.bytes[0], 0x60);
    EXPECT_EQ(p.bytes[1], 0x10);
    EXPECT_TRUE(std::equal(code, code + 16, p.bytes.begin() + 2));
    EXPECT_EQ(BootClient::BootChecksum(p.data(), 19), 0x00);
}

TEST(BootPackets, OversizedDataGivesNoPacket) {
    std::vector<uint8_t> data(300);
    // Code, size byte and checksum add 3 bytes, so 259 data bytes make 262, as long as a
    // programming packet. One more is refused with size 0 and not cut short.
    EXPECT_EQ(BootCommandWithData(0x10, data.data(), 260).size, 0);
    EXPECT_EQ(BootCommandWithData(0x10, data.data(), 259).size, 262);
}

TEST(BitRateFields, RateAndFrequency) {
    EXPECT_EQ(BitRateField(115200), 0x0480);
    // 115250 / 100 is 1152.5; the fraction is dropped, not rounded up.
    EXPECT_EQ(BitRateField(115250), 0x0480);
    EXPECT_EQ(BitRateField(19200), 192);
    // 6553600 / 100 is 65536, one more than 16 bits hold, so the field wraps to 0.
    EXPECT_EQ(BitRateField(6553600), 0);  // kept in 16 bits
    EXPECT_EQ(FrequencyField(9.83f), 982);  // single precision is just below 9.83
    EXPECT_EQ(FrequencyField(13.56f), 1356);
    EXPECT_EQ(FrequencyField(12.5f), 1250);
    EXPECT_EQ(FrequencyField(0.0f), 0);
}

TEST(BitRateFields, FrequencyText) {
    EXPECT_EQ(FormatFrequency(13.56f), "13.56");
    EXPECT_EQ(FormatFrequency(0.0f), "0.00");
    // Thousands are grouped with a comma, whole and fractional part always parted by a point.
    EXPECT_EQ(FormatFrequency(1234.5f), "1,234.50");
    EXPECT_EQ(FormatFrequency(9.83f), "9.83");
}

TEST(Progress, IntegerPartOfThePercentage) {
    // The quotient is cut off, not rounded: 1 of 120 is 0.83 and shows 0, 119 of 120 is 99.17 and
    // shows 99, so 100 appears only at the end.
    EXPECT_EQ(ProgressPercent(0, 120), 0);
    EXPECT_EQ(ProgressPercent(1, 120), 0);
    EXPECT_EQ(ProgressPercent(2, 120), 1);
    EXPECT_EQ(ProgressPercent(119, 120), 99);
    EXPECT_EQ(ProgressPercent(120, 120), 100);
    // A total of zero gives 0 instead of a division by zero.
    EXPECT_EQ(ProgressPercent(5, 0), 0);
}
