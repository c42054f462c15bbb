#pragma once
// Loading a firmware image from a file's content: the format told by the
// content, the records parsed into the user area, the texts that say what
// happened. No I/O beyond reading the file; what to show is returned.

#include <cstdint>
#include <optional>

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include "image/FirmwareImage.h"
#include "image/ImageIdentity.h"

namespace qm9 {

// Program files larger than this are refused before they are read. The
// biggest user area is 2 MB; even written as one-byte S3 records (18
// characters and a line break per byte) it stays below 40 MB.
inline constexpr qint64 kMaxProgramFileBytes = 64 * 1024 * 1024;

// What a firmware file is, decided by its content alone (its name plays no
// part): a text whose first non-blank line is an Intel HEX record (":" and
// hexadecimal digits) or an S-record ("S", a digit, hexadecimal digits); a
// text without any non-blank line (nothing to place); otherwise a raw image
// when its size is exactly `userAreaSize`. Nothing when it is none of them.
// A text holds only printable ASCII, tabs, line and page breaks and the
// end-of-file mark 0x1A, after an optional UTF-8 or UTF-16 byte-order mark.
std::optional<ImageFormat> DetectImageFormat(QByteArrayView content, uint64_t userAreaSize);

// What loading a firmware file (or lines of records) gave.
struct ImageLoad {
    std::optional<FirmwareImage> image;  // laid out for the area it was loaded for
    QString why;                         // without an image: why, naming the file
    // The message box the load raises: the range message, or `why` when the
    // file could not be read or is of no known format; empty when none.
    QString message;
    // Its lines of the debug log, in order: the completion line when records
    // placed data, then (loading a file) the CRC line, after a failed parse
    // too, of the area as the failure left it.
    QStringList logLines;
    // Warnings about a file that loaded (an S-record file that may be cut
    // short), each naming the file; shown to the operator.
    QStringList warnings;
    // A failed parse leaves the area wiped with this byte: 0x00 after Intel
    // HEX, 0xFF after S-records. Nothing when no parse failed.
    std::optional<uint8_t> wipedWith;
};

// Reads the firmware file `path` whole and loads it with LoadImage. A file
// that cannot be read (missing, a folder, not a regular file, larger than
// kMaxProgramFileBytes, unreadable) gives no image and no log lines.
ImageLoad LoadImageFile(const QString& path, UserArea area, const FirmwareImage* under = nullptr);

// Loads the `content` of the file `path` for `area`, its format told by
// DetectImageFormat: Intel HEX records are laid over `under` (when it is
// laid out for the same area; else over an erased area), S-records start
// from an erased area, a raw image fills the area from its first byte, a
// text without records places nothing (over `under` as Intel HEX). Content
// of no known format gives no image and no log lines.
ImageLoad LoadImage(QByteArrayView content, const QString& path, UserArea area, const FirmwareImage* under = nullptr);

// The record parsers on lines handed over as strings, each character read
// by its low byte: Intel HEX over `under` as above, S-records from an
// erased area. Their log lines hold the completion line only.
ImageLoad ParseHexLines(const QStringList& lines, UserArea area, const FirmwareImage* under = nullptr);
ImageLoad ParseMotLines(const QStringList& lines, UserArea area);

// The message box of a record outside the user area.
QString RangeMessageText();

// "プログラムデータ読み込み終了[<placed>Bytes]"
QString LoadCompletionLine(uint64_t placed);

// "CRC: " and four upper-case hexadecimal digits.
QString ImageCrcLine(uint16_t crc);

}  // namespace qm9
