// The Intel HEX and S-record parsers on any text: records land only inside
// the buffer, a parse of bytes and a parse of the same text as UTF-16 units
// agree, and the line parsers give an image of the whole area or a wipe, as
// they say.
//
// Input: format byte (bit 0: 0 Intel HEX, 1 S-records; bit 1: also through
// the line parsers), area selector, then the file's text.

#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "image/ProgramFile.h"
#include "image/ProgramRecords.h"

using namespace qm9;
using namespace qm9::fuzz;

namespace {

// Areas of several shapes; each buffer is allocated to its exact size so a
// write past it is caught.
struct AreaShape {
    uint32_t start;
    uint32_t end;
    size_t size;
};
const AreaShape kShapes[] = {
    {0xFFFFFF00u, 0xFFFFFFFFu, 256},   // at the top of the address space
    {0x00000000u, 0x000003FFu, 1024},  // at its bottom
    {0x00001000u, 0x000010FFu, 100},   // a buffer shorter than the area
    {0xFFFC0000u, 0xFFFFFFFFu, 4096},  // the user area of the RX231, cut short
};

template <typename Parser>
void ParseBoth(const std::string_view text, const AreaShape& shape) {
    std::vector<uint8_t> narrowBuffer(shape.size, 0xA5), wideBuffer(shape.size, 0xA5);
    Parser narrow(RecordArea{shape.start, shape.end, narrowBuffer.data(), narrowBuffer.size()});
    Parser wide(RecordArea{shape.start, shape.end, wideBuffer.data(), wideBuffer.size()});
    bool narrowGoesOn = true, wideGoesOn = true;
    ForEachTextLine(text, [&](std::string_view line) {
        std::u16string units(line.size(), u'\0');
        for (size_t i = 0; i < line.size(); ++i) units[i] = static_cast<unsigned char>(line[i]);
        narrowGoesOn = narrow.Feed(line);
        wideGoesOn = wide.Feed(std::u16string_view(units));
        QM9_FUZZ_CHECK(narrowGoesOn == wideGoesOn);
        return narrowGoesOn;
    });
    narrow.Finish();
    wide.Finish();
    const RecordParseResult& a = narrow.Result();
    const RecordParseResult& b = wide.Result();
    QM9_FUZZ_CHECK(a.checksumsOk == b.checksumsOk && a.outOfRange == b.outOfRange && a.placed == b.placed);
    QM9_FUZZ_CHECK(a.fault == b.fault && a.faultLine == b.faultLine && a.unterminated == b.unterminated);
    QM9_FUZZ_CHECK(narrowBuffer == wideBuffer);
    // Only a record out of range or a fault of the file stops the parse.
    const bool stopped = a.outOfRange || (a.fault != RecordFault::None && a.fault != RecordFault::NoEndOfFile);
    QM9_FUZZ_CHECK(stopped == !narrowGoesOn);
    // Each address is counted once: never more than the buffer holds.
    QM9_FUZZ_CHECK(a.placed <= shape.size);
}

// The RX231's user area, and an image of it that Intel HEX records overlay.
const UserArea kArea{0xFFFC0000u, 0xFFFFFFFFu};
const FirmwareImage& Under() {
    static const FirmwareImage& under = *new FirmwareImage(kArea, std::vector<uint8_t>(kArea.size(), 0x5A), {});
    return under;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t format = in.byte();
    const AreaShape& shape = kShapes[in.byte() % 4];
    const std::vector<uint8_t> bytes = in.rest();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    const bool motorola = format & 1;
    // (A record cut short still places its bytes: missing digits read as 0.)
    if (motorola) {
        ParseBoth<SRecordParser>(text, shape);
    } else {
        ParseBoth<IntelHexParser>(text, shape);
    }

    if (format & 2) {
        // The line parsers on the same lines.
        QStringList lines;
        ForEachTextLine(text, [&](std::string_view line) {
            lines.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
            return true;
        });
        const ImageLoad load = motorola ? ParseMotLines(lines, kArea) : ParseHexLines(lines, kArea, &Under());
        QM9_FUZZ_CHECK(load.image.has_value() != load.wipedWith.has_value());
        if (load.image) {
            // An image of the whole area, no byte more or less.
            QM9_FUZZ_CHECK(load.image->area() == kArea);
            QM9_FUZZ_CHECK(load.image->bytes().size() == kArea.size());
        } else {
            // A failed parse leaves the area wiped and no image.
            QM9_FUZZ_CHECK(*load.wipedWith == (motorola ? 0xFF : 0x00));
            QM9_FUZZ_CHECK(load.logLines.isEmpty());
        }
    }
    return 0;
}
