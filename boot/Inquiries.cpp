// The boot program's inquiries: one-byte commands, each answered by an
// inquiry reply that lands whole in the caller's buffer (at least 258
// bytes). The clock-mode inquiry lives with the session set-up, which uses it.

#include <algorithm>

#include "boot/ServiceTexts.h"
#include "boot/BootClient.h"

namespace qm9 {

int BootClient::InquireSupportedDevices(uint8_t* buffer, int& length) {
    return SendInquiry(0x20, 0x30, buffer, length);
}

int BootClient::InquireMultiplicationRatios(uint8_t* buffer, int& length) {
    return SendInquiry(0x22, 0x32, buffer, length);
}

int BootClient::InquireOperatingFrequencies(uint8_t* buffer, int& length) {
    return SendInquiry(0x23, 0x33, buffer, length);
}

int BootClient::InquireUserBootArea(uint8_t* buffer, int& length) {
    return SendInquiry(0x24, 0x34, buffer, length);
}

int BootClient::InquireUserArea(uint8_t* buffer, int& length) {
    return SendInquiry(0x25, 0x35, buffer, length);
}

std::optional<std::pair<uint32_t, uint32_t>> BootClient::ModuleUserArea() {
    int length = 0;
    if (!InquireUserArea(reply_, length)) return std::nullopt;
    const std::optional<AddressAreas> reply = AreasOf(reply_, length);
    // Only a whole answer tells the area.
    if (!reply || reply->areas.empty() || reply->areas.size() != reply->count) return std::nullopt;
    uint32_t first = 0xFFFFFFFF, last = 0;
    for (const auto& [areaFirst, areaLast] : reply->areas) {
        first = std::min(first, areaFirst);
        last = std::max(last, areaLast);
    }
    return std::make_pair(first, last);
}

// Erasure block information: block count, then per block its first and last
// address, laid out like the area information.
int BootClient::InquireEraseBlocks(uint8_t* buffer, int& length) {
    return SendInquiry(0x26, 0x36, buffer, length);
}

int BootClient::InquireProgrammingSize(uint8_t* buffer, int& length) {
    return SendInquiry(0x27, 0x37, buffer, length);
}

int BootClient::InquireDataAreaAvailability(uint8_t* buffer, int& length) {
    return SendInquiry(0x2A, 0x3A, buffer, length);
}

int BootClient::InquireDataArea(uint8_t* buffer, int& length) {
    return SendInquiry(0x2B, 0x3B, buffer, length);
}

int BootClient::InquireBootProgramStatus(uint8_t* buffer, int& length) {
    return SendInquiry(0x4F, 0x5F, buffer, length);
}

}  // namespace qm9
