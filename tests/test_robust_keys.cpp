// The deployment keys: what the keys-file reader takes and refuses, that
// its messages never repeat a key, that a file others may read is warned
// about, and that the programs never write the file. (Every run of qm9cli
// in the tests is scanned for the keys by RunProgram.)

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "settings/DeploymentKeys.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SecretScan.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

const QByteArray kGood = "ProgramModeCode=123456789\nFirstIdCode=ABCD-EFGH@IJKL-1\nSecondIdCode=0123456789ABCDEF\n";

QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& text, QFileDevice::Permissions mode) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    EXPECT_TRUE(QFile::setPermissions(path, mode));
    return path;
}

constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

TEST(KeysText, TakesWellFormedFilesAndNamesTheLineOfABadOne) {
    struct Case {
        const char* what;
        QByteArray text;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {"plain", kGood, ""},
        {"CR LF, comments, blank lines, spaces round the names",
         "# keys\r\n\r\n  ProgramModeCode =123456789\r\n\t# x\r\nFirstIdCode=ABCD-EFGH@IJKL-1\r\nSecondIdCode=0123456789ABCDEF",
         ""},
        {"a code of eight digits", "ProgramModeCode=12345678\n", "keys.conf:1: ProgramModeCode は 9 桁の数字です（桁数が違います）"},
        {"a letter in the code", "ProgramModeCode=12345678X\n", "keys.conf:1: ProgramModeCode に数字以外の文字があります"},
        {"a space inside an ID code", "\nFirstIdCode=ABCD EFGH@IJKL-1\n",
         "keys.conf:2: FirstIdCode は 16 文字の印字可能な ASCII 文字です（空白か印字できない文字があります）"},
        {"a trailing space makes 17", "SecondIdCode=0123456789ABCDEF \n",
         "keys.conf:1: SecondIdCode は 16 文字の印字可能な ASCII 文字です（文字数が違います）"},
        {"no equals sign", "ProgramModeCode 123456789\n", "keys.conf:1: 'Name=value' の形式ではありません"},
        {"an unknown name", "Program=123456789\n", "keys.conf:1: 不明な名前です"},
        // Name and value swapped: the key where the name should be is not
        // repeated (checked for every case below).
        {"name and value swapped", "ABCD-EFGH@IJKL-1=FirstIdCode\n", "keys.conf:1: 不明な名前です"},
        {"the code as a name, twice", "123456789=ProgramModeCode\n123456789=ProgramModeCode\n",
         "keys.conf:1: 不明な名前です"},
        {"a UTF-8 byte-order mark before the first name", "\xEF\xBB\xBF" + kGood, ""},
        {"a byte-order mark further down is no part of a name", kGood.left(26) + "\xEF\xBB\xBF" + kGood.mid(26),
         "keys.conf:2: 不明な名前です"},
        {"a key missing", "ProgramModeCode=123456789\nFirstIdCode=ABCD-EFGH@IJKL-1\n",
         "keys.conf: 次のキーがありません: SecondIdCode"},
        {"empty", "", "keys.conf: 次のキーがありません: ProgramModeCode, FirstIdCode, SecondIdCode"},
        {"binary", QByteArray("\x00\xFF\x01=\x80\n", 6), "keys.conf:1: 不明な名前です"},
        // A name set twice: the line of the second setting, the first's line.
        {"the code set twice, the same value", kGood + "ProgramModeCode=123456789\n",
         "keys.conf:4: ProgramModeCode が二度設定されています（最初の設定は 1 行目）"},
        {"an ID code set again with another value, spaced, CR LF",
         "FirstIdCode=ABCD-EFGH@IJKL-1\r\n# again\r\n FirstIdCode =ABCD-EFGH@IJKL-2\r\n",
         "keys.conf:3: FirstIdCode が二度設定されています（最初の設定は 1 行目）"},
        {"a second setting that is bad as well", "SecondIdCode=0123456789ABCDEF\nSecondIdCode=0123\n",
         "keys.conf:2: SecondIdCode が二度設定されています（最初の設定は 1 行目）"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const KeysLoadResult r = ParseKeysText(k.text, QStringLiteral("keys.conf"));
        if (*k.error == 0) {
            EXPECT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_TRUE(r.keys.loaded);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.keys.FirstIdCode.data()), 16), "ABCD-EFGH@IJKL-1");
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_FALSE(r.keys.loaded);
            EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(k.error))) << r.error.toStdString();
            // Whatever went wrong, no value of the file is repeated.
            for (const QString& secret : SecretSpellings(ParseKeysText(kGood, "k").keys))
                EXPECT_FALSE(r.error.contains(secret)) << r.error.toStdString();
        }
    }
}

TEST(KeysFile, ReadableByOthersIsWarnedAboutAndStillUsed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString open = Write(dir, "open.conf", kGood, kPrivate | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    KeysLoadResult r = LoadKeysFile(open);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.warning.contains(QStringLiteral("他のユーザーから読める"))) << r.warning.toStdString();
    EXPECT_TRUE(r.warning.startsWith(open));

    const QString group = Write(dir, "group.conf", kGood, kPrivate | QFileDevice::ReadGroup);
    EXPECT_FALSE(LoadKeysFile(group).warning.isEmpty());
    const QString closed = Write(dir, "closed.conf", kGood, kPrivate);
    r = LoadKeysFile(closed);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.warning.isEmpty());

    // qm9cli says so on standard error and goes on, to the port (4: it
    // does not open).
    const ProgramRun run = RunProgram("qm9cli", {"update", "--keys", open, "--port", "/dev/qm9-no-such-port", "--rewrite"});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_TRUE(run.err.contains(QStringLiteral("他のユーザーから読める"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("/dev/qm9-no-such-portがオープン出来ません!!"))) << run.err.toStdString();
}

TEST(KeysFile, TheMachineFileIsReadAfterTheUsersOwnAndMayBeReadByAGroup) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The user's configuration folder and the machine's file both in the
    // test's folder; the real machine file is /etc/qm9update/keys.conf.
    EXPECT_TRUE(DefaultKeysLocations().contains(QStringLiteral("/etc/qm9update/keys.conf")));
    const PrivateFolder config("XDG_CONFIG_HOME");
    const QString machine = dir.filePath("etc/keys.conf");
    const QStringList places = DefaultKeysLocations(machine);
    EXPECT_EQ(places.first(), config.path() + "/QM9Update/keys.conf");
    EXPECT_EQ(places.last(), machine);

    // Neither file: the message names the machine's file among the places.
    EXPECT_TRUE(FindKeysFile({}, machine).isEmpty());
    EXPECT_TRUE(LoadKeysFile(FindKeysFile({}, machine), machine).error.contains(machine));

    // The machine's file alone, readable by its group of operators: used,
    // no warning. Readable by everyone: used, warned about.
    ASSERT_TRUE(QDir(dir.path()).mkpath("etc"));
    Write(dir, "etc/keys.conf", kGood, kPrivate | QFileDevice::ReadGroup);
    EXPECT_EQ(FindKeysFile({}, machine), machine);
    KeysLoadResult r = LoadKeysFile(machine, machine);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.warning.isEmpty()) << r.warning.toStdString();
    ASSERT_TRUE(QFile::setPermissions(machine, kPrivate | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    r = LoadKeysFile(machine, machine);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.warning.startsWith(machine + QStringLiteral(": 警告: 鍵ファイルが他のユーザーから読める"))) << r.warning.toStdString();

    // The user's own file comes first (and is still for its owner alone);
    // a file named on the command line before both.
    ASSERT_TRUE(QDir(config.path()).mkpath("QM9Update"));
    const QString own = config.path() + "/QM9Update/keys.conf";
    ASSERT_TRUE(QFile::copy(machine, own));
    ASSERT_TRUE(QFile::setPermissions(own, kPrivate | QFileDevice::ReadGroup));
    EXPECT_EQ(FindKeysFile({}, machine), own);
    EXPECT_FALSE(LoadKeysFile(own, machine).warning.isEmpty());
    EXPECT_EQ(FindKeysFile(dir.filePath("named.conf"), machine), dir.filePath("named.conf"));
}

TEST(KeysFile, FilesThatAreNoKeysFileAreRefusedWithTheirName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.conf"));
    const QString large = Write(dir, "large.conf", kGood + QByteArray(70 * 1024, '#'), kPrivate);
    const struct {
        QString path;
        const char* error;
    } cases[] = {
        {dir.filePath("missing.conf"), ": 鍵ファイルがありません"},
        {dir.filePath("folder.conf"), ": 通常のファイルではありません"},
        {QStringLiteral("/dev/zero"), ": 通常のファイルではありません"},
        {large, ": 鍵ファイルが大きすぎます"},
    };
    for (const auto& k : cases) {
        const KeysLoadResult r = LoadKeysFile(k.path);
        EXPECT_FALSE(r.ok) << k.path.toStdString();
        EXPECT_EQ(r.error, k.path + QString::fromUtf8(k.error));
        const ProgramRun run = RunProgram("qm9cli", {"update", "--keys", k.path, "--port", "/dev/qm9-no-such-port"});
        EXPECT_EQ(run.exitCode, 2) << k.path.toStdString();
        EXPECT_TRUE(run.err.contains(k.path)) << run.err.toStdString();
    }
}

TEST(KeysFile, ANameSetTwiceStopsTheProgramWithTheFileAndLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString keys = Write(dir, "twice.conf", kGood + "SecondIdCode=FEDCBA9876543210\n", kPrivate);
    const ProgramRun run = RunProgram("qm9cli", {"update", "--keys", keys, "--port", "/dev/qm9-no-such-port"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(keys + ":4: SecondIdCode")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("FEDCBA9876543210")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("0123456789ABCDEF")) << run.err.toStdString();
}

// A line with name and value swapped puts a key where the name belongs:
// qm9cli names the file, the line and the fault, and not the key. A file
// an editor saved with a byte-order mark is read.
TEST(KeysFile, ALineWithNameAndValueSwappedIsNamedWithoutItsKey) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString swapped = Write(dir, "swapped.conf",
                                  "ProgramModeCode=123456789\nABCD-EFGH@IJKL-1=FirstIdCode\nSecondIdCode=0123456789ABCDEF\n",
                                  kPrivate);
    const ProgramRun run = RunProgram("qm9cli", {"update", "--keys", swapped, "--port", "/dev/qm9-no-such-port"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(swapped + QStringLiteral(":2: 不明な名前です"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("ABCD-EFGH@IJKL-1")) << run.err.toStdString();

    const QString marked = Write(dir, "bom.conf", "\xEF\xBB\xBF" + kGood, kPrivate);
    const ProgramRun withMark =
        RunProgram("qm9cli", {"update", "--keys", marked, "--port", "/dev/qm9-no-such-port", "--rewrite"});
    EXPECT_EQ(withMark.exitCode, 4) << withMark.err.toStdString();  // read; then the port does not open
}

// Updates that succeed and fail, with every dump on, against the simulated
// module: the keys file keeps its contents, its time and its folder.
TEST(KeysFile, IsNeverWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile example(TestKeysFile());
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray text = example.readAll();
    const QString keys = Write(dir, "keys.conf", text, kPrivate);
    const QDateTime modified = QFileInfo(keys).lastModified();
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const QStringList faults[] = {{}, {"--accept-id", "none"}, {"--refuse-program", "3"}};
    for (const QStringList& fault : faults) {
        SimProcess sim;
        const QString port = sim.start(fault);
        ASSERT_FALSE(port.isEmpty());
        const ProgramRun run = RunProgram(
            "qm9cli", {"update", "--port", port, "--keys", keys, "--reset-wait", "100", "--debug", "--tx", "--rx"});
        EXPECT_EQ(run.exitCode, fault.isEmpty() ? 0 : 1) << run.err.toStdString();
    }
    QFile after(keys);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), text);
    EXPECT_EQ(QFileInfo(keys).lastModified(), modified);
    constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(keys).permissions() & kModeBits, kPrivate);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

}  // namespace
