// The simulated module behind a real pseudo-terminal: PtyServer in-process,
// driven by a small host on QSerialPort, and qm9sim as a process.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <signal.h>
#include <unistd.h>

#include "sim/PtyServer.h"
#include "sim/SimOptions.h"
#include "tests/support/SimLink.h"
#include "tests/support/TestPaths.h"

namespace {

using namespace qm9::test;
using qm9::sim::DeviceState;
using qm9::sim::PtyOptions;
using qm9::sim::PtyServer;
using qm9::sim::SimConfig;
using qm9::sim::SimDevice;

// Upper bound for every blocking wait below, so a missing answer makes a test fail after about
// three seconds instead of hanging.
constexpr int kGuardMs = 3000;  // a failure guard, not a measurement

// The host's end: a serial port opened at a speed, with blocking helpers.
class Host {
public:
    // Speed and framing are set while the port is still closed, so they are applied as part of
    // opening it.
    bool open(const std::string& path, qint32 bps) {
        port_.setPortName(QString::fromStdString(path));
        port_.setBaudRate(bps);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        return port_.open(QIODevice::ReadWrite);
    }
    // Leaves buffer_ alone: bytes already read from the port but not handed out survive the close
    // and come first in the next receive().
    void close() { port_.close(); }
    void setSpeed(qint32 bps) { port_.setBaudRate(bps); }

    // QSerialPort only queues what write() is given, and these tests run no event loop, so waiting
    // for the bytes to be written is what really sends them.
    void send(const Bytes& b) {
        port_.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
        port_.waitForBytesWritten(kGuardMs);
    }
    // Waits for `n` bytes (fewer when the guard expires).
    Bytes receive(size_t n) {
        QElapsedTimer t;
        t.start();
        // Bytes left over from an earlier read count first; if they suffice, the port is not
        // touched. The 50 ms slices let the guard be checked while nothing arrives.
        while (size_t(buffer_.size()) < n && t.elapsed() < kGuardMs) {
            if (port_.waitForReadyRead(50) || port_.bytesAvailable()) buffer_ += port_.readAll();
        }
        // Clamped to what arrived, so after a timeout the result is short and the caller's size
        // check fails. Anything beyond `n` stays in buffer_ for the next call.
        const qsizetype take = std::min<qsizetype>(buffer_.size(), qsizetype(n));
        Bytes out(buffer_.begin(), buffer_.begin() + take);
        buffer_.remove(0, take);
        return out;
    }
    // Does not discard old input first. If `replyLength` is less than the real answer, the
    // remainder becomes the start of the next answer, so callers give the exact length.
    Bytes exchange(const Bytes& request, size_t replyLength) {
        send(request);
        return receive(replyLength);
    }
    // Waits up to `ms` for the first bytes to arrive, then returns whatever is there, including
    // leftovers in buffer_. It does not wait for the rest of a longer answer; an empty result
    // means silence during that time.
    Bytes drain(int ms) {
        port_.waitForReadyRead(ms);
        buffer_ += port_.readAll();
        Bytes out(buffer_.begin(), buffer_.end());
        buffer_.clear();
        return out;
    }

private:
    QSerialPort port_;
    QByteArray buffer_;
};

// Waits until the server's device satisfies `ready` (a guard against races
// with the server's thread; never a measurement).
template <typename F>
bool WaitFor(PtyServer& server, F ready) {
    // The predicate runs at least once and then about every 5 ms, so it must only look at the
    // device and not change it. It goes through withDevice() because the server's thread works on
    // the same device.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kGuardMs) {
        if (server.withDevice([&](SimDevice& d) { return ready(d); })) return true;
        QThread::msleep(5);
    }
    return false;
}

// Holds no state of its own; it groups the pseudo-terminal tests and is the base of SimProgram.
class SimPty : public ::testing::Test {};

// The payload is 0x9B followed by the nine code bytes of `c`, hence the 10 reserved. The code has
// to match the keys the simulator was given, so pass the configuration the server was built from,
// or one with the same keys.
Bytes ProgramModeFrame(const SimConfig& c) {
    Bytes payload;
    payload.reserve(10);
    payload.push_back(0x9B);
    payload.insert(payload.end(), c.keys.ProgramModeCode.begin(), c.keys.ProgramModeCode.end());
    return ModuleFrame(0x4E, payload);
}

// One session from firmware to loader to a new speed. Each step relies on the state the one before
// it left in the module, so the order of the exchanges matters.
TEST_F(SimPty, HostTalksToTheModuleAndItsLoaderAcrossSpeeds) {
    const SimConfig c = TestSimConfig();
    PtyServer server(c, PtyOptions{false, {}});
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // With publishing switched off there is no link, and the path handed to hosts is the
    // terminal's own.
    EXPECT_EQ(server.path(), server.slavePath());

    Host host;
    ASSERT_TRUE(host.open(server.path(), 19200));
    const Bytes version = host.exchange(ModuleFrame(0x4F, {0x90, 0x00}), 17);
    ASSERT_EQ(version.size(), 17u);
    // Five bytes precede the text; bytes 5 to 13 are its nine characters, the trailing space among
    // them.
    EXPECT_EQ(std::string(version.begin() + 5, version.begin() + 14), "Ver 1.08 ");

    // The acknowledgement must be read completely here, or its remaining bytes would be taken for
    // the loader's first answer in the loop below.
    ASSERT_EQ(host.exchange(ProgramModeFrame(c), 8).size(), 8u);
    Bytes r;
    // Sends one zero at a time and listens up to 50 ms after each, so the loop stops at the first
    // answer without relying on how many zeros are needed. Thirty rounds of silence give up after
    // roughly 1.5 s.
    for (int i = 0; i < 30 && r.empty(); ++i) {
        host.send({0x00});
        r = host.drain(50);
    }
    ASSERT_EQ(r, Bytes{0x00});
    EXPECT_EQ(host.exchange({0x55}, 1), Bytes{0xE6});
    EXPECT_EQ(host.exchange(BootPacket(0x10, {'8', 'a', '0', '2'}), 1), Bytes{0x46});

    // A rate no termios constant names: 250,000 bps. The host reopens the
    // port at the new speed, as the update does.
    EXPECT_EQ(host.exchange(BootPacket(0x3F, {0x09, 0xC4, 0x00, 0x00, 0x02, 0x02, 0x01}), 1), Bytes{0x06});
    // The request carries the speed in units of 100 bps: 0x09C4 is 2500, and 2500 x 100 = 250,000.
    // Its 0x06 still arrives at 19200, so the port may be closed only after that has been read;
    // the next 0x06 is sent at the new speed.
    host.close();
    ASSERT_TRUE(host.open(server.path(), 250000));
    EXPECT_EQ(host.exchange({0x06}, 1), Bytes{0x06});
    EXPECT_EQ(host.exchange({0x40}, 1), Bytes{0x16});

    // Zero noise shows that both sides changed speed at the same point in the conversation; the
    // entry for 250000 shows that the server saw the exact rate, not a nearby standard one.
    const auto stats = server.stats();
    EXPECT_EQ(stats.noiseBytes, 0u);
    EXPECT_EQ(stats.speedsSeen.count(250000), 1u);
    host.close();
    server.stop();
}

TEST_F(SimPty, BytesAtTheWrongSpeedAreNoise) {
    PtyServer server(TestSimConfig(), PtyOptions{false, {}});
    ASSERT_TRUE(server.start());
    Host host;
    ASSERT_TRUE(host.open(server.path(), 9600));
    host.send(ModuleFrame(0x4F, {0x90, 0x00}));
    // The nine bytes are the whole request. Waiting until the server has counted them matters: if
    // the speed changed earlier, they could be judged at 19200 and be answered.
    ASSERT_TRUE(WaitFor(server, [](SimDevice& d) { return d.stats().noiseBytes == 9; }));
    host.setSpeed(19200);
    EXPECT_EQ(host.exchange(ModuleFrame(0x4F, {0x93}), 17).size(), 17u);
    // Had the noise been answered too, more than 17 bytes would have come back and the surplus
    // would show up here, in buffer_ or in the port.
    EXPECT_TRUE(host.drain(0).empty()) << "the noise got no answer";
}

TEST_F(SimPty, ReopenedPortStartsCleanAndUnsolicitedBytesFollowAnOpen) {
    SimConfig c = TestSimConfig();
    c.faults.unsolicited = {0xAA, 0x55, 0x00};
    PtyServer server(c, PtyOptions{false, {}});
    ASSERT_TRUE(server.start());
    Host host;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(host.open(server.path(), 19200)) << round;
        EXPECT_EQ(host.receive(3), (Bytes{0xAA, 0x55, 0x00})) << round;
        // Leave a request unanswered by closing at once: its answer must not
        // greet the next opener.
        host.send(ModuleFrame(0x4F, {0x90, 0x00}));
        host.close();
        // Both conditions must hold before the next open: the request was really processed, so
        // there was an answer to lose, and the server has noticed the close. The counts add up
        // over the openings, so round 0 waits for 1 and round 2 for 3. count() guards at(), which
        // throws while the key is missing.
        ASSERT_TRUE(WaitFor(server, [&](SimDevice& d) {
            return d.stats().commands.count(0x4F90) && d.stats().commands.at(0x4F90) == uint64_t(round + 1) &&
                   !server.hostConnected();
        }));
    }
    ASSERT_TRUE(host.open(server.path(), 19200));
    EXPECT_EQ(host.receive(3), (Bytes{0xAA, 0x55, 0x00}));
    const Bytes model = host.exchange(ModuleFrame(0x4F, {0x93}), 17);
    ASSERT_EQ(model.size(), 17u);
    // Version and model-name answers are both 17 bytes long, so the length cannot tell them apart;
    // byte 4 repeats the request's first payload byte and can.
    EXPECT_EQ(model[4], 0x93) << "the model-name answer, not a stale version answer";
}

TEST_F(SimPty, PacedAnswersStillArriveWhole) {
    // Starting in boot state skips the program mode request; the bit-rate matching can begin at
    // once.
    SimConfig c = TestSimConfig(5, DeviceState::Boot);
    c.pacing = true;
    PtyServer server(c, PtyOptions{false, {}});
    ASSERT_TRUE(server.start());
    Host host;
    ASSERT_TRUE(host.open(server.path(), 19200));
    for (int i = 0; i < 3; ++i) host.send({0x00});
    EXPECT_EQ(host.receive(1), Bytes{0x00});
    EXPECT_EQ(host.exchange({0x55}, 1), Bytes{0xE6});
    // Worked length: 0x0B announces 11 bytes, which are 0x01, 0x09 and the nine characters that
    // 0x09 counts. With the two leading bytes and the closing sum that makes 14.
    EXPECT_EQ(host.exchange({0x20}, 14), WithSum({0x30, 0x0B, 0x01, 0x09, '8', 'a', '0', '2', 'R', 'X', '2', '3', '1'}));
}

TEST_F(SimPty, AnAdapterHoldsAShortAnswerForItsLatencyTimer) {
    constexpr double kLatency = 0.040;
    PtyOptions options{false, {}};
    options.adapterLatencySeconds = kLatency;
    PtyServer server(TestSimConfig(5, DeviceState::Boot), options);
    ASSERT_TRUE(server.start());
    Host host;
    ASSERT_TRUE(host.open(server.path(), 19200));
    // The first two zeros go out before the clock starts, so the measured time covers only the
    // third, the one that is answered.
    for (int i = 0; i < 2; ++i) host.send({0x00});
    QElapsedTimer t;
    t.start();
    host.send({0x00});  // the last zero the matching needs: answered with one byte
    EXPECT_EQ(host.receive(1), Bytes{0x00});
    // Only the lower limit, 40 ms or 40,000,000 ns, is checked. Scheduling and the send itself can
    // lengthen the measured time, but not shorten it.
    EXPECT_GE(t.nsecsElapsed(), qint64(kLatency * 1e9)) << "the one-byte answer waited for the timer";
}

TEST_F(SimPty, LinksArePublishedAndRemoved) {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("module")).toStdString();
    {
        // The inner block ends the server's life before the link is looked for again; no stop() is
        // called, so the destructor has to remove the link.
        PtyServer server(TestSimConfig(), PtyOptions{true, link});
        ASSERT_TRUE(server.start());
        EXPECT_EQ(server.path(), link);
        EXPECT_EQ(QFileInfo(QString::fromStdString(link)).symLinkTarget().toStdString(), server.slavePath());
    }
    // isSymLink() looks at the link itself. exists() would follow it and also report false for a
    // link left behind with its target gone.
    EXPECT_FALSE(QFileInfo(QString::fromStdString(link)).isSymLink()) << "removed when the server ends";

    // The default folder follows XDG_RUNTIME_DIR; links of dead simulators go.
    {
        // Must be in place before the server is created, and outlive it, because the default
        // folder is taken from the environment.
        PrivateRuntimeFolder runtime;
        const QString folder = QDir(runtime.path()).filePath(QStringLiteral("qm9sim"));
        QDir().mkpath(folder);
        // The number in the name stands for a process and lies far above any that Linux assigns,
        // so no running simulator can own this link.
        const QString stale = folder + QStringLiteral("/qm9sim-999999999");
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts/999"), stale));
        PtyServer server(TestSimConfig());
        ASSERT_TRUE(server.start());
        EXPECT_EQ(QFileInfo(QString::fromStdString(server.path())).absolutePath(), folder);
        // The server runs inside the test, so the process number in the name is the test's own.
        // Only the beginning is compared, which leaves the rest of the name open.
        EXPECT_TRUE(QFileInfo(QString::fromStdString(server.path())).fileName().startsWith(
            QStringLiteral("qm9sim-%1").arg(::getpid())));
        EXPECT_FALSE(QFileInfo(stale).isSymLink());
    }

    // An explicit path that is not a link is left alone.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    // Opening for writing creates an ordinary empty file, which now occupies the path the next
    // server is asked to publish.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    PtyServer refused(TestSimConfig(), PtyOptions{true, plain.fileName().toStdString()});
    std::string error;
    EXPECT_FALSE(refused.start(&error));
    EXPECT_NE(error.find("not a link"), std::string::npos) << error;
}

// ---- qm9sim's command line ----

TEST(SimOptions, EveryOptionReachesTheConfiguration) {
    // The first element is the program name, as in QCoreApplication::arguments(); the options
    // start after it.
    const QStringList args{"qm9sim", "--type", "6", "--rom-size", "13", "--start", "boot", "--command-speed", "38400",
                           "--model", "OTHER", "--version", "V1", "--new-version", "V2", "--keys", TestKeysFile(),
                           "--match-zeros", "5", "--id-protection", "off", "--accept-id", "both", "--power", "300",
                           "--ref-power", "199", "--pacing", "--adapter-latency", "16", "--program-ms", "2", "--erase-ms", "7.5",
                           "--blank-check-ms", "1", "--crc-ms", "20", "--sum-check-ms", "3", "--flash", "random",
                           "--seed", "9", "--flash-out", "f.bin", "--stats", "s.json", "--log", "l.txt", "--link",
                           "/tmp/x", "--refuse-program", "4", "--refuse-erase", "2", "--drop-reply", "4F90:3",
                           "--power-loss-after", "10", "--wrong-crc", "--never-answer", "--silent-after-restart",
                           "--flip-bits", "0.25:77", "--unsolicited", "AA55", "--bad-read", "6:2", "--absent"};
    const auto r = qm9::sim::ParseSimOptions(args);
    ASSERT_TRUE(r.ok) << r.text;
    const SimConfig& c = r.options.config;
    EXPECT_EQ(c.cpuType, 6);
    EXPECT_EQ(c.romSizeIndex, 13);
    EXPECT_EQ(c.initialState, DeviceState::Boot);
    EXPECT_EQ(c.commandBps, 38400u);
    EXPECT_EQ(c.modelName, "OTHER");
    EXPECT_EQ(c.romVersionBefore, "V1");
    EXPECT_EQ(c.romVersionAfter, "V2");
    EXPECT_TRUE(c.keys.loaded);
    EXPECT_EQ(c.matchZeros, 5);
    EXPECT_FALSE(c.idProtection);
    EXPECT_EQ(c.idAccept, qm9::sim::IdAccept::Both);
    EXPECT_EQ(c.power, 300);
    EXPECT_EQ(c.refPower, 199);
    EXPECT_TRUE(c.pacing);
    // Times are given in milliseconds and kept in seconds: 7.5 becomes 0.0075, and the adapter
    // latency of 16 becomes 0.016.
    EXPECT_DOUBLE_EQ(c.times.programBlock, 0.002);
    EXPECT_DOUBLE_EQ(c.times.erase2K, 0.0075);
    EXPECT_DOUBLE_EQ(c.times.blankCheck, 0.001);
    EXPECT_DOUBLE_EQ(c.times.crc, 0.020);
    EXPECT_DOUBLE_EQ(c.times.sumCheck, 0.003);
    EXPECT_EQ(c.flashFill, qm9::sim::FlashFill::Random);
    EXPECT_EQ(c.flashSeed, 9u);
    EXPECT_EQ(r.options.flashOut, "f.bin");
    EXPECT_EQ(r.options.statsPath, "s.json");
    EXPECT_EQ(r.options.logPath, "l.txt");
    EXPECT_EQ(r.options.pty.linkPath, "/tmp/x");
    // Naming a path with --link is enough to have it published.
    EXPECT_TRUE(r.options.pty.publishLink);
    EXPECT_DOUBLE_EQ(r.options.pty.adapterLatencySeconds, 0.016);
    EXPECT_FALSE(r.options.pty.moduleInserted);
    const auto& f = c.faults;
    EXPECT_EQ(f.refuseProgramBlock, 4);
    EXPECT_EQ(f.refuseEraseBlock, 2);
    // "4F90:3" splits at the colon: the key is read as hexadecimal, the count after it as decimal.
    EXPECT_EQ(f.dropReplyKey, 0x4F90);
    EXPECT_EQ(f.dropReplyNth, 3);
    EXPECT_EQ(f.silentAfterBlocks, 10);
    EXPECT_TRUE(f.wrongCrc && f.neverAnswer && f.silentAfterRestart);
    EXPECT_DOUBLE_EQ(f.flipProbability, 0.25);
    EXPECT_EQ(f.flipSeed, 77u);
    EXPECT_EQ(f.unsolicited, (Bytes{0xAA, 0x55}));
    EXPECT_EQ(f.badReadNth, 6);
    EXPECT_EQ(f.badReadCount, 2);
}

TEST(SimOptions, DefaultsAndFlashFromAFile) {
    QTemporaryDir dir;
    QFile image(dir.filePath("image.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(1000, '\x5A'));
    image.close();
    auto r = qm9::sim::ParseSimOptions({"qm9sim", "--keys", TestKeysFile(), "--flash", image.fileName(), "--no-link"});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.options.config.flashFill, qm9::sim::FlashFill::Image);
    // The image keeps its own 1000 bytes; parsing does not pad it to the size of the flash.
    EXPECT_EQ(r.options.config.flashImage.size(), 1000u);
    EXPECT_FALSE(r.options.pty.publishLink);
    // -1 means that no reply is dropped; it cannot collide with a real key, since keys are not
    // negative.
    EXPECT_EQ(r.options.config.faults.dropReplyKey, -1);
    r = qm9::sim::ParseSimOptions({"qm9sim", "--keys", TestKeysFile(), "--drop-reply", "9F"});
    ASSERT_TRUE(r.ok) << r.text;
    // A key may also be a single byte, without the second byte that 4F90 has.
    EXPECT_EQ(r.options.config.faults.dropReplyKey, 0x9F);
    EXPECT_EQ(r.options.config.faults.dropReplyNth, 1) << "the first one when no count is given";
    r = qm9::sim::ParseSimOptions({"qm9sim", "--keys", TestKeysFile(), "--start", "loader"});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.options.config.initialState, DeviceState::Loader);
}

TEST(SimOptions, BadValuesAreRefused) {
    // Each entry is added to a command line that is otherwise valid, so a refusal comes from that
    // entry. Among them are a part too many ("0.1:2:3"), an odd number of hex digits ("ABC"), a
    // count of zero ("2:0") and two options that exclude each other.
    const QStringList cases[] = {
        {"--type", "4"},          {"--rom-size", "19"},         {"--start", "shell"},
        {"--match-zeros", "0"},   {"--id-protection", "maybe"}, {"--accept-id", "third"},
        {"--power", "70000"},     {"--erase-ms", "-1"},         {"--adapter-latency", "x"},         {"--drop-reply", "XYZ"},
        {"--drop-reply", "1FFFF"}, {"--flip-bits", "1.5"},      {"--flip-bits", "0.1:2:3"},
        {"--unsolicited", "ABC"}, {"--bad-read", "2:0"},        {"--link", "/tmp/x", "--no-link"},
        {"--flash", "/nonexistent/image.bin"},                  {"positional"},
        {"--no-such-option"},
    };
    for (const QStringList& extra : cases) {
        const auto r = qm9::sim::ParseSimOptions(QStringList{"qm9sim", "--keys", TestKeysFile()} + extra);
        EXPECT_FALSE(r.ok) << extra.join(' ').toStdString();
        // A refusal must also bring a text, or the user would not learn what was wrong.
        EXPECT_FALSE(r.text.empty()) << extra.join(' ').toStdString();
    }
    const auto noKeys = qm9::sim::ParseSimOptions({"qm9sim", "--keys", "/nonexistent/keys.conf"});
    EXPECT_FALSE(noKeys.ok);
}

// ---- qm9sim as a process ----

class SimProgram : public SimPty {
protected:
    // The link lies in the test's own temporary folder, so tests running side by side do not
    // compete for one path.
    QStringList baseArguments() const {
        return {QStringLiteral("--keys"), TestKeysFile(), QStringLiteral("--link"), dir.filePath("port")};
    }
    // Returns the program's first line, or an empty string if it did not start. Comparing that
    // line with "READY <link>" also makes the test wait until the port can be opened.
    QString startProgram(QProcess& p, const QStringList& extra) {
        p.start(ProgramPath(QStringLiteral("qm9sim")), baseArguments() + extra);
        if (!p.waitForStarted(kGuardMs)) return {};
        QElapsedTimer t;
        t.start();
        while (!p.canReadLine() && t.elapsed() < kGuardMs) p.waitForReadyRead(50);
        return QString::fromUtf8(p.readLine()).trimmed();
    }
    // As a fixture member it outlives the QProcess objects local to a test, so the folder is still
    // there while the program runs.
    QTemporaryDir dir;
};

TEST_F(SimProgram, ServesUntilSigtermAndWritesItsFiles) {
    const SimConfig c = TestSimConfig();
    const QString stats = dir.filePath("stats.json"), log = dir.filePath("sim.log"), flash = dir.filePath("flash.bin");
    QProcess p;
    const QString ready = startProgram(p, {QStringLiteral("--stats"), stats, QStringLiteral("--log"), log,
                                           QStringLiteral("--flash-out"), flash, QStringLiteral("--flash"),
                                           QStringLiteral("random")});
    ASSERT_EQ(ready, QStringLiteral("READY ") + dir.filePath("port"));

    Host host;
    ASSERT_TRUE(host.open(dir.filePath("port").toStdString(), 19200));
    EXPECT_EQ(host.exchange(ModuleFrame(0x4E, {0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00}), 7).size(), 7u);
    EXPECT_EQ(host.exchange(ModuleFrame(0x4F, {0x93}), 17).size(), 17u);
    EXPECT_EQ(host.exchange(ProgramModeFrame(c), 8).size(), 8u);
    for (int i = 0; i < 3; ++i) host.send({0x00});
    EXPECT_EQ(host.receive(1), Bytes{0x00});
    host.close();

    p.terminate();  // SIGTERM
    // The statistics, log and flash files are examined only after the process has ended, when they
    // are complete.
    ASSERT_TRUE(p.waitForFinished(kGuardMs));
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows that
    // the program catches the signal and shuts down by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo(dir.filePath("port")).isSymLink()) << "the link goes with the program";

    QFile statsFile(stats);
    ASSERT_TRUE(statsFile.open(QIODevice::ReadOnly));
    const QJsonObject j = QJsonDocument::fromJson(statsFile.readAll()).object();
    // The keys are the command byte and the first payload byte in hex, so the 0x4E request
    // starting with 0x00 is counted under "4E00".
    EXPECT_EQ(j["commands"].toObject()["4E00"].toInt(), 1);
    EXPECT_EQ(j["commands"].toObject()["4E9B"].toInt(), 1);
    EXPECT_EQ(j["program_mode_entries"].toInt(), 1);
    EXPECT_EQ(j["noise_bytes"].toInt(), 0);
    EXPECT_EQ(j["final_state"].toString(), "loader");

    // The whole flash is written out, 262,144 bytes, although this session programmed nothing.
    EXPECT_EQ(QFileInfo(flash).size(), 256 * 1024);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray transcript = logFile.readAll();
    EXPECT_TRUE(transcript.contains("9B ** ** **")) << transcript.toStdString();
    const QByteArray code(reinterpret_cast<const char*>(c.keys.ProgramModeCode.data()), 9);
    // The code must not appear in either form: as raw bytes, or as spaced upper-case hex, the way
    // the log prints frames.
    EXPECT_FALSE(transcript.contains(code));
    EXPECT_FALSE(transcript.contains(code.toHex(' ').toUpper()));
}

// SIGUSR1 switches the module off and on. Started in its loader (an update
// cut short), it answers only the bit-rate matching, before and after; put
// into program mode from its intact firmware, it comes back in the firmware.
TEST_F(SimProgram, Sigusr1PowerCyclesTheModule) {
    const SimConfig c = TestSimConfig();
    const QString stats = dir.filePath("stats.json");
    QProcess p;
    ASSERT_EQ(startProgram(p, {"--start", "loader", "--stats", stats}), "READY " + dir.filePath("port"));
    Host host;
    ASSERT_TRUE(host.open(dir.filePath("port").toStdString(), 19200));
    const Bytes modelName = ModuleFrame(0x4F, {0x93});
    host.send(modelName);
    EXPECT_TRUE(host.drain(200).empty()) << "a loader does not speak the module protocol";
    // Once matched, a further 0x00 is an unknown command (80 80); after the
    // power cycle the matching starts over and answers 00 again.
    for (int i = 0; i < 3; ++i) host.send({0x00});
    EXPECT_EQ(host.receive(1), Bytes{0x00});
    EXPECT_EQ(host.exchange({0x55}, 1), Bytes{0xE6});
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGUSR1), 0);
    Bytes answer;
    QElapsedTimer t;
    t.start();
    // kill() returns before the program has acted on the signal, so the first zeros may still
    // reach the matched loader. Their 80 80 is read and dropped, and the loop goes on until a lone
    // 00 arrives.
    while (answer != Bytes{0x00} && t.elapsed() < kGuardMs) {
        host.send({0x00});
        answer = host.drain(50);
    }
    EXPECT_EQ(answer, Bytes{0x00});

    // From the firmware: program mode, a power cycle, the firmware again.
    p.terminate();
    // The first process must be gone before the same QProcess can be started again; the second one
    // also reuses the link and the statistics path.
    ASSERT_TRUE(p.waitForFinished(kGuardMs));
    host.close();
    ASSERT_EQ(startProgram(p, {"--stats", stats}), "READY " + dir.filePath("port"));
    ASSERT_TRUE(host.open(dir.filePath("port").toStdString(), 19200));
    EXPECT_EQ(host.exchange(ProgramModeFrame(c), 8).size(), 8u);
    host.send(modelName);
    // Silence here proves that the module really left its firmware; without that, the 17 bytes
    // after the power cycle would prove nothing.
    EXPECT_TRUE(host.drain(200).empty());
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGUSR1), 0);
    answer.clear();
    t.restart();
    // Requests sent before the signal takes effect meet the loader and stay unanswered, so the
    // request is repeated until a complete answer comes.
    while (answer.size() != 17 && t.elapsed() < kGuardMs) {
        host.send(modelName);
        answer = host.drain(50);
    }
    EXPECT_EQ(answer.size(), 17u);
    host.close();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(kGuardMs));
    EXPECT_EQ(p.exitCode(), 0);
    QFile statsFile(stats);
    ASSERT_TRUE(statsFile.open(QIODevice::ReadOnly));
    const QJsonObject j = QJsonDocument::fromJson(statsFile.readAll()).object();
    // The earlier process had a power cycle as well and was given the same path; a count of 1
    // shows that the file holds the second run alone.
    EXPECT_EQ(j["power_cycles"].toInt(), 1);
    EXPECT_EQ(j["final_state"].toString(), "app");
}

TEST_F(SimProgram, BadUsageExitsWithTwo) {
    for (const QStringList& args : {QStringList{"--type", "4"}, QStringList{"--keys", dir.filePath("missing.conf")}}) {
        QProcess p;
        p.start(ProgramPath(QStringLiteral("qm9sim")), args);
        ASSERT_TRUE(p.waitForFinished(kGuardMs));
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        // Whoever starts the program waits for READY on standard output, so a refused command line
        // must print nothing there.
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << "no READY line";
    }
}

}  // namespace
