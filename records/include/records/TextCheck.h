#pragma once
// Unit IDs and station names, checked where they enter (the command line,
// a scanner, standard input, the station settings) before any record keeps
// them: printable UTF-8 of at most 64 characters. A text with a control or
// formatting character (a line break, an escape sequence, a right-to-left
// override) or with bytes that were no UTF-8 (read as U+FFFD, where two
// different IDs would become one) is refused, never cleaned up into
// another ID.

#include <QString>

namespace qm9::records {

inline constexpr int kMaxNameCharacters = 64;

// Why `text` cannot be a unit ID or a station name, in a few words ("a
// control character (\x1b) at character 3"); empty when it can.
QString NameProblem(const QString& text);

// A text with its control and formatting characters escaped (\n, \x1b,
// \u202e), for a terminal, a message or the report's page: what a record
// holds is shown, never acted on.
QString TerminalText(const QString& text);

}  // namespace qm9::records
