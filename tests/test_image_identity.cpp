// The firmware image's identity (name, format, bytes placed, range, CRC,
// SHA-256), the core's loading of firmware files with and without keeping
// the previous image, and the checks that keep an image from being written
// where it does not belong.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "image/Crc16.h"
#include "image/ProgramFile.h"
#include "tests/support/MemoryView.h"
#include "tests/support/TestPaths.h"

using namespace qm9;

namespace {

// Exercises firmware images on two levels: FirmwareImage and ImageIdentity values built by hand
// for the CRC, block, hash and fit rules, and a whole AppCore whose log lines and message boxes
// end up in a MemoryView. Expected hashes are computed here with Sha256, and an empty string from
// problemFor or ImageProblem means the image may be written. The fixture starts a 256K core that
// holds the built-in image; its tests then load files, move the target area or restart the core,
// and check what is kept, replaced or refused. ROM sizes are passed as indices, not as byte
// counts.
constexpr int kRom128K = 9;
constexpr int kRom256K = 11;
constexpr int kRom512K = 14;

QString Corpus(const char* name) {
    return QDir(test::SourceDir()).filePath(QStringLiteral("tests/data/programfiles/") + QLatin1String(name));
}

// Gives lower-case hexadecimal, and the comparisons with ImageIdentity::sha256 are exact, so the
// identity has to use lower case as well.
QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The QByteArray is a deep copy, so a snapshot taken before a load stays valid after the core has
// replaced or dropped its image.
QByteArray BytesOf(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Both ends are inclusive: 0xFFFFFFFF - 0xFFFC0000 + 1 = 0x40000 = 262144 bytes.
constexpr UserArea kArea256K{0xFFFC0000u, 0xFFFFFFFFu};

// The file is closed, and so flushed, when `f` goes out of scope on return; the caller can load
// the path at once.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
}

// The core as the main window has it after start-up (RX231, 256K).
struct FirmwareFileTest : ::testing::Test {
    // Declared before `core` because the core holds pointers to the view and its log: members are
    // destroyed in reverse order, so the core goes first.
    test::MemoryView view;
    std::unique_ptr<AppCore> core;
    QTemporaryDir dir;

    void SetUp() override { Start(kRom256K); }
    // Tests may call this again to restart with another ROM size. The view must then be pointed at
    // the new core, since the old one is destroyed by the assignment.
    void Start(int romSize) {
        core = std::make_unique<AppCore>(&view, &view.log);
        view.core = core.get();
        // Set before RecreateConnection, so that the connection is set up with the chosen ROM size
        // and not the default one.
        core->settings().romSizeIndex = romSize;
        core->RecreateConnection();
        // Drops whatever start-up reported; the tests compare exact line and message counts, which
        // must start from zero.
        view.log.clear();
        view.messages.clear();
    }
    ModuleSession& c() { return core->session(); }
};

}  // namespace

TEST(ImageCrc, CoversUserAreaUpToTheLoader) {
    const UserArea area = UserAreaFor(11);  // 256K
    std::vector<uint8_t> bytes(262144, 0xFF);
    // Captures `bytes` by reference and builds a new image per call, so each CRC reflects the
    // edits made just before it.
    const auto crc = [&] { return ImageCrc(FirmwareImage(area, bytes, {})); };
    const uint16_t blank = crc();
    EXPECT_EQ(blank, 0x399F);
    bytes[245760] = 0x00;  // 0xFFFFC000: outside the CRC
    EXPECT_EQ(crc(), blank);
    // The last byte covered: 262144 - 16384 = 245760 bytes count, indices 0 to 245759. Index
    // 245760 still holds 0x00 here, but it lies outside the CRC, so the difference comes from this
    // byte alone.
    bytes[245759] = 0x00;
    EXPECT_NE(crc(), blank);
    // A smaller ROM: the CRC covers its area's first (ROM size - 16 KB) bytes.
    std::vector<uint8_t> small(131072, 0xFF);
    // Again the last covered byte, 131072 - 16384 - 1 = 114687, so a CRC taken one byte short
    // would not match.
    small[114687] = 0x00;
    EXPECT_EQ(ImageCrc(FirmwareImage(UserAreaFor(9), small, {})), Crc16X25(small.data(), 114688));
}

TEST(FirmwareImage, BlocksAndData) {
    std::vector<uint8_t> bytes(262144, 0xFF);
    // Index 256 is address 0xFFFC0100, the first byte of the second 256-byte block; index 262143
    // is the last byte of the area, at 0xFFFFFFFF.
    bytes[256] = 0x12;
    bytes[262143] = 0x34;
    const FirmwareImage image(UserAreaFor(11), bytes, {});
    const ImageBlockBytes second = ImageBlock(image, 0xFFFC0100u);
    EXPECT_EQ(second[0], 0x12);
    EXPECT_TRUE(BlockHasData(second));
    EXPECT_FALSE(BlockHasData(ImageBlock(image, 0xFFFC0000u)));
    EXPECT_EQ(ImageBlock(image, 0xFFFFFF00u)[255], 0x34);
    // Outside the area (or running past its end) the flash stays erased.
    EXPECT_FALSE(BlockHasData(ImageBlock(image, 0xFFFBFF00u)));
    // Only 16 bytes remain from 0xFFFFFFF0 to the top. The other 240 must read as erased and not
    // wrap round to address 0: 15 erased bytes in the area plus 240 beyond it make the 255 counted
    // below.
    const ImageBlockBytes across = ImageBlock(image, 0xFFFFFFF0u);
    EXPECT_EQ(across[15], 0x34);
    EXPECT_EQ(std::count(across.begin(), across.end(), uint8_t{0xFF}), 255);
    // Bytes given beyond the area are cut, missing ones read 0xFF.
    EXPECT_EQ(FirmwareImage(UserAreaFor(11), std::vector<uint8_t>(300000, 0x00), {}).bytes().size(), 262144u);
    EXPECT_EQ(FirmwareImage(UserAreaFor(11), std::vector<uint8_t>(10, 0x00), {}).bytes()[10], 0xFF);
}

TEST(ImageIdentity, LogLineAndHashOfALoadedFile) {
    const ImageLoad load = LoadImageFile(Corpus("gaps.mot"), kArea256K);
    ASSERT_TRUE(load.image);
    const ImageIdentity& id = load.image->identity();
    EXPECT_EQ(id.crc, ImageCrc(*load.image));
    // The hash covers the whole 262144-byte area including erased gaps, while the log line counts
    // just the 1300 bytes the records placed. The range runs from the first to the last placed
    // byte, gaps included, so it is no measure of the count.
    EXPECT_EQ(id.sha256, Sha256(BytesOf(load.image->bytes())));
    EXPECT_EQ(id.toLogLine(), QStringLiteral("ROM Data: gaps.mot, S-record, 1300 Bytes, FFFC0000-FFFF012B, ") +
                                  ImageCrcLine(id.crc) + QStringLiteral(", SHA-256: ") + id.sha256);
    EXPECT_EQ(id.areaStart, 0xFFFC0000u);
    EXPECT_EQ(id.areaEnd, 0xFFFFFFFFu);
    EXPECT_EQ(id.problemFor(0xFFFC0000u, 0xFFFFFFFFu), QString());
}

TEST(ImageIdentity, OneImageOneHashWhateverItsFormat) {
    // The same user-area content from S-records, Intel HEX and a raw image.
    QTemporaryDir dir;
    const ImageLoad mot = LoadImageFile(Corpus("full_256k.mot"), kArea256K);
    ASSERT_TRUE(mot.image);
    // A raw file is recognised by having exactly the area's size, which the image's full byte
    // vector guarantees.
    const QString raw = WriteFile(dir, "full.bin", BytesOf(mot.image->bytes()));
    QStringList hashes;
    for (const QString& path : {Corpus("full_256k.mot"), Corpus("full_256k.hex"), raw}) {
        // Intel HEX overlays the image passed as previous. These files fill all 262144 bytes, so
        // nothing of it could show through in the hash.
        const ImageLoad load = LoadImageFile(path, kArea256K, &*mot.image);
        ASSERT_TRUE(load.image) << path.toStdString();
        const ImageIdentity& id = load.image->identity();
        EXPECT_EQ(id.placed, 262144u);
        EXPECT_EQ(id.firstAddress, 0xFFFC0000u);
        EXPECT_EQ(id.lastAddress, 0xFFFFFFFFu);
        hashes << id.sha256;
    }
    EXPECT_EQ(hashes.size(), 3);
    EXPECT_EQ(hashes.count(hashes.first()), 3);
}

TEST(ImageIdentity, HashCoversTheUserAreaWithErasedBytesWhereTheBufferEnds) {
    const std::vector<uint8_t> buffer(16, 0x11);
    QByteArray area(32, '\xFF');
    area.replace(0, 16, QByteArray(16, '\x11'));
    // The area is 32 bytes and the buffer 16, so the missing half is hashed as 0xFF. In the next
    // check the area is 8 bytes and the buffer's surplus is left out of the hash.
    EXPECT_EQ(UserAreaSha256(buffer, 0xFFFFFFE0u, 0xFFFFFFFFu), Sha256(area));
    EXPECT_EQ(UserAreaSha256(buffer, 0xFFFFFFF8u, 0xFFFFFFFFu), Sha256(QByteArray(8, '\x11')));
}

TEST(ImageIdentity, WhatCannotBeWritten) {
    ImageIdentity fits;
    fits.name = QStringLiteral("fw.mot");
    fits.format = ImageFormat::SRecord;
    fits.placed = 1300;
    fits.firstAddress = 0xFFFC0000u;
    fits.lastAddress = 0xFFFF012Bu;
    fits.areaStart = 0xFFFC0000u;
    fits.areaEnd = 0xFFFFFFFFu;
    // Changes a copy, so each case differs from `fits` only in the fields it names.
    auto with = [&](auto change) {
        ImageIdentity id = fits;
        change(id);
        return id;
    };
    // Records may leave gaps, so 1300 bytes in a 256K area are accepted, but a raw image has to
    // match the area exactly: 0x40000 bytes pass, one less or one more is refused. The case past
    // the top ends at 0x100000000, which needs an address field wider than 32 bits.
    struct Case {
        const char* what;
        ImageIdentity id;
        const char* problem;  // part of the reason; nullptr: it can be written
    } cases[] = {
        {"records inside the area", fits, nullptr},
        {"nothing placed", with([](ImageIdentity& id) { id.placed = 0; }), "書き込むデータがありません"},
        {"laid out for 128K", with([](ImageIdentity& id) { id.areaStart = 0xFFFE0000u; }), "FFFE0000-FFFFFFFF 用"},
        {"raw image of the whole area",
         with([](ImageIdentity& id) { id.format = ImageFormat::Raw, id.placed = 0x40000, id.lastAddress = 0xFFFFFFFFu; }),
         nullptr},
        {"raw image short of the area",
         with([](ImageIdentity& id) { id.format = ImageFormat::Raw, id.placed = 0x3FFFF, id.lastAddress = 0xFFFFFFFEu; }),
         "に合いません"},
        {"raw image past the top",
         with([](ImageIdentity& id) { id.format = ImageFormat::Raw, id.placed = 0x40001, id.lastAddress = 0x100000000u; }),
         "に合いません"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QString problem = k.id.problemFor(0xFFFC0000u, 0xFFFFFFFFu);
        if (!k.problem) {
            EXPECT_EQ(problem, QString());
        } else {
            // The reason begins with the image's name, so it can be shown by itself in a log line
            // or message box.
            EXPECT_TRUE(problem.startsWith("fw.mot: ")) << problem.toStdString();
            EXPECT_TRUE(problem.contains(QString::fromUtf8(k.problem))) << problem.toStdString();
        }
    }
}

TEST(ImageIdentity, ANameCannotBreakTheLogLine) {
    ImageIdentity id;
    // Printed as it stands, this name would put a line of its own into the log that reads like a
    // successful load. Both kinds of line break become "?". With nothing placed, the range is
    // shown as "-".
    id.name = QStringLiteral("fw\nOK: Read ROM Data\r.mot");
    EXPECT_FALSE(id.toLogLine().contains('\n'));
    EXPECT_FALSE(id.toLogLine().contains('\r'));
    EXPECT_TRUE(id.toLogLine().startsWith("ROM Data: fw?OK: Read ROM Data?.mot, raw, 0 Bytes, -, "));
    EXPECT_FALSE(id.problemFor(0, 0).contains('\n'));
}

TEST_F(FirmwareFileTest, BuiltInImageFitsOnly256K) {
    ASSERT_TRUE(core->image());
    EXPECT_EQ(core->image()->identity().name, "built-in");
    EXPECT_EQ(core->image()->identity().sha256, Sha256(AppCore::BuiltInImage()));
    EXPECT_EQ(core->ImageProblem(), QString());
    // The settings dialog moves the user area under the loaded image.
    c().boot.SetTargetDevice(5, kRom128K);
    // The fit is judged against the current target at the time of asking, not once at loading: the
    // image is still laid out from 0xFFFC0000 while the area now starts at 0xFFFE0000.
    EXPECT_TRUE(core->ImageProblem().contains(QStringLiteral("FFFC0000-FFFFFFFF 用"))) << core->ImageProblem().toStdString();
    // Restarting lays the built-in image out for the new size, so the complaint is now about its
    // length: 262144 bytes are too many for 131072 and too few for 524288.
    for (const int rom : {kRom128K, kRom512K}) {
        SCOPED_TRACE(rom);
        Start(rom);
        EXPECT_TRUE(core->ImageProblem().startsWith(QStringLiteral("built-in: 262144 バイトのイメージは")))
            << core->ImageProblem().toStdString();
    }
    // What does not fit runs past the top of the address space: the range
    // ends there and says how much is left over.
    Start(kRom128K);
    // The 128K area takes 131072 of the 262144 bytes, which leaves the 131072 shown as surplus.
    EXPECT_TRUE(core->image()->identity().toLogLine().contains(QStringLiteral(", FFFE0000-FFFFFFFF (+131072 Bytes), ")))
        << core->image()->identity().toLogLine().toStdString();
}

TEST_F(FirmwareFileTest, AFileThatCannotBeUsedKeepsThePreviousImage) {
    const QByteArray before = BytesOf(core->image()->bytes());
    const QString notes = WriteFile(dir, "notes.txt", "release notes\n");
    struct Case {
        QString path;
        const char* why;  // part of the log line that says why
    } cases[] = {
        {Corpus("bad_checksum.mot"), "チェックサム"},
        {Corpus("below_area.hex"), "データが、範囲外です！！"},
        {Corpus("eof_only.hex"), "書き込むデータがありません"},
        {Corpus("band_only.hex"), "書き込むデータがありません"},
        {notes, "形式が分かりません"},
        {dir.filePath("missing.mot"), "読み込めません"},
    };
    // With the debug lines shown: the failed load's own CRC (of a buffer
    // nobody uses) is not among them; the kept image is named instead.
    core->options().showDebug = 1;
    // Puts the changed debug option into effect; setting the field comes first.
    core->ApplyDisplayFlags();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        view.log.clear();
        view.messages.clear();
        // KeepPrevious also turns down files that parse but place nothing, such as eof_only.hex,
        // which LeaveAsLoaded accepts. All cases share one core, so each also shows that the case
        // before it left the built-in image in place.
        EXPECT_FALSE(core->LoadFirmwareFile(k.path, AppCore::IfUnusable::KeepPrevious));
        ASSERT_TRUE(core->image());
        EXPECT_TRUE(BytesOf(core->image()->bytes()) == before);
        EXPECT_EQ(core->image()->identity().name, "built-in");
        ASSERT_EQ(view.log.lines.size(), 3) << view.log.lines.join('\n').toStdString();
        EXPECT_EQ(view.log.lines[0], "NG: Read ROM Data");
        EXPECT_TRUE(view.log.lines[1].contains(QString::fromUtf8(k.why))) << view.log.lines[1].toStdString();
        EXPECT_TRUE(view.log.lines[1].endsWith(QStringLiteral("(前のイメージのままです)")));
        EXPECT_EQ(view.log.lines[2], core->image()->identity().toLogLine());
        // One message box says why (the range message is not repeated).
        EXPECT_EQ(view.messages.size(), 1) << view.messages.join('\n').toStdString();
        EXPECT_EQ(core->ImageProblem(), QString());
    }
}

TEST_F(FirmwareFileTest, AUsableFileReplacesTheImageAndLogsItsIdentity) {
    const QByteArray builtIn = BytesOf(core->image()->bytes());
    ASSERT_TRUE(core->LoadFirmwareFile(Corpus("gaps.hex"), AppCore::IfUnusable::KeepPrevious));
    ASSERT_TRUE(core->image());
    EXPECT_EQ(view.log.lines, (QStringList{"OK: Read ROM Data", core->image()->identity().toLogLine()}));
    EXPECT_EQ(core->image()->identity().format, ImageFormat::IntelHex);
    // Intel HEX lays its records over what the buffer held.
    const QByteArray now = BytesOf(core->image()->bytes());
    // gaps.hex fills indices 0 to 999 and 300 bytes from 0x30000, so the stretch between them must
    // still hold the built-in image. The hash therefore depends on the earlier image as well as on
    // the file.
    EXPECT_TRUE(now.mid(1000, 0x30000 - 1000) == builtIn.mid(1000, 0x30000 - 1000));
    EXPECT_EQ(core->image()->identity().sha256, Sha256(now));
    EXPECT_EQ(core->ImageProblem(), QString());
}

TEST_F(FirmwareFileTest, WithoutKeepingTheLoadersOwnResultsStand) {
    core->ClearImage();
    EXPECT_FALSE(core->image());
    // A file without records loads, with nothing placed.
    EXPECT_TRUE(core->LoadFirmwareFile(Corpus("eof_only.hex"), AppCore::IfUnusable::LeaveAsLoaded));
    ASSERT_TRUE(core->image());
    EXPECT_EQ(core->image()->identity().placed, 0u);
    // Loading and being writable are separate questions: the load succeeded, but the image is
    // still refused for writing.
    EXPECT_TRUE(core->ImageProblem().contains(QStringLiteral("書き込むデータがありません")));
    // A failed parse leaves nothing loaded.
    view.log.clear();
    EXPECT_FALSE(core->LoadFirmwareFile(Corpus("bad_checksum.hex"), AppCore::IfUnusable::LeaveAsLoaded));
    // A single line, with neither a reason nor an identity after it, unlike the three lines logged
    // under KeepPrevious.
    EXPECT_EQ(view.log.lines, QStringList{"NG: Read ROM Data"});
    EXPECT_FALSE(core->image());
    // A file that cannot be read leaves what was there.
    EXPECT_TRUE(core->LoadFirmwareFile(Corpus("gaps.mot"), AppCore::IfUnusable::LeaveAsLoaded));
    // Fails before any parsing, so unlike the bad checksum above it does not discard the loaded
    // image.
    EXPECT_FALSE(core->LoadFirmwareFile(dir.filePath("missing.mot"), AppCore::IfUnusable::LeaveAsLoaded));
    ASSERT_TRUE(core->image());
    EXPECT_EQ(core->image()->identity().name, "gaps.mot");
}

TEST_F(FirmwareFileTest, UpdateRefusesAnImageThatDoesNotFitBeforeAnythingElse) {
    // Puts the session in the state of a found module, so that UpdateFoundModule can be called
    // without a search.
    c().TakeAsFound();
    c().boot.SetTargetDevice(5, kRom128K);
    const UpdateResult result = core->UpdateFoundModule();
    ASSERT_EQ(view.log.lines.size(), 1);
    EXPECT_TRUE(view.log.lines[0].startsWith(QStringLiteral("NG: ROM Data: built-in: "))) << view.log.lines[0].toStdString();
    ASSERT_EQ(view.messages.size(), 1);
    // The log line is a prefix followed by the text of the message box, so the two cannot give
    // different reasons.
    EXPECT_TRUE(view.log.lines[0].endsWith(view.messages[0]));
    EXPECT_EQ(view.dialogsCreated, 0);
    EXPECT_FALSE(result.ok);
    // Together with the dialog count, this shows that the refusal comes before the update opens a
    // dialog or the serial line.
    EXPECT_FALSE(c().link.Line->isOpen());
}
