// The fault matrix: qm9cli update against qm9sim on a pseudo-terminal, with
// one fault at one stage of the update per case. Whatever the fault, the run
// ends on its own with the exit status and result block of its outcome; it
// reports success only when the module's flash holds the image; the loader's
// 16 KB are never touched in loader mode; no key shows in any output; the
// port can be opened again afterwards; and a second update, after a power
// cycle of the module and as the advice lines say, succeeds.
//
// Each case is a test of its own, so ctest runs them side by side. A run
// that does not end by itself is stopped by the guard and fails; every run
// prints its time as a figure.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

#include "app/AppCore.h"
#include "reader/Discovery.h"
#include "settings/Target.h"
#include "platform/PortNames.h"
#include "platform/SerialPort.h"
#include "sim/PtyServer.h"
#include "sim/SimDevice.h"
#include "tests/support/MemoryView.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SecretScan.h"
#include "tests/support/SimLink.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

// ---- the outcomes of the result table --------------------------------------

enum class Outcome {
    Ok,           // "アップデートが正常に終了しました。"
    NotFound,     // the search found no module: no update ran
    Unsupported,  // the module found is not the supported model
    Stage0,       // connection advice (set-up, port, version read-back, EEPROM)
    Stage1,       // ID codes
    Stage2,       // erasure
    Stage3,       // writing: rewrite-mode advice
    Stage4,       // verification
    KeysRefused,  // the module refused a key: what to change, no "write again"
};

const QString kOkLine = QStringLiteral("アップデートが正常に終了しました。");
const QString kNgLine = QStringLiteral("アップデートに失敗しました。");
const QString kAdviceConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kAdvicePower = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kAdviceAgain = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kAdviceRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");

// The line that names a refused key, its file's path replaced by "KEYS".
const QString kKeysLine = QStringLiteral("鍵ファイルの KEYS");
QString WithoutKeysPath(const QString& line) {
    return line.startsWith(QStringLiteral("鍵ファイルの ")) ? kKeysLine : line;
}

// The last lines of standard output (empty lines dropped) for each outcome.
QStringList ResultBlock(Outcome o) {
    switch (o) {
    case Outcome::Ok: return {kOkLine};
    case Outcome::NotFound:
        return {QStringLiteral("R/Wモジュールが見つかりませんでした。"), QStringLiteral("R/Wの接続を確認してください。"),
                QString::fromUtf8(kRewriteModeAdvice)};
    case Outcome::Unsupported: return {};
    case Outcome::Stage0: return {kNgLine, kAdviceConnection, kAdvicePower, kAdviceAgain};
    case Outcome::Stage3: return {kNgLine, kAdvicePower, kAdviceRewrite};
    case Outcome::Stage1:
    case Outcome::Stage2:
    case Outcome::Stage4: return {kNgLine, kAdvicePower, kAdviceAgain};
    case Outcome::KeysRefused: return {kNgLine, kKeysLine, kAdvicePower};
    }
    return {};
}

// ---- the cases -------------------------------------------------------------

// Fault kinds, one column of the matrix each.
enum class Kind { Silence, ErrorReply, Corrupted, PowerLoss, Vanish };

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Silence: return "Silence";
    case Kind::ErrorReply: return "ErrorReply";
    case Kind::Corrupted: return "Corrupted";
    case Kind::PowerLoss: return "PowerLoss";
    case Kind::Vanish: return "Vanish";
    }
    return "?";
}

struct Case {
    const char* stage;  // test name part
    Kind kind;
    QStringList sim;     // fault options of qm9sim
    QStringList update;  // extra options of qm9cli update
    Outcome outcome;
    QString line;        // a line the run prints (the stage's NG line ...), or empty
    bool direct = false;  // the module sits in its boot program (direct update)
};

// Options of a direct update of a module in its boot program.
const QStringList kDirect{"--direct", "--rewrite"};

// Command keys: boot-mode codes, or module command and sub-command.
QStringList Drop(const char* key) { return {"--drop-reply", key}; }
QStringList Corrupt(const char* key) { return {"--corrupt-reply", key}; }
QStringList PowerLoss(const char* key) { return {"--power-loss-at", key}; }
// The device vanishes while the program waits for this command's answer:
// the module falls silent at it, and the simulator is stopped as soon as
// its transcript says so (its terminal goes, the host's port errors).
QStringList Vanish(const char* key) { return PowerLoss(key); }
const QString kVanishCue = QStringLiteral("fault: power lost");

const QString kSetupNg = QStringLiteral("書込設定   : NG");
const QString kIdNg = QStringLiteral("ID照合     : NG");
const QString kEraseNg = QStringLiteral("イレース   : NG");
const QString kWriteNg = QStringLiteral("ライト     : NG");
const QString kVerifyOk = QStringLiteral("ベリファイ : OK");
const QString kNewRateNg = QStringLiteral("NG: 新ビットレート選択");
const QString kVersionNg = QStringLiteral("NG : Get ROM Version");
const QString kFlashNg = QStringLiteral("FLASH DATA : NG");
const QString kPortNg = QStringLiteral("NG: Port Open");
const QString kUnsupported = QStringLiteral("対応外のR/Wモジュールです。");

using K = Kind;
using O = Outcome;

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // Search: the operation-mode setting is tried twice, so one lost
        // answer costs nothing; a lost version or model answer loses the
        // module.
        {"Search", K::Silence, Drop("4E00:1"), {}, O::Ok, {}},
        // One lost identification reply is asked for again.
        {"SearchVersion", K::Silence, Drop("4F90:1"), {}, O::Ok, {}},
        {"SearchModel", K::Silence, Drop("4F93:1"), {}, O::Ok, {}},
        {"SearchModel", K::ErrorReply, {"--model", "J738N5KX"}, {}, O::Unsupported, kUnsupported},
        {"SearchModel", K::Corrupted, Corrupt("4F93:1"), {}, O::Ok, {}},
        {"Search", K::PowerLoss, PowerLoss("4E00:1"), {}, O::NotFound, {}},
        {"Search", K::Vanish, Vanish("4E00:1"), {}, O::NotFound, {}},
        // Program mode: its answer is not looked at; without the loader the
        // boot session cannot start.
        {"ProgramMode", K::Silence, Drop("4E9B:1"), {}, O::Ok, {}},
        {"ProgramMode", K::ErrorReply, {}, {"--keys", "WRONG_CODE"}, O::KeysRefused, {}},
        {"ProgramMode", K::Corrupted, Corrupt("4E9B:1"), {}, O::Ok, {}},
        {"ProgramMode", K::PowerLoss, PowerLoss("4E9B:1"), {}, O::Stage0, kSetupNg},
        {"ProgramMode", K::Vanish, Vanish("4E9B:1"), {}, O::Stage0, kPortNg},
        // Bit-rate matching: a lost 00 answer is made up by the next 00.
        {"BitRateMatching", K::Silence, Drop("00:3"), {}, O::Ok, {}},
        {"BitRateMatching", K::Corrupted, Corrupt("55:1"), {}, O::Stage0, kSetupNg},
        {"BitRateMatching", K::PowerLoss, PowerLoss("00:1"), {}, O::Stage0, kSetupNg},
        {"BitRateMatching", K::Vanish, Vanish("55:1"), {}, O::Stage0, kSetupNg},
        // Device selection.
        {"DeviceSelection", K::Silence, Drop("10:1"), {}, O::Stage0, kSetupNg},
        {"DeviceSelection", K::ErrorReply, {"--type", "6"}, {}, O::Stage0, kSetupNg},
        {"DeviceSelection", K::Corrupted, Corrupt("10:1"), {}, O::Stage0, kSetupNg},
        {"DeviceSelection", K::PowerLoss, PowerLoss("10:1"), {}, O::Stage0, kSetupNg},
        {"DeviceSelection", K::Vanish, Vanish("10:1"), {}, O::Stage0, kSetupNg},
        // Clock mode (not for the RX231): the inquiry, then the selection.
        {"ClockModeInquiryRx630", K::Silence, {"--type", "6", "--drop-reply", "21:1"}, {"--target", "rx630"}, O::Stage0, kSetupNg},
        {"ClockModeRx630", K::Corrupted, {"--type", "6", "--corrupt-reply", "11:1"}, {"--target", "rx630"}, O::Stage0, kSetupNg},
        // New bit rate: its acknowledgement at the old speed, then the
        // confirmation at the new one.
        {"NewBitRate", K::Silence, Drop("3F:1"), {}, O::Stage0, kNewRateNg},
        {"NewBitRateConfirmation", K::Silence, Drop("06:1"), {}, O::Stage0, kNewRateNg},
        {"NewBitRate", K::ErrorReply, {}, {"--boot-bps", "2000000"}, O::Stage0, kNewRateNg},
        {"NewBitRate", K::Corrupted, Corrupt("3F:1"), {}, O::Stage0, kNewRateNg},
        {"NewBitRate", K::PowerLoss, PowerLoss("3F:1"), {}, O::Stage0, kNewRateNg},
        {"NewBitRate", K::Vanish, Vanish("3F:1"), {}, O::Stage0, kNewRateNg},
        // ID codes: the program/erase transition, then the codes.
        {"ProgramEraseState", K::Silence, Drop("40:1"), {}, O::Stage1, kIdNg},
        {"IdCode", K::Silence, Drop("60:1"), {}, O::Stage1, kIdNg},
        {"IdCode", K::ErrorReply, {"--accept-id", "none"}, {}, O::KeysRefused, kIdNg},
        {"IdCode", K::Corrupted, Corrupt("60:1"), {}, O::Stage1, kIdNg},
        {"IdCode", K::PowerLoss, PowerLoss("60:1"), {}, O::Stage1, kIdNg},
        {"IdCode", K::Vanish, Vanish("60:1"), {}, O::Stage1, kIdNg},
        // Erasure: a lost blank-check answer counts as "not blank".
        {"BlankCheck", K::Silence, Drop("4D:1"), {}, O::Ok, {}},
        {"Erasure", K::Silence, Drop("59:5"), {}, O::Stage2, kEraseNg},
        {"Erasure", K::ErrorReply, {"--refuse-erase", "5"}, {}, O::Stage2, kEraseNg},
        {"Erasure", K::Corrupted, Corrupt("59:5"), {}, O::Stage2, kEraseNg},
        {"Erasure", K::PowerLoss, PowerLoss("59:5"), {}, O::Stage2, kEraseNg},
        {"Erasure", K::Vanish, Vanish("59:5"), {}, O::Stage2, kEraseNg},
        {"ErasureRx630", K::ErrorReply, {"--type", "6", "--refuse-erase", "3"}, {"--target", "rx630"}, O::Stage2, kEraseNg},
        // Writing.
        {"Writing", K::Silence, Drop("50:7"), {}, O::Stage3, kWriteNg},
        {"Writing", K::ErrorReply, {"--refuse-program", "7"}, {}, O::Stage3, kWriteNg},
        {"Writing", K::Corrupted, Corrupt("50:7"), {}, O::Stage3, kWriteNg},
        {"Writing", K::PowerLoss, {"--power-loss-after", "7"}, {}, O::Stage3, kWriteNg},
        {"Writing", K::Vanish, Vanish("50:7"), {}, O::Stage3, kWriteNg},
        {"WritingDirect", K::ErrorReply, {"--refuse-program", "7"}, kDirect, O::Stage3, kWriteNg, true},
        // Verification: the loader's CRC, or the read-back of a direct update
        // (three attempts per block).
        {"Verification", K::Silence, Drop("9F:1"), {}, O::Stage4, {}},
        {"Verification", K::ErrorReply, {"--wrong-crc"}, {}, O::Stage4, {}},
        {"Verification", K::Corrupted, Corrupt("9F:1"), {}, O::Stage4, {}},
        {"Verification", K::PowerLoss, PowerLoss("9F:1"), {}, O::Stage4, {}},
        {"Verification", K::Vanish, Vanish("9F:1"), {}, O::Stage4, {}},
        {"ReadBack", K::Silence, Drop("52:4"), kDirect, O::Ok, {}, true},
        {"ReadBack", K::ErrorReply, {"--bad-read", "4:3"}, kDirect, O::Stage4, {}, true},
        {"ReadBack", K::Corrupted, Corrupt("52:4"), kDirect, O::Ok, {}, true},
        {"ReadBack", K::PowerLoss, PowerLoss("52:4"), kDirect, O::Stage4, {}, true},
        {"ReadBack", K::Vanish, Vanish("52:4"), kDirect, O::Stage4, {}, true},
        // Restart: its echo is not looked at; a module that stays silent
        // loses the version read-back.
        {"Restart", K::Silence, Drop("9D:1"), {}, O::Ok, {}},
        {"Restart", K::Corrupted, Corrupt("9D:1"), {}, O::Ok, {}},
        {"Restart", K::PowerLoss, {"--silent-after-restart"}, {}, O::Stage0, kVersionNg},
        {"Restart", K::Vanish, Vanish("9D:1"), {}, O::Stage0, kVersionNg},
        // Version read-back (the search read the version once already).
        // One lost version reply after the restart is asked for again.
        {"VersionReadBack", K::Silence, Drop("4F90:2"), {}, O::Ok, {}},
        {"VersionReadBack", K::PowerLoss, PowerLoss("4F90:2"), {}, O::Stage0, kVersionNg},
        {"VersionReadBack", K::Vanish, Vanish("4F90:2"), {}, O::Stage0, kVersionNg},
        // EEPROM initialisation after the update.
        // A lost answer from the initialisation on is made up by trying again.
        {"EepromInit", K::Silence, Drop("4E71:1"), {"--init"}, O::Ok, {}},
        // (seed 2 flips a bit of the image data, not of bytes the program
        // ignores)
        {"EepromRead", K::Corrupted, Corrupt("4F83:2") + QStringList{"--flip-bits", "0:2"}, {"--init"}, O::Stage0, kFlashNg},
        {"EepromInit", K::PowerLoss, PowerLoss("4E71:1"), {"--init"}, O::Stage0, kFlashNg},
        {"EepromInit", K::Vanish, Vanish("4E71:1"), {"--init"}, O::Stage0, kFlashNg},
    };
    return cases;
}

// ---- running one case --------------------------------------------------------

struct UpdateRun : ProgramRun {
    double seconds = 0;
    bool vanished = false;
};

// Runs qm9cli update; with `vanish`, stops the simulator as soon as its
// transcript `log` shows the cue.
UpdateRun RunUpdate(const QStringList& arguments, SimProcess& sim, const QString& log, bool vanish) {
    UpdateRun r;
    QElapsedTimer t;
    t.start();
    QFile transcript(log);
    QByteArray tail;  // transcript bytes after the last complete line read
    static_cast<ProgramRun&>(r) = RunWatching(ProgramPath("qm9cli"), arguments, [&](QProcess&, const QByteArray&) {
        if (!vanish || r.vanished) return;
        if (!transcript.isOpen() && !transcript.open(QIODevice::ReadOnly)) return;
        tail += transcript.readAll();
        const qsizetype end = tail.lastIndexOf('\n');
        if (end < 0) return;
        if (tail.left(end).contains(kVanishCue.toUtf8())) {
            sim.stop();
            r.vanished = true;
        }
        tail.remove(0, end + 1);
    });
    r.seconds = t.elapsed() / 1000.0;
    return r;
}

// The image the update writes, as the module's flash holds it (erased
// bytes beyond its end).
QByteArray ExpectedFlash() {
    QByteArray image = AppCore::BuiltInImage();
    image.resize(0x40000, '\xFF');
    return image;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A keys file with the test ID codes and another program-mode code.
QString WrongCodeKeysFile(const QTemporaryDir& dir) {
    QByteArray text = ReadAll(TestKeysFile());
    text.replace(QByteArrayLiteral("ProgramModeCode=314159265"), QByteArrayLiteral("ProgramModeCode=271828182"));
    const QString path = dir.filePath("wrong-code.conf");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EndsAsTheResultTableSaysAndRecovers) {
    const Case& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString flashOut = dir.filePath("flash.bin");
    const QString stats = dir.filePath("stats.json");
    const QString transcript = dir.filePath("sim.log");

    QStringList simOptions{"--flash", "random", "--seed", "7", "--flash-out", flashOut, "--stats", stats, "--log",
                           transcript};
    if (k.direct) simOptions << "--start" << "boot";
    // A module that vanishes takes its port with it, as an unplugged
    // adapter does: the port is the simulator's link, which goes with it.
    // (A bare /dev/pts/N would soon serve another test's simulator.)
    if (k.kind == Kind::Vanish) simOptions << "--link" << dir.filePath("port");
    SimProcess sim;
    const QString port = sim.start(simOptions + k.sim);
    ASSERT_FALSE(port.isEmpty());

    QStringList update = k.update;
    QString keys = TestKeysFile();
    if (const qsizetype i = update.indexOf("WRONG_CODE"); i > 0) {
        keys = WrongCodeKeysFile(dir);
        update.remove(i - 1, 2);
    }
    const QStringList arguments = QStringList{"update", "--port", port, "--keys", keys, "--reset-wait", "100",
                                              "--debug", "--tx", "--rx"} + update;
    const bool vanish = k.kind == Kind::Vanish;
    const UpdateRun run = RunUpdate(arguments, sim, transcript, vanish);
    std::printf("[ figure   ] %s/%s: %.2f s\n", k.stage, KindName(k.kind), run.seconds);
    RecordProperty("seconds", QString::number(run.seconds, 'f', 2).toStdString());
    const std::string output = run.out.mid(std::max<qsizetype>(0, run.out.size() - 30)).join('\n').toStdString() +
                               "\n--- stderr:\n" + run.err.toStdString();

    // The run ends on its own, with the exit status of its outcome.
    ASSERT_NE(run.exitCode, -1) << "hung or crashed\n" << output;
    if (vanish) {
        EXPECT_TRUE(run.vanished) << "the simulator was never stopped";
    }
    // A device that is not the supported model is no QM9 module found.
    const bool noModule = k.outcome == Outcome::NotFound || k.outcome == Outcome::Unsupported;
    EXPECT_EQ(run.exitCode, k.outcome == Outcome::Ok ? 0 : noModule ? 3 : 1) << output;
    const QStringList block = ResultBlock(k.outcome);
    ASSERT_GE(run.out.size(), block.size()) << output;
    QStringList last = run.out.mid(run.out.size() - block.size());
    for (QString& line : last) line = WithoutKeysPath(line);
    EXPECT_EQ(last.join('\n').toStdString(), block.join('\n').toStdString());
    if (!k.line.isEmpty()) {
        EXPECT_TRUE(run.out.contains(k.line) || run.err.contains(k.line)) << output;
    }
    // Success is announced only after a verification that passed.
    if (k.outcome == Outcome::Ok) {
        EXPECT_TRUE(run.out.contains(kVerifyOk)) << output;
    }

    // The port is not left held: it opens again at once.
    if (!run.vanished) {
        SerialPort serial;
        serial.setPortName(port);
        QString reason;
        EXPECT_TRUE(serial.open(&reason)) << reason.toStdString();
        serial.close();
    }

    // What the module holds, and that the loader stayed out of reach.
    sim.stop();
    const QByteArray flash = ReadAll(flashOut);
    ASSERT_EQ(flash.size(), 0x40000);
    const QByteArray image = ExpectedFlash();
    const qsizetype covered = k.direct ? image.size() : kLoaderAreaStart - 0xFFFC0000u;
    if (run.exitCode == 0) {
        EXPECT_TRUE(flash.left(covered) == image.left(covered)) << "OK without the image";
    }
    const QJsonObject counts = QJsonDocument::fromJson(ReadAll(stats)).object();
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.value("loader_area_violations").toInt(-1), 0);
    EXPECT_EQ(FindTestSecret(run.out.join('\n') + run.err), QString());
    EXPECT_EQ(FindTestSecret(QString::fromUtf8(ReadAll(transcript))), QString());

    // A second update after a power cycle of the module (its flash kept),
    // as the advice says: in rewrite mode after a failed write.
    if (k.outcome == Outcome::Ok || k.outcome == Outcome::Unsupported) return;
    QStringList again{"--flash", flashOut};
    if (k.direct) again << "--start" << "boot";
    QStringList targetOptions;
    if (const qsizetype t = k.update.indexOf("--target"); t >= 0) {
        targetOptions << "--target" << k.update[t + 1];
        again << "--type" << k.sim[k.sim.indexOf("--type") + 1];
    }
    SimProcess second;
    const QString secondPort = second.start(again + QStringList{"--flash-out", flashOut, "--stats", stats});
    ASSERT_FALSE(secondPort.isEmpty());
    QStringList secondUpdate{"update", "--port", secondPort, "--keys", TestKeysFile(), "--reset-wait", "100"};
    secondUpdate += targetOptions;
    if (k.direct) secondUpdate += kDirect;
    else if (k.outcome == Outcome::Stage3) secondUpdate << "--rewrite";
    const ProgramRun retry = RunProgram("qm9cli", secondUpdate);
    EXPECT_EQ(retry.exitCode, 0) << retry.out.join('\n').toStdString() << retry.err.toStdString();
    second.stop();
    const QByteArray recovered = ReadAll(flashOut);
    EXPECT_TRUE(recovered.left(covered) == image.left(covered)) << "the second update left another image";
}

void PrintTo(const Case& k, std::ostream* os) { *os << k.stage << "/" << KindName(k.kind); }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.stage) + "_" + KindName(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(Stages, FaultMatrix, ::testing::ValuesIn(Cases()), CaseName);

// ---- the simulator's stage faults themselves -------------------------------------

TEST(SimulatorStageFaults, CorruptedAnswerAndPowerLossAtACommand) {
    sim::SimConfig config = TestSimConfig(5, sim::DeviceState::Boot);
    config.faults.corruptReplyKey = 0x55;
    config.faults.corruptReplyNth = 1;
    sim::SimDevice device(config);
    SimLink line(device);
    EXPECT_EQ(line.exchange({0x00, 0x00, 0x00}), Bytes{0x00});
    const Bytes answer = line.exchange({0x55});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(__builtin_popcount(answer[0] ^ 0xE6), 1);  // one bit off
    EXPECT_EQ(line.exchange({0x4F}).size(), 5u);  // later answers are whole

    config.faults = {};
    config.faults.powerLossKey = 0x10;
    config.faults.powerLossNth = 1;
    sim::SimDevice dying(config);
    SimLink wire(dying);
    EXPECT_EQ(wire.exchange({0x00, 0x00, 0x00, 0x55}), (Bytes{0x00, 0xE6}));
    EXPECT_TRUE(wire.exchange(WithSum({0x10, 0x04, '8', 'a', '0', '2'})).empty());
    EXPECT_EQ(dying.bootStatus(), sim::kAwaitBitRate);  // carried out, then silent
    EXPECT_TRUE(wire.exchange({0x4F}).empty());
    EXPECT_TRUE(wire.exchange({0x00}).empty());
}

// ---- a second update in the same window --------------------------------------

// After a failed write the update commands stay disabled, but F9 still runs
// the update: without a power cycle the module still sits in its loader at
// the programming speed, so the run fails at its set-up (connection advice)
// instead of hanging; once the module has been power-cycled, the next run
// writes the image.
TEST(SecondUpdate, InTheSameWindowAfterAFailedWrite) {
    sim::SimConfig config = TestSimConfig();
    config.flashFill = sim::FlashFill::Random;
    config.faults.refuseProgramBlock = 5;
    sim::PtyServer server(config, sim::PtyOptions{false, {}});
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    MemoryView view;
    AppCore core(&view, &view.log);
    view.core = &core;
    core.options().restartWaitMs = 100;
    core.session().UseKeys(LoadKeysFile(TestKeysFile()).keys);
    core.settings().port = QString::fromStdString(server.path());
    core.session().TakeAsFound();

    UpdateResult result;
    const auto runOnce = [&] {
        view.log.lines.clear();
        result = core.UpdateFoundModule();
        return view.log.lines;
    };
    QStringList lines = runOnce();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(lines.contains(kWriteNg));
    EXPECT_FALSE(view.updateCommandsEnabled);

    lines = runOnce();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(lines.contains(kSetupNg));
    EXPECT_TRUE(lines.contains(kAdviceConnection));
    EXPECT_TRUE(view.mainEnabled);

    server.withDevice([](sim::SimDevice& d) { d.powerCycle(); });
    lines = runOnce();
    EXPECT_TRUE(result.ok) << lines.join('\n').toStdString();
    const std::vector<uint8_t> flash = server.withDevice([](sim::SimDevice& d) { return d.flash(); });
    const QByteArray image = ExpectedFlash();
    const size_t covered = kLoaderAreaStart - 0xFFFC0000u;
    EXPECT_EQ(std::memcmp(flash.data(), image.constData(), covered), 0) << "another image written";
    EXPECT_EQ(server.stats().loaderAreaViolations, 0u);
}

}  // namespace
