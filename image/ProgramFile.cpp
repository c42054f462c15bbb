// Program files: Intel HEX (.HEX) and Motorola S-records (.MOT) parsed into
// the image buffer, each record placed by its address in the user area.

#include "image/ProgramFile.h"

#include <algorithm>
#include <optional>
#include <type_traits>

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
RecordParseResult RunParser(TFlashWrRXCont& c, ForEachLine forEachLine, uint8_t wipe) {
    Parser parser(AreaOf(c));
    forEachLine([&](auto line) { return parser.Feed(line); });
    const RecordParseResult& r = parser.Result();
    if (r.outOfRange && c.Host) c.Host->showMessage(RangeMessageText());
    if (!r.ok()) {
        FillImage(c, wipe);
        c.ImageLoaded = false;
    } else if (r.placed > 0) {
        c.AddLog(LoadCompletionLine(r.placed), 0);
    }
    return r;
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
        if (IsUtf16(text)) {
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
RecordParseResult ParseHex(TFlashWrRXCont& c, ForEachLine lines) {
    return RunParser<IntelHexParser>(c, lines, kHexWipe);
}

template <typename ForEachLine>
RecordParseResult ParseMot(TFlashWrRXCont& c, ForEachLine lines) {
    FillImage(c, kMotWipe);
    return RunParser<SRecordParser>(c, lines, kMotWipe);
}

int ParseHexText(TFlashWrRXCont& c, const QByteArray& text) { return ParseHex(c, LinesOfText(text)).ok(); }
int ParseMotText(TFlashWrRXCont& c, const QByteArray& text) { return ParseMot(c, LinesOfText(text)).ok(); }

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

// Reads a whole program file; when it cannot, shows why in a message box,
// hands the message to `why` and gives no text (nothing else changes).
std::optional<QByteArray> ReadProgramFile(TFlashWrRXCont& c, const QString& path, QString* why = nullptr) {
    QByteArray text;
    const QString reason = ReadWholeFile(path, text);
    if (reason.isEmpty()) return text;
    const QString message =
        QStringLiteral("プログラムファイルを読み込めません: ") + PrintableName(QDir::toNativeSeparators(path)) + QStringLiteral(": ") + reason;
    if (c.Host) c.Host->showMessage(message);
    if (why) *why = message;
    return std::nullopt;
}

QString UnknownFormatText(const QString& path, qsizetype size, uint64_t userAreaSize) {
    return PrintableName(QDir::toNativeSeparators(path)) +
           QStringLiteral(": ファームウェアの形式が分かりません。Intel HEX、Sレコード、またはユーザ領域と同じ %1 "
                          "バイトのROMイメージが必要です (このファイルは %2 バイトです)")
               .arg(QString::number(userAreaSize), QString::number(size));
}

// Reads `path` and parses it with `parse`; a successful parse makes the image
// loadable. 0 when the file could not be read.
int LoadWith(TFlashWrRXCont& c, const QString& path, int (*parse)(TFlashWrRXCont&, const QByteArray&)) {
    const auto text = ReadProgramFile(c, path);
    if (!text) return 0;
    const int result = parse(c, *text);
    if (result) c.ImageLoaded = true;
    return result;
}

}  // namespace

int TFlashWrRXCont::ParseHexLines(const QStringList& lines) { return ParseHex(*this, LinesOfList(lines)).ok(); }

int TFlashWrRXCont::ParseMotLines(const QStringList& lines) { return ParseMot(*this, LinesOfList(lines)).ok(); }

int TFlashWrRXCont::LoadHexFile(const QString& path) { return LoadWith(*this, path, &ParseHexText); }

int TFlashWrRXCont::LoadMotFile(const QString& path) { return LoadWith(*this, path, &ParseMotText); }

ImageFileLoad LoadImageFile(TFlashWrRXCont& c, const QString& path) {
    ImageFileLoad out;
    // A file that cannot be read or used changes nothing: no CRC line either.
    const auto text = ReadProgramFile(c, path, &out.why);
    if (!text) {
        out.whyShown = true;
        return out;
    }
    const uint64_t areaSize = static_cast<uint64_t>(c.UserAreaEnd - c.UserAreaStart) + 1;
    const std::optional<ImageFormat> format = DetectImageFormat(*text, areaSize);
    if (!format) {
        out.why = UnknownFormatText(path, text->size(), areaSize);
        if (c.Host) c.Host->showMessage(out.why);
        out.whyShown = true;
        return out;
    }

    RecordParseResult r;
    switch (*format) {
    case ImageFormat::IntelHex: r = ParseHex(c, LinesOfText(*text)); break;
    case ImageFormat::SRecord: r = ParseMot(c, LinesOfText(*text)); break;
    case ImageFormat::Raw:
        // Exactly the user area's size: the whole area, from its first byte.
        c.ImagePosition = 0;
        c.LoadImageFromStream(*text);
        r.placed = static_cast<uint64_t>(text->size());
        r.first = c.UserAreaStart;
        r.last = c.UserAreaEnd;
        break;
    case ImageFormat::Empty: break;
    }

    const QString name = QFileInfo(path).fileName();
    uint16_t crc = 0;
    if (r.ok()) {
        c.ImageLoaded = true;
        out.result = 1;
        out.identity = DescribeImage(c, name, *format, r.placed, r.first, r.last);
        crc = out.identity->crc;
    } else {
        out.why = PrintableName(QDir::toNativeSeparators(path)) + QStringLiteral(": ") +
                  (r.outOfRange ? RangeMessageText() : QStringLiteral("チェックサムが合わないレコードがあります"));
        out.whyShown = r.outOfRange;
        crc = c.ComputeImageCrc();
    }
    c.AddLog(ImageCrcLine(crc), 0);
    return out;
}

int TFlashWrRXCont::LoadProgramFile(const QString& path) { return LoadImageFile(*this, path).result; }

}  // namespace qm9
