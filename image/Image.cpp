#include "image/Crc16.h"
#include "link/Controller.h"

namespace qm9 {

void TFlashWrRXCont::LoadImageFromStream(const QByteArray& source) {
    const size_t end = ImagePosition + static_cast<size_t>(source.size());
    if (end > ImageBuffer.size()) ImageBuffer.resize(end, 0x00);
    std::copy(source.begin(), source.end(), ImageBuffer.begin() + static_cast<std::ptrdiff_t>(ImagePosition));
    ImagePosition = end;
    ImageLoaded = true;
}

uint16_t TFlashWrRXCont::ComputeImageCrc() {
    ImagePosition = 0;
    const uint32_t length = CrcEndAddress - UserAreaStart + 1;
    // A target chosen after start-up may cover more than the buffer holds:
    // the buffer grows with erased bytes so the CRC never reads past it.
    if (length > ImageBuffer.size()) ImageBuffer.resize(length, 0xFF);
    return Crc16X25(ImageBuffer.data(), length);
}

}  // namespace qm9
