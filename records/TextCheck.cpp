/*
 * Checks names for characters that cannot be shown plainly, and makes arbitrary text printable on
 * one terminal line. The check refuses and names the first problem, with an empty result meaning
 * none; the terminal text is never refused, only escaped.
 */
#include "records/TextCheck.h"


namespace qm9::records {

QString NameProblem(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("empty");
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is joined and counts as one character, so positions and the length
        // limit are in code points, not UTF-16 units.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c))
            c = 0xFFFFFFFF;
        ++count;
        // The marker for a lone surrogate is no code point, so it has to return before the
        // category lookup.
        if (c == 0xFFFFFFFF) return QStringLiteral("not UTF-8 (a broken character at character %1)").arg(count);
        if (c == 0xFFFD) return QStringLiteral("not UTF-8 (bytes that are no character at character %1)").arg(count);
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return QStringLiteral("a control character (U+%1) at character %2")
                .arg(QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')))
                .arg(count);
        default: break;
        }
    }
    // Checked after the loop, so a bad character is reported before excess length.
    if (count > kMaxNameCharacters)
        return QStringLiteral("%1 characters, more than %2").arg(count).arg(kMaxNameCharacters);
    return QString();
}

QString TerminalText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0) || c.category() == QChar::Other_Format ||
                             u == 0x2028 || u == 0x2029;
        if (!control) {
            out += c;
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x100) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

}  // namespace qm9::records
