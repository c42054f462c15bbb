// A production station: qm9cli update with several ports against simulated
// modules, its record of every unit, and the exit status of the worst lane.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Common.h"
#include "records/Record.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SecretScan.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::cli;
using namespace qm9::records;
using namespace qm9::test;

namespace {

// Builds the command line that the record tests share: one lane per entry of `ports`, each as its
// own --port pair, and a record file in every run. `more` goes last, so a test can add options
// such as --retries without repeating the rest. Two ports and no extras give "update", the four
// fixed options and two --port pairs.
QStringList Station(const QStringList& ports, const QString& record, const QStringList& more = {}) {
    QStringList args{"update", "--keys", TestKeysFile(), "--reset-wait", "100", "--record", record};
    for (const QString& port : ports) args << "--port" << port;
    return args + more;
}

// Finds a unit's line by port and attempt, so the tests need not assume in which order concurrent
// lanes write theirs. A line without an "attempt" number reads as 0 and so never matches the
// default of 1. The result points into `lines`: it must not outlive that vector, and it is null
// when nothing matches, so callers check it before they dereference it.
const QJsonObject* LineOf(const std::vector<QJsonObject>& lines, const QString& port, int attempt = 1) {
    for (const QJsonObject& o : lines)
        if (o["port"].toString() == port && o["attempt"].toInt() == attempt) return &o;
    return nullptr;
}

// Severity is not numeric order, so a plain maximum would fail here: 1 outranks 3 in {3, 1, 0},
// and 2 outranks both in {1, 2, 3}. The signal statuses 130 and 143 beat the ordinary failures,
// and a run without lanes counts as success.
TEST(StationExit, TheWorstLaneDecides) {
    const struct {
        std::vector<int> lanes;
        int status;
    } cases[] = {
        {{0, 0, 0}, 0},   {{0, 3, 0}, 3},     {{3, 1, 0}, 1},   {{1, 2, 3}, 2},
        {{2, 130, 1}, 130}, {{0, 143, 3}, 143}, {{}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WorstExitCode(c.lanes), c.status);
}

// Eight threads append through one shared RecordFile. Each writes messages of its own length, so a
// line mixed from two writers shows up either as a wrong total or as a length that does not belong
// to the port on that line.
TEST(StationRecord, LinesFromConcurrentWritersNeverMix) {
    QTemporaryDir dir;
    const QString path = dir.filePath("units.jsonl");
    RecordFile record;
    QString error;
    ASSERT_TRUE(record.open(path, error)) << error.toStdString();
    // Keep the threads at ten or fewer: the check at the end takes the writer's number from the
    // last digit of its port, and a port ending in 10 would read as writer 0.
    constexpr int kThreads = 8, kLines = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            // Each thread fills a UnitRecord of its own; only `record` is shared, so the appends
            // are the one place where the threads meet.
            UnitRecord r;
            r.port = QStringLiteral("/dev/ttyUSB%1").arg(t);
            r.message = QString(3000 + t, QLatin1Char('x'));  // longer than a pipe's atomic write
            for (int i = 0; i < kLines; ++i) {
                r.attempt = i + 1;
                EXPECT_TRUE(record.append(RecordObject(r)));
            }
        });
    // All writers must be joined before the file is read, or the count would miss lines still to
    // come. A std::thread destroyed while still joinable would also terminate the test program.
    for (auto& w : writers) w.join();
    const auto lines = ReadRecord(path);
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // The port tells which length to expect: a line from /dev/ttyUSB5 must carry 3005 characters.
    for (const QJsonObject& o : lines)
        EXPECT_EQ(o["message"].toString().size(), 3000 + o["port"].toString().right(1).toInt());
}

TEST(StationRecord, AFileThatCannotBeAppendedToStopsTheRunBeforeAnyLane) {
    SimProcess sim;
    const QStringList ports = sim.startModules(2);
    ASSERT_EQ(ports.size(), 2);
    QTemporaryDir dir;
    // Two paths that cannot be opened as a file to append to: an existing directory, and a file
    // whose parent directory does not exist. The modules are running, so only the record can stop
    // these runs; the empty standard output shows that no lane reported anything.
    for (const QString& bad : {dir.path(), dir.filePath("missing/units.jsonl")}) {
        const ProgramRun run = RunProgram("qm9cli", Station(ports, bad));
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// A file that is missing or unreadable, or holds no JSON object, gives an empty object. Callers
// therefore assert that the result is not empty before they draw conclusions from absent keys.
QJsonObject ReadJson(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Where the record goes decides before anything is sent; a line the record
// does not take fails the run and is shown whole on standard error.
TEST(StationRecord, TargetsThatKeepNothingAreRefusedOrFailTheRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("units.fifo");
    // Nothing reads from this FIFO, so an ordinary blocking open for writing would wait for a
    // reader; the program has to refuse the target instead of hanging on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /proc/version opens for writing (as root) and refuses every write;
    // where it does not open it is refused as well.
    const int probe = ::open("/proc/version", O_WRONLY | O_APPEND | O_NONBLOCK);
    // Only the sign of `probe` is used from here on: it tells whether this user can open the file
    // for writing, and so which of the two outcomes the table expects.
    if (probe >= 0) ::close(probe);
    const struct {
        const char* what;
        QString target;
        int status;
        const char* err;  // part of standard error
    } cases[] = {
        {"a FIFO", fifo, kExitUsage, "not a regular file (a FIFO); nothing was sent"},
        {"a device", "/dev/null", kExitUsage, "not a regular file (a device); nothing was sent"},
        {"a file that refuses writes", "/proc/version", probe >= 0 ? kExitFailed : kExitUsage,
         probe >= 0 ? "--record: the unit's line could not be written: " : "cannot open for appending"},
        {"a plain file", dir.filePath("units.jsonl"), kExitOk, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const QString stats = dir.filePath("stats.json");
        // Each case gets a fresh simulator, so its counts belong to that run alone and the module
        // starts again from its old version.
        SimProcess sim;
        const QString port = sim.start({"--stats", stats});
        ASSERT_FALSE(port.isEmpty());
        const ProgramRun run = RunProgram("qm9cli", Station({port}, k.target));
        // Stopped before its statistics are read below, so that the counts can no longer change.
        sim.stop();
        EXPECT_EQ(run.exitCode, k.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(k.err))) << run.err.toStdString();
        const QJsonObject counts = ReadJson(stats);
        ASSERT_FALSE(counts.isEmpty());
        // A refused target must leave the module untouched: no lane output, and not a single speed
        // at which the simulator saw traffic.
        if (k.status == kExitUsage) {
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_TRUE(counts["speeds_seen"].toObject().isEmpty()) << "something was sent";
            continue;
        }
        // From here on the target was accepted and the update did run, exactly once. In the case
        // that refuses writes, only the record line is lost.
        EXPECT_EQ(counts["program_mode_entries"].toInt(), 1);
        if (k.status == kExitOk) {
            EXPECT_EQ(ReadRecord(k.target).size(), 1u);
            continue;
        }
        // The lost line, whole: port, result and versions.
        const QString marker = QString::fromUtf8(k.err);
        // Takes the text from the end of the marker to the next newline and parses it as JSON. A
        // line that was cut short or wrapped would not parse, and the empty object would fail the
        // checks below.
        const QJsonObject lost =
            QJsonDocument::fromJson(run.err.mid(run.err.indexOf(marker) + marker.size()).section('\n', 0, 0).toUtf8())
                .object();
        EXPECT_EQ(lost["port"].toString(), port);
        // The unit itself succeeded although the program exits with kExitFailed: the status
        // reports the missing record, while the line keeps the module's true result.
        EXPECT_EQ(lost["result"].toString(), "OK");
        EXPECT_EQ(lost["version_before"].toString(), "Ver 1.08");
        EXPECT_EQ(lost["version_after"].toString(), "Ver 1.09");
    }
}

TEST(Station, FourLanesOneRefusedOneSilent) {
    SimProcess sim;
    // The simulator numbers its modules from 1 while `ports` counts from 0: module 2, which
    // refuses, is ports[1], and module 3, which stays silent, is ports[2].
    const QStringList ports =
        sim.startModules(4, {"--flash", "random", "--module", "2:refuse-program=3", "--module", "3:never-answer"});
    ASSERT_EQ(ports.size(), 4);
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl");
    const ProgramRun run = RunProgram("qm9cli", Station(ports, record));
    // An NG beats a port where nothing answered.
    EXPECT_EQ(run.exitCode, kExitFailed) << run.err.toStdString();

    const auto lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 4u);
    const QString expected[] = {"OK", "NG", "NOT_FOUND", "OK"};
    // Mode and image are expected on every line, including that of the lane where no module
    // answered. The checksum is 64 characters long, a SHA-256 in hexadecimal.
    for (int i = 0; i < 4; ++i) {
        const QJsonObject* o = LineOf(lines, ports[i]);
        ASSERT_TRUE(o) << ports[i].toStdString();
        EXPECT_EQ((*o)["result"].toString(), expected[i]) << i;
        EXPECT_EQ((*o)["mode"].toString(), "loader");
        EXPECT_EQ((*o)["image"].toObject()["name"].toString(), "built-in");
        EXPECT_EQ((*o)["image"].toObject()["format"].toString(), "raw");
        EXPECT_EQ((*o)["image"].toObject()["sha256"].toString().size(), 64);
        EXPECT_TRUE(FindTestSecret(QJsonDocument(*o).toJson()).isEmpty());
    }
    // LineOf can be dereferenced unchecked from here on, because the loop above has asserted a
    // line for each port.
    for (int i : {0, 3}) {
        const QJsonObject& o = *LineOf(lines, ports[i]);
        EXPECT_EQ(o["model"].toString(), "J738N5KT");
        EXPECT_EQ(o["version_before"].toString(), "Ver 1.08");
        EXPECT_EQ(o["version_after"].toString(), "Ver 1.09");
        EXPECT_TRUE(o["failure_stage"].isNull());
    }
    const QJsonObject& ng = *LineOf(lines, ports[1]);
    EXPECT_EQ(ng["failure_stage"].toObject()["number"].toInt(), 3);
    EXPECT_EQ(ng["failure_stage"].toObject()["name"].toString(), "write");
    EXPECT_TRUE(ng["version_after"].isNull());
    EXPECT_FALSE(LineOf(lines, ports[2])->value("message").toString().isEmpty());

    // Every log line names its lane; the summary and its totals end the
    // output.
    int prefixed = 0;
    // mid(5) drops the leading "/dev/", so /dev/pts/7 logs as "pts/7: ". The colon and space keep
    // a port such as pts/1 from also matching the lines of pts/11, which would count them twice.
    for (const QString& line : run.out)
        for (const QString& port : ports)
            if (line.startsWith(port.mid(5) + ": ")) ++prefixed;
    // Six lines close the output: the header, one row for each of the four lanes, and the totals.
    // The assertion also keeps the index size() - 6 from going negative.
    ASSERT_GE(run.out.size(), 6);
    EXPECT_EQ(prefixed, run.out.size() - 6);
    EXPECT_TRUE(run.out[run.out.size() - 6].startsWith("port"));
    // The line before the totals is the fourth lane's row, one of the two that succeeded.
    EXPECT_TRUE(run.out[run.out.size() - 2].contains("Ver 1.08 -> Ver 1.09"));
    EXPECT_EQ(run.out.last(), "total 4: 2 OK, 0 SKIPPED, 1 NG, 1 NOT_FOUND, 0 INTERRUPTED");
    EXPECT_TRUE(FindTestSecret(run.out.join('\n') + run.err).isEmpty());

    // The refused lane's command rewrites that module and no other.
    const QString hint = ports[1].mid(5) + ": qm9cli: no firmware — power-cycle the module, then run: ";
    const qsizetype at = run.err.indexOf(hint);
    ASSERT_GE(at, 0) << run.err.toStdString();
    // Splits the printed command as QProcess would, so the checks compare whole arguments and do
    // not depend on how the line is quoted.
    const QStringList words = QProcess::splitCommand(run.err.mid(at + hint.size()).section('\n', 0, 0));
    EXPECT_EQ(words.count("--port"), 1) << words.join(' ').toStdString();
    // If --port were missing, indexOf would give -1 and this would compare the first word, which
    // then fails. If it were the last word, value() would give an empty string instead of reading
    // past the end.
    EXPECT_EQ(words.value(words.indexOf("--port") + 1), ports[1]);
    EXPECT_TRUE(words.contains("--rewrite"));
    for (const QString& other : {ports[0], ports[2], ports[3]}) EXPECT_FALSE(words.contains(other));
}

TEST(Station, ExpectVersionSkipsACurrentModuleAndRejectsAnotherVersionAfterTheUpdate) {
    SimProcess sim;
    const QStringList ports = sim.startModules(2, {"--module", "2:version=Ver 1.09"});
    ASSERT_EQ(ports.size(), 2);
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl");
    // Module 1 (Ver 1.08) is updated to Ver 1.09; module 2 has it already.
    const ProgramRun run = RunProgram("qm9cli", Station(ports, record, {"--expect-version", "Ver 1.09"}));
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    auto lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(LineOf(lines, ports[0])->value("result").toString(), "OK");
    EXPECT_EQ(LineOf(lines, ports[1])->value("result").toString(), "SKIPPED");
    EXPECT_TRUE(run.err.contains("skipped"));
    // A skipped module must not be erased: an erase line (イレース) under its prefix would mean that
    // the version was compared too late.
    for (const QString& line : run.out)
        EXPECT_FALSE(line.startsWith(ports[1].mid(5) + ": イレース")) << line.toStdString();

    // The module now reports Ver 1.09, never the expected Ver 2.00: NG.
    const QString second = dir.filePath("second.jsonl");
    // This run gets a record file of its own, so the single line read back below can only come
    // from it and not from the two units before.
    const ProgramRun mismatch =
        RunProgram("qm9cli", Station({ports[0]}, second, {"--expect-version", "Ver 2.00", "--force"}));
    EXPECT_EQ(mismatch.exitCode, kExitFailed);
    EXPECT_TRUE(mismatch.err.contains("not the expected Ver 2.00")) << mismatch.err.toStdString();
    lines = ReadRecord(second);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"].toString(), "NG");
}

// A version text's number is the one after its V: a module updated to
// QM9-V2.00 has the expected 2.00, and one that has it is skipped.
TEST(Station, TheExpectedVersionIsTheNumberAfterTheV) {
    SimProcess sim;
    const QString port = sim.start({"--version", "QM9-V1.00", "--new-version", "QM9-V2.00"});
    ASSERT_FALSE(port.isEmpty());
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl");
    const ProgramRun run = RunProgram("qm9cli", Station({port}, record, {"--expect-version", "2.00"}));
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    // The same simulator is still running and now reports QM9-V2.00, so this run finds the
    // expected version already there. The expectation is written with the V this time and without
    // it before; both forms must match.
    const ProgramRun again = RunProgram("qm9cli", Station({port}, record, {"--expect-version", "V2.00"}));
    EXPECT_EQ(again.exitCode, kExitOk) << again.err.toStdString();
    const auto lines = ReadRecord(record);
    // Both runs used the same file: the second appended its line and kept the first, so lines[0]
    // is the update and lines[1] the skip.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"].toString(), "OK");
    EXPECT_EQ(lines[0]["version_after"].toString(), "QM9-V2.00");
    EXPECT_EQ(lines[1]["result"].toString(), "SKIPPED");
}

TEST(Station, ARetryAfterThePowerCycleCommandSucceedsInRewriteMode) {
    SimProcess sim;
    const QString port = sim.start({"--refuse-program", "3"});
    ASSERT_FALSE(port.isEmpty());
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl"), seen = dir.filePath("port.txt");
    // The command learns the port from the environment only.
    const QString command = QStringLiteral("printf %s \"$QM9_PORT\" > '%1' && kill -USR1 %2").arg(seen).arg(sim.pid());
    // The command first writes the port to `seen` and then sends SIGUSR1 to the simulator, which
    // takes the place of switching the module's power. Because of the && the signal goes out only
    // if the file was written.
    const ProgramRun run =
        RunProgram("qm9cli", Station({port}, record, {"--retries", "2", "--power-cycle-cmd", command}));
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    const auto lines = ReadRecord(record);
    // Two retries would allow three attempts, but the second succeeds and ends the lane, so there
    // are two lines and not three.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"].toString(), "NG");
    EXPECT_EQ(lines[0]["mode"].toString(), "loader");
    EXPECT_EQ(lines[1]["result"].toString(), "OK");
    EXPECT_EQ(lines[1]["attempt"].toInt(), 2);
    // The failed write has left the module without firmware, so the retry cannot repeat the first
    // attempt's loader mode and goes through rewrite instead.
    EXPECT_EQ(lines[1]["mode"].toString(), "rewrite");
    QFile f(seen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The command prints with %s and no newline, so the file must equal the port exactly, without
    // trimming.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), port);

    // Without the command a failure inside the boot session is not retried.
    SimProcess again;
    const QString other = again.start({"--refuse-program", "3"});
    const QString second = dir.filePath("second.jsonl");
    const ProgramRun once = RunProgram("qm9cli", Station({other}, second, {"--retries", "2"}));
    EXPECT_EQ(once.exitCode, kExitFailed);
    // A single line shows that there was no second attempt, although --retries allowed two.
    EXPECT_EQ(ReadRecord(second).size(), 1u);
}

// True while the process `pid` runs (a zombie has ended).
bool Running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The kernel removes /proc/<pid> once a process has ended and been reaped, so a file that does
    // not open means it is no longer running.
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or a closing one, so
    // the state letter is looked up from the last ')'. In "12 (a) b) S 1" that is the one before
    // S, and the letter stands two characters further on.
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && !QByteArray("ZX").contains(text.mid(end + 2, 1));
}

TEST(Station, CtrlCDuringThePowerCycleCommandEndsItAndTheUnitIsInterrupted) {
    SimProcess sim;
    const QString port = sim.start({"--refuse-program", "3"});
    ASSERT_FALSE(port.isEmpty());
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl"), child = dir.filePath("child.pid");
    // A command that outlasts the test's guard unless it is ended, with a
    // child of its own.
    const QString command = QStringLiteral("sleep 300 & echo $! > '%1'; echo switching; wait").arg(child);
    // The command puts a sleep in the background, saves its pid and only then prints "switching".
    // Once that word appears, the pid file is complete and the command is sitting in its wait, so
    // the signal arrives in the middle of it.
    bool sent = false;
    const ProgramRun run = RunWatching(ProgramPath("qm9cli"),
                                       Station({port}, record, {"--retries", "1", "--power-cycle-cmd", command}),
                                       [&](QProcess& p, const QByteArray& out) {
                                           // `sent` limits this to one SIGINT, however often the
                                           // callback runs. It also proves later that the run
                                           // really was interrupted and did not end by itself.
                                           if (!sent && out.contains("switching")) {
                                               ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                                               sent = true;
                                           }
                                       });
    ASSERT_TRUE(sent) << run.err.toStdString();
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    const auto lines = ReadRecord(record);
    // The first line is the attempt whose write was refused. The second belongs to the retry,
    // which was stopped while the power-cycle command was still running, yet it must be recorded
    // as attempt 2.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"].toString(), "NG");
    EXPECT_EQ(lines[1]["result"].toString(), "INTERRUPTED");
    EXPECT_EQ(lines[1]["attempt"].toInt(), 2);
    // What the module holds after the failed write, and how to recover it.
    EXPECT_TRUE(run.err.contains("update stopped in the write (ライト): the module has no firmware."))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("then run: ") && run.err.contains("--rewrite --port " + port)) << run.err.toStdString();

    // The command's own child ends with it.
    QFile pidFile(child);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    // An empty or garbled file converts to 0, and kill() with pid 0 would signal the test's own
    // process group, so the test has to stop here.
    ASSERT_GT(pid, 0);
    QElapsedTimer t;
    // The child may take a moment to disappear after the program has exited, so it gets up to five
    // seconds, checked every 20 ms.
    t.start();
    while (Running(pid) && t.elapsed() < 5000) QThread::msleep(20);
    EXPECT_FALSE(Running(pid));
    // Cleans up after a failed check, so that the sleep does not stay behind for its full 300
    // seconds.
    if (Running(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(Station, CtrlCStopsEveryLaneAndTheRecordSaysSo) {
    SimProcess sim;
    const QStringList ports = sim.startModules(2, {"--pacing", "--flash", "random"});
    ASSERT_EQ(ports.size(), 2);
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl");
    QProcess p;
    p.start(ProgramPath("qm9cli"), Station(ports, record));
    ASSERT_TRUE(p.waitForStarted(kProgramGuardMs));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    bool sent = false;
    while (p.state() == QProcess::Running && t.elapsed() < kProgramGuardMs) {
        // The short timeout lets the loop look at the process state and the overall guard
        // regularly even when nothing is printed. The return value does not matter, since the loop
        // condition decides when to stop.
        p.waitForReadyRead(20);
        // Output is collected as bytes and searched as a whole, because one read can end in the
        // middle of a line or of a multi-byte character.
        out += p.readAllStandardOutput();
        // One finished erase from each of the two lanes. Interrupting only now means that both
        // modules have lost their firmware, so both lanes owe the operator a recovery command.
        if (!sent && out.count(QStringLiteral("イレース   : OK").toUtf8()) == 2) {
            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
            sent = true;
        }
    }
    // waitForFinished() returns false for a process that has already ended, so the state is
    // checked first.
    ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(kProgramGuardMs));
    ASSERT_TRUE(sent);
    EXPECT_EQ(p.exitCode(), 130);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const auto lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 2u);
    for (const QString& port : ports) {
        ASSERT_TRUE(LineOf(lines, port));
        EXPECT_EQ(LineOf(lines, port)->value("result").toString(), "INTERRUPTED");
        // Each lane's recovery line names its port.
        EXPECT_TRUE(err.contains(port.mid(5) + ": qm9cli:")) << err.toStdString();
        EXPECT_TRUE(err.contains("--rewrite --port " + port)) << err.toStdString();
    }
}

// A simulated station stopped in the write: each lane's command rewrites
// that lane's module alone, without the simulator or its count.
TEST(Station, EachLanesRecoveryCommandNamesThatLaneAlone) {
    bool sent = false;
    // Station() is not used here: the program starts its own two simulated modules, so there are
    // no ports to name and no record is asked for.
    const ProgramRun run = RunWatching(
        ProgramPath("qm9cli"), {"update", "--simulate", "2", "--keys", TestKeysFile(), "--reset-wait", "100"},
        [&](QProcess& p, const QByteArray& out) {
            if (!sent && out.count(QStringLiteral("イレース   : OK").toUtf8()) == 2) {
                ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                sent = true;
            }
        });
    ASSERT_TRUE(sent) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    const QString marker = QStringLiteral("then run: ");
    QStringList lanes;
    for (const QString& line : run.err.split('\n')) {
        if (!line.contains(marker)) continue;
        // Everything after the first marker is the command as an operator would paste it, split
        // into whole arguments.
        const QStringList words = QProcess::splitCommand(line.section(marker, 1));
        EXPECT_EQ(words.count("--port"), 1) << line.toStdString();
        EXPECT_TRUE(words.contains("--rewrite")) << line.toStdString();
        // The count is searched for as a separate word, so a port name that merely contains a 2
        // does not trip the check.
        EXPECT_FALSE(words.contains("--simulate") || words.contains("2")) << line.toStdString();
        lanes << words.value(words.indexOf("--port") + 1);
    }
    // A lane's command may appear more than once in the error output. What counts is that two
    // different ports remain, one for each simulated module.
    lanes.removeDuplicates();
    EXPECT_EQ(lanes.size(), 2) << run.err.toStdString();
}

}  // namespace

namespace {

TEST(StationSearch, EveryPortAtOnceOneJsonLinePerModule) {
    SimProcess sim;
    // The fourth answers everything but the model inquiry: not a QM9 module.
    const QStringList ports = sim.startModules(4, {"--module", "2:never-answer", "--module", "4:mute-reply=4F93"});
    ASSERT_EQ(ports.size(), 4);
    const ProgramRun run = RunProgram(
        "qm9cli", {"search", "--json", "--port", ports[0], "--port", ports[1], "--port", ports[2], "--port", ports[3]});
    // A named port without a module: 3; it has its line too.
    EXPECT_EQ(run.exitCode, kExitNotFound) << run.err.toStdString();
    // One line per named port, in the order of the --port options: the checks below pair
    // run.out[i] with ports[i].
    ASSERT_EQ(run.out.size(), 4);
    for (int i : {0, 2}) {
        const QJsonObject o = QJsonDocument::fromJson(run.out[i].toUtf8()).object();
        EXPECT_EQ(o["port"].toString(), ports[i]);
        EXPECT_EQ(o["status"].toString(), "found");
        EXPECT_EQ(o["model"].toString(), "J738N5KT");
        EXPECT_EQ(o["version"].toString(), "Ver 1.08");
        EXPECT_EQ(o["bps"].toInt(), 19200);
    }
    // The silent port is reported with its own status, apart from the fourth, which does answer
    // but does not name its model.
    EXPECT_EQ(QJsonDocument::fromJson(run.out[1].toUtf8()).object()["status"].toString(), "no_answer");
    const QJsonObject unnamed = QJsonDocument::fromJson(run.out[3].toUtf8()).object();
    EXPECT_EQ(unnamed["status"].toString(), "not_qm9");
    EXPECT_EQ(unnamed["model_reply"].toString(), "");
    // With both ports answering as QM9 modules the status is success, and the plain form also
    // prints one line per module.
    const ProgramRun found = RunProgram("qm9cli", {"search", "--port", ports[0], "--port", ports[2]});
    EXPECT_EQ(found.exitCode, kExitOk);
    EXPECT_EQ(found.out.size(), 2);
    // Found alone, a module that does not name its model is no module to update.
    const ProgramRun alone = RunProgram("qm9cli", {"search", "--port", ports[0], "--port", ports[3]});
    // One good module does not make up for the other: a named port without a usable module decides
    // the status.
    EXPECT_EQ(alone.exitCode, kExitNotFound);
    // value(1) is the second port's line; if it were missing, value() would give an empty string
    // and the check would fail without an access out of range.
    EXPECT_TRUE(alone.out.value(1).endsWith("not a QM9 module: it does not answer the model inquiry"))
        << alone.out.join('\n').toStdString();
}

}  // namespace
