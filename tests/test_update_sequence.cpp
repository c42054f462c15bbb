// The whole firmware update as the main window runs it, against the
// simulated module joined by an in-process link on a virtual clock: the
// flash afterwards, the log, the dialog, the sounds and the command states,
// for every outcome of the result table.

#include <gtest/gtest.h>

#include <functional>

#include "app/AppCore.h"
#include "platform/PortNames.h"
#include "settings/DeploymentKeys.h"
#include "sim/InProcessLink.h"
#include "tests/support/MemoryView.h"
#include "tests/support/SimLink.h"
#include "tests/support/TestPaths.h"

using namespace qm9;

namespace {

// The expected log lines are spelled out here and compared whole, so a change of wording, width or
// spacing in the program's log fails the tests below.
const QString kOk = QStringLiteral("アップデートが正常に終了しました。");
const QString kNg = QStringLiteral("アップデートに失敗しました。");
const QString kConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kPower = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kAgain = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");
const QString kSetup = QStringLiteral("書込設定   : OK");
const QString kId = QStringLiteral("ID照合     : OK");
const QString kErase = QStringLiteral("イレース   : OK");
const QString kWrite = QStringLiteral("ライト     : OK");
const QString kVerify = QStringLiteral("ベリファイ : OK");

// A window that raises an exception when a given stage title is shown.
class ThrowingView : public test::MemoryView {
public:
    // Empty means that no title throws. A test sets it after Start(), once the core has been
    // built.
    QString throwAtTitle;
    void setTitle(const QString& text) override {
        // The base class handles the title before the exception is raised, so the view has already
        // taken in the title at which the step fails.
        MemoryView::setTitle(text);
        if (!throwAtTitle.isEmpty() && text == throwAtTitle) {
            // Cleared before the throw, so the exception is raised once and the failure handling
            // may show further titles undisturbed.
            throwAtTitle.clear();
            throw std::runtime_error("serial component failure");
        }
    }
};

// Joins one core to one simulated module. The order of the members matters: the core points at the
// view and its links refer to the device, so both are declared before it and outlive it. The clock
// comes first and outlives them all. A test calls Start() with a configuration, adjusts the core's
// options, runs the update and then compares the view, the flash and the statistics.
struct UpdateFixture : ::testing::Test {
    sim::VirtualClock clock;
    ThrowingView view;
    std::unique_ptr<sim::SimDevice> device;
    std::unique_ptr<AppCore> core;
    // The flash as it was at the end of Start(), for comparing the part an update has to leave
    // alone.
    std::vector<uint8_t> flashBefore;

    // A direct update finds the module in its boot state, one through the loader finds the
    // firmware running. The random fill makes old bytes that stayed behind differ from both the
    // image and erased flash.
    static sim::SimConfig Config(int cpuType, bool direct) {
        sim::SimConfig config =
            test::TestSimConfig(cpuType, direct ? sim::DeviceState::Boot : sim::DeviceState::App);
        config.flashFill = sim::FlashFill::Random;
        return config;
    }

    // Serves `config`, builds the core as the main window has it after
    // start-up with the module found, and records the flash.
    void Start(const sim::SimConfig& config, bool direct) {
        // The device is built from the configuration here, so a test sets its faults and ID rules
        // before calling Start().
        device = std::make_unique<sim::SimDevice>(config);
        // The core gets a factory, not a link. The lambda looks up the fixture's device when it is
        // called, so a link made later still joins the current device.
        core = std::make_unique<AppCore>(&view, &view.log,
                                         [this] { return std::make_unique<sim::InProcessLink>(*device); });
        view.core = core.get();
        core->settings().cpuType = config.cpuType;
        // These options belong to the core just built. A test that wants others sets them after
        // Start(), since values set earlier would go with the previous core.
        core->options().throughLoader = direct ? 0 : 1;
        core->options().restartWaitMs = 100;
        core->RecreateConnection();
        core->session().UseKeys(LoadKeysFile(test::TestKeysFile()).keys);
        // Only a name: the links come from the factory above, so no such port has to exist.
        core->settings().port = QStringLiteral("/in-process/module");
        // Stands in for the search: the tests go straight to UpdateFoundModule() without looking
        // for the module first.
        core->session().TakeAsFound();
        flashBefore = Flash();
    }
    // The core goes first because its links refer to the device. Tests that loop call this at the
    // end of each round, and the framework's own call afterwards then finds both pointers empty,
    // which does no harm.
    void TearDown() override {
        core.reset();
        device.reset();
    }

    std::vector<uint8_t> Flash() {
        return device->flash();
    }
    sim::SimStats Stats() { return device->stats(); }
    // The log from the line after the opening empty line, without the
    // image's identity line before the erasure.
    QStringList Lines() const {
        // The identity line depends on the image in use; without it the expected lists hold for
        // whatever image is built in. A test that checks that line reads view.log.lines directly.
        QStringList lines = view.log.lines.mid(1);
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("ROM Data: ")); });
        return lines;
    }
};

// The loader path from start to end: the flash below the loader must equal the image, while the
// loader's own area must keep the bytes it had before.
TEST_F(UpdateFixture, LoaderUpdateOfRx231) {
    Start(Config(5, false), false);
    const UpdateResult result = core->UpdateFoundModule();

    EXPECT_EQ(Lines(), (QStringList{kSetup, kId, kErase, kWrite, kVerify, "ROM Verision : Ver 1.09 ", kOk, ""}));
    EXPECT_EQ(view.log.lines.first(), "");
    // What replaces the firmware is named just before the erasure.
    EXPECT_EQ(view.log.lines.mid(3, 2), (QStringList{core->image()->identity().toLogLine(), kErase}));
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.failureStage, 0);

    const std::vector<uint8_t> flash = Flash();
    const std::vector<uint8_t>& image = core->image()->bytes();
    // The offset of the loader in the 256 KB user area: 0xFFFFC000 - 0xFFFC0000 = 0x3C000, that is
    // 245760 bytes of firmware followed by the 16384 bytes of the loader.
    const size_t loaderStart = 0xFFFFC000u - 0xFFFC0000u;
    ASSERT_EQ(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + loaderStart, flash.begin()));
    EXPECT_TRUE(std::equal(flashBefore.begin() + loaderStart, flashBefore.end(), flash.begin() + loaderStart));
    const sim::SimStats stats = Stats();
    EXPECT_EQ(stats.loaderAreaViolations, 0u);
    EXPECT_EQ(stats.noiseBytes, 0u);
    // The statistics map a command code to the number of times it came. count() therefore tells
    // only whether a code was seen at all, 1 or 0, while at() gives the number.
    EXPECT_EQ(stats.commands.count(0x9F), 1u);  // verified by the loader's CRC
    EXPECT_EQ(stats.commands.count(0xFF), 0u);

    // The window: dialog shown, announced and released; the gauge back at 0.
    EXPECT_EQ(view.dialogsCreated, 1);
    EXPECT_EQ(view.dialogEvents.first(), "ok:0");
    // Only the presence of these events is checked, not their order; the first and the last event
    // are compared separately.
    for (const char* e : {"show", "label2:書き込み中は、電源を切らないでください", "label1:書き込み開始...", "label1:書込設定中...",
                          "label1:ID照合中...", "label1:イレース中...", "label1:ライト中...", "label1:ベリファイ中...",
                          "font:72", "label2:アップデートが正常に終了しました", "label1:OK", "colour:blue", "close"})
        EXPECT_TRUE(view.dialogEvents.contains(QString::fromUtf8(e))) << e;
    EXPECT_EQ(view.dialogEvents.last(), "close");
    EXPECT_EQ(view.sounds, QStringList{"success"});
    EXPECT_TRUE(view.mainEnabled);
    EXPECT_TRUE(view.updateCommandsEnabled);
    EXPECT_EQ(view.gauge, 0);
    EXPECT_TRUE(view.titles.contains("ライト"));
    EXPECT_EQ(view.titles.last(), "");
}

TEST_F(UpdateFixture, DirectUpdatesVerifyByReadBack) {
    for (const int cpuType : {5, 6}) {
        SCOPED_TRACE(cpuType);
        // The view lives through both rounds. Without clearing, the lines of the first round would
        // stand before those of the second and the comparison would fail.
        view.log.clear();
        Start(Config(cpuType, true), true);
        core->UpdateFoundModule();
        EXPECT_EQ(Lines(), (QStringList{kSetup, kId, kErase, kWrite, kVerify, kOk, ""}));
        EXPECT_EQ(Flash(), core->image()->bytes());  // the whole user area, loader area included
        const sim::SimStats stats = Stats();
        EXPECT_GT(stats.commands.at(0x52), 0u);
        EXPECT_EQ(stats.commands.count(0x9D), 0u);  // no restart
        // The two types erase with different commands: type 5 with 0x59, type 6 with 0x58. Each
        // round checks that its own command came and the other type's did not.
        EXPECT_EQ(stats.commands.count(cpuType == 5 ? 0x58 : 0x59), 0u);
        EXPECT_GT(stats.commands.at(cpuType == 5 ? 0x59 : 0x58), 0u);
        TearDown();
    }
}

TEST_F(UpdateFixture, LoaderUpdateOfRx630ErasesBlocksByNumber) {
    Start(Config(6, false), false);
    const UpdateResult result = core->UpdateFoundModule();
    EXPECT_TRUE(result.ok) << view.log.lines.join('\n').toStdString();
    // Blocks 4 to 21 are 21 - 4 + 1 = 18 commands, and the one that ends the erasure makes 19.
    // Blocks below 4 are not asked for, in keeping with the loader area staying untouched.
    EXPECT_EQ(Stats().commands.at(0x58), 19u);  // blocks 4..21 (256 KB) and the end
    EXPECT_EQ(Stats().loaderAreaViolations, 0u);
}

TEST_F(UpdateFixture, IdProtectionTriesTheSecondCode) {
    struct Case {
        bool direct;
        sim::IdAccept accept;  // the code the module wants is the one tried second
    };
    // The loader path tries the first code first and the direct path the second, so each row makes
    // the module accept only the code that its path tries last.
    for (const Case k : {Case{false, sim::IdAccept::Second}, Case{true, sim::IdAccept::First}}) {
        SCOPED_TRACE(k.direct);
        view.log.clear();
        sim::SimConfig config = Config(5, k.direct);
        config.idAccept = k.accept;
        Start(config, k.direct);
        const UpdateResult result = core->UpdateFoundModule();
        EXPECT_TRUE(result.ok);
        // Exactly two: the first code was refused, the second accepted, and nothing was sent after
        // that.
        EXPECT_EQ(Stats().commands.at(0x60), 2u);
        TearDown();
    }
}

// A module whose flash is already blank is written without the erase commands, and the update
// still succeeds.
TEST_F(UpdateFixture, BlankDeviceIsNotErased) {
    sim::SimConfig config = Config(5, true);
    config.flashFill = sim::FlashFill::Blank;
    Start(config, true);
    const UpdateResult result = core->UpdateFoundModule();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(Stats().commands.count(0x48), 0u);
    EXPECT_EQ(Stats().commands.count(0x59), 0u);
}

TEST_F(UpdateFixture, EveryFailureRow) {
    // One row of the table: the fault put into the module, whether the factory data is restored,
    // and the stage and log the update must end with. Stages 1 to 4 are the ID check, erase, write
    // and verify; 0 is a failure outside them, such as no version after the restart.
    struct Case {
        const char* what;
        bool direct;
        std::function<void(sim::SimConfig&)> fault;
        int init;
        int stage;
        QStringList lines;  // after the opening empty line
    };
    // The three usual endings. Stage 0 asks to check the connection, a refused erase or failed
    // verify asks for another try, and a refused write asks for another try with the rewrite box
    // ticked. Refused ID codes have an ending of their own in the table.
    const QStringList connection{kNg, "", kConnection, kPower, kAgain};
    const QStringList again{kNg, "", kPower, kAgain};
    const QStringList rewrite{kNg, "", kPower, kRewrite};
    const Case cases[] = {
        // Refused keys: what to change, never "write again" with them.
        {"ID refused", false, [](sim::SimConfig& c) { c.idAccept = sim::IdAccept::None; }, 0, 1,
         QStringList{kSetup, "ID照合     : NG", kNg, "", "KEYS", kPower}},
        {"erase block refused", false, [](sim::SimConfig& c) { c.faults.refuseEraseBlock = 3; }, 0, 2,
         QStringList{kSetup, kId, "イレース   : NG"} + again},
        {"write block refused", false, [](sim::SimConfig& c) { c.faults.refuseProgramBlock = 10; }, 0, 3,
         QStringList{kSetup, kId, kErase, "ライト     : NG"} + rewrite},
        {"CRC mismatch", false, [](sim::SimConfig& c) { c.faults.wrongCrc = true; }, 0, 4,
         QStringList{kSetup, kId, kErase, kWrite} + again},
        {"read-back differs three times", true,
         [](sim::SimConfig& c) {
             c.faults.badReadNth = 5;
             c.faults.badReadCount = 3;
         },
         0, 4, QStringList{kSetup, kId, kErase, kWrite} + again},
        {"no version after restart", false, [](sim::SimConfig& c) { c.faults.silentAfterRestart = true; }, 0, 0,
         QStringList{kSetup, kId, kErase, kWrite, kVerify, "NG : Get ROM Version"} + connection},
        // (a read before the initialisation that differs from its repetition;
        // seed 2 flips a bit of the image data)
        {"factory data restore fails", false,
         [](sim::SimConfig& c) {
             c.faults.corruptReplyKey = 0x4F83;
             c.faults.corruptReplyNth = 2;
             c.faults.flipSeed = 2;
         },
         1, 0,
         QStringList{kSetup, kId, kErase, kWrite, kVerify, "FLASH DATA : NG", "", "ROM Verision : Ver 1.09 "} +
             connection},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh view drops the log, dialog events, sounds and messages of the previous row. The
        // assignment keeps the object's address, and the old core is already gone, so Start() can
        // join the new core to it.
        view = ThrowingView();
        sim::SimConfig config = Config(5, k.direct);
        k.fault(config);
        Start(config, k.direct);
        // Set after Start(), which builds the core that owns the options.
        core->options().initialiseEeprom = k.init;
        const UpdateResult result = core->UpdateFoundModule();
        QStringList lines = Lines();
        // The text about refused keys contains the path of the keys file, which differs from
        // machine to machine, so it is swapped for the short mark used in the table.
        lines.replaceInStrings(KeysMismatchText(QStringLiteral("FirstIdCode / SecondIdCode"), core->keysPath()), "KEYS");
        EXPECT_EQ(lines, k.lines);
        EXPECT_EQ(result.failureStage, k.stage);
        EXPECT_FALSE(result.ok);
        // After a failure the main window is usable again but the update commands stay disabled,
        // unlike after an ordinary success.
        EXPECT_FALSE(view.updateCommandsEnabled);
        EXPECT_TRUE(view.mainEnabled);
        EXPECT_EQ(view.sounds, QStringList{"failure"});
        EXPECT_TRUE(view.dialogEvents.contains("colour:red"));
        EXPECT_TRUE(view.dialogEvents.contains("label1:NG"));
        EXPECT_EQ(view.dialogEvents.last(), "close");
        EXPECT_EQ(view.gauge, 0);
        TearDown();
    }
}

TEST_F(UpdateFixture, FactoryDataRestoredAfterTheUpdate) {
    Start(Config(5, false), false);
    // With the restore switched on, a good update logs its result and an empty line between the
    // verify and the version.
    core->options().initialiseEeprom = 1;
    core->UpdateFoundModule();
    EXPECT_EQ(Lines(), (QStringList{kSetup, kId, kErase, kWrite, kVerify, "FLASH DATA : OK", "",
                                    "ROM Verision : Ver 1.09 ", kOk, ""}));
}

TEST_F(UpdateFixture, PortThatCannotBeOpened) {
    Start(Config(5, false), false);
    // A serial port whose device is not there.
    core->MakeLinksWith(nullptr);
    // The connection made in Start() still uses an in-process link. It is rebuilt once the factory
    // is gone, and the session is then marked as found again, as Start() does.
    core->RecreateConnection();
    core->session().TakeAsFound();
    core->settings().port = QStringLiteral("/dev/qm9-no-such-port");
    const UpdateResult result = core->UpdateFoundModule();
    // The update ends before the first stage, so no stage line appears and the failure counts as
    // stage 0.
    EXPECT_EQ(Lines(), (QStringList{"NG: Port Open", kNg, "", kConnection, kPower, kAgain}));
    EXPECT_EQ(result.failureStage, 0);
    ASSERT_FALSE(view.messages.isEmpty());
    EXPECT_TRUE(view.messages.first().contains("/dev/qm9-no-such-port"));
    EXPECT_FALSE(view.updateCommandsEnabled);
}

TEST_F(UpdateFixture, ExceptionInAStepIsAFailureWithoutStage) {
    Start(Config(5, false), false);
    // The write's title is shown after the erase has succeeded, so the exception strikes between
    // two stages' log lines.
    view.throwAtTitle = QStringLiteral("ライト");
    const UpdateResult result = core->UpdateFoundModule();
    EXPECT_EQ(result.failureStage, 0);
    EXPECT_FALSE(result.ok);
    // Only the first eight lines are compared. Although the erase is done, the ending is the one
    // for stage 0, because an exception carries no stage.
    EXPECT_EQ(Lines().mid(0, 8), (QStringList{kSetup, kId, kErase, kNg, "", kConnection, kPower, kAgain}));
    EXPECT_EQ(view.dialogEvents.last(), "close");
    EXPECT_TRUE(view.mainEnabled);
    EXPECT_EQ(view.errors, QStringList{"serial component failure"});
}

TEST_F(UpdateFixture, SuccessInRewriteModeDisablesTheCommands) {
    Start(Config(5, false), false);
    // The one difference from an ordinary loader update, after which the commands are enabled
    // again.
    core->session().SetRewriteMode(true);
    const UpdateResult result = core->UpdateFoundModule();
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(view.updateCommandsEnabled);
}

TEST_F(UpdateFixture, NothingStartsWithoutImageOrKeys) {
    Start(Config(5, false), false);
    // A copy, because ClearImage() takes the image out of the core and the second half of the test
    // needs it back.
    const std::optional<FirmwareImage> image = core->image();
    core->ClearImage();
    core->UpdateFoundModule();
    // The whole log is this one line: the refusal comes before the empty line that opens an
    // update's log.
    EXPECT_EQ(view.log.lines, QStringList{"ＲＯＭデータがありません。読み込んでから再実行してください"});
    EXPECT_EQ(view.dialogsCreated, 0);

    view.log.clear();
    core->UseImage(*image);
    // A result with only its error set stands for a keys file that could not be loaded.
    KeysLoadResult missing;
    missing.error = QStringLiteral("keys.conf: 鍵ファイルがありません");
    core->UseKeys(missing);
    const UpdateResult result = core->UpdateFoundModule();
    EXPECT_EQ(view.log.lines.size(), 1);
    EXPECT_EQ(view.dialogsCreated, 0);
    // The messages are not cleared between the halves, so a single one also shows that the missing
    // image was reported in the log alone.
    ASSERT_EQ(view.messages.size(), 1);
    EXPECT_TRUE(view.messages.first().contains("keys.conf: 鍵ファイルがありません"));
    EXPECT_FALSE(result.ok);
    // Both halves use the same device, so this covers the attempt without an image as well as the
    // one without keys.
    EXPECT_TRUE(Stats().commands.empty());  // no byte reached the module
}

}  // namespace

TEST_F(UpdateFixture, AnotherAttemptCarriesNoErrorCodeOfTheLast) {
    // The write is refused (the module's error code is the evidence); the
    // next attempt on the same connection fails before any refusal.
    sim::SimConfig config = Config(5, false);
    config.faults.refuseProgramBlock = 10;
    Start(config, false);
    const UpdateResult refused = core->RunFirmwareUpdate();
    // The rest of the test means something only if the first attempt failed in the write, so it
    // stops here otherwise.
    ASSERT_EQ(refused.failureStage, 3);
    ASSERT_NE(refused.errorCode, 0);
    core->session().TakeAsFound();
    const UpdateResult next = core->RunFirmwareUpdate();
    EXPECT_FALSE(next.ok);
    // No code at all is expected, which differs from a code of 0: the result must be empty, and
    // the cause and block address must not repeat the first attempt's either.
    EXPECT_FALSE(next.errorCode.has_value()) << next.cause.toStdString();
    EXPECT_FALSE(next.cause.contains(QStringLiteral("error"))) << next.cause.toStdString();
    EXPECT_FALSE(next.blockAddress.has_value()) << next.cause.toStdString();
}

// The version number of a module's version text: the number after "V" or
// "Ver", else the last dotted number; digits of a model prefix never count.
TEST(VersionNumbers, TheNumberOfAVersionTextIsItsVersion) {
    // An empty number means the text has no version. "V2" counts without a dot because it follows
    // a V, "QM9 2.00" falls back to the dotted number, and the 9 of a bare "QM9" is neither. In
    // "Ver q.09" no digit follows "Ver" and none stands before the dot.
    const struct {
        const char* text;
        const char* number;
    } cases[] = {
        {"Ver 1.09", "1.09"}, {"V1.09", "1.09"},         {"QM9-V2.00", "2.00"}, {"QM9-V1.00", "1.00"},
        {"1.09", "1.09"},     {"ver.3.1", "3.1"},        {"QM9 2.00", "2.00"},  {"J738 1.2.3", "1.2.3"},
        {"QM9", ""},          {"Ver q.09", ""},          {"", ""},              {"latest", ""},
        {"V2", "2"},          {"QM9-REV 1.0 V2.01", "2.01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VersionNumber(QString::fromUtf8(c.text)).toStdString(), std::string(c.number));
    }
    // Texts without a number match nothing, not even each other.
    EXPECT_TRUE(SameVersion("QM9-V2.00", "2.00"));
    // The numbers are compared, not the texts, so a different prefix does not matter.
    EXPECT_TRUE(SameVersion("Ver 1.09", "V1.09"));
    EXPECT_FALSE(SameVersion("QM9-V1.00", "QM9-V2.00"));
    // Both names contain a 9, and so does the second version; a comparison that took in the
    // model's digits could match here.
    EXPECT_FALSE(SameVersion("QM9-V1.00", "QM9-V9.99"));
    EXPECT_FALSE(SameVersion("QM9", "QM9"));
    EXPECT_FALSE(SameVersion("", ""));
}
