// The main window offscreen: menus, captions, hidden service menus, the log
// panel's line rule and its read-only state, the keys check at start-up,
// the update gate through every path, a failed update's verdict, dropped
// files, and closing.

#include <gtest/gtest.h>

#include <cmath>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include "gui/UpdateProgressDialog.h"
#include "gui/Forms.h"
#include "gui/UpdateWindow.h"
#include "reader/Discovery.h"
#include "settings/DeploymentKeys.h"
#include "tests/support/TestPaths.h"
#include "tests/support/gui/GuiDriver.h"

using qm9::gui::UpdateWindow;
using qm9::test::OperatorScript;

namespace {

const QString kDesignCaption = QStringLiteral("QM9 ファームウェアアップデート");
const QString kNotFound = QStringLiteral("R/Wモジュールが見つかりませんでした。");

QStringList Lines(const QPlainTextEdit* memo) {
    QStringList out;
    if (memo->document()->isEmpty() && memo->document()->blockCount() == 1) return out;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) out << b.text();
    return out;
}

// A menu's items as text: "name:caption", "-" for a separator, ">caption[n]"
// for a submenu of n items.
QStringList Outline(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << QStringLiteral(">%1[%2]").arg(a->text()).arg(a->menu()->actions().size());
        else
            out << a->objectName() + QLatin1Char(':') + a->text();
    }
    return out;
}

// A file of `dir` holding `content`; its path.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& content) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return path;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<UpdateWindow>();
        form->setStartUpOnFirstShow(false);
        // A deployment with its keys file (a missing one is its own case).
        form->core().UseKeys(qm9::LoadKeysFile(qm9::test::TestKeysFile()));
        memo = form->SPTMemo;
    }
    void TearDown() override { form.reset(); }

    qm9::ModuleSession& controller() { return form->core().session(); }
    // The state after a start-up search that found nothing.
    void NoModuleFound() {
        controller().TakeAsNotFound(kNotFound);
        form->disableUpdateCommands();
    }
    // The module was found on a port that has gone since: an update fails
    // at the opening, with its NG verdict.
    void UpdateFailsAtTheOpening() {
        controller().TakeAsFound();
        form->core().settings().port = QStringLiteral("COM250");
        qm9::test::ShowActive(form.get());
    }

    OperatorScript op;
    std::unique_ptr<UpdateWindow> form;
    QPlainTextEdit* memo = nullptr;
};

TEST_F(MainWindow, MenuBarOrderAndHiddenServiceMenus) {
    form->show();
    QStringList titles;
    QList<bool> visible;
    for (QAction* a : form->menuBar()->actions()) {
        titles << a->text();
        visible << a->isVisible();
    }
    EXPECT_EQ(titles, (QStringList{"ファイル(&F)", "コマンド", "設定", "ファーム(&E)", "ヘルプ(&H)"}));
    EXPECT_EQ(visible, (QList<bool>{true, false, false, true, true}));
    EXPECT_EQ(form->MnCmd->objectName(), "MnCmd");
    EXPECT_EQ(form->MnConfig->objectName(), "MnConfig");
    EXPECT_EQ(form->MnFarm->objectName(), "MnFarm");
}

TEST_F(MainWindow, VisibleCommandsShortcutsAndHints) {
    struct Case {
        const char* name;
        const char* text;
        QKeySequence shortcut;
        const char* tip;
        const char* status;
    };
    const Case cases[] = {
        {"FileExit1", "終了(&X)", {}, "終了", "アプリケーションの終了"},
        {"N2", "アップデート", QKeySequence(Qt::CTRL | Qt::Key_U), "ファームアップデート", "ファームアップデート"},
        {"HelpAbout1", "バージョン情報(&A)...", {}, "バージョン情報", "プログラム情報，バージョン番号，著作権の表示"},
        {"MnClear", "クリア", QKeySequence(Qt::Key_F4), nullptr, nullptr},
        {"MnProgram", "書込", QKeySequence(Qt::Key_F9), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* a = form->findChild<QAction*>(c.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(a->shortcut(), c.shortcut);
        if (c.tip) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.tip));
        }
        if (c.status) {
            EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.status));
        }
    }
    EXPECT_EQ(form->File1->menuAction()->statusTip(), "ファイル関連のコマンド");
    EXPECT_EQ(form->Help1->menuAction()->statusTip(), "ヘルプトピック");
    EXPECT_EQ(form->TB_Write->toolTip(), "ファームアップデート");
    EXPECT_EQ(form->TB_Write->statusTip(), "ファームアップデート");
    EXPECT_EQ(Outline(form->MnFarm), QStringList{"N2:アップデート"});
    EXPECT_EQ(Outline(form->PopupMenu1), (QStringList{"MnClear:クリア", "-", "MnProgram:書込"}));
}

TEST_F(MainWindow, ComponentsAtConstruction) {
    for (const char* name : {"SPTMemo", "STTitle", "CGauge1", "STAddr", "TB_Write", "StatusBar", "PopupMenu1"})
        EXPECT_NE(form->findChild<QObject*>(name), nullptr) << name;
    form->show();
    EXPECT_FALSE(form->STAddr->isVisible());
    EXPECT_EQ(form->CGauge1->value(), 0);
    EXPECT_TRUE(form->STTitle->text().isEmpty());
    EXPECT_EQ(form->windowTitle(), kDesignCaption);
    EXPECT_EQ(form->core().settings(), qm9::UpdateSettings{});
    EXPECT_EQ(form->core().session().link.Settings, qm9::UpdateSettings{});
    EXPECT_TRUE(form->core().image());
    EXPECT_TRUE(form->TB_Write->isEnabled());
    EXPECT_TRUE(form->MnFarm->menuAction()->isEnabled());
}

TEST_F(MainWindow, ServiceMenusInMenuOrder) {
    EXPECT_EQ(Outline(form->MnCmd), (QStringList{
                                        "MnBitRate:ビットレート合わせ込み",
                                        ">問い合わせコマンド[15]",
                                        "MnRX210_IDCheck:ID コードチェック",
                                        ">プログラム / イレーズホストコマンド[15]",
                                        "-",
                                        "MnReadSts:ステータスリード",
                                        "MnVer1:バージョン情報",
                                        "-",
                                        "MnErase:全イレーズ",
                                        "MnClrSts:ステータスクリア",
                                        "MnIDCheck:ＩＤチェック",
                                        "-",
                                        "MnSetProgMode:プログラムモードへ移行",
                                        "MnSetReStart:リスタート",
                                        "-",
                                        "MnCRC1:CRC計算",
                                        "MnCmdCheck:コマンドチェック",
                                    }));
    EXPECT_EQ(Outline(form->MnConfig), (QStringList{
                                           "MnSetConfig:環境設定...",
                                           "MnSetCOMPort:COMポートの設定...",
                                           "-",
                                           ">Open/Close[2]",
                                           "Rom1:Romバージョン取得",
                                           "Boot1:Bootモードへ",
                                           "MnInit:初期化",
                                           "MngetInitData:工場出荷時設定取得",
                                           "mnSetFactInit:工場出荷時設定",
                                           "-",
                                           "MnGetPower:パワー値の取得",
                                       }));
    QStringList firstAndLast;
    for (QAction* a : form->MnCmd->actions())
        if (a->menu()) firstAndLast << a->menu()->actions().first()->text() << a->menu()->actions().last()->text();
    EXPECT_EQ(firstAndLast, (QStringList{"サポートデバイス", "ブートプログラムステータス問い合わせ",
                                         "ユーザブート領域書き込み選択", "ロックビット無効"}));
    // No service item carries a shortcut.
    for (QAction* a : form->MnCmd->findChildren<QAction*>()) {
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->objectName().toStdString();
    }
    for (QAction* a : form->MnConfig->findChildren<QAction*>()) {
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->objectName().toStdString();
    }
}

TEST_F(MainWindow, ItemsWithoutPartDoNothing) {
    form->core().AddLogLine(QStringLiteral("before"), qm9::Show::Always);
    for (const char* name : {"MnReadSts", "MnVer1", "MnErase", "MnClrSts", "MnSetProgMode", "MnSetReStart", "MnCRC1"}) {
        auto* a = form->findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }
    EXPECT_EQ(Lines(memo), QStringList{"before"});
    EXPECT_TRUE(op.boxes.isEmpty());
    EXPECT_TRUE(op.dialogs.isEmpty());
}

TEST_F(MainWindow, CaptionSuffixAppendedOnceOnFirstShow) {
    form->setStartUpOnFirstShow(true);
    // The operator confirms a port dialog that lists no port.
    form->PortChooser = [](qm9::PortDialogModel& model) {
        model.ports.clear();
        model.selected = -1;
        return true;
    };
    form->show();
    qm9::test::Pump();
    EXPECT_EQ(form->windowTitle(), kDesignCaption + " for QM9Z-J738N5KT");
    form->hide();
    form->show();
    qm9::test::Pump();
    EXPECT_EQ(form->windowTitle(), kDesignCaption + " for QM9Z-J738N5KT");
    // Nothing was found: the update commands are off, no box at start-up.
    EXPECT_FALSE(form->TB_Write->isEnabled());
    EXPECT_FALSE(form->MnFarm->menuAction()->isEnabled());
    EXPECT_TRUE(op.boxes.isEmpty());
    EXPECT_TRUE(Lines(memo).contains(kNotFound));
}

TEST_F(MainWindow, CancellingThePortDialogClosesTheWindow) {
    form->show();
    QString cancelNote;
    op.on("OpenCom1Dlg", [&cancelNote](QDialog& d) {
        // The dialog says what キャンセル does before it is pressed.
        if (auto* note = d.findChild<QLabel*>("STCancelNote")) cancelNote = note->text();
        return qm9::test::Click(d, "CancelBtn");
    });
    form->startUp();
    qm9::test::Pump();
    EXPECT_EQ(op.dialogs, QStringList{"OpenCom1Dlg"});
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->core().HasModule());
    EXPECT_EQ(form->SuccessSound, nullptr);
    EXPECT_EQ(form->FailureSound, nullptr);
    // CheckReaderFound did not run: no log line, no box.
    EXPECT_TRUE(Lines(memo).isEmpty());
    EXPECT_TRUE(op.boxes.isEmpty());
    EXPECT_TRUE(cancelNote.contains("プログラムを終了します")) << cancelNote.toStdString();
}

// After a search that found nothing, ファイル › シリアルポートのオープン
// brings the start-up port dialog back: キャンセル leaves the window as it
// is, 再書込み設定 reaches a module left in its loader without a restart.
TEST_F(MainWindow, ThePortDialogReopensFromTheMenu) {
    auto* reopen = form->findChild<QAction*>("MnOpenPort");
    ASSERT_NE(reopen, nullptr);
    EXPECT_TRUE(Outline(form->File1).startsWith("MnOpenPort:シリアルポートのオープン(&O)..."));
    form->show();
    int shown = 0;
    form->PortChooser = [&](qm9::PortDialogModel& model) {
        ++shown;
        model.ports = QStringList{"/dev/qm9-no-such-port"};
        model.selected = 0;
        if (shown == 2) return false;                               // キャンセル
        if (shown == 3) form->core().SetRewriteMode(true);         // 再書込み設定...
        return true;
    };
    form->startUp();
    qm9::test::Pump();
    ASSERT_EQ(shown, 1);
    EXPECT_FALSE(form->TB_Write->isEnabled());
    EXPECT_TRUE(Lines(memo).contains(kNotFound));
    EXPECT_TRUE(Lines(memo).join('\n').contains("再書込み設定"));

    reopen->trigger();
    qm9::test::Pump();
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->core().HasModule());
    EXPECT_FALSE(form->TB_Write->isEnabled());

    memo->clear();
    reopen->trigger();
    qm9::test::Pump();
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(Lines(memo).contains(QString::fromUtf8(qm9::kRewriteModeLine))) << Lines(memo).join('\n').toStdString();
    EXPECT_TRUE(form->core().session().Ready());
    EXPECT_TRUE(form->TB_Write->isEnabled());
    EXPECT_TRUE(form->MnFarm->menuAction()->isEnabled());
}

// 初期化 asks first; "いいえ" is the default, and only "はい" sends anything.
TEST_F(MainWindow, TheInitialisationAsksFirstAndNoIsTheDefault) {
    qm9::test::PrivateStateFolder state;
    auto* init = form->findChild<QAction*>("MnInit");
    ASSERT_NE(init, nullptr);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        QStringList seen;
        const auto previous = qm9::gui::SetModalDriver([&](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            if (!box || box->objectName() != "QuestionBox") return int(QDialog::Rejected);
            seen << box->windowTitle() << box->defaultButton()->text() << box->escapeButton()->objectName();
            box->findChild<QAbstractButton*>(yes ? "YesButton" : "NoButton")->click();
            return int(QDialog::Accepted);
        });
        memo->clear();
        init->trigger();
        qm9::gui::SetModalDriver(previous);
        EXPECT_EQ(seen, (QStringList{"初期化", "いいえ", "NoButton"}));
        // No port is open here: with "はい" the item runs and reports its NG.
        EXPECT_EQ(Lines(memo).contains("TxInitEEPROM : NG"), yes) << Lines(memo).join('\n').toStdString();
    }
}

TEST_F(MainWindow, ClosingDuringTheSearchWaitsForItsEnd) {
    qm9::test::ShowActive(form.get());
    bool closedInside = true;
    bool controllerInside = false;
    form->PortChooser = [&](qm9::PortDialogModel& model) {
        // The operator closes the window and presses F9 while the search
        // is still running.
        closedInside = form->close();
        controllerInside = form->core().HasModule();
        qm9::test::PressKey(memo, Qt::Key_F9);
        model.ports.clear();
        return true;
    };
    form->startUp();
    EXPECT_FALSE(closedInside);
    EXPECT_TRUE(controllerInside);
    // The search ran to its end (its lines are there), then the window closed.
    EXPECT_TRUE(Lines(memo).contains(kNotFound));
    EXPECT_TRUE(op.boxes.isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->core().HasModule());
}

TEST_F(MainWindow, AddLogLineClearsThePanelAtAThousandLines) {
    auto& core = form->core();
    for (int i = 0; i < 999; ++i) core.AddLogLine(QString::number(i), qm9::Show::Always);
    EXPECT_EQ(memo->document()->blockCount(), 999);
    core.AddLogLine(QStringLiteral("line 1000"), qm9::Show::Always);
    EXPECT_EQ(memo->document()->blockCount(), 1000);
    EXPECT_EQ(memo->document()->lastBlock().text(), "line 1000");
    core.AddLogLine(QStringLiteral("line 1001"), qm9::Show::Always);
    EXPECT_EQ(Lines(memo), QStringList{"line 1001"});
}

TEST_F(MainWindow, AddLogLineDebugLinesAndEmptyLines) {
    auto& core = form->core();
    core.AddLogLine(QStringLiteral("debug"), qm9::Show::InDebug);
    EXPECT_TRUE(Lines(memo).isEmpty());
    // Empty lines are lines of their own, also first in an empty panel.
    core.AddLogLine(QString(), qm9::Show::Always);
    core.AddLogLine(QString(), qm9::Show::Always);
    core.AddLogLine(QStringLiteral("x"), qm9::Show::Always);
    EXPECT_EQ(Lines(memo), (QStringList{"", "", "x"}));
    core.options().showDebug = 1;
    core.AddLogLine(QStringLiteral("debug"), qm9::Show::InDebug);
    EXPECT_EQ(Lines(memo), (QStringList{"", "", "x", "debug"}));
    // F4 clears the panel; the next line is the first again.
    qm9::test::ShowActive(form.get());
    qm9::test::PressKey(memo, Qt::Key_F4);
    EXPECT_TRUE(Lines(memo).isEmpty());
    EXPECT_EQ(core.log()->lineCount(), 0);
    core.AddLogLine(QString(), qm9::Show::Always);
    EXPECT_EQ(core.log()->lineCount(), 1);
    core.AddLogLine(QStringLiteral("y"), qm9::Show::Always);
    EXPECT_EQ(Lines(memo), (QStringList{"", "y"}));
}

TEST_F(MainWindow, TheLogPanelIsReadOnly) {
    form->core().AddLogLine(QStringLiteral("ライト     : OK"), qm9::Show::Always);
    qm9::test::ShowActive(form.get());
    memo->setFocus();
    memo->selectAll();
    EXPECT_TRUE(memo->isReadOnly());
    // Typing, Delete, paste and cut leave the log as it is; copy works.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (const auto& [key, modifiers] : {std::pair{int(Qt::Key_A), Qt::NoModifier},
                                         std::pair{int(Qt::Key_Delete), Qt::NoModifier},
                                         std::pair{int(Qt::Key_V), Qt::ControlModifier},
                                         std::pair{int(Qt::Key_X), Qt::ControlModifier}})
        qm9::test::PressKey(memo, key, modifiers);
    EXPECT_EQ(Lines(memo), QStringList{"ライト     : OK"});
    qm9::test::PressKey(memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "ライト     : OK");
}

TEST_F(MainWindow, KeysThatCannotBeLoadedAreReportedAtStartUp) {
    QTemporaryDir dir;
    const QString bad = WriteFile(dir, "bad.conf", "no equals sign here\n");
    QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString line = QStringLiteral("鍵ファイルが読み込まれていないため、アップデートを開始できません。");
    struct Case {
        const char* what;
        QString path;
        QString reason;  // the start of what the box and the log say of the file
    };
    const Case cases[] = {
        {"missing", dir.filePath("absent.conf"), dir.filePath("absent.conf") + ": 鍵ファイルがありません"},
        {"a folder", dir.path(), dir.path() + ": 通常のファイルではありません"},
        {"unreadable content", bad, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OperatorScript script;
        UpdateWindow window;
        window.setStartUpOnFirstShow(false);
        window.core().UseKeys(qm9::LoadKeysFile(c.path));
        // The operator then cancels the port dialog.
        window.PortChooser = [](qm9::PortDialogModel&) { return false; };
        window.show();
        window.startUp();
        ASSERT_EQ(script.boxes.size(), 1);
        EXPECT_TRUE(script.boxes.first().startsWith(line + "\n" + c.reason)) << script.boxes.first().toStdString();
        EXPECT_EQ(script.boxTitles.first(), "エラー");
        const QStringList log = Lines(window.SPTMemo);
        ASSERT_EQ(log.size(), 2);
        EXPECT_EQ(log[0], line);
        EXPECT_TRUE(log[1].startsWith(c.reason));
    }
    // With the keys there, start-up says nothing of them.
    form->PortChooser = [](qm9::PortDialogModel&) { return false; };
    form->show();
    form->startUp();
    EXPECT_TRUE(op.boxes.isEmpty());
    EXPECT_TRUE(Lines(memo).isEmpty());
}

TEST_F(MainWindow, AFailedUpdateShowsItsVerdictUntilAcknowledged) {
    UpdateFailsAtTheOpening();
    bool seen = false;
    op.on("Confirm1Dlg", [&](QDialog& d) {
        seen = true;
        auto& dlg = static_cast<qm9::gui::UpdateProgressDialog&>(d);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.isEnabled());
        EXPECT_TRUE(dlg.OKBtn->isEnabled());
        EXPECT_EQ(dlg.Label1->text(), "NG");
        EXPECT_EQ(dlg.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(dlg.Label2->text(), "アップデートに失敗しました");
        // The advice is already in the log.
        EXPECT_EQ(Lines(memo).last(), "再度ソフトを起動し、もう一度書き込みを行ってください。");
        return qm9::test::Click(d, "OKBtn");
    });
    form->TB_Write->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(op.dialogs, QStringList{"Confirm1Dlg"});
    // The port's box came above the progress dialog, which stays on top.
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_EQ(op.boxParents.first(), "Confirm1Dlg");
    EXPECT_TRUE(op.boxOnTop.first());
    // Acknowledged: the dialog is gone and the window is usable again.
    EXPECT_EQ(qm9::gui::Confirm1Dlg, nullptr);
    EXPECT_EQ(form->findChild<QDialog*>("Confirm1Dlg"), nullptr);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(form->TB_Write->isEnabled());
}

// A scanner at the station sends Enter; neither it nor Esc nor Space
// acknowledges a verdict: only a press of 確認 itself.
TEST_F(MainWindow, OnlyTheConfirmButtonAcknowledgesTheVerdict) {
    UpdateFailsAtTheOpening();
    bool seen = false;
    op.on("Confirm1Dlg", [&](QDialog& d) {
        seen = true;
        auto& dlg = static_cast<qm9::gui::UpdateProgressDialog&>(d);
        for (const auto& [key, modifiers] : {std::pair{int(Qt::Key_Escape), Qt::NoModifier},
                                             std::pair{int(Qt::Key_Return), Qt::NoModifier},
                                             std::pair{int(Qt::Key_Enter), Qt::KeypadModifier},
                                             std::pair{int(Qt::Key_Space), Qt::NoModifier}}) {
            qm9::test::PressKey(QApplication::focusWidget() ? QApplication::focusWidget() : &d, key, modifiers);
            qm9::test::PressKey(&d, key, modifiers);
            EXPECT_TRUE(d.isVisible()) << key;
            EXPECT_EQ(dlg.Label1->text(), "NG");
        }
        return qm9::test::Click(d, "OKBtn");
    });
    form->TB_Write->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(qm9::gui::Confirm1Dlg, nullptr);
    EXPECT_TRUE(form->isEnabled());
}

// The progress dialog destroyed from outside, while the update runs or
// while its verdict waits: the verdict still comes up to be acknowledged and
// the window is usable again.
TEST_F(MainWindow, AProgressDialogDestroyedFromOutsideStillEndsWithTheVerdict) {
    UpdateFailsAtTheOpening();
    for (const bool whileWaiting : {false, true}) {
        int shown = 0;
        op.on("Confirm1Dlg", [&](QDialog& d) {
            auto& dlg = static_cast<qm9::gui::UpdateProgressDialog&>(d);
            ++shown;
            EXPECT_EQ(dlg.Label1->text(), "NG") << whileWaiting;
            EXPECT_EQ(dlg.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
            EXPECT_EQ(dlg.Label2->text(), "アップデートに失敗しました");
            EXPECT_TRUE(dlg.OKBtn->isEnabled());
            if (whileWaiting && shown == 1) {
                delete &d;
                return int(QDialog::Rejected);
            }
            return qm9::test::Click(d, "OKBtn");
        });
        if (!whileWaiting) QTimer::singleShot(0, form.get(), [] { delete qm9::gui::Confirm1Dlg; });
        form->TB_Write->click();
        EXPECT_EQ(shown, whileWaiting ? 2 : 1);
        EXPECT_EQ(qm9::gui::Confirm1Dlg, nullptr);
        EXPECT_TRUE(form->isEnabled()) << whileWaiting;
        form->setUpdateCommandsEnabled(true);
    }
}

// The progress dialog offers no minimise button; a window manager that
// minimises it anyway (and the main window with it) gets both back, and the
// main window is not left minimised after 確認.
TEST_F(MainWindow, TheProgressDialogLeavesTheMainWindowUnminimised) {
    UpdateFailsAtTheOpening();
    bool seen = false;
    op.on("Confirm1Dlg", [&](QDialog& d) {
        seen = true;
        EXPECT_TRUE(d.windowFlags() & Qt::CustomizeWindowHint) << "the window system's buttons are not all offered";
        EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
        form->setWindowState(Qt::WindowMinimized);
        d.setWindowState(Qt::WindowMinimized);
        qm9::test::Pump();
        EXPECT_FALSE(d.isMinimized());
        form->setWindowState(Qt::WindowMinimized);
        return qm9::test::Click(d, "OKBtn");
    });
    form->TB_Write->click();
    EXPECT_TRUE(seen);
    qm9::test::Pump();
    EXPECT_FALSE(form->isMinimized());
}

// The log panel follows new lines unless the operator scrolled up; a
// resize (maximise, restore) is no such scroll, and an update follows its
// lines from the start.
TEST_F(MainWindow, TheLogPanelFollowsNewLinesUnlessScrolledUp) {
    auto& core = form->core();
    qm9::test::ShowActive(form.get());
    QScrollBar* bar = memo->verticalScrollBar();
    const auto atBottom = [bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    for (int i = 0; i < 60; ++i) core.AddLogLine(QString::number(i), qm9::Show::Always);
    EXPECT_TRUE(atBottom());
    // Maximise and restore, then a line.
    const QSize normal = form->size();
    form->resize(normal.width() * 2, normal.height() * 3);
    qm9::test::Pump();
    form->resize(normal);
    qm9::test::Pump();
    core.AddLogLine(QStringLiteral("after restore"), qm9::Show::Always);
    qm9::test::Pump();
    EXPECT_TRUE(atBottom()) << bar->value() << "/" << bar->maximum();

    // Scrolled up on purpose: the view stays through a resize and new lines.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int kept = bar->value();
    ASSERT_LT(kept, bar->maximum());
    form->resize(normal.width() * 2, normal.height() + 40);
    qm9::test::Pump();
    form->resize(normal);
    qm9::test::Pump();
    core.AddLogLine(QStringLiteral("while scrolled up"), qm9::Show::Always);
    qm9::test::Pump();
    EXPECT_EQ(bar->value(), kept);
    // Back at the bottom, it follows again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    core.AddLogLine(QStringLiteral("at the bottom"), qm9::Show::Always);
    EXPECT_TRUE(atBottom());

    // An update shows its verdict's lines even when the operator had scrolled up.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    UpdateFailsAtTheOpening();
    bool followed = false;
    op.on("Confirm1Dlg", [&](QDialog& d) {
        qm9::test::Pump();
        followed = atBottom();
        return qm9::test::Click(d, "OKBtn");
    });
    form->TB_Write->click();
    EXPECT_TRUE(followed);
}

// WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The gauge's percentage stays readable while the window is disabled for
// the update: over the empty gauge and over its blue bar, the text's
// strongest pixels stand out at least 4.5:1 from the ground.
TEST_F(MainWindow, TheGaugePercentageIsReadableWhileTheWindowIsDisabled) {
    qm9::test::ShowActive(form.get());
    form->setMainEnabled(false);
    for (const int percent : {0, 100}) {
        form->setGauge(percent);
        const QImage image = form->CGauge1->grab().toImage();
        // The ground is the colour at the gauge's left edge, the text sits
        // in the middle.
        const QColor ground = image.pixelColor(2, image.height() / 2);
        double best = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 3; x < image.width() * 2 / 3; ++x)
                best = std::max(best, Contrast(image.pixelColor(x, y), ground));
        EXPECT_GE(best, 4.5) << percent << "% on " << ground.name().toStdString();
    }
    form->setMainEnabled(true);
}

TEST_F(MainWindow, EveryUpdatePathShowsTheErrorWithoutAModule) {
    NoModuleFound();
    qm9::test::ShowActive(form.get());
    memo->setFocus();
    qm9::test::PressKey(memo, Qt::Key_F9);
    form->MnProgram->trigger();
    ASSERT_EQ(op.boxes, (QStringList{kNotFound, kNotFound}));
    EXPECT_EQ(op.boxTitles.first(), "エラー");
    EXPECT_EQ(op.boxButtons.first(), "はい");
    // The disabled button, menu and Ctrl+U do nothing.
    EXPECT_FALSE(form->TB_Write->isEnabled());
    form->TB_Write->click();
    qm9::test::PressKey(memo, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(op.boxes.size(), 2);
    EXPECT_TRUE(form->MnProgram->isEnabled());
}

TEST_F(MainWindow, UnsupportedModuleKeepsCommandsAndShowsTheBoxEachTime) {
    controller().TakeAsNotFound(QStringLiteral("対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。"));
    qm9::test::ShowActive(form.get());
    form->TB_Write->click();
    qm9::test::PressKey(memo, Qt::Key_U, Qt::ControlModifier);
    form->N2->trigger();
    EXPECT_EQ(op.boxes.size(), 3);
    EXPECT_EQ(op.boxes.last(), controller().Error());
}

TEST_F(MainWindow, ErrorBoxIsARealModalBox) {
    // Without a script the operator sees a real message box.
    auto previous = qm9::gui::SetModalDriver({});
    QString seen;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = box->text();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->buttons().first()->click();
    });
    form->showError(kNotFound);
    qm9::gui::SetModalDriver(std::move(previous));
    EXPECT_EQ(seen, kNotFound);
    EXPECT_EQ(buttons, QStringList{"はい"});
}

TEST_F(MainWindow, DroppedFilesLoadTheFirstOnly) {
    QTemporaryDir dir;
    // S-records under any name: the content tells the format.
    // One S3 record at the start of the RX231 user area (0xFFFC0000), and
    // the termination record that says the file is whole.
    const QString mot = WriteFile(dir, "image.s28", "S309FFFC000001020304F1\r\nS70500000000FA\r\n");
    const QString notes = WriteFile(dir, "notes.mot", "release notes\r\n");
    const std::vector<uint8_t> builtIn = form->core().image()->bytes();
    form->HandleDroppedFiles({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(mot)});
    EXPECT_EQ(form->droppedFileName(), notes);
    ASSERT_GE(Lines(memo).size(), 2);
    ASSERT_GE(Lines(memo).size(), 3);
    EXPECT_EQ(Lines(memo).mid(Lines(memo).size() - 3, 1), QStringList{"NG: Read ROM Data"});
    EXPECT_TRUE(Lines(memo).at(Lines(memo).size() - 2).startsWith(notes + QStringLiteral(": ")));
    // The image that stays is named.
    EXPECT_EQ(Lines(memo).last(), form->core().image()->identity().toLogLine());
    EXPECT_EQ(op.boxes.size(), 1);
    EXPECT_TRUE(form->core().image()->bytes() == builtIn);  // the image loaded before stays

    form->HandleDroppedFiles({QUrl::fromLocalFile(mot), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(notes)});
    EXPECT_EQ(op.boxes.size(), 1);
    EXPECT_EQ(Lines(memo).mid(Lines(memo).size() - 2),
              (QStringList{"OK: Read ROM Data", form->core().image()->identity().toLogLine()}));
    EXPECT_TRUE(Lines(memo).last().startsWith("ROM Data: image.s28, S-record, 4 Bytes, FFFC0000-FFFC0003, "));
    ASSERT_TRUE(form->core().image());
    const std::vector<uint8_t>& image = form->core().image()->bytes();
    EXPECT_EQ(image[0], 0x01);
    EXPECT_EQ(image[3], 0x04);
    EXPECT_EQ(image[4], 0xFF);

    // A drop without a file changes nothing but the remembered name.
    const int lines = Lines(memo).size();
    form->HandleDroppedFiles({QUrl(QStringLiteral("https://example.com/x.mot"))});
    EXPECT_TRUE(form->droppedFileName().isEmpty());
    EXPECT_EQ(Lines(memo).size(), lines);
}

TEST_F(MainWindow, TheWindowAcceptsDroppedFiles) {
    form->show();
    EXPECT_TRUE(form->acceptDrops());
    EXPECT_FALSE(memo->acceptDrops());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/nonexistent/image.txt"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    qm9::test::Pump();
    EXPECT_EQ(form->droppedFileName(), "/nonexistent/image.txt");
    ASSERT_EQ(Lines(memo).size(), 3);
    EXPECT_EQ(Lines(memo).first(), "NG: Read ROM Data");
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_TRUE(op.boxes.first().contains("/nonexistent/image.txt"));
}

// A file dropped while the start-up search runs is loaded once the search
// has ended, and the log says so; it is not lost.
TEST_F(MainWindow, AFileDroppedWhileTheSearchRunsIsLoadedAfterIt) {
    QTemporaryDir dir;
    const QString mot = WriteFile(dir, "late.mot", "S309FFFC000001020304F1\r\nS70500000000FA\r\n");
    qm9::test::ShowActive(form.get());
    bool loadedInside = true;
    form->PortChooser = [&](qm9::PortDialogModel& model) {
        form->HandleDroppedFiles({QUrl::fromLocalFile(mot)});
        loadedInside = form->core().image()->identity().name == "late.mot";
        model.ports.clear();
        return true;
    };
    form->startUp();
    qm9::test::Pump();
    EXPECT_FALSE(loadedInside);
    EXPECT_EQ(form->core().image()->identity().name, "late.mot");
    const QString log = Lines(memo).join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("ドロップされたファイルは処理の終了後に読み込みます: ") + mot)) << log.toStdString();
    EXPECT_TRUE(log.indexOf(kNotFound) < log.indexOf(QStringLiteral("OK: Read ROM Data"))) << log.toStdString();
}

TEST_F(MainWindow, ADisabledWindowCannotBeClosed) {
    form->show();
    form->setMainEnabled(false);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->core().HasModule());
    form->setMainEnabled(true);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->core().HasModule());
    // Handlers after the release do nothing.
    form->MnProgram->trigger();
    EXPECT_TRUE(op.boxes.isEmpty());
}

TEST_F(MainWindow, AboutBoxFromTheHelpMenu) {
    QString version;
    op.on("AboutBox", [&](QDialog& d) {
        version = d.findChild<QLabel*>("Version")->text();
        return qm9::test::Click(d, "OKButton");
    });
    form->HelpAbout1->trigger();
    form->HelpAbout1->trigger();
    EXPECT_EQ(op.dialogs, (QStringList{"AboutBox", "AboutBox"}));
    EXPECT_EQ(version, "QM9Update   Version 1.0.9.1");
    // Created once and reused.
    EXPECT_EQ(form->findChildren<QDialog*>("AboutBox").size(), 1);
}

}  // namespace
