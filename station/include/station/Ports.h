#pragma once
// The ports of a station's slots: names as an operator gives them, the
// device behind a name, short labels, and whether a port opens.

#include <optional>

#include <QString>
#include <QStringList>

namespace qm9 {

// A port argument: COMn, a device path, or a bare device name (ttyUSB0).
// A relative path is taken from the working directory (made absolute).
QString PortArgument(const QString& text);
// The device behind a port path, links followed: two names of one device
// give the same text.
QString DeviceIdentity(const QString& port);
// Why `device` cannot be opened ("... (使用中です)"), or nullopt when it
// opens; it is closed again at once.
std::optional<QString> PortOpenProblem(const QString& device);

// A short label for each port that no other port of `ports` shares: the
// name under /dev (ttyUSB0, pts/3) or the file name, with as many parent
// folders as it takes to tell it apart.
QStringList LaneLabels(const QStringList& ports);
}  // namespace qm9
