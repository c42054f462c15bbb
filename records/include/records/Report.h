#pragma once
// The yield report over unit records: totals, first-pass and final yield,
// NG attempts by failure stage, the top causes, breakdowns by station,
// slot, day, shift and image, and the seconds a unit took; as a terminal
// table, one JSON object, CSV rows or one self-contained HTML page.
//
// Units, OK, NG and first pass follow the shift tally's count rules
// (Tally.h): NOT_FOUND and INTERRUPTED are columns of their own. Each
// breakdown's group is a tally of its own attempts: a unit retried at
// another station counts at each station by its last attempt there, and a
// group's first pass is its units' first verdict there.
//
// Days and shifts are in the report's time zone. With shifts (their start
// times), a day is a production day: it begins with the first shift, and a
// night shift past midnight belongs to the day it began.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include "records/Record.h"
#include "records/Tally.h"
#include "records/TextCheck.h"

namespace qm9::records {

// One attempt as the report counts it: only the fields it reads.
struct ReportAttempt {
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

    qint64 start = kNoTime;  // ms since the epoch (UTC); kNoTime when the record has none
    QString unit;            // the unit's key (UnitKey)
    QString station;
    QString slot;
    QString imageSha256;
    QString imageName;
    QString stage;    // the failure stage's name (NG, INTERRUPTED)
    QString message;  // why it failed
    QString versionAfter;
    int attempt = 1;
    bool finalAttempt = false;  // the unit's last attempt
    double seconds = 0.0;
    UnitResult outcome = UnitResult::Ng;
};
// A record's time as the report orders and groups it.
qint64 ReportTime(const QDateTime& start);
ReportAttempt ReportAttemptOf(const UnitRecord& record);
// The name a failure stage is reported by: the record's own name where it
// has one, else the name of its number ("before the ID check" for 0).
QString ReportStageName(int number, const QString& name);

struct ReportGroup {
    QString key;    // station, "station / slot", day, shift, image SHA-256
    QString label;  // the image's file name for an image; else empty
    TallyCounts counts;
};

// Failure stage and cause (the boot program's error code, or the message
// with its numbers taken out) of NG attempts.
struct ReportCause {
    QString stage;
    QString cause;
    int count = 0;
};

// A unit with its attempts, for the page's list of units.
struct ReportUnit {
    QString name;  // unit ID, or "slot S of run R"
    UnitResult state = UnitResult::NotFound;
    bool firstPass = false;
    std::vector<ReportAttempt> attempts;
};

struct ReportOptions {
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::vector<int> shifts;  // start of each shift, minutes after midnight, ascending; empty: none
    QDateTime since, until;   // the period asked for; invalid: open
    QDateTime made;           // when the report is made (the current time when invalid)
    bool units = false;       // keep the units with their attempts
};

// Shift starts from "06:00,14:00,22:00"; nullopt with `error` for a text
// that is none.
std::optional<std::vector<int>> ParseShifts(const QString& text, QString& error);

struct Report {
    TallyCounts totals;
    std::optional<double> medianSeconds;  // per unit with a verdict: the seconds of all its attempts
    std::optional<double> p95Seconds;
    std::vector<std::pair<QString, int>> ngByStage;  // NG attempts by failure stage
    std::vector<ReportCause> causes;                 // NG attempts by cause, most first
    std::vector<ReportGroup> byStation, bySlot, byDay, byShift, byImage;
    std::vector<ReportUnit> units;  // with ReportOptions::units

    // The period: as asked, else the first and last attempt; in the zone.
    QTimeZone zone;
    QDateTime from, to;
    QDateTime made;
    bool shifts = false;
};

// The report over attempts oldest first (as a database and ReadRecords give
// them; others are put in that order).
Report MakeReport(const std::vector<ReportAttempt>& attempts, const ReportOptions& options = {});
QJsonObject ReportJson(const Report& report);
// The tables for a terminal: control characters in the records' texts are
// shown escaped (\x1b), never sent to the terminal.
QString ReportText(const Report& report);
// The totals and every breakdown as CSV rows (RFC 4180): one row per group,
// its breakdown named in the first column.
QByteArray ReportCsv(const Report& report);
// `subject` names what was reported on (the target and the filters).
QString ReportHtml(const Report& report, const QString& subject);

}  // namespace qm9::records
