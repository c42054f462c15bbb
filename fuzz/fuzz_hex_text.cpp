// HexTextToInt and the record fields' hexadecimal reading: every spelling of
// the same text gives the value of the plain rule (from the last character
// to the first, weight times 16 per character, non-digits add nothing).

#include "fuzz/FuzzSupport.h"
#include "image/ProgramRecords.h"

using namespace qm9;
using namespace qm9::fuzz;

namespace {

uint32_t PlainRule(const std::u16string& text) {
    uint32_t value = 0, weight = 1;
    for (size_t i = text.size(); i-- > 0;) {
        const unsigned c = text[i] & 0xFF;  // only the low byte counts
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        value += digit * weight;
        weight *= 16;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as 8-bit text, and pairs of bytes as UTF-16 units.
    const std::string_view narrow(reinterpret_cast<const char*>(data), size);
    std::u16string widened(narrow.begin(), narrow.end());
    for (char16_t& u : widened) u = static_cast<unsigned char>(u);
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    const uint32_t expected = PlainRule(widened);
    QM9_FUZZ_CHECK(HexFieldValue(narrow) == expected);
    QM9_FUZZ_CHECK(HexFieldValue(std::u16string_view(widened)) == expected);

    // Raw units, unpaired surrogates included (no decoding).
    const QString text(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
    const uint32_t unitsValue = PlainRule(units);
    QM9_FUZZ_CHECK(HexFieldValue(std::u16string_view(units)) == unitsValue);
    QM9_FUZZ_CHECK(static_cast<uint32_t>(HexTextToInt(QStringView(text))) == unitsValue);
    return 0;
}
