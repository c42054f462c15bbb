/*
 * Puts an image's identity into words and decides whether the image suits the user area now
 * selected. The shorter problemFor compares area, range and size; the longer one runs it first and
 * then adds the rules about the loader's area. Both return the reason for a refusal, or an empty
 * string when they find none.
 */
#include "image/ImageIdentity.h"

#include <algorithm>

#include <QCryptographicHash>

#include "image/ProgramFile.h"
#include "settings/Target.h"

namespace qm9 {

namespace {

// Eight upper-case hexadecimal digits (more past 32 bits).
QString HexAddress(uint64_t address) {
    return QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}

QString AreaText(uint64_t start, uint64_t end) { return HexAddress(start) + QLatin1Char('-') + HexAddress(end); }

}  // namespace

// Line breaks or direction marks in a file name could split or reorder a log line, so each such
// character becomes '?'.
QString PrintableName(const QString& name) {
    QString out = name;
    for (QChar& ch : out)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format) ch = QLatin1Char('?');
    return out;
}

QString ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::IntelHex: return QStringLiteral("Intel HEX");
    case ImageFormat::SRecord: return QStringLiteral("S-record");
    case ImageFormat::Raw: return QStringLiteral("raw");
    case ImageFormat::Empty: break;
    }
    return QStringLiteral("empty");
}

QString ImageIdentity::toLogLine() const {
    QString range = placed > 0 ? AreaText(firstAddress, lastAddress) : QStringLiteral("-");
    // A raw image larger than its user area runs past the top of the address
    // space: the range ends at the top, followed by what is left over.
    if (placed > 0 && lastAddress > kUserAreaEnd)
        range = AreaText(firstAddress, kUserAreaEnd) + QStringLiteral(" (+%1 Bytes)").arg(lastAddress - kUserAreaEnd);
    // One arg() call fills all places in a single pass, so a file name containing "%2" appears
    // unchanged.
    return QStringLiteral("ROM Data: %1, %2, %3 Bytes, %4, %5, SHA-256: %6")
        .arg(PrintableName(name), ImageFormatName(format), QString::number(placed), range, ImageCrcLine(crc), sha256);
}

QString ImageIdentity::problemFor(uint32_t start, uint32_t end) const {
    const QString who = PrintableName(name) + QStringLiteral(": ");
    // `end` is included. Widening before the + 1 keeps an area of the full 32-bit range from
    // wrapping to 0.
    const uint64_t areaSize = static_cast<uint64_t>(end - start) + 1;
    if (placed == 0)
        return who + QStringLiteral("ユーザ領域 (%1) に書き込むデータがありません").arg(AreaText(start, end));
    if (areaStart != start || areaEnd != end)
        return who + QStringLiteral("ユーザ領域 %1 用に読み込まれたイメージです。選択中のユーザ領域は %2 です。"
                                    "イメージを読み込み直してください")
                         .arg(AreaText(areaStart, areaEnd), AreaText(start, end));
    // A raw image carries no addresses, so it must fill the area exactly: one byte short, it still
    // lies inside the range and only the size test catches it. Record files may place less.
    if (firstAddress < start || lastAddress > end || (format == ImageFormat::Raw && placed != areaSize))
        return who + QStringLiteral("%1 バイトのイメージは選択中のユーザ領域 (%2, %3 バイト) に合いません")
                         .arg(QString::number(placed), AreaText(start, end), QString::number(areaSize));
    return QString();
}

QString ImageIdentity::problemFor(uint32_t start, uint32_t end, bool viaLoader, bool withoutLoader) const {
    if (QString problem = problemFor(start, end); !problem.isEmpty()) return problem;
    const QString who = PrintableName(name) + QStringLiteral(": ");
    const QString loaderArea = AreaText(kLoaderAreaStart, kUserAreaEnd);
    if (viaLoader && firmwareBytes == 0)
        return who + QStringLiteral("ローダ領域 (%1) の外に書き込むデータがありません。"
                                    "このまま書き込むと R/W のファームが消去されるだけです")
                         .arg(loaderArea);
    // Differs from placing nothing: here records did place bytes, but each of them is FF.
    if (!viaLoader && firmwareBytes == 0 && loaderBytes == 0)
        return who + QStringLiteral("ユーザ領域 (%1) に書き込むデータがありません (すべて FF)").arg(AreaText(start, end));
    // `withoutLoader` waives this rule alone; the checks above still apply.
    if (!viaLoader && loaderBytes == 0 && !withoutLoader)
        return who + QStringLiteral("ローダ領域 (%1) のデータがありません。直接書き込みはローダを消去するため、"
                                    "この後 R/W のローダで書き込めなくなります (ローダなしで書き込むには --no-loader)")
                         .arg(loaderArea);
    return QString();
}

// Hashes the area as if the buffer were padded with 0xFF, so a short buffer and its padded copy
// give the same digest; bytes beyond the area are ignored. With 100 bytes for an area of 200000,
// the remaining 199900 are fed as three pieces of 65536 and one of 3292.
QString UserAreaSha256(const std::vector<uint8_t>& buffer, uint32_t start, uint32_t end) {
    const uint64_t areaSize = static_cast<uint64_t>(end - start) + 1;
    const uint64_t present = std::min<uint64_t>(areaSize, buffer.size());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(present)));
    static const QByteArray erased(64 * 1024, '\xFF');
    for (uint64_t left = areaSize - present; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, static_cast<uint64_t>(erased.size()));
        hash.addData(QByteArrayView(erased.constData(), static_cast<qsizetype>(n)));
        left -= n;
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace qm9
