/*
 * Holds the bytes of a user area as an unchanging image, together with the identity computed from
 * them. The constructor first brings the bytes to the area's exact size, so checksums, hashes and
 * counts all describe the same data. ImageBlock later cuts blocks out of it by address, with 0xFF
 * standing for erased flash.
 */
#include "image/FirmwareImage.h"

#include <algorithm>

#include "image/Crc16.h"
#include "settings/Target.h"

namespace qm9 {

UserArea UserAreaFor(int romSizeIndex) { return UserArea{UserAreaStartFor(romSizeIndex), kUserAreaEnd}; }

std::vector<uint8_t> ErasedArea(UserArea area, uint8_t fill) {
    return std::vector<uint8_t>(static_cast<size_t>(area.size()), fill);
}

// The end address is included, hence the + 1, and a shorter buffer ends the CRC earlier. An area
// starting past that address gives 0.
uint16_t AreaCrc(UserArea area, const std::vector<uint8_t>& bytes) {
    if (area.start > kCrcEndAddress) return Crc16X25(bytes.data(), 0);
    const uint64_t length = std::min<uint64_t>(uint64_t{kCrcEndAddress} - area.start + 1, bytes.size());
    return Crc16X25(bytes.data(), static_cast<uint32_t>(length));
}

FirmwareImage::FirmwareImage(UserArea area, std::vector<uint8_t> bytes, const ImageOrigin& origin) : area_(area) {
    bytes.resize(static_cast<size_t>(area.size()), 0xFF);
    ImageIdentity& id = identity_;
    id.name = origin.name;
    id.format = origin.format;
    id.placed = origin.placed;
    id.firstAddress = origin.placed > 0 ? origin.firstAddress : 0;
    id.lastAddress = origin.placed > 0 ? origin.lastAddress : 0;
    id.areaStart = area.start;
    id.areaEnd = area.end;
    id.crc = AreaCrc(area, bytes);
    id.sha256 = UserAreaSha256(bytes, area.start, area.end);
    // Set only when the area reaches across the loader's start; otherwise the field keeps its
    // initial value.
    if (area.start < kLoaderAreaStart && area.end >= kLoaderAreaStart)
        id.belowLoaderSha256 = UserAreaSha256(bytes, area.start, kLoaderAreaStart - 1);
    // What programming would write, split at the loader's area.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0xFF) continue;
        if (area.start + i >= kLoaderAreaStart)
            ++id.loaderBytes;
        else
            ++id.firmwareBytes;
    }
    // Moved last, since everything above reads `bytes`. Copies of the image share this one
    // constant buffer.
    bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

FirmwareImage RawImage(QByteArrayView raw, const QString& name, UserArea area) {
    const auto size = static_cast<uint64_t>(raw.size());
    const size_t inArea = static_cast<size_t>(std::min<uint64_t>(size, area.size()));
    std::vector<uint8_t> bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(inArea));
    // The range is kept in 64 bits because an oversized input ends past the 32-bit address space.
    // For empty input the constructor stores 0 for both addresses.
    return FirmwareImage(area, std::move(bytes),
                         ImageOrigin{name, ImageFormat::Raw, size, area.start, uint64_t{area.start} + size - 1});
}

ImageBlockBytes ImageBlock(const FirmwareImage& image, uint32_t address) {
    ImageBlockBytes block;
    block.fill(0xFF);
    const std::vector<uint8_t>& bytes = image.bytes();
    if (address < image.area().start) return block;
    const uint64_t from = address - image.area().start;
    // Addresses outside the area give a fully erased block, and a block cut off by the area's end
    // keeps 0xFF in its tail.
    if (from >= bytes.size()) return block;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kImageBlockSize, bytes.size() - from));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, block.begin());
    return block;
}

bool BlockHasData(std::span<const uint8_t> block) {
    return std::any_of(block.begin(), block.end(), [](uint8_t b) { return b != 0xFF; });
}

}  // namespace qm9
