#pragma once
// Texts and limits of program-file loading (the loaders themselves are
// controller operations: LoadProgramFile, LoadHexFile, LoadMotFile,
// ParseHexLines, ParseMotLines).

#include <cstdint>
#include <optional>

#include <QByteArrayView>
#include <QString>

#include "image/ImageIdentity.h"

namespace qm9 {

class TFlashWrRXCont;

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

// What loading a firmware file into the controller's image did.
struct ImageFileLoad {
    int result = 0;                         // 1: the image buffer holds the file
    std::optional<ImageIdentity> identity;  // with result 1
    QString why;                            // with result 0: why, naming the file
    bool whyShown = false;                  // `why` (or the range message) was shown in a message box
};

// Reads a firmware file, tells its format with DetectImageFormat and loads
// it into the controller's image buffer: Intel HEX and S-records through
// their loaders (with their wipe on failure and the range message), a raw
// image from the start of the buffer, a text without records places
// nothing. Then logs the CRC line (force 0). A file that cannot be read or
// is none of the formats changes nothing and shows why in a message box.
ImageFileLoad LoadImageFile(TFlashWrRXCont& c, const QString& path);

// The message box of a record outside the user area.
QString RangeMessageText();

// "プログラムデータ読み込み終了[<placed>Bytes]"
QString LoadCompletionLine(uint64_t placed);

// "CRC: " and four upper-case hexadecimal digits.
QString ImageCrcLine(uint16_t crc);

}  // namespace qm9
