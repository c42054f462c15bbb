/*
 * Condenses a list of unit attempts into a yield report and writes it as JSON, text, CSV or HTML.
 * MakeReport puts the attempts in time order and passes each one through a tally of the units,
 * which numbers them, and then through a Breakdown for station, slot, image, day and, if asked
 * for, shift. The order matters, because a unit's state and first pass build up from attempt to
 * attempt. The writers change nothing in the finished Report; text and HTML share the row
 * builders, so their tables show the same figures.
 */
#include "records/Report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

#include "platform/TextColumns.h"
#include "records/Csv.h"

namespace qm9::records {

// An invalid time becomes the marker kNoTime, which later code must test for before it does
// arithmetic on a start.
qint64 ReportTime(const QDateTime& start) {
    return start.isValid() ? start.toMSecsSinceEpoch() : ReportAttempt::kNoTime;
}

QString ReportStageName(int number, const QString& name) {
    // The recorded name wins, unless it is empty or "none". Then a positive number is looked up,
    // and zero or less means that no stage was reached.
    if (!name.isEmpty() && name != QLatin1String("none")) return name;
    return number > 0 ? FailureStageName(number) : QStringLiteral("before the ID check");
}

ReportAttempt ReportAttemptOf(const UnitRecord& r) {
    ReportAttempt a;
    a.start = ReportTime(r.start);
    a.unit = UnitKey(r.unitId, r.runId, r.slot, r.id);
    a.station = r.station;
    a.slot = r.slot;
    a.imageSha256 = r.image.sha256;
    a.imageName = r.image.name;
    a.outcome = UnitResultOf(r.result);
    // Other outcomes leave the stage as it is in a new ReportAttempt, so a stage left in a passed
    // record does not reach the report.
    if (a.outcome == UnitResult::Ng || a.outcome == UnitResult::Interrupted)
        a.stage = ReportStageName(r.failureStage, r.failureStageName);
    a.message = r.message;
    a.versionAfter = r.versionAfter;
    a.attempt = r.attempt;
    a.finalAttempt = r.finalAttempt;
    a.seconds = r.seconds;
    return a;
}

// Gives the starts in minutes after midnight, ascending: "14:00, 06:00" becomes 360 and 840. An
// empty text is an error, since it splits into one empty part that is no time.
std::optional<std::vector<int>> ParseShifts(const QString& text, QString& error) {
    std::vector<int> starts;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QTime time = QTime::fromString(part.trimmed(), QStringLiteral("HH:mm"));
        if (!time.isValid()) {
            error = QStringLiteral("bad --shifts: %1 (the start of each shift, e.g. 06:00,14:00,22:00)").arg(text);
            return std::nullopt;
        }
        starts.push_back(time.hour() * 60 + time.minute());
    }
    // Sorting puts equal starts side by side for the check below. MakeReport relies on it too: it
    // takes the front as the day's start and scans the rest upwards.
    std::sort(starts.begin(), starts.end());
    if (std::adjacent_find(starts.begin(), starts.end()) != starts.end()) {
        error = QStringLiteral("bad --shifts: %1 (a start time twice)").arg(text);
        return std::nullopt;
    }
    return starts;
}

namespace {

// The groups of one breakdown, each named once by its key, each a tally
// of its own over the units (numbered by the report's tally) seen in it.
template <typename Key>
class Breakdown {
public:
    // The group of `key`, named by `name()` when it is new.
    template <typename Name>
    int group(const Key& key, Name name) {
        // Groups are numbered as they are first seen and keep their number, which at() and add()
        // use as an index. name() is called for a new group alone, so repeats build no text.
        auto at = numbers_.find(key);
        if (at != numbers_.end()) return at->second;
        const int g = static_cast<int>(groups_.size());
        numbers_.emplace(key, g);
        groups_.push_back({});
        groups_.back().group.key = name();
        return g;
    }
    // For keys that are strings and serve as their own name.
    int group(const Key& key) {
        return group(key, [&] { return key; });
    }
    // The reference holds until the next new group, which may move the vector's elements.
    ReportGroup& at(int group) { return groups_[static_cast<size_t>(group)].group; }
    // Counts one attempt of a unit in a group. Call it in time order, since the unit's state in
    // that group builds on its earlier attempts there.
    void add(int group, int unit, UnitResult outcome) {
        TallyCounts& counts = groups_[static_cast<size_t>(group)].group.counts;
        // A unit may be new to this breakdown, so the table grows to its number. A gap would be
        // filled with homes that have no group yet.
        if (static_cast<size_t>(unit) >= home_.size()) home_.resize(static_cast<size_t>(unit) + 1);
        Home& home = home_[static_cast<size_t>(unit)];
        // The first group a unit is seen in becomes its home for good.
        if (home.group < 0) home.group = group;
        // Say unit 7 fails in group 0 and passes in group 1. Group 0 is its home; group 1 keeps a
        // state of its own under the key (1 << 32) | 7, so it counts the unit without the failure.
        if (home.group == group)
            home.state.add(outcome, counts);
        else
            elsewhere_[(static_cast<uint64_t>(group) << 32) | static_cast<uint32_t>(unit)].add(outcome, counts);
    }
    // The groups in the order of their keys.
    std::vector<ReportGroup> groups() {
        // Moves the groups out, so a breakdown can be asked for them once and not used after that.
        std::vector<ReportGroup> out;
        out.reserve(groups_.size());
        for (Group& g : groups_) out.push_back(std::move(g.group));
        // The keys are compared as text. ISO days and "day HH:mm" shifts therefore come in time
        // order, and the group without a time, whose key is empty, comes first.
        std::sort(out.begin(), out.end(), [](const ReportGroup& a, const ReportGroup& b) { return a.key < b.key; });
        return out;
    }

private:
    struct Group {
        ReportGroup group;
    };
    // Nearly every unit stays in one group of a breakdown (its home); the
    // few that move keep their other groups in a map.
    struct Home {
        // Minus one until the unit's first attempt arrives.
        int group = -1;
        UnitState state;
    };
    std::vector<Home> home_;  // by unit
    std::unordered_map<uint64_t, UnitState> elsewhere_;
    struct Hash {
        // Lets qHash serve the standard map, so strings, numbers and pairs can all be keys.
        size_t operator()(const Key& key) const { return qHash(key); }
    };
    std::unordered_map<Key, int, Hash> numbers_;
    std::vector<Group> groups_;
};

// A time's offset from UTC in a zone, looked up once per quarter of an hour
// (zones change their offset on the quarter hour at the finest).
class ZoneOffsets {
public:
    explicit ZoneOffsets(const QTimeZone& zone) : zone_(zone) {}
    // Returns the time moved by the zone's offset, so that plain division by a day's length gives
    // the local day.
    qint64 local(qint64 utcMs) {
        constexpr qint64 kQuarter = 15 * 60 * 1000;
        // Rounds down for times before 1970 as well: -1 ms falls in quarter -1, where plain
        // division would put it in quarter 0.
        const qint64 quarter = utcMs >= 0 ? utcMs / kQuarter : -((-utcMs - 1) / kQuarter) - 1;
        auto at = offsets_.find(quarter);
        // Asked at the start of the quarter and kept for all times in it. Qt gives the offset in
        // seconds, hence the factor 1000.
        if (at == offsets_.end())
            at = offsets_.insert(quarter, static_cast<qint64>(zone_.offsetFromUtc(
                                              QDateTime::fromMSecsSinceEpoch(quarter * kQuarter, Qt::UTC))) *
                                              1000);
        return utcMs + *at;
    }

private:
    QTimeZone zone_;
    QHash<qint64, qint64> offsets_;
};

// C++ division rounds toward zero, which would merge the days on both sides of the epoch. With a
// day of 86400000 ms, -1 gives day -1 and -86400001 gives day -2.
qint64 FloorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a - 1) / b) - 1; }

// The cause of an NG attempt, as one class of many: the boot program's error
// code where the message names one, else the message with its numbers and
// addresses taken out.
QString CauseOf(const QString& message) {
    // "error code 1ah" and "error 1A" both become "error 1A": the word "code" and the trailing h
    // are dropped and the digits are put in upper case.
    static const QRegularExpression code(QStringLiteral("\\berror (?:code )?([0-9A-Fa-f]{1,4})h?\\b"));
    static const QRegularExpression address(QStringLiteral("\\b[0-9A-Fa-f]{4,}h?\\b"));
    static const QRegularExpression number(QStringLiteral("\\d+(?:\\.\\d+)?"));
    if (message.isEmpty()) return QStringLiteral("(no message)");
    // A code wins over the rest of the text, so messages that name the same code count as one
    // cause however else they differ.
    if (const QRegularExpressionMatch m = code.match(message); m.hasMatch())
        return QStringLiteral("error ") + m.captured(1).toUpper();
    QString text = message;
    // Addresses go first, since taking digits out first would leave "#F#" of "0012F0". "timeout at
    // 0012F0 after 2.5 s" becomes "timeout at # after # s".
    text.replace(address, QStringLiteral("#")).replace(number, QStringLiteral("#"));
    text = text.simplified();
    // At most 100 characters with the ellipsis. Longer messages that agree in their first 99 fall
    // into one cause.
    if (text.size() > 100) text = text.left(99) + QStringLiteral("…");
    return text;
}

// A readable name of a unit key.
QString UnitName(const QString& key) {
    // Names are for reading, not for lookup: runs and attempts are cut to eight characters, so two
    // units may show the same name. The tally keeps units apart by the full key.
    if (key.startsWith(QLatin1String("unit:"))) return key.mid(5);
    if (key.startsWith(QLatin1String("run:"))) {
        const QString rest = key.mid(4);
        // The run id and the slot are joined by this control character; the run is on its left.
        const qsizetype split = rest.indexOf(QLatin1Char('\x1f'));
        return QStringLiteral("slot %1 of run %2").arg(rest.mid(split + 1), rest.left(split).left(8));
    }
    // Drops the first eight characters of the key as its prefix.
    return QStringLiteral("attempt ") + key.mid(8).left(8);
}

QString DayText(qint64 day) {
    // Day 0 is 1970-01-01 and day -1 the day before it, which matches FloorDiv's numbering.
    static const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    return QDate::fromJulianDay(epochDay + day).toString(Qt::ISODate);
}

}  // namespace

Report MakeReport(const std::vector<ReportAttempt>& input, const ReportOptions& options) {
    // Pointers are sorted instead of attempts, so the input stays as it is and no messages are
    // copied.
    std::vector<const ReportAttempt*> records;
    records.reserve(input.size());
    for (const ReportAttempt& r : input) records.push_back(&r);
    // A database and ReadRecords give them in this order already.
    const auto earlier = [](const ReportAttempt* a, const ReportAttempt* b) {
        // Attempts with the same start are ordered by their attempt number; a retry must not be
        // tallied before the try it follows.
        if (a->start != b->start) return a->start < b->start;
        return a->attempt < b->attempt;
    };
    // Full ties keep the input's order, because the sort is stable.
    if (!std::is_sorted(records.begin(), records.end(), earlier))
        std::stable_sort(records.begin(), records.end(), earlier);

    Report report;
    report.zone = options.zone;
    report.shifts = !options.shifts.empty();
    report.made = (options.made.isValid() ? options.made : QDateTime::currentDateTimeUtc()).toTimeZone(options.zone);
    Tally tally;
    std::vector<double> seconds;  // by unit
    std::map<QString, int> stages;
    std::map<std::pair<QString, QString>, int> causes;
    QHash<QString, QString> causeOf;  // by message: messages repeat
    Breakdown<QString> stations, images;
    // The station's group is part of the key, so slots of the same name at two stations stay
    // apart.
    Breakdown<std::pair<int, QString>> lanes;  // station's group and slot
    Breakdown<qint64> days;                    // day number
    Breakdown<qint64> shifts;                  // day number * 1440 + the shift's start
    ZoneOffsets offsets(options.zone);
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    // Without shifts the day starts at midnight; with them it starts at the first shift.
    const int firstShift = options.shifts.empty() ? 0 : options.shifts.front();
    for (const ReportAttempt* r : records) {
        // The tally's unit number is the index into seconds, report.units and each breakdown's
        // homes, which is how they all speak of the same unit.
        const int unit = tally.add(r->unit, r->outcome, r->finalAttempt);
        // A number past the end means a new unit. seconds and report.units grow together here, so
        // one index fits both.
        if (static_cast<size_t>(unit) >= seconds.size()) {
            seconds.resize(static_cast<size_t>(unit) + 1, 0.0);
            // The state and first pass are placeholders; the loop after the tally fills them in.
            if (options.units) report.units.push_back({UnitName(r->unit), UnitResult::NotFound, false, {}});
        }
        // Adds up all of a unit's attempts, so retries count toward its time.
        seconds[static_cast<size_t>(unit)] += r->seconds;
        if (options.units) report.units[static_cast<size_t>(unit)].attempts.push_back(*r);
        // Stages and causes count NG attempts, not units: a unit that fails twice and then passes
        // adds two.
        if (r->outcome == UnitResult::Ng) {
            ++stages[r->stage];
            auto at = causeOf.find(r->message);
            if (at == causeOf.end()) at = causeOf.insert(r->message, CauseOf(r->message));
            // The same cause at two stages makes two entries.
            ++causes[{r->stage, *at}];
        }
        const int station = stations.group(r->station);
        stations.add(station, unit, r->outcome);
        const int lane = lanes.group({station, r->slot}, [&] { return r->station + QStringLiteral(" / ") + r->slot; });
        lanes.add(lane, unit, r->outcome);
        const int image = images.group(r->imageSha256);
        images.add(image, unit, r->outcome);
        images.at(image).label = r->imageName;  // the image's latest name
        // Attempts without a start gather in one group with an empty name. They must leave the
        // loop here, as the marker is no time to calculate with.
        if (r->start == ReportAttempt::kNoTime) {
            days.add(days.group(ReportAttempt::kNoTime, [] { return QString(); }), unit, r->outcome);
            if (report.shifts)
                shifts.add(shifts.group(ReportAttempt::kNoTime, [] { return QString(); }), unit, r->outcome);
            continue;
        }
        // Minutes of the local day, counted from the first shift's start.
        const qint64 local = offsets.local(r->start) - static_cast<qint64>(firstShift) * 60000;
        // With a first shift at 06:00, an attempt at 02:30 on day 10 becomes 20:30 on day 9 and is
        // counted there. A night shift is thus not split at midnight.
        const qint64 day = FloorDiv(local, kDayMs);
        days.add(days.group(day, [&] { return DayText(day); }), unit, r->outcome);
        if (report.shifts) {
            // Minutes since midnight of the day just found, which may exceed 1440. In the example
            // above that is 1230 + 360 = 1590.
            const int minute = static_cast<int>((local - day * kDayMs) / 60000) + firstShift;
            // The last start at or before the minute wins. For 1590 and starts at 360, 840 and
            // 1320 it is 1320, so the attempt belongs to day 9's 22:00 shift.
            int start = options.shifts.front();
            for (int s : options.shifts)
                if (s <= minute) start = s;
            // Starts are below 1440, so no two pairs of day and start share a key.
            const qint64 key = day * 1440 + start;
            shifts.add(shifts.group(key,
                                    [&] {
                                        return DayText(day) + QLatin1Char(' ') +
                                               QTime(start / 60, start % 60).toString(QStringLiteral("HH:mm"));
                                    }),
                       unit, r->outcome);
        }
    }
    report.totals = tally.counts();
    std::vector<double> counted;
    counted.reserve(seconds.size());
    for (size_t u = 0; u < seconds.size(); ++u) {
        // The state is read after all attempts are in, since a later one may change it.
        const UnitResult state = tally.unitState(static_cast<int>(u));
        // Units that were just not found or interrupted have no verdict, and their times would
        // distort the median.
        if (Passed(state) || state == UnitResult::Ng) counted.push_back(seconds[u]);
        if (options.units) {
            report.units[u].state = state;
            report.units[u].firstPass = tally.unitFirstPass(static_cast<int>(u));
        }
    }
    // Both figures index into the list and need at least one unit.
    if (!counted.empty()) {
        std::sort(counted.begin(), counted.end());
        const size_t n = counted.size();
        // The times 10, 20, 30 and 40 give 25. For the 95th percentile ceil(3.8) is 4, so it is
        // the fourth value, 40; with 30 units it is the 29th.
        report.medianSeconds = n % 2 ? counted[n / 2] : (counted[n / 2 - 1] + counted[n / 2]) / 2.0;
        // Nearest rank: the smallest value at or above 95% of the units.
        report.p95Seconds = counted[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1];
    }
    // The map yields the stages in alphabetical order, not by count.
    for (const auto& [stage, count] : stages) report.ngByStage.emplace_back(stage, count);
    for (const auto& [key, count] : causes) report.causes.push_back({key.first, key.second, count});
    // Most frequent first. Equal counts keep the map's order of stage and cause, so the same input
    // gives the same list.
    std::stable_sort(report.causes.begin(), report.causes.end(),
                     [](const ReportCause& a, const ReportCause& b) { return a.count > b.count; });
    report.byStation = stations.groups();
    report.bySlot = lanes.groups();
    report.byImage = images.groups();
    report.byDay = days.groups();
    report.byShift = shifts.groups();
    // The period asked for, else the one the attempts span.
    auto timeOf = [&](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, options.zone); };
    // The records are in time order, so the first and last with a time bound the period. The end
    // is the start of the last attempt, not the moment it finished.
    qint64 first = ReportAttempt::kNoTime, last = ReportAttempt::kNoTime;
    for (const ReportAttempt* r : records)
        if (r->start != ReportAttempt::kNoTime) {
            if (first == ReportAttempt::kNoTime) first = r->start;
            last = r->start;
        }
    // Each end is settled by itself: a report with just a start date asked for takes its end from
    // the attempts.
    report.from = options.since.isValid() ? options.since.toTimeZone(options.zone)
                  : first != ReportAttempt::kNoTime ? timeOf(first)
                                                    : QDateTime();
    report.to = options.until.isValid() ? options.until.toTimeZone(options.zone)
                : last != ReportAttempt::kNoTime ? timeOf(last)
                                                 : QDateTime();
    return report;
}

namespace {

// Scale 1e4 keeps four decimals: 0.98764 becomes 0.9876.
double Round(double value, double scale) { return std::round(value * scale) / scale; }
// No yield is written as null, to tell it from a yield of 0.
QJsonValue YieldJson(std::optional<double> yield) { return yield ? QJsonValue(Round(*yield, 1e4)) : QJsonValue(); }
QJsonValue SecondsJson(std::optional<double> seconds) {
    return seconds ? QJsonValue(Round(*seconds, 1e3)) : QJsonValue();
}
QString TimeText(const QDateTime& time) { return time.isValid() ? time.toString(Qt::ISODateWithMs) : QString(); }
QJsonValue TimeJson(const QDateTime& time) { return time.isValid() ? QJsonValue(TimeText(time)) : QJsonValue(); }
QString SecondsText(std::optional<double> seconds) {
    return seconds ? QString::number(*seconds, 'f', 3) : QStringLiteral("-");
}
QString ZoneName(const QTimeZone& zone) { return QString::fromUtf8(zone.id()); }

// The totals and each group go through here, so they carry the same fields. The keys ending in
// "_attempts" count attempts, the plain ones units or unit results.
QJsonObject CountsJson(const TallyCounts& c) {
    return {{"attempts", c.attempts},
            {"ng_attempts", c.ngAttempts},
            {"not_found_attempts", c.notFoundAttempts},
            {"interrupted_attempts", c.interruptedAttempts},
            {"units", c.units},
            {"ok", c.ok},
            {"skipped", c.skipped},
            {"ng", c.ng},
            {"first_pass", c.firstPass},
            {"not_found", c.notFound},
            {"interrupted", c.interrupted},
            {"first_pass_yield", YieldJson(c.firstPassYield())},
            {"final_yield", YieldJson(c.finalYield())}};
}

QJsonArray GroupsJson(const std::vector<ReportGroup>& groups, const char* keyName) {
    QJsonArray out;
    for (const ReportGroup& g : groups) {
        QJsonObject o = CountsJson(g.counts);
        // An empty key becomes null, as for the day of attempts that have no time.
        o.insert(QLatin1String(keyName), g.key.isEmpty() ? QJsonValue() : QJsonValue(g.key));
        // MakeReport sets labels for images alone, so the other breakdowns carry no "name".
        if (!g.label.isEmpty()) o.insert(QStringLiteral("name"), g.label);
        out.append(o);
    }
    return out;
}

}  // namespace

QJsonObject ReportJson(const Report& r) {
    // The totals' fields sit at the top level, and the breakdowns are added beside them.
    QJsonObject o = CountsJson(r.totals);
    QJsonObject stages;
    for (const auto& [stage, count] : r.ngByStage) stages.insert(stage, count);
    QJsonArray causes;
    // Lists all causes, whereas text and HTML stop at kTopCauses.
    for (const ReportCause& c : r.causes) causes.append(QJsonObject{{"stage", c.stage}, {"cause", c.cause}, {"ng_attempts", c.count}});
    o.insert(QStringLiteral("time_zone"), ZoneName(r.zone));
    o.insert(QStringLiteral("period"), QJsonObject{{"from", TimeJson(r.from)}, {"to", TimeJson(r.to)}});
    o.insert(QStringLiteral("made"), TimeJson(r.made));
    o.insert(QStringLiteral("seconds_per_unit"),
             QJsonObject{{"median", SecondsJson(r.medianSeconds)}, {"p95", SecondsJson(r.p95Seconds)}});
    o.insert(QStringLiteral("ng_by_stage"), stages);
    o.insert(QStringLiteral("top_causes"), causes);
    o.insert(QStringLiteral("by_station"), GroupsJson(r.byStation, "station"));
    o.insert(QStringLiteral("by_slot"), GroupsJson(r.bySlot, "slot"));
    o.insert(QStringLiteral("by_day"), GroupsJson(r.byDay, "day"));
    // The field is absent, not an empty list, when no shifts were asked for.
    if (r.shifts) o.insert(QStringLiteral("by_shift"), GroupsJson(r.byShift, "shift"));
    o.insert(QStringLiteral("by_image"), GroupsJson(r.byImage, "sha256"));
    return o;
}

namespace {

// What a cell shows for an empty key.
QString KeyText(const QString& key) { return key.isEmpty() ? QStringLiteral("-") : key; }

// Names the columns for CountCells: both must list the same figures in the same order, or the
// values end up under the wrong heading.
QStringList CountHeader(const QString& title) {
    return {title,
            QStringLiteral("units"),
            QStringLiteral("ok"),
            QStringLiteral("ng"),
            QStringLiteral("first pass"),
            QStringLiteral("final"),
            QStringLiteral("attempts"),
            QStringLiteral("ng attempts"),
            QStringLiteral("not found"),
            QStringLiteral("interrupted")};
}

QStringList CountCells(const QString& key, const TallyCounts& c) {
    return {key,
            QString::number(c.units),
            QString::number(c.ok),
            QString::number(c.ng),
            YieldText(c.firstPassYield()),
            YieldText(c.finalYield()),
            QString::number(c.attempts),
            QString::number(c.ngAttempts),
            QString::number(c.notFound),
            QString::number(c.interrupted)};
}

QString GroupKey(const ReportGroup& g, bool named) {
    if (!named) return KeyText(g.key);
    // Images show 16 characters of their hash and then their name, which keeps the column narrow.
    // JSON and CSV give the whole hash.
    return g.key.isEmpty() ? QStringLiteral("- ") + g.label : g.key.left(16) + QStringLiteral("… ") + g.label;
}

std::vector<QStringList> GroupRows(const QString& title, const std::vector<ReportGroup>& groups, bool named = false) {
    // The header is an ordinary first row; HtmlTable relies on finding it there.
    std::vector<QStringList> rows{CountHeader(title)};
    for (const ReportGroup& g : groups) rows.push_back(CountCells(GroupKey(g, named), g.counts));
    return rows;
}

std::vector<QStringList> StageRows(const Report& r) {
    std::vector<QStringList> rows{{QStringLiteral("failure stage"), QStringLiteral("ng attempts")}};
    for (const auto& [stage, count] : r.ngByStage) rows.push_back({stage, QString::number(count)});
    return rows;
}

std::vector<QStringList> CauseRows(const Report& r, size_t top) {
    std::vector<QStringList> rows{
        {QStringLiteral("failure stage"), QStringLiteral("cause"), QStringLiteral("ng attempts")}};
    // At most `top` causes; they are sorted by count already, so these are the most frequent.
    for (size_t i = 0; i < r.causes.size() && i < top; ++i)
        rows.push_back({r.causes[i].stage, r.causes[i].cause, QString::number(r.causes[i].count)});
    return rows;
}

QString PeriodText(const Report& r) {
    auto text = [](const QDateTime& t) {
        return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
    };
    return QStringLiteral("%1 to %2 (%3)").arg(text(r.from), text(r.to), ZoneName(r.zone));
}

QString MadeText(const Report& r) { return r.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")); }

// Rows of cells as aligned columns (wide characters count twice).
QString Table(const std::vector<QStringList>& rows) {
    std::vector<int> widths;
    std::vector<QStringList> shown;
    shown.reserve(rows.size());
    for (const QStringList& row : rows) {
        QStringList cells;
        // Converted before measuring, so the widths fit the text that is really printed.
        for (const QString& cell : row) cells << TerminalText(cell);
        for (int c = 0; c < cells.size(); ++c) {
            // Rows may differ in length, so a column is added when a row first reaches it.
            if (static_cast<int>(widths.size()) <= c) widths.push_back(0);
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], TextColumns(cells[c]));
        }
        shown.push_back(cells);
    }
    QString text;
    for (const QStringList& row : shown) {
        // Padding needs the final widths, hence this second pass. A two-column cell in a column
        // seven wide gets 5 + 2 spaces; the last cell gets none, so lines have no trailing blanks.
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size()
                        ? row[c] + QString(widths[static_cast<size_t>(c)] - TextColumns(row[c]) + 2, QLatin1Char(' '))
                        : row[c];
        text += line + QLatin1Char('\n');
    }
    return text;
}

std::vector<QStringList> TotalRows(const Report& r) {
    const TallyCounts& c = r.totals;
    // Pairs of name and value without a header row, so this suits Table but not HtmlTable, which
    // would make the period a heading.
    return {{QStringLiteral("period"), PeriodText(r)},
            {QStringLiteral("made"), MadeText(r)},
            {QStringLiteral("units"), QString::number(c.units)},
            {QStringLiteral("ok"), c.skipped ? QStringLiteral("%1 (%2 skipped: had the version)").arg(c.ok).arg(c.skipped)
                                             : QString::number(c.ok)},
            {QStringLiteral("ng"), QString::number(c.ng)},
            {QStringLiteral("first-pass yield"), YieldText(c.firstPassYield())},
            {QStringLiteral("final yield"), YieldText(c.finalYield())},
            {QStringLiteral("not found"), QStringLiteral("%1 (no module answered; no unit)").arg(c.notFound)},
            {QStringLiteral("interrupted"), QStringLiteral("%1 (stopped; no unit)").arg(c.interrupted)},
            {QStringLiteral("attempts"), QStringLiteral("%1 (%2 NG, %3 not found, %4 interrupted)")
                                             .arg(c.attempts)
                                             .arg(c.ngAttempts)
                                             .arg(c.notFoundAttempts)
                                             .arg(c.interruptedAttempts)},
            {QStringLiteral("seconds per unit"), QStringLiteral("median %1, 95th percentile %2")
                                                     .arg(SecondsText(r.medianSeconds), SecondsText(r.p95Seconds))}};
}

// For the text and the page.
constexpr size_t kTopCauses = 10;

}  // namespace

QString ReportText(const Report& r) {
    const QString zone = ZoneName(r.zone);
    QString text = Table(TotalRows(r));
    // The line break before each further table leaves a blank line between them.
    text += QLatin1Char('\n') + Table(StageRows(r));
    text += QLatin1Char('\n') + Table(CauseRows(r, kTopCauses));
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("station"), r.byStation));
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("station / slot"), r.bySlot));
    // The title names the zone, since the same attempt can fall on another day elsewhere.
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("day (%1)").arg(zone), r.byDay));
    if (r.shifts) text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("shift (%1)").arg(zone), r.byShift));
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("image"), r.byImage, true));
    return text;
}

QByteArray ReportCsv(const Report& r) {
    // One flat table for all breakdowns, told apart by the first column. With the breakdown and
    // the image name around the ten count columns, each row must have twelve cells.
    QStringList header = CountHeader(QStringLiteral("key"));
    header.prepend(QStringLiteral("breakdown"));
    header << QStringLiteral("image name");
    QByteArray csv = CsvRow(header);
    auto rows = [&](const QString& breakdown, const std::vector<ReportGroup>& groups) {
        for (const ReportGroup& g : groups) {
            QStringList cells = CountCells(g.key, g.counts);
            cells.prepend(breakdown);
            cells << g.label;
            csv += CsvRow(cells);
        }
    };
    // The total has no key and no image name; both cells are written empty to keep the columns in
    // step.
    QStringList total = CountCells(QString(), r.totals);
    total.prepend(QStringLiteral("total"));
    csv += CsvRow(total << QString());
    rows(QStringLiteral("station"), r.byStation);
    rows(QStringLiteral("slot"), r.bySlot);
    rows(QStringLiteral("day"), r.byDay);
    if (r.shifts) rows(QStringLiteral("shift"), r.byShift);
    rows(QStringLiteral("image"), r.byImage);
    return csv;
}

namespace {

// A horizontal bar chart: one bar per (label, value), scaled to `top`; the
// label column as wide as its longest label.
QString BarChart(const QString& title, const std::vector<std::pair<QString, double>>& bars, double top,
                 const std::function<QString(double)>& format, const char* colour) {
    constexpr int kRow = 22, kWidth = 420, kCharWidth = 8;
    // At least ten columns, so charts with short labels still line up. Ten give a label area of 10
    // * 8 + 12 = 92 pixels.
    int labelColumns = 10;
    for (const auto& bar : bars) labelColumns = std::max(labelColumns, TextColumns(TerminalText(bar.first)));
    const int label = labelColumns * kCharWidth + 12;
    // Two bars need 22 * 2 + 30 = 74 pixels; the 30 leaves room above and below.
    const int height = kRow * static_cast<int>(bars.size()) + 30;
    QString svg = QStringLiteral("<figure><figcaption>%1</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "width=\"%2\" height=\"%3\" role=\"img\">")
                      .arg(title.toHtmlEscaped())
                      .arg(label + kWidth + 80)
                      .arg(height);
    int y = 10;
    for (const auto& [name, value] : bars) {
        // A chart whose values are all zero has a top of 0, which must not be divided by. Else the
        // width is the share of 420 pixels: 0.5 of 1.0 gives 210.
        const int w = top > 0 ? static_cast<int>(std::lround(kWidth * value / top)) : 0;
        // %2 occurs twice, so the label and the value stand on one baseline.
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>"
                              "<rect x=\"%4\" y=\"%5\" width=\"%6\" height=\"16\" fill=\"%7\"/>"
                              "<text x=\"%8\" y=\"%2\">%9</text>")
                   .arg(label - 6)
                   .arg(y + 13)
                   .arg(TerminalText(name).toHtmlEscaped())
                   .arg(label)
                   .arg(y)
                   .arg(w)
                   .arg(QLatin1String(colour))
                   .arg(label + w + 6)
                   .arg(format(value).toHtmlEscaped());
        y += kRow;
    }
    return svg + QStringLiteral("</svg></figure>\n");
}

QString HtmlTable(const std::vector<QStringList>& rows) {
    QString html = QStringLiteral("<table>");
    for (size_t i = 0; i < rows.size(); ++i) {
        html += QStringLiteral("<tr>");
        // The first row becomes the header cells. Names and messages come from the records, so
        // each cell is escaped, or a "<" in one would break the page.
        for (const QString& cell : rows[i])
            html += (i == 0 ? QStringLiteral("<th>%1</th>") : QStringLiteral("<td>%1</td>"))
                        .arg(TerminalText(cell).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>\n");
}

// The page lists this many units at most (the CSV export has every one).
constexpr size_t kPageUnits = 5000;

QString UnitsHtml(const Report& r) {
    std::vector<QStringList> rows{{QStringLiteral("unit"), QStringLiteral("unit result"), QStringLiteral("attempt"),
                                   QStringLiteral("time"), QStringLiteral("station / slot"), QStringLiteral("result"),
                                   QStringLiteral("failure stage"), QStringLiteral("message"),
                                   QStringLiteral("seconds")}};
    // The limit counts units, not rows: a unit that is listed shows all its attempts.
    for (size_t u = 0; u < r.units.size() && u < kPageUnits; ++u) {
        const ReportUnit& unit = r.units[u];
        QString state = ResultText(unit.state);
        if (unit.firstPass) state += QStringLiteral(" (first pass)");
        for (size_t i = 0; i < unit.attempts.size(); ++i) {
            const ReportAttempt& a = unit.attempts[i];
            const QString time = a.start == ReportAttempt::kNoTime
                                     ? QStringLiteral("-")
                                     : QDateTime::fromMSecsSinceEpoch(a.start, r.zone)
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            // One row per attempt; the unit's name and result stand on its first row alone, so the
            // attempts below read as one block.
            rows.push_back({i == 0 ? unit.name : QString(), i == 0 ? state : QString(), QString::number(a.attempt),
                            time, a.station + QStringLiteral(" / ") + a.slot, ResultText(a.outcome), a.stage,
                            a.message, QString::number(a.seconds, 'f', 3)});
        }
    }
    QString html = QStringLiteral("<h2>Units and their attempts</h2>");
    if (r.units.size() > kPageUnits)
        html += QStringLiteral("<p>The first %1 of %2 units (qm9cli records export --csv gives every attempt).</p>")
                    .arg(kPageUnits)
                    .arg(r.units.size());
    return html + HtmlTable(rows);
}

}  // namespace

QString ReportHtml(const Report& r, const QString& subject) {
    const QString zone = ZoneName(r.zone);
    auto percent = [](double v) { return YieldText(v); };
    // The values were whole counts before they went into the chart's doubles, so the cast loses
    // nothing.
    auto count = [](double v) { return QString::number(static_cast<int>(v)); };
    std::vector<std::pair<QString, double>> byDay, bySlot, byStage;
    for (const ReportGroup& g : r.byDay)
        if (const auto y = g.counts.finalYield()) byDay.emplace_back(KeyText(g.key), *y);
    // The largest count sets the chart's scale, so the longest bar fills the width.
    int slotTop = 0, stageTop = 0;
    for (const ReportGroup& g : r.bySlot) {
        bySlot.emplace_back(g.key, g.counts.ngAttempts);
        slotTop = std::max(slotTop, g.counts.ngAttempts);
    }
    for (const auto& [stage, n] : r.ngByStage) {
        byStage.emplace_back(stage, n);
        stageTop = std::max(stageTop, n);
    }
    // The style is part of the page and the charts are inline SVG, so the report is one file that
    // needs nothing beside it.
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>QM9 yield report</title><style>"
        "body{font-family:sans-serif;margin:2em;color:#222}"
        "table{border-collapse:collapse;margin:0 0 1.5em}"
        "th,td{border:1px solid #bbb;padding:2px 8px;text-align:right}"
        "th:first-child,td:first-child{text-align:left}th{background:#eee}"
        "svg text{font:12px monospace}figure{margin:0 0 1.5em}figcaption{font-weight:bold;margin-bottom:4px}"
        ".totals td{font-size:1.2em}"
        "</style></head><body>\n");
    html += QStringLiteral("<h1>QM9 yield report</h1><p>%1</p>\n").arg(subject.toHtmlEscaped());
    html += QStringLiteral("<p>Period: %1. Made %2.</p>\n").arg(PeriodText(r).toHtmlEscaped(), MadeText(r).toHtmlEscaped());
    const TallyCounts& c = r.totals;
    html += QStringLiteral("<div class=\"totals\">") +
            HtmlTable({{QStringLiteral("units"), QStringLiteral("ok"), QStringLiteral("ng"),
                        QStringLiteral("first-pass yield"), QStringLiteral("final yield"), QStringLiteral("not found"),
                        QStringLiteral("interrupted"), QStringLiteral("attempts"), QStringLiteral("ng attempts"),
                        QStringLiteral("median s/unit"), QStringLiteral("95th pct s/unit")},
                       {QString::number(c.units), QString::number(c.ok), QString::number(c.ng),
                        YieldText(c.firstPassYield()), YieldText(c.finalYield()), QString::number(c.notFound),
                        QString::number(c.interrupted), QString::number(c.attempts), QString::number(c.ngAttempts),
                        SecondsText(r.medianSeconds), SecondsText(r.p95Seconds)}}) +
            QStringLiteral("</div>\n");
    // Scaled to 1.0 and not to the best day, so a bar's length is the yield itself. The zone goes
    // in unescaped, because BarChart escapes its title.
    html += BarChart(QStringLiteral("Final yield by day (%1)").arg(zone), byDay, 1.0, percent, "#3a7d44");
    html += BarChart(QStringLiteral("NG attempts by station / slot"), bySlot, slotTop, count, "#c0392b");
    html += BarChart(QStringLiteral("NG attempts by failure stage"), byStage, stageTop, count, "#d68910");
    html += QStringLiteral("<h2>NG attempts by failure stage</h2>") + HtmlTable(StageRows(r));
    html += QStringLiteral("<h2>Top causes</h2>") + HtmlTable(CauseRows(r, kTopCauses));
    html += QStringLiteral("<h2>By station</h2>") + HtmlTable(GroupRows(QStringLiteral("station"), r.byStation));
    html += QStringLiteral("<h2>By station and slot</h2>") +
            HtmlTable(GroupRows(QStringLiteral("station / slot"), r.bySlot));
    html += QStringLiteral("<h2>By day (%1)</h2>").arg(zone.toHtmlEscaped()) +
            HtmlTable(GroupRows(QStringLiteral("day"), r.byDay));
    if (r.shifts)
        html += QStringLiteral("<h2>By shift (%1)</h2>").arg(zone.toHtmlEscaped()) +
                HtmlTable(GroupRows(QStringLiteral("shift"), r.byShift));
    html += QStringLiteral("<h2>By image</h2>") + HtmlTable(GroupRows(QStringLiteral("image"), r.byImage, true));
    // Units are listed when the report was made with them; otherwise the whole section is left
    // out.
    if (!r.units.empty()) html += UnitsHtml(r);
    return html + QStringLiteral("</body></html>\n");
}

}  // namespace qm9::records
