#pragma once
// Program-file records without I/O: hexadecimal fields, line splitting, and
// the Intel HEX and Motorola S-record parsers that place record data into a
// byte buffer laid out by address. The loaders (ProgramFile.cpp)
// add the file reading, the messages, the log and the buffer wipe.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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
// With `data` null nothing is written: the placement alone is told.
Placement PlaceRecord(const RecordArea& area, uint32_t address, const uint8_t* data, size_t count);

// Faults of a file's structure (beside checksums and the range): each
// ends the parse at the line that shows it.
enum class RecordFault {
    None,
    LineLength,     // Intel HEX: the line's length disagrees with its byte count
    NoEndOfFile,    // Intel HEX: records without the end-of-file record (a file cut short)
    CountMismatch,  // S-records: a count record (S5/S6) disagrees with the data records
    Conflict,       // two records write different data at one address
};

// What a parse did.
struct RecordParseResult {
    bool checksumsOk = true;  // false after any record with a bad checksum
    bool outOfRange = false;  // stopped at a record outside the user area
    RecordFault fault = RecordFault::None;
    size_t faultLine = 0;           // 1-based line of the range stop or the fault
    uint32_t conflictAddress = 0;   // Conflict: the first address written twice
    uint64_t countSays = 0;         // CountMismatch: the count record's number ...
    uint64_t countSeen = 0;         // ... and the data records it counts
    bool unterminated = false;      // S-records: no termination record (S7/S8/S9) vouches for the end
    uint64_t placed = 0;      // addresses written in the buffer, each once
    uint32_t first = 0;       // lowest and highest address written (when placed > 0)
    uint32_t last = 0;
    bool ok() const { return checksumsOk && !outOfRange && fault == RecordFault::None; }
};

// What both parsers share: the area, the result, and feeding lines of bytes
// (a file) or of UTF-16 units (a list of strings); record fields read each
// character by its low byte. Feed returns false when the parse must stop (a
// record out of range, a fault of the file's structure); Finish checks what
// only the whole file can tell, after its last line.
template <typename Format>
class RecordParser {
public:
    explicit RecordParser(const RecordArea& area) : area_(area), written_(area.size, false) {}
    bool Feed(std::string_view line) { return ++line_, static_cast<Format*>(this)->FeedLine(line); }
    bool Feed(std::u16string_view line) { return ++line_, static_cast<Format*>(this)->FeedLine(line); }
    void Finish() {
        if (result_.ok()) static_cast<Format*>(this)->FinishFile();
    }
    const RecordParseResult& Result() const { return result_; }

protected:
    void ChecksumFailed() { result_.checksumsOk = false; }
    // Ends the parse with `fault` at the current line; returns false.
    bool Fault(RecordFault fault) {
        result_.fault = fault;
        result_.faultLine = line_;
        return false;
    }
    size_t Line() const { return line_; }
    RecordParseResult& MutableResult() { return result_; }
    // Places a checked record's data; false when the parse must stop. An
    // address written before keeps its byte only when the new one is the
    // same: a file that says two things about one address is refused.
    bool Place(uint32_t address, const uint8_t* data, size_t count) {
        switch (PlaceRecord(area_, address, nullptr, count)) {
        case Placement::Written:
            break;
        case Placement::Ignored:
            return true;
        case Placement::OutOfRange:
            result_.outOfRange = true;
            result_.faultLine = line_;
            return false;
        }
        const size_t index = address - area_.start;
        for (size_t i = 0; i < count; ++i)
            if (written_[index + i] && area_.buffer[index + i] != data[i]) {
                result_.conflictAddress = address + static_cast<uint32_t>(i);
                return Fault(RecordFault::Conflict);
            }
        for (size_t i = 0; i < count; ++i) {
            area_.buffer[index + i] = data[i];
            if (written_[index + i]) continue;
            written_[index + i] = true;
            Written(address + static_cast<uint32_t>(i));
        }
        return true;
    }

private:
    void Written(uint32_t address) {
        if (result_.placed == 0 || address < result_.first) result_.first = address;
        if (result_.placed == 0 || address > result_.last) result_.last = address;
        ++result_.placed;
    }

    RecordArea area_;
    std::vector<bool> written_;  // by buffer index: written by a record of this file
    size_t line_ = 0;
    RecordParseResult result_;
};

// Intel HEX: data records (00) with up to 128 bytes, extended segment (02)
// and extended linear (04) address records. A data record's target is
// linear base + segment base + record address, modulo 2^32; an 04 record
// clears the segment base, an 02 record the linear base. Empty and
// blank-only lines, start-address (03, 05) records and records of more
// than 128 bytes are skipped. The first character of a line is not
// examined. A record line is exactly as long as its byte count says
// (11 + 2n characters, blanks after it aside), and a file with records ends
// with an end-of-file record (01): a file without one may be cut short.
class IntelHexParser : public RecordParser<IntelHexParser> {
public:
    using RecordParser::RecordParser;

private:
    friend class RecordParser<IntelHexParser>;
    template <typename Char>
    bool FeedLine(std::basic_string_view<Char> line);
    void FinishFile();
    uint32_t segmentBase_ = 0;
    uint32_t linearBase_ = 0;
    bool records_ = false;    // a record line was read
    bool endOfFile_ = false;  // a sound end-of-file record was read
};

// Motorola S-records: only lines that begin with exactly "S2" (24-bit
// address) or "S3" (32-bit address) place data; every other line is
// skipped, but for the count records S5/S6, which must agree with the data
// records (S1, S2, S3, in either case) before them, counted from the start
// of the file or from the count record before (files joined together carry
// one each). The sum of count, address, data and checksum bytes must be
// 0xFF. A file that ends neither with a termination record (S7, S8, S9) nor
// with a count record that agrees is marked `unterminated`: it may be cut
// short.
class SRecordParser : public RecordParser<SRecordParser> {
public:
    using RecordParser::RecordParser;

private:
    friend class RecordParser<SRecordParser>;
    template <typename Char>
    bool FeedLine(std::basic_string_view<Char> line);
    void FinishFile();
    uint64_t dataRecords_ = 0;       // since the start of the file
    uint64_t sinceCount_ = 0;        // since the last count record
    bool terminated_ = false;        // a termination record was read
    bool endsWithCount_ = false;     // the last record read was a count record that agrees
};

}  // namespace qm9
