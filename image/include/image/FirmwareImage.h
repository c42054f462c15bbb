#pragma once
// The firmware image as a value: the user area it is laid out for, the bytes
// of that area and its identity. Made once (from a file, or from the image
// built into the program) and then only read: copies share the bytes, so
// the lanes of a station can all read the one image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QByteArrayView>
#include <QString>

#include "image/ImageIdentity.h"

namespace qm9 {

// The addresses an image is laid out for: `start` to `end`, both included.
struct UserArea {
    uint32_t start = 0;
    uint32_t end = 0;
    uint64_t size() const { return static_cast<uint64_t>(end - start) + 1; }
    bool operator==(const UserArea&) const = default;
};

// The user area of a ROM-size index (from its start to the top of the
// address space).
UserArea UserAreaFor(int romSizeIndex);

// Where an image's bytes came from, as its identity names it.
struct ImageOrigin {
    QString name;  // the file's name, or "built-in"
    ImageFormat format = ImageFormat::Raw;
    uint64_t placed = 0;  // data bytes placed
    // Lowest and highest address placed (when placed > 0); a raw image
    // larger than its area runs past 0xFFFFFFFF.
    uint64_t firstAddress = 0;
    uint64_t lastAddress = 0;
};

class FirmwareImage {
public:
    // The image of `area` whose byte i is address area.start + i: `bytes`
    // cut at the area's end, 0xFF where they end first. Computes the identity.
    FirmwareImage(UserArea area, std::vector<uint8_t> bytes, const ImageOrigin& origin);

    const UserArea& area() const { return area_; }
    // Exactly area().size() bytes.
    const std::vector<uint8_t>& bytes() const { return *bytes_; }
    const ImageIdentity& identity() const { return identity_; }

private:
    UserArea area_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    ImageIdentity identity_;
};

// An erased area: every byte 0xFF (or `fill`).
std::vector<uint8_t> ErasedArea(UserArea area, uint8_t fill = 0xFF);

// A raw picture of the area from its first byte (the built-in image, a raw
// file): placed is the picture's size, whether or not it fits the area.
FirmwareImage RawImage(QByteArrayView raw, const QString& name, UserArea area);

// CRC-16/X-25 of `bytes` laid out from area.start, from there up to
// 0xFFFFBFFF (the module's loader reports the CRC of the same bytes).
uint16_t AreaCrc(UserArea area, const std::vector<uint8_t>& bytes);
inline uint16_t ImageCrc(const FirmwareImage& image) { return AreaCrc(image.area(), image.bytes()); }

// The unit that programming and verification write and compare.
inline constexpr size_t kImageBlockSize = 256;
using ImageBlockBytes = std::array<uint8_t, kImageBlockSize>;

// The 256 bytes of `image` from `address` on; 0xFF outside its area.
ImageBlockBytes ImageBlock(const FirmwareImage& image, uint32_t address);

// True when a block holds a byte other than 0xFF (an erased block is
// neither written nor read back).
bool BlockHasData(std::span<const uint8_t> block);

}  // namespace qm9
