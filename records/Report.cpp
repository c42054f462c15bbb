#include "records/Report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>

#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include "platform/TextColumns.h"

namespace qm9::records {

QString ReportUnitKey(const QString& unitId, const QString& runId, const QString& slot, const QString& id) {
    if (!unitId.isEmpty()) return QStringLiteral("unit:") + unitId;
    if (!runId.isEmpty()) return QStringLiteral("run:") + runId + QLatin1Char('\x1f') + slot;
    return QStringLiteral("attempt:") + id;
}

ReportAttempt::Outcome ReportOutcome(const QString& result) {
    if (result == QLatin1String("OK") || result == QLatin1String("SKIPPED")) return ReportAttempt::Outcome::Passed;
    return result == QLatin1String("NG") ? ReportAttempt::Outcome::Ng : ReportAttempt::Outcome::Other;
}

qint64 ReportTime(const QDateTime& start) {
    return start.isValid() ? start.toMSecsSinceEpoch() : ReportAttempt::kNoTime;
}

ReportAttempt ReportAttemptOf(const UnitRecord& r) {
    ReportAttempt a;
    a.start = ReportTime(r.start);
    a.unit = ReportUnitKey(r.unitId, r.runId, r.slot, r.id);
    a.station = r.station;
    a.slot = r.slot;
    a.imageSha256 = r.image.sha256;
    a.imageName = r.image.name;
    a.attempt = r.attempt;
    a.finalAttempt = r.finalAttempt;
    a.failureStage = r.failureStage;
    a.seconds = r.seconds;
    a.outcome = ReportOutcome(r.result);
    return a;
}

namespace {

bool Passed(const ReportAttempt& r) { return r.outcome == ReportAttempt::Outcome::Passed; }

// Numbers for the distinct keys of one kind, in the order first seen.
template <typename Key>
class Numbering {
public:
    explicit Numbering(qsizetype expected = 0) { index_.reserve(expected); }
    // The number of `key`; `added` tells whether it is new.
    int of(const Key& key, bool& added) {
        auto at = index_.find(key);
        added = at == index_.end();
        if (added) at = index_.insert(key, static_cast<int>(index_.size()));
        return *at;
    }

private:
    QHash<Key, int> index_;
};

// The groups of one breakdown, each named once by its key: each group's
// tally, and whether each unit's last attempt in each group passed
// (attempts come oldest first: a later one replaces an earlier one). Nearly
// every unit stays in one group of a breakdown; the few that move keep
// their other groups in a map.
template <typename Key>
class Breakdown {
public:
    // The group of `key`, named by `name()` when it is new.
    template <typename Name>
    int group(const Key& key, Name name) {
        bool added = false;
        const int g = numbers_.of(key, added);
        if (added) {
            groups_.push_back({});
            groups_.back().key = name();
        }
        return g;
    }
    int group(const Key& key) {
        return group(key, [&] { return key; });
    }
    ReportGroup& at(int group) { return groups_[static_cast<size_t>(group)]; }
    void add(int group, int unit, const ReportAttempt& r) {
        ReportGroup& g = at(group);
        ++g.attempts;
        if (!Passed(r)) ++g.ngAttempts;
        if (static_cast<size_t>(unit) >= home_.size()) home_.resize(static_cast<size_t>(unit) + 1);
        Last& home = home_[static_cast<size_t>(unit)];
        if (home.group < 0 || home.group == group)
            home = {group, Passed(r)};
        else
            elsewhere_[(static_cast<uint64_t>(group) << 32) | static_cast<uint32_t>(unit)] = Passed(r);
    }
    // The groups in the order of their keys.
    std::vector<ReportGroup> groups() {
        auto count = [&](int group, bool passed) {
            ReportGroup& g = at(group);
            ++g.units;
            g.ok += passed ? 1 : 0;
        };
        for (const Last& home : home_)
            if (home.group >= 0) count(home.group, home.passed);
        for (const auto& [groupAndUnit, passed] : elsewhere_) count(static_cast<int>(groupAndUnit >> 32), passed);
        std::sort(groups_.begin(), groups_.end(),
                  [](const ReportGroup& a, const ReportGroup& b) { return a.key < b.key; });
        return groups_;
    }

private:
    struct Last {
        int group = -1;
        bool passed = false;
    };
    Numbering<Key> numbers_;
    std::vector<ReportGroup> groups_;
    std::vector<Last> home_;  // by unit: its first group, and its last attempt there
    std::unordered_map<uint64_t, bool> elsewhere_;
};

double Ratio(int part, int whole) { return whole ? static_cast<double>(part) / whole : 0.0; }
double Round(double value, double scale) { return std::round(value * scale) / scale; }
QString Percent(double ratio) { return QString::number(ratio * 100.0, 'f', 1) + QLatin1Char('%'); }

// The UTC day of a time, as a number (days since the epoch).
qint64 DayOf(qint64 msecs) {
    constexpr qint64 kDay = 24 * 60 * 60 * 1000;
    return msecs >= 0 ? msecs / kDay : -((-msecs - 1) / kDay) - 1;
}

}  // namespace

Report MakeReport(const std::vector<ReportAttempt>& input) {
    std::vector<const ReportAttempt*> records;
    records.reserve(input.size());
    for (const ReportAttempt& r : input) records.push_back(&r);
    // A database and ReadRecords give them in this order already.
    const auto earlier = [](const ReportAttempt* a, const ReportAttempt* b) {
        if (a->start != b->start) return a->start < b->start;
        return a->attempt < b->attempt;
    };
    if (!std::is_sorted(records.begin(), records.end(), earlier))
        std::stable_sort(records.begin(), records.end(), earlier);

    Report report;
    struct UnitTally {
        bool firstPassed = false;
        bool lastPassed = false;
        double seconds = 0;
    };
    Numbering<QString> unitIndex(static_cast<qsizetype>(records.size()));
    std::vector<UnitTally> units;
    std::map<int, int> stages;  // NG attempts by stage number
    Breakdown<QString> stations, images;
    Breakdown<uint64_t> lanes;  // by station and slot number
    Breakdown<qint64> days;     // by day number
    Numbering<QString> slotNumbers;
    const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    // A slot of a run holds one module after the other when the station
    // watched its sockets: after a final attempt the next attempt there is
    // another unit's.
    QHash<QString, std::pair<int, bool>> slotUnits;  // units so far, last attempt final
    for (const ReportAttempt* r : records) {
        bool added = false;
        QString unitKey = r->unit;
        if (unitKey.startsWith(QLatin1String("run:"))) {
            auto& [count, closed] = slotUnits[unitKey];
            if (closed) ++count;
            closed = r->finalAttempt;
            if (count > 0) unitKey += QLatin1Char('#') + QString::number(count);
        }
        const int unit = unitIndex.of(unitKey, added);
        if (added) units.push_back({Passed(*r), false, 0});
        UnitTally& u = units[static_cast<size_t>(unit)];
        u.lastPassed = Passed(*r);
        u.seconds += r->seconds;
        if (r->outcome == ReportAttempt::Outcome::Ng) ++stages[r->failureStage];
        const int station = stations.group(r->station);
        stations.add(station, unit, *r);
        const uint64_t lane = (static_cast<uint64_t>(station) << 32) | static_cast<uint32_t>(slotNumbers.of(r->slot, added));
        lanes.add(lanes.group(lane, [&] { return r->station + QStringLiteral(" / ") + r->slot; }), unit, *r);
        const int image = images.group(r->imageSha256);
        images.add(image, unit, *r);
        images.at(image).label = r->imageName;  // the image's latest name
        const bool timed = r->start != ReportAttempt::kNoTime;
        const qint64 day = timed ? DayOf(r->start) : ReportAttempt::kNoTime;
        days.add(days.group(day,
                            [&] {
                                return timed ? QDate::fromJulianDay(epochDay + day).toString(Qt::ISODate) : QString();
                            }),
                 unit, *r);
    }
    report.attempts = static_cast<int>(records.size());
    report.units = static_cast<int>(units.size());
    std::vector<double> seconds;
    seconds.reserve(units.size());
    for (const UnitTally& u : units) {
        report.ok += u.lastPassed ? 1 : 0;
        report.firstPass += u.firstPassed ? 1 : 0;
        seconds.push_back(u.seconds);
    }
    report.ng = report.units - report.ok;
    report.firstPassYield = Ratio(report.firstPass, report.units);
    report.finalYield = Ratio(report.ok, report.units);
    if (!seconds.empty()) {
        std::sort(seconds.begin(), seconds.end());
        const size_t n = seconds.size();
        report.medianSeconds = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2.0;
        // Nearest rank: the smallest value at or above 95% of the units.
        report.p95Seconds = seconds[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1];
    }
    std::map<QString, int> stageNames;  // stages without a name of their own share "none"
    for (const auto& [stage, count] : stages) stageNames[FailureStageName(stage)] += count;
    for (const auto& [stage, count] : stageNames) report.ngByStage.emplace_back(stage, count);
    report.byStation = stations.groups();
    report.bySlot = lanes.groups();
    report.byImage = images.groups();
    report.byDay = days.groups();
    return report;
}

namespace {

QJsonArray GroupsJson(const std::vector<ReportGroup>& groups, const char* keyName) {
    QJsonArray out;
    for (const ReportGroup& g : groups) {
        QJsonObject o{{QLatin1String(keyName), g.key},
                      {"attempts", g.attempts},
                      {"ng_attempts", g.ngAttempts},
                      {"units", g.units},
                      {"ok", g.ok},
                      {"ng", g.ng()},
                      {"yield", Round(g.yield(), 1e4)}};
        if (!g.label.isEmpty()) o.insert(QStringLiteral("name"), g.label);
        out.append(o);
    }
    return out;
}

}  // namespace

QJsonObject ReportJson(const Report& r) {
    QJsonObject stages;
    for (const auto& [stage, count] : r.ngByStage) stages.insert(stage, count);
    return {{"attempts", r.attempts},
            {"units", r.units},
            {"ok", r.ok},
            {"ng", r.ng},
            {"first_pass_yield", Round(r.firstPassYield, 1e4)},
            {"final_yield", Round(r.finalYield, 1e4)},
            {"seconds_per_unit", QJsonObject{{"median", Round(r.medianSeconds, 10)}, {"p95", Round(r.p95Seconds, 10)}}},
            {"ng_by_stage", stages},
            {"by_station", GroupsJson(r.byStation, "station")},
            {"by_slot", GroupsJson(r.bySlot, "slot")},
            {"by_image", GroupsJson(r.byImage, "sha256")},
            {"by_day", GroupsJson(r.byDay, "day")}};
}

namespace {

// Rows of cells as aligned columns (wide characters count twice).
QString Table(const std::vector<QStringList>& rows) {
    std::vector<int> widths;
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c) {
            if (static_cast<int>(widths.size()) <= c) widths.push_back(0);
            widths[c] = std::max(widths[c], TextColumns(row[c]));
        }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c] + QString(widths[c] - TextColumns(row[c]) + 2, QLatin1Char(' ')) : row[c];
        text += line + QLatin1Char('\n');
    }
    return text;
}

std::vector<QStringList> GroupRows(const QString& title, const std::vector<ReportGroup>& groups, bool named = false) {
    std::vector<QStringList> rows{{title, QStringLiteral("units"), QStringLiteral("ok"), QStringLiteral("ng"),
                                   QStringLiteral("yield"), QStringLiteral("attempts"), QStringLiteral("ng attempts")}};
    for (const ReportGroup& g : groups) {
        QString key = g.key.isEmpty() ? QStringLiteral("-") : g.key;
        if (named) key = g.key.left(16) + QStringLiteral("… ") + g.label;
        rows.push_back({key, QString::number(g.units), QString::number(g.ok), QString::number(g.ng()), Percent(g.yield()),
                        QString::number(g.attempts), QString::number(g.ngAttempts)});
    }
    return rows;
}

}  // namespace

QString ReportText(const Report& r) {
    QString text = Table({{QStringLiteral("units"), QString::number(r.units)},
                          {QStringLiteral("attempts"), QString::number(r.attempts)},
                          {QStringLiteral("ok"), QString::number(r.ok)},
                          {QStringLiteral("ng"), QString::number(r.ng)},
                          {QStringLiteral("first-pass yield"), Percent(r.firstPassYield)},
                          {QStringLiteral("final yield"), Percent(r.finalYield)},
                          {QStringLiteral("seconds per unit"),
                           QStringLiteral("median %1, 95th percentile %2")
                               .arg(QString::number(r.medianSeconds, 'f', 1), QString::number(r.p95Seconds, 'f', 1))}});
    std::vector<QStringList> stages{{QStringLiteral("failure stage"), QStringLiteral("ng attempts")}};
    for (const auto& [stage, count] : r.ngByStage) stages.push_back({stage, QString::number(count)});
    text += QLatin1Char('\n') + Table(stages);
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("station"), r.byStation));
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("station / slot"), r.bySlot));
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("image"), r.byImage, true));
    text += QLatin1Char('\n') + Table(GroupRows(QStringLiteral("day (UTC)"), r.byDay));
    return text;
}

namespace {

// A horizontal bar chart: one bar per (label, value), scaled to `top`.
QString BarChart(const QString& title, const std::vector<std::pair<QString, double>>& bars, double top,
                 const std::function<QString(double)>& format, const char* colour) {
    constexpr int kRow = 22, kLabel = 200, kWidth = 420;
    const int height = kRow * static_cast<int>(bars.size()) + 30;
    QString svg = QStringLiteral("<figure><figcaption>%1</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "width=\"%2\" height=\"%3\" role=\"img\">")
                      .arg(title.toHtmlEscaped())
                      .arg(kLabel + kWidth + 80)
                      .arg(height);
    int y = 10;
    for (const auto& [label, value] : bars) {
        const int w = top > 0 ? static_cast<int>(std::lround(kWidth * value / top)) : 0;
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>"
                              "<rect x=\"%4\" y=\"%5\" width=\"%6\" height=\"16\" fill=\"%7\"/>"
                              "<text x=\"%8\" y=\"%2\">%9</text>")
                   .arg(kLabel - 6)
                   .arg(y + 13)
                   .arg(label.toHtmlEscaped())
                   .arg(kLabel)
                   .arg(y)
                   .arg(w)
                   .arg(QLatin1String(colour))
                   .arg(kLabel + w + 6)
                   .arg(format(value).toHtmlEscaped());
        y += kRow;
    }
    return svg + QStringLiteral("</svg></figure>\n");
}

QString HtmlTable(const std::vector<QStringList>& rows) {
    QString html = QStringLiteral("<table>");
    for (size_t i = 0; i < rows.size(); ++i) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : rows[i])
            html += (i == 0 ? QStringLiteral("<th>%1</th>") : QStringLiteral("<td>%1</td>")).arg(cell.toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>\n");
}

}  // namespace

QString ReportHtml(const Report& r, const QString& subject) {
    auto percent = [](double v) { return Percent(v); };
    auto count = [](double v) { return QString::number(static_cast<int>(v)); };
    std::vector<std::pair<QString, double>> byDay, bySlot, byStage;
    for (const ReportGroup& g : r.byDay) byDay.emplace_back(g.key, g.yield());
    int slotTop = 0, stageTop = 0;
    for (const ReportGroup& g : r.bySlot) {
        bySlot.emplace_back(g.key, g.ngAttempts);
        slotTop = std::max(slotTop, g.ngAttempts);
    }
    for (const auto& [stage, n] : r.ngByStage) {
        byStage.emplace_back(stage, n);
        stageTop = std::max(stageTop, n);
    }
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>QM9 yield report</title><style>"
        "body{font-family:sans-serif;margin:2em;color:#222}"
        "table{border-collapse:collapse;margin:0 0 1.5em}"
        "th,td{border:1px solid #bbb;padding:2px 8px;text-align:right}"
        "th:first-child,td:first-child{text-align:left}th{background:#eee}"
        "svg text{font:12px sans-serif}figure{margin:0 0 1.5em}figcaption{font-weight:bold;margin-bottom:4px}"
        ".totals td{font-size:1.2em}"
        "</style></head><body>\n");
    html += QStringLiteral("<h1>QM9 yield report</h1><p>%1</p>\n").arg(subject.toHtmlEscaped());
    html += QStringLiteral("<div class=\"totals\">") +
            HtmlTable({{QStringLiteral("units"), QStringLiteral("attempts"), QStringLiteral("ok"), QStringLiteral("ng"),
                        QStringLiteral("first-pass yield"), QStringLiteral("final yield"),
                        QStringLiteral("median s/unit"), QStringLiteral("95th pct s/unit")},
                       {QString::number(r.units), QString::number(r.attempts), QString::number(r.ok),
                        QString::number(r.ng), Percent(r.firstPassYield), Percent(r.finalYield),
                        QString::number(r.medianSeconds, 'f', 1), QString::number(r.p95Seconds, 'f', 1)}}) +
            QStringLiteral("</div>\n");
    html += BarChart(QStringLiteral("Final yield by day (UTC)"), byDay, 1.0, percent, "#3a7d44");
    html += BarChart(QStringLiteral("NG attempts by station / slot"), bySlot, slotTop, count, "#c0392b");
    html += BarChart(QStringLiteral("NG attempts by failure stage"), byStage, stageTop, count, "#d68910");
    std::vector<QStringList> stages{{QStringLiteral("failure stage"), QStringLiteral("ng attempts")}};
    for (const auto& [stage, n] : r.ngByStage) stages.push_back({stage, QString::number(n)});
    html += QStringLiteral("<h2>NG by failure stage</h2>") + HtmlTable(stages);
    html += QStringLiteral("<h2>By station</h2>") + HtmlTable(GroupRows(QStringLiteral("station"), r.byStation));
    html += QStringLiteral("<h2>By station and slot</h2>") +
            HtmlTable(GroupRows(QStringLiteral("station / slot"), r.bySlot));
    html += QStringLiteral("<h2>By image</h2>") + HtmlTable(GroupRows(QStringLiteral("image"), r.byImage, true));
    html += QStringLiteral("<h2>By day (UTC)</h2>") + HtmlTable(GroupRows(QStringLiteral("day"), r.byDay));
    return html + QStringLiteral("</body></html>\n");
}

}  // namespace qm9::records
