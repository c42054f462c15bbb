// The controller's transport pieces that need no port: ring, flush, log
// rules, dumps, stopwatch, port names, construction, target table, image CRC.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "app/AppCore.h"
#include "settings/Target.h"
#include "image/Crc16.h"
#include "link/Controller.h"
#include "platform/PortNames.h"
#include "platform/SerialPort.h"
#include "platform/TickTimer.h"
#include "tests/support/MemoryView.h"

using namespace qm9;

namespace {

struct Fixture : ::testing::Test {
    MemoryLog log;
    NullHost host;
    UpdateSettings settings;
    std::unique_ptr<TFlashWrRXCont> c;
    void SetUp() override { c = std::make_unique<TFlashWrRXCont>(&host, &log, settings); }

    // Delivers bytes into the ring the way the receive event does.
    void receive(std::initializer_list<uint8_t> bytes) {
        c->RxDeliver(bytes.begin(), static_cast<int>(bytes.size()));
    }
};

TEST_F(Fixture, RingReadsInArrivalOrderAndWrapsAt16384) {
    receive({1, 2, 3, 4, 5});
    EXPECT_EQ(c->RxAvailable(), 5);
    for (uint8_t want = 1; want <= 5; ++want) EXPECT_EQ(c->RxReadByte(), want);
    EXPECT_EQ(c->RxAvailable(), 0);

    c->Ring.RxWriteIndex = c->Ring.RxReadIndex = 16380;
    receive({10, 11, 12, 13, 14, 15});
    EXPECT_EQ(c->Ring.RxWriteIndex, 2);
    EXPECT_EQ(c->Ring.RxRing[16383], 13);
    EXPECT_EQ(c->Ring.RxRing[0], 14);
    EXPECT_EQ(c->RxAvailable(), 6);
    for (uint8_t want = 10; want <= 15; ++want) EXPECT_EQ(c->RxReadByte(), want);
    EXPECT_EQ(c->Ring.RxReadIndex, 2);
}

TEST_F(Fixture, FlushEmptiesRingAndRestartsAtZero) {
    receive({1, 2, 3});
    c->RxReadByte();
    c->RxFlush();
    EXPECT_EQ(c->RxAvailable(), 0);
    EXPECT_EQ(c->Ring.RxReadIndex, 0);
    EXPECT_EQ(c->Ring.RxWriteIndex, 0);
    receive({9});
    EXPECT_EQ(c->Ring.RxRing[0], 9);
}

TEST_F(Fixture, RingKeeps16383UnreadBytesAndCountsTheRest) {
    std::vector<uint8_t> flood(TFlashWrRXCont::kRingSize + 10, 0x55);
    flood.front() = 0x01;
    c->RxDeliver(flood.data(), static_cast<int>(flood.size()));
    EXPECT_EQ(c->RxAvailable(), TFlashWrRXCont::kRingSize - 1);
    EXPECT_EQ(c->RxOverflowBytes, 11u);
    EXPECT_EQ(c->RxReadByte(), 0x01);  // the oldest bytes are kept
    receive({7});
    EXPECT_EQ(c->RxAvailable(), TFlashWrRXCont::kRingSize - 1);
    EXPECT_EQ(c->RxOverflowBytes, 11u);
}

TEST_F(Fixture, SendOnClosedPortFlushesAndWritesNothing) {
    c->fDispDebugInfo = 1;
    c->fDispTxInfo = 1;
    receive({1, 2});
    const uint8_t frame[] = {0x02, 0x00};
    EXPECT_EQ(c->SendBytes(frame, 2, 1), 0);
    EXPECT_EQ(c->RxAvailable(), 0);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(ByteDump, TwoUpperCaseDigitsAndASpacePerByte) {
    const uint8_t frame[] = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
    EXPECT_EQ(ByteDump(frame, 9), QStringLiteral("02 00 4F 02 90 00 03 E6 0D "));
    EXPECT_EQ(ByteDump(frame, 4, DumpMask{1, 3}), QStringLiteral("02 ** ** 02 "));
    EXPECT_EQ(ByteDump(frame, 0), QString());
}

TEST_F(Fixture, AddLogRules) {
    c->AddLog("hidden", 0);
    EXPECT_TRUE(log.lines.isEmpty());
    c->AddLog("forced", 1);
    EXPECT_EQ(log.lines, QStringList{"forced"});
    c->fDispDebugInfo = 1;
    c->AddLog("debug", 0);
    EXPECT_EQ(log.lineCount(), 2);

    TFlashWrRXCont noMemo(&host, nullptr, settings);
    noMemo.AddLog("nowhere", 1);  // must not fail
}

TEST_F(Fixture, LogPanelIsClearedAtThousandLines) {
    for (int i = 0; i < 999; ++i) c->AddLog(QString::number(i), 1);
    c->AddLog("999", 1);
    EXPECT_EQ(log.lineCount(), 1000);
    c->AddLog("1000", 1);
    EXPECT_EQ(log.lines, QStringList{"1000"});
}

TEST(TickTimer, ElapsesAndWrapsAround) {
    uint32_t now = 5000;
    SetTickSource([&] { return now; });
    EXPECT_EQ(TickTimer(0, 0), 1);
    EXPECT_EQ(TickTimer(1, 1000), 0);
    now += 999;
    EXPECT_EQ(TickTimer(1, 1000), 0);
    now += 1;
    EXPECT_EQ(TickTimer(1, 1000), 1);
    now = 0xFFFFFFFFu - 255;  // 256 ticks before the counter wraps
    TickTimer(0, 0);
    now = 743;
    EXPECT_EQ(TickTimer(1, 1000), 0);
    now = 744;
    EXPECT_EQ(TickTimer(1, 1000), 1);
    EXPECT_EQ(TickTimer(2, 0), 0);
    SetTickSource({});
}

// Two controllers side by side (a station's lanes) each time their own
// waits: starting one's stopwatch never restarts the other's.
TEST_F(Fixture, EachControllerTimesItsOwnWaits) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    TFlashWrRXCont other(nullptr, &log, UpdateSettings{});
    c->TickTimer(0, 0);
    now += 600;
    other.TickTimer(0, 0);
    now += 400;
    EXPECT_EQ(c->TickTimer(1, 1000), 1);
    EXPECT_EQ(other.TickTimer(1, 1000), 0);
    TickTimer(0, 0);  // the thread's stopwatch is a third one
    EXPECT_EQ(c->TickTimer(1, 1000), 1);
    SetTickSource({});
}

TEST(PortNames, NumbersAndNames) {
    ResetPortTable();
    EXPECT_EQ(PortNameOf(3), "COM3");
    EXPECT_EQ(PortNumberOf("COM12"), 12);
    EXPECT_THROW(PortNumberOf("COM"), ConversionError);
    EXPECT_THROW(PortNumberOf("COMX"), ConversionError);
    const int a = PortNumberOf("/dev/pts/7");
    const int b = PortNumberOf("/dev/ttyUSB0");
    EXPECT_NE(a, b);
    EXPECT_EQ(PortNumberOf("/dev/pts/7"), a);
    EXPECT_EQ(PortNameOf(a), "/dev/pts/7");
    EXPECT_GE(a, 1);
    EXPECT_LE(a, 255);
    EXPECT_EQ(DevicePathOf("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(DevicePathOf("/dev/ttyACM1"), "/dev/ttyACM1");
    ResetPortTable();
}

TEST(Construction, PortZeroBecomesOneAndUnknownRateNineSixHundred) {
    MemoryLog log;
    NullHost host;
    UpdateSettings s;
    s.Port = 0;
    s.BaudRate = 12345;
    TFlashWrRXCont c(&host, &log, s);
    EXPECT_EQ(c.Settings.Port, 1);
    EXPECT_EQ(c.CommX1->portName(), "COM1");
    EXPECT_EQ(c.CommX1->baudRate(), 9600);
    EXPECT_EQ(c.fDispTxInfo, 1);
    EXPECT_EQ(c.fDispRecInfo, 1);
    EXPECT_EQ(c.fDispDebugInfo, 0);
    EXPECT_EQ(c.UserAreaStart, 0xFFFC0000u);
    EXPECT_EQ(c.UserAreaEnd, 0xFFFFFFFFu);
}

TEST(StandardBaudRate, StandardRatesOnly) {
    for (int r : {110, 300, 9600, 19200, 38400, 56000, 57600, 115200, 128000, 256000}) EXPECT_EQ(StandardBaudRate(r), r);
    for (int r : {0, 12345, 1000000, 230400}) EXPECT_EQ(StandardBaudRate(r), 9600);
}

TEST(Crc16X25, CheckValuesAndTable) {
    const auto& t = Crc16Table();
    const uint16_t first[] = {0x0000, 0x1189, 0x2312, 0x329B, 0x4624, 0x57AD, 0x6536, 0x74BF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], first[i]);
    EXPECT_EQ(t[255], 0x0F78);
    EXPECT_EQ(Crc16X25(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x906E);
    EXPECT_EQ(Crc16X25(reinterpret_cast<const uint8_t*>("abc"), 3), 0x9E25);
    EXPECT_EQ(Crc16X25(nullptr, 0), 0x0000);
}

struct TargetCase {
    int type, rom;
    const char* code;
    uint32_t start;
};

TEST(SetTargetDevice, Table) {
    const TargetCase cases[] = {
        {5, 11, "8a02", 0xFFFC0000}, {6, 16, "7505", 0xFFF00000}, {6, 17, "7505", 0xFFE80000},
        {7, 10, "7n05", 0xFFFF0000}, {6, 0, "7505", 0xFFFF0000},  {3, 5, "7805", 0xFFFF8000},
        {7, 18, "7n05", 0xFFE00000}, {5, -1, "8a02", 0xFFFF0000}, {6, 12, "7505", 0xFFFF0000},
    };
    NullHost host;
    for (const auto& tc : cases) {
        TFlashWrRXCont c(&host, nullptr, UpdateSettings{});
        c.SetTargetDevice(tc.type, tc.rom);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.DeviceCode.data()), 4), QByteArray(tc.code)) << tc.type;
        EXPECT_EQ(c.UserAreaStart, tc.start) << tc.type << " " << tc.rom;
        EXPECT_EQ(c.UserAreaEnd, 0xFFFFFFFFu);
        EXPECT_EQ(c.CrcEndAddress, 0xFFFFBFFFu);
        EXPECT_EQ(c.Settings.fCPUType, tc.type);
        EXPECT_EQ(c.Settings.fROMSize, tc.rom);
    }
    // Types outside 2..7: device code "7n05", bounds kept.
    TFlashWrRXCont c(&host, nullptr, UpdateSettings{});
    c.SetTargetDevice(9, 11);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.DeviceCode.data()), 4), QByteArray("7n05"));
    EXPECT_EQ(c.UserAreaStart, 0xFFFC0000u);
    // Types 2 and 4 keep the device code.
    c.SetTargetDevice(2, 9);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.DeviceCode.data()), 4), QByteArray("7n05"));
    EXPECT_EQ(c.UserAreaStart, 0xFFFE0000u);
}

TEST(AppCore, StartsFromDefaultsWithBuiltInImage) {
    test::MemoryView view;
    AppCore core(&view, &view.log);
    EXPECT_EQ(core.Settings, UpdateSettings{});
    EXPECT_EQ(core.Options, UpdateOptions{});
    EXPECT_FLOAT_EQ(core.Settings.freq, 13.56f);
    const TFlashWrRXCont& c = *core.Controller;
    ASSERT_TRUE(core.LoadedImage);
    const std::vector<uint8_t>& image = core.LoadedImage->bytes();
    EXPECT_EQ(image.size(), 262144u);
    const QByteArray builtIn = AppCore::BuiltInImage();
    ASSERT_EQ(builtIn.size(), 262144);
    EXPECT_TRUE(std::equal(builtIn.begin(), builtIn.end(), image.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    // The main window's display options replace the controller's own.
    EXPECT_EQ(c.fDispTxInfo, 0);
    EXPECT_EQ(c.fDispRecInfo, 0);
    core.AddLogLine("debug only", 0);
    EXPECT_TRUE(view.log.lines.isEmpty());
    core.Options.fDispDebugInfo = 1;
    core.AddLogLine("debug only", 0);
    EXPECT_EQ(view.log.lines, QStringList{"debug only"});
}

}  // namespace

