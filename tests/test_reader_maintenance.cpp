// The module's maintenance commands and the 設定 menu handlers against a
// scripted module with an EEPROM of its own: frames, echo checks, the power
// reference rule, the factory-data restore, where it stops and what its
// backup file holds then.

#include <gtest/gtest.h>

#include <array>

#include <QDir>

#include "app/AppCore.h"
#include "reader/ReaderFrame.h"
#include "tests/support/MemoryView.h"
#include "tests/support/PeerFixture.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

// A module that answers the maintenance commands. Writing area 0xFF stores
// the factory data (read back as area 0xFE); areas 0 to 3 write the live
// EEPROM (read back as area 0xFF) from byte offsets 0, 40, 60 and 76. The
// initialisation resets both to its defaults.
struct FakeModule {
    std::array<uint8_t, 256> factory{};
    std::array<uint8_t, 256> live{};
    std::array<uint8_t, 256> defaults{};
    uint16_t power = 123;
    uint16_t reference = 250;
    // Frames (command byte, first payload byte[, area]) refused with status 0x31.
    std::vector<Bytes> refuse;
    bool storeWrites = true;
    int liveKeptBelow = 256;    // writes to live bytes from here on do not stick
    uint8_t readCountEcho = 0;  // non-zero: echo this count instead of the real one
    int garbleRequest = -1;     // index of the request whose reply has one data byte changed
    std::vector<Bytes> frames;  // every request, in order
    bool refusing = false;

    FakeModule() {
        for (int i = 0; i < 256; ++i) {
            factory[i] = static_cast<uint8_t>(i);
            live[i] = static_cast<uint8_t>(0x80 + i);
            defaults[i] = static_cast<uint8_t>(0x40 ^ i);
        }
    }

    bool refused(const Bytes& f) const {
        for (const Bytes& r : refuse)
            if (f.size() >= 4 + r.size() - 1 && f[2] == r[0] &&
                std::equal(r.begin() + 1, r.end(), f.begin() + 4))
                return true;
        return false;
    }

    // A refused request gets its usual reply with status 0x31 (and the
    // checksum that fits it).
    Bytes handle(const Bytes& f) {
        frames.push_back(f);
        refusing = refused(f);
        Bytes r = reply(f);
        if (refusing) {
            r[2] = 0x31;
            r[r.size() - 2] = ReaderFrameChecksum(r.data());
        }
        if (static_cast<int>(frames.size()) - 1 == garbleRequest && r.size() > 10) r[7] ^= 0x01;
        return r;
    }

    Bytes reply(const Bytes& f) {
        const uint8_t cmd = f[2], n = f[3];
        const uint8_t* p = f.data() + 4;
        if (cmd == 0x4E && p[0] == 0x9E) return ModuleReply(0x30, {0x9E, p[1]});
        if (cmd == 0x4E && p[0] == 0x71) {
            if (!refusing) factory = live = defaults;
            return ModuleReply(0x30, {0x71});
        }
        if (cmd == 0x4F && p[0] == 0x84)
            return ModuleReply(0x30, {0x84, 0x00, static_cast<uint8_t>(power), static_cast<uint8_t>(power >> 8),
                                      static_cast<uint8_t>(reference), static_cast<uint8_t>(reference >> 8), 0, 0});
        if (p[0] == 0x83) {
            const uint8_t area = p[1], first = p[2], count = p[3];
            const int offset = 2 * (first - 1);
            if (cmd == 0x4E) {
                static const int base[] = {0, 40, 60, 76};
                if (storeWrites && !refusing) {
                    uint8_t* dst = area == 0xFF ? factory.data() : area <= 3 ? live.data() + base[area] : nullptr;
                    for (int i = 0; dst && i < 2 * count && 4 + i < n; ++i)
                        if (area == 0xFF || base[area] + offset + i < liveKeptBelow) dst[offset + i] = p[4 + i];
                }
                return ModuleReply(0x30, {0x83});
            }
            const auto& src = area == 0xFE ? factory : live;
            Bytes payload{0x83, first, readCountEcho ? readCountEcho : count};
            for (int i = 0; i < 2 * count; ++i) payload.push_back(src[offset + i]);
            return ModuleReply(0x30, payload);
        }
        return ModuleReply(0x3F, {});
    }

    void ServeOn(ScriptedPeer& peer) {
        peer.respondToFrames([this](const Bytes& frame, int) { return handle(frame); });
    }

    // Requests with command byte `cmd` and first payload byte `op`.
    int count(uint8_t cmd, uint8_t op) const {
        int k = 0;
        for (const Bytes& f : frames)
            if (f[2] == cmd && f[4] == op) ++k;
        return k;
    }
};

struct Maintenance : PeerFixture {
    FakeModule module;
    void SetUp() override {
        PeerFixture::SetUp();
        module.ServeOn(*peer);
        Open();
    }
};

TEST_F(Maintenance, TransmitterSwitchAndInitialisationForms) {
    EXPECT_TRUE(c->module.SendTxOnOff(1).ok);
    EXPECT_TRUE(c->module.SendEepromInit(0).ok);
    EXPECT_TRUE(c->module.SendEepromInit(1).ok);
    ASSERT_EQ(module.frames.size(), 3u);
    EXPECT_EQ(module.frames[0], TxOnOffFrame(1));
    EXPECT_EQ(module.frames[1], (Bytes{0x02, 0x00, 0x4E, 0x01, 0x71, 0x03, 0xC5, 0x0D}));
    EXPECT_EQ(module.frames[2], (Bytes{0x02, 0x00, 0x4E, 0x02, 0x71, 0x01, 0x03, 0xC7, 0x0D}));
    module.refuse = {{0x4E, 0x71}};
    const ModuleResult refused = c->module.SendEepromInit(0);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.refused);
}

TEST_F(Maintenance, ReadEepromChecksTheEchoAndLeavesTheDestinationOnMismatch) {
    uint8_t dst[256];
    std::fill(std::begin(dst), std::end(dst), uint8_t{0xEE});
    ASSERT_TRUE(c->module.ReadEeprom(0xFE, 1, dst, 62).ok);
    for (int i = 0; i < 124; ++i) ASSERT_EQ(dst[i], module.factory[i]) << i;
    EXPECT_EQ(dst[124], 0xEE);
    ASSERT_TRUE(c->module.ReadEeprom(0xFF, 3, dst, 2).ok);
    EXPECT_EQ(dst[0], module.live[4]);

    std::fill(std::begin(dst), std::end(dst), uint8_t{0xEE});
    module.readCountEcho = 61;  // status 0x30, but the count differs
    const ModuleResult otherCount = c->module.ReadEeprom(0xFE, 1, dst, 62);
    EXPECT_FALSE(otherCount.ok);
    EXPECT_TRUE(otherCount.answered);
    EXPECT_FALSE(otherCount.refused);
    EXPECT_EQ(dst[0], 0xEE);
    module.readCountEcho = 0;
    module.refuse = {{0x4F, 0x83}};
    EXPECT_TRUE(c->module.ReadEeprom(0xFE, 1, dst, 62).refused);
    EXPECT_EQ(dst[0], 0xEE);
}

TEST_F(Maintenance, PassThroughCopiesTheReplyAfterItsStatus) {
    const uint8_t request[] = {0x84, 0x00};
    uint8_t reply[32]{};
    int length = 15;
    ASSERT_TRUE(c->module.SendPassThrough(0x4F, request, 2, reply, length).ok);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(reply[0], 0x08);  // reply byte 3: the length
    EXPECT_EQ(reply[1], 0x84);
    EXPECT_EQ(reply[3], 123);   // reply byte 6: power, low byte
    EXPECT_EQ(module.frames.back(), (Bytes{0x02, 0x00, 0x4F, 0x02, 0x84, 0x00, 0x03, 0xDA, 0x0D}));

    module.refuse = {{0x4F, 0x84}};
    length = 15;
    EXPECT_FALSE(c->module.SendPassThrough(0x4F, request, 2, reply, length).ok);
    EXPECT_EQ(length, 15);
}

TEST_F(Maintenance, EepromWriteTooLongForOneFrameIsRefusedUnsent) {
    const std::vector<uint8_t> data(2 * 200, 0);
    const ModuleResult unsent = c->module.SendEepromCommand(0, 1, data.data(), 200);
    EXPECT_FALSE(unsent.ok);
    EXPECT_FALSE(unsent.answered);
    c->link.Delay(30);
    EXPECT_TRUE(peer->received().empty());
}

// The menu handlers run on an AppCore whose port is the scripted module.
struct Menu : Maintenance {
    PrivateStateFolder state;  // the restore's backup files
    MemoryView view;
    std::unique_ptr<AppCore> core;
    void SetUp() override {
        Maintenance::SetUp();
        c->link.ClosePort();
        core = std::make_unique<AppCore>(&view, &view.log, [this] { return NewLink(); });
        view.core = core.get();
        core->session().UseKeys(c->module.Keys);
        core->settings().port = peer->path();
        core->OpenModulePort();
    }
    QStringList& lines() { return view.log.lines; }
    // The restore's backup files.
    QStringList Backups() const {
        return QDir(EepromBackupFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    // The data of the EEPROM write requests, in order.
    std::vector<Bytes> Writes() const {
        std::vector<Bytes> out;
        for (const Bytes& f : module.frames)
            if (f[2] == 0x4E && f[4] == 0x83) out.push_back(f);
        return out;
    }
};

TEST_F(Menu, PowerReferenceOutsideTwoToThreeHundredBecomes250) {
    const struct {
        uint16_t reference;
        uint16_t written;
    } cases[] = {{199, 250}, {200, 200}, {300, 300}, {301, 250}, {0xFFFF, 250}};
    core->options().showDebug = 1;
    for (const auto& k : cases) {
        module.reference = k.reference;
        module.frames.clear();
        lines().clear();
        EXPECT_EQ(core->ReadPowerReference(), HandlerResult::Ok);
        const auto writes = Writes();
        ASSERT_EQ(writes.size(), 1u) << k.reference;
        const uint8_t data[] = {static_cast<uint8_t>(k.written), static_cast<uint8_t>(k.written >> 8)};
        EXPECT_EQ(writes[0], EepromWriteFrame(0xFF, 0x29, data, 1)) << k.reference;
        EXPECT_EQ(lines(), (QStringList{"POWER       : 123", "REF POWER   : " + QString::number(k.reference),
                                        "Set PowerRef : OK"}));
    }
    // A refused transmitter switch ends it before anything else is sent.
    module.refuse = {{0x4E, 0x9E}};
    module.frames.clear();
    EXPECT_EQ(core->ReadPowerReference(), HandlerResult::Ng);
    EXPECT_EQ(module.frames.size(), 1u);
    EXPECT_EQ(lines().last(), QStringLiteral("Set PowerRef : NG"));
}

TEST_F(Menu, RestoreFactoryDataCarriesTheInitialisedFieldsAcross) {
    const auto factory = module.factory, live = module.live, defaults = module.defaults;
    core->options().initialiseScanMode = 1;
    EXPECT_EQ(core->RestoreFactorySettings(), HandlerResult::Ok);
    EXPECT_EQ(lines().last(), QStringLiteral(" : OK"));
    EXPECT_EQ(Backups(), QStringList()) << "a verified restore leaves no backup behind";
    auto carried = [](int i) { return i == 50 || i == 51 || i == 62 || i == 63 || (i >= 78 && i <= 123); };
    for (int i = 0; i < 124; ++i) {
        EXPECT_EQ(module.factory[i], carried(i) ? defaults[i] : factory[i]) << i;
        EXPECT_EQ(module.live[i], carried(i) ? defaults[i] : live[i]) << i;
    }
    // Words 63..69 (image bytes 124..137), which the initialisation reset,
    // hold the module's own data again: the third area write carries them.
    for (int i = 124; i < 138; ++i) EXPECT_EQ(module.live[i], live[i]) << i;
    // The scan-mode form of the initialisation; five writes with the given
    // areas and word counts.
    EXPECT_EQ(module.count(0x4E, 0x71), 1);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 5u);
    const int areas[] = {0xFF, 0, 1, 2, 3}, words[] = {62, 20, 10, 39, 24};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(writes[i][5], areas[i]);
        EXPECT_EQ(writes[i][7], words[i]);
    }
    // Before anything is written, each twice: the factory data, the whole
    // image, words 63..69; the initialisation; its factory data twice.
    ASSERT_GE(module.frames.size(), 9u);
    EXPECT_EQ(module.frames[0], EepromReadFrame(0xFE, 1, 62));
    EXPECT_EQ(module.frames[1], module.frames[0]);
    EXPECT_EQ(module.frames[2], EepromReadFrame(0xFF, 1, 62));
    EXPECT_EQ(module.frames[3], module.frames[2]);
    EXPECT_EQ(module.frames[4], EepromReadFrame(0xFF, 63, 7));
    EXPECT_EQ(module.frames[5], module.frames[4]);
    EXPECT_EQ(module.frames[6], (Bytes{0x02, 0x00, 0x4E, 0x02, 0x71, 0x01, 0x03, 0xC7, 0x0D}));
    EXPECT_EQ(module.frames[7], module.frames[0]);
    EXPECT_EQ(module.frames[8], module.frames[0]);
}

// The read-back covers every word written: a module that does not keep the
// module's own words 63..69 (the end of the third area write) fails the
// restore, and the settings stay in the backup file.
TEST_F(Menu, TheRestoreReadsBackEveryWordItWrote) {
    module.liveKeptBelow = 124;
    EXPECT_EQ(core->RestoreFactorySettings(), HandlerResult::Ng);
    EXPECT_EQ(lines().last(), QStringLiteral(" : NG"));
    EXPECT_EQ(Backups().size(), 1) << "the settings stay in the file";
}

// Before the initialisation the first failure ends the restore with nothing
// written. From the initialisation on, each exchange is tried three times;
// what still fails leaves the settings in the backup file, which names them.
TEST_F(Menu, RestoreFactoryDataStopsAtItsFirstFailure) {
    enum class Backup { None, Kept, Lost };
    struct Case {
        const char* name;
        Bytes refuse;
        int garbleRequest;
        bool storeWrites;
        size_t framesSent;
        size_t writes;
        Backup backup;
    };
    const Case cases[] = {
        {"factory read refused", {0x4F, 0x83, 0xFE}, -1, true, 1, 0, Backup::None},
        {"factory data reads differ", {}, 1, true, 2, 0, Backup::None},
        {"whole image reads differ", {}, 3, true, 4, 0, Backup::None},
        {"words 63..69 refused", {0x4F, 0x83, 0xFF, 63}, -1, true, 5, 0, Backup::None},
        {"words 63..69 reads differ", {}, 5, true, 6, 0, Backup::None},
        // Three refusals, then the module still holds what was read: it did
        // not initialise itself and nothing is written.
        {"initialisation refused", {0x4E, 0x71}, -1, true, 13, 0, Backup::Kept},
        // Its third try refused: fifteen frames.
        {"third area write refused", {0x4E, 0x83, 0x02}, -1, true, 15, 6, Backup::Lost},
        // Written, then three read-backs that differ.
        {"writes not kept: the read-back differs", {}, -1, false, 17, 5, Backup::Lost},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (const QString& file : Backups()) QFile::remove(QDir(EepromBackupFolder()).filePath(file));
        module = FakeModule();
        const auto factory = module.factory, live = module.live;
        module.ServeOn(*peer);
        module.refuse = k.refuse.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{k.refuse};
        module.garbleRequest = k.garbleRequest;
        module.storeWrites = k.storeWrites;
        EXPECT_EQ(core->RestoreFactoryData(), 0);
        EXPECT_EQ(module.frames.size(), k.framesSent);
        EXPECT_EQ(Writes().size(), k.writes);
        const QStringList files = Backups();
        ASSERT_EQ(files.size(), k.backup == Backup::None ? 0 : 1);
        EXPECT_EQ(core->UnrestoredEepromBackup().isEmpty(), k.backup != Backup::Lost);
        if (k.backup == Backup::None) continue;
        // The file holds what was read before the initialisation.
        const QString path = QDir(EepromBackupFolder()).filePath(files[0]);
        QString error;
        const std::optional<EepromBackup> backup = LoadEepromBackup(path, error);
        ASSERT_TRUE(backup) << error.toStdString();
        EXPECT_TRUE(std::equal(backup->factory.begin(), backup->factory.end(), factory.begin()));
        EXPECT_TRUE(std::equal(backup->whole.begin(), backup->whole.end(), live.begin()));
        if (k.backup == Backup::Lost) {
            EXPECT_EQ(core->UnrestoredEepromBackup(), path);
            EXPECT_TRUE(lines().last().contains(path)) << lines().last().toStdString();
        }
    }
}

// No backup file, no initialisation: a restore whose file cannot be written
// reads and stops, and says why.
TEST_F(Menu, RestoreFactoryDataWithoutABackupFileChangesNothing) {
    QFile blocker(state.path() + QStringLiteral("/qm9update"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder would be
    blocker.close();
    EXPECT_EQ(core->RestoreFactoryData(), 0);
    EXPECT_EQ(module.frames.size(), 6u);
    EXPECT_EQ(module.count(0x4E, 0x71), 0);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(lines().last().contains(QStringLiteral("EEPROMの初期化を行いません"))) << lines().last().toStdString();
}

TEST_F(Menu, HandlersLogTheirLines) {
    core->options().initialiseScanMode = 1;
    core->InitialiseEeprom();  // always the 8-byte form
    EXPECT_EQ(module.frames.back(), (Bytes{0x02, 0x00, 0x4E, 0x01, 0x71, 0x03, 0xC5, 0x0D}));
    core->ReadFactoryData();
    module.frames.clear();
    core->EnterBootMode();
    core->CloseModulePort();
    ASSERT_EQ(lines().size(), 7);
    EXPECT_EQ(lines()[0], QStringLiteral("Open ") + peer->path() + QStringLiteral(" : OK"));
    EXPECT_TRUE(lines()[1].startsWith(QStringLiteral("初期化前のEEPROMの設定を "))) << lines()[1].toStdString();
    EXPECT_EQ(lines()[2], QStringLiteral("TxInitEEPROM : OK"));
    EXPECT_EQ(lines()[3], QStringLiteral("EEPROM_FACTALLDATA : OK"));
    EXPECT_EQ(lines()[4], ByteDump(module.defaults.data(), 124));
    EXPECT_EQ(lines()[5], QStringLiteral("SetProgMode :  : OK"));
    EXPECT_EQ(lines()[6], QStringLiteral("Clse COM Port"));
    EXPECT_FALSE(core->session().link.Line->isOpen());
}

// 初期化 resets the module's settings: they go to a backup file first, which
// the log names with the command that puts them back.
TEST_F(Menu, InitialisationKeepsTheSettingsInABackupFileFirst) {
    const auto factory = module.factory, live = module.live;
    EXPECT_EQ(core->InitialiseEeprom(), HandlerResult::Ok);
    // The reads of the restore (each twice), then the initialisation; nothing written.
    ASSERT_EQ(module.frames.size(), 7u);
    EXPECT_EQ(module.frames[0], EepromReadFrame(0xFE, 1, 62));
    EXPECT_EQ(module.frames[6], (Bytes{0x02, 0x00, 0x4E, 0x01, 0x71, 0x03, 0xC5, 0x0D}));
    EXPECT_TRUE(Writes().empty());
    ASSERT_EQ(Backups().size(), 1);
    const QString path = QDir(EepromBackupFolder()).filePath(Backups().first());
    QString error;
    const auto backup = LoadEepromBackup(path, error);
    ASSERT_TRUE(backup) << error.toStdString();
    EXPECT_TRUE(std::equal(backup->factory.begin(), backup->factory.end(), factory.begin()));
    EXPECT_TRUE(std::equal(backup->whole.begin(), backup->whole.end(), live.begin()));
    ASSERT_GE(lines().size(), 2);
    EXPECT_TRUE(lines()[lines().size() - 2].contains(path));
    EXPECT_TRUE(lines()[lines().size() - 2].contains(QStringLiteral("qm9cli service eeprom-restore")));
    EXPECT_EQ(lines().last(), QStringLiteral("TxInitEEPROM : OK"));
}

// No backup file, no initialisation: a module whose settings cannot be read
// twice alike, or a folder where the file cannot be written.
TEST_F(Menu, InitialisationWithoutABackupFileSendsNothing) {
    const struct {
        const char* name;
        Bytes refuse;
        int garbleRequest;
        bool blockFolder;
        const char* says;
    } cases[] = {
        {"factory read refused", {0x4F, 0x83, 0xFE}, -1, false, "読み出せない"},
        {"whole image reads differ", {}, 3, false, "読み出せない"},
        {"backup folder not writable", {}, -1, true, "保存できない"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QFile blocker(state.path() + QStringLiteral("/qm9update"));
        if (k.blockFolder) {
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder would be
            blocker.close();
        }
        module.refuse = k.refuse.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{k.refuse};
        module.garbleRequest = k.garbleRequest;
        module.frames.clear();
        lines().clear();
        EXPECT_EQ(core->InitialiseEeprom(), HandlerResult::Ng);
        EXPECT_EQ(module.count(0x4E, 0x71), 0);
        ASSERT_EQ(lines().size(), 2);
        EXPECT_TRUE(lines()[0].contains(QString::fromUtf8(k.says))) << lines()[0].toStdString();
        EXPECT_EQ(lines()[1], QStringLiteral("TxInitEEPROM : NG"));
        if (k.blockFolder) QFile::remove(blocker.fileName());
    }
}

TEST_F(Menu, RomVersionLineOnlyOnSuccess) {
    peer = NewPeer();  // a module that only tells its version
    peer->answer(RomVersionFrame(), TextReply("V9.87.654"));
    core->OpenModulePort();
    EXPECT_EQ(core->ReadRomVersion(), HandlerResult::Ok);
    EXPECT_EQ(lines().last(), QStringLiteral("ROM Verision : V9.87.654"));
    core->CloseModulePort();
    const int before = static_cast<int>(lines().size());
    EXPECT_EQ(core->ReadRomVersion(), HandlerResult::Ng);
    EXPECT_EQ(lines().size(), before);
}

TEST_F(Menu, OnAClosedPortTheModuleHandlersLogTheirNgForms) {
    core->CloseModulePort();
    EXPECT_EQ(core->InitialiseEeprom(), HandlerResult::Ng);
    EXPECT_EQ(core->ReadFactoryData(), HandlerResult::Ng);
    EXPECT_EQ(core->RestoreFactorySettings(), HandlerResult::Ng);
    EXPECT_EQ(core->ReadPowerReference(), HandlerResult::Ng);
    // The initialisation first says why it sent nothing: no backup could be read.
    ASSERT_GE(lines().size(), 3);
    EXPECT_TRUE(lines()[2].startsWith(QStringLiteral("EEPROMの設定を読み出せない"))) << lines()[2].toStdString();
    EXPECT_EQ(lines().mid(3), (QStringList{"TxInitEEPROM : NG", "EEPROM_FACTALLDATA : NG", " : NG", "Set PowerRef : NG"}));
}

TEST(MenuPort, OpeningAPortThatIsNotThereSaysSo) {
    MemoryView view;
    AppCore core(&view, &view.log);
    core.settings().port = QStringLiteral("/dev/qm9-no-such-port");
    core.OpenModulePort();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("Open /dev/qm9-no-such-port : NG"));
    ASSERT_FALSE(view.messages.isEmpty());
    EXPECT_TRUE(view.messages.last().startsWith(QStringLiteral("/dev/qm9-no-such-portがオープン出来ません!!")));
}

}  // namespace
