#pragma once
// A database target's local spool: every record is appended to it and
// flushed to the disk before it goes to the database, and stays there until
// the database has it. JSON Lines, one file per target under
// $XDG_STATE_HOME/qm9update/spool/, shared by every station process of the
// user (a lock file orders them).

#include <mutex>
#include <vector>

#include <QByteArray>
#include <QSet>
#include <QString>

#include "records/Record.h"
#include "records/RecordTarget.h"

namespace qm9::records {

class Spool {
public:
    explicit Spool(QString path) : path_(std::move(path)) {}
    // The spool of `target` (a database target).
    static QString PathFor(const RecordTarget& target);

    const QString& path() const { return path_; }
    // Where lines that are no record (a line cut off by a crash) are kept.
    QString asidePath() const { return path_ + QStringLiteral(".torn"); }

    // Appends one line and flushes it to the disk; safe from any thread.
    bool append(const QJsonObject& record, QString& error);

    struct Contents {
        std::vector<UnitRecord> records;
        int setAside = 0;  // lines moved to asidePath()
        QString note;      // what was set aside, for the operator
    };
    // The records waiting. A line that is no record (a torn last line, a
    // damaged one) is moved to asidePath() and counted, never shipped.
    bool read(Contents& contents, QString& error);
    // Takes the records with these ids out of the spool.
    bool remove(const QSet<QString>& ids, QString& error);

private:
    QString path_;
    std::mutex mutex_;
};

}  // namespace qm9::records
