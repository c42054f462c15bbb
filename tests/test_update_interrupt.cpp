// An update cut short by Ctrl+C or SIGTERM: qm9cli stops at the next
// exchange, says what the module holds and prints the one command that
// recovers it; after a power cycle that very command writes the image.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "app/AppCore.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

const QString kOk = QStringLiteral("アップデートが正常に終了しました。");
constexpr int kLoaderBytes = 16 * 1024;

struct Case {
    const char* step;       // named in the stop report
    QStringList sim;        // slows the step down so the signal lands in it
    QString after;          // the stage line after which the signal is sent
    int signal;
    int status;
    QString next;           // the recovery command begins so
};

// Runs qm9cli update and sends `signal` 300 ms after `after` was printed.
ProgramRun UpdateAndInterrupt(const QStringList& arguments, const QString& after, int signal) {
    QElapsedTimer t;
    t.start();
    qint64 due = -1;
    bool sent = false;
    return RunWatching(ProgramPath("qm9cli"), arguments, [&](QProcess& p, const QByteArray& out) {
        if (due < 0 && QString::fromUtf8(out).contains(after)) due = t.elapsed() + 300;
        if (!sent && due >= 0 && t.elapsed() >= due) {
            ::kill(static_cast<pid_t>(p.processId()), signal);
            sent = true;
        }
    });
}

class Interrupted : public ::testing::TestWithParam<Case> {};

TEST_P(Interrupted, StopsSaysHowAndThePrintedCommandRecovers) {
    const Case& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString flashOut = dir.filePath("flash.bin");
    SimProcess sim;
    const QString port = sim.start(QStringList{"--pacing", "--flash", "random", "--flash-out", flashOut} + k.sim);
    ASSERT_FALSE(port.isEmpty());

    const QStringList update{"update", "--port", port, "--keys", TestKeysFile(), "--reset-wait", "100", "--no-progress"};
    const ProgramRun stopped = UpdateAndInterrupt(update, k.after, k.signal);
    const std::string output = stopped.out.join('\n').toStdString() + "\n--- stderr:\n" + stopped.err.toStdString();
    ASSERT_EQ(stopped.exitCode, k.status) << output;
    EXPECT_FALSE(stopped.out.contains(kOk)) << output;
    EXPECT_TRUE(stopped.out.contains(QStringLiteral("アップデートに失敗しました。"))) << output;
    EXPECT_TRUE(stopped.err.contains(QStringLiteral("update stopped in ") + k.step)) << output;

    // The command to copy, as one line.
    const QString marker = QStringLiteral("then run: ");
    const qsizetype at = stopped.err.indexOf(marker);
    ASSERT_GE(at, 0) << output;
    const QString command = stopped.err.mid(at + marker.size()).section('\n', 0, 0);
    EXPECT_TRUE(command.contains(k.next)) << command.toStdString();
    QStringList words = QProcess::splitCommand(command);
    ASSERT_GE(words.size(), 2);
    const QString program = words.takeFirst();
    EXPECT_EQ(program, ProgramPath("qm9cli"));

    sim.powerCycle();
    const ProgramRun again = RunCommand(program, words);
    EXPECT_EQ(again.exitCode, 0) << again.out.join('\n').toStdString() << again.err.toStdString();
    EXPECT_EQ(again.out.value(again.out.size() - 1), kOk);

    sim.stop();
    QFile f(flashOut);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray flash = f.readAll();
    const QByteArray image = AppCore::BuiltInImage();
    ASSERT_EQ(flash.size(), image.size());
    // The image below the module's own loader, which no update touches.
    EXPECT_TRUE(flash.left(flash.size() - kLoaderBytes) == image.left(image.size() - kLoaderBytes));
}

// Stage lines of the log after which the next step runs.
const QString kIdOk = QStringLiteral("ID照合     : OK");
const QString kEraseOk = QStringLiteral("イレース   : OK");
const QString kWriteOk = QStringLiteral("ライト     : OK");

INSTANTIATE_TEST_SUITE_P(
    EachStep, Interrupted,
    ::testing::Values(Case{"the erase", {"--erase-ms", "60"}, kIdOk, SIGINT, 130, "update --rewrite --port "},
                      Case{"the write", {"--program-ms", "20"}, kEraseOk, SIGTERM, 143, "update --rewrite --port "},
                      Case{"the verify", {"--crc-ms", "900"}, kWriteOk, SIGINT, 130, "update --rewrite --port "},
                      // Before the erase the module keeps its firmware.
                      Case{"the ID check", {"--drop-reply", "40:1"}, QStringLiteral("書込設定   : OK"), SIGHUP, 143,
                           "update --port "}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(info.param.step).substr(4) == "ID check" ? std::string("IdCheck")
                                                                    : std::string(info.param.step).substr(4);
    });

}  // namespace

namespace {

// The pids of the processes `pid` started.
QList<qint64> ChildrenOf(qint64 pid) {
    QList<qint64> children;
    QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (list.open(QIODevice::ReadOnly))
        for (const QByteArray& word : list.readAll().split(' '))
            if (!word.trimmed().isEmpty()) children << word.trimmed().toLongLong();
    return children;
}

bool Running(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Waits up to `ms` for `done`, letting `process` deliver the output of its
// read channel.
template <typename Done>
bool WaitFor(QProcess& process, int ms, Done done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        process.waitForReadyRead(50);
    }
    return true;
}

// A reader of the output that goes away (`| head`) does not end the update
// in the middle: the update runs on (and stops only when asked to); and
// qm9cli's simulator ends with qm9cli, however qm9cli ends.
TEST(OutputGoneAway, TheUpdateRunsOnAndTheSimulatorEndsWithTheProgram) {
    // Standard output is a pipe of the test's own, to be closed at will.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    QProcess cli;
    cli.setChildProcessModifier([write = pipe[1]] { ::dup2(write, STDOUT_FILENO); });
    cli.setReadChannel(QProcess::StandardError);
    cli.start(ProgramPath("qm9cli"), {"update", "--simulate", "--keys", TestKeysFile(), "--reset-wait", "100"});
    ASSERT_TRUE(cli.waitForStarted());
    ::close(pipe[1]);
    QByteArray out;
    char buffer[4096];
    while (!out.contains("Find QM9")) {
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, n);
    }
    ASSERT_TRUE(out.contains("Find QM9")) << out.toStdString();
    const QList<qint64> simulators = ChildrenOf(cli.processId());
    ASSERT_EQ(simulators.size(), 1);
    // The reader goes away; the next lines of the log meet a closed pipe.
    ::close(pipe[0]);
    QByteArray err;
    ASSERT_TRUE(WaitFor(cli, kProgramGuardMs, [&] {
        err += cli.readAllStandardError();
        return err.contains("ライト") || cli.state() == QProcess::NotRunning;
    })) << err.toStdString();
    ASSERT_EQ(cli.state(), QProcess::Running) << err.toStdString();

    // Killed outright, it leaves no simulator behind.
    cli.kill();
    cli.waitForFinished();
    EXPECT_TRUE(WaitFor(cli, 5000, [&] { return !Running(simulators.front()); }))
        << "qm9sim " << simulators.front() << " still runs";
}

}  // namespace
