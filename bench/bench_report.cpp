// The yield report over 100,000 attempts, as `qm9cli report` makes it: the
// records read from an SQLite database, from PostgreSQL (the server
// tools/bench.sh starts, named by QM9_BENCH_PG; a database of its own there)
// and from a JSON Lines file, the report computed and printed as tables.
// Goal: within a second from a database. The data is generated here: 40
// stations of 8 slots over 30 days, one unit in ten retried, three images.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <optional>
#include <random>

#include "records/RecordDatabase.h"
#include "records/Report.h"

using namespace qm9;
using namespace qm9::records;

namespace {

constexpr int kAttempts = 100000;

std::vector<UnitRecord> Generated() {
    std::mt19937 random(20);
    std::vector<UnitRecord> out;
    out.reserve(kAttempts);
    const QDateTime first = QDateTime::fromString(QStringLiteral("2026-11-01T06:00:00Z"), Qt::ISODate);
    for (int unit = 0; static_cast<int>(out.size()) < kAttempts; ++unit) {
        const int attempts = random() % 10 == 0 ? 2 : 1;
        for (int a = 1; a <= attempts && static_cast<int>(out.size()) < kAttempts; ++a) {
            UnitRecord r;
            r.unitId = QStringLiteral("U%1").arg(unit, 7, 10, QLatin1Char('0'));
            r.runId = QStringLiteral("run-%1").arg(unit / 64);
            r.station = QStringLiteral("station-%1").arg(unit % 40);
            r.slot = QStringLiteral("ttyUSB%1").arg(unit % 8);
            r.port = QStringLiteral("/dev/") + r.slot;
            r.start = first.addSecs(static_cast<qint64>(unit) * 26 + a * 30);
            r.attempt = a;
            r.finalAttempt = a == attempts;
            const bool ok = a == attempts ? random() % 50 != 0 : false;
            r.result = ok ? QStringLiteral("OK") : QStringLiteral("NG");
            r.failureStage = ok ? 0 : 1 + static_cast<int>(random() % 4);
            r.seconds = 18.0 + (random() % 100) / 10.0;
            r.image.name = QStringLiteral("app-%1.mot").arg(unit % 3);
            r.image.sha256 = QString(64, QLatin1Char("abc"[unit % 3]));
            r.target = QStringLiteral("rx231");
            r.mode = QStringLiteral("loader");
            out.push_back(r);
        }
    }
    return out;
}

struct Data {
    QTemporaryDir dir;
    RecordTarget sqlite, file;
    Data() {
        QString error;
        sqlite = *ParseRecordTarget(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("line.db")), error);
        file = *ParseRecordTarget(dir.filePath(QStringLiteral("line.jsonl")), error);
        const std::vector<UnitRecord> records = Generated();
        RecordDatabase db;
        if (!db.ready(sqlite, true, error) || !db.insert(records, error)) qFatal("%s", qPrintable(error));
        QFile out(file.path);
        if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(file.path));
        for (const UnitRecord& r : records) out.write(QJsonDocument(RecordObject(r)).toJson(QJsonDocument::Compact) + '\n');
    }
};

Data& TheData() {
    static Data data;
    return data;
}

// Runs `statements` (this program's own text, never input) in the database
// `target`, until one fails.
bool Run(const RecordTarget& target, const QStringList& statements, QString& error) {
    const QString connection = QStringLiteral("bench-admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(target.host);
        db.setPort(target.port);
        db.setUserName(target.user);
        db.setDatabaseName(target.database);
        if (!db.open()) error = db.lastError().text();
        QSqlQuery q(db);
        for (const QString& statement : statements)
            if (error.isEmpty() && !q.exec(statement)) error = q.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return error.isEmpty();
}

// The same attempts in a database of their own, made afresh, on the server
// QM9_BENCH_PG names: no target and why when there is none.
struct PostgresData {
    std::optional<RecordTarget> target;
    QString why;
    PostgresData() {
        const QString url = qEnvironmentVariable("QM9_BENCH_PG");
        std::optional<RecordTarget> server = ParseRecordTarget(url, why);
        if (url.isEmpty() || !server || server->kind != RecordTarget::Kind::Postgres) {
            why = QStringLiteral("no PostgreSQL server (QM9_BENCH_PG; tools/bench.sh starts one)");
            return;
        }
        if (!Run(*server,
                 {QStringLiteral("SET client_min_messages = warning"),
                  QStringLiteral("DROP DATABASE IF EXISTS qm9_report_bench"),
                  QStringLiteral("CREATE DATABASE qm9_report_bench")},
                 why))
            return;
        RecordTarget bench = *server;
        bench.database = QStringLiteral("qm9_report_bench");
        {
            RecordDatabase db;
            if (!db.ready(bench, true, why) || !db.insert(Generated(), why)) return;
        }
        // The statistics autovacuum keeps on a line's database, which a
        // table loaded a moment ago has not got yet.
        if (Run(bench, {QStringLiteral("ANALYZE unit_attempts")}, why)) target = bench;
    }
};

void Report100k(benchmark::State& state, const RecordTarget& target) {
    for (auto _ : state) {
        std::vector<ReportAttempt> attempts;
        QString error;
        if (!ReadReportAttempts(target, {}, attempts, error)) state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(ReportText(MakeReport(attempts)));
        if (attempts.size() != kAttempts) state.SkipWithError("not every attempt was read");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAttempts);
}

void BM_Report100kAttemptsSqlite(benchmark::State& state) { Report100k(state, TheData().sqlite); }
void BM_Report100kAttemptsPostgres(benchmark::State& state) {
    static const PostgresData data;
    if (data.target)
        Report100k(state, *data.target);
    else
        state.SkipWithError(qPrintable(data.why));
}
void BM_Report100kAttemptsFile(benchmark::State& state) { Report100k(state, TheData().file); }

}  // namespace

BENCHMARK(BM_Report100kAttemptsSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Report100kAttemptsPostgres)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Report100kAttemptsFile)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
