/*
 * Turns the text of a record target into its kind and parts, and a parsed target back into one
 * normal spelling. The prefix decides: "sqlite:" and the two PostgreSQL schemes are recognised,
 * and other text is taken as a file path. A PostgreSQL URL must pass each check in turn before its
 * parts are used.
 */
#include "records/RecordTarget.h"

#include <QUrl>

namespace qm9::records {

QString RecordTarget::canonical() const {
    switch (kind) {
    case Kind::File: return path;
    case Kind::Sqlite: return QStringLiteral("sqlite:") + path;
    case Kind::Postgres: break;
    }
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty()) text += user + QLatin1Char('@');
    text += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    // The default port is left out, so a URL with ":5432" and one without it come out alike.
    if (port != 5432) text += QLatin1Char(':') + QString::number(port);
    return text + QLatin1Char('/') + database;
}

std::optional<RecordTarget> ParseRecordTarget(const QString& text, QString& error) {
    RecordTarget t;
    t.given = text;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        t.kind = RecordTarget::Kind::Sqlite;
        t.path = text.mid(7);
        if (t.path.isEmpty()) {
            error = QStringLiteral("sqlite: needs a database file, e.g. sqlite:units.db");
            return std::nullopt;
        }
        return t;
    }
    const bool postgres = text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"));
    if (!postgres) {
        t.path = text;
        if (t.path.isEmpty()) {
            error = QStringLiteral("a record target needs a file, sqlite:PATH or postgresql://HOST/DATABASE");
            return std::nullopt;
        }
        return t;
    }
    t.kind = RecordTarget::Kind::Postgres;
    const QUrl url(text, QUrl::StrictMode);
    // The URL itself is never repeated: it may hold a password.
    const QString usage = QStringLiteral("expected postgresql://[user@]host[:port]/database");
    if (!url.isValid()) {
        error = QStringLiteral("not a PostgreSQL URL (%1)").arg(usage);
        return std::nullopt;
    }
    // The second test catches a colon written as "%3A" in the user name.
    if (url.userInfo().contains(QLatin1Char(':')) || url.userName(QUrl::FullyDecoded).contains(QLatin1Char(':'))) {
        error = QStringLiteral("a password in the PostgreSQL URL is refused: put it in ~/.pgpass or the file "
                               "$PGPASSFILE names");
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("a PostgreSQL URL with options is not supported (%1)").arg(usage);
        return std::nullopt;
    }
    t.user = url.userName();
    t.host = url.host();
    t.port = url.port(5432);
    // The path "/units" gives "units". A further slash, as in "/a/b", is refused below.
    t.database = url.path().mid(1);
    if (t.host.isEmpty() || t.database.isEmpty() || t.database.contains(QLatin1Char('/')) || t.port <= 0) {
        error = QStringLiteral("the PostgreSQL URL needs a host and a database (%1)").arg(usage);
        return std::nullopt;
    }
    return t;
}

}  // namespace qm9::records
