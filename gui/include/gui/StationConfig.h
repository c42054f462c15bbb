#pragma once
// The station window's own configuration: the station's name, its slots
// (a name and a port each), where the records go, whether the slots run
// in automatic mode and the version the image brings (a module that already
// reports it is skipped). It lives in the station's settings file (INI); the
// command line changes it for one run. The single window never reads it.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace qm9::gui {

struct StationSlot {
    QString name;  // shown on the tile and kept in the record's slot
    QString port;  // a device path or COMn
    bool operator==(const StationSlot&) const = default;
};

struct StationConfig {
    QString name;  // the station in the records (default: the host's name)
    QList<StationSlot> slotList;
    QStringList records;  // record targets: a file, sqlite:PATH, postgresql://...
    bool automatic = false;
    // A module that reports this version is not written (SKIPPED, recorded),
    // and one that reports another after its update is NG; empty: none.
    QString expectVersion;

    // ~/.config/QM9Update/station.ini (the user's configuration folder).
    static QString DefaultPath();
    // The file's configuration; what it lacks keeps the defaults.
    static StationConfig Load(const QString& path);
    // False with `error` when the file cannot be written.
    bool save(const QString& path, QString& error) const;

    // Why the station cannot run like this (no slot, a slot without a
    // port, two slots of one name or on one device, an expected version
    // without a number); empty when it can.
    QString problem() const;
};

// Slots for `ports` as given on a command line, each named by its short
// label (ttyUSB0, pts/3).
QList<StationSlot> SlotsForPorts(const QStringList& ports);

// The settings dialog: the operator edits `config`; a configuration the
// station cannot run with is refused with its reason, a good one is saved
// to `path` and taken. The windows' language is chosen there too and kept
// in the program's settings at `programPath`. False when cancelled.
bool EditStationConfig(StationConfig& config, const QString& path, QWidget* parent,
                       const QString& programPath = QString());

// The serial ports present, each by its stable name where the system has
// one (/dev/serial/by-path/...), those first; then the running
// simulators'.
QStringList PresentSerialPorts();

}  // namespace qm9::gui
