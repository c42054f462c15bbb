#pragma once
// The station's record: one JSON object per unit and attempt, one line each
// (JSON Lines), appended and flushed to the disk when the unit ends. Lines
// from lanes working side by side never mix. Keys are never part of it.

#include <cstdint>
#include <mutex>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "app/UpdateResult.h"
#include "image/ImageIdentity.h"

namespace qm9::cli {

// One unit's attempt as the record keeps it.
struct UnitRecord {
    QDateTime start;  // UTC
    QString port;
    QString adapter;  // "VID:PID SERIAL" when the system knows them
    QString model;
    QString versionBefore;
    QString versionAfter;
    ImageIdentity image;
    QString target;  // rx231, rx630, rx63t
    QString mode;    // loader, direct, rewrite
    int readerBps = 0;
    int bootBps = 0;
    bool init = false;
    QString result;  // OK, NG, NOT_FOUND, SKIPPED, INTERRUPTED
    int failureStage = 0;
    QString message;
    int attempt = 1;
    double seconds = 0.0;
    // Which unit, where and in which run.
    QString id;      // this attempt's own UUID
    QString runId;   // one UUID for every line of one run
    QString station; // --station, by default the host name
    QString slot;    // the lane's label
    QString unitId;  // --unit-id PORT=ID (the module's label), empty when not given
    std::optional<uint16_t> crcModule;  // the CRC the module's loader reported
    bool final = true;        // the unit's last attempt
    QString expectVersion;    // --expect-version as given
    bool force = false;
    int retries = 0;          // --retries
    bool powerCycled = false; // --power-cycle-cmd ran before this attempt
};
QJsonObject RecordObject(const UnitRecord& record);

// USB VID:PID and serial number of the adapter behind `port`, when the
// system lists them; empty otherwise.
QString AdapterOf(const QString& port);

class RecordFile {
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens `path` for appending (created if missing). On failure `error`
    // says why.
    bool open(const QString& path, QString& error);
    // Appends one line and flushes it to the disk; safe from any thread.
    // False when the write failed.
    bool append(const QJsonObject& object);

private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace qm9::cli
