// The station window at the edges a shift meets: stopping and closing while
// slots write, verdicts that stay until they are seen, the unit a tile
// reports on, modules left in across Stop/Start, modules at another speed,
// and the recovery a tile offers. Offscreen, over the in-process sockets,
// on the virtual clock.

#include <QDialog>
#include <QStatusBar>

#include "tests/support/gui/StationFixture.h"

using namespace qm9;
using namespace qm9::test;

namespace {

sim::SimConfig Failing() {
    sim::SimConfig c = TestSimConfig();
    c.faults.refuseProgramBlock = 5;  // refused mid-write: no firmware left
    return c;
}

sim::SimConfig Reporting(const char* version) {
    sim::SimConfig c = TestSimConfig();
    c.romVersionBefore = version;
    return c;
}

struct StopCase {
    const char* name;
    bool closing;          // the window's close button, else Stop
    const char* answer;    // the button of the question
    const char* result;    // the writing slot's record; null: none yet
    bool ends;             // the run ends (and the window closes when closing)
};

class StationStop : public Station, public ::testing::WithParamInterface<StopCase> {};

}  // namespace

// Stop and close ask while a slot writes. The default lets the running
// update finish and takes no further module; cutting it short is its own
// answer and leaves today's recovery advice.
TEST_P(StationStop, AsksWhileASlotWrites) {
    const StopCase& c = GetParam();
    Open(2);
    sockets[0]->holdAt(200);
    sockets[0]->putIn();
    Expect(0, "updating");
    ASSERT_TRUE(WaitFor([&] { return sockets[0]->holding(); }));
    AnswerStop(c.answer);
    if (c.closing)
        window->close();
    else
        window->StopButton->click();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("Slot A is writing")) << questions[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    // A module put in now is not taken once the station stops.
    sockets[1]->putIn();
    sockets[0]->release();
    if (!c.ends) {
        Expect(0, kVerdict, "OK");
        Expect(1, kVerdict, "OK");
        EXPECT_TRUE(window->running());
        return;
    }
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_EQ(window->isVisible(), !c.closing);
    const auto units = Records();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]["slot"].toString(), "A");
    EXPECT_EQ(units[0]["result"].toString(), c.result);
    if (QLatin1String(c.result) == QLatin1String("INTERRUPTED")) {
        EXPECT_EQ(Text(0, "SlotVerdict"), "NG");
        EXPECT_TRUE(Text(0, "SlotAdvice").contains("no firmware")) << Text(0, "SlotAdvice").toStdString();
    } else {
        EXPECT_EQ(Text(0, "SlotVerdict"), "OK");
    }
    EXPECT_TRUE(Text(1, "SlotVerdict").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StationStop,
    ::testing::Values(StopCase{"StopFinishes", false, "FinishBtn", "OK", true},
                      StopCase{"StopCutsShort", false, "CutShortBtn", "INTERRUPTED", true},
                      StopCase{"StopKeepsRunning", false, "KeepRunningBtn", nullptr, false},
                      StopCase{"CloseFinishes", true, "FinishBtn", "OK", true},
                      StopCase{"CloseCutsShort", true, "CutShortBtn", "INTERRUPTED", true},
                      StopCase{"CloseKeepsRunning", true, "KeepRunningBtn", nullptr, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(Station, StopWhileFinishingCutsShortOnlyWhenAskedAgain) {
    Open(1);
    sockets[0]->holdAt(200);
    sockets[0]->putIn();
    ASSERT_TRUE(WaitFor([&] { return sockets[0]->holding(); }));
    AnswerStop("FinishBtn");
    window->StopButton->click();
    EXPECT_TRUE(window->RunState->text().contains("Stop again to cut it short")) << window->RunState->text().toStdString();
    EXPECT_TRUE(window->StopButton->isEnabled());
    AnswerStop("CutShortBtn");
    window->StopButton->click();
    EXPECT_EQ(questions.size(), 2);
    sockets[0]->release();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    const auto units = Records();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]["result"].toString(), "INTERRUPTED");
}

TEST_F(Station, StopWithNoSlotWritingAsksNothing) {
    Open(2);
    Expect(0, kWaiting);
    window->StopButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_TRUE(op.dialogs.isEmpty());
    // Nobody polls the slots now.
    EXPECT_EQ(Text(0, "SlotState"), "stopped: Start watches this slot");
}

// An NG stays on its tile until 確認: a port that comes back, Stop and
// Start leave it; after 確認 the slot, which cannot hear a module left
// without firmware, asks for it to be taken out.
TEST_F(Station, AnNgStaysUntilAcknowledged) {
    Open(1);
    sockets[0]->putIn(Failing());
    Expect(0, kVerdict, "NG");
    const QString advice = Text(0, "SlotAdvice");
    sockets[0]->plugged = false;
    Expect(0, "verdict (port missing)", "NG");
    sockets[0]->plugged = true;
    LetTimePass(5000);
    EXPECT_TRUE(StateIs(0, kVerdict)) << Text(0, "SlotState").toStdString();
    EXPECT_EQ(Text(0, "SlotVerdict"), "NG");
    window->StopButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    window->StartButton->click();
    LetTimePass(5000);
    EXPECT_EQ(Text(0, "SlotVerdict"), "NG");
    EXPECT_EQ(Text(0, "SlotAdvice"), advice);
    Part<QPushButton>(0, "SlotAck")->click();
    Expect(0, kTakeOut);
    EXPECT_TRUE(Text(0, "SlotVerdict").isEmpty());
    EXPECT_EQ(Records().size(), 1u);
    // The next module is updated as usual.
    sockets[0]->putIn();
    Expect(0, kVerdict, "OK");
}

TEST_F(Station, StartWithoutAutomaticModeLeavesAnUnseenNgAlone) {
    Open(3, false);  // slot C stays empty: its NOT_FOUND holds nothing up
    EXPECT_EQ(Text(0, "SlotState"), "Start updates the module in this slot");
    sockets[0]->putIn(Failing());
    sockets[1]->putIn();
    window->StartButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    ASSERT_EQ(Text(0, "SlotVerdict"), "NG");
    const QString advice = Text(0, "SlotAdvice");
    // The next tray: slot B is written again, slot A keeps its NG.
    sockets[1]->putIn();
    window->StartButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_EQ(Text(0, "SlotVerdict"), "NG");
    EXPECT_EQ(Text(0, "SlotAdvice"), advice);
    EXPECT_TRUE(window->statusBar()->currentMessage().endsWith("until Confirm: A"))
        << window->statusBar()->currentMessage().toStdString();
    QStringList slotNames;
    for (const QJsonObject& r : Records()) slotNames << r["slot"].toString();
    slotNames.sort();
    EXPECT_EQ(slotNames, (QStringList{"A", "B", "B", "C", "C"}));
    // Seen: the slot is written again at the next Start.
    Part<QPushButton>(0, "SlotAck")->click();
    EXPECT_EQ(Text(0, "SlotState"), "Start updates the module in this slot");
    sockets[0]->putIn();
    window->StartButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK");
}

// The tile names the unit it reports on; an ID scanned meanwhile is the
// next module's. Taking the module out clears what the tile knew of it.
TEST_F(Station, ATileNamesItsOwnUnitApartFromTheNext) {
    Open(1);
    Scan(0, "A1003");
    sockets[0]->holdAt(100);
    sockets[0]->putIn();
    ASSERT_TRUE(WaitFor([&] { return sockets[0]->holding(); }));
    test::Pump();
    EXPECT_EQ(Text(0, "SlotUnitId"), "unit ID: A1003");
    EXPECT_TRUE(Text(0, "SlotNextUnitId").isEmpty());
    Scan(0, "A1004");
    EXPECT_EQ(Text(0, "SlotUnitId"), "unit ID: A1003");
    EXPECT_EQ(Text(0, "SlotNextUnitId"), "next unit ID: A1004");
    sockets[0]->release();
    Expect(0, kVerdict, "OK");
    EXPECT_EQ(Text(0, "SlotUnitId"), "unit ID: A1003");
    EXPECT_EQ(Text(0, "SlotNextUnitId"), "next unit ID: A1004");
    EXPECT_FALSE(Text(0, "SlotVersions").isEmpty());
    sockets[0]->takeOut();
    Expect(0, kWaiting);
    for (const char* part : {"SlotVersions", "SlotSeconds", "SlotUnitId", "SlotVerdict"})
        EXPECT_TRUE(Text(0, part).isEmpty()) << part << ": " << Text(0, part).toStdString();
    EXPECT_TRUE(Part<QPlainTextEdit>(0, "SlotLog")->toPlainText().isEmpty());
    EXPECT_EQ(Text(0, "SlotNextUnitId"), "next unit ID: A1004");
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]["unit_id"].toString(), "A1003");
}

// The command a tile offers recovers the same unit: its station and its ID.
TEST_F(Station, TheRecoveryCommandNamesTheStationAndTheUnit) {
    Open(1);
    Scan(0, "U-7");
    sockets[0]->putIn(Failing());
    Expect(0, kVerdict, "NG");
    const QString advice = Text(0, "SlotAdvice");
    EXPECT_TRUE(advice.contains("--rewrite")) << advice.toStdString();
    EXPECT_TRUE(advice.contains("--station line-1")) << advice.toStdString();
    EXPECT_TRUE(advice.contains("--unit-id " + terminals[0]->path() + "=U-7")) << advice.toStdString();
    EXPECT_TRUE(advice.contains("--record")) << advice.toStdString();
}

// Started in automatic mode with modules in: one that already reports the
// expected version is not written, and its SKIPPED is recorded.
TEST_F(Station, AModuleWithTheExpectedVersionIsSkipped) {
    configure = [this](StationConfig& c) {
        c.expectVersion = QStringLiteral("1.09");
        sockets[0]->putIn(Reporting("Ver 1.09 "));
        sockets[1]->putIn();
    };
    Open(2);
    Expect(0, kVerdict, "SKIPPED");
    Expect(1, kVerdict, "OK");
    LetTimePass(5000);
    QStringList results;
    for (const QJsonObject& r : Records()) results << r["slot"].toString() + "=" + r["result"].toString();
    results.sort();
    EXPECT_EQ(results, (QStringList{"A=SKIPPED", "B=OK"}));
    EXPECT_TRUE(window->ExpectLabel->text().contains("1.09"));
}

// Stop, then Start, with the updated modules left in: nothing is written
// again, and an ID scanned for the next module stays.
TEST_F(Station, ModulesLeftInAcrossStopAndStartAreNotWrittenAgain) {
    Open(2);
    sockets[0]->putIn();
    sockets[1]->putIn();
    Expect(0, kVerdict, "OK");
    Expect(1, kVerdict, "OK");
    Scan(0, "N-1");
    window->StopButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    window->StartButton->click();
    LetTimePass();
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(window->OkCount->text(), "OK 2");
    EXPECT_EQ(Text(0, "SlotNextUnitId"), "next unit ID: N-1");
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK");
    // Taken out and another put in: that one is written, with the ID.
    sockets[0]->takeOut();
    Expect(0, kWaiting);
    sockets[0]->putIn();
    Expect(0, kVerdict, "OK");
    ASSERT_EQ(Records().size(), 3u);
    EXPECT_EQ(Records()[2]["unit_id"].toString(), "N-1");
}

// A module whose firmware speaks at 38400 bps is updated at that speed,
// by Start and by automatic mode.
TEST_F(Station, AModuleAtAnotherSpeedIsUpdated) {
    sim::SimConfig fast = TestSimConfig();
    fast.commandBps = 38400;
    Open(1, false);
    sockets[0]->putIn(fast);
    window->StartButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK") << Text(0, "SlotCause").toStdString();
}

// The header counts the shift as the report does: a unit that failed and
// then passed under its ID is no first pass, a unit cut short is no NG,
// and a restart the same day goes on from the station's own records.
TEST_F(Station, TheCountersAreTheShiftsTally) {
    Open(1);
    Scan(0, "T-1");
    sockets[0]->putIn(Failing());
    Expect(0, kVerdict, "NG");
    EXPECT_EQ(window->NgCount->text(), "NG 1");
    Part<QPushButton>(0, "SlotAck")->click();
    Scan(0, "T-1");
    sockets[0]->putIn();  // the same unit again, power-cycled
    Expect(0, kVerdict, "OK");
    EXPECT_EQ(window->OkCount->text(), "OK 1");
    EXPECT_EQ(window->NgCount->text(), "NG 0");
    EXPECT_EQ(window->YieldLabel->text(), "first-pass yield 0.0%");
    // Cut short: counted apart, not as NG.
    sockets[0]->takeOut();
    Expect(0, kWaiting);
    sockets[0]->holdAt(100);
    sockets[0]->putIn();
    ASSERT_TRUE(WaitFor([&] { return sockets[0]->holding(); }));
    AnswerStop("CutShortBtn");
    window->StopButton->click();
    sockets[0]->release();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_EQ(window->NgCount->text(), "NG 0");
    EXPECT_EQ(window->ApartCount->text(), "interrupted 1");
    // The program again, the same day: the counters go on.
    Reopen();
    ASSERT_TRUE(WaitFor([&] { return window->OkCount->text() == "OK 1"; }));
    EXPECT_EQ(window->NgCount->text(), "NG 0");
    EXPECT_EQ(window->YieldLabel->text(), "first-pass yield 0.0%");
    EXPECT_EQ(window->ApartCount->text(), "interrupted 1");
}

// A module left without firmware is written again in its socket, as the
// same unit, once the operator has power-cycled it: no second program.
TEST_F(Station, AModuleLeftWithoutFirmwareIsRewrittenInPlace) {
    Open(1, false);
    Scan(0, "R-1");
    sockets[0]->putIn(Failing());
    window->StartButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    ASSERT_EQ(Text(0, "SlotVerdict"), "NG");
    auto* rewrite = Part<QPushButton>(0, "SlotRewrite");
    ASSERT_TRUE(rewrite->isVisible());
    sockets[0]->powerCycle();
    rewrite->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK") << Text(0, "SlotCause").toStdString();
    EXPECT_EQ(Text(0, "SlotUnitId"), "unit ID: R-1");
    EXPECT_FALSE(rewrite->isVisible());
    const auto units = Records();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1]["mode"].toString(), "rewrite");
    EXPECT_EQ(units[1]["unit_id"].toString(), "R-1");
    EXPECT_EQ(window->OkCount->text(), "OK 1");
    EXPECT_EQ(window->NgCount->text(), "NG 0");
}

// Automatic mode notices a module at another speed and writes it there.
TEST_F(Station, AutomaticModeUpdatesAModuleAtAnotherSpeed) {
    sim::SimConfig fast = TestSimConfig();
    fast.commandBps = 38400;
    Open(1);
    sockets[0]->putIn(fast);
    Expect(0, kVerdict, "OK");
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0]["reader_bps"].toInt(), 38400);
}

// A module pulled in the middle of its write stopped answering: the tile
// says so, not that the module refused the write.
TEST_F(Station, AModulePulledMidWriteStoppedAnswering) {
    Open(1);
    sockets[0]->holdAt(100);
    sockets[0]->putIn();
    ASSERT_TRUE(WaitFor([&] { return sockets[0]->holding(); }));
    sockets[0]->takeOut();
    sockets[0]->release();
    Expect(0, kVerdict, "NG");
    const QString cause = Text(0, "SlotCause");
    EXPECT_TRUE(cause.contains("stopped answering during the write")) << cause.toStdString();
    EXPECT_FALSE(cause.contains("refused")) << cause.toStdString();
}

// While the station watches, the tile's rewrite goes to the slot's watch;
// the rewritten module is then the one the slot remembers (not written a
// third time after Stop/Start).
TEST_F(Station, AWatchedSlotRewritesItsModuleInPlace) {
    Open(1);
    Scan(0, "W-1");
    sockets[0]->putIn(Failing());
    Expect(0, kVerdict, "NG");
    auto* rewrite = Part<QPushButton>(0, "SlotRewrite");
    ASSERT_TRUE(rewrite->isVisible());
    EXPECT_TRUE(Text(0, "SlotAdvice").contains("rewrite in place")) << Text(0, "SlotAdvice").toStdString();
    EXPECT_FALSE(Text(0, "SlotAdvice").contains("Ctrl+C")) << Text(0, "SlotAdvice").toStdString();
    sockets[0]->powerCycle();
    rewrite->click();
    Expect(0, kVerdict, "OK");
    EXPECT_EQ(Text(0, "SlotUnitId"), "unit ID: W-1");
    window->StopButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    window->StartButton->click();
    LetTimePass(5000);
    const auto units = Records();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1]["mode"].toString(), "rewrite");
    EXPECT_EQ(units[1]["unit_id"].toString(), "W-1");
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK");
}

// Acknowledged while the station was stopped: the next Start does not
// bring the verdict back.
TEST_F(Station, AVerdictAcknowledgedWhileStoppedStaysSeen) {
    Open(1);
    sockets[0]->putIn();
    Expect(0, kVerdict, "OK");
    window->StopButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    Part<QPushButton>(0, "SlotAck")->click();
    EXPECT_TRUE(Text(0, "SlotVerdict").isEmpty());
    window->StartButton->click();
    Expect(0, kTakeOut);
    EXPECT_TRUE(Text(0, "SlotVerdict").isEmpty());
    sockets[0]->takeOut();
    Expect(0, kWaiting);
    EXPECT_EQ(Records().size(), 1u);
}

// A scanned ID is shown as text, never as markup; one the records could not
// keep (a control character, too long) is refused at the field.
TEST_F(Station, ScannedIdsAreTextAndBadOnesAreRefusedAtTheField) {
    Open(1);
    Scan(0, "<i>X</i>");
    EXPECT_EQ(Text(0, "SlotNextUnitId"), "next unit ID: <i>X</i>");
    EXPECT_EQ(Part<QLabel>(0, "SlotNextUnitId")->textFormat(), Qt::PlainText);
    for (const QString& bad : {QStringLiteral("A\x1b[31m1"), QString(65, QLatin1Char('7'))}) {
        Scan(0, bad);
        EXPECT_TRUE(Text(0, "SlotNextUnitId").startsWith("not a unit ID")) << Text(0, "SlotNextUnitId").toStdString();
    }
}
