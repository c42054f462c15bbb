#pragma once
// Where a station's records go: every --record target of a run. A file
// takes each record at once (JSON Lines, flushed to the disk). A database
// takes it through its spool: the record is flushed to the spool in the
// lane's thread, then a writer thread of the target ships it, so that a slow
// or unreachable server never holds up a lane. What the server did not take
// waits in the spool for the next run or `qm9cli records sync`.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

#include "records/Record.h"

namespace qm9::records {

class RecordFile;
class DatabaseShipper;

class RecordSink {
public:
    // `say` gets the lines for the operator (standard error), from any
    // thread.
    using Say = std::function<void(const QString& line)>;
    explicit RecordSink(Say say);
    ~RecordSink();
    RecordSink(const RecordSink&) = delete;
    RecordSink& operator=(const RecordSink&) = delete;

    // Opens every target: a file for appending (an unfinished last line
    // set aside), a database connected, its schema current (an SQLite file
    // is created) and taking records. A target named twice (a file by two
    // names, one database by two URLs) is refused. A PostgreSQL server that
    // cannot be reached is waited for (the records go to its spool) when
    // this station wrote to it before, and refused otherwise. On failure
    // `error` says why in one line and nothing is kept open.
    bool open(const QStringList& targets, QString& error);
    bool empty() const;

    // Fills what the station left empty (the run's id, the station as the
    // host's name, the lane's label as the slot) and hands the record to
    // every target. False when a file or a spool did not take it: the
    // record may be lost.
    bool keep(UnitRecord& record);
    // Why the last record that was not taken was not ("units.jsonl: no
    // space left on the device"); safe from any thread.
    QString lastError() const;

    // Waits for the writers to ship what they can, then tells the operator
    // what waits in a spool. Returns the records still waiting.
    int finish();

    const QString& runId() const { return runId_; }
    // Records the databases took in this run (the spool's older ones too).
    int shipped() const;

private:
    Say say_;
    QString runId_;
    std::vector<std::unique_ptr<RecordFile>> files_;
    std::vector<std::unique_ptr<DatabaseShipper>> shippers_;
    bool finished_ = false;
    mutable std::mutex errorMutex_;
    QString lastError_;
};

// The lane's label of a port: its device name (ttyUSB0, pts/3, COM3).
QString LaneLabel(const QString& port);

// Ships what waits in the spool of `target` (a database target) now: the
// records already there are left as they are. Returns the records still
// waiting, or -1 with `error` when the database could not be reached.
int SyncSpool(const QString& target, const RecordSink::Say& say, QString& error);

}  // namespace qm9::records
