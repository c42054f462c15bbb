// Program files: Intel HEX and Motorola S-records parsed into the user area,
// each record placed by its address; raw images; the texts of a load.

#include "image/ProgramFile.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "image/ProgramRecords.h"

namespace qm9 {

QString RangeMessageText() { return QStringLiteral("データが、範囲外です！！"); }

QString LoadCompletionLine(uint64_t placed) {
    return QStringLiteral("プログラムデータ読み込み終了[%1Bytes]").arg(placed);
}

QString ImageCrcLine(uint16_t crc) {
    return QStringLiteral("CRC: ") + QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
}

namespace {

bool IsUtf16(QByteArrayView text) { return text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF"); }

// Characters of a program text, and those of them that leave a line blank.
bool IsTextUnit(char16_t u) { return (u >= 0x20 && u <= 0x7E) || (u >= 0x09 && u <= 0x0D) || u == 0x1A; }
bool IsBlankUnit(char16_t u) { return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A; }
bool IsHexUnit(char16_t u) { return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f'); }

// A character of a line read as a UTF-16 unit (bytes as Latin-1).
template <typename Char>
char16_t Unit(Char ch) {
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(ch));
}

// The format of a text by its first non-blank line; nothing when the
// content is not text or that line is no record.
template <typename Char>
std::optional<ImageFormat> RecordTextFormat(std::basic_string_view<Char> text) {
    for (const Char ch : text)
        if (!IsTextUnit(Unit(ch))) return std::nullopt;
    ImageFormat format = ImageFormat::Empty;
    bool records = true;
    auto firstRecordLine = [&format, &records](std::basic_string_view<Char> line) {
        const auto allOf = [&line](size_t from, bool (*test)(char16_t)) {
            return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(from), line.end(),
                               [test](Char ch) { return test(Unit(ch)); });
        };
        while (!line.empty() && IsBlankUnit(Unit(line.back()))) line.remove_suffix(1);
        if (allOf(0, &IsBlankUnit)) return true;  // blank: on to the next line
        if (line.size() >= 3 && line[0] == ':' && allOf(1, &IsHexUnit))
            format = ImageFormat::IntelHex;
        else if (line.size() >= 4 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9' && allOf(2, &IsHexUnit))
            format = ImageFormat::SRecord;
        else
            records = false;
        return false;
    };
    detail::ForEachLine(text, firstRecordLine);
    if (!records) return std::nullopt;
    return format;
}

}  // namespace

std::optional<ImageFormat> DetectImageFormat(QByteArrayView content, uint64_t userAreaSize) {
    std::optional<ImageFormat> format;
    if (IsUtf16(content)) {
        const QString decoded = QStringDecoder(QStringDecoder::Utf16)(content);
        auto units = std::u16string_view(reinterpret_cast<const char16_t*>(decoded.utf16()),
                                         static_cast<size_t>(decoded.size()));
        if (!units.empty() && units.front() == u'\uFEFF') units.remove_prefix(1);
        format = RecordTextFormat(units);
    } else {
        auto bytes = std::string_view(content.data(), static_cast<size_t>(content.size()));
        if (bytes.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3)) bytes.remove_prefix(3);
        format = RecordTextFormat(bytes);
    }
    if (!format && userAreaSize > 0 && static_cast<uint64_t>(content.size()) == userAreaSize) format = ImageFormat::Raw;
    return format;
}

namespace {

constexpr uint8_t kHexWipe = 0x00;  // a failed Intel HEX parse leaves zeros
constexpr uint8_t kMotWipe = 0xFF;  // a failed S-record parse leaves erased flash

// "<path>: " naming the file in a text; nothing for lines without a file.
QString Who(const QString& path) {
    return path.isEmpty() ? QString() : PrintableName(QDir::toNativeSeparators(path)) + QStringLiteral(": ");
}

// Why a parse failed, naming the line where one shows it.
QString RecordFaultText(const RecordParseResult& r) {
    const QString line = QStringLiteral("%1 行目: ").arg(r.faultLine);
    if (r.outOfRange) return RangeMessageText();
    switch (r.fault) {
    case RecordFault::None: break;
    case RecordFault::LineLength:
        return line + QStringLiteral("レコードの長さがバイト数と合いません (文字が欠けているか余分です)");
    case RecordFault::NoEndOfFile:
        return QStringLiteral("Intel HEX の終わりのレコード (:00000001FF) がありません。ファイルが途中で切れている可能性があります");
    case RecordFault::CountMismatch:
        return line + QStringLiteral("レコード数のレコード (S5/S6) は %1 件と言っていますが、データレコードは %2 件です")
                          .arg(r.countSays)
                          .arg(r.countSeen);
    case RecordFault::Conflict:
        return line + QStringLiteral("アドレス %1 に、前のレコードと異なるデータを書き込みます")
                          .arg(QStringLiteral("%1").arg(r.conflictAddress, 8, 16, QLatin1Char('0')).toUpper());
    }
    return QStringLiteral("チェックサムが合わないレコードがあります");
}

// What Intel HEX records are laid over: the image loaded before when it is
// laid out for the same area, else an erased area.
std::vector<uint8_t> BytesUnder(UserArea area, const FirmwareImage* under) {
    if (under && under->area() == area) return under->bytes();
    return ErasedArea(area);
}

// Feeds every line to a `Parser` over `bytes`; `forEachLine(f)` calls f per
// line and stops when f returns false. Then finishes the parse as both
// formats do: the range message, the wipe on failure, the completion line
// and the image on success.
template <typename Parser, typename ForEachLine>
ImageLoad RunParser(ForEachLine forEachLine, std::vector<uint8_t> bytes, UserArea area, ImageFormat format,
                    const QString& path, uint8_t wipe) {
    Parser parser(RecordArea{area.start, area.end, bytes.data(), bytes.size()});
    forEachLine([&](auto line) { return parser.Feed(line); });
    parser.Finish();
    const RecordParseResult& r = parser.Result();
    ImageLoad out;
    if (r.outOfRange) out.message = RangeMessageText();
    if (!r.ok()) {
        out.why = Who(path) + RecordFaultText(r);
        out.wipedWith = wipe;
        return out;
    }
    if (r.unterminated)
        out.warnings << Who(path) + QStringLiteral("警告: Sレコードの終わりを示すレコード (S7/S8/S9) がありません。"
                                                   "ファイルが途中で切れている可能性があります");
    if (r.placed > 0) out.logLines << LoadCompletionLine(r.placed);
    const QString name = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    out.image.emplace(area, std::move(bytes), ImageOrigin{name, format, r.placed, r.first, r.last});
    return out;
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
auto LinesOfText(QByteArrayView text) {
    return [text](auto&& f) {
        if (IsUtf16(text)) {
            const QString decoded = QStringDecoder(QStringDecoder::Utf16)(text);
            const auto* units = reinterpret_cast<const char16_t*>(decoded.utf16());
            ForEachTextLine(std::u16string_view(units, static_cast<size_t>(decoded.size())), f);
        } else {
            ForEachTextLine(std::string_view(text.data(), static_cast<size_t>(text.size())), f);
        }
    };
}

// Intel HEX overlays what lies under it; S-records start from an erased area.
// A text without any record is read as Intel HEX: it places nothing.
template <typename ForEachLine>
ImageLoad ParseHex(ForEachLine lines, UserArea area, const FirmwareImage* under, const QString& path,
                   ImageFormat format = ImageFormat::IntelHex) {
    return RunParser<IntelHexParser>(lines, BytesUnder(area, under), area, format, path, kHexWipe);
}

template <typename ForEachLine>
ImageLoad ParseMot(ForEachLine lines, UserArea area, const QString& path) {
    return RunParser<SRecordParser>(lines, ErasedArea(area), area, ImageFormat::SRecord, path, kMotWipe);
}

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

QString UnknownFormatText(const QString& path, qsizetype size, uint64_t userAreaSize) {
    return PrintableName(QDir::toNativeSeparators(path)) +
           QStringLiteral(": ファームウェアの形式が分かりません。Intel HEX、Sレコード、またはユーザ領域と同じ %1 "
                          "バイトのROMイメージが必要です (このファイルは %2 バイトです)")
               .arg(QString::number(userAreaSize), QString::number(size));
}

// A load that shows `why` and gives nothing else.
ImageLoad Refused(const QString& why) {
    ImageLoad out;
    out.why = why;
    out.message = why;
    return out;
}

}  // namespace

ImageLoad ParseHexLines(const QStringList& lines, UserArea area, const FirmwareImage* under) {
    return ParseHex(LinesOfList(lines), area, under, QString());
}

ImageLoad ParseMotLines(const QStringList& lines, UserArea area) { return ParseMot(LinesOfList(lines), area, QString()); }

ImageLoad LoadImage(QByteArrayView content, const QString& path, UserArea area, const FirmwareImage* under) {
    const std::optional<ImageFormat> format = DetectImageFormat(content, area.size());
    if (!format) return Refused(UnknownFormatText(path, content.size(), area.size()));

    ImageLoad out;
    switch (*format) {
    case ImageFormat::IntelHex:
    case ImageFormat::Empty: out = ParseHex(LinesOfText(content), area, under, path, *format); break;
    case ImageFormat::SRecord: out = ParseMot(LinesOfText(content), area, path); break;
    case ImageFormat::Raw:
        // Exactly the user area's size: the whole area, from its first byte.
        out.image.emplace(RawImage(content, QFileInfo(path).fileName(), area));
        break;
    }
    const uint16_t crc = out.image ? out.image->identity().crc : AreaCrc(area, ErasedArea(area, *out.wipedWith));
    out.logLines << ImageCrcLine(crc);
    return out;
}

ImageLoad LoadImageFile(const QString& path, UserArea area, const FirmwareImage* under) {
    QByteArray text;
    if (const QString reason = ReadWholeFile(path, text); !reason.isEmpty())
        return Refused(QStringLiteral("プログラムファイルを読み込めません: ") + PrintableName(QDir::toNativeSeparators(path)) +
                       QStringLiteral(": ") + reason);
    return LoadImage(text, path, area, under);
}

}  // namespace qm9
