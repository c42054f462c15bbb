/*
 * Turns lines of Intel HEX or S-record text into bytes of a buffer laid out by address. The base
 * class passes one line at a time to a parser's FeedLine, which cuts fields out by position,
 * checks the sum and hands sound data to Place. A bad checksum is only noted and parsing goes on,
 * whereas a false return asks the caller to stop. Address bases, record counts and end marks carry
 * over between lines, so lines must arrive in file order, with Finish after the last.
 */
#include "image/ProgramRecords.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qm9 {

namespace {

// Digit values by character; every other character counts as 0.
constexpr std::array<uint8_t, 256> kHexDigit = [] {
    std::array<uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
    return table;
}();

template <typename Char>
uint32_t HexValue(std::basic_string_view<Char> text) {
    // Horner's rule from the first character gives the same sum as weights
    // growing from the last one, modulo 2^32.
    uint32_t value = 0;
    // The mask keeps the index within the table for negative chars and wide units alike. A
    // non-digit still shifts the value: "1G" gives 0x10.
    for (Char c : text) value = value * 16 + kHexDigit[static_cast<uint32_t>(c) & 0xFF];
    return value;
}

// The two-digit field at 1-based `position`.
template <typename Char>
uint32_t ByteField(std::basic_string_view<Char> line, size_t position) {
    // A field beyond the end of the line is empty and so reads as 0.
    return HexValue(LineField(line, position, 2));
}

// Checksums add single bytes, so a wider field is split first: 0x1234 contributes 0x12 + 0x34 =
// 0x46.
uint32_t SumOfBytes(uint32_t value) {
    return (value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF) + (value >> 24);
}

template <typename Char>
bool IsBlankLine(std::basic_string_view<Char> line) {
    return std::all_of(line.begin(), line.end(),
                       [](Char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
}

// The line without the blanks (and end-of-file mark) after its record.
template <typename Char>
std::basic_string_view<Char> WithoutTrailingBlanks(std::basic_string_view<Char> line) {
    while (!line.empty()) {
        const auto c = static_cast<uint32_t>(line.back());
        if (c != ' ' && c != '\t' && c != '\v' && c != '\f' && c != 0x1A) break;
        line.remove_suffix(1);
    }
    return line;
}

constexpr uint32_t kDataRecord = 0x00;
constexpr uint32_t kEndOfFileRecord = 0x01;
constexpr uint32_t kSegmentRecord = 0x02;
constexpr uint32_t kLinearRecord = 0x04;
constexpr uint32_t kMaxHexDataBytes = 128;

}  // namespace

uint32_t HexFieldValue(std::string_view text) { return HexValue(text); }
uint32_t HexFieldValue(std::u16string_view text) { return HexValue(text); }

// Values from 0x80000000 up come out negative: "FFFFFFFF" gives -1.
int HexTextToInt(QStringView text) {
    return static_cast<int>(HexValue(std::u16string_view(text.utf16(), static_cast<size_t>(text.size()))));
}

Placement PlaceRecord(const RecordArea& area, uint32_t address, const uint8_t* data, size_t count) {
    if (address >= area.start && address <= area.end) {
        if (count == 0) return Placement::Written;
        const uint64_t index = address - area.start;
        // Widened before adding 1, as an area spanning all 32-bit addresses would otherwise wrap
        // to 0.
        const uint64_t roomInArea = static_cast<uint64_t>(area.end - address) + 1;
        const uint64_t roomInBuffer = index < area.size ? area.size - index : 0;
        if (count > std::min(roomInArea, roomInBuffer)) return Placement::OutOfRange;
        if (data) std::memcpy(area.buffer + index, data, count);
        return Placement::Written;
    }
    // Only the record's start address is tested, and bits above 19 play no part: 0x000FFF80 and
    // 0x120FFF80 are both ignored, 0x000FFE00 is not.
    if ((address & kIgnoredBandMask) == kIgnoredBandMask) return Placement::Ignored;
    return Placement::OutOfRange;
}

template <typename Char>
bool IntelHexParser::FeedLine(std::basic_string_view<Char> line) {
    if (IsBlankLine(line)) return true;
    // Set before any check, so even a record skipped below makes FinishFile expect an end-of-file
    // record.
    records_ = true;
    const uint32_t count = ByteField(line, 2);
    const uint32_t address = HexValue(LineField(line, 4, 4));
    const uint32_t type = ByteField(line, 8);
    uint32_t sum = count + SumOfBytes(address) + type;
    // Keeps the data loop within its 128-byte array; such a record is skipped without a length or
    // checksum test.
    if (count > kMaxHexDataBytes) return true;
    // Mark, count, address, type, the data and the checksum: a line of
    // another length has lost or gained characters.
    if (WithoutTrailingBlanks(line).size() != 11 + 2 * static_cast<size_t>(count)) return Fault(RecordFault::LineLength);

    if (type == kSegmentRecord || type == kLinearRecord) {
        const uint32_t value = HexValue(LineField(line, 10, 4));
        sum += SumOfBytes(value);
        // For ":020000040800F2" the sum is 2 + 4 + 8 = 14, and 256 - 14 = 0xF2. Unsigned
        // wrap-around does no harm, since only the low byte is compared.
        if (ByteField(line, 14) != ((256 - sum) & 0xFF)) {
            ChecksumFailed();
            return true;
        }
        if (type == kSegmentRecord) {
            segmentBase_ = value << 4;
            linearBase_ = 0;
        } else {
            linearBase_ = value << 16;
            segmentBase_ = 0;
        }
        return true;
    }
    // Other types leave before their checksum is compared, though their length has been checked.
    if (type != kDataRecord && type != kEndOfFileRecord) return true;

    uint8_t data[kMaxHexDataBytes];
    for (uint32_t i = 0; i < count; ++i) {
        data[i] = static_cast<uint8_t>(ByteField(line, 10 + 2 * i));
        sum += data[i];
    }
    if (ByteField(line, 10 + 2 * count) != ((256 - sum) & 0xFF)) {
        ChecksumFailed();
        return true;
    }
    // Reached only with a good checksum. Parsing does not stop here, so later lines are still
    // read.
    if (type == kEndOfFileRecord) {
        endOfFile_ = true;
        return true;
    }
    // At most one base is nonzero, as setting either clears the other: linear 0x08000000 with
    // address 0x0100 gives 0x08000100.
    const uint32_t target = linearBase_ + segmentBase_ + address;
    return Place(target, data, count);
}

void IntelHexParser::FinishFile() {
    if (records_ && !endOfFile_) {
        Fault(RecordFault::NoEndOfFile);
        // Must follow Fault, which stores the current line number.
        MutableResult().faultLine = 0;  // the file as a whole
    }
}

template <typename Char>
bool SRecordParser::FeedLine(std::basic_string_view<Char> line) {
    if (line.size() < 2 || (line[0] != 'S' && line[0] != 's')) return true;
    const auto kind = static_cast<uint32_t>(line[1]);
    if (kind == '1' || kind == '2' || kind == '3') {
        // Every data record counts for the count records, also those whose
        // data are not read.
        ++dataRecords_;
        ++sinceCount_;
        endsWithCount_ = false;
    }
    // Lower-case data records have been counted by now, but place nothing; a lower-case "s7" does
    // not terminate the file.
    if (line[0] != 'S') return true;
    if (kind == '7' || kind == '8' || kind == '9') {
        terminated_ = true;
        return true;
    }
    if (kind == '5' || kind == '6') {
        // The count record: the number of data records in 2 (S5) or 3 (S6)
        // bytes, and the checksum.
        const uint32_t valueBytes = kind == '5' ? 2 : 3;
        const uint32_t count = ByteField(line, 3);
        const uint32_t value = HexValue(LineField(line, 5, 2 * valueBytes));
        const uint32_t sum = count + SumOfBytes(value) + ByteField(line, 5 + 2 * valueBytes);
        // The checksum byte is part of the sum: "S5030003F9" gives 3 + 3 + 0xF9 = 0xFF.
        if ((sum & 0xFF) != 0xFF) {
            ChecksumFailed();
            return true;
        }
        // Either total is accepted: after joined parts of 5 and 3 records, the second count may
        // say 3 or 8.
        if (value != dataRecords_ && value != sinceCount_) {
            MutableResult().countSays = value;
            MutableResult().countSeen = sinceCount_;
            return Fault(RecordFault::CountMismatch);
        }
        sinceCount_ = 0;
        endsWithCount_ = true;
        return true;
    }
    if (kind != '2' && kind != '3') return true;
    const uint32_t addressBytes = kind == '2' ? 3 : 4;
    const uint32_t count = ByteField(line, 3);
    const uint32_t address = HexValue(LineField(line, 5, 2 * addressBytes));
    // The count covers address, data and checksum: an S3 count of 21 leaves 21 - 4 - 1 = 16 data
    // bytes. Smaller counts give 0 instead of wrapping, and the largest, 255, fits the array.
    const uint32_t dataCount = count > addressBytes + 1 ? count - addressBytes - 1 : 0;
    const size_t dataPosition = 5 + 2 * addressBytes;

    uint32_t sum = count + SumOfBytes(address);
    uint8_t data[256];
    for (uint32_t i = 0; i < dataCount; ++i) {
        data[i] = static_cast<uint8_t>(ByteField(line, dataPosition + 2 * i));
        sum += data[i];
    }
    sum += ByteField(line, dataPosition + 2 * dataCount);
    if ((sum & 0xFF) != 0xFF) {
        ChecksumFailed();
        return true;
    }
    // A record without data still has its address checked, so one outside the area can stop the
    // parse.
    return Place(address, data, dataCount);
}

// Sets a mark rather than a fault, so the result still counts as ok.
void SRecordParser::FinishFile() {
    MutableResult().unterminated = !terminated_ && !endsWithCount_;
}

// Feed in the header calls these from other source files, so both character types it accepts are
// instantiated here, where the bodies are.
template bool IntelHexParser::FeedLine(std::string_view);
template bool IntelHexParser::FeedLine(std::u16string_view);
template bool SRecordParser::FeedLine(std::string_view);
template bool SRecordParser::FeedLine(std::u16string_view);

}  // namespace qm9
