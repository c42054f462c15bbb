#pragma once
// The receive ring: what arrived from the module and has not been consumed.
// It holds at most kSize - 1 unread bytes; what does not fit is dropped.

#include <cstddef>
#include <cstdint>

namespace qm9 {

class ReceiveRing {
public:
    static constexpr int kSize = 16384;

    int RxAvailable() const {
        if (RxWriteIndex > RxReadIndex) return RxWriteIndex - RxReadIndex;
        if (RxReadIndex > RxWriteIndex) return kSize - RxReadIndex + RxWriteIndex;
        return 0;
    }
    uint8_t RxReadByte() {
        const uint8_t b = RxRing[RxReadIndex];
        RxReadIndex = (RxReadIndex + 1) % kSize;
        return b;
    }
    // Empties the ring and starts it over at the front.
    void RxFlush() {
        RxReadIndex = RxWriteIndex;
        RxWriteIndex = 0;
        RxReadIndex = 0;
    }
    // The byte at offset i from the read position, without consuming it.
    uint8_t RxPeek(int i) const { return RxRing[(RxReadIndex + i) % kSize]; }

    // Appends received bytes; returns how many did not fit and were dropped.
    size_t Deliver(const uint8_t* bytes, size_t n) {
        size_t dropped = 0;
        for (size_t i = 0; i < n; ++i) {
            if (RxAvailable() >= kSize - 1) {
                ++dropped;
                continue;
            }
            RxRing[RxWriteIndex] = bytes[i];
            RxWriteIndex = (RxWriteIndex + 1) % kSize;
        }
        return dropped;
    }

    uint8_t RxRing[kSize]{};
    int RxWriteIndex = 0;
    int RxReadIndex = 0;
};

}  // namespace qm9
