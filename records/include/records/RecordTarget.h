#pragma once
// Where a record goes, as --record and the records commands name it:
//   PATH                                  a JSON Lines file
//   sqlite:PATH                           an SQLite database (one station)
//   postgresql://[user@]host[:port]/name  a PostgreSQL database (a line)
// A PostgreSQL password is never part of the name: libpq takes it from
// ~/.pgpass or $PGPASSFILE.

#include <optional>

#include <QString>

namespace qm9::records {

struct RecordTarget {
    enum class Kind { File, Sqlite, Postgres };
    Kind kind = Kind::File;
    QString path;  // File, Sqlite
    QString user;  // Postgres; empty: libpq's default (the login name)
    QString host;
    int port = 5432;
    QString database;
    QString given;  // the text it was named by

    bool isDatabase() const { return kind != Kind::File; }
    // The target as it was given (it holds no secret), for messages.
    QString name() const { return given.isEmpty() ? canonical() : given; }
    // One spelling of it ("postgresql://user@host/db", the default port
    // left out): what its spool is found by.
    QString canonical() const;
};

// The target named by `text`; nullopt with a one-line `error` for a name
// that is none (an empty path, a URL without host or database, a bad port,
// a password in the URL, query options).
std::optional<RecordTarget> ParseRecordTarget(const QString& text, QString& error);

}  // namespace qm9::records
