// qm9cli records and qm9cli report: the line's database of unit records
// (schema, spool, export) and the yield report over any record target.

#include <QFile>
#include <QJsonDocument>

#include "cli/Common.h"
#include "records/RecordDatabase.h"
#include "records/RecordSink.h"
#include "records/Report.h"

namespace qm9::cli {
namespace {

using records::RecordFilter;
using records::RecordTarget;

void Say(const QString& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "qm9cli: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

OptionGroup FilterOptions() {
    return {QStringLiteral("Filters"),
            {{"since", "Attempts started at or after T (2026-12-01 or 2026-12-01T08:00:00Z; UTC unless an offset "
                       "is given).", "T"},
             {"until", "Attempts started before T.", "T"},
             {"station", "Attempts of this station only.", "S"},
             {"slot", "Attempts in this slot (lane) only.", "L"},
             {"unit", "One unit's whole history, across stations.", "ID"}}};
}

// A time of --since/--until: a day (its start) or a date and time.
std::optional<QDateTime> ParseTime(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid()) return std::nullopt;
        time = QDateTime(day, QTime(0, 0), Qt::UTC);
    }
    if (time.timeSpec() == Qt::LocalTime) time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

// The target (the last of `count` positional arguments) and the filters.
bool ReadTargetAndFilter(const QCommandLineParser& parser, int count, RecordTarget& target, RecordFilter* filter) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != count)
        return UsageError("give one record target: FILE, sqlite:PATH or postgresql://HOST/DB"), false;
    QString error;
    const auto parsed = records::ParseRecordTarget(positional.back(), error);
    if (!parsed) return UsageError(error), false;
    target = *parsed;
    for (const char* name : {"since", "until"}) {
        if (!parser.isSet(name)) continue;
        const auto time = ParseTime(parser.value(name));
        if (!time) return UsageError(QStringLiteral("bad --%1: %2 (e.g. 2026-12-01 or 2026-12-01T08:00:00Z)")
                                         .arg(QLatin1String(name), parser.value(name))),
                      false;
        (QLatin1String(name) == QLatin1String("since") ? filter->since : filter->until) = *time;
    }
    filter->station = parser.value("station");
    filter->slot = parser.value("slot");
    filter->unit = parser.value("unit");
    return true;
}

int RecordsInit(const RecordTarget& target) {
    if (!target.isDatabase()) return UsageError(target.name() + ": a file record needs no init");
    records::RecordDatabase db;
    QString error;
    if (!db.open(target, true, error)) return UsageError(error);
    const int before = db.schemaVersion(error);
    if (before < 0 || !db.migrate(error)) {
        Say(QStringLiteral("records init %1: %2").arg(target.name(), error));
        return kExitFailed;
    }
    std::printf("%s: schema version %d%s\n", target.name().toUtf8().constData(), records::RecordDatabase::kSchemaVersion,
                before == records::RecordDatabase::kSchemaVersion ? " (already)"
                : before == 0 ? " (created)"
                              : QStringLiteral(" (migrated from %1)").arg(before).toUtf8().constData());
    return kExitOk;
}

int RecordsExport(const RecordTarget& target, const RecordFilter& filter) {
    std::vector<records::UnitRecord> list;
    QString error;
    if (!records::ReadRecords(target, filter, list, error)) return UsageError(error);
    for (const records::UnitRecord& r : list) {
        const QByteArray line = QJsonDocument(records::RecordObject(r)).toJson(QJsonDocument::Compact);
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return kExitOk;
}

int runRecords(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("records"),
        QStringLiteral("init|sync|export TARGET [options]"),
        QStringLiteral(
            "The unit records of a station or a line. TARGET is a JSON Lines file, sqlite:PATH or\n"
            "postgresql://[user@]host[:port]/database (the password from ~/.pgpass or $PGPASSFILE, never in the "
            "URL).\n"
            "  init    creates the database's tables, or migrates them to this program's schema version\n"
            "  sync    ships the records that wait in this user's spool for TARGET\n"
            "  export  prints the records as JSON Lines (the fields of the file record)"),
        {FilterOptions()},
        {QStringLiteral("qm9cli records init postgresql://qm9@db.line.example/qm9"),
         QStringLiteral("qm9cli records sync postgresql://qm9@db.line.example/qm9"),
         QStringLiteral("qm9cli records export sqlite:units.db --unit A-000123")}};
    parser.addPositionalArgument("action", "init, sync or export", "init|sync|export");
    parser.addPositionalArgument("target", "The record target.", "TARGET");
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    if (action != QLatin1String("init") && action != QLatin1String("sync") && action != QLatin1String("export"))
        return UsageError("records needs init, sync or export (see qm9cli records --help)");
    RecordFilter filter;
    const bool filtered = parser.isSet("since") || parser.isSet("until") || parser.isSet("station") ||
                          parser.isSet("slot") || parser.isSet("unit");
    if (action != QLatin1String("export") && filtered) return UsageError("records " + action + " takes no filters");
    RecordTarget target;
    if (!ReadTargetAndFilter(parser, 2, target, &filter)) return kExitUsage;
    if (action == QLatin1String("init")) return RecordsInit(target);
    if (action == QLatin1String("export")) return RecordsExport(target, filter);
    QString error;
    const int waiting = records::SyncSpool(positional.value(1), Say, error);
    if (waiting < 0) return UsageError(error);
    return waiting == 0 ? kExitOk : kExitFailed;
}

int runReport(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("report"),
        QStringLiteral("TARGET [options]"),
        QStringLiteral("The yield of the units in TARGET (a JSON Lines file, sqlite:PATH or postgresql://...): units,\n"
                       "attempts, first-pass and final yield, NG by failure stage, by station and slot, by image\n"
                       "and by day, seconds per unit. A unit is its --unit-id where one was recorded, else one\n"
                       "slot of one run (watched with --watch: each unit there ends with its final attempt)."),
        {FilterOptions(),
         {QStringLiteral("Output"),
          {{"json", "One JSON object instead of the tables."},
           {"html", "Also write one self-contained HTML page with the tables and charts to FILE.", "file"}}}},
        {QStringLiteral("qm9cli report postgresql://qm9@db.line.example/qm9 --since 2026-12-01"),
         QStringLiteral("qm9cli report sqlite:units.db --json"),
         QStringLiteral("qm9cli report units.jsonl --html report.html")}};
    parser.addPositionalArgument("target", "The record target.", "TARGET");
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    RecordTarget target;
    RecordFilter filter;
    if (!ReadTargetAndFilter(parser, 1, target, &filter)) return kExitUsage;
    if (parser.isSet("html") && parser.value("html").isEmpty()) return UsageError("--html needs a file");
    std::vector<records::ReportAttempt> attempts;
    QString error;
    if (!records::ReadReportAttempts(target, filter, attempts, error)) return UsageError(error);
    const records::Report report = records::MakeReport(attempts);
    if (parser.isSet("html")) {
        QStringList subject{target.name()};
        for (const char* name : {"since", "until", "station", "slot", "unit"})
            if (parser.isSet(name)) subject << QStringLiteral("--%1 %2").arg(QLatin1String(name), parser.value(name));
        QFile page(parser.value("html"));
        const QByteArray html = records::ReportHtml(report, subject.join(QLatin1Char(' '))).toUtf8();
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(html) != html.size()) {
            Say(QStringLiteral("--html %1: cannot be written (%2)").arg(parser.value("html"), page.errorString()));
            return kExitFailed;
        }
    }
    const QByteArray out = parser.isSet("json")
                               ? QJsonDocument(records::ReportJson(report)).toJson(QJsonDocument::Indented)
                               : records::ReportText(report).toUtf8();
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    std::fflush(stdout);
    return kExitOk;
}

const CommandRegistrar recordsRegistrar({"records", "The line's record database: init, sync, export.", &runRecords});
const CommandRegistrar reportRegistrar({"report", "The yield report over a record target.", &runReport});

}  // namespace
}  // namespace qm9::cli
