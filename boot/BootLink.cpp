// The boot-mode link: acknowledgements, inquiry and data replies, one-byte
// commands and the bit-rate matching that opens every boot session. Every
// request flushes the ring first, so a reply starts at ring position 0.

#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"
#include "boot/BootClient.h"
#include "platform/TickTimer.h"

namespace qm9 {


int BootClient::takeSummedReply(uint8_t* out, int total, uint32_t timeoutMs, int& length) {
    if (!link.WaitRing(total, timeoutMs)) {
        answered_ = 0;
        return 0;
    }
    for (int i = 0; i < total; ++i) out[i] = link.RxReadByte();
    length = total;
    return BootClient::BootChecksum(out, total - 1) == out[total - 1] ? 1 : 0;
}

BootResult BootClient::outcome(int ok) const {
    BootResult r;
    r.ok = ok != 0;
    r.answered = answered_ != 0;
    r.errorCode = errorCode_;
    r.blockAddress = failedBlock_;
    r.blockError = failedBlockError_;
    r.moduleCrc = moduleCrc_;
    r.idCodeRefused = idCodeRefused_;
    return r;
}

uint8_t BootClient::BootChecksum(const uint8_t* bytes, int count) { return BootSum(bytes, count); }

int BootClient::WaitRxCount(uint32_t timeoutMs, int count) {
    link.Watch.restart();
    answered_ = link.WaitRing(count, timeoutMs) ? 1 : 0;
    return answered_;
}

int BootClient::WaitAck(uint8_t expected, uint32_t timeoutMs) {
    link.Watch.restart();
    answered_ = 0;
    errorCode_ = 0;
    if (!link.WaitRing(1, timeoutMs)) return 0;
    if (link.RxReadByte() == expected) {
        answered_ = 1;
        return 1;
    }
    // Anything else opens an error reply: its second byte is the error code.
    if (!link.WaitRing(1, timeoutMs)) return 0;
    errorCode_ = link.RxReadByte();
    link.AddLog(QStringLiteral("エラーコード: ") + Hex2(errorCode_), Show::InDebug);
    return 0;
}

int BootClient::ReceiveInquiryReply(uint8_t replyCode, uint32_t timeoutMs, uint8_t* buffer, int& length) {
    link.Watch.restart();
    if (!link.WaitRing(2, timeoutMs)) {
        answered_ = 0;
        return 0;
    }
    if (link.RxPeek(0) != replyCode) return 0;
    const int total = link.RxPeek(1) + 3;  // at most 258: the caller's buffer holds it
    return takeSummedReply(buffer, total, timeoutMs, length);
}

int BootClient::ReceiveDataReply(uint8_t replyCode, uint32_t timeoutMs, int& length) {
    link.Watch.restart();
    if (!link.WaitRing(5, timeoutMs)) {
        answered_ = 0;
        return 0;
    }
    if (link.RxPeek(0) != replyCode) return 0;
    const uint32_t n = (static_cast<uint32_t>(link.RxPeek(1)) << 24) | (static_cast<uint32_t>(link.RxPeek(2)) << 16) |
                       (static_cast<uint32_t>(link.RxPeek(3)) << 8) | link.RxPeek(4);
    // reply_ holds code, size, data and SUM: at most kBufferSize - 6
    // data bytes. A larger announcement is refused before anything is copied.
    if (n > static_cast<uint32_t>(kBufferSize - 6)) return 0;
    return takeSummedReply(reply_, static_cast<int>(n) + 6, timeoutMs, length);
}

int BootClient::SendOneByteCommand(uint8_t command, uint8_t ack) {
    link.RxFlush();
    link.SendBytes(&command, 1, Unread::Discard);
    return WaitAck(ack, 1000);
}

int BootClient::SendInquiry(uint8_t command, uint8_t replyCode, uint8_t* buffer, int& length) {
    link.RxFlush();
    link.SendBytes(&command, 1, Unread::Discard);
    return ReceiveInquiryReply(replyCode, 1000, buffer, length);
}

int BootClient::MatchBitRate() {
    link.Delay(100);
    const uint8_t zero = 0x00;
    for (int i = 0; i < 30; ++i) {
        link.SendBytes(&zero, 1, Unread::Keep);  // no flush: answers accumulate
        link.Delay(50);  // sleeps while pumping; ends with a pump
        if (link.RxAvailable() > 0) break;
    }
    if (link.RxAvailable() == 0) return 0;
    if (link.RxReadByte() != 0x00) return 0;
    link.RxFlush();
    const uint8_t sync = 0x55;
    link.SendBytes(&sync, 1, Unread::Discard);
    if (!WaitRxCount(1000, 1)) return 0;
    return link.RxReadByte() == 0xE6 ? 1 : 0;
}

}  // namespace qm9
