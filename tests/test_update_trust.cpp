// The verdict can be trusted: qm9cli against qm9sim never ends "OK" over a
// module without firmware, with stale flash beside the image, with a user
// area other than the module's or without the loader it relied on; it does
// not repeat keys the module refused; its last log line agrees with its
// exit status.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9::test;

namespace {

const QString kOk = QStringLiteral("アップデートが正常に終了しました。");
const QString kNg = QStringLiteral("アップデートに失敗しました。");

QStringList Update(const QString& port, const QStringList& more) {
    return QStringList{"update", "--port", port, "--keys", TestKeysFile(), "--reset-wait", "100"} + more;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject Stats(const QString& path) { return QJsonDocument::fromJson(ReadAll(path)).object(); }

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(content);
    return path;
}

// One S3 record of `data` at `address`.
QByteArray S3(uint32_t address, const QByteArray& data) {
    QByteArray bytes;
    bytes.append(static_cast<char>(data.size() + 5));
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(static_cast<char>(address >> shift));
    bytes += data;
    uint8_t sum = 0;
    for (char b : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(b));
    bytes.append(static_cast<char>(~sum));
    return "S3" + bytes.toHex().toUpper() + "\n";
}

// An S-record file placing 256 bytes of `fill` at each address.
QByteArray SRecords(std::initializer_list<uint32_t> addresses, char fill = '\x5A') {
    QByteArray text("S00600004844521B\n");
    for (uint32_t address : addresses)
        for (uint32_t at = address; at < address + 256; at += 32) text += S3(at, QByteArray(32, fill));
    return text + "S70500000000FA\n";
}

// The same addresses as one Intel HEX file (extended linear addresses).
QByteArray IntelHex(std::initializer_list<uint32_t> addresses) {
    auto record = [](uint16_t offset, uint8_t type, const QByteArray& data) {
        QByteArray bytes;
        bytes.append(static_cast<char>(data.size()));
        bytes.append(static_cast<char>(offset >> 8));
        bytes.append(static_cast<char>(offset));
        bytes.append(static_cast<char>(type));
        bytes += data;
        uint8_t sum = 0;
        for (char b : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(b));
        bytes.append(static_cast<char>(-sum));
        return ":" + bytes.toHex().toUpper() + "\n";
    };
    QByteArray text;
    for (uint32_t address : addresses) {
        text += record(0, 4, QByteArray::fromHex(QByteArray::number(address >> 16, 16).rightJustified(4, '0')));
        for (uint32_t at = address; at < address + 256; at += 32)
            text += record(static_cast<uint16_t>(at), 0, QByteArray(32, '\x5A'));
    }
    return text + ":00000001FF\n";
}

// What a module's whole user area from `start` holds after `records` (each
// 256 bytes of 0x5A at its address) were written into an erased area.
QByteArray FlashOf(uint32_t start, std::initializer_list<uint32_t> addresses) {
    QByteArray flash(static_cast<qsizetype>(0x100000000ULL - start), '\xFF');
    for (uint32_t address : addresses) flash.replace(address - start, 256, QByteArray(256, '\x5A'));
    return flash;
}

struct UpdateOutcome {
    ProgramRun run;
    QJsonObject stats;
    QByteArray flash;
    std::string output() const {
        return (run.out.join('\n') + "\n--- stderr:\n" + run.err).toStdString();
    }
};

// One update of a fresh simulated module with random old flash.
UpdateOutcome UpdateFresh(const QStringList& simOptions, const QStringList& updateOptions) {
    QTemporaryDir dir;
    const QString stats = dir.filePath("stats.json"), flash = dir.filePath("flash.bin");
    SimProcess sim;
    const QString port =
        sim.start(QStringList{"--flash", "random", "--stats", stats, "--flash-out", flash} + simOptions);
    UpdateOutcome o;
    if (port.isEmpty()) return o;
    o.run = RunProgram("qm9cli", Update(port, updateOptions));
    sim.stop();
    o.stats = Stats(stats);
    o.flash = ReadAll(flash);
    return o;
}

const QStringList kDirect{"--direct", "--rewrite"};
const QStringList kBoot{"--start", "boot"};

// Images that would erase the module and write nothing where it was erased,
// or erase its loader for good, are refused before anything is sent.
TEST(UpdateTrust, ImagesThatWouldLeaveNoFirmwareOrNoLoaderAreRefusedUntouched) {
    QTemporaryDir dir;
    enum Modes { Both, LoaderOnly, DirectOnly };
    const struct {
        const char* what;
        QString image;
        Modes refusedIn;
    } cases[] = {
        {"S-records only in the loader's 16 KB", Write(dir, "loader.mot", SRecords({0xFFFFC000, 0xFFFFFF00})), LoaderOnly},
        {"Intel HEX only in the loader's 16 KB", Write(dir, "loader.hex", IntelHex({0xFFFFC000})), LoaderOnly},
        {"S-records of 0xFF only", Write(dir, "ff.mot", SRecords({0xFFFC0000}, '\xFF')), Both},
        {"raw image of 0xFF only", Write(dir, "ff.bin", QByteArray(262144, '\xFF')), Both},
        {"nothing in the loader's 16 KB", Write(dir, "noloader.mot", SRecords({0xFFFC0000})), DirectOnly},
    };
    for (const auto& k : cases) {
        for (const bool direct : {false, true}) {
            if ((k.refusedIn == LoaderOnly && direct) || (k.refusedIn == DirectOnly && !direct)) continue;
            SCOPED_TRACE(std::string(k.what) + (direct ? " (direct)" : " (loader)"));
            const UpdateOutcome o =
                UpdateFresh(direct ? kBoot : QStringList{}, QStringList{"--image", k.image} + (direct ? kDirect : QStringList{}));
            EXPECT_EQ(o.run.exitCode, 2) << o.output();
            EXPECT_FALSE(o.run.out.contains(kOk)) << o.output();
            ASSERT_FALSE(o.stats.isEmpty());
            EXPECT_EQ(o.stats.value("blocks_erased").toInt(-1), 0);
            EXPECT_EQ(o.stats.value("program_mode_entries").toInt(-1), 0);
            EXPECT_TRUE(o.stats.value("speeds_seen").toObject().isEmpty()) << "the module was spoken to";
        }
    }
}

TEST(UpdateTrust, NoLoaderWritesAnImageWithoutLoaderDirectlyAndSaysSo) {
    QTemporaryDir dir;
    const QString image = Write(dir, "noloader.mot", SRecords({0xFFFC0000}));
    const UpdateOutcome o = UpdateFresh(kBoot, QStringList{"--image", image, "--no-loader"} + kDirect);
    EXPECT_EQ(o.run.exitCode, 0) << o.output();
    EXPECT_TRUE(o.stats.value("loader_erased").toBool());
    EXPECT_TRUE(o.flash == FlashOf(0xFFFC0000, {0xFFFC0000}));
    // --no-loader means nothing to the loader update.
    EXPECT_EQ(RunProgram("qm9cli", Update("/dev/null", {"--no-loader"})).exitCode, 2);
}

// An RX630 of 1 MB: the erase covers every block of the chosen user area
// (blocks 0 to 53), not only the first 384 KB; the module holds exactly the
// image afterwards, nothing of its old flash.
TEST(UpdateTrust, EveryBlockOfALargeUserAreaIsErased) {
    QTemporaryDir dir;
    const QString image = Write(dir, "1m.mot", SRecords({0xFFF00000, 0xFFF40000, 0xFFFC0000, 0xFFFFC000}));
    const QStringList rx630{"--type", "6", "--rom-size", "16"};
    const QStringList target{"--target", "rx630", "--rom-size", "1M", "--image", image};
    {
        SCOPED_TRACE("direct");
        const UpdateOutcome o = UpdateFresh(rx630 + kBoot, target + kDirect);
        EXPECT_EQ(o.run.exitCode, 0) << o.output();
        EXPECT_TRUE(o.flash == FlashOf(0xFFF00000, {0xFFF00000, 0xFFF40000, 0xFFFC0000, 0xFFFFC000}))
            << "old bytes stayed beside the image";
    }
    {
        SCOPED_TRACE("loader");
        const UpdateOutcome o = UpdateFresh(rx630, target);
        EXPECT_EQ(o.run.exitCode, 0) << o.output();
        const QByteArray expected = FlashOf(0xFFF00000, {0xFFF00000, 0xFFF40000, 0xFFFC0000});
        const qsizetype below = 0xFFFFC000 - 0xFFF00000;
        EXPECT_TRUE(o.flash.left(below) == expected.left(below)) << "old bytes stayed beside the image";
    }
}

// A user area other than the module's own is refused before the erase, in
// both update paths, naming both areas; nothing is erased.
TEST(UpdateTrust, AUserAreaOtherThanTheModulesIsRefusedBeforeTheErase) {
    QTemporaryDir dir;
    const QString small = Write(dir, "128k.mot", SRecords({0xFFFE0000, 0xFFFFC000}));
    const struct {
        const char* what;
        QStringList sim;
        QStringList update;
        const char* moduleArea;
        const char* chosenArea;
    } cases[] = {
        {"128K chosen on a 256K RX231", {}, {"--rom-size", "128K", "--image", small}, "FFFC0000-FFFFFFFF (256K)",
         "FFFE0000-FFFFFFFF (128K)"},
        {"256K chosen on a 1M RX630", {"--type", "6", "--rom-size", "16"}, {"--target", "rx630"},
         "FFF00000-FFFFFFFF (1M)", "FFFC0000-FFFFFFFF (256K)"},
    };
    for (const auto& k : cases) {
        for (const bool direct : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (direct ? " (direct)" : " (loader)"));
            const UpdateOutcome o =
                UpdateFresh(k.sim + (direct ? kBoot : QStringList{}), k.update + (direct ? kDirect : QStringList{}));
            EXPECT_EQ(o.run.exitCode, 2) << o.output();
            EXPECT_EQ(o.stats.value("blocks_erased").toInt(-1), 0);
            EXPECT_EQ(o.stats.value("blocks_programmed").toInt(-1), 0);
            EXPECT_TRUE(o.run.err.contains(k.moduleArea) && o.run.err.contains(k.chosenArea)) << o.output();
            EXPECT_FALSE(o.run.err.contains("then run: ")) << "a recovery command that repeats the refusal";
            EXPECT_FALSE(o.run.out.contains(kOk));
        }
    }
}

// Keys the module refused are never sent again: one attempt, no recovery
// command, the keys file named.
TEST(UpdateTrust, RefusedKeysAreNeitherRetriedNorRepeated) {
    QTemporaryDir dir;
    QString keys = QString::fromUtf8(ReadAll(TestKeysFile()));
    keys.replace(QRegularExpression("ProgramModeCode=\\d+"), "ProgramModeCode=271828182");
    const QString wrongCode = Write(dir, "wrong.conf", keys.toUtf8());
    QFile::setPermissions(wrongCode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const struct {
        const char* what;
        QStringList sim;
        QStringList update;
        const char* key;  // the stats' command key counted once per attempt
        int sent;
        QString message;
        QString keysFile;
    } cases[] = {
        {"ID codes refused", {"--accept-id", "none"}, {}, "60", 2, "the ID codes in the keys file do not match this module", {}},
        {"program-mode code refused", {}, {"--keys", wrongCode}, "4E9B", 1,
         "the ProgramModeCode in the keys file does not match this module", wrongCode},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const UpdateOutcome o = UpdateFresh(k.sim, k.update + QStringList{"--retries", "3"});
        EXPECT_EQ(o.run.exitCode, 1) << o.output();
        EXPECT_EQ(o.stats.value("commands").toObject().value(k.key).toInt(-1), k.sent) << o.output();
        EXPECT_EQ(o.stats.value("blocks_erased").toInt(-1), 0);
        EXPECT_TRUE(o.run.err.contains(k.message)) << o.output();
        if (!k.keysFile.isEmpty()) {
            EXPECT_TRUE(o.run.err.contains(k.keysFile)) << o.output();
        }
        EXPECT_FALSE(o.run.err.contains("then run: ")) << o.output();
        EXPECT_FALSE(o.run.err.contains("attempt 2")) << o.output();
        EXPECT_TRUE(o.run.out.contains(kNg));
    }
}

// The verdict in the log agrees with the exit status when the module reports
// another version than the expected one.
TEST(UpdateTrust, AnUnexpectedVersionEndsTheLogWithNg) {
    const UpdateOutcome o = UpdateFresh({}, {"--expect-version", "Ver 1.10"});
    EXPECT_EQ(o.run.exitCode, 1) << o.output();
    EXPECT_FALSE(o.run.out.contains(kOk)) << o.output();
    EXPECT_TRUE(o.run.out.contains(kNg)) << o.output();
    EXPECT_TRUE(o.run.err.contains("reports Ver 1.09 after the update, not the expected Ver 1.10")) << o.output();
}

// The version compared with --expect-version is the number after V (or
// the last dotted number), never a digit of the model's name: a module
// reporting QM9-V1.00 is not already at QM9-V2.00.
TEST(UpdateTrust, TheExpectedVersionIsTheNumberAfterV) {
    const QStringList versions{"--version", "QM9-V1.00", "--new-version", "QM9-V2.00"};
    const struct {
        const char* expect;
        int status;
    } cases[] = {{"QM9-V2.00", 0}, {"2.00", 0}, {"QM9-V9.99", 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.expect);
        const UpdateOutcome o = UpdateFresh(versions, {"--expect-version", k.expect});
        EXPECT_EQ(o.run.exitCode, k.status) << o.output();
        EXPECT_FALSE(o.run.err.contains("SKIPPED")) << o.output();
        EXPECT_GT(o.stats.value("blocks_programmed").toInt(), 0) << "the module was not written";
    }
}

// The model is all nine characters the module sends: the name and a space
// or a NUL. A prefix padded with NULs, nine NULs or other bytes are no QM9
// module: status 3, no program-mode command, the reply shown printable.
TEST(UpdateTrust, OnlyTheWholeModelNameIsTheSupportedModel) {
    const struct {
        const char* model;  // qm9sim's --model (with its escapes)
        int status;
        const char* shown;  // on standard error
    } cases[] = {
        {"\\0\\0\\0\\0\\0\\0\\0\\0\\0", 3, "\"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\""},
        {"J738\\0\\0\\0\\0\\0", 3, "\"J738\\x00\\x00\\x00\\x00\\x00\""},
        {"J738N5KT\\x1B", 3, "\"J738N5KT\\x1B\""},
        {"J738N5KT\\0", 0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.model);
        const UpdateOutcome o = UpdateFresh({"--model", k.model}, {});
        EXPECT_EQ(o.run.exitCode, k.status) << o.output();
        if (k.status == 0) continue;
        EXPECT_EQ(o.stats.value("program_mode_entries").toInt(-1), 0) << o.output();
        EXPECT_EQ(o.stats.value("commands").toObject().value("4E9B").toInt(0), 0) << "the program-mode code was sent";
        EXPECT_TRUE(o.run.err.contains(QStringLiteral("not a QM9 module: it names its model ") + k.shown)) << o.output();
        const QString all = o.run.out.join('\n') + o.run.err;
        EXPECT_FALSE(all.contains(QChar(0)) || all.contains(QChar(0x1B))) << "a byte a terminal would act on";
    }
}

// A reply spoilt on the line is no reply and is asked for again: a version
// reply whose one flipped bit turns "Ver 1.08" into "Ver 1.09" does not make
// the module look current, and a flipped status bit of the program-mode
// reply is not taken for refused keys.
TEST(UpdateTrust, ASpoiltReplyIsNoReplyAndIsAskedForAgain) {
    const struct {
        const char* what;
        QStringList sim;
    } cases[] = {
        {"the version: 8 becomes 9", {"--corrupt-reply", "4F90:1", "--corrupt-at", "12:0"}},
        {"the program-mode status", {"--corrupt-reply", "4E9B:1", "--corrupt-at", "2:0"}},
        {"the model's checksum", {"--corrupt-reply", "4F93:1", "--corrupt-at", "15:3"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const UpdateOutcome o = UpdateFresh(k.sim, {"--expect-version", "Ver 1.09"});
        EXPECT_EQ(o.run.exitCode, 0) << o.output();
        EXPECT_TRUE(o.run.out.contains("ROM Version : Ver 1.08 ")) << o.output();
        EXPECT_GT(o.stats.value("blocks_programmed").toInt(), 0) << o.output();
    }
}

// One reply lost on the line is asked for again, not taken for another
// model or an absent module; after the restart too (the second version
// inquiry), where a lost reply would make a good update NG.
TEST(UpdateTrust, ALostIdentificationReplyIsAskedForAgain) {
    for (const char* key : {"4F93:1", "4F90:1", "4F90:2"}) {
        SCOPED_TRACE(key);
        const UpdateOutcome o = UpdateFresh({"--drop-reply", key}, {});
        EXPECT_EQ(o.run.exitCode, 0) << o.output();
        EXPECT_FALSE(o.run.err.contains("対応外")) << o.output();
    }
}

// A unit's record says why it is not OK, with the evidence, not the last
// line that happened to go to standard error.
TEST(UpdateTrust, TheRecordCarriesTheCauseWithItsEvidence) {
    const struct {
        const char* what;
        QStringList sim;
        const char* result;
        QString message;  // the record's message starts with it
        QString contains;
    } cases[] = {
        {"a refused block erasure", {"--refuse-erase", "3"}, "NG", "the erase (イレース) was refused at FFFFA800",
         ": error 51 ("},
        {"a refused block", {"--refuse-program", "10"}, "NG", "the write (ライト) was refused at FFFC", ": error 53 ("},
        {"a module gone silent mid-write", {"--power-loss-after", "10"}, "NG",
         "the module stopped answering during the write (ライト) at FFFC", {}},
        {"the loader's CRC differs", {"--wrong-crc"}, "NG", "the verify (ベリファイ) found the loader's CRC ",
         ", the image's 3CEC"},
        {"no version after the restart", {"--silent-after-restart"}, "NG",
         "the module did not answer the version inquiry after its restart", {}},
        {"no module", {"--never-answer"}, "NOT_FOUND", "R/Wモジュールが見つかりませんでした。", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        const QString record = dir.filePath("units.jsonl");
        const UpdateOutcome o = UpdateFresh(k.sim, {"--record", record});
        const QList<QByteArray> lines = ReadAll(record).trimmed().split('\n');
        const QJsonObject unit = QJsonDocument::fromJson(lines.last()).object();
        EXPECT_EQ(unit.value("result").toString(), k.result) << o.output();
        const QString message = unit.value("message").toString();
        EXPECT_TRUE(message.startsWith(k.message)) << message.toStdString();
        EXPECT_TRUE(message.contains(k.contains)) << message.toStdString();
    }
}

}  // namespace
