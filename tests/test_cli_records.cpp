// The unit records of a station and a line: record targets, the database
// (SQLite on a temporary file, PostgreSQL on a server of the test's own),
// the spool that keeps records while the server is away, export and the
// yield report, and qm9cli update recording to all of them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>

#include "cli/Common.h"
#include "records/RecordDatabase.h"
#include "records/RecordSink.h"
#include "records/Report.h"
#include "records/Spool.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::cli;
using namespace qm9::records;
using namespace qm9::test;

namespace {

// ---- A small known set ------------------------------------------------------
// Five units on two stations over two days:
//   U1  A/s1  NG at the write, then OK on a retry         (day 1)
//   U2  A/s2  OK                                            (day 1)
//   U3  A/s1  NG at the verify; rewritten OK at B/s1        (day 2)
//   U4  B/s1  SKIPPED (already had the version), image B   (day 2)
//   -   A/s1  run "r2" without a unit id: NG at the erase twice (day 2)
UnitRecord Attempt(const QString& unit, const QString& station, const QString& slot, const QString& time, int attempt,
                   const QString& result, int stage, double seconds, const QString& image = QStringLiteral("A")) {
    UnitRecord r;
    r.unitId = unit;
    r.runId = unit.isEmpty() ? QStringLiteral("r2") : QStringLiteral("run-") + station;
    r.station = station;
    r.slot = slot;
    r.port = QStringLiteral("/dev/") + slot;
    r.start = QDateTime::fromString(time, Qt::ISODate);
    r.attempt = attempt;
    r.result = result;
    r.failureStage = stage;
    r.seconds = seconds;
    r.image.name = image + QStringLiteral(".mot");
    r.image.format = ImageFormat::SRecord;
    r.image.placed = 1234;
    r.image.crc = 0xBEEF;
    r.image.sha256 = QString(64, image == QLatin1String("A") ? QLatin1Char('a') : QLatin1Char('b'));
    r.target = QStringLiteral("rx231");
    r.mode = QStringLiteral("loader");
    r.readerBps = 19200;
    r.bootBps = 115200;
    r.model = QStringLiteral("J738N5KT");
    r.versionBefore = QStringLiteral("Ver 1.08");
    if (result == QLatin1String("OK")) r.versionAfter = QStringLiteral("Ver 1.09");
    if (result == QLatin1String("NG")) r.message = QStringLiteral("stage %1 failed").arg(stage);
    r.crcModule = result == QLatin1String("OK") ? std::optional<uint16_t>(0xBEEF) : std::nullopt;
    r.expectVersion = QStringLiteral("Ver 1.09");
    r.retries = 1;
    r.powerCycled = attempt > 1;
    return r;
}

std::vector<UnitRecord> KnownSet() {
    std::vector<UnitRecord> set{
        Attempt("U1", "A", "s1", "2026-11-30T08:00:00Z", 1, "NG", 3, 10),
        Attempt("U1", "A", "s1", "2026-11-30T08:01:00Z", 2, "OK", 0, 20),
        Attempt("U2", "A", "s2", "2026-11-30T08:00:30Z", 1, "OK", 0, 15),
        Attempt("U3", "A", "s1", "2026-12-01T09:00:00Z", 1, "NG", 4, 12),
        Attempt("U3", "B", "s1", "2026-12-01T10:00:00Z", 1, "OK", 0, 18),
        Attempt("U4", "B", "s1", "2026-12-01T10:05:00Z", 1, "SKIPPED", 0, 1, "B"),
        Attempt("", "A", "s1", "2026-12-01T11:00:00Z", 1, "NG", 2, 5),
        Attempt("", "A", "s1", "2026-12-01T11:01:00Z", 2, "NG", 2, 5),
    };
    // The last attempt of each unit at each station is its final one.
    for (size_t i : {1, 2, 3, 4, 5, 7}) set[i].finalAttempt = true;
    return set;
}

QStringList Update(const QStringList& ports, const QStringList& targets) {
    QStringList args{"update", "--keys", TestKeysFile(), "--reset-wait", "100"};
    for (const QString& port : ports) args << "--port" << port;
    for (const QString& target : targets) args << "--record" << target;
    return args;
}

QByteArray JsonLine(const UnitRecord& r) { return QJsonDocument(RecordObject(r)).toJson(QJsonDocument::Compact); }

std::vector<QJsonObject> JsonLines(const QStringList& lines) {
    std::vector<QJsonObject> out;
    for (const QString& line : lines) out.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return out;
}

// What `target` holds, by id.
QSet<QString> IdsIn(const QString& target) {
    QString error;
    std::vector<UnitRecord> list;
    EXPECT_TRUE(ReadRecords(*ParseRecordTarget(target, error), {}, list, error)) << error.toStdString();
    QSet<QString> ids;
    for (const UnitRecord& r : list) ids.insert(r.id);
    EXPECT_EQ(static_cast<size_t>(ids.size()), list.size()) << "a record twice in " << target.toStdString();
    return ids;
}

// Puts `records` into the database `target`, its schema created.
void Fill(const QString& target, const std::vector<UnitRecord>& records) {
    QString error;
    RecordDatabase db;
    ASSERT_TRUE(db.ready(*ParseRecordTarget(target, error), true, error)) << error.toStdString();
    ASSERT_TRUE(db.insert(records, error)) << error.toStdString();
}

// qm9cli report's output, without the line that names the time it was made
// (the rest is the same every time).
QStringList ReportOf(const QStringList& arguments) {
    const ProgramRun run = RunProgram("qm9cli", QStringList{"report"} + arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList out;
    for (const QString& line : run.out)
        if (!line.startsWith("made ") && !line.trimmed().startsWith("\"made\"")) out << line;
    return out;
}

QJsonObject ReportJsonOf(const QStringList& arguments) {
    return QJsonDocument::fromJson(ReportOf(arguments + QStringList{"--json"}).join('\n').toUtf8()).object();
}

// ---- A PostgreSQL server for the whole file ----------------------------------
class Postgres {
public:
    static PostgresServer* server() {
        static Postgres instance;
        return instance.server_.get();
    }
    static QString why() { return server() ? QString() : Missing(); }

private:
    static QString& Missing() {
        static QString text;
        return text;
    }
    Postgres() {
        Missing() = PostgresServer::Missing();
        if (!Missing().isEmpty()) return;
        auto server = std::make_unique<PostgresServer>();
        QString why;
        if (!server->start(why)) {
            ADD_FAILURE() << "the PostgreSQL server did not start: " << why.toStdString();
            Missing() = QStringLiteral("the PostgreSQL server did not start");
            return;
        }
        const ProgramRun init = RunProgram("qm9cli", {"records", "init", server->url()});
        EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
        server_ = std::move(server);
    }
    std::unique_ptr<PostgresServer> server_;
};

#define NEED_POSTGRES()                                                       \
    if (!Postgres::server()) GTEST_SKIP() << Postgres::why().toStdString()

// A database target of each kind: "sqlite" on a file in `dir`, "postgresql"
// a fresh database on the test's server (empty when there is none).
QString DatabaseTarget(const QString& kind, const QTemporaryDir& dir, const QString& name) {
    if (kind == QLatin1String("sqlite")) return QStringLiteral("sqlite:") + dir.filePath(name + QStringLiteral(".db"));
    if (!Postgres::server()) return QString();
    QString why;
    EXPECT_TRUE(Postgres::server()->createDatabase(name, why)) << why.toStdString();
    return Postgres::server()->url(name);
}

// A target of `kind` ("file", "sqlite" or "postgresql") that holds
// `records`: a record file or a database named `name`; empty when there is
// no PostgreSQL.
QString TargetHolding(const QString& kind, const QTemporaryDir& dir, const QString& name,
                      const std::vector<UnitRecord>& records) {
    if (kind != QLatin1String("file")) {
        const QString target = DatabaseTarget(kind, dir, name);
        if (!target.isEmpty()) Fill(target, records);
        return target;
    }
    const QString path = dir.filePath(name + QStringLiteral(".jsonl"));
    RecordFile file;
    QString error;
    EXPECT_TRUE(file.open(path, error)) << error.toStdString();
    for (const UnitRecord& r : records) EXPECT_TRUE(file.append(RecordObject(r)));
    return path;
}

// ---- Targets ------------------------------------------------------------------

TEST(RecordTargets, NamesAreReadOrRefusedWithoutRepeatingASecret) {
    const struct {
        const char* text;
        bool ok;
        const char* name;  // the target's name, or part of the error
    } cases[] = {
        {"units.jsonl", true, "units.jsonl"},
        {"sqlite:/var/lib/qm9/units.db", true, "sqlite:/var/lib/qm9/units.db"},
        {"postgresql://db.line/qm9", true, "postgresql://db.line/qm9"},
        {"postgresql://station@10.0.0.5:6543/qm9", true, "postgresql://station@10.0.0.5:6543/qm9"},
        {"postgresql://station@[::1]/qm9", true, "postgresql://station@[::1]/qm9"},
        {"postgres://db.line:5432/qm9", true, "postgres://db.line:5432/qm9"},
        {"postgresql://station:hunter2@db.line/qm9", false, "password in the PostgreSQL URL is refused"},
        {"postgresql://station%3Ahunter2@db.line/qm9", false, "password in the PostgreSQL URL is refused"},
        {"postgresql://db.line/", false, "needs a host and a database"},
        {"postgresql:///qm9", false, "needs a host and a database"},
        {"postgresql://db.line:port/qm9", false, "not a PostgreSQL URL"},
        {"postgresql://db.line/qm9?sslmode=disable", false, "with options is not supported"},
        {"sqlite:", false, "sqlite: needs a database file"},
        {"", false, "needs a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString error;
        const auto target = ParseRecordTarget(QString::fromUtf8(c.text), error);
        EXPECT_EQ(target.has_value(), c.ok) << error.toStdString();
        const QString seen = target ? target->name() : error;
        EXPECT_TRUE(seen.contains(QString::fromUtf8(c.name))) << seen.toStdString();
        EXPECT_FALSE(seen.contains("hunter2"));
    }
    // One spool for every spelling of one database.
    QString error;
    EXPECT_EQ(ParseRecordTarget("postgres://db.line:5432/qm9", error)->canonical(), "postgresql://db.line/qm9");
}

// ---- The database -----------------------------------------------------------

// Every field goes in and comes out as it was, in every kind of target; a
// record written again (same id) changes nothing.
TEST(RecordDatabase, RecordsComeBackWholeAndOnlyOnce) {
    QTemporaryDir dir;
    const std::vector<UnitRecord> set = KnownSet();
    for (const QString kind : {"file", "sqlite", "postgresql"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString target = TargetHolding(kind, dir, "roundtrip", set);
        if (target.isEmpty()) continue;  // no PostgreSQL here
        if (kind != QLatin1String("file")) {
            QString error;
            RecordDatabase db;
            ASSERT_TRUE(db.ready(*ParseRecordTarget(target, error), false, error));
            int inserted = -1;
            ASSERT_TRUE(db.insert({set[0], set[3]}, error, &inserted)) << error.toStdString();
            EXPECT_EQ(inserted, 0);
        }
        const ProgramRun run = RunProgram("qm9cli", {"records", "export", target});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        ASSERT_EQ(run.out.size(), static_cast<qsizetype>(set.size()));
        // Oldest first; at the same time the lower attempt first.
        std::vector<UnitRecord> sorted = set;
        std::sort(sorted.begin(), sorted.end(), [](const UnitRecord& a, const UnitRecord& b) {
            return a.start != b.start ? a.start < b.start : a.attempt < b.attempt;
        });
        for (size_t i = 0; i < sorted.size(); ++i)
            EXPECT_EQ(run.out[static_cast<qsizetype>(i)].toUtf8(), JsonLine(sorted[i]));
    }
}

// Every member of a record by its name, as text: what each target must give
// back. Listed here by hand, apart from the program's own table of fields,
// so that a field one target forgets shows.
std::vector<std::pair<std::string, std::string>> Members(const UnitRecord& r) {
    auto text = [](const QString& t) { return t.toStdString(); };
    auto number = [](auto n) { return std::to_string(n); };
    return {{"id", text(r.id)},
            {"runId", text(r.runId)},
            {"start", text(RecordTimeText(r.start))},
            {"host", text(r.host)},
            {"toolVersion", text(r.toolVersion)},
            {"station", text(r.station)},
            {"slot", text(r.slot)},
            {"unitId", text(r.unitId)},
            {"port", text(r.port)},
            {"adapter", text(r.adapter)},
            {"model", text(r.model)},
            {"versionBefore", text(r.versionBefore)},
            {"versionAfter", text(r.versionAfter)},
            {"image.name", text(r.image.name)},
            {"image.format", text(ImageFormatName(r.image.format))},
            {"image.placed", number(r.image.placed)},
            {"image.crc", number(r.image.crc)},
            {"image.sha256", text(r.image.sha256)},
            {"writtenRange", text(r.writtenRange)},
            {"writtenSha256", text(r.writtenSha256)},
            {"target", text(r.target)},
            {"mode", text(r.mode)},
            {"readerBps", number(r.readerBps)},
            {"bootBps", number(r.bootBps)},
            {"init", number(r.init)},
            {"result", text(r.result)},
            {"failureStage", number(r.failureStage)},
            {"failureStageName", text(r.failureStageName)},
            {"message", text(r.message)},
            {"attempt", number(r.attempt)},
            {"finalAttempt", number(r.finalAttempt)},
            {"seconds", number(r.seconds)},
            {"crcModule", r.crcModule ? number(*r.crcModule) : "none"},
            {"expectVersion", text(r.expectVersion)},
            {"force", number(r.force)},
            {"retries", number(r.retries)},
            {"powerCycled", number(r.powerCycled)}};
}

// Each member of `back` as `sent` had it, by name.
void ExpectSameMembers(const UnitRecord& back, const UnitRecord& sent) {
    const auto got = Members(back);
    const auto want = Members(sent);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].second, want[i].second) << want[i].first;
}

// Records with every field set, none to its default: an NG at the write, an
// attempt stopped in a set-up step (a stage name of its own), an OK.
std::vector<UnitRecord> EveryFieldSet() {
    std::vector<UnitRecord> set;
    for (const char* result : {"NG", "INTERRUPTED", "OK"}) {
        UnitRecord r = Attempt("U9", "C", "s3", "2026-12-02T10:00:00Z", 2, result, 3, 12.345);
        const int n = static_cast<int>(set.size());
        r.start = r.start.addMSecs(1001 * n + 7);
        r.host = QStringLiteral("host-%1").arg(n);
        r.toolVersion = QStringLiteral("9.8.7.%1").arg(n);
        r.adapter = QStringLiteral("0403:6001 FT%1").arg(n);
        r.image.format = n == 1 ? ImageFormat::IntelHex : ImageFormat::SRecord;
        r.image.placed = 4'294'967'296ULL + n;  // past 32 bits
        r.image.crc = static_cast<uint16_t>(0xA5C3 + n);
        r.writtenRange = QStringLiteral("FFFC0000-FFFFBFFF");
        r.writtenSha256 = QString(64, QLatin1Char('c'));
        r.target = QStringLiteral("rx630");
        r.mode = QStringLiteral("direct");
        r.readerBps = 38400;
        r.bootBps = 500000;
        r.init = true;
        r.message = QStringLiteral("why: \"%1\", 書き込みエラー").arg(n);
        r.finalAttempt = true;
        r.crcModule = static_cast<uint16_t>(0x0F0F + n);
        r.versionAfter = QStringLiteral("Ver 2.0%1").arg(n);
        r.force = true;
        r.retries = 3;
        set.push_back(r);
    }
    set[1].failureStage = 0;
    set[1].failureStageName = QStringLiteral("boot set-up");
    set[2].failureStage = 0;  // an OK attempt has none
    return set;
}

// Each field of a record comes back from a line read as JSON, from a record
// file, from SQLite and from PostgreSQL as it went in.
TEST(RecordDatabase, EveryFieldComesBackFromEveryTarget) {
    QTemporaryDir dir;
    const std::vector<UnitRecord> set = EveryFieldSet();
    for (const UnitRecord& r : set) {
        QString error;
        const std::optional<UnitRecord> back = RecordFromObject(RecordObject(r), error);
        ASSERT_TRUE(back) << error.toStdString();
        ExpectSameMembers(*back, r);
    }
    for (const QString kind : {"file", "sqlite", "postgresql"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString target = TargetHolding(kind, dir, "every", set);
        if (target.isEmpty()) continue;  // no PostgreSQL here
        QString error;
        std::vector<UnitRecord> back;
        ASSERT_TRUE(ReadRecords(*ParseRecordTarget(target, error), {}, back, error)) << error.toStdString();
        ASSERT_EQ(back.size(), set.size());
        for (size_t i = 0; i < set.size(); ++i) {
            SCOPED_TRACE(set[i].result.toStdString());
            ExpectSameMembers(back[i], set[i]);
            EXPECT_EQ(JsonLine(back[i]).toStdString(), JsonLine(set[i]).toStdString());
        }
    }
}

// A line whose fields are not of their types is no record, and the reason
// names each such field once; a field that is missing or null is none.
TEST(RecordDatabase, ALineOfWrongTypesIsRefusedNamingEachField) {
    const QJsonObject good = RecordObject(KnownSet()[0]);
    const struct {
        const char* key;
        QJsonValue value;
        const char* why;  // empty: a record
    } cases[] = {
        {"host", 5, "host"},
        {"attempt", "2", "attempt"},
        {"final", "yes", "final"},
        {"crc_module", "12", "crc_module"},
        {"crc_module", "XYZW", "crc_module"},
        {"time", 5, "time"},
        {"time", "yesterday", "time"},
        {"id", 7, "id"},
        {"id", "", "id"},
        {"image", QJsonObject{{"crc", "ABC"}}, "image.crc"},
        {"time", QJsonValue::Undefined, "time"},
        {"host", QJsonValue::Null, ""},
        {"seconds", QJsonValue::Undefined, ""},
        {"failure_stage", QJsonValue::Null, ""},
        {"image", QJsonValue::Null, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QJsonObject line = good;
        if (c.value.isUndefined()) line.remove(c.key);
        else line[c.key] = c.value;
        QString error;
        const std::optional<UnitRecord> record = RecordFromObject(line, error);
        EXPECT_EQ(record.has_value(), !*c.why) << error.toStdString();
        if (*c.why) {
            EXPECT_EQ(error, QStringLiteral("not a unit record (%1)").arg(c.why));
        }
    }
}

TEST(RecordDatabase, AnOlderSchemaIsMigratedWithItsRowsKept) {
    QTemporaryDir dir;
    for (const QString kind : {"sqlite", "postgresql"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString target = DatabaseTarget(kind, dir, "older");
        if (target.isEmpty()) continue;
        QString error;
        const RecordTarget parsed = *ParseRecordTarget(target, error);
        {
            // A database as the first schema left it, with one row.
            RecordDatabase db;
            ASSERT_TRUE(db.open(parsed, true, error)) << error.toStdString();
            ASSERT_TRUE(db.migrate(error, 1)) << error.toStdString();
            EXPECT_EQ(db.schemaVersion(error), 1);
        }
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(kind == "sqlite" ? "QSQLITE" : "QPSQL", "older");
            if (kind == "sqlite") {
                raw.setDatabaseName(parsed.path);
            } else {
                raw.setHostName(parsed.host);
                raw.setPort(parsed.port);
                raw.setUserName(parsed.user);
                raw.setDatabaseName(parsed.database);
            }
            ASSERT_TRUE(raw.open());
            {
            QSqlQuery q(raw);
            ASSERT_TRUE(q.prepare("INSERT INTO unit_attempts (id, started_at, port, result, attempt, seconds) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"));
            for (const QVariant& v : QVariantList{"0b7e2f0e-0000-4000-8000-000000000001", "2026-10-01T07:00:00.000Z",
                                                  "/dev/ttyUSB0", "OK", 1, 21.5})
                q.addBindValue(v);
            ASSERT_TRUE(q.exec());
            }
            raw.close();
        }
        QSqlDatabase::removeDatabase("older");
        // The update refuses the old schema before anything is sent ...
        if (kind == "postgresql") {
            SimProcess sim;
            const ProgramRun refused = RunProgram("qm9cli", Update({sim.start()}, {target}));
            EXPECT_EQ(refused.exitCode, kExitUsage);
            EXPECT_TRUE(refused.err.contains("schema version 1 (qm9cli records init")) << refused.err.toStdString();
        }
        // ... and records init migrates it.
        const ProgramRun init = RunProgram("qm9cli", {"records", "init", target});
        EXPECT_EQ(init.exitCode, 0) << init.err.toStdString();
        EXPECT_EQ(init.out, QStringList{target + ": schema version 3 (migrated from 1)"});
        EXPECT_EQ(RunProgram("qm9cli", {"records", "init", target}).out,
                  QStringList{target + ": schema version 3 (already)"});
        Fill(target, {KnownSet()[0]});
        const auto lines = JsonLines(RunProgram("qm9cli", {"records", "export", target}).out);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["id"].toString(), "0b7e2f0e-0000-4000-8000-000000000001");
        EXPECT_EQ(lines[0]["seconds"].toDouble(), 21.5);
        EXPECT_TRUE(lines[0]["unit_id"].isNull());
        EXPECT_EQ(lines[1]["unit_id"].toString(), "U1");
    }
}

// ---- The spool ----------------------------------------------------------------

// A spool as a crash left it: a record the database has already (the sync
// was cut off after the commit), one it has not, and a last line cut off.
TEST(RecordSpool, ATornLastLineIsSetAsideAndTheRestShippedOnce) {
    QTemporaryDir dir;
    PrivateStateFolder state;
    for (const QString kind : {"sqlite", "postgresql"}) {
        SCOPED_TRACE(kind.toStdString());
        const QString target = DatabaseTarget(kind, dir, "torn");
        if (target.isEmpty()) continue;
        const std::vector<UnitRecord> set = KnownSet();
        Fill(target, {set[0]});
        QString error;
        const Spool spool(Spool::PathFor(*ParseRecordTarget(target, error)));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(spool.path()).absolutePath()));
        QFile file(spool.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray torn = JsonLine(set[2]).left(40);
        file.write(JsonLine(set[0]) + '\n' + JsonLine(set[1]) + '\n' + torn);
        file.close();

        const ProgramRun sync = RunProgram("qm9cli", {"records", "sync", target});
        EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
        EXPECT_TRUE(sync.err.contains("1 line(s) of the spool")) << sync.err.toStdString();
        EXPECT_TRUE(sync.err.contains("(the last one was cut off)"));
        EXPECT_TRUE(sync.err.contains("2 record(s) shipped, 0 waiting"));
        EXPECT_EQ(IdsIn(target), (QSet<QString>{set[0].id, set[1].id}));
        EXPECT_FALSE(QFile::exists(spool.path()));
        QFile aside(spool.asidePath());
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), torn + '\n');
        // Nothing waits: a second sync ships nothing.
        EXPECT_TRUE(RunProgram("qm9cli", {"records", "sync", target}).err.contains("0 record(s) shipped, 0 waiting"));
    }
}

// ---- Export and report ----------------------------------------------------------

TEST(RecordExport, FiltersSelectTheKnownAttempts) {
    QTemporaryDir dir;
    const QString target = QStringLiteral("sqlite:") + dir.filePath("units.db");
    Fill(target, KnownSet());
    const struct {
        QStringList filters;
        QStringList expected;  // unit/station of each line, in order
    } cases[] = {
        {{"--unit", "U3"}, {"U3/A", "U3/B"}},
        {{"--station", "B"}, {"U3/B", "U4/B"}},
        {{"--slot", "s2"}, {"U2/A"}},
        {{"--since", "2026-12-01T10:00:00Z"}, {"U3/B", "U4/B", "/A", "/A"}},
        {{"--until", "2026-12-01"}, {"U1/A", "U2/A", "U1/A"}},
        {{"--station", "A", "--slot", "s1", "--since", "2026-12-01"}, {"U3/A", "/A", "/A"}},
        {{"--unit", "nobody"}, {}},
        // A list option repeated means any of its values.
        {{"--station", "B", "--station", "A", "--slot", "s2"}, {"U2/A"}},
        {{"--unit", "U2", "--unit", "U4"}, {"U2/A", "U4/B"}},
        {{"--result", "ng", "--station", "B"}, {}},
        {{"--result", "SKIPPED", "--result", "OK", "--since", "2026-12-01"}, {"U3/B", "U4/B"}},
        {{"--image", "bbbbbbbb"}, {"U4/B"}},
        {{"--version", "1.09", "--station", "A"}, {"U2/A", "U1/A"}},
        {{"--version", "V1.10"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters.join(' ').toStdString());
        const ProgramRun run = RunProgram("qm9cli", QStringList{"records", "export", target} + c.filters);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QStringList seen;
        for (const QJsonObject& o : JsonLines(run.out))
            seen << o["unit_id"].toString() + "/" + o["station"].toString();
        EXPECT_EQ(seen, c.expected);
    }
    const QStringList bad[] = {
        {"records", "export", target, "--since", "yesterday"}, {"records", "export"},
        {"records", "export", target, target},                 {"records", "init", target, "--unit", "U1"},
        {"records", "frob", target},                           {"report", target, "--html", ""},
        {"records", "export", target, "--since", "2026-12-01", "--since", "2026-12-02"},
        {"records", "export", target, "--result", "FINE"},     {"records", "export", target, "--image", "xyz"},
        {"report", target, "--tz", "Mars/Olympus"},            {"report", target, "--shifts", "25:00"},
        {"report", target, "--html", dir.filePath("no/such/folder/report.html")},
        {"report", target, "--json", "--csv"},
    };
    for (const QStringList& arguments : bad) {
        const ProgramRun run = RunProgram("qm9cli", arguments);
        EXPECT_EQ(run.exitCode, kExitUsage) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    // A database of a newer program is refused as a bad target.
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "newer");
        raw.setDatabaseName(dir.filePath("units.db"));
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec("UPDATE qm9_schema SET version = 99"));
        q.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase("newer");
    const ProgramRun newer = RunProgram("qm9cli", {"records", "init", target});
    EXPECT_EQ(newer.exitCode, kExitUsage);
    EXPECT_TRUE(newer.err.contains("schema version 99, newer than this program's 3")) << newer.err.toStdString();
}

TEST(RecordReport, TheKnownSetGivesTheKnownNumbersFromEveryTarget) {
    QTemporaryDir dir;
    const QString file = dir.filePath("units.jsonl");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const UnitRecord& r : KnownSet()) f.write(JsonLine(r) + '\n');
    }
    QStringList targets{file, DatabaseTarget("sqlite", dir, "report"), DatabaseTarget("postgresql", dir, "report")};
    targets.removeAll(QString());
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        if (target != file) Fill(target, KnownSet());
        const QJsonObject o = ReportJsonOf({target, "--tz", "UTC"});
        EXPECT_EQ(o["attempts"].toInt(), 8);
        EXPECT_EQ(o["units"].toInt(), 5);
        EXPECT_EQ(o["ok"].toInt(), 4);
        EXPECT_EQ(o["ng"].toInt(), 1);
        EXPECT_DOUBLE_EQ(o["first_pass_yield"].toDouble(), 0.4);
        EXPECT_DOUBLE_EQ(o["final_yield"].toDouble(), 0.8);
        EXPECT_EQ(o["seconds_per_unit"].toObject(), (QJsonObject{{"median", 15}, {"p95", 30}}));
        EXPECT_EQ(o["ng_by_stage"].toObject(), (QJsonObject{{"erase", 2}, {"verify", 1}, {"write", 1}}));
        // The bad fixture slot stands out: A / s1.
        const QJsonArray lanes = o["by_slot"].toArray();
        ASSERT_EQ(lanes.size(), 3);
        const QJsonObject bad = lanes[0].toObject();
        EXPECT_EQ(bad["slot"].toString(), "A / s1");
        EXPECT_EQ(QStringList({QString::number(bad["attempts"].toInt()), QString::number(bad["ng_attempts"].toInt()),
                               QString::number(bad["units"].toInt()), QString::number(bad["ok"].toInt()),
                               QString::number(bad["ng"].toInt()), QString::number(bad["final_yield"].toDouble())}),
                  QStringList({"5", "4", "3", "1", "2", "0.3333"}));
        EXPECT_EQ(lanes[2].toObject()["slot"].toString(), "B / s1");
        EXPECT_EQ(lanes[2].toObject()["final_yield"].toDouble(), 1.0);
        const QJsonArray days = o["by_day"].toArray();
        ASSERT_EQ(days.size(), 2);
        EXPECT_EQ(days[0].toObject()["units"].toInt(), 2);
        EXPECT_EQ(days[1].toObject()["units"].toInt(), 3);
        EXPECT_EQ(days[1].toObject()["ok"].toInt(), 2);
        const QJsonArray images = o["by_image"].toArray();
        ASSERT_EQ(images.size(), 2);
        EXPECT_EQ(images[1].toObject()["name"].toString(), "B.mot");
        EXPECT_EQ(images[1].toObject()["units"].toInt(), 1);
        // Filtered: the units of station B only.
        const QJsonObject b = ReportJsonOf({target, "--station", "B"});
        EXPECT_EQ(b["units"].toInt(), 2);
        EXPECT_EQ(b["first_pass_yield"].toDouble(), 1.0);
    }
}

// A database gives the report only the columns it counts, a file whole
// records: both give the same report, to the last figure, for units known
// by their run or by nothing, a unit that moves to another station and
// back, results that are neither OK nor NG, an image renamed, the last
// millisecond of a day.
TEST(RecordReport, EveryTargetGivesTheSameReport) {
    QTemporaryDir dir;
    std::vector<UnitRecord> set = KnownSet();
    for (const char* time : {"2026-12-02T00:00:00Z", "2026-12-02T00:00:00Z"}) {
        set.push_back(Attempt("", "C", "s9", time, 1, "NG", 1, 7));
        set.back().runId.clear();  // neither unit nor run: a unit of its own
    }
    set.push_back(Attempt("U5", "A", "s2", "2026-12-02T01:00:00Z", 1, "NG", 3, 9));
    set.push_back(Attempt("U5", "B", "s2", "2026-12-02T01:10:00Z", 2, "OK", 0, 9));
    set.push_back(Attempt("U5", "A", "s2", "2026-12-02T01:20:00Z", 3, "INTERRUPTED", 4, 9));
    set.push_back(Attempt("U6", "B", "s2", "2026-12-02T23:59:59.999Z", 1, "NOT_FOUND", 0, 2));
    set.back().image.name = QStringLiteral("A-renamed.mot");
    const QString file = dir.filePath("units.jsonl");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const UnitRecord& r : set) f.write(JsonLine(r) + '\n');
    }
    const QStringList json = ReportOf({file, "--json", "--tz", "UTC"});
    const QStringList table = ReportOf({file, "--tz", "UTC"});
    const QJsonObject o = QJsonDocument::fromJson(json.join('\n').toUtf8()).object();
    // U5 ends INTERRUPTED and U6 NOT_FOUND: neither is a unit of the yield.
    EXPECT_EQ(o["units"].toInt(), 7);
    EXPECT_EQ(o["ok"].toInt(), 4);
    EXPECT_EQ(o["interrupted"].toInt(), 1);
    EXPECT_EQ(o["not_found"].toInt(), 1);
    EXPECT_EQ(o["ng_by_stage"].toObject(),
              (QJsonObject{{"ID check", 2}, {"erase", 2}, {"verify", 1}, {"write", 2}}));
    const QJsonArray stations = o["by_station"].toArray();
    ASSERT_EQ(stations.size(), 3);
    // U5 is interrupted at A (its last attempt there) and OK at B.
    EXPECT_EQ(stations[0].toObject()["units"].toInt(), 4);
    EXPECT_EQ(stations[0].toObject()["ok"].toInt(), 2);
    EXPECT_EQ(stations[0].toObject()["interrupted"].toInt(), 1);
    EXPECT_EQ(stations[1].toObject()["units"].toInt(), 3);
    EXPECT_EQ(stations[1].toObject()["ok"].toInt(), 3);
    EXPECT_EQ(o["by_image"].toArray()[0].toObject()["name"].toString(), "A-renamed.mot");
    EXPECT_EQ(o["by_day"].toArray().last().toObject()["day"].toString(), "2026-12-02");
    for (const QString kind : {"sqlite", "postgresql"}) {
        const QString target = DatabaseTarget(kind, dir, "same_report");
        if (target.isEmpty()) continue;
        SCOPED_TRACE(kind.toStdString());
        Fill(target, set);
        EXPECT_EQ(ReportOf({target, "--json", "--tz", "UTC"}), json);
        EXPECT_EQ(ReportOf({target, "--tz", "UTC"}), table);
    }
}

// A station that watched its sockets updated one module after the other in
// each slot of its run; without scanned IDs each final attempt ends a unit.
TEST(RecordReport, AWatchedSlotHoldsOneUnitAfterTheOther) {
    QTemporaryDir dir;
    std::vector<UnitRecord> set;
    struct Row {
        const char* slot;
        const char* time;
        int attempt;
        const char* result;
        bool final;
    };
    for (const Row& row : {Row{"s1", "2026-12-03T08:00:00Z", 1, "NG", false}, Row{"s1", "2026-12-03T08:01:00Z", 2, "OK", true},
                           Row{"s1", "2026-12-03T08:02:00Z", 1, "OK", true}, Row{"s2", "2026-12-03T08:00:30Z", 1, "NG", true},
                           Row{"s1", "2026-12-03T08:03:00Z", 1, "NG", true}}) {
        set.push_back(Attempt("", "W", row.slot, row.time, row.attempt, row.result, row.final ? 3 : 2, 20));
        set.back().finalAttempt = row.final;
    }
    const QString file = dir.filePath("units.jsonl");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const UnitRecord& r : set) f.write(JsonLine(r) + '\n');
    }
    const QStringList json = ReportOf({file, "--json"});
    const QJsonObject o = QJsonDocument::fromJson(json.join('\n').toUtf8()).object();
    EXPECT_EQ(o["attempts"].toInt(), 5);
    EXPECT_EQ(o["units"].toInt(), 4);
    EXPECT_EQ(o["ok"].toInt(), 2);
    EXPECT_EQ(o["first_pass_yield"].toDouble(), 0.25);
    const QString target = DatabaseTarget("sqlite", dir, "watched");
    Fill(target, set);
    EXPECT_EQ(ReportOf({target, "--json"}).join('\n').toStdString(), json.join('\n').toStdString());
}

// The page stands alone (no script, nothing fetched) and shows what the
// records hold as text, never as markup.
TEST(RecordReport, TheHtmlPageIsSelfContained) {
    QTemporaryDir dir;
    std::vector<UnitRecord> set = KnownSet();
    set[0].station = QStringLiteral("<script>alert(1)</script>");
    const QString target = QStringLiteral("sqlite:") + dir.filePath("units.db");
    Fill(target, set);
    const QString page = dir.filePath("report.html");
    const ProgramRun run = RunProgram("qm9cli", {"report", target, "--html", page});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.join('\n').contains("final yield       80.0%")) << run.out.join('\n').toStdString();
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString html = QString::fromUtf8(f.readAll());
    EXPECT_EQ(html.count("<svg"), 3);
    EXPECT_FALSE(html.contains("<script"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(html.contains(QRegularExpression("(src|href)=")));
    EXPECT_FALSE(html.remove("http://www.w3.org/2000/svg").contains("http"));
}

// ---- qm9cli update recording -------------------------------------------------------

TEST(StationDatabase, ASingleStationRecordsToSqliteAndAFile) {
    QTemporaryDir dir;
    PrivateStateFolder state;
    SimProcess sim;
    const QStringList ports = sim.startModules(2);
    ASSERT_EQ(ports.size(), 2);
    const QString db = "sqlite:" + dir.filePath("station.db"), file = dir.filePath("units.jsonl");
    const ProgramRun run = RunProgram("qm9cli", Update(ports, {db, file}));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(IdsIn(db), IdsIn(file));
    const auto lines = JsonLines(RunProgram("qm9cli", {"records", "export", db}).out);
    ASSERT_EQ(lines.size(), 2u);
    for (const QJsonObject& o : lines) {
        EXPECT_EQ(o["result"].toString(), "OK");
        EXPECT_TRUE(o["final"].toBool());
        EXPECT_EQ(o["run_id"].toString(), lines[0]["run_id"].toString());
        EXPECT_EQ(o["slot"].toString(), o["port"].toString().mid(5));
        EXPECT_FALSE(o["station"].toString().isEmpty());
        // Through the loader the update writes all but the loader's 16 KB:
        // the record names that range and its hash beside the image's.
        const QJsonObject written = o["image"].toObject()["written"].toObject();
        EXPECT_EQ(written["range"].toString(), "FFFC0000-FFFFBFFF");
        EXPECT_EQ(written["sha256"].toString().size(), 64);
        EXPECT_NE(written["sha256"], o["image"].toObject()["sha256"]);
    }
    EXPECT_EQ(RunProgram("qm9cli", {"records", "export", db}).out, RunProgram("qm9cli", {"records", "export", file}).out);
    EXPECT_TRUE(QDir(QDir(state.path()).filePath("qm9update/spool")).entryList({"*.jsonl"}, QDir::Files).isEmpty());
}

// A URL the line cannot use stops the run with one line before anything
// reaches a module.
TEST(StationDatabase, AnUnusableServerStopsTheRunBeforeAnythingIsSent) {
    NEED_POSTGRES();
    PostgresServer& pg = *Postgres::server();
    QTemporaryDir dir;
    const QString wrongPass = dir.filePath("wrong.pgpass");
    {
        QFile f(wrongPass);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("127.0.0.1:%1:*:qm9:not-the-password\n").arg(pg.port()).toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString base = QStringLiteral("postgresql://qm9@127.0.0.1:%1/").arg(pg.port());
    const struct {
        const char* what;
        QString target;
        QString passFile;
        const char* err;
    } cases[] = {
        {"a bad host", "postgresql://qm9@no-such-host.invalid/line", pg.passFile(), "cannot connect"},
        {"a bad port", "postgresql://qm9@127.0.0.1:1/line", pg.passFile(), "cannot connect"},
        {"a bad database", base + "no_such_database", pg.passFile(), "cannot connect"},
        {"a bad password", base + "line", wrongPass, "cannot connect"},
        {"a password in the URL", QStringLiteral("postgresql://qm9:hunter2@127.0.0.1:%1/line").arg(pg.port()),
         pg.passFile(), "password in the PostgreSQL URL is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString stats = dir.filePath("stats.json");
        SimProcess sim;
        const QString port = sim.start({"--stats", stats});
        ASSERT_FALSE(port.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSFILE", c.passFile);
        const ProgramRun run = RunProgram("qm9cli", Update({port}, {c.target}), env);
        sim.stop();
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith("; nothing was sent\n")) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("hunter2"));
        EXPECT_TRUE(run.out.isEmpty());
        QFile f(stats);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QJsonDocument::fromJson(f.readAll()).object()["speeds_seen"].toObject().isEmpty())
            << "something was sent";
    }
}

// Three stations of four lanes write to the one server at once, each also
// to its own file: the server has every record of every file, once.
TEST(StationDatabase, ThreeStationsOfFourLanesLoseNothingAndDoubleNothing) {
    NEED_POSTGRES();
    QTemporaryDir dir;
    const QString target = DatabaseTarget("postgresql", dir, "three_stations");
    ASSERT_EQ(RunProgram("qm9cli", {"records", "init", target}).exitCode, 0);
    SimProcess sims[3];
    QProcess stations[3];
    QStringList files;
    for (int s = 0; s < 3; ++s) {
        const QStringList ports = sims[s].startModules(4, {"--link", dir.filePath(QStringLiteral("sim%1").arg(s))});
        ASSERT_EQ(ports.size(), 4);
        files << dir.filePath(QStringLiteral("station%1.jsonl").arg(s));
        stations[s].start(ProgramPath("qm9cli"), Update(ports, {target, files.last()}));
    }
    QSet<QString> all;
    for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(stations[s].waitForFinished(kProgramGuardMs));
        EXPECT_EQ(stations[s].exitCode(), 0) << stations[s].readAllStandardError().toStdString();
        const QSet<QString> ids = IdsIn(files[s]);
        EXPECT_EQ(ids.size(), 4);
        all += ids;
    }
    EXPECT_EQ(all.size(), 12);
    EXPECT_EQ(IdsIn(target), all);
}

// The server ends hard in the middle of a run: the lanes go on, the run
// says the records wait, and a sync after the server is back ships them.
TEST(StationDatabase, AServerStoppedHardMidRunGetsEveryRecordAfterASync) {
    NEED_POSTGRES();
    PostgresServer& pg = *Postgres::server();
    PrivateStateFolder state;
    QTemporaryDir dir;
    const QString target = DatabaseTarget("postgresql", dir, "stopped_hard");
    ASSERT_EQ(RunProgram("qm9cli", {"records", "init", target}).exitCode, 0);
    SimProcess sim;
    const QStringList ports = sim.startModules(4, {"--link", dir.filePath("sim")});
    ASSERT_EQ(ports.size(), 4);
    const QString file = dir.filePath("units.jsonl");
    bool stopped = false;
    const ProgramRun run = RunWatching(ProgramPath("qm9cli"), Update(ports, {target, file}),
                                       [&](QProcess&, const QByteArray& out) {
                                           if (stopped || out.isEmpty()) return;
                                           pg.stopHard();
                                           stopped = true;
                                       });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("the lanes go on, the records wait in the spool")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("record(s) wait in the spool"))) << run.err.toStdString();
    const QSet<QString> recorded = IdsIn(file);
    EXPECT_EQ(recorded.size(), 4);

    QString why;
    ASSERT_TRUE(pg.restart(why)) << why.toStdString();
    const ProgramRun sync = RunProgram("qm9cli", {"records", "sync", target});
    EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_TRUE(sync.err.contains(", 0 waiting")) << sync.err.toStdString();
    EXPECT_EQ(IdsIn(target), recorded);
    // A second sync finds nothing waiting and changes nothing.
    EXPECT_TRUE(RunProgram("qm9cli", {"records", "sync", target}).err.contains("0 record(s) shipped, 0 waiting"));
    EXPECT_EQ(IdsIn(target), recorded);
}

}  // namespace

namespace {

// ---- Start checks ------------------------------------------------------------------

// Whether the simulated module behind `stats` heard anything at all.
bool NothingSent(const QString& stats) {
    QFile f(stats);
    return f.open(QIODevice::ReadOnly) &&
           QJsonDocument::fromJson(f.readAll()).object()["speeds_seen"].toObject().isEmpty();
}

// A target that cannot take a record, or one target named twice, stops the
// run before a module hears a byte.
TEST(StartChecks, ATargetThatTakesNoRecordOrIsNamedTwiceIsRefused) {
    QTemporaryDir dir;
    PrivateStateFolder state;
    // An SQLite file that refuses new rows, as a read-only one does.
    const QString refusing = "sqlite:" + dir.filePath("refusing.db");
    Fill(refusing, {});
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "refusing");
        raw.setDatabaseName(dir.filePath("refusing.db"));
        ASSERT_TRUE(raw.open());
        QSqlQuery q(raw);
        ASSERT_TRUE(q.exec("CREATE TRIGGER no_rows BEFORE INSERT ON unit_attempts "
                           "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"));
        q.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase("refusing");
    const QString dup = dir.filePath("dup.jsonl");
    ASSERT_TRUE(QFile::link(dup, dir.filePath("link.jsonl")));
    const QString db = "sqlite:" + dir.filePath("one.db");
    struct Case {
        const char* what;
        QStringList targets;
        const char* err;
    };
    std::vector<Case> cases = {
        {"a database that refuses rows", {refusing}, "the database does not take records (attempt to write a readonly"},
        {"a file by two names", {dup, QDir(dir.path()).relativeFilePath(dup).prepend(dir.path() + "/./")}, "are one target"},
        {"a file and a link to it", {dup, dir.filePath("link.jsonl")}, "are one target"},
        {"one SQLite file twice", {db, "sqlite:" + dir.path() + "/../" + QDir(dir.path()).dirName() + "/one.db"},
         "are one target"},
        {"an SQLite file in a folder that is not there", {"sqlite:" + dir.filePath("station-7/units.db")},
         "the folder "},
    };
    if (PostgresServer* pg = Postgres::server()) {
        // A role that may only read.
        const QString target = DatabaseTarget("postgresql", dir, "read_only");
        ASSERT_EQ(RunProgram("qm9cli", {"records", "init", target}).exitCode, 0);
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QPSQL", "grant");
            raw.setHostName("127.0.0.1");
            raw.setPort(pg->port());
            raw.setUserName("qm9");
            raw.setDatabaseName("read_only");
            ASSERT_TRUE(raw.open());
            QSqlQuery q(raw);
            ASSERT_TRUE(q.exec("CREATE ROLE reader LOGIN PASSWORD 'reader-pass'"));
            ASSERT_TRUE(q.exec("GRANT SELECT ON unit_attempts, qm9_schema TO reader"));
            q.finish();
            raw.close();
        }
        QSqlDatabase::removeDatabase("grant");
        QFile pass(pg->passFile());
        ASSERT_TRUE(pass.open(QIODevice::Append));
        pass.write(QStringLiteral("127.0.0.1:%1:*:reader:reader-pass\n").arg(pg->port()).toUtf8());
        pass.close();
        cases.push_back({"a role that may only read",
                         {QStringLiteral("postgresql://reader@127.0.0.1:%1/read_only").arg(pg->port())},
                         "the database does not take records (ERROR: permission denied for table unit_attempts"});
        cases.push_back({"one database by two spellings",
                         {pg->url(), QStringLiteral("postgres://qm9@127.0.0.1:%1/line").arg(pg->port())},
                         "are one target"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString stats = dir.filePath("stats.json");
        SimProcess sim;
        const QString port = sim.start({"--stats", stats});
        ASSERT_FALSE(port.isEmpty());
        const ProgramRun run = RunProgram("qm9cli", Update({port}, c.targets));
        sim.stop();
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith("; nothing was sent\n")) << run.err.toStdString();
        EXPECT_TRUE(NothingSent(stats));
    }
    EXPECT_FALSE(QFile::exists(dup));
    EXPECT_FALSE(QFile::exists(dir.filePath("station-7")));
}

// A server that is down when a shift starts does not stop a line that has
// written to it before: the records wait in the spool and reach it later.
// A server never reached stays a reason to stop (see above).
TEST(StartChecks, AServerDownAtTheStartIsWaitedForWhereThisStationWroteBefore) {
    NEED_POSTGRES();
    PostgresServer& pg = *Postgres::server();
    PrivateStateFolder state;
    QTemporaryDir dir;
    const QString target = DatabaseTarget("postgresql", dir, "down_at_start");
    ASSERT_EQ(RunProgram("qm9cli", {"records", "init", target}).exitCode, 0);
    SimProcess sim;
    const QString port = sim.start();
    ASSERT_EQ(RunProgram("qm9cli", Update({port}, {target})).exitCode, 0);
    pg.stopHard();
    const ProgramRun run = RunProgram("qm9cli", Update({port}, {target}));
    QString why;
    ASSERT_TRUE(pg.restart(why)) << why.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("the database cannot be reached now")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("1 record(s) wait in the spool")) << run.err.toStdString();
    const ProgramRun spools = RunProgram("qm9cli", {"records", "spools"});
    ASSERT_EQ(spools.out.size(), 1);
    EXPECT_TRUE(spools.out[0].startsWith(target + "\t1 record(s)\t")) << spools.out[0].toStdString();
    // records sync without a target ships every spool to its own.
    const ProgramRun sync = RunProgram("qm9cli", {"records", "sync"});
    EXPECT_EQ(sync.exitCode, 0) << sync.err.toStdString();
    EXPECT_EQ(IdsIn(target).size(), 2);
    EXPECT_TRUE(RunProgram("qm9cli", {"records", "spools"}).err.contains("no spool holds records"));
}

// ---- Files and spools -------------------------------------------------------------

// A record that cannot be written fails the unit with its cause; what a
// failed write left is set aside before the next record, which starts a
// line of its own.
TEST(RecordFiles, AFailedWriteIsNGAndWhatItLeftIsSetAside) {
    QTemporaryDir dir;
    SimProcess sim;
    const QString port = sim.start();
    const QString file = dir.filePath("units.jsonl");
    const QByteArray first = JsonLine(KnownSet()[0]) + '\n';
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(first);
    }
    // The file may not grow past 1 KiB: as a full disk, the record does not fit.
    QStringList arguments{"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", ProgramPath("qm9cli")};
    const ProgramRun full = RunCommand("/bin/bash", arguments + Update({port}, {file}));
    EXPECT_EQ(full.exitCode, kExitFailed) << full.err.toStdString();
    const QString all = full.out.join('\n') + full.err;
    EXPECT_TRUE(all.contains("NG record: " + file + ": the file is as large as it may grow (the update itself: OK"))
        << all.toStdString();
    EXPECT_FALSE(full.out.join('\n').contains(QRegularExpression("OK [0-9.]+ s$")));
    // The write was taken back: the file is as it was.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), first);
    }
    // A crash left half a line; the next run sets it aside and says so.
    const QByteArray fragment = JsonLine(KnownSet()[1]).left(451);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(fragment);
    }
    const ProgramRun next = RunProgram("qm9cli", Update({port}, {file}));
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_TRUE(next.err.contains("an unfinished line (451 bytes) that a failed write left at its end was set aside in " +
                                  file + ".torn"))
        << next.err.toStdString();
    EXPECT_EQ(ReadRecord(file).size(), 2u);
    QFile aside(file + ".torn");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), fragment + '\n');
    const ProgramRun report = RunProgram("qm9cli", {"report", file});
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_TRUE(report.err.isEmpty()) << report.err.toStdString();
}

// The report of a file with a damaged line and a torn last one reports the
// rest and names both lines.
TEST(RecordFiles, TheReportSkipsATornLineAndSaysWhich) {
    QTemporaryDir dir;
    const QString file = dir.filePath("units.jsonl");
    const std::vector<UnitRecord> set = KnownSet();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(JsonLine(set[0]) + "\n{\"no\": \"record\"}\n" + JsonLine(set[1]) + '\n' + JsonLine(set[2]).left(100));
    }
    for (const QStringList& command : {QStringList{"report", file, "--json"}, QStringList{"records", "export", file}}) {
        const ProgramRun run = RunProgram("qm9cli", command);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(file + ":2: not a unit record (time); line skipped")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(file + ":4: cut off; line skipped")) << run.err.toStdString();
        if (command[0] == "report")
            EXPECT_EQ(QJsonDocument::fromJson(run.out.join('\n').toUtf8()).object()["attempts"].toInt(), 2);
        else
            EXPECT_EQ(run.out.size(), 2);
    }
}

// A link planted where a spool file goes is refused, never followed: what
// it points to stays as it was.
TEST(RecordSpool, ALinkInThePlaceOfASpoolIsRefused) {
    QTemporaryDir dir;
    PrivateStateFolder state;
    const QString target = "sqlite:" + dir.filePath("units.db");
    QString error;
    const Spool spool(Spool::PathFor(*ParseRecordTarget(target, error)));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(spool.path()).absolutePath()));
    const QString victim = dir.filePath("victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    ASSERT_TRUE(QFile::link(victim, spool.path()));
    SimProcess sim;
    const QString port = sim.start();
    for (const QStringList& command : {Update({port}, {target}), QStringList{"records", "sync", target}}) {
        const ProgramRun run = RunProgram("qm9cli", command);
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("is a symbolic link: refused")) << run.err.toStdString();
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "precious\n");
    EXPECT_TRUE(f.permissions() & QFileDevice::ReadOther);
    EXPECT_TRUE(QFileInfo(spool.path()).isSymLink());
}

// ---- Texts ---------------------------------------------------------------------------

TEST(UnitIds, AreCheckedWhereTheyEnter) {
    SimProcess sim;
    const QString port = sim.start();
    const struct {
        const char* option;
        QString value;
        const char* err;
    } cases[] = {
        {"--unit-id", port + "=A\nB", "a control character (U+000A) at character 2"},
        {"--unit-id", port + "=A\rB", "U+000D"},
        {"--unit-id", port + "=" + QString(10000, 'x'), "10000 characters, more than 64"},
        {"--unit-id", port + "=\x1b[31mred", "U+001B"},
        {"--station", "\x1b[31mred", "bad --station \\x1b[31mred: a control character (U+001B) at character 1"},
        {"--station", QString(65, 's'), "65 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const ProgramRun run =
            RunProgram("qm9cli", Update({port}, {}) + QStringList{QString::fromUtf8(c.option), c.value});
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QChar(0x1b)));
    }
}

// ---- Export, import ------------------------------------------------------------------

TEST(RecordExport, CsvOpensAsTextInASpreadsheet) {
    QTemporaryDir dir;
    std::vector<UnitRecord> set = KnownSet();
    set[0].station = QStringLiteral("=HYPERLINK(\"http://evil\",\"x\")");
    set[0].message = QStringLiteral("two\nlines, \"quoted\"");
    set[0].seconds = 13.9567;
    const QString target = "sqlite:" + dir.filePath("units.db");
    Fill(target, set);
    const ProgramRun run = RunProgram("qm9cli", {"records", "export", target, "--csv", "--unit", "U1"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString csv = run.out.join('\n');
    EXPECT_TRUE(csv.startsWith("id,time,station,slot,unit_id,result,failure_stage,failure_stage_name,message,attempt,"
                               "final,seconds,"))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains(",\"'=HYPERLINK(\"\"http://evil\"\",\"\"x\"\")\",s1,U1,NG,3,write,\"two\nlines, "
                             "\"\"quoted\"\"\",1,false,13.957,"))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains("2026-11-30T08:00:00.000Z"));
}

TEST(RecordImport, AFileGoesIntoTheDatabaseOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath("units.jsonl");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (const UnitRecord& r : KnownSet()) f.write(JsonLine(r) + '\n');
    }
    QStringList targets{"sqlite:" + dir.filePath("imported.db"), DatabaseTarget("postgresql", dir, "imported")};
    targets.removeAll(QString());
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        if (target.startsWith("postgres")) {
            ASSERT_EQ(RunProgram("qm9cli", {"records", "init", target}).exitCode, 0);
        }
        const ProgramRun first = RunProgram("qm9cli", {"records", "import", file, target});
        EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
        EXPECT_TRUE(first.err.contains("8 record(s) imported, 0 there already")) << first.err.toStdString();
        const ProgramRun again = RunProgram("qm9cli", {"records", "import", file, target});
        EXPECT_TRUE(again.err.contains("0 record(s) imported, 8 there already")) << again.err.toStdString();
        EXPECT_EQ(IdsIn(target), IdsIn(file));
        EXPECT_EQ(ReportOf({target, "--json"}), ReportOf({file, "--json"}));
    }
}

}  // namespace

namespace {

// The help of records lists its sub-commands one a line, never run together.
TEST(RecordsHelp, ListsEachSubCommandOnALineOfItsOwn) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("COLUMNS", "100");
    const ProgramRun run = RunProgram("qm9cli", {"records", "--help"}, env);
    ASSERT_EQ(run.exitCode, 0);
    for (const char* start : {"  init TARGET ", "  sync [TARGET] ", "  spools ", "  export TARGET ", "  import FILE.jsonl TARGET "})
        EXPECT_EQ(run.out.filter(QRegularExpression("^" + QRegularExpression::escape(start))).size(), 1) << start;
    EXPECT_TRUE(run.out.contains("The unit records of a station or a line."));
}

}  // namespace

namespace {

// A unit that fails before the ID check is recorded with the step it
// stopped in, and the report counts it by that name.
TEST(RecordStages, ASetUpFailureIsNamedByItsStep) {
    QTemporaryDir dir;
    // The module holds another program-mode code than the keys file.
    QFile keys(TestKeysFile());
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(keys.readAll()).split('\n');
    for (QString& line : lines)
        if (line.startsWith("ProgramModeCode=")) line.back() = line.back() == QLatin1Char('0') ? '1' : '0';
    const QString other = dir.filePath("other.keys");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines.join('\n').toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    SimProcess sim;
    const QString port = sim.start({"--keys", other});
    const QString file = dir.filePath("units.jsonl");
    const ProgramRun run = RunProgram("qm9cli", Update({port}, {file}));
    EXPECT_EQ(run.exitCode, kExitFailed) << run.err.toStdString();
    const std::vector<QJsonObject> records = ReadRecord(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["failure_stage"].toObject(), (QJsonObject{{"number", 0}, {"name", "program mode"}}));
    const QString db = "sqlite:" + dir.filePath("units.db");
    ASSERT_EQ(RunProgram("qm9cli", {"records", "import", file, db}).exitCode, 0);
    for (const QString& target : {file, db})
        EXPECT_EQ(ReportJsonOf({target})["ng_by_stage"].toObject(), (QJsonObject{{"program mode", 1}}));
}

}  // namespace
