// qm9cli service end to end: the item list, bad usage, and items run one
// after the other on one port against qm9sim on a real pseudo-terminal, in
// the boot program and through the module's loader.

#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>

#include "app/EepromBackup.h"
#include "app/ServiceItems.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

ProgramRun Service(const QStringList& arguments) { return RunProgram("qm9cli", QStringList{"service"} + arguments); }

TEST(ServiceCli, ListShowsEveryItemWithItsCaption) {
    const ProgramRun r = Service({"--list"});
    EXPECT_EQ(r.exitCode, 0);
    // The menus' items, then those of the command line only.
    std::vector<ServiceItem> items(ServiceItems().begin(), ServiceItems().end());
    items.insert(items.end(), CommandLineServiceItems().begin(), CommandLineServiceItems().end());
    ASSERT_EQ(r.out.size(), static_cast<qsizetype>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const ServiceItem& item = items[i];
        const QStringList fields = r.out[static_cast<qsizetype>(i)].split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(fields.size(), 2);
        EXPECT_EQ(fields[0], QLatin1String(item.name));
        EXPECT_TRUE(r.out[static_cast<qsizetype>(i)].contains(QString::fromUtf8(item.caption))) << item.name;
    }
}

TEST(ServiceCli, BadUsageExitsWithTwoAndSaysWhy) {
    struct Case {
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {{}, "at least one item"},
        {{"no-such-item", "--port", "/dev/null"}, "unknown service item 'no-such-item'"},
        {{"settings-dialog", "--port", "/dev/null"}, "dialog of the desktop program"},
        {{"boot-status"}, "--port"},
        {{"boot-status", "--port", "/dev/null", "--target", "rx999"}, "bad --target"},
        {{"boot-status", "--port", "COM"}, "bad --port"},
        {{"eeprom-restore", "--port", "/dev/null"}, "eeprom-restore needs --from FILE"},
        {{"boot-status", "--from", "backup.json", "--port", "/dev/null"}, "--from is for eeprom-restore only"},
        // The initialisation resets the module's settings: asked for by name only.
        {{"rom-version", "eeprom-init", "--port", "/dev/null"}, "eeprom-init resets the module's EEPROM settings"},
        {{"boot-status", "--yes", "--port", "/dev/null"}, "--yes is for eeprom-init only"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = Service(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(ServiceCli, APortThatCannotOpenFailsWithTheMessage) {
    const ProgramRun r = Service({"boot-status", "--port", "/nonexistent/tty0"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("/nonexistent/tty0がオープン出来ません!!")) << r.err.toStdString();
}

struct OnSim : ::testing::Test {
    SimProcess sim;
    QString port;
    void Start(const QStringList& options) {
        port = sim.start(options);
        ASSERT_FALSE(port.isEmpty());
    }
};

TEST_F(OnSim, BootSessionStepByStepWithTheDebugDisplay) {
    Start({"--start", "boot", "--id-protection", "off"});
    const ProgramRun r = Service({"bitrate", "supported-devices", "device-select", "boot-status", "new-bitrate",
                                  "program-erase-state", "boot-status", "--port", port, "--direct", "--debug"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringList({"OK: ビットレート合わせ込み", "OK: サポートデバイス問い合わせ ", "デバイス数: 1",
                                  "文字数: 9", "デバイスコード: 8a02", "品名: RX231", "OK: デバイス選択",
                                  "OK: ブートプログラムステータス問い合わせ", "ステータス: ビットレート選択待ち",
                                  "エラー: エラーなし", "OK: 新ビットレート選択", "OK: 書き込み消去ステータス遷移",
                                  "OK: ブートプログラムステータス問い合わせ",
                                  "ステータス: 書き込み消去ホストコマンド待ち", "エラー: エラーなし"}));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// A module running its firmware: its own items answer as it is; the boot
// program's answer after the items that open a session, in one run (the
// sequence the help shows); a power cycle gives the firmware back.
TEST_F(OnSim, ABootSessionOnAModuleRunningItsFirmware) {
    Start({});
    const ProgramRun own = Service({"rom-version", "factory-data", "--port", port});
    EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
    const ProgramRun boot = Service({"boot-mode", "bitrate", "device-select", "clock-mode-select", "new-bitrate",
                                     "user-area-info", "boot-status", "--port", port});
    EXPECT_EQ(boot.exitCode, 0) << boot.err.toStdString();
    EXPECT_TRUE(boot.out.contains("領域先頭アドレス: 0xFFFC0000")) << boot.out.join('\n').toStdString();
    EXPECT_TRUE(boot.out.contains("エラー: エラーなし")) << boot.out.join('\n').toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(sim.pid()), SIGUSR1), 0);
    const ProgramRun search = RunProgram("qm9cli", {"search", "--port", port});
    EXPECT_EQ(search.exitCode, 0) << search.err.toStdString();
}

TEST_F(OnSim, ProgramEraseCommandsInTheCommandWait) {
    Start({"--start", "boot", "--id-protection", "off"});
    const ProgramRun r =
        Service({"bitrate", "device-select", "new-bitrate", "program-erase-state", "sum-check-user",
                 "blank-check-user", "read-lock-bit", "user-area-select", "write-256", "erase-select", "block-erase",
                 "memory-read", "boot-status", "--port", port, "--direct", "--debug"});
    // The RX231 erases by address: the erasure ends with the end address,
    // and the boot program waits for the next command, not for a block.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.mid(4), QStringList({"OK: ユーザ領域サムチェック",
                                         "サムチェック: 0x03FC0000",  // 256 KB of 0xFF
                                         "OK: ユーザ領域ブランクチェック", "OK: リードロックビットステータス",
                                         "ステータス: 64", "アンロック状態", "OK: ユーザ領域書き込み選択",
                                         "OK: 256バイト書き込み", "OK: 消去選択", "OK: ブロック消去",
                                         "OK: メモリリード", "OK: ブートプログラムステータス問い合わせ",
                                         "ステータス: 書き込み消去ホストコマンド待ち", "エラー: エラーなし"}));
}

// eeprom-init with --yes: the module's settings go to a backup file first,
// named with the command that puts them back, then the initialisation.
TEST_F(OnSim, EepromInitialisationKeepsABackupFile) {
    PrivateStateFolder state;
    Start({});
    const ProgramRun r = Service({"eeprom-init", "--yes", "--port", port});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringList{"TxInitEEPROM : OK"});
    const QStringList files = QDir(EepromBackupFolder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString file = QDir(EepromBackupFolder()).filePath(files.first());
    // The program's own line, beside the log's.
    EXPECT_TRUE(r.err.contains(file) && r.err.contains("qm9cli service eeprom-restore")) << r.err.toStdString();
    QString error;
    EXPECT_TRUE(LoadEepromBackup(file, error)) << error.toStdString();
}

// The command line shows every item's result without the debug display
// (the desktop program keeps them for it); the debug display adds the
// exchanges only.
TEST_F(OnSim, WithoutTheDebugDisplayResultsShowAndFailuresSaySo) {
    Start({"--start", "boot"});
    // The RX231 has no erasure block information: one step of the check fails.
    const ProgramRun r = Service({"command-check", "--port", port, "--direct"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("NG: 消去ブロック情報問い合わせ"));
    EXPECT_EQ(r.out.value(0), "OK: ビットレート合わせ込み");
    EXPECT_TRUE(r.out.contains("品名: RX231")) << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.err.contains("command-check (コマンドチェック): NG")) << r.err.toStdString();
    SimProcess again;
    const QString other = again.start({"--start", "boot"});
    const ProgramRun debug = Service({"command-check", "--port", other, "--direct", "--debug"});
    for (const QString& line : r.out) EXPECT_TRUE(debug.out.contains(line)) << line.toStdString();
}

TEST_F(OnSim, EraseBlockInformationOfAnRx630) {
    Start({"--start", "boot", "--type", "6"});
    const ProgramRun r = Service({"bitrate", "erase-block-info", "--port", port, "--direct", "--debug"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_GE(r.out.size(), 6);
    EXPECT_EQ(r.out.mid(0, 6), QStringList({"OK: ビットレート合わせ込み", "OK: 消去ブロック情報問い合わせ", "領域数: 22",
                                            "1--------------------------", "領域先頭アドレス: 0xFFFFF000",
                                            "領域最終アドレス: 0xFFFFFFFF"}));
    EXPECT_EQ(r.out.size(), 3 + 22 * 3);
}

TEST_F(OnSim, ModuleAndBootItemsInOneSessionThroughTheLoader) {
    Start({});
    const ProgramRun r = Service({"rom-version", "boot-mode", "bitrate", "device-select", "new-bitrate",
                                  "program-erase-state", "--port", port, "--keys", TestKeysFile()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Every item writes its result.
    EXPECT_EQ(r.out, QStringList({"ROM Verision : Ver 1.08 ", "SetProgMode :  : OK", "OK: ビットレート合わせ込み",
                                  "OK: デバイス選択", "OK: 新ビットレート選択", "OK: 書き込み消去ステータス遷移"}));
}

}  // namespace

// Items of the menu that have no action say so and fail: a script must not
// take "nothing happened" for OK.
TEST_F(OnSim, ItemsWithoutAnActionSayNothingWasSentAndExitWithOne) {
    Start({});
    for (const char* item : {"status-read", "erase-all", "crc"}) {
        const ProgramRun r = Service({item, "--port", port});
        EXPECT_EQ(r.exitCode, 1) << item;
        EXPECT_TRUE(r.err.contains(QStringLiteral("'%1'").arg(item) + " (") && r.err.contains("does nothing"))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << item;
    }
}
