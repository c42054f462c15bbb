// The simulator's sockets as a fixture on a line has them: the USB serial
// adapter stays plugged in while modules are put in and taken out. qm9cli
// against qm9sim on real pseudo-terminals: an empty socket answers nothing,
// a module put in is a fresh one with the old firmware.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9::test;

namespace {

const QString kOk = QStringLiteral("アップデートが正常に終了しました。");
constexpr int kNoModule = 3;

ProgramRun Search(const QString& port) { return RunProgram("qm9cli", {"search", "--port", port}); }

ProgramRun Update(const QString& port) {
    return RunProgram("qm9cli", {"update", "--port", port, "--keys", TestKeysFile(), "--reset-wait", "100"});
}

// An update that ends OK, from the old version to the new.
void ExpectUpdated(const QString& port) {
    const ProgramRun run = Update(port);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.value(run.out.size() - 1), kOk);
    EXPECT_TRUE(run.out.contains("ROM Verision : Ver 1.09 ")) << run.out.join('\n').toStdString();
}

// The socket holds a module with the old firmware.
void ExpectFreshModule(const QString& port) {
    const ProgramRun run = Search(port);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("ROM Version : Ver 1.08 ")) << run.out.join('\n').toStdString();
}

struct SimSockets : ::testing::Test {
    QTemporaryDir dir;
    QString fifo() const { return dir.filePath("control"); }
};

TEST_F(SimSockets, AModuleIsPutInUpdatedTakenOutAndAFreshOnePutIn) {
    SimProcess sim;
    const QString port = sim.start({"--absent", "--control", fifo()});
    ASSERT_FALSE(port.isEmpty());

    // The adapter is there, the socket empty: nothing answers.
    EXPECT_EQ(Search(port).exitCode, kNoModule);

    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ExpectUpdated(port);

    EXPECT_EQ(sim.control("remove 1"), "OK remove 1");
    EXPECT_EQ(Search(port).exitCode, kNoModule);

    // The next module is another one: the old version again, updated again.
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ExpectFreshModule(port);
    ExpectUpdated(port);

    // A module already in its socket stays as it is.
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    const ProgramRun again = Search(port);
    EXPECT_TRUE(again.out.contains("ROM Version : Ver 1.09 ")) << again.out.join('\n').toStdString();

    // SIGUSR2 takes it out and puts a fresh one in.
    EXPECT_EQ(sim.swapModules(), QStringList{"OK remove 1"});
    EXPECT_EQ(sim.swapModules(), QStringList{"OK insert 1"});
    ExpectFreshModule(port);
}

TEST_F(SimSockets, EachSocketOfAStationHasItsOwnModule) {
    SimProcess sim;
    const QStringList ports = sim.startModules(2, {"--module", "2:absent", "--control", fifo()});
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(Search(ports[0]).exitCode, 0);
    EXPECT_EQ(Update(ports[1]).exitCode, kNoModule);

    EXPECT_EQ(sim.control("insert 2"), "OK insert 2");
    ExpectUpdated(ports[1]);
    // Taking the second module out leaves the first alone.
    EXPECT_EQ(sim.control("remove 2"), "OK remove 2");
    EXPECT_EQ(Search(ports[1]).exitCode, kNoModule);
    ExpectFreshModule(ports[0]);

    EXPECT_EQ(sim.control("remove all"), "OK remove all");
    EXPECT_EQ(Search(ports[0]).exitCode, kNoModule);
    EXPECT_EQ(sim.swapModules(), (QStringList{"OK insert 1", "OK insert 2"}));
    ExpectFreshModule(ports[0]);
    ExpectFreshModule(ports[1]);

    for (const char* bad : {"insert 3", "insert 0", "eject 1", "insert", "remove 1 2"})
        EXPECT_TRUE(sim.control(bad).startsWith(QStringLiteral("ERROR ") + bad + ": ")) << bad;
}

}  // namespace

namespace {

// A module at another command speed is found at that speed; contacts that
// drop out leave the socket silent for their time, then the same module
// (its new firmware kept) answers again; wrong lines are answered so.
TEST_F(SimSockets, AModuleAtAnotherSpeedAndContactsThatDropOut) {
    SimProcess sim;
    const QString port = sim.start({"--absent", "--control", fifo()});
    ASSERT_FALSE(port.isEmpty());
    EXPECT_EQ(sim.control("insert 1 38400"), "OK insert 1 38400");
    const ProgramRun found = Search(port);
    EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_TRUE(found.out.contains("Speed  : 38400")) << found.out.join('\n').toStdString();
    ExpectUpdated(port);

    EXPECT_EQ(sim.control("drop 1 0.2"), "OK drop 1 0.2");
    QThread::msleep(300);
    // Back, powered up again: the same module with its new firmware.
    const ProgramRun back = Search(port);
    EXPECT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_TRUE(back.out.contains("Speed  : 38400")) << back.out.join('\n').toStdString();
    EXPECT_TRUE(back.out.contains("ROM Version : Ver 1.09 ")) << back.out.join('\n').toStdString();

    // A module whose contacts are open is still in its socket; taken out,
    // the next one is a fresh one at the configured speed.
    EXPECT_EQ(sim.control("drop 1 30"), "OK drop 1 30");
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    EXPECT_EQ(sim.control("remove 1"), "OK remove 1");
    EXPECT_EQ(sim.control("insert 1"), "OK insert 1");
    ExpectFreshModule(port);

    for (const char* wrong : {"drop 1", "insert 1 12", "drop 1 -3", "insert 1 2 3"})
        EXPECT_TRUE(sim.control(wrong).startsWith(QStringLiteral("ERROR ") + wrong)) << wrong;
}

}  // namespace
