// The 設定 menu's module commands against the simulated module, joined by
// an in-process link on a virtual clock: version, factory data, the
// factory-data restore, the power reference and the program-mode command.

#include <gtest/gtest.h>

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
    core->Settings.Port = PortNumberOf(kModulePort);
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
        core->Controller->Keys = LoadKeysFile(TestKeysFile()).keys;
        core->Open1Click();
        ASSERT_EQ(core->LastHandlerResult, HandlerResult::Ok);
    }
    void TearDown() override {
        core.reset();
        device.reset();
    }
    sim::EepromModel::Bank Working() { return device->eeprom().working(); }
    sim::EepromModel::Bank Factory() { return device->eeprom().factory(); }
};

// The whole working EEPROM (256 bytes) after a restore: as before, except
// the words the initialisation stamps (26, 32, 40..62), which come from the
// factory bank. Words 63..69 hold the module's own data, which the
// initialisation resets.
void ExpectSettingsKept(const sim::EepromModel::Bank& before, const sim::EepromModel::Bank& after,
                        const sim::EepromModel::Bank& factory) {
    for (int w = sim::EepromModel::kOwnFirst; w <= sim::EepromModel::kOwnLast; ++w)
        ASSERT_NE(before[w], factory[w]) << "the module's own word " << w << " must differ from the factory bank";
    for (int w = 0; w < sim::EepromModel::kWords; ++w) {
        const bool stamped = w == 26 || w == 32 || (w >= 40 && w <= 62);
        EXPECT_EQ(after[w], stamped ? factory[w] : before[w]) << "word " << w;
    }
}

TEST_F(MenuOnSim, RestoreKeepsTheSettingsAndTakesTheInitialisedFields) {
    const auto working = Working();
    core->mnSetFactInitClick();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral(" : OK"));
    ExpectSettingsKept(working, Working(), Factory());
}

// An update with the EEPROM initialisation, as the update button runs it:
// the new firmware's fields arrive, nothing else of the EEPROM changes.
TEST_F(MenuOnSim, UpdateWithInitialisationKeepsTheWholeEeprom) {
    const auto before = Working();
    const auto factoryBefore = Factory();
    core->Controller->ReaderReady = 1;
    core->Options.ResWaitTime = 100;
    core->Options.fInit = 1;
    core->TB_WriteClick();
    ASSERT_TRUE(core->LastUpdateSucceeded) << view.log.lines.join('\n').toStdString();
    EXPECT_TRUE(view.log.lines.contains(QStringLiteral("FLASH DATA : OK")));
    EXPECT_TRUE(view.log.lines.contains(QStringLiteral("ROM Verision : Ver 1.09 ")));
    const auto factory = Factory();
    EXPECT_NE(factory[26], factoryBefore[26]) << "stamped for the new firmware";
    ExpectSettingsKept(before, Working(), factory);
}

TEST_F(MenuOnSim, TheOtherHandlersAgainstTheModule) {
    core->Rom1Click();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("ROM Verision : Ver 1.08 "));
    core->MngetInitDataClick();
    EXPECT_EQ(view.log.lines.at(view.log.lines.size() - 2), QStringLiteral("EEPROM_FACTALLDATA : OK"));
    core->MnGetPowerClick();  // the simulator reports reference power 256
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("Set PowerRef : OK"));
    EXPECT_EQ(Working()[0x29], 256);
    core->MnInitClick();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("TxInitEEPROM : OK"));
    core->Boot1Click();
    EXPECT_EQ(view.log.lines.last(), QStringLiteral("SetProgMode :  : OK"));
    EXPECT_EQ(core->Controller->LastExchangeOk, 1);
    EXPECT_EQ(device->state(), sim::DeviceState::Loader);
    EXPECT_EQ(core->Controller->CommX1->baudRate(), 19200);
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
        core->Open1Click();
        const int ok = core->RestoreFactoryData();
        working = device.eeprom().working();
        const auto& commands = device.stats().commands;
        writes = commands.count(0x4E83) ? commands.at(0x4E83) : 0;
        return ok;
    };
    sim::EepromModel::Bank clean{};
    uint64_t writes = 0;
    ASSERT_EQ(restore(0, 0, clean, writes), 1);
    // The reads are: factory image, whole image twice, words 63..69 twice,
    // factory image after the initialisation twice, then the two read-backs
    // of the check. What is written back as read (the whole image, words
    // 63..69, the initialised fields) is read twice: a difference there
    // fails before anything is written. The factory image is read once; a
    // corrupted copy fails the final comparison with the module.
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
