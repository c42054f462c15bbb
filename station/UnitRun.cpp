#include "station/UnitRun.h"

#include <csignal>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include "reader/Discovery.h"
#include "settings/Target.h"
#include "station/Recovery.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace qm9 {

using records::AdapterOf;
using records::RecordObject;
using records::RecordSink;
using records::UnitRecord;
using records::UnitResult;

int WorstExitCode(const std::vector<int>& codes) {
    int worst = kExitOk;
    auto rank = [](int code) {
        switch (code) {
        case kExitOk: return 0;
        case kExitNotFound: return 1;
        case kExitCannotOpen: return 2;
        case kExitFailed: return 3;
        case kExitUsage: return 4;
        default: return 5;  // 130, 143
        }
    };
    for (int code : codes)
        if (rank(code) > rank(worst)) worst = code;
    return worst;
}

int StopExitCode(int signal) { return signal == SIGINT ? 130 : 143; }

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

bool RunPowerCycleCommand(const QString& command, const QString& port, const StopFlag& stop, QString& error) {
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
        if (stop.load()) {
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
    return job.options.throughLoader ? QStringLiteral("loader") : QStringLiteral("direct");
}

// Recovery advice is not the unit's error.
void Advise(Console& console, const QString& prefix, const QStringList& lines) {
    for (const QString& line : lines) console.message(prefix + line);
}

// The failure stage of an update that ended in `step` (1 ID check, 2 erase,
// 3 write, 4 verify; 0 otherwise).
int StageOf(UpdateStep step) {
    switch (step) {
    case UpdateStep::IdCheck: return 1;
    case UpdateStep::Erase: return 2;
    case UpdateStep::Write: return 3;
    case UpdateStep::Verify: return 4;
    default: return 0;
    }
}

// The step in one word for a verdict line ("NG write: ...").
QString StepWord(UpdateStep step, int failureStage) {
    if (failureStage > 0) return FailureStageName(failureStage);
    switch (step) {
    case UpdateStep::None: return QStringLiteral("search");
    case UpdateStep::Port: return QStringLiteral("port");
    case UpdateStep::ProgramMode: return QStringLiteral("program mode");
    case UpdateStep::BootSetup: return QStringLiteral("boot set-up");
    case UpdateStep::IdCheck: return QStringLiteral("ID check");
    case UpdateStep::Erase: return QStringLiteral("erase");
    case UpdateStep::Write: return QStringLiteral("write");
    case UpdateStep::Verify: return QStringLiteral("verify");
    case UpdateStep::Restart: return QStringLiteral("restart");
    case UpdateStep::FactoryData: return QStringLiteral("EEPROM initialisation");
    case UpdateStep::Done: return QStringLiteral("closing steps");
    }
    return QString();
}

// One attempt: find the module (or, in rewrite mode, open the port), then
// the update. Fills the module's fields and the result of `r`, and `update`
// with the update's result (none: the step None); `advice` is what the
// operator does should this be the unit's last attempt.
int RunAttempt(const UnitTools& tools, const UpdateJob& job, bool rewrite, Console& console, UnitRecord& r,
               QStringList& advice, UpdateResult& update, const StopFlag& stop) {
    ModuleSession& session = tools.session;
    update = UpdateResult{};
    auto stopped = [&]() {
        advice = StopReport(update.step, job.options.initialiseEeprom != 0, job.program, job.given, job.port,
                            update.unrestoredBackup, rewrite);
        session.Close();
        r.setResult(UnitResult::Interrupted);
        r.failureStage = StageOf(update.step);
        r.message = advice.value(0);
        return StopExitCode(stop.load());
    };
    // A port that does not open is told apart from a silent module (the
    // last attempt's hold on it let go first).
    session.Close();
    if (const auto problem = PortOpenProblem(job.port)) {
        console.message(job.messagePrefix + *problem);
        r.setResult(UnitResult::NotFound);
        r.message = *problem;
        advice = {QStringLiteral("check the port (connected, not used by another program, your permission), "
                                 "then run: ") +
                  UpdateCommandLine(job.program, job.given, job.port, rewrite)};
        return kExitCannotOpen;
    }
    if (rewrite) {
        // As the port dialog's rewrite mode: no search, the port opened at
        // the module's speed, the update enabled.
        session.OpenForRewrite();
    } else {
        const std::optional<FoundModule> found = session.Search(job.port);
        if (stop.load()) return stopped();
        session.CheckFound(found.has_value());  // an unsupported model shows its own error
        if (!found) {
            r.setResult(UnitResult::NotFound);
            r.message = session.Error();
            advice = NextSteps(UpdateStep::None, false, job.program, job.given, job.port);
            return kExitNotFound;
        }
        r.model = session.Model();  // asked by the check after the search
        r.versionBefore = found->version;
        r.readerBps = found->speed;
        if (!session.Ready()) {
            // Not a QM9 module (or one that does not name its model): it
            // was asked who it is and sent nothing else.
            r.setResult(UnitResult::NotFound);
            r.message = session.Error() == QString::fromUtf8(kUnsupportedReaderText)
                            ? QStringLiteral("not a QM9 module: it names its model \"%1\", not %2; nothing was sent to it")
                                  .arg(session.ModelReply(), QString::fromLatin1(kSupportedModel).trimmed())
                            : session.Error();
            return kExitNotFound;
        }
        if (!job.expectVersion.isEmpty() && SameVersion(r.versionBefore, job.expectVersion) &&
            !job.force) {
            session.Close();
            r.setResult(UnitResult::Skipped);
            r.message = QStringLiteral("the module already reports %1: skipped (--force updates it anyway)")
                            .arg(r.versionBefore);
            return kExitOk;
        }
    }
    if (stop.load()) return stopped();
    // A module that was found, or a port opened for the rewrite.
    update = UpdateFoundModule(session, tools.supplies.image, tools.supplies.planFor(job.options), tools.events);
    const UpdateResult& result = update;
    r.failureStage = result.failureStage;
    r.message = result.cause;
    r.crcModule = result.moduleCrc;
    r.versionAfter = result.versionAfter;
    if (result.ok) {
        if (rewrite) r.model = session.AskModelQuietly();
        r.setResult(UnitResult::Ok);
        return kExitOk;
    }
    if (stop.load()) return stopped();
    r.setResult(UnitResult::Ng);
    // A refusal is not followed by a command that repeats it.
    switch (result.refusal) {
    case Refusal::None: break;
    case Refusal::ProgramModeCode:
    case Refusal::IdCode:
        advice = {QStringLiteral("%1: %2 in the keys file %3 this module (%4); nothing was erased. "
                                 "Put the deployment's keys in the keys file; do not retry with these keys.")
                      .arg(job.port,
                           result.refusal == Refusal::IdCode ? QStringLiteral("the ID codes")
                                                             : QStringLiteral("the ProgramModeCode"),
                           result.refusal == Refusal::IdCode ? QStringLiteral("do not match")
                                                             : QStringLiteral("does not match"),
                           tools.supplies.keysPath)};
        return kExitFailed;
    case Refusal::UserArea:
        advice = {QStringLiteral("%1: the chosen user area (--target/--rom-size) is not the module's; nothing was "
                                 "erased. Power-cycle the module and run again with the module's --rom-size.")
                      .arg(job.port)};
        return kExitUsage;
    }
    // The log's advice names the desktop program's controls; the same
    // advice as a command line.
    advice = NextSteps(result.step, job.options.initialiseEeprom != 0, job.program, job.given, job.port,
                       result.unrestoredBackup, rewrite);
    return kExitFailed;
}

// The unit's closing line: "OK 22.6 s", "NG write: <cause>".
QString VerdictLine(const UnitRecord& r, UpdateStep step) {
    if (r.unitResult() == UnitResult::Ok) return QStringLiteral("OK %1 s").arg(r.seconds, 0, 'f', 1);
    QString line = r.result;
    if (r.failedInAStage())
        line += QLatin1Char(' ') + StepWord(step, r.failureStage);
    if (!r.message.isEmpty()) line += QStringLiteral(": ") + r.message;
    return line;
}

}  // namespace

namespace {
bool HasOption(const QStringList& options, const QString& name) {
    for (const QString& option : options)
        if (option == name || option.startsWith(name + QLatin1Char('='))) return true;
    return false;
}

// The options of a recovery command: the unit's station and ID with it.
QStringList RecoveryOptions(const UpdateJob& job) {
    QStringList options;
    const QString unitIdOption = QStringLiteral("--unit-id");
    for (qsizetype i = 0; i < job.given.size(); ++i) {
        const QString& option = job.given[i];
        if (option == unitIdOption) {
            ++i;
            continue;
        }
        if (option.startsWith(unitIdOption + QLatin1Char('='))) continue;
        options << option;
    }
    if (!job.station.isEmpty() && !HasOption(options, QStringLiteral("--station")))
        options << QStringLiteral("--station") << job.station;
    if (!job.unitId.isEmpty()) options << unitIdOption << job.port + QLatin1Char('=') + job.unitId;
    return options;
}

// The advice after an NG in a watched slot: the slot's own ways first; a
// command line only once the watch has ended (it holds the port).
QStringList WatchedAdvice(const UpdateJob& job, UpdateStep step, bool rewriting, const QStringList& advice) {
    switch (ConditionAfter(step, rewriting)) {
    case ModuleCondition::Untouched:
    case ModuleCondition::InProgramMode:
        return {QStringLiteral("power-cycle the module (take it out and put it back in): the slot updates it "
                               "again; or end the watch first (Ctrl+C), then run: ") +
                UpdateCommandLine(job.program, job.given, job.port, false)};
    case ModuleCondition::NoFirmware:
        return {QStringLiteral("no firmware — power-cycle the module, leave it in, then ") + job.rewriteInPlace +
                QStringLiteral("; or end the watch first (Ctrl+C), then run: ") +
                UpdateCommandLine(job.program, job.given, job.port, true)};
    case ModuleCondition::FirmwareWritten: break;
    }
    QStringList lines;
    for (const QString& line : advice)
        lines << (line.contains(job.program) ? QStringLiteral("end the watch first (Ctrl+C), then ") + line : line);
    return lines;
}
}  // namespace

std::unique_ptr<ModuleSession> LaneSession(const UpdateJob& job, const FirmwareAndKeys& supplies, AppView& events,
                                           LogSink& log, const StopFlag* stop, std::unique_ptr<ByteLink> line) {
    auto session = std::make_unique<ModuleSession>(&events, &log, job.settings, nullptr, std::move(line));
    session->UseKeys(supplies.keys);
    session->StopOn(stop);
    session->ShowInLog(job.options);
    return session;
}

UnitOutcome RunUnit(const UnitTools& tools, const UpdateJob& unitJob, Console& console, RecordSink* record,
                    const StopFlag& stop) {
    const ImageIdentity& image = tools.supplies.image.identity();
    UpdateJob job = unitJob;
    job.given = RecoveryOptions(unitJob);
    UnitOutcome outcome;
    bool rewrite = job.rewrite;
    bool recordLost = false;
    const QString adapter = AdapterOf(job.port);
    auto newRecord = [&](int attempt) {
        UnitRecord r;
        r.start = QDateTime::currentDateTimeUtc();
        r.runId = job.runId;
        r.station = job.station;
        r.slot = job.label;
        r.unitId = job.unitId;
        r.port = job.port;
        r.adapter = adapter;
        r.image = image;
        r.target = TargetName(job.settings.cpuType);
        r.mode = ModeName(job, rewrite);
        r.readerBps = job.settings.moduleSpeed;
        r.bootBps = job.settings.bootSpeed;
        r.init = job.options.initialiseEeprom != 0;
        r.expectVersion = job.expectVersion;
        r.force = job.force;
        r.retries = job.retries;
        r.attempt = attempt;
        return r;
    };
    // A line the record did not take is shown whole, so that the unit's
    // result is not lost, and fails the run. An attempt is handed on once it
    // is known whether another one follows (finalAttempt).
    auto keep = [&](UnitRecord& r) {
        const bool kept = !record || record->keep(r);
        outcome.attempts.push_back(r);
        if (kept) return;
        recordLost = true;
        console.message(job.messagePrefix + QStringLiteral("--record: the unit's line could not be written: ") +
                        QString::fromUtf8(QJsonDocument(RecordObject(r)).toJson(QJsonDocument::Compact)));
    };
    QStringList advice;
    UpdateStep lastStep = UpdateStep::None;
    bool lastRewrite = rewrite;
    bool powerCycled = false;
    UpdateResult update;
    for (int attempt = 1;; ++attempt) {
        UnitRecord r = newRecord(attempt);
        r.powerCycled = powerCycled;
        advice.clear();
        QElapsedTimer timer;
        timer.start();
        const int code = RunAttempt(tools, job, rewrite, console, r, advice, update, stop);
        r.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
        const UpdateStep step = update.step;
        // A set-up failure names the step it stopped in.
        if (r.failureStage == 0 && (r.failedInAStage()))
            r.failureStageName = StepWord(step, 0);
        const bool refused = update.refusal != Refusal::None;
        const bool bootStarted = step != UpdateStep::None && step != UpdateStep::Port && step != UpdateStep::ProgramMode;
        lastStep = step;
        lastRewrite = rewrite;
        outcome.rerunnable = !refused && code != kExitOk;
        // Another attempt follows unless the unit is done, stopped, out of
        // attempts or refused (the same keys or user area would be refused
        // again); without a power cycle only a module that was left
        // untouched by its boot program can be tried again, and a silent
        // port stays silent.
        const bool another = code != kExitOk && !stop.load() && attempt <= job.retries && !refused &&
                             (!job.powerCycleCommand.isEmpty() ||
                              (!bootStarted && code != kExitNotFound && code != kExitCannotOpen));
        r.finalAttempt = !another;
        keep(r);
        outcome.exitCode = code;
        outcome.record = r;
        if (!another) break;
        if (bootStarted) rewrite = true;
        powerCycled = false;
        if (!job.powerCycleCommand.isEmpty()) {
            console.message(job.messagePrefix + QStringLiteral("%1: power cycle (--power-cycle-cmd)").arg(job.port));
            timer.start();
            QString error;
            const bool cycled = RunPowerCycleCommand(job.powerCycleCommand, job.port, stop, error);
            if (stop.load() || !cycled) {
                // No further attempt: the module holds what the last one left.
                UnitRecord ended = newRecord(attempt + 1);
                ended.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
                ended.powerCycled = cycled;
                ended.failureStage = StageOf(step);
                if (ended.failureStage == 0) ended.failureStageName = StepWord(step, 0);
                if (stop.load()) {
                    advice = StopReport(step, job.options.initialiseEeprom != 0, job.program, job.given, job.port, QString(),
                                        lastRewrite);
                    ended.setResult(UnitResult::Interrupted);
                    ended.message = advice.value(0) + (cycled ? QStringLiteral(" (stopped after --power-cycle-cmd)")
                                                              : QStringLiteral(" (") + error + QLatin1Char(')'));
                    outcome.exitCode = StopExitCode(stop.load());
                } else {
                    ended.setResult(UnitResult::Ng);
                    if (ended.failureStage == 0) ended.failureStageName = QStringLiteral("power cycle");
                    ended.message = error + QStringLiteral("; no further attempt");
                }
                ended.finalAttempt = true;
                keep(ended);
                outcome.record = ended;
                break;
            }
            powerCycled = true;
        }
        console.message(job.messagePrefix + QStringLiteral("%1: attempt %2 of %3%4")
                                    .arg(job.port)
                                    .arg(attempt + 1)
                                    .arg(job.retries + 1)
                                    .arg(rewrite ? QStringLiteral(" (rewrite mode)") : QString()));
    }
    // The verdict, then what to do about it: once, after the last attempt.
    outcome.verdictLine = VerdictLine(outcome.record, lastStep);
    // A unit whose record was lost is no OK: the line says why.
    if (recordLost)
        outcome.verdictLine = QStringLiteral("NG record: %1 (the update itself: %2)")
                                  .arg(record->lastError(), outcome.verdictLine);
    if (!job.rewriteInPlace.isEmpty() && outcome.record.unitResult() == UnitResult::Ng &&
        update.refusal == Refusal::None && outcome.exitCode == kExitFailed)
        advice = WatchedAdvice(job, lastStep, lastRewrite, advice);
    outcome.advice = advice;
    console.message(job.messagePrefix + outcome.verdictLine);
    Advise(console, job.messagePrefix, advice);
    outcome.rerunRewrites = ConditionAfter(lastStep, lastRewrite) == ModuleCondition::NoFirmware;
    if (recordLost) outcome.exitCode = WorstExitCode({outcome.exitCode, kExitFailed});
    return outcome;
}

}  // namespace qm9
