// The inquiries the update makes of the boot program: the user area (the
// clock-mode inquiry lives with the session set-up, which uses it). The
// service items send every other inquiry by its code.

#include <algorithm>

#include "boot/BootClient.h"
#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"

namespace qm9 {

int BootClient::InquireUserArea(uint8_t* buffer, int& length) {
    return SendInquiry(boot::kInquireUserArea, boot::kUserAreaReply, buffer, length);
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

}  // namespace qm9
