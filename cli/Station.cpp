/*
 * Runs one update per port in parallel and shows them on a single terminal. RunStation gives each
 * job a thread with its own LaneModule; all the lanes print through one StationConsole, whose
 * mutex keeps log lines, messages and progress bars from mixing. Bars sit below the other output,
 * so they are erased before anything is printed and drawn again afterwards. When every lane has
 * ended, the outcomes become a summary table, rerun commands and one exit status.
 */
#include "cli/Station.h"

#include <mutex>

#include <QMap>
#include <QThread>

#include "station/Recovery.h"

namespace qm9::cli {

// A lane number is an index into names_, bars_ and plain_, so each job adds one entry to all
// three, in job order.
StationConsole::StationConsole(const std::vector<UpdateJob>& jobs)
    : style_(ProgressStyleNow()), prefix_(jobs.size() > 1) {
    for (const UpdateJob& job : jobs) {
        names_ << job.label;
        bars_ << QString();
        plain_.emplace_back();
    }
}

void StationConsole::logLine(int lane, const QString& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    eraseBars();
    const QByteArray utf8 = (prefixOf(lane) + line).toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    // The text goes to stdout but the bars to stderr. Without this flush the line could reach the
    // terminal after the bars, and the next erase would start from the wrong row.
    std::fflush(stdout);
    drawBars();
}

void StationConsole::message(int lane, const QString& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    eraseBars();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", (prefixOf(lane) + line).toUtf8().constData());
    std::fflush(stderr);
    drawBars();
}

void StationConsole::progress(int lane, const QString& title, int percent, qint64 done, qint64 total, double rate) {
    if (style_ == ProgressStyle::None) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const QString prefix = prefixOf(lane);
    if (style_ == ProgressStyle::Plain) {
        const QString line = plain_[static_cast<size_t>(lane)].next(title, percent);
        if (!line.isEmpty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", (prefix + line).toUtf8().constData());
            std::fflush(stderr);
        }
        return;
    }
    // An empty title clears the lane's bar. The prefix is taken off the columns given to
    // ProgressLine, because eraseBars() counts one terminal row per bar.
    bars_[lane] = title.isEmpty() ? QString()
                                  : prefix + ProgressLine(title, percent, done, total, rate,
                                                          TerminalColumns() - static_cast<int>(prefix.size()));
    eraseBars();
    drawBars();
}

// A negative lane stands for the station as a whole and gets no prefix, nor does a run with a
// single job.
QString StationConsole::prefixOf(int lane) const {
    return prefix_ && lane >= 0 ? names_[lane] + QStringLiteral(": ") : QString();
}

void StationConsole::eraseBars() {
    if (drawn_ == 0) return;
    // Moves up drawn_ rows, returns to the first column and clears to the end of the screen; with
    // two bars showing, that is two rows up. The caller must hold mutex_, as for drawBars().
    std::fprintf(stderr, "\033[%dA\r\033[J", drawn_);
    drawn_ = 0;
}

void StationConsole::drawBars() {
    if (style_ != ProgressStyle::Live) return;
    for (const QString& bar : bars_) {
        if (bar.isEmpty()) continue;
        std::fprintf(stderr, "%s\n", bar.toUtf8().constData());
        ++drawn_;
    }
    std::fflush(stderr);
}

LaneModule::LaneModule(const UpdateJob& job, const FirmwareAndKeys& supplies, Console& console)
    : log(&console),
      view(&log, &console),
      session(LaneSession(job, supplies, view, log, &InterruptFlag())),
      tools{*session, supplies, view} {}

// The first pass finds the widest cell of each column, and rows may differ in length. Cells of 4
// and 5 characters give a width of 5, padded to 7 for the gap. A row's last cell is not padded, so
// no padding trails the line.
void PrintTable(const std::vector<QStringList>& rows) {
    std::vector<int> widths;
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c) {
            if (static_cast<size_t>(c) >= widths.size()) widths.push_back(0);
            widths[c] = std::max(widths[c], static_cast<int>(row[c].size()));
        }
    std::fflush(stdout);
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += (c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c]);
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::fflush(stdout);
}

namespace {

void PrintSummary(const std::vector<UpdateJob>& jobs, const std::vector<UnitOutcome>& outcomes) {
    QStringList header{QStringLiteral("port"), QStringLiteral("model"), QStringLiteral("version"),
                       QStringLiteral("result"), QStringLiteral("failure stage"), QStringLiteral("seconds")};
    std::vector<QStringList> rows{header};
    QMap<QString, int> totals;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const UnitRecord& r = outcomes[i].record;
        auto orDash = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
        QString result = r.result.isEmpty() ? QStringLiteral("-") : r.result;
        // Counted before the attempt number is appended; otherwise a result with "(attempt 2)"
        // would be a key of its own and missing from the totals line.
        ++totals[result];
        if (r.attempt > 1) result += QStringLiteral(" (attempt %1)").arg(r.attempt);
        rows.push_back({jobs[i].port, orDash(r.model),
                        orDash(r.versionBefore) + QStringLiteral(" -> ") + orDash(r.versionAfter), result,
                        r.failedInAStage()
                            ? QStringLiteral("%1 %2").arg(r.failureStage).arg(FailureStageName(r.failureStage))
                            : QStringLiteral("-"),
                        QString::number(r.seconds, 'f', 1)});
    }
    PrintTable(rows);
    // Totals: every unit counted once, by its last attempt.
    QStringList parts;
    for (const char* result : records::kUnitResultTexts)
        parts << QStringLiteral("%1 %2").arg(totals.value(QString::fromLatin1(result))).arg(QLatin1String(result));
    std::printf("%s\n", QStringLiteral("total %1: %2").arg(jobs.size()).arg(parts.join(QStringLiteral(", "))).toUtf8().constData());
    std::fflush(stdout);
    // One command for the lanes another run can help, after a power cycle;
    // modules left without firmware need the rewrite.
    for (const bool rewrites : {false, true}) {
        QStringList ports;
        // A lane lands in at most one of the two commands, and a lane that is not rerunnable in
        // neither.
        for (size_t i = 0; i < jobs.size(); ++i)
            if (outcomes[i].rerunnable && outcomes[i].rerunRewrites == rewrites) ports << jobs[i].port;
        if (ports.isEmpty()) continue;
        std::fprintf(stderr, "qm9cli: rerun the %s (power-cycle %s first): %s\n",
                     ports.size() == 1 ? "failed lane" : "failed lanes", ports.size() == 1 ? "its module" : "their modules",
                     UpdateCommandLine(jobs.front().program, jobs.front().given, ports, rewrites).toUtf8().constData());
    }
    std::fflush(stderr);
}

}  // namespace

int StationExitCode(const std::vector<UpdateJob>& jobs, const std::vector<UnitOutcome>& outcomes, int expectCount,
                    Console& console) {
    // A port that only --all listed counts as "not found" only when no
    // module answered anywhere.
    std::vector<int> codes;
    // Counts lanes where a module answered, whatever the result. If one of three ports succeeds
    // and the other two, listed only by --all, find nothing, found is 1 and only the success code
    // is kept; with expectCount 2, kExitNotFound is added.
    int found = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const int code = outcomes[i].exitCode;
        const bool absent = code == kExitNotFound || code == kExitCannotOpen;
        if (!absent) ++found;
        if (!absent || jobs[i].named) codes.push_back(code);
    }
    // With no named ports the list would be empty here, so this also gives WorstExitCode a code to
    // work on.
    if (found == 0) codes.push_back(kExitNotFound);
    if (expectCount > 0 && found < expectCount) {
        console.message(QStringLiteral("qm9cli: --expect-count %1: %2 found").arg(expectCount).arg(
            found == 1 ? QStringLiteral("1 module") : QStringLiteral("%1 modules").arg(found)));
        codes.push_back(kExitNotFound);
    }
    return WorstExitCode(codes);
}

int RunStation(const std::vector<UpdateJob>& jobs, const FirmwareAndKeys& supplies, RecordSink* record,
               int expectCount) {
    StationConsole station(jobs);
    std::vector<UnitOutcome> outcomes(jobs.size());
    std::vector<std::unique_ptr<QThread>> lanes;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // The index is captured by value because the loop variable changes while lanes run.
        // Everything else is by reference, which holds because RunStation waits for all the
        // threads before it returns. Each lane writes only its own element of outcomes, sized
        // beforehand, so no lock is needed.
        lanes.emplace_back(QThread::create([&, i] {
            // The lane's session, connection and port live in this thread.
            LaneConsole lane(station, static_cast<int>(i));
            Console& console = lane;
            const UpdateJob& job = jobs[i];
            LaneModule module(job, supplies, console);
            outcomes[i] = RunUnit(module.tools, job, console, record, InterruptFlag());
            // The empty title takes this lane's bar off the screen while other lanes go on.
            lane.progress(QString(), 0, 0, 0, 0.0);
        }));
    }
    for (auto& lane : lanes) lane->start();
    // Waiting starts only after all lanes were started, so they run side by side. The outcomes may
    // be read once this loop is done.
    for (auto& lane : lanes) lane->wait();
    PrintSummary(jobs, outcomes);
    return StationExitCode(jobs, outcomes, expectCount, TerminalConsole());
}

}  // namespace qm9::cli
