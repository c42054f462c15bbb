#pragma once
// CSV as RFC 4180 writes it (UTF-8, CRLF line ends, a field quoted where it
// holds a comma, a quote or a line end) and as a spreadsheet opens it safely:
// a text that begins with =, +, -, @, a tab or a carriage return is written
// with a leading apostrophe, so that it shows as text and is never run as a
// formula. A plain number ("-3", "12.5") stays a number, a lone "-" (none)
// stays as it is.

#include <QByteArray>
#include <QStringList>

namespace qm9::records {

QByteArray CsvField(const QString& text);
// One row with its CRLF.
QByteArray CsvRow(const QStringList& fields);

}  // namespace qm9::records
