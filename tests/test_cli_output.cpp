// qm9cli's own output pieces: the progress line that must fit its terminal
// and the recovery command lines an operator copies into a shell.

#include <gtest/gtest.h>

#include "cli/CliView.h"
#include "cli/Common.h"
#include "station/Recovery.h"

using namespace qm9;
using namespace qm9::cli;

namespace {

int Columns(const QString& text) {
    int width = 0;
    for (const QChar ch : text) width += ch.unicode() >= 0x3000 ? 2 : 1;
    return width;
}

TEST(ProgressLine, NeverWiderThanItsTerminal) {
    const QString titles[] = {QStringLiteral("ライト"), QStringLiteral("ベリファイ"), QStringLiteral("イレース")};
    for (int columns : {20, 30, 40, 41, 60, 80, 132, 300}) {
        for (const QString& title : titles) {
            for (int percent : {0, 7, 50, 100}) {
                const QString line = ProgressLine(title, percent, 262144LL * percent / 100, 262144, 11234.5, columns);
                EXPECT_LE(Columns(line), columns - 1) << columns << " " << line.toStdString();
                EXPECT_TRUE(line.contains(QStringLiteral("%1%").arg(percent))) << line.toStdString();
                EXPECT_TRUE(line.startsWith(title)) << line.toStdString();
            }
        }
    }
}

TEST(ProgressLine, DropsDetailsBeforeTheBar) {
    const QString wide = ProgressLine(QStringLiteral("ライト"), 50, 131072, 262144, 11234.5, 120);
    EXPECT_TRUE(wide.contains("131072/262144 bytes")) << wide.toStdString();
    EXPECT_TRUE(wide.contains("11.2 kB/s"));
    EXPECT_TRUE(wide.contains("[####"));
    const QString narrow = ProgressLine(QStringLiteral("ライト"), 50, 131072, 262144, 11234.5, 40);
    EXPECT_FALSE(narrow.contains("bytes")) << narrow.toStdString();
    EXPECT_TRUE(narrow.contains("[#")) << narrow.toStdString();
}

TEST(RecoveryCommand, RepeatsTheGivenOptionsForAShell) {
    const QStringList given{"--port", "/dev/ttyUSB0", "--image", "my fw.mot", "--init", "--simulate", "--rewrite",
                            "--reader-bps", "115200", "--keys", "/etc/qm9/keys's.conf"};
    EXPECT_EQ(UpdateCommandLine("qm9cli", given, "/dev/ttyUSB0", true).toStdString(),
              "qm9cli update --rewrite --port /dev/ttyUSB0 --image 'my fw.mot' --init --reader-bps 115200 "
              "--keys '/etc/qm9/keys'\\''s.conf'");
    EXPECT_EQ(UpdateCommandLine("qm9cli", {"--port=/dev/ttyS1", "--direct"}, "/dev/ttyS1", false).toStdString(),
              "qm9cli update --port /dev/ttyS1 --direct");
}

// A lane's command names that lane's port and nothing that chooses others:
// following it must never rewrite a whole tray or start a simulator.
TEST(RecoveryCommand, NamesOnlyTheLanesPort) {
    QCommandLineParser parser;
    parser.addOptions({{"port", "", "port"},
                       {"all", ""},
                       {"simulate", ""},
                       {"rewrite", ""},
                       {"init", ""},
                       {"image", "", "file"},
                       {"retries", "", "n"}});
    const struct {
        QStringList given;  // after "qm9cli update"
        const char* port;
        bool rewrite;
        const char* command;
    } cases[] = {
        {{"--all", "--image", "a.mot"}, "/dev/ttyUSB3", true, "qm9cli update --rewrite --port /dev/ttyUSB3 --image a.mot"},
        {{"--port", "/dev/ttyUSB0", "--all", "--init"}, "/dev/ttyUSB5", false, "qm9cli update --port /dev/ttyUSB5 --init"},
        {{"--port", "/dev/ttyUSB0", "--port=/dev/ttyUSB1", "-port", "/dev/ttyUSB2", "-all"}, "/dev/ttyUSB1", true,
         "qm9cli update --rewrite --port /dev/ttyUSB1"},
        // --simulate's count is no option's value; an option's value that
        // looks like a count is kept.
        {{"--simulate", "4", "--retries", "4", "--image=my fw.mot"}, "/dev/pts/7", true,
         "qm9cli update --rewrite --port /dev/pts/7 --retries 4 --image 'my fw.mot'"},
        {{"4", "--simulate", "--rewrite", "--", "--all"}, "/dev/pts/7", false, "qm9cli update --port /dev/pts/7"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(ParseOrFail(parser, QStringList{"qm9cli update"} + k.given)) << k.given.join(' ').toStdString();
        EXPECT_EQ(UpdateCommandLine("qm9cli", GivenOptions(parser), k.port, k.rewrite).toStdString(), k.command)
            << k.given.join(' ').toStdString();
    }
    // The same words as given, unparsed.
    EXPECT_EQ(UpdateCommandLine("qm9cli", {"--port", "A", "--all", "--port=B", "--simulate", "-all", "--init"}, "B", false)
                  .toStdString(),
              "qm9cli update --port B --init");
}

TEST(RecoveryCommand, SaysWhatTheModuleHoldsForEachStep) {
    struct Case {
        UpdateStep step;
        const char* holds;  // part of the first line
        const char* next;   // part of the last line
    };
    const Case cases[] = {
        {UpdateStep::Port, "untouched", "update --port P"},
        {UpdateStep::BootSetup, "firmware is untouched", "power-cycle the module, then run: qm9cli update --port P"},
        {UpdateStep::IdCheck, "firmware is untouched", "update --port P"},
        {UpdateStep::Erase, "no firmware", "no firmware — power-cycle the module, then run: qm9cli update --rewrite --port P"},
        {UpdateStep::Write, "no firmware", "update --rewrite --port P"},
        {UpdateStep::Verify, "no firmware", "update --rewrite --port P"},
        {UpdateStep::Restart, "written and verified", "qm9cli search --port P"},
    };
    for (const Case& k : cases) {
        const QStringList lines = StopReport(k.step, false, "qm9cli", {"--port", "P"}, "P");
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines.first().contains(k.holds)) << lines.first().toStdString();
        EXPECT_TRUE(lines.last().contains(k.next)) << lines.last().toStdString();
    }
    // An EEPROM initialisation that was asked for and did not run is named.
    EXPECT_TRUE(StopReport(UpdateStep::Restart, true, "qm9cli", {}, "P").join('\n').contains("--init) did not run"));
    // Settings the initialisation took and the update could not put back:
    // where they are, and the command that restores them (quoted for a shell).
    const QStringList lost = NextSteps(UpdateStep::FactoryData, true, "qm9cli", {}, "P", "/home/o p/b.json");
    ASSERT_EQ(lost.size(), 2);
    EXPECT_TRUE(lost[0].endsWith("EEPROM settings; they are kept in /home/o p/b.json")) << lost[0].toStdString();
    EXPECT_EQ(lost[1], "power-cycle the module, then restore its EEPROM: "
                       "qm9cli service eeprom-restore --from '/home/o p/b.json' --port P");
}

}  // namespace
