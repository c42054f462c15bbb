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

namespace {

bool Passed(const UnitRecord& r) {
    return r.result == QLatin1String("OK") || r.result == QLatin1String("SKIPPED");
}

QString UnitKey(const UnitRecord& r) {
    if (!r.unitId.isEmpty()) return QStringLiteral("unit:") + r.unitId;
    if (!r.runId.isEmpty()) return QStringLiteral("run:") + r.runId + QLatin1Char('\x1f') + r.slot;
    return QStringLiteral("attempt:") + r.id;
}

// The groups of one breakdown: each group's tally, and each unit's last
// attempt in each group (records come in time order: a later attempt
// replaces an earlier one).
class Breakdown {
public:
    void add(const QString& key, int unit, const UnitRecord& r) {
        auto at = index_.find(key);
        if (at == index_.end()) {
            at = index_.insert(key, static_cast<int>(groups_.size()));
            groups_.push_back({});
            groups_.back().key = key;
        }
        ReportGroup& g = groups_[static_cast<size_t>(*at)];
        ++g.attempts;
        if (!Passed(r)) ++g.ngAttempts;
        last_[(static_cast<uint64_t>(*at) << 32) | static_cast<uint32_t>(unit)] = &r;
    }
    // The groups in the order of their keys.
    std::vector<ReportGroup> groups() {
        for (const auto& [groupAndUnit, r] : last_) {
            ReportGroup& g = groups_[static_cast<size_t>(groupAndUnit >> 32)];
            ++g.units;
            g.ok += Passed(*r) ? 1 : 0;
        }
        std::sort(groups_.begin(), groups_.end(),
                  [](const ReportGroup& a, const ReportGroup& b) { return a.key < b.key; });
        return groups_;
    }

private:
    QHash<QString, int> index_;
    std::vector<ReportGroup> groups_;
    std::unordered_map<uint64_t, const UnitRecord*> last_;
};

double Ratio(int part, int whole) { return whole ? static_cast<double>(part) / whole : 0.0; }
double Round(double value, double scale) { return std::round(value * scale) / scale; }
QString Percent(double ratio) { return QString::number(ratio * 100.0, 'f', 1) + QLatin1Char('%'); }

}  // namespace

Report MakeReport(const std::vector<UnitRecord>& input) {
    std::vector<const UnitRecord*> records;
    records.reserve(input.size());
    for (const UnitRecord& r : input) records.push_back(&r);
    // A database and ReadRecords give them in this order already.
    const auto earlier = [](const UnitRecord* a, const UnitRecord* b) {
        if (a->start != b->start) return a->start < b->start;
        return a->attempt < b->attempt;
    };
    if (!std::is_sorted(records.begin(), records.end(), earlier))
        std::stable_sort(records.begin(), records.end(), earlier);

    Report report;
    struct UnitTally {
        const UnitRecord* first = nullptr;
        const UnitRecord* last = nullptr;
        double seconds = 0;
    };
    QHash<QString, int> unitIndex;
    unitIndex.reserve(static_cast<qsizetype>(records.size()));
    std::vector<UnitTally> units;
    std::map<QString, int> stages;
    Breakdown stations, lanes, images, days;
    QHash<QString, QString> imageNames;
    QHash<qint64, QString> dayNames;  // formatted once a day
    for (const UnitRecord* r : records) {
        const QString key = UnitKey(*r);
        auto at = unitIndex.find(key);
        if (at == unitIndex.end()) {
            at = unitIndex.insert(key, static_cast<int>(units.size()));
            units.push_back({r, r, 0});
        }
        const int unit = *at;
        UnitTally& u = units[static_cast<size_t>(unit)];
        u.last = r;
        u.seconds += r->seconds;
        if (r->result == QLatin1String("NG")) ++stages[FailureStageName(r->failureStage)];
        stations.add(r->station, unit, *r);
        lanes.add(r->station + QStringLiteral(" / ") + r->slot, unit, *r);
        images.add(r->image.sha256, unit, *r);
        const QDate day = r->start.toUTC().date();
        auto name = dayNames.find(day.toJulianDay());
        if (name == dayNames.end()) name = dayNames.insert(day.toJulianDay(), day.toString(Qt::ISODate));
        days.add(*name, unit, *r);
        imageNames[r->image.sha256] = r->image.name;
    }
    report.attempts = static_cast<int>(records.size());
    report.units = static_cast<int>(units.size());
    std::vector<double> seconds;
    seconds.reserve(units.size());
    for (const UnitTally& u : units) {
        report.ok += Passed(*u.last) ? 1 : 0;
        report.firstPass += Passed(*u.first) ? 1 : 0;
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
    for (const auto& [stage, count] : stages) report.ngByStage.emplace_back(stage, count);
    report.byStation = stations.groups();
    report.bySlot = lanes.groups();
    report.byImage = images.groups();
    for (ReportGroup& g : report.byImage) g.label = imageNames.value(g.key);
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
