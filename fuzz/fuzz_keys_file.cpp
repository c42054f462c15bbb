// The keys-file reader: any text gives either three well-formed keys or one
// clear message, and a message never repeats a key value it read.

#include "fuzz/FuzzSupport.h"

using namespace qm9;
using namespace qm9::fuzz;

namespace {

bool AllDigits(const std::array<uint8_t, 9>& v) {
    for (uint8_t b : v)
        if (b < '0' || b > '9') return false;
    return true;
}

bool AllPrintable(const std::array<uint8_t, 16>& v) {
    for (uint8_t b : v)
        if (b < 0x21 || b > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const KeysLoadResult r = ParseKeysText(text, QStringLiteral("keys.conf"));
    if (r.ok) {
        QM9_FUZZ_CHECK(r.error.isEmpty());
        QM9_FUZZ_CHECK(r.keys.loaded);
        QM9_FUZZ_CHECK(AllDigits(r.keys.ProgramModeCode));
        QM9_FUZZ_CHECK(AllPrintable(r.keys.FirstIdCode));
        QM9_FUZZ_CHECK(AllPrintable(r.keys.SecondIdCode));
        return 0;
    }
    QM9_FUZZ_CHECK(!r.error.isEmpty());
    QM9_FUZZ_CHECK(!r.keys.loaded);
    QM9_FUZZ_CHECK(r.error.startsWith(QStringLiteral("keys.conf")));

    // The message never depends on a key value the reader accepted: the
    // same text with other values of the same form gives the same message.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        const bool cr = line.endsWith('\r');
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray name = line.left(eq).trimmed();
        const qsizetype end = line.size() - (cr ? 1 : 0);
        const qsizetype n = end - eq - 1;
        const bool code = name == "ProgramModeCode" && n == 9;
        const bool id = (name == "FirstIdCode" || name == "SecondIdCode") && n == 16;
        if (!code && !id) continue;
        for (qsizetype i = eq + 1; i < end; ++i) {
            const uint8_t b = static_cast<uint8_t>(line[i]);
            if (code && b >= '0' && b <= '9') line[i] = static_cast<char>('0' + (b - '0' + 1) % 10);
            if (id && b >= 0x21 && b <= 0x7E) line[i] = static_cast<char>(b == 0x7E ? 0x21 : b + 1);
        }
    }
    const KeysLoadResult other = ParseKeysText(lines.join('\n'), QStringLiteral("keys.conf"));
    QM9_FUZZ_CHECK(!other.ok);
    if (other.error != r.error) Fail("the message depends on a key value");
    return 0;
}
