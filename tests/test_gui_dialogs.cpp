// The settings dialog's round trip through the main window, the progress
// dialog of an update (its place on the screen, refused close requests, the
// verdict waiting for the operator) and the about box, offscreen.

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "gui/AboutDialog.h"
#include "gui/UpdateProgressDialog.h"
#include "gui/Forms.h"
#include "gui/UpdateWindow.h"
#include "gui/UpdateSettingsDialog.h"
#include "tests/support/gui/GuiDriver.h"

using namespace qm9;
using namespace qm9::gui;
using qm9::test::Click;
using qm9::test::OperatorScript;

namespace {

// Types `text` into a numeric edit as the operator would.
void Type(QDoubleSpinBox* edit, const QString& text) {
    edit->findChild<QLineEdit*>()->setText(text);
    // Parses the text into the box's value and rewrites it in the box's own format, which is why
    // 12.5 typed into the frequency reads back as 12.50.
    edit->interpretText();
}

// Gives each test its own main window and reaches the settings dialog only through the window's
// menu action, so the global ConfigDlg, the stored settings and the session's copies are checked
// along the path the program uses.
class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<UpdateWindow>();
        form->setStartUpOnFirstShow(false);
    }
    // Opens "環境設定..." and lets `operate` work the dialog; OK when it
    // returns true, キャンセル otherwise.
    void Open(const std::function<bool(UpdateSettingsDialog&)>& operate) {
        // The handler goes in before the trigger because the dialog opens, is worked and closes
        // all within trigger(). For that span the reference to operate stays valid.
        op.on("ConfigDlg", [&operate](QDialog& d) {
            auto& dlg = static_cast<UpdateSettingsDialog&>(d);
            // The cast above is unchecked; this comparison ties the scripted dialog to the one the
            // program's global points to.
            EXPECT_EQ(ConfigDlg, &dlg);
            return Click(d, operate(dlg) ? "OKBtn" : "CancelBtn");
        });
        form->findChild<QAction*>("MnSetConfig")->trigger();
        // The global has to be null again after OK as well as after cancel, since it marks whether
        // a dialog exists.
        EXPECT_EQ(ConfigDlg, nullptr);
    }
    AppCore& core() { return form->core(); }
    ModuleSession& controller() { return form->core().session(); }

    // Declared before form and so destroyed after it: the script outlives the window whose dialogs
    // it answers.
    OperatorScript op;
    std::unique_ptr<UpdateWindow> form;
};

TEST_F(SettingsDialog, ShowsTheDefaultsAfterStartUp) {
    Open([](UpdateSettingsDialog& d) {
        EXPECT_EQ(d.windowTitle(), "環境設定");
        EXPECT_EQ(d.PageControl1->currentIndex(), 0);
        EXPECT_EQ(d.PageControl1->tabText(0), "マイコン設定");
        EXPECT_EQ(d.PageControl1->tabText(1), "プログラム設定");
        EXPECT_EQ(d.RGProgSpeed->itemIndex(), 4);
        EXPECT_EQ(d.CBSelCPU->currentText(), "RX231");
        EXPECT_EQ(d.CBRomSize->currentText(), "256K");
        EXPECT_EQ(d.CBRomSize->count(), 19);
        EXPECT_EQ(d.EdFreq->text(), "13.56");
        EXPECT_EQ(d.EdTeibai1->text(), "4");
        EXPECT_EQ(d.EdTeibai2->text(), "2");
        EXPECT_EQ(d.EdSpeed->text(), "115200");
        EXPECT_EQ(d.EdResTime->text(), "1000");
        for (QCheckBox* box : {d.CBDispDebugInfo, d.CBDispTxInfo, d.CBDispRecInfo, d.CBInit, d.CBInitScanMode})
            EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
        // Cancel, so that looking at the defaults stores nothing.
        return false;
    });
}

TEST_F(SettingsDialog, OkWithoutChangesKeepsValuesAndRefreshesTheController) {
    // Copies, not references: the comparison after OK needs the values from before it.
    const UpdateSettings settings = core().settings();
    const UpdateOptions options = core().options();
    // The target moved.
    controller().boot.UserAreaStart = 0;
    Open([](UpdateSettingsDialog&) { return true; });
    EXPECT_EQ(core().settings(), settings);
    EXPECT_EQ(core().options(), options);
    EXPECT_EQ(controller().link.Settings, settings);
    // OK has to recompute the start address even when no field changed. The default size of 256K
    // is 0x40000 bytes, and 0x100000000 - 0x40000 = 0xFFFC0000, so the area reaches up to the end
    // of the 32-bit address space.
    EXPECT_EQ(controller().boot.UserAreaStart, 0xFFFC0000u);
}

TEST_F(SettingsDialog, TargetMapping) {
    struct Case {
        const char* typed;  // text of CBSelCPU on OK
        int stored;
        const char* shownAgain;
    };
    // A name outside the known ones is not refused: RX999 ends as 5 and comes back as RX231. The
    // cases run in one window, so each starts from what the one before it stored.
    const Case cases[] = {{"RX630", 6, "RX630"}, {"RX63T", 7, "RX63T"}, {"RX231", 5, "RX231"}, {"RX999", 5, "RX231"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Open([&](UpdateSettingsDialog& d) {
            // setEditText changes the text but not the current index, so the stored number has to
            // be derived from the text.
            d.CBSelCPU->setEditText(QString::fromLatin1(c.typed));
            return true;
        });
        EXPECT_EQ(core().settings().cpuType, c.stored);
        EXPECT_EQ(controller().link.Settings.cpuType, c.stored);
        // The second opening fills the dialog from the stored number, which checks the mapping in
        // the other direction.
        Open([&](UpdateSettingsDialog& d) {
            EXPECT_EQ(d.CBSelCPU->currentText(), QString::fromLatin1(c.shownAgain));
            return false;
        });
    }
}

TEST_F(SettingsDialog, ValuesAreTruncatedAsStored) {
    struct Case {
        const char* edit;
        const char* typed;
        int32_t (*read)(const AppCore&);
        int32_t expected;
    };
    // Out-of-range input wraps and fractions are cut toward zero, with no error shown. The clock
    // ratios keep 8 bits: 260 - 256 = 4, and -1 becomes 255. The speed keeps 32 bits: 4294967297
    // is 2^32 + 1 and becomes 1. -1500.9 becomes -1500, not -1501. The braces in int32_t{...}
    // allow only a widening conversion, so the read itself cannot cut anything off.
    const Case cases[] = {
        {"EdTeibai1", "2.9", [](const AppCore& a) { return int32_t{a.settings().clockRatio1}; }, 2},
        {"EdTeibai1", "260", [](const AppCore& a) { return int32_t{a.settings().clockRatio1}; }, 4},
        {"EdTeibai2", "-1", [](const AppCore& a) { return int32_t{a.settings().clockRatio2}; }, 255},
        {"EdSpeed", "57600.7", [](const AppCore& a) { return a.settings().bootSpeed; }, 57600},
        {"EdSpeed", "4294967297", [](const AppCore& a) { return a.settings().bootSpeed; }, 1},
        {"EdResTime", "-1500.9", [](const AppCore& a) { return a.options().restartWaitMs; }, -1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
        Open([&](UpdateSettingsDialog& d) {
            Type(d.findChild<QDoubleSpinBox*>(c.edit), QString::fromLatin1(c.typed));
            return true;
        });
        EXPECT_EQ(c.read(core()), c.expected);
    }
    // The session holds its own copy of the settings, and each OK has to bring it up to date.
    EXPECT_EQ(controller().link.Settings, core().settings());
}

TEST_F(SettingsDialog, FrequencyKeepsTwoDecimals) {
    Open([](UpdateSettingsDialog& d) {
        Type(d.EdFreq, "12.5");
        EXPECT_EQ(d.EdFreq->text(), "12.50");
        return true;
    });
    EXPECT_FLOAT_EQ(core().settings().inputClockMhz, 12.5f);
}

TEST_F(SettingsDialog, CheckBoxesSpeedAndRomSize) {
    Open([](UpdateSettingsDialog& d) {
        d.RGProgSpeed->setItemIndex(3);
        d.CBDispDebugInfo->setChecked(true);
        d.CBDispTxInfo->setChecked(true);
        d.CBInitScanMode->setChecked(true);
        d.CBRomSize->setCurrentIndex(14);
        return true;
    });
    const auto& o = core().options();
    EXPECT_EQ(core().settings().writeSpeedIndex, 3);
    // Comparing whole arrays also proves that the two boxes left alone stayed 0. The outer
    // parentheses are needed because the macro would otherwise split its arguments at the commas
    // inside the braces.
    EXPECT_EQ((std::array{o.showDebug, o.showSent, o.showReceived, o.initialiseEeprom, o.initialiseScanMode}),
              (std::array{1, 1, 0, 0, 1}));
    // The controller shows transmitted bytes at once.
    EXPECT_EQ(controller().link.ShowDebug, 1);
    EXPECT_EQ(controller().link.ShowSent, 1);
    EXPECT_EQ(controller().link.ShowReceived, 0);
    EXPECT_EQ(core().settings().romSizeIndex, 14);
    // 0x100000000 - 0xFFF80000 = 0x80000, or 512 KB: twice the default area, so the start moves
    // down by 0x40000.
    EXPECT_EQ(controller().boot.UserAreaStart, 0xFFF80000u);

    // A ROM size typed that is no item.
    Open([](UpdateSettingsDialog& d) {
        d.CBRomSize->setEditText("3K");
        return true;
    });
    // Text that matches no item is stored as index -1, so code that reads romSizeIndex has to
    // expect a negative value.
    EXPECT_EQ(core().settings().romSizeIndex, -1);
}

TEST_F(SettingsDialog, CancelChangesNothing) {
    const UpdateSettings settings = core().settings();
    const UpdateOptions options = core().options();
    const uint32_t start = controller().boot.UserAreaStart;
    Open([](UpdateSettingsDialog& d) {
        // Index 18 is the last of the 19 sizes, far from the default, so a change that leaked
        // through would move the start address.
        d.CBRomSize->setCurrentIndex(18);
        d.CBSelCPU->setCurrentIndex(0);
        d.CBDispDebugInfo->setChecked(true);
        Type(d.EdSpeed, "9600");
        return false;
    });
    EXPECT_EQ(core().settings(), settings);
    EXPECT_EQ(core().options(), options);
    EXPECT_EQ(controller().link.Settings, settings);
    EXPECT_EQ(controller().boot.UserAreaStart, start);
    EXPECT_EQ(controller().link.ShowDebug, 0);
}

// ---- progress dialog and about box ------------------------------------------

TEST(ProgressDialog, StaysOnTopAndShowsTheResult) {
    UpdateWindow form;
    form.setStartUpOnFirstShow(false);
    auto dialog = form.createProgressDialog();
    // The returned handle offers only the operations of a progress dialog; the global gives access
    // to the widgets behind it. It is valid only while the handle lives.
    UpdateProgressDialog* dlg = Confirm1Dlg;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle(), "マイコンへの書き込み");
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg->size(), QSize(313, 190));
    EXPECT_EQ(dlg->OKBtn->text(), "確認");

    form.setMainEnabled(false);
    dialog->showModeless();
    dialog->setEnabled(false);
    dialog->setSubline("書き込み中は、電源を切らないでください");
    dialog->setHeadline("書き込み開始...");
    dialog->setHeadlineSize(72);
    dialog->setHeadlineColour(ProgressDialog::Colour::Red);
    // The text changes after size and colour, and both have to survive that, as the checks on
    // Label1 show.
    dialog->setHeadline("NG");
    // Enabled again while the main window still is disabled, then closed.
    dialog->setEnabled(true);
    dialog->setOkEnabled(true);
    // Qt lets a window be enabled while its parent is disabled, unlike an ordinary child widget.
    // The operator could not press OKBtn otherwise.
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_TRUE(dlg->OKBtn->isEnabled());
    EXPECT_EQ(dlg->Label1->font().pointSize(), 72);
    EXPECT_EQ(dlg->Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(dlg->Label2->text(), "書き込み中は、電源を切らないでください");
    // The program's own way to close the dialog works without OKBtn, while close requests from
    // outside are refused.
    dialog->closeDialog();
    EXPECT_FALSE(dlg->isVisible());
    dialog.reset();
    // Destroying the handle clears the global, so no pointer to a deleted dialog is left behind.
    EXPECT_EQ(Confirm1Dlg, nullptr);
}

TEST(ProgressDialog, OnlyOkClosesIt) {
    OperatorScript op;
    UpdateWindow form;
    form.setStartUpOnFirstShow(false);
    form.show();
    auto dialog = form.createProgressDialog();
    UpdateProgressDialog* dlg = Confirm1Dlg;
    dialog->setOkEnabled(false);
    dialog->setEnabled(false);
    dialog->showModeless();
    // The window's close box or Alt+F4 (both a close request) and Esc,
    // in the middle of a write.
    EXPECT_FALSE(dlg->close());
    // QDialog runs reject() for Esc. The direct call reaches it even though the dialog is disabled
    // here and Qt drops key events sent to a disabled widget.
    dlg->reject();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dlg, &esc);
    EXPECT_TRUE(dlg->isVisible());

    // The verdict: the dialog waits, modal to the program, with OKBtn on;
    // a close request still does nothing, only OKBtn acknowledges it.
    dialog->setEnabled(true);
    dialog->setOkEnabled(true);
    // Shows that the handler ran at all; if it did not, the checks inside it would be skipped
    // without a failure.
    bool waited = false;
    op.on("Confirm1Dlg", [&](QDialog& d) {
        waited = true;
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.isModal());
        // The dialog was shown modeless, so it is waitForAcknowledgement that makes it block the
        // rest of the program.
        EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(d.isEnabled());
        EXPECT_TRUE(dlg->OKBtn->isEnabled());
        EXPECT_FALSE(d.close());
        EXPECT_TRUE(d.isVisible());
        return Click(d, "OKBtn");
    });
    dialog->waitForAcknowledgement();
    EXPECT_TRUE(waited);
    dialog->closeDialog();
    EXPECT_FALSE(dlg->isVisible());
}

TEST(ProgressDialog, TheVerdictStaysUntilOkIsPressed) {
    // No script: the real dialog and its own event loop.
    UpdateWindow form;
    form.setStartUpOnFirstShow(false);
    form.show();
    auto dialog = form.createProgressDialog();
    UpdateProgressDialog* dlg = Confirm1Dlg;
    dialog->showModeless();
    dialog->setHeadline("OK");
    dialog->setOkEnabled(true);
    int polls = 0;
    QWidget* modal = nullptr;
    // The operator looks a few times, then presses 確認.
    QTimer timer;
    // The timer can fire only while an event loop runs, so these ticks happen inside
    // waitForAcknowledgement. The modal widget is noted here because it is no longer modal once
    // the wait has returned.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        modal = QApplication::activeModalWidget();
        EXPECT_TRUE(dlg->isVisible());
        if (++polls == 3) dlg->OKBtn->click();
    });
    timer.start(5);
    dialog->waitForAcknowledgement();
    timer.stop();
    // The third tick clicks OKBtn and ends the loop, so no fourth tick follows and the wait did
    // not return early.
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(modal, dlg);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
}

TEST(ProgressDialog, PlacedWhereItHidesNeitherTitleNorGauge) {
    // Screens, main windows (with frames) and the strip of the main window
    // that stays in view: its top 120 pixels.
    const QSize frame(320, 220);
    struct Case {
        const char* where;
        QRect screen;
        QRect main;
        // Top left corner of the dialog's frame. Where it is centred, x comes from
        // QRect::center(), which rounds down: a window from 140 to 659 has its centre at 399, and
        // 399 - 160 = 239.
        QPoint expected;
        bool stripInView;
    };
    // Beside the window the gap is 8 pixels: 700 + 520 + 8 = 1228. At the right edge 1928 + 320
    // passes 1920, so the left side is taken: 1400 - 8 - 320 = 1072. A window too low is met by
    // moving up: 1080 - 220 = 860.
    const Case cases[] = {
        {"room on the right", {0, 0, 1920, 1080}, {700, 300, 520, 400}, {1228, 300}, true},
        {"main window at the right edge", {0, 0, 1920, 1080}, {1400, 300, 520, 400}, {1072, 300}, true},
        {"beside, moved up to stay on the screen", {0, 0, 1920, 1080}, {700, 950, 520, 400}, {1228, 860}, true},
        {"no room beside: below title and gauge", {0, 0, 800, 800}, {140, 100, 520, 400}, {239, 228}, true},
        {"no room below either: above the window", {0, 0, 800, 800}, {140, 480, 520, 400}, {239, 252}, true},
        {"second screen to the right", {1920, 0, 1280, 1024}, {1950, 100, 520, 400}, {2478, 100}, true},
        {"no room at all: below the strip as far as the screen allows", {0, 0, 600, 300}, {40, 40, 520, 360},
         {139, 80}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const QRect keep(c.main.topLeft(), QSize(c.main.width(), 120));
        // Without room beside, the dialog goes under the strip: 100 + 120 + 8 = 228. If it would
        // end below the screen, as 608 + 220 does at 800, it goes above: 480 - 8 - 220 = 252. With
        // neither possible, y is held at 300 - 220 = 80 and the strip is partly covered.
        const QPoint at = ProgressDialogPlace(c.screen, c.main, keep, frame);
        EXPECT_EQ(at, c.expected);
        // Staying on the screen comes before keeping the strip free, so this holds in the last
        // case too.
        EXPECT_TRUE(c.screen.contains(QRect(at, frame)));
        EXPECT_EQ(!QRect(at, frame).intersects(keep), c.stripInView);
    }
}

TEST(ProgressDialog, OnTheScreenItLeavesTitleAndGaugeInView) {
    UpdateWindow form;
    form.setStartUpOnFirstShow(false);
    form.show();
    for (const QPoint& at : {QPoint(0, 0), QPoint(150, 40), QPoint(300, 400)}) {
        form.move(at);
        // Lets the move take effect first, since the dialog's place is worked out from where the
        // window stands.
        qm9::test::Pump();
        auto dialog = form.createProgressDialog();
        UpdateProgressDialog* dlg = Confirm1Dlg;
        dialog->showModeless();
        qm9::test::Pump();
        const QRect shown = dlg->frameGeometry();
        for (const QWidget* w : std::initializer_list<const QWidget*>{form.CGauge1, form.STTitle, form.TB_Write}) {
            // A widget's position is relative to its parent, so it is mapped to the screen before
            // it is compared with the dialog's frame.
            const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
            EXPECT_FALSE(shown.intersects(global)) << w->objectName().toStdString() << " with the window at "
                                                   << at.x() << "," << at.y();
        }
        EXPECT_TRUE(dlg->screen()->availableGeometry().contains(shown));
        dialog->closeDialog();
    }
}

TEST(AboutBox, VersionLine) {
    AboutDialog box;
    EXPECT_EQ(box.windowTitle(), "ﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(box.ProductName->text(), "QM9ファームウェアアップデートツール");
    EXPECT_EQ(box.Version->text(), "QM9Update   Version 1.0.9.1");
    // The box is never shown, so isVisible() would be false for each of its labels; isVisibleTo
    // tells whether this one would appear with the box.
    EXPECT_FALSE(box.Comments->isVisibleTo(&box));
    EXPECT_TRUE(box.OKButton->isDefault());
    // Without a product version only the prefix remains.
    EXPECT_EQ(VersionLine(QString()), "QM9Update   Version ");
}

}  // namespace
