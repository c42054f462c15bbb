// qm9cli records and qm9cli report: the line's database of unit records
// (schema, spools, export, import) and the yield report over any record
// target.

#include <QFile>
#include <QJsonDocument>
#include <QTimeZone>

#include "cli/Common.h"
#include "records/Csv.h"
#include "records/RecordDatabase.h"
#include "records/RecordSink.h"
#include "records/Report.h"
#include "records/Spool.h"

namespace qm9::cli {
namespace {

using records::RecordFilter;
using records::RecordTarget;

// Flushes standard output first, so that a notice keeps its place after data already printed.
// Notices go to standard error and therefore don't end up in an export redirected to a file.
// SyncSpool also receives this function as its callback.
void Say(const QString& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "qm9cli: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void Print(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Has to hold the same names as FilterOptions and ReadFilter. Filtered uses the list to refuse
// filters on actions other than export, and the HTML report uses it to describe its selection; a
// filter missing here would be ignored silently in both places.
constexpr const char* kFilterNames[] = {"since", "until", "station", "slot", "unit", "result", "image", "version"};

OptionGroup FilterOptions() {
    return {QStringLiteral("Filters (each list option may be repeated: any of its values; different options: all "
                           "of them)"),
            {{"since", "Attempts started at or after T (2026-12-01 or 2026-12-01T08:00:00Z; without an offset, in "
                       "the --tz zone for a report, else UTC).", "T"},
             {"until", "Attempts started before T.", "T"},
             {"station", "Attempts of this station.", "S"},
             {"slot", "Attempts in this slot (lane).", "L"},
             {"unit", "One unit's whole history, across stations.", "ID"},
             {"result", "Attempts with this result: OK, SKIPPED, NG, NOT_FOUND or INTERRUPTED.", "R"},
             {"image", "Attempts that wrote this image: its SHA-256, or at least its first 8 digits.", "SHA"},
             {"version", "Attempts after which the module reported this version number (1.09, Ver 1.09).", "V"}}};
}

// A time of --since/--until: a day (its start) or a date and time; without
// an offset, in `zone`.
std::optional<QDateTime> ParseTime(const QString& text, const QTimeZone& zone) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (!day.isValid()) return std::nullopt;
        time = QDateTime(day, QTime(0, 0), Qt::LocalTime);
    }
    // Qt marks a text without an offset as local time. The date and time are put together again in
    // `zone` rather than converted, so the digits the user typed are kept and the computer's own
    // zone plays no part.
    if (time.timeSpec() == Qt::LocalTime) time = QDateTime(time.date(), time.time(), zone);
    // Checked a second time because rebuilding the value in `zone` can itself give an invalid
    // time.
    if (!time.isValid()) return std::nullopt;
    return time.toUTC();
}

// The target (the last of `count` positional arguments).
std::optional<RecordTarget> ReadTarget(const QCommandLineParser& parser, int count) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != count) {
        UsageError("give one record target: FILE, sqlite:PATH or postgresql://HOST/DB");
        return std::nullopt;
    }
    QString error;
    auto parsed = records::ParseRecordTarget(positional.back(), error);
    if (!parsed) UsageError(error);
    return parsed;
}

// Fills `filter` from the options and returns false after calling UsageError, in which case the
// filter may be half filled and must not be used. Only since and until depend on `zone`; the other
// options may be repeated and are collected as lists.
bool ReadFilter(const QCommandLineParser& parser, const QTimeZone& zone, RecordFilter& filter) {
    for (const char* name : {"since", "until"}) {
        const QStringList values = parser.values(name);
        if (values.isEmpty()) continue;
        // The comma operator calls UsageError, drops its exit code and returns false, which is
        // what this bool function needs.
        if (values.size() > 1)
            return UsageError(QStringLiteral("--%1 given twice: %2").arg(QLatin1String(name), values.join(QStringLiteral(", ")))),
                   false;
        const auto time = ParseTime(values.front(), zone);
        if (!time)
            return UsageError(QStringLiteral("bad --%1: %2 (e.g. 2026-12-01 or 2026-12-01T08:00:00Z)")
                                  .arg(QLatin1String(name), values.front())),
                   false;
        (QLatin1String(name) == QLatin1String("since") ? filter.since : filter.until) = *time;
    }
    // These four lists are taken as typed; only results and images are checked and brought to one
    // letter case below.
    filter.stations = parser.values("station");
    filter.slotNames = parser.values("slot");
    filter.units = parser.values("unit");
    filter.versions = parser.values("version");
    // Results are accepted in any letter case and stored in upper case, so "ng" filters like "NG".
    // An unknown word stops the command instead of quietly matching no record.
    for (const QString& result : parser.values("result")) {
        if (!records::IsUnitResultText(result.toUpper()))
            return UsageError("bad --result: " + result + " (OK, SKIPPED, NG, NOT_FOUND or INTERRUPTED)"), false;
        filter.results << result.toUpper();
    }
    // 64 hexadecimal digits are a whole SHA-256, and fewer than 8 are refused. The pattern knows
    // only lower-case letters, so the value is lowered both for the test and for the filter.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{8,64}$"));
    for (const QString& image : parser.values("image")) {
        if (!hex.match(image.toLower()).hasMatch())
            return UsageError("bad --image: " + image + " (the image's SHA-256, or at least its first 8 digits)"),
                   false;
        filter.images << image.toLower();
    }
    return true;
}

// True when at least one filter option was given, whatever its value; runRecords uses it to refuse
// filters where they would have no effect.
bool Filtered(const QCommandLineParser& parser) {
    for (const char* name : kFilterNames)
        if (parser.isSet(name)) return true;
    return false;
}

// Creates or migrates the tables of a database target. A file target is refused, and a failed
// open, version query or migration ends through UsageError with the database's own error text.
int RecordsInit(const RecordTarget& target) {
    if (!target.isDatabase()) return UsageError(target.name() + ": a file record needs no init");
    records::RecordDatabase db;
    QString error;
    if (!db.open(target, true, error)) return UsageError(error);
    // Read before migrate, because afterwards the old version is gone and the message could not
    // tell the cases apart. A negative number means the query failed, 0 is reported as created,
    // the current version as already there, and another number as migrated from it.
    const int before = db.schemaVersion(error);
    if (before < 0 || !db.migrate(error)) return UsageError(QStringLiteral("records init %1: %2").arg(target.name(), error));
    std::printf("%s: schema version %d%s\n", target.name().toUtf8().constData(), records::RecordDatabase::kSchemaVersion,
                before == records::RecordDatabase::kSchemaVersion ? " (already)"
                : before == 0 ? " (created)"
                              : QStringLiteral(" (migrated from %1)").arg(before).toUtf8().constData());
    return kExitOk;
}

// The columns of records export --csv, in this order.
QStringList CsvHeader() {
    return {"id",          "time",         "station",         "slot",          "unit_id",       "result",
            "failure_stage", "failure_stage_name", "message", "attempt",       "final",         "seconds",
            "run_id",      "host",         "tool_version",    "port",          "adapter",       "model",
            "version_before", "version_after", "expect_version", "image_name", "image_format",  "image_bytes",
            "image_crc",   "image_sha256", "crc_module",      "target",        "mode",          "reader_bps",
            "boot_bps",    "init",         "force",           "retries",       "power_cycled"};
}

// Builds the cells from the same JSON object that the JSON Lines export prints, so both formats
// carry the same values. The nested image and failure_stage objects are spread over flat columns;
// when one is absent, its cells stay empty.
QStringList CsvCells(const records::UnitRecord& r) {
    const QJsonObject o = records::RecordObject(r);
    const QJsonObject image = o.value(QLatin1String("image")).toObject();
    const QJsonObject stage = o.value(QLatin1String("failure_stage")).toObject();
    // toString() returns an empty string for anything but a JSON string, so booleans and numbers
    // need their own branches. 15 significant digits keep 0.1 as "0.1" and print a byte count such
    // as 1048576 without an exponent. Null and absent values become empty cells.
    auto text = [](const QJsonValue& v) {
        if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        if (v.isDouble()) return QString::number(v.toDouble(), 'g', 15);
        return v.toString();
    };
    QStringList cells;
    for (const QString& column : CsvHeader()) {
        // mid(6) cuts off "image_", so the column image_sha256 reads the key "sha256" of the image
        // object. A new column that starts with this prefix is therefore looked up there too, not
        // in the record itself.
        if (column.startsWith(QLatin1String("image_")))
            cells << text(image.value(column.mid(6)));
        else if (column == QLatin1String("failure_stage"))
            cells << text(stage.value(QLatin1String("number")));
        else if (column == QLatin1String("failure_stage_name"))
            cells << text(stage.value(QLatin1String("name")));
        else
            cells << text(o.value(column));
    }
    return cells;
}

// Reads the matching records first and prints them afterwards, so a target that cannot be read
// leaves standard output empty. Lines skipped while reading are reported on standard error and do
// not change the exit status, unlike in RecordsImport.
int RecordsExport(const RecordTarget& target, const RecordFilter& filter, bool csv) {
    std::vector<records::UnitRecord> list;
    QString error;
    QStringList skipped;
    if (!records::ReadRecords(target, filter, list, error, &skipped)) return UsageError(error);
    for (const QString& line : skipped) Say(line);
    QByteArray out;
    // Written before the loop, so an export without matching records still has its header row.
    if (csv) out += records::CsvRow(CsvHeader());
    for (const records::UnitRecord& r : list) {
        if (csv) {
            out += records::CsvRow(CsvCells(r));
        } else {
            // Compact JSON contains no line breaks, since those inside strings are escaped, so one
            // record is exactly one line.
            out += QJsonDocument(records::RecordObject(r)).toJson(QJsonDocument::Compact);
            out += '\n';
        }
        // Prints in portions of a little over 1 MiB (1 << 20 is 1048576 bytes), so the text of a
        // large export does not pile up in memory beside the records.
        if (out.size() > (1 << 20)) {
            Print(out);
            out.clear();
        }
    }
    // The rest after the last full portion, or the whole output when it was small.
    Print(out);
    return kExitOk;
}

// Copies a JSON Lines file into a database. The kinds of both targets are checked before anything
// is read, and the file is read whole before the database is made ready, so an unreadable file
// leaves the database untouched.
int RecordsImport(const QString& fileText, const RecordTarget& target) {
    QString error;
    const auto file = records::ParseRecordTarget(fileText, error);
    if (!file) return UsageError(error);
    if (file->isDatabase()) return UsageError("records import reads a JSON Lines file: " + file->name());
    if (!target.isDatabase()) return UsageError("records import writes to a database: " + target.name());
    std::vector<records::UnitRecord> list;
    QStringList skipped;
    // The empty filter selects the whole file. Lines that are no records are collected in
    // `skipped` and do not stop the import.
    if (!records::ReadRecords(*file, {}, list, error, &skipped)) return UsageError(error);
    for (const QString& line : skipped) Say(line);
    records::RecordDatabase db;
    if (!db.ready(target, target.kind == RecordTarget::Kind::Sqlite, error)) return UsageError(error);
    int inserted = 0;
    if (!db.insert(list, error, &inserted)) {
        Say(QStringLiteral("records import %1: %2; nothing was imported").arg(target.name(), error));
        return kExitFailed;
    }
    // Records that were read but not inserted count as there already: 10 read and 7 inserted are
    // reported as 3 there already.
    Say(QStringLiteral("records import %1: %2 record(s) imported, %3 there already%4")
            .arg(target.name())
            .arg(inserted)
            .arg(static_cast<qsizetype>(list.size()) - inserted)
            .arg(skipped.isEmpty() ? QString() : QStringLiteral(", %1 line(s) skipped").arg(skipped.size())));
    // Skipped lines give the failure status although the other records were stored, so a script
    // notices that the file was not taken over completely.
    return skipped.isEmpty() ? kExitOk : kExitFailed;
}

int RecordsSpools() {
    const std::vector<records::SpoolEntry> spools = records::ListSpools();
    if (spools.empty()) {
        Say("no spool holds records");
        return kExitOk;
    }
    for (const records::SpoolEntry& s : spools)
        std::printf("%s\t%d record(s)\t%s\n", s.target.toUtf8().constData(), s.waiting, s.path.toUtf8().constData());
    std::fflush(stdout);
    return kExitOk;
}

// Ships the spools one after the other, each to the target it names. A spool that fails is counted
// and the loop goes on, so one unreachable database does not hold back the records meant for
// others.
int RecordsSyncAll() {
    int waiting = 0, failed = 0;
    const std::vector<records::SpoolEntry> spools = records::ListSpools();
    if (spools.empty()) Say("records sync: no spool holds records");
    for (const records::SpoolEntry& s : spools) {
        // Without a target there is nowhere to ship to, so the message gives the path and the
        // command that names one. The spool counts as failed, which is enough to make the exit
        // status non-zero.
        if (s.target.isEmpty()) {
            Say(QStringLiteral("records sync: the spool %1 names no target (qm9cli records sync TARGET ships it)")
                    .arg(s.path));
            ++failed;
            continue;
        }
        QString error;
        const int left = records::SyncSpool(s.target, Say, error);
        // A negative result is an error and says nothing about how many records are left, so the
        // count from the listing is taken as still waiting. Otherwise the result is the number
        // that remains.
        if (left < 0) {
            Say(QStringLiteral("records sync %1: %2").arg(s.target, error));
            ++failed;
            waiting += s.waiting;
        } else {
            waiting += left;
        }
    }
    // Success needs both no failed spool and nothing left waiting; with no spools at all both
    // counts are 0 and the command succeeds.
    return failed == 0 && waiting == 0 ? kExitOk : kExitFailed;
}

// Checks the action word and the options it allows, then hands over to one function per action.
// The order of the tests matters: the forms without a target, spools and the bare sync, have to
// return before ReadTarget asks for one.
int runRecords(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("records"),
        QStringLiteral("init|sync|export|import|spools [FILE] [TARGET] [options]"),
        QStringLiteral(
            "The unit records of a station or a line.\n"
            "TARGET is a JSON Lines file, sqlite:PATH or postgresql://[user@]host[:port]/database.\n"
            "The password comes from ~/.pgpass or $PGPASSFILE, never from the URL.\n"
            "\n"
            "  init TARGET              creates the database's tables, or migrates them to this program's "
            "schema\n"
            "  sync [TARGET]            ships what waits in this user's spool for TARGET (without one: every\n"
            "                           spool to its own target)\n"
            "  spools                   lists the spools that hold records, and their targets\n"
            "  export TARGET            prints the records as JSON Lines, or with --csv as CSV\n"
            "  import FILE.jsonl TARGET loads a JSON Lines file into a database (a record there already is\n"
            "                           left as it is)\n"
            "\n"
            "Exit status: 0 done; 1 records still wait or were not imported; 2 bad usage or a target\n"
            "that cannot be read."),
        {FilterOptions(), {QStringLiteral("Output"), {{"csv", "export: CSV (RFC 4180, UTF-8, a header row)."}}}},
        {QStringLiteral("qm9cli records init postgresql://qm9@db.line.example/qm9"),
         QStringLiteral("qm9cli records sync"),
         QStringLiteral("qm9cli records export sqlite:units.db --unit A-000123"),
         QStringLiteral("qm9cli records export units.jsonl --csv --result NG > ng.csv"),
         QStringLiteral("qm9cli records import units.jsonl postgresql://qm9@db.line.example/qm9")}};
    parser.addPositionalArgument("action", "init, sync, spools, export or import", "init|sync|spools|export|import");
    parser.addPositionalArgument("target", "The record target.", "TARGET");
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    const QStringList positional = parser.positionalArguments();
    // value(0) gives an empty string when no action was typed; that is not in kActions, so the
    // usage message below covers this case too.
    const QString action = positional.value(0);
    static const QStringList kActions{"init", "sync", "spools", "export", "import"};
    if (!kActions.contains(action))
        return UsageError("records needs init, sync, spools, export or import (see qm9cli records --help)");
    // Refused rather than ignored: with "import --station A" a user could otherwise believe that
    // only that station's records were loaded.
    if (action != QLatin1String("export") && (Filtered(parser) || parser.isSet("csv")))
        return UsageError("records " + action + " takes no filters and no --csv");
    if (action == QLatin1String("spools")) {
        if (positional.size() != 1) return UsageError("records spools takes no target");
        return RecordsSpools();
    }
    // "sync" alone means all spools. With a further argument it falls through to ReadTarget and
    // ends in the SyncSpool call at the bottom.
    if (action == QLatin1String("sync") && positional.size() == 1) return RecordsSyncAll();
    const std::optional<RecordTarget> target = ReadTarget(parser, action == QLatin1String("import") ? 3 : 2);
    if (!target) return kExitUsage;
    if (action == QLatin1String("init")) return RecordsInit(*target);
    if (action == QLatin1String("import")) return RecordsImport(positional.value(1), *target);
    if (action == QLatin1String("export")) {
        RecordFilter filter;
        // An export reads times without an offset as UTC, while the report uses its own zone, so
        // the same --since can select different records in the two commands.
        if (!ReadFilter(parser, QTimeZone::utc(), filter)) return kExitUsage;
        return RecordsExport(*target, filter, parser.isSet("csv"));
    }
    // Only sync with a target gets this far, since the other actions have returned above.
    // SyncSpool is given the target as typed; ReadTarget has already made sure that it parses.
    QString error;
    const int waiting = records::SyncSpool(positional.value(1), Say, error);
    // A negative result is an error and ends with the usage status; records that are still waiting
    // give the failure status instead.
    if (waiting < 0) return UsageError(error);
    return waiting == 0 ? kExitOk : kExitFailed;
}

// Goes from options to attempts to one Report value, from which the HTML page and the output on
// standard output are both made, so they show the same figures. The page is an addition: one of
// text, JSON or CSV is printed beside it.
int runReport(const QStringList& arguments) {
    QCommandLineParser parser;
    const CommandHelp help{
        QStringLiteral("report"),
        QStringLiteral("TARGET [options]"),
        QStringLiteral(
            "The yield of the units in TARGET (a JSON Lines file, sqlite:PATH or postgresql://...): units,\n"
            "first-pass and final yield, NG attempts by failure stage, the top causes, by station, slot,\n"
            "day, shift and image, and the seconds per unit.\n"
            "\n"
            "A unit is its --unit-id where one was recorded, else one slot of one run (watched with --watch,\n"
            "each unit there ends with its final attempt). A unit is OK when its last attempt is OK or\n"
            "SKIPPED, NG when it is NG. NOT_FOUND (no module answered) and INTERRUPTED (stopped) are counted\n"
            "apart: they are no NG units and no NG attempts, and lower no yield.\n"
            "\n"
            "Days and shifts are in the --tz zone (default: this computer's); with --shifts a day begins\n"
            "with its first shift, so a night shift is never cut in two. A line of a JSON Lines file that\n"
            "is no record (cut off by a full disk or a crash) is skipped with a warning.\n"
            "\n"
            "Exit status: 0 the report was made; 2 bad usage, a target that cannot be read, or an --html\n"
            "file that cannot be written."),
        {FilterOptions(),
         {QStringLiteral("Days and shifts"),
          {{"tz", "The time zone of days, shifts and times (Asia/Tokyo, UTC; default: this computer's).", "zone"},
           {"shifts", "The start of each shift, e.g. 06:00,14:00,22:00.", "list"}}},
         {QStringLiteral("Output"),
          {{"json", "One JSON object instead of the tables."},
           {"csv", "CSV rows (RFC 4180) instead of the tables: the totals and every breakdown."},
           {"html", "Also write one self-contained HTML page (tables, charts, the units and their attempts) to "
                    "FILE.", "file"}}}},
        {QStringLiteral("qm9cli report postgresql://qm9@db.line.example/qm9 --since 2026-12-01"),
         QStringLiteral("qm9cli report sqlite:units.db --tz Asia/Tokyo --shifts 06:00,14:00,22:00"),
         QStringLiteral("qm9cli report units.jsonl --station A --station B --result NG --json"),
         QStringLiteral("qm9cli report units.jsonl --html report.html")}};
    parser.addPositionalArgument("target", "The record target.", "TARGET");
    if (const auto done = ParseCommandLine(parser, help, arguments)) return *done;
    const std::optional<RecordTarget> target = ReadTarget(parser, 1);
    if (!target) return kExitUsage;
    if (parser.isSet("json") && parser.isSet("csv")) return UsageError("give --json or --csv, not both");
    // QCommandLineParser::value() returns the last of several values, so without this test an
    // earlier --tz or --shifts would be dropped without a word.
    for (const char* once : {"tz", "shifts", "html"})
        if (parser.values(once).size() > 1) return UsageError(QStringLiteral("--%1 given twice").arg(QLatin1String(once)));
    records::ReportOptions options;
    // Has to come before ReadFilter, which reads --since and --until in this zone. Without --tz
    // the default zone of ReportOptions is used for both the filter and the report.
    if (parser.isSet("tz")) {
        options.zone = QTimeZone(parser.value("tz").toUtf8());
        if (!options.zone.isValid())
            return UsageError("bad --tz: " + parser.value("tz") + " (a zone such as Asia/Tokyo, Europe/Berlin or UTC)");
    }
    if (parser.isSet("shifts")) {
        QString error;
        const auto shifts = records::ParseShifts(parser.value("shifts"), error);
        if (!shifts) return UsageError(error);
        options.shifts = *shifts;
    }
    RecordFilter filter;
    if (!ReadFilter(parser, options.zone, filter)) return kExitUsage;
    // The bounds go to the report as well as into the filter, because MakeReport receives only the
    // attempts and the options.
    options.since = filter.since;
    options.until = filter.until;
    const bool html = parser.isSet("html");
    // An explicit empty value, as in --html=, counts as set, so it is caught here before any
    // record is read.
    if (html && parser.value("html").isEmpty()) return UsageError("--html needs a file");
    // The list of single units is asked for only when the HTML page, which shows them, is wanted.
    options.units = html;
    std::vector<records::ReportAttempt> attempts;
    QString error;
    QStringList skipped;
    if (!records::ReadReportAttempts(*target, filter, attempts, error, &skipped)) return UsageError(error);
    for (const QString& line : skipped) Say(line);
    const records::Report report = records::MakeReport(attempts, options);
    if (html) {
        // Describes the selection as it was typed, for example "units.jsonl --station A --station
        // B --result NG", so that a saved page tells which attempts it covers. Repeated options
        // appear once per value.
        QStringList subject{target->name()};
        for (const char* name : kFilterNames)
            for (const QString& value : parser.values(name)) subject << QStringLiteral("--%1 %2").arg(QLatin1String(name), value);
        QFile page(parser.value("html"));
        const QByteArray bytes = records::ReportHtml(report, subject.join(QLatin1Char(' '))).toUtf8();
        // QFile buffers what it is given, so a full disk may show up only at flush; without that
        // test a cut-off page would count as written. This happens before anything is printed, so
        // on failure standard output stays empty.
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(bytes) != bytes.size() ||
            !page.flush()) {
            return UsageError(QStringLiteral("--html %1: cannot be written (%2)").arg(parser.value("html"), page.errorString()));
        }
    }
    if (parser.isSet("json"))
        Print(QJsonDocument(records::ReportJson(report)).toJson(QJsonDocument::Indented));
    else if (parser.isSet("csv"))
        Print(records::ReportCsv(report));
    else
        Print(records::ReportText(report).toUtf8());
    return kExitOk;
}

// These two objects are constructed while the program starts and carry the command's name, its
// summary and the function to run; runRecords and runReport are not called by name anywhere else
// here.
const CommandRegistrar recordsRegistrar(
    {"records", "The line's records: init, sync, spools, export, import.", &runRecords});
const CommandRegistrar reportRegistrar({"report", "The yield report over a record target.", &runReport});

}  // namespace
}  // namespace qm9::cli
