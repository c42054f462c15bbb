/*
 * Checks port names, turns them into the path to open and shortens them for display, with COM
 * numbers held to 1 to 255.
 */
#include "platform/PortNames.h"

namespace qm9 {

namespace {
bool isComName(const QString& name) { return !IsDevicePath(name) && name.startsWith(QLatin1String("COM")); }
}  // namespace

bool IsPortName(const QString& name) {
    if (name.trimmed().isEmpty()) return false;
    if (!isComName(name)) return true;
    bool ok = false;
    const int number = name.mid(3).toInt(&ok, 10);
    return ok && number >= 1 && number <= 255;
}

QString DevicePathOf(const QString& name) {
#ifdef Q_OS_WIN
    return name;
#else
    if (IsDevicePath(name) || name.startsWith(QLatin1String("COM"))) return name;
    return QStringLiteral("/dev/") + name;
#endif
}

QString PortLabel(const QString& name) {
    // COM7 is shown as 7; COM300 fails the range check and is shown whole.
    if (isComName(name) && IsPortName(name)) return QString::number(name.mid(3).toInt());
    return name;
}

}  // namespace qm9
