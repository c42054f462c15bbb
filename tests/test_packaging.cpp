// What the Debian package adds around the programs and what the programs
// decide of it: qm9cli's bash completion, run by bash against the built
// qm9cli (its commands, options and service items come from the program).

#include <gtest/gtest.h>

#include <QDir>
#include <QProcessEnvironment>

#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9::test;

namespace {

// The candidates bash's completion offers for the last of `words`, as after
// a Tab on `qm9cli ...` in an interactive shell.
QStringList Complete(const QStringList& words) {
    const QString script = QStringLiteral(
        "source \"$QM9_COMPLETION\"\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "_qm9cli\n"
        "for c in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$c\"; done\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", BinaryDir() + ":" + env.value("PATH"));
    env.insert("QM9_COMPLETION", QDir(SourceDir()).filePath("packaging/qm9cli.bash"));
    const ProgramRun run = RunCommand("bash", QStringList{"-c", script, "bash"} + words, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return run.out;
}

}  // namespace

TEST(Completion, OffersCommandsOptionsValuesAndServiceItemsFromTheProgram) {
    const struct {
        QStringList words;
        QStringList expected;  // exactly these, in any order
    } cases[] = {
        {{"qm9cli", "upd"}, {"update"}},
        {{"qm9cli", ""}, {"help", "image", "records", "report", "search", "service", "update", "--help", "--version"}},
        {{"qm9cli", "update", "--sim"}, {"--simulate"}},
        {{"qm9cli", "search", "--a"}, {"--all"}},
        {{"qm9cli", "update", "--target", "rx6"}, {"rx630", "rx63t"}},
        {{"qm9cli", "update", "--port", "/dev/qm9-no-such-"}, {}},
        {{"qm9cli", "service", "rom"}, {"rom-version"}},
        {{"qm9cli", "service", "--port", "/dev/ttyUSB0", "eeprom-re"}, {"eeprom-restore"}},
        {{"qm9cli", "records", ""}, {"init", "sync", "spools", "export", "import"}},
        {{"qm9cli", "records", "--csv", "ex"}, {"export"}},
        {{"qm9cli", "records", "spools", ""}, {}},
        {{"qm9cli", "help", "rep"}, {"report"}},
        {{"qm9cli", "report", "--h"}, {"--help", "--html"}},
        {{"qm9cli", "report", "x", "--result", "N"}, {"NG", "NOT_FOUND"}},
        {{"qm9cli", "update", "--reader-bps", "1"}, {"19200", "115200"}},
        {{"qm9cli", "update", "--boot-bps", "5"}, {"500000"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.words.join(' ').toStdString());
        QStringList got = Complete(k.words);
        QStringList expected = k.expected;
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected);
    }
}

TEST(Completion, EveryServiceItemTheCommandLineRunsAndNoOther) {
    // The items of `qm9cli service --list`, less the desktop program's
    // dialogs, which the command line cannot run.
    const ProgramRun list = RunProgram("qm9cli", {"service", "--list"});
    ASSERT_EQ(list.exitCode, 0);
    QStringList runnable;
    for (const QString& line : list.out)
        if (!line.contains("desktop program only")) runnable << line.section(' ', 0, 0);
    ASSERT_GT(runnable.size(), 10);
    ASSERT_LT(runnable.size(), list.out.size());
    QStringList got = Complete({"qm9cli", "service", ""});
    got.sort();
    runnable.sort();
    EXPECT_EQ(got, runnable);
}

TEST(Completion, PortsAreTheSerialDevicesAndTheRunningSimulators) {
    // A simulator publishes its port in the runtime folder; --port offers it.
    const PrivateRuntimeFolder runtime;
    ASSERT_TRUE(QDir(runtime.path()).mkpath("qm9sim"));
    const QString link = runtime.path() + "/qm9sim/bench-1";
    SimProcess sim;
    ASSERT_FALSE(sim.start({"--link", link}).isEmpty());
    EXPECT_EQ(Complete({"qm9cli", "update", "--port", runtime.path() + "/qm9sim/b"}), QStringList{link});
    EXPECT_TRUE(Complete({"qm9cli", "search", "--port", ""}).contains(link));
    sim.stop();
    EXPECT_FALSE(Complete({"qm9cli", "search", "--port", ""}).contains(link));
}
