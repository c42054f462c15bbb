// The Intel HEX and S-record parsers on any text: records land only inside
// the buffer, a parse of bytes and a parse of the same text as UTF-16 units
// agree, and the controller's loaders wipe and flag the image as they say.
//
// Input: format byte (bit 0: 0 Intel HEX, 1 S-records; bit 1: also through
// the controller's line parsers), area selector, then the file's text.

#include <cstring>

#include "fuzz/FuzzSupport.h"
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
    const RecordParseResult& a = narrow.Result();
    const RecordParseResult& b = wide.Result();
    QM9_FUZZ_CHECK(a.checksumsOk == b.checksumsOk && a.outOfRange == b.outOfRange && a.placed == b.placed);
    QM9_FUZZ_CHECK(narrowBuffer == wideBuffer);
    QM9_FUZZ_CHECK(a.outOfRange == !narrowGoesOn);
}

struct World {
    NullHost host;
    MemoryLog log;
    std::unique_ptr<TFlashWrRXCont> c;
    World() { c = std::make_unique<TFlashWrRXCont>(&host, &log, UpdateSettings{}); }
};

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
        // The controller's line parsers on the same lines.
        static World& w = *new World;  // lives as long as the process
        TFlashWrRXCont& c = *w.c;
        QStringList lines;
        ForEachTextLine(text, [&](std::string_view line) {
            lines.append(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
            return true;
        });
        std::fill(c.ImageBuffer.begin(), c.ImageBuffer.end(), uint8_t{0x5A});
        c.ImageLoaded = true;
        const size_t before = c.ImageBuffer.size();
        const int ok = motorola ? c.ParseMotLines(lines) : c.ParseHexLines(lines);
        QM9_FUZZ_CHECK(c.ImageBuffer.size() == before);
        if (!ok) {
            // A failed parse leaves the whole buffer wiped and no image.
            const uint8_t wipe = motorola ? 0xFF : 0x00;
            QM9_FUZZ_CHECK(!c.ImageLoaded);
            QM9_FUZZ_CHECK(std::all_of(c.ImageBuffer.begin(), c.ImageBuffer.end(), [&](uint8_t b) { return b == wipe; }));
        }
    }
    return 0;
}
