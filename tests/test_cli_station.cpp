// A production station: qm9cli update with several ports against simulated
// modules, its record of every unit, and the exit status of the worst lane.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <thread>

#include "cli/Common.h"
#include "cli/Record.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SecretScan.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::cli;
using namespace qm9::test;

namespace {

QStringList Station(const QStringList& ports, const QString& record, const QStringList& more = {}) {
    QStringList args{"update", "--keys", TestKeysFile(), "--reset-wait", "100", "--record", record};
    for (const QString& port : ports) args << "--port" << port;
    return args + more;
}

// The record's lines, each parsed; a line that is no JSON object fails.
std::vector<QJsonObject> ReadRecord(const QString& path) {
    QFile f(path);
    std::vector<QJsonObject> lines;
    if (!f.open(QIODevice::ReadOnly)) return lines;
    const QByteArray all = f.readAll();
    EXPECT_TRUE(all.isEmpty() || all.endsWith('\n'));
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        lines.push_back(doc.object());
    }
    return lines;
}

const QJsonObject* LineOf(const std::vector<QJsonObject>& lines, const QString& port, int attempt = 1) {
    for (const QJsonObject& o : lines)
        if (o["port"].toString() == port && o["attempt"].toInt() == attempt) return &o;
    return nullptr;
}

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

TEST(StationRecord, LinesFromConcurrentWritersNeverMix) {
    QTemporaryDir dir;
    const QString path = dir.filePath("units.jsonl");
    RecordFile record;
    QString error;
    ASSERT_TRUE(record.open(path, error)) << error.toStdString();
    constexpr int kThreads = 8, kLines = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            UnitRecord r;
            r.port = QStringLiteral("/dev/ttyUSB%1").arg(t);
            r.message = QString(3000 + t, QLatin1Char('x'));  // longer than a pipe's atomic write
            for (int i = 0; i < kLines; ++i) {
                r.attempt = i + 1;
                EXPECT_TRUE(record.append(RecordObject(r)));
            }
        });
    for (auto& w : writers) w.join();
    const auto lines = ReadRecord(path);
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    for (const QJsonObject& o : lines)
        EXPECT_EQ(o["message"].toString().size(), 3000 + o["port"].toString().right(1).toInt());
}

TEST(StationRecord, AFileThatCannotBeAppendedToStopsTheRunBeforeAnyLane) {
    SimProcess sim;
    const QStringList ports = sim.startModules(2);
    ASSERT_EQ(ports.size(), 2);
    QTemporaryDir dir;
    for (const QString& bad : {dir.path(), dir.filePath("missing/units.jsonl")}) {
        const ProgramRun run = RunProgram("qm9cli", Station(ports, bad));
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(Station, FourLanesOneRefusedOneSilent) {
    SimProcess sim;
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

    // Every log line names its lane; the summary ends the output.
    int prefixed = 0;
    for (const QString& line : run.out)
        for (const QString& port : ports)
            if (line.startsWith(port.mid(5) + ": ")) ++prefixed;
    ASSERT_GE(run.out.size(), 5);
    EXPECT_EQ(prefixed, run.out.size() - 5);
    EXPECT_TRUE(run.out[run.out.size() - 5].startsWith("port"));
    EXPECT_TRUE(run.out.last().contains("Ver 1.08 -> Ver 1.09"));
    EXPECT_TRUE(FindTestSecret(run.out.join('\n') + run.err).isEmpty());

    // The refused lane's command rewrites that module and no other.
    const QString hint = ports[1].mid(5) + ": qm9cli: no firmware — power-cycle the module, then run: ";
    const qsizetype at = run.err.indexOf(hint);
    ASSERT_GE(at, 0) << run.err.toStdString();
    const QStringList words = QProcess::splitCommand(run.err.mid(at + hint.size()).section('\n', 0, 0));
    EXPECT_EQ(words.count("--port"), 1) << words.join(' ').toStdString();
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
    for (const QString& line : run.out)
        EXPECT_FALSE(line.startsWith(ports[1].mid(5) + ": イレース")) << line.toStdString();

    // The module now reports Ver 1.09, never the expected Ver 2.00: NG.
    const QString second = dir.filePath("second.jsonl");
    const ProgramRun mismatch =
        RunProgram("qm9cli", Station({ports[0]}, second, {"--expect-version", "Ver 2.00", "--force"}));
    EXPECT_EQ(mismatch.exitCode, kExitFailed);
    EXPECT_TRUE(mismatch.err.contains("not the expected Ver 2.00")) << mismatch.err.toStdString();
    lines = ReadRecord(second);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"].toString(), "NG");
}

TEST(Station, ARetryAfterThePowerCycleCommandSucceedsInRewriteMode) {
    SimProcess sim;
    const QString port = sim.start({"--refuse-program", "3"});
    ASSERT_FALSE(port.isEmpty());
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl"), seen = dir.filePath("port.txt");
    // The command learns the port from the environment only.
    const QString command = QStringLiteral("printf %s \"$QM9_PORT\" > '%1' && kill -USR1 %2").arg(seen).arg(sim.pid());
    const ProgramRun run =
        RunProgram("qm9cli", Station({port}, record, {"--retries", "2", "--power-cycle-cmd", command}));
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    const auto lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"].toString(), "NG");
    EXPECT_EQ(lines[0]["mode"].toString(), "loader");
    EXPECT_EQ(lines[1]["result"].toString(), "OK");
    EXPECT_EQ(lines[1]["attempt"].toInt(), 2);
    EXPECT_EQ(lines[1]["mode"].toString(), "rewrite");
    QFile f(seen);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), port);

    // Without the command a failure inside the boot session is not retried.
    SimProcess again;
    const QString other = again.start({"--refuse-program", "3"});
    const QString second = dir.filePath("second.jsonl");
    const ProgramRun once = RunProgram("qm9cli", Station({other}, second, {"--retries", "2"}));
    EXPECT_EQ(once.exitCode, kExitFailed);
    EXPECT_EQ(ReadRecord(second).size(), 1u);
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
        p.waitForReadyRead(20);
        out += p.readAllStandardOutput();
        if (!sent && out.count(QStringLiteral("イレース   : OK").toUtf8()) == 2) {
            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
            sent = true;
        }
    }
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
        const QStringList words = QProcess::splitCommand(line.section(marker, 1));
        EXPECT_EQ(words.count("--port"), 1) << line.toStdString();
        EXPECT_TRUE(words.contains("--rewrite")) << line.toStdString();
        EXPECT_FALSE(words.contains("--simulate") || words.contains("2")) << line.toStdString();
        lanes << words.value(words.indexOf("--port") + 1);
    }
    lanes.removeDuplicates();
    EXPECT_EQ(lanes.size(), 2) << run.err.toStdString();
}

}  // namespace

namespace {

TEST(StationSearch, EveryPortAtOnceOneJsonLinePerModule) {
    SimProcess sim;
    const QStringList ports = sim.startModules(3, {"--module", "2:never-answer"});
    ASSERT_EQ(ports.size(), 3);
    const ProgramRun run =
        RunProgram("qm9cli", {"search", "--json", "--port", ports[0], "--port", ports[1], "--port", ports[2]});
    // A named port without a module: 3.
    EXPECT_EQ(run.exitCode, kExitNotFound) << run.err.toStdString();
    ASSERT_EQ(run.out.size(), 2);
    for (int i : {0, 1}) {
        const QJsonObject o = QJsonDocument::fromJson(run.out[i].toUtf8()).object();
        EXPECT_EQ(o["port"].toString(), ports[i == 0 ? 0 : 2]);
        EXPECT_EQ(o["model"].toString(), "J738N5KT");
        EXPECT_EQ(o["version"].toString(), "Ver 1.08");
        EXPECT_EQ(o["bps"].toInt(), 19200);
    }
    const ProgramRun found = RunProgram("qm9cli", {"search", "--port", ports[0], "--port", ports[2]});
    EXPECT_EQ(found.exitCode, kExitOk);
    EXPECT_EQ(found.out.size(), 2);
}

}  // namespace
