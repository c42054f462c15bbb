/*
 * Builds CSV rows as UTF-8, quoting fields that would break the row and putting an apostrophe
 * before text a spreadsheet could run as a formula.
 */
#include "records/Csv.h"

namespace qm9::records {

namespace {
bool PlainNumber(const QString& text) {
    qsizetype i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // A point counts only after a digit: -1.5 passes, while .5, +5 and 1e5 do not.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits = true;
        else if (c == QLatin1Char('.') && !point && digits) point = true;
        else return false;
    }
    return digits && !text.endsWith(QLatin1Char('.'));
}
}  // namespace

QByteArray CsvField(const QString& text) {
    QString value = text;
    // Negative numbers and a lone dash stay as they are; -1+2 is no plain number and ends up as
    // "'-1+2".
    if (!value.isEmpty() && value != QLatin1String("-") && !PlainNumber(value)) {
        const QChar first = value.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') ||
            first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            value.prepend(QLatin1Char('\''));
    }
    QByteArray out = value.toUtf8();
    if (out.contains(',') || out.contains('"') || out.contains('\n') || out.contains('\r') || out.startsWith('\'')) {
        // Doubled before the outer quotes go on, which must stay single.
        out.replace("\"", "\"\"");
        out = '"' + out + '"';
    }
    return out;
}

QByteArray CsvRow(const QStringList& fields) {
    QByteArray row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) row += ',';
        row += CsvField(fields[i]);
    }
    // An empty list still gives a line end.
    return row + "\r\n";
}

}  // namespace qm9::records
