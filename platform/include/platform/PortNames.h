#pragma once
// Port names. A port is known by its name from the option or the dialog to
// the line that opens it: "COM3" on Windows, a device path elsewhere
// (/dev/ttyUSB0, a pseudo-terminal). Nothing turns a name into a number.

#include <QString>

namespace qm9 {

// The port the settings name before anyone chose one.
inline const QString kDefaultPortName = QStringLiteral("COM1");

// Whether `name` can name a port: not empty, and a COM name ("COM" and no
// '/') ends in a decimal number from 1 to 255 ("COM12"; not "COM", "COMX"
// or "COM0").
bool IsPortName(const QString& name);

// A device path (anything with a '/'), as opposed to a COM or bare device
// name.
inline bool IsDevicePath(const QString& name) { return name.contains(QLatin1Char('/')); }

// The device to open for a port name: on Windows the name itself; elsewhere
// a bare name that is not a COM name becomes /dev/NAME.
QString DevicePathOf(const QString& name);

// A port as the search's log lines show it: the number of a COM name
// ("COM3" -> "3"), else the name itself.
QString PortLabel(const QString& name);

}  // namespace qm9
