#pragma once
// What the firmware image is and where it came from: the one description
// that the log shows when an image is loaded and again before the module is
// erased, and that a record of the update keeps.

#include <cstdint>
#include <vector>

#include <QString>

namespace qm9 {

// How an image's bytes came to be laid out.
enum class ImageFormat {
    IntelHex,  // Intel HEX records
    SRecord,   // Motorola S-records
    Raw,       // a picture of the whole user area, byte for byte
    Empty,     // a text without a single record
};

// "Intel HEX", "S-record", "raw", "empty".
QString ImageFormatName(ImageFormat format);

struct ImageIdentity {
    QString name;  // the file's name, or "built-in"
    ImageFormat format = ImageFormat::Raw;
    uint64_t placed = 0;  // data bytes placed in the user area
    // Lowest and highest address placed (when placed > 0). 64 bits: a raw
    // image larger than its user area runs past 0xFFFFFFFF.
    uint64_t firstAddress = 0;
    uint64_t lastAddress = 0;
    // The user area the image was laid out for.
    uint32_t areaStart = 0;
    uint32_t areaEnd = 0;
    uint16_t crc = 0;  // ImageCrc of the image
    // Bytes other than 0xFF (what programming actually writes) below the
    // module's loader (0xFFFFC000) and in the loader's own 16 KB.
    uint64_t firmwareBytes = 0;
    uint64_t loaderBytes = 0;
    // SHA-256 (lower-case hexadecimal) of the user area as the image fills
    // it: its bytes from areaStart to areaEnd, 0xFF where nothing was
    // placed. Those are the bytes an update writes (the loader's own area
    // included), so one image gives one hash wherever it is loaded.
    QString sha256;
    // The same of the user area below the loader's 16 KB (areaStart to
    // 0xFFFFBFFF): what an update through the module's loader writes, and
    // what a dump of that range gives. Empty for an area that has none.
    QString belowLoaderSha256;

    // "ROM Data: <name>, <format>, <placed> Bytes, <first>-<last>, CRC: XXXX,
    // SHA-256: <hash>" ("-" for the range when nothing was placed).
    QString toLogLine() const;

    // Why this image cannot be written into the user area start..end; empty
    // when it can. Refused: nothing placed, laid out for another user area,
    // bytes outside the area, a raw image that does not fill it exactly.
    QString problemFor(uint32_t start, uint32_t end) const;
    // The same, for an update that writes it through the module's loader
    // (which neither erases nor writes its own 16 KB) or directly through
    // the boot program (which erases the whole user area, the loader's 16 KB
    // included). Also refused: an image that writes nothing where the update
    // erases (the module would be left without firmware), and a direct
    // update that would erase the loader and put none back, unless
    // `withoutLoader` says the module is to be left without one.
    QString problemFor(uint32_t start, uint32_t end, bool viaLoader, bool withoutLoader) const;
};

// A file name or path as one harmless piece of a log line or message:
// control characters (a line break would start a line of its own) become "?".
QString PrintableName(const QString& name);

// The SHA-256 described above, of `buffer` laid out from `start`.
QString UserAreaSha256(const std::vector<uint8_t>& buffer, uint32_t start, uint32_t end);

}  // namespace qm9
