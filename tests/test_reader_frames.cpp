// Request frames of the module protocol: every command's bytes and checksum.

#include <gtest/gtest.h>

#include "app/ModuleSession.h"
#include "reader/ReaderFrame.h"

using namespace qm9;

namespace {

// Each value is cut to its low byte, so character digits and hex constants can share one list.
ReaderBytes Bytes(std::initializer_list<int> values) {
    ReaderBytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

struct FrameCase {
    const char* name;
    ReaderBytes frame;
    ReaderBytes expected;
};

// A frame is 0x02, 0x00, the command, the payload length n, n payload bytes, 0x03, the checksum
// and 0x0D: n + 7 bytes. The expected checksums are written out, not computed, so an error in the
// checksum code cannot cancel itself out here.
TEST(ReaderFrame, EveryCommandHasItsExactBytes) {
    // 250 as a 16-bit word, low byte first, the order in which the write frame carries it.
    const uint8_t power[] = {0xFA, 0x00};
    const uint8_t passThrough[] = {0x84, 0x00};
    const std::array<uint8_t, 9> code{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Any length byte counts the operation byte too: nine code digits after 0x9B give 0x0A. The
    // scan-mode case passes 7 to show that the payload then holds 0x01, not the argument itself.
    const FrameCase cases[] = {
        {"mode set", ModeSetFrame(), Bytes({0x02, 0x00, 0x4E, 0x07, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x03, 0x63, 0x0D})},
        {"rom version", RomVersionFrame(), Bytes({0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D})},
        {"model name", ModelNameFrame(), Bytes({0x02, 0x00, 0x4F, 0x01, 0x93, 0x03, 0xE8, 0x0D})},
        {"program mode", ProgramModeFrame(code),
         Bytes({0x02, 0x00, 0x4E, 0x0A, 0x9B, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x03, 0xD5, 0x0D})},
        {"transmitter on", TxOnOffFrame(1), Bytes({0x02, 0x00, 0x4E, 0x02, 0x9E, 0x01, 0x03, 0xF4, 0x0D})},
        {"pass-through", ReaderFrame(0x4F, passThrough), Bytes({0x02, 0x00, 0x4F, 0x02, 0x84, 0x00, 0x03, 0xDA, 0x0D})},
        {"factory data read", EepromReadFrame(0xFE, 1, 62),
         Bytes({0x02, 0x00, 0x4F, 0x04, 0x83, 0xFE, 0x01, 0x3E, 0x03, 0x18, 0x0D})},
        {"whole eeprom read", EepromReadFrame(0xFF, 1, 62),
         Bytes({0x02, 0x00, 0x4F, 0x04, 0x83, 0xFF, 0x01, 0x3E, 0x03, 0x19, 0x0D})},
        {"power reference write", EepromWriteFrame(0xFF, 0x29, power, 1),
         Bytes({0x02, 0x00, 0x4E, 0x06, 0x83, 0xFF, 0x29, 0x01, 0xFA, 0x00, 0x03, 0xFF, 0x0D})},
        {"eeprom init", EepromInitFrame(0), Bytes({0x02, 0x00, 0x4E, 0x01, 0x71, 0x03, 0xC5, 0x0D})},
        {"eeprom init, scan mode", EepromInitFrame(7), Bytes({0x02, 0x00, 0x4E, 0x02, 0x71, 0x01, 0x03, 0xC7, 0x0D})},
        {"no payload", ReaderFrame(0x4F, {}), Bytes({0x02, 0x00, 0x4F, 0x00, 0x03, 0x54, 0x0D})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame, c.expected) << c.name;
}

TEST(ReaderFrame, ChecksumSumsStartThroughEndOfTextTakingTheLengthFromTheFrame) {
    // Byte 3 is 1, so 1 + 5 = 6 bytes are summed: 0x02 + 0x4F + 0x01 + 0x93 + 0x03 = 0xE8.
    const uint8_t model[] = {0x02, 0x00, 0x4F, 0x01, 0x93, 0x03};
    EXPECT_EQ(ModuleClient::ReaderChecksum(model), 0xE8);
    const uint8_t modeSet[] = {0x02, 0x00, 0x4E, 0x07, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x03};
    EXPECT_EQ(ModuleClient::ReaderChecksum(modeSet), 0x63);
    // n = 0: the first five bytes; what follows is not summed.
    const uint8_t empty[] = {0x02, 0x00, 0x4E, 0x00, 0x03, 0xFF, 0xFF};
    // Summing even one of the trailing 0xFF bytes would give 0x52 instead.
    EXPECT_EQ(ModuleClient::ReaderChecksum(empty), 0x53);
    // The sum wraps modulo 256.
    const uint8_t wrap[] = {0x02, 0x00, 0xFF, 0x02, 0xFF, 0xFF, 0x03};
    // The full sum is 0x304, of which 0x04 remains.
    EXPECT_EQ(ModuleClient::ReaderChecksum(wrap), static_cast<uint8_t>(0x02 + 0xFF + 0x02 + 0xFF + 0xFF + 0x03));
}

TEST(ReaderFrame, LengthByteCountsThePayloadAndFramesStayWithinOneLengthByte) {
    const std::vector<uint8_t> data(2 * 62, 0xAB);
    const ReaderBytes f = EepromWriteFrame(0xFF, 1, data.data(), 62);
    // Four bytes precede the data in the payload: 0x83, the area, the first word and the word
    // count. The size is asserted because the checks below index into the frame.
    ASSERT_EQ(f.size(), 4u + 124u + 7u);
    // The length byte counts bytes, 4 + 124, while byte 7 counts words.
    EXPECT_EQ(f[3], 128);
    EXPECT_EQ(f[7], 62);
    EXPECT_EQ(f[f.size() - 2], ReaderFrameChecksum(f.data()));

    // The largest write that still fits the length byte, and a payload that
    // does not fit is cut rather than given a wrapped length.
    const std::vector<uint8_t> big(2 * 255, 0x11);
    const ReaderBytes most = EepromWriteFrame(0, 1, big.data(), 255);
    // This holds only while the limit is at most 125 words, as 4 + 2 * 126 = 256 overflows the
    // byte.
    EXPECT_EQ(most[3], 4 + 2 * kEepromMaxWriteWords);
    // The word count is cut along with the data, so the two still agree.
    EXPECT_EQ(most[7], kEepromMaxWriteWords);
    EXPECT_EQ(most.size(), static_cast<size_t>(most[3]) + 7);
    const std::vector<uint8_t> payload(300, 0x22);
    // A wrapped length would be 300 - 256 = 44; the payload is cut to 255 bytes instead.
    EXPECT_EQ(ReaderFrame(0x4E, payload).size(), 255u + 7u);
}

}  // namespace
