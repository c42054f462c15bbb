#include "gui/StationConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

#include "station/Ports.h"

namespace qm9::gui {

QString StationConfig::DefaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("QM9Update/station.ini"));
}

StationConfig StationConfig::Load(const QString& path) {
    StationConfig c;
    QSettings file(path, QSettings::IniFormat);
    c.name = file.value(QStringLiteral("station/name")).toString().trimmed();
    if (c.name.isEmpty()) c.name = QSysInfo::machineHostName();
    c.automatic = file.value(QStringLiteral("station/automatic"), false).toBool();
    c.records = file.value(QStringLiteral("station/records")).toStringList();
    c.records.removeAll(QString());
    const int count = file.beginReadArray(QStringLiteral("slots"));
    for (int i = 0; i < count; ++i) {
        file.setArrayIndex(i);
        c.slotList.append({file.value(QStringLiteral("name")).toString().trimmed(),
                           file.value(QStringLiteral("port")).toString().trimmed()});
    }
    file.endArray();
    return c;
}

bool StationConfig::save(const QString& path, QString& error) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    file.clear();
    file.setValue(QStringLiteral("station/name"), name);
    file.setValue(QStringLiteral("station/automatic"), automatic);
    file.setValue(QStringLiteral("station/records"), records);
    file.beginWriteArray(QStringLiteral("slots"), static_cast<int>(slotList.size()));
    for (int i = 0; i < slotList.size(); ++i) {
        file.setArrayIndex(i);
        file.setValue(QStringLiteral("name"), slotList[i].name);
        file.setValue(QStringLiteral("port"), slotList[i].port);
    }
    file.endArray();
    file.sync();
    if (file.status() == QSettings::NoError) return true;
    error = path + QStringLiteral(": the station's settings could not be written");
    return false;
}

QString StationConfig::problem() const {
    if (slotList.isEmpty()) return QStringLiteral("the station has no slot: add a slot and its port in the settings");
    QStringList names, devices;
    for (const StationSlot& s : slotList) {
        if (s.name.isEmpty()) return QStringLiteral("a slot has no name");
        if (s.port.isEmpty()) return QStringLiteral("slot %1 has no port").arg(s.name);
        // One device, one slot: two names of one module would write it
        // twice at once.
        const QString device = DeviceIdentity(PortArgument(s.port));
        if (const qsizetype other = devices.indexOf(device); other >= 0)
            return QStringLiteral("slots %1 (%2) and %3 (%4) are one device (%5): give each slot its own port")
                .arg(slotList[other].name, slotList[other].port, s.name, s.port, device);
        if (names.contains(s.name)) return QStringLiteral("two slots are named %1").arg(s.name);
        names << s.name;
        devices << device;
    }
    return QString();
}

QList<StationSlot> SlotsForPorts(const QStringList& ports) {
    QStringList paths;
    for (const QString& port : ports) paths << PortArgument(port);
    const QStringList labels = LaneLabels(paths);
    QList<StationSlot> slotList;
    for (qsizetype i = 0; i < paths.size(); ++i) slotList.append({labels.value(i), paths[i]});
    return slotList;
}

}  // namespace qm9::gui
