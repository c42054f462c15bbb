#include "platform/PortNames.h"

#include <map>
#include <mutex>

namespace qm9 {

namespace {
// The table is shared by every connection of the process (one per lane of
// a station, each in its own thread).
std::mutex tableMutex;
std::map<int, QString>& table() {
    static std::map<int, QString> t;
    return t;
}

bool isDevicePath(const QString& name) { return name.contains(QLatin1Char('/')); }

// The number of a device path, registered on first sight (never `avoid`).
int registerDevice(const QString& path, int avoid = 0) {
    auto& t = table();
    for (const auto& [number, device] : t)
        if (device == path) return number;
    for (int number = 1; number <= 255; ++number) {
        if (number != avoid && !t.count(number)) {
            t[number] = path;
            return number;
        }
    }
    // More than 255 distinct devices in one run: reuse the last slot.
    t[255] = path;
    return 255;
}
}  // namespace

QString PortNameOf(int number) {
    const std::lock_guard<std::mutex> lock(tableMutex);
    const auto it = table().find(number);
    if (it != table().end()) return it->second;
    return QStringLiteral("COM") + QString::number(number);
}

int PortNumberOf(const QString& name) {
    if (isDevicePath(name)) {
        const std::lock_guard<std::mutex> lock(tableMutex);
        return registerDevice(name);
    }
#ifndef Q_OS_WIN
    // A bare device name ("ttyUSB0") names the device it opens.
    if (!name.startsWith(QLatin1String("COM"))) {
        const std::lock_guard<std::mutex> lock(tableMutex);
        return registerDevice(DevicePathOf(name));
    }
#endif
    const QString tail = name.mid(3);
    bool ok = false;
    const int value = tail.toInt(&ok, 10);
    if (!ok)
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(tail).toStdString());
#ifndef Q_OS_WIN
    // "COMn" is port n: a device path registered under n moves to another
    // number, so that n names COMn again and never that device.
    const std::lock_guard<std::mutex> lock(tableMutex);
    auto& t = table();
    if (const auto it = t.find(value); it != t.end()) {
        const QString device = it->second;
        t.erase(it);
        registerDevice(device, value);
    }
#endif
    return value;
}

QString DevicePathOf(const QString& name) {
#ifdef Q_OS_WIN
    return name;
#else
    if (isDevicePath(name) || name.startsWith(QLatin1String("COM"))) return name;
    return QStringLiteral("/dev/") + name;
#endif
}

void ResetPortTable() {
    const std::lock_guard<std::mutex> lock(tableMutex);
    table().clear();
}

}  // namespace qm9
