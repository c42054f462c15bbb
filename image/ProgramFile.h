#pragma once
// Texts and limits of program-file loading (the loaders themselves are
// controller operations: LoadProgramFile, LoadHexFile, LoadMotFile,
// ParseHexLines, ParseMotLines).

#include <cstdint>

#include <QString>

namespace qm9 {

// Program files larger than this are refused before they are read. The
// biggest user area is 2 MB; even written as one-byte S3 records (18
// characters and a line break per byte) it stays below 40 MB.
inline constexpr qint64 kMaxProgramFileBytes = 64 * 1024 * 1024;

// The extension of a path's file name from its last "." on, in upper case
// (empty without a "."): ".HEX" loads as Intel HEX, ".MOT" as S-records,
// anything else is not a program file.
QString ProgramFileExtension(const QString& path);
bool IsProgramFileName(const QString& path);

// The message box of a record outside the user area.
QString RangeMessageText();

// "プログラムデータ読み込み終了[<placed>Bytes]"
QString LoadCompletionLine(uint64_t placed);

// "CRC: " and four upper-case hexadecimal digits.
QString ImageCrcLine(uint16_t crc);

}  // namespace qm9
