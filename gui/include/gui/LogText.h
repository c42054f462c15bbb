#pragma once
// The core's log lines are written in Japanese, byte for byte, to log files
// and to qm9cli's output. A window's log panel shows a line it knows in the
// window's language; a line it does not know stays as the core wrote it.

#include <QString>

namespace qm9::gui {

QString LogLineText(const QString& line);

}  // namespace qm9::gui
