// The controller's transport pieces that need no port: ring, flush, log
// rules, dumps, stopwatch, port names, construction, target table, image CRC.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "app/AppCore.h"
#include "settings/Target.h"
#include "image/Crc16.h"
#include "app/ModuleSession.h"
#include "platform/PortNames.h"
#include "platform/SerialPort.h"
#include "platform/TickTimer.h"
#include "tests/support/MemoryView.h"

using namespace qm9;

namespace {

// Drives a session's link and boot parts directly and compares their state with fixed values.
// Tests on the fixture hand bytes to the ring through receive() or RxDeliver and read them back
// with RxAvailable, RxPeek and RxReadByte, while a MemoryLog collects the log lines. The session
// holds pointers to host and log, so it is declared after them and destroyed before them.
// GoogleTest builds a new fixture for each test, so ring position, overflow count and display
// flags do not carry over. Tests that replace the global tick source must put it back before they
// end.
struct Fixture : ::testing::Test {
    MemoryLog log;
    NullHost host;
    UpdateSettings settings;
    std::unique_ptr<ModuleSession> c;
    // The session is built here with default settings and no port is opened, so tests that send
    // see a closed line.
    void SetUp() override { c = std::make_unique<ModuleSession>(&host, &log, settings); }

    // Delivers bytes into the ring the way the receive event does.
    void receive(std::initializer_list<uint8_t> bytes) {
        c->link.RxDeliver(bytes.begin(), static_cast<int>(bytes.size()));
    }
};

TEST_F(Fixture, RingReadsInArrivalOrderAndWrapsAt16384) {
    receive({1, 2, 3, 4, 5});
    EXPECT_EQ(c->link.RxAvailable(), 5);
    for (uint8_t want = 1; want <= 5; ++want) EXPECT_EQ(c->link.RxReadByte(), want);
    EXPECT_EQ(c->link.RxAvailable(), 0);

    // Four bytes short of the ring's end, then six more run across it.
    std::vector<uint8_t> filler(ModuleLink::kRingSize - 5 - 4, 0xEE);
    // Five bytes were already read, so the read and write positions stand at 5. 16375 filler bytes
    // move both to 16380, leaving slots 16380 to 16383 before the end.
    c->link.RxDeliver(filler.data(), static_cast<int>(filler.size()));
    while (c->link.RxAvailable() > 0) c->link.RxReadByte();
    receive({10, 11, 12, 13, 14, 15});
    EXPECT_EQ(c->link.RxAvailable(), 6);
    // Of the six bytes, 10 to 13 fill the last four slots, and 14 and 15 land in slots 0 and 1.
    // Offsets 3 and 4 therefore sit on either side of the wrap, and peeking has to wrap just as
    // reading does.
    EXPECT_EQ(c->link.RxPeek(3), 13);
    EXPECT_EQ(c->link.RxPeek(4), 14);
    for (uint8_t want = 10; want <= 15; ++want) EXPECT_EQ(c->link.RxReadByte(), want);
    EXPECT_EQ(c->link.RxAvailable(), 0);
    EXPECT_EQ(c->link.RxOverflowBytes(), 0u);
}

TEST_F(Fixture, FlushEmptiesRingAndRestartsAtZero) {
    receive({1, 2, 3});
    c->link.RxReadByte();
    // One byte has been read and two are unread here, so the flush has to reset a ring whose read
    // position is not zero.
    c->link.RxFlush();
    EXPECT_EQ(c->link.RxAvailable(), 0);
    receive({9});
    EXPECT_EQ(c->link.RxAvailable(), 1);
    EXPECT_EQ(c->link.RxPeek(0), 9);
    // A flushed ring takes a whole ring's worth again.
    std::vector<uint8_t> full(ModuleLink::kRingSize - 2, 0x11);
    // The 9 is still unread, so 16382 more bytes bring the count to 16383, the most the ring
    // holds, without any overflow.
    c->link.RxDeliver(full.data(), static_cast<int>(full.size()));
    EXPECT_EQ(c->link.RxAvailable(), ModuleLink::kRingSize - 1);
    EXPECT_EQ(c->link.RxOverflowBytes(), 0u);
}

TEST_F(Fixture, RingKeeps16383UnreadBytesAndCountsTheRest) {
    // 16394 bytes are offered and 16383 fit, so 11 are counted as overflow. The first byte differs
    // from the rest to show which end of the flood survives.
    std::vector<uint8_t> flood(ModuleLink::kRingSize + 10, 0x55);
    flood.front() = 0x01;
    c->link.RxDeliver(flood.data(), static_cast<int>(flood.size()));
    EXPECT_EQ(c->link.RxAvailable(), ModuleLink::kRingSize - 1);
    EXPECT_EQ(c->link.RxOverflowBytes(), 11u);
    EXPECT_EQ(c->link.RxReadByte(), 0x01);  // the oldest bytes are kept
    // Reading one byte freed one slot, so this byte is stored and the overflow count stays at 11.
    // The count is a running total that reading does not reset.
    receive({7});
    EXPECT_EQ(c->link.RxAvailable(), ModuleLink::kRingSize - 1);
    EXPECT_EQ(c->link.RxOverflowBytes(), 11u);
}

TEST_F(Fixture, SendOnClosedPortFlushesAndWritesNothing) {
    c->link.ShowDebug = 1;
    c->link.ShowSent = 1;
    receive({1, 2});
    const uint8_t frame[] = {0x02, 0x00};
    // Unread::Discard empties the ring even though the send itself fails and returns 0. Both
    // display flags are on, so the empty log shows that no TX line is written for bytes that were
    // not sent.
    EXPECT_EQ(c->link.SendBytes(frame, 2, Unread::Discard), 0);
    EXPECT_EQ(c->link.RxAvailable(), 0);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(ByteDump, TwoUpperCaseDigitsAndASpacePerByte) {
    const uint8_t frame[] = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
    EXPECT_EQ(ByteDump(frame, 9), QStringLiteral("02 00 4F 02 90 00 03 E6 0D "));
    // The mask {1, 3} hides offsets 1 and 2 and shows offset 3 again: its first bound is included
    // and its second is not. Each hidden byte still takes three characters, so the columns stay
    // aligned.
    EXPECT_EQ(ByteDump(frame, 4, DumpMask{1, 3}), QStringLiteral("02 ** ** 02 "));
    EXPECT_EQ(ByteDump(frame, 0), QString());
}

TEST_F(Fixture, AddLogRules) {
    // ShowDebug is 0 after construction, so an InDebug line is dropped, while Show::Always ignores
    // the flag.
    c->link.AddLog("hidden", Show::InDebug);
    EXPECT_TRUE(log.lines.isEmpty());
    c->link.AddLog("forced", Show::Always);
    EXPECT_EQ(log.lines, QStringList{"forced"});
    c->link.ShowDebug = 1;
    c->link.AddLog("debug", Show::InDebug);
    EXPECT_EQ(log.lineCount(), 2);

    ModuleSession noMemo(&host, nullptr, settings);
    noMemo.link.AddLog("nowhere", Show::Always);  // must not fail
}

TEST_F(Fixture, LogPanelIsClearedAtThousandLines) {
    for (int i = 0; i < 999; ++i) c->link.AddLog(QString::number(i), Show::Always);
    c->link.AddLog("999", Show::Always);
    EXPECT_EQ(log.lineCount(), 1000);
    // The panel may hold 1000 lines. The next one clears it first and is then added, so it is the
    // sole line left.
    c->link.AddLog("1000", Show::Always);
    EXPECT_EQ(log.lines, QStringList{"1000"});
}

TEST(Stopwatch, ElapsesAndWrapsAround) {
    uint32_t now = 5000;
    SetTickSource([&] { return now; });
    Stopwatch watch;
    watch.restart();
    EXPECT_EQ(watch.elapsed(), 0u);
    now += 999;
    EXPECT_EQ(watch.elapsed(), 999u);
    now += 1;
    EXPECT_EQ(watch.elapsed(), 1000u);
    // The start is 0xFFFFFF00, so the count reaches 0 after 256 ticks. At 743 the elapsed time is
    // 256 + 743 = 999, which unsigned subtraction gives without special handling of the wrap.
    now = 0xFFFFFFFFu - 255;  // 256 ticks before the counter wraps
    watch.restart();
    now = 743;
    EXPECT_EQ(watch.elapsed(), 999u);
    now = 744;
    EXPECT_EQ(watch.elapsed(), 1000u);
    // The tick source captures the local variable now by reference, so it must be removed before
    // this function returns.
    SetTickSource({});
}

// Two lines side by side (a station's lanes) each time their own waits:
// restarting one's stopwatch never restarts the other's.
TEST_F(Fixture, EachLineTimesItsOwnWaits) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    ModuleSession other(nullptr, &log, UpdateSettings{});
    // Both stopwatches read the same tick source but keep their own start: this one starts at 1000
    // and the other at 1600. At 2000 they show 1000 and 400.
    c->link.Watch.restart();
    now += 600;
    other.link.Watch.restart();
    now += 400;
    EXPECT_EQ(c->link.Watch.elapsed(), 1000u);
    EXPECT_EQ(other.link.Watch.elapsed(), 400u);
    SetTickSource({});
}

TEST(PortNames, NamesAndLabels) {
    for (const char* good : {"COM1", "COM12", "COM255", "/dev/pts/7", "/dev/ttyUSB0", "ttyUSB0"})
        EXPECT_TRUE(IsPortName(good)) << good;
    // A COM name needs a number from 1 to 255, so COM0 and COM256 fall just outside the range.
    for (const char* bad : {"", " ", "COM", "COMX", "COM0", "COM256"}) EXPECT_FALSE(IsPortName(bad)) << bad;
    EXPECT_EQ(PortLabel("COM12"), "12");
    EXPECT_EQ(PortLabel("/dev/pts/7"), "/dev/pts/7");
    // A bare terminal name gets the /dev/ prefix, while full paths and COM names pass through
    // unchanged.
    EXPECT_EQ(DevicePathOf("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(DevicePathOf("/dev/ttyACM1"), "/dev/ttyACM1");
    EXPECT_EQ(DevicePathOf("COM3"), "COM3");
}

TEST(Construction, NoPortBecomesComOneAndUnknownRateNineSixHundred) {
    MemoryLog log;
    NullHost host;
    UpdateSettings s;
    s.port.clear();
    s.moduleSpeed = 12345;
    // The replacements are made during construction: the session's own Settings already hold COM1,
    // and the line gets the same name and the fallback rate before anything is opened.
    ModuleSession c(&host, &log, s);
    EXPECT_EQ(c.link.Settings.port, "COM1");
    EXPECT_EQ(c.link.Line->portName(), "COM1");
    EXPECT_EQ(c.link.Line->baudRate(), 9600);
    EXPECT_EQ(c.link.ShowSent, 1);
    EXPECT_EQ(c.link.ShowReceived, 1);
    EXPECT_EQ(c.link.ShowDebug, 0);
    EXPECT_EQ(c.boot.UserAreaStart, 0xFFFC0000u);
    EXPECT_EQ(c.boot.UserAreaEnd, 0xFFFFFFFFu);
}

TEST(StandardBaudRate, StandardRatesOnly) {
    for (int r : {110, 300, 9600, 19200, 38400, 56000, 57600, 115200, 128000, 256000}) EXPECT_EQ(StandardBaudRate(r), r);
    // Rates outside the accepted list become 9600 and are not rounded to a neighbour, so 230400
    // also drops to 9600.
    for (int r : {0, 12345, 1000000, 230400}) EXPECT_EQ(StandardBaudRate(r), 9600);
}

TEST(Crc16X25, CheckValuesAndTable) {
    const auto& t = Crc16Table();
    const uint16_t first[] = {0x0000, 0x1189, 0x2312, 0x329B, 0x4624, 0x57AD, 0x6536, 0x74BF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], first[i]);
    EXPECT_EQ(t[255], 0x0F78);
    // 0x906E is the published check value of CRC-16/X-25 for these nine digits. That variant
    // starts from 0xFFFF and inverts the result, which is why empty input below gives 0x0000.
    EXPECT_EQ(Crc16X25(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x906E);
    EXPECT_EQ(Crc16X25(reinterpret_cast<const uint8_t*>("abc"), 3), 0x9E25);
    EXPECT_EQ(Crc16X25(nullptr, 0), 0x0000);
}

// One row of the table test: the type and ROM index passed to SetTargetDevice, then the
// four-character device code and the user area start expected from them.
struct TargetCase {
    int type, rom;
    const char* code;
    uint32_t start;
};

TEST(SetTargetDevice, Table) {
    // The area runs up to 0xFFFFFFFF, so the start sets its size: 0xFFFC0000 leaves 256 KB and
    // 0xFFE80000 leaves 1.5 MB. Indexes 0, -1 and 12 all give 0xFFFF0000, a 64 KB area.
    const TargetCase cases[] = {
        {5, 11, "8a02", 0xFFFC0000}, {6, 16, "7505", 0xFFF00000}, {6, 17, "7505", 0xFFE80000},
        {7, 10, "7n05", 0xFFFF0000}, {6, 0, "7505", 0xFFFF0000},  {3, 5, "7805", 0xFFFF8000},
        {7, 18, "7n05", 0xFFE00000}, {5, -1, "8a02", 0xFFFF0000}, {6, 12, "7505", 0xFFFF0000},
    };
    NullHost host;
    for (const auto& tc : cases) {
        // Each row gets a new session, because some types leave the earlier device code in place
        // and a shared session could carry one row's result into the next.
        ModuleSession c(&host, nullptr, UpdateSettings{});
        c.boot.SetTargetDevice(tc.type, tc.rom);
        // The length 4 is passed explicitly, so the comparison does not depend on a terminating
        // zero after the code.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.boot.DeviceCode.data()), 4), QByteArray(tc.code)) << tc.type;
        EXPECT_EQ(c.boot.UserAreaStart, tc.start) << tc.type << " " << tc.rom;
        EXPECT_EQ(c.boot.UserAreaEnd, 0xFFFFFFFFu);
        // This end address is the same for every row and lies 0x4000 bytes, or 16 KB, below the
        // end of the user area.
        EXPECT_EQ(c.boot.CrcEndAddress, 0xFFFFBFFFu);
        EXPECT_EQ(c.link.Settings.cpuType, tc.type);
        EXPECT_EQ(c.link.Settings.romSizeIndex, tc.rom);
    }
    // Types outside 2..7: device code "7n05", bounds kept.
    ModuleSession c(&host, nullptr, UpdateSettings{});
    c.boot.SetTargetDevice(9, 11);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.boot.DeviceCode.data()), 4), QByteArray("7n05"));
    EXPECT_EQ(c.boot.UserAreaStart, 0xFFFC0000u);
    // Types 2 and 4 keep the device code.
    c.boot.SetTargetDevice(2, 9);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.boot.DeviceCode.data()), 4), QByteArray("7n05"));
    EXPECT_EQ(c.boot.UserAreaStart, 0xFFFE0000u);
}

TEST(AppCore, StartsFromDefaultsWithBuiltInImage) {
    test::MemoryView view;
    AppCore core(&view, &view.log);
    EXPECT_EQ(core.settings(), UpdateSettings{});
    EXPECT_EQ(core.options(), UpdateOptions{});
    EXPECT_FLOAT_EQ(core.settings().inputClockMhz, 13.56f);
    const ModuleSession& c = core.session();
    // This must stop the test when there is no image, since the next line dereferences it.
    ASSERT_TRUE(core.image());
    const std::vector<uint8_t>& image = core.image()->bytes();
    // 262144 bytes is 0x40000, exactly the span from 0xFFFC0000 to 0xFFFFFFFF that a newly built
    // session uses as its user area.
    EXPECT_EQ(image.size(), 262144u);
    const QByteArray builtIn = AppCore::BuiltInImage();
    ASSERT_EQ(builtIn.size(), 262144);
    // QByteArray holds char, which may be signed, so each byte is cast before comparing. Otherwise
    // values from 0x80 up could look negative and differ from the same uint8_t.
    EXPECT_TRUE(std::equal(builtIn.begin(), builtIn.end(), image.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    // The main window's display options replace the controller's own.
    EXPECT_EQ(c.link.ShowSent, 0);
    EXPECT_EQ(c.link.ShowReceived, 0);
    core.AddLogLine("debug only", Show::InDebug);
    EXPECT_TRUE(view.log.lines.isEmpty());
    // options() gives access to the core's own options, and AddLogLine follows the change on its
    // next call with no separate apply step.
    core.options().showDebug = 1;
    core.AddLogLine("debug only", Show::InDebug);
    EXPECT_EQ(view.log.lines, QStringList{"debug only"});
}

}  // namespace

