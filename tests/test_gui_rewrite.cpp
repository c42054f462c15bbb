// Rewrite mode of the desktop program, offscreen, against simulated modules
// served on pseudo-terminals in this process: the operator sets rewrite mode
// in the start-up port dialog and chooses a port; that port, and no other,
// is opened at start-up and by the update. A module whose update was cut
// short (its firmware gone, its loader waiting) ends with the image and OK.

#include <gtest/gtest.h>

#include <cstring>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "gui/UpdateWindow.h"
#include "settings/Target.h"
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

const QString kRewriteLine = QStringLiteral("再書き込みモードで、ファームのアップデートを実行します。");
const QString kOk = QStringLiteral("アップデートが正常に終了しました。");

// The simulators publish their ports in a runtime folder of this test, where
// the port list looks.
class RewriteMode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        ASSERT_TRUE(QDir().mkpath(SimulatorPortFolder()));

    }

    // A simulator published under `name` in the port folder.
    std::unique_ptr<sim::PtyServer> Serve(const sim::SimConfig& config, const QString& name) {
        const QString link = QDir(SimulatorPortFolder()).filePath(name);
        auto server = std::make_unique<sim::PtyServer>(config, sim::PtyOptions{true, link.toStdString()});
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        return server;
    }

    std::unique_ptr<UpdateWindow> NewWindow() {
        auto form = std::make_unique<UpdateWindow>();
        form->core().UseKeys(LoadKeysFile(test::TestKeysFile()));
        form->core().options().restartWaitMs = 100;
        return form;
    }

    // The operator at start-up: "再書込み設定...", tick "再書き込みを行う",
    // "設定"; then select `port` (added to the list when this machine does
    // not list it) and "Open". `row` receives the port's row in the list.
    void ChooseInRewriteMode(const QString& port, int* row = nullptr) {
        op.on("ConfErrDlg", [](QDialog& d) {
            d.findChild<QCheckBox*>("CBReWrite")->setChecked(true);
            return Click(d, "OKBtn");
        });
        op.on("OpenCom1Dlg", [port, row](QDialog& d) {
            d.findChild<QPushButton*>("MnBtErr")->click();
            auto* list = d.findChild<QListWidget*>("LBComPort");
            if (list->findItems(port, Qt::MatchExactly).isEmpty()) list->addItem(port);
            QListWidgetItem* item = list->findItems(port, Qt::MatchExactly).first();
            list->setCurrentItem(item);
            if (row) *row = list->row(item);
            return Click(d, "OKBtn");
        });
    }

    static QString Log(UpdateWindow& form) { return form.SPTMemo->toPlainText(); }

    OperatorScript op;

private:
    test::PrivateRuntimeFolder runtime_;
};

// Two modules on the list: the first an ordinary one, the second stuck in
// its loader after an update that was cut short. The operator chooses the
// second in rewrite mode; it is updated, the first never hears a byte.
TEST_F(RewriteMode, RecoversAModuleStuckInItsLoaderOnTheChosenPort) {
    const auto first = Serve(test::TestSimConfig(), QStringLiteral("a-module"));
    sim::SimConfig stuckConfig = test::TestSimConfig(5, sim::DeviceState::Loader);
    stuckConfig.flashFill = sim::FlashFill::Random;  // a user area partly erased and written
    const auto stuck = Serve(stuckConfig, QStringLiteral("b-stuck"));
    const QString stuckPort = QString::fromStdString(stuck->path());
    ASSERT_TRUE(SimulatorPorts().contains(stuckPort));

    int row = -1;
    ChooseInRewriteMode(stuckPort, &row);
    const auto form = NewWindow();
    test::ShowActive(form.get());
    test::Pump();
    EXPECT_GT(row, 0) << "the module is not the first port listed";
    ASSERT_TRUE(form->core().session().Ready()) << Log(*form).toStdString();
    EXPECT_TRUE(Log(*form).contains(kRewriteLine));
    EXPECT_EQ(form->core().session().link.Line->portName(), stuckPort);

    form->TB_Write->click();
    const QString log = Log(*form);
    EXPECT_TRUE(log.contains(kOk)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ROM Verision : Ver 1.09 "))) << log.toStdString();
    EXPECT_TRUE(op.boxes.isEmpty()) << op.boxes.join('\n').toStdString();
    EXPECT_FALSE(form->TB_Write->isEnabled()) << "a success in rewrite mode disables the update";

    QByteArray image = AppCore::BuiltInImage();
    image.resize(0x40000, '\xFF');
    const size_t belowLoader = kLoaderAreaStart - 0xFFFC0000u;
    stuck->withDevice([&](sim::SimDevice& d) {
        ASSERT_EQ(d.flash().size(), size_t(image.size()));
        EXPECT_EQ(std::memcmp(d.flash().data(), image.constData(), belowLoader), 0) << "the image is in the module";
        EXPECT_EQ(d.state(), sim::DeviceState::App);
        EXPECT_TRUE(d.firmwareIntact());
        EXPECT_EQ(d.stats().loaderAreaViolations, 0u);
    });
    const sim::SimStats untouched = first->stats();
    EXPECT_TRUE(untouched.speedsSeen.empty() && untouched.noiseBytes == 0) << "bytes reached the other module";
}

// Whatever kind of name the operator chooses, the port opened at start-up
// and the port the update opens are that port: a device path (the terminal
// itself or a simulator's link), a bare device name (/dev/NAME, also when
// it ends in digits), a COM name (also one whose number a device path held).
TEST_F(RewriteMode, OpensTheChosenPortForEveryKindOfName) {
    const auto module = Serve(test::TestSimConfig(), QStringLiteral("module"));
    const QString terminal = QString::fromStdString(module->slavePath());
    const QString link = QString::fromStdString(module->path());
    const struct {
        const char* kind;
        QString chosen;
        QString device;  // what is opened
        bool opens;
    } cases[] = {
        {"device path", terminal, terminal, true},
        {"simulator link", link, link, true},
        {"bare device name", "qm9-no-such-tty", "/dev/qm9-no-such-tty", false},
        {"bare device name ending in digits", "qm91", "/dev/qm91", false},
        {"COM name", "COM9", "COM9", false},
        {"COM name of two digits", "COM12", "COM12", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        op.boxes.clear();
        ChooseInRewriteMode(k.chosen);
        const auto form = NewWindow();
        test::ShowActive(form.get());
        test::Pump();
        const ModuleSession& c = form->core().session();
        EXPECT_TRUE(c.Ready());
        EXPECT_EQ(c.link.Line->portName(), k.device);
        EXPECT_EQ(c.link.Line->isOpen(), k.opens);
        EXPECT_EQ(c.link.Settings.port, k.device);
        EXPECT_EQ(form->core().settings().port, k.device) << "the port the update opens";
        if (k.opens) {
            EXPECT_TRUE(op.boxes.isEmpty()) << op.boxes.join('\n').toStdString();
        } else {
            ASSERT_EQ(op.boxes.size(), 1);
            EXPECT_TRUE(op.boxes.first().contains(k.device)) << op.boxes.first().toStdString();
        }
    }
}

// A module that refused the ID codes never hears them again from this
// window: not through the button, F9, the popup's 書込 nor the service
// menu's ID check, until the keys file changes.
TEST_F(RewriteMode, RefusedIdCodesAreNotSentAgainUntilTheKeysFileChanges) {
    sim::SimConfig config = test::TestSimConfig(5, sim::DeviceState::Loader);
    config.idAccept = sim::IdAccept::None;
    const auto module = Serve(config, QStringLiteral("refusing"));
    QTemporaryDir dir;
    const QString keys = dir.filePath("keys.conf");
    ASSERT_TRUE(QFile::copy(test::TestKeysFile(), keys));
    QFile::setPermissions(keys, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    ChooseInRewriteMode(QString::fromStdString(module->path()));
    const auto form = NewWindow();
    form->core().UseKeys(LoadKeysFile(keys));
    test::ShowActive(form.get());
    test::Pump();
    ASSERT_TRUE(form->core().session().Ready()) << Log(*form).toStdString();
    op.on("Confirm1Dlg", [](QDialog& d) { return Click(d, "OKBtn"); });
    const auto idCodesSent = [&] { return module->stats().commands[0x60]; };

    form->TB_Write->click();
    ASSERT_TRUE(form->lastUpdate());
    ASSERT_EQ(form->lastUpdate()->refusal, Refusal::IdCode) << Log(*form).toStdString();
    const uint64_t sent = idCodesSent();
    EXPECT_GT(sent, 0u);
    const int boxes = op.boxes.size();
    form->updateModule();        // the popup's 書込 and F9 end here
    form->MnProgram->trigger();  // F9's menu item
    EXPECT_EQ(idCodesSent(), sent) << "refused ID codes were sent again";
    EXPECT_GE(op.boxes.size(), boxes + 2);
    EXPECT_TRUE(op.boxes.last().contains(QStringLiteral("鍵ファイルが変わるまで"))) << op.boxes.last().toStdString();

    // Another keys file content: read again, and the update may go on (the
    // operator has switched the module off and on, as the advice says).
    module->powerCycle();
    {
        QFile f(keys);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n# replaced by the administrator\n");
    }
    form->updateModule();
    EXPECT_GT(idCodesSent(), sent) << Log(*form).toStdString();
    EXPECT_TRUE(Log(*form).contains(QStringLiteral("鍵ファイルが変わったため"))) << Log(*form).toStdString();
}

}  // namespace
