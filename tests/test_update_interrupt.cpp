// An update cut short by Ctrl+C or SIGTERM: qm9cli stops at the next
// exchange, says what the module holds and prints the one command that
// recovers it; after a power cycle that very command writes the image.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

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
