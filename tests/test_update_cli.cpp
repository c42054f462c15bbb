// qm9cli update as a production line runs it: the real program against the
// real simulator on a pseudo-terminal. Exit status, the lines it prints,
// and that no deployment secret ever shows in its output.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "settings/DeploymentKeys.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SecretScan.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

const QString kOk = QStringLiteral("アップデートが正常に終了しました。");
const QString kNg = QStringLiteral("アップデートに失敗しました。");

// A raw image one byte larger than the default user area.
QString TooLargeImage() {
    static QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(262145, '\0'));
    return path;
}

QStringList Update(const QString& port, const QStringList& more) {
    return QStringList{"update", "--port", port, "--keys", TestKeysFile(), "--reset-wait", "100"} + more;
}

TEST(UpdateCli, SimulateUpdatesTheSimulatedModule) {
    const ProgramRun run = RunProgram("qm9cli", {"update", "--simulate", "--keys", TestKeysFile(), "--reset-wait", "100"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_FALSE(run.out.isEmpty());
    EXPECT_EQ(run.out.last(), kOk);
    EXPECT_TRUE(run.out.contains("ベリファイ : OK"));
    EXPECT_TRUE(run.out.contains("ROM Verision : Ver 1.09 "));
}

// --simulate without a keys file of the user's falls back on the example's
// test keys, and says so (naming the file, never a key); with --keys it
// uses those and says nothing. A folder as the record target ends each run
// right after the keys are chosen.
TEST(UpdateCli, SimulateSaysWhenItUsesTheExampleKeys) {
    if (QFileInfo::exists("/etc/qm9update/keys.conf")) GTEST_SKIP() << "this machine has keys installed";
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    const QString note = QStringLiteral("the simulated module and this run use the example's test keys, ");
    const ProgramRun fallback = RunProgram("qm9cli", {"update", "--simulate", "--record", home.path()}, env);
    EXPECT_EQ(fallback.exitCode, 2) << fallback.err.toStdString();
    EXPECT_TRUE(fallback.err.contains(note + QDir(QStringLiteral(QM9_SOURCE_DIR)).canonicalPath() +
                                      "/config/keys.conf.example\n"))
        << fallback.err.toStdString();
    EXPECT_EQ(FindTestSecret(fallback.err + fallback.out.join('\n')), QString());
    const ProgramRun given =
        RunProgram("qm9cli", {"update", "--simulate", "--keys", TestKeysFile(), "--record", home.path()}, env);
    EXPECT_EQ(given.exitCode, 2);
    EXPECT_FALSE(given.err.contains(note)) << given.err.toStdString();
}

TEST(UpdateCli, DirectUpdateOfAnRx630InItsBootProgram) {
    SimProcess sim;
    const QString port = sim.start({"--type", "6", "--start", "boot", "--flash", "random"});
    ASSERT_FALSE(port.isEmpty());
    const ProgramRun run = RunProgram("qm9cli", Update(port, {"--direct", "--rewrite", "--target", "rx630"}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Standard output holds the log's own texts only; the image is named on
    // standard error before the module is looked for and again before its
    // erasure.
    EXPECT_EQ(run.out, (QStringList{"再書き込みモードで、ファームのアップデートを実行します。", "書込設定   : OK",
                                    "ID照合     : OK", "イレース   : OK", "ライト     : OK", "ベリファイ : OK", kOk}));
    const QStringList named = run.err.split('\n').filter(QRegularExpression("^ROM Data: "));
    ASSERT_EQ(named.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(named[0].startsWith("ROM Data: built-in, raw, 262144 Bytes, FFFC0000-FFFFFFFF, CRC: "))
        << named[0].toStdString();
    EXPECT_EQ(named[1], named[0]);
}

TEST(UpdateCli, WritesTheImageGivenWithImageWhateverItsName) {
    QTemporaryDir dir;
    QByteArray raw(262144, '\0');
    for (int i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 7 + i / 251);
    // One S3 record of four bytes at the start of the user area.
    const QByteArray srecords("S00600004844521B\nS309FFFC000001020304F1\nS70500000000FA\n");
    QByteArray fromRecords(262144, '\xFF');
    fromRecords.replace(0, 4, QByteArray("\x01\x02\x03\x04", 4));
    const struct {
        const char* name;
        QByteArray content;
        QByteArray flash;  // what the module holds afterwards
        const char* identity;
    } cases[] = {
        {"fw.bin", raw, raw, "ROM Data: fw.bin, raw, 262144 Bytes, FFFC0000-FFFFFFFF, "},
        {"fw.txt", srecords, fromRecords, "ROM Data: fw.txt, S-record, 4 Bytes, FFFC0000-FFFC0003, "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString imagePath = dir.filePath(k.name), flashPath = dir.filePath("flash.bin");
        QFile f(imagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(k.content) == k.content.size());
        f.close();
        ProgramRun run;
        {
            SimProcess sim;
            const QString port = sim.start({"--start", "boot", "--flash", "random", "--flash-out", flashPath});
            ASSERT_FALSE(port.isEmpty());
            // The S-records place nothing in the loader's area: written
            // directly, the module is left without a loader, as said.
            run = RunProgram("qm9cli", Update(port, {"--direct", "--rewrite", "--no-loader", "--image", imagePath}));
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        }
        QFile out(flashPath);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_TRUE(out.readAll() == k.flash);
        // Named when loaded and again before the erasure: the same line.
        const QStringList named = run.err.split('\n').filter(QRegularExpression("^ROM Data: "));
        ASSERT_EQ(named.size(), 2) << run.err.toStdString();
        EXPECT_TRUE(named[0].startsWith(QString::fromUtf8(k.identity))) << named[0].toStdString();
        EXPECT_TRUE(named[0].endsWith(QString::fromLatin1(
            QCryptographicHash::hash(k.flash, QCryptographicHash::Sha256).toHex())));
        EXPECT_EQ(named[1], named[0]);
    }
}

// Images that must never reach the module. Each ends before the module is
// even looked for: exit status 2, a message, an NG line, and a module that
// saw no byte at all.
TEST(UpdateCli, BadImagesNeverReachTheModule) {
    QTemporaryDir dir;
    const auto file = [&dir](const char* name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        return path;
    };
    const auto corpus = [](const char* name) {
        return QDir(SourceDir()).filePath(QStringLiteral("tests/data/programfiles/") + QLatin1String(name));
    };
    const QStringList kRom128K{"--rom-size", "128K"};
    const struct {
        const char* what;
        QStringList options;
    } images[] = {
        {"empty file", {"--image", file("empty.hex", "")}},
        {"blank lines", {"--image", file("blank.mot", "\r\n\r\n")}},
        {"Intel HEX with only its end record", {"--image", corpus("eof_only.hex")}},
        {"records only outside the user area", {"--image", corpus("band_only.hex")}},
        {"S-records with a bad checksum", {"--image", corpus("bad_checksum.mot")}},
        {"records below the user area", {"--image", corpus("below_area.hex")}},
        {"text that is no program file", {"--image", file("fw.txt", "firmware 1.09 for the QM9\n")}},
        {"raw image smaller than the user area", {"--image", file("short.bin", QByteArray(4096, '\x5A'))}},
        {"raw image larger than the user area", {"--image", file("long.bin", QByteArray(262145, '\x5A'))}},
        {"missing file", {"--image", dir.filePath("missing.mot")}},
        {"built-in image with a 128K ROM", kRom128K},
        {"256K raw image with a 128K ROM", QStringList{"--image", file("full.bin", QByteArray(262144, '\x5A'))} + kRom128K},
    };
    for (const bool direct : {false, true}) {
        for (const auto& k : images) {
            SCOPED_TRACE(std::string(k.what) + (direct ? " (direct)" : " (loader)"));
            const QString stats = dir.filePath("stats.json");
            QFile::remove(stats);
            SimProcess sim;
            QStringList simOptions{"--stats", stats};
            if (direct) simOptions << "--start" << "boot";
            const QString port = sim.start(simOptions);
            ASSERT_FALSE(port.isEmpty());
            QStringList options = k.options;
            if (direct) options << "--direct" << "--rewrite";
            const ProgramRun run = RunProgram("qm9cli", Update(port, options));
            sim.stop();

            EXPECT_EQ(run.exitCode, 2) << run.out.join('\n').toStdString() << run.err.toStdString();
            EXPECT_FALSE(run.err.trimmed().isEmpty());
            EXPECT_FALSE(run.out.filter(QRegularExpression("^NG: ")).isEmpty()) << run.out.join('\n').toStdString();
            EXPECT_FALSE(run.out.contains(kOk));
            QFile f(stats);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QJsonObject counts = QJsonDocument::fromJson(f.readAll()).object();
            ASSERT_FALSE(counts.isEmpty());
            EXPECT_EQ(counts.value("blocks_erased").toInt(-1), 0);
            EXPECT_EQ(counts.value("blocks_programmed").toInt(-1), 0);
            EXPECT_EQ(counts.value("program_mode_entries").toInt(-1), 0);
            EXPECT_TRUE(counts.value("speeds_seen").toObject().isEmpty()) << "the module was spoken to";
        }
    }
}

TEST(UpdateCli, FailuresExitWithTheirStatus) {
    struct Case {
        const char* what;
        QStringList simOptions;
        QStringList updateOptions;
        QString line;  // printed on standard output
        QString error;  // part of standard error
        int status = 1;
    };
    const Case cases[] = {
        {"write refused", {"--refuse-program", "10"}, {}, "ライト     : NG", "no firmware — power-cycle the module, then run: ", 1},
        {"no module", {"--never-answer"}, {}, "R/Wモジュールが見つかりませんでした。",
         "R/Wモジュールが見つかりませんでした。", 3},
        {"unsupported model", {"--model", "J738N5KX"}, {}, "Module : J738N5KX ", "対応外のR/Wモジュールです。", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SimProcess sim;
        const QString port = sim.start(k.simOptions);
        ASSERT_FALSE(port.isEmpty());
        const ProgramRun run = RunProgram("qm9cli", Update(port, k.updateOptions));
        EXPECT_EQ(run.exitCode, k.status);
        EXPECT_TRUE(run.out.contains(k.line)) << run.out.join('\n').toStdString();
        EXPECT_TRUE(run.err.contains(k.error)) << run.err.toStdString();
    }
}

// A port that does not open is told apart from a failed update: status 4,
// the cause, nothing sent.
TEST(UpdateCli, PortThatCannotBeOpened) {
    const ProgramRun run = RunProgram("qm9cli", Update("/dev/qm9-no-such-port", {"--rewrite"}));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_FALSE(run.out.contains("アップデートに失敗しました。"));
    EXPECT_TRUE(run.err.contains("/dev/qm9-no-such-portがオープン出来ません!! (デバイスがありません)")) << run.err.toStdString();
}

TEST(UpdateCli, BadUsageAndConfigurationExitWithTwo) {
    // A port that does not exist passes the early check (its opening says
    // why), so each case below fails on its own mistake.
    const QString kMissing = QStringLiteral("/dev/qm9-no-such-port");
    const QStringList cases[] = {
        {"update"},
        {"update", "--port", kMissing, "--simulate"},
        {"update", "--port", kMissing, "--ratios", "4"},
        {"update", "--port", kMissing, "--boot-bps", "fast"},
        {"update", "--port", kMissing, "--target", "rx999"},
        {"update", "--port", kMissing, "--keys", "/nonexistent/keys.conf"},
        {"update", "--port", kMissing, "--keys", TestKeysFile(), "--image", "/nonexistent/fw.mot"},
        {"update", "--port", kMissing, "stray"},
        {"update", "--port", kMissing, "--keys", TestKeysFile(), "--image", TooLargeImage()},
    };
    for (const QStringList& args : cases) {
        const ProgramRun run = RunProgram("qm9cli", args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty()) << args.join(' ').toStdString();
    }
}

// Values the tool cannot honour exactly are refused, naming what is
// allowed; nothing is opened or sent.
TEST(UpdateCli, OptionValuesAreHonouredOrRefused) {
    struct Case {
        QStringList args;
        QString message;  // part of standard error
    };
    QTemporaryDir dir;
    const QString file = dir.filePath("not-a-port");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const Case cases[] = {
        {{"--simulate", "--reader-bps", "12345"}, "allowed: 9600, 19200, 38400, 115200"},
        {{"--simulate", "--reader-bps", "57600"}, "allowed: 9600, 19200, 38400, 115200"},
        {{"--simulate", "--boot-bps", "115250"}, "a multiple of 100"},
        {{"--simulate", "--boot-bps", "6553600"}, "a multiple of 100 from 100 to 6553500"},
        {{"--simulate", "--freq", "13.565"}, "at most two decimals"},
        {{"--simulate", "--ratios", "4,256"}, "each 0 to 255"},
        {{"--port", file}, "a regular file, not a serial device"},
        {{"--port", dir.path()}, "a folder, not a serial device"},
        {{"--port", "/dev/tty"}, "not a serial device"},
        {{"--port", "/dev/null"}, "not a serial port"},
        {{"--port", "null"}, "not a serial port"},  // a bare name is /dev/null too
    };
    for (const Case& k : cases) {
        const QStringList args = QStringList{"update"} + k.args;
        const ProgramRun run = RunProgram("qm9cli", args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(k.message)) << args.join(' ').toStdString() << "\n" << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << args.join(' ').toStdString();
    }
    // The same check guards the other commands that open a port.
    for (const QStringList& args : {QStringList{"search", "--port", file}, QStringList{"service", "--port", file, "rom-version"}}) {
        const ProgramRun run = RunProgram("qm9cli", args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("not a serial device")) << run.err.toStdString();
    }
}

// Each command's help names the command, groups its options and shows
// examples; the program's help lists the commands and the exit statuses.
TEST(UpdateCli, HelpThatHelps) {
    for (const QString& command : {QStringLiteral("update"), QStringLiteral("search"), QStringLiteral("service"),
                                   QStringLiteral("image")}) {
        for (const QString& flag : {QStringLiteral("--help"), QStringLiteral("--help-all"), QStringLiteral("-h")}) {
            const ProgramRun run = RunProgram("qm9cli", {command, flag});
            EXPECT_EQ(run.exitCode, 0) << command.toStdString() << flag.toStdString();
            ASSERT_FALSE(run.out.isEmpty());
            EXPECT_TRUE(run.out.first().startsWith("Usage: qm9cli " + command + " ")) << run.out.first().toStdString();
            const qsizetype examples = run.out.indexOf("Examples:");
            ASSERT_GT(examples, 0) << command.toStdString();
            EXPECT_GE(run.out.mid(examples + 1).filter(QRegularExpression("^  qm9cli " + command + "\\b")).size(), 2);
            EXPECT_TRUE(run.out.contains("Target:")) << command.toStdString();
        }
    }
    const ProgramRun top = RunProgram("qm9cli", {"--help"});
    EXPECT_EQ(top.exitCode, 0);
    for (const char* line : {"  update ", "  search ", "  130/143 ", "  3        a port opened but no module answered",
                             "  4        a named port could not be opened"})
        EXPECT_FALSE(top.out.filter(QString::fromLatin1(line)).isEmpty()) << line;
}

TEST(UpdateCli, NoSecretInAnyOutput) {
    const KeysLoadResult keys = LoadKeysFile(TestKeysFile());
    ASSERT_TRUE(keys.ok);
    auto spellings = [](const uint8_t* bytes, int n) {
        QString dump;
        for (int i = 0; i < n; ++i) dump += QStringLiteral("%1 ").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        // The text and its dump, also split across lines at any point is not
        // checked: a dump line holds a whole request.
        return QStringList{QString::fromLatin1(reinterpret_cast<const char*>(bytes), n), dump.trimmed()};
    };
    QStringList secrets = spellings(keys.keys.ProgramModeCode.data(), 9);
    secrets += spellings(keys.keys.FirstIdCode.data(), 16);
    secrets += spellings(keys.keys.SecondIdCode.data(), 16);

    struct Case {
        QStringList simOptions;
        QStringList updateOptions;
    };
    const Case cases[] = {
        {{"--accept-id", "second"}, {}},                                       // both ID codes sent
        {{"--start", "boot", "--accept-id", "first"}, {"--direct", "--rewrite"}},
    };
    for (const Case& k : cases) {
        SimProcess sim;
        const QString port = sim.start(k.simOptions);
        ASSERT_FALSE(port.isEmpty());
        const ProgramRun run = RunProgram("qm9cli", Update(port, k.updateOptions + QStringList{"--debug", "--tx", "--rx"}));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.filter("TX: ").size() > 100);  // the dumps are on
        const QString all = run.out.join('\n') + run.err;
        for (const QString& secret : secrets) EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    }
}

}  // namespace
