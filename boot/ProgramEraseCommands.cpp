// Program/erase host commands that only the service menu sends: the sum
// checks, the user boot area's blank check and programming selection, and
// the lock-bit commands.

#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"
#include "link/Controller.h"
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

int TFlashWrRXCont::SumCheckUserBootArea(uint8_t* buffer, int& length) {
    return SendInquiry(0x4A, 0x5A, buffer, length);
}

int TFlashWrRXCont::SumCheckUserArea(uint8_t* buffer, int& length) { return SendInquiry(0x4B, 0x5B, buffer, length); }

int TFlashWrRXCont::SumCheckDataArea(uint8_t* buffer, int& length) { return SendInquiry(0x61, 0x71, buffer, length); }

int TFlashWrRXCont::BlankCheckUserBootArea() { return SendOneByteCommand(0x4C, kAck); }

int TFlashWrRXCont::SelectUserBootAreaProgramming() { return SendOneByteCommand(0x42, kAck); }

int TFlashWrRXCont::EnableLockBit() { return SendOneByteCommand(0x7A, kAck); }

int TFlashWrRXCont::DisableLockBit() { return SendOneByteCommand(0x75, kAck); }

int TFlashWrRXCont::ReadLockBit(uint32_t address, uint8_t& status) {
    RxFlush();
    const BootPacket p = LockBitPacket(kReadLockBit, address);
    SendBytes(p.data(), p.size, 1);
    return ReceiveLockBitStatus(1000, status);
}

int TFlashWrRXCont::ReceiveLockBitStatus(uint32_t timeoutMs, uint8_t& status) {
    TickTimer(0, timeoutMs);
    if (!WaitRing(1, timeoutMs)) {
        LastExchangeOk = 0;
        return 0;
    }
    status = RxReadByte();
    LastExchangeOk = 1;
    if (status != kLockBitError) return 1;
    // An error reply: its second byte is the error code, within the same time.
    LastExchangeOk = 0;
    if (!WaitRing(1, timeoutMs)) return 0;
    status = RxReadByte();
    AddLog(QStringLiteral("エラーコード: ") + Hex2(status), 0);
    return 0;
}

int TFlashWrRXCont::ProgramLockBit(uint32_t address) {
    RxFlush();
    const BootPacket p = LockBitPacket(kProgramLockBit, address);
    SendBytes(p.data(), p.size, 1);
    return WaitAck(kAck, 1000);
}

}  // namespace qm9
