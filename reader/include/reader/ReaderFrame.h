#pragma once
// Request frames of the module's own command protocol, built without I/O:
//
//   02 00 command n payload(n bytes) 03 checksum 0D
//
// The checksum is the sum, modulo 256, of the first n + 5 bytes (start byte
// through end-of-text byte, the length byte included). A frame is n + 7
// bytes long.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <QString>

namespace qm9 {

using ReaderBytes = std::vector<uint8_t>;

inline constexpr uint8_t kReaderActCommand = 0x4E;   // "N": commands that set or act
inline constexpr uint8_t kReaderReadCommand = 0x4F;  // "O": commands that read
inline constexpr uint8_t kReaderStatusOk = 0x30;     // "0": reply status "accepted"
inline constexpr int kReaderMaxPayload = 255;

// Sum of the first frame[3] + 5 bytes, modulo 256.
uint8_t ReaderFrameChecksum(const uint8_t* frame);

// A whole frame around `payload` (at most 255 bytes).
ReaderBytes ReaderFrame(uint8_t command, std::span<const uint8_t> payload);

// The identification commands and the program-mode command.
ReaderBytes ModeSetFrame();     // 02 00 4E 07 00 00 00 08 01 00 00 03 63 0D
ReaderBytes RomVersionFrame();  // 02 00 4F 02 90 00 03 E6 0D
ReaderBytes ModelNameFrame();   // 02 00 4F 01 93 03 E8 0D
ReaderBytes ProgramModeFrame(const std::array<uint8_t, 9>& code);  // 02 00 4E 0A 9B code 03 sum 0D
// Where the program-mode code stands in its frame: bytes [begin, end).
inline constexpr int kProgramModeCodeBegin = 5;
inline constexpr int kProgramModeCodeEnd = 14;

// The maintenance commands.
ReaderBytes TxOnOffFrame(uint8_t value);  // 02 00 4E 02 9E value 03 sum 0D
// EEPROM write of `count` 16-bit words (2 * count bytes of `data`); count is
// at most kEepromMaxWriteWords so that the length byte 4 + 2 * count fits.
ReaderBytes EepromWriteFrame(uint8_t area, uint8_t firstWord, const uint8_t* data, uint8_t count);
inline constexpr int kEepromMaxWriteWords = (kReaderMaxPayload - 4) / 2;
ReaderBytes EepromReadFrame(uint8_t area, uint8_t firstWord, uint8_t count);  // 02 00 4F 04 83 area first count 03 sum 0D
ReaderBytes EepromInitFrame(int variant);  // variant 0: 02 00 4E 01 71 ...; other: 02 00 4E 02 71 01 ...

// Replies are framed as requests are, with the status where a request has
// its command:
//
//   02 any status n payload(n bytes) 03 checksum 0D
//
// with the same checksum. Byte 1 is the module's own and is not looked at.
inline constexpr int kReplyFrameOverhead = 7;  // a reply without payload
inline constexpr int kReplyLengthOffset = 3;
enum class ReplyFrame {
    Incomplete,  // fewer bytes than the frame needs (see `needed`)
    Broken,      // not a reply: start, end-of-text, checksum or terminator wrong
    Whole,       // a whole reply of `needed` bytes starts at bytes[0]
};
// Checks the reply at the start of `bytes`. `needed` is the length of the
// whole frame once its length byte is there (4 before that). A broken start
// byte is told at once; the rest once the whole frame has arrived.
ReplyFrame CheckReplyFrame(std::span<const uint8_t> bytes, int& needed);

// The supported model's name as the module sends it: nine characters, the
// eight of the name and one padding character, a space or a NUL. Anything
// else (a prefix followed by NULs, other padding, another name) is another
// device.
inline constexpr char kSupportedModelName[] = "J738N5KT";
inline constexpr int kModelNameLength = 9;
bool IsSupportedModelName(const char* nineCharacters);
// A module's text as it can be shown: printable ASCII as it is, every other
// byte as \xNN.
QString PrintableText(const char* text, int length);

inline constexpr uint8_t kEepromCommand = 0x83;
inline constexpr uint8_t kEepromFactoryArea = 0xFE;
inline constexpr uint8_t kEepromWholeArea = 0xFF;

}  // namespace qm9
