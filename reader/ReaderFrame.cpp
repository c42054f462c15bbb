/*
 * Builds the byte frames sent to the module and checks the frames that come back. Each request
 * builder lays out a small payload and passes it to ReaderFrame, which adds the header, checksum
 * and end bytes; CheckReplyFrame tests received bytes against the same checksum. The functions
 * keep no state and do no input or output, so sending, waiting and retrying stay with the callers.
 */
#include "reader/ReaderFrame.h"

#include <algorithm>

namespace qm9 {

// Sums the four header bytes, the payload and the 0x03 after it, modulo 256. A length byte of 2
// covers 7 bytes; the caller must have at least that many in place.
uint8_t ReaderFrameChecksum(const uint8_t* frame) {
    const int n = frame[3];
    unsigned sum = 0;
    for (int i = 0; i < n + 5; ++i) sum += frame[i];
    return static_cast<uint8_t>(sum);
}

ReaderBytes ReaderFrame(uint8_t command, std::span<const uint8_t> payload) {
    // A longer payload is cut here without notice, so callers check the length first, as
    // SendPassThrough does.
    const size_t n = std::min<size_t>(payload.size(), kReaderMaxPayload);
    ReaderBytes frame;
    frame.reserve(n + 7);
    frame.push_back(0x02);
    frame.push_back(0x00);
    frame.push_back(command);
    frame.push_back(static_cast<uint8_t>(n));
    frame.insert(frame.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    frame.push_back(0x03);
    // Must follow the 0x03, which the sum includes.
    frame.push_back(ReaderFrameChecksum(frame.data()));
    frame.push_back(0x0D);
    return frame;
}

// `needed` tells the caller how many bytes to have before asking again: first enough to reach the
// length byte, then the whole frame. Empty input is Incomplete, while a wrong first byte is Broken
// at once.
ReplyFrame CheckReplyFrame(std::span<const uint8_t> bytes, int& needed) {
    needed = kReplyLengthOffset + 1;
    if (!bytes.empty() && bytes[0] != 0x02) return ReplyFrame::Broken;
    if (bytes.size() < static_cast<size_t>(needed)) return ReplyFrame::Incomplete;
    const int n = bytes[kReplyLengthOffset];
    needed = n + kReplyFrameOverhead;
    if (bytes.size() < static_cast<size_t>(needed)) return ReplyFrame::Incomplete;
    if (bytes[4 + n] != 0x03 || bytes[5 + n] != ReaderFrameChecksum(bytes.data()) || bytes[6 + n] != 0x0D)
        return ReplyFrame::Broken;
    return ReplyFrame::Whole;
}

// Reads all nine characters, so a shorter buffer needs a size check first.
bool IsSupportedModelName(const char* nineCharacters) {
    constexpr int kName = static_cast<int>(sizeof kSupportedModelName) - 1;
    static_assert(kName + 1 == kModelNameLength);
    const char padding = nineCharacters[kName];
    return std::equal(kSupportedModelName, kSupportedModelName + kName, nineCharacters) &&
           (padding == ' ' || padding == '\0');
}

QString PrintableText(const char* text, int length) {
    QString out;
    for (int i = 0; i < length; ++i) {
        // Unsigned, so that a byte such as 0xE9 becomes \xE9 and not a negative number.
        const auto c = static_cast<unsigned char>(text[i]);
        // A backslash is escaped too, so that every escape reads one way.
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += QLatin1Char(static_cast<char>(c));
        else
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

ReaderBytes ModeSetFrame() {
    // Option flags 0x00; mode bytes 00 00 08; 0x01; a 16-bit value 0, high first.
    static constexpr uint8_t payload[] = {0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00};
    return ReaderFrame(kReaderActCommand, payload);
}

ReaderBytes RomVersionFrame() {
    static constexpr uint8_t payload[] = {0x90, 0x00};
    return ReaderFrame(kReaderReadCommand, payload);
}

ReaderBytes ModelNameFrame() {
    static constexpr uint8_t payload[] = {0x93};
    return ReaderFrame(kReaderReadCommand, payload);
}

ReaderBytes ProgramModeFrame(const std::array<uint8_t, 9>& code) {
    std::array<uint8_t, 10> payload{};
    payload[0] = 0x9B;
    std::copy(code.begin(), code.end(), payload.begin() + 1);
    ReaderBytes frame = ReaderFrame(kReaderActCommand, payload);
    payload.fill(0);
    return frame;
}

ReaderBytes TxOnOffFrame(uint8_t value) {
    const uint8_t payload[] = {0x9E, value};
    return ReaderFrame(kReaderActCommand, payload);
}

ReaderBytes EepromWriteFrame(uint8_t area, uint8_t firstWord, const uint8_t* data, uint8_t count) {
    // Keeps the word count in the payload equal to the data copied: 3 words give 4 + 6 bytes.
    const int words = std::min<int>(count, kEepromMaxWriteWords);
    ReaderBytes payload{kEepromCommand, area, firstWord, static_cast<uint8_t>(words)};
    payload.insert(payload.end(), data, data + 2 * words);
    return ReaderFrame(kReaderActCommand, payload);
}

ReaderBytes EepromReadFrame(uint8_t area, uint8_t firstWord, uint8_t count) {
    const uint8_t payload[] = {kEepromCommand, area, firstWord, count};
    return ReaderFrame(kReaderReadCommand, payload);
}

// Any variant other than 0 sends the extra 0x01.
ReaderBytes EepromInitFrame(int variant) {
    static constexpr uint8_t plain[] = {0x71};
    static constexpr uint8_t withFlag[] = {0x71, 0x01};
    return variant == 0 ? ReaderFrame(kReaderActCommand, plain) : ReaderFrame(kReaderActCommand, withFlag);
}

}  // namespace qm9
