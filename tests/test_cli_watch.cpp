// Automatic mode on a terminal: qm9cli update --watch against qm9sim's
// sockets over real pseudo-terminals. Modules are put in and taken out
// through the simulator's control FIFO; the test waits for the lines qm9cli
// prints, never for a time.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "cli/Station.h"
#include "platform/PortLock.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SecretScan.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::cli;
using namespace qm9::test;

namespace {

// qm9cli running with a standard input the test types into; its output is
// read as it comes.
class Watching {
public:
    explicit Watching(const QStringList& arguments) {
        process_.start(ProgramPath("qm9cli"), arguments);
        process_.waitForStarted(kProgramGuardMs);
    }
    ~Watching() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Waits until both outputs together hold `text` `count` times.
    bool waitFor(const QString& text, int count = 1) {
        QElapsedTimer t;
        t.start();
        while (all().count(text) < count) {
            if (t.elapsed() > kProgramGuardMs || process_.state() == QProcess::NotRunning) {
                read();
                return all().count(text) >= count;
            }
            process_.waitForReadyRead(50);
            read();
        }
        return true;
    }
    void type(const QString& line) {
        process_.write(line.toUtf8() + '\n');
        process_.waitForBytesWritten(5000);
    }
    void endInput() { process_.closeWriteChannel(); }
    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    qint64 pid() const { return process_.processId(); }
    // The exit status once it has ended (-1: it did not end by itself).
    int finish() {
        if (!process_.waitForFinished(kProgramGuardMs)) return -1;
        read();
        const QString secret = FindTestSecret(all());
        if (!secret.isEmpty()) ADD_FAILURE() << "qm9cli printed the " << secret.toStdString();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QString out, err;
    QString all() const { return out + err; }

private:
    void read() {
        out += QString::fromUtf8(process_.readAllStandardOutput());
        err += QString::fromUtf8(process_.readAllStandardError());
    }
    QProcess process_;
};

struct Watch : ::testing::Test {
    QTemporaryDir dir;
    QString fifo() const { return dir.filePath("control"); }
    QString record() const { return dir.filePath("units.jsonl"); }
    QString transcript() const { return dir.filePath("sim.log"); }
    QStringList arguments(const QStringList& ports, const QStringList& more = {}) const {
        QStringList args{"update", "--watch", "--keys", TestKeysFile(), "--reset-wait", "100", "--record", record()};
        for (const QString& port : ports) args << "--port" << port;
        return args + more;
    }
};

// The simulated module's transcript (qm9sim --log) from byte `from` on
// shows the module answering a host that then let go of the port: a poll
// found it. Returns the transcript's size then (-1: none came).
qint64 WaitForAnsweredPoll(const QString& transcript, qint64 from) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kProgramGuardMs) {
        QFile f(transcript);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll().mid(from);
            const qsizetype answer = text.indexOf("] -> ");
            if (answer >= 0 && text.indexOf("] host closed the port", answer) >= 0) return from + text.size();
        }
        QThread::msleep(50);
    }
    return -1;
}

qint64 SizeOf(const QString& path) { return QFileInfo(path).size(); }

// A lane's line as a station of several lanes prints it.
QString Lane(const QString& port, const QString& line) { return port.mid(5) + ": qm9cli: " + line; }

// The summary row of a lane: its label, port, units, then OK, SKIPPED, NG,
// NOT_FOUND, INTERRUPTED.
QStringList Row(const QString& out, const QString& label) {
    for (const QString& line : out.split('\n'))
        if (line.startsWith(label + ' ')) return line.split(' ', Qt::SkipEmptyParts);
    return {};
}

TEST_F(Watch, EveryModulePutInIsUpdatedOnceAndRecordedWithItsScannedId) {
    SimProcess sim;
    const QStringList ports = sim.startModules(2, {"--absent", "--control", fifo(), "--log", transcript()});
    ASSERT_EQ(ports.size(), 2);
    Watching cli(arguments(ports));
    ASSERT_TRUE(cli.waitFor(Lane(ports[0], "waiting for a module")) && cli.waitFor(Lane(ports[1], "waiting for a module")))
        << cli.err.toStdString();

    // A scanner's ID for the second lane, by its number; a line naming no
    // lane is answered with the form.
    cli.type("2 B-0002");
    ASSERT_TRUE(cli.waitFor(Lane(ports[1], "unit ID B-0002 for the next module"))) << cli.err.toStdString();
    cli.type("B-0003");
    ASSERT_TRUE(cli.waitFor("qm9cli: a unit ID goes to a lane: LABEL ID or N ID (lanes: 1 " + ports[0].mid(5)))
        << cli.err.toStdString();
    // The end of standard input does not end the watch.
    cli.endInput();

    EXPECT_EQ(sim.control("insert 2"), "OK insert 2");
    ASSERT_TRUE(cli.waitFor(Lane(ports[1], "a module is in: updating unit B-0002"))) << cli.err.toStdString();
    ASSERT_TRUE(cli.waitFor(Lane(ports[1], "take the module out"))) << cli.err.toStdString();
    // Left in, it is polled (and answers) until taken out, and not updated
    // again.
    const QString secondLog = transcript() + "-2";
    const qint64 polled = WaitForAnsweredPoll(secondLog, SizeOf(secondLog));
    ASSERT_GE(WaitForAnsweredPoll(secondLog, polled), 0);
    EXPECT_EQ(cli.err.count(Lane(ports[1], "a module is in: updating")), 1) << cli.err.toStdString();

    // Swapped for a fresh one within a poll: updated too, without an ID.
    EXPECT_EQ(sim.control("remove 2"), "OK remove 2");
    EXPECT_EQ(sim.control("insert 2"), "OK insert 2");
    ASSERT_TRUE(cli.waitFor(Lane(ports[1], "take the module out"), 2)) << cli.err.toStdString();
    EXPECT_EQ(cli.err.count(Lane(ports[1], "OK ")), 2) << cli.err.toStdString();

    // Ctrl+C while no module is updating: every unit ended OK.
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish(), kExitOk) << cli.err.toStdString();
    EXPECT_FALSE(cli.err.contains(Lane(ports[0], "a module is in")));
    EXPECT_EQ(Row(cli.out, ports[0].mid(5)), (QStringList{ports[0].mid(5), ports[0], "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(Row(cli.out, ports[1].mid(5)), (QStringList{ports[1].mid(5), ports[1], "2", "2", "0", "0", "0", "0"}));
    EXPECT_EQ(Row(cli.out, "total"), (QStringList{"total", "2", "2", "0", "0", "0", "0"}));
    EXPECT_TRUE(cli.out.contains("first-pass yield: 100.0% (2 of 2 units OK at the first attempt)"))
        << cli.out.toStdString();

    const auto lines = ReadRecord(record());
    ASSERT_EQ(lines.size(), 2u);
    for (const QJsonObject& line : lines) {
        EXPECT_EQ(line["result"].toString(), "OK");
        EXPECT_EQ(line["port"].toString(), ports[1]);
        EXPECT_EQ(line["slot"].toString(), ports[1].mid(5));
    }
    EXPECT_EQ(lines[0]["unit_id"].toString(), "B-0002");
    EXPECT_TRUE(lines[1]["unit_id"].isNull());
}

TEST_F(Watch, AFailingModuleLeavesTheOtherLaneAlone) {
    SimProcess sim;
    const QStringList ports =
        sim.startModules(2, {"--absent", "--control", fifo(), "--module", "1:refuse-program=3"});
    ASSERT_EQ(ports.size(), 2);
    Watching cli(arguments(ports));
    ASSERT_TRUE(cli.waitFor("waiting for a module", 2)) << cli.err.toStdString();
    EXPECT_EQ(sim.control("insert all"), "OK insert all");
    ASSERT_TRUE(cli.waitFor(Lane(ports[0], "NG write")) && cli.waitFor(Lane(ports[1], "OK "))) << cli.err.toStdString();
    ASSERT_TRUE(cli.waitFor("take the module out", 2)) << cli.err.toStdString();
    // The failed module's recovery names its port alone, without --watch.
    EXPECT_TRUE(cli.err.contains("--rewrite --port " + ports[0])) << cli.err.toStdString();
    EXPECT_FALSE(cli.err.contains("--watch")) << cli.err.toStdString();


    cli.signal(SIGTERM);
    EXPECT_EQ(cli.finish(), kExitFailed) << cli.err.toStdString();
    EXPECT_EQ(Row(cli.out, ports[0].mid(5)).mid(2), (QStringList{"1", "0", "0", "1", "0", "0"}));
    EXPECT_EQ(Row(cli.out, ports[1].mid(5)).mid(2), (QStringList{"1", "1", "0", "0", "0", "0"}));
    EXPECT_TRUE(cli.out.contains("first-pass yield: 50.0% (1 of 2 units OK at the first attempt)"));
    const auto lines = ReadRecord(record());
    ASSERT_EQ(lines.size(), 2u);
    for (const QJsonObject& line : lines)
        EXPECT_EQ(line["result"].toString(), line["port"].toString() == ports[0] ? "NG" : "OK");
}

TEST_F(Watch, ACurrentModuleIsSkippedOnce) {
    SimProcess sim;
    const QString port = sim.start({"--version", "Ver 1.09", "--absent", "--control", fifo(), "--log", transcript()});
    ASSERT_FALSE(port.isEmpty());
    Watching cli(arguments({port}, {"--expect-version", "1.09"}));
    ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ASSERT_TRUE(cli.waitFor("qm9cli: take the module out")) << cli.err.toStdString();
    EXPECT_TRUE(cli.err.contains("qm9cli: SKIPPED: the module already reports Ver 1.09")) << cli.err.toStdString();
    const qint64 polled = WaitForAnsweredPoll(transcript(), SizeOf(transcript()));
    ASSERT_GE(WaitForAnsweredPoll(transcript(), polled), 0);
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish(), kExitOk) << cli.err.toStdString();
    EXPECT_EQ(cli.err.count("qm9cli: a module is in: updating"), 1);
    EXPECT_EQ(Row(cli.out, port.mid(5)).mid(2), (QStringList{"1", "0", "1", "0", "0", "0"}));
    ASSERT_EQ(ReadRecord(record()).size(), 1u);
    EXPECT_EQ(ReadRecord(record())[0]["result"].toString(), "SKIPPED");
}

TEST_F(Watch, CtrlCDuringAnUpdateStopsItWithItsRecoveryAndRecord) {
    SimProcess sim;
    const QString port = sim.start({"--pacing", "--flash", "random", "--absent", "--control", fifo()});
    ASSERT_FALSE(port.isEmpty());
    Watching cli(arguments({port}, {"--station", "line-3"}));
    ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
    // One lane: the whole line is the ID.
    cli.type("A-0001");
    ASSERT_TRUE(cli.waitFor("qm9cli: unit ID A-0001 for the next module")) << cli.err.toStdString();
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ASSERT_TRUE(cli.waitFor(QStringLiteral("イレース   : OK"))) << cli.err.toStdString();
    // The first Ctrl+C would let the update finish; the second cuts it short.
    cli.signal(SIGINT);
    ASSERT_TRUE(cli.waitFor("Ctrl+C again cuts them short")) << cli.err.toStdString();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish(), 130) << cli.err.toStdString();
    EXPECT_TRUE(cli.err.contains("the module has no firmware")) << cli.err.toStdString();
    // The command that recovers this module keeps its ID.
    const QString marker = QStringLiteral("then run: ");
    const qsizetype at = cli.err.indexOf(marker);
    ASSERT_GE(at, 0) << cli.err.toStdString();
    const QStringList words = QProcess::splitCommand(cli.err.mid(at + marker.size()).section('\n', 0, 0));
    EXPECT_TRUE(words.contains("--rewrite") && words.contains(port) && !words.contains("--watch"));
    EXPECT_EQ(words.value(words.indexOf("--unit-id") + 1), port + "=A-0001");
    EXPECT_EQ(words.value(words.indexOf("--station") + 1), "line-3");
    // No "take the module out" after a stop: the recovery says what follows.
    EXPECT_FALSE(cli.err.contains("take the module out"));
    EXPECT_EQ(Row(cli.out, port.mid(5)).mid(2), (QStringList{"1", "0", "0", "0", "0", "1"}));
    const auto lines = ReadRecord(record());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"].toString(), "INTERRUPTED");
    EXPECT_EQ(lines[0]["unit_id"].toString(), "A-0001");
}

TEST_F(Watch, AStopBeforeAnyModuleIsNoSuccess) {
    SimProcess sim;
    const QString port = sim.start({"--absent", "--control", fifo()});
    ASSERT_FALSE(port.isEmpty());
    for (const int signal : {SIGINT, SIGTERM}) {
        Watching cli(arguments({port}));
        ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
        cli.type("A-0009");
        ASSERT_TRUE(cli.waitFor("unit ID A-0009 for the next module")) << cli.err.toStdString();
        cli.signal(signal);
        EXPECT_EQ(cli.finish(), kExitNotFound) << cli.err.toStdString();
        EXPECT_TRUE(cli.err.contains("qm9cli: unit ID A-0009 was not used")) << cli.err.toStdString();
        EXPECT_TRUE(cli.out.contains("first-pass yield: - (no module was put in)")) << cli.out.toStdString();
        EXPECT_TRUE(ReadRecord(record()).empty());
    }
}

// The adapter unplugged and plugged in again: the simulator stopped and
// started on the same link.
TEST_F(Watch, AnUnpluggedAdapterIsPortMissingUntilItIsBack) {
    const QString link = dir.filePath("slot1");
    auto sim = std::make_unique<SimProcess>();
    ASSERT_FALSE(sim->start({"--link", link, "--absent"}).isEmpty());
    Watching cli(arguments({link}));
    ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
    sim->stop();
    ASSERT_TRUE(cli.waitFor("qm9cli: port missing")) << cli.err.toStdString();
    sim = std::make_unique<SimProcess>();
    ASSERT_FALSE(sim->start({"--link", link, "--absent", "--control", fifo()}).isEmpty());
    ASSERT_TRUE(cli.waitFor("qm9cli: port back: waiting for a module")) << cli.err.toStdString();
    EXPECT_EQ(sim->control("insert 1"), "OK insert 1");
    ASSERT_TRUE(cli.waitFor("qm9cli: take the module out")) << cli.err.toStdString();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish(), kExitOk) << cli.err.toStdString();
    EXPECT_EQ(cli.err.count("qm9cli: port missing"), 1) << cli.err.toStdString();
    ASSERT_EQ(ReadRecord(record()).size(), 1u);
    EXPECT_EQ(ReadRecord(record())[0]["result"].toString(), "OK");
}

TEST_F(Watch, CombinationsThatCannotWorkAreRefusedBeforeAnythingIsSent) {
    SimProcess sim;
    const QString port = sim.start();
    ASSERT_FALSE(port.isEmpty());
    const struct {
        QStringList more;
        const char* err;
    } cases[] = {
        {{"--rewrite"}, "--watch and --rewrite do not go together"},
        {{"--direct"}, "update it with update --direct --rewrite --port PORT"},
        {{"--all"}, "--watch and --all do not go together: a station names its ports"},
        {{"--expect-count", "2"}, "--watch and --expect-count do not go together"},
        {{"--unit-id", port + "=A1"}, "--watch and --unit-id do not go together"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunProgram("qm9cli", arguments({port}, c.more));
        EXPECT_EQ(run.exitCode, kExitUsage) << c.err;
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.err;
        EXPECT_TRUE(ReadRecord(record()).empty()) << c.err;
    }
    // The module was never spoken to: a one-shot update still finds it as it was.
    const ProgramRun search = RunProgram("qm9cli", {"search", "--port", port});
    EXPECT_TRUE(search.out.contains("ROM Version : Ver 1.08 ")) << search.out.join('\n').toStdString();
}

TEST(WatchScanner, ALineIsAnIdForOneLane) {
    const QStringList one{"ttyUSB0"}, two{"ttyUSB0", "ttyUSB1"};
    const QString hint = "a unit ID goes to a lane: LABEL ID or N ID (lanes: 1 ttyUSB0, 2 ttyUSB1)";
    const struct {
        QStringList labels;
        QString line;
        int lane;
        QString id;
        QString error;
    } cases[] = {
        {one, "A1234\r", 0, "A1234", ""},
        {one, "  A 12 ", 0, "A 12", ""},
        {one, "", -1, "", ""},  // a stray Enter is nothing
        {two, "   ", -1, "", ""},
        {two, "ttyUSB1 B77", 1, "B77", ""},
        {two, "1\tC-1", 0, "C-1", ""},
        {two, "2  D 2", 1, "D 2", ""},
        {two, "B77", -1, "", hint},
        {two, "3 B77", -1, "", hint},
        {two, "0 B77", -1, "", hint},
        {two, "ttyUSB1", -1, "", hint},
        {one, "A\x1b[2J", -1, "", "not a unit ID: at most 64 printable characters"},
        {one, QString(65, 'x'), -1, "", "not a unit ID: at most 64 printable characters"},
    };
    for (const auto& c : cases) {
        const ScannedId s = ReadScannedLine(c.line, c.labels);
        EXPECT_EQ(s.lane, c.lane) << c.line.toStdString();
        EXPECT_EQ(s.id, c.id) << c.line.toStdString();
        EXPECT_EQ(s.error, c.error) << c.line.toStdString();
        EXPECT_FALSE(s.rewrite) << c.line.toStdString();
    }
    // "rewrite N" asks for a lane's rewrite in place.
    const struct {
        QStringList labels;
        QString line;
        int lane;
    } rewrites[] = {{one, "rewrite", 0}, {one, "rewrite 1", 0}, {two, "rewrite 2", 1}, {two, "rewrite ttyUSB0", 0},
                    {two, "rewrite", -1}, {two, "rewrite 3", -1}};
    for (const auto& r : rewrites) {
        const ScannedId s = ReadScannedLine(r.line, r.labels);
        EXPECT_EQ(s.lane, r.lane) << r.line.toStdString();
        EXPECT_EQ(s.rewrite, r.lane >= 0) << r.line.toStdString();
        EXPECT_TRUE(s.id.isEmpty());
        EXPECT_EQ(s.error.isEmpty(), r.lane >= 0) << r.line.toStdString();
    }
}

// A board is written once per insertion: found at another command speed
// and updated at it, its version read by number (QM9-V2.00 is 2.00), not
// written again across a contact loss of seconds, and a fresh module
// swapped in within a poll is updated.
TEST_F(Watch, EachInsertionIsWrittenOnceAtTheModulesOwnSpeed) {
    SimProcess sim;
    const QString port = sim.start({"--version", "QM9-V1.00", "--new-version", "QM9-V2.00", "--absent", "--control",
                                    fifo(), "--log", transcript()});
    ASSERT_FALSE(port.isEmpty());
    Watching cli(arguments({port}, {"--expect-version", "2.00"}));
    ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
    EXPECT_EQ(sim.control("insert 1 38400"), "OK insert 1 38400");
    ASSERT_TRUE(cli.waitFor("qm9cli: take the module out")) << cli.err.toStdString();
    EXPECT_TRUE(cli.err.contains("qm9cli: OK ")) << cli.err.toStdString();

    const qint64 dropped = SizeOf(transcript());
    EXPECT_EQ(sim.control("drop 1 2"), "OK drop 1 2");
    // Silent, then answering again after its contacts are back.
    ASSERT_GE(WaitForAnsweredPoll(transcript(), dropped), 0);
    QFile log(transcript());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().mid(dropped).contains("the contacts are back"));
    EXPECT_EQ(cli.err.count("qm9cli: a module is in: updating"), 1) << cli.err.toStdString();

    EXPECT_EQ(sim.control("remove 1"), "OK remove 1");
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ASSERT_TRUE(cli.waitFor("qm9cli: a module is in: updating", 2)) << cli.err.toStdString();
    ASSERT_TRUE(cli.waitFor("qm9cli: take the module out", 2)) << cli.err.toStdString();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish(), kExitOk) << cli.err.toStdString();
    const auto lines = ReadRecord(record());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"].toString(), "OK");
    EXPECT_EQ(lines[0]["reader_bps"].toInt(), 38400);
    EXPECT_EQ(lines[0]["version_after"].toString(), "QM9-V2.00");
    EXPECT_EQ(lines[1]["result"].toString(), "OK");
    EXPECT_EQ(lines[1]["reader_bps"].toInt(), 19200);
}

// A module left without firmware is rewritten in the slot: the watch holds
// the port, so its advice is a line typed into the watch, not a second
// program.
TEST_F(Watch, AModuleLeftWithoutFirmwareIsRewrittenInPlace) {
    SimProcess sim;
    const QString port = sim.start({"--refuse-program", "3", "--absent", "--control", fifo()});
    ASSERT_FALSE(port.isEmpty());
    Watching cli(arguments({port}));
    ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
    cli.type("A-0007");
    ASSERT_TRUE(cli.waitFor("unit ID A-0007 for the next module")) << cli.err.toStdString();
    cli.type("rewrite");
    ASSERT_TRUE(cli.waitFor("qm9cli: no rewrite: ")) << cli.err.toStdString();
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ASSERT_TRUE(cli.waitFor("qm9cli: NG write: the write (ライト) was refused at ")) << cli.err.toStdString();
    ASSERT_TRUE(cli.waitFor("then type: rewrite; or end the watch first (Ctrl+C), then run: ")) << cli.err.toStdString();
    sim.powerCycle();
    cli.type("rewrite");
    ASSERT_TRUE(cli.waitFor("qm9cli: rewrite in place")) << cli.err.toStdString();
    ASSERT_TRUE(cli.waitFor("qm9cli: OK ")) << cli.err.toStdString();
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish(), kExitFailed) << cli.err.toStdString();
    const auto lines = ReadRecord(record());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"].toString(), "NG");
    EXPECT_EQ(lines[1]["result"].toString(), "OK");
    EXPECT_EQ(lines[1]["mode"].toString(), "rewrite");
    for (const QJsonObject& line : lines) EXPECT_EQ(line["unit_id"].toString(), "A-0007");
}

TEST_F(Watch, TheFirstStopLetsARunningUpdateFinish) {
    SimProcess sim;
    // Blocks slow enough that the stop comes during the write.
    const QString port = sim.start({"--program-ms", "3", "--absent", "--control", fifo()});
    ASSERT_FALSE(port.isEmpty());
    Watching cli(arguments({port}));
    ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ASSERT_TRUE(cli.waitFor(QStringLiteral("イレース   : OK"))) << cli.err.toStdString();
    cli.signal(SIGTERM);
    ASSERT_TRUE(cli.waitFor("qm9cli: ending the watch: no new modules; 1 running update(s) finish first"))
        << cli.err.toStdString();
    EXPECT_EQ(cli.finish(), kExitOk) << cli.err.toStdString();
    const auto lines = ReadRecord(record());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"].toString(), "OK");
}

// One port, one owner across programs, by device: a second program is
// refused before it sends a byte, told which program holds the port, also
// through another name of the device and also as root.
TEST_F(Watch, APortHasOneOwnerAcrossPrograms) {
    SimProcess sim;
    const QString link = dir.filePath("slot1");
    ASSERT_FALSE(sim.start({"--link", link, "--absent"}).isEmpty());
    const QString device = QFileInfo(link).canonicalFilePath();
    ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();
    Watching cli(arguments({link}));
    ASSERT_TRUE(cli.waitFor("qm9cli: waiting for a module")) << cli.err.toStdString();
    const QString holder = QStringLiteral("使用中です（qm9cli update --watch (pid %1) が使っています）").arg(cli.pid());
    for (const QStringList& second : {QStringList{"search", "--port", device},
                                      QStringList{"update", "--rewrite", "--keys", TestKeysFile(), "--port", device}}) {
        const ProgramRun run = RunProgram("qm9cli", second);
        EXPECT_EQ(run.exitCode, kExitCannotOpen) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(holder)) << run.err.toStdString();
    }
    EXPECT_EQ(PortLockHolder(link), QStringLiteral("qm9cli update --watch (pid %1)").arg(cli.pid()));
    cli.signal(SIGINT);
    EXPECT_EQ(cli.finish(), kExitNotFound) << cli.err.toStdString();
    // Released with the watch.
    EXPECT_TRUE(PortLockHolder(device).isEmpty());
    EXPECT_TRUE(PortLockHolder(link).isEmpty());
}

TEST(WatchExit, EveryUnitDecides) {
    const struct {
        std::vector<int> units;
        int status;
    } cases[] = {{{}, kExitNotFound}, {{0, 0}, kExitOk}, {{0, 1, 0}, kExitFailed}, {{0, 130}, 130}, {{1, 143}, 143}};
    for (const auto& c : cases) EXPECT_EQ(WatchExitCode(c.units), c.status);
}

}  // namespace
