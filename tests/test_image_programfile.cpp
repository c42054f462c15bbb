// Program-file loading: the corpus of files made with objcopy and srec_cat
// (tools/make_program_corpus.sh), the user area after success and failure,
// the log lines, the messages, unreadable files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "image/Crc16.h"
#include "image/ProgramFile.h"
#include "tests/support/MemoryView.h"
#include "tests/support/TestPaths.h"

using namespace qm9;

namespace {

const QString kRange = QStringLiteral("データが、範囲外です！！");
constexpr size_t kImageSize = 0x40000;  // RX231, 256K
constexpr UserArea kArea{0xFFFC0000u, 0xFFFFFFFFu};
constexpr uint32_t kCrcLength = 0x3C000;

// The payload formula of the corpus script.
uint8_t Pattern(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

struct Chunk {
    uint32_t index;  // buffer index of its first byte
    uint32_t seed;
    uint32_t count;
};
const Chunk kChunkA{0x00000, 0x100000, 1000};  // at 0xFFFC0000
const Chunk kChunkB{0x30000, 0x200000, 300};   // at 0xFFFF0000
const Chunk kFull{0, 0, 0x40000};

std::vector<uint8_t> Image(uint8_t fill, std::initializer_list<Chunk> chunks) {
    std::vector<uint8_t> image(kImageSize, fill);
    for (const Chunk& c : chunks)
        for (uint32_t i = 0; i < c.count; ++i) image[c.index + i] = Pattern(c.seed + i);
    return image;
}

QString Corpus(const char* name) {
    return QDir(test::SourceDir()).filePath(QStringLiteral("tests/data/programfiles/") + QLatin1String(name));
}

// Index of the first difference, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
    const auto m = std::mismatch(a.begin(), a.end(), b.begin());
    return m.first == a.end() ? -1 : static_cast<long>(m.first - a.begin());
}

struct ProgramFileTest : ::testing::Test {
    static constexpr uint8_t kPrevious = 0x55;  // what the image loaded before held
    const FirmwareImage previous{kArea, std::vector<uint8_t>(kImageSize, kPrevious), {}};

    // Loads `path` for the RX231's area over the image loaded before.
    ImageLoad Load(const QString& path) const { return LoadImageFile(path, kArea, &previous); }
    // The user area as the caller has it after `load`: the new image, the
    // area a failed parse wiped, or what it had before.
    static std::vector<uint8_t> AreaAfter(const ImageLoad& load, const std::vector<uint8_t>& before) {
        if (load.image) return load.image->bytes();
        if (load.wipedWith) return ErasedArea(kArea, *load.wipedWith);
        return before;
    }
    std::vector<uint8_t> AreaAfter(const ImageLoad& load) const { return AreaAfter(load, previous.bytes()); }
};

}  // namespace

TEST_F(ProgramFileTest, CorpusFiles) {
    enum Outcome { Loaded, Failed, FailedWithRange };
    const auto kept = std::vector<uint8_t>(kImageSize, kPrevious);
    struct Case {
        const char* file;
        Outcome outcome;
        int placed;  // completion line's count; 0: no completion line
        std::vector<uint8_t> image;
        const char* why = "";  // part of the reason a file is refused
        bool warned = false;   // loads with a warning that it may be cut short
    } cases[] = {
        // S-records: the buffer starts erased; a failure leaves it erased.
        {"full_256k.mot", Loaded, 262144, Image(0xFF, {kFull})},
        {"gaps.mot", Loaded, 1300, Image(0xFF, {kChunkA, kChunkB})},
        {"crlf.mot", Loaded, 1300, Image(0xFF, {kChunkA, kChunkB})},
        {"utf16.mot", Loaded, 1300, Image(0xFF, {kChunkA, kChunkB})},
        {"s1_lowercase.mot", Loaded, 1000, Image(0xFF, {kChunkA})},
        {"s2_band_and_s3.mot", Loaded, 1000, Image(0xFF, {kChunkA})},
        {"bad_checksum.mot", Failed, 0, Image(0xFF, {})},
        {"bad_checksum_then_range.mot", FailedWithRange, 0, Image(0xFF, {})},
        {"s2_below_area.mot", FailedWithRange, 0, Image(0xFF, {})},
        {"past_end.mot", FailedWithRange, 0, Image(0xFF, {})},
        // Files cut short or at odds with themselves. A count record that
        // agrees vouches for the end as a termination record does; an
        // address written twice with the same byte counts once.
        {"count_mismatch.mot", Failed, 0, Image(0xFF, {}),
         "count_mismatch.mot: 44 行目: レコード数のレコード (S5/S6) は 41 件と言っていますが、データレコードは 42 件です"},
        {"overlap.mot", Failed, 0, Image(0xFF, {}), "overlap.mot: 44 行目: アドレス FFFC0020 に、前のレコードと異なるデータを書き込みます"},
        {"no_termination.mot", Loaded, 1300, Image(0xFF, {kChunkA, kChunkB}), "", true},
        {"twice.mot", Loaded, 1300, Image(0xFF, {kChunkA, kChunkB}), "", true},
        // Intel HEX: records overlay what the buffer held; a failure zeroes it.
        {"full_256k.hex", Loaded, 262144, Image(kPrevious, {kFull})},
        {"gaps.hex", Loaded, 1300, Image(kPrevious, {kChunkA, kChunkB})},
        {"crlf.hex", Loaded, 1300, Image(kPrevious, {kChunkA, kChunkB})},
        {"blank_lines.hex", Loaded, 1300, Image(kPrevious, {kChunkA, kChunkB})},
        {"long_records.hex", Loaded, 1300, Image(kPrevious, {kChunkA, kChunkB})},
        {"segment_then_linear.hex", Loaded, 1300, Image(kPrevious, {kChunkA, kChunkB})},
        {"linear_then_segment.hex", Loaded, 1300, Image(kPrevious, {kChunkA, kChunkB})},
        {"band_only.hex", Loaded, 0, kept},
        {"eof_only.hex", Loaded, 0, kept},
        {"bad_checksum.hex", Failed, 0, Image(0x00, {})},
        {"below_area.hex", FailedWithRange, 0, Image(0x00, {})},
        {"no_eof.hex", Failed, 0, Image(0x00, {}),
         "no_eof.hex: Intel HEX の終わりのレコード (:00000001FF) がありません。ファイルが途中で切れている可能性があります"},
        {"long_line.hex", Failed, 0, Image(0x00, {}), "long_line.hex: 4 行目: レコードの長さがバイト数と合いません"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        const ImageLoad load = Load(Corpus(tc.file));
        EXPECT_EQ(load.image.has_value(), tc.outcome == Loaded);
        EXPECT_EQ(load.message, tc.outcome == FailedWithRange ? kRange : QString());
        EXPECT_EQ(FirstDifference(AreaAfter(load), tc.image), -1);
        if (*tc.why) {
            EXPECT_TRUE(load.why.contains(QString::fromUtf8(tc.why))) << load.why.toStdString();
        }
        EXPECT_EQ(load.warnings.size(), tc.warned ? 1 : 0);
        if (tc.warned) {
            EXPECT_TRUE(load.warnings.value(0).contains(QStringLiteral("途中で切れている可能性"))) << load.warnings.value(0).toStdString();
        }
        if (load.image) {
            EXPECT_EQ(load.image->identity().crc, Crc16X25(tc.image.data(), kCrcLength));
        }

        QStringList want;
        if (tc.placed) want << QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(tc.placed);
        const uint16_t crc = Crc16X25(tc.image.data(), kCrcLength);
        want << QStringLiteral("CRC: %1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
        EXPECT_EQ(load.logLines, want);
    }
}

TEST_F(ProgramFileTest, ErasedAreaCrc) {
    const ImageLoad load = LoadImageFile(Corpus("eof_only.hex"), kArea);
    ASSERT_TRUE(load.image);
    EXPECT_EQ(load.logLines, QStringList{"CRC: 399F"});
    EXPECT_EQ(ImageCrc(*load.image), 0x399F);
}

TEST(ProgramFileLog, NoLoadLinesWithoutDebug) {
    test::MemoryView view;
    AppCore core(&view, &view.log);
    EXPECT_TRUE(core.LoadFirmwareFile(Corpus("gaps.mot"), AppCore::IfUnusable::LeaveAsLoaded));
    EXPECT_FALSE(core.LoadFirmwareFile(Corpus("below_area.hex"), AppCore::IfUnusable::LeaveAsLoaded));
    ASSERT_EQ(view.log.lines.size(), 3) << view.log.lines.join('\n').toStdString();
    EXPECT_EQ(view.log.lines[0], "OK: Read ROM Data");
    EXPECT_TRUE(view.log.lines[1].startsWith("ROM Data: gaps.mot, ")) << view.log.lines[1].toStdString();
    EXPECT_EQ(view.log.lines[2], "NG: Read ROM Data");
    EXPECT_EQ(view.messages, QStringList{kRange});  // the message box shows regardless
}

TEST(ImageFormatDetection, ContentDecidesAlone) {
    constexpr uint64_t kArea = kImageSize;
    using F = ImageFormat;
    const QByteArray utf16Mot = QByteArray("\xFF\xFE", 2) + QByteArray("S\0" "0\0" "0\0" "3\0" "0\0" "0\0", 12);
    const QByteArray hexThenBinary = QByteArray(":10000000") + QByteArray("\x01\x80\x00\xFE", 4);
    QByteArray fullText(kArea, 'A');
    fullText.replace(0, 12, ":00000001FF\n");
    struct Case {
        const char* what;
        QByteArray content;
        std::optional<ImageFormat> format;
    } cases[] = {
        {"nothing at all", "", F::Empty},
        {"blank lines only", " \r\n\t\n\x1A", F::Empty},
        {"end-of-file record", ":00000001FF", F::IntelHex},
        {"HEX after blank lines, UTF-8 mark", "\xEF\xBB\xBF\r\n  \n:00000001FF\r\n\x1A", F::IntelHex},
        {"S-record header", "S00600004844521B   \n", F::SRecord},
        {"UTF-16 S-records", utf16Mot, F::SRecord},
        {"S-record with lower-case s", "s30DFFFC0000", std::nullopt},
        {"record after a leading blank", " :00000001FF", std::nullopt},
        {"record mark without digits", ":", std::nullopt},
        {"non-hexadecimal record", ":0000000G", std::nullopt},
        {"prose", "firmware v1.09\n", std::nullopt},
        {"hexadecimal digits without a mark", "FFFFFFFF\n", std::nullopt},
        {"a record, then binary", hexThenBinary, std::nullopt},
        {"raw image of the user area", QByteArray(kArea, '\xFF'), F::Raw},
        {"raw image one byte short", QByteArray(kArea - 1, '\xFF'), std::nullopt},
        {"raw image one byte over", QByteArray(kArea + 1, '\xFF'), std::nullopt},
        {"records the size of the user area", fullText, F::IntelHex},
        {"text the size of the user area", QByteArray(kArea, 'A'), F::Raw},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(DetectImageFormat(k.content, kArea), k.format);
    }
}

TEST_F(ProgramFileTest, ContentChoosesTheLoaderWhateverTheName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto copy = [&](const char* from, const QString& name) {
        const QString to = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        EXPECT_TRUE(QFile::copy(Corpus(from), to));
        return to;
    };
    // S-records start from an erased area; Intel HEX overlays what was there.
    const auto mot = Image(0xFF, {kChunkA, kChunkB});
    const auto hex = Image(kPrevious, {kChunkA, kChunkB});
    struct Case {
        QString path;
        std::vector<uint8_t> image;
    } cases[] = {
        {copy("gaps.hex", "IMAGE.HEX"), hex},
        {copy("gaps.hex", "image.mot"), hex},
        {copy("gaps.hex", "image.hex.bak"), hex},
        {copy("gaps.hex", "folder.hex/image"), hex},
        {copy("gaps.mot", "fw.txt"), mot},
        {copy("gaps.mot", "image.s28"), mot},
        {copy("gaps.mot", "image.hex"), mot},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.path.toStdString());
        const ImageLoad load = Load(tc.path);
        ASSERT_TRUE(load.image);
        EXPECT_EQ(FirstDifference(load.image->bytes(), tc.image), -1);
        EXPECT_TRUE(load.message.isEmpty());
    }
}

TEST_F(ProgramFileTest, FileOfNoKnownFormatChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("notes.hex");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("firmware v1.09\n");
    f.close();
    const ImageLoad load = Load(path);
    EXPECT_FALSE(load.image);
    EXPECT_EQ(load.message, load.why);
    EXPECT_TRUE(load.why.startsWith(path + QStringLiteral(": "))) << load.why.toStdString();
    EXPECT_TRUE(load.why.contains("262144")) << "names the raw size it would take";
    EXPECT_TRUE(load.logLines.isEmpty());  // no CRC line: nothing was loaded
    EXPECT_FALSE(load.wipedWith);
    EXPECT_EQ(FirstDifference(AreaAfter(load), std::vector<uint8_t>(kImageSize, kPrevious)), -1);
}

TEST_F(ProgramFileTest, UnreadableFileChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    paths << dir.filePath("missing.mot");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.hex"));
    paths << dir.filePath("folder.hex");
    const QString fifo = dir.filePath("pipe.mot");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    paths << fifo;
    QFile big(dir.filePath("big.hex"));  // sparse: costs no disk
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(kMaxProgramFileBytes + 1));
    big.close();
    paths << big.fileName();
    if (::geteuid() != 0) {  // root reads anything
        const QString locked = dir.filePath("locked.mot");
        ASSERT_TRUE(QFile::copy(Corpus("gaps.mot"), locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        paths << locked;
    }

    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const ImageLoad load = Load(path);
        EXPECT_FALSE(load.image);
        EXPECT_TRUE(load.message.startsWith(QStringLiteral("プログラムファイルを読み込めません: ")));
        EXPECT_TRUE(load.message.contains(QFileInfo(path).fileName()));
        EXPECT_EQ(load.why, load.message);
        EXPECT_TRUE(load.logLines.isEmpty());  // no CRC line: nothing was loaded
        EXPECT_FALSE(load.wipedWith);
        EXPECT_EQ(FirstDifference(AreaAfter(load), std::vector<uint8_t>(kImageSize, kPrevious)), -1);
    }
}

TEST_F(ProgramFileTest, RecordsAreLaidOutForTheAreaChosenAtTheLoad) {
    // Two records across 0xFFFC0000: the top of a 512 KB area, but below the
    // 256 KB one. The image always covers the whole area it is loaded for.
    const UserArea rom512k = UserAreaFor(14);
    ASSERT_EQ(rom512k.start, 0xFFF80000u);
    const ImageLoad big = LoadImageFile(Corpus("near_top_512k.mot"), rom512k);
    ASSERT_TRUE(big.image);
    EXPECT_EQ(big.image->bytes().size(), 0x80000u);
    EXPECT_EQ(big.image->identity().placed, 32u);
    EXPECT_EQ(big.image->identity().firstAddress, 0xFFFBFFF8u);
    EXPECT_EQ(big.image->identity().lastAddress, 0xFFFC0017u);
    EXPECT_EQ(big.image->bytes()[0x3FFF9], 0xBB);  // the first record's second byte
    EXPECT_EQ(big.image->bytes()[0x40017], 0xBD);  // the second record's last
    EXPECT_EQ(big.image->bytes()[0x40018], 0xFF);

    const ImageLoad small = Load(Corpus("near_top_512k.mot"));
    EXPECT_FALSE(small.image);
    EXPECT_EQ(small.message, kRange);
    EXPECT_EQ(FirstDifference(AreaAfter(small), std::vector<uint8_t>(kImageSize, 0xFF)), -1);
}

TEST_F(ProgramFileTest, ParseLinesReadEachCharacterByItsLowByte) {
    // Record fields read a character by its low byte (U+0146 counts as
    // "F"); the record kind is compared whole (U+0153 is no "S").
    QString notS2 = QStringLiteral("S205001000FFEB");  // below the area if it were read
    notS2[0] = QChar(0x0153);
    QString s3 = QStringLiteral("S306FFFC00000AF4");  // one byte 0x0A at 0xFFFC0000
    s3[4] = QChar(0x0146);
    const ImageLoad mot = ParseMotLines({notS2, s3}, kArea);
    ASSERT_TRUE(mot.image);
    EXPECT_TRUE(mot.message.isEmpty());
    EXPECT_EQ(mot.image->bytes()[0], 0x0A);
    EXPECT_EQ(mot.image->bytes()[1], 0xFF);
    // The parsers log the completion line only: the CRC line is the file loader's.
    EXPECT_EQ(mot.logLines, QStringList{"プログラムデータ読み込み終了[1Bytes]"});

    const ImageLoad hex = ParseHexLines({":020000040000FA", ":0100000001FE"}, kArea, &previous);
    EXPECT_FALSE(hex.image);
    EXPECT_EQ(hex.message, kRange);
    EXPECT_EQ(FirstDifference(AreaAfter(hex), std::vector<uint8_t>(kImageSize, 0x00)), -1);
    EXPECT_TRUE(hex.logLines.isEmpty());
}

TEST_F(ProgramFileTest, ReloadOverTheWipedAreaKeepsItsZeros) {
    const ImageLoad failed = Load(Corpus("bad_checksum.hex"));
    ASSERT_FALSE(failed.image);
    ASSERT_EQ(failed.wipedWith, uint8_t{0x00});
    const FirmwareImage wiped(kArea, AreaAfter(failed), {});
    const ImageLoad reload = LoadImageFile(Corpus("gaps.hex"), kArea, &wiped);
    ASSERT_TRUE(reload.image);
    EXPECT_EQ(FirstDifference(reload.image->bytes(), Image(0x00, {kChunkA, kChunkB})), -1);
}

TEST_F(ProgramFileTest, IntelHexOverlaysOnlyAnImageOfTheSameArea) {
    const ImageLoad load = LoadImageFile(Corpus("gaps.hex"), UserAreaFor(14), &previous);
    ASSERT_TRUE(load.image);
    std::vector<uint8_t> want(0x80000, 0xFF);
    const auto placed = Image(0xFF, {kChunkA, kChunkB});
    std::copy(placed.begin(), placed.end(), want.begin() + 0x40000);
    EXPECT_EQ(FirstDifference(load.image->bytes(), want), -1);
}
