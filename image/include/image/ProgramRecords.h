#pragma once
// Program-file records without I/O: hexadecimal fields, line splitting, and
// the Intel HEX and Motorola S-record parsers that place record data into a
// byte buffer laid out by address. The loaders (ProgramFile.cpp)
// add the file reading, the messages, the log and the buffer wipe.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QStringView>

namespace qm9 {

// Value of a hexadecimal text, read from its last character to its first
// with a weight that starts at 1 and grows by 16 per character. Characters
// other than 0-9, a-f and A-F add nothing but still advance the weight; only
// the low byte of each character counts. An empty text is 0. The arithmetic
// wraps at 32 bits.
uint32_t HexFieldValue(std::string_view text);
uint32_t HexFieldValue(std::u16string_view text);
int HexTextToInt(QStringView text);

// The characters from 1-based position `position` on, at most `length` of
// them, cut short by the end of `line` (empty when the line is shorter).
template <typename Char>
std::basic_string_view<Char> LineField(std::basic_string_view<Char> line, size_t position, size_t length) {
    if (position == 0 || position - 1 >= line.size()) return {};
    return line.substr(position - 1, length);
}

namespace detail {
template <typename Char, typename F>
void ForEachLine(std::basic_string_view<Char> text, F& f) {
    size_t begin = 0;
    const size_t size = text.size();
    while (begin < size) {
        size_t end = begin;
        while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
        if (!f(text.substr(begin, end - begin))) return;
        if (end < size && text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ++end;
        begin = end + 1;
    }
}
}  // namespace detail

// Calls `f(line)` for every line of `text`: lines end at CR LF, LF or a lone
// CR; a break at the very end starts no further line; a byte-order mark at
// the start is dropped. Stops early when `f` returns false.
template <typename F>
void ForEachTextLine(std::string_view text, F&& f) {
    if (text.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3)) text.remove_prefix(3);
    detail::ForEachLine(text, f);
}
template <typename F>
void ForEachTextLine(std::u16string_view text, F&& f) {
    if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
    detail::ForEachLine(text, f);
}

// Where records land: byte i of `buffer` holds address `start` + i, and the
// addresses `start`..`end` form the user area.
struct RecordArea {
    uint32_t start = 0;
    uint32_t end = 0;
    uint8_t* buffer = nullptr;
    size_t size = 0;
};

// Addresses outside the user area whose bits 8 to 19 are all set are skipped
// without complaint (the band of vectors and option bytes that program files
// carry beside the program itself).
inline constexpr uint32_t kIgnoredBandMask = 0x000FFF00;

enum class Placement { Written, Ignored, OutOfRange };

// Places `count` bytes at `address`: inside the user area they are written
// (when all of them fit inside both the user area and the buffer; a record
// that runs past either end is out of range and nothing of it is written);
// outside it the ignored band is skipped and everything else is out of range.
Placement PlaceRecord(const RecordArea& area, uint32_t address, const uint8_t* data, size_t count);

// What a parse did.
struct RecordParseResult {
    bool checksumsOk = true;  // false after any record with a bad checksum
    bool outOfRange = false;  // stopped at a record outside the user area
    uint64_t placed = 0;      // data bytes written into the buffer
    uint32_t first = 0;       // lowest and highest address written (when placed > 0)
    uint32_t last = 0;
    bool ok() const { return checksumsOk && !outOfRange; }
};

// What both parsers share: the area, the result, and feeding lines of bytes
// (a file) or of UTF-16 units (a list of strings); record fields read each
// character by its low byte. Feed returns false when the parse must stop (a
// record out of range).
template <typename Format>
class RecordParser {
public:
    explicit RecordParser(const RecordArea& area) : area_(area) {}
    bool Feed(std::string_view line) { return static_cast<Format*>(this)->FeedLine(line); }
    bool Feed(std::u16string_view line) { return static_cast<Format*>(this)->FeedLine(line); }
    const RecordParseResult& Result() const { return result_; }

protected:
    void ChecksumFailed() { result_.checksumsOk = false; }
    // Places a checked record's data; false when the parse must stop.
    bool Place(uint32_t address, const uint8_t* data, size_t count) {
        switch (PlaceRecord(area_, address, data, count)) {
        case Placement::Written:
            Written(address, count);
            return true;
        case Placement::Ignored:
            return true;
        case Placement::OutOfRange:
            break;
        }
        result_.outOfRange = true;
        return false;
    }

private:
    void Written(uint32_t address, size_t count) {
        if (count == 0) return;
        // A written record lies inside the user area: no address wraps.
        const uint32_t last = address + static_cast<uint32_t>(count - 1);
        if (result_.placed == 0 || address < result_.first) result_.first = address;
        if (result_.placed == 0 || last > result_.last) result_.last = last;
        result_.placed += count;
    }

    RecordArea area_;
    RecordParseResult result_;
};

// Intel HEX: data records (00) with up to 128 bytes, extended segment (02)
// and extended linear (04) address records. A data record's target is
// linear base + segment base + record address, modulo 2^32; an 04 record
// clears the segment base, an 02 record the linear base. Empty and
// blank-only lines, end-of-file (01), start-address (03, 05) records and
// records of more than 128 bytes are skipped. The first character of a
// line is not examined.
class IntelHexParser : public RecordParser<IntelHexParser> {
public:
    using RecordParser::RecordParser;

private:
    friend class RecordParser<IntelHexParser>;
    template <typename Char>
    bool FeedLine(std::basic_string_view<Char> line);
    uint32_t segmentBase_ = 0;
    uint32_t linearBase_ = 0;
};

// Motorola S-records: only lines that begin with exactly "S2" (24-bit
// address) or "S3" (32-bit address) are read; every other line is skipped.
// The sum of count, address, data and checksum bytes must be 0xFF.
class SRecordParser : public RecordParser<SRecordParser> {
public:
    using RecordParser::RecordParser;

private:
    friend class RecordParser<SRecordParser>;
    template <typename Char>
    bool FeedLine(std::basic_string_view<Char> line);
};

}  // namespace qm9
