#pragma once
// The station's record: one JSON object per unit and attempt, one line each
// (JSON Lines), appended and flushed to the disk when the unit ends. Lines
// from lanes working side by side never mix. Keys are never part of it.
// The same object is a row of the line's database (see RecordDatabase.h).

#include <cstdint>
#include <mutex>
#include <optional>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QSysInfo>

#include "app/UpdateResult.h"
#include "image/ImageIdentity.h"

namespace qm9::records {

// A new random UUID without braces.
QString NewRecordId();

// One unit's attempt as the record keeps it.
// An attempt's result. Its text (the records' "result" field) comes from
// kUnitResultTexts, in the enum's order.
enum class UnitResult : uint8_t { Ok, Skipped, Ng, NotFound, Interrupted };
inline constexpr const char* kUnitResultTexts[] = {"OK", "SKIPPED", "NG", "NOT_FOUND", "INTERRUPTED"};
QString ResultText(UnitResult result);
// The result a record's text names; any other text counts as Ng (no OK may
// come of what a record does not say plainly).
UnitResult UnitResultOf(const QString& text);
// Whether a text is one of the results (case as written).
bool IsUnitResultText(const QString& text);

struct UnitRecord {
    // A new attempt: its own id, this host and this program's version.
    UnitRecord() = default;
    // An attempt about to be read from a record: nothing made up.
    struct Blank {};
    explicit UnitRecord(Blank) : id(), host(), toolVersion() {}

    QString id = NewRecordId();  // one per attempt: the database's key
    QString runId;               // one per run of a station
    QDateTime start;  // UTC
    QString host = QSysInfo::machineHostName();
    QString toolVersion = QStringLiteral(QM9_VERSION);
    QString station;
    QString slot;     // the lane's label
    QString unitId;   // empty: not known
    QString port;
    QString adapter;  // "VID:PID SERIAL" when the system knows them
    QString model;
    QString versionBefore;
    QString versionAfter;
    ImageIdentity image;
    // What the attempt writes of the image: its range ("FFFC0000-FFFFBFFF")
    // and that range's SHA-256 (through the loader: all but the loader's
    // 16 KB; otherwise the whole user area). Made of the image and the mode
    // (WrittenPart) when the record is kept.
    QString writtenRange;
    QString writtenSha256;
    QString target;  // rx231, rx630, rx63t
    QString mode;    // loader, direct, rewrite
    int readerBps = 0;
    int bootBps = 0;
    bool init = false;
    QString result;  // the result's text as written (ResultText)
    UnitResult unitResult() const { return UnitResultOf(result); }
    void setResult(UnitResult r) { result = ResultText(r); }
    // NG or INTERRUPTED: the attempt failed in a stage the record names.
    bool failedInAStage() const {
        return unitResult() == UnitResult::Ng || unitResult() == UnitResult::Interrupted;
    }
    int failureStage = 0;
    // The stage's name where the number has none of its own: the step a
    // set-up failure (stage 0) stopped in ("boot set-up", "program mode").
    QString failureStageName;
    QString message;
    int attempt = 1;
    bool finalAttempt = false;  // the unit's last attempt
    double seconds = 0.0;  // kept to the millisecond (RecordSeconds)
    std::optional<uint16_t> crcModule;  // the module's CRC of what it holds
    QString expectVersion;
    bool force = false;
    int retries = 0;
    bool powerCycled = false;  // the attempt followed a power cycle
};
QJsonObject RecordObject(const UnitRecord& record);
// Fills the written range and its SHA-256 of a record from its image and
// mode, where the image says them.
void FillWrittenPart(UnitRecord& record);
// The seconds of an attempt as every target keeps them: to the millisecond.
double RecordSeconds(double seconds);
// The failure stage's name a record gives: its own, else its number's.
QString RecordStageName(const UnitRecord& record);
// The time of a record as it is written ("2026-12-16T04:20:14.123Z", UTC)
// and read back (other ISO 8601 forms too); invalid when it is none.
QString RecordTimeText(const QDateTime& time);
QDateTime RecordTime(const QString& text);
// The record of a JSON object written by RecordObject; nullopt with `error`
// for an object that is not one (no id, no time, a field of another type).
// With RecordFields::Report only the fields the report and its filters read
// are taken (every field's type is checked all the same).
enum class RecordFields { All, Report };
std::optional<UnitRecord> RecordFromObject(const QJsonObject& object, QString& error,
                                           RecordFields fields = RecordFields::All);

// USB VID:PID and serial number of the adapter behind `port`, when the
// system lists them; empty otherwise.
QString AdapterOf(const QString& port);

// One cause of a failed write in words ("no space left on the device").
QString WriteErrorText(int error);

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
    // Every record starts a line of its own: a fragment a failed write left
    // at the end of the file (this process's or another's) is first moved to
    // PATH.torn, and a write that fails is taken back. False when the write
    // failed: error() says why.
    bool append(const QJsonObject& object);
    QString error() const;
    const QString& path() const { return path_; }
    // What was set aside since the last call, for the operator; empty when
    // nothing was.
    QString takeNote();

private:
    bool setAsideFragment();

    mutable std::mutex mutex_;
    int fd_ = -1;
    QString path_;
    QString error_;
    QString note_;
};

}  // namespace qm9::records
