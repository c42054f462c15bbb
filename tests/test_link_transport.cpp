// The controller's transport on a real pseudo-terminal: open, write, bytes
// arriving only while events are pumped, close/reopen, a speed change on an
// open port, the peer disappearing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include <QCoreApplication>

#include "app/ModuleSession.h"
#include "platform/PortNames.h"
#include "platform/TickTimer.h"

using namespace qm9;

namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLocal8Bit(name);
            termios t{};
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    // What the program wrote, once `want` bytes are there or `timeoutMs`
    // has passed.
    QByteArray readMaster(int want, int timeoutMs = 2000) {
        QByteArray out;
        const uint32_t start = TickCount();
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        for (;;) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<int>(n));
            if (out.size() >= want) break;
            const int left = timeoutMs - static_cast<int>(TickCount() - start);
            if (left <= 0) break;
            if (n <= 0) {
                pollfd p{master, POLLIN, 0};
                ::poll(&p, 1, left);
            }
        }
        return out;
    }
    // Bytes the program wrote that wait, unread, at the master's end.
    int queuedAtTheMaster() const {
        int queued = 0;
        return ::ioctl(master, FIONREAD, &queued) == 0 ? queued : -1;
    }
    void writeMaster(const QByteArray& b) { ASSERT_EQ(::write(master, b.constData(), b.size()), b.size()); }
    // Whether bytes written to the master wait, unread, at the terminal's
    // end within `timeoutMs`.
    bool bytesWaitAtTheTerminal(int timeoutMs = 2000) const {
        pollfd p{slave, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
    }
    speed_t slaveSpeed() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return ::cfgetospeed(&t);
    }
};

struct Transport : ::testing::Test {
    Pty pty;
    MemoryLog log;
    NullHost host;
    std::unique_ptr<ModuleSession> c;
    QString port;
    void SetUp() override {
        ASSERT_FALSE(pty.path.isEmpty());
        c = std::make_unique<ModuleSession>(&host, &log, UpdateSettings{});
        port = pty.path;
        c->link.Line->setBaudRate(19200);
    }
    // Lets the line take in what arrives (its receive and error events)
    // until `condition` holds or `timeoutMs` has passed; whether it holds.
    template <typename Condition>
    bool PumpUntil(Condition condition, int timeoutMs = 2000) {
        const uint32_t start = TickCount();
        while (!condition()) {
            if (static_cast<int>(TickCount() - start) >= timeoutMs) return false;
            c->link.Watch.restart();
            c->link.WaitRing(ModuleLink::kRingSize, 10);
        }
        return true;
    }
};

TEST_F(Transport, OpenWriteAndReceiveOnlyWhilePumping) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    c->link.ShowDebug = 1;
    c->link.ShowSent = 1;
    const uint8_t frame[] = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
    EXPECT_EQ(c->link.SendBytes(frame, 9, Unread::Discard), 9);
    EXPECT_EQ(pty.readMaster(9), QByteArray(reinterpret_cast<const char*>(frame), 9));
    EXPECT_EQ(log.lines.last(), "TX: 02 00 4F 02 90 00 03 E6 0D ");

    pty.writeMaster(QByteArray("\x30\x31\x32", 3));
    ASSERT_TRUE(pty.bytesWaitAtTheTerminal());
    EXPECT_EQ(c->link.RxAvailable(), 0);  // there, but nothing pumped yet
    c->link.Watch.restart();
    ASSERT_TRUE(c->link.WaitRing(3, 1000));
    EXPECT_EQ(c->link.RxReadByte(), 0x30);
    EXPECT_EQ(c->link.RxReadByte(), 0x31);
    EXPECT_EQ(c->link.RxReadByte(), 0x32);
    EXPECT_TRUE(log.lines.contains("RX: 30 31 32 "));
}

// A wait for a reply that does not come lasts its time-out (on the link's
// stopwatch) and then says so; the same wait sees a byte that comes.
TEST_F(Transport, WaitTimesOutWithoutData) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    c->link.Watch.restart();
    EXPECT_FALSE(c->link.WaitRing(1, 100));
    EXPECT_GE(c->link.Watch.elapsed(), 100u);
    EXPECT_EQ(c->link.RxAvailable(), 0);
    pty.writeMaster(QByteArray("\x06", 1));
    c->link.Watch.restart();
    ASSERT_TRUE(c->link.WaitRing(1, 2000));
    EXPECT_EQ(c->link.RxReadByte(), 0x06);
}

TEST_F(Transport, BytesQueuedBeforeOpenAreNotTakenForAReply) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    c->link.ClosePort();
    pty.writeMaster(QByteArray("stale"));
    ASSERT_TRUE(pty.bytesWaitAtTheTerminal());
    ASSERT_EQ(c->link.OpenPort(port), 1);
    // What comes now arrives after anything still queued would have.
    pty.writeMaster(QByteArray("fresh"));
    c->link.Watch.restart();
    ASSERT_TRUE(c->link.WaitRing(5, 2000));
    QByteArray ring;
    while (c->link.RxAvailable() > 0) ring.append(static_cast<char>(c->link.RxReadByte()));
    EXPECT_EQ(ring, QByteArray("fresh"));
}

TEST_F(Transport, CloseReopenAndSpeedChangeOnOpenPort) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    EXPECT_EQ(pty.slaveSpeed(), static_cast<speed_t>(B19200));
    c->link.Line->setBaudRate(115200);  // applies at once
    EXPECT_EQ(pty.slaveSpeed(), static_cast<speed_t>(B115200));
    c->link.ClosePort();
    EXPECT_FALSE(c->link.Line->isOpen());
    c->link.ClosePort();  // closing twice is harmless
    c->link.Line->setBaudRate(38400);
    ASSERT_EQ(c->link.OpenPort(port), 1);
    EXPECT_EQ(pty.slaveSpeed(), static_cast<speed_t>(B38400));
    const uint8_t b = 0x55;
    EXPECT_EQ(c->link.SendBytes(&b, 1, Unread::Keep), 1);
    EXPECT_EQ(pty.readMaster(1), QByteArray("\x55", 1));
}

TEST_F(Transport, OpenFailureShowsTheMessageAndReturnsZero) {
    struct RecordingHost : NullHost {
        QStringList messages;
        void showMessage(const QString& t) override { messages << t; }
    } recording;
    ModuleSession c2(&recording, &log, UpdateSettings{});
    EXPECT_EQ(c2.link.OpenPort("/dev/qm9-no-such-port"), 0);
    ASSERT_EQ(recording.messages.size(), 1);
    EXPECT_TRUE(recording.messages[0].startsWith(
        "/dev/qm9-no-such-portがオープン出来ません!!\n\n  ポートを及びパラメータ設定を再確認してください。"));
    EXPECT_FALSE(c2.link.Line->isOpen());
    EXPECT_EQ(c2.link.RxAvailable(), 0);
}

TEST_F(Transport, PeerDisappearingClosesThePort) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    ::close(pty.master);
    pty.master = -1;
    ::close(pty.slave);
    pty.slave = -1;
    EXPECT_TRUE(PumpUntil([this] { return !c->link.Line->isOpen(); }));
    const uint8_t b = 0;
    EXPECT_EQ(c->link.SendBytes(&b, 1, Unread::Discard), 0);
}

TEST_F(Transport, WriteToAVanishedDeviceFailsAndClosesThePort) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    c->link.ShowDebug = 1;
    ::close(pty.master);
    pty.master = -1;
    ::close(pty.slave);
    pty.slave = -1;
    const uint8_t frame[] = {0x02, 0x00, 0x4F, 0x02, 0x90, 0x00, 0x03, 0xE6, 0x0D};
    EXPECT_EQ(c->link.SendBytes(frame, 9, Unread::Discard), 0);
    EXPECT_FALSE(c->link.Line->isOpen());
    EXPECT_TRUE(log.lines.contains("ComError: Write"));
}

// More than the terminal buffers at once: write() takes part of it, the
// port waits until the peer has read some and goes on; every byte arrives
// once, in order.
TEST_F(Transport, WriteLargerThanTheDriverBufferArrivesWhole) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    c->link.ShowSent = 0;
    QByteArray data(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);
    QByteArray received;
    bool filled = false;
    std::thread reader([&] {
        // The writer first fills what the terminal buffers (some kilobytes,
        // 4095 bytes at the master's end on Linux): the peer reads nothing
        // until more than half of that waits.
        const uint32_t start = TickCount();
        while (!(filled = pty.queuedAtTheMaster() >= 2048) && TickCount() - start < 5000u) SleepMs(1);
        received = pty.readMaster(data.size(), 10000);
    });
    const int written = c->link.SendBytes(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), Unread::Discard);
    reader.join();
    EXPECT_TRUE(filled);
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(received, data);
    EXPECT_TRUE(c->link.Line->isOpen());
}

TEST_F(Transport, RingOverflowDropsWhatDoesNotFit) {
    ASSERT_EQ(c->link.OpenPort(port), 1);
    c->link.ShowReceived = 0;
    // The pseudo-terminal buffers only a few kilobytes: write from a thread
    // while the controller pumps.
    const int total = 20000;
    std::thread writer([this] { pty.writeMaster(QByteArray(total, 'x')); });
    const uint32_t start = TickCount();
    while (c->link.RxAvailable() + static_cast<int>(c->link.RxOverflowBytes()) < total &&
           static_cast<int>(TickCount() - start) < 5000) {
        c->link.Watch.restart();
        c->link.WaitRing(total, 50);
    }
    writer.join();
    EXPECT_EQ(c->link.RxAvailable(), ModuleLink::kRingSize - 1);
    EXPECT_EQ(c->link.RxOverflowBytes(), static_cast<quint64>(total - (ModuleLink::kRingSize - 1)));
    c->link.RxFlush();
    EXPECT_EQ(c->link.RxAvailable(), 0);
}

}  // namespace
