/*
 * Cuts each deployment key into short overlapping pieces, spells each piece as text and as a byte
 * dump, and searches output for them. FindTestSecret does this with the test keys and answers with
 * a label; SecretSpellings returns the pieces themselves, which are key material.
 */
#include "tests/support/SecretScan.h"

#include "app/ModuleSession.h"
#include "tests/support/TestPaths.h"

namespace qm9::test {

namespace {

struct Spelling {
    QString text;
    QString what;
};

// Every run of `window` bytes of the key, as text and as a dump.
void AddSpellings(std::vector<Spelling>& out, const uint8_t* key, int n, const char* name) {
    // The window slides by one byte, so a leak is found wherever it starts. A 12-byte key gives 12
    // - 8 + 1 = 5 text pieces and 7 dump pieces; a key shorter than the window is searched whole.
    const int textWindow = n < 8 ? n : 8;
    for (int i = 0; i + textWindow <= n; ++i)
        out.push_back({QString::fromLatin1(reinterpret_cast<const char*>(key + i), textWindow),
                       QStringLiteral("%1 as text").arg(QLatin1String(name))});
    const int dumpWindow = n < 6 ? n : 6;
    for (int i = 0; i + dumpWindow <= n; ++i)
        out.push_back({ByteDump(key + i, dumpWindow).trimmed(), QStringLiteral("%1 as a dump").arg(QLatin1String(name))});
}

std::vector<Spelling> SpellingsOf(const DeploymentKeys& keys) {
    std::vector<Spelling> out;
    AddSpellings(out, keys.ProgramModeCode.data(), static_cast<int>(keys.ProgramModeCode.size()), "ProgramModeCode");
    AddSpellings(out, keys.FirstIdCode.data(), static_cast<int>(keys.FirstIdCode.size()), "FirstIdCode");
    AddSpellings(out, keys.SecondIdCode.data(), static_cast<int>(keys.SecondIdCode.size()), "SecondIdCode");
    return out;
}

}  // namespace

QStringList SecretSpellings(const DeploymentKeys& keys) {
    QStringList out;
    for (const Spelling& s : SpellingsOf(keys)) out << s.text;
    return out;
}

QString FindTestSecret(const QString& text) {
    // Built on the first call and kept for the process, so later changes to the keys file are not
    // seen.
    static const std::vector<Spelling> spellings = SpellingsOf(LoadKeysFile(TestKeysFile()).keys);
    for (const Spelling& s : spellings)
        if (text.contains(s.text)) return s.what;
    return {};
}

}  // namespace qm9::test
