// The boot-mode link: acknowledgements, inquiry and data replies, one-byte
// commands and the bit-rate matching that opens every boot session. Every
// request flushes the ring first, so a reply starts at ring position 0.

#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"
#include "link/Controller.h"
#include "platform/TickTimer.h"

namespace qm9 {

namespace {

// Waits, on the running stopwatch, for a whole reply of `total` bytes, copies
// it into `out` and checks its SUM (the reply's last byte).
int takeSummedReply(TFlashWrRXCont& c, uint8_t* out, int total, uint32_t timeoutMs, int& length) {
    if (!c.WaitRing(total, timeoutMs)) {
        c.LastExchangeOk = 0;
        return 0;
    }
    for (int i = 0; i < total; ++i) out[i] = c.RxReadByte();
    length = total;
    return TFlashWrRXCont::BootChecksum(out, total - 1) == out[total - 1] ? 1 : 0;
}
}  // namespace

uint8_t TFlashWrRXCont::BootChecksum(const uint8_t* bytes, int count) { return BootSum(bytes, count); }

int TFlashWrRXCont::WaitRxCount(uint32_t timeoutMs, int count) {
    TickTimer(0, timeoutMs);
    LastExchangeOk = WaitRing(count, timeoutMs) ? 1 : 0;
    return LastExchangeOk;
}

int TFlashWrRXCont::WaitAck(uint8_t expected, uint32_t timeoutMs) {
    TickTimer(0, timeoutMs);
    LastExchangeOk = 0;
    LastBootError = 0;
    if (!WaitRing(1, timeoutMs)) return 0;
    if (RxReadByte() == expected) {
        LastExchangeOk = 1;
        return 1;
    }
    // Anything else opens an error reply: its second byte is the error code.
    if (!WaitRing(1, timeoutMs)) return 0;
    LastBootError = RxReadByte();
    AddLog(QStringLiteral("エラーコード: ") + Hex2(LastBootError), 0);
    return 0;
}

int TFlashWrRXCont::ReceiveInquiryReply(uint8_t replyCode, uint32_t timeoutMs, uint8_t* buffer, int& length) {
    TickTimer(0, timeoutMs);
    if (!WaitRing(2, timeoutMs)) {
        LastExchangeOk = 0;
        return 0;
    }
    if (RxPeek(0) != replyCode) return 0;
    const int total = RxPeek(1) + 3;  // at most 258: the caller's buffer holds it
    return takeSummedReply(*this, buffer, total, timeoutMs, length);
}

int TFlashWrRXCont::ReceiveDataReply(uint8_t replyCode, uint32_t timeoutMs, int& length) {
    TickTimer(0, timeoutMs);
    if (!WaitRing(5, timeoutMs)) {
        LastExchangeOk = 0;
        return 0;
    }
    if (RxPeek(0) != replyCode) return 0;
    const uint32_t n = (static_cast<uint32_t>(RxPeek(1)) << 24) | (static_cast<uint32_t>(RxPeek(2)) << 16) |
                       (static_cast<uint32_t>(RxPeek(3)) << 8) | RxPeek(4);
    // ReplyBuffer holds code, size, data and SUM: at most kBufferSize - 6
    // data bytes. A larger announcement is refused before anything is copied.
    if (n > static_cast<uint32_t>(kBufferSize - 6)) return 0;
    return takeSummedReply(*this, ReplyBuffer, static_cast<int>(n) + 6, timeoutMs, length);
}

int TFlashWrRXCont::SendOneByteCommand(uint8_t command, uint8_t ack) {
    RxFlush();
    SendBytes(&command, 1, 1);
    return WaitAck(ack, 1000);
}

int TFlashWrRXCont::SendInquiry(uint8_t command, uint8_t replyCode, uint8_t* buffer, int& length) {
    RxFlush();
    SendBytes(&command, 1, 1);
    return ReceiveInquiryReply(replyCode, 1000, buffer, length);
}

int TFlashWrRXCont::MatchBitRate() {
    Delay(100);
    const uint8_t zero = 0x00;
    for (int i = 0; i < 30; ++i) {
        SendBytes(&zero, 1, 0);  // no flush: answers accumulate
        Delay(50);  // sleeps while pumping; ends with a pump
        if (RxAvailable() > 0) break;
    }
    if (RxAvailable() == 0) return 0;
    if (RxReadByte() != 0x00) return 0;
    RxFlush();
    const uint8_t sync = 0x55;
    SendBytes(&sync, 1, 1);
    if (!WaitRxCount(1000, 1)) return 0;
    return RxReadByte() == 0xE6 ? 1 : 0;
}

}  // namespace qm9
