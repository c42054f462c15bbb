// qm9cli update --watch: automatic mode on a terminal. Each lane watches
// its socket in its own thread (station/SlotWatch) and runs a unit
// (station/UnitRun) for every module put in; a thread of its own reads unit
// IDs from standard input, so that no lane waits on it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <QRegularExpression>
#include <QThread>

#include "cli/Station.h"
#include "platform/PortLock.h"
#include "records/Tally.h"
#include "records/TextCheck.h"
#include "station/SlotWatch.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qm9::cli {

namespace {

// What one lane did in the shift: the shift tally of its attempts (as the
// report and the station window count them) and each unit's exit status.
struct Tally {
    records::Tally counts;
    std::vector<UnitRecord> attempts;
    std::vector<int> codes;

    void add(const UnitOutcome& outcome) {
        for (const UnitRecord& attempt : outcome.attempts) counts.add(attempt);
        attempts.insert(attempts.end(), outcome.attempts.begin(), outcome.attempts.end());
        codes.push_back(outcome.exitCode);
    }
};

// One lane: its job, its output, its slot and what it did. The core lives
// in the lane's thread while it watches.
struct Lane {
    Lane(const UpdateJob& unitJob, StationConsole& station, int index) : job(unitJob), console(station, index) {}
    UpdateJob job;
    LaneConsole console;
    LaneModule* module = nullptr;
    bool portMissing = false;
    Tally tally;
    std::unique_ptr<SlotWatch> watch;

    void say(const QString& text) { console.message(job.messagePrefix + text); }
};

SlotWatch::Hooks LaneHooks(Lane& lane, RecordSink* record) {
    SlotWatch::Hooks hooks;
    hooks.probe = [&lane](int speed, bool quick, QString& version) {
        return lane.module->session->Probe(lane.job.port, speed, quick, &version);
    };
    hooks.update = [&lane, record](const SlotUnit& slotUnit) {
        const UpdateJob unit = SlotUnitJob(lane.job, slotUnit);
        const QString& unitId = slotUnit.unitId;
        lane.say(unitId.isEmpty() ? QStringLiteral("a module is in: updating")
                                  : QStringLiteral("a module is in: updating unit %1").arg(unitId));
        const UnitOutcome outcome = RunUnit(lane.module->tools, unit, lane.console, record, InterruptFlag());
        lane.console.progress(QString(), 0, 0, 0, 0.0);
        lane.tally.add(outcome);
        return outcome;
    };
    hooks.changed = [&lane](SlotState state, const UnitOutcome*) {
        const bool portProblem = state == SlotState::PortMissing || state == SlotState::PortBusy;
        const bool back = lane.portMissing && !portProblem;
        lane.portMissing = portProblem;
        // After a stop, the unit's own lines say what comes next; an update
        // says it began itself.
        if (InterruptFlag().load() || state == SlotState::Updating) return;
        // The verdict was printed by the unit; it stands until the module
        // is taken out.
        QString text = SlotStateText(state == SlotState::Verdict ? SlotState::TakeOut : state);
        if (state == SlotState::PortBusy) text += QStringLiteral(": ") + lane.watch->busyHolder();
        lane.say(back ? QStringLiteral("port back: ") + text : text);
    };
    hooks.portHolder = [&lane] { return PortLockHolder(lane.job.port); };
    return hooks;
}

// Standard input, line by line, in a thread of its own until the object
// goes; at its end (or when it cannot be read) the watch goes on without it.
class LineReader {
public:
    explicit LineReader(std::function<void(const QString&)> onLine) : onLine_(std::move(onLine)) {
#ifdef Q_OS_UNIX
        thread_ = std::thread([this] { run(); });
#endif
    }
    ~LineReader() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

private:
#ifdef Q_OS_UNIX
    void run() {
        QByteArray pending;
        while (!done_) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&in, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (in.revents & POLLNVAL)) return;
            if (ready == 0) continue;
            // A watch sent to the background leaves the terminal alone (a
            // read would stop the whole program, updates and all) until it
            // is in the foreground again.
            if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // end of input
            pending.append(buffer, n);
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
                onLine_(QString::fromUtf8(pending.left(end)));
                pending.remove(0, end + 1);
            }
            // A line that never ends is no ID: what came of it is dropped.
            if (pending.size() > 4096) {
                onLine_(QString::fromUtf8(pending));
                pending.clear();
            }
        }
    }
#endif

    std::function<void(const QString&)> onLine_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

QString LaneList(const QStringList& labels) {
    QStringList lanes;
    for (qsizetype i = 0; i < labels.size(); ++i) lanes << QStringLiteral("%1 %2").arg(i + 1).arg(labels[i]);
    return lanes.join(QStringLiteral(", "));
}

// A summary row's counts: units (OK and NG ones), then OK, SKIPPED, NG,
// NOT_FOUND, INTERRUPTED as records::kUnitResultTexts orders them.
QStringList CountCells(const records::TallyCounts& c) {
    return {QString::number(c.units),    QString::number(c.ok - c.skipped), QString::number(c.skipped),
            QString::number(c.ng),       QString::number(c.notFound),       QString::number(c.interrupted)};
}

void PrintWatchSummary(const std::vector<std::unique_ptr<Lane>>& lanes) {
    QStringList header{QStringLiteral("lane"), QStringLiteral("port"), QStringLiteral("units")};
    for (const char* result : records::kUnitResultTexts) header << QString::fromLatin1(result);
    std::vector<QStringList> rows{header};
    // The shift's units: one ID scanned in two lanes is one unit.
    records::Tally total;
    int seen = 0;
    for (const auto& lane : lanes) {
        rows.push_back(QStringList{lane->job.label, lane->job.port} + CountCells(lane->tally.counts.counts()));
        seen += lane->tally.counts.unitsSeen();
    }
    std::vector<UnitRecord> attempts;
    for (const auto& lane : lanes) attempts.insert(attempts.end(), lane->tally.attempts.begin(), lane->tally.attempts.end());
    std::stable_sort(attempts.begin(), attempts.end(),
              [](const UnitRecord& a, const UnitRecord& b) { return a.start < b.start; });
    total.add(attempts);
    const records::TallyCounts& c = total.counts();
    rows.push_back(QStringList{QStringLiteral("total"), QString()} + CountCells(c));
    PrintTable(rows);
    const QString yield =
        seen == 0      ? QStringLiteral("first-pass yield: - (no module was put in)")
        : c.units == 0 ? QStringLiteral("first-pass yield: - (no unit ended OK or NG)")
                       : QStringLiteral("first-pass yield: %1% (%2 of %3 units OK at the first attempt)")
                             .arg(100.0 * c.firstPass / c.units, 0, 'f', 1)
                             .arg(c.firstPass)
                             .arg(c.units);
    std::printf("%s\n", yield.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

ScannedId ReadScannedLine(const QString& line, const QStringList& labels) {
    ScannedId scanned;
    const QString text = line.trimmed();
    if (text.isEmpty()) return scanned;
    int lane = -1;
    QString id;
    static const QRegularExpression rewrite(QStringLiteral("^rewrite(?:\\s+(\\S+))?$"));
    if (const QRegularExpressionMatch m = rewrite.match(text); m.hasMatch()) {
        const QString word = m.captured(1);
        bool number = false;
        const int n = word.toInt(&number);
        lane = word.isEmpty() ? (labels.size() == 1 ? 0 : -1)
                              : (number && n >= 1 && n <= labels.size() ? n - 1 : static_cast<int>(labels.indexOf(word)));
        if (lane < 0) {
            scanned.error = QStringLiteral("rewrite N: the rewrite in place of lane N (lanes: %1)").arg(LaneList(labels));
            return scanned;
        }
        scanned.lane = lane;
        scanned.rewrite = true;
        return scanned;
    }
    if (labels.size() == 1) {
        lane = 0;
        id = text;
    } else {
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QString word = text.section(space, 0, 0);
        id = text.section(space, 1).trimmed();
        lane = static_cast<int>(labels.indexOf(word));
        bool number = false;
        const int n = word.toInt(&number);
        if (lane < 0 && number && n >= 1 && n <= labels.size()) lane = n - 1;
        if (lane < 0 || id.isEmpty()) {
            scanned.error = QStringLiteral("a unit ID goes to a lane: LABEL ID or N ID (lanes: %1)").arg(LaneList(labels));
            return scanned;
        }
    }
    if (!records::NameProblem(id).isEmpty()) {
        scanned.error = QStringLiteral("not a unit ID: at most %1 printable characters").arg(records::kMaxNameCharacters);
        return scanned;
    }
    scanned.lane = lane;
    scanned.id = id;
    return scanned;
}

int WatchExitCode(const std::vector<int>& unitCodes) {
    return unitCodes.empty() ? kExitNotFound : WorstExitCode(unitCodes);
}

int RunWatch(const std::vector<UpdateJob>& jobs, const FirmwareAndKeys& supplies, RecordSink* record) {
    StationConsole station(jobs);
    QStringList labels;
    std::vector<std::unique_ptr<Lane>> lanes;
    for (size_t i = 0; i < jobs.size(); ++i) {
        auto lane = std::make_unique<Lane>(jobs[i], station, static_cast<int>(i));
        // A command to recover one module is a run without --watch.
        lane->job.given.removeAll(QStringLiteral("--watch"));
        // The watch holds the port: recovery happens in the slot.
        lane->job.rewriteInPlace = jobs.size() == 1 ? QStringLiteral("type: rewrite")
                                                    : QStringLiteral("type: rewrite %1").arg(i + 1);
        // The first stop ends the watch once running updates finish.
        lane->watch = std::make_unique<SlotWatch>(LaneHooks(*lane, record), EndingFlag(),
                                                  jobs[i].settings.moduleSpeed);
        labels << jobs[i].label;
        lanes.push_back(std::move(lane));
    }
    UseGentleStop();
    station.message(-1, QStringLiteral("qm9cli: watching %1: put a module in; Ctrl+C ends (running updates finish "
                                       "first). A unit ID for the next module: %2 and Enter.")
                            .arg(jobs.size() == 1 ? jobs.front().port : QStringLiteral("%1 ports").arg(jobs.size()),
                                 jobs.size() == 1 ? QStringLiteral("the ID") : QStringLiteral("LABEL ID or N ID")));

    std::vector<std::unique_ptr<QThread>> threads;
    for (auto& lane : lanes)
        threads.emplace_back(QThread::create([&supplies, lane = lane.get()] {
            // The lane's session, connection and port live in this thread.
            LaneModule module(lane->job, supplies, lane->console);
            lane->module = &module;
            lane->watch->run();
            lane->module = nullptr;
        }));
    for (auto& thread : threads) thread->start();
    {
        LineReader scanner([&](const QString& line) {
            const ScannedId scanned = ReadScannedLine(line, labels);
            if (scanned.rewrite) {
                Lane& lane = *lanes[static_cast<size_t>(scanned.lane)];
                QString why;
                lane.say(lane.watch->requestRewrite(&why) ? QStringLiteral("rewrite in place: the module is rewritten "
                                                                           "without a search")
                                                          : QStringLiteral("no rewrite: ") + why);
                return;
            }
            if (scanned.lane < 0) {
                if (!scanned.error.isEmpty()) station.message(-1, QStringLiteral("qm9cli: ") + scanned.error);
                return;
            }
            Lane& lane = *lanes[static_cast<size_t>(scanned.lane)];
            const QString replaced = lane.watch->nextUnitId();
            lane.watch->setNextUnitId(scanned.id);
            lane.say(QStringLiteral("unit ID %1 for the next module").arg(scanned.id) +
                     (replaced.isEmpty() ? QString() : QStringLiteral(" (instead of %1)").arg(replaced)));
        });
        bool endingSaid = false;
        for (auto& thread : threads) {
            while (!thread->wait(100)) {
                if (endingSaid || !EndingFlag().load() || InterruptFlag().load()) continue;
                endingSaid = true;
                int updating = 0;
                for (const auto& lane : lanes) updating += lane->watch->state() == SlotState::Updating ? 1 : 0;
                station.message(-1, updating == 0 ? QStringLiteral("qm9cli: ending the watch")
                                                  : QStringLiteral("qm9cli: ending the watch: no new modules; %1 "
                                                                   "running update(s) finish first (Ctrl+C again "
                                                                   "cuts them short)")
                                                        .arg(updating));
            }
        }
    }
    std::vector<int> codes;
    for (const auto& lane : lanes) {
        if (const QString unused = lane->watch->nextUnitId(); !unused.isEmpty())
            lane->say(QStringLiteral("unit ID %1 was not used: no module followed it").arg(unused));
        codes.insert(codes.end(), lane->tally.codes.begin(), lane->tally.codes.end());
    }
    PrintWatchSummary(lanes);
    StopIsTheNormalEnd();
    return WatchExitCode(codes);
}

}  // namespace qm9::cli
