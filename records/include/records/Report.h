#pragma once
// The yield report over unit records: totals, first-pass and final yield,
// NG by failure stage, breakdowns by station and slot, image and day, and
// the seconds a unit took; as a terminal table, one JSON object, or one
// self-contained HTML page with inline SVG charts.
//
// A unit is its unit_id where one was recorded, else one slot of one run.
// A unit is OK when its last attempt is OK (or SKIPPED: it already had the
// version); it passed first time when its first attempt was.

#include <cstdint>
#include <limits>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "records/Record.h"

namespace qm9::records {

// One attempt as the report counts it: only the fields it reads.
struct ReportAttempt {
    enum class Outcome : uint8_t { Passed, Ng, Other };  // Passed: OK or SKIPPED
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

    qint64 start = kNoTime;  // ms since the epoch (UTC); kNoTime when the record has none
    QString unit;            // the unit's key: unit id, or run and slot, or the attempt's id
    QString station;
    QString slot;
    QString imageSha256;
    QString imageName;
    int attempt = 1;
    bool finalAttempt = false;  // the unit's last attempt
    int failureStage = 0;
    double seconds = 0.0;
    Outcome outcome = Outcome::Other;
};
// The key of the unit an attempt belongs to: its unit id where one was
// recorded, else its slot of its run (where a watching station updates one
// module after the other: the report takes a unit to end with its final
// attempt), else the attempt alone.
QString ReportUnitKey(const QString& unitId, const QString& runId, const QString& slot, const QString& id);
// The outcome of a record's result ("OK", "NG", "SKIPPED", ...).
ReportAttempt::Outcome ReportOutcome(const QString& result);
// A record's time as the report orders and groups it.
qint64 ReportTime(const QDateTime& start);
ReportAttempt ReportAttemptOf(const UnitRecord& record);

struct ReportGroup {
    QString key;    // station, "station / slot", image SHA-256, day (UTC)
    QString label;  // the image's file name for an image; else empty
    int attempts = 0;
    int ngAttempts = 0;  // attempts that did not end OK
    int units = 0;       // units with an attempt in the group
    int ok = 0;          // of those, units whose last attempt here is OK
    int ng() const { return units - ok; }
    double yield() const { return units ? static_cast<double>(ok) / units : 0.0; }
};

struct Report {
    int attempts = 0;
    int units = 0;
    int ok = 0;
    int ng = 0;
    int firstPass = 0;
    double firstPassYield = 0;
    double finalYield = 0;
    double medianSeconds = 0;  // per unit: the seconds of all its attempts
    double p95Seconds = 0;
    std::vector<std::pair<QString, int>> ngByStage;  // NG attempts by failure stage
    std::vector<ReportGroup> byStation, bySlot, byImage, byDay;
};

// The report over attempts oldest first (as a database and ReadRecords give
// them; others are put in that order).
Report MakeReport(const std::vector<ReportAttempt>& attempts);
QJsonObject ReportJson(const Report& report);
QString ReportText(const Report& report);
// `subject` names what was reported on (the target and the filters).
QString ReportHtml(const Report& report, const QString& subject);

}  // namespace qm9::records
