// A station the line can trust, through qm9cli against qm9sim: every
// verdict carries its cause, every printed command recovers the module it
// names, one device is one lane, the exit status tells a port that does not
// open from a silent module, the record says which unit in which run, and
// the output reads the same in a log file as on a terminal.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>

#include <unistd.h>

#include "cli/Common.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::cli;
using namespace qm9::test;

namespace {

// The extras go last, after one --port for each entry in the order given, so a test can add
// --rewrite, --all or --record without disturbing the ports. Update({"/dev/a"}, {"--rewrite"})
// gives update --keys FILE --reset-wait 100 --port /dev/a --rewrite; an empty list of ports gives
// no --port at all.
QStringList Update(const QStringList& ports, const QStringList& more = {}) {
    QStringList args{"update", "--keys", TestKeysFile(), "--reset-wait", "100"};
    for (const QString& port : ports) args << "--port" << port;
    return args + more;
}

// A file that does not open, text that is not JSON and JSON whose top level is not an object all
// come back as an empty object, in which any key reads as 0, an empty string or an empty object.
QJsonObject ReadJson(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Lines of standard error that hold `marker`.
QStringList ErrLines(const ProgramRun& run, const QString& marker) {
    // The marker may stand anywhere in a line, so a closing line is found with or without a lane
    // label before "qm9cli: ". Callers take the size as the count of such lines, or value(0),
    // which is an empty string when none matched.
    return run.err.split('\n').filter(marker);
}

// The commands the advice on standard error tells the operator to run.
QStringList AdvisedCommands(const ProgramRun& run) {
    QStringList commands;
    // Matched against one line at a time, so $ is the end of that line and the capture is the
    // whole command: "... then run: qm9cli update --rewrite" yields "qm9cli update --rewrite". A
    // new wording of the advice must be added here, or the recovery test finds no command.
    static const QRegularExpression advice(QStringLiteral("(?:then run|check its version): (.*)$"));
    for (const QString& line : run.err.split('\n')) {
        const auto m = advice.match(line);
        if (m.hasMatch()) commands << m.captured(1);
    }
    return commands;
}

// Runs a printed command line as the operator pastes it (no shell needed:
// the words are quoted for one).
ProgramRun Follow(const QString& command) {
    // splitCommand cuts at spaces and keeps a double-quoted part as one word. The first word is
    // the program and the rest its arguments; value(0) makes a blank command an empty program name
    // instead of an index out of range.
    const QStringList words = QProcess::splitCommand(command);
    return RunCommand(words.value(0), words.mid(1));
}

// ---- the cause in every verdict ----

TEST(Verdict, TheClosingLineAndTheRecordSayWhyWithoutDebug) {
    // A verdict is only the start of the expected line, because what follows changes from run to
    // run: the loader's CRC or the seconds taken. Stage 3 goes with the write and 4 with the
    // verify; toInt() also gives 0 for a record that holds no stage number.
    const struct {
        const char* what;
        QStringList sim;
        QString verdict;  // the closing line on standard error starts with it
        int stage;        // the record's failure_stage number
    } cases[] = {
        {"a refused block", {"--refuse-program", "3"}, "qm9cli: NG write: the write (ライト) was refused at FFFC0200: error 53", 3},
        {"the loader's CRC differs", {"--wrong-crc"}, "qm9cli: NG verify: the verify (ベリファイ) found the loader's CRC ", 4},
        {"no version after the restart", {"--silent-after-restart"},
         "qm9cli: NG restart: the module did not answer the version inquiry after its restart", 0},
        {"a good update", {}, "qm9cli: OK ", 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SimProcess sim;
        const QString port = sim.start(k.sim);
        ASSERT_FALSE(port.isEmpty());
        QTemporaryDir dir;
        const QString record = dir.filePath("units.jsonl");
        const ProgramRun run = RunProgram("qm9cli", Update({port}, {"--record", record}));
        // OK and NG lines are counted together, so a unit that closes twice, or with both, fails
        // here even if one of its lines is the expected one.
        ASSERT_EQ(ErrLines(run, "qm9cli: OK ").size() + ErrLines(run, "qm9cli: NG ").size(), 1) << run.err.toStdString();
        const QString verdict = ErrLines(run, k.verdict).value(0);
        EXPECT_TRUE(verdict.startsWith(k.verdict)) << run.err.toStdString();
        const auto lines = ReadRecord(record);
        ASSERT_EQ(lines.size(), 1u);
        const QJsonObject& unit = lines[0];
        // Only the good update has "OK" in its expected verdict. It must close with the time to
        // one decimal, as in "qm9cli: OK 12.3 s", and its record must hold the same CRC for the
        // module and the image; the continue then skips the checks on a failure.
        if (k.verdict.contains("OK")) {
            EXPECT_TRUE(QRegularExpression("^qm9cli: OK \\d+\\.\\d s$").match(verdict).hasMatch()) << verdict.toStdString();
            EXPECT_EQ(unit["crc_module"].toString(), unit["image"].toObject()["crc"].toString());
            continue;
        }
        EXPECT_EQ(unit["failure_stage"].toObject()["number"].toInt(), k.stage);
        // The closing line is the stage followed by the record's own message, so the operator and
        // the record give the same cause. Changing the text in one place only breaks this.
        EXPECT_TRUE(verdict.endsWith(unit["message"].toString())) << verdict.toStdString();
        if (k.stage == 4) {
            // The CRC the module reported, not the image's.
            EXPECT_FALSE(unit["crc_module"].toString().isEmpty());
            EXPECT_NE(unit["crc_module"].toString(), unit["image"].toObject()["crc"].toString());
        }
    }
}

// ---- recovery advice that is right ----

// Each failure's advice is printed once, after the unit's last attempt;
// the test does what it says (a power cycle where it says so, then the
// command) and the module ends OK.
TEST(Recovery, EveryPrintedCommandRecoversTheModule) {
    // The first four cases stop in the erase or the write, so the advised command must rewrite. In
    // the last one the write is over and only the version is missing, so the command must come
    // without --rewrite. The power cycle command "true" succeeds without cycling anything, which
    // leaves the retry to meet the module as the failure left it.
    const struct {
        const char* what;
        QStringList sim;
        QStringList more;
        bool rewrite;  // the advised command rewrites
    } cases[] = {
        {"a refused block", {"--refuse-program", "3"}, {}, true},
        {"a refused block, then a failed rewrite", {"--refuse-program", "3"},
         {"--retries", "1", "--power-cycle-cmd", "true"}, true},
        {"a refused erase", {"--refuse-erase", "3"}, {}, true},
        {"a module that fell silent in the write", {"--power-loss-after", "20"}, {}, true},
        {"no version after the restart", {"--silent-after-restart"}, {}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SimProcess sim;
        // A module with old firmware: every block has something to erase.
        const QString port = sim.start(QStringList{"--flash", "random"} + k.sim);
        ASSERT_FALSE(port.isEmpty());
        const ProgramRun failed = RunProgram("qm9cli", Update({port}, k.more));
        EXPECT_EQ(failed.exitCode, kExitFailed) << failed.err.toStdString();
        const QStringList commands = AdvisedCommands(failed);
        // Exactly one command, also in the case with a retry: advice after each attempt would make
        // it two. The test also indexes commands[0] below, so it has to stop here when there is
        // none.
        ASSERT_EQ(commands.size(), 1) << failed.err.toStdString();
        EXPECT_EQ(QProcess::splitCommand(commands[0]).contains("--rewrite"), k.rewrite) << commands[0].toStdString();
        // After the tool's own attempts, never before them.
        const QStringList err = failed.err.split('\n');
        // indexOf with a regular expression wants the whole string to match, not a part of it,
        // hence the .* at both ends here and after NG in the next pattern.
        const qsizetype advised = err.indexOf(QRegularExpression(".*(then run|check its version): .*"));
        const qsizetype verdict = err.indexOf(QRegularExpression("^qm9cli: NG .*"));
        EXPECT_GT(advised, verdict);
        // mid(advised) runs from the advice to the end of standard error, so a further attempt
        // announced after the advice is caught as well.
        EXPECT_TRUE(err.mid(advised).filter("attempt ").isEmpty()) << failed.err.toStdString();

        // The power is cycled only when the advice asks for it. The command then meets the module
        // in the state the printed text leads to, and the exit status judges the text and the
        // command together.
        if (failed.err.contains("power-cycle the module")) sim.powerCycle();
        const ProgramRun followed = Follow(commands[0]);
        EXPECT_EQ(followed.exitCode, kExitOk) << commands[0].toStdString() << "\n" << followed.err.toStdString();
    }
}

// ---- one device per lane ----

TEST(OneDevicePerLane, TheSameDeviceNamedTwiceIsRefusedBeforeAnythingIsSent) {
    QTemporaryDir dir;
    const QString stats = dir.filePath("stats.json"), link = dir.filePath("slot1");
    SimProcess sim;
    const QString target = sim.start({"--link", link, "--stats", stats});
    ASSERT_FALSE(target.isEmpty());
    // canonicalFilePath follows the link to the terminal device itself, which gives the test a
    // second, different name for the same device.
    const QString pts = QFileInfo(target).canonicalFilePath();
    // The three cases need more than a comparison of strings. The detour goes up from the
    // temporary folder and back into it, as in /tmp/ab/../ab/slot1, so it differs from the link in
    // its text and still ends at the same device.
    const struct {
        const char* what;
        QStringList ports;
    } cases[] = {
        {"a link and its target", {link, pts}},
        {"one path twice", {pts, pts}},
        {"a path with a detour", {link, dir.path() + "/../" + QDir(dir.path()).dirName() + "/slot1"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const ProgramRun run = RunProgram("qm9cli", Update(k.ports));
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err.toStdString();
        // The message must name the port as it was typed on the command line, here the link in two
        // of the three cases, not only the device it resolves to.
        EXPECT_TRUE(run.err.contains(k.ports[0]) && run.err.contains("nothing was sent")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // The simulator is stopped before its statistics are read, as in the version test below. No
    // speed seen by it means that no refused run reached the module.
    sim.stop();
    EXPECT_TRUE(ReadJson(stats)["speeds_seen"].toObject().isEmpty()) << "something was sent";
}

TEST(OneDevicePerLane, ARelativePortIsTakenFromTheWorkingFolder) {
    QTemporaryDir dir;
    // The folder has to exist before the simulator starts, since its link is made inside it.
    ASSERT_TRUE(QDir(dir.path()).mkpath("run"));
    SimProcess sim;
    ASSERT_FALSE(sim.start({"--link", dir.filePath("run/x")}).isEmpty());
    QProcess p;
    // The program is started by hand because the working folder is what is tested: "run/x" exists
    // below the temporary folder, so the search finds the module only if the path is resolved from
    // there.
    p.setWorkingDirectory(dir.path());
    p.start(ProgramPath("qm9cli"), {"search", "--port", "run/x"});
    ASSERT_TRUE(p.waitForFinished(kProgramGuardMs));
    EXPECT_EQ(p.exitCode(), kExitOk) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("Module : J738N5KT"));
}

TEST(OneDevicePerLane, LaneLabelsAreTheShortestThatTellThePortsApart) {
    // A label grows leftwards from the end of the path, each port by itself: x is shared, so it
    // becomes a/x and b/x, while y stays short. When a/x is also the end of the other path, the
    // full path is used. A terminal's number keeps its pts/ even where 3 and 4 would already
    // differ. Labels come in the order of the ports.
    const struct {
        QStringList ports;
        QStringList labels;
    } cases[] = {
        {{"/dev/ttyUSB0", "/dev/ttyUSB1"}, {"ttyUSB0", "ttyUSB1"}},
        {{"/dev/pts/3", "/dev/pts/4"}, {"pts/3", "pts/4"}},
        {{"/run/a/x", "/run/b/x", "/run/b/y"}, {"a/x", "b/x", "y"}},
        {{"/a/x", "/b/a/x"}, {"/a/x", "/b/a/x"}},
        {{"/tmp/qm9sim/slot"}, {"slot"}},
    };
    for (const auto& k : cases) EXPECT_EQ(LaneLabels(k.ports), k.labels) << k.ports.join(' ').toStdString();
}

// --all lists the simulator's link; naming its terminal as well is still
// one lane.
TEST(OneDevicePerLane, AllWithANamedPortIsOneLanePerDevice) {
    QTemporaryDir runtime, dir;
    const QString folder = runtime.filePath("qm9sim");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Owner-only access, 0700, set explicitly so that it does not depend on the umask of whoever
    // runs the tests.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SimProcess sim;
    const QString link = sim.start({"--link", folder + "/slot-a"});
    ASSERT_FALSE(link.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The runtime folder is set for the child only. It leads --all to the link of this test's
    // simulator and away from simulators running in the user's own session.
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    const QString record = dir.filePath("units.jsonl");
    const ProgramRun run = RunProgram(
        "qm9cli", Update({QFileInfo(link).canonicalFilePath()}, {"--all", "--record", record}), env);
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    // Lanes that ended NOT_FOUND are left out of the count, since --all may also list serial ports
    // of the host on which no module answers. A second lane for the simulator's device would show
    // as a count other than 1.
    int sim_lanes = 0;
    for (const QJsonObject& o : ReadRecord(record))
        if (o["result"].toString() != "NOT_FOUND") ++sim_lanes;
    EXPECT_EQ(sim_lanes, 1);
}

// ---- exit statuses ----

TEST(ExitStatus, APortThatDoesNotOpenIsFourASilentOneThree) {
    SimProcess sim;
    const QString silent = sim.start({"--never-answer"});
    ASSERT_FALSE(silent.isEmpty());
    const QString missing = QStringLiteral("/dev/qm9-no-such-port");
    // The last case fixes the order of precedence: with one port that does not open and one silent
    // module, the status is that of the port. The wording differs between cases too, because
    // update with -p and service use another message for the same failure.
    const struct {
        QStringList args;
        int status;
        const char* err;
        bool silentToo;  // a silent module is among the ports
    } cases[] = {
        {Update({missing}), kExitCannotOpen, "デバイスがありません", false},
        {Update({missing}, {"--rewrite"}), kExitCannotOpen, "デバイスがありません", false},
        {{"update", "-p", missing, "--keys", TestKeysFile()}, kExitCannotOpen, "がオープン出来ません", false},
        {{"search", "--port", missing}, kExitCannotOpen, "デバイスがありません", false},
        {{"service", "rom-version", "--port", missing}, kExitCannotOpen, "がオープン出来ません", false},
        {Update({silent}), kExitNotFound, "R/Wモジュールが見つかりませんでした。", true},
        {Update({missing, silent}), kExitCannotOpen, "デバイスがありません", true},
    };
    for (const auto& k : cases) {
        const ProgramRun run = RunProgram("qm9cli", k.args);
        EXPECT_EQ(run.exitCode, k.status) << k.args.join(' ').toStdString() << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(k.err))) << run.err.toStdString();
        // A port that does not open is not reported as a missing module.
        if (!k.silentToo) {
            // Both outputs are searched, because the wrong message would mislead the operator on
            // either. The cases with a silent module are exempt, as there the message is true.
            EXPECT_FALSE((run.out.join('\n') + run.err).contains("R/Wモジュールが見つかりませんでした"))
                << run.err.toStdString();
        }
    }
}

TEST(ExitStatus, ExpectCountFailsAStationWithADeadSlot) {
    SimProcess sim;
    const QStringList ports = sim.startModules(3, {"--module", "3:never-answer"});
    ASSERT_EQ(ports.size(), 3);
    // The same two answering ports serve both runs: two modules meet a count of 2 and fall short
    // of 3, so only the expected count changes the status from OK to not found. The third port is
    // given to neither run.
    const ProgramRun enough = RunProgram("qm9cli", Update(ports.mid(0, 2), {"--expect-count", "2"}));
    EXPECT_EQ(enough.exitCode, kExitOk) << enough.err.toStdString();
    const ProgramRun few = RunProgram("qm9cli", Update(ports.mid(0, 2), {"--expect-count", "3"}));
    EXPECT_EQ(few.exitCode, kExitNotFound) << few.err.toStdString();
    EXPECT_TRUE(few.err.contains("--expect-count 3: 2 modules found")) << few.err.toStdString();
    for (const char* bad : {"0", "x"})
        EXPECT_EQ(RunProgram("qm9cli", Update(ports.mid(0, 1), {"--expect-count", bad})).exitCode, kExitUsage);
}

// ---- --expect-version by number ----

TEST(ExpectVersion, ComparesTheVersionNumber) {
    // The three spellings must all come down to the number 1.09 and match the "Ver 1.09" that the
    // module reports. A comparison of the text would update the module in the first two cases.
    for (const char* given : {"1.09", "V1.09", "Ver 1.09"}) {
        SCOPED_TRACE(given);
        QTemporaryDir dir;
        const QString stats = dir.filePath("stats.json");
        SimProcess sim;
        const QString port = sim.start({"--version", "Ver 1.09", "--stats", stats});
        ASSERT_FALSE(port.isEmpty());
        const ProgramRun run = RunProgram("qm9cli", Update({port}, {"--expect-version", given}));
        EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("qm9cli: SKIPPED: the module already reports Ver 1.09")) << run.err.toStdString();
        sim.stop();
        // SKIPPED on the screen is not enough: the simulator's own count shows that the module was
        // never put into program mode.
        EXPECT_EQ(ReadJson(stats)["program_mode_entries"].toInt(), 0) << "the module was rewritten";
    }
    // Updated to Ver 1.09 and expected by its number: OK.
    SimProcess sim;
    const QString port = sim.start();
    EXPECT_EQ(RunProgram("qm9cli", Update({port}, {"--expect-version", "1.09"})).exitCode, kExitOk);
    // A word without a number can never match a version, so it is refused as a usage error instead
    // of being compared.
    const ProgramRun bad = RunProgram("qm9cli", Update({port}, {"--expect-version", "latest"}));
    EXPECT_EQ(bad.exitCode, kExitUsage);
    EXPECT_TRUE(bad.err.contains("needs a version number")) << bad.err.toStdString();
}

// ---- search: a line per probed port ----

TEST(Search, OneLinePerProbedPortWithItsStatus) {
    SimProcess sim;
    const QStringList ports = sim.startModules(2, {"--module", "2:never-answer"});
    ASSERT_EQ(ports.size(), 2);
    const QString missing = QStringLiteral("/dev/qm9-no-such-port");
    const ProgramRun json =
        RunProgram("qm9cli", {"search", "--json", "--port", ports[0], "--port", ports[1], "--port", missing});
    // One port is found, one is silent and one does not open; the status is that of the port that
    // does not open, as it is for update.
    EXPECT_EQ(json.exitCode, kExitCannotOpen);
    ASSERT_EQ(json.out.size(), 3) << json.err.toStdString();
    const QString expected[][2] = {{ports[0], "found"}, {ports[1], "no_answer"}, {missing, "cannot_open"}};
    // The lines follow the order of the --port options, so they are compared by index. This relies
    // on the assertion above that there are exactly three.
    for (int i = 0; i < 3; ++i) {
        const QJsonObject o = QJsonDocument::fromJson(json.out[i].toUtf8()).object();
        EXPECT_EQ(o["port"].toString(), expected[i][0]);
        EXPECT_EQ(o["status"].toString(), expected[i][1]);
    }
    // Two silent ports are two lines, each with the rewrite for a module
    // waiting in its loader.
    const ProgramRun silent = RunProgram("qm9cli", {"search", "--port", ports[1], "--port", missing});
    ASSERT_EQ(silent.out.size(), 2);
    EXPECT_TRUE(silent.out[0].startsWith(ports[1] + "  no answer: ") && silent.out[0].contains("--rewrite --port " + ports[1]))
        << silent.out[0].toStdString();
    EXPECT_TRUE(silent.out[1].startsWith(missing + "  cannot open: ")) << silent.out[1].toStdString();
}

// ---- output off a terminal ----

TEST(Output, OffATerminalPlainProgressAndAClosingLine) {
    SimProcess sim;
    const QString port = sim.start();
    ASSERT_FALSE(port.isEmpty());
    const ProgramRun run = RunProgram("qm9cli", Update({port}));
    EXPECT_EQ(run.exitCode, kExitOk);
    // 0x1B is the escape character that starts cursor and colour sequences. Together with the
    // check for a carriage return this keeps a log file free of anything that redraws a line.
    EXPECT_FALSE((run.out.join('\n') + run.err).contains(QChar(0x1B))) << "control characters";
    EXPECT_FALSE(run.err.contains('\r'));
    // The write's progress in tenths, each once.
    for (int tenth = 0; tenth <= 100; tenth += 10)
        EXPECT_EQ(run.err.count(QStringLiteral("ライト %1%\n").arg(tenth)), 1) << tenth << run.err.toStdString();
    EXPECT_EQ(ErrLines(run, "qm9cli: OK ").size(), 1);
    // --no-progress: none.
    EXPECT_FALSE(RunProgram("qm9cli", Update({port}, {"--no-progress"})).err.contains("ライト 50%"));
}

// On a terminal (a pseudo-terminal made by script(1)): the live line only
// when both outputs are the terminal and TERM can move the cursor.
TEST(Output, LiveProgressOnlyWhereTheTerminalCanRedrawIt) {
    // script(1) is not installed everywhere; without it there is no terminal to give the program,
    // so the test is skipped instead of failed.
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1)";
    SimProcess sim;
    const QString port = sim.start();
    ASSERT_FALSE(port.isEmpty());
    const struct {
        const char* term;
        const char* pipe;  // after the command
        bool live;
    } cases[] = {{"xterm", "", true}, {"dumb", "", false}, {"xterm", " | cat", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.term) + k.pipe);
        QStringList words{ProgramPath("qm9cli")};
        words << Update({port});
        // script hands its command to a shell as one string, so each word is put in single quotes.
        // The pipe is added after this step and stays unquoted; otherwise "| cat" would be an
        // argument of qm9cli.
        for (QString& word : words) word = "'" + word + "'";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TERM", k.term);
        const ProgramRun run =
            RunCommand("/usr/bin/script", {"-qec", words.join(' ') + k.pipe, "/dev/null"}, env);
        EXPECT_EQ(run.exitCode, kExitOk);
        const QString all = run.out.join('\n');
        EXPECT_EQ(all.contains(QChar(0x1B)), k.live);
        // The terminal turns each newline into a carriage return and a newline, and the output is
        // split at the newline, so a plain progress line ends in \r here. With "| cat" only
        // standard output leaves the terminal, and that alone must switch the live line off.
        EXPECT_EQ(all.contains("ライト 50%\r"), !k.live) << all.toStdString();
    }
}

TEST(Output, TheStationSummaryEndsWithTotalsAndOneRerunCommand) {
    SimProcess sim;
    // One module of each kind, in lane order: the first is good, the second refuses a block and
    // the third is silent. The totals below, 1 OK, 1 NG and 1 NOT_FOUND, come from this line.
    const QStringList ports = sim.startModules(3, {"--module", "2:refuse-program=3", "--module", "3:never-answer"});
    ASSERT_EQ(ports.size(), 3);
    const ProgramRun run = RunProgram("qm9cli", Update(ports));
    // The failed lane outranks the silent one: NG together with NOT_FOUND gives the status for a
    // failure.
    EXPECT_EQ(run.exitCode, kExitFailed);
    ASSERT_FALSE(run.out.isEmpty());
    EXPECT_EQ(run.out.last(), "total 3: 1 OK, 0 SKIPPED, 1 NG, 1 NOT_FOUND, 0 INTERRUPTED");
    // Each lane's closing line, named by its lane.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ErrLines(run, ports[i].mid(5) + ": qm9cli: " + QStringList{"OK", "NG", "NOT_FOUND"}[i]).size(), 1)
            << run.err.toStdString();
    // The module left without firmware is rerun in rewrite mode, the silent
    // one as it was.
    const QStringList reruns = ErrLines(run, "qm9cli: rerun the failed lane");
    ASSERT_EQ(reruns.size(), 2) << run.err.toStdString();
    // section(..., 1) keeps what follows the "first): " that ends the introduction, which is the
    // bare command. It must name the failed lane's port and no other, or the good module would be
    // rewritten as well.
    const QStringList rewrite = QProcess::splitCommand(reruns.filter("--rewrite").value(0).section("first): ", 1));
    EXPECT_EQ(rewrite.count("--port"), 1);
    EXPECT_EQ(rewrite.value(rewrite.indexOf("--port") + 1), ports[1]);
    // The power cycle comes before the rerun, as the advice orders for a module left without
    // firmware.
    sim.powerCycle();
    EXPECT_EQ(RunCommand(rewrite.value(0), rewrite.mid(1)).exitCode, kExitOk);
}

// ---- records: which unit, which run ----

TEST(Record, SaysWhichUnitInWhichRunAndWhichAttempt) {
    SimProcess sim;
    const QString port = sim.start({"--refuse-program", "3"});
    ASSERT_FALSE(port.isEmpty());
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl");
    // The power cycle command signals the simulator process, so it needs the process ID and can be
    // built only after start().
    const QString cycle = QStringLiteral("kill -USR1 %1").arg(sim.pid());
    const ProgramRun run = RunProgram(
        "qm9cli", Update({port}, {"--record", record, "--station", "line-2", "--unit-id", port + "=A1234",
                                  "--retries", "2", "--power-cycle-cmd", cycle, "--expect-version", "1.09"}));
    EXPECT_EQ(run.exitCode, kExitOk) << run.err.toStdString();
    // A second run on the same host is another run.
    EXPECT_EQ(RunProgram("qm9cli", Update({port}, {"--record", record, "--force", "--expect-version", "1.09"})).exitCode,
              kExitOk);
    const auto lines = ReadRecord(record);
    // Two records from the first run and one from the second. Of the two retries allowed only one
    // is used: the first attempt is refused, the rewrite after the power cycle ends OK.
    ASSERT_EQ(lines.size(), 3u);
    // Only the last attempt of a run is final, so the NG that was retried is not. The rewrite is
    // the one attempt that follows a power cycle. The second run writes an OK because of --force;
    // the module already reports 1.09 by then.
    const struct {
        const char* result;
        const char* mode;
        bool final;
        bool powerCycled;
    } expected[] = {{"NG", "loader", false, false}, {"OK", "rewrite", true, true}, {"OK", "loader", true, false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject& o = lines[i];
        EXPECT_EQ(o["result"].toString(), expected[i].result);
        EXPECT_EQ(o["mode"].toString(), expected[i].mode);
        EXPECT_EQ(o["final"].toBool(), expected[i].final);
        EXPECT_EQ(o["power_cycled"].toBool(), expected[i].powerCycled);
        // mid(5) takes off "/dev/", so /dev/pts/7 is the slot pts/7.
        EXPECT_EQ(o["slot"].toString(), port.mid(5));
        EXPECT_EQ(o["expect_version"].toString(), "1.09");
        // QUuid gives a null value for text that is not a UUID, so this checks the form of the ID
        // as well as its presence.
        EXPECT_EQ(QUuid(o["id"].toString()).isNull(), false);
        EXPECT_EQ(o["model"].toString(), "J738N5KT") << "rewrite-mode records name the model after the restart";
    }
    // The id belongs to one record and the run_id to one run: the two attempts of the first run
    // share the run_id and differ in id, and the second run has a run_id of its own.
    EXPECT_NE(lines[0]["id"].toString(), lines[1]["id"].toString());
    EXPECT_EQ(lines[0]["run_id"].toString(), lines[1]["run_id"].toString());
    EXPECT_NE(lines[1]["run_id"].toString(), lines[2]["run_id"].toString());
    EXPECT_EQ(lines[0]["station"].toString(), "line-2");
    EXPECT_EQ(lines[2]["station"].toString(), QSysInfo::machineHostName());
    EXPECT_EQ(lines[0]["unit_id"].toString(), "A1234");
    // isNull() is false for a missing key, so the record must hold unit_id with an explicit null
    // when no ID was given. The same holds for the crc_module of the refused attempt below.
    EXPECT_TRUE(lines[2]["unit_id"].isNull());
    // This is the number of retries allowed on the command line, not the one retry that was used.
    EXPECT_EQ(lines[0]["retries"].toInt(), 2);
    EXPECT_FALSE(lines[0]["force"].toBool());
    EXPECT_TRUE(lines[2]["force"].toBool());
    EXPECT_TRUE(lines[0]["crc_module"].isNull()) << "no CRC before the verify";
    EXPECT_EQ(lines[1]["crc_module"].toString(), "3CEC");
    EXPECT_EQ(lines[1]["version_after"].toString(), "Ver 1.09");
}

TEST(Record, AnInterruptedUnitKeepsItsFailureStage) {
    SimProcess sim;
    const QString port = sim.start({"--pacing"});
    ASSERT_FALSE(port.isEmpty());
    QTemporaryDir dir;
    const QString record = dir.filePath("units.jsonl");
    // The marker may still be in the output when the callback runs again, so the flag keeps it to
    // a single SIGINT.
    bool sent = false;
    const ProgramRun run = RunWatching(ProgramPath("qm9cli"), Update({port}, {"--record", record}),
                                       [&](QProcess& p, const QByteArray& out) {
                                           // The line that reports the erase as done is the cue,
                                           // so the signal falls in the stage after it; that is
                                           // why the record must name "write". The simulator's
                                           // pacing is there to leave time for it.
                                           if (!sent && out.contains(QStringLiteral("イレース   : OK").toUtf8())) {
                                               ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                                               sent = true;
                                           }
                                       });
    // Without this, a run that ended before the cue would be judged as if it had been interrupted.
    ASSERT_TRUE(sent);
    // 128 plus 2, the number of SIGINT, as a shell reports a program ended by it.
    EXPECT_EQ(run.exitCode, 130);
    const auto lines = ReadRecord(record);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["result"].toString(), "INTERRUPTED");
    EXPECT_EQ(lines[0]["failure_stage"].toObject()["name"].toString(), "write");
}

TEST(Record, AUnitIdMustNameOneOfTheRunsPorts) {
    SimProcess sim;
    const QString port = sim.start();
    // In order: a port that is not in the run, an ID without a port, a port with an empty ID, and
    // two IDs for one port. Each is refused before any result is printed.
    for (const QStringList& ids : {QStringList{"/dev/ttyUSB9=A1"}, QStringList{"A1"}, QStringList{port + "="},
                                   QStringList{port + "=A1", port + "=A2"}}) {
        QStringList more;
        for (const QString& id : ids) more << "--unit-id" << id;
        const ProgramRun run = RunProgram("qm9cli", Update({port}, more));
        EXPECT_EQ(run.exitCode, kExitUsage) << ids.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// ---- service items ----

TEST(Service, ResultsShowWithoutDebugAndASilentModuleSaysSo) {
    SimProcess boot;
    const QString port = boot.start({"--start", "boot"});
    ASSERT_FALSE(port.isEmpty());
    const ProgramRun info = RunProgram("qm9cli", {"service", "bitrate", "user-area-info", "--port", port, "--direct"});
    EXPECT_EQ(info.exitCode, kExitOk) << info.err.toStdString();
    EXPECT_EQ(info.out.filter(QRegularExpression("^OK: ユーザ領域情報問い合わせ")).size(), 1) << info.out.join('\n').toStdString();
    // out is a list of lines, so contains() wants a whole line equal to this text, spaces
    // included. The power values below are compared in the same way.
    EXPECT_TRUE(info.out.contains("領域先頭アドレス: 0xFFFC0000"));
    EXPECT_GT(info.out.size(), 2);

    SimProcess module;
    const QString reader = module.start({"--power", "600", "--ref-power", "300"});
    const ProgramRun power = RunProgram("qm9cli", {"service", "power-ref", "--port", reader});
    EXPECT_EQ(power.exitCode, kExitOk) << power.err.toStdString();
    EXPECT_TRUE(power.out.contains("POWER       : 600")) << power.out.join('\n').toStdString();
    EXPECT_TRUE(power.out.contains("REF POWER   : 300"));

    SimProcess silent;
    const QString dead = silent.start({"--never-answer"});
    const ProgramRun version = RunProgram("qm9cli", {"service", "rom-version", "--port", dead});
    // A silent module is a failed item for service, while update and search report it with
    // statuses of their own.
    EXPECT_EQ(version.exitCode, kExitFailed);
    EXPECT_TRUE(version.err.contains("rom-version (Romバージョン取得): NG")) << version.err.toStdString();

    const ProgramRun list = RunProgram("qm9cli", {"service", "--list"});
    // The number of listed items without an action, crc among them. It has to follow when an item
    // gains or loses its action.
    EXPECT_EQ(list.out.filter("no action").size(), 7);
    EXPECT_TRUE(list.out.filter(QRegularExpression("^crc .*no action")).size() == 1);
}

// ---- usage ----

TEST(Usage, MistakesGetASuggestionAndChangeNothing) {
    // The ports named here need not exist: the arguments are checked first, so the status is the
    // usage error and not that of a port that does not open. An option with no near match, -x, is
    // reported without a suggestion.
    const struct {
        QStringList args;
        int status;
        const char* err;  // part of standard error
    } cases[] = {
        {{"updat", "--port", "/dev/ttyUSB0"}, kExitUsage, "unknown command 'updat' (did you mean 'update'?)"},
        {{"update", "--recrod", "x", "--port", "/dev/ttyUSB0"}, kExitUsage,
         "unknown option --recrod (did you mean --record?); see qm9cli update --help"},
        {{"update", "-x"}, kExitUsage, "unknown option -x"},
        {{"service", "rom-verison", "--port", "/dev/ttyUSB0"}, kExitUsage, "(did you mean 'rom-version'?)"},
        {{"help", "updat"}, kExitUsage, "did you mean 'update'?"},
        {{"--verison"}, kExitUsage, "did you mean --version?"},
    };
    for (const auto& k : cases) {
        const ProgramRun run = RunProgram("qm9cli", k.args);
        EXPECT_EQ(run.exitCode, k.status) << k.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(k.err))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(Usage, HelpVersionAndUsage) {
    const ProgramRun bare = RunProgram("qm9cli", {});
    EXPECT_EQ(bare.exitCode, kExitUsage);
    EXPECT_TRUE(bare.out.isEmpty());
    EXPECT_TRUE(bare.err.startsWith("Usage: qm9cli COMMAND"));
    // QM9_VERSION is joined to the text at compile time, so it has to be a string literal.
    // Comparing with a list of one entry also rules out any further line.
    EXPECT_EQ(RunProgram("qm9cli", {"-V"}).out, QStringList{"qm9cli " QM9_VERSION});
    const ProgramRun help = RunProgram("qm9cli", {"help", "search"});
    EXPECT_EQ(help.exitCode, kExitOk);
    EXPECT_TRUE(help.out.value(0).startsWith("Usage: qm9cli search"));
    EXPECT_EQ(RunProgram("qm9cli", {"help", "--help"}).exitCode, kExitOk);
    const ProgramRun all = RunProgram("qm9cli", {"--help-all"});
    EXPECT_EQ(all.exitCode, kExitOk);
    // The space after the command name makes the whole name match. Each command's usage must
    // appear exactly once in the combined help.
    for (const char* command : {"update", "search", "service", "image"})
        EXPECT_EQ(all.out.filter(QStringLiteral("Usage: qm9cli %1 ").arg(command)).size(), 1) << command;
    // Wrapped to the terminal's width.
    QProcessEnvironment narrow = QProcessEnvironment::systemEnvironment();
    // With COLUMNS at 60 a line may hold at most 59 characters. The example command lines, which
    // start with two spaces and qm9cli, are left out of the check and may be longer.
    narrow.insert("COLUMNS", "60");
    for (const QString& line : RunProgram("qm9cli", {"update", "--help"}, narrow).out)
        if (!line.startsWith("  qm9cli ")) {
            EXPECT_LT(line.size(), 60) << line.toStdString();
        }
}

}  // namespace
