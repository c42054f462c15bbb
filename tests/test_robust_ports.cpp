// Ports that cannot be used, given to qm9cli against a running qm9sim: one
// that does not exist, one held by another process, one the user may not
// open. Each run ends by itself with a message that says why, and once the
// obstacle is gone the same port works. (The port vanishing in the middle of
// an update is a column of the fault matrix.)
//
// Root opens any device and ignores another process's exclusive hold, so as
// root the program runs as the user nobody (setpriv), on a terminal made
// reachable for it.

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

const QString kNotFound = QStringLiteral("R/Wモジュールが見つかりませんでした。");
const QString kCannotOpen = QStringLiteral("がオープン出来ません!!");
const QString kBusy = QStringLiteral("使用中です");
const QString kDenied = QStringLiteral("権限がありません（ユーザーを dialout グループに加え");

bool AsRoot() { return ::geteuid() == 0; }

// qm9cli search on `port`, as an ordinary user.
ProgramRun SearchAsUser(const QString& port) {
    if (!AsRoot()) return RunProgram("qm9cli", {"search", "--port", port});
    return RunCommand("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", ProgramPath("qm9cli"),
                                           "search", "--port", port});
}

struct PortFixture : ::testing::Test {
    SimProcess sim;
    QString port;
    void SetUp() override {
        if (AsRoot() && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        port = sim.start();
        ASSERT_FALSE(port.isEmpty());
    }
    void Chmod(mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(port).constData(), mode), 0); }
};

TEST(Ports, NonexistentPortIsNamedAndTheSearchEnds) {
    const ProgramRun run = RunProgram("qm9cli", {"search", "--port", "/dev/qm9-no-such-port"});
    // Met at every speed tried, said once, on one line.
    EXPECT_EQ(run.err.count(kCannotOpen), 1) << run.err.toStdString();
    // Not a silent module: the port itself (4).
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.contains(QStringLiteral("/dev/qm9-no-such-port") + kCannotOpen)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("デバイスがありません"))) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(kNotFound));
}

// Another process holds the terminal exclusively (as QSerialPort itself
// does): the search is refused with the reason, not answered by a module
// whose replies the other process might take; released, the port works.
TEST_F(PortFixture, PortHeldExclusivelyByAnotherProcess) {
    Chmod(0666);
    const int held = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);
    const ProgramRun busy = SearchAsUser(port);
    EXPECT_EQ(busy.exitCode, 4);
    EXPECT_TRUE(busy.err.contains(port + kCannotOpen)) << busy.err.toStdString();
    EXPECT_TRUE(busy.err.contains(kBusy)) << busy.err.toStdString();
    EXPECT_FALSE(busy.out.contains(kNotFound));
    // Released as a serial port releases it (the flag outlives a close
    // while the simulator keeps the terminal open).
    ::ioctl(held, TIOCNXCL);
    ::close(held);

    const ProgramRun free = SearchAsUser(port);
    EXPECT_EQ(free.exitCode, 0) << free.err.toStdString();
    EXPECT_TRUE(free.out.contains(QStringLiteral("Module : J738N5KT "))) << free.out.join('\n').toStdString();
}

// A terminal the user may not open.
TEST_F(PortFixture, PortWithoutPermission) {
    Chmod(0);
    const ProgramRun denied = SearchAsUser(port);
    EXPECT_EQ(denied.exitCode, 4);
    EXPECT_TRUE(denied.err.contains(kDenied)) << denied.err.toStdString();
    EXPECT_FALSE(denied.out.contains(kNotFound));

    Chmod(0666);
    EXPECT_EQ(SearchAsUser(port).exitCode, 0);
}

}  // namespace
