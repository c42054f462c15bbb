// Program-file records without files: hexadecimal fields, line splitting,
// placement by address and the two record parsers, on hand-made records.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include <QString>

#include "image/ProgramRecords.h"

using namespace qm9;

namespace {

std::string Hex2(uint32_t b) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(b >> 4) & 0xF], digits[b & 0xF]};
}

// An Intel HEX record with its checksum (the two's complement of the sum).
std::string HexRecord(uint32_t type, uint32_t address, const std::vector<uint8_t>& data) {
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + Hex2(static_cast<uint32_t>(data.size())) + Hex2(address >> 8) + Hex2(address) + Hex2(type);
    for (uint8_t b : data) {
        line += Hex2(b);
        sum += b;
    }
    return line + Hex2((256 - (sum & 0xFF)) & 0xFF);
}

std::string Linear(uint32_t upper) { return HexRecord(0x04, 0, {uint8_t(upper >> 8), uint8_t(upper)}); }
std::string Segment(uint32_t segment) { return HexRecord(0x02, 0, {uint8_t(segment >> 8), uint8_t(segment)}); }

// An S2 or S3 record with its checksum (the one's complement of the sum).
std::string SRecord(char kind, uint32_t address, const std::vector<uint8_t>& data) {
    const int addressBytes = kind == '2' ? 3 : kind == '3' ? 4 : 2;
    const uint32_t count = static_cast<uint32_t>(data.size()) + addressBytes + 1;
    std::string line = std::string("S") + kind + Hex2(count);
    uint32_t sum = count;
    for (int i = addressBytes - 1; i >= 0; --i) {
        line += Hex2(address >> (8 * i));
        sum += (address >> (8 * i)) & 0xFF;
    }
    for (uint8_t b : data) {
        line += Hex2(b);
        sum += b;
    }
    return line + Hex2(~sum & 0xFF);
}

std::string Lower(std::string line) {
    for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return line;
}

std::string BreakChecksum(std::string line) {
    line.back() = line.back() == '0' ? '1' : '0';
    return line;
}

std::vector<uint8_t> Bytes(int count, uint8_t first) {
    std::vector<uint8_t> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
    return data;
}

// The RX231's 256 KB user area filled with 0xEE (which no test record
// carries), with a guard zone behind the buffer that no placement may touch.
struct Rx231Area {
    static constexpr size_t kSize = 0x40000;
    static constexpr size_t kGuard = 512;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kSize + kGuard, 0xEE);
    RecordArea area() { return RecordArea{0xFFFC0000, 0xFFFFFFFF, memory.data(), kSize}; }
    uint8_t at(uint32_t address) const { return memory[address - 0xFFFC0000u]; }
    bool guardIntact() const {
        for (size_t i = kSize; i < memory.size(); ++i)
            if (memory[i] != 0xEE) return false;
        return true;
    }
    size_t touched() const {
        size_t n = 0;
        for (size_t i = 0; i < kSize; ++i) n += memory[i] != 0xEE;
        return n;
    }
};

template <typename Parser>
RecordParseResult FeedAll(Parser& parser, const std::vector<std::string>& lines, size_t* fed = nullptr) {
    size_t n = 0;
    for (const std::string& line : lines) {
        ++n;
        if (!parser.Feed(line)) break;
    }
    if (fed) *fed = n;
    return parser.Result();
}

// A parse of `lines`: its outcome, the bytes it placed, and where the
// first data byte 0x40 landed (0: nowhere to look).
struct ParseCase {
    const char* name;
    std::vector<std::string> lines;
    bool ok;
    bool outOfRange;
    uint64_t placed = 0;
    uint32_t firstByteAt = 0;
};

template <typename Parser>
void ExpectParses(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rx231Area a;
        Parser parser(a.area());
        const RecordParseResult r = FeedAll(parser, c.lines);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.outOfRange, c.outOfRange);
        EXPECT_EQ(r.placed, c.placed);
        EXPECT_EQ(a.touched(), c.placed);
        if (c.firstByteAt) {
            EXPECT_EQ(a.at(c.firstByteAt), 0x40);
        }
        EXPECT_TRUE(a.guardIntact());
    }
}

}  // namespace

TEST(HexTextToInt, ReadsEveryCharacterWithItsWeight) {
    struct Case {
        QString text;
        int value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"7F", 0x7F},
        {"ff", 0xFF},
        {"FfFf", 0xFFFF},
        {"1G", 0x10},  // a non-digit adds nothing but still counts as a place
        {"G1", 0x01},
        {" 1 ", 0x10},
        {":1", 0x01},
        {"FFFFFFFF", -1},           // 32 bits, as an int
        {"123456789", 0x23456789},  // a ninth digit falls off the top
        {"100000000", 0},
        {QString(QChar(0x0141)), 0xA},       // only the low byte counts: 0x41 'A'
        {QString(QChar(0x3046)) + "0", 0xF0},  // 0x46 'F'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(HexTextToInt(c.text), c.value);
        const QByteArray low = c.text.toLatin1();
        if (c.text == QString::fromLatin1(low)) {
            EXPECT_EQ(HexFieldValue(std::string_view(low.constData(), size_t(low.size()))), uint32_t(c.value));
        }
    }
}

TEST(LineField, CutShortByTheEndOfTheLine) {
    const std::string_view line = ":10FF";
    EXPECT_EQ(LineField(line, 2, 2), "10");
    EXPECT_EQ(LineField(line, 4, 4), "FF");
    EXPECT_EQ(LineField(line, 6, 2), "");
    EXPECT_EQ(LineField(line, 60, 2), "");
    EXPECT_EQ(LineField(std::string_view(), 1, 2), "");
}

TEST(ForEachTextLine, SplitsAtEveryLineBreakForm) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"\xEF\xBB\xBF" "a\n", {"a"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        ForEachTextLine(c.text, [&](std::string_view line) {
            seen.emplace_back(line);
            return true;
        });
        EXPECT_EQ(seen, c.lines) << "text: " << testing::PrintToString(c.text);
    }
    std::vector<std::u16string> wide;
    ForEachTextLine(std::u16string_view(u"\uFEFFa\r\nb"), [&](std::u16string_view line) {
        wide.emplace_back(line);
        return true;
    });
    EXPECT_EQ(wide, (std::vector<std::u16string>{u"a", u"b"}));
    int calls = 0;
    ForEachTextLine(std::string_view("a\nb\nc"), [&](std::string_view) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST(PlaceRecord, InsideTheAreaIgnoredBandOrOutOfRange) {
    struct Case {
        uint32_t address;
        size_t count;
        Placement placement;
    } cases[] = {
        {0xFFFC0000, 16, Placement::Written},
        {0xFFFFFFF0, 16, Placement::Written},     // ends on the last byte
        {0xFFFFFFFF, 1, Placement::Written},
        {0xFFFFFFF8, 16, Placement::OutOfRange},  // runs past the end
        {0xFFFFFFFF, 2, Placement::OutOfRange},
        {0xFFFBFFFF, 1, Placement::OutOfRange},   // one below the area
        {0x000FFF00, 16, Placement::Ignored},     // bits 8..19 all set
        {0x000FFFF0, 16, Placement::Ignored},
        {0x7FFFFF00, 16, Placement::Ignored},
        {0x000FFE00, 16, Placement::OutOfRange},
        {0x000FF000, 16, Placement::OutOfRange},
        {0x00000000, 0, Placement::OutOfRange},   // an empty record still has an address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " +" << std::dec << c.count);
        Rx231Area a;
        const std::vector<uint8_t> data = Bytes(int(c.count), 1);
        EXPECT_EQ(PlaceRecord(a.area(), c.address, data.data(), c.count), c.placement);
        EXPECT_EQ(a.touched(), c.placement == Placement::Written ? c.count : 0u);
        EXPECT_TRUE(a.guardIntact());
    }
}

TEST(PlaceRecord, BufferAndAreaOfDifferentSizes) {
    const std::vector<uint8_t> data = Bytes(16, 1);
    // After a switch to a bigger ROM the buffer keeps its size: the area's
    // upper part has no bytes behind it.
    std::vector<uint8_t> memory(0x140, 0xEE);
    const RecordArea shortBuffer{0xFFFFFF00, 0xFFFFFFFF, memory.data(), 0x80};
    EXPECT_EQ(PlaceRecord(shortBuffer, 0xFFFFFF70, data.data(), 16), Placement::Written);
    EXPECT_EQ(PlaceRecord(shortBuffer, 0xFFFFFF78, data.data(), 16), Placement::OutOfRange);
    EXPECT_EQ(PlaceRecord(shortBuffer, 0xFFFFFF80, data.data(), 16), Placement::OutOfRange);
    EXPECT_EQ(PlaceRecord(shortBuffer, 0xFFFFFFF0, data.data(), 0), Placement::Written);
    for (size_t i = 0x80; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xEE) << i;

    // After a switch to a smaller ROM the buffer is longer than the area:
    // data past the area's last address (0xFFFFFFFF) are still refused.
    std::fill(memory.begin(), memory.end(), 0xEE);
    const RecordArea longBuffer{0xFFFFFF80, 0xFFFFFFFF, memory.data(), 0x100};
    EXPECT_EQ(PlaceRecord(longBuffer, 0xFFFFFFF0, data.data(), 16), Placement::Written);
    EXPECT_EQ(PlaceRecord(longBuffer, 0xFFFFFFF8, data.data(), 16), Placement::OutOfRange);
    for (size_t i = 0x80; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xEE) << i;
}

TEST(IntelHexParser, LinearAndSegmentBases) {
    ExpectParses<IntelHexParser>({
        {"linear base", {Linear(0xFFFC), HexRecord(0, 0x0010, Bytes(4, 0x40))}, true, false, 4, 0xFFFC0010},
        {"linear base at the top", {Linear(0xFFFF), HexRecord(0, 0xFFFC, Bytes(4, 0x40))}, true, false, 4, 0xFFFFFFFC},
        {"an 04 clears the segment base",
         {Segment(0x1000), Linear(0xFFFC), HexRecord(0, 0x0010, Bytes(4, 0x40))}, true, false, 4, 0xFFFC0010},
        {"an 02 clears the linear base: band skipped",
         {Linear(0xFFFC), Segment(0xF000), HexRecord(0, 0xFF00, Bytes(4, 0x40))}, true, false, 0, 0},
        {"an 02 clears the linear base: below the area",
         {Linear(0xFFFC), Segment(0x1000), HexRecord(0, 0x0000, Bytes(4, 0x40))}, false, true, 0, 0},
        {"segment only: 20-bit addresses are below the area",
         {Segment(0xFFFF), HexRecord(0, 0xFFF0, Bytes(4, 0x40))}, false, true, 0, 0},
        {"no base at all", {HexRecord(0, 0x1000, Bytes(4, 0x40))}, false, true, 0, 0},
        {"an 04 with a bad checksum keeps the old base",
         {Linear(0xFFFC), BreakChecksum(Linear(0xFFFD)), HexRecord(0, 0x0010, Bytes(4, 0x40))}, false, false, 4,
         0xFFFC0010},
        {"lower-case digits", {Lower(Linear(0xFFFC)), Lower(HexRecord(0, 0x0010, Bytes(4, 0x40)))}, true, false, 4,
         0xFFFC0010},
    });
}

TEST(IntelHexParser, SkipsBlankLinesOtherTypesAndLongRecords) {
    const std::string longRecord = HexRecord(0, 0x1000, Bytes(129, 0));  // out of range if it were read
    ExpectParses<IntelHexParser>({
        {"blank lines", {"", "   ", "\t", " \t "}, true, false},
        {"a lone colon is a record, of the wrong length", {":"}, false, false},
        {"end of file, start addresses, these even with bad checksums",
         {":00000001FF", ":0400000300001000E8", ":04000005FFFC0000FD"}, true, false},
        {"an end-of-file record with a bad checksum", {":00000001FE"}, false, false},
        {"129 data bytes", {longRecord}, true, false},
        {"255 data bytes", {HexRecord(0, 0x1000, Bytes(255, 0))}, true, false},
        {"128 data bytes are read", {HexRecord(0, 0x1000, Bytes(128, 0))}, false, true},
        {"a long 02 record is skipped too", {HexRecord(2, 0, Bytes(129, 0))}, true, false},
        {"a bad checksum does not stop the parse",
         {BreakChecksum(HexRecord(0, 0x1000, {1})), HexRecord(0, 0x2000, {1})}, false, true},
        {"a bad data checksum alone fails without a range error",
         {Linear(0xFFFC), BreakChecksum(HexRecord(0, 0x0000, {1}))}, false, false},
    });
}

// Faults of a file's structure end the parse at their line: a line longer
// or shorter than its byte count says, a count record at odds with the data
// records, two records with different data at one address; a file of Intel
// HEX records without its end-of-file record. The same byte twice at one
// address is no fault and counts once.
TEST(RecordParsers, FaultsOfAFilesStructureNameTheirLine) {
    const std::string record = HexRecord(0, 0x0010, Bytes(4, 0x40));
    const std::string eof = ":00000001FF";
    struct Case {
        const char* name;
        bool motorola;
        std::vector<std::string> lines;
        RecordFault fault;
        size_t line;       // 0: the file as a whole
        uint64_t placed;   // when there is no fault
        uint32_t address = 0;  // Conflict: the address named
    };
    const Case cases[] = {
        {"Intel HEX, whole", false, {Linear(0xFFFC), record, eof}, RecordFault::None, 0, 4},
        {"two characters too many", false, {Linear(0xFFFC), record + "00", eof}, RecordFault::LineLength, 2, 0},
        {"a data byte missing", false, {Linear(0xFFFC), record.substr(0, record.size() - 4) + record.substr(record.size() - 2), eof},
         RecordFault::LineLength, 2, 0},
        {"blanks after a record are no characters of it", false, {Linear(0xFFFC), record + " 	", eof}, RecordFault::None, 0, 4},
        {"no end-of-file record", false, {Linear(0xFFFC), record}, RecordFault::NoEndOfFile, 0, 0},
        {"nothing but blank lines needs none", false, {"", "  "}, RecordFault::None, 0, 0},
        {"the same bytes twice", false, {Linear(0xFFFC), record, record, eof}, RecordFault::None, 0, 4},
        {"other bytes at one address", false,
         {Linear(0xFFFC), record, HexRecord(0, 0x0012, {0x40, 0x41}), eof}, RecordFault::Conflict, 3, 0, 0xFFFC0012},
        {"S-records, count record that agrees", true,
         {SRecord('3', 0xFFFC0010, Bytes(4, 0x40)), SRecord('3', 0xFFFC0020, Bytes(4, 0x40)), "S5030002FA"},
         RecordFault::None, 0, 8},
        {"a count record one short", true,
         {SRecord('3', 0xFFFC0010, Bytes(4, 0x40)), SRecord('3', 0xFFFC0020, Bytes(4, 0x40)), "S5030001FB"},
         RecordFault::CountMismatch, 3, 0},
        {"files joined: each count record counts its own part", true,
         {SRecord('3', 0xFFFC0010, Bytes(4, 0x40)), "S5030001FB", SRecord('3', 0xFFFC0020, Bytes(4, 0x40)), "S5030001FB"},
         RecordFault::None, 0, 8},
        {"S6, 24 bits", true, {SRecord('3', 0xFFFC0010, Bytes(4, 0x40)), "S604000001FA"}, RecordFault::None, 0, 4},
        {"S-records, other bytes at one address", true,
         {SRecord('3', 0xFFFC0010, Bytes(4, 0x40)), SRecord('3', 0xFFFC0010, Bytes(1, 0x41))}, RecordFault::Conflict, 2, 0,
         0xFFFC0010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rx231Area a;
        RecordParseResult r;
        if (c.motorola) {
            SRecordParser parser(a.area());
            FeedAll(parser, c.lines);
            parser.Finish();
            r = parser.Result();
        } else {
            IntelHexParser parser(a.area());
            FeedAll(parser, c.lines);
            parser.Finish();
            r = parser.Result();
        }
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.faultLine, c.line);
        EXPECT_EQ(r.ok(), c.fault == RecordFault::None);
        if (c.fault == RecordFault::None) {
            EXPECT_EQ(r.placed, c.placed);
        }
        if (c.fault == RecordFault::Conflict) {
            EXPECT_EQ(r.conflictAddress, c.address);
        }
        EXPECT_TRUE(a.guardIntact());
    }
}

// An S-record file is vouched for at its end by a termination record or by
// a count record that agrees; otherwise it may be cut short.
TEST(SRecordParser, AFileWithNothingAtItsEndMayBeCutShort) {
    const std::string data = SRecord('3', 0xFFFC0010, Bytes(4, 0x40));
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool unterminated;
    } cases[] = {
        {"S7", {data, "S70500000000FA"}, false},
        {"S5 at the end", {data, "S5030001FB"}, false},
        {"S5, then more data", {data, "S5030001FB", data}, true},
        {"nothing", {data}, true},
    };
    for (const auto& c : cases) {
        Rx231Area a;
        SRecordParser parser(a.area());
        FeedAll(parser, c.lines);
        parser.Finish();
        EXPECT_TRUE(parser.Result().ok()) << c.name;
        EXPECT_EQ(parser.Result().unterminated, c.unterminated) << c.name;
    }
}

TEST(IntelHexParser, StopsAtTheFirstRecordOutOfRange) {
    Rx231Area a;
    IntelHexParser parser(a.area());
    size_t fed = 0;
    const std::vector<std::string> lines = {
        Linear(0xFFFC), HexRecord(0, 0, Bytes(16, 1)),  // placed
        Linear(0x0000), HexRecord(0, 0x1000, {1}),      // out of range: the parse stops here
        Linear(0xFFFC), HexRecord(0, 0x100, {7}),       // never read
    };
    const RecordParseResult r = FeedAll(parser, lines, &fed);
    EXPECT_EQ(fed, 4u);
    EXPECT_TRUE(r.outOfRange);
    EXPECT_EQ(r.placed, 16u);
    EXPECT_EQ(a.at(0xFFFC0100), 0xEE);
}

TEST(IntelHexParser, RecordRunningPastTheTopIsRefusedWhole) {
    Rx231Area a;
    IntelHexParser parser(a.area());
    const RecordParseResult r = FeedAll(parser, {Linear(0xFFFF), HexRecord(0, 0xFFF8, Bytes(16, 0x40))});
    EXPECT_TRUE(r.outOfRange);
    EXPECT_EQ(a.touched(), 0u);
    EXPECT_TRUE(a.guardIntact());
}

TEST(SRecordParser, ReadsOnlyUpperCaseS2AndS3) {
    ExpectParses<SRecordParser>({
        {"S3 inside the area", {SRecord('3', 0xFFFC0010, Bytes(4, 0x40))}, true, false, 4},
        {"S3 with 250 data bytes", {SRecord('3', 0xFFFC0000, Bytes(250, 0xEF))}, true, false, 250},
        {"S3 lower-case digits", {"S3" + Lower(SRecord('3', 0xFFFC0010, Bytes(4, 0x40))).substr(2)}, true, false, 4},
        {"S2 below the area", {SRecord('2', 0x001000, Bytes(4, 0))}, false, true, 0},
        {"S2 in the band", {SRecord('2', 0x0FFF00, Bytes(4, 0))}, true, false, 0},
        {"S1, s3, S5, S7, S9 and others",
         {SRecord('1', 0x1000, Bytes(4, 0)), "s" + SRecord('3', 0x1000, Bytes(4, 0)).substr(1), "S5030002FA",
          "S70500000000FA", "S9030000FC", "S0", "", "S"},
         true, false, 0},
        {"bad checksum", {BreakChecksum(SRecord('3', 0xFFFC0010, Bytes(4, 0x40)))}, false, false, 0},
        {"bad checksum, then out of range",
         {BreakChecksum(SRecord('3', 0xFFFC0010, Bytes(4, 0x40))), SRecord('3', 0x1000, {1})}, false, true, 0},
        {"count too small for any data", {"S303FFFC0001"}, true, false, 0},
        {"S3 running past the top", {SRecord('3', 0xFFFFFFF8, Bytes(16, 0))}, false, true, 0},
    });
}
