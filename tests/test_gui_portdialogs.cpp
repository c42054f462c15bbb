// The serial link's dialogs offscreen: the start-up port dialog and its
// rewrite-mode dialog (where they open, long port paths), the search's wait
// dialog (it cannot be closed, boxes come above it), and the COM-port
// service command against pseudo-terminals.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include "gui/Forms.h"
#include "gui/UpdateWindow.h"
#include "reader/Discovery.h"
#include "gui/PortDialogs.h"
#include "platform/PortNames.h"
#include "tests/support/gui/GuiDriver.h"

using namespace qm9;
using namespace qm9::gui;
using qm9::test::Click;
using qm9::test::OperatorScript;

namespace {

const QString kCaption = QStringLiteral("シリアルポートのオープン");
// StartUpModel never supplies this title, so a dialog that shows it has switched to it itself
// after rewrite mode was set. Clearing the mode has to bring kCaption back.
const QString kRewriteCaption = QStringLiteral("シリアルポートのオープン［再書込みモード］");

// Builds the model that the tests hand to Fill, RunOpenComDialog or choosePort. A negative
// selected means no port is chosen and leaves shownPort at its default; any other value must be a
// valid index into ports.
PortDialogModel StartUpModel(QStringList ports, int selected) {
    PortDialogModel m;
    m.caption = kCaption;
    m.ports = std::move(ports);
    m.selected = selected;
    // Reads m.ports because the parameter has already been moved from. The guard keeps -1, which
    // goes with an empty list, from being used as an index.
    if (selected >= 0) m.shownPort = m.ports[selected];
    m.writeSpeeds = {"9600bps", "19.2kbps", "38.4kbps", "115.2kbps"};
    // Index 3 is "115.2kbps", the text the write speed box must show once it is made visible.
    m.writeSpeedIndex = 3;
    m.comSpeedIndex = 1;
    return m;
}

// ---- OpenPortDialog --------------------------------------------------------

TEST(OpenComDialog, FilledFromTheSearchAndReadBack) {
    bool rewrite = false;
    OpenPortDialog dlg(&rewrite);
    // Text order compares character by character, so COM3, COM10, COM1 becomes COM1, COM10, COM3.
    // COM10, at index 1 in the model, also ends up on row 1 of the sorted list.
    dlg.Fill(StartUpModel({"COM3", "COM10", "COM1"}, 1));
    EXPECT_EQ(dlg.windowTitle(), kCaption);
    // The dialog is never shown in this test, so isVisible would be false for every widget.
    // isVisibleTo tells instead whether the widget would appear once the dialog is shown.
    EXPECT_FALSE(dlg.RGComSpeed->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.CB_WrSpeed->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.StaticText1->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.STComPort->text(), "COM10");
    // The list box is sorted as text; the selection follows its item.
    ASSERT_EQ(dlg.LBComPort->count(), 3);
    EXPECT_EQ(dlg.LBComPort->item(0)->text(), "COM1");
    EXPECT_EQ(dlg.LBComPort->item(1)->text(), "COM10");
    EXPECT_EQ(dlg.LBComPort->currentRow(), 1);

    // A click on COM3 shows it above the list.
    dlg.LBComPort->setCurrentRow(2);
    dlg.showSelectedPort();
    EXPECT_EQ(dlg.STComPort->text(), "COM3");

    // A fresh model makes sure the values come from the dialog and not from the input. The ports
    // return in the list's sorted order, and selected counts in that order: 2 is COM3 here, though
    // COM3 was handed in at index 0.
    PortDialogModel back;
    dlg.ReadBack(back);
    EXPECT_EQ(back.ports, (QStringList{"COM1", "COM10", "COM3"}));
    EXPECT_EQ(back.selected, 2);
    EXPECT_EQ(back.shownPort, "COM3");
    EXPECT_EQ(back.writeSpeedIndex, 3);
    EXPECT_EQ(back.comSpeedIndex, 1);
    EXPECT_FALSE(back.autoCheck);
    EXPECT_TRUE(back.autoCheckEnabled);
}

// The dialog says what キャンセル does: at start-up it ends the program;
// reopened from the menu it leaves the port as it was.
TEST(OpenComDialog, SaysWhatCancelDoes) {
    for (const bool atStartUp : {true, false}) {
        QString note;
        // The driver answers the modal dialog in place of an operator, so RunOpenComDialog returns
        // without waiting for input. It holds a reference to note, a local of this loop pass, so
        // the previous driver has to be put back before the pass ends.
        const auto previous = SetModalDriver([&note](QDialog& d) {
            // A missing or hidden label leaves note empty, and the check for the "キャンセル: " prefix
            // then fails.
            if (auto* label = d.findChild<QLabel*>("STCancelNote"); label && label->isVisibleTo(&d)) note = label->text();
            return Click(d, "CancelBtn");
        });
        PortDialogModel model = StartUpModel({"COM1"}, 0);
        EXPECT_FALSE(RunOpenComDialog(model, nullptr, nullptr, atStartUp));
        SetModalDriver(previous);
        EXPECT_TRUE(note.startsWith("キャンセル: ")) << note.toStdString();
        // In the window's language (Japanese here; English has its translation).
        EXPECT_EQ(note.contains("プログラムを終了します"), atStartUp) << note.toStdString();
        EXPECT_EQ(note.contains("ポートはそのままです"), !atStartUp) << note.toStdString();
    }
}

TEST(OpenComDialog, EmptyListKeepsTheDesignText) {
    OpenPortDialog dlg(nullptr);
    PortDialogModel model = StartUpModel({}, -1);
    dlg.Fill(model);
    // With no port to show, Fill leaves the label's built-in text alone. ReadBack copies the label
    // into shownPort, so a filled shownPort does not prove that a port was chosen; selected, which
    // stays -1, does.
    EXPECT_EQ(dlg.STComPort->text(), "COM11");
    dlg.ReadBack(model);
    EXPECT_EQ(model.selected, -1);
    EXPECT_EQ(model.shownPort, "COM11");
}

TEST(OpenComDialog, CtrlDoubleClickTogglesTheWriteSpeed) {
    OpenPortDialog dlg(nullptr);
    dlg.Fill(StartUpModel({"COM1", "COM2"}, 0));
    // Each call also checks that the caption and the speed box are shown or hidden together, so
    // neither can be toggled alone.
    auto speedShown = [&] {
        EXPECT_EQ(dlg.StaticText1->isVisibleTo(&dlg), dlg.CB_WrSpeed->isVisibleTo(&dlg));
        return dlg.CB_WrSpeed->isVisibleTo(&dlg);
    };
    // Item views receive their mouse events through the viewport, so the double-click goes there
    // and not to the list box. Without Ctrl it must leave the speed hidden.
    qm9::test::DoubleClick(dlg.LBComPort->viewport());
    EXPECT_FALSE(speedShown());
    qm9::test::DoubleClick(dlg.LBComPort->viewport(), Qt::ControlModifier);
    EXPECT_TRUE(speedShown());
    EXPECT_EQ(dlg.CB_WrSpeed->currentText(), "115.2kbps");
    // On the dialog itself as well; a second one hides them again.
    qm9::test::DoubleClick(&dlg, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(speedShown());
    // A double-click does not confirm the dialog.
    EXPECT_EQ(dlg.result(), 0);
}

// The Ctrl+double-click that shows the write speed, made on the chosen port
// as an operator makes it: its Ctrl+click would clear the selection, and Open
// would then search another port than the one shown above the list.
TEST(OpenComDialog, CtrlDoubleClickKeepsTheChosenPort) {
    OpenPortDialog dlg(nullptr);
    dlg.Fill(StartUpModel({"COM1", "COM2", "COM3"}, 1));
    // The dialog is never shown here, so it is given a size before the list is asked where its
    // item lies.
    dlg.resize(dlg.sizeHint());
    QWidget* list = dlg.LBComPort->viewport();
    const QPointF at = dlg.LBComPort->visualItemRect(dlg.LBComPort->item(1)).center();
    // This is the order in which Qt delivers a double-click: the second press arrives as
    // MouseButtonDblClick instead of another MouseButtonPress. The first press and release matter
    // here, because they are the Ctrl+click that could deselect COM2.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        // The held buttons describe the state after the event, so a release of the left button
        // reports none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, list->mapToGlobal(at), Qt::LeftButton, held, Qt::ControlModifier);
        QApplication::sendEvent(list, &event);
    }
    EXPECT_TRUE(dlg.CB_WrSpeed->isVisibleTo(&dlg));
    PortDialogModel back;
    dlg.ReadBack(back);
    EXPECT_EQ(back.shownPort, "COM2");
    EXPECT_EQ(back.selected, 1);
}

TEST(OpenComDialog, RewriteModeDialogSetsAndClearsRewriteMode) {
    OperatorScript op;
    bool rewrite = false;
    OpenPortDialog dlg(&rewrite);
    dlg.Fill(StartUpModel({"COM1"}, 0));
    // Ticked beforehand so that the later check can see rewrite mode take the tick away.
    dlg.CBAutoCheck->setChecked(true);

    bool shownTicked = false;
    // Runs the rewrite-mode dialog once: notes how its box was ticked on opening, sets it to tick
    // and leaves through the given button. The handler stays registered in op after this lambda
    // returns, so tick and button are captured by value; only shownTicked, which outlives the
    // calls, is taken by reference.
    auto answer = [&](bool tick, const char* button) {
        op.on("ConfErrDlg", [&shownTicked, tick, button](QDialog& d) {
            auto* box = d.findChild<QCheckBox*>("CBReWrite");
            shownTicked = box->isChecked();
            box->setChecked(tick);
            return Click(d, button);
        });
        // The click returns only after the nested dialog has been answered, so shownTicked and
        // rewrite can be checked right after it.
        dlg.MnBtErr->click();
    };

    answer(true, "OKBtn");
    EXPECT_FALSE(shownTicked);
    EXPECT_TRUE(rewrite);
    // Setting rewrite mode both unticks the automatic check and disables it, so the two cannot be
    // on together.
    EXPECT_FALSE(dlg.CBAutoCheck->isChecked());
    EXPECT_FALSE(dlg.CBAutoCheck->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), kRewriteCaption);

    // Cancelled: nothing changes.
    answer(false, "CancelBtn");
    // The box opens ticked because it is filled from the rewrite flag, which the first round set.
    EXPECT_TRUE(shownTicked);
    EXPECT_TRUE(rewrite);
    EXPECT_FALSE(dlg.CBAutoCheck->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), kRewriteCaption);

    answer(false, "OKBtn");
    // Still ticked: the untick made in the cancelled round was not kept.
    EXPECT_TRUE(shownTicked);
    EXPECT_FALSE(rewrite);
    // Leaving rewrite mode enables the automatic check again but does not restore the tick it had
    // before.
    EXPECT_FALSE(dlg.CBAutoCheck->isChecked());
    EXPECT_TRUE(dlg.CBAutoCheck->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), kCaption);
    EXPECT_EQ(op.dialogs, (QStringList{"ConfErrDlg", "ConfErrDlg", "ConfErrDlg"}));
}

TEST(OpenComDialog, RewriteModeDialogTexts) {
    RewriteModeDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), "書き込みエラー時の設定");
    EXPECT_EQ(dlg.CBReWrite->text(), "再書き込みを行う");
    EXPECT_EQ(dlg.OKBtn->text(), "設定");
    EXPECT_EQ(dlg.CancelBtn->text(), "キャンセル");
    const QStringList lines = dlg.Memo1->toPlainText().split('\n');
    // Stops the test on a wrong line count, since the checks below index into the list.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[1], "　・上のチェックボックスにチェックをいれる");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[6], "　・上のチェックボックスにチェックをいれない");
}

TEST(OpenComDialog, PortCheckButtonExplainsWhereSerialPortsAre) {
    OperatorScript op;
    OpenPortDialog dlg(nullptr);
    dlg.Button1->click();
    ChangePortDialog set;
    set.BTCheckPort->click();
    // One box comes from each dialog's button. The count must hold before boxes[0], the start-up
    // dialog's text, is read.
    ASSERT_EQ(op.boxes.size(), 2);
    EXPECT_TRUE(op.boxes[0].contains("dialout"));
    EXPECT_TRUE(op.boxes[0].contains("/dev/ttyUSB0"));
}

TEST(OpenComDialog, LongPortPathsAreElidedInTheMiddle) {
    const QString longPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    OpenPortDialog dlg(nullptr);
    dlg.Fill(StartUpModel({"COM1", longPath}, 1));
    ChangePortDialog set;
    set.TiePorts({"COM1", longPath}, longPath);
    SearchWaitDialog wait;
    wait.Label1->setText("Check PORT:" + longPath + " 19.2kbps");
    dlg.show();
    set.show();
    // Lets the pending show and layout events run, so that the widgets have their final widths
    // before the elided texts are read.
    qm9::test::Pump();

    // Labels and the combo box keep the whole text and draw its two ends.
    auto elided = [&](const QString& full, const QString& shown) {
        EXPECT_NE(shown, full);
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        // For the long path the two ends are "/dev/ser" and "port0"; for the wait dialog's label
        // they are "Check PO" and "2kbps". The port number and the speed therefore stay readable.
        EXPECT_EQ(shown.left(8), full.left(8));
        EXPECT_EQ(shown.right(5), full.right(5));
    };
    // shownText is reached through ElidedLabel, so the cast also proves which kind of label the
    // form created. text keeps the full path, while shownText is what gets drawn.
    auto* port = dynamic_cast<ElidedLabel*>(dlg.STComPort);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->text(), longPath);
    elided(longPath, port->shownText());
    auto* label = dynamic_cast<ElidedLabel*>(wait.Label1);
    ASSERT_NE(label, nullptr);
    elided(label->text(), label->shownText());
    auto* combo = dynamic_cast<ElidedComboBox*>(set.ComComboBox1);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), longPath);
    elided(longPath, combo->shownText());
    // The list's items fit its width (the view elides them), no sideways scrolling.
    const int row = dlg.LBComPort->currentRow();
    EXPECT_EQ(dlg.LBComPort->item(row)->text(), longPath);
    EXPECT_LE(dlg.LBComPort->visualItemRect(dlg.LBComPort->item(row)).width(), dlg.LBComPort->viewport()->width());
    EXPECT_EQ(dlg.LBComPort->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(dlg.LBComPort->horizontalScrollBar()->maximum(), 0);
    // Short names are shown as they are.
    port->setText("COM1");
    EXPECT_EQ(port->shownText(), "COM1");
}

// ---- through the main window -------------------------------------------------

class PortDialogsOfTheWindow : public ::testing::Test {
protected:
    // Prepares each test's own port folder first and the window after it, so the window never runs
    // with the user's runtime folder.
    void SetUp() override {
        // Simulator links are looked for in a folder of this test's own.
        ASSERT_TRUE(runtime_.isValid());
        previousRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        // The folder must exist before Publish can create links in it.
        QDir().mkpath(SimulatorPortFolder());
        form = std::make_unique<UpdateWindow>();
        // Some tests show the window; this keeps its start-up sequence from running then and
        // opening dialogs the test has not scripted.
        form->setStartUpOnFirstShow(false);
    }
    // The window goes first, so it no longer uses a port when the pseudo-terminals' master ends
    // are closed. The environment is restored last; the temporary folder itself is removed when
    // the fixture is destroyed.
    void TearDown() override {
        form.reset();
        for (int fd : masters_) ::close(fd);
        qputenv("XDG_RUNTIME_DIR", previousRuntime_);
    }

    // A pseudo-terminal published as a simulator port; returns the link.
    QString PublishPty(const QString& name) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        // The slave side can be opened only after grantpt and unlockpt, so both come before the
        // link is published.
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        // The master end stays open until TearDown, because the slave is usable as a port only as
        // long as its master exists.
        masters_.push_back(master);
        // ptsname may return a static buffer that the next call overwrites, so the name is copied
        // into a QString at once.
        return Publish(name, QString::fromLocal8Bit(::ptsname(master)));
    }
    // Makes a symbolic link in the simulator folder. The target need not be a terminal, which lets
    // a test list a port that fails to open.
    QString Publish(const QString& name, const QString& target) {
        const QString link = QDir(SimulatorPortFolder()).filePath(name);
        EXPECT_TRUE(QFile::link(target, link));
        return link;
    }
    // Empty parts are skipped so that an empty memo gives an empty list, not a list with one empty
    // string; the line counts rely on this.
    QStringList Log() const { return form->SPTMemo->toPlainText().split('\n', Qt::SkipEmptyParts); }

    OperatorScript op;
    std::unique_ptr<UpdateWindow> form;

private:
    QTemporaryDir runtime_;
    QByteArray previousRuntime_;
    std::vector<int> masters_;
};

TEST_F(PortDialogsOfTheWindow, ChoosePortRunsTheDialogAndItsRewriteMode) {
    // Clicking MnBtErr opens the rewrite-mode dialog inside this handler. The ConfErrDlg handler
    // answers it, and only then is OK clicked here, so both handlers must be registered before
    // choosePort runs.
    op.on("OpenCom1Dlg", [](QDialog& d) {
        d.findChild<QPushButton*>("MnBtErr")->click();
        return Click(d, "OKBtn");
    });
    op.on("ConfErrDlg", [](QDialog& d) {
        d.findChild<QCheckBox*>("CBReWrite")->setChecked(true);
        return Click(d, "OKBtn");
    });
    PortDialogModel model = StartUpModel({"COM1", "COM2"}, 1);
    EXPECT_TRUE(form->choosePort(model));
    // The dialog's rewrite flag has to reach the session, while the new title and the disabled
    // automatic check come back through the model.
    EXPECT_TRUE(form->core().session().InRewriteMode());
    EXPECT_EQ(model.caption, kRewriteCaption);
    EXPECT_EQ(model.selected, 1);
    EXPECT_FALSE(model.autoCheckEnabled);

    op.on("OpenCom1Dlg", [](QDialog& d) { return Click(d, "CancelBtn"); });
    EXPECT_FALSE(form->choosePort(model));
}

TEST_F(PortDialogsOfTheWindow, PortDialogsOpenCentredOnTheMainWindow) {
    form->show();
    QRect seen;
    // Takes the geometry while the dialog is still open, before Cancel closes it. pos counts the
    // window frame, so the size has to include the frame as well.
    auto record = [&seen](QDialog& d) {
        seen = QRect(d.pos(), FrameSize(&d, d.parentWidget()));
        return Click(d, "CancelBtn");
    };
    op.on("OpenCom1Dlg", record);
    op.on("PortSetDlg", record);
    for (const QPoint& at : {QPoint(0, 0), QPoint(200, 150), QPoint(290, 400)}) {
        form->move(at);
        qm9::test::Pump();
        const QRect main = form->frameGeometry();
        PortDialogModel model = StartUpModel({"COM1"}, 0);
        // Cleared before each dialog, so one that does not open cannot pass with the rectangle of
        // the one before.
        seen = {};
        form->choosePort(model);
        // The distance adds both axes, so a centre may be off by one pixel in x and one in y, as
        // happens when odd sizes are halved.
        EXPECT_LE((seen.center() - main.center()).manhattanLength(), 2) << "window at " << at.x() << "," << at.y();
        seen = {};
        form->findChild<QAction*>("MnSetCOMPort")->trigger();
        EXPECT_LE((seen.center() - main.center()).manhattanLength(), 2) << "window at " << at.x() << "," << at.y();
    }
    // Two dialogs at each of the three window positions.
    EXPECT_EQ(op.dialogs.size(), 6);
}

TEST_F(PortDialogsOfTheWindow, SearchWaitDialogStaysOnTopWhileASearchRuns) {
    form->show();
    form->beginSearchWait("しばらくお待ちください", "------- Check QM9 R/W ----------");
    auto* wait = form->findChild<QDialog*>("Guage1Dlg");
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_TRUE(wait->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(wait->windowFlags() & Qt::WindowCloseButtonHint);
    // Neither a close request (✕, Alt+F4) nor Esc ends it.
    EXPECT_FALSE(wait->close());
    // By default a QDialog rejects itself on Esc, which would hide it in the middle of the search.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(wait, &esc);
    EXPECT_TRUE(wait->isVisible());
    // A port's message box meanwhile comes above it; after the search, boxes
    // belong to the main window again.
    form->showError("COM7 を開けません");
    form->showMessage("x");
    // Both the error and the message must be parented to the wait dialog. With the main window as
    // parent they could open underneath it, since it stays on top.
    ASSERT_EQ(op.boxParents, (QStringList{"Guage1Dlg", "Guage1Dlg"}));
    EXPECT_EQ(op.boxOnTop, (QList<bool>{true, true}));
    EXPECT_EQ(wait->windowTitle(), "しばらくお待ちください");
    EXPECT_FALSE(wait->findChild<QPushButton*>("Button1")->isVisible());
    EXPECT_FALSE(wait->findChild<QProgressBar*>("ProgressBar1")->isVisible());
    form->setSearchWaitLabel("Check PORT:3 19.2kbps");
    EXPECT_EQ(wait->findChild<QLabel*>("Label1")->text(), "Check PORT:3 19.2kbps");
    form->endSearchWait();
    // The dialog is no longer a child of the window once endSearchWait returns, so the wait
    // pointer must not be used from here on.
    EXPECT_EQ(form->findChild<QDialog*>("Guage1Dlg"), nullptr);
    form->showError("y");
    EXPECT_EQ(op.boxParents.last(), "RXProgAppForm");
    EXPECT_FALSE(op.boxOnTop.last());
}

TEST_F(PortDialogsOfTheWindow, ComPortCommandReopensOnTheChosenPort) {
    form->core().options().showDebug = 1;
    const QString good = PublishPty("sim-a");
    // /dev/null exists and can be listed, but it is not a terminal, so opening it as a serial port
    // fails.
    const QString dead = Publish("sim-b", "/dev/null");
    // Picks a port in the dialog as an operator would and confirms it. The handler remains in op
    // after the call, so it keeps its own copy of the port name.
    auto choose = [&](const QString& port) {
        op.on("PortSetDlg", [port](QDialog& d) {
            auto* box = d.findChild<QComboBox*>("ComComboBox1");
            // findText gives -1 for a port that is not listed, which would leave the box without a
            // selection.
            box->setCurrentIndex(box->findText(port));
            return Click(d, "OKBtn");
        });
        form->findChild<QAction*>("MnSetCOMPort")->trigger();
    };
    auto& core = form->core();
    auto& c = core.session();

    choose(good);
    EXPECT_EQ(Log(), QStringList{"Open " + good + " : OK"});
    EXPECT_TRUE(c.link.Line->isOpen());
    EXPECT_EQ(core.settings().port, good);
    // The core's settings and the link's own copy must agree after a change, and also after a
    // failed one, as the port checks further down show.
    EXPECT_EQ(c.link.Settings, core.settings());

    // The port in use: no reopening, no line.
    op.on("PortSetDlg", [&](QDialog& d) {
        // The dialog must open with the current port already selected, so a plain OK asks for no
        // change.
        EXPECT_EQ(d.findChild<QComboBox*>("ComComboBox1")->currentText(), good);
        return Click(d, "OKBtn");
    });
    form->findChild<QAction*>("MnSetCOMPort")->trigger();
    EXPECT_EQ(Log().size(), 1);

    // A port that cannot be opened: the box, the NG line, settings kept.
    const QString before = core.settings().port;
    choose(dead);
    EXPECT_EQ(op.boxes.size(), 1);
    EXPECT_EQ(Log().last(), "Open " + dead + " : NG");
    // A failed open must not store the new port: both copies of the settings still name the good
    // one.
    EXPECT_EQ(core.settings().port, before);
    EXPECT_EQ(c.link.Settings.port, before);

    // Cancelled: nothing.
    op.on("PortSetDlg", [](QDialog& d) { return Click(d, "CancelBtn"); });
    form->findChild<QAction*>("MnSetCOMPort")->trigger();
    // Still the one OK line and the one NG line; cancelling adds none.
    EXPECT_EQ(Log().size(), 2);
    // One dialog each for the good port, the unchanged port, the dead port and the cancelled
    // round.
    EXPECT_EQ(op.dialogs.size(), 4);
}

TEST_F(PortDialogsOfTheWindow, ComPortCommandWithoutAListedPortChangesNothing) {
    // The same setting as in the test that expects "Open" lines, so an empty log here means that
    // no port was tried.
    form->core().options().showDebug = 1;
    op.on("PortSetDlg", [](QDialog& d) {
        // COM1 (the controller's port) is not among this machine's ports.
        EXPECT_EQ(d.findChild<QComboBox*>("ComComboBox1")->currentText(), "");
        // OK is clicked with nothing selected. The command must then return without opening a
        // port, logging a line or showing a box.
        return Click(d, "OKBtn");
    });
    form->findChild<QAction*>("MnSetCOMPort")->trigger();
    EXPECT_EQ(op.dialogs, QStringList{"PortSetDlg"});
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_TRUE(op.boxes.isEmpty());
}

}  // namespace
