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
    // The folder of every spool of this user.
    static QString Folder();
    // The spool of `target` (a database target).
    static QString PathFor(const RecordTarget& target);

    const QString& path() const { return path_; }
    // Where lines that are no record (a line cut off by a crash) are kept.
    QString asidePath() const { return path_ + QStringLiteral(".torn"); }
    // Where the spool names its target (its name, never a password): made
    // the first time the database is reached, it stays when the spool is
    // empty, the sign that this station wrote there before.
    QString targetPath() const { return path_ + QStringLiteral(".target"); }

    // Appends one line and flushes it to the disk; safe from any thread. A
    // spool file (or its aside or target file) is never opened through a
    // symbolic link.
    bool append(const QJsonObject& record, QString& error);
    // Names `name` as this spool's target, once.
    bool markTarget(const QString& name, QString& error);
    // This station wrote to the target before: its spool or its mark is there.
    bool known() const;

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

// A spool that holds records, and the target it belongs to (empty when the
// spool does not name it).
struct SpoolEntry {
    QString path;
    QString target;
    int waiting = 0;
};
// Every spool of this user with records waiting, by file name.
std::vector<SpoolEntry> ListSpools();

}  // namespace qm9::records
