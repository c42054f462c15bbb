// The lock-bit commands, which only the service items send: the read of a
// lock bit's status and its programming.

#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"
#include "boot/BootClient.h"
#include "platform/TickTimer.h"

namespace qm9 {

namespace {
constexpr uint8_t kAck = boot::kAck;
constexpr uint8_t kLockBitError = 0xF1;  // error reply to the lock-bit read
constexpr uint8_t kReadLockBit = 0x71;
constexpr uint8_t kProgramLockBit = 0x77;

// code, 4, area 0x01, address bits 23-16, 15-8, 7-0, SUM. The top byte of
// the address is not sent.
BootPacket LockBitPacket(uint8_t code, uint32_t address) {
    const uint8_t data[4] = {0x01, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address)};
    return BootCommandWithData(code, data, 4);
}
}  // namespace

int BootClient::ReadLockBit(uint32_t address, uint8_t& status) {
    link.RxFlush();
    const BootPacket p = LockBitPacket(kReadLockBit, address);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return ReceiveLockBitStatus(1000, status);
}

int BootClient::ReceiveLockBitStatus(uint32_t timeoutMs, uint8_t& status) {
    link.Watch.restart();
    if (!link.WaitRing(1, timeoutMs)) {
        answered_ = 0;
        return 0;
    }
    status = link.RxReadByte();
    answered_ = 1;
    if (status != kLockBitError) return 1;
    // An error reply: its second byte is the error code, within the same time.
    answered_ = 0;
    if (!link.WaitRing(1, timeoutMs)) return 0;
    status = link.RxReadByte();
    link.AddLog(QStringLiteral("エラーコード: ") + Hex2(status), Show::InDebug);
    return 0;
}

int BootClient::ProgramLockBit(uint32_t address) {
    link.RxFlush();
    const BootPacket p = LockBitPacket(kProgramLockBit, address);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return WaitAck(kAck, 1000);
}

}  // namespace qm9
