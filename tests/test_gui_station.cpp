// The station window, offscreen, each slot joined in process to a socket
// of a fixture that a simulated module is put into and taken out of, on the
// virtual clock: what the tiles show, what the records keep, and that the
// operator's scanner and buttons do only what they say.

#include <QCheckBox>
#include <QDialog>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>

#include "tests/support/gui/StationFixture.h"

using namespace qm9;
using namespace qm9::gui;
using namespace qm9::test;

TEST_F(Station, UpdatesEachModulePutInOnceAndWaitsForTheNext) {
    Open(2);
    Expect(0, kWaiting);
    Expect(1, kWaiting);
    EXPECT_FALSE(window->StartButton->isEnabled());
    EXPECT_TRUE(window->StopButton->isEnabled());

    // Put in: updated at once, the verdict big and blue.
    sockets[0]->putIn();
    Expect(0, kVerdict, "OK");
    EXPECT_EQ(VerdictColour(0), QColor(Qt::blue));
    EXPECT_EQ(Text(0, "SlotVersions"), "Ver 1.08 → Ver 1.09");
    EXPECT_TRUE(Text(0, "SlotAdvice").isEmpty());
    EXPECT_TRUE(StateIs(1, kWaiting));

    // Left in: the verdict stays and the module is not updated again.
    LetTimePass();
    EXPECT_TRUE(StateIs(0, kVerdict));
    EXPECT_EQ(Records().size(), 1u);

    // Taken out: the slot waits for the next one, which is updated too.
    sockets[0]->takeOut();
    Expect(0, kWaiting);
    EXPECT_TRUE(Text(0, "SlotVerdict").isEmpty());
    sockets[0]->putIn();
    sockets[1]->putIn();
    Expect(0, kVerdict, "OK");
    Expect(1, kVerdict, "OK");
    const auto units = Records();
    ASSERT_EQ(units.size(), 3u);
    QStringList slotNames;
    for (const QJsonObject& r : units) {
        EXPECT_EQ(r["result"].toString(), "OK");
        EXPECT_EQ(r["station"].toString(), "line-1");
        slotNames << r["slot"].toString();
    }
    slotNames.sort();
    EXPECT_EQ(slotNames, (QStringList{"A", "A", "B"}));
    EXPECT_EQ(window->OkCount->text(), "OK 3");
    EXPECT_EQ(window->NgCount->text(), "NG 0");
    EXPECT_EQ(window->YieldLabel->text(), "first-pass yield 100.0%");
}

TEST_F(Station, AFailingSlotLeavesTheOthersAlone) {
    Open(3);
    sim::SimConfig failing = test::TestSimConfig();
    failing.faults.refuseProgramBlock = 5;
    sockets[0]->putIn();
    sockets[1]->putIn(failing);
    sockets[2]->putIn();
    Expect(0, kVerdict, "OK");
    Expect(1, kVerdict, "NG");
    Expect(2, kVerdict, "OK");
    EXPECT_EQ(VerdictColour(1), QColor(Qt::red));
    EXPECT_TRUE(Text(1, "SlotCause").startsWith("NG write")) << Text(1, "SlotCause").toStdString();
    // What to do: a command to copy, for this slot's port, in its details.
    EXPECT_TRUE(Text(1, "SlotAdvice").contains(terminals[1]->path())) << Text(1, "SlotAdvice").toStdString();
    EXPECT_EQ(window->OkCount->text(), "OK 2");
    EXPECT_EQ(window->NgCount->text(), "NG 1");
    EXPECT_EQ(window->YieldLabel->text(), "first-pass yield 66.7%");
    // The NG verdict stays until acknowledged: its module may be silent now.
    LetTimePass();
    EXPECT_EQ(Text(1, "SlotVerdict"), "NG");
}

TEST_F(Station, APortMissingComesBack) {
    Open(1);
    sockets[0]->plugged = false;
    Expect(0, "port missing");
    // The status bar says so while it lasts, and no longer.
    const auto status = [&] { return window->statusBar()->currentMessage(); };
    EXPECT_TRUE(WaitFor([&] { return status().contains("1 port missing"); })) << status().toStdString();
    sockets[0]->plugged = true;
    Expect(0, kWaiting);
    EXPECT_TRUE(WaitFor([&] { return !status().contains("missing"); })) << status().toStdString();
    sockets[0]->putIn();
    Expect(0, kVerdict, "OK");
    // Unplugged with its module and plugged in again: the verdict stays
    // and the module is not updated twice.
    sockets[0]->plugged = false;
    Expect(0, "verdict (port missing)", "OK");
    sockets[0]->plugged = true;
    LetTimePass();
    EXPECT_TRUE(StateIs(0, kVerdict));
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK");
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(Station, ScannedIdsGoToTheNextModuleOfTheirSlot) {
    Open(2);
    Expect(0, kWaiting);
    Scan(0, "A100");
    Scan(1, "B200");
    EXPECT_EQ(Text(0, "SlotNextUnitId"), "next unit ID: A100");
    Scan(1, "B201");  // scanned again: the later label counts
    sockets[0]->putIn();
    sockets[1]->putIn();
    Expect(0, kVerdict, "OK");
    Expect(1, kVerdict, "OK");
    EXPECT_EQ(Text(0, "SlotUnitId"), "unit ID: A100");
    EXPECT_TRUE(Text(0, "SlotNextUnitId").isEmpty());
    sockets[0]->takeOut();
    Expect(0, kWaiting);
    sockets[0]->putIn();  // nothing scanned for this one
    Expect(0, kVerdict, "OK");
    QStringList ids;
    for (const QJsonObject& r : Records()) ids << r["slot"].toString() + "=" + r["unit_id"].toString();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"A=", "A=A100", "B=B201"}));
}

TEST_F(Station, EnterInTheScannerFieldAcknowledgesNothing) {
    Open(1);
    sockets[0]->putIn();
    Expect(0, kVerdict, "OK");
    auto* scanner = Part<QLineEdit>(0, "SlotScanner");
    auto* ack = Part<QPushButton>(0, "SlotAck");
    EXPECT_FALSE(ack->isDefault());
    EXPECT_FALSE(ack->autoDefault());
    EXPECT_EQ(ack->focusPolicy(), Qt::NoFocus);
    scanner->setFocus();
    test::PressKey(scanner, Qt::Key_Return);
    test::PressKey(scanner, Qt::Key_Enter);
    test::PressKey(scanner, Qt::Key_Space);
    Scan(0, "C300");
    LetTimePass(5000);
    test::Pump();
    EXPECT_TRUE(StateIs(0, kVerdict));
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK");
    EXPECT_TRUE(window->StopButton->isEnabled());
    // The button itself acknowledges; the module is still in.
    ack->click();
    Expect(0, "take the module out");
    EXPECT_TRUE(Text(0, "SlotVerdict").isEmpty());
    sockets[0]->takeOut();
    Expect(0, kWaiting);
}

TEST_F(Station, StartUpdatesEverySlotOnceWithoutAutomaticMode) {
    Open(2, false);
    EXPECT_TRUE(window->StartButton->isEnabled());
    sockets[0]->putIn();
    Scan(0, "D400");
    test::Pump();
    EXPECT_FALSE(window->running());  // the scanner's Enter starts nothing
    EXPECT_EQ(Text(0, "SlotNextUnitId"), "next unit ID: D400");
    window->StartButton->click();
    ASSERT_TRUE(WaitFor([&] { return !window->running(); }));
    EXPECT_EQ(Text(0, "SlotVerdict"), "OK");
    // An empty socket: NG with what to do, but no unit of the shift.
    EXPECT_EQ(Text(1, "SlotVerdict"), "NG");
    EXPECT_FALSE(Text(1, "SlotAdvice").isEmpty());
    EXPECT_EQ(window->OkCount->text(), "OK 1");
    EXPECT_EQ(window->NgCount->text(), "NG 0");
    const auto units = Records();
    ASSERT_EQ(units.size(), 2u);
    for (const QJsonObject& r : units)
        EXPECT_EQ(r["unit_id"].toString(), r["slot"].toString() == "A" ? "D400" : "");
    EXPECT_TRUE(window->StartButton->isEnabled());
}

TEST_F(Station, TheSettingsDialogRefusesTwoSlotsOnOneDeviceAndSavesTheRest) {
    Open(1, false);
    Terminal other;
    const QString link = scratch.filePath("fixture-left");
    ASSERT_TRUE(QFile::link(other.path(), link));
    auto fill = [](QDialog& d, const QList<StationSlot>& slotList) {
        auto* table = d.findChild<QTableWidget*>("SlotTable");
        table->setRowCount(0);
        for (const StationSlot& s : slotList) {
            const int row = table->rowCount();
            table->insertRow(row);
            table->setItem(row, 0, new QTableWidgetItem(s.name));
            table->setItem(row, 1, new QTableWidgetItem(s.port));
        }
        d.findChild<QLineEdit*>("StationName")->setText("line-2");
        d.findChild<QCheckBox*>("Automatic")->setChecked(true);
        d.findChild<QPlainTextEdit*>("RecordTargets")->setPlainText("units.jsonl\nsqlite:line.db");
        d.findChild<QLineEdit*>("ExpectVersion")->setText("Ver 1.09");
        return test::Click(d, "OKBtn");
    };
    int shown = 0;
    op.on("StationSettingsDlg", [&](QDialog& d) {
        ++shown;
        if (shown == 1) return fill(d, {{"L", other.path()}, {"R", link}});
        return fill(d, {{"L", other.path()}, {"R", terminals[0]->path()}});
    });
    window->SettingsButton->click();
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_TRUE(op.boxes[0].contains("one device")) << op.boxes[0].toStdString();
    // The good one is taken, its tiles shown, and kept in the file.
    EXPECT_EQ(Text(1, "SlotName"), "R");
    const StationConfig saved = StationConfig::Load(scratch.filePath("station.ini"));
    EXPECT_EQ(saved.name, "line-2");
    EXPECT_EQ(saved.slotList, (QList<StationSlot>{{"L", other.path()}, {"R", terminals[0]->path()}}));
    EXPECT_EQ(saved.records, (QStringList{"units.jsonl", "sqlite:line.db"}));
    EXPECT_TRUE(saved.automatic);
    EXPECT_EQ(saved.expectVersion, "Ver 1.09");
    EXPECT_EQ(window->config().slotList, saved.slotList);
    // Given on a command line, two names of one device are refused too.
    StationConfig given;
    given.slotList = SlotsForPorts({other.path(), link});
    EXPECT_TRUE(given.problem().contains("one device"));
    // An expected version without a number would match nothing.
    given.slotList = SlotsForPorts({other.path()});
    given.expectVersion = "latest";
    EXPECT_TRUE(given.problem().contains("version number")) << given.problem().toStdString();
}

// The README's picture: four slots, OK, NG, updating, waiting. With
// $QM9_STATION_SCREENSHOT (the file to write) the modules answer at the
// pace of the hardware, so that the seconds are real.
TEST_F(Station, Picture) {
    const bool forTheReadme = qEnvironmentVariableIsSet("QM9_STATION_SCREENSHOT");
    Open(4, true, forTheReadme);
    window->resize(1280, 640);
    sim::SimConfig good = test::TestSimConfig();
    good.pacing = forTheReadme;
    sim::SimConfig failing = good;
    failing.faults.refuseProgramBlock = 300;
    Scan(0, "QM9-000123");
    sockets[0]->putIn(good);
    sockets[1]->putIn(failing);
    sockets[2]->holdAt(450);
    sockets[2]->putIn(good);
    Scan(3, "QM9-000126");
    Expect(0, kVerdict, "OK");
    Expect(1, kVerdict, "NG");
    ASSERT_TRUE(WaitFor([&] { return sockets[2]->holding(); }));
    ASSERT_TRUE(WaitFor([&] { return Part<QProgressBar>(2, "SlotGauge")->value() > 0; }));
    test::Pump();
    const QString target = forTheReadme ? qEnvironmentVariable("QM9_STATION_SCREENSHOT") : scratch.filePath("station.png");
    EXPECT_TRUE(window->grab().save(target, "PNG"));
}
