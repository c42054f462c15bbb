#include "cli/Station.h"

#include <csignal>
#include <mutex>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include "cli/Recovery.h"
#include "settings/Target.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qm9::cli {

namespace {
// Ends the power-cycle command with everything it started: its process
// group is asked to end, then killed.
void EndCommand(QProcess& process) {
#ifdef Q_OS_UNIX
    const auto group = static_cast<pid_t>(process.processId());
    ::kill(-group, SIGTERM);
    if (!process.waitForFinished(2000)) process.kill();
    process.waitForFinished(2000);
    ::kill(-group, SIGKILL);  // what outlived the shell
#else
    process.kill();
    process.waitForFinished(2000);
#endif
}
}  // namespace

bool RunPowerCycleCommand(const QString& command, const QString& port, QString& error) {
    // The command is the operator's own configuration; the port reaches it
    // only through the environment, never through the command's text.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM9_PORT"), port);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef Q_OS_UNIX
    // A group of its own, so that a stop ends whatever the command started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForStarted(5000)) {
        error = QStringLiteral("--power-cycle-cmd could not be started (%1)").arg(process.errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (!process.waitForFinished(50) && process.state() != QProcess::NotRunning) {
        if (InterruptSignal()) {
            EndCommand(process);
            error = QStringLiteral("--power-cycle-cmd was stopped");
            return false;
        }
        if (timer.hasExpired(120000)) {
            EndCommand(process);
            error = QStringLiteral("--power-cycle-cmd did not finish within 120 s");
            return false;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("--power-cycle-cmd failed (exit status %1)").arg(process.exitCode());
        return false;
    }
    return true;
}

namespace {

// The target as --target names it.
QString TargetName(int cpuType) {
    const TargetInfo* target = TargetFor(cpuType);
    return QString::fromLatin1(target ? target->option : "rx231");
}

QString ModeName(const UpdateJob& job, bool rewrite) {
    if (rewrite) return QStringLiteral("rewrite");
    return job.options.fCpuProg ? QStringLiteral("loader") : QStringLiteral("direct");
}

// Recovery advice is not the unit's error.
void Advise(Console& console, const QStringList& lines) {
    for (const QString& line : lines) console.message(QStringLiteral("qm9cli: ") + line);
}

// One attempt: find the module (or, in rewrite mode, open the port), then
// the update. Fills the module's fields and the result of `r`.
int RunAttempt(Session& session, const UpdateJob& job, bool rewrite, Console& console, UnitRecord& r) {
    AppCore& core = *session.core;
    TFlashWrRXCont& c = *core.Controller;
    core.CurrentStep = UpdateStep::None;
    core.FailureStage = 0;
    core.LastResult = UpdateResult{};
    auto advise = [&](const QStringList& lines) { Advise(console, lines); };
    auto stopped = [&]() {
        const QStringList report = StopReport(core.CurrentStep, job.options.fInit != 0, job.program, job.given,
                                              job.port, core.UnrestoredEepromBackup);
        advise(report);
        c.ClosePort();
        r.result = QStringLiteral("INTERRUPTED");
        r.message = report.value(0);
        return InterruptExitCode();
    };
    if (rewrite) {
        // As the port dialog's rewrite mode: no search, the port opened at
        // the module's speed, the update enabled.
        c.OpenForRewrite(c.Settings.Port);
        c.CheckReaderFound(0);
    } else {
        c.ConfigurePortFromSettings();
        const int found = c.SearchReaderOnPort(job.port);
        if (InterruptSignal()) return stopped();
        c.CheckReaderFound(found);  // an unsupported model shows its own error
        if (!found) {
            session.view.showMessage(c.LastErrorText);
            r.result = QStringLiteral("NOT_FOUND");
            r.message = c.LastErrorText;
            return kExitNotFound;
        }
        r.model = TFlashWrRXCont::TextOf(c.ModelName, 9).trimmed();
        r.versionBefore = TFlashWrRXCont::TextOf(c.RomVersion, 9).trimmed();
        if (!c.ReaderReady) {
            r.result = QStringLiteral("NG");
            r.message = c.LastErrorText;
            return kExitFailed;
        }
        if (!job.expectVersion.isEmpty() && r.versionBefore == job.expectVersion && !job.force) {
            c.ClosePort();
            console.message(QStringLiteral("qm9cli: %1 already has %2: skipped (--force updates it anyway)")
                                        .arg(job.port, job.expectVersion));
            r.result = QStringLiteral("SKIPPED");
            return kExitOk;
        }
    }
    if (InterruptSignal()) return stopped();
    core.TB_WriteClick();
    r.failureStage = core.FailureStage;
    r.message = core.LastResult.cause;
    r.crcModule = core.LastResult.moduleCrc;
    if (core.LastUpdateSucceeded) {
        r.versionAfter = core.LastResult.versionAfter;
        r.result = QStringLiteral("OK");
        return kExitOk;
    }
    if (!core.UnexpectedVersion.isEmpty()) {
        r.versionAfter = core.LastResult.versionAfter;
        console.message(QStringLiteral("qm9cli: %1 reports %2 after the update, not the expected %3")
                            .arg(job.port, r.versionAfter.isEmpty() ? QStringLiteral("no version") : r.versionAfter,
                                 job.expectVersion));
    }
    if (InterruptSignal()) return stopped();
    // A refusal is not followed by a command that repeats it.
    switch (core.LastResult.refusal) {
    case Refusal::None: break;
    case Refusal::ProgramModeCode:
    case Refusal::IdCode:
        console.message(QStringLiteral("qm9cli: %1: %2 in the keys file %3 this module (%4); nothing was erased. "
                                       "Put the deployment's keys in the keys file; do not retry with these keys.")
                            .arg(job.port,
                                 core.LastResult.refusal == Refusal::IdCode
                                     ? QStringLiteral("the ID codes")
                                     : QStringLiteral("the ProgramModeCode"),
                                 core.LastResult.refusal == Refusal::IdCode ? QStringLiteral("do not match")
                                                                               : QStringLiteral("does not match"),
                                 core.KeysPath));
        r.result = QStringLiteral("NG");
        return kExitFailed;
    case Refusal::UserArea:
        console.message(QStringLiteral("qm9cli: %1: the chosen user area (--target/--rom-size) is not the module's; "
                                       "nothing was erased. Power-cycle the module and run again with the module's "
                                       "--rom-size.")
                            .arg(job.port));
        r.result = QStringLiteral("NG");
        return kExitUsage;
    }
    // The log's advice names the desktop program's controls; the same
    // advice as a command line.
    if (core.CurrentStep != UpdateStep::None)
        advise(NextSteps(core.CurrentStep, job.options.fInit != 0, job.program, job.given, job.port,
                         core.UnrestoredEepromBackup));
    r.result = QStringLiteral("NG");
    return kExitFailed;
}

}  // namespace

UnitOutcome RunUnit(Session& session, const UpdateJob& job, const ImageIdentity& image, Console& console,
                    RecordSink* record) {
    UnitOutcome outcome;
    bool rewrite = job.rewrite;
    bool recordLost = false;
    const QString adapter = AdapterOf(job.port);
    auto newRecord = [&](int attempt) {
        UnitRecord r;
        r.start = QDateTime::currentDateTimeUtc();
        r.port = job.port;
        r.adapter = adapter;
        r.image = image;
        r.target = TargetName(job.settings.fCPUType);
        r.mode = ModeName(job, rewrite);
        r.readerBps = job.settings.BaudRate;
        r.bootBps = job.settings.BPSspeed;
        r.init = job.options.fInit != 0;
        r.attempt = attempt;
        r.expectVersion = job.expectVersion;
        r.force = job.force;
        r.retries = job.retries;
        return r;
    };
    // A line the record did not take is shown whole, so that the unit's
    // result is not lost, and fails the run.
    // An attempt is handed on once it is known whether another one follows.
    auto keep = [&](UnitRecord& r, bool last) {
        r.finalAttempt = last;
        if (!record || record->keep(r)) return;
        recordLost = true;
        console.message(QStringLiteral("qm9cli: --record: the unit's line could not be written: ") +
                        QString::fromUtf8(QJsonDocument(RecordObject(r)).toJson(QJsonDocument::Compact)));
    };
    bool cycledBefore = false;
    for (int attempt = 1;; ++attempt) {
        UnitRecord r = newRecord(attempt);
        r.powerCycled = cycledBefore;
        QElapsedTimer timer;
        timer.start();
        const int code = RunAttempt(session, job, rewrite, console, r);
        r.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
        outcome = {code, r};
        // The same keys or the same user area would be refused again.
        bool again = code != kExitOk && !InterruptSignal() && attempt <= job.retries &&
                     session.core->LastResult.refusal == Refusal::None;
        const UpdateStep step = session.core->CurrentStep;
        const bool bootStarted = step != UpdateStep::None && step != UpdateStep::Port && step != UpdateStep::ProgramMode;
        // Without a power cycle only a module that was left untouched by its
        // boot program can be tried again; a silent port stays silent.
        if (job.powerCycleCommand.isEmpty() && (bootStarted || code == kExitNotFound)) again = false;
        if (!again) {
            keep(r, true);
            outcome.record = r;
            break;
        }
        if (bootStarted) rewrite = true;
        if (!job.powerCycleCommand.isEmpty()) {
            console.message(QStringLiteral("qm9cli: %1: power cycle (--power-cycle-cmd)").arg(job.port));
            timer.start();
            QString error;
            const bool cycled = RunPowerCycleCommand(job.powerCycleCommand, job.port, error);
            if (InterruptSignal()) {
                // The next attempt was stopped in its power cycle: the module
                // holds what the last one left.
                keep(r, false);
                Advise(console, StopReport(step, job.options.fInit != 0, job.program, job.given, job.port));
                UnitRecord stopped = newRecord(attempt + 1);
                stopped.powerCycled = cycled;
                stopped.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
                stopped.result = QStringLiteral("INTERRUPTED");
                stopped.message = cycled ? QStringLiteral("stopped after --power-cycle-cmd") : error;
                keep(stopped, true);
                outcome = {InterruptExitCode(), stopped};
                break;
            }
            if (!cycled) {
                keep(r, true);
                outcome.record = r;
                console.message(QStringLiteral("qm9cli: %1: %2; no further attempt").arg(job.port, error));
                break;
            }
            cycledBefore = true;
        }
        keep(r, false);
        console.message(QStringLiteral("qm9cli: %1: attempt %2 of %3%4")
                                    .arg(job.port)
                                    .arg(attempt + 1)
                                    .arg(job.retries + 1)
                                    .arg(rewrite ? QStringLiteral(" (rewrite mode)") : QString()));
    }
    if (recordLost) outcome.exitCode = WorstExitCode({outcome.exitCode, kExitFailed});
    return outcome;
}

namespace {

// The output of a station: one writer for every lane, each line prefixed
// with its lane's port; on a terminal one progress line per lane below the
// log, redrawn in place.
class StationConsole {
public:
    explicit StationConsole(const std::vector<UpdateJob>& jobs)
        : tty_(StderrIsTerminal() && ProgressWanted()), prefix_(jobs.size() > 1) {
        for (const UpdateJob& job : jobs) {
            names_ << (job.port.startsWith(QLatin1String("/dev/")) ? job.port.mid(5) : QFileInfo(job.port).fileName());
            bars_ << QString();
        }
    }

    void logLine(int lane, const QString& line) {
        const std::lock_guard<std::mutex> lock(mutex_);
        eraseBars();
        const QByteArray utf8 = (prefixOf(lane) + line).toUtf8();
        std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        drawBars();
    }
    void message(int lane, const QString& line) {
        const std::lock_guard<std::mutex> lock(mutex_);
        eraseBars();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", (prefixOf(lane) + line).toUtf8().constData());
        std::fflush(stderr);
        drawBars();
    }
    void progress(int lane, const QString& title, int percent, qint64 done, qint64 total, double rate) {
        if (!tty_) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        const QString prefix = prefixOf(lane);
        bars_[lane] = title.isEmpty()
                          ? QString()
                          : prefix + ProgressLine(title, percent, done, total, rate,
                                                  TerminalColumns() - static_cast<int>(prefix.size()));
        eraseBars();
        drawBars();
    }

private:
    QString prefixOf(int lane) const { return prefix_ ? names_[lane] + QStringLiteral(": ") : QString(); }
    void eraseBars() {
        if (drawn_ == 0) return;
        std::fprintf(stderr, "\033[%dA\r\033[J", drawn_);
        drawn_ = 0;
    }
    void drawBars() {
        for (const QString& bar : bars_) {
            if (bar.isEmpty()) continue;
            std::fprintf(stderr, "%s\n", bar.toUtf8().constData());
            ++drawn_;
        }
        std::fflush(stderr);
    }

    std::mutex mutex_;
    const bool tty_;
    const bool prefix_;
    QStringList names_;
    QStringList bars_;
    int drawn_ = 0;
};

class LaneConsole : public Console {
public:
    LaneConsole(StationConsole& station, int lane) : station_(station), lane_(lane) {}
    void logLine(const QString& line) override { station_.logLine(lane_, line); }
    void message(const QString& line) override { station_.message(lane_, line); }
    void progress(const QString& title, int percent, qint64 done, qint64 total, double rate) override {
        station_.progress(lane_, title, percent, done, total, rate);
    }

private:
    StationConsole& station_;
    int lane_;
};

void PrintSummary(const std::vector<UpdateJob>& jobs, const std::vector<UnitOutcome>& outcomes) {
    QStringList header{QStringLiteral("port"), QStringLiteral("model"), QStringLiteral("version"),
                       QStringLiteral("result"), QStringLiteral("failure stage"), QStringLiteral("seconds")};
    std::vector<QStringList> rows{header};
    for (size_t i = 0; i < jobs.size(); ++i) {
        const UnitRecord& r = outcomes[i].record;
        auto orDash = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
        QString result = r.result.isEmpty() ? QStringLiteral("-") : r.result;
        if (r.attempt > 1) result += QStringLiteral(" (attempt %1)").arg(r.attempt);
        rows.push_back({jobs[i].port, orDash(r.model),
                        orDash(r.versionBefore) + QStringLiteral(" -> ") + orDash(r.versionAfter), result,
                        r.result == QLatin1String("NG")
                            ? QStringLiteral("%1 %2").arg(r.failureStage).arg(FailureStageName(r.failureStage))
                            : QStringLiteral("-"),
                        QString::number(r.seconds, 'f', 1)});
    }
    std::vector<int> widths(header.size(), 0);
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], static_cast<int>(row[c].size()));
    std::fflush(stdout);
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += (c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c]);
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::fflush(stdout);
}

}  // namespace

int RunStation(const std::vector<UpdateJob>& jobs, const UnitSource& source, RecordSink* record) {
    StationConsole station(jobs);
    std::vector<UnitOutcome> outcomes(jobs.size());
    std::vector<std::unique_ptr<QThread>> lanes;
    const TFlashWrRXCont& prototype = *source.prototype->core->Controller;
    for (size_t i = 0; i < jobs.size(); ++i) {
        lanes.emplace_back(QThread::create([&, i] {
            // The lane's session, controller and port live in this thread.
            LaneConsole lane(station, static_cast<int>(i));
            Console& console = lane;
            const UpdateJob& job = jobs[i];
            auto session = Session::Create(job.settings, job.options, &console);
            TFlashWrRXCont& c = *session->core->Controller;
            c.Keys = prototype.Keys;
            // The one image, its bytes shared and only read by every lane.
            session->core->LoadedImage = source.prototype->core->LoadedImage;
            outcomes[i] = RunUnit(*session, job, source.image, console, record);
            lane.progress(QString(), 0, 0, 0, 0.0);
        }));
    }
    for (auto& lane : lanes) lane->start();
    for (auto& lane : lanes) lane->wait();
    PrintSummary(jobs, outcomes);

    // A port that only --all listed counts as "not found" only when no
    // module answered anywhere.
    std::vector<int> codes;
    bool anyFound = false;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const int code = outcomes[i].exitCode;
        if (code != kExitNotFound) anyFound = true;
        if (code != kExitNotFound || jobs[i].named) codes.push_back(code);
    }
    if (!anyFound) codes.push_back(kExitNotFound);
    return WorstExitCode(codes);
}

}  // namespace qm9::cli
