#include "station/Ports.h"

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFileInfo>

#include "platform/PortNames.h"
#include "platform/SerialPort.h"

namespace qm9 {

QString PortArgument(const QString& text) {
    if (text.startsWith(QLatin1String("COM"))) return text;
    // A serial port opened by a relative name is looked for under /dev:
    // the operator meant the working directory.
    if (IsDevicePath(text)) return QDir::cleanPath(QDir::current().absoluteFilePath(text));
    return DevicePathOf(text);
}

QString DeviceIdentity(const QString& port) {
    const QString canonical = QFileInfo(port).canonicalFilePath();
    return canonical.isEmpty() ? port : canonical;
}

std::optional<QString> PortOpenProblem(const QString& device) {
    SerialPort port;
    port.setPortName(device);
    QString reason;
    if (port.open(&reason)) {
        port.close();
        return std::nullopt;
    }
    QString text = device + QStringLiteral("がオープン出来ません!!");
    if (!reason.isEmpty()) text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text;
}

QStringList LaneLabels(const QStringList& ports) {
    // Each port's path from its last part backwards; under /dev the first
    // label is the name there (pts/3), elsewhere the file name.
    std::vector<QStringList> parts;
    std::vector<qsizetype> depth;
    for (const QString& port : ports) {
        parts.push_back(port.split(QLatin1Char('/'), Qt::SkipEmptyParts));
        depth.push_back(port.startsWith(QLatin1String("/dev/")) ? std::max<qsizetype>(1, parts.back().size() - 1) : 1);
    }
    auto label = [&](size_t i) {
        const QStringList& p = parts[i];
        if (depth[i] >= p.size()) return ports[static_cast<qsizetype>(i)];
        return p.mid(p.size() - depth[i]).join(QLatin1Char('/'));
    };
    // "/a/x" and "b/a/x" end alike: a whole path is compared without its
    // first slash.
    auto bare = [](const QString& label) { return label.startsWith(QLatin1Char('/')) ? label.mid(1) : label; };
    // Lengthen every label that collides, all at once, until none does.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<bool> collides(parts.size(), false);
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = 0; j < parts.size(); ++j)
                if (i != j && bare(label(i)) == bare(label(j))) collides[i] = true;
        for (size_t i = 0; i < parts.size(); ++i)
            if (collides[i] && depth[i] < parts[i].size()) {
                ++depth[i];
                changed = true;
            }
    }
    QStringList labels;
    for (size_t i = 0; i < parts.size(); ++i) labels << label(i);
    return labels;
}

}  // namespace qm9
