// The desktop program end to end, offscreen, against the simulated module
// served on a pseudo-terminal in this process: the operator picks the
// simulator's port in the start-up dialog, the module is found, a click on
// the update button updates it, and the verdict waits in its dialog for the
// operator. The finished window is also the README's picture, the verdict
// the picture in docs/verdict.png.

#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "gui/UpdateProgressDialog.h"
#include "gui/UpdateWindow.h"
#include "reader/Discovery.h"
#include "platform/PortNames.h"
#include "settings/DeploymentKeys.h"
#include "sim/PtyServer.h"
#include "tests/support/SimLink.h"
#include "tests/support/TestPaths.h"
#include "tests/support/gui/GuiDriver.h"

using namespace qm9;
using namespace qm9::gui;
using qm9::test::Click;
using qm9::test::OperatorScript;

namespace {

const QString kOk = QStringLiteral("アップデートが正常に終了しました。");

// The main window with `dialog` where it stands on the screen, as one picture.
QImage Together(QWidget* main, QWidget* dialog) {
    const QRect area = main->geometry().united(dialog->geometry()).adjusted(-8, -8, 8, 8);
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(QColor(0x50, 0x60, 0x70));
    QPainter painter(&image);
    painter.drawPixmap(main->geometry().topLeft() - area.topLeft(), main->grab());
    const QRect inDialog(dialog->geometry().topLeft() - area.topLeft(), dialog->size());
    painter.drawPixmap(inDialog.topLeft(), dialog->grab());
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));  // the dialog's edge
    painter.drawRect(inDialog.adjusted(-1, -1, 0, 0));
    return image;
}

// $variable when set, otherwise `name` in a scratch folder.
QString PictureTarget(const char* variable, QTemporaryDir& scratch, const char* name) {
    return qEnvironmentVariableIsSet(variable) ? qEnvironmentVariable(variable) : scratch.filePath(name);
}

class DesktopProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator publishes its port where the port list looks.
        ASSERT_TRUE(runtime_.isValid());
        server = std::make_unique<sim::PtyServer>(test::TestSimConfig());
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        port = QString::fromStdString(server->path());
        ASSERT_TRUE(SimulatorPorts().contains(port));

        form = std::make_unique<UpdateWindow>();
        form->core().UseKeys(LoadKeysFile(test::TestKeysFile()));
        form->core().options().restartWaitMs = 100;
    }
    void TearDown() override {
        form.reset();
        if (server) server->stop();
        server.reset();
    }
    QStringList Log() const { return form->SPTMemo->toPlainText().split('\n'); }

    OperatorScript op;
    std::unique_ptr<sim::PtyServer> server;
    std::unique_ptr<UpdateWindow> form;
    QString port;

private:
    test::PrivateRuntimeFolder runtime_;
};

TEST_F(DesktopProgram, FindsTheModuleAndUpdatesIt) {
    // The operator chooses the simulator's port and opens it.
    op.on("OpenCom1Dlg", [this](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("LBComPort");
        const auto items = list->findItems(port, Qt::MatchExactly);
        EXPECT_EQ(items.size(), 1);
        if (!items.isEmpty()) list->setCurrentItem(items.first());
        return Click(d, "OKBtn");
    });
    qm9::test::ShowActive(form.get());
    qm9::test::Pump();
    EXPECT_EQ(op.dialogs, QStringList{"OpenCom1Dlg"});
    EXPECT_EQ(form->windowTitle(), "QM9 ファームウェアアップデート for QM9Z-J738N5KT");
    ASSERT_TRUE(form->core().session().Ready()) << Log().join('\n').toStdString();
    EXPECT_TRUE(Log().contains("Find QM9 R/W "));
    EXPECT_TRUE(form->TB_Write->isEnabled());

    // The verdict waits for the operator, in view, with the gauge beside it.
    QTemporaryDir scratch;
    bool verdictSeen = false;
    op.on("Confirm1Dlg", [&](QDialog& d) {
        verdictSeen = true;
        auto& dlg = static_cast<UpdateProgressDialog&>(d);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dlg.Label1->text(), "OK");
        EXPECT_EQ(dlg.Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
        EXPECT_EQ(dlg.Label1->font().pointSize(), 72);
        EXPECT_EQ(dlg.Label2->text(), "アップデートが正常に終了しました");
        EXPECT_TRUE(dlg.OKBtn->isEnabled());
        EXPECT_TRUE(Log().contains(kOk));
        const QRect gauge(form->CGauge1->mapToGlobal(QPoint(0, 0)), form->CGauge1->size());
        EXPECT_FALSE(dlg.frameGeometry().intersects(gauge));
        qm9::test::Pump();
        EXPECT_TRUE(Together(form.get(), &dlg)
                        .save(PictureTarget("QM9_VERDICT_SCREENSHOT", scratch, "verdict.png"), "PNG"));
        return Click(d, "OKBtn");
    });
    form->TB_Write->click();
    EXPECT_TRUE(verdictSeen);
    const QStringList log = Log();
    EXPECT_TRUE(log.contains(kOk)) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("ROM Verision : Ver 1.09 "));
    EXPECT_TRUE(op.boxes.isEmpty()) << op.boxes.join('\n').toStdString();
    // Afterwards: idle, commands still on, the dialog gone.
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->STTitle->text().isEmpty());
    EXPECT_EQ(form->CGauge1->value(), 0);
    EXPECT_TRUE(form->TB_Write->isEnabled());
    EXPECT_EQ(form->findChild<QDialog*>("Confirm1Dlg"), nullptr);

    // The README's picture: $QM9_SCREENSHOT when set (docs/screenshot.png),
    // otherwise a scratch file.
    qm9::test::Pump();
    const QImage image = form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(PictureTarget("QM9_SCREENSHOT", scratch, "screenshot.png"), "PNG"));
}

}  // namespace

// Opt-in figure (QM9_GUI_LOG_BENCH=1, or =nopace without the simulator's
// pacing): how long the update takes with all three log flags on against
// with them off. Prints the figures; asserts only that both succeed.
TEST_F(DesktopProgram, LogFlagsCostFigure) {
    if (!qEnvironmentVariableIsSet("QM9_GUI_LOG_BENCH")) GTEST_SKIP() << "set QM9_GUI_LOG_BENCH=1 to measure";
    const bool pacing = qEnvironmentVariable("QM9_GUI_LOG_BENCH") != QLatin1String("nopace");
    auto run = [&](int flags) {
        sim::SimConfig config = test::TestSimConfig();
        config.pacing = pacing;
        sim::PtyServer paced(config, sim::PtyOptions{false, {}});
        std::string error;
        EXPECT_TRUE(paced.start(&error)) << error;
        OperatorScript acknowledges;  // the verdict's 確認
        UpdateWindow window;
        window.setStartUpOnFirstShow(false);
        AppCore& core = window.core();
        core.UseKeys(LoadKeysFile(test::TestKeysFile()));
        core.settings().port = QString::fromStdString(paced.path());
        core.session().TakeAsFound();
        core.options().showDebug = core.options().showSent = core.options().showReceived = flags;
        core.ApplyDisplayFlags();
        window.show();
        QElapsedTimer timer;
        timer.start();
        window.TB_Write->click();
        const double seconds = timer.nsecsElapsed() / 1e9;
        EXPECT_TRUE(window.lastUpdate() && window.lastUpdate()->ok);
        paced.stop();
        return seconds;
    };
    const double off = run(0);
    const double on = run(1);
    std::printf("GUI update, log flags off: %.2f s, all on: %.2f s, ratio %.3f (pacing %s)\n", off, on, on / off,
                pacing ? "on" : "off");
}
