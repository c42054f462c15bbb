// qm9cli image FILE: the log lines on standard output, the message box on
// standard error, the image buffer written with --out, the exit status.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "image/Crc16.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/TestPaths.h"

using namespace qm9;

namespace {

// The multiplication wraps modulo 2^32 and the cast keeps bits 13 to 20 of the product, so
// Pattern(0) is 0x00 and Pattern(1) is 0xBB. The corpus files hold these same values, so changing
// the formula means regenerating them.
uint8_t Pattern(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

QString Corpus(const char* name) {
    return QDir(test::SourceDir()).filePath(QStringLiteral("tests/data/programfiles/") + QLatin1String(name));
}

// qm9cli image with `arguments`, the buffer it wrote with --out.
struct ImageRun : test::ProgramRun {
    // Stays empty if the output file could not be opened, so a comparison with a full buffer then
    // fails.
    QByteArray image;
};

// Appends --out to whatever the test passes and reads the file back before returning, because the
// temporary directory is deleted with `dir`.
ImageRun Image(const QStringList& arguments) {
    QTemporaryDir dir;
    const QString outFile = dir.filePath("image.bin");
    ImageRun r{test::RunProgram("qm9cli", QStringList{"image"} + arguments + QStringList{"--out", outFile}), {}};
    QFile f(outFile);
    if (f.open(QIODevice::ReadOnly)) r.image = f.readAll();
    return r;
}

// Covers only the first 0x3C000 bytes, so `image` must be at least that long; in a 0x40000-byte
// image the last 16 KB do not affect the result. The value is padded to four upper-case digits:
// 0xA3F gives "CRC: 0A3F".
QString CrcLine(const QByteArray& image) {
    const uint16_t crc = Crc16X25(reinterpret_cast<const uint8_t*>(image.constData()), 0x3C000);
    return QStringLiteral("CRC: %1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
}

// The identity line of `image` (the whole 256 KB user area) loaded from a
// file: "ROM Data: <name>, <format>, <placed> Bytes, <range>".
QString IdentityLine(const QString& start, const QByteArray& image) {
    // Unlike the CRC, the hash takes in every byte of `image`, so a difference in the last 16 KB
    // shows up here alone. Its hex digits stay lower case.
    return QStringLiteral("ROM Data: ") + start + QStringLiteral(", ") + CrcLine(image) + QStringLiteral(", SHA-256: ") +
           QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
}

// The file is closed, and so flushed, when `f` goes out of scope, before the caller hands the path
// to the program.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

}  // namespace

TEST(ImageCommand, LoadsAProgramFileIntoAnErasedBuffer) {
    const ImageRun r = Image({Corpus("gaps.mot")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QByteArray want(0x40000, char(0xFF));
    // The two runs use different seeds: at the same index their bytes differ in the top bit, so
    // swapped runs would not match.
    for (uint32_t i = 0; i < 1000; ++i) want[i] = char(Pattern(0x100000 + i));
    for (uint32_t i = 0; i < 300; ++i) want[0x30000 + i] = char(Pattern(0x200000 + i));
    EXPECT_EQ(r.image, want);
    // 1300 is the bytes placed, 1000 + 300, without the gap between them. The range below does
    // span the gap: FFFC0000 + 0x30000 + 299 = FFFF012B.
    EXPECT_EQ(r.out, (QStringList{"プログラムデータ読み込み終了[1300Bytes]", CrcLine(want), "OK: Read ROM Data"}));
    // The identity is the program's own line: standard error.
    EXPECT_EQ(r.err, IdentityLine("gaps.mot, S-record, 1300 Bytes, FFFC0000-FFFF012B", want) + "\n");
}

TEST(ImageCommand, LoadsARawImageOfTheUserAreasSize) {
    QTemporaryDir dir;
    QByteArray raw(0x40000, '\0');
    for (int i = 0; i < raw.size(); ++i) raw[i] = char(Pattern(static_cast<uint32_t>(i)));
    // Named .mot but holding no records: at exactly 0x40000 bytes it is taken as raw, whatever its
    // extension.
    const ImageRun r = Image({WriteFile(dir, "fw.mot", raw)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.image, raw);
    EXPECT_EQ(r.out, (QStringList{CrcLine(raw), "OK: Read ROM Data"}));
    EXPECT_EQ(r.err, IdentityLine("fw.mot, raw, 262144 Bytes, FFFC0000-FFFFFFFF", raw) + "\n");
}

TEST(ImageCommand, FilesThatPlaceNothingLoadWithAWarning) {
    QTemporaryDir dir;
    const QByteArray erased(0x40000, char(0xFF));
    const struct {
        QString file;
        const char* format;
    } cases[] = {
        {WriteFile(dir, "empty.hex", ""), "empty"},
        {WriteFile(dir, "blank.mot", "\r\n\r\n"), "empty"},
        {Corpus("eof_only.hex"), "Intel HEX"},
        {Corpus("band_only.hex"), "Intel HEX"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        const ImageRun r = Image({k.file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.image, erased);
        const QString name = QFileInfo(k.file).fileName();
        EXPECT_EQ(r.out, (QStringList{CrcLine(erased), "OK: Read ROM Data"}));
        // Dropping empty parts removes the piece after the final newline, so the size is the
        // number of lines: identity, then warning.
        const QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(err.size(), 2) << r.err.toStdString();
        EXPECT_EQ(err[0], IdentityLine(name + ", " + k.format + ", 0 Bytes, -", erased));
        EXPECT_TRUE(err[1].startsWith(QStringLiteral("qm9cli: warning: ") + name + ": ")) << r.err.toStdString();
    }
}

// A parse that fails leaves zeros, not the erased 0xFF, and the CRC line is still printed,
// computed over those zeros.
TEST(ImageCommand, FailedParseStillWritesTheWipedBuffer) {
    const ImageRun r = Image({Corpus("below_area.hex")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("データが、範囲外です！！\n"));
    const QByteArray zeros(0x40000, '\0');
    EXPECT_EQ(r.image, zeros);
    EXPECT_EQ(r.out, (QStringList{CrcLine(zeros), "NG: Read ROM Data"}));
}

TEST(ImageCommand, BufferSizedToTheChosenTarget) {
    const ImageRun r = Image({Corpus("full_256k.mot"), "--target", "rx630", "--rom-size", "512K"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.image.size(), 0x80000);
    QByteArray want(0x80000, char(0xFF));
    // The area ends at FFFFFFFF, so 512 KB starts at FFF80000 and data for FFFC0000 lands at
    // offset 0x40000, leaving the lower half erased.
    for (uint32_t i = 0; i < 0x40000; ++i) want[0x40000 + i] = char(Pattern(i));
    EXPECT_EQ(r.image, want);
}

TEST(ImageCommand, FilesThatAreNotLoaded) {
    QTemporaryDir dir;
    const QString notes = WriteFile(dir, "notes.hex", "release notes\n");
    // One byte short of the user area, which is enough for it not to count as a raw image.
    const QString shortRaw = WriteFile(dir, "fw.bin", QByteArray(0x40000 - 1, char(0xFF)));
    struct Case {
        QString file;
        QString errorStart;
    } cases[] = {
        {dir.filePath("missing.hex"), "プログラムファイルを読み込めません: "},
        {notes, notes + ": "},
        {shortRaw, shortRaw + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const ImageRun r = Image({c.file});
        EXPECT_EQ(r.exitCode, 1);
        // No CRC line here, unlike the failed parse: these files are turned away before the buffer
        // is touched, so it keeps its erased 0xFF.
        EXPECT_EQ(r.out, QStringList{"NG: Read ROM Data"});
        EXPECT_TRUE(r.err.startsWith(c.errorStart)) << r.err.toStdString();
        EXPECT_EQ(r.image, QByteArray(0x40000, char(0xFF)));  // written all the same
    }
}
