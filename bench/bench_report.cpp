// The yield report over 100,000 attempts, as `qm9cli report` makes it: the
// records read from an SQLite database (and from a JSON Lines file), the
// report computed and printed as tables. Goal: within a second. The data is
// generated here: 40 stations of 8 slots over 30 days, one unit in ten
// retried, three images.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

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

void Report100k(benchmark::State& state, bool fromFile) {
    Data& data = TheData();
    for (auto _ : state) {
        std::vector<UnitRecord> records;
        QString error;
        if (!ReadRecords(fromFile ? data.file : data.sqlite, {}, records, error, RecordFields::Report)) state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(ReportText(MakeReport(records)));
        if (records.size() != kAttempts) state.SkipWithError("not every attempt was read");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAttempts);
}

void BM_Report100kAttemptsSqlite(benchmark::State& state) { Report100k(state, false); }
void BM_Report100kAttemptsFile(benchmark::State& state) { Report100k(state, true); }

}  // namespace

BENCHMARK(BM_Report100kAttemptsSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Report100kAttemptsFile)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
