/*
 * Stores the records of update attempts through Qt SQL in SQLite or PostgreSQL, and reads them
 * back from a database or a file with one JSON record per line. RecordFieldTable drives the
 * columns, binding and reading, so its order must be the same wherever values are matched by
 * position. RecordDatabase holds one named Qt connection: ready() opens it, optionally migrates it
 * and checks the schema version, after which insert, select and canInsert can run. ReadRecords and
 * ReadReportAttempts choose the source, and both ways give rows oldest first. SQL narrows a
 * database read and RecordFilter::matches finishes it, while file lines are filtered by matches
 * alone.
 */
#include "records/RecordDatabase.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include "records/RecordFieldTable.h"

namespace qm9::records {

namespace {

// The indexes each version adds: unit, station and slot, image, time.
struct Index {
    const char* name;
    const char* columns;
    // The schema version whose step in migrate() creates the index. Databases already at that
    // version don't run the step again, so a new index needs a new version.
    int since;
};
constexpr Index kIndexes[] = {
    {"unit_attempts_time", "started_at", 1},
    {"unit_attempts_image", "image_sha256", 1},
    {"unit_attempts_unit", "unit_id", 2},
    {"unit_attempts_station_slot", "station, slot", 2},
    {"unit_attempts_run", "run_id, slot", 2},
};

// The attempts table: one row per unit and attempt, a column per field of
// the record (RecordFieldTable: the image's and the failure stage's fields
// flattened), in the table's order. A record's row as it is bound, and the
// record of a row selected with ColumnList.
QVariantList RowOf(const UnitRecord& r) {
    // The values follow the table's order, as ColumnList does; insert binds them by position, so
    // the two must not diverge.
    QVariantList row;
    for (const RecordField& field : RecordFieldTable()) row << field.toSql(r);
    return row;
}

UnitRecord RecordOfRow(const QSqlQuery& q) {
    UnitRecord r{UnitRecord::Blank{}};
    // Columns are read by position, so the query must have selected exactly ColumnList.
    int i = 0;
    for (const RecordField& field : RecordFieldTable()) field.fromSql(r, q.value(i++));
    return r;
}

// The report's columns, in the order ReportAttemptOfRow reads them. Every
// text column read costs on a hundred thousand rows: the run comes only
// where the unit has no id, the attempt's id only where it has neither
// (what the unit's key is made of).
constexpr const char* kReportColumns =
    "started_at, unit_id, CASE WHEN COALESCE(unit_id, '') = '' THEN run_id END, "
    "CASE WHEN COALESCE(unit_id, '') = '' AND COALESCE(run_id, '') = '' THEN id END, "
    "station, slot, attempt, result, failure_stage, seconds, image_sha256, image_name, final_attempt, "
    "CASE WHEN result <> 'OK' THEN message END, failure_stage_name, version_after";

// The numbers are positions in kReportColumns, not the order of reading here. A column put into
// the middle of that list shifts every later index.
ReportAttempt ReportAttemptOfRow(const QSqlQuery& q) {
    ReportAttempt a;
    a.start = ReportTime(RecordTime(q.value(0).toString()));
    a.station = q.value(4).toString();
    a.slot = q.value(5).toString();
    // Needs a.slot, so the slot is read first. For a row with unit_id "U7" the CASE columns 2 and
    // 3 are NULL and arrive as empty texts; UnitKey then has the unit's id to work from.
    a.unit = UnitKey(q.value(1).toString(), q.value(2).toString(), a.slot, q.value(3).toString());
    a.attempt = q.value(6).toInt();
    a.outcome = UnitResultOf(q.value(7).toString());
    // Other outcomes leave the stage at its default, even if the row has a stage number.
    if (a.outcome == UnitResult::Ng || a.outcome == UnitResult::Interrupted)
        a.stage = ReportStageName(q.value(8).toInt(), q.value(14).toString());
    a.seconds = q.value(9).toDouble();
    a.imageSha256 = q.value(10).toString();
    a.imageName = q.value(11).toString();
    a.finalAttempt = q.value(12).toBool();
    a.message = q.value(13).toString();
    a.versionAfter = q.value(15).toString();
    return a;
}

QString ColumnList() {
    QStringList names;
    for (const RecordField& field : RecordFieldTable()) names << QLatin1String(field.column);
    return names.join(QStringLiteral(", "));
}

// The driver's message on one line.
QString OneLine(const QSqlError& e) {
    // Trimming comes first so that a trailing newline doesn't become a stray "; ". The newlines
    // are replaced before simplified(), which would turn them into plain spaces: "ERROR:
    // a\nDETAIL: b" becomes "ERROR: a; DETAIL: b".
    QString text = e.text().trimmed();
    if (text.isEmpty()) text = QStringLiteral("unknown error");
    return text.replace(QLatin1Char('\n'), QStringLiteral("; ")).simplified();
}

// Numbers the connections. Qt keeps them in one table by name, and adding a name twice replaces
// the earlier connection; the atomic counter keeps names distinct across threads too.
std::atomic<int> connectionCount{0};

}  // namespace

namespace {
// An empty list means no restriction, not that nothing matches.
bool OneOf(const QStringList& list, const QString& value) { return list.isEmpty() || list.contains(value); }
// With versions asked for, a record without a version never matches. The comparison is
// SameVersion's rather than text equality, which is why SelectAttempts leaves it to this function.
bool VersionOneOf(const QStringList& versions, const QString& version) {
    if (versions.isEmpty()) return true;
    for (const QString& v : versions)
        if (!version.isEmpty() && SameVersion(version, v)) return true;
    return false;
}
}  // namespace

// The period is half open: an attempt starting exactly at `since` is in, one starting exactly at
// `until` is out. Adjoining periods therefore never count an attempt twice. An invalid time leaves
// its side unbounded.
bool RecordFilter::matches(const UnitRecord& r) const {
    if (since.isValid() && r.start < since) return false;
    if (until.isValid() && r.start >= until) return false;
    if (!OneOf(stations, r.station) || !OneOf(slotNames, r.slot) || !OneOf(units, r.unitId) || !OneOf(results, r.result))
        return false;
    // One matching prefix is enough, as with the LIKE clauses in SelectAttempts.
    if (!images.isEmpty() && std::none_of(images.begin(), images.end(), [&](const QString& prefix) {
            return r.image.sha256.startsWith(prefix);
        }))
        return false;
    return VersionOneOf(versions, r.versionAfter);
}

// Tests the version alone, because the SQL of SelectAttempts has already applied the other
// conditions. Rows from a file are filtered as UnitRecord before they become report attempts.
bool RecordFilter::matches(const ReportAttempt& a) const { return VersionOneOf(versions, a.versionAfter); }

RecordDatabase::RecordDatabase()
    : connection_(QStringLiteral("qm9records-%1").arg(connectionCount.fetch_add(1))) {}

RecordDatabase::~RecordDatabase() { close(); }

bool RecordDatabase::isOpen() const {
    // The `false` stops Qt from opening the connection merely because it is looked up.
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

// Can be called repeatedly. The handle used for closing is a temporary that is gone before
// removeDatabase, which requires that no QSqlDatabase or query still uses the connection.
void RecordDatabase::close() {
    if (!QSqlDatabase::contains(connection_)) return;
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

// Drops any earlier connection first. On success the connection stays registered under
// connection_, where the other methods look it up; on failure it is removed again and `error`
// names the target.
bool RecordDatabase::open(const RecordTarget& target, bool create, QString& error) {
    close();
    postgres_ = target.kind == RecordTarget::Kind::Postgres;
    const QString driver = postgres_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        error = QStringLiteral("%1: the Qt SQL driver %2 is not installed (Debian: %3)")
                    .arg(target.name(), driver,
                         postgres_ ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite"));
        return false;
    }
    // SQLite creates a missing file on opening, so without this check a mistyped path would yield
    // a new empty database in place of an error.
    if (!postgres_ && !create && !QFileInfo::exists(target.path)) {
        error = QStringLiteral("%1: no such database file").arg(target.name());
        return false;
    }
    {
        // The inner block ends this handle's life before the close() below, which removes the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connection_);
        if (postgres_) {
            db.setHostName(target.host);
            db.setPort(target.port);
            db.setDatabaseName(target.database);
            if (!target.user.isEmpty()) db.setUserName(target.user);
            // No password here: libpq reads ~/.pgpass or $PGPASSFILE.
            db.setConnectOptions(QStringLiteral("connect_timeout=5;application_name=qm9update"));
        } else {
            db.setDatabaseName(target.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        }
        unreachable_ = false;
        if (db.open()) return true;
        const QString why = OneLine(db.lastError());
        error = QStringLiteral("%1: cannot connect (%2)").arg(target.name(), why);
        // libpq's words for a server it never spoke to.
        static const QRegularExpression away(
            QStringLiteral("could not connect|connection refused|could not translate host name|timeout expired|"
                           "no route to host|network is unreachable|server closed the connection|"
                           "is the server running|connection timed out"),
            QRegularExpression::CaseInsensitiveOption);
        // Tells a server that was not reached from one that answered with a refusal: "Connection
        // refused" sets it, a failed password does not. It stays false for SQLite.
        unreachable_ = postgres_ && away.match(why).hasMatch();
    }
    close();
    return false;
}

// Returns 0 where there is no schema table, -1 with `error` set where the version can't be read,
// and otherwise the stored version. Callers must test for a negative value before comparing.
int RecordDatabase::schemaVersion(QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.tables().contains(QStringLiteral("qm9_schema"))) return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT version FROM qm9_schema")) || !q.next()) {
        error = QStringLiteral("the schema version cannot be read (%1)").arg(OneLine(q.lastError()));
        return -1;
    }
    return q.value(0).toInt();
}

// Brings the schema from its stored version to `upTo` in one transaction. Both databases can roll
// back table changes, so a failed step leaves the old schema and its version number together.
bool RecordDatabase::migrate(QString& error, int upTo) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const int from = schemaVersion(error);
    if (from < 0) return false;
    if (from > kSchemaVersion) {
        error = QStringLiteral("the database has schema version %1, newer than this program's %2")
                    .arg(from)
                    .arg(kSchemaVersion);
        return false;
    }
    if (from >= upTo) return true;
    if (!db.transaction()) {
        error = OneLine(db.lastError());
        return false;
    }
    QStringList statements;
    // A new database starts with a version row of 0, since the closing UPDATE needs a row to
    // change.
    if (from == 0) {
        statements << QStringLiteral("CREATE TABLE qm9_schema (version INTEGER NOT NULL)")
                   << QStringLiteral("INSERT INTO qm9_schema (version) VALUES (0)");
    }
    // Runs only the steps still due: from version 1 to 3 it runs 2 and 3, adding the columns and
    // indexes marked with each. From 0 it also creates the table at step 1.
    for (int version = from + 1; version <= upTo; ++version) {
        QStringList columns;
        for (const RecordField& field : RecordFieldTable())
            if (field.since == version)
                columns << QStringLiteral("%1 %2").arg(QLatin1String(field.column), QLatin1String(field.sqlType));
        if (version == 1) {
            statements << QStringLiteral("CREATE TABLE unit_attempts (%1)").arg(columns.join(QStringLiteral(", ")));
        } else {
            // Existing rows have NULL in an added column, so a field of a later version can't be
            // declared NOT NULL without a default.
            for (const QString& column : columns)
                statements << QStringLiteral("ALTER TABLE unit_attempts ADD COLUMN %1").arg(column);
        }
        for (const Index& index : kIndexes)
            if (index.since == version)
                statements << QStringLiteral("CREATE INDEX %1 ON unit_attempts (%2)")
                                  .arg(QLatin1String(index.name), QLatin1String(index.columns));
    }
    // The statements above are this program's own text, without input.
    QSqlQuery q(db);
    for (const QString& statement : statements) {
        if (!q.exec(statement)) {
            error = QStringLiteral("the schema cannot be created (%1)").arg(OneLine(q.lastError()));
            db.rollback();
            return false;
        }
    }
    // Part of the same transaction, so the number is never committed without the tables it
    // describes.
    q.prepare(QStringLiteral("UPDATE qm9_schema SET version = ?"));
    q.addBindValue(upTo);
    if (!q.exec() || !db.commit()) {
        error = QStringLiteral("the schema cannot be created (%1)").arg(OneLine(q.lastError()));
        db.rollback();
        return false;
    }
    return true;
}

// Opens the target and accepts it only at exactly kSchemaVersion. Without `create` it neither
// makes a database nor migrates one, so a reader leaves an older schema as it found it and gets an
// error naming the command to run.
bool RecordDatabase::ready(const RecordTarget& target, bool create, QString& error) {
    if (!open(target, create, error)) return false;
    QString why;
    if (create && !migrate(why)) {
        error = QStringLiteral("%1: %2").arg(target.name(), why);
        return false;
    }
    const int version = schemaVersion(why);
    if (version == kSchemaVersion) return true;
    if (version < 0)
        error = QStringLiteral("%1: %2").arg(target.name(), why);
    else if (version == 0)
        error = QStringLiteral("%1: the database has no record tables (qm9cli records init %1 creates them)")
                    .arg(target.name());
    else if (version < kSchemaVersion)
        error = QStringLiteral("%1: the database has schema version %2 (qm9cli records init %1 migrates it to %3)")
                    .arg(target.name())
                    .arg(version)
                    .arg(kSchemaVersion);
    else
        error = QStringLiteral("%1: the database has schema version %2, newer than this program's %3")
                    .arg(target.name())
                    .arg(version)
                    .arg(kSchemaVersion);
    close();
    return false;
}

// Tries a real insert and rolls it back, which tests connection, table and write permission
// together without leaving a row.
bool RecordDatabase::canInsert(QString& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        error = OneLine(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    // Fills only the columns the table demands: the key and the two NOT NULL ones. The comma
    // expression binds the values and yields the result of exec(), and it runs only if prepare()
    // succeeded.
    const bool inserted =
        q.prepare(QStringLiteral("INSERT INTO unit_attempts (id, started_at, result) VALUES (?, ?, ?)")) &&
        (q.addBindValue(QStringLiteral("start-check-") + NewRecordId()),
         q.addBindValue(RecordTimeText(QDateTime::currentDateTimeUtc())), q.addBindValue(QStringLiteral("CHECK")),
         q.exec());
    if (!inserted) error = OneLine(q.lastError());
    // Ends the statement so that it is no longer active when the transaction is rolled back.
    q.finish();
    // A failed rollback counts as failure too, but after a failed insert the insert's own message
    // is kept.
    if (!db.rollback() && inserted) {
        error = OneLine(db.lastError());
        return false;
    }
    return inserted;
}

// All records go in or none: any failure rolls back the whole batch. `inserted` may be null and is
// set only on success.
bool RecordDatabase::insert(const std::vector<UnitRecord>& records, QString& error, int* inserted) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        error = OneLine(db.lastError());
        return false;
    }
    QStringList marks;
    for (size_t i = 0; i < RecordFieldTable().size(); ++i) marks << QStringLiteral("?");
    QSqlQuery q(db);
    // A record whose id is already stored is passed over and the stored row stays unchanged, so
    // sending a batch again adds no duplicates.
    if (!q.prepare(QStringLiteral("INSERT INTO unit_attempts (%1) VALUES (%2) ON CONFLICT (id) DO NOTHING")
                       .arg(ColumnList(), marks.join(QStringLiteral(", "))))) {
        error = OneLine(q.lastError());
        db.rollback();
        return false;
    }
    int count = 0;
    for (const UnitRecord& r : records) {
        // After each exec(), binding starts again at the first placeholder, so one prepared
        // statement serves all the records.
        for (const QVariant& value : RowOf(r)) q.addBindValue(value);
        if (!q.exec()) {
            error = OneLine(q.lastError());
            db.rollback();
            return false;
        }
        // A skipped duplicate affects no row and isn't counted: three records of which one is
        // already stored give 2.
        count += q.numRowsAffected() > 0 ? 1 : 0;
    }
    if (!db.commit()) {
        error = OneLine(db.lastError());
        db.rollback();
        return false;
    }
    if (inserted) *inserted = count;
    return true;
}

namespace {

// The rows of `columns` for the attempts `filter` selects, oldest first,
// each read by `read`.
template <typename Row, typename Read>
bool SelectAttempts(const QSqlDatabase& db, const QString& columns, const RecordFilter& filter, std::vector<Row>& out,
                    QString& error, Read read) {
    // Each filter adds a fixed clause; its value is bound.
    QStringList where;
    // Grows in step with the placeholders in `where`. Values are bound by position, so a clause
    // and its values must be added together.
    QVariantList values;
    auto add = [&](bool given, const char* clause, const QVariant& value) {
        if (!given) return;
        where << QLatin1String(clause);
        values << value;
    };
    // Comparing texts works here because RecordTimeText sorts as time.
    add(filter.since.isValid(), "started_at >= ?", RecordTimeText(filter.since));
    add(filter.until.isValid(), "started_at < ?", RecordTimeText(filter.until));
    // One of a list: a clause of one placeholder per entry.
    auto anyOf = [&](const QStringList& list, const char* column, const char* test, auto value) {
        if (list.isEmpty()) return;
        // Two stations give "(station = ? OR station = ?)". The parentheses are needed because AND
        // binds tighter than OR, and without them the other filters would apply to only one of the
        // alternatives.
        QStringList tests;
        for (const QString& entry : list) {
            tests << QStringLiteral("%1 %2").arg(QLatin1String(column), QLatin1String(test));
            values << value(entry);
        }
        where << QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    };
    const auto same = [](const QString& v) { return QVariant(v); };
    anyOf(filter.stations, "station", "= ?", same);
    anyOf(filter.slotNames, "slot", "= ?", same);
    anyOf(filter.units, "unit_id", "= ?", same);
    anyOf(filter.results, "result", "= ?", same);
    // Hexadecimal digits only: no LIKE wildcard can be among them.
    anyOf(filter.images, "image_sha256", "LIKE ?", [](const QString& v) { return QVariant(v + QLatin1Char('%')); });
    // Only drops rows that can't match; the version itself is compared in filter.matches below.
    if (!filter.versions.isEmpty()) where << QStringLiteral("version_after IS NOT NULL");
    QString sql = QStringLiteral("SELECT %1 FROM unit_attempts").arg(columns);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // The id settles ties, so equal times and attempts still come in a fixed order. ReadFileRows
    // sorts by the same three keys.
    sql += QStringLiteral(" ORDER BY started_at, attempt, id");
    QSqlQuery q(db);
    // The rows are read once from front to back, so the driver needn't keep those already passed.
    // It has to be set before the query is run.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        error = OneLine(q.lastError());
        return false;
    }
    for (const QVariant& value : values) q.addBindValue(value);
    if (!q.exec()) {
        error = OneLine(q.lastError());
        return false;
    }
    while (q.next()) {
        Row row = read(q);
        // For report attempts this adds the version test; for whole records it repeats the SQL
        // conditions as well.
        if (filter.matches(row)) out.push_back(std::move(row));
    }
    // next() returns false both at the end and on an error, so a read that broke off is recognised
    // only here. Rows read before the error remain in `out`.
    if (q.lastError().isValid()) {
        error = OneLine(q.lastError());
        return false;
    }
    return true;
}

}  // namespace

bool RecordDatabase::select(const RecordFilter& filter, std::vector<UnitRecord>& out, QString& error) {
    return SelectAttempts(QSqlDatabase::database(connection_, false), ColumnList(), filter, out, error, RecordOfRow);
}

// Pairs kReportColumns with the reader that knows its positions; the two have to change together.
bool RecordDatabase::select(const RecordFilter& filter, std::vector<ReportAttempt>& out, QString& error) {
    return SelectAttempts(QSqlDatabase::database(connection_, false), QLatin1String(kReportColumns), filter, out,
                          error, ReportAttemptOfRow);
}

namespace {

// The records or report attempts `filter` selects from the database `target`.
template <typename Row>
bool SelectFromDatabase(const RecordTarget& target, const RecordFilter& filter, std::vector<Row>& out,
                        QString& error) {
    RecordDatabase db;
    if (!db.ready(target, false, error)) return false;
    if (db.select(filter, out, error)) return true;
    // ready() already puts the target's name into its errors, select() does not.
    error = QStringLiteral("%1: %2").arg(target.name(), error);
    return false;
}

}  // namespace

namespace {

// The record of one line of a record file, or why it is none.
std::optional<UnitRecord> RecordOfLine(const QByteArray& text, bool cut, QString& why, RecordFields fields) {
    // The fixed namespace of derived ids. Another value would give every line without an id a
    // different one from before.
    static const QUuid space = QUuid::fromString(QLatin1String("{6f1d0c2e-58a3-4c1b-9a3e-7d0f5b2c9e41}"));
    const QByteArray line = text.trimmed();
    QJsonParseError parse{};
    QJsonObject object = QJsonDocument::fromJson(line, &parse).object();
    if (parse.error != QJsonParseError::NoError) {
        why = cut ? QStringLiteral("cut off") : QStringLiteral("not JSON (%1)").arg(parse.errorString());
        return std::nullopt;
    }
    // The id is computed from the line's trimmed bytes, so reading the same line again gives the
    // same id, and insert() can recognise it as a duplicate. Any change to the bytes, even in
    // spacing between keys, gives another id.
    if (!object.contains(QLatin1String("id")))
        object.insert(QStringLiteral("id"), QUuid::createUuidV5(space, line).toString(QUuid::WithoutBraces));
    return RecordFromObject(object, why, fields);
}

// One row read from a file, with what orders it as a database does.
template <typename Row>
struct FileRow {
    // The sort keys are kept beside the row because a converted row needn't contain them.
    qint64 start;
    int attempt;
    QString id;
    Row row;
};

// The rows `filter` selects from the record file at `path`, each made of
// its record by `convert`, oldest first. The lines are read in two halves
// side by side (a report reads a hundred thousand of them).
template <typename Row, typename Convert>
bool ReadFileRows(const QString& path, const RecordFilter& filter, std::vector<Row>& out, QString& error,
                  QStringList* skipped, RecordFields fields, Convert convert) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot be read (%2)").arg(path, file.errorString());
        return false;
    }
    // Mapped where the system can, read otherwise.
    const qint64 size = file.size();
    // An empty size is not mapped but still goes through readAll(). The mapped bytes are not
    // copied, so `file` must stay open as long as `all` and the lines cut from it are in use.
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    const QByteArray all = mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size) : file.readAll();
    struct Part {
        qsizetype from = 0, to = 0;
        int firstLine = 1;
        std::vector<FileRow<Row>> rows;
        QStringList skipped;
    };
    // Split at a line end near the middle.
    Part parts[2];
    // Up to 65536 bytes there is no split. Above that the search starts at half the size: with
    // 130000 bytes and the next newline at 70000, the second part begins at 70001. If no newline
    // follows the middle, the first part takes everything and the second is empty.
    qsizetype middle = all.size() > (1 << 16) ? all.indexOf('\n', all.size() / 2) : -1;
    if (middle < 0) middle = all.size();
    else ++middle;
    parts[0] = {0, middle, 1, {}, {}};
    parts[1] = {middle, all.size(), 1 + static_cast<int>(std::count(all.cbegin(), all.cbegin() + middle, '\n')), {}, {}};
    // Runs once per part, at the same time on two threads. It writes only to its own part and just
    // reads the shared text and filter, so it needs no lock; anything added here must keep to
    // that.
    auto read = [&](Part& part) {
        part.rows.reserve(static_cast<size_t>(std::count(all.cbegin() + part.from, all.cbegin() + part.to, '\n')) + 1);
        int number = part.firstLine;
        // The number advances in the loop header so that blank, damaged and filtered lines count
        // too.
        for (qsizetype at = part.from; at < part.to; ++number) {
            qsizetype end = all.indexOf('\n', at);
            const bool cut = end < 0 || end >= part.to;  // the last line has no end: a write was cut off
            if (end < 0 || end > part.to) end = part.to;
            const QByteArray line = QByteArray::fromRawData(all.constData() + at, end - at);
            at = end + 1;
            if (line.trimmed().isEmpty()) continue;
            QString why;
            // A last line without a newline is still parsed and kept if it is complete; only when
            // parsing fails is it reported as cut off.
            std::optional<UnitRecord> record = RecordOfLine(line, cut && end == all.size(), why, fields);
            if (!record) {
                // A torn or damaged line is skipped, never the rest of the file.
                part.skipped << QStringLiteral("%1:%2: %3; line skipped").arg(path).arg(number).arg(why);
                continue;
            }
            if (!filter.matches(*record)) continue;
            const qint64 start = record->start.toMSecsSinceEpoch();
            const int attempt = record->attempt;
            // The keys are taken before convert receives the record as an rvalue and may empty it.
            QString id = record->id;
            part.rows.push_back({start, attempt, std::move(id), convert(std::move(*record))});
        }
    };
    std::thread second([&] { read(parts[1]); });
    read(parts[0]);
    // The thread refers to local variables, and both parts must be complete before they are
    // merged.
    second.join();
    // Sorting pointers avoids moving whole rows about. They stay valid because the parts' vectors
    // no longer grow.
    std::vector<FileRow<Row>*> order;
    order.reserve(parts[0].rows.size() + parts[1].rows.size());
    for (Part& part : parts) {
        for (FileRow<Row>& row : part.rows) order.push_back(&row);
        // The first part comes first, so the messages keep the file's line order. With a null
        // `skipped` they are dropped.
        if (skipped) *skipped += part.skipped;
    }
    // As a database orders them.
    std::sort(order.begin(), order.end(), [](const FileRow<Row>* a, const FileRow<Row>* b) {
        if (a->start != b->start) return a->start < b->start;
        if (a->attempt != b->attempt) return a->attempt < b->attempt;
        return a->id < b->id;
    });
    out.reserve(out.size() + order.size());
    // Appends after whatever `out` already holds; only the rows added here are in order among
    // themselves.
    for (FileRow<Row>* row : order) out.push_back(std::move(row->row));
    return true;
}

}  // namespace

bool ReadRecords(const RecordTarget& target, const RecordFilter& filter, std::vector<UnitRecord>& out,
                 QString& error, QStringList* skipped) {
    // `skipped` concerns only files and is left untouched for a database.
    if (target.isDatabase()) return SelectFromDatabase(target, filter, out, error);
    return ReadFileRows(target.path, filter, out, error, skipped, RecordFields::All,
                        [](UnitRecord&& r) { return std::move(r); });
}

bool ReadReportAttempts(const RecordTarget& target, const RecordFilter& filter, std::vector<ReportAttempt>& out,
                        QString& error, QStringList* skipped) {
    if (target.isDatabase()) return SelectFromDatabase(target, filter, out, error);
    // The filter sees the record before it is converted, so the fields that RecordFilter::matches
    // tests must be among those read for a report.
    return ReadFileRows(target.path, filter, out, error, skipped, RecordFields::Report,
                        [](UnitRecord&& r) { return ReportAttemptOf(r); });
}

}  // namespace qm9::records
