// Program files: Intel HEX (.HEX) and Motorola S-records (.MOT) parsed into
// the image buffer, each record placed by its address in the user area.

#include "image/ProgramFile.h"

#include <algorithm>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "image/ProgramRecords.h"
#include "link/Controller.h"

namespace qm9 {

QString RangeMessageText() { return QStringLiteral("データが、範囲外です！！"); }

QString LoadCompletionLine(uint64_t placed) {
    return QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(placed);
}

QString ImageCrcLine(uint16_t crc) {
    return QStringLiteral("CRC: ") + QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
}

QString ProgramFileExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

bool IsProgramFileName(const QString& path) {
    const QString extension = ProgramFileExtension(path);
    return extension == QLatin1String(".HEX") || extension == QLatin1String(".MOT");
}

namespace {

constexpr uint8_t kHexWipe = 0x00;  // a failed Intel HEX parse leaves zeros
constexpr uint8_t kMotWipe = 0xFF;  // a failed S-record parse leaves erased flash

RecordArea AreaOf(TFlashWrRXCont& c) {
    return RecordArea{c.UserAreaStart, c.UserAreaEnd, c.ImageBuffer.data(), c.ImageBuffer.size()};
}

void FillImage(TFlashWrRXCont& c, uint8_t value) {
    std::fill(c.ImageBuffer.begin(), c.ImageBuffer.end(), value);
    c.ImagePosition = 0;
}

// Feeds every line to `parser`; `forEachLine(f)` calls f per line and stops
// when f returns false. Then finishes the parse as both formats do: the range
// message, the wipe on failure, the completion line on success.
template <typename Parser, typename ForEachLine>
int RunParser(TFlashWrRXCont& c, ForEachLine forEachLine, uint8_t wipe) {
    Parser parser(AreaOf(c));
    forEachLine([&](auto line) { return parser.Feed(line); });
    const RecordParseResult& r = parser.Result();
    if (r.outOfRange && c.Host) c.Host->showMessage(RangeMessageText());
    if (!r.ok()) {
        FillImage(c, wipe);
        c.ImageLoaded = false;
        return 0;
    }
    if (r.placed > 0) c.AddLog(LoadCompletionLine(r.placed), 0);
    return 1;
}

// Lines handed over as strings: the parsers read their UTF-16 units.
auto LinesOfList(const QStringList& lines) {
    return [&lines](auto&& f) {
        for (const QString& line : lines) {
            const auto* units = reinterpret_cast<const char16_t*>(line.utf16());
            if (!f(std::u16string_view(units, static_cast<size_t>(line.size())))) return;
        }
    };
}

// Lines of a file's text: bytes, or UTF-16 when the text starts with a
// UTF-16 byte-order mark (as a Windows editor's "Unicode" saves it).
auto LinesOfText(const QByteArray& text) {
    return [&text](auto&& f) {
        if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF")) {
            const QString decoded = QStringDecoder(QStringDecoder::Utf16)(text);
            const auto* units = reinterpret_cast<const char16_t*>(decoded.utf16());
            ForEachTextLine(std::u16string_view(units, static_cast<size_t>(decoded.size())), f);
        } else {
            ForEachTextLine(std::string_view(text.constData(), static_cast<size_t>(text.size())), f);
        }
    };
}

// Intel HEX overlays the buffer; S-records start from an erased one.
template <typename ForEachLine>
int ParseHex(TFlashWrRXCont& c, ForEachLine lines) {
    return RunParser<IntelHexParser>(c, lines, kHexWipe);
}

template <typename ForEachLine>
int ParseMot(TFlashWrRXCont& c, ForEachLine lines) {
    FillImage(c, kMotWipe);
    return RunParser<SRecordParser>(c, lines, kMotWipe);
}

int ParseHexText(TFlashWrRXCont& c, const QByteArray& text) { return ParseHex(c, LinesOfText(text)); }
int ParseMotText(TFlashWrRXCont& c, const QByteArray& text) { return ParseMot(c, LinesOfText(text)); }

// Why `path` cannot be read as a program file; empty when it was read into
// `text`. Refused: missing, a folder, not a regular file (a pipe or a device
// could block or never end), larger than kMaxProgramFileBytes, unreadable.
QString ReadWholeFile(const QString& path, QByteArray& text) {
    const QFileInfo info(path);
    const QString tooLarge = QStringLiteral("%1 MB を超えています").arg(kMaxProgramFileBytes / (1024 * 1024));
    if (!info.exists()) return QStringLiteral("ファイルがありません");
    if (info.isDir()) return QStringLiteral("フォルダです");
    if (!info.isFile()) return QStringLiteral("通常のファイルではありません");
    if (info.size() > kMaxProgramFileBytes) return tooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    text = file.readAll();
    if (file.error() != QFileDevice::NoError) return file.errorString();
    if (text.size() > kMaxProgramFileBytes) return tooLarge;  // it grew while being read
    return {};
}

// Reads a whole program file; when it cannot, shows why in a message box
// and gives no text (nothing else changes).
std::optional<QByteArray> ReadProgramFile(TFlashWrRXCont& c, const QString& path) {
    QByteArray text;
    const QString reason = ReadWholeFile(path, text);
    if (reason.isEmpty()) return text;
    if (c.Host) {
        c.Host->showMessage(QStringLiteral("プログラムファイルを読み込めません: ") + QDir::toNativeSeparators(path) +
                            QStringLiteral(" (") + reason + QStringLiteral(")"));
    }
    return std::nullopt;
}

// Reads `path` and parses it with `parse`; a successful parse makes the image
// loadable. No value when the file could not be read.
std::optional<int> LoadWith(TFlashWrRXCont& c, const QString& path,
                            int (*parse)(TFlashWrRXCont&, const QByteArray&)) {
    const auto text = ReadProgramFile(c, path);
    if (!text) return std::nullopt;
    const int result = parse(c, *text);
    if (result) c.ImageLoaded = true;
    return result;
}

}  // namespace

int TFlashWrRXCont::ParseHexLines(const QStringList& lines) { return ParseHex(*this, LinesOfList(lines)); }

int TFlashWrRXCont::ParseMotLines(const QStringList& lines) { return ParseMot(*this, LinesOfList(lines)); }

int TFlashWrRXCont::LoadHexFile(const QString& path) { return LoadWith(*this, path, &ParseHexText).value_or(0); }

int TFlashWrRXCont::LoadMotFile(const QString& path) { return LoadWith(*this, path, &ParseMotText).value_or(0); }

int TFlashWrRXCont::LoadProgramFile(const QString& path) {
    const QString extension = ProgramFileExtension(path);
    std::optional<int> result;
    if (extension == QLatin1String(".HEX")) {
        result = LoadWith(*this, path, &ParseHexText);
    } else if (extension == QLatin1String(".MOT")) {
        result = LoadWith(*this, path, &ParseMotText);
    } else {
        return 0;
    }
    // A file that could not be read changed nothing: no CRC line either.
    if (!result) return 0;
    AddLog(ImageCrcLine(ComputeImageCrc()), 0);
    return *result;
}

}  // namespace qm9
