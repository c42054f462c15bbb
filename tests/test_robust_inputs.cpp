// Files no one should hand the programs, given to qm9cli as a user would:
// devices and pipes that never end, folders, huge lines, binary junk, files
// far too large, files the user may not read. Each run ends by itself with a
// clear message, and its memory stays bounded (the largest resident size of
// the child process is printed as a figure and held to a generous bound).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/ProgramFile.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;
using namespace qm9::test;

namespace {

// The largest resident size of any child this test process has waited
// for, in MB. Each test case runs in a process of its own under ctest.
double ChildPeakMb() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss / 1024.0;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// ---- image sources that never end ------------------------------------------------

// A device that never ends, a pipe nobody writes to and a folder, as the
// raw image of an update: refused before anything is read, with a message
// that names the path, and the update does not start.
TEST(ImageSources, DevicesPipesAndFoldersAreRefusedAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("image.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/dev/zero"), QStringLiteral("通常のファイルではありません")},
        {fifo, QStringLiteral("通常のファイルではありません")},
        {dir.filePath("folder.bin"), QStringLiteral("フォルダです")},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.toStdString());
        const ProgramRun run =
            RunProgram("qm9cli", {"update", "--port", "/dev/qm9-no-such-port", "--keys", TestKeysFile(), "--image", path});
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(path + QStringLiteral(": ") + reason)) << run.err.toStdString();
    }
    std::printf("[ figure   ] peak memory of the runs: %.0f MB\n", ChildPeakMb());
    EXPECT_LT(ChildPeakMb(), 400.0);
}

// ---- program files ---------------------------------------------------------------

struct ProgramFileCase {
    const char* name;
    // Writes the file into the folder and returns its path.
    QString (*make)(const QTemporaryDir& dir);
    int exitCode;      // of qm9cli image FILE
    const char* line;  // printed on standard output or standard error
    double boundMb;    // peak resident size allowed to the run
};

void PrintTo(const ProgramFileCase& k, std::ostream* os) { *os << k.name; }

// One S3 record line of 32 MB: a checksum over a cut-off field fails.
QString HugeRecordLine(const QTemporaryDir& dir) {
    QByteArray line("S3FF");
    line += QByteArray(32 * 1024 * 1024, '7');
    return WriteFile(dir, "huge_line.mot", line);
}

// 32 MB of one line without any record mark: no format it could be.
QString HugeLineOfNothing(const QTemporaryDir& dir) {
    return WriteFile(dir, "huge_line.hex", QByteArray(32 * 1024 * 1024, 'F'));
}

// A megabyte of random bytes, NULs and line breaks included.
QString BinaryJunk(const QTemporaryDir& dir) {
    QByteArray junk(1024 * 1024, '\0');
    QRandomGenerator random(8);
    random.fillRange(reinterpret_cast<quint32*>(junk.data()), junk.size() / 4);
    return WriteFile(dir, "junk.hex", junk);
}

// A 100 MB file (sparse: it costs no disk).
QString HundredMegabytes(const QTemporaryDir& dir) {
    const QString path = dir.filePath("big.mot");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(100LL * 1024 * 1024));
    return path;
}

// Just below the size limit: millions of end-of-file records, read and
// parsed line by line.
QString ManyLinesBelowTheLimit(const QTemporaryDir& dir) {
    const QByteArray record(":00000001FF\n");
    QByteArray text;
    text.reserve(kMaxProgramFileBytes);
    while (text.size() + record.size() <= kMaxProgramFileBytes) text += record;
    return WriteFile(dir, "many.hex", text);
}

// Binary bytes that happen to start like a record.
QString RecordThenBinary(const QTemporaryDir& dir) {
    QByteArray bytes(":10000000");
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 37);
    return WriteFile(dir, "record_then_binary.hex", bytes);
}

class ProgramFiles : public ::testing::TestWithParam<ProgramFileCase> {};

TEST_P(ProgramFiles, EndWithAClearResultAndBoundedMemory) {
    const ProgramFileCase& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = k.make(dir);
    const qint64 size = QFileInfo(path).size();
    const ProgramRun run = RunProgram("qm9cli", {"image", path});
    const std::string output = run.out.mid(0, 20).join('\n').toStdString() + "\n" + run.err.toStdString();
    EXPECT_EQ(run.exitCode, k.exitCode) << output;
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(k.line)) || run.err.contains(QString::fromUtf8(k.line))) << output;
    std::printf("[ figure   ] %s: %.1f MB file, peak memory %.0f MB\n", k.name, size / 1048576.0, ChildPeakMb());
    EXPECT_LT(ChildPeakMb(), k.boundMb);
}

// The bounds allow for the sanitizer builds; a reader that grows without
// limit, or copies a file several times over, exceeds them.
const ProgramFileCase kProgramFiles[] = {
    {"HugeRecordLine", &HugeRecordLine, 1, "NG: Read ROM Data", 400},
    {"HugeLineOfNothing", &HugeLineOfNothing, 1, "NG: Read ROM Data", 400},
    {"BinaryJunk", &BinaryJunk, 1, "NG: Read ROM Data", 300},
    {"HundredMegabytes", &HundredMegabytes, 1, "64 MB を超えています", 100},
    {"ManyLinesBelowTheLimit", &ManyLinesBelowTheLimit, 0, "OK: Read ROM Data", 500},
    {"RecordThenBinary", &RecordThenBinary, 1, "NG: Read ROM Data", 300},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramFiles, ::testing::ValuesIn(kProgramFiles),
                         [](const ::testing::TestParamInfo<ProgramFileCase>& info) { return info.param.name; });

// A program file its user may not read. Root reads anything, so as root
// the program runs as the user nobody.
TEST(ProgramFiles, UnreadableFileSaysWhy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ExeOther));
    const QString path = WriteFile(dir, "locked.mot", "S00600004844521B\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    ProgramRun run;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        run = RunCommand("/usr/bin/setpriv",
                         {"--reuid=nobody", "--regid=nogroup", "--clear-groups", ProgramPath("qm9cli"), "image", path});
    } else {
        run = RunProgram("qm9cli", {"image", path});
    }
    const QString& err = run.err;
    EXPECT_EQ(run.exitCode, 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("プログラムファイルを読み込めません: ") + path)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Permission denied"))) << err.toStdString();
}

}  // namespace
