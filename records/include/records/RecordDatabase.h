#pragma once
// The line's database of unit records, in SQLite or PostgreSQL through Qt
// SQL: the schema with its version and migration, idempotent inserts (a
// record already there, same id, changes nothing), and the records a filter
// selects. Every value reaches the server bound to a prepared statement.
//
// One object is one connection, used only in the thread that opened it.

#include <vector>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "records/Record.h"
#include "records/RecordTarget.h"
#include "records/Report.h"

namespace qm9::records {

// The attempts export and report select: those every given field matches;
// a list matches when one of its entries does. Empty fields select
// everything.
struct RecordFilter {
    QDateTime since;  // inclusive
    QDateTime until;  // exclusive
    QStringList stations;
    QStringList slotNames;
    QStringList units;
    QStringList results;   // OK, SKIPPED, NG, NOT_FOUND, INTERRUPTED
    QStringList images;    // the image's SHA-256 or its first hexadecimal digits (lower case)
    QStringList versions;  // the version the module reported after the attempt, by its number
    bool matches(const UnitRecord& record) const;
    bool matches(const ReportAttempt& attempt) const;  // the version only: the rest the database chose
};

class RecordDatabase {
public:
    // 1: the attempt's record as one station wrote it; 2: the line's fields
    // (run, station, slot, unit, module CRC, final attempt, station options);
    // 3: the failure stage's name.
    static constexpr int kSchemaVersion = 3;

    RecordDatabase();
    ~RecordDatabase();
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    // Connects to `target` (a database target). An SQLite file is created
    // only when `create` is set. `error` is one line.
    bool open(const RecordTarget& target, bool create, QString& error);
    void close();
    bool isOpen() const;
    // The last open failed to reach the server at all (no route, refused,
    // timed out, no such host): not a refusal of the server's own.
    bool unreachable() const { return unreachable_; }
    // Whether the database takes a new record: a row inserted and taken
    // back in one transaction (a role that may only read, a read-only file
    // are refused). `error` says why not.
    bool canInsert(QString& error);

    // The schema version the database has: 0 for none, -1 on error.
    int schemaVersion(QString& error);
    // Creates the tables or migrates them to `upTo`, in one transaction.
    bool migrate(QString& error, int upTo = kSchemaVersion);
    // Opened, and the schema is the current one (with `create`: created or
    // migrated first).
    bool ready(const RecordTarget& target, bool create, QString& error);

    // Inserts the records in one transaction; those already there are left
    // as they are. `inserted` counts the new ones.
    bool insert(const std::vector<UnitRecord>& records, QString& error, int* inserted = nullptr);
    // The records `filter` selects, oldest first.
    bool select(const RecordFilter& filter, std::vector<UnitRecord>& out, QString& error);
    // The same attempts as the report counts them: only the columns it
    // reads.
    bool select(const RecordFilter& filter, std::vector<ReportAttempt>& out, QString& error);

private:
    QString connection_;
    bool postgres_ = false;
    bool unreachable_ = false;
};

// The records `filter` selects from `target`, oldest first: from a database,
// or from a JSON Lines file (a line without an id, written before records
// had one, gets one made of its text, the same every time). A line of the
// file that is no record (cut off by a full disk or a crash, damaged) is
// skipped: `skipped` gets one warning per line, naming it.
bool ReadRecords(const RecordTarget& target, const RecordFilter& filter, std::vector<UnitRecord>& out,
                 QString& error, QStringList* skipped = nullptr);
// The same attempts as the report counts them.
bool ReadReportAttempts(const RecordTarget& target, const RecordFilter& filter, std::vector<ReportAttempt>& out,
                        QString& error, QStringList* skipped = nullptr);

}  // namespace qm9::records
