// The 設定 menu's module commands against the simulated module, joined by
// an in-process link on a virtual clock: version, factory data, the
// factory-data restore, the power reference and the program-mode command.

#include <gtest/gtest.h>

#include <QDir>

#include "app/AppCore.h"
#include "platform/PortNames.h"
#include "sim/InProcessLink.h"
#include "tests/support/MemoryView.h"
#include "tests/support/SimLink.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

// The port the simulated module is on.
const QString kModulePort = QStringLiteral("/in-process/module");

// A main window's core whose controllers talk to `device`.
std::unique_ptr<AppCore> CoreOn(sim::SimDevice& device, MemoryView& view) {
    auto core = std::make_unique<AppCore>(&view, &view.log,
                                          [&device] { return std::make_unique<sim::InProcessLink>(device); });
    view.core = core.get();
    core->settings().port = kModulePort;
    return core;
}

struct MenuOnSim : ::testing::Test {
    sim::VirtualClock clock;
    MemoryView view;
    std::unique_ptr<sim::SimDevice> device;
    std::unique_ptr<AppCore> core;

    void SetUp() override {
        device = std::make_unique<sim::SimDevice>(TestSimConfig());
        core = CoreOn(*device, view);
        core->session().UseKeys(LoadKeysFile(TestKeysFile()).keys);
        ASSERT_EQ(core->OpenModulePort(), HandlerResult::Ok);
    }
    void TearDown() override {
        core.reset();
        device.reset();
    }
    sim::EepromModel::Bank Working() { return device->eeprom().working(); }
    sim::EepromModel::Bank Factory() { return device->eeprom().factory(); }
};

// Automatic mode's poll of a module left in its socket: a reply spoilt on
// the line (a flipped status bit of the mode setting, "Ver 1.08" read as
// "Ver q.08") is asked for again, not taken for an empty socket or for
// another module.
TEST(PollOnSim, ASpoiltReplyIsAskedForAgain) {
    const struct {
        int key;
        int byte;
        int bit;
    } cases[] = {{0x4E00, 2, 0}, {0x4F90, 9, 6}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        sim::VirtualClock clock;
        MemoryView view;
        sim::SimConfig config = TestSimConfig();
        config.faults.corruptReplyKey = k.key;
        config.faults.corruptReplyNth = 1;
        config.faults.corruptByte = k.byte;
        config.faults.corruptBit = k.bit;
        sim::SimDevice device(config);
        const auto core = CoreOn(device, view);
        QString version;
        EXPECT_EQ(core->session().Probe(kModulePort, 0, false, &version), Presence::Answering);
        EXPECT_EQ(version, QStringLiteral("Ver 1.08"));
    }
}

TEST_F(MenuOnSim, RestoreKeepsTheSettingsAndTakesTheInitialisedFields) {
    const auto working = Working();
    core->RestoreFactorySettings();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral(" : OK"));
    ExpectSettingsKept(working, Working(), Factory());
}

// An update with the EEPROM initialisation, as the update button runs it:
// the new firmware's fields arrive, nothing else of the EEPROM changes.
TEST_F(MenuOnSim, UpdateWithInitialisationKeepsTheWholeEeprom) {
    const auto before = Working();
    const auto factoryBefore = Factory();
    core->session().TakeAsFound();
    core->options().restartWaitMs = 100;
    core->options().initialiseEeprom = 1;
    const UpdateResult result = core->UpdateFoundModule();
    ASSERT_TRUE(result.ok) << view.log.lines.join('\n').toStdString();
    EXPECT_TRUE(view.log.lines.contains(QStringLiteral("FLASH DATA : OK")));
    EXPECT_TRUE(view.log.lines.contains(QStringLiteral("ROM Verision : Ver 1.09 ")));
    const auto factory = Factory();
    EXPECT_NE(factory[26], factoryBefore[26]) << "stamped for the new firmware";
    ExpectSettingsKept(before, Working(), factory);
}

// One lost answer once the initialisation was sent (its own, a write's, a
// read's) is made up by trying that exchange again: the update ends OK with
// the whole EEPROM as a clean run leaves it, and the verified restore leaves
// no backup file behind.
TEST(EepromInitialisation, ALostAnswerAfterItIsTriedAgain) {
    const struct {
        const char* name;
        int key;
        int nth;
    } cases[] = {
        {"the initialisation's answer", 0x4E71, 1},
        {"the first write's answer", 0x4E83, 1},
        {"an answer of the initialised factory data", 0x4F83, 8},
        {"the last read-back's answer", 0x4F83, 10},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PrivateStateFolder state;
        sim::SimConfig config = TestSimConfig();
        config.faults.dropReplyKey = k.key;
        config.faults.dropReplyNth = k.nth;
        sim::VirtualClock clock;
        sim::SimDevice device(config);
        MemoryView view;
        const auto core = CoreOn(device, view);
        core->session().UseKeys(LoadKeysFile(TestKeysFile()).keys);
        core->session().TakeAsFound();
        core->options().restartWaitMs = 100;
        core->options().initialiseEeprom = 1;
        const auto before = device.eeprom().working();
        const UpdateResult result = core->UpdateFoundModule();
        EXPECT_EQ(device.stats().droppedReplies, 1u);
        ASSERT_TRUE(result.ok) << view.log.lines.join('\n').toStdString();
        EXPECT_TRUE(view.log.lines.contains(QStringLiteral("FLASH DATA : OK")));
        ExpectSettingsKept(before, device.eeprom().working(), device.eeprom().factory());
        EXPECT_TRUE(QDir(EepromBackupFolder()).isEmpty());
    }
}

TEST_F(MenuOnSim, TheOtherHandlersAgainstTheModule) {
    core->ReadRomVersion();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("ROM Verision : Ver 1.08 "));
    core->ReadFactoryData();
    EXPECT_EQ(view.log.lines.at(view.log.lines.size() - 2), QStringLiteral("EEPROM_FACTALLDATA : OK"));
    core->ReadPowerReference();  // the simulator reports reference power 256
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("Set PowerRef : OK"));
    EXPECT_EQ(Working()[0x29], 256);
    core->InitialiseEeprom();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("TxInitEEPROM : OK"));
    // With the debug lines shown, the module's answer to the code shows.
    core->options().showDebug = 1;
    core->ApplyDisplayFlags();
    core->EnterBootMode();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("SetProgMode :  : OK"));
    EXPECT_TRUE(view.log.lines.contains(QStringLiteral("ACK Recieve")));
    EXPECT_EQ(device->state(), sim::DeviceState::Loader);
    EXPECT_EQ(core->session().link.Line->baudRate(), 19200);
}

// The factory-data restore reads both EEPROM images, has the module
// initialise itself and writes the images back. A bit flipped in one of the
// read replies, wherever it lands, either fails the restore or changes
// nothing: a corrupted image is never written back as the module's settings.
TEST(CorruptedModuleReplies, FactoryDataRestoreNeverWritesACorruptedImage) {
    const auto restore = [](int readToCorrupt, uint64_t seed, sim::EepromModel::Bank& working, uint64_t& writes) {
        sim::SimConfig config = TestSimConfig();
        if (readToCorrupt > 0) {
            config.faults.corruptReplyKey = 0x4F83;
            config.faults.corruptReplyNth = readToCorrupt;
            config.faults.flipSeed = seed;
        }
        sim::VirtualClock clock;
        sim::SimDevice device(config);
        MemoryView view;
        const auto core = CoreOn(device, view);
        core->OpenModulePort();
        const int ok = core->RestoreFactoryData();
        working = device.eeprom().working();
        const auto& commands = device.stats().commands;
        writes = commands.count(0x4E83) ? commands.at(0x4E83) : 0;
        return ok;
    };
    sim::EepromModel::Bank clean{};
    uint64_t writes = 0;
    ASSERT_EQ(restore(0, 0, clean, writes), 1);
    // The reads are: factory image, whole image and words 63..69, each
    // twice, before the initialisation: a difference there fails before
    // anything is written. Then the initialised factory image twice and the
    // two read-backs of the check: from the initialisation on, reads that
    // differ are read again.
    for (int read = 1; read <= 9; ++read) {
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(testing::Message() << "read " << read << ", seed " << seed);
            sim::EepromModel::Bank working{};
            const int ok = restore(read, seed, working, writes);
            if (ok) {
                EXPECT_EQ(working, clean) << "reported OK with other settings";
            } else if (read >= 2 && read <= 7) {
                EXPECT_EQ(writes, 0u) << "written before the failure was known";
            }
        }
    }
}

}  // namespace
